/*
 * The extended-synonym dictionary template: a rules file groups words on
 * lines, and a token matching a word of a line becomes the line's words.
 * Switches choose whether the head word (the first of a line) and the
 * synonyms (the others) are matched and emitted.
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
#include "utils/dfmgr.h"
#include "utils/elog.h"

#include <cstdlib>

// Builds a sorted table of key words when the dictionary is created and finds a token in it by
// binary search. read_rules adds an entry for each word that the switches allow as a key, and each
// entry holds its own copy of the whole line. dxsyn_lexize splits the found line again with
// find_word, so the keep switches act only at lookup, while the match switches act only when the
// file is read.
QX_MODULE_MAGIC;

namespace {

struct XsynEntry {
    char *key;
    char *value; /* the whole lower-cased line */
};

struct XsynDictState {
    int32 len;
    XsynEntry *syn;
    bool matchorig;
    bool keeporig;
    bool matchsynonyms;
    bool keepsynonyms;
};

/* The word at or after in, or null at the line's end or a comment; *end is set after the word. */
char *find_word(char *in, char **end)
{
    while (*in != '\0' && t_isspace(in))
        in += qx_mblen(in);
    // A # counts only where a word would begin, so a#b is one word. *end is not set on this path,
    // so callers use it only after a word was returned.
    if (*in == '\0' || *in == '#')
        return nullptr;
    char *start = in;
    while (*in != '\0' && !t_isspace(in))
        in += qx_mblen(in);
    *end = in;
    return start;
}

// Byte order of the keys. The sort and the search must share it, as bsearch needs. If several
// lines have the same key, which of them bsearch returns is unspecified.
int compare_syn(const void *a, const void *b)
{
    return strcmp(static_cast<const XsynEntry *>(a)->key, static_cast<const XsynEntry *>(b)->key);
}

void add_entry(XsynDictState *d, int *capacity, const char *word, int wordlen, const char *line)
{
    if (d->len >= *capacity) {
        *capacity = *capacity == 0 ? 16 : *capacity * 2;
        d->syn = d->syn == nullptr ? static_cast<XsynEntry *>(palloc(sizeof(XsynEntry) * (Size) *capacity))
                                   : static_cast<XsynEntry *>(repalloc(d->syn, sizeof(XsynEntry) * (Size) *capacity));
    }
    // The word is not null-terminated inside its line, hence the length.
    d->syn[d->len].key = pnstrdup(word, (Size) wordlen);
    d->syn[d->len].value = pstrdup(line);
    d->len++;
}

void read_rules(XsynDictState *d, const char *filename)
{
    char *path = get_tsearch_config_filename(filename, "rules");
    TsearchFileReader trst;
    if (!tsearch_readline_begin(&trst, path))
        ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("could not open synonym file \"%s\": %m", path)));
    int capacity = 0;
    char *line;
    while ((line = tsearch_readline(&trst)) != nullptr) {
        if (*line == '\0') {
            pfree(line);
            continue;
        }
        char *value = lowerstr(line);
        pfree(line);
        char *end = nullptr;
        char *pos = value;
        bool first = true;
        char *word;
        while ((word = find_word(pos, &end)) != nullptr) {
            if (first ? d->matchorig : d->matchsynonyms)
                add_entry(d, &capacity, word, (int) (end - word), value);
            // With synonyms not matched, only the head word can be a key, so the rest of the line
            // need not be split.
            if (first && !d->matchsynonyms)
                break;
            first = false;
            pos = end;
        }
        pfree(value);
    }
    tsearch_readline_end(&trst);
    if (d->len > 1)
        qx_qsort(d->syn, (size_t) d->len, sizeof(XsynEntry), compare_syn);
    pfree(path);
}

} // namespace

QX_FUNCTION_INFO_V1(dxsyn_init)
{
    auto *dictoptions = reinterpret_cast<List *>(QX_GETARG_POINTER(0));
    auto *d = static_cast<XsynDictState *>(palloc0(sizeof(XsynDictState)));
    // With these defaults and the line "big large huge", the token big gives big, large and huge,
    // and large is not recognized. MATCHSYNONYMS on makes large and huge keys too; KEEPORIG off
    // leaves large and huge in the result; KEEPSYNONYMS off leaves big.
    d->matchorig = true;
    d->keeporig = true;
    d->matchsynonyms = false;
    d->keepsynonyms = true;
    const char *filename = nullptr;
    ListItem *l;
    foreach (l, dictoptions) {
        auto *defel = static_cast<DefElem *>(lfirst(l));
        if (qx_strcasecmp(defel->defname, "MATCHORIG") == 0)
            d->matchorig = defGetBoolean(defel);
        else if (qx_strcasecmp(defel->defname, "KEEPORIG") == 0)
            d->keeporig = defGetBoolean(defel);
        else if (qx_strcasecmp(defel->defname, "MATCHSYNONYMS") == 0)
            d->matchsynonyms = defGetBoolean(defel);
        else if (qx_strcasecmp(defel->defname, "KEEPSYNONYMS") == 0)
            d->keepsynonyms = defGetBoolean(defel);
        else if (qx_strcasecmp(defel->defname, "RULES") == 0)
            filename = defGetString(defel);
        else
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("unrecognized xsyn parameter: \"%s\"", defel->defname)));
    }
    /* The switches decide which words are keys, so the file is read after all of them. */
    if (filename != nullptr)
        read_rules(d, filename);
    QX_RETURN_POINTER(d);
}

QX_FUNCTION_INFO_V1(dxsyn_lexize)
{
    auto *d = reinterpret_cast<XsynDictState *>(QX_GETARG_POINTER(0));
    char *in = QX_GETARG_POINTER(1);
    int32 length = QX_GETARG_INT32(2);
    // Null means that the word is not known here, so the next dictionary can be tried. The second
    // test also covers a dictionary without RULES, whose syn is null.
    if (length <= 0 || d->len == 0)
        QX_RETURN_POINTER(nullptr);
    XsynEntry word{};
    word.key = lowerstr_with_len(in, length);
    auto *found = static_cast<XsynEntry *>(bsearch(&word, d->syn, (size_t) d->len, sizeof(XsynEntry), compare_syn));
    // found points into the table, not at this key, so the key can be freed before the result is
    // used.
    pfree(word.key);
    if (found == nullptr)
        QX_RETURN_POINTER(nullptr);

    /* At most one lexeme per word of the line, and the terminator. */
    int nwords = 0;
    char *end = nullptr;
    for (char *pos = found->value; find_word(pos, &end) != nullptr; pos = end)
        nwords++;
    // Zeroed, so the entry after the last lexeme ends the array. With both keep switches off the
    // array holds only that terminator, which marks the token as a stop word, unlike a null
    // result.
    auto *res = static_cast<TSLexeme *>(palloc0(sizeof(TSLexeme) * (Size) (nwords + 1)));
    int value_i = 0;
    bool first = true;
    char *pos = found->value;
    char *wordstart;
    while ((wordstart = find_word(pos, &end)) != nullptr) {
        if (!first || d->keeporig)
            res[value_i++].lexeme = pnstrdup(wordstart, (Size) (end - wordstart));
        if (first && !d->keepsynonyms)
            break;
        first = false;
        pos = end;
    }
    QX_RETURN_POINTER(res);
}
