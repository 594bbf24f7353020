/*
 * The OpenPGP operation context with its defaults and setters, and the
 * tables from the module's algorithm names to OpenPGP codes and provider
 * objects.
 */
#include "pgp.h"

#include "port/strcase.h"
#include "utils/palloc.h"

#include <cstring>

// Keeps the settings of one OpenPGP operation and maps algorithm names to OpenPGP codes and on to
// provider objects. pgp_init allocates a context with defaults, the setters check and store single
// choices, and pgp_free wipes and releases it. Two static tables, each ended by a null name, serve
// the lookups in both directions; setters use them from name to code, loaders from code to
// provider name.
struct DigestInfo {
    const char *name;
    int code;
};

// Here int_name is the name handed to px_find_cipher, which can differ from the option name, and
// both lengths are in bytes.
struct CipherInfo {
    const char *name;
    int code;
    const char *int_name;
    int key_len;
    int block_len;
};

// Aliases share a code, and a search by code returns the first match, so the order matters: code 2
// gives "sha1", not "sha-1".
static const DigestInfo digest_list[] = {
    {"md5", 1},       {"sha1", 2},      {"sha-1", 2},   {"ripemd160", 3},
    {"sha256", 8},    {"sha384", 9},    {"sha512", 10}, {nullptr, 0},
};

// The three AES sizes share one provider name and differ in key_len. Among aliases the first row
// wins here too, so code 4 is reported as "bf".
static const CipherInfo cipher_list[] = {
    {"3des", 2, "3des-ecb", 192 / 8, 64 / 8},
    {"cast5", 3, "cast5-ecb", 128 / 8, 64 / 8},
    {"bf", 4, "bf-ecb", 128 / 8, 64 / 8},
    {"blowfish", 4, "bf-ecb", 128 / 8, 64 / 8},
    {"aes", 7, "aes-ecb", 128 / 8, 128 / 8},
    {"aes128", 7, "aes-ecb", 128 / 8, 128 / 8},
    {"aes192", 8, "aes-ecb", 192 / 8, 128 / 8},
    {"aes256", 9, "aes-ecb", 256 / 8, 128 / 8},
    {"twofish", 10, "twofish-ecb", 256 / 8, 128 / 8},
    {nullptr, 0, nullptr, 0, 0},
};

static const CipherInfo *get_cipher_info(int code)
{
    for (const CipherInfo *i = cipher_list; i->name; i++)
        if (i->code == code)
            return i;
    return nullptr;
}

// Ignores case. Known codes are positive and errors negative, so callers can test the sign of the
// one return value.
int pgp_get_digest_code(const char *name)
{
    for (const DigestInfo *i = digest_list; i->name; i++)
        if (qx_strcasecmp(i->name, name) == 0)
            return i->code;
    return PXE_PGP_UNSUPPORTED_HASH;
}

int pgp_get_cipher_code(const char *name)
{
    for (const CipherInfo *i = cipher_list; i->name; i++)
        if (qx_strcasecmp(i->name, name) == 0)
            return i->code;
    return PXE_PGP_UNSUPPORTED_CIPHER;
}

const char *pgp_get_digest_name(int code)
{
    for (const DigestInfo *i = digest_list; i->name; i++)
        if (i->code == code)
            return i->name;
    return nullptr;
}

const char *pgp_get_cipher_name(int code)
{
    const CipherInfo *i = get_cipher_info(code);
    return i ? i->name : nullptr;
}

// Returns 0 for an unknown code, which pgp_s2k_process turns into an error.
unsigned pgp_get_cipher_key_size(int code)
{
    const CipherInfo *i = get_cipher_info(code);
    return i ? (unsigned) i->key_len : 0;
}

unsigned pgp_get_cipher_block_size(int code)
{
    const CipherInfo *i = get_cipher_info(code);
    return i ? (unsigned) i->block_len : 0;
}

// Two failures are kept apart: a code missing from the table counts as corrupt data, while a known
// cipher that the provider can't supply is reported as unsupported.
int pgp_load_cipher(int code, PxCipher **res)
{
    const CipherInfo *i = get_cipher_info(code);
    if (!i)
        return PXE_PGP_CORRUPT_DATA;
    if (px_find_cipher(i->int_name, res) < 0)
        return PXE_PGP_UNSUPPORTED_CIPHER;
    return 0;
}

int pgp_load_digest(int code, PxDigest **res)
{
    const char *name = pgp_get_digest_name(code);
    if (!name)
        return PXE_PGP_CORRUPT_DATA;
    if (px_find_digest(name, res) < 0)
        return PXE_PGP_UNSUPPORTED_HASH;
    return 0;
}

int pgp_init(PgpContext **ctx_p)
{
    PgpContext *ctx = static_cast<PgpContext *>(palloc0(sizeof(PgpContext)));
    ctx->cipher_algo = PGP_SYM_AES_128;
    // No cipher has the code -1, so it marks the S2K cipher as not chosen. Fields not set here
    // start at 0 through palloc0, which leaves MDC enabled and the session key, CRLF and unicode
    // options off.
    ctx->s2k_cipher_algo = -1;
    ctx->s2k_mode = PGP_S2K_ISALTED;
    ctx->s2k_digest_algo = PGP_DIGEST_SHA1;
    ctx->compress_algo = PGP_COMPR_NONE;
    ctx->compress_level = 6;
    *ctx_p = ctx;
    return 0;
}

int pgp_free(PgpContext *ctx)
{
    if (ctx->pub_key)
        pgp_key_free(ctx->pub_key);
    // The context may hold key material, so it is wiped before its memory goes back. The password
    // that sym_key points to belongs to the caller and is left alone.
    px_memset(ctx, 0, sizeof(*ctx));
    pfree(ctx);
    return 0;
}

int pgp_disable_mdc(PgpContext *ctx, int disable)
{
    ctx->disable_mdc = disable ? 1 : 0;
    return 0;
}

int pgp_set_sess_key(PgpContext *ctx, int use)
{
    ctx->use_sess_key = use ? 1 : 0;
    return 0;
}

int pgp_set_convert_crlf(PgpContext *ctx, int doit)
{
    ctx->convert_crlf = doit ? 1 : 0;
    return 0;
}

int pgp_set_s2k_mode(PgpContext *ctx, int mode)
{
    switch (mode) {
    case PGP_S2K_SIMPLE:
    case PGP_S2K_SALTED:
    case PGP_S2K_ISALTED:
        ctx->s2k_mode = mode;
        return 0;
    default:
        return PXE_ARGUMENT_ERROR;
    }
}

int pgp_set_compress_algo(PgpContext *ctx, int algo)
{
    if (algo < PGP_COMPR_NONE || algo > PGP_COMPR_BZIP2)
        return PXE_ARGUMENT_ERROR;
    ctx->compress_algo = algo;
    return 0;
}

int pgp_set_compress_level(PgpContext *ctx, int level)
{
    if (level < 0 || level > 9)
        return PXE_ARGUMENT_ERROR;
    ctx->compress_level = level;
    return 0;
}

int pgp_set_text_mode(PgpContext *ctx, int mode)
{
    ctx->text_mode = mode;
    return 0;
}

// On an unknown name the negative code is passed on and the earlier choice stays in place; the two
// setters below do the same.
int pgp_set_cipher_algo(PgpContext *ctx, const char *name)
{
    int code = pgp_get_cipher_code(name);
    if (code < 0)
        return code;
    ctx->cipher_algo = code;
    return 0;
}

int pgp_set_s2k_cipher_algo(PgpContext *ctx, const char *name)
{
    int code = pgp_get_cipher_code(name);
    if (code < 0)
        return code;
    ctx->s2k_cipher_algo = code;
    return 0;
}

int pgp_set_s2k_digest_algo(PgpContext *ctx, const char *name)
{
    int code = pgp_get_digest_code(name);
    if (code < 0)
        return code;
    ctx->s2k_digest_algo = code;
    return 0;
}

int pgp_get_unicode_mode(PgpContext *ctx)
{
    return ctx->unicode_mode;
}

int pgp_set_unicode_mode(PgpContext *ctx, int mode)
{
    ctx->unicode_mode = mode ? 1 : 0;
    return 0;
}

// Refuses an empty password.
int pgp_set_symkey(PgpContext *ctx, const uint8 *key, int len)
{
    if (key == nullptr || len < 1)
        return PXE_ARGUMENT_ERROR;
    // Stores the pointer without copying, so the caller must keep the bytes unchanged until the
    // context is freed.
    ctx->sym_key = key;
    ctx->sym_key_len = len;
    return 0;
}
