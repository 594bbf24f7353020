// Command tags and log_statement classes of statements: from SQL text
// through the raw parser, from hand-made analysed and planned forms, and a
// sweep over every statement of the grammar's golden table.
#include "corvex.h"

#include "commands/defrem.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "nodes/plannodes.h"
#include "parser/parser.h"
#include "support/report_recorder.h"
#include "tcop/utility.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Checks two answers about a statement node: the tag text from CreateCommandTag and the class from
// GetCommandLogLevel, which level_name turns into a word. The first two tests get their nodes from
// SQL text through raw_parser; the third builds Query and PlannedStmt nodes by hand and changes
// their fields between checks, so the order of its lines matters. A ReportRecorder around the
// calls shows whether they warned. The last test covers defGetBoolean, which reads option values
// such as that of EXPLAIN's analyze.
const char *level_name(LogStmtLevel level)
{
    // Indexed by the enum's number, so the words must stand in the order of LogStmtLevel's values:
    // level 2 reads as "mod".
    static const char *names[] = {"none", "ddl", "mod", "all"};
    return names[level];
}

// A statement count other than one is recorded as a failure with the SQL text, but the function
// still goes on to return the first tree: the fatal ASSERT macros cannot be used in a function
// that returns a value.
Node *parse_one(const std::string &sql)
{
    List *trees = raw_parser(sql.c_str());
    EXPECT_EQ(list_length(trees), 1) << sql;
    return (Node *) linitial(trees);
}

TEST(CommandTag, StatementsFromSqlText)
{
    ScratchContext cxt;
    struct Case {
        const char *sql, *tag, *level;
    } cases[] = {
        {"INSERT INTO t VALUES (1)", "INSERT", "mod"},
        {"DELETE FROM t", "DELETE", "mod"},
        {"TRUNCATE t", "TRUNCATE TABLE", "mod"},
        {"SELECT 1", "SELECT", "all"},
        {"SELECT 1 INTO t", "SELECT", "ddl"},
        {"CREATE TABLE t AS SELECT 1", "CREATE TABLE AS", "ddl"},
        {"COPY t FROM STDIN", "COPY", "mod"},
        {"COPY t TO STDOUT", "COPY", "all"},
        {"BEGIN", "BEGIN", "all"},
        {"START TRANSACTION", "START TRANSACTION", "all"},
        {"ROLLBACK TO SAVEPOINT a", "ROLLBACK", "all"},
        {"RELEASE SAVEPOINT a", "RELEASE", "all"},
        {"PREPARE TRANSACTION 'x'", "PREPARE TRANSACTION", "all"},
        {"ROLLBACK PREPARED 'x'", "ROLLBACK PREPARED", "all"},
        {"ANALYZE", "ANALYZE", "all"},
        {"VACUUM", "VACUUM", "all"},
        {"ALTER VIEW v ALTER COLUMN a SET DEFAULT 1", "ALTER VIEW", "ddl"},
        {"ALTER INDEX i SET (fillfactor = 50)", "ALTER INDEX", "ddl"},
        {"ALTER TYPE t RENAME ATTRIBUTE a TO b", "ALTER TYPE", "ddl"},
        {"ALTER TABLE t RENAME CONSTRAINT c TO d", "ALTER TABLE", "ddl"},
        {"ALTER FUNCTION f() OWNER TO r", "ALTER FUNCTION", "ddl"},
        {"ALTER SEQUENCE s SET SCHEMA x", "ALTER SEQUENCE", "ddl"},
        {"DROP ROLE r", "DROP ROLE", "ddl"},
        {"DROP VIEW v", "DROP VIEW", "ddl"},
        {"GRANT SELECT ON t TO r", "GRANT", "ddl"},
        {"REVOKE SELECT ON t FROM r", "REVOKE", "ddl"},
        {"GRANT r TO u", "GRANT ROLE", "ddl"},
        {"REVOKE r FROM u", "REVOKE ROLE", "ddl"},
        {"CLOSE ALL", "CLOSE CURSOR ALL", "all"},
        {"CLOSE c", "CLOSE CURSOR", "all"},
        {"MOVE c", "MOVE", "all"},
        {"FETCH c", "FETCH", "all"},
        {"DEALLOCATE ALL", "DEALLOCATE ALL", "all"},
        {"DEALLOCATE p", "DEALLOCATE", "all"},
        {"SET work_mem = 1", "SET", "all"},
        {"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", "SET", "all"},
        {"RESET ALL", "RESET", "all"},
        {"DISCARD TEMP", "DISCARD TEMP", "all"},
        {"DISCARD PLANS", "DISCARD PLANS", "all"},
        {"CHECKPOINT", "CHECKPOINT", "all"},
        {"CREATE AGGREGATE a (sfunc = f, stype = int4)", "CREATE AGGREGATE", "ddl"},
        {"CREATE OPERATOR + (procedure = f)", "CREATE OPERATOR", "ddl"},
        {"DECLARE c CURSOR FOR SELECT 1", "DECLARE CURSOR", "all"},
        {"EXPLAIN DELETE FROM t", "EXPLAIN", "all"},
        {"EXPLAIN ANALYZE DELETE FROM t", "EXPLAIN", "mod"},
        {"EXPLAIN (ANALYZE false) CREATE TABLE t AS SELECT 1", "EXPLAIN", "all"},
        {"EXPLAIN (ANALYZE) CREATE TABLE t AS SELECT 1", "EXPLAIN", "ddl"},
        {"EXPLAIN (ANALYZE true, ANALYZE false) DELETE FROM t", "EXPLAIN", "all"},
        {"PREPARE p AS DELETE FROM t", "PREPARE", "mod"},
        /* A name never prepared: no error, logged at all. */
        {"EXECUTE p", "EXECUTE", "all"},
    };
    for (const Case &c : cases) {
        // A new recorder for each statement, so that a warning raised for one text is not counted
        // against the next.
        ReportRecorder reports;
        Node *stmt = parse_one(c.sql);
        // Tag and level are checked on the same raw tree because they can part ways: EXPLAIN
        // ANALYZE DELETE keeps the tag EXPLAIN while its level becomes that of the DELETE, mod.
        EXPECT_STREQ(CreateCommandTag(stmt), c.tag) << c.sql;
        EXPECT_STREQ(level_name(GetCommandLogLevel(stmt)), c.level) << c.sql;
        EXPECT_TRUE(reports.messages(WARNING).empty()) << c.sql;
    }
}

TEST(CommandTag, EveryStatementOfTheGrammarHasATagAndALevel)
{
    ScratchContext cxt;
    std::ifstream in(std::string(CORVEX_PARSER_TEST_DIR) + "/golden_trees.txt");
    // Counts parsed statements so that the sweep cannot pass on nothing: if the table cannot be
    // opened, the loop body never runs, the count stays 0 and the last check fails.
    int statements = 0;
    for (std::string line; std::getline(in, line);) {
        // With start 0, rfind can match only at the beginning of the line, so this is a prefix
        // test.
        if (line.rfind("SQL: ", 0) != 0)
            continue;
        std::string sql = line.substr(5);
        ReportRecorder reports;
        std::optional<CaughtError> err = catch_error([&] {
            ListItem *cell;
            foreach (cell, raw_parser(sql.c_str())) {
                statements++;
                EXPECT_STRNE(CreateCommandTag((Node *) lfirst(cell)), "???") << sql;
                (void) GetCommandLogLevel((Node *) lfirst(cell));
            }
        });
        if (err)
            continue; /* the table also holds texts the grammar refuses */
        EXPECT_TRUE(reports.messages(WARNING).empty()) << sql;
    }
    EXPECT_GT(statements, 100);
}

TEST(CommandTag, AnalysedAndPlannedFormsAndUnknownNodes)
{
    ScratchContext cxt;
    Query *q = makeNode(Query);
    q->commandType = CommandType::Select;
    EXPECT_STREQ(CreateCommandTag((Node *) q), "SELECT");
    RowMarkClause *rc = makeNode(RowMarkClause);
    rc->forUpdate = true;
    RowMarkClause *share = makeNode(RowMarkClause);
    q->rowMarks = list_make2(rc, share);
    EXPECT_STREQ(CreateCommandTag((Node *) q), "SELECT FOR UPDATE");
    q->rowMarks = list_make2(share, rc);
    EXPECT_STREQ(CreateCommandTag((Node *) q), "SELECT FOR SHARE"); /* the first mark decides */
    // The row marks from above are still set, yet a cursor declaration in utilityStmt takes
    // precedence over them for a Select.
    q->utilityStmt = parse_one("DECLARE c CURSOR FOR SELECT 1");
    EXPECT_STREQ(CreateCommandTag((Node *) q), "DECLARE CURSOR");
    EXPECT_STREQ(level_name(GetCommandLogLevel((Node *) q)), "all");

    q->commandType = CommandType::Utility;
    q->utilityStmt = parse_one("CREATE INDEX i ON t (a)");
    EXPECT_STREQ(CreateCommandTag((Node *) q), "CREATE INDEX");
    EXPECT_STREQ(level_name(GetCommandLogLevel((Node *) q)), "ddl");
    // utilityStmt still holds the CREATE INDEX, but for a Delete the command type alone gives the
    // tag and the level.
    q->commandType = CommandType::Delete;
    EXPECT_STREQ(CreateCommandTag((Node *) q), "DELETE");
    EXPECT_STREQ(level_name(GetCommandLogLevel((Node *) q)), "mod");

    PlannedStmt *p = makeNode(PlannedStmt);
    p->commandType = CommandType::Select;
    // A plan carries PlanRowMark nodes, where markType rather than a forUpdate flag tells the two
    // tags apart.
    PlanRowMark *mark = makeNode(PlanRowMark);
    mark->markType = RowMarkKind::Exclusive;
    p->rowMarks = list_make1(mark);
    EXPECT_STREQ(CreateCommandTag((Node *) p), "SELECT FOR UPDATE");
    // The list holds a pointer to mark, so changing the node changes what the plan's rowMarks say
    // without building a new list.
    mark->markType = RowMarkKind::Share;
    EXPECT_STREQ(CreateCommandTag((Node *) p), "SELECT FOR SHARE");
    // The Share mark stays in place: row marks matter for the tag of a Select, not for that of an
    // Update.
    p->commandType = CommandType::Update;
    EXPECT_STREQ(CreateCommandTag((Node *) p), "UPDATE");
    EXPECT_STREQ(level_name(GetCommandLogLevel((Node *) p)), "mod");

    /* A DropStmt of a role is not what the grammar makes: no tag, and no warning. */
    DropStmt *drop = makeNode(DropStmt);
    drop->objkind = OBJECT_ROLE;
    {
        ReportRecorder reports;
        EXPECT_STREQ(CreateCommandTag((Node *) drop), "???");
        EXPECT_TRUE(reports.messages(WARNING).empty());
    }
    EXPECT_STREQ(AlterObjectTypeCommandTag(OBJECT_VIEW), "ALTER VIEW");
    EXPECT_STREQ(AlterObjectTypeCommandTag(OBJECT_ATTRIBUTE), "ALTER TYPE");
    EXPECT_STREQ(AlterObjectTypeCommandTag(OBJECT_CONSTRAINT), "ALTER TABLE");
    EXPECT_STREQ(AlterObjectTypeCommandTag((ObjectKind) 33), "???");

    /* Unknown command and node kinds warn and fall back. */
    struct Unknown {
        Node *node;
        std::string warning;
    };
    Query *nothing = makeNode(Query);
    nothing->commandType = CommandType::Nothing;
    PlannedStmt *utility_plan = makeNode(PlannedStmt);
    utility_plan->commandType = CommandType::Utility;
    Node *setop = (Node *) makeNode(SetOperationStmt);
    // The expected warnings end in the enum's number, 6 for Nothing and 5 for Utility; the node
    // tag is converted from T_SetOperationStmt, so that row follows any renumbering of the tags.
    for (const Unknown &u : {Unknown{(Node *) nothing, "unrecognized commandType: 6"},
                             Unknown{(Node *) utility_plan, "unrecognized commandType: 5"},
                             Unknown{setop, "unrecognized node type: " + std::to_string((int) T_SetOperationStmt)}}) {
        ReportRecorder reports;
        EXPECT_STREQ(CreateCommandTag(u.node), "???");
        EXPECT_STREQ(level_name(GetCommandLogLevel(u.node)), "all");
        // The text is expected twice because the tag call and the level call each warn once.
        EXPECT_EQ(reports.messages(WARNING), (std::vector<std::string>{u.warning, u.warning}));
    }
}

// Option values as booleans: EXPLAIN's analyze option (and the definition commands) read them so.
TEST(DefGetBoolean, WordsNumbersAndNoValue)
{
    ScratchContext cxt;
    struct Case {
        // Null stands for an option written without a value, as in EXPLAIN (ANALYZE), and reads as
        // true.
        Node *arg;
        const char *result; /* "true", "false" or the error */
    } cases[] = {
        {nullptr, "true"},
        {(Node *) makeInteger(1), "true"},
        {(Node *) makeInteger(0), "false"},
        {(Node *) makeInteger(2), "42601 analyze requires a Boolean value"},
        {(Node *) makeString(pstrdup("TRUE")), "true"},
        {(Node *) makeString(pstrdup("on")), "true"},
        {(Node *) makeString(pstrdup("Off")), "false"},
        {(Node *) makeString(pstrdup("false")), "false"},
        {(Node *) makeString(pstrdup("yes")), "42601 analyze requires a Boolean value"},
    };
    for (const Case &c : cases) {
        // The option's name matters here because the error text begins with it: an integer 2 gives
        // "analyze requires a Boolean value".
        DefElem *def = makeDefElem(pstrdup("analyze"), c.arg);
        bool value = false;
        std::optional<CaughtError> err = catch_error([&] { value = defGetBoolean(def); });
        // Folds both outcomes into one string: an error becomes its SQLSTATE, a space and its
        // message, and otherwise value is spelled out, so one comparison covers the row.
        std::string got = err ? err->sqlstate_text() + " " + err->message : value ? "true" : "false";
        EXPECT_EQ(got, c.result);
    }
}

} // namespace
