/*
 * The per-process slot in shared memory (QXPROC) as other subsystems read
 * it.
 *
 * TODO(standin:shmem): the proc array, wait semaphores, latches and lock
 * bookkeeping come with shared memory; these are the fields read so far.
 */
#pragma once

#include "c.h"

using BackendId = int;
#define InvalidBackendId (-1)

struct QXPROC {
    int pid;
    BackendId backendId;    /* -1 while the process has none */
    LocalTransactionId lxid; /* local number of the current transaction */
    Oid databaseId;
    Oid roleId;
};

/* This process's slot, or null when it has none. */
extern QXPROC *MyProc;

/* Releases every lock of the top-level transaction (at its end). */
void ProcReleaseLocks(bool isCommit);
