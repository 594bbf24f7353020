// The nested-loop, merge and hash join nodes run on planned joins over
// small tables: rows per join type, what each side is asked for
// (instrumentation), null keys, batches, rescans and refused plans.
#include "corvex.h"

#include "access/xact.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "executor/nodeHash.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "optimizer/cost.h"
#include "support/child_report.h"
#include "support/exec_plan.h"
#include "support/planner_query.h"
#include "support/sql_rows.h"
#include "support/template1_backend.h"
#include "utils/snapmgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The plan of sql with only one join method ("nestloop", "merge", "hash") enabled.
PlannedStmt *plan_by(const char *sql, const std::string &method)
{
    bool nl = enable_nestloop;
    bool mj = enable_mergejoin;
    bool hj = enable_hashjoin;
    enable_nestloop = method == "nestloop";
    enable_mergejoin = method == "merge";
    enable_hashjoin = method == "hash";
    PlannedStmt *stmt = plan_statement(sql);
    enable_nestloop = nl;
    enable_mergejoin = mj;
    enable_hashjoin = hj;
    return stmt;
}

// Drops Sort and Material nodes: the tests' tables are stored in key order already.
Plan *strip_sorts(Plan *plan)
{
    if (plan == nullptr)
        return nullptr;
    while (IsA(plan, Sort) || IsA(plan, Material))
        plan = plan->lefttree;
    plan->lefttree = strip_sorts(plan->lefttree);
    plan->righttree = strip_sorts(plan->righttree);
    return plan;
}

std::string row_text(TupleTableSlot *slot)
{
    std::string s;
    int n = slot->tts_tupleDescriptor->natts;
    for (int i = 1; i <= n; i++) {
        bool isnull;
        Datum d = slot_getattr(slot, i, &isnull);
        s += (i > 1 ? "," : "") + (isnull ? std::string("null") : std::to_string(DatumGetInt32(d)));
    }
    return s;
}

// Runs the plan to its end (sorted rows unless keepOrder); then inspect sees the state tree.
Lines run_plan(PlannedStmt *stmt, const std::function<void(PlanNodeState *, Lines &)> &inspect = {},
               bool keepOrder = false)
{
    Lines rows;
    std::vector<std::string> sent;
    QueryDesc *qd = CreateQueryDesc(stmt, "", GetTransactionSnapshot(), InvalidSnapshot, CreateRowCollector(&sent),
                                    nullptr, INSTRUMENT_ROWS);
    ExecutorStart(qd, 0);
    MemoryContext old = MemoryContextSwitchTo(qd->executorState->queryContext);
    for (;;) {
        TupleTableSlot *slot = ExecProcNode(qd->planState);
        if (TupIsNull(slot))
            break;
        rows.push_back(row_text(slot));
    }
    if (!keepOrder)
        std::sort(rows.begin(), rows.end());
    if (inspect)
        inspect(qd->planState, rows);
    MemoryContextSwitchTo(old);
    ExecutorEnd(qd);
    FreeQueryDesc(qd);
    return rows;
}

std::string join_kind(Plan *plan) { return std::to_string((int) ((Join *) plan)->jointype); }
std::string join_kind(PlanNodeState *top) { return join_kind(top->plan); }

double rows_of(PlanNodeState *node)
{
    return node->instrumentation == nullptr ? -1 : node->instrumentation->tupleCount + node->instrumentation->ntuples;
}

bool has_seq = false;

// seq(g): 1 .. 32768 by doubling, the source of the tables' rows.
void make_seq()
{
    sql_rows("CREATE TABLE seq (g int4)");
    sql_rows("INSERT INTO seq VALUES (1)");
    for (int step = 1; step < 32768; step *= 2)
        sql_rows("INSERT INTO seq SELECT g + " + std::to_string(step) + " FROM seq");
}

const std::vector<const char *> kTables = {
    "CREATE TABLE big (k int4, v int4)",
    "INSERT INTO big SELECT g, g FROM seq WHERE g <= 5000",
    "CREATE TABLE small (k int4, v int4)",
    "INSERT INTO small SELECT g, g * 10 FROM seq WHERE g <= 3",
    "CREATE TABLE empty (k int4, v int4)",
};

void setup(const std::vector<const char *> &stmts)
{
    if (!has_seq) {
        make_seq();
        has_seq = true;
    }
    for (const char *s : stmts) {
        Lines r = sql_rows(s);
        if (!r.empty() && r.back().rfind("ERROR", 0) == 0)
            throw std::runtime_error(std::string(s) + ": " + r.back());
    }
}

TEST(HashJoin, EmptySidesEndTheJoinOrFillTheOtherSide)
{
    Template1 db;
    Lines lines = db.run([] {
        setup(kTables);
        Lines out;
        auto probe = [&](const char *sql) {
            Lines rows = run_plan(plan_by(sql, "hash"), [&](PlanNodeState *top, Lines &rows) {
                out.push_back(join_kind(top) + " rows " + std::to_string(rows.size()) + " outer read " +
                              std::to_string((int) rows_of(top->outerChild)));
            });
            if (!rows.empty())
                out.push_back(rows.front() + " .. " + rows.back());
        };
        probe("SELECT big.k, empty.k FROM big JOIN empty ON big.k = empty.k");
        probe("SELECT big.k, empty.k FROM big LEFT JOIN empty ON big.k = empty.k");
        probe("SELECT big.k FROM big WHERE NOT EXISTS (SELECT 1 FROM empty WHERE empty.k = big.k)");
        /* A small outer side: every row null-extended, also by the full join. */
        probe("SELECT small.k, empty.k FROM small LEFT JOIN empty ON small.k = empty.k");
        probe("SELECT small.k, empty.k FROM small FULL JOIN empty ON small.k = empty.k");
        /* An empty outer side that looks large (its pages stay): the small side is hashed and output anyway. */
        setup({"CREATE TABLE hollow (k int4, v int4)", "INSERT INTO hollow SELECT g, g FROM seq WHERE g <= 20000",
               "DELETE FROM hollow"});
        probe("SELECT hollow.k, small.k FROM hollow RIGHT JOIN small ON hollow.k = small.k");
        probe("SELECT hollow.k, small.k FROM hollow FULL JOIN small ON hollow.k = small.k");
        return out;
    });
    EXPECT_EQ(lines, (Lines{"0 rows 0 outer read 1", "1 rows 5000 outer read 5000", "1,null .. 999,null",
                            "5 rows 5000 outer read 5000", "1 .. 999", "1 rows 3 outer read 3", "1,null .. 3,null",
                            "2 rows 3 outer read 3", "1,null .. 3,null", "3 rows 3 outer read 0", "null,1 .. null,3",
                            "2 rows 3 outer read 0", "null,1 .. null,3"}));
}

TEST(HashJoin, RowsFailingTheJoinConditionAreNoMatches)
{
    Template1 db;
    Lines lines = db.run([] {
        setup({"CREATE TABLE a (k int4, v int4)", "INSERT INTO a SELECT g, g FROM seq WHERE g <= 2000",
               "CREATE TABLE b (k int4, v int4)", "INSERT INTO b VALUES (1, 0)", "INSERT INTO b VALUES (2, 5)", "INSERT INTO b VALUES (2, 1)", "INSERT INTO b VALUES (3, 9)"});
        Lines out;
        run_plan(plan_by("SELECT a.k, b.v FROM a LEFT JOIN b ON a.k = b.k AND b.v > a.v", "hash"),
                 [&](PlanNodeState *top, Lines &rows) {
                     out.push_back(join_kind(top) + " filtered " +
                                   std::to_string((int) top->instrumentation->nfiltered1) + " rows " +
                                   std::to_string(rows.size()));
                     out.insert(out.end(), rows.begin(), rows.begin() + 4);
                 });
        return out;
    });
    /* (1,0) and (2,1) fail b.v > a.v: 1 and 2 are not matched by them, 2 matches (2,5). */
    EXPECT_EQ(lines, (Lines{"1 filtered 2 rows 2000", "1,null", "10,null", "100,null", "1000,null"}));
}

TEST(HashJoin, ManyBatchesGiveTheRowsOfOneAndSkipOrKeepInnerOnlyBatches)
{
    Template1 db;
    Lines lines = db.run([] {
        setup({"CREATE TABLE outer_one (k int4)", "INSERT INTO outer_one SELECT 7 FROM seq WHERE g <= 20000",
               "CREATE TABLE inner_many (k int4, v int4)",
               "INSERT INTO inner_many SELECT g, g FROM seq WHERE g <= 6000"});
        Lines out;
        int saved = work_mem;
        const char *joins[] = {"SELECT o.k, i.v FROM outer_one o JOIN inner_many i ON o.k = i.k",
                               "SELECT o.k, i.v FROM outer_one o RIGHT JOIN inner_many i ON o.k = i.k",
                               "SELECT o.k, i.v FROM outer_one o FULL JOIN inner_many i ON o.k = i.k"};
        for (const char *sql : joins) {
            for (int mode = 0; mode < 3; mode++) {
                work_mem = mode == 0 ? 65536 : 64;
                PlannedStmt *stmt = plan_by(sql, "hash");
                Plan *hash = stmt->planTree->righttree;
                /* Mode 1 starts with many batches, mode 2 with one that must grow while loading. */
                hash->lefttree->plan_rows = mode == 2 ? 1 : 6000;
                std::string batches;
                Lines rows = run_plan(stmt, [&](PlanNodeState *top, Lines &) {
                    JoinHashTable *t = ((HashJoinNodeState *) top)->hashTable;
                    batches = std::to_string(t->initialBatchCount) + "->" + std::to_string(t->batchCount);
                });
                out.push_back(join_kind(stmt->planTree) + " " + batches + " " + std::to_string(rows.size()) + " " +
                              rows.front() + " " + rows.back());
            }
        }
        work_mem = saved;
        return out;
    });
    /* Inner, right and full: one batch, many from the start, one growing to many; same rows each time. */
    EXPECT_EQ(lines, (Lines{"0 1->1 20000 7,7 7,7", "0 4->4 20000 7,7 7,7", "0 1->4 20000 7,7 7,7",
                            "3 1->1 25999 7,7 null,999", "3 4->4 25999 7,7 null,999", "3 1->4 25999 7,7 null,999",
                            "2 1->1 25999 7,7 null,999", "2 4->4 25999 7,7 null,999", "2 1->4 25999 7,7 null,999"}));
}

TEST(HashJoin, RescanKeepsAOneBatchTableUnlessTheInnerSideChanged)
{
    Template1 db;
    Lines lines = db.run([] {
        setup(kTables);
        Lines out;
        PlannedStmt *stmt = plan_by("SELECT big.k, small.v FROM big JOIN small ON big.k = small.k", "hash");
        run_plan(stmt, [&](PlanNodeState *top, Lines &rows) {
            PlanNodeState *hash = top->innerChild;
            auto loaded = [&] { return std::to_string((int) rows_of(hash)); };
            out.push_back(std::to_string(rows.size()) + " loaded " + loaded());
            ExecReScan(top);
            int n = 0;
            while (!TupIsNull(ExecProcNode(top)))
                n++;
            out.push_back(std::to_string(n) + " loaded " + loaded());
            hash->changedParams = bms_make_singleton(0);
            ExecReScan(top);
            n = 0;
            while (!TupIsNull(ExecProcNode(top)))
                n++;
            out.push_back(std::to_string(n) + " loaded " + loaded());
        });
        return out;
    });
    EXPECT_EQ(lines, (Lines{"3 loaded 3", "3 loaded 3", "3 loaded 6"}));
}

// Instrumentation counts the rows each node gave: a join stopped early must not read outer rows ahead of its need.
TEST(HashJoin, AnInstrumentedJoinStoppedEarlyReadsNoOuterRowAhead)
{
    Template1 db;
    Lines lines = db.run([] {
        setup(kTables);
        Lines out;
        PlannedStmt *stmt = plan_by("SELECT big.k FROM big JOIN small ON big.k = small.k LIMIT 2", "hash");
        out = run_plan(stmt, [&](PlanNodeState *top, Lines &rows) {
            PlanNodeState *join = top->outerChild;
            rows.push_back(std::string(nodeTag(join->outerChild) == T_SeqScanNodeState ? "scan" : "other") + " " +
                           std::to_string((int) rows_of(join->outerChild)));
        }, true);
        return out;
    });
    EXPECT_EQ(lines, (Lines{"1", "2", "scan 2"}));
}

size_t temp_files()
{
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator("base/qxsql_tmp", ec);
         !ec && it != std::filesystem::directory_iterator(); ++it)
        n++;
    return n;
}

const char *kManyBatches = "SET enable_nestloop = off; SET enable_mergejoin = off; SET work_mem = 64; ";

TEST(HashJoin, NoTemporaryFileOutlivesAManyBatchJoin)
{
    Template1 db;
    Lines lines = db.run([] {
        setup({"CREATE TABLE ta (k int4)", "INSERT INTO ta SELECT g FROM seq WHERE g <= 20000",
               "CREATE TABLE tb (k int4)", "INSERT INTO tb SELECT g FROM seq WHERE g <= 20000"});
        Lines out;
        /* Few rows, filtered at the join: the exchange holds all replies until the query ends. */
        Lines rows = sql_rows(std::string(kManyBatches) + "SELECT ta.k FROM ta JOIN tb ON ta.k = tb.k WHERE ta.k + tb.k > 39980");
        out.push_back(std::to_string(rows.size()) + " " + rows.back());
        out.push_back(std::to_string(temp_files()));
        /* Stopped after its first row, the join holds batch files; ending the query removes them. */
        int saved = work_mem;
        work_mem = 64;
        PlannedStmt *stmt = plan_by("SELECT ta.k FROM ta JOIN tb ON ta.k = tb.k", "hash");
        std::vector<std::string> sent;
        QueryDesc *qd = CreateQueryDesc(stmt, "", GetTransactionSnapshot(), InvalidSnapshot,
                                        CreateRowCollector(&sent), nullptr, 0);
        ExecutorStart(qd, 0);
        (void) ExecProcNode(qd->planState);
        out.push_back(temp_files() > 0 ? "files while running" : "no files while running");
        ExecutorEnd(qd);
        FreeQueryDesc(qd);
        work_mem = saved;
        out.push_back(std::to_string(temp_files()));
        return out;
    });
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, 3), "10 ");
    EXPECT_EQ(lines[1], "0");
    EXPECT_EQ(lines[2], "files while running");
    EXPECT_EQ(lines[3], "0");
}

TEST(HashJoin, NoTemporaryFileOutlivesAnErrorInAManyBatchJoin)
{
    Template1 db;
    Lines lines = db.run([] {
        setup({"CREATE TABLE ta (k int4)", "INSERT INTO ta SELECT g FROM seq WHERE g <= 20000",
               "CREATE TABLE tb (k int4)", "INSERT INTO tb SELECT g FROM seq WHERE g <= 20000"});
        Lines out;
        Lines r = sql_rows(std::string(kManyBatches) + "SELECT 1 / (ta.k - 15000) FROM ta JOIN tb ON ta.k = tb.k WHERE ta.k + tb.k BETWEEN 29990 AND 30010");
        out.push_back(r.back());
        out.push_back(std::to_string(temp_files()));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"ERROR 22012 division by zero", "0"}));
}

TEST(NestLoop, AntiAndSemiJoinsStopAtTheFirstMatch)
{
    Template1 db;
    Lines lines = db.run([] {
        setup({"CREATE TABLE o (k int4, v int4)", "INSERT INTO o VALUES (1, 1)", "INSERT INTO o VALUES (2, 2)", "INSERT INTO o VALUES (3, 3)",
               "CREATE TABLE i (k int4, v int4)", "INSERT INTO i VALUES (1, 0)", "INSERT INTO i VALUES (1, 1)", "INSERT INTO i VALUES (1, 2)", "INSERT INTO i VALUES (3, 3)", "INSERT INTO i VALUES (3, 3)"});
        Lines out;
        auto probe = [&](const char *sql) {
            PlannedStmt *stmt = plan_by(sql, "nestloop");
            stmt->planTree = strip_sorts(stmt->planTree);
            Lines rows = run_plan(stmt, [&](PlanNodeState *top, Lines &) {
                out.push_back(join_kind(top) + " inner read " + std::to_string((int) rows_of(top->innerChild)));
            });
            std::string s;
            for (const std::string &r : rows)
                s += r + " ";
            out.push_back(s);
        };
        probe("SELECT o.k FROM o WHERE NOT EXISTS (SELECT 1 FROM i WHERE i.k = o.k)");
        /* As a semi join under a filter that rejects every row: each outer row still stops at its first match. */
        PlannedStmt *semi = plan_by("SELECT o.k FROM o WHERE NOT EXISTS (SELECT 1 FROM i WHERE i.k = o.k)", "nestloop");
        semi->planTree = strip_sorts(semi->planTree);
        ((Join *) semi->planTree)->jointype = JoinKind::Semi;
        semi->planTree->qual = list_make1(makeBoolConst(false, false));
        Lines none = run_plan(semi, [&](PlanNodeState *top, Lines &) {
            out.push_back("semi inner read " + std::to_string((int) rows_of(top->innerChild)) + " filtered " +
                          std::to_string((int) top->instrumentation->nfiltered2) + " and " +
                          std::to_string((int) top->instrumentation->nfiltered1));
        });
        out.push_back(std::to_string(none.size()));
        /* Anti join: an unmatched outer row passes the filter or not, null-extended. */
        probe("SELECT o.k, i.v FROM o LEFT JOIN i ON i.k = o.k WHERE i.v IS NULL");
        return out;
    });
    /* o = 1 reads 1 inner row, o = 2 all 5, o = 3 four: 10, not 15; 2 and 3 fail the join condition 8 times. */
    EXPECT_EQ(lines, (Lines{"5 inner read 10", "2 ", "semi inner read 10 filtered 2 and 8", "0", "1 inner read 15",
                            "2,null "}));
}

TEST(NestLoop, OuterValuesReachTheInnerSideAsParameters)
{
    Template1 db;
    Lines lines = db.run([] {
        setup(kTables);
        Lines out;
        /* Empty outer side: the inner side never runs. */
        PlannedStmt *first = plan_by("SELECT empty.k FROM empty JOIN small ON empty.k < small.k", "nestloop");
        first->planTree = strip_sorts(first->planTree);
        run_plan(first,
                 [&](PlanNodeState *top, Lines &rows) {
                     PlanNodeState *inner = top->innerChild;
                     out.push_back(std::to_string(rows.size()) + " inner loops " +
                                   std::to_string((int) inner->instrumentation->nloops) +
                                   (inner->instrumentation->running ? " ran" : " idle"));
                 });
        /* Hand-made parameterised inner scan: small.k = $0, $0 from the outer row's first column. */
        PlannedStmt *stmt = plan_by("SELECT s1.k, s2.v FROM small s1, small s2 WHERE s2.k < s1.k", "nestloop");
        NestLoop *nl = (NestLoop *) stmt->planTree;
        Plan *inner = strip_sorts(nl->join.plan.righttree);
        nl->join.plan.righttree = inner;
        Param *p = makeNode(Param);
        p->paramkind = PARAM_EXECUTOR;
        p->paramid = 0;
        p->paramtype = INT4OID;
        p->paramtypmod = -1;
        p->location = -1;
        OpExpr *eq = makeNode(OpExpr);
        eq->opno = 96;
        eq->opfuncid = 65;
        eq->opresulttype = BOOLOID;
        eq->args = list_make2(makeVar(((Scan *) inner)->scanrelid, 1, INT4OID, -1, 0, 0), p);
        eq->location = -1;
        inner->qual = list_make1(eq);
        nl->join.joinqual = NIL;
        NestLoopParam *nlp = makeNode(NestLoopParam);
        nlp->paramno = 0;
        nlp->paramval = makeVar(OUTER_VAR, 1, INT4OID, -1, 0, 0);
        nl->nestParams = list_make1(nlp);
        stmt->nParamExec = 1;
        Lines rows = run_plan(stmt);
        std::string s;
        for (const std::string &r : rows)
            s += r + " ";
        out.push_back(s);
        return out;
    });
    EXPECT_EQ(lines, (Lines{"0 inner loops 0 idle", "1,10 2,20 3,30 "}));
}

const std::vector<const char *> kMergeTables = {
    "CREATE TABLE ml (k int4, v int4)",
    "INSERT INTO ml VALUES (1, 1)", "INSERT INTO ml VALUES (2, 2)", "INSERT INTO ml VALUES (2, 3)", "INSERT INTO ml VALUES (2, 4)", "INSERT INTO ml VALUES (4, 5)", "INSERT INTO ml VALUES (NULL, 6)", "INSERT INTO ml VALUES (NULL, 7)",
    "CREATE TABLE mr (k int4, v int4)",
    "INSERT INTO mr VALUES (2, 20)", "INSERT INTO mr VALUES (2, 21)", "INSERT INTO mr VALUES (3, 30)", "INSERT INTO mr VALUES (4, 40)", "INSERT INTO mr VALUES (NULL, 50)",
};

// A merge join over the stored (sorted) tables: rows in output order.
Lines merge_rows(const char *sql, const std::function<void(MergeJoin *)> &edit = {})
{
    PlannedStmt *stmt = plan_by(sql, "merge");
    stmt->planTree = strip_sorts(stmt->planTree);
    if (!IsA(stmt->planTree, MergeJoin))
        return {"not a merge join"};
    if (edit)
        edit((MergeJoin *) stmt->planTree);
    Lines out;
    std::string r = attempt([&] { out = run_plan(stmt, {}, true); });
    if (r != "ok")
        return {r};
    return out;
}

TEST(MergeJoin, NullKeysGroupsAndFills)
{
    Template1 db;
    Lines lines = db.run([] {
        setup(kMergeTables);
        Lines out;
        auto add = [&](const Lines &rows) {
            std::string s;
            for (const std::string &r : rows)
                s += r + " ";
            out.push_back(s);
        };
        add(merge_rows("SELECT ml.v, mr.v FROM ml JOIN mr ON ml.k = mr.k"));
        add(merge_rows("SELECT ml.v, mr.v FROM ml LEFT JOIN mr ON ml.k = mr.k"));
        add(merge_rows("SELECT ml.v, mr.v FROM ml FULL JOIN mr ON ml.k = mr.k"));
        add(merge_rows("SELECT ml.v FROM ml WHERE NOT EXISTS (SELECT 1 FROM mr WHERE mr.k = ml.k)"));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"2,20 2,21 3,20 3,21 4,20 4,21 5,40 ",
                            "1,null 2,20 2,21 3,20 3,21 4,20 4,21 5,40 6,null 7,null ",
                            "1,null 2,20 2,21 3,20 3,21 4,20 4,21 null,30 5,40 6,null 7,null null,50 ",
                            "1 6 7 "}));
}

TEST(MergeJoin, StrategiesAndNonConstantConditionsOfFilledInnerSides)
{
    Template1 db;
    Lines lines = db.run([] {
        setup(kMergeTables);
        setup({"CREATE TABLE dl (k int4, v int4)", "INSERT INTO dl VALUES (3, 1)", "INSERT INTO dl VALUES (3, 2)", "INSERT INTO dl VALUES (2, 3)", "INSERT INTO dl VALUES (1, 4)",
               "CREATE TABLE dr (k int4, v int4)", "INSERT INTO dr VALUES (3, 10)", "INSERT INTO dr VALUES (1, 30)", "INSERT INTO dr VALUES (1, 31)"});
        Lines out;
        auto add = [&](const Lines &rows) {
            std::string s;
            for (const std::string &r : rows)
                s += r + " ";
            out.push_back(s);
        };
        auto strategy = [](int st) { return [st](MergeJoin *mj) { mj->mergeStrategies[0] = st; }; };
        add(merge_rows("SELECT ml.v, mr.v FROM ml JOIN mr ON ml.k = mr.k", strategy(2)));
        /* Descending input: joined in full with strategy 5; read as ascending, outer 2 skips the inner 1s. */
        add(merge_rows("SELECT dl.v, dr.v FROM dl JOIN dr ON dl.k = dr.k", strategy(5)));
        add(merge_rows("SELECT dl.v, dr.v FROM dl JOIN dr ON dl.k = dr.k", strategy(1)));
        auto extra = [](MergeJoin *mj) { mj->join.joinqual = list_make1(copyObject(linitial(mj->mergeclauses))); };
        add(merge_rows("SELECT ml.v, mr.v FROM ml FULL JOIN mr ON ml.k = mr.k", extra));
        add(merge_rows("SELECT ml.v, mr.v FROM ml LEFT JOIN mr ON ml.k = mr.k", [&](MergeJoin *mj) {
            extra(mj);
            mj->join.jointype = JoinKind::Right;
        }));
        add(merge_rows("SELECT ml.v, mr.v FROM ml FULL JOIN mr ON ml.k = mr.k", [](MergeJoin *mj) {
            mj->join.joinqual = list_make1(makeBoolConst(false, false));
        }));
        return out;
    });
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "XX000 unsupported mergejoin strategy 2 /  ");
    EXPECT_EQ(lines[1], "1,10 2,10 4,30 4,31 ");
    EXPECT_EQ(lines[2], "1,10 2,10 ");
    lines.erase(lines.begin() + 1);
    EXPECT_EQ(lines[2], "0A000 FULL JOIN is only supported with merge-joinable join conditions /  ");
    EXPECT_EQ(lines[3], "0A000 RIGHT JOIN is only supported with merge-joinable join conditions /  ");
    /* Constant false: no pair joins, all 7 left and 5 right rows come out unmatched in merge order. */
    EXPECT_EQ(lines[4], "1,null null,20 null,21 2,null 3,null 4,null null,30 null,40 null,50 5,null 6,null 7,null ");
}

} // namespace
