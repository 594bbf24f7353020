// An empty B-tree index the page tests work on: storage through the buffer
// pool, a descriptor with its own memory context, block 0 formatted as the
// meta page; helpers to lay out tree pages by hand; a backend of a WAL
// cluster to run the test body in; and the Btree records it wrote.
#pragma once

#include "corvex.h"

#include "access/nbtree.h"
#include "access/rmgr.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "support/buffer_relation.h"
#include "support/wal_records.h"
#include "support/xact_peer.h"
#include "test_support.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

class BtreeTestIndex {
  public:
    explicit BtreeTestIndex(Oid relNode = 16600, const char *name = "t_idx") : storage_(relNode)
    {
        Relation rel = storage_.get();
        snprintf(NameStr(rel->relname), NAMEDATALEN, "%s", name);
        rel->rd_id = relNode;
        rel->rd_lockInfo.lockRelId = {relNode, rel->rd_node.dbNode};
        rel->rd_indexcxt = AllocSetContextCreate(TopMemoryContext, name, ALLOCSET_SMALL_SIZES);
        if (RelationGetNumberOfBlocks(rel) == 0) {
            Buffer meta = ReadBuffer(rel, P_NEW);
            LockBuffer(meta, BT_WRITE);
            _bt_initmetapage(BufferGetPage(meta), P_NONE, 0);
            MarkBufferDirty(meta);
            UnlockReleaseBuffer(meta);
        }
    }
    ~BtreeTestIndex() { MemoryContextDelete(storage_.get()->rd_indexcxt); }
    BtreeTestIndex(const BtreeTestIndex &) = delete;
    BtreeTestIndex &operator=(const BtreeTestIndex &) = delete;

    Relation rel() { return storage_.get(); }

    // Runs change on block blkno's page under the exclusive lock (the page is appended when missing).
    void edit(BlockNumber blkno, const std::function<void(Page)> &change)
    {
        while (RelationGetNumberOfBlocks(rel()) <= blkno) {
            Buffer b = ReadBuffer(rel(), P_NEW);
            ReleaseBuffer(b);
        }
        Buffer b = ReadBuffer(rel(), blkno);
        LockBuffer(b, BT_WRITE);
        change(BufferGetPage(b));
        MarkBufferDirty(b);
        UnlockReleaseBuffer(b);
    }
    // Formats blkno as a tree page with these special-area fields.
    void tree_page(BlockNumber blkno, uint16 flags, uint32 level, BlockNumber prev = P_NONE, BlockNumber next = P_NONE)
    {
        edit(blkno, [&](Page page) {
            _bt_pageinit(page, BLCKSZ);
            BTPageOpaque o = BTPageGetOpaque(page);
            o->btpo_prev = prev;
            o->btpo_next = next;
            o->btpo.level = level;
            o->btpo_flags = flags;
        });
    }
    void set_meta(BlockNumber root, uint32 level, BlockNumber fastroot, uint32 fastlevel)
    {
        edit(BTREE_METAPAGE, [&](Page page) {
            BTMetaPage m = BTPageGetMeta(page);
            m->btm_root = root;
            m->btm_level = level;
            m->btm_fastroot = fastroot;
            m->btm_fastlevel = fastlevel;
        });
    }
    BtreeMetaPage meta()
    {
        Buffer b = ReadBuffer(rel(), BTREE_METAPAGE);
        BtreeMetaPage m;
        memcpy(&m, BTPageGetMeta(BufferGetPage(b)), sizeof(m));
        ReleaseBuffer(b);
        return m;
    }
    BtreePageSpecial special(BlockNumber blkno)
    {
        Buffer b = ReadBuffer(rel(), blkno);
        BtreePageSpecial s;
        memcpy(&s, BTPageGetOpaque(BufferGetPage(b)), sizeof(s));
        ReleaseBuffer(b);
        return s;
    }
    std::vector<Bytes> pages()
    {
        std::vector<Bytes> out;
        for (BlockNumber b = 0; b < RelationGetNumberOfBlocks(rel()); b++) {
            Buffer buf = ReadBuffer(rel(), b);
            Page p = BufferGetPage(buf);
            out.emplace_back(p, p + BLCKSZ);
            ReleaseBuffer(buf);
        }
        return out;
    }

  private:
    BufferTestRelation storage_;
};

// The block of a buffer _bt_getroot and friends returned, which is then released.
inline BlockNumber block_and_release(Relation rel, Buffer buf)
{
    if (!BufferIsValid(buf))
        return InvalidBlockNumber;
    BlockNumber blkno = BufferGetBlockNumber(buf);
    _bt_relbuf(rel, buf);
    return blkno;
}

// A Btree record read back, with its description.
struct BtreeRecord : ReadBackRecord {
    std::string describe()
    {
        StringInfoData buf;
        initStringInfo(&buf);
        btree_desc(&buf, header()->xl_info, body());
        std::string out(buf.data);
        pfree(buf.data);
        return out;
    }
};

inline std::vector<BtreeRecord> btree_records()
{
    std::vector<BtreeRecord> out;
    for (ReadBackRecord &r : read_back_records(RM_BTREE_ID))
        out.push_back(BtreeRecord{std::move(r)});
    return out;
}

// Runs body in a backend of a new cluster, with a resource owner and a scratch context.
class BtreeBackendTest : public ::testing::Test {
  protected:
    void in_backend(const std::function<void()> &body)
    {
        EXPECT_TRUE(RunInBackend(cluster_.harness(), [&] {
            EnsureFileAccess();
            TopTransactionContext = AllocSetContextCreate(TopMemoryContext, "TopTransaction", ALLOCSET_DEFAULT_SIZES);
            CurrentResourceOwner = ResourceOwnerCreate(nullptr, "TopTransaction");
            ScratchContext scratch;
            body();
        }));
    }

    WalCluster cluster_;
};
