/*
 * The synchronous-replication settings.
 */
#include "corvex.h"

#include "replication/syncrep.h"
#include "utils/guc.h"

/* What a committing backend waits for: nothing, the standby's write, or its flush. */
#define SYNC_REP_NO_WAIT -1
#define SYNC_REP_WAIT_WRITE 0
#define SYNC_REP_WAIT_FLUSH 1
int SyncRepWaitMode = SYNC_REP_NO_WAIT;

bool check_synchronous_standby_names(char **newval, void **, GucSource)
{
    if (!check_identifier_list_syntax(*newval))
        return false;
    return true;
}

void assign_synchronous_commit(int newval, void *)
{
    switch (newval) {
        case 2: /* remote_write */
            SyncRepWaitMode = SYNC_REP_WAIT_WRITE;
            break;
        case 3: /* on */
            SyncRepWaitMode = SYNC_REP_WAIT_FLUSH;
            break;
        default:
            SyncRepWaitMode = SYNC_REP_NO_WAIT;
            break;
    }
}

/* TODO(standin:replication): the commit wait queues; until then no process is ever linked in one. */
void SyncRepCleanupAtProcExit() {}

/* TODO(standin:replication): the wait queue of synchronous standbys; until standbys connect, nobody confirms. */
void SyncRepWaitForLSN(XLogRecPtr) {}

/* TODO(standin:replication): this sender's place in synchronous_standby_names; until then every standby is asynchronous. */
void SyncRepInitConfig() {}

/* TODO(standin:replication): wake the commits a standby's reply confirmed; until then none waits. */
void SyncRepReleaseWaiters() {}
