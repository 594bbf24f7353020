// The time and time with time zone types.
#include "dt_fixture.h"

#include "fmgr.h"
#include "utils/fmgrprotos.h"

using namespace dttest;

class TimeTest : public DateTimeTest {};

namespace {

// The hook is a plain function without a context argument, so what it records has to live at
// namespace scope.
std::vector<CaughtError> g_reports;
// Copies the report into a CaughtError that can be examined after the call has returned. The null
// test matters because a std::string must not be assigned a null pointer.
void record_report(ErrorData *edata)
{
    CaughtError e;
    e.level = edata->level;
    e.sqlstate = edata->sqlstate;
    e.message = edata->message ? edata->message : "";
    g_reports.push_back(e);
    // Keeps the expected warning out of the server log.
    edata->to_server = false;
}

} // namespace

TEST_F(TimeTest, TheEndOfTheDay)
{
    // The end of the day is a value of its own, distinct from 00:00:00, and it is the largest one
    // accepted: one second more is out of range.
    EXPECT_EQ(time_in_text("24:00:00"), USECS_PER_DAY);
    EXPECT_EQ(time_out_text(time_in_text("24:00:00")), "24:00:00");
    CaughtError e = error_of([] { time_in_text("24:00:01"); });
    EXPECT_EQ(e.sqlstate_text(), "22008");
    EXPECT_EQ(e.message, "date/time field value out of range: \"24:00:01\"");
    // Rounding 59.6 seconds to no decimals carries through minutes and hours up to 24:00:00; it
    // does not wrap to 00:00:00.
    EXPECT_EQ(time_out_text(time_in_text("23:59:59.6", 0)), "24:00:00");
}

TEST_F(TimeTest, InputForms)
{
    struct Case {
        const char *in;
        // The modifier is the number of fractional digits to keep, and -1 keeps them all. Rounding
        // is to the nearest: with one digit, .049999 drops to .0 and .05 rises to .1. A leading
        // date or a trailing zone such as PST is accepted and leaves the clock reading unchanged.
        int32 typmod;
        const char *out;
    } cases[] = {
        {"12:34:56.789", 0, "12:34:57"},   {"12:34:56.789", 2, "12:34:56.79"},
        {"12:34:56.789", -1, "12:34:56.789"}, {"12:00 AM", -1, "00:00:00"},
        {"12:30 PM", -1, "12:30:00"},       {"040506", -1, "04:05:06"},
        {"04:05:06 PST", -1, "04:05:06"},   {"allballs", -1, "00:00:00"},
        {"2001-02-03 04:05:06", -1, "04:05:06"}, {"J2451545 04:05:06", -1, "04:05:06"},
        {"12:34:56.049999", 1, "12:34:56"},  {"12:34:56.05", 1, "12:34:56.1"},
    };
    for (const auto &c : cases) {
        auto err = catch_error([&] { EXPECT_EQ(time_out_text(time_in_text(c.in, c.typmod)), c.out) << c.in; });
        EXPECT_FALSE(err.has_value()) << c.in << ": " << (err ? err->message : "");
    }
    for (const char *bad : {"13:00 PM", "25:00", "04:60", "current", "now now"})
        EXPECT_FALSE(error_of([&] { time_in_text(bad); }).message.empty()) << bad;
    // "current" has its own code, for a feature not supported, where interval input reports it as
    // a syntax error.
    EXPECT_EQ(error_of([] { time_in_text("current"); }).sqlstate_text(), "0A000");
}

// An exponent right after a fraction is part of that number, never a zone
// name; the fraction it makes must lie in [0, 1] second like any other.
TEST_F(TimeTest, AFractionWithAnExponent)
{
    // Each text goes through both types, because the time alone cannot show whether "e3" was taken
    // as an exponent or as a zone. In the timetz column a zone shows up as -03, and a text without
    // one gets +00. A fraction of exactly one second carries into the next: .1e1 after 23:59:59
    // gives 24:00:00.
    struct Accepted {
        const char *in;
        const char *time_out;
        const char *timetz_out;
    } accepted[] = {
        {"12:00:00.5", "12:00:00.5", "12:00:00.5+00"},
        {"12:00:00.5 e3", "12:00:00.5", "12:00:00.5-03"}, // a word of its own is a zone
        {"12:00:00e3", "12:00:00", "12:00:00-03"},       // no fraction, no exponent
        {"12:00:00.5pst", "12:00:00.5", "12:00:00.5-08"},
        {"12:00:00.5-03", "12:00:00.5", "12:00:00.5-03"},
        {"12:00:00.5e-3", "12:00:00.0005", "12:00:00.0005+00"},
        {"12:00:00.0e9", "12:00:00", "12:00:00+00"},      // the lower end, 0
        {"12:00:00.1e1", "12:00:01", "12:00:01+00"},      // the upper end, exactly 1 second
        {"23:59:59.1e1", "24:00:00", "24:00:00+00"},
        {"12:00:00.99999999999999999999", "12:00:01", "12:00:01+00"},
    };
    for (const auto &c : accepted) {
        auto err = catch_error([&] {
            EXPECT_EQ(time_out_text(time_in_text(c.in)), c.time_out) << c.in;
            EXPECT_EQ(timetz_out_text(timetz_in_text(c.in)), c.timetz_out) << c.in;
        });
        EXPECT_FALSE(err.has_value()) << c.in << ": " << (err ? err->message : "");
    }
    // The fractions here come to more than one second: .5e3 is 500 and .5e+1 is 5.
    const char *refused[] = {
        "12:00:00.5e3", "12:00:00.5E3", "12:00:00.5e+1", "12:00.5e3",
        "12:00:00.1000001e1", // just over one second
        "120000.5e3",         // run-together digits
    };
    for (const char *in : refused) {
        CaughtError e = error_of([&] { time_in_text(in); });
        EXPECT_EQ(e.sqlstate_text(), "22007") << in;
        EXPECT_EQ(e.message, std::string("invalid input syntax for type time: \"") + in + "\"");
        EXPECT_EQ(error_of([&] { timetz_in_text(in); }).sqlstate_text(), "22007") << in;
    }
    // The same rule holds where a date comes first, including a fraction attached to a Julian day
    // number.
    for (const char *in : {"2001-02-03 12:00:00.5e3", "2001-02-03 120000.5e3", "J2451545.5e3",
                           "2001-02-03 12:00:00.1000001e1"}) {
        CaughtError e = error_of([&] { ts_in(in); });
        EXPECT_EQ(e.sqlstate_text(), "22007") << in;
        EXPECT_EQ(e.message, std::string("invalid input syntax for type timestamp: \"") + in + "\"");
    }
    EXPECT_EQ(ts_out(ts_in("2001-02-03 12:00:00.1e1")), "2001-02-03 12:00:01");
    EXPECT_EQ(ts_out(ts_in("2001-02-03 120000.1e1")), "2001-02-03 12:00:01");
}

// A time with zone may begin with a dotted year.day-of-year date when a
// zone name closes it: the zone's rules need that date.
TEST_F(TimeTest, ADottedDateBeforeTheTimeAndAZoneName)
{
    // Day 34 of 2001 is 3 February, in standard time (-05); day 185 is 4 July, in daylight time
    // (-04). The differing offsets prove that the date was used.
    EXPECT_EQ(timetz_out_text(timetz_in_text("2001.034 04:05:06 America/New_York")), "04:05:06-05");
    EXPECT_EQ(timetz_out_text(timetz_in_text("2001.185 04:05:06 America/New_York")), "04:05:06-04");
    // without a date field at the end the dotted field is no date
    EXPECT_EQ(error_of([] { timetz_in_text("2001.034 04:05:06"); }).sqlstate_text(), "22007");
    // a date and a zone are no time (the dotted field is not read as hhmm.fraction)
    EXPECT_EQ(error_of([] { timetz_in_text("2001.034 Etc/GMT+5"); }).sqlstate_text(), "22007");
}

TEST_F(TimeTest, TimeWithZone)
{
    TimeTzADT t = timetz_in_text("04:05:06 PST");
    // The zone field counts seconds west of UTC, the reverse of the printed sign: 8 * 3600 = 28800
    // prints as -08.
    EXPECT_EQ(t.zone, 28800);
    EXPECT_EQ(timetz_out_text(t), "04:05:06-08");
    EXPECT_EQ(timetz_out_text(timetz_in_text("04:05:06.25+05:30")), "04:05:06.25+05:30");
    // A zone with daylight rules needs a date; a fixed zone does not.
    EXPECT_EQ(error_of([] { timetz_in_text("04:05 America/New_York"); }).sqlstate_text(), "22007");
    // Etc names use the POSIX sign, so GMT+5 lies five hours west and prints as -05.
    EXPECT_EQ(timetz_in_text("04:05 Etc/GMT+5").zone, 18000);
    EXPECT_EQ(timetz_in_text("2012-07-01 04:05 America/New_York").zone, 14400);

    TimeTzADT a = timetz_in_text("10:00:00+02");
    TimeTzADT b = timetz_in_text("09:00:00+01");
    // Both values are 08:00 UTC, yet they do not compare equal. The zone breaks the tie: a holds
    // -7200 and b holds -3600, so a sorts first.
    EXPECT_EQ(timetz_cmp_internal(&a, &b), -1);
    Datum rotated = DirectFunctionCall2(timetz_zone, PointerGetDatum(text_of("UTC")), PointerGetDatum(&a));
    EXPECT_EQ(timetz_out_text(*DatumGetTimeTzADTP(rotated)), "08:00:00+00");
    rotated = DirectFunctionCall2(timetz_zone, PointerGetDatum(text_of("Etc/GMT+5")), PointerGetDatum(&a));
    EXPECT_EQ(timetz_out_text(*DatumGetTimeTzADTP(rotated)), "03:00:00-05");
    // An interval used as a zone counts east as positive, opposite to the zone field, so three
    // hours gives +03.
    IntervalValue east3 = iv(0, 0, 3 * USECS_PER_HOUR);
    rotated = DirectFunctionCall2(timetz_izone, PointerGetDatum(&east3), PointerGetDatum(&a));
    EXPECT_EQ(timetz_out_text(*DatumGetTimeTzADTP(rotated)), "11:00:00+03");
    EXPECT_EQ(error_of([&] { DirectFunctionCall2(timetz_zone, PointerGetDatum(text_of("Nowhere/Zone")), PointerGetDatum(&a)); })
                  .message,
              "time zone \"Nowhere/Zone\" not recognized");

    // labelled date fields need a zone result; without one they are refused
    char buf[MAXDATELEN + 1];
    char *field[MAXDATEFIELDS];
    int ftype[MAXDATEFIELDS];
    int nf, dtype;
    int32 fsec;
    BrokenDownTime tt{};
    // ASSERT is used because the decoding below needs the fields and the count that a successful
    // parse fills in.
    ASSERT_EQ(ParseDateTime("j 2451545 04:05:06", buf, sizeof(buf), field, ftype, MAXDATEFIELDS, &nf), 0);
    // The null last argument means the caller has no place for a zone, which is what makes the
    // labelled Julian date fail.
    EXPECT_EQ(DecodeTimeOnly(field, ftype, nf, &dtype, &tt, &fsec, nullptr), PARSE_BAD_FORMAT);
    // time labels need none
    ASSERT_EQ(ParseDateTime("h 4 mm 30 s 5.5", buf, sizeof(buf), field, ftype, MAXDATEFIELDS, &nf), 0);
    ASSERT_EQ(DecodeTimeOnly(field, ftype, nf, &dtype, &tt, &fsec, nullptr), 0);
    // Packs the clock into one number, 4 * 10000 + 30 * 100 + 5 = 43005; the half second left over
    // from 5.5 goes to fsec as microseconds.
    EXPECT_EQ(tt.tm_hour * 10000 + tt.tm_min * 100 + tt.tm_sec, 43005);
    EXPECT_EQ(fsec, 500000);
}

TEST_F(TimeTest, PrecisionModifier)
{
    EXPECT_EQ(anytime_typmod_check(false, 6), 6);
    EXPECT_EQ(anytime_typmod_check(false, 0), 0);
    CaughtError e = error_of([] { anytime_typmod_check(true, -1); });
    EXPECT_EQ(e.sqlstate_text(), "22023");
    EXPECT_EQ(e.message, "TIME(-1) WITH TIME ZONE precision must not be negative");

    // The hook is global, so it is put back right after the call and before any check. A failing
    // ASSERT_EQ returns from the test at once and would otherwise leave the recorder installed.
    emit_log_hook_type saved = emit_log_hook;
    g_reports.clear();
    emit_log_hook = record_report;
    int32 got = anytime_typmod_check(false, 7);
    emit_log_hook = saved;
    EXPECT_EQ(got, 6);
    // Must stop the test when nothing was reported, since the next lines index g_reports[0].
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].level, WARNING);
    EXPECT_EQ(g_reports[0].sqlstate_text(), "22023");
    EXPECT_EQ(g_reports[0].message, "TIME(7) precision reduced to maximum allowed, 6");

    EXPECT_STREQ(anytime_typmodout(true, 3), "(3) with time zone");
    // With -1 there is no precision to print, and the leading space stays.
    EXPECT_STREQ(anytime_typmodout(false, -1), " without time zone");
}

TEST_F(TimeTest, ArithmeticWrapsAroundTheDay)
{
    // The 5 days have no effect on a time of day; only the two hours count. 23:00 plus 2 hours is
    // 25:00, which wraps to 01:00, and 01:00 minus 2 hours wraps back to 23:00.
    IntervalValue two_hours = iv(0, 5, 2 * USECS_PER_HOUR);
    Datum r = DirectFunctionCall2(time_pl_interval, Int64GetDatum(time_in_text("23:00")), PointerGetDatum(&two_hours));
    EXPECT_EQ(time_out_text(DatumGetInt64(r)), "01:00:00");
    r = DirectFunctionCall2(time_mi_interval, Int64GetDatum(time_in_text("01:00")), PointerGetDatum(&two_hours));
    EXPECT_EQ(time_out_text(DatumGetInt64(r)), "23:00:00");
}

TEST_F(TimeTest, FieldsOfATimeWithZone)
{
    TimeTzADT t = timetz_in_text("00:00:00-05:30");
    auto part = [&](const char *unit) {
        return DatumGetFloat8(DirectFunctionCall2(timetz_part, PointerGetDatum(text_of(unit)), PointerGetDatum(&t)));
    };
    // The parts count east as positive, the reverse of the stored zone field: 5.5 hours west is
    // -19800, and both the hour and the minute part are negative.
    EXPECT_EQ(part("timezone_hour"), -5);
    EXPECT_EQ(part("timezone_minute"), -30);
    EXPECT_EQ(part("timezone"), -19800);
    TimeTzADT one = timetz_in_text("00:00:00+01");
    // Midnight at +01 is 23:00 UTC the day before. The epoch is not wrapped into the day, so it is
    // -3600 and not 82800.
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall2(timetz_part, PointerGetDatum(text_of("epoch")), PointerGetDatum(&one))),
              -3600);
    CaughtError e = error_of([] {
        DirectFunctionCall2(time_part, PointerGetDatum(text_of("Timezone")), Int64GetDatum(0));
    });
    EXPECT_EQ(e.message, "\"time\" units \"timezone\" not recognized");
}

TEST_F(TimeTest, Overlaps)
{
    // Calls the function through a frame filled by hand, so that each argument and the result can
    // be null on their own. An empty optional stands for SQL null in both directions.
    auto overlaps = [](std::optional<int64> a, std::optional<int64> b, std::optional<int64> c,
                       std::optional<int64> d) -> std::optional<bool> {
        FunctionCallFrame frame{};
        ResolvedFunction fn{};
        InitFunctionCallFrame(frame, &fn, 4, InvalidOid, nullptr, nullptr);
        std::optional<int64> v[4] = {a, b, c, d};
        for (int i = 0; i < 4; i++) {
            // The 0 only fills the slot of a null argument; the flag on the next line marks it as
            // null.
            frame.args[i] = Int64GetDatum(v[i].value_or(0));
            frame.arg_nulls[i] = !v[i].has_value();
        }
        Datum r = overlaps_time(&frame);
        // The null flag is tested before the Datum is read, because a null result carries no
        // usable value.
        if (frame.is_null)
            return std::nullopt;
        return DatumGetBool(r);
    };
    const int64 h = USECS_PER_HOUR;
    // The start at 2 lies inside 1 to 3, so the missing end cannot change the answer.
    EXPECT_EQ(overlaps(1 * h, 3 * h, 2 * h, std::nullopt), std::optional<bool>(true));
    EXPECT_EQ(overlaps(1 * h, 3 * h, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(overlaps(1 * h, 3 * h, 3 * h, 5 * h), std::optional<bool>(false));
    EXPECT_EQ(overlaps(3 * h, 1 * h, 2 * h, 2 * h), std::optional<bool>(true));
    EXPECT_EQ(overlaps(1 * h, std::nullopt, 2 * h, 3 * h), std::nullopt);
    // With equal starts a missing end leaves the result null; the next line has the same starts
    // with both ends known and gives true.
    EXPECT_EQ(overlaps(1 * h, 3 * h, 1 * h, std::nullopt), std::nullopt);
    EXPECT_EQ(overlaps(1 * h, 3 * h, 1 * h, 2 * h), std::optional<bool>(true));
}
