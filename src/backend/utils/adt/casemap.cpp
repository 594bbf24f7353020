/*
 * Case mapping of strings. Three paths, chosen by the collation and the
 * database encoding: plain ASCII when the collation classifies as C or
 * POSIX; the platform's wide-character functions when the encoding has
 * characters of more than one byte; byte by byte under the process ctype
 * otherwise.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "utils/casemap.h"
#include "utils/qx_locale.h"

#include "port/strcase.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cwctype>

namespace {

enum class CaseMode { Lower, Upper, Initcap };

const char *sql_function_name(CaseMode mode)
{
    switch (mode) {
    case CaseMode::Lower:
        return "lower()";
    case CaseMode::Upper:
        return "upper()";
    case CaseMode::Initcap:
        return "initcap()";
    }
    return "lower()";
}

void require_collation(Oid collid, CaseMode mode, const char *routine = __builtin_FUNCTION())
{
    if (!OidIsValid(collid))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INDETERMINATE_COLLATION),
                    errmsg("could not determine which collation to use for %s function", sql_function_name(mode)),
                    errhint("Use the COLLATE clause to set the collation explicitly.")));
}

bool is_ascii_alnum(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

/*
 * Maps the bytes of s up to its NUL in place. Initial capitals decide from
 * the byte just written whether the next one starts a word.
 */
template <typename Lower, typename Upper, typename IsWordChar>
void map_bytes(char *s, CaseMode mode, Lower lower, Upper upper, IsWordChar is_word_char)
{
    bool in_word = false;
    for (char *p = s; *p != '\0'; p++) {
        unsigned char c = (unsigned char) *p;
        switch (mode) {
        case CaseMode::Lower:
            c = lower(c);
            break;
        case CaseMode::Upper:
            c = upper(c);
            break;
        case CaseMode::Initcap:
            c = in_word ? lower(c) : upper(c);
            in_word = is_word_char(c);
            break;
        }
        *p = (char) c;
    }
}

/* The wide-character count that keeps a 32-bit signed byte count. */
constexpr size_t MAX_WIDE_CHARS = (size_t) INT_MAX / sizeof(wchar_t);

char *map_wide(const char *buff, size_t nbytes, Oid collid, CaseMode mode, const char *routine = __builtin_FUNCTION())
{
    CollationLocale locale = 0;
    if (collid != DEFAULT_COLLATION_OID) {
        require_collation(collid, mode, routine);
        locale = qx_newlocale_from_collation(collid);
    }
    if (nbytes + 1 > MAX_WIDE_CHARS)
        ereport_as(routine, ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));

    wchar_t *workspace = (wchar_t *) palloc(sizeof(wchar_t) * (nbytes + 1));
    /* The conversion stops at the first NUL; the count never exceeds nbytes. */
    size_t nchars = char2wchar(workspace, nbytes + 1, buff, nbytes, locale);
    workspace[std::min(nchars, nbytes)] = L'\0';

    bool in_word = false;
    size_t curr_char = 0;
    for (; workspace[curr_char] != L'\0'; curr_char++) {
        wint_t c = (wint_t) workspace[curr_char];
        switch (mode) {
        case CaseMode::Lower:
            c = towlower(c);
            break;
        case CaseMode::Upper:
            c = towupper(c);
            break;
        case CaseMode::Initcap:
            c = in_word ? towlower(c) : towupper(c);
            in_word = iswalnum(c) != 0;
            break;
        }
        workspace[curr_char] = (wchar_t) c;
    }

    size_t result_size = curr_char * (size_t) qx_database_encoding_max_length() + 1;
    char *result = (char *) palloc(result_size);
    size_t written = wchar2char(result, workspace, result_size, locale);
    /* A character the locale cannot write back leaves an empty result. */
    if (written == (size_t) -1)
        written = 0;
    result[std::min(written, result_size - 1)] = '\0';
    pfree(workspace);
    return result;
}

char *map_case(const char *buff, size_t nbytes, Oid collid, CaseMode mode, const char *routine = __builtin_FUNCTION())
{
    if (buff == nullptr)
        return nullptr;

    if (lc_ctype_is_c(collid)) {
        char *result = pnstrdup(buff, nbytes);
        map_bytes(result, mode, qx_ascii_tolower, qx_ascii_toupper, is_ascii_alnum);
        return result;
    }
    if (qx_database_encoding_max_length() > 1)
        return map_wide(buff, nbytes, collid, mode, routine);

    /* Single-byte encodings map under the process ctype, whatever the collation. */
    require_collation(collid, mode, routine);
    char *result = pnstrdup(buff, nbytes);
    map_bytes(result, mode, qx_tolower, qx_toupper, [](unsigned char c) { return isalnum(c) != 0; });
    return result;
}

} // namespace

char *str_tolower(const char *buff, size_t nbytes, Oid collid)
{
    return map_case(buff, nbytes, collid, CaseMode::Lower);
}

char *str_toupper(const char *buff, size_t nbytes, Oid collid)
{
    return map_case(buff, nbytes, collid, CaseMode::Upper);
}

char *str_initcap(const char *buff, size_t nbytes, Oid collid)
{
    return map_case(buff, nbytes, collid, CaseMode::Initcap);
}

char *str_tolower_z(const char *buff, Oid collid)
{
    return buff == nullptr ? nullptr : str_tolower(buff, strlen(buff), collid);
}

char *str_toupper_z(const char *buff, Oid collid)
{
    return buff == nullptr ? nullptr : str_toupper(buff, strlen(buff), collid);
}

char *str_initcap_z(const char *buff, Oid collid)
{
    return buff == nullptr ? nullptr : str_initcap(buff, strlen(buff), collid);
}
