/*
 * Type names as written in SQL.
 */
#include "corvex.h"

#include "parser/parse_type.h"

/*
 * TODO(standin:parser): parse str with the type-name grammar and look the
 * type up along the search path; until the grammar exists no type is found
 * by name.
 */
void parseTypeString(const char *str, Oid *type_id, int32 *typmod_p)
{
    *type_id = InvalidOid;
    *typmod_p = -1;
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type \"%s\" does not exist", str)));
}

/* TODO(standin:parser): the real lookup of the type-name analysis; until then no TypeName resolves. */
void typenameTypeIdAndMod(ParseState *, const TypeName *, Oid *typeid_p, int32 *typmod_p)
{
    *typeid_p = InvalidOid;
    *typmod_p = -1;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("type names are not resolved yet")));
}
