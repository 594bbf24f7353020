// The describe commands against the stand-in server: the query text each
// command sends (pattern conditions, quoting, hidden system schemas,
// version gates) and the printing of the rows the server gives back.
#include "corvex_fe.h"

#include "fe_utils/string_utils.h"
#include "qxsh/command.h"
#include "qxsh/describe.h"
#include "qxsh/settings.h"
#include "session_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using Outcome = qxsh_test::SlashOutcome;

using Cols = std::vector<std::pair<std::string, int>>;
using Rows = std::vector<std::vector<std::string>>;
// Declared ahead so that the Rules alias can name it. The vector needs the complete type only
// where it is used.
struct Rule;
using Rules = std::vector<Rule>;

/* An answer: the first rule whose key the query contains gives the rows. */
struct Rule {
    // A piece of SQL text searched for anywhere in the query. Rules are tried in order, so a key
    // that also occurs in another query has to stand after that query's own rule.
    std::string key;
    Cols cols;
    // One inner vector for each row, with its cells in the order of cols. fake::NULL_VALUE marks a
    // null cell, as opposed to an empty string.
    Rows rows;
};

// Builds the full reply to one query: the column description, the rows, a tag with the row count
// such as "SELECT 2", and the ready message. With no rows the description still goes out, so the
// client gets an empty table and not a missing result.
std::string rows_answer(const Cols &cols, const Rows &rows)
{
    std::string out = fake::row_description(cols);
    for (const auto &r : rows)
        out += fake::data_row(r);
    return out + fake::command_complete("SELECT " + std::to_string(rows.size())) + fake::ready('I');
}

// Connects the describe commands to a server that answers from a list of rules. The connection is
// not made in SetUp, because each test picks its own rules and server version through start();
// slash() then runs one command and reports its status, output, errors and the queries sent.
class Describe : public ::testing::Test {
  protected:
    void SetUp() override
    {
        qxsh_test::fresh_settings();
        state = qxsh_scan_create();
    }
    void TearDown() override
    {
        qxsh_scan_destroy(state);
        // Tests that loop over versions finish their connection themselves and leave null here,
        // and the check keeps it from being finished a second time.
        if (pset.connection != nullptr)
            ZQfinish(pset.connection);
        pset.connection = nullptr;
    }
    void start(std::vector<Rule> rules, const std::string &version = "9.2.0")
    {
        // The callback runs after start() has returned, so the rules move into shared storage that
        // it keeps alive.
        auto shared = std::make_shared<std::vector<Rule>>(std::move(rules));
        fake::Server::Options o;
        // The version is announced as a connection parameter. The tests of version gates depend on
        // it.
        o.params["server_version"] = version;
        o.on_query = [shared](const std::string &q, fake::Server &) {
            for (const Rule &r : *shared)
                if (q.find(r.key) != std::string::npos)
                    return rows_answer(r.cols, r.rows);
            // A query that no rule matches gets an empty result instead of an error. A test that
            // cares about the SQL text alone can therefore start with no rules at all.
            return rows_answer({{"x", 25}}, {});
        };
        server = std::make_unique<fake::Server>(o);
        pset.connection = ZQconnectdb(server->conninfo().c_str());
        ASSERT_EQ(ZQstatus(pset.connection), CONNECTION_OK);
        SyncVariables();
    }
    // The line is written without its leading backslash.
    Outcome slash(const std::string &line) { return qxsh_test::run_slash(state, line, nullptr, server.get()); }

    QxshScanState *state = nullptr;
    std::unique_ptr<fake::Server> server;
};

bool contains(const std::string &s, const std::string &part)
{
    return s.find(part) != std::string::npos;
}

TEST(NamePattern, ConditionsForPatterns)
{
    /* No server needed: the literal quoting reads only the connection's settings. */
    fake::Server server(qxsh_test::session_options());
    ZQconn *conn = ZQconnectdb(server.conninfo().c_str());
    ASSERT_EQ(ZQstatus(conn), CONNECTION_OK);
    struct Case {
        // Unquoted text is folded to lower case, * turns into .* and ? into a dot, and the first
        // unquoted dot splits schema from name. Inside double quotes case is kept and the special
        // characters are escaped: Foo* gives foo.* while "Foo*" gives Foo\*.
        const char *pattern;
        // Tells whether the query already has a WHERE, and so whether the first condition starts
        // with WHERE or with AND.
        bool have_where;
        // Makes special characters literal outside quotes as well: a+b gives a\+b with it and
        // stays a+b without. A dollar sign is escaped either way, as x$y shows.
        bool escape;
        const char *expected;
        // False for *.*, which matches everything and adds no condition. A null pattern does add
        // one, the visibility rule. When a schema is given, its condition takes the place of the
        // visibility rule.
        bool added;
    } cases[] = {
        {nullptr, false, false, "WHERE vis\n", true},
        {"Foo*", false, false, "WHERE c.relname ~ '^(foo.*)$'\n  AND vis\n", true},
        {"\"Foo*\"", true, false, "  AND c.relname ~ '^(Foo\\*)$'\n  AND vis\n", true},
        {"s.t?", false, false, "WHERE c.relname ~ '^(t.)$'\n  AND n.nspname ~ '^(s)$'\n", true},
        {"*.*", false, false, "", false},
        {"\"a\"\"b\"", false, false, "WHERE c.relname ~ '^(a\"b)$'\n  AND vis\n", true},
        {"a\"\"b", false, false, "WHERE c.relname ~ '^(ab)$'\n  AND vis\n", true},
        {"a*?", false, true, "WHERE c.relname ~ '^(a\\*\\?)$'\n  AND vis\n", true},
        {"it's", false, false, "WHERE c.relname ~ '^(it''s)$'\n  AND vis\n", true},
        {"x$y", false, false, "WHERE c.relname ~ '^(x\\$y)$'\n  AND vis\n", true},
        {"a+b", false, true, "WHERE c.relname ~ '^(a\\+b)$'\n  AND vis\n", true},
        {"\"a[b]{c}|d^\"", false, false, "WHERE c.relname ~ '^(a\\[b\\]\\{c\\}\\|d\\^)$'\n  AND vis\n", true},
        {"a+b", false, false, "WHERE c.relname ~ '^(a+b)$'\n  AND vis\n", true},
        {"\"a.b\".c", false, false, "WHERE c.relname ~ '^(c)$'\n  AND n.nspname ~ '^(a\\.b)$'\n", true},
    };
    // Two cases look alike but differ. In "a""b" the doubled quote lies inside quotes and stands
    // for one quote character, while in a""b it opens and closes an empty quoted part and
    // vanishes, leaving ab.
    for (const Case &c : cases) {
        ZQExpBufferData buf;
        initZQExpBuffer(&buf);
        bool added = processSQLNamePattern(conn, &buf, c.pattern, c.have_where, c.escape, "n.nspname", "c.relname",
                                           nullptr, "vis");
        EXPECT_EQ(std::string(buf.data), c.expected) << (c.pattern ? c.pattern : "(null)");
        EXPECT_EQ(added, c.added) << (c.pattern ? c.pattern : "(null)");
        termZQExpBuffer(&buf);
    }
    ZQExpBufferData alt;
    initZQExpBuffer(&alt);
    // With a second name column both are tested and joined by OR. The parentheses keep that OR
    // together when more conditions follow with AND. No schema column and no visibility rule are
    // passed, so nothing else is added.
    processSQLNamePattern(conn, &alt, "int*", false, false, nullptr, "t.typname", "format_type(t.oid)", nullptr);
    EXPECT_EQ(std::string(alt.data),
              "WHERE (t.typname ~ '^(int.*)$'\n        OR format_type(t.oid) ~ '^(int.*)$')\n");
    termZQExpBuffer(&alt);
    ZQfinish(conn);
}

TEST(NamePattern, QuotingHelpers)
{
    // A name stays bare when it starts with a lower-case letter or an underscore, goes on with
    // those or digits, and is not a keyword that needs quotes: select is quoted, abort is not. The
    // names with z and { test the upper end of the letters, since { follows z in ASCII.
    struct Case {
        const char *in;
        const char *out;
    } ids[] = {{"abc", "abc"}, {"a_1", "a_1"}, {"Abc", "\"Abc\""}, {"1a", "\"1a\""},
               {"a\"b", "\"a\"\"b\""}, {"select", "\"select\""}, {"abort", "abort"}, {"a b", "\"a b\""}, {"zed", "zed"}, {"_z9", "_z9"}, {"{a", "\"{a\""}};
    for (const Case &c : ids)
        EXPECT_STREQ(fmtId(c.in), c.out) << c.in;
    // Two digits are kept for each of the later parts: 9 * 10000 + 2 * 100 + 4 = 90204. A missing
    // third part counts as 0, and a single number is refused with -1.
    EXPECT_EQ(parse_version("9.2.4"), 90204);
    EXPECT_EQ(parse_version("9.2"), 90200);
    EXPECT_EQ(parse_version("9"), -1);

    fake::Server::Options o = qxsh_test::session_options();
    // The literal helper consults this setting on the connection, so it has to be in place before
    // the client connects.
    o.params["standard_conforming_strings"] = "off";
    fake::Server server(o);
    ZQconn *conn = ZQconnectdb(server.conninfo().c_str());
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    appendStringLiteralConn(&buf, "a\\b'c", conn);
    EXPECT_STREQ(buf.data, "E'a\\\\b''c'") << "backslashes double and take the E form without standard strings";
    // Empties the buffer so that the next check sees one literal alone.
    resetZQExpBuffer(&buf);
    appendStringLiteralConn(&buf, "plain", conn);
    // Without a backslash in the text the plain form is used, even though standard strings are
    // off.
    EXPECT_STREQ(buf.data, "'plain'");
    termZQExpBuffer(&buf);
    ZQfinish(conn);
}

TEST_F(Describe, ListTablesByKindWithPatternAndHiddenSchemas)
{
    // The server does not evaluate the conditions and returns these rows for any query with the
    // key. That is why the SQL text and the printed table are checked separately.
    start({{"FROM qx_catalog.qx_class c",
            {{"Schema", 25}, {"Name", 25}, {"Type", 25}, {"Owner", 25}},
            {{"public", "t1", "table", "tester"}, {"public", "v1", "view", "tester"}}}});
    Outcome all = slash("d");
    EXPECT_EQ(all.status, QXSH_CMD_SKIP_LINE) << all.err;
    ASSERT_EQ(all.sent.size(), 1U);
    const std::string &q = all.sent[0];
    // The list names tables, views, sequences and foreign tables. The empty string closes it, so
    // each letter before it can be followed by a comma. Indexes are absent, as they have to be
    // asked for with the letter i.
    EXPECT_TRUE(contains(q, "WHERE c.relkind IN ('r','v','S','f','')\n")) << q;
    EXPECT_TRUE(contains(q, "n.nspname <> 'qx_catalog'")) << q;
    EXPECT_TRUE(contains(q, "AND n.nspname !~ '^qx_toast'\n")) << q;
    // The visibility condition closes the clause, as no pattern names a schema. The line break and
    // the ORDER BY pin it to that place.
    EXPECT_TRUE(contains(q, "  AND qx_catalog.qx_table_is_visible(c.oid)\nORDER BY 1,2;")) << q;
    // The title is centred over the table: 17 characters over a width of 32 leave (32 - 17) / 2 =
    // 7 spaces in front.
    EXPECT_EQ(all.out, "       List of relations\n"
                       " Schema | Name | Type  | Owner  \n"
                       "--------+------+-------+--------\n"
                       " public | t1   | table | tester\n"
                       " public | v1   | view  | tester\n"
                       "(2 rows)\n\n");

    // Kind letters combine, so t and i list tables and indexes together; the plus adds the size
    // column, and the dot in the pattern separates schema s from name x*.
    Outcome idx = slash("dti+ s.x*");
    ASSERT_EQ(idx.sent.size(), 1U);
    EXPECT_TRUE(contains(idx.sent[0], "c.relkind IN ('r','i','s','')")) << "indexes and, with a pattern, special";
    EXPECT_TRUE(contains(idx.sent[0], "c2.relname as \"Table\"")) << idx.sent[0];
    EXPECT_TRUE(contains(idx.sent[0], "qx_catalog.qx_table_size(c.oid)) as \"Size\"")) << idx.sent[0];
    EXPECT_FALSE(contains(idx.sent[0], "<> 'qx_catalog'")) << "a pattern shows system schemas";
    // The schema condition stands where the visibility condition would be, so relations outside
    // the search path are found too.
    EXPECT_TRUE(contains(idx.sent[0], "c.relname ~ '^(x.*)$'\n  AND n.nspname ~ '^(s)$'\n")) << idx.sent[0];

    // A surplus argument brings a warning and not a failure: the command still runs with the first
    // one.
    Outcome extra = slash("dt a b");
    EXPECT_EQ(extra.err, "\\dt: extra argument \"b\" ignored\n");
    EXPECT_TRUE(contains(extra.sent[0], "c.relname ~ '^(a)$'"));
}

TEST_F(Describe, EmptyListingsSayNothingWasFound)
{
    start({});
    // The wording depends on whether a pattern was given: without one there are no relations at
    // all, with one there are none that match.
    EXPECT_EQ(slash("d").out, "No relations found.\n");
    EXPECT_EQ(slash("dv x").out, "No matching relations found.\n");
    SetVariable(pset.variables, "QUIET", "on");
    EXPECT_TRUE(contains(slash("d").out, "List of relations")) << "quiet prints the empty table";
    // A name after a plain \d asks for one relation, so finding none is an error, unlike an empty
    // listing. Quiet mode removes the message but the status still reports the failure.
    Outcome missing = slash("d nosuch");
    EXPECT_EQ(missing.status, QXSH_CMD_ERROR);
    EXPECT_EQ(missing.err, "") << "quiet hides the not-found message";
    SetVariable(pset.variables, "QUIET", "off");
    Outcome loud = slash("d nosuch");
    EXPECT_EQ(loud.err, "Did not find any relation named \"nosuch\".\n");
}

TEST_F(Describe, PatternTextCannotLeaveItsLiteral)
{
    start({});
    Outcome r = slash("dn \"x'); drop table t; --\"");
    ASSERT_EQ(r.sent.size(), 1U);
    // The pattern is quoted twice over. Its single quote is doubled for the SQL literal, and the
    // parenthesis gets a backslash for the regular expression, so x') turns into x''\) and the
    // rest stays inside the string.
    EXPECT_TRUE(contains(r.sent[0], "WHERE n.nspname ~ '^(x''\\); drop table t; --)$'\n")) << r.sent[0];
}

TEST_F(Describe, OneTableWithColumnsAndFooters)
{
    // \d t sends a chain of queries, and each rule answers one of them. The last rule is the
    // lookup that gives the identifier 16384. The join on i.inhrelid lists the children and the
    // one on i.inhparent the parents, so a, b and c are counted while p1 and p2 are named.
    start({
        {"c.relchecks",
         {{"relchecks", 21}, {"relkind", 18}, {"hasindex", 16}, {"hasrules", 16}, {"hastriggers", 16},
          {"hasoids", 16}, {"opts", 25}, {"spc", 26}, {"oftype", 25}, {"persistence", 18}},
         {{"1", "r", "t", "f", "f", "f", "", "0", "", "u"}}},
        {"FROM qx_catalog.qx_attribute a",
         {{"attname", 19}, {"type", 25}, {"def", 25}, {"notnull", 16}, {"attnum", 21}, {"coll", 19},
          {"indexdef", 25}, {"fdw", 25}},
         {{"id", "integer", "", "t", "1", fake::NULL_VALUE, fake::NULL_VALUE, fake::NULL_VALUE},
          {"name", "text", "'x'::text", "t", "2", "C", fake::NULL_VALUE, fake::NULL_VALUE}}},
        {"c2.relname, i.indisprimary",
         {{"relname", 19}, {"pri", 16}, {"uni", 16}, {"clu", 16}, {"valid", 16}, {"def", 25}, {"condef", 25},
          {"contype", 18}, {"deferrable", 16}, {"deferred", 16}, {"spc", 26}},
         {{"t_pkey", "t", "t", "f", "t", "CREATE UNIQUE INDEX t_pkey ON t USING btree (id)", "PRIMARY KEY (id)", "p",
           "f", "f", "1700"}}},
        {"SELECT spcname", {{"spcname", 19}}, {{"fast"}}},
        {"r.contype = 'c'", {{"conname", 19}, {"def", 25}}, {{"t_check", "CHECK (id > 0)"}}},
        {"c.oid=i.inhrelid", {{"c", 25}}, {{"a"}, {"b"}, {"c"}}},
        {"c.oid=i.inhparent", {{"c", 25}}, {{"p1"}, {"p2"}}},
        {"SELECT c.oid,\n  n.nspname", {{"oid", 26}, {"nspname", 19}, {"relname", 19}}, {{"16384", "public", "t"}}},
    });
    Outcome r = slash("d t");
    EXPECT_EQ(r.status, QXSH_CMD_SKIP_LINE) << r.err;
    // Persistence u puts Unlogged in the title. The modifiers are joined in a fixed order,
    // collation, not null, default, and a null cell adds nothing. The index line keeps the
    // definition after USING, and its tablespace name comes from a query of its own. Children are
    // only counted, since the command has no plus.
    EXPECT_EQ(r.out, "                Unlogged table \"public.t\"\n"
                     " Column |  Type   |              Modifiers               \n"
                     "--------+---------+--------------------------------------\n"
                     " id     | integer | not null\n"
                     " name   | text    | collate C not null default 'x'::text\n"
                     "Indexes:\n"
                     "    \"t_pkey\" PRIMARY KEY, btree (id), tablespace \"fast\"\n"
                     "Check constraints:\n"
                     "    \"t_check\" CHECK (id > 0)\n"
                     "Inherits: p1,\n"
                     "          p2\n"
                     "Number of child tables: 3 (Use \\d+ to list them.)\n\n")
        << r.out;
    // The first query looks up the name and the second asks for the details by the identifier
    // found. The size is checked first because the next line reads the second entry.
    ASSERT_GE(r.sent.size(), 2U);
    EXPECT_TRUE(contains(r.sent[1], "WHERE c.oid = '16384';")) << "the identifier goes in as a literal";
}

TEST_F(Describe, VerboseDetailsShowStorageAndStatistics)
{
    // With the plus the column query has three more cells: storage, statistics and description.
    // The five rows try each storage letter and one unknown letter.
    start({{"c.relchecks",
            {{"relchecks", 21}, {"relkind", 18}, {"hasindex", 16}, {"hasrules", 16}, {"hastriggers", 16},
             {"hasoids", 16}, {"opts", 25}, {"spc", 26}, {"oftype", 25}, {"persistence", 18}},
            {{"0", "r", "f", "f", "f", "t", "fillfactor=70", "0", "", "p"}}},
           {"FROM qx_catalog.qx_attribute a",
            {{"attname", 19}, {"type", 25}, {"def", 25}, {"notnull", 16}, {"attnum", 21}, {"coll", 19},
             {"indexdef", 25}, {"fdw", 25}, {"storage", 18}, {"stats", 23}, {"descr", 25}},
            {{"a", "integer", "", "f", "1", fake::NULL_VALUE, fake::NULL_VALUE, fake::NULL_VALUE, "p",
              fake::NULL_VALUE, "the key"},
             {"b", "text", "", "f", "2", fake::NULL_VALUE, fake::NULL_VALUE, fake::NULL_VALUE, "x", "100", ""},
             {"c", "text", "", "f", "3", fake::NULL_VALUE, fake::NULL_VALUE, fake::NULL_VALUE, "m", "", ""},
             {"d", "text", "", "f", "4", fake::NULL_VALUE, fake::NULL_VALUE, fake::NULL_VALUE, "e", "", ""},
             {"e", "text", "", "f", "5", fake::NULL_VALUE, fake::NULL_VALUE, fake::NULL_VALUE, "?", "", ""}}},
           {"SELECT c.oid,\n  n.nspname", {{"oid", 26}, {"nspname", 19}, {"relname", 19}}, {{"1", "s", "t"}}}});
    Outcome r = slash("d+ t");
    EXPECT_EQ(r.status, QXSH_CMD_SKIP_LINE) << r.err;
    EXPECT_EQ(r.out, "                             Table \"s.t\"\n"
                     " Column |  Type   | Modifiers | Storage  | Stats target | Description \n"
                     "--------+---------+-----------+----------+--------------+-------------\n"
                     " a      | integer |           | plain    |              | the key\n"
                     " b      | text    |           | extended | 100          | \n"
                     " c      | text    |           | main     |              | \n"
                     " d      | text    |           | external |              | \n"
                     " e      | text    |           | ???      |              | \n"
                     "Has OIDs: yes\n"
                     "Options: fillfactor=70\n\n")
        << r.out;
}

TEST_F(Describe, TriggersAreGroupedByTheirState)
{
    // The flags for rules and triggers are set in the details row, and they make the client ask
    // for rules, triggers and foreign keys at all. The third cell of each rule or trigger is the
    // state that decides its heading.
    start({{"c.relchecks",
            {{"relchecks", 21}, {"relkind", 18}, {"hasindex", 16}, {"hasrules", 16}, {"hastriggers", 16},
             {"hasoids", 16}, {"opts", 25}, {"spc", 26}, {"oftype", 25}, {"persistence", 18}},
            {{"0", "r", "f", "t", "t", "f", "", "0", "", "p"}}},
           {"FROM qx_catalog.qx_rewrite r",
            {{"rulename", 19}, {"def", 25}, {"enabled", 18}},
            {{"r1", "CREATE RULE r1 AS ON INSERT TO t DO NOTHING", "O"}, {"r2", "CREATE RULE ", "R"}}},
           {"FROM qx_catalog.qx_attribute a",
            {{"attname", 19}, {"type", 25}, {"def", 25}, {"notnull", 16}, {"attnum", 21}, {"coll", 19},
             {"indexdef", 25}, {"fdw", 25}},
            {{"id", "integer", "", "f", "1", fake::NULL_VALUE, fake::NULL_VALUE, fake::NULL_VALUE}}},
           {"FROM qx_catalog.qx_trigger t",
            {{"tgname", 19}, {"def", 25}, {"enabled", 18}},
            {{"a", "CREATE TRIGGER a BEFORE INSERT ON t FOR EACH ROW EXECUTE PROCEDURE f()", "O"},
             {"b", "CREATE TRIGGER b AFTER DELETE ON t FOR EACH ROW EXECUTE PROCEDURE g()", "D"},
             {"c", "odd definition", "A"}}},
           {"WHERE r.conrelid = '16384' AND r.contype = 'f'", {{"conname", 19}, {"condef", 25}},
            {{"t_fk", "FOREIGN KEY (id) REFERENCES u(id)"}}},
           {"SELECT c.oid,\n  n.nspname", {{"oid", 26}, {"nspname", 19}, {"relname", 19}}, {{"16384", "public", "t"}}}});
    Outcome r = slash("d t");
    EXPECT_EQ(r.status, QXSH_CMD_SKIP_LINE) << r.err;
    // Each rule is printed without its leading CREATE RULE. For r2 the definition is nothing but
    // that prefix, so just the four spaces of indentation remain. State O goes under the plain
    // heading and R under the replica one.
    EXPECT_NE(r.out.find("Rules:\n    r1 AS ON INSERT TO t DO NOTHING\nRules firing on replica only:\n    \n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Foreign-key constraints:\n    \"t_fk\" FOREIGN KEY (id) REFERENCES u(id)\n"),
              std::string::npos)
        << r.out;
    // A definition is printed from behind its CREATE TRIGGER part. The third one has no such part
    // and is printed whole. State D gives the disabled heading and A the one for triggers that
    // fire always.
    EXPECT_NE(r.out.find("Triggers:\n    a BEFORE INSERT ON t FOR EACH ROW EXECUTE PROCEDURE f()\n"
                         "Disabled triggers:\n    b AFTER DELETE ON t FOR EACH ROW EXECUTE PROCEDURE g()\n"
                         "Triggers firing always:\n    odd definition\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Referenced by:"), std::string::npos) << "a heading only with rows";
}

TEST_F(Describe, IndexDetailsOnAnOlderServer)
{
    // The key has no table alias before relchecks: at this version the details query takes an
    // older form than the c.relchecks one matched in the tests for 9.2.
    start({{"SELECT relchecks",
            {{"relchecks", 21}, {"relkind", 18}, {"hasindex", 16}, {"hasrules", 16}, {"hastriggers", 16},
             {"hasoids", 16}, {"opts", 25}, {"spc", 26}},
            {{"0", "i", "f", "f", "f", "f", "", "1663"}}},
           {"FROM qx_catalog.qx_attribute a",
            {{"attname", 19}, {"type", 25}, {"def", 25}, {"notnull", 16}, {"attnum", 21}, {"coll", 19},
             {"indexdef", 25}, {"fdw", 25}},
            {{"id", "integer", "", "f", "1", fake::NULL_VALUE, "id", fake::NULL_VALUE}}},
           {"SELECT i.indisunique",
            {{"uni", 16}, {"pri", 16}, {"clu", 16}, {"valid", 16}, {"deferrable", 16}, {"deferred", 16},
             {"amname", 19}, {"relname", 19}, {"pred", 25}},
            {{"t", "t", "f", "f", "f", "f", "btree", "t", ""}}},
           {"SELECT spcname", {{"spcname", 19}}, {{"fast"}}},
           {"SELECT c.oid,\n  n.nspname", {{"oid", 26}, {"nspname", 19}, {"relname", 19}}, {{"16390", "public", "t_pkey"}}}},
          "8.3.1");
    Outcome r = slash("d t_pkey");
    EXPECT_EQ(r.status, QXSH_CMD_SKIP_LINE) << r.err;
    // A primary key is named as such, without the word unique next to it although both flags are
    // set. The false validity flag adds invalid, the empty predicate adds nothing, and the
    // non-zero tablespace number leads to the last line.
    EXPECT_EQ(r.out, "     Index \"public.t_pkey\"\n"
                     " Column |  Type   | Definition \n"
                     "--------+---------+------------\n"
                     " id     | integer | id\n"
                     "primary key, btree, for table \"public.t\", invalid\n"
                     "Tablespace: \"fast\"\n\n")
        << r.out;
    // The queries come in a fixed order: name lookup, details, columns, index. The checks below
    // read them by position, so the count is asserted first.
    ASSERT_GE(r.sent.size(), 4U);
    EXPECT_TRUE(contains(r.sent[1], "reltriggers <> 0")) << r.sent[1];
    // What the old catalog lacks is replaced by a constant under the same column name, so the code
    // that reads the result can find its columns whatever the version.
    EXPECT_TRUE(contains(r.sent[2], "NULL AS attcollation")) << r.sent[2];
    EXPECT_TRUE(contains(r.sent[3], "false AS condeferrable")) << r.sent[3];
}

// The two flags are reported independently, so each combination with at least one of them set is
// tried, even initially deferred without deferrable.
TEST_F(Describe, IndexFooterSaysDeferrableAndInitiallyDeferredApart)
{
    struct Case {
        // The expected footer ends with its newline. For t and f this also proves that no
        // "initially deferred" follows deferrable.
        const char *deferrable, *deferred, *footer;
    };
    const Case cases[] = {
        {"t", "f", "unique, btree, for table \"public.t\", deferrable\n"},
        {"f", "t", "unique, btree, for table \"public.t\", initially deferred\n"},
        {"t", "t", "unique, btree, for table \"public.t\", deferrable, initially deferred\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.deferrable) + c.deferred);
        // Each pass starts a new server whose index row carries the two flags of the case. The key
        // is unique but not primary, and the tablespace number 0 means that no tablespace line is
        // printed.
        start({{"SELECT relchecks",
                {{"relchecks", 21}, {"relkind", 18}, {"hasindex", 16}, {"hasrules", 16}, {"hastriggers", 16},
                 {"hasoids", 16}, {"opts", 25}, {"spc", 26}},
                {{"0", "i", "f", "f", "f", "f", "", "0"}}},
               {"FROM qx_catalog.qx_attribute a",
                {{"attname", 19}, {"type", 25}, {"def", 25}, {"notnull", 16}, {"attnum", 21}, {"coll", 19},
                 {"indexdef", 25}, {"fdw", 25}},
                {{"id", "integer", "", "f", "1", fake::NULL_VALUE, "id", fake::NULL_VALUE}}},
               {"SELECT i.indisunique",
                {{"uni", 16}, {"pri", 16}, {"clu", 16}, {"valid", 16}, {"deferrable", 16}, {"deferred", 16},
                 {"amname", 19}, {"relname", 19}, {"pred", 25}},
                {{"t", "f", "f", "t", c.deferrable, c.deferred, "btree", "t", ""}}},
               {"SELECT c.oid,\n  n.nspname", {{"oid", 26}, {"nspname", 19}, {"relname", 19}},
                {{"16390", "public", "t_a_key"}}}},
              "8.3.1");
        Outcome r = slash("d t_a_key");
        EXPECT_EQ(r.status, QXSH_CMD_SKIP_LINE) << r.err;
        EXPECT_TRUE(contains(r.out, c.footer)) << r.out;
    }
}

TEST_F(Describe, RolesShowTheirAttributes)
{
    // The three roles cover the limits between them: -1 connections prints nothing, 1 gives the
    // singular "1 connection" and 0 gives "No connections". An empty expiry adds no line.
    start({{"FROM qx_catalog.qx_roles r",
            {{"rolname", 19}, {"super", 16}, {"inherit", 16}, {"createrole", 16}, {"createdb", 16},
             {"canlogin", 16}, {"connlimit", 23}, {"validuntil", 25}, {"memberof", 25}, {"repl", 16}},
            {{"admin", "t", "t", "f", "f", "t", "-1", "", "{}", "f"},
             {"app", "f", "f", "t", "t", "f", "1", "2030-01-01", "{admin}", "t"},
             {"none", "f", "t", "f", "f", "t", "0", "", "{}", "f"}}}});
    Outcome r = slash("du");
    EXPECT_EQ(r.status, QXSH_CMD_SKIP_LINE) << r.err;
    // Plain flags share a line, separated by commas, while the connection limit and the expiry
    // each start a new line in the same cell. The plus at the right edge marks a cell that goes on
    // in the next line. Inheritance and login are mentioned when they are missing, the others when
    // they are present.
    EXPECT_EQ(r.out, "                                       List of roles\n"
                     " Role name |                            Attributes                             | Member of \n"
                     "-----------+-------------------------------------------------------------------+-----------\n"
                     " admin     | Superuser                                                         | {}\n"
                     " app       | No inheritance, Create role, Create DB, Cannot login, Replication+| {admin}\n"
                     "           | 1 connection                                                     +| \n"
                     "           | Password valid until 2030-01-01                                   | \n"
                     " none      | No connections                                                    | {}\n\n")
        << r.out;
}

TEST_F(Describe, FunctionKindsAndOperatorsAndGates)
{
    start({}, "9.0.3");
    Outcome bad = slash("dfx");
    EXPECT_EQ(bad.status, QXSH_CMD_ERROR);
    // One unknown letter refuses the whole command before a query is sent, even behind letters
    // that are valid.
    Outcome letters = slash("dfnS+x");
    EXPECT_EQ(letters.err, "\\df only takes [antwS+] as options\n");
    EXPECT_TRUE(letters.sent.empty());

    // A single kind is asked for by its own flag. Several kinds are expressed by excluding the
    // rest, so n with t below rules out aggregates and window functions.
    Outcome agg = slash("dfa");
    ASSERT_EQ(agg.sent.size(), 1U);
    EXPECT_TRUE(contains(agg.sent[0], "WHERE (\n       p.proisagg\n      )\n")) << agg.sent[0];
    Outcome nt = slash("dfnt");
    EXPECT_TRUE(contains(nt.sent[0], "WHERE NOT p.proisagg\n      AND NOT p.proiswindow\n")) << nt.sent[0];

    // In operator names the star is an ordinary character, so \do * looks for the operator called
    // * and not for all operators.
    Outcome star = slash("do *");
    EXPECT_TRUE(contains(star.sent[0], "o.oprname ~ '^(\\*)$'")) << "operator patterns are escaped";

    // A feature the server is too old for brings a message and no query, but the status is the
    // same as after a successful command. The message shows the version as 9.0, without the last
    // part.
    Outcome ext = slash("dx");
    EXPECT_EQ(ext.status, QXSH_CMD_SKIP_LINE);
    EXPECT_EQ(ext.err, "The server (version 9.0) does not support extensions.\n");
    EXPECT_TRUE(ext.sent.empty());
}

TEST_F(Describe, FunctionsOfEveryKindHaveOneWhereClause)
{
    // No kind filter: the visibility condition opens the clause and the
    // hidden-system lines follow with AND.
    start({});
    Outcome all = slash("df");
    ASSERT_EQ(all.sent.size(), 1U);
    EXPECT_TRUE(contains(all.sent[0], "WHERE qx_catalog.qx_function_is_visible(p.oid)\n      AND n.nspname <> "
                                      "'qx_catalog'\n"))
        << all.sent[0];
    // The first and the last position of the word agree, so it occurs exactly once. A second WHERE
    // would make the statement invalid SQL.
    EXPECT_EQ(all.sent[0].find("WHERE"), all.sent[0].rfind("WHERE")) << all.sent[0];
}

TEST_F(Describe, DatabasesSchemasAndTypes)
{
    start({});
    Outcome l = slash("l+");
    ASSERT_EQ(l.sent.size(), 1U);
    EXPECT_TRUE(contains(l.sent[0], "ELSE 'No Access'")) << l.sent[0];
    // In the SQL this is E'\n': the privileges are joined with line breaks, so each one is printed
    // on its own line within the cell.
    EXPECT_TRUE(contains(l.sent[0], "qx_catalog.array_to_string(d.datacl, E'\\n') AS \"Access privileges\""));
    // Without a pattern the system schemas are left out by prefix, and information_schema by name
    // because the prefix does not cover it.
    Outcome dn = slash("dn");
    EXPECT_TRUE(contains(dn.sent[0], "WHERE n.nspname !~ '^qx_' AND n.nspname <> 'information_schema'\nORDER BY 1;"))
        << dn.sent[0];
    // Type names are compared both as stored and as displayed, so a type is found under either
    // spelling.
    Outcome dT = slash("dT int*");
    EXPECT_TRUE(contains(dT.sent[0], "(t.typname ~ '^(int.*)$'\n        OR qx_catalog.format_type(t.oid, NULL) ~ "))
        << dT.sent[0];
    Outcome z = slash("z");
    EXPECT_TRUE(contains(z.sent[0], "n.nspname !~ '^qx_' AND qx_catalog.qx_table_is_visible(c.oid)"));
}

TEST_F(Describe, ListingsSendTheirConditions)
{
    start({});
    struct Case {
        const char *line;
        // All the parts have to occur in the one query, in any order. A part with a line break in
        // it also pins which clause follows which. Queries that open with WHERE true, or with
        // (true, can attach each further condition with AND.
        std::vector<std::string> parts;
    } cases[] = {
        {"di", {"c.relkind IN ('i','')"}},
        {"do", {"WHERE n.nspname <> 'qx_catalog'", "qx_catalog.qx_operator_is_visible(o.oid)\nORDER BY 1, 2, 3, 4;"}},
        {"dc", {"FROM qx_catalog.qx_conversion c", "WHERE true\n      AND n.nspname <> 'qx_catalog'",
                "qx_catalog.qx_conversion_is_visible(c.oid)\nORDER BY 1, 2;"}},
        {"dC int4",
         {"WHERE ( (true  AND (ts.typname ~ '^(int4)$'", ") OR (true  AND (tt.typname ~ '^(int4)$'",
          "qx_catalog.qx_type_is_visible(tt.oid)\n) )\nORDER BY 1, 2;"}},
        {"dd", {"CAST('constraint' AS qx_catalog.text)", "CAST('operator family' AS qx_catalog.text)",
                "WHERE r.rulename != '_RETURN'\n      AND n.nspname <> 'qx_catalog'"}},
        {"ddp x", {"(n.nspname ~ '^(x)$'\n        OR qx_catalog.qx_get_userbyid(d.defaclrole) ~ '^(x)$')"}},
        {"deu+ bob", {"(um.srvname ~ '^(bob)$'\n        OR um.usename ~ '^(bob)$')", "AS \"FDW Options\""}},
        {"det", {"FROM qx_catalog.qx_foreign_table ft"}},
        {"des+", {"s.srvversion AS \"Version\""}},
        {"dew", {"fdw.fdwhandler::qx_catalog.regproc AS \"Handler\""}},
        {"dew+", {"d.description AS \"Description\"", "LEFT JOIN qx_catalog.qx_description d\n       ON d.classoid = fdw.tableoid"}},
        {"dO", {"c.collencoding IN (-1, qx_catalog.qx_char_to_encoding(qx_catalog.getdatabaseencoding()))"}},
        {"dFd", {"FROM qx_catalog.qx_ts_dict d"}},
        {"dFt+", {"t.tmpllexize::qx_catalog.regproc AS \"Lexize\""}},
        {"dFp", {"FROM qx_catalog.qx_ts_parser p"}},
        {"dF", {"FROM qx_catalog.qx_ts_config c"}},
        {"dL", {"WHERE l.lanplcallfoid != 0\nORDER BY 1;"}},
        {"dL plpg*", {"WHERE l.lanname ~ '^(plpg.*)$'\nORDER BY 1;"}},
        {"dD", {"WHERE t.typtype = 'd'"}},
        {"db", {"qx_catalog.qx_tablespace_location(oid) AS \"Location\""}},
    };
    for (const Case &c : cases) {
        Outcome r = slash(c.line);
        EXPECT_EQ(r.status, QXSH_CMD_SKIP_LINE) << c.line << r.err;
        // An assertion here and not an expectation, since the loop below reads the first query. A
        // failure ends the whole test, not just this row.
        ASSERT_EQ(r.sent.size(), 1U) << c.line;
        for (const std::string &part : c.parts)
            EXPECT_TRUE(contains(r.sent[0], part)) << c.line << "\n" << r.sent[0] << "\nlacks\n" << part;
    }
    // The two-letter command needs its full form drds. A prefix of it is an unknown command and
    // not a shorter spelling.
    Outcome drs = slash("drs");
    EXPECT_EQ(drs.status, QXSH_CMD_ERROR);
    EXPECT_EQ(drs.err, "invalid command \\drs\n");
    EXPECT_EQ(slash("dFx").status, QXSH_CMD_ERROR);

    Outcome settings = slash("drds");
    EXPECT_EQ(settings.out, "No settings found.\n");
    // The first pattern is matched against the role and the second against the database. As in the
    // other listings, the empty result is worded differently once a pattern has been given.
    Outcome two = slash("drds bob db1");
    EXPECT_TRUE(contains(two.sent[0], "WHERE qx_roles.rolname ~ '^(bob)$'\n  AND qx_database.datname ~ '^(db1)$'\n"))
        << two.sent[0];
    EXPECT_EQ(two.out, "No matching settings found.\n");

    Outcome dd = slash("dd foo");
    EXPECT_FALSE(contains(dd.sent[0], "<> 'qx_catalog'")) << "a pattern reaches the system schemas";
    // The verbose forms first look up the objects by name and then describe each one. Finding none
    // is therefore an error, while the plain listings above accept an empty result.
    Outcome cfg = slash("dF+ nosuch");
    EXPECT_EQ(cfg.status, QXSH_CMD_ERROR);
    EXPECT_EQ(cfg.err, "Did not find any text search configuration named \"nosuch\".\n");
    Outcome prs = slash("dFp+ nosuch");
    EXPECT_EQ(prs.status, QXSH_CMD_ERROR);
    EXPECT_EQ(prs.err, "Did not find any text search parser named \"nosuch\".\n");

    Outcome ext = slash("dx+ nosuch");
    EXPECT_EQ(ext.status, QXSH_CMD_ERROR);
    EXPECT_EQ(ext.err, "Did not find any extension named \"nosuch\".\n");
}

TEST_F(Describe, TextSearchConfigurationTitleNamesTheParser)
{
    // The first rule answers the lookup, and the identifier it returns has to reappear in the
    // second query, which the test checks at the end.
    start({{"SELECT c.oid, c.cfgname",
            {{"oid", 26}, {"cfgname", 19}, {"nspname", 19}, {"prsname", 19}, {"pnspname", 19}},
            {{"3748", "simple", "qx_catalog", "default", "qx_catalog"}}},
           {"qx_catalog.ts_token_type(c.cfgparser)", {{"Token", 25}, {"Dictionaries", 25}}, {{"word", "simple"}}}});
    Outcome r = slash("dF+ simple");
    EXPECT_EQ(r.status, QXSH_CMD_SKIP_LINE) << r.err;
    // The title takes two lines, with the parser named under its schema. Both are longer than the
    // table is wide, so they start at the left edge.
    EXPECT_EQ(r.out, "Text search configuration \"qx_catalog.simple\"\n"
                     "Parser: \"qx_catalog.default\"\n"
                     " Token | Dictionaries \n"
                     "-------+--------------\n"
                     " word  | simple\n\n")
        << r.out;
    ASSERT_EQ(r.sent.size(), 2U);
    EXPECT_TRUE(contains(r.sent[1], "WHERE c.oid = '3748' AND m.mapcfg = c.oid")) << r.sent[1];
}

TEST_F(Describe, VersionLimitsChooseTheQueryForm)
{
    /* Each limit from both sides: the first version that has a feature, and the last one that does not. */
    struct Case {
        const char *version;
        const char *line;
        const char *part;
        // Some fragments must be absent for another reason than the version: \df on 8.4 has no
        // window filter because no kind was chosen, while \dfn on the same server has it.
        bool present;
    } cases[] = {
        {"9.0.0", "dL+", "l.laninline::regprocedure", true},
        {"8.4.9", "dL+", "l.laninline::regprocedure", false},
        {"8.4.0", "df", "NOT p.proiswindow", false},
        {"8.4.0", "dfn", "NOT p.proiswindow", true},
        {"8.3.9", "dfn", "NOT p.proiswindow", false},
        {"8.4.0", "df", "WHEN p.proiswindow THEN 'window'", true},
        {"8.2.0", "da", "CASE WHEN p.pronargs = 0", true},
        {"8.1.9", "da", "CASE WHEN p.pronargs = 0", false},
        {"8.1.0", "z", "E'\\n') AS \"Access privileges\"", true},
        {"8.0.9", "z", "E'\\n') AS \"Access privileges\"", false},
        {"8.4.0", "l", "d.datcollate as \"Collate\"", true},
        {"8.3.9", "l", "d.datcollate as \"Collate\"", false},
        {"8.4.0", "dp", "\"Column access privileges\"", true},
        {"8.3.9", "dp", "\"Column access privileges\"", false},
        {"8.2.0", "du+", "shobj_description(r.oid, 'qx_authid')", true},
        {"8.1.9", "du+", "shobj_description(r.oid, 'qx_authid')", false},
        {"9.2.0", "dD+", "t.typacl", true},
        {"9.1.9", "dD+", "t.typacl", false},
        {"8.2.0", "l+", "'No Access'", true},
        {"8.1.9", "l+", "'No Access'", false},
    };
    for (const Case &c : cases) {
        start({}, c.version);
        Outcome r = slash(c.line);
        ASSERT_EQ(r.sent.size(), 1U) << c.version << " " << c.line;
        EXPECT_EQ(contains(r.sent[0], c.part), c.present) << c.version << " " << c.line << "\n" << r.sent[0];
        // Each row needs its own server version and so its own connection. It is closed here and
        // set to null, so that TearDown does not finish it again.
        ZQfinish(pset.connection);
        pset.connection = nullptr;
    }
}

TEST_F(Describe, RelationQueriesFollowTheServerVersion)
{
    // The details row has the index, rule and trigger flags all set, so the queries for all three
    // are sent. They match no rule and come back empty, which is enough, since just their text is
    // examined.
    Rules rules = {{"SELECT relchecks",
                    {{"relchecks", 21}, {"relkind", 18}, {"hasindex", 16}, {"hasrules", 16}, {"hastriggers", 16},
                     {"hasoids", 16}, {"opts", 25}, {"spc", 26}},
                    {{"0", "r", "t", "t", "t", "f", "", "0"}}},
                   {"SELECT c.oid,\n  n.nspname", {{"oid", 26}, {"nspname", 19}, {"relname", 19}}, {{"1", "s", "t"}}}};
    struct Case {
        const char *version;
        const char *part;
        bool present;
    } cases[] = {
        {"8.0.0", ", c2.reltablespace", true},  {"7.4.9", ", c2.reltablespace", false},
        {"8.3.0", "true)), ev_enabled\n", true}, {"8.2.9", "true)), ev_enabled\n", false},
        {"8.2.0", "i.indisvalid, ", true},      {"8.1.9", "i.indisvalid, ", false},
        {"8.3.0", "t.tgconstraint = 0", true},  {"8.2.9", "t.tgconstraint = 0", false},
    };
    for (const Case &c : cases) {
        // start() takes its list by value, so the same rules can be handed over again on each
        // pass.
        start(rules, c.version);
        Outcome r = slash("d t");
        // The queries are joined into one text because the fragment may belong to any of them, and
        // which one it is does not matter here.
        std::string all;
        for (const std::string &q : r.sent)
            all += q + "\n";
        EXPECT_EQ(contains(all, c.part), c.present) << c.version << "\n" << all;
        ZQfinish(pset.connection);
        pset.connection = nullptr;
    }
}

TEST_F(Describe, OldestServersLackTablespacesAndWindowFunctions)
{
    start({}, "7.4.0");
    Outcome db = slash("db");
    EXPECT_EQ(db.status, QXSH_CMD_SKIP_LINE);
    EXPECT_EQ(db.err, "The server (version 7.4) does not support tablespaces.\n");
    // Here the version changes which letters are accepted: w is refused by name on a server
    // without window functions, and no query is sent for it.
    Outcome w = slash("dfw");
    EXPECT_EQ(w.status, QXSH_CMD_SKIP_LINE);
    EXPECT_EQ(w.err, "\\df does not take a \"w\" option with server version 7.4\n");
    EXPECT_TRUE(db.sent.empty() && w.sent.empty());
}

TEST_F(Describe, VerboseParserListingDescribesEachParser)
{
    // The first rule returns one parser. For each parser found the client sends two more queries,
    // one for its methods and one for its token types, which makes 1 + 2 = 3 in all.
    start({{"SELECT p.oid,\n  n.nspname", {{"oid", 26}, {"nspname", 19}, {"prsname", 19}},
            {{"3722", "qx_catalog", "default"}}},
           {"AS \"Method\"", {{"Method", 25}, {"Function", 25}, {"Description", 25}}, {{"Start parse", "prsd_start", ""}}},
           {"ts_token_type", {{"Token name", 25}, {"Description", 25}}, {{"word", "Word"}}}});
    Outcome r = slash("dFp+");
    EXPECT_EQ(r.status, QXSH_CMD_SKIP_LINE) << r.err;
    ASSERT_EQ(r.sent.size(), 3U);
    // The identifier from the first answer is what ties the follow-up queries to their parser.
    EXPECT_TRUE(contains(r.sent[1], "WHERE p.oid = '3722'")) << r.sent[1];
    EXPECT_NE(r.out.find("Text search parser \"qx_catalog.default\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Token types for parser \"qx_catalog.default\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(1 row)"), std::string::npos) << "the token table keeps its footer";
}

TEST_F(Describe, OlderServersGetTheVersionMessage)
{
    start({}, "8.4.2");
    struct Case {
        const char *line;
        const char *err;
    } cases[] = {
        {"ddp", "The server (version 8.4) does not support altering default privileges.\n"},
        {"dO", "The server (version 8.4) does not support collations.\n"},
        {"det", "The server (version 8.4) does not support foreign tables.\n"},
        {"dx+", "The server (version 8.4) does not support extensions.\n"},
    };
    // A command refused for the version counts as handled: the message goes to the error stream,
    // nothing reaches the server, and the status is not an error.
    for (const Case &c : cases) {
        Outcome r = slash(c.line);
        EXPECT_EQ(r.status, QXSH_CMD_SKIP_LINE) << c.line;
        EXPECT_EQ(r.err, c.err) << c.line;
        EXPECT_TRUE(r.sent.empty()) << c.line;
    }
    // This server is just new enough for window functions, so the letter that 7.4 refuses passes
    // without a message.
    Outcome w = slash("dfw");
    EXPECT_EQ(w.status, QXSH_CMD_SKIP_LINE);
    EXPECT_EQ(w.err, "") << "8.4 has window functions";
    // This command differs from the ones above: it returns an error status and its message goes to
    // the query output instead of the error stream.
    Outcome drds = slash("drds");
    EXPECT_EQ(drds.status, QXSH_CMD_ERROR);
    EXPECT_EQ(drds.out, "No per-database role settings support in this server version.\n");
}

} // namespace
