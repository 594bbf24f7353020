/*
 * Multiprecision integers as OpenPGP writes them, and the Elgamal and RSA
 * arithmetic on OpenSSL's big numbers. Secret exponents are used in
 * constant time, and RSA decryption is blinded, so that the time taken
 * tells nothing about the key.
 */
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "pgp.h"

#include "utils/palloc.h"

#include <openssl/bn.h>
#include <openssl/err.h>

#include <cstring>
#include <initializer_list>

// Carries numbers between two forms: the packet form, a bit count with big-endian bytes, and
// OpenSSL's BIGNUM. Reading, writing, hashing and summing work on the first form; an Elgamal or
// RSA operation converts its inputs, computes, and converts the result into a newly allocated
// number that the caller releases with pgp_mpi_free. The conversion demands an exact bit count, so
// a number with leading zero bits is refused when it is used in arithmetic, not when it is read.
int pgp_mpi_alloc(int bits, PgpMpi **mpi)
{
    if (bits < 0 || bits > 0xFFFF) {
        px_debug("pgp_mpi_alloc: unreasonable request: bits=%d", bits);
        return PXE_PGP_CORRUPT_DATA;
    }
    // Rounds up to whole bytes: 9 bits need 2, and 0 bits give an empty number.
    int len = (bits + 7) / 8;
    // Header and digits share one block, so a single pfree releases both and data must not be
    // freed on its own.
    PgpMpi *n = static_cast<PgpMpi *>(palloc(sizeof(PgpMpi) + (size_t) len));
    n->bits = bits;
    n->bytes = len;
    n->data = reinterpret_cast<uint8 *>(n) + sizeof(PgpMpi);
    *mpi = n;
    return 0;
}

int pgp_mpi_create(const uint8 *data, int bits, PgpMpi **mpi)
{
    PgpMpi *n;
    int res = pgp_mpi_alloc(bits, &n);
    if (res < 0)
        return res;
    memcpy(n->data, data, (size_t) n->bytes);
    *mpi = n;
    return 0;
}

int pgp_mpi_free(PgpMpi *mpi)
{
    if (mpi == nullptr)
        return 0;
    // The digits lie right behind the header, so one call clears both; their length is taken from
    // the header before it is wiped.
    px_memset(mpi, 0, sizeof(*mpi) + (size_t) mpi->bytes);
    pfree(mpi);
    return 0;
}

int pgp_mpi_read(PullFilter *src, PgpMpi **mpi)
{
    uint8 hdr[2];
    int res = pullf_read_fixed(src, 2, hdr);
    if (res < 0)
        return res;
    // The two bytes are a big-endian bit count: 0x01 0x01 gives 257 bits, so 33 bytes follow.
    int bits = ((int) hdr[0] << 8) + hdr[1];
    PgpMpi *n;
    res = pgp_mpi_alloc(bits, &n);
    if (res < 0)
        return res;
    res = pullf_read_fixed(src, n->bytes, n->data);
    if (res < 0)
        pgp_mpi_free(n);
    else
        *mpi = n;
    return res;
}

int pgp_mpi_write(PushFilter *dst, PgpMpi *n)
{
    uint8 buf[2];
    buf[0] = (uint8) (n->bits >> 8);
    buf[1] = (uint8) (n->bits & 0xFF);
    int res = pushf_write(dst, buf, 2);
    if (res >= 0)
        res = pushf_write(dst, n->data, n->bytes);
    return res;
}

int pgp_mpi_hash(PxDigest *md, PgpMpi *n)
{
    uint8 buf[2];
    buf[0] = (uint8) (n->bits >> 8);
    buf[1] = (uint8) (n->bits & 0xFF);
    md->update(md, buf, 2);
    md->update(md, n->data, (unsigned) n->bytes);
    return 0;
}

// Adds the two length bytes and the digits to a running 16-bit sum, so a caller can pass the
// result on from one number to the next.
unsigned pgp_mpi_cksum(unsigned cksum, PgpMpi *n)
{
    cksum += (unsigned) n->bits >> 8;
    cksum += (unsigned) n->bits & 0xFF;
    for (int i = 0; i < n->bytes; i++)
        cksum += n->data[i];
    return cksum & 0xFFFF;
}

/* Big numbers */

static BIGNUM *mpi_to_bn(PgpMpi *n)
{
    BIGNUM *bn = BN_bin2bn(n->data, n->bytes, nullptr);
    if (!bn)
        return nullptr;
    // BN_bin2bn ignores leading zeros and would not notice an overstated count: bytes 0x00 0x01
    // marked as 9 bits make a 1-bit number and are refused here.
    if (BN_num_bits(bn) != n->bits) {
        px_debug("mpi_to_bn: bignum conversion failed: mpi=%d, bn=%d", n->bits, BN_num_bits(bn));
        BN_clear_free(bn);
        return nullptr;
    }
    return bn;
}

static PgpMpi *bn_to_mpi(BIGNUM *bn)
{
    PgpMpi *n;
    if (pgp_mpi_alloc(BN_num_bits(bn), &n) < 0)
        return nullptr;
    int res = BN_bn2bin(bn, n->data);
    if (res != n->bytes) {
        px_debug("bn_to_mpi: bignum conversion failed: bn=%d, mpi=%d", BN_num_bytes(bn), n->bytes);
        pgp_mpi_free(n);
        return nullptr;
    }
    return n;
}

// Sizes the random exponent well below a large modulus, which shortens the two exponentiations:
// 2048 bits give 204 + 160 = 364.
int decide_k_bits(int p_bits)
{
    if (p_bits <= 5120)
        return p_bits / 10 + 160;
    return (p_bits / 8 + 200) * 3 / 2;
}

/*
 * Frees every non-null number it is given, clearing it first. A failed
 * arithmetic call leaves entries in OpenSSL's error queue, which later
 * callers in the process would take for their own: they are dropped here.
 */
static void clear_all(std::initializer_list<BIGNUM *> nums)
{
    ERR_clear_error();
    for (BIGNUM *b : nums)
        if (b)
            BN_clear_free(b);
}

int pgp_elgamal_encrypt(PgpKey *pk, PgpMpi *_m, PgpMpi **c1_p, PgpMpi **c2_p)
{
    int res = PXE_PGP_MATH_FAILED;
    BN_CTX *tmp = BN_CTX_new();
    BIGNUM *m = mpi_to_bn(_m);
    BIGNUM *p = mpi_to_bn(pk->pub.elg.p);
    BIGNUM *g = mpi_to_bn(pk->pub.elg.g);
    BIGNUM *y = mpi_to_bn(pk->pub.elg.y);
    BIGNUM *k = BN_new();
    BIGNUM *yk = BN_new();
    BIGNUM *c1 = BN_new();
    BIGNUM *c2 = BN_new();
    if (!tmp || !m || !p || !g || !y || !k || !yk || !c1 || !c2)
        goto err;
    BN_set_flags(k, BN_FLG_CONSTTIME);
    /* k is secret: it is drawn from the strong source, used in constant time. */
    if (!BN_rand(k, decide_k_bits(BN_num_bits(p)), BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY))
        goto err;
    // The pair is c1 = g^k and c2 = m * y^k, both modulo p. With p = 23, g = 5, y = 8, k = 3 and m
    // = 7 this gives c1 = 10, y^k = 6 and c2 = 19.
    if (!BN_mod_exp_mont_consttime(c1, g, k, p, tmp, nullptr))
        goto err;
    if (!BN_mod_exp_mont_consttime(yk, y, k, p, tmp, nullptr))
        goto err;
    if (!BN_mod_mul(c2, m, yk, p, tmp))
        goto err;
    *c1_p = bn_to_mpi(c1);
    if (!*c1_p)
        goto err;
    *c2_p = bn_to_mpi(c2);
    if (!*c2_p) {
        pgp_mpi_free(*c1_p);
        *c1_p = nullptr;
        goto err;
    }
    res = 0;
err:
    clear_all({c2, c1, yk, k, y, g, p, m});
    if (tmp)
        BN_CTX_free(tmp);
    return res;
}

int pgp_elgamal_decrypt(PgpKey *pk, PgpMpi *_c1, PgpMpi *_c2, PgpMpi **msg_p)
{
    int res = PXE_PGP_MATH_FAILED;
    BN_CTX *tmp = BN_CTX_new();
    BIGNUM *c1 = mpi_to_bn(_c1);
    BIGNUM *c2 = mpi_to_bn(_c2);
    BIGNUM *p = mpi_to_bn(pk->pub.elg.p);
    BIGNUM *x = mpi_to_bn(pk->sec.elg.x);
    BIGNUM *c1x = BN_new();
    BIGNUM *div = BN_new();
    BIGNUM *m = BN_new();
    if (!tmp || !c1 || !c2 || !p || !x || !c1x || !div || !m)
        goto err;
    BN_set_flags(x, BN_FLG_CONSTTIME);
    if (!BN_mod_exp_mont_consttime(c1x, c1, x, p, tmp, nullptr))
        goto err;
    // Dividing by c1^x removes y^k, since y = g^x. For the pair 10 and 19 with x = 6 and p = 23,
    // c1^x is 6, its inverse is 4, and 19 * 4 leaves 7.
    if (!BN_mod_inverse(div, c1x, p, tmp))
        goto err;
    if (!BN_mod_mul(m, c2, div, p, tmp))
        goto err;
    *msg_p = bn_to_mpi(m);
    if (*msg_p)
        res = 0;
err:
    clear_all({m, div, c1x, x, p, c2, c1});
    if (tmp)
        BN_CTX_free(tmp);
    return res;
}

int pgp_rsa_encrypt(PgpKey *pk, PgpMpi *_m, PgpMpi **c_p)
{
    int res = PXE_PGP_MATH_FAILED;
    BN_CTX *tmp = BN_CTX_new();
    BIGNUM *m = mpi_to_bn(_m);
    BIGNUM *e = mpi_to_bn(pk->pub.rsa.e);
    BIGNUM *n = mpi_to_bn(pk->pub.rsa.n);
    BIGNUM *c = BN_new();
    if (!tmp || !m || !e || !n || !c)
        goto err;
    if (!BN_mod_exp(c, m, e, n, tmp))
        goto err;
    *c_p = bn_to_mpi(c);
    if (*c_p)
        res = 0;
err:
    clear_all({c, n, e, m});
    if (tmp)
        BN_CTX_free(tmp);
    return res;
}

/*
 * m = c^d mod n, blinded: c is multiplied by r^e for a random r first and
 * the result by r^-1 after, so the exponentiation never sees c itself.
 */
int pgp_rsa_decrypt(PgpKey *pk, PgpMpi *_c, PgpMpi **m_p)
{
    int res = PXE_PGP_MATH_FAILED;
    BN_CTX *tmp = BN_CTX_new();
    BIGNUM *c = mpi_to_bn(_c);
    BIGNUM *d = mpi_to_bn(pk->sec.rsa.d);
    BIGNUM *n = mpi_to_bn(pk->pub.rsa.n);
    BIGNUM *e = mpi_to_bn(pk->pub.rsa.e);
    BIGNUM *r = BN_new();
    BIGNUM *rinv = BN_new();
    BIGNUM *blind = BN_new();
    BIGNUM *m = BN_new();
    if (!tmp || !c || !d || !n || !e || !r || !rinv || !blind || !m)
        goto err;
    BN_set_flags(d, BN_FLG_CONSTTIME);
    /* A random r with an inverse modulo n. */
    for (int tries = 0;; tries++) {
        if (tries >= 32)
            goto err;
        if (!BN_rand_range(r, n))
            goto err;
        // Zero has no inverse. Any other r without one shares a factor with n, which is rare for a
        // real key, so a few tries are enough.
        if (BN_is_zero(r))
            continue;
        if (BN_mod_inverse(rinv, r, n, tmp))
            break;
        ERR_clear_error();
    }
    if (!BN_mod_exp(blind, r, e, n, tmp))
        goto err;
    if (!BN_mod_mul(blind, blind, c, n, tmp))
        goto err;
    if (!BN_mod_exp_mont_consttime(m, blind, d, n, tmp, nullptr))
        goto err;
    // Since (r^e * c)^d equals r * c^d, one multiplication by r^-1 undoes the blinding. With n =
    // 33, e = 3, d = 7, c = 31 and r = 2, blind is 17, its power is 8, and 8 * 17 gives m = 4.
    if (!BN_mod_mul(m, m, rinv, n, tmp))
        goto err;
    *m_p = bn_to_mpi(m);
    if (*m_p)
        res = 0;
err:
    clear_all({m, blind, rinv, r, e, n, d, c});
    if (tmp)
        BN_CTX_free(tmp);
    return res;
}
