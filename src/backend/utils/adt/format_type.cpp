/*
 * Type names for messages.
 */
#include "corvex.h"

#include "utils/builtins.h"
#include "utils/lsyscache.h"

char *format_type_be(Oid type_oid)
{
    /*
     * TODO(standin): the catalog subsystem supplies the type's row, its
     * schema (qualifying names not visible on the search path) and the SQL
     * spellings of the built-in names; until then the stand-in table's
     * names are used as they are.
     */
    const StandinTypeRow *row = standin_catalog_type(type_oid);
    if (row == nullptr)
        elog(ERROR, "cache lookup failed for type %u", type_oid);
    return pstrdup(row->typname);
}
