// The notification queue with several backends of one shared memory: a
// small test queue (128 pages) that a listener which never reads fills, the
// fill warning, the full queue's refusal, the tail following the listener
// and segment files removed behind it; and an entry of a transaction still
// committing when a LISTEN commits, delivered after that commit.
#include "corvex.h"

#include "access/slru.h"
#include "access/xact.h"
#include "commands/async.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "storage/procsignal.h"
#include "support/child_report.h"
#include "support/report_recorder.h"
#include "support/template1_harness.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kTestQueueMaxPage = 127;

// "ok" or "<SQLSTATE> <message>"; the command ends as the main loop ends it,
// then what the idle point does after a commit runs.
std::string run_sql(const std::string &text)
{
    if (MessageContext == nullptr)
        MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
    whereToSendOutput = DestNone;
    std::optional<CaughtError> err = catch_error([&] { exec_simple_query(text.c_str()); });
    if (err) {
        AbortCurrentTransaction();
        xact_started = false;
        return err->sqlstate_text() + " " + err->message;
    }
    ProcessCompletedNotifies();
    return "ok";
}

bool segment_exists(const char *name)
{
    struct stat st;
    return stat((std::string(DataDir) + "/qx_notify/" + name).c_str(), &st) == 0;
}

// The payload names ("p12") of the notifications delivered while fn ran, joined by ','.
template <typename Fn> std::string delivered_during(Fn fn)
{
    ReportRecorder recorder;
    fn();
    std::string got;
    for (const std::string &m : recorder.messages(INFO)) {
        /* "NOTIFY for "q" payload "p12:nnn..."" */
        size_t start = m.find("payload \"") + 9;
        size_t end = m.find_first_of(":\"", start);
        got += (got.empty() ? "" : ",") + m.substr(start, end - start);
    }
    return got;
}

// A listener that runs each command it is sent: "sql <text>" answers run_sql's
// result; "read" signals itself as a notifier would, serves the interrupt and
// answers the payload names delivered; "read failing <n>" does so with the n-th read of a
// queue file failing, and adds the error; "notify self" notifies its own
// channel and answers what that delivered; "quit" ends it.
void listener_body(HarnessChild &self)
{
    for (std::string cmd = self.await(); cmd != "quit"; cmd = self.await()) {
        if (cmd.rfind("sql ", 0) == 0) {
            self.report(run_sql(cmd.substr(4)));
        } else if (cmd == "read") {
            self.report(delivered_during([] {
                /* As if a notifier had signalled it. */
                (void) SendProcSignal(MyProcPid, PSC_NOTIFY, MyBackendId);
                EnableNotifyInterrupt();
                (void) DisableNotifyInterrupt();
            }));
        } else if (cmd.rfind("read failing ", 0) == 0) {
            FileInjectFault(FileFaultOp::Read, "*qx_notify*", std::stoi(cmd.substr(13)), EIO);
            std::string error;
            std::string got = delivered_during([&] {
                std::optional<CaughtError> err = catch_error([] { EnableNotifyInterrupt(); });
                if (err) {
                    AbortCurrentTransaction();
                    error = err->sqlstate_text();
                }
                (void) DisableNotifyInterrupt();
            });
            FileClearFaults();
            self.report(got + " / " + error);
        } else if (cmd == "notify self") {
            self.report(delivered_during([] { (void) run_sql("NOTIFY q, 'wake'"); }));
        }
    }
}

class NotifyQueue : public Template1HarnessSuite<NotifyQueue> {
  protected:
    static void SetUpTestSuite()
    {
        /* Before any shared memory exists: the children inherit it. */
        asyncQueueMaxPage = kTestQueueMaxPage;
        Template1HarnessSuite<NotifyQueue>::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        Template1HarnessSuite<NotifyQueue>::TearDownTestSuite();
        asyncQueueMaxPage = 0x1FFFFF;
    }
    HarnessChild &start_listener()
    {
        HarnessChild &c = h().start_backend(listener_body);
        EXPECT_EQ(c.next_report(), "ready");
        EXPECT_EQ(c.next_report(), "started") << c.stderr_text();
        return c;
    }
    std::string ask(HarnessChild &c, const std::string &cmd)
    {
        c.send(cmd);
        return c.next_report(20000);
    }
};

TEST_F(NotifyQueue, SlowListenerFillsTheQueueThenItsReadFreesSegments)
{
    HarnessChild &listener = start_listener();
    ASSERT_EQ(ask(listener, "sql LISTEN q"), "ok");
    int listener_pid = listener.pid();

    HarnessChild &sender = h().start_backend([listener_pid](HarnessChild &self) {
        ReportRecorder recorder;
        // One notification of about 7000 bytes a transaction: one page each.
        auto big = [](int i) { return "NOTIFY q, 'p" + std::to_string(i) + ":" + std::string(7000, 'n') + "'"; };
        auto started = std::chrono::steady_clock::now();
        int committed = 0;
        for (int i = 0; i < 62; i++)
            if (run_sql(big(i)) == "ok")
                committed++;
        self.report("committed " + std::to_string(committed));
        // Its first two entries go in (one on the last free page), the third finds the queue full.
        std::string big2 = std::string(7000, 'b');
        self.report(run_sql("BEGIN; NOTIFY q, 'lost1'; NOTIFY q, 'lost2" + big2 + "'; NOTIFY q, 'lost3" + big2 +
                            "'; COMMIT"));
        self.report(run_sql(big(99)));
        std::vector<std::string> warnings = recorder.messages(WARNING);
        /* One from half full on, then at most one more per 5 seconds. */
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        bool within = !warnings.empty() && warnings.size() <= 1 + (size_t) (secs / 5);
        self.report(within ? "warnings within limit" : "warnings " + std::to_string(warnings.size()));
        self.report(warnings.empty() ? "" : warnings[0]);
        for (const RecordedReport &r : recorder.reports())
            if (r.level == WARNING) {
                self.report(r.detail == "The server process with PID " + std::to_string(listener_pid) +
                                            " is among those with the oldest transactions."
                                ? "detail names the listener"
                                : "detail: " + r.detail);
                break;
            }
        self.await();
    });
    EXPECT_EQ(sender.next_report(), "ready");
    EXPECT_EQ(sender.next_report(), "started") << sender.stderr_text();
    // 128 pages, half of them usable: a head page of 63 has a successor in the tail's segment.
    EXPECT_EQ(sender.next_report(30000), "committed 62");
    EXPECT_EQ(sender.next_report(), "54000 too many notifications in the NOTIFY queue");
    EXPECT_EQ(sender.next_report(), "54000 too many notifications in the NOTIFY queue");
    EXPECT_EQ(sender.next_report(), "warnings within limit");
    EXPECT_EQ(sender.next_report(), "NOTIFY queue is 50% full");
    EXPECT_EQ(sender.next_report(), "detail names the listener");
    EXPECT_TRUE(segment_exists("0000") && segment_exists("0001"));

    // The listener reads what was committed, never the refused transactions' entries. A queue
    // file that fails to read stops it after the pages it passed; its next read goes on from
    // there: each notification once, in order.
    std::string expected;
    for (int i = 0; i < 62; i++)
        expected += (i == 0 ? "p" : ",p") + std::to_string(i);
    std::string first = ask(listener, "read failing 20");
    size_t slash = first.find(" / ");
    ASSERT_NE(slash, std::string::npos) << first;
    EXPECT_EQ(first.substr(slash), " / 58030") << first;
    std::string passed = first.substr(0, slash);
    EXPECT_TRUE(!passed.empty() && expected.rfind(passed + ",", 0) == 0) << passed;
    std::string rest = ask(listener, "read");
    EXPECT_EQ(passed + "," + rest, expected);
    EXPECT_EQ((passed + rest).find("lost"), std::string::npos);
    // The tail followed it: the first segment is gone.
    EXPECT_FALSE(segment_exists("0000"));
    EXPECT_TRUE(segment_exists("0001"));
    sender.send("done");
    EXPECT_EQ(h().wait_child(sender), 0) << sender.stderr_text();

    EXPECT_EQ(ask(listener, "notify self"), "wake") << "the queue takes notifications again";
    listener.send("quit");
    EXPECT_EQ(h().wait_child(listener), 0) << listener.stderr_text();
}

TEST_F(NotifyQueue, EntryOfATransactionStillCommittingArrivesAfterItsCommit)
{
    HarnessChild &sender = h().start_backend([](HarnessChild &self) {
        /* Paused after its entries are in the queue, before its commit record. */
        static HarnessChild *me = &self;
        XactStepHook = [](const char *step) {
            static bool paused = false;
            if (strcmp(step, "PreCommit_Inval") == 0 && !paused) {
                paused = true;
                me->report("paused");
                (void) me->await();
            }
        };
        self.await();
        self.report(run_sql("NOTIFY w, 'late'"));
        XactStepHook = nullptr;
        self.await();
    });
    EXPECT_EQ(sender.next_report(), "ready");
    EXPECT_EQ(sender.next_report(), "started") << sender.stderr_text();
    HarnessChild &listener = start_listener();

    sender.send("go");
    ASSERT_EQ(sender.next_report(), "paused");
    // The LISTEN commits while the notifying transaction is between its entries and its commit.
    ASSERT_EQ(ask(listener, "sql LISTEN w"), "ok");
    EXPECT_EQ(ask(listener, "read"), "");
    sender.send("commit");
    EXPECT_EQ(sender.next_report(), "ok");
    EXPECT_EQ(ask(listener, "read"), "late");
    sender.send("quit");
    listener.send("quit");
    EXPECT_EQ(h().wait_child(sender), 0) << sender.stderr_text();
    EXPECT_EQ(h().wait_child(listener), 0) << listener.stderr_text();
}

TEST_F(NotifyQueue, StandAloneSessionGetsAnInfoLine)
{
    HarnessChild &c = start_listener();
    EXPECT_EQ(ask(c, "sql LISTEN solo"), "ok");
    c.send("quit");
    EXPECT_EQ(h().wait_child(c), 0);
    end_harness();
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        CommitTransactionCommand();
        ReportRecorder recorder;
        out.push_back(run_sql("LISTEN solo"));
        out.push_back(run_sql("NOTIFY solo, 'x'"));
        for (const std::string &m : recorder.messages(INFO))
            out.push_back(m);
        StartTransactionCommand();
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"ok", "ok", "NOTIFY for \"solo\" payload \"x\""}));
}

} // namespace
