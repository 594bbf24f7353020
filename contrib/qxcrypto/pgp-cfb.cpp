/*
 * OpenPGP's cipher feedback mode over a raw block cipher: the plain variant,
 * and the variant that restarts the feedback after the random prefix (used
 * by the older encrypted data packet without integrity check). The state
 * carries the position inside a block, so a stream can be processed in
 * pieces of any size.
 */
#include "pgp.h"

#include "utils/palloc.h"

#include <cstring>

struct PgpCfb {
    PxCipher *ciph;
    int block_size;
    int pos;
    int block_no;
    int resync;
    uint8 fr[PGP_MAX_BLOCK];
    uint8 fre[PGP_MAX_BLOCK];
    uint8 encbuf[PGP_MAX_BLOCK];
};

int pgp_cfb_create(PgpCfb **ctx_p, int algo, const uint8 *key, int key_len, int resync, const uint8 *iv)
{
    PxCipher *c;
    int res = pgp_load_cipher(algo, &c);
    if (res < 0)
        return res;
    res = c->init(c, key, (unsigned) key_len, nullptr);
    if (res < 0) {
        c->free(c);
        return res;
    }
    unsigned bs = c->block_size(c);
    if (bs == 0 || bs > PGP_MAX_BLOCK) {
        c->free(c);
        return PXE_BUG;
    }
    PgpCfb *ctx = static_cast<PgpCfb *>(palloc0(sizeof(PgpCfb)));
    ctx->ciph = c;
    ctx->block_size = (int) bs;
    ctx->resync = resync;
    if (iv)
        memcpy(ctx->fr, iv, bs);
    *ctx_p = ctx;
    return 0;
}

void pgp_cfb_free(PgpCfb *ctx)
{
    ctx->ciph->free(ctx->ciph);
    px_memset(ctx, 0, sizeof(*ctx));
    pfree(ctx);
}

using MixFn = int (*)(PgpCfb *ctx, const uint8 *data, int len, uint8 *dst);

static int mix_encrypt_normal(PgpCfb *ctx, const uint8 *data, int len, uint8 *dst)
{
    for (int i = ctx->pos; i < ctx->pos + len; i++)
        *dst++ = ctx->encbuf[i] = ctx->fre[i] ^ (*data++);
    ctx->pos += len;
    return len;
}

static int mix_decrypt_normal(PgpCfb *ctx, const uint8 *data, int len, uint8 *dst)
{
    for (int i = ctx->pos; i < ctx->pos + len; i++) {
        ctx->encbuf[i] = *data++;
        *dst++ = ctx->fre[i] ^ ctx->encbuf[i];
    }
    ctx->pos += len;
    return len;
}

/*
 * The second block-cipher run covers only the prefix's last two bytes;
 * the feedback then restarts from the last block-size bytes of ciphertext.
 */
static int mix_resync(PgpCfb *ctx, const uint8 *data, int len, uint8 *dst, MixFn plain)
{
    if (ctx->block_no == 2) {
        int n = 2 - ctx->pos;
        if (len < n)
            n = len;
        plain(ctx, data, n, dst);
        if (ctx->pos == 2) {
            memcpy(ctx->fr, ctx->encbuf + 2, (size_t) ctx->block_size - 2);
            memcpy(ctx->fr + ctx->block_size - 2, ctx->encbuf, 2);
            ctx->pos = 0;
            return n;
        }
        return n;
    }
    return plain(ctx, data, len, dst);
}

static int mix_encrypt_resync(PgpCfb *ctx, const uint8 *data, int len, uint8 *dst)
{
    return mix_resync(ctx, data, len, dst, mix_encrypt_normal);
}

static int mix_decrypt_resync(PgpCfb *ctx, const uint8 *data, int len, uint8 *dst)
{
    return mix_resync(ctx, data, len, dst, mix_decrypt_normal);
}

static int cfb_process(PgpCfb *ctx, const uint8 *data, int len, uint8 *dst, MixFn mix)
{
    /* The rest of a block left part-used by the previous call. */
    while (len > 0 && ctx->pos > 0) {
        int n = ctx->block_size - ctx->pos;
        if (len < n)
            n = len;
        n = mix(ctx, data, n, dst);
        data += n;
        dst += n;
        len -= n;
        if (ctx->pos == ctx->block_size) {
            memcpy(ctx->fr, ctx->encbuf, (size_t) ctx->block_size);
            ctx->pos = 0;
        }
    }
    while (len > 0) {
        ctx->ciph->encrypt(ctx->ciph, ctx->fr, (unsigned) ctx->block_size, ctx->fre);
        if (ctx->block_no < 5)
            ctx->block_no++;
        int n = ctx->block_size;
        if (len < n)
            n = len;
        int res = mix(ctx, data, n, dst);
        data += res;
        dst += res;
        len -= res;
        if (ctx->pos == ctx->block_size) {
            memcpy(ctx->fr, ctx->encbuf, (size_t) ctx->block_size);
            ctx->pos = 0;
        }
    }
    return 0;
}

int pgp_cfb_encrypt(PgpCfb *ctx, const uint8 *data, int len, uint8 *dst)
{
    return cfb_process(ctx, data, len, dst, ctx->resync ? mix_encrypt_resync : mix_encrypt_normal);
}

int pgp_cfb_decrypt(PgpCfb *ctx, const uint8 *data, int len, uint8 *dst)
{
    return cfb_process(ctx, data, len, dst, ctx->resync ? mix_decrypt_resync : mix_decrypt_normal);
}
