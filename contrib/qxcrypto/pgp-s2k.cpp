/*
 * String-to-key: turns a password into a cipher key in the simple, salted
 * and iterated-and-salted modes, and reads the specifier from a message.
 */
#include "pgp.h"

#include <cstring>

// Derives a cipher key from a password by hashing, and creates or parses the settings that
// derivation depends on. A PgpS2k holds the shared state: pgp_s2k_fill picks mode, digest, salt
// and count for new output, while pgp_s2k_read takes them from a message. pgp_s2k_process needs
// those fields set first; it sizes the key by the cipher, loads the digest and leaves the result
// in s2k->key. The three modes differ in what they feed to the digest and share one pass loop.
static unsigned s2k_decode_count(uint8 c)
{
    // The low four bits give a factor of 16 to 31, the high four a shift of 6 to 21. So 0x60 means
    // 16 << 12 = 65536 bytes, and 0xFF means 31 << 21 = 65011712, which still fits in 32 bits.
    return ((unsigned) 16 + (c & 15)) << ((c >> 4) + 6);
}

/*
 * Fills the key in passes; pass i starts with i zero bytes, then the
 * mode's input, fed by feed().
 */
template <typename Feed>
static int calc_passes(PgpS2k *s2k, PxDigest *md, Feed feed)
{
    unsigned md_rlen = md->result_size(md);
    // A size of zero would keep the loop below from ending, and one above PGP_MAX_DIGEST would
    // make finish() write past buf.
    if (md_rlen == 0 || md_rlen > PGP_MAX_DIGEST)
        return PXE_BUG;
    uint8 buf[PGP_MAX_DIGEST];
    uint8 *dst = s2k->key;
    unsigned remain = s2k->key_len;
    unsigned preload = 0;
    while (remain > 0) {
        md->reset(md);
        for (unsigned i = 0; i < preload; i++) {
            const uint8 zero = 0;
            md->update(md, &zero, 1);
        }
        preload++;
        feed();
        md->finish(md, buf);
        // The last pass may be cut short: a 32-byte key from 20-byte SHA-1 takes 20 bytes, then 12
        // from a second pass.
        unsigned n = remain < md_rlen ? remain : md_rlen;
        memcpy(dst, buf, n);
        dst += n;
        remain -= n;
    }
    px_memset(buf, 0, sizeof(buf));
    return 0;
}

static int calc_s2k_simple(PgpS2k *s2k, PxDigest *md, const uint8 *key, unsigned klen)
{
    return calc_passes(s2k, md, [&] { md->update(md, key, klen); });
}

static int calc_s2k_salted(PgpS2k *s2k, PxDigest *md, const uint8 *key, unsigned klen)
{
    return calc_passes(s2k, md, [&] {
        md->update(md, s2k->salt, PGP_S2K_SALT);
        md->update(md, key, klen);
    });
}

static int calc_s2k_iter_salted(PgpS2k *s2k, PxDigest *md, const uint8 *key, unsigned klen)
{
    unsigned count = s2k_decode_count(s2k->iter);
    return calc_passes(s2k, md, [&] {
        /* At least one whole copy of salt and password, however small the count. */
        md->update(md, s2k->salt, PGP_S2K_SALT);
        md->update(md, key, klen);
        unsigned curcnt = PGP_S2K_SALT + klen;
        // The count covers salt and password bytes together and may end inside either. With an
        // 8-byte salt, a 5-byte password and a count of 65536, 5041 copies make 65533 bytes and a
        // last 3 bytes of salt complete it.
        while (curcnt < count) {
            unsigned n = count - curcnt < PGP_S2K_SALT ? count - curcnt : PGP_S2K_SALT;
            md->update(md, s2k->salt, n);
            curcnt += n;
            if (curcnt < count) {
                n = count - curcnt < klen ? count - curcnt : klen;
                md->update(md, key, n);
                curcnt += n;
            }
        }
    });
}

int pgp_s2k_fill(PgpS2k *s2k, int mode, int digest_algo)
{
    int res = 0;
    uint8 tmp;
    s2k->mode = (uint8) mode;
    s2k->digest_algo = (uint8) digest_algo;
    switch (mode) {
    case PGP_S2K_SIMPLE:
        break;
    case PGP_S2K_SALTED:
        res = px_get_pseudo_random_bytes(s2k->salt, PGP_S2K_SALT);
        break;
    case PGP_S2K_ISALTED:
        res = px_get_pseudo_random_bytes(s2k->salt, PGP_S2K_SALT);
        if (res < 0)
            break;
        res = px_get_pseudo_random_bytes(&tmp, 1);
        if (res < 0)
            break;
        // Keeps the coded count between 0x60 and 0x7F, which decodes to 65536 up to 253952 bytes.
        s2k->iter = (uint8) (0x60 | (tmp & 0x1F));
        break;
    default:
        res = PXE_PGP_BAD_S2K_MODE;
    }
    return res < 0 ? res : 0;
}

int pgp_s2k_read(PullFilter *src, PgpS2k *s2k)
{
    GETBYTE(src, s2k->mode);
    GETBYTE(src, s2k->digest_algo);
    switch (s2k->mode) {
    case PGP_S2K_SIMPLE:
        return 0;
    case PGP_S2K_SALTED:
        return pullf_read_fixed(src, PGP_S2K_SALT, s2k->salt);
    case PGP_S2K_ISALTED: {
        int res = pullf_read_fixed(src, PGP_S2K_SALT, s2k->salt);
        if (res < 0)
            return res;
        GETBYTE(src, s2k->iter);
        return 0;
    }
    default:
        return PXE_PGP_BAD_S2K_MODE;
    }
}

int pgp_s2k_process(PgpS2k *s2k, int cipher, const uint8 *key, int klen)
{
    s2k->key_len = (uint8) pgp_get_cipher_key_size(cipher);
    // Zero is how the cipher table reports an unknown code.
    if (s2k->key_len == 0)
        return PXE_PGP_UNSUPPORTED_CIPHER;
    PxDigest *md;
    int res = pgp_load_digest(s2k->digest_algo, &md);
    if (res < 0)
        return res;
    switch (s2k->mode) {
    case PGP_S2K_SIMPLE:
        res = calc_s2k_simple(s2k, md, key, (unsigned) klen);
        break;
    case PGP_S2K_SALTED:
        res = calc_s2k_salted(s2k, md, key, (unsigned) klen);
        break;
    case PGP_S2K_ISALTED:
        res = calc_s2k_iter_salted(s2k, md, key, (unsigned) klen);
        break;
    default:
        res = PXE_PGP_BAD_S2K_MODE;
    }
    md->free(md);
    return res;
}
