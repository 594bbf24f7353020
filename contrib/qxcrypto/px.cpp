/*
 * The provider layer: the error table, alias lookup, the debug sink, HMAC
 * over any digest and the cipher combo (a block cipher with a mode and
 * padding) that the raw encryption functions use.
 */
#include "px.h"

#include "port/strcase.h"
#include "utils/palloc.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

struct PxErrorEntry {
    int32 code;
    const char *msg;
};

// The list ends at the null message, not at code 0, because 0 is also PXE_OK. The codes given as
// plain numbers belong to the OpenPGP half, whose header is not included here; a code added there
// needs its text here too.
static const PxErrorEntry px_err_list[] = {
    {PXE_OK, "Everything ok"},
    {PXE_ERR_GENERIC, "Some PX error (not specified)"},
    {PXE_NO_HASH, "No such hash algorithm"},
    {PXE_NO_CIPHER, "No such cipher algorithm"},
    {PXE_NOTBLOCKSIZE, "Data not a multiple of block size"},
    {PXE_BAD_OPTION, "Unknown option"},
    {PXE_BAD_FORMAT, "Badly formatted type"},
    {PXE_KEY_TOO_BIG, "Key was too big"},
    {PXE_CIPHER_INIT, "Cipher cannot be initalized ?"},
    {PXE_HASH_UNUSABLE_FOR_HMAC, "This hash algorithm is unusable for HMAC"},
    {PXE_DEV_READ_ERROR, "Error reading from random device"},
    {PXE_OSSL_RAND_ERROR, "OpenSSL PRNG error"},
    {PXE_BUG, "qxcrypto bug"},
    {PXE_ARGUMENT_ERROR, "Illegal argument to function"},
    {PXE_UNKNOWN_SALT_ALGO, "Unknown salt algorithm"},
    {PXE_BAD_SALT_ROUNDS, "Incorrect number of rounds"},
    {PXE_MCRYPT_INTERNAL, "mcrypt internal error"},
    {PXE_NO_RANDOM, "No strong random source"},
    {PXE_DECRYPT_FAILED, "Decryption failed"},
    {-100, "Wrong key or corrupt data"},
    {-101, "Corrupt ascii-armor"},
    {-102, "Unsupported compression algorithm"},
    {-103, "Unsupported cipher algorithm"},
    {-104, "Unsupported digest algorithm"},
    {-105, "Compression error"},
    {-106, "Not text data"},
    {-107, "Unexpected packet in key data"},
    {-108, "public-key functions disabled - qxcrypto needs OpenSSL for bignums"},
    {-109, "Math operation failed"},
    {-110, "Elgamal keys must be at least 1024 bits long"},
    {-111, "qxcrypto does not support RSA keys"},
    {-112, "Unknown public-key encryption algorithm"},
    {-113, "Wrong key"},
    {-114, "Several keys given - qxcrypto does not handle keyring"},
    {-115, "Refusing to encrypt with secret key"},
    {-116, "Cannot decrypt with public key"},
    {-117, "Only V4 key packets are supported"},
    {-118, "Corrupt key packet"},
    {-119, "No encryption key found"},
    {-120, "Need password for secret key"},
    {-121, "Bad S2K mode"},
    {-122, "Unsupported public key algorithm"},
    {-123, "Several subkeys not supported"},
    {-50, "Corrupt data"},
    {0, nullptr},
};

const char *px_strerror(int err)
{
    for (const PxErrorEntry *e = px_err_list; e->msg; e++)
        if (e->code == err)
            return e->msg;
    return "Bad error code";
}

// Aliases match without regard to case and are resolved once, so an alias must map straight to the
// final name. A name that is no alias comes back as the caller's own pointer, not a copy.
const char *px_resolve_alias(const PxAlias *aliases, const char *name)
{
    for (const PxAlias *a = aliases; a->alias; a++)
        if (qx_strcasecmp(a->alias, name) == 0)
            return a->name;
    return name;
}

void px_memset(void *ptr, int c, size_t len)
{
    // Writes through a volatile pointer count as side effects, so they stay even when the memory
    // is freed right afterwards. A plain memset could be removed there.
    volatile unsigned char *p = static_cast<volatile unsigned char *>(ptr);
    while (len-- > 0)
        *p++ = (unsigned char) c;
}

static void (*debug_handler)(const char *) = nullptr;

void px_set_debug_handler(void (*handler)(const char *))
{
    debug_handler = handler;
}

void px_debug(const char *fmt, ...)
{
    if (!debug_handler)
        return;
    // Longer messages are cut to 511 characters. The buffer is on the stack, so a handler that
    // keeps the text must copy it.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    debug_handler(buf);
}

/* HMAC (RFC 2104) over any digest whose block is at least 2 bytes. */

static unsigned hmac_result_size(PxHmac *h)
{
    return h->md->result_size(h->md);
}

static unsigned hmac_block_size(PxHmac *h)
{
    return h->md->block_size(h->md);
}

// Prepares the key and leaves the digest already fed with the inner pad, so hmac_update can follow
// directly. A key longer than the block is replaced by its digest, a shorter one is filled up with
// zeros: with a 64-byte block and a 20-byte digest, a 100-byte key becomes 20 digest bytes and 44
// zeros.
static void hmac_init(PxHmac *h, const uint8 *key, unsigned klen)
{
    PxDigest *md = h->md;
    unsigned bs = md->block_size(md);
    uint8 *keybuf = static_cast<uint8 *>(palloc0(bs));
    /* A new key on a used object starts from a fresh digest. */
    md->reset(md);
    if (klen > bs) {
        md->update(md, key, klen);
        md->finish(md, keybuf);
        md->reset(md);
    } else if (klen > 0) {
        memcpy(keybuf, key, klen);
    }
    for (unsigned i = 0; i < bs; i++) {
        h->ipad[i] = keybuf[i] ^ 0x36;
        h->opad[i] = keybuf[i] ^ 0x5c;
    }
    px_memset(keybuf, 0, bs);
    pfree(keybuf);
    md->update(md, h->ipad, bs);
}

// Starts another message under the same key. The stored inner pad is fed again, so the key is not
// needed, but hmac_init must have run before.
static void hmac_reset(PxHmac *h)
{
    h->md->reset(h->md);
    h->md->update(h->md, h->ipad, h->md->block_size(h->md));
}

static void hmac_update(PxHmac *h, const uint8 *data, unsigned dlen)
{
    h->md->update(h->md, data, dlen);
}

// Computes the outer hash over the opad and the inner result, using the same digest object for
// both. That is why the inner result goes to a buffer first and the digest is reset in between.
// Afterwards the digest is finished, so a new message needs hmac_reset or hmac_init.
static void hmac_finish(PxHmac *h, uint8 *dst)
{
    PxDigest *md = h->md;
    unsigned bs = md->block_size(md);
    unsigned hs = md->result_size(md);
    uint8 *buf = static_cast<uint8 *>(palloc(hs));
    md->finish(md, buf);
    md->reset(md);
    md->update(md, h->opad, bs);
    md->update(md, buf, hs);
    md->finish(md, dst);
    px_memset(buf, 0, hs);
    pfree(buf);
}

static void hmac_free(PxHmac *h)
{
    // The block size comes from the digest, so it is read before the digest is freed; it is the
    // length of both pads, which are as good as the key and are wiped.
    unsigned bs = h->md->block_size(h->md);
    h->md->free(h->md);
    px_memset(h->ipad, 0, bs);
    px_memset(h->opad, 0, bs);
    pfree(h->ipad);
    pfree(h->opad);
    px_memset(h, 0, sizeof(*h));
    pfree(h);
}

// The object takes over the digest and frees it in hmac_free. The pads are allocated but not
// filled here, so init must come before any update or finish.
int px_find_hmac(const char *name, PxHmac **res)
{
    PxDigest *md;
    int err = px_find_digest(name, &md);
    if (err)
        return err;
    unsigned bs = md->block_size(md);
    if (bs < 2) {
        md->free(md);
        return PXE_HASH_UNUSABLE_FOR_HMAC;
    }
    PxHmac *h = static_cast<PxHmac *>(palloc0(sizeof(PxHmac)));
    h->md = md;
    h->ipad = static_cast<uint8 *>(palloc(bs));
    h->opad = static_cast<uint8 *>(palloc(bs));
    h->result_size = hmac_result_size;
    h->block_size = hmac_block_size;
    h->reset = hmac_reset;
    h->update = hmac_update;
    h->finish = hmac_finish;
    h->free = hmac_free;
    h->init = hmac_init;
    *res = h;
    return 0;
}

/* The combo: a cipher with its mode (in the cipher name) and padding. */

static int combo_init(PxCombo *cx, const uint8 *key, unsigned klen, const uint8 *iv, unsigned ivlen)
{
    /* Zero padding would turn an empty key into an all-zero key. */
    if (klen == 0)
        return PXE_ARGUMENT_ERROR;
    PxCipher *c = cx->cipher;
    unsigned ks = c->key_size(c);
    unsigned ivs = c->iv_size(c);
    uint8 *ivbuf = nullptr;
    if (ivs > 0) {
        // A short IV is filled up with zeros, a long one is cut, and a missing one is all zeros.
        // With a 16-byte IV size, 5 given bytes are followed by 11 zeros.
        ivbuf = static_cast<uint8 *>(palloc0(ivs));
        if (iv && ivlen > 0)
            memcpy(ivbuf, iv, ivlen < ivs ? ivlen : ivs);
    }
    // Key bytes beyond the cipher's key size are ignored.
    if (klen > ks)
        klen = ks;
    uint8 *keybuf = static_cast<uint8 *>(palloc0(ks));
    if (klen > 0)
        memcpy(keybuf, key, klen);
    // The cipher is told the length of the given key, not the size of the buffer; the buffer still
    // has the full key size, zeros after the key.
    int err = c->init(c, keybuf, klen, ivbuf);
    px_memset(keybuf, 0, ks);
    pfree(keybuf);
    if (ivbuf)
        pfree(ivbuf);
    return err;
}

// Whole blocks are encrypted straight from the input, and the rest goes through a block of its
// own. With 16-byte blocks, 20 bytes split into 16 and 4; padding appends 12 bytes of value 12, so
// *rlen is 32. The result buffer needs room for that extra block, which combo_encrypt_len allows
// for.
static int combo_encrypt(PxCombo *cx, const uint8 *data, unsigned dlen, uint8 *res, unsigned *rlen)
{
    PxCipher *c = cx->cipher;
    unsigned bs = c->block_size(c);
    // A block size of 1 or less means a stream-like cipher: the output is as long as the input and
    // the padding setting plays no part.
    if (bs <= 1) {
        int err = c->encrypt(c, data, dlen, res);
        if (err == 0)
            *rlen = dlen;
        return err;
    }
    uint8 *bbuf = static_cast<uint8 *>(palloc(bs * 4));
    unsigned tail = dlen % bs;
    unsigned whole = dlen - tail;
    unsigned pending = tail;
    int err = 0;
    *rlen = whole;
    if (tail > 0)
        memcpy(bbuf, data + whole, tail);
    if (whole > 0)
        err = c->encrypt(c, data, whole, res);
    if (err == 0) {
        if (cx->padding) {
            // The pad is never empty: data that ends on a block boundary gets a whole block of
            // padding, so the decoder finds a pad length in the last byte.
            unsigned pad = bs - tail;
            memset(bbuf + tail, (int) pad, pad);
            pending = bs;
        } else if (tail > 0) {
            // Without padding a partial block is filled with zeros, and decryption returns them as
            // data because the true length is not stored. Data of whole blocks, or none at all,
            // gets nothing added.
            memset(bbuf + tail, 0, bs - tail);
            pending = bs;
        }
        if (pending > 0) {
            err = c->encrypt(c, bbuf, pending, res + whole);
            *rlen += pending;
        }
    }
    px_memset(bbuf, 0, bs * 4);
    pfree(bbuf);
    return err;
}

static int combo_decrypt(PxCombo *cx, const uint8 *data, unsigned dlen, uint8 *res, unsigned *rlen)
{
    if (dlen == 0) {
        // Padded block output holds at least one block, so empty input cannot be such a message.
        // Without padding, empty input simply gives an empty result.
        if (cx->padding)
            return PXE_DECRYPT_FAILED;
        *rlen = 0;
        return 0;
    }
    PxCipher *c = cx->cipher;
    unsigned bs = c->block_size(c);
    if (bs <= 1) {
        *rlen = dlen;
        return c->decrypt(c, data, dlen, res);
    }
    if (dlen % bs != 0)
        return PXE_NOTBLOCKSIZE;
    int err = c->decrypt(c, data, dlen, res);
    if (err)
        return err;
    *rlen = dlen;
    if (cx->padding) {
        /*
         * Only a well-formed pad is cut. Anything else (a wrong key or
         * damaged data) stays in the result: the raw cipher functions carry
         * no integrity check, and callers get the bytes as decrypted.
         */
        unsigned pad = res[dlen - 1];
        // When pad exceeds dlen, the start index below wraps around, but valid is already false
        // and the loop does not run. If a 16-byte result ends in four bytes of value 4, *rlen
        // becomes 12; if one of those four differs, it stays 16.
        bool valid = pad >= 1 && pad <= bs && pad <= dlen;
        for (unsigned i = dlen - pad; valid && i < dlen; i++)
            valid = res[i] == pad;
        if (valid)
            *rlen = dlen - pad;
    }
    return 0;
}

static unsigned combo_encrypt_len(PxCombo *, unsigned dlen)
{
    return dlen + 512;
}

static unsigned combo_decrypt_len(PxCombo *, unsigned dlen)
{
    return dlen;
}

static void combo_free(PxCombo *cx)
{
    if (cx->cipher)
        cx->cipher->free(cx->cipher);
    px_memset(cx, 0, sizeof(*cx));
    pfree(cx);
}

/*
 * Splits "cipher[/opt:value]..." into the cipher name and the pad option.
 * *pad is left null when no pad option is given.
 */
static int parse_cipher_name(char *full, char **cipher, char **pad)
{
    *pad = nullptr;
    *cipher = full;
    char *p = strchr(full, '/');
    if (!p)
        return 0;
    *p++ = '\0';
    while (p) {
        char *piece = p;
        p = strchr(p, '/');
        if (p)
            *p++ = '\0';
        if (*piece == '\0')
            continue;
        char *colon = strchr(piece, ':');
        if (!colon)
            return PXE_BAD_FORMAT;
        *colon = '\0';
        if (strcmp(piece, "pad") != 0)
            return PXE_BAD_OPTION;
        *pad = colon + 1;
    }
    return 0;
}

int px_find_combo(const char *name, PxCombo **res)
{
    char *buf = pstrdup(name);
    char *cipher_name;
    char *pad;
    int err = parse_cipher_name(buf, &cipher_name, &pad);
    if (err) {
        pfree(buf);
        return err;
    }
    PxCipher *cipher;
    // Any failure of the lookup is reported as PXE_NO_CIPHER, whatever its own code was.
    if (px_find_cipher(cipher_name, &cipher) != 0) {
        pfree(buf);
        return PXE_NO_CIPHER;
    }
    unsigned padding;
    // PKCS padding is the default when the name has no pad option. pad points into buf, so buf is
    // freed only after these comparisons.
    if (!pad || strcmp(pad, "pkcs") == 0) {
        padding = 1;
    } else if (strcmp(pad, "none") == 0) {
        padding = 0;
    } else {
        cipher->free(cipher);
        pfree(buf);
        return PXE_NO_CIPHER;
    }
    pfree(buf);
    // The combo owns the cipher from here on and releases it in combo_free. It holds no key yet,
    // so init must run before encrypt or decrypt.
    PxCombo *cx = static_cast<PxCombo *>(palloc0(sizeof(PxCombo)));
    cx->init = combo_init;
    cx->encrypt = combo_encrypt;
    cx->decrypt = combo_decrypt;
    cx->encrypt_len = combo_encrypt_len;
    cx->decrypt_len = combo_decrypt_len;
    cx->free = combo_free;
    cx->cipher = cipher;
    cx->padding = padding;
    *res = cx;
    return 0;
}
