// The shared invalidation queue: backend ids, local transaction ids, the
// catch-up signal and the reset of laggards, renumbering, and reading.
#include "corvex.h"

#include "miscadmin.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/sinval.h"
#include "storage/sinvaladt.h"
#include "support/proc_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sends numbered messages from the test process into the shared queue and lets forked children
// read them, while the test looks straight into shmInvalBuffer. The number in a message's body
// lets a reader tell whether anything was lost, repeated or reordered. Children take text commands
// and report when done, and the test waits for that report before checking the positions and flags
// they change. Queue positions start at 0 in a new harness, so the expected values follow from the
// counts sent.
InvalidationMessage message(int n)
{
    InvalidationMessage msg{};
    msg.id = (int8) -2;
    // memcpy copes with an offset that need not be aligned for an int; number_of reads from the
    // same place.
    memcpy(msg.body + 7, &n, sizeof(n));
    return msg;
}

int number_of(const InvalidationMessage *msg)
{
    int n;
    memcpy(&n, msg->body + 7, sizeof(n));
    return n;
}

// Message i carries from + i, so send_numbered(100, 100) sends 100 to 199.
void send_numbered(int from, int count)
{
    std::vector<InvalidationMessage> msgs;
    for (int i = 0; i < count; i++)
        msgs.push_back(message(from + i));
    SendSharedInvalidMessages(msgs.data(), count);
}

InvalReaderState &reader_of(int backend_id)
{
    // Backend ids start at 1 and the array at 0, so id 0 must not be passed.
    return shmInvalBuffer->readers[backend_id - 1];
}

// A backend that, on "read", fetches with SIGetDataEntries until empty and
// reports the batch sizes (-1 for a reset); on "receive" applies everything
// with ReceiveSharedInvalidMessages and reports whether the numbers ran on.
HarnessChild &reader(ProcHarness &harness, int *backend_id)
{
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        self.report(std::to_string(MyBackendId));
        // These are static because the two callbacks below capture nothing and could not reach
        // ordinary locals. Each child has its own copy after the fork.
        static int expected_next = 0;
        static bool in_order = true;
        static int applied = 0;
        static int resets = 0;
        for (;;) {
            std::string cmd = self.await();
            if (cmd == "read") {
                std::string out;
                InvalidationMessage buf[64];
                int n;
                do {
                    n = SIGetDataEntries(buf, 64);
                    // A reset gives -1, which does not end the loop, so the report also shows what
                    // could be read after it: "-1 0 " means nothing.
                    out += std::to_string(n) + " ";
                } while (n != 0);
                self.report(out);
            } else if (cmd.rfind("receive", 0) == 0) {
                // Skips the eight characters of "receive ", so "receive 205" expects 205 first.
                expected_next = std::stoi(cmd.substr(8));
                in_order = true;
                applied = resets = 0;
                uint64 before = SharedInvalidMessageCounter;
                ReceiveSharedInvalidMessages(
                    [](const InvalidationMessage *msg) {
                        // One mismatch keeps in_order false until the next command. With no
                        // messages at all it stays true.
                        in_order &= number_of(msg) == expected_next++;
                        applied++;
                    },
                    [] { resets++; });
                // The fields are messages applied, their order, resets, and the rise of the shared
                // counter, in which a reset counts as one.
                self.report(std::to_string(applied) + (in_order ? " in order " : " out of order ") +
                            std::to_string(resets) + " " + std::to_string(SharedInvalidMessageCounter - before));
            } else {
                return;
            }
        }
    });
    // Two reports arrive in a fixed order, first "ready" and then the backend id.
    EXPECT_EQ(child.next_report(), "ready");
    *backend_id = std::stoi(child.next_report());
    return child;
}

TEST(InvalQueue, ALaggingReaderIsSignalledAtTheThresholdAndResetWhenOverrun)
{
    ProcHarness harness;
    int id;
    HarnessChild &idle = reader(harness, &id);
    // A reference into shared memory, so later checks see what the senders and the child have
    // changed since.
    InvalReaderState &r = reader_of(id);

    int sent = 0;
    // Totals must be multiples of 64 to be hit exactly, as 2304 (36 batches) and 4096 (64 batches)
    // are.
    auto send_batches_until = [&](int total) {
        while (sent < total) {
            send_numbered(sent, 64);
            sent += 64;
        }
    };
    // The clean-up at 2048 outstanding finds the reader exactly 2048 behind: no signal.
    send_batches_until(2048 + 64);
    EXPECT_FALSE(r.catchupSent);
    // The next clean-up is due 256 messages after the one at 2048. The reader has read nothing, so
    // the oldest needed position stays 0.
    EXPECT_EQ(shmInvalBuffer->cleanupAt, 2304);
    EXPECT_EQ(shmInvalBuffer->oldestNeeded, 0);
    // The one at 2304 signals it.
    send_batches_until(2304);
    // Reaching 2304 is not enough: the threshold is tested when the next batch comes in, before it
    // is stored.
    EXPECT_FALSE(r.catchupSent);
    send_batches_until(2304 + 64);
    EXPECT_TRUE(r.catchupSent);
    EXPECT_FALSE(r.mustReset);
    // Exactly full: not yet overrun.
    send_batches_until(4096);
    EXPECT_FALSE(r.mustReset);
    EXPECT_EQ(shmInvalBuffer->nextWrite - r.readPos, 4096);
    // The next batch would overwrite unread messages: reset instead.
    send_batches_until(4096 + 64);
    EXPECT_TRUE(r.mustReset);

    idle.send("read");
    EXPECT_EQ(idle.next_report(), "-1 0 ");
    EXPECT_FALSE(r.mustReset);
    EXPECT_FALSE(r.catchupSent);
    // The reset moves the reader to the end of the queue, at 4160, and the messages it had not
    // read are skipped.
    EXPECT_EQ(r.readPos, shmInvalBuffer->nextWrite);

    // Caught up, it no longer holds back clean-up.
    send_numbered(sent, 64);
    SICleanupQueue(false, 0);
    // The reader stands at 4160 and the queue ends at 4224, so clean-up stops at the 64 messages
    // still unread.
    EXPECT_EQ(shmInvalBuffer->oldestNeeded, r.readPos);
    idle.send("exit");
    EXPECT_EQ(harness.wait_child(idle), 0);
}

TEST(InvalQueue, AnIdleBackendWokenByTheCatchupSignalReadsTheQueue)
{
    ProcHarness harness;
    HarnessChild &idle = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        EnableCatchupInterrupt();
        // Reported before the wait. A signal that arrives in between is not lost, since a latch
        // already set makes WaitLatch return at once.
        self.report("idle");
        // The handler only notes the signal and sets the latch; the work happens here.
        int rc = WaitLatch(&MyProc->wakeLatch, WAKE_ON_LATCH | WAKE_ON_TIMEOUT, 20000);
        ResetLatch(&MyProc->wakeLatch);
        uint64 before = SharedInvalidMessageCounter;
        // This second call does the pending catch-up, so the counter is sampled just before it.
        EnableCatchupInterrupt();
        bool was_enabled = DisableCatchupInterrupt();
        self.report(std::to_string(rc) + " " + std::to_string(SharedInvalidMessageCounter - before) +
                    (was_enabled ? " enabled" : " disabled"));
        self.await();
    });
    ASSERT_EQ(idle.next_report(), "ready");
    ASSERT_EQ(idle.next_report(), "idle");
    // This child does not report its backend id, so it is looked up by pid.
    int id = BackendPidGetProc(idle.pid())->backendNumber;
    send_numbered(0, 2304 + 64);
    // Signalled by the clean-up before the last batch went in: it reads what was there then, at least.
    std::string rep = idle.next_report();
    int rc = 0, count = 0;
    char state[16] = "";
    ASSERT_EQ(sscanf(rep.c_str(), "%d %d %15s", &rc, &count, state), 3) << rep;
    // Separates a real wake-up from the 20-second timeout.
    EXPECT_EQ(rc, WAKE_ON_LATCH);
    // The count lies between 2304 and 2368, depending on whether the child reads before or after
    // the last batch is stored.
    EXPECT_GE(count, 2304);
    EXPECT_STREQ(state, "enabled");
    EXPECT_EQ(reader_of(id).readPos, count);
    EXPECT_FALSE(reader_of(id).catchupSent);
    // Its read ran the clean-up, which no longer counts what it read.
    EXPECT_EQ(shmInvalBuffer->oldestNeeded, count);
    idle.send("exit");
    EXPECT_EQ(harness.wait_child(idle), 0);
}

TEST(InvalQueue, MessagesArriveWholeInOrderInReadBatches)
{
    ProcHarness harness;
    int id;
    HarnessChild &child = reader(harness, &id);
    send_numbered(0, 100);
    EXPECT_EQ(shmInvalBuffer->nextWrite, 100);
    EXPECT_TRUE(reader_of(id).pending);
    child.send("receive 0");
    EXPECT_EQ(child.next_report(), "100 in order 0 100");
    EXPECT_FALSE(reader_of(id).pending);

    // Another 100, read with room for 64: two batches, 64 and 36.
    send_numbered(100, 100);
    child.send("read");
    EXPECT_EQ(child.next_report(), "64 36 0 ");

    // After a reset the reader is told once, then reads normally.
    reader_of(id).mustReset = true;
    // Both flags are set by hand to imitate an overrun without filling the queue.
    reader_of(id).pending = true;
    send_numbered(200, 5);
    child.send("receive 205");
    // Messages 200 to 204 are dropped by the reset: none applied, one reset, counter up by one.
    // The next number the reader may see is therefore 205.
    EXPECT_EQ(child.next_report(), "0 in order 1 1");
    send_numbered(205, 3);
    child.send("receive 205");
    EXPECT_EQ(child.next_report(), "3 in order 0 3");
    child.send("exit");
    EXPECT_EQ(harness.wait_child(child), 0);
}

TEST(InvalQueue, NumberingWrapsDownWithoutLosingMessages)
{
    ProcHarness harness;
    int id;
    HarnessChild &child = reader(harness, &id);
    // Ten short of 2^30, so the 30 messages below cross the limit.
    constexpr int32 kNear = (1 << 30) - 10;
    // All three positions move together, which keeps the queue empty; moving only the write
    // position would make the reader seem hopelessly behind.
    shmInvalBuffer->oldestNeeded = kNear;
    shmInvalBuffer->nextWrite = kNear;
    reader_of(id).readPos = kNear;
    send_numbered(0, 30);
    child.send("receive 0");
    EXPECT_EQ(child.next_report(), "30 in order 0 30");
    SICleanupQueue(false, 0);
    // Clean-up takes 2^30 off every position in use: 2^30 - 10 + 30 becomes 20.
    EXPECT_EQ(shmInvalBuffer->nextWrite, kNear + 30 - (1 << 30));
    EXPECT_EQ(shmInvalBuffer->oldestNeeded, shmInvalBuffer->nextWrite);
    EXPECT_EQ(reader_of(id).readPos, shmInvalBuffer->nextWrite);
    // Sent after the shift, to show that writer and reader still agree on where position 20 is.
    send_numbered(30, 10);
    child.send("receive 30");
    EXPECT_EQ(child.next_report(), "10 in order 0 10");
    child.send("exit");
    EXPECT_EQ(harness.wait_child(child), 0);
}

TEST(InvalQueue, AWriterOnlySlotIsNeverResetOrSignalled)
{
    ProcHarness harness;
    HarnessChild &writer = harness.fork_child(ChildKind::Auxiliary, [](HarnessChild &self) {
        // The argument makes this a slot that sends but does not read; the backend id is known
        // only after the call.
        SharedInvalBackendInit(true);
        self.report(std::to_string(MyBackendId));
        self.await();
    });
    ASSERT_EQ(writer.next_report(), "ready");
    int id = std::stoi(writer.next_report());
    // More than the 4096 the queue holds, so an ordinary reader that stayed idle would have been
    // reset.
    send_numbered(0, 5000);
    EXPECT_FALSE(reader_of(id).mustReset);
    EXPECT_FALSE(reader_of(id).catchupSent);
    SICleanupQueue(false, 0);
    // The slot has read nothing, yet clean-up passes it and goes right to the end.
    EXPECT_EQ(shmInvalBuffer->oldestNeeded, shmInvalBuffer->nextWrite);
    writer.send("exit");
    EXPECT_EQ(harness.wait_child(writer), 0);
}

TEST(InvalQueue, BackendIdsAndLocalTransactionIdsAreReused)
{
    ProcHarness harness;
    auto xid_taker = [](HarnessChild &self) {
        std::string out = std::to_string(MyBackendId);
        for (int i = 0; i < 3; i++)
            out += " " + std::to_string(GetNextLocalTransactionId());
        self.report(out);
        self.await();
    };
    HarnessChild &first = harness.fork_child(ChildKind::Backend, xid_taker);
    ASSERT_EQ(first.next_report(), "ready");
    EXPECT_EQ(first.next_report(), "1 1 2 3");
    EXPECT_EQ(BackendIdGetProc(1), BackendPidGetProc(first.pid()));
    EXPECT_EQ(BackendIdGetProc(0), nullptr);
    EXPECT_EQ(BackendIdGetProc(2), nullptr);
    first.send("exit");
    EXPECT_EQ(harness.wait_child(first), 0);
    // The count falls back to 0 because the slot given up was the top one.
    EXPECT_EQ(shmInvalBuffer->slotsInUse, 0);
    EXPECT_EQ(BackendIdGetProc(1), nullptr);

    HarnessChild &second = harness.fork_child(ChildKind::Backend, xid_taker);
    ASSERT_EQ(second.next_report(), "ready");
    // The slot keeps its transaction counter when its owner leaves, so the second owner of id 1
    // goes on from 4 and no number repeats under that id.
    EXPECT_EQ(second.next_report(), "1 4 5 6");
    HarnessChild &third = harness.fork_child(ChildKind::Backend, xid_taker);
    ASSERT_EQ(third.next_report(), "ready");
    // Id 2 is new, so its own counter starts at 1.
    EXPECT_EQ(third.next_report(), "2 1 2 3");
    second.send("exit");
    EXPECT_EQ(harness.wait_child(second), 0);
    // A free slot below the top one stays counted; it is handed out first.
    EXPECT_EQ(shmInvalBuffer->slotsInUse, 2);
    EXPECT_EQ(BackendIdGetProc(1), nullptr);
    HarnessChild &fourth = harness.fork_child(ChildKind::Backend, xid_taker);
    ASSERT_EQ(fourth.next_report(), "ready");
    // Id 1 is handed out again before a third slot is opened, and its counter continues after 6.
    EXPECT_EQ(fourth.next_report(), "1 7 8 9");
    for (HarnessChild *c : {&third, &fourth}) {
        c->send("exit");
        EXPECT_EQ(harness.wait_child(*c), 0);
    }
}

TEST(InvalQueue, LocalTransactionIdZeroIsSkipped)
{
    ProcHarness harness;
    // The counter the next owner of backend id 1 continues from.
    shmInvalBuffer->readers[0].savedLocalXid = 0xFFFFFFFF;
    // Forked after the counter is planted, because the child takes it over when it claims the
    // slot.
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        LocalTransactionId a = GetNextLocalTransactionId();
        LocalTransactionId b = GetNextLocalTransactionId();
        self.report(std::to_string(a) + " " + std::to_string(b));
    });
    ASSERT_EQ(child.next_report(), "ready");
    // 4294967295 is still handed out; the next step wraps to 0, which is passed over, giving 1.
    EXPECT_EQ(child.next_report(), "4294967295 1");
    EXPECT_EQ(harness.wait_child(child), 0);
}

} // namespace
