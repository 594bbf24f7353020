/*
 * Text-search dictionaries and configurations: the owner changes of ALTER
 * TEXT SEARCH DICTIONARY / CONFIGURATION ... OWNER TO, by name and (for
 * REASSIGN OWNED) by identifier. Callers hold a transaction.
 */
#pragma once

#include "corvex.h"

#include "nodes/list.h"

/*
 * Gives the dictionary (configuration) of that possibly qualified name to
 * newOwnerId: nothing when it already owns it; a non-superuser must own it,
 * be a member of the new owner, and the new owner must hold CREATE on its
 * schema. Moves the owner dependency. A missing object is 42704.
 */
void AlterTSDictionaryOwner(List *name, Oid newOwnerId);
void AlterTSConfigurationOwner(List *name, Oid newOwnerId);

/* The same by identifier; a missing object is an internal error. */
void AlterTSDictionaryOwner_oid(Oid dictId, Oid newOwnerId);
void AlterTSConfigurationOwner_oid(Oid cfgId, Oid newOwnerId);
