/*
 * The OpenPGP message encoder: one literal data packet, optionally
 * compressed, encrypted for a password or a public key inside an
 * integrity-protected (or, with the check off, a plain) encrypted data
 * packet, written through one chain of push filters.
 */
#include "pgp.h"

#include "utils/palloc.h"

#include <cstring>
#include <ctime>

#define MDC_DIGEST_LEN 20
#define STREAM_BLOCK_SHIFT 14

/* The integrity check: a SHA-1 of everything written, then its packet. */

static int mdc_init(PushFilter *, void *, void **priv_p)
{
    // The digest is the filter's private state: created here, finished in mdc_flush and released
    // in mdc_free.
    PxDigest *md;
    int res = pgp_load_digest(PGP_DIGEST_SHA1, &md);
    if (res < 0)
        return res;
    *priv_p = md;
    return 0;
}

static int mdc_write(PushFilter *dst, void *priv, const uint8 *data, int len)
{
    PxDigest *md = static_cast<PxDigest *>(priv);
    // Hashes before passing the bytes on, so the digest covers the plaintext as the encrypt filter
    // below receives it.
    md->update(md, data, (unsigned) len);
    return pushf_write(dst, data, len);
}

static int mdc_flush(PushFilter *dst, void *priv)
{
    PxDigest *md = static_cast<PxDigest *>(priv);
    uint8 pkt[2 + MDC_DIGEST_LEN];
    // The packet header, tag byte and length 0x14 (20), is hashed before the digest is finished,
    // because the decoder includes these two bytes too. The packet goes to the next filter and is
    // therefore encrypted like the data.
    pkt[0] = 0xD3;
    pkt[1] = 0x14;
    md->update(md, pkt, 2);
    md->finish(md, pkt + 2);
    int res = pushf_write(dst, pkt, 2 + MDC_DIGEST_LEN);
    px_memset(pkt, 0, sizeof(pkt));
    return res;
}

static void mdc_free(void *priv)
{
    PxDigest *md = static_cast<PxDigest *>(priv);
    md->free(md);
}

static const PushFilterOps mdc_filter = {mdc_init, mdc_write, mdc_flush, mdc_free};

/* Encryption with the session key. */

#define ENCBUF 8192

// The filter owns ciph. Ciphertext is built in buf, so the caller's data is not modified.
struct EncStat {
    PgpCfb *ciph;
    uint8 buf[ENCBUF];
};

static int encrypt_init(PushFilter *next, void *init_arg, void **priv_p)
{
    PgpContext *ctx = static_cast<PgpContext *>(init_arg);
    // Without the integrity check the older packet format needs the resyncing CFB variant. The
    // protected format turns it off and begins with a version byte, 1, which goes to the next
    // filter directly and so stays unencrypted; parse_symenc_mdc_data reads it before it sets up
    // decryption.
    int resync = 1;
    if (!ctx->disable_mdc) {
        uint8 ver = 1;
        int res = pushf_write(next, &ver, 1);
        if (res < 0)
            return res;
        resync = 0;
    }
    PgpCfb *ciph;
    int res = pgp_cfb_create(&ciph, ctx->cipher_algo, ctx->sess_key, (int) ctx->sess_key_len, resync, nullptr);
    if (res < 0)
        return res;
    EncStat *st = static_cast<EncStat *>(palloc0(sizeof(EncStat)));
    st->ciph = ciph;
    *priv_p = st;
    return ENCBUF;
}

static int encrypt_process(PushFilter *next, void *priv, const uint8 *data, int len)
{
    EncStat *st = static_cast<EncStat *>(priv);
    while (len > 0) {
        // Splits long input to fit buf. For example, 20000 bytes go out as 8192, 8192 and 3616,
        // all through one running CFB state.
        int n = len > ENCBUF ? ENCBUF : len;
        pgp_cfb_encrypt(st->ciph, data, n, st->buf);
        int res = pushf_write(next, st->buf, n);
        if (res < 0)
            return res;
        data += n;
        len -= n;
    }
    return 0;
}

static void encrypt_free(void *priv)
{
    EncStat *st = static_cast<EncStat *>(priv);
    if (st->ciph)
        pgp_cfb_free(st->ciph);
    px_memset(st, 0, sizeof(*st));
    pfree(st);
}

static const PushFilterOps encrypt_filter = {encrypt_init, encrypt_process, nullptr, encrypt_free};

/* Line ends: LF becomes CR LF. */

static int crlf_process(PushFilter *dst, void *, const uint8 *data, int len)
{
    const uint8 *data_end = data + len;
    const uint8 crlf[] = {'\r', '\n'};
    while (data < data_end) {
        // Writes the run before each LF, then CR LF in its place: "a\nb" gives "a\r\nb". An
        // existing CR is passed through, so "\r\n" becomes "\r\r\n", which copy_crlf in the
        // decoder turns back into "\r\n".
        const uint8 *p = static_cast<const uint8 *>(memchr(data, '\n', (size_t) (data_end - data)));
        if (!p) {
            return pushf_write(dst, data, (int) (data_end - data));
        }
        if (p > data) {
            int res = pushf_write(dst, data, (int) (p - data));
            if (res < 0)
                return res;
        }
        int res = pushf_write(dst, crlf, 2);
        if (res < 0)
            return res;
        data = p + 1;
    }
    return 0;
}

static const PushFilterOps crlf_filter = {nullptr, crlf_process, nullptr, nullptr};

static int init_litdata_packet(PushFilter **pf_res, PgpContext *ctx, PushFilter *dst)
{
    uint8 type;
    if (ctx->text_mode)
        type = ctx->unicode_mode ? 'u' : 't';
    else
        type = 'b';
    uint32 t = (uint32) time(nullptr);
    uint8 hdr[6];
    hdr[0] = type;
    // A zero name length means that no file name follows. The four date bytes come next, highest
    // byte first.
    hdr[1] = 0;
    hdr[2] = (uint8) ((t >> 24) & 255);
    hdr[3] = (uint8) ((t >> 16) & 255);
    hdr[4] = (uint8) ((t >> 8) & 255);
    hdr[5] = (uint8) (t & 255);
    PushFilter *pkt;
    int res = pgp_create_pkt_writer(dst, PGP_PKT_LITERAL_DATA, &pkt);
    if (res < 0)
        return res;
    res = pushf_write(pkt, hdr, sizeof(hdr));
    if (res < 0) {
        // Until *pf_res is set the caller doesn't know about this writer, so it must be freed
        // here.
        pushf_free(pkt);
        return res;
    }
    *pf_res = pkt;
    return 0;
}

static int init_compress(PushFilter **pf_res, PgpContext *ctx, PushFilter *dst)
{
    PushFilter *pkt;
    int res = pgp_create_pkt_writer(dst, PGP_PKT_COMPRESSED_DATA, &pkt);
    if (res < 0)
        return res;
    uint8 type = (uint8) ctx->compress_algo;
    // The algorithm byte goes into the packet before the compressor is put on top, because the
    // decoder reads it uncompressed to choose its decompressor.
    res = pushf_write(pkt, &type, 1);
    if (res >= 0) {
        PushFilter *comp;
        res = pgp_compress_filter(&comp, ctx, pkt);
        if (res >= 0) {
            *pf_res = comp;
            return 0;
        }
    }
    pushf_free(pkt);
    return res;
}

static int init_encdata_packet(PushFilter **pf_res, PgpContext *ctx, PushFilter *dst)
{
    int tag = ctx->disable_mdc ? PGP_PKT_SYMENCRYPTED_DATA : PGP_PKT_SYMENCRYPTED_DATA_MDC;
    return pgp_create_pkt_writer(dst, tag, pf_res);
}

static int write_prefix(PgpContext *ctx, PushFilter *dst)
{
    uint8 prefix[PGP_MAX_BLOCK + 2];
    int bs = (int) pgp_get_cipher_block_size(ctx->cipher_algo);
    int res = px_get_random_bytes(prefix, (unsigned) bs);
    if (res < 0)
        return res;
    // Repeats the last two random bytes, the pair that prefix_init compares. With a 16-byte block,
    // bytes 14 and 15 are copied to 16 and 17 and 18 bytes are written.
    prefix[bs + 0] = prefix[bs - 2];
    prefix[bs + 1] = prefix[bs - 1];
    res = pushf_write(dst, prefix, bs + 2);
    px_memset(prefix, 0, bs + 2);
    return res < 0 ? res : 0;
}

static int symencrypt_sesskey(PgpContext *ctx, uint8 *dst)
{
    PgpCfb *cfb;
    uint8 algo = (uint8) ctx->cipher_algo;
    int res = pgp_cfb_create(&cfb, ctx->s2k_cipher_algo, ctx->s2k.key, ctx->s2k.key_len, 0, nullptr);
    if (res < 0)
        return res;
    // The algorithm byte and the key are encrypted as one CFB stream under the password's key,
    // matching the two calls in decrypt_key. dst needs room for sess_key_len + 1 bytes, and that
    // count is returned.
    pgp_cfb_encrypt(cfb, &algo, 1, dst);
    pgp_cfb_encrypt(cfb, ctx->sess_key, (int) ctx->sess_key_len, dst + 1);
    pgp_cfb_free(cfb);
    return (int) ctx->sess_key_len + 1;
}

static int write_symenc_sesskey(PgpContext *ctx, PushFilter *dst)
{
    uint8 pktbuf[64];
    uint8 *p = pktbuf;
    *p++ = 4;
    *p++ = (uint8) ctx->s2k_cipher_algo;
    *p++ = ctx->s2k.mode;
    *p++ = ctx->s2k.digest_algo;
    // Modes above 0 carry an 8-byte salt, and mode 3 also an iteration byte. Mode 3 with a 16-byte
    // session key gives 4 + 8 + 1 + 17 = 30 bytes.
    if (ctx->s2k.mode > 0) {
        memcpy(p, ctx->s2k.salt, 8);
        p += 8;
    }
    if (ctx->s2k.mode == 3)
        *p++ = ctx->s2k.iter;
    // Without a separate session key nothing is appended, and the decoder takes that empty rest as
    // a sign to use the password's key itself.
    if (ctx->use_sess_key) {
        int res = symencrypt_sesskey(ctx, p);
        if (res < 0)
            return res;
        p += res;
    }
    int res = write_normal_header(dst, PGP_PKT_SYMENCRYPTED_SESSKEY, (int) (p - pktbuf));
    if (res >= 0)
        res = pushf_write(dst, pktbuf, (int) (p - pktbuf));
    px_memset(pktbuf, 0, sizeof(pktbuf));
    return res;
}

static int init_s2k_key(PgpContext *ctx)
{
    // A negative value means that no cipher was chosen for the password's key, so the data cipher
    // is used. This must be settled before pgp_s2k_process, which derives the key for that cipher.
    if (ctx->s2k_cipher_algo < 0)
        ctx->s2k_cipher_algo = ctx->cipher_algo;
    int res = pgp_s2k_fill(&ctx->s2k, ctx->s2k_mode, ctx->s2k_digest_algo);
    if (res < 0)
        return res;
    return pgp_s2k_process(&ctx->s2k, ctx->s2k_cipher_algo, ctx->sym_key, ctx->sym_key_len);
}

static int init_sess_key(PgpContext *ctx)
{
    // A public key always needs a random session key, as there may be no password to derive one
    // from. The other branch reads s2k.key, so init_s2k_key must have run before.
    if (ctx->use_sess_key || ctx->pub_key) {
        ctx->sess_key_len = pgp_get_cipher_key_size(ctx->cipher_algo);
        int res = px_get_random_bytes(ctx->sess_key, ctx->sess_key_len);
        if (res < 0)
            return res;
    } else {
        /*
         * The derived key is the session key, and the session-key packet
         * names the cipher it was derived for, which the reader takes as
         * the data cipher: so that cipher encrypts the data.
         */
        ctx->cipher_algo = ctx->s2k_cipher_algo;
        ctx->sess_key_len = ctx->s2k.key_len;
        memcpy(ctx->sess_key, ctx->s2k.key, ctx->s2k.key_len);
    }
    return 0;
}

int pgp_encrypt(PgpContext *ctx, Mbuf *src, Mbuf *dst)
{
    PushFilter *pf = nullptr;
    PushFilter *pf_tmp;
    int res;
    if (!ctx->sym_key && !ctx->pub_key)
        return PXE_ARGUMENT_ERROR;

    res = pushf_create_mbuf_writer(&pf, dst);
    if (res < 0)
        goto out;
    if (ctx->sym_key) {
        res = init_s2k_key(ctx);
        if (res < 0)
            goto out;
    }
    // Must come before the session-key packet and the encrypt filter, since both use the session
    // key, and cipher_algo may still change here.
    res = init_sess_key(ctx);
    if (res < 0)
        goto out;
    // With both a public key and a password set, only the public-key packet is written. The packet
    // goes to the plain buffer writer, ahead of the encrypted data packet.
    if (ctx->pub_key)
        res = pgp_write_pubenc_sesskey(ctx, pf);
    else
        res = write_symenc_sesskey(ctx, pf);
    if (res < 0)
        goto out;

    res = init_encdata_packet(&pf_tmp, ctx, pf);
    if (res < 0)
        goto out;
    // pf moves up only after a filter was created, so it points at the top of the chain that
    // exists and the cleanup at out can release it after a failure at any step.
    pf = pf_tmp;
    res = pushf_create(&pf_tmp, &encrypt_filter, ctx, pf);
    if (res < 0)
        goto out;
    pf = pf_tmp;
    if (!ctx->disable_mdc) {
        // Placed above the encrypt filter so that it hashes plaintext, and added before
        // write_prefix because the digest has to cover the prefix.
        res = pushf_create(&pf_tmp, &mdc_filter, ctx, pf);
        if (res < 0)
            goto out;
        pf = pf_tmp;
    }
    res = write_prefix(ctx, pf);
    if (res < 0)
        goto out;
    // Compression needs both an algorithm and a level above 0; otherwise the literal packet goes
    // directly into the encrypted stream.
    if (ctx->compress_algo > 0 && ctx->compress_level > 0) {
        res = init_compress(&pf_tmp, ctx, pf);
        if (res < 0)
            goto out;
        pf = pf_tmp;
    }
    res = init_litdata_packet(&pf_tmp, ctx, pf);
    if (res < 0)
        goto out;
    pf = pf_tmp;
    if (ctx->text_mode && ctx->convert_crlf) {
        // On top of the literal packet writer, so only the content is converted and not the packet
        // header, which was already written below.
        res = pushf_create(&pf_tmp, &crlf_filter, ctx, pf);
        if (res < 0)
            goto out;
        pf = pf_tmp;
    }
    {
        uint8 *buf;
        int len = mbuf_grab(src, mbuf_avail(src), &buf);
        res = pushf_write(pf, buf, len);
        // The flush is what makes mdc_flush append the integrity packet, so it must follow the
        // last data write.
        if (res >= 0)
            res = pushf_flush(pf);
    }
out:
    if (pf)
        pushf_free_all(pf);
    return res < 0 ? res : 0;
}
