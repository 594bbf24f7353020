/*
 * The name type's C-level helpers: copying and comparing fixed 64-byte,
 * NUL-padded names.
 */
#pragma once

#include "c.h"

/* Copies at most NAMEDATALEN - 1 bytes and terminates; -1 for a null argument, else 0. */
int namestrcpy(Name name, const char *str);
/* Copies all 64 bytes of n2 into n1; -1 when either is null, else 0. */
int namecpy(Name n1, const NameData *n2);
/* strncmp over at most 64 bytes; both null are equal, a null name sorts first. */
int namestrcmp(const NameData *name, const char *str);
