/*
 * Table commands, here the ON COMMIT actions of temporary tables.
 */
#pragma once

#include "c.h"

/* Runs the ON COMMIT DELETE ROWS and DROP actions before commit. */
void PreCommit_on_commit_actions();
/* Forgets or keeps the actions registered or dropped by the ending level. */
void AtEOXact_on_commit_actions(bool isCommit);
void AtEOSubXact_on_commit_actions(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);

struct RelationData;
/* ERROR 55006 unless this session's only use of rel is the caller's own reference. */
void CheckTableNotInUse(RelationData *rel, const char *stmt);
/* Remembers the ON COMMIT action of a relation created in the current subtransaction. */
void register_on_commit_action(Oid relid, int action);
/* Marks the relation's ON COMMIT entry deleted in the current subtransaction. */
void remove_on_commit_action(Oid relid);
