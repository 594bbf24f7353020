// Fixtures of the date/time tests: the zone files and abbreviation set of
// the build tree, session settings restored after each test, and typed
// wrappers of the SQL input and output functions.
#pragma once

#include "corvex.h"

#include "miscadmin.h"
#include "test_support.h"
#include "utils/date.h"
#include "utils/datetime.h"
#include "utils/nabstime.h"
#include "utils/timestamp.h"

#include <gtest/gtest.h>

#include <string>

namespace dttest {

// Loads the build tree's zones and "Default" abbreviations once per process.
void ensure_zones();

// Session settings for one test: zone, date style and order, interval style.
class DateTimeTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    void set_zone(const char *name);       // a zone name
    void set_fixed_offset(int secs_west);  // a plain numeric session zone
    void set_style(int style, int order) { DateStyle = style; DateOrder = order; }

  private:
    ScratchContext *scratch_ = nullptr;
    int saved_style_ = 0, saved_order_ = 0, saved_intervalstyle_ = 0;
};

varlena *text_of(const char *s);

TimestampMicros ts_in(const char *s, int32 typmod = -1);
TimestampMicros tstz_in(const char *s, int32 typmod = -1);
std::string ts_out(TimestampMicros t);
std::string tstz_out(TimestampMicros t);
IntervalValue iv_in(const char *s, int32 typmod = -1);
std::string iv_out(const IntervalValue &v);
DateADT date_in_text(const char *s);
std::string date_out_text(DateADT d);
TimeADT time_in_text(const char *s, int32 typmod = -1);
std::string time_out_text(TimeADT t);
TimeTzADT timetz_in_text(const char *s, int32 typmod = -1);
std::string timetz_out_text(const TimeTzADT &t);
AbsoluteTime abstime_in_text(const char *s);
std::string abstime_out_text(AbsoluteTime t);
RelativeTime reltime_in_text(const char *s);
std::string reltime_out_text(RelativeTime t);
TimeIntervalData tinterval_in_text(const char *s);
std::string tinterval_out_text(const TimeIntervalData &t);

IntervalValue iv(int32 month, int32 day, int64 time);

// The error raised by fn, which must raise one.
CaughtError error_of(const std::function<void()> &fn);

} // namespace dttest
