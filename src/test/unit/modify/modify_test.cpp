// INSERT, UPDATE and DELETE from SQL text on template1's catalogs: rows
// written, counted and returned, the subplan's output checked against the
// table, index entries kept (none for a heap-only update), the read-only
// check, and rows that the command itself changed before it reached them.
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_proc_fn.h"
#include "executor/executor.h"
#include "miscadmin.h"
#include "modify/modify_sql.h"
#include "nodes/makefuncs.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "support/child_report.h"
#include "support/exec_plan.h"
#include "support/planner_query.h"
#include "support/template1_backend.h"
#include "utils/oid.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class Modify : public Template1Suite<Modify> {};

// A (sql, expected) pair: the statement's line from sql_line.
struct Case {
    const char *sql;
    const char *expected;
};

// Runs the cases in order in one backend and compares line by line.
void run_cases(const Template1 &db, const std::function<void()> &setup, const std::vector<Case> &cases)
{
    Lines lines = db.run([&] {
        setup();
        Lines out;
        for (const Case &c : cases)
            out.push_back(sql_line(c.sql));
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << cases[i].sql;
}

// A B-tree index on column 1 of the table.
Oid make_int_index(Oid relid, const char *name, bool unique)
{
    constexpr Oid kBtree = 403, kInt4Ops = 1978;
    Relation heap = heap_open(relid, ShareLock);
    IndexInfo *info = makeNode(IndexInfo);
    info->ii_NumIndexAttrs = 1;
    info->ii_KeyAttrNumbers = palloc_array<int16>(2);
    info->ii_KeyAttrNumbers[0] = 1;
    info->ii_Unique = unique;
    info->ii_ReadyForInserts = true;
    Oid coll[1] = {InvalidOid}, opclass[1] = {kInt4Ops};
    int16 options[1] = {0};
    Oid idx = index_create(heap, name, InvalidOid, InvalidOid, info, list_make1(pstrdup("a")), kBtree, InvalidOid,
                           coll, opclass, options, Datum(0), false, false, false, false, true, false, false);
    heap_close(heap, NoLock);
    CommandCounterIncrement();
    return idx;
}

// The entries on the single leaf page of a small B-tree (its root, block 1).
int leaf_entries(Oid indexid)
{
    Relation index = index_open(indexid, AccessShareLock);
    Buffer buf = ReadBuffer(index, 1);
    LockBuffer(buf, CONTENT_SHARE);
    int n = PageGetMaxOffsetNumber(BufferGetPage(buf));
    UnlockReleaseBuffer(buf);
    index_close(index, AccessShareLock);
    return n;
}

TEST_F(Modify, RowsAreWrittenCountedAndReturned)
{
    run_cases(*db_, [] { make_int_table("t", {"a", "b"}, 3); },
              {
                  {"INSERT INTO t VALUES (4, 40)", "1 rows"},
                  {"INSERT INTO t (b, a) VALUES (50, 5) RETURNING a, b, a + b", "5,50,55 1 rows"},
                  {"SELECT a, b FROM t", "1,10 2,20 3,30 4,40 5,50 5 rows"},
                  {"UPDATE t SET b = b + 1 WHERE a < 3", "2 rows"},
                  {"UPDATE t SET b = 0 WHERE a > 100", "0 rows"},
                  {"UPDATE t SET a = a * 10 WHERE a = 4 RETURNING a, b", "40,40 1 rows"},
                  // RETURNING of DELETE gives the values of the deleted rows.
                  {"DELETE FROM t WHERE a = 1 OR a = 5 RETURNING b, a", "50,5 11,1 2 rows"},
                  {"DELETE FROM t WHERE a = 1", "0 rows"},
                  {"SELECT a, b FROM t", "3,30 2,21 40,40 3 rows"},
                  {"DELETE FROM t", "3 rows"},
                  {"SELECT a FROM t", "0 rows"},
              });
}

// A row that breaks a NOT NULL column is refused before it is written, on INSERT and on UPDATE.
TEST_F(Modify, ConstraintsAreCheckedBeforeRowsAreWritten)
{
    run_cases(*db_,
              [] {
                  TupleDesc desc = CreateTemplateTupleDesc(2, false);
                  TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
                  TupleDescInitEntry(desc, 2, "b", INT4OID, -1, 0);
                  desc->attrs[0]->attnotnull = true;
                  heap_create_with_catalog("n", QX_CATALOG_NAMESPACE, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
                                           BOOTSTRAP_SUPERUSERID, desc, NIL, 'r', 'p', false, false, true, 0,
                                           COMMIT_ACTION_NONE, 0, false, true);
                  CommandCounterIncrement();
              },
              {
                  {"INSERT INTO n VALUES (NULL, 1)", "23502 null value in column \"a\" violates not-null constraint / "
                                                     "Failing row contains (null, 1)."},
                  {"INSERT INTO n VALUES (1, NULL)", "1 rows"},
                  {"UPDATE n SET a = NULL, b = 2", "23502 null value in column \"a\" violates not-null constraint / "
                                                   "Failing row contains (null, 2)."},
                  {"SELECT a, b FROM n", "1,null 1 rows"},
              });
}

// An INSERT counted once records its row's position for the current-tid functions, and lastOid the new OID.
TEST_F(Modify, InsertSetsLastOidAndGivesRowsOfOidTablesFreshOids)
{
    Lines lines = db_->run([] {
        TupleDesc desc = CreateTemplateTupleDesc(1, true);
        TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
        heap_create_with_catalog("o", QX_CATALOG_NAMESPACE, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
                                 BOOTSTRAP_SUPERUSERID, desc, NIL, 'r', 'p', false, false, true, 0,
                                 COMMIT_ACTION_NONE, 0, false, true);
        CommandCounterIncrement();
        Lines out;
        Oid last[2] = {InvalidOid, InvalidOid};
        for (int i = 0; i < 2; i++) {
            PlannedStmt *stmt = plan_statement("INSERT INTO o VALUES (1)");
            std::vector<std::string> rows;
            PushActiveSnapshot(GetTransactionSnapshot());
            QueryDesc *qd = CreateQueryDesc(stmt, "", GetActiveSnapshot(), InvalidSnapshot,
                                            CreateRowCollector(&rows), nullptr, 0);
            ExecutorStart(qd, 0);
            ExecutorRun(qd, ScanDirectionKind::Forward, 0);
            last[i] = qd->executorState->lastOid;
            ExecutorFinish(qd);
            ExecutorEnd(qd);
            FreeQueryDesc(qd);
            PopActiveSnapshot();
            CommandCounterIncrement();
        }
        out.push_back(last[0] != InvalidOid && last[1] != InvalidOid && last[0] != last[1] ? "fresh" : "not fresh");
        // Copying rows with their OIDs still gives each copy a new one.
        out.push_back(sql_line("INSERT INTO o SELECT a FROM o"));
        std::vector<std::string> oids = run_sql("SELECT oid FROM o");
        oids.pop_back();
        std::sort(oids.begin(), oids.end());
        bool distinct = std::adjacent_find(oids.begin(), oids.end()) == oids.end() && oids.size() == 4;
        out.push_back(distinct ? "4 distinct" : "not distinct");
        return out;
    });
    EXPECT_EQ(lines, (Lines{"fresh", "2 rows", "4 distinct"}));
}

// The subplan's columns must match the table's one for one: exactly as many accepted, one fewer or one more refused.
TEST_F(Modify, PlanOutputIsCheckedAgainstTheTable)
{
    Lines lines = db_->run([] {
        make_int_table("t", {"a", "b"}, 0);
        Lines out;
        auto with_targets = [](const char *sql, const std::function<void(Plan *)> &edit) {
            return attempt([&] {
                PlannedStmt *stmt = plan_statement(sql);
                Plan *sub = (Plan *) linitial(((ModifyTable *) stmt->planTree)->plans);
                edit(sub);
                (void) run_plan(stmt, sql);
            });
        };
        out.push_back(with_targets("INSERT INTO t VALUES (1, 2)", [](Plan *) {}));
        out.push_back(with_targets("INSERT INTO t VALUES (1, 2)", [](Plan *sub) {
            sub->targetlist = list_truncate(sub->targetlist, 1);
        }));
        out.push_back(with_targets("INSERT INTO t VALUES (1, 2)", [](Plan *sub) {
            TargetEntry *extra = (TargetEntry *) copyObject(llast(sub->targetlist));
            extra->resno = 3;
            sub->targetlist = lappend(sub->targetlist, extra);
        }));
        out.push_back(with_targets("INSERT INTO t VALUES (1, 2)", [](Plan *sub) {
            TargetEntry *second = (TargetEntry *) llast(sub->targetlist);
            second->expr = (Expr *) makeConst(TEXTOID, -1, InvalidOid, -1, PointerGetDatum(cstring_to_text("x")), false, false);
        }));
        // UPDATE's subplan has its junk ctid beside the new row; junk entries are not columns.
        out.push_back(with_targets("UPDATE t SET b = 1", [](Plan *sub) {
            ListItem *lc;
            List *kept = NIL;
            foreach (lc, sub->targetlist) {
                TargetEntry *tle = (TargetEntry *) lfirst(lc);
                if (tle->resjunk || tle->resno == 1)
                    kept = lappend(kept, tle);
            }
            sub->targetlist = kept;
        }));
        out.push_back(with_targets("UPDATE t SET b = 1", [](Plan *sub) {
            ListItem *lc;
            foreach (lc, sub->targetlist)
                ((TargetEntry *) lfirst(lc))->resjunk = false;
        }));
        out.push_back(with_targets("DELETE FROM t", [](Plan *sub) {
            ListItem *lc;
            foreach (lc, sub->targetlist)
                ((TargetEntry *) lfirst(lc))->resname = pstrdup("other");
        }));
        return out;
    });
    const char *mismatch = "42804 table row type and query-specified row type do not match / ";
    EXPECT_EQ(lines, (Lines{"ok", std::string(mismatch) + "Query has too few columns.",
                            std::string(mismatch) + "Query has too many columns.",
                            std::string(mismatch) + "Table has type integer at ordinal position 2, but query expects text.",
                            std::string(mismatch) + "Query has too few columns.",
                            std::string(mismatch) + "Query has too many columns.",
                            "XX000 could not find junk ctid column / "}));
}

// A dropped column takes a null of any type and nothing else.
TEST_F(Modify, DroppedColumnsTakeOnlyNulls)
{
    Lines lines = db_->run([] {
        Oid relid = make_int_table("t", {"a", "gone", "c"}, 1);
        RemoveAttributeById(relid, 2);
        CommandCounterIncrement();
        Lines out;
        out.push_back(sql_line("INSERT INTO t VALUES (2, 20)"));
        out.push_back(attempt([] {
            const char *sql = "INSERT INTO t VALUES (3, 30)";
            PlannedStmt *stmt = plan_statement(sql);
            Plan *sub = (Plan *) linitial(((ModifyTable *) stmt->planTree)->plans);
            TargetEntry *dropped = (TargetEntry *) lsecond(sub->targetlist);
            dropped->expr = (Expr *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(7), false, true);
            (void) run_plan(stmt, sql);
        }));
        out.push_back(table_rows("t"));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"1 rows",
                            "42804 table row type and query-specified row type do not match / Query provides a value "
                            "for a dropped column at ordinal position 2.",
                            "1,100 2,20"}));
}

TEST_F(Modify, ReadOnlyTransactionsWriteOnlyTemporaryTables)
{
    Lines lines = db_->run([] {
        make_int_table("perm", {"a"}, 1);
        make_int_table("tmp", {"a"}, 1, LookupCreationNamespace("qx_temp"), 't');
        XactReadOnly = true;
        Lines out{sql_line("INSERT INTO perm VALUES (2)"), sql_line("UPDATE perm SET a = 3"),
                  sql_line("DELETE FROM perm"), sql_line("INSERT INTO tmp VALUES (2)"),
                  sql_line("UPDATE tmp SET a = a + 10"), sql_line("SELECT a FROM perm")};
        XactReadOnly = false;
        out.push_back(table_rows("tmp", "a"));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"25006 cannot execute INSERT in a read-only transaction / ",
                            "25006 cannot execute UPDATE in a read-only transaction / ",
                            "25006 cannot execute DELETE in a read-only transaction / ", "1 rows", "2 rows",
                            "1 1 rows", "11 12"}));
}

// Indexes get an entry for each inserted row and each new version, except a
// heap-only one: an update that changed no indexed column and stayed on its page.
TEST_F(Modify, IndexEntriesFollowRowsButNotHeapOnlyVersions)
{
    Lines lines = db_->run([] {
        Oid relid = make_int_table("t", {"a", "b"}, 3);
        Oid idx = make_int_index(relid, "t_a", true);
        Lines out;
        auto step = [&](const char *sql) {
            std::string line = sql_line(sql);
            out.push_back(line + " -> " + std::to_string(leaf_entries(idx)));
        };
        out.push_back("built -> " + std::to_string(leaf_entries(idx)));
        step("INSERT INTO t VALUES (4, 40)");
        step("UPDATE t SET b = b + 1");
        step("UPDATE t SET a = a + 100 WHERE a = 1");
        step("INSERT INTO t VALUES (2, 0)");
        step("UPDATE t SET a = 3 WHERE a = 2");
        step("DELETE FROM t WHERE a = 4");
        out.push_back(table_rows("t"));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"built -> 3", "1 rows -> 4", "4 rows -> 4", "1 rows -> 5",
                            "23505 duplicate key value violates unique constraint \"t_a\" / Key (a)=(2) already "
                            "exists. -> 5",
                            "23505 duplicate key value violates unique constraint \"t_a\" / Key (a)=(3) already "
                            "exists. -> 5",
                            "1 rows -> 5", "2,21 3,31 101,11"}));
}

// A row changed twice by one command (a second match of the same row) keeps
// its first change; a row that an operation started by the command changed
// before the command reached it is an error, never a silent skip.
TEST_F(Modify, RowsAlreadyChangedByTheCommandOrWhatItStarted)
{
    Lines lines = db_->run([] {
        Oid relid = make_int_table("t", {"a", "b"}, 3);
        oidvector *args = buildoidvector(std::vector<Oid>{OIDOID, INT4OID}.data(), 2);
        ProcedureCreate("bump_row", QX_CATALOG_NAMESPACE, false, false, INT4OID, BOOTSTRAP_SUPERUSERID, ClanguageId,
                        InvalidOid, "bump_row", MODIFY_TEST_MODULE, false, false, false, false, true, 'v', args, 0,
                        0, 0, NIL, 0, 1, 0);
        CommandCounterIncrement();
        std::string oid = std::to_string(relid);
        Lines out;
        // The set-returning target list gives two rows for row 1, both naming its ctid.
        out.push_back(sql_line("UPDATE t SET b = generate_series(7, 8) WHERE a = 1"));
        out.push_back(table_rows("t"));
        std::string bump_self = "UPDATE t SET b = bump_row(" + oid + ", a) WHERE a = 2";
        out.push_back(sql_line(bump_self.c_str()));
        // Row 3 changed by the call made for row 2, before the scan reaches it.
        std::string bump_later = "UPDATE t SET b = bump_row(" + oid + ", 3) WHERE a >= 2";
        out.push_back(sql_line(bump_later.c_str()));
        std::string bump_delete = "DELETE FROM t WHERE bump_row(" + oid + ", a) = 0 AND a = 3";
        out.push_back(sql_line(bump_delete.c_str()));
        // The function changing only rows the command does not touch is no conflict.
        std::string bump_other = "UPDATE t SET b = bump_row(" + oid + ", 1) WHERE a = 3";
        out.push_back(sql_line(bump_other.c_str()));
        out.push_back(table_rows("t"));
        return out;
    });
    const char *updated = "27000 row to be updated was already changed by an operation the current command started / ";
    EXPECT_EQ(lines, (Lines{"1 rows", "2,20 3,30 1,7", updated, updated,
                            "27000 row to be deleted was already changed by an operation the current command started / ",
                            "1 rows", "2,20 1,1007 3,0"}));
}

// Statements reading through a snapshot taken before another transaction
// changed their rows and committed: in read committed an UPDATE or DELETE
// follows the row to its newest version and decides again on it (a row that
// no longer qualifies or is gone is skipped without error); under repeatable
// read the first such row is a serialization failure.
TEST_F(Modify, RowsChangedAfterTheSnapshotAreRecheckedOnTheirNewestVersion)
{
    // Its own cluster: it commits, and the suite's cluster must stay as the other tests expect it.
    Template1 db;
    Lines lines = db.run([] {
        Oid relid = make_int_table("t", {"a", "b"}, 6);
        CommitTransactionCommand();
        StartTransactionCommand();
        // Kept by value (a copy lives in transaction memory, and one is freed when
        // its last user lets go): each statement gets a copy of its own.
        // Nothing else runs, so it lists no transactions.
        SnapshotData taken = *GetTransactionSnapshot();
        if (taken.runningXidCount != 0 || taken.runningSubxidCount != 0)
            elog(ERROR, "another transaction is running");
        Relation rel = heap_open(relid, RowExclusiveLock);
        auto change = [&](int32 a, int32 newa, int32 newb) {
            HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
            while (HeapTuple tup = heap_getnext(scan, ScanDirectionKind::Forward)) {
                bool isnull;
                if (DatumGetInt32(heap_getattr(tup, 1, RelationGetDescr(rel), &isnull)) != a)
                    continue;
                if (newa == 0) {
                    simple_heap_delete(rel, &tup->t_self);
                } else {
                    Datum values[2] = {Int32GetDatum(newa), Int32GetDatum(newb)};
                    bool nulls[2] = {false, false};
                    simple_heap_update(rel, &tup->t_self, heap_form_tuple(RelationGetDescr(rel), values, nulls));
                }
            }
            heap_endscan(scan);
        };
        change(1, 1, 11);
        change(2, 20, 20);
        change(3, 0, 0);
        change(4, 4, 41);
        change(5, 5, 51);
        change(6, 6, 61);
        heap_close(rel, NoLock);
        CommitTransactionCommand();
        StartTransactionCommand();
        Lines out;
        for (const char *sql : {"UPDATE t SET b = b + 1 WHERE a = 1", "UPDATE t SET b = b + 1 WHERE a = 2",
                                "UPDATE t SET b = 0 WHERE a = 3", "DELETE FROM t WHERE a = 3",
                                "DELETE FROM t WHERE a = 5 RETURNING a, b"})
            out.push_back(sql_line(sql, CopySnapshot(&taken)));
        XactIsoLevel = XACT_REPEATABLE_READ;
        out.push_back(sql_line("UPDATE t SET b = 0 WHERE a = 4", CopySnapshot(&taken)));
        out.push_back(sql_line("DELETE FROM t WHERE a = 6", CopySnapshot(&taken)));
        XactIsoLevel = XACT_READ_COMMITTED;
        out.push_back(table_rows("t"));
        return out;
    });
    const char *serialization = "40001 could not serialize access due to concurrent update / ";
    EXPECT_EQ(lines, (Lines{"1 rows", "0 rows", "0 rows", "0 rows", "5,51 1 rows", serialization, serialization,
                            "20,20 4,41 6,61 1,12"}));
}

TEST_F(Modify, InternalMisusesAreRefused)
{
    Lines lines = db_->run([] {
        make_int_table("t", {"a"}, 2);
        Lines out;
        auto started = [](const char *sql, const std::function<void(QueryDesc *)> &fn) {
            return attempt([&] {
                std::vector<std::string> rows;
                PushActiveSnapshot(GetTransactionSnapshot());
                QueryDesc *qd = CreateQueryDesc(plan_statement(sql), sql, GetActiveSnapshot(), InvalidSnapshot,
                                                CreateRowCollector(&rows), nullptr, 0);
                ExecutorStart(qd, 0);
                fn(qd);
                ExecutorEnd(qd);
                FreeQueryDesc(qd);
                PopActiveSnapshot();
            });
        };
        out.push_back(started("UPDATE t SET a = 1", [](QueryDesc *qd) { ExecReScan(qd->planState); }));
        out.push_back(started("DELETE FROM t", [](QueryDesc *qd) {
            bool set = true;
            qd->executorState->recheckTuples = (HeapTuple *) &set;
            (void) ExecProcNode(qd->planState);
        }));
        // Once done, the node returns nothing more (finish calls it again).
        out.push_back(started("DELETE FROM t", [](QueryDesc *qd) {
            ExecutorRun(qd, ScanDirectionKind::Forward, 0);
            uint64 first = qd->executorState->processed;
            qd->executorState->processed = 0;
            if (!TupIsNull(ExecProcNode(qd->planState)) || qd->executorState->processed != 0 || first != 2)
                elog(ERROR, "ran twice");
            ExecutorFinish(qd);
        }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"XX000 ExecReScanModifyTable is not implemented / ",
                            "XX000 ModifyTable should not be called during EvalPlanQual / ", "ok"}));
}

} // namespace
