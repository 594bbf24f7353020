// One row per shared buffer with the page it holds. The descriptors are
// copied under every buffer-mapping partition lock, so the rows are one
// consistent picture; they are formatted afterwards, outside the locks.
#include "corvex.h"

#include "access/htup.h"
#include "catalog/qx_oids.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "storage/buf_internals.h"
#include "storage/bufmgr.h"
#include "storage/lwlock.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"

// Returns the state of the shared buffers as a set, one row per call. The first call checks the
// privilege, builds the row descriptor and copies all buffer descriptors into an array that is
// kept between calls. Every call, the first included, then formats the array element numbered by
// call_count, until max_calls is reached and the set ends.
QX_MODULE_MAGIC;

namespace {

constexpr int NUM_BUFFERCACHE_PAGES_ELEM = 8;

// A plain copy of what one row needs, so that formatting never goes back to the live descriptor.
// isvalid is not a column; it decides whether the others are shown as null.
struct BufferSnapshotRow {
    uint32 bufferid;
    Oid relfilenode;
    Oid reltablespace;
    Oid reldatabase;
    ForkNumber forknum;
    BlockNumber blocknum;
    bool isvalid;
    bool isdirty;
    uint16 usagecount;
};

} // namespace

QX_FUNCTION_INFO_V1(qx_buffercache_pages);
extern "C" Datum qx_buffercache_pages(QX_FUNCTION_ARGS)
{
    auto *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->result_info);
    // extra is null only before the first call has set up its state, so the check and the snapshot
    // happen once per set.
    if (fcinfo->function->extra == nullptr) {
        /* Whoever was granted the function still needs to be a superuser. */
        if (!superuser())
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("must be superuser to use qx_buffercache_pages")));
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        // The descriptor and the array must survive until the last row is returned, so both are
        // allocated in the multi-call context.
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        TupleDesc tupdesc = CreateTemplateTupleDesc(NUM_BUFFERCACHE_PAGES_ELEM, false);
        TupleDescInitEntry(tupdesc, 1, "bufferid", INT4OID, -1, 0);
        TupleDescInitEntry(tupdesc, 2, "relfilenode", OIDOID, -1, 0);
        TupleDescInitEntry(tupdesc, 3, "reltablespace", OIDOID, -1, 0);
        TupleDescInitEntry(tupdesc, 4, "reldatabase", OIDOID, -1, 0);
        TupleDescInitEntry(tupdesc, 5, "relforknumber", INT2OID, -1, 0);
        TupleDescInitEntry(tupdesc, 6, "relblocknumber", INT8OID, -1, 0);
        TupleDescInitEntry(tupdesc, 7, "isdirty", BOOLOID, -1, 0);
        TupleDescInitEntry(tupdesc, 8, "usage_count", INT2OID, -1, 0);
        funcctx->tuple_desc = BlessTupleDesc(tupdesc);
        auto *rows = static_cast<BufferSnapshotRow *>(palloc(sizeof(BufferSnapshotRow) * NBuffers));
        funcctx->user_state = rows;
        funcctx->max_calls = NBuffers;
        MemoryContextSwitchTo(old);

        // Shared mode lets other backends look buffers up but makes changes to the mapping wait.
        // The partitions are taken in ascending order, so that two processes taking several cannot
        // wait for each other.
        for (int i = 0; i < NUM_BUFFER_PARTITIONS; i++)
            LWLockAcquire(FirstBufferMappingPartitionLock + i, LWM_SHARED);
        for (int i = 0; i < NBuffers; i++) {
            BufferDescriptor *desc = GetBufferDescriptor(i);
            // The header lock keeps the tag, flags and usage count of one buffer in step with each
            // other while they are copied.
            uint64 state = LockBufHdr(desc);
            rows[i].bufferid = BufferDescriptorGetBuffer(desc);
            rows[i].relfilenode = desc->pageTag.tagNode.relNode;
            rows[i].reltablespace = desc->pageTag.tagNode.spcNode;
            rows[i].reldatabase = desc->pageTag.tagNode.dbNode;
            rows[i].forknum = (ForkNumber) desc->pageTag.tagFork;
            rows[i].blocknum = desc->pageTag.tagBlock;
            rows[i].isdirty = (state & BF_DIRTY) != 0;
            rows[i].isvalid = (state & BF_VALID) && (state & BF_TAG_VALID);
            rows[i].usagecount = BUF_STATE_GET_USAGECOUNT(state);
            UnlockBufHdr(desc, state);
        }
        for (int i = NUM_BUFFER_PARTITIONS; --i >= 0;)
            LWLockRelease(FirstBufferMappingPartitionLock + i);
    }
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    // With NBuffers at 1000, calls 0 to 999 return rows and the next one ends the set.
    if (funcctx->call_count >= funcctx->max_calls) {
        end_MultiFuncCall(fcinfo, funcctx);
        rsi->isDone = ExprEndResult;
        QX_RETURN_NULL();
    }
    const BufferSnapshotRow &row = static_cast<BufferSnapshotRow *>(funcctx->user_state)[funcctx->call_count];
    Datum values[NUM_BUFFERCACHE_PAGES_ELEM] = {};
    bool nulls[NUM_BUFFERCACHE_PAGES_ELEM] = {};
    values[0] = Int32GetDatum((int32) row.bufferid);
    // An unused buffer still gets a row, with its bufferid and nulls in the seven other columns,
    // because its tag names no page.
    if (row.blocknum == InvalidBlockNumber || !row.isvalid) {
        for (int i = 1; i < NUM_BUFFERCACHE_PAGES_ELEM; i++)
            nulls[i] = true;
    } else {
        values[1] = ObjectIdGetDatum(row.relfilenode);
        values[2] = ObjectIdGetDatum(row.reltablespace);
        values[3] = ObjectIdGetDatum(row.reldatabase);
        values[4] = Int16GetDatum((int16) row.forknum);
        // Widened to int8, so that a block number above 2147483647 does not come out negative.
        values[5] = Int64GetDatum((int64) row.blocknum);
        values[6] = BoolGetDatum(row.isdirty);
        values[7] = Int16GetDatum((int16) row.usagecount);
    }
    return MultiFuncReturnRow(fcinfo, funcctx, values, nulls);
}
