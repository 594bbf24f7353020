/*
 * Convenience lookups of single catalog facts (type length, by-value flag
 * ...) through the catalog caches.
 */
#pragma once

#include "corvex.h"

/*
 * The type's storage length (positive: fixed; -1: variable; -2:
 * NUL-terminated string) and whether it is passed by value; ERROR "cache
 * lookup failed for type %u" for a type that does not exist.
 */
void get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval);
