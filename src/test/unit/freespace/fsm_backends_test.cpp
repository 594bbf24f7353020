// The free-space map across backends and pools: what one backend records is
// found by the next through the shared pool, and a temporary relation's map
// lives in its backend's local buffers.
#include "corvex.h"

#include "miscadmin.h"
#include "storage/freespace.h"
#include "support/buffer_relation.h"
#include "support/proc_harness.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Runs each step of a test in a newly forked backend and compares the one string it reports with
// the expected text. Steps of a test follow one another, each child having exited before the next
// starts, so a later step can see an earlier one's work only through what outlives a process. The
// harness is rebuilt for each test.
class FsmBackends : public ::testing::Test {
  protected:
    void SetUp() override
    {
        EnsureFileAccess();
        harness_ = std::make_unique<ProcHarness>();
    }
    void TearDown() override { harness_.reset(); }
    // Runs body in a fresh backend (as the unprivileged account) on relation 16384, or on
    // a temporary relation 16390 of its own; what it returns, or "error <sqlstate>: <message>".
    std::string in_backend(const std::function<std::string(Relation)> &body, bool temporary = false)
    {
        HarnessChild &child = harness_->fork_child(ChildKind::Backend, [&](HarnessChild &self) {
            num_temp_buffers = 100;
            ScratchContext scratch;
            BufferTestRelation rel(temporary ? 16390 : 16384, temporary ? MyBackendId : -1, temporary ? 't' : 'p');
            std::string result;
            // An error raised by body becomes the reported string, so the parent's comparison
            // shows it instead of waiting for a report that never comes.
            auto err = catch_error([&] { result = body(rel.get()); });
            if (err)
                result = "error " + err->sqlstate_text() + ": " + err->message;
            self.report(result);
        });
        // The child's first report is its start-up message; it must be read first or it would be
        // taken for the result.
        EXPECT_EQ(child.next_report(), "ready");
        std::string result = child.next_report();
        EXPECT_EQ(harness_->wait_child(child), 0) << child.stderr_text();
        return result;
    }
    std::unique_ptr<ProcHarness> harness_;
};

TEST_F(FsmBackends, WhatOneBackendRecordsTheNextFinds)
{
    EXPECT_EQ(in_backend([](Relation rel) {
                  RecordPageWithFreeSpace(rel, 42, 1000);
                  RecordPageWithFreeSpace(rel, 9000, 3000);
                  // Runs after both records and before any search.
                  FreeSpaceMapVacuum(rel);
                  return std::string("recorded");
              }),
              "recorded");
    // A request for 2000 needs category 63; 3000 was stored as 93, 1000 as 31. So block 9000 is
    // found, and block 42 reads back as 31 × 32 = 992.
    EXPECT_EQ(in_backend([](Relation rel) {
                  std::string r = std::to_string(GetPageWithFreeSpace(rel, 2000)) + " " +
                                  std::to_string(GetRecordedFreeSpace(rel, 42));
                  RecordPageWithFreeSpace(rel, 9000, 0);
                  FreeSpaceMapTruncateRel(rel, 4069);
                  return r;
              }),
              "9000 992");
    // 900 rounds up to category 29 and fits block 42's 31; 1000 needs 32 and finds nothing.
    // Cutting to 4069 heap blocks leaves one leaf page under its two ancestors: 3 map blocks.
    EXPECT_EQ(in_backend([](Relation rel) {
                  return std::to_string(GetPageWithFreeSpace(rel, 900)) + " " +
                         std::to_string(GetPageWithFreeSpace(rel, 1000)) + " " +
                         std::to_string(smgrnblocks(rel->rd_smgr, FSM_FORKNUM));
              }),
              "42 4294967295 3");
}

TEST_F(FsmBackends, ATemporaryRelationsMapUsesLocalBuffers)
{
    EXPECT_EQ(in_backend(
                  [](Relation rel) {
                      RecordPageWithFreeSpace(rel, 3, 2000);
                      FreeSpaceMapVacuum(rel);
                      // The backend's own number is part of the file name, so the path must be
                      // built inside the child.
                      std::string path = "base/1/t" + std::to_string(MyBackendId) + "_16390_fsm";
                      struct stat st;
                      return std::to_string(GetPageWithFreeSpace(rel, 1500)) + " " +
                             std::to_string(NLocBuffer > 0) + " " + std::to_string(stat(path.c_str(), &st) == 0);
                  },
                  true),
              "3 1 1");
}

} // namespace
