/*
 * The stack-depth check: deep recursion (node copies, tree walks, parsing)
 * raises an error long before the process runs out of stack.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "utils/guc.h"

#include <sys/resource.h>

#include <climits>

int max_stack_depth = 100; /* kilobytes */

static long max_stack_depth_bytes = 100 * 1024L;
/* Stack position recorded at process start; null until then. */
static char *stack_base_ptr = nullptr;

char *set_stack_base()
{
    char *old = stack_base_ptr;
    stack_base_ptr = (char *) __builtin_frame_address(0);
    return old;
}

void restore_stack_base(char *base)
{
    stack_base_ptr = base;
}

void check_stack_depth()
{
    char stack_top_loc;
    long stack_depth;

    if (stack_base_ptr == nullptr)
        return;

    /* The stack grows downwards on every supported platform, but take either way. */
    stack_depth = (long) (stack_base_ptr - &stack_top_loc);
    if (stack_depth < 0)
        stack_depth = -stack_depth;

    if (stack_depth > max_stack_depth_bytes) {
        ereport(ERROR, (errcode(ERRCODE_STATEMENT_TOO_COMPLEX), errmsg("stack depth limit exceeded"),
                        errhint("Increase the configuration parameter \"max_stack_depth\" "
                                "(currently %dkB), after ensuring the platform's stack depth "
                                "limit is adequate.",
                                max_stack_depth)));
    }
}

long get_stack_depth_rlimit()
{
    static long val = 0;
    if (val == 0) {
        struct rlimit rlim;
        if (getrlimit(RLIMIT_STACK, &rlim) < 0)
            val = -1;
        else if (rlim.rlim_cur == RLIM_INFINITY || rlim.rlim_cur > (rlim_t) LONG_MAX)
            val = LONG_MAX;
        else
            val = (long) rlim.rlim_cur;
    }
    return val;
}

/* Check routine of max_stack_depth: leave 512 kB of the real limit in reserve. */
bool check_max_stack_depth(int *newval, void **, GucSource)
{
    long newval_bytes = *newval * 1024L;
    long stack_rlimit = get_stack_depth_rlimit();

    if (stack_rlimit > 0 && newval_bytes > stack_rlimit - 512 * 1024L) {
        GUC_check_errdetail("\"max_stack_depth\" must not exceed %ldkB.",
                                   (stack_rlimit - 512 * 1024L) / 1024L);
        GUC_check_errhint("Increase the platform's stack depth limit via \"ulimit -s\" or "
                                 "local equivalent.");
        return false;
    }
    return true;
}

void assign_max_stack_depth(int newval, void *)
{
    max_stack_depth_bytes = newval * 1024L;
    max_stack_depth = newval;
}
