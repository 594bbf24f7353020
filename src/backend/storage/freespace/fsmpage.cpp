/*
 * The tree inside one free-space map page: setting a leaf and carrying the
 * maximum upwards, searching with the next-slot hint, clearing leaves and
 * rebuilding (which also repairs) the inner nodes.
 */
#include "corvex.h"

#include "storage/fsm_internals.h"

namespace {

constexpr int leftchild(int n) { return 2 * n + 1; }
constexpr int rightchild(int n) { return 2 * n + 2; }
constexpr int parentof(int n) { return (n - 1) / 2; }

/* The maximum of node n's existing children; 0 when it has none (the cut last level). */
uint8 children_max(const FSMPage fsmpage, int n)
{
    int l = leftchild(n), r = rightchild(n);
    uint8 v = l < NodesPerPage ? fsmpage->treeNodes[l] : 0;
    if (r < NodesPerPage && fsmpage->treeNodes[r] > v)
        v = fsmpage->treeNodes[r];
    return v;
}

/* The node right of n on its level, wrapping to the level's leftmost node. */
constexpr int rightneighbor(int n)
{
    n++;
    /* n is now the leftmost node of the next level when n + 1 is a power of two. */
    if (((n + 1) & n) == 0)
        n = parentof(n);
    return n;
}

} // namespace

bool fsm_set_avail(Page page, int slot, uint8 value)
{
    FSMPage fsmpage = FSMPageGetContents(page);
    Assert(slot >= 0 && slot < LeafNodesPerPage);
    int n = NonLeafNodesPerPage + slot;

    /* Unchanged, unless the root shows the tree above this leaf cannot be right. */
    if (fsmpage->treeNodes[n] == value && value <= fsmpage->treeNodes[0])
        return false;
    fsmpage->treeNodes[n] = value;

    while (n > 0) {
        n = parentof(n);
        uint8 newvalue = children_max(fsmpage, n);
        if (fsmpage->treeNodes[n] == newvalue)
            break;
        fsmpage->treeNodes[n] = newvalue;
    }

    /* The propagation stopped below an ancestor that was already too low. */
    if (value > fsmpage->treeNodes[0])
        fsm_rebuild_page(page);
    return true;
}

uint8 fsm_get_avail(Page page, int slot)
{
    Assert(slot >= 0 && slot < LeafNodesPerPage);
    return FSMPageGetContents(page)->treeNodes[NonLeafNodesPerPage + slot];
}

uint8 fsm_get_max_avail(Page page) { return FSMPageGetContents(page)->treeNodes[0]; }

int fsm_search_page(Page page, uint8 minvalue, bool advancenext)
{
    FSMPage fsmpage = FSMPageGetContents(page);
    if (fsmpage->treeNodes[0] < minvalue)
        return FSM_SEARCH_NONE;

    /* The hint may hold anything, even a value torn by a concurrent writer. */
    int target = fsmpage->nextSlot;
    if (target < 0 || target >= LeafNodesPerPage)
        target = 0;
    int n = NonLeafNodesPerPage + target;

    /*
     * Climb, stepping right before each step up, so that slots at or after the
     * target are preferred and the search wraps to the start of the page only
     * when nothing to the right fits.
     */
    while (n > 0 && fsmpage->treeNodes[n] < minvalue)
        n = parentof(rightneighbor(n));

    while (n < NonLeafNodesPerPage) {
        int l = leftchild(n), r = rightchild(n);
        if (l < NodesPerPage && fsmpage->treeNodes[l] >= minvalue)
            n = l;
        else if (r < NodesPerPage && fsmpage->treeNodes[r] >= minvalue)
            n = r;
        else
            return FSM_SEARCH_CORRUPT;
    }

    int slot = n - NonLeafNodesPerPage;
    /* A hint: updated even under a share lock, and a lost update does no harm. */
    fsmpage->nextSlot = slot + (advancenext ? 1 : 0);
    return slot;
}

int fsm_search_avail(Buffer buf, uint8 minvalue, bool advancenext, bool exclusive_lock_held)
{
    Page page = BufferGetPage(buf);
    for (;;) {
        int slot = fsm_search_page(page, minvalue, advancenext);
        if (slot != FSM_SEARCH_CORRUPT)
            return slot;

        /* An inner node promised more than its children hold: rebuild and search again. */
        RelFileNode rnode;
        ForkNumber forknum;
        BlockNumber blknum;
        BufferGetTag(buf, &rnode, &forknum, &blknum);
        elog(DEBUG1, "fixing corrupt FSM block %u, relation %u/%u/%u", blknum, rnode.spcNode, rnode.dbNode,
             rnode.relNode);
        if (!exclusive_lock_held) {
            LockBuffer(buf, CONTENT_UNLOCK);
            LockBuffer(buf, CONTENT_EXCLUSIVE);
            exclusive_lock_held = true;
        }
        fsm_rebuild_page(page);
        MarkBufferDirty(buf);
    }
}

bool fsm_truncate_avail(Page page, int first)
{
    FSMPage fsmpage = FSMPageGetContents(page);
    bool changed = false;
    Assert(first >= 0);
    for (int n = NonLeafNodesPerPage + first; n < NodesPerPage; n++) {
        if (fsmpage->treeNodes[n] != 0) {
            fsmpage->treeNodes[n] = 0;
            changed = true;
        }
    }
    if (changed)
        fsm_rebuild_page(page);
    return changed;
}

bool fsm_rebuild_page(Page page)
{
    FSMPage fsmpage = FSMPageGetContents(page);
    bool changed = false;
    /* From the last inner node back to the root, so children are final first. */
    for (int n = NonLeafNodesPerPage - 1; n >= 0; n--) {
        uint8 newvalue = children_max(fsmpage, n);
        if (fsmpage->treeNodes[n] != newvalue) {
            fsmpage->treeNodes[n] = newvalue;
            changed = true;
        }
    }
    return changed;
}
