// The SP-GiST tree checker, shared by the unit tests and the regression test
// module: the metapage's magic; the two roots with the right nulls flag;
// page kinds and parity; exact redirect and placeholder counts; every
// downlink of a live inner tuple reaching a live tuple, a dead chain head or
// a redirect on a page of the right kind; chains on one page, acyclic, each
// head reached by one downlink; no live leaf tuple unreachable; and the heap
// ids of all live leaf tuples.
#pragma once

#include "corvex.h"

#include "access/spgist_private.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// Result of one check. Problems are collected instead of stopping at the first, so the counts and
// heap ids are filled in as far as the tree could be followed; they mean something definite only
// when ok() is true.
struct SpGistCheck {
    std::vector<std::string> problems;
    // In the order the walk meets them, neither sorted nor freed of duplicates, so a caller
    // comparing them with the heap has to do that itself.
    std::vector<ItemPointerData> tids;
    int pages = 0;
    // Counts inner tuples reached from the roots, whereas the three counts below come from
    // scanning the pages.
    int innerTuples = 0;
    int redirects = 0;
    int placeholders = 0;
    int deadTuples = 0;
    bool ok() const { return problems.empty(); }
    std::string summary() const
    {
        std::string s;
        for (const auto &p : problems)
            s += p + "; ";
        return s;
    }
};

// Works in three passes over a private copy of the index: facts of each page by itself, a walk
// down from both roots, and a search for live leaf tuples that the walk missed. Each block is
// copied under its own short share lock, so the copies fit together only if nobody changes the
// index meanwhile.
inline SpGistCheck spgist_check_tree(Relation rel)
{
    SpGistCheck out;
    BlockNumber nblocks = RelationGetNumberOfBlocks(rel);
    out.pages = int(nblocks);
    std::vector<std::vector<char>> pages(nblocks);
    for (BlockNumber b = 0; b < nblocks; b++) {
        Buffer buf = ReadBuffer(rel, b);
        LockBuffer(buf, CONTENT_SHARE);
        Page page = BufferGetPage(buf);
        pages[b].assign(page, page + BLCKSZ);
        UnlockReleaseBuffer(buf);
    }
    // Offset 0 stands for the page as a whole and is left out, as real offsets start at 1: "block
    // 7: ..." against "block 7:3: ...".
    auto problem = [&](BlockNumber b, OffsetNumber off, const std::string &what) {
        out.problems.push_back("block " + std::to_string(b) + (off ? ":" + std::to_string(off) : "") + ": " + what);
    };
    // The metapage and the two roots are read below without a further bounds check, so the check
    // ends here if they do not all exist.
    if (nblocks < 3) {
        out.problems.push_back("fewer than three blocks");
        return out;
    }
    auto pg = [&](BlockNumber b) { return static_cast<Page>(pages[b].data()); };
    if (SpGistPageGetMeta(pg(0))->magic != SPGIST_MAGIC_NUMBER || !SpGistPageIsMeta(pg(0)))
        problem(0, 0, "not a metapage with the magic number");

    // Page-level facts.
    for (BlockNumber b = 1; b < nblocks; b++) {
        Page page = pg(b);
        // A page that was added but never initialised has no special space yet, so it must be
        // skipped before its opaque data is read.
        if (PageIsNew(page))
            continue;
        SpGistPageOpaque op = SpGistPageGetOpaque(page);
        // The size comes first, so that the page id is read only where the special space has the
        // expected layout.
        if (PageGetSpecialSize(page) != sizeof(SpGistPageOpaqueData) || op->pageId != SPGIST_PAGE_ID) {
            problem(b, 0, "not an SP-GiST page");
            continue;
        }
        if (SpGistPageIsDeleted(page)) {
            if (SpGistBlockIsFixed(b))
                problem(b, 0, "fixed block marked deleted");
            continue;
        }
        if (SpGistPageIsMeta(page))
            problem(b, 0, "a second metapage");
        bool wantNulls = b == SPGIST_NULL_BLKNO;
        if (SpGistBlockIsRoot(b) && SpGistPageStoresNulls(page) != wantNulls)
            problem(b, 0, "root with the wrong nulls flag");
        int redirects = 0, placeholders = 0;
        OffsetNumber max = PageGetMaxOffsetNumber(page);
        for (OffsetNumber i = FirstOffsetNumber; i <= max; i++) {
            uint32 st = spgTupleState(PageGetItem(page, PageGetItemId(page, i)));
            if (st == SPG_TUPLE_REDIRECT)
                redirects++;
            else if (st == SPG_TUPLE_PLACEHOLDER)
                placeholders++;
            else if (st == SPG_TUPLE_DEAD) {
                out.deadTuples++;
                if (!SpGistPageIsLeaf(page))
                    problem(b, i, "dead tuple on an inner page");
            }
            // Tuples on a root leaf are not linked into chains and no downlink points at them, so
            // nothing there needs a marker for a moved or removed tuple.
            if (SpGistBlockIsRoot(b) && SpGistPageIsLeaf(page) && st != SPG_TUPLE_LIVE)
                problem(b, i, "non-live tuple on a root leaf page");
        }
        if (redirects != op->redirectCount)
            problem(b, 0, "redirect count " + std::to_string(op->redirectCount) + " but " + std::to_string(redirects));
        if (placeholders != op->placeholderCount)
            problem(b, 0, "placeholder count " + std::to_string(op->placeholderCount) + " but " +
                              std::to_string(placeholders));
        out.redirects += redirects;
        out.placeholders += placeholders;
        // The count is tested first, so tuple 1 is read only if it exists.
        if (SpGistBlockIsRoot(b) && !SpGistPageIsLeaf(page) &&
            (max != 1 || spgTupleState(PageGetItem(page, PageGetItemId(page, 1))) != SPG_TUPLE_LIVE))
            problem(b, 0, "inner root without exactly one live inner tuple");
    }

    // Counts the downlinks per chain head, by the position where redirects end, so two redirects
    // to one head are noticed too.
    std::map<std::pair<BlockNumber, OffsetNumber>, int> headReached;
    // Live leaf tuples that the walk has accounted for; the last pass reports those missing from
    // it.
    std::set<std::pair<BlockNumber, OffsetNumber>> leafSeen;
    // Inner tuples already expanded. A second arrival is reported and not expanded again, which
    // also ends the walk if downlinks form a cycle.
    std::set<std::pair<BlockNumber, OffsetNumber>> innerSeen;
    // Work list of (block, offset, parent block, nulls tree).
    struct Item {
        BlockNumber blk;
        OffsetNumber off;
        // Block of the inner tuple that holds the downlink, or InvalidBlockNumber for a root. A
        // redirect passes it on unchanged, so parity is checked against the real parent.
        BlockNumber parent;
        bool nulls;
        int redirectDepth;
    };
    // Used as a stack, so the walk goes depth first without recursion, however deep the tree is.
    std::vector<Item> work;
    // Follows nextOffset from the head until it is InvalidOffsetNumber. Links are bare offsets, so
    // a chain cannot leave its page.
    auto walkChain = [&](BlockNumber b, OffsetNumber head, bool nulls) {
        Page page = pg(b);
        OffsetNumber max = PageGetMaxOffsetNumber(page);
        std::set<OffsetNumber> members;
        for (OffsetNumber i = head; i != InvalidOffsetNumber;) {
            // Checked before the tuple is fetched, since a bad link would otherwise read a line
            // pointer that does not exist.
            if (i > max) {
                problem(b, i, "chain link beyond the last offset");
                return;
            }
            // Covers this chain only; leafSeen below finds tuples shared between different chains.
            if (!members.insert(i).second) {
                problem(b, i, "chain cycle");
                return;
            }
            auto *lt = reinterpret_cast<SpGistLeafTuple>(PageGetItem(page, PageGetItemId(page, i)));
            if (lt->state() == SPG_TUPLE_DEAD) {
                // A dead tuple may only stand for a whole emptied chain: as its head, with nothing
                // after it.
                if (i != head || lt->nextOffset != InvalidOffsetNumber)
                    problem(b, i, "dead tuple inside a chain");
                return;
            }
            if (lt->state() != SPG_TUPLE_LIVE) {
                problem(b, i, "chain member in state " + std::to_string(lt->state()));
                return;
            }
            if (!leafSeen.insert({b, i}).second)
                problem(b, i, "leaf tuple in two chains");
            if (nulls != SpGistPageStoresNulls(page))
                problem(b, i, "leaf in the wrong tree");
            out.tids.push_back(lt->heapPtr);
            i = lt->nextOffset;
        }
    };
    for (BlockNumber root : {SPGIST_ROOT_BLKNO, SPGIST_NULL_BLKNO}) {
        Page page = pg(root);
        if (PageIsNew(page))
            continue;
        // A root that is still a leaf has no chains, so its live tuples are taken by offset and
        // nothing is pushed for it.
        if (SpGistPageIsLeaf(page)) {
            for (OffsetNumber i = FirstOffsetNumber; i <= PageGetMaxOffsetNumber(page); i++) {
                auto *lt = reinterpret_cast<SpGistLeafTuple>(PageGetItem(page, PageGetItemId(page, i)));
                if (lt->state() == SPG_TUPLE_LIVE) {
                    leafSeen.insert({root, i});
                    out.tids.push_back(lt->heapPtr);
                }
            }
        } else {
            work.push_back(Item{root, FirstOffsetNumber, InvalidBlockNumber, root == SPGIST_NULL_BLKNO, 0});
        }
    }
    while (!work.empty()) {
        Item it = work.back();
        work.pop_back();
        // Must precede pg(), which indexes the copied pages with this block number.
        if (it.blk >= nblocks || it.blk == SPGIST_METAPAGE_BLKNO) {
            problem(it.blk, it.off, "downlink outside the index");
            continue;
        }
        Page page = pg(it.blk);
        if (PageIsNew(page) || SpGistPageIsDeleted(page) || it.off < FirstOffsetNumber ||
            it.off > PageGetMaxOffsetNumber(page)) {
            problem(it.blk, it.off, "downlink to a missing tuple");
            continue;
        }
        if (SpGistPageStoresNulls(page) != it.nulls)
            problem(it.blk, it.off, "downlink into the other tree");
        uint32 st = spgTupleState(PageGetItem(page, PageGetItemId(page, it.off)));
        if (st == SPG_TUPLE_REDIRECT) {
            auto *dt = reinterpret_cast<SpGistDeadTuple>(PageGetItem(page, PageGetItemId(page, it.off)));
            // Depth starts at 0 for each downlink, so nine redirects in a row are followed and a
            // tenth is reported, which ends a loop.
            if (it.redirectDepth > 8) {
                problem(it.blk, it.off, "redirect loop");
                continue;
            }
            work.push_back(Item{ItemPointerGetBlockNumber(&dt->pointer), ItemPointerGetOffsetNumber(&dt->pointer),
                                it.parent, it.nulls, it.redirectDepth + 1});
            continue;
        }
        if (SpGistPageIsLeaf(page)) {
            if (SpGistBlockIsRoot(it.blk)) {
                problem(it.blk, it.off, "downlink to a root leaf page");
                continue;
            }
            if (st != SPG_TUPLE_LIVE && st != SPG_TUPLE_DEAD) {
                problem(it.blk, it.off, "downlink to a tuple in state " + std::to_string(st));
                continue;
            }
            // The chain is walked for the first downlink only, so its heap ids are not collected
            // twice.
            if (++headReached[{it.blk, it.off}] > 1) {
                problem(it.blk, it.off, "chain head reached by two downlinks");
                continue;
            }
            walkChain(it.blk, it.off, it.nulls);
            continue;
        }
        if (st != SPG_TUPLE_LIVE) {
            problem(it.blk, it.off, "downlink to an inner tuple in state " + std::to_string(st));
            continue;
        }
        if (!innerSeen.insert({it.blk, it.off}).second) {
            problem(it.blk, it.off, "inner tuple reached twice");
            continue;
        }
        // Reports a child whose block number modulo 3 is one behind its parent's. For parent 7 the
        // forbidden remainder is (7 + 2) % 3 = 0, so child 9 is reported, while 8 and 10 pass.
        // Children on the parent's own page are exempt.
        if (it.parent != InvalidBlockNumber && it.blk != it.parent && it.blk % 3 == (it.parent + 2) % 3)
            problem(it.blk, it.off, "inner tuple on a page of the wrong parity");
        out.innerTuples++;
        auto *inner = reinterpret_cast<SpGistInnerTuple>(PageGetItem(page, PageGetItemId(page, it.off)));
        spgForEachNode(inner, [&](int, SpGistNodeTuple node) {
            // A node without a valid pointer has no child yet and is not a fault.
            if (ItemPointerIsValid(&node->t_tid))
                work.push_back(Item{ItemPointerGetBlockNumber(&node->t_tid), ItemPointerGetOffsetNumber(&node->t_tid),
                                    it.blk, it.nulls, 0});
        });
    }
    // Every live leaf tuple off the roots must have been reached.
    for (BlockNumber b = 3; b < nblocks; b++) {
        Page page = pg(b);
        // Starts after the two roots, whose tuples were handled above. It has to run after the
        // walk, which fills leafSeen.
        if (PageIsNew(page) || SpGistPageIsDeleted(page) || !SpGistPageIsLeaf(page))
            continue;
        for (OffsetNumber i = FirstOffsetNumber; i <= PageGetMaxOffsetNumber(page); i++) {
            if (spgTupleState(PageGetItem(page, PageGetItemId(page, i))) == SPG_TUPLE_LIVE && !leafSeen.count({b, i}))
                problem(b, i, "live leaf tuple no downlink reaches");
        }
    }
    return out;
}
