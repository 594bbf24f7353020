/*
 * The OpenPGP message decoder: the outer packets, the session key from a
 * password or a secret key, the encrypted data through a chain of pull
 * filters (decryption, integrity check, prefix check), one level of
 * compression, and the literal data into the output buffer.
 */
#include "pgp.h"

#include "utils/palloc.h"

#include <cstring>

// These pairs name the values of the int flags passed to pgp_parse_pkt_hdr and
// process_data_packets, so that a call shows which case it asks for.
#define NO_CTX_SIZE 0
#define ALLOW_CTX_SIZE 1
#define NO_COMPR 0
#define ALLOW_COMPR 1
#define NO_MDC 0
#define NEED_MDC 1

#define MDC_DIGEST_LEN 20
#define MDC_PKT_LEN 22 /* 0xD3 0x14 and the digest */
#define MDCBUF_LEN 8192

// Declared ahead because the calls are mutual: process_data_packets opens a compressed packet
// through parse_compressed_data, which calls it again on the inner stream with NO_COMPR. That
// argument is what stops the nesting after one level.
static int process_data_packets(PgpContext *ctx, Mbuf *dst, PullFilter *src, int allow_compr, int need_mdc);

/* The prefix filter: its creation reads and checks the random prefix. */

static int prefix_init(void **, void *arg, PullFilter *src)
{
    PgpContext *ctx = static_cast<PgpContext *>(arg);
    uint8 tmpbuf[PGP_MAX_BLOCK + 2];
    // The prefix is one cipher block of random bytes followed by a repeat of the block's last two.
    // With a 16-byte block, 18 bytes are read, and bytes 16 and 17 must equal bytes 14 and 15. The
    // size test keeps the read within tmpbuf.
    int len = (int) pgp_get_cipher_block_size(ctx->cipher_algo);
    if (len > PGP_MAX_BLOCK)
        return PXE_BUG;
    uint8 *buf;
    // The read consumes the prefix, so the first packet header comes next. In the
    // integrity-protected chain the source is the mdc filter, so the prefix enters the digest as
    // well.
    int res = pullf_read_max(src, len + 2, &buf, tmpbuf);
    if (res < 0)
        return res;
    if (res != len + 2) {
        px_debug("prefix_init: short read");
        px_memset(tmpbuf, 0, sizeof(tmpbuf));
        return PXE_PGP_CORRUPT_DATA;
    }
    if (buf[len - 2] != buf[len] || buf[len - 1] != buf[len + 1]) {
        /*
         * Reported only at the end of the message: failing here would tell
         * an attacker which two bytes of a guessed plaintext were right.
         */
        px_debug("prefix_init: corrupt prefix");
        ctx->prefix_mismatch = 1;
    }
    px_memset(tmpbuf, 0, sizeof(tmpbuf));
    return 0;
}

// There is no read callback: the filter acts once, at creation, and has no private state to free.
static const PullFilterOps prefix_filter = {prefix_init, nullptr, nullptr};

/* The decrypt filter: CFB over what the source yields. */

static int decrypt_init(void **priv_p, void *arg, PullFilter *)
{
    *priv_p = arg;
    return 4096;
}

static int decrypt_read(void *priv, PullFilter *src, int len, uint8 **data_p, uint8 *buf, int)
{
    // The CFB state is owned by the caller that created the filter, which is why there is no free
    // callback. It carries over from call to call, so the bytes must be decrypted once each and in
    // stream order, whatever sizes the source returns.
    PgpCfb *cfb = static_cast<PgpCfb *>(priv);
    uint8 *tmp;
    int res = pullf_read(src, len, &tmp);
    if (res > 0) {
        pgp_cfb_decrypt(cfb, tmp, res, buf);
        *data_p = buf;
    }
    // Zero (end of data) and negative errors pass through unchanged, with *data_p left unset.
    return res;
}

const PullFilterOps pgp_decrypt_filter = {decrypt_init, decrypt_read, nullptr};

/* The integrity check over everything the decrypted stream yields. */

static int mdc_init(void **priv_p, void *arg, PullFilter *)
{
    PgpContext *ctx = static_cast<PgpContext *>(arg);
    *priv_p = ctx;
    // The digest is kept in the context, not in the filter, because the buffered check in
    // mdcbuf_filter may take it over halfway through the stream.
    return pgp_load_digest(PGP_DIGEST_SHA1, &ctx->mdc_digest);
}

static void mdc_free(void *priv)
{
    PgpContext *ctx = static_cast<PgpContext *>(priv);
    // Once mdcbuf_filter has been created it owns the digest and frees it in mdcbuf_free, so this
    // filter must leave it alone.
    if (ctx->mdc_buffered)
        return;
    if (ctx->mdc_digest) {
        ctx->mdc_digest->free(ctx->mdc_digest);
        ctx->mdc_digest = nullptr;
    }
}

static int mdc_finish(PgpContext *ctx, PullFilter *src, int len)
{
    uint8 hash[MDC_DIGEST_LEN];
    uint8 tmpbuf[MDC_PKT_LEN];
    uint8 *data;
    // One byte more than asked for is read, to prove that the stream ends right after the digest:
    // for len 20 up to 21 bytes are requested and exactly 20 must arrive. The guard limits len to
    // 21, the most that tmpbuf can take.
    if (len + 1 > (int) sizeof(tmpbuf))
        return PXE_BUG;
    int res = pullf_read_max(src, len + 1, &data, tmpbuf);
    if (res < 0)
        return res;
    // After a successful check the packet loop still tries to read another header. That read ends
    // up here, finds nothing, and is reported as a normal end of data because mdc_verified is set.
    if (res == 0) {
        if (ctx->mdc_verified)
            return 0;
        px_debug("no mdc");
        return PXE_PGP_CORRUPT_DATA;
    }
    // process_data_packets sets the counter to 1 and the first pass raises it to 2, so a second
    // pass that still finds bytes is rejected.
    if (ctx->mdc_packet_seen >= 2) {
        px_debug("mdc_finish: several times here?");
        px_memset(tmpbuf, 0, sizeof(tmpbuf));
        return PXE_PGP_CORRUPT_DATA;
    }
    ctx->mdc_packet_seen++;
    if (res != MDC_DIGEST_LEN) {
        px_debug("mdc_finish: read failed, res=%d", res);
        px_memset(tmpbuf, 0, sizeof(tmpbuf));
        return PXE_PGP_CORRUPT_DATA;
    }
    // The two header bytes 0xD3 0x14 are not added here: they were read as a packet header through
    // mdc_read before mdc_packet_seen was set, so the digest already covers them.
    ctx->mdc_digest->finish(ctx->mdc_digest, hash);
    bool same = memcmp(hash, data, MDC_DIGEST_LEN) == 0;
    px_memset(hash, 0, sizeof(hash));
    px_memset(tmpbuf, 0, sizeof(tmpbuf));
    if (!same) {
        px_debug("mdc_finish: mdc failed");
        return PXE_PGP_CORRUPT_DATA;
    }
    ctx->mdc_verified = 1;
    // Only the count is returned. The digest bytes are not handed up through *data_p, so the
    // caller may use the result only as a sign of success.
    return len;
}

static int mdc_read(void *priv, PullFilter *src, int len, uint8 **data_p, uint8 *, int)
{
    PgpContext *ctx = static_cast<PgpContext *>(priv);
    // The three states of the stream: with mdcbuf_filter above, bytes pass unhashed because that
    // filter hashes them itself; inside the MDC packet, the bytes are the expected digest;
    // otherwise they are plaintext and are hashed on the way up.
    if (ctx->mdc_buffered)
        return pullf_read(src, len, data_p);
    if (ctx->mdc_packet_seen)
        return mdc_finish(ctx, src, len);
    int res = pullf_read(src, len, data_p);
    if (res < 0)
        return res;
    // A protected stream has to end with its MDC packet, so running dry before that packet was
    // seen counts as corruption, not as a normal end.
    if (res == 0) {
        px_debug("mdc_read: unexpected eof");
        return PXE_PGP_CORRUPT_DATA;
    }
    ctx->mdc_digest->update(ctx->mdc_digest, *data_p, (unsigned) res);
    return res;
}

static const PullFilterOps mdc_filter = {mdc_init, mdc_read, mdc_free};

/*
 * The buffered integrity check, for an inner packet of indeterminate
 * length: the last 22 bytes of the stream are held back as the MDC packet.
 */
struct MdcBufData {
    // The context is borrowed; its mdc_digest is what this filter updates, finishes and frees.
    PgpContext *ctx;
    int eof;
    int buflen;
    int avail;
    // Start of the avail bytes in buf that were released but not yet delivered. It is null after
    // palloc0 and is set on the first read.
    uint8 *pos;
    int mdc_avail;
    // The newest bytes of the stream, up to 22, held back because they may turn out to be the MDC
    // packet. They are neither hashed nor delivered until later bytes push them out.
    uint8 mdc_buf[MDC_PKT_LEN];
    uint8 buf[MDCBUF_LEN];
};

static int mdcbuf_init(void **priv_p, void *arg, PullFilter *)
{
    PgpContext *ctx = static_cast<PgpContext *>(arg);
    MdcBufData *st = static_cast<MdcBufData *>(palloc0(sizeof(MdcBufData)));
    st->buflen = MDCBUF_LEN;
    st->ctx = ctx;
    *priv_p = st;
    // From here on mdc_read stops hashing. What was read before, namely the random prefix and the
    // inner packet's header, is already in the digest, so no byte is hashed twice or left out.
    ctx->mdc_buffered = 1;
    return 0;
}

static int mdcbuf_finish(MdcBufData *st)
{
    uint8 hash[MDC_DIGEST_LEN];
    st->eof = 1;
    // With an indeterminate length no packet parser sees the MDC header, so it is checked by hand:
    // the held bytes must be a full 22 and start with 0xD3 0x14. A stream shorter than that fails
    // here too.
    if (st->mdc_avail < MDC_PKT_LEN || st->mdc_buf[0] != 0xD3 || st->mdc_buf[1] != 0x14) {
        px_debug("mdcbuf_finish: bad MDC pkt hdr");
        return PXE_PGP_CORRUPT_DATA;
    }
    PxDigest *md = st->ctx->mdc_digest;
    // The digest covers the MDC packet's own two header bytes, which were held back and so are not
    // hashed yet. The 20 digest bytes after them are left out.
    md->update(md, st->mdc_buf, 2);
    md->finish(md, hash);
    bool same = memcmp(hash, st->mdc_buf + 2, MDC_DIGEST_LEN) == 0;
    px_memset(hash, 0, sizeof(hash));
    if (!same) {
        px_debug("mdcbuf_finish: MDC does not match");
        return PXE_PGP_CORRUPT_DATA;
    }
    return 0;
}

static void mdcbuf_load_data(MdcBufData *st, const uint8 *src, int len)
{
    // Appends behind the undelivered bytes and hashes in the same step, so whatever leaves the
    // hold-back buffer is hashed once and in order. The caller ensures that there is room.
    uint8 *dst = st->pos + st->avail;
    memcpy(dst, src, (size_t) len);
    st->ctx->mdc_digest->update(st->ctx->mdc_digest, src, (unsigned) len);
    st->avail += len;
}

static void mdcbuf_load_mdc(MdcBufData *st, const uint8 *src, int len)
{
    memmove(st->mdc_buf + st->mdc_avail, src, (size_t) len);
    st->mdc_avail += len;
}

static int mdcbuf_refill(MdcBufData *st, PullFilter *src)
{
    if (st->avail > 0 && st->pos != st->buf)
        memmove(st->buf, st->pos, (size_t) st->avail);
    st->pos = st->buf;
    // The request is sized so that the result fits even when all 22 held bytes are released: avail
    // + mdc_avail + res - 22 cannot exceed buflen. With both buffers empty this asks for 8192 + 22
    // bytes.
    int need = st->buflen + MDC_PKT_LEN - st->avail - st->mdc_avail;
    uint8 *data;
    int res = pullf_read(src, need, &data);
    if (res < 0)
        return res;
    if (res == 0)
        return mdcbuf_finish(st);
    // The new chunk alone can fill the hold-back, so all the old held bytes are data. With 22 held
    // and 100 read, the 22 old bytes go out first, then 78 new ones, and the last 22 are kept.
    if (res >= MDC_PKT_LEN) {
        mdcbuf_load_data(st, st->mdc_buf, st->mdc_avail);
        st->mdc_avail = 0;
        mdcbuf_load_data(st, data, res - MDC_PKT_LEN);
        mdcbuf_load_mdc(st, data + res - MDC_PKT_LEN, MDC_PKT_LEN);
    } else {
        // A short chunk displaces only as many held bytes as it brings beyond 22. With 22 held and
        // 10 read, canmove is 10: the oldest 10 become data, the other 12 move to the front, and
        // the 10 new bytes follow them.
        int canmove = st->mdc_avail + res - MDC_PKT_LEN;
        if (canmove > 0) {
            mdcbuf_load_data(st, st->mdc_buf, canmove);
            st->mdc_avail -= canmove;
            memmove(st->mdc_buf, st->mdc_buf + canmove, (size_t) st->mdc_avail);
        }
        mdcbuf_load_mdc(st, data, res);
    }
    return 0;
}

static int mdcbuf_read(void *priv, PullFilter *src, int len, uint8 **data_p, uint8 *, int)
{
    MdcBufData *st = static_cast<MdcBufData *>(priv);
    if (st->pos == nullptr)
        st->pos = st->buf;
    // Refills only when the buffered bytes don't cover the request. After the end of the stream
    // the rest of buf is served without touching the source or the finished digest again.
    if (!st->eof && len > st->avail) {
        int res = mdcbuf_refill(st, src);
        if (res < 0)
            return res;
    }
    if (len > st->avail)
        len = st->avail;
    *data_p = st->pos;
    st->pos += len;
    st->avail -= len;
    return len;
}

static void mdcbuf_free(void *priv)
{
    MdcBufData *st = static_cast<MdcBufData *>(priv);
    if (st->ctx->mdc_digest) {
        st->ctx->mdc_digest->free(st->ctx->mdc_digest);
        st->ctx->mdc_digest = nullptr;
    }
    // The buffers held plaintext, so the state is wiped before it is released.
    px_memset(st, 0, sizeof(*st));
    pfree(st);
}

static const PullFilterOps mdcbuf_filter = {mdcbuf_init, mdcbuf_read, mdcbuf_free};

/* Session keys from a password. */

static int decrypt_key(PgpContext *ctx, const uint8 *src, int len)
{
    PgpCfb *cfb;
    int res = pgp_cfb_create(&cfb, ctx->s2k_cipher_algo, ctx->s2k.key, ctx->s2k.key_len, 0, nullptr);
    if (res < 0)
        return res;
    uint8 algo;
    // The algorithm byte and the key are one CFB stream, so both calls must use the same cfb in
    // this order. A 17-byte input gives one algorithm byte and a 16-byte key.
    pgp_cfb_decrypt(cfb, src, 1, &algo);
    src++;
    len--;
    pgp_cfb_decrypt(cfb, src, len, ctx->sess_key);
    pgp_cfb_free(cfb);
    ctx->sess_key_len = (unsigned) len;
    ctx->cipher_algo = algo;
    // The decrypted algorithm byte must name a cipher whose key size equals the bytes that
    // followed it. A wrong password yields an arbitrary byte, so it can show up here.
    if ((int) pgp_get_cipher_key_size(algo) != len) {
        px_debug("sesskey bad len: algo=%d, expected=%d, got=%d", algo, pgp_get_cipher_key_size(algo), len);
        return PXE_PGP_CORRUPT_DATA;
    }
    return 0;
}

static int parse_symenc_sesskey(PgpContext *ctx, PullFilter *src)
{
    uint8 ver;
    uint8 algo;
    GETBYTE(src, ver);
    GETBYTE(src, algo);
    ctx->s2k_cipher_algo = algo;
    if (ver != 4) {
        px_debug("bad key pkt ver");
        return PXE_PGP_CORRUPT_DATA;
    }
    int res = pgp_s2k_read(src, &ctx->s2k);
    if (res < 0)
        return res;
    ctx->s2k_mode = ctx->s2k.mode;
    ctx->s2k_digest_algo = ctx->s2k.digest_algo;
    // Derives the key from the password with the parameters just read from the packet, so it has
    // to follow pgp_s2k_read. Both branches below use the resulting s2k.key.
    res = pgp_s2k_process(&ctx->s2k, ctx->s2k_cipher_algo, ctx->sym_key, ctx->sym_key_len);
    if (res < 0)
        return res;

    uint8 tmpbuf[PGP_MAX_KEY + 2];
    uint8 *p;
    // Asks for 34 bytes, one more than the longest valid field, so that an overlong field is seen
    // and refused instead of being cut to a valid length.
    res = pullf_read_max(src, PGP_MAX_KEY + 2, &p, tmpbuf);
    if (res < 0)
        return res;
    // Nothing after the key-derivation parameters means that the password's key encrypts the data
    // directly, with the cipher named in this packet.
    if (res == 0) {
        memcpy(ctx->sess_key, ctx->s2k.key, ctx->s2k.key_len);
        ctx->sess_key_len = ctx->s2k.key_len;
        ctx->cipher_algo = ctx->s2k_cipher_algo;
        res = 0;
        ctx->use_sess_key = 0;
    } else if (res >= 17 && res <= PGP_MAX_KEY + 1) {
        /* 17 to 33 bytes: the data cipher and a separate session key. */
        ctx->use_sess_key = 1;
        res = decrypt_key(ctx, p, res);
    } else {
        px_debug("expect key, but bad data");
        res = PXE_PGP_CORRUPT_DATA;
    }
    px_memset(tmpbuf, 0, sizeof(tmpbuf));
    return res;
}

/* Literal data. */

static int copy_crlf(Mbuf *dst, const uint8 *data, int len, int *got_cr)
{
    const uint8 *data_end = data + len;
    uint8 tmpbuf[1024];
    uint8 *tmp_end = tmpbuf + sizeof(tmpbuf);
    uint8 *p = tmpbuf;
    int res;
    // The previous chunk ended in CR, which was held back. If this chunk starts with LF the CR is
    // dropped, otherwise it is emitted now. This looks at *data, so len must be at least 1.
    // Example: "ab\r" then "\ncd" gives "ab\ncd".
    if (*got_cr) {
        if (*data != '\n')
            *p++ = '\r';
        *got_cr = 0;
    }
    while (data < data_end) {
        // CR LF becomes LF by stepping over the CR; a CR before any other byte is copied as it is.
        // A CR at the very end can't be decided yet and goes to the next call through got_cr.
        if (*data == '\r') {
            if (data + 1 < data_end) {
                if (*(data + 1) == '\n')
                    data++;
            } else {
                *got_cr = 1;
                break;
            }
        }
        *p++ = *data++;
        if (p >= tmp_end) {
            res = mbuf_append(dst, tmpbuf, (int) (p - tmpbuf));
            if (res < 0)
                return res;
            p = tmpbuf;
        }
    }
    if (p - tmpbuf > 0) {
        res = mbuf_append(dst, tmpbuf, (int) (p - tmpbuf));
        if (res < 0)
            return res;
    }
    px_memset(tmpbuf, 0, sizeof(tmpbuf));
    return 0;
}

static int parse_literal_data(PgpContext *ctx, Mbuf *dst, PullFilter *pkt)
{
    uint8 type;
    uint8 name_len;
    uint8 buf[4];
    int res;
    GETBYTE(pkt, type);
    GETBYTE(pkt, name_len);
    /* The file name is read and dropped. */
    while (name_len > 0) {
        uint8 *p;
        // A read may return less than asked for, so the loop counts down until the whole name is
        // consumed. Leftover length after a zero read means that the packet was cut short.
        res = pullf_read(pkt, name_len, &p);
        if (res < 0)
            return res;
        if (res == 0)
            break;
        name_len = (uint8) (name_len - res);
    }
    if (name_len > 0) {
        px_debug("parse_literal_data: unexpected eof");
        return PXE_PGP_CORRUPT_DATA;
    }
    uint8 *date;
    // The four date bytes are consumed only to reach the content; their value is not used.
    res = pullf_read_max(pkt, 4, &date, buf);
    if (res < 0)
        return res;
    if (res != 4) {
        px_debug("parse_literal_data: unexpected eof");
        return PXE_PGP_CORRUPT_DATA;
    }
    if (ctx->text_mode && type != 't' && type != 'u') {
        px_debug("parse_literal_data: data type=%c", type);
        return PXE_PGP_NOT_TEXT;
    }
    // Taken from the message, replacing whatever the context held before.
    ctx->unicode_mode = type == 'u' ? 1 : 0;
    int got_cr = 0;
    for (;;) {
        uint8 *p;
        res = pullf_read(pkt, 32 * 1024, &p);
        if (res <= 0)
            break;
        if (ctx->text_mode && ctx->convert_crlf)
            res = copy_crlf(dst, p, res, &got_cr);
        else
            res = mbuf_append(dst, p, res);
        if (res < 0)
            break;
    }
    // A CR that was the last byte of the content is still pending in got_cr and would be lost
    // without this.
    if (res >= 0 && got_cr)
        res = mbuf_append(dst, (const uint8 *) "\r", 1);
    return res;
}

static int parse_compressed_data(PgpContext *ctx, Mbuf *dst, PullFilter *pkt)
{
    uint8 type;
    PullFilter *pf_decompr;
    int res;
    GETBYTE(pkt, type);
    ctx->compress_algo = type;
    switch (type) {
    case PGP_COMPR_NONE:
        // The uncompressed type simply holds more packets, so they are read straight from pkt.
        // NO_MDC is right for nested packets because the MDC packet belongs to the enclosing
        // stream.
        res = process_data_packets(ctx, dst, pkt, NO_COMPR, NO_MDC);
        break;
    case PGP_COMPR_ZIP:
    case PGP_COMPR_ZLIB:
        res = pgp_decompress_filter(&pf_decompr, ctx, pkt);
        if (res >= 0) {
            res = process_data_packets(ctx, dst, pf_decompr, NO_COMPR, NO_MDC);
            pullf_free(pf_decompr);
        }
        break;
    case PGP_COMPR_BZIP2:
        px_debug("parse_compressed_data: bzip2 unsupported");
        res = PXE_PGP_UNSUPPORTED_COMPR;
        break;
    default:
        px_debug("parse_compressed_data: unknown compr type");
        res = PXE_PGP_CORRUPT_DATA;
    }
    return res;
}

static int process_data_packets(PgpContext *ctx, Mbuf *dst, PullFilter *src, int allow_compr, int need_mdc)
{
    uint8 tag;
    int len;
    int res;
    int got_data = 0;
    int got_mdc = 0;
    PullFilter *pkt = nullptr;
    for (;;) {
        res = pgp_parse_pkt_hdr(src, &tag, &len, ALLOW_CTX_SIZE);
        if (res <= 0)
            break;
        if (got_mdc) {
            px_debug("process_data_packets: data after mdc");
            res = PXE_PGP_CORRUPT_DATA;
            break;
        }
        // An inner packet of indeterminate length runs to the end of the stream and so swallows
        // the MDC packet. The buffered filter takes the place of the normal reader to split the
        // two again.
        if (need_mdc && res == PKT_CONTEXT)
            res = pullf_create(&pkt, &mdcbuf_filter, ctx, src);
        else
            res = pgp_create_pkt_reader(&pkt, src, len, res, ctx);
        if (res < 0)
            break;
        switch (tag) {
        case PGP_PKT_LITERAL_DATA:
            got_data = 1;
            res = parse_literal_data(ctx, dst, pkt);
            break;
        case PGP_PKT_COMPRESSED_DATA:
            if (allow_compr == 0) {
                px_debug("process_data_packets: unexpected compression");
                res = PXE_PGP_CORRUPT_DATA;
            } else if (got_data) {
                px_debug("process_data_packets: only one cmpr pkt allowed");
                res = PXE_PGP_CORRUPT_DATA;
            } else {
                got_data = 1;
                res = parse_compressed_data(ctx, dst, pkt);
            }
            break;
        case PGP_PKT_MDC:
            if (need_mdc == NO_MDC) {
                px_debug("process_data_packets: unexpected MDC");
                res = PXE_PGP_CORRUPT_DATA;
                break;
            }
            {
                uint8 *tmp;
                // This has to be set before the read: it makes mdc_read pass the request to
                // mdc_finish, which compares the bytes instead of hashing them. The packet header
                // was already read, and hashed, by then.
                ctx->mdc_packet_seen = 1;
                res = pullf_read(pkt, 8192, &tmp);
                if (res > 0)
                    got_mdc = 1;
            }
            break;
        default:
            px_debug("process_data_packets: unexpected pkt tag=%d", tag);
            res = PXE_PGP_CORRUPT_DATA;
        }
        // Closes the packet's reader before the next header is parsed. For mdcbuf_filter this also
        // frees the digest.
        pullf_free(pkt);
        pkt = nullptr;
        if (res < 0)
            break;
    }
    if (res < 0)
        return res;
    if (!got_data) {
        px_debug("process_data_packets: no data");
        return PXE_PGP_CORRUPT_DATA;
    }
    // In the buffered case there is no separate MDC packet to count, because mdcbuf_finish does
    // the comparison at the end of the stream.
    if (need_mdc && !got_mdc && !ctx->mdc_buffered) {
        px_debug("process_data_packets: got no mdc");
        return PXE_PGP_CORRUPT_DATA;
    }
    return 0;
}

static int parse_symenc_data(PgpContext *ctx, PullFilter *pkt, Mbuf *dst)
{
    PgpCfb *cfb = nullptr;
    PullFilter *pf_decrypt = nullptr;
    PullFilter *pf_prefix = nullptr;
    // The 1 selects the resyncing CFB variant of the older packet type; the integrity-protected
    // packet passes 0. The encoder makes the same choice in encrypt_init.
    int res = pgp_cfb_create(&cfb, ctx->cipher_algo, ctx->sess_key, (int) ctx->sess_key_len, 1, nullptr);
    if (res < 0)
        goto out;
    res = pullf_create(&pf_decrypt, &pgp_decrypt_filter, cfb, pkt);
    if (res < 0)
        goto out;
    res = pullf_create(&pf_prefix, &prefix_filter, ctx, pf_decrypt);
    if (res < 0)
        goto out;
    res = process_data_packets(ctx, dst, pf_prefix, ALLOW_COMPR, NO_MDC);
out:
    if (pf_prefix)
        pullf_free(pf_prefix);
    if (pf_decrypt)
        pullf_free(pf_decrypt);
    if (cfb)
        pgp_cfb_free(cfb);
    return res;
}

static int parse_symenc_mdc_data(PgpContext *ctx, PullFilter *pkt, Mbuf *dst)
{
    PgpCfb *cfb = nullptr;
    PullFilter *pf_decrypt = nullptr;
    PullFilter *pf_prefix = nullptr;
    PullFilter *pf_mdc = nullptr;
    uint8 ver;
    GETBYTE(pkt, ver);
    if (ver != 1) {
        px_debug("parse_symenc_mdc_data: pkt ver != 1");
        return PXE_PGP_CORRUPT_DATA;
    }
    int res = pgp_cfb_create(&cfb, ctx->cipher_algo, ctx->sess_key, (int) ctx->sess_key_len, 0, nullptr);
    if (res < 0)
        goto out;
    res = pullf_create(&pf_decrypt, &pgp_decrypt_filter, cfb, pkt);
    if (res < 0)
        goto out;
    // The order of the chain matters: the digest is over plaintext including the prefix, so the
    // mdc filter sits above decryption and below the prefix filter.
    res = pullf_create(&pf_mdc, &mdc_filter, ctx, pf_decrypt);
    if (res < 0)
        goto out;
    res = pullf_create(&pf_prefix, &prefix_filter, ctx, pf_mdc);
    if (res < 0)
        goto out;
    res = process_data_packets(ctx, dst, pf_prefix, ALLOW_COMPR, NEED_MDC);
out:
    // Freed from the top down, since each filter reads from the one created before it, and the cfb
    // goes last because the decrypt filter uses it.
    if (pf_prefix)
        pullf_free(pf_prefix);
    if (pf_mdc)
        pullf_free(pf_mdc);
    else if (ctx->mdc_digest && !ctx->mdc_buffered) {
        ctx->mdc_digest->free(ctx->mdc_digest);
        ctx->mdc_digest = nullptr;
    }
    if (pf_decrypt)
        pullf_free(pf_decrypt);
    if (cfb)
        pgp_cfb_free(cfb);
    return res;
}

int pgp_decrypt(PgpContext *ctx, Mbuf *msrc, Mbuf *mdst)
{
    PullFilter *src = nullptr;
    PullFilter *pkt = nullptr;
    uint8 tag;
    int len;
    int got_key = 0;
    int got_data = 0;
    int res = pullf_create_mbuf_reader(&src, msrc);
    while (res >= 0) {
        res = pgp_parse_pkt_hdr(src, &tag, &len, NO_CTX_SIZE);
        if (res <= 0)
            break;
        res = pgp_create_pkt_reader(&pkt, src, len, res, ctx);
        if (res < 0)
            break;
        // Failure is the default: a case that doesn't set res, such as an unknown tag or data
        // before a key, ends the loop with corrupt data.
        res = PXE_PGP_CORRUPT_DATA;
        switch (tag) {
        case PGP_PKT_MARKER:
            res = pgp_skip_packet(pkt);
            break;
        case PGP_PKT_PUBENCRYPTED_SESSKEY:
            /* Only the first key packet is used. */
            got_key = 1;
            res = pgp_parse_pubenc_sesskey(ctx, pkt);
            break;
        case PGP_PKT_SYMENCRYPTED_SESSKEY:
            if (got_key) {
                px_debug("pgp_decrypt: using first of several keys");
            } else {
                got_key = 1;
                res = parse_symenc_sesskey(ctx, pkt);
            }
            break;
        case PGP_PKT_SYMENCRYPTED_DATA:
            if (!got_key) {
                px_debug("pgp_decrypt: have data but no key");
            } else if (got_data) {
                px_debug("pgp_decrypt: got second data packet");
            } else {
                got_data = 1;
                // Records in the context which kind of data packet the message used.
                ctx->disable_mdc = 1;
                res = parse_symenc_data(ctx, pkt, mdst);
            }
            break;
        case PGP_PKT_SYMENCRYPTED_DATA_MDC:
            if (!got_key) {
                px_debug("pgp_decrypt: have data but no key");
            } else if (got_data) {
                px_debug("pgp_decrypt: several data pkts not supported");
            } else {
                got_data = 1;
                ctx->disable_mdc = 0;
                res = parse_symenc_mdc_data(ctx, pkt, mdst);
            }
            break;
        default:
            px_debug("pgp_decrypt: unknown tag: 0x%02x", tag);
        }
        pullf_free(pkt);
        pkt = nullptr;
    }
    if (pkt)
        pullf_free(pkt);
    if (src)
        pullf_free(src);
    if (res < 0)
        return res;
    // Reached after the whole message was read without an error. A prefix mismatch noted by
    // prefix_init turns into the general corruption error here. Plaintext may already be in mdst,
    // so the caller has to go by the return value.
    if (!got_data || ctx->prefix_mismatch)
        res = PXE_PGP_CORRUPT_DATA;
    return res;
}
