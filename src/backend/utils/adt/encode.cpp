/*
 * The hex, base64 and escape codecs of encode() and decode().
 */
#include "corvex.h"

#include "port/strcase.h"
#include "utils/encode.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

#include <array>

static const char hextbl[] = "0123456789abcdef";

/* Value of each hex digit, -1 for other bytes below 128. */
static constexpr std::array<int8, 128> hexlookup = [] {
    std::array<int8, 128> t{};
    for (auto &v : t)
        v = -1;
    for (int i = 0; i < 10; i++)
        t['0' + i] = (int8) i;
    for (int i = 0; i < 6; i++)
        t['a' + i] = t['A' + i] = (int8) (10 + i);
    return t;
}();

uint32 hex_encode(const char *src, uint32 len, char *dst)
{
    for (uint32 i = 0; i < len; i++) {
        unsigned char c = (unsigned char) src[i];
        *dst++ = hextbl[c >> 4];
        *dst++ = hextbl[c & 0xF];
    }
    return len * 2;
}

static int get_hex(char c)
{
    int res = -1;
    if (c > 0 && c < 127)
        res = hexlookup[(unsigned char) c];
    if (res < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid hexadecimal digit: \"%c\"", c)));
    return res;
}

uint32 hex_decode(const char *src, uint32 len, char *dst)
{
    const char *s = src;
    const char *srcend = src + len;
    char *p = dst;
    while (s < srcend) {
        if (*s == ' ' || *s == '\n' || *s == '\t' || *s == '\r') {
            s++;
            continue;
        }
        int v1 = get_hex(*s++) << 4;
        if (s >= srcend)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("invalid hexadecimal data: odd number of digits")));
        int v2 = get_hex(*s++);
        *p++ = (char) (v1 | v2);
    }
    return (uint32) (p - dst);
}

static uint32 hex_enc_len(const char *, uint32 srclen) { return srclen << 1; }
static uint32 hex_dec_len(const char *, uint32 srclen) { return srclen >> 1; }

static constexpr char b64_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/* Value of each base64 symbol, -1 for other bytes below 128. */
static constexpr std::array<int8, 128> b64lookup = [] {
    std::array<int8, 128> t{};
    for (auto &v : t)
        v = -1;
    for (int i = 0; i < 64; i++)
        t[(unsigned char) b64_chars[i]] = (int8) i;
    return t;
}();

static uint32 b64_encode(const char *src, uint32 len, char *dst)
{
    const unsigned char *s = (const unsigned char *) src;
    const unsigned char *end = s + len;
    char *p = dst;
    char *lend = dst + 76;
    int pos = 2;
    uint32 buf = 0;
    while (s < end) {
        buf |= (uint32) *s << (pos << 3);
        pos--;
        s++;
        if (pos < 0) {
            *p++ = b64_chars[(buf >> 18) & 0x3f];
            *p++ = b64_chars[(buf >> 12) & 0x3f];
            *p++ = b64_chars[(buf >> 6) & 0x3f];
            *p++ = b64_chars[buf & 0x3f];
            pos = 2;
            buf = 0;
        }
        if (p >= lend) {
            *p++ = '\n';
            lend = p + 76;
        }
    }
    if (pos != 2) {
        *p++ = b64_chars[(buf >> 18) & 0x3f];
        *p++ = b64_chars[(buf >> 12) & 0x3f];
        *p++ = (pos == 0) ? b64_chars[(buf >> 6) & 0x3f] : '=';
        *p++ = '=';
    }
    return (uint32) (p - dst);
}

static uint32 b64_decode(const char *src, uint32 len, char *dst)
{
    const char *s = src;
    const char *srcend = src + len;
    char *p = dst;
    uint32 buf = 0;
    int pos = 0;
    int end = 0;
    while (s < srcend) {
        char c = *s++;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        int b = 0;
        if (c == '=') {
            if (end == 0) {
                if (pos == 2)
                    end = 1;
                else if (pos == 3)
                    end = 2;
                else
                    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("unexpected \"=\"")));
            }
        } else {
            b = -1;
            if (c > 0 && c < 127)
                b = b64lookup[(unsigned char) c];
            if (b < 0)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid symbol")));
        }
        buf = (buf << 6) + (uint32) b;
        pos++;
        if (pos == 4) {
            *p++ = (char) ((buf >> 16) & 255);
            if (end == 0 || end > 1)
                *p++ = (char) ((buf >> 8) & 255);
            if (end == 0)
                *p++ = (char) (buf & 255);
            buf = 0;
            pos = 0;
        }
    }
    if (pos != 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid end sequence")));
    return (uint32) (p - dst);
}

static uint32 b64_enc_len(const char *, uint32 srclen) { return (srclen + 2) * 4 / 3 + srclen / (76 * 3 / 4); }
static uint32 b64_dec_len(const char *, uint32 srclen) { return (srclen * 3) >> 2; }

static bool is_octal(char c) { return c >= '0' && c <= '7'; }
/* A backslash escape of three octal digits whose value fits a byte. */
static bool is_octal_escape(const char *s, const char *end)
{
    return end - s >= 4 && s[1] >= '0' && s[1] <= '3' && is_octal(s[2]) && is_octal(s[3]);
}

[[noreturn]] static void bytea_syntax_error(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("invalid input syntax for type bytea")));
}

static uint32 esc_encode(const char *src, uint32 srclen, char *dst)
{
    const char *end = src + srclen;
    char *rp = dst;
    for (; src < end; src++) {
        unsigned char c = (unsigned char) *src;
        if (c == '\0' || c >= 0x80) {
            *rp++ = '\\';
            *rp++ = (char) ('0' + (c >> 6));
            *rp++ = (char) ('0' + ((c >> 3) & 7));
            *rp++ = (char) ('0' + (c & 7));
        } else if (c == '\\') {
            *rp++ = '\\';
            *rp++ = '\\';
        } else {
            *rp++ = (char) c;
        }
    }
    return (uint32) (rp - dst);
}

static uint32 esc_enc_len(const char *src, uint32 srclen)
{
    const char *end = src + srclen;
    uint32 len = 0;
    for (; src < end; src++) {
        unsigned char c = (unsigned char) *src;
        len += (c == '\0' || c >= 0x80) ? 4 : (c == '\\') ? 2 : 1;
    }
    return len;
}

/* One scan for both the size and the bytes; res null only measures. */
static uint32 esc_scan(const char *src, uint32 srclen, char *res, const char *routine = __builtin_FUNCTION())
{
    const char *end = src + srclen;
    uint32 len = 0;
    while (src < end) {
        char out;
        if (src[0] != '\\') {
            out = *src++;
        } else if (is_octal_escape(src, end)) {
            out = (char) (((src[1] - '0') << 6) | ((src[2] - '0') << 3) | (src[3] - '0'));
            src += 4;
        } else if (end - src >= 2 && src[1] == '\\') {
            out = '\\';
            src += 2;
        } else {
            bytea_syntax_error(routine);
        }
        if (res != nullptr)
            res[len] = out;
        len++;
    }
    return len;
}

uint32 esc_decode(const char *src, uint32 srclen, char *dst) { return esc_scan(src, srclen, dst); }
uint32 esc_dec_len(const char *src, uint32 srclen) { return esc_scan(src, srclen, nullptr); }

static const BinaryCodec codecs[] = {
    {"hex", hex_enc_len, hex_dec_len, hex_encode, hex_decode},
    {"base64", b64_enc_len, b64_dec_len, b64_encode, b64_decode},
    {"escape", esc_enc_len, esc_dec_len, esc_encode, esc_decode},
};

const BinaryCodec *qx_find_encoding(const char *name)
{
    for (const BinaryCodec &c : codecs)
        if (qx_strcasecmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

static const BinaryCodec *find_codec_or_error(Datum name_datum, const char *routine = __builtin_FUNCTION())
{
    char *name = text_to_cstring(DatumGetTextPP(name_datum));
    const BinaryCodec *codec = qx_find_encoding(name);
    if (codec == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("unrecognized encoding: \"%s\"", name)));
    pfree(name);
    return codec;
}

/* Runs one conversion into a fresh varlena; the estimate is an upper bound checked after. */
static varlena *run_codec(const varlena *data, bool encoding, const BinaryCodec *codec,
                          const char *routine = __builtin_FUNCTION())
{
    const char *src = VARDATA_ANY(data);
    uint32 srclen = VARSIZE_ANY_EXHDR(data);
    uint32 estimate = encoding ? codec->encoded_length(src, srclen) : codec->decoded_length(src, srclen);
    varlena *result = (varlena *) palloc(VARHDRSZ + (Size) estimate);
    uint32 written = encoding ? codec->encode(src, srclen, VARDATA(result)) : codec->decode(src, srclen, VARDATA(result));
    /* Past the estimate, memory beyond the buffer is already overwritten. */
    if (written > estimate)
        elog_as(routine, FATAL,
                encoding ? "overflow - encode estimate too small" : "overflow - decode estimate too small");
    SET_VARSIZE(result, VARHDRSZ + written);
    return result;
}

Datum binary_encode(QX_FUNCTION_ARGS)
{
    const BinaryCodec *codec = find_codec_or_error(QX_GETARG_DATUM(1));
    return PointerGetDatum(run_codec(DatumGetByteaPP(QX_GETARG_DATUM(0)), true, codec));
}

Datum binary_decode(QX_FUNCTION_ARGS)
{
    const BinaryCodec *codec = find_codec_or_error(QX_GETARG_DATUM(1));
    return PointerGetDatum(run_codec(DatumGetTextPP(QX_GETARG_DATUM(0)), false, codec));
}
