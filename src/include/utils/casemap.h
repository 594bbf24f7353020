/*
 * Case mapping of strings under a collation: lower case, upper case and
 * initial capitals. The result is a new NUL-terminated string in the current
 * memory context; it may differ in byte length from the input when the
 * database encoding has characters of more than one byte. Bytes after a NUL
 * within the given length are dropped. A null input gives null.
 */
#pragma once

#include "c.h"

char *str_tolower(const char *buff, size_t nbytes, Oid collid);
char *str_toupper(const char *buff, size_t nbytes, Oid collid);
char *str_initcap(const char *buff, size_t nbytes, Oid collid);

/* The same for NUL-terminated strings. */
char *str_tolower_z(const char *buff, Oid collid);
char *str_toupper_z(const char *buff, Oid collid);
char *str_initcap_z(const char *buff, Oid collid);
