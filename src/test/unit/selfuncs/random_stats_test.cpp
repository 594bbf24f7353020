// A seeded run of the estimators over random statistics rows: MCV lists and
// histograms of random lengths, numbers that do not match the values, null
// fractions and distinct counts of any sign, unsorted bounds. Every estimate
// must be a probability in [0, 1] (or an internal error), never a crash.
#include "corvex.h"

#include "selfuncs_fixture.h"

#include "access/nbtree.h"
#include "fmgr.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "optimizer/clauses.h"
#include "support/child_report.h"
#include "utils/fmgrprotos.h"
#include "utils/typcache.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

class RandomStatistics : public Template1Suite<RandomStatistics> {};

constexpr Oid INT4_BTREE_FAMILY = 1976;

// All randomness comes from this one engine, so a fixed seed replays the same sequence of draws.
// Adding, removing or reordering a single draw changes every input generated after it.
struct Generator {
    std::mt19937 rng;
    explicit Generator(uint32 seed) : rng(seed) {}
    // Gives 0 to n - 1; n must be positive, since zero would be a division by zero.
    int below(int n) { return (int) (rng() % (uint32) n); }
    // The range overshoots a valid fraction at both ends, so about one draw in six is below 0 or
    // above 1.
    float4 freq() { return std::uniform_real_distribution<float4>(-0.1f, 1.1f)(rng); }
    // Only 40 distinct values, -20 to 19, so duplicates within a list and matches with a drawn
    // constant are common.
    int32 value() { return below(40) - 20; }

    SlotSpec slot(int16 kind, Oid op)
    {
        SlotSpec s{kind, op, {}, {}, INT4OID};
        int nvalues = below(25);
        // Three times in four an MCV slot gets one number per value and a histogram gets none.
        // Otherwise the count is drawn separately, so 10 values may come with 3 numbers or 24.
        int nnumbers = below(4) == 0 ? below(25) : (kind == STATISTIC_KIND_MCV ? nvalues : 0);
        // Values stay in draw order, neither sorted nor made unique, even for a histogram.
        for (int i = 0; i < nvalues; i++)
            s.values.push_back(Int32GetDatum(value()));
        for (int i = 0; i < nnumbers; i++)
            s.numbers.push_back(freq());
        /* Slots without values or numbers are written as such. */
        if (s.values.empty() && kind != STATISTIC_KIND_CORRELATION)
            s.values.push_back(Int32GetDatum(value()));
        // An MCV slot thus carries at least one value and one number, while a histogram may still
        // have no numbers.
        if (s.numbers.empty() && kind == STATISTIC_KIND_MCV)
            s.numbers.push_back(freq());
        return s;
    }

    StatsSpec stats(Oid lt)
    {
        // One time in three this lies between -1.1 and 0.1, mostly the negative form that means a
        // fraction of the row count. Otherwise it is an absolute count from 0 to 2999.
        float4 distinct = below(3) == 0 ? -freq() : (float4) below(3000);
        StatsSpec spec{freq(), distinct, {}};
        // Each slot is left out one time in four, independently, so about one row in sixteen has
        // neither.
        if (below(4) != 0)
            spec.slots.push_back(slot(STATISTIC_KIND_MCV, 0));
        if (below(4) != 0)
            spec.slots.push_back(slot(STATISTIC_KIND_HISTOGRAM, lt));
        return spec;
    }
};

// NaN fails both comparisons, so it is rejected as well.
bool is_probability(double p)
{
    return p >= 0.0 && p <= 1.0;
}

} // namespace

TEST_F(RandomStatistics, EstimatesStayProbabilities)
{
    check_in_template1(*db_, [] {
        InstallStatsHook();
        Oid eq = OperatorByName("=", INT4OID, INT4OID);
        Oid lt = OperatorByName("<", INT4OID, INT4OID);
        Oid ops[] = {eq, OperatorByName("<>", INT4OID, INT4OID), lt, OperatorByName(">", INT4OID, INT4OID),
                     OperatorByName("<=", INT4OID, INT4OID), OperatorByName(">=", INT4OID, INT4OID)};
        TypeCacheItem *t = lookup_type_cache(INT4OID, TYPECACHE_CMP_PROC_FINFO);
        Generator g(20261229);
        int errors = 0;
        // The same planner root serves all iterations; only the row counts and the statistics
        // change between them.
        PlannerInfo *root = FixtureRoot("qx_type", 0);
        /* Without indexes: the histogram ends are never probed. */
        find_base_rel(root, 1)->indexlist = NIL;
        for (int iter = 0; iter < 1500; iter++) {
            // Both counts may be 0, and they are drawn separately, so rows can exceed tuples.
            find_base_rel(root, 1)->tuples = g.below(5000);
            find_base_rel(root, 1)->rows = g.below(5000);
            // Without the clear, column 4 would keep its row from an earlier iteration whenever
            // the draw below gives it none.
            fixture_stats.clear();
            fixture_stats[3] = MakeStatsRow(g.stats(lt));
            if (g.below(3) != 0)
                fixture_stats[4] = MakeStatsRow(g.stats(lt));
            Node *a = (Node *) Column(3, INT4OID), *b = (Node *) Column(4, INT4OID);
            Node *k = (Node *) Int4Const(g.value());
            // An error abandons the remaining estimates of this iteration along with their random
            // draws, so the inputs of later iterations depend on where it was raised.
            std::string err = attempt([&] {
                for (Oid op : ops) {
                    double s = DatumGetFloat8(OidFunctionCall4Coll(get_oprrest(op), InvalidOid, PointerGetDatum(root),
                                                                   ObjectIdGetDatum(op),
                                                                   PointerGetDatum(list_make2(a, k)),
                                                                   Int32GetDatum(0)));
                    EXPECT_TRUE(is_probability(s)) << "restriction " << op << " gave " << s << " at " << iter;
                }
                double j = DatumGetFloat8(DirectFunctionCall5Coll(
                    eqjoinsel, InvalidOid, PointerGetDatum(root), ObjectIdGetDatum(eq),
                    PointerGetDatum(list_make2(a, b)), Int16GetDatum((int16) JoinKind::Inner), PointerGetDatum(nullptr)));
                EXPECT_TRUE(is_probability(j)) << "join gave " << j << " at " << iter;
                // Semi and anti joins need the join info, whose right-hand set identifies the
                // inner relation; the inner join above passes null instead. The join type given as
                // an argument must agree with the one stored here.
                SpecialJoinInfo *sj = makeNode(SpecialJoinInfo);
                sj->jointype = g.below(2) ? JoinKind::Semi : JoinKind::Anti;
                sj->min_righthand = sj->syn_righthand = bms_make_singleton(1);
                double semi = DatumGetFloat8(DirectFunctionCall5Coll(
                    eqjoinsel, InvalidOid, PointerGetDatum(root), ObjectIdGetDatum(eq),
                    PointerGetDatum(list_make2(a, b)), Int16GetDatum((int16) sj->jointype), PointerGetDatum(sj)));
                EXPECT_TRUE(is_probability(semi)) << "semi-join gave " << semi << " at " << iter;
                double ls, le, rs, re;
                Node *clause = (Node *) make_opclause(eq, BOOLOID, false, (Expr *) a, (Expr *) b, InvalidOid,
                                                      InvalidOid);
                mergejoinscansel(root, clause, INT4_BTREE_FAMILY, g.below(2) ? BTLessStrategyNumber
                                                                             : BTGreaterStrategyNumber,
                                 g.below(2) == 0, &ls, &le, &rs, &re);
                // Besides being probabilities, the start of each side's scan must lie strictly
                // before its end, so an empty range fails.
                EXPECT_TRUE(is_probability(ls) && is_probability(le) && is_probability(rs) && is_probability(re) &&
                            ls < le && rs < re)
                    << "merge " << ls << " " << le << " " << rs << " " << re << " at " << iter;
                double h = estimate_hash_bucketsize(root, a, 1 + g.below(4096));
                // The lower bound is above zero, so a bucket fraction of exactly 0 fails.
                EXPECT_TRUE(h >= 1.0e-6 && h <= 1.0) << "bucket " << h << " at " << iter;
                double groups = estimate_num_groups(root, list_make2(a, b), 1 + g.below(10000));
                EXPECT_GE(groups, 1.0) << iter;

                /* Element statistics: random most common elements, numbers and count histograms. */
                int nmcelem = g.below(12);
                std::vector<Datum> mcelem;
                for (int i = 0; i < nmcelem; i++)
                    mcelem.push_back(Int32GetDatum(g.value()));
                std::vector<float4> numbers;
                // Two times in three there is one number per element plus three extra, for example
                // 8 for 5 elements. Otherwise the count is 0 to 15 regardless of the elements.
                int nnumbers = g.below(3) == 0 ? g.below(16) : nmcelem + 3;
                for (int i = 0; i < nnumbers; i++)
                    numbers.push_back(g.freq());
                std::vector<float4> hist;
                int nhist = g.below(8);
                // Entries range from about -0.1 to 10.1 and are not put in ascending order.
                for (int i = 0; i < nhist; i++)
                    hist.push_back((float4) g.below(10) + g.freq());
                std::vector<Datum> elems;
                int nitems = g.below(10);
                for (int i = 0; i < nitems; i++)
                    elems.push_back(Int32GetDatum(g.value()));
                // Only the query elements are sorted, and their duplicates remain; the most common
                // elements are passed in draw order.
                std::sort(elems.begin(), elems.end(), [](Datum x, Datum y) {
                    return DatumGetInt32(x) < DatumGetInt32(y);
                });
                for (Oid op : {2750u, 2751u}) {
                    double s = mcelem_array_contain_overlap_selec(mcelem.data(), nmcelem, numbers.data(), nnumbers,
                                                                  elems.data(), nitems, op, &t->cmp_proc_finfo);
                    EXPECT_TRUE(is_probability(s)) << "contains/overlap gave " << s << " at " << iter;
                }
                double s = mcelem_array_contained_selec(mcelem.data(), nmcelem, numbers.data(), nnumbers,
                                                        elems.data(), nitems, hist.data(), nhist, &t->cmp_proc_finfo);
                EXPECT_TRUE(is_probability(s)) << "contained gave " << s << " at " << iter;
            });
            // Only the internal error SQLSTATE is tolerated; an error with any other code fails
            // the test, but the loop goes on.
            if (err != "ok") {
                EXPECT_EQ(err.substr(0, 5), "XX000") << err << " at " << iter;
                errors++;
            }
        }
        // The hook is a global pointer, so it is reset here to keep later planning in this process
        // from using the fixture's rows.
        get_relation_stats_hook = nullptr;
        // If all 1500 iterations ended in a tolerated error, the checks above could pass without
        // judging a complete set of estimates; one iteration that runs to its end satisfies this.
        EXPECT_LT(errors, 1500) << "every input failed: nothing was estimated";
    });
}
