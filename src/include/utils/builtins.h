/*
 * Services of the built-in data types that other modules call. This part:
 * type names for messages.
 */
#pragma once

#include "corvex.h"

/*
 * The type's name as SQL writes it, for messages: a new string in the
 * current memory context; ERROR "cache lookup failed for type %u" when the
 * type does not exist.
 */
char *format_type_be(Oid type_oid);
