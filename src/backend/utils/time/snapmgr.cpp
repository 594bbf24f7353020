/*
 * Registered snapshots.
 *
 * TODO(standin:snapmgr): snapshots come with the transaction subsystem; an
 * unregistration only takes the registration off the current owner.
 */
#include "corvex.h"

#include "utils/resowner.h"
#include "utils/snapmgr.h"

void UnregisterSnapshot(Snapshot snapshot)
{
    ResourceOwnerForgetSnapshot(CurrentResourceOwner, snapshot);
}
