/*
 * Process exit callbacks: two stacks of callbacks that run, last registered
 * first, when the process ends through proc_exit or a plain exit. The
 * shared-memory stack also runs on its own when shared memory is rebuilt.
 * Also the building of shared memory in its fixed start-up order.
 */
#pragma once

#include "corvex.h"

using qx_on_exit_callback = void (*)(int code, Datum arg);

extern bool proc_exit_inprogress;

/* Runs every exit callback, then ends the process with the code. */
qx_attribute_noreturn void proc_exit(int code);
void proc_exit_prepare(int code);
/* Runs and empties the shared-memory stack. */
void shmem_exit(int code);
void on_proc_exit(qx_on_exit_callback function, Datum arg);
void on_shmem_exit(qx_on_exit_callback function, Datum arg);
/* Pops the top shared-memory entry only if it is exactly this pair. */
void cancel_shmem_exit(qx_on_exit_callback function, Datum arg);
/* Empties both stacks without running them (in a child right after fork). */
void on_exit_reset();

/* Entry counts of the two stacks, for tests. */
int on_shmem_exit_count();
int on_proc_exit_count();

/*
 * Sizes the segment from every subsystem's request, creates it with the
 * semaphores, and lets every subsystem create its structures in the fixed
 * order. The supervisor calls it (makePrivate false, its port) whenever it
 * (re)builds shared memory; a stand-alone process with makePrivate true and
 * port 0. PANIC in a child of the supervisor, which inherits it instead.
 */
void CreateSharedMemoryAndSemaphores(bool makePrivate, int port);
