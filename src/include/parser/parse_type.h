/*
 * Type names as written in SQL: resolving a TypeName to a qx_type row, a type
 * OID and a type modifier; type names as text; column collations; small
 * accessors over a qx_type row. Callers are parse analysis, commands that
 * take type names, and the reg* input functions (through parseTypeString).
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "nodes/parsenodes.h"

struct ParseState;

/* A qx_type row from the catalog cache; whoever receives one releases it with ReleaseSysCache. */
using Type = HeapTuple;

/*
 * The type row named by typeName, or nullptr when there is no such type (then
 * *typmod_p, when asked for, is -1). Modifier errors are raised even without
 * typmod_p. pstate may be null (errors then carry no position).
 */
Type LookupTypeName(ParseState *pstate, const TypeName *typeName, int32 *typmod_p);
/* As LookupTypeName, but ERROR 42704 for a missing type or a shell type. */
Type typenameType(ParseState *pstate, const TypeName *typeName, int32 *typmod_p);
/* The type's OID (errors as typenameType); the modifier is discarded. */
Oid typenameTypeId(ParseState *pstate, const TypeName *typeName);
/* The type's OID and modifier (errors as typenameType). */
void typenameTypeIdAndMod(ParseState *pstate, const TypeName *typeName, Oid *typeid_p, int32 *typmod_p);
/* The modifier that typeName's modifier list gives through the type's modifier input function. */
int32 typenameTypeMod(ParseState *pstate, const TypeName *typeName, Type typ);

/* The written name (dotted, "%TYPE" and one "[]" when present), palloc'd. */
char *TypeNameToString(const TypeName *typeName);
/* The texts of a list of TypeNames joined by ",", palloc'd. */
char *TypeNameListToString(List *typenames);

/* The collation of a qualified name list; ERROR when missing. pstate may be null. */
Oid LookupCollation(ParseState *pstate, List *collnames, int location);
/* The collation of a column definition of type typeOid, or 0 for a type without collation. */
Oid GetColumnDefCollation(ParseState *pstate, ColumnDef *coldef, Oid typeOid);

/* The type row of id; internal ERROR when missing. The caller releases it. */
Type typeidType(Oid id);
/* Refuses a type OID from outside (a client's message, a function argument) that names no type: ERROR 42704. */
void CheckTypeOidExists(Oid id, const char *routine = __builtin_FUNCTION());
/* The typrelid of type_id (0 when not composite); internal ERROR when missing. */
Oid typeidTypeRelid(Oid type_id);

/* Accessors of a type row; no lookups, the caller keeps the reference. */
Oid typeTypeId(Type tp);
int16 typeLen(Type t);
bool typeByVal(Type t);
char *typeTypeName(Type t); /* palloc'd copy */
Oid typeTypeRelid(Type typ);
Oid typeTypeCollation(Type typ);

/* The value the type's input function makes of string (may be null) with atttypmod. */
Datum stringTypeDatum(Type tp, char *string, int32 atttypmod);
/* The input function and its type parameter that stringTypeDatum calls. */
void stringTypeInputInfo(Type tp, Oid *typinput, Oid *typioparam);

/*
 * The type and modifier named by str, read with the SQL grammar. Only text
 * that is exactly one type name is accepted: anything else is ERROR 42601
 * "invalid type name"; an unknown type is the does-not-exist error.
 */
void parseTypeString(const char *str, Oid *typeid_p, int32 *typmod_p);
