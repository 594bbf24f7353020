// Formatting pictures through the SQL entry points: ordinal suffixes, the
// two picture caches (size limits, least-recently-used replacement, removal
// of a rejected number picture), and a seeded run of random pictures and
// inputs through every entry point that must end in a value or an error of
// the documented classes.
#include "test_support.h"

#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "support/time_zones.h"
#include "utils/date.h"
#include "utils/fmgrprotos.h"
#include "utils/formatting.h"
#include "utils/numeric.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

Datum text_datum(const std::string &s) { return PointerGetDatum(cstring_to_text_with_len(s.data(), (int) s.size())); }

std::string text_bytes(Datum d)
{
    const text *t = DatumGetTextPP(d);
    return std::string(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t));
}

Datum timestamp_value(const char *s)
{
    return DirectFunctionCall3(timestamp_in, CStringGetDatum(s), ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
}

Datum numeric_value(const char *s)
{
    return DirectFunctionCall3(numeric_in, CStringGetDatum(s), ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
}

std::string ts_to_char(const char *ts, const std::string &picture)
{
    return text_bytes(DirectFunctionCall2Coll(timestamp_to_char, C_COLLATION_OID, timestamp_value(ts), text_datum(picture)));
}

std::string int_to_char(int32 v, const std::string &picture)
{
    return text_bytes(DirectFunctionCall2Coll(int4_to_char, C_COLLATION_OID, Int32GetDatum(v), text_datum(picture)));
}

class FormattingTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        EnsureTimeZones();
        scratch_ = new ScratchContext("formatting test");
    }
    void TearDown() override { delete scratch_; }

  private:
    ScratchContext *scratch_ = nullptr;
};

TEST_F(FormattingTest, OrdinalSuffixOfTheLastDigitsBothCases)
{
    struct Case {
        const char *num;
        const char *upper;
        const char *lower;
    };
    const Case cases[] = {
        {"1", "ST", "st"},   {"2", "ND", "nd"},   {"3", "RD", "rd"},   {"4", "TH", "th"},  {"0", "TH", "th"},
        {"11", "TH", "th"},  {"12", "TH", "th"},  {"13", "TH", "th"},  {"21", "ST", "st"}, {"22", "ND", "nd"},
        {"113", "TH", "th"}, {"111", "TH", "th"}, {"101", "ST", "st"}, {"-1", "ST", "st"}, {"1.5", "TH", "th"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(get_th(c.num, 1), c.upper) << c.num;
        EXPECT_STREQ(get_th(c.num, 2), c.lower) << c.num;
    }
    for (const char *bad : {"1a", "", "-", "12 "}) {
        auto err = catch_error([&] { get_th(bad, 1); });
        ASSERT_TRUE(err.has_value()) << bad;
        EXPECT_EQ(err->sqlstate_text(), "22P02");
        EXPECT_EQ(err->message, "\"" + std::string(bad) + "\" is not a number");
    }
}

TEST_F(FormattingTest, DatePicturesUpTo128BytesAreCachedAndGiveTheSameOutput)
{
    std::string p128(128, 'Y');
    for (size_t i = 0; i < p128.size(); i += 4)
        p128.replace(i, 4, "YYYY");
    std::string p129 = p128 + "-";
    std::string expected;
    for (int i = 0; i < 32; i++)
        expected += "2012";
    EXPECT_EQ(ts_to_char("2012-03-05", p128), expected);
    EXPECT_TRUE(formatting_dch_cached(p128.c_str()));
    EXPECT_EQ(ts_to_char("2012-03-05", p129), expected + "-");
    EXPECT_FALSE(formatting_dch_cached(p129.c_str()));
}

TEST_F(FormattingTest, EighteenthDatePictureReplacesTheLeastRecentlyUsed)
{
    std::vector<std::string> pictures;
    for (int i = 0; i < 18; i++)
        pictures.push_back("YYYY\"lru" + std::to_string(i) + "\"");
    for (int i = 0; i < 17; i++)
        EXPECT_EQ(ts_to_char("2012-03-05", pictures[i]), "2012lru" + std::to_string(i));
    for (int i = 0; i < 17; i++)
        EXPECT_TRUE(formatting_dch_cached(pictures[i].c_str())) << i;
    // using the oldest refreshes it, so the second oldest goes
    ts_to_char("2012-03-05", pictures[0]);
    EXPECT_EQ(ts_to_char("2012-03-05", pictures[17]), "2012lru17");
    EXPECT_TRUE(formatting_dch_cached(pictures[17].c_str()));
    EXPECT_TRUE(formatting_dch_cached(pictures[0].c_str()));
    EXPECT_FALSE(formatting_dch_cached(pictures[1].c_str()));
    for (int i = 2; i < 17; i++)
        EXPECT_TRUE(formatting_dch_cached(pictures[i].c_str())) << i;
}

TEST_F(FormattingTest, NumberPicturesUpTo64BytesAreCached)
{
    std::string p64 = std::string(63, '9') + "0";
    std::string p65 = std::string(64, '9') + "0";
    EXPECT_EQ(int_to_char(7, p64), std::string(64, ' ') + "7");
    EXPECT_TRUE(formatting_num_cached(p64.c_str()));
    EXPECT_EQ(int_to_char(7, p65), std::string(65, ' ') + "7");
    EXPECT_FALSE(formatting_num_cached(p65.c_str()));
}

TEST_F(FormattingTest, RejectedNumberPictureLeavesTheCacheAndItsSlotIsReusedFirst)
{
    std::vector<std::string> pictures;
    for (int i = 0; i < 18; i++)
        pictures.push_back("FM9\"n" + std::to_string(i) + "\"");
    for (int i = 0; i < 17; i++)
        EXPECT_EQ(int_to_char(5, pictures[i]), "5n" + std::to_string(i));

    // the rejected picture takes the oldest slot (picture 0) and then gives it up
    for (int attempt = 0; attempt < 2; attempt++) {
        auto err = catch_error([] { int_to_char(1, "99.9.9"); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "42601");
        EXPECT_EQ(err->message, "multiple decimal points");
        EXPECT_FALSE(formatting_num_cached("99.9.9"));
    }
    EXPECT_FALSE(formatting_num_cached(pictures[0].c_str()));
    // the emptied slot is taken before the least recently used picture 1
    EXPECT_EQ(int_to_char(5, pictures[17]), "5n17");
    for (int i = 1; i < 18; i++)
        EXPECT_TRUE(formatting_num_cached(pictures[i].c_str())) << i;
}

TEST_F(FormattingTest, EveryOtherFailingPictureIsRejectedOnEachUse)
{
    struct Case {
        const char *picture;
        const char *message;
    };
    const Case cases[] = {
        {"9V.9", "cannot use \"V\" and decimal point together"},
        {"SS99", "cannot use \"S\" twice"},
        {"S99MI", "cannot use \"S\" and \"MI\" together"},
        {"S99PL", "cannot use \"S\" and \"PL\" together"},
        {"S99SG", "cannot use \"S\" and \"SG\" together"},
        {"MI9PR", "cannot use \"PR\" and \"S\"/\"PL\"/\"MI\"/\"SG\" together"},
        {"9PR9", "\"9\" must be ahead of \"PR\""},
        {"9.99EEEE9", "\"EEEE\" must be the last pattern used"},
        {"FM9.99EEEE", "\"EEEE\" is incompatible with other formats"},
        {"EEEEEEEE", "cannot use \"EEEE\" twice"},
    };
    for (const Case &c : cases) {
        for (int attempt = 0; attempt < 2; attempt++) {
            auto err = catch_error([&] { int_to_char(1, c.picture); });
            ASSERT_TRUE(err.has_value()) << c.picture;
            EXPECT_EQ(err->sqlstate_text(), "42601") << c.picture;
            EXPECT_EQ(err->message, c.message) << c.picture;
            EXPECT_FALSE(formatting_num_cached(c.picture)) << c.picture;
        }
    }
}

// The output grows as it is written: the Julian day of a huge interval's year
// count from a one-byte picture, and 18 names of a 144-byte picture.
TEST_F(FormattingTest, LongOutputsAreWritten)
{
    Datum iv = DirectFunctionCall3(interval_in, CStringGetDatum("178000000 years"), ObjectIdGetDatum(InvalidOid),
                                   Int32GetDatum(-1));
    std::string j = text_bytes(DirectFunctionCall2Coll(interval_to_char, C_COLLATION_OID, iv, text_datum("J")));
    EXPECT_FALSE(j.empty());
    EXPECT_EQ(j.find_first_not_of("-0123456789"), std::string::npos) << j;

    std::string picture;
    for (int i = 0; i < 18; i++)
        picture += "Month\"|\"";
    std::string out = ts_to_char("2012-09-05", picture);
    std::string expected;
    for (int i = 0; i < 18; i++)
        expected += "September|";
    EXPECT_EQ(out, expected);
}

// The SQLSTATEs the formatting functions and the conversions they call may raise.
bool expected_sqlstate(const std::string &s)
{
    return s.rfind("22", 0) == 0 || s == "42601" || s == "0A000";
}

TEST_F(FormattingTest, RandomPicturesAndInputsGiveValuesOrDocumentedErrors)
{
    static const char *const tokens[] = {
        "YYYY", "Y,YYY", "YYY", "YY", "Y", "IYYY", "IW", "ID", "IDDD", "MM", "MON", "Mon", "Month", "month", "DD", "DDD",
        "D", "Day", "DY", "dy", "HH", "HH12", "HH24", "MI", "SS", "MS", "US", "SSSS", "AM", "p.m.", "BC", "a.d.", "TZ",
        "tz", "CC", "J", "Q", "RM", "rm", "W", "WW", "FM", "TM", "FX", "TH", "th", "SP", "9", "0", ".", ",", "D", "G",
        "L", "S", "MI", "PL", "SG", "PR", "RN", "rn", "V", "EEEE", "B", "C", " ", "-", "/", "\"", "\\", "x", "\"lit\"",
    };
    static const char *const inputs[] = {
        "2012-03-05", "05 Dec 2000", "12,454.8-", "<123>", "2147483648", "-99999999999", "XII", "1.2.3", "PM",
        "Monday", "  7", "", "2012 60", "0", "b.c.", "1,23", "99999999999999999999", "\xe4\xff", "2012x03x05",
    };
    std::mt19937 rng(62);
    Datum ts = timestamp_value("2012-03-05 14:07:09.123456");
    Datum tsz = DirectFunctionCall3(timestamptz_in, CStringGetDatum("2012-03-05 14:07:09+00"),
                                    ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
    Datum iv = DirectFunctionCall3(interval_in, CStringGetDatum("1 year 2 months 3 days 04:05:06"),
                                   ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
    Datum num = numeric_value("-12345.6789");
    const Datum ints[] = {Int32GetDatum(0), Int32GetDatum(-485), Int32GetDatum(2147483647), Int32GetDatum(INT32_MIN)};
    int errors = 0;
    for (int i = 0; i < 20000; i++) {
        std::string picture;
        int n = (int) (rng() % 12);
        for (int k = 0; k < n; k++)
            picture += tokens[rng() % std::size(tokens)];
        if (rng() % 50 == 0)
            picture = std::string(60 + rng() % 80, '9');
        if (picture.empty())
            picture = "9"; /* an empty picture gives a SQL null, which direct calls refuse */
        std::string input = inputs[rng() % std::size(inputs)];
        if (rng() % 3 == 0 && !input.empty())
            input[rng() % input.size()] = (char) (rng() % 256);
        int which = (int) (rng() % 11);
        auto err = catch_error([&] {
            Datum pic = text_datum(picture);
            switch (which) {
            case 0:
                DirectFunctionCall2Coll(timestamp_to_char, C_COLLATION_OID, ts, pic);
                break;
            case 1:
                DirectFunctionCall2Coll(timestamptz_to_char, C_COLLATION_OID, tsz, pic);
                break;
            case 2:
                DirectFunctionCall2Coll(interval_to_char, C_COLLATION_OID, iv, pic);
                break;
            case 3:
                DirectFunctionCall2Coll(numeric_to_char, C_COLLATION_OID, num, pic);
                break;
            case 4:
                DirectFunctionCall2Coll(int4_to_char, C_COLLATION_OID, ints[rng() % 4], pic);
                break;
            case 5:
                DirectFunctionCall2Coll(int8_to_char, C_COLLATION_OID, Int64GetDatum(-9223372036854775807LL), pic);
                break;
            case 6:
                DirectFunctionCall2Coll(float8_to_char, C_COLLATION_OID, Float8GetDatum(-1.5e300), pic);
                break;
            case 7:
                DirectFunctionCall2Coll(float4_to_char, C_COLLATION_OID, Float4GetDatum(3.5f), pic);
                break;
            case 8:
                DirectFunctionCall2Coll(numeric_to_number, C_COLLATION_OID, text_datum(input), pic);
                break;
            case 9:
                DirectFunctionCall2Coll(to_timestamp, C_COLLATION_OID, text_datum(input), pic);
                break;
            default:
                DirectFunctionCall2Coll(to_date, C_COLLATION_OID, text_datum(input), pic);
                break;
            }
        });
        if (err.has_value()) {
            errors++;
            EXPECT_TRUE(expected_sqlstate(err->sqlstate_text()))
                << err->sqlstate_text() << " " << err->message << " for picture [" << picture << "] input [" << input
                << "] entry " << which;
        }
    }
    EXPECT_GT(errors, 0);
}

} // namespace
