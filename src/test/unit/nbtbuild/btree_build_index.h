// A B-tree index the build and vacuum tests fill: an empty main fork, one
// int4 key column compared by btint4cmp with its column options; a build
// from a list of (key, heap position) entries; and the tree checker's
// findings as test failures with the leaf entries in order.
#pragma once

#include "corvex.h"

#include "access/genam.h"
#include "access/nbtree.h"
#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "storage/smgr.h"
#include "heap/heap_table.h"
#include "nbtree/btree_checker.h"
#include "nbtree/btree_index.h"
#include "support/buffer_relation.h"
#include "support/index_relation.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

constexpr Oid kBtInt4CmpOid = F_BTINT4CMP;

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
        index_.set_support(1, 1, kBtInt4CmpOid);
        index_.set_opfamily(1, INTEGER_BTREE_FAM_OID);
        index_.set_indoption(1, option);
        rel()->rd_rel->relpersistence = persistence;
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

// The tree checked by check_btree; a broken rule is a test failure.
inline TreeShape check_tree(Relation rel)
{
    TreeCheck check = check_btree(rel);
    EXPECT_TRUE(check.ok()) << check.summary();
    TreeShape shape;
    for (size_t i = 0; i < check.tids.size(); i++)
        shape.entries.push_back(
            {check.entries[i], ItemPointerGetBlockNumber(&check.tids[i]), ItemPointerGetOffsetNumber(&check.tids[i])});
    shape.levels = std::move(check.levels);
    shape.leaf_free = std::move(check.leaf_free);
    shape.root = check.root;
    return shape;
}

inline BlockNumber index_blocks(Relation rel)
{
    RelationOpenSmgr(rel);
    return smgrnblocks(rel->rd_smgr, MAIN_FORKNUM);
}
