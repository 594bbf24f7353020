/*
 * Portal memory and the portal table.
 *
 * TODO(standin:portal): the portal table; until portals exist, no portal
 * outlives its statement, so the transaction hooks find none.
 */
#include "corvex.h"

#include "utils/portal.h"

bool PreCommit_Portals(bool)
{
    return false;
}

void AtAbort_Portals() {}
void AtCleanup_Portals() {}
void AtSubCommit_Portals(SubTransactionId, SubTransactionId, ResourceOwnerData *) {}
void AtSubAbort_Portals(SubTransactionId, SubTransactionId, ResourceOwnerData *) {}
void AtSubCleanup_Portals(SubTransactionId) {}
