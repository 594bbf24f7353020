/*
 * Type names for messages.
 */
#include "corvex.h"

#include "utils/lsyscache.h"

char *format_type_with_typemod(Oid type_oid, int32 typemod)
{
    /*
     * TODO(standin:format_type): the type's own modifier output (lengths of
     * character types, precision of numerics and times) replaces the plain
     * number in parentheses.
     */
    char *name = format_type_be(type_oid);
    return typemod >= 0 ? psprintf("%s(%d)", name, typemod) : name;
}
