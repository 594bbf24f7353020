// An empty B-tree index the page tests work on: storage through the buffer
// pool, a descriptor with its own memory context, block 0 formatted as the
// meta page; helpers to lay out tree pages by hand; a backend of a WAL
// cluster to run the test body in; and the Btree records it wrote.
#pragma once

#include "corvex.h"

#include "access/nbtree.h"
#include "access/tupdesc.h"
#include "utils/lsyscache.h"
#include "access/rmgr.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "miscadmin.h"
#include "support/buffer_relation.h"
#include "support/template1_storage.h"
#include "support/wal_records.h"
#include "support/xact_peer.h"
#include "test_support.h"
#include "utils/memutils.h"
#include "utils/varlena.h"
#include "utils/resowner.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The operator families of the index columns: integer_ops for int4 and int8, text_ops for text.
inline constexpr Oid INTEGER_BTREE_FAM_OID = 1976;
inline constexpr Oid TEXT_BTREE_FAM_OID = 1994;

// The comparison procedure (support 1) of the column type in its family, as qx_amproc gives it:
// btint4cmp, btint8cmp, bttextcmp. Set directly so that these backends need no catalog.
inline RegProcedure btree_order_proc(Oid type)
{
    switch (type) {
    case INT4OID:
        return 351;
    case INT8OID:
        return 842;
    case TEXTOID:
        return 360;
    default:
        return InvalidOid;
    }
}

// One index column: its type (int4, int8 or text) and INDOPTION_* bits.
struct IndexColumnSpec {
    Oid type = INT4OID;
    int16 options = 0;
};

class BtreeTestIndex {
  public:
    explicit BtreeTestIndex(Oid relNode = 16600, const char *name = "t_idx") : storage_(relNode)
    {
        Relation rel = storage_.get();
        snprintf(NameStr(rel->rd_rel->relname), NAMEDATALEN, "%s", name);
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

    // Makes the descriptor that of an index over these columns (named k1, k2, ...), as the relation cache would.
    void describe(const std::vector<IndexColumnSpec> &cols, bool unique = false)
    {
        Relation r = rel();
        MemoryContext old = MemoryContextSwitchTo(r->rd_indexcxt);
        int n = int(cols.size());
        TupleDesc desc = CreateTemplateTupleDesc(n, false);
        // The row's key-column vector has room for every column.
        r->rd_index = static_cast<FormData_qx_index *>(palloc0(sizeof(FormData_qx_index) + INDEX_MAX_KEYS * sizeof(int16)));
        r->rd_index->indexrelid = r->rd_id;
        r->rd_index->indnatts = int16(n);
        r->rd_index->indisunique = unique;
        r->rd_index->indkey.dim1 = n;
        memset(&am_, 0, sizeof(am_));
        am_.amsupport = 2;
        r->rd_am = &am_;
        r->rd_opfamily = static_cast<Oid *>(palloc0(n * sizeof(Oid)));
        r->rd_opcintype = static_cast<Oid *>(palloc0(n * sizeof(Oid)));
        r->rd_indcollation = static_cast<Oid *>(palloc0(n * sizeof(Oid)));
        r->rd_indoption = static_cast<int16 *>(palloc0(n * sizeof(int16)));
        r->rd_support = static_cast<RegProcedure *>(palloc0(n * r->rd_am->amsupport * sizeof(RegProcedure)));
        r->rd_supportinfo = static_cast<ResolvedFunction *>(palloc0(n * r->rd_am->amsupport * sizeof(ResolvedFunction)));
        for (int i = 0; i < n; i++) {
            std::string name = "k" + std::to_string(i + 1);
            TupleDescInitEntry(desc, int16(i + 1), name.c_str(), cols[i].type, -1, 0);
            r->rd_index->indkey.values[i] = int16(i + 1);
            bool text = cols[i].type == TEXTOID;
            r->rd_opfamily[i] = text ? TEXT_BTREE_FAM_OID : INTEGER_BTREE_FAM_OID;
            r->rd_opcintype[i] = cols[i].type;
            r->rd_indcollation[i] = text ? DEFAULT_COLLATION_OID : InvalidOid;
            r->rd_indoption[i] = cols[i].options;
            r->rd_support[i * r->rd_am->amsupport] = btree_order_proc(cols[i].type);
        }
        r->rd_att = desc;
        MemoryContextSwitchTo(old);
    }

    // An index tuple of int4 keys (nullopt for null) pointing to heap position tid.
    IndexTuple int4_tuple(const std::vector<std::optional<int32>> &keys, ItemPointerData tid)
    {
        Datum values[INDEX_MAX_KEYS];
        bool nulls[INDEX_MAX_KEYS];
        for (size_t i = 0; i < keys.size(); i++) {
            nulls[i] = !keys[i].has_value();
            values[i] = nulls[i] ? Datum(0) : Int32GetDatum(*keys[i]);
        }
        IndexTuple itup = index_form_tuple(RelationGetDescr(rel()), values, nulls);
        itup->t_tid = tid;
        return itup;
    }
    // Wide entries (an int4 key and 300 bytes of text, stored plain) make a tree of three levels from a few thousand keys.
    void describe_wide()
    {
        describe({{INT4OID}, {TEXTOID}});
        RelationGetDescr(rel())->attrs[1]->attstorage = 'p';
    }
    void insert_wide(int32 key, ItemPointerData tid)
    {
        Datum values[2] = {Int32GetDatum(key), PointerGetDatum(cstring_to_text(std::string(300, 'p').c_str()))};
        bool nulls[2] = {false, false};
        IndexTuple itup = index_form_tuple(RelationGetDescr(rel()), values, nulls);
        itup->t_tid = tid;
        _bt_doinsert(rel(), itup, UNIQUE_CHECK_NO, nullptr);
        pfree(itup);
    }
    // Inserts a one-column int4 entry without a uniqueness check.
    void insert(std::optional<int32> key, ItemPointerData tid, Relation heapRel = nullptr)
    {
        IndexTuple itup = int4_tuple({key}, tid);
        _bt_doinsert(rel(), itup, UNIQUE_CHECK_NO, heapRel);
        pfree(itup);
    }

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
    FormData_qx_am am_;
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
            // Index builds sort within the budgets a server starts with; no settings are loaded here.
            work_mem = 1024;
            maintenance_work_mem = 16384;
            TopTransactionContext = AllocSetContextCreate(TopMemoryContext, "TopTransaction", ALLOCSET_DEFAULT_SIZES);
            CurrentResourceOwner = ResourceOwnerCreate(nullptr, "TopTransaction");
            ScratchContext scratch;
            body();
        }));
    }
    // A backend child running body as in_backend does, for tests of several processes at once.
    HarnessChild &backend(const std::function<void(HarnessChild &)> &body)
    {
        return cluster_.harness().fork_child(ChildKind::Backend, [body](HarnessChild &self) {
            EnsureFileAccess();
            TopTransactionContext = AllocSetContextCreate(TopMemoryContext, "TopTransaction", ALLOCSET_DEFAULT_SIZES);
            CurrentResourceOwner = ResourceOwnerCreate(nullptr, "TopTransaction");
            ScratchContext scratch;
            body(self);
        });
    }

    WalCluster cluster_;
};

// For the tests whose B-tree code reads the catalogs (operator-family members
// for scan keys, type output functions for key descriptions): bodies in template1 backends.
template <typename Derived> using BtreeTemplate1Test = Template1StorageSuite<Derived>;
