/*
 * Character encodings: their fixed identifiers and names, and the per-encoding
 * routines that find character boundaries, verify bytes, convert to and from
 * wide characters and measure display width. The name table and lookups
 * (encnames), the per-encoding routines (wchar) and the locale codeset mapping
 * (chklocale) are compiled into both the server and the client programs;
 * everything else is server code.
 */
#pragma once

#include "c.h"

/*
 * Encoding identifiers. The numbers are stored in catalogs and data
 * directories and exchanged with clients and conversion modules: they never
 * change. 0 to 34 may be a database encoding; 35 to 41 are client-only.
 */
using EncodingId = int32;

enum : EncodingId {
    QX_SQL_ASCII = 0,
    QX_EUC_JP,
    QX_EUC_CN,
    QX_EUC_KR,
    QX_EUC_TW,
    QX_EUC_JIS_2004,
    QX_UTF8,
    QX_MULE_INTERNAL,
    QX_LATIN1,
    QX_LATIN2,
    QX_LATIN3,
    QX_LATIN4,
    QX_LATIN5,
    QX_LATIN6,
    QX_LATIN7,
    QX_LATIN8,
    QX_LATIN9,
    QX_LATIN10,
    QX_WIN1256,
    QX_WIN1258,
    QX_WIN866,
    QX_WIN874,
    QX_KOI8R,
    QX_WIN1251,
    QX_WIN1252,
    QX_ISO_8859_5,
    QX_ISO_8859_6,
    QX_ISO_8859_7,
    QX_ISO_8859_8,
    QX_WIN1250,
    QX_WIN1253,
    QX_WIN1254,
    QX_WIN1255,
    QX_WIN1257,
    QX_KOI8U,
    /* client-only encodings from here on */
    QX_SJIS,
    QX_BIG5,
    QX_GBK,
    QX_UHC,
    QX_GB18030,
    QX_JOHAB,
    QX_SHIFT_JIS_2004,
    QX_ENCODING_COUNT
};

/* The first client-only identifier: server encodings are those below it. */
constexpr EncodingId QX_SERVER_ENCODING_LIMIT = QX_SJIS;
static_assert(QX_SERVER_ENCODING_LIMIT == 35 && QX_ENCODING_COUNT == 42,
              "encoding numbering is fixed");

/* Any known encoding (0 to 41); negative values are never valid. */
static inline bool QX_VALID_ENCODING(EncodingId encoding)
{
    return (uint32) encoding < (uint32) QX_ENCODING_COUNT;
}
/* An encoding a database may use (0 to 34). */
static inline bool QX_VALID_BE_ENCODING(EncodingId encoding)
{
    return (uint32) encoding < (uint32) QX_SERVER_ENCODING_LIMIT;
}
/* An encoding a client may use: every known one. */
static inline bool QX_VALID_FE_ENCODING(EncodingId encoding)
{
    return QX_VALID_ENCODING(encoding);
}

/* ---- encoding names (both server and client builds) ---- */

struct EncodingNameRow {
    const char *name;
    EncodingId encoding;
};

/* Canonical names, row i for identifier i. */
extern const EncodingNameRow qx_enc2name_tbl[QX_ENCODING_COUNT];
/* Cleaned aliases in ascending byte order, then a {NULL, 0} terminator. */
extern const EncodingNameRow qx_encname_tbl[];
/* Number of real rows of qx_encname_tbl (the terminator excluded). */
extern const unsigned int qx_encname_tbl_sz;

/*
 * Copies into newkey (at least strlen(key) + 1 bytes) only the letters and
 * digits of key, ASCII capitals folded to lower case; returns newkey.
 */
char *clean_encoding_name(const char *key, char *newkey);
/*
 * The alias row of a name, or NULL for a NULL, empty or unknown name. A name
 * of more than 63 bytes raises 42622 "encoding name too long" in the server;
 * the client build prints that and returns NULL.
 */
const EncodingNameRow *qx_char_to_encname_struct(const char *name);
/* The identifier of a name or alias, or -1. */
EncodingId qx_char_to_encoding(const char *name);
/* The canonical name of an identifier; "" (never NULL) for an unknown one. */
const char *qx_encoding_to_char(EncodingId encoding);
/* The identifier when the name is any known encoding, else -1. */
EncodingId qx_valid_client_encoding(const char *name);
/* The identifier when the name is a server encoding, else -1. */
EncodingId qx_valid_server_encoding(const char *name);
/* True for 0 <= encoding < 35. */
bool qx_valid_server_encoding_id(EncodingId encoding);

/*
 * The encoding of a locale's codeset (NULL: the current character-type
 * locale), or -1; with write_message a failure is reported as a warning
 * (server) or on standard error (client). The process locale is left as it
 * was.
 */
EncodingId qx_get_encoding_from_locale(const char *ctype, bool write_message);

/* ---- wide characters and the per-encoding routines (server) ---- */

/* A decoded character: the code point for UTF8, the packed bytes otherwise. */
using qx_wchar = uint32;

#define IS_HIGHBIT_SET(ch) ((unsigned char) (ch) & 0x80)

/* Lead bytes of the extended EUC code sets. */
#define SS2 0x8e
#define SS3 0x8f

/* MULE internal code: prefixes of the private charsets and the charset-byte ranges. */
#define LCPRV1_A 0x9a
#define LCPRV1_B 0x9b
#define LCPRV2_A 0x9c
#define LCPRV2_B 0x9d
#define IS_LC1(c) ((unsigned char) (c) >= 0x81 && (unsigned char) (c) <= 0x8d)
#define IS_LC2(c) ((unsigned char) (c) >= 0x90 && (unsigned char) (c) <= 0x99)
#define IS_LCPRV1(c) ((unsigned char) (c) == LCPRV1_A || (unsigned char) (c) == LCPRV1_B)
#define IS_LCPRV2(c) ((unsigned char) (c) == LCPRV2_A || (unsigned char) (c) == LCPRV2_B)
#define IS_LCPRV1_A_RANGE(c) ((unsigned char) (c) >= 0xa0 && (unsigned char) (c) <= 0xdf)
#define IS_LCPRV1_B_RANGE(c) ((unsigned char) (c) >= 0xe0 && (unsigned char) (c) <= 0xef)
#define IS_LCPRV2_A_RANGE(c) ((unsigned char) (c) >= 0xf0 && (unsigned char) (c) <= 0xf4)
#define IS_LCPRV2_B_RANGE(c) ((unsigned char) (c) >= 0xf5 && (unsigned char) (c) <= 0xfe)

/* Decodes up to len bytes (stopping at a NUL); writes a zero after; returns the count. */
using mb2wchar_with_len_converter = int32 (*)(const unsigned char *from, qx_wchar *to, int32 len);
/* Encodes up to len wide characters (stopping at a zero); writes a NUL after; returns bytes. */
using wchar2mb_with_len_converter = int32 (*)(const qx_wchar *from, unsigned char *to, int32 len);
/* Length of the character at mbstr, judged from its first (GB18030: second) byte. */
using mblen_converter = int32 (*)(const unsigned char *mbstr);
/* Terminal columns of the character at mbstr (0 for NUL, -1 for a control character). */
using mbdisplaylen_converter = int32 (*)(const unsigned char *mbstr);
/* Length of the valid character at mbstr within len bytes, or -1. */
using mbverifier = int32 (*)(const unsigned char *mbstr, int32 len);
/* Makes the character of len bytes a greater one of the same length; false if none. */
using mbcharacter_incrementer = bool (*)(unsigned char *charptr, int32 len);

struct EncodingRoutines {
    mb2wchar_with_len_converter to_wide;   /* NULL for client-only encodings */
    wchar2mb_with_len_converter from_wide; /* NULL for client-only encodings */
    mblen_converter char_length;
    mbdisplaylen_converter display_length;
    mbverifier verifier;
    int32 max_length;
};

/* Row i holds the routines of encoding i. */
extern const EncodingRoutines qx_wchar_table[QX_ENCODING_COUNT];

/* Length of a MULE internal character from its first byte (for conversion modules). */
int32 qx_mic_mblen(const unsigned char *mbstr);
/* Length of a UTF-8 character from its first byte (1 for anything not a lead byte). */
inline int32 qx_utf_mblen(const unsigned char *s)
{
    if ((*s & 0xe0) == 0xc0)
        return 2;
    if ((*s & 0xf0) == 0xe0)
        return 3;
    if ((*s & 0xf8) == 0xf0)
        return 4;
    return 1;
}
/* Whether the length bytes at source are exactly one well-formed UTF-8 character. */
inline bool qx_utf8_islegal(const unsigned char *source, int32 length)
{
    /*
     * The length must be the one the first byte announces: a prefix of a
     * longer character is not a character.
     */
    if (length < 1 || length > 4 || qx_utf_mblen(source) != length)
        return false;

    unsigned char a;
    switch (length) {
        case 4:
            a = source[3];
            if (a < 0x80 || a > 0xbf)
                return false;
            [[fallthrough]];
        case 3:
            a = source[2];
            if (a < 0x80 || a > 0xbf)
                return false;
            [[fallthrough]];
        case 2:
            a = source[1];
            /* The second byte's range rules out overlong forms, surrogates and > U+10FFFF. */
            switch (*source) {
                case 0xe0:
                    if (a < 0xa0 || a > 0xbf)
                        return false;
                    break;
                case 0xed:
                    if (a < 0x80 || a > 0x9f)
                        return false;
                    break;
                case 0xf0:
                    if (a < 0x90 || a > 0xbf)
                        return false;
                    break;
                case 0xf4:
                    if (a < 0x80 || a > 0x8f)
                        return false;
                    break;
                default:
                    if (a < 0x80 || a > 0xbf)
                        return false;
                    break;
            }
            [[fallthrough]];
        case 1:
            a = *source;
            if (a >= 0x80 && a < 0xc2)
                return false;
            if (a > 0xf4)
                return false;
            break;
    }
    return true;
}
/* Writes code point c as UTF-8 (1 to 4 bytes) at utf8; returns utf8. */
unsigned char *unicode_to_utf8(qx_wchar c, unsigned char *utf8);
/* Decodes the UTF-8 character at c without checking it; 0xFFFFFFFF for a bad lead byte. */
qx_wchar utf8_to_unicode(const unsigned char *c);

/* Character-level dispatchers; the plain forms use the database encoding. */
int32 qx_mb2wchar(const char *from, qx_wchar *to);
int32 qx_mb2wchar_with_len(const char *from, qx_wchar *to, int32 len);
int32 qx_encoding_mb2wchar_with_len(EncodingId encoding, const char *from, qx_wchar *to,
                                    int32 len);
/* The caller sizes to for len * max_length + 1 bytes. */
int32 qx_wchar2mb(const qx_wchar *from, char *to);
int32 qx_wchar2mb_with_len(const qx_wchar *from, char *to, int32 len);
int32 qx_encoding_wchar2mb_with_len(EncodingId encoding, const qx_wchar *from, char *to,
                                    int32 len);
int32 qx_mblen(const char *mbstr);
int32 qx_dsplen(const char *mbstr);
/* An encoding outside 0 to 41 uses the SQL_ASCII routines. */
int32 qx_encoding_mblen(EncodingId encoding, const char *mbstr);
int32 qx_encoding_dsplen(EncodingId encoding, const char *mbstr);
int32 qx_encoding_verifymb(EncodingId encoding, const char *mbstr, int32 len);
/* Most bytes of one character; the caller passes a valid encoding. */
int32 qx_encoding_max_length(EncodingId encoding);
int32 qx_database_encoding_max_length();

/* String-level routines, in the database encoding unless an encoding is given. */
/* Characters in a NUL-terminated string. */
int32 qx_mbstrlen(const char *mbstr);
/* Characters starting within the first limit bytes (stopping at a NUL). */
int32 qx_mbstrlen_with_len(const char *mbstr, int32 limit);
/* Largest byte count <= limit ending on a character boundary, within len bytes and before a NUL. */
int32 qx_mbcliplen(const char *mbstr, int32 len, int32 limit);
int32 qx_encoding_mbcliplen(EncodingId encoding, const char *mbstr, int32 len, int32 limit);
/* Byte length of the first limit characters, within len bytes and before a NUL. */
int32 qx_mbcharcliplen(const char *mbstr, int32 len, int32 limit);

/*
 * Verification: true when the len bytes are valid text; invalid text raises
 * 22021 unless no_error, which returns false instead. NUL is never valid.
 */
bool qx_verifymbstr(const char *mbstr, int32 len, bool no_error);
bool qx_verify_mbstr(EncodingId encoding, const char *mbstr, int32 len, bool no_error);
/* As qx_verify_mbstr, returning the number of characters, or -1 when invalid and no_error. */
int32 qx_verify_mbstr_len(EncodingId encoding, const char *mbstr, int32 len, bool no_error);

/* The incrementer that suits the database encoding. */
mbcharacter_incrementer qx_database_encoding_character_incrementer();

/* Raise 22021 and 22P05 naming at most 8 bytes of the character at mbstr. */
qx_attribute_noreturn void report_invalid_encoding(EncodingId encoding, const char *mbstr,
                                                   int32 len);
qx_attribute_noreturn void report_untranslatable_char(EncodingId src_encoding,
                                                      EncodingId dest_encoding,
                                                      const char *mbstr, int32 len);
/*
 * First check of every conversion procedure: both encodings valid and, when
 * the expected value is not -1, the expected ones; len not negative.
 */
void check_encoding_conversion_args(EncodingId src_encoding, EncodingId dest_encoding, int32 len,
                                    EncodingId expected_src_encoding,
                                    EncodingId expected_dest_encoding);

/* Wide strings end with a zero qx_wchar. */
size_t qx_wchar_strlen(const qx_wchar *str);
int qx_wchar_strncmp(const qx_wchar *s1, const qx_wchar *s2, size_t n);
/* Byte string against wide string: byte minus wide character at the first difference. */
int qx_char_and_wchar_strcmp(const char *s1, const qx_wchar *s2);
int qx_char_and_wchar_strncmp(const char *s1, const qx_wchar *s2, size_t n);

/* ---- encoding state of this backend (server) ---- */

/* Makes a server encoding (0 to 34) the database encoding; anything else is an internal error. */
void SetDatabaseEncoding(EncodingId encoding);
EncodingId GetDatabaseEncoding();
const char *GetDatabaseEncodingName();
/* The client encoding: SQL_ASCII until one is selected. */
EncodingId qx_get_client_encoding();
const char *qx_get_client_encoding_name();
/*
 * The encoding of the character-type locale the environment selects, found
 * on the first call (SQL_ASCII when it cannot be told) and remembered.
 */
EncodingId GetPlatformEncoding();

/*
 * The client encoding. PrepareClientEncoding (check) and SetClientEncoding
 * (select) give 0, or -1 when no conversion to and from the database
 * encoding is known; before InitializeClientEncoding they only record the
 * request. Conversions found inside a transaction are kept for the life of
 * the backend, so a pair prepared once can be selected outside one.
 */
int PrepareClientEncoding(EncodingId encoding);
int SetClientEncoding(EncodingId encoding);
/* Completes start-up: applies the recorded client encoding or raises FATAL. */
void InitializeClientEncoding();

/* A conversion never makes text more than this many times longer. */
#define MAX_CONVERSION_GROWTH 4

/*
 * Conversions. Each gives the input itself when nothing had to change, else
 * a new NUL-terminated string in CurrentMemoryContext: callers compare the
 * result with the input to know whether to free it. Text into the database
 * encoding is verified; bad input raises 22021 / 22P05. A pair that needs a
 * conversion but has no default conversion procedure is logged (42883) and
 * the input is given back; into the database it must then be valid as it is.
 */
unsigned char *qx_do_encoding_conversion(unsigned char *src, int32 len, EncodingId src_encoding,
                                         EncodingId dest_encoding);
char *qx_client_to_server(const char *s, int32 len);
char *qx_server_to_client(const char *s, int32 len);
char *qx_any_to_server(const char *s, int32 len, EncodingId encoding);
char *qx_server_to_any(const char *s, int32 len, EncodingId encoding);

/* Message texts are not translated, so there is no catalog codeset to bind. */
void qx_bind_textdomain_codeset(const char *domainname);
