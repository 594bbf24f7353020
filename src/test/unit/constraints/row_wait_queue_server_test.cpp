// Sessions that wait to change one row another session is changing queue on
// the row in the order they came: when the holder ends, only the first of
// them goes on (it waits for the holder's transaction, the others sleep on
// the row's tuple lock behind it), and each later one, under READ COMMITTED,
// changes the newest version. Under REPEATABLE READ a waiter fails with
// 40001 once the holder commits. A waiter that gives up (statement timeout)
// leaves the queue without disturbing its order, and a deadlock through the
// queue is still found.
#include "corvex.h"

#include "support/server_session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using Sessions = std::vector<std::unique_ptr<Session>>;

class RowWaitQueue : public ::testing::Test {
  protected:
    ClusterFixture cluster;

    void SetUp() override
    {
        cluster.add_conf("deadlock_timeout = 100");
        ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
        Session setup(cluster);
        ASSERT_TRUE(setup.ok());
        ASSERT_EQ(setup.error_of("CREATE TABLE hot (id int4 PRIMARY KEY, v int4)"), "");
        ASSERT_EQ(setup.error_of("INSERT INTO hot VALUES (1, 0), (2, 0)"), "");
    }

    Sessions open(int n)
    {
        Sessions out;
        for (int i = 0; i < n; i++) {
            out.push_back(std::make_unique<Session>(cluster));
            EXPECT_TRUE(out.back()->ok());
        }
        return out;
    }
};

// The ungranted lock requests of the server as "<n> transactionid, <m> tuple" (others are counted too).
std::string waits_of(Session &observer)
{
    Lines rows = observer.run("SELECT coalesce(sum(CASE WHEN locktype = 'transactionid' THEN 1 ELSE 0 END), 0), "
                              "coalesce(sum(CASE WHEN locktype = 'tuple' THEN 1 ELSE 0 END), 0), count(*) "
                              "FROM qx_lock_status() WHERE NOT granted");
    if (rows.size() != 2 || rows[0].rfind("D ", 0) != 0)
        return "no answer";
    std::string d = rows[0].substr(2);
    size_t a = d.find('|'), b = d.find('|', a + 1);
    std::string out = d.substr(0, a) + " transactionid, " + d.substr(a + 1, b - a - 1) + " tuple";
    if (d.substr(b + 1) != std::to_string(std::stoi(d.substr(0, a)) + std::stoi(d.substr(a + 1, b - a - 1))))
        out += ", " + d.substr(b + 1) + " in all";
    return out;
}

// Waits (up to twenty seconds) until the ungranted requests read expected twice in a row, 200 ms
// apart; returns what was read last.
std::string settle_at(Session &observer, const std::string &expected)
{
    std::string last;
    for (int i = 0; i < 100; i++) {
        last = waits_of(observer);
        if (last == expected) {
            usleep(200 * 1000);
            last = waits_of(observer);
            if (last == expected)
                return last;
        }
        usleep(200 * 1000);
    }
    return last;
}

// Number of ungranted requests, polled until it reaches n (up to twenty seconds).
bool waiting_requests_reach(Session &observer, int n)
{
    for (int i = 0; i < 400; i++) {
        Lines rows = observer.run("SELECT count(*) FROM qx_lock_status() WHERE NOT granted");
        if (!rows.empty() && rows[0] == "D " + std::to_string(n))
            return true;
        usleep(50 * 1000);
    }
    return false;
}

// The positions "(page,tuple)" of the ungranted tuple lock requests, in ascending order, one per line.
Lines tuple_waits_of(Session &observer)
{
    return observer.run("SELECT '(' || page || ',' || tuple || ')' FROM qx_lock_status() "
                        "WHERE locktype = 'tuple' AND NOT granted ORDER BY 1");
}

const char *kIncrement = "UPDATE hot SET v = v + 1 WHERE id = 1 RETURNING v";

TEST_F(RowWaitQueue, WaitersGoOnOneAtATimeInTheOrderTheyCameAndSeeTheNewestVersion)
{
    constexpr int kWaiters = 4;
    struct Case {
        const char *name;
        const char *wait;     // what each waiter sends, waiting for the holder
        const char *tag;      // its command tag once it goes on
        int value_offset;     // the value it returns is its place in the queue plus this
        const char *then;     // what it runs next, before it commits, or none
        const char *final_v;
        bool row_trigger = false; // a BEFORE ROW trigger, which locks the row first
    };
    const std::vector<Case> cases = {
        {"update", kIncrement, "UPDATE 1", 2, nullptr, "5"},
        {"select for update", "SELECT v FROM hot WHERE id = 1 FOR UPDATE", "SELECT 1", 1,
         "UPDATE hot SET v = v + 1 WHERE id = 1", "5"},
        {"delete", "DELETE FROM hot WHERE id = 1 RETURNING v", "DELETE 1", 1, nullptr, "none"},
        {"update with a row trigger", kIncrement, "UPDATE 1", 2, nullptr, "5", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session observer(cluster), holder(cluster);
        Sessions waiters = open(kWaiters);
        if (c.row_trigger) {
            // Changes nothing here (every update changes v); what matters is that it locks the row first.
            ASSERT_EQ(observer.error_of("CREATE TRIGGER lock_first BEFORE UPDATE ON hot FOR EACH ROW "
                                        "EXECUTE PROCEDURE suppress_redundant_updates_trigger()"),
                      "");
        }
        ASSERT_EQ(observer.error_of("DELETE FROM hot WHERE id = 1"), "");
        ASSERT_EQ(observer.error_of("INSERT INTO hot VALUES (1, 0)"), "");
        Lines first_version = observer.run("SELECT ctid FROM hot WHERE id = 1");
        ASSERT_EQ(first_version.size(), 2u);
        ASSERT_EQ(holder.error_of("BEGIN"), "");
        ASSERT_EQ(holder.run(kIncrement), (Lines{"D 1", "C UPDATE 1"}));
        for (int i = 0; i < kWaiters; i++) {
            ASSERT_EQ(waiters[i]->error_of("BEGIN"), "");
            ASSERT_TRUE(waiters[i]->send(c.wait));
            // Each one queues before the next comes.
            ASSERT_TRUE(waiting_requests_reach(observer, i + 1)) << "waiter " << i;
        }
        // The first waits for the holder's transaction, the others for the row's tuple lock behind it.
        EXPECT_EQ(settle_at(observer, "1 transactionid, 3 tuple"), "1 transactionid, 3 tuple");

        Session *ending = &holder;
        bool gone = false; // a waiter before deleted the row and has committed
        for (int i = 0; i < kWaiters; i++) {
            SCOPED_TRACE("waiter " + std::to_string(i));
            ASSERT_EQ(ending->error_of("COMMIT"), "");
            ending = waiters[i].get();
            if (gone) {
                // Once the delete has committed, all the rest find the row gone at once.
                EXPECT_EQ(waiters[i]->answer(), (Lines{"C DELETE 0"}));
                continue;
            }
            // Exactly the next one in order goes on, from the newest version.
            EXPECT_EQ(waiters[i]->answer(),
                      (Lines{"D " + std::to_string(i + c.value_offset), std::string("C ") + c.tag}));
            gone = std::string(c.tag) == "DELETE 1";
            if (c.then != nullptr) {
                ASSERT_EQ(waiters[i]->error_of(c.then), "");
            }
            for (int j = i + 1; j < kWaiters; j++)
                EXPECT_TRUE(waiters[j]->still_waiting(std::chrono::milliseconds(j == i + 1 ? 300 : 0)))
                    << "waiter " << j;
            // One waits for the new holder's transaction; the rest stay asleep on the tuple lock.
            int left = kWaiters - 1 - i;
            std::string waits =
                left == 0 ? "0 transactionid, 0 tuple" : "1 transactionid, " + std::to_string(left - 1) + " tuple";
            EXPECT_EQ(settle_at(observer, waits), waits);
            // The ones asleep were not woken meanwhile: they still queue on the version they came to,
            // behind the one that goes on next, which holds its tuple lock while it waits.
            Lines asleep;
            for (int j = 0; j < left - 1; j++)
                asleep.push_back("D " + first_version[0].substr(2));
            asleep.push_back("C SELECT " + std::to_string(left > 0 ? left - 1 : 0));
            EXPECT_EQ(tuple_waits_of(observer), asleep);
        }
        ASSERT_EQ(ending->error_of("COMMIT"), "");
        Lines final_rows = observer.run("SELECT v FROM hot WHERE id = 1");
        Lines expected_rows = {"C SELECT 0"};
        if (std::string(c.final_v) != "none")
            expected_rows = {std::string("D ") + c.final_v, "C SELECT 1"};
        EXPECT_EQ(final_rows, expected_rows);
        if (c.row_trigger) {
            ASSERT_EQ(observer.error_of("DROP TRIGGER lock_first ON hot"), "");
        }
    }
}

TEST_F(RowWaitQueue, ANewcomerQueuesBehindAWaiterThatFollowedTheChain)
{
    // first goes on once the holder commits; second, which followed the chain to the version first
    // is changing, waits for first; a newcomer whose snapshot sees that version directly queues
    // behind second, not beside it.
    Session observer(cluster), holder(cluster), first(cluster), second(cluster), newcomer(cluster);
    ASSERT_EQ(holder.error_of("BEGIN"), "");
    ASSERT_EQ(holder.error_of(kIncrement), "");
    for (Session *s : {&first, &second}) {
        ASSERT_EQ(s->error_of("BEGIN"), "");
        ASSERT_TRUE(s->send(kIncrement));
        ASSERT_TRUE(waiting_requests_reach(observer, s == &first ? 1 : 2));
    }
    ASSERT_EQ(holder.error_of("COMMIT"), "");
    EXPECT_EQ(first.answer(), (Lines{"D 2", "C UPDATE 1"}));
    EXPECT_EQ(settle_at(observer, "1 transactionid, 0 tuple"), "1 transactionid, 0 tuple");
    ASSERT_EQ(newcomer.error_of("BEGIN"), "");
    ASSERT_TRUE(newcomer.send(kIncrement));
    EXPECT_EQ(settle_at(observer, "1 transactionid, 1 tuple"), "1 transactionid, 1 tuple");

    ASSERT_EQ(first.error_of("COMMIT"), "");
    EXPECT_EQ(second.answer(), (Lines{"D 3", "C UPDATE 1"}));
    EXPECT_TRUE(newcomer.still_waiting());
    ASSERT_EQ(second.error_of("COMMIT"), "");
    EXPECT_EQ(newcomer.answer(), (Lines{"D 4", "C UPDATE 1"}));
    ASSERT_EQ(newcomer.error_of("COMMIT"), "");
}

TEST_F(RowWaitQueue, RepeatableReadWaitersFailOnceTheHolderCommits)
{
    struct Case {
        const char *name;
        const char *first, *second; // the waiters' isolation levels, in queue order
        const char *holder_end;
        Lines first_answer, second_answer; // the second answers after the first has ended
        const char *final_v;
    };
    const Lines serialization = {"E 40001 could not serialize access due to concurrent update"};
    const std::vector<Case> cases = {
        {"both repeatable read", "REPEATABLE READ", "REPEATABLE READ", "COMMIT", serialization, serialization, "1"},
        {"repeatable read, then read committed", "REPEATABLE READ", "READ COMMITTED", "COMMIT", serialization,
         {"D 2", "C UPDATE 1"}, "2"},
        {"holder rolls back", "REPEATABLE READ", "READ COMMITTED", "ROLLBACK", {"D 1", "C UPDATE 1"},
         {"D 2", "C UPDATE 1"}, "2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session observer(cluster), holder(cluster), first(cluster), second(cluster);
        ASSERT_EQ(observer.error_of("UPDATE hot SET v = 0 WHERE id = 1"), "");
        ASSERT_EQ(holder.error_of("BEGIN"), "");
        ASSERT_EQ(holder.error_of(kIncrement), "");
        ASSERT_EQ(first.error_of(std::string("BEGIN ISOLATION LEVEL ") + c.first), "");
        ASSERT_TRUE(first.send(kIncrement));
        ASSERT_TRUE(waiting_requests_reach(observer, 1));
        ASSERT_EQ(second.error_of(std::string("BEGIN ISOLATION LEVEL ") + c.second), "");
        ASSERT_TRUE(second.send(kIncrement));
        ASSERT_TRUE(waiting_requests_reach(observer, 2));

        ASSERT_EQ(holder.error_of(c.holder_end), "");
        EXPECT_EQ(first.answer(), c.first_answer);
        if (c.first_answer != serialization) {
            EXPECT_TRUE(second.still_waiting()) << "the second waits for the first";
        }
        first.run(c.first_answer == serialization ? "ROLLBACK" : "COMMIT");
        EXPECT_EQ(second.answer(), c.second_answer);
        second.run(c.second_answer == serialization ? "ROLLBACK" : "COMMIT");
        EXPECT_EQ(observer.run("SELECT v FROM hot WHERE id = 1"), (Lines{std::string("D ") + c.final_v, "C SELECT 1"}));
    }
}

TEST_F(RowWaitQueue, AWaiterThatTimesOutLeavesTheQueueInOrder)
{
    struct Case {
        const char *name;
        int leaver;           // which of three waiters sets a statement timeout
        const char *settled;  // the waits once it has left
    };
    const std::vector<Case> cases = {
        {"the first, which waits for the holder", 0, "1 transactionid, 1 tuple"},
        {"one in the middle, asleep on the tuple lock", 1, "1 transactionid, 1 tuple"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session observer(cluster), holder(cluster);
        Sessions waiters = open(3);
        ASSERT_EQ(observer.error_of("UPDATE hot SET v = 0 WHERE id = 1"), "");
        ASSERT_EQ(holder.error_of("BEGIN"), "");
        ASSERT_EQ(holder.error_of(kIncrement), "");
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(waiters[i]->error_of("BEGIN"), "");
            if (i == c.leaver) {
                ASSERT_EQ(waiters[i]->error_of("SET LOCAL statement_timeout = 2000"), "");
            }
            ASSERT_TRUE(waiters[i]->send(kIncrement));
            ASSERT_TRUE(waiting_requests_reach(observer, i + 1));
        }
        EXPECT_EQ(waiters[c.leaver]->answer(), (Lines{"E 57014 canceling statement due to statement timeout"}));
        waiters[c.leaver]->run("ROLLBACK");
        EXPECT_EQ(settle_at(observer, c.settled), c.settled);

        // The two left go on in their order, each after the one before it ends.
        Session *ending = &holder;
        int expected_v = 2;
        for (int i = 0; i < 3; i++) {
            if (i == c.leaver)
                continue;
            ASSERT_EQ(ending->error_of("COMMIT"), "");
            EXPECT_EQ(waiters[i]->answer(), (Lines{"D " + std::to_string(expected_v++), "C UPDATE 1"})) << i;
            ending = waiters[i].get();
        }
        ASSERT_EQ(ending->error_of("COMMIT"), "");
        EXPECT_EQ(observer.run("SELECT v FROM hot WHERE id = 1"), (Lines{"D 3", "C SELECT 1"}));
    }
}

TEST_F(RowWaitQueue, ADeadlockThroughTheRowQueueIsFound)
{
    // a holds row 1 and waits for row 2; b holds row 2 and comes to row 1, where c already waits
    // for a: b waits for c's place in the queue, c for a, a for b.
    Session observer(cluster), a(cluster), b(cluster), c(cluster);
    ASSERT_EQ(a.error_of("BEGIN"), "");
    ASSERT_EQ(b.error_of("BEGIN"), "");
    ASSERT_EQ(c.error_of("BEGIN"), "");
    ASSERT_EQ(a.error_of("UPDATE hot SET v = v + 1 WHERE id = 1"), "");
    ASSERT_EQ(b.error_of("UPDATE hot SET v = v + 10 WHERE id = 2"), "");
    // Each earlier waiter's deadlock check has run (and found no cycle) before the next one comes,
    // so that b, which closes the cycle, is the one that finds it.
    ASSERT_TRUE(c.send("UPDATE hot SET v = v + 100 WHERE id = 1"));
    ASSERT_TRUE(waiting_requests_reach(observer, 1));
    usleep(500 * 1000);
    ASSERT_TRUE(a.send("UPDATE hot SET v = v + 1 WHERE id = 2"));
    ASSERT_TRUE(waiting_requests_reach(observer, 2));
    usleep(500 * 1000);
    Lines b_answer = b.run("UPDATE hot SET v = v + 10 WHERE id = 1");
    EXPECT_EQ(b_answer, (Lines{"E 40P01 deadlock detected"})) << cluster.log_tail(40);
    ASSERT_EQ(b.error_of("ROLLBACK"), "");
    // b's end lets a go on; a's commit lets c go on from a's version.
    EXPECT_EQ(a.answer(), (Lines{"C UPDATE 1"}));
    ASSERT_EQ(a.error_of("COMMIT"), "");
    EXPECT_EQ(c.answer(), (Lines{"C UPDATE 1"}));
    ASSERT_EQ(c.error_of("COMMIT"), "");
    EXPECT_EQ(observer.run("SELECT id, v FROM hot ORDER BY id"), (Lines{"D 1|101", "D 2|1", "C SELECT 2"}));
}

} // namespace
