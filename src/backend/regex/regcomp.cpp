/*
 * The regular-expression engine's entry points.
 *
 * TODO(standin:regex): the advanced-expression engine over wide characters.
 * Until it exists, these convert to the database encoding and use the C
 * library's extended expressions, mapping byte offsets back to characters.
 */
#include "corvex.h"

#include "regex/regex.h"

#include <regex.h>

#include <cstdio>
#include <cstring>

namespace {

/* Wide characters to a NUL-terminated string of the database encoding, in palloc'd memory. */
char *to_multibyte(const qx_wchar *chars, size_t len)
{
    char *buf = static_cast<char *>(palloc(len * qx_database_encoding_max_length() + 1));
    qx_wchar2mb_with_len(chars, buf, static_cast<int32>(len));
    return buf;
}

/* The number of characters in the first nbytes bytes of s. */
long chars_before(const char *s, long nbytes)
{
    long n = 0;
    for (long i = 0; i < nbytes; i += qx_mblen(s + i))
        n++;
    return n;
}

} // namespace

int qx_regcomp(qx_regex_t *re, const qx_wchar *pattern, size_t len, int flags, Oid)
{
    re->re_nsub = 0;
    re->re_guts = nullptr;
    if ((flags & QX_REG_EXTENDED) == 0)
        return QX_REG_INVARG;
    char *text = to_multibyte(pattern, len);
    auto *compiled = static_cast<regex_t *>(palloc(sizeof(regex_t)));
    int rc = regcomp(compiled, text, REG_EXTENDED);
    pfree(text);
    if (rc != 0) {
        regfree(compiled);
        pfree(compiled);
        return rc == REG_ESPACE ? QX_REG_ESPACE : QX_REG_BADPAT;
    }
    re->re_nsub = compiled->re_nsub;
    re->re_guts = compiled;
    return QX_REG_OKAY;
}

int qx_regexec(qx_regex_t *re, const qx_wchar *string, size_t len, size_t search_start, void *, size_t nmatch,
               qx_regmatch_t pmatch[], int)
{
    if (re->re_guts == nullptr || search_start > len)
        return QX_REG_INVARG;
    char *text = to_multibyte(string + search_start, len - search_start);
    regmatch_t *slots = nmatch > 0 ? static_cast<regmatch_t *>(palloc(nmatch * sizeof(regmatch_t))) : nullptr;
    int rc = regexec(static_cast<regex_t *>(re->re_guts), text, nmatch, slots, 0);
    if (rc == 0) {
        for (size_t i = 0; i < nmatch; i++) {
            if (slots[i].rm_so < 0) {
                pmatch[i].rm_so = pmatch[i].rm_eo = -1;
                continue;
            }
            pmatch[i].rm_so = static_cast<long>(search_start) + chars_before(text, slots[i].rm_so);
            pmatch[i].rm_eo = static_cast<long>(search_start) + chars_before(text, slots[i].rm_eo);
        }
    }
    if (slots != nullptr)
        pfree(slots);
    pfree(text);
    if (rc == 0)
        return QX_REG_OKAY;
    return rc == REG_NOMATCH ? QX_REG_NOMATCH : QX_REG_ESPACE;
}

size_t qx_regerror(int errcode, const qx_regex_t *, char *errbuf, size_t errbuf_size)
{
    const char *text;
    switch (errcode) {
    case QX_REG_OKAY:
        text = "no errors detected";
        break;
    case QX_REG_NOMATCH:
        text = "failed to match";
        break;
    case QX_REG_BADPAT:
        text = "invalid regular expression";
        break;
    case QX_REG_ESPACE:
        text = "out of memory";
        break;
    case QX_REG_INVARG:
        text = "invalid argument to regex function";
        break;
    default:
        text = "*** unknown regex error code ***";
        break;
    }
    size_t full = strlen(text) + 1;
    if (errbuf_size > 0)
        snprintf(errbuf, errbuf_size, "%s", text);
    return full;
}

void qx_regfree(qx_regex_t *re)
{
    if (re->re_guts != nullptr) {
        regfree(static_cast<regex_t *>(re->re_guts));
        pfree(re->re_guts);
        re->re_guts = nullptr;
    }
}
