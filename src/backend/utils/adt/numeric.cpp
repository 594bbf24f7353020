/*
 * The numeric type's stored form and working form, the conversion between
 * them, the type modifier, text and binary input and output, comparison
 * and hashing.
 */
#include "corvex.h"

#include "access/hash.h"
#include "fmgr.h"
#include "libzq/zqformat.h"
#include "nodes/nodeFuncs.h"
#include "nodes/primnodes.h"
#include "port.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/numeric.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

/* ---- constants ---- */

static const NumericDigit const_one_data[1] = {1};
// Digits are base-NBASE, four decimal places each, and weight is the power of NBASE of the first
// one. So 0.5 is the digit 5000 at weight -1 (5000/10000), 0.01 is 100 at weight -1, and 1.1 is
// the pair 1, 1000 at weight 0.
static const NumericDigit const_two_data[1] = {2};
static const NumericDigit const_zero_point_five_data[1] = {5000};
static const NumericDigit const_zero_point_nine_data[1] = {9000};
static const NumericDigit const_zero_point_01_data[1] = {100};
static const NumericDigit const_one_point_one_data[2] = {1, 1000};

// These variables point at static digit arrays and leave buf null, because buf marks what was
// palloc'd and must be freed. Zero and NaN have no digits at all; only the sign field tells them
// apart.
const NumericWorkVar const_zero = {0, 0, NUMERIC_POS, 0, nullptr, nullptr};
const NumericWorkVar const_one = {1, 0, NUMERIC_POS, 0, nullptr, (NumericDigit *) const_one_data};
const NumericWorkVar const_two = {1, 0, NUMERIC_POS, 0, nullptr, (NumericDigit *) const_two_data};
const NumericWorkVar const_zero_point_five = {1, -1, NUMERIC_POS, 1, nullptr,
                                              (NumericDigit *) const_zero_point_five_data};
const NumericWorkVar const_zero_point_nine = {1, -1, NUMERIC_POS, 1, nullptr,
                                              (NumericDigit *) const_zero_point_nine_data};
const NumericWorkVar const_zero_point_01 = {1, -1, NUMERIC_POS, 2, nullptr,
                                            (NumericDigit *) const_zero_point_01_data};
const NumericWorkVar const_one_point_one = {2, 0, NUMERIC_POS, 1, nullptr,
                                            (NumericDigit *) const_one_point_one_data};
const NumericWorkVar const_nan = {0, 0, NUMERIC_NAN, 0, nullptr, nullptr};

/* ---- working variables ---- */

void alloc_var(NumericWorkVar *var, int ndigits)
{
    // Whatever buf holds is freed here, so the variable must have been through init_var first; an
    // uninitialized pointer would reach pfree.
    if (var->buf)
        pfree(var->buf);
    // One digit more than asked for is allocated and digits starts just past it, which leaves a
    // zeroed place in front of the value that digits can step back into without a new allocation.
    // The other digits are left unset for the caller to fill.
    var->buf = palloc_array<NumericDigit>((Size) ndigits + 1);
    var->buf[0] = 0;
    var->digits = var->buf + 1;
    var->ndigits = ndigits;
}

void free_var(NumericWorkVar *var)
{
    if (var->buf)
        pfree(var->buf);
    // Clearing buf makes a second free_var on the same variable do nothing. The NaN sign marks the
    // variable as holding no number, while ndigits and weight keep their old values, so it has to
    // be filled again before it is read.
    var->buf = nullptr;
    var->digits = nullptr;
    var->sign = NUMERIC_NAN;
}

void zero_var(NumericWorkVar *var)
{
    if (var->buf)
        pfree(var->buf);
    var->buf = nullptr;
    var->digits = nullptr;
    // dscale is left alone, so a zero can keep the number of places it should be shown with.
    var->ndigits = 0;
    var->weight = 0;
    var->sign = NUMERIC_POS;
}

void set_var_from_var(const NumericWorkVar *value, NumericWorkVar *dest)
{
    // The copy gets its own buffer with the same spare leading digit, so later changes to dest
    // don't reach the digits of value, even when value is a constant over a static array.
    NumericDigit *newbuf = palloc_array<NumericDigit>((Size) value->ndigits + 1);
    newbuf[0] = 0;
    if (value->ndigits > 0)
        memcpy(newbuf + 1, value->digits, sizeof(NumericDigit) * (Size) value->ndigits);
    NumericDigit *oldbuf = dest->buf;
    /* value and dest may be the same variable: copy the fields before freeing. */
    *dest = *value;
    // The struct assignment has just copied the source's pointers, so both must be redirected to
    // the new buffer; otherwise two variables would own the same one.
    dest->buf = newbuf;
    dest->digits = newbuf + 1;
    if (oldbuf)
        pfree(oldbuf);
}

void strip_var(NumericWorkVar *var)
{
    // Stripping moves digits and shrinks ndigits but never touches buf, so the buffer can still be
    // freed through its original pointer.
    NumericDigit *digits = var->digits;
    int ndigits = var->ndigits;
    while (ndigits > 0 && *digits == 0) {
        digits++;
        // Each leading zero dropped lowers the weight by one to keep the value the same: digits 0,
        // 25 at weight 1 become 25 at weight 0.
        var->weight--;
        ndigits--;
    }
    while (ndigits > 0 && digits[ndigits - 1] == 0)
        ndigits--;
    // Zero has one normal form, positive with weight 0, so no negative zero survives. dscale
    // stays, and 0.00 is still shown with two places.
    if (ndigits == 0) {
        var->sign = NUMERIC_POS;
        var->weight = 0;
    }
    var->digits = digits;
    var->ndigits = ndigits;
}

void set_var_from_num(Numeric num, NumericWorkVar *dest)
{
    int ndigits = NUMERIC_NDIGITS(num);
    // The digits are copied out of the stored value, so the variable can be rounded or stripped
    // without changing the Numeric it came from.
    alloc_var(dest, ndigits);
    dest->weight = NUMERIC_WEIGHT(num);
    dest->sign = NUMERIC_SIGN(num);
    dest->dscale = NUMERIC_IS_NAN(num) ? 0 : NUMERIC_DSCALE(num);
    if (ndigits > 0)
        memcpy(dest->digits, NUMERIC_DIGITS(num), sizeof(NumericDigit) * (Size) ndigits);
}

static Numeric make_nan()
{
    Numeric result = (Numeric) palloc(NUMERIC_HDRSZ_SHORT);
    SET_VARSIZE(result, NUMERIC_HDRSZ_SHORT);
    // A NaN is a header alone with no digits; the sign bits of n_header carry the whole meaning.
    result->n_header = NUMERIC_NAN;
    return result;
}

Numeric make_result(const NumericWorkVar *var)
{
    if (var->sign == NUMERIC_NAN)
        return make_nan();

    // Zeros are stripped through local copies, since var is const. This happens before the header
    // form is chosen because dropping leading zeros lowers the weight and may let the value fit
    // the short form.
    const NumericDigit *digits = var->digits;
    int weight = var->weight;
    int sign = var->sign;
    int n = var->ndigits;
    while (n > 0 && *digits == 0) {
        digits++;
        weight--;
        n--;
    }
    while (n > 0 && digits[n - 1] == 0)
        n--;
    if (n == 0) {
        weight = 0;
        sign = NUMERIC_POS;
    }

    Numeric result;
    // The short form packs sign, display scale and weight into the single 16-bit header, so it is
    // used only when both the scale and the weight fit their bit fields. The test uses the
    // stripped weight.
    if (var->dscale >= 0 && var->dscale <= NUMERIC_SHORT_DSCALE_MAX && weight >= NUMERIC_SHORT_WEIGHT_MIN &&
        weight <= NUMERIC_SHORT_WEIGHT_MAX) {
        Size len = NUMERIC_HDRSZ_SHORT + (Size) n * sizeof(NumericDigit);
        result = (Numeric) palloc(len);
        SET_VARSIZE(result, (uint32) len);
        result->n_header =
            (uint16) (NUMERIC_SHORT | (sign == NUMERIC_NEG ? NUMERIC_SHORT_SIGN_MASK : 0) |
                      (var->dscale << NUMERIC_SHORT_DSCALE_SHIFT) |
                      (weight < 0 ? NUMERIC_SHORT_WEIGHT_SIGN_MASK : 0) | (weight & NUMERIC_SHORT_WEIGHT_MASK));
    } else {
        Size len = NUMERIC_HDRSZ + (Size) n * sizeof(NumericDigit);
        result = (Numeric) palloc(len);
        SET_VARSIZE(result, (uint32) len);
        // In the long form the header word holds the sign and display scale, and the weight
        // follows it as a separate 16-bit field. Both are cut to their width here without a test;
        // the comparison after the digits are copied catches any loss.
        result->n_header = (uint16) (sign | (var->dscale & NUMERIC_DSCALE_MASK));
        int16 w16 = (int16) weight;
        memcpy((char *) result + NUMERIC_HDRSZ_SHORT, &w16, sizeof(w16));
    }
    if (n > 0)
        memcpy(NUMERIC_DIGITS(result), digits, (Size) n * sizeof(NumericDigit));

    /* A weight or display scale the header cannot hold comes back changed. */
    if (NUMERIC_WEIGHT(result) != weight || NUMERIC_DSCALE(result) != var->dscale)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("value overflows numeric format")));
    return result;
}

/* ---- text form ---- */

[[noreturn]] static void invalid_numeric_syntax(const char *str, const char *routine = __builtin_FUNCTION())
{
    // The default argument __builtin_FUNCTION() is evaluated at the call site, so the error is
    // reported under the name of the routine that found the bad text, not this helper.
    ereport_as(
        routine, ERROR,
        (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("invalid input syntax for type numeric: \"%s\"", str)));
}

const char *set_var_from_str(const char *str, const char *cp, NumericWorkVar *dest)
{
    bool have_dp = false;
    int sign = NUMERIC_POS;
    // dweight is the power of ten of the first digit read. It starts at -1 and grows with each
    // digit before the point, so "123.45" ends with dweight 2 and dscale 2.
    int dweight = -1;
    int dscale = 0;

    switch (*cp) {
        case '+':
            cp++;
            break;
        case '-':
            sign = NUMERIC_NEG;
            cp++;
            break;
    }
    // A leading point is accepted, but a digit must follow: ".5" passes, while "." alone or a sign
    // alone is rejected.
    if (*cp == '.') {
        have_dp = true;
        cp++;
    }
    if (!isdigit((unsigned char) *cp))
        invalid_numeric_syntax(str);

    /* Four zero bytes before the digits and three after pad the edge groups. */
    unsigned char *decdigits = (unsigned char *) palloc(strlen(cp) + DEC_DIGITS * 2);
    memset(decdigits, 0, DEC_DIGITS);
    int i = DEC_DIGITS;
    while (*cp) {
        if (isdigit((unsigned char) *cp)) {
            decdigits[i++] = (unsigned char) (*cp++ - '0');
            if (!have_dp)
                dweight++;
            else
                dscale++;
        } else if (*cp == '.') {
            if (have_dp)
                invalid_numeric_syntax(str);
            have_dp = true;
            cp++;
        } else {
            // Any other character ends the digits without an error. The position is returned, and
            // the caller decides what may follow the number.
            break;
        }
    }
    int ddigits = i - DEC_DIGITS;
    memset(decdigits + i, 0, DEC_DIGITS - 1);

    if (*cp == 'e' || *cp == 'E') {
        cp++;
        char *endptr;
        errno = 0;
        long exponent = strtol(cp, &endptr, 10);
        // endptr == cp means no digits followed the "e". The range test also keeps the later
        // narrowing from long to int exact, and a value too large for strtol comes back saturated
        // and fails it as well.
        if (endptr == cp || exponent > NUMERIC_MAX_PRECISION || exponent < -NUMERIC_MAX_PRECISION)
            invalid_numeric_syntax(str);
        cp = endptr;
        // The exponent only shifts the decimal point; the digits stay as read. "1.5e-3" goes from
        // dweight 0, dscale 1 to dweight -3, dscale 4, while "1.5e3" would reach dscale -2 and is
        // held at 0.
        dweight += (int) exponent;
        dscale -= (int) exponent;
        if (dscale < 0)
            dscale = 0;
    }

    int weight;
    // Negative dweight needs its own formula because C++ division truncates toward zero. For
    // "1.5e-3", dweight -3 gives (-2)/4 - 1 = -1, the weight of the first four places after the
    // point.
    if (dweight >= 0)
        weight = (dweight + 1 + DEC_DIGITS - 1) / DEC_DIGITS - 1;
    else
        weight = (dweight + 1) / DEC_DIGITS - 1;
    // offset is the number of zeros needed in front of the first decimal digit to line the groups
    // up with the decimal point. For "123.45" weight is 0, offset is 4 - 3 = 1 and ndigits is (5 +
    // 1 + 3) / 4 = 2.
    int offset = (weight + 1) * DEC_DIGITS - (dweight + 1);
    int ndigits = (ddigits + offset + DEC_DIGITS - 1) / DEC_DIGITS;

    alloc_var(dest, ndigits);
    dest->sign = sign;
    dest->weight = weight;
    dest->dscale = dscale;

    // Starting offset bytes early takes in the zero padding. "123.45" is read as 0123 and 4500,
    // giving digits 123 and 4500, with the trailing padding filling the last group.
    i = DEC_DIGITS - offset;
    NumericDigit *digits = dest->digits;
    while (ndigits-- > 0) {
        *digits++ = (NumericDigit) (((decdigits[i] * 10 + decdigits[i + 1]) * 10 + decdigits[i + 2]) * 10 +
                                    decdigits[i + 3]);
        i += DEC_DIGITS;
    }
    pfree(decdigits);
    // Input such as "000012.0000" leaves whole zero groups at either end, which are removed here;
    // dscale still records the places that were typed.
    strip_var(dest);
    return cp;
}

char *get_str_from_var(NumericWorkVar *var, int dscale)
{
    if (dscale < 0)
        dscale = 0;
    // Rounding works on var itself, so the caller's variable is changed by being printed.
    round_var(var, dscale);

    int i = (var->weight + 1) * DEC_DIGITS;
    if (i <= 0)
        i = 1;
    // i covers the characters before the point. The DEC_DIGITS + 2 extra bytes hold the sign, the
    // point, the terminator and up to three characters by which the last group of four can run
    // past dscale.
    char *str = (char *) palloc((Size) i + (Size) dscale + DEC_DIGITS + 2);
    char *cp = str;

    if (var->sign == NUMERIC_NEG)
        *cp++ = '-';

    int d;
    if (var->weight < 0) {
        // For a weight below -1, d starts negative, and the fraction loop prints "0000" for each
        // position before the first stored digit.
        d = var->weight + 1;
        *cp++ = '0';
    } else {
        for (d = 0; d <= var->weight; d++) {
            // Trailing zero digits aren't stored, so positions past ndigits count as zero: 10000
            // is the single digit 1 at weight 1 and prints as "1" then "0000".
            NumericDigit dig = (d < var->ndigits) ? var->digits[d] : 0;
            /* Leading zero characters of the first digit are not shown. */
            bool putit = (d > 0);
            NumericDigit d1 = dig / 1000;
            dig -= d1 * 1000;
            putit |= (d1 > 0);
            if (putit)
                *cp++ = (char) (d1 + '0');
            d1 = dig / 100;
            dig -= d1 * 100;
            putit |= (d1 > 0);
            if (putit)
                *cp++ = (char) (d1 + '0');
            d1 = dig / 10;
            dig -= d1 * 10;
            putit |= (d1 > 0);
            if (putit)
                *cp++ = (char) (d1 + '0');
            *cp++ = (char) (dig + '0');
        }
    }

    if (dscale > 0) {
        *cp++ = '.';
        // Fraction digits are written four characters at a time and then cut back to endcp. With
        // dscale 2, the digit 4500 writes "4500" and only "45" remains.
        char *endcp = cp + dscale;
        for (i = 0; i < dscale; d++, i += DEC_DIGITS) {
            NumericDigit dig = (d >= 0 && d < var->ndigits) ? var->digits[d] : 0;
            NumericDigit d1 = dig / 1000;
            dig -= d1 * 1000;
            *cp++ = (char) (d1 + '0');
            d1 = dig / 100;
            dig -= d1 * 100;
            *cp++ = (char) (d1 + '0');
            d1 = dig / 10;
            dig -= d1 * 10;
            *cp++ = (char) (d1 + '0');
            *cp++ = (char) (dig + '0');
        }
        cp = endcp;
    }
    *cp = '\0';
    return str;
}

char *get_str_from_var_sci(NumericWorkVar *var, int rscale)
{
    if (rscale < 0)
        rscale = 0;

    // The exponent is that of the leading decimal digit: 1234.5 has weight 0 and first digit 1234,
    // giving 3, and 0.0015 has weight -1 and first digit 15, giving -4 + 1 = -3. The first digit
    // must not be zero, since log10 of zero is no usable number.
    int exponent;
    if (var->ndigits > 0)
        exponent = var->weight * DEC_DIGITS + (int) log10((double) var->digits[0]);
    else
        exponent = 0;

    NumericWorkVar denominator, significand;
    init_var(&denominator);
    init_var(&significand);
    /* 10 to the exponent, exact for negative exponents at scale -exponent. */
    static const NumericDigit ten_data[1] = {10};
    const NumericWorkVar ten = {1, 0, NUMERIC_POS, 0, nullptr, (NumericDigit *) ten_data};
    power_var_int(&ten, exponent, &denominator, exponent < 0 ? -exponent : 0);
    div_var(var, &denominator, &significand, rscale, true);
    char *sig_out = get_str_from_var(&significand, rscale);
    free_var(&denominator);
    free_var(&significand);

    // The 13 extra bytes hold the "e", a signed int of up to 11 characters and the terminator.
    Size len = strlen(sig_out) + 13;
    char *str = (char *) palloc(len);
    snprintf(str, len, "%se%+03d", sig_out, exponent);
    pfree(sig_out);
    return str;
}

void apply_typmod(NumericWorkVar *var, int32 typmod)
{
    // Values below VARHDRSZ, such as -1, mean no modifier was given, so the variable is left
    // unrounded.
    if (typmod < (int32) VARHDRSZ)
        return;
    typmod -= VARHDRSZ;
    // With the VARHDRSZ offset removed, precision is in the upper 16 bits and scale in the lower
    // 16, as numerictypmodin packs them.
    int precision = (typmod >> 16) & 0xffff;
    int scale = typmod & 0xffff;
    int maxdigits = precision - scale;

    // Rounding must come before the overflow test because a carry can add a digit: for
    // numeric(5,2), 999.995 rounds to 1000.00 and no longer fits.
    round_var(var, scale);

    // This quick test counts whole groups of four, so failing it doesn't yet mean overflow.
    if ((var->weight + 1) * DEC_DIGITS <= maxdigits)
        return;
    // The first nonzero digit gives the exact count of decimal digits before the point. For
    // numeric(5,2), maxdigits is 3: 123.45 has first digit 123, giving 4 - 1 = 3, and fits, while
    // 1000.00 gives 4 and raises the error. A value that is all zeros runs through the loop and
    // always fits.
    for (int i = 0; i < var->ndigits; i++) {
        NumericDigit dig = var->digits[i];
        if (dig == 0)
            continue;
        int ddigits = (var->weight - i + 1) * DEC_DIGITS;
        if (dig < 10)
            ddigits -= 3;
        else if (dig < 100)
            ddigits -= 2;
        else if (dig < 1000)
            ddigits -= 1;
        if (ddigits > maxdigits)
            ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("numeric field overflow"),
                            errdetail("A field with precision %d, scale %d must round to an absolute value "
                                      "less than %s%d.",
                                      precision, scale, maxdigits ? "10^" : "", maxdigits ? maxdigits : 1)));
        break;
    }
}

Datum numeric_in(QX_FUNCTION_ARGS)
{
    char *str = QX_GETARG_CSTRING(0);
    int32 typmod = QX_GETARG_INT32(2);

    const char *cp = str;
    while (*cp && isspace((unsigned char) *cp))
        cp++;

    // NaN is matched in any letter case and returned before the modifier is looked at, so it is
    // accepted into any precision and scale. Only whitespace may follow it.
    if (qx_strncasecmp(cp, "NaN", 3) == 0) {
        cp += 3;
        while (*cp) {
            if (!isspace((unsigned char) *cp))
                invalid_numeric_syntax(str);
            cp++;
        }
        QX_RETURN_NUMERIC(make_nan());
    }

    NumericWorkVar value;
    init_var(&value);
    // str is passed along only so that error messages can quote the whole input, not just the part
    // from cp on.
    cp = set_var_from_str(str, cp, &value);
    while (*cp) {
        if (!isspace((unsigned char) *cp))
            invalid_numeric_syntax(str);
        cp++;
    }
    apply_typmod(&value, typmod);
    Numeric result = make_result(&value);
    free_var(&value);
    QX_RETURN_NUMERIC(result);
}

Datum numeric_out(QX_FUNCTION_ARGS)
{
    Numeric num = QX_GETARG_NUMERIC(0);
    if (NUMERIC_IS_NAN(num))
        QX_RETURN_CSTRING(pstrdup("NaN"));
    NumericWorkVar x;
    init_var(&x);
    set_var_from_num(num, &x);
    char *str = get_str_from_var(&x, x.dscale);
    free_var(&x);
    QX_RETURN_CSTRING(str);
}

char *numeric_out_sci(Numeric num, int scale)
{
    if (NUMERIC_IS_NAN(num))
        return pstrdup("NaN");
    NumericWorkVar x;
    init_var(&x);
    set_var_from_num(num, &x);
    char *str = get_str_from_var_sci(&x, scale);
    free_var(&x);
    return str;
}

bool numeric_is_nan(Numeric num) { return NUMERIC_IS_NAN(num); }

int32 numeric_maximum_size(int32 typmod)
{
    if (typmod < (int32) VARHDRSZ)
        return -1;
    int precision = ((typmod - VARHDRSZ) >> 16) & 0xffff;
    // A run of precision decimal digits can start up to three places into a group, hence precision
    // + 6 before the division. Six digits need (6 + 6) / 4 = 3 groups, as in 1.23456, stored as 1,
    // 2345, 6000. The long header is counted, so the result is an upper bound.
    return NUMERIC_HDRSZ + (int32) sizeof(NumericDigit) * ((precision + 6) / DEC_DIGITS);
}

/* ---- binary form ---- */

Datum numeric_recv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    int32 typmod = QX_GETARG_INT32(2);

    // The count is read as unsigned, so a negative 16-bit value turns into a large one and is
    // stopped by the limit before anything is allocated.
    int len = (uint16) zq_getmsgint(buf, sizeof(uint16));
    if (len > NUMERIC_MAX_RECV_DIGITS)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid length in external \"numeric\" value")));

    NumericWorkVar value;
    init_var(&value);
    alloc_var(&value, len);
    // The cast to int16 restores the sign of the weight: 0xFFFF on the wire becomes -1, not 65535.
    value.weight = (int16) zq_getmsgint(buf, sizeof(int16));
    value.sign = (uint16) zq_getmsgint(buf, sizeof(uint16));
    if (!(value.sign == NUMERIC_POS || value.sign == NUMERIC_NEG || value.sign == NUMERIC_NAN))
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid sign in external \"numeric\" value")));
    value.dscale = (uint16) zq_getmsgint(buf, sizeof(uint16));
    for (int i = 0; i < len; i++) {
        NumericDigit d = (NumericDigit) zq_getmsgint(buf, sizeof(NumericDigit));
        // Every digit must lie in 0 to NBASE - 1, because the text output turns each one into
        // exactly four characters.
        if (d < 0 || d >= NBASE)
            ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                            errmsg("invalid digit in external \"numeric\" value")));
        value.digits[i] = d;
    }
    /* NaN takes no type modifier, whatever digits came with it. */
    if (value.sign != NUMERIC_NAN)
        apply_typmod(&value, typmod);
    // Leading and trailing zero digits in the message are stripped here, and a display scale too
    // large for the header is raised as an error.
    Numeric result = make_result(&value);
    free_var(&value);
    QX_RETURN_NUMERIC(result);
}

Datum numeric_send(QX_FUNCTION_ARGS)
{
    Numeric num = QX_GETARG_NUMERIC(0);
    NumericWorkVar x;
    init_var(&x);
    set_var_from_num(num, &x);

    StringInfoData buf;
    zq_begintypsend(&buf);
    // The field order, digit count, weight, sign, display scale and then digits, is the wire
    // format numeric_recv reads, so the two must change together.
    zq_sendint(&buf, x.ndigits, sizeof(int16));
    zq_sendint(&buf, x.weight, sizeof(int16));
    zq_sendint(&buf, x.sign, sizeof(int16));
    zq_sendint(&buf, x.dscale, sizeof(int16));
    for (int i = 0; i < x.ndigits; i++)
        zq_sendint(&buf, x.digits[i], sizeof(NumericDigit));
    free_var(&x);
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

/* ---- type modifier ---- */

Datum numerictypmodin(QX_FUNCTION_ARGS)
{
    ArrayType *ta = (ArrayType *) qx_detoast_datum((varlena *) QX_GETARG_POINTER(0));
    int n;
    int32 *tl = ArrayGetIntegerTypmods(ta, &n);
    int32 typmod = 0;

    if (n == 2 || n == 1) {
        if (tl[0] < 1 || tl[0] > NUMERIC_MAX_PRECISION)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("NUMERIC precision %d must be between 1 and %d", tl[0], NUMERIC_MAX_PRECISION)));
        if (n == 2) {
            // Keeping scale no larger than precision means that precision minus scale, the digits
            // allowed before the point, can't go negative.
            if (tl[1] < 0 || tl[1] > tl[0])
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("NUMERIC scale %d must be between 0 and precision %d", tl[1], tl[0])));
            typmod = ((tl[0] << 16) | tl[1]) + VARHDRSZ;
        } else {
            // A lone precision means scale 0, so numeric(5) is packed like numeric(5,0).
            typmod = (tl[0] << 16) + VARHDRSZ;
        }
    } else {
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid NUMERIC type modifier")));
    }
    QX_RETURN_INT32(typmod);
}

Datum numerictypmodout(QX_FUNCTION_ARGS)
{
    int32 typmod = QX_GETARG_INT32(0);
    char *res = (char *) palloc(64);
    // A negative modifier prints as an empty string, so an unconstrained type shows no
    // parentheses.
    if (typmod >= 0)
        snprintf(res, 64, "(%d,%d)", ((typmod - VARHDRSZ) >> 16) & 0xffff, (typmod - VARHDRSZ) & 0xffff);
    else
        *res = '\0';
    QX_RETURN_CSTRING(res);
}

Datum numeric(QX_FUNCTION_ARGS)
{
    Numeric num = QX_GETARG_NUMERIC(0);
    int32 typmod = QX_GETARG_INT32(1);

    if (NUMERIC_IS_NAN(num))
        QX_RETURN_NUMERIC(make_nan());
    if (typmod < (int32) VARHDRSZ) {
        Numeric copy = (Numeric) palloc(VARSIZE(num));
        memcpy(copy, num, VARSIZE(num));
        QX_RETURN_NUMERIC(copy);
    }

    int32 tmp = typmod - VARHDRSZ;
    int precision = (tmp >> 16) & 0xffff;
    int scale = tmp & 0xffff;
    int maxdigits = precision - scale;

    /* Fits already with no more places than the scale: only the display scale changes. */
    int ddigits = (NUMERIC_WEIGHT(num) + 1) * DEC_DIGITS;
    // No digit has to change here because trailing zeros aren't stored: 12.3 cast to numeric(7,3)
    // keeps its digits and only gets display scale 3. The digit count is rounded up to whole
    // groups, so 12.3 cast to numeric(5,2) has 4 > 3 and takes the full path, though it fits. A
    // short value must also have room for the new scale in its header.
    if (ddigits <= maxdigits && scale >= NUMERIC_DSCALE(num) &&
        (!NUMERIC_IS_SHORT(num) || scale <= NUMERIC_SHORT_DSCALE_MAX)) {
        Numeric copy = (Numeric) palloc(VARSIZE(num));
        memcpy(copy, num, VARSIZE(num));
        // In the short form the weight shares the header word, so only the scale bits are
        // replaced. In the long form the weight lies outside that word and has already been
        // copied.
        if (NUMERIC_IS_SHORT(num))
            copy->n_header = (uint16) ((num->n_header & ~NUMERIC_SHORT_DSCALE_MASK) |
                                       (scale << NUMERIC_SHORT_DSCALE_SHIFT));
        else
            copy->n_header = (uint16) (NUMERIC_SIGN(num) | (scale & NUMERIC_DSCALE_MASK));
        QX_RETURN_NUMERIC(copy);
    }

    NumericWorkVar var;
    init_var(&var);
    set_var_from_num(num, &var);
    apply_typmod(&var, typmod);
    Numeric result = make_result(&var);
    free_var(&var);
    QX_RETURN_NUMERIC(result);
}

Datum numeric_transform(QX_FUNCTION_ARGS)
{
    FuncExpr *expr = (FuncExpr *) QX_GETARG_POINTER(0);
    // ret stays null unless the cast is shown to do nothing, which requires the modifier to be a
    // non-null constant.
    Node *ret = nullptr;

    Assert(IsA(expr, FuncExpr));
    Assert(list_length(expr->args) >= 2);
    Node *typmod = (Node *) lsecond(expr->args);
    if (IsA(typmod, Const) && !((Const *) typmod)->constisnull) {
        Node *source = (Node *) linitial(expr->args);
        int32 old_typmod = exprTypmod(source);
        int32 new_typmod = DatumGetInt32(((Const *) typmod)->constvalue);
        // These fields mean nothing when old_typmod is unconstrained, so the condition below
        // checks old_typmod against VARHDRSZ before comparing them. Going from numeric(5,2) to
        // numeric(8,2) drops the cast; going to numeric(8,3) keeps it, since the display scale
        // would change.
        int32 old_scale = (old_typmod - VARHDRSZ) & 0xffff;
        int32 new_scale = (new_typmod - VARHDRSZ) & 0xffff;
        int32 old_precision = (old_typmod - VARHDRSZ) >> 16 & 0xffff;
        int32 new_precision = (new_typmod - VARHDRSZ) >> 16 & 0xffff;

        /* Unconstrained, or the same scale with no smaller precision: no value can change. */
        if (new_typmod < (int32) VARHDRSZ ||
            (old_typmod >= (int32) VARHDRSZ && new_scale == old_scale && new_precision >= old_precision))
            ret = relabel_to_typmod(source, new_typmod);
    }
    QX_RETURN_POINTER(ret);
}

/* ---- comparison and hashing ---- */

int cmp_numerics(Numeric num1, Numeric num2)
{
    // NaN equals NaN and sorts above every other value, which gives sorting a total order. Display
    // scale isn't passed to the comparison, so 1.0 and 1.00 are equal.
    if (NUMERIC_IS_NAN(num1))
        return NUMERIC_IS_NAN(num2) ? 0 : 1;
    if (NUMERIC_IS_NAN(num2))
        return -1;
    return cmp_var_common(NUMERIC_DIGITS(num1), NUMERIC_NDIGITS(num1), NUMERIC_WEIGHT(num1), NUMERIC_SIGN(num1),
                          NUMERIC_DIGITS(num2), NUMERIC_NDIGITS(num2), NUMERIC_WEIGHT(num2), NUMERIC_SIGN(num2));
}

/* Detoasted copies are freed before the comparison functions return. */
static int cmp_args(FunctionCallFrame *fcinfo)
{
    Numeric num1 = QX_GETARG_NUMERIC(0);
    Numeric num2 = QX_GETARG_NUMERIC(1);
    int result = cmp_numerics(num1, num2);
    // A pointer that differs from the original datum means that fetching the argument made a copy.
    // Only such a copy is freed; the caller's own value is left alone.
    if ((Pointer) num1 != DatumGetPointer(QX_GETARG_DATUM(0)))
        pfree(num1);
    if ((Pointer) num2 != DatumGetPointer(QX_GETARG_DATUM(1)))
        pfree(num2);
    return result;
}

Datum numeric_cmp(QX_FUNCTION_ARGS) { QX_RETURN_INT32(cmp_args(fcinfo)); }
Datum numeric_eq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(cmp_args(fcinfo) == 0); }
Datum numeric_ne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(cmp_args(fcinfo) != 0); }
Datum numeric_lt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(cmp_args(fcinfo) < 0); }
Datum numeric_le(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(cmp_args(fcinfo) <= 0); }
Datum numeric_gt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(cmp_args(fcinfo) > 0); }
Datum numeric_ge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(cmp_args(fcinfo) >= 0); }

Datum numeric_smaller(QX_FUNCTION_ARGS)
{
    Numeric num1 = QX_GETARG_NUMERIC(0);
    Numeric num2 = QX_GETARG_NUMERIC(1);
    // One of the arguments is returned as it is, so neither may be freed here. Since NaN sorts
    // highest, it is returned only when both arguments are NaN; on a tie the second argument is
    // returned.
    QX_RETURN_NUMERIC(cmp_numerics(num1, num2) < 0 ? num1 : num2);
}

Datum numeric_larger(QX_FUNCTION_ARGS)
{
    Numeric num1 = QX_GETARG_NUMERIC(0);
    Numeric num2 = QX_GETARG_NUMERIC(1);
    // A NaN on either side wins, because it compares above every number.
    QX_RETURN_NUMERIC(cmp_numerics(num1, num2) > 0 ? num1 : num2);
}

Datum hash_numeric(QX_FUNCTION_ARGS)
{
    Numeric key = QX_GETARG_NUMERIC(0);
    // The hash must agree with numeric_eq, under which all NaNs are equal, so they share one fixed
    // value.
    if (NUMERIC_IS_NAN(key))
        QX_RETURN_INT32(0);

    int weight = NUMERIC_WEIGHT(key);
    int ndigits = NUMERIC_NDIGITS(key);
    const NumericDigit *digits = NUMERIC_DIGITS(key);
    int start = 0;
    // Zero digits at both ends are skipped and the weight is adjusted for the leading ones, so
    // equal values stored with different padding hash alike. The display scale is left out for the
    // same reason.
    while (start < ndigits && digits[start] == 0) {
        start++;
        weight--;
    }
    /* Zero of every scale hashes alike. */
    if (start == ndigits)
        QX_RETURN_INT32(-1);
    int end = ndigits;
    while (end > start && digits[end - 1] == 0)
        end--;

    uint32 digit_hash = hash_any(digits + start, (end - start) * (int) sizeof(NumericDigit));
    // The weight is mixed in because the digits alone don't fix the value: 1 and 10000 both have
    // the single digit 1, at weights 0 and 1.
    QX_RETURN_INT32((int32) (digit_hash ^ (uint32) weight));
}
