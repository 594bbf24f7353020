/*
 * Services every index access method shares: descriptions of key values
 * for error reports.
 *
 * TODO(standin:indexam): scan descriptors and catalog scans complete this file.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/tupdesc.h"
#include "lib/stringinfo.h"
#include "utils/lsyscache.h"

char *BuildIndexValueDescription(Relation indexRelation, const Datum *values, const bool *isnull)
{
    /* TODO(standin:indexam): the column list comes from qx_get_indexdef_columns once deparsing exists. */
    TupleDesc desc = RelationGetDescr(indexRelation);
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfoChar(&buf, '(');
    for (int i = 0; i < desc->natts; i++) {
        if (i > 0)
            appendStringInfoString(&buf, ", ");
        appendStringInfoString(&buf, NameStr(desc->attrs[i]->attname));
    }
    appendStringInfoString(&buf, ")=(");
    for (int i = 0; i < desc->natts; i++) {
        if (i > 0)
            appendStringInfoString(&buf, ", ");
        if (isnull[i]) {
            appendStringInfoString(&buf, "null");
            continue;
        }
        Oid foutoid;
        bool typisvarlena;
        getTypeOutputInfo(desc->attrs[i]->atttypid, &foutoid, &typisvarlena);
        char *val = OidOutputFunctionCall(foutoid, values[i]);
        appendStringInfoString(&buf, val);
        pfree(val);
    }
    appendStringInfoChar(&buf, ')');
    return buf.data;
}
