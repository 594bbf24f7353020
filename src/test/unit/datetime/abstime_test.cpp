// The abstime, reltime and tinterval types.
#include "dt_fixture.h"

#include "fmgr.h"
#include "utils/fmgrprotos.h"

using namespace dttest;

class AbstimeTest : public DateTimeTest {};

TEST_F(AbstimeTest, InputOutputAndTheRange)
{
    EXPECT_EQ(abstime_in_text("epoch"), 0);
    EXPECT_EQ(abstime_out_text(0), "1970-01-01 00:00:00+00");
    for (const char *special : {"infinity", "-infinity", "invalid"})
        EXPECT_EQ(abstime_out_text(abstime_in_text(special)), special);
    EXPECT_EQ(abstime_in_text("1901-12-13 20:45:52+00"), ABSTIME_INVALID);
    EXPECT_EQ(abstime_in_text("1901-12-13 20:45:53+00"), -2147483647);
    EXPECT_EQ(abstime_in_text("2038-01-19 00:00:00+00"), ABSTIME_INVALID);
    EXPECT_EQ(abstime_in_text("2038-01-18 23:59:59+00"), 2147471999);
    EXPECT_EQ(abstime_in_text("2038-01-18 23:59:59-03"), 2147482799);
    EXPECT_EQ(abstime_in_text("1900-06-01"), ABSTIME_INVALID);
    EXPECT_EQ(abstime_in_text("1970-01-01 00:00:00+00"), 0);
    EXPECT_EQ(abstime_in_text("1970-01-01 24:00:00+00"), 86400);
    EXPECT_EQ(abstime_in_text("2038-01-18 23:59:60+00"), 2147472000);
    CaughtError e = error_of([] { abstime_in_text("04:05:06"); });
    EXPECT_EQ(e.message, "invalid input syntax for type abstime: \"04:05:06\"");
    EXPECT_EQ(error_of([] { abstime_in_text("current"); }).sqlstate_text(), "0A000");
}

TEST_F(AbstimeTest, FieldLimitsOfTheConversion)
{
    struct Case {
        int year, mon, mday, hour, min, sec;
        AbsoluteTime expected;
    } cases[] = {
        {1970, 1, 1, 24, 0, 0, 86400},          {1970, 1, 1, 24, 30, 0, ABSTIME_INVALID},
        {1970, 1, 1, 24, 0, 1, ABSTIME_INVALID}, {1970, 1, 1, 25, 0, 0, ABSTIME_INVALID},
        {1970, 1, 1, 0, 60, 0, ABSTIME_INVALID}, {1970, 1, 1, 0, 0, 61, ABSTIME_INVALID},
        {1970, 13, 1, 0, 0, 0, ABSTIME_INVALID}, {1970, 1, 32, 0, 0, 0, ABSTIME_INVALID},
        {1970, 1, 1, -1, 0, 0, ABSTIME_INVALID}, {1970, 1, 1, 0, 0, 60, 60},
    };
    for (const auto &c : cases) {
        BrokenDownTime tt{};
        tt.tm_year = c.year;
        tt.tm_mon = c.mon;
        tt.tm_mday = c.mday;
        tt.tm_hour = c.hour;
        tt.tm_min = c.min;
        tt.tm_sec = c.sec;
        EXPECT_EQ(tm2abstime(&tt, 0), c.expected) << c.hour << ":" << c.min << ":" << c.sec;
    }
}

TEST_F(AbstimeTest, ArithmeticAndOrder)
{
    auto pl = [](int32 t, int32 r) { return DatumGetInt32(DirectFunctionCall2(timepl, Int32GetDatum(t), Int32GetDatum(r))); };
    auto mi = [](int32 t, int32 r) { return DatumGetInt32(DirectFunctionCall2(timemi, Int32GetDatum(t), Int32GetDatum(r))); };
    EXPECT_EQ(pl(2147483600, 100), ABSTIME_INVALID);
    EXPECT_EQ(pl(100, -100), 0);
    EXPECT_EQ(mi(ABSTIME_POS_INFINITY, 1), ABSTIME_INVALID);
    EXPECT_EQ(mi(100, 50), 50);
    EXPECT_EQ(mi(100, -10), 110);
    EXPECT_EQ(mi(2147483639, -10), ABSTIME_INVALID);
    EXPECT_EQ(pl(-2147483600, -100), ABSTIME_INVALID);
    EXPECT_EQ(pl(ABSTIME_INVALID, 1), ABSTIME_INVALID);
    EXPECT_EQ(pl(5, RELTIME_INVALID), ABSTIME_INVALID);
    auto lt = [](int32 a, int32 b) { return DatumGetBool(DirectFunctionCall2(abstimelt, Int32GetDatum(a), Int32GetDatum(b))); };
    EXPECT_TRUE(lt(12345, ABSTIME_INVALID));
    EXPECT_TRUE(lt(ABSTIME_POS_INFINITY, ABSTIME_INVALID));
    EXPECT_TRUE(lt(ABSTIME_NEG_INFINITY, 0));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(abstimeeq, Int32GetDatum(ABSTIME_INVALID), Int32GetDatum(ABSTIME_INVALID))));
}

TEST_F(AbstimeTest, Reltime)
{
    struct Case {
        const char *in;
        int32 value;
    } cases[] = {{"1 year", 31557600}, {"1 mon", 2592000}, {"1 day 1.5 seconds", 86401}, {"-1 hour", -3600}, {"P1D", 86400}};
    for (const auto &c : cases)
        EXPECT_EQ(reltime_in_text(c.in), c.value) << c.in;
    EXPECT_EQ(reltime_out_text(90061), "1 day 01:01:01");
    EXPECT_EQ(reltime_out_text(-90061), "-1 days -01:01:01");
    IntervalValue v = *DatumGetIntervalP(DirectFunctionCall1(reltime_interval, Int32GetDatum(31557600 + 2592000 + 86400 + 1)));
    EXPECT_EQ(iv_out(v), "1 year 1 mon 1 day 00:00:01");
    EXPECT_EQ(error_of([] { DirectFunctionCall1(reltime_interval, Int32GetDatum(RELTIME_INVALID)); }).sqlstate_text(), "0A000");
    IntervalValue year = iv(12, 0, 0), century = iv(1200, 0, 0);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(interval_reltime, PointerGetDatum(&year))), 31557600);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(interval_reltime, PointerGetDatum(&century))), RELTIME_INVALID);
}

TEST_F(AbstimeTest, Tinterval)
{
    TimeIntervalData a = tinterval_in_text("[\"epoch\" \"infinity\"]");
    EXPECT_EQ(a.status, 1);
    TimeIntervalData b = tinterval_in_text("[\"infinity\" \"epoch\"]");
    EXPECT_EQ(b.data[0], 0);
    EXPECT_EQ(b.data[1], ABSTIME_POS_INFINITY);
    TimeIntervalData c = tinterval_in_text(" [ \"epoch\" \"invalid\"]");
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(tinterval_out_text(c), "[\"Undefined Range\"]");
    EXPECT_EQ(tinterval_out_text(a), "[\"1970-01-01 00:00:00+00\" \"infinity\"]");
    /* The invalid form reads back as an invalid interval. */
    TimeIntervalData u = tinterval_in_text("[\"Undefined Range\"]");
    EXPECT_EQ(u.status, 0);
    EXPECT_EQ(tinterval_out_text(u), "[\"Undefined Range\"]");
    for (const char *bad : {"[\"Undefined Range\" \"epoch\"]", "[\"Undefined Range\"] ", "[\"epoch\" \"infinity\"] ",
                            "[\"epoch\" \"infinity\"", "\"epoch\""}) {
        CaughtError e = error_of([&] { tinterval_in_text(bad); });
        EXPECT_EQ(e.sqlstate_text(), "22007") << bad;
    }
    TimeIntervalData d1 = tinterval_in_text("[\"epoch\" \"1970-01-02 00:00:00+00\"]");
    TimeIntervalData d2 = tinterval_in_text("[\"1980-01-01 00:00:00+00\" \"1980-01-02 00:00:00+00\"]");
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(tintervaleq, PointerGetDatum(&d1), PointerGetDatum(&d2))));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(tintervalsame, PointerGetDatum(&d1), PointerGetDatum(&d2))));
    TimeIntervalData all = tinterval_in_text("[\"-infinity\" \"infinity\"]");
    auto ct = [](const TimeIntervalData &x, const TimeIntervalData &y) {
        return DatumGetBool(DirectFunctionCall2(tintervalct, PointerGetDatum(&x), PointerGetDatum(&y)));
    };
    auto ov = [](const TimeIntervalData &x, const TimeIntervalData &y) {
        return DatumGetBool(DirectFunctionCall2(tintervalov, PointerGetDatum(&x), PointerGetDatum(&y)));
    };
    EXPECT_TRUE(ct(all, d1));
    EXPECT_FALSE(ct(d1, all));
    EXPECT_TRUE(ct(d1, d1));
    EXPECT_FALSE(ct(d1, d2));
    EXPECT_TRUE(ov(all, d2));
    EXPECT_FALSE(ov(d1, d2));
    EXPECT_FALSE(ct(c, c));
}
