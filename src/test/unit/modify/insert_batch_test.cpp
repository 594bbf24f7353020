// Multi-row INSERTs whose rows are written together: which statements
// batch, the row and byte limits of a batch (at the limit and one past it),
// rows, positions, index entries and errors equal to those of the same rows
// written one at a time, and committed batches replayed after a crash.
#include "corvex.h"

#include "access/xact.h"
#include "executor/executor.h"
#include "executor/nodeModifyTable.h"
#include "support/exec_plan.h"
#include "support/planner_query.h"
#include "support/raw_protocol.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "test_support.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class InsertBatching : public Template1Suite<InsertBatching> {};

// "INSERT INTO table VALUES (first, 'text'), ..." for rows first..last, text from text_of.
template <typename TextOf> std::string values_insert(const std::string &table, int first, int last, TextOf text_of)
{
    std::string sql = "INSERT INTO " + table + " VALUES ";
    for (int i = first; i <= last; i++)
        sql += (i == first ? "(" : ", (") + std::to_string(i) + ", '" + text_of(i) + "')";
    return sql;
}

// One statement: its command tag, or "<SQLSTATE> <message> / <detail>" when it fails.
std::string outcome(const std::string &sql)
{
    std::vector<CaughtError> errors;
    Lines lines = simple_query_exchange({sql.c_str()}, &errors);
    if (!errors.empty())
        return errors[0].sqlstate_text() + " " + errors[0].message + " / " + errors[0].detail;
    for (const std::string &l : lines)
        if (l.rfind("C ", 0) == 0)
            return l;
    return "no tag";
}

// The data rows of a query joined by " ".
std::string rows_of(const std::string &sql)
{
    std::string out;
    for (const std::string &l : simple_query_exchange({sql.c_str()}))
        if (l.rfind("D ", 0) == 0)
            out += (out.empty() ? "" : " ") + l.substr(2);
    return out;
}

// The batches each statement wrote, as "n+n+..." ("-" for none).
Lines batches_of(const std::vector<std::string> &statements)
{
    static std::string seen;
    InsertBatchHook = [](int n) { seen += (seen.empty() ? "" : "+") + std::to_string(n); };
    Lines out;
    for (const std::string &sql : statements) {
        seen.clear();
        std::string result = outcome(sql);
        out.push_back((seen.empty() ? "-" : seen) + (result.rfind("C ", 0) == 0 ? "" : " " + result));
    }
    InsertBatchHook = nullptr;
    return out;
}

// A batch is written when it holds 1000 rows or when its tuples' lengths pass
// 65535 bytes: a row of an int4 and a text of 223 bytes is 255 bytes long,
// so 257 rows make exactly 65535 bytes and the 258th passes them.
TEST_F(InsertBatching, BatchesFollowTheRowAndByteLimits)
{
    static std::vector<std::string> statements;
    auto narrow = [](int i) { return "r" + std::to_string(i % 10); };
    auto wide = [](int) { return std::string(223, 'w'); };
    statements = {
        "CREATE TABLE bl (a int4, b text)",
        values_insert("bl", 1, 1000, narrow),
        values_insert("bl", 1, 1001, narrow),
        values_insert("bl", 1, 2000, narrow),
        values_insert("bl", 1, 2001, narrow),
        values_insert("bl", 1, 257, wide),
        values_insert("bl", 1, 258, wide),
        values_insert("bl", 1, 300, wide),
        values_insert("bl", 1, 2, narrow),
        "SELECT count(*), sum(a), sum(length(b)) FROM bl",
    };
    Lines lines = db_->run([] {
        Lines out = batches_of(statements);
        out.push_back(rows_of(statements.back()));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"-", "1000", "1000+1", "1000+1000", "1000+1000+1", "257", "258", "258+42", "2", "-",
                            "6819|5117719|193753"}));
}

// Rows are written together only where nothing can tell them from rows written one at a time.
TEST_F(InsertBatching, WhichInsertsAreBatched)
{
    Lines lines = db_->run([] {
        Lines out = batches_of({
            "CREATE TABLE wb (id int4 PRIMARY KEY, v text, n int4 CHECK (n >= 0))",
            "INSERT INTO wb VALUES (1, 'a', 1), (2, 'b', 2)",
            "INSERT INTO wb VALUES (3, 'c', 3)",
            "INSERT INTO wb VALUES (4, 'd', 4), (5, 'e', 5) RETURNING id",
            "INSERT INTO wb VALUES (6, now()::text, 6), (7, 'g', 7)",
            "INSERT INTO wb VALUES (8, 'h', (SELECT 8)), (9, 'i', 9)",
            "INSERT INTO wb SELECT id + 100, v, n FROM wb",
            "INSERT INTO wb (id, n) VALUES (10, 10), (11, 11)",
            // a data-modifying WITH is run to its end, and EXPLAIN ANALYZE runs the statement
            "WITH w AS (INSERT INTO wb VALUES (12, 'l', 12), (13, 'm', 13)) SELECT 1",
            "EXPLAIN ANALYZE INSERT INTO wb VALUES (14, 'n', 14), (15, 'o', 15)",
            // foreign keys are AFTER ROW triggers: they see the rows at the statement's end either way
            "CREATE TABLE wb_ref (id int4 PRIMARY KEY, up int4 REFERENCES wb_ref)",
            "INSERT INTO wb_ref VALUES (2, 1), (1, NULL)",
            "INSERT INTO wb_ref VALUES (3, 2), (4, 9)",
            // a BEFORE ROW trigger (this one refuses to run as one) sees each row before it is written
            "CREATE TABLE wb_doc (id int4, up int4)",
            "CREATE TRIGGER wb_doc_b BEFORE INSERT ON wb_doc FOR EACH ROW EXECUTE PROCEDURE \"RI_FKey_check_ins\"()",
            "INSERT INTO wb_doc VALUES (1, 1), (2, 2)",
            "DROP TRIGGER wb_doc_b ON wb_doc",
            "CREATE TRIGGER wb_doc_a AFTER INSERT ON wb_doc FOR EACH ROW WHEN (NEW.id < 0) EXECUTE PROCEDURE "
            "\"RI_FKey_check_ins\"()",
            "INSERT INTO wb_doc VALUES (1, 1), (2, 2)",
            "CREATE TABLE wb_vol (a int4 CHECK (a > random() - 10))",
            "INSERT INTO wb_vol VALUES (1), (2)",
        });
        out.push_back(rows_of("SELECT count(*), sum(id) FROM wb"));
        return out;
    });
    EXPECT_EQ(lines, (Lines{
                         "-",
                         "2",
                         "-",
                         "-",
                         "-",
                         "-",
                         "-",
                         "2",
                         "2",
                         "2",
                         "-",
                         "2",
                         "2 23503 insert or update on table \"wb_ref\" violates foreign key constraint "
                         "\"wb_ref_up_fkey\" / Key (up)=(9) is not present in table \"wb_ref\".",
                         "-",
                         "-",
                         "- 39P01 function \"RI_FKey_check\" must be fired AFTER ROW / ",
                         "-",
                         "-",
                         "-",
                         "-",
                         "-",
                         "24|1065",
                     }));
}

// Each statement runs on a table whose rows it batches and, with a RETURNING
// list that keeps each row apart, on a twin: the outcome, the rows in the
// heap's order (and their positions while no statement has failed), and what
// an index scan finds are the same.
TEST_F(InsertBatching, BatchedRowsMatchRowsWrittenOneAtATime)
{
    static std::vector<std::string> statements;
    auto text = [](int i) { return "v" + std::to_string(i); };
    statements = {
        "INSERT INTO %t VALUES (1, 'a', 1, NULL), (2, 'b', 2, NULL), (3, 'c', 3, repeat('x', 3000)), "
        "(4, 'd', 4, NULL), (5, 'e', 5, repeat('y', 1500))",
        // a unique violation in the first row, in the middle, and between two rows of the statement
        "INSERT INTO %t VALUES (1, 'x', 0, NULL), (6, 'f', 6, NULL)",
        "INSERT INTO %t VALUES (6, 'f', 6, NULL), (7, 'g', 7, NULL), (2, 'x', 0, NULL), (8, 'h', 8, NULL)",
        "INSERT INTO %t VALUES (6, 'f', 6, NULL), (7, 'g', 7, NULL), (6, 'x', 0, NULL)",
        // the first failing row decides, whatever the kind of failure of a later one
        "INSERT INTO %t VALUES (6, 'f', 6, NULL), (1, 'x', 0, NULL), (7, 'g', -1, NULL)",
        "INSERT INTO %t VALUES (6, 'f', 6, NULL), (1, 'x', 0, NULL), (7, NULL, 1, NULL)",
        "INSERT INTO %t VALUES (6, 'f', 6, NULL), (7, 'g', -1, NULL), (1, 'x', 0, NULL)",
        "INSERT INTO %t VALUES (6, 'f', 6, NULL), (7, NULL, 7, NULL), (1, 'x', 0, NULL)",
        "INSERT INTO %t VALUES (6, 'f', 6, NULL), (1, 'x', 0, NULL), (7, 'g', 7, repeat('z', 3000))",
        "INSERT INTO %t VALUES (6, 'f', 6, repeat('z', 3000)), (6, 'x', 0, NULL)",
        "INSERT INTO %t VALUES (6, 'f', 6, NULL), (7, 'g', 7, repeat('z', 3000)), (6, 'x', 0, NULL)",
        // across batches: row 1500 repeats row 20 of the statement
        values_insert("%t (id, v)", 20, 1519, text) + ", (20, 'again')",
        values_insert("%t (id, v)", 20, 2019, text),
        "INSERT INTO %t VALUES (3000, 'last', 0, NULL), (3001, 'w', 1, repeat('q', 9000))",
    };
    Lines lines = db_->run([] {
        Lines out;
        simple_query_exchange({"CREATE TABLE b (id int4 PRIMARY KEY, v text NOT NULL, n int4 CHECK (n >= 0), w text)",
                               "CREATE TABLE u (id int4 PRIMARY KEY, v text NOT NULL, n int4 CHECK (n >= 0), w text)",
                               "SET enable_seqscan = off"});
        for (std::string sql : statements) {
            std::string outcomes[2];
            for (int twin = 0; twin < 2; twin++) {
                std::string s = sql;
                s.replace(s.find("%t"), 2, twin == 0 ? "b" : "u");
                outcomes[twin] = outcome(twin == 0 ? s : s + " RETURNING 0");
            }
            /* The twin's errors name its own table. */
            for (const char *name : {"\"u_pkey\"", "\"u\"", "\"u_n_check\""}) {
                std::string from = name, to = name;
                to[1] = 'b';
                for (size_t at; (at = outcomes[1].find(from)) != std::string::npos;)
                    outcomes[1].replace(at, from.size(), to);
            }
            out.push_back(outcomes[0]);
            if (outcomes[0] != outcomes[1])
                out.push_back("differs: " + outcomes[1]);
            /* Until a statement fails the rows take the same places (a failed batch leaves more dead rows). */
            if (sql == statements.front() && rows_of("SELECT ctid, id FROM b") != rows_of("SELECT ctid, id FROM u"))
                out.push_back("places differ");
        }
        const char *heap = "SELECT id, v, n, length(w), md5(w) FROM %t WHERE ctid > '(0,0)'";
        const char *index = "SELECT id FROM %t WHERE id > 0 ORDER BY id";
        for (const char *query : {heap, index}) {
            std::string q[2];
            for (int twin = 0; twin < 2; twin++) {
                q[twin] = query;
                q[twin].replace(q[twin].find("%t"), 2, twin == 0 ? "b" : "u");
            }
            std::string b = rows_of(q[0]), u = rows_of(q[1]);
            size_t at = 0;
            while (at < b.size() && at < u.size() && b[at] == u[at])
                at++;
            at = at < 40 ? 0 : at - 40;
            out.push_back(b == u ? "same " + std::to_string(b.size())
                                 : "differs: " + b.substr(at, 120) + " <> " + u.substr(at, 120));
        }
        out.push_back(rows_of("SELECT count(*), sum(id), max(v), sum(length(w)) FROM b"));
        return out;
    });
    const std::string dup = "23505 duplicate key value violates unique constraint \"";
    EXPECT_EQ(lines.size(), statements.size() + 3) << (lines.empty() ? "" : lines.back());
    Lines expected = {
        "C INSERT 0 5",
        dup + "b_pkey\" / Key (id)=(1) already exists.",
        dup + "b_pkey\" / Key (id)=(2) already exists.",
        dup + "b_pkey\" / Key (id)=(6) already exists.",
        dup + "b_pkey\" / Key (id)=(1) already exists.",
        dup + "b_pkey\" / Key (id)=(1) already exists.",
        "23514 new row for relation \"b\" violates check constraint \"b_n_check\" / Failing row contains (7, g, -1, "
        "null).",
        "23502 null value in column \"v\" violates not-null constraint / Failing row contains (7, null, 7, null).",
        dup + "b_pkey\" / Key (id)=(1) already exists.",
        dup + "b_pkey\" / Key (id)=(6) already exists.",
        dup + "b_pkey\" / Key (id)=(6) already exists.",
        dup + "b_pkey\" / Key (id)=(20) already exists.",
        "C INSERT 0 2000",
        "C INSERT 0 2",
    };
    for (size_t i = 0; i < expected.size() && i < lines.size(); i++) {
        EXPECT_EQ(lines[i], expected[i]) << statements[i];
    }
    ASSERT_EQ(lines.size(), expected.size() + 3);
    EXPECT_EQ(lines[expected.size()].rfind("same ", 0), 0u) << lines[expected.size()];
    EXPECT_EQ(lines[expected.size() + 1].rfind("same ", 0), 0u) << lines[expected.size() + 1];
    EXPECT_EQ(lines[expected.size() + 2], "2007|2045016|w|13500");
}

// Rows of a table with OIDs written together get fresh OIDs in row order,
// and the statement's last OID and count are those of its last row.
TEST_F(InsertBatching, OidTableRowsGetFreshOidsAndTheLastIsKept)
{
    Lines lines = db_->run([] {
        Lines out = batches_of({"CREATE TABLE wo (a int4) WITH OIDS", "INSERT INTO wo VALUES (1), (2)"});
        PlannedStmt *stmt = plan_statement("INSERT INTO wo VALUES (3), (4), (5)");
        std::vector<std::string> rows;
        PushActiveSnapshot(GetTransactionSnapshot());
        QueryDesc *qd =
            CreateQueryDesc(stmt, "", GetActiveSnapshot(), InvalidSnapshot, CreateRowCollector(&rows), nullptr, 0);
        ExecutorStart(qd, 0);
        ExecutorRun(qd, ScanDirectionKind::Forward, 0);
        Oid last = qd->executorState->lastOid;
        uint64 processed = qd->executorState->processed;
        ExecutorFinish(qd);
        ExecutorEnd(qd);
        FreeQueryDesc(qd);
        PopActiveSnapshot();
        CommandCounterIncrement();
        out.push_back(std::to_string(processed));
        out.push_back(rows_of("SELECT count(DISTINCT oid), bool_and(oid > 0) FROM wo"));
        out.push_back(rows_of("SELECT a FROM wo ORDER BY oid"));
        out.push_back(rows_of("SELECT a FROM wo WHERE oid = " + std::to_string(last)));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"-", "2", "3", "5|t", "1 2 3 4 5", "5"}));
}

// Rows written together in a committed transaction, with an index, are all
// there after a crash that left their pages unwritten: replay rebuilds the
// pages from the multi-row records, and the index finds every row.
TEST_F(InsertBatching, CommittedBatchesReplayAfterACrash)
{
    static std::string load;
    load = values_insert("kb", 1, 2500, [](int i) { return "row " + std::to_string(i); });
    BootRun killed = RunStandAloneBackend(db_->cluster(), "template1", [] {
        if (MessageContext == nullptr)
            MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
        whereToSendOutput = DestNone;
        exec_simple_query("CREATE TABLE kb (a int4 PRIMARY KEY, b text)");
        exec_simple_query(load.c_str());
        _exit(9);
    });
    ASSERT_EQ(killed.status, 9) << killed.output;

    Lines lines = db_->run(
        [] {
            return Lines{rows_of("SELECT count(*), sum(a), max(b) FROM kb"),
                         rows_of("SET enable_seqscan = off; SELECT count(*), sum(a) FROM kb WHERE a > 0"),
                         rows_of("SET enable_seqscan = off; SELECT b FROM kb WHERE a = 1777")};
        },
        true);
    EXPECT_EQ(lines, (Lines{"2500|3126250|row 999", "2500|3126250", "row 1777"}));
}

} // namespace
