#include "catalog/toasting.h"

#include "utils/elog.h"

Oid binary_upgrade_next_toast_qx_type_oid = InvalidOid;

/* TODO(standin:catalog): TOAST tables are created in the next commit. */
void AlterTableCreateToastTable(Oid, Datum)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("creating a TOAST table is not supported yet")));
}

void BootstrapToastTable(const char *, Oid, Oid)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("creating a TOAST table is not supported yet")));
}

bool needs_toast_table(RelationData *)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("TOAST sizing is not supported yet")));
    return false;
}
