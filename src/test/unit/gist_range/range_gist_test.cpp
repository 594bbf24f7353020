// The range operator class: penalties between key classes and bounds, the
// split of keys that are all empty, the super-union of an empty key, the
// equality that counts the contains-empty flag, and unknown strategies.
#include "support/builtin_call.h"
#include "support/template1_checks.h"
#include "test_support.h"

#include "access/gist.h"
#include "catalog/qx_oids.h"
#include "utils/fmgrprotos.h"
#include "utils/rangetypes.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

class RangeGist : public Template1Suite<RangeGist> {
  protected:
    static void in_backend(const std::function<void()> &body) { check_in_template1(*db_, body); }
};

RangeValue *rng(const char *text)
{
    return DatumGetRangeValue(
        *call_builtin(range_in, {CStringGetDatum(text), ObjectIdGetDatum(INT4RANGEOID), Int32GetDatum(-1)}));
}

// A copy of r with the contains-empty flag, as inner keys carry it.
RangeValue *with_empty(RangeValue *r)
{
    auto *copy = static_cast<RangeValue *>(palloc(VARSIZE(r)));
    memcpy(copy, r, VARSIZE(r));
    range_set_contain_empty(copy);
    return copy;
}

float penalty(RangeValue *orig, RangeValue *add)
{
    GistKeyEntry a, b;
    gistentryinit(a, PointerGetDatum(orig), nullptr, nullptr, 0, false);
    gistentryinit(b, PointerGetDatum(add), nullptr, nullptr, 0, false);
    float result = -1;
    call_builtin(range_gist_penalty, {PointerGetDatum(&a), PointerGetDatum(&b), PointerGetDatum(&result)});
    return result;
}

TEST_F(RangeGist, AnEmptyRangePrefersEmptyThenContainsEmptyThenUnboundedThenHalfThenNormal)
{
    in_backend([] {
        RangeValue *empty = rng("empty");
        EXPECT_EQ(penalty(empty, empty), 0.0f);
        EXPECT_EQ(penalty(with_empty(rng("[1,5)")), empty), 1.0f);
        EXPECT_EQ(penalty(rng("(,)"), empty), 2.0f);
        EXPECT_EQ(penalty(rng("[3,)"), empty), 3.0f);
        EXPECT_EQ(penalty(rng("[1,5)"), empty), 4.0f);
    });
}

TEST_F(RangeGist, BoundsCostTheirSubtypeDifferenceAndOtherClassesAreInfinite)
{
    in_backend([] {
        EXPECT_EQ(penalty(rng("[2,10)"), rng("[1,5)")), 1.0f);
        EXPECT_EQ(penalty(rng("[0,10)"), rng("[1,5)")), 0.0f);
        EXPECT_EQ(penalty(rng("[2,10)"), rng("[1,12)")), 3.0f);
        EXPECT_EQ(penalty(rng("(,10)"), rng("[1,5)")), HUGE_VALF);
        EXPECT_EQ(penalty(rng("empty"), rng("[1,5)")), HUGE_VALF);
        // Unbounded on both sides: 0 under (,), 2 under a half-unbounded key, 4 under a normal one, +1 with empties.
        EXPECT_EQ(penalty(rng("(,)"), rng("(,)")), 0.0f);
        EXPECT_EQ(penalty(rng("[1,)"), rng("(,)")), 2.0f);
        EXPECT_EQ(penalty(rng("[1,5)"), rng("(,)")), 4.0f);
        EXPECT_EQ(penalty(with_empty(rng("[1,5)")), rng("(,)")), 5.0f);
    });
}

TEST_F(RangeGist, KeysThatAreAllEmptySplitOneLeftAndTheRestRight)
{
    in_backend([] {
        auto *vec = static_cast<GistKeyVector *>(palloc(GistKeyVectorHeaderSize + 5 * sizeof(GistKeyEntry)));
        vec->n = 5;
        for (int i = 1; i <= 4; i++)
            gistentryinit(vec->vector[i], PointerGetDatum(rng("empty")), nullptr, nullptr, OffsetNumber(i), false);
        GistSplitVector sv;
        memset(&sv, 0, sizeof(sv));
        call_builtin(range_gist_picksplit, {PointerGetDatum(vec), PointerGetDatum(&sv)});
        ASSERT_EQ(sv.spl_nleft, 1);
        ASSERT_EQ(sv.spl_nright, 3);
        EXPECT_EQ(sv.spl_left[0], 1);
        EXPECT_EQ(sv.spl_right[0], 2);
        EXPECT_EQ(sv.spl_right[2], 4);

        // Normal keys and empty ones: the normal keys go right.
        gistentryinit(vec->vector[2], PointerGetDatum(rng("[1,3)")), nullptr, nullptr, 2, false);
        gistentryinit(vec->vector[4], PointerGetDatum(rng("[7,9)")), nullptr, nullptr, 4, false);
        memset(&sv, 0, sizeof(sv));
        call_builtin(range_gist_picksplit, {PointerGetDatum(vec), PointerGetDatum(&sv)});
        ASSERT_EQ(sv.spl_nright, 2);
        EXPECT_EQ(sv.spl_right[0], 2);
        EXPECT_EQ(sv.spl_right[1], 4);
        EXPECT_TRUE(range_get_flags(DatumGetRangeValue(sv.spl_ldatum)) & RF_EMPTY);
    });
}

TEST_F(RangeGist, TheUnionWithAnEmptyKeyIsANewCopyFlaggedContainsEmpty)
{
    in_backend([] {
        RangeValue *normal = rng("[1,5)");
        auto *vec = static_cast<GistKeyVector *>(palloc(GistKeyVectorHeaderSize + 2 * sizeof(GistKeyEntry)));
        vec->n = 2;
        gistentryinit(vec->vector[0], PointerGetDatum(rng("empty")), nullptr, nullptr, 0, false);
        gistentryinit(vec->vector[1], PointerGetDatum(normal), nullptr, nullptr, 0, false);
        int size;
        RangeValue *u = DatumGetRangeValue(*call_builtin(range_gist_union, {PointerGetDatum(vec), PointerGetDatum(&size)}));
        EXPECT_NE(u, normal);
        EXPECT_EQ(range_get_flags(u), RF_LOWER_INC | RF_CONTAINS_EMPTY);
        EXPECT_EQ(range_get_flags(normal), RF_LOWER_INC);

        bool same = true;
        call_builtin(range_gist_same, {PointerGetDatum(u), PointerGetDatum(normal), PointerGetDatum(&same)});
        EXPECT_FALSE(same);
        call_builtin(range_gist_same, {PointerGetDatum(normal), PointerGetDatum(rng("[1,4]")), PointerGetDatum(&same)});
        EXPECT_TRUE(same);
    });
}

TEST_F(RangeGist, ConsistentRefusesUnknownStrategiesAndDescendsIntoEmptiesForContainedBy)
{
    in_backend([] {
        QxFunction fn = range_gist_consistent;
        Page inner = static_cast<Page>(palloc0(BLCKSZ));
        PageInit(inner, BLCKSZ, sizeof(GistPageOpaqueData));
        GistKeyEntry e;
        gistentryinit(e, PointerGetDatum(with_empty(rng("[100,200)"))), nullptr, inner, 1, false);
        bool recheck = true;
        auto test = [&](int strategy, RangeValue *q) {
            return DatumGetBool(*call_builtin(fn, {PointerGetDatum(&e), PointerGetDatum(q), Int32GetDatum(strategy),
                                                   Datum(0), PointerGetDatum(&recheck)}));
        };
        EXPECT_TRUE(test(8, rng("[1,2)")));
        EXPECT_FALSE(recheck);
        EXPECT_TRUE(test(18, rng("empty")));
        EXPECT_FALSE(test(3, rng("[1,2)")));
        auto err = catch_error([&] { test(9, rng("[1,2)")); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "unrecognized range strategy: 9");
    });
}


// The penalty keeps the key being inserted, split into its bounds, in its
// call slot between calls. Through one slot, as a choice of subtree calls it,
// every pair of keys must cost exactly what a fresh call without a slot says:
// keys in both header forms, of every class, new keys that change to others
// of the same size, and by-reference bounds whose original bytes are gone.
class RangeGistPenaltySlot : public Template1Suite<RangeGistPenaltySlot> {
  protected:
    static void in_backend(const std::function<void()> &body) { check_in_template1(*db_, body); }
};

RangeValue *typed_rng(const char *text, Oid type)
{
    return DatumGetRangeValue(
        *call_builtin(range_in, {CStringGetDatum(text), ObjectIdGetDatum(type), Int32GetDatum(-1)}));
}

// The same value with a 1-byte header, as an index tuple stores a short key.
Datum short_form(const RangeValue *r)
{
    uint32 data = VARSIZE(r) - VARHDRSZ;
    auto *p = static_cast<char *>(palloc(data + VARHDRSZ_SHORT));
    SET_VARSIZE_SHORT(p, data + VARHDRSZ_SHORT);
    memcpy(p + VARHDRSZ_SHORT, VARDATA(r), data);
    return PointerGetDatum(p);
}

float fresh_penalty(Datum orig, Datum add)
{
    GistKeyEntry a, b;
    gistentryinit(a, orig, nullptr, nullptr, 0, false);
    gistentryinit(b, add, nullptr, nullptr, 0, false);
    float result = -1;
    call_builtin(range_gist_penalty, {PointerGetDatum(&a), PointerGetDatum(&b), PointerGetDatum(&result)});
    return result;
}

float slot_penalty(ResolvedFunction *slot, Datum orig, Datum add)
{
    GistKeyEntry a, b;
    gistentryinit(a, orig, nullptr, nullptr, 0, false);
    gistentryinit(b, add, nullptr, nullptr, 0, false);
    float result = -1;
    FunctionCall3Coll(slot, InvalidOid, PointerGetDatum(&a), PointerGetDatum(&b), PointerGetDatum(&result));
    return result;
}

// A key as a page may hold it, and the same range with a 4-byte header.
struct Key {
    Datum key;
    Datum plain;
};

std::vector<Key> keys_of(Oid type, const std::vector<const char *> &texts)
{
    std::vector<Key> keys;
    for (const char *t : texts) {
        RangeValue *r = typed_rng(t, type);
        RangeValue *e = with_empty(r);
        keys.push_back({PointerGetDatum(r), PointerGetDatum(r)});
        keys.push_back({short_form(r), PointerGetDatum(r)});
        keys.push_back({PointerGetDatum(e), PointerGetDatum(e)});
        keys.push_back({short_form(e), PointerGetDatum(e)});
    }
    return keys;
}

TEST_F(RangeGistPenaltySlot, EveryPairCostsWhatAFreshCallSays)
{
    in_backend([] {
        ResolvedFunction slot;
        fmgr_info(F_RANGE_GIST_PENALTY, &slot);
        // Same-size neighbours ([1,5) and [1,6), [2,5)) make the kept key change without its size changing.
        std::vector<Key> ints = keys_of(INT4RANGEOID, {"[1,5)", "[1,6)", "[2,5)", "[2,10)", "[0,10)", "(,10)",
                                                         "[3,)", "(,)", "empty", "[-100,100]", "[7,8)"});
        std::vector<Key> nums = keys_of(NUMRANGEOID, {"[1.5,5)", "[1.5,6)", "[1.25,5.125)", "(,2.5)", "[0.5,)",
                                                        "(,)", "empty", "[100000.001,100000.002)",
                                                        // Longer than two words, the same size, apart only in their first words.
                                                        "[1.5,123456789.123456789)", "[2.5,123456789.123456789)"});
        // Keys too long for a short header, and so for the slot's copy: passed as they are, never kept.
        for (const char lead : {'1', '2'}) {
            std::string text = std::string("[") + lead + "." + std::string(150, '1') + ",3." + std::string(150, '2') + ")";
            RangeValue *r = typed_rng(text.c_str(), NUMRANGEOID);
            ASSERT_GT(VARSIZE(r), uint32(VARATT_SHORT_MAX));
            nums.push_back({PointerGetDatum(r), PointerGetDatum(r)});
            nums.push_back({PointerGetDatum(with_empty(r)), PointerGetDatum(with_empty(r))});
        }
        for (const std::vector<Key> *keys : {&ints, &nums}) {
            // New key outside, as a choice asks; then new key inside, so that it changes on every call.
            for (const Key &add : *keys)
                for (const Key &orig : *keys)
                    ASSERT_EQ(slot_penalty(&slot, orig.key, add.key), fresh_penalty(orig.plain, add.plain));
            for (const Key &orig : *keys)
                for (const Key &add : *keys)
                    ASSERT_EQ(slot_penalty(&slot, orig.key, add.key), fresh_penalty(orig.plain, add.plain));
        }
        // A by-reference new key whose bytes are overwritten after the call: an equal key in other
        // memory still costs the same, and a different one of the same size is not mistaken for it.
        RangeValue *orig = typed_rng("[2.5,3.5)", NUMRANGEOID);
        RangeValue *add = typed_rng("[1.5,9.5)", NUMRANGEOID);
        RangeValue *other = typed_rng("[2.5,9.5)", NUMRANGEOID);
        ASSERT_EQ(VARSIZE(add), VARSIZE(other));
        auto *scratch = static_cast<RangeValue *>(palloc(VARSIZE(add)));
        memcpy(scratch, add, VARSIZE(add));
        float expected = fresh_penalty(PointerGetDatum(orig), PointerGetDatum(add));
        EXPECT_EQ(slot_penalty(&slot, PointerGetDatum(orig), PointerGetDatum(scratch)), expected);
        memcpy(scratch, other, VARSIZE(other));
        RangeValue *again = static_cast<RangeValue *>(palloc(VARSIZE(add)));
        memcpy(again, add, VARSIZE(add));
        EXPECT_EQ(slot_penalty(&slot, PointerGetDatum(orig), PointerGetDatum(again)), expected);
        EXPECT_EQ(slot_penalty(&slot, PointerGetDatum(orig), PointerGetDatum(scratch)),
                  fresh_penalty(PointerGetDatum(orig), PointerGetDatum(other)));
        EXPECT_NE(fresh_penalty(PointerGetDatum(orig), PointerGetDatum(other)), expected);
    });
}

// Keys of one size apart in a single byte: the kept key must not be taken for the next one.
// [1,5) and [2,5) are 17 bytes, apart only in the lower bound's low byte (byte 8): a compare
// by words must read the middle byte of a 17-byte key, which the first and last word miss.
TEST_F(RangeGistPenaltySlot, KeysApartInOneByteAreNotTakenForEachOther)
{
    in_backend([] {
        ResolvedFunction slot;
        fmgr_info(F_RANGE_GIST_PENALTY, &slot);
        struct Case {
            Oid type;
            const char *orig, *first, *second;
        };
        const Case cases[] = {
            {INT4RANGEOID, "[3,4)", "[1,5)", "[2,5)"},
            {INT4RANGEOID, "[3,4)", "[2,5)", "[1,5)"},
            {INT8RANGEOID, "[3,4)", "[1,5)", "[2,5)"},
            {NUMRANGEOID, "[1.0003,4)", "[1.0001,5)", "[1.0002,5)"},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.first) + " then " + c.second);
            RangeValue *orig = typed_rng(c.orig, c.type);
            RangeValue *a = typed_rng(c.first, c.type);
            RangeValue *b = typed_rng(c.second, c.type);
            ASSERT_EQ(VARSIZE(a), VARSIZE(b));
            int apart = 0;
            for (uint32 i = 0; i < VARSIZE(a); i++)
                apart += reinterpret_cast<const char *>(a)[i] != reinterpret_cast<const char *>(b)[i];
            ASSERT_EQ(apart, 1);
            float pa = fresh_penalty(PointerGetDatum(orig), PointerGetDatum(a));
            float pb = fresh_penalty(PointerGetDatum(orig), PointerGetDatum(b));
            ASSERT_NE(pa, pb);
            EXPECT_EQ(slot_penalty(&slot, PointerGetDatum(orig), PointerGetDatum(a)), pa);
            EXPECT_EQ(slot_penalty(&slot, PointerGetDatum(orig), PointerGetDatum(b)), pb);
            EXPECT_EQ(slot_penalty(&slot, PointerGetDatum(orig), short_form(a)), pa);
            EXPECT_EQ(slot_penalty(&slot, PointerGetDatum(orig), short_form(b)), pb);
        }
    });
}

} // namespace
