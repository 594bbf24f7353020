// Property: a timestamp printed in any date style and read back in the same
// settings is the same value.
#include "dt_fixture.h"

#include <random>

using namespace dttest;

class RoundTripTest : public DateTimeTest {
  protected:
    static bool four_digit_year(TimestampMicros t, bool withzone)
    {
        BrokenDownTime tt{};
        int32 fsec;
        int tz;
        return timestamp2tm(t, withzone ? &tz : nullptr, &tt, &fsec, nullptr, nullptr) == 0 &&
               tt.tm_year > -9999 && tt.tm_year <= 9999;
    }
    void check(bool withzone, TimestampMicros lo, TimestampMicros hi, int count, unsigned seed)
    {
        std::mt19937_64 rng(seed);
        std::uniform_int_distribution<int64> dist(lo, hi);
        const int styles[] = {USE_ISO_DATES, USE_SQL_DATES, USE_GERMAN_DATES, USE_CORVEX_DATES, USE_XSD_DATES};
        const int orders[] = {DATEORDER_MDY, DATEORDER_DMY, DATEORDER_YMD};
        int failures = 0;
        for (int i = 0; i < count && failures < 10; i++) {
            TimestampMicros t = dist(rng);
            if (i % 3 == 0)
                t -= t % USECS_PER_SEC; // whole seconds print without a fraction
            for (int style : styles) {
                for (int order : orders) {
                    if (order == DATEORDER_YMD && style != USE_ISO_DATES && style != USE_XSD_DATES)
                        continue; // day and month print in the other two orders only
                    if (style == USE_GERMAN_DATES && order != DATEORDER_DMY)
                        continue; // the German style always prints the day first
                    if (style == USE_CORVEX_DATES && !four_digit_year(t, withzone))
                        continue; // a run of more than four digits there reads as a time
                    set_style(style, order);
                    std::string text;
                    TimestampMicros back = 0;
                    auto err = catch_error([&] {
                        text = withzone ? tstz_out(t) : ts_out(t);
                        back = withzone ? tstz_in(text.c_str()) : ts_in(text.c_str());
                    });
                    if (err || back != t) {
                        ADD_FAILURE() << t << " style " << style << " order " << order << " printed \"" << text
                                      << "\" read back " << back << (err ? " error: " + err->message : "");
                        failures++;
                    }
                }
            }
        }
    }
};

TEST_F(RoundTripTest, TimestampsOverTheWholeRange)
{
    check(false, ts_in("4714-11-24 BC"), ts_in("294276-12-31 23:59:59.999999"), 3000, 1);
}

TEST_F(RoundTripTest, TimestampsWithZoneInUtc)
{
    check(true, ts_in("4714-11-24 BC"), ts_in("294276-12-31 23:59:59.999999"), 3000, 2);
}

TEST_F(RoundTripTest, TimestampsWithZoneInNewYork)
{
    set_zone("America/New_York");
    // from 1946 on: the war-time abbreviations before are not in the abbreviation set
    check(true, ts_in("1946-01-01"), ts_in("2100-01-01"), 3000, 3);
}

TEST_F(RoundTripTest, TimestampsWithZoneInAFixedOffset)
{
    set_fixed_offset(-(5 * 3600 + 45 * 60));
    check(true, ts_in("0100-01-01"), ts_in("9999-12-31"), 1000, 4);
}

// Property: an interval printed in any interval style and read back in that
// style has the same three fields.
TEST_F(RoundTripTest, IntervalsInEveryStyle)
{
    std::mt19937_64 rng(5);
    int failures = 0;
    for (int i = 0; i < 4000 && failures < 10; i++) {
        auto pick = [&](int64 lo, int64 hi) { return std::uniform_int_distribution<int64>(lo, hi)(rng); };
        IntervalValue v = iv(static_cast<int32>(pick(-100000, 100000)), static_cast<int32>(pick(-100000, 100000)),
                             pick(-INT64CONST(1000000000000000), INT64CONST(1000000000000000)));
        switch (i % 4) { // signs that agree, and single fields, as well as mixed ones
        case 0:
            v.month = std::abs(v.month), v.day = std::abs(v.day), v.time = std::abs(v.time);
            break;
        case 1:
            v.day = 0, v.time = 0;
            break;
        case 2:
            v.month = 0;
            break;
        default:
            break;
        }
        for (int style = 0; style < 4; style++) {
            IntervalStyle = style;
            std::string text;
            IntervalValue back{};
            auto err = catch_error([&] {
                text = iv_out(v);
                back = iv_in(text.c_str());
            });
            if (err || back.month != v.month || back.day != v.day || back.time != v.time) {
                ADD_FAILURE() << v.month << "/" << v.day << "/" << v.time << " style " << style << " printed \""
                              << text << "\" read back " << back.month << "/" << back.day << "/" << back.time
                              << (err ? " error: " + err->message : "");
                failures++;
            }
        }
    }
}
