// A real crash in the middle of a split: a failed write of an index page
// (the failure-injection layer) stops an insertion after its split was
// logged but before the downlink was, the backend is killed, and crash
// recovery with the real start-up process replays the log and finishes the
// split, leaving a valid tree with every acknowledged key.
#include "nbtree/btree_checker.h"
#include "recovery/recovery_cluster.h"

#include "access/xact.h"
#include "storage/fd.h"

#include <random>
#include <set>
#include <sstream>

namespace {

constexpr Oid kIndexNode = 16600;

std::string join(const std::vector<int32> &keys)
{
    std::string out;
    for (int32 k : keys)
        out += std::to_string(k) + " ";
    return out;
}

std::vector<int32> split_keys(const std::string &text)
{
    std::vector<int32> out;
    std::istringstream in(text);
    for (int32 k; in >> k;)
        out.push_back(k);
    return out;
}

TEST(BtreeCrash, ASplitCutShortByAFailedWriteIsFinishedByCrashRecovery)
{
    RecoveryCluster cluster;
    ASSERT_EQ(cluster.start().status, 0);

    std::vector<std::string> reports = run_and_kill(cluster.harness(), [](HarnessChild &self) {
        StartTransactionCommand();
        BtreeTestIndex idx(kIndexNode);
        idx.describe_wide();
        std::mt19937 gen(23);
        std::uniform_int_distribution<int32> dist(0, 100000);
        std::vector<int32> acked;
        std::string outcome = "never";
        int32 failed = -1;
        // The pool is small: inserts evict dirty index pages all the time; fail one of those writes.
        for (int attempt = 0; attempt < 2000 && outcome == "never"; attempt++) {
            FileInjectFault(FileFaultOp::Write, "base/1/16600", 1 + attempt % 4, EIO);
            for (int i = 0; i < 50; i++) {
                int32 key = dist(gen);
                auto err = catch_error([&] { idx.insert_wide(key, ItemPointerData{{0, 1}, 1}); });
                if (!err) {
                    acked.push_back(key);
                    continue;
                }
                FileClearFaults();
                AbortCurrentTransaction();
                StartTransactionCommand();
                failed = key;
                // A split without its downlink (or a root split without its new root) shows as a broken tree.
                if (!check_btree(idx.rel()).ok())
                    outcome = "incomplete split";
                break;
            }
            FileClearFaults();
        }
        /* Everything logged so far reaches the disk; the dirty pages do not. */
        XLogFlush(GetXLogInsertRecPtr());
        self.report(outcome);
        self.report(std::to_string(failed));
        self.report(join(acked));
    });
    ASSERT_EQ(reports.size(), 3u);
    ASSERT_EQ(reports[0], "incomplete split");
    int32 failed = std::stoi(reports[1]);
    std::vector<int32> acked = split_keys(reports[2]);
    ASSERT_FALSE(acked.empty());

    cluster.restart();
    auto r = cluster.start([] {
        BtreeTestIndex idx(kIndexNode);
        idx.describe_wide();
        TreeCheck check = check_btree(idx.rel());
        std::string out = check.ok() ? "valid" : "invalid: " + check.summary();
        return out + "|" + join(check.keys);
    });
    ASSERT_EQ(r.status, 0) << r.log;
    std::string verdict = r.after.substr(0, r.after.find('|'));
    EXPECT_EQ(verdict, "valid") << r.log;
    std::vector<int32> got = split_keys(r.after.substr(r.after.find('|') + 1));
    // Every acknowledged key is there; the one whose insertion failed may be (its split carried it).
    std::multiset<int32> want(acked.begin(), acked.end());
    std::multiset<int32> have(got.begin(), got.end());
    if (have.size() == want.size() + 1)
        want.insert(failed);
    EXPECT_EQ(have, want);
}

} // namespace
