// Sort support: the null rules and the direction of ApplySortComparator,
// preparation from ordering operators (shim and type-supplied comparators),
// and the two failures.
#include "tuplesort/sort_fixture.h"

#include "support/sql_rows.h"
#include "utils/memutils.h"
#include "utils/varlena.h"

namespace {

using namespace sort_test;

class SortSupportTest : public SortSuite<SortSupportTest> {};

int compare_by_difference(Datum x, Datum y, SortSupport) { return DatumGetInt32(x) - DatumGetInt32(y); }

TEST(SortSupportRules, NullsGoWhereNullsFirstPutsThemAndReverseNegatesOnlyValues)
{
    struct Case {
        bool reverse, nullsFirst;
        Value x, y;
        int expect; // sign of the result
    } cases[] = {
        {false, false, {}, {}, 0}, {false, true, {}, {}, 0}, {true, false, {}, {}, 0}, {true, true, {}, {}, 0},
        {false, true, {}, 5, -1},  {false, false, {}, 5, 1}, {true, true, {}, 5, -1}, {true, false, {}, 5, 1},
        {false, true, 5, {}, 1},   {false, false, 5, {}, -1}, {true, true, 5, {}, 1}, {true, false, 5, {}, -1},
        {false, false, 3, 7, -1},  {true, false, 3, 7, 1},   {false, true, 7, 3, 1}, {true, true, 7, 3, -1},
        {false, false, 4, 4, 0},   {true, true, 4, 4, 0},
    };
    for (const Case &c : cases) {
        SortSupportData ssup{};
        ssup.comparator = compare_by_difference;
        ssup.reverse = c.reverse;
        ssup.nullsFirst = c.nullsFirst;
        int r = ApplySortComparator(Int32GetDatum(c.x.value_or(0)), !c.x, Int32GetDatum(c.y.value_or(0)), !c.y, &ssup);
        EXPECT_EQ((r > 0) - (r < 0), c.expect)
            << "reverse " << c.reverse << " nullsFirst " << c.nullsFirst << " " << text_of(c.x) << " vs "
            << text_of(c.y);
    }
    // A descending key gives the comparator's own result negated, by sign even at the extreme.
    SortSupportData ssup{};
    ssup.comparator = [](Datum, Datum, SortSupport) { return INT32_MIN; };
    ssup.reverse = true;
    EXPECT_GT(ApplySortComparator(Int32GetDatum(1), false, Int32GetDatum(2), false, &ssup), 0);
}

TEST_F(SortSupportTest, OrderingOperatorsPrepareAComparatorAndTheirDirection)
{
    in_backend([] {
        struct Case {
            Oid op;
            Datum x, y;
            bool reverse;
            int expect; // sign of ApplySortComparator
        } cases[] = {
            {INT4LT, Int32GetDatum(1), Int32GetDatum(2), false, -1},
            {INT4GT, Int32GetDatum(1), Int32GetDatum(2), true, 1},
            {INT4LT, Int32GetDatum(-7), Int32GetDatum(-7), false, 0},
            {TEXTLT, PointerGetDatum(cstring_to_text("abc")), PointerGetDatum(cstring_to_text("abd")), false, -1},
            {TEXTGT, PointerGetDatum(cstring_to_text("abc")), PointerGetDatum(cstring_to_text("abd")), true, 1},
        };
        for (const Case &c : cases) {
            SortSupportData ssup{};
            ssup.supportContext = CurrentMemoryContext;
            ssup.collation = DEFAULT_COLLATION_OID;
            PrepareSortSupportFromOrderingOp(c.op, &ssup);
            ASSERT_NE(ssup.comparator, nullptr) << c.op;
            EXPECT_EQ(ssup.reverse, c.reverse) << c.op;
            int r = ApplySortComparator(c.x, false, c.y, false, &ssup);
            EXPECT_EQ((r > 0) - (r < 0), c.expect) << c.op;
        }
        // float8 brings its own comparator: no shim data is needed.
        SortSupportData ssup{};
        ssup.supportContext = CurrentMemoryContext;
        PrepareSortSupportFromOrderingOp(6523, &ssup);
        EXPECT_EQ(ssup.extra, nullptr);
        EXPECT_LT(ApplySortComparator(Float8GetDatum(1.5), false, Float8GetDatum(2.5), false, &ssup), 0);
    });
}

TEST_F(SortSupportTest, AnEqualityOperatorIsNoOrderingOperator)
{
    in_backend([] {
        SortSupportData ssup{};
        ssup.supportContext = CurrentMemoryContext;
        EXPECT_EQ(error_of([&] { PrepareSortSupportFromOrderingOp(INT4EQ, &ssup); }),
                  "XX000 operator 8010 is not a valid ordering operator");
        EXPECT_EQ(ssup.comparator, nullptr);
    });
}

TEST_F(SortSupportTest, AComparisonFunctionReturningNullIsAnError)
{
    in_backend([] {
        ASSERT_EQ(sql_rows("CREATE FUNCTION null_cmp(int4, int4) RETURNS int4 AS 'SELECT NULLIF($1, $2) - $1 + "
                           "CASE WHEN $1 < $2 THEN -1 ELSE 1 END' LANGUAGE sql"),
                  std::vector<std::string>{});
        std::string oid = sql_value("SELECT 'null_cmp'::regproc::oid");
        ASSERT_TRUE(!oid.empty() && isdigit((unsigned char) oid[0])) << oid;
        Oid fn = Oid(std::stoul(oid));
        SortSupportData ssup{};
        ssup.supportContext = CurrentMemoryContext;
        PrepareSortSupportComparisonShim(fn, &ssup);
        // Unequal values compare through the function; equal ones make it return null.
        EXPECT_LT(ApplySortComparator(Int32GetDatum(1), false, Int32GetDatum(2), false, &ssup), 0);
        EXPECT_GT(ApplySortComparator(Int32GetDatum(3), false, Int32GetDatum(2), false, &ssup), 0);
        EXPECT_EQ(error_of([&] { ApplySortComparator(Int32GetDatum(2), false, Int32GetDatum(2), false, &ssup); }),
                  "XX000 function " + std::to_string(fn) + " returned NULL");
    });
}

} // namespace
