// Integer text conversion: qx_atoi's accepted forms, its range errors per
// size and the terminator; the output routines at the extremes.
#include "corvex.h"

#include "test_support.h"
#include "utils/numutils.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Checks qx_atoi and the integer output routines against fixed texts, then against each other. A
// table of AtoiCase rows drives the parser test, where a null sqlstate marks a row that must
// parse. Errors are caught through catch_error, so one test can go through many failing inputs.
// The output tests compare the text left in a caller's buffer, and the last test feeds that text
// back to qx_atoi.
struct AtoiCase {
    const char *text;
    int size;
    int terminator;
    // Error rows put 0 here, and the value is not compared for them.
    int32 value;           // when no error is expected
    const char *sqlstate;  // or null
    const char *message;
};

// Each size has its two limits and the first value beyond each: for size 2, 32767 and -32768 parse
// while 32768 and -32769 raise 22003. Malformed text raises 22P02 instead. With ',' as terminator,
// "7 ,8" gives 7, so blanks may stand before it, but "7;8" is still refused.
const AtoiCase atoi_cases[] = {
    {"  42  ", 4, '\0', 42, nullptr, nullptr},
    {"+42", 4, '\0', 42, nullptr, nullptr},
    {"-0", 4, '\0', 0, nullptr, nullptr},
    {"2147483647", 4, '\0', INT32_MAX, nullptr, nullptr},
    {"-2147483648", 4, '\0', INT32_MIN, nullptr, nullptr},
    {"2147483648", 4, '\0', 0, "22003", "value \"2147483648\" is out of range for type integer"},
    {"-2147483649", 4, '\0', 0, "22003", "value \"-2147483649\" is out of range for type integer"},
    {"99999999999999999999", 4, '\0', 0, "22003",
     "value \"99999999999999999999\" is out of range for type integer"},
    {"32767", 2, '\0', 32767, nullptr, nullptr},
    {"-32768", 2, '\0', -32768, nullptr, nullptr},
    {"32768", 2, '\0', 0, "22003", "value \"32768\" is out of range for type smallint"},
    {"-32769", 2, '\0', 0, "22003", "value \"-32769\" is out of range for type smallint"},
    {"127", 1, '\0', 127, nullptr, nullptr},
    {"-128", 1, '\0', -128, nullptr, nullptr},
    {"128", 1, '\0', 0, "22003", "value \"128\" is out of range for 8-bit integer"},
    {"-129", 1, '\0', 0, "22003", "value \"-129\" is out of range for 8-bit integer"},
    {"42abc", 4, '\0', 0, "22P02", "invalid input syntax for integer: \"42abc\""},
    {"4 2", 4, '\0', 0, "22P02", "invalid input syntax for integer: \"4 2\""},
    {"", 4, '\0', 0, "22P02", "invalid input syntax for integer: \"\""},
    {"   ", 4, '\0', 0, "22P02", "invalid input syntax for integer: \"   \""},
    {"-", 4, '\0', 0, "22P02", "invalid input syntax for integer: \"-\""},
    {"7,8", 4, ',', 7, nullptr, nullptr},
    {"7 ,8", 4, ',', 7, nullptr, nullptr},
    {"7;8", 4, ',', 0, "22P02", "invalid input syntax for integer: \"7;8\""},
    {"7,8", 4, '\0', 0, "22P02", "invalid input syntax for integer: \"7,8\""},
};

TEST(QxAtoi, AcceptsRejectsAndQuotesTheWholeText)
{
    for (const AtoiCase &c : atoi_cases) {
        int32 got = 0;
        auto err = catch_error([&] { got = qx_atoi(c.text, c.size, c.terminator); });
        if (c.sqlstate == nullptr) {
            // ASSERT leaves the test at the first row that fails here; err->message is read only
            // on failure, when err holds a value.
            ASSERT_FALSE(err.has_value()) << c.text << ": " << err->message;
            EXPECT_EQ(got, c.value) << c.text;
        } else {
            ASSERT_TRUE(err.has_value()) << c.text;
            EXPECT_EQ(err->sqlstate_text(), c.sqlstate) << c.text;
            EXPECT_EQ(err->message, c.message);
        }
    }
}

TEST(QxAtoi, InternalErrors)
{
    auto err = catch_error([] { qx_atoi(nullptr, 4, '\0'); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "NULL pointer");
    // The text is valid, so the size alone causes this error.
    err = catch_error([] { qx_atoi("1", 8, '\0'); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "unsupported result size: 8");
}

TEST(IntegerOutput, DigitsSignAndExtremes)
{
    // INT64_MIN needs the most room: 20 characters and the terminating zero.
    char buf[32];
    const std::pair<int32, const char *> int4s[] = {
        {0, "0"}, {7, "7"}, {-7, "-7"}, {10, "10"}, {-100, "-100"},
        {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
    };
    for (const auto &[v, text] : int4s) {
        qx_ltoa(v, buf);
        EXPECT_STREQ(buf, text);
    }
    qx_itoa(-32768, buf);
    EXPECT_STREQ(buf, "-32768");
    qx_itoa(32767, buf);
    EXPECT_STREQ(buf, "32767");
    // INT64_MIN has no positive counterpart in 64 bits, so plain negation before extracting digits
    // would overflow.
    qx_lltoa(INT64_MIN, buf);
    EXPECT_STREQ(buf, "-9223372036854775808");
    qx_lltoa(INT64_MAX, buf);
    EXPECT_STREQ(buf, "9223372036854775807");
    qx_lltoa(0, buf);
    EXPECT_STREQ(buf, "0");
    qx_lltoa(-1234567890123LL, buf);
    EXPECT_STREQ(buf, "-1234567890123");
}

TEST(IntegerOutput, RoundTripsThroughAtoi)
{
    char buf[16];
    // The counter is 64 bits wide because the step past the last value, 2147314952, exceeds
    // INT32_MAX; an int32 would overflow there. The step of 458650 gives 9365 values across both
    // signs.
    for (int64 v = INT32_MIN; v <= INT32_MAX; v += 65521 * 7 + 3) {
        qx_ltoa((int32) v, buf);
        EXPECT_EQ(qx_atoi(buf, 4, '\0'), (int32) v) << buf;
    }
}

} // namespace
