/*
 * The public-key encrypted session-key packet: EME-PKCS1-v1_5 padding of
 * the cipher code, session key and checksum, encrypted with the
 * recipient's Elgamal or RSA key, and its reading back with the secret key.
 */
#include "pgp.h"

#include "utils/palloc.h"

#include <cstring>

// Moves the session key between the context and its encrypted packet. Writing builds the block in
// create_secmsg, pads and encrypts it, and sends the resulting numbers into a packet writer behind
// the version, key id and algorithm. Parsing takes the same steps backwards and changes the
// context only once padding, checksum and length have been accepted. Both need ctx->pub_key to be
// set first, and parsing needs its secret numbers too.
int pad_eme_pkcs1_v15(const uint8 *data, int data_len, int res_len, uint8 **res_p)
{
    // The two fixed bytes are the 0x02 and the zero separator. For 255 bytes holding a 19-byte
    // block, 234 are padding; fewer than 8 are refused, which is what happens when the key is too
    // small.
    int pad_len = res_len - 2 - data_len;
    if (pad_len < 8)
        return PXE_BUG;
    uint8 *buf = static_cast<uint8 *>(palloc((size_t) res_len));
    buf[0] = 0x02;
    int res = px_get_random_bytes(buf + 1, (unsigned) pad_len);
    if (res < 0) {
        px_memset(buf, 0, (size_t) res_len);
        pfree(buf);
        return res;
    }
    /* The padding must hold no zero byte: zeros are drawn again. */
    for (uint8 *p = buf + 1; p < buf + 1 + pad_len; p++) {
        // check_eme_pkcs1_v15 takes the first zero as the end of the padding, so a stray one would
        // cut the message in the wrong place.
        while (*p == 0) {
            res = px_get_random_bytes(p, 1);
            if (res < 0) {
                px_memset(buf, 0, (size_t) res_len);
                pfree(buf);
                return res;
            }
        }
    }
    buf[pad_len + 1] = 0;
    memcpy(buf + pad_len + 2, data, (size_t) data_len);
    *res_p = buf;
    return 0;
}

static int create_secmsg(PgpContext *ctx, PgpMpi **msg_p, int full_bytes)
{
    int klen = (int) ctx->sess_key_len;
    unsigned cksum = 0;
    // The sum covers the key bytes only, not the cipher code, and control_cksum counts the same
    // way. Sixteen bytes of 0xFF sum to 4080, stored as 0x0F 0xF0.
    for (int i = 0; i < klen; i++)
        cksum += ctx->sess_key[i];
    uint8 *secmsg = static_cast<uint8 *>(palloc((size_t) klen + 3));
    secmsg[0] = (uint8) ctx->cipher_algo;
    memcpy(secmsg + 1, ctx->sess_key, (size_t) klen);
    secmsg[klen + 1] = (uint8) ((cksum >> 8) & 0xFF);
    secmsg[klen + 2] = (uint8) (cksum & 0xFF);

    uint8 *padded = nullptr;
    int res = pad_eme_pkcs1_v15(secmsg, klen + 3, full_bytes, &padded);
    if (res >= 0) {
        /* The leading 0x02 makes the bit count 6 less than the byte count's. */
        int full_bits = full_bytes * 8 - 6;
        // For 255 bytes that is 2034 bits, which pgp_mpi_create rounds back up to 255 bytes;
        // mpi_to_bn would refuse any other count.
        res = pgp_mpi_create(padded, full_bits, msg_p);
    }
    if (padded) {
        px_memset(padded, 0, (size_t) full_bytes);
        pfree(padded);
    }
    px_memset(secmsg, 0, (size_t) klen + 3);
    pfree(secmsg);
    return res;
}

static int encrypt_and_write_elgamal(PgpContext *ctx, PgpKey *pk, PushFilter *pkt)
{
    PgpMpi *m = nullptr;
    PgpMpi *c1 = nullptr;
    PgpMpi *c2 = nullptr;
    // One byte shorter than the modulus keeps the message below it; a larger one would be changed
    // by the reduction modulo p.
    int res = create_secmsg(ctx, &m, pk->pub.elg.p->bytes - 1);
    if (res < 0)
        goto err;
    res = pgp_elgamal_encrypt(pk, m, &c1, &c2);
    if (res < 0)
        goto err;
    res = pgp_mpi_write(pkt, c1);
    if (res < 0)
        goto err;
    res = pgp_mpi_write(pkt, c2);
err:
    // pgp_mpi_free accepts null, so one exit serves each point of failure.
    pgp_mpi_free(m);
    pgp_mpi_free(c1);
    pgp_mpi_free(c2);
    return res;
}

static int encrypt_and_write_rsa(PgpContext *ctx, PgpKey *pk, PushFilter *pkt)
{
    PgpMpi *m = nullptr;
    PgpMpi *c = nullptr;
    int res = create_secmsg(ctx, &m, pk->pub.rsa.n->bytes - 1);
    if (res < 0)
        goto err;
    res = pgp_rsa_encrypt(pk, m, &c);
    if (res < 0)
        goto err;
    res = pgp_mpi_write(pkt, c);
err:
    pgp_mpi_free(m);
    pgp_mpi_free(c);
    return res;
}

int pgp_write_pubenc_sesskey(PgpContext *ctx, PushFilter *dst)
{
    PgpKey *pk = ctx->pub_key;
    PushFilter *pkt = nullptr;
    if (pk == nullptr) {
        px_debug("no pubkey?\n");
        return PXE_BUG;
    }
    uint8 ver = 3;
    uint8 algo = pk->algo;
    int res = pgp_create_pkt_writer(dst, PGP_PKT_PUBENCRYPTED_SESSKEY, &pkt);
    if (res < 0)
        goto err;
    res = pushf_write(pkt, &ver, 1);
    if (res < 0)
        goto err;
    res = pushf_write(pkt, pk->key_id, 8);
    if (res < 0)
        goto err;
    res = pushf_write(pkt, &algo, 1);
    if (res < 0)
        goto err;
    switch (algo) {
    case PGP_PUB_ELG_ENCRYPT:
        res = encrypt_and_write_elgamal(ctx, pk, pkt);
        break;
    case PGP_PUB_RSA_ENCRYPT:
    case PGP_PUB_RSA_ENCRYPT_SIGN:
        res = encrypt_and_write_rsa(ctx, pk, pkt);
        break;
    default:
        res = PXE_PGP_UNKNOWN_PUBALGO;
    }
    if (res < 0)
        goto err;
    // pkt_stream_free only releases memory, so the closing length of the packet has to come from
    // this flush.
    res = pushf_flush(pkt);
err:
    if (pkt)
        pushf_free(pkt);
    return res;
}

/* Returns the offset of the block after the padding, or 0 when it is bad. */
static const uint8 *check_eme_pkcs1_v15(const uint8 *data, int len)
{
    const uint8 *data_end = data + len;
    const uint8 *p = data;
    int rnd = 0;
    // The shortest block has the 0x02, eight padding bytes and the zero. The leading zero byte of
    // the standard layout is absent, since bn_to_mpi drops it.
    if (len < 1 + 8 + 1)
        return nullptr;
    if (*p++ != 2)
        return nullptr;
    while (p < data_end && *p) {
        p++;
        rnd++;
    }
    if (p == data_end)
        return nullptr;
    if (*p != 0)
        return nullptr;
    if (rnd < 8)
        return nullptr;
    return p + 1;
}

/* The session-key block: cipher code, key, 16-bit checksum of the key. */
static int control_cksum(const uint8 *msg, int msglen)
{
    // Room for the cipher code and the two checksum bytes; with less, the indexes below would fall
    // outside the block.
    if (msglen < 3)
        return PXE_PGP_WRONG_KEY;
    unsigned my_cksum = 0;
    for (int i = 1; i < msglen - 2; i++)
        my_cksum += msg[i];
    my_cksum &= 0xFFFF;
    unsigned got_cksum = ((unsigned) msg[msglen - 2] << 8) + msg[msglen - 1];
    if (my_cksum != got_cksum) {
        px_debug("pubenc cksum failed");
        return PXE_PGP_WRONG_KEY;
    }
    return 0;
}

static int decrypt_elgamal(PgpKey *pk, PullFilter *pkt, PgpMpi **m_p)
{
    PgpMpi *c1 = nullptr;
    PgpMpi *c2 = nullptr;
    // The key must suit the algorithm named in the packet, because the arithmetic reads the
    // Elgamal fields of pub and sec.
    if (pk->algo != PGP_PUB_ELG_ENCRYPT)
        return PXE_PGP_WRONG_KEY;
    int res = pgp_mpi_read(pkt, &c1);
    if (res < 0)
        goto out;
    res = pgp_mpi_read(pkt, &c2);
    if (res < 0)
        goto out;
    res = pgp_elgamal_decrypt(pk, c1, c2, m_p);
out:
    pgp_mpi_free(c1);
    pgp_mpi_free(c2);
    return res;
}

static int decrypt_rsa(PgpKey *pk, PullFilter *pkt, PgpMpi **m_p)
{
    PgpMpi *c = nullptr;
    if (pk->algo != PGP_PUB_RSA_ENCRYPT && pk->algo != PGP_PUB_RSA_ENCRYPT_SIGN)
        return PXE_PGP_WRONG_KEY;
    int res = pgp_mpi_read(pkt, &c);
    if (res < 0)
        return res;
    res = pgp_rsa_decrypt(pk, c, m_p);
    pgp_mpi_free(c);
    return res;
}

static const uint8 any_key[] = {0, 0, 0, 0, 0, 0, 0, 0};

int pgp_parse_pubenc_sesskey(PgpContext *ctx, PullFilter *pkt)
{
    PgpKey *pk = ctx->pub_key;
    PgpMpi *m = nullptr;
    uint8 ver;
    uint8 algo;
    uint8 key_id[8];
    const uint8 *msg;
    int msglen;
    int res;
    if (pk == nullptr) {
        px_debug("no pubkey?");
        return PXE_BUG;
    }
    GETBYTE(pkt, ver);
    if (ver != 3) {
        px_debug("unknown pubenc_sesskey pkt ver=%d", ver);
        return PXE_PGP_CORRUPT_DATA;
    }
    res = pullf_read_fixed(pkt, 8, key_id);
    if (res < 0)
        return res;
    // A sender may hide the recipient by writing any_key. The packet is then tried with the key at
    // hand, and it is left to the padding and checksum tests to notice a wrong one.
    if (memcmp(key_id, any_key, 8) != 0 && memcmp(key_id, pk->key_id, 8) != 0) {
        px_debug("key_id's does not match");
        return PXE_PGP_WRONG_KEY;
    }
    GETBYTE(pkt, algo);
    switch (algo) {
    case PGP_PUB_ELG_ENCRYPT:
        res = decrypt_elgamal(pk, pkt, &m);
        break;
    case PGP_PUB_RSA_ENCRYPT:
    case PGP_PUB_RSA_ENCRYPT_SIGN:
        res = decrypt_rsa(pk, pkt, &m);
        break;
    default:
        res = PXE_PGP_UNKNOWN_PUBALGO;
    }
    if (res < 0)
        return res;

    // Bad padding and a bad checksum are both reported as a wrong key, the likeliest cause.
    msg = check_eme_pkcs1_v15(m->data, m->bytes);
    if (msg == nullptr) {
        px_debug("check_eme_pkcs1_v15 failed");
        res = PXE_PGP_WRONG_KEY;
        goto out;
    }
    // msg points into m, so m has to live until the key is copied. With 255 bytes and the
    // separator at index 235, msglen is 19 and the key 16 bytes.
    msglen = m->bytes - (int) (msg - m->data);
    res = control_cksum(msg, msglen);
    if (res < 0)
        goto out;
    /* A key part longer than the context holds is no session key of ours. */
    if (msglen - 3 > PGP_MAX_KEY) {
        px_debug("pubenc sesskey too long: %d", msglen - 3);
        res = PXE_PGP_WRONG_KEY;
        goto out;
    }
    ctx->cipher_algo = *msg;
    ctx->sess_key_len = (unsigned) (msglen - 3);
    memcpy(ctx->sess_key, msg + 1, ctx->sess_key_len);
    res = pgp_expect_packet_end(pkt);
out:
    pgp_mpi_free(m);
    return res;
}
