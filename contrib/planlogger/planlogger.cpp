/*
 * Writes the plans of statements that ran at least a configured time to the
 * server log, in any EXPLAIN format, optionally with measured rows, times
 * and buffers. Works only through the executor hooks: it has no SQL
 * objects and may be loaded per session or preloaded.
 */
#include "corvex.h"

#include "commands/explain.h"
#include "executor/execdesc.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "fmgr.h"
#include "nodes/execnodes.h"
#include "utils/dfmgr.h"
#include "utils/guc.h"
#include "utils/guc_tables.h"
#include "utils/memutils.h"
#include "utils/scope_restore.h"

#include <climits>

// Times statements through the four executor phases and logs the plan of those that reach the
// limit. The start hook requests instrumentation and attaches a total timer, the run and finish
// hooks raise nesting_level while a statement works, and the end hook compares the measured time
// with the limit and prints the plan. planlogger_enabled links them, deciding from the settings
// and that level whether a statement counts. Each hook hands the call on to the hook it found at
// load time, or else to the standard executor function.
QX_MODULE_MAGIC;

/* Exported for modules that want to know whether plans are being logged. */
extern "C" {
// In milliseconds. With 250, a run of 250.0 ms is logged and one of 249.9 ms is not; 0 logs
// whatever the duration, and a negative value turns logging off.
int planlogger_log_min_duration = -1;
void _QX_init();
void _QX_fini();
}

namespace {

bool planlogger_log_analyze = false;
bool planlogger_log_verbose = false;
bool planlogger_log_buffers = false;
bool planlogger_log_timing = true;
int planlogger_log_format = EXPLAIN_FORMAT_TEXT;
bool planlogger_log_nested_statements = false;

// The entry with the null name ends the list, so new formats go before it.
const GucEnumChoice format_options[] = {
    {"text", EXPLAIN_FORMAT_TEXT, false},
    {"xml", EXPLAIN_FORMAT_XML, false},
    {"json", EXPLAIN_FORMAT_JSON, false},
    {"yaml", EXPLAIN_FORMAT_YAML, false},
    {nullptr, 0, false},
};

// Zero outside ExecutorRun and ExecutorFinish. A query started by a function that another query
// calls therefore sees 1 or more, and is logged only with log_nested_statements.
int nesting_level = 0;

ExecutorStart_hook_type prev_ExecutorStart = nullptr;
ExecutorRun_hook_type prev_ExecutorRun = nullptr;
ExecutorFinish_hook_type prev_ExecutorFinish = nullptr;
ExecutorEnd_hook_type prev_ExecutorEnd = nullptr;

bool planlogger_enabled()
{
    return planlogger_log_min_duration >= 0 && (nesting_level == 0 || planlogger_log_nested_statements);
}

void explain_ExecutorStart(QueryDesc *queryDesc, int eflags)
{
    // Must come before the start call, because the executor sets up its per-node instrumentation
    // from instrumentOptions while starting. A plain EXPLAIN never runs the plan, so nothing is
    // requested for it.
    if (planlogger_enabled() && planlogger_log_analyze && (eflags & ExecFlagExplainOnly) == 0) {
        queryDesc->instrumentOptions |= planlogger_log_timing ? INSTRUMENT_TIMER : INSTRUMENT_ROWS;
        if (planlogger_log_buffers)
            queryDesc->instrumentOptions |= INSTRUMENT_BUFFERS;
    }
    if (prev_ExecutorStart != nullptr)
        prev_ExecutorStart(queryDesc, eflags);
    else
        standard_ExecutorStart(queryDesc, eflags);
    // executorState is there only after the start call. The timer is allocated in the query's own
    // context so that it lasts until ExecutorEnd, and a timer already attached by another module
    // is shared, not replaced.
    if (planlogger_enabled() && queryDesc->totalTime == nullptr) {
        MemoryContext old = MemoryContextSwitchTo(queryDesc->executorState->queryContext);
        queryDesc->totalTime = InstrAlloc(1, INT_MAX);
        MemoryContextSwitchTo(old);
    }
}

void explain_ExecutorRun(QueryDesc *queryDesc, ScanDirectionKind direction, long count)
{
    /* Statements whose errors handlers catch run through here: the form without a destructor. */
    RestoreAtRecovery<int> nested(nesting_level, nesting_level + 1);
    if (prev_ExecutorRun != nullptr)
        prev_ExecutorRun(queryDesc, direction, count);
    else
        standard_ExecutorRun(queryDesc, direction, count);
    // Puts the level back on the normal path; on an error the recovery does it. A level left
    // raised would make later top-level statements look nested.
    nested.end();
}

void explain_ExecutorFinish(QueryDesc *queryDesc)
{
    /* Statements whose errors handlers catch run through here: the form without a destructor. */
    RestoreAtRecovery<int> nested(nesting_level, nesting_level + 1);
    if (prev_ExecutorFinish != nullptr)
        prev_ExecutorFinish(queryDesc);
    else
        standard_ExecutorFinish(queryDesc);
    nested.end();
}

void explain_ExecutorEnd(QueryDesc *queryDesc)
{
    // Both tests are needed: the settings may have changed since the start hook ran, which leaves
    // a statement without a timer although logging is now on.
    if (queryDesc->totalTime != nullptr && planlogger_enabled()) {
        // The loop is closed before total is read. total is in seconds, so 0.25 becomes 250 ms for
        // the comparison.
        InstrEndLoop(queryDesc->totalTime);
        double msec = queryDesc->totalTime->total * 1000.0;
        if (msec >= planlogger_log_min_duration) {
            ExplainContext es;
            ExplainInitState(&es);
            // If log_analyze was turned on after the statement started, instrumentOptions can
            // still be 0; the plan is then printed without measured figures.
            es.analyze = queryDesc->instrumentOptions != 0 && planlogger_log_analyze;
            es.verbose = planlogger_log_verbose;
            es.buffers = es.analyze && planlogger_log_buffers;
            es.format = planlogger_log_format;

            ExplainBeginOutput(&es);
            ExplainQueryText(&es, queryDesc);
            ExplainPrintPlan(&es, queryDesc);
            ExplainEndOutput(&es);

            // The trailing newline has to go first, because the JSON step overwrites the last byte
            // and expects the closing bracket there.
            StringInfo out = es.output;
            if (out->len > 0 && out->data[out->len - 1] == '\n')
                out->data[--out->len] = '\0';
            /* One JSON object rather than an array of one. */
            if (es.format == EXPLAIN_FORMAT_JSON && out->len >= 2) {
                out->data[0] = '{';
                out->data[out->len - 1] = '}';
            }
            // The statement is hidden from the log entry because ExplainQueryText has already put
            // the query text into the output.
            ereport(LOG, (errmsg("duration: %.3f ms  plan:\n%s", msec, out->data), errhidestmt(true)));
            pfree(out->data);
        }
    }
    // Passed on last, since printing the plan needs the executor state that ending the query tears
    // down.
    if (prev_ExecutorEnd != nullptr)
        prev_ExecutorEnd(queryDesc);
    else
        standard_ExecutorEnd(queryDesc);
}

} // namespace

void _QX_init()
{
    // The upper limit is 2147483 ms, a little under 36 minutes.
    DefineCustomIntVariable("planlogger.log_min_duration",
                            "Sets the minimum execution time above which plans will be logged.",
                            "Zero prints all plans. -1 turns this feature off.", &planlogger_log_min_duration, -1, -1,
                            INT_MAX / 1000, QXC_SUPERUSER, GUC_UNIT_MILLISECONDS, nullptr, nullptr, nullptr);
    DefineCustomBoolVariable("planlogger.log_analyze", "Use EXPLAIN ANALYZE for plan logging.", nullptr,
                             &planlogger_log_analyze, false, QXC_SUPERUSER, 0, nullptr, nullptr, nullptr);
    DefineCustomBoolVariable("planlogger.log_verbose", "Use EXPLAIN VERBOSE for plan logging.", nullptr,
                             &planlogger_log_verbose, false, QXC_SUPERUSER, 0, nullptr, nullptr, nullptr);
    DefineCustomBoolVariable("planlogger.log_buffers", "Log buffers usage.", nullptr, &planlogger_log_buffers, false,
                             QXC_SUPERUSER, 0, nullptr, nullptr, nullptr);
    DefineCustomEnumVariable("planlogger.log_format", "EXPLAIN format to be used for plan logging.", nullptr,
                             &planlogger_log_format, EXPLAIN_FORMAT_TEXT, format_options, QXC_SUPERUSER, 0, nullptr,
                             nullptr, nullptr);
    DefineCustomBoolVariable("planlogger.log_nested_statements", "Log nested statements.", nullptr,
                             &planlogger_log_nested_statements, false, QXC_SUPERUSER, 0, nullptr, nullptr, nullptr);
    DefineCustomBoolVariable("planlogger.log_timing", "Collect timing data, not just row counts.", nullptr,
                             &planlogger_log_timing, true, QXC_SUPERUSER, 0, nullptr, nullptr, nullptr);
    EmitWarningsOnPlaceholders("planlogger");

    // Each old pointer is saved before its hook is replaced; in the other order the saved pointer
    // would be our own function, which would then call itself without end.
    prev_ExecutorStart = ExecutorStart_hook;
    ExecutorStart_hook = explain_ExecutorStart;
    prev_ExecutorRun = ExecutorRun_hook;
    ExecutorRun_hook = explain_ExecutorRun;
    prev_ExecutorFinish = ExecutorFinish_hook;
    ExecutorFinish_hook = explain_ExecutorFinish;
    prev_ExecutorEnd = ExecutorEnd_hook;
    ExecutorEnd_hook = explain_ExecutorEnd;
}

void _QX_fini()
{
    ExecutorStart_hook = prev_ExecutorStart;
    ExecutorRun_hook = prev_ExecutorRun;
    ExecutorFinish_hook = prev_ExecutorFinish;
    ExecutorEnd_hook = prev_ExecutorEnd;
}
