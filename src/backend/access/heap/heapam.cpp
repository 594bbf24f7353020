/*
 * The heap access method and the replay of its WAL records.
 */
#include "corvex.h"

#include "access/heapam.h"
#include "access/heapam_xlog.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "storage/bufmgr.h"

#include <cstring>

/*
 * TODO(standin:heapam): replay and description of Heap2 and Heap records, built
 * with the records themselves; until then replay refuses every record and
 * descriptions are empty.
 */
void heap2_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "heap2_redo: replay of Heap2 records is not implemented");
}

void heap2_desc(StringInfo, uint8, char *)
{
}

void heap_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "heap_redo: replay of Heap records is not implemented");
}

void heap_desc(StringInfo, uint8, char *)
{
}

/*
 * TODO(standin:heapam): the heap's record writers come with the heap WAL
 * records; until then these write the documented bodies, so that callers'
 * pages carry real positions.
 */
XLogRecPtr log_heap_clean(Relation reln, Buffer buffer, OffsetNumber *redirected, int nredirected,
                          OffsetNumber *nowdead, int ndead, OffsetNumber *nowunused, int nunused,
                          TransactionId latestRemovedXid)
{
    Assert(!BufferIsLocal(buffer));
    char body[24];
    BlockNumber block = BufferGetBlockNumber(buffer);
    uint16 counts[2] = {(uint16) nredirected, (uint16) ndead};
    memcpy(body, &reln->rd_node, 12);
    memcpy(body + 12, &block, 4);
    memcpy(body + 16, &latestRemovedXid, 4);
    memcpy(body + 20, counts, 4);

    XLogRecordChunk rdata[4];
    rdata[0] = {body, sizeof(body), InvalidBuffer, false, &rdata[1]};
    rdata[1] = {(char *) redirected, (uint32) (nredirected * 2 * sizeof(OffsetNumber)), buffer, true, &rdata[2]};
    rdata[2] = {(char *) nowdead, (uint32) (ndead * sizeof(OffsetNumber)), buffer, true, &rdata[3]};
    rdata[3] = {(char *) nowunused, (uint32) (nunused * sizeof(OffsetNumber)), buffer, true, nullptr};
    return XLogInsert(RM_HEAP2_ID, XLOG_HEAP2_CLEAN, rdata);
}

XLogRecPtr log_heap_visible(RelFileNode rnode, BlockNumber block, Buffer vm_buffer, TransactionId cutoff_xid)
{
    char body[20];
    memcpy(body, &rnode, 12);
    memcpy(body + 12, &block, 4);
    memcpy(body + 16, &cutoff_xid, 4);

    XLogRecordChunk rdata[2];
    rdata[0] = {body, sizeof(body), InvalidBuffer, false, &rdata[1]};
    rdata[1] = {nullptr, 0, vm_buffer, false, nullptr};
    return XLogInsert(RM_HEAP2_ID, XLOG_HEAP2_VISIBLE, rdata);
}

void HeapTupleHeaderAdvanceLatestRemovedXid(HeapTupleHeader tuple, TransactionId *latestRemovedXid)
{
    TransactionId xmin = HeapTupleHeaderGetXmin(tuple);
    TransactionId xmax = HeapTupleHeaderGetXmax(tuple);

    if (tuple->t_infomask & HEAP_MOVED) {
        TransactionId xvac = tuple->t_choice.t_heap.t_field3.t_xvac;
        if (TransactionIdPrecedes(*latestRemovedXid, xvac))
            *latestRemovedXid = xvac;
    }
    bool inserter_committed = (tuple->t_infomask & HEAP_XMIN_COMMITTED) ||
                              (!(tuple->t_infomask & HEAP_XMIN_INVALID) && TransactionIdDidCommit(xmin));
    if (inserter_committed && xmax != xmin && TransactionIdFollows(xmax, *latestRemovedXid))
        *latestRemovedXid = xmax;
}
