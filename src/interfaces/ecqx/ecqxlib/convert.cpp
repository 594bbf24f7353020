/*
 * Host variables to and from the text form of values: every parameter is
 * sent as text and every result value arrives as text, so the conversions
 * here are all the library knows of types.
 */
#include "ecqx_int.h"
#include "ecqx_typename.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ecqx {

namespace {

// One day is 86400000000 microseconds, past the 32-bit range, so the factors are long long. Dates
// count days and timestamps count microseconds from 2000-01-01, and this constant converts between
// the two.
constexpr long long USECS_PER_DAY = 86400LL * 1000000LL;

// The offset is the distance in bytes between consecutive array elements, so row 0 is the
// variable's own address. The result may point at a value, a char pointer or a length-prefixed
// varchar, and the caller casts it by type.
char *element(const HostVar &v, long row)
{
    return static_cast<char *>(v.addr) + row * v.offset;
}

/* Days from 2000-01-01 to a proleptic Gregorian date, and back. */
long long days_from_civil(long long y, unsigned m, unsigned d)
{
    // The year is counted from March so that a leap day falls at its end. For 2000-01-01 this
    // gives y = 1999, era 4, yoe 399, doy 306 and doe 146037, and the return line then yields 0.
    y -= m <= 2;
    // C++ division truncates towards zero, so negative years are shifted by 399 first to round
    // down. Year -1 falls in era -1 with yoe 399, which keeps yoe within 0 to 399 and fit for
    // unsigned arithmetic.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. Subtracting 719468 moves the origin from 0000-03-01 to
    // 1970-01-01, and 10957 more moves it to 2000-01-01.
    return era * 146097 + (long long) doe - 719468 - 10957;
}

// The exact inverse of days_from_civil, so both must keep the same origin and the same March-based
// year. The resulting y is astronomical: 0 is 1 BC and -1 is 2 BC.
void civil_from_days(long long z, long long &y, unsigned &m, unsigned &d)
{
    z += 719468 + 10957;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // The three corrections take out the leap days before dividing by 365. On the last day of an
    // era, doe 146096, the sum is 146096 - 100 + 4 - 1 = 145999, giving year 399; without the last
    // term it would be 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = (long long) yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Here mp counts months from March as 0, so 10 and 11 are January and February, which belong
    // to the next calendar year; the following line adds that year back.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Rounds the quotient down where plain division truncates. A timestamp of -1 gives day -1, not day
// 0, which leaves the time of day as a non-negative remainder, 23:59:59.999999.
long long floor_div(long long a, long long b)
{
    long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

void append_date(std::string &out, long long days)
{
    long long y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    char buf[48];
    // The text has no year 0 or negative year: y = 0 is written as 0001 BC and y = -43 as 0044 BC.
    // The suffix is last, and host_to_text relies on that when it adds a time to the date.
    if (y > 0)
        snprintf(buf, sizeof buf, "%04lld-%02u-%02u", y, m, d);
    else
        snprintf(buf, sizeof buf, "%04lld-%02u-%02u BC", 1 - y, m, d);
    out += buf;
}

/* "YYYY-MM-DD" with an optional " BC" at the very end of the text (checked by the caller). */
bool parse_date(const char *&p, long long &days)
{
    char *end;
    errno = 0;
    long long y = strtoll(p, &end, 10);
    // Only years 1 to 5874897 pass, so a sign cannot stand in for BC. The errno test catches a
    // year too long for strtoll; month and day need none, as their clamped values fail the range
    // tests.
    if (end == p || *end != '-' || errno != 0 || y < 1 || y > 5874897)
        return false;
    p = end + 1;
    long m = strtol(p, &end, 10);
    if (end == p || *end != '-' || m < 1 || m > 12)
        return false;
    p = end + 1;
    long d = strtol(p, &end, 10);
    if (end == p || d < 1 || d > 31)
        return false;
    // On success p stands just after the day, and what follows is left to the caller: a date
    // allows the end or " BC", a timestamp expects a space and a time.
    p = end;
    days = days_from_civil(y, unsigned(m), unsigned(d));
    return true;
}

// At least one character must precede the suffix. This looks at the end of the whole text, because
// in a timestamp the era follows the time, as in "0044-03-15 12:00:00 BC", and not the date.
bool ends_with_bc(const char *text)
{
    size_t n = strlen(text);
    return n > 3 && strcmp(text + n - 3, " BC") == 0;
}

/* Days for the year of a BC date: year n BC is year 1 - n. */
long long bc_days(long long days)
{
    long long y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    return days_from_civil(1 - y, m, d);
}

// Reads hours, minutes and seconds with an optional fraction, and leaves p after the last digit
// for the caller to check. Hour 24 and second 60 are accepted and simply carry over: 24:00:00
// gives 86400000000, the start of the next day.
bool parse_time_of_day(const char *&p, long long &usecs)
{
    char *end;
    long h = strtol(p, &end, 10);
    if (end == p || *end != ':' || h < 0 || h > 24)
        return false;
    p = end + 1;
    long mi = strtol(p, &end, 10);
    if (end == p || *end != ':' || mi < 0 || mi > 59)
        return false;
    p = end + 1;
    long s = strtol(p, &end, 10);
    if (end == p || s < 0 || s > 60)
        return false;
    p = end;
    long long frac = 0;
    if (*p == '.') {
        p++;
        int n = 0;
        while (*p >= '0' && *p <= '9') {
            // Digits after the sixth are consumed but dropped, so the value is cut to
            // microseconds, not rounded, and p still ends up past the whole fraction.
            if (n < 6) {
                frac = frac * 10 + (*p - '0');
                n++;
            }
            p++;
        }
        // Scales a short fraction up to microseconds: ".5" arrives with frac 5 and n 1, and five
        // multiplications make it 500000.
        for (; n < 6; n++)
            frac *= 10;
    }
    usecs = ((h * 60LL + mi) * 60LL + s) * 1000000LL + frac;
    return true;
}

// Expects a non-negative count below one day, as the remainder after floor_div gives. A zero
// fraction is left out and any other is written with six digits: 3723500000 becomes
// "01:02:03.500000".
void append_time_of_day(std::string &out, long long usecs)
{
    char buf[48];
    long long secs = usecs / 1000000;
    long long frac = usecs % 1000000;
    snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", secs / 3600, secs / 60 % 60, secs % 60);
    out += buf;
    if (frac != 0) {
        snprintf(buf, sizeof buf, ".%06lld", frac);
        out += buf;
    }
}

/*
 * The ISO 8601 form the connection asks the server for ("P1Y2M3DT4H5M6.5S",
 * "PT0S"): months and the rest in microseconds, days counted as 24 hours.
 */
bool parse_interval(const char *text, interval &iv)
{
    const char *p = text;
    if (*p++ != 'P')
        return false;
    long long months = 0, usecs = 0;
    bool in_time = false, any = false;
    while (*p != '\0') {
        // The T changes what M means, from months to minutes. A second T is not skipped, so it
        // reaches strtod, which finds no number there, and the text is refused.
        if (*p == 'T' && !in_time) {
            in_time = true;
            p++;
            continue;
        }
        char *end;
        double num = strtod(p, &end);
        if (end == p)
            return false;
        p = end;
        // If the text ends right after a number, unit is the terminator, which both switches
        // refuse; the function then returns before p, now past the end, is read again.
        char unit = *p++;
        any = true;
        if (!in_time) {
            switch (unit) {
                case 'Y': months += (long long) num * 12; break;
                case 'M': months += (long long) num; break;
                // Weeks and days go into the microsecond part, rounded to whole microseconds.
                // "P1Y2M3DT4H5M6.5S" gives 14 months and 273906500000 microseconds.
                case 'W': usecs += (long long) llround(num * 7 * USECS_PER_DAY); break;
                case 'D': usecs += (long long) llround(num * USECS_PER_DAY); break;
                default: return false;
            }
        } else {
            switch (unit) {
                case 'H': usecs += (long long) llround(num * 3600e6); break;
                case 'M': usecs += (long long) llround(num * 60e6); break;
                case 'S': usecs += (long long) llround(num * 1e6); break;
                default: return false;
            }
        }
    }
    // Refuses a bare "P" or "PT". A zero interval must name at least one unit, as "PT0S" does.
    if (!any)
        return false;
    iv.month = long(months);
    iv.time = usecs;
    return true;
}

// Months and time keep separate signs, since neither converts into the other. A month of 14 with a
// time of -1500000 is written "14 mons -1.500000 seconds".
void append_interval(std::string &out, const interval &iv)
{
    char buf[96];
    long long t = iv.time;
    // The sign is written apart from the digits, because -500000 microseconds has a whole-second
    // part of 0, which would lose it. Negating in unsigned arithmetic also covers the smallest
    // long long, whose magnitude no long long can hold.
    const char *sign = t < 0 ? "-" : "";
    unsigned long long a = t < 0 ? 0ULL - (unsigned long long) t : (unsigned long long) t;
    snprintf(buf, sizeof buf, "%ld mons %s%llu.%06llu seconds", iv.month, sign, a / 1000000, a % 1000000);
    out += buf;
}

/* Decimal digits of a numeric text; the sign and NaN kept apart. */
struct DigitText {
    // Holds digit characters without leading or trailing zeros, and is empty for zero and NaN. The
    // weight is the power of ten of the first digit and dscale the number of decimals in the text:
    // "-0.0120" gives "12", weight -2, dscale 4, while "1200.50" gives "12005", weight 3, dscale
    // 2.
    std::string digits;
    int weight = 0;
    int dscale = 0;
    int sign = NUMERIC_POS;
};

// Accepts a sign, digits and one point, with digits on at least one side: ".5" and "5." pass, "."
// and exponent forms do not. Only the exact spelling "NaN" is taken as not a number.
bool parse_numeric_text(const char *text, DigitText &dt)
{
    const char *p = text;
    if (strcmp(p, "NaN") == 0) {
        dt.sign = NUMERIC_NAN;
        return true;
    }
    if (*p == '-' || *p == '+') {
        dt.sign = *p == '-' ? NUMERIC_NEG : NUMERIC_POS;
        p++;
    }
    std::string ip, fp;
    while (*p >= '0' && *p <= '9')
        ip += *p++;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9')
            fp += *p++;
    }
    if (*p != '\0' || (ip.empty() && fp.empty()))
        return false;
    // Taken before any zeros are stripped, so the trailing decimals of "1.50" survive as a scale
    // of 2 although the stored digits are only "15".
    dt.dscale = int(fp.size());
    size_t lead = ip.find_first_not_of('0');
    ip = lead == std::string::npos ? "" : ip.substr(lead);
    std::string all = ip + fp;
    size_t first = all.find_first_not_of('0');
    if (first == std::string::npos) {
        dt.weight = 0;
        return true;
    }
    // With the integer part's leading zeros gone, its length less one is the weight of the first
    // character. Each leading zero of the fraction lowers it by one: for "0.0120" it is 0 - 1 - 1
    // = -2.
    dt.weight = int(ip.size()) - 1 - int(first);
    all = all.substr(first);
    size_t last = all.find_last_not_of('0');
    dt.digits = all.substr(0, last + 1);
    return true;
}

// The reverse of parse_numeric_text, working on digit values 0 to 9 and not on characters.
// Positions outside the array read as zero, so stripped zeros come back.
void append_digits(std::string &out, int sign, int ndigits, int weight, int dscale, const NumericDigit *digits)
{
    if (sign == NUMERIC_NAN) {
        out += "NaN";
        return;
    }
    // Looks for a nonzero digit because zero must not carry a minus sign: a negative sign with no
    // digits and dscale 2 prints "0.00".
    bool nonzero = false;
    for (int i = 0; i < ndigits; i++)
        nonzero = nonzero || digits[i] != 0;
    if (sign == NUMERIC_NEG && nonzero)
        out += '-';
    if (weight < 0 || ndigits == 0)
        out += '0';
    // Writes the integer places from the weight down to the units. Digits 1, 2 with weight 3 give
    // "1200", the last two places lying beyond the array.
    for (int pos = weight; pos >= 0 && ndigits > 0; pos--) {
        int i = weight - pos;
        out += char('0' + (i < ndigits ? digits[i] : 0));
    }
    if (dscale > 0) {
        out += '.';
        for (int k = 1; k <= dscale; k++) {
            // Decimal place k is at index weight + k. For digits 1, 2 with weight -2 and dscale 4,
            // the indexes -1, 0, 1, 2 give "0120". Digits beyond dscale are cut without rounding.
            int i = weight + k;
            out += char('0' + (i >= 0 && i < ndigits ? digits[i] : 0));
        }
    }
}

// Returns false after raising, so that a caller can report and fail in one return statement;
// out_of_range follows the same pattern.
bool bad_format(int lineno, const char *text, const char *type)
{
    raise(lineno, ECQX_DATA_FORMAT, "22P02", "invalid input syntax for type %s: \"%s\"", type, text);
    return false;
}

bool out_of_range(int lineno, const char *text, const char *type)
{
    raise(lineno, ECQX_OUT_OF_RANGE, "22003", "value \"%s\" is out of range for type %s", text, type);
    return false;
}

bool store_signed(int lineno, int type, char *dst, const char *text)
{
    char *end;
    // The library sets errno on overflow but does not clear it on success, so an older ERANGE
    // would otherwise be taken for this conversion's.
    errno = 0;
    long long v = strtoll(text, &end, 10);
    const char *name = ecqx_type_name_of(type);
    // The whole text must be used up, so an empty text or "12.5" is a format error, while a proper
    // number such as "40000" for a short is a range error. The variable is written only after its
    // checks pass.
    if (end == text || *end != '\0')
        return bad_format(lineno, text, name);
    if (errno == ERANGE)
        return out_of_range(lineno, text, name);
    switch (type) {
        case ECQXt_short:
            if (v < SHRT_MIN || v > SHRT_MAX)
                return out_of_range(lineno, text, name);
            *reinterpret_cast<short *>(dst) = short(v);
            return true;
        case ECQXt_int:
            if (v < INT_MIN || v > INT_MAX)
                return out_of_range(lineno, text, name);
            *reinterpret_cast<int *>(dst) = int(v);
            return true;
        case ECQXt_long:
            *reinterpret_cast<long *>(dst) = long(v);
            return true;
        default:
            *reinterpret_cast<long long *>(dst) = v;
            return true;
    }
}

bool store_unsigned(int lineno, int type, char *dst, const char *text)
{
    char *end;
    errno = 0;
    const char *name = ecqx_type_name_of(type);
    const char *p = text;
    while (*p == ' ')
        p++;
    if (*p == '-') {
        /* strtoull takes "-1" as the largest value: refuse any negative but zero. */
        long long neg = strtoll(p, &end, 10);
        if (end == p || *end != '\0')
            return bad_format(lineno, text, name);
        // A "-0" falls through and is stored as 0. A negative number too large for strtoll is
        // clamped to a nonzero value, so it is refused here as well.
        if (neg != 0)
            return out_of_range(lineno, text, name);
    }
    unsigned long long v = strtoull(text, &end, 10);
    if (end == text || *end != '\0')
        return bad_format(lineno, text, name);
    if (errno == ERANGE)
        return out_of_range(lineno, text, name);
    switch (type) {
        case ECQXt_unsigned_short:
            if (v > USHRT_MAX)
                return out_of_range(lineno, text, name);
            *reinterpret_cast<unsigned short *>(dst) = (unsigned short) v;
            return true;
        case ECQXt_unsigned_int:
            if (v > UINT_MAX)
                return out_of_range(lineno, text, name);
            *reinterpret_cast<unsigned *>(dst) = unsigned(v);
            return true;
        case ECQXt_unsigned_long:
            *reinterpret_cast<unsigned long *>(dst) = (unsigned long) v;
            return true;
        default:
            *reinterpret_cast<unsigned long long *>(dst) = v;
            return true;
    }
}

bool store_float(int lineno, int type, char *dst, const char *text)
{
    char *end;
    errno = 0;
    const char *name = ecqx_type_name_of(type);
    double v = strtod(text, &end);
    if (end == text || *end != '\0')
        return bad_format(lineno, text, name);
    if (type == ECQXt_float) {
        float fv = float(v);
        // Only a finite double that becomes infinite as a float is refused, such as 1e300; an
        // input of infinity or NaN is kept as it is.
        if (std::isfinite(v) && !std::isfinite(fv))
            return out_of_range(lineno, text, name);
        *reinterpret_cast<float *>(dst) = fv;
    } else {
        *reinterpret_cast<double *>(dst) = v;
    }
    return true;
}

// Indicators have their own address and element distance, separate from the value's. Without an
// indicator this does nothing, so callers need not test first. The values stored are 0 for a
// complete value, -1 for null and the full length for a cut one.
void set_indicator(const HostVar &v, long row, long long value)
{
    if (v.ind_type == ECQXt_NO_INDICATOR || v.ind_addr == nullptr)
        return;
    char *p = static_cast<char *>(v.ind_addr) + row * v.ind_offset;
    switch (v.ind_type) {
        case ECQXt_short:
        case ECQXt_unsigned_short: *reinterpret_cast<short *>(p) = short(value); break;
        case ECQXt_int:
        case ECQXt_unsigned_int: *reinterpret_cast<int *>(p) = int(value); break;
        case ECQXt_long:
        case ECQXt_unsigned_long: *reinterpret_cast<long *>(p) = long(value); break;
        case ECQXt_long_long:
        case ECQXt_unsigned_long_long: *reinterpret_cast<long long *>(p) = value; break;
        default: break;
    }
}

// Unsigned indicators are read through the signed type of the same width, so a -1 stored in an
// unsigned short still comes back negative and means null.
long long get_indicator(const HostVar &v, long row)
{
    if (v.ind_type == ECQXt_NO_INDICATOR || v.ind_addr == nullptr)
        return 0;
    const char *p = static_cast<const char *>(v.ind_addr) + row * v.ind_offset;
    switch (v.ind_type) {
        case ECQXt_short:
        case ECQXt_unsigned_short: return *reinterpret_cast<const short *>(p);
        case ECQXt_int:
        case ECQXt_unsigned_int: return *reinterpret_cast<const int *>(p);
        case ECQXt_long:
        case ECQXt_unsigned_long: return *reinterpret_cast<const long *>(p);
        case ECQXt_long_long:
        case ECQXt_unsigned_long_long: return *reinterpret_cast<const long long *>(p);
        default: return 0;
    }
}

bool has_indicator(const HostVar &v)
{
    return v.ind_type != ECQXt_NO_INDICATOR && v.ind_addr != nullptr;
}

/* Copies a text into a character host variable: cut when too long, with the full length in the indicator. */
void store_chars(const HostVar &v, long row, char *dst, const char *text, int len)
{
    // A varchar is an int length followed directly by the bytes. It gets no terminator, so all of
    // varcharsize is usable, and the program must go by the length.
    if (v.type == ECQXt_varchar) {
        long cap = v.varcharsize;
        auto *vc = reinterpret_cast<int *>(dst);
        char *arr = dst + sizeof(int);
        long n = len <= cap ? len : cap;
        memcpy(arr, text, size_t(n));
        *vc = int(n);
        if (len > cap) {
            set_indicator(v, row, len);
            set_warning(1);
        }
        return;
    }
    // Sizes 0 and 1 have to be dealt with before the array case below, where one byte is set aside
    // for the terminator: size 0 would give a capacity of -1.
    if (v.varcharsize == 0) {
        /* A char pointer: the library allocates the copy, the program frees it. */
        char *copy = static_cast<char *>(malloc(size_t(len) + 1));
        if (copy != nullptr) {
            memcpy(copy, text, size_t(len));
            copy[len] = '\0';
        }
        *reinterpret_cast<char **>(dst) = copy;
        return;
    }
    if (v.varcharsize == 1) {
        /* A single char holds one byte and no terminator. */
        *dst = len > 0 ? text[0] : '\0';
        if (len > 1) {
            set_indicator(v, row, len);
            set_warning(1);
        }
        return;
    }
    /* An array keeps its terminator: at most size - 1 bytes of the value. */
    long cap = v.varcharsize - 1;
    // For an array of 5 and the value "abcdef", four bytes and a terminator are stored, and the
    // indicator becomes 6. Bytes are counted, not characters.
    long n = len <= cap ? len : cap;
    memcpy(dst, text, size_t(n));
    dst[n] = '\0';
    if (len > cap) {
        set_indicator(v, row, len);
        set_warning(1);
    }
}

} // namespace

// Gives a name for any code, never null, because the result goes straight into the %s of error
// messages.
const char *ecqx_type_name_of(int type)
{
    if (type == ECQXt_string)
        return "string";
    const char *name = ecqx_simple_type_name(type);
    return name != nullptr ? name : "unknown";
}

// Stores one result value in element row of the variable. False means that an error has already
// been raised, so the caller has only to stop.
bool text_to_host(int lineno, const HostVar &v, long row, const char *text, int len, bool force_indicator)
{
    char *dst = element(v, row);
    if (text == nullptr) {
        // The indicator is tried before force_indicator, so a null is an error only when the
        // program has no means of learning of it. With an indicator, the variable itself is left
        // untouched.
        if (has_indicator(v)) {
            set_indicator(v, row, -1);
            return true;
        }
        if (force_indicator) {
            raise(lineno, ECQX_MISSING_INDICATOR, "22002", "null value, no indicator parameter");
            return false;
        }
        /* Without the forced indicator a null leaves an empty value. */
        if (v.type == ECQXt_varchar)
            *reinterpret_cast<int *>(dst) = 0;
        else if ((v.type == ECQXt_char || v.type == ECQXt_unsigned_char || v.type == ECQXt_string) &&
                 v.varcharsize > 0)
            dst[0] = '\0';
        else if (v.type != ECQXt_char && v.type != ECQXt_unsigned_char && v.type != ECQXt_string && v.offset > 0)
            memset(dst, 0, size_t(v.offset));
        return true;
    }
    // Must come before the conversion: store_chars replaces this 0 with the full length when it
    // cuts the value.
    set_indicator(v, row, 0);
    switch (v.type) {
        case ECQXt_char:
        case ECQXt_unsigned_char:
        case ECQXt_string:
        case ECQXt_varchar:
            store_chars(v, row, dst, text, len);
            return true;
        case ECQXt_short:
        case ECQXt_int:
        case ECQXt_long:
        case ECQXt_long_long:
            return store_signed(lineno, v.type, dst, text);
        case ECQXt_unsigned_short:
        case ECQXt_unsigned_int:
        case ECQXt_unsigned_long:
        case ECQXt_unsigned_long_long:
            return store_unsigned(lineno, v.type, dst, text);
        case ECQXt_float:
        case ECQXt_double:
            return store_float(lineno, v.type, dst, text);
        case ECQXt_bool: {
            int b;
            if (strcmp(text, "t") == 0 || strcmp(text, "true") == 0)
                b = 1;
            else if (strcmp(text, "f") == 0 || strcmp(text, "false") == 0)
                b = 0;
            else
                return bad_format(lineno, text, "bool");
            /* C's bool is one byte; a wider element is an int. */
            if (v.offset == sizeof(int))
                *reinterpret_cast<int *>(dst) = b;
            else
                *dst = char(b);
            return true;
        }
        case ECQXt_numeric:
        case ECQXt_decimal: {
            DigitText dt;
            if (!parse_numeric_text(text, dt))
                return bad_format(lineno, text, ecqx_type_name_of(v.type));
            int n = int(dt.digits.size());
            if (v.type == ECQXt_decimal) {
                // A decimal holds its digits in a fixed array of DECSIZE. Only digits left after
                // stripping count, so "1000000" needs one place.
                if (n > DECSIZE)
                    return out_of_range(lineno, text, "decimal");
                auto *d = reinterpret_cast<decimal *>(dst);
                d->ndigits = n;
                d->weight = dt.weight;
                d->rscale = d->dscale = dt.dscale;
                d->sign = dt.sign;
                for (int i = 0; i < n; i++)
                    d->digits[i] = NumericDigit(dt.digits[size_t(i)] - '0');
                return true;
            }
            auto *num = reinterpret_cast<numeric *>(dst);
            // A numeric gets its digits in a malloc'd block. At least one byte is asked for,
            // because malloc(0) may return null, which would pass for lack of memory when the
            // value is zero.
            auto *buf = static_cast<NumericDigit *>(malloc(size_t(n > 0 ? n : 1)));
            if (buf == nullptr) {
                raise(lineno, ECQX_OUT_OF_MEMORY, "53200", "out of memory");
                return false;
            }
            for (int i = 0; i < n; i++)
                buf[i] = NumericDigit(dt.digits[size_t(i)] - '0');
            num->ndigits = n;
            num->weight = dt.weight;
            num->rscale = num->dscale = dt.dscale;
            num->sign = dt.sign;
            // Both pointers refer to the same block: buf is its start and digits the first digit
            // in use.
            num->buf = num->digits = buf;
            return true;
        }
        case ECQXt_date: {
            const char *p = text;
            long long days;
            if (!parse_date(p, days) || (*p != '\0' && strcmp(p, " BC") != 0))
                return bad_format(lineno, text, "date");
            if (ends_with_bc(text))
                days = bc_days(days);
            *reinterpret_cast<date *>(dst) = date(days);
            return true;
        }
        case ECQXt_timestamp: {
            const char *p = text;
            long long days, usecs = 0;
            // The tests run in order and stop at the first failure, so p is not followed past the
            // end of a text holding only a date. After the time, nothing but " BC" may follow; a
            // time zone is refused.
            if (!parse_date(p, days) || *p++ != ' ' || !parse_time_of_day(p, usecs) ||
                (*p != '\0' && strcmp(p, " BC") != 0))
                return bad_format(lineno, text, "timestamp");
            // The era changes only the day count; the time is still added forward from midnight.
            // 1999-12-31 23:59:59 is day -1 plus 86399000000, which is -1000000.
            if (ends_with_bc(text))
                days = bc_days(days);
            *reinterpret_cast<timestamp *>(dst) = days * USECS_PER_DAY + usecs;
            return true;
        }
        case ECQXt_interval: {
            interval iv;
            if (!parse_interval(text, iv))
                return bad_format(lineno, text, "interval");
            *reinterpret_cast<interval *>(dst) = iv;
            return true;
        }
        default:
            raise(lineno, ECQX_UNSUPPORTED, "0A000", "unsupported type code %d of an output variable", v.type);
            return false;
    }
}

// Types formatted into buf leave the switch by break and are copied to out at the end; the others
// fill out themselves and return. A null is reported through isnull with a true result, as false
// is kept for errors.
bool host_to_text(int lineno, const HostVar &v, long row, std::string &out, bool &isnull)
{
    out.clear();
    // A negative indicator makes the parameter null without the variable being read, so its
    // content may be uninitialised.
    isnull = has_indicator(v) && get_indicator(v, row) < 0;
    if (isnull)
        return true;
    const char *src = element(v, row);
    char buf[64];
    switch (v.type) {
        case ECQXt_char:
        case ECQXt_unsigned_char:
        case ECQXt_string:
            // Size 0 marks a char pointer, and a null pointer is sent as an SQL null even without
            // an indicator.
            if (v.varcharsize == 0) {
                const char *s = *reinterpret_cast<const char *const *>(src);
                if (s == nullptr)
                    isnull = true;
                else
                    out = s;
            } else {
                // An array filled to its last byte may lack a terminator; strnlen keeps the read
                // within the declared size.
                out.assign(src, strnlen(src, size_t(v.varcharsize)));
            }
            return true;
        case ECQXt_const:
        case ECQXt_char_variable:
            // These types use the address itself and ignore row, so every row sends the same text.
            out = static_cast<const char *>(v.addr);
            return true;
        case ECQXt_varchar: {
            int len = *reinterpret_cast<const int *>(src);
            // The program sets this length, so it is checked before it bounds the copy.
            if (len < 0 || len > v.varcharsize) {
                raise(lineno, ECQX_OUT_OF_RANGE, "22003", "varchar length %d is outside 0 to %ld", len, v.varcharsize);
                return false;
            }
            out.assign(src + sizeof(int), size_t(len));
            return true;
        }
        case ECQXt_short: snprintf(buf, sizeof buf, "%hd", *reinterpret_cast<const short *>(src)); break;
        case ECQXt_unsigned_short:
            snprintf(buf, sizeof buf, "%hu", *reinterpret_cast<const unsigned short *>(src));
            break;
        case ECQXt_int: snprintf(buf, sizeof buf, "%d", *reinterpret_cast<const int *>(src)); break;
        case ECQXt_unsigned_int: snprintf(buf, sizeof buf, "%u", *reinterpret_cast<const unsigned *>(src)); break;
        case ECQXt_long: snprintf(buf, sizeof buf, "%ld", *reinterpret_cast<const long *>(src)); break;
        case ECQXt_unsigned_long:
            snprintf(buf, sizeof buf, "%lu", *reinterpret_cast<const unsigned long *>(src));
            break;
        case ECQXt_long_long: snprintf(buf, sizeof buf, "%lld", *reinterpret_cast<const long long *>(src)); break;
        case ECQXt_unsigned_long_long:
            snprintf(buf, sizeof buf, "%llu", *reinterpret_cast<const unsigned long long *>(src));
            break;
        case ECQXt_bool: {
            // Makes the same choice by element size as text_to_host, so that a value stored there
            // reads back alike. Any nonzero value counts as true.
            bool b = v.offset == sizeof(int) ? *reinterpret_cast<const int *>(src) != 0 : *src != 0;
            snprintf(buf, sizeof buf, "%s", b ? "true" : "false");
            break;
        }
        case ECQXt_float:
        case ECQXt_double: {
            // Nine significant digits for a float and 17 for a double are enough to recover the
            // same binary value, at the price of long forms: a double 0.1 is sent as
            // 0.10000000000000001. NaN and infinities are spelled out by hand to have one fixed
            // form.
            double d = v.type == ECQXt_float ? double(*reinterpret_cast<const float *>(src))
                                             : *reinterpret_cast<const double *>(src);
            if (std::isnan(d))
                snprintf(buf, sizeof buf, "NaN");
            else if (std::isinf(d))
                snprintf(buf, sizeof buf, "%sInfinity", d < 0 ? "-" : "");
            else
                snprintf(buf, sizeof buf, "%.*g", v.type == ECQXt_float ? 9 : 17, d);
            break;
        }
        case ECQXt_numeric: {
            const auto *n = reinterpret_cast<const numeric *>(src);
            // The digits come from the program, so the count and pointer are checked before
            // append_digits walks them. A null pointer is accepted when there are no digits.
            if (n->ndigits < 0 || (n->ndigits > 0 && n->digits == nullptr))
                return bad_format(lineno, "numeric host variable", "numeric");
            append_digits(out, n->sign, n->ndigits, n->weight, n->dscale, n->digits);
            return true;
        }
        case ECQXt_decimal: {
            const auto *d = reinterpret_cast<const decimal *>(src);
            if (d->ndigits < 0 || d->ndigits > DECSIZE)
                return bad_format(lineno, "decimal host variable", "decimal");
            append_digits(out, d->sign, d->ndigits, d->weight, d->dscale, d->digits);
            return true;
        }
        case ECQXt_date:
            append_date(out, *reinterpret_cast<const date *>(src));
            return true;
        case ECQXt_timestamp: {
            long long ts = *reinterpret_cast<const timestamp *>(src);
            // Rounding down keeps the remainder given to append_time_of_day between 0 and one day
            // less a microsecond, also before 2000.
            long long days = floor_div(ts, USECS_PER_DAY);
            append_date(out, days);
            std::string bc;
            // append_date puts the era straight after the day, but in a timestamp it belongs after
            // the time, so it is taken off here and added back last.
            if (out.size() > 3 && out.compare(out.size() - 3, 3, " BC") == 0) {
                out.resize(out.size() - 3);
                bc = " BC";
            }
            out += ' ';
            append_time_of_day(out, ts - days * USECS_PER_DAY);
            out += bc;
            return true;
        }
        case ECQXt_interval:
            append_interval(out, *reinterpret_cast<const interval *>(src));
            return true;
        default:
            raise(lineno, ECQX_UNSUPPORTED, "0A000", "unsupported type code %d of an input variable", v.type);
            return false;
    }
    out = buf;
    return true;
}

// Several type OIDs share one code, so the four date and time types cannot be told apart from the
// result. An OID without a code comes back negated: 17 gives -17.
int sql_type_code(unsigned oid)
{
    switch (oid) {
        case 18:
        case 1042: return SQL3_CHARACTER;
        case 1700: return SQL3_NUMERIC;
        case 23: return SQL3_INTEGER;
        case 21: return SQL3_SMALLINT;
        case 700: return SQL3_REAL;
        case 701: return SQL3_DOUBLE_PRECISION;
        case 1082:
        case 1083:
        case 1114:
        case 1184: return SQL3_DATE_TIME_TIMESTAMP;
        case 1186: return SQL3_INTERVAL;
        case 25:
        case 19:
        case 1043: return SQL3_CHARACTER_VARYING;
        case 16: return SQL3_BOOLEAN;
        case 20: return SQL3_BIGINT;
        default: return -int(oid);
    }
}

} // namespace ecqx
