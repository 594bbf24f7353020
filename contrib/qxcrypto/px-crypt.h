/*
 * Password hashing in the crypt(3) formats, with the module's own schemes
 * (the system's crypt is never used), and new settings from random bytes.
 */
#pragma once

#include "corvex.h"

#include <cstddef>

/* Returns buf holding the NUL-terminated hash, or null. */
char *px_crypt(const char *psw, const char *salt, char *buf, unsigned buflen);
/* Writes a new setting of the kind into buf (128 bytes); its length, or an error code. */
int px_gen_salt(const char *salt_type, char *buf, int rounds);

/* The schemes; each returns its result or null. */
/* The bcrypt hash (_crypt_blowfish_rn, renamed as the leading underscore is reserved). */
char *px_crypt_blowfish(const char *key, const char *setting, char *output, unsigned size); /* size >= 61 */
char *px_crypt_md5(const char *pw, const char *salt, char *passwd, unsigned dstlen);      /* dstlen >= 120 */
/* Traditional and extended DES; the result lives in a static buffer until the next call. */
char *px_crypt_des(const char *key, const char *setting);

/* The crypt alphabet, and n of its characters for v, 6 bits at a time, least significant first. */
extern const char px_crypt_a64[];
char *px_crypt_to64(char *s, unsigned long v, int n);
/* The Blowfish encoding of settings and hashes. */
void BF_encode(char *dst, const uint8 *src, int size);
/* Plain Blowfish of one block under a key of 1 to 72 bytes, for tests of the cipher table. */
void px_bf_reference_encrypt(const uint8 *key, unsigned klen, const uint8 *in, uint8 *out);
/* Plain DES of one block with the crypt code's own tables, for tests against OpenSSL. */
void px_des_reference_encrypt(const uint8 *key, const uint8 *in, uint8 *out);
