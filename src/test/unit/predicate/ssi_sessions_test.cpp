// Serializable isolation seen by clients of a running server: write skew
// fails one of two serializable transactions and passes under repeatable
// read, READ ONLY DEFERRABLE waits only while a writable serializable
// transaction runs, and concurrent transfers stay serializable.
#include "corvex.h"

#include "support/cluster_fixture.h"
#include "support/raw_protocol.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Reply {
    std::vector<std::string> rows; // DataRow values joined by '|'
    std::string sqlstate;          // empty when no error
    std::string message, detail, hint;
    bool ready = false;            // ReadyForQuery seen
};

Reply parse_reply(const std::string &bytes)
{
    Reply r;
    for (const std::string &line : message_table(bytes))
        if (line.rfind("D ", 0) == 0)
            r.rows.push_back(line.substr(2));
    for (const RawMessage &m : split_messages(bytes)) {
        if (m.type == 'Z')
            r.ready = true;
        if (m.type != 'E')
            continue;
        for (size_t pos = 0; pos < m.body.size() && m.body[pos] != '\0';) {
            char field = m.body[pos++];
            size_t end = m.body.find('\0', pos);
            std::string value = m.body.substr(pos, end - pos);
            pos = end + 1;
            if (field == 'C')
                r.sqlstate = value;
            else if (field == 'M')
                r.message = value;
            else if (field == 'D')
                r.detail = value;
            else if (field == 'H')
                r.hint = value;
        }
    }
    return r;
}

class Session {
  public:
    explicit Session(const ClusterFixture &cluster) : fd_(cluster.connect_unix())
    {
        if (rawclient::login(fd_) < 0) {
            ADD_FAILURE() << "login failed";
            fd_ = -1;
        }
    }
    ~Session()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // A query waiting on another session's lock may take long on a loaded machine: wait for its
    // ReadyForQuery generously, and call a reply that never came a failure rather than reading a
    // half answer (whose rest would then pass for the next query's).
    Reply q(const std::string &sql)
    {
        Reply r = parse_reply(rawclient::simple_query(fd_, sql, std::chrono::seconds(120)));
        if (!r.ready) {
            ADD_FAILURE() << "no ReadyForQuery for: " << sql;
            r.sqlstate = "no reply";
        }
        return r;
    }
    // Sends a query without waiting for its answer.
    void send(const std::string &sql)
    {
        std::string msg = "Q";
        uint32_t len = uint32_t(sql.size() + 5);
        for (int shift = 24; shift >= 0; shift -= 8)
            msg += char((len >> shift) & 0xFF);
        msg += sql;
        msg += '\0';
        ASSERT_TRUE(rawclient::send_all(fd_, msg));
    }
    // What has arrived within timeout (up to ReadyForQuery).
    Reply collect(std::chrono::milliseconds timeout)
    {
        pending_ += rawclient::read_until_ready(fd_, timeout);
        if (pending_.find("Z\0\0\0\5", 0, 5) == std::string::npos && pending_.find('E') != std::string::npos)
            pending_ += rawclient::read_until_ready(fd_, timeout);
        Reply r = parse_reply(pending_);
        if (r.ready)
            pending_.clear();
        return r;
    }

  private:
    int fd_;
    std::string pending_;
};

constexpr const char *kSerializationMessage =
    "could not serialize access due to read/write dependencies among transactions";

class SsiSessions : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        cluster_ = new ClusterFixture();
        cluster_->add_conf("max_pred_locks_per_transaction = 64");
        // Few backends make few transaction records: a few hundred transactions exhaust them.
        cluster_->add_conf("max_connections = 8");
        ASSERT_TRUE(cluster_->start_and_wait()) << cluster_->log_tail();
    }
    static void TearDownTestSuite()
    {
        delete cluster_;
        cluster_ = nullptr;
    }
    static inline ClusterFixture *cluster_ = nullptr;
};

// Both sessions read both on-call rows, then each takes a different one off call.
struct SkewOutcome {
    Reply commit1, commit2, update2;
    std::string final_rows;
};

SkewOutcome run_write_skew(const ClusterFixture &cluster, const std::string &isolation, const std::string &table,
                           bool index_scan)
{
    Session setup(cluster);
    EXPECT_EQ(setup.q("CREATE TABLE " + table + " (name text PRIMARY KEY, oncall bool)").sqlstate, "");
    EXPECT_EQ(setup.q("INSERT INTO " + table + " VALUES ('a', true), ('b', true)").sqlstate, "");

    Session s1(cluster), s2(cluster);
    std::string read = index_scan ? "SELECT count(*) FROM " + table + " WHERE name IN ('a', 'b') AND oncall"
                                  : "SELECT count(*) FROM " + table + " WHERE oncall";
    if (index_scan) {
        EXPECT_EQ(s1.q("SET enable_seqscan = off").sqlstate, "");
        EXPECT_EQ(s2.q("SET enable_seqscan = off").sqlstate, "");
    }
    EXPECT_EQ(s1.q("BEGIN ISOLATION LEVEL " + isolation).sqlstate, "");
    EXPECT_EQ(s2.q("BEGIN ISOLATION LEVEL " + isolation).sqlstate, "");
    EXPECT_EQ(s1.q(read).rows, std::vector<std::string>{"2"});
    EXPECT_EQ(s2.q(read).rows, std::vector<std::string>{"2"});
    EXPECT_EQ(s1.q("UPDATE " + table + " SET oncall = false WHERE name = 'a'").sqlstate, "");
    SkewOutcome out;
    out.update2 = s2.q("UPDATE " + table + " SET oncall = false WHERE name = 'b'");
    out.commit1 = s1.q("COMMIT");
    out.commit2 = s2.q("COMMIT");
    Reply rows = setup.q("SELECT name FROM " + table + " WHERE oncall ORDER BY name");
    for (const std::string &r : rows.rows)
        out.final_rows += r + ";";
    return out;
}

TEST_F(SsiSessions, WriteSkewFailsExactlyOneSerializableTransaction)
{
    for (bool index_scan : {false, true}) {
        SCOPED_TRACE(index_scan ? "index scan" : "sequential scan");
        SkewOutcome out = run_write_skew(*cluster_, "SERIALIZABLE", index_scan ? "skew_ix" : "skew_seq", index_scan);
        EXPECT_EQ(out.update2.sqlstate, "");
        EXPECT_EQ(out.commit1.sqlstate, "");
        EXPECT_EQ(out.commit2.sqlstate, "40001");
        EXPECT_EQ(out.commit2.message, kSerializationMessage);
        EXPECT_EQ(out.commit2.detail, "Reason code: Canceled on identification as a pivot, during commit attempt.");
        EXPECT_EQ(out.commit2.hint, "The transaction might succeed if retried.");
        // Only the first session's change survived: b is still on call.
        EXPECT_EQ(out.final_rows, "b;");
    }
}

TEST_F(SsiSessions, WriteSkewCommitsBothUnderRepeatableRead)
{
    SkewOutcome out = run_write_skew(*cluster_, "REPEATABLE READ", "skew_rr", false);
    EXPECT_EQ(out.update2.sqlstate, "");
    EXPECT_EQ(out.commit1.sqlstate, "");
    EXPECT_EQ(out.commit2.sqlstate, "");
    EXPECT_EQ(out.final_rows, "");
}

TEST_F(SsiSessions, ReadOnlyReaderOfCommittedDataHasNoConflict)
{
    Session setup(*cluster_);
    ASSERT_EQ(setup.q("CREATE TABLE ro_t (k int PRIMARY KEY, v int); INSERT INTO ro_t VALUES (1, 1), (2, 2)").sqlstate,
              "");
    Session writer(*cluster_), reader(*cluster_);
    // The writer commits before the reader's snapshot: nothing concurrent, nothing to fail.
    ASSERT_EQ(writer.q("BEGIN ISOLATION LEVEL SERIALIZABLE; UPDATE ro_t SET v = 10 WHERE k = 1; COMMIT").sqlstate,
              "");
    EXPECT_EQ(reader.q("BEGIN ISOLATION LEVEL SERIALIZABLE READ ONLY").sqlstate, "");
    EXPECT_EQ(reader.q("SELECT sum(v) FROM ro_t").rows, std::vector<std::string>{"12"});
    EXPECT_EQ(reader.q("COMMIT").sqlstate, "");
}

TEST_F(SsiSessions, AReaderOfAWriterThatCommittedWithAConflictOutFails)
{
    Session setup(*cluster_);
    ASSERT_EQ(setup.q("CREATE TABLE co_b (v int); INSERT INTO co_b VALUES (1); CREATE TABLE co_c (v int); "
                      "INSERT INTO co_c VALUES (1)")
                  .sqlstate,
              "");
    Session t2(*cluster_), w(*cluster_), r(*cluster_);
    // w -> t2: w read co_b, which t2 then changed and committed.
    ASSERT_EQ(t2.q("BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT 1").sqlstate, "");
    ASSERT_EQ(w.q("BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT v FROM co_b").rows, std::vector<std::string>{"1"});
    ASSERT_EQ(t2.q("UPDATE co_b SET v = 2; COMMIT").sqlstate, "");
    // r starts while w runs; w changes co_c and commits with its conflict out to the committed t2.
    ASSERT_EQ(r.q("BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT 1").sqlstate, "");
    ASSERT_EQ(w.q("UPDATE co_c SET v = 2; COMMIT").sqlstate, "");
    // r -> w -> t2 with t2 committed first: r's read of the version w replaced cannot be serialized.
    Reply read = r.q("SELECT v FROM co_c");
    EXPECT_EQ(read.sqlstate, "40001");
    EXPECT_EQ(read.detail.rfind("Reason code: Canceled on conflict out to pivot ", 0), 0u) << read.detail;
    EXPECT_EQ(r.q("ROLLBACK").sqlstate, "");
}

TEST_F(SsiSessions, ReadOnlyDeferrableWaitsOnlyForWritableSerializableTransactions)
{
    Session setup(*cluster_);
    ASSERT_EQ(setup.q("CREATE TABLE defer_t (v int); INSERT INTO defer_t VALUES (7)").sqlstate, "");

    // Nothing writable runs: the snapshot is safe at once.
    Session ro(*cluster_);
    ro.send("BEGIN ISOLATION LEVEL SERIALIZABLE READ ONLY DEFERRABLE; SELECT v FROM defer_t");
    Reply first = ro.collect(2s);
    EXPECT_TRUE(first.ready);
    EXPECT_EQ(first.rows, std::vector<std::string>{"7"});
    EXPECT_EQ(ro.q("COMMIT").sqlstate, "");

    // A repeatable-read writer is no reason to wait either.
    Session rr(*cluster_);
    ASSERT_EQ(rr.q("BEGIN ISOLATION LEVEL REPEATABLE READ; SELECT v FROM defer_t").sqlstate, "");
    ro.send("BEGIN ISOLATION LEVEL SERIALIZABLE READ ONLY DEFERRABLE; SELECT v FROM defer_t");
    EXPECT_TRUE(ro.collect(2s).ready);
    EXPECT_EQ(ro.q("COMMIT").sqlstate, "");
    EXPECT_EQ(rr.q("COMMIT").sqlstate, "");

    // A writable serializable transaction runs: the deferrable one waits until it ends.
    Session w(*cluster_);
    ASSERT_EQ(w.q("BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT v FROM defer_t").sqlstate, "");
    ro.send("BEGIN ISOLATION LEVEL SERIALIZABLE READ ONLY DEFERRABLE; SELECT v FROM defer_t");
    EXPECT_FALSE(ro.collect(600ms).ready);
    EXPECT_EQ(w.q("UPDATE defer_t SET v = 8").sqlstate, "");
    EXPECT_FALSE(ro.collect(300ms).ready);
    EXPECT_EQ(w.q("COMMIT").sqlstate, "");
    Reply waited = ro.collect(5s);
    EXPECT_TRUE(waited.ready);
    EXPECT_EQ(waited.sqlstate, "");
    // Its snapshot was taken before the writer committed and judged safe.
    EXPECT_EQ(waited.rows, std::vector<std::string>{"7"});
    EXPECT_EQ(ro.q("COMMIT").sqlstate, "");

    // A writer that commits with a conflict out to a transaction committed before the deferrable snapshot
    // makes that snapshot unsafe: the deferrable transaction takes a new one, after the writer.
    ASSERT_EQ(setup.q("CREATE TABLE defer_b (v int); INSERT INTO defer_b VALUES (1)").sqlstate, "");
    Session w2(*cluster_), t2(*cluster_);
    ASSERT_EQ(t2.q("BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT 1").sqlstate, "");
    ASSERT_EQ(w2.q("BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT v FROM defer_b").rows, std::vector<std::string>{"1"});
    ASSERT_EQ(t2.q("UPDATE defer_b SET v = 2; COMMIT").sqlstate, "");
    ro.send("BEGIN ISOLATION LEVEL SERIALIZABLE READ ONLY DEFERRABLE; SELECT v FROM defer_t");
    EXPECT_FALSE(ro.collect(600ms).ready);
    EXPECT_EQ(w2.q("UPDATE defer_t SET v = 9; COMMIT").sqlstate, "");
    Reply retried = ro.collect(5s);
    EXPECT_TRUE(retried.ready);
    EXPECT_EQ(retried.rows, std::vector<std::string>{"9"});
    EXPECT_EQ(ro.q("COMMIT").sqlstate, "");
}

// A batch writer reads the control row and later inserts a receipt of its batch; a committed writer moves
// the batch on in between; a read-only report reads both tables. Whether the report's snapshot follows the
// batch change decides whether the three can be serialized.
struct ReceiptOutcome {
    Reply insert, batch_commit, report_commit;
};

ReceiptOutcome run_receipts(const ClusterFixture &cluster, const std::string &suffix, bool report_after_change)
{
    std::string ctl = "ctl_" + suffix, rcpt = "rcpt_" + suffix;
    Session setup(cluster), batch(cluster), change(cluster), report(cluster);
    EXPECT_EQ(setup.q("CREATE TABLE " + ctl + " (k int PRIMARY KEY, batch int); INSERT INTO " + ctl +
                      " VALUES (1, 1); CREATE TABLE " + rcpt + " (batch int, amount int)")
                  .sqlstate,
              "");
    EXPECT_EQ(batch.q("BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT batch FROM " + ctl).rows,
              std::vector<std::string>{"1"});
    if (!report_after_change) {
        EXPECT_EQ(report.q("BEGIN ISOLATION LEVEL SERIALIZABLE READ ONLY; SELECT batch FROM " + ctl).rows,
                  std::vector<std::string>{"1"});
    }
    EXPECT_EQ(change.q("BEGIN ISOLATION LEVEL SERIALIZABLE; UPDATE " + ctl + " SET batch = 2; COMMIT").sqlstate, "");
    if (report_after_change) {
        EXPECT_EQ(report.q("BEGIN ISOLATION LEVEL SERIALIZABLE READ ONLY; SELECT batch FROM " + ctl).rows,
                  std::vector<std::string>{"2"});
    }
    EXPECT_EQ(report.q("SELECT count(*) FROM " + rcpt + " WHERE batch = 1").rows, std::vector<std::string>{"0"});
    ReceiptOutcome out;
    out.insert = batch.q("INSERT INTO " + rcpt + " VALUES (1, 100)");
    out.batch_commit = batch.q("COMMIT");
    out.report_commit = report.q("COMMIT");
    return out;
}

TEST_F(SsiSessions, ReadOnlyReportFailsTheWriterOnlyWhenItsSnapshotFollowsTheChange)
{
    // The report saw batch 2 closed but no receipt of batch 1: the batch writer's late receipt cannot be
    // placed before the report, nor after the change it read before. It fails at its write.
    ReceiptOutcome after = run_receipts(*cluster_, "after", true);
    EXPECT_EQ(after.insert.sqlstate, "40001");
    EXPECT_EQ(after.insert.detail, "Reason code: Canceled on identification as a pivot, during write.");
    EXPECT_EQ(after.report_commit.sqlstate, "");

    // A report whose snapshot precedes the change is serialized first: nothing fails.
    ReceiptOutcome before = run_receipts(*cluster_, "before", false);
    EXPECT_EQ(before.insert.sqlstate, "");
    EXPECT_EQ(before.batch_commit.sqlstate, "");
    EXPECT_EQ(before.report_commit.sqlstate, "");
}

TEST_F(SsiSessions, ConflictsWithSummarisedTransactionsAreStillFound)
{
    constexpr int kWriters = 400; // well past the transaction records of 8 connections
    Session setup(*cluster_), reader(*cluster_), pivot(*cluster_), writers(*cluster_);
    ASSERT_EQ(setup.q("CREATE TABLE sum_x (v int); INSERT INTO sum_x VALUES (0); CREATE TABLE sum_y (v int); "
                      "CREATE TABLE sum_t (k int PRIMARY KEY, v int); "
                      "INSERT INTO sum_t SELECT g, 0 FROM generate_series(1, " +
                      std::to_string(kWriters) + ") g")
                  .sqlstate,
              "");
    // reader -> pivot: the reader read sum_x, which the pivot then writes.
    ASSERT_EQ(reader.q("BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT count(*) FROM sum_x").sqlstate, "");
    ASSERT_EQ(pivot.q("BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT count(*) FROM sum_y").sqlstate, "");
    ASSERT_EQ(pivot.q("UPDATE sum_x SET v = 1").sqlstate, "");
    // Writers that commit while both run are kept for conflict checks, then summarised as records run out.
    for (int k = 1; k <= kWriters; k++)
        ASSERT_EQ(writers.q("BEGIN ISOLATION LEVEL SERIALIZABLE; UPDATE sum_t SET v = 1 WHERE k = " +
                            std::to_string(k) + "; COMMIT")
                      .sqlstate,
                  "")
            << k;
    // pivot -> the first, summarised, writer: the pivot reads the version it replaced.
    Reply read = pivot.q("SELECT sum(v) FROM sum_t");
    EXPECT_EQ(read.sqlstate, "40001");
    EXPECT_EQ(read.detail.rfind("Reason code: Canceled on identification as a pivot, with conflict out to old "
                                "committed transaction ",
                                0),
              0u)
        << read.detail;
    EXPECT_EQ(pivot.q("ROLLBACK").sqlstate, "");
    EXPECT_EQ(reader.q("COMMIT").sqlstate, "");
    // The summary log keeps its pages on disk at a checkpoint.
    EXPECT_EQ(setup.q("CHECKPOINT").sqlstate, "");
    EXPECT_EQ(access((cluster_->data_dir() + "/qx_serial/0000").c_str(), F_OK), 0);
}

// Rows whose last update rolled back: their versions point at the dead replacements, yet a reader's tuple
// lock on them (made under their own address) still meets the next writer.
TEST_F(SsiSessions, WriteSkewOnRowsWithARolledBackUpdateFails)
{
    Session setup(*cluster_), s1(*cluster_), s2(*cluster_);
    ASSERT_EQ(setup.q("CREATE TABLE skew_undone (k int PRIMARY KEY, v int); "
                      "INSERT INTO skew_undone VALUES (1, 0), (2, 0)")
                  .sqlstate,
              "");
    ASSERT_EQ(setup.q("BEGIN; UPDATE skew_undone SET v = 9; ROLLBACK").sqlstate, "");
    // Index scans reading one row each: tuple locks, no page or relation lock.
    for (Session *s : {&s1, &s2})
        ASSERT_EQ(s->q("SET enable_seqscan = off; SET enable_bitmapscan = off").sqlstate, "");
    ASSERT_EQ(s1.q("BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT v FROM skew_undone WHERE k = 1").rows,
              std::vector<std::string>{"0"});
    ASSERT_EQ(s2.q("BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT v FROM skew_undone WHERE k = 2").rows,
              std::vector<std::string>{"0"});
    EXPECT_EQ(s1.q("UPDATE skew_undone SET v = 1 WHERE k = 2").sqlstate, "");
    EXPECT_EQ(s2.q("UPDATE skew_undone SET v = 1 WHERE k = 1").sqlstate, "");
    Reply c1 = s1.q("COMMIT"), c2 = s2.q("COMMIT");
    EXPECT_EQ(c1.sqlstate, "");
    EXPECT_EQ(c2.sqlstate, "40001");
    EXPECT_EQ(c2.detail, "Reason code: Canceled on identification as a pivot, during commit attempt.");
    EXPECT_EQ(setup.q("SELECT k, v FROM skew_undone ORDER BY k").rows, (std::vector<std::string>{"1|0", "2|1"}));
}

// Rows updated before: a bitmap scan finds each through the root of its heap-only chain, and its tuple lock
// must name the version it read, the one the next writer replaces.
TEST_F(SsiSessions, WriteSkewThroughBitmapScansOfUpdatedRowsFails)
{
    Session setup(*cluster_), s1(*cluster_), s2(*cluster_);
    ASSERT_EQ(setup.q("CREATE TABLE skew_chain (k int PRIMARY KEY, v int); "
                      "INSERT INTO skew_chain VALUES (1, 0), (2, 0); UPDATE skew_chain SET v = 0")
                  .sqlstate,
              "");
    for (Session *s : {&s1, &s2})
        ASSERT_EQ(s->q("SET enable_seqscan = off; SET enable_indexscan = off").sqlstate, "");
    ASSERT_EQ(s1.q("BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT v FROM skew_chain WHERE k = 1").rows,
              std::vector<std::string>{"0"});
    ASSERT_EQ(s2.q("BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT v FROM skew_chain WHERE k = 2").rows,
              std::vector<std::string>{"0"});
    EXPECT_EQ(s1.q("UPDATE skew_chain SET v = 1 WHERE k = 2").sqlstate, "");
    EXPECT_EQ(s2.q("UPDATE skew_chain SET v = 1 WHERE k = 1").sqlstate, "");
    Reply c1 = s1.q("COMMIT"), c2 = s2.q("COMMIT");
    EXPECT_EQ(c1.sqlstate, "");
    EXPECT_EQ(c2.sqlstate, "40001");
    EXPECT_EQ(setup.q("SELECT k, v FROM skew_chain ORDER BY k").rows, (std::vector<std::string>{"1|0", "2|1"}));
}

// Write skew whose first committer is summarised before the second writes: the summary record's lock on
// the row the first one read still conflicts with the second one's write.
TEST_F(SsiSessions, WriteSkewWithASummarisedPartnerFails)
{
    constexpr int kFillers = 400; // well past the transaction records of 8 connections
    Session setup(*cluster_), first(*cluster_), second(*cluster_), filler(*cluster_);
    ASSERT_EQ(setup.q("CREATE TABLE skew_sum (k int PRIMARY KEY, v int); INSERT INTO skew_sum VALUES (1, 0), (2, 0); "
                      "CREATE TABLE skew_fill (k int)")
                  .sqlstate,
              "");
    ASSERT_EQ(first.q("BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT v FROM skew_sum WHERE k = 1").sqlstate, "");
    ASSERT_EQ(second.q("BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT v FROM skew_sum WHERE k = 2").sqlstate, "");
    // second -> first: the first writes the row the second read, and commits.
    ASSERT_EQ(first.q("UPDATE skew_sum SET v = 1 WHERE k = 2").sqlstate, "");
    ASSERT_EQ(first.q("COMMIT").sqlstate, "");
    // Writers committing while the second runs are kept, until records run out and the oldest, the first
    // transaction, is summarised.
    for (int i = 0; i < kFillers; i++)
        ASSERT_EQ(filler.q("BEGIN ISOLATION LEVEL SERIALIZABLE; INSERT INTO skew_fill VALUES (1); COMMIT").sqlstate,
                  "")
            << i;
    // first -> second: the second writes the row the first read. Both cannot commit.
    Reply write = second.q("UPDATE skew_sum SET v = 1 WHERE k = 1");
    EXPECT_EQ(write.sqlstate, "40001");
    EXPECT_EQ(write.detail, "Reason code: Canceled on identification as a pivot, during write.");
    second.q("ROLLBACK");
    EXPECT_EQ(setup.q("SELECT k, v FROM skew_sum ORDER BY k").rows, (std::vector<std::string>{"1|0", "2|1"}));
}

// Transfers between accounts: each reads three balances, moves an amount between two of them when the
// third allows it, and writes versions. The committed transactions must form an acyclic dependency graph.
struct Committed {
    std::map<int, int> read_versions;  // account -> version read
    std::map<int, int> write_versions; // account -> version written
};

TEST_F(SsiSessions, RandomTransfersStaySerializable)
{
    constexpr int kAccounts = 6, kClients = 4, kTransfersEach = 40, kInitial = 100;
    Session setup(*cluster_);
    ASSERT_EQ(setup.q("CREATE TABLE accounts (id int PRIMARY KEY, balance int, ver int)").sqlstate, "");
    for (int i = 0; i < kAccounts; i++)
        ASSERT_EQ(setup.q("INSERT INTO accounts VALUES (" + std::to_string(i) + ", " + std::to_string(kInitial) +
                          ", 0)")
                      .sqlstate,
                  "");

    std::vector<std::vector<Committed>> committed(kClients);
    std::vector<int> retries(kClients, 0);
    std::vector<std::string> problems(kClients);
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; c++) {
        threads.emplace_back([&, c] {
            Session s(*cluster_);
            std::mt19937 rng(1234 + c);
            for (int done = 0; done < kTransfersEach && problems[c].empty();) {
                int from = int(rng() % kAccounts), to = int(rng() % kAccounts), guard = int(rng() % kAccounts);
                if (from == to)
                    continue;
                int amount = 1 + int(rng() % 20);
                Committed t;
                // Serialization failures and deadlocks are retried; anything else is a fault.
                auto fail = [&](const Reply &r) {
                    if (r.sqlstate.empty())
                        return false;
                    if (r.sqlstate == "40001" || r.sqlstate == "40P01")
                        retries[c]++;
                    else if (problems[c].empty())
                        problems[c] = r.sqlstate + " " + r.message;
                    s.q("ROLLBACK");
                    return true;
                };
                if (fail(s.q("BEGIN ISOLATION LEVEL SERIALIZABLE")))
                    continue;
                std::map<int, std::pair<int, int>> seen; // account -> balance, version
                bool aborted = false;
                for (int acct : {from, to, guard}) {
                    if (seen.count(acct))
                        continue;
                    Reply r = s.q("SELECT balance, ver FROM accounts WHERE id = " + std::to_string(acct));
                    bool failed = fail(r);
                    if (failed || r.rows.size() != 1) {
                        if (!failed && problems[c].empty())
                            problems[c] = "account " + std::to_string(acct) + " read " +
                                          std::to_string(r.rows.size()) + " rows";
                        aborted = true;
                        break;
                    }
                    size_t bar = r.rows.at(0).find('|');
                    seen[acct] = {std::stoi(r.rows[0].substr(0, bar)), std::stoi(r.rows[0].substr(bar + 1))};
                    t.read_versions[acct] = seen[acct].second;
                }
                if (aborted)
                    continue;
                // The guard account's balance must cover the amount: a read that is not written.
                if (seen[guard].first + seen[from].first >= amount) {
                    for (auto [acct, delta] : {std::pair{from, -amount}, std::pair{to, amount}}) {
                        int ver = seen[acct].second + 1;
                        Reply r = s.q("UPDATE accounts SET balance = " + std::to_string(seen[acct].first + delta) +
                                      ", ver = " + std::to_string(ver) + " WHERE id = " + std::to_string(acct));
                        if (fail(r)) {
                            aborted = true;
                            break;
                        }
                        t.write_versions[acct] = ver;
                    }
                }
                if (aborted || fail(s.q("COMMIT")))
                    continue;
                committed[c].push_back(t);
                done++;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (const std::string &p : problems)
        EXPECT_EQ(p, "");

    // The invariant: money is neither made nor lost.
    EXPECT_EQ(setup.q("SELECT sum(balance) FROM accounts").rows,
              std::vector<std::string>{std::to_string(kAccounts * kInitial)});

    // Dependency graph over committed transactions: writer(v) -> reader(v), reader(v) -> writer(v+1),
    // writer(v) -> writer(v+1). A serial order exists exactly when it has no cycle.
    std::vector<Committed> all;
    for (auto &list : committed)
        all.insert(all.end(), list.begin(), list.end());
    std::map<std::pair<int, int>, int> writer_of; // (account, version) -> transaction
    for (size_t i = 0; i < all.size(); i++)
        for (auto [acct, ver] : all[i].write_versions) {
            EXPECT_EQ(writer_of.count({acct, ver}), 0u) << "two committed writers of one version";
            writer_of[{acct, ver}] = int(i);
        }
    std::vector<std::set<int>> edges(all.size());
    for (size_t i = 0; i < all.size(); i++) {
        for (auto [acct, ver] : all[i].read_versions) {
            auto w = writer_of.find({acct, ver});
            if (w != writer_of.end() && w->second != int(i))
                edges[w->second].insert(int(i));
            auto next = writer_of.find({acct, ver + 1});
            if (next != writer_of.end() && next->second != int(i))
                edges[i].insert(next->second);
        }
        for (auto [acct, ver] : all[i].write_versions) {
            auto next = writer_of.find({acct, ver + 1});
            if (next != writer_of.end())
                edges[i].insert(next->second);
        }
    }
    std::vector<int> indegree(all.size(), 0);
    for (auto &out : edges)
        for (int j : out)
            indegree[j]++;
    std::vector<int> ready;
    for (size_t i = 0; i < all.size(); i++)
        if (indegree[i] == 0)
            ready.push_back(int(i));
    size_t ordered = 0;
    while (!ready.empty()) {
        int i = ready.back();
        ready.pop_back();
        ordered++;
        for (int j : edges[i])
            if (--indegree[j] == 0)
                ready.push_back(j);
    }
    EXPECT_EQ(ordered, all.size()) << "the committed transactions have no serial order";

    // The final versions are those of the last writers.
    Reply final = setup.q("SELECT id, ver FROM accounts ORDER BY id");
    for (const std::string &row : final.rows) {
        int acct = std::stoi(row.substr(0, row.find('|')));
        int ver = std::stoi(row.substr(row.find('|') + 1));
        EXPECT_TRUE(ver == 0 || writer_of.count({acct, ver})) << row;
        EXPECT_EQ(writer_of.count({acct, ver + 1}), 0u) << row;
    }
    int total_retries = 0;
    for (int r : retries)
        total_retries += r;
    RecordProperty("serialization_failures_retried", total_retries);
    std::printf("transfers committed: %zu, serialization failures retried: %d\n", all.size(), total_retries);
}

} // namespace
