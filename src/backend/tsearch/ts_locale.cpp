/*
 * Character classes and lower-casing for text search, and the line reader
 * of its data files. Single-byte characters and the POSIX locale take the
 * one-byte platform functions; others go through wide characters.
 */
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "mb/qx_wchar.h"
#include "storage/fd.h"
#include "tsearch/ts_locale.h"
#include "utils/memutils.h"
#include "utils/qx_locale.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cwctype>

namespace {

/* One character widened; the buffer of two holds it and its terminator. */
template <typename OneByte, typename Wide>
int classify(const char *ptr, OneByte one_byte, Wide wide)
{
    int clen = qx_mblen(ptr);
    if (clen == 1 || lc_ctype_is_c(DEFAULT_COLLATION_OID))
        return one_byte(*(const unsigned char *) ptr);
    wchar_t character[2];
    char2wchar(character, 2, ptr, (size_t) clen, 0);
    return wide((wint_t) character[0]);
}

/*
 * The lower case of each ASCII byte as the wide-character path below gives
 * it in this process's locale (which is fixed once the backend runs), or -1
 * where that path gives anything but one ASCII byte; learned on first use.
 * The path widens, lowers and narrows character by character, so a word of
 * such bytes comes out as these bytes one after the other.
 */
struct WideAsciiLower {
    bool learned = false;
    int16 lower[0x80];
};
WideAsciiLower wide_ascii;

void learn_wide_ascii_lower()
{
    for (int c = 0; c < 0x80; c++) {
        wide_ascii.lower[c] = -1;
        char in[2] = {(char) c, '\0'};
        wchar_t wide[2] = {0, 0};
        if (c == 0 || mbstowcs(wide, in, 2) != 1 || wide[0] != (wchar_t) c)
            continue;
        wchar_t lowered[2] = {(wchar_t) towlower((wint_t) wide[0]), L'\0'};
        char out[MB_LEN_MAX + 1];
        size_t n = wcstombs(out, lowered, sizeof(out));
        if (n == 1 && (unsigned char) out[0] < 0x80 && out[0] != '\0')
            wide_ascii.lower[c] = (int16) (unsigned char) out[0];
    }
    wide_ascii.learned = true;
}

/* str lower-cased by the table when its first len bytes (up to a zero byte) all have an entry; else nullptr. */
char *lower_ascii_by_table(const char *str, int len, int *outlen)
{
    if (!wide_ascii.learned)
        learn_wide_ascii_lower();
    const auto *in = reinterpret_cast<const unsigned char *>(str);
    int n = 0;
    while (n < len && in[n] != 0) {
        if (in[n] >= 0x80 || wide_ascii.lower[in[n]] < 0)
            return nullptr;
        n++;
    }
    char *out = (char *) palloc((Size) n + 1);
    for (int i = 0; i < n; i++)
        out[i] = (char) wide_ascii.lower[in[i]];
    out[n] = '\0';
    *outlen = n;
    return out;
}

void tsearch_readline_callback(void *arg)
{
    auto *stp = static_cast<TsearchFileReader *>(arg);
    /* The line may hold invalid bytes; it is what was read, shown as such. */
    if (stp->curline != nullptr)
        errcontext("line %d of configuration file \"%s\": \"%s\"", stp->lineno, stp->filename, stp->curline);
    else
        errcontext("line %d of configuration file \"%s\"", stp->lineno, stp->filename);
}

} // namespace

int t_isdigit(const char *ptr)
{
    return classify(ptr, [](int c) { return isdigit(c); }, [](wint_t c) { return iswdigit(c); });
}

int t_isspace(const char *ptr)
{
    return classify(ptr, [](int c) { return isspace(c); }, [](wint_t c) { return iswspace(c); });
}

int t_isalpha(const char *ptr)
{
    return classify(ptr, [](int c) { return isalpha(c); }, [](wint_t c) { return iswalpha(c); });
}

int t_isprint(const char *ptr)
{
    return classify(ptr, [](int c) { return isprint(c); }, [](wint_t c) { return iswprint(c); });
}

bool tsearch_readline_begin(TsearchFileReader *stp, const char *filename)
{
    stp->fp = AllocateFile(filename, "r");
    if (stp->fp == nullptr)
        return false;
    stp->filename = filename;
    stp->lineno = 0;
    stp->curline = nullptr;
    stp->cb.callback = tsearch_readline_callback;
    stp->cb.arg = stp;
    error_context_push(&stp->cb);
    return true;
}

char *tsearch_readline(TsearchFileReader *stp)
{
    stp->lineno++;
    stp->curline = nullptr;
    /* Keep the raw line for the context while it is checked and converted. */
    char buf[4096];
    if (fgets(buf, sizeof(buf), stp->fp) == nullptr)
        return nullptr;
    stp->curline = buf;
    int len = (int) strlen(buf);
    (void) qx_verify_mbstr(QX_UTF8, buf, len, false);
    char *converted = qx_any_to_server(buf, len, QX_UTF8);
    char *result = converted == buf ? pnstrdup(buf, (Size) len) : converted;
    stp->curline = result;
    return result;
}

char *tsearch_readline_representable(TsearchFileReader *stp)
{
    for (;;) {
        MemoryContext oldcxt = CurrentMemoryContext;
        char *line = nullptr;
        bool skipped = false;
        QX_TRY();
        {
            line = tsearch_readline(stp);
        }
        QX_CATCH();
        {
            MemoryContextSwitchTo(oldcxt);
            /* The raw line was in the reader's frame, which is gone. */
            stp->curline = nullptr;
            ErrorData *edata = CopyErrorData();
            bool untranslatable = edata->sqlstate == ERRCODE_UNTRANSLATABLE_CHARACTER;
            FreeErrorData(edata);
            if (!untranslatable)
                QX_RE_THROW();
            FlushErrorState();
            skipped = true;
        }
        QX_END_TRY();
        if (!skipped)
            return line;
    }
}

void tsearch_readline_end(TsearchFileReader *stp)
{
    FreeFile(stp->fp);
    error_context_pop(&stp->cb);
}

char *t_readline(FILE *fp)
{
    char buf[4096];
    if (fgets(buf, sizeof(buf), fp) == nullptr)
        return nullptr;
    int len = (int) strlen(buf);
    (void) qx_verify_mbstr(QX_UTF8, buf, len, false);
    char *converted = qx_any_to_server(buf, len, QX_UTF8);
    return converted == buf ? pnstrdup(buf, (Size) len) : converted;
}

char *lowerstr(const char *str) { return lowerstr_with_len(str, (int) strlen(str)); }

char *lowerstr_with_len(const char *str, int len)
{
    int outlen = 0;
    return lowerstr_measured(str, len, &outlen);
}

char *lowerstr_measured(const char *str, int len, int *outlen)
{
    if (len == 0) {
        *outlen = 0;
        return pstrdup("");
    }
    if (qx_database_encoding_max_length() == 1 || lc_ctype_is_c(DEFAULT_COLLATION_OID)) {
        char *out = (char *) palloc((Size) len + 1);
        const auto *in = reinterpret_cast<const unsigned char *>(str);
        int n = 0;
#ifdef __GLIBC__
        /* tolower's own table, fetched once instead of by a call per byte. */
        const int32_t *lower = *__ctype_tolower_loc();
        for (; n < len && in[n] != 0; n++)
            out[n] = (char) lower[in[n]];
#else
        for (; n < len && in[n] != 0; n++)
            out[n] = (char) tolower(in[n]);
#endif
        out[n] = '\0';
        *outlen = n;
        return out;
    }
    if (char *ascii = lower_ascii_by_table(str, len, outlen))
        return ascii;
    wchar_t *wstr = (wchar_t *) palloc(sizeof(wchar_t) * ((Size) len + 1));
    size_t wlen = char2wchar(wstr, (size_t) len + 1, str, (size_t) len, 0);
    if (wlen > (size_t) len)
        wlen = (size_t) len;
    wstr[wlen] = L'\0';
    for (wchar_t *wptr = wstr; *wptr != L'\0'; wptr++)
        *wptr = (wchar_t) towlower((wint_t) *wptr);
    size_t outsize = wlen * (size_t) qx_database_encoding_max_length() + 1;
    char *out = (char *) palloc(outsize);
    size_t wlen2 = wchar2char(out, wstr, outsize, 0);
    pfree(wstr);
    if (wlen2 == (size_t) -1)
        ereport(ERROR, (errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
                        errmsg("conversion from wchar_t to server encoding failed: %m")));
    out[wlen2 < outsize ? wlen2 : outsize - 1] = '\0';
    *outlen = (int) strlen(out);
    return out;
}
