// A structural checker for B-trees of one int4 column: walks every level
// from the root down and reports each broken rule (keys out of order, a key
// beyond its page's high key or below its left neighbour's, sibling links
// that disagree, a level's pages and its parents' downlinks that differ,
// levels and flags), with the leaf keys in order for the caller to compare.
#pragma once

#include "nbtree/btree_index.h"

#include <optional>
#include <string>
#include <vector>

struct TreeCheck {
    std::vector<std::string> problems;
    std::vector<int32> keys;          // the leaf level's keys, left to right
    std::vector<ItemPointerData> tids; // their heap positions
    uint32 levels = 0;                // 0 for an index without a root
    uint32 pages = 0;                 // tree pages visited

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
    std::optional<int32> hikey;                 // none on the rightmost page
    std::vector<std::optional<int32>> keys;     // data items; nullopt for minus infinity
    std::vector<IndexTupleData> headers;        // their headers
};

inline PageView read_page(Relation rel, BlockNumber blkno)
{
    PageView v;
    v.blkno = blkno;
    Buffer buf = ReadBuffer(rel, blkno);
    LockBuffer(buf, BT_READ);
    Page page = BufferGetPage(buf);
    memcpy(&v.special, BTPageGetOpaque(page), sizeof(v.special));
    TupleDesc desc = RelationGetDescr(rel);
    auto key_at = [&](OffsetNumber off) -> std::optional<int32> {
        auto *itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
        bool isnull;
        Datum d = index_getattr(itup, 1, desc, &isnull);
        return isnull ? std::nullopt : std::optional<int32>(DatumGetInt32(d));
    };
    OffsetNumber first = P_FIRSTDATAKEY(&v.special);
    if (!P_RIGHTMOST(&v.special) && PageGetMaxOffsetNumber(page) >= P_HIKEY)
        v.hikey = key_at(P_HIKEY);
    for (OffsetNumber off = first; off <= PageGetMaxOffsetNumber(page); off++) {
        auto *itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
        v.headers.push_back(*itup);
        bool minus_infinity = !P_ISLEAF(&v.special) && off == first;
        v.keys.push_back(minus_infinity ? std::nullopt : key_at(off));
    }
    UnlockReleaseBuffer(buf);
    return v;
}

} // namespace btree_check_detail

// The tree of rel (no concurrent writers) checked level by level.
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
    if (meta.btm_root == P_NONE)
        return out;
    out.levels = meta.btm_level + 1;

    // Downlinks of the level above, in order: child block and the key they carry (none for minus infinity).
    std::vector<std::pair<BlockNumber, std::optional<int32>>> downlinks;
    BlockNumber leftmost = meta.btm_root;
    for (int64 level = meta.btm_level; level >= 0; level--) {
        std::vector<PageView> pages;
        BlockNumber prev = P_NONE;
        for (BlockNumber blk = leftmost; blk != P_NONE;) {
            if (pages.size() > RelationGetNumberOfBlocks(rel)) {
                problem(blk, "right links loop");
                return out;
            }
            PageView v = read_page(rel, blk);
            out.pages++;
            if (v.special.btpo.level != uint32(level))
                problem(blk, "level " + std::to_string(v.special.btpo.level) + " on level " + std::to_string(level));
            if (P_ISLEAF(&v.special) != (level == 0))
                problem(blk, "leaf flag does not match the level");
            if (P_IGNORE(&v.special))
                problem(blk, "deleted or half-dead page linked in");
            if (v.special.btpo_prev != prev)
                problem(blk, "left link " + std::to_string(v.special.btpo_prev) + ", expected " + std::to_string(prev));
            if (P_ISROOT(&v.special) != (uint32(level) == meta.btm_level))
                problem(blk, "root flag on the wrong level");
            std::optional<int32> last;
            if (!pages.empty() && pages.back().hikey)
                last = pages.back().hikey; // keys here are at least the left neighbour's high key
            for (size_t i = 0; i < v.keys.size(); i++) {
                if (!v.keys[i])
                    continue;
                if (last && *v.keys[i] < *last)
                    problem(blk, "key " + std::to_string(*v.keys[i]) + " after " + std::to_string(*last));
                if (v.hikey && *v.keys[i] > *v.hikey)
                    problem(blk, "key " + std::to_string(*v.keys[i]) + " beyond high key " + std::to_string(*v.hikey));
                last = v.keys[i];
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
                if (i > 0 && downlinks[i].second != pages[i - 1].hikey)
                    problem(pages[i - 1].blkno, "high key differs from the parent's next downlink key");
                if (i == 0 && downlinks[i].second)
                    problem(pages[i].blkno, "the leftmost downlink is not minus infinity");
            }
        }

        downlinks.clear();
        if (level == 0) {
            for (const PageView &v : pages)
                for (size_t i = 0; i < v.keys.size(); i++) {
                    if (v.keys[i])
                        out.keys.push_back(*v.keys[i]);
                    out.tids.push_back(v.headers[i].t_tid);
                }
        } else {
            for (size_t p = 0; p < pages.size(); p++) {
                const PageView &v = pages[p];
                for (size_t i = 0; i < v.headers.size(); i++) {
                    // A page's keyless first downlink stands for its left neighbour's high key.
                    std::optional<int32> key = i == 0 && p > 0 ? pages[p - 1].hikey : v.keys[i];
                    downlinks.emplace_back(ItemPointerGetBlockNumber(&v.headers[i].t_tid), key);
                }
            }
            if (downlinks.empty()) {
                problem(leftmost, "internal level without downlinks");
                return out;
            }
            leftmost = downlinks.front().first;
        }
    }
    return out;
}
