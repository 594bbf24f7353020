/*
 * Transliteration of text in four single-byte encodings to plain ASCII by
 * fixed tables, and a copy of a string with every unprintable byte replaced.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "utils/ascii.h"
#include "utils/fmgrprotos.h"
#include "utils/name.h"
#include "utils/varlena.h"

/* The output characters of the tables, sixteen source bytes a row. */
static const char latin1_table[] = "  cL Y  \"Ca  -R "
                                   "    'u .,      ?"
                                   "AAAAAAACEEEEIIII"
                                   " NOOOOOxOUUUUYTB"
                                   "aaaaaaaceeeeiiii"
                                   " nooooo/ouuuuyty";
static const char latin2_table[] = " A L LS \"SSTZ-ZZ"
                                   " a,l'ls ,sstz\"zz"
                                   "RAAAALCCCEEEEIID"
                                   "DNNOOOOxRUUUUYTB"
                                   "raaaalccceeeeiid"
                                   "dnnoooo/ruuuuyt.";
// Differs from the Latin-1 table in its first two rows only.
static const char latin9_table[] = "  cL YS sCa  -R "
                                   "    Zu .z   EeY?"
                                   "AAAAAAACEEEEIIII"
                                   " NOOOOOxOUUUUYTB"
                                   "aaaaaaaceeeeiiii"
                                   " nooooo/ouuuuyty";
// Has two more rows than the others because it starts at byte 0x80, not 0xA0.
static const char win1250_table[] = "  ' \"    %S<STZZ"
                                    " `'\"\".--  s>stzz"
                                    "   L A  \"CS  -RZ"
                                    "  ,l'u .,as L\"lz"
                                    "RAAAALCCCEEEEIID"
                                    "DNNOOOOxRUUUUYTB"
                                    "raaaalccceeeeiid"
                                    "dnnoooo/ruuuuyt ";

// 0x60 is the number of bytes from 0xA0 to 0xFF, and the extra 1 is the literal's terminating NUL.
// A dropped or added character in a row would shift every later mapping, so the length is checked
// at compile time.
static_assert(sizeof(latin1_table) == 0x60 + 1 && sizeof(latin2_table) == 0x60 + 1 && sizeof(latin9_table) == 0x60 + 1);
static_assert(sizeof(win1250_table) == 0x80 + 1);

// Writes exactly one byte per source byte and no terminator, so dest needs src_end - src bytes. It
// may be the same buffer as src, because each byte is read before its own position is written.
void qx_to_ascii(const unsigned char *src, const unsigned char *src_end, unsigned char *dest, int enc)
{
    const char *table;
    unsigned int range;
    switch (enc) {
    case QX_LATIN1:
        table = latin1_table;
        range = 0xA0;
        break;
    case QX_LATIN2:
        table = latin2_table;
        range = 0xA0;
        break;
    case QX_LATIN9:
        table = latin9_table;
        range = 0xA0;
        break;
    case QX_WIN1250:
        table = win1250_table;
        range = 0x80;
        break;
    default:
        // An ERROR does not return, so table and range are set whenever the loop below runs.
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("encoding conversion from %s to ASCII not supported", qx_encoding_to_char(enc))));
    }
    // Three cases: ASCII passes through, bytes between 0x80 and the start of the table become a
    // space, and the rest are looked up. With range 0xA0, byte 0xC1 reads entry 0x21.
    for (const unsigned char *x = src; x < src_end; x++) {
        if (*x < 0x80)
            *dest++ = *x;
        else if (*x < range)
            *dest++ = ' ';
        else
            *dest++ = (unsigned char) table[*x - range];
    }
}

/* A fresh copy of the argument, transliterated in place. */
static text *encode_to_ascii(Datum arg, int enc)
{
    // The private copy matters because the bytes are overwritten; the caller's datum must stay as
    // it is. The length does not change, so the header of the copy remains right.
    text *data = (text *) qx_detoast_datum_copy((varlena *) DatumGetPointer(arg));
    unsigned char *p = (unsigned char *) VARDATA(data);
    qx_to_ascii(p, p + VARSIZE(data) - VARHDRSZ, p, enc);
    return data;
}

Datum to_ascii_encname(QX_FUNCTION_ARGS)
{
    // A name that resolves to an encoding without a table passes the check here and is refused
    // later by qx_to_ascii.
    const char *encname = NameStr(*DatumGetName(QX_GETARG_DATUM(1)));
    int enc = qx_char_to_encoding(encname);
    if (enc < 0)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("%s is not a valid encoding name", encname)));
    QX_RETURN_POINTER(encode_to_ascii(QX_GETARG_DATUM(0), enc));
}

Datum to_ascii_enc(QX_FUNCTION_ARGS)
{
    int enc = QX_GETARG_INT32(1);
    // Checked first, so that only valid codes reach qx_to_ascii, which looks up the encoding's
    // name for its own error message.
    if (!QX_VALID_ENCODING(enc))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("%d is not a valid encoding code", enc)));
    QX_RETURN_POINTER(encode_to_ascii(QX_GETARG_DATUM(0), enc));
}

Datum to_ascii_default(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(encode_to_ascii(QX_GETARG_DATUM(0), GetDatabaseEncoding()));
}

// The result is terminated unless destsiz is 0, when nothing is written. Replacement goes byte by
// byte, so a character of three non-ASCII bytes turns into three question marks.
void ascii_safe_strlcpy(char *dest, const char *src, size_t destsiz)
{
    if (destsiz == 0)
        return;
    // The decrement before the test keeps one byte for the NUL: with destsiz 4, "abcdef" is cut to
    // "abc".
    while (--destsiz > 0) {
        unsigned char ch = (unsigned char) *src++;
        if (ch == '\0')
            break;
        if ((ch >= 32 && ch <= 127) || ch == '\n' || ch == '\r' || ch == '\t')
            *dest = (char) ch;
        else
            *dest = '?';
        dest++;
    }
    *dest = '\0';
}
