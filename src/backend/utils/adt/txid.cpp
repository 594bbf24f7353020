/*
 * 64-bit transaction ids (the xid widened by its epoch) and txid_snapshot,
 * a snapshot in those ids: the current id and snapshot, text and binary
 * forms, the fields, and visibility of an id in a snapshot.
 */
#include "corvex.h"

#include "utils/xid.h"

#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "libzq/zqformat.h"
#include "nodes/execnodes.h"
#include "tcop/utility.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using txid = uint64;

// Ids cross the SQL interface as signed 64-bit integers, so only the non-negative half of the
// range is used.
constexpr txid MAX_TXID = (txid) INT64_MAX;
/* Above this many listed ids visibility binary-searches the list. */
constexpr uint32 USE_BSEARCH_IF_NXIP_GREATER = 30;

/* The stored form: header, count, bounds, the ascending in-progress ids. */
struct TxidSnapshot {
    int32 vl_len_;
    uint32 nxip;
    // Ids below xmin count as visible without looking at the list.
    txid xmin;
    // Ids at or above xmax are not visible, so listed ids lie in the range from xmin up to but
    // excluding xmax.
    txid xmax;
    // Declared with one element but allocated for nxip of them, so sizes come from
    // txid_snapshot_size and not from sizeof.
    txid xip[1];
};

constexpr Size TXID_SNAPSHOT_HEADER = offsetof(TxidSnapshot, xip);
// The header is 4 + 4 + 8 + 8 bytes; buf_init and the size computation rely on the ids starting
// right behind it.
static_assert(TXID_SNAPSHOT_HEADER == 24);

Size txid_snapshot_size(uint32 nxip) { return TXID_SNAPSHOT_HEADER + sizeof(txid) * nxip; }

/* The next xid and its epoch, read once per call. */
struct TxidEpoch {
    TransactionId last_xid;
    uint32 epoch;
};

// Both values come from one call, so the epoch belongs to the xid it is paired with.
TxidEpoch load_xid_epoch()
{
    TxidEpoch state;
    GetNextXidAndEpoch(&state.last_xid, &state.epoch);
    return state;
}

// Compares instead of subtracting, since a 64-bit difference would not fit the int result.
int cmp_txid(const void *aa, const void *bb)
{
    txid a = *(const txid *) aa, b = *(const txid *) bb;
    return a < b ? -1 : a > b ? 1 : 0;
}

// The binary search in is_visible_txid needs the ids in ascending order.
void sort_snapshot(TxidSnapshot *snap)
{
    if (snap->nxip > 1)
        std::sort(snap->xip, snap->xip + snap->nxip);
}

// In the snapshot 10:20:12,15 the ids 9 and 13 are visible, while 12, 15 and 20 are not.
bool is_visible_txid(txid value, const TxidSnapshot *snap)
{
    if (value < snap->xmin)
        return true;
    if (value >= snap->xmax)
        return false;
    if (snap->nxip > USE_BSEARCH_IF_NXIP_GREATER)
        return bsearch(&value, snap->xip, snap->nxip, sizeof(txid), cmp_txid) == nullptr;
    for (uint32 i = 0; i < snap->nxip; i++)
        if (value == snap->xip[i])
            return false;
    return true;
}

/* Decimal digits; a value past the largest txid reads as 0 and stops there. */
txid str2txid(const char *s, const char **endp)
{
    txid val = 0;
    // The limit is split into 922337203685477580 and a last digit of 7, so the test below can run
    // before the multiplication and val never overflows.
    txid cutoff = MAX_TXID / 10;
    txid cutlim = MAX_TXID % 10;
    for (; *s; s++) {
        if (*s < '0' || *s > '9')
            break;
        txid d = (txid) (*s - '0');
        // endp is left on the digit that did not fit, so a bound that is too large fails the
        // caller's check for a colon.
        if (val > cutoff || (val == cutoff && d > cutlim)) {
            val = 0;
            break;
        }
        val = val * 10 + d;
    }
    if (endp != nullptr)
        *endp = s;
    return val;
}

/* A growable snapshot in a StringInfo. */
StringInfo buf_init(txid xmin, txid xmax)
{
    TxidSnapshot snap = {};
    snap.xmin = xmin;
    snap.xmax = xmax;
    StringInfo buf = makeStringInfo();
    // Appends only the header, without the one declared array element, so the first id added lands
    // at its proper offset.
    appendBinaryStringInfo(buf, (const char *) &snap, (int) TXID_SNAPSHOT_HEADER);
    return buf;
}

void buf_add_txid(StringInfo buf, txid xid)
{
    // The struct is located anew on each call because appending may reallocate the data. The count
    // is raised before the append for the same reason.
    TxidSnapshot *snap = (TxidSnapshot *) buf->data;
    snap->nxip++;
    appendBinaryStringInfo(buf, (const char *) &xid, sizeof(xid));
}

TxidSnapshot *buf_finalize(StringInfo buf)
{
    TxidSnapshot *snap = (TxidSnapshot *) buf->data;
    SET_VARSIZE(snap, (uint32) buf->len);
    // The data now belongs to the caller as the finished snapshot; only the StringInfo wrapper is
    // freed.
    buf->data = nullptr;
    pfree(buf);
    return snap;
}

void bad_snapshot_text(const char *str, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INTERNAL_ERROR), errmsg("invalid input for txid_snapshot: \"%s\"", str)));
}

// Parses xmin:xmax:id,id,... and raises an error for bad bounds or ids. The list may be empty, as
// in 10:20: with nothing after the second colon.
TxidSnapshot *parse_snapshot(const char *str)
{
    const char *str_start = str;
    const char *endp;
    txid xmin = str2txid(str, &endp);
    if (*endp != ':')
        bad_snapshot_text(str_start);
    str = endp + 1;
    txid xmax = str2txid(str, &endp);
    if (*endp != ':')
        bad_snapshot_text(str_start);
    str = endp + 1;
    // The zero tests also catch a missing number, since str2txid returns 0 when it finds no digit.
    if (xmin == 0 || xmax == 0 || xmin > xmax)
        bad_snapshot_text(str_start);

    StringInfo buf = buf_init(xmin, xmax);
    txid last_val = 0;
    while (*str != '\0') {
        txid val = str2txid(str, &endp);
        str = endp;
        // Ids must lie within the bounds and rise strictly, which rules out duplicates. Nothing
        // sorts them afterwards, so the binary search depends on this check. An id that overflowed
        // reads as 0 and fails here too.
        if (val < xmin || val >= xmax || val <= last_val)
            bad_snapshot_text(str_start);
        buf_add_txid(buf, val);
        last_val = val;
        if (*str == ',')
            str++;
        else if (*str != '\0')
            bad_snapshot_text(str_start);
    }
    return buf_finalize(buf);
}

const TxidSnapshot *arg_snapshot(FunctionCallFrame *fcinfo, int n)
{
    return (const TxidSnapshot *) qx_detoast_datum((varlena *) DatumGetPointer(QX_GETARG_DATUM(n)));
}

void bad_snapshot_data(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("invalid snapshot data")));
}

} // namespace

// Widens a 32-bit xid by choosing the epoch that places it near the next xid. With last 100 in
// epoch 5, xid 4294967290 is from before the wraparound and gets epoch 4; with last 4294967290,
// xid 5 comes after it and gets epoch 6.
uint64 convert_xid(TransactionId xid, TransactionId last, uint32 epoch)
{
    // The special xids lie outside the circular order and carry no epoch.
    if (!TransactionIdIsNormal(xid))
        return (uint64) xid;
    /* Before the next xid in the circle but numerically above it: the previous epoch; and the reverse. */
    if (xid > last && TransactionIdPrecedes(xid, last))
        epoch--;
    else if (xid < last && TransactionIdFollows(xid, last))
        epoch++;
    return ((uint64) epoch << 32) | xid;
}

Datum txid_current(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    // GetTopTransactionId may have to assign an xid, which is not possible during recovery.
    PreventCommandDuringRecovery("txid_current()");
    TxidEpoch state = load_xid_epoch();
    // The epoch was read before this xid may have been assigned, so the xid can be equal to or
    // past last_xid; convert_xid covers both cases.
    QX_RETURN_INT64((int64) convert_xid(GetTopTransactionId(), state.last_xid, state.epoch));
}

Datum txid_current_snapshot(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    Snapshot cur = GetActiveSnapshot();
    if (cur == nullptr)
        elog(ERROR, "no active snapshot set");
    TxidEpoch state = load_xid_epoch();
    uint32 nxip = cur->runningXidCount;
    TxidSnapshot *snap = (TxidSnapshot *) palloc(txid_snapshot_size(nxip));
    snap->xmin = convert_xid(cur->xmin, state.last_xid, state.epoch);
    snap->xmax = convert_xid(cur->xmax, state.last_xid, state.epoch);
    snap->nxip = nxip;
    // Converts before sorting, because 32-bit order differs from 64-bit order when the running
    // xids straddle a wraparound.
    for (uint32 i = 0; i < nxip; i++)
        snap->xip[i] = convert_xid(cur->runningXids[i], state.last_xid, state.epoch);
    sort_snapshot(snap);
    SET_VARSIZE(snap, (uint32) txid_snapshot_size(nxip));
    QX_RETURN_POINTER(snap);
}

Datum txid_snapshot_in(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(parse_snapshot(QX_GETARG_CSTRING(0)));
}

// Writes the form parse_snapshot reads; both colons appear even when no ids are listed.
Datum txid_snapshot_out(QX_FUNCTION_ARGS)
{
    const TxidSnapshot *snap = arg_snapshot(fcinfo, 0);
    StringInfoData str;
    initStringInfo(&str);
    appendStringInfo(&str, "%lu:", (unsigned long) snap->xmin);
    appendStringInfo(&str, "%lu:", (unsigned long) snap->xmax);
    for (uint32 i = 0; i < snap->nxip; i++) {
        if (i > 0)
            appendStringInfoChar(&str, ',');
        appendStringInfo(&str, "%lu", (unsigned long) snap->xip[i]);
    }
    QX_RETURN_CSTRING(str.data);
}

Datum txid_snapshot_recv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    int32 nxip = (int32) zq_getmsgint(buf, 4);
    /* A count the message cannot hold is refused before anything is allocated for it. */
    int64 avail = (int64) buf->len - buf->cursor;
    // After the count come 16 bytes of bounds and 8 per id, so 3 ids need 40 bytes. The sum is
    // done in 64 bits so that a huge count cannot overflow it.
    if (nxip < 0 || (int64) nxip > avail || 16 + (int64) 8 * nxip > avail)
        bad_snapshot_data();
    txid xmin = (txid) zq_getmsgint64(buf);
    txid xmax = (txid) zq_getmsgint64(buf);
    // A negative bound becomes a huge unsigned value; the limit on xmax together with xmin <= xmax
    // refuses it in either place.
    if (xmin == 0 || xmax == 0 || xmin > xmax || xmax > MAX_TXID)
        bad_snapshot_data();
    TxidSnapshot *snap = (TxidSnapshot *) palloc(txid_snapshot_size((uint32) nxip));
    snap->xmin = xmin;
    snap->xmax = xmax;
    snap->nxip = (uint32) nxip;
    txid last = 0;
    for (int32 i = 0; i < nxip; i++) {
        txid cur = (txid) zq_getmsgint64(buf);
        // The same order and range rules as in the text form, for the same binary search.
        if (cur <= last || cur < xmin || cur >= xmax)
            bad_snapshot_data();
        snap->xip[i] = cur;
        last = cur;
    }
    SET_VARSIZE(snap, (uint32) txid_snapshot_size((uint32) nxip));
    QX_RETURN_POINTER(snap);
}

// Sends count, xmin, xmax, then the ids, in the order and widths txid_snapshot_recv expects.
Datum txid_snapshot_send(QX_FUNCTION_ARGS)
{
    const TxidSnapshot *snap = arg_snapshot(fcinfo, 0);
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint(&buf, (int) snap->nxip, 4);
    zq_sendint64(&buf, (int64) snap->xmin);
    zq_sendint64(&buf, (int64) snap->xmax);
    for (uint32 i = 0; i < snap->nxip; i++)
        zq_sendint64(&buf, (int64) snap->xip[i]);
    return PointerGetDatum(zq_endtypsend(&buf));
}

Datum txid_visible_in_snapshot(QX_FUNCTION_ARGS)
{
    // A negative argument turns into a value above MAX_TXID.
    txid value = (txid) QX_GETARG_INT64(0);
    QX_RETURN_BOOL(is_visible_txid(value, arg_snapshot(fcinfo, 1)));
}

Datum txid_snapshot_xmin(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64((int64) arg_snapshot(fcinfo, 0)->xmin);
}

Datum txid_snapshot_xmax(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64((int64) arg_snapshot(fcinfo, 0)->xmax);
}

// Returns the listed ids one per call, in ascending order, and ends the set with a null result.
Datum txid_snapshot_xip(QX_FUNCTION_ARGS)
{
    MultiCallState *fctx;
    // An empty extra marks the first call of the set, the only one that reads the argument; later
    // calls use the saved copy.
    if (fcinfo->function->extra == nullptr) {
        fctx = init_MultiFuncCall(fcinfo);
        const TxidSnapshot *arg = arg_snapshot(fcinfo, 0);
        /* The copy lives as long as the set. */
        void *copy = MemoryContextAlloc(fctx->multi_call_context, VARSIZE(arg));
        memcpy(copy, arg, VARSIZE(arg));
        fctx->user_state = copy;
    }
    fctx = per_MultiFuncCall(fcinfo);
    const TxidSnapshot *snap = (const TxidSnapshot *) fctx->user_state;
    SetResultInfo *rsi = (SetResultInfo *) fcinfo->result_info;
    // call_count is the index of the next id, so it is used before being raised. With no ids
    // listed, the very first call goes straight to the end.
    if (fctx->call_count < snap->nxip) {
        txid value = snap->xip[fctx->call_count];
        fctx->call_count++;
        rsi->isDone = ExprMultipleResult;
        QX_RETURN_INT64((int64) value);
    }
    end_MultiFuncCall(fcinfo, fctx);
    rsi->isDone = ExprEndResult;
    QX_RETURN_NULL();
}
