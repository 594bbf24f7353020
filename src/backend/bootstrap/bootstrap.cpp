/*
 * Bootstrap mode and the auxiliary processes.
 *
 * TODO(standin:bootstrap): the bootstrap script reader and the auxiliary processes
 * come with the catalog and supervisor subsystems; until then the mode says
 * it is not available and fails.
 */
#include "corvex.h"

#include "bootstrap/bootstrap.h"
#include "miscadmin.h"

void AuxiliaryProcessMain(int, char *[])
{
    write_stderr("%s: bootstrapping mode (--boot) is not available yet\n",
                 progname != nullptr ? progname : "corvex");
    exit(1);
}

/* TODO(standin:bootstrap): the list of indexes that the script's build command builds. */
void index_register(Oid, Oid, IndexInfo *)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("bootstrap index registration is not built yet")));
}
