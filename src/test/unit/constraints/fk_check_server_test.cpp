// The referencing-side foreign-key check against a second session that is
// changing the referenced row: the check waits for the writer, then judges
// what it left as the check query would (a committed delete or key change is
// a violation, a committed change of other columns or an abort is not; under
// repeatable read a committed change is a serialization failure).
#include "corvex.h"

#include "support/server_session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

class ForeignKeyCheckAgainstWriter : public ::testing::Test {
  protected:
    ClusterFixture cluster;

    void SetUp() override { ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail(); }
};

// Whether the bytes read so far hold the ReadyForQuery that ends a statement.
bool statement_ended(const std::string &bytes)
{
    for (const std::string &line : message_table(bytes))
        if (line[0] == 'Z' || line[0] == 'E')
            return true;
    return false;
}

// Whether some session waits for a lock, asked for up to ten seconds (the
// test cluster has no system views: the lock table's function is asked).
bool waits_for_a_lock(Session &observer)
{
    for (int i = 0; i < 200; i++) {
        for (const std::string &line : observer.run("SELECT count(*) > 0 FROM qx_lock_status() WHERE NOT granted"))
            if (line == "D t")
                return true;
        usleep(50 * 1000);
    }
    return false;
}

TEST_F(ForeignKeyCheckAgainstWriter, TheCheckJudgesWhatTheWriterLeft)
{
    struct Case {
        const char *isolation; // of the inserting transaction
        const char *change;    // what the writer does to the referenced row a = <key>
        const char *end;       // "COMMIT" or "ROLLBACK"
        const char *sqlstate;  // of the INSERT into the referencing table, "" when it succeeds
    };
    const std::vector<Case> cases = {
        {"READ COMMITTED", "DELETE FROM fkw_p WHERE a = $k", "COMMIT", "23503"},
        {"READ COMMITTED", "UPDATE fkw_p SET a = a + 100 WHERE a = $k", "COMMIT", "23503"},
        {"READ COMMITTED", "UPDATE fkw_p SET b = b + 1 WHERE a = $k", "COMMIT", ""},
        {"READ COMMITTED", "DELETE FROM fkw_p WHERE a = $k", "ROLLBACK", ""},
        {"REPEATABLE READ", "UPDATE fkw_p SET b = b + 1 WHERE a = $k", "COMMIT", "40001"},
        {"REPEATABLE READ", "DELETE FROM fkw_p WHERE a = $k", "ROLLBACK", ""},
        {"SERIALIZABLE", "DELETE FROM fkw_p WHERE a = $k", "COMMIT", "40001"},
    };
    Session setup(cluster);
    ASSERT_TRUE(setup.ok());
    setup.run("CREATE TABLE fkw_p (a int4 PRIMARY KEY, b int4)");
    setup.run("CREATE TABLE fkw_c (a int4 REFERENCES fkw_p)");
    setup.run("INSERT INTO fkw_p SELECT g, 0 FROM generate_series(1, 20) g");

    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        std::string key = std::to_string(i + 1);
        std::string change = c.change;
        change.replace(change.find("$k"), 2, key);
        std::string label = std::string(c.isolation) + ": " + change + "; " + c.end;

        Session writer(cluster);
        ASSERT_TRUE(writer.ok());
        ASSERT_EQ(writer.error_of("BEGIN"), "");
        ASSERT_EQ(writer.error_of(change), "") << label;

        int fd = cluster.connect_unix();
        ASSERT_GE(fd, 0);
        ASSERT_GE(rawclient::login(fd), 0);
        std::string begun = rawclient::simple_query(fd, std::string("BEGIN ISOLATION LEVEL ") + c.isolation);
        ASSERT_EQ(rawclient::first_error(begun), "") << label;
        std::string answer = rawclient::simple_query(fd, "INSERT INTO fkw_c VALUES (" + key + ")",
                                                     std::chrono::milliseconds(100));
        EXPECT_TRUE(waits_for_a_lock(setup)) << label << ": the check waits for the writer";
        EXPECT_FALSE(statement_ended(answer)) << label;

        ASSERT_EQ(writer.error_of(c.end), "") << label;
        if (!statement_ended(answer))
            answer += rawclient::read_until_ready(fd);
        std::string error = rawclient::first_error(answer);
        EXPECT_EQ(error.substr(0, 5), c.sqlstate) << label << ": " << error;
        rawclient::simple_query(fd, "ROLLBACK");
        close(fd);
    }
}

} // namespace
