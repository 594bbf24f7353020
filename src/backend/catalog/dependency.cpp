/*
 * Dependencies between catalog objects.
 */
#include "corvex.h"

#include "catalog/dependency.h"

/* TODO(standin:dependency): qx_depend rows; until they are written, recording is refused. */
void recordDependencyOn(const ObjectAddress *, const ObjectAddress *, DependencyType)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("dependency recording is not built yet")));
}

void recordDependencyOnSingleRelExpr(const ObjectAddress *, Node *, Oid, DependencyType, DependencyType)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("dependency recording is not built yet")));
}

long deleteDependencyRecordsForClass(Oid, Oid, Oid, char)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("dependency recording is not built yet")));
}
