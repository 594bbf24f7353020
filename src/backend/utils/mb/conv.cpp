/*
 * The table-driven work of the encoding conversion modules: UTF-8 to and
 * from local encodings by binary search in sorted code maps, and the MULE
 * internal code helpers. One pass over the input, no allocation.
 */
#include "corvex.h"

#include "mb/qx_conv.h"

/* ---- MULE internal code ---- */

void latin2mic(const unsigned char *l, unsigned char *p, int len, int lc, EncodingId encoding)
{
    while (len > 0) {
        unsigned char c1 = *l;
        if (c1 == 0)
            report_invalid_encoding(encoding, (const char *) l, len);
        if (IS_HIGHBIT_SET(c1))
            *p++ = (unsigned char) lc;
        *p++ = c1;
        l++;
        len--;
    }
    *p = '\0';
}

/*
 * The MULE character at mic, of 0x80 or above: it must be this charset's
 * two-byte form, and its second byte is returned. Anything else is an error.
 */
static unsigned char mic_charset_byte(const unsigned char *mic, int len, int lc,
                                      EncodingId encoding)
{
    int l = qx_mic_mblen(mic);
    if (len < l)
        report_invalid_encoding(QX_MULE_INTERNAL, (const char *) mic, len);
    if (l != 2 || mic[0] != lc || !IS_HIGHBIT_SET(mic[1]))
        report_untranslatable_char(QX_MULE_INTERNAL, encoding, (const char *) mic, len);
    return mic[1];
}

void mic2latin(const unsigned char *mic, unsigned char *p, int len, int lc, EncodingId encoding)
{
    while (len > 0) {
        unsigned char c1 = *mic;
        if (c1 == 0)
            report_invalid_encoding(QX_MULE_INTERNAL, (const char *) mic, len);
        if (!IS_HIGHBIT_SET(c1)) {
            *p++ = c1;
            mic++;
            len--;
        } else {
            *p++ = mic_charset_byte(mic, len, lc, encoding);
            mic += 2;
            len -= 2;
        }
    }
    *p = '\0';
}

void latin2mic_with_table(const unsigned char *l, unsigned char *p, int len, int lc,
                          EncodingId encoding, const unsigned char *tab)
{
    while (len > 0) {
        unsigned char c1 = *l;
        if (c1 == 0)
            report_invalid_encoding(encoding, (const char *) l, len);
        if (!IS_HIGHBIT_SET(c1)) {
            *p++ = c1;
        } else {
            unsigned char c2 = tab[c1 - 0x80];
            if (c2 == 0)
                report_untranslatable_char(encoding, QX_MULE_INTERNAL, (const char *) l, len);
            *p++ = (unsigned char) lc;
            *p++ = c2;
        }
        l++;
        len--;
    }
    *p = '\0';
}

void mic2latin_with_table(const unsigned char *mic, unsigned char *p, int len, int lc,
                          EncodingId encoding, const unsigned char *tab)
{
    while (len > 0) {
        unsigned char c1 = *mic;
        if (c1 == 0)
            report_invalid_encoding(QX_MULE_INTERNAL, (const char *) mic, len);
        if (!IS_HIGHBIT_SET(c1)) {
            *p++ = c1;
            mic++;
            len--;
        } else {
            unsigned char c2 = tab[mic_charset_byte(mic, len, lc, encoding) - 0x80];
            if (c2 == 0)
                report_untranslatable_char(QX_MULE_INTERNAL, encoding, (const char *) mic, len);
            *p++ = c2;
            mic += 2;
            len -= 2;
        }
    }
    *p = '\0';
}

void qx_ascii2mic(const unsigned char *l, unsigned char *p, int len)
{
    while (len > 0) {
        unsigned char c1 = *l;
        if (c1 == 0 || IS_HIGHBIT_SET(c1))
            report_invalid_encoding(QX_SQL_ASCII, (const char *) l, len);
        *p++ = c1;
        l++;
        len--;
    }
    *p = '\0';
}

void qx_mic2ascii(const unsigned char *mic, unsigned char *p, int len)
{
    while (len > 0) {
        unsigned char c1 = *mic;
        if (c1 == 0 || IS_HIGHBIT_SET(c1))
            report_untranslatable_char(QX_MULE_INTERNAL, QX_SQL_ASCII, (const char *) mic, len);
        *p++ = c1;
        mic++;
        len--;
    }
    *p = '\0';
}

/* ---- UTF-8 and local encodings ---- */

/* The l (1 to 4) bytes of a character packed big-endian. */
static uint32 pack_code(const unsigned char *s, int l)
{
    Assert(l >= 1 && l <= 4);
    uint32 code = 0;
    for (int i = 0; i < l; i++)
        code = (code << 8) | s[i];
    return code;
}

/* Writes the code's non-zero bytes, most significant first. */
static unsigned char *store_coded_char(unsigned char *dest, uint32 code)
{
    if (code & 0xff000000)
        *dest++ = (unsigned char) (code >> 24);
    if (code & 0x00ff0000)
        *dest++ = (unsigned char) (code >> 16);
    if (code & 0x0000ff00)
        *dest++ = (unsigned char) (code >> 8);
    if (code & 0x000000ff)
        *dest++ = (unsigned char) code;
    return dest;
}

/* Binary search of rows sorted by key(row); NULL when absent. */
template <typename Row, typename Key, typename KeyOf>
static const Row *find_row(const Row *rows, int nrows, Key key, KeyOf key_of)
{
    int lo = 0, hi = nrows - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        Key k = key_of(rows[mid]);
        if (k == key)
            return &rows[mid];
        if (k < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

static const UtfToLocalRow *find_utf(const UtfToLocalRow *map, int mapsize, uint32 utf)
{
    return find_row(map, mapsize, utf, [](const UtfToLocalRow &r) { return r.utf; });
}

static const UtfToLocalCombinedRow *find_utf_pair(const UtfToLocalCombinedRow *cmap,
                                                  int cmapsize, uint32 utf1, uint32 utf2)
{
    uint64 key = ((uint64) utf1 << 32) | utf2;
    return find_row(cmap, cmapsize, key, [](const UtfToLocalCombinedRow &r) {
        return ((uint64) r.utf1 << 32) | r.utf2;
    });
}

/* The length of the legal UTF-8 character at utf within len bytes, or 0. */
static int legal_utf8_length(const unsigned char *utf, int len)
{
    int l = qx_utf_mblen(utf);
    if (len < l || !qx_utf8_islegal(utf, l))
        return 0;
    return l;
}

const unsigned char *UtfToLocal(const unsigned char *utf, unsigned char *iso,
                                const UtfToLocalRow *map, const UtfToLocalCombinedRow *cmap,
                                int mapsize, int cmapsize, EncodingId encoding, int len)
{
    while (len > 0 && *utf != '\0') {
        int l = legal_utf8_length(utf, len);
        if (l == 0)
            break;
        if (l == 1) {
            *iso++ = *utf++;
            len--;
            continue;
        }

        const unsigned char *first = utf;
        int first_len = len;
        uint32 code1 = pack_code(utf, l);
        utf += l;
        len -= l;

        /*
         * A pair may map to one local character. A NUL after the first is not
         * taken as its partner: the main loop refuses it.
         */
        if (cmap != nullptr && len > 0 && *utf != '\0') {
            int l2 = legal_utf8_length(utf, len);
            if (l2 == 0)
                break;
            if (l2 == 1) {
                const UtfToLocalRow *p = find_utf(map, mapsize, code1);
                if (p == nullptr)
                    report_untranslatable_char(QX_UTF8, encoding, (const char *) first,
                                               first_len);
                iso = store_coded_char(iso, p->code);
                *iso++ = *utf++;
                len--;
                continue;
            }
            uint32 code2 = pack_code(utf, l2);
            const UtfToLocalCombinedRow *cp = find_utf_pair(cmap, cmapsize, code1, code2);
            if (cp != nullptr) {
                iso = store_coded_char(iso, cp->code);
            } else {
                const UtfToLocalRow *p1 = find_utf(map, mapsize, code1);
                if (p1 == nullptr)
                    report_untranslatable_char(QX_UTF8, encoding, (const char *) first,
                                               first_len);
                const UtfToLocalRow *p2 = find_utf(map, mapsize, code2);
                if (p2 == nullptr)
                    report_untranslatable_char(QX_UTF8, encoding, (const char *) utf, len);
                iso = store_coded_char(iso, p1->code);
                iso = store_coded_char(iso, p2->code);
            }
            utf += l2;
            len -= l2;
            continue;
        }

        const UtfToLocalRow *p = find_utf(map, mapsize, code1);
        if (p == nullptr)
            report_untranslatable_char(QX_UTF8, encoding, (const char *) first, first_len);
        iso = store_coded_char(iso, p->code);
    }

    if (len > 0)
        report_invalid_encoding(QX_UTF8, (const char *) utf, len);
    *iso = '\0';
    return utf;
}

const unsigned char *LocalToUtf(const unsigned char *iso, unsigned char *utf,
                                const LocalToUtfRow *map, const LocalToUtfCombinedRow *cmap,
                                int mapsize, int cmapsize, EncodingId encoding, int len)
{
    if (!QX_VALID_ENCODING(encoding))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid encoding number: %d", encoding)));

    while (len > 0 && *iso != '\0') {
        if (!IS_HIGHBIT_SET(*iso)) {
            *utf++ = *iso++;
            len--;
            continue;
        }
        int l = qx_encoding_verifymb(encoding, (const char *) iso, len);
        if (l < 0)
            break;
        uint32 code = pack_code(iso, l);

        const LocalToUtfRow *p =
            find_row(map, mapsize, code, [](const LocalToUtfRow &r) { return r.code; });
        if (p != nullptr) {
            utf = store_coded_char(utf, p->utf);
        } else {
            const LocalToUtfCombinedRow *cp =
                cmap == nullptr ? nullptr
                                : find_row(cmap, cmapsize, code,
                                           [](const LocalToUtfCombinedRow &r) { return r.code; });
            if (cp == nullptr)
                report_untranslatable_char(encoding, QX_UTF8, (const char *) iso, len);
            utf = store_coded_char(utf, cp->utf1);
            utf = store_coded_char(utf, cp->utf2);
        }
        iso += l;
        len -= l;
    }

    if (len > 0)
        report_invalid_encoding(encoding, (const char *) iso, len);
    *utf = '\0';
    return iso;
}
