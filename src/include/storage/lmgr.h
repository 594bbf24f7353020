/*
 * Lock calls on database objects: each builds its lock tag and takes or
 * releases the heavyweight lock. Locks are transaction-level.
 */
#pragma once

#include "c.h"

#include "storage/lock.h"
#include "utils/rel.h"

/* The relation-extension lock: held while a fork of relation is made longer. */
void LockRelationForExtension(Relation relation, LockMode lockmode);
void UnlockRelationForExtension(Relation relation, LockMode lockmode);
