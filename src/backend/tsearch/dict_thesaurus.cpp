/*
 * The thesaurus dictionary: replaces whole phrases by substitute phrases.
 * Both sides of each rule are normalised through a sub-dictionary when the
 * file is loaded; at run time the pipeline feeds one token at a time and
 * the rules still matching travel in held_state until the longest complete
 * rule is known.
 */
#include "corvex.h"

#include "catalog/namespace.h"
#include "commands/defrem.h"
#include "mb/qx_wchar.h"
#include "nodes/list.h"
#include "nodes/parsenodes.h"
#include "port/qsort.h"
#include "port/strcase.h"
#include "tsearch/ts_cache.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_public.h"
#include "tsearch/ts_utils.h"
#include "utils/fmgrprotos.h"
#include "utils/regproc.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Parses rule lines into raw words, compiles them through a sub-dictionary and matches incoming
// tokens against them position by position. thesaurusRead fills words and rules; compileTheLexeme
// turns the sample side into a sorted table of lexemes with their uses, and compileTheSubstitute
// turns the other side into finished lexeme arrays. At run time thesaurus_lexize looks up the
// token's lexemes, lets findVariant narrow the rules held from the previous token, and returns a
// copy of a completed rule's result. The chain of surviving rules is linked through the
// dictionary's own use nodes.
constexpr uint16 SUBST_AS_IS = 0x1000;
/* Rule numbers, sample positions and substitute word indexes are 16-bit. */
constexpr int THESAURUS_MAX_COUNT = 65535;

// One place where a lexeme occurs in a sample phrase, with rule and position counted from 0.
// next_use is set at load time and links the uses of one lexeme in ascending order; next_match is
// rewritten during matching and links the rules still alive.
struct ThesaurusWordUse {
    uint16 rule;
    uint16 position;
    // How many lexemes the sub-dictionary gave in the same variant of the sample word. A token's
    // variant must have the same size to match.
    uint16 variant_len;
    ThesaurusWordUse *next_use;
    ThesaurusWordUse *next_match;
};

// While the file is read this is one raw sample word with a single use; after compileTheLexeme it
// is one distinct lexeme with the chain of its uses.
struct ThesaurusWord {
    char *lexeme; /* null: the "?" placeholder */
    ThesaurusWordUse *uses;
};

struct ThesaurusRule {
    // Index of the last sample word: 1 for a two-word phrase. The phrase is complete when the
    // current position equals it.
    uint16 last_position;
    // Counts raw substitute words while reading and finished rows after compileTheSubstitute. The
    // terminating row is not included.
    uint16 result_len;
    TSLexeme *result;
};

// Must start zeroed, because the growth code takes a null array with capacity 0 as the empty
// state.
struct ThesaurusDict {
    Oid subdict_id;
    TSDictionaryCacheRecord *subdict;
    ThesaurusWord *words;
    int32 word_count;
    int32 word_capacity;
    ThesaurusRule *rules;
    int32 rule_count;
    int32 rule_capacity;
};

// Callers pass the rule number counted from 1, as the message shows it. The default argument
// reports the calling function's name.
void too_many(const char *what, int rule, const char *routine = __builtin_FUNCTION())
{
    ereport_as(
        routine, ERROR,
        (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
         errmsg("thesaurus file has too many %s (rule %d); at most %d are allowed", what, rule, THESAURUS_MAX_COUNT)));
}

// Stores the bytes from b up to but not including e as a raw sample word. The limit is checked
// before position is narrowed to 16 bits; the highest stored value is 65534, so the position after
// it still fits.
void newLexeme(ThesaurusDict *d, const char *b, const char *e, int rule, int position)
{
    if (position >= THESAURUS_MAX_COUNT)
        too_many("sample words in a rule", rule + 1);
    if (d->word_count >= d->word_capacity) {
        d->word_capacity = d->word_capacity == 0 ? 64 : d->word_capacity * 2;
        d->words = d->words == nullptr
                       ? static_cast<ThesaurusWord *>(palloc(sizeof(ThesaurusWord) * (Size) d->word_capacity))
                       : static_cast<ThesaurusWord *>(repalloc(d->words, sizeof(ThesaurusWord) * (Size) d->word_capacity));
    }
    ThesaurusWord &w = d->words[d->word_count++];
    w.lexeme = pnstrdup(b, (Size) (e - b));
    w.uses = static_cast<ThesaurusWordUse *>(palloc0(sizeof(ThesaurusWordUse)));
    w.uses->rule = (uint16) rule;
    w.uses->position = (uint16) position;
}

// Grows the array until rule has a slot. Growth can move the array, so a returned reference holds
// only until the next call that grows it.
ThesaurusRule &rule_at(ThesaurusDict *d, int rule)
{
    while (rule >= d->rule_capacity) {
        int old = d->rule_capacity;
        d->rule_capacity = old == 0 ? 64 : old * 2;
        d->rules = d->rules == nullptr
                       ? static_cast<ThesaurusRule *>(palloc(sizeof(ThesaurusRule) * (Size) d->rule_capacity))
                       : static_cast<ThesaurusRule *>(repalloc(d->rules, sizeof(ThesaurusRule) * (Size) d->rule_capacity));
        // New slots must be zero: addWrd takes a null result as the sign of a rule's first
        // substitute word and result_len as its next free row.
        memset(d->rules + old, 0, sizeof(ThesaurusRule) * (Size) (d->rule_capacity - old));
    }
    return d->rules[rule];
}

void addWrd(ThesaurusDict *d, const char *b, const char *e, int rule, int nwrd, int posinsubst, bool as_is)
{
    if (posinsubst >= THESAURUS_MAX_COUNT)
        too_many("substitute words in a rule", rule + 1);
    ThesaurusRule &r = rule_at(d, rule);
    /* result_len counts the raw words here; the array keeps room for the terminating row. */
    r.result = r.result == nullptr ? static_cast<TSLexeme *>(palloc0(sizeof(TSLexeme) * 2))
                                   : static_cast<TSLexeme *>(repalloc(r.result, sizeof(TSLexeme) * (r.result_len + 2)));
    // The first word gets two rows, fills row 0 and puts the terminator in row 1. The second finds
    // result_len 1, grows to three rows, overwrites the terminator in row 1 and writes a new one
    // in row 2.
    TSLexeme &l = r.result[r.result_len++];
    l.lexeme = pnstrdup(b, (Size) (e - b));
    l.variant = (uint16) posinsubst;
    // The mark lives in the raw row alone; compileTheSubstitute tests it and leaves it out of the
    // finished row.
    l.flags = as_is ? SUBST_AS_IS : 0;
    r.result[r.result_len] = TSLexeme{0, 0, nullptr};
    // nwrd is final here, because the colon has closed the sample side before any substitute word
    // is added.
    r.last_position = (uint16) (nwrd - 1);
}

// A line moves from the sample states to the substitute states at the first colon and does not go
// back, so a later colon is ordinary substitute text.
enum class ReadState { WaitSample, InSample, WaitSubst, InSubst };

// Reads the rules without needing the sub-dictionary. For "foo bar : *baz" it stores foo at
// position 0 and bar at position 1, then baz as an as-is substitute word, which sets last_position
// to 1.
void thesaurusRead(const char *filename, ThesaurusDict *d)
{
    char *path = get_tsearch_config_filename(filename, "ths");
    TsearchFileReader trst;
    if (!tsearch_readline_begin(&trst, path))
        ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("could not open thesaurus file \"%s\": %m", path)));
    int rule = 0;
    char *line;
    while ((line = tsearch_readline(&trst)) != nullptr) {
        char *ptr = line;
        while (*ptr != '\0' && t_isspace(ptr))
            ptr += qx_mblen(ptr);
        if (*ptr == '#' || *ptr == '\0' || *ptr == '\n' || *ptr == '\r') {
            pfree(line);
            continue;
        }
        if (rule >= THESAURUS_MAX_COUNT)
            too_many("rules", rule + 1);
        ReadState state = ReadState::WaitSample;
        char *beginwrd = nullptr;
        int posinsubst = 0;
        int nwrd = 0;
        bool as_is = false;
        // A word can be empty only when "*" or "\" is followed directly by a space or the end of
        // the line; other words begin at their own first character.
        auto end_subst = [&](char *end) {
            if (end == beginwrd)
                ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("unexpected end of line or lexeme")));
            addWrd(d, beginwrd, end, rule, nwrd, posinsubst++, as_is);
        };
        while (*ptr != '\0') {
            switch (state) {
            case ReadState::WaitSample:
                if (*ptr == ':') {
                    if (nwrd == 0)
                        ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("unexpected delimiter")));
                    state = ReadState::WaitSubst;
                } else if (!t_isspace(ptr)) {
                    beginwrd = ptr;
                    state = ReadState::InSample;
                }
                break;
            case ReadState::InSample:
                // The colon may touch the word: "foo:" ends both the word and the sample side in
                // one step.
                if (*ptr == ':' || t_isspace(ptr)) {
                    newLexeme(d, beginwrd, ptr, rule, nwrd++);
                    state = *ptr == ':' ? ReadState::WaitSubst : ReadState::WaitSample;
                }
                break;
            case ReadState::WaitSubst:
                if (*ptr == '*') {
                    as_is = true;
                    beginwrd = ptr + qx_mblen(ptr);
                    state = ReadState::InSubst;
                } else if (*ptr == '\\') {
                    // The backslash itself is dropped, so "\*x" gives the word "*x", which still
                    // goes through the sub-dictionary.
                    as_is = false;
                    beginwrd = ptr + qx_mblen(ptr);
                    state = ReadState::InSubst;
                } else if (!t_isspace(ptr)) {
                    as_is = false;
                    beginwrd = ptr;
                    state = ReadState::InSubst;
                }
                break;
            case ReadState::InSubst:
                if (t_isspace(ptr)) {
                    end_subst(ptr);
                    state = ReadState::WaitSubst;
                }
                break;
            }
            ptr += qx_mblen(ptr);
        }
        // When the last line has no line break, no space closes its final word, so it is closed
        // here at the terminator.
        if (state == ReadState::InSubst)
            end_subst(ptr);
        // A line without a colon ends up here too, as posinsubst is still 0.
        if (!(nwrd > 0 && posinsubst > 0))
            ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("unexpected end of line")));
        // Blank lines and comment lines do not get this far, so rule numbers count rules and not
        // file lines.
        rule++;
        pfree(line);
    }
    tsearch_readline_end(&trst);
    d->rule_count = rule;
}

// Passes no lexize state, so a sub-dictionary cannot ask for further words. A thesaurus used as
// sub-dictionary raises its error for just this reason.
TSLexeme *call_subdict(ThesaurusDict *d, const char *word, int len)
{
    return reinterpret_cast<TSLexeme *>(DatumGetPointer(
        FunctionCall4Coll(&d->subdict->lexize, InvalidOid, PointerGetDatum(d->subdict->dict_data),
                          PointerGetDatum(word), Int32GetDatum(len), PointerGetDatum(nullptr))));
}

/* Lexeme order: bytes, the placeholder after all others. */
int cmpLexeme(const char *a, const char *b)
{
    // The sort, the merge and the binary search all go through this comparison; the table is
    // searchable only while they agree.
    if (a == nullptr)
        return b == nullptr ? 0 : 1;
    if (b == nullptr)
        return -1;
    return strcmp(a, b);
}

int cmpTheLexeme(const void *a, const void *b)
{
    const auto *wa = static_cast<const ThesaurusWord *>(a);
    const auto *wb = static_cast<const ThesaurusWord *>(b);
    int res = cmpLexeme(wa->lexeme, wb->lexeme);
    if (res != 0)
        return res;
    /* Equal lexemes: uses descending, so that pushing in front makes the chain ascending. */
    const ThesaurusWordUse *ua = wa->uses;
    const ThesaurusWordUse *ub = wb->uses;
    if (ua->rule != ub->rule)
        return ua->rule < ub->rule ? 1 : -1;
    if (ua->position != ub->position)
        return ua->position < ub->position ? 1 : -1;
    if (ua->variant_len != ub->variant_len)
        return ua->variant_len < ub->variant_len ? 1 : -1;
    return 0;
}

// Replaces the raw sample words by the lexemes the sub-dictionary makes of them, then sorts and
// merges these so that each lexeme occurs once with all its uses.
void compileTheLexeme(ThesaurusDict *d)
{
    int capacity = d->word_count > 0 ? d->word_count * 2 : 2;
    int count = 0;
    auto *out = static_cast<ThesaurusWord *>(palloc(sizeof(ThesaurusWord) * (Size) capacity));
    // Takes over the lexeme pointer but copies rule and position, so the raw use can be freed
    // afterwards.
    auto append = [&](char *lexeme, const ThesaurusWordUse *use, int variant_len) {
        if (count >= capacity) {
            capacity *= 2;
            out = static_cast<ThesaurusWord *>(repalloc(out, sizeof(ThesaurusWord) * (Size) capacity));
        }
        auto *u = static_cast<ThesaurusWordUse *>(palloc0(sizeof(ThesaurusWordUse)));
        u->rule = use->rule;
        u->position = use->position;
        u->variant_len = (uint16) variant_len;
        out[count++] = ThesaurusWord{lexeme, u};
    };
    for (int i = 0; i < d->word_count; i++) {
        ThesaurusWord &w = d->words[i];
        // The placeholder skips the sub-dictionary and is stored as null, which no real lexeme can
        // equal. Its group size 1 matches the single head that thesaurus_lexize passes for a stop
        // word.
        if (strcmp(w.lexeme, "?") == 0) {
            append(nullptr, w.uses, 1);
        } else {
            TSLexeme *res = call_subdict(d, w.lexeme, (int) strlen(w.lexeme));
            if (res == nullptr)
                ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                                errmsg("thesaurus sample word \"%s\" isn't recognized by subdictionary (rule %d)",
                                       w.lexeme, w.uses->rule + 1)));
            if (res[0].lexeme == nullptr)
                ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                                errmsg("thesaurus sample word \"%s\" is a stop word (rule %d)", w.lexeme,
                                       w.uses->rule + 1),
                                errhint("Use \"?\" to represent a stop word within a sample phrase.")));
            // Neighbouring rows with the same variant number form one group. Rows with variants 1,
            // 1, 2 give two uses of size 2 and one of size 1, all at the same rule and position.
            for (TSLexeme *p = res; p->lexeme != nullptr;) {
                TSLexeme *g = p;
                int glen = 0;
                while (g[glen].lexeme != nullptr && g[glen].variant == p->variant)
                    glen++;
                for (int k = 0; k < glen; k++)
                    append(pstrdup(p[k].lexeme), w.uses, glen);
                p += glen;
            }
        }
        pfree(w.lexeme);
        pfree(w.uses);
    }
    if (d->words != nullptr)
        pfree(d->words);
    if (count > 1)
        qx_qsort(out, (size_t) count, sizeof(ThesaurusWord), cmpTheLexeme);
    /* Merge equal lexemes; uses go in front, so the chains come out ascending. */
    int merged = 0;
    for (int i = 0; i < count; i++) {
        if (merged > 0 && cmpLexeme(out[merged - 1].lexeme, out[i].lexeme) == 0) {
            ThesaurusWordUse *head = out[merged - 1].uses;
            ThesaurusWordUse *u = out[i].uses;
            // Identical uses stand next to each other after the sort, so comparing with the head
            // of the chain is enough to find a duplicate.
            if (head->rule == u->rule && head->position == u->position && head->variant_len == u->variant_len) {
                pfree(u);
            } else {
                // Uses in rules 3 and 1 arrive in that order; putting 1 in front gives the chain
                // 1, 3, the order findVariant needs.
                u->next_use = head;
                out[merged - 1].uses = u;
            }
            if (out[i].lexeme != nullptr)
                pfree(out[i].lexeme);
        } else {
            // merged is at most i, so compacting in place does not overwrite an entry that is
            // still to be read.
            out[merged++] = out[i];
        }
    }
    d->words = out;
    d->word_count = merged;
    d->word_capacity = capacity;
}

// Turns each rule's raw substitute words into final lexeme rows, joined into one terminated array.
// A word the sub-dictionary does not know or treats as a stop word is an error.
void compileTheSubstitute(ThesaurusDict *d)
{
    for (int i = 0; i < d->rule_count; i++) {
        ThesaurusRule &r = rule_at(d, i);
        TSLexeme *raw = r.result;
        int capacity = 2;
        int n = 0;
        auto *out = static_cast<TSLexeme *>(palloc0(sizeof(TSLexeme) * (Size) capacity));
        for (int k = 0; raw != nullptr && raw[k].lexeme != nullptr; k++) {
            TSLexeme *rows;
            TSLexeme as_is[2];
            // A two-row local array takes the shape of a sub-dictionary result, so one loop serves
            // both cases. It may borrow the raw lexeme, because the loop copies it before it is
            // freed.
            if ((raw[k].flags & SUBST_AS_IS) != 0) {
                as_is[0] = TSLexeme{raw[k].variant, 0, raw[k].lexeme};
                as_is[1] = TSLexeme{0, 0, nullptr};
                rows = as_is;
            } else {
                rows = call_subdict(d, raw[k].lexeme, (int) strlen(raw[k].lexeme));
                if (rows == nullptr)
                    ereport(ERROR,
                            (errcode(ERRCODE_CONFIG_FILE_ERROR),
                             errmsg("thesaurus substitute word \"%s\" isn't recognized by subdictionary (rule %d)",
                                    raw[k].lexeme, i + 1)));
                if (rows[0].lexeme == nullptr)
                    ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                                    errmsg("thesaurus substitute word \"%s\" is a stop word (rule %d)", raw[k].lexeme,
                                           i + 1)));
            }
            int first = n;
            for (TSLexeme *p = rows; p->lexeme != nullptr; p++) {
                // Keeps one row free for the terminator: with capacity 2, row 0 fits, and the
                // array grows to 4 before row 1 is written.
                if (n + 1 >= capacity) {
                    capacity *= 2;
                    out = static_cast<TSLexeme *>(repalloc(out, sizeof(TSLexeme) * (Size) capacity));
                }
                out[n] = TSLexeme{p->variant, p->flags, pstrdup(p->lexeme)};
                // Marks where a later substitute word begins. For "x y" the first row of y gets
                // LEX_NEWPOS, while x and any further rows of y do not.
                if (n == first && first > 0)
                    out[n].flags |= LEX_NEWPOS;
                n++;
            }
            out[n] = TSLexeme{0, 0, nullptr};
            pfree(raw[k].lexeme);
        }
        if (raw != nullptr)
            pfree(raw);
        if (n == 0)
            ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                            errmsg("thesaurus substitute phrase is empty (rule %d)", i + 1)));
        r.result = out;
        r.result_len = (uint16) n;
    }
}

// Binary search over the compiled table, so it works only after compileTheLexeme. A null lexeme
// finds the placeholder entry, which sorts last.
ThesaurusWord *findTheLexeme(ThesaurusDict *d, const char *lexeme)
{
    int lo = 0;
    int hi = d->word_count;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int c = cmpLexeme(lexeme, d->words[mid].lexeme);
        if (c == 0)
            return &d->words[mid];
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}

// Follows next_match, the links of the current match, and not the fixed next_use links.
bool chain_has_rule(ThesaurusWordUse *chain, uint16 rule)
{
    for (; chain != nullptr; chain = chain->next_match)
        if (chain->rule == rule)
            return true;
    return false;
}

/*
 * Adds to newchain the rules in which every lexeme of the group has a use at
 * position with the group's size, taking only rules of the previous chain.
 */
ThesaurusWordUse *findVariant(ThesaurusWordUse *newchain, ThesaurusWordUse *prev, uint16 position,
                              ThesaurusWordUse **heads, int n)
{
    // The heads are moved forward in place, so the caller's array is used up by the call. The
    // search ends as soon as one lexeme has no uses left.
    for (;;) {
        uint16 maxrule = 0;
        for (int i = 0; i < n; i++) {
            if (heads[i] == nullptr)
                return newchain;
            // The lexeme whose head is at the highest rule has no lower rule left, so no lower
            // rule can still hold the whole group.
            maxrule = std::max(maxrule, heads[i]->rule);
        }
        bool agree = true;
        ThesaurusWordUse *found = nullptr;
        for (int i = 0; i < n && agree; i++) {
            // Skipping ahead like this relies on the chains being in ascending rule order.
            while (heads[i] != nullptr && heads[i]->rule < maxrule)
                heads[i] = heads[i]->next_use;
            if (heads[i] == nullptr)
                return newchain;
            ThesaurusWordUse *u = heads[i];
            // A sample phrase may repeat a word, so the uses within this rule are scanned until
            // one has both the wanted position and the group size.
            while (u != nullptr && u->rule == maxrule && !(u->position == position && u->variant_len == n))
                u = u->next_use;
            if (u == nullptr || u->rule != maxrule)
                agree = false;
            else
                found = u;
        }
        // A null prev means the first token of a phrase, where any rule may start. The check on
        // newchain keeps one node per rule when two variants of a token fit the same rule, and so
        // keeps a node from being linked twice.
        if (agree && found != nullptr && (prev == nullptr || chain_has_rule(prev, maxrule)) &&
            !chain_has_rule(newchain, maxrule)) {
            // The nodes of prev lie one position earlier than found, so changing this link leaves
            // prev intact for the checks still to come.
            found->next_match = newchain;
            newchain = found;
        }
        for (int i = 0; i < n; i++) {
            if (heads[i] == nullptr)
                return newchain;
            heads[i] = heads[i]->next_use;
        }
    }
}

// Copies the rows and their strings, because callers such as ts_lexize free what they get, and the
// rule must survive for the next match.
TSLexeme *copyTSLexeme(const ThesaurusRule &r)
{
    auto *res = static_cast<TSLexeme *>(palloc(sizeof(TSLexeme) * (Size) (r.result_len + 1)));
    for (int i = 0; i < r.result_len; i++) {
        res[i] = r.result[i];
        res[i].lexeme = pstrdup(r.result[i].lexeme);
    }
    res[r.result_len] = TSLexeme{0, 0, nullptr};
    return res;
}

} // namespace

Datum thesaurus_init(QX_FUNCTION_ARGS)
{
    auto *dictoptions = reinterpret_cast<List *>(QX_GETARG_POINTER(0));
    auto *d = static_cast<ThesaurusDict *>(palloc0(sizeof(ThesaurusDict)));
    bool fileloaded = false;
    char *subdictname = nullptr;
    ListItem *l;
    foreach (l, dictoptions) {
        auto *defel = static_cast<DefElem *>(lfirst(l));
        if (qx_strcasecmp("DictFile", defel->defname) == 0) {
            if (fileloaded)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("multiple DictFile parameters")));
            // The file can be read before the Dictionary option is seen, since only raw words are
            // stored at this stage.
            thesaurusRead(defGetString(defel), d);
            fileloaded = true;
        } else if (qx_strcasecmp("Dictionary", defel->defname) == 0) {
            if (subdictname != nullptr)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("multiple Dictionary parameters")));
            subdictname = pstrdup(defGetString(defel));
        } else {
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("unrecognized Thesaurus parameter: \"%s\"", defel->defname)));
        }
    }
    if (!fileloaded)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("missing DictFile parameter")));
    if (subdictname == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("missing Dictionary parameter")));
    // Both compile steps call the sub-dictionary, so it has to be looked up first.
    d->subdict_id = get_ts_dict_oid(stringToQualifiedNameList(subdictname), false);
    d->subdict = lookup_ts_dictionary_cache(d->subdict_id);
    compileTheLexeme(d);
    compileTheSubstitute(d);
    QX_RETURN_POINTER(d);
}

Datum thesaurus_lexize(QX_FUNCTION_ARGS)
{
    // A phrase spans several calls and its progress is kept in the state argument, so a call
    // without one cannot be served.
    if (QX_NARGS() != 4 || QX_ARGISNULL(3) || QX_GETARG_POINTER(3) == nullptr)
        elog(ERROR, "forbidden call of thesaurus or nested call");
    auto *d = reinterpret_cast<ThesaurusDict *>(QX_GETARG_POINTER(0));
    char *in = QX_GETARG_POINTER(1);
    int32 len = QX_GETARG_INT32(2);
    auto *dstate = reinterpret_cast<DictLexizeState *>(QX_GETARG_POINTER(3));
    // The closing call brings no new token to match. Null leaves a result returned earlier in the
    // caller's hands.
    if (dstate->at_end)
        QX_RETURN_POINTER(nullptr);
    auto *prev = static_cast<ThesaurusWordUse *>(dstate->held_state);
    // All nodes in the held chain share one position, so the first one tells where the phrase
    // stands. Without a chain the token is tried at position 0.
    uint16 curpos = prev != nullptr ? (uint16) (prev->position + 1) : 0;

    // The cache record can become invalid between calls, so it is fetched again by its id before
    // use.
    if (!d->subdict->valid)
        d->subdict = lookup_ts_dictionary_cache(d->subdict_id);
    TSLexeme *res = call_subdict(d, in, len);

    ThesaurusWordUse *chain = nullptr;
    if (res != nullptr && res[0].lexeme != nullptr) {
        // Each variant of the token is matched on its own, and the rules found are gathered in one
        // chain.
        for (TSLexeme *p = res; p->lexeme != nullptr;) {
            int glen = 0;
            while (p[glen].lexeme != nullptr && p[glen].variant == p->variant)
                glen++;
            auto *heads = static_cast<ThesaurusWordUse **>(palloc(sizeof(ThesaurusWordUse *) * (Size) glen));
            bool all_found = true;
            // One lexeme missing from the table rules out the whole variant, since no rule can
            // contain all of the group.
            for (int k = 0; k < glen && all_found; k++) {
                ThesaurusWord *w = findTheLexeme(d, p[k].lexeme);
                if (w == nullptr)
                    all_found = false;
                else
                    heads[k] = w->uses;
            }
            if (all_found)
                chain = findVariant(chain, prev, curpos, heads, glen);
            pfree(heads);
            p += glen;
        }
    } else if (res != nullptr) {
        // An empty but non-null result means a stop word, which can match only a "?" in the sample
        // phrase. An unknown token gives null and leaves the chain empty.
        ThesaurusWord *w = findTheLexeme(d, nullptr);
        if (w != nullptr) {
            ThesaurusWordUse *heads[1] = {w->uses};
            chain = findVariant(chain, prev, curpos, heads, 1);
        }
    }
    if (res != nullptr) {
        for (TSLexeme *p = res; p->lexeme != nullptr; p++)
            pfree(p->lexeme);
        pfree(res);
    }

    // Stored even when empty, so after a mismatch the next token starts at position 0 again.
    dstate->held_state = chain;
    if (chain == nullptr) {
        dstate->want_next = false;
        QX_RETURN_POINTER(nullptr);
    }
    int nrules = 0;
    ThesaurusWordUse *matched = nullptr;
    // Take the rules "a b" and "a b c". After a both are alive and none is complete, so null is
    // returned and another token is asked for. After b the first is complete at position 1 and its
    // result is returned, but the second is still alive, so want_next stays true. After c one rule
    // remains, it is complete, and want_next becomes false.
    for (ThesaurusWordUse *c = chain; c != nullptr; c = c->next_match) {
        nrules++;
        if (matched == nullptr && d->rules[c->rule].last_position == curpos)
            matched = c;
    }
    if (matched != nullptr) {
        dstate->want_next = nrules > 1;
        QX_RETURN_POINTER(copyTSLexeme(d->rules[matched->rule]));
    }
    dstate->want_next = true;
    QX_RETURN_POINTER(nullptr);
}

// Parses the file into a scratch dictionary and returns the number of rules. The words are not
// compiled, so no sub-dictionary is needed; a syntax error is raised just as in thesaurus_init.
int thesaurus_count_rules(const char *filename)
{
    auto *d = static_cast<ThesaurusDict *>(palloc0(sizeof(ThesaurusDict)));
    thesaurusRead(filename, d);
    return d->rule_count;
}
