// The binary send and receive forms of the date/time types.
#include "dt_fixture.h"

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "utils/fmgrprotos.h"
#include "varatt.h"

#include <vector>

using namespace dttest;

class BinaryTest : public DateTimeTest {
  protected:
    using Bytes = std::vector<unsigned char>;

    static Bytes sent(QxFunction send, Datum value)
    {
        auto *b = reinterpret_cast<varlena *>(DatumGetPointer(DirectFunctionCall1(send, value)));
        const auto *p = reinterpret_cast<const unsigned char *>(VARDATA(b));
        return Bytes(p, p + VARSIZE(b) - VARHDRSZ);
    }
    static Datum received(QxFunction recv, const Bytes &bytes, int32 typmod = -1)
    {
        StringInfoData buf;
        initStringInfo(&buf);
        appendBinaryStringInfo(&buf, reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size()));
        return DirectFunctionCall3(recv, PointerGetDatum(&buf), ObjectIdGetDatum(InvalidOid), Int32GetDatum(typmod));
    }
    static Bytes be32(uint32 v) { return {uint8(v >> 24), uint8(v >> 16), uint8(v >> 8), uint8(v)}; }
    static Bytes be64(uint64 v)
    {
        Bytes hi = be32(uint32(v >> 32)), lo = be32(uint32(v));
        hi.insert(hi.end(), lo.begin(), lo.end());
        return hi;
    }
    static Bytes cat(std::initializer_list<Bytes> parts)
    {
        Bytes r;
        for (const auto &p : parts)
            r.insert(r.end(), p.begin(), p.end());
        return r;
    }
};

TEST_F(BinaryTest, RoundTripsAndLayouts)
{
    IntervalValue v = iv(3, 2, 1);
    EXPECT_EQ(sent(interval_send, PointerGetDatum(&v)),
              (Bytes{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}));
    IntervalValue back = *DatumGetIntervalP(received(interval_recv, sent(interval_send, PointerGetDatum(&v))));
    EXPECT_EQ(back.time, 1);
    EXPECT_EQ(back.day, 2);
    EXPECT_EQ(back.month, 3);

    for (TimestampMicros t : {DT_NOBEGIN, DT_NOEND, INT64CONST(0), -INT64CONST(1), ts_in("2001-02-03 04:05:06.7")}) {
        EXPECT_EQ(DatumGetInt64(received(timestamp_recv, sent(timestamp_send, Int64GetDatum(t)))), t);
        EXPECT_EQ(DatumGetInt64(received(timestamptz_recv, sent(timestamptz_send, Int64GetDatum(t)))), t);
    }
    EXPECT_EQ(sent(date_send, Int32GetDatum(-1)), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(DatumGetInt32(received(date_recv, be32(uint32(-2451545)))), -2451545);
    TimeTzADT tz = timetz_in_text("04:05:06-08");
    EXPECT_EQ(sent(timetz_send, PointerGetDatum(&tz)), cat({be64(uint64(tz.time)), be32(28800)}));
    EXPECT_EQ(DatumGetTimeTzADTP(received(timetz_recv, cat({be64(uint64(tz.time)), be32(28800)})))->zone, 28800);
    EXPECT_EQ(DatumGetInt32(received(abstimerecv, sent(abstimesend, Int32GetDatum(ABSTIME_INVALID)))), ABSTIME_INVALID);
    EXPECT_EQ(DatumGetInt32(received(reltimerecv, sent(reltimesend, Int32GetDatum(-5)))), -5);
    TimeIntervalData ti = tinterval_in_text("[\"epoch\" \"infinity\"]");
    EXPECT_EQ(sent(tintervalsend, PointerGetDatum(&ti)), cat({be32(1), be32(0), be32(uint32(ABSTIME_POS_INFINITY))}));
}

TEST_F(BinaryTest, RangesAndModifiersOnReceive)
{
    // dates: exactly the text input's range
    EXPECT_EQ(error_of([&] { received(date_recv, be32(uint32(-2451546))); }).message, "date out of range");
    EXPECT_EQ(DatumGetInt32(received(date_recv, be32(2145031948))), 2145031948);
    EXPECT_EQ(error_of([&] { received(date_recv, be32(2145031949)); }).sqlstate_text(), "22008");
    EXPECT_EQ(DatumGetInt32(received(date_recv, be32(uint32(DATEVAL_NOBEGIN)))), DATEVAL_NOBEGIN);
    // times: 0 to 24:00:00 inclusive; the modifier rounds
    EXPECT_EQ(DatumGetInt64(received(time_recv, be64(uint64(USECS_PER_DAY)))), USECS_PER_DAY);
    EXPECT_EQ(error_of([&] { received(time_recv, be64(uint64(USECS_PER_DAY + 1))); }).message, "time out of range");
    EXPECT_EQ(error_of([&] { received(time_recv, be64(uint64(-1))); }).message, "time out of range");
    EXPECT_EQ(DatumGetInt64(received(time_recv, be64(1500000), 0)), 2000000);
    EXPECT_EQ(DatumGetTimeTzADTP(received(timetz_recv, cat({be64(0), be32(57599)})))->zone, 57599);
    CaughtError e = error_of([&] { received(timetz_recv, cat({be64(0), be32(57600)})); });
    EXPECT_EQ(e.sqlstate_text(), "22009");
    EXPECT_EQ(e.message, "time zone displacement out of range");
    EXPECT_EQ(error_of([&] { received(timetz_recv, cat({be64(0), be32(uint32(-57600))})); }).sqlstate_text(), "22009");
    // timestamps must split; the modifier rounds
    EXPECT_EQ(error_of([&] { received(timestamp_recv, be64(uint64(DT_NOBEGIN + 1))); }).message, "timestamp out of range");
    EXPECT_EQ(DatumGetInt64(received(timestamp_recv, be64(1500000), 0)), 2000000);
    // tinterval status must agree with its endpoints
    e = error_of([&] { received(tintervalrecv, cat({be32(1), be32(0), be32(uint32(ABSTIME_INVALID))})); });
    EXPECT_EQ(e.sqlstate_text(), "22P03");
    EXPECT_EQ(e.message, "invalid status in external \"tinterval\" value");
    EXPECT_EQ(error_of([&] { received(tintervalrecv, cat({be32(0), be32(0), be32(10)})); }).sqlstate_text(), "22P03");
    EXPECT_EQ(reinterpret_cast<TimeIntervalData *>(DatumGetPointer(received(tintervalrecv, cat({be32(0), be32(0), be32(uint32(ABSTIME_INVALID))}))))->status, 0);
    // a short message
    e = error_of([&] { received(timestamp_recv, Bytes{0, 0, 0}); });
    EXPECT_EQ(e.sqlstate_text(), "08P01");
    EXPECT_EQ(e.message, "insufficient data left in message");
}
