/*
 * The provider layer of qxcrypto: every digest, HMAC and block cipher is
 * used through a small object with a table of operations, so that the SQL
 * functions, the password hashing and the OpenPGP code never call the
 * cryptographic library directly. Errors are returned as codes (0 success,
 * negative failure), never raised; px_strerror gives their messages.
 * Objects live in the current memory context from their lookup to their
 * own free operation.
 */
#pragma once

#include "corvex.h"

#define PXE_OK 0
#define PXE_ERR_GENERIC (-1)
#define PXE_NO_HASH (-2)
#define PXE_NO_CIPHER (-3)
#define PXE_NOTBLOCKSIZE (-4)
#define PXE_BAD_OPTION (-5)
#define PXE_BAD_FORMAT (-6)
#define PXE_KEY_TOO_BIG (-7)
#define PXE_CIPHER_INIT (-8)
#define PXE_HASH_UNUSABLE_FOR_HMAC (-9)
#define PXE_DEV_READ_ERROR (-10)
#define PXE_OSSL_RAND_ERROR (-11)
#define PXE_BUG (-12)
#define PXE_ARGUMENT_ERROR (-13)
#define PXE_UNKNOWN_SALT_ALGO (-14)
#define PXE_BAD_SALT_ROUNDS (-15)
#define PXE_MCRYPT_INTERNAL (-16)
#define PXE_NO_RANDOM (-17)
#define PXE_DECRYPT_FAILED (-18)

struct PxDigest {
    unsigned (*result_size)(PxDigest *h);
    unsigned (*block_size)(PxDigest *h);
    void (*reset)(PxDigest *h);
    void (*update)(PxDigest *h, const uint8 *data, unsigned dlen);
    void (*finish)(PxDigest *h, uint8 *dst);
    void (*free)(PxDigest *h);
    void *p;
};

struct PxCipher {
    unsigned (*block_size)(PxCipher *c);
    unsigned (*key_size)(PxCipher *c);
    unsigned (*iv_size)(PxCipher *c);
    int (*init)(PxCipher *c, const uint8 *key, unsigned klen, const uint8 *iv);
    int (*encrypt)(PxCipher *c, const uint8 *data, unsigned dlen, uint8 *res);
    int (*decrypt)(PxCipher *c, const uint8 *data, unsigned dlen, uint8 *res);
    void (*free)(PxCipher *c);
    void *ptr;
};

struct PxHmac {
    unsigned (*result_size)(PxHmac *h);
    unsigned (*block_size)(PxHmac *h);
    void (*reset)(PxHmac *h);
    void (*update)(PxHmac *h, const uint8 *data, unsigned dlen);
    void (*finish)(PxHmac *h, uint8 *dst);
    void (*free)(PxHmac *h);
    void (*init)(PxHmac *h, const uint8 *key, unsigned klen);
    PxDigest *md;
    uint8 *ipad;
    uint8 *opad;
};

struct PxCombo {
    int (*init)(PxCombo *cx, const uint8 *key, unsigned klen, const uint8 *iv, unsigned ivlen);
    int (*encrypt)(PxCombo *cx, const uint8 *data, unsigned dlen, uint8 *res, unsigned *rlen);
    int (*decrypt)(PxCombo *cx, const uint8 *data, unsigned dlen, uint8 *res, unsigned *rlen);
    unsigned (*encrypt_len)(PxCombo *cx, unsigned dlen);
    unsigned (*decrypt_len)(PxCombo *cx, unsigned dlen);
    void (*free)(PxCombo *cx);
    PxCipher *cipher;
    unsigned padding;
};

struct PxAlias {
    const char *alias;
    const char *name;
};

/* Made from OpenSSL (openssl.cpp). */
int px_find_digest(const char *name, PxDigest **res);
int px_find_cipher(const char *name, PxCipher **res);
int px_get_random_bytes(uint8 *dst, unsigned count);
/* For salts, which need to differ rather than to be unguessable. */
int px_get_pseudo_random_bytes(uint8 *dst, unsigned count);
int px_add_entropy(const uint8 *data, unsigned count);

/* The layer itself (px.cpp). */
int px_find_hmac(const char *name, PxHmac **res);
int px_find_combo(const char *name, PxCombo **res);
const char *px_strerror(int err);
const char *px_resolve_alias(const PxAlias *aliases, const char *name);
void px_set_debug_handler(void (*handler)(const char *));
void px_debug(const char *fmt, ...) qx_attribute_printf(1, 2);

/* Wipes memory that held keys or key schedules; the compiler may not drop it. */
void px_memset(void *ptr, int c, size_t len);
