/*
 * CREATE INDEX: from the statement's description to index creation.
 */
#include "corvex.h"

#include "commands/defrem.h"

/* TODO(standin:commands): index definition comes with the index commands. */
Oid DefineIndex(IndexStmt *, Oid, bool, bool, bool, bool)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("DefineIndex is not available yet")));
    return InvalidOid;
}
