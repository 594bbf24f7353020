/*
 * Lock calls on database objects: each builds its lock tag and takes or
 * releases the heavyweight lock. Locks are transaction-level. Also the
 * text that names a lock tag in messages.
 */
#pragma once

#include "c.h"

#include "storage/lock.h"
#include "utils/rel.h"

struct StringInfoData;

/* The relation-extension lock: held while a fork of relation is made longer. */
void LockRelationForExtension(Relation relation, LockMode lockmode);
void UnlockRelationForExtension(Relation relation, LockMode lockmode);

/* Appends the description of what tag locks, e.g. "relation 1259 of database 1". */
void DescribeLockTag(StringInfoData *buffer, const LockTag *tag);
