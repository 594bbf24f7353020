// The binary array form: round trips and the documented refusals.
#include "array_test_util.h"
#include "test_support.h"

#include "libzq/zqformat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the binary form of arrays by feeding hand-built messages to array_recv and by sending
// arrays through array_send and reading them back. Message assembles the wire bytes, receive
// parses them, and resend makes the full round trip. The wire order is dimension count, flags,
// element type, a length and lower bound per dimension, then a byte length and data per element.
// Buffers and arrays are made inside in_backend under a ScratchContext, and refusals are captured
// with catch_error.
class ArrayBinary : public ArraySuite<ArrayBinary> {};

// A binary array message built field by field.
struct Message {
    // Nothing in Message frees this buffer, so a Message belongs inside the backend callback,
    // after the ScratchContext is set up.
    StringInfoData buf;
    Message() { initStringInfo(&buf); }
    // Appends one four-byte integer, high byte first, and returns the message so that calls chain
    // in wire order.
    Message &i32(int32 v)
    {
        zq_sendint(&buf, v, 4);
        return *this;
    }
    // Appends raw bytes with no length word, so the caller must have written the element length
    // already. The size comes from the string object, which keeps embedded zero bytes.
    Message &bytes(const std::string &s)
    {
        appendBinaryStringInfo(&buf, s.data(), (int) s.size());
        return *this;
    }
};

// Rewinds the cursor so that parsing starts at the first word, then calls array_recv with the
// expected element type and typmod -1. A refusal leaves as an error, not as a null result.
ArrayValue *receive(Message &m, Oid elemtype)
{
    m.buf.cursor = 0;
    return (ArrayValue *) DatumGetPointer(DirectFunctionCall3(array_recv, PointerGetDatum(&m.buf),
                                                              ObjectIdGetDatum(elemtype), Int32GetDatum(-1)));
}

// Sends the array and parses the bytes again with the array's own element type. The varlena header
// is cut off first because it is not part of the wire message. The caller supplies msg
// uninitialised, and it still holds the message afterwards.
ArrayValue *resend(const ArrayValue *a, StringInfoData *msg)
{
    bytea *wire = (bytea *) DatumGetPointer(DirectFunctionCall1(array_send, PointerGetDatum(a)));
    initStringInfo(msg);
    appendBinaryStringInfo(msg, VARDATA(wire), (int) (VARSIZE(wire) - VARHDRSZ));
    ArrayValue *back = (ArrayValue *) DatumGetPointer(
        DirectFunctionCall3(array_recv, PointerGetDatum(msg), ObjectIdGetDatum(ARR_ELEMTYPE(a)), Int32GetDatum(-1)));
    // Equal cursor and length prove that the receiver consumed everything the sender wrote, which
    // comparing the arrays alone would not show.
    EXPECT_EQ(msg->cursor, msg->len);
    return back;
}

TEST_F(ArrayBinary, SendThenReceiveGivesTheSameArray)
{
    in_backend([&] {
        ScratchContext cxt;
        const struct {
            const char *literal;
            Oid elemtype;
        } cases[] = {
            {"{}", TEXTOID},
            {"{a,\"b c\",NULL,\"\"}", TEXTOID},
            {"[0:1][-5:-3]={{a,b,c},{d,NULL,f}}", TEXTOID},
            {"{1,2,4294967295}", OIDOID},
            {"[3:4]={7,NULL}", OIDOID},
        };
        for (const auto &c : cases) {
            ArrayValue *a = array_from_literal(c.literal, c.elemtype);
            StringInfoData msg;
            ArrayValue *back = resend(a, &msg);
            // The sizes must agree before the memcmp, which reads VARSIZE(a) bytes from both
            // arrays. Comparing whole images also covers bounds, null bitmap and padding, not just
            // the element values.
            ASSERT_EQ(VARSIZE(back), VARSIZE(a)) << c.literal;
            EXPECT_EQ(memcmp(back, a, VARSIZE(a)), 0) << c.literal;
            EXPECT_EQ(array_to_literal(back), array_to_literal(a)) << c.literal;
        }
    });
}

TEST_F(ArrayBinary, FlagsFollowTheBitmapNotTheNulls)
{
    in_backend([&] {
        ScratchContext cxt;
        // Flag 1 with no null element: the array is built without a bitmap.
        Message m;
        // One dimension, flag 1, type oid, length 2, lower bound 1, then two elements of four
        // bytes each: 10 and 20.
        m.i32(1).i32(1).i32(OIDOID).i32(2).i32(1).i32(4).i32(10).i32(4).i32(20);
        ArrayValue *a = receive(m, OIDOID);
        EXPECT_FALSE(ARR_HASNULL(a));
        EXPECT_EQ(array_to_literal(a), "{10,20}");

        // An array that keeps its bitmap with no null in it still sends flag 1.
        Datum vals[2] = {ObjectIdGetDatum(1), ObjectIdGetDatum(2)};
        bool nulls[2] = {false, true};
        int dims[1] = {2}, lbs[1] = {1};
        // The second element is null, so the value 2 is ignored and the array gets a null bitmap.
        ArrayValue *once = construct_md_array(vals, nulls, 1, dims, lbs, OIDOID, 4, true, 'i');
        int two[1] = {2};
        // Overwriting the null at subscript 2 with 9 removes the last null but leaves the bitmap,
        // as the two assertions below confirm: one looks at the bitmap, the other at the elements.
        ArrayValue *withnull = array_set(once, 1, two, ObjectIdGetDatum(9), false, -1, 4, true, 'i');
        ASSERT_TRUE(ARR_HASNULL(withnull));
        ASSERT_FALSE(array_contains_nulls(withnull));
        bytea *wire = (bytea *) DatumGetPointer(DirectFunctionCall1(array_send, PointerGetDatum(withnull)));
        // Wraps the payload in place for reading, without a copy; the last zero is the cursor. The
        // first word read is the dimension count and the second is the flags.
        StringInfoData msg{VARDATA(wire), (int) (VARSIZE(wire) - VARHDRSZ), 0, 0};
        EXPECT_EQ(zq_getmsgint(&msg, 4), 1u);
        EXPECT_EQ(zq_getmsgint(&msg, 4), 1u);
    });
}

TEST_F(ArrayBinary, EmptyShapesReadNoElements)
{
    in_backend([&] {
        ScratchContext cxt;
        Message empty;
        empty.i32(0).i32(0).i32(TEXTOID);
        ArrayValue *a = receive(empty, TEXTOID);
        EXPECT_EQ(ARR_NDIM(a), 0);
        // Sixteen bytes is the bare array header, with no dimensions, bounds or elements after it.
        EXPECT_EQ(VARSIZE(a), 16u);

        Message zero_len;
        // A zero length collapses the array to no dimensions, so even a lower bound of INT32_MAX
        // is accepted.
        zero_len.i32(1).i32(0).i32(OIDOID).i32(0).i32(INT32_MAX);
        EXPECT_EQ(ARR_NDIM(receive(zero_len, OIDOID)), 0);

        Message at_max;
        // With one element the last subscript equals the lower bound, so INT32_MAX still fits.
        // Length 2 at the same bound would end one past it, which the refusal cases below cover.
        at_max.i32(1).i32(0).i32(OIDOID).i32(1).i32(INT32_MAX).i32(4).i32(9);
        ArrayValue *m = receive(at_max, OIDOID);
        EXPECT_EQ(ARR_LBOUND(m)[0], INT32_MAX);
    });
}

TEST_F(ArrayBinary, BadHeadersAndElementsAreRefused)
{
    in_backend([&] {
        ScratchContext cxt;
        // The explicit length is needed because a plain C string would end at the first zero byte.
        const std::string four("\0\0\0\1", 4);
        const struct {
            std::vector<int32> header;
            std::string tail;
            Oid expect;
            // The same message text comes with two codes. An element length of 5 with four bytes
            // left gives 22P03, from checking the length against the message. A length of 2 with
            // both bytes present passes that check, but reading a four-byte oid then runs out and
            // gives 08P01.
            const char *sqlstate;
            const char *message;
        } cases[] = {
            {{-1, 0, (int32) OIDOID}, "", OIDOID, "22P03", "invalid number of dimensions: -1"},
            {{7, 0, (int32) OIDOID}, "", OIDOID, "54000", "number of array dimensions (7) exceeds the maximum allowed (6)"},
            {{1, 2, (int32) OIDOID}, "", OIDOID, "22P03", "invalid array flags"},
            {{1, -1, (int32) OIDOID}, "", OIDOID, "22P03", "invalid array flags"},
            {{1, 0, (int32) TEXTOID}, "", OIDOID, "42804", "wrong element type"},
            {{1, 0, (int32) OIDOID, 2, INT32_MAX}, "", OIDOID, "22003", "integer out of range"},
            {{1, 0, (int32) OIDOID, -1, 1}, "", OIDOID, "22003", "integer out of range"},
            // A negative length whose upper bound would wrap back above the lower one.
            {{1, 0, (int32) OIDOID, -5, INT32_MIN}, "", OIDOID, "22003", "integer out of range"},
            // The second dimension ends past int4.
            {{2, 0, (int32) OIDOID, 1, 1, 2, INT32_MAX}, "", OIDOID, "22003", "integer out of range"},
            {{1, 0, (int32) OIDOID, 1, 1, -2}, "", OIDOID, "22P03", "insufficient data left in message"},
            {{1, 0, (int32) OIDOID, 1, 1, 5}, four, OIDOID, "22P03", "insufficient data left in message"},
            {{1, 0, (int32) OIDOID, 2, 1, 4}, four + std::string("\0\0\0\5\1\2\3\4\5", 9), OIDOID, "22P03",
             "improper binary format in array element 2"},
            {{1, 0, (int32) OIDOID, 1, 1, 2}, std::string("\0\1", 2), OIDOID, "08P01",
             "insufficient data left in message"},
            {{1, 0}, "", OIDOID, "08P01", "insufficient data left in message"},
        };
        for (const auto &c : cases) {
            Message m;
            for (int32 v : c.header)
                m.i32(v);
            // The tail follows the header words directly. In the "array element 2" case the header
            // ends with length 4, so the tail supplies that element, then length 5 and five bytes,
            // of which oid input reads four.
            m.bytes(c.tail);
            auto err = catch_error([&] { receive(m, c.expect); });
            // Stops here when nothing was raised, since the next checks dereference err.
            ASSERT_TRUE(err.has_value()) << c.message;
            EXPECT_EQ(err->sqlstate_text(), c.sqlstate) << c.message;
            EXPECT_EQ(err->message, c.message);
        }
    });
}

TEST_F(ArrayBinary, TypesWithoutBinaryFunctionsAreNamed)
{
    in_backend([&] {
        ScratchContext cxt;
        const Oid plain = 990101;
        // Registers a type with text input and output functions only, so that just the binary
        // lookups can fail.
        InsertTypeRow({.oid = plain, .name = "plainjane", .input = kOidIn, .output = kOidOut});
        Message m;
        // An array with no elements is enough, because the missing input function is reported even
        // when there is nothing to read. The header repeats the expected OID to avoid the wrong
        // element type refusal.
        m.i32(0).i32(0).i32((int32) plain);
        auto err = catch_error([&] { receive(m, plain); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "42883");
        EXPECT_EQ(err->message, "no binary input function available for type plainjane");
        ArrayValue *a = array_from_literal("{1}", plain);
        err = catch_error([&] { DirectFunctionCall1(array_send, PointerGetDatum(a)); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "no binary output function available for type plainjane");
    });
}

} // namespace
