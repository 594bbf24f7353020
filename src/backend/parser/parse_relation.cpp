/*
 * Range-table entries: column names.
 */
#include "corvex.h"

#include "nodes/value.h"
#include "parser/parsetree.h"

char *get_rte_attribute_name(RangeTblEntry *rte, int attnum)
{
    if (attnum == 0)
        return (char *) "*";

    /* A column alias given by the user wins when the list is long enough. */
    if (rte->alias != nullptr && attnum > 0 && attnum <= list_length(rte->alias->colnames))
        return strVal(list_nth(rte->alias->colnames, attnum - 1));

    /*
     * TODO(standin:catalog): for relation entries, the catalog's column name
     * (system columns included) comes from the attribute catalog; until it
     * exists the reference names that parse analysis stores in eref serve.
     */
    if (rte->eref != nullptr && attnum > 0 && attnum <= list_length(rte->eref->colnames))
        return strVal(list_nth(rte->eref->colnames, attnum - 1));

    elog(ERROR, "invalid attnum %d for rangetable entry %s", attnum,
         rte->eref != nullptr ? rte->eref->aliasname : "(unnamed)");
}
