/*
 * DISCARD: drops what the session has built up, as a new session would
 * start without it.
 */
#include "corvex.h"

#include "commands/discard.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "commands/async.h"
#include "commands/prepare.h"
#include "nodes/parsenodes.h"
#include "storage/lock.h"
#include "utils/guc.h"
#include "utils/plancache.h"
#include "utils/portal.h"

namespace {

void DiscardAll(bool isTopLevel)
{
    /* Not in a block: its cursors and settings would be half gone at its end. */
    PreventTransactionChain(isTopLevel, "DISCARD ALL");
    PortalHashTableDeleteAll();
    /* As SET SESSION AUTHORIZATION DEFAULT. */
    SetQXVariable("session_authorization", NIL, false);
    ResetAllOptions();
    DropAllPreparedStatements();
    Async_UnlistenAll();
    LockReleaseAll(USER_LOCKMETHOD, true);
    ResetPlanCache();
    ResetTempTableNamespace();
}

} // namespace

void DiscardCommand(DiscardStmt *stmt, bool isTopLevel)
{
    switch (stmt->target) {
    case DISCARD_ALL:
        DiscardAll(isTopLevel);
        break;
    case DISCARD_PLANS:
        ResetPlanCache();
        break;
    case DISCARD_TEMP:
        ResetTempTableNamespace();
        break;
    default:
        elog(ERROR, "unrecognized DISCARD target: %d", (int) stmt->target);
    }
}
