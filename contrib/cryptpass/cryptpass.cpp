// A data type that keeps a password only as its crypt(3) hash: input text is
// hashed, output shows the hash after a ":" marker, and equality with a text
// hashes the text with the stored hash as salt. Two-character salts select
// the traditional DES crypt, kept so that existing hashes stay comparable.
#include "corvex.h"

#include "fmgr.h"
#include "mb/qx_wchar.h"
#include "qxmaster/backend_startup.h"
#include "utils/dfmgr.h"
#include "utils/palloc.h"
#include "utils/varlena.h"

#include <crypt.h>
#include <cstring>

QX_MODULE_MAGIC;

namespace {

constexpr int HASH_LEN = 13;
/* DES crypt reads this many bytes of the password. */
constexpr int KEY_LEN = 8;

struct CryptPass {
    char hash[16]; /* NUL-terminated, at most HASH_LEN characters */
};

const char salt_chars[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

/* crypt of key with salt, whole, in data; a failed hash is empty and matches nothing. */
const char *crypt_whole(const char *key, const char *salt, struct crypt_data *data)
{
    memset(data, 0, sizeof(*data));
    const char *h = crypt_r(key, salt, data);
    /* libxcrypt marks a failure with a leading "*"; such a value never equals a real hash. */
    if (h == nullptr || h[0] == '*')
        h = "";
    return h;
}

} // namespace

QX_FUNCTION_INFO_V1(cryptpass_in);
extern "C" Datum cryptpass_in(QX_FUNCTION_ARGS)
{
    const char *str = QX_GETARG_CSTRING(0);
    CryptPass *result = (CryptPass *) palloc0(sizeof(CryptPass));
    if (str[0] == ':') {
        strncpy(result->hash, str + 1, HASH_LEN);
        QX_RETURN_POINTER(result);
    }

    /* The salt comes from the strong random source: a guessable salt helps precomputed attacks. */
    unsigned char bytes[2];
    if (!qx_strong_random(bytes, sizeof(bytes)))
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not generate random salt")));
    char salt[3];
    salt[0] = salt_chars[bytes[0] & 0x3f];
    salt[1] = salt_chars[bytes[1] & 0x3f];
    salt[2] = '\0';
    /*
     * Hash the same bytes a comparison will: the key is cut at a character
     * boundary, else a password with a character across byte 8 could never
     * match itself.
     */
    char key[KEY_LEN + 1];
    int len = (int) strlen(str);
    int keylen = len <= KEY_LEN ? len : qx_mbcliplen(str, len, KEY_LEN);
    memcpy(key, str, keylen);
    key[keylen] = '\0';
    /* a two-character salt gives the 13-character DES hash, which fits whole */
    struct crypt_data data;
    strncpy(result->hash, crypt_whole(key, salt, &data), HASH_LEN);
    QX_RETURN_POINTER(result);
}

QX_FUNCTION_INFO_V1(cryptpass_out);
extern "C" Datum cryptpass_out(QX_FUNCTION_ARGS)
{
    const CryptPass *value = (const CryptPass *) QX_GETARG_POINTER(0);
    char *result = (char *) palloc(16);
    size_t len = strnlen(value->hash, HASH_LEN);
    result[0] = ':';
    memcpy(result + 1, value->hash, len);
    result[len + 1] = '\0';
    QX_RETURN_CSTRING(result);
}

QX_FUNCTION_INFO_V1(cryptpass_rout);
extern "C" Datum cryptpass_rout(QX_FUNCTION_ARGS)
{
    const CryptPass *value = (const CryptPass *) QX_GETARG_POINTER(0);
    QX_RETURN_POINTER(cstring_to_text_with_len(value->hash, (int) strnlen(value->hash, HASH_LEN)));
}

namespace {

bool matches(FunctionCallFrame *fcinfo)
{
    const CryptPass *value = (const CryptPass *) QX_GETARG_POINTER(0);
    const text *clear = DatumGetTextPP(QX_GETARG_DATUM(1));
    char stored[HASH_LEN + 1];
    size_t len = strnlen(value->hash, HASH_LEN);
    memcpy(stored, value->hash, len);
    stored[len] = '\0';
    /* The first KEY_LEN bytes, cut at a character boundary as on input. */
    char key[KEY_LEN + 1];
    text_to_cstring_buffer(clear, key, sizeof(key));
    /*
     * The whole computed hash against the stored one: a hash cut to the
     * stored length would let every text whose longer (e.g. MD5-style) hash
     * merely begins like the stored value pass. Deliberately stricter than
     * the former prefix comparison.
     */
    struct crypt_data data;
    const char *computed = crypt_whole(key, stored, &data);
    return computed[0] != '\0' && strcmp(computed, stored) == 0;
}

} // namespace

QX_FUNCTION_INFO_V1(cryptpass_eq);
extern "C" Datum cryptpass_eq(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL(matches(fcinfo));
}

QX_FUNCTION_INFO_V1(cryptpass_ne);
extern "C" Datum cryptpass_ne(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL(!matches(fcinfo));
}
