/*
 * Cursor commands' side of portals.
 */
#include "corvex.h"

#include "commands/portalcmds.h"
#include "executor/execdesc.h"
#include "executor/executor.h"
#include "utils/resowner.h"

void PortalCleanup(Portal portal)
{
    QueryDesc *queryDesc = portal->queryDesc;
    if (queryDesc == nullptr)
        return;
    portal->queryDesc = nullptr;
    /* After a failure the executor's resources went with the transaction's release. */
    if (portal->status == PORTAL_FAILED)
        return;
    ResourceOwner saveResourceOwner = CurrentResourceOwner;
    CurrentResourceOwner = portal->resourceOwner;
    QX_TRY();
    {
        ExecutorFinish(queryDesc);
        ExecutorEnd(queryDesc);
        FreeQueryDesc(queryDesc);
    }
    QX_CATCH();
    {
        CurrentResourceOwner = saveResourceOwner;
        QX_RE_THROW();
    }
    QX_END_TRY();
    CurrentResourceOwner = saveResourceOwner;
}

void PersistHoldablePortal(Portal)
{
    /* TODO(standin:portal): DECLARE ... WITH HOLD runs its query into the hold store here. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cursors WITH HOLD are not supported yet")));
}
