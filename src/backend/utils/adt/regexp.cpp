/*
 * The SQL regular-expression functions: the match operators on text, bpchar
 * and name, substring by pattern, regexp_replace, regexp_matches and the
 * split functions, the translation of SIMILAR TO patterns, and the
 * per-process cache of compiled patterns they all share.
 */
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/regexp.h"

#include <cstdlib>
#include <cstring>

// Chooses how the set and split functions record pieces: as byte offsets cut straight from the
// data, or as character offsets handed to text_substring. setup_regexp_matches copies the setting
// into the context once, so changing it while a set is being returned cannot mix the two units.
bool regexp_pieces_by_bytes = true;

namespace {

/* One cached pattern; the pattern copy and the compiled form are process heap. */
struct RegexpCacheEntry {
    // Raw pattern bytes with no terminator, so they are compared by length and memcmp. They are
    // malloc'd because the entry must outlive the memory context of the call that created it.
    char *cre_pat;
    int cre_pat_len;
    int cre_flags;
    Oid cre_collation;
    // Held by value and moved bitwise with the entry. Whichever slot holds the entry owns the
    // compiled form, which is released with qx_regfree on eviction.
    CompiledRegex cre_re;
};

// Lookups scan the array linearly and insertions shift it, so a larger limit makes misses dearer.
constexpr int MAX_CACHED_RES = 32;
// Kept in order of last use, newest at index 0; slots 0 to num_res - 1 are filled.
RegexpCacheEntry re_array[MAX_CACHED_RES];
int num_res = 0;

// The outcome of one setup_regexp_matches run plus a cursor over it. All matches are found up
// front, and the callers then hand out one piece or one array at a time by advancing next_match.
struct RegexpMatchesContext {
    text *orig_str;
    int nmatches;
    // Spans stored per match: the number of groups when groups are wanted and the pattern has
    // some, else 1 for the whole match. match_locs therefore holds nmatches * npatterns * 2
    // integers.
    int npatterns;
    /* character offsets instead of byte offsets in match_locs (regexp_pieces_by_bytes off) */
    bool by_chars;
    /* byte offsets into orig_str's data, two per span; -1 for a group that did not take part */
    int *match_locs;
    // The next match to hand out. For the split functions it numbers pieces instead, and so runs
    // up to nmatches inclusive.
    int next_match;
    // Work arrays of npatterns entries, allocated by regexp_matches and refilled for each row. The
    // split functions leave them null.
    Datum *elems;
    bool *nulls;
};

// The default argument is evaluated where the call is written, so the error is reported under the
// calling function's name rather than this helper's.
[[noreturn]] void regex_failed(int code, const char *routine = __builtin_FUNCTION())
{
    char errMsg[100];
    qx_regerror(code, nullptr, errMsg, sizeof(errMsg));
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_REGULAR_EXPRESSION), errmsg("regular expression failed: %s", errMsg)));
    abort(); /* not reached */
}

} // namespace

// Returns the engine's code instead of raising an error, so that the caller can clean up first.
// QX_REG_CANCEL does not reach the caller; it leads to another attempt.
int RE_regcomp(CompiledRegex *re, const qx_wchar *pattern, size_t len, int cflags, Oid collation)
{
    for (;;) {
        int rc = qx_regcomp(re, pattern, len, cflags, collation);
        if (rc != QX_REG_CANCEL)
            return rc;
        /* the engine freed what it had built; serve the interrupt, then go on if it let us */
        CHECK_FOR_INTERRUPTS();
    }
}

// Retries after a cancel in the same way as RE_regcomp. search_start is an index into data and not
// a shifted pointer, so the offsets in pmatch count from the start of the whole string wherever
// the search began.
int RE_regexec(CompiledRegex *re, const qx_wchar *data, size_t len, size_t search_start, size_t nmatch,
               RegexMatch *pmatch)
{
    for (;;) {
        int rc = qx_regexec(re, data, len, search_start, nullptr, nmatch, pmatch, 0);
        if (rc != QX_REG_CANCEL)
            return rc;
        CHECK_FOR_INTERRUPTS();
    }
}

// Returns the compiled form of a pattern, compiling it on a miss. The pointer refers to slot 0 of
// the cache, not to a private copy: a later call with another pattern puts a different entry in
// that slot, so finish using the result before compiling again.
CompiledRegex *RE_compile_and_cache(text *text_re, int cflags, Oid collation)
{
    int text_re_len = (int) VARSIZE_ANY_EXHDR(text_re);
    char *text_re_val = VARDATA_ANY(text_re);
    for (int i = 0; i < num_res; i++) {
        // Flags and collation belong to the key because the same text compiles differently under
        // others. The lengths are compared before memcmp, which keeps it within both buffers.
        if (re_array[i].cre_pat_len == text_re_len && re_array[i].cre_flags == cflags &&
            re_array[i].cre_collation == collation && memcmp(re_array[i].cre_pat, text_re_val, text_re_len) == 0) {
            if (i > 0) {
                // Moves the hit to the front. For a hit at index 3, entry 3 is saved, entries 0 to
                // 2 shift to 1 to 3, and the saved one goes into slot 0. Without the saved copy
                // the memmove would overwrite it.
                RegexpCacheEntry re_temp = re_array[i];
                memmove(&re_array[1], &re_array[0], i * sizeof(RegexpCacheEntry));
                re_array[0] = re_temp;
            }
            return &re_array[0].cre_re;
        }
    }

    // A character takes at least one byte, so the byte length bounds the number of wide
    // characters; the extra element leaves room for a terminator.
    auto *pattern = (qx_wchar *) palloc((text_re_len + 1) * sizeof(qx_wchar));
    int pattern_len = qx_mb2wchar_with_len(text_re_val, pattern, text_re_len);
    RegexpCacheEntry re_temp;
    /* an interrupt served here leaves the cache untouched: entries change only after a success */
    int regcomp_result = RE_regcomp(&re_temp.cre_re, pattern, (size_t) pattern_len, cflags, collation);
    pfree(pattern);
    // The cache has not been changed at this point, so a bad pattern leaves the existing entries
    // usable.
    if (regcomp_result != QX_REG_OKAY) {
        char errMsg[100];
        qx_regerror(regcomp_result, &re_temp.cre_re, errMsg, sizeof(errMsg));
        ereport(ERROR, (errcode(ERRCODE_INVALID_REGULAR_EXPRESSION),
                        errmsg("invalid regular expression: %s", errMsg)));
    }
    // malloc(0) may return null, which the next test would take for lack of memory, so an empty
    // pattern asks for one byte.
    re_temp.cre_pat = (char *) malloc(text_re_len > 0 ? text_re_len : 1);
    if (re_temp.cre_pat == nullptr) {
        // The new regex is not in the cache yet and ereport does not come back, so it has to be
        // freed before the error is raised.
        qx_regfree(&re_temp.cre_re);
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    }
    memcpy(re_temp.cre_pat, text_re_val, text_re_len);
    re_temp.cre_pat_len = text_re_len;
    re_temp.cre_flags = cflags;
    re_temp.cre_collation = collation;
    // When the cache is full, the entry used longest ago makes room. With 32 entries num_res drops
    // to 31, slot 31 is freed, entries 0 to 30 shift to 1 to 31, and num_res returns to 32.
    // Skipping the eviction would make the memmove write past the array.
    if (num_res >= MAX_CACHED_RES) {
        --num_res;
        qx_regfree(&re_array[num_res].cre_re);
        free(re_array[num_res].cre_pat);
    }
    if (num_res > 0)
        memmove(&re_array[1], &re_array[0], num_res * sizeof(RegexpCacheEntry));
    // The copy hands both heap pieces over to the cache, so re_temp must not be freed afterwards.
    re_array[0] = re_temp;
    num_res++;
    return &re_array[0].cre_re;
}

// Searches text that is already in wide characters, with start_search counted in characters. A
// match gives true and no match gives false; other codes raise an error. With nmatch 0, pmatch may
// be null, as the match operators pass it.
bool RE_wchar_execute(CompiledRegex *re, qx_wchar *data, int data_len, int start_search, int nmatch,
                      RegexMatch *pmatch)
{
    int regexec_result = RE_regexec(re, data, (size_t) data_len, (size_t) start_search, (size_t) nmatch, pmatch);
    if (regexec_result == QX_REG_OKAY)
        return true;
    if (regexec_result == QX_REG_NOMATCH)
        return false;
    regex_failed(regexec_result);
}

namespace {

// Converts the subject for a single search. dat_len counts bytes, but the offsets left in pmatch
// count characters: in UTF-8, searching "é1" for a digit gives rm_so 1, although the digit is at
// byte 2.
bool RE_execute(CompiledRegex *re, const char *dat, int dat_len, int nmatch, RegexMatch *pmatch)
{
    auto *data = (qx_wchar *) palloc((dat_len + 1) * sizeof(qx_wchar));
    int data_len = qx_mb2wchar_with_len(dat, data, dat_len);
    bool match = RE_wchar_execute(re, data, data_len, 0, nmatch, pmatch);
    pfree(data);
    return match;
}

bool RE_compile_and_execute(text *text_re, const char *dat, int dat_len, int cflags, Oid collation, int nmatch,
                            RegexMatch *pmatch)
{
    CompiledRegex *re = RE_compile_and_cache(text_re, cflags, collation);
    return RE_execute(re, dat, dat_len, nmatch, pmatch);
}

// Asks for no match positions (nmatch 0), since the operators need just a yes or no. Argument 0 is
// the subject and argument 1 the pattern.
bool text_args_match(FunctionCallFrame *fcinfo, int cflags)
{
    text *s = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *p = DatumGetTextPP(QX_GETARG_DATUM(1));
    return RE_compile_and_execute(p, VARDATA_ANY(s), (int) VARSIZE_ANY_EXHDR(s), cflags, QX_GET_COLLATION(), 0,
                                  nullptr);
}

// A name is a zero-terminated buffer without a length header, hence strlen here where text uses
// its varlena size.
bool name_args_match(FunctionCallFrame *fcinfo, int cflags)
{
    Name n = DatumGetName(QX_GETARG_DATUM(0));
    text *p = DatumGetTextPP(QX_GETARG_DATUM(1));
    return RE_compile_and_execute(p, NameStr(*n), (int) strlen(NameStr(*n)), cflags, QX_GET_COLLATION(), 0,
                                  nullptr);
}

} // namespace

// Letters are applied from left to right, so the later of two conflicting ones wins: "ic" ends
// case-sensitive and "ci" case-insensitive. Null options leave the advanced syntax and a single
// match.
void parse_re_flags(RegexpFlags *flags, text *opts)
{
    flags->cflags = QX_REG_ADVANCED;
    flags->glob = false;
    if (opts == nullptr)
        return;
    char *opt_p = VARDATA_ANY(opts);
    int opt_len = (int) VARSIZE_ANY_EXHDR(opts);
    for (int i = 0; i < opt_len; i++) {
        switch (opt_p[i]) {
        // This letter sets no engine flag. It steers the callers' search loops, which is why it is
        // kept apart from cflags and out of the cache key.
        case 'g':
            flags->glob = true;
            break;
        // Clears the advanced and the quote bits together, so an earlier 'q' or 'e' does not
        // linger.
        case 'b':
            flags->cflags &= ~(QX_REG_ADVANCED | QX_REG_QUOTE);
            break;
        case 'c':
            flags->cflags &= ~QX_REG_ICASE;
            break;
        case 'e':
            flags->cflags |= QX_REG_EXTENDED;
            flags->cflags &= ~(QX_REG_ADVF | QX_REG_QUOTE);
            break;
        case 'i':
            flags->cflags |= QX_REG_ICASE;
            break;
        case 'm':
        case 'n':
            flags->cflags |= QX_REG_NEWLINE;
            break;
        // Sets one newline bit and clears the other; 'w' does the reverse. Given both letters, the
        // later one decides.
        case 'p':
            flags->cflags |= QX_REG_NLSTOP;
            flags->cflags &= ~QX_REG_NLANCH;
            break;
        // Quote and advanced syntax exclude each other, so setting one clears the other. A later
        // 'b' or 'e' takes the quote bit away again.
        case 'q':
            flags->cflags |= QX_REG_QUOTE;
            flags->cflags &= ~QX_REG_ADVANCED;
            break;
        case 's':
            flags->cflags &= ~QX_REG_NEWLINE;
            break;
        case 't':
            flags->cflags &= ~QX_REG_EXPANDED;
            break;
        case 'w':
            flags->cflags &= ~QX_REG_NLSTOP;
            flags->cflags |= QX_REG_NLANCH;
            break;
        case 'x':
            flags->cflags |= QX_REG_EXPANDED;
            break;
        default:
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("invalid regexp option: \"%c\"", opt_p[i])));
            break;
        }
    }
}

// An operator and its negation use the same flags, so both work from one cache entry for the same
// pattern and collation.
Datum nameregexeq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(name_args_match(fcinfo, QX_REG_ADVANCED)); }
Datum nameregexne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(!name_args_match(fcinfo, QX_REG_ADVANCED)); }
Datum textregexeq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(text_args_match(fcinfo, QX_REG_ADVANCED)); }
Datum textregexne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(!text_args_match(fcinfo, QX_REG_ADVANCED)); }
// The case-insensitive operators add a flag that is part of the cache key, so their entries are
// separate from the case-sensitive ones.
Datum nameicregexeq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(name_args_match(fcinfo, QX_REG_ADVANCED | QX_REG_ICASE)); }
Datum nameicregexne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(!name_args_match(fcinfo, QX_REG_ADVANCED | QX_REG_ICASE)); }
Datum texticregexeq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(text_args_match(fcinfo, QX_REG_ADVANCED | QX_REG_ICASE)); }
Datum texticregexne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(!text_args_match(fcinfo, QX_REG_ADVANCED | QX_REG_ICASE)); }

// For 'foobar' and the pattern 'o(.)b' the whole match covers characters 1 to 4 and the group 2 to
// 3. text_substring is then asked for one character from position 3, which gives 'o'.
Datum textregexsubstr(QX_FUNCTION_ARGS)
{
    text *s = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *p = DatumGetTextPP(QX_GETARG_DATUM(1));
    CompiledRegex *re = RE_compile_and_cache(p, QX_REG_ADVANCED, QX_GET_COLLATION());
    // Room for the whole match and the first group; further groups are not looked at.
    RegexMatch pmatch[2];
    if (!RE_execute(re, VARDATA_ANY(s), (int) VARSIZE_ANY_EXHDR(s), 2, pmatch))
        QX_RETURN_NULL();
    /* the first group when there is one, else the whole match */
    int64 so, eo;
    // re still points at the right pattern, because nothing has been compiled since it was
    // fetched.
    if (re->re_nsub > 0) {
        so = pmatch[1].rm_so;
        eo = pmatch[1].rm_eo;
    } else {
        so = pmatch[0].rm_so;
        eo = pmatch[0].rm_eo;
    }
    // The pattern can match while its group takes no part, as 'a|(b)' does on 'a'. The group's
    // offsets are then -1 and the result is NULL.
    if (so < 0 || eo < 0)
        QX_RETURN_NULL();
    // Offsets count from zero and text_substring from one, hence the + 1. Both it and the engine
    // count in characters, so no byte conversion is needed.
    QX_RETURN_POINTER(text_substring(QX_GETARG_DATUM(0), (int32) so + 1, (int32) (eo - so), false));
}

/* ----- replacement ----- */

namespace {

// Looked up once before the replacement loop, so that text without a backslash is appended whole
// for each match instead of being scanned again.
bool check_replace_text_has_escape_char(const text *replace_text)
{
    const char *p = VARDATA_ANY(replace_text);
    const char *p_end = p + VARSIZE_ANY_EXHDR(replace_text);
    if (qx_database_encoding_max_length() == 1) {
        for (; p < p_end; p++)
            if (*p == '\\')
                return true;
    } else {
        // Advances by whole characters, so a trailing byte that equals a backslash is not mistaken
        // for one.
        for (; p < p_end; p += qx_mblen(p))
            if (*p == '\\')
                return true;
    }
    return false;
}

// Appends the replacement text for one match, expanding \1 to \9, \& and \\. start_ptr must be the
// source byte at which character data_pos begins; the caller has already moved both to the start
// of the match.
void appendStringInfoRegexpSubstr(StringInfo str, text *replace_text, RegexMatch *pmatch, const char *start_ptr,
                                  int data_pos)
{
    const char *p = VARDATA_ANY(replace_text);
    const char *p_end = p + VARSIZE_ANY_EXHDR(replace_text);
    bool eml = qx_database_encoding_max_length() > 1;
    for (;;) {
        const char *chunk_start = p;
        int so, eo;
        /* the next backslash */
        if (eml) {
            for (; p < p_end && *p != '\\'; p += qx_mblen(p))
                ;
        } else {
            for (; p < p_end && *p != '\\'; p++)
                ;
        }
        if (p > chunk_start)
            appendBinaryStringInfo(str, chunk_start, (int) (p - chunk_start));
        if (p >= p_end)
            break;
        p++; /* the backslash */
        // A backslash that ends the replacement text has nothing to escape and is copied as it is.
        if (p >= p_end) {
            appendStringInfoChar(str, '\\');
            break;
        }
        // Zero is not a reference: \0 reaches the last branch and comes out as a backslash
        // followed by 0.
        if (*p >= '1' && *p <= '9') {
            int idx = *p - '0';
            so = (int) pmatch[idx].rm_so;
            eo = (int) pmatch[idx].rm_eo;
            p++;
        } else if (*p == '&') {
            so = (int) pmatch[0].rm_so;
            eo = (int) pmatch[0].rm_eo;
            p++;
        } else if (*p == '\\') {
            appendStringInfoChar(str, '\\');
            p++;
            // Skips the span copy below, since so and eo were not set in this branch.
            continue;
        } else {
            /* the backslash stands; the character after it is read as text */
            appendStringInfoChar(str, '\\');
            continue;
        }
        // A group that took no part, or one the pattern does not have, is -1 and adds nothing.
        if (so != -1 && eo != -1) {
            /* no subexpression starts before the whole match */
            const char *chunk = start_ptr + charlen_to_bytelen(start_ptr, so - data_pos);
            // Lengths are measured in characters and turned into bytes. With data_pos 4 and a
            // group from 6 to 8, two characters are skipped from start_ptr and the next two are
            // copied.
            int len = charlen_to_bytelen(chunk, eo - so);
            appendBinaryStringInfo(str, chunk, len);
        }
    }
}

} // namespace

// Builds the result in one pass over the source: the text before a match is copied, the
// replacement added, the matched text skipped, and the remainder copied at the end. Without glob
// the loop stops after the first match.
text *replace_text_regexp(text *src_text, CompiledRegex *re, text *replace_text, bool glob)
{
    // The whole match plus the groups \1 to \9. appendStringInfoRegexpSubstr indexes up to 9
    // without checking, so this must not shrink.
    constexpr int REGEXP_REPLACE_BACKREF_CNT = 10;
    const char *src = VARDATA_ANY(src_text);
    int src_text_len = (int) VARSIZE_ANY_EXHDR(src_text);
    RegexMatch pmatch[REGEXP_REPLACE_BACKREF_CNT];
    StringInfoData buf;
    initStringInfo(&buf);
    auto *data = (qx_wchar *) palloc((src_text_len + 1) * sizeof(qx_wchar));
    int data_len = qx_mb2wchar_with_len(src, data, src_text_len);
    bool have_escape = check_replace_text_has_escape_char(replace_text);

    // start_ptr and data_pos name the same place, one as a byte pointer and one as a character
    // index. Moving one without the other would corrupt the later conversions.
    const char *start_ptr = src;
    int data_pos = 0;
    int search_start = 0;
    // The end position itself is searched too, so an empty match there counts. Replacing 'x*' by
    // '-' globally in 'abc' matches at 0, 1, 2 and 3 and gives '-a-b-c-'; search_start then
    // becomes 4 and the loop ends.
    while (search_start <= data_len) {
        CHECK_FOR_INTERRUPTS();
        int regexec_result =
            RE_regexec(re, data, (size_t) data_len, (size_t) search_start, REGEXP_REPLACE_BACKREF_CNT, pmatch);
        if (regexec_result == QX_REG_NOMATCH)
            break;
        if (regexec_result != QX_REG_OKAY)
            regex_failed(regexec_result);

        int so = (int) pmatch[0].rm_so, eo = (int) pmatch[0].rm_eo;
        // Copies the untouched text since the previous match. For 'abc' above, the match at 1
        // first copies 'a'.
        if (data_pos < so) {
            int chunk_len = charlen_to_bytelen(start_ptr, so - data_pos);
            appendBinaryStringInfo(&buf, start_ptr, chunk_len);
            start_ptr += chunk_len;
            data_pos = so;
        }
        if (have_escape)
            appendStringInfoRegexpSubstr(&buf, replace_text, pmatch, start_ptr, data_pos);
        else
            appendStringInfoText(&buf, replace_text);
        // Steps over the matched text, which the replacement stands for. An empty match moves
        // nothing here.
        start_ptr += charlen_to_bytelen(start_ptr, eo - data_pos);
        data_pos = eo;
        if (!glob)
            break;
        /* an empty match must not repeat at the same place */
        search_start = data_pos;
        if (so == eo)
            search_start++;
    }
    // The tail is taken by byte difference, with no need to count its characters. It is skipped if
    // the last match reached the end.
    if (data_pos < data_len) {
        int chunk_len = (int) (src + src_text_len - start_ptr);
        appendBinaryStringInfo(&buf, start_ptr, chunk_len);
    }
    text *ret = cstring_to_text_with_len(buf.data, buf.len);
    pfree(buf.data);
    pfree(data);
    return ret;
}

// Without options the first match alone is replaced, under the default syntax.
Datum textregexreplace_noopt(QX_FUNCTION_ARGS)
{
    text *s = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *p = DatumGetTextPP(QX_GETARG_DATUM(1));
    text *r = DatumGetTextPP(QX_GETARG_DATUM(2));
    CompiledRegex *re = RE_compile_and_cache(p, QX_REG_ADVANCED, QX_GET_COLLATION());
    QX_RETURN_POINTER(replace_text_regexp(s, re, r, false));
}

// glob comes from the options and goes to the replacement loop, while cflags goes to the compiler
// and the cache key.
Datum textregexreplace(QX_FUNCTION_ARGS)
{
    text *s = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *p = DatumGetTextPP(QX_GETARG_DATUM(1));
    text *r = DatumGetTextPP(QX_GETARG_DATUM(2));
    text *opt = DatumGetTextPP(QX_GETARG_DATUM(3));
    RegexpFlags flags;
    parse_re_flags(&flags, opt);
    CompiledRegex *re = RE_compile_and_cache(p, flags.cflags, QX_GET_COLLATION());
    QX_RETURN_POINTER(replace_text_regexp(s, re, r, flags.glob));
}

/* ----- regexp_matches and the split functions ----- */

namespace {

/*
 * Turns the engine's character offsets into byte offsets of the subject, so
 * that each piece is cut out by bytes rather than by counting characters
 * from the start of the text again for every piece. Matches come in order
 * and each starts at or after the previous one's end, so the walk only goes
 * forward from match to match; a group that lies before the point reached
 * is found again from the start of its match.
 */
class ByteOffsets {
  public:
    // Where characters and bytes coincide, or character offsets are wanted, of() hands its
    // argument back and no walking takes place.
    ByteOffsets(const char *data, int len, bool by_chars)
        : data_(data), len_(len), single_byte_(by_chars || qx_database_encoding_max_length() == 1)
    {
    }

    /* where the walk for the groups of a match starts again */
    void set_anchor(int chars)
    {
        // Moves the walk to the start of the match and then records where it stands. The anchor
        // takes chars_ instead of the argument because the walk stops early if the data runs out.
        int bytes = of(chars);
        anchor_chars_ = chars_;
        anchor_bytes_ = bytes;
    }

    int of(int chars)
    {
        // A negative offset marks a group that took no part and must pass through unchanged.
        if (chars < 0 || single_byte_)
            return chars;
        // Nested groups ask for positions behind the walk. For a match starting at 10 with groups
        // 10 to 15 and 12 to 14, the walk stands at 15 when 12 is asked for; it returns to 10 and
        // goes forward two characters. A position before the anchor restarts at the beginning of
        // the text.
        if (chars < chars_) {
            if (chars >= anchor_chars_) {
                chars_ = anchor_chars_;
                bytes_ = anchor_bytes_;
            } else {
                chars_ = 0;
                bytes_ = 0;
            }
        }
        /* bounded by the data as well: a cut final character must not lead past it */
        while (chars_ < chars && bytes_ < len_) {
            bytes_ += qx_mblen(data_ + bytes_);
            chars_++;
        }
        if (bytes_ > len_)
            bytes_ = len_;
        return bytes_;
    }

  private:
    const char *data_;
    int len_;
    bool single_byte_;
    // The walk's position in both units; the two fields must change together.
    int chars_ = 0, bytes_ = 0;
    int anchor_chars_ = 0, anchor_bytes_ = 0;
};

// Runs the searches and records the spans. The split functions force global matching, store whole
// matches and drop degenerate ones; regexp_matches wants the groups and keeps empty matches. The
// context and match_locs are allocated in the current memory context, so a caller returning a set
// must switch to its long-lived one first.
RegexpMatchesContext *setup_regexp_matches(text *orig_str, text *pattern, text *flags, Oid collation,
                                           bool force_glob, bool use_subpatterns, bool ignore_degenerate)
{
    auto *matchctx = (RegexpMatchesContext *) palloc0(sizeof(RegexpMatchesContext));
    // The pointer alone is kept, so the subject must live as long as the context.
    matchctx->orig_str = orig_str;
    int orig_len = (int) VARSIZE_ANY_EXHDR(orig_str);
    auto *wide_str = (qx_wchar *) palloc((orig_len + 1) * sizeof(qx_wchar));
    int wide_len = qx_mb2wchar_with_len(VARDATA_ANY(orig_str), wide_str, orig_len);

    RegexpFlags re_flags;
    parse_re_flags(&re_flags, flags);
    // An explicit 'g' is refused for the split functions, and the test has to come before glob is
    // switched on for them.
    if (force_glob) {
        if (re_flags.glob)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("regexp_split does not support the global option")));
        re_flags.glob = true;
    }
    CompiledRegex *cpattern = RE_compile_and_cache(pattern, re_flags.cflags, collation);

    int pmatch_len;
    if (use_subpatterns && cpattern->re_nsub > 0) {
        matchctx->npatterns = (int) cpattern->re_nsub;
        pmatch_len = (int) cpattern->re_nsub + 1;
    } else {
        // Cleared so that the storing branch below records the whole match of a pattern without
        // groups.
        use_subpatterns = false;
        matchctx->npatterns = 1;
        pmatch_len = 1;
    }
    auto *pmatch = (RegexMatch *) palloc(sizeof(RegexMatch) * pmatch_len);

    // Just a starting size in integers; the array doubles as needed.
    int array_len = re_flags.glob ? 256 : 32;
    matchctx->match_locs = (int *) palloc(sizeof(int) * array_len);
    int array_idx = 0;
    int start_search = 0;
    int prev_match_end = 0;
    matchctx->by_chars = !regexp_pieces_by_bytes;
    ByteOffsets offsets(VARDATA_ANY(orig_str), orig_len, matchctx->by_chars);
    while (RE_wchar_execute(cpattern, wide_str, wide_len, start_search, pmatch_len, pmatch)) {
        /* one search per match of a global pattern over a long text */
        CHECK_FOR_INTERRUPTS();
        // Splitting drops empty matches at the start, at the end, and directly after the previous
        // match. Splitting 'abc' on an empty pattern finds matches at 0, 1, 2 and 3: 0 fails rm_eo
        // > 0 and 3 fails rm_so < 3, which leaves 1 and 2 and the pieces a, b and c.
        if (!ignore_degenerate || (pmatch[0].rm_so < wide_len && pmatch[0].rm_eo > prev_match_end)) {
            // A loop, because one doubling may not do for a pattern with many groups. With 20
            // groups a match needs 40 integers, so 32 grows to 64.
            while (array_idx + matchctx->npatterns * 2 > array_len) {
                array_len *= 2;
                matchctx->match_locs = (int *) repalloc(matchctx->match_locs, sizeof(int) * array_len);
            }
            // Must precede the calls of of() below, which return to this anchor when a group lies
            // behind the walk.
            offsets.set_anchor((int) pmatch[0].rm_so);
            if (use_subpatterns) {
                for (int i = 1; i <= matchctx->npatterns; i++) {
                    matchctx->match_locs[array_idx++] = offsets.of((int) pmatch[i].rm_so);
                    matchctx->match_locs[array_idx++] = offsets.of((int) pmatch[i].rm_eo);
                }
            } else {
                matchctx->match_locs[array_idx++] = offsets.of((int) pmatch[0].rm_so);
                matchctx->match_locs[array_idx++] = offsets.of((int) pmatch[0].rm_eo);
            }
            matchctx->nmatches++;
        }
        // Updated for dropped matches as well, so the next one is judged against the last match
        // found, not the last one stored.
        prev_match_end = (int) pmatch[0].rm_eo;
        if (!re_flags.glob)
            break;
        /* past an empty match by one character */
        if (start_search < pmatch[0].rm_eo)
            start_search = (int) pmatch[0].rm_eo;
        else
            start_search++;
        // A search starting exactly at wide_len is still allowed, since an empty match can occur
        // there.
        if (start_search > wide_len)
            break;
    }
    pfree(wide_str);
    pfree(pmatch);
    return matchctx;
}

/* the bytes (or characters) so to eo of the subject; eo -1: to its end */
Datum text_piece(RegexpMatchesContext *ctx, int so, int eo)
{
    // text_substring takes a position from one and a length; its last argument tells it to run to
    // the end when eo is negative.
    if (ctx->by_chars)
        return PointerGetDatum(text_substring(PointerGetDatum(ctx->orig_str), so + 1, eo - so, eo < 0));
    if (eo < 0)
        eo = (int) VARSIZE_ANY_EXHDR(ctx->orig_str);
    return PointerGetDatum(cstring_to_text_with_len(VARDATA_ANY(ctx->orig_str) + so, eo - so));
}

// Builds the text array for match next_match without advancing the cursor. elems and nulls must
// have been allocated for npatterns entries.
ArrayValue *build_regexp_matches_result(RegexpMatchesContext *matchctx)
{
    Datum *elems = matchctx->elems;
    bool *nulls = matchctx->nulls;
    // The spans lie match after match. With 2 groups, match 3 starts at index 3 * 2 * 2 = 12.
    int loc = matchctx->next_match * matchctx->npatterns * 2;
    for (int i = 0; i < matchctx->npatterns; i++) {
        int so = matchctx->match_locs[loc++];
        int eo = matchctx->match_locs[loc++];
        // A group that took no part becomes a NULL element, so the array has the same length for
        // each match.
        if (so < 0 || eo < 0) {
            elems[i] = (Datum) 0;
            nulls[i] = true;
        } else {
            elems[i] = text_piece(matchctx, so, eo);
            nulls[i] = false;
        }
    }
    int dims[1] = {matchctx->npatterns};
    int lbs[1] = {1};
    return construct_md_array(elems, nulls, 1, dims, lbs, TEXTOID, -1, false, 'i');
}

// Piece n lies between the end of match n - 1 and the start of match n, so nmatches matches give
// nmatches + 1 pieces. It relies on one span per match, as the split callers request.
Datum build_regexp_split_result(RegexpMatchesContext *splitctx)
{
    int startpos;
    // For piece 2 this is index 3, the end of match 1. The first piece starts at 0.
    if (splitctx->next_match > 0)
        startpos = splitctx->match_locs[splitctx->next_match * 2 - 1];
    else
        startpos = 0;
    if (startpos < 0)
        elog(ERROR, "invalid match ending position");
    if (splitctx->next_match < splitctx->nmatches) {
        int endpos = splitctx->match_locs[splitctx->next_match * 2];
        if (endpos < startpos)
            elog(ERROR, "invalid match starting position");
        return text_piece(splitctx, startpos, endpos);
    }
    return text_piece(splitctx, startpos, -1);
}

// Reports one row and tells the executor that more calls may follow.
Datum srf_next(FunctionCallFrame *fcinfo, MultiCallState *funcctx, Datum value)
{
    funcctx->call_count++;
    ((SetResultInfo *) fcinfo->result_info)->isDone = ExprMultipleResult;
    fcinfo->is_null = false;
    return value;
}

// Ends the set. funcctx must not be used after this, nor the state that hangs off it.
Datum srf_done(FunctionCallFrame *fcinfo, MultiCallState *funcctx)
{
    end_MultiFuncCall(fcinfo, funcctx);
    ((SetResultInfo *) fcinfo->result_info)->isDone = ExprEndResult;
    fcinfo->is_null = true;
    return (Datum) 0;
}

// Copies header and data into the current context. The argument of the first call cannot be relied
// on in later calls, while the offsets still refer to its bytes.
text *copy_text(text *t)
{
    size_t n = VARSIZE_ANY(t);
    auto *c = (text *) palloc(n);
    memcpy(c, t, n);
    return c;
}

} // namespace

Datum regexp_matches(QX_FUNCTION_ARGS)
{
    MultiCallState *funcctx;
    // A null extra marks the first call of a set, in which all the matching is done; later calls
    // just read the stored spans.
    if (fcinfo->function->extra == nullptr) {
        text *pattern = DatumGetTextPP(QX_GETARG_DATUM(1));
        text *flags = QX_NARGS() > 2 ? DatumGetTextPP(QX_GETARG_DATUM(2)) : nullptr;
        funcctx = init_MultiFuncCall(fcinfo);
        // What setup_regexp_matches allocates is read by later calls, so it must run in the
        // multi-call context. Pattern and flags serve the setup alone and are fetched before the
        // switch.
        MemoryContext oldcontext = MemoryContextSwitchTo(funcctx->multi_call_context);
        text *subject = copy_text(DatumGetTextPP(QX_GETARG_DATUM(0)));
        RegexpMatchesContext *matchctx =
            setup_regexp_matches(subject, pattern, flags, QX_GET_COLLATION(), false, true, false);
        // Sized after the setup, because npatterns is known only once the pattern is compiled.
        matchctx->elems = (Datum *) palloc(sizeof(Datum) * matchctx->npatterns);
        matchctx->nulls = (bool *) palloc(sizeof(bool) * matchctx->npatterns);
        MemoryContextSwitchTo(oldcontext);
        funcctx->user_state = matchctx;
    }
    funcctx = per_MultiFuncCall(fcinfo);
    auto *matchctx = (RegexpMatchesContext *) funcctx->user_state;
    if (matchctx->next_match < matchctx->nmatches) {
        ArrayValue *result_ary = build_regexp_matches_result(matchctx);
        matchctx->next_match++;
        return srf_next(fcinfo, funcctx, PointerGetDatum(result_ary));
    }
    /* everything the set kept lives in its multi-call context */
    return srf_done(fcinfo, funcctx);
}

// Sharing the body works because it looks at the argument count before it reads the flags.
Datum regexp_matches_no_flags(QX_FUNCTION_ARGS) { return regexp_matches(fcinfo); }

Datum regexp_split_to_table(QX_FUNCTION_ARGS)
{
    MultiCallState *funcctx;
    if (fcinfo->function->extra == nullptr) {
        text *pattern = DatumGetTextPP(QX_GETARG_DATUM(1));
        text *flags = QX_NARGS() > 2 ? DatumGetTextPP(QX_GETARG_DATUM(2)) : nullptr;
        funcctx = init_MultiFuncCall(fcinfo);
        MemoryContext oldcontext = MemoryContextSwitchTo(funcctx->multi_call_context);
        text *subject = copy_text(DatumGetTextPP(QX_GETARG_DATUM(0)));
        RegexpMatchesContext *splitctx =
            setup_regexp_matches(subject, pattern, flags, QX_GET_COLLATION(), true, false, true);
        MemoryContextSwitchTo(oldcontext);
        funcctx->user_state = splitctx;
    }
    funcctx = per_MultiFuncCall(fcinfo);
    auto *splitctx = (RegexpMatchesContext *) funcctx->user_state;
    // The comparison includes nmatches, since there is one more piece than there are matches. A
    // subject without a match comes back whole as a single row.
    if (splitctx->next_match <= splitctx->nmatches) {
        Datum result = build_regexp_split_result(splitctx);
        splitctx->next_match++;
        return srf_next(fcinfo, funcctx, result);
    }
    return srf_done(fcinfo, funcctx);
}

Datum regexp_split_to_table_no_flags(QX_FUNCTION_ARGS) { return regexp_split_to_table(fcinfo); }

// Does its work within one call, so the subject needs no copy and no multi-call state is set up.
Datum regexp_split_to_array(QX_FUNCTION_ARGS)
{
    text *subject = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *pattern = DatumGetTextPP(QX_GETARG_DATUM(1));
    text *flags = QX_NARGS() > 2 ? DatumGetTextPP(QX_GETARG_DATUM(2)) : nullptr;
    RegexpMatchesContext *splitctx =
        setup_regexp_matches(subject, pattern, flags, QX_GET_COLLATION(), true, false, true);
    ArrayBuilder *astate = nullptr;
    // Runs at least once even without a match, so astate is set by the time makeArrayResult
    // receives it.
    while (splitctx->next_match <= splitctx->nmatches) {
        CHECK_FOR_INTERRUPTS();
        astate = accumArrayResult(astate, build_regexp_split_result(splitctx), false, TEXTOID, CurrentMemoryContext);
        splitctx->next_match++;
    }
    QX_RETURN_DATUM(makeArrayResult(astate, CurrentMemoryContext));
}

Datum regexp_split_to_array_no_flags(QX_FUNCTION_ARGS) { return regexp_split_to_array(fcinfo); }

/* ----- SIMILAR TO ----- */

Datum similar_escape(QX_FUNCTION_ARGS)
{
    // Nulls are handled here by hand because the two arguments differ: a null pattern gives NULL,
    // while a null escape means the default backslash.
    if (QX_ARGISNULL(0))
        QX_RETURN_NULL();
    text *pat_text = DatumGetTextPP(QX_GETARG_DATUM(0));
    const char *p = VARDATA_ANY(pat_text);
    int plen = (int) VARSIZE_ANY_EXHDR(pat_text);
    const char *e;
    int elen;
    if (QX_ARGISNULL(1)) {
        e = "\\";
        elen = 1;
    } else {
        text *esc_text = DatumGetTextPP(QX_GETARG_DATUM(1));
        e = VARDATA_ANY(esc_text);
        elen = (int) VARSIZE_ANY_EXHDR(esc_text);
        // With an empty escape string e is null, and the test for the escape character below is
        // skipped.
        if (elen == 0)
            e = nullptr; /* no escape character */
        else if (elen != 1)
            ereport(ERROR, (errcode(ERRCODE_INVALID_ESCAPE_SEQUENCE), errmsg("invalid escape string"),
                            errhint("Escape string must be empty or one character.")));
    }
    // Six bytes cover the opening '^(?:' and the closing ')$'. An input byte yields three output
    // bytes at worst, when '(' becomes '(?:', so the loop needs no bounds checks.
    auto *result = (text *) palloc(VARHDRSZ + 6 + 3 * (size_t) plen);
    char *r = VARDATA(result);
    *r++ = '^';
    *r++ = '(';
    *r++ = '?';
    *r++ = ':';
    // 'a%b_' becomes '^(?:a.*b.)$'. The outer group keeps the anchors around the whole pattern:
    // for 'a|b', '^a|b$' would anchor each branch at one end only.
    bool afterescape = false, incharclass = false;
    int nquotes = 0;
    while (plen > 0) {
        char pchar = *p;
        if (afterescape) {
            // An escaped double quote marks the part to extract and becomes a capturing
            // parenthesis, opening and closing in turn. Plain parentheses are written as '(?:', so
            // they do not take the place of the first group, which textregexsubstr returns.
            if (pchar == '"' && !incharclass) {
                *r++ = (nquotes++ == 0) ? '(' : ')';
                if (nquotes == 2)
                    nquotes = 0;
            } else {
                *r++ = '\\';
                *r++ = pchar;
            }
            afterescape = false;
        } else if (e != nullptr && pchar == *e) {
            // The escape character itself is not written; the next character decides what comes
            // out.
            afterescape = true;
        } else if (incharclass) {
            // Wildcards are ordinary characters inside brackets. A backslash is doubled there so
            // that the regex engine takes it literally.
            if (pchar == '\\')
                *r++ = '\\';
            *r++ = pchar;
            if (pchar == ']')
                incharclass = false;
        } else if (pchar == '[') {
            *r++ = pchar;
            incharclass = true;
        } else if (pchar == '%') {
            *r++ = '.';
            *r++ = '*';
        } else if (pchar == '_') {
            *r++ = '.';
        } else if (pchar == '(') {
            *r++ = '(';
            *r++ = '?';
            *r++ = ':';
        } else if (pchar == '\\' || pchar == '.' || pchar == '^' || pchar == '$') {
            *r++ = '\\';
            *r++ = pchar;
        } else {
            *r++ = pchar;
        }
        p++, plen--;
    }
    *r++ = ')';
    *r++ = '$';
    // The length is known only now, and it includes the header because r is measured from the
    // start of result.
    SET_VARSIZE(result, (uint32) (r - (char *) result));
    QX_RETURN_POINTER(result);
}

/* ----- the planner's prefix ----- */

char *regexp_fixed_prefix(text *text_re, bool case_insensitive, Oid collation, bool *exact)
{
    // Built as the match operators build theirs, so planning and execution of the same pattern
    // share a cache entry.
    int cflags = QX_REG_ADVANCED;
    if (case_insensitive)
        cflags |= QX_REG_ICASE;
    CompiledRegex *re = RE_compile_and_cache(text_re, cflags, collation);
    qx_wchar *str;
    size_t slen;
    *exact = false;
    int re_result = qx_regprefix(re, &str, &slen);
    switch (re_result) {
    case QX_REG_NOMATCH:
        // Null tells the caller that the pattern fixes no leading text; *exact stays false.
        return nullptr;
    case QX_REG_PREFIX:
        break;
    case QX_REG_EXACT:
        *exact = true;
        break;
    default:
        // Does not return, so str and slen are set when the code below uses them.
        regex_failed(re_result);
    }
    // A wide character needs at most the encoding's maximum number of bytes; one more is for the
    // terminator.
    int maxlen = qx_database_encoding_max_length() * (int) slen + 1;
    char *result = (char *) palloc(maxlen);
    qx_wchar2mb_with_len(str, result, (int32) slen);
    // The string comes from the engine's malloc and not from a memory context, hence free and not
    // pfree.
    free(str);
    return result;
}
