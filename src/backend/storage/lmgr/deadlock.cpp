/*
 * Deadlock detection.
 *
 * TODO(standin:lmgr): the wait-for graph search and queue rearrangement;
 * until then there is no work space to prepare.
 */
#include "corvex.h"

#include "storage/deadlock.h"

void InitDeadLockChecking() {}
