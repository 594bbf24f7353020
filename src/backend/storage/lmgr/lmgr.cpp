/*
 * Lock calls on database objects.
 *
 * TODO(standin:lmgr): the extension lock tag taken through LockAcquire and
 * released through LockRelease; until the lock table exists, extension is
 * not serialised between processes.
 */
#include "corvex.h"

#include "storage/lmgr.h"

void LockRelationForExtension(Relation, LockMode) {}

void UnlockRelationForExtension(Relation, LockMode) {}
