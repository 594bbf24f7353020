// The preloaded statement statistics across server restarts and at their
// capacity, and the plan logger's log entries, on real clusters: the
// statistics file kept over a clean restart, a foreign or damaged file
// discarded with a LOG entry, no file with saving off, no password in the
// file (which only the server account may read), the eviction of the least
// used entries; and the plans the logger reports to a session.
#include "cluster_programs.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace endtoend;

// The tests share one cluster through cluster_, and no SetUp restarts it. A test that stops the
// server must start it again and put changed settings back before it ends. Entries also live on
// from test to test, so a test that needs exact counts resets the statistics first.
class StatStatements : public ::testing::Test {
  protected:
    // The order matters: the access rules and shared_preload_libraries are written before the
    // first start, because a preloaded library is read in only when the server starts. CREATE
    // EXTENSION then makes the module's SQL objects in the database.
    static void SetUpTestSuite()
    {
        // Set before the first assertion, so that TearDownTestSuite has the cluster to delete even
        // when a later step here fails and returns early.
        cluster_ = new Cluster();
        Outcome made = cluster_->mkcluster();
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        // The stream is a temporary, closed at the end of the statement, so the rule is on disk
        // before the server reads it.
        std::ofstream(cluster_->root() + "/data/qx_hba.conf", std::ios::trunc) << "local all all trust\n";
        append_conf("shared_preload_libraries = 'qx_stat_statements'\n");
        Outcome started = cluster_->start();
        ASSERT_EQ(started.status, 0) << started.out << started.err << cluster_->log();
        Session s(cluster_->conninfo());
        ASSERT_EQ(s.run("CREATE EXTENSION qx_stat_statements"), "CREATE EXTENSION");
    }
    static void TearDownTestSuite()
    {
        delete cluster_;
        cluster_ = nullptr;
    }

    // The line must bring its own newline. It takes effect at the next start, and a later line for
    // the same setting overrides an earlier one, which is how a test takes a setting back.
    static void append_conf(const std::string &line)
    {
        std::ofstream conf(cluster_->root() + "/data/corvex.conf", std::ios::app);
        conf << line;
    }
    static std::string stat_file() { return cluster_->root() + "/data/global/qx_stat_statements.stat"; }
    static bool exists(const std::string &path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    // With -w the call returns after the shutdown has finished, so the caller can look at the
    // statistics file at once. A failed assertion leaves this helper, not the test that called it.
    static void stop()
    {
        Outcome o = cluster_->ctl({"stop", "-m", "fast", "-w"});
        ASSERT_EQ(o.status, 0) << o.out << o.err;
    }
    static void start()
    {
        Outcome o = cluster_->start();
        ASSERT_EQ(o.status, 0) << o.out << o.err << cluster_->log();
    }
    // The log keeps the entries of earlier runs of the server, so callers compare a count from
    // before an action with one from after it.
    static size_t count_in_log(const std::string &needle)
    {
        std::string log = cluster_->log();
        size_t n = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
            n++;
        return n;
    }
    // The length is kept apart from the text so that a record can claim a length its text does not
    // have.
    struct Record {
        int32_t encoding;
        int32_t text_length; /* as written in the record */
        std::string text;
    };
    // A statistics file of these records (user 10, database 1, one call each).
    static void write_records(const std::vector<Record> &records)
    {
        // The layout is a 4-byte header, a 4-byte record count, then for each record 148 fixed
        // bytes and its text without a terminator. One record with the text "SELECT 1" makes 4 + 4
        // + 148 + 8 = 164 bytes. Numbers are copied in the machine's own byte order.
        std::string bytes;
        auto put = [&](const void *p, size_t n) { bytes.append((const char *) p, n); };
        // The header the server accepts: with it, loading gets as far as the records, so a damaged
        // record is what is being tested.
        uint32_t header = 0x20120328;
        int32_t count = (int32_t) records.size();
        put(&header, 4);
        put(&count, 4);
        // It goes up by one per record, 77 then 78, so records with equal user, database and
        // encoding still differ.
        uint32_t id = 77;
        for (const Record &r : records) {
            // Zero-filled, because only bytes 0 to 23 and 144 to 147 are set below; the figures
            // from byte 24 to 143 stay zero.
            unsigned char fixed[148] = {};
            uint32_t user = 10, db = 1;
            int64_t calls = 1;
            memcpy(fixed, &user, 4);
            memcpy(fixed + 4, &db, 4);
            memcpy(fixed + 8, &r.encoding, 4);
            memcpy(fixed + 12, &id, 4);
            memcpy(fixed + 16, &calls, 8);
            // Written as given, without a look at text.size(): this is where -1 or INT32_MAX gets
            // into the file.
            memcpy(fixed + 144, &r.text_length, 4);
            put(fixed, sizeof(fixed));
            bytes += r.text;
            id++;
        }
        // Replaces whatever file is there. The server must be down, since it reads the file at its
        // start and writes it at its stop.
        std::ofstream(stat_file(), std::ios::binary | std::ios::trunc) << bytes;
    }
    // The text is 8 bytes long, so a text_length other than 8 makes the record false. Encoding 6
    // is one the server takes, as the "encoding 35" case shows with its first record.
    static void write_one_record_file(int32_t text_length) { write_records({{6, text_length, "SELECT 1"}}); }
    // Leaves out statements that name the module, such as this count itself, so the result covers
    // the statements under test. It is returned as text, the way Session::run gives it.
    static std::string entries(Session &s)
    {
        return s.run("SELECT count(*) FROM qx_stat_statements WHERE query NOT LIKE '%qx_stat_statements%'");
    }

    static inline Cluster *cluster_ = nullptr;
};

TEST_F(StatStatements, CleanRestartKeepsEntriesAndRemovesTheFile)
{
    {
        // This session has its own block, so it is closed before the server is stopped.
        Session s(cluster_->conninfo());
        // Without the reset, entries from another test could take part in the counts below.
        s.run("SELECT qx_stat_statements_reset()");
        // The constants 40, 41 and 42 are replaced by ? in the stored text, so the three
        // statements share one entry, "SELECT ? AS restart_probe".
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(s.run(("SELECT " + std::to_string(40 + i) + " AS restart_probe").c_str()),
                      std::to_string(40 + i));
        EXPECT_EQ(s.run("CREATE ROLE regress_qxss_pw"), "CREATE ROLE");
        EXPECT_EQ(s.run("ALTER ROLE regress_qxss_pw PASSWORD 'secret1'"), "ALTER ROLE");
        // In one query string with another statement, that statement's text holds the password too.
        EXPECT_EQ(s.run("SELECT 5, 6 AS multi_probe; ALTER ROLE regress_qxss_pw PASSWORD 'secret4'"), "ALTER ROLE");
        // The SELECT and the ALTER ROLE of that string each have an entry with multi_probe in its
        // text. The count does not see itself, since its entry is made after it has run.
        EXPECT_EQ(s.run("SELECT count(*) FROM qx_stat_statements WHERE query LIKE '%multi_probe%'"), "2");
    }
    // A temporary file left with wider permissions (an earlier failed write) must not pass them on.
    std::string tmp = stat_file() + ".tmp";
    std::ofstream(tmp, std::ios::trunc) << "left over";
    // Set explicitly, because the mode a new file gets depends on the umask of the test.
    ASSERT_EQ(chmod(tmp.c_str(), 0644), 0);
    // Under root the leftover would belong to root, and the server account could not open it for
    // writing. Handing it over makes it look like a file the server itself left.
    if (geteuid() == 0) {
        const passwd *pw = getpwnam("corvex");
        ASSERT_NE(pw, nullptr);
        ASSERT_EQ(chown(tmp.c_str(), pw->pw_uid, pw->pw_gid), 0);
    }
    // The shutdown writes the file. It has to be examined before the next start, which removes it.
    stop();
    ASSERT_TRUE(exists(stat_file()));
    EXPECT_FALSE(exists(tmp));
    struct stat st;
    ASSERT_EQ(stat(stat_file().c_str(), &st), 0);
    // The mask drops the file type bits. Had the leftover been reopened and merely truncated, its
    // 0644 would show here.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds statement texts: the server account's alone";
    std::string contents = slurp_file(stat_file());
    EXPECT_EQ(contents.find("secret1"), std::string::npos);
    EXPECT_EQ(contents.find("secret4"), std::string::npos);
    // The two searches that must succeed show that the statements were saved with ? for their
    // constants, so the missing passwords are not due to missing entries.
    EXPECT_NE(contents.find("ALTER ROLE regress_qxss_pw PASSWORD ?"), std::string::npos);
    EXPECT_NE(contents.find("SELECT ? AS restart_probe"), std::string::npos);

    start();
    EXPECT_FALSE(exists(stat_file())) << "the file is removed once loaded";
    Session s(cluster_->conninfo());
    // Three calls of one row each, carried through the file: "3 3".
    EXPECT_EQ(s.run("SELECT calls::text || ' ' || rows::text FROM qx_stat_statements "
                    "WHERE query = 'SELECT ? AS restart_probe'"),
              "3 3");
    EXPECT_EQ(s.run("SELECT count(*) FROM qx_stat_statements WHERE query LIKE '%secret%'"), "0");
    EXPECT_EQ(s.run("DROP ROLE regress_qxss_pw"), "DROP ROLE");
}

TEST_F(StatStatements, ForeignOrDamagedFileIsDiscarded)
{
    // The path is relative to the data directory, as the server writes it in its log.
    const std::string message = "could not read qx_stat_statement file \"global/qx_stat_statements.stat\"";
    // One way to spoil the file: write runs while the server is down, and entries_left is the
    // count expected after the next start, as text.
    struct Damage {
        const char *what;
        std::function<void()> write;
        const char *entries_left;
    };
    // The first case changes four bytes of the file the server wrote; the others replace it
    // completely. In the last case both texts are 16 bytes long, so their lengths are right and
    // encoding 35 is the one thing wrong: the first record stays, the second is lost.
    const std::vector<Damage> damages = {
        {"another header",
         [] {
             std::string bytes = slurp_file(stat_file());
             ASSERT_GE(bytes.size(), 4u);
             uint32_t other = 0x20120327;
             memcpy(bytes.data(), &other, 4);
             std::ofstream(stat_file(), std::ios::binary | std::ios::trunc) << bytes;
         },
         "0"},
        {"text length -1", [] { write_one_record_file(-1); }, "0"},
        {"text length 2^31-1", [] { write_one_record_file(INT32_MAX); }, "0"},
        // Loading stops at a record of an encoding no database can have; the records before it stay.
        {"encoding 35",
         [] { write_records({{6, 16, "SELECT 1 AS kept"}, {35, 16, "SELECT 2 AS lost"}}); }, "1"},
    };
    for (const Damage &d : damages) {
        {
            // Gives the server an entry to save. For the first three cases the final count of 0
            // then also shows that this probe was not carried over.
            Session s(cluster_->conninfo());
            s.run("SELECT 7 AS damage_probe");
        }
        stop();
        ASSERT_TRUE(exists(stat_file())) << d.what;
        d.write();
        // Counted after the stop and before the start, so the difference belongs to this one load.
        size_t before = count_in_log(message);
        start();
        EXPECT_EQ(count_in_log(message), before + 1) << d.what << "\n" << cluster_->log();
        EXPECT_FALSE(exists(stat_file())) << d.what;
        Session s(cluster_->conninfo());
        EXPECT_EQ(entries(s), d.entries_left) << d.what;
    }
}

TEST_F(StatStatements, SaveOffNeitherWritesNorReads)
{
    {
        Session s(cluster_->conninfo());
        // An entry that the saved file must hold, so that its absence after the next start means
        // the file was not read.
        s.run("SELECT 8 AS save_probe");
    }
    stop();
    ASSERT_TRUE(exists(stat_file()));
    // The setting goes in while the server is down, after it has written its file with saving
    // still on.
    append_conf("qx_stat_statements.save = off\n");
    start();
    // The file of the last run is neither loaded nor removed.
    EXPECT_TRUE(exists(stat_file()));
    {
        Session s(cluster_->conninfo());
        EXPECT_EQ(s.run("SELECT count(*) FROM qx_stat_statements WHERE query LIKE '%save_probe%'"), "0");
        // Something to save again; a server that ignored the setting would write it at the next
        // stop.
        s.run("SELECT 9 AS save_probe");
    }
    // The old file has to go first, or the check after the stop could not tell it from a newly
    // written one.
    ASSERT_EQ(unlink(stat_file().c_str()), 0);
    stop();
    EXPECT_FALSE(exists(stat_file())) << "nothing is written with save off";
    // Overrides the off line above it in the file, so that tests run later on this cluster find
    // saving on.
    append_conf("qx_stat_statements.save = on\n");
    start();
}

TEST_F(StatStatements, FullTableEvictsTheLeastUsed)
{
    Session s(cluster_->conninfo());
    s.run("SELECT qx_stat_statements_reset()");
    // The reset's own entry and a statement run five times: 2 entries.
    for (int i = 0; i < 5; i++)
        s.run("SELECT 1");
    // 998 more distinct shapes (one more column each) fill the 1000 entries.
    std::string sql = "SELECT 1";
    // The column count changes the shape, while the constants do not. Columns 2 to 999 give 998
    // shapes, and 998 + 2 = 1000.
    for (int columns = 2; columns <= 999; columns++) {
        sql += ",1";
        // An assertion, since one missing shape would make the exact counts below meaningless.
        ASSERT_EQ(s.run(sql.c_str()), "1") << columns;
    }
    EXPECT_EQ(s.run("SELECT count(*) FROM qx_stat_statements"), "1000");
    // That count's own entry was the 1001st: 50 of the least used went, and it came in.
    EXPECT_EQ(s.run("SELECT count(*) FROM qx_stat_statements"), "951");
    // With five calls against one for the filler statements, this entry is not among those
    // evicted, and its count is intact. The eviction before it left 1000 - 50 + 1 = 951 entries.
    EXPECT_EQ(s.run("SELECT calls FROM qx_stat_statements WHERE query = 'SELECT ?'"), "5");
}

// A session's notices (LOG entries reach it with client_min_messages = log).
class NoticeSession : public Session {
  public:
    // The connection keeps the address of this object for its callback, so the object must stay
    // where it is for as long as the connection is in use.
    explicit NoticeSession(const std::string &conninfo) : Session(conninfo)
    {
        ZQsetNoticeProcessor(conn(), collect, this);
    }
    // Notices that came in before this statement are dropped first. The plans are returned in the
    // order they arrived, which the test of nested statements relies on.
    std::vector<std::string> plans_of(const char *sql)
    {
        notices_.clear();
        run(sql);
        std::vector<std::string> plans;
        for (const std::string &n : notices_)
            if (n.find("duration: ") != std::string::npos)
                plans.push_back(n);
        return plans;
    }

  private:
    // A static function, as the C library's callback needs; arg is the this pointer given at
    // registration.
    static void collect(void *arg, const char *message) { ((NoticeSession *) arg)->notices_.emplace_back(message); }
    std::vector<std::string> notices_;
};

// This cluster starts without preloaded modules. Each session loads the plan logger and sets it up
// for itself, so its settings end with the session.
class PlanLogger : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        cluster_ = new Cluster();
        Outcome made = cluster_->mkcluster();
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        std::ofstream(cluster_->root() + "/data/qx_hba.conf", std::ios::trunc) << "local all all trust\n";
        Outcome started = cluster_->start();
        ASSERT_EQ(started.status, 0) << started.out << started.err << cluster_->log();
        Session s(cluster_->conninfo());
        ASSERT_EQ(s.run("CREATE TABLE pl_t (a int4)"), "CREATE TABLE");
        ASSERT_EQ(s.run("INSERT INTO pl_t VALUES (1), (2), (3)"), "INSERT 0 3");
        // The SELECT in the function's body runs inside the calling statement, which gives the
        // tests a nested statement.
        ASSERT_EQ(s.run("CREATE FUNCTION pl_count() RETURNS int8 AS 'SELECT count(*) FROM pl_t' LANGUAGE sql"),
                  "CREATE FUNCTION");
    }
    static void TearDownTestSuite()
    {
        delete cluster_;
        cluster_ = nullptr;
    }
    // A session with the module loaded by LOAD and its log entries sent to the client.
    static void prepare(NoticeSession &s)
    {
        // LOAD comes first, because the planlogger settings the tests change belong to the module.
        ASSERT_EQ(s.run("LOAD 'planlogger'"), "LOAD");
        ASSERT_EQ(s.run("SET client_min_messages = log"), "SET");
    }
    static inline Cluster *cluster_ = nullptr;
};

TEST_F(PlanLogger, LogsPlansInTheChosenForm)
{
    NoticeSession s(cluster_->conninfo());
    prepare(s);
    // The default -1 logs nothing.
    EXPECT_TRUE(s.plans_of("SELECT a FROM pl_t WHERE a = 1").empty());

    s.run("SET planlogger.log_min_duration = 0");
    std::vector<std::string> plans = s.plans_of("SELECT a FROM pl_t WHERE a = 1");
    ASSERT_EQ(plans.size(), 1u);
    // The pattern is anchored at the start and wants three decimals in the duration, the
    // statement's text next, and then the plan.
    EXPECT_TRUE(std::regex_search(plans[0], std::regex("^LOG:  duration: [0-9]+\\.[0-9]{3} ms  plan:\n"
                                                       "Query Text: SELECT a FROM pl_t WHERE a = 1\n"
                                                       "Seq Scan on pl_t  \\(cost=")))
        << plans[0];
    EXPECT_EQ(plans[0].find("actual rows"), std::string::npos) << plans[0];

    // Each case: the settings in effect, what its one logged plan holds and what it lacks.
    struct Form {
        std::vector<const char *> settings;
        std::vector<const char *> holds;
        std::vector<const char *> lacks;
    };
    // One of the table's three rows has a = 1, hence rows=1 in the analyzed plans. Turning the
    // timing off removes the times and keeps the row counts.
    const std::vector<Form> forms = {
        {{"planlogger.log_analyze = on"}, {"(actual time=", "rows=1 loops=1)"}, {"Buffers:"}},
        {{"planlogger.log_analyze = on", "planlogger.log_timing = off"}, {"(actual rows=1 loops=1)"}, {"actual time"}},
        {{"planlogger.log_analyze = on", "planlogger.log_buffers = on"}, {"Buffers: shared hit="}, {}},
        // Buffer figures only with analyze in effect.
        {{"planlogger.log_buffers = on"}, {"Seq Scan on pl_t"}, {"Buffers:", "actual"}},
        // XML and YAML as EXPLAIN writes them.
        {{"planlogger.log_format = xml"}, {"plan:\n<explain xmlns=", "</explain>"}, {}},
        {{"planlogger.log_format = yaml"},
         {"plan:\nQuery Text: \"SELECT a FROM pl_t WHERE a = 1\"\nPlan: \n  Node Type: \"Seq Scan\""},
         {}},
    };
    for (const Form &f : forms) {
        std::string shown;
        for (const char *setting : f.settings) {
            s.run((std::string("SET ") + setting).c_str());
            shown += std::string(setting) + "; ";
        }
        plans = s.plans_of("SELECT a FROM pl_t WHERE a = 1");
        ASSERT_EQ(plans.size(), 1u) << shown;
        for (const char *text : f.holds)
            EXPECT_NE(plans[0].find(text), std::string::npos) << shown << plans[0];
        for (const char *text : f.lacks)
            EXPECT_EQ(plans[0].find(text), std::string::npos) << shown << plans[0];
        // Takes the case's settings back so they do not reach the next one. The minimum duration
        // is left at 0, or nothing would be logged.
        s.run("RESET planlogger.log_analyze; RESET planlogger.log_timing; RESET planlogger.log_buffers; "
              "RESET planlogger.log_format");
    }

    // JSON: one object, not an array, and no trailing newline.
    s.run("SET planlogger.log_format = json");
    plans = s.plans_of("SELECT a FROM pl_t");
    ASSERT_EQ(plans.size(), 1u);
    size_t body = plans[0].find("plan:\n");
    ASSERT_NE(body, std::string::npos);
    // 6 is the length of "plan:\n", so the string starts at the plan's first character.
    std::string json = plans[0].substr(body + 6);
    // Newlines that end the notice are taken off, so that back() looks at the last character of
    // the object.
    while (!json.empty() && json.back() == '\n')
        json.pop_back();
    EXPECT_EQ(json.front(), '{') << json;
    EXPECT_EQ(json.back(), '}') << json;
    EXPECT_NE(json.find("\"Query Text\": \"SELECT a FROM pl_t\""), std::string::npos) << json;
    s.run("RESET planlogger.log_format");

    s.run("SET planlogger.log_min_duration = -1");
    EXPECT_TRUE(s.plans_of("SELECT a FROM pl_t").empty());
}

TEST_F(PlanLogger, NestedStatementsOnlyWhenAsked)
{
    NoticeSession s(cluster_->conninfo());
    prepare(s);
    s.run("SET planlogger.log_min_duration = 0");
    // The function's own SELECT runs too, but with nested statements off only the outer plan is
    // reported.
    std::vector<std::string> plans = s.plans_of("SELECT pl_count()");
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_NE(plans[0].find("Query Text: SELECT pl_count()"), std::string::npos) << plans[0];

    s.run("SET planlogger.log_nested_statements = on");
    plans = s.plans_of("SELECT pl_count()");
    // A plan is logged when its statement ends, so the inner one comes before the outer one.
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_NE(plans[0].find("Query Text: SELECT count(*) FROM pl_t"), std::string::npos) << plans[0];
    EXPECT_NE(plans[1].find("Query Text: SELECT pl_count()"), std::string::npos) << plans[1];
}

// A statement that fails in the executor's run or in its finish (a foreign
// key checked at the statement's end) leaves the next one a top-level
// statement, whose plan is logged without nested statements asked for.
TEST_F(PlanLogger, AFailedStatementLeavesTheNextOneTopLevel)
{
    NoticeSession s(cluster_->conninfo());
    ASSERT_EQ(s.run("CREATE TABLE pl_pk (a int4 PRIMARY KEY)"), "CREATE TABLE");
    ASSERT_EQ(s.run("CREATE TABLE pl_fk (a int4 REFERENCES pl_pk)"), "CREATE TABLE");
    prepare(s);
    s.run("SET planlogger.log_min_duration = 0");
    // The first statement divides by zero on a row of the table; its divisor depends on a, so it
    // is computed during the run. The second inserts 9 while pl_pk is empty, so the key check at
    // the end fails.
    for (const char *failing : {"SELECT a / (a - a) FROM pl_t", "INSERT INTO pl_fk VALUES (9)"}) {
        // rfind with position 0 tests whether the result starts with ERROR.
        EXPECT_EQ(s.run(failing).rfind("ERROR", 0), 0u) << failing;
        std::vector<std::string> plans = s.plans_of("SELECT a FROM pl_t WHERE a = 1");
        // If a failure left the module believing it was still inside a statement, this one would
        // count as nested and no plan would arrive.
        ASSERT_EQ(plans.size(), 1u) << "after " << failing;
        EXPECT_NE(plans[0].find("Query Text: SELECT a FROM pl_t WHERE a = 1"), std::string::npos) << plans[0];
    }
    EXPECT_EQ(s.run("DROP TABLE pl_fk, pl_pk"), "DROP TABLE");
}

// Without preloading the statistics module measures nothing and its functions refuse.
TEST_F(PlanLogger, StatStatementsNotPreloaded)
{
    // Uses the plan logger's cluster because that one has no preloaded modules.
    Session s(cluster_->conninfo());
    ASSERT_EQ(s.run("CREATE EXTENSION qx_stat_statements"), "CREATE EXTENSION");
    EXPECT_EQ(s.run("SELECT count(*) FROM qx_stat_statements"), "ERROR 55000");
    EXPECT_EQ(s.run("SELECT qx_stat_statements_reset()"), "ERROR 55000");
    // Loading the module into a running session succeeds but does not stand in for preloading: the
    // SHOW after it still finds no such setting.
    EXPECT_EQ(s.run("LOAD 'qx_stat_statements'"), "LOAD");
    EXPECT_EQ(s.run("SHOW qx_stat_statements.max"), "ERROR 42704");
    EXPECT_EQ(s.run("DROP EXTENSION qx_stat_statements"), "DROP EXTENSION");
}

} // namespace
