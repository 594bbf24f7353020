/*
 * Table commands.
 *
 * TODO(standin:tablecmds): the ON COMMIT action list; until temporary
 * tables can be created, it is empty.
 */
#include "corvex.h"

#include "commands/tablecmds.h"

void PreCommit_on_commit_actions() {}
void AtEOXact_on_commit_actions(bool) {}
void AtEOSubXact_on_commit_actions(bool, SubTransactionId, SubTransactionId) {}
