// Case-insensitive comparison and case mapping that ignore the locale for
// ASCII letters.
#include "corvex.h"

#include "port/strcase.h"

#include <gtest/gtest.h>

TEST(StrCase, Comparisons)
{
    struct {
        const char *a, *b;
        size_t n; // 0 means the unbounded form
        int sign;
    } cases[] = {
        {"ABC", "abd", 0, -1}, {"ABC", "abd", 2, 0},  {"abc", "ABC", 0, 0},
        {"abc", "ab", 0, 1},   {"ab", "abc", 0, -1},  {"", "", 0, 0},
        {"[", "a", 0, -6},     {"Z", "[", 0, 31},     {"x", "y", 1, -1},
        {"anything", "else", SIZE_MAX, -4},
    };
    for (const auto &c : cases) {
        int r = c.n == 0 ? qx_strcasecmp(c.a, c.b) : qx_strncasecmp(c.a, c.b, c.n);
        if (c.sign == 0)
            EXPECT_EQ(r, 0) << c.a << " " << c.b;
        else if (c.sign < 0)
            EXPECT_LT(r, 0) << c.a << " " << c.b;
        else
            EXPECT_GT(r, 0) << c.a << " " << c.b;
    }
    // The difference of the lowered bytes, as unsigned bytes.
    EXPECT_EQ(qx_strcasecmp("[", "a"), '[' - 'a');
    EXPECT_EQ(qx_strcasecmp("Z", "["), 'z' - '[');
    EXPECT_EQ(qx_strcasecmp("\xe9", "a"), 0xe9 - 'a');
    EXPECT_EQ(qx_strncasecmp("ABC", "xyz", 0), 0);
}

TEST(StrCase, Mappings)
{
    EXPECT_EQ(qx_toupper('a'), 'A');
    EXPECT_EQ(qx_toupper('z'), 'Z');
    EXPECT_EQ(qx_toupper('A'), 'A');
    EXPECT_EQ(qx_toupper('{'), '{');
    EXPECT_EQ(qx_tolower('A'), 'a');
    EXPECT_EQ(qx_tolower('@'), '@');
    // In the C locale high bytes are no letters.
    EXPECT_EQ(qx_tolower(0xC9), 0xC9);
    EXPECT_EQ(qx_ascii_toupper('q'), 'Q');
    EXPECT_EQ(qx_ascii_tolower('Q'), 'q');
    EXPECT_EQ(qx_ascii_tolower(0xC9), 0xC9);
}
