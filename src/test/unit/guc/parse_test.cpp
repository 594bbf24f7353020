// Text forms of parameter values: integers with unit words, reals, and
// boolean words.
#include "corvex.h"

#include "utils/boolean.h"
#include "utils/guc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds tables of text straight to parse_int, parse_real and parse_bool, without setting a
// parameter, and checks acceptance, the value and, for integers, the hint. The unit of an integer
// comes in as a flag, as it would from a parameter's definition. Output variables start with
// values that no correct result matches, so a parser that forgets to write one is noticed.
const char *const kTimeHint =
    "Valid units for this parameter are \"ms\", \"s\", \"min\", \"h\", and \"d\".";
const char *const kMemoryHint = "Valid units for this parameter are \"kB\", \"MB\", and \"GB\".";
const char *const kRangeHint = "Value exceeds integer range.";

struct IntCase {
    const char *text;
    // The unit the result is counted in; 0 means a plain number that takes no unit word.
    int flags;
    bool ok;
    int value;
    const char *hint; /* on failure; null: no hint expected */
};

// Conversion to a larger unit drops the remainder: with 8 kB blocks 1MB is 128 blocks but 7kB is
// 0, 1500ms is 1 second and 59s is 0 minutes. A caller with a minimum above 0 has to refuse such a
// zero itself.
const IntCase kIntCases[] = {
    {"1GB", GUC_UNIT_KILOBYTES, true, 1048576, nullptr},
    {"1MB", GUC_UNIT_BLOCKS, true, 128, nullptr},
    {"1GB", GUC_UNIT_WAL_BLOCKS, true, 131072, nullptr},
    {"7kB", GUC_UNIT_BLOCKS, true, 0, nullptr},
    {"0x10", 0, true, 16, nullptr},
    {"010", 0, true, 8, nullptr},
    {"  -5  ", 0, true, -5, nullptr},
    {"1min", GUC_UNIT_MILLISECONDS, true, 60000, nullptr},
    {"10s", GUC_UNIT_MILLISECONDS, true, 10000, nullptr},
    {"10ms", GUC_UNIT_MILLISECONDS, true, 10, nullptr},
    {"2d", GUC_UNIT_SECONDS, true, 172800, nullptr},
    {"10 min", GUC_UNIT_MILLISECONDS, true, 600000, nullptr},
    {"1500ms", GUC_UNIT_SECONDS, true, 1, nullptr},
    {"1h", GUC_UNIT_SECONDS, true, 3600, nullptr},
    {"59s", GUC_UNIT_MINUTES, true, 0, nullptr},
    {"1d", GUC_UNIT_MINUTES, true, 1440, nullptr},
    {"10 mins", GUC_UNIT_MILLISECONDS, false, 0, kTimeHint},
    {"10MB", GUC_UNIT_MILLISECONDS, false, 0, kTimeHint},
    {"10s", GUC_UNIT_KILOBYTES, false, 0, kMemoryHint},
    {"5 kb", GUC_UNIT_KILOBYTES, false, 0, kMemoryHint}, /* unit words are case-sensitive */
    {"10kB", 0, false, 0, nullptr},                      /* no unit, no word */
    {"2147483648", 0, false, 0, kRangeHint},
    {"-2147483649", 0, false, 0, kRangeHint},
    {"3000000GB", GUC_UNIT_KILOBYTES, false, 0, kRangeHint},
    {"2147483647", 0, true, 2147483647, nullptr},
    {"abc", 0, false, 0, nullptr},
    {"", 0, false, 0, nullptr},
    {"08", 0, false, 0, nullptr}, /* octal has no digit 8 */
};

TEST(ParseInt, UnitsBasesRangesAndHints)
{
    for (const IntCase &c : kIntCases) {
        // Some accepted rows expect 0, so the start value must not be 0.
        int value = -1;
        // Starts non-null so that rows expecting no hint prove that parse_int itself sets the
        // pointer to null on failure.
        const char *hint = "unset";
        bool ok = parse_int(c.text, &value, c.flags, &hint);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
        if (c.ok)
            continue; /* the hint matters only on failure */
        if (c.hint == nullptr) {
            EXPECT_EQ(hint, nullptr) << c.text << " gave hint " << (hint ? hint : "");
        } else {
            EXPECT_STREQ(hint, c.hint) << c.text;
        }
    }
}

TEST(ParseReal, AcceptsNumbersWithBlanksAndNothingElse)
{
    // 1e999 is too large for a double, and NaN is refused although it is a floating-point value.
    // Blanks may stand on both sides, but no unit word may follow.
    struct {
        const char *text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5}, {"  2e3  ", true, 2000}, {"-0.25", true, -0.25},
        {"1e999", false, 0}, {"abc", false, 0},     {"1.0x", false, 0},
        {"1ms", false, 0},   {"", false, 0},        {"NaN", false, 0},
        {" nan ", false, 0},
    };
    for (const auto &c : cases) {
        double value = -1;
        EXPECT_EQ(parse_real(c.text, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
}

TEST(ParseBool, WordsPrefixesAndDigits)
{
    // A prefix counts once it fits a single word: "of" can only be off, while "o" fits both on and
    // off. Unlike numbers, words may not have blanks before them.
    struct {
        const char *text;
        bool ok;
        bool value;
    } cases[] = {
        {"t", true, true},     {"TRUE", true, true},  {"Y", true, true},   {"yes", true, true},
        {"ON", true, true},    {"1", true, true},     {"f", true, false},  {"n", true, false},
        {"of", true, false},   {"OFF", true, false},  {"0", true, false},  {"o", false, false},
        {"10", false, false},  {" on", false, false}, {"", false, false},  {"onx", false, false},
        {"truex", false, false}, {"offf", false, false},
    };
    for (const auto &c : cases) {
        // Starts as the opposite of the expected value, so an accepted word that leaves the output
        // unwritten fails.
        bool value = !c.value;
        EXPECT_EQ(parse_bool(c.text, &value), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

} // namespace
