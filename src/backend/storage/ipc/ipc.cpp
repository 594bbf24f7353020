/*
 * Process exit callbacks: the shared-memory and process stacks, run last
 * registered first by proc_exit and, through atexit, by a plain exit.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "storage/ipc.h"

#include <unistd.h>

bool proc_exit_inprogress = false;

namespace {

constexpr int MAX_ON_EXITS = 20;

struct OnExitEntry {
    qx_on_exit_callback function;
    Datum arg;
};

OnExitEntry on_proc_exit_list[MAX_ON_EXITS];
OnExitEntry on_shmem_exit_list[MAX_ON_EXITS];
int on_proc_exit_index;
int on_shmem_exit_index;
bool atexit_callback_setup = false;

/* Each callback is off the stack before it runs, so a failing one is not rerun. */
void run_exit_stack(OnExitEntry *list, int *index, int code)
{
    while (--(*index) >= 0)
        (*list[*index].function)(code, list[*index].arg);
    *index = 0;
}

void atexit_callback()
{
    /* A plain exit() still releases what the process holds, with code -1. */
    proc_exit_prepare(-1);
}

void register_exit_entry(OnExitEntry *list, int *index, const char *stackname, qx_on_exit_callback function, Datum arg,
                         const char *routine = __builtin_FUNCTION())
{
    if (*index >= MAX_ON_EXITS)
        ereport_as(routine, FATAL,
                   (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg_internal("out of %s slots", stackname)));
    list[*index].function = function;
    list[*index].arg = arg;
    ++(*index);
    if (!atexit_callback_setup) {
        atexit(atexit_callback);
        atexit_callback_setup = true;
    }
}

} // namespace

void proc_exit(int code)
{
    proc_exit_prepare(code);
    elog(DEBUG3, "exit(%d)", code);
    exit(code);
}

void proc_exit_prepare(int code)
{
    proc_exit_inprogress = true;

    /* No interrupt is served any more, and errors in callbacks are not promoted to PANIC. */
    InterruptPending = false;
    ProcDiePending = false;
    QueryCancelPending = false;
    ImmediateInterruptOK = false;
    InterruptHoldoffCount = 1;
    CritSectionCount = 0;

    /* Reports made by callbacks carry no stale context or query text. */
    error_context_stack = nullptr;
    debug_query_string = nullptr;

    shmem_exit(code);

    elog(DEBUG3, "proc_exit(%d): %d callbacks to make", code, on_proc_exit_index);
    run_exit_stack(on_proc_exit_list, &on_proc_exit_index, code);
}

void shmem_exit(int code)
{
    elog(DEBUG3, "shmem_exit(%d): %d callbacks to make", code, on_shmem_exit_index);
    run_exit_stack(on_shmem_exit_list, &on_shmem_exit_index, code);
}

void on_proc_exit(qx_on_exit_callback function, Datum arg)
{
    register_exit_entry(on_proc_exit_list, &on_proc_exit_index, "on_proc_exit", function, arg);
}

void on_shmem_exit(qx_on_exit_callback function, Datum arg)
{
    register_exit_entry(on_shmem_exit_list, &on_shmem_exit_index, "on_shmem_exit", function, arg);
}

void cancel_shmem_exit(qx_on_exit_callback function, Datum arg)
{
    if (on_shmem_exit_index > 0 && on_shmem_exit_list[on_shmem_exit_index - 1].function == function &&
        on_shmem_exit_list[on_shmem_exit_index - 1].arg == arg)
        --on_shmem_exit_index;
}

void on_exit_reset()
{
    on_shmem_exit_index = 0;
    on_proc_exit_index = 0;
}

int on_shmem_exit_count()
{
    return on_shmem_exit_index;
}

int on_proc_exit_count()
{
    return on_proc_exit_index;
}
