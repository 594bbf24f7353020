// Hand-built plans from SQL text: see exec_plan.h.
#include "corvex.h"

#include "support/exec_plan.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/planmain.h"
#include "optimizer/planner.h"
#include "parser/parse_coerce.h"
#include "parser/parse_collate.h"
#include "parser/parse_expr.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "parser/parser.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

#include <cstring>

namespace {

// With planned set, the expression goes through the planner's simplification, so constant parts
// are folded. Otherwise only operator function ids still missing are filled in, in place, so the
// executor meets the expression as the parser built it.
Expr *prepare_expr(Node *expr, bool planned)
{
    if (planned)
        return expression_planner((Expr *) expr);
    fix_opfuncids(expr);
    return (Expr *) expr;
}

} // namespace

AnalysedSelect analyse_select(const std::string &sql, bool planned)
{
    List *parsed = raw_parser(sql.c_str());
    // Only the first statement is used, and the cast is unchecked: sql must begin with a SELECT.
    SelectStmt *stmt = (SelectStmt *) linitial(parsed);
    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = pstrdup(sql.c_str());
    pstate->nextResultNumber = 1;
    RangeTblEntry *rte = nullptr;
    if (stmt->fromClause != NIL) {
        // The first FROM item must be a plain table name; further items are ignored.
        RangeVar *rv = (RangeVar *) linitial(stmt->fromClause);
        rte = addRangeTableEntry(pstate, rv, rv->alias, false, true);
        // Must precede the expression transforms below, which resolve column names through pstate.
        // As the first entry, the table gets range table index 1, which the star expansion and
        // plan_select's scan rely on.
        addRTEtoQuery(pstate, rte, true, true, true);
    }
    AnalysedSelect out{};
    ListItem *lc;
    foreach (lc, stmt->targetList) {
        ResTarget *res = (ResTarget *) lfirst(lc);
        // Testing the last field catches both * and t.*.
        if (IsA(res->val, ColumnRef) && IsA(llast(((ColumnRef *) res->val)->fields), A_Star)) {
            List *vars = expandRelAttrs(pstate, rte, 1, 0, -1);
            ListItem *v;
            foreach (v, vars) {
                TargetEntry *tle = (TargetEntry *) lfirst(v);
                // Numbering from the list built so far keeps result columns consecutive: over a
                // two-column table, "*, a + 1" yields 1, 2 and 3.
                tle->resno = (int16) (list_length(out.targetList) + 1);
                out.targetList = lappend(out.targetList, tle);
            }
            continue;
        }
        Node *expr = transformExpr(pstate, res->val);
        assign_expr_collations(pstate, expr);
        const char *name = res->name != nullptr ? res->name : FigureColname(res->val);
        Expr *prepared = prepare_expr(expr, planned);
        out.targetList = lappend(out.targetList, makeTargetEntry(prepared, (int16) (list_length(out.targetList) + 1),
                                                                 pstrdup(name), false));
        pstate->nextResultNumber++;
    }
    if (stmt->whereClause != nullptr) {
        Node *cond = coerce_to_boolean(pstate, transformExpr(pstate, stmt->whereClause), "WHERE");
        assign_expr_collations(pstate, cond);
        // The executor takes a qual as a list of conditions joined by AND, so "a > 1 AND b < 5"
        // becomes two entries.
        out.qual = make_ands_implicit(prepare_expr(cond, planned));
    }
    if (rte != nullptr)
        out.rtable = list_make1(rte);
    return out;
}

PlannedStmt *plan_select(const std::string &sql, bool planned)
{
    AnalysedSelect sel = analyse_select(sql, planned);
    Plan *plan;
    if (sel.rtable != NIL) {
        SeqScan *scan = makeNode(SeqScan);
        // A 1-based index into rtable, matching the table number in the column references.
        scan->scan.scanrelid = 1;
        plan = &scan->scan.plan;
    } else {
        Result *result = makeNode(Result);
        plan = &result->plan;
    }
    plan->targetlist = sel.targetList;
    plan->qual = sel.qual;
    PlannedStmt *stmt = makeNode(PlannedStmt);
    stmt->commandType = CommandType::Select;
    stmt->canSetTag = true;
    stmt->planTree = plan;
    stmt->rtable = sel.rtable;
    return stmt;
}

// Column k (from 0) of row i holds i * 10^k, so row 3 of a three-column table is 3, 30, 300. The
// multiplication also runs after the last column, so nrows * 10^columns must fit in int32.
Oid make_int_table(const char *name, const std::vector<const char *> &columns, int nrows, Oid nsp, char persistence)
{
    TupleDesc desc = CreateTemplateTupleDesc((int) columns.size(), false);
    for (size_t i = 0; i < columns.size(); i++)
        TupleDescInitEntry(desc, (int16) (i + 1), columns[i], INT4OID, -1, 0);
    Oid relid = heap_create_with_catalog(name, nsp != InvalidOid ? nsp : QX_CATALOG_NAMESPACE, InvalidOid,
                                         InvalidOid, InvalidOid, InvalidOid, BOOTSTRAP_SUPERUSERID, desc, NIL, 'r',
                                         persistence, false, false, true, 0, COMMIT_ACTION_NONE, 0, false, true);
    // Makes the new catalog rows visible to this transaction, without which heap_open would not
    // find the table.
    CommandCounterIncrement();
    Relation rel = heap_open(relid, RowExclusiveLock);
    std::vector<Datum> values(columns.size());
    bool *isnull = palloc0_array<bool>(columns.size());
    for (int i = 1; i <= nrows; i++) {
        int32 v = i;
        for (size_t k = 0; k < columns.size(); k++, v *= 10)
            values[k] = Int32GetDatum(v);
        simple_heap_insert(rel, heap_form_tuple(RelationGetDescr(rel), values.data(), isnull));
    }
    // NoLock here keeps the lock taken at opening until the transaction ends.
    heap_close(rel, NoLock);
    // Lets later commands of the same transaction see the inserted rows.
    CommandCounterIncrement();
    return relid;
}

namespace {

// pub must stay the first member, because the callbacks cast the DestReceiver pointer back to
// RowCollector. rows is borrowed from the caller and must outlive the collector.
struct RowCollector {
    DestReceiver pub;
    std::vector<std::string> *rows;
};

void collect_row(TupleTableSlot *slot, DestReceiver *self)
{
    auto *rc = (RowCollector *) self;
    TupleDesc desc = slot->tts_tupleDescriptor;
    std::string line;
    for (int i = 1; i <= desc->natts; i++) {
        bool isnull;
        Datum d = slot_getattr(slot, i, &isnull);
        if (i > 1)
            line += ",";
        if (isnull) {
            line += "null";
            continue;
        }
        // Each value is printed by its type's own output function, so columns of any type can be
        // collected; attrs counts from 0, slot_getattr from 1.
        Oid out;
        bool varlena;
        getTypeOutputInfo(desc->attrs[i - 1]->atttypid, &out, &varlena);
        line += OidOutputFunctionCall(out, d);
    }
    rc->rows->push_back(line);
}

void collect_startup(DestReceiver *self, CommandType, tupleDesc *)
{
    ((RowCollector *) self)->rows->push_back("startup");
}

void collect_shutdown(DestReceiver *self)
{
    ((RowCollector *) self)->rows->push_back("shutdown");
}

// Frees the collector alone; the row vector remains the caller's.
void collect_destroy(DestReceiver *self)
{
    pfree(self);
}

} // namespace

DestReceiver *CreateRowCollector(std::vector<std::string> *rows)
{
    RowCollector *rc = palloc0_object<RowCollector>();
    rc->pub.receiveSlot = collect_row;
    rc->pub.rStartup = collect_startup;
    rc->pub.rShutdown = collect_shutdown;
    rc->pub.rDestroy = collect_destroy;
    rc->pub.mydest = DestNone;
    rc->rows = rows;
    return &rc->pub;
}

// Every count is a separate ExecutorRun on one QueryDesc, so a later run continues where the
// previous one stopped. For rows 1 and 2, counts {1, 1} going forward give startup, 1, shutdown,
// --, startup, 2, shutdown.
std::vector<std::string> run_select(PlannedStmt *stmt, const std::vector<long> &counts, ScanDirectionKind direction,
                                    int eflags)
{
    std::vector<std::string> rows;
    DestReceiver *dest = CreateRowCollector(&rows);
    // Needs an open transaction; the snapshot decides which rows the plan sees, so changes must be
    // made visible before this call.
    QueryDesc *qd = CreateQueryDesc(stmt, "", GetTransactionSnapshot(), InvalidSnapshot, dest, nullptr, 0);
    ExecutorStart(qd, eflags);
    for (size_t i = 0; i < counts.size(); i++) {
        if (i > 0)
            rows.push_back("--");
        ExecutorRun(qd, direction, counts[i]);
    }
    ExecutorFinish(qd);
    ExecutorEnd(qd);
    FreeQueryDesc(qd);
    // Comes last, since the executor holds dest until the query is ended.
    dest->rDestroy(dest);
    return rows;
}
