/*
 * The name type's C-level helpers: copying a string into a fixed 64-byte,
 * NUL-padded name.
 */
#pragma once

#include "c.h"

/* Copies at most NAMEDATALEN - 1 bytes and terminates; -1 for a null argument, else 0. */
int namestrcpy(Name name, const char *str);
