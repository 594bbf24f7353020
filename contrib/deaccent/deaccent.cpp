/*
 * The accent-removing filter dictionary: replaces single characters of a
 * token by texts from a rules file ("source replacement" a line), and hands
 * the changed word on to the next dictionary. A token with nothing to
 * replace is not recognised, so the next dictionary sees it unchanged.
 */
#include "corvex.h"

#include "catalog/namespace.h"
#include "commands/defrem.h"
#include "fmgr.h"
#include "mb/qx_wchar.h"
#include "nodes/list.h"
#include "nodes/parsenodes.h"
#include "port/strcase.h"
#include "tsearch/ts_cache.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_public.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/regproc.h"
#include "utils/varlena.h"
#include "varatt.h"

QX_MODULE_MAGIC;

namespace {

/* One byte's step of the rules trie; a node is 256 of them. */
struct DeaccentNode {
    // An entry may hold both a child and a replacement, when one source is a byte prefix of
    // another. A null replaceTo means no rule ends here; the text has no terminating NUL, so
    // replacelen must go with it.
    DeaccentNode *child;
    char *replaceTo;
    int32 replacelen;
};

// The zero fill is needed, since null pointers are how placeChar and findReplaceTo recognise
// absent branches and rules.
DeaccentNode *new_node() { return static_cast<DeaccentNode *>(palloc0(sizeof(DeaccentNode) * 256)); }

// Adds one rule and returns the root, which is created on the first call, so the caller must keep
// the result. lenstr must be at least 1. A source of bytes C3 A9 is stored in entry A9 of the
// child under root entry C3. The bytes are unsigned because they serve as array indexes.
DeaccentNode *placeChar(DeaccentNode *root, const unsigned char *str, int lenstr, const char *replaceTo,
                        int replacelen)
{
    if (root == nullptr)
        root = new_node();
    DeaccentNode *node = root;
    for (int i = 0; i < lenstr - 1; i++) {
        if (node[str[i]].child == nullptr)
            node[str[i]].child = new_node();
        node = node[str[i]].child;
    }
    DeaccentNode &entry = node[str[lenstr - 1]];
    // A repeated source only warns and keeps the earlier replacement, so the order of lines in the
    // file matters.
    if (entry.replaceTo != nullptr) {
        ereport(WARNING, (errcode(ERRCODE_WARNING), errmsg("duplicate TO argument, use first one")));
    } else {
        entry.replacelen = replacelen;
        // Copied because replaceTo points into the line, which initTrie frees after this call.
        entry.replaceTo = static_cast<char *>(palloc((Size) replacelen));
        memcpy(entry.replaceTo, replaceTo, (size_t) replacelen);
    }
    return root;
}

/* Where a scan of a rules line stands. */
enum class LineState { BeforeSource, InSource, BetweenWords, InReplacement, AfterReplacement, TooManyWords };

// Returns null when no line yields a rule; findReplaceTo treats a null trie as matching nothing.
DeaccentNode *initTrie(const char *filename)
{
    char *path = get_tsearch_config_filename(filename, "rules");
    TsearchFileReader trst;
    if (!tsearch_readline_begin(&trst, path))
        ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("could not open deaccent file \"%s\": %m", path)));
    DeaccentNode *root = nullptr;
    char *line;
    /* A line the database encoding cannot hold could never match a token. */
    while ((line = tsearch_readline_representable(&trst)) != nullptr) {
        LineState state = LineState::BeforeSource;
        const char *src = nullptr, *trg = nullptr;
        int srclen = 0, trglen = 0;
        for (const char *ptr = line; *ptr != '\0';) {
            int ptrlen = qx_mblen(ptr);
            // A space changes the state only when it ends a word. Leading, repeated and trailing
            // spaces therefore have no effect.
            if (t_isspace(ptr)) {
                if (state == LineState::InSource)
                    state = LineState::BetweenWords;
                else if (state == LineState::InReplacement)
                    state = LineState::AfterReplacement;
            } else {
                switch (state) {
                case LineState::BeforeSource:
                    src = ptr;
                    srclen = ptrlen;
                    state = LineState::InSource;
                    break;
                case LineState::InSource:
                    srclen += ptrlen;
                    break;
                case LineState::BetweenWords:
                    trg = ptr;
                    trglen = ptrlen;
                    state = LineState::InReplacement;
                    break;
                case LineState::InReplacement:
                    trglen += ptrlen;
                    break;
                // A third word moves the line to TooManyWords, which no later character leaves, so
                // the whole line is dropped without a message.
                case LineState::AfterReplacement:
                case LineState::TooManyWords:
                    state = LineState::TooManyWords;
                    break;
                }
            }
            ptr += ptrlen;
        }
        // Only these two states mean exactly two words were seen. Blank lines and lines with a
        // source alone are passed over, and src and trg are both set here.
        if (state == LineState::InReplacement || state == LineState::AfterReplacement)
            root = placeChar(root, reinterpret_cast<const unsigned char *>(src), srclen, trg, trglen);
        pfree(line);
    }
    tsearch_readline_end(&trst);
    pfree(path);
    return root;
}

/* The rule of the character of len bytes at str, or null. */
const DeaccentNode *findReplaceTo(const DeaccentNode *node, const unsigned char *str, int len)
{
    // Walks one node per byte and succeeds only if a rule ends exactly on the last byte. A null
    // node, from an empty trie or a missing branch, ends the walk.
    for (int i = 0; node != nullptr && i < len; i++) {
        const DeaccentNode &entry = node[str[i]];
        if (i == len - 1)
            return entry.replaceTo != nullptr ? &entry : nullptr;
        node = entry.child;
    }
    return nullptr;
}

} // namespace

// Builds the trie from the dictionary's options and returns it as the state that deaccent_lexize
// receives as its first argument. Exactly one Rules option is required, its name matched without
// regard to case.
QX_FUNCTION_INFO_V1(deaccent_init)
{
    auto *dictoptions = reinterpret_cast<List *>(QX_GETARG_POINTER(0));
    DeaccentNode *rootTrie = nullptr;
    bool fileloaded = false;
    ListItem *l;
    foreach (l, dictoptions) {
        auto *defel = static_cast<DefElem *>(lfirst(l));
        if (qx_strcasecmp("Rules", defel->defname) == 0) {
            // Checked before loading, so a second file is never read.
            if (fileloaded)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("multiple Rules parameters")));
            rootTrie = initTrie(defGetString(defel));
            fileloaded = true;
        } else {
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("unrecognized Deaccent parameter: \"%s\"", defel->defname)));
        }
    }
    if (!fileloaded)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("missing Rules parameter")));
    QX_RETURN_POINTER(rootTrie);
}

// Looks up the token character by character and allocates nothing until the first match. A null
// result means no character had a rule, which differs from returning an unchanged copy.
QX_FUNCTION_INFO_V1(deaccent_lexize)
{
    auto *rootTrie = reinterpret_cast<DeaccentNode *>(QX_GETARG_POINTER(0));
    char *srcchar = QX_GETARG_POINTER(1);
    int32 len = QX_GETARG_INT32(2);
    if (len < 1)
        QX_RETURN_POINTER(nullptr);
    const char *srcstart = srcchar;
    const char *srcend = srcchar + len;
    TSLexeme *res = nullptr;
    char *buf = nullptr;
    Size bufsize = 0, buflen = 0;
    auto append = [&](const char *bytes, Size n) {
        // The extra 1 keeps a byte free for the final NUL. Doubling needs a nonzero bufsize, so
        // the buffer must be set up before the first call. With bufsize 5 and buflen 4, adding 3
        // bytes needs 8 and grows the buffer to 10.
        if (buflen + n + 1 > bufsize) {
            while (buflen + n + 1 > bufsize)
                bufsize *= 2;
            buf = static_cast<char *>(repalloc(buf, bufsize));
        }
        memcpy(buf + buflen, bytes, n);
        buflen += n;
    };
    for (const char *ptr = srcstart; ptr < srcend;) {
        int charlen = qx_mblen(ptr);
        /* A character cut by the token's end is taken as what is left of it. */
        if (charlen > srcend - ptr)
            charlen = (int) (srcend - ptr);
        const DeaccentNode *rule = findReplaceTo(rootTrie, reinterpret_cast<const unsigned char *>(ptr), charlen);
        if (rule != nullptr) {
            if (res == nullptr) {
                // Two zeroed entries: the first takes the lexeme, the second stays empty to end
                // the array.
                res = static_cast<TSLexeme *>(palloc0(sizeof(TSLexeme) * 2));
                res[0].flags = LEX_FILTER;
                // A starting size only: a token of 3 bytes with characters of up to 4 gives 13.
                // Replacements may be longer than one character, so append can still have to grow
                // it.
                bufsize = (Size) len * (Size) qx_database_encoding_max_length() + 1;
                buf = static_cast<char *>(palloc(bufsize));
                // Copies everything before the first match, which the loop had passed without
                // storing.
                append(srcstart, (Size) (ptr - srcstart));
            }
            append(rule->replaceTo, (Size) rule->replacelen);
        } else if (res != nullptr) {
            // Unchanged characters are copied only once the buffer exists; earlier ones are
            // covered by the prefix copy.
            append(ptr, (Size) charlen);
        }
        ptr += charlen;
    }
    if (res != nullptr) {
        buf[buflen] = '\0';
        res[0].lexeme = buf;
    }
    QX_RETURN_POINTER(res);
}

/* deaccent_dict([dictionary,] text): the text as the dictionary filters it. */
QX_FUNCTION_INFO_V1(deaccent_dict)
{
    Oid dictOid;
    text *str;
    if (QX_NARGS() == 1) {
        // With one argument the dictionary is found by the name "deaccent"; with two, the caller
        // chooses it.
        dictOid = get_ts_dict_oid(stringToQualifiedNameList("deaccent"), false);
        str = DatumGetTextPP(QX_GETARG_DATUM(0));
    } else {
        dictOid = QX_GETARG_OID(0);
        str = DatumGetTextPP(QX_GETARG_DATUM(1));
    }
    TSDictionaryCacheRecord *dict = lookup_ts_dictionary_cache(dictOid);
    // Calls through the dictionary's own lexize entry, so the named dictionary need not use
    // deaccent_lexize. The text is passed as a pointer and a length, without a terminating NUL.
    auto *res = reinterpret_cast<TSLexeme *>(DatumGetPointer(
        FunctionCall4Coll(&dict->lexize, InvalidOid, PointerGetDatum(dict->dict_data), PointerGetDatum(VARDATA_ANY(str)),
                          Int32GetDatum((int32) VARSIZE_ANY_EXHDR(str)), PointerGetDatum(nullptr))));
    // Covers both a null result and an array with no lexeme; either way the input text is returned
    // as a new copy.
    if (res == nullptr || res[0].lexeme == nullptr) {
        if (res != nullptr)
            pfree(res);
        QX_RETURN_POINTER(cstring_to_text_with_len(VARDATA_ANY(str), (int) VARSIZE_ANY_EXHDR(str)));
    }
    // Only the first lexeme becomes the result. It is copied into a text value before its buffer
    // is freed.
    text *result = cstring_to_text(res[0].lexeme);
    pfree(res[0].lexeme);
    pfree(res);
    QX_RETURN_POINTER(result);
}
