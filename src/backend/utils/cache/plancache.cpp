/*
 * The plan cache.
 *
 * A source keeps the raw tree of one statement, its analysed and rewritten
 * queries and what they depend on, and at most one generic plan. Catalog
 * changes only mark sources and plans invalid (through the invalidation
 * callbacks); the work of re-analysing and re-planning is done at the next
 * GetCachedPlan, after the locks are taken, because taking a lock is what
 * delivers pending invalidations.
 */
#include "corvex.h"

#include "access/transam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "executor/spi.h"
#include "executor/tuptable.h"
#include "nodes/nodeFuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "optimizer/planmain.h"
#include "optimizer/prep.h"
#include "parser/analyze.h"
#include "parser/parse_relation.h"
#include "storage/lmgr.h"
#include "tcop/pquery.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"
#include "utils/snapshot.h"
#include "utils/syscache.h"

#include <climits>

/* Saved sources only: the ones invalidation reaches. */
static CachedPlanSource *first_saved_plan = nullptr;

/* Source and plan contexts start small: most statements are short. */
#define PLANCACHE_CONTEXT_SIZES 0, 1024, ALLOCSET_DEFAULT_MAXSIZE

// Head of the chain linked through next_saved, for code that wants to walk every saved source.
// Null when nothing is saved, and a source that was never saved cannot be found from here.
CachedPlanSource *PlanCacheFirstSaved()
{
    return first_saved_plan;
}

/* ---- Locks ---- */

static void ScanQueryForLocks(Query *parsetree, bool acquire);

// One function for both directions, so that the scans below work out lock modes in a single place.
// A release then gives back exactly the modes that the same scan over the same list took.
static void lock_or_unlock(Oid relid, LockMode lockmode, bool acquire)
{
    if (acquire)
        LockRelationOid(relid, lockmode);
    else
        UnlockRelationOid(relid, lockmode);
}

// Finds the sub-selects hidden in expressions. It never returns true, because true would end the
// tree walk early and leave later sub-links unlocked. The flag comes by pointer since the walker
// passes its context argument that way.
static bool ScanQueryWalker(Node *node, bool *acquire)
{
    if (node == nullptr)
        return false;
    if (IsA(node, SubLink)) {
        SubLink *sub = (SubLink *) node;
        ScanQueryForLocks((Query *) sub->subselect, *acquire);
        /* The sub-select is done; its test expression may hold more sub-links. */
        return ScanQueryWalker(sub->testexpr, acquire);
    }
    return expression_tree_walker(node, typed_walker<bool, ScanQueryWalker>, acquire);
}

/* The locks the planner takes: the result relation, row-marked relations, everything else read. */
static void ScanQueryForLocks(Query *parsetree, bool acquire)
{
    // Whoever starts a scan must unwrap a utility statement first, as AcquirePlannerLocks does
    // with UtilityContainsQuery.
    Assert(parsetree->commandType != CommandType::Utility);

    // Range table positions count from 1, so the index is raised before it is compared. With
    // resultRelation 1 and two plain relations without row marks, the first gets RowExclusiveLock
    // and the second AccessShareLock.
    int rt_index = 0;
    ListItem *lc;
    foreach (lc, parsetree->rtable) {
        RangeTblEntry *rte = lfirst_node(RangeTblEntry, lc);
        rt_index++;
        switch (rte->rtekind) {
        case RE_RELATION: {
            LockMode lockmode;
            if (rt_index == parsetree->resultRelation)
                lockmode = RowExclusiveLock;
            else if (get_parse_rowmark(parsetree, rt_index) != nullptr)
                lockmode = RowShareLock;
            else
                lockmode = AccessShareLock;
            lock_or_unlock(rte->relid, lockmode, acquire);
            break;
        }
        // A subquery has its own range table with its own numbering, result relation and row
        // marks, so it is scanned as a query in its own right.
        case RE_SUBQUERY:
            ScanQueryForLocks(rte->subquery, acquire);
            break;
        // Other kinds of entry take no lock here; the bodies of WITH queries are reached through
        // cteList below.
        default:
            break;
        }
    }

    foreach (lc, parsetree->cteList) {
        CommonTableExpr *cte = lfirst_node(CommonTableExpr, lc);
        ScanQueryForLocks((Query *) cte->ctequery, acquire);
    }

    // Only sub-links are still to be found. The skip flags keep the walk out of the range table
    // subqueries and WITH queries already scanned above, whose relations would otherwise be
    // locked, or unlocked, twice.
    if (parsetree->hasSubLinks)
        query_tree_walker(parsetree, typed_walker<bool, ScanQueryWalker>, &acquire,
                          WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_QUERIES);
}

// Locks what analysis and planning rely on, or gives the same locks back when acquire is false. A
// release needs the very list that was locked, so it has to run before that list is freed.
static void AcquirePlannerLocks(List *stmt_list, bool acquire)
{
    ListItem *lc;
    foreach (lc, stmt_list) {
        Query *query = lfirst_node(Query, lc);
        if (query->commandType == CommandType::Utility) {
            // A utility statement can wrap a query that will be planned; that inner query is
            // locked like any other. One that wraps nothing takes no lock here.
            Query *inner = UtilityContainsQuery(query->utilityStmt);
            if (inner != nullptr)
                ScanQueryForLocks(inner, acquire);
            continue;
        }
        ScanQueryForLocks(query, acquire);
    }
}

/* The executor's locks, from the finished plans; relations are not opened, so a dropped one is no error here. */
static void AcquireExecutorLocks(List *stmt_list, bool acquire)
{
    ListItem *lc;
    foreach (lc, stmt_list) {
        Node *stmt = (Node *) lfirst(lc);
        // In a finished plan list, a utility statement appears as its bare node and not inside a
        // Query, so the node itself is handed to UtilityContainsQuery.
        if (!IsA(stmt, PlannedStmt)) {
            Query *inner = UtilityContainsQuery(stmt);
            if (inner != nullptr)
                ScanQueryForLocks(inner, acquire);
            continue;
        }
        PlannedStmt *plannedstmt = (PlannedStmt *) stmt;
        int rt_index = 0;
        ListItem *lc2;
        // Unlike ScanQueryForLocks this does not descend into subqueries: it relies on the planner
        // having gathered all the relations into this one table.
        foreach (lc2, plannedstmt->rtable) {
            RangeTblEntry *rte = lfirst_node(RangeTblEntry, lc2);
            rt_index++;
            if (rte->rtekind != RE_RELATION)
                continue;
            LockMode lockmode = AccessShareLock;
            // A plan may have several result relations, so the position is looked up in a list.
            // This test comes first: a target relation that is also row-marked still gets the
            // stronger RowExclusiveLock.
            if (list_member_int(plannedstmt->resultRelations, rt_index)) {
                lockmode = RowExclusiveLock;
            } else {
                // Only Exclusive and Share marks raise the lock to RowShareLock; with another kind
                // of mark, or none, the relation is just read and AccessShareLock stays.
                PlanRowMark *rowmark = get_plan_rowmark(plannedstmt->rowMarks, rt_index);
                if (rowmark != nullptr &&
                    (rowmark->markType == RowMarkKind::Exclusive || rowmark->markType == RowMarkKind::Share))
                    lockmode = RowShareLock;
            }
            lock_or_unlock(rte->relid, lockmode, acquire);
        }
    }
}

/* ---- Sources ---- */

/* Whether the statement list has anything that a catalog change can make stale. */
static bool StmtsHavePlannableQuery(List *query_list)
{
    ListItem *lc;
    foreach (lc, query_list) {
        Query *query = lfirst_node(Query, lc);
        // One plannable member makes the whole list count. An empty list, or one of bare utility
        // statements, gives false, and ResetPlanCache then leaves the source valid.
        if (query->commandType != CommandType::Utility || UtilityContainsQuery(query->utilityStmt) != nullptr)
            return true;
    }
    return false;
}

/* The descriptor of the rows the analysed list returns, by the strategy a portal would run it with. */
static TupleDesc PlanCacheComputeResultDesc(List *stmt_list)
{
    // Works on the analysed queries, before any plan exists. A null result means that the
    // statement returns no rows to the client. The descriptor is built in the current context, so
    // callers that keep it must switch or copy.
    switch (ChoosePortalStrategy(stmt_list)) {
    case StrategyOneQuery:
    case StrategyOneModifyingWith: {
        Query *query = (Query *) linitial(stmt_list);
        return ExecCleanTypeFromTL(query->targetList, false);
    }
    // Here the rows come from RETURNING, and the statement that has it need not be the first in
    // the list, so it is looked up as the primary one.
    case StrategyOneReturning: {
        Query *query = (Query *) PortalListGetPrimaryStmt(stmt_list);
        Assert(IsA(query, Query));
        return ExecCleanTypeFromTL(query->returningList, false);
    }
    case StrategyUtilityRows: {
        Query *query = (Query *) linitial(stmt_list);
        Assert(query->utilityStmt != nullptr);
        return UtilityTupleDescriptor(query->utilityStmt);
    }
    case StrategyMultiQuery:
        break;
    }
    return nullptr;
}

// First of two steps: the source holds only the raw statement until CompleteCachedPlan adds the
// analysed queries. Its context starts under the caller's current one, so an error between the
// steps frees it along with that context.
CachedPlanSource *CreateCachedPlan(Node *raw_parse_tree, const char *query_string, const char *commandTag)
{
    Assert(query_string != nullptr);
    MemoryContext source_context = AllocSetContextCreate(CurrentMemoryContext, "CachedPlanSource",
                                                         PLANCACHE_CONTEXT_SIZES);
    MemoryContextScope scope(source_context);

    CachedPlanSource *plansource = palloc0_object<CachedPlanSource>();
    // The raw tree is copied because every later re-analysis starts from it, long after the
    // caller's tree may be gone.
    plansource->raw_parse_tree = (Node *) copyObject(raw_parse_tree);
    plansource->query_string = pstrdup(query_string);
    // Only the pointer is kept, so the tag string must outlive the source and its copies.
    plansource->commandTag = commandTag;
    plansource->context = source_context;
    // Minus one stands for a generic cost not yet known; choose_custom_plan relies on its being
    // below any average.
    plansource->generic_cost = -1;
    return plansource;
}

// Second step, to be called once per source. The parameter types are copied, but parserSetupArg is
// kept as a bare pointer that later re-analysis passes to the hook again, so it must stay valid as
// long as the source does.
void CompleteCachedPlan(CachedPlanSource *plansource, List *querytree_list, MemoryContext querytree_context,
                        Oid *param_types, int num_params, ParserSetupHook parserSetup, void *parserSetupArg,
                        int cursor_options, bool fixed_result)
{
    MemoryContext source_context = plansource->context;
    Assert(!plansource->is_complete);

    // When a context is given, the list must live in it, and ownership passes to the source: the
    // context is deleted when the list is replaced. Without one, the caller keeps its list and the
    // source takes a copy.
    if (querytree_context != nullptr) {
        /* The caller built the list there: take it as it is. */
        MemoryContextSetParent(querytree_context, source_context);
    } else {
        querytree_context = AllocSetContextCreate(source_context, "CachedPlanQuery", PLANCACHE_CONTEXT_SIZES);
        MemoryContextScope scope(querytree_context);
        querytree_list = (List *) copyObject(querytree_list);
    }
    {
        MemoryContextScope scope(querytree_context);
        plansource->query_context = querytree_context;
        plansource->query_list = querytree_list;
        // The dependency lists go into the same context as the queries, so that one deletion in
        // RevalidateCachedQuery frees all three together.
        extract_query_dependencies(querytree_list, &plansource->relationOids, &plansource->invalItems);
    }

    MemoryContextScope scope(source_context);
    if (num_params > 0) {
        plansource->param_types = (Oid *) palloc(num_params * sizeof(Oid));
        memcpy(plansource->param_types, param_types, num_params * sizeof(Oid));
    } else {
        plansource->param_types = nullptr;
    }
    plansource->num_params = num_params;
    plansource->parserSetup = parserSetup;
    plansource->parserSetupArg = parserSetupArg;
    plansource->cursor_options = cursor_options;
    plansource->fixed_result = fixed_result;
    // Built in the source's context and not in the query context, because the descriptor and
    // search path must survive when the query list is replaced.
    plansource->resultDesc = PlanCacheComputeResultDesc(querytree_list);
    plansource->search_path = GetOverrideSearchPath(source_context);
    // Set last, so that an error on the way here leaves a source that the other functions'
    // assertions still treat as incomplete.
    plansource->is_complete = true;
    plansource->is_valid = true;
}

/* Drops the source's reference to its generic plan; callers still running it keep theirs. */
static void ReleaseGenericPlan(CachedPlanSource *plansource)
{
    if (plansource->gplan != nullptr) {
        CachedPlan *plan = plansource->gplan;
        // Cleared before the release, because the release may free the plan and the source must
        // not be left pointing at it.
        plansource->gplan = nullptr;
        ReleaseCachedPlan(plan, false);
    }
}

void SaveCachedPlan(CachedPlanSource *plansource)
{
    Assert(plansource->is_complete && !plansource->is_saved);
    /* An unsaved generic plan lives in the caller's context; it is cheaper to drop it than to move it. */
    ReleaseGenericPlan(plansource);
    // From here on the source no longer dies with the caller's context; it lasts until
    // DropCachedPlan. Being on the list is what lets the callbacks mark it. The learned costs are
    // kept, and a generic plan is built again when next chosen.
    MemoryContextSetParent(plansource->context, CacheMemoryContext);
    plansource->next_saved = first_saved_plan;
    first_saved_plan = plansource;
    plansource->is_saved = true;
}

// A saved source is unlinked before its memory goes, because the callbacks walk the list and would
// otherwise follow a freed pointer. A generic plan still in use elsewhere survives, since its
// context is not a child of the source's.
void DropCachedPlan(CachedPlanSource *plansource)
{
    if (plansource->is_saved) {
        if (first_saved_plan == plansource) {
            first_saved_plan = plansource->next_saved;
        } else {
            // The list is linked one way only, so the predecessor has to be searched for from the
            // head.
            for (CachedPlanSource *psrc = first_saved_plan; psrc != nullptr; psrc = psrc->next_saved) {
                if (psrc->next_saved == plansource) {
                    psrc->next_saved = plansource->next_saved;
                    break;
                }
            }
        }
        plansource->is_saved = false;
    }
    ReleaseGenericPlan(plansource);
    // This frees the source structure itself and the query context below it, so the caller's
    // pointer is dead afterwards.
    MemoryContextDelete(plansource->context);
}

void CachedPlanSetParentContext(CachedPlanSource *plansource, MemoryContext newcontext)
{
    // A saved source belongs under CacheMemoryContext: under a shorter-lived context it could be
    // freed while still on the saved list.
    if (plansource->is_saved)
        elog(ERROR, "cannot move a saved cached plan to another context");
    MemoryContextSetParent(plansource->context, newcontext);
    // The generic plan is a sibling of the source and not its child, so it does not follow by
    // itself and has to be moved too.
    if (plansource->gplan != nullptr)
        MemoryContextSetParent(plansource->gplan->context, newcontext);
}

// The copy shares no query trees or plan with the original and is unsaved even when the original
// is saved. It lives under the current context until it is saved or moved.
CachedPlanSource *CopyCachedPlan(CachedPlanSource *plansource)
{
    Assert(plansource->is_complete);
    MemoryContext source_context = AllocSetContextCreate(CurrentMemoryContext, "CachedPlanSource",
                                                         PLANCACHE_CONTEXT_SIZES);
    MemoryContextScope scope(source_context);

    CachedPlanSource *newsource = palloc0_object<CachedPlanSource>();
    newsource->raw_parse_tree = (Node *) copyObject(plansource->raw_parse_tree);
    newsource->query_string = pstrdup(plansource->query_string);
    newsource->commandTag = plansource->commandTag;
    if (plansource->num_params > 0) {
        newsource->param_types = (Oid *) palloc(plansource->num_params * sizeof(Oid));
        memcpy(newsource->param_types, plansource->param_types, plansource->num_params * sizeof(Oid));
    }
    newsource->num_params = plansource->num_params;
    newsource->parserSetup = plansource->parserSetup;
    newsource->parserSetupArg = plansource->parserSetupArg;
    newsource->cursor_options = plansource->cursor_options;
    newsource->fixed_result = plansource->fixed_result;
    newsource->resultDesc = plansource->resultDesc != nullptr ? CreateTupleDescCopy(plansource->resultDesc) : nullptr;
    newsource->search_path = CopyOverrideSearchPath(plansource->search_path);
    newsource->context = source_context;

    MemoryContext querytree_context = AllocSetContextCreate(source_context, "CachedPlanQuery", PLANCACHE_CONTEXT_SIZES);
    {
        MemoryContextScope qscope(querytree_context);
        newsource->query_list = (List *) copyObject(plansource->query_list);
        newsource->relationOids = (List *) copyObject(plansource->relationOids);
        newsource->invalItems = (List *) copyObject(plansource->invalItems);
    }
    newsource->query_context = querytree_context;

    // The generic plan stays with the original, but its cost and the custom plan statistics are
    // copied below, so the copy need not learn them again.
    newsource->gplan = nullptr;
    newsource->is_complete = true;
    newsource->is_saved = false;
    // A copy of an invalid source is invalid as well, and is re-analysed at its first use.
    newsource->is_valid = plansource->is_valid;
    newsource->generation = plansource->generation;
    newsource->next_saved = nullptr;
    newsource->generic_cost = plansource->generic_cost;
    newsource->total_custom_cost = plansource->total_custom_cost;
    newsource->num_custom_plans = plansource->num_custom_plans;
    return newsource;
}

// Just reads the flag and takes no lock, so an invalidation still pending is not seen. The check
// that counts is made in GetCachedPlan.
bool CachedPlanIsValid(CachedPlanSource *plansource)
{
    return plansource->is_valid;
}

/*
 * Brings the source's query list up to date. Returns NIL when the stored
 * list is current, else the freshly analysed list (uncopied, in the current
 * context) for the caller to plan; a copy of it is stored in the source.
 */
static List *RevalidateCachedQuery(CachedPlanSource *plansource)
{
    Assert(plansource->is_complete);

    if (plansource->is_valid) {
        AcquirePlannerLocks(plansource->query_list, true);
        /* Locking delivered any pending invalidation: the flag is now to be believed. */
        if (plansource->is_valid)
            return NIL;
        /* An invalidation came before the locks: those locks are for the old list. */
        AcquirePlannerLocks(plansource->query_list, false);
    }

    // Marked invalid and emptied before the slow work: if analysis fails below, the next call
    // finds an invalid source without a query list and simply starts again from the raw tree.
    plansource->is_valid = false;
    plansource->query_list = NIL;
    plansource->relationOids = NIL;
    plansource->invalItems = NIL;
    // Null when an earlier attempt failed after dropping the old list.
    if (plansource->query_context != nullptr) {
        MemoryContext qcxt = plansource->query_context;
        plansource->query_context = nullptr;
        MemoryContextDelete(qcxt);
    }
    ReleaseGenericPlan(plansource);

    /* Names resolve as they did when the statement was prepared. */
    PushOverrideSearchPath(plansource->search_path);
    bool snapshot_set = false;
    // Analysis needs a snapshot. One is pushed only when the caller has none, and snapshot_set
    // makes sure that only that one is popped.
    if (!ActiveSnapshotSet()) {
        PushActiveSnapshot(GetTransactionSnapshot());
        snapshot_set = true;
    }

    /* Analysis may scribble on its input. */
    Node *rawtree = (Node *) copyObject(plansource->raw_parse_tree);
    List *tlist;
    if (plansource->parserSetup != nullptr)
        tlist = qx_analyze_and_rewrite_params(rawtree, plansource->query_string, plansource->parserSetup,
                                              plansource->parserSetupArg);
    else
        tlist = qx_analyze_and_rewrite(rawtree, plansource->query_string, plansource->param_types,
                                       plansource->num_params);

    if (snapshot_set)
        PopActiveSnapshot();
    PopOverrideSearchPath();

    TupleDesc resultDesc = PlanCacheComputeResultDesc(tlist);
    // Changed means that just one side has a descriptor, or that both have and they differ. If
    // SELECT * gave two columns and a third has since been added to the table, the two descriptors
    // are unequal.
    bool changed = (resultDesc == nullptr) != (plansource->resultDesc == nullptr) ||
                   (resultDesc != nullptr && !equalTupleDescs(resultDesc, plansource->resultDesc));
    if (changed) {
        // The caller was promised stable result columns, so this is an error. The source stays
        // invalid with its old descriptor, and a later call tries again.
        if (plansource->fixed_result)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cached plan must not change result type")));
        MemoryContextScope scope(plansource->context);
        // The new copy is made before the old descriptor is freed, so a failure while copying
        // leaves the old one in place.
        TupleDesc newdesc = resultDesc != nullptr ? CreateTupleDescCopy(resultDesc) : nullptr;
        if (plansource->resultDesc != nullptr)
            FreeTupleDesc(plansource->resultDesc);
        plansource->resultDesc = newdesc;
    }

    /* Built under the current context first, so that a failure here leaks nothing into the source. */
    MemoryContext querytree_context = AllocSetContextCreate(CurrentMemoryContext, "CachedPlanQuery",
                                                            PLANCACHE_CONTEXT_SIZES);
    List *qlist;
    List *relationOids = NIL;
    List *invalItems = NIL;
    {
        MemoryContextScope scope(querytree_context);
        qlist = (List *) copyObject(tlist);
        extract_query_dependencies(qlist, &relationOids, &invalItems);
    }
    // Attached only once everything in it is complete; from now on the lists live and die with the
    // source.
    MemoryContextSetParent(querytree_context, plansource->context);

    plansource->query_context = querytree_context;
    plansource->query_list = qlist;
    plansource->relationOids = relationOids;
    plansource->invalItems = invalItems;
    plansource->is_valid = true;
    return tlist;
}

/* ---- Plans ---- */

/* Whether the stored generic plan may be used; drops it when not. Expects a valid source. */
static bool CheckCachedPlan(CachedPlanSource *plansource)
{
    CachedPlan *plan = plansource->gplan;
    Assert(plansource->is_valid);
    if (plan == nullptr)
        return false;

    if (plan->is_valid) {
        // The flag is tested before and again after locking, since locking can deliver an
        // invalidation. On success the locks are kept for the execution; otherwise they are given
        // back, as a new plan may need different ones.
        AcquireExecutorLocks(plan->stmt_list, true);
        /* A transient plan is safe only under the horizon it was made with. */
        if (plan->is_valid && TransactionIdIsValid(plan->saved_xmin) &&
            plan->saved_xmin != TransactionXmin)
            plan->is_valid = false;
        if (plan->is_valid)
            return true;
        AcquireExecutorLocks(plan->stmt_list, false);
    }
    ReleaseGenericPlan(plansource);
    return false;
}

// Plans qlist, which is used up, or a copy of the stored list when qlist is NIL. Null boundParams
// makes a generic plan. The result has no references yet and sits under the current context;
// GetCachedPlan counts it and gives it its lasting parent.
static CachedPlan *BuildCachedPlan(CachedPlanSource *plansource, List *qlist, ParamList boundParams)
{
    /* An invalidation can arrive while a generic plan is being made. */
    if (!plansource->is_valid)
        qlist = RevalidateCachedQuery(plansource);
    /* The planner scribbles on its input. */
    if (qlist == NIL)
        qlist = (List *) copyObject(plansource->query_list);

    PushOverrideSearchPath(plansource->search_path);
    bool snapshot_set = false;
    if (!ActiveSnapshotSet() && analyze_requires_snapshot(plansource->raw_parse_tree)) {
        PushActiveSnapshot(GetTransactionSnapshot());
        snapshot_set = true;
    }

    // Planning can run functions that use SPI themselves; the push keeps their use apart from that
    // of a caller already inside SPI.
    bool spi_pushed = SPI_push_conditional();
    List *plist = qx_plan_queries(qlist, plansource->cursor_options, boundParams);
    SPI_pop_conditional(spi_pushed);

    if (snapshot_set)
        PopActiveSnapshot();
    PopOverrideSearchPath();

    MemoryContext plan_context = AllocSetContextCreate(CurrentMemoryContext, "CachedPlan", PLANCACHE_CONTEXT_SIZES);
    MemoryContextScope scope(plan_context);
    // Copied so that the plan lies wholly in its own context and one deletion frees it, while the
    // planner's working memory stays in the caller's context.
    plist = (List *) copyObject(plist);

    CachedPlan *plan = palloc0_object<CachedPlan>();
    plan->stmt_list = plist;
    // An invalid xid means that no horizon applies. A single transient statement is enough to tie
    // the whole list to the current TransactionXmin, which CheckCachedPlan compares later.
    plan->saved_xmin = InvalidTransactionId;
    ListItem *lc;
    foreach (lc, plist) {
        Node *stmt = (Node *) lfirst(lc);
        if (IsA(stmt, PlannedStmt) && ((PlannedStmt *) stmt)->transientPlan) {
            plan->saved_xmin = TransactionXmin;
            break;
        }
    }
    plan->refcount = 0;
    plan->context = plan_context;
    plan->is_saved = false;
    plan->is_valid = true;
    // Custom and generic plans draw from the same counter, so a new source numbers its plans 1, 2,
    // 3 in the order they are built.
    plan->generation = ++plansource->generation;
    return plan;
}

/* Whether this execution should plan with its parameter values. */
static bool choose_custom_plan(CachedPlanSource *plansource, ParamList boundParams)
{
    // The order of the tests matters: without parameters there is nothing to customise, whatever
    // the options say, and the generic option wins over the custom one.
    if (boundParams == nullptr || boundParams->count == 0)
        return false;
    if (plansource->cursor_options & CURSOR_OPT_GENERIC_PLAN)
        return false;
    if (plansource->cursor_options & CURSOR_OPT_CUSTOM_PLAN)
        return true;
    /* Learn what custom plans typically cost first. */
    if (plansource->num_custom_plans < 5)
        return true;
    // At least five custom plans have been counted, so the divisor is not zero. If they cost 500
    // in all, the average is 100 and the limit 110: a generic cost of 105 gives the generic plan,
    // 120 a custom one.
    double avg_custom_cost = plansource->total_custom_cost / plansource->num_custom_plans;
    /* An unknown generic cost (-1) is always below: the generic plan gets built and compared. */
    return !(plansource->generic_cost < avg_custom_cost * 1.1);
}

// Adds up the planner's estimates for the top node of each plan. Utility statements add nothing,
// and the effort of planning is not counted.
static double cached_plan_cost(CachedPlan *plan)
{
    double result = 0;
    ListItem *lc;
    foreach (lc, plan->stmt_list) {
        Node *stmt = (Node *) lfirst(lc);
        if (IsA(stmt, PlannedStmt))
            result += ((PlannedStmt *) stmt)->planTree->total_cost;
    }
    return result;
}

// Brings the queries up to date, chooses between generic and custom, and returns a plan with one
// reference counted for the caller. That reference must be given back through ReleaseCachedPlan
// with the same useResOwner.
CachedPlan *GetCachedPlan(CachedPlanSource *plansource, ParamList boundParams, bool useResOwner)
{
    Assert(plansource->is_complete);
    // A resource owner may release the plan later than the caller's context lives, so the plan has
    // to be one kept under CacheMemoryContext.
    if (useResOwner && !plansource->is_saved)
        elog(ERROR, "cannot apply ResourceOwner to non-saved cached plan");

    List *qlist = RevalidateCachedQuery(plansource);
    bool customplan = choose_custom_plan(plansource, boundParams);
    CachedPlan *plan = nullptr;

    if (!customplan) {
        if (CheckCachedPlan(plansource)) {
            plan = plansource->gplan;
        } else {
            plan = BuildCachedPlan(plansource, qlist, nullptr);
            ReleaseGenericPlan(plansource);
            plansource->gplan = plan;
            // This is the source's own reference; the caller's is added further down. A fresh
            // generic plan thus leaves here with a count of 2, and dropping it from the source
            // while it runs only lowers that to 1.
            plan->refcount++;
            if (plansource->is_saved) {
                MemoryContextSetParent(plan->context, CacheMemoryContext);
                plan->is_saved = true;
            } else {
                /* A sibling of the source: it dies with whatever owns the source. */
                MemoryContextSetParent(plan->context, MemoryContextGetParent(plansource->context));
            }
            plansource->generic_cost = cached_plan_cost(plan);
            /* Now that the generic cost is known, custom may win after all; the generic plan stays stored. */
            customplan = choose_custom_plan(plansource, boundParams);
            /* The planner used up qlist. */
            qlist = NIL;
        }
    }

    if (customplan) {
        plan = BuildCachedPlan(plansource, qlist, boundParams);
        // The total and the count stop growing together at INT_MAX, so the count cannot overflow
        // and the average stays consistent.
        if (plansource->num_custom_plans < INT_MAX) {
            plansource->total_custom_cost += cached_plan_cost(plan);
            plansource->num_custom_plans++;
        }
    }

    // Making room can fail, so it is done before the count goes up; otherwise an error would leave
    // a reference that nobody releases.
    if (useResOwner)
        ResourceOwnerEnlargePlanCacheRefs(CurrentResourceOwner);
    plan->refcount++;
    if (useResOwner)
        ResourceOwnerRememberPlanCacheRef(CurrentResourceOwner, plan);

    /* A custom plan of a saved source lives until its last reference goes, not with the caller's context. */
    if (customplan && plansource->is_saved) {
        MemoryContextSetParent(plan->context, CacheMemoryContext);
        plan->is_saved = true;
    }
    return plan;
}

// The last release deletes the plan's context, and with it the plan structure, so the caller must
// not touch the plan afterwards.
void ReleaseCachedPlan(CachedPlan *plan, bool useResOwner)
{
    Assert(plan->refcount > 0);
    if (useResOwner) {
        Assert(plan->is_saved);
        ResourceOwnerForgetPlanCacheRef(CurrentResourceOwner, plan);
    }
    plan->refcount--;
    if (plan->refcount == 0)
        MemoryContextDelete(plan->context);
}

List *CachedPlanGetTargetList(CachedPlanSource *plansource)
{
    Assert(plansource->is_complete);
    // A statement that returns no rows has no target list, so neither locks nor re-analysis are
    // needed.
    if (plansource->resultDesc == nullptr)
        return NIL;
    // The returned list can be ignored here, because the source holds its own current copy when
    // the call is done.
    RevalidateCachedQuery(plansource);
    return FetchStatementTargetList(PortalListGetPrimaryStmt(plansource->query_list));
}

/* ---- Invalidation ---- */

static void InvalidateSource(CachedPlanSource *plansource)
{
    // Only flags are set, since a callback can arrive while the lists or the plan are in use. The
    // memory is freed at a later GetCachedPlan. The generic plan is marked too, as it was made
    // from these queries.
    plansource->is_valid = false;
    if (plansource->gplan != nullptr)
        plansource->gplan->is_valid = false;
}

// Called for a change to one relation, or with InvalidOid for all of them, which hits each valid
// saved source that depends on at least one relation.
static void PlanCacheRelCallback(Datum, Oid relid)
{
    for (CachedPlanSource *plansource = first_saved_plan; plansource != nullptr; plansource = plansource->next_saved) {
        if (!plansource->is_valid)
            continue;
        bool hit = relid == InvalidOid ? plansource->relationOids != NIL
                                       : list_member_oid(plansource->relationOids, relid);
        if (hit) {
            InvalidateSource(plansource);
            continue;
        }
        /* The plan can depend on more than the queries (inlined functions, views). */
        CachedPlan *gplan = plansource->gplan;
        if (gplan == nullptr || !gplan->is_valid)
            continue;
        ListItem *lc;
        foreach (lc, gplan->stmt_list) {
            Node *stmt = (Node *) lfirst(lc);
            if (!IsA(stmt, PlannedStmt))
                continue;
            PlannedStmt *plannedstmt = (PlannedStmt *) stmt;
            if (relid == InvalidOid ? plannedstmt->relationOids != NIL
                                    : list_member_oid(plannedstmt->relationOids, relid)) {
                // Only the plan is stale. The source stays valid, so the next use that wants a
                // generic plan plans again without re-analysing.
                gplan->is_valid = false;
                break;
            }
        }
    }
}

// A hash value of 0 stands for every entry of that cache. Otherwise entries are told apart by hash
// alone, so a collision costs a needless rebuild but misses no change.
static bool inval_items_match(List *items, int cacheid, uint32 hashvalue)
{
    ListItem *lc;
    foreach (lc, items) {
        PlanInvalItem *item = lfirst_node(PlanInvalItem, lc);
        if (item->cacheId == cacheid && (hashvalue == 0 || item->hashValue == hashvalue))
            return true;
    }
    return false;
}

// Works on two levels like PlanCacheRelCallback: a match in the queries' items marks source and
// plan, a match only in the plan's items marks just the plan.
static void PlanCacheFuncCallback(Datum, int cacheid, uint32 hashvalue)
{
    for (CachedPlanSource *plansource = first_saved_plan; plansource != nullptr; plansource = plansource->next_saved) {
        if (!plansource->is_valid)
            continue;
        if (inval_items_match(plansource->invalItems, cacheid, hashvalue)) {
            InvalidateSource(plansource);
            continue;
        }
        CachedPlan *gplan = plansource->gplan;
        if (gplan == nullptr || !gplan->is_valid)
            continue;
        ListItem *lc;
        foreach (lc, gplan->stmt_list) {
            Node *stmt = (Node *) lfirst(lc);
            if (IsA(stmt, PlannedStmt) && inval_items_match(((PlannedStmt *) stmt)->invalItems, cacheid, hashvalue)) {
                gplan->is_valid = false;
                break;
            }
        }
    }
}

/* Schemas, operators and operator-family members change name resolution in ways no dependency list records. */
static void PlanCacheSysCallback(Datum, int, uint32)
{
    ResetPlanCache();
}

// Marks saved sources without rebuilding anything, so its cost is one pass over the list; each
// source is re-analysed only when it is next used.
void ResetPlanCache()
{
    for (CachedPlanSource *plansource = first_saved_plan; plansource != nullptr; plansource = plansource->next_saved) {
        if (!plansource->is_valid)
            continue;
        /* Transaction control and other bare utility statements cannot go stale. */
        if (StmtsHavePlannableQuery(plansource->query_list))
            InvalidateSource(plansource);
    }
}

// Without these registrations, catalog changes would leave saved sources marked valid. Relation
// and function changes are matched against recorded dependencies, while the last three kinds sweep
// the whole list.
void InitPlanCache()
{
    CacheRegisterRelcacheCallback(PlanCacheRelCallback, (Datum) 0);
    CacheRegisterSyscacheCallback(FUNCTION_BY_OID, PlanCacheFuncCallback, (Datum) 0);
    CacheRegisterSyscacheCallback(NAMESPACE_BY_OID, PlanCacheSysCallback, (Datum) 0);
    CacheRegisterSyscacheCallback(OPERATOR_BY_OID, PlanCacheSysCallback, (Datum) 0);
    CacheRegisterSyscacheCallback(AMOP_BY_OPERATOR, PlanCacheSysCallback, (Datum) 0);
}
