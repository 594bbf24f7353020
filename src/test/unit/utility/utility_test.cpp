// The utility entry on template1: the read-only refusals and what passes
// them, the transaction-block and superuser checks, transaction statements,
// SHOW through the destination, the hook seeing every statement, and the
// questions the portal code asks of utility statements.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "support/child_report.h"
#include "support/analysis_schema.h"
#include "support/exec_plan.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/portal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs utility statements through ProcessUtility in a template1 backend and checks the outcomes as
// lists of strings. A test body executes under db_->run, turns results and errors into text, and
// returns them for comparison outside it. Most bodies use run_utility, which parses, analyses and
// executes one statement and folds an error into its result, so a list of statements continues
// after a refusal. Hooks, the read-only flag and the current user are global state of the backend,
// so the order of steps within a body matters.
class Utility : public Template1Suite<Utility> {};

// The utility statement of sql as analysis leaves it.
Node *utility_of(const char *sql)
{
    Node *raw = (Node *) linitial(qx_parse_query(sql));
    // Analysis errors are raised here. run_utility calls this function inside attempt, so they
    // show up as its result like execution errors do.
    Query *query = (Query *) linitial(qx_analyze_and_rewrite(raw, sql, nullptr, 0));
    // A plain SELECT has no utility statement and would give null, so callers pass utility
    // statements or SELECT INTO, which analysis turns into one.
    return query->utilityStmt;
}

// "ok <tag>" or the error line of running sql's utility statement at top level.
std::string run_utility(const char *sql, DestReceiver *dest = None_Receiver)
{
    // The starting text reveals whether the entry writes the buffer. A result of "ok " with
    // nothing after it means that the tag was set to empty, while "ok untouched" would mean that
    // it was left alone.
    char tag[COMPLETION_TAG_BUFSIZE] = "untouched";
    std::string result = attempt([&] { ProcessUtility(utility_of(sql), sql, nullptr, true, dest, tag); });
    return result == "ok" ? "ok " + std::string(tag) : result;
}

// The first four statements are stopped by the read-only check. The other five get past it, and
// CLUSTER then fails for a reason of its own.
TEST_F(Utility, ReadOnlyTransactionRefusesOnlyTheListedKinds)
{
    std::vector<std::string> lines = db_->run([] {
        // The table has to be made before the flag below is set, while the transaction still
        // accepts writes.
        analysis_table("ro_t", {{"a", INT4OID}});
        XactReadOnly = true;
        std::vector<std::string> out;
        for (const char *sql : {"CREATE TABLE ro_x (a int)", "SELECT 1 INTO ro_y", "GRANT SELECT ON ro_t TO public",
                                "DROP TABLE ro_t", "CLUSTER ro_t", "VACUUM", "REINDEX TABLE ro_t", "CHECKPOINT",
                                "SET work_mem = '2MB'"})
            out.push_back(std::string(sql) + ": " + run_utility(sql));
        return out;
    });
    // CLUSTER's 42704 is the proof that it passed: the complaint about a missing clustered index
    // comes from the command's own work, not from the 25006 check.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "CREATE TABLE ro_x (a int): 25006 cannot execute CREATE TABLE in a read-only transaction / ",
                         "SELECT 1 INTO ro_y: 25006 cannot execute SELECT INTO in a read-only transaction / ",
                         "GRANT SELECT ON ro_t TO public: 25006 cannot execute GRANT in a read-only transaction / ",
                         "DROP TABLE ro_t: 25006 cannot execute DROP TABLE in a read-only transaction / ",
                         "CLUSTER ro_t: 42704 there is no previously clustered index for table \"ro_t\" / ",
                         "VACUUM: ok ",
                         "REINDEX TABLE ro_t: ok ",
                         "CHECKPOINT: ok ",
                         "SET work_mem = '2MB': ok ",
                     }));
}

TEST_F(Utility, BlockSuperuserAndTransactionChecks)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // No BEGIN has been given, so the backend is in a transaction but not in a transaction
        // block, and the first four are refused with 25P01. COMMIT PREPARED needs the opposite, no
        // block, and so gets as far as looking up its identifier.
        for (const char *sql : {"SAVEPOINT s", "RELEASE SAVEPOINT s", "ROLLBACK TO SAVEPOINT s", "LOCK TABLE qx_class",
                                "COMMIT PREPARED 'x'"})
            out.push_back(std::string(sql) + ": " + run_utility(sql));

        // The role is written straight into the catalog. The list does not set rolsuper, and the
        // 42501 expected below depends on the role not being a superuser.
        Oid role = InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue("plain_user")},
                                                       {"rolinherit", BoolGetDatum(true)},
                                                       {"rolcanlogin", BoolGetDatum(true)},
                                                       {"rolconnlimit", Int32GetDatum(-1)}});
        // Makes the new row visible to later commands of the same transaction, so the role can be
        // found when its privileges are checked.
        CommandCounterIncrement();
        Oid saved = GetUserId();
        // run_utility returns the error as text, so the line that switches the user back is
        // reached even though CHECKPOINT is refused.
        SetUserIdAndSecContext(role, 0);
        out.push_back("CHECKPOINT as plain_user: " + run_utility("CHECKPOINT"));
        SetUserIdAndSecContext(saved, 0);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SAVEPOINT s: 25P01 SAVEPOINT can only be used in transaction blocks / ",
                         "RELEASE SAVEPOINT s: 25P01 RELEASE SAVEPOINT can only be used in transaction blocks / ",
                         "ROLLBACK TO SAVEPOINT s: 25P01 ROLLBACK TO SAVEPOINT can only be used in transaction blocks / ",
                         "LOCK TABLE qx_class: 25P01 LOCK TABLE can only be used in transaction blocks / ",
                         "COMMIT PREPARED 'x': 42704 prepared transaction with identifier \"x\" does not exist / ",
                         "CHECKPOINT as plain_user: 42501 must be superuser to do CHECKPOINT / ",
                     }));
}

// A transaction block through the entry: BEGIN with its options, a
// savepoint, and a COMMIT of a failed block that reports ROLLBACK.
TEST_F(Utility, TransactionStatementsAndTheRollbackTag)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // Ends the transaction the body started in, so that BEGIN is the first statement of a
        // fresh one. From here on, a commit and start pair stands between statements, as in a
        // session that sends them one at a time.
        CommitTransactionCommand();
        StartTransactionCommand();
        out.push_back("BEGIN: " + run_utility("BEGIN ISOLATION LEVEL SERIALIZABLE, READ ONLY"));
        // After BEGIN this does not commit anything; it moves the transaction into the state of an
        // open block. Without it the next statement would not yet find itself inside the block.
        CommitTransactionCommand();
        StartTransactionCommand();
        out.push_back(std::string("in block, read only: ") + (IsTransactionBlock() ? "yes" : "no") + ", " +
                      (XactReadOnly ? "yes" : "no"));
        out.push_back("SAVEPOINT: " + run_utility("SAVEPOINT s"));
        // The savepoint's subtransaction is started by this call, since SAVEPOINT itself only
        // requests it. The failure that follows therefore happens inside the savepoint.
        CommitTransactionCommand();
        StartTransactionCommand();
        // A failure inside the block leaves it aborted; COMMIT then rolls back.
        AbortCurrentTransaction();
        // COMMIT succeeds as a statement here, but the transaction is rolled back, and the tag is
        // the sign of that: the result is "ok ROLLBACK" where the earlier statements give "ok ".
        out.push_back("COMMIT after failure: " + run_utility("COMMIT"));
        // Carries out the rollback that COMMIT has requested and leaves the block, which the last
        // check then confirms.
        CommitTransactionCommand();
        StartTransactionCommand();
        out.push_back(std::string("in block after commit: ") + (IsTransactionBlock() ? "yes" : "no"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"BEGIN: ok ", "in block, read only: yes, yes", "SAVEPOINT: ok ",
                                               "COMMIT after failure: ok ROLLBACK", "in block after commit: no"}));
}

// A planned statement reaches the entry only as a DECLARE CURSOR; any other is an internal error.
TEST_F(Utility, PlannedStatementsOtherThanACursorAreRefused)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // The two nodes cover both ways of not being a cursor: plain has a null utilityStmt, and
        // notify has one of another kind. A check for null alone would let the second through.
        PlannedStmt *plain = makeNode(PlannedStmt);
        plain->commandType = CommandType::Select;
        PlannedStmt *notify = makeNode(PlannedStmt);
        notify->commandType = CommandType::Select;
        notify->utilityStmt = (Node *) makeNode(NotifyStmt);
        for (PlannedStmt *stmt : {plain, notify})
            out.push_back(attempt([&] { ProcessUtility((Node *) stmt, "", nullptr, true, None_Receiver, nullptr); }));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"XX000 non-DECLARE CURSOR PlannedStmt passed to ProcessUtility / ",
                                               "XX000 non-DECLARE CURSOR PlannedStmt passed to ProcessUtility / "}));
}

// Counted in the backend that runs the body, so the total is added to the returned lines there
// instead of being read after the run.
int hook_calls = 0;
void counting_hook(Node *parsetree, const char *queryString, ParamListData *params, bool isTopLevel,
                   DestReceiver *dest, char *completionTag)
{
    hook_calls++;
    // Calls the standard routine directly. Going through ProcessUtility would enter the hook again
    // without end.
    standard_ProcessUtility(parsetree, queryString, params, isTopLevel, dest, completionTag);
}

TEST_F(Utility, ShowSendsRowsAndTheHookSeesEveryStatement)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> rows;
        // The collector writes into rows, so that vector has to outlive the statements sent to it.
        DestReceiver *dest = CreateRowCollector(&rows);
        ProcessUtility_hook = counting_hook;
        std::vector<std::string> out;
        out.push_back(run_utility("SHOW work_mem", dest));
        // No receiver is passed, so the default discards output and SET adds nothing to rows
        // between the two SHOW results.
        out.push_back(run_utility("SET work_mem = '3MB'"));
        out.push_back(run_utility("SHOW work_mem", dest));
        ProcessUtility_hook = nullptr;
        // Rows are added after the three results, so the list holds the results first and then
        // what the receiver was sent.
        for (const std::string &r : rows)
            out.push_back(r);
        out.push_back("hook calls " + std::to_string(hook_calls));
        return out;
    });
    // Each SHOW gives the receiver a startup, one value and a shutdown. The change from 1MB to 3MB
    // shows that SET took effect between them, and two SHOWs and one SET make three hook calls.
    EXPECT_EQ(lines, (std::vector<std::string>{"ok ", "ok ", "ok ", "startup", "1MB", "shutdown", "startup", "3MB",
                                               "shutdown", "hook calls 3"}));
}

// Points at the vector of the running test and has to be set before recording_hook is installed,
// as the hook uses it without a check.
std::vector<std::string> *hook_seen = nullptr;
void recording_hook(Node *parsetree, const char *queryString, ParamListData *params, bool isTopLevel,
                    DestReceiver *dest, char *completionTag)
{
    // Recorded before the statement runs, so a parent comes ahead of the statements it starts. A
    // call below top level with a discarding receiver and no tag buffer gives "CREATE INDEX sub";
    // the test's own calls give "CREATE TABLE top tag".
    hook_seen->push_back(std::string(CreateCommandTag(parsetree)) + (isTopLevel ? " top" : " sub") +
                         (dest == None_Receiver ? "" : " dest") + (completionTag == nullptr ? "" : " tag"));
    standard_ProcessUtility(parsetree, queryString, params, isTopLevel, dest, completionTag);
}

// The statements CREATE TABLE runs for itself (sequences, the indexes of its keys
// and those LIKE copies, foreign keys), also as an element of CREATE SCHEMA, reach
// the hook in their order, below top level, discarding and without a tag.
TEST_F(Utility, TheHookSeesTheStatementsCreateTableRuns)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        hook_seen = &out;
        ProcessUtility_hook = recording_hook;
        for (const char *sql : {"CREATE TABLE hk (a serial PRIMARY KEY, b int UNIQUE, c int REFERENCES hk, "
                                "EXCLUDE USING btree ((b + c) WITH =))",
                                "CREATE TABLE hk_like (LIKE hk INCLUDING INDEXES)",
                                "CREATE SCHEMA hk_s CREATE TABLE t (a int PRIMARY KEY)"}) {
            // The hook and this line fill the same vector. The argument is evaluated before it is
            // appended, so "ok " follows the entries of its statement.
            out.push_back(run_utility(sql));
            // Lets the next statement see what this one created; the LIKE clause needs hk to be
            // visible.
            CommandCounterIncrement();
        }
        ProcessUtility_hook = nullptr;
        return out;
    });
    // In the first group, serial accounts for CREATE SEQUENCE and the later ALTER SEQUENCE, the
    // primary key, UNIQUE and EXCLUDE for three indexes, and REFERENCES for ALTER TABLE. LIKE
    // repeats just the three indexes.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "CREATE TABLE top tag", "CREATE SEQUENCE sub", "CREATE INDEX sub", "CREATE INDEX sub",
                         "CREATE INDEX sub", "ALTER TABLE sub", "ALTER SEQUENCE sub", "ok ",
                         "CREATE TABLE top tag", "CREATE INDEX sub", "CREATE INDEX sub", "CREATE INDEX sub", "ok ",
                         "CREATE SCHEMA top tag", "CREATE TABLE sub", "CREATE INDEX sub", "ok "}));
}

TEST_F(Utility, QuestionsAboutUtilityStatements)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // Asks about the raw parse tree and does not execute it, so FETCH can be tried on a portal
        // that does not exist.
        auto answer = [](const char *sql) {
            Node *stmt = (Node *) linitial(qx_parse_query(sql));
            tupleDesc *desc = UtilityTupleDescriptor(stmt);
            return std::string(sql) + ": " + (UtilityReturnsTuples(stmt) ? "rows" : "no rows") +
                   (desc != nullptr ? ", " + std::to_string(desc->natts) + " column(s)" : ", no descriptor");
        };
        out.push_back(answer("FETCH 1 FROM missing"));
        Portal portal = CreatePortal("here", false, false);
        PortalDefineQuery(portal, nullptr, "SELECT 1", "SELECT", NIL, nullptr);
        // FETCH takes its answer from this descriptor. It has two columns although the portal's
        // text is "SELECT 1", so the expected count of 2 can only come from here.
        portal->resultDesc = CreateTemplateTupleDesc(2, false);
        out.push_back(answer("FETCH 1 FROM here"));
        // The portal exists and has a descriptor, yet MOVE returns no rows, so the answer has to
        // depend on the statement as well as on the portal.
        out.push_back(answer("MOVE 1 IN here"));
        out.push_back(answer("SHOW work_mem"));
        out.push_back(answer("VACUUM"));

        PlannedStmt *select = plan_select("SELECT 1");
        out.push_back(std::string("plain SELECT read-only: ") + (CommandIsReadOnly((Node *) select) ? "yes" : "no"));
        // The same plan is altered step by step, and each change is undone before the next, so
        // every "no" has a single cause. Here a row mark alone, as a locking SELECT has, ends the
        // read-only status.
        select->rowMarks = list_make1(makeNode(PlanRowMark));
        out.push_back(std::string("with row marks: ") + (CommandIsReadOnly((Node *) select) ? "yes" : "no"));
        select->rowMarks = NIL;
        select->hasModifyingCTE = true;
        out.push_back(std::string("modifying WITH: ") + (CommandIsReadOnly((Node *) select) ? "yes" : "no"));
        select->hasModifyingCTE = false;
        // With the row marks and the WITH flag cleared, the command type is all that still differs
        // from the first, read-only case.
        select->commandType = CommandType::Insert;
        out.push_back(std::string("INSERT: ") + (CommandIsReadOnly((Node *) select) ? "yes" : "no"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "FETCH 1 FROM missing: no rows, no descriptor",
                         "FETCH 1 FROM here: rows, 2 column(s)",
                         "MOVE 1 IN here: no rows, no descriptor",
                         "SHOW work_mem: rows, 1 column(s)",
                         "VACUUM: no rows, no descriptor",
                         "plain SELECT read-only: yes",
                         "with row marks: no",
                         "modifying WITH: no",
                         "INSERT: no",
                     }));
}

} // namespace
