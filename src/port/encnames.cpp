/*
 * Encoding names: the canonical name of every encoding identifier, the
 * sorted alias table and the lookups that clean and search a user-supplied
 * name. Compiled into the server and into client programs; only the report
 * of an over-long name differs.
 */
#ifdef FRONTEND
#include "corvex_fe.h"
#else
#include "corvex.h"
#endif

#include "mb/qx_wchar.h"

#include <cctype>
#include <string_view>

constexpr EncodingNameRow qx_enc2name_tbl[QX_ENCODING_COUNT] = {
    {"SQL_ASCII", QX_SQL_ASCII},
    {"EUC_JP", QX_EUC_JP},
    {"EUC_CN", QX_EUC_CN},
    {"EUC_KR", QX_EUC_KR},
    {"EUC_TW", QX_EUC_TW},
    {"EUC_JIS_2004", QX_EUC_JIS_2004},
    {"UTF8", QX_UTF8},
    {"MULE_INTERNAL", QX_MULE_INTERNAL},
    {"LATIN1", QX_LATIN1},
    {"LATIN2", QX_LATIN2},
    {"LATIN3", QX_LATIN3},
    {"LATIN4", QX_LATIN4},
    {"LATIN5", QX_LATIN5},
    {"LATIN6", QX_LATIN6},
    {"LATIN7", QX_LATIN7},
    {"LATIN8", QX_LATIN8},
    {"LATIN9", QX_LATIN9},
    {"LATIN10", QX_LATIN10},
    {"WIN1256", QX_WIN1256},
    {"WIN1258", QX_WIN1258},
    {"WIN866", QX_WIN866},
    {"WIN874", QX_WIN874},
    {"KOI8R", QX_KOI8R},
    {"WIN1251", QX_WIN1251},
    {"WIN1252", QX_WIN1252},
    {"ISO_8859_5", QX_ISO_8859_5},
    {"ISO_8859_6", QX_ISO_8859_6},
    {"ISO_8859_7", QX_ISO_8859_7},
    {"ISO_8859_8", QX_ISO_8859_8},
    {"WIN1250", QX_WIN1250},
    {"WIN1253", QX_WIN1253},
    {"WIN1254", QX_WIN1254},
    {"WIN1255", QX_WIN1255},
    {"WIN1257", QX_WIN1257},
    {"KOI8U", QX_KOI8U},
    {"SJIS", QX_SJIS},
    {"BIG5", QX_BIG5},
    {"GBK", QX_GBK},
    {"UHC", QX_UHC},
    {"GB18030", QX_GB18030},
    {"JOHAB", QX_JOHAB},
    {"SHIFT_JIS_2004", QX_SHIFT_JIS_2004},
};

/*
 * Aliases, already cleaned, in ascending byte order: the lookup is a binary
 * search. Every cleaned canonical name is among them.
 */
constexpr EncodingNameRow qx_encname_tbl[] = {
    {"abc", QX_WIN1258},
    {"alt", QX_WIN866},
    {"big5", QX_BIG5},
    {"euccn", QX_EUC_CN},
    {"eucjis2004", QX_EUC_JIS_2004},
    {"eucjp", QX_EUC_JP},
    {"euckr", QX_EUC_KR},
    {"euctw", QX_EUC_TW},
    {"gb18030", QX_GB18030},
    {"gbk", QX_GBK},
    {"iso88591", QX_LATIN1},
    {"iso885910", QX_LATIN6},
    {"iso885913", QX_LATIN7},
    {"iso885914", QX_LATIN8},
    {"iso885915", QX_LATIN9},
    {"iso885916", QX_LATIN10},
    {"iso88592", QX_LATIN2},
    {"iso88593", QX_LATIN3},
    {"iso88594", QX_LATIN4},
    {"iso88595", QX_ISO_8859_5},
    {"iso88596", QX_ISO_8859_6},
    {"iso88597", QX_ISO_8859_7},
    {"iso88598", QX_ISO_8859_8},
    {"iso88599", QX_LATIN5},
    {"johab", QX_JOHAB},
    {"koi8", QX_KOI8R},
    {"koi8r", QX_KOI8R},
    {"koi8u", QX_KOI8U},
    {"latin1", QX_LATIN1},
    {"latin10", QX_LATIN10},
    {"latin2", QX_LATIN2},
    {"latin3", QX_LATIN3},
    {"latin4", QX_LATIN4},
    {"latin5", QX_LATIN5},
    {"latin6", QX_LATIN6},
    {"latin7", QX_LATIN7},
    {"latin8", QX_LATIN8},
    {"latin9", QX_LATIN9},
    {"mskanji", QX_SJIS},
    {"muleinternal", QX_MULE_INTERNAL},
    {"shiftjis", QX_SJIS},
    {"shiftjis2004", QX_SHIFT_JIS_2004},
    {"sjis", QX_SJIS},
    {"sqlascii", QX_SQL_ASCII},
    {"tcvn", QX_WIN1258},
    {"tcvn5712", QX_WIN1258},
    {"uhc", QX_UHC},
    {"unicode", QX_UTF8},
    {"utf8", QX_UTF8},
    {"vscii", QX_WIN1258},
    {"win", QX_WIN1251},
    {"win1250", QX_WIN1250},
    {"win1251", QX_WIN1251},
    {"win1252", QX_WIN1252},
    {"win1253", QX_WIN1253},
    {"win1254", QX_WIN1254},
    {"win1255", QX_WIN1255},
    {"win1256", QX_WIN1256},
    {"win1257", QX_WIN1257},
    {"win1258", QX_WIN1258},
    {"win866", QX_WIN866},
    {"win874", QX_WIN874},
    {"win932", QX_SJIS},
    {"win936", QX_GBK},
    {"win949", QX_UHC},
    {"win950", QX_BIG5},
    {"windows1250", QX_WIN1250},
    {"windows1251", QX_WIN1251},
    {"windows1252", QX_WIN1252},
    {"windows1253", QX_WIN1253},
    {"windows1254", QX_WIN1254},
    {"windows1255", QX_WIN1255},
    {"windows1256", QX_WIN1256},
    {"windows1257", QX_WIN1257},
    {"windows1258", QX_WIN1258},
    {"windows866", QX_WIN866},
    {"windows874", QX_WIN874},
    {"windows932", QX_SJIS},
    {"windows936", QX_GBK},
    {"windows949", QX_UHC},
    {"windows950", QX_BIG5},
    {nullptr, 0},
};

const unsigned int qx_encname_tbl_sz = lengthof(qx_encname_tbl) - 1;

namespace {

constexpr bool enc2name_rows_in_order()
{
    for (EncodingId i = 0; i < QX_ENCODING_COUNT; i++)
        if (qx_enc2name_tbl[i].encoding != i)
            return false;
    return true;
}

constexpr bool encname_rows_sorted()
{
    for (unsigned int i = 1; i < lengthof(qx_encname_tbl) - 1; i++) {
        std::string_view prev(qx_encname_tbl[i - 1].name), cur(qx_encname_tbl[i].name);
        if (!(prev < cur))
            return false;
    }
    return true;
}

static_assert(enc2name_rows_in_order(), "canonical name rows must follow the identifiers");
static_assert(lengthof(qx_encname_tbl) == 82, "81 aliases and the terminator");
static_assert(encname_rows_sorted(), "the alias table must be sorted for the binary search");

} // namespace

char *clean_encoding_name(const char *key, char *newkey)
{
    char *np = newkey;
    for (const char *p = key; *p != '\0'; p++) {
        unsigned char ch = (unsigned char) *p;
        if (isalnum(ch)) {
            if (ch >= 'A' && ch <= 'Z')
                *np++ = (char) (ch + ('a' - 'A'));
            else
                *np++ = (char) ch;
        }
    }
    *np = '\0';
    return newkey;
}

const EncodingNameRow *qx_char_to_encname_struct(const char *name)
{
    if (name == nullptr || *name == '\0')
        return nullptr;

    /* Measured before cleaning, so that the local buffer always suffices. */
    if (strlen(name) >= NAMEDATALEN) {
#ifdef FRONTEND
        fprintf(stderr, "encoding name too long\n");
        return nullptr;
#else
        ereport(ERROR, (errcode(ERRCODE_NAME_TOO_LONG), errmsg("encoding name too long")));
#endif
    }

    char buff[NAMEDATALEN];
    const char *key = clean_encoding_name(name, buff);

    /*
     * Indices, not row pointers: narrowing below the first row must not form
     * a pointer before the table.
     */
    int base = 0;
    int last = (int) qx_encname_tbl_sz - 1;
    while (last >= base) {
        int mid = base + ((last - base) >> 1);
        const EncodingNameRow *position = &qx_encname_tbl[mid];
        /* Most probes differ in the first byte; compare the rest only when it matches. */
        int result = (unsigned char) key[0] - (unsigned char) position->name[0];
        if (result == 0) {
            result = strcmp(key, position->name);
            if (result == 0)
                return position;
        }
        if (result < 0)
            last = mid - 1;
        else
            base = mid + 1;
    }
    return nullptr;
}

EncodingId qx_char_to_encoding(const char *name)
{
    if (name == nullptr)
        return -1;
    const EncodingNameRow *row = qx_char_to_encname_struct(name);
    return row != nullptr ? row->encoding : -1;
}

const char *qx_encoding_to_char(EncodingId encoding)
{
    if (QX_VALID_ENCODING(encoding))
        return qx_enc2name_tbl[encoding].name;
    return "";
}

EncodingId qx_valid_client_encoding(const char *name)
{
    EncodingId encoding = qx_char_to_encoding(name);
    return encoding >= 0 ? encoding : -1;
}

EncodingId qx_valid_server_encoding(const char *name)
{
    EncodingId encoding = qx_char_to_encoding(name);
    return (encoding >= 0 && QX_VALID_BE_ENCODING(encoding)) ? encoding : -1;
}

bool qx_valid_server_encoding_id(EncodingId encoding)
{
    return QX_VALID_BE_ENCODING(encoding);
}
