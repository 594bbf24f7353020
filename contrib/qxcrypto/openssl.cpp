/*
 * The digests, block ciphers and random bytes of qxcrypto, made from
 * OpenSSL's libcrypto. OpenSSL 3 keeps its own algorithm list and random
 * generator, so nothing is registered or set up here. Blowfish, DES, triple
 * DES and CAST5 use OpenSSL's block-cipher routines, which 3.0 marks as
 * deprecated: the warnings are silenced in this file only. AES goes through
 * an EVP cipher context, which reaches the processor's AES instructions.
 */
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "px.h"

#include "utils/palloc.h"

#include <openssl/aes.h>
#include <openssl/blowfish.h>
#include <openssl/cast.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

/* Digests */

struct OsslDigest {
    // Borrowed, not owned: it is an entry of fetched_digests, which is kept, or OpenSSL's own
    // description of the name. digest_free therefore leaves it alone.
    const EVP_MD *algo;
    // Owned by this state. It comes from OpenSSL's allocator, so pfree of the struct does not
    // release it and digest_free has to.
    EVP_MD_CTX *ctx;
    bool fresh; /* started and fed nothing: a reset has nothing to undo */
};

static OsslDigest *digest_state(PxDigest *h)
{
    return static_cast<OsslDigest *>(h->p);
}

static unsigned digest_result_size(PxDigest *h)
{
    return (unsigned) EVP_MD_get_size(digest_state(h)->algo);
}

static unsigned digest_block_size(PxDigest *h)
{
    return (unsigned) EVP_MD_get_block_size(digest_state(h)->algo);
}

// px_find_digest has already started the context, so a reset made before the first data costs
// nothing. After an update or a finish the context is started again with the same algorithm.
static void digest_reset(PxDigest *h)
{
    OsslDigest *d = digest_state(h);
    if (!d->fresh)
        EVP_DigestInit_ex(d->ctx, d->algo, nullptr);
    d->fresh = true;
}

static void digest_update(PxDigest *h, const uint8 *data, unsigned dlen)
{
    OsslDigest *d = digest_state(h);
    EVP_DigestUpdate(d->ctx, data, dlen);
    d->fresh = false;
}

// Writes digest_result_size bytes to dst, so the caller must provide that much room.
static void digest_finish(PxDigest *h, uint8 *dst)
{
    OsslDigest *d = digest_state(h);
    EVP_DigestFinal_ex(d->ctx, dst, nullptr);
    // A finalised context takes no more data until it is started again. Without this line a finish
    // right after a reset, the digest of empty input, would leave the flag true and the next reset
    // would skip that start.
    d->fresh = false;
}

static void digest_free(PxDigest *h)
{
    OsslDigest *d = digest_state(h);
    EVP_MD_CTX_free(d->ctx);
    pfree(d);
    pfree(h);
}

/*
 * OpenSSL 3 looks a digest's implementation up anew at every start of a
 * digest given by name; an explicitly fetched one skips that, which is most
 * of the cost of a short digest. The fetched descriptions of the names used
 * so far are kept for the life of the process (a handful of names).
 */
struct FetchedDigest {
    // The name as the caller spelt it: at most 63 characters and the terminator.
    char name[64];
    // The table keeps this reference for good, which is why an OsslDigest can hold the bare
    // pointer without counting it.
    EVP_MD *md;
};
static FetchedDigest fetched_digests[16];
static int n_fetched_digests = 0;

// The spelling must match exactly, so two spellings of one digest take two entries.
static const EVP_MD *known_digest(const char *name)
{
    for (int i = 0; i < n_fetched_digests; i++)
        if (strcmp(fetched_digests[i].name, name) == 0)
            return fetched_digests[i].md;
    return nullptr;
}

// Caching is a gain in speed and nothing else: if the name is too long, the table is full or the
// fetch fails, the caller gets by_name back and can use it just the same.
static const EVP_MD *fetched_digest(const char *name, const EVP_MD *by_name)
{
    // Keeps the strcpy and the index below in bounds: a 63-character name fits the 64 bytes, a
    // 64-character one does not, and after 16 entries nothing more is added.
    if (strlen(name) >= sizeof(fetched_digests[0].name) || n_fetched_digests == lengthof(fetched_digests))
        return by_name;
    // Fetched under OpenSSL's own name for the digest, since the caller's may be an alias, but
    // stored under the caller's, since that is what known_digest is asked for.
    EVP_MD *md = EVP_MD_fetch(nullptr, EVP_MD_get0_name(by_name), nullptr);
    if (!md)
        return by_name;
    // The slot is taken after the fetch has succeeded, so the entries below n_fetched_digests are
    // complete.
    FetchedDigest &f = fetched_digests[n_fetched_digests++];
    strcpy(f.name, name);
    f.md = md;
    return md;
}

// On success *res receives a handle that the caller releases through its free member; on an error
// return *res is not written.
int px_find_digest(const char *name, PxDigest **res)
{
    const EVP_MD *md = known_digest(name);
    if (!md) {
        const EVP_MD *by_name = EVP_get_digestbyname(name);
        if (!by_name)
            return PXE_NO_HASH;
        md = fetched_digest(name, by_name);
    }
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!ctx)
        return PXE_ERR_GENERIC;
    // Starting the digest here shows at once whether it can be used: OpenSSL 3 can know a name for
    // which no loaded provider has an implementation. It also lets the state begin as fresh.
    if (!EVP_DigestInit_ex(ctx, md, nullptr)) {
        EVP_MD_CTX_free(ctx);
        return PXE_ERR_GENERIC;
    }
    OsslDigest *d = static_cast<OsslDigest *>(palloc0(sizeof(OsslDigest)));
    d->algo = md;
    d->ctx = ctx;
    d->fresh = true;
    PxDigest *h = static_cast<PxDigest *>(palloc0(sizeof(PxDigest)));
    h->result_size = digest_result_size;
    h->block_size = digest_block_size;
    h->reset = digest_reset;
    h->update = digest_update;
    h->finish = digest_finish;
    h->free = digest_free;
    h->p = d;
    *res = h;
    return 0;
}

/* Ciphers */

struct OsslCipherKind;

// One layout serves all the ciphers. It is zeroed when allocated and holds no usable key until the
// kind's init has run, so init must come before encrypt or decrypt.
struct OsslCipherState {
    // Only the member belonging to the object's kind is valid. Single DES uses des[0] alone, and
    // AES uses none of them because its schedule lives in aes_ctx.
    union {
        BF_KEY bf;
        DES_key_schedule des[3];
        CAST_KEY cast;
    } k;
    EVP_CIPHER_CTX *aes_ctx; /* made at the first call, for its direction */
    uint8 key[32];           /* AES key, kept until the schedule is built */
    // The 8-byte-block ciphers use the first 8 bytes, and their chaining modes update them in
    // place. AES reads all 16 when its context is made; from then on the context holds the
    // chaining value.
    uint8 iv[16];
    // Set for AES only, to the padded length 16, 24 or 32 and not to the length the caller gave.
    unsigned klen;
    int bf_num; /* Blowfish CFB position */
    const OsslCipherKind *kind;
};

struct OsslCipherKind {
    const char *name;
    int (*init)(PxCipher *c, const uint8 *key, unsigned klen, const uint8 *iv);
    int (*encrypt)(PxCipher *c, const uint8 *data, unsigned dlen, uint8 *res);
    int (*decrypt)(PxCipher *c, const uint8 *data, unsigned dlen, uint8 *res);
    // Also reported as the IV size.
    unsigned block_size;
    // Reported through cipher_key_size; the init functions do not read it.
    unsigned max_key;
};

static OsslCipherState *cipher_state(PxCipher *c)
{
    return static_cast<OsslCipherState *>(c->ptr);
}

// A missing IV means an all-zero one. len must not exceed the 16 bytes of st->iv.
static void set_iv(OsslCipherState *st, const uint8 *iv, unsigned len)
{
    if (iv)
        memcpy(st->iv, iv, len);
    else
        memset(st->iv, 0, len);
}

/* Blowfish */

static const uint8 bf_long_key[56] = {
    0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87, 0x78, 0x69, 0x5a, 0x4b, 0x3c, 0x2d,
    0x1e, 0x0f, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x04, 0x68, 0x91, 0x04,
    0xc2, 0xfd, 0x3b, 0x2f, 0x58, 0x40, 0x23, 0x64, 0x1a, 0xba, 0x61, 0x76, 0x1f, 0x1f,
    0x1f, 0x1f, 0x0e, 0x0e, 0x0e, 0x0e, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
static const uint8 bf_long_plain[8] = {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
static const uint8 bf_long_cipher[8] = {0xc0, 0x45, 0x04, 0x01, 0x2e, 0x4e, 0x1f, 0x53};

/* -1 not yet run, 0 failed, 1 OpenSSL takes keys of up to 56 bytes. */
static int bf_long_key_ok = -1;

// Encrypts one block under a 56-byte key and compares it with the expected result, which a library
// that cut the key short would not produce. The answer is kept in bf_long_key_ok, so the test runs
// once per process.
static bool bf_check_long_keys()
{
    if (bf_long_key_ok < 0) {
        BF_KEY key;
        uint8 out[8];
        BF_set_key(&key, sizeof(bf_long_key), bf_long_key);
        BF_ecb_encrypt(bf_long_plain, out, &key, BF_ENCRYPT);
        bf_long_key_ok = memcmp(out, bf_long_cipher, 8) == 0 ? 1 : 0;
        px_memset(&key, 0, sizeof(key));
    }
    return bf_long_key_ok == 1;
}

static int bf_init(PxCipher *c, const uint8 *key, unsigned klen, const uint8 *iv)
{
    OsslCipherState *st = cipher_state(c);
    // If the test failed, a 16-byte key is still accepted and a 17-byte one is refused, rather
    // than encrypting with a key other than the one given.
    if (!bf_check_long_keys() && klen > 16)
        return PXE_KEY_TOO_BIG;
    BF_set_key(&st->k.bf, (int) klen, key);
    set_iv(st, iv, 8);
    // A new key or IV starts at a block boundary; a position left over from earlier data would
    // make CFB continue in the middle of the old block.
    st->bf_num = 0;
    return 0;
}

static int bf_ecb(PxCipher *c, const uint8 *data, unsigned dlen, uint8 *res, int enc)
{
    OsslCipherState *st = cipher_state(c);
    // Whole blocks only: with dlen 20 the blocks at 0 and 8 are done, and the last 4 bytes are
    // neither read nor written.
    for (unsigned i = 0; i + 8 <= dlen; i += 8)
        BF_ecb_encrypt(data + i, res + i, &st->k.bf, enc);
    return 0;
}
static int bf_ecb_encrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return bf_ecb(c, d, n, r, BF_ENCRYPT); }
static int bf_ecb_decrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return bf_ecb(c, d, n, r, BF_DECRYPT); }

static int bf_cbc(PxCipher *c, const uint8 *data, unsigned dlen, uint8 *res, int enc)
{
    OsslCipherState *st = cipher_state(c);
    // OpenSSL writes the last ciphertext block back to st->iv, so consecutive calls continue one
    // message. Another bf_init is needed to begin a new one.
    BF_cbc_encrypt(data, res, dlen, &st->k.bf, st->iv, enc);
    return 0;
}
static int bf_cbc_encrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return bf_cbc(c, d, n, r, BF_ENCRYPT); }
static int bf_cbc_decrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return bf_cbc(c, d, n, r, BF_DECRYPT); }

static int bf_cfb(PxCipher *c, const uint8 *data, unsigned dlen, uint8 *res, int enc)
{
    OsslCipherState *st = cipher_state(c);
    // Takes any length. st->iv and bf_num together carry the feedback: a call with 3 bytes leaves
    // bf_num at 3, and a further 5 bytes finish the block and bring it back to 0.
    BF_cfb64_encrypt(data, res, dlen, &st->k.bf, st->iv, &st->bf_num, enc);
    return 0;
}
static int bf_cfb_encrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return bf_cfb(c, d, n, r, BF_ENCRYPT); }
static int bf_cfb_decrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return bf_cfb(c, d, n, r, BF_DECRYPT); }

/* DES and triple DES: each 8-byte part of the key, zero-padded, makes one schedule. */

static void des_schedule(DES_key_schedule *ks, const uint8 *key, unsigned klen, unsigned part)
{
    DES_cblock block;
    memset(block, 0, sizeof(block));
    unsigned start = part * 8;
    // With a 20-byte key, part 2 starts at 16 and gets 4 key bytes and 4 zeros. With a 16-byte key
    // nothing is left for part 2, so its block stays all zero; the first part is not repeated.
    if (klen > start) {
        unsigned n = klen - start < 8 ? klen - start : 8;
        memcpy(block, key + start, n);
    }
    // The unchecked call accepts any 8 bytes. The checking one would refuse keys with wrong parity
    // bits or known weak values, and callers' keys are arbitrary bytes.
    DES_set_key_unchecked(&block, ks);
    // The block is a copy of key material on the stack, so it is wiped once the schedule exists.
    px_memset(block, 0, sizeof(block));
}

// Uses the first 8 key bytes; anything beyond them has no effect.
static int des_init(PxCipher *c, const uint8 *key, unsigned klen, const uint8 *iv)
{
    OsslCipherState *st = cipher_state(c);
    des_schedule(&st->k.des[0], key, klen, 0);
    set_iv(st, iv, 8);
    return 0;
}

static int des3_init(PxCipher *c, const uint8 *key, unsigned klen, const uint8 *iv)
{
    OsslCipherState *st = cipher_state(c);
    // Fills all three schedules whatever the key length, since the triple DES calls read all
    // three.
    for (unsigned i = 0; i < 3; i++)
        des_schedule(&st->k.des[i], key, klen, i);
    set_iv(st, iv, 8);
    return 0;
}

static int des_ecb(PxCipher *c, const uint8 *data, unsigned dlen, uint8 *res, int enc)
{
    OsslCipherState *st = cipher_state(c);
    for (unsigned i = 0; i + 8 <= dlen; i += 8)
        DES_ecb_encrypt((const_DES_cblock *) (data + i), (DES_cblock *) (res + i), &st->k.des[0], enc);
    return 0;
}
static int des_ecb_encrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return des_ecb(c, d, n, r, DES_ENCRYPT); }
static int des_ecb_decrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return des_ecb(c, d, n, r, DES_DECRYPT); }

static int des_cbc(PxCipher *c, const uint8 *data, unsigned dlen, uint8 *res, int enc)
{
    OsslCipherState *st = cipher_state(c);
    // The ncbc routine stores the last ciphertext block back into the IV; OpenSSL's plain
    // DES_cbc_encrypt does not, and a message passed in several calls would then lose its
    // chaining.
    DES_ncbc_encrypt(data, res, dlen, &st->k.des[0], (DES_cblock *) st->iv, enc);
    return 0;
}
static int des_cbc_encrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return des_cbc(c, d, n, r, DES_ENCRYPT); }
static int des_cbc_decrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return des_cbc(c, d, n, r, DES_DECRYPT); }

static int des3_ecb(PxCipher *c, const uint8 *data, unsigned dlen, uint8 *res, int enc)
{
    OsslCipherState *st = cipher_state(c);
    // The schedules are passed in the same order for both directions; OpenSSL reverses their use
    // when enc asks for decryption.
    for (unsigned i = 0; i + 8 <= dlen; i += 8)
        DES_ecb3_encrypt((const_DES_cblock *) (data + i), (DES_cblock *) (res + i), &st->k.des[0],
                         &st->k.des[1], &st->k.des[2], enc);
    return 0;
}
static int des3_ecb_encrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return des3_ecb(c, d, n, r, DES_ENCRYPT); }
static int des3_ecb_decrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return des3_ecb(c, d, n, r, DES_DECRYPT); }

static int des3_cbc(PxCipher *c, const uint8 *data, unsigned dlen, uint8 *res, int enc)
{
    OsslCipherState *st = cipher_state(c);
    DES_ede3_cbc_encrypt(data, res, dlen, &st->k.des[0], &st->k.des[1], &st->k.des[2],
                         (DES_cblock *) st->iv, enc);
    return 0;
}
static int des3_cbc_encrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return des3_cbc(c, d, n, r, DES_ENCRYPT); }
static int des3_cbc_decrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return des3_cbc(c, d, n, r, DES_DECRYPT); }

/* CAST5 */

static int cast_init(PxCipher *c, const uint8 *key, unsigned klen, const uint8 *iv)
{
    OsslCipherState *st = cipher_state(c);
    // The real key length matters here: CAST5 runs 12 rounds instead of 16 for keys of up to 10
    // bytes, so padding a short key before this call would change the ciphertext.
    CAST_set_key(&st->k.cast, (int) klen, key);
    set_iv(st, iv, 8);
    return 0;
}

static int cast_ecb(PxCipher *c, const uint8 *data, unsigned dlen, uint8 *res, int enc)
{
    OsslCipherState *st = cipher_state(c);
    for (unsigned i = 0; i + 8 <= dlen; i += 8)
        CAST_ecb_encrypt(data + i, res + i, &st->k.cast, enc);
    return 0;
}
static int cast_ecb_encrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return cast_ecb(c, d, n, r, CAST_ENCRYPT); }
static int cast_ecb_decrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return cast_ecb(c, d, n, r, CAST_DECRYPT); }

static int cast_cbc(PxCipher *c, const uint8 *data, unsigned dlen, uint8 *res, int enc)
{
    OsslCipherState *st = cipher_state(c);
    CAST_cbc_encrypt(data, res, dlen, &st->k.cast, st->iv, enc);
    return 0;
}
static int cast_cbc_encrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return cast_cbc(c, d, n, r, CAST_ENCRYPT); }
static int cast_cbc_decrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return cast_cbc(c, d, n, r, CAST_DECRYPT); }

/* AES: keys of up to 16, 24 or 32 bytes are zero-padded to that length. */

static int aes_init(PxCipher *c, const uint8 *key, unsigned klen, const uint8 *iv)
{
    OsslCipherState *st = cipher_state(c);
    // A 20-byte key, for example, selects AES-192 and is followed by 4 zero bytes.
    if (klen <= 16)
        st->klen = 16;
    else if (klen <= 24)
        st->klen = 24;
    else if (klen <= 32)
        st->klen = 32;
    else
        return PXE_KEY_TOO_BIG;
    // Clearing the whole array first supplies the zero padding and removes any longer key set
    // before.
    memset(st->key, 0, sizeof(st->key));
    memcpy(st->key, key, klen);
    // Stored for ECB too, where aes_run does not pass it on.
    set_iv(st, iv, 16);
    return 0;
}

/*
 * The key schedule is built at the first call, for that call's direction,
 * and kept: one object serves one direction, and its context carries the
 * chaining vector from call to call.
 */
static int aes_run(PxCipher *c, const uint8 *data, unsigned dlen, uint8 *res, int enc, bool cbc)
{
    OsslCipherState *st = cipher_state(c);
    // enc and cbc choose the algorithm and direction here and have no effect once the context
    // exists.
    if (!st->aes_ctx) {
        const EVP_CIPHER *algo;
        if (st->klen == 16)
            algo = cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
        else if (st->klen == 24)
            algo = cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
        else
            algo = cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        if (!ctx)
            return PXE_KEY_TOO_BIG;
        // The context takes its own copy of key and IV, which is what allows st->key to be wiped
        // below.
        if (!EVP_CipherInit_ex(ctx, algo, nullptr, st->key, cbc ? st->iv : nullptr, enc)) {
            EVP_CIPHER_CTX_free(ctx);
            return PXE_KEY_TOO_BIG;
        }
        // With padding on, decryption would hold back the last block until a final call, and none
        // is made here. With it off, each update writes as many bytes as it is given in whole
        // blocks.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        // Stored only after the setup succeeded, so after a failure a later call tries again with
        // st->key still in place.
        st->aes_ctx = ctx;
        px_memset(st->key, 0, sizeof(st->key));
    }
    /* Bytes of a trailing partial block are neither processed nor written. */
    unsigned whole = dlen - dlen % 16;
    // Needed by the interface but not used afterwards, since the output length equals whole: 32
    // for a dlen of 40.
    int outl = 0;
    if (whole > 0 && !EVP_CipherUpdate(st->aes_ctx, res, &outl, data, (int) whole))
        return PXE_ERR_GENERIC;
    return 0;
}
static int aes_ecb_encrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return aes_run(c, d, n, r, 1, false); }
static int aes_ecb_decrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return aes_run(c, d, n, r, 0, false); }
static int aes_cbc_encrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return aes_run(c, d, n, r, 1, true); }
static int aes_cbc_decrypt(PxCipher *c, const uint8 *d, unsigned n, uint8 *r) { return aes_run(c, d, n, r, 0, true); }

// px_find_cipher searches this table by name and stops at the null name, so that row must stay
// last. The modes of one cipher share an init function and differ in the encrypt and decrypt pair.
static const OsslCipherKind ossl_cipher_types[] = {
    {"bf-cbc", bf_init, bf_cbc_encrypt, bf_cbc_decrypt, 8, 56},
    {"bf-ecb", bf_init, bf_ecb_encrypt, bf_ecb_decrypt, 8, 56},
    {"bf-cfb", bf_init, bf_cfb_encrypt, bf_cfb_decrypt, 8, 56},
    {"des-ecb", des_init, des_ecb_encrypt, des_ecb_decrypt, 8, 8},
    {"des-cbc", des_init, des_cbc_encrypt, des_cbc_decrypt, 8, 8},
    {"des3-ecb", des3_init, des3_ecb_encrypt, des3_ecb_decrypt, 8, 24},
    {"des3-cbc", des3_init, des3_cbc_encrypt, des3_cbc_decrypt, 8, 24},
    {"cast5-ecb", cast_init, cast_ecb_encrypt, cast_ecb_decrypt, 8, 16},
    {"cast5-cbc", cast_init, cast_cbc_encrypt, cast_cbc_decrypt, 8, 16},
    {"aes-ecb", aes_init, aes_ecb_encrypt, aes_ecb_decrypt, 16, 32},
    {"aes-cbc", aes_init, aes_cbc_encrypt, aes_cbc_decrypt, 16, 32},
    {nullptr, nullptr, nullptr, nullptr, 0, 0},
};

// The right-hand names must be names in ossl_cipher_types, or the lookup after the alias step
// fails. A cipher named without a mode gets CBC.
static const PxAlias ossl_aliases[] = {
    {"bf", "bf-cbc"},
    {"blowfish", "bf-cbc"},
    {"blowfish-cbc", "bf-cbc"},
    {"blowfish-ecb", "bf-ecb"},
    {"blowfish-cfb", "bf-cfb"},
    {"des", "des-cbc"},
    {"3des", "des3-cbc"},
    {"3des-ecb", "des3-ecb"},
    {"3des-cbc", "des3-cbc"},
    {"cast5", "cast5-cbc"},
    {"aes", "aes-cbc"},
    {"rijndael", "aes-cbc"},
    {"rijndael-cbc", "aes-cbc"},
    {"rijndael-ecb", "aes-ecb"},
    {nullptr, nullptr},
};

static unsigned cipher_block_size(PxCipher *c)
{
    return cipher_state(c)->kind->block_size;
}

static unsigned cipher_key_size(PxCipher *c)
{
    return cipher_state(c)->kind->max_key;
}

// The AES context is released before the wipe, which erases the pointer to it. The wipe comes
// before pfree because the state holds key schedules and the IV. aes_ctx is null for the other
// ciphers and for an AES object that was not run.
static void cipher_free(PxCipher *c)
{
    OsslCipherState *st = cipher_state(c);
    if (st->aes_ctx)
        EVP_CIPHER_CTX_free(st->aes_ctx);
    px_memset(st, 0, sizeof(*st));
    pfree(st);
    pfree(c);
}

// Returns a handle without a key; the caller goes on with its init. An unknown name is refused
// before anything is allocated.
int px_find_cipher(const char *name, PxCipher **res)
{
    name = px_resolve_alias(ossl_aliases, name);
    const OsslCipherKind *kind = ossl_cipher_types;
    while (kind->name && strcmp(kind->name, name) != 0)
        kind++;
    if (!kind->name)
        return PXE_NO_CIPHER;
    OsslCipherState *st = static_cast<OsslCipherState *>(palloc0(sizeof(OsslCipherState)));
    st->kind = kind;
    PxCipher *c = static_cast<PxCipher *>(palloc0(sizeof(PxCipher)));
    c->block_size = cipher_block_size;
    c->key_size = cipher_key_size;
    // The IV is one block long, so the same function answers both questions.
    c->iv_size = cipher_block_size;
    c->init = kind->init;
    c->encrypt = kind->encrypt;
    c->decrypt = kind->decrypt;
    c->free = cipher_free;
    c->ptr = st;
    *res = c;
    return 0;
}

/*
 * Random bytes. Keys, prefixes and padding come from the strong generator;
 * salts from the pseudo-random one, whose answer 0 (bytes not
 * cryptographically strong) is good enough for them.
 */

int px_get_random_bytes(uint8 *dst, unsigned count)
{
    // RAND_bytes reports success with 1 only. On failure dst must not be used as random data.
    if (RAND_bytes(dst, (int) count) != 1)
        return PXE_OSSL_RAND_ERROR;
    return (int) count;
}

int px_get_pseudo_random_bytes(uint8 *dst, unsigned count)
{
    int rc = RAND_pseudo_bytes(dst, (int) count);
    if (rc != 0 && rc != 1)
        return PXE_OSSL_RAND_ERROR;
    return (int) count;
}

int px_add_entropy(const uint8 *data, unsigned count)
{
    // The last argument credits the data with no entropy: it is mixed into the generator, but
    // predictable input is not counted as randomness.
    RAND_add(data, (int) count, 0);
    return 0;
}
