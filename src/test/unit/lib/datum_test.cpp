// Datum helpers: sizes from the varlena header forms, copies and bytewise
// equality.
#include "corvex.h"

#include "test_support.h"
#include "utils/datum.h"
#include "varatt.h"

#include <gtest/gtest.h>

namespace {

TEST(DatumHelpers, SizeFromHeaderForms)
{
    // The top bit of 0x85 marks a one-byte header and the low seven bits give the whole size,
    // header included: 0x85 & 0x7F = 5, so four data bytes follow.
    unsigned char shortval[5] = {0x85, 'a', 'b', 'c', 'd'};
    EXPECT_EQ(datumGetSize(PointerGetDatum(shortval), false, -1), 5u);
    // A one-byte header whose length bits are zero marks an external value; its size then comes
    // from the second byte, here 18.
    unsigned char external[18] = {0x80, 18};
    EXPECT_EQ(datumGetSize(PointerGetDatum(external), false, -1), 18u);
    unsigned char four[300];
    // 300 is 0x0000012C, so the last two header bytes hold 0x01 and 0x2C.
    SET_VARSIZE(four, 300);
    EXPECT_EQ(four[0], 0x00);
    EXPECT_EQ(four[2], 0x01);  // most significant byte first
    EXPECT_EQ(four[3], 0x2C);
    EXPECT_EQ(datumGetSize(PointerGetDatum(four), false, -1), 300u);
    // Length -2 means a C string, whose size counts the terminator: 5 + 1 = 6.
    EXPECT_EQ(datumGetSize(CStringGetDatum("hello"), false, -2), 6u);
    EXPECT_EQ(datumGetSize(Int32GetDatum(7), true, 4), 4u);
    // A positive length is returned as given; the header in the buffer still says 300 and is not
    // consulted.
    EXPECT_EQ(datumGetSize(PointerGetDatum(four), false, 16), 16u);
}

TEST(DatumHelpers, BadArgumentsRaiseErrors)
{
    auto err = catch_error([] { datumGetSize(PointerGetDatum(nullptr), false, -1); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "22000");
    EXPECT_EQ(err->message, "invalid Datum pointer");
    err = catch_error([] { datumGetSize(PointerGetDatum(nullptr), false, -2); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "invalid Datum pointer");
    err = catch_error([] { datumGetSize(CStringGetDatum("x"), false, -3); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "invalid typLen: -3");
}

TEST(DatumHelpers, CopyAndEquality)
{
    ScratchContext scratch;
    unsigned char v[8];
    SET_VARSIZE(v, 8);
    memcpy(v + 4, "abcd", 4);
    Datum copy = datumCopy(PointerGetDatum(v), false, -1);
    EXPECT_NE(DatumGetPointer(copy), (char *) v);
    EXPECT_TRUE(datumIsEqual(copy, PointerGetDatum(v), false, -1));
    EXPECT_EQ(datumCopy(Int32GetDatum(5), true, 4), Int32GetDatum(5));
    // A null pointer passes through the copy, whereas datumGetSize raises an error for it.
    EXPECT_EQ(DatumGetPointer(datumCopy(PointerGetDatum(nullptr), false, -1)), nullptr);

    // Different sizes differ without reading the bytes; the same text in a
    // short header is a different representation.
    unsigned char shortv[5] = {0x85, 'a', 'b', 'c', 'd'};
    // The sizes are 8 (four-byte header) and 5 (one-byte header), though both hold "abcd".
    EXPECT_FALSE(datumIsEqual(PointerGetDatum(v), PointerGetDatum(shortv), false, -1));
    EXPECT_TRUE(datumIsEqual(Int64GetDatum(-1), Int64GetDatum(-1), true, 8));
    EXPECT_FALSE(datumIsEqual(Int32GetDatum(1), Int32GetDatum(2), true, 4));
}

TEST(VarlenaHeader, FlagBitsLiveInTheFirstByte)
{
    unsigned char buf[8];
    // The compressed flag 0x40 shares the first byte with the top length byte 0x01, giving 0x41;
    // VARSIZE_4B has to mask the flag off to get the length back.
    SET_VARSIZE_COMPRESSED(buf, 0x01020304);
    EXPECT_EQ(buf[0], 0x41);
    EXPECT_TRUE(VARATT_IS_COMPRESSED(buf));
    EXPECT_TRUE(VARATT_IS_4B(buf));
    EXPECT_EQ(VARSIZE_4B(buf), 0x01020304u);
    SET_VARSIZE_SHORT(buf, 9);
    EXPECT_TRUE(VARATT_IS_1B(buf));
    EXPECT_FALSE(VARATT_IS_EXTERNAL(buf));
    EXPECT_EQ(VARSIZE_ANY(buf), 9u);
    EXPECT_EQ(VARSIZE_ANY_EXHDR(buf), 8u);
}

} // namespace
