/*
 * Data-file paths under the share directory's "tsearch_data", stop-word
 * lists read from its ".stop" files, and the cursor over the statement that
 * the statistics and rewrite functions read.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "executor/spi.h"
#include "miscadmin.h"
#include "port/qsort.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_public.h"
#include "tsearch/ts_utils.h"
#include "utils/sharedir.h"

#include <cstdlib>

namespace {

// The array elements are char pointers, so both arguments point to pointers. Sorting and searching
// share this byte-wise order; changing it for one of them alone would make lookups miss.
int compare_stop_words(const void *a, const void *b)
{
    return strcmp(*(char *const *) a, *(char *const *) b);
}

} // namespace

char *get_tsearch_config_filename(const char *basename, const char *extension)
{
    /* Only these characters, so that no path outside tsearch_data can be named. */
    if (strspn(basename, "abcdefghijklmnopqrstuvwxyz0123456789_") != strlen(basename))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid text search configuration file name \"%s\"", basename)));
    char sharepath[MAXQXPATH];
    qx_get_share_path(sharepath);
    constexpr int PATH_BUFFER = 1024;
    char *result = (char *) palloc(PATH_BUFFER);
    /* A longer path is cut, as the buffer is all that callers get. */
    if (snprintf(result, PATH_BUFFER, "%s/tsearch_data/%s.%s", sharepath, basename, extension) >= PATH_BUFFER)
        result[PATH_BUFFER - 1] = '\0';
    return result;
}

// Fills s with one word per line of the file, passed through wordop when one is given, and sorts
// them for searchstoplist. A null or empty name gives an empty list and no error, while a file
// that can't be opened raises one.
void readstoplist(const char *fname, StopList *s, char *(*wordop)(const char *))
{
    s->len = 0;
    s->stop = nullptr;
    if (fname == nullptr || *fname == '\0')
        return;

    char *filename = get_tsearch_config_filename(fname, "stop");
    TsearchFileReader trst;
    if (!tsearch_readline_begin(&trst, filename))
        ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                        errmsg("could not open stop-word file \"%s\": %m", filename)));

    int reallen = 0;
    char **stop = nullptr;
    char *line;
    while ((line = tsearch_readline_representable(&trst)) != nullptr) {
        char *pbuf = line;
        /* The word ends at the first blank. */
        while (*pbuf != '\0' && !t_isspace(pbuf))
            pbuf += qx_mblen(pbuf);
        *pbuf = '\0';
        if (*line == '\0') {
            pfree(line);
            continue;
        }
        // Room grows 64, 128, 256 and so on, so the 65th word causes the first repalloc.
        if (s->len >= reallen) {
            reallen = reallen == 0 ? 64 : reallen * 2;
            stop = stop == nullptr ? (char **) palloc(sizeof(char *) * (Size) reallen)
                                   : (char **) repalloc(stop, sizeof(char *) * (Size) reallen);
        }
        if (wordop != nullptr) {
            char *word = wordop(line);
            // wordop may hand back the line itself or a new string. The line is freed only in the
            // second case, as otherwise the list still points to it.
            if (word != line)
                pfree(line);
            stop[s->len] = word;
        } else {
            stop[s->len] = line;
        }
        s->len++;
    }
    tsearch_readline_end(&trst);
    pfree(filename);
    s->stop = stop;
    if (s->stop != nullptr)
        qx_qsort(s->stop, (size_t) s->len, sizeof(char *), compare_stop_words);
}

// The address of key is passed because the comparison expects a pointer to a char pointer. The key
// must already have the form that wordop gave the list, such as lower case, as bytes are compared
// exactly.
bool searchstoplist(StopList *s, char *key)
{
    return s->stop != nullptr && s->len > 0 &&
           bsearch(&key, s->stop, (size_t) s->len, sizeof(char *), compare_stop_words) != nullptr;
}

// Prepares the statement without parameters, opens a read-only cursor on it and fetches the first
// 100 rows, so the caller starts by processing that batch. The plan goes back through the pointer
// and the portal as the result, and both are left open for the caller.
PortalData *open_statement_cursor(const char *query, SpiPlan **plan)
{
    *plan = SPI_prepare(query, 0, nullptr);
    if (*plan == nullptr)
        elog(ERROR, "SPI_prepare(\"%s\") failed", query);
    Portal portal = SPI_cursor_open(nullptr, *plan, nullptr, nullptr, true);
    if (portal == nullptr)
        elog(ERROR, "SPI_cursor_open(\"%s\") failed", query);
    SPI_cursor_fetch(portal, true, 100);
    return portal;
}
