// The hash functions of the basic types: values fixed by golden_hashes.py
// (an independent model of the hash), and equal values hashing alike across
// the integer widths, the float widths, both zeros and every NaN.
#include "corvex.h"

#include "access/hash.h"
#include "test_support.h"
#include "utils/fmgrprotos.h"
#include "utils/int.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Runs one hash function through the direct-call interface and unpacks the uint32 from the Datum
// it returns. Pass-by-reference arguments such as text, name and vectors must already be wrapped
// as pointer Datums and stay alive for the call.
uint32 h(QxFunction fn, Datum arg)
{
    return DatumGetUInt32(DirectFunctionCall1(fn, arg));
}

// Builds an uncompressed varlena by hand: the stored size counts the header as well as the
// payload, and no terminator is added. The memory comes from palloc and no caller frees it.
text *make_text(const std::string &s)
{
    text *t = (text *) palloc(VARHDRSZ + s.size());
    SET_VARSIZE(t, (uint32) (VARHDRSZ + s.size()));
    memcpy(VARDATA(t), s.data(), s.size());
    return t;
}

// gtest builds a new fixture for each test, so scratch_ exists before the body makes its first
// palloc and is destroyed after the body ends.
class TypeHash : public ::testing::Test {
  protected:
    ScratchContext scratch_;
};

TEST_F(TypeHash, GoldenValues)
{
    std::vector<Oid> oids = {23, 25, 1000};
    Size oidv_size = offsetof(oidvector, values) + oids.size() * sizeof(Oid);
    // Zeroed allocation, so header fields not assigned below have a definite value.
    oidvector *ov = (oidvector *) palloc0(oidv_size);
    SET_VARSIZE(ov, (uint32) oidv_size);
    ov->ndim = 1;
    ov->elemtype = 26;
    ov->dim1 = (int) oids.size();
    memcpy(ov->values, oids.data(), oids.size() * sizeof(Oid));
    const int16 i2s[] = {1, -2, 3};
    NameData name{};
    strcpy(NameStr(name), "qx_class");
    // 300 copies of "ab" make 600 bytes, which is exactly 50 blocks of 12 with an empty tail.
    std::string ab300;
    for (int i = 0; i < 300; i++)
        ab300 += "ab";

    struct Case {
        const char *label;
        uint32 got;
        uint32 expected;
    };
    // All the hashes are computed while this array is initialised, before the first comparison.
    // 4294967296 has a high half of 1 and a low half of 0, and expects the value of hashint4(1).
    // -4294967297 shares its low half, 0xFFFFFFFF, with -1 but expects a different value, so the
    // high half must count.
    const Case cases[] = {
        {"hashint4(0)", h(hashint4, Int32GetDatum(0)), 0xefbec0afu},
        {"hashint4(-1)", h(hashint4, Int32GetDatum(-1)), 0x16fe094au},
        {"hashint4(1)", h(hashint4, Int32GetDatum(1)), 0x8e731746u},
        {"hashint4(2147483647)", h(hashint4, Int32GetDatum(2147483647)), 0xfa3b9613u},
        {"hashint8(4294967296)", h(hashint8, Int64GetDatum(4294967296LL)), 0x8e731746u},
        {"hashint8(-4294967297)", h(hashint8, Int64GetDatum(-4294967297LL)), 0xb5f73281u},
        {"hashint8(max)", h(hashint8, Int64GetDatum(std::numeric_limits<int64>::max())), 0xa5243fb7u},
        {"hashchar(0xE9)", h(hashchar, CharGetDatum((char) 0xE9)), 0x060f6c0au},
        {"hashfloat8(1.5)", h(hashfloat8, Float8GetDatum(1.5)), 0xc2f15214u},
        {"hashfloat8(-2.25)", h(hashfloat8, Float8GetDatum(-2.25)), 0xff867853u},
        {"hashfloat8(1e300)", h(hashfloat8, Float8GetDatum(1e300)), 0x46b424dcu},
        {"hashtext(hello)", h(hashtext, PointerGetDatum(make_text("hello"))), 0x04284347u},
        {"hashtext('')", h(hashtext, PointerGetDatum(make_text(""))), 0xa7ea466du},
        {"hashvarlena(600 bytes)", h(hashvarlena, PointerGetDatum(make_text(ab300))),
         0x379bf771u},
        {"hashname(qx_class)", h(hashname, NameGetDatum(&name)), 0x8b60ebd3u},
        {"hashoidvector", h(hashoidvector, PointerGetDatum(ov)), 0xe06d3c2bu},
        {"hashint2vector", h(hashint2vector, PointerGetDatum(buildint2vector(i2s, 3))), 0x541d724eu},
        {"hashfloat8(NaN)", h(hashfloat8, Float8GetDatum(std::numeric_limits<double>::quiet_NaN())), 0x2676b289u},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.label;
}

TEST_F(TypeHash, EqualIntegersHashAlikeAcrossWidths)
{
    // Each value fits in int16, so the narrowing cast below loses nothing. The negative ones
    // sign-extend to an int64 whose high half is all ones, which must not change the hash.
    for (int32 v : {-1, 0, 1, -32768, 32767, 12345}) {
        uint32 h4 = h(hashint4, Int32GetDatum(v));
        EXPECT_EQ(h(hashint2, Int16GetDatum((int16) v)), h4) << v;
        EXPECT_EQ(h(hashint8, Int64GetDatum(v)), h4) << v;
    }
    // The int32 extremes do not fit in int16, so only the two wider types are compared.
    for (int32 v : {INT32_MIN, INT32_MAX})
        EXPECT_EQ(h(hashint8, Int64GetDatum(v)), h(hashint4, Int32GetDatum(v))) << v;
    EXPECT_EQ(h(hashint8, Int64GetDatum(1LL << 32)), h(hashint4, Int32GetDatum(1)));
    EXPECT_EQ(h(hashoid, ObjectIdGetDatum(1259)), hash_uint32(1259));
    // 70000 needs more than 16 bits, so a truncated OID would show up here.
    EXPECT_EQ(h(hashenum, ObjectIdGetDatum(70000)), hash_uint32(70000));
    EXPECT_EQ(h(hashchar, CharGetDatum('A')), hash_uint32('A'));
}

TEST_F(TypeHash, FloatZerosNaNsAndWidths)
{
    // The two zeros differ in their sign bit yet compare equal, so both are pinned to the fixed
    // hash 0.
    EXPECT_EQ(h(hashfloat8, Float8GetDatum(-0.0)), 0u);
    EXPECT_EQ(h(hashfloat8, Float8GetDatum(0.0)), 0u);
    EXPECT_EQ(h(hashfloat4, Float4GetDatum(-0.0f)), 0u);
    // 1.5 is exact in both widths. A value such as 0.1 would not do, since 0.1f widens to a
    // different double than 0.1.
    EXPECT_EQ(h(hashfloat4, Float4GetDatum(1.5f)), h(hashfloat8, Float8GetDatum(1.5)));
    EXPECT_NE(h(hashfloat8, Float8GetDatum(1.5)), h(hashfloat8, Float8GetDatum(-1.5)));

    // NaNs compare equal to each other, so NaNs of any sign or payload hash alike.
    const uint64 nan_bits[] = {0x7FF8000000000000ull, 0xFFF8000000000000ull, 0x7FF0000000000001ull,
                               0x7FFFFFFFFFFFFFFFull};
    uint32 canonical = h(hashfloat8, Float8GetDatum(std::numeric_limits<double>::quiet_NaN()));
    for (uint64 bits : nan_bits) {
        double d;
        // Copying the bytes keeps the exact sign and payload, which a numeric conversion would
        // not.
        memcpy(&d, &bits, sizeof(d));
        ASSERT_TRUE(std::isnan(d));
        EXPECT_EQ(h(hashfloat8, Float8GetDatum(d)), canonical) << std::hex << bits;
    }
    // A float NaN with the sign bit and a payload bit set; it must reach the same hash as the
    // double NaNs.
    uint32 fbits = 0xFFC00001u;
    float f;
    memcpy(&f, &fbits, sizeof(f));
    EXPECT_EQ(h(hashfloat4, Float4GetDatum(f)), canonical);
}

TEST_F(TypeHash, TextHashesTheBytesWhateverTheHeader)
{
    text *four = make_text("abc");
    // A one-byte header whose length, 4, counts itself plus the three characters.
    unsigned char one[] = {0x80 | 4, 'a', 'b', 'c'};
    EXPECT_EQ(h(hashtext, PointerGetDatum(four)), hash_any("abc", 3));
    EXPECT_EQ(h(hashtext, PointerGetDatum(one)), hash_any("abc", 3));
    // The collation is not consulted.
    EXPECT_EQ(DatumGetUInt32(DirectFunctionCall1Coll(hashtext, 100, PointerGetDatum(four))), hash_any("abc", 3));
}

TEST_F(TypeHash, NameIgnoresBytesAfterItsTerminator)
{
    NameData a{}, b{};
    strcpy(NameStr(a), "col");
    strcpy(NameStr(b), "col");
    // Index 10 lies past the terminator at index 3, so the two structs differ in memory while
    // naming the same string.
    NameStr(b)[10] = 'z';
    EXPECT_EQ(h(hashname, NameGetDatum(&a)), h(hashname, NameGetDatum(&b)));
    EXPECT_EQ(h(hashname, NameGetDatum(&a)), hash_any("col", 3));
    // A name that fills all 64 bytes without a terminator hashes 64 bytes, no more.
    NameData full;
    // With no zero byte present, only the size of the struct can end the scan. hash_name_key
    // differs here: it counts at most NAMEDATALEN - 1 bytes.
    memset(&full, 'q', sizeof(full));
    EXPECT_EQ(h(hashname, NameGetDatum(&full)), hash_any(std::string(64, 'q').data(), 64));
}

} // namespace
