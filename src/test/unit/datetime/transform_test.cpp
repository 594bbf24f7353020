// The planner transforms that turn value-preserving precision coercions
// into relabellings.
#include "dt_fixture.h"

#include "fmgr.h"
#include "support/builtin_call.h"
#include "support/report_recorder.h"
#include "utils/sortsupport.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"

using namespace dttest;

// Calls the server's planner transforms, type-modifier functions and sort-support functions
// directly, without planning or running a query. call() wraps two constants in a coercion node,
// hands it to a transform and returns what comes back, where a null pointer means that the
// coercion has to stay. The modifier tests go from numbers or word lists to the packed integer and
// from there to text, with the errors and warnings on the way. The sort test takes the comparator
// that a support function installs and tries it on every pair of chosen values.
class TransformTest : public DateTimeTest {
  protected:
    // A coercion call of a source of type/typmod to new_typmod (or a null modifier).
    Node *call(QxFunction transform, Oid type, int32 old_typmod, std::optional<int32> new_typmod)
    {
        Const *source = makeConst(type, old_typmod, InvalidOid, 8, Int64GetDatum(0), false, true);
        // A missing modifier becomes a null constant with 0 as filler, which must stay distinct
        // from a real modifier of 0.
        Const *mod = new_typmod ? makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(*new_typmod), false, true)
                                : makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(0), true, true);
        // The transform arrives as a function pointer, so the node needs no function OID. What the
        // cases vary sits in the two arguments, source first and modifier second.
        FuncExpr *f = makeFuncExpr(InvalidOid, type, list_make2(source, mod), InvalidOid, InvalidOid,
                                   COERCIONFORM_CALL);
        return reinterpret_cast<Node *>(DatumGetPointer(DirectFunctionCall1(transform, PointerGetDatum(f))));
    }
};

TEST_F(TransformTest, TimestampPrecision)
{
    // Going from 3 digits to 5 loses nothing, so a node comes back, and it must carry the new
    // modifier 5 rather than the old 3.
    Node *r = call(timestamp_transform, TIMESTAMPOID, 3, 5);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(exprTypmod(r), 5);
    EXPECT_EQ(call(timestamp_transform, TIMESTAMPOID, 3, 2), nullptr);
    // A source modifier of -1 sets no limit, so up to 6 digits may be present: cutting to 2 can
    // change a value, allowing 6 cannot.
    EXPECT_EQ(call(timestamp_transform, TIMESTAMPOID, -1, 2), nullptr);
    EXPECT_NE(call(timestamp_transform, TIMESTAMPOID, -1, 6), nullptr);
    EXPECT_NE(call(time_transform, TIMEOID, 2, -1), nullptr);
    // With a null modifier the target precision is unknown, so the call has to be kept.
    EXPECT_EQ(call(time_transform, TIMEOID, 2, std::nullopt), nullptr);
}

TEST_F(TransformTest, IntervalRangeAndPrecision)
{
    // Packs an interval modifier: field range in the high 16 bits, precision in the low 16. For
    // example mix(0x1C08, 3) is 0x1C080003. 0xFFFF in the low half means that no precision was
    // given.
    auto mix = [](int range, int prec) { return (range << 16) | prec; };
    const int full = INTERVAL_FULL_RANGE, day_to_second = 0x1C08, hour_to_minute = 0x0C00;
    const int year = DTK_M(TK_YEAR), month = DTK_M(TK_MONTH);
    // The target range reaches down to seconds, so nothing is cut although the source is
    // unlimited.
    EXPECT_NE(call(interval_transform, INTERVALOID, -1, mix(day_to_second, 0xFFFF)), nullptr);
    EXPECT_NE(call(interval_transform, INTERVALOID, mix(full, 3), mix(full, 4)), nullptr);
    EXPECT_EQ(call(interval_transform, INTERVALOID, mix(full, 3), mix(full, 2)), nullptr);
    EXPECT_NE(call(interval_transform, INTERVALOID, mix(full, 3), mix(full, 3)), nullptr);
    EXPECT_NE(call(interval_transform, INTERVALOID, mix(full, 3), -1), nullptr);
    // these coercions change values: seconds are cut, months rounded down to years
    EXPECT_EQ(call(interval_transform, INTERVALOID, -1, mix(hour_to_minute, 0xFFFF)), nullptr);
    EXPECT_EQ(call(interval_transform, INTERVALOID, mix(month, 0xFFFF), mix(year, 0xFFFF)), nullptr);
    EXPECT_NE(call(interval_transform, INTERVALOID, mix(year, 0xFFFF), mix(year, 0xFFFF)), nullptr);
}

TEST_F(TransformTest, TypeModifierChecksAndTexts)
{
    EXPECT_EQ(anytimestamp_typmod_check(false, 0), 0);
    EXPECT_EQ(anytimestamp_typmod_check(true, 6), 6);
    CaughtError e = error_of([] { anytimestamp_typmod_check(true, -1); });
    EXPECT_EQ(e.sqlstate_text(), "22023");
    EXPECT_EQ(e.message, "TIMESTAMP(-1) WITH TIME ZONE precision must not be negative");
    EXPECT_EQ(anytimestamp_typmod_check(false, 7), 6); // with its warning
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(timestamptztypmodout, Int32GetDatum(3))), "(3) with time zone");
    // Without a precision the parentheses disappear, but the words about the zone are still
    // printed.
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(timestamptypmodout, Int32GetDatum(-1))), " without time zone");

    const int day_to_second = 0x1C08;
    int32 one[] = {day_to_second};
    EXPECT_EQ(interval_typmod_check(one, 1), (day_to_second << 16) | 0xFFFF);
    // The full range without a precision collapses to -1, the same as no modifier at all, instead
    // of being packed like other ranges.
    int32 full[] = {INTERVAL_FULL_RANGE};
    EXPECT_EQ(interval_typmod_check(full, 1), -1);
    int32 two[] = {day_to_second, 3};
    int32 typmod = interval_typmod_check(two, 2);
    EXPECT_EQ(typmod, (day_to_second << 16) | 3);
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(intervaltypmodout, Int32GetDatum(typmod))), " day to second(3)");
    // A full range has no field words to print, so only the precision shows.
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(intervaltypmodout, Int32GetDatum((INTERVAL_FULL_RANGE << 16) | 3))),
                 "(3)");
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(intervaltypmodout, Int32GetDatum(-1))), "");
    int32 seven[] = {day_to_second, 7};
    EXPECT_EQ(interval_typmod_check(seven, 2), (day_to_second << 16) | 6);
    int32 negative[] = {day_to_second, -1};
    EXPECT_EQ(error_of([&] { interval_typmod_check(negative, 2); }).message, "INTERVAL(-1) precision must not be negative");
    int32 bad[] = {5};
    EXPECT_EQ(error_of([&] { interval_typmod_check(bad, 1); }).message, "invalid INTERVAL type modifier");
    // The count says 3 while the array holds two elements, so the count has to be rejected without
    // reading a third.
    EXPECT_EQ(error_of([&] { interval_typmod_check(two, 3); }).message, "invalid INTERVAL type modifier");
    // The number in the message is the whole packed modifier in hexadecimal: 5 << 16 is 0x50000.
    EXPECT_EQ(error_of([] { DirectFunctionCall1(intervaltypmodout, Int32GetDatum(5 << 16)); }).message,
              "invalid INTERVAL typmod: 0x50000");
}

// The type-modifier input functions: the words of TIME(n), TIMESTAMP(n) and
// INTERVAL ... (n) as the parser hands them over.
TEST_F(TransformTest, TypeModifierInputFunctions)
{
    // One row is one call. When error is set, typmod is not looked at; otherwise a null warning
    // means that no warning may appear. The interval words are decimal, so "7176" is 0x1C08.
    struct Case {
        QxFunction fn;
        std::vector<const char *> words;
        int32 typmod;           // when accepted
        const char *error;      // else the ERROR
        const char *warning;    // a WARNING on the way
    } cases[] = {
        {timetypmodin, {"0"}, 0, nullptr, nullptr},
        {timetypmodin, {"6"}, 6, nullptr, nullptr},
        {timetypmodin, {"7"}, 6, nullptr, "TIME(7) precision reduced to maximum allowed, 6"},
        {timetztypmodin, {"7"}, 6, nullptr, "TIME(7) WITH TIME ZONE precision reduced to maximum allowed, 6"},
        {timetypmodin, {"-1"}, 0, "TIME(-1) precision must not be negative", nullptr},
        {timetztypmodin, {"-1"}, 0, "TIME(-1) WITH TIME ZONE precision must not be negative", nullptr},
        {timetypmodin, {"1", "2"}, 0, "invalid type modifier", nullptr},
        {timetypmodin, {}, 0, "invalid type modifier", nullptr},
        {timestamptypmodin, {"0"}, 0, nullptr, nullptr},
        {timestamptypmodin, {"6"}, 6, nullptr, nullptr},
        {timestamptypmodin, {"7"}, 6, nullptr, "TIMESTAMP(7) precision reduced to maximum allowed, 6"},
        {timestamptztypmodin, {"7"}, 6, nullptr, "TIMESTAMP(7) WITH TIME ZONE precision reduced to maximum allowed, 6"},
        {timestamptztypmodin, {"-1"}, 0, "TIMESTAMP(-1) WITH TIME ZONE precision must not be negative", nullptr},
        {timestamptztypmodin, {"3", "3"}, 0, "invalid type modifier", nullptr},
        {intervaltypmodin, {"7176"}, (0x1C08 << 16) | 0xFFFF, nullptr, nullptr}, // DAY TO SECOND
        {intervaltypmodin, {"7176", "6"}, (0x1C08 << 16) | 6, nullptr, nullptr},
        {intervaltypmodin, {"7176", "7"}, (0x1C08 << 16) | 6, nullptr, "INTERVAL(7) precision reduced to maximum allowed, 6"},
        {intervaltypmodin, {"32767"}, -1, nullptr, nullptr},
        {intervaltypmodin, {"5"}, 0, "invalid INTERVAL type modifier", nullptr},
        {intervaltypmodin, {"7176", "-1"}, 0, "INTERVAL(-1) precision must not be negative", nullptr},
    };
    for (const auto &c : cases) {
        // The list may be empty, so its first word is read only after a check; a dash stands in
        // for it in failure messages.
        std::string what = std::to_string(c.words.size()) + " words, first " + (c.words.empty() ? "-" : c.words[0]);
        if (c.error) {
            CaughtError e = error_of([&] { DirectFunctionCall1(c.fn, cstring_array(c.words)); });
            EXPECT_EQ(e.sqlstate_text(), "22023") << what;
            EXPECT_EQ(e.message, c.error) << what;
            continue;
        }
        // The recorder has to exist before the call to catch its warnings, and a new one for each
        // row keeps the counts apart.
        ReportRecorder recorder;
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(c.fn, cstring_array(c.words))), c.typmod) << what;
        std::vector<std::string> warnings = recorder.messages(WARNING);
        if (c.warning) {
            // The size is asserted because the next line indexes the vector. A failure here ends
            // the whole test, not just this row.
            ASSERT_EQ(warnings.size(), 1u) << what;
            EXPECT_EQ(warnings[0], c.warning);
        } else {
            EXPECT_TRUE(warnings.empty()) << what;
        }
    }
}

// The sort comparators that date and timestamp sort support installs order
// values as the B-tree comparison functions do, at the ends of the ranges too.
TEST_F(TransformTest, SortSupportComparators)
{
    // Zero-initialised, so the comparator is null until the support function sets it.
    SortSupportData ssup{};
    DirectFunctionCall1(date_sortsupport, PointerGetDatum(&ssup));
    ASSERT_NE(ssup.comparator, nullptr);
    // With the two infinities at the ends of the integer range, a comparator that merely
    // subtracted would overflow. The loops cover all 49 pairs, so both argument orders and equal
    // values are included.
    const DateADT dates[] = {DATEVAL_NOBEGIN, -2451545, -1, 0, 1, 2451545, DATEVAL_NOEND};
    for (DateADT a : dates)
        for (DateADT b : dates)
            EXPECT_EQ(ssup.comparator(DateADTGetDatum(a), DateADTGetDatum(b), &ssup),
                      DatumGetInt32(DirectFunctionCall2(date_cmp, DateADTGetDatum(a), DateADTGetDatum(b))))
                << a << " " << b;

    SortSupportData tsup{};
    DirectFunctionCall1(timestamp_sortsupport, PointerGetDatum(&tsup));
    ASSERT_NE(tsup.comparator, nullptr);
    // 1 << 40 has only zeros in its low 32 bits, so a comparison that narrowed the values would
    // take it for equal to 0.
    const TimestampMicros stamps[] = {DT_NOBEGIN, -INT64CONST(211813488000000000), -1, 0, 1, INT64CONST(1) << 40, DT_NOEND};
    for (TimestampMicros a : stamps)
        for (TimestampMicros b : stamps) {
            // Computed from the plain integers, so the comparator must return exactly -1, 0 or 1,
            // not just the right sign.
            int want = a < b ? -1 : (a > b ? 1 : 0);
            EXPECT_EQ(tsup.comparator(TimestampGetDatum(a), TimestampGetDatum(b), &tsup), want) << a << " " << b;
        }
}
