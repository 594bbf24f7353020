// Index scans, index-only scans and bitmap scans on template1's catalogs:
// the scan keys built from index conditions, run-time and array keys,
// directions, positions and rechecks, the bitmap nodes and the index-only
// scan's visibility-map path. Plans come from the planner and are adjusted
// by hand where a case needs a parameter, an index or a bitmap of its own.
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/relscan.h"
#include "access/skey.h"
#include "access/tuptoaster.h"
#include "access/xact.h"
#include "commands/defrem.h"
#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "executor/nodeIndexscan.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/tidbitmap.h"
#include "optimizer/cost.h"
#include "parser/parse_utilcmd.h"
#include "parser/parser.h"
#include "storage/bufmgr.h"
#include "support/child_report.h"
#include "support/exec_plan.h"
#include "support/planner_query.h"
#include "support/sql_rows.h"
#include "support/template1_backend.h"
#include "utils/lsyscache.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Creates the index of a CREATE INDEX statement. The suite's tables live in
// the catalog schema, where only allow_system_table_mods lets indexes be added.
void create_index(const char *sql)
{
    // Only the first statement of sql is used, and it must be a CREATE INDEX, since the parse node
    // is cast without a check.
    IndexStmt *stmt = transformIndexStmt((IndexStmt *) linitial(raw_parser(sql)), sql);
    // The old setting is saved and put back, so a caller that had system table changes switched on
    // keeps them on.
    bool saved = allowSystemTableMods;
    allowSystemTableMods = true;
    DefineIndex(stmt, InvalidOid, false, true, false, true);
    allowSystemTableMods = saved;
    // The new index's catalog rows become visible to the rest of the same transaction here.
    // Without this step index_oid and the planner would not find the index that was just made.
    CommandCounterIncrement();
}

// Each test hands one body to db_->run, gets back the lines it collected and compares them with a
// literal list. The order of the push_back calls is therefore part of what is expected.
class IndexScans : public Template1Suite<IndexScans> {};

// A started query over plan; body sees its top node; then the query ends.
std::string with_started(PlannedStmt *stmt, int instrumentOptions,
                         const std::function<std::string(PlanNodeState *)> &body, int eflags = 0)
{
    // The collector only gives the query descriptor a receiver. Body pulls rows through
    // ExecProcNode and ExecutorRun is not called, so a test sees its results in the string that
    // body returns.
    std::vector<std::string> rows;
    QueryDesc *qd = CreateQueryDesc(stmt, "", GetTransactionSnapshot(), InvalidSnapshot, CreateRowCollector(&rows),
                                    nullptr, instrumentOptions);
    // Abilities that a body needs later, such as marking a position or scanning backward, must be
    // asked for in eflags here, because the nodes prepare for them at start.
    ExecutorStart(qd, eflags);
    // What body allocates, such as parameter sets, bitmaps and recheck arrays, has to last as long
    // as the executor state that points to it. The query context gives it that lifetime, and
    // ExecutorEnd releases it. The returned text is a std::string and outlives both.
    MemoryContext old = MemoryContextSwitchTo(qd->executorState->queryContext);
    std::string out = body(qd->planState);
    MemoryContextSwitchTo(old);
    ExecutorEnd(qd);
    FreeQueryDesc(qd);
    return out;
}

// Column col of the next n rows, "end" for no row.
std::string fetch(PlanNodeState *node, int n, int col = 1)
{
    // The loop does not stop at the end of the scan: a query with one row 3 and n = 2 gives "3
    // end", which also proves that no second row follows. The column must be an int4, as its datum
    // is read with DatumGetInt32.
    std::string out;
    for (int i = 0; i < n; i++) {
        TupleTableSlot *slot = ExecProcNode(node);
        std::string v = "end";
        if (!TupIsNull(slot)) {
            bool isnull;
            Datum d = slot_getattr(slot, col, &isnull);
            v = isnull ? "null" : std::to_string(DatumGetInt32(d));
        }
        out += (out.empty() ? "" : " ") + v;
    }
    return out;
}

// Every row's column col until the end.
std::string fetch_all(PlanNodeState *node, int col = 1)
{
    // Unlike fetch this writes no "end", so a scan without rows gives an empty string. That is why
    // some expected lines have nothing between the colon and the bar.
    std::string out;
    for (;;) {
        TupleTableSlot *slot = ExecProcNode(node);
        if (TupIsNull(slot))
            return out;
        bool isnull;
        Datum d = slot_getattr(slot, col, &isnull);
        out += (out.empty() ? "" : " ") + (isnull ? std::string("null") : std::to_string(DatumGetInt32(d)));
    }
}

// The first node of kind in the plan tree.
Plan *find_plan(Plan *plan, NodeTag kind)
{
    // The search goes node first, then children, and returns null when nothing matches. BitmapAnd
    // and BitmapOr keep their inputs in a list instead of the left and right trees, so these two
    // need the extra step. Other nodes that hold their children in lists are not descended into.
    if (plan == nullptr)
        return nullptr;
    if (nodeTag(plan) == kind)
        return plan;
    List *children = NIL;
    if (IsA(plan, BitmapAnd))
        children = ((BitmapAnd *) plan)->bitmapplans;
    if (IsA(plan, BitmapOr))
        children = ((BitmapOr *) plan)->bitmapplans;
    ListItem *lc;
    foreach (lc, children)
        if (Plan *p = find_plan((Plan *) lfirst(lc), kind))
            return p;
    if (Plan *p = find_plan(plan->lefttree, kind))
        return p;
    return find_plan(plan->righttree, kind);
}

// The plan of sql with only the scan kinds allowed that the flags leave on.
PlannedStmt *plan_with(const char *sql, bool seqscan, bool indexscan, bool bitmapscan, bool indexonlyscan = false)
{
    // The settings are globals read during planning, so they matter only around the plan_statement
    // call. They steer the planner's choice; a caller that depends on one node kind looks for it
    // with find_plan.
    enable_seqscan = seqscan;
    enable_indexscan = indexscan;
    enable_bitmapscan = bitmapscan;
    enable_indexonlyscan = indexonlyscan;
    PlannedStmt *stmt = plan_statement(sql);
    // All four settings end switched on, whatever they were before the call, so a value set by a
    // caller does not survive it.
    enable_seqscan = enable_indexscan = enable_bitmapscan = enable_indexonlyscan = true;
    return stmt;
}

// Replaces the constant right operand of every operator condition by internal parameter 0.
void parameterise(List *quals)
{
    // The conditions are changed in place, so a list that is still needed with its constant must
    // be copied first. Every element must be an OpExpr with two arguments, because the cast is
    // unchecked. All conditions end up sharing parameter 0, so one value in execParams[0] drives
    // them together.
    ListItem *lc;
    foreach (lc, quals) {
        OpExpr *op = (OpExpr *) lfirst(lc);
        Param *p = makeNode(Param);
        p->paramkind = PARAM_EXECUTOR;
        p->paramid = 0;
        p->paramtype = INT4OID;
        p->paramtypmod = -1;
        p->location = -1;
        lsecond(op->args) = p;
    }
}

// Marks the plan tree as depending on parameter 0.
void depend_on_param(Plan *plan)
{
    // On a rescan a node passes a changed parameter to a child only if the child's allParam
    // contains it; an unmarked child would keep its old keys. The walk follows left children only,
    // so inputs of a BitmapAnd or BitmapOr are not reached and must be marked separately.
    if (plan == nullptr)
        return;
    plan->allParam = bms_make_singleton(0);
    depend_on_param(plan->lefttree);
}

std::string hex(int v)
{
    // Sixteen bytes are enough for the longest result: the prefix, eight hex digits of a 32-bit
    // int and the terminator take eleven.
    char buf[16];
    snprintf(buf, sizeof buf, "0x%02x", v);
    return buf;
}

// "flags att strategy [members]" of each key.
std::string keys_text(ScanKey keys, int n)
{
    // A row comparison is one header key whose argument points to an array of member keys. The
    // array carries no length, so the inner loop runs until a member has SK_ROW_END. For (a, b) >=
    // (1, 2) the members print flags 0x08 and 0x18: the extra 0x10 in the second is the end mark
    // that stops the loop.
    std::string out;
    for (int i = 0; i < n; i++) {
        ScanKey k = &keys[i];
        out += (i ? "; " : "") + hex(k->sk_flags) + " att " + std::to_string(k->sk_attno) + " strat " +
               std::to_string(k->sk_strategy);
        if (k->sk_flags & SK_ROW_HEADER) {
            ScanKey m = (ScanKey) DatumGetPointer(k->sk_argument);
            out += " [";
            for (int j = 0;; j++) {
                out += (j ? ", " : "") + hex(m[j].sk_flags) + " att " + std::to_string(m[j].sk_attno) + " arg " +
                       std::to_string(DatumGetInt32(m[j].sk_argument));
                if (m[j].sk_flags & SK_ROW_END)
                    break;
            }
            out += "]";
        }
    }
    return out;
}

// The keys ExecIndexBuildScanKeys gives for quals on the index, with the counts of run-time and array keys.
std::string built_keys(Oid indexid, List *quals, bool allowArrays)
{
    // The index must be open during the call because the keys are checked against its columns and
    // access method. The bare plan node state exists only to give the expressions an executor
    // state to work with.
    Relation index = index_open(indexid, AccessShareLock);
    PlanNodeState *ps = makeNode(PlanNodeState);
    ps->state = CreateExecutorState();
    ScanKey keys;
    int nkeys;
    IndexRuntimeKey *rt = nullptr;
    int nrt = 0;
    IndexArrayKey *arrays = nullptr;
    int narrays = 0;
    // Passing null for the array outputs is how a caller says that it cannot loop over array
    // elements. The hash index case relies on this to provoke its error.
    std::string out = attempt([&] {
        ExecIndexBuildScanKeys(ps, index, quals, false, &keys, &nkeys, &rt, &nrt, allowArrays ? &arrays : nullptr,
                               allowArrays ? &narrays : nullptr);
    });
    // The keys and their count are set only when the call succeeded. Any other text from attempt
    // is the error itself and is returned unchanged, so keys_text never reads unset pointers.
    if (out == "ok")
        out = keys_text(keys, nkeys) + " | runtime " + std::to_string(nrt) + " arrays " + std::to_string(narrays);
    index_close(index, AccessShareLock);
    return out;
}

Oid index_oid(const char *name)
{
    // Indexes are looked up in the catalog schema because the suite's tables are created there. An
    // unknown name gives InvalidOid, which is not checked here.
    return get_relname_relid(name, QX_CATALOG_NAMESPACE);
}

// Checks how each kind of index condition turns into a scan key, and that conditions of a wrong
// shape raise an error instead of producing a key. The conditions come from real plans and are
// then bent by hand.
TEST_F(IndexScans, ScanKeysOfEachConditionKind)
{
    Lines lines = db_->run([] {
        make_int_table("k", {"a", "b"}, 3);
        Lines out;
        create_index("CREATE INDEX k_ab ON k (a, b)");
        create_index("CREATE INDEX k_hash ON k USING hash (a)");
        Oid btree = index_oid("k_ab");
        Oid hash = index_oid("k_hash");
        // With sequential, bitmap and index-only scans switched off the planner is expected to
        // choose a plain index scan; the result is used without a null check. Conditions on a can
        // be tried on either index, whichever one was planned, because a is column 1 of both.
        auto indexqual = [](const char *sql) {
            return ((IndexScan *) find_plan(plan_with(sql, false, true, false)->planTree, T_IndexScan))->indexqual;
        };
        List *rowcmp = indexqual("SELECT * FROM k WHERE (a, b) >= (1, 2)");
        out.push_back("rowcompare btree: " + built_keys(btree, rowcmp, false));
        out.push_back("rowcompare hash: " + built_keys(hash, rowcmp, false));
        out.push_back("is null: " + built_keys(btree, indexqual("SELECT * FROM k WHERE a IS NULL"), false));
        out.push_back("is not null: " + built_keys(btree, indexqual("SELECT * FROM k WHERE a IS NOT NULL"), false));
        /* A null constant (the planner folds a = NULL away, so the key is made null by hand). */
        List *eq = indexqual("SELECT * FROM k WHERE a = 5");
        out.push_back("a = 5: " + built_keys(btree, eq, false));
        // The copy keeps eq intact, since the parameter, swapped and bad column cases below all
        // start from it.
        List *nulleq = (List *) copyObject(eq);
        ((Const *) lsecond(((OpExpr *) linitial(nulleq))->args))->constisnull = true;
        out.push_back("a = null: " + built_keys(btree, nulleq, false));
        // The parameter has no value while the keys are built. The key therefore keeps the
        // strategy of a = 5, and its argument is left to one run-time key entry, which is the
        // "runtime 1" in the expected line.
        List *param = (List *) copyObject(eq);
        parameterise(param);
        out.push_back("a = $1: " + built_keys(btree, param, false));
        // A B-tree takes the whole array in a single key, so no array key is counted. A hash index
        // cannot, so the executor has to scan once per element through an IndexArrayKey. The
        // strategy changes from 3 to 1 because equality has a different number in the two access
        // methods.
        List *any = indexqual("SELECT * FROM k WHERE a = ANY('{1,2}')");
        out.push_back("any btree: " + built_keys(btree, any, false));
        out.push_back("any hash, no arrays allowed: " + built_keys(hash, any, false));
        out.push_back("any hash, arrays allowed: " + built_keys(hash, any, true));
        /* Malformed conditions. */
        List *swapped = (List *) copyObject(eq);
        // The two operands trade places inside the copied list, so the operator and its types stay
        // as they were and only the position of the index column is wrong.
        List *args = ((OpExpr *) linitial(swapped))->args;
        void *first = linitial(args);
        linitial(args) = lsecond(args);
        lsecond(args) = first;
        out.push_back("constant on the left: " + built_keys(btree, swapped, false));
        // The index has two columns, so attribute 3 lies just past the valid range.
        List *badcol = (List *) copyObject(eq);
        ((Var *) linitial(((OpExpr *) linitial(badcol))->args))->varattno = 3;
        out.push_back("column 3 of 2: " + built_keys(btree, badcol, false));
        out.push_back("a constant as condition: " +
                      built_keys(btree, list_make1(makeBoolConst(true, false)), false));
        return out;
    });
    EXPECT_EQ(lines, (Lines{
                         "rowcompare btree: 0x04 att 1 strat 4 [0x08 att 1 arg 1, 0x18 att 2 arg 2] | runtime 0 arrays 0",
                         "rowcompare hash: XX000 bogus RowCompare index qualification / ",
                         "is null: 0x41 att 1 strat 0 | runtime 0 arrays 0",
                         "is not null: 0x81 att 1 strat 0 | runtime 0 arrays 0",
                         "a = 5: 0x00 att 1 strat 3 | runtime 0 arrays 0",
                         "a = null: 0x01 att 1 strat 3 | runtime 0 arrays 0",
                         "a = $1: 0x00 att 1 strat 3 | runtime 1 arrays 0",
                         "any btree: 0x20 att 1 strat 3 | runtime 0 arrays 0",
                         "any hash, no arrays allowed: XX000 ScalarArrayOpExpr index qual found where not allowed / ",
                         "any hash, arrays allowed: 0x00 att 1 strat 1 | runtime 0 arrays 1",
                         "constant on the left: XX000 indexqual doesn't have key on left side / ",
                         "column 3 of 2: XX000 bogus index qualification / ",
                         "a constant as condition: XX000 unsupported indexqual type: 304 / ",
                     }));
}

// Checks the step that stores an evaluated run-time value in its scan key: a value of a toastable
// type is expanded first, and the null flag follows the latest value.
TEST_F(IndexScans, RunTimeKeyValuesAreExpandedAndNullsFlagged)
{
    Lines lines = db_->run([] {
        Lines out;
        ExecutorState *estate = CreateExecutorState();
        ExprContext *econtext = CreateExprContext(estate);
        /* A long, compressible text value, compressed. */
        std::string longText(4000, 'x');
        Datum plain = PointerGetDatum(cstring_to_text(longText.c_str()));
        // Compression can decline a value that does not shrink. The first output line records that
        // it worked, since the two cases below would prove nothing with an uncompressed value.
        Datum compressed = toast_compress_datum(plain);
        out.push_back(std::string("compressed ") +
                      (VARATT_IS_COMPRESSED(DatumGetPointer(compressed)) ? "yes" : "no"));
        for (bool toastable : {true, false}) {
            ScanKeyData key{};
            // The key starts out flagged null, as if an earlier parameter value had been null. The
            // expected 0x00 shows that a value that is not null clears the flag.
            key.sk_flags = SK_ISNULL;
            IndexRuntimeKey rk{&key,
                               ExecInitExpr((Expr *) makeConst(TEXTOID, -1, DEFAULT_COLLATION_OID, -1, compressed,
                                                               false, false),
                                            nullptr),
                               toastable};
            ExecIndexEvalRuntimeKeys(econtext, &rk, 1);
            out.push_back(std::string(toastable ? "toastable" : "plain type") + ": flags " + hex(key.sk_flags) +
                          (VARATT_IS_EXTENDED(DatumGetPointer(key.sk_argument)) ? " still compressed" : " expanded"));
        }
        // This is the opposite direction: the flags start at zero, and evaluating a null must set
        // the null flag, shown as 0x01.
        ScanKeyData key{};
        IndexRuntimeKey rk{&key, ExecInitExpr((Expr *) makeNullConst(INT4OID, -1, InvalidOid), nullptr), false};
        ExecIndexEvalRuntimeKeys(econtext, &rk, 1);
        out.push_back("null: flags " + hex(key.sk_flags));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"compressed yes", "toastable: flags 0x00 expanded", "plain type: flags 0x00 still compressed",
                            "null: flags 0x01"}));
}

// Checks the counter that runs a scan once for each combination of array elements. Two elements
// times three give six combinations, and a null element counts as an element of its own.
TEST_F(IndexScans, ArrayKeysRunThroughEveryCombinationLastKeyFastest)
{
    Lines lines = db_->run([] {
        Lines out;
        ExecutorState *estate = CreateExecutorState();
        ExprContext *econtext = CreateExprContext(estate);
        // Planning a SELECT of the array literal leaves the array value as an expression in the
        // target list, which is then prepared without a parent node because it needs nothing from
        // a plan.
        auto array_expr = [](const char *text) {
            return ExecInitExpr((Expr *) ((TargetEntry *) linitial(
                                              plan_select(std::string("SELECT '") + text + "'::int4[]")
                                                  ->planTree->targetlist))
                                    ->expr,
                                nullptr);
        };
        ScanKeyData keys[2]{};
        IndexArrayKey ak[2]{};
        ak[0].scanKey = &keys[0];
        ak[0].arrayExpr = array_expr("{1,2}");
        ak[1].scanKey = &keys[1];
        ak[1].arrayExpr = array_expr("{10,NULL,30}");
        // Evaluation unpacks the arrays and puts the first element of each into its scan key. It
        // returns false when an array is null or has no elements, because then no combination
        // exists.
        std::string s = ExecIndexEvalArrayKeys(econtext, ak, 2) ? "ready" : "none";
        auto combo = [&] {
            auto one = [](ScanKey k) {
                return (k->sk_flags & SK_ISNULL) ? std::string("null") : std::to_string(DatumGetInt32(k->sk_argument));
            };
            return " (" + one(&keys[0]) + "," + one(&keys[1]) + ")";
        };
        s += combo();
        // Each step moves the last key on and carries to the key before it when that one runs out.
        // When the first key runs out too the call returns false, but the keys are already back at
        // their first elements, so (1,10) appears again after "wrapped".
        while (ExecIndexAdvanceArrayKeys(ak, 2))
            s += combo();
        s += " wrapped" + combo();
        out.push_back(s);
        // Only the expression is replaced. The next evaluation unpacks the arrays afresh, so the
        // elements of the former value do not show through.
        ak[1].arrayExpr = array_expr("{}");
        out.push_back(std::string("empty: ") + (ExecIndexEvalArrayKeys(econtext, ak, 2) ? "ready" : "none"));
        ak[1].arrayExpr = ExecInitExpr((Expr *) makeNullConst(INT4ARRAYOID, -1, InvalidOid), nullptr);
        out.push_back(std::string("null array: ") + (ExecIndexEvalArrayKeys(econtext, ak, 2) ? "ready" : "none"));
        // With no array keys there is nothing to advance, so a caller that loops on this function
        // ends after its first scan.
        out.push_back(std::string("no array keys: ") + (ExecIndexAdvanceArrayKeys(ak, 0) ? "more" : "done"));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"ready (1,10) (1,null) (1,30) (2,10) (2,null) (2,30) wrapped (1,10)", "empty: none",
                            "null array: none", "no array keys: done"}));
}

// Covers what an index scan node does between fetches: computing parameter keys late, computing
// them again after a change, turning its direction round, and returning to a marked position.
TEST_F(IndexScans, RunTimeKeysDirectionsAndPositions)
{
    Lines lines = db_->run([] {
        make_int_table("t", {"a"}, 8);
        Lines out;
        create_index("CREATE INDEX t_a ON t (a)");
        /* a = $1: no keys at start; the first fetch computes them; a new value after a rescan. */
        PlannedStmt *stmt = plan_with("SELECT a FROM t WHERE a = 5", false, true, false);
        IndexScan *scan = (IndexScan *) find_plan(stmt->planTree, T_IndexScan);
        // The first list makes the scan keys and the second is the condition for rechecking a heap
        // row. Both must use the parameter, or a recheck would still compare with 5.
        parameterise(scan->indexqual);
        parameterise(scan->indexqualorig);
        depend_on_param(stmt->planTree);
        // This is the number of slots allocated for execParams at start. The bodies write slot 0,
        // so it must be set before the query is started.
        stmt->nParamExec = 1;
        out.push_back(with_started(stmt, 0, [](PlanNodeState *node) {
            IndexScanNodeState *is = (IndexScanNodeState *) node;
            ExecutorState *estate = node->state;
            // Read before the first fetch: the key exists but its argument is still zero, because
            // the parameter has no value yet at start.
            std::string s = std::string(is->runtimeKeysReady ? "ready" : "not ready") + " key " +
                            std::to_string(DatumGetInt32(is->scanKeys[0].sk_argument));
            estate->execParams[0].value = Int32GetDatum(3);
            s += " | " + fetch(node, 2);
            estate->execParams[0].value = Int32GetDatum(6);
            // Storing a new value alone changes nothing in a running scan. The changed set makes
            // the next ExecProcNode rescan first, which recomputes the key from 3 to 6.
            node->changedParams = bms_make_singleton(0);
            s += " | " + fetch(node, 2);
            return s;
        }));
        /* More run-time keys than the first allocation holds: twenty conditions a = $1. */
        PlannedStmt *many = plan_with("SELECT a FROM t WHERE a = 5", false, true, false);
        IndexScan *manyScan = (IndexScan *) find_plan(many->planTree, T_IndexScan);
        parameterise(manyScan->indexqual);
        List *twenty = NIL;
        // Each condition is a separate copy, so every one gets a run-time key of its own. The
        // conditions all ask for the same value, so the scan still returns the single row 4.
        for (int i = 0; i < 20; i++)
            twenty = lappend(twenty, copyObject(linitial(manyScan->indexqual)));
        manyScan->indexqual = twenty;
        manyScan->indexqualorig = NIL;
        depend_on_param(many->planTree);
        many->nParamExec = 1;
        out.push_back(with_started(many, 0, [](PlanNodeState *node) {
            IndexScanNodeState *is = (IndexScanNodeState *) node;
            node->state->execParams[0].value = Int32GetDatum(4);
            std::string s = std::to_string(is->numRuntimeKeys) + " run-time keys: " + fetch(node, 2);
            // Counts the entries that still point to the scan key at their own position and whose
            // key holds 4. Twenty out of twenty shows that enlarging the array neither lost nor
            // reordered the entries filled earlier.
            int distinct = 0;
            for (int i = 0; i < is->numRuntimeKeys; i++)
                distinct += is->runtimeKeys[i].scanKey == &is->scanKeys[i] &&
                            DatumGetInt32(is->scanKeys[i].sk_argument) == 4;
            return s + " | keys holding 4: " + std::to_string(distinct);
        }));
        /* ORDER BY a DESC scans backward; a backward fetch of it goes forward through the index. */
        stmt = plan_with("SELECT a FROM t WHERE a > 2 ORDER BY a DESC", false, true, false);
        out.push_back(std::string("dir ") +
                      std::to_string((int) ((IndexScan *) find_plan(stmt->planTree, T_IndexScan))->indexorderdir));
        out.push_back(with_started(stmt, 0, [](PlanNodeState *node) {
            // After 8 and 7 the rescan puts the scan back at its start; without it the turn would
            // continue from 7. The backward direction then cancels the descending order, so the
            // seven fetches give 3 to 8 and one "end".
            std::string s = fetch(node, 2);
            ExecReScan(node);
            node->state->direction = (int32) ScanDirectionKind::Backward;
            return s + " | " + fetch(node, 7);
        }, ExecFlagBackward));
        /* Mark, two more, restore: the row after the mark comes next. */
        out.push_back(with_started(plan_with("SELECT a FROM t WHERE a > 0", false, true, false), 0,
                                   [](PlanNodeState *node) {
                                       // The mark is set while row 3 is the current one, and the
                                       // restore makes it current again. The next fetch therefore
                                       // returns 4, not 3, and the same two rows are read twice.
                                       std::string s = fetch(node, 3);
                                       ExecMarkPos(node);
                                       s += " | " + fetch(node, 2);
                                       ExecRestrPos(node);
                                       return s + " | " + fetch(node, 2);
                                   },
                                   ExecFlagMark));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"not ready key 0 | 3 end | 6 end", "20 run-time keys: 4 end | keys holding 4: 20", "dir -1", "8 7 | 3 4 5 6 7 8 end",
                            "1 2 3 | 4 5 | 4 5"}));
}

// Checks which counter a rejected row lands in: nfiltered2 for rows that fail the recheck of the
// index condition, nfiltered1 for rows that fail the remaining filter. The plans must be started
// with row instrumentation, or there would be no counters to read.
TEST_F(IndexScans, LossyAnswersAreRecheckedAndCountedApartFromTheFilter)
{
    Lines lines = db_->run([] {
        make_int_table("h", {"a", "b"}, 6);
        Lines out;
        create_index("CREATE INDEX h_hash ON h USING hash (a)");
        /* A hash index always asks for a recheck: a recheck condition that fails for a = 3 removes it. */
        PlannedStmt *stmt = plan_with("SELECT a FROM h WHERE a = 3 AND b > 0", false, true, false);
        IndexScan *scan = (IndexScan *) find_plan(stmt->planTree, T_IndexScan);
        out.push_back(std::string(scan != nullptr ? "index scan" : "no index scan"));
        out.push_back(with_started(stmt, INSTRUMENT_ROWS, [](PlanNodeState *node) {
            std::string s = fetch(node, 2);
            s += " | removed by recheck " + std::to_string((int) node->instrumentation->nfiltered2) + " filter " +
                 std::to_string((int) node->instrumentation->nfiltered1);
            return s;
        }));
        ((IndexScan *) find_plan(stmt->planTree, T_IndexScan))->indexqualorig =
            plan_select("SELECT a FROM h WHERE a = 4")->planTree->qual;
        // The plan runs a second time with a recheck condition of a = 4, while the scan key still
        // asks for 3. The index finds row 3, the recheck drops it, and the filter b > 0 never sees
        // it, so the counts are 1 and 0.
        out.push_back(with_started(stmt, INSTRUMENT_ROWS, [](PlanNodeState *node) {
            std::string s = fetch(node, 1);
            s += " | removed by recheck " + std::to_string((int) node->instrumentation->nfiltered2) + " filter " +
                 std::to_string((int) node->instrumentation->nfiltered1);
            return s;
        }));
        /* A filter that fails counts as the filter's. */
        PlannedStmt *filtered = plan_with("SELECT a FROM h WHERE a = 3 AND b > 100", false, true, false);
        // Row 3 has b = 30, so it passes the recheck and then fails b > 100. The counts change
        // places and become 0 and 1.
        out.push_back(with_started(filtered, INSTRUMENT_ROWS, [](PlanNodeState *node) {
            std::string s = fetch(node, 1);
            s += " | removed by recheck " + std::to_string((int) node->instrumentation->nfiltered2) + " filter " +
                 std::to_string((int) node->instrumentation->nfiltered1);
            return s;
        }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"index scan", "3 end | removed by recheck 0 filter 0",
                            "end | removed by recheck 1 filter 0", "end | removed by recheck 0 filter 1"}));
}


// The bitmap heap scan of sql planned with sequential and index scans off.
PlannedStmt *bitmap_plan(const char *sql)
{
    return plan_with(sql, false, false, true);
}

BitmapIndexScan *bitmap_child(const char *sql)
{
    // Gives null if the planner finds no bitmap index scan, so the condition must be one that an
    // index of the table can answer.
    return (BitmapIndexScan *) find_plan(bitmap_plan(sql)->planTree, T_BitmapIndexScan);
}

// A bitmap heap scan of table m over the bitmap node combining the conditions' bitmap index scans.
PlannedStmt *combined(NodeTag kind, const std::vector<const char *> &conditions)
{
    // The heap scan is borrowed from the plan of the first condition and its input is replaced
    // below. The inputs come from separate statements, which fits together because each of them
    // reads m as its only table.
    PlannedStmt *stmt = bitmap_plan((std::string("SELECT a FROM m WHERE ") + conditions[0]).c_str());
    BitmapHeapScan *heap = (BitmapHeapScan *) find_plan(stmt->planTree, T_BitmapHeapScan);
    List *children = NIL;
    for (const char *c : conditions) {
        std::string sql = std::string("SELECT a FROM m WHERE ") + c;
        children = lappend(children, bitmap_child(sql.c_str()));
    }
    Plan *top;
    if (kind == T_BitmapAnd) {
        BitmapAnd *node = makeNode(BitmapAnd);
        node->bitmapplans = children;
        top = &node->plan;
    } else {
        BitmapOr *node = makeNode(BitmapOr);
        node->bitmapplans = children;
        top = &node->plan;
    }
    heap->scan.plan.lefttree = top;
    /* No recheck condition: every row the bitmap names comes back. */
    heap->bitmapqualorig = NIL;
    // The filter goes too. The rows that come back are then exactly those in the combined bitmap,
    // so an error in the combination cannot be hidden by a later check.
    heap->scan.plan.qual = NIL;
    return stmt;
}

// Whether the node ran: its instrumentation saw a start.
std::string ran(PlanNodeState *node)
{
    // Row counts of the current cycle reach ntuples and nloops only when the cycle is closed. A
    // node that was never started has no cycle to close and keeps nloops at 0, which tells "not
    // run" from "ran(0)".
    InstrEndLoop(node->instrumentation);
    return node->instrumentation->nloops > 0
               ? "ran(" + std::to_string((int) node->instrumentation->ntuples) + ")"
               : std::string("not run");
}

// Checks how the two combining nodes drive their inputs, including nesting, rescans with a changed
// parameter, and the error for an empty input list. In these tables a counts from 1 and b is ten
// times a, which gives the expected rows.
TEST_F(IndexScans, BitmapAndStopsAtAnEmptyBitmapAndBitmapOrFillsOne)
{
    Lines lines = db_->run([] {
        make_int_table("m", {"a", "b"}, 30);
        Lines out;
        create_index("CREATE INDEX m_a ON m (a)");
        create_index("CREATE INDEX m_b ON m (b)");
        auto children = [](PlanNodeState *top, int n) {
            PlanNodeState **c = ((BitmapAndNodeState *) top->outerChild)->childStates;
            if (IsA(top->outerChild, BitmapOrNodeState))
                c = ((BitmapOrNodeState *) top->outerChild)->childStates;
            std::string s;
            for (int i = 0; i < n; i++)
                s += " " + ran(c[i]);
            return s;
        };
        // No row has a = 1000, so the first bitmap is empty and the intersection cannot gain rows.
        // The second input is skipped, which shows as "not run".
        out.push_back("and, first empty: " + with_started(combined(T_BitmapAnd, {"a = 1000", "b = 20"}), INSTRUMENT_ROWS,
                                                          [&](PlanNodeState *top) {
                                                              // The rows are fetched in a statement of their own
                                                              // because the children must have run before their
                                                              // counters are read. Within one expression that
                                                              // order would not be guaranteed.
                                                              std::string rows = fetch_all(top);
                                                              return rows + " |" + children(top, 2);
                                                          }));
        // a < 5 names 4 rows and b > 20 names rows 3 to 30, which is 28. Only rows 3 and 4 are in
        // both.
        out.push_back("and: " + with_started(combined(T_BitmapAnd, {"a < 5", "b > 20"}), INSTRUMENT_ROWS,
                                             [&](PlanNodeState *top) {
                                                 std::string rows = fetch_all(top);
                                                 return rows + " |" + children(top, 2);
                                             }));
        // The rows come back in heap order, 1 5 20, not in the order of the conditions, because
        // the inputs fill one bitmap that is read page by page.
        out.push_back("or: " + with_started(combined(T_BitmapOr, {"a = 5", "b = 200", "a = 1"}), INSTRUMENT_ROWS,
                                            [&](PlanNodeState *top) {
                                                std::string s = fetch_all(top);
                                                s += " |" + children(top, 3);
                                                // The OR hands its bitmap to an index scan to add
                                                // to. The child must drop that pointer afterwards,
                                                // or a later run could write into a bitmap that it
                                                // no longer holds.
                                                PlanNodeState **c = ((BitmapOrNodeState *) top->outerChild)->childStates;
                                                s += ((BitmapIndexScanNodeState *) c[0])->resultBitmap == nullptr
                                                         ? " | handed bitmaps forgotten"
                                                         : " | a handed bitmap kept";
                                                return s;
                                            }));
        /* An OR over an AND: the AND's bitmap is united into the index scan's. */
        PlannedStmt *stmt = combined(T_BitmapOr, {"a = 7", "a = 8"});
        BitmapOr *orPlan = (BitmapOr *) find_plan(stmt->planTree, T_BitmapOr);
        BitmapAnd *andPlan = (BitmapAnd *) find_plan(combined(T_BitmapAnd, {"a > 25", "b < 290"})->planTree,
                                                     T_BitmapAnd);
        // The condition a = 8 is replaced, so 8 must not appear. The AND gives 26 to 28, as a > 25
        // starts at 26 and b < 290 ends at 28, and the OR adds 7.
        lsecond(orPlan->bitmapplans) = andPlan;
        out.push_back("or over and: " + with_started(stmt, 0, [](PlanNodeState *top) { return fetch_all(top); }));
        /*
         * A rescan passes changed parameters down: the child that uses the
         * parameter rescans with its new value, the others from the start.
         */
        for (NodeTag kind : {T_BitmapOr, T_BitmapAnd}) {
            PlannedStmt *stmt = kind == T_BitmapOr ? combined(kind, {"a = 5", "a = 1"})
                                                   : combined(kind, {"a = 5", "a < 10"});
            Plan *combine = find_plan(stmt->planTree, kind);
            List *plans = kind == T_BitmapOr ? ((BitmapOr *) combine)->bitmapplans : ((BitmapAnd *) combine)->bitmapplans;
            BitmapIndexScan *first = (BitmapIndexScan *) linitial(plans);
            parameterise(first->indexqual);
            parameterise(first->indexqualorig);
            // The marks are set by hand on the index scan, the combining node and the heap scan.
            // Each level passes the change on only to a child that is marked, so a gap at one of
            // them would leave the old key in use.
            first->scan.plan.allParam = bms_make_singleton(0);
            combine->allParam = bms_make_singleton(0);
            stmt->planTree->allParam = bms_make_singleton(0);
            stmt->nParamExec = 1;
            out.push_back(std::string(kind == T_BitmapOr ? "or" : "and") + " rescan: " +
                          with_started(stmt, 0, [](PlanNodeState *top) {
                              // With 3 the OR gives 1 and 3 and the AND gives 3. After the change
                              // to 7 the unparameterised input must deliver its rows again, or 1
                              // would be missing from the second OR result and the AND would be
                              // empty.
                              top->state->execParams[0].value = Int32GetDatum(3);
                              std::string s = fetch_all(top);
                              top->state->execParams[0].value = Int32GetDatum(7);
                              top->changedParams = bms_make_singleton(0);
                              return s + " | " + fetch_all(top);
                          }));
        }
        /* Without children: internal errors of a malformed plan. */
        for (NodeTag kind : {T_BitmapAnd, T_BitmapOr}) {
            PlannedStmt *bare = combined(kind, {"a = 1"});
            Plan *node = find_plan(bare->planTree, kind);
            if (kind == T_BitmapAnd)
                ((BitmapAnd *) node)->bitmapplans = NIL;
            else
                ((BitmapOr *) node)->bitmapplans = NIL;
            // Start and fetch are both inside attempt, so the error is caught at whichever of the
            // two stages raises it.
            out.push_back(attempt([&] { with_started(bare, 0, [](PlanNodeState *top) { return fetch(top, 1); }); }));
        }
        return out;
    });
    EXPECT_EQ(lines, (Lines{"and, first empty:  | ran(0) not run", "and: 3 4 | ran(4) ran(28)",
                            "or: 1 5 20 | ran(1) ran(1) ran(1) | handed bitmaps forgotten", "or over and: 7 26 27 28",
                            "or rescan: 1 3 | 1 7", "and rescan: 3 | 7", "XX000 BitmapAnd doesn't support zero inputs / ",
                            "XX000 BitmapOr doesn't support zero inputs / "}));
}

// The page of each row of table rel, by its column 1 value (from 1).
std::vector<BlockNumber> blocks_by_value(Relation rel, int nrows)
{
    // The vector is indexed by value, so slot 0 stays unused and a value that was not found keeps
    // InvalidBlockNumber. Column 1 must lie between 0 and nrows, because the index is not checked.
    std::vector<BlockNumber> blocks(nrows + 1, InvalidBlockNumber);
    HeapScanDesc scan = heap_beginscan(rel, GetTransactionSnapshot(), 0, nullptr);
    while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
        bool isnull;
        blocks[DatumGetInt32(heap_getattr(tuple, 1, RelationGetDescr(rel), &isnull))] =
            ItemPointerGetBlockNumber(&tuple->t_self);
    }
    heap_endscan(scan);
    return blocks;
}

// Forces a bitmap to forget single rows and remember whole pages, then checks that the recheck
// removes exactly the rows that do not belong.
TEST_F(IndexScans, LossyPagesReturnEveryVisibleRowThatPassesTheRecheck)
{
    Lines lines = db_->run([] {
        Oid relid = make_int_table("big", {"a", "b"}, 6000);
        Lines out;
        create_index("CREATE INDEX big_a ON big (a)");
        /* A budget of 1 kB holds about a dozen pages: most of these become lossy. */
        PlannedStmt *stmt = bitmap_plan("SELECT a FROM big WHERE a BETWEEN 100 AND 5900");
        out.push_back(std::string(find_plan(stmt->planTree, T_BitmapHeapScan) ? "bitmap" : "no bitmap"));
        // The budget is lowered after planning, so it cannot affect the choice of plan, and before
        // the start, so the bitmap built at the first fetch is bound by it.
        work_mem = 1;
        Relation rel = heap_open(relid, AccessShareLock);
        std::vector<BlockNumber> blocks = blocks_by_value(rel, 6000);
        /* Rows on the pages the condition touches: each is returned or counted as a recheck failure. */
        int candidates = 0;
        // Rows are stored in ascending order, so the rows outside the range that share a page with
        // it are those just below 100 and just above 5900. Pages in between hold only matching
        // rows, and a recheck there cannot fail.
        for (int v = 1; v <= 6000; v++)
            if ((v < 100 || v > 5900) && blocks[v] >= blocks[100] && blocks[v] <= blocks[5900])
                candidates++;
        heap_close(rel, AccessShareLock);
        out.push_back(with_started(stmt, INSTRUMENT_ROWS, [&](PlanNodeState *top) {
            // Each row is compared with the next expected value, starting from 100. A gap, a
            // duplicate or a wrong row breaks the order, and a complete run counts 5900 - 100 + 1
            // = 5801 rows.
            int n = 0, expected = 100;
            bool inOrder = true;
            for (;;) {
                TupleTableSlot *slot = ExecProcNode(top);
                if (TupIsNull(slot))
                    break;
                bool isnull;
                inOrder = inOrder && DatumGetInt32(slot_getattr(slot, 1, &isnull)) == expected++;
                n++;
            }
            // At least one failure proves that an edge page had become lossy. The exact number
            // depends on which edge pages did, so it is only bounded by the candidates. A number
            // outside these bounds is printed and fails the comparison.
            int failed = (int) top->instrumentation->nfiltered2;
            return std::to_string(n) + (inOrder ? " in order" : " out of order") +
                   (failed > 0 && failed <= candidates ? " some rechecks failed" : " rechecks: " + std::to_string(failed)) +
                   " filter " + std::to_string((int) top->instrumentation->nfiltered1);
        }));
        work_mem = 4096;
        return out;
    });
    EXPECT_EQ(lines, (Lines{"bitmap", "5801 in order some rechecks failed filter 0"}));
}

// Covers three ways in which the heap may differ from what the bitmap names: a row that moved
// along its update chain, a page that does not exist, and a bitmap made obsolete by a new
// parameter value.
TEST_F(IndexScans, BitmapHeapScanFollowsChainsSkipsPagesPastTheEndAndRebuildsOnRescan)
{
    Lines lines = db_->run([] {
        Oid relid = make_int_table("hh", {"a", "b"}, 10);
        Lines out;
        create_index("CREATE INDEX hh_a ON hh (a)");
        // Column b is not indexed, so the new version can stay on the same page without an index
        // entry of its own. Output from the statement would appear as an extra line and fail the
        // comparison.
        for (const std::string &l : sql_rows("UPDATE hh SET b = 99 WHERE a = 3"))
            out.push_back(l);
        /* The index lists the chain's root (offset 3); the visible member is the new version. */
        out.push_back("chain: " + with_started(bitmap_plan("SELECT a, b FROM hh WHERE a = 3"), 0,
                                               [](PlanNodeState *top) {
                                                   // The scan's current tuple must be read right after
                                                   // this fetch, before the next one replaces it. The
                                                   // ten original rows take offsets 1 to 10, so the new
                                                   // version is at 11. The final fetch gives "end", so
                                                   // the old version is not returned as well.
                                                   std::string s = fetch(top, 1, 2);
                                                   HeapScanDesc scan = (HeapScanDesc) ((ScanNodeState *) top)->scanDesc;
                                                   s += " at offset " +
                                                        std::to_string(ItemPointerGetOffsetNumber(&scan->rs_ctup.t_self));
                                                   return s + " " + fetch(top, 1);
                                               }));
        /* A bitmap naming a page past the end (added after the scan began) is read up to the end only. */
        out.push_back("past the end: " + with_started(bitmap_plan("SELECT a FROM hh WHERE a > 0"), 0,
                                                      [](PlanNodeState *top) {
                                                          BitmapHeapScanNodeState *node = (BitmapHeapScanNodeState *) top;
                                                          // The bitmap and iterator are put in place before
                                                          // the first fetch, so the node uses them instead of
                                                          // building its own from the index scan. Both are
                                                          // needed, because the iterator is what the scan
                                                          // steps through.
                                                          node->bitmap = tbm_create(1024 * 1024);
                                                          tbm_add_page(node->bitmap, 0);
                                                          tbm_add_page(node->bitmap, 7);
                                                          node->iterator = tbm_begin_iterate(node->bitmap);
                                                          // Page 0 is read as a whole in offset order. Row 3
                                                          // therefore comes last, from offset 11, and page 7
                                                          // adds nothing.
                                                          return fetch_all(top);
                                                      }));
        /* A rescan with a new parameter value builds the bitmap again. */
        PlannedStmt *stmt = bitmap_plan("SELECT a FROM hh WHERE a = 5");
        BitmapHeapScan *heap = (BitmapHeapScan *) find_plan(stmt->planTree, T_BitmapHeapScan);
        BitmapIndexScan *index = (BitmapIndexScan *) find_plan(stmt->planTree, T_BitmapIndexScan);
        parameterise(index->indexqual);
        parameterise(index->indexqualorig);
        // The heap scan's recheck condition must follow the parameter as well. With the constant 5
        // left in it, a recheck would reject the rows for 4 and 8.
        parameterise(heap->bitmapqualorig);
        depend_on_param(stmt->planTree);
        stmt->nParamExec = 1;
        out.push_back("rescan: " + with_started(stmt, 0, [](PlanNodeState *top) {
                          top->state->execParams[0].value = Int32GetDatum(4);
                          std::string s = fetch(top, 2);
                          top->state->execParams[0].value = Int32GetDatum(8);
                          top->changedParams = bms_make_singleton(0);
                          return s + " | " + fetch(top, 2);
                      }));
        (void) relid;
        return out;
    });
    EXPECT_EQ(lines, (Lines{"chain: 99 at offset 11 end", "past the end: 1 2 4 5 6 7 8 9 10 3", "rescan: 4 end | 8 end"}));
}

// A hash index cannot search for an array, so the bitmap index scan has to loop over the elements
// itself. This test counts what the loop adds to the bitmap.
TEST_F(IndexScans, AnArrayKeyScansOncePerElementAndAnEmptyOneGivesNoRows)
{
    Lines lines = db_->run([] {
        make_int_table("ar", {"a"}, 10);
        Lines out;
        create_index("CREATE INDEX ar_hash ON ar USING hash (a)");
        for (const char *sql : {"SELECT a FROM ar WHERE a = ANY('{6,2,6}')", "SELECT a FROM ar WHERE a = ANY('{}')"}) {
            PlannedStmt *stmt = bitmap_plan(sql);
            out.push_back(with_started(stmt, INSTRUMENT_ROWS, [](PlanNodeState *top) {
                // The three elements 6, 2 and 6 cause three scans with one entry each, hence
                // ran(3). The bitmap keeps a row once, so 6 is returned a single time and after 2.
                // With an empty array the node still runs, but it adds nothing.
                BitmapIndexScanNodeState *index = (BitmapIndexScanNodeState *) top->outerChild;
                std::string s = std::to_string(index->numArrayKeys) + " array key: " + fetch_all(top);
                return s + " | " + ran(&index->ps);
            }));
        }
        return out;
    });
    EXPECT_EQ(lines, (Lines{"1 array key: 2 6 | ran(3)", "1 array key:  | ran(0)"}));
}

// The index-only plan of sql (sequential and bitmap scans off).
PlannedStmt *index_only_plan(const char *sql)
{
    return plan_with(sql, false, true, false, true);
}

// Checks that the heap is visited only for entries on pages not marked all-visible, by reading the
// node's own count of heap fetches. The index holds both columns, so it can answer the queries
// alone.
TEST_F(IndexScans, IndexOnlyScansReadTheHeapOnlyWhereThePageIsNotAllVisible)
{
    Lines lines = db_->run([] {
        make_int_table("io", {"a", "b"}, 6);
        Lines out;
        create_index("CREATE INDEX io_ab ON io (a, b)");
        /* VACUUM commits the table and marks its pages all-visible. */
        for (const std::string &l : sql_rows("VACUUM io"))
            out.push_back(l);
        auto run = [](const char *sql, int col) {
            PlannedStmt *stmt = index_only_plan(sql);
            // The planner may prefer another scan. Saying so in the output is clearer than casting
            // the wrong node state below.
            if (find_plan(stmt->planTree, T_IndexOnlyScan) == nullptr)
                return std::string("no index-only scan");
            return with_started(stmt, 0, [col](PlanNodeState *top) {
                std::string s = fetch_all(top, col);
                return s + " | heap fetches " + std::to_string(((IndexOnlyScanNodeState *) top)->heapFetches);
            });
        };
        out.push_back("all visible: " + run("SELECT a FROM io WHERE a > 1", 1));
        out.push_back("column 2: " + run("SELECT b FROM io WHERE a > 3", 1));
        // Changing the row clears the page's all-visible mark, and all rows share that page. The
        // scan for a > 1 then visits the heap for entries 2, 3, 4, 5, 6 and 30, which makes 6
        // fetches for 5 rows, because the old entry 3 is looked up and found dead.
        for (const std::string &l : sql_rows("UPDATE io SET a = 30 WHERE a = 3"))
            out.push_back(l);
        out.push_back("after update: " + run("SELECT a FROM io WHERE a > 1", 1));
        /* An EvalPlanQual recheck cannot be answered from an index entry. */
        out.push_back("recheck: " + with_started(index_only_plan("SELECT a FROM io WHERE a > 1"), 0,
                                                 [](PlanNodeState *top) {
                                                     ExecutorState *estate = top->state;
                                                     // These arrays imitate the state of an EvalPlanQual
                                                     // recheck, with one slot for each range table entry.
                                                     // The query has one table, so slot 0 belongs to it.
                                                     // With its tuple marked as supplied, the scan takes
                                                     // the recheck path instead of reading the index.
                                                     estate->recheckTuples = palloc0_array<HeapTuple>(1);
                                                     estate->recheckTupleSet = palloc0_array<bool>(1);
                                                     estate->recheckScanDone = palloc0_array<bool>(1);
                                                     estate->recheckTupleSet[0] = true;
                                                     Datum value = Int32GetDatum(2);
                                                     bool isnull = false;
                                                     estate->recheckTuples[0] =
                                                         heap_form_tuple(ExecGetResultType(top), &value, &isnull);
                                                     return attempt([&] { fetch(top, 1); });
                                                 }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"all visible: 2 3 4 5 6 | heap fetches 0", "column 2: 40 50 60 | heap fetches 0",
                            "after update: 2 4 5 6 30 | heap fetches 6",
                            "recheck: XX000 EvalPlanQual recheck is not supported in index-only scans / "}));
}

} // namespace
