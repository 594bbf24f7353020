// The executor's entry points on template1's catalogs: runs with a count
// continue where the previous one stopped, a run without movement only
// starts and shuts down the destination, the read-only check spares the
// session's temporary tables, and the privilege check of the range table
// works down to columns.
#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/qx_oids.h"
#include "catalog/namespace.h"
#include "executor/executor.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "support/child_report.h"
#include "support/exec_plan.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"
#include "utils/acl.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// "startup", rows first .. last, "shutdown".
Lines run_lines(int first, int last)
{
    // If last is less than first, no row is added, so run_lines(1, 0) describes a run that starts
    // and shuts down without rows.
    Lines out{"startup"};
    for (int i = first; i <= last; i++)
        out.push_back(std::to_string(i));
    out.push_back("shutdown");
    return out;
}

Lines concat(std::initializer_list<Lines> parts)
{
    // The "--" between parts mirrors what run_select puts between two runs of the same query. It
    // is added only when something is already there, so the result does not begin with one.
    Lines out;
    for (const Lines &p : parts) {
        if (!out.empty())
            out.push_back("--");
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Each run sends its own startup and shutdown, while the position in the plan is kept between
// runs. This is what lets a caller fetch a result in portions.
TEST(ExecutorEntry, RunsWithACountContinueAndNoMovementSendsNothing)
{
    Template1 db;
    Lines lines = db.run([] {
        make_int_table("t", {"a"}, 12);
        Lines out;
        auto show = [&](const Lines &rows) {
            std::string s;
            for (const std::string &r : rows)
                s += (s.empty() ? "" : " ") + r;
            out.push_back(s);
        };
        // The 12 rows come as 1 to 5, 6 to 10, and then 11 and 12, since a count of 0 means no
        // limit.
        show(run_select(plan_select("SELECT a FROM t"), {5, 5, 0}));
        // Here 0 would also mean all rows, so it is the direction alone that keeps rows from being
        // sent.
        show(run_select(plan_select("SELECT a FROM t"), {0}, ScanDirectionKind::NoMovement));
        /* Exactly the count: the 12th row is the last one sent. */
        show(run_select(plan_select("SELECT a FROM t WHERE a > 9"), {3, 1}));
        return out;
    });
    // This builds the expected side in the same form as show builds the actual one: all lines of a
    // case joined by single blanks.
    auto joined = [](const Lines &rows) {
        std::string s;
        for (const std::string &r : rows)
            s += (s.empty() ? "" : " ") + r;
        return s;
    };
    // The size is asserted first because the checks below index three elements. On failure the
    // last line is printed, if there is one.
    ASSERT_EQ(lines.size(), 3u) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[0], joined(concat({run_lines(1, 5), run_lines(6, 10), run_lines(11, 12)})));
    EXPECT_EQ(lines[1], "startup shutdown");
    EXPECT_EQ(lines[2], joined(concat({run_lines(10, 12), run_lines(1, 0)})));
}

// An INSERT plan as the planner would make it: the target is entry 1 and a
// result relation, its one row (a = 1) computed by a Result.
PlannedStmt *insert_plan(Oid relid)
{
    // The relation is named by OID with its kind filled in, so no parsing or planning is involved.
    // requiredPerms and modifiedCols are what the privilege check at start reads.
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RE_RELATION;
    rte->relid = relid;
    rte->relkind = 'r';
    rte->requiredPerms = ACL_INSERT;
    // Column numbers are shifted by FirstLowInvalidHeapAttributeNumber, since system columns have
    // negative numbers and a bitmap set cannot hold those.
    rte->modifiedCols = bms_make_singleton(1 - FirstLowInvalidHeapAttributeNumber);
    Result *row = makeNode(Result);
    // The constant is a 4-byte int4, not null and passed by value.
    Expr *one = (Expr *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(1), false, true);
    row->plan.targetlist = list_make1(makeTargetEntry(one, 1, pstrdup("a"), false));
    ModifyTable *mt = makeNode(ModifyTable);
    mt->operation = CommandType::Insert;
    mt->canSetTag = true;
    // These lists hold range table indexes, which start at 1. ModifyTable and the statement both
    // have to name the entry, so a change to the range table's order must be made in both.
    mt->resultRelations = list_make1_int(1);
    mt->plans = list_make1(row);
    PlannedStmt *stmt = makeNode(PlannedStmt);
    stmt->commandType = CommandType::Insert;
    stmt->canSetTag = true;
    stmt->planTree = &mt->plan;
    stmt->rtable = list_make1(rte);
    stmt->resultRelations = list_make1_int(1);
    return stmt;
}

// A Result's row type is built by the plan's first run and kept in the plan
// for the runs after it; a run asking for OIDs gets a type of its own (the
// kept one has none); a copy of the plan keeps nothing of the original's.
TEST(ExecutorEntry, AResultKeepsItsRowTypeInThePlanForLaterRuns)
{
    // The plan is built by hand so that the test keeps a pointer to the Result and can look at
    // resultDesc between runs. It reads only a constant, so it needs no range table.
    Template1 db;
    Lines lines = db.run([] {
        Result *row = makeNode(Result);
        Expr *seven = (Expr *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(7), false, true);
        row->plan.targetlist = list_make1(makeTargetEntry(seven, 1, pstrdup("a"), false));
        PlannedStmt *stmt = makeNode(PlannedStmt);
        stmt->commandType = CommandType::Select;
        stmt->canSetTag = true;
        stmt->planTree = &row->plan;
        Lines out;
        auto run = [&](const char *what, int eflags) {
            std::vector<std::string> rows;
            QueryDesc *qd = CreateQueryDesc(stmt, "", GetTransactionSnapshot(), InvalidSnapshot,
                                            CreateRowCollector(&rows), nullptr, 0);
            ExecutorStart(qd, eflags);
            // The descriptor is compared before ExecutorEnd, which clears it in the query
            // descriptor. Comparing pointers and not contents is the point: a run that built an
            // equal type again would print "no".
            TupleDesc desc = qd->tupleDesc;
            std::string line = std::string(what) + ": kept " + (desc == row->resultDesc ? "yes" : "no") +
                               " oids " + (desc->tdhasoid ? "yes" : "no") + " natts " + std::to_string(desc->natts);
            ExecutorRun(qd, ScanDirectionKind::Forward, 0);
            ExecutorEnd(qd);
            FreeQueryDesc(qd);
            // The collected rows are strings in the test's own vector, so they can still be read
            // after the query descriptor is gone.
            for (const std::string &r : rows)
                line += " " + r;
            out.push_back(line);
        };
        out.push_back(std::string("before: ") + (row->resultDesc == nullptr ? "none" : "kept"));
        run("first", 0);
        // This pointer is checked again after all runs. If the run with OIDs had replaced the kept
        // type, the comparison below would print "no".
        TupleDesc kept = row->resultDesc;
        run("second", 0);
        run("with oids", ExecFlagWithOids);
        // Asking explicitly for no OIDs fits the kept type, so this run uses it again, right after
        // one that could not.
        run("without", ExecFlagWithoutOids);
        out.push_back(std::string("same: ") + (row->resultDesc == kept ? "yes" : "no"));
        // A cached descriptor belongs to the plan it was built for, so copyObject must leave the
        // field empty. Sharing the pointer would tie the copy to the original's memory.
        Result *copy = (Result *) copyObject(row);
        out.push_back(std::string("copy: ") + (copy->resultDesc == nullptr ? "none" : "kept"));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"before: none", "first: kept yes oids no natts 1 startup 7 shutdown",
                            "second: kept yes oids no natts 1 startup 7 shutdown",
                            "with oids: kept no oids yes natts 1 startup 7 shutdown",
                            "without: kept yes oids no natts 1 startup 7 shutdown", "same: yes", "copy: none"}));
}

std::string start_and_end(PlannedStmt *stmt)
{
    // The plan is started and ended but not run, so an INSERT plan writes no row. That is enough
    // for the checks tested here, which take place in ExecutorStart. The result is "ok" or the
    // error's code and message, and after an error the calls behind it are skipped.
    return attempt([&] {
        std::vector<std::string> rows;
        QueryDesc *qd = CreateQueryDesc(stmt, "", GetTransactionSnapshot(), InvalidSnapshot,
                                        CreateRowCollector(&rows), nullptr, 0);
        ExecutorStart(qd, 0);
        ExecutorEnd(qd);
        FreeQueryDesc(qd);
    });
}

// The same INSERT plan is tried on a permanent and on a temporary table, so the difference can
// only come from the target.
TEST(ExecutorEntry, ReadOnlyTransactionsRefuseWritesExceptToTemporaryTables)
{
    Template1 db;
    Lines lines = db.run([] {
        Oid perm = make_int_table("perm", {"a"}, 1);
        // The table goes into the session's temporary namespace and has persistence 't'.
        Oid temp = make_int_table("tmp", {"a"}, 1, LookupCreationNamespace("qx_temp"), 't');
        // Creating tables writes to the catalogs, so all setup comes before the transaction is
        // made read-only.
        PlannedStmt *select = plan_select("SELECT a FROM perm");
        XactReadOnly = true;
        Lines out;
        out.push_back("permanent: " + start_and_end(insert_plan(perm)));
        out.push_back("temporary: " + start_and_end(insert_plan(temp)));
        out.push_back("select: " + start_and_end(select));
        // The last case repeats the refused INSERT with the flag off, which shows that nothing
        // else about the plan was at fault.
        XactReadOnly = false;
        out.push_back("read-write: " + start_and_end(insert_plan(perm)));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"permanent: 25006 cannot execute INSERT in a read-only transaction / ",
                            "temporary: ok", "select: ok", "read-write: ok"}));
}

// The role gets a fixed OID, so that its catalog row, the access lists and the user switches below
// all name the same role.
constexpr Oid kBob = 16900;

// Column attnum of the table grants privs to role grantee (its ACL replaced).
void set_column_acl(Oid relid, int16 attnum, Oid grantee, AclMode privs)
{
    // The new list has a single item and takes the place of the old one, so a second call for the
    // same column has to repeat the privileges that should remain.
    Acl *acl = allocacl(1);
    ACL_DAT(acl)[0] = AclItem{grantee, BOOTSTRAP_SUPERUSERID, privs};
    Relation attrel = CatalogRelation(AttributeRelationId);
    HeapTuple old = SearchSysCacheCopy2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid), Int16GetDatum(attnum));
    // In a void function ASSERT_NE returns from this function only, and the caller goes on.
    ASSERT_NE(old, nullptr);
    TupleDesc desc = RelationGetDescr(attrel);
    std::vector<Datum> values(size_t(desc->natts), 0);
    std::vector<char> nulls(size_t(desc->natts), ' ');
    // A blank keeps the old value of a column and 'r' replaces it. Only attacl is marked below, so
    // the zeros in values are ignored for the others.
    std::vector<char> repl(size_t(desc->natts), ' ');
    for (int i = 0; i < desc->natts; i++) {
        // The column is found by name, so the code does not depend on its position in the catalog.
        if (std::string_view(NameStr(desc->attrs[i]->attname)) == "attacl") {
            values[size_t(i)] = PointerGetDatum(acl);
            repl[size_t(i)] = 'r';
        }
    }
    HeapTuple row = heap_modifytuple(old, desc, values.data(), nulls.data(), repl.data());
    // The update comes first because it gives the new row its location, which the index entries
    // then need. The command counter is raised last, so that later lookups in this transaction see
    // the new list.
    simple_heap_update(attrel, &old->t_self, row);
    CatalogUpdateIndexes(attrel, row);
    CommandCounterIncrement();
}

// Role bob may select column a of t (a, b) and nothing else.
void grant_column_a_to_bob(Oid relid)
{
    // Role bob must be an ordinary role: for a superuser the privilege checks would pass without
    // looking at the column's list.
    InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue("bob")}, {"rolinherit", BoolGetDatum(true)},
                                        {"rolconnlimit", Int32GetDatum(-1)}},
                     kBob);
    set_column_acl(relid, 1, kBob, ACL_SELECT);
}

// The check uses the columns the statement reads, including those in WHERE: "SELECT a FROM t WHERE
// b > 0" is refused although it returns only a. "SELECT 1 FROM t" reads no column, and a privilege
// on any one of them is enough for it.
TEST(ExecutorEntry, ColumnPrivilegesAreCheckedForTheColumnsRead)
{
    Template1 db;
    Lines lines = db.run([] {
        Oid relid = make_int_table("t", {"a", "b"}, 2);
        grant_column_a_to_bob(relid);
        struct Case {
            const char *sql;
        } cases[] = {{"SELECT a FROM t"}, {"SELECT * FROM t"}, {"SELECT b FROM t"},
                     {"SELECT a + 1 FROM t WHERE a > 0"}, {"SELECT 1 FROM t"}, {"SELECT a FROM t WHERE b > 0"}};
        Lines out;
        for (const Case &c : cases) {
            // Planning is done as the original user, so that only the start of the query runs as
            // bob.
            PlannedStmt *stmt = plan_select(c.sql);
            Oid saved_user;
            int saved_context;
            GetUserIdAndSecContext(&saved_user, &saved_context);
            SetUserIdAndSecContext(kBob, saved_context);
            out.push_back(std::string(c.sql) + ": " + start_and_end(stmt));
            // start_and_end catches errors, so this line is reached after a refusal too. Otherwise
            // the next case would be planned as bob.
            SetUserIdAndSecContext(saved_user, saved_context);
        }
        /* Without reporting, a refusal is only the answer. */
        RangeTblEntry *rte = (RangeTblEntry *) linitial(plan_select("SELECT * FROM t")->rtable);
        rte->checkAsUser = kBob;
        // The session user has been restored by now, so the false answer comes from checkAsUser,
        // which takes the place of the current user for this entry. The second argument turns off
        // the error.
        out.push_back(std::string("unreported: ") + (ExecCheckRTPerms(list_make1(rte), false) ? "true" : "false"));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"SELECT a FROM t: ok", "SELECT * FROM t: 42501 permission denied for relation t / ",
                            "SELECT b FROM t: 42501 permission denied for relation t / ",
                            "SELECT a + 1 FROM t WHERE a > 0: ok", "SELECT 1 FROM t: ok",
                            "SELECT a FROM t WHERE b > 0: 42501 permission denied for relation t / ",
                            "unreported: false"}));
}

} // namespace

namespace {

std::string joined_rows(const Lines &rows)
{
    std::string s;
    for (const std::string &r : rows)
        s += (s.empty() ? "" : " ") + r;
    return s;
}

// A start adds 1 and a run adds 10, so one number shows both counts: 21 is one start and two runs.
int hook_calls = 0;
void counting_start(QueryDesc *qd, int eflags)
{
    hook_calls++;
    // The hook takes the place of the standard function, so it has to call it or the query would
    // not be started.
    standard_ExecutorStart(qd, eflags);
}
void counting_run(QueryDesc *qd, ScanDirectionKind direction, long count)
{
    hook_calls += 10;
    standard_ExecutorRun(qd, direction, count);
}

TEST(ExecutorEntry, JunkColumnsRewindProcessedCountsAndHooks)
{
    Template1 db;
    Lines lines = db.run([] {
        make_int_table("t", {"a", "b"}, 4);
        Lines out;
        /* A working column of the top target list does not reach the destination. */
        PlannedStmt *junk = plan_select("SELECT a, b AS j, a + 1 FROM t");
        ((TargetEntry *) lsecond(junk->planTree->targetlist))->resjunk = true;
        // The rows are "1,2" and "2,3", that is a and a + 1. Column b, marked as junk in the
        // middle, is missing, and the column after it moves up.
        out.push_back(joined_rows(run_select(junk, {2})));

        std::vector<std::string> rows;
        QueryDesc *qd = CreateQueryDesc(plan_select("SELECT a FROM t"), "", GetTransactionSnapshot(), InvalidSnapshot,
                                        CreateRowCollector(&rows), nullptr, 0);
        ExecutorStart(qd, 0);
        out.push_back("columns " + std::to_string(qd->tupleDesc->natts));
        ExecutorRun(qd, ScanDirectionKind::Forward, 3);
        // The counter covers the latest run and is not a total: it is 3 here and 2 after the
        // second run, not 5.
        out.push_back("processed " + std::to_string(qd->executorState->processed));
        // After the rewind the second run begins at row 1. Without it, the run would go on with
        // row 4, as in the test with counts.
        ExecutorRewind(qd);
        ExecutorRun(qd, ScanDirectionKind::Forward, 2);
        out.push_back("processed " + std::to_string(qd->executorState->processed));
        ExecutorFinish(qd);
        ExecutorEnd(qd);
        // ExecutorEnd leaves the descriptor itself in place but sets its pointers into the ended
        // query to null. This has to be read before FreeQueryDesc.
        out.push_back(std::string("ended ") + (qd->executorState == nullptr && qd->planState == nullptr &&
                                                       qd->tupleDesc == nullptr
                                                   ? "clear"
                                                   : "left"));
        FreeQueryDesc(qd);
        out.push_back(joined_rows(rows));

        ExecutorStart_hook = counting_start;
        ExecutorRun_hook = counting_run;
        hook_calls = 0;
        Lines hooked = run_select(plan_select("SELECT a FROM t"), {1, 1});
        // The hooks are global, so they are taken out as soon as the run is over, before anything
        // else can be counted.
        ExecutorStart_hook = nullptr;
        ExecutorRun_hook = nullptr;
        out.push_back("hooks " + std::to_string(hook_calls) + ": " + joined_rows(hooked));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"startup 1,2 2,3 shutdown", "columns 1", "processed 3", "processed 2", "ended clear",
                            "startup 1 2 3 shutdown startup 1 2 shutdown", "hooks 21: startup 1 shutdown -- startup 2 shutdown"}));
}

// Each kind of relation is tested in two ways: as the target of the three commands, and as a
// relation with a row mark at the start of a query.
TEST(ExecutorEntry, TargetsAndLockedRowsMustBeTables)
{
    Template1 db;
    Lines lines = db.run([] {
        Lines out;
        // "tab" has to stay first. Every round plans "SELECT a FROM tab", so that table must exist
        // from the first round on.
        struct Case {
            const char *name;
            char relkind;
        } kinds[] = {{"tab", 'r'}, {"seq", 'S'}, {"vw", 'v'}, {"toast", 't'}, {"comp", 'c'}};
        for (const Case &k : kinds) {
            TupleDesc desc = CreateTemplateTupleDesc(1, false);
            TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
            // The relation is created directly in the catalogs, so a sequence, a view or a TOAST
            // relation can be had with one plain column and without the objects that usually come
            // with it.
            Oid relid = heap_create_with_catalog(k.name, QX_CATALOG_NAMESPACE, InvalidOid, InvalidOid, InvalidOid,
                                                 InvalidOid, BOOTSTRAP_SUPERUSERID, desc, NIL, k.relkind, 'p', false,
                                                 false, true, 0, COMMIT_ACTION_NONE, 0, false, true);
            // Without this the new catalog rows would not be visible to relation_open below.
            CommandCounterIncrement();
            Relation rel = relation_open(relid, AccessShareLock);
            std::string s = std::string(k.name) + ":";
            for (CommandType op : {CommandType::Insert, CommandType::Update, CommandType::Delete}) {
                // The hint is added in parentheses if there is one. Only the view's errors have
                // it, with the trigger or rule that would make the command possible.
                std::optional<CaughtError> err = catch_error([&] { CheckValidResultRel(rel, op); });
                s += " " + (err ? err->sqlstate_text() + " " + err->message + (err->hint.empty() ? "" : " (" + err->hint + ")")
                                : std::string("ok"));
            }
            // NoLock closes the relation but keeps its lock until the transaction ends.
            relation_close(rel, NoLock);
            /* FOR UPDATE of the relation: a row mark at start. */
            PlannedStmt *stmt = plan_select("SELECT a FROM tab");
            ((RangeTblEntry *) linitial(stmt->rtable))->relid = relid;
            PlanRowMark *mark = makeNode(PlanRowMark);
            // Both indexes name range table entry 1, whose relid was just changed to the relation
            // under test. The mark stands for itself and has no parent entry.
            mark->rti = mark->prti = 1;
            mark->markType = RowMarkKind::Exclusive;
            stmt->rowMarks = list_make1(mark);
            Lines unused;
            s += " | lock " + attempt([&] {
                QueryDesc *qd = CreateQueryDesc(stmt, "", GetTransactionSnapshot(), InvalidSnapshot,
                                                CreateRowCollector(&unused), nullptr, 0);
                // With ExecFlagExplainOnly the query is set up but not meant to run. The relations
                // are still opened and the row marks checked, which is all this case needs.
                ExecutorStart(qd, ExecFlagExplainOnly);
                ExecutorEnd(qd);
            });
            out.push_back(s);
        }
        return out;
    });
    EXPECT_EQ(lines,
              (Lines{"tab: ok ok ok | lock ok",
                     "seq: 42809 cannot change sequence \"seq\" 42809 cannot change sequence \"seq\" 42809 cannot "
                     "change sequence \"seq\" | lock 42809 cannot lock rows in sequence \"seq\" / ",
                     "vw: 55000 cannot insert into view \"vw\" (You need an unconditional ON INSERT DO INSTEAD rule "
                     "or an INSTEAD OF INSERT trigger.) 55000 cannot update view \"vw\" (You need an unconditional ON "
                     "UPDATE DO INSTEAD rule or an INSTEAD OF UPDATE trigger.) 55000 cannot delete from view \"vw\" "
                     "(You need an unconditional ON DELETE DO INSTEAD rule or an INSTEAD OF DELETE trigger.) | lock "
                     "42809 cannot lock rows in view \"vw\" / ",
                     "toast: 42809 cannot change TOAST relation \"toast\" 42809 cannot change TOAST relation "
                     "\"toast\" 42809 cannot change TOAST relation \"toast\" | lock 42809 cannot lock rows in "
                     "TOAST relation \"toast\" / ",
                     /* The table opener refuses a composite type before the row-mark check sees it. */
                     "comp: 42809 cannot change relation \"comp\" 42809 cannot change relation \"comp\" 42809 "
                     "cannot change relation \"comp\" | lock 42809 \"comp\" is a composite type / "}));
}

// A trigger may fire on a relation that is not a target of the query. The lookup first goes
// through the result relations, then through those opened earlier, and only then opens the
// relation.
TEST(ExecutorEntry, TriggerResultRelationsAreFoundOrOpenedOnce)
{
    Template1 db;
    Lines lines = db.run([] {
        Oid t = make_int_table("t", {"a"}, 1);
        Oid u = make_int_table("u", {"a"}, 1);
        ExecutorState *estate = CreateExecutorState();
        Relation rel = heap_open(t, RowExclusiveLock);
        // The state is filled in by hand with one result relation, as the start of a query on t
        // would do.
        estate->resultRelations = palloc0_object<ResultRelInfo>();
        InitResultRelInfo(estate->resultRelations, rel, 1, 0);
        estate->numResultRelations = 1;
        Lines out;
        // For t the lookup must return the array's own element and not a second entry, which is
        // why addresses are compared.
        ResultRelInfo *forT = ExecGetTriggerResultRel(estate, t);
        out.push_back(std::string("t ") + (forT == estate->resultRelations ? "result relation" : "other"));
        ResultRelInfo *forU = ExecGetTriggerResultRel(estate, u);
        // Table u is not in the range table, so its index is 0. The new entry is kept in
        // triggerTargetRelations, where the next lookup finds it.
        out.push_back("u index " + std::to_string(forU->rangeTableIndex) + " listed " +
                      std::to_string(list_length(estate->triggerTargetRelations)));
        out.push_back(std::string("u again ") + (ExecGetTriggerResultRel(estate, u) == forU ? "same" : "new") +
                      " listed " + std::to_string(list_length(estate->triggerTargetRelations)));
        // The test closes both relations itself, and does so before FreeExecutorState, because
        // forU lies in the state's memory.
        heap_close(forU->relation, NoLock);
        heap_close(rel, NoLock);
        FreeExecutorState(estate);
        return out;
    });
    EXPECT_EQ(lines, (Lines{"t result relation", "u index 0 listed 1", "u again same listed 1"}));
}

} // namespace

namespace {

// With several modified columns the privilege is needed on each: "update a, b" fails because of b.
// With none, holding it on any column is enough. DELETE has no privilege at column level, so bob's
// rights on a do not help.
TEST(ExecutorEntry, ModifiedColumnsNeedTheirPrivilegesAndNoWholeRowUpdate)
{
    Template1 db;
    Lines lines = db.run([] {
        Oid relid = make_int_table("t", {"a", "b"}, 1);
        grant_column_a_to_bob(relid);
        /* bob may also update column a. */
        set_column_acl(relid, 1, kBob, ACL_SELECT | ACL_UPDATE);

        struct Case {
            const char *what;
            AclMode perms;
            std::vector<int> modified; /* column numbers; 0 the whole row */
        } cases[] = {
            {"update a", ACL_UPDATE, {1}},       {"update b", ACL_UPDATE, {2}},
            {"update a, b", ACL_UPDATE, {1, 2}}, {"update no column", ACL_UPDATE, {}},
            {"insert a", ACL_INSERT, {1}},       {"delete", ACL_DELETE, {}},
            {"update whole row", ACL_UPDATE, {0}},
        };
        Lines out;
        for (const Case &c : cases) {
            RangeTblEntry *rte = makeNode(RangeTblEntry);
            rte->rtekind = RE_RELATION;
            rte->relid = relid;
            rte->requiredPerms = c.perms;
            rte->checkAsUser = kBob;
            // The same shift as in the INSERT plan is applied here. It also gives column 0, the
            // whole row, a member of its own, which the check recognises and refuses with an
            // error.
            for (int col : c.modified)
                rte->modifiedCols = bms_add_member(rte->modifiedCols, col - FirstLowInvalidHeapAttributeNumber);
            std::string verdict;
            // verdict is set only if the call returns. An error leaves it empty, and then the
            // error text is printed in its place.
            std::string err = attempt([&] { verdict = ExecCheckRTPerms(list_make1(rte), false) ? "pass" : "fail"; });
            out.push_back(std::string(c.what) + ": " + (err == "ok" ? verdict : err));
        }
        return out;
    });
    EXPECT_EQ(lines, (Lines{"update a: pass", "update b: fail", "update a, b: fail", "update no column: pass",
                            "insert a: fail", "delete: fail",
                            "update whole row: XX000 whole-row update is not implemented / "}));
}

} // namespace

namespace {

// Only statements that may write or lock rows need a command identifier. A plain SELECT takes
// none, and without a modifying WITH query it also skips the setup for triggers.
TEST(ExecutorEntry, RowMarksAndModifyingWithQueriesTakeTheCommandIdentifier)
{
    Template1 db;
    Lines lines = db.run([] {
        make_int_table("t", {"a"}, 1);
        Lines out;
        // The three rounds are a plain SELECT, one with a row mark and one flagged as having a
        // modifying WITH query.
        for (int variant = 0; variant < 3; variant++) {
            PlannedStmt *stmt = plan_select("SELECT a FROM t");
            if (variant == 1) {
                PlanRowMark *mark = makeNode(PlanRowMark);
                mark->rti = mark->prti = 1;
                mark->markType = RowMarkKind::Share;
                stmt->rowMarks = list_make1(mark);
            }
            // Only the flag is set and the plan contains no such query, so the result depends on
            // the flag alone.
            stmt->hasModifyingCTE = variant == 2;
            Lines rows;
            QueryDesc *qd = CreateQueryDesc(stmt, "", GetTransactionSnapshot(), InvalidSnapshot,
                                            CreateRowCollector(&rows), nullptr, 0);
            ExecutorStart(qd, 0);
            ExecutorState *estate = qd->executorState;
            // GetCurrentCommandId(false) reads the identifier without marking it as used, so the
            // comparison does not disturb the next round. "none" is printed for any other value.
            out.push_back(std::string(variant == 0 ? "plain" : variant == 1 ? "row mark" : "modifying WITH") +
                          ": command " + (estate->outputCommandId == GetCurrentCommandId(false) ? "current" : "none") +
                          (estate->topEflags & ExecFlagSkipTriggers ? ", no triggers" : ", triggers") + ", marks " +
                          std::to_string(list_length(estate->rowMarks)));
            ExecutorEnd(qd);
            FreeQueryDesc(qd);
        }
        return out;
    });
    EXPECT_EQ(lines, (Lines{"plain: command none, no triggers, marks 0", "row mark: command current, no triggers, marks 1",
                            "modifying WITH: command current, triggers, marks 0"}));
}

} // namespace
