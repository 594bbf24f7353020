// The waits of CREATE and DROP INDEX CONCURRENTLY for the transactions that
// hold the table, found through their fast-path slots. A session whose
// earlier transaction locked the table leaves a free slot that still names
// it; its live lock on the table then sits in another slot, which the
// conflict listing must find all the same.
#include "corvex.h"

#include "access/xact.h"
#include "support/sql_rows.h"
#include "support/template1_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The error line of sql, or nothing.
std::string error_of(const std::string &sql)
{
    std::vector<std::string> rows = sql_rows(sql);
    return !rows.empty() && rows.back().rfind("ERROR", 0) == 0 ? rows.back() : "";
}

class ConcurrentIndexWait : public Template1HarnessSuite<ConcurrentIndexWait> {
  protected:
    // Runs in a new session: warm_sql (so that open_sql finds the caches
    // filled and locks no catalogs), a transaction that locks a, b and t and
    // ends (t's slot stays behind, free, below the ones taken next), then
    // open_sql in an open transaction. Once told, close_sql runs in it and it
    // commits. The reports: "open <errors>", then "done <errors>".
    HarnessChild &start_holder(const std::string &warm_sql, const std::string &open_sql, const std::string &close_sql)
    {
        HarnessChild &holder = h().start_backend([warm_sql, open_sql, close_sql](HarnessChild &self) {
            StartTransactionCommand();
            std::string failed;
            for (const std::string &sql : {warm_sql, std::string("BEGIN"),
                                           std::string("LOCK a, b, t IN ACCESS SHARE MODE"), std::string("COMMIT"),
                                           std::string("BEGIN"), open_sql})
                failed += error_of(sql);
            self.report("open " + failed);
            self.await();
            failed += error_of(close_sql) + error_of("COMMIT");
            self.report("done " + failed);
            AbortCurrentTransaction();
        });
        EXPECT_EQ(holder.next_report(), "ready");
        EXPECT_EQ(holder.next_report(), "started") << holder.stderr_text();
        EXPECT_EQ(holder.next_report(), "open ") << holder.stderr_text();
        return holder;
    }

    // Starts sql in another session; it reports "ran <error>" when done.
    HarnessChild &start_command(const std::string &sql)
    {
        HarnessChild &command = h().start_backend([sql](HarnessChild &self) {
            StartTransactionCommand();
            self.report("running");
            self.report("ran " + sql_value(sql));
            AbortCurrentTransaction();
        });
        EXPECT_EQ(command.next_report(), "ready");
        EXPECT_EQ(command.next_report(), "started") << command.stderr_text();
        EXPECT_EQ(command.next_report(), "running");
        return command;
    }

    // The command must wait while the holder's transaction is open, and end once it commits.
    void expect_wait_for_holder(HarnessChild &holder, HarnessChild &command)
    {
        EXPECT_EQ(command.next_report(500), "<timeout>") << "did not wait for the open transaction";
        holder.send("commit");
        EXPECT_EQ(holder.next_report(30000), "done ") << holder.stderr_text();
        EXPECT_EQ(command.next_report(30000), "ran ") << command.stderr_text();
        EXPECT_EQ(h().wait_child(holder), 0);
        EXPECT_EQ(h().wait_child(command), 0);
        end_harness();
    }
};

TEST_F(ConcurrentIndexWait, CreateWaitsForAWriterAndTheIndexHoldsItsRows)
{
    ASSERT_EQ(db_->run([] {
        return std::vector<std::string>{sql_value("CREATE TABLE a (x int)"), sql_value("CREATE TABLE b (x int)"),
                                        sql_value("CREATE TABLE t (x int)"),
                                        sql_value("INSERT INTO t VALUES (1), (2)")};
    }),
              (std::vector<std::string>{"", "", "", ""}));

    HarnessChild &holder =
        start_holder("INSERT INTO t SELECT 0 WHERE false", "INSERT INTO t VALUES (3)", "INSERT INTO t VALUES (4)");
    HarnessChild &command = start_command("CREATE INDEX CONCURRENTLY ti ON t (x)");
    expect_wait_for_holder(holder, command);

    std::vector<std::string> after = db_->run([] {
        std::vector<std::string> lines;
        lines.push_back(sql_value("SELECT indisvalid::text || indisready::text FROM qx_index WHERE indexrelid = "
                                  "(SELECT oid FROM qx_class WHERE relname = 'ti')"));
        for (const char *x : {"3", "4"})
            lines.push_back(sql_value(std::string("SELECT count(*) FROM t WHERE x = ") + x));
        sql_value("SET enable_seqscan = off");
        sql_value("SET enable_bitmapscan = off");
        std::string plan;
        for (const std::string &line : sql_rows("EXPLAIN (COSTS OFF) SELECT count(*) FROM t WHERE x = 4"))
            plan += line + ";";
        lines.push_back(plan.find("Scan using ti on t") != std::string::npos ? "through ti" : plan);
        for (const char *x : {"1", "3", "4"})
            lines.push_back(sql_value(std::string("SELECT count(*) FROM t WHERE x = ") + x));
        for (const char *table : {"a", "b", "t"})
            sql_value(std::string("DROP TABLE ") + table);
        return lines;
    });
    EXPECT_EQ(after, (std::vector<std::string>{"truetrue", "1", "1", "through ti", "1", "1", "1"}));
}

TEST_F(ConcurrentIndexWait, DropWaitsForATransactionHoldingTheTable)
{
    ASSERT_EQ(db_->run([] {
        return std::vector<std::string>{sql_value("CREATE TABLE a (x int)"), sql_value("CREATE TABLE b (x int)"),
                                        sql_value("CREATE TABLE t (x int)"),
                                        sql_value("INSERT INTO t VALUES (1), (2)"),
                                        sql_value("CREATE INDEX ti ON t (x)")};
    }),
              (std::vector<std::string>{"", "", "", "", ""}));

    HarnessChild &holder =
        start_holder("SELECT count(*) FROM t", "LOCK t IN ACCESS SHARE MODE", "SELECT count(*) FROM t");
    HarnessChild &command = start_command("DROP INDEX CONCURRENTLY ti");
    expect_wait_for_holder(holder, command);

    std::vector<std::string> after = db_->run([] {
        return std::vector<std::string>{sql_value("SELECT count(*) FROM qx_class WHERE relname = 'ti'"),
                                        sql_value("DROP TABLE a"), sql_value("DROP TABLE b"),
                                        sql_value("DROP TABLE t")};
    });
    EXPECT_EQ(after, (std::vector<std::string>{"0", "", "", ""}));
}

} // namespace
