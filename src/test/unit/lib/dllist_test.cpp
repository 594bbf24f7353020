// Doubly linked lists: links at both ends, constant-time removal and the
// move to the front.
#include "corvex.h"

#include "lib/dllist.h"
#include "test_support.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Reads the list in both directions. The backward walk inserts at the front, so both vectors
// should come out in head-to-tail order; a broken prev link or a stale tail shows up as a
// mismatch.
std::vector<long> values(DLList *l)
{
    std::vector<long> out;
    for (DLElem *e = l->head; e != nullptr; e = e->next)
        out.push_back((long) e->value);
    // The backward links must agree.
    std::vector<long> back;
    for (DLElem *e = l->tail; e != nullptr; e = e->prev)
        back.insert(back.begin(), (long) e->value);
    EXPECT_EQ(out, back);
    return out;
}

TEST(DLList, AddRemoveAndMove)
{
    ScratchContext scratch;
    DLList *l = DLNewList();
    EXPECT_EQ(DLRemHead(l), nullptr);
    EXPECT_EQ(DLRemTail(l), nullptr);

    // The values are small integers cast to pointers; they are cast back in values() and not
    // dereferenced.
    DLElem *one = DLNewElem((void *) 1);
    DLElem *two = DLNewElem((void *) 2);
    DLElem *three = DLNewElem((void *) 3);
    DLAddTail(l, two);
    DLAddHead(l, one);
    DLAddTail(l, three);
    EXPECT_EQ(values(l), (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(two->list, l);

    DLMoveToFront(three);
    EXPECT_EQ(values(l), (std::vector<long>{3, 1, 2}));
    // The moved element was the tail, so the tail has to step back to its predecessor, two.
    EXPECT_EQ(l->tail, two);
    DLMoveToFront(three);  // already the head
    EXPECT_EQ(values(l), (std::vector<long>{3, 1, 2}));

    // The element sits in the middle of 3, 1, 2. Its own links are cleared as well, which lets it
    // be added again further down.
    DLRemove(one);
    EXPECT_EQ(one->list, nullptr);
    EXPECT_EQ(one->next, nullptr);
    EXPECT_EQ(values(l), (std::vector<long>{3, 2}));

    EXPECT_EQ(DLRemTail(l), two);
    EXPECT_EQ(DLRemHead(l), three);
    EXPECT_EQ(l->head, nullptr);
    EXPECT_EQ(l->tail, nullptr);

    // With a single element, head and tail are the same node, so its removal has to clear both
    // ends.
    DLAddHead(l, one);
    DLRemove(one);
    EXPECT_EQ(l->head, nullptr);
    EXPECT_EQ(l->tail, nullptr);
    DLAddTail(l, one);
    DLAddTail(l, two);
    DLFreeList(l);
}

TEST(DLList, MoveTailToFrontOfThree)
{
    ScratchContext scratch;
    DLList l;
    // List and elements live on the stack and are set up in place, so DLFreeList, which gives
    // their memory back to a context, must not be called on them.
    DLInitList(&l);
    DLElem e[3];
    for (long i = 0; i < 3; i++) {
        DLInitElem(&e[i], (void *) (i + 1));
        DLAddTail(&l, &e[i]);
    }
    DLMoveToFront(&e[2]);
    EXPECT_EQ(values(&l), (std::vector<long>{3, 1, 2}));
    EXPECT_EQ(l.tail, &e[1]);
}

} // namespace

TEST(DLList, FreeListGivesBackTheListAndEveryElement)
{
    ScratchContext scratch;
    auto used = [&] {
        AllocSetInfo info;
        AllocSetGetInfo(scratch.get(), &info);
        return info.totalspace - info.freespace;
    };
    palloc(8); // the context's first block is open from here on
    Size before = used();
    DLList *l = DLNewList();
    for (long v = 0; v < 5; v++)
        DLAddTail(l, DLNewElem((void *) v));
    EXPECT_GT(used(), before);
    DLFreeList(l);
    EXPECT_EQ(used(), before);
}
