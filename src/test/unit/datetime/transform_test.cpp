// The planner transforms that turn value-preserving precision coercions
// into relabellings.
#include "dt_fixture.h"

#include "fmgr.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"

using namespace dttest;

class TransformTest : public DateTimeTest {
  protected:
    // A coercion call of a source of type/typmod to new_typmod (or a null modifier).
    Node *call(QxFunction transform, Oid type, int32 old_typmod, std::optional<int32> new_typmod)
    {
        Const *source = makeConst(type, old_typmod, InvalidOid, 8, Int64GetDatum(0), false, true);
        Const *mod = new_typmod ? makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(*new_typmod), false, true)
                                : makeNullConst(INT4OID, -1, InvalidOid);
        FuncExpr *f = makeFuncExpr(InvalidOid, type, list_make2(source, mod), InvalidOid, InvalidOid,
                                   COERCIONFORM_CALL);
        return reinterpret_cast<Node *>(DatumGetPointer(DirectFunctionCall1(transform, PointerGetDatum(f))));
    }
};

TEST_F(TransformTest, TimestampPrecision)
{
    Node *r = call(timestamp_transform, TIMESTAMPOID, 3, 5);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(exprTypmod(r), 5);
    EXPECT_EQ(call(timestamp_transform, TIMESTAMPOID, 3, 2), nullptr);
    EXPECT_EQ(call(timestamp_transform, TIMESTAMPOID, -1, 2), nullptr);
    EXPECT_NE(call(timestamp_transform, TIMESTAMPOID, -1, 6), nullptr);
    EXPECT_NE(call(time_transform, TIMEOID, 2, -1), nullptr);
    EXPECT_EQ(call(time_transform, TIMEOID, 2, std::nullopt), nullptr);
}

TEST_F(TransformTest, IntervalRangeAndPrecision)
{
    auto mix = [](int range, int prec) { return (range << 16) | prec; };
    const int full = INTERVAL_FULL_RANGE, day_to_second = 0x1C08, hour_to_minute = 0x0C00;
    const int year = DTK_M(TK_YEAR), month = DTK_M(TK_MONTH);
    EXPECT_NE(call(interval_transform, INTERVALOID, -1, mix(day_to_second, 0xFFFF)), nullptr);
    EXPECT_NE(call(interval_transform, INTERVALOID, mix(full, 3), mix(full, 4)), nullptr);
    EXPECT_EQ(call(interval_transform, INTERVALOID, mix(full, 3), mix(full, 2)), nullptr);
    EXPECT_NE(call(interval_transform, INTERVALOID, mix(full, 3), -1), nullptr);
    // these coercions change values: seconds are cut, months rounded down to years
    EXPECT_EQ(call(interval_transform, INTERVALOID, -1, mix(hour_to_minute, 0xFFFF)), nullptr);
    EXPECT_EQ(call(interval_transform, INTERVALOID, mix(month, 0xFFFF), mix(year, 0xFFFF)), nullptr);
    EXPECT_NE(call(interval_transform, INTERVALOID, mix(year, 0xFFFF), mix(year, 0xFFFF)), nullptr);
}
