// Range values over template1's range types: the stored layout, binary
// receive, the bound comparison, and the domain constraint list and domain
// input of a type that is not a domain.
#include "support/builtin_call.h"
#include "support/template1_checks.h"
#include "test_support.h"

#include "catalog/qx_oids.h"
#include "commands/typecmds.h"
#include "lib/stringinfo.h"
#include "libzq/zqformat.h"
#include "utils/fmgrprotos.h"
#include "utils/rangetypes.h"
#include "utils/varlena.h"
#include "varatt.h"

#include <string>

namespace {

class RangeTest : public Template1Suite<RangeTest> {
  protected:
    // Being static, this reaches a db_ that belongs to the class, so the tests of the suite share
    // one database. Each body runs in a backend connected to template1.
    static void in_backend(const std::function<void()> &body) { check_in_template1(*db_, body); }
};

// The text passes through range_in, so the tests see the value after it has been made canonical.
// The -1 means no type modifier.
RangeValue *text_in(const char *text, Oid type)
{
    return DatumGetRangeValue(*call_builtin(range_in, {CStringGetDatum(text), ObjectIdGetDatum(type), Int32GetDatum(-1)}));
}

std::string text_out(RangeValue *r) { return DatumGetCString(*call_builtin(range_out, {PointerGetDatum(r)})); }

// Offsets count from the start of the value, length word included. Eight header bytes come before
// the first bound.
uint8 byte_at(const RangeValue *r, int off) { return ((const uint8 *) r)[off]; }

TEST_F(RangeTest, StoredLayoutOfBoundsAndFlags)
{
    in_backend([] {
        // The size is 8 header bytes, 4 for each finite int4 bound and 1 for the flags: 17 with
        // two bounds, 13 with one, 9 with none. A size of 0 means it is not checked, because
        // numeric bounds vary in length. [3,3) contains no point, so it is stored as empty without
        // its bounds.
        struct Case {
            const char *text;
            Oid type;
            uint32 size;
            uint8 flags;
        } cases[] = {
            {"[1,10)", INT4RANGEOID, 17, RF_LOWER_INC},
            {"empty", INT4RANGEOID, 9, RF_EMPTY},
            {"(,)", INT4RANGEOID, 9, RF_LOWER_INF | RF_UPPER_INF},
            {"[,5]", INT4RANGEOID, 13, RF_LOWER_INF},          // canonical: (,6); the infinite bound keeps no inclusive bit
            {"[,5]", NUMRANGEOID, 0, RF_LOWER_INF | RF_UPPER_INC},
            {"[3,3]", NUMRANGEOID, 0, RF_LOWER_INC | RF_UPPER_INC},
            {"[3,3)", NUMRANGEOID, 9, RF_EMPTY},
        };
        for (const Case &c : cases) {
            RangeValue *r = text_in(c.text, c.type);
            SCOPED_TRACE(c.text);
            if (c.size != 0) {
                EXPECT_EQ(VARSIZE(r), c.size);
            }
            EXPECT_EQ(range_get_flags(r), c.flags);
            // The flags are the last byte whatever bounds come before them, so a reader finds them
            // from the length alone.
            EXPECT_EQ(byte_at(r, (int) VARSIZE(r) - 1), c.flags);
            EXPECT_EQ(RangeTypeGetOid(r), c.type);
        }
        // int4range [1,10): lower at 8, upper at 12, flags at 16.
        RangeValue *r = text_in("[1,10)", INT4RANGEOID);
        int32 lower, upper;
        // memcpy reads the bounds without assuming anything about alignment or the type of the
        // memory.
        memcpy(&lower, (char *) r + 8, 4);
        memcpy(&upper, (char *) r + 12, 4);
        EXPECT_EQ(lower, 1);
        EXPECT_EQ(upper, 10);
        // The literal pins the stored bit. Comparing with RF_LOWER_INC alone would still pass if
        // the constant were renumbered, though values already stored would change their meaning.
        EXPECT_EQ(byte_at(r, 16), 0x02);
    });
}

TEST_F(RangeTest, ShortNumericBoundTakesOneByteHeader)
{
    in_backend([] {
        // A numeric of 10 data bytes (4-byte header: 14 bytes) is stored in 11 bytes with a 1-byte header.
        Datum num = DirectFunctionCall3Coll(numeric_in, InvalidOid, CStringGetDatum("12345678.12345678"),
                                            ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
        const void *p = DatumGetPointer(num);
        // The length arithmetic below holds for a plain 4-byte header, so the input's form is
        // checked first. For this number data is 14 - 4 = 10.
        ASSERT_TRUE(VARATT_IS_4B_U(p));
        uint32 data = VARSIZE(p) - VARHDRSZ;
        TypeCacheItem *typcache = lookup_type_cache(NUMRANGEOID, TYPECACHE_RANGE_INFO);
        RangeBoundDesc lower{num, false, true, true};
        RangeBoundDesc upper{0, true, false, false};
        RangeValue *r = range_serialize(typcache, &lower, &upper, false);
        // With 10 data bytes this is 8 + 1 + 10 + 1 = 20: range header, short header, digits and
        // flags. The infinite upper bound takes no space.
        EXPECT_EQ(VARSIZE(r), 8 + 1 + data + 1);
        // The short header has its top bit set and counts itself in the length, so 10 data bytes
        // give 0x80 | 11, or 0x8B.
        EXPECT_EQ(byte_at(r, 8), 0x80 | (data + 1));
        RangeBoundDesc l2, u2;
        bool empty;
        range_deserialize(typcache, r, &l2, &u2, &empty);
        EXPECT_EQ(text_out(r), "[12345678.12345678,)");
        EXPECT_TRUE(u2.is_infinite);
    });
}

TEST_F(RangeTest, BoundComparisonOrdersPositions)
{
    in_backend([] {
        TypeCacheItem *typcache = lookup_type_cache(INT4RANGEOID, TYPECACHE_RANGE_INFO);
        // Builds a finite bound. The fields are value, infinite, inclusive and lower, in that
        // order.
        auto b = [](int v, bool inc, bool lower) { return RangeBoundDesc{Int32GetDatum(v), false, inc, lower}; };
        RangeBoundDesc lo_ex5 = b(5, false, true), up_in5 = b(5, true, false), lo_in5 = b(5, true, true);
        RangeBoundDesc up_ex5 = b(5, false, false), inf_lo{0, true, false, true}, inf_up{0, true, false, false};
        // An exclusive lower bound of 5 begins just after 5, so it sorts above an upper bound that
        // includes 5.
        EXPECT_GT(range_cmp_bounds(typcache, &lo_ex5, &up_in5), 0);
        // Two inclusive bounds both lie on 5 itself and compare equal, although one is a lower and
        // the other an upper bound.
        EXPECT_EQ(range_cmp_bounds(typcache, &lo_in5, &up_in5), 0);
        // An exclusive upper bound ends just before 5, so it sorts below a lower bound that
        // includes 5.
        EXPECT_LT(range_cmp_bounds(typcache, &up_ex5, &lo_in5), 0);
        EXPECT_EQ(range_cmp_bounds(typcache, &lo_ex5, &lo_ex5), 0);
        EXPECT_LT(range_cmp_bounds(typcache, &inf_lo, &lo_in5), 0);
        // The infinite bound carries the value 0, which would sort below 5. The result is right
        // only if the infinite flag is looked at before the value.
        EXPECT_GT(range_cmp_bounds(typcache, &inf_up, &up_in5), 0);
        EXPECT_LT(range_cmp_bounds(typcache, &inf_lo, &inf_up), 0);
        EXPECT_EQ(range_cmp_bounds(typcache, &inf_up, &inf_up), 0);
        // By value alone the sides and inclusivity do not count.
        EXPECT_EQ(range_cmp_bound_values(typcache, &lo_ex5, &up_in5), 0);
    });
}

// A binary range message: flags, then each present bound as length and int4.
Datum receive(uint8 flags, std::initializer_list<int32> bounds)
{
    StringInfoData buf;
    initStringInfo(&buf);
    zq_sendbyte(&buf, flags);
    for (int32 v : bounds) {
        // The first word is the length of the bound, 4 bytes for an int4, and the second its
        // value. The number of bounds is not matched against the flags, which lets a test send one
        // too many.
        zq_sendint(&buf, 4, 4);
        zq_sendint(&buf, v, 4);
    }
    return *call_builtin(range_recv, {PointerGetDatum(&buf), ObjectIdGetDatum(INT4RANGEOID), Int32GetDatum(-1)});
}

TEST_F(RangeTest, ReceiveIgnoresReservedBitsAndRefusesInvertedBounds)
{
    in_backend([] {
        // These are the three high bits one at a time and then together. A received byte of 0x22
        // must be stored as 0x02, or equal ranges could differ in their flags.
        for (uint8 extra : {uint8(0x20), uint8(0x40), uint8(0x80), uint8(0xE0)}) {
            SCOPED_TRACE(extra);
            RangeValue *r = DatumGetRangeValue(receive(RF_LOWER_INC | extra, {1, 5}));
            EXPECT_EQ(text_out(r), "[1,5)");
            EXPECT_EQ(range_get_flags(r), RF_LOWER_INC);
        }
        // The empty flag wins over the inclusive one, and no bounds follow it in the message.
        RangeValue *e = DatumGetRangeValue(receive(RF_EMPTY | RF_LOWER_INC, {}));
        EXPECT_EQ(text_out(e), "empty");
        // The subtransaction confines the error, so the same backend can go on to the next check.
        std::optional<CaughtError> err = catch_error_in_subtransaction([] { (void) receive(RF_LOWER_INC, {5, 1}); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "22000");
        EXPECT_EQ(err->message, "range lower bound must be less than or equal to range upper bound");
        // Bytes left after the bounds are the message's own error.
        err = catch_error_in_subtransaction([] { (void) receive(RF_LOWER_INC, {1, 5, 7}); });
        ASSERT_TRUE(err.has_value());
        // Two bounds take 2 * (4 + 4) = 16 bytes after the flags, so the third leaves 8 bytes
        // unread. That is a protocol violation, unlike the data error of the inverted bounds.
        EXPECT_EQ(err->sqlstate_text(), "08P01");
    });
}

TEST_F(RangeTest, ParseFlagsAcceptsExactlyTheFourTexts)
{
    in_backend([] {
        struct Case {
            const char *text;
            int flags; // -1: refused
        } cases[] = {{"[]", RF_LOWER_INC | RF_UPPER_INC}, {"[)", RF_LOWER_INC}, {"(]", RF_UPPER_INC}, {"()", 0},
                     {"", -1}, {"[", -1}, {"[]]", -1}, {"x]", -1}, {"[x", -1}, {")(", -1}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.text);
            // "()" is accepted with flags of 0, so the test for refusal is a negative number and
            // not zero.
            if (c.flags >= 0) {
                EXPECT_EQ(range_parse_flags(c.text), c.flags);
                continue;
            }
            std::optional<CaughtError> err = catch_error_in_subtransaction([&] { (void) range_parse_flags(c.text); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->sqlstate_text(), "42601");
        }
    });
}

TEST_F(RangeTest, NonDomainHasNoConstraintsAndRefusesDomainInput)
{
    in_backend([] {
        // A type that is not a domain gives an empty list here and no error, while domain input
        // for the same type is refused.
        EXPECT_EQ(GetDomainConstraints(INT4OID), NIL);
        std::optional<CaughtError> err = catch_error_in_subtransaction([] {
            (void) call_builtin_nullable(domain_in, {CStringGetDatum("1"), ObjectIdGetDatum(INT4OID), Int32GetDatum(-1)});
        });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "42804");
        EXPECT_EQ(err->message, "type integer is not a domain");
    });
}

} // namespace

namespace {

// A text bound stored with its 4-byte header aligned on 8 bytes after a short one: a range over a
// variable-length element of alignment 'd' (text's cache item with that alignment).
TEST_F(RangeTest, DoubleAlignedLongBoundFollowsPadding)
{
    in_backend([] {
        // Both cache items are copied by value, because a change through the pointer would alter
        // the type cache for the rest of the backend.
        TypeCacheItem elem = *lookup_type_cache(TEXTOID, 0);
        elem.typalign = 'd';
        TypeCacheItem range = *lookup_type_cache(NUMRANGEOID, TYPECACHE_RANGE_INFO);
        // The range item holds a pointer to the local elem, so elem must outlive it, and later
        // changes to elem take effect without another assignment.
        range.rngelemtype = &elem;
        range.rng_collation = DEFAULT_COLLATION_OID;
        range.rng_canonical_finfo.function_oid = InvalidOid;
        // The item came from numrange, whose comparison expects numeric values. Text bounds need
        // the text comparison, and that in turn needs the collation set above.
        fmgr_info(F_BTTEXTCMP, &range.rng_cmp_proc_finfo);

        // A short header has seven bits for a length that includes itself, so it reaches 127.
        // These 130 letters exceed that, and the bound keeps its 4-byte header.
        std::string long_text(130, 'z');
        RangeBoundDesc lower{PointerGetDatum(cstring_to_text("abcd")), false, true, true};
        RangeBoundDesc upper{PointerGetDatum(cstring_to_text(long_text.c_str())), false, false, false};
        RangeValue *r = range_serialize(&range, &lower, &upper, false);
        // Lower: 1-byte header and 4 bytes at 8..12; three zero bytes; upper's 4-byte header at 16.
        EXPECT_EQ(byte_at(r, 8), 0x80 | 5);
        EXPECT_EQ(byte_at(r, 13), 0);
        EXPECT_EQ(byte_at(r, 14), 0);
        EXPECT_EQ(byte_at(r, 15), 0);
        EXPECT_EQ(VARSIZE((char *) r + 16), 134u);
        // The total is 16 bytes up to the aligned upper bound, 4 + 130 for the bound and 1 for the
        // flags, or 151.
        EXPECT_EQ(VARSIZE(r), 16u + 134u + 1u);
        EXPECT_EQ(range_get_flags(r), RF_LOWER_INC);

        RangeBoundDesc l2, u2;
        bool empty;
        range_deserialize(&range, r, &l2, &u2, &empty);
        EXPECT_FALSE(empty);
        // The lower bound comes back with its 1-byte header, so it is expanded before
        // text_to_cstring reads it.
        EXPECT_EQ(text_to_cstring((text *) qx_detoast_datum((varlena *) DatumGetPointer(l2.value))), std::string("abcd"));
        // The upper bound is not copied but points into r, so r must live as long as the bound is
        // used. Reading must also skip the same padding that writing added, from 13 to 16.
        EXPECT_EQ(DatumGetPointer(u2.value), (char *) r + 16);
        EXPECT_EQ(text_to_cstring((text *) DatumGetPointer(u2.value)), long_text);
        // A plain element keeps its 4-byte header for the short bound too, aligned at 8.
        elem.typstorage = 'p';
        // The storage 'p' set just above reaches range through its pointer to elem and rules out
        // short headers.
        RangeBoundDesc plain_lower{PointerGetDatum(cstring_to_text("abcd")), false, true, true};
        RangeBoundDesc plain_upper{PointerGetDatum(cstring_to_text("abce")), false, false, false};
        RangeValue *p = range_serialize(&range, &plain_lower, &plain_upper, false);
        EXPECT_EQ(VARSIZE((char *) p + 8), 8u);
        EXPECT_EQ(VARSIZE((char *) p + 16), 8u);
        // Each bound takes 4 + 4 = 8 bytes. The lower one ends at 16, which is already aligned, so
        // no padding is added and the total is 8 + 8 + 8 + 1 = 25.
        EXPECT_EQ(VARSIZE(p), 25u);
    });
}

} // namespace
