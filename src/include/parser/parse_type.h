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

struct ParseState;
struct TypeName;
/* The type and modifier a TypeName names; errors for an unknown type or a bad modifier. */
void typenameTypeIdAndMod(ParseState *pstate, const TypeName *typeName, Oid *typeid_p, int32 *typmod_p);
