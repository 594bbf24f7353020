// What every statement kind gets, one sample per kind and per variant, from
// the parsed statement: its command tag (raw and analysed), log_statement
// class, whether it returns rows, the query it wraps, and which refusals
// stop it before it runs:
// a read-only transaction, recovery (on a standby, where transactions are
// read-only too), a security-restricted operation (in a read-only
// transaction, so that no definition runs) and a call that is not at top
// level. The expected lines in data/statement_kinds.txt were recorded from
// the classification code as it was before its statement table, and keep
// the table honest.
#include "corvex.h"

#include "access/xact.h"
#include "access/tupdesc.h"
#include "access/xlog_internal.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/snapmgr.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Classifies the statement samples below and runs them under four conditions, then compares one
// text line per sample with a recorded file. Each line starts with what the classification
// functions answer for the parse tree, followed by one part per probe that tells whether a refusal
// stopped the statement. Ordinary samples share one backend, where subtransactions keep a failed
// probe from spoiling the next one. Samples marked own_backend are classified there too, but their
// probes run later, one backend per probe, and are appended to the same line. Lines and recorded
// entries are matched by position, so the sample order is part of the contract.
class StatementKinds : public Template1Suite<StatementKinds> {};

struct Sample {
    // The text is both what gets parsed and the start of the output line, so even a change of
    // spacing here changes the line that the data file must hold. It has to contain a single
    // statement, because the helpers take just the first one parsed.
    const char *sql;
    // When set, the probes run without a subtransaction around them, since a statement such as
    // COMMIT would act on the very transaction that carries the other samples.
    bool own_backend; /* a transaction statement: each probe runs alone at top level */
};

// One per statement kind and per variant of its tag or checks.
const Sample kSamples[] = {
    {"INSERT INTO t VALUES (1)", false},
    {"DELETE FROM t", false},
    {"UPDATE t SET a = 1", false},
    {"SELECT 1", false},
    {"SELECT 1 INTO t", false},
    {"BEGIN", true},
    {"START TRANSACTION", true},
    {"COMMIT", true},
    {"ROLLBACK", true},
    {"SAVEPOINT s", true},
    {"RELEASE SAVEPOINT s", true},
    {"ROLLBACK TO SAVEPOINT s", true},
    {"PREPARE TRANSACTION 'x'", true},
    {"COMMIT PREPARED 'x'", true},
    {"ROLLBACK PREPARED 'x'", true},
    {"DECLARE c CURSOR FOR SELECT 1", false},
    {"CLOSE c", false},
    {"CLOSE ALL", false},
    {"FETCH c", false},
    {"MOVE c", false},
    {"ALTER DOMAIN d SET DEFAULT 1", false},
    {"CREATE TABLESPACE ts LOCATION '/nonexistent'", false},
    {"DROP TABLESPACE ts", false},
    {"ALTER TABLESPACE ts SET (random_page_cost = 1)", false},
    {"CREATE EXTENSION e", false},
    {"ALTER EXTENSION e UPDATE", false},
    {"ALTER EXTENSION e ADD TABLE t", false},
    {"CREATE FOREIGN DATA WRAPPER w", false},
    {"ALTER FOREIGN DATA WRAPPER w OPTIONS (a '1')", false},
    {"CREATE SERVER s FOREIGN DATA WRAPPER w", false},
    {"ALTER SERVER s OPTIONS (a '1')", false},
    {"CREATE USER MAPPING FOR public SERVER s", false},
    {"ALTER USER MAPPING FOR public SERVER s OPTIONS (a '1')", false},
    {"DROP USER MAPPING FOR public SERVER s", false},
    {"CREATE FOREIGN TABLE ft (a int) SERVER s", false},
    {"DROP TABLE t", false},
    {"DROP SEQUENCE s", false},
    {"DROP VIEW v", false},
    {"DROP INDEX i", false},
    {"DROP INDEX CONCURRENTLY i", false},
    {"DROP FOREIGN TABLE ft", false},
    {"DROP TYPE ty", false},
    {"DROP DOMAIN d", false},
    {"DROP COLLATION c", false},
    {"DROP CONVERSION c", false},
    {"DROP SCHEMA s", false},
    {"DROP EXTENSION e", false},
    {"DROP TEXT SEARCH PARSER p", false},
    {"DROP TEXT SEARCH DICTIONARY d", false},
    {"DROP TEXT SEARCH TEMPLATE t", false},
    {"DROP TEXT SEARCH CONFIGURATION c", false},
    {"DROP FOREIGN DATA WRAPPER w", false},
    {"DROP SERVER s", false},
    {"DROP FUNCTION f()", false},
    {"DROP AGGREGATE a(int)", false},
    {"DROP OPERATOR + (int, int)", false},
    {"DROP LANGUAGE l", false},
    {"DROP CAST (int AS text)", false},
    {"DROP OPERATOR CLASS c USING btree", false},
    {"DROP OPERATOR FAMILY f USING btree", false},
    {"DROP RULE r ON t", false},
    {"DROP TRIGGER tr ON t", false},
    {"TRUNCATE t", false},
    {"COMMENT ON TABLE t IS 'x'", false},
    {"SECURITY LABEL ON TABLE t IS 'x'", false},
    {"COPY t FROM STDIN", false},
    {"COPY t TO STDOUT", false},
    {"ALTER TABLE t RENAME TO u", false},
    {"ALTER TABLE t RENAME COLUMN a TO b", false},
    {"ALTER TABLE t RENAME CONSTRAINT c TO d", false},
    {"ALTER TYPE ty RENAME ATTRIBUTE a TO b", false},
    {"ALTER AGGREGATE a(int) RENAME TO b", false},
    {"ALTER CONVERSION c RENAME TO d", false},
    {"ALTER DATABASE d RENAME TO e", false},
    {"ALTER FUNCTION f() RENAME TO g", false},
    {"ALTER ROLE r RENAME TO q", false},
    {"ALTER SCHEMA s RENAME TO q", false},
    {"ALTER TABLESPACE ts RENAME TO q", false},
    {"ALTER TRIGGER tr ON t RENAME TO q", false},
    {"ALTER LANGUAGE l RENAME TO q", false},
    {"ALTER OPERATOR CLASS c USING btree RENAME TO q", false},
    {"ALTER OPERATOR FAMILY f USING btree RENAME TO q", false},
    {"ALTER TEXT SEARCH PARSER p RENAME TO q", false},
    {"ALTER TEXT SEARCH DICTIONARY d RENAME TO q", false},
    {"ALTER TEXT SEARCH TEMPLATE t RENAME TO q", false},
    {"ALTER TEXT SEARCH CONFIGURATION c RENAME TO q", false},
    {"ALTER INDEX i RENAME TO j", false},
    {"ALTER SEQUENCE s RENAME TO q", false},
    {"ALTER VIEW v RENAME TO w", false},
    {"ALTER FOREIGN TABLE ft RENAME TO q", false},
    {"ALTER TABLE t SET SCHEMA s", false},
    {"ALTER FUNCTION f() SET SCHEMA s", false},
    {"ALTER TYPE ty SET SCHEMA s", false},
    {"ALTER DOMAIN d SET SCHEMA s", false},
    {"ALTER FUNCTION f() OWNER TO r", false},
    {"ALTER DATABASE d OWNER TO r", false},
    {"ALTER SCHEMA s OWNER TO r", false},
    {"ALTER TYPE ty OWNER TO r", false},
    {"ALTER LARGE OBJECT 1 OWNER TO r", false},
    {"ALTER FOREIGN DATA WRAPPER w OWNER TO r", false},
    {"ALTER TABLE t ADD COLUMN b int", false},
    {"ALTER INDEX i SET (fillfactor = 50)", false},
    {"ALTER VIEW v ALTER COLUMN a SET DEFAULT 1", false},
    {"ALTER FOREIGN TABLE ft ADD COLUMN b int", false},
    {"ALTER TYPE ty ADD ATTRIBUTE b int", false},
    {"ALTER DEFAULT PRIVILEGES GRANT SELECT ON TABLES TO public", false},
    {"GRANT SELECT ON t TO public", false},
    {"REVOKE SELECT ON t FROM public", false},
    {"GRANT r TO u", false},
    {"REVOKE r FROM u", false},
    {"CREATE AGGREGATE a (sfunc = f, stype = int4)", false},
    {"CREATE OPERATOR + (procedure = f)", false},
    {"CREATE TYPE ty (input = i, output = o)", false},
    {"CREATE TYPE ty", false},
    {"CREATE TEXT SEARCH PARSER p (start = f, gettoken = f, end = f, lextypes = f)", false},
    {"CREATE TEXT SEARCH DICTIONARY d (template = simple)", false},
    {"CREATE TEXT SEARCH TEMPLATE t (lexize = f)", false},
    {"CREATE TEXT SEARCH CONFIGURATION c (parser = default)", false},
    {"CREATE COLLATION c (locale = 'C')", false},
    {"CREATE TYPE ty AS (a int)", false},
    {"CREATE TYPE ty AS ENUM ('a')", false},
    {"CREATE TYPE ty AS RANGE (subtype = int4)", false},
    {"ALTER TYPE ty ADD VALUE 'b'", false},
    {"CREATE VIEW v AS SELECT 1", false},
    {"CREATE FUNCTION f() RETURNS int AS 'select 1' LANGUAGE sql", false},
    {"CREATE INDEX i ON t (a)", false},
    {"CREATE INDEX CONCURRENTLY i ON t (a)", false},
    {"CREATE RULE r AS ON INSERT TO t DO NOTHING", false},
    {"CREATE SEQUENCE s", false},
    {"ALTER SEQUENCE s INCREMENT 2", false},
    {"DO LANGUAGE nolang 'x'", false},
    {"CREATE DATABASE d", false},
    {"ALTER DATABASE d CONNECTION LIMIT 1", false},
    {"ALTER DATABASE d SET work_mem = 1", false},
    {"DROP DATABASE d", false},
    {"NOTIFY ch", false},
    {"LISTEN ch", false},
    {"UNLISTEN ch", false},
    {"UNLISTEN *", false},
    {"LOAD 'nonexistent_module'", false},
    {"CLUSTER t", false},
    {"CLUSTER", false},
    {"VACUUM", false},
    {"ANALYZE", false},
    {"VACUUM ANALYZE t", false},
    {"EXPLAIN SELECT 1", false},
    {"EXPLAIN ANALYZE SELECT 1", false},
    {"EXPLAIN ANALYZE CREATE TABLE t AS SELECT 1", false},
    {"CREATE TABLE t AS SELECT 1", false},
    {"SET work_mem = '2MB'", false},
    {"SET work_mem TO DEFAULT", false},
    {"SET work_mem FROM CURRENT", false},
    {"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", false},
    {"RESET work_mem", false},
    {"RESET ALL", false},
    {"SHOW work_mem", false},
    {"DISCARD ALL", false},
    {"DISCARD PLANS", false},
    {"DISCARD TEMP", false},
    {"CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW EXECUTE PROCEDURE f()", false},
    {"CREATE LANGUAGE l", false},
    {"CREATE ROLE r", false},
    {"CREATE USER r", false},
    {"ALTER ROLE r LOGIN", false},
    {"ALTER ROLE r SET work_mem = 1", false},
    {"DROP ROLE r", false},
    {"DROP OWNED BY r", false},
    {"REASSIGN OWNED BY r TO q", false},
    {"LOCK TABLE t", false},
    {"SET CONSTRAINTS ALL DEFERRED", false},
    {"REINDEX TABLE t", false},
    {"REINDEX INDEX i", false},
    {"REINDEX DATABASE d", false},
    {"CHECKPOINT", false},
    {"CREATE CONVERSION c FOR 'LATIN1' TO 'UTF8' FROM f", false},
    {"CREATE CAST (int AS text) WITH FUNCTION f(int)", false},
    {"CREATE OPERATOR CLASS c FOR TYPE int USING btree AS OPERATOR 1 <", false},
    {"CREATE OPERATOR FAMILY f USING btree", false},
    {"ALTER OPERATOR FAMILY f USING btree ADD OPERATOR 1 < (int, int)", false},
    {"ALTER TEXT SEARCH DICTIONARY d (a = 1)", false},
    {"ALTER TEXT SEARCH CONFIGURATION c ADD MAPPING FOR word WITH simple", false},
    {"PREPARE p AS DELETE FROM t", false},
    {"EXECUTE missing", false},
    {"DEALLOCATE p", false},
    {"DEALLOCATE ALL", false},
    {"CREATE TABLE t (a int)", false},
    {"CREATE DOMAIN d AS int", false},
    {"CREATE SCHEMA s", false},
    {"ALTER FUNCTION f() STRICT", false},
};

std::string one_line_text(std::string s)
{
    // The data file is read back line by line, so an error text with a line break in it would
    // otherwise split one sample into two entries and shift the ones after it. For example, "a\nb"
    // becomes "a|b".
    for (char &c : s)
        if (c == '\n')
            c = '|';
    return s;
}

// The statement as the portal code hands it over: the utility statement of
// its analysed form where analysis makes one of its own, else the raw tree.
Node *probe_tree(const char *sql)
{
    // Parses afresh on each call, so a tree that an earlier analysis has altered is not used
    // again.
    Node *raw = (Node *) linitial(qx_parse_query(sql));
    // A plain SELECT and SELECT INTO share the node type SelectStmt and differ only in intoClause.
    // The type test has to come first, as the cast is valid only for that type.
    bool select_into = IsA(raw, SelectStmt) && ((SelectStmt *) raw)->intoClause != nullptr;
    // Kinds outside these four go on as raw trees, including those that are not utility
    // statements. "SELECT 1" therefore reaches ProcessUtility as a SelectStmt and shows how the
    // dispatch answers a kind it does not run, while "SELECT 1 INTO t" is analysed first.
    if (!IsA(raw, ExplainStmt) && !IsA(raw, CreateTableAsStmt) && !IsA(raw, DeclareCursorStmt) && !select_into)
        return raw;
    // An error raised by analysis leaves through here, so callers have to run this function inside
    // one of the catching helpers.
    Query *query = (Query *) linitial(qx_analyze_and_rewrite(raw, sql, nullptr, 0));
    return query->utilityStmt;
}

// What running the statement met first: a refusal (or the dispatch's own
// refusal of a kind it does not run), or "passes" for anything else.
std::string outcome(const std::optional<CaughtError> &err)
{
    // No error at all counts the same as an error that matches none of the texts below.
    if (!err)
        return "passes";
    const std::string &m = err->message;
    // The match is on a fragment, because the messages also name the command. "cannot execute DROP
    // TABLE in a read-only transaction" matches the first entry, and the whole message is then
    // returned behind its SQLSTATE, so the recorded line pins the command name as well.
    for (const char *refusal : {"in a read-only transaction", "during recovery", "within security-restricted operation",
                                "cannot run inside a transaction block", "cannot run inside a subtransaction",
                                "cannot be executed from a function or multi-command string",
                                "can only be used in transaction blocks", "unrecognized node type",
                                "non-DECLARE CURSOR PlannedStmt"})
        if (m.find(refusal) != std::string::npos)
            return err->sqlstate_text() + " " + m;
    // An error of another sort, such as a missing object, means that the statement got past the
    // checks this test is about. The recorded line then does not depend on that error's wording.
    return "passes";
}

enum class Probe { ReadOnly, Recovery, Restricted, Nested };
// This order is the order of the probe parts in an output line, for shared and separate backends
// alike.
const Probe kProbes[] = {Probe::ReadOnly, Probe::Recovery, Probe::Restricted, Probe::Nested};
// These names are written into the output lines, so renaming one changes what the data file must
// contain.
const char *probe_name(Probe p)
{
    switch (p) {
    case Probe::ReadOnly:
        return "read-only";
    case Probe::Recovery:
        return "recovery";
    case Probe::Restricted:
        return "restricted";
    case Probe::Nested:
        return "nested";
    }
    // Reached only by a value outside the enumeration; the switch returns for its four members.
    return "?";
}

// Runs the statement under the probe's conditions, restoring them afterwards.
std::optional<CaughtError> run_probe(const char *sql, Probe probe, bool in_subtransaction)
{
    Oid user = GetUserId();
    bool saved_read_only = XactReadOnly;
    // Three of the four probes run read-only, so a statement that passes the check under test is
    // still kept from writing. Nested has to allow writes, or the read-only refusal would come
    // first and hide the one about not being at top level.
    XactReadOnly = probe != Probe::Nested;
    // Both flags are raised here and both lowered again below. They are set back to false, not to
    // a saved value, so the function expects to be called outside recovery.
    if (probe == Probe::Recovery) {
        XLogCtl->recoveryActive = true;
        LocalRecoveryInProgress = true;
    }
    // The user stays the same and only the context flag is added, so a refusal under this probe
    // comes from the restriction and not from a change of privileges.
    if (probe == Probe::Restricted)
        SetUserIdAndSecContext(user, SECURITY_RESTRICTED_OPERATION);
    // Parsing and analysis happen inside the body, so they see the probe's conditions and their
    // errors are caught along with those of execution.
    auto body = [&] {
        char tag[COMPLETION_TAG_BUFSIZE];
        // The fourth argument says whether the call is at top level, and it is false for Nested
        // alone. Rows go to None_Receiver, which discards them, and the tag is not looked at.
        ProcessUtility(probe_tree(sql), sql, nullptr, probe != Probe::Nested, None_Receiver, tag);
    };
    // The subtransaction confines an error, so the backend can go on to the next probe. It is also
    // a condition of its own: a statement that must not run in a subtransaction is refused for
    // that reason, which is why own_backend samples take the other branch.
    std::optional<CaughtError> err = in_subtransaction ? catch_error_in_subtransaction(body) : catch_error(body);
    // Both helpers return the error instead of letting it propagate, so the restoring steps from
    // here on run whether the statement failed or not.
    if (probe == Probe::Recovery) {
        XLogCtl->recoveryActive = false;
        LocalRecoveryInProgress = false;
    }
    // Done after each probe, not just Restricted. The context is set to 0 and not to a saved
    // value, so callers are expected to start without a security context.
    SetUserIdAndSecContext(user, 0);
    XactReadOnly = saved_read_only;
    return err;
}

const char *level_name(LogStmtLevel level)
{
    // The level's numeric value is the index, so this order must follow the enumeration: value 2
    // gives "mod".
    static const char *const names[] = {"none", "ddl", "mod", "all"};
    return names[level];
}

// The classification of the parsed statement: tags, level, rows.
std::string classification(const char *sql)
{
    Node *raw = (Node *) linitial(qx_parse_query(sql));
    std::string line = std::string(sql) + " | tag " + CreateCommandTag(raw) + " | level " +
                       level_name(GetCommandLogLevel(raw));
    // May be null for a statement without a row description; the column count is then left out of
    // the line, as in "rows no" against "rows yes 1".
    tupleDesc *desc = UtilityTupleDescriptor(raw);
    line += std::string(" | rows ") + (UtilityReturnsTuples(raw) ? "yes" : "no") +
            (desc != nullptr ? " " + std::to_string(desc->natts) : "");
    // The query it wraps, through the raw tree (read before analysis, which may fill it in
    // place) and through the one the portal code hands over.
    std::string wraps = std::string(UtilityContainsQuery(raw) != nullptr ? "query" : "none") + "/-";
    // Stays "-" when analysis raises an error, so the line records that no analysed answer exists.
    std::string analysed = "-";
    (void) catch_error_in_subtransaction([&] {
        // Uses the tree that was examined above, so this has to follow all reads of the raw form.
        // The result is a Query, which takes the tag and level functions through their handling of
        // analysed statements.
        Node *query = (Node *) linitial(qx_analyze_and_rewrite(raw, sql, nullptr, 0));
        analysed = std::string(CreateCommandTag(query)) + " " + level_name(GetCommandLogLevel(query));
    });
    (void) catch_error_in_subtransaction([&] {
        // Goes back to the SQL text through probe_tree, as the tree held here has already been
        // through analysis.
        Query *query = UtilityContainsQuery(probe_tree(sql));
        // Replaces the trailing "-" with the second answer. "query/-" has seven characters, the
        // first six are kept, and a wrapped SELECT makes it "query/SELECT". If probe_tree fails,
        // the "-" remains.
        wraps = wraps.substr(0, wraps.size() - 1) + (query == nullptr ? "none" : CreateCommandTag((Node *) query));
    });
    return line + " | analysed " + analysed + " | wraps " + wraps;
}

// Builds the lines in two passes, shared backend first and separate backends second, and checks
// them only when both are complete.
TEST_F(StatementKinds, TagsLevelsRowsAndRefusalsOfEveryKind)
{
    std::vector<std::string> lines = db_->run([] {
        // Analysis and execution of some samples need an active snapshot, and nothing on this path
        // has pushed one before.
        PushActiveSnapshot(GetTransactionSnapshot());
        std::vector<std::string> out;
        for (const Sample &s : kSamples) {
            std::string line = classification(s.sql);
            // Classification covers own_backend samples too, since it does not execute the
            // statement; only the probes are put off.
            if (!s.own_backend)
                for (Probe p : kProbes)
                    line += std::string(" | ") + probe_name(p) + ": " + outcome(run_probe(s.sql, p, true));
            out.push_back(one_line_text(line));
        }
        return out;
    });
    // The second pass indexes lines by sample number, so a list of another length has to end the
    // test here.
    ASSERT_EQ(lines.size(), std::size(kSamples)) << lines[0];
    // A transaction statement changes the transaction itself: each probe in a backend of its own.
    for (size_t i = 0; i < std::size(kSamples); i++) {
        if (!kSamples[i].own_backend)
            continue;
        for (Probe p : kProbes) {
            const char *sql = kSamples[i].sql;
            std::string got = db_->run1([&] {
                // The snapshot pushed in the shared backend does not exist in this one, so each
                // run needs its own.
                PushActiveSnapshot(GetTransactionSnapshot());
                // With false the statement runs directly in the backend's transaction, without a
                // subtransaction that would itself be a ground for refusal.
                return outcome(run_probe(sql, p, false));
            });
            lines[i] += std::string(" | ") + probe_name(p) + ": " + one_line_text(got);
        }
    }

    std::ifstream in(std::string(UNIT_TEST_DATA_DIR) + "/statement_kinds.txt");
    std::vector<std::string> expected;
    // Blank lines and lines starting with "#" are skipped and do not count as entries, so notes in
    // the data file do not shift the positions.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            expected.push_back(line);
    // Joined in the form in which the file is read, so a failed size check prints the complete
    // current result.
    std::string actual;
    for (const std::string &line : lines)
        actual += line + "\n";
    // Must stop the test, because the loop below reads expected at each index of lines. A data
    // file that cannot be opened ends here too, with zero entries.
    ASSERT_EQ(expected.size(), lines.size()) << "the sample list and data/statement_kinds.txt differ; now:\n"
                                             << actual;
    // EXPECT lets the loop go on after a difference, so one run reports each sample that changed.
    for (size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(lines[i], expected[i]);
}

} // namespace
