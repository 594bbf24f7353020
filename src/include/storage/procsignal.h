/*
 * Process signals: one server process asks another to act by raising a
 * reason flag in the receiver's shared slot and sending it SIGUSR1. Each
 * backend and auxiliary process owns one slot (ProcSignalInit).
 */
#pragma once

#include "c.h"

#include <csignal>

enum ProcSignalCause : int {
    PSC_CATCHUP = 0,            /* catch up with the invalidation queue */
    PSC_NOTIFY,                 /* read incoming notifications */
    PSC_CONFLICT_DATABASE,      /* recovery conflicts, by kind */
    PSC_CONFLICT_TABLESPACE,
    PSC_CONFLICT_LOCK,
    PSC_CONFLICT_SNAPSHOT,
    PSC_CONFLICT_BUFFERPIN,
    PSC_CONFLICT_DEADLOCK,
    NUM_PROCSIGNALS
};

/* One slot; numbers run from 1 (backend id, or MaxBackends + kind + 1). */
struct ProcSignalEntry {
    volatile int32 ownerPid;                    /* 0 free */
    volatile sig_atomic_t flags[NUM_PROCSIGNALS]; /* 1 raised */
};

#define NumProcSignalSlots (MaxBackends + 7)

Size ProcSignalShmemSize();
void ProcSignalShmemInit();
/* Claims slot slotNumber for this process; frees it at shared-memory exit. */
void ProcSignalInit(int slotNumber);
/* 0, or -1 with errno ESRCH when no slot holds pid (backendId -1: search all). */
int SendProcSignal(int pid, ProcSignalCause reason, int backendId);
/* The SIGUSR1 handler of backends and auxiliary processes. */
void procsignal_sigusr1_handler(int signum);
