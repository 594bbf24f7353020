/*
 * Key id inspection: which key a message or key data is for, without any
 * key or password.
 */
#include "pgp.h"

#include <cstring>

// Walks the packets of a message or key one by one, keeping the id of the last recipient or
// encryption subkey in one buffer and counting the kinds of packet met. The counts are judged only
// after the walk has ended, because the buffer holds a single id and means something only when one
// key was found. The answer is text: sixteen hex digits, or one of the words ANYKEY and SYMKEY.
static int read_pubkey_keyid(PullFilter *pkt, uint8 *keyid_buf)
{
    PgpKey *pk = nullptr;
    int res = _pgp_read_public_key(pkt, &pk);
    if (res < 0)
        return res;
    // The rest of the body, such as the secret part of a secret subkey, is read off so that the
    // source stands at the next packet header.
    res = pgp_skip_packet(pkt);
    if (res >= 0) {
        switch (pk->algo) {
        case PGP_PUB_ELG_ENCRYPT:
        case PGP_PUB_RSA_ENCRYPT:
        case PGP_PUB_RSA_ENCRYPT_SIGN:
            memcpy(keyid_buf, pk->key_id, 8);
            res = 1;
            break;
        default:
            // A key of another algorithm, such as a DSA subkey, yields 0: the caller does not
            // count it and the buffer keeps its content.
            res = 0;
        }
    }
    pgp_key_free(pk);
    return res;
}

static int read_pubenc_keyid(PullFilter *pkt, uint8 *keyid_buf)
{
    uint8 ver;
    GETBYTE(pkt, ver);
    if (ver != 3)
        return PXE_ERR_GENERIC;
    int res = pullf_read_fixed(pkt, 8, keyid_buf);
    if (res < 0)
        return res;
    return pgp_skip_packet(pkt);
}

static const char hextbl[] = "0123456789ABCDEF";

static int print_key(const uint8 *keyid, char *dst)
{
    for (int i = 0; i < 8; i++) {
        uint8 c = keyid[i];
        *dst++ = hextbl[(c >> 4) & 0x0F];
        *dst++ = hextbl[c & 0x0F];
    }
    *dst = 0;
    return 8 * 2;
}

static const uint8 any_key[] = {0, 0, 0, 0, 0, 0, 0, 0};

// Needs room for 17 characters in dst, 16 digits and the closing zero; the returned length leaves
// the zero out.
int pgp_get_keyid(Mbuf *pgp_data, char *dst)
{
    PullFilter *src;
    PullFilter *pkt = nullptr;
    uint8 tag;
    int len;
    int got_pub_key = 0;
    int got_symenc_key = 0;
    int got_pubenc_key = 0;
    int got_main_key = 0;
    uint8 keyid_buf[8];
    int res = pullf_create_mbuf_reader(&src, pgp_data);
    if (res < 0)
        return res;
    int got_data = 0;
    while (!got_data) {
        res = pgp_parse_pkt_hdr(src, &tag, &len, 0);
        if (res <= 0)
            break;
        res = pgp_create_pkt_reader(&pkt, src, len, res, nullptr);
        if (res < 0)
            break;
        switch (tag) {
        case PGP_PKT_SECRET_KEY:
        case PGP_PKT_PUBLIC_KEY:
            if (got_main_key) {
                res = PXE_PGP_MULTIPLE_KEYS;
                break;
            }
            got_main_key = 1;
            res = pgp_skip_packet(pkt);
            break;
        case PGP_PKT_SECRET_SUBKEY:
        case PGP_PKT_PUBLIC_SUBKEY:
            res = read_pubkey_keyid(pkt, keyid_buf);
            if (res < 0)
                break;
            if (res > 0)
                got_pub_key++;
            break;
        case PGP_PKT_PUBENCRYPTED_SESSKEY:
            got_pubenc_key++;
            res = read_pubenc_keyid(pkt, keyid_buf);
            break;
        case PGP_PKT_SYMENCRYPTED_DATA:
        case PGP_PKT_SYMENCRYPTED_DATA_MDC:
            /* The encrypted data: nothing more to learn. */
            got_data = 1;
            break;
        case PGP_PKT_SYMENCRYPTED_SESSKEY:
            got_symenc_key++;
            res = pgp_skip_packet(pkt);
            break;
        default:
            res = pgp_key_packet_skipped(tag) ? pgp_skip_packet(pkt) : PXE_PGP_CORRUPT_DATA;
        }
        pullf_free(pkt);
        pkt = nullptr;
        if (res < 0)
            break;
    }
    pullf_free(src);
    if (pkt)
        pullf_free(pkt);
    if (res < 0)
        return res;

    // Two subkeys that can encrypt, or two recipients, leave no single id to report.
    if (got_pub_key > 1 || got_pubenc_key > 1)
        return PXE_PGP_MULTIPLE_KEYS;
    if (got_pub_key && got_pubenc_key)
        return PXE_PGP_CORRUPT_DATA;
    if (got_pub_key || got_pubenc_key) {
        if (memcmp(keyid_buf, any_key, 8) == 0) {
            memcpy(dst, "ANYKEY", 7);
            return 6;
        }
        return print_key(keyid_buf, dst);
    }
    // Reached only when no public-key id was found, so a message for both a key and a password
    // reports the key.
    if (got_symenc_key) {
        memcpy(dst, "SYMKEY", 7);
        return 6;
    }
    return PXE_PGP_NO_USABLE_KEY;
}
