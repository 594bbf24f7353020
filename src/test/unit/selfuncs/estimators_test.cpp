// The planner's estimators on synthetic statistics rows in a template1
// backend: each table of cases is one concern (variables, equality and
// ranges, scalar images, patterns, joins, groups and hash buckets, boolean,
// null and array tests).
#include "corvex.h"

#include "selfuncs_fixture.h"

#include "access/nbtree.h"
#include "fmgr.h"
#include "nodes/makefuncs.h"
#include "nodes/relation.h"
#include "optimizer/clauses.h"
#include "utils/nabstime.h"
#include "optimizer/pathnode.h"
#include "support/child_report.h"
#include "support/template1_checks.h"
#include "utils/builtins_info.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/selfuncs.h"
#include "utils/timestamp.h"
#include "utils/typcache.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Common suite for the tests below. Each test hands a lambda to check_in_template1 together with
// db_; the lambda captures nothing, so everything a case needs is built inside it or is global,
// like fixture_stats.
class Estimators : public Template1Suite<Estimators> {};

// Passed to mergejoinscansel in the Joins test, together with the less-than strategy, to say in
// which sort order the merge inputs are read.
constexpr Oid INT4_BTREE_FAMILY = 1976;

// Runs the three steps callers of the estimator go through: examine the expression, ask for its
// distinct count, release the statistics. The count is taken before the release because the
// examined variable still refers to the statistics row. isdefault reports whether the count is a
// guess.
double numdistinct(PlannerInfo *root, Node *expr, bool *isdefault)
{
    ExaminedVariable v;
    examine_variable(root, expr, 0, &v);
    double d = get_variable_numdistinct(&v, isdefault);
    ReleaseVariableStats(v);
    return d;
}

/* Selectivity of column <op> constant through the operator's restriction estimator. */
double restriction(PlannerInfo *root, Oid op, Node *left, Node *right)
{
    // The estimator is looked up from the operator, so one helper serves equality, range and
    // pattern operators alike. The argument list keeps left and right as given, which lets a case
    // put the column on either side. The default collation is passed for the text operators, and
    // the final 0 forces no particular relation to be the variable one.
    return DatumGetFloat8(OidFunctionCall4Coll(get_oprrest(op), DEFAULT_COLLATION_OID, PointerGetDatum(root),
                                               ObjectIdGetDatum(op), PointerGetDatum(list_make2(left, right)),
                                               Int32GetDatum(0)));
}

// Builds column statistics with a single most-common-values slot. The two vectors run in parallel:
// freqs[i] is the fraction of all rows holding vals[i]. For example {1, 2} with {0.3, 0.7} says
// 30% ones and 70% twos.
StatsSpec int4_mcv(float4 nullfrac, float4 distinct, std::vector<int32> vals, std::vector<float4> freqs)
{
    // The slot's operator is left 0. Histogram slots, in contrast, name their ordering operator.
    SlotSpec s{STATISTIC_KIND_MCV, 0, freqs, {}, INT4OID};
    for (int32 v : vals)
        s.values.push_back(Int32GetDatum(v));
    return {nullfrac, distinct, {s}};
}

// Builds a histogram slot. The bounds must already be sorted by ltop, because nothing here sorts
// them: ascending for the less-than operator, descending such as {20, 10, 0} for greater-than. N
// bounds make N - 1 bins of equal weight.
SlotSpec int4_histogram(Oid ltop, std::vector<int32> bounds)
{
    SlotSpec s{STATISTIC_KIND_HISTOGRAM, ltop, {}, {}, INT4OID};
    for (int32 v : bounds)
        s.values.push_back(Int32GetDatum(v));
    return s;
}

} // namespace

TEST_F(Estimators, VariableDistinctCountsAndRanges)
{
    check_in_template1(*db_, [] {
        // From here on, statistics come from fixture_stats, keyed by attribute number, so
        // fixture_stats[3] describes Column(3, ...). The hook is a global, which is why the test
        // clears it again at its end.
        InstallStatsHook();
        struct Case {
            const char *what;
            Oid type;
            double tuples;
            float4 *stadistinct; /* null: no statistics */
            double expect;
            bool isdefault;
        };
        // These are variables because the cases point at them: a null pointer means no statistics
        // row at all, which differs from a row holding some distinct count.
        float4 half = -0.5f, ten = 10.0f;
        // A negative count is a fraction of the rows: 0.5 x 1001 = 500.5, rounded up to 501.
        // Without statistics, 150 rows are few enough to be taken as all distinct and this does
        // not count as a default, while 1000 rows fall back to 200 and are flagged. An empty
        // relation gets the flagged 200 as well.
        Case cases[] = {
            {"boolean without statistics", BOOLOID, 1000, nullptr, 2, false},
            {"150 rows without statistics", INT4OID, 150, nullptr, 150, false},
            {"1000 rows without statistics", INT4OID, 1000, nullptr, 200, true},
            {"-0.5 of 1001 tuples", INT4OID, 1001, &half, 501, false},
            {"absolute 10 is kept past the rows", INT4OID, 5, &ten, 10, false},
            {"empty relation", INT4OID, 0, nullptr, 200, true},
        };
        for (const Case &c : cases) {
            // The tuple count belongs to the planner's relation, so each case needs a fresh root.
            PlannerInfo *root = FixtureRoot("qx_type", c.tuples);
            fixture_stats.clear();
            // A case without statistics must have no entry, not a zeroed one, hence the clear
            // above and the insertion only on request.
            if (c.stadistinct != nullptr)
                fixture_stats[3] = MakeStatsRow({0, *c.stadistinct, {}});
            bool isdefault;
            EXPECT_EQ(numdistinct(root, (Node *) Column(3, c.type), &isdefault), c.expect) << c.what;
            EXPECT_EQ(isdefault, c.isdefault) << c.what;
        }

        /* A unique one-column index gives the tuple count whatever the statistics say. */
        PlannerInfo *root = FixtureRoot("qx_type", 1000);
        // Hand-made index entry with only the fields this check relies on: one key column,
        // attribute 3, unique.
        IndexOptInfo *index = makeNode(IndexOptInfo);
        index->ncolumns = 1;
        index->column_attnos = palloc_array<int32>(1);
        index->column_attnos[0] = 3;
        index->unique = true;
        RelOptInfo *rel = find_base_rel(root, 1);
        rel->indexlist = list_make1(index);
        // These statistics claim 10 distinct values, so a result of 1000 can come only from the
        // unique index.
        fixture_stats[3] = MakeStatsRow({0, 10, {}});
        bool isdefault;
        EXPECT_EQ(numdistinct(root, (Node *) Column(3, INT4OID), &isdefault), 1000);
        /* Equality on it is 1 / tuples. */
        Oid eq = OperatorByName("=", INT4OID, INT4OID);
        EXPECT_DOUBLE_EQ(restriction(root, eq, (Node *) Column(3, INT4OID), (Node *) Int4Const(5)), 0.001);
        // Drops the made-up index, so that column 3 is no longer taken as unique in the checks
        // below.
        rel->indexlist = NIL;

        /* System columns: oid and ctid unique, tableoid one value, others unknown. */
        fixture_stats.clear();
        EXPECT_EQ(numdistinct(root, (Node *) Column(-2, OIDOID), &isdefault), 1000);
        EXPECT_EQ(numdistinct(root, (Node *) Column(-1, TIDOID), &isdefault), 1000);
        EXPECT_EQ(numdistinct(root, (Node *) Column(-7, OIDOID), &isdefault), 1);
        // 200 here is the flagged default for a relation of 1000 tuples.
        EXPECT_EQ(numdistinct(root, (Node *) Column(-3, XIDOID), &isdefault), 200);
        EXPECT_TRUE(isdefault);

        /* Ranges: a histogram under another ordering fails even with MCVs. */
        Oid lt = OperatorByName("<", INT4OID, INT4OID);
        Oid gt = OperatorByName(">", INT4OID, INT4OID);
        // The MCVs are out of order on purpose: the range must be found by comparing them all,
        // giving -3 and 50, not the first and last entries.
        StatsSpec spec = int4_mcv(0, 10, {7, -3, 50}, {0.2f, 0.1f, 0.1f});
        ExaminedVariable v;
        Datum min, max;
        fixture_stats[3] = MakeStatsRow(spec);
        examine_variable(root, (Node *) Column(3, INT4OID), 0, &v);
        // A fatal assertion, since min and max hold nothing usable if no range was found.
        ASSERT_TRUE(get_variable_range(root, &v, lt, &min, &max));
        EXPECT_EQ(DatumGetInt32(min), -3);
        EXPECT_EQ(DatumGetInt32(max), 50);
        // The histogram spans only 0 to 20, so the MCVs -3 and 50 must widen it at both ends and
        // the range stays the same as before.
        spec.slots.push_back(int4_histogram(lt, {0, 10, 20}));
        fixture_stats[3] = MakeStatsRow(spec);
        // The variable is examined anew after each change, because v still refers to the row that
        // was installed when it was last examined.
        examine_variable(root, (Node *) Column(3, INT4OID), 0, &v);
        ASSERT_TRUE(get_variable_range(root, &v, lt, &min, &max));
        EXPECT_EQ(DatumGetInt32(min), -3);
        EXPECT_EQ(DatumGetInt32(max), 50);
        // Same values, but sorted by greater-than. The range is asked for under less-than, and
        // answering from the MCVs alone would ignore the values the histogram stands for, so no
        // range may be returned.
        spec.slots[1] = int4_histogram(gt, {20, 10, 0});
        fixture_stats[3] = MakeStatsRow(spec);
        examine_variable(root, (Node *) Column(3, INT4OID), 0, &v);
        EXPECT_FALSE(get_variable_range(root, &v, lt, &min, &max));
        // Puts the global hook back, so that later lookups no longer read fixture_stats.
        get_relation_stats_hook = nullptr;
    });
}

TEST_F(Estimators, RestrictionVariablesAndTheIndexProbe)
{
    check_in_template1(*db_, [] {
        /* Both sides pseudo-constants, or both variables: no restriction variable. */
        PlannerInfo *root = FixtureRoot("qx_type", 100);
        ExaminedVariable v;
        Node *other;
        bool varonleft;
        EXPECT_FALSE(get_restriction_variable(root, list_make2(Int4Const(1), Int4Const(2)), 0, &v, &other,
                                              &varonleft));
        EXPECT_FALSE(get_restriction_variable(root, list_make2(Column(3, INT4OID), Column(4, INT4OID)), 0, &v,
                                              &other, &varonleft));
        // With the constant first, the column is still found; varonleft turns false so that the
        // caller knows the operator has to be commuted, and the other side comes back as the
        // constant.
        ASSERT_TRUE(get_restriction_variable(root, list_make2(Int4Const(1), Column(3, INT4OID)), 0, &v, &other,
                                             &varonleft));
        EXPECT_FALSE(varonleft);
        EXPECT_TRUE(IsA(other, Const));
        ReleaseVariableStats(v);
        /* A forced other relation makes the column a constant too. */
        EXPECT_FALSE(get_restriction_variable(root, list_make2(Column(3, INT4OID), Int4Const(1)), 2, &v, &other,
                                              &varonleft));
        // attempt turns the raised error into a string that starts with its SQLSTATE and message,
        // so one comparison checks both.
        std::string err = attempt([&] {
            get_join_variables(root, list_make1(Column(3, INT4OID)), nullptr, &v, &v, &varonleft);
        });
        EXPECT_EQ(err, "XX000 join operator should take two arguments / ");

        /* The B-tree probe: an empty index yields nothing; a full one its ends. */
        Oid oidlt = OperatorByName("<", OIDOID, OIDOID);
        // This level is planned from a real query, unlike the fixture root, because the probe
        // reads an actual index and needs the relation's own index list.
        PlannerInfo *empty = plan_query_level("SELECT * FROM qx_largeobject");
        examine_variable(empty, (Node *) Column(1, OIDOID), 0, &v);
        Datum min = 0, max = 0;
        // False tells the caller to keep the bounds it already has.
        EXPECT_FALSE(get_actual_variable_range(empty, &v, oidlt, &min, &max));
        ReleaseVariableStats(v);
        PlannerInfo *types = plan_query_level("SELECT * FROM qx_type");
        examine_variable(types, (Node *) Column(-2, OIDOID), 0, &v);
        ASSERT_TRUE(get_actual_variable_range(types, &v, oidlt, &min, &max));
        // The smallest oid in the table is that of the boolean type, which gives a known value for
        // the lower end. The upper end depends on the catalog's contents, so it is only checked to
        // be larger.
        EXPECT_EQ(DatumGetObjectId(min), BOOLOID);
        EXPECT_GT(DatumGetObjectId(max), DatumGetObjectId(min));
        Datum max_only = 0;
        // Passing null for min asks for one end only. Under greater-than the order is reversed, so
        // the last value of that order is the numerically smallest oid.
        ASSERT_TRUE(get_actual_variable_range(types, &v, OperatorByName(">", OIDOID, OIDOID), nullptr, &max_only));
        EXPECT_EQ(DatumGetObjectId(max_only), BOOLOID) << "the greater-than ordering's maximum is the smallest";
        ReleaseVariableStats(v);
    });
}

TEST_F(Estimators, EqualityAndInequality)
{
    check_in_template1(*db_, [] {
        InstallStatsHook();
        PlannerInfo *root = FixtureRoot("qx_type", 10000);
        Oid eq = OperatorByName("=", INT4OID, INT4OID);
        Oid ne = OperatorByName("<>", INT4OID, INT4OID);
        Oid lt = OperatorByName("<", INT4OID, INT4OID);
        Oid gt = OperatorByName(">", INT4OID, INT4OID);
        Node *col = (Node *) Column(3, INT4OID);
        // A typed null: the value 0 is meaningless, the first of the two closing flags marks it
        // null.
        Node *null_int4 = (Node *) makeConst(INT4OID, -1, InvalidOid, 4, 0, true, true);
        struct Case {
            const char *what;
            StatsSpec stats;
            Oid op;
            Node *left, *right;
            double expect;
        };
        // The frequencies sum to 0.5 and 0.1 of the rows are null, which leaves 0.4 for the other
        // 14 - 4 = 10 values, or 0.04 each.
        StatsSpec four = int4_mcv(0.1f, 14, {1, 2, 3, 4}, {0.2f, 0.15f, 0.1f, 0.05f});
        // The same sum of 0.5, so the share per remaining value is again 0.04. It exceeds the
        // smallest MCV frequency 0.03, and a value outside the list cannot be more frequent than
        // one inside it, so 0.03 is the answer.
        StatsSpec capped = int4_mcv(0.1f, 14, {1, 2, 3, 4}, {0.2f, 0.15f, 0.12f, 0.03f});
        // Null fraction and distinct count but no slots. A range then gets half of the non-null
        // rows: 0.5 x (1 - 0.2) = 0.4.
        StatsSpec bare{0.2f, 10, {}};
        // A parameter's value is unknown at planning time, so the estimate cannot look it up in
        // the MCV list and averages over all distinct values.
        Param *param = makeNode(Param);
        param->paramkind = PARAM_EXECUTOR;
        param->paramtype = INT4OID;
        param->paramtypmod = -1;
        // Two rows are easy to misread. The negation is 1 - 0.2 = 0.8, without taking off the null
        // fraction of 0.1. The parameter gives 0.9 / 14, about 0.064, which stays below the top
        // frequency 0.2, so the cap does not change it.
        Case cases[] = {
            {"null constant", four, eq, col, null_int4, 0.0},
            {"the MCV of frequency 0.2", four, eq, col, (Node *) Int4Const(1), 0.2},
            {"MCV on the right", four, eq, (Node *) Int4Const(2), col, 0.15},
            {"not an MCV: (1 - 0.5 - 0.1) / 10", four, eq, col, (Node *) Int4Const(9), 0.04},
            {"not an MCV, capped by the smallest", capped, eq, col, (Node *) Int4Const(9), 0.03},
            {"negation of an MCV", four, ne, col, (Node *) Int4Const(1), 0.8},
            {"less than, no histogram nor MCVs", bare, lt, col, (Node *) Int4Const(5), 0.4},
            {"less than a null", bare, lt, col, null_int4, 0.0},
            {"commuted: 5 > col", bare, gt, (Node *) Int4Const(5), col, 0.4},
            {"equal to a parameter: (1 - 0.1) / 14 capped by the top MCV", four, eq, col, (Node *) param,
             0.9 / 14},
        };
        for (const Case &c : cases) {
            fixture_stats[3] = MakeStatsRow(c.stats);
            // The tolerance absorbs the float4 storage of the statistics: 0.1f widened to double
            // is not exactly 0.1.
            EXPECT_NEAR(restriction(root, c.op, c.left, c.right), c.expect, 1e-7) << c.what;
        }
        /* Without statistics: 1 / 200 for a parameter, 1/3 for a range, 0.995 for <>. */
        fixture_stats.clear();
        EXPECT_DOUBLE_EQ(restriction(root, eq, col, (Node *) param), 0.005);
        EXPECT_DOUBLE_EQ(restriction(root, lt, col, (Node *) Int4Const(1)), SEL_DEFAULT_INEQUALITY);
        EXPECT_DOUBLE_EQ(restriction(root, ne, col, (Node *) Int4Const(1)), 0.995);

        /* Histogram bins: a quarter of 0..100 below 25; past the ends 0.0001 and 0.9999. */
        fixture_stats[3] = MakeStatsRow({0, -1, {int4_histogram(lt, {0, 25, 50, 75, 100})}});
        struct Range {
            Oid op;
            int32 k;
            double expect;
        } ranges[] = {{lt, 25, 0.25}, {lt, 30, 0.3}, {gt, 30, 0.7}, {lt, -5, 0.0001}, {lt, 500, 0.9999},
                      {gt, 500, 0.0001}};
        for (const Range &r : ranges)
            EXPECT_NEAR(restriction(root, r.op, col, (Node *) Int4Const(r.k)), r.expect, 1e-9) << r.k;
        /* Equal neighbouring bounds around the constant interpolate with 0.5. */
        fixture_stats[3] = MakeStatsRow({0, -1, {int4_histogram(lt, {0, 10, 10, 20, 30})}});
        // The expected 0.25 is one bin of four: the bin from 0 to 10 counts in full and the
        // zero-width bin from 10 to 10 adds nothing.
        EXPECT_NEAR(restriction(root, lt, col, (Node *) Int4Const(10)), 0.25, 1e-9);
        get_relation_stats_hook = nullptr;
    });
}

TEST_F(Estimators, AHistogramEndReadFromTheIndex)
{
    check_in_template1(*db_, [] {
        /*
         * oid < 3 against bounds 5..30: below every bound. Through the oid
         * index the actual minimum (16) is still above it, so the histogram
         * part is exactly 0; without the index it is 0.0001.
         */
        InstallStatsHook();
        // A really planned query, since the estimator has to open the index on oid to find the
        // actual minimum.
        PlannerInfo *root = plan_query_level("SELECT * FROM qx_type");
        Oid oidlt = OperatorByName("<", OIDOID, OIDOID);
        SlotSpec hist{STATISTIC_KIND_HISTOGRAM, oidlt, {}, {}, OIDOID};
        for (Oid o : {5, 10, 20, 30})
            hist.values.push_back(ObjectIdGetDatum(o));
        // The negative key is the attribute number of the system column oid, matching Column(-2,
        // ...) below.
        fixture_stats[-2] = MakeStatsRow({0, -1, {hist}});
        Node *col = (Node *) Column(-2, OIDOID);
        Node *three = (Node *) makeConst(OIDOID, -1, InvalidOid, 4, ObjectIdGetDatum(3), false, true);
        // Compared exactly: a tolerance could hide the difference from the 0.0001 that the
        // histogram alone gives.
        EXPECT_EQ(restriction(root, oidlt, col, three), 0.0);
        // Takes the index away while keeping the statistics, so the second estimate differs from
        // the first only by the missing probe.
        find_base_rel(root, 1)->indexlist = NIL;
        EXPECT_DOUBLE_EQ(restriction(root, oidlt, col, three), 0.0001);
        get_relation_stats_hook = nullptr;
    });
}

TEST_F(Estimators, ScalarImages)
{
    check_in_template1(*db_, [] {
        // Each row is a value between two bounds, followed by the three expected images. The
        // images are fractions on a common scale, and only their relative positions matter to the
        // caller.
        struct Case {
            const char *value, *lo, *hi;
            double sv, sl, sh;
        } cases[] = {
            {"15", "10", "19", 0.5, 0.0, 0.9},
            {"$", "#", "%", 4.0 / 96, 3.0 / 96, 5.0 / 96},
            {"apple", "ant", "axe", convert_one_string_to_scalar("pple", 'a', 'z'),
             convert_one_string_to_scalar("nt", 'a', 'z'), convert_one_string_to_scalar("xe", 'a', 'z')},
            {"", "", "", 0, 0, 0},
        };
        for (const Case &c : cases) {
            double sv, sl, sh;
            convert_string_to_scalar(c.value, &sv, c.lo, &sl, c.hi, &sh);
            EXPECT_NEAR(sv, c.sv, 1e-12) << c.value;
            EXPECT_NEAR(sl, c.sl, 1e-12) << c.value;
            EXPECT_NEAR(sh, c.sh, 1e-12) << c.value;
        }
        /* The range a..x widens to a..z: base 26. */
        EXPECT_NEAR(convert_one_string_to_scalar("b", 'a', 'z'), 1.0 / 26, 1e-12);
        /* Twenty characters decide; the 21st does not. */
        EXPECT_EQ(convert_one_string_to_scalar("aaaaaaaaaaaaaaaaaaaab", 'a', 'z'),
                  convert_one_string_to_scalar("aaaaaaaaaaaaaaaaaaaac", 'a', 'z'));
        // Here the strings differ in the 20th character. The leading a's contribute zero, so the
        // images are about 1/26^20 and 2/26^20: tiny, but distinct as doubles because no larger
        // term swallows them.
        EXPECT_NE(convert_one_string_to_scalar("aaaaaaaaaaaaaaaaaaab", 'a', 'z'),
                  convert_one_string_to_scalar("aaaaaaaaaaaaaaaaaaac", 'a', 'z'));
        /* Bytes: ten decide. */
        const unsigned char b1[] = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b";
        const unsigned char b2[] = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0c";
        // All 11 bytes are passed, yet the only difference is in the last one, so the images must
        // be equal.
        EXPECT_EQ(convert_one_bytea_to_scalar(b1, 11, 0, 255), convert_one_bytea_to_scalar(b2, 11, 0, 255));
        // Starting the second array one byte later makes the inputs differ from their first byte
        // on, 1 against 2.
        EXPECT_NE(convert_one_bytea_to_scalar(b1, 10, 0, 255), convert_one_bytea_to_scalar(b2 + 1, 10, 0, 255));
        EXPECT_EQ(convert_one_bytea_to_scalar(b1, 0, 0, 255), 0.0);

        // One month counts as 365.25 / 12 = 30.4375 days: 30.4375 x 86400 seconds = 2629800
        // seconds, expressed in microseconds.
        IntervalValue month{0, 0, 1};
        EXPECT_EQ(convert_timevalue_to_scalar(PointerGetDatum(&month), INTERVALOID), 2629800000000.0);
        // The first member is the status: with 0 the two ends are ignored and the image is 0.
        TimeIntervalData invalid{0, {10, 20}};
        EXPECT_EQ(convert_timevalue_to_scalar(PointerGetDatum(&invalid), TINTERVALOID), 0.0);
        // With status 1 the image is the length: 25 - 10 = 15 seconds, in microseconds.
        TimeIntervalData valid{1, {10, 25}};
        EXPECT_EQ(convert_timevalue_to_scalar(PointerGetDatum(&valid), TINTERVALOID), 15000000.0);
        // The value lies above 2^31, so it would come out negative if the oid were read as a
        // signed integer.
        EXPECT_EQ(convert_numeric_to_scalar(ObjectIdGetDatum(4000000000u), OIDOID), 4000000000.0);

        double sv, sl, sh;
        Datum lo = PointerGetDatum(cstring_to_text("a")), hi = PointerGetDatum(cstring_to_text("b"));
        // The value is a timestamp but the bounds are text. The error names type 25, which is
        // text, so it is raised for the bounds and not for the value.
        EXPECT_EQ(attempt([&] { convert_to_scalar(Int64GetDatum(0), TIMESTAMPOID, &sv, lo, hi, TEXTOID, &sl, &sh); }),
                  "XX000 unsupported type: 25 / ");
        // A type without a scalar image is no error: the function returns false, and it also sets
        // the three outputs to 0 so that the caller never reads stale numbers.
        EXPECT_FALSE(convert_to_scalar(lo, UUIDOID, &sv, lo, hi, UUIDOID, &sl, &sh));
        EXPECT_EQ(sv + sl + sh, 0.0);
    });
}

TEST_F(Estimators, PatternPrefixesAndWeights)
{
    check_in_template1(*db_, [] {
        // rest is the selectivity of what the prefix does not cover. A fixed character weighs 0.2,
        // _ 0.9 and % 5, and the product is capped at 1. Wildcards leading the remainder are
        // skipped, so %abc gives 0.2^3 = 0.008, ab%c_ gives 0.2 x 0.9 = 0.18, and a_c% gives 0.2 x
        // 5 = 1.
        struct Case {
            const char *pattern;
            PatternKind kind;
            const char *prefix; /* null: none */
            PrefixMatch status;
            double rest;
        } cases[] = {
            {"abc", PatternKind::Like, "abc", PrefixMatch::Exact, 1.0},
            {"", PatternKind::Like, "", PrefixMatch::Exact, 1.0},
            {"abc%", PatternKind::Like, "abc", PrefixMatch::Partial, 1.0},
            {"%abc", PatternKind::Like, "", PrefixMatch::None, 0.008},
            {"a_c%", PatternKind::Like, "a", PrefixMatch::Partial, 1.0},
            {"ab%c_", PatternKind::Like, "ab", PrefixMatch::Partial, 0.18},
            {"a\\%b%", PatternKind::Like, "a%b", PrefixMatch::Partial, 1.0},
            {"abc%", PatternKind::LikeCaseInsensitive, "", PrefixMatch::None, 0.04},
            {"12a%", PatternKind::LikeCaseInsensitive, "12", PrefixMatch::Partial, 1.0},
            {"x(b|c)", PatternKind::Regex, nullptr, PrefixMatch::None, 0.4},
            {"x(b|c)$", PatternKind::Regex, nullptr, PrefixMatch::None, 0.08},
            {"^abcdef", PatternKind::Regex, "abcdef", PrefixMatch::Partial, 1.0},
            {"^ab$", PatternKind::Regex, "ab", PrefixMatch::Exact, 1.0},
        };
        for (const Case &c : cases) {
            Const *patt = string_to_const(c.pattern, TEXTOID);
            Const *prefix = nullptr;
            // Neither starting value is a legal result, so an output the function forgot to set
            // shows up in the checks below.
            double rest = -1;
            PrefixMatch status = pattern_fixed_prefix(patt, c.kind, DEFAULT_COLLATION_OID, &prefix, &rest);
            EXPECT_EQ(status, c.status) << c.pattern;
            EXPECT_NEAR(rest, c.rest, 1e-12) << c.pattern;
            if (c.prefix == nullptr)
                EXPECT_EQ(prefix, nullptr) << c.pattern;
            else {
                ASSERT_NE(prefix, nullptr) << c.pattern;
                EXPECT_STREQ(text_to_cstring(DatumGetTextPP(prefix->constvalue)), c.prefix) << c.pattern;
            }
        }
        // prefix_len is the number of leading characters already accounted for by a fixed prefix;
        // their weight of 0.2 each is divided out again.
        struct Weight {
            const char *pattern;
            int prefix_len;
            double expect;
        } weights[] = {
            {"x(b|c)", 0, 0.4}, {"x(b|c)$", 0, 0.08}, {"abcdef", 2, 0.00032 / 0.04}, {"a[bc]d", 0, 0.05},
            {"a[^bc]d$", 0, 0.03}, {"a.b*$", 0, 0.2 * 0.9 * 0.2 * 2.0}, {"a{2,3}$", 0, 0.4}, {"\\$", 0, 1.0},
            {"$", 0, 1.0}, {"abc", 3, 1.0},
        };
        for (const Weight &w : weights)
            EXPECT_NEAR(regex_selectivity(w.pattern, (int) strlen(w.pattern), false, w.prefix_len), w.expect, 1e-12)
                << w.pattern;
        // A lone escape character has nothing to escape: it must neither add a weight nor read
        // beyond the given length.
        EXPECT_NEAR(like_selectivity("\\", 1), 1.0, 0);

        Const *prefix;
        // Bytes have no case and no character set, so only plain LIKE is defined on them; the two
        // other kinds must be refused. The null in the last argument is allowed when the caller
        // does not want the remaining selectivity.
        Const *bytes = makeConst(BYTEAOID, -1, InvalidOid, -1, DirectFunctionCall1(byteain, CStringGetDatum("ab%")),
                                 false, false);
        EXPECT_EQ(attempt([&] {
                      pattern_fixed_prefix(bytes, PatternKind::LikeCaseInsensitive, InvalidOid, &prefix, nullptr);
                  }),
                  "0A000 case insensitive matching not supported on type bytea / ");
        EXPECT_EQ(attempt([&] { pattern_fixed_prefix(bytes, PatternKind::Regex, InvalidOid, &prefix, nullptr); }),
                  "0A000 regular-expression matching not supported on type bytea / ");
        // Caught as a structured error, because this check also needs the hint. Ignoring case
        // depends on the collation, so an invalid one has to raise an error instead of falling
        // back to some default.
        std::optional<CaughtError> err = catch_error([&] {
            pattern_fixed_prefix(string_to_const("a%", TEXTOID), PatternKind::LikeCaseInsensitive, InvalidOid,
                                 &prefix, nullptr);
        });
        // The error left the function by a throw, so any lightweight locks held at that point are
        // released here before the backend goes on.
        LWLockReleaseAll();
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "42P22");
        EXPECT_EQ(err->message, "could not determine which collation to use for ILIKE");
        EXPECT_EQ(err->hint, "Use the COLLATE clause to set the collation explicitly.");
    });
}

TEST_F(Estimators, GreaterStrings)
{
    check_in_template1(*db_, [] {
        // make_greater_string uses the less-than function to verify that its candidate really
        // sorts after the input, so the function must match the constant's type.
        ResolvedFunction textlt, bytealt;
        fmgr_info(get_opcode(OperatorByName("<", TEXTOID, TEXTOID)), &textlt);
        fmgr_info(get_opcode(OperatorByName("<", BYTEAOID, BYTEAOID)), &bytealt);
        // Under the C collation bytes are compared directly, so raising the last byte, c to d, is
        // enough.
        Const *g = make_greater_string(string_to_const("abc", TEXTOID), &textlt, C_COLLATION_OID);
        ASSERT_NE(g, nullptr);
        EXPECT_STREQ(text_to_cstring(DatumGetTextPP(g->constvalue)), "abd");
        auto bytea_const = [](const char *escaped) {
            return makeConst(BYTEAOID, -1, InvalidOid, -1, DirectFunctionCall1(byteain, CStringGetDatum(escaped)),
                             false, false);
        };
        // ff is the highest byte and cannot be raised. It is cut off and the byte before it is
        // raised instead, so 61ff becomes 62, which is still greater than every string starting
        // with 61ff.
        g = make_greater_string(bytea_const("\\x61ff"), &bytealt, InvalidOid);
        ASSERT_NE(g, nullptr);
        EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(byteaout, g->constvalue)), "\\x62");
        // When every byte is ff nothing is left to raise, and null tells the caller that there is
        // no upper bound.
        EXPECT_EQ(make_greater_string(bytea_const("\\xff"), &bytealt, InvalidOid), nullptr);
    });
}

TEST_F(Estimators, Joins)
{
    check_in_template1(*db_, [] {
        InstallStatsHook();
        PlannerInfo *root = FixtureRoot("qx_type", 1000);
        Oid eq = OperatorByName("=", INT4OID, INT4OID);
        struct Case {
            const char *what;
            StatsSpec *s1, *s2; /* null: no statistics */
            double expect;
        };
        // nd100 has half of its rows null. Its join with nd400 gives 0.5 x 1 divided by the larger
        // distinct count, 400, which is 0.00125.
        StatsSpec nd100{0.5f, 100, {}}, nd400{0, 400, {}};
        // The two MCV lists cover all rows, 0.3 + 0.7 and 0.2 + 0.8, so nothing is left for
        // unlisted values and the result is the product of the matched frequencies alone.
        StatsSpec m1 = int4_mcv(0, 2, {1, 2}, {0.3f, 0.7f});
        StatsSpec m2 = int4_mcv(0, 2, {1, 3}, {0.2f, 0.8f});
        // Lists the value 1 twice. If one outer MCV could match both entries, the result would be
        // 0.3 x (0.2 + 0.8) = 0.3 instead of 0.06.
        StatsSpec twice = int4_mcv(0, 2, {1, 1}, {0.2f, 0.8f});
        Case cases[] = {
            {"no statistics", nullptr, nullptr, 0.005},
            {"null fractions 0.5 and 0, distincts 100 and 400", &nd100, &nd400, 0.5 / 400},
            {"a shared MCV: 0.3 x 0.2", &m1, &m2, 0.3 * 0.2},
            {"an MCV matches once", &m1, &twice, 0.3 * 0.2},
        };
        for (const Case &c : cases) {
            fixture_stats.clear();
            if (c.s1 != nullptr)
                fixture_stats[3] = MakeStatsRow(*c.s1);
            if (c.s2 != nullptr)
                fixture_stats[4] = MakeStatsRow(*c.s2);
            ExaminedVariable v1, v2;
            examine_variable(root, (Node *) Column(3, INT4OID), 0, &v1);
            examine_variable(root, (Node *) Column(4, INT4OID), 0, &v2);
            EXPECT_NEAR(eqjoinsel_inner(eq, &v1, &v2), c.expect, 1e-7) << c.what;
        }

        /* Semi-joins: defaults give 0.5 of the non-null outer rows; the inner list is cut to nd2. */
        fixture_stats.clear();
        // A distinct count of 0 means unknown, so the estimate is the default: half of the 1 - 0.2
        // non-null rows, or 0.4.
        fixture_stats[3] = MakeStatsRow({0.2f, 0, {}});
        ExaminedVariable v1, v2;
        examine_variable(root, (Node *) Column(3, INT4OID), 0, &v1);
        examine_variable(root, (Node *) Column(4, INT4OID), 0, &v2);
        EXPECT_NEAR(eqjoinsel_semi(eq, &v1, &v2, find_base_rel(root, 1)), 0.4, 1e-7);
        fixture_stats[3] = MakeStatsRow(int4_mcv(0, 4, {1, 2}, {0.3f, 0.2f}));
        fixture_stats[4] = MakeStatsRow(int4_mcv(0, 2, {1, 2}, {0.5f, 0.5f}));
        examine_variable(root, (Node *) Column(3, INT4OID), 0, &v1);
        examine_variable(root, (Node *) Column(4, INT4OID), 0, &v2);
        /*
         * Both MCVs match: 0.5 matched; of the distinct values 4 - 2 outer
         * against 2 - 2 inner remain, so none of the uncertain 0.5 counts.
         */
        EXPECT_NEAR(eqjoinsel_semi(eq, &v1, &v2, find_base_rel(root, 1)), 0.5, 1e-7);
        // A copy, so that the row count of the root's own relation stays 1000 for the calls that
        // follow.
        RelOptInfo small = *find_base_rel(root, 1);
        small.rows = 1;
        /* An inner input of one row: its list is cut to the first MCV, which matches 0.3. */
        EXPECT_NEAR(eqjoinsel_semi(eq, &v1, &v2, &small), 0.3, 1e-7);
        /* Without a commutator (operator 0) the MCVs are not matched: 2 / 4 of the outer rows. */
        EXPECT_NEAR(eqjoinsel_semi(InvalidOid, &v1, &v2, find_base_rel(root, 1)), 0.5, 1e-7);
        ReleaseVariableStats(v1);
        ReleaseVariableStats(v2);

        /* A self merge join keeps 0, 1, 0, 1; a left side wholly below the right stops early. */
        Oid lt = OperatorByName("<", INT4OID, INT4OID);
        fixture_stats.clear();
        fixture_stats[3] = MakeStatsRow({0, -1, {int4_histogram(lt, {0, 25, 50, 75, 100})}});
        fixture_stats[4] = MakeStatsRow({0, -1, {int4_histogram(lt, {200, 225, 250, 275, 300})}});
        // Builds the clause "column l = column r", estimates which part of each sorted input a
        // merge join reads, and returns the four fractions as one string, so that a failure shows
        // them together. The order is left start, left end, right start, right end.
        auto merge = [&](int16 l, int16 r) {
            OpExpr *clause = (OpExpr *) make_opclause(eq, BOOLOID, false, (Expr *) Column(l, INT4OID),
                                                      (Expr *) Column(r, INT4OID), InvalidOid, InvalidOid);
            double ls, le, rs, re;
            mergejoinscansel(root, (Node *) clause, INT4_BTREE_FAMILY, BTLessStrategyNumber, false, &ls, &le, &rs,
                             &re);
            char buf[96];
            snprintf(buf, sizeof(buf), "%g %g %g %g", ls, le, rs, re);
            return std::string(buf);
        };
        EXPECT_EQ(merge(3, 3), "0 1 0 1");
        // The left input spans 0 to 100 and the right one 200 to 300. Nearly all left rows pass
        // before the first possible match, hence the start of 0.9999, and the right scan can stop
        // right after its beginning, at 0.0001. Of the two starts only the larger is kept and the
        // other becomes 0; of the two ends only the smaller is kept and the other becomes 1.
        EXPECT_EQ(merge(3, 4), "0.9999 1 0 0.0001");
        EXPECT_EQ(merge(3, 5), "0 1 0 1") << "a side without statistics leaves the defaults";
        get_relation_stats_hook = nullptr;
    });
}

TEST_F(Estimators, GroupsAndHashBuckets)
{
    check_in_template1(*db_, [] {
        InstallStatsHook();
        PlannerInfo *root = FixtureRoot("qx_type", 100000);
        Node *a = (Node *) Column(3, INT4OID), *b = (Node *) Column(4, INT4OID);
        // A volatile call may return a new value for every row, so grouping by it yields as many
        // groups as input rows.
        Node *random_call = (Node *) makeFuncExpr(1598 /* random() */, FLOAT8OID, NIL, InvalidOid, InvalidOid,
                                                  COERCIONFORM_CALL);
        // nd_a and nd_b are the distinct counts of columns 3 and 4, where 0 means that the column
        // gets no statistics row.
        struct Case {
            const char *what;
            float4 nd_a, nd_b;
            List *exprs;
            double input_rows, expect;
        } cases[] = {
            {"no expressions", 0, 0, NIL, 100, 1},
            {"a constant", 0, 0, list_make1(Int4Const(1)), 100, 1},
            {"random()", 0, 0, list_make1(random_call), 777, 777},
            {"two booleans", 0, 0, list_make2(Column(5, BOOLOID), Column(6, BOOLOID)), 3, 3},
            {"1000 x 1000 on 100000 rows", 1000, 1000, list_make2(a, b), 100000, 10000},
            {"50000 x 2", 50000, 2, list_make2(a, b), 100000, 50000},
            {"a, a counted once", 1000, 1000, list_make2(a, a), 100000, 1000},
            {"capped by the input rows", 1000, 1000, list_make1(a), 10, 10},
        };
        for (const Case &c : cases) {
            fixture_stats.clear();
            if (c.nd_a > 0)
                fixture_stats[3] = MakeStatsRow({0, c.nd_a, {}});
            if (c.nd_b > 0)
                fixture_stats[4] = MakeStatsRow({0, c.nd_b, {}});
            EXPECT_EQ(estimate_num_groups(root, c.exprs, c.input_rows), c.expect) << c.what;
        }
        /* A relation whose restrictions keep 10% of its rows gives 10% of its values. */
        find_base_rel(root, 1)->rows = 10000;
        fixture_stats[3] = MakeStatsRow({0, 1000, {}});
        EXPECT_EQ(estimate_num_groups(root, list_make1(a), 100000), 100);
        // Back to all rows, since a reduced row count would scale the distinct values in the
        // bucket checks below too.
        find_base_rel(root, 1)->rows = 100000;

        fixture_stats.clear();
        // With only a default distinct count the answer is a fixed, cautious 0.1.
        EXPECT_EQ(estimate_hash_bucketsize(root, a, 1024), 0.1);
        fixture_stats[3] = MakeStatsRow({0, 1000, {}});
        // With more buckets than values each value has a bucket to itself: 1 / 1000. With 10
        // buckets, in the next check, the bucket count decides: 1 / 10.
        EXPECT_DOUBLE_EQ(estimate_hash_bucketsize(root, a, 1024), 0.001);
        EXPECT_DOUBLE_EQ(estimate_hash_bucketsize(root, a, 10), 0.1);
        // The average value has 1/1000 of the rows, while the most common one has 0.01, ten times
        // as much. The estimate is scaled up by that ratio, 0.001 x 10 = 0.01, to allow for the
        // skewed bucket.
        fixture_stats[3] = MakeStatsRow(int4_mcv(0, 1000, {7}, {0.01f}));
        EXPECT_NEAR(estimate_hash_bucketsize(root, a, 1024), 0.01, 1e-9);
        // The plain quotient would be 1e-9; the result is not allowed to drop below 1.0e-6.
        fixture_stats[3] = MakeStatsRow({0, 1e9f, {}});
        EXPECT_EQ(estimate_hash_bucketsize(root, a, 1e9), 1.0e-6);
        get_relation_stats_hook = nullptr;
    });
}

TEST_F(Estimators, BooleanNullAndArrayTests)
{
    check_in_template1(*db_, [] {
        InstallStatsHook();
        PlannerInfo *root = FixtureRoot("qx_type", 1000);
        Node *flag = (Node *) Column(5, BOOLOID);
        // Only false is listed, so the share of true must be derived: 1 - 0.7 - 0.1 null = 0.2.
        // Each "is not" test is the complement and includes the nulls, for example not true = 0.7
        // + 0.1 = 0.8.
        SlotSpec bool_mcv{STATISTIC_KIND_MCV, 0, {0.7f}, {BoolGetDatum(false)}, BOOLOID};
        fixture_stats[5] = MakeStatsRow({0.1f, 2, {bool_mcv}});
        struct BoolCase {
            int kind;
            double expect;
        } bools[] = {{BOOLTEST_IS_TRUE, 0.2},      {BOOLTEST_IS_NOT_TRUE, 0.8},     {BOOLTEST_IS_FALSE, 0.7},
                     {BOOLTEST_IS_NOT_FALSE, 0.3}, {BOOLTEST_IS_UNKNOWN, 0.1},      {BOOLTEST_IS_NOT_UNKNOWN, 0.9}};
        for (const BoolCase &c : bools)
            EXPECT_NEAR(booltestsel(root, c.kind, flag, 0, JoinKind::Inner, nullptr), c.expect, 1e-7) << c.kind;
        // Without MCVs the non-null rows are split evenly: (1 - 0.2) / 2 = 0.4.
        fixture_stats[5] = MakeStatsRow({0.2f, 2, {}});
        EXPECT_NEAR(booltestsel(root, BOOLTEST_IS_TRUE, flag, 0, JoinKind::Inner, nullptr), 0.4, 1e-7);
        EXPECT_NEAR(nulltestsel(root, NULLTEST_IS_NULL, flag, 0, JoinKind::Inner, nullptr), 0.2, 1e-7);
        EXPECT_NEAR(nulltestsel(root, NULLTEST_IS_NOT_NULL, flag, 0, JoinKind::Inner, nullptr), 0.8, 1e-7);
        // 9 is none of the six test kinds, so it must reach the error branch.
        EXPECT_EQ(attempt([&] { booltestsel(root, 9, flag, 0, JoinKind::Inner, nullptr); }),
                  "XX000 unrecognized booltesttype: 9 / ");
        fixture_stats.clear();
        EXPECT_DOUBLE_EQ(nulltestsel(root, NULLTEST_IS_NULL, flag, 0, JoinKind::Inner, nullptr), 0.005);
        EXPECT_DOUBLE_EQ(nulltestsel(root, NULLTEST_IS_NOT_NULL, flag, 0, JoinKind::Inner, nullptr), 0.995);
        EXPECT_DOUBLE_EQ(booltestsel(root, BOOLTEST_IS_UNKNOWN, flag, 0, JoinKind::Inner, nullptr), 0.005);

        /* Arrays of constants: twenty values each an MCV of 0.1. */
        std::vector<int32> twenty;
        std::vector<float4> tenths;
        for (int i = 1; i <= 20; i++) {
            twenty.push_back(i);
            tenths.push_back(i <= 3 ? 0.1f : 0.1f);
        }
        // The frequencies add up to 2, which no real column could have. That is intended: it
        // pushes the plain sum over the array below out of the valid range.
        fixture_stats[3] = MakeStatsRow(int4_mcv(0, 30, twenty, tenths));
        Oid eq = OperatorByName("=", INT4OID, INT4OID), ne = OperatorByName("<>", INT4OID, INT4OID);
        // Builds "column 3 op ANY (array)" when useOr is true and "op ALL (array)" when it is
        // false. The node is made by hand, so the operator's function has to be filled in as well.
        auto saop = [&](Oid op, bool useOr, Node *array) {
            ScalarArrayOpExpr *e = makeNode(ScalarArrayOpExpr);
            e->opno = op;
            e->opfuncid = get_opcode(op);
            e->useOr = useOr;
            e->args = list_make2(Column(3, INT4OID), array);
            return scalararraysel(root, e, false, 0, JoinKind::Inner, nullptr);
        };
        Node *null_array = (Node *) makeConst(INT4ARRAYOID, -1, InvalidOid, -1, 0, true, false);
        // Equal values exclude each other, so the probabilities are simply added: 3 x 0.1.
        EXPECT_NEAR(saop(eq, true, (Node *) Int4ArrayConst({1, 2, 3})), 0.3, 1e-7);
        // The sum would be 20 x 0.1 = 2, which is no probability, so the estimate falls back to
        // treating the elements as independent: 1 - 0.9^20, about 0.88.
        EXPECT_NEAR(saop(eq, true, (Node *) Int4ArrayConst(twenty)), 1 - pow(0.9, 20), 1e-6);
        // Differing from all three excludes three disjoint sets of rows: 1 - 3 x 0.1 = 0.7.
        EXPECT_NEAR(saop(ne, false, (Node *) Int4ArrayConst({1, 2, 3})), 0.7, 1e-7);
        EXPECT_EQ(saop(eq, true, null_array), 0.0);
        // Over an empty array ANY is false for each row and ALL is true for each row, hence 0 here
        // and 1 in the next check.
        EXPECT_EQ(saop(eq, true, (Node *) Int4ArrayConst({})), 0.0);
        EXPECT_EQ(saop(eq, false, (Node *) Int4ArrayConst({})), 1.0);

        /* Containment without statistics: 0.005 per distinct element; a null element in @> gives 0. */
        TypeCacheItem *t = lookup_type_cache(INT4OID, TYPECACHE_CMP_PROC_FINFO);
        // Sorted, with 2 appearing twice; the duplicate must count once. Three distinct elements
        // give 0.005^3 = 1.25e-07 for containment and 1 - 0.995^3 for overlap.
        Datum elems[] = {Int32GetDatum(1), Int32GetDatum(2), Int32GetDatum(2), Int32GetDatum(3)};
        constexpr Oid CONTAINS = 2751, OVERLAP = 2750, CONTAINED = 2752;
        EXPECT_NEAR(mcelem_array_contain_overlap_selec(nullptr, 0, nullptr, 0, elems, 4, CONTAINS,
                                                       &t->cmp_proc_finfo),
                    1.25e-07, 1e-12);
        EXPECT_NEAR(mcelem_array_contain_overlap_selec(nullptr, 0, nullptr, 0, elems, 4, OVERLAP, &t->cmp_proc_finfo),
                    1 - pow(0.995, 3), 1e-6);
        EXPECT_EQ(mcelem_array_contained_selec(nullptr, 0, nullptr, 0, elems, 4, nullptr, 0, &t->cmp_proc_finfo),
                  0.005);
        // Calls the restriction estimator directly with an array column on the left. Column 7 has
        // no statistics, so the results come from the defaults.
        auto arraysel = [&](Oid op, Const *c) {
            return DatumGetFloat8(DirectFunctionCall4Coll(
                arraycontsel, InvalidOid, PointerGetDatum(root), ObjectIdGetDatum(op),
                PointerGetDatum(list_make2(Column(7, INT4ARRAYOID), c)), Int32GetDatum(0)));
        };
        fixture_stats.clear();
        // The second list marks the nulls, so the array is {1, null}. Nothing contains a null
        // element, which gives 0; overlap just ignores it and counts the 1 alone, 0.005.
        EXPECT_EQ(arraysel(CONTAINS, Int4ArrayConst({1, 2}, {false, true})), 0.0);
        EXPECT_NEAR(arraysel(OVERLAP, Int4ArrayConst({1, 2}, {false, true})), 0.005, 1e-9);
        // The join estimator looks at nothing but the operator: the planner root and the argument
        // list can be passed as 0.
        EXPECT_EQ(DatumGetFloat8(DirectFunctionCall5Coll(arraycontjoinsel, InvalidOid, 0, ObjectIdGetDatum(OVERLAP), 0,
                                                         0, 0)),
                  0.01);
        EXPECT_EQ(DatumGetFloat8(DirectFunctionCall5Coll(arraycontjoinsel, InvalidOid, 0,
                                                         ObjectIdGetDatum(CONTAINED), 0, 0, 0)),
                  0.005);

        /* The contained-by effort limit over 100 most common elements: 61 kept of 62 or 70, 61 and 50 whole. */
        struct Limit {
            int nitems, kept;
        } limits[] = {{50, 50}, {61, 61}, {62, 61}, {70, 61}};
        for (const Limit &l : limits)
            EXPECT_EQ(mcelem_contained_effort_limit(100, l.nitems), l.kept) << l.nitems;
        get_relation_stats_hook = nullptr;
    });
}

TEST_F(Estimators, ElementDistributions)
{
    check_in_template1(*db_, [] {
        /* Two events of 0.5: 0.25, 0.5, 0.25; a third count is impossible. */
        float4 p[] = {0.5f, 0.5f};
        // Asks for the distribution of how many events occur, from 0 up to 3, so four entries come
        // back. Exactly one event can happen in two ways, 2 x 0.25 = 0.5.
        float4 *d = calc_distr(p, 2, 3, 0.0f);
        EXPECT_FLOAT_EQ(d[0], 0.25f);
        EXPECT_FLOAT_EQ(d[1], 0.5f);
        EXPECT_FLOAT_EQ(d[2], 0.25f);
        EXPECT_FLOAT_EQ(d[3], 0.0f);
        /* No events and a Poisson rest of 1: e^-1 for 0 and 1 each. */
        d = calc_distr(p, 0, 1, 1.0f);
        EXPECT_NEAR(d[0], exp(-1.0), 1e-6);
        EXPECT_NEAR(d[1], exp(-1.0), 1e-6);
        /* A rest at 0.005 is not convolved. */
        d = calc_distr(p, 0, 1, 0.005f);
        EXPECT_FLOAT_EQ(d[0], 1.0f);
        /* Bounds 1 and 3 in a two-bound histogram: 1/2 inside, 1/4 at each bound. */
        float4 h[] = {1.0f, 3.0f};
        // The result has an entry for each count from 0 to 4, and the entries sum to 1: 0.25 + 0.5
        // + 0.25. Counts outside the bounds get 0.
        float4 *hp = calc_hist(h, 2, 4);
        EXPECT_FLOAT_EQ(hp[0], 0.0f);
        EXPECT_FLOAT_EQ(hp[1], 0.25f);
        EXPECT_FLOAT_EQ(hp[2], 0.5f);
        EXPECT_FLOAT_EQ(hp[3], 0.25f);
        EXPECT_FLOAT_EQ(hp[4], 0.0f);
        struct Log {
            uint32 n;
            int expect;
        } logs[] = {{0, -1}, {1, 0}, {2, 1}, {3, 1}, {255, 7}, {256, 8}, {65535, 15}, {65536, 16}, {0xffffffffu, 31}};
        for (const Log &l : logs)
            EXPECT_EQ(floor_log2(l.n), l.expect) << l.n;
    });
}

TEST_F(Estimators, ExpressionIndexesAndCorrelation)
{
    check_in_template1(*db_, [] {
        InstallStatsHook();
        PlannerInfo *root = FixtureRoot("qx_type", 1000);
        RelOptInfo *rel = find_base_rel(root, 1);
        // Kept because the checks replace the relation's index list several times; the correlation
        // part needs the real one again.
        List *real_indexes = rel->indexlist;
        Oid plus = OperatorByName("+", INT4OID, INT4OID);
        Node *expr = (Node *) make_opclause(plus, INT4OID, false, (Expr *) Column(3, INT4OID), (Expr *) Int4Const(1),
                                            InvalidOid, InvalidOid);
        // Makes an index on the expression. The number 99999 is a made-up oid by which the hook
        // below recognises it. An attribute number of 0 marks a key column as an expression, and
        // the expression is a copy so that it has to be matched by structure, not by address.
        // predOK says that the predicate, if there is one, is implied by the query.
        auto expression_index = [&](bool unique, List *pred) {
            IndexOptInfo *index = makeNode(IndexOptInfo);
            index->indexoid = 99999;
            index->ncolumns = 1;
            index->column_attnos = palloc0_array<int32>(1);
            index->index_exprs = list_make1(copyObject(expr));
            index->unique = unique;
            index->indpred = pred;
            index->predOK = pred != NIL;
            return index;
        };
        // Static, because the hook lambda captures nothing and could not refer to an ordinary
        // local variable.
        static HeapTuple index_row;
        index_row = MakeStatsRow({0, 42, {}});
        get_index_stats_hook = [](PlannerInfo *, Oid indexoid, int16 col, ExaminedVariable *v) {
            if (indexoid != 99999 || col != 1)
                return false;
            v->stats_row = index_row;
            // The row belongs to this test and not to a catalog cache, so releasing it must do
            // nothing.
            v->release_stats = [](HeapTupleData *) {};
            return true;
        };
        bool isdefault;
        rel->indexlist = list_make1(expression_index(false, NIL));
        EXPECT_EQ(numdistinct(root, expr, &isdefault), 42) << "statistics of the expression index";
        ExaminedVariable v;
        examine_variable(root, expr, 2, &v);
        EXPECT_EQ(v.rel, nullptr) << "another relation forced: the expression is a constant";
        EXPECT_EQ(v.stats_row, nullptr);
        /* A partial unique index whose predicate holds: unique, and no catalog statistics from it. */
        get_index_stats_hook = nullptr;
        rel->indexlist = list_make1(expression_index(true, list_make1(makeBoolConst(true, false))));
        examine_variable(root, expr, 0, &v);
        EXPECT_TRUE(v.is_unique);
        EXPECT_EQ(v.stats_row, nullptr);
        // Unique means one value per tuple, so the count is that of the 1000 tuples.
        EXPECT_EQ(get_variable_numdistinct(&v, &isdefault), 1000);
        /* An index listing fewer expressions than expression columns. */
        IndexOptInfo *broken = expression_index(false, NIL);
        // Both columns are expression columns but only one expression is listed. It differs from
        // the one looked for, so the search goes on to the second column and finds the list
        // exhausted.
        broken->ncolumns = 2;
        broken->column_attnos = palloc0_array<int32>(2);
        broken->index_exprs = list_make1(makeBoolConst(true, false));
        rel->indexlist = list_make1(broken);
        EXPECT_EQ(attempt([&] { examine_variable(root, expr, 0, &v); }), "XX000 too few entries in indexprs list / ");

        /* The B-tree correlation of the first column: 0.9, 0.675 with two columns, negated when descending. */
        rel->indexlist = real_indexes;
        IndexOptInfo *oid_index = nullptr;
        const ListItem *lc;
        foreach (lc, real_indexes) {
            IndexOptInfo *i = (IndexOptInfo *) lfirst(lc);
            // Looks for the single-column index on the system column oid.
            if (i->ncolumns == 1 && i->column_attnos[0] == -2)
                oid_index = i;
        }
        ASSERT_NE(oid_index, nullptr);
        Oid oidlt = OperatorByName("<", OIDOID, OIDOID);
        fixture_stats[-2] = MakeStatsRow({0, -1, {{STATISTIC_KIND_CORRELATION, oidlt, {0.9f}, {}, OIDOID}}});
        // Runs the B-tree cost estimate on a copy of the index with the given column count and
        // direction, leaving the real entry untouched. The path points at the local copy, which is
        // fine as it is used only within this call.
        auto correlation = [&](int ncolumns, bool descending) {
            IndexOptInfo copy = *oid_index;
            copy.ncolumns = ncolumns;
            copy.column_descending = palloc0_array<bool>(2);
            copy.column_descending[0] = descending;
            IndexPath *path = makeNode(IndexPath);
            path->indexinfo = &copy;
            // 7 is no possible correlation, so it would show if the estimator left the output
            // unset.
            double startup, total, selectivity, corr = 7;
            DirectFunctionCall7Coll(btcostestimate, InvalidOid, PointerGetDatum(root), PointerGetDatum(path),
                                    Float8GetDatum(1.0), PointerGetDatum(&startup), PointerGetDatum(&total),
                                    PointerGetDatum(&selectivity), PointerGetDatum(&corr));
            return corr;
        };
        EXPECT_NEAR(correlation(1, false), 0.9, 1e-6);
        // With more than one column the first column's correlation is weakened by 0.75: 0.9 x 0.75
        // = 0.675.
        EXPECT_NEAR(correlation(2, false), 0.675, 1e-6);
        EXPECT_NEAR(correlation(1, true), -0.9, 1e-6);
        EXPECT_NEAR(correlation(2, true), -0.675, 1e-6);
        fixture_stats.clear();
        EXPECT_EQ(correlation(1, false), 0.0) << "no statistics";
        get_relation_stats_hook = nullptr;
    });
}

TEST_F(Estimators, ArgumentShapesAndPatternColumnTypes)
{
    check_in_template1(*db_, [] {
        InstallStatsHook();
        PlannerInfo *root = FixtureRoot("qx_type", 1000);
        ExaminedVariable v;
        Node *other;
        bool varonleft;
        /* Only two-argument clauses have a restriction variable. */
        EXPECT_FALSE(get_restriction_variable(root, list_make1(Column(3, INT4OID)), 0, &v, &other, &varonleft));
        EXPECT_FALSE(get_restriction_variable(root, list_make3(Column(3, INT4OID), Int4Const(1), Int4Const(2)), 0, &v,
                                              &other, &varonleft));

        /* A name column with a text pattern: the exact prefix is compared as a name, an MCV of 0.3. */
        SlotSpec names{STATISTIC_KIND_MCV, 0, {0.3f, 0.1f}, {}, NAMEOID};
        names.values.push_back(DirectFunctionCall1(namein, CStringGetDatum("abc")));
        names.values.push_back(DirectFunctionCall1(namein, CStringGetDatum("abd")));
        fixture_stats[1] = MakeStatsRow({0, 10, {names}});
        Oid namelike = OperatorByName("~~", NAMEOID, TEXTOID);
        ASSERT_TRUE(OidIsValid(namelike));
        Node *col = (Node *) Column(1, NAMEOID);
        EXPECT_NEAR(restriction(root, namelike, col, (Node *) string_to_const("abc", TEXTOID)), 0.3, 1e-7);
        /* A null pattern gives 0, also negated; a pattern of another type the default. */
        Node *null_text = (Node *) makeConst(TEXTOID, -1, DEFAULT_COLLATION_OID, -1, 0, true, false);
        EXPECT_EQ(restriction(root, namelike, col, null_text), 0.0);
        Oid textnlike = OperatorByName("!~~", TEXTOID, TEXTOID);
        // A comparison with null is never true, so negating the operator must not turn 0 into 1.
        EXPECT_EQ(restriction(root, textnlike, (Node *) Column(1, TEXTOID), null_text), 0.0);
        // The column is an integer here, which a text pattern cannot be matched against: the
        // default 0.005 is negated to 0.995.
        EXPECT_NEAR(restriction(root, textnlike, (Node *) Column(1, INT4OID),
                                (Node *) string_to_const("a%", TEXTOID)),
                    0.995, 1e-12);
        get_relation_stats_hook = nullptr;
    });
}

TEST_F(Estimators, GreaterStringsUnderALocaleCollation)
{
    check_in_template1(*db_, [] {
        /* A collation of the platform's en_US.utf8 locale, added for this test. */
        HeapTuple tup = FormCatalogTuple(CollationRelationId,
                                         {{"collname", CatalogNameValue("test_en_us")},
                                          {"collnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                                          {"collowner", ObjectIdGetDatum(10)},
                                          {"collencoding", Int32GetDatum(-1)},
                                          {"collcollate", CatalogNameValue("en_US.utf8")},
                                          {"collctype", CatalogNameValue("en_US.utf8")}});
        Oid coll = InsertCatalogTuple(CollationRelationId, tup);
        // Makes the new catalog row visible to the lookups that follow in the same transaction.
        CommandCounterIncrement();
        ResolvedFunction textlt;
        fmgr_info(get_opcode(OperatorByName("<", TEXTOID, TEXTOID)), &textlt);
        Const *prefix = string_to_const("abc", TEXTOID);
        // In a linguistic locale the order is not byte order, so a string with a raised last byte
        // need not sort after all strings with the prefix. For instance upper and lower case
        // letters are interleaved, which is why abcZ and abcz are both tried below.
        Const *g = make_greater_string(prefix, &textlt, coll);
        ASSERT_NE(g, nullptr);
        std::string greater = text_to_cstring(DatumGetTextPP(g->constvalue));
        /* It sorts after every string beginning with abc that ends in the last-sorting suffix. */
        for (const char *s : {"abc", "abcZ", "abcz", "abc9", "abcy"})
            EXPECT_LT(varstr_cmp(s, (int) strlen(s), greater.data(), (int) greater.size(), coll), 0) << s << " "
                                                                                                  << greater;
    });
}
