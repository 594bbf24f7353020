// Relation commands killed at a step of their transactions, then the next
// backend recovers the cluster: DROP TABLE and DROP INDEX leave the relation
// whole or gone, TRUNCATE and REINDEX the old contents or the new ones, and
// a CREATE INDEX CONCURRENTLY killed between its transactions an index that
// queries do not use and DROP INDEX removes.
#include "corvex.h"

#include "access/xact.h"
#include "support/sql_rows.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The step before the commit record is written, and the one just after it.
constexpr const char *before_commit = "RecordTransactionCommit";
/* Once the commit is durable: a commit may be visible before its flush. */
constexpr const char *after_commit = "FinishTopLevel";

// The kill point: the occurrence'th time the transaction code reaches step.
const char *kill_step;
int kill_occurrence;

// Runs the statement in a stand-alone backend killed at the kill point; its exit status.
int run_killed(const Template1 &db, const char *statement, const char *step, int occurrence = 1)
{
    kill_step = step;
    kill_occurrence = occurrence;
    BootRun killed = RunStandAloneBackend(db.cluster(), "template1", [statement] {
        if (MessageContext == nullptr)
            MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
        whereToSendOutput = DestNone;
        XactStepHook = [](const char *reached) {
            if (strcmp(reached, kill_step) == 0 && --kill_occurrence == 0)
                _exit(9);
        };
        exec_simple_query(statement);
        _exit(0);
    });
    return killed.status;
}

// Each statement's sql_value in one backend (the first recovers after a kill).
std::vector<std::string> values(const Template1 &db, std::vector<std::string> statements)
{
    return db.run([&] {
        std::vector<std::string> out;
        for (const std::string &s : statements)
            out.push_back(sql_value(s));
        return out;
    });
}

// The size of the relation's main file, -1 when it has none.
long long file_size(const Template1 &db, const std::string &path)
{
    struct stat st;
    return stat((db.cluster().data_dir() + "/" + path).c_str(), &st) == 0 ? (long long) st.st_size : -1;
}

// The main file of the relation, under the data directory.
std::string path_of(const Template1 &db, const char *relname)
{
    std::vector<std::string> v =
        values(db, {"SELECT oid FROM qx_database WHERE datname = 'template1'",
                    std::string("SELECT relfilenode FROM qx_class WHERE relname = '") + relname + "'"});
    return "base/" + v.at(0) + "/" + v.at(1);
}

class RelationKills : public Template1Suite<RelationKills> {};

TEST_F(RelationKills, DropLeavesTheRelationWholeOrGone)
{
    struct Case {
        const char *statement;
        const char *relation; // the one dropped
        const char *step;
        bool whole;
    };
    for (Case c : {Case{"DROP TABLE kt", "kt", before_commit, true}, Case{"DROP TABLE kt", "kt", after_commit, false},
                   Case{"DROP INDEX kt_a", "kt_a", before_commit, true},
                   Case{"DROP INDEX kt_a", "kt_a", after_commit, false}}) {
        SCOPED_TRACE(std::string(c.statement) + " at " + c.step);
        std::vector<std::string> made = values(*db_, {"DROP TABLE IF EXISTS kt", "CREATE TABLE kt (a int)",
                                                      "INSERT INTO kt SELECT g FROM generate_series(1, 3000) g",
                                                      "CREATE INDEX kt_a ON kt (a)", "CHECKPOINT"});
        ASSERT_EQ(made, (std::vector<std::string>{"", "", "", "", ""}));
        std::string table_path = path_of(*db_, "kt");
        std::string index_path = path_of(*db_, "kt_a");
        long long table_size = file_size(*db_, table_path);
        long long index_size = file_size(*db_, index_path);
        ASSERT_GT(table_size, 0);
        ASSERT_GT(index_size, 0);

        ASSERT_EQ(run_killed(*db_, c.statement, c.step), 9);

        std::vector<std::string> after = values(*db_, {std::string("SELECT count(*) FROM qx_class WHERE relname = '") +
                                                           c.relation + "'",
                                                       "SET enable_seqscan = off",
                                                       "SELECT count(*) FROM kt WHERE a > 0"});
        std::string dropped_path = strcmp(c.relation, "kt") == 0 ? table_path : index_path;
        if (c.whole) {
            EXPECT_EQ(after, (std::vector<std::string>{"1", "", "3000"}));
            EXPECT_EQ(file_size(*db_, table_path), table_size);
            EXPECT_EQ(file_size(*db_, index_path), index_size);
        } else {
            EXPECT_EQ(after.at(0), "0");
            /* Replay of the commit record removes the files the crash left behind. */
            EXPECT_EQ(file_size(*db_, dropped_path), -1);
            if (strcmp(c.relation, "kt_a") == 0) {
                EXPECT_EQ(after.at(2), "3000");
            }
        }
    }
}

TEST_F(RelationKills, TruncateAndReindexLeaveTheOldContentsOrTheNew)
{
    struct Case {
        const char *statement;
        const char *step;
        const char *rows; // what count(*) reads through the index afterwards
        bool new_file;    // the index has a new file
    };
    for (Case c : {Case{"TRUNCATE kt", before_commit, "3000", false}, Case{"TRUNCATE kt", after_commit, "0", true},
                   Case{"REINDEX TABLE kt", before_commit, "3000", false},
                   Case{"REINDEX TABLE kt", after_commit, "3000", true},
                   Case{"REINDEX INDEX kt_a", after_commit, "3000", true}}) {
        SCOPED_TRACE(std::string(c.statement) + " at " + c.step);
        std::vector<std::string> made = values(*db_, {"DROP TABLE IF EXISTS kt", "CREATE TABLE kt (a int)",
                                                      "INSERT INTO kt SELECT g FROM generate_series(1, 3000) g",
                                                      "CREATE INDEX kt_a ON kt (a)", "CHECKPOINT"});
        ASSERT_EQ(made, (std::vector<std::string>{"", "", "", "", ""}));
        std::string index_path = path_of(*db_, "kt_a");

        ASSERT_EQ(run_killed(*db_, c.statement, c.step), 9);

        /* Through the index and through the table: the same rows, never a mix or an empty file. */
        std::vector<std::string> after =
            values(*db_, {"SELECT count(*) FROM kt", "SET enable_seqscan = off", "SELECT count(*) FROM kt WHERE a > 0",
                          "SELECT count(*) FROM kt WHERE a = 1500"});
        EXPECT_EQ(after, (std::vector<std::string>{c.rows, "", c.rows, strcmp(c.rows, "0") == 0 ? "0" : "1"}));
        EXPECT_EQ(path_of(*db_, "kt_a") != index_path, c.new_file);
    }
}

TEST_F(RelationKills, ConcurrentBuildKilledBetweenItsTransactionsLeavesAnInvalidIndex)
{
    /* The second commit ends the build pass, the third the validation. */
    for (int occurrence : {1, 2}) {
        SCOPED_TRACE(occurrence);
        std::vector<std::string> made = values(*db_, {"DROP TABLE IF EXISTS kc", "CREATE TABLE kc (a int)",
                                                      "INSERT INTO kc SELECT g FROM generate_series(1, 2000) g"});
        ASSERT_EQ(made, (std::vector<std::string>{"", "", ""}));

        ASSERT_EQ(run_killed(*db_, "CREATE INDEX CONCURRENTLY kc_a ON kc (a)", after_commit, occurrence), 9);

        std::vector<std::string> after =
            values(*db_, {"SELECT indisvalid::text || indisready::text FROM qx_index WHERE indexrelid = "
                          "(SELECT oid FROM qx_class WHERE relname = 'kc_a')",
                          "INSERT INTO kc VALUES (2001)", "SET enable_seqscan = off",
                          "SELECT count(*) FROM kc WHERE a > 0", "DROP INDEX kc_a",
                          "SELECT count(*) FROM qx_class WHERE relname = 'kc_a'"});
        EXPECT_EQ(after, (std::vector<std::string>{occurrence == 1 ? "falsefalse" : "falsetrue", "", "", "2001", "",
                                                   "0"}));
    }
}

} // namespace
