// String buffers: growth, the formatter's retry protocol, binary data and
// the documented limits.
#include "corvex.h"

#include "lib/stringinfo.h"
#include "test_support.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringInfo, GrowthDoublesFrom1024)
{
    ScratchContext scratch;
    // The capacity doubles until text and terminator fit: 1023 + 1 fills 1024 exactly, 1024 + 1
    // needs 2048, and 5000 + 1 passes 2048 and 4096 to reach 8192.
    struct Case {
        int append;
        int capacity;
    } cases[] = {{1023, 1024}, {1024, 2048}, {2000, 2048}, {2047, 2048}, {2048, 4096}, {5000, 8192}};
    for (const Case &c : cases) {
        StringInfoData buf;
        initStringInfo(&buf);
        EXPECT_EQ(buf.capacity, 1024);
        std::string s(c.append, 'x');
        appendStringInfoString(&buf, s.c_str());
        EXPECT_EQ(buf.len, c.append);
        EXPECT_EQ(buf.capacity, c.capacity) << c.append;
        EXPECT_EQ(buf.data[buf.len], '\0');
        EXPECT_EQ(GetMemoryChunkContext(buf.data), scratch.get());
    }
}

TEST(StringInfo, FormattedAppendRetriesUntilItFits)
{
    ScratchContext scratch;
    StringInfo buf = makeStringInfo();
    std::string big(3000, 'y');
    // The result has 3000 + 3 characters plus the terminator, so 1024 and 2048 are both too small
    // and 4096 is the first capacity that fits.
    appendStringInfo(buf, "%s-%d", big.c_str(), 42);
    EXPECT_EQ(std::string(buf->data), big + "-42");
    EXPECT_EQ(buf->capacity, 4096);
    // A reset empties the buffer but keeps the enlarged allocation for reuse.
    resetStringInfo(buf);
    EXPECT_EQ(buf->len, 0);
    EXPECT_EQ(buf->capacity, 4096);
    EXPECT_EQ(buf->cursor, 0);
}

// Each call starts a fresh va_list, since one that has been consumed by a formatting call cannot
// be used again.
bool try_append(StringInfo buf, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    bool ok = appendStringInfoVA(buf, fmt, args);
    va_end(args);
    return ok;
}

TEST(StringInfo, VAReturnsFalseWithLittleSpaceAndLeavesBufferUnchanged)
{
    ScratchContext scratch;
    StringInfoData buf;
    initStringInfo(&buf);
    std::string fill(1024 - 1 - 15, 'a');  // leaves 15 bytes of space
    appendStringInfoString(&buf, fill.c_str());
    // One character would fit in the 15 bytes, but the formatter refuses to try with so little
    // space. Length and terminator stay as they were, so a caller can enlarge the buffer and
    // repeat the call.
    EXPECT_FALSE(try_append(&buf, "%s", "b"));
    EXPECT_EQ(buf.len, (int) fill.size());
    EXPECT_EQ(buf.data[buf.len], '\0');

    // With room, but not with the one byte of margin: refused too.
    resetStringInfo(&buf);
    std::string fill2(1024 - 1 - 20, 'a');  // 20 bytes of space
    appendStringInfoString(&buf, fill2.c_str());
    EXPECT_FALSE(try_append(&buf, "%s", "0123456789012345678"));  // 19 chars
    EXPECT_EQ(buf.len, (int) fill2.size());
    EXPECT_TRUE(try_append(&buf, "%s", "012345678901234567"));  // 18 chars
}

TEST(StringInfo, BinaryAppendKeepsNulsAndTerminates)
{
    ScratchContext scratch;
    StringInfoData buf;
    initStringInfo(&buf);
    // The length is passed explicitly; anything based on strlen would stop after the 'a'.
    const char bytes[] = {'a', '\0', 'b', '\0'};
    appendBinaryStringInfo(&buf, bytes, 4);
    EXPECT_EQ(buf.len, 4);
    EXPECT_EQ(memcmp(buf.data, bytes, 4), 0);
    EXPECT_EQ(buf.data[4], '\0');

    // Zero and negative counts add nothing and raise no error.
    appendStringInfoSpaces(&buf, 0);
    appendStringInfoSpaces(&buf, -3);
    EXPECT_EQ(buf.len, 4);
    appendStringInfoSpaces(&buf, 3);
    EXPECT_EQ(buf.len, 7);
    EXPECT_EQ(std::string(buf.data + 4), "   ");
    appendStringInfoChar(&buf, 'z');
    appendStringInfoCharMacro(&buf, 'q');
    EXPECT_EQ(std::string(buf.data + 4), "   zq");
}

TEST(StringInfo, EnlargementLimits)
{
    ScratchContext scratch;
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfoString(&buf, "abc");
    // 0x3FFFFFFF is 1073741823, so the request is for 1073741820 bytes. Together with the 3
    // already held it reaches the limit exactly, and that is already refused.
    auto err = catch_error([&] { enlargeStringInfo(&buf, 0x3FFFFFFF - 3); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "54000");
    EXPECT_EQ(err->message, "out of memory");
    EXPECT_EQ(err->detail, "Cannot enlarge string buffer containing 3 bytes by 1073741820 more bytes.");

    // A negative size gets a different error class from a buffer that would grow too large.
    err = catch_error([&] { enlargeStringInfo(&buf, -1); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "invalid string enlargement request size: -1");
    // The buffer is intact after the refusals.
    EXPECT_EQ(std::string(buf.data), "abc");
}

} // namespace
