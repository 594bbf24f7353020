// Building and taking apart protocol messages: byte order, the length
// checks of the readers, and the texts of their errors.
#include "corvex.h"

#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "libzq/zqformat.h"
#include "support/raw_protocol.h"
#include "test_support.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// An incoming message as zq_getmessage leaves it: the body, then a NUL not counted.
StringInfoData incoming(const std::string &body)
{
    StringInfoData msg;
    initStringInfo(&msg);
    appendBinaryStringInfo(&msg, body.data(), (int) body.size());
    return msg;
}

std::string error_of(const std::function<void()> &fn)
{
    std::optional<CaughtError> err = catch_error(fn);
    if (!err)
        return "ok";
    return err->sqlstate_text() + " " + err->message;
}

TEST(MessageFormat, ReaderErrorsAsATable)
{
    struct Case {
        const char *name;
        std::string body;
        std::function<void(StringInfo)> read;
        const char *expected;
    };
    const Case cases[] = {
        {"int16 FF FF is unsigned", "\xff\xff",
         [](StringInfo m) { EXPECT_EQ(zq_getmsgint(m, 2), 65535u); }, "ok"},
        {"int32 in network order", std::string("\x01\x02\x03\x04", 4),
         [](StringInfo m) { EXPECT_EQ(zq_getmsgint(m, 4), 0x01020304u); }, "ok"},
        {"int64 high word first", std::string("\xff\xff\xff\xff\x00\x00\x00\x02", 8),
         [](StringInfo m) { EXPECT_EQ(zq_getmsgint64(m), (int64) -4294967294LL); }, "ok"},
        {"integer size 8", "12345678", [](StringInfo m) { (void) zq_getmsgint(m, 8); },
         "XX000 unsupported integer size 8"},
        {"byte of an empty message", "", [](StringInfo m) { (void) zq_getmsgbyte(m); },
         "08P01 no data left in message"},
        {"bytes exactly to the end", "abc",
         [](StringInfo m) {
             EXPECT_EQ(std::string(zq_getmsgbytes(m, 3), 3), "abc");
             EXPECT_EQ(m->cursor, m->len);
             zq_getmsgend(m);
         },
         "ok"},
        {"one byte more than is left", "abc", [](StringInfo m) { (void) zq_getmsgbytes(m, 4); },
         "08P01 insufficient data left in message"},
        {"negative count", "abc", [](StringInfo m) { (void) zq_getmsgbytes(m, -1); },
         "08P01 insufficient data left in message"},
        {"copy past the end", "ab",
         [](StringInfo m) {
             char out[4];
             zq_copymsgbytes(m, out, 3);
         },
         "08P01 insufficient data left in message"},
        {"text past the end", "ab",
         [](StringInfo m) {
             int n;
             (void) zq_getmsgtext(m, 3, &n);
         },
         "08P01 insufficient data left in message"},
        {"text copied and terminated", "abcd",
         [](StringInfo m) {
             int n;
             char *t = zq_getmsgtext(m, 3, &n);
             EXPECT_STREQ(t, "abc");
             EXPECT_EQ(n, 3);
         },
         "ok"},
        {"string with its NUL inside", std::string("name\0x", 6),
         [](StringInfo m) {
             EXPECT_STREQ(zq_getmsgstring(m), "name");
             EXPECT_EQ(m->cursor, 5);
         },
         "ok"},
        {"string not terminated within the body", "name", [](StringInfo m) { (void) zq_getmsgstring(m); },
         "08P01 invalid string in message"},
        {"byte left over", "ab",
         [](StringInfo m) {
             (void) zq_getmsgbyte(m);
             zq_getmsgend(m);
         },
         "08P01 invalid message format"},
        {"float4 from its bits", std::string("\x3f\x80\0\0", 4),
         [](StringInfo m) { EXPECT_FLOAT_EQ(zq_getmsgfloat4(m), 1.0f); }, "ok"},
        {"float8 from its bits", std::string("\x40\x09\x21\xfb\x54\x44\x2d\x18", 8),
         [](StringInfo m) { EXPECT_DOUBLE_EQ(zq_getmsgfloat8(m), 3.141592653589793); }, "ok"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StringInfoData msg = incoming(c.body);
        EXPECT_EQ(error_of([&] { c.read(&msg); }), c.expected);
        pfree(msg.data);
    }
}

TEST(MessageFormat, BuildersAsATable)
{
    struct Case {
        const char *name;
        std::function<void(StringInfo)> build;
        std::string expected;
    };
    const Case cases[] = {
        {"int8", [](StringInfo b) { zq_sendint(b, 0x1ff, 1); }, "\xff"},
        {"int16", [](StringInfo b) { zq_sendint(b, -2, 2); }, "\xff\xfe"},
        {"int32", [](StringInfo b) { zq_sendint(b, 0x01020304, 4); }, "\x01\x02\x03\x04"},
        {"int64", [](StringInfo b) { zq_sendint64(b, 0x0102030405060708LL); },
         "\x01\x02\x03\x04\x05\x06\x07\x08"},
        {"high-bit bytes become question marks", [](StringInfo b) { zq_send_ascii_string(b, "\xc3\xa9"); },
         std::string("??\0", 3)},
        {"string with its NUL", [](StringInfo b) { zq_sendstring(b, "ab"); }, std::string("ab\0", 3)},
        {"counted text", [](StringInfo b) { zq_sendcountedtext(b, "hey", 3, false); },
         std::string("\0\0\0\3hey", 7)},
        {"counted text counting itself", [](StringInfo b) { zq_sendcountedtext(b, "hey", 3, true); },
         std::string("\0\0\0\7hey", 7)},
        {"text without terminator", [](StringInfo b) { zq_sendtext(b, "hey", 2); }, "he"},
        {"float4 bits", [](StringInfo b) { zq_sendfloat4(b, 1.0f); }, std::string("\x3f\x80\0\0", 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StringInfoData buf;
        initStringInfo(&buf);
        c.build(&buf);
        EXPECT_EQ(std::string(buf.data, buf.len), c.expected);
        EXPECT_EQ(buf.data[buf.len], '\0');
        pfree(buf.data);
    }
    StringInfoData buf;
    initStringInfo(&buf);
    EXPECT_EQ(error_of([&] { zq_sendint(&buf, 1, 8); }), "XX000 unsupported integer size 8");
}

TEST(MessageFormat, TypsendHeaderCountsItself)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendbytes(&buf, "abcdef", 6);
    bytea *value = zq_endtypsend(&buf);
    EXPECT_EQ(VARSIZE(value), 10u);
    EXPECT_EQ(std::string(VARDATA(value), 6), "abcdef");
}

TEST(MessageFormat, EndmessageQueuesTheWholeMessage)
{
    RawClient client;
    StringInfoData buf;
    zq_beginmessage(&buf, 'K');
    zq_sendint(&buf, 7, 4);
    zq_endmessage(&buf);
    EXPECT_EQ(buf.data, nullptr);
    zq_puttextmessage('C', "SELECT 1");
    zq_putemptymessage('I');
    EXPECT_EQ(client.take_sent(), std::string("K\0\0\0\x08\0\0\0\x07"
                                              "C\0\0\0\x0dSELECT 1\0"
                                              "I\0\0\0\x04",
                                              9 + 14 + 5));
}

} // namespace
