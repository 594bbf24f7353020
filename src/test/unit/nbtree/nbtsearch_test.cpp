// Scans with keys: where they start, what preprocessing keeps of redundant
// and contradictory keys, array keys, IS NULL / IS NOT NULL, cross-type keys,
// descending and nulls-first columns, two-column keys and row comparisons,
// and the errors for missing operators and support functions.
#include "nbtree/btree_checker.h"
#include "nbtree/btree_scan.h"

#include "storage/buf_internals.h"
#include "utils/snapmgr.h"
#include "storage/lwlock.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"

#include <climits>

#include <numeric>

namespace {

// Builds small indexes inside a backend and compares what the search code returns with lists
// worked out by hand or by a slower route over the same index. The builders at the top produce
// KeySpec values; BtreeTestScan turns them into a scan whose keys, column pairs or heap positions
// are collected in one direction. Later tests go below the scan, calling the descent, the order
// comparison, the in-page search and the equality probe directly. Those calls hand back locked or
// pinned buffers, so each test releases a page before it goes on to the next.
class BtreeSearch : public BtreeTemplate1Test<BtreeSearch> {};

constexpr auto Fwd = ScanDirectionKind::Forward;
constexpr auto Bwd = ScanDirectionKind::Backward;

// An array of int4 (or int2, or oid) elements; nothing stands for a null one.
Datum int4_array(const std::vector<std::optional<int32>> &elems, Oid type = INT4OID)
{
    std::vector<Datum> values;
    // One char per flag, because std::vector<bool> packs its bits and could not be passed on as a
    // bool array.
    std::vector<char> nulls;
    for (const auto &e : elems) {
        // A null element still needs a slot in values, so it gets 0 there; the flag pushed next is
        // what makes it null. An oid goes through the int4 conversion, being four bytes wide as
        // well.
        values.push_back(type == INT2OID ? Int16GetDatum(int16(e.value_or(0))) : Int32GetDatum(e.value_or(0)));
        nulls.push_back(!e.has_value());
    }
    int dims[1] = {int(elems.size())};
    int lbs[1] = {1};
    // Length and alignment have to match the element type, or the array's elements would be laid
    // out and read at wrong offsets: 2 bytes with 's' for int2, 4 bytes with 'i' for int4 and oid.
    int16 len = type == INT2OID ? 2 : 4;
    char align = type == INT2OID ? 's' : 'i';
    // An empty list gets the constructor for an array without dimensions, not a one-dimensional
    // array of length 0.
    if (elems.empty())
        return PointerGetDatum(construct_empty_array(type));
    return PointerGetDatum(construct_md_array(values.data(), reinterpret_cast<bool *>(nulls.data()), 1, dims, lbs,
                                              type, len, true, align));
}

// Strategies are the btree numbers: 1 is <, 2 is <=, 3 is =, 4 is >= and 5 is >. So key(5, 7)
// reads "x > 7" on the first column.
KeySpec key(uint16 strategy, int32 value)
{
    return KeySpec{1, strategy, Int32GetDatum(value)};
}
// The int8 subtype differs from the int4 column, so the scan has to find cross-type members of the
// operator family for this key.
KeySpec key8(uint16 strategy, int64 value)
{
    return KeySpec{1, strategy, Int64GetDatum(value), 0, INT8OID};
}
// SK_SEARCHARRAY tells the scan that the argument is an array, and that an entry matches when the
// operator holds for at least one element.
KeySpec any(uint16 strategy, const std::vector<std::optional<int32>> &elems)
{
    return KeySpec{1, strategy, int4_array(elems), SK_SEARCHARRAY};
}
// Null tests travel as equality keys whose flags carry the meaning; the argument 0 is a filler
// that SK_ISNULL declares to be no value.
const KeySpec is_null{1, BTEqualStrategyNumber, 0, SK_ISNULL | SK_SEARCHNULL};
const KeySpec is_not_null{1, BTEqualStrategyNumber, 0, SK_ISNULL | SK_SEARCHNOTNULL};

// Both ends are included: range(7, 999) has 993 elements. With to below from the size is clamped
// to 0, so range(5, 3) is empty instead of a huge unsigned length.
std::vector<int32> range(int32 from, int32 to)
{
    std::vector<int32> out(size_t(std::max(0, to - from + 1)));
    std::iota(out.begin(), out.end(), from);
    return out;
}
// Takes its argument by value, so the caller's list keeps its order and can be used again for the
// other direction.
std::vector<int32> reversed(std::vector<int32> v)
{
    std::reverse(v.begin(), v.end());
    return v;
}

// Keys 0..999 once each and three nulls, in scrambled order.
void load_thousand(BtreeTestIndex &idx)
{
    // 7919 is prime and shares no factor with 1000, so i * 7919 % 1000 hits each key from 0 to 999
    // exactly once: 0, 919, 838, 757 and so on. Inserts therefore land all over the tree instead
    // of at its right end.
    for (uint32 i = 0; i < 1000; i++)
        idx.insert(int32((i * 7919) % 1000), test_tid(i));
    // The nulls take heap positions numbered after the thousand keys, so no two entries share one.
    for (uint32 i = 0; i < 3; i++)
        idx.insert(std::nullopt, test_tid(1000 + i));
}

// One query and its answer. The keys are kept in the order given, since some cases differ in
// nothing but that order, and a null entry appears in the result as INT32_MIN.
struct ScanCase {
    const char *name;
    std::vector<KeySpec> keys;
    std::vector<int32> forward; // the backward result is its reverse
};

TEST_F(BtreeSearch, KeysSelectTheirRangeInBothDirections)
{
    in_backend([] {
        BtreeTestIndex idx;
        idx.describe({{INT4OID}});
        load_thousand(idx);
        // The collected keys are plain int32 values, so INT32_MIN stands for a null entry; no key
        // loaded here has that value.
        const std::vector<int32> nulls(3, INT32_MIN);
        std::vector<int32> everything = range(0, 999);
        // An ascending column without options sorts its nulls after the values, hence their place
        // at the end of a full scan.
        everything.insert(everything.end(), nulls.begin(), nulls.end());

        // For an inequality with an array, one element decides: x < any {4,9} is x < 9, giving 0
        // to 8, and x >= any {998,996} is x >= 996. For equality the elements are sorted, repeats
        // and nulls dropped, so {3,1,3,null} yields 1 and then 3. Contradictory keys must give an
        // empty result, not an error.
        const ScanCase cases[] = {
            {"x = 5", {key(3, 5)}, {5}},
            {"x >= 4 and x = 10", {key(4, 4), key(3, 10)}, {10}},
            {"x > 5 and x >= 7", {key(5, 5), key(4, 7)}, range(7, 999)},
            {"x < 3 and x <= 3", {key(1, 3), key(2, 3)}, range(0, 2)},
            {"x <= 500 and x > 498", {key(2, 500), key(5, 498)}, {499, 500}},
            {"x = 1 and x > 2", {key(3, 1), key(5, 2)}, {}},
            {"x = 1 and x = 2", {key(3, 1), key(3, 2)}, {}},
            {"x < 0", {key(1, 0)}, {}},
            {"x > 999", {key(5, 999)}, {}},
            {"x is null", {is_null}, nulls},
            {"x is null and x > 1", {is_null, key(5, 1)}, {}},
            {"x is not null", {is_not_null}, range(0, 999)},
            {"no keys", {}, everything},
            {"x = any {3,1,3,null}", {any(3, {3, 1, 3, std::nullopt})}, {1, 3}},
            {"x = any {}", {any(3, {})}, {}},
            {"x = any {null}", {any(3, {std::nullopt})}, {}},
            {"x < any {4,9}", {any(1, {4, 9})}, range(0, 8)},
            {"x >= any {996,998}", {any(4, {998, 996})}, range(996, 999)},
            {"x < 10::int8", {key8(1, 10)}, range(0, 9)},
            {"x > 990::int8 and x < 995", {key8(5, 990), key(1, 995)}, range(991, 994)},
            {"x = 5 and x = 5::int8", {key(3, 5), key8(3, 5)}, {5}},
            {"x = 5 and x = 6::int8", {key(3, 5), key8(3, 6)}, {}},
            // An int8 bound beyond every int4 value is the stronger, in either order.
            {"x > 2^32::int8 and x > 3", {key8(5, INT64CONST(4294967296)), key(5, 3)}, {}},
            {"x > 3 and x > 2^32::int8", {key(5, 3), key8(5, INT64CONST(4294967296))}, {}},
            {"x is not null and x < 3", {is_not_null, key(1, 3)}, range(0, 2)},
            {"x < 3 and x is not null", {key(1, 3), is_not_null}, range(0, 2)},
            {"x is null and x is not null", {is_null, is_not_null}, {}},
            {"x > 997 and x is null", {key(5, 997), is_null}, {}},
        };
        for (const ScanCase &c : cases) {
            // Each direction runs on a scan opened for it, so the backward run starts from the
            // original keys and not from the position where the forward run ended.
            BtreeTestScan fwd(idx.rel(), c.keys);
            EXPECT_EQ(fwd.keys(Fwd), c.forward) << c.name;
            BtreeTestScan bwd(idx.rel(), c.keys);
            std::vector<int32> expect_back = reversed(c.forward);
            // Arrays come out per element, each element's run in the scan's direction.
            EXPECT_EQ(bwd.keys(Bwd), expect_back) << c.name << " (backward)";
        }
    });
}

// Looks at the scan's state after preprocessing instead of at its results: a redundant key left in
// place, or a missing required bit, could still return the right rows and merely read more pages.
TEST_F(BtreeSearch, PreprocessingKeepsTheTightestKeysAndMarksRequiredOnes)
{
    in_backend([] {
        BtreeTestIndex idx;
        idx.describe({{INT4OID}, {INT4OID}});
        struct Case {
            const char *name;
            std::vector<KeySpec> keys;
            bool satisfiable;
            // Listed in slot order of prep_keys. The argument of a null test is written as 0 and
            // is not compared.
            std::vector<std::tuple<int, int, int32, int>> expect; // column, strategy, argument, required bits
        };
        // A required bit means that an entry failing the key ends a scan in that direction. Going
        // backward, the first entry failing x >= 7 has nothing but smaller ones behind it, so a
        // lower bound carries bwd; an upper bound carries fwd, and equality carries both.
        const int fwd = SK_BT_REQFWD, bwd = SK_BT_REQBKWD;
        // The two-column cases show when a later column may end the scan. Under a = 1 the entries
        // are ordered by b, so b < 5 gets its forward bit. Under a > 1 the b values start over
        // with each a, so a failing b = 5 says nothing about the entries that follow and gets no
        // bit.
        const Case cases[] = {
            {"x > 5 and x >= 7", {key(5, 5), key(4, 7)}, true, {{1, 4, 7, bwd}}},
            {"x < 3 and x <= 3", {key(1, 3), key(2, 3)}, true, {{1, 1, 3, fwd}}},
            {"x = 1 and x > 2", {key(3, 1), key(5, 2)}, false, {}},
            {"x is null", {is_null}, true, {{1, 3, 0, fwd | bwd}}},
            {"a > 1 and b = 5", {key(5, 1), KeySpec{2, 3, Int32GetDatum(5)}}, true, {{1, 5, 1, bwd}, {2, 3, 5, 0}}},
            {"a = 1 and b < 5", {key(3, 1), KeySpec{2, 1, Int32GetDatum(5)}}, true, {{1, 3, 1, fwd | bwd}, {2, 1, 5, fwd}}},
            // The family's int4 < int2 operator compares the two: the tighter one stays.
            {"x < 5 and x < 3::int2", {key(1, 5), KeySpec{1, 1, Int16GetDatum(3), 0, INT2OID}}, true,
             {{1, 1, 3, fwd}}},
            // The family has no int4 < oid operator: both keys stay, the first in its slot, the second emitted at once.
            {"x < 5 and x < 3::oid", {key(1, 5), KeySpec{1, 1, ObjectIdGetDatum(3), 0, OIDOID}}, true,
             {{1, 1, 3, fwd}, {1, 1, 5, fwd}}},
        };
        for (const Case &c : cases) {
            BtreeTestScan s(idx.rel(), c.keys);
            // The two steps are called by hand, arrays before plain keys, since the second works
            // on what the first leaves behind. None of these cases has an array key.
            _bt_preprocess_array_keys(s.scan());
            _bt_preprocess_keys(s.scan());
            BTScanOpaque so = s.state();
            EXPECT_EQ(so->keys_satisfiable, c.satisfiable) << c.name;
            // Once the keys are found contradictory their slots mean nothing to a scan, so the
            // flag alone is compared.
            if (!c.satisfiable)
                continue;
            // A fatal check, because the loop below indexes prep_keys by the expected count.
            ASSERT_EQ(so->prep_key_count, int(c.expect.size())) << c.name;
            for (size_t i = 0; i < c.expect.size(); i++) {
                const auto &[col, strat, arg, req] = c.expect[i];
                ScanKey k = &so->prep_keys[i];
                EXPECT_EQ(k->sk_attno, col) << c.name << " key " << i;
                EXPECT_EQ(k->sk_strategy, strat) << c.name << " key " << i;
                if (!(k->sk_flags & SK_ISNULL)) {
                    // The argument has to be read in the width it was stored in, so an int2 key
                    // goes through DatumGetInt16. The oid 3 reads the same as an int4.
                    EXPECT_EQ(k->sk_subtype == INT2OID ? int32(DatumGetInt16(k->sk_argument))
                                                       : DatumGetInt32(k->sk_argument),
                              arg)
                        << c.name << " key " << i;
                }
                // Other flag bits may be set as well, so the two required bits are masked out
                // before comparing.
                EXPECT_EQ(k->sk_flags & (SK_BT_REQFWD | SK_BT_REQBKWD), req) << c.name << " key " << i;
            }
        }
    });
}

// The column options change the order of the entries, not the meaning of the operators: x < 3
// selects 0, 1 and 2 on either kind of index, and a descending one returns them as 2, 1, 0.
TEST_F(BtreeSearch, DescendingAndNullsFirstColumnsScanInTheirOrder)
{
    in_backend([] {
        BtreeTestIndex desc(16600, "desc_idx");
        // Descending without the nulls-first option, so the nulls still come last and a full
        // forward scan reads 999 down to 0 and then three nulls.
        desc.describe({{INT4OID, INDOPTION_DESC}});
        load_thousand(desc);
        std::vector<int32> down = reversed(range(0, 999));
        std::vector<int32> nulls(3, INT32_MIN);
        std::vector<int32> all = down;
        all.insert(all.end(), nulls.begin(), nulls.end());
        EXPECT_EQ(BtreeTestScan(desc.rel(), {}).keys(Fwd), all);
        // The matches sit right before the trailing nulls, so this also checks that the scan stops
        // at 0 and does not run on into them.
        EXPECT_EQ(BtreeTestScan(desc.rel(), {key(1, 3)}).keys(Fwd), std::vector<int32>({2, 1, 0}));
        EXPECT_EQ(BtreeTestScan(desc.rel(), {key(5, 996)}).keys(Bwd), std::vector<int32>({997, 998, 999}));
        // Array elements are visited in index order, which is 3 before 1 here, so the runs come
        // out in the same order as the entries of a plain scan.
        EXPECT_EQ(BtreeTestScan(desc.rel(), {any(3, {1, 3})}).keys(Fwd), std::vector<int32>({3, 1}));
        EXPECT_EQ(BtreeTestScan(desc.rel(), {any(3, {1, 3})}).keys(Bwd), std::vector<int32>({1, 3}));

        BtreeTestIndex nf(16601, "nf_idx");
        nf.describe({{INT4OID, INDOPTION_NULLS_FIRST}});
        load_thousand(nf);
        // x < 10 forward starts past the leading nulls through an IS NOT NULL boundary.
        EXPECT_EQ(BtreeTestScan(nf.rel(), {key(1, 10)}).keys(Fwd), range(0, 9));
        // Backward, the scan starts at 9 and goes down; after 0 come the leading nulls, which must
        // end it and not be returned.
        EXPECT_EQ(BtreeTestScan(nf.rel(), {key(1, 10)}).keys(Bwd), reversed(range(0, 9)));
        EXPECT_EQ(BtreeTestScan(nf.rel(), {is_null}).keys(Fwd), nulls);
        std::vector<int32> nulls_then_all = nulls;
        std::vector<int32> up = range(0, 999);
        nulls_then_all.insert(nulls_then_all.end(), up.begin(), up.end());
        EXPECT_EQ(BtreeTestScan(nf.rel(), {}).keys(Fwd), nulls_then_all);
    });
}

TEST_F(BtreeSearch, TwoColumnKeysArraysAndRowComparisons)
{
    in_backend([] {
        BtreeTestIndex idx;
        idx.describe({{INT4OID}, {INT4OID}});
        uint32 n = 0;
        // The first column counts down while the second counts up, so the 100 entries arrive in an
        // order different from the index's, each with its own heap position.
        for (int32 a = 9; a >= 0; a--)
            for (int32 b = 0; b < 10; b++, n++) {
                IndexTuple itup = idx.int4_tuple({a, b}, test_tid(n));
                _bt_doinsert(idx.rel(), itup, UNIQUE_CHECK_NO, nullptr);
            }
        using Pairs = std::vector<std::pair<int32, int32>>;
        // Strategy 3 on column 2, that is b = 5.
        KeySpec b5{2, 3, Int32GetDatum(5)};
        Pairs b_is_5;
        for (int32 a = 2; a < 10; a++)
            b_is_5.emplace_back(a, 5);
        // b is not required (a has no equality): a failing b does not end the scan.
        EXPECT_EQ(BtreeTestScan(idx.rel(), {key(5, 1), b5}).pairs(Fwd), b_is_5);
        Pairs b_is_5_back(b_is_5.rbegin(), b_is_5.rend());
        EXPECT_EQ(BtreeTestScan(idx.rel(), {key(5, 1), b5}).pairs(Bwd), b_is_5_back);

        // Both lists are given unsorted on purpose. The scan steps through the combinations like
        // an odometer with the last column turning fastest, so the output is in index order: 1
        // with 7 and 8, then 2 with 7 and 8.
        KeySpec a_any = any(3, {2, 1});
        KeySpec b_any{2, 3, int4_array({8, 7}), SK_SEARCHARRAY};
        EXPECT_EQ(BtreeTestScan(idx.rel(), {a_any, b_any}).pairs(Fwd), Pairs({{1, 7}, {1, 8}, {2, 7}, {2, 8}}));
        EXPECT_EQ(BtreeTestScan(idx.rel(), {a_any, b_any}).pairs(Bwd), Pairs({{2, 8}, {2, 7}, {1, 8}, {1, 7}}));
        // A repeated element counts once; a backward scan that wraps the second array starts it at its last.
        KeySpec b_repeats{2, 3, int4_array({8, 7, 7}), SK_SEARCHARRAY};
        EXPECT_EQ(BtreeTestScan(idx.rel(), {a_any, b_repeats}).pairs(Fwd), Pairs({{1, 7}, {1, 8}, {2, 7}, {2, 8}}));
        EXPECT_EQ(BtreeTestScan(idx.rel(), {a_any, b_repeats}).pairs(Bwd), Pairs({{2, 8}, {2, 7}, {1, 8}, {1, 7}}));

        // (a, b) > (1, 2): members carry the three-way comparison; with a null second member only a > 1 remains.
        auto row = [&](std::optional<int32> second, bool first_null = false) {
            // The header's argument is a bare pointer to this array, so the members are palloc'd:
            // they have to outlive the lambda and stay valid until the scan has run.
            auto *members = static_cast<ScanKey>(palloc(2 * sizeof(ScanKeyData)));
            ResolvedFunction *cmp = index_getprocinfo(idx.rel(), 1, BTORDER_PROC);
            // With first_null the flag overrides the value 1, and the row becomes (null, second).
            ScanKeyEntryInitializeWithInfo(&members[0], SK_ROW_MEMBER | (first_null ? SK_ISNULL : 0), 1,
                                           BTGreaterStrategyNumber, InvalidOid,
                                           InvalidOid, cmp, Int32GetDatum(1));
            // SK_ROW_END marks the last member; code walking the members has no count and stops at
            // this flag. An absent second value is stored as 0 with SK_ISNULL set.
            ScanKeyEntryInitializeWithInfo(&members[1], SK_ROW_MEMBER | SK_ROW_END | (second ? 0 : SK_ISNULL), 2,
                                           BTGreaterStrategyNumber, InvalidOid, InvalidOid, cmp,
                                           Int32GetDatum(second.value_or(0)));
            return KeySpec{1, BTGreaterStrategyNumber, PointerGetDatum(members), SK_ROW_HEADER};
        };
        auto row_scan = [&](KeySpec header, ScanDirectionKind dir) {
            // The header is no operator of the family: it is built as the executor builds it.
            BtreeTestScan with(idx.rel(), {key(3, 0)});
            // The scan is opened with the placeholder a = 0 to obtain one key slot, which is
            // overwritten here. This has to happen before the first fetch, because preprocessing
            // reads the slot then.
            ScanKeyEntryInitialize(&with.scan()->keys[0], header.flags, 1, header.strategy, InvalidOid, InvalidOid,
                                   InvalidOid, header.argument);
            return with.pairs(dir);
        };
        // Spelled out pair by pair from the definition of a row comparison: 7 pairs with a = 1 (b
        // from 3 to 9) and 80 with a from 2 to 9, 87 altogether.
        Pairs after_1_2;
        for (int32 a = 1; a < 10; a++)
            for (int32 b = 0; b < 10; b++)
                if (a > 1 || b > 2)
                    after_1_2.emplace_back(a, b);
        EXPECT_EQ(row_scan(row(2), Fwd), after_1_2);
        Pairs back = after_1_2;
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(row_scan(row(2), Bwd), back);
        // Drops the 7 pairs with a = 1. Where a equals 1 the outcome depends on comparing b with
        // null, which is not true, so those rows fall out.
        Pairs after_1(after_1_2.begin() + 7, after_1_2.end());
        EXPECT_EQ(row_scan(row(std::nullopt), Fwd), after_1);
        // (a, b) > (null, 2) is never true.
        EXPECT_TRUE(row_scan(row(2, true), Fwd).empty());
        EXPECT_TRUE(row_scan(row(2, true), Bwd).empty());
    });
}

TEST_F(BtreeSearch, MissingOperatorsAndSupportFunctionsAreReported)
{
    in_backend([] {
        BtreeTestIndex idx;
        idx.describe({{INT4OID}, {INT4OID}});
        for (uint32 i = 0; i < 10; i++) {
            IndexTuple itup = idx.int4_tuple({int32(i), int32(i)}, test_tid(i));
            _bt_doinsert(idx.rel(), itup, UNIQUE_CHECK_NO, nullptr);
        }
        // Runs the scan and returns "SQLSTATE message", or "no error" if it completes, so that an
        // unexpected success shows up as a plain text mismatch.
        auto error_of = [&](std::vector<KeySpec> keys, ScanDirectionKind dir = Fwd) {
            BtreeTestScan s(idx.rel(), keys);
            auto err = catch_error([&] { (void) s.keys(dir); });
            // An error can leave the scan's function while it still holds a page's content lock.
            // Dropping what is held keeps the next scan in this test from waiting on a lock of its
            // own process.
            LWLockReleaseAll();
            return err ? err->sqlstate_text() + " " + err->message : std::string("no error");
        };
        // The integer family has no members for oid keys.
        KeySpec oid_key{1, BTLessStrategyNumber, ObjectIdGetDatum(5), 0, OIDOID};
        // Backward, x < 5 is the start boundary, so its comparison is needed.
        EXPECT_EQ(error_of({oid_key}, Bwd),
                  "XX000 missing support function 1(23,26) for attribute 1 of index \"t_idx\"");
        // For x < any the largest element decides, and finding it takes the family's "greater
        // than" operator for two oids, which is why the message names strategy 5 and not the key's
        // own strategy 1.
        KeySpec oid_lt_any{1, BTLessStrategyNumber, int4_array({1, 2}, OIDOID), SK_SEARCHARRAY, OIDOID};
        EXPECT_EQ(error_of({oid_lt_any}), "XX000 missing operator 5(26,26) in opfamily 1976");
        // Equality arrays are sorted first, which needs the order procedure for two oids, so the
        // error comes from sorting, before any page is searched.
        KeySpec oid_eq_any{1, BTEqualStrategyNumber, int4_array({1, 2}, OIDOID), SK_SEARCHARRAY, OIDOID};
        EXPECT_EQ(error_of({oid_eq_any}), "XX000 missing support function 1(26,26) in opfamily 1976");
        // Keys have to be passed in column order; a key on column 2 ahead of one on column 1 is
        // refused instead of being sorted.
        EXPECT_EQ(error_of({KeySpec{2, 3, Int32GetDatum(1)}, key(3, 1)}),
                  "XX000 btree index keys must be ordered by attribute");
        // One element needs no sorting, so no support function.
        KeySpec oid_one{1, BTEqualStrategyNumber, int4_array({1}, OIDOID), SK_SEARCHARRAY, OIDOID};
        // With sorting skipped the scan gets further and fails where the element is compared with
        // the int4 column: the message names the pair (23,26) and the index, not (26,26) and the
        // family.
        EXPECT_EQ(error_of({oid_one}), "XX000 missing support function 1(23,26) for attribute 1 of index \"t_idx\"");
        // The family's int2 members serve int2 keys: the same kinds of scan find their entries.
        KeySpec int2_key{1, BTLessStrategyNumber, Int16GetDatum(5), 0, INT2OID};
        EXPECT_EQ(BtreeTestScan(idx.rel(), {int2_key}).keys(Bwd), std::vector<int32>({4, 3, 2, 1, 0}));
        // Given as 2, 1 and returned as 1, 2, which shows that the int2 elements were really
        // sorted.
        KeySpec int2_eq_any{1, BTEqualStrategyNumber, int4_array({2, 1}, INT2OID), SK_SEARCHARRAY, INT2OID};
        EXPECT_EQ(BtreeTestScan(idx.rel(), {int2_eq_any}).keys(Fwd), std::vector<int32>({1, 2}));
    });
}

TEST_F(BtreeSearch, AnEmptyIndexAndAnEmptyLeafReturnNothing)
{
    in_backend([] {
        BtreeTestIndex idx;
        idx.describe({{INT4OID}});
        // Nothing has been inserted, so the index has no root page at all; scans in either
        // direction must take that as an empty result.
        EXPECT_TRUE(BtreeTestScan(idx.rel(), {}).keys(Fwd).empty());
        EXPECT_TRUE(BtreeTestScan(idx.rel(), {key(3, 1)}).keys(Bwd).empty());
        // The same holds one layer down: asking for the first page of the leaf level yields no
        // buffer, and so nothing to release.
        EXPECT_EQ(_bt_get_endpoint(idx.rel(), 0, false), InvalidBuffer);
        // A root that exists but holds nothing.
        block_and_release(idx.rel(), _bt_getroot(idx.rel(), BT_WRITE));
        // Now a root leaf exists without an item on it, so the scan does read a page and has to
        // cope with finding no first or last entry there.
        EXPECT_TRUE(BtreeTestScan(idx.rel(), {}).keys(Bwd).empty());
        EXPECT_TRUE(BtreeTestScan(idx.rel(), {key(4, 1)}).keys(Fwd).empty());
    });
}

// Whether this process holds buf's content lock exclusively (else shared).
bool held_exclusively(Buffer buf)
{
    // Buffer numbers start at 1 and descriptors at 0, so buffer 1 belongs to descriptor 0.
    const BufferDescriptor *desc = GetBufferDescriptor(buf - 1);
    // The lock's state tells that somebody holds it exclusively, not who. It answers for this
    // process as long as the test is the sole user of the page.
    return (LWLockArray[desc->contentLock].lock.state & LW_STATE_EXCLUSIVE) != 0;
}

TEST_F(BtreeSearch, AnInserterDescentTakesTheRightLeafExclusivelyAtEveryHeight)
{
    in_backend([] {
        // Trees of no root yet, a leaf root, two and three levels.
        struct Case {
            const char *what;
            int keys;
            bool wide;
            // Height counting the leaf level. The empty tree is listed with 1 because the first
            // write descent creates its root leaf before the heights are compared.
            uint32 levels;
        } cases[] = {{"empty", 0, false, 1}, {"leaf root", 10, false, 1}, {"two levels", 3000, false, 2},
                     {"three levels", 3000, true, 3}};
        // Each tree gets a file number of its own, so no case sees pages left by the one before.
        Oid relnode = 16700;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            BtreeTestIndex idx(relnode++);
            if (c.wide)
                idx.describe_wide();
            else
                idx.describe({{INT4OID}});
            // 7919 shares no factor with 10 or 3000, so each even number from 0 to 2 * keys - 2 is
            // inserted once. For the empty case the body does not run, so there is no division by
            // zero.
            for (int i = 0; i < c.keys; i++) {
                int32 k = int32((i * 7919) % c.keys) * 2; // even keys, scattered order
                if (c.wide)
                    idx.insert_wide(k, test_tid(uint32(i)));
                else
                    idx.insert(k, test_tid(uint32(i)));
            }
            // With 3000 keys these are -5 (below the smallest), 2999 (odd, so absent and between
            // two entries), 3000 (present) and 6005 (beyond the largest, 5998).
            for (int32 probe : {-5, c.keys - 1, c.keys, 2 * c.keys + 5}) {
                SCOPED_TRACE(probe);
                // Forming the tuple reads as many values as the index has columns, so the
                // one-column index ignores the text.
                Datum values[2] = {Int32GetDatum(probe), PointerGetDatum(cstring_to_text("p"))};
                bool nulls[2] = {false, false};
                IndexTuple itup = index_form_tuple(RelationGetDescr(idx.rel()), values, nulls);
                ScanKey skey = _bt_mkscankey(idx.rel(), itup);
                // Possible for the first probe alone: the write descent below creates the root,
                // and later probes find it.
                if (c.keys == 0 && probe == -5) {
                    // A reader finds no root; the first inserter makes one.
                    Buffer buf = InvalidBuffer;
                    EXPECT_EQ(_bt_search(idx.rel(), 1, skey, false, &buf, BT_READ), nullptr);
                    EXPECT_EQ(buf, InvalidBuffer);
                }
                // The order matters on the empty tree. The write descent makes the root leaf that
                // the read descent then finds; with reading first there would be no buffer and the
                // check below would fail.
                for (int access : {BT_WRITE, BT_READ}) {
                    Buffer buf = InvalidBuffer;
                    BTreeStack stack = _bt_search(idx.rel(), 1, skey, false, &buf, access);
                    ASSERT_GT(buf, 0);
                    Page page = BufferGetPage(buf);
                    BTPageOpaque opaque = BTPageGetOpaque(page);
                    EXPECT_TRUE(P_ISLEAF(opaque));
                    EXPECT_EQ(held_exclusively(buf), access == BT_WRITE);
                    // The key belongs here: not beyond the high key.
                    if (!P_RIGHTMOST(opaque)) {
                        // The result is the key relative to the item, so 0 or less means the key
                        // is not greater than the page's upper bound. A rightmost page has no high
                        // key, and its first item would be ordinary data.
                        EXPECT_LE(_bt_compare(idx.rel(), 1, skey, page, P_HIKEY), 0);
                    }
                    uint32 depth = 0;
                    // The stack holds one entry for each level above the leaf and none for a leaf
                    // root, so depth plus one is the height.
                    for (BTreeStack s = stack; s != nullptr; s = s->bts_parent)
                        depth++;
                    EXPECT_EQ(depth + 1, c.levels);
                    if (stack != nullptr) {
                        // The top of the stack remembers the downlink that was followed from the
                        // parent. Nothing splits pages meanwhile, so the descent has no reason to
                        // move right and the downlink names the very leaf returned.
                        EXPECT_EQ(ItemPointerGetBlockNumber(&stack->bts_btentry.t_tid), BufferGetBlockNumber(buf));
                    }
                    // Lock and pin have to go before the next descent, which may want the same
                    // leaf in the other mode.
                    _bt_relbuf(idx.rel(), buf);
                    _bt_freestack(stack);
                }
                _bt_freeskey(skey);
                pfree(itup);
            }
            TreeCheck check = check_btree(idx.rel());
            EXPECT_TRUE(check.ok()) << check.summary();
            EXPECT_EQ(check.levels.size(), size_t(c.levels));
        }
    });
}

TEST_F(BtreeSearch, IntegerAndOidKeysCompareAsTheirOrderProceduresDo)
{
    in_backend([] {
        // (procedure, entry, key): the extremes, neighbours and equal values; oid orders unsigned.
        struct Case {
            // The entry is the value from the index and the key the scan's argument. Procedure 351
            // is paired with int4 values, 842 with int8 and 356 with oid.
            RegProcedure proc;
            Datum entry;
            Datum key;
        } cases[] = {
            {351, Int32GetDatum(1), Int32GetDatum(2)},
            {351, Int32GetDatum(2), Int32GetDatum(1)},
            {351, Int32GetDatum(-7), Int32GetDatum(-7)},
            {351, Int32GetDatum(INT_MIN), Int32GetDatum(INT_MAX)},
            {351, Int32GetDatum(INT_MAX), Int32GetDatum(INT_MIN)},
            {351, Int32GetDatum(-1), Int32GetDatum(0)},
            {842, Int64GetDatum(INT64_MIN), Int64GetDatum(INT64_MAX)},
            {842, Int64GetDatum(INT64_MAX), Int64GetDatum(INT64_MIN)},
            {842, Int64GetDatum(int64(1) << 40), Int64GetDatum(int64(1) << 40)},
            {842, Int64GetDatum((int64(1) << 32) + 1), Int64GetDatum(1)},
            {356, ObjectIdGetDatum(0x80000000u), ObjectIdGetDatum(1)},
            {356, ObjectIdGetDatum(1), ObjectIdGetDatum(0xFFFFFFFFu)},
            {356, ObjectIdGetDatum(0xFFFFFFFFu), ObjectIdGetDatum(0xFFFFFFFFu)},
            {356, ObjectIdGetDatum(0), ObjectIdGetDatum(0x7FFFFFFFu)},
        };
        // Some pairs would expose a shortcut: 2^32 + 1 against 1 looks equal if cut to 32 bits,
        // 0x80000000 against 1 reverses if oids are taken as signed, and INT_MIN against INT_MAX
        // overflows if the two are subtracted.
        for (const Case &c : cases) {
            ScanKeyData key{};
            fmgr_info(c.proc, &key.sk_func);
            key.sk_argument = c.key;
            // The expected value comes from calling the procedure itself with the entry first and
            // the key second, so the sign describes the entry. The whole value must agree, not
            // just the sign.
            int32 expected = DatumGetInt32(FunctionCall2Coll(&key.sk_func, InvalidOid, c.entry, c.key));
            EXPECT_EQ(_bt_order_proc(&key, c.entry), expected) << "procedure " << c.proc;
        }
        // Any other procedure is called: text orders by its collation.
        ScanKeyData key{};
        fmgr_info(F_BTTEXTCMP, &key.sk_func);
        // Comparing text needs a collation, which the integer procedures do without.
        key.sk_collation = DEFAULT_COLLATION_OID;
        key.sk_argument = PointerGetDatum(cstring_to_text("b"));
        EXPECT_LT(_bt_order_proc(&key, PointerGetDatum(cstring_to_text("a"))), 0);
        EXPECT_EQ(_bt_order_proc(&key, PointerGetDatum(cstring_to_text("b"))), 0);
        EXPECT_GT(_bt_order_proc(&key, PointerGetDatum(cstring_to_text("c"))), 0);
    });
}

TEST_F(BtreeSearch, BinarySearchFindsWhatALinearWalkOfTheComparisonsFinds)
{
    in_backend([] {
        // Runs of equal keys across pages and nulls, on ascending and on descending nulls-first columns.
        int16 options[] = {0, INDOPTION_DESC | INDOPTION_NULLS_FIRST};
        Oid relnode = 16710;
        for (int16 opt : options) {
            SCOPED_TRACE(opt);
            BtreeTestIndex idx(relnode++);
            idx.describe({{INT4OID, opt}});
            // Multiples of 97 become nulls, 62 in number. The rest spread over 0 to 59 because 31
            // and 60 share no factor, roughly 99 entries for each value, so runs of equal keys
            // cover many offsets.
            for (uint32 i = 0; i < 6000; i++)
                idx.insert(i % 97 == 0 ? std::nullopt : std::optional<int32>(int32((i * 31) % 60)), test_tid(i));
            TreeCheck check = check_btree(idx.rel());
            ASSERT_TRUE(check.ok()) << check.summary();
            // At least one internal level is needed, because the search gives a different answer
            // on internal pages than on leaves.
            ASSERT_GE(check.levels.size(), 2u);
            // Null, both int4 extremes, values just outside 0 to 59, and values present at the
            // ends and in the middle.
            std::vector<std::optional<int32>> probes = {std::nullopt, INT_MIN, -1, 0, 1, 29, 30, 59, 60, INT_MAX};
            for (const auto &level : check.levels) {
                for (BlockNumber blkno : level) {
                    Buffer buf = _bt_getbuf(idx.rel(), blkno, BT_READ);
                    Page page = BufferGetPage(buf);
                    BTPageOpaque opaque = BTPageGetOpaque(page);
                    // The first data item comes after the high key on a page with a right sibling;
                    // counting from offset 1 there would take the bound for an entry.
                    OffsetNumber first = P_FIRSTDATAKEY(opaque), maxoff = PageGetMaxOffsetNumber(page);
                    for (const auto &probe : probes) {
                        IndexTuple itup = idx.int4_tuple({probe}, test_tid(0));
                        ScanKey skey = _bt_mkscankey(idx.rel(), itup);
                        for (bool nextkey : {false, true}) {
                            // The comparison gives the key relative to the item. Without nextkey
                            // the walk skips items while the key is greater (at least 1), stopping
                            // at the first item not below it; with nextkey it also skips equal
                            // ones (at least 0). For items 5, 7, 7, 9 and key 7 it stops at the
                            // first 7 or at 9.
                            int32 cmpval = nextkey ? 0 : 1;
                            OffsetNumber low = first;
                            while (low <= maxoff && _bt_compare(idx.rel(), 1, skey, page, low) >= cmpval)
                                low++;
                            // On a leaf the answer is the position itself, which may be one past
                            // the last item. On an internal page it is the item before, whose
                            // child covers the key. That never falls below the first data item,
                            // which counts there as smaller than any key.
                            OffsetNumber expected = P_ISLEAF(opaque) ? low : OffsetNumber(low - 1);
                            EXPECT_EQ(_bt_binsrch(idx.rel(), buf, 1, skey, nextkey), expected)
                                << "block " << blkno << " probe " << (probe ? std::to_string(*probe) : "null")
                                << " nextkey " << nextkey;
                        }
                        _bt_freeskey(skey);
                        pfree(itup);
                    }
                    _bt_relbuf(idx.rel(), buf);
                }
            }
        }
    });
}

// The heap positions an equality probe hands over until the visitor accepts the stop-th (0: none accepted);
// the visitor reports dead to all the positions dead accepts.
struct ProbeRun {
    // In the order handed over; an accepted position is the last one in the list.
    std::vector<uint64> tids;
    bool accepted = false;
};

uint64 tid_number(const ItemPointerData &tid)
{
    // Block in the high bits and offset in the low 16, so numbers sort in heap order and a number
    // is odd exactly when its offset is.
    return (uint64(ItemPointerGetBlockNumber(&tid)) << 16) | ItemPointerGetOffsetNumber(&tid);
}

// Needs an active snapshot pushed by the caller and a value for each column of the index; the
// optionals are dereferenced, so a null cannot be probed for. Also checks that the probe gives
// back its pins.
ProbeRun probe_equal(Relation rel, const std::vector<std::optional<int32>> &values, size_t stop = 0,
                     const std::function<bool(uint64)> &dead = nullptr)
{
    // The visitor is a lambda without captures that gets a single untyped argument, so whatever it
    // reads or records is bundled here.
    struct Visits {
        ProbeRun run;
        size_t stop;
        const std::function<bool(uint64)> &dead;
    } visits{{}, stop, dead};
    ItemPointerData unused;
    // A well-formed heap position for the tuple that merely carries the key values; it refers to
    // no row under test.
    ItemPointerSet(&unused, 0, 1);
    Datum datums[INDEX_MAX_KEYS];
    bool nulls[INDEX_MAX_KEYS];
    for (size_t i = 0; i < values.size(); i++) {
        nulls[i] = false;
        datums[i] = Int32GetDatum(*values[i]);
    }
    IndexTuple itup = index_form_tuple(RelationGetDescr(rel), datums, nulls);
    itup->t_tid = unused;
    ScanKey skey = _bt_mkscankey(rel, itup);
    // A copy of this process's pin count for each buffer. Comparing the whole array afterwards
    // catches a pin left on any page, including pages the caller never hears about.
    int32 *pins_before = static_cast<int32 *>(palloc(NBuffers * sizeof(int32)));
    memcpy(pins_before, PrivateRefCount, NBuffers * sizeof(int32));
    visits.run.accepted = _bt_probe_equal(
        rel, skey, GetActiveSnapshot(),
        [](ItemPointer tid, bool *all_dead, void *arg) {
            auto *v = static_cast<Visits *>(arg);
            v->run.tids.push_back(tid_number(*tid));
            // The position is recorded before the decision, so stop = 1 accepts the first entry.
            // The count is at least 1 here, so stop = 0 accepts nothing. An accepted entry is not
            // reported dead, whatever the predicate says.
            bool accept = v->run.tids.size() == v->stop;
            *all_dead = !accept && v->dead && v->dead(v->run.tids.back());
            return accept;
        },
        &visits);
    EXPECT_EQ(memcmp(pins_before, PrivateRefCount, NBuffers * sizeof(int32)), 0) << "a pin was left behind";
    pfree(pins_before);
    _bt_freeskey(skey);
    pfree(itup);
    return visits.run;
}

// What a forward scan for equality on every column returns, in its order.
std::vector<uint64> scan_equal(Relation rel, const std::vector<std::optional<int32>> &values)
{
    // One equality key per column, numbered from 1 and in column order, as the scan demands.
    std::vector<KeySpec> keys;
    for (size_t i = 0; i < values.size(); i++)
        keys.push_back(KeySpec{int16(i + 1), BTEqualStrategyNumber, Int32GetDatum(*values[i])});
    BtreeTestScan scan(rel, keys);
    std::vector<uint64> out;
    scan.run(Fwd, [&] { out.push_back(tid_number(scan.scan()->heap_tuple.t_self)); });
    return out;
}

// Marks dead the leaf entries whose heap offset pick accepts (as a scan that saw their rows dead would).
void mark_dead(BtreeTestIndex &idx, const std::vector<BlockNumber> &leaves,
               const std::function<bool(OffsetNumber, OffsetNumber, const ItemPointerData &)> &pick)
{
    for (BlockNumber blkno : leaves)
        idx.edit(blkno, [&](Page page) {
            BTPageOpaque opaque = BTPageGetOpaque(page);
            OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
            // Starts past the high key, which is a bound and not an entry, so it is neither
            // offered to pick nor marked.
            for (OffsetNumber off = P_FIRSTDATAKEY(opaque); off <= maxoff; off++) {
                ItemId iid = PageGetItemId(page, off);
                auto *itup = reinterpret_cast<IndexTuple>(PageGetItem(page, iid));
                if (pick(off, maxoff, itup->t_tid))
                    ItemIdMarkDead(iid);
            }
        });
}

TEST_F(BtreeSearch, AnEqualityProbeHandsOverWhatAnEqualityScanReturns)
{
    in_backend([] {
        // probe_equal passes the active snapshot on, so one has to be in place for the whole test;
        // it is popped at the end.
        PushActiveSnapshot(GetTransactionSnapshot());
        BtreeTestIndex empty(16600, "empty_idx");
        empty.describe({{INT4OID}});
        // An index without a root: the visitor is not called and nothing is accepted.
        ProbeRun none = probe_equal(empty.rel(), {1});
        EXPECT_FALSE(none.accepted);
        EXPECT_TRUE(none.tids.empty());

        // Keys 0..299 once each, except 150 and 299 with 1000 entries (runs over several leaves) and nulls.
        Oid relnode = 16601;
        for (int16 opt : {int16(0), int16(INDOPTION_DESC), int16(INDOPTION_DESC | INDOPTION_NULLS_FIRST)}) {
            SCOPED_TRACE(opt);
            BtreeTestIndex idx(relnode++);
            idx.describe({{INT4OID, opt}});
            uint32 n = 0;
            size_t live_150 = 0;
            for (int32 k = 0; k < 300; k++)
                for (int r = 0; r < (k == 150 || k == 299 ? 1000 : 1); r++, n++) {
                    // Since 7 and 53 share no factor, this is true when n is a multiple of 53, so
                    // nulls also replace some entries of the long runs. live_150 counts what
                    // remains of key 150.
                    bool null = (n * 7) % 53 == 0;
                    live_150 += k == 150 && !null;
                    idx.insert(null ? std::nullopt : std::optional<int32>(k), test_tid(n));
                }
            TreeCheck check = check_btree(idx.rel());
            ASSERT_TRUE(check.ok()) << check.summary();
            // The long runs have to cross page boundaries, or stepping from leaf to leaf would go
            // untested.
            ASSERT_GE(check.levels[0].size(), 4u);
            const std::vector<int32> probes = {-1, 0, 1, 149, 150, 151, 298, 299, 300};
            // The expected list is read again at each call, so the same comparison serves after
            // entries have been marked or a page has been flagged.
            auto compare_all = [&](const char *what) {
                for (int32 v : probes) {
                    std::vector<uint64> expected = scan_equal(idx.rel(), {v});
                    ProbeRun all = probe_equal(idx.rel(), {v});
                    EXPECT_FALSE(all.accepted) << what << " key " << v;
                    EXPECT_EQ(all.tids, expected) << what << " key " << v;
                    // Accepting an entry ends the probe there.
                    for (size_t stop : {size_t(1), expected.size() / 2 + 1, expected.size()}) {
                        // For a run of 1000 the stops are 1, 501 and 1000. With no match they are
                        // 1, 1 and 0, and all are skipped, since there is no entry to accept.
                        if (stop == 0 || stop > expected.size())
                            continue;
                        ProbeRun part = probe_equal(idx.rel(), {v}, stop);
                        EXPECT_TRUE(part.accepted) << what << " key " << v << " stop " << stop;
                        EXPECT_EQ(part.tids, std::vector<uint64>(expected.begin(), expected.begin() + long(stop)))
                            << what << " key " << v << " stop " << stop;
                    }
                }
            };
            compare_all("live");
            // A count kept while loading, so scan and probe cannot agree by both missing the same
            // entries.
            EXPECT_EQ(probe_equal(idx.rel(), {150}).tids.size(), live_150);

            // Entries marked dead are skipped, those that end a page among them.
            mark_dead(idx, check.levels[0], [](OffsetNumber off, OffsetNumber maxoff, const ItemPointerData &tid) {
                // Marking the last entry of each leaf makes the probe go on to the next page from
                // a dead entry; the offsets divisible by 3 add gaps inside the runs.
                return off == maxoff || ItemPointerGetOffsetNumber(&tid) % 3 == 0;
            });
            compare_all("some dead");

            // A page on its way out of the level in the middle of a run is stepped over, as a scan steps over it.
            BlockNumber middle = check.levels[0][check.levels[0].size() / 2];
            // The flag is set by hand and the entries stay on the page, so a probe that failed to
            // skip the page would return more than the scan does.
            idx.edit(middle, [](Page page) { BTPageGetOpaque(page)->btpo_flags |= BTP_HALF_DEAD; });
            compare_all("half-dead leaf");
        }

        // Two columns, descending second: the probe takes the whole key.
        BtreeTestIndex two(relnode++, "two_idx");
        two.describe({{INT4OID}, {INT4OID, INDOPTION_DESC}});
        uint32 n = 0;
        for (int32 a = 0; a < 40; a++)
            for (int32 b = 0; b < 40; b++)
                for (int r = 0; r < (a == 20 && b == 7 ? 900 : 1); r++) {
                    // Entries number 2499: 1599 pairs stored once and (20, 7) stored 900 times.
                    IndexTuple itup = two.int4_tuple({a, b}, test_tid(n++));
                    _bt_doinsert(two.rel(), itup, UNIQUE_CHECK_NO, nullptr);
                    pfree(itup);
                }
        // The long run, its neighbours on either side, the smallest and largest first columns, and
        // two pairs that do not exist.
        for (auto [a, b] : std::vector<std::pair<int32, int32>>{{20, 7}, {20, 6}, {20, 8}, {0, 0}, {39, 39}, {40, 0}, {20, 40}}) {
            std::vector<uint64> expected = scan_equal(two.rel(), {a, b});
            EXPECT_EQ(probe_equal(two.rel(), {a, b}).tids, expected) << a << "," << b;
        }
        EXPECT_EQ(probe_equal(two.rel(), {20, 7}).tids.size(), 900u);

        // Entries whose rows the visitor finds dead to all are marked dead, up to the one accepted, as a
        // scan marks those it has passed: later probes and scans skip them.
        std::vector<uint64> run = scan_equal(two.rel(), {20, 7});
        auto odd = [](uint64 tid) { return tid % 2 == 1; };
        size_t stop = 700;
        // The first 699 positions are refused, the odd ones among them reported dead; the 700th is
        // accepted and ends the probe, so later entries are not touched.
        ProbeRun first = probe_equal(two.rel(), {20, 7}, stop, odd);
        EXPECT_TRUE(first.accepted);
        EXPECT_EQ(first.tids, std::vector<uint64>(run.begin(), run.begin() + long(stop)));
        std::vector<uint64> left;
        // Index 699 is the accepted entry. From there on everything stays, and before it the even
        // positions stay.
        for (size_t i = 0; i < run.size(); i++)
            if (i >= stop - 1 || !odd(run[i]))
                left.push_back(run[i]);
        // Guards against an empty test: if no odd position came before the stop, the comparisons
        // below would pass without anything having been marked.
        ASSERT_LT(left.size(), run.size());
        EXPECT_EQ(scan_equal(two.rel(), {20, 7}), left);
        EXPECT_EQ(probe_equal(two.rel(), {20, 7}).tids, left);
        (void) probe_equal(two.rel(), {20, 7}, 0, odd);
        std::vector<uint64> even;
        // The probe just before accepted nothing and so passed over the whole run, marking the odd
        // positions that were left. Copying keeps the order of the run.
        std::copy_if(run.begin(), run.end(), std::back_inserter(even), [&](uint64 t) { return !odd(t); });
        EXPECT_EQ(scan_equal(two.rel(), {20, 7}), even);
        EXPECT_EQ(probe_equal(two.rel(), {20, 7}).tids, even);
        PopActiveSnapshot();
    });
}

} // namespace
