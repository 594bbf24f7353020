// A real transaction in a test process that has no shared memory (tests of
// process-local code that ask which transaction or subtransaction they run
// in). Recovery counts as over; without a process slot no virtual
// transaction lock is taken and no invalidation queue is read.
#pragma once

#include "corvex.h"

#include "access/xact.h"
#include "access/xlog_internal.h"

inline void start_local_transaction()
{
    LocalRecoveryInProgress = false;
    StartTransactionCommand();
}

// Runs in a transaction for its lifetime; whatever is still open at the end is aborted.
class LocalTransaction {
  public:
    LocalTransaction() { start_local_transaction(); }
    ~LocalTransaction() { AbortOutOfAnyTransaction(); }
    LocalTransaction(const LocalTransaction &) = delete;
    LocalTransaction &operator=(const LocalTransaction &) = delete;
};
