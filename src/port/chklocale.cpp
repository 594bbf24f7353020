/*
 * The encoding of a locale: maps the codeset name that the platform reports
 * for a locale to an encoding identifier. Compiled into the server and into
 * client programs; only the report of an unknown codeset differs.
 */
#ifdef FRONTEND
#include "corvex_fe.h"
#else
#include "corvex.h"
#endif

#include "mb/qx_wchar.h"
#include "port/strcase.h"

#include <clocale>
#include <langinfo.h>

namespace {

// A locale name is turned into an encoding by switching LC_CTYPE to it for a moment, copying the
// codeset name the C library reports, switching back and searching a table of spellings. Without a
// name, the locale in force is asked and nothing is switched. The C and POSIX locales are answered
// before any of this. Since setlocale acts on the whole process, other threads would see the
// temporary locale while a named lookup runs.
struct EncodingMatchRow {
    EncodingId encoding;
    const char *system_enc_name;
};

/* Codeset names as platforms spell them; compared ignoring ASCII case. */
constexpr EncodingMatchRow encoding_match_list[] = {
    {QX_EUC_JP, "EUC-JP"},
    {QX_EUC_JP, "eucJP"},
    {QX_EUC_JP, "IBM-eucJP"},
    {QX_EUC_JP, "sdeckanji"},
    {QX_EUC_JP, "CP20932"},
    {QX_EUC_CN, "EUC-CN"},
    {QX_EUC_CN, "eucCN"},
    {QX_EUC_CN, "IBM-eucCN"},
    {QX_EUC_CN, "GB2312"},
    {QX_EUC_CN, "dechanzi"},
    {QX_EUC_CN, "CP20936"},
    {QX_EUC_KR, "EUC-KR"},
    {QX_EUC_KR, "eucKR"},
    {QX_EUC_KR, "IBM-eucKR"},
    {QX_EUC_KR, "deckorean"},
    {QX_EUC_KR, "5601"},
    {QX_EUC_KR, "CP51949"},
    {QX_EUC_TW, "EUC-TW"},
    {QX_EUC_TW, "eucTW"},
    {QX_EUC_TW, "IBM-eucTW"},
    {QX_EUC_TW, "cns11643"},
    {QX_UTF8, "UTF-8"},
    {QX_UTF8, "utf8"},
    {QX_UTF8, "CP65001"},
    {QX_LATIN1, "ISO-8859-1"},
    {QX_LATIN1, "ISO8859-1"},
    {QX_LATIN1, "iso88591"},
    {QX_LATIN1, "CP28591"},
    {QX_LATIN2, "ISO-8859-2"},
    {QX_LATIN2, "ISO8859-2"},
    {QX_LATIN2, "iso88592"},
    {QX_LATIN2, "CP28592"},
    {QX_LATIN3, "ISO-8859-3"},
    {QX_LATIN3, "ISO8859-3"},
    {QX_LATIN3, "iso88593"},
    {QX_LATIN3, "CP28593"},
    {QX_LATIN4, "ISO-8859-4"},
    {QX_LATIN4, "ISO8859-4"},
    {QX_LATIN4, "iso88594"},
    {QX_LATIN4, "CP28594"},
    {QX_LATIN5, "ISO-8859-9"},
    {QX_LATIN5, "ISO8859-9"},
    {QX_LATIN5, "iso88599"},
    {QX_LATIN5, "CP28599"},
    {QX_LATIN6, "ISO-8859-10"},
    {QX_LATIN6, "ISO8859-10"},
    {QX_LATIN6, "iso885910"},
    {QX_LATIN7, "ISO-8859-13"},
    {QX_LATIN7, "ISO8859-13"},
    {QX_LATIN7, "iso885913"},
    {QX_LATIN8, "ISO-8859-14"},
    {QX_LATIN8, "ISO8859-14"},
    {QX_LATIN8, "iso885914"},
    {QX_LATIN9, "ISO-8859-15"},
    {QX_LATIN9, "ISO8859-15"},
    {QX_LATIN9, "iso885915"},
    {QX_LATIN9, "CP28605"},
    {QX_LATIN10, "ISO-8859-16"},
    {QX_LATIN10, "ISO8859-16"},
    {QX_LATIN10, "iso885916"},
    {QX_KOI8R, "KOI8-R"},
    {QX_KOI8R, "CP20866"},
    {QX_KOI8U, "KOI8-U"},
    {QX_KOI8U, "CP21866"},
    {QX_WIN866, "CP866"},
    {QX_WIN874, "CP874"},
    {QX_WIN1250, "CP1250"},
    {QX_WIN1251, "CP1251"},
    {QX_WIN1251, "ansi-1251"},
    {QX_WIN1252, "CP1252"},
    {QX_WIN1253, "CP1253"},
    {QX_WIN1254, "CP1254"},
    {QX_WIN1255, "CP1255"},
    {QX_WIN1256, "CP1256"},
    {QX_WIN1257, "CP1257"},
    {QX_WIN1258, "CP1258"},
    {QX_ISO_8859_5, "ISO-8859-5"},
    {QX_ISO_8859_5, "ISO8859-5"},
    {QX_ISO_8859_5, "iso88595"},
    {QX_ISO_8859_5, "CP28595"},
    {QX_ISO_8859_6, "ISO-8859-6"},
    {QX_ISO_8859_6, "ISO8859-6"},
    {QX_ISO_8859_6, "iso88596"},
    {QX_ISO_8859_6, "CP28596"},
    {QX_ISO_8859_7, "ISO-8859-7"},
    {QX_ISO_8859_7, "ISO8859-7"},
    {QX_ISO_8859_7, "iso88597"},
    {QX_ISO_8859_7, "CP28597"},
    {QX_ISO_8859_8, "ISO-8859-8"},
    {QX_ISO_8859_8, "ISO8859-8"},
    {QX_ISO_8859_8, "iso88598"},
    {QX_ISO_8859_8, "CP28598"},
    {QX_SJIS, "SJIS"},
    {QX_SJIS, "PCK"},
    {QX_SJIS, "CP932"},
    {QX_BIG5, "BIG5"},
    {QX_BIG5, "BIG5HKSCS"},
    {QX_BIG5, "Big5-HKSCS"},
    {QX_BIG5, "CP950"},
    {QX_GBK, "GBK"},
    {QX_GBK, "CP936"},
    {QX_UHC, "UHC"},
    {QX_UHC, "CP949"},
    {QX_JOHAB, "JOHAB"},
    {QX_JOHAB, "CP1361"},
    {QX_GB18030, "GB18030"},
    {QX_GB18030, "CP54936"},
    {QX_SHIFT_JIS_2004, "SJIS_2004"},
    {QX_SQL_ASCII, "US-ASCII"},
    {QX_SQL_ASCII, nullptr},
};
// The search has no length to go by and stops at the null name, so that row must stay last. Adding
// a spelling means raising this count as well.
static_assert(lengthof(encoding_match_list) == 110, "109 codeset names and the terminator");

bool is_c_locale_name(const char *name)
{
    return qx_strcasecmp(name, "C") == 0 || qx_strcasecmp(name, "POSIX") == 0;
}

/* A malloc'd copy of the current locale's codeset name, or NULL. */
char *current_codeset_copy()
{
    const char *codeset = nl_langinfo(CODESET);
    return codeset != nullptr ? strdup(codeset) : nullptr;
}

} // namespace

// Returns -1 when the locale can't be set or queried, memory runs out or the codeset is unknown.
// Only the unknown codeset is reported, and only if write_message is set; the other failures are
// silent.
EncodingId qx_get_encoding_from_locale(const char *ctype, bool write_message)
{
    char *codeset;

    if (ctype != nullptr) {
        // Decided by name because the codeset reported for the C locale varies by platform: glibc
        // says ANSI_X3.4-1968, which the table doesn't hold, so the search would end in -1.
        if (is_c_locale_name(ctype))
            return QX_SQL_ASCII;

        const char *current = setlocale(LC_CTYPE, nullptr);
        if (current == nullptr)
            return -1;
        // A later setlocale call may overwrite the string that setlocale returned, so the name
        // needed for restoring is copied before the switch.
        char *save = strdup(current);
        if (save == nullptr)
            return -1;
        // A failed setlocale leaves the locale as it was, so there is nothing to restore here,
        // only the copy to free.
        if (setlocale(LC_CTYPE, ctype) == nullptr) {
            free(save);
            return -1;
        }
        /* Copied before restoring: the name may live in the locale's own data. */
        codeset = current_codeset_copy();
        setlocale(LC_CTYPE, save);
        free(save);
    } else {
        // Assigned to ctype so that the message below can name the locale actually in force
        // instead of a null pointer.
        ctype = setlocale(LC_CTYPE, nullptr);
        if (ctype == nullptr)
            return -1;
        if (is_c_locale_name(ctype))
            return QX_SQL_ASCII;
        codeset = current_codeset_copy();
    }
    // Covers both a missing codeset name and a failed strdup. It is tested after the locale has
    // been restored, so this return leaves nothing switched. From here on codeset is owned by this
    // function and freed on both ways out.
    if (codeset == nullptr)
        return -1;

    // The first row that matches ignoring case wins: a codeset "UTF8" fails against "UTF-8",
    // because the hyphen counts, and matches the next row, "utf8", giving QX_UTF8.
    for (const EncodingMatchRow *row = encoding_match_list; row->system_enc_name != nullptr;
         row++) {
        if (qx_strcasecmp(codeset, row->system_enc_name) == 0) {
            free(codeset);
            return row->encoding;
        }
    }

    if (write_message) {
#ifdef FRONTEND
        fprintf(stderr, "could not determine encoding for locale \"%s\": codeset is \"%s\"\n",
                ctype, codeset);
#else
        ereport(WARNING,
                (errmsg("could not determine encoding for locale \"%s\": codeset is \"%s\"", ctype,
                        codeset),
                 errdetail("Please report this codeset to the Corvex developers, so that it can "
                           "be added to the known codesets.")));
#endif
    }
    // Freed only now because the message above prints the codeset.
    free(codeset);
    return -1;
}
