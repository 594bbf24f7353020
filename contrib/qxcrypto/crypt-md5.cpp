/*
 * md5crypt, the "$1$" password hash: an MD5 digest of the password, the
 * magic and the salt, strengthened by 1000 further digest rounds. The
 * digests are the provider layer's "md5".
 */
#include "px-crypt.h"
#include "px.h"

#include <cstring>

static const char magic[] = "$1$";

char *px_crypt_md5(const char *pw, const char *salt, char *passwd, unsigned dstlen)
{
    if (!passwd || dstlen < 120)
        return nullptr;
    const size_t magic_len = strlen(magic);
    const char *sp = salt;
    if (strncmp(sp, magic, magic_len) == 0)
        sp += magic_len;
    const char *ep = sp;
    while (*ep && *ep != '$' && ep < sp + 8)
        ep++;
    unsigned sl = (unsigned) (ep - sp);
    unsigned pwl = (unsigned) strlen(pw);
    const uint8 *upw = reinterpret_cast<const uint8 *>(pw);
    const uint8 *usp = reinterpret_cast<const uint8 *>(sp);
    const uint8 *umagic = reinterpret_cast<const uint8 *>(magic);

    PxDigest *ctx, *ctx1;
    if (px_find_digest("md5", &ctx))
        return nullptr;
    if (px_find_digest("md5", &ctx1)) {
        ctx->free(ctx);
        return nullptr;
    }

    ctx->update(ctx, upw, pwl);
    ctx->update(ctx, umagic, (unsigned) magic_len);
    ctx->update(ctx, usp, sl);

    uint8 final[16];
    ctx1->update(ctx1, upw, pwl);
    ctx1->update(ctx1, usp, sl);
    ctx1->update(ctx1, upw, pwl);
    ctx1->finish(ctx1, final);
    for (int pl = (int) pwl; pl > 0; pl -= 16)
        ctx->update(ctx, final, pl > 16 ? 16 : (unsigned) pl);
    px_memset(final, 0, sizeof(final));

    for (unsigned i = pwl; i; i >>= 1) {
        if (i & 1)
            ctx->update(ctx, final, 1);
        else
            ctx->update(ctx, upw, 1);
    }
    ctx->finish(ctx, final);

    for (int i = 0; i < 1000; i++) {
        ctx1->reset(ctx1);
        if (i & 1)
            ctx1->update(ctx1, upw, pwl);
        else
            ctx1->update(ctx1, final, 16);
        if (i % 3)
            ctx1->update(ctx1, usp, sl);
        if (i % 7)
            ctx1->update(ctx1, upw, pwl);
        if (i & 1)
            ctx1->update(ctx1, final, 16);
        else
            ctx1->update(ctx1, upw, pwl);
        ctx1->finish(ctx1, final);
    }

    char *p = passwd;
    memcpy(p, magic, magic_len);
    p += magic_len;
    memcpy(p, sp, sl);
    p += sl;
    *p++ = '$';
    static const int triples[5][3] = {{0, 6, 12}, {1, 7, 13}, {2, 8, 14}, {3, 9, 15}, {4, 10, 5}};
    for (const auto &t : triples)
        p = px_crypt_to64(p, ((unsigned long) final[t[0]] << 16) | ((unsigned long) final[t[1]] << 8) | final[t[2]], 4);
    p = px_crypt_to64(p, final[11], 2);
    *p = '\0';

    px_memset(final, 0, sizeof(final));
    ctx1->free(ctx1);
    ctx->free(ctx);
    return passwd;
}
