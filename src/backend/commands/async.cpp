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
