/*
 * The server programming interface: the connection stack, execution of
 * texts and prepared plans under the snapshot rules, kept and saved plans,
 * cursors, the row set filled by the SPI destination, and the tuple helpers.
 */
#include "corvex.h"

#include "executor/spi.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/qx_columns.h"
#include "executor/executor.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "tcop/dest.h"
#include "tcop/pquery.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/name.h"
#include "utils/plancache.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Runs SQL from inside server procedures. Connection levels sit on a stack: connecting pushes a
// level with two memory contexts, finishing pops it, and two indexes tell whether the innermost
// level is idle or inside a call. Each execution begins a call, turns its text or plan into cached
// plan sources, runs their statements one by one, publishes the outcome in the SPI_ globals and
// ends the call, which clears the scratch context. Rows reach the level through the SPI
// destination, which fills a row set living in the procedure context. The globals are overwritten
// by the next call, so callers must read them at once.
uint64 SPI_processed = 0;
Oid SPI_lastoid = InvalidOid;
SpiRowSet *SPI_tuptable = nullptr;
// Second channel for routines whose return value cannot carry a code: a null or invalid return is
// explained here. Several helpers set it to 0 on entry, so a null result with 0 here is an answer
// and not an error.
int SPI_result = 0;

namespace {

/* One connection level. */
struct SpiConnection {
    uint64 processed;     /* rows of the statement that ran last here */
    Oid lastoid;
    SpiRowSet *tuptable;  /* being filled, or null */
    MemoryContext procCxt; /* "SPI Proc": current while the procedure runs */
    MemoryContext execCxt; /* "SPI Exec": current during an SPI call, reset after it */
    MemoryContext savedcxt; /* current at connect, again after finish */
    // Compared at subtransaction end to find the levels that were opened inside it.
    SubTransactionId connectSubid;
};

// Allocated in the top transaction context and moved when it grows, so pointers into it do not
// survive a connect.
SpiConnection *_SPI_stack = nullptr;
// Follows _SPI_connected, not _SPI_curid: it stays on the innermost level whether or not a call is
// running, and is null when there is no level.
SpiConnection *_SPI_current = nullptr;
int _SPI_stack_depth = 0; /* capacity; 0 while there is no stack */
int _SPI_connected = -1;  /* innermost level */
// Either equal to _SPI_connected (inside a call, or nothing connected) or one less (the
// procedure's own code runs). From -1/-1, written as connected/curid, a connect gives 0/-1, a call
// 0/0, a nested connect 1/0, and the nested finish returns to 0/0.
int _SPI_curid = -1;      /* level whose SPI call runs */

// The default argument is evaluated at the call site, so the error carries the name of the routine
// that found the damage, not of this one.
[[noreturn]] void stack_corrupted(const char *routine = __builtin_FUNCTION())
{
    elog_as(routine, ERROR, "SPI stack corrupted");
    // Not reached, since an ERROR does not return; it backs the noreturn promise for the compiler.
    abort();
}

// Drops only the pointer to the row set. The memory belongs to the set's own context, which goes
// with the procedure context or through SPI_freetuptable.
void reset_results()
{
    SPI_processed = 0;
    SPI_lastoid = InvalidOid;
    SPI_tuptable = nullptr;
}

// Used after a pop to move _SPI_current down; the null it gives for an empty stack is the same
// state AtEOXact_SPI leaves.
SpiConnection *innermost()
{
    return _SPI_connected >= 0 ? &_SPI_stack[_SPI_connected] : nullptr;
}

// Enters a call on the innermost level. With execmem the exec context becomes current, so
// everything allocated from here on is scratch unless the code switches away. A negative return
// means nothing was changed, and the caller must not end the call.
int _SPI_begin_call(bool execmem)
{
    // Fails both when nothing is connected (-1 + 1 is 0, not -1) and when a call is already
    // running on the level (0 + 1 is not 0).
    if (_SPI_curid + 1 != _SPI_connected)
        return SPI_ERROR_UNCONNECTED;
    _SPI_curid++;
    if (_SPI_current != &_SPI_stack[_SPI_curid])
        stack_corrupted();
    if (execmem)
        MemoryContextSwitchTo(_SPI_current->execCxt);
    return 0;
}

// Leaves the call. The flag must match the one given at the begin: with procmem the exec context
// is emptied, which destroys the parameters and temporary plan lists built during the call.
int _SPI_end_call(bool procmem)
{
    _SPI_curid--;
    if (procmem) {
        // Switch first: the context about to be reset may be the current one, or the parent of it.
        MemoryContextSwitchTo(_SPI_current->procCxt);
        MemoryContextResetAndDeleteChildren(_SPI_current->execCxt);
    }
    return 0;
}

// True means trouble: there is no row set, or its row count differs from the executor's. With
// alloced 128, free 125 and processed 3 the sum is 128 and the check passes.
bool _SPI_checktuples()
{
    SpiRowSet *tuptable = _SPI_current->tuptable;
    return tuptable == nullptr || tuptable->alloced != tuptable->free + _SPI_current->processed;
}

/* Errors while preparing or running a text point into it, or name it. */
void _SPI_error_callback(void *arg)
{
    // The argument is the statement text. _SPI_execute_plan installs the callback with null and
    // fills in the text per plan source, so an error before the first one adds nothing.
    const char *query = static_cast<const char *>(arg);
    if (query == nullptr)
        return;
    int syntaxerrposition = geterrposition();
    if (syntaxerrposition > 0) {
        // The position refers to this inner text, not to what the client sent. It is therefore
        // cleared as a client position and reported again together with the inner query.
        errposition(0);
        internalerrposition(syntaxerrposition);
        internalerrquery(query);
    } else {
        errcontext("SQL statement \"%s\"", query);
    }
}

/* Parameters 1..nargs in the current context; 'n' in nulls marks a null. */
ParamList _SPI_convert_params(int nargs, const Oid *argtypes, const Datum *Values, const char *Nulls)
{
    // Without parameters the list is null rather than empty; callers pass that on and test for it
    // before freeing or copying.
    if (nargs <= 0)
        return nullptr;
    auto *paramLI = (ParamList) palloc0(ParamListSize(nargs));
    paramLI->count = nargs;
    for (int i = 0; i < nargs; i++) {
        ParamEntry *prm = &paramLI->entries[i];
        prm->value = Values[i];
        // A null Nulls array means that no value is null. With two parameters, the string " n"
        // marks the second one.
        prm->isnull = Nulls != nullptr && Nulls[i] == 'n';
        prm->flags = PARAM_FLAG_CONST;
        prm->type = argtypes[i];
    }
    return paramLI;
}

/* Splits the text into statements and analyses each into a cached plan source of plan. */
void _SPI_prepare_plan(const char *src, SpiPlan *plan)
{
    // The text is split and analysed under the caller's memory context, which is the exec context
    // in each use here. The plan must already hold its options and its types or hook, as both the
    // analysis and the plan sources take them from there.
    ErrorContextScope spierrcontext(_SPI_error_callback, const_cast<char *>(src));

    List *plancache_list = NIL;
    ListItem *lc;
    foreach (lc, qx_parse_query(src)) {
        Node *parsetree = (Node *) lfirst(lc);
        /* Made before analysis, which may scribble on the raw tree. */
        CachedPlanSource *plansource = CreateCachedPlan(parsetree, src, CreateCommandTag(parsetree));
        List *stmt_list;
        // A parser hook takes precedence over the fixed type array: it resolves parameters itself
        // while the text is analysed.
        if (plan->parserSetup != nullptr)
            stmt_list = qx_analyze_and_rewrite_params(parsetree, src, plan->parserSetup, plan->parserSetupArg);
        else
            stmt_list = qx_analyze_and_rewrite(parsetree, src, plan->argtypes, plan->nargs);
        CompleteCachedPlan(plansource, stmt_list, nullptr, plan->argtypes, plan->nargs, plan->parserSetup,
                           plan->parserSetupArg, plan->cursor_options, false);
        plancache_list = lappend(plancache_list, plansource);
    }
    // Stored only once each statement has been analysed, so an error leaves the plan's list as it
    // was.
    plan->plancache_list = plancache_list;
}

/* The temporary plan as one of its own "SPI Plan" context under the procedure context. */
SpiPlan *_SPI_make_plan_non_temp(SpiPlan *plan)
{
    // Being under the procedure context, the new plan ends with SPI_finish unless SPI_keepplan
    // moves it or SPI_saveplan copies it first.
    MemoryContext parentcxt = _SPI_current->procCxt;
    MemoryContext plancxt = AllocSetContextCreate(parentcxt, "SPI Plan", ALLOCSET_SMALL_MINSIZE,
                                                  ALLOCSET_SMALL_INITSIZE, ALLOCSET_SMALL_MAXSIZE);
    MemoryContext oldcxt = MemoryContextSwitchTo(plancxt);
    auto *newplan = palloc0_object<SpiPlan>();
    newplan->magic = SPI_PLAN_MAGIC;
    newplan->saved = false;
    newplan->plancxt = plancxt;
    newplan->cursor_options = plan->cursor_options;
    newplan->nargs = plan->nargs;
    if (plan->nargs > 0) {
        newplan->argtypes = palloc_array<Oid>(plan->nargs);
        // The temporary plan only borrowed the caller's array, which may be gone by the time the
        // plan is executed.
        memcpy(newplan->argtypes, plan->argtypes, plan->nargs * sizeof(Oid));
    }
    newplan->parserSetup = plan->parserSetup;
    // Only the pointer is taken over, so what it points to has to live as long as the plan may be
    // analysed again.
    newplan->parserSetupArg = plan->parserSetupArg;
    ListItem *lc;
    foreach (lc, plan->plancache_list) {
        auto *plansource = (CachedPlanSource *) lfirst(lc);
        // The sources are moved out of the exec context, which is reset at the end of this call.
        // They become siblings of plancxt, not children, so deleting the plan's context alone
        // would not free them; SPI_freeplan drops them one by one.
        CachedPlanSetParentContext(plansource, parentcxt);
        newplan->plancache_list = lappend(newplan->plancache_list, plansource);
    }
    MemoryContextSwitchTo(oldcxt);
    // The sources now belong to the new plan, and the temporary one must not refer to them any
    // more.
    plan->plancache_list = NIL;
    return newplan;
}

/* Runs one planned statement; its result code. Inlined with _SPI_execute_plan, into the same frame. */
[[gnu::always_inline]] inline int _SPI_zquery(QueryDesc *queryDesc, bool fire_triggers, long tcount)
{
    int res;
    bool to_spi = queryDesc->dest->mydest == DestSPI;
    switch (queryDesc->operation) {
        case CommandType::Select:
            // A select whose rows are discarded has nothing to show the caller, so it counts as a
            // utility statement.
            res = to_spi ? SPI_OK_SELECT : SPI_OK_UTILITY;
            break;
        case CommandType::Insert:
            res = queryDesc->plannedStmt->hasReturning ? SPI_OK_INSERT_RETURNING : SPI_OK_INSERT;
            break;
        case CommandType::Delete:
            res = queryDesc->plannedStmt->hasReturning ? SPI_OK_DELETE_RETURNING : SPI_OK_DELETE;
            break;
        case CommandType::Update:
            res = queryDesc->plannedStmt->hasReturning ? SPI_OK_UPDATE_RETURNING : SPI_OK_UPDATE;
            break;
        default:
            // Left before ExecutorStart, so there is no executor state to shut down; the negative
            // code makes _SPI_execute_plan stop.
            return SPI_ERROR_OPUNKNOWN;
    }
    ExecutorStart(queryDesc, fire_triggers ? 0 : ExecFlagSkipTriggers);
    ExecutorRun(queryDesc, ScanDirectionKind::Forward, tcount);
    // Copied now because the counts live in the executor state, which ExecutorEnd takes down.
    _SPI_current->processed = queryDesc->executorState->processed;
    _SPI_current->lastoid = queryDesc->executorState->lastOid;
    // Tested while the run is complete but not yet shut down. Statements without a result set, or
    // with another destination, have no row set to compare.
    if ((res == SPI_OK_SELECT || queryDesc->plannedStmt->hasReturning) && to_spi && _SPI_checktuples())
        elog(ERROR, "consistency check on SPI tuple count failed");
    ExecutorFinish(queryDesc);
    ExecutorEnd(queryDesc);
    return res;
}

/*
 * What every execution call shares: each statement of each plan source in
 * turn. Inlined into its two callers, so that a statement's error unwinds a
 * single SPI frame.
 */
[[gnu::always_inline]] inline int _SPI_execute_plan(SpiPlan *plan, ParamList paramLI, Snapshot snapshot,
                                                   Snapshot crosscheck_snapshot, bool read_only, bool fire_triggers,
                                                   long tcount)
{
    // The my_ variables hold the result of the latest statement that may set the tag. They are
    // kept apart from the level's fields, which are cleared for each statement, and from the
    // globals, which nested SPI use could overwrite.
    uint64 my_processed = 0;
    Oid my_lastoid = InvalidOid;
    SpiRowSet *my_tuptable = nullptr;
    int my_res = 0;
    // At most one snapshot is pushed at any time, so the single pop at the end is enough.
    bool pushed_active_snap = false;
    CachedPlan *cplan = nullptr;

    ErrorContextAtRecovery spierrcontext(_SPI_error_callback, nullptr);

    /* A given snapshot is used throughout: as it is read-only, a private copy whose command id advances otherwise. */
    if (snapshot != InvalidSnapshot) {
        if (read_only)
            PushActiveSnapshot(snapshot);
        else
            PushCopiedSnapshot(snapshot);
        pushed_active_snap = true;
    }

    ListItem *lc1;
    foreach (lc1, plan->plancache_list) {
        auto *plansource = (CachedPlanSource *) lfirst(lc1);
        spierrcontext.set_arg(const_cast<char *>(plansource->query_string));

        /* Read-write without a given snapshot: every statement text takes a fresh one. */
        if (snapshot == InvalidSnapshot && !read_only) {
            // The previous text's snapshot is replaced, not stacked. Under read-only without a
            // given snapshot this branch is skipped and statements see whatever snapshot is
            // already active.
            if (pushed_active_snap)
                PopActiveSnapshot();
            PushActiveSnapshot(GetTransactionSnapshot());
            pushed_active_snap = true;
        }

        // The third argument must be the same in the matching ReleaseCachedPlan, or the reference
        // would be given back in a different way than it was taken. Until then cplan is non-null,
        // which tells the exit path to release it.
        cplan = GetCachedPlan(plansource, paramLI, plan->saved);
        List *stmt_list = cplan->stmt_list;
        ListItem *lc2;
        foreach (lc2, stmt_list) {
            Node *stmt = (Node *) lfirst(lc2);
            // A rewritten text can yield several statements; without this reset one that reports
            // no rows would inherit the numbers of its predecessor.
            _SPI_current->processed = 0;
            _SPI_current->lastoid = InvalidOid;
            _SPI_current->tuptable = nullptr;

            bool canSetTag;
            if (IsA(stmt, PlannedStmt)) {
                canSetTag = ((PlannedStmt *) stmt)->canSetTag;
            } else {
                // A bare utility node has no tag flag of its own, so it sets the tag when it is
                // the only statement of its text.
                canSetTag = list_length(stmt_list) == 1;
                // COPY without a file name exchanges data with the client, which a procedure's
                // statement cannot do.
                if (IsA(stmt, CopyStmt) && ((CopyStmt *) stmt)->filename == nullptr) {
                    my_res = SPI_ERROR_COPY;
                    goto fail;
                }
                // BEGIN, COMMIT and the like would end the transaction that holds the SPI stack
                // and the running procedure.
                if (IsA(stmt, TransactionStmt)) {
                    my_res = SPI_ERROR_TRANSACTION;
                    goto fail;
                }
            }

            if (read_only && !CommandIsReadOnly(stmt))
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("%s is not allowed in a non-volatile function", CreateCommandTag(stmt))));
            if (!read_only) {
                // Makes the effects of the preceding statement visible to this one. The counter
                // alone is not enough: the active snapshot carries its own command id, which has
                // to be moved along.
                CommandCounterIncrement();
                UpdateActiveSnapshotCommandId();
            }

            {
                // Statements added by rewriting run for their effects alone, and their rows are
                // thrown away.
                DestReceiver *dest = CreateDestReceiver(canSetTag ? DestSPI : DestNone);
                int res;
                if (IsA(stmt, PlannedStmt) && ((PlannedStmt *) stmt)->utilityStmt == nullptr) {
                    // The active snapshot is looked up only now, after its command id was
                    // advanced. In read-only mode there may be none at all.
                    QueryDesc *qdesc = CreateQueryDesc((PlannedStmt *) stmt, plansource->query_string,
                                                       ActiveSnapshotSet() ? GetActiveSnapshot() : InvalidSnapshot,
                                                       crosscheck_snapshot, dest, paramLI, 0);
                    // The caller's row limit applies to the statement that sets the tag; the
                    // others get 0 in its place.
                    res = _SPI_zquery(qdesc, fire_triggers, canSetTag ? tcount : 0);
                    FreeQueryDesc(qdesc);
                } else {
                    char completionTag[64];
                    completionTag[0] = '\0';
                    /* a planned DECLARE CURSOR is opened from its plan, as a portal opens it */
                    Node *ustmt = IsA(stmt, PlannedStmt) ? ((PlannedStmt *) stmt)->utilityStmt : stmt;
                    Node *run = IsA(ustmt, DeclareCursorStmt) ? stmt : ustmt;
                    ProcessUtility(run, plansource->query_string, paramLI, false, dest, completionTag);
                    // Utility statements that return rows report no executor count, so it is taken
                    // from the set: alloced 128 with free 123 means 5 rows.
                    if (_SPI_current->tuptable != nullptr)
                        _SPI_current->processed = _SPI_current->tuptable->alloced - _SPI_current->tuptable->free;
                    res = SPI_OK_UTILITY;
                    if (IsA(ustmt, CreateTableAsStmt)) {
                        /* The tag is written as "SELECT <count>". */
                        if (strlen(completionTag) > 7)
                            _SPI_current->processed = strtoull(completionTag + 7, nullptr, 10);
                        if (((CreateTableAsStmt *) ustmt)->is_select_into)
                            res = SPI_OK_SELINTO;
                    }
                }

                if (canSetTag) {
                    my_processed = _SPI_current->processed;
                    my_lastoid = _SPI_current->lastoid;
                    // Only the last tag-setting statement's rows are returned, so an earlier set
                    // is freed here and not left until SPI_finish. Null on the first round is
                    // accepted.
                    SPI_freetuptable(my_tuptable);
                    my_tuptable = _SPI_current->tuptable;
                    my_res = res;
                } else {
                    SPI_freetuptable(_SPI_current->tuptable);
                }
                // The set is now held by my_tuptable or already freed; a pointer left here would
                // make the next spi_dest_startup fail and let AtEOSubXact_SPI free it again.
                _SPI_current->tuptable = nullptr;
                if (res < 0) {
                    my_res = res;
                    goto fail;
                }
            }
        }

        // Cleared right after the release, so the exit code below does not release it twice.
        ReleaseCachedPlan(cplan, plan->saved);
        cplan = nullptr;
        /* The next statement text is analysed after this one's effects (a definition, say). */
        if (!read_only)
            CommandCounterIncrement();
    }

fail:
    // Success falls through to here as well. An early exit from the loops still holds the plan and
    // perhaps a snapshot, while after a full run cplan is null.
    if (pushed_active_snap)
        PopActiveSnapshot();
    if (cplan != nullptr)
        ReleaseCachedPlan(cplan, plan->saved);
    spierrcontext.pop();

    // Published last, after all statements have run. On an error code these are the values of the
    // statements completed before it, so a caller should look at the result first.
    SPI_processed = my_processed;
    SPI_lastoid = my_lastoid;
    SPI_tuptable = my_tuptable;
    _SPI_current->tuptable = nullptr;
    // Zero means that no statement set the tag, as when a rule replaced the command by others, or
    // that the text held no statement at all.
    return my_res == 0 ? SPI_OK_REWRITTEN : my_res;
}

/*
 * The common execution (the transaction's snapshots, triggers fired), then
 * the end of the call the caller began. The execution calls end in a tail
 * call of this, so no frame of theirs is left for an error to unwind; four
 * arguments, as a tail call cannot pass more than the caller got in
 * registers.
 */
__attribute__((noinline)) int _SPI_execute_and_end(SpiPlan *plan, ParamList paramLI, bool read_only, long tcount)
{
    int res = _SPI_execute_plan(plan, paramLI, InvalidSnapshot, InvalidSnapshot, read_only, true, tcount);
    _SPI_end_call(true);
    return res;
}

/* The prepare calls after their argument checks: plan (options, types, hook) prepared into a new plan. */
SpiPlan *prepare_new_plan(const char *src, SpiPlan *plan)
{
    // SPI_result receives the begin code, so it is 0 on success and negative when null is returned
    // for want of a connection.
    SPI_result = _SPI_begin_call(true);
    if (SPI_result < 0)
        return nullptr;
    plan->magic = SPI_PLAN_MAGIC;
    _SPI_prepare_plan(src, plan);
    // Must precede the end of the call, whose reset would destroy the list that the temporary plan
    // refers to.
    SpiPlan *result = _SPI_make_plan_non_temp(plan);
    _SPI_end_call(true);
    return result;
}

// The magic number is set when a plan is made and zeroed when it is freed. It recognises a plan
// record but says nothing about whether its cached sources are still current.
bool plan_is_valid_arg(SpiPlanPtr plan)
{
    return plan != nullptr && plan->magic == SPI_PLAN_MAGIC;
}

// Opens a portal on a plan with exactly one source that returns rows. Whatever the portal needs
// later is copied into its own heap context or held by a plan reference, since this call's memory
// is reset at the end.
Portal SPI_cursor_open_internal(const char *name, SpiPlanPtr plan, ParamList paramLI, bool read_only)
{
    if (!SPI_is_cursor_plan(plan)) {
        // The plan was refused either for its number of sources or because its single one returns
        // no rows; the two cases get different messages.
        if (list_length(plan->plancache_list) != 1)
            ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_DEFINITION),
                            errmsg("cannot open multi-query plan as cursor")));
        auto *plansource = (CachedPlanSource *) linitial(plan->plancache_list);
        ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_DEFINITION),
                        errmsg("cannot open %s query as cursor", plansource->commandTag)));
    }
    auto *plansource = (CachedPlanSource *) linitial(plan->plancache_list);

    if (_SPI_begin_call(true) < 0)
        elog(ERROR, "SPI_cursor_open called while not connected");
    SPI_processed = 0;
    SPI_tuptable = nullptr;
    _SPI_current->processed = 0;
    _SPI_current->tuptable = nullptr;

    // A null or empty name asks for a portal with a generated name.
    Portal portal = (name == nullptr || name[0] == '\0') ? CreateNewPortal() : CreatePortal(name, false, false);
    MemoryContext oldcontext = MemoryContextSwitchTo(portal->heapContext);
    // The plan may be freed while the cursor is still open, so the portal cannot refer to the
    // plan's text.
    char *query_string = pstrdup(plansource->query_string);
    MemoryContextSwitchTo(oldcontext);

    CachedPlan *cplan = GetCachedPlan(plansource, paramLI, false);
    List *stmt_list = cplan->stmt_list;
    // A saved plan hands its reference to the portal instead, which then holds cplan for as long
    // as it needs the statements.
    if (!plan->saved) {
        /* The portal keeps its own copy; the cached plan goes at once. */
        oldcontext = MemoryContextSwitchTo(portal->heapContext);
        stmt_list = (List *) copyObject(stmt_list);
        MemoryContextSwitchTo(oldcontext);
        ReleaseCachedPlan(cplan, false);
        cplan = nullptr;
    }
    PortalDefineQuery(portal, nullptr, query_string, plansource->commandTag, stmt_list, cplan);

    bool one_planned = list_length(stmt_list) == 1 && IsA(linitial(stmt_list), PlannedStmt);
    PlannedStmt *pstmt = one_planned ? (PlannedStmt *) linitial(stmt_list) : nullptr;
    int options = plan->cursor_options;
    // When the caller chose neither option, scrolling is allowed if the single planned statement
    // locks no rows and its plan can run backwards. A choice made explicitly is kept.
    if ((options & (CURSOR_OPT_SCROLL | CURSOR_OPT_NO_SCROLL)) == 0) {
        if (pstmt != nullptr && pstmt->rowMarks == NIL && ExecSupportsBackwardScan(pstmt->planTree))
            options |= CURSOR_OPT_SCROLL;
        else
            options |= CURSOR_OPT_NO_SCROLL;
    }
    portal->cursorOptions = options;
    // The default above never picks SCROLL for a statement with row marks, so this catches callers
    // that asked for it.
    if ((options & CURSOR_OPT_SCROLL) != 0 && pstmt != nullptr && pstmt->rowMarks != NIL)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("DECLARE SCROLL CURSOR ... FOR UPDATE/SHARE is not supported"),
                        errdetail("Scrollable cursors must be READ ONLY.")));

    if (read_only) {
        ListItem *lc;
        // Checked before PortalStart, so a forbidden statement does not begin to run.
        foreach (lc, stmt_list) {
            Node *stmt = (Node *) lfirst(lc);
            if (!CommandIsReadOnly(stmt))
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("%s is not allowed in a non-volatile function", CreateCommandTag(stmt))));
        }
    }

    if (paramLI != nullptr) {
        oldcontext = MemoryContextSwitchTo(portal->heapContext);
        // The list lives in the caller's or the exec context and ends soon after the open, whereas
        // the portal evaluates it at each fetch.
        paramLI = copyParamList(paramLI);
        MemoryContextSwitchTo(oldcontext);
    }
    // Lets the cursor's query see what the procedure has changed so far; PortalStart comes after
    // it.
    if (!read_only)
        CommandCounterIncrement();
    PortalStart(portal, paramLI, 0, read_only);

    _SPI_end_call(true);
    return portal;
}

// Shared by fetch and move, which differ only in the destination. With DestSPI the rows arrive in
// a new row set; with the discarding receiver SPI_tuptable stays null and only SPI_processed tells
// how far the cursor went.
void _SPI_cursor_operation(Portal portal, FetchDirectionKind direction, long count, DestReceiver *dest)
{
    if (portal == nullptr)
        elog(ERROR, "invalid portal in SPI cursor operation");
    if (_SPI_begin_call(true) < 0)
        elog(ERROR, "SPI cursor operation called while not connected");
    SPI_processed = 0;
    SPI_tuptable = nullptr;
    _SPI_current->processed = 0;
    _SPI_current->tuptable = nullptr;

    uint64 nfetched = PortalRunFetch(portal, direction, count, dest);
    _SPI_current->processed = nfetched;
    // The portal's count must agree with the rows stored. A move has no row set and would fail the
    // test, hence the check of the destination.
    if (dest->mydest == DestSPI && _SPI_checktuples())
        elog(ERROR, "consistency check on SPI tuple count failed");

    SPI_processed = _SPI_current->processed;
    SPI_tuptable = _SPI_current->tuptable;
    // The caller now owns the set through SPI_tuptable; the level must let go of it before the
    // next statement starts one.
    _SPI_current->tuptable = nullptr;
    _SPI_end_call(true);
}

/* Where the copy helpers allocate: the connect-time context when the procedure itself calls. */
MemoryContext copy_target_context(const char *routine = __builtin_FUNCTION())
{
    // One less means the procedure's own code is running, and its result has to outlive
    // SPI_finish, so it goes to the context saved at connect. Inside a call, or with no
    // connection, the current context is the right one.
    if (_SPI_curid + 1 == _SPI_connected) {
        if (_SPI_current != &_SPI_stack[_SPI_curid + 1])
            stack_corrupted(routine);
        return _SPI_current->savedcxt;
    }
    return CurrentMemoryContext;
}

bool valid_column_number(tupleDesc *tupdesc, int fnumber)
{
    // Table columns count from 1 and system columns are negative, so 0 is never valid. With natts
    // 3, the numbers 1 to 3 pass and 4 does not.
    return (fnumber > 0 && fnumber <= tupdesc->natts) ||
           (fnumber < 0 && fnumber > FirstLowInvalidHeapAttributeNumber);
}

} // namespace

/* ---- connection ---- */

int SPI_connect()
{
    // Refused while a connected procedure is outside a call: at 0/-1 a second connect would bury
    // its level. Nested use has to come from within an SPI call or after SPI_push.
    if (_SPI_curid != _SPI_connected)
        return SPI_ERROR_CONNECT;
    if (_SPI_stack == nullptr) {
        if (_SPI_connected != -1 || _SPI_stack_depth != 0)
            stack_corrupted();
        int newdepth = 16;
        // Lives in transaction memory, so it needs no explicit free; AtEOXact_SPI only forgets the
        // pointer.
        _SPI_stack = (SpiConnection *) MemoryContextAlloc(TopTransactionContext, newdepth * sizeof(SpiConnection));
        _SPI_stack_depth = newdepth;
    } else {
        if (_SPI_stack_depth <= 0 || _SPI_stack_depth <= _SPI_connected)
            stack_corrupted();
        // Full when the next index equals the capacity: with level 15 innermost and room for 16,
        // the array doubles to 32.
        if (_SPI_stack_depth == _SPI_connected + 1) {
            int newdepth = _SPI_stack_depth * 2;
            _SPI_stack = (SpiConnection *) repalloc(_SPI_stack, newdepth * sizeof(SpiConnection));
            _SPI_stack_depth = newdepth;
        }
    }

    _SPI_connected++;
    Assert(_SPI_connected >= 0 && _SPI_connected < _SPI_stack_depth);
    // Set anew on each connect, also because repalloc may have moved the array.
    _SPI_current = &_SPI_stack[_SPI_connected];
    _SPI_current->processed = 0;
    _SPI_current->lastoid = InvalidOid;
    _SPI_current->tuptable = nullptr;
    _SPI_current->connectSubid = GetCurrentSubTransactionId();
    // Both contexts hang under the transaction rather than the caller's context, so they must be
    // deleted explicitly when the level closes or its subtransaction ends.
    _SPI_current->procCxt = AllocSetContextCreate(TopTransactionContext, "SPI Proc", ALLOCSET_DEFAULT_SIZES);
    _SPI_current->execCxt = AllocSetContextCreate(TopTransactionContext, "SPI Exec", ALLOCSET_DEFAULT_SIZES);
    // The saved context is where SPI_finish returns to and where SPI_palloc and the tuple helpers
    // put results.
    _SPI_current->savedcxt = MemoryContextSwitchTo(_SPI_current->procCxt);
    return SPI_OK_CONNECT;
}

int SPI_finish()
{
    // Serves as the check that the procedure is connected and not inside a call. It raises
    // _SPI_curid, which is why both indexes are lowered below and no end of call follows.
    int res = _SPI_begin_call(false);
    if (res < 0)
        return res;
    // Has to come before the deletions, since the procedure context is normally the current one.
    MemoryContextSwitchTo(_SPI_current->savedcxt);
    MemoryContextDelete(_SPI_current->execCxt);
    // Nulled at once, so that cleanup after an error further on does not delete the context a
    // second time.
    _SPI_current->execCxt = nullptr;
    MemoryContextDelete(_SPI_current->procCxt);
    _SPI_current->procCxt = nullptr;
    // Row sets hang under the procedure context just deleted, so SPI_tuptable would dangle.
    reset_results();
    _SPI_connected--;
    _SPI_curid--;
    _SPI_current = innermost();
    return SPI_OK_FINISH;
}

// Declares the procedure to be inside a call, so that code it invokes can connect a level of its
// own. Each push needs its pop before the procedure makes another SPI call.
void SPI_push()
{
    _SPI_curid++;
}

void SPI_pop()
{
    _SPI_curid--;
}

bool SPI_push_conditional()
{
    // The indexes differ only when a procedure is connected and idle; otherwise a nested connect
    // is already possible and nothing is changed. The result must be handed to
    // SPI_pop_conditional.
    bool pushed = _SPI_curid != _SPI_connected;
    if (pushed)
        _SPI_curid++;
    return pushed;
}

void SPI_pop_conditional(bool pushed)
{
    if (pushed)
        _SPI_curid--;
}

void SPI_restore_connection()
{
    // For use after a caught error: the interrupted call never reached its end, so 0/0 goes back
    // to 0/-1 and the procedure can make calls again.
    _SPI_curid = _SPI_connected - 1;
}

int SPI_stack_capacity()
{
    return _SPI_stack_depth;
}

void AtEOXact_SPI(bool isCommit)
{
    // An abort is expected to leave levels open, because the error jumped past their SPI_finish;
    // only a commit warrants the warning.
    if (isCommit && _SPI_connected != -1)
        ereport(WARNING, (errcode(ERRCODE_WARNING), errmsg("transaction left non-empty SPI stack"),
                          errhint("Check for missing \"SPI_finish\" calls.")));
    /* The stack's memory goes with the transaction's. */
    _SPI_current = _SPI_stack = nullptr;
    _SPI_stack_depth = 0;
    _SPI_connected = _SPI_curid = -1;
    reset_results();
}

void AtEOSubXact_SPI(bool isCommit, SubTransactionId mySubid)
{
    /* The usual end of a level: a commit with no connection of the level to close. */
    if (isCommit && (_SPI_connected < 0 || _SPI_stack[_SPI_connected].connectSubid != mySubid))
        return;
    bool found = false;
    // Levels are stacked in order of connection, so those of the ending subtransaction are on top
    // and the first foreign one ends the search.
    while (_SPI_connected >= 0) {
        SpiConnection *connection = &_SPI_stack[_SPI_connected];
        if (connection->connectSubid != mySubid)
            break;
        found = true;
        // Null when an error struck SPI_finish after it had deleted this context.
        if (connection->execCxt != nullptr)
            MemoryContextDelete(connection->execCxt);
        connection->execCxt = nullptr;
        if (connection->procCxt != nullptr)
            MemoryContextDelete(connection->procCxt);
        connection->procCxt = nullptr;
        _SPI_connected--;
        // Equal indexes restore what the nested connect found: the level below is inside the call
        // from which it came.
        _SPI_curid = _SPI_connected;
        _SPI_current = innermost();
        reset_results();
    }
    if (found && isCommit)
        ereport(WARNING, (errcode(ERRCODE_WARNING), errmsg("subtransaction left non-empty SPI stack"),
                          errhint("Check for missing \"SPI_finish\" calls.")));
    /* An aborted call of a surviving level leaves its temporary data and row set behind. */
    if (!isCommit && _SPI_connected >= 0) {
        SpiConnection *connection = &_SPI_stack[_SPI_connected];
        // A level opened by an outer subtransaction stays connected, so its contexts are kept and
        // only the scratch contents go. _SPI_curid is left alone here; SPI_restore_connection puts
        // it right.
        MemoryContextResetAndDeleteChildren(connection->execCxt);
        SPI_freetuptable(connection->tuptable);
        connection->tuptable = nullptr;
    }
}

/* ---- execution ---- */

int SPI_execute(const char *src, bool read_only, long tcount)
{
    // Arguments are checked before the call begins, so an error return needs no cleanup.
    if (src == nullptr || tcount < 0)
        return SPI_ERROR_ARGUMENT;
    int res = _SPI_begin_call(true);
    if (res < 0)
        return res;
    // The plan record is on this frame and is zeroed, so it has no parameters, hook or options and
    // counts as unsaved. Its list is in the exec context and goes when the call ends.
    SpiPlan plan{};
    plan.magic = SPI_PLAN_MAGIC;
    _SPI_prepare_plan(src, &plan);
    return _SPI_execute_and_end(&plan, nullptr, read_only, tcount);
}

int SPI_exec(const char *src, long tcount)
{
    return SPI_execute(src, false, tcount);
}

int SPI_execute_plan(SpiPlanPtr plan, Datum *Values, const char *Nulls, bool read_only, long tcount)
{
    if (!plan_is_valid_arg(plan) || tcount < 0)
        return SPI_ERROR_ARGUMENT;
    // Nulls may be absent, but a plan with parameters needs the values.
    if (plan->nargs > 0 && Values == nullptr)
        return SPI_ERROR_PARAM;
    int res = _SPI_begin_call(true);
    if (res < 0)
        return res;
    // Converted after the begin, so that the list is exec context memory and is reclaimed with the
    // call.
    ParamList paramLI = _SPI_convert_params(plan->nargs, plan->argtypes, Values, Nulls);
    return _SPI_execute_and_end(plan, paramLI, read_only, tcount);
}

int SPI_execp(SpiPlanPtr plan, Datum *Values, const char *Nulls, long tcount)
{
    return SPI_execute_plan(plan, Values, Nulls, false, tcount);
}

// Takes a ready parameter list, which also suits plans prepared with a parser hook; these have
// nargs 0 and no type array to convert from.
int SPI_execute_plan_with_paramlist(SpiPlanPtr plan, ParamList params, bool read_only, long tcount)
{
    if (!plan_is_valid_arg(plan) || tcount < 0)
        return SPI_ERROR_ARGUMENT;
    int res = _SPI_begin_call(true);
    if (res < 0)
        return res;
    return _SPI_execute_and_end(plan, params, read_only, tcount);
}

int SPI_execute_snapshot(SpiPlanPtr plan, Datum *Values, const char *Nulls, Snapshot snapshot,
                         Snapshot crosscheck_snapshot, bool read_only, bool fire_triggers, long tcount)
{
    if (!plan_is_valid_arg(plan) || tcount < 0)
        return SPI_ERROR_ARGUMENT;
    if (plan->nargs > 0 && Values == nullptr)
        return SPI_ERROR_PARAM;
    int res = _SPI_begin_call(true);
    if (res < 0)
        return res;
    // Calls the inlined loop directly, as it passes the snapshots and trigger choice that
    // _SPI_execute_and_end fixes. It therefore has to end the call itself.
    res = _SPI_execute_plan(plan, _SPI_convert_params(plan->nargs, plan->argtypes, Values, Nulls), snapshot,
                            crosscheck_snapshot, read_only, fire_triggers, tcount);
    _SPI_end_call(true);
    return res;
}

int SPI_execute_with_args(const char *src, int nargs, Oid *argtypes, Datum *Values, const char *Nulls,
                          bool read_only, long tcount)
{
    if (src == nullptr || nargs < 0 || tcount < 0)
        return SPI_ERROR_ARGUMENT;
    if (nargs > 0 && (argtypes == nullptr || Values == nullptr))
        return SPI_ERROR_PARAM;
    int res = _SPI_begin_call(true);
    if (res < 0)
        return res;
    ParamList paramLI = _SPI_convert_params(nargs, argtypes, Values, Nulls);
    SpiPlan plan{};
    plan.magic = SPI_PLAN_MAGIC;
    plan.nargs = nargs;
    // Only lent: the temporary plan ends within this call, so the caller's array is not copied.
    plan.argtypes = argtypes;
    _SPI_prepare_plan(src, &plan);
    return _SPI_execute_and_end(&plan, paramLI, read_only, tcount);
}

/* ---- plans ---- */

SpiPlanPtr SPI_prepare(const char *src, int nargs, Oid *argtypes)
{
    return SPI_prepare_cursor(src, nargs, argtypes, 0);
}

SpiPlanPtr SPI_prepare_cursor(const char *src, int nargs, Oid *argtypes, int cursorOptions)
{
    if (src == nullptr || nargs < 0 || (nargs > 0 && argtypes == nullptr)) {
        // A null return always comes with a negative SPI_result, from here or from the begin in
        // prepare_new_plan.
        SPI_result = SPI_ERROR_ARGUMENT;
        return nullptr;
    }
    SpiPlan plan{};
    plan.cursor_options = cursorOptions;
    plan.nargs = nargs;
    plan.argtypes = argtypes;
    return prepare_new_plan(src, &plan);
}

SpiPlanPtr SPI_prepare_params(const char *src, ParserSetupHook parserSetup, void *parserSetupArg, int cursorOptions)
{
    if (src == nullptr) {
        SPI_result = SPI_ERROR_ARGUMENT;
        return nullptr;
    }
    SpiPlan plan{};
    plan.cursor_options = cursorOptions;
    // nargs stays 0 and argtypes null on this path, so SPI_getargcount reports 0 for such a plan.
    plan.parserSetup = parserSetup;
    plan.parserSetupArg = parserSetupArg;
    return prepare_new_plan(src, &plan);
}

int SPI_keepplan(SpiPlanPtr plan)
{
    // An already saved plan is refused, so the move happens once per plan.
    if (!plan_is_valid_arg(plan) || plan->saved)
        return SPI_ERROR_ARGUMENT;
    plan->saved = true;
    // Moves the plan in place and the caller's pointer stays good. The sources are not children of
    // plancxt, so each needs its own SaveCachedPlan.
    MemoryContextSetParent(plan->plancxt, CacheMemoryContext);
    ListItem *lc;
    foreach (lc, plan->plancache_list)
        SaveCachedPlan((CachedPlanSource *) lfirst(lc));
    return 0;
}

SpiPlanPtr SPI_saveplan(SpiPlanPtr plan)
{
    if (!plan_is_valid_arg(plan)) {
        SPI_result = SPI_ERROR_ARGUMENT;
        return nullptr;
    }
    // Begun without the exec context, so the copy is first built under the caller's current
    // context. If copying fails, the half-built plan goes with that context and nothing is left in
    // the long-lived cache memory.
    SPI_result = _SPI_begin_call(false);
    if (SPI_result < 0)
        return nullptr;

    MemoryContext plancxt = AllocSetContextCreate(CurrentMemoryContext, "SPI Plan", ALLOCSET_SMALL_MINSIZE,
                                                  ALLOCSET_SMALL_INITSIZE, ALLOCSET_SMALL_MAXSIZE);
    MemoryContext oldcxt = MemoryContextSwitchTo(plancxt);
    auto *newplan = palloc0_object<SpiPlan>();
    *newplan = *plan;
    // The struct copy brought over the original's pointers; context, source list and types must be
    // replaced, or freeing one plan would destroy parts of the other.
    newplan->plancxt = plancxt;
    newplan->plancache_list = NIL;
    if (plan->nargs > 0) {
        newplan->argtypes = palloc_array<Oid>(plan->nargs);
        memcpy(newplan->argtypes, plan->argtypes, plan->nargs * sizeof(Oid));
    }
    ListItem *lc;
    foreach (lc, plan->plancache_list)
        newplan->plancache_list = lappend(newplan->plancache_list, CopyCachedPlan((CachedPlanSource *) lfirst(lc)));
    MemoryContextSwitchTo(oldcxt);

    newplan->saved = true;
    // Done only when the copy is complete. The original stays as it was and still has to be freed
    // or left to its context.
    MemoryContextSetParent(plancxt, CacheMemoryContext);
    foreach (lc, newplan->plancache_list)
        SaveCachedPlan((CachedPlanSource *) lfirst(lc));
    _SPI_end_call(false);
    SPI_result = 0;
    return newplan;
}

int SPI_freeplan(SpiPlanPtr plan)
{
    if (!plan_is_valid_arg(plan))
        return SPI_ERROR_ARGUMENT;
    ListItem *lc;
    // Must come before the context is deleted, because the list itself is stored there.
    foreach (lc, plan->plancache_list)
        DropCachedPlan((CachedPlanSource *) lfirst(lc));
    /* A plan is allocated in its own context, so this frees the record too. */
    plan->magic = 0;
    MemoryContextDelete(plan->plancxt);
    return 0;
}

Oid SPI_getargtypeid(SpiPlanPtr plan, int argIndex)
{
    // Indexes count from 0, unlike the parameter numbers in the text: with nargs 2, the indexes 0
    // and 1 pass.
    if (!plan_is_valid_arg(plan) || argIndex < 0 || argIndex >= plan->nargs) {
        SPI_result = SPI_ERROR_ARGUMENT;
        return InvalidOid;
    }
    return plan->argtypes[argIndex];
}

int SPI_getargcount(SpiPlanPtr plan)
{
    if (!plan_is_valid_arg(plan)) {
        SPI_result = SPI_ERROR_ARGUMENT;
        return -1;
    }
    return plan->nargs;
}

bool SPI_is_cursor_plan(SpiPlanPtr plan)
{
    if (!plan_is_valid_arg(plan)) {
        SPI_result = SPI_ERROR_ARGUMENT;
        return false;
    }
    // A false result with 0 here means a plan unfit for a cursor, and with an error code an
    // argument that is no plan at all.
    SPI_result = 0;
    if (list_length(plan->plancache_list) != 1)
        return false;
    // A result descriptor exists when the statement returns rows.
    return ((CachedPlanSource *) linitial(plan->plancache_list))->resultDesc != nullptr;
}

bool SPI_plan_is_valid(SpiPlanPtr plan)
{
    ListItem *lc;
    // One outdated source makes the whole plan invalid; a plan without sources counts as valid.
    foreach (lc, plan->plancache_list)
        if (!CachedPlanIsValid((CachedPlanSource *) lfirst(lc)))
            return false;
    return true;
}

const char *SPI_result_code_string(int code)
{
    switch (code) {
        case SPI_ERROR_CONNECT: return "SPI_ERROR_CONNECT";
        case SPI_ERROR_COPY: return "SPI_ERROR_COPY";
        case SPI_ERROR_OPUNKNOWN: return "SPI_ERROR_OPUNKNOWN";
        case SPI_ERROR_UNCONNECTED: return "SPI_ERROR_UNCONNECTED";
        case SPI_ERROR_ARGUMENT: return "SPI_ERROR_ARGUMENT";
        case SPI_ERROR_PARAM: return "SPI_ERROR_PARAM";
        case SPI_ERROR_TRANSACTION: return "SPI_ERROR_TRANSACTION";
        case SPI_ERROR_NOATTRIBUTE: return "SPI_ERROR_NOATTRIBUTE";
        case SPI_ERROR_NOOUTFUNC: return "SPI_ERROR_NOOUTFUNC";
        case SPI_ERROR_TYPUNKNOWN: return "SPI_ERROR_TYPUNKNOWN";
        case SPI_OK_CONNECT: return "SPI_OK_CONNECT";
        case SPI_OK_FINISH: return "SPI_OK_FINISH";
        case SPI_OK_FETCH: return "SPI_OK_FETCH";
        case SPI_OK_UTILITY: return "SPI_OK_UTILITY";
        case SPI_OK_SELECT: return "SPI_OK_SELECT";
        case SPI_OK_SELINTO: return "SPI_OK_SELINTO";
        case SPI_OK_INSERT: return "SPI_OK_INSERT";
        case SPI_OK_DELETE: return "SPI_OK_DELETE";
        case SPI_OK_UPDATE: return "SPI_OK_UPDATE";
        case SPI_OK_CURSOR: return "SPI_OK_CURSOR";
        case SPI_OK_INSERT_RETURNING: return "SPI_OK_INSERT_RETURNING";
        case SPI_OK_DELETE_RETURNING: return "SPI_OK_DELETE_RETURNING";
        case SPI_OK_UPDATE_RETURNING: return "SPI_OK_UPDATE_RETURNING";
        case SPI_OK_REWRITTEN: return "SPI_OK_REWRITTEN";
        default: break;
    }
    // Shared by all calls, so the text for an unknown code is good until the next unknown one is
    // asked for.
    static char buf[64];
    snprintf(buf, sizeof(buf), "Unrecognized SPI code %d", code);
    return buf;
}

/* ---- cursors ---- */

Portal SPI_cursor_open(const char *name, SpiPlanPtr plan, Datum *Values, const char *Nulls, bool read_only)
{
    // Built before any call begins, in the procedure's current context, which no call end resets;
    // hence the explicit free once the portal has its copy.
    ParamList paramLI = _SPI_convert_params(plan->nargs, plan->argtypes, Values, Nulls);
    Portal portal = SPI_cursor_open_internal(name, plan, paramLI, read_only);
    if (paramLI != nullptr)
        pfree(paramLI);
    return portal;
}

Portal SPI_cursor_open_with_args(const char *name, const char *src, int nargs, Oid *argtypes, Datum *Values,
                                 const char *Nulls, bool read_only, int cursorOptions)
{
    if (src == nullptr || nargs < 0)
        elog(ERROR, "SPI_cursor_open_with_args called with invalid arguments");
    if (nargs > 0 && (argtypes == nullptr || Values == nullptr))
        elog(ERROR, "SPI_cursor_open_with_args called with missing parameters");
    // This outer call provides the exec context in which the parameters and the temporary plan are
    // built.
    SPI_result = _SPI_begin_call(true);
    if (SPI_result < 0)
        elog(ERROR, "SPI_cursor_open_with_args called while not connected");

    SpiPlan plan{};
    plan.magic = SPI_PLAN_MAGIC;
    plan.cursor_options = cursorOptions;
    plan.nargs = nargs;
    plan.argtypes = argtypes;
    ParamList paramLI = _SPI_convert_params(nargs, argtypes, Values, Nulls);
    _SPI_prepare_plan(src, &plan);

    /* The open enters a call of its own. */
    _SPI_curid--;
    // On return the inner call has already reset the exec context, so the plan's list and the
    // parameters are gone. That is fine because the unsaved plan was copied into the portal.
    Portal result = SPI_cursor_open_internal(name, &plan, paramLI, read_only);
    // Goes back to the outer call, so that the end below lowers the index exactly once for the
    // begin above.
    _SPI_curid++;
    _SPI_end_call(true);
    return result;
}

Portal SPI_cursor_open_with_paramlist(const char *name, SpiPlanPtr plan, ParamList params, bool read_only)
{
    return SPI_cursor_open_internal(name, plan, params, read_only);
}

Portal SPI_cursor_find(const char *name)
{
    return GetPortalByName(name);
}

void SPI_cursor_fetch(Portal portal, bool forward, long count)
{
    _SPI_cursor_operation(portal, forward ? FETCH_FORWARD : FETCH_BACKWARD, count, CreateDestReceiver(DestSPI));
}

void SPI_cursor_move(Portal portal, bool forward, long count)
{
    // Rows go to the discarding receiver: the cursor advances and SPI_processed gives the
    // distance, without a row set.
    _SPI_cursor_operation(portal, forward ? FETCH_FORWARD : FETCH_BACKWARD, count, None_Receiver);
}

void SPI_scroll_cursor_fetch(Portal portal, FetchDirectionKind direction, long count)
{
    _SPI_cursor_operation(portal, direction, count, CreateDestReceiver(DestSPI));
}

void SPI_scroll_cursor_move(Portal portal, FetchDirectionKind direction, long count)
{
    _SPI_cursor_operation(portal, direction, count, None_Receiver);
}

void SPI_cursor_close(Portal portal)
{
    if (portal == nullptr)
        elog(ERROR, "invalid portal in SPI cursor operation");
    // Needs no SPI call around it, as it uses none of the level's state.
    PortalDrop(portal, false);
}

/* ---- the SPI destination and row sets ---- */

void spi_dest_startup(DestReceiver *, CommandType, tupleDesc *typeinfo)
{
    // Rows can only arrive during a call on the innermost level. A nested procedure that connected
    // without finishing would fail here instead of receiving foreign rows.
    if (_SPI_connected < 0 || _SPI_curid != _SPI_connected)
        elog(ERROR, "improper call to spi_dest_startup");
    if (_SPI_current != &_SPI_stack[_SPI_curid])
        stack_corrupted();
    if (_SPI_current->tuptable != nullptr)
        elog(ERROR, "improper call to spi_dest_startup");

    // The procedure context, not the exec one, because the caller reads the rows after the call
    // has ended. Each set has a context of its own so that it can be freed as a whole.
    MemoryContext oldcxt = MemoryContextSwitchTo(_SPI_current->procCxt);
    MemoryContext tuptabcxt = AllocSetContextCreate(CurrentMemoryContext, "SPI TupTable", ALLOCSET_DEFAULT_SIZES);
    MemoryContextSwitchTo(tuptabcxt);
    auto *tuptable = palloc0_object<SpiRowSet>();
    _SPI_current->tuptable = tuptable;
    tuptable->tuptabcxt = tuptabcxt;
    // The number of rows stored is alloced minus free, 0 at the start. No separate count is kept,
    // and _SPI_checktuples relies on this.
    tuptable->alloced = tuptable->free = 128;
    tuptable->vals = palloc_array<HeapTupleData *>(tuptable->alloced);
    tuptable->tupdesc = CreateTupleDescCopy(typeinfo);
    MemoryContextSwitchTo(oldcxt);
}

void spi_printtup(TupleTableSlot *slot, DestReceiver *)
{
    if (_SPI_connected < 0 || _SPI_curid != _SPI_connected)
        elog(ERROR, "improper call to spi_printtup");
    if (_SPI_current != &_SPI_stack[_SPI_curid])
        stack_corrupted();
    SpiRowSet *tuptable = _SPI_current->tuptable;
    if (tuptable == nullptr)
        elog(ERROR, "improper call to spi_printtup");

    MemoryContext oldcxt = MemoryContextSwitchTo(tuptable->tuptabcxt);
    // Grows in steps of 256: the 129th row finds free at 0, alloced becomes 384, and the row goes
    // to index 384 - 256 = 128.
    if (tuptable->free == 0) {
        tuptable->free = 256;
        tuptable->alloced += tuptable->free;
        tuptable->vals = (HeapTupleData **) repalloc(tuptable->vals, tuptable->alloced * sizeof(HeapTupleData *));
    }
    // The slot is reused for the next row, so the set needs its own copy, made in its context.
    tuptable->vals[tuptable->alloced - tuptable->free] = ExecCopySlotTuple(slot);
    tuptable->free--;
    MemoryContextSwitchTo(oldcxt);
}

void SPI_freetuptable(SpiRowSet *tuptable)
{
    // Deletes the rows, the array, the descriptor and the record itself, so each copy of the
    // pointer is invalid afterwards.
    if (tuptable != nullptr)
        MemoryContextDelete(tuptable->tuptabcxt);
}

/* ---- tuple helpers ---- */

HeapTupleData *SPI_copytuple(HeapTupleData *tuple)
{
    if (tuple == nullptr) {
        SPI_result = SPI_ERROR_ARGUMENT;
        return nullptr;
    }
    // A procedure that calls this directly gets a copy that is still there after SPI_finish.
    MemoryContext oldcxt = MemoryContextSwitchTo(copy_target_context());
    HeapTuple ctuple = heap_copytuple(tuple);
    MemoryContextSwitchTo(oldcxt);
    return ctuple;
}

HeapTupleHeaderData *SPI_returntuple(HeapTupleData *tuple, tupleDesc *tupdesc)
{
    if (tuple == nullptr || tupdesc == nullptr) {
        SPI_result = SPI_ERROR_ARGUMENT;
        return nullptr;
    }
    /* An anonymous row type is registered so that the value describes itself. */
    if (tupdesc->tdtypeid == RECORDOID && tupdesc->tdtypmod < 0)
        assign_record_type_typmod(tupdesc);
    MemoryContext oldcxt = MemoryContextSwitchTo(copy_target_context());
    auto *dtup = (HeapTupleHeaderData *) palloc(tuple->t_len);
    // Header and column data are one block of t_len bytes. The copy gets its length and row type
    // written into the header, so it can be passed on as a value without the descriptor.
    memcpy(dtup, tuple->t_data, tuple->t_len);
    HeapTupleHeaderSetDatumLength(dtup, tuple->t_len);
    HeapTupleHeaderSetTypeId(dtup, tupdesc->tdtypeid);
    HeapTupleHeaderSetTypMod(dtup, tupdesc->tdtypmod);
    MemoryContextSwitchTo(oldcxt);
    return dtup;
}

HeapTupleData *SPI_modifytuple(RelationData *rel, HeapTupleData *tuple, int natts, int *attnum, Datum *Values,
                               const char *Nulls)
{
    if (rel == nullptr || tuple == nullptr || natts < 0 || attnum == nullptr || Values == nullptr) {
        SPI_result = SPI_ERROR_ARGUMENT;
        return nullptr;
    }
    SPI_result = 0;
    // The work arrays and the new row share this context; the arrays are freed below, on the error
    // path too.
    MemoryContext oldcxt = MemoryContextSwitchTo(copy_target_context());
    TupleDesc tupdesc = RelationGetDescr(rel);
    int numberOfAttributes = tupdesc->natts;
    auto *v = palloc_array<Datum>(numberOfAttributes);
    auto *n = palloc_array<bool>(numberOfAttributes);
    heap_deform_tuple(tuple, tupdesc, v, n);

    int i;
    for (i = 0; i < natts; i++) {
        // Only table columns can be replaced. Leaving the loop early keeps i below natts, which is
        // how the failure is recognised afterwards.
        if (attnum[i] <= 0 || attnum[i] > numberOfAttributes)
            break;
        // Column numbers start at 1 and the arrays at 0, so column 2 goes to element 1. If a
        // column is listed twice, the later value wins; with natts 0 the row is rebuilt unchanged.
        v[attnum[i] - 1] = Values[i];
        n[attnum[i] - 1] = Nulls != nullptr && Nulls[i] == 'n';
    }

    HeapTuple mtuple = nullptr;
    if (i == natts) {
        mtuple = heap_form_tuple(tupdesc, v, n);
        /* The new row stands in for the old one: same position and table. */
        mtuple->t_data->t_ctid = tuple->t_data->t_ctid;
        mtuple->t_self = tuple->t_self;
        mtuple->t_tableOid = tuple->t_tableOid;
        if (RelationGetRelhasoids(rel))
            HeapTupleSetOid(mtuple, HeapTupleGetOid(tuple));
    } else {
        SPI_result = SPI_ERROR_NOATTRIBUTE;
    }
    pfree(v);
    pfree(n);
    MemoryContextSwitchTo(oldcxt);
    return mtuple;
}

int SPI_fnumber(tupleDesc *tupdesc, const char *fname)
{
    // Table columns are searched first, and the result counts from 1. System columns give their
    // negative number.
    for (int res = 0; res < tupdesc->natts; res++)
        if (namestrcmp(&tupdesc->attrs[res]->attname, fname) == 0)
            return res + 1;
    const FormData_qx_attribute *sysatt = SystemAttributeByName(fname, true);
    if (sysatt != nullptr)
        return sysatt->attnum;
    return SPI_ERROR_NOATTRIBUTE;
}

char *SPI_fname(tupleDesc *tupdesc, int fnumber)
{
    // Tells the two null results of these helpers apart: an unknown column sets an error, while
    // success leaves 0.
    SPI_result = 0;
    if (!valid_column_number(tupdesc, fnumber)) {
        SPI_result = SPI_ERROR_NOATTRIBUTE;
        return nullptr;
    }
    const FormData_qx_attribute *att =
        fnumber > 0 ? tupdesc->attrs[fnumber - 1] : SystemAttributeDefinition((int16) fnumber, true);
    // Copied into the current context, so the name does not depend on the descriptor's lifetime.
    return pstrdup(NameStr(att->attname));
}

char *SPI_getvalue(HeapTupleData *tuple, tupleDesc *tupdesc, int fnumber)
{
    SPI_result = 0;
    if (!valid_column_number(tupdesc, fnumber)) {
        SPI_result = SPI_ERROR_NOATTRIBUTE;
        return nullptr;
    }
    bool isnull;
    Datum val = heap_getattr(tuple, fnumber, tupdesc, &isnull);
    // An SQL null also yields a null pointer, but with SPI_result 0; callers that care must test
    // it.
    if (isnull)
        return nullptr;
    Oid typoid = fnumber > 0 ? tupdesc->attrs[fnumber - 1]->atttypid
                             : SystemAttributeDefinition((int16) fnumber, true)->atttypid;
    Oid foutoid;
    bool typisvarlena;
    getTypeOutputInfo(typoid, &foutoid, &typisvarlena);
    Datum detoasted = val;
    if (typisvarlena)
        detoasted = PointerGetDatum(qx_detoast_datum((varlena *) DatumGetPointer(val)));
    char *result = OidOutputFunctionCall(foutoid, detoasted);
    // A different pointer means that a plain copy was made for the output function. An equal one
    // still points into the tuple and must not be freed.
    if (detoasted != val)
        pfree(DatumGetPointer(detoasted));
    return result;
}

Datum SPI_getbinval(HeapTupleData *tuple, tupleDesc *tupdesc, int fnumber, bool *isnull)
{
    SPI_result = 0;
    if (!valid_column_number(tupdesc, fnumber)) {
        SPI_result = SPI_ERROR_NOATTRIBUTE;
        *isnull = true;
        // The zero is only a filler: isnull is set as well, so the caller has to look at
        // SPI_result to tell a bad column from a null value.
        return (Datum) 0;
    }
    return heap_getattr(tuple, fnumber, tupdesc, isnull);
}

char *SPI_gettype(tupleDesc *tupdesc, int fnumber)
{
    SPI_result = 0;
    if (!valid_column_number(tupdesc, fnumber)) {
        SPI_result = SPI_ERROR_NOATTRIBUTE;
        return nullptr;
    }
    Oid typoid = fnumber > 0 ? tupdesc->attrs[fnumber - 1]->atttypid
                             : SystemAttributeDefinition((int16) fnumber, true)->atttypid;
    HeapTuple typeTuple = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typoid));
    if (typeTuple == nullptr) {
        SPI_result = SPI_ERROR_TYPUNKNOWN;
        return nullptr;
    }
    bool dummy;
    // The name lies inside the cached catalog row, so it is copied before that row is released.
    char *result =
        pstrdup(NameStr(*DatumGetName(SysCacheGetAttr(TYPE_BY_OID, typeTuple, Anum_qx_type_typname, &dummy))));
    ReleaseSysCache(typeTuple);
    return result;
}

Oid SPI_gettypeid(tupleDesc *tupdesc, int fnumber)
{
    SPI_result = 0;
    if (!valid_column_number(tupdesc, fnumber)) {
        SPI_result = SPI_ERROR_NOATTRIBUTE;
        return InvalidOid;
    }
    // System columns are not in the descriptor's array, so their type comes from the built-in
    // definitions.
    if (fnumber > 0)
        return tupdesc->attrs[fnumber - 1]->atttypid;
    return SystemAttributeDefinition((int16) fnumber, true)->atttypid;
}

char *SPI_getrelname(RelationData *rel)
{
    return pstrdup(RelationGetRelationName(rel));
}

char *SPI_getnspname(RelationData *rel)
{
    return get_namespace_name(rel->rd_rel->relnamespace);
}

void *SPI_palloc(Size size)
{
    // Lets a procedure build its return value: memory from plain palloc would normally be in the
    // procedure context and vanish with SPI_finish.
    return MemoryContextAlloc(copy_target_context(), size);
}

void *SPI_repalloc(void *pointer, Size size)
{
    // The block stays in the context it was first allocated in, so no choice of context is needed
    // here.
    return repalloc(pointer, size);
}

void SPI_pfree(void *pointer)
{
    pfree(pointer);
}

void SPI_freetuple(HeapTupleData *tuple)
{
    heap_freetuple(tuple);
}
