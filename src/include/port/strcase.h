/*
 * Case-insensitive comparison and case mapping. ASCII letters are mapped by
 * arithmetic, never through the locale; bytes of 0x80 and above follow the
 * locale's character classification (except in the qx_ascii_ forms).
 */
#pragma once

#include "c.h"

int qx_strcasecmp(const char *s1, const char *s2);
int qx_strncasecmp(const char *s1, const char *s2, size_t n);
unsigned char qx_toupper(unsigned char ch);
unsigned char qx_tolower(unsigned char ch);
unsigned char qx_ascii_toupper(unsigned char ch);
unsigned char qx_ascii_tolower(unsigned char ch);
