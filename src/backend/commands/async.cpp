/*
 * The notification queue and the notification interrupt.
 *
 * TODO(standin:async): the notification queue and its interrupt; until then it takes no shared memory.
 */
#include "corvex.h"

#include "commands/async.h"

Size AsyncShmemSize()
{
    return 0;
}

void AsyncShmemInit() {}

void HandleNotifyInterrupt() {}

bool DisableNotifyInterrupt()
{
    return false;
}

void EnableNotifyInterrupt() {}

/* TODO(standin:async): the pending notifications and listen actions; until NOTIFY exists, none. */
void PreCommit_Notify() {}
void AtCommit_Notify() {}
void AtAbort_Notify() {}
void AtSubStart_Notify() {}
void AtSubCommit_Notify() {}
void AtSubAbort_Notify() {}
