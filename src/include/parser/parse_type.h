/*
 * Type names as written in SQL: parsing a type-name string into a type.
 */
#pragma once

#include "c.h"

/*
 * The type and modifier named by str (the whole SQL type-name syntax);
 * ERROR "invalid type name" for text that is no type name and the
 * does-not-exist error for an unknown type.
 */
void parseTypeString(const char *str, Oid *type_id, int32 *typmod_p);
