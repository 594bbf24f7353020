// The date/time test fixtures.
#include "dt_fixture.h"

#include "fmgr.h"
#include "miscadmin.h"
#include "support/time_zones.h"
#include "utils/fmgrprotos.h"
#include "varatt.h"

#include <cstring>

namespace dttest {

// Gives each date/time test a known session state and lets it call the SQL input and output
// functions with plain C++ values. SetUp loads the zones, opens a scratch memory context, saves
// the three style settings and chooses ISO, month-first and UTC; TearDown puts the styles back and
// frees the context. The typed wrappers pass through in3 and out1, which build the Datum
// arguments, and they return copies, so results do not point into the scratch context.
void ensure_zones()
{
    EnsureTimeZones();
}

void DateTimeTest::SetUp()
{
    // The zones must be available before set_zone looks up a name at the end of this method.
    ensure_zones();
    scratch_ = new ScratchContext("datetime test");
    saved_style_ = DateStyle;
    saved_order_ = DateOrder;
    saved_intervalstyle_ = IntervalStyle;
    DateStyle = USE_ISO_DATES;
    DateOrder = DATEORDER_MDY;
    IntervalStyle = INTSTYLE_CORVEX;
    set_zone("UTC");
}

void DateTimeTest::TearDown()
{
    DateStyle = saved_style_;
    DateOrder = saved_order_;
    IntervalStyle = saved_intervalstyle_;
    // The zone is not saved like the styles; it is set to a fixed one, which also clears any
    // numeric offset the test left behind.
    set_zone("GMT");
    delete scratch_;
}

void DateTimeTest::set_zone(const char *name)
{
    qx_tz *tz = qx_tzset(name);
    // A failed ASSERT returns from this method only: the old zone stays in force and the calling
    // test runs on.
    ASSERT_NE(tz, nullptr) << name;
    session_timezone = tz;
    // A numeric offset left by set_fixed_offset or by the timezone parameter's assign hook has to
    // be switched off along with naming the zone.
    HasCTZSet = false;
    CTimeZone = 0;
}

// Positive values lie west of Greenwich, so UTC-5 is 18000. The named zone stays stored, and a
// later set_zone ends the numeric one.
void DateTimeTest::set_fixed_offset(int secs_west)
{
    HasCTZSet = true;
    CTimeZone = secs_west;
}

varlena *text_of(const char *s)
{
    size_t len = strlen(s);
    auto *t = static_cast<varlena *>(palloc(len + VARHDRSZ));
    // The stored size counts the header too, and no terminating NUL is copied: "abc" is stored
    // with size 3 + VARHDRSZ.
    SET_VARSIZE(t, static_cast<uint32>(len + VARHDRSZ));
    memcpy(VARDATA(t), s, len);
    return t;
}

namespace {

// Input functions take the text, a type OID that is left invalid here, and the type modifier,
// where -1 means none was given.
Datum in3(QxFunction f, const char *s, int32 typmod)
{
    return DirectFunctionCall3(f, CStringGetDatum(s), ObjectIdGetDatum(InvalidOid), Int32GetDatum(typmod));
}

std::string out1(QxFunction f, Datum d)
{
    return DatumGetCString(DirectFunctionCall1(f, d));
}

} // namespace

TimestampMicros ts_in(const char *s, int32 typmod) { return DatumGetInt64(in3(timestamp_in, s, typmod)); }
TimestampMicros tstz_in(const char *s, int32 typmod) { return DatumGetInt64(in3(timestamptz_in, s, typmod)); }
std::string ts_out(TimestampMicros t) { return out1(timestamp_out, Int64GetDatum(t)); }
std::string tstz_out(TimestampMicros t) { return out1(timestamptz_out, Int64GetDatum(t)); }
// The dereference copies the struct out of the memory the input function returned.
IntervalValue iv_in(const char *s, int32 typmod) { return *DatumGetIntervalP(in3(interval_in, s, typmod)); }
std::string iv_out(const IntervalValue &v) { return out1(interval_out, PointerGetDatum(&v)); }
DateADT date_in_text(const char *s) { return DatumGetInt32(in3(date_in, s, -1)); }
std::string date_out_text(DateADT d) { return out1(date_out, Int32GetDatum(d)); }
TimeADT time_in_text(const char *s, int32 typmod) { return DatumGetInt64(in3(time_in, s, typmod)); }
std::string time_out_text(TimeADT t) { return out1(time_out, Int64GetDatum(t)); }
TimeTzADT timetz_in_text(const char *s, int32 typmod) { return *DatumGetTimeTzADTP(in3(timetz_in, s, typmod)); }
std::string timetz_out_text(const TimeTzADT &t) { return out1(timetz_out, PointerGetDatum(&t)); }
AbsoluteTime abstime_in_text(const char *s) { return DatumGetInt32(in3(abstimein, s, -1)); }
std::string abstime_out_text(AbsoluteTime t) { return out1(abstimeout, Int32GetDatum(t)); }
RelativeTime reltime_in_text(const char *s) { return DatumGetInt32(in3(reltimein, s, -1)); }
std::string reltime_out_text(RelativeTime t) { return out1(reltimeout, Int32GetDatum(t)); }
TimeIntervalData tinterval_in_text(const char *s)
{
    return *reinterpret_cast<TimeIntervalData *>(DatumGetPointer(in3(tintervalin, s, -1)));
}
std::string tinterval_out_text(const TimeIntervalData &t) { return out1(tintervalout, PointerGetDatum(&t)); }

IntervalValue iv(int32 month, int32 day, int64 time)
{
    IntervalValue v;
    v.month = month;
    v.day = day;
    v.time = time;
    return v;
}

CaughtError error_of(const std::function<void()> &fn)
{
    // If nothing was raised the test is marked failed and an empty error is returned, so the
    // caller's field checks can still run instead of reading an empty optional.
    auto err = catch_error(fn);
    EXPECT_TRUE(err.has_value()) << "no error raised";
    return err.value_or(CaughtError{});
}

} // namespace dttest
