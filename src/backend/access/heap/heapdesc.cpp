/*
 * One-line descriptions of Heap and Heap2 records for the log's description
 * output.
 */
#include "corvex.h"

#include "access/heapam_xlog.h"

#include <cstring>

namespace {

// Appends the relation's three ids, then the tuple's block and offset, for example "rel 1/2/3; tid
// 7/4". It adds no label and no trailing separator, so the caller writes the operation name first
// and may append more fields afterwards.
void out_target(StringInfo buf, const xl_heaptid &target)
{
    appendStringInfo(buf, "rel %u/%u/%u; tid %u/%u", target.node.spcNode, target.node.dbNode, target.node.relNode,
                     ItemPointerGetBlockNumber(&target.tid), ItemPointerGetOffsetNumber(&target.tid));
}

// Works only for records that begin with the target tuple id, since it copies from the very start
// of rec. Copying into a local also means rec need not be aligned for the struct.
xl_heaptid read_target(const char *rec)
{
    xl_heaptid t;
    memcpy(&t, rec, SizeOfHeapTid);
    return t;
}

void out_rel(StringInfo buf, const RelFileNode &node)
{
    appendStringInfo(buf, "rel %u/%u/%u", node.spcNode, node.dbNode, node.relNode);
}

} // namespace

void heap_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    // Only the backup bits go here. The init bit stays in info, and each switch masks it off, so
    // an insert with or without it reaches the same case.
    uint8 info = xl_info & ~WAL_INFO_BACKUP_MASK;
    bool init = (info & XLOG_HEAP_INIT_PAGE) != 0;

    switch (info & XLOG_HEAP_OPMASK) {
    case XLOG_HEAP_INSERT:
        appendStringInfoString(buf, init ? "insert(init): " : "insert: ");
        out_target(buf, read_target(rec));
        break;
    case XLOG_HEAP_DELETE:
        appendStringInfoString(buf, "delete: ");
        out_target(buf, read_target(rec));
        break;
    case XLOG_HEAP_UPDATE:
    case XLOG_HEAP_HOT_UPDATE: {
        // Both update kinds share this case and record layout, so the opcode is compared again to
        // pick the label. It must be masked again because info may still carry the init bit.
        bool hot = (info & XLOG_HEAP_OPMASK) == XLOG_HEAP_HOT_UPDATE;
        auto xlrec = heap_record_read<xl_heap_update>(rec, SizeOfHeapUpdate);
        appendStringInfoString(buf, hot ? (init ? "hot_update(init): " : "hot_update: ")
                                        : (init ? "update(init): " : "update: "));
        out_target(buf, xlrec.target);
        // Only block and offset are printed for the new version; the relation is the one already
        // shown for the target.
        appendStringInfo(buf, "; new %u/%u", ItemPointerGetBlockNumber(&xlrec.newtid),
                         ItemPointerGetOffsetNumber(&xlrec.newtid));
        break;
    }
    case XLOG_HEAP_NEWPAGE: {
        auto xlrec = heap_record_read<xl_heap_newpage>(rec, SizeOfHeapNewpage);
        appendStringInfoString(buf, "newpage: ");
        out_rel(buf, xlrec.node);
        // The cast makes the variadic argument match %u whatever type the fork number is stored
        // as.
        appendStringInfo(buf, "; fork %u, blk %u", (uint32) xlrec.forknum, xlrec.blkno);
        break;
    }
    case XLOG_HEAP_LOCK: {
        auto xlrec = heap_record_read<xl_heap_lock>(rec, SizeOfHeapLock);
        appendStringInfoString(buf, xlrec.shared_lock ? "shared_lock: " : "exclusive_lock: ");
        // The same locking_xid field is printed either way; this flag tells the reader which kind
        // of id the number is.
        appendStringInfoString(buf, xlrec.xid_is_mxact ? "mxid " : "xid ");
        appendStringInfo(buf, "%u ", xlrec.locking_xid);
        out_target(buf, xlrec.target);
        break;
    }
    case XLOG_HEAP_INPLACE:
        appendStringInfoString(buf, "inplace: ");
        out_target(buf, read_target(rec));
        break;
    default:
        // An unrecognised opcode is reported without reading rec, whose layout is then unknown.
        appendStringInfoString(buf, "UNKNOWN");
        break;
    }
}

void heap2_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & ~WAL_INFO_BACKUP_MASK;

    switch (info & XLOG_HEAP_OPMASK) {
    case XLOG_HEAP2_FREEZE: {
        auto xlrec = heap_record_read<xl_heap_freeze>(rec, SizeOfHeapFreeze);
        appendStringInfoString(buf, "freeze: ");
        out_rel(buf, xlrec.node);
        appendStringInfo(buf, "; blk %u; cutoff %u", xlrec.block, xlrec.cutoff_xid);
        break;
    }
    case XLOG_HEAP2_CLEAN: {
        auto xlrec = heap_record_read<xl_heap_clean>(rec, SizeOfHeapClean);
        appendStringInfoString(buf, "clean: ");
        out_rel(buf, xlrec.node);
        appendStringInfo(buf, "; blk %u remxid %u", xlrec.block, xlrec.latestRemovedXid);
        break;
    }
    case XLOG_HEAP2_CLEANUP_INFO: {
        auto xlrec = heap_record_read<xl_heap_cleanup_info>(rec, SizeOfHeapCleanupInfo);
        // Unlike the other recognised operations here, the output names no relation or block, only
        // the xid.
        appendStringInfo(buf, "cleanup info: remxid %u", xlrec.latestRemovedXid);
        break;
    }
    case XLOG_HEAP2_VISIBLE: {
        auto xlrec = heap_record_read<xl_heap_visible>(rec, SizeOfHeapVisible);
        appendStringInfoString(buf, "visible: ");
        out_rel(buf, xlrec.node);
        appendStringInfo(buf, "; blk %u", xlrec.block);
        break;
    }
    case XLOG_HEAP2_MULTI_INSERT: {
        RelFileNode node;
        BlockNumber blkno;
        uint16 ntuples;
        // Three fields are copied out singly. The node is taken from offset zero, so it must
        // remain the first member of xl_heap_multi_insert; the other two follow their offsetof.
        memcpy(&node, rec, sizeof(node));
        memcpy(&blkno, rec + offsetof(xl_heap_multi_insert, blkno), sizeof(blkno));
        memcpy(&ntuples, rec + offsetof(xl_heap_multi_insert, ntuples), sizeof(ntuples));
        appendStringInfoString(buf, (info & XLOG_HEAP_INIT_PAGE) ? "multi-insert (init): " : "multi-insert: ");
        out_rel(buf, node);
        appendStringInfo(buf, "; blk %u; %d tuples", blkno, (int) ntuples);
        break;
    }
    default:
        appendStringInfoString(buf, "UNKNOWN");
        break;
    }
}
