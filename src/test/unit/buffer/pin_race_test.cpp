// Pins and unpins of one page from several backends at once while another
// backend keeps pushing changed pages through the pool (the clock sweep
// writes and retags buffers) and now and then invalidates the hammered page
// under the pinners: afterwards no pin or header lock is left, the lookup
// table and the descriptors agree, every pin found the page it asked for,
// and every change written out by an eviction came back.
#include "corvex.h"

#include "buffer_state.h"
#include "miscadmin.h"
#include "storage/buf_internals.h"
#include "support/buffer_relation.h"
#include "support/proc_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr Oid kHotNode = 16384;
constexpr Oid kFillerNode = 16390;
constexpr BlockNumber kFillerBlocks = 48; /* three times the pool */
constexpr int kPinners = 4;
/* Pinners go on until the page was dropped under them a few times, within a bound. */
constexpr int kMaxRounds = 400000;
constexpr int kMissesWanted = 8;
constexpr int kEvictRounds = 5000;
constexpr int kCounterOffset = 4000;

uint32 counter_of(Buffer b)
{
    uint32 n;
    memcpy(&n, BufferGetPage(b) + kCounterOffset, sizeof(n));
    return n;
}

TEST(PinRace, PinsUnderEvictionLeaveNoCountAndLoseNoChange)
{
    EnsureFileAccess();
    ProcHarness harness(ProcHarnessOptions{.max_connections = kPinners + 3});

    HarnessChild &creator = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        BufferTestRelation hot(kHotNode);
        hot.extend(1);
        BufferTestRelation filler(kFillerNode);
        filler.extend(kFillerBlocks);
        FlushRelationBuffers(hot.get());
        FlushRelationBuffers(filler.get());
        self.report("created");
    });
    ASSERT_EQ(creator.next_report(), "ready");
    ASSERT_EQ(creator.next_report(), "created");
    ASSERT_EQ(harness.wait_child(creator), 0) << creator.stderr_text();

    // Each pinner reads block 0 over and over, under a share lock, sometimes
    // with a second pin of its own; most of them through a ring.
    // VacuumPageMiss counts the reads this process made itself.
    std::vector<HarnessChild *> pinners;
    for (int p = 0; p < kPinners; p++) {
        pinners.push_back(&harness.fork_child(ChildKind::Backend, [p](HarnessChild &self) {
            BufferTestRelation hot(kHotNode);
            AccessStrategy ring = (p % 4 != 0) ? GetAccessStrategy(ACCESS_BULKREAD) : nullptr;
            self.await();
            int badStamps = 0, misses = VacuumPageMiss;
            for (int i = 0; i < kMaxRounds && VacuumPageMiss - misses < kMissesWanted; i++) {
                Buffer b = ReadBufferExtended(hot.get(), MAIN_FORKNUM, 0, READ_NORMAL, ring);
                LockBuffer(b, CONTENT_SHARE);
                badStamps += BufferTestRelation::stamp(b) != 0;
                if (i % 8 == 1)
                    IncrBufferRefCount(b);
                LockBuffer(b, CONTENT_UNLOCK);
                if (i % 8 == 1)
                    ReleaseBuffer(b);
                ReleaseBuffer(b);
            }
            FreeAccessStrategy(ring);
            self.report("bad=" + std::to_string(badStamps) + " misses=" + std::to_string(VacuumPageMiss - misses));
        }));
    }
    // The evictor adds one to a count on each filler page it visits, so that
    // every victim is dirty and written before its buffer is retagged, and
    // checks the count it finds; every 50 visits it drops the hot page.
    HarnessChild &evictor = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        BufferTestRelation hot(kHotNode);
        BufferTestRelation filler(kFillerNode);
        SmgrKey hotKey{hot.get()->rd_node, -1};
        std::vector<uint32> visits(kFillerBlocks, 0);
        int wrong = 0;
        self.await();
        for (int i = 0; i < kEvictRounds; i++) {
            BlockNumber blk = (BlockNumber) (i % kFillerBlocks);
            Buffer b = ReadBuffer(filler.get(), blk);
            LockBuffer(b, CONTENT_EXCLUSIVE);
            uint32 n = counter_of(b);
            wrong += n != visits[blk] || BufferTestRelation::stamp(b) != blk;
            visits[blk] = n + 1;
            memcpy(BufferGetPage(b) + kCounterOffset, &visits[blk], sizeof(uint32));
            MarkBufferDirty(b);
            UnlockReleaseBuffer(b);
            if (i % 50 == 49)
                DropRelFileNodeBuffers(hotKey, MAIN_FORKNUM, 0);
        }
        self.report("wrong=" + std::to_string(wrong));
    });

    for (HarnessChild *c : pinners)
        ASSERT_EQ(c->next_report(), "ready");
    ASSERT_EQ(evictor.next_report(), "ready");
    for (HarnessChild *c : pinners)
        c->send("go");
    evictor.send("go");

    long misses = 0;
    for (HarnessChild *c : pinners) {
        std::string r = c->next_report(120000);
        int bad = -1, m = 0;
        ASSERT_EQ(sscanf(r.c_str(), "bad=%d misses=%d", &bad, &m), 2) << r << c->stderr_text();
        EXPECT_EQ(bad, 0) << "a pin returned a buffer holding another page";
        misses += m;
    }
    EXPECT_EQ(evictor.next_report(120000), "wrong=0") << "a change was lost on its way out of the pool";
    for (HarnessChild *c : pinners)
        EXPECT_EQ(harness.wait_child(*c), 0) << c->stderr_text();
    EXPECT_EQ(harness.wait_child(evictor), 0) << evictor.stderr_text();
    ::testing::Test::RecordProperty("hot_page_misses", (int) misses);

    // Nobody holds anything now: no pins, no header locks, no I/O, no waiter.
    for (int i = 0; i < NBuffers; i++) {
        BufferDescriptor *d = GetBufferDescriptor(i);
        uint64 state = ReadBufState(d);
        EXPECT_EQ(BUF_STATE_GET_REFCOUNT(state), 0u) << "buffer " << i;
        EXPECT_EQ(state & (BM_LOCKED | BF_IO_IN_PROGRESS | BF_PIN_COUNT_WAITER), 0u) << "buffer " << i;
        EXPECT_LE(BUF_STATE_GET_USAGECOUNT(state), BM_MAX_USAGE_COUNT);
        // A valid tag is mapped to exactly this buffer.
        if (state & BF_TAG_VALID) {
            uint32 hash = BufTableHashCode(&d->pageTag);
            EXPECT_EQ(BufTableLookup(&d->pageTag, hash), i);
        }
    }

    // Every count reached the disk: read back from files alone, each filler page has all its visits.
    HarnessChild &checker = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        BufferTestRelation filler(kFillerNode);
        FlushRelationBuffers(filler.get());
        DropRelFileNodeAllBuffers(SmgrKey{filler.get()->rd_node, -1});
        std::string out;
        for (BlockNumber blk = 0; blk < kFillerBlocks; blk++) {
            Buffer b = ReadBuffer(filler.get(), blk);
            uint32 expected = kEvictRounds / kFillerBlocks + (blk < kEvictRounds % kFillerBlocks ? 1 : 0);
            if (counter_of(b) != expected)
                out += " block " + std::to_string(blk) + " has " + std::to_string(counter_of(b));
            ReleaseBuffer(b);
        }
        self.report("checked" + out);
    });
    EXPECT_EQ(checker.next_report(), "ready");
    EXPECT_EQ(checker.next_report(), "checked");
    EXPECT_EQ(harness.wait_child(checker), 0) << checker.stderr_text();
}

} // namespace
