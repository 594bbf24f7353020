/*
 * Cursor positions for WHERE CURRENT OF: the tuple identifier of the row on
 * which a cursor stands, found through the cursor's row marks (FOR UPDATE /
 * FOR SHARE) or, without them, through the one scan of the table in its plan.
 */
#include "corvex.h"

#include "access/htup.h"
#include "access/relscan.h"
#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "nodes/params.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/portal.h"
#include "utils/varlena.h"

namespace {

/* The scan of the table reachable from node through nodes that pass rows on unchanged, or none. */
ScanNodeState *search_plan_tree_members(PlanNodeState **members, int count, Oid table_oid)
{
    ScanNodeState *found = nullptr;
    for (int i = 0; i < count; i++) {
        ScanNodeState *elem = search_plan_tree(members[i], table_oid);
        if (elem == nullptr)
            continue;
        /* Two members scanning the table: which one produced the row is unknown. */
        if (found != nullptr)
            return nullptr;
        found = elem;
    }
    return found;
}

/*
 * The tuple identifier of the scan's current row. An index-only scan builds
 * its rows from index entries, so the identifier is the heap row the entry
 * led to rather than a column of the row.
 */
ItemPointerData scan_current_tid(ScanNodeState *scan)
{
    if (IsA(scan, IndexOnlyScanNodeState)) {
        IndexScanDesc desc = ((IndexOnlyScanNodeState *) scan)->iss.indexScan;
        Assert(desc != nullptr);
        return desc->heap_tuple.t_self;
    }
    bool isnull;
    Datum value = slot_getattr(scan->scanSlot, SelfItemPointerAttributeNumber, &isnull);
    /* A heap row always has its identifier. */
    Assert(!isnull);
    return *(ItemPointer) DatumGetPointer(value);
}

} // namespace

ScanNodeState *search_plan_tree(PlanNodeState *node, Oid table_oid)
{
    if (node == nullptr)
        return nullptr;
    switch (nodeTag(node)) {
    case T_SeqScanNodeState:
    case T_IndexScanNodeState:
    case T_IndexOnlyScanNodeState:
    case T_BitmapHeapScanNodeState:
    case T_TidScanNodeState: {
        ScanNodeState *scan = (ScanNodeState *) node;
        if (RelationGetRelid(scan->scanRelation) == table_oid)
            return scan;
        return nullptr;
    }
    case T_AppendNodeState: {
        AppendNodeState *append = (AppendNodeState *) node;
        return search_plan_tree_members(append->childStates, append->childCount, table_oid);
    }
    case T_MergeAppendNodeState: {
        MergeAppendNodeState *merge = (MergeAppendNodeState *) node;
        return search_plan_tree_members(merge->childStates, merge->childCount, table_oid);
    }
    case T_ResultNodeState:
    case T_LimitNodeState:
        return search_plan_tree(node->outerChild, table_oid);
    case T_SubqueryScanNodeState:
        return search_plan_tree(((SubqueryScanNodeState *) node)->subplanState, table_oid);
    default:
        /* Any other node may change, combine or reorder rows: the row cannot be traced. */
        return nullptr;
    }
}

char *fetch_cursor_param_value(ExprContext *econtext, int paramId)
{
    ParamList paramInfo = econtext->externParams;
    if (paramInfo != nullptr && paramId > 0 && paramId <= paramInfo->count) {
        ParamEntry *prm = &paramInfo->entries[paramId - 1];
        if (!OidIsValid(prm->type) && paramInfo->fetch_hook != nullptr)
            paramInfo->fetch_hook(paramInfo, paramId);
        if (OidIsValid(prm->type) && !prm->isnull) {
            if (prm->type != REFCURSOROID)
                ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                errmsg("type of parameter %d (%s) does not match that when preparing the plan (%s)",
                                       paramId, format_type_be(prm->type), format_type_be(REFCURSOROID))));
            return text_to_cstring(DatumGetTextP(prm->value));
        }
    }
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("no value found for parameter %d", paramId)));
    return nullptr;
}

bool execCurrentOf(CurrentOfExpr *cexpr, ExprContext *econtext, Oid table_oid, ItemPointer current_tid)
{
    const char *cursor_name =
        cexpr->cursor_name != nullptr ? cexpr->cursor_name : fetch_cursor_param_value(econtext, cexpr->cursor_param);
    const char *table_name = get_rel_name(table_oid);
    if (table_name == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", table_oid);

    Portal portal = GetPortalByName(cursor_name);
    if (portal == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_CURSOR), errmsg("cursor \"%s\" does not exist", cursor_name)));
    if (portal->strategy != StrategyOneQuery)
        ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_STATE),
                        errmsg("cursor \"%s\" is not a SELECT query", cursor_name)));
    QueryDesc *queryDesc = portal->queryDesc;
    if (queryDesc == nullptr || queryDesc->executorState == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_STATE),
                        errmsg("cursor \"%s\" is held from a previous transaction", cursor_name)));
    ExecutorState *queryState = queryDesc->executorState;
    bool positioned = !portal->atStart && !portal->atEnd;

    if (queryState->rowMarks != NIL) {
        /* The row the cursor locked last is the one it stands on. */
        ExecRowMark *found = nullptr;
        ListItem *lc;
        foreach (lc, queryState->rowMarks) {
            ExecRowMark *erm = (ExecRowMark *) lfirst(lc);
            if (erm->markType != RowMarkKind::Exclusive && erm->markType != RowMarkKind::Share)
                continue;
            if (RelationGetRelid(erm->relation) != table_oid)
                continue;
            if (found != nullptr)
                ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_STATE),
                                errmsg("cursor \"%s\" has multiple FOR UPDATE/SHARE references to table \"%s\"",
                                       cursor_name, table_name)));
            found = erm;
        }
        if (found == nullptr)
            ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_STATE),
                            errmsg("cursor \"%s\" does not have a FOR UPDATE/SHARE reference to table \"%s\"",
                                   cursor_name, table_name)));
        if (!positioned)
            ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_STATE),
                            errmsg("cursor \"%s\" is not positioned on a row", cursor_name)));
        if (!ItemPointerIsValid(&found->currentTid))
            return false; /* another member of the inheritance tree produced the row */
        *current_tid = found->currentTid;
        return true;
    }

    ScanNodeState *scan = search_plan_tree(queryDesc->planState, table_oid);
    if (scan == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_STATE),
                        errmsg("cursor \"%s\" is not a simply updatable scan of table \"%s\"", cursor_name,
                               table_name)));
    if (!positioned)
        ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_STATE),
                        errmsg("cursor \"%s\" is not positioned on a row", cursor_name)));
    if (TupIsNull(scan->scanSlot))
        return false; /* another member of an Append produced the row */
    *current_tid = scan_current_tid(scan);
    return true;
}
