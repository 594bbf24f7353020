// Sort support: the null rules and the direction of ApplySortComparator,
// preparation from ordering operators (shim and type-supplied comparators),
// and the two failures.
#include "tuplesort/sort_fixture.h"

#include "support/sql_rows.h"
#include "utils/memutils.h"
#include "utils/varlena.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>

namespace {

using namespace sort_test;

// Checks sort support at two levels. The smaller tests fill or prepare a SortSupportData and call
// ApplySortComparator on single pairs, looking at the sign of the result, the reverse flag and
// whether extra was set. The larger ones push random keys through complete datum sorts and compare
// the output with std::stable_sort under a hand-written SQL ordering. Tests that need catalog
// lookups or allocation run their body through in_backend, and each SortSupportData there gets its
// supportContext before it is prepared.
class SortSupportTest : public SortSuite<SortSupportTest> {};

// Gives the order by plain subtraction, so it holds only for operands whose difference fits in an
// int. The values used with it here, 0 to 7, are well inside that.
int compare_by_difference(Datum x, Datum y, SortSupport) { return DatumGetInt32(x) - DatumGetInt32(y); }

// Runs without a backend, because the comparator is set by hand and nothing is looked up in the
// catalogs.
TEST(SortSupportRules, NullsGoWhereNullsFirstPutsThemAndReverseNegatesOnlyValues)
{
    // The null rows show that the flags decide before the comparator is asked. For reverse and
    // nullsFirst with null against 5, the null travels as 0, so the comparator would say -5 and
    // reversing would make it +5, yet the expected sign is -1.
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
        // A null is passed as datum 0 plus its flag, so a result that depended on the placeholder
        // would show up as a wrong sign.
        int r = ApplySortComparator(Int32GetDatum(c.x.value_or(0)), !c.x, Int32GetDatum(c.y.value_or(0)), !c.y, &ssup);
        // A comparator may return any magnitude, 3 - 7 = -4 for instance, so the result is reduced
        // to -1, 0 or 1 before it is compared.
        EXPECT_EQ((r > 0) - (r < 0), c.expect)
            << "reverse " << c.reverse << " nullsFirst " << c.nullsFirst << " " << text_of(c.x) << " vs "
            << text_of(c.y);
    }
    // A descending key gives the comparator's own result negated, by sign even at the extreme.
    SortSupportData ssup{};
    // INT32_MIN has no positive counterpart in 32 bits, so a plain negation cannot turn it into a
    // positive number. The reversed result must still come out above zero.
    ssup.comparator = [](Datum, Datum, SortSupport) { return INT32_MIN; };
    ssup.reverse = true;
    EXPECT_GT(ApplySortComparator(Int32GetDatum(1), false, Int32GetDatum(2), false, &ssup), 0);
}

// A greater-than operator is expected to yield the ascending comparator with reverse set, not a
// comparator of its own direction. For INT4GT, 1 against 2 compares as -1 and is then turned into
// 1.
TEST_F(SortSupportTest, OrderingOperatorsPrepareAComparatorAndTheirDirection)
{
    in_backend([] {
        // The table is built inside the backend body because cstring_to_text allocates in the
        // current memory context.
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
            // The context and the collation are inputs of the preparation and have to be in place
            // before the call. The text operators need the collation; the int4 ones ignore it.
            ssup.supportContext = CurrentMemoryContext;
            ssup.collation = DEFAULT_COLLATION_OID;
            PrepareSortSupportFromOrderingOp(c.op, &ssup);
            // An ASSERT, since the comparison below would otherwise call through a null pointer.
            ASSERT_NE(ssup.comparator, nullptr) << c.op;
            EXPECT_EQ(ssup.reverse, c.reverse) << c.op;
            int r = ApplySortComparator(c.x, false, c.y, false, &ssup);
            EXPECT_EQ((r > 0) - (r < 0), c.expect) << c.op;
        }
        // float8 brings its own comparator: no shim data is needed.
        SortSupportData ssup{};
        // The collation stays zero from the initializer, as float8 ordering does not use one.
        ssup.supportContext = CurrentMemoryContext;
        PrepareSortSupportFromOrderingOp(6523, &ssup);
        EXPECT_EQ(ssup.extra, nullptr);
        EXPECT_LT(ApplySortComparator(Float8GetDatum(1.5), false, Float8GetDatum(2.5), false, &ssup), 0);
    });
}

// The integer, oid and name classes install comparators of their own (no
// shim data) that order every pair as the class's comparison function does.
TEST_F(SortSupportTest, TypeComparatorsAgreeWithTheComparisonFunctions)
{
    in_backend([] {
        NameData a{}, b{}, c{};
        // Both names fill the whole array with no terminating zero, so a comparison that stops one
        // byte early would call them equal. With 'y' in a and 'x' in b at the end, b must sort
        // first.
        memset(NameStr(a), 'x', NAMEDATALEN);
        memcpy(NameStr(b), NameStr(a), NAMEDATALEN);
        NameStr(a)[NAMEDATALEN - 1] = 'y'; // ordered by the last byte of the fixed length
        strcpy(NameStr(c), "abc");
        // The pairs catch comparators that take shortcuts. INT32_MIN - 1 wraps to a positive
        // number; (1 << 40) - 1 cut to 32 bits is -1 although the first value is larger; and oid
        // 4294967295 read as signed would fall below 1.
        struct Case {
            Oid op;
            Datum x, y;
            int expect;
        } cases[] = {
            {8002, Int16GetDatum(-32768), Int16GetDatum(32767), -1},
            {8002, Int16GetDatum(5), Int16GetDatum(5), 0},
            {8012, Int32GetDatum(INT32_MIN), Int32GetDatum(1), -1},
            {8012, Int32GetDatum(INT32_MAX), Int32GetDatum(INT32_MIN), 1},
            {8012, Int32GetDatum(-3), Int32GetDatum(-3), 0},
            {8022, Int64GetDatum(INT64_MIN), Int64GetDatum(INT64_MAX), -1},
            {8022, Int64GetDatum(int64(1) << 40), Int64GetDatum(1), 1},
            {8022, Int64GetDatum(-9), Int64GetDatum(-9), 0},
            {609, ObjectIdGetDatum(4294967295u), ObjectIdGetDatum(1), 1},
            {609, ObjectIdGetDatum(7), ObjectIdGetDatum(7), 0},
            {8134, NameGetDatum(&b), NameGetDatum(&a), -1},
            {8134, NameGetDatum(&c), NameGetDatum(&c), 0},
            {8134, NameGetDatum(&c), NameGetDatum(&b), -1},
        };
        for (const Case &k : cases) {
            SortSupportData ssup{};
            ssup.supportContext = CurrentMemoryContext;
            PrepareSortSupportFromOrderingOp(k.op, &ssup);
            EXPECT_EQ(ssup.extra, nullptr) << "operator " << k.op << " sorts through the shim";
            int r = ApplySortComparator(k.x, false, k.y, false, &ssup);
            EXPECT_EQ((r > 0) - (r < 0), k.expect) << "operator " << k.op;
            // Swapping the operands must flip the sign, and equal pairs must stay at 0.
            r = ApplySortComparator(k.y, false, k.x, false, &ssup);
            EXPECT_EQ((r > 0) - (r < 0), -k.expect) << "operator " << k.op << " reversed";
        }
    });
}

// Random integer keys of the three widths, with many duplicates, the
// extremes and nulls, in both directions and both null placements, in
// memory and beyond the budget: the sort agrees with std::stable_sort
// under the SQL rules.
TEST_F(SortSupportTest, IntegerKeysSortAsTheReferenceOrderWithNullsAndBothDirections)
{
    in_backend([] {
        // Each width comes with its less-than and greater-than operators and the extremes of its
        // range.
        struct Width {
            Oid type, lt, gt;
            int64 lo, hi;
        } widths[] = {
            {INT2OID, 8002, 8004, INT16_MIN, INT16_MAX},
            {INT4OID, 8012, 8014, INT32_MIN, INT32_MAX},
            {INT8OID, 8022, 8024, INT64_MIN, INT64_MAX},
        };
        // The fixed seed gives the same keys on each run, so a failure can be repeated.
        std::mt19937_64 rng(11);
        for (const Width &w : widths) {
            using Item = std::optional<int64>;
            std::vector<Item> in;
            for (int i = 0; i < 20000; i++) {
                uint64 r = rng();
                // One draw decides the kind of key: 34 is a multiple of 17 and gives a null, 46 is
                // a multiple of 23 and even and gives hi, 69 is odd and gives lo, and 50 gives
                // -50. The ordinary keys take just 200 values, -100 to 99, so each occurs many
                // times.
                if (r % 17 == 0)
                    in.push_back(std::nullopt);
                else if (r % 23 == 0)
                    in.push_back(r % 2 ? w.lo : w.hi);
                else
                    in.push_back(int64(r % 200) - 100);
            }
            // The casts lose nothing: the small keys fit in 16 bits, and lo and hi come from the
            // width's own range.
            auto datum_of = [&](int64 v) {
                return w.type == INT2OID ? Int16GetDatum(int16(v))
                                         : w.type == INT4OID ? Int32GetDatum(int32(v)) : Int64GetDatum(v);
            };
            auto value_of = [&](Datum d) {
                return w.type == INT2OID ? int64(DatumGetInt16(d))
                                         : w.type == INT4OID ? int64(DatumGetInt32(d)) : DatumGetInt64(d);
            };
            for (bool desc : {false, true})
                for (bool nullsFirst : {false, true})
                    for (int workMem : {64, 64 * 1024}) {
                        TuplesortState *sort =
                            tuplesort_begin_datum(w.type, desc ? w.gt : w.lt, InvalidOid, nullsFirst, workMem, false);
                        for (const Item &v : in)
                            tuplesort_putdatum(sort, datum_of(v.value_or(0)), !v.has_value());
                        tuplesort_performsort(sort);
                        std::vector<Item> got;
                        Datum d;
                        bool isnull;
                        while (tuplesort_getdatum(sort, true, &d, &isnull))
                            got.push_back(isnull ? Item() : Item(value_of(d)));
                        tuplesort_end(sort);
                        std::vector<Item> want = in;
                        // A strict ordering as std::stable_sort requires: two nulls give false
                        // both ways, a null against a value is settled by nullsFirst alone, and
                        // desc turns round only the comparison of two values.
                        std::stable_sort(want.begin(), want.end(), [&](const Item &a, const Item &b) {
                            if (!a || !b)
                                return !a && b ? nullsFirst : (a && !b ? !nullsFirst : false);
                            return desc ? *a > *b : *a < *b;
                        });
                        // Equal integers cannot be told apart, so the two vectors must match at
                        // every position even if the sort does not keep the input order of
                        // duplicates.
                        EXPECT_EQ(got, want) << "type " << w.type << (desc ? " desc" : " asc")
                                             << (nullsFirst ? " nulls first" : " nulls last") << " work_mem "
                                             << workMem;
                    }
        }
    });
}

// Random texts under the C collation: short and long (four-byte headers),
// empty, shared prefixes, multibyte characters and nulls, both directions,
// both null placements, in memory and on tapes. The C collation orders by
// bytes, shorter first on a common prefix, as std::string does.
TEST_F(SortSupportTest, TextKeysUnderTheCCollationSortAsByteOrder)
{
    in_backend([] {
        // Some pieces hold bytes of 0x80 and above. They must sort after '~' (0x7e), which fails
        // if bytes are compared as signed characters.
        static const char *const pieces[] = {"a", "ab", "B", "z", "\xc3\xa9", "\xe2\x82\xac", " ", "0", "~"};
        std::mt19937_64 rng(12);
        using Item = std::optional<std::string>;
        std::vector<Item> in;
        for (int i = 0; i < 6000; i++) {
            uint64 r = rng();
            if (r % 19 == 0) {
                in.push_back(std::nullopt);
                continue;
            }
            std::string t;
            // Most texts have 0 to 5 pieces, 0 giving the empty string. A draw divisible by 29
            // gives 150 to 249 pieces: 29 itself makes 150 + 29 = 179.
            size_t len = r % 29 == 0 ? 150 + r % 100 : (r >> 8) % 6;
            for (size_t k = 0; k < len; k++)
                t += pieces[rng() % std::size(pieces)];
            in.push_back(t);
        }
        for (bool desc : {false, true})
            for (bool nullsFirst : {false, true})
                for (int workMem : {64, 64 * 1024}) {
                    TuplesortState *sort = tuplesort_begin_datum(TEXTOID, desc ? 666 : 664, C_COLLATION_OID,
                                                                 nullsFirst, workMem, false);
                    // A null goes in as a zero datum, which is a null pointer for text, so the
                    // sort has to look at the flag before it touches the value.
                    for (const Item &v : in)
                        tuplesort_putdatum(sort, v ? PointerGetDatum(cstring_to_text_with_len(v->data(), v->size()))
                                                   : Datum(0),
                                           !v.has_value());
                    tuplesort_performsort(sort);
                    std::vector<Item> got;
                    Datum d;
                    bool isnull;
                    while (tuplesort_getdatum(sort, true, &d, &isnull)) {
                        if (isnull) {
                            got.push_back(std::nullopt);
                            continue;
                        }
                        // The datum may carry a short or a four-byte header, so the content is
                        // reached through the _ANY macros and copied by length; text has no
                        // terminating zero.
                        text *t = DatumGetTextPP(d);
                        got.push_back(std::string(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t)));
                    }
                    tuplesort_end(sort);
                    std::vector<Item> want = in;
                    std::stable_sort(want.begin(), want.end(), [&](const Item &a, const Item &b) {
                        if (!a || !b)
                            return !a && b ? nullsFirst : (a && !b ? !nullsFirst : false);
                        return desc ? *a > *b : *a < *b;
                    });
                    EXPECT_EQ(got, want) << (desc ? "desc" : "asc") << (nullsFirst ? " nulls first" : " nulls last")
                                         << " work_mem " << workMem;
                }
    });
}

TEST_F(SortSupportTest, AnEqualityOperatorIsNoOrderingOperator)
{
    in_backend([] {
        SortSupportData ssup{};
        ssup.supportContext = CurrentMemoryContext;
        // error_of joins the SQLSTATE and the message, so both are checked at once.
        EXPECT_EQ(error_of([&] { PrepareSortSupportFromOrderingOp(INT4EQ, &ssup); }),
                  "XX000 operator 8010 is not a valid ordering operator");
        // The failed preparation must leave no half-installed comparator behind.
        EXPECT_EQ(ssup.comparator, nullptr);
    });
}

TEST_F(SortSupportTest, AComparisonFunctionReturningNullIsAnError)
{
    in_backend([] {
        // For 1 and 2 the body gives 1 - 1 - 1 = -1, for 3 and 2 it gives 3 - 3 + 1 = 1, and for 2
        // and 2 NULLIF is null, which makes the whole sum null.
        ASSERT_EQ(sql_rows("CREATE FUNCTION null_cmp(int4, int4) RETURNS int4 AS 'SELECT NULLIF($1, $2) - $1 + "
                           "CASE WHEN $1 < $2 THEN -1 ELSE 1 END' LANGUAGE sql"),
                  std::vector<std::string>{});
        std::string oid = sql_value("SELECT 'null_cmp'::regproc::oid");
        // Stops with the returned text when it is not a number, before std::stoul would throw on
        // it.
        ASSERT_TRUE(!oid.empty() && isdigit((unsigned char) oid[0])) << oid;
        Oid fn = Oid(std::stoul(oid));
        SortSupportData ssup{};
        ssup.supportContext = CurrentMemoryContext;
        // The function belongs to no ordering operator, so the shim is set up from its oid
        // directly instead of through an operator lookup.
        PrepareSortSupportComparisonShim(fn, &ssup);
        // Unequal values compare through the function; equal ones make it return null.
        EXPECT_LT(ApplySortComparator(Int32GetDatum(1), false, Int32GetDatum(2), false, &ssup), 0);
        EXPECT_GT(ApplySortComparator(Int32GetDatum(3), false, Int32GetDatum(2), false, &ssup), 0);
        EXPECT_EQ(error_of([&] { ApplySortComparator(Int32GetDatum(2), false, Int32GetDatum(2), false, &ssup); }),
                  "XX000 function " + std::to_string(fn) + " returned NULL");
    });
}

} // namespace
