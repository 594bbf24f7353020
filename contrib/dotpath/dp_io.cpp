// The text forms of label paths and path patterns, and the label hash.
#include "dotpath.h"

#include "mb/qx_wchar.h"
#include "tsearch/ts_locale.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/qx_crc.h"
#include "lib/stringinfo.h"

#include <cctype>
#include <cstdlib>
#include <vector>

// Converts text into the packed values and back, for paths and for patterns. Both readers walk the
// text one character at a time as a state machine and gather pieces that point into the input; the
// result is allocated once the whole text has been checked and its exact size is known. lquery_in
// also stores a hash for each variant and counts the plain leading levels in firstgood, both of
// which index searches use. The hash must therefore keep giving the same values as long as stored
// patterns and signatures depend on it.
QX_MODULE_MAGIC;

// Letters are lowered byte by byte before hashing, so Foo and foo share a hash. That lets
// case-insensitive labels be looked up by bit, while a case-sensitive search sees at most an extra
// candidate. An empty label hashes to 0.
uint32 dotpath_crc32_sz(const char *buf, int size)
{
    if (size == 0)
        return 0;
    uint32 crc = 0xFFFFFFFFu;
    for (int i = 0; i < size; i++)
        crc = qx_crc32_table[(crc ^ (unsigned char) std::tolower((unsigned char) buf[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Tests charlen so that the underscore is compared with a whole one-byte character, not with the
// first byte of a longer one.
bool dotpath_label_char(const char *p, int charlen)
{
    return t_isalpha(p) || t_isdigit(p) || (charlen == 1 && *p == '_');
}

void dotpath_too_many_levels(int64 n)
{
    ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("number of dotpath levels (%lld) exceeds the maximum allowed (%d)", (long long) n,
                           DOTPATH_MAX_LEVELS)));
}

namespace {

constexpr int MAX_LABEL_CHARS = 255;

[[noreturn]] void syntax_error_at(int pos)
{
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("syntax error at position %d", pos)));
}

[[noreturn]] void unexpected_end()
{
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("syntax error"), errdetail("Unexpected end of line.")));
}

// The limit counts characters, not bytes: 255 characters of three bytes each take 765 bytes and
// are accepted.
void check_label_chars(int wlen, int pos)
{
    if (wlen > MAX_LABEL_CHARS)
        ereport(ERROR, (errcode(ERRCODE_NAME_TOO_LONG), errmsg("name of level is too long"),
                        errdetail("Name length is %d, must be < 256, in position %d.", wlen, pos)));
}

bool single(const char *p, int charlen, char c) { return charlen == 1 && *p == c; }

struct Label {
    const char *start;
    int len;  /* bytes */
    int wlen; /* characters */
};

} // namespace

// Reads labels separated by single dots. For ab.c it records ab with 2 bytes at the dot and c with
// 1 byte at the end. Positions in messages count characters from 0, so a..b fails at position 2.
QX_FUNCTION_INFO_V1(dotpath_in)
{
    const char *buf = QX_GETARG_CSTRING(0);
    std::vector<Label> list;
    enum { WAIT_NAME, IN_NAME } state = WAIT_NAME;
    int pos = 0;
    Label cur{nullptr, 0, 0};
    const char *ptr = buf;
    while (*ptr) {
        int charlen = qx_mblen(ptr);
        if (state == WAIT_NAME) {
            if (!dotpath_label_char(ptr, charlen))
                syntax_error_at(pos);
            // The counts start at 0 because the step at the end of the loop adds this first
            // character.
            cur = {ptr, 0, 0};
            state = IN_NAME;
        } else if (single(ptr, charlen, '.')) {
            cur.len = (int) (ptr - cur.start);
            check_label_chars(cur.wlen, pos);
            // The label is copied into the list before the shared wlen++ below, so the dot is not
            // counted as part of it.
            list.push_back(cur);
            state = WAIT_NAME;
        } else if (!dotpath_label_char(ptr, charlen)) {
            syntax_error_at(pos);
        }
        ptr += charlen;
        cur.wlen++;
        pos++;
    }
    // A label that is still open ends with the text. Waiting for a name is an error after a
    // trailing dot, as in a., but empty input has pos 0 and gives a path without levels.
    if (state == IN_NAME) {
        cur.len = (int) (ptr - cur.start);
        check_label_chars(cur.wlen, pos);
        list.push_back(cur);
    } else if (pos > 0) {
        unexpected_end();
    }
    if (list.size() > (size_t) DOTPATH_MAX_LEVELS)
        dotpath_too_many_levels((int64) list.size());

    Size total = DOTPATH_HDRSIZE;
    // Must add up the same padded sizes that LEVEL_NEXT steps over when the levels are written
    // below.
    for (const Label &l : list)
        total += round8(l.len + LEVEL_HDRSIZE);
    auto *result = (dotpath *) palloc0(total);
    SET_VARSIZE(result, (uint32) total);
    result->numlevel = (uint16) list.size();
    dotpath_level *lev = LEVEL_FIRST(result);
    for (const Label &l : list) {
        // The length goes in first, since LEVEL_NEXT needs it to find the next level.
        lev->len = (uint16) l.len;
        std::memcpy(lev->name, l.start, (size_t) l.len);
        lev = LEVEL_NEXT(lev);
    }
    QX_RETURN_POINTER(result);
}

QX_FUNCTION_INFO_V1(dotpath_out)
{
    dotpath *in = DatumGetDotpathP(QX_GETARG_DATUM(0));
    // The packed size is enough for the text, because each label is stored with a header that
    // leaves room for its dot; the extra byte is for the terminator.
    char *buf = (char *) palloc(VARSIZE(in) + 1);
    char *ptr = buf;
    dotpath_level *curlevel = LEVEL_FIRST(in);
    for (int i = 0; i < in->numlevel; i++) {
        if (i != 0)
            *ptr++ = '.';
        std::memcpy(ptr, curlevel->name, curlevel->len);
        ptr += curlevel->len;
        curlevel = LEVEL_NEXT(curlevel);
    }
    *ptr = '\0';
    // A different pointer means that reading the argument made a copy, which is freed here; the
    // argument itself is left alone.
    if ((Pointer) in != QX_GETARG_POINTER(0))
        pfree(in);
    QX_RETURN_POINTER(buf);
}

namespace {

// One alternative of a level. start points into the input text, so it must be copied out before
// that text goes away.
struct Variant {
    const char *start;
    int len;
    int wlen;
    uint8 flag;
};

// Holds either variants or a star. low and high count for a star alone and are written as 0 for
// other levels.
struct Level {
    std::vector<Variant> variants;
    uint16 flag = 0;
    bool star = false;
    uint16 low = 0;
    uint16 high = 0;
};

/* The flag a character stands for in a pattern label, or 0. */
uint8 flag_of(const char *p, int charlen)
{
    if (single(p, charlen, '@'))
        return LABEL_ANYCASE;
    if (single(p, charlen, '*'))
        return LABEL_PREFIX;
    if (single(p, charlen, '%'))
        return LABEL_WORDS;
    return 0;
}

// Flag characters stand at the end of a label, take one byte each and occur once each, so dropping
// one byte per flag set leaves the label: foo@* spans 5 bytes and has two flags, which gives 3.
void close_variant(Variant &v, const char *end, int pos)
{
    v.len = (int) (end - v.start);
    for (uint8 f : {LABEL_WORDS, LABEL_ANYCASE, LABEL_PREFIX})
        if (v.flag & f)
            v.len--;
    check_label_chars(v.wlen, pos);
}

} // namespace

// Reads a pattern level by level. A level is a list of labels joined by |, perhaps negated by a
// leading ! and with flags after each label, or a star with optional limits in braces.
QX_FUNCTION_INFO_V1(lquery_in)
{
    const char *buf = QX_GETARG_CSTRING(0);
    if (*buf == '\0')
        unexpected_end();
    enum State { WAIT_LEVEL, IN_LABEL, WAIT_VARIANT, WAIT_OPEN, WAIT_LOW, IN_LOW, WAIT_HIGH, IN_HIGH, WAIT_END };
    State state = WAIT_LEVEL;
    // Starts with one open level, and each dot opens another, so the last element is the level
    // being read.
    std::vector<Level> levels(1);
    uint16 qflag = 0;
    int pos = 0;
    const char *ptr = buf;
    // Looks up the last level on each call, since a reference kept across next_level could dangle
    // when the vector grows.
    auto cur = [&]() -> Level & { return levels.back(); };
    auto next_level = [&] {
        if (levels.size() >= (size_t) DOTPATH_MAX_LEVELS)
            dotpath_too_many_levels((int64) levels.size() + 1);
        levels.emplace_back();
    };
    while (*ptr) {
        int charlen = qx_mblen(ptr);
        switch (state) {
        case WAIT_LEVEL:
            if (dotpath_label_char(ptr, charlen)) {
                cur().variants.push_back({ptr, 0, 0, 0});
                state = IN_LABEL;
            } else if (single(ptr, charlen, '!')) {
                // The label starts after the exclamation mark. A flag right behind it, as in !@,
                // then meets ptr == v.start and is refused.
                cur().variants.push_back({ptr + 1, 0, 0, 0});
                cur().flag |= LEVEL_NEGATED;
                qflag |= QUERY_HAS_NEGATION;
                state = IN_LABEL;
            } else if (single(ptr, charlen, '*')) {
                cur().star = true;
                state = WAIT_OPEN;
            } else {
                syntax_error_at(pos);
            }
            break;
        case IN_LABEL: {
            Variant &v = cur().variants.back();
            uint8 f = flag_of(ptr, charlen);
            if (f != 0) {
                /* A flag needs a label before it, and counts once. */
                if (ptr == v.start || (v.flag & f))
                    syntax_error_at(pos);
                v.flag |= f;
                // The level gathers the flags of all its variants, which lets index tests skip it
                // after one look.
                cur().flag |= f;
            } else if (single(ptr, charlen, '|')) {
                close_variant(v, ptr, pos);
                state = WAIT_VARIANT;
            } else if (single(ptr, charlen, '.')) {
                close_variant(v, ptr, pos);
                next_level();
                state = WAIT_LEVEL;
            } else if (dotpath_label_char(ptr, charlen)) {
                // Once a flag has been seen, no label character may follow: a*b is an error at
                // position 2.
                if (v.flag)
                    syntax_error_at(pos);
            } else {
                syntax_error_at(pos);
            }
            break;
        }
        case WAIT_VARIANT:
            if (!dotpath_label_char(ptr, charlen))
                syntax_error_at(pos);
            cur().variants.push_back({ptr, 0, 0, 0});
            state = IN_LABEL;
            break;
        case WAIT_OPEN:
            if (single(ptr, charlen, '{')) {
                state = WAIT_LOW;
            } else if (single(ptr, charlen, '.')) {
                cur().low = 0;
                cur().high = STAR_UNBOUNDED;
                next_level();
                state = WAIT_LEVEL;
            } else {
                syntax_error_at(pos);
            }
            break;
        case WAIT_LOW:
            if (single(ptr, charlen, ',')) {
                state = WAIT_HIGH;
            } else if (t_isdigit(ptr)) {
                // atoi reads the whole number at its first digit; the later digits are checked in
                // IN_LOW and passed over. With *{12,} low becomes 12 at the 1.
                cur().low = (uint16) std::atoi(ptr);
                state = IN_LOW;
            } else {
                syntax_error_at(pos);
            }
            break;
        case IN_LOW:
            if (single(ptr, charlen, '}')) {
                // One number sets both limits, so *{3} means exactly three.
                cur().high = cur().low;
                state = WAIT_END;
            } else if (single(ptr, charlen, ',')) {
                state = WAIT_HIGH;
            } else if (!t_isdigit(ptr)) {
                syntax_error_at(pos);
            }
            break;
        case WAIT_HIGH:
            if (t_isdigit(ptr)) {
                cur().high = (uint16) std::atoi(ptr);
                state = IN_HIGH;
            } else if (single(ptr, charlen, '}')) {
                // An open upper limit, as in *{2,} or *{,}; in the latter low keeps its initial 0.
                cur().high = STAR_UNBOUNDED;
                state = WAIT_END;
            } else {
                syntax_error_at(pos);
            }
            break;
        case IN_HIGH:
            if (single(ptr, charlen, '}'))
                state = WAIT_END;
            else if (!t_isdigit(ptr))
                syntax_error_at(pos);
            break;
        case WAIT_END:
            if (!single(ptr, charlen, '.'))
                syntax_error_at(pos);
            next_level();
            state = WAIT_LEVEL;
            break;
        }
        ptr += charlen;
        // Looks at the state after the switch, so the first character of a label is counted, but
        // not the | or . that ends one.
        if (state == IN_LABEL)
            cur().variants.back().wlen++;
        pos++;
    }
    if (state == IN_LABEL) {
        Variant &v = cur().variants.back();
        if (v.start == ptr)
            unexpected_end();
        close_variant(v, ptr, pos);
        if (v.len == 0)
            unexpected_end();
    } else if (state == WAIT_OPEN) {
        // A star at the end of the text has no brace to set its upper limit, so it is made
        // unbounded here; low is still 0.
        cur().high = STAR_UNBOUNDED;
    } else if (state != WAIT_END) {
        unexpected_end();
    }

    Size total = LQUERY_HDRSIZE;
    for (const Level &l : levels) {
        if (l.star && l.low > l.high)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("syntax error"),
                            errdetail("Low limit(%d) is greater than upper(%d).", l.low, l.high)));
        Size lsize = LQL_HDRSIZE;
        for (const Variant &v : l.variants)
            lsize += LVAR_SIZE((Size) v.len);
        // The size of a level is stored in 16 bits, so a level with too many or too long variants
        // is refused before anything is allocated.
        if (lsize > 0xFFFF)
            ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                            errmsg("lquery level of %zu bytes exceeds the maximum allowed (%d)", lsize, 0xFFFF)));
        total += lsize;
    }
    auto *result = (lquery *) palloc0(total);
    SET_VARSIZE(result, (uint32) total);
    result->numlevel = (uint16) levels.size();
    result->flag = qflag;
    bool plain = true;
    lquery_level *cl = LQUERY_FIRST(result);
    for (const Level &l : levels) {
        cl->flag = l.flag;
        cl->numvar = (uint16) l.variants.size();
        cl->low = l.star ? l.low : 0;
        cl->high = l.star ? l.high : 0;
        Size lsize = LQL_HDRSIZE;
        lquery_variant *cv = LQL_FIRST(cl);
        for (const Variant &v : l.variants) {
            cv->len = (uint16) v.len;
            cv->flag = v.flag;
            // Hashes the label without its flags. Index tests cast the value back to uint32 to
            // probe a signature.
            cv->val = (int32) dotpath_crc32_sz(v.start, v.len);
            std::memcpy(cv->name, v.start, (size_t) v.len);
            lsize += LVAR_SIZE((Size) v.len);
            cv = LVAR_NEXT(cv);
        }
        // Recorded before the step to the next level, since the number and length of the variants
        // make the size differ from level to level.
        cl->totallen = (uint16) lsize;
        // firstgood counts the leading levels that are a single label without flags, and stops for
        // good at the first other level: a.b.*.c gives 2, although c is plain. The GiST class of
        // paths uses these levels as a sorted prefix.
        if (plain && (l.star || l.variants.size() > 1 || l.flag != 0))
            plain = false;
        if (plain)
            result->firstgood++;
        cl = LQL_NEXT(cl);
    }
    QX_RETURN_POINTER(result);
}

QX_FUNCTION_INFO_V1(lquery_out)
{
    lquery *in = DatumGetLqueryP(QX_GETARG_DATUM(0));
    StringInfoData buf;
    initStringInfo(&buf);
    lquery_level *cl = LQUERY_FIRST(in);
    for (int i = 0; i < in->numlevel; i++) {
        if (i != 0)
            appendStringInfoChar(&buf, '.');
        // A level without variants is a star.
        if (cl->numvar) {
            if (cl->flag & LEVEL_NEGATED)
                appendStringInfoChar(&buf, '!');
            lquery_variant *cv = LQL_FIRST(cl);
            for (int j = 0; j < cl->numvar; j++) {
                if (j != 0)
                    appendStringInfoChar(&buf, '|');
                appendBinaryStringInfo(&buf, cv->name, cv->len);
                // Flags come out in a fixed order, whatever order they were typed in: foo*@ is
                // printed as foo@*.
                if (cv->flag & LABEL_WORDS)
                    appendStringInfoChar(&buf, '%');
                if (cv->flag & LABEL_ANYCASE)
                    appendStringInfoChar(&buf, '@');
                if (cv->flag & LABEL_PREFIX)
                    appendStringInfoChar(&buf, '*');
                cv = LVAR_NEXT(cv);
            }
        } else if (cl->low == cl->high) {
            appendStringInfo(&buf, "*{%d}", cl->low);
        } else if (cl->low == 0 && cl->high == STAR_UNBOUNDED) {
            appendStringInfoChar(&buf, '*');
        } else if (cl->low == 0) {
            appendStringInfo(&buf, "*{,%d}", cl->high);
        } else if (cl->high == STAR_UNBOUNDED) {
            appendStringInfo(&buf, "*{%d,}", cl->low);
        } else {
            appendStringInfo(&buf, "*{%d,%d}", cl->low, cl->high);
        }
        cl = LQL_NEXT(cl);
    }
    if ((Pointer) in != QX_GETARG_POINTER(0))
        pfree(in);
    QX_RETURN_CSTRING(buf.data);
}
