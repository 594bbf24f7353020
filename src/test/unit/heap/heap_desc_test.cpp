// Descriptions of Heap and Heap2 records, and the refusal of unknown
// operation codes by replay.
#include "corvex.h"

#include "access/heapam.h"
#include "access/xlog_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the body into a writable buffer, since desc takes a plain char pointer, and returns the
// text it appends. T fixes how many bytes are copied, so body must be a plain struct that memcpy
// may duplicate.
template <typename T> std::string describe(void (*desc)(StringInfo, uint8, char *), uint8 info, const T &body)
{
    StringInfoData buf;
    initStringInfo(&buf);
    // Eight zero bytes follow the struct, so a read slightly past the fixed part stays inside the
    // vector and finds zeros.
    std::vector<char> bytes(sizeof(T) + 8, 0);
    memcpy(bytes.data(), &body, sizeof(T));
    desc(&buf, info, bytes.data());
    // The text must be copied before pfree releases it. The pointer is taken from buf after the
    // call because appending may have moved the buffer.
    std::string out(buf.data);
    pfree(buf.data);
    return out;
}

// The row the Heap cases share: block 7, offset 3 of relation 1663/12/16384, hence "tid 7/3" in
// the expected texts.
xl_heaptid target()
{
    xl_heaptid t;
    t.node = RelFileNode{1663, 12, 16384};
    ItemPointerSet(&t.tid, 7, 3);
    return t;
}

TEST(HeapDesc, HeapRecordsNameTheirTargets)
{
    xl_heap_insert ins{};
    ins.target = target();
    EXPECT_EQ(describe(heap_desc, XLOG_HEAP_INSERT, ins), "insert: rel 1663/12/16384; tid 7/3");
    EXPECT_EQ(describe(heap_desc, XLOG_HEAP_INSERT | XLOG_HEAP_INIT_PAGE, ins),
              "insert(init): rel 1663/12/16384; tid 7/3");
    // The image flags in the low bits do not change the description.
    EXPECT_EQ(describe(heap_desc, XLOG_HEAP_INSERT | 0x08, ins), "insert: rel 1663/12/16384; tid 7/3");
    EXPECT_EQ(describe(heap_desc, XLOG_HEAP_DELETE, ins), "delete: rel 1663/12/16384; tid 7/3");
    EXPECT_EQ(describe(heap_desc, XLOG_HEAP_INPLACE, ins), "inplace: rel 1663/12/16384; tid 7/3");

    xl_heap_update upd{};
    upd.target = target();
    // The new version carries just a block and offset, so the relation is printed once and "new
    // 9/1" follows the old tid.
    ItemPointerSet(&upd.newtid, 9, 1);
    EXPECT_EQ(describe(heap_desc, XLOG_HEAP_UPDATE, upd), "update: rel 1663/12/16384; tid 7/3; new 9/1");
    EXPECT_EQ(describe(heap_desc, XLOG_HEAP_UPDATE | XLOG_HEAP_INIT_PAGE, upd),
              "update(init): rel 1663/12/16384; tid 7/3; new 9/1");
    EXPECT_EQ(describe(heap_desc, XLOG_HEAP_HOT_UPDATE, upd), "hot_update: rel 1663/12/16384; tid 7/3; new 9/1");
    EXPECT_EQ(describe(heap_desc, XLOG_HEAP_HOT_UPDATE | XLOG_HEAP_INIT_PAGE, upd),
              "hot_update(init): rel 1663/12/16384; tid 7/3; new 9/1");

    xl_heap_newpage np{RelFileNode{1663, 12, 16384}, 2, 44};
    EXPECT_EQ(describe(heap_desc, XLOG_HEAP_NEWPAGE, np), "newpage: rel 1663/12/16384; fork 2, blk 44");

    xl_heap_lock lk{};
    lk.target = target();
    lk.locking_xid = 901;
    lk.shared_lock = true;
    lk.xid_is_mxact = true;
    EXPECT_EQ(describe(heap_desc, XLOG_HEAP_LOCK, lk), "shared_lock: mxid 901 rel 1663/12/16384; tid 7/3");
    // Clearing both flags turns "shared_lock: mxid" into "exclusive_lock: xid", while the number
    // 901 stays as it was.
    lk.shared_lock = false;
    lk.xid_is_mxact = false;
    EXPECT_EQ(describe(heap_desc, XLOG_HEAP_LOCK, lk), "exclusive_lock: xid 901 rel 1663/12/16384; tid 7/3");

    // An unknown code yields the bare word, without the target the body holds; replay of the same
    // code panics instead.
    EXPECT_EQ(describe(heap_desc, 0x30, ins), "UNKNOWN");
}

TEST(HeapDesc, Heap2RecordsNameTheirPages)
{
    RelFileNode node{1663, 12, 16384};
    xl_heap_freeze fr{node, 5, 777};
    EXPECT_EQ(describe(heap2_desc, XLOG_HEAP2_FREEZE, fr), "freeze: rel 1663/12/16384; blk 5; cutoff 777");
    xl_heap_clean cl{node, 5, 778, 0, 0};
    EXPECT_EQ(describe(heap2_desc, XLOG_HEAP2_CLEAN, cl), "clean: rel 1663/12/16384; blk 5 remxid 778");
    // The relation is set here but the text leaves it out, as the next case leaves out 780.
    xl_heap_cleanup_info ci{node, 779};
    EXPECT_EQ(describe(heap2_desc, XLOG_HEAP2_CLEANUP_INFO, ci), "cleanup info: remxid 779");
    xl_heap_visible vi{node, 6, 780};
    EXPECT_EQ(describe(heap2_desc, XLOG_HEAP2_VISIBLE, vi), "visible: rel 1663/12/16384; blk 6");
    xl_heap_multi_insert mi{};
    mi.node = node;
    mi.blkno = 8;
    // The count is printed from this field: 12 tuples are reported although no tuple data follows
    // the struct.
    mi.ntuples = 12;
    EXPECT_EQ(describe(heap2_desc, XLOG_HEAP2_MULTI_INSERT, mi), "multi-insert: rel 1663/12/16384; blk 8; 12 tuples");
    EXPECT_EQ(describe(heap2_desc, XLOG_HEAP2_MULTI_INSERT | XLOG_HEAP_INIT_PAGE, mi),
              "multi-insert (init): rel 1663/12/16384; blk 8; 12 tuples");
    EXPECT_EQ(describe(heap2_desc, 0x20, mi), "UNKNOWN");
}

// An unknown operation stops recovery, naming the info byte's high bits.
TEST(HeapRedoDeathTest, UnknownOperationsPanic)
{
    // The array is aligned because it is read through a header pointer; fields not set below stay
    // zero.
    alignas(8) char rec[SizeOfXLogRecord + 32] = {};
    auto *hdr = reinterpret_cast<XLogRecordHeader *>(rec);
    hdr->xl_rmid = RM_HEAP_ID;
    hdr->xl_info = 0x30;
    // The message prints the code in decimal, so 0x30 appears as 48 and 0x20 below as 32.
    // EXPECT_DEATH runs the call in a child process, which leaves this one alive to reuse hdr.
    EXPECT_DEATH(heap_redo(XLogRecPtr{0, 0x1000100}, hdr), "heap_redo: unknown op code 48");
    hdr->xl_rmid = RM_HEAP2_ID;
    hdr->xl_info = 0x20;
    EXPECT_DEATH(heap2_redo(XLogRecPtr{0, 0x1000100}, hdr), "heap2_redo: unknown op code 32");
}

} // namespace
