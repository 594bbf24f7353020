/*
 * Portals: the named execution states of statements and cursors, and their
 * ends with the transaction or subtransaction that created them.
 */
#pragma once

#include "c.h"

struct ResourceOwnerData;

/* Before commit: materialises holdable cursors (isPrepare: refuses them); true when it did work. */
bool PreCommit_Portals(bool isPrepare);
void AtAbort_Portals();
void AtCleanup_Portals();
/* Portals of the ending level pass to the enclosing one (commit) or are marked failed (abort). */
void AtSubCommit_Portals(SubTransactionId mySubid, SubTransactionId parentSubid, ResourceOwnerData *parentXactOwner);
void AtSubAbort_Portals(SubTransactionId mySubid, SubTransactionId parentSubid, ResourceOwnerData *parentXactOwner);
void AtSubCleanup_Portals(SubTransactionId mySubid);
