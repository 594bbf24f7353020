// A B-tree index the build and vacuum tests fill: an empty main fork, one
// int4 key column compared by btint4cmp with its column options; a build
// from a list of (key, heap position) entries; and a checker that walks
// every level of the tree and returns the leaf entries in order.
#pragma once

#include "corvex.h"

#include "access/genam.h"
#include "access/nbtree.h"
#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "storage/smgr.h"
#include "heap/heap_table.h"
#include "nbtree/btree_index.h"
#include "support/buffer_relation.h"
#include "support/index_relation.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

constexpr Oid kBtInt4CmpOid = 351;

// The B-tree's access-method row as the catalog data gives it.
inline FormData_qx_am btree_am_row()
{
    FormData_qx_am am;
    memset(&am, 0, sizeof(am));
    snprintf(NameStr(am.amname), NAMEDATALEN, "btree");
    am.amstrategies = 5;
    am.amsupport = 2;
    am.amcanorder = am.amcanbackward = am.amcanunique = am.amcanmulti = true;
    am.amoptionalkey = am.amsearcharray = am.amsearchnulls = am.amclusterable = am.ampredlocks = true;
    am.aminsert = 331;
    am.ambeginscan = 333;
    am.amgettuple = 330;
    am.amgetbitmap = 636;
    am.amrescan = 334;
    am.amendscan = 335;
    am.ammarkpos = 336;
    am.amrestrpos = 337;
    am.ambuild = 338;
    am.ambuildempty = 328;
    am.ambulkdelete = 332;
    am.amvacuumcleanup = 972;
    am.amcanreturn = 276;
    am.amcostestimate = 1268;
    am.amoptions = 2785;
    return am;
}

struct BuildEntry {
    std::optional<int32> key; // nullopt: a null key
    BlockNumber block;
    OffsetNumber offset;
};

// A table (a int4, pad text) and a B-tree index on its column a.
class BuildTestIndex {
  public:
    explicit BuildTestIndex(Oid relNode = 16800, int16 option = 0, char persistence = 'p', const char *name = "b_idx")
        : heap_(relNode + 1000), index_(relNode, heap_.rel(), {1}, btree_am_row(), name)
    {
        // The integer family's rows, which array keys look their comparison up in.
        put_btree_catalog_rows();
        index_.set_support(1, 1, kBtInt4CmpOid);
        index_.set_opfamily(1, INTEGER_BTREE_FAM_OID);
        index_.set_indoption(1, option);
        rel()->relpersistence = persistence;
    }

    Relation rel() { return index_.rel(); }
    HeapTestTable &heap() { return heap_; }
    IndexTestRelation &fixture() { return index_; }

    IndexTuple tuple(const BuildEntry &e)
    {
        Datum value = Int32GetDatum(e.key.value_or(0));
        bool isnull = !e.key.has_value();
        IndexTuple itup = index_form_tuple(rel()->rd_att, &value, &isnull);
        ItemPointerSet(&itup->t_tid, e.block, e.offset);
        return itup;
    }

    // Sorts and loads live (and dead) entries with the spools, as btbuild does after its scan.
    void build(const std::vector<BuildEntry> &live, bool unique = false, const std::vector<BuildEntry> &dead = {})
    {
        BTSpool *spool = _bt_spoolinit(rel(), unique, false);
        BTSpool *spool2 = dead.empty() ? nullptr : _bt_spoolinit(rel(), unique, true);
        for (const BuildEntry &e : live)
            _bt_spool(tuple(e), spool);
        for (const BuildEntry &e : dead)
            _bt_spool(tuple(e), spool2);
        _bt_leafbuild(spool, spool2);
        _bt_spooldestroy(spool);
        if (spool2 != nullptr)
            _bt_spooldestroy(spool2);
    }

  private:
    HeapTestTable heap_;
    IndexTestRelation index_;
};

// The key of an index tuple (nullopt for null) and its heap position.
inline BuildEntry entry_of(Relation rel, IndexTuple itup)
{
    bool isnull;
    Datum d = index_getattr(itup, 1, rel->rd_att, &isnull);
    BuildEntry e{std::nullopt, ItemPointerGetBlockNumber(&itup->t_tid), ItemPointerGetOffsetNumber(&itup->t_tid)};
    if (!isnull)
        e.key = DatumGetInt32(d);
    return e;
}

// What the checker saw: leaf entries left to right, pages per level (leaves first), and leaf free space.
struct TreeShape {
    std::vector<BuildEntry> entries;
    std::vector<std::vector<BlockNumber>> levels;
    std::vector<Size> leaf_free; // every leaf but the rightmost
    BlockNumber root = P_NONE;
};

// Walks every level from the root: sibling links agree, levels and flags fit,
// keys are in order, high keys bound their pages, and each level's downlinks
// name exactly the pages of the level below in order, each child's high key
// equal to its right neighbour's downlink key. Failures are test failures.
inline TreeShape check_tree(Relation rel)
{
    TreeShape shape;
    ScanKey keys = _bt_mkscankey_nodata(rel);
    Buffer metabuf = ReadBuffer(rel, BTREE_METAPAGE);
    BtreeMetaPage meta;
    memcpy(&meta, BTPageGetMeta(BufferGetPage(metabuf)), sizeof(meta));
    ReleaseBuffer(metabuf);
    EXPECT_EQ(meta.btm_magic, uint32(BTREE_MAGIC));
    shape.root = meta.btm_root;
    if (meta.btm_root == P_NONE) {
        _bt_freeskey(keys);
        return shape;
    }

    // Downlinks of the level above: (child block, key copy or null for the first).
    std::vector<BlockNumber> expected_children{meta.btm_root};
    std::vector<IndexTuple> downlink_keys{nullptr};
    std::vector<std::vector<BlockNumber>> top_down;
    for (int level = int(meta.btm_level); level >= 0; level--) {
        std::vector<BlockNumber> pages;
        std::vector<BlockNumber> next_children;
        std::vector<IndexTuple> next_keys;
        BlockNumber prev = P_NONE;
        IndexTuple prev_highkey = nullptr;
        for (BlockNumber blkno = expected_children[0]; blkno != P_NONE;) {
            Buffer buf = ReadBuffer(rel, blkno);
            Page page = BufferGetPage(buf);
            BTPageOpaque o = BTPageGetOpaque(page);
            size_t pos = pages.size();
            pages.push_back(blkno);
            EXPECT_EQ(o->btpo_prev, prev) << "block " << blkno;
            EXPECT_EQ(o->btpo.level, uint32(level)) << "block " << blkno;
            EXPECT_EQ(P_ISLEAF(o), level == 0) << "block " << blkno;
            EXPECT_EQ(P_ISROOT(o), blkno == meta.btm_root) << "block " << blkno;
            EXPECT_FALSE(P_IGNORE(o));
            if (pos < expected_children.size()) {
                EXPECT_EQ(blkno, expected_children[pos]) << "level " << level << " page " << pos;
            } else {
                ADD_FAILURE() << "page " << blkno << " of level " << level << " has no downlink";
            }

            OffsetNumber first = P_FIRSTDATAKEY(o);
            OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
            IndexTuple highkey = P_RIGHTMOST(o) ? nullptr
                                                : reinterpret_cast<IndexTuple>(
                                                      PageGetItem(page, PageGetItemId(page, P_HIKEY)));
            // The downlink key bounds the page from below and equals the left neighbour's high key.
            IndexTuple lowkey = pos < downlink_keys.size() ? downlink_keys[pos] : nullptr;
            if (prev_highkey != nullptr && lowkey != nullptr) {
                EXPECT_EQ(_bt_tuplecompare(rel, keys, prev_highkey, lowkey, nullptr), 0) << "block " << blkno;
            }
            IndexTuple last = lowkey;
            for (OffsetNumber off = first; off <= maxoff; off++) {
                IndexTuple itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
                // The first downlink of an internal page carries no key: its key is in the parent.
                if (level > 0 && off == first) {
                    EXPECT_EQ(IndexTupleSize(itup), sizeof(IndexTupleData)) << "block " << blkno;
                } else {
                    if (last != nullptr) {
                        EXPECT_LE(_bt_tuplecompare(rel, keys, last, itup, nullptr), 0) << "block " << blkno;
                    }
                    if (highkey != nullptr) {
                        EXPECT_LE(_bt_tuplecompare(rel, keys, itup, highkey, nullptr), 0) << "block " << blkno;
                    }
                    last = itup;
                }
                if (level == 0) {
                    shape.entries.push_back(entry_of(rel, itup));
                } else {
                    next_children.push_back(ItemPointerGetBlockNumber(&itup->t_tid));
                    EXPECT_EQ(ItemPointerGetOffsetNumber(&itup->t_tid), P_HIKEY);
                    next_keys.push_back(off == first ? nullptr : CopyIndexTuple(itup));
                }
            }
            if (level == 0 && !P_RIGHTMOST(o))
                shape.leaf_free.push_back(PageGetFreeSpace(page));
            prev_highkey = highkey != nullptr ? CopyIndexTuple(highkey) : nullptr;
            prev = blkno;
            blkno = o->btpo_next;
            ReleaseBuffer(buf);
        }
        EXPECT_EQ(pages.size(), expected_children.size()) << "level " << level;
        top_down.push_back(pages);
        expected_children = next_children;
        downlink_keys = next_keys;
    }
    for (auto it = top_down.rbegin(); it != top_down.rend(); ++it)
        shape.levels.push_back(*it);
    _bt_freeskey(keys);
    return shape;
}

inline BlockNumber index_blocks(Relation rel)
{
    RelationOpenSmgr(rel);
    return smgrnblocks(rel->rd_smgr, MAIN_FORKNUM);
}
