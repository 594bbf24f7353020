/*
 * Type coercion.
 *
 * TODO(standin:parser): binary-compatible casts from the cast catalog,
 * domains over their base type, array and polymorphic rules; until then only
 * a type is binary-coercible to itself.
 */
#include "corvex.h"

#include "parser/parse_coerce.h"

bool IsBinaryCoercible(Oid srctype, Oid targettype)
{
    return srctype == targettype;
}
