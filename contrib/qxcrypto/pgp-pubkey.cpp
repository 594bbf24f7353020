/*
 * OpenPGP keys: reading V4 public and secret key packets, unlocking a
 * protected secret key with its passphrase, key ids, and choosing the one
 * subkey of a transferable key that can encrypt.
 */
#include "pgp.h"

#include "utils/palloc.h"

#include <cstring>

// Reads a whole key, main key and subkeys, and leaves one encryption subkey in the context.
// pgp_set_pubkey opens the data, internal_read_key walks the packets, and a subkey goes to
// _pgp_read_public_key or, with its secret part, to process_secret_key, which first reads the
// public part through the same function. A PgpKey belongs to whoever received it and is released
// by pgp_key_free; a reader that fails frees its own and hands out nothing.
int pgp_key_alloc(PgpKey **pk_p)
{
    *pk_p = static_cast<PgpKey *>(palloc0(sizeof(PgpKey)));
    return 0;
}

void pgp_key_free(PgpKey *pk)
{
    if (pk == nullptr)
        return;
    // The algorithm decides which pointers are released, so it must not change once numbers have
    // been read. With an unknown code nothing but the structure is freed.
    switch (pk->algo) {
    case PGP_PUB_ELG_ENCRYPT:
        pgp_mpi_free(pk->pub.elg.p);
        pgp_mpi_free(pk->pub.elg.g);
        pgp_mpi_free(pk->pub.elg.y);
        pgp_mpi_free(pk->sec.elg.x);
        break;
    case PGP_PUB_RSA_SIGN:
    case PGP_PUB_RSA_ENCRYPT:
    case PGP_PUB_RSA_ENCRYPT_SIGN:
        pgp_mpi_free(pk->pub.rsa.n);
        pgp_mpi_free(pk->pub.rsa.e);
        pgp_mpi_free(pk->sec.rsa.d);
        pgp_mpi_free(pk->sec.rsa.p);
        pgp_mpi_free(pk->sec.rsa.q);
        pgp_mpi_free(pk->sec.rsa.u);
        break;
    case PGP_PUB_DSA_SIGN:
        pgp_mpi_free(pk->pub.dsa.p);
        pgp_mpi_free(pk->pub.dsa.q);
        pgp_mpi_free(pk->pub.dsa.g);
        pgp_mpi_free(pk->pub.dsa.y);
        pgp_mpi_free(pk->sec.dsa.x);
        break;
    }
    px_memset(pk, 0, sizeof(*pk));
    pfree(pk);
}

/* The public MPIs of a key, in their packet order. */
static int public_mpis(PgpKey *pk, PgpMpi **list)
{
    switch (pk->algo) {
    case PGP_PUB_RSA_ENCRYPT_SIGN:
    case PGP_PUB_RSA_ENCRYPT:
    case PGP_PUB_RSA_SIGN:
        list[0] = pk->pub.rsa.n;
        list[1] = pk->pub.rsa.e;
        return 2;
    case PGP_PUB_ELG_ENCRYPT:
        list[0] = pk->pub.elg.p;
        list[1] = pk->pub.elg.g;
        list[2] = pk->pub.elg.y;
        return 3;
    case PGP_PUB_DSA_SIGN:
        list[0] = pk->pub.dsa.p;
        list[1] = pk->pub.dsa.q;
        list[2] = pk->pub.dsa.g;
        list[3] = pk->pub.dsa.y;
        return 4;
    }
    return 0;
}

static int calc_key_id(PgpKey *pk)
{
    PxDigest *md;
    int res = pgp_load_digest(PGP_DIGEST_SHA1, &md);
    if (res < 0)
        return res;
    PgpMpi *mpis[4];
    int nmpi = public_mpis(pk, mpis);
    // Version, time and algorithm make 6 bytes, and each number adds its two length bytes. RSA
    // with 2048 bits and exponent 65537 gives 6 + 258 + 5 = 269, so the hash starts with 0x99 0x01
    // 0x0D.
    int len = 1 + 4 + 1;
    for (int i = 0; i < nmpi; i++)
        len += 2 + mpis[i]->bytes;
    // The hash covers the key as an old-format public key packet with a two-byte length, whatever
    // header it really came with, so a secret key gets the same id as its public form.
    uint8 hdr[3] = {0x99, (uint8) (len >> 8), (uint8) (len & 0xFF)};
    md->update(md, hdr, 3);
    md->update(md, &pk->ver, 1);
    md->update(md, pk->time, 4);
    md->update(md, &pk->algo, 1);
    for (int i = 0; i < nmpi; i++)
        pgp_mpi_hash(md, mpis[i]);
    uint8 hash[20];
    md->finish(md, hash);
    md->free(md);
    // A V4 key id is the last 8 of the 20 hash bytes.
    memcpy(pk->key_id, hash + 12, 8);
    px_memset(hash, 0, sizeof(hash));
    return 0;
}

int _pgp_read_public_key(PullFilter *pkt, PgpKey **pk_p)
{
    PgpKey *pk;
    // The key starts zeroed, so number pointers not yet read are null and pgp_key_free can release
    // it after a failure at any point.
    pgp_key_alloc(&pk);
    int res = pullf_read_fixed(pkt, 1, &pk->ver);
    if (res < 0)
        goto out;
    // The layout read below and the id calculation hold for version 4 only.
    if (pk->ver != 4) {
        res = PXE_PGP_NOT_V4_KEYPKT;
        goto out;
    }
    res = pullf_read_fixed(pkt, 4, pk->time);
    if (res < 0)
        goto out;
    res = pullf_read_fixed(pkt, 1, &pk->algo);
    if (res < 0)
        goto out;
    switch (pk->algo) {
    case PGP_PUB_DSA_SIGN:
        res = pgp_mpi_read(pkt, &pk->pub.dsa.p);
        if (res >= 0)
            res = pgp_mpi_read(pkt, &pk->pub.dsa.q);
        if (res >= 0)
            res = pgp_mpi_read(pkt, &pk->pub.dsa.g);
        if (res >= 0)
            res = pgp_mpi_read(pkt, &pk->pub.dsa.y);
        break;
    case PGP_PUB_RSA_SIGN:
    case PGP_PUB_RSA_ENCRYPT:
    case PGP_PUB_RSA_ENCRYPT_SIGN:
        res = pgp_mpi_read(pkt, &pk->pub.rsa.n);
        if (res >= 0)
            res = pgp_mpi_read(pkt, &pk->pub.rsa.e);
        // Signing-only RSA keys stay without the flag, so internal_read_key passes over them.
        if (pk->algo != PGP_PUB_RSA_SIGN)
            pk->can_encrypt = 1;
        break;
    case PGP_PUB_ELG_ENCRYPT:
        res = pgp_mpi_read(pkt, &pk->pub.elg.p);
        if (res >= 0)
            res = pgp_mpi_read(pkt, &pk->pub.elg.g);
        if (res >= 0)
            res = pgp_mpi_read(pkt, &pk->pub.elg.y);
        pk->can_encrypt = 1;
        break;
    default:
        px_debug("unknown public algo: %d", pk->algo);
        res = PXE_PGP_UNKNOWN_PUBALGO;
    }
    if (res >= 0)
        res = calc_key_id(pk);
out:
    if (res < 0)
        pgp_key_free(pk);
    else
        *pk_p = pk;
    return res;
}

// Values of the byte after the public part: 0 means plain numbers, the other two mean encrypted
// ones closed by a 16-bit sum or a SHA-1 hash.
#define HIDE_CLEAR 0
#define HIDE_CKSUM 255
#define HIDE_SHA1 254

/* The secret MPIs of a key, in their packet order. */
static int secret_mpis(PgpKey *pk, PgpMpi ***list)
{
    // The list gets the addresses of the fields, not their values, as process_secret_key fills the
    // fields through it before the checks read them.
    switch (pk->algo) {
    case PGP_PUB_RSA_SIGN:
    case PGP_PUB_RSA_ENCRYPT:
    case PGP_PUB_RSA_ENCRYPT_SIGN:
        list[0] = &pk->sec.rsa.d;
        list[1] = &pk->sec.rsa.p;
        list[2] = &pk->sec.rsa.q;
        list[3] = &pk->sec.rsa.u;
        return 4;
    case PGP_PUB_ELG_ENCRYPT:
        list[0] = &pk->sec.elg.x;
        return 1;
    case PGP_PUB_DSA_SIGN:
        list[0] = &pk->sec.dsa.x;
        return 1;
    }
    return 0;
}

static int check_key_sha1(PullFilter *src, PgpKey *pk, PgpMpi ***mpis, int n)
{
    uint8 got[20];
    uint8 want[20];
    PxDigest *md;
    // The stored hash follows the numbers and is read through the same filter, so it was encrypted
    // along with them.
    int res = pullf_read_fixed(src, 20, got);
    if (res < 0)
        return res;
    res = pgp_load_digest(PGP_DIGEST_SHA1, &md);
    if (res < 0)
        goto err;
    for (int i = 0; i < n; i++)
        pgp_mpi_hash(md, *mpis[i]);
    md->finish(md, want);
    md->free(md);
    if (memcmp(got, want, 20) != 0) {
        px_debug("key sha1 check failed");
        res = PXE_PGP_KEYPKT_CORRUPT;
    }
err:
    px_memset(got, 0, sizeof(got));
    px_memset(want, 0, sizeof(want));
    (void) pk;
    return res;
}

static int check_key_cksum(PullFilter *src, PgpMpi ***mpis, int n)
{
    uint8 buf[2];
    int res = pullf_read_fixed(src, 2, buf);
    if (res < 0)
        return res;
    unsigned got = ((unsigned) buf[0] << 8) + buf[1];
    unsigned calc = 0;
    // The sum runs on over the whole list, length bytes included, and stays within 16 bits, ready
    // to compare with got.
    for (int i = 0; i < n; i++)
        calc = pgp_mpi_cksum(calc, *mpis[i]);
    if (calc != got) {
        px_debug("key cksum check failed");
        res = PXE_PGP_KEYPKT_CORRUPT;
    }
    px_memset(buf, 0, sizeof(buf));
    return res;
}

static int process_secret_key(PullFilter *pkt, PgpKey **pk_p, const uint8 *key, int key_len)
{
    PgpKey *pk = nullptr;
    PullFilter *pf_decrypt = nullptr;
    PullFilter *pf_key;
    PgpCfb *cfb = nullptr;
    PgpS2k s2k;
    uint8 hide_type;
    uint8 cipher_algo;
    uint8 iv[PGP_MAX_BLOCK];
    PgpMpi **mpis[4];
    // Set here and not at its first use, since C++ does not let a goto jump past an initialised
    // variable into its scope.
    int nmpi = 0;

    memset(&s2k, 0, sizeof(s2k));
    int res = _pgp_read_public_key(pkt, &pk);
    if (res < 0)
        return res;

    res = pullf_read_fixed(pkt, 1, &hide_type);
    if (res < 0)
        goto out;
    if (hide_type == HIDE_SHA1 || hide_type == HIDE_CKSUM) {
        // The public part was readable without a passphrase; from here on one is needed.
        if (key == nullptr) {
            res = PXE_PGP_NEED_SECRET_PSW;
            goto out;
        }
        // The packet gives cipher, passphrase settings and IV in this order, followed by the
        // encrypted numbers.
        res = pullf_read_fixed(pkt, 1, &cipher_algo);
        if (res < 0)
            goto out;
        res = pgp_s2k_read(pkt, &s2k);
        if (res < 0)
            goto out;
        res = pgp_s2k_process(&s2k, cipher_algo, key, key_len);
        if (res < 0)
            goto out;
        {
            // The IV is one cipher block long. The extra braces end the scope of bs before the out
            // label, which the earlier gotos need.
            int bs = (int) pgp_get_cipher_block_size(cipher_algo);
            if (bs == 0) {
                px_debug("unknown cipher algo=%d", cipher_algo);
                res = PXE_PGP_UNSUPPORTED_CIPHER;
                goto out;
            }
            res = pullf_read_fixed(pkt, bs, iv);
            if (res < 0)
                goto out;
        }
        res = pgp_cfb_create(&cfb, cipher_algo, s2k.key, s2k.key_len, 0, iv);
        if (res < 0)
            goto out;
        res = pullf_create(&pf_decrypt, &pgp_decrypt_filter, cfb, pkt);
        if (res < 0)
            goto out;
        pf_key = pf_decrypt;
    } else if (hide_type == HIDE_CLEAR) {
        pf_key = pkt;
    } else {
        px_debug("unknown hide type");
        res = PXE_PGP_KEYPKT_CORRUPT;
        goto out;
    }

    nmpi = secret_mpis(pk, mpis);
    if (nmpi == 0) {
        px_debug("unknown public algo: %d", pk->algo);
        res = PXE_PGP_KEYPKT_CORRUPT;
        goto out;
    }
    for (int i = 0; i < nmpi && res >= 0; i++)
        res = pgp_mpi_read(pf_key, mpis[i]);
    if (res >= 0) {
        // Unencrypted keys carry the 16-bit sum too, so they share the second branch.
        if (hide_type == HIDE_SHA1)
            res = check_key_sha1(pf_key, pk, mpis, nmpi);
        else
            res = check_key_cksum(pf_key, mpis, nmpi);
    }
    if (res >= 0)
        res = pgp_expect_packet_end(pf_key);

    /*
     * Under a wrong passphrase the decrypted bit counts are garbage and the
     * reads run past the packet: that too is a key that did not unlock.
     */
    if (pf_decrypt && (res == PXE_MBUF_SHORT_READ || res == PXE_PGP_CORRUPT_DATA))
        res = PXE_PGP_KEYPKT_CORRUPT;
out:
    // The filter decrypts through cfb, so it is freed first.
    if (pf_decrypt)
        pullf_free(pf_decrypt);
    if (cfb)
        pgp_cfb_free(cfb);
    px_memset(&s2k, 0, sizeof(s2k));
    px_memset(iv, 0, sizeof(iv));
    if (res < 0)
        pgp_key_free(pk);
    else
        *pk_p = pk;
    return res;
}

// This list also governs pgp_get_keyid: a tag outside it ends either walk with an error unless the
// walk has a case of its own for it.
bool pgp_key_packet_skipped(int tag)
{
    switch (tag) {
    case PGP_PKT_SIGNATURE:
    case PGP_PKT_MARKER:
    case PGP_PKT_TRUST:
    case PGP_PKT_USER_ID:
    case PGP_PKT_USER_ATTR:
    case PGP_PKT_PRIV_61:
        return true;
    default:
        return false;
    }
}

static int internal_read_key(PullFilter *src, PgpKey **pk_p, const uint8 *psw, int psw_len, int pubtype)
{
    PullFilter *pkt = nullptr;
    uint8 tag;
    int len;
    int res;
    int got_main_key = 0;
    PgpKey *enc_key = nullptr;
    PgpKey *pk = nullptr;

    for (;;) {
        res = pgp_parse_pkt_hdr(src, &tag, &len, 0);
        if (res <= 0)
            break;
        res = pgp_create_pkt_reader(&pkt, src, len, res, nullptr);
        if (res < 0)
            break;
        switch (tag) {
        case PGP_PKT_PUBLIC_KEY:
        case PGP_PKT_SECRET_KEY:
            if (got_main_key) {
                res = PXE_PGP_MULTIPLE_KEYS;
                break;
            }
            got_main_key = 1;
            // The main key is not a candidate, even when its algorithm can encrypt: a key without
            // subkeys ends as PXE_PGP_NO_USABLE_KEY.
            res = pgp_skip_packet(pkt);
            break;
        case PGP_PKT_PUBLIC_SUBKEY:
            // pubtype 0 asks for a public key and 1 for a secret one; a subkey of the other kind
            // is an error and is not skipped.
            if (pubtype != 0)
                res = PXE_PGP_EXPECT_SECRET_KEY;
            else
                res = _pgp_read_public_key(pkt, &pk);
            break;
        case PGP_PKT_SECRET_SUBKEY:
            if (pubtype != 1)
                res = PXE_PGP_EXPECT_PUBLIC_KEY;
            else
                res = process_secret_key(pkt, &pk, psw, psw_len);
            break;
        default:
            if (pgp_key_packet_skipped(tag)) {
                res = pgp_skip_packet(pkt);
                break;
            }
            px_debug("unknown/unexpected packet: %d", tag);
            res = PXE_PGP_UNEXPECTED_PKT;
        }
        // pkt is cleared after the free so that the cleanup behind the loop does not free it
        // twice.
        pullf_free(pkt);
        pkt = nullptr;

        if (pk != nullptr) {
            if (res >= 0 && pk->can_encrypt) {
                // The first encryption subkey moves to enc_key. A second one is an error, as
                // nothing here could choose between them, and is freed below.
                if (enc_key == nullptr) {
                    enc_key = pk;
                    pk = nullptr;
                } else {
                    res = PXE_PGP_MULTIPLE_SUBKEYS;
                }
            }
            // Subkeys that cannot encrypt end here too, and the walk goes on.
            if (pk)
                pgp_key_free(pk);
            pk = nullptr;
        }
        if (res < 0)
            break;
    }
    if (pkt)
        pullf_free(pkt);
    if (res < 0) {
        if (enc_key)
            pgp_key_free(enc_key);
        return res;
    }
    if (!enc_key)
        res = PXE_PGP_NO_USABLE_KEY;
    else
        *pk_p = enc_key;
    return res;
}

int pgp_set_pubkey(PgpContext *ctx, Mbuf *keypkt, const uint8 *key, int key_len, int pubtype)
{
    PullFilter *src;
    PgpKey *pk = nullptr;
    int res = pullf_create_mbuf_reader(&src, keypkt);
    if (res < 0)
        return res;
    res = internal_read_key(src, &pk, key, key_len, pubtype);
    pullf_free(src);
    // The context takes over the key; after a failure its pub_key stays as it was.
    if (res >= 0)
        ctx->pub_key = pk;
    return res < 0 ? res : 0;
}
