/*
 * Transaction state as other subsystems ask about it.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

#include "utils/timestamp.h"

#define InvalidTransactionId ((TransactionId) 0)

/* Nesting level of the current (sub)transaction: 1 at top level. */
int GetCurrentTransactionNestLevel();

/* The current subtransaction's identifier; TopSubTransactionId at top level. */
SubTransactionId GetCurrentSubTransactionId();

/* The top-level transaction's identifier, or 0 when none has been assigned. */
TransactionId GetTopTransactionIdIfAny();
/* The current (sub)transaction's id, or InvalidTransactionId when none is assigned. */
TransactionId GetCurrentTransactionIdIfAny();

/* Whether a transaction is in progress (commands may look at catalogs). */
bool IsTransactionState();

/*
 * TODO(standin:xact): what IsTransactionState answers, set by tests
 * (support/standins.h) until transactions exist.
 */
extern bool StandinTransactionInProgress;

/* The transaction block has failed and awaits its ROLLBACK. */
bool IsAbortedTransactionBlockState();
/* A transaction or transaction block is in progress. */
bool IsTransactionOrTransactionBlock();
/* Start and finish one transaction command. */
void StartTransactionCommand();
void CommitTransactionCommand();
/* The start time of the current transaction; constant within it. */
TimestampMicros GetCurrentTransactionStartTimestamp();
/* The start time of the current client statement. */
TimestampMicros GetCurrentStatementStartTimestamp();

/* xid is the current transaction's or one of its live subtransactions'. */
bool TransactionIdIsCurrentTransactionId(TransactionId xid);
/* The current (sub)transaction's id, assigning one when it has none. */
TransactionId GetCurrentTransactionId();
/* The current transaction opened a temporary relation. */
extern bool MyXactAccessedTempRel;
/* The current command id; used marks it as having changed rows. */
CommandId GetCurrentCommandId(bool used);
/* TODO(standin:xact): what GetCurrentCommandId and GetCurrentTransactionNestLevel answer, set by tests. */
extern CommandId StandinCurrentCommandId;
extern int StandinTransactionNestLevel;

struct XLogRecordHeader;
/* Replay of one Transaction record (resource manager 1), given the position past its end. */
void xact_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Transaction record to buf. */
void xact_desc(StringInfo buf, uint8 xl_info, char *rec);
