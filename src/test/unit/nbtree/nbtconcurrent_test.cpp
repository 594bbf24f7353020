// Scans while another process splits pages: every key present before the
// scan began comes back exactly once and in order, in both directions, as
// the inserter splits leaves and internal pages under the scan.
#include "nbtree/btree_checker.h"
#include "nbtree/btree_scan.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace {

using BtreeConcurrent = BtreeBackendTest;

constexpr int32 kPreloaded = 20000; // the even keys 0 .. 2 * (kPreloaded - 1)
constexpr int32 kAdded = 60000;     // odd keys added concurrently

// What is wrong with one scan's result (empty when nothing), and how many odd keys it saw.
std::string check_scan(std::vector<int32> got, bool backward, size_t *odd)
{
    if (backward)
        std::reverse(got.begin(), got.end());
    *odd = 0;
    int32 next_even = 0;
    for (size_t i = 0; i < got.size(); i++) {
        if (i > 0 && got[i] <= got[i - 1])
            return "key " + std::to_string(got[i]) + " after " + std::to_string(got[i - 1]);
        if (got[i] % 2 != 0) {
            (*odd)++;
            continue;
        }
        if (got[i] != next_even)
            return "missing " + std::to_string(next_even);
        next_even += 2;
    }
    if (next_even != 2 * kPreloaded)
        return "missing " + std::to_string(next_even) + " at the end";
    return "";
}

TEST_F(BtreeConcurrent, ScansReturnEveryKeyOnceInOrderWhileAnotherProcessSplits)
{
    in_backend([] {
        BtreeTestIndex idx;
        idx.describe({{INT4OID}});
        for (int32 k = 0; k < kPreloaded; k++)
            idx.insert(2 * k, test_tid(uint32(k)));
    });

    HarnessChild &inserter = backend([](HarnessChild &self) {
        BtreeTestIndex idx;
        idx.describe({{INT4OID}});
        // Distinct odd keys in random order: splits happen all over the tree.
        std::vector<int32> odd(kAdded);
        for (int32 i = 0; i < kAdded; i++)
            odd[size_t(i)] = 2 * i + 1;
        std::shuffle(odd.begin(), odd.end(), std::mt19937(5));
        self.report("go");
        EXPECT_EQ(self.await(), "start");
        for (int32 i = 0; i < kAdded; i++)
            idx.insert(odd[size_t(i)], test_tid(uint32(kPreloaded + i)));
        self.report("inserted");
    });
    ASSERT_EQ(inserter.next_report(), "ready");

    HarnessChild &scanner = backend([](HarnessChild &self) {
        BtreeTestIndex idx;
        idx.describe({{INT4OID}});
        std::string verdict = "ok";
        bool mid_run = false;
        size_t odd = 0;
        // Until the inserter is done (all odd keys seen), at least 20 scans.
        for (int round = 0; verdict == "ok" && round < 2000 && (round < 20 || odd < size_t(kAdded)); round++) {
            bool backward = round % 2 == 1;
            BtreeTestScan all(idx.rel(), {});
            std::string problem =
                check_scan(all.keys(backward ? ScanDirectionKind::Backward : ScanDirectionKind::Forward), backward, &odd);
            if (!problem.empty())
                verdict = std::string(backward ? "backward" : "forward") + " scan " + std::to_string(round) + ": " +
                          problem;
            mid_run = mid_run || (odd > 0 && odd < size_t(kAdded));
        }
        self.report(verdict);
        self.report(mid_run ? "scanned during the inserts" : "no overlap");
    });
    ASSERT_EQ(scanner.next_report(), "ready");
    ASSERT_EQ(inserter.next_report(), "go");
    inserter.send("start");
    EXPECT_EQ(scanner.next_report(60000), "ok") << scanner.stderr_text();
    EXPECT_EQ(scanner.next_report(), "scanned during the inserts");
    EXPECT_EQ(inserter.next_report(60000), "inserted") << inserter.stderr_text();
    EXPECT_EQ(cluster_.harness().wait_child(inserter), 0) << inserter.stderr_text();
    EXPECT_EQ(cluster_.harness().wait_child(scanner), 0) << scanner.stderr_text();

    in_backend([] {
        BtreeTestIndex idx;
        idx.describe({{INT4OID}});
        TreeCheck check = check_btree(idx.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        EXPECT_EQ(check.keys.size(), size_t(kPreloaded + kAdded));
    });
}

TEST_F(BtreeConcurrent, InsertersSplittingTheSameLeavesAtOnceLoseNoEntry)
{
    in_backend([] {
        BtreeTestIndex idx;
        idx.describe({{INT4OID}});
        idx.insert(0, test_tid(0));
    });

    // Each inserter adds the keys of its residue modulo kInserters in random order, so that all of them
    // write into the same leaves, and split them, at the same time.
    constexpr int32 kInserters = 3;
    constexpr int32 kEach = 30000;
    std::vector<HarnessChild *> inserters;
    for (int32 n = 0; n < kInserters; n++) {
        inserters.push_back(&backend([n](HarnessChild &self) {
            BtreeTestIndex idx;
            idx.describe({{INT4OID}});
            std::vector<int32> keys(kEach);
            for (int32 i = 0; i < kEach; i++)
                keys[size_t(i)] = 1 + i * kInserters + n;
            std::shuffle(keys.begin(), keys.end(), std::mt19937(uint32(11 + n)));
            self.report("go");
            EXPECT_EQ(self.await(), "start");
            for (int32 i = 0; i < kEach; i++)
                idx.insert(keys[size_t(i)], test_tid(uint32(1 + n * kEach + i)));
            self.report("inserted");
        }));
        ASSERT_EQ(inserters.back()->next_report(), "ready");
    }
    for (HarnessChild *c : inserters)
        ASSERT_EQ(c->next_report(), "go");
    for (HarnessChild *c : inserters)
        c->send("start");
    for (HarnessChild *c : inserters) {
        EXPECT_EQ(c->next_report(60000), "inserted") << c->stderr_text();
        EXPECT_EQ(cluster_.harness().wait_child(*c), 0) << c->stderr_text();
    }

    in_backend([] {
        BtreeTestIndex idx;
        idx.describe({{INT4OID}});
        TreeCheck check = check_btree(idx.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        std::vector<int32> expected(size_t(1 + kInserters * kEach));
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(check.keys, expected);
        EXPECT_GE(check.levels.size(), 2u);
    });
}

} // namespace
