/*
 * The built-in window functions: row numbers, ranks, buckets, and values of
 * other rows of the partition or frame. Every argument is fetched through
 * the window object; what lasts across a partition's rows lives in its
 * partition-local memory, zero at each partition start.
 */
#include "corvex.h"

#include "utils/fmgrprotos.h"
#include "windowapi.h"

namespace {

struct RankContext {
    int64 rank; /* 0 before the partition's first row */
};

struct NtileContext {
    int32 ntile; /* current bucket, 0 before the first row */
    int64 rowsPerBucket;
    int64 boundary;  /* rows the current bucket may hold */
    int64 remainder; /* leading buckets that hold one row more */
};

/* Whether the rank goes up at the current row: it is not a peer of the previous one. */
bool rank_up(WindowObject winobj)
{
    auto *context = (RankContext *) WinGetPartitionLocalMemory(winobj, sizeof(RankContext));
    int64 curpos = WinGetCurrentPosition(winobj);
    bool up = false;
    if (context->rank == 0) {
        context->rank = 1;
    } else {
        Assert(curpos > 0);
        if (!WinRowsArePeers(winobj, curpos - 1, curpos))
            up = true;
    }
    /* The previous row was read: everything before the current row may go. */
    WinSetMarkPosition(winobj, curpos);
    return up;
}

/* Whether argument argno of the call is the same on every row, so that fetches may move the mark. */
bool argument_is_stable(FunctionCallFrame *fcinfo, int argno)
{
    return get_fn_expr_arg_stable(fcinfo->function, argno);
}

Datum leadlag_common(FunctionCallFrame *fcinfo, bool forward, bool withoffset, bool withdefault)
{
    WindowObject winobj = QX_WINDOW_OBJECT();
    int32 offset;
    bool const_offset;
    if (withoffset) {
        bool isnull;
        offset = DatumGetInt32(WinGetFuncArgCurrent(winobj, 1, &isnull));
        if (isnull)
            QX_RETURN_NULL();
        const_offset = argument_is_stable(fcinfo, 1);
    } else {
        offset = 1;
        const_offset = true;
    }
    bool isnull;
    bool isout;
    /* Negating INT32_MIN would overflow: as a 64-bit distance it lies outside every partition. */
    int64 relpos = forward ? (int64) offset : -(int64) offset;
    Datum result;
    if (relpos > INT32_MAX || relpos < INT32_MIN) {
        isout = true;
        isnull = true;
        result = (Datum) 0;
    } else {
        result = WinGetFuncArgInPartition(winobj, 0, (int) relpos, WINDOW_SEEK_CURRENT, const_offset, &isnull,
                                          &isout);
    }
    if (isout && withdefault)
        result = WinGetFuncArgCurrent(winobj, 2, &isnull);
    if (isnull)
        QX_RETURN_NULL();
    QX_RETURN_DATUM(result);
}

} // namespace

Datum window_row_number(QX_FUNCTION_ARGS)
{
    WindowObject winobj = QX_WINDOW_OBJECT();
    int64 curpos = WinGetCurrentPosition(winobj);
    WinSetMarkPosition(winobj, curpos);
    QX_RETURN_INT64(curpos + 1);
}

Datum window_rank(QX_FUNCTION_ARGS)
{
    WindowObject winobj = QX_WINDOW_OBJECT();
    bool up = rank_up(winobj);
    auto *context = (RankContext *) WinGetPartitionLocalMemory(winobj, sizeof(RankContext));
    if (up)
        context->rank = WinGetCurrentPosition(winobj) + 1;
    QX_RETURN_INT64(context->rank);
}

Datum window_dense_rank(QX_FUNCTION_ARGS)
{
    WindowObject winobj = QX_WINDOW_OBJECT();
    bool up = rank_up(winobj);
    auto *context = (RankContext *) WinGetPartitionLocalMemory(winobj, sizeof(RankContext));
    if (up)
        context->rank++;
    QX_RETURN_INT64(context->rank);
}

Datum window_percent_rank(QX_FUNCTION_ARGS)
{
    WindowObject winobj = QX_WINDOW_OBJECT();
    int64 totalrows = WinGetPartitionRowCount(winobj);
    bool up = rank_up(winobj);
    auto *context = (RankContext *) WinGetPartitionLocalMemory(winobj, sizeof(RankContext));
    if (up)
        context->rank = WinGetCurrentPosition(winobj) + 1;
    if (totalrows <= 1)
        QX_RETURN_FLOAT8(0.0);
    QX_RETURN_FLOAT8((double) (context->rank - 1) / (double) (totalrows - 1));
}

Datum window_cume_dist(QX_FUNCTION_ARGS)
{
    WindowObject winobj = QX_WINDOW_OBJECT();
    int64 totalrows = WinGetPartitionRowCount(winobj);
    bool up = rank_up(winobj);
    auto *context = (RankContext *) WinGetPartitionLocalMemory(winobj, sizeof(RankContext));
    if (up || context->rank == 1) {
        /* The rank becomes the position of the current row's last peer, found once per peer group. */
        context->rank = WinGetCurrentPosition(winobj) + 1;
        for (int64 row = context->rank; row < totalrows; row++) {
            if (!WinRowsArePeers(winobj, row - 1, row))
                break;
            context->rank++;
        }
    }
    QX_RETURN_FLOAT8((double) context->rank / (double) totalrows);
}

Datum window_ntile(QX_FUNCTION_ARGS)
{
    WindowObject winobj = QX_WINDOW_OBJECT();
    auto *context = (NtileContext *) WinGetPartitionLocalMemory(winobj, sizeof(NtileContext));
    if (context->ntile == 0) {
        int64 total = WinGetPartitionRowCount(winobj);
        bool isnull;
        int32 nbuckets = DatumGetInt32(WinGetFuncArgCurrent(winobj, 0, &isnull));
        /* A null bucket count leaves the record untouched: the next row tries again. */
        if (isnull)
            QX_RETURN_NULL();
        if (nbuckets <= 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_NTILE),
                            errmsg("argument of ntile must be greater than zero")));
        context->ntile = 1;
        context->rowsPerBucket = 0;
        context->boundary = total / nbuckets;
        if (context->boundary <= 0) {
            context->boundary = 1;
        } else {
            context->remainder = total % nbuckets;
            if (context->remainder != 0)
                context->boundary++;
        }
    }
    context->rowsPerBucket++;
    if (context->boundary < context->rowsPerBucket) {
        if (context->remainder != 0 && context->ntile == context->remainder) {
            context->remainder = 0;
            context->boundary -= 1;
        }
        context->ntile += 1;
        context->rowsPerBucket = 1;
    }
    QX_RETURN_INT32(context->ntile);
}

Datum window_lag(QX_FUNCTION_ARGS) { return leadlag_common(fcinfo, false, false, false); }

Datum window_lag_with_offset(QX_FUNCTION_ARGS) { return leadlag_common(fcinfo, false, true, false); }

Datum window_lag_with_offset_and_default(QX_FUNCTION_ARGS) { return leadlag_common(fcinfo, false, true, true); }

Datum window_lead(QX_FUNCTION_ARGS) { return leadlag_common(fcinfo, true, false, false); }

Datum window_lead_with_offset(QX_FUNCTION_ARGS) { return leadlag_common(fcinfo, true, true, false); }

Datum window_lead_with_offset_and_default(QX_FUNCTION_ARGS) { return leadlag_common(fcinfo, true, true, true); }

Datum window_first_value(QX_FUNCTION_ARGS)
{
    bool isnull;
    Datum result = WinGetFuncArgInFrame(QX_WINDOW_OBJECT(), 0, 0, WINDOW_SEEK_HEAD, true, &isnull, nullptr);
    if (isnull)
        QX_RETURN_NULL();
    QX_RETURN_DATUM(result);
}

Datum window_last_value(QX_FUNCTION_ARGS)
{
    bool isnull;
    Datum result = WinGetFuncArgInFrame(QX_WINDOW_OBJECT(), 0, 0, WINDOW_SEEK_TAIL, true, &isnull, nullptr);
    if (isnull)
        QX_RETURN_NULL();
    QX_RETURN_DATUM(result);
}

Datum window_nth_value(QX_FUNCTION_ARGS)
{
    WindowObject winobj = QX_WINDOW_OBJECT();
    bool isnull;
    int32 nth = DatumGetInt32(WinGetFuncArgCurrent(winobj, 1, &isnull));
    if (isnull)
        QX_RETURN_NULL();
    bool const_offset = argument_is_stable(fcinfo, 1);
    if (nth <= 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_NTH_VALUE),
                        errmsg("argument of nth_value must be greater than zero")));
    Datum result = WinGetFuncArgInFrame(winobj, 0, nth - 1, WINDOW_SEEK_HEAD, const_offset, &isnull, nullptr);
    if (isnull)
        QX_RETURN_NULL();
    QX_RETURN_DATUM(result);
}
