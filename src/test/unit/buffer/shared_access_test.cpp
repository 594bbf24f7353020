// Several backends on one shared pool: one read for a page that two ask for
// at once, a pin that holds off another backend's cleanup lock, content-lock
// exclusion, and a change seen by the next reader.
#include "corvex.h"

#include "miscadmin.h"
#include "buffer_state.h"
#include "storage/buf_internals.h"
#include "support/buffer_relation.h"
#include "support/proc_harness.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

namespace {

// Drives several backends from the parent one text command at a time, so that a test decides the
// order in which pins and locks are taken. start_backend forks a child that answers each command
// except "end" with one report; the parent reads these and also looks straight into the shared
// descriptors for pins, flags and the waiter. A report that fails to arrive within a short timeout
// shows that the child is blocked, and it is read later, once the test has removed the obstacle.
// The backends work on the relation that SetUp has created and evicted from the pool.
constexpr BlockNumber kBlocks = 8;

class SharedAccess : public ::testing::Test {
  protected:
    void SetUp() override
    {
        EnsureFileAccess();
        harness_ = std::make_unique<ProcHarness>(ProcHarnessOptions{.max_connections = 6});
        // One backend creates the relation (as the unprivileged account) and leaves it uncached.
        HarnessChild &creator = harness_->fork_child(ChildKind::Backend, [](HarnessChild &self) {
            BufferTestRelation rel;
            rel.extend(kBlocks);
            BufferTestRelation::evict_pool();
            self.report("created");
        });
        EXPECT_EQ(creator.next_report(), "ready");
        EXPECT_EQ(creator.next_report(), "created");
        // The creator has exited before a test body starts, so no pin of its own can disturb the
        // pin counts checked there.
        EXPECT_EQ(harness_->wait_child(creator), 0);
    }
    void TearDown() override { harness_.reset(); }

    // A backend that runs the commands it is sent against the relation's block 0
    // and reports what happened: "read" pins it, "release", "cleanup",
    // "xlock", "trylock", "share", "unlock", "write <v>", "value", "end".
    HarnessChild &start_backend()
    {
        HarnessChild &child = harness_->fork_child(ChildKind::Backend, [](HarnessChild &self) {
            BufferTestRelation rel;
            // Kept across commands, with room for one buffer. A second "read" overwrites it, so a
            // test sends "release" first or the earlier pin can no longer be named.
            Buffer b = InvalidBuffer;
            for (;;) {
                std::string cmd = self.await();
                std::string result = "ok";
                auto err = catch_error([&] {
                    if (cmd.rfind("read ", 0) == 0) {
                        // The difference in this counter tells whether this backend did the read
                        // itself: miss=1 if so, miss=0 if the page was in the pool or another
                        // backend brought it in.
                        int misses = VacuumPageMiss;
                        b = ReadBuffer(rel.get(), (BlockNumber) std::stoul(cmd.substr(5)));
                        result = "miss=" + std::to_string(VacuumPageMiss - misses) +
                                 " stamp=" + std::to_string(BufferTestRelation::stamp(b));
                    } else if (cmd == "release") {
                        ReleaseBuffer(b);
                    } else if (cmd == "cleanup") {
                        LockBufferForCleanup(b);
                    } else if (cmd == "xlock") {
                        LockBuffer(b, CONTENT_EXCLUSIVE);
                    } else if (cmd == "trylock") {
                        result = ConditionalLockBuffer(b) ? "got" : "busy";
                    } else if (cmd == "share") {
                        LockBuffer(b, CONTENT_SHARE);
                    } else if (cmd == "unlock") {
                        LockBuffer(b, CONTENT_UNLOCK);
                    } else if (cmd.rfind("write ", 0) == 0) {
                        // Stores the first character after "write ", so "write q" puts 'q' at byte
                        // 4000, where "value" looks for it. No lock is taken here; the test sends
                        // "xlock" beforehand.
                        BufferGetPage(b)[4000] = cmd[6];
                        MarkBufferDirty(b);
                    } else if (cmd == "value") {
                        result = std::string(1, BufferGetPage(b)[4000]);
                    }
                });
                if (err) {
                    // A failed command can leave lightweight locks held and interrupts held off;
                    // both are undone so that the loop can go on to the next command. The pin in b
                    // stays, and the test still has to release it.
                    LWLockReleaseAll();
                    InterruptHoldoffCount = 0;
                    UnlockBuffers();
                    result = "error: " + err->message;
                }
                // Leaves without a report, which is why end() waits for the process to exit rather
                // than for an answer.
                if (cmd == "end")
                    return;
                self.report(result);
            }
        });
        EXPECT_EQ(child.next_report(), "ready");
        return child;
    }
    static void end(ProcHarness &h, HarnessChild &c)
    {
        c.send("end");
        EXPECT_EQ(h.wait_child(c), 0) << c.stderr_text();
    }
    // The descriptor of block b of the test relation, or null.
    static BufferDescriptor *holding(BlockNumber block)
    {
        // Reads the descriptors without locking or pinning them, so call it when the backends have
        // answered and are idle; the result stands for the block only until the page is evicted.
        for (int i = 0; i < NBuffers; i++) {
            BufferDescriptor *d = GetBufferDescriptor(i);
            if ((flags_of(d) & BF_TAG_VALID) && d->pageTag.tagBlock == block && d->pageTag.tagNode.relNode == 16384)
                return d;
        }
        return nullptr;
    }
    static bool wait_for(const std::function<bool()> &cond)
    {
        // Polls up to 1000 times with 2 ms between tries, so it gives up after roughly two
        // seconds.
        for (int i = 0; i < 1000; i++) {
            if (cond())
                return true;
            usleep(2000);
        }
        return false;
    }
    std::unique_ptr<ProcHarness> harness_;
};

TEST_F(SharedAccess, TwoBackendsAskingForAnUncachedPageCauseOneRead)
{
    HarnessChild &a = start_backend();
    HarnessChild &b = start_backend();
    for (BlockNumber blk = 0; blk < kBlocks; blk++) {
        std::string cmd = "read " + std::to_string(blk);
        // Both commands go out before either answer is read; waiting for a's report first would
        // let its read finish and leave no overlap to test.
        a.send(cmd);
        b.send(cmd);
        std::string ra = a.next_report(), rb = b.next_report();
        std::string stamp = " stamp=" + std::to_string(blk);
        // Exactly one of them read the page; both see it.
        EXPECT_TRUE((ra == "miss=1" + stamp && rb == "miss=0" + stamp) ||
                    (ra == "miss=0" + stamp && rb == "miss=1" + stamp))
            << ra << " / " << rb;
        a.send("release");
        b.send("release");
        EXPECT_EQ(a.next_report(), "ok");
        EXPECT_EQ(b.next_report(), "ok");
    }
    BufferDescriptor *d = holding(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(pins_of(d), 0u);
    end(*harness_, a);
    end(*harness_, b);
}

TEST_F(SharedAccess, ReaderWaitsForTheReadInProgressAndDoesNotReadAgain)
{
    // Play the process that claimed the read of block 2: tag a free buffer, mark its I/O, hold its I/O lock.
    BufferDescriptor *d = nullptr;
    for (int i = 0; i < NBuffers && d == nullptr; i++)
        if (GetBufferDescriptor(i)->pageTag.tagNode.relNode != 16384)
            d = GetBufferDescriptor(i);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(pins_of(d), 0u);
    PageTag tag;
    INIT_PAGETAG(tag, RelFileNode{1663, 1, 16384}, MAIN_FORKNUM, 2);
    uint32 hash = BufTableHashCode(&tag);
    // Held from here until the table entry, the tag and the state agree, so that a backend looking
    // up block 2 cannot find them half changed.
    LWLockAcquire(BufMappingPartitionLock(hash), LWM_EXCLUSIVE);
    PageTag oldTag = d->pageTag;
    BufTableDelete(&oldTag, BufTableHashCode(&oldTag));
    // -1 means that the tag had no entry yet; any other value would be the buffer already mapped
    // to it.
    ASSERT_EQ(BufTableInsert(&tag, hash, d->bufIndex), -1);
    d->pageTag = tag;
    // BF_VALID is left out, so a reader finds the page mapped but not ready. The single pin stands
    // for the process doing the read.
    set_state(d, BF_TAG_VALID | BF_PERMANENT | BF_IO_IN_PROGRESS, 1, 1);
    LWLockRelease(BufMappingPartitionLock(hash));
    LWLockAcquire(d->ioLock, LWM_EXCLUSIVE);

    HarnessChild &reader = start_backend();
    reader.send("read 2");
    EXPECT_EQ(reader.next_report(200), "<timeout>") << "the reader waits for the I/O";
    // One pin is the pretended owner's and one the reader's, which shows that the reader pins the
    // buffer before it waits.
    EXPECT_EQ(pins_of(d), 2u);

    // The read completes with a page the reader could not have read from the file.
    Page page = (Page) BufferGetBlock(BufferDescriptorGetBuffer(d));
    PageInit(page, BLCKSZ, 0);
    // The stamp lies in the last four bytes of the page. The file holds 2 there for this block, so
    // 77 in the reader's answer proves that it used the pool's copy.
    BlockNumber fake = 77;
    memcpy(page + BLCKSZ - sizeof(fake), &fake, sizeof(fake));
    uint64 state = LockBufHdr(d);
    // One update ends the I/O, marks the page valid and drops the owner's pin. It comes before the
    // I/O lock is released, so the woken reader finds a finished page.
    UnlockBufHdr(d, ((state & ~(uint64) BF_IO_IN_PROGRESS) | BF_VALID) - BUF_REFCOUNT_ONE);
    LWLockRelease(d->ioLock);
    EXPECT_EQ(reader.next_report(), "miss=0 stamp=77");
    reader.send("release");
    EXPECT_EQ(reader.next_report(), "ok");
    EXPECT_EQ(pins_of(d), 0u);
    end(*harness_, reader);
}

TEST_F(SharedAccess, PinInAnotherBackendHoldsOffTheCleanupLock)
{
    HarnessChild &holder = start_backend();
    HarnessChild &cleaner = start_backend();
    HarnessChild &second = start_backend();
    holder.send("read 0");
    EXPECT_EQ(holder.next_report().rfind("miss=", 0), 0u);
    cleaner.send("read 0");
    EXPECT_EQ(cleaner.next_report(), "miss=0 stamp=0");
    BufferDescriptor *d = holding(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(pins_of(d), 2u);

    cleaner.send("cleanup");
    // Waits for the flag instead of sleeping a fixed time: the cleaner must be registered as
    // waiter before its pid is checked and before the second backend tries.
    ASSERT_TRUE(wait_for([&] { return (flags_of(d) & BF_PIN_COUNT_WAITER) != 0; }));
    EXPECT_EQ(d->waiterPid, cleaner.pid());
    EXPECT_EQ(cleaner.next_report(200), "<timeout>");

    // Only one backend may wait for a buffer's pin count.
    second.send("read 0");
    EXPECT_EQ(second.next_report(), "miss=0 stamp=0");
    second.send("cleanup");
    EXPECT_EQ(second.next_report(), "error: multiple backends attempting to wait for pincount 1");
    // The failed cleanup kept its pin. Without this release the count would still be 2 after the
    // holder lets go, and the cleaner would not wake.
    second.send("release");
    EXPECT_EQ(second.next_report(), "ok");
    EXPECT_EQ(cleaner.next_report(100), "<timeout>") << "two pins were left";

    // Leaves the cleaner's own pin as the last one, which is the condition it waits for; its
    // delayed "ok" is read below.
    holder.send("release");
    EXPECT_EQ(holder.next_report(), "ok");
    EXPECT_EQ(cleaner.next_report(), "ok");
    EXPECT_EQ(flags_of(d) & BF_PIN_COUNT_WAITER, 0);
    // The cleanup lock is the exclusive content lock: others must wait for it.
    holder.send("read 0");
    EXPECT_EQ(holder.next_report(), "miss=0 stamp=0");
    holder.send("trylock");
    EXPECT_EQ(holder.next_report(), "busy");
    cleaner.send("unlock");
    EXPECT_EQ(cleaner.next_report(), "ok");
    holder.send("release");
    EXPECT_EQ(holder.next_report(), "ok");
    for (HarnessChild *c : {&holder, &cleaner, &second})
        end(*harness_, *c);
}

TEST_F(SharedAccess, ExclusiveContentLockShutsOutOtherBackendsUntilReleased)
{
    HarnessChild &writer = start_backend();
    HarnessChild &reader = start_backend();
    writer.send("read 1");
    // Cuts off "miss=" and its digit, so the check accepts either count.
    EXPECT_EQ(writer.next_report().substr(6), " stamp=1");
    reader.send("read 1");
    EXPECT_EQ(reader.next_report(), "miss=0 stamp=1");
    writer.send("xlock");
    EXPECT_EQ(writer.next_report(), "ok");
    writer.send("write q");
    EXPECT_EQ(writer.next_report(), "ok");
    reader.send("trylock");
    EXPECT_EQ(reader.next_report(), "busy");
    // The request stays queued in the reader. Its "ok" arrives only after the writer's "unlock",
    // so it is read after the writer's answer.
    reader.send("share");
    EXPECT_EQ(reader.next_report(200), "<timeout>");
    writer.send("unlock");
    EXPECT_EQ(writer.next_report(), "ok");
    EXPECT_EQ(reader.next_report(), "ok");
    reader.send("value");
    EXPECT_EQ(reader.next_report(), "q");
    reader.send("unlock");
    EXPECT_EQ(reader.next_report(), "ok");
    for (HarnessChild *c : {&writer, &reader}) {
        c->send("release");
        EXPECT_EQ(c->next_report(), "ok");
    }
    BufferDescriptor *d = holding(1);
    ASSERT_NE(d, nullptr);
    // The change reached the reader through the shared page alone: the buffer is still dirty.
    EXPECT_TRUE(flags_of(d) & BF_DIRTY);
    EXPECT_EQ(pins_of(d), 0u);
    for (HarnessChild *c : {&writer, &reader})
        end(*harness_, *c);
}

} // namespace
