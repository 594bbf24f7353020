/*
 * The Ispell dictionary's files, trees and normalisation. The word list and
 * the affix file (the older format with "suffixes"/"prefixes" sections and
 * "flag" lines, or the newer one with PFX/SFX lines and compound keywords)
 * are read into a build state; the build turns them into a byte-wise word
 * tree whose word ends carry affix sets and compound bits, and into prefix
 * and suffix trees over the rules' affix texts. Normalisation undoes one
 * suffix, one prefix or both, and splits compounds into dictionary words.
 */
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "port/qsort.h"
#include "tsearch/dicts/spell.h"
#include "tsearch/ts_locale.h"
#include "utils/memcontext_callback.h"
#include "utils/memutils.h"
#include "utils/regexp.h"

#include <cstdio>
#include <cstring>

namespace {

// Static storage shared by rules that lack a find or replacement text, so it must not be passed to
// pfree.
char VoidString[] = "";

/* Requests above this are ordinary allocations; smaller ones come from chunks of COMPACT_ALLOC_CHUNK. */
constexpr Size COMPACT_MAX_REQ = 1024;
// Has to stay at least as large as COMPACT_MAX_REQ after alignment, because compact_palloc0
// assumes that a fresh chunk satisfies any request it does not pass on to palloc0.
constexpr Size COMPACT_ALLOC_CHUNK = 8192;

/* Words longer than this have no normal forms; compound parts this long are not looked up. */
constexpr int MAXNORMLEN = 256;
/* Forms of one word and lexemes of one token, each with its terminating slot. */
constexpr int MAX_NORM = 1024;
/* The working buffers in which candidate forms are built. */
constexpr int WORKBUF = 2 * MAXNORMLEN;

/* Longest older-format entry field, in bytes. */
constexpr int MAX_ENTRY_FIELD = 1023;

// True when s begins with p. Text that merely starts with the keyword passes too, so the order of
// tests matters wherever one keyword begins another.
bool STRNCMP_EQ(const char *s, const char *p) { return strncmp(s, p, strlen(p)) == 0; }

// The copy lies in compact storage, usually in the middle of a chunk, so it cannot be freed by
// itself and lives as long as the context that holds the chunk.
char *cpstrdup(IspellDictionary *Conf, const char *str)
{
    auto *res = static_cast<char *>(compact_palloc0(Conf, strlen(str) + 1));
    strcpy(res, str);
    return res;
}

/* A lower-cased copy in the build context. */
char *lowerstr_ctx(IspellDictionary *Conf, const char *src)
{
    // lowerstr allocates in the current context, hence the switch: these copies are temporary and
    // must not stay behind in the dictionary's own context.
    MemoryContext saveCtx = MemoryContextSwitchTo(Conf->buildCxt);
    char *dst = lowerstr(src);
    MemoryContextSwitchTo(saveCtx);
    return dst;
}

// A default argument is evaluated at the call, so the routine name reported is that of the caller,
// not of this helper.
[[noreturn]] void affix_syntax_error(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("syntax error")));
    abort();
}

/* ---- word list ---- */

void NIAddSpell(IspellDictionary *Conf, const char *word, const char *flag)
{
    // The pointer array starts at 20480 slots and doubles when full. Both the array and the words
    // live in buildCxt, so they vanish in NIFinishBuild; whatever must last has to be copied into
    // the trees or AffixData first.
    if (Conf->nspell >= Conf->mspell) {
        if (Conf->mspell != 0) {
            Conf->mspell *= 2;
            Conf->Spell =
                static_cast<SpellWord **>(repalloc(Conf->Spell, (Size) Conf->mspell * sizeof(SpellWord *)));
        } else {
            Conf->mspell = 1024 * 20;
            Conf->Spell = static_cast<SpellWord **>(
                MemoryContextAlloc(Conf->buildCxt, (Size) Conf->mspell * sizeof(SpellWord *)));
        }
    }
    auto *sw = static_cast<SpellWord *>(MemoryContextAllocZero(Conf->buildCxt, SPELLHDRSZ + strlen(word) + 1));
    strcpy(sw->word, word);
    /* Longer flag strings keep their first MAXFLAGLEN characters; shorter ones are padded with zeros. */
    strncpy(sw->p.flag, flag, MAXFLAGLEN);
    Conf->Spell[Conf->nspell++] = sw;
}

/* ---- affix rules ---- */

/* A compiled condition together with the callback that frees it with its context. */
struct ContextRegex {
    // The callback record sits in the same allocation as the regex it frees, so it stays valid
    // exactly as long as the regex does.
    CompiledRegex regex;
    MemoryContextCallback on_reset;
};

void free_context_regex(void *arg) { qx_regfree(static_cast<CompiledRegex *>(arg)); }

// Adds one rule. repl is the affix text seen in an inflected word and find is what is put back
// when the rule is undone: with find "y" and repl "ies", "flies" becomes "fly". The mask is a
// condition on that base form and is stored in the cheapest form that can express it: none for
// ".", a regis for letters and sets, a regular expression otherwise.
void NIAddAffix(IspellDictionary *Conf, int flag, int flagflags, const char *mask, const char *find,
                const char *repl, int type)
{
    if (Conf->naffixes >= Conf->maffixes) {
        if (Conf->maffixes != 0) {
            Conf->maffixes *= 2;
            Conf->Affix =
                static_cast<AffixRule *>(repalloc(Conf->Affix, (Size) Conf->maffixes * sizeof(AffixRule)));
        } else {
            Conf->maffixes = 16;
            Conf->Affix = static_cast<AffixRule *>(palloc((Size) Conf->maffixes * sizeof(AffixRule)));
        }
    }
    // This pointer is good only until the next call, since growing the array may move it. The
    // trees take rule addresses later, after the last rule has been added and sorted.
    AffixRule *Affix = Conf->Affix + Conf->naffixes;
    memset(Affix, 0, sizeof(AffixRule));

    if (strcmp(mask, ".") == 0) {
        Affix->issimple = 1;
    } else if (RS_isRegis(mask)) {
        Affix->isregis = 1;
        RS_compile(&Affix->reg.regis, type == FF_SUFFIX, mask);
    } else {
        // The condition is anchored on the side where the affix stands: "a.c" becomes "a.c$" for a
        // suffix and "^a.c" for a prefix. The extra bytes hold the anchor and the ending zero.
        Size masklen = strlen(mask);
        auto *tmask = static_cast<char *>(palloc(masklen + 3));
        if (type == FF_SUFFIX)
            snprintf(tmask, masklen + 3, "%s$", mask);
        else
            snprintf(tmask, masklen + 3, "^%s", mask);
        masklen = strlen(tmask);
        auto *wmask = static_cast<qx_wchar *>(palloc((masklen + 1) * sizeof(qx_wchar)));
        int32 wmasklen = qx_mb2wchar_with_len(tmask, wmask, (int32) masklen);
        // The regex is allocated apart from its rule because repalloc and sorting move the rules,
        // while the callback keeps a fixed address.
        auto *owned = static_cast<ContextRegex *>(palloc0(sizeof(ContextRegex)));
        Affix->reg.regex = &owned->regex;
        int err = RE_regcomp(Affix->reg.regex, wmask, (size_t) wmasklen, QX_REG_ADVANCED | QX_REG_NOSUB,
                             DEFAULT_COLLATION_OID);
        if (err != QX_REG_OKAY) {
            char errstr[100];
            qx_regerror(err, Affix->reg.regex, errstr, sizeof(errstr));
            ereport(ERROR, (errcode(ERRCODE_INVALID_REGULAR_EXPRESSION),
                            errmsg("invalid regular expression: %s", errstr)));
        }
        /* The engine's memory is the process heap: it goes when the dictionary's context does. */
        owned->on_reset = {free_context_regex, &owned->regex, nullptr};
        // Registered on the context that owned was just allocated from, so the regex is released
        // before its own memory disappears.
        MemoryContextRegisterResetCallback(CurrentMemoryContext, &owned->on_reset);
        pfree(wmask);
        pfree(tmask);
    }

    /* A rule allowed inside compounds may stand at any compound position. */
    if ((flagflags & (FF_COMPOUNDONLY | FF_COMPOUNDPERMITFLAG)) != 0 && (flagflags & FF_COMPOUNDFLAG) == 0)
        flagflags |= FF_COMPOUNDFLAG;
    Affix->flagflags = (uint32) flagflags;
    // The cast through unsigned char keeps a flag byte above 127 from being sign-extended into the
    // field.
    Affix->flag = (uint32) (unsigned char) flag;
    Affix->type = (uint32) type;
    Affix->find = (find != nullptr && *find != '\0') ? cpstrdup(Conf, find) : VoidString;
    Affix->replen = (uint32) strlen(repl);
    Affix->repl = Affix->replen > 0 ? cpstrdup(Conf, repl) : VoidString;
    Conf->naffixes++;
}

/* Appends the character at c to a field of at most MAX_ENTRY_FIELD bytes. */
void append_field(char *field, int *len, const char *c, const char *routine = __builtin_FUNCTION())
{
    // The length is checked for the whole character, so a multibyte letter is never cut. At the
    // limit of 1023 bytes the ending zero goes to index 1023, the last byte of the callers'
    // buffers.
    int clen = qx_mblen(c);
    if (*len + clen > MAX_ENTRY_FIELD)
        affix_syntax_error(routine);
    memcpy(field + *len, c, (size_t) clen);
    *len += clen;
    field[*len] = '\0';
}

// The parser moves through these states from left to right and never goes back. Leaving the mask
// takes a ">", leaving the find text takes a ",".
constexpr int PAE_WAIT_MASK = 0;
constexpr int PAE_INMASK = 1;
constexpr int PAE_WAIT_FIND = 2;
constexpr int PAE_INFIND = 3;
constexpr int PAE_WAIT_REPL = 4;
constexpr int PAE_INREPL = 5;

/* Parses an older-format entry "condition > [-find,]replacement"; false when the line holds none. */
bool parse_affentry(const char *str, char *mask, char *find, char *repl)
{
    // White space is dropped inside each field, so letters written apart join up. "[^aeiou] y >
    // -y,ies" gives mask "[^aeiou]y", find "y" and repl "ies"; "e > st" gives mask "e", an empty
    // find and repl "st".
    int state = PAE_WAIT_MASK;
    int masklen = 0, findlen = 0, repllen = 0;
    *mask = *find = *repl = '\0';
    while (*str != '\0') {
        switch (state) {
        case PAE_WAIT_MASK:
            if (*str == '#')
                return false;
            if (!t_isspace(str)) {
                append_field(mask, &masklen, str);
                state = PAE_INMASK;
            }
            break;
        case PAE_INMASK:
            if (*str == '>')
                state = PAE_WAIT_FIND;
            else if (!t_isspace(str))
                append_field(mask, &masklen, str);
            break;
        case PAE_WAIT_FIND:
            // A "-" opens the text to be put back. Anything else that is valid here is already the
            // first character of the replacement, which may be an apostrophe.
            if (*str == '-') {
                state = PAE_INFIND;
            } else if (t_isalpha(str) || *str == '\'') {
                append_field(repl, &repllen, str);
                state = PAE_INREPL;
            } else if (!t_isspace(str)) {
                affix_syntax_error();
            }
            break;
        case PAE_INFIND:
            if (*str == ',')
                state = PAE_WAIT_REPL;
            else if (t_isalpha(str))
                append_field(find, &findlen, str);
            else if (!t_isspace(str))
                affix_syntax_error();
            break;
        case PAE_WAIT_REPL:
            // A "-" in place of the replacement means that the affix adds no text, so "e > -e,-"
            // yields find "e" and an empty repl. Such a rule ends up in the void node.
            if (*str == '-')
                return *mask != '\0' && (*find != '\0' || *repl != '\0');
            if (t_isalpha(str)) {
                append_field(repl, &repllen, str);
                state = PAE_INREPL;
            } else if (!t_isspace(str)) {
                affix_syntax_error();
            }
            break;
        case PAE_INREPL:
            if (*str == '#')
                return *mask != '\0' && (*find != '\0' || *repl != '\0');
            if (t_isalpha(str))
                append_field(repl, &repllen, str);
            else if (!t_isspace(str))
                affix_syntax_error();
            break;
        default:
            elog(ERROR, "unrecognized state in parse_affentry: %d", state);
        }
        str += qx_mblen(str);
    }
    // A line that ends early is an entry only if it has a condition and at least one of the two
    // texts; otherwise the caller passes over it silently.
    return *mask != '\0' && (*find != '\0' || *repl != '\0');
}

/* Gives the flag character after white space at s the compound bits val. */
void addFlagValue(IspellDictionary *Conf, const char *s, unsigned char val)
{
    while (*s != '\0' && t_isspace(s))
        s += qx_mblen(s);
    if (*s == '\0')
        affix_syntax_error();
    // flagval is indexed by a single byte, so a multibyte flag has no slot.
    if (qx_mblen(s) != 1)
        ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("multibyte flag character is not allowed")));
    Conf->flagval[*(const unsigned char *) s] = val;
    // NINormalizeWord tries to split compounds only when this is set.
    Conf->usecompound = true;
}

[[noreturn]] void cannot_open_affix_file(const char *filename, const char *routine = __builtin_FUNCTION())
{
    // The message uses %m, so errno must still be that of the failed open when this is called.
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("could not open affix file \"%s\": %m", filename)));
    abort();
}

/* ---- trees ---- */

int cmpspellaffix(const void *s1, const void *s2)
{
    // The comparison is bounded because a flag field filled to MAXFLAGLEN has no ending zero. The
    // array holds pointers, hence the double indirection.
    return strncmp((*(SpellWord *const *) s1)->p.flag, (*(SpellWord *const *) s2)->p.flag, MAXFLAGLEN);
}

int cmpspell(const void *s1, const void *s2)
{
    // strcmp orders by unsigned byte value. mkSPNode needs that to find equal bytes side by side,
    // and find_edge needs it to search the edges by halving.
    return strcmp((*(SpellWord *const *) s1)->word, (*(SpellWord *const *) s2)->word);
}

/* Compares from the last bytes towards the first; the shorter text first on a common ending. */
int strbcmp(const unsigned char *s1, const unsigned char *s2)
{
    // Both indexes start at the last byte. "es" against "ies" agrees on "s" and "e", then l1 is -1
    // and l2 is 0, so "es" comes first. Suffixes with a common ending therefore lie next to each
    // other, as mkANode requires.
    int l1 = (int) strlen((const char *) s1) - 1;
    int l2 = (int) strlen((const char *) s2) - 1;
    while (l1 >= 0 && l2 >= 0) {
        if (s1[l1] < s2[l2])
            return -1;
        if (s1[l1] > s2[l2])
            return 1;
        l1--;
        l2--;
    }
    if (l1 < l2)
        return -1;
    if (l1 > l2)
        return 1;
    return 0;
}

/* strbcmp over at most the last count bytes. */
int strbncmp(const unsigned char *s1, const unsigned char *s2, size_t count)
{
    int l1 = (int) strlen((const char *) s1) - 1;
    int l2 = (int) strlen((const char *) s2) - 1;
    int l = (int) count;
    while (l1 >= 0 && l2 >= 0 && l > 0) {
        if (s1[l1] < s2[l2])
            return -1;
        if (s1[l1] > s2[l2])
            return 1;
        l1--;
        l2--;
        l--;
    }
    // All count bytes agreed, so the endings are equal for the caller even if the texts differ
    // further in: "es" and "ies" with count 2 give 0.
    if (l == 0)
        return 0;
    if (l1 < l2)
        return -1;
    if (l1 > l2)
        return 1;
    return 0;
}

// Sorting by type first splits the array into two runs, which NISortAffixes hands to mkANode
// separately. Within a run the order follows the direction in which the tree reads the text.
int cmpaffix(const void *s1, const void *s2)
{
    const auto *a1 = static_cast<const AffixRule *>(s1);
    const auto *a2 = static_cast<const AffixRule *>(s2);
    if (a1->type < a2->type)
        return -1;
    if (a1->type > a2->type)
        return 1;
    if (a1->type == FF_PREFIX)
        return strcmp(a1->repl, a2->repl);
    return strbcmp((const unsigned char *) a1->repl, (const unsigned char *) a2->repl);
}

int makeCompoundFlags(IspellDictionary *Conf, int affix)
{
    // Every byte of the set is looked up, including the space that MergeAffix puts between two
    // sets. The space carries no bits, since both importers skip white space before they take a
    // flag character.
    const unsigned char *str = (const unsigned char *) Conf->AffixData[affix];
    int flag = 0;
    while (*str != '\0') {
        flag |= Conf->flagval[*str];
        str++;
    }
    return flag & FF_COMPOUNDFLAGMASK;
}

// Adds the union of two flag sets as a new entry and returns its index. The old entries stay,
// because other words may still refer to them by index.
int MergeAffix(IspellDictionary *Conf, int a1, int a2)
{
    // Room is needed for the new entry and the null after it. With 3 entries in 3 slots, 4 >= 3
    // doubles the table to 6; the new set goes to slot 3 and the null to slot 4.
    while (Conf->nAffixData + 1 >= Conf->lenAffixData) {
        Conf->lenAffixData *= 2;
        Conf->AffixData =
            static_cast<char **>(repalloc(Conf->AffixData, sizeof(char *) * (Size) Conf->lenAffixData));
    }
    Size len = strlen(Conf->AffixData[a1]) + strlen(Conf->AffixData[a2]) + 2;
    auto *ptr = static_cast<char *>(compact_palloc0(Conf, len));
    snprintf(ptr, len, "%s %s", Conf->AffixData[a1], Conf->AffixData[a2]);
    Conf->AffixData[Conf->nAffixData] = ptr;
    Conf->AffixData[Conf->nAffixData + 1] = nullptr;
    Conf->nAffixData++;
    return Conf->nAffixData - 1;
}

/* The tree over the sorted words [low, high) from byte level on. */
WordTrieNode *mkSPNode(IspellDictionary *Conf, int low, int high, int level)
{
    // The first pass counts the distinct bytes at this level, which works only because the words
    // are sorted. The count fixes the size of the node, whose edges follow its header directly.
    int nchar = 0;
    unsigned char lastchar = '\0';
    for (int i = low; i < high; i++)
        if (Conf->Spell[i]->p.d.len > level && lastchar != (unsigned char) Conf->Spell[i]->word[level]) {
            nchar++;
            lastchar = (unsigned char) Conf->Spell[i]->word[level];
        }
    if (nchar == 0)
        return nullptr;

    auto *rs = static_cast<WordTrieNode *>(compact_palloc0(Conf, SPNHDRSZ + (Size) nchar * sizeof(WordTrieEdge)));
    rs->length = (uint32) nchar;
    WordTrieEdge *data = rs->data;
    lastchar = '\0';
    // lownew marks where the words of the open edge begin. For "car", "cat", "do" at level 0, the
    // "d" at index 2 closes the "c" edge with a subtree over [0, 2), and the call after the loop
    // builds the "d" subtree over [2, 3).
    int lownew = low;
    for (int i = low; i < high; i++) {
        SpellWord *sw = Conf->Spell[i];
        // Words this short ended at a higher level but still lie in the range.
        if (sw->p.d.len <= level)
            continue;
        auto c = (unsigned char) sw->word[level];
        if (lastchar != c) {
            if (lastchar != '\0') {
                data->node = mkSPNode(Conf, lownew, i, level + 1);
                lownew = i;
                data++;
            }
            lastchar = c;
        }
        data->val = c;
        // The word ends on this edge. The edge may also have a subtree, as when "car" and "cart"
        // are both listed.
        if (sw->p.d.len == level + 1) {
            bool clearCompoundOnly = false;
            if (data->isword && (int) data->affix != sw->p.d.affix) {
                /* The same word listed twice with different flags: one word end with both sets. */
                clearCompoundOnly =
                    (FF_COMPOUNDONLY & data->compoundflag & makeCompoundFlags(Conf, sw->p.d.affix)) == 0;
                data->affix = (uint32) MergeAffix(Conf, (int) data->affix, sw->p.d.affix);
            } else {
                data->affix = (uint32) sw->p.d.affix;
            }
            data->isword = 1;
            // The bits are taken from the merged set, where the other listing's compound-only flag
            // shows up again; that is why clearing it has to be the last step.
            int compoundflag = makeCompoundFlags(Conf, (int) data->affix);
            /* A word allowed only inside compounds may stand at any compound position. */
            if ((compoundflag & FF_COMPOUNDONLY) != 0 && (compoundflag & FF_COMPOUNDFLAG) == 0)
                compoundflag |= FF_COMPOUNDFLAG;
            if (clearCompoundOnly)
                compoundflag &= ~FF_COMPOUNDONLY;
            data->compoundflag = (uint32) compoundflag;
        }
    }
    // The loop closes an edge only when the next byte appears, so the last one is closed here.
    data->node = mkSPNode(Conf, lownew, high, level + 1);
    return rs;
}

bool isAffixInUse(IspellDictionary *Conf, char flag)
{
    // A scan of all sets, run during the build for rules that carry compound bits. It needs
    // AffixData, so NISortDictionary must come before NISortAffixes.
    for (int i = 0; i < Conf->nAffixData; i++)
        if (Conf->AffixData[i] != nullptr && strchr(Conf->AffixData[i], flag) != nullptr)
            return true;
    return false;
}

/* The rule's character at depth level: from the front for prefixes, from the end for suffixes. */
unsigned char affix_char(const AffixRule *a, int level, int type)
{
    // The caller must have checked that replen is greater than level. For the suffix "ing", level
    // 0 reads index 3 - 1 - 0 = 2, the "g".
    return type == FF_PREFIX ? (unsigned char) a->repl[level] : (unsigned char) a->repl[a->replen - 1 - level];
}

// Built like mkSPNode, in a counting pass and a filling pass over a sorted range, but an edge
// keeps a list of all rules whose text ends there. Several rules can share one text and differ in
// flag or condition.
AffixTrieNode *mkANode(IspellDictionary *Conf, int low, int high, int level, int type)
{
    int nchar = 0;
    unsigned char lastchar = '\0';
    for (int i = low; i < high; i++)
        if ((int) Conf->Affix[i].replen > level && lastchar != affix_char(Conf->Affix + i, level, type)) {
            nchar++;
            lastchar = affix_char(Conf->Affix + i, level, type);
        }
    if (nchar == 0)
        return nullptr;

    // Scratch list for the rules that end on the open edge. Its size is bounded by the range, and
    // close_edge copies it to an array of exact length.
    auto **aff =
        static_cast<AffixRule **>(MemoryContextAlloc(Conf->buildCxt, sizeof(AffixRule *) * (Size) (high - low + 1)));
    int naff = 0;
    auto *rs = static_cast<AffixTrieNode *>(compact_palloc0(Conf, ANHRDSZ + (Size) nchar * sizeof(AffixTrieEdge)));
    rs->length = (uint32) nchar;
    AffixTrieEdge *data = rs->data;
    lastchar = '\0';
    int lownew = low;
    auto close_edge = [&]() {
        if (naff > 0) {
            data->naff = (uint32) naff;
            data->aff = static_cast<AffixRule **>(compact_palloc0(Conf, sizeof(AffixRule *) * (Size) naff));
            memcpy(data->aff, aff, sizeof(AffixRule *) * (Size) naff);
            naff = 0;
        }
    };
    for (int i = low; i < high; i++) {
        if ((int) Conf->Affix[i].replen <= level)
            continue;
        unsigned char c = affix_char(Conf->Affix + i, level, type);
        if (lastchar != c) {
            if (lastchar != '\0') {
                // The subtree and the rule list both belong to the edge being left, so data may
                // move on only after both are stored.
                data->node = mkANode(Conf, lownew, i, level + 1, type);
                close_edge();
                data++;
                lownew = i;
            }
            lastchar = c;
        }
        data->val = c;
        // The trees point straight into Conf->Affix, so from here on the array must not be sorted,
        // grown or moved.
        if ((int) Conf->Affix[i].replen == level + 1)
            aff[naff++] = Conf->Affix + i;
    }
    data->node = mkANode(Conf, lownew, high, level + 1, type);
    close_edge();
    pfree(aff);
    return rs;
}

/* Puts a void node in front of a tree: its one edge holds the rules with an empty affix text. */
void mkVoidAffix(IspellDictionary *Conf, bool issuffix, int startsuffix)
{
    // After sorting, prefixes occupy [0, startsuffix) and suffixes the rest, so these bounds
    // select the rules of one type.
    int start = issuffix ? startsuffix : 0;
    int end = issuffix ? Conf->naffixes : startsuffix;
    auto *Affix = static_cast<AffixTrieNode *>(compact_palloc0(Conf, ANHRDSZ + sizeof(AffixTrieEdge)));
    Affix->length = 1;
    Affix->isvoid = 1;
    if (issuffix) {
        // The finished tree is hung below the void node, which then takes its place as root. This
        // is why the function must run after mkANode.
        Affix->data->node = Conf->Suffix;
        Conf->Suffix = Affix;
    } else {
        Affix->data->node = Conf->Prefix;
        Conf->Prefix = Affix;
    }
    int cnt = 0;
    for (int i = start; i < end; i++)
        if (Conf->Affix[i].replen == 0)
            cnt++;
    // The void node stays in place even without such rules; its naff of 0 makes FindAffixes step
    // straight through to the real tree.
    if (cnt == 0)
        return;
    Affix->data->aff = static_cast<AffixRule **>(compact_palloc0(Conf, sizeof(AffixRule *) * (Size) cnt));
    Affix->data->naff = (uint32) cnt;
    cnt = 0;
    for (int i = start; i < end; i++)
        if (Conf->Affix[i].replen == 0)
            Affix->data->aff[cnt++] = Conf->Affix + i;
}

/* The edge of node whose byte is c (edges are sorted by byte), or null. */
template <typename Node> auto find_edge(Node *node, unsigned char c) -> decltype(&node->data[0])
{
    // The search keeps the half-open range [low, high) and serves both kinds of tree, as their
    // edges each have a val byte.
    auto *low = node->data, *high = node->data + node->length;
    while (low < high) {
        auto *middle = low + ((high - low) >> 1);
        if (middle->val == c)
            return middle;
        if (middle->val < c)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

/* ---- normalisation ---- */

/*
 * The candidate base form of word under rule Affix at compound position
 * flagflags, built in newword (WORKBUF bytes), or null.
 */
char *CheckAffix(const char *word, size_t len, AffixRule *Affix, int flagflags, char *newword, int *baselen)
{
    // Position 0 is a word on its own, where compound-only rules do not apply. Inside a compound,
    // a suffix on the first part or a prefix on the last one would stand at a joint, so the rule
    // needs the bit for that position; a middle part has joints on both sides and needs it for
    // either type.
    if (flagflags == 0) {
        if (Affix->flagflags & FF_COMPOUNDONLY)
            return nullptr;
    } else if (flagflags & FF_COMPOUNDBEGIN) {
        if (Affix->flagflags & FF_COMPOUNDFORBIDFLAG)
            return nullptr;
        if ((Affix->flagflags & FF_COMPOUNDBEGIN) == 0 && Affix->type == FF_SUFFIX)
            return nullptr;
    } else if (flagflags & FF_COMPOUNDMIDDLE) {
        if ((Affix->flagflags & FF_COMPOUNDMIDDLE) == 0 || (Affix->flagflags & FF_COMPOUNDFORBIDFLAG))
            return nullptr;
    } else if (flagflags & FF_COMPOUNDLAST) {
        if (Affix->flagflags & FF_COMPOUNDFORBIDFLAG)
            return nullptr;
        if ((Affix->flagflags & FF_COMPOUNDLAST) == 0 && Affix->type == FF_PREFIX)
            return nullptr;
    }

    // Callers pass only rules whose text FindAffixes has matched in this word, so len is at least
    // replen and the subtraction cannot wrap.
    size_t findlen = strlen(Affix->find);
    /* A candidate that does not fit the working buffer is no candidate. */
    if (len - Affix->replen + findlen >= (size_t) WORKBUF)
        return nullptr;
    if (Affix->type == FF_SUFFIX) {
        // For "flies" with repl "ies" and find "y", 5 - 3 = 2 bytes are kept and "y" is added with
        // its ending zero, giving "fly". baselen becomes 2, the count of bytes the suffix left
        // untouched.
        memcpy(newword, word, len - Affix->replen);
        memcpy(newword + len - Affix->replen, Affix->find, findlen + 1);
        if (baselen != nullptr)
            *baselen = (int) (len - Affix->replen);
    } else {
        /* A prefix that would take all of what the suffix left unchanged leaves no base. */
        if (baselen != nullptr && (size_t) *baselen + findlen <= Affix->replen)
            return nullptr;
        memcpy(newword, Affix->find, findlen);
        // The extra byte in the length copies the ending zero of the word.
        memcpy(newword + findlen, word + Affix->replen, len - Affix->replen + 1);
    }

    // The condition is tested on the rebuilt base form, not on the word that came in.
    if (Affix->issimple)
        return newword;
    if (Affix->isregis)
        return RS_execute(&Affix->reg.regis, newword) ? newword : nullptr;
    int newword_len = (int) strlen(newword);
    auto *data = static_cast<qx_wchar *>(palloc(((Size) newword_len + 1) * sizeof(qx_wchar)));
    int32 data_len = qx_mb2wchar_with_len(newword, data, newword_len);
    bool match = RE_regexec(Affix->reg.regex, data, (size_t) data_len, 0, 0, nullptr) == QX_REG_OKAY;
    pfree(data);
    return match ? newword : nullptr;
}

/* Stores a copy of word unless the list is full or word equals the form stored just before. */
int addToResult(char **forms, char **cur, const char *word)
{
    // The return value is what the caller adds to cur, 1 for a stored form and 0 otherwise. One
    // slot is kept back for the closing null.
    if (cur - forms >= MAX_NORM - 1)
        return 0;
    // Only the form just before is compared, so the same form can still appear twice when others
    // lie between.
    if (forms == cur || strcmp(word, *(cur - 1)) != 0) {
        *cur = pstrdup(word);
        *(cur + 1) = nullptr;
        return 1;
    }
    return 0;
}

/* The normal forms of word at compound position flag, a null-terminated list, or null. */
char **NormalizeSubWord(IspellDictionary *Conf, const char *word, int flag)
{
    // Tries the word itself, then each prefix, each suffix, and each suffix together with a
    // prefix, and accepts a candidate only if FindWord knows it. The list and its strings are
    // freshly allocated and pass to the caller.
    int wrdlen = (int) strlen(word);
    if (wrdlen > MAXNORMLEN)
        return nullptr;
    // Two buffers are needed because undoing a prefix after a suffix reads newword while it writes
    // the result to pnewword.
    char newword[WORKBUF] = "";
    char pnewword[WORKBUF] = "";
    auto **forms = static_cast<char **>(palloc(MAX_NORM * sizeof(char *)));
    char **cur = forms;
    *cur = nullptr;

    // Affix flag 0 asks for the word whatever its affix set is.
    if (FindWord(Conf, word, 0, flag)) {
        *cur = pstrdup(word);
        cur++;
        *cur = nullptr;
    }

    /* Undo one prefix. */
    AffixTrieNode *pnode = Conf->Prefix;
    int plevel = 0;
    // Each round resumes below the edge found before, so longer and longer matching prefixes are
    // tried. plevel carries the depth from one call to the next and must not be reset within the
    // loop.
    while (pnode != nullptr) {
        AffixTrieEdge *prefix = FindAffixes(pnode, word, wrdlen, &plevel, FF_PREFIX);
        if (prefix == nullptr)
            break;
        for (uint32 j = 0; j < prefix->naff; j++)
            if (CheckAffix(word, (size_t) wrdlen, prefix->aff[j], flag, newword, nullptr) != nullptr &&
                FindWord(Conf, newword, (char) prefix->aff[j]->flag, flag))
                cur += addToResult(forms, cur, newword);
        pnode = prefix->node;
    }

    /* Undo one suffix, then one prefix of what is left. */
    AffixTrieNode *snode = Conf->Suffix;
    int slevel = 0;
    // With suffixes "s" and "es", the word "boxes" yields the edge for "s" at depth 1 in one round
    // and the edge for "es" at depth 2 in a later one.
    while (snode != nullptr) {
        int baselen = 0;
        AffixTrieEdge *suffix = FindAffixes(snode, word, wrdlen, &slevel, FF_SUFFIX);
        if (suffix == nullptr)
            break;
        for (uint32 i = 0; i < suffix->naff; i++) {
            if (CheckAffix(word, (size_t) wrdlen, suffix->aff[i], flag, newword, &baselen) == nullptr)
                continue;
            if (FindWord(Conf, newword, (char) suffix->aff[i]->flag, flag))
                cur += addToResult(forms, cur, newword);
            // Every suffix candidate is a different text, so the prefix search starts again from
            // the root. It runs even if the candidate is not a word, since the base may appear
            // only after the prefix is gone too.
            pnode = Conf->Prefix;
            plevel = 0;
            int swrdlen = (int) strlen(newword);
            while (pnode != nullptr) {
                AffixTrieEdge *prefix = FindAffixes(pnode, newword, swrdlen, &plevel, FF_PREFIX);
                if (prefix == nullptr)
                    break;
                for (uint32 j = 0; j < prefix->naff; j++) {
                    if (CheckAffix(newword, (size_t) swrdlen, prefix->aff[j], flag, pnewword, &baselen) == nullptr)
                        continue;
                    /* With the cross-product bit on both rules the base word's own flags do not matter. */
                    char ff = (prefix->aff[j]->flagflags & suffix->aff[i]->flagflags & FF_CROSSPRODUCT)
                                  ? '\0'
                                  : (char) prefix->aff[j]->flag;
                    if (FindWord(Conf, pnewword, ff, flag))
                        cur += addToResult(forms, cur, pnewword);
                }
                pnode = prefix->node;
            }
        }
        snode = suffix->node;
    }

    // An empty result is null, not an empty list, so callers need only test for null.
    if (cur == forms) {
        pfree(forms);
        return nullptr;
    }
    return forms;
}

// One way of splitting a word: nstem parts in use out of lenstem slots, and a link to the next
// alternative.
struct SplitVariant {
    int32 nstem;
    int32 lenstem;
    char **stem;
    SplitVariant *next;
};

/*
 * The next compound affix from *ptr on that the text (len bytes) holds, at
 * its beginning when in place, anywhere otherwise; the length up to its end
 * for a suffix, 0 for a prefix, -1 when none is left.
 */
int CheckCompoundAffixes(CompoundAffix **ptr, const char *word, int len, bool CheckInPlace)
{
    // The pointer is null when the dictionary has no affix rules; otherwise an entry with a null
    // affix ends the list.
    if (*ptr == nullptr)
        return -1;
    while ((*ptr)->affix != nullptr) {
        // The caller's position moves past the entry before it is tested, so repeated calls go
        // through the list once and none is reported twice.
        CompoundAffix *c = *ptr;
        (*ptr)++;
        // The text must be longer than the affix, so that something is left for the next part.
        if (len <= c->len)
            continue;
        if (CheckInPlace) {
            if (strncmp(c->affix, word, (size_t) c->len) == 0)
                return c->issuffix ? c->len : 0;
        } else {
            // For the suffix "s" and the text "ungshaus", the match starts at offset 3 and the
            // result is 1 + 3 = 4. A prefix belongs to the following part and so adds no length.
            const char *affbegin = strstr(word, c->affix);
            if (affbegin != nullptr)
                return c->issuffix ? c->len + (int) (affbegin - word) : 0;
        }
    }
    return -1;
}

// Copies the parts but not the next link. With makedup the strings are duplicated too; without it
// both variants point to the same strings, so only the array of the copy may be freed. A null s
// gives an empty variant with 16 slots.
SplitVariant *CopyVar(SplitVariant *s, bool makedup)
{
    auto *v = static_cast<SplitVariant *>(palloc(sizeof(SplitVariant)));
    v->next = nullptr;
    if (s != nullptr) {
        v->lenstem = s->lenstem;
        v->stem = static_cast<char **>(palloc(sizeof(char *) * (Size) v->lenstem));
        v->nstem = s->nstem;
        for (int i = 0; i < s->nstem; i++)
            v->stem[i] = makedup ? pstrdup(s->stem[i]) : s->stem[i];
    } else {
        v->lenstem = 16;
        v->stem = static_cast<char **>(palloc(sizeof(char *) * (Size) v->lenstem));
        v->nstem = 0;
    }
    return v;
}

void AddStem(SplitVariant *v, char *word)
{
    if (v->nstem >= v->lenstem) {
        v->lenstem *= 2;
        v->stem = static_cast<char **>(repalloc(v->stem, sizeof(char *) * (Size) v->lenstem));
    }
    // The pointer is stored as it is, so the string now belongs to the variant.
    v->stem[v->nstem++] = word;
}

void append_variant(SplitVariant *var, SplitVariant *tail)
{
    while (var->next != nullptr)
        var = var->next;
    var->next = tail;
}

/*
 * The ways word splits into dictionary words from startpos on: a chain of
 * variants, each continuing orig. With snode, the search goes on in that
 * node for a longer word than the one ending at minpos.
 */
SplitVariant *SplitToVariants(IspellDictionary *Conf, WordTrieNode *snode, SplitVariant *orig, const char *word,
                              int wordlen, int startpos, int minpos)
{
    // This function calls itself for each alternative, so a long word with many splits can go
    // deep.
    check_stack_depth();
    WordTrieNode *node = snode != nullptr ? snode : Conf->Dictionary;
    // level is the byte being looked at and startpos the beginning of the current part. A resumed
    // search starts again at minpos, whose edge lies in snode, and passes over the word already
    // taken there.
    int level = snode != nullptr ? minpos : startpos;
    // One mark per byte of the word, cleared once a part ending there has been found through a
    // compound affix, so that the same cut is not taken again.
    auto *notprobed = static_cast<char *>(palloc(wordlen > 0 ? (Size) wordlen : 1));
    memset(notprobed, 1, (Size) wordlen);
    SplitVariant *var = CopyVar(orig, true);

    while (level < wordlen) {
        /* Parts joined through a compound affix. */
        CompoundAffix *caff = Conf->CompoundAffixes;
        int lenaff;
        // While the dictionary path is alive the affix must start right at level. Once the path is
        // lost, the affix is looked for anywhere in the rest of the word.
        while (level > startpos &&
               (lenaff = CheckCompoundAffixes(&caff, word + level, wordlen - level, node != nullptr)) >= 0) {
            // Turns the length counted from level into the length of the whole part. In
            // "arbeitszeit" with the suffix "s", level 6 and startpos 0, 6 - 0 + 1 = 7 gives the
            // part "arbeits" and the search goes on at "zeit".
            lenaff = level - startpos + lenaff;
            if (!notprobed[startpos + lenaff - 1])
                continue;
            if (level + lenaff - 1 <= minpos)
                continue;
            // buf needs one byte for the ending zero, so the part may have at most MAXNORMLEN - 1
            // bytes.
            if (lenaff >= MAXNORMLEN)
                continue;
            char buf[MAXNORMLEN];
            if (lenaff > 0)
                memcpy(buf, word + startpos, (size_t) lenaff);
            buf[lenaff] = '\0';
            int compoundflag = level == wordlen - 1 ? FF_COMPOUNDLAST : FF_COMPOUNDMIDDLE;
            char **subres = NormalizeSubWord(Conf, buf, compoundflag);
            if (subres != nullptr) {
                // A shallow copy is enough, because the recursive call duplicates all strings for
                // its own variant. The copy is discarded right after.
                SplitVariant *copy = CopyVar(var, false);
                notprobed[startpos + lenaff - 1] = 0;
                for (char **sptr = subres; *sptr != nullptr; sptr++)
                    AddStem(copy, *sptr);
                pfree(subres);
                // The null node makes the recursive call begin the next part at the root of the
                // dictionary.
                append_variant(var, SplitToVariants(Conf, nullptr, copy, word, wordlen, startpos + lenaff,
                                                    startpos + lenaff));
                pfree(copy->stem);
                pfree(copy);
            }
        }

        // No dictionary word continues this way and no affix helped, so what remains from startpos
        // becomes the final part below.
        if (node == nullptr)
            break;

        WordTrieEdge *middle = find_edge(node, (unsigned char) word[level]);
        if (middle != nullptr) {
            /* The part that begins the token must be allowed to begin a compound. */
            int compoundflag;
            if (startpos == 0)
                compoundflag = FF_COMPOUNDBEGIN;
            else if (level == wordlen - 1)
                compoundflag = FF_COMPOUNDLAST;
            else
                compoundflag = FF_COMPOUNDMIDDLE;
            // The edge must end a word that is allowed at this position. The test against minpos
            // stops a resumed search from taking the same word again.
            if (middle->isword && (middle->compoundflag & compoundflag) && notprobed[level] && level > minpos) {
                // The word reaches the end of the token, so the variant is complete.
                if (wordlen == level + 1) {
                    AddStem(var, pnstrdup(word + startpos, (Size) (wordlen - startpos)));
                    pfree(notprobed);
                    return var;
                }
                /* A longer word from the same start, then the rest from the next byte. */
                append_variant(var, SplitToVariants(Conf, node, var, word, wordlen, startpos, level));
                level++;
                AddStem(var, pnstrdup(word + startpos, (Size) (level - startpos)));
                // The shorter word is now fixed as a part, and the next part is searched from the
                // root.
                node = Conf->Dictionary;
                startpos = level;
                continue;
            }
            node = middle->node;
        } else {
            node = nullptr;
        }
        level++;
    }

    // The rest is added even if it is no dictionary word. NINormalizeWord checks the last part and
    // drops the variant when that has no normal form.
    AddStem(var, pnstrdup(word + startpos, (Size) (wordlen - startpos)));
    pfree(notprobed);
    return var;
}

/* Appends a lexeme unless the array already holds MAX_NORM - 1. */
void addNorm(TSLexeme **lres, TSLexeme **lcur, char *word, int flags, uint16 NVariant)
{
    // The array is created with the first lexeme, so a word without any result leaves both
    // pointers null. The string is kept by pointer, not copied.
    if (*lres == nullptr)
        *lcur = *lres = static_cast<TSLexeme *>(palloc0(MAX_NORM * sizeof(TSLexeme)));
    if (*lcur - *lres < MAX_NORM - 1) {
        (*lcur)->lexeme = word;
        (*lcur)->flags = (uint16) flags;
        (*lcur)->variant = NVariant;
        (*lcur)++;
        (*lcur)->lexeme = nullptr;
    }
}

} // namespace

// Carves small zeroed pieces out of larger chunks, which saves the overhead of one allocation for
// each tree node and text. Pieces cannot be freed singly. A chunk belongs to the context that is
// current when it is created, so the build has to run in the context meant to hold the dictionary.
void *compact_palloc0(IspellDictionary *Conf, Size size)
{
    if (size > COMPACT_MAX_REQ)
        return palloc0(size);
    size = MAXALIGN(size);
    // What is left of the old chunk is given up. With 100 bytes available, a request for 200
    // starts a new chunk and leaves 8192 minus 200 there.
    if (size > Conf->avail) {
        Conf->firstfree = static_cast<char *>(palloc0(COMPACT_ALLOC_CHUNK));
        Conf->avail = COMPACT_ALLOC_CHUNK;
    }
    void *result = Conf->firstfree;
    Conf->firstfree += size;
    Conf->avail -= size;
    return result;
}

void NIStartBuild(IspellDictionary *Conf)
{
    // As a child of the transaction's context, the build state is released with the transaction if
    // the build ends in an error before NIFinishBuild.
    MemoryContext parent = CurTransactionContext != nullptr ? CurTransactionContext : CurrentMemoryContext;
    Conf->buildCxt = AllocSetContextCreate(parent, "Ispell dictionary init context", 0, 8192, 8 * 1024 * 1024);
}

void NIFinishBuild(IspellDictionary *Conf)
{
    // This frees the word list in one go, so it must come after NISortDictionary and
    // NISortAffixes, which still allocate in buildCxt or read from it.
    MemoryContextDelete(Conf->buildCxt);
    Conf->buildCxt = nullptr;
    Conf->Spell = nullptr;
    Conf->nspell = Conf->mspell = 0;
    // The current chunk is not freed, as it holds parts of the trees; only its unused tail is
    // forgotten.
    Conf->firstfree = nullptr;
    Conf->avail = 0;
}

void NIImportDictionary(IspellDictionary *Conf, const char *filename)
{
    TsearchFileReader trst;
    if (!tsearch_readline_begin(&trst, filename))
        ereport(ERROR,
                (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("could not open dictionary file \"%s\": %m", filename)));
    char *line;
    while ((line = tsearch_readline(&trst)) != nullptr) {
        // The line "Walk/DS" gives the word "walk" and the flags "DS". Only the word is
        // lower-cased, because the case of a flag matters.
        const char *flag = VoidString;
        /* Only the first "/" separates the word from its flags. */
        for (char *s = line; *s != '\0'; s += qx_mblen(s)) {
            if (*s == '/') {
                *s = '\0';
                flag = s + 1;
                char *p = s + 1;
                // The flags end at the first white space, unprintable or multibyte character,
                // which also removes the line end.
                while (*p != '\0' && qx_mblen(p) == 1 && t_isprint(p) && !t_isspace(p))
                    p++;
                *p = '\0';
                break;
            }
        }
        for (char *s = line; *s != '\0'; s += qx_mblen(s))
            if (t_isspace(s)) {
                *s = '\0';
                break;
            }
        char *pstr = lowerstr_ctx(Conf, line);
        // flag may point into line, so line can be freed only after NIAddSpell has copied the
        // flags.
        NIAddSpell(Conf, pstr, flag);
        pfree(pstr);
        pfree(line);
    }
    tsearch_readline_end(&trst);
}

void NIImportAffixes(IspellDictionary *Conf, const char *filename)
{
    memset(Conf->flagval, 0, sizeof(Conf->flagval));
    Conf->usecompound = false;
    TsearchFileReader trst;
    if (!tsearch_readline_begin(&trst, filename))
        cannot_open_affix_file(filename);

    char mask[MAX_ENTRY_FIELD + 1], find[MAX_ENTRY_FIELD + 1], repl[MAX_ENTRY_FIELD + 1];
    bool suffixes = false, prefixes = false, oldformat = false;
    unsigned char flag = 0;
    int flagflags = 0;
    char *recoded;
    while ((recoded = tsearch_readline(&trst)) != nullptr) {
        // Keywords and rule texts are read from the lower-cased copy, flag characters from the
        // line as written, since lower-casing would merge flags such as "D" and "d".
        char *pstr = lowerstr(recoded);
        if (*pstr == '#' || *pstr == '\n')
            goto nextline;

        if (STRNCMP_EQ(pstr, "compoundwords")) {
            // "compoundwords" has no "l" itself, so the first one found is in the word after it,
            // as in "compoundwords controlled z". The flag is the first character after that word.
            // "compoundwords off" has no "l" and sets nothing.
            char *s = strchr(pstr, 'l');
            if (s != nullptr) {
                s = recoded + (s - pstr);
                while (*s != '\0' && !t_isspace(s))
                    s += qx_mblen(s);
                while (*s != '\0' && t_isspace(s))
                    s += qx_mblen(s);
                if (*s != '\0' && qx_mblen(s) == 1) {
                    Conf->flagval[*(unsigned char *) s] = FF_COMPOUNDFLAG;
                    Conf->usecompound = true;
                }
                oldformat = true;
                goto nextline;
            }
        }
        if (STRNCMP_EQ(pstr, "suffixes")) {
            suffixes = true;
            prefixes = false;
            oldformat = true;
            goto nextline;
        }
        if (STRNCMP_EQ(pstr, "prefixes")) {
            suffixes = false;
            prefixes = true;
            oldformat = true;
            goto nextline;
        }
        if (STRNCMP_EQ(pstr, "flag")) {
            char *s = recoded + 4;
            // The options belong to one flag line, so they are cleared before the new one is read.
            flagflags = 0;
            while (*s != '\0' && t_isspace(s))
                s += qx_mblen(s);
            if (qx_mblen(s) != 1)
                ereport(ERROR,
                        (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("multibyte flag character is not allowed")));
            // "flag *D:" sets the cross-product bit and the flag "D". A "~" marks a compound-only
            // class instead, and a backslash lets a special character serve as the flag itself.
            if (*s == '*') {
                flagflags |= FF_CROSSPRODUCT;
                s++;
            } else if (*s == '~') {
                flagflags |= FF_COMPOUNDONLY;
                s++;
            }
            if (*s == '\\')
                s++;
            if (qx_mblen(s) != 1)
                ereport(ERROR,
                        (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("multibyte flag character is not allowed")));
            flag = *(unsigned char *) s;
            oldformat = true;
            goto nextline;
        }
        if (STRNCMP_EQ(recoded, "COMPOUNDFLAG") || STRNCMP_EQ(recoded, "COMPOUNDMIN") ||
            STRNCMP_EQ(recoded, "PFX") || STRNCMP_EQ(recoded, "SFX")) {
            // No rule has been added by now, because rules are taken only after a section line,
            // and that sets oldformat. The other reader can therefore start over from the top of
            // the file.
            if (oldformat)
                ereport(ERROR,
                        (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("wrong affix file format for flag")));
            // The return bypasses the cleanup at nextline, so the reader and both copies are
            // released here.
            tsearch_readline_end(&trst);
            pfree(pstr);
            pfree(recoded);
            NIImportOOAffixes(Conf, filename);
            return;
        }
        // Entries before the first section heading have no known type and are ignored.
        if (!suffixes && !prefixes)
            goto nextline;
        if (!parse_affentry(pstr, mask, find, repl))
            goto nextline;
        NIAddAffix(Conf, flag, flagflags, mask, find, repl, suffixes ? FF_SUFFIX : FF_PREFIX);

    nextline:
        pfree(recoded);
        pfree(pstr);
    }
    tsearch_readline_end(&trst);
}

// Reads the file twice, because the continuation flags of a rule are turned into compound bits as
// the rule is added, and the line that defines such a flag may come later in the file.
void NIImportOOAffixes(IspellDictionary *Conf, const char *filename)
{
    memset(Conf->flagval, 0, sizeof(Conf->flagval));
    Conf->usecompound = false;
    auto skipped = [](const char *line) { return *line == '\0' || t_isspace(line) || *line == '#'; };

    TsearchFileReader trst;
    if (!tsearch_readline_begin(&trst, filename))
        cannot_open_affix_file(filename);
    /* First pass: the compound keywords, in this order of precedence. */
    static const struct {
        const char *keyword;
        unsigned char bits;
    } compound_keywords[] = {
        {"COMPOUNDFLAG", FF_COMPOUNDFLAG},         {"COMPOUNDBEGIN", FF_COMPOUNDBEGIN},
        {"COMPOUNDLAST", FF_COMPOUNDLAST},         {"COMPOUNDEND", FF_COMPOUNDLAST},
        {"COMPOUNDMIDDLE", FF_COMPOUNDMIDDLE},     {"ONLYINCOMPOUND", FF_COMPOUNDONLY},
        {"COMPOUNDPERMITFLAG", FF_COMPOUNDPERMITFLAG}, {"COMPOUNDFORBIDFLAG", FF_COMPOUNDFORBIDFLAG},
    };
    char *recoded;
    while ((recoded = tsearch_readline(&trst)) != nullptr) {
        if (!skipped(recoded)) {
            bool matched = false;
            for (const auto &k : compound_keywords)
                if (STRNCMP_EQ(recoded, k.keyword)) {
                    addFlagValue(Conf, recoded + strlen(k.keyword), k.bits);
                    matched = true;
                    break;
                }
            if (!matched && STRNCMP_EQ(recoded, "FLAG")) {
                char *s = recoded + strlen("FLAG");
                while (*s != '\0' && t_isspace(s))
                    s += qx_mblen(s);
                // Each affix class is identified by one byte, so flag modes such as "long" or
                // "num" are refused.
                if (*s != '\0' && !STRNCMP_EQ(s, "default"))
                    ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                                    errmsg("Ispell dictionary supports only default flag value")));
            }
        }
        pfree(recoded);
    }
    tsearch_readline_end(&trst);

    /* Second pass: class headers and their rules. */
    if (!tsearch_readline_begin(&trst, filename))
        cannot_open_affix_file(filename);
    // Has to agree with the widths in the sscanf format below; the buffers add one byte for the
    // ending zero.
    constexpr int FIELD = 204;
    char type[7], sflag[FIELD + 1], find[FIELD + 1], repl[FIELD + 1], mask[FIELD + 1];
    unsigned char flag = 0;
    int flagflags = 0;
    bool isSuffix = false;
    while ((recoded = tsearch_readline(&trst)) != nullptr) {
        if (skipped(recoded)) {
            pfree(recoded);
            continue;
        }
        type[0] = sflag[0] = find[0] = repl[0] = mask[0] = '\0';
        // The number of fields tells the line kinds apart. "SFX D Y 4" has four and is a class
        // header; "SFX D y ied [^aeiou]y" has five and is a rule with find "y", repl "ied" and a
        // mask.
        int scanread = sscanf(recoded, "%6s %204s %204s %204s %204s", type, sflag, find, repl, mask);
        char *ptype = lowerstr_ctx(Conf, type);
        if (scanread < 4 || (!STRNCMP_EQ(ptype, "sfx") && !STRNCMP_EQ(ptype, "pfx"))) {
            pfree(ptype);
            pfree(recoded);
            continue;
        }
        if (scanread == 4) {
            if (strlen(sflag) == 1) {
                flag = *(unsigned char *) sflag;
                isSuffix = STRNCMP_EQ(ptype, "sfx");
                flagflags = (find[0] == 'y' || find[0] == 'Y') ? FF_CROSSPRODUCT : 0;
            }
        } else if (strlen(sflag) == 1 && flag != 0 && flag == *(unsigned char *) sflag) {
            int aflg = 0;
            char *prepl = lowerstr_ctx(Conf, repl);
            char *ptr = strchr(prepl, '/');
            if (ptr != nullptr) {
                /* The continuation flags after "/" lend the rule their compound bits. */
                *ptr = '\0';
                // The position is found in the lower-cased copy, but the flags are read from the
                // original text to keep their case.
                for (const char *f = repl + (ptr - prepl) + 1; *f != '\0'; f++)
                    aflg |= Conf->flagval[*(const unsigned char *) f];
            }
            char *pfind = lowerstr_ctx(Conf, find);
            char *pmask = lowerstr_ctx(Conf, mask);
            // A "0" in the file stands for no text at all.
            if (find[0] == '0')
                *pfind = '\0';
            if (repl[0] == '0')
                *prepl = '\0';
            NIAddAffix(Conf, flag, flagflags | aflg, pmask, pfind, prepl, isSuffix ? FF_SUFFIX : FF_PREFIX);
            pfree(prepl);
            pfree(pfind);
            pfree(pmask);
        }
        pfree(ptype);
        pfree(recoded);
    }
    tsearch_readline_end(&trst);
}

// Sorts the words twice: by flags, to number the distinct flag sets, and then by text, to build
// the tree. For the flags "S", "DS", "S" the sorted order is "DS", "S", "S", which gives two sets
// and the indexes 0, 1, 1.
void NISortDictionary(IspellDictionary *Conf)
{
    if (Conf->nspell > 1)
        qx_qsort(Conf->Spell, (size_t) Conf->nspell, sizeof(SpellWord *), cmpspellaffix);

    int naffix = 0;
    for (int i = 0; i < Conf->nspell; i++)
        if (i == 0 || strncmp(Conf->Spell[i]->p.flag, Conf->Spell[i - 1]->p.flag, MAXFLAGLEN) != 0)
            naffix++;

    Conf->AffixData = static_cast<char **>(palloc0((Size) (naffix > 0 ? naffix : 1) * sizeof(char *)));
    int curaffix = -1;
    for (int i = 0; i < Conf->nspell; i++) {
        SpellWord *sw = Conf->Spell[i];
        /* The flag field is compared with the table's copy: the word's own is overwritten below. */
        if (curaffix < 0 || strncmp(sw->p.flag, Conf->AffixData[curaffix], MAXFLAGLEN) != 0) {
            curaffix++;
            // The extra zeroed byte ends the string even when the flags fill the whole field.
            Conf->AffixData[curaffix] = static_cast<char *>(compact_palloc0(Conf, MAXFLAGLEN + 1));
            memcpy(Conf->AffixData[curaffix], sw->p.flag, MAXFLAGLEN);
        }
        // From here on the union holds the set index and the word length in place of the flags, so
        // cmpspellaffix must not be used on these words again.
        sw->p.d.affix = curaffix;
        sw->p.d.len = (int32) strlen(sw->word);
    }
    // The table is exactly full now; MergeAffix enlarges it when a word listed twice needs a
    // combined set.
    Conf->lenAffixData = Conf->nAffixData = naffix;

    if (Conf->nspell > 1)
        qx_qsort(Conf->Spell, (size_t) Conf->nspell, sizeof(SpellWord *), cmpspell);
    Conf->Dictionary = mkSPNode(Conf, 0, Conf->nspell, 0);
}

void NISortAffixes(IspellDictionary *Conf)
{
    // Without rules the trees and the compound list are left as they are.
    if (Conf->naffixes == 0)
        return;
    if (Conf->naffixes > 1)
        qx_qsort(Conf->Affix, (size_t) Conf->naffixes, sizeof(AffixRule), cmpaffix);

    // Sized for the case that every rule is listed, plus the closing entry, and cut down to the
    // used length below.
    Conf->CompoundAffixes =
        static_cast<CompoundAffix *>(palloc(sizeof(CompoundAffix) * ((Size) Conf->naffixes + 1)));
    CompoundAffix *ptr = Conf->CompoundAffixes;
    ptr->affix = nullptr;
    // Starts at the end so that, when there are no suffixes, the suffix range is empty and the
    // prefix range covers everything.
    int firstsuffix = Conf->naffixes;
    for (int i = 0; i < Conf->naffixes; i++) {
        AffixRule *Affix = &Conf->Affix[i];
        if (Affix->type == FF_SUFFIX && i < firstsuffix)
            firstsuffix = i;
        // Rules whose flag occurs in no word's set could never join parts, so they are left out.
        if ((Affix->flagflags & FF_COMPOUNDFLAG) && Affix->replen > 0 && isAffixInUse(Conf, (char) Affix->flag)) {
            bool issuffix = Affix->type == FF_SUFFIX;
            /* An ending of the entry added before covers this one. */
            if (ptr == Conf->CompoundAffixes || (ptr - 1)->issuffix != issuffix ||
                strbncmp((const unsigned char *) (ptr - 1)->affix, (const unsigned char *) Affix->repl,
                         (size_t) (ptr - 1)->len) != 0) {
                ptr->affix = Affix->repl;
                ptr->len = (int32) Affix->replen;
                ptr->issuffix = issuffix;
                ptr++;
            }
        }
    }
    ptr->affix = nullptr;
    Conf->CompoundAffixes = static_cast<CompoundAffix *>(
        repalloc(Conf->CompoundAffixes, sizeof(CompoundAffix) * (Size) (ptr - Conf->CompoundAffixes + 1)));

    Conf->Prefix = mkANode(Conf, 0, firstsuffix, 0, FF_PREFIX);
    Conf->Suffix = mkANode(Conf, firstsuffix, Conf->naffixes, 0, FF_SUFFIX);
    // The void nodes go in last, on top of the finished trees, so that rules with an empty affix
    // text are tried first.
    mkVoidAffix(Conf, true, firstsuffix);
    mkVoidAffix(Conf, false, firstsuffix);
}

// Looks for the whole word at compound position flag, where 0 means a word standing alone.
// affixflag, unless zero, must also be in the affix set of the word.
bool FindWord(IspellDictionary *Conf, const char *word, char affixflag, int flag)
{
    WordTrieNode *node = Conf->Dictionary;
    const auto *ptr = (const unsigned char *) word;
    flag &= FF_COMPOUNDFLAGMASK;
    while (node != nullptr && *ptr != '\0') {
        WordTrieEdge *found = find_edge(node, *ptr);
        if (found == nullptr)
            return false;
        // Being in the tree is not enough: the last byte must lie on an edge that ends a word.
        // "ca" fails if only "car" is listed.
        if (*(ptr + 1) == '\0' && found->isword) {
            if (flag == 0) {
                if (found->compoundflag & FF_COMPOUNDONLY)
                    return false;
            } else if ((flag & found->compoundflag) == 0) {
                return false;
            }
            if (affixflag == '\0' || strchr(Conf->AffixData[found->affix], affixflag) != nullptr)
                return true;
        }
        node = found->node;
        ptr++;
    }
    return false;
}

// Returns the next edge that has rules and leaves level at the depth reached. The caller resumes
// by passing that edge's node and the same level, until null says that nothing longer matches.
AffixTrieEdge *FindAffixes(AffixTrieNode *node, const char *word, int wrdlen, int *level, int type)
{
    if (node == nullptr)
        return nullptr;
    // The rules with an empty text match any word and use up no bytes, so level stays unchanged
    // for them.
    if (node->isvoid) {
        if (node->data->naff > 0)
            return node->data;
        node = node->data->node;
    }
    while (node != nullptr && *level < wrdlen) {
        // Suffixes are read backwards: in "boxes" with wrdlen 5, level 0 reads index 4, the "s".
        auto symbol = (unsigned char) (type == FF_PREFIX ? word[*level] : word[wrdlen - 1 - *level]);
        AffixTrieEdge *found = find_edge(node, symbol);
        if (found == nullptr)
            return nullptr;
        (*level)++;
        if (found->naff > 0)
            return found;
        node = found->node;
    }
    return nullptr;
}

TSLexeme *NINormalizeWord(IspellDictionary *Conf, char *word)
{
    TSLexeme *lres = nullptr, *lcur = nullptr;
    // Lexemes with the same variant number belong together as the parts of one reading. Each plain
    // normal form is a reading of its own and gets its own number.
    uint16 NVariant = 1;

    char **res = NormalizeSubWord(Conf, word, 0);
    if (res != nullptr) {
        for (char **ptr = res; *ptr != nullptr; ptr++)
            addNorm(&lres, &lcur, *ptr, 0, NVariant++);
        pfree(res);
    }

    if (Conf->usecompound) {
        int wordlen = (int) strlen(word);
        // A minpos of -1 lets even a word of one byte be taken as the first part.
        for (SplitVariant *var = SplitToVariants(Conf, nullptr, nullptr, word, wordlen, 0, -1); var != nullptr;
             var = var->next) {
            // A single part is the undivided word, which the plain normalisation above has dealt
            // with.
            if (var->nstem <= 1)
                continue;
            char **subres = NormalizeSubWord(Conf, var->stem[var->nstem - 1], FF_COMPOUNDLAST);
            if (subres == nullptr)
                continue;
            // Each normal form of the last part makes one full reading. With 3 parts and 2 forms
            // of the last, two variant numbers are used with 3 lexemes each, 6 in all.
            for (char **subptr = subres; *subptr != nullptr; subptr++) {
                for (int i = 0; i < var->nstem - 1; i++)
                    addNorm(&lres, &lcur, subptr == subres ? var->stem[i] : pstrdup(var->stem[i]), 0, NVariant);
                addNorm(&lres, &lcur, *subptr, 0, NVariant);
                NVariant++;
            }
            pfree(subres);
        }
    }
    return lres;
}
