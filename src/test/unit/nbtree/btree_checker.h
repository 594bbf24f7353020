// A structural checker for B-trees: walks every level from the root down and
// reports each broken rule (keys out of order under the index's own
// comparison, a key beyond its page's high key or below its left neighbour's,
// sibling links that disagree, a level's pages and its parents' downlinks
// that differ, a keyed first downlink, levels and flags), with the leaf
// entries in order and the pages of each level for the caller to compare.
#pragma once

#include "nbtree/btree_index.h"

#include <optional>
#include <string>
#include <vector>

struct TreeCheck {
    std::vector<std::string> problems;
    std::vector<int32> keys;                   // the leaf level's non-null first-column int4 keys, left to right
    std::vector<std::optional<int32>> entries; // every leaf entry's first-column key, nullopt for null
    std::vector<ItemPointerData> tids;         // every leaf entry's heap position
    std::vector<std::vector<BlockNumber>> levels; // pages of each level, leaves first
    std::vector<Size> leaf_free;               // free space of every leaf but the rightmost
    BlockNumber root = P_NONE;
    uint32 pages = 0;                          // tree pages visited

    bool ok() const { return problems.empty(); }
    std::string summary() const
    {
        std::string out;
        for (size_t i = 0; i < problems.size() && i < 10; i++)
            out += problems[i] + "\n";
        return out;
    }
};

namespace btree_check_detail {

struct PageView {
    BlockNumber blkno;
    BtreePageSpecial special;
    IndexTuple hikey = nullptr;      // a copy; none on the rightmost page
    std::vector<IndexTuple> items;   // copies of the data items
    Size free = 0;
};

inline PageView read_page(Relation rel, BlockNumber blkno)
{
    PageView v;
    v.blkno = blkno;
    Buffer buf = ReadBuffer(rel, blkno);
    LockBuffer(buf, BT_READ);
    Page page = BufferGetPage(buf);
    memcpy(&v.special, BTPageGetOpaque(page), sizeof(v.special));
    auto item = [&](OffsetNumber off) {
        return CopyIndexTuple(reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off))));
    };
    if (!P_RIGHTMOST(&v.special) && PageGetMaxOffsetNumber(page) >= P_HIKEY)
        v.hikey = item(P_HIKEY);
    for (OffsetNumber off = P_FIRSTDATAKEY(&v.special); off <= PageGetMaxOffsetNumber(page); off++)
        v.items.push_back(item(off));
    v.free = PageGetFreeSpace(page);
    UnlockReleaseBuffer(buf);
    return v;
}

inline std::optional<int32> first_key(Relation rel, IndexTuple itup)
{
    bool isnull;
    Datum d = index_getattr(itup, 1, RelationGetDescr(rel), &isnull);
    return isnull ? std::nullopt : std::optional<int32>(DatumGetInt32(d));
}

} // namespace btree_check_detail

// The tree of rel (no concurrent writers) checked level by level. The
// first-column keys reported are read as int4; the ordering rules use the
// index's own comparison, so descending and nulls-first columns check too.
inline TreeCheck check_btree(Relation rel)
{
    using namespace btree_check_detail;
    TreeCheck out;
    auto problem = [&](BlockNumber blk, const std::string &what) {
        out.problems.push_back("block " + std::to_string(blk) + ": " + what);
    };

    Buffer metabuf = ReadBuffer(rel, BTREE_METAPAGE);
    BtreeMetaPage meta;
    memcpy(&meta, BTPageGetMeta(BufferGetPage(metabuf)), sizeof(meta));
    ReleaseBuffer(metabuf);
    if (meta.btm_magic != uint32(BTREE_MAGIC))
        problem(BTREE_METAPAGE, "bad magic");
    out.root = meta.btm_root;
    if (meta.btm_root == P_NONE)
        return out;

    ScanKey skeys = _bt_mkscankey_nodata(rel);
    auto cmp = [&](IndexTuple a, IndexTuple b) { return _bt_tuplecompare(rel, skeys, a, b, nullptr); };

    // Downlinks of the level above, in order: child block and the key they carry (null for minus infinity).
    std::vector<std::pair<BlockNumber, IndexTuple>> downlinks;
    BlockNumber leftmost = meta.btm_root;
    std::vector<std::vector<BlockNumber>> top_down;
    for (int64 level = meta.btm_level; level >= 0; level--) {
        std::vector<PageView> pages;
        BlockNumber prev = P_NONE;
        for (BlockNumber blk = leftmost; blk != P_NONE;) {
            if (pages.size() > RelationGetNumberOfBlocks(rel)) {
                problem(blk, "right links loop");
                _bt_freeskey(skeys);
                return out;
            }
            PageView v = read_page(rel, blk);
            out.pages++;
            bool leaf = P_ISLEAF(&v.special);
            if (v.special.btpo.level != uint32(level))
                problem(blk, "level " + std::to_string(v.special.btpo.level) + " on level " + std::to_string(level));
            if (leaf != (level == 0))
                problem(blk, "leaf flag does not match the level");
            if (P_IGNORE(&v.special))
                problem(blk, "deleted or half-dead page linked in");
            if (v.special.btpo_prev != prev)
                problem(blk, "left link " + std::to_string(v.special.btpo_prev) + ", expected " + std::to_string(prev));
            if (P_ISROOT(&v.special) != (uint32(level) == meta.btm_level))
                problem(blk, "root flag on the wrong level");
            // Keys here are at least the left neighbour's high key.
            IndexTuple last = pages.empty() ? nullptr : pages.back().hikey;
            for (size_t i = 0; i < v.items.size(); i++) {
                IndexTuple itup = v.items[i];
                if (!leaf) {
                    if (ItemPointerGetOffsetNumber(&itup->t_tid) != P_HIKEY)
                        problem(blk, "downlink " + std::to_string(i) + " does not point at a high key");
                    // The first downlink of an internal page carries no key: its key is in the parent.
                    if (i == 0) {
                        if (IndexTupleSize(itup) != sizeof(IndexTupleData))
                            problem(blk, "the first downlink carries a key");
                        continue;
                    }
                }
                if (last != nullptr && cmp(last, itup) > 0)
                    problem(blk, "item " + std::to_string(i) + " out of order");
                if (v.hikey != nullptr && cmp(itup, v.hikey) > 0)
                    problem(blk, "item " + std::to_string(i) + " beyond the high key");
                last = itup;
            }
            prev = blk;
            blk = v.special.btpo_next;
            pages.push_back(std::move(v));
        }
        if (uint32(level) == meta.btm_level && pages.size() != 1)
            problem(meta.btm_root, "the root is not alone on its level");

        // The level's pages are exactly the children of the level above, in order;
        // each downlink's key is the high key of the child before it.
        if (uint32(level) != meta.btm_level) {
            if (downlinks.size() != pages.size())
                problem(leftmost, std::to_string(downlinks.size()) + " downlinks for " + std::to_string(pages.size()) +
                                      " pages on level " + std::to_string(level));
            for (size_t i = 0; i < downlinks.size() && i < pages.size(); i++) {
                if (downlinks[i].first != pages[i].blkno)
                    problem(pages[i].blkno, "downlink " + std::to_string(i) + " points to " +
                                                std::to_string(downlinks[i].first));
                if (i == 0 && downlinks[i].second != nullptr)
                    problem(pages[i].blkno, "the leftmost downlink is not minus infinity");
                if (i > 0 && (downlinks[i].second == nullptr || pages[i - 1].hikey == nullptr ||
                              cmp(downlinks[i].second, pages[i - 1].hikey) != 0))
                    problem(pages[i - 1].blkno, "high key differs from the parent's next downlink key");
            }
        }

        std::vector<BlockNumber> blocks;
        for (const PageView &v : pages)
            blocks.push_back(v.blkno);
        top_down.push_back(blocks);
        downlinks.clear();
        if (level == 0) {
            for (size_t p = 0; p < pages.size(); p++) {
                for (IndexTuple itup : pages[p].items) {
                    std::optional<int32> key = first_key(rel, itup);
                    if (key)
                        out.keys.push_back(*key);
                    out.entries.push_back(key);
                    out.tids.push_back(itup->t_tid);
                }
                if (p + 1 < pages.size())
                    out.leaf_free.push_back(pages[p].free);
            }
        } else {
            for (size_t p = 0; p < pages.size(); p++) {
                const PageView &v = pages[p];
                for (size_t i = 0; i < v.items.size(); i++) {
                    // A page's keyless first downlink stands for its left neighbour's high key.
                    IndexTuple key = i > 0 ? v.items[i] : p > 0 ? pages[p - 1].hikey : nullptr;
                    downlinks.emplace_back(ItemPointerGetBlockNumber(&v.items[i]->t_tid), key);
                }
            }
            if (downlinks.empty()) {
                problem(leftmost, "internal level without downlinks");
                break;
            }
            leftmost = downlinks.front().first;
        }
    }
    for (auto it = top_down.rbegin(); it != top_down.rend(); ++it)
        out.levels.push_back(*it);
    _bt_freeskey(skeys);
    return out;
}
