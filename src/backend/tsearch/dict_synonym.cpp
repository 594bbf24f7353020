/*
 * The synonym dictionary template: replaces a token found in a two-column
 * word list ("word synonym" a line) by its synonym; a synonym ending in "*"
 * is a prefix lexeme.
 */
#include "corvex.h"

#include "commands/defrem.h"
#include "fmgr.h"
#include "mb/qx_wchar.h"
#include "nodes/list.h"
#include "nodes/parsenodes.h"
#include "port/qsort.h"
#include "port/strcase.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_public.h"
#include "utils/fmgrprotos.h"

#include <cstdlib>

namespace {

// Reads a file of word pairs into an array sorted by word, and answers each token with a binary
// search in it. dsynonym_init cuts the lines with findwrd, copies both words into entries and
// sorts them with compare_syn; dsynonym_lexize searches with the same comparison, so sort order
// and lookup agree. Case folding is chosen once at init and must be the same for entries and
// tokens, which is why the choice is stored in the state.
struct SynonymEntry {
    char *word;
    char *synonym;
    int32 synonym_len;
    uint16 flags;
};

struct SynonymDict {
    int32 count;
    SynonymEntry *entries;
    bool case_sensitive;
};

/*
 * The word starting at or after in, or null when the line has none; *end
 * is set after it. With flags, a trailing one-byte "*" is cut and marks a
 * prefix.
 */
char *findwrd(char *in, char **end, uint16 *flags)
{
    while (*in != '\0' && t_isspace(in))
        in += qx_mblen(in);
    if (*in == '\0' || *in == '\n' || *in == '\r')
        return nullptr;
    char *start = in;
    char *lastchar = in;
    // lastchar trails by one character, not one byte, so that the test below can tell how many
    // bytes the last character takes.
    while (*in != '\0' && !t_isspace(in)) {
        lastchar = in;
        in += qx_mblen(in);
    }
    // For "index*" lastchar is at offset 5 and in at 6, so the word ends at offset 5 and reads
    // "index", marked LEX_PREFIX. Without a flags pointer the star stays part of the word.
    if (in - lastchar == 1 && *lastchar == '*' && flags != nullptr) {
        *flags = LEX_PREFIX;
        *end = lastchar;
    } else {
        if (flags != nullptr)
            *flags = 0;
        *end = in;
    }
    return start;
}

int compare_syn(const void *a, const void *b)
{
    return strcmp(static_cast<const SynonymEntry *>(a)->word, static_cast<const SynonymEntry *>(b)->word);
}

} // namespace

Datum dsynonym_init(QX_FUNCTION_ARGS)
{
    auto *dictoptions = reinterpret_cast<List *>(QX_GETARG_POINTER(0));
    const char *filename = nullptr;
    bool case_sensitive = false;
    ListItem *l;
    // The file is read after this loop, so CaseSensitive may come before or after Synonyms. A
    // repeated option overrides the earlier one.
    foreach (l, dictoptions) {
        auto *defel = static_cast<DefElem *>(lfirst(l));
        if (qx_strcasecmp("Synonyms", defel->defname) == 0)
            filename = defGetString(defel);
        else if (qx_strcasecmp("CaseSensitive", defel->defname) == 0)
            case_sensitive = defGetBoolean(defel);
        else
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("unrecognized synonym parameter: \"%s\"", defel->defname)));
    }
    if (filename == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("missing Synonyms parameter")));

    char *path = get_tsearch_config_filename(filename, "syn");
    TsearchFileReader trst;
    if (!tsearch_readline_begin(&trst, path))
        ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("could not open synonym file \"%s\": %m", path)));

    auto *d = static_cast<SynonymDict *>(palloc0(sizeof(SynonymDict)));
    int maxcount = 0;
    int cur = 0;
    char *line;
    while ((line = tsearch_readline(&trst)) != nullptr) {
        char *end;
        // findwrd leaves end unset when it returns null, so starti has to be tested before *end.
        // Passing no flags keeps a star on the first word as plain text.
        char *starti = findwrd(line, &end, nullptr);
        /* A line without a second word is no entry. */
        if (starti == nullptr || *end == '\0') {
            pfree(line);
            continue;
        }
        *end = '\0';
        uint16 flags;
        char *starto = findwrd(end + 1, &end, &flags);
        if (starto == nullptr) {
            pfree(line);
            continue;
        }
        *end = '\0';
        // Capacity goes 64, 128, 256 and so on. The first block comes from palloc, as repalloc
        // needs an existing one.
        if (cur >= maxcount) {
            maxcount = maxcount == 0 ? 64 : maxcount * 2;
            d->entries = d->entries == nullptr
                             ? static_cast<SynonymEntry *>(palloc(sizeof(SynonymEntry) * (Size) maxcount))
                             : static_cast<SynonymEntry *>(repalloc(d->entries, sizeof(SynonymEntry) * (Size) maxcount));
        }
        SynonymEntry &e = d->entries[cur];
        // The words point into line, which is freed below, so the entry needs its own copies.
        e.word = case_sensitive ? pstrdup(starti) : lowerstr(starti);
        e.synonym = case_sensitive ? pstrdup(starto) : lowerstr(starto);
        // Measured after lower-casing, which can change the number of bytes.
        e.synonym_len = (int32) strlen(e.synonym);
        e.flags = flags;
        cur++;
        pfree(line);
    }
    tsearch_readline_end(&trst);
    d->count = cur;
    if (cur > 1)
        qx_qsort(d->entries, (size_t) cur, sizeof(SynonymEntry), compare_syn);
    d->case_sensitive = case_sensitive;
    QX_RETURN_POINTER(d);
}

Datum dsynonym_lexize(QX_FUNCTION_ARGS)
{
    auto *d = reinterpret_cast<SynonymDict *>(QX_GETARG_POINTER(0));
    char *in = QX_GETARG_POINTER(1);
    int32 len = QX_GETARG_INT32(2);
    // With no entries the array is null, so the search must not be reached.
    if (len <= 0 || d->count == 0)
        QX_RETURN_POINTER(nullptr);
    SynonymEntry key{};
    // The token comes with a length, but compare_syn uses strcmp and needs a terminated string.
    key.word = d->case_sensitive ? pnstrdup(in, (Size) len) : lowerstr_with_len(in, len);
    // If the file lists a word twice, bsearch may return either entry.
    auto *found = static_cast<SynonymEntry *>(
        bsearch(&key, d->entries, (size_t) d->count, sizeof(SynonymEntry), compare_syn));
    pfree(key.word);
    if (found == nullptr)
        QX_RETURN_POINTER(nullptr);
    auto *res = static_cast<TSLexeme *>(palloc0(sizeof(TSLexeme) * 2));
    // The caller gets a copy, so freeing the result leaves the dictionary entry intact.
    res[0].lexeme = pnstrdup(found->synonym, (Size) found->synonym_len);
    res[0].flags = found->flags;
    QX_RETURN_POINTER(res);
}
