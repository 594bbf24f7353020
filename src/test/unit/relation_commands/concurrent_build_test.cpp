// CREATE INDEX CONCURRENTLY while another backend writes to the table: the
// build waits for the writer's open transaction, lets later inserts through,
// and ends with a valid index that finds every row a sequential scan finds.
#include "corvex.h"

#include "access/xact.h"
#include "support/sql_rows.h"
#include "support/template1_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ConcurrentBuild : public Template1HarnessSuite<ConcurrentBuild> {};

TEST_F(ConcurrentBuild, WritersKeepGoingAndTheIndexEndsComplete)
{
    std::vector<std::string> made = db_->run([] {
        return std::vector<std::string>{sql_value("CREATE TABLE cc (a int)"),
                                        sql_value("INSERT INTO cc SELECT g FROM generate_series(1, 5000) g")};
    });
    ASSERT_EQ(made, (std::vector<std::string>{"", ""}));

    HarnessChild &writer = h().start_backend([](HarnessChild &self) {
        StartTransactionCommand();
        std::string failed;
        for (const char *sql : {"BEGIN", "INSERT INTO cc SELECT g FROM generate_series(5001, 5100) g"})
            failed += sql_value(sql);
        self.report("open " + failed);
        self.await();
        failed += sql_value("COMMIT");
        /* Rows written while the index is built and validated. */
        for (int i = 0; i < 400; i++)
            failed += sql_value("INSERT INTO cc VALUES (" + std::to_string(6000 + i) + ")");
        self.report("done " + failed);
        AbortCurrentTransaction();
    });
    ASSERT_EQ(writer.next_report(), "ready");
    ASSERT_EQ(writer.next_report(), "started") << writer.stderr_text();
    ASSERT_EQ(writer.next_report(), "open ") << writer.stderr_text();

    HarnessChild &builder = h().start_backend([](HarnessChild &self) {
        StartTransactionCommand();
        self.report("building");
        self.report("built " + sql_value("CREATE INDEX CONCURRENTLY cc_a ON cc (a)"));
        AbortCurrentTransaction();
    });
    ASSERT_EQ(builder.next_report(), "ready");
    ASSERT_EQ(builder.next_report(), "started") << builder.stderr_text();
    ASSERT_EQ(builder.next_report(), "building");
    /* The build waits for the writer's transaction, which does not know of the index. */
    EXPECT_EQ(builder.next_report(300), "<timeout>");

    writer.send("commit");
    EXPECT_EQ(builder.next_report(30000), "built ") << builder.stderr_text();
    EXPECT_EQ(writer.next_report(30000), "done ") << writer.stderr_text();
    EXPECT_EQ(h().wait_child(writer), 0);
    EXPECT_EQ(h().wait_child(builder), 0);
    end_harness();

    std::vector<std::string> after = db_->run([] {
        return std::vector<std::string>{
            sql_value("SELECT indisvalid::text || indisready::text FROM qx_index WHERE indexrelid = "
                      "(SELECT oid FROM qx_class WHERE relname = 'cc_a')"),
            sql_value("SELECT count(*) FROM cc WHERE a > 0"), sql_value("SET enable_seqscan = off"),
            sql_value("SET enable_bitmapscan = off"), sql_value("SELECT count(*) FROM cc WHERE a > 0"),
            sql_value("SELECT count(*) FROM cc WHERE a >= 6000")};
    });
    EXPECT_EQ(after, (std::vector<std::string>{"truetrue", "5500", "", "", "5500", "400"}));
}

} // namespace
