// Local buffers of a backend's temporary relations: negative numbers, page
// storage in growing chunks, the local clock, dirty victims written through
// the storage manager, the full-pool error and drops of pinned pages.
#include "corvex.h"

#include "miscadmin.h"
#include "buffer_state.h"
#include "storage/buf_internals.h"
#include "support/buffer_relation.h"
#include "support/proc_harness.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Runs bufmgr calls inside a forked backend and compares one summary string in the parent. Each
// test passes a lambda to in_backend, which gives it a fresh temporary relation and sends back the
// string it builds. The lambda reads LocalBufferDescriptors, LocalRefCount and
// LocalBufferBlockPointers itself, because these belong to the child and the parent's copies say
// nothing about it. A new process per test also means that buffers fill from index 0 each time,
// which the expected strings rely on.
class LocalBuffers : public ::testing::Test {
  protected:
    void SetUp() override
    {
        EnsureFileAccess();
        harness_ = std::make_unique<ProcHarness>();
    }
    void TearDown() override { harness_.reset(); }
    // Runs body in a fresh backend with temp_buffers 100 on its own temporary
    // relation; what it returns, or "error <sqlstate>: <message>".
    std::string in_backend(const std::function<std::string(BufferTestRelation &)> &body)
    {
        // The capture by reference holds because in_backend does not return before it has waited
        // for the child.
        HarnessChild &child = harness_->fork_child(ChildKind::Backend, [&body](HarnessChild &self) {
            // Set before body touches a page, since the tests count on a pool of exactly 100:
            // NLocBuffer is compared with 100 and the 101st pin has to fail.
            num_temp_buffers = 100;
            ScratchContext scratch;
            // The relation must carry this backend's own id; with another one ReadBuffer refuses
            // it, as the last test shows.
            BufferTestRelation rel(16390, MyBackendId, 't');
            std::string result;
            // An error becomes the result text, so the child sends exactly one report of its own
            // whether body returns or fails.
            auto err = catch_error([&] { result = body(rel); });
            if (err)
                result = "error " + err->sqlstate_text() + ": " + err->message;
            self.report(result);
        });
        // "ready" comes ahead of the result and has to be consumed first, or it would be returned
        // in the result's place.
        EXPECT_EQ(child.next_report(), "ready");
        std::string result = child.next_report();
        EXPECT_EQ(harness_->wait_child(child), 0) << child.stderr_text();
        return result;
    }
    // Lengths of the runs of consecutive pages among the first n local buffers.
    static std::string chunk_runs(int n)
    {
        std::string runs;
        int run = 1;
        // The loop goes one step past the last page so that the final run is written out too; i <
        // n keeps that step from reading a pointer. With n = 20 the address breaks at i = 16,
        // which adds "16", and i = 20 adds "4".
        for (int i = 1; i <= n; i++) {
            if (i < n && static_cast<char *>(LocalBufferBlockPointers[i]) ==
                             static_cast<char *>(LocalBufferBlockPointers[i - 1]) + BLCKSZ) {
                run++;
                continue;
            }
            runs += (runs.empty() ? "" : ",") + std::to_string(run);
            run = 1;
        }
        return runs;
    }
    std::unique_ptr<ProcHarness> harness_;
};

TEST_F(LocalBuffers, PagesComeFromChunksThatDoubleUpToTheSetting)
{
    std::string result = in_backend([](BufferTestRelation &rel) {
        Buffer first = ReadBuffer(rel.get(), P_NEW);
        std::string out = "first=" + std::to_string(first) + " nloc=" + std::to_string(NLocBuffer);
        out += BufferIsPermanent(first) ? " permanent" : " temporary";
        ReleaseBuffer(first);
        // With the page made by P_NEW this makes 20. The first 16 share a chunk and the other 4
        // start the second, of which only the pages handed out so far have a pointer, so entry 20
        // is still null.
        rel.extend(19);
        out += " after20=" + chunk_runs(20) + (LocalBufferBlockPointers[20] == nullptr ? " rest-unallocated" : "");
        // Brings the total to 100. Chunks of 16 and 32 cover 48 pages; a doubled chunk would be
        // 64, but just 52 buffers remain, so the last one is cut to 52.
        rel.extend(80);
        out += " after100=" + chunk_runs(100);
        return out;
    });
    EXPECT_EQ(result, "first=-1 nloc=100 temporary after20=16,4 rest-unallocated after100=16,32,52");
}

TEST_F(LocalBuffers, DirtyVictimsAreWrittenAndReadBack)
{
    std::string result = in_backend([](BufferTestRelation &rel) {
        // 150 pages do not fit in 100 buffers, so at least 50 have to leave the pool before the
        // loop reads them; a page lost or mixed up on the way shows as a wrong stamp.
        rel.extend(150);
        std::string bad;
        for (BlockNumber blk = 0; blk < 150; blk++) {
            Buffer b = ReadBuffer(rel.get(), blk);
            if (BufferTestRelation::stamp(b) != blk)
                bad += " " + std::to_string(blk);
            ReleaseBuffer(b);
        }
        return "blocks=" + std::to_string(RelationGetNumberOfBlocks(rel.get())) + " bad:" + bad;
    });
    EXPECT_EQ(result, "blocks=150 bad:");
}

// The shared buffers this process read lately are never taken for a
// temporary relation's page, even one with the same file node and block.
TEST_F(LocalBuffers, ASharedPageReadLatelyIsNotATemporaryRelationsPage)
{
    std::string result = in_backend([](BufferTestRelation &rel) {
        rel.extend(1);
        // Takes the same relNode as the temporary relation, so that node and block number alone
        // cannot tell the two pages apart.
        BufferTestRelation shared(rel.get()->rd_node.relNode);
        shared.extend(1);
        for (int i = 0; i < 2; i++)
            ReleaseBuffer(ReadBuffer(shared.get(), 0));
        Buffer b = ReadBuffer(rel.get(), 0);
        std::string out = BufferIsLocal(b) ? "local" : "shared";
        ReleaseBuffer(b);
        return out;
    });
    EXPECT_EQ(result, "local");
}

TEST_F(LocalBuffers, AllPinnedIsTheFullPoolError)
{
    std::string result = in_backend([](BufferTestRelation &rel) {
        // One block more than the pool holds, so that the failing read below asks for a block that
        // exists.
        rel.extend(101);
        for (BlockNumber blk = 0; blk < 100; blk++)
            ReadBuffer(rel.get(), blk); // the exact limit of 100 pins is accepted
        ReadBuffer(rel.get(), 100);
        return std::string("no error");
    });
    EXPECT_EQ(result, "error 53000: no empty local buffer available");
}

TEST_F(LocalBuffers, UsageRisesOnlyForUnpinnedPages)
{
    std::string result = in_backend([](BufferTestRelation &rel) {
        rel.extend(1);
        Buffer b = ReadBuffer(rel.get(), 0);
        // Local buffer numbers count down from -1, so -b - 1 is the array index: -1 gives 0 and -2
        // gives 1. The bufIndex field is offset once more, -2 for entry 0.
        BufferDescriptor *d = &LocalBufferDescriptors[-b - 1];
        std::string out = "idx=" + std::to_string(d->bufIndex) + " u=" + std::to_string(usage_of(d));
        Buffer again = ReadBuffer(rel.get(), 0);
        out += "," + std::to_string(usage_of(d));
        ReleaseBuffer(again);
        ReleaseBuffer(b);
        // Each round starts from zero pins and so may raise the usage count; six rounds from 2
        // would give 8, but it stops at 5.
        for (int i = 0; i < 6; i++)
            ReleaseBuffer(ReadBuffer(rel.get(), 0));
        out += "," + std::to_string(usage_of(d));
        // Another block of the relation replaces the pin; the same one keeps it.
        rel.extend(1);
        b = ReadBuffer(rel.get(), 0);
        Buffer same = ReleaseAndReadBuffer(b, rel.get(), 0);
        Buffer next = ReleaseAndReadBuffer(same, rel.get(), 1);
        out += (same == b ? " same" : " moved") + std::string(LocalRefCount[-b - 1] == 0 ? " unpinned" : " pinned");
        ReleaseBuffer(next);
        // Local buffers are never locked, and a single pin is a cleanup lock.
        b = ReadBuffer(rel.get(), 0);
        LockBuffer(b, CONTENT_EXCLUSIVE);
        out += ConditionalLockBuffer(b) ? " cond" : " busy";
        LockBufferForCleanup(b);
        // With a second pin the conditional call returns false and the plain one raises an error
        // instead of waiting, as no other backend could give up a local pin.
        IncrBufferRefCount(b);
        out += ConditionalLockBufferForCleanup(b) ? " clean" : " pinned";
        auto err = catch_error([&] { LockBufferForCleanup(b); });
        out += err ? " [" + err->message + "]" : " cleanup";
        return out;
    });
    EXPECT_EQ(result, "idx=-2 u=2,2,5 same unpinned cond pinned [incorrect local pin count: 2]");
}

TEST_F(LocalBuffers, DroppingAPinnedPageFailsAfterTheOnesBeforeItWent)
{
    std::string result = in_backend([](BufferTestRelation &rel) {
        rel.extend(5);
        Buffer pinned = ReadBuffer(rel.get(), 3);
        std::string out;
        // The drop goes through the buffers in index order: blocks 0 to 2 are gone when it meets
        // the pin on block 3, and block 4 is never reached.
        auto err = catch_error([&] { DropRelFileNodeAllLocalBuffers(rel.get()->rd_node); });
        // The path contains the backend id, which the parent's fixed string cannot know, so the
        // message is checked here and reduced to a constant phrase.
        std::string expected =
            "block 3 of base/1/t" + std::to_string(MyBackendId) + "_16390 is still referenced (local 1)";
        out = !err ? "dropped" : err->message == expected ? "still referenced" : err->message;
        for (int i = 0; i < 5; i++)
            out += (flags_of(&LocalBufferDescriptors[i]) & BF_TAG_VALID) ? " kept" : " gone";
        ReleaseBuffer(pinned);
        // Truncation drops this backend's pages past the new end.
        smgrtruncate(rel.get()->rd_smgr, MAIN_FORKNUM, 4);
        // The new length of 4 keeps blocks 0 to 3, so entry 3 stays valid and entry 4 loses its
        // tag.
        out += (flags_of(&LocalBufferDescriptors[3]) & BF_TAG_VALID) ? " 3kept" : " 3gone";
        out += (flags_of(&LocalBufferDescriptors[4]) & BF_TAG_VALID) ? " 4kept" : " 4gone";
        return out;
    });
    EXPECT_EQ(result, "still referenced gone gone gone kept kept 3kept 4gone");
}

TEST_F(LocalBuffers, DroppingARelationLeavesOtherRelationsPages)
{
    std::string result = in_backend([](BufferTestRelation &rel) {
        // Extended before rel, so its page sits in entry 0 and rel's in entry 1; the dropped entry
        // has its tag cleared, which prints as relNode 0.
        BufferTestRelation other(16391, MyBackendId, 't');
        other.extend(1);
        rel.extend(1);
        DropRelFileNodeAllLocalBuffers(rel.get()->rd_node);
        std::string out;
        for (int i = 0; i < 2; i++) {
            const BufferDescriptor *d = &LocalBufferDescriptors[i];
            out += std::to_string(d->pageTag.tagNode.relNode) + ((flags_of(d) & BF_TAG_VALID) ? " kept " : " gone ");
        }
        return out;
    });
    EXPECT_EQ(result, "16391 kept 0 gone ");
}

TEST_F(LocalBuffers, AnotherSessionsTemporaryTableIsRefused)
{
    std::string result = in_backend([](BufferTestRelation &rel) {
        rel.get()->rd_backend = MyBackendId + 1;
        ReadBuffer(rel.get(), 0);
        return std::string("read");
    });
    EXPECT_EQ(result, "error 0A000: cannot access temporary tables of other sessions");
}

} // namespace
