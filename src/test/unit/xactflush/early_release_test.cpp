// A commit that must be durable lets go of its row locks and becomes
// visible once its record is inserted, and its client hears of it after the
// flush; whoever builds on it or reads it is answered only once it is
// durable too. Here the first committer's flush is held in its sync (the
// WAL write lock held, so no one can flush meanwhile): a second writer of
// the same row gets the row and commits, a reader sees the new value, and
// neither is answered until the flush is let go. The order that flushes
// first (the test switch) makes the others wait for the row instead, and
// reads the old value; both end with the same rows.
#include "corvex.h"

#include "access/commitwait.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "support/raw_protocol.h"
#include "support/sql_rows.h"
#include "support/template1_harness.h"
#include "storage/lwlock.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"
#include "utils/guc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class EarlyRelease : public Template1HarnessSuite<EarlyRelease> {
  protected:
    // A harness with room for five backends at once, and for their pages: a
    // dirty page written out would wait for the flush held here.
    Template1Harness &wide()
    {
        if (harness_ == nullptr) {
            ProcHarnessOptions options;
            options.max_connections = 8;
            options.shared_buffers = 256;
            harness_ = std::make_unique<Template1Harness>(db_->cluster(), options);
        }
        return *harness_;
    }
};

HarnessChild *self_child = nullptr;
bool hold_next_sync = false;
const char *report_at_step = nullptr;

// The child's replies joined on one line, without the "--" separators.
std::string exchange(const std::vector<const char *> &texts)
{
    std::string out;
    for (const std::string &line : simple_query_exchange(texts)) {
        if (line == "--")
            continue;
        out += (out.empty() ? "" : "; ") + line;
    }
    return out;
}

// Whether the log up to upto (by default all of it) is on disk.
std::string durability(XLogRecPtr upto = GetXLogInsertRecPtr())
{
    return XLogNeedsFlush(upto) ? "pending" : "durable";
}

XLogRecPtr own_commit_end = {0, 0};

void sync_locally(bool flushFirst)
{
    XactCommitFlushFirst = flushFirst;
    SetConfigOption("wal_sync_method", "fdatasync", QXC_SIGHUP, GUC_SOURCE_COMMAND_LINE);
}

// The sync of the next commit's flush waits, once it is under way, for the
// test's next command (the WAL write lock held meanwhile, so nobody
// flushes); "holding the flush" tells the test.
void hold_the_commit_flush(HarnessChild &self)
{
    self_child = &self;
    XactStepHook = [](const char *step) {
        if (strcmp(step, "RecordTransactionCommit") == 0 && TransactionIdIsValid(GetTopTransactionIdIfAny()))
            hold_next_sync = true;
    };
    xlog_fsync_hook = [](int, uint32, uint32) {
        if (!hold_next_sync)
            return;
        hold_next_sync = false;
        /* The others start only once this is reported: the log's end is this commit's record's. */
        own_commit_end = GetXLogInsertRecPtr();
        self_child->report("holding the flush");
        (void) self_child->await();
    };
}

void let_go_of_the_hooks()
{
    XactStepHook = nullptr;
    xlog_fsync_hook = nullptr;
}

// Reports the step's name when it is the one asked for, once, in a transaction that wrote.
void report_step(const char *step)
{
    if (report_at_step != nullptr && strcmp(step, report_at_step) == 0 &&
        TransactionIdIsValid(GetTopTransactionIdIfAny())) {
        report_at_step = nullptr;
        self_child->report(std::string("at ") + step);
    }
}

TEST_F(EarlyRelease, OthersGetTheRowWhileTheFlushRunsAndAreAnsweredAfterIt)
{
    ASSERT_EQ(db_->run1([] { return sql_value("CREATE TABLE er_t (id int4 PRIMARY KEY, v int4)"); }, true), "");
    ASSERT_EQ(db_->run1([] { return sql_value("CREATE TABLE er_w (a int4)"); }, true), "");
    struct Mode {
        bool flushFirst;
        const char *second_gets_row; // what the second writer reports while the first's flush is held
        const char *reader_held;     // what the reader reports meanwhile
        const char *reader_after;    // and once the flush is let go
        const char *reader_wal;      // whether the log was all durable when the reader was answered
    };
    const Mode modes[] = {
        {false, "at FinishCommitFlush", "<timeout>", "read D 2", "reader durable"},
        /* Answered at once, with the old value: the new one was not visible yet. */
        {true, "<timeout>", "read D 0", nullptr, "reader pending"},
    };
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.flushFirst ? "flush first" : "visible before the flush");
        ASSERT_EQ(db_->run1([] { return sql_value("DELETE FROM er_t"); }, true), "");
        ASSERT_EQ(db_->run1([] { return sql_value("INSERT INTO er_t VALUES (1, 0)"); }, true), "");
        bool flushFirst = m.flushFirst;

        HarnessChild &first = wide().start_backend([flushFirst](HarnessChild &self) {
            (void) self.await();
            sync_locally(flushFirst);
            hold_the_commit_flush(self);
            StartTransactionCommand();
            std::string out = exchange({"UPDATE er_t SET v = v + 1 WHERE id = 1"});
            let_go_of_the_hooks();
            self.report("first " + out + " " + durability(own_commit_end));
            AbortCurrentTransaction();
        });

        HarnessChild &second = wide().start_backend([flushFirst](HarnessChild &self) {
            (void) self.await();
            sync_locally(flushFirst);
            self_child = &self;
            report_at_step = "FinishCommitFlush";
            XactStepHook = report_step;
            StartTransactionCommand();
            std::string out = exchange({"UPDATE er_t SET v = v + 1 WHERE id = 1"});
            XactStepHook = nullptr;
            self.report("second " + out + " " + durability());
            AbortCurrentTransaction();
        });

        HarnessChild &reader = wide().start_backend([flushFirst](HarnessChild &self) {
            (void) self.await();
            sync_locally(flushFirst);
            StartTransactionCommand();
            std::string row;
            /* A writer itself (its own commit would come later), it reads rows it did not write. */
            for (const std::string &line :
                 simple_query_exchange({"BEGIN", "INSERT INTO er_w VALUES (1)", "SELECT v FROM er_t WHERE id = 1"}))
                if (line.rfind("D ", 0) == 0)
                    row = line;
            self.report("read " + row);
            self.report("reader " + durability());
            (void) exchange({"COMMIT"});
            AbortCurrentTransaction();
        });
        /* All three have started (a start-up waits for the commits it saw, too) before the flush is held. */
        for (HarnessChild *child : {&first, &second, &reader}) {
            ASSERT_EQ(child->next_report(), "ready");
            ASSERT_EQ(child->next_report(), "started") << child->stderr_text();
        }
        first.send("run");
        ASSERT_EQ(first.next_report(30000), "holding the flush") << first.stderr_text();
        /* The second writer gets the row and commits while the first's flush is still held. */
        second.send("run");
        EXPECT_EQ(second.next_report(m.flushFirst ? 500 : 30000), m.second_gets_row) << second.stderr_text();
        /* A reader that sees those commits is sent nothing before they are durable. */
        reader.send("run");
        EXPECT_EQ(reader.next_report(m.flushFirst ? 30000 : 500), m.reader_held) << reader.stderr_text();
        EXPECT_EQ(second.next_report(300), "<timeout>") << "the second writer was answered before the flush";
        EXPECT_EQ(first.next_report(300), "<timeout>");

        first.send("go");
        EXPECT_EQ(first.next_report(30000), "first C UPDATE 1 durable") << first.stderr_text();
        if (m.flushFirst) {
            EXPECT_EQ(second.next_report(30000), "at FinishCommitFlush") << second.stderr_text();
        }
        EXPECT_EQ(second.next_report(30000), "second C UPDATE 1 durable") << second.stderr_text();
        if (m.reader_after != nullptr) {
            EXPECT_EQ(reader.next_report(30000), m.reader_after) << reader.stderr_text();
        }
        EXPECT_EQ(reader.next_report(30000), m.reader_wal) << reader.stderr_text();
        EXPECT_EQ(wide().wait_child(reader), 0);
        EXPECT_EQ(wide().wait_child(second), 0);
        EXPECT_EQ(wide().wait_child(first), 0);
        end_harness();
        EXPECT_EQ(db_->run1([] { return sql_value("SELECT v FROM er_t"); }, true), "2");
    }
}

// One statement as the main loop serves it: an error is reported to the
// client (and so flushed to it) before the transaction aborts.
std::string serve_statement(const std::string &text)
{
    if (MessageContext == nullptr)
        MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
    CommitTransactionCommand();
    CommandDest saved_dest = whereToSendOutput;
    whereToSendOutput = DestRemote;
    std::string out;
    {
        RawClient client;
        bool failed = false;
        QX_TRY();
        {
            exec_simple_query(text.c_str());
        }
        QX_CATCH();
        {
            EmitErrorReport();
            FlushErrorState();
            failed = true;
        }
        QX_END_TRY();
        for (const std::string &line : message_table(client.take_sent())) {
            /* The rows and tags; of an error, its state. */
            if (line.rfind("T ", 0) != 0)
                out += (out.empty() ? "" : "; ") + (line.rfind("E ", 0) == 0 ? line.substr(0, 7) : line);
        }
        if (failed) {
            LWLockReleaseAll();
            AbortCurrentTransaction();
            xact_started = false;
        }
    }
    whereToSendOutput = saved_dest;
    StartTransactionCommand();
    return out;
}

// A writer whose row lock wait ends by a commit not yet durable, whose
// unique check meets one, or whose INSERT, UPDATE or DELETE reads one under
// its snapshot, builds on it and has a later commit record of its own: the
// tags of its writes are answered at once, and its commit only after both
// flushes. Rows (its own RETURNING rows included), a count of a statement
// that wrote nothing, and an error that commit caused wait for the flush. The first writer's flush is held; the
// second's last step waits for it.
TEST_F(EarlyRelease, BuildingOnACommitIsAnsweredAtOnceReadingItWaits)
{
    ASSERT_EQ(db_->run1([] { return sql_value("CREATE TABLE er_b (id int4 PRIMARY KEY, v int4)"); }, true), "");
    struct Case {
        const char *first;                   // the first writer's change, committed with its flush held
        const char *waiter;                  // the second's statement that waits for the first's row or key
        const char *waiter_answer;           // answered once the first has committed, while its flush is held
        std::vector<const char *> immediate; // then answered at once all the same
        const char *held;                    // and the last one, answered once the flush is let go
        const char *held_answer;
        bool own_flush = true;      // whether the second's commit flushes its own record
        bool waits_for_lock = true; // or meets the first's commit once made
    };
    const Case cases[] = {
        /* Reaching the row once its holder committed: the statement builds on what its snapshot shows. */
        {"UPDATE er_b SET v = v + 1 WHERE id = 1", "UPDATE er_b SET v = v + 1 WHERE id = 1", "C UPDATE 1",
         {"INSERT INTO er_b VALUES (3, 0)"}, "COMMIT", "C COMMIT", true, false},
        {"DELETE FROM er_b WHERE id = 1", "INSERT INTO er_b SELECT 4, count(*) FROM er_b", "C INSERT 0 1", {},
         "COMMIT", "C COMMIT", true, false},
        /* Rows carry what was read: a RETURNING row waits, and so does a count of no writes (no xid to cover it). */
        {"UPDATE er_b SET v = v + 1 WHERE id = 1", "UPDATE er_b SET v = v + 1 WHERE id = 1 RETURNING v", nullptr,
         {}, nullptr, "D 2; C UPDATE 1", true, false},
        {"UPDATE er_b SET v = v + 1 WHERE id = 1", "UPDATE er_b SET v = 0 WHERE v > 1", nullptr, {}, nullptr,
         "C UPDATE 0", true, false},
        {"UPDATE er_b SET v = v + 1 WHERE id = 1", "UPDATE er_b SET v = v + 1 WHERE id = 1", "C UPDATE 1", {},
         "SELECT v FROM er_b WHERE id = 1", "D 2; C SELECT 1"},
        {"SELECT v FROM er_b WHERE id = 1 FOR UPDATE", "UPDATE er_b SET v = v + 1 WHERE id = 1", "C UPDATE 1",
         {}, "COMMIT", "C COMMIT"},
        /* A commit that does not flush, and an end without a commit, wait for what they built on. */
        {"UPDATE er_b SET v = v + 1 WHERE id = 1", "UPDATE er_b SET v = v + 1 WHERE id = 1", "C UPDATE 1",
         {"SET LOCAL synchronous_commit = off"}, "COMMIT", "C COMMIT", false},
        {"UPDATE er_b SET v = v + 1 WHERE id = 1", "UPDATE er_b SET v = v + 1 WHERE id = 1", "C UPDATE 1", {},
         "ROLLBACK", "C ROLLBACK"},
        /* The error's report itself waits. */
        {"INSERT INTO er_b VALUES (2, 0)", "INSERT INTO er_b VALUES (2, 1)", nullptr, {}, nullptr, "E 23505", true,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.waiter);
        ASSERT_EQ(db_->run1([] { return sql_value("DELETE FROM er_b"); }, true), "");
        ASSERT_EQ(db_->run1([] { return sql_value("INSERT INTO er_b VALUES (1, 0)"); }, true), "");
        std::string change = c.first;
        HarnessChild &first = wide().start_backend([change](HarnessChild &self) {
            (void) self.await();
            sync_locally(false);
            StartTransactionCommand();
            self.report("changed " + exchange({"BEGIN", change.c_str()}));
            (void) self.await();
            hold_the_commit_flush(self);
            std::string out = exchange({"COMMIT"});
            let_go_of_the_hooks();
            self.report("first " + out);
            AbortCurrentTransaction();
        });
        HarnessChild &second = wide().start_backend([](HarnessChild &self) {
            (void) self.await();
            sync_locally(false);
            StartTransactionCommand();
            for (std::string step = self.await(); step != "end"; step = self.await())
                self.report(serve_statement(step));
            AbortCurrentTransaction();
        });
        for (HarnessChild *child : {&first, &second}) {
            ASSERT_EQ(child->next_report(), "ready");
            ASSERT_EQ(child->next_report(), "started") << child->stderr_text();
        }
        first.send("run");
        second.send("run");
        ASSERT_EQ(first.next_report(30000).substr(0, 16), "changed C BEGIN;") << first.stderr_text();
        second.send("BEGIN");
        ASSERT_EQ(second.next_report(30000), "C BEGIN") << second.stderr_text();
        /* The error's case meets the key once committed: its own flush would race the first's. */
        if (c.waits_for_lock) {
            second.send(c.waiter);
            EXPECT_EQ(second.next_report(500), "<timeout>") << c.waiter << " did not wait for the first writer";
        }
        first.send("commit");
        ASSERT_EQ(first.next_report(30000), "holding the flush") << first.stderr_text();
        if (!c.waits_for_lock)
            second.send(c.waiter);
        const char *last = c.held;
        if (c.waiter_answer != nullptr) {
            EXPECT_EQ(second.next_report(5000), c.waiter_answer) << second.stderr_text();
            for (const char *step : c.immediate) {
                second.send(step);
                std::string answer = second.next_report(5000);
                EXPECT_EQ(answer.substr(0, 2), "C ") << step << ": " << answer;
            }
            second.send(last);
        }
        EXPECT_EQ(second.next_report(500), "<timeout>")
            << (last != nullptr ? last : c.waiter) << " was answered before the first's flush";
        first.send("go");
        EXPECT_EQ(first.next_report(30000), "first C COMMIT") << first.stderr_text();
        EXPECT_EQ(second.next_report(30000), c.held_answer) << second.stderr_text();
        /* A commit is answered once both flushes are done (the second's own, unless it does not flush). */
        if (last != nullptr && strcmp(last, "COMMIT") == 0 && c.own_flush) {
            EXPECT_EQ(durability(), "durable");
        }
        second.send("end");
        EXPECT_EQ(wide().wait_child(second), 0);
        EXPECT_EQ(wide().wait_child(first), 0);
        end_harness();
    }
}

// Vacuum makes nothing of a commit not yet durable that a reader could read
// without looking the commit up: a deletion keeps its tuple (recently dead),
// and an insertion is frozen only once it is durable. A reader meanwhile
// still finds the commit and waits for its flush.
TEST_F(EarlyRelease, VacuumMakesNothingOfACommitNotYetDurable)
{
    struct Case {
        const char *change;
        const char *vacuum;
        const char *count; // the reader's count, sent once the change is durable
    };
    const Case cases[] = {
        {"DELETE FROM er_v WHERE id = 1", "VACUUM er_v", "1"},
        {"INSERT INTO er_v VALUES (3)", "VACUUM FREEZE er_v", "3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        /* Two rows, so that the page does not empty and vacuum does not truncate the table. */
        ASSERT_EQ(db_->run1([] { return sql_value("DROP TABLE IF EXISTS er_v"); }, true), "");
        ASSERT_EQ(db_->run1([] { return sql_value("CREATE TABLE er_v (id int4)"); }, true), "");
        ASSERT_EQ(db_->run1([] { return sql_value("INSERT INTO er_v VALUES (1), (2)"); }, true), "");
        std::string change = c.change, vacuum_sql = c.vacuum;
        HarnessChild &changer = wide().start_backend([change](HarnessChild &self) {
            (void) self.await();
            sync_locally(false);
            hold_the_commit_flush(self);
            StartTransactionCommand();
            std::string out = exchange({change.c_str()});
            let_go_of_the_hooks();
            self.report("changed " + out);
            AbortCurrentTransaction();
        });
        HarnessChild &vacuum = wide().start_backend([vacuum_sql](HarnessChild &self) {
            (void) self.await();
            StartTransactionCommand();
            self.report("vacuum " + exchange({vacuum_sql.c_str()}));
            AbortCurrentTransaction();
        });
        HarnessChild &reader = wide().start_backend([](HarnessChild &self) {
            (void) self.await();
            StartTransactionCommand();
            self.report("read " + exchange({"SELECT count(*) FROM er_v"}));
            AbortCurrentTransaction();
        });
        for (HarnessChild *child : {&changer, &vacuum, &reader}) {
            ASSERT_EQ(child->next_report(), "ready");
            ASSERT_EQ(child->next_report(), "started") << child->stderr_text();
        }
        changer.send("run");
        ASSERT_EQ(changer.next_report(30000), "holding the flush") << changer.stderr_text();
        vacuum.send("run");
        /* Vacuum has done its pass by now; it ends only once the change it saw is durable. */
        EXPECT_EQ(vacuum.next_report(1000), "<timeout>");
        reader.send("run");
        EXPECT_EQ(reader.next_report(500), "<timeout>") << "the reader was answered before the change was durable";
        changer.send("go");
        EXPECT_EQ(changer.next_report(30000).substr(0, 10), "changed C ") << changer.stderr_text();
        EXPECT_EQ(vacuum.next_report(30000), "vacuum C VACUUM") << vacuum.stderr_text();
        EXPECT_EQ(reader.next_report(30000), std::string("read T count:0:0:20:8:-1:0; D ") + c.count + "; C SELECT 1")
            << reader.stderr_text();
        for (HarnessChild *child : {&changer, &vacuum, &reader})
            EXPECT_EQ(wide().wait_child(*child), 0);
        end_harness();
    }
}

// The same transfers from four backends at once, and a reader checking that
// every snapshot sees each transfer whole, in both orders: the same rows at
// the end, and no snapshot that sees half a transfer.
std::string run_transfers(Template1Harness &harness, bool flushFirst)
{
    std::vector<HarnessChild *> children;
    for (int client = 0; client < 4; client++)
        children.push_back(&harness.start_backend([flushFirst, client](HarnessChild &self) {
            XactCommitFlushFirst = flushFirst;
            StartTransactionCommand();
            std::string answers;
            for (int n = 0; n < 40; n++) {
                std::string d = std::to_string(n % 7 + client);
                std::string id = std::to_string((n + client) % 4);
                std::vector<std::string> transfer = {
                    "BEGIN", "UPDATE er_acc SET b = b + " + d + " WHERE id = " + id,
                    "UPDATE er_br SET b = b + " + d + " WHERE id = " + id + " % 2",
                    "INSERT INTO er_hist VALUES (" + std::to_string(client) + ", " + d + ")", "COMMIT"};
                for (const std::string &sql : transfer)
                    answers += sql_value(sql);
            }
            self.report("wrote " + answers);
            AbortCurrentTransaction();
        }));
    children.push_back(&harness.start_backend([flushFirst](HarnessChild &self) {
        XactCommitFlushFirst = flushFirst;
        StartTransactionCommand();
        std::string torn;
        for (int n = 0; n < 100; n++) {
            std::string line = sql_value("SELECT (SELECT sum(b) FROM er_acc) = (SELECT sum(b) FROM er_br) AND "
                                         "(SELECT sum(b) FROM er_acc) = (SELECT coalesce(sum(d), 0) FROM er_hist)");
            if (line != "t")
                torn += " " + line;
        }
        self.report("read" + torn);
        AbortCurrentTransaction();
    }));
    std::string out;
    for (HarnessChild *child : children) {
        EXPECT_EQ(child->next_report(), "ready");
        EXPECT_EQ(child->next_report(), "started") << child->stderr_text();
    }
    for (HarnessChild *child : children) {
        out += child->next_report(60000) + "\n";
        EXPECT_EQ(harness.wait_child(*child), 0) << child->stderr_text();
    }
    return out;
}

TEST_F(EarlyRelease, BothOrdersGiveTheSameRows)
{
    std::vector<std::string> results;
    for (bool flushFirst : {false, true}) {
        SCOPED_TRACE(flushFirst ? "flush first" : "visible before the flush");
        ASSERT_EQ(db_->run1(
                      [] {
                          std::string out;
                          for (const char *sql :
                               {"DROP TABLE IF EXISTS er_acc, er_br, er_hist", "CREATE TABLE er_acc (id int4, b int4)",
                                "CREATE TABLE er_br (id int4, b int4)", "CREATE TABLE er_hist (client int4, d int4)",
                                "INSERT INTO er_acc SELECT g, 0 FROM generate_series(0, 3) g",
                                "INSERT INTO er_br SELECT g, 0 FROM generate_series(0, 1) g"})
                              out += sql_value(sql);
                          return out;
                      },
                      true),
                  "");
        std::string run = run_transfers(wide(), flushFirst);
        end_harness();
        /* Every statement answered without an error, and no snapshot saw half a transfer. */
        EXPECT_EQ(run, "wrote \nwrote \nwrote \nwrote \nread\n");
        results.push_back(run + db_->run1([] {
            return sql_value("SELECT string_agg(id || ':' || b, ',' ORDER BY id) FROM er_acc") + " " +
                   sql_value("SELECT string_agg(id || ':' || b, ',' ORDER BY id) FROM er_br") + " " +
                   sql_value("SELECT count(*) || ':' || sum(d) FROM er_hist");
        }));
    }
    EXPECT_EQ(results[0], results[1]);
}

// The shared position of the newest early commit bounds what a lookup notes:
// a commit found past it was asynchronous, and its readers do not wait. The
// position is one word (log id high), so positions on either side of a log
// id's end must come back as they went in.
TEST(EarlyCommitPosition, BoundsWhatIsNotedAcrossLogIds)
{
    uint64 shared = 0;
    uint64 *saved_shared = EarlyCommitEnd;
    XLogRecPtr saved_seen = SeenCommitEnd;
    EarlyCommitEnd = &shared;
    struct Case {
        XLogRecPtr published;
        XLogRecPtr found;
        XLogRecPtr noted;
    };
    const Case cases[] = {
        {{0, 0x2000}, {0, 0x1000}, {0, 0x1000}},
        {{0, 0x2000}, {0, 0x3000}, {0, 0x2000}},
        {{1, 0x100}, {1, 0x80}, {1, 0x80}},
        {{1, 0x100}, {3, 0x10}, {1, 0x100}},
        {{0, 0xFFFFE000}, {1, 0x40}, {0, 0xFFFFE000}},
        {{2, 0}, {1, 0xFFFFF000}, {1, 0xFFFFF000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.published.xlogid) + "/" + std::to_string(c.published.xrecoff));
        shared = 0;
        SeenCommitEnd = XLogRecPtr{0, 0};
        PublishEarlyCommit(c.published);
        /* Never lowered by an older commit's publication. */
        PublishEarlyCommit(XLogRecPtr{0, 0x10});
        NoteCommittedLSN(c.found);
        EXPECT_EQ(SeenCommitEnd.xlogid, c.noted.xlogid);
        EXPECT_EQ(SeenCommitEnd.xrecoff, c.noted.xrecoff);
    }
    SeenCommitEnd = saved_seen;
    EarlyCommitEnd = saved_shared;
}

} // namespace
