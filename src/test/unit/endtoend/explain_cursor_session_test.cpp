// EXPLAIN, prepared statements and cursors as a client sees them: the
// option errors with their SQLSTATEs, the four formats read back by their
// own parsers and agreeing on the plan tree, statements prepared through
// the protocol, and random option lists and FETCH/MOVE commands checked
// against a model of the cursor's position, and UPDATE and DELETE WHERE
// CURRENT OF with every refusal's SQLSTATE.
#include "trusting_cluster.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace endtoend;

// The tests share one cluster through cluster_, and each opens its own Session on it. No test
// leaves ec_a or ec_b changed, because expected values such as the plan shape and the cursor's
// rows rest on their contents; a test that has to change rows makes its own table, as ec_w is
// made.
class ExplainCursorSession : public TrustingClusterSuite<ExplainCursorSession> {
  protected:
    static void SetUpTestSuite()
    {
        TrustingClusterSuite::SetUpTestSuite();
        // A fatal assertion inside the base set-up returns only from that function, so without
        // this check the code below would go on to use a cluster whose set-up had failed.
        if (HasFatalFailure())
            return;
        Session s(cluster_->conninfo());
        ASSERT_EQ(s.run("CREATE TABLE ec_a (a int4 PRIMARY KEY, b int4, c text)"), "CREATE TABLE");
        ASSERT_EQ(s.run("INSERT INTO ec_a SELECT g, g % 7, 'c' || g::text FROM generate_series(1, 300) g"),
                  "INSERT 0 300");
        ASSERT_EQ(s.run("CREATE TABLE ec_b (a int4, d text)"), "CREATE TABLE");
        // All 60 keys also occur in ec_a, so a join on a yields 60 rows. Every d starts with 'd'
        // and every c in ec_a with 'c', so comparing c with max(d) never drops a row.
        ASSERT_EQ(s.run("INSERT INTO ec_b SELECT g, 'd' || g::text FROM generate_series(1, 60) g"), "INSERT 0 60");
        ASSERT_EQ(s.run("ANALYZE ec_a"), "ANALYZE");
        ASSERT_EQ(s.run("ANALYZE ec_b"), "ANALYZE");
    }
};

TEST_F(ExplainCursorSession, EachBadOptionGivesItsErrorAndSqlstate)
{
    Session s(cluster_->conninfo());
    // expected holds the SQLSTATE and message of a refusal, or the plan text when the options are
    // accepted. A repeated option takes its last value: ANALYZE on, ANALYZE off, TIMING on fails
    // because ANALYZE ends up off. Quoting keeps upper case, so 'JSON' is not the same value as
    // json.
    struct Case {
        const char *options;
        const char *expected;
    } cases[] = {
        {"nonsense", "42601 unrecognized EXPLAIN option \"nonsense\""},
        {"ANALYZE, nonsense on", "42601 unrecognized EXPLAIN option \"nonsense\""},
        {"FORMAT html", "22023 unrecognized value for EXPLAIN option \"format\": \"html\""},
        {"FORMAT 'JSON'", "22023 unrecognized value for EXPLAIN option \"format\": \"JSON\""},
        {"BUFFERS", "22023 EXPLAIN option BUFFERS requires ANALYZE"},
        {"BUFFERS, ANALYZE off", "22023 EXPLAIN option BUFFERS requires ANALYZE"},
        {"TIMING", "22023 EXPLAIN option TIMING requires ANALYZE"},
        {"ANALYZE on, ANALYZE off, TIMING on", "22023 EXPLAIN option TIMING requires ANALYZE"},
        {"TIMING off", "Result"},
        {"BUFFERS off", "Result"},
        {"FORMAT text", "Result"},
        {"ANALYZE, BUFFERS, TIMING off", "Result (actual rows=1 loops=1)"},
    };
    for (const Case &c : cases) {
        // COSTS off comes first so that an accepted list prints a bare Result line, with no cost
        // estimates to match.
        std::string sql = std::string("EXPLAIN (COSTS off, ") + c.options + ") SELECT 1";
        EXPECT_EQ(answer(ZQexec(s.conn(), sql.c_str())), c.expected) << c.options;
    }
}

TEST_F(ExplainCursorSession, EveryFormatParsesAndAgreesWithTheText)
{
    Session s(cluster_->conninfo());
    const char *query = "SELECT ec_a.b, count(*) FROM ec_a JOIN ec_b ON ec_a.a = ec_b.a"
                        " WHERE ec_a.c <> (SELECT max(d) FROM ec_b) GROUP BY ec_a.b ORDER BY ec_a.b";
    std::string dir = cluster_->root();
    const char *formats[] = {"text", "xml", "json", "yaml"};
    for (const char *f : formats) {
        std::string sql = std::string("EXPLAIN (ANALYZE, BUFFERS, VERBOSE, FORMAT ") + f + ") " + query;
        ZQresult *res = ZQexec(s.conn(), sql.c_str());
        ASSERT_EQ(ZQresultStatus(res), ZQRES_TUPLES_OK) << ZQerrorMessage(s.conn());
        std::string doc;
        if (std::string(f) == "text") {
            EXPECT_GT(ZQntuples(res), 10) << "one row per line";
            for (int i = 0; i < ZQntuples(res); i++)
                doc += std::string(ZQgetvalue(res, i, 0)) + "\n";
        } else {
            EXPECT_EQ(ZQntuples(res), 1) << f;
            doc = ZQgetvalue(res, 0, 0);
        }
        ZQclear(res);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before another program opens it.
        std::ofstream(dir + "/plan." + f, std::ios::trunc) << doc;
    }
    Outcome xml = run_program({"/usr/bin/xmllint", "--noout", dir + "/plan.xml"}, dir);
    EXPECT_EQ(xml.status, 0) << "xmllint (libxml2-utils) must read the XML document: " << xml.err;

    // Each tree as nested (node type, actual rows, children); the text lines give the rows and the shape.
    const char *script = R"PY(
import json, re, sys, xml.etree.ElementTree as ET
import yaml
d = sys.argv[1]
def from_obj(p):
    return (p["Node Type"], int(p["Actual Rows"]), [from_obj(c) for c in p.get("Plans", [])])
def from_xml(e):
    ns = {"e": "urn:corvex:explain:1"}
    plans = e.find("e:Plans", ns)
    kids = [] if plans is None else [from_xml(c) for c in plans.findall("e:Plan", ns)]
    return (e.find("e:Node-Type", ns).text, int(e.find("e:Actual-Rows", ns).text), kids)
j = from_obj(json.load(open(d + "/plan.json"))[0]["Plan"])
y = from_obj(yaml.safe_load(open(d + "/plan.yaml"))[0]["Plan"])
x = from_xml(ET.parse(d + "/plan.xml").getroot().find("{urn:corvex:explain:1}Query/{urn:corvex:explain:1}Plan"))
# text: a node line is the first line or one with an arrow; its parent is the
# nearest earlier node whose name starts left of the arrow
nodes = []
for line in open(d + "/plan.text"):
    m = re.search(r"rows=(\d+) loops", line)
    if not nodes or "->  " in line:
        col = 0 if not nodes else line.index("->  ")
        start = 0 if not nodes else col + 4
        parent = None
        for i in range(len(nodes) - 1, -1, -1):
            if nodes[i]["start"] < col:
                parent = i
                break
        nodes.append({"start": start, "rows": int(m.group(1)), "kids": [], "name": line.strip()})
        if parent is not None:
            nodes[parent]["kids"].append(len(nodes) - 1)
def shape(t):
    return (t[1], [shape(c) for c in t[2]])
def text_shape(i):
    return (nodes[i]["rows"], [text_shape(k) for k in nodes[i]["kids"]])
def types(t):
    return [t[0]] + sum((types(c) for c in t[2]), [])
# times with three decimals, rows and loops with none
raw = open(d + "/plan.json").read()
assert re.search(r'"Actual Total Time": \d+\.\d{3},', raw), "total time decimals"
assert re.search(r'"Actual Startup Time": \d+\.\d{3},', raw), "startup time decimals"
assert re.search(r'"Total Runtime": \d+\.\d{3}\n', raw), "runtime decimals"
assert not re.search(r'"Actual (Rows|Loops)": \d+\.', raw), "rows and loops are whole"
assert j == y, ("json/yaml", j, y)
assert j == x, ("json/xml", j, x)
assert shape(j) == text_shape(0), ("text", shape(j), text_shape(0))
print(" ".join(types(j)))
)PY";
    // In the text plan, depth is found from columns: an arrow at column 2 puts its name at 6, so a
    // following arrow at column 8 belongs to that node, while another at column 2 goes back to the
    // root, whose name starts at 0. Lines without an arrow are passed over once the root is
    // recorded. Text is compared by row counts and nesting, the other three formats by node type
    // as well.
    std::ofstream(dir + "/check.py", std::ios::trunc) << script;
    Outcome checked = run_program({"/usr/bin/python3", dir + "/check.py", dir}, dir);
    EXPECT_EQ(checked.status, 0) << "python3 with python3-yaml must read all formats: " << checked.err;
    // The types are printed parent first. The first Aggregate and Seq Scan compute max(d); the
    // second Aggregate groups the merge join, which reads ec_a through its primary key index and
    // sorts ec_b. Different table sizes or statistics could change this line.
    EXPECT_EQ(checked.out, "Sort Aggregate Seq Scan Aggregate Merge Join Index Scan Sort Seq Scan\n") << checked.err;
}

TEST_F(ExplainCursorSession, ProtocolStatementsAreListedAndNamedBy63Bytes)
{
    Session s(cluster_->conninfo());
    ZQconn *conn = s.conn();
    const Oid int4[] = {23};
    const char *five[] = {"5"};
    // At 63 characters base fills the longest name that is kept, so base plus one more character
    // is cut back to base. The names ending in 1 and 2 and base itself therefore reach one
    // statement, and preparing a name ending in 3 collides with it.
    std::string base(63, 'p');
    EXPECT_EQ(answer(ZQprepare(conn, (base + "1").c_str(), "SELECT $1 + 1", 1, int4)), "");
    EXPECT_EQ(answer(ZQexecPrepared(conn, (base + "2").c_str(), 1, five, nullptr, nullptr, 0)), "6");
    EXPECT_EQ(answer(ZQexecPrepared(conn, base.c_str(), 1, five, nullptr, nullptr, 0)), "6");
    // The message quotes the name as the client sent it, all 64 bytes, even though the clash is on
    // the shortened one.
    EXPECT_EQ(answer(ZQprepare(conn, (base + "3").c_str(), "SELECT 2", 0, nullptr)),
              "42P05 prepared statement \"" + base + "3\" already exists");
    EXPECT_EQ(s.run("PREPARE sqlside(int4) AS SELECT $1"), "PREPARE");
    // from_sql tells the two origins apart: false for the statement prepared through the protocol,
    // true for the one made by PREPARE.
    EXPECT_EQ(s.run("SELECT string_agg(left(name, 3) || ':' || from_sql::text || ':' || parameter_types::text, ' '"
                    " ORDER BY name) FROM qx_prepared_statement()"),
              "ppp:false:{integer} sql:true:{integer}");
    EXPECT_EQ(s.run("EXECUTE sqlside(3)"), "3");
    EXPECT_EQ(s.run("EXPLAIN (COSTS off) EXECUTE sqlside(3)"), "Result");
    // DEALLOCATE ALL also drops statements that came through the protocol, so the execution by
    // base that follows must fail with 26000.
    EXPECT_EQ(s.run("DEALLOCATE ALL"), "DEALLOCATE ALL");
    EXPECT_EQ(answer(ZQexecPrepared(conn, base.c_str(), 1, five, nullptr, nullptr, 0)),
              "26000 prepared statement \"" + base + "\" does not exist");
}

TEST_F(ExplainCursorSession, RandomOptionListsGiveAPlanOrAnOptionError)
{
    Session s(cluster_->conninfo());
    // The fixed seed makes each run produce the same 300 lists, so a failing one comes back on the
    // next run.
    std::mt19937 rng(20261229);
    const char *names[] = {"analyze", "verbose", "costs", "buffers", "timing", "format", "nonsense", "ANALYZE"};
    const char *values[] = {"", " on", " off", " true", " 0", " 1", " text", " xml", " json", " yaml", " html", " 'x'"};
    for (int round = 0; round < 300; round++) {
        std::string opts;
        int n = 1 + (int) (rng() % 5);
        for (int i = 0; i < n; i++) {
            if (i > 0)
                opts += ", ";
            opts += names[rng() % 8];
            opts += values[rng() % 12];
        }
        std::string sql = "EXPLAIN (" + opts + ") SELECT count(*) FROM ec_b WHERE a > (SELECT min(a) FROM ec_a)";
        ZQresult *res = ZQexec(s.conn(), sql.c_str());
        ExecStatusType st = ZQresultStatus(res);
        if (st != ZQRES_TUPLES_OK) {
            // Field 'C' is the SQLSTATE, and it can be absent, for instance when the connection
            // breaks; the question mark then fails the check without building a string from null.
            std::string state = ZQresultErrorField(res, 'C') ? ZQresultErrorField(res, 'C') : "?";
            EXPECT_TRUE(state == "42601" || state == "22023") << sql << ": " << ZQerrorMessage(s.conn());
        }
        ZQclear(res);
        ASSERT_EQ(ZQstatus(s.conn()), CONNECTION_OK) << sql;
    }
}

// Where a scroll cursor over rows 1..rows stands after each command, and what it returns.
struct CursorModel {
    // pos stays within 0 to rows + 1 whatever the count, so a cursor that ran off either end can
    // step back onto the nearest row.
    long rows;
    long pos = 0; // 0 before the first row, rows + 1 after the last
    std::vector<long> fetched;

    // Jumps to one row and returns at most that row. A target outside 1 to rows returns nothing
    // and parks the cursor just beyond that end, however far away the target was.
    void step_to(long target)
    {
        if (target < 1) {
            pos = 0;
        } else if (target > rows) {
            pos = rows + 1;
        } else {
            pos = target;
            fetched.push_back(pos);
        }
    }
    // Returns each row passed, unlike step_to. With 12 rows and pos 10, forward(5) fetches 11 and
    // 12 and stops at 13, while forward(2) fetches the same rows and stays on 12. The test on pos
    // also ends the loop early for counts in the billions.
    void forward(long n)
    {
        for (long i = 0; i < n && pos <= rows; i++) {
            pos++;
            if (pos <= rows)
                fetched.push_back(pos);
        }
    }
    // The mirror image: from 13, backward(1) returns row 12; from 3, backward(3) returns 2 and 1
    // and ends at 0.
    void backward(long n)
    {
        for (long i = 0; i < n && pos >= 1; i++) {
            pos--;
            if (pos >= 1)
                fetched.push_back(pos);
        }
    }
    // Zero fetches the current row again without moving, and nothing when the cursor is off either
    // end. Otherwise only the target row is returned: from 5, relative(3) gives 8 alone, where
    // forward(3) gives 6, 7 and 8.
    void relative(long k)
    {
        if (k == 0) {
            if (pos >= 1 && pos <= rows)
                fetched.push_back(pos);
        } else if (k > 0) {
            step_to(pos + k);
        } else {
            step_to(pos + k);
        }
    }
    // Negative positions count from the end: with 12 rows, -1 becomes 12, -12 becomes 1 and -13
    // becomes 0, which is before the first row. Zero goes there as well and returns nothing.
    void absolute(long k)
    {
        if (k > 0)
            step_to(k);
        else if (k < 0)
            step_to(rows + 1 + k);
        else
            pos = 0;
    }
};

TEST_F(ExplainCursorSession, RandomFetchAndMoveFollowTheCursorModel)
{
    Session s(cluster_->conninfo());
    ZQconn *conn = s.conn();
    const long rows = 12;
    ASSERT_EQ(s.run("BEGIN"), "BEGIN");
    ASSERT_EQ(s.run("DECLARE ec_c SCROLL CURSOR FOR SELECT a FROM ec_a WHERE a <= 12 ORDER BY a"), "DECLARE CURSOR");
    CursorModel model{rows, 0, {}};
    std::mt19937 rng(7);
    // Counts past 32 bits too: cut to 32 bits, 4294967297 would be 1 and 3000000000 negative.
    const long counts[] = {0, 1, 2, 3, 5, 11, 12, 13, 2147483647, 3000000000L, 4294967297L};
    for (int round = 0; round < 400; round++) {
        long count = counts[rng() % std::size(counts)];
        if (rng() % 3 == 0)
            count = -count;
        bool move = rng() % 4 == 0;
        std::string cmd;
        model.fetched.clear();
        switch (rng() % 11) {
        case 0: cmd = "NEXT"; model.forward(1); break;
        case 1: cmd = "PRIOR"; model.backward(1); break;
        case 2: cmd = "FIRST"; model.absolute(1); break;
        case 3: cmd = "LAST"; model.absolute(-1); break;
        case 4: cmd = "ABSOLUTE " + std::to_string(count); model.absolute(count); break;
        case 5: cmd = "RELATIVE " + std::to_string(count); model.relative(count); break;
        case 6:
            cmd = "FORWARD " + std::to_string(count);
            // A negative count reverses the direction, and zero fetches the current row again
            // without moving, so both need the model's other methods.
            count > 0 ? model.forward(count) : count < 0 ? model.backward(-count) : model.relative(0);
            break;
        case 7:
            cmd = "BACKWARD " + std::to_string(count);
            count > 0 ? model.backward(count) : count < 0 ? model.forward(-count) : model.relative(0);
            break;
        // From before the first row it takes rows + 1 steps to pass the last one, so this count is
        // enough from any position.
        case 8: cmd = "FORWARD ALL"; model.forward(rows + 1); break;
        case 9: cmd = "BACKWARD ALL"; model.backward(rows + 1); break;
        default:
            cmd = std::to_string(count);
            count > 0 ? model.forward(count) : count < 0 ? model.backward(-count) : model.relative(0);
            break;
        }
        std::string sql = std::string(move ? "MOVE " : "FETCH ") + cmd + (move ? " IN ec_c" : " FROM ec_c");
        ZQresult *res = ZQexec(conn, sql.c_str());
        std::string got, want;
        if (move) {
            ASSERT_EQ(ZQresultStatus(res), ZQRES_COMMAND_OK) << sql << ": " << ZQerrorMessage(conn);
            got = ZQcmdStatus(res);
            // MOVE returns no rows, but its tag counts those a FETCH would have returned, so the
            // model's list serves for both.
            want = "MOVE " + std::to_string(model.fetched.size());
        } else {
            ASSERT_EQ(ZQresultStatus(res), ZQRES_TUPLES_OK) << sql << ": " << ZQerrorMessage(conn);
            for (int i = 0; i < ZQntuples(res); i++)
                got += std::string(ZQgetvalue(res, i, 0)) + " ";
            for (long v : model.fetched)
                want += std::to_string(v) + " ";
            want += std::string("/ FETCH ") + std::to_string(model.fetched.size());
            got += std::string("/ ") + ZQcmdStatus(res);
        }
        ZQclear(res);
        // Fatal, since once cursor and model disagree on the position, later rounds would fail
        // too.
        ASSERT_EQ(got, want) << "round " << round << ": " << sql;
    }
    // A NO SCROLL cursor refuses every backward move and keeps working forward.
    ASSERT_EQ(s.run("DECLARE ec_n NO SCROLL CURSOR FOR SELECT a FROM ec_a WHERE a <= 12 ORDER BY a"),
              "DECLARE CURSOR");
    // Taken after the DECLARE, so rolling back to it clears the error state each refusal leaves
    // but keeps ec_n open.
    EXPECT_EQ(s.run("SAVEPOINT sp"), "SAVEPOINT");
    // Leaves the cursor on row 2, so that each command below, FIRST and ABSOLUTE 1 included, asks
    // for an earlier row. The answer shows just the first of the two rows.
    EXPECT_EQ(s.run("FETCH 2 FROM ec_n"), "1");
    for (const char *back : {"PRIOR", "BACKWARD 1", "FORWARD -1", "-3", "RELATIVE -1", "FIRST", "ABSOLUTE 1"}) {
        std::string sql = std::string("FETCH ") + back + " FROM ec_n";
        EXPECT_EQ(answer(ZQexec(conn, sql.c_str())).substr(0, 5), "55000") << sql;
        EXPECT_EQ(s.run("ROLLBACK TO SAVEPOINT sp"), "ROLLBACK");
    }
    EXPECT_EQ(s.run("COMMIT"), "COMMIT");
}

// Each case runs in a savepoint of one transaction: the statements before the
// last set the cursor up, the last one's answer is checked.
TEST_F(ExplainCursorSession, WhereCurrentOfChangesTheCursorsRowOrSaysWhyNot)
{
    Session s(cluster_->conninfo());
    ZQconn *conn = s.conn();
    ASSERT_EQ(s.run("CREATE TABLE ec_w (a int4, b text)"), "CREATE TABLE");
    ASSERT_EQ(s.run("INSERT INTO ec_w SELECT g, 'w' FROM generate_series(1, 3) g"), "INSERT 0 3");
    // The function receives the cursor's name as a parameter, so the cases reach WHERE CURRENT OF
    // with a name known only at run time, and with NULL.
    ASSERT_EQ(s.run("CREATE FUNCTION ec_touch(c refcursor) RETURNS void LANGUAGE sql "
                    "AS $$ UPDATE ec_w SET b = 'touched' WHERE CURRENT OF c $$"),
              "CREATE FUNCTION");
    struct Case {
        std::vector<const char *> setup;
        const char *sql;
        const char *expected;
    };
    // No FOR UPDATE here: a plain scan of one table serves WHERE CURRENT OF as it is, whereas the
    // join cases succeed only with FOR UPDATE OF ec_w. The case that updates and then deletes at
    // one position checks that the cursor still finds a row its own transaction has changed. MOVE
    // 3000000000 runs past the three rows with a count too big for 32 bits.
    const char *plain = "DECLARE ec_k CURSOR FOR SELECT a, b FROM ec_w";
    const std::vector<Case> cases = {
        {{plain, "FETCH 2 FROM ec_k"}, "UPDATE ec_w SET b = 'x' WHERE CURRENT OF ec_k", "UPDATE 1"},
        {{plain, "FETCH 2 FROM ec_k", "UPDATE ec_w SET b = 'x' WHERE CURRENT OF ec_k"},
         "SELECT a FROM ec_w WHERE b = 'x'", "2"},
        {{plain, "FETCH 1 FROM ec_k", "UPDATE ec_w SET b = 'x' WHERE CURRENT OF ec_k"},
         "DELETE FROM ec_w WHERE CURRENT OF ec_k", "DELETE 1"},
        {{plain, "FETCH 1 FROM ec_k"}, "SELECT ec_touch('ec_k')", ""},
        {{"DECLARE ec_k CURSOR FOR SELECT ec_w.a FROM ec_w JOIN ec_a ON ec_w.a = ec_a.a FOR UPDATE OF ec_w",
          "FETCH 1 FROM ec_k"},
         "DELETE FROM ec_w WHERE CURRENT OF ec_k", "DELETE 1"},
        {{}, "UPDATE ec_w SET b = 'x' WHERE CURRENT OF ec_none", "34000 cursor \"ec_none\" does not exist"},
        {{plain}, "DELETE FROM ec_w WHERE CURRENT OF ec_k", "24000 cursor \"ec_k\" is not positioned on a row"},
        {{plain, "MOVE ALL IN ec_k"}, "DELETE FROM ec_w WHERE CURRENT OF ec_k",
         "24000 cursor \"ec_k\" is not positioned on a row"},
        {{"DECLARE ec_k CURSOR FOR SELECT a FROM ec_w FOR SHARE", "MOVE 3000000000 IN ec_k"},
         "DELETE FROM ec_w WHERE CURRENT OF ec_k", "24000 cursor \"ec_k\" is not positioned on a row"},
        {{"DECLARE ec_k CURSOR FOR SELECT ec_w.a FROM ec_w JOIN ec_a ON ec_w.a = ec_a.a", "FETCH 1 FROM ec_k"},
         "DELETE FROM ec_w WHERE CURRENT OF ec_k",
         "24000 cursor \"ec_k\" is not a simply updatable scan of table \"ec_w\""},
        {{"DECLARE ec_k CURSOR FOR SELECT ec_w.a FROM ec_w JOIN ec_a ON ec_w.a = ec_a.a FOR UPDATE OF ec_w",
          "FETCH 1 FROM ec_k"},
         "DELETE FROM ec_a WHERE CURRENT OF ec_k",
         "24000 cursor \"ec_k\" does not have a FOR UPDATE/SHARE reference to table \"ec_a\""},
        {{"DECLARE ec_k CURSOR FOR SELECT x.a FROM ec_w x, ec_w y WHERE x.a = y.a FOR UPDATE", "FETCH 1 FROM ec_k"},
         "DELETE FROM ec_w WHERE CURRENT OF ec_k",
         "24000 cursor \"ec_k\" has multiple FOR UPDATE/SHARE references to table \"ec_w\""},
        {{}, "SELECT ec_touch(NULL)", "42704 no value found for parameter 1"},
    };
    ASSERT_EQ(s.run("BEGIN"), "BEGIN");
    // Set before any DECLARE, so each rollback removes ec_k, letting the next case reuse the name,
    // and restores the three rows to 'w'.
    ASSERT_EQ(s.run("SAVEPOINT sp"), "SAVEPOINT");
    for (const Case &c : cases) {
        for (const char *step : c.setup) {
            ZQresult *res = ZQexec(conn, step);
            ExecStatusType status = ZQresultStatus(res);
            ZQclear(res);
            ASSERT_TRUE(status == ZQRES_COMMAND_OK || status == ZQRES_TUPLES_OK) << step << ": " << ZQerrorMessage(conn);
        }
        EXPECT_EQ(answer(ZQexec(conn, c.sql)), c.expected) << c.sql;
        // Needed after refusals as well as successes, because an error leaves the transaction
        // refusing further work until it is rolled back.
        ASSERT_EQ(s.run("ROLLBACK TO SAVEPOINT sp"), "ROLLBACK");
    }
    ASSERT_EQ(s.run("COMMIT"), "COMMIT");

    // A cursor held past its transaction has no executor state to read the row from.
    ASSERT_EQ(s.run("BEGIN"), "BEGIN");
    ASSERT_EQ(s.run("DECLARE ec_h CURSOR WITH HOLD FOR SELECT a FROM ec_w"), "DECLARE CURSOR");
    ASSERT_EQ(s.run("FETCH 1 FROM ec_h"), "1");
    ASSERT_EQ(s.run("COMMIT"), "COMMIT");
    EXPECT_EQ(answer(ZQexec(conn, "UPDATE ec_w SET b = 'x' WHERE CURRENT OF ec_h")),
              "24000 cursor \"ec_h\" is held from a previous transaction");
    // A held cursor outlives its transaction, so it is closed explicitly; the drops then leave
    // nothing of this test in the shared cluster.
    ASSERT_EQ(s.run("CLOSE ec_h"), "CLOSE CURSOR");
    ASSERT_EQ(s.run("DROP FUNCTION ec_touch(refcursor)"), "DROP FUNCTION");
    ASSERT_EQ(s.run("DROP TABLE ec_w"), "DROP TABLE");
}

} // namespace
