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
