/*
 * The backend: its entry routine, for sessions under the supervisor and for
 * the single-user mode.
 */
#pragma once

#include "c.h"

#include "nodes/list.h"

/* Runs a backend (single-user mode from main); never returns. */
qx_attribute_noreturn void CorvexMain(int argc, char *argv[], const char *username);

/*
 * The raw statements of a query text (the raw parser); syntax errors are
 * raised with their position in the text. Trees live in the current context.
 */
List *qx_parse_query(const char *query_string);

enum ProcSignalCause : int;
/* From the SIGUSR1 handler: a recovery conflict of that kind was signalled. */
void RecoveryConflictInterrupt(ProcSignalCause reason);
