/*
 * MD5 digests for password authentication: the stored "md5" form of a
 * password, the salted challenge answer, and the SQL md5 functions. Compiled
 * into the server and into the client library.
 */
#pragma once

#include <cstddef>
#include <cstring>

/* Digest as 32 lower-case hexadecimal digits and a NUL (33 bytes); false when memory runs out. */
bool qx_md5_hash(const void *buff, size_t len, char *hexsum);
/* The 16 raw digest bytes; false when memory runs out. */
bool qx_md5_binary(const void *buff, size_t len, void *outbuf);
/*
 * "md5" and the hexadecimal digest of passwd followed by salt_len salt bytes
 * (35 characters and a NUL in buf, 36 bytes); false when memory runs out.
 */
bool qx_md5_encrypt(const char *passwd, const char *salt, size_t salt_len, char *buf);

/* Length of the stored MD5 form: "md5" and 32 hexadecimal digits. */
constexpr size_t MD5_PASSWD_LEN = 35;

/* Whether a stored or given password is already in the MD5 form. */
inline bool isMD5(const char *passwd)
{
    return strncmp(passwd, "md5", 3) == 0 && strlen(passwd) == MD5_PASSWD_LEN;
}
