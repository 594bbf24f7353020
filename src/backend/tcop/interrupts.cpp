/*
 * Serving pending interrupts at CHECK_FOR_INTERRUPTS().
 *
 * TODO(standin:protocol): cancel and terminate handling of the backend main loop
 * (query cancel, die, recovery conflicts) replaces this.
 */
#include "corvex.h"

#include "miscadmin.h"

void ProcessInterrupts()
{
    if (InterruptHoldoffCount != 0 || CritSectionCount != 0)
        return;
    InterruptPending = false;
    if (ProcDiePending) {
        ProcDiePending = false;
        QueryCancelPending = false;
        ereport(FATAL, (errcode(ERRCODE_ADMIN_SHUTDOWN),
                        errmsg("terminating connection due to administrator command")));
    }
    if (QueryCancelPending) {
        QueryCancelPending = false;
        ereport(ERROR, (errcode(ERRCODE_QUERY_CANCELED),
                        errmsg("canceling statement due to user request")));
    }
}
