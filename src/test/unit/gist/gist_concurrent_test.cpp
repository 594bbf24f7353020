// Scans while other processes insert: eight inserters split leaves, inner
// pages and the root of a point index while four processes run plain,
// bitmap and nearest-neighbour scans. No scan misses a row that was there
// before it began or returns one twice, ordered scans return those rows by
// distance, and the final tree passes the checker.
#include "gist/gist_index.h"

#include "utils/resowner.h"

#include <cmath>
#include <random>

namespace {

ProcHarnessOptions many_backends()
{
    // The test keeps twelve children alive at once, eight inserters and four scanners, so the
    // limit must stay above that.
    ProcHarnessOptions options;
    options.max_connections = 16;
    return options;
}

class GistConcurrent : public ::testing::Test {
  protected:
    // New xids come after the horizon, as in a server.
    GistConcurrent()
    {
        ShmemVariableCache->latestCompletedXid = 199;
        ShmemVariableCache->xidCounter = 200;
    }
    void in_backend(const std::function<void()> &body)
    {
        RunInBackend(cluster_.harness(), [&] { as_backend(body); });
    }
    WalCluster cluster_{many_backends()};
    // Returns while the child is still running, so the caller must read its reports and wait for
    // it. The body is captured by copy because the parameter is only a reference to the caller's
    // object.
    HarnessChild &backend(const std::function<void(HarnessChild &)> &body)
    {
        return cluster_.harness().fork_child(ChildKind::Backend, [body](HarnessChild &self) {
            EnsureFileAccess();
            // No transaction is started here, so the memory context and resource owner that one
            // would provide are set up by hand before the body runs.
            TopTransactionContext = AllocSetContextCreate(TopMemoryContext, "TopTransaction", ALLOCSET_DEFAULT_SIZES);
            CurrentResourceOwner = ResourceOwnerCreate(nullptr, "TopTransaction");
            ScratchContext scratch;
            body(self);
        });
    }
};

constexpr uint32 kPreloaded = 4000;
constexpr int kInserters = 8;
constexpr uint32 kPerInserter = 3000;

// The point of row n: every process can recompute it.
Point point_of(uint32 n)
{
    // The product wraps modulo 2^32. The multiplier is odd, so different rows get different seeds:
    // row 0 gets 7, row 1 gets 2654435768.
    std::mt19937 gen(n * 2654435761u + 7);
    std::uniform_real_distribution<double> pos(0, 1000);
    Point p;
    p.x = pos(gen);
    p.y = pos(gen);
    return p;
}

constexpr Oid kNode = 16900;

// What is wrong with one scan's rows (empty when nothing).
std::string check_rows(const std::vector<uint32> &rows)
{
    // Duplicates are checked for all rows, absence only for rows 0 to 3999: a later row may or may
    // not be in the tree yet when a scan passes.
    std::set<uint32> seen;
    for (uint32 r : rows)
        if (!seen.insert(r).second)
            return "row " + std::to_string(r) + " twice";
    for (uint32 r = 0; r < kPreloaded; r++)
        if (!seen.count(r))
            return "missing preloaded row " + std::to_string(r);
    return "";
}

TEST_F(GistConcurrent, ScansSeeEveryEarlierRowOnceWhileEightProcessesSplitTheTree)
{
    in_backend([] {
        GistTestIndex idx(kNode, "i", 1, true);
        idx.create();
        for (uint32 n = 0; n < kPreloaded; n++)
            idx.insert(point_of(n), tid_of(n));
    });

    std::vector<HarnessChild *> inserters;
    for (int w = 0; w < kInserters; w++) {
        // Opens the same storage by its node number and must not call create(), which would
        // initialise the root page again.
        inserters.push_back(&backend([w](HarnessChild &self) {
            GistTestIndex idx(kNode, "i", 1, true);
            self.report("go");
            EXPECT_EQ(self.await(), "start");
            for (uint32 i = 0; i < kPerInserter; i++) {
                // Gives each inserter its own range, so no row number repeats: w = 0 covers 4000
                // to 6999, w = 7 covers 25000 to 27999.
                uint32 n = kPreloaded + uint32(w) * kPerInserter + i;
                idx.insert(point_of(n), tid_of(n));
            }
            self.report("inserted");
        }));
        ASSERT_EQ(inserters.back()->next_report(), "ready") << inserters.back()->stderr_text();
    }
    std::vector<HarnessChild *> scanners;
    for (int s = 0; s < 4; s++) {
        scanners.push_back(&backend([s](HarnessChild &self) {
            GistTestIndex idx(kNode, "i", 1, true);
            self.report("go");
            EXPECT_EQ(self.await(), "start");
            std::string verdict = "ok";
            size_t most = 0;
            for (int round = 0; verdict == "ok" && round < 40; round++) {
                std::vector<uint32> rows;
                // Scanner 3 runs ordered scans, scanner 1 bitmap scans, and scanners 0 and 2 plain
                // ones.
                if (s == 3) {
                    // Starts far above the last row number, 27999, so each round's query point has
                    // a seed that no row uses.
                    Point q = point_of(900000 + uint32(round));
                    rows = idx.nearest(q);
                    // Rows inserted during the scan may come out of order; the earlier ones may not.
                    std::vector<uint32> earlier;
                    for (uint32 r : rows)
                        if (r < kPreloaded)
                            earlier.push_back(r);
                    for (size_t i = 1; i < earlier.size() && verdict == "ok"; i++) {
                        Point a = point_of(earlier[i - 1]), b = point_of(earlier[i]);
                        // Distances are recomputed from the row numbers; the small margin keeps
                        // rounding from counting as disorder.
                        if (point_dt(&q, &b) + 1e-9 < point_dt(&q, &a))
                            verdict = "ordered scan " + std::to_string(round) + ": out of order at " + std::to_string(i);
                    }
                } else {
                    // Points lie between 0 and 1000 on both axes, so this box holds every one and
                    // the scan must return the whole index.
                    Box all = make_box(-1, -1, 1001, 1001);
                    // Strategy 28: point in box.
                    std::multiset<uint32> found = idx.search_datum(28, PointerGetDatum(&all), s == 1);
                    // The multiset keeps a row that a plain scan returned twice, so check_rows can
                    // see it. A bitmap merges repeats; there search_datum compares the scan's own
                    // count with the rows found.
                    rows.assign(found.begin(), found.end());
                }
                std::string problem = check_rows(rows);
                if (!problem.empty() && verdict == "ok")
                    verdict = "scan " + std::to_string(round) + ": " + problem;
                most = std::max(most, rows.size());
            }
            self.report(verdict);
            self.report(most > kPreloaded ? "saw inserts" : "saw none");
        }));
        ASSERT_EQ(scanners.back()->next_report(), "ready");
    }
    // Every child has opened its index and is waiting before the first "start" goes out, so setup
    // time does not separate inserts from scans.
    for (HarnessChild *c : inserters)
        ASSERT_EQ(c->next_report(), "go");
    for (HarnessChild *c : scanners)
        ASSERT_EQ(c->next_report(), "go");
    for (HarnessChild *c : inserters)
        c->send("start");
    for (HarnessChild *c : scanners)
        c->send("start");
    for (HarnessChild *c : scanners) {
        EXPECT_EQ(c->next_report(120000), "ok") << c->stderr_text();
        // Fails if no scan of this child returned more than the 4000 preloaded rows, since then it
        // never met the inserters' work.
        EXPECT_EQ(c->next_report(), "saw inserts");
    }
    for (HarnessChild *c : inserters)
        EXPECT_EQ(c->next_report(120000), "inserted") << c->stderr_text();
    for (HarnessChild *c : inserters)
        EXPECT_EQ(cluster_.harness().wait_child(*c), 0) << c->stderr_text();
    for (HarnessChild *c : scanners)
        EXPECT_EQ(cluster_.harness().wait_child(*c), 0) << c->stderr_text();

    in_backend([] {
        GistTestIndex idx(kNode, "i", 1, true);
        GistCheck check = check_gist(idx.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        EXPECT_GE(check.depth, 1);
        std::set<uint32> rows(check.rows.begin(), check.rows.end());
        // 4000 + 8 * 3000 = 28000 entries; the set of the same size below shows that none is a
        // repeat.
        EXPECT_EQ(check.rows.size(), size_t(kPreloaded + kInserters * kPerInserter));
        EXPECT_EQ(rows.size(), check.rows.size());
    });
}

} // namespace
