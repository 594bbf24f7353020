// The records a test inserted, read back from the first segment of a
// WalCluster: each one's end position as XLogInsert returned it (and pages
// carry it), and its header and body in one piece, ready to hand to a redo
// routine or a description routine.
#pragma once

#include "corvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "xlog/wal_cluster.h"

#include <vector>

struct ReadBackRecord {
    XLogRecPtr end;
    std::vector<char> bytes;
    XLogRecordHeader *header() { return reinterpret_cast<XLogRecordHeader *>(bytes.data()); }
    char *body() { return bytes.data() + SizeOfXLogRecord; }
};

// Every record of resource manager rmid after the bootstrap checkpoint, in order (flushes first).
inline std::vector<ReadBackRecord> read_back_records(uint8 rmid)
{
    XLogFlush(GetXLogInsertRecPtr());
    Bytes seg = read_file(segment_path(0, 1));
    std::vector<ReadBackRecord> out;
    for (uint32 off = kAfterBootstrapRecord.xrecoff - XLogSegSize;;) {
        if (read_at<uint32>(seg, off + offsetof(XLogRecordHeader, xl_tot_len)) == 0)
            break;
        DecodedRecord rec = decode_record(seg, off);
        /* A record going on into the next segment was not read: stop rather than start over. */
        if (rec.end == 0) {
            ADD_FAILURE() << "the records go on past the first segment";
            break;
        }
        EXPECT_TRUE(rec.crc_ok);
        if (rec.header.xl_rmid == rmid) {
            ReadBackRecord r;
            // XLogInsert hands back the aligned end.
            r.end = XLogRecPtr{0, XLogSegSize + uint32(MAXALIGN(rec.end))};
            // Slack past the body, for description routines that read whole fixed parts.
            r.bytes.resize(SizeOfXLogRecord + rec.body.size() + 8);
            memcpy(r.bytes.data(), &rec.header, SizeOfXLogRecord);
            memcpy(r.bytes.data() + SizeOfXLogRecord, rec.body.data(), rec.body.size());
            out.push_back(std::move(r));
        }
        off = next_record_offset(seg, rec.end);
    }
    return out;
}

// Moves a record whose data begin with the file node, and its page images, to file node relNode.
inline void retarget_record(ReadBackRecord &r, Oid relNode)
{
    RelFileNode node;
    memcpy(&node, r.body(), sizeof(node));
    node.relNode = relNode;
    memcpy(r.body(), &node, sizeof(node));
    char *blk = r.body() + r.header()->xl_len;
    for (int i = 0; i < int(XLR_MAX_BKP_BLOCKS); i++) {
        if (!(r.header()->xl_info & XLR_SET_BKP_BLOCK(i)))
            continue;
        BackupBlockHeader bkpb;
        memcpy(&bkpb, blk, sizeof(bkpb));
        bkpb.relNode = relNode;
        memcpy(blk, &bkpb, sizeof(bkpb));
        blk += sizeof(bkpb) + BLCKSZ - bkpb.hole_length;
    }
}
