/*
 * Type names for display: the name under which a user writes a type in
 * SQL, with its modifier when one is given. Results are allocated in the
 * current memory context.
 */
#pragma once

#include "c.h"

/* The type's name without modifier; internal error for an unknown type. */
char *format_type_be(Oid type_oid);
/* The type's name with the modifier applied when it is 0 or more. */
char *format_type_with_typemod(Oid type_oid, int32 typemod);
/* The largest stored size of the type under the modifier, or -1. */
int32 type_maximum_size(Oid type_oid, int32 typemod);
