// The GiST tree checker, shared by the unit tests and the regression test
// module: every page valid, the root at block 0, all leaves at one depth,
// each downlink covering every key beneath it, rightlinks inside the index,
// each page reached once; and the heap ids of all leaf tuples.
#pragma once

#include "corvex.h"

#include "access/gist_private.h"
#include "utils/memutils.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

// What the checker found: problems (none for a valid tree) and the heap ids of all leaf tuples.
struct GistCheck {
    std::vector<std::string> problems;
    std::vector<ItemPointerData> tids;
    std::vector<uint32> rows; // the tids as the unit tests number them (gist_index.h)
    int depth = 0;
    int pages = 0;
    bool ok() const { return problems.empty(); }
    std::string summary() const
    {
        std::string s;
        for (const auto &p : problems)
            s += p + "; ";
        return s;
    }
};

// Checks the tree: every page valid (checked like gistcheckpage, page id 0xFF81), the root at block 0, all
// leaves at one depth, every downlink covering every key beneath it (a follow-right run counts as one page),
// rightlinks ending in 0xFFFFFFFF or a block of the index, and each page reached exactly once.
inline GistCheck gist_check_tree(Relation rel)
{
    GistCheck out;
    GistState *giststate = initGISTstate(rel);
    MemoryContext old = MemoryContextSwitchTo(giststate->scanCxt);
    BlockNumber nblocks = RelationGetNumberOfBlocks(rel);
    std::set<BlockNumber> seen;
    int leafDepth = -1;

    auto page_problem = [&](BlockNumber blk, const std::string &what) {
        out.problems.push_back("block " + std::to_string(blk) + ": " + what);
    };
    // A copy of the page, or nothing when it is not a valid GiST page.
    auto read_page = [&](BlockNumber blk, std::vector<char> &copy) {
        if (blk >= nblocks) {
            page_problem(blk, "beyond the end");
            return false;
        }
        Buffer buf = ReadBuffer(rel, blk);
        LockBuffer(buf, CONTENT_SHARE);
        Page page = BufferGetPage(buf);
        bool good = !PageIsNew(page) && PageGetSpecialSize(page) == sizeof(GistPageOpaqueData) &&
                    GistPageGetOpaque(page)->gist_page_id == GIST_PAGE_ID;
        copy.assign(page, page + BLCKSZ);
        UnlockReleaseBuffer(buf);
        if (!good)
            page_problem(blk, "not a valid GiST page");
        return good;
    };

    std::function<void(BlockNumber, IndexTuple, int)> visit = [&](BlockNumber blk, IndexTuple downlink, int depth) {
        // The page and the pages of its follow-right run.
        while (blk != InvalidBlockNumber) {
            if (!seen.insert(blk).second) {
                page_problem(blk, "reached twice");
                return;
            }
            std::vector<char> copy;
            if (!read_page(blk, copy))
                return;
            Page page = copy.data();
            out.pages++;
            GistPageOpaque opaque = GistPageGetOpaque(page);
            if (opaque->rightlink != InvalidBlockNumber && opaque->rightlink >= nblocks)
                page_problem(blk, "rightlink past the end");
            if (GistPageIsDeleted(page))
                page_problem(blk, "deleted page in the tree");
            bool leaf = GistPageIsLeaf(page);
            if (leaf) {
                if (leafDepth < 0)
                    leafDepth = depth;
                else if (leafDepth != depth)
                    page_problem(blk, "leaf at depth " + std::to_string(depth) + ", others at " +
                                          std::to_string(leafDepth));
            }
            OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
            for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
                IndexTuple itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, i)));
                if (downlink != nullptr && gistgetadjusted(rel, downlink, itup, giststate) != nullptr)
                    page_problem(blk, "key at offset " + std::to_string(i) + " not covered by its downlink");
                if (leaf) {
                    out.tids.push_back(itup->t_tid);
                } else {
                    if (ItemPointerGetOffsetNumber(&itup->t_tid) != TUPLE_IS_VALID)
                        page_problem(blk, "downlink with offset part " +
                                              std::to_string(ItemPointerGetOffsetNumber(&itup->t_tid)));
                    visit(ItemPointerGetBlockNumber(&itup->t_tid), CopyIndexTuple(itup), depth + 1);
                }
            }
            if (blk == 0 && GistFollowRight(page))
                page_problem(blk, "root marked follow-right");
            if (!GistFollowRight(page))
                return;
            blk = opaque->rightlink;
            if (blk == InvalidBlockNumber)
                page_problem(blk, "follow-right without a right sibling");
        }
    };
    if (nblocks == 0)
        out.problems.push_back("no root");
    else
        visit(0, nullptr, 0);
    out.depth = leafDepth;
    MemoryContextSwitchTo(old);
    freeGISTstate(giststate);
    return out;
}

