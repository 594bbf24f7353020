// The growable text buffer: growth across many sizes, formatting longer than
// the free space, and the broken state that replaces exhausted memory.
#include "libzq/zqexpbuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

// Drives a growable text buffer through its append, format, enlarge and reset calls and compares
// the contents with text known in advance. One test pairs createZQExpBuffer with
// destroyZQExpBuffer; the others keep the struct on the stack and pair initZQExpBuffer with
// termZQExpBuffer. The contents stay terminated, and len leaves the terminator out. Once an
// enlarge has failed, appends are dropped until a reset makes the buffer usable again.
TEST(ZQExpBuffer, AppendsOfEveryKindKeepTheTextAndItsTerminator)
{
    ZQExpBuffer buf = createZQExpBuffer();
    ASSERT_NE(buf, nullptr);
    std::string expect;
    for (int i = 0; i < 2000; i++) {
        switch (i % 4) {
            case 0:
                appendZQExpBuffer(buf, "<%d>", i);
                expect += "<" + std::to_string(i) + ">";
                break;
            case 1:
                appendZQExpBufferStr(buf, "str");
                expect += "str";
                break;
            case 2:
                appendZQExpBufferChar(buf, 'c');
                expect += "c";
                break;
            default:
                // The length is passed because the bytes hold a zero, where a C string append
                // would stop after one character.
                appendBinaryZQExpBuffer(buf, "b\0b", 3);
                expect += std::string("b\0b", 3);
                break;
        }
    }
    ASSERT_FALSE(ZQExpBufferBroken(buf));
    // Compared by len, since the first embedded zero, added at i = 3, would end a C string
    // comparison there.
    EXPECT_EQ(std::string(buf->data, buf->len), expect);
    EXPECT_EQ(buf->data[buf->len], '\0');
    // Strictly greater, because the terminator needs a byte beyond len.
    EXPECT_GT(buf->maxlen, buf->len);
    destroyZQExpBuffer(buf);
}

TEST(ZQExpBuffer, PrintfLongerThanTheFreeSpaceIsWrittenWhole)
{
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    std::string big(10000, 'x');
    appendZQExpBufferStr(&buf, "head:");
    appendZQExpBuffer(&buf, "%s|%d", big.c_str(), 7);
    EXPECT_EQ(std::string(buf.data), "head:" + big + "|7");
    /* printf replaces the contents. */
    printfZQExpBuffer(&buf, "%s", "new");
    EXPECT_STREQ(buf.data, "new");
    EXPECT_EQ(buf.len, 3u);
    resetZQExpBuffer(&buf);
    EXPECT_STREQ(buf.data, "");
    EXPECT_EQ(buf.len, 0u);
    termZQExpBuffer(&buf);
}

TEST(ZQExpBuffer, ARequestPastTheSizeLimitBreaksTheBufferAndResetRepairsIt)
{
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    // With 3 bytes held, the request below totals 3 + (INT_MAX - 3) = INT_MAX, which must be
    // refused.
    appendZQExpBufferStr(&buf, "abc");
    /* The largest growth that still fits below the limit is refused only past it. */
    EXPECT_FALSE(enlargeZQExpBuffer(&buf, size_t(INT_MAX) - 3));
    EXPECT_TRUE(ZQExpBufferBroken(&buf));
    EXPECT_STREQ(buf.data, "");
    appendZQExpBufferStr(&buf, "ignored");
    appendZQExpBuffer(&buf, "%d", 1);
    EXPECT_EQ(buf.len, 0u);
    EXPECT_STREQ(buf.data, "");
    resetZQExpBuffer(&buf);
    EXPECT_FALSE(ZQExpBufferBroken(&buf));
    appendZQExpBufferStr(&buf, "again");
    EXPECT_STREQ(buf.data, "again");
    termZQExpBuffer(&buf);
}
