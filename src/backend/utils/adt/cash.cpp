/*
 * The money type: text input and output under the locale's monetary
 * conventions, binary I/O, comparison, arithmetic with money, float and
 * integer operands, conversions to and from numeric and the integers, and
 * the amount spelled out in English.
 */
#include "corvex.h"

#include "fmgr.h"
#include "libzq/zqformat.h"
#include "port.h"
#include "utils/cash.h"
#include "utils/fmgrprotos.h"
#include "utils/numeric.h"
#include "utils/qx_locale.h"
#include "utils/varlena.h"

#include <cctype>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstring>

/* ---- the locale's conventions, with the defaults every function uses ---- */

struct MonetaryFormat {
    // Kept within 0 to 10; 2 when the locale gives no usable value.
    int fpoint;              /* fraction digits */
    // Units per whole amount: with two fraction digits it is 100, and 12.34 is held as the integer
    // 1234.
    int64 scale;             /* 10 ^ fpoint */
    char dsymbol;            /* decimal point */
    // May be several bytes long, so it is skipped and copied by its length.
    const char *ssymbol;     /* group separator */
    const char *csymbol;     /* currency symbol */
    const char *psymbol;     /* positive sign, input only */
    const char *nsymbol;     /* negative sign */
    int mon_group;           /* digits per group on output */
    // Kept for cash_out, which reads the sign and symbol placement from it. The strings above may
    // point into the same structure, and nothing here frees it.
    const struct lconv *lc;
};

// Reads the locale on every call. Each symbol ends up non-empty, which the scanning loops of
// cash_in need in order to move forward.
static MonetaryFormat monetary_format()
{
    const struct lconv *lc = QXLC_localeconv();
    MonetaryFormat f;
    f.lc = lc;
    // The C library marks an unspecified value with CHAR_MAX. As a signed char that is 127 or -1,
    // both outside the accepted range, so the default of 2 applies.
    f.fpoint = (signed char) lc->frac_digits;
    if (f.fpoint < 0 || f.fpoint > 10)
        f.fpoint = 2;
    f.scale = 1;
    for (int i = 0; i < f.fpoint; i++)
        f.scale *= 10;
    // The point is compared and written as a single char, so a multi-byte one from the locale is
    // replaced by a period.
    f.dsymbol = (lc->mon_decimal_point && strlen(lc->mon_decimal_point) == 1) ? lc->mon_decimal_point[0] : '.';
    // The fallback separator avoids the decimal point: a comma normally, a period when the point
    // is itself a comma.
    if (lc->mon_thousands_sep && *lc->mon_thousands_sep != '\0')
        f.ssymbol = lc->mon_thousands_sep;
    else
        f.ssymbol = f.dsymbol != ',' ? "," : ".";
    f.csymbol = (lc->currency_symbol && *lc->currency_symbol != '\0') ? lc->currency_symbol : "$";
    f.psymbol = (lc->positive_sign && *lc->positive_sign != '\0') ? lc->positive_sign : "+";
    f.nsymbol = (lc->negative_sign && *lc->negative_sign != '\0') ? lc->negative_sign : "-";
    // Only the first group size is used and it repeats for all groups, so a locale grouping by 3
    // and then by 2 is shown in threes.
    f.mon_group = lc->mon_grouping ? (signed char) *lc->mon_grouping : 0;
    if (f.mon_group <= 0 || f.mon_group > 6)
        f.mon_group = 3;
    return f;
}

// An empty prefix would match everywhere, so callers must pass non-empty symbols.
static inline bool starts_with(const char *s, const char *prefix)
{
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

static inline const char *skip_space(const char *s)
{
    while (isspace((unsigned char) *s))
        s++;
    return s;
}

/* ---- text and binary I/O ---- */

Datum cash_in(QX_FUNCTION_ARGS)
{
    // With "$", "," and two fraction digits, "$1,234.567" collects 123456, stops at the 7 because
    // both fraction digits are taken, and rounds up to 123457.
    const char *str = QX_GETARG_CSTRING(0);
    MonetaryFormat f = monetary_format();
    const char *s = str;
    /* Accumulated unsigned: amounts beyond 64 bits wrap instead of being undefined. */
    uint64 value = 0;
    int dec = 0;
    int sgn = 1;
    bool seen_dot = false;

    s = skip_space(s);
    if (starts_with(s, f.csymbol))
        s += strlen(f.csymbol);
    s = skip_space(s);

    // An opening parenthesis marks a negative amount just as the sign does; the closing one is
    // consumed by the trailing loop.
    if (starts_with(s, f.nsymbol)) {
        sgn = -1;
        s += strlen(f.nsymbol);
    } else if (*s == '(') {
        sgn = -1;
        s++;
    } else if (starts_with(s, f.psymbol)) {
        s += strlen(f.psymbol);
    }

    // The currency symbol is tried again after the sign, so both "$-5" and "-$5" are read.
    s = skip_space(s);
    if (starts_with(s, f.csymbol))
        s += strlen(f.csymbol);
    s = skip_space(s);

    for (; *s; s++) {
        // Once the fraction is full, a further digit fails this test and ends the loop, leaving s
        // on the digit that decides the rounding.
        if (isdigit((unsigned char) *s) && (!seen_dot || dec < f.fpoint)) {
            value = value * 10 + (uint64) (*s - '0');
            if (seen_dot)
                dec++;
        } else if (*s == f.dsymbol && !seen_dot) {
            seen_dot = true;
        } else if (starts_with(s, f.ssymbol)) {
            // One less than the length, because the loop's own increment steps over the last byte.
            s += strlen(f.ssymbol) - 1;
        } else {
            break;
        }
    }

    /* Round half away from zero on the first digit not taken. */
    if (isdigit((unsigned char) *s) && *s >= '5')
        value++;
    // Pads missing fraction digits: "12" becomes 1200 and "12.3" becomes 1230. After rounding the
    // fraction is already full and nothing is added.
    for (; dec < f.fpoint; dec++)
        value *= 10;

    // Digits past the rounding digit are dropped without influence, so 0.0149 gives 1 unit, not 2.
    while (isdigit((unsigned char) *s))
        s++;
    // Accepts a sign or currency symbol behind the number, so "5-" is negative. Anything else left
    // over is an error.
    while (*s) {
        if (isspace((unsigned char) *s) || *s == ')') {
            s++;
        } else if (starts_with(s, f.nsymbol)) {
            sgn = -1;
            s += strlen(f.nsymbol);
        } else if (starts_with(s, f.psymbol)) {
            s += strlen(f.psymbol);
        } else if (starts_with(s, f.csymbol)) {
            s += strlen(f.csymbol);
        } else {
            ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                            errmsg("invalid input syntax for type money: \"%s\"", str)));
        }
    }

    // The negation is done unsigned, so a magnitude of 2^63 becomes the most negative amount
    // without signed overflow.
    Cash result = (Cash) (sgn < 0 ? 0 - value : value);
    return CashGetDatum(result);
}

Datum cash_out(QX_FUNCTION_ARGS)
{
    Cash value = DatumGetCash(QX_GETARG_DATUM(0));
    MonetaryFormat f = monetary_format();
    const struct lconv *lc = f.lc;

    uint64 uvalue;
    const char *signsymbol;
    int sign_posn, cs_precedes, sep_by_space;
    if (value < 0) {
        /* The magnitude as unsigned: the most negative amount works too. */
        uvalue = 0 - (uint64) value;
        signsymbol = f.nsymbol;
        sign_posn = (signed char) lc->n_sign_posn;
        cs_precedes = (signed char) lc->n_cs_precedes;
        sep_by_space = (signed char) lc->n_sep_by_space;
    } else {
        uvalue = (uint64) value;
        // Uses the locale's own string, not the "+" default, so positive amounts carry no sign
        // unless the locale defines one.
        signsymbol = lc->positive_sign ? lc->positive_sign : "";
        sign_posn = (signed char) lc->p_sign_posn;
        cs_precedes = (signed char) lc->p_cs_precedes;
        sep_by_space = (signed char) lc->p_sep_by_space;
    }

    /* Digits right to left; 20 digits, the point and a separator per group fit. */
    size_t ssymbol_len = strlen(f.ssymbol);
    size_t bufsize = 32 + 20 * (ssymbol_len + 1);
    char *buf = (char *) palloc(bufsize);
    char *bufptr = buf + bufsize - 1;
    *bufptr = '\0';
    // Counts the fraction digits still to write; it reaches 0 at the first whole digit and goes
    // negative beyond it.
    int digit_pos = f.fpoint;
    // For 123456 with two fraction digits this writes 6 and 5, the point, then 4, 3, 2, a
    // separator at position -3, and 1: "1,234.56". The loop also runs until position 0 is written,
    // so 5 comes out as "0.05" and 0 as "0.00".
    do {
        if (f.fpoint && digit_pos == 0) {
            *(--bufptr) = f.dsymbol;
        } else if (digit_pos < 0 && (digit_pos % f.mon_group) == 0) {
            bufptr -= ssymbol_len;
            memcpy(bufptr, f.ssymbol, ssymbol_len);
        }
        *(--bufptr) = (char) ((uvalue % 10) + '0');
        uvalue /= 10;
        digit_pos--;
    } while (uvalue || digit_pos >= 0);

    // s1 goes between the number and the symbol beside it, s2 between the sign and the currency
    // symbol or number it adjoins. Any setting other than 1 or 2 leaves both empty.
    const char *s1 = sep_by_space == 1 ? " " : "";
    const char *s2 = sep_by_space == 2 ? " " : "";
    char *result;
    switch (sign_posn) {
        // Parentheses stand in for the sign, so signsymbol is not printed.
        case 0:
            if (cs_precedes)
                result = psprintf("(%s%s%s)", f.csymbol, s1, bufptr);
            else
                result = psprintf("(%s%s%s)", bufptr, s1, f.csymbol);
            break;
        // The sign follows both number and currency symbol.
        case 2:
            if (cs_precedes)
                result = psprintf("%s%s%s%s%s", f.csymbol, s1, bufptr, s2, signsymbol);
            else
                result = psprintf("%s%s%s%s%s", bufptr, s1, f.csymbol, s2, signsymbol);
            break;
        // The sign comes directly before the currency symbol: "-$5.00".
        case 3:
            if (cs_precedes)
                result = psprintf("%s%s%s%s%s", signsymbol, s2, f.csymbol, s1, bufptr);
            else
                result = psprintf("%s%s%s%s%s", bufptr, s1, signsymbol, s2, f.csymbol);
            break;
        // The sign comes directly after the currency symbol: "$-5.00".
        case 4:
            if (cs_precedes)
                result = psprintf("%s%s%s%s%s", f.csymbol, s2, signsymbol, s1, bufptr);
            else
                result = psprintf("%s%s%s%s%s", bufptr, s1, f.csymbol, s2, signsymbol);
            break;
        // Sign first, also for locales that leave the position unspecified. In the C locale
        // cs_precedes is unspecified too, hence non-zero, and the result looks like "-$5.00".
        default:
            if (cs_precedes)
                result = psprintf("%s%s%s%s%s", signsymbol, s2, f.csymbol, s1, bufptr);
            else
                result = psprintf("%s%s%s%s%s", signsymbol, s2, bufptr, s1, f.csymbol);
            break;
    }
    // bufptr points into buf, so it is released only after psprintf has built the result.
    pfree(buf);
    QX_RETURN_CSTRING(result);
}

Datum cash_recv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    // The integer travels without its scale: 1234 sent as 12.34 is shown as 1,234 by a receiver
    // whose locale has no fraction digits.
    return CashGetDatum(zq_getmsgint64(buf));
}

Datum cash_send(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint64(&buf, DatumGetCash(QX_GETARG_DATUM(0)));
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

/* ---- comparison ---- */

#define CASH_ARGS                                   \
    Cash c1 = DatumGetCash(QX_GETARG_DATUM(0));     \
    Cash c2 = DatumGetCash(QX_GETARG_DATUM(1))

Datum cash_eq(QX_FUNCTION_ARGS) { CASH_ARGS; QX_RETURN_BOOL(c1 == c2); }
Datum cash_ne(QX_FUNCTION_ARGS) { CASH_ARGS; QX_RETURN_BOOL(c1 != c2); }
Datum cash_lt(QX_FUNCTION_ARGS) { CASH_ARGS; QX_RETURN_BOOL(c1 < c2); }
Datum cash_le(QX_FUNCTION_ARGS) { CASH_ARGS; QX_RETURN_BOOL(c1 <= c2); }
Datum cash_gt(QX_FUNCTION_ARGS) { CASH_ARGS; QX_RETURN_BOOL(c1 > c2); }
Datum cash_ge(QX_FUNCTION_ARGS) { CASH_ARGS; QX_RETURN_BOOL(c1 >= c2); }
// Compares instead of subtracting, since the difference of two amounts may not fit 64 bits, let
// alone the 32-bit result.
Datum cash_cmp(QX_FUNCTION_ARGS) { CASH_ARGS; QX_RETURN_INT32(c1 > c2 ? 1 : (c1 == c2 ? 0 : -1)); }
Datum cashlarger(QX_FUNCTION_ARGS) { CASH_ARGS; return CashGetDatum(c1 > c2 ? c1 : c2); }
Datum cashsmaller(QX_FUNCTION_ARGS) { CASH_ARGS; return CashGetDatum(c1 < c2 ? c1 : c2); }

/* ---- arithmetic ---- */

/* Sums and products are not range-checked: they wrap without undefined behaviour. */
static inline Cash wrap_add(Cash a, Cash b) { return (Cash) ((uint64) a + (uint64) b); }
static inline Cash wrap_sub(Cash a, Cash b) { return (Cash) ((uint64) a - (uint64) b); }
static inline Cash wrap_mul(Cash a, int64 b) { return (Cash) ((uint64) a * (uint64) b); }

/* A double converted to an amount; values outside int64 give its most negative value. */
static inline Cash double_to_cash(double d)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is caught too.
    // The upper bound is exclusive because 2^63 is the first double that does not fit int64.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        return INT64_MIN;
    // The cast cuts toward zero, so the divisions apply rint before calling this.
    return (Cash) d;
}

// The default argument captures the name of the calling function, so the error is reported under
// the SQL function and not under this helper.
[[noreturn]] static void cash_division_by_zero(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero")));
}

Datum cash_pl(QX_FUNCTION_ARGS) { CASH_ARGS; return CashGetDatum(wrap_add(c1, c2)); }
Datum cash_mi(QX_FUNCTION_ARGS) { CASH_ARGS; return CashGetDatum(wrap_sub(c1, c2)); }

Datum cash_div_cash(QX_FUNCTION_ARGS)
{
    CASH_ARGS;
    if (c2 == 0)
        cash_division_by_zero();
    // Both operands carry the same scale, which cancels: 500 / 200 is the plain ratio 2.5.
    QX_RETURN_FLOAT8((float8) c1 / (float8) c2);
}

Datum cash_mul_flt8(QX_FUNCTION_ARGS)
{
    Cash c = DatumGetCash(QX_GETARG_DATUM(0));
    return CashGetDatum(double_to_cash((float8) c * QX_GETARG_FLOAT8(1)));
}

Datum flt8_mul_cash(QX_FUNCTION_ARGS)
{
    Cash c = DatumGetCash(QX_GETARG_DATUM(1));
    return CashGetDatum(double_to_cash(QX_GETARG_FLOAT8(0) * (float8) c));
}

Datum cash_div_flt8(QX_FUNCTION_ARGS)
{
    Cash c = DatumGetCash(QX_GETARG_DATUM(0));
    float8 f = QX_GETARG_FLOAT8(1);
    // Negative zero compares equal to 0.0 and is refused as well.
    if (f == 0.0)
        cash_division_by_zero();
    // Rounds to the nearest unit, with ties going to the even one in the default rounding mode:
    // 200 / 3.0 gives 67 and 100 / 8.0 gives 12.
    return CashGetDatum(double_to_cash(rint((float8) c / f)));
}

Datum cash_mul_flt4(QX_FUNCTION_ARGS)
{
    Cash c = DatumGetCash(QX_GETARG_DATUM(0));
    float4 f = DatumGetFloat4(QX_GETARG_DATUM(1));
    // The amount is narrowed to single precision first, which holds whole numbers exactly only up
    // to 2^24: 16777217 units enter the product as 16777216.
    return CashGetDatum(double_to_cash((float4) c * f));
}

Datum flt4_mul_cash(QX_FUNCTION_ARGS)
{
    float4 f = DatumGetFloat4(QX_GETARG_DATUM(0));
    Cash c = DatumGetCash(QX_GETARG_DATUM(1));
    return CashGetDatum(double_to_cash(f * (float4) c));
}

Datum cash_div_flt4(QX_FUNCTION_ARGS)
{
    Cash c = DatumGetCash(QX_GETARG_DATUM(0));
    float4 f = DatumGetFloat4(QX_GETARG_DATUM(1));
    if (f == 0.0f)
        cash_division_by_zero();
    // The quotient is formed in single precision and widened only for rint, so the widening
    // restores no lost digits.
    return CashGetDatum(double_to_cash(rint((float8) ((float4) c / f))));
}

// Integer operands arrive widened to 64 bits, so multiplication by int2 and int4 shares one path
// and involves no floating point.
static Datum cash_times_int(Cash c, int64 i) { return CashGetDatum(wrap_mul(c, i)); }

Datum cash_mul_int4(QX_FUNCTION_ARGS) { return cash_times_int(DatumGetCash(QX_GETARG_DATUM(0)), QX_GETARG_INT32(1)); }
Datum int4_mul_cash(QX_FUNCTION_ARGS) { return cash_times_int(DatumGetCash(QX_GETARG_DATUM(1)), QX_GETARG_INT32(0)); }
Datum cash_mul_int2(QX_FUNCTION_ARGS) { return cash_times_int(DatumGetCash(QX_GETARG_DATUM(0)), QX_GETARG_INT16(1)); }
Datum int2_mul_cash(QX_FUNCTION_ARGS) { return cash_times_int(DatumGetCash(QX_GETARG_DATUM(1)), QX_GETARG_INT16(0)); }

/* The quotient truncated toward zero, passed through a double. */
static Datum cash_over_int(Cash c, int64 i, const char *routine = __builtin_FUNCTION())
{
    // Hands on the routine name it received, so the error names the SQL function two levels up.
    if (i == 0)
        cash_division_by_zero(routine);
    /* Dividing the most negative amount by -1 would trap: negate with wrapping. */
    Cash quotient = i == -1 ? wrap_sub(0, c) : c / i;
    return CashGetDatum(double_to_cash((float8) quotient));
}

Datum cash_div_int4(QX_FUNCTION_ARGS) { return cash_over_int(DatumGetCash(QX_GETARG_DATUM(0)), QX_GETARG_INT32(1)); }
Datum cash_div_int2(QX_FUNCTION_ARGS) { return cash_over_int(DatumGetCash(QX_GETARG_DATUM(0)), QX_GETARG_INT16(1)); }

/* ---- conversions ---- */

Datum cash_numeric(QX_FUNCTION_ARGS)
{
    Cash money = DatumGetCash(QX_GETARG_DATUM(0));
    MonetaryFormat f = monetary_format();
    Datum amount = DirectFunctionCall1(int8_numeric, Int64GetDatum(money));
    Datum numeric_scale = DirectFunctionCall1(int8_numeric, Int64GetDatum(f.scale));
    // Divides as numeric rather than as a double, so large amounts keep all their digits.
    Datum quotient = DirectFunctionCall2(numeric_div, amount, numeric_scale);
    // Sets the number of decimals to that of the locale: 12345 with scale 100 becomes 123.45.
    return DirectFunctionCall2(numeric_round, quotient, Int32GetDatum(f.fpoint));
}

Datum numeric_cash(QX_FUNCTION_ARGS)
{
    Datum amount = QX_GETARG_DATUM(0);
    MonetaryFormat f = monetary_format();
    Datum numeric_scale = DirectFunctionCall1(int8_numeric, Int64GetDatum(f.scale));
    // Scaling comes before the conversion to an integer, otherwise the fraction would be lost:
    // 12.34 becomes 1234.
    Datum product = DirectFunctionCall2(numeric_mul, amount, numeric_scale);
    return DirectFunctionCall1(numeric_int8, product);
}

/* value times the scale factor; an amount beyond int64 is "bigint out of range". */
static Datum int_to_cash(int64 value, const char *routine = __builtin_FUNCTION())
{
    MonetaryFormat f = monetary_format();
    int64 result;
    // With a scale of 100, 92233720368547758 is the largest whole amount that fits; one more
    // raises the error.
    if (__builtin_mul_overflow(value, f.scale, &result))
        ereport_as(routine, ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("bigint out of range")));
    return CashGetDatum(result);
}

Datum int4_cash(QX_FUNCTION_ARGS) { return int_to_cash(QX_GETARG_INT32(0)); }
Datum int8_cash(QX_FUNCTION_ARGS) { return int_to_cash(QX_GETARG_INT64(0)); }

/* ---- the amount in words ---- */

/* The words of 0..999, in one buffer that each call overwrites. */
static const char *num_word(Cash value)
{
    // Callers must copy the words before the next call. The buffer is shared by the whole process,
    // and some results are string constants, so the text must not be modified or freed.
    static char buf[128];
    static const char *const small[] = {
        "zero",    "one",     "two",       "three",    "four",    "five",   "six",
        "seven",   "eight",   "nine",      "ten",      "eleven",  "twelve", "thirteen",
        "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen", "twenty",
        "thirty",  "forty",   "fifty",     "sixty",    "seventy", "eighty", "ninety"};
    // Shifted so that the tens digit is the index: big[2] is small[20], "twenty", and big[9] is
    // small[27], "ninety". Indexes 0 and 1 would give the wrong words and are not used.
    const char *const *big = small + 18;
    // The last two digits choose the form above 100: 105 is "one hundred and five", 110 "one
    // hundred and ten", 120 "one hundred twenty" and 142 "one hundred forty two".
    int tu = (int) (value % 100);

    // Also handles 0, so a zero remainder further down means an exact hundred.
    if (value <= 20)
        return small[value];
    if (tu == 0) {
        snprintf(buf, sizeof(buf), "%s hundred", small[value / 100]);
        return buf;
    }
    // Only 21 to 99 arrive here: 40 is "forty" and 42 "forty two".
    if (value < 100) {
        if (tu % 10 == 0)
            return big[tu / 10];
        snprintf(buf, sizeof(buf), "%s %s", big[tu / 10], small[tu % 10]);
        return buf;
    }
    /* value > 100 with tu non-zero */
    if (tu % 10 == 0 && tu > 10)
        snprintf(buf, sizeof(buf), "%s hundred %s", small[value / 100], big[tu / 10]);
    else if (tu < 20)
        snprintf(buf, sizeof(buf), "%s hundred and %s", small[value / 100], small[tu]);
    else
        snprintf(buf, sizeof(buf), "%s hundred %s %s", small[value / 100], big[tu / 10], small[tu % 10]);
    return buf;
}

Datum cash_words(QX_FUNCTION_ARGS)
{
    Cash value = DatumGetCash(QX_GETARG_DATUM(0));
    // strcat checks no bounds, so the longest wording must fit. With groups of at most 999 and a
    // top group of at most 92, it stays under 240 characters; another group or longer suffixes
    // would need a new count.
    char buf[256];
    buf[0] = '\0';

    uint64 val;
    if (value < 0) {
        // Negated as unsigned, so the most negative amount has a magnitude too.
        val = 0 - (uint64) value;
        strcpy(buf, "minus ");
    } else {
        val = (uint64) value;
    }
    // Remembers where the number starts, to tell later whether any group wrote a word after "minus
    // ".
    size_t prefix_len = strlen(buf);

    /* The divisor is 100 whatever the locale's fraction digits. */
    uint64 dollars = val / 100;
    // Each divisor is 100 times a power of 1000. For 123456789 this gives m0 = 89, m1 = 567, m2 =
    // 234 and m3 = 1, with the rest zero.
    int64 m0 = (int64) (val % 100);
    int64 m1 = (int64) ((val / 100) % 1000);
    int64 m2 = (int64) ((val / 100000) % 1000);
    int64 m3 = (int64) ((val / UINT64CONST(100000000)) % 1000);
    int64 m4 = (int64) ((val / UINT64CONST(100000000000)) % 1000);
    int64 m5 = (int64) ((val / UINT64CONST(100000000000000)) % 1000);
    // Needs no modulo: a 64-bit magnitude leaves at most 92 here.
    int64 m6 = (int64) (val / UINT64CONST(100000000000000000));

    struct Group {
        int64 value;
        const char *suffix;
    };
    // Ordered from largest to smallest, the order in which the words are spoken.
    const Group groups[] = {{m6, " quadrillion "}, {m5, " trillion "}, {m4, " billion "},
                            {m3, " million "},     {m2, " thousand "}};
    for (const Group &g : groups) {
        // Empty groups are skipped, since num_word would say "zero" for them. Each result is
        // appended before the next call overwrites its buffer.
        if (g.value) {
            strcat(buf, num_word(g.value));
            strcat(buf, g.suffix);
        }
    }
    if (m1)
        strcat(buf, num_word(m1));
    // With no whole dollars, 50 reads "Zero dollars and fifty cents".
    if (strlen(buf) == prefix_len)
        strcat(buf, "zero");

    // Tests the whole dollar amount and not m1, which is also 1 for 1001 dollars, where the plural
    // is needed.
    strcat(buf, dollars == 1 ? " dollar and " : " dollars and ");
    // Cents are written even when there are none, as "zero cents".
    strcat(buf, num_word(m0));
    strcat(buf, m0 == 1 ? " cent" : " cents");

    // Done last, so the capital falls on "Minus" or on the first number word, whichever opens the
    // text.
    buf[0] = (char) qx_toupper((unsigned char) buf[0]);

    QX_RETURN_POINTER(cstring_to_text(buf));
}
