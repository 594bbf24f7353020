// Time zones: daylight-saving boundaries, AT TIME ZONE, and the
// conversions between the two timestamp types.
#include "dt_fixture.h"

#include "fmgr.h"
#include "executor/executor.h"
#include "nodes/execnodes.h"
#include "utils/fmgrprotos.h"

using namespace dttest;

// Checks how local clock readings and instants map onto each other in named, abbreviated and
// fixed-offset zones. The session zone is shared state: it decides how zoned text is parsed and
// printed, so the order of zone changes and conversions matters. local_to_utc() converts in the
// current zone and then leaves the session in UTC, which means a caller must set its zone again
// before each use. Later tests cover clock helpers, series built by calling a set-returning
// function until it reports the end, and the overlap test with nulls.
class ZoneTest : public DateTimeTest {
  protected:
    // The local reading ts (without zone) in the session zone, printed in UTC.
    std::string local_to_utc(const char *ts)
    {
        // The conversion uses the session zone, so it has to come before the switch to UTC, which
        // serves only the printing.
        TimestampMicros t = timestamp2timestamptz(ts_in(ts));
        set_zone("UTC");
        return tstz_out(t);
    }
};

TEST_F(ZoneTest, DaylightSavingBoundaries)
{
    // In New York 02:30 does not exist on the spring date; read at -05 it becomes 07:30 UTC. 03:00
    // is already at -04 and becomes 07:00, so the later reading gives the earlier instant.
    struct Case {
        const char *zone;
        const char *local;
        const char *utc;
    } cases[] = {
        // the spring gap and the autumn overlap both take standard time
        {"America/New_York", "2012-03-11 01:59:59", "2012-03-11 06:59:59+00"},
        {"America/New_York", "2012-03-11 02:30:00", "2012-03-11 07:30:00+00"},
        {"America/New_York", "2012-03-11 03:00:00", "2012-03-11 07:00:00+00"},
        {"America/New_York", "2012-11-04 00:59:59", "2012-11-04 04:59:59+00"},
        {"America/New_York", "2012-11-04 01:30:00", "2012-11-04 06:30:00+00"},
        {"America/New_York", "2012-11-04 02:00:00", "2012-11-04 07:00:00+00"},
        {"Europe/London", "2012-03-25 00:59:59", "2012-03-25 00:59:59+00"},
        {"Europe/London", "2012-03-25 01:30:00", "2012-03-25 01:30:00+00"},
        {"Europe/London", "2012-03-25 02:00:00", "2012-03-25 01:00:00+00"},
        {"Europe/London", "2012-10-28 00:30:00", "2012-10-27 23:30:00+00"},
        {"Europe/London", "2012-10-28 01:30:00", "2012-10-28 01:30:00+00"},
    };
    for (const auto &c : cases) {
        // Needed on every round, because the helper below leaves the session in UTC.
        set_zone(c.zone);
        EXPECT_EQ(local_to_utc(c.local), c.utc) << c.zone << " " << c.local;
    }
}

TEST_F(ZoneTest, LocalOutputAroundTheBoundaries)
{
    set_zone("America/New_York");
    // This style prints the zone abbreviation, which is all that separates the two instants
    // reading 01:30.
    set_style(USE_SQL_DATES, DATEORDER_MDY);
    EXPECT_EQ(tstz_out(tstz_in("2012-11-04 05:30:00+00")), "11/04/2012 01:30:00 EDT");
    EXPECT_EQ(tstz_out(tstz_in("2012-11-04 06:30:00+00")), "11/04/2012 01:30:00 EST");
    set_style(USE_ISO_DATES, DATEORDER_MDY);
    // 07:00 UTC is the first instant of summer time, when the clock jumps from 02:00 to 03:00.
    EXPECT_EQ(tstz_out(tstz_in("2012-03-11 07:00:00+00")), "2012-03-11 03:00:00-04");
    // adding a day keeps the clock time, adding 24 hours does not
    IntervalValue day = iv(0, 1, 0);
    IntervalValue hours = iv(0, 0, 24 * USECS_PER_HOUR);
    // Noon on the day before the change. The next noon is only 23 hours away, so adding 24 hours
    // lands on 13:00.
    TimestampMicros t = tstz_in("2012-03-10 12:00:00");
    EXPECT_EQ(tstz_out(DatumGetInt64(DirectFunctionCall2(timestamptz_pl_interval, Int64GetDatum(t), PointerGetDatum(&day)))),
              "2012-03-11 12:00:00-04");
    EXPECT_EQ(tstz_out(DatumGetInt64(DirectFunctionCall2(timestamptz_pl_interval, Int64GetDatum(t), PointerGetDatum(&hours)))),
              "2012-03-11 13:00:00-04");
}

TEST_F(ZoneTest, AtTimeZoneWithANameAnAbbreviationAndAnInterval)
{
    // Reads t as a clock time in the given zone and returns the instant. The next lambda goes the
    // other way, from an instant to that zone's clock time.
    auto zone_ts = [](const char *zone, TimestampMicros t) {
        return DatumGetInt64(DirectFunctionCall2(timestamp_zone, PointerGetDatum(text_of(zone)), Int64GetDatum(t)));
    };
    auto zone_tstz = [](const char *zone, TimestampMicros t) {
        return DatumGetInt64(DirectFunctionCall2(timestamptz_zone, PointerGetDatum(text_of(zone)), Int64GetDatum(t)));
    };
    // This test sets no zone, so the +00 in the expected texts depends on the session zone that
    // the fixture provides.
    TimestampMicros local = ts_in("2001-02-16 20:38:40");
    EXPECT_EQ(tstz_out(zone_ts("America/New_York", local)), "2001-02-17 01:38:40+00");
    // PST is 8 hours behind, so 20:38:40 becomes 04:38:40 on the next day. Abbreviations work in
    // lower case too, as shown below.
    EXPECT_EQ(tstz_out(zone_ts("PST", local)), "2001-02-17 04:38:40+00");
    TimestampMicros utc = tstz_in("2001-02-16 20:38:40+00");
    EXPECT_EQ(ts_out(zone_tstz("Europe/London", tstz_in("2001-07-16 20:38:40+00"))), "2001-07-16 21:38:40");
    EXPECT_EQ(ts_out(zone_tstz("pst", utc)), "2001-02-16 12:38:40");

    // An interval zone counts east as positive, so -8 hours gives the same results as PST.
    IntervalValue minus8 = iv(0, 0, -8 * USECS_PER_HOUR);
    EXPECT_EQ(tstz_out(DatumGetInt64(DirectFunctionCall2(timestamp_izone, PointerGetDatum(&minus8), Int64GetDatum(local)))),
              "2001-02-17 04:38:40+00");
    EXPECT_EQ(ts_out(DatumGetInt64(DirectFunctionCall2(timestamptz_izone, PointerGetDatum(&minus8), Int64GetDatum(utc)))),
              "2001-02-16 12:38:40");
    // Only the time part acts as an offset: the clock moves by 2 hours and the date stays, so the
    // day field has no effect.
    IntervalValue day_and_two = iv(0, 1, 2 * USECS_PER_HOUR);
    EXPECT_EQ(ts_out(DatumGetInt64(DirectFunctionCall2(timestamptz_izone, PointerGetDatum(&day_and_two), Int64GetDatum(utc)))),
              "2001-02-16 22:38:40");

    // A month has no fixed length and cannot be an offset, so it is refused rather than ignored.
    IntervalValue month = iv(1, 0, 0);
    CaughtError e = error_of([&] { DirectFunctionCall2(timestamp_izone, PointerGetDatum(&month), Int64GetDatum(local)); });
    EXPECT_EQ(e.sqlstate_text(), "22023");
    EXPECT_EQ(e.message, "interval time zone \"1 mon\" must not specify month");
    e = error_of([&] { zone_ts("No/Such_Zone", local); });
    EXPECT_EQ(e.message, "time zone \"No/Such_Zone\" not recognized");
    // Infinity is returned before the name is looked up, so the unknown zone raises no error here.
    EXPECT_EQ(zone_ts("No/Such_Zone", DT_NOEND), DT_NOEND);
}

TEST_F(ZoneTest, FixedOffsetSessionZone)
{
    // Positive means west: instant 0, midnight UTC on 2000-01-01, reads 19:00 on the day before.
    set_fixed_offset(5 * 3600);
    BrokenDownTime tt{};
    int32 fsec;
    int tz;
    // Asserted because the fields of tt mean nothing if the conversion fails.
    ASSERT_EQ(timestamp2tm(0, &tz, &tt, &fsec, nullptr, nullptr), 0);
    EXPECT_EQ(tt.tm_year, 1999);
    EXPECT_EQ(tt.tm_mday, 31);
    EXPECT_EQ(tt.tm_hour, 19);
    EXPECT_EQ(tz, 18000);
    // The reverse direction: local midnight comes 5 hours after midnight UTC.
    EXPECT_EQ(timestamp2timestamptz(ts_in("2000-01-01 00:00")), 5 * USECS_PER_HOUR);
}

TEST_F(ZoneTest, TransactionClockFunctionsAndLogText)
{
    // Copying into std::string makes the comparison one of text, not of pointers.
    EXPECT_EQ(std::string(timestamptz_to_str(tstz_in("2000-01-01 00:00:00+00"))), "2000-01-01 00:00:00+00");
    EXPECT_EQ(std::string(timestamptz_to_str(DT_NOBEGIN)), "-infinity");
    // Whole seconds are cut toward zero, so one microsecond before 2000 still gives the Unix time
    // of 2000-01-01; rounding down would give 946684799.
    EXPECT_EQ(timestamptz_to_time_t(-1), 946684800);
    EXPECT_EQ(time_t_to_timestamptz(946684800), 0);
    long secs;
    int usecs;
    // When the stop time precedes the start, both parts are 0, never negative.
    TimestampDifference(10, 5, &secs, &usecs);
    EXPECT_EQ(secs, 0);
    EXPECT_EQ(usecs, 0);
    TimestampDifference(0, 2500000, &secs, &usecs);
    EXPECT_EQ(secs, 2);
    EXPECT_EQ(usecs, 500000);
    // The threshold is in milliseconds and counts as exceeded when it is just reached: 1000
    // microseconds against 1.
    EXPECT_TRUE(TimestampDifferenceExceeds(0, 1000, 1));
    EXPECT_FALSE(TimestampDifferenceExceeds(0, 999, 1));
}

namespace {

// All values of a generate_series call.
std::vector<std::string> series(QxFunction f, TimestampMicros start, TimestampMicros finish, IntervalValue step,
                                std::string (*out)(TimestampMicros))
{
    // Lives outside the loop because a set-returning function keeps its position between calls
    // through this structure.
    ResolvedFunction flinfo{};
    flinfo.entry_point = f;
    flinfo.context = CurrentMemoryContext;
    ExprContext &econtext = *CreateStandaloneExprContext();
    SetResultInfo rsi{};
    // The type tag lets the called function recognise the node it is given as a result-set
    // descriptor.
    rsi.type = T_SetResultInfo;
    rsi.econtext = &econtext;
    std::vector<std::string> rows;
    // Limits a series that fails to end to 100 calls, so the test fails instead of hanging.
    for (int guard = 0; guard < 100; guard++) {
        // The frame is rebuilt for every call, while flinfo and rsi carry over from one call to
        // the next.
        FunctionCallFrame frame;
        InitFunctionCallFrame(frame, &flinfo, 3, InvalidOid, nullptr, reinterpret_cast<Node *>(&rsi));
        frame.args[0] = Int64GetDatum(start);
        frame.args[1] = Int64GetDatum(finish);
        frame.args[2] = PointerGetDatum(&step);
        frame.arg_nulls[0] = frame.arg_nulls[1] = frame.arg_nulls[2] = false;
        Datum d = FunctionCallInvoke(&frame);
        // The end is reported by a call that carries no value, so the flag is checked before the
        // Datum is used.
        if (rsi.isDone == ExprEndResult)
            break;
        rows.push_back(out(DatumGetInt64(d)));
    }
    return rows;
}

} // namespace

TEST_F(ZoneTest, SeriesOfTimestamps)
{
    // The last value is 22:00 on the 3rd, since 10 hours more would pass the finish.
    auto rows = series(generate_series_timestamp, ts_in("2008-03-01"), ts_in("2008-03-04"),
                       iv(0, 0, 10 * USECS_PER_HOUR), ts_out);
    EXPECT_EQ(rows, (std::vector<std::string>{"2008-03-01 00:00:00", "2008-03-01 10:00:00", "2008-03-01 20:00:00",
                                              "2008-03-02 06:00:00", "2008-03-02 16:00:00", "2008-03-03 02:00:00",
                                              "2008-03-03 12:00:00", "2008-03-03 22:00:00"}));
    EXPECT_TRUE(series(generate_series_timestamp, ts_in("2008-03-04"), ts_in("2008-03-01"), iv(0, 1, 0), ts_out).empty());
    // A negative step counts downward, and the finish itself is included, which makes three rows.
    EXPECT_EQ(series(generate_series_timestamp, ts_in("2008-03-03"), ts_in("2008-03-01"), iv(0, -1, 0), ts_out).size(), 3u);
    EXPECT_EQ(series(generate_series_timestamp, DT_NOBEGIN, ts_in("2008-03-01"), iv(0, 1, 0), ts_out),
              (std::vector<std::string>{"-infinity"}));
    set_zone("America/New_York");
    // Each step of a day keeps noon across the clock change, so the offset moves from -05 to -04.
    EXPECT_EQ(series(generate_series_timestamptz, tstz_in("2012-03-10 12:00"), tstz_in("2012-03-12 12:00"), iv(0, 1, 0), tstz_out),
              (std::vector<std::string>{"2012-03-10 12:00:00-05", "2012-03-11 12:00:00-04", "2012-03-12 12:00:00-04"}));
    // With a month taken as 30 days, 1 month minus 30 days compares equal to zero although neither
    // field is zero.
    CaughtError e = error_of([] { series(generate_series_timestamp, 0, 0, iv(1, -30, 0), ts_out); });
    EXPECT_EQ(e.sqlstate_text(), "22023");
    EXPECT_EQ(e.message, "step size cannot equal zero");
}

TEST_F(ZoneTest, OverlapsOfTimestamps)
{
    // Takes two periods, a to b and c to d. An empty optional stands for SQL null, both in the
    // arguments and in the result.
    auto overlaps = [](std::optional<int64> a, std::optional<int64> b, std::optional<int64> c,
                       std::optional<int64> d) -> std::optional<bool> {
        FunctionCallFrame frame{};
        ResolvedFunction fn{};
        InitFunctionCallFrame(frame, &fn, 4, InvalidOid, nullptr, nullptr);
        std::optional<int64> v[4] = {a, b, c, d};
        for (int i = 0; i < 4; i++) {
            // A null argument still gets a filler value of 0; only the flag marks it as null.
            frame.args[i] = Int64GetDatum(v[i].value_or(0));
            frame.arg_nulls[i] = !v[i].has_value();
        }
        Datum r = overlaps_timestamp(&frame);
        // The null flag has to be read first, as the Datum has no meaning when it is set.
        if (frame.is_null)
            return std::nullopt;
        return DatumGetBool(r);
    };
    // The end of a period is not part of it, so two periods that only touch at 3 do not overlap.
    EXPECT_EQ(overlaps(1, 3, 3, 5), std::optional<bool>(false));
    // 2 lies inside 1 to 3, so the answer is true wherever the second period ends.
    EXPECT_EQ(overlaps(1, 3, 2, std::nullopt), std::optional<bool>(true));
    // Whether the first period reaches 2 depends on its unknown end, so the answer is null.
    EXPECT_EQ(overlaps(1, std::nullopt, 2, 3), std::nullopt);
    EXPECT_EQ(overlaps(1, 3, 1, std::nullopt), std::nullopt);
    EXPECT_EQ(overlaps(1, 3, 1, 2), std::optional<bool>(true));
    EXPECT_EQ(overlaps(1, 3, std::nullopt, 5), std::nullopt);
    // With one bound missing, the known one serves as the start: 2 lies within 1 to 3, which
    // settles it.
    EXPECT_EQ(overlaps(std::nullopt, 2, 1, 3), std::optional<bool>(true));
    // Bounds given in reverse are swapped, so 5 and 1 mean 1 to 5, which contains the instant 2.
    EXPECT_EQ(overlaps(5, 1, 2, 2), std::optional<bool>(true));
    EXPECT_EQ(overlaps(4, 5, 1, 3), std::optional<bool>(false));
}
