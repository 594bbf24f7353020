/*
 * The locale form of numbers: the decimal point, thousands separator and
 * grouping of the locale, put into a number's text for numericlocale.
 */
#include "corvex_fe.h"

#include "fe_utils/print.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>

/* The locale's numeric conventions, set once by setDecimalLocale. */
static char *decimal_point;
static char *thousands_sep;
static int groupdigits;

void setDecimalLocale()
{
    const struct lconv *extlconv = localeconv();
    decimal_point = qx_strdup(*extlconv->decimal_point != '\0' ? extlconv->decimal_point : ".");
    groupdigits = *extlconv->grouping != '\0' ? atoi(extlconv->grouping) : 0;
    if (groupdigits <= 0)
        groupdigits = 3;
    if (*extlconv->thousands_sep != '\0')
        thousands_sep = qx_strdup(extlconv->thousands_sep);
    else
        thousands_sep = qx_strdup(strcmp(decimal_point, ",") != 0 ? "," : ".");
}

/*
 * Only a plain decimal number is grouped: an optional sign, digits, and an
 * optional fraction. Anything else (Infinity, NaN, 1e+20) would be cut into
 * nonsense groups, so it is printed as it came.
 */
static bool is_plain_number(const char *text, size_t *int_digits)
{
    const char *p = text;
    if (*p == '-' || *p == '+')
        p++;
    const char *digits = p;
    while (isdigit(static_cast<unsigned char>(*p)))
        p++;
    *int_digits = size_t(p - digits);
    if (*p == '.') {
        p++;
        while (isdigit(static_cast<unsigned char>(*p)))
            p++;
    }
    return *p == '\0' && (*int_digits > 0 || p > digits + 1);
}

char *format_numeric_locale(const char *text)
{
    if (decimal_point == nullptr)
        setDecimalLocale();
    size_t n;
    if (!is_plain_number(text, &n))
        return qx_strdup(text);
    size_t group = size_t(groupdigits);
    size_t seplen = strlen(thousands_sep);
    size_t extra = 0;
    if (n > 0)
        extra = (n / group - (n % group == 0 ? 1 : 0)) * seplen;
    if (strchr(text, '.') != nullptr)
        extra += strlen(decimal_point) - 1;
    auto out = static_cast<char *>(qx_local_malloc(strlen(text) + extra + 1));
    char *o = out;
    const char *p = text;
    if (*p == '-' || *p == '+')
        *o++ = *p++;
    size_t leading = n % group;
    if (leading == 0)
        leading = group;
    for (size_t i = 0; *p != '\0'; i++, p++) {
        if (*p == '.') {
            strcpy(o, decimal_point);
            o += strlen(decimal_point);
            strcpy(o, p + 1);
            o += strlen(p + 1);
            break;
        }
        if (i > 0 && i >= leading && (i - leading) % group == 0) {
            memcpy(o, thousands_sep, seplen);
            o += seplen;
        }
        *o++ = *p;
    }
    *o = '\0';
    return out;
}
