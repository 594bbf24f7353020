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
