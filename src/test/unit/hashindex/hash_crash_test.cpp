// A hash index after a crash: a backend fills an index and is killed with
// SIGKILL, recovery runs, and the index is refused instead of answering
// from pages that missed changes (nothing of it is in the log).
#include "hashindex/hash_index.h"

#include "recovery/recovery_cluster.h"

namespace {

TEST(HashCrash, AnIndexFilledBeforeACrashIsRefusedAfterRecovery)
{
    RecoveryCluster cluster;
    ASSERT_EQ(cluster.start().status, 0);
    auto reports = run_and_kill(cluster.harness(), [](HarnessChild &self) {
        EnsureFileAccess();
        StartTransactionCommand();
        HashTestIndex idx(16800, "crash_idx");
        _hash_metapinit(idx.rel(), 0, MAIN_FORKNUM);
        for (int i = 0; i < 2000; i++) {
            ItemPointerData tid;
            ItemPointerSet(&tid, BlockNumber(1 + i), 1);
            idx.insert(i % 50, tid);
        }
        // Some of the index reaches the disk, the rest dies with the process.
        Relation rel = idx.rel();
        FlushRelationBuffers(rel);
        for (int i = 0; i < 500; i++) {
            ItemPointerData tid;
            ItemPointerSet(&tid, BlockNumber(5000 + i), 1);
            idx.insert(i % 50, tid);
        }
        CommitTransactionCommand();
        self.report(std::to_string(idx.lookup(7).size()));
    });
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "50");
    cluster.restart();

    auto r = cluster.start([] {
        EnsureFileAccess();
        HashTestIndex idx(16800, "crash_idx");
        // Inserts and scans begin by reading the meta page; that is where the index is refused.
        auto err = catch_error([&] {
            Buffer b = _hash_getbuf(idx.rel(), HASH_METAPAGE, HASH_READ, LH_META_PAGE);
            _hash_relbuf(idx.rel(), b);
        });
        return err.has_value() ? err->sqlstate_text() + " " + err->message : std::string("used");
    });
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.after, "55000 hash index \"crash_idx\" is invalid after recovery") << r.log;
}

} // namespace
