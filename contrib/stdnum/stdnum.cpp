// EAN-13, ISBN, ISMN, ISSN and UPC numbers. Every one is stored as its EAN-13
// number times two, bit 0 flagging a number accepted with a wrong check
// digit, so all of them compare and index as int8. Input reads every written
// form; output hyphenates by the range tables, in the EAN-13 or the short form.
#include "corvex.h"

#include "fmgr.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/memutils.h"
#include "utils/palloc.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "ean13_ranges.h"
#include "isbn_ranges.h"

QX_MODULE_MAGIC;

namespace {

enum StdnumType { INVALID = 0, ANY, EAN13, ISBN, ISMN, ISSN, UPC };

const char *const stdnum_names[] = {"EAN13/UPC/ISxN", "EAN13/UPC/ISxN", "EAN13", "ISBN", "ISMN", "ISSN", "UPC"};

using RangeTable = const char *const (*)[2];
using RangeIndex = const unsigned (*)[2];

const char *const ISBN_range_new[][2] = {{"10-00", "10-19"},           {"10-200", "10-699"},
                                         {"10-7000", "10-8999"},       {"10-90000", "10-97599"},
                                         {"10-976000", "10-999999"},   {nullptr, nullptr}};
const unsigned ISBN_index_new[10][2] = {{0, 0}, {0, 5}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}};

const char *const ISMN_range[][2] = {{"0-000", "0-099"},         {"0-1000", "0-3999"},
                                     {"0-40000", "0-69999"},     {"0-700000", "0-899999"},
                                     {"0-9000000", "0-9999999"}, {nullptr, nullptr}};
const unsigned ISMN_index[10][2] = {{0, 5}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}};

const char *const ISSN_range[][2] = {{"0000-000", "9999-999"}, {nullptr, nullptr}};
const unsigned ISSN_index[10][2] = {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}};

const char *const UPC_range[][2] = {{nullptr, nullptr}};
const unsigned UPC_index[10][2] = {};

constexpr uint64 MAX_EAN = UINT64CONST(9999999999999);

/* The weak input mode of this process: wrong check digits are stored flagged. */
bool g_weak = false;
bool g_initialized = false;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/* EAN-13 and UPC: weights 1, 3, 1, ... over the first size - 1 digits. */
unsigned checkdig(const char *num, unsigned size)
{
    unsigned sum = 0, pos = 0;
    for (; *num && size > 1; num++) {
        if (!is_digit(*num))
            continue;
        sum += (pos % 2 == 0 ? 1 : 3) * (unsigned) (*num - '0');
        pos++;
        size--;
    }
    unsigned s = sum % 10;
    return s == 0 ? 0 : 10 - s;
}

/* ISBN-10 and ISSN: weights size, size - 1, ..., 2; 10 is written X. */
unsigned weight_checkdig(const char *num, unsigned size)
{
    unsigned sum = 0;
    for (; *num && size > 1; num++) {
        if (!is_digit(*num))
            continue;
        sum += size * (unsigned) (*num - '0');
        size--;
    }
    unsigned r = sum % 11;
    return r == 0 ? 0 : 11 - r;
}

char check_char(unsigned d) { return d == 10 ? 'X' : (char) ('0' + d); }

int64 str2ean(const char *num)
{
    int64 ean = 0;
    for (; *num; num++)
        if (is_digit(*num))
            ean = 10 * ean + (*num - '0');
    return ean * 2;
}

[[noreturn]] void invalid_syntax(StdnumType accept, const char *str, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                errmsg("invalid input syntax for %s number: \"%s\"", stdnum_names[accept], str)));
}

[[noreturn]] void wrong_type(StdnumType found, StdnumType accept, const char *str,
                             const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                errmsg("cannot cast %s to %s for number: \"%s\"", stdnum_names[found], stdnum_names[accept], str)));
}

[[noreturn]] void out_of_range(const char *value, const char *type_name, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                errmsg("value \"%s\" is out of range for %s type", value, type_name)));
}

/* The subtype an EAN-13's digits name. */
StdnumType ean_subtype(const char *digits)
{
    if (digits[0] == '0')
        return UPC;
    if (std::strncmp(digits, "977", 3) == 0)
        return ISSN;
    if (std::strncmp(digits, "9790", 4) == 0)
        return ISMN;
    if (std::strncmp(digits, "978", 3) == 0 || std::strncmp(digits, "979", 3) == 0)
        return ISBN;
    return EAN13;
}

int64 string2ean(const char *str, StdnumType accept)
{
    char buf[17];
    std::memset(buf, ' ', 16);
    buf[16] = '\0';
    char *aux = buf + 3;
    StdnumType type = INVALID;
    unsigned length = 0;
    bool valid = true, magic = false;

    for (const char *p = str; *p; p++) {
        bool last = p[1] == '!' || p[1] == '\0';
        bool digit = is_digit(*p);
        if (*p == '?' && last) {
            digit = true;
            magic = true;
        }
        bool digit_or_x = digit || *p == 'X' || *p == 'x';
        if (length == 0 && (*p == 'M' || *p == 'm')) {
            if (type != INVALID)
                invalid_syntax(accept, str);
            type = ISMN;
            aux[length++] = 'M';
        } else if (length == 7 && digit_or_x && last) {
            if (type != INVALID)
                invalid_syntax(accept, str);
            type = ISSN;
            aux[length++] = (char) std::toupper((unsigned char) *p);
        } else if (length == 9 && digit_or_x && last) {
            if (type != INVALID && type != ISMN)
                invalid_syntax(accept, str);
            if (type == INVALID)
                type = ISBN;
            aux[length++] = (char) std::toupper((unsigned char) *p);
        } else if (length == 11 && digit && last) {
            if (type != INVALID)
                invalid_syntax(accept, str);
            type = UPC;
            aux[length++] = *p;
        } else if (*p == '-' || *p == ' ') {
            continue;
        } else if (*p == '!' && p[1] == '\0') {
            if (!magic)
                valid = false;
            magic = true;
        } else if (!digit) {
            invalid_syntax(accept, str);
        } else {
            if (length >= 13)
                out_of_range(str, stdnum_names[accept]);
            aux[length++] = *p;
        }
    }

    char check;
    switch (length) {
    case 13:
        if (type != INVALID)
            invalid_syntax(accept, str);
        type = EAN13;
        check = aux[12];
        break;
    case 12:
        if (type != UPC)
            invalid_syntax(accept, str);
        check = aux[11];
        break;
    case 10:
        if (type != ISBN && type != ISMN)
            invalid_syntax(accept, str);
        check = aux[9];
        break;
    case 8:
        if (type != INVALID && type != ISSN)
            invalid_syntax(accept, str);
        type = ISSN;
        check = aux[7];
        break;
    default:
        invalid_syntax(accept, str);
    }
    unsigned written = check == 'X' ? 10 : (unsigned) (check - '0');

    if ((accept == EAN13 && type != EAN13) || (accept != ANY && type != EAN13 && type != accept))
        wrong_type(type, accept, str);

    /* Complete the EAN-13 digits and compute the check digit the number should have. */
    unsigned computed = 0;
    switch (type) {
    case EAN13: {
        computed = checkdig(aux, 13);
        StdnumType sub = ean_subtype(aux);
        if (accept != EAN13 && accept != ANY && sub != accept)
            wrong_type(sub, accept, str);
        break;
    }
    case ISMN:
        std::memcpy(buf, "979", 3);
        aux[0] = '0';
        computed = checkdig(buf, 13);
        break;
    case ISBN:
        std::memcpy(buf, "978", 3);
        computed = weight_checkdig(aux, 10);
        break;
    case ISSN:
        std::memcpy(buf, "977", 3);
        aux[7] = '0';
        aux[8] = '0';
        computed = weight_checkdig(aux, 8);
        break;
    case UPC:
        buf[2] = '0';
        computed = checkdig(buf + 2, 13);
        break;
    default:
        break;
    }
    if (valid && !magic && computed != written)
        valid = false;

    char *start = buf;
    while (*start == ' ')
        start++;
    start[12] = check_char(checkdig(start, 13));
    start[13] = '\0';

    if (!valid && !magic) {
        if (g_weak)
            return str2ean(start) + 1;
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid check digit for %s number: \"%s\", should be %c", stdnum_names[accept], str,
                               check_char(computed))));
    }
    return str2ean(start) + (valid ? 0 : 1);
}

/*
 * Finds the row of the table whose patterns enclose the digits at in, by a
 * binary search among the rows of in's leading digit. On a match writes the
 * digits grouped as the row's pattern into out followed by "-", sets
 * *consumed to the digits used and returns true.
 */
bool hyphenate(std::string &out, const char *in, RangeTable range, RangeIndex index, int *consumed)
{
    if (!is_digit(in[0]))
        return false;
    int d = in[0] - '0';
    int lower = (int) index[d][0] - 1;
    int upper = (int) (index[d][0] + index[d][1]);
    int step = (upper - lower) / 2;
    if (step == 0)
        return false;
    int search = lower + step;
    for (;;) {
        const char *bi = in;
        const char *bl = range[search][0];
        const char *bu = range[search][1];
        bool above = false, below = false, matched = false;
        for (;;) {
            if ((above || *bi >= *bl) && (below || *bi <= *bu)) {
                if (*bi > *bl)
                    above = true;
                if (*bi < *bu)
                    below = true;
                if (above && below) {
                    matched = true;
                    break;
                }
                bi++, bl++, bu++;
                if (!*bl || !*bu || !*bi) {
                    matched = true;
                    break;
                }
                if (!is_digit(*bl))
                    bl++, bu++;
            } else {
                if (*bi < *bl && !above)
                    upper = search;
                else
                    lower = search;
                break;
            }
        }
        if (matched)
            break;
        step = (upper - lower) / 2;
        search = lower + step;
        if (step == 0)
            return false;
    }
    int used = 0;
    for (const char *p = range[search][0]; *p && in[used]; p++) {
        if (*p == '-')
            out += '-';
        else
            out += in[used++];
    }
    out += '-';
    *consumed = used;
    return true;
}

std::string ean2string(int64 value, bool short_form)
{
    const char *marker = (value & 1) ? "!" : "";
    uint64 number = (uint64) value >> 1;
    char digits[32];
    std::snprintf(digits, sizeof(digits), "%013llu", (unsigned long long) number);
    if (number > MAX_EAN)
        out_of_range(digits, stdnum_names[ANY]);

    std::string text;
    int used = 0;
    if (!hyphenate(text, digits, EAN13_range, EAN13_index, &used))
        return std::string(digits, 12) + "-" + digits[12] + marker;

    StdnumType type;
    RangeTable table = nullptr;
    RangeIndex index = nullptr;
    if (std::strncmp(digits, "978", 3) == 0) {
        type = ISBN, table = ISBN_range, index = ISBN_index;
    } else if (std::strncmp(digits, "977", 3) == 0) {
        type = ISSN, table = ISSN_range, index = ISSN_index;
    } else if (std::strncmp(digits, "9790", 4) == 0) {
        type = ISMN, table = ISMN_range, index = ISMN_index;
    } else if (std::strncmp(digits, "979", 3) == 0) {
        type = ISBN, table = ISBN_range_new, index = ISBN_index_new;
    } else if (digits[0] == '0') {
        type = UPC, table = UPC_range, index = UPC_index;
    } else {
        type = EAN13;
    }
    int rest = 3;
    int group = 0;
    if (table != nullptr && hyphenate(text, digits + 3, table, index, &group))
        rest += group;
    text.append(digits + rest, 12 - rest);
    text += '-';
    text += digits[12];
    text += marker;
    if (!short_form)
        return text;

    /*
     * The ISBN and ISMN short forms keep the "!" of a flagged value; the
     * ISSN and UPC ones are exactly 9 characters and 12 digits, without it.
     */
    switch (type) {
    case ISBN: {
        std::string s = text.substr(4, text.size() - 4 - std::strlen(marker) - 1);
        s += check_char(weight_checkdig(s.c_str(), 10));
        return s + marker;
    }
    case ISMN: {
        std::string s = text.substr(4);
        s[0] = 'M';
        return s;
    }
    case ISSN: {
        std::string s = text.substr(4, 8);
        s += check_char(weight_checkdig(s.c_str(), 8));
        return s;
    }
    case UPC: {
        std::string s;
        for (char c : text.substr(1))
            if (is_digit(c))
                s += c;
        return s;
    }
    default:
        return text;
    }
}

int64 ean2stdnum(int64 value, StdnumType accept)
{
    uint64 number = (uint64) value >> 1;
    char digits[32];
    std::snprintf(digits, sizeof(digits), "%013llu", (unsigned long long) number);
    if (number > MAX_EAN)
        out_of_range(digits, stdnum_names[ANY]);
    StdnumType type = ean_subtype(digits);
    if (accept == ANY || accept == EAN13 || accept == type)
        return value;
    if (type == EAN13)
        wrong_type(EAN13, accept, digits);
    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("cannot cast EAN13(%s) to %s for number: \"%s\"", stdnum_names[type], stdnum_names[accept],
                           digits)));
}

Datum output(const std::string &s) { return CStringGetDatum(MemoryContextStrdup(CurrentMemoryContext, s.c_str())); }

} // namespace

/* Sets the initialised mark that nothing reads; kept as an exported routine. */
extern "C" bool initialize()
{
    g_initialized = true;
    return true;
}

QX_FUNCTION_INFO_V1(ean13_in) { QX_RETURN_INT64(string2ean(QX_GETARG_CSTRING(0), EAN13)); }
QX_FUNCTION_INFO_V1(isbn_in) { QX_RETURN_INT64(string2ean(QX_GETARG_CSTRING(0), ISBN)); }
QX_FUNCTION_INFO_V1(ismn_in) { QX_RETURN_INT64(string2ean(QX_GETARG_CSTRING(0), ISMN)); }
QX_FUNCTION_INFO_V1(issn_in) { QX_RETURN_INT64(string2ean(QX_GETARG_CSTRING(0), ISSN)); }
QX_FUNCTION_INFO_V1(upc_in) { QX_RETURN_INT64(string2ean(QX_GETARG_CSTRING(0), UPC)); }

QX_FUNCTION_INFO_V1(ean13_out) { return output(ean2string(QX_GETARG_INT64(0), false)); }
QX_FUNCTION_INFO_V1(stdnum_out) { return output(ean2string(QX_GETARG_INT64(0), true)); }

QX_FUNCTION_INFO_V1(isbn_cast_from_ean13) { QX_RETURN_INT64(ean2stdnum(QX_GETARG_INT64(0), ISBN)); }
QX_FUNCTION_INFO_V1(ismn_cast_from_ean13) { QX_RETURN_INT64(ean2stdnum(QX_GETARG_INT64(0), ISMN)); }
QX_FUNCTION_INFO_V1(issn_cast_from_ean13) { QX_RETURN_INT64(ean2stdnum(QX_GETARG_INT64(0), ISSN)); }
QX_FUNCTION_INFO_V1(upc_cast_from_ean13) { QX_RETURN_INT64(ean2stdnum(QX_GETARG_INT64(0), UPC)); }

QX_FUNCTION_INFO_V1(is_valid) { QX_RETURN_BOOL((QX_GETARG_INT64(0) & 1) == 0); }
QX_FUNCTION_INFO_V1(make_valid) { QX_RETURN_INT64(QX_GETARG_INT64(0) & ~INT64CONST(1)); }

QX_FUNCTION_INFO_V1(accept_weak_input)
{
    g_weak = QX_GETARG_BOOL(0);
    QX_RETURN_BOOL(g_weak);
}

QX_FUNCTION_INFO_V1(weak_input_status)
{
    (void) fcinfo;
    QX_RETURN_BOOL(g_weak);
}
