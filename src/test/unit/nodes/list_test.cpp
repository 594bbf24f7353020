// Lists: the three kinds, in-place and copying operations, the set-like
// operations' order and duplicate rules, and where cells are allocated.
#include "corvex.h"

#include "nodes/list.h"
#include "nodes/value.h"
#include "test_support.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Starts from NIL and lets the first append create the header, so an empty initializer gives NIL
// and not a list of length zero.
List *ints(std::initializer_list<int32> values)
{
    List *l = NIL;
    for (int32 v : values)
        l = lappend_int(l, v);
    return l;
}

std::vector<int32> int_values(const List *l)
{
    std::vector<int32> out;
    ListItem *lc;
    foreach (lc, l)
        out.push_back(lfirst_int(lc));
    return out;
}

// A list of String nodes: names compare by equal(), distinct pointers.
List *names(std::initializer_list<const char *> values)
{
    // Each value gets its own node and text, so {"x", "x"} holds two nodes that are equal but not
    // identical. The tests of the pointer variants depend on that.
    List *l = NIL;
    for (const char *v : values)
        l = lappend(l, makeString(pstrdup(v)));
    return l;
}

// Needs a list of String nodes with non-null text. No separator is added, which stays unambiguous
// because the tests that use it have one-letter names.
std::string joined(const List *l)
{
    std::string out;
    ListItem *lc;
    foreach (lc, l)
        out += strVal(lfirst(lc));
    return out;
}

// Reads how many freed chunks the context holds. Callers give it a context of their own, so that
// the count reflects just the list under test.
long freed_chunks(MemoryContext cxt)
{
    AllocSetInfo info;
    AllocSetGetInfo(cxt, &info);
    return info.freechunks;
}

// Walks the chain from the head and checks it against the header's length and tail. A stale tail
// is invisible when reading forward but would send the next append to the wrong place.
void expect_sound(const List *l)
{
    if (l == NIL)
        return;
    int n = 0;
    const ListItem *last = nullptr;
    for (const ListItem *c = l->head; c; c = c->next) {
        n++;
        last = c;
    }
    EXPECT_EQ(n, l->length);
    EXPECT_EQ(last, l->tail);
}

TEST(List, KindsFromNil)
{
    ScratchContext scratch;
    int x = 0;
    List *p = lappend(NIL, &x);
    ASSERT_NE(p, NIL);
    EXPECT_EQ(p->type, T_List);
    EXPECT_EQ(list_length(p), 1);
    EXPECT_EQ(list_head(p), list_tail(p));
    EXPECT_EQ(lappend_int(NIL, 1)->type, T_IntList);
    EXPECT_EQ(lcons_oid(5, NIL)->type, T_OidList);
    EXPECT_EQ(lcons(&x, NIL)->type, T_List);
    EXPECT_EQ(lappend_oid(NIL, 7)->type, T_OidList);
    EXPECT_EQ(lcons_int(7, NIL)->type, T_IntList);
    EXPECT_EQ(list_length(NIL), 0);
    EXPECT_EQ(length(NIL), 0);
    EXPECT_EQ(list_head(NIL), nullptr);
}

TEST(List, BuildingAndAccess)
{
    ScratchContext scratch;
    List *l = lcons_int(1, ints({2, 3}));
    EXPECT_EQ(int_values(l), (std::vector<int32>{1, 2, 3}));
    ListItem *mid = list_nth_cell(l, 1);
    // Inserts after the given cell: index 1 holds 2, so 9 lands between 2 and 3.
    ListItem *added = lappend_cell_int(l, mid, 9);
    EXPECT_EQ(int_values(l), (std::vector<int32>{1, 2, 9, 3}));
    EXPECT_EQ(lfirst_int(added), 9);
    // Inserting after the last cell has to move the header's tail to the new one.
    ListItem *at_tail = lappend_cell_int(l, l->tail, 10);
    EXPECT_EQ(l->tail, at_tail);
    expect_sound(l);
    EXPECT_EQ(list_nth_int(l, 4), 10);
    EXPECT_EQ(list_nth_int(l, 0), 1);

    // The last position is answered from the tail: break the chain before it
    // to show no walk happens.
    List *o = lappend_oid(lappend_oid(lappend_oid(NIL, 1), 2), 4294967295u);
    // Cutting the chain here leaves the last cell reachable only through the tail; a walk from the
    // head would end after two cells.
    ListItem *second = o->head->next;
    second->next = nullptr;
    EXPECT_EQ(list_nth_oid(o, 2), 4294967295u);
    second->next = o->tail;
}

TEST(List, Concat)
{
    ScratchContext scratch;
    List *a = ints({1, 2});
    List *b = ints({3});
    // With NIL on either side the other list itself is returned, not a copy.
    EXPECT_EQ(list_concat(NIL, b), b);
    EXPECT_EQ(list_concat(a, NIL), a);
    List *c = list_concat(a, b);
    EXPECT_EQ(c, a);
    EXPECT_EQ(int_values(c), (std::vector<int32>{1, 2, 3}));
    // The cells of b are linked into a rather than copied, so both headers now lead to the same
    // cell. Freeing or changing b afterwards would affect c as well.
    EXPECT_EQ(c->tail, b->tail);
    expect_sound(c);
    // Linking a list's tail to its own head would make an endless chain, so this must be refused.
    auto err = catch_error([&] { list_concat(c, c); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "cannot list_concat() a list to itself");
    EXPECT_EQ(err->sqlstate_text(), "XX000");
}

TEST(List, Deletion)
{
    ScratchContext scratch;
    // Only the first match goes: {1, 2, 1} without 1 is {2, 1}.
    EXPECT_EQ(int_values(list_delete_int(ints({1, 2, 1}), 1)), (std::vector<int32>{2, 1}));
    EXPECT_EQ(int_values(list_delete_int(ints({1, 2}), 5)), (std::vector<int32>{1, 2}));
    // Removing the only element gives NIL, so callers must keep the returned pointer and drop the
    // old one.
    EXPECT_EQ(list_delete_int(ints({4}), 4), NIL);
    EXPECT_EQ(list_delete_int(NIL, 4), NIL);
    EXPECT_EQ(list_delete_first(NIL), NIL);
    EXPECT_EQ(int_values(list_delete_first(ints({1, 2}))), (std::vector<int32>{2}));

    // Deleting the tail makes its predecessor the tail; an append follows it.
    List *l = ints({1, 2, 3});
    l = list_delete_int(l, 3);
    l = lappend_int(l, 4);
    EXPECT_EQ(int_values(l), (std::vector<int32>{1, 2, 4}));
    expect_sound(l);

    List *n = names({"x", "y", "x"});
    void *first_x = linitial(n);
    // A third node reading "x": equal to two elements of n but identical to neither, which
    // separates list_delete from list_delete_ptr.
    Value *probe = makeString(pstrdup("x"));
    n = list_delete(n, probe);
    EXPECT_EQ(joined(n), "yx");
    // Confirms that the first equal element was the one removed; the text "yx" agrees with that
    // but does not identify the node.
    EXPECT_FALSE(list_member_ptr(n, first_x));
    void *y = linitial(n);
    n = list_delete_ptr(n, probe); // no identical pointer: unchanged
    EXPECT_EQ(joined(n), "yx");
    n = list_delete_ptr(n, y);
    EXPECT_EQ(joined(n), "x");
    EXPECT_EQ(list_delete_oid(lappend_oid(NIL, 3), 3), NIL);
}

TEST(List, DeleteOnlyCellFreesHeader)
{
    ScratchContext scratch;
    MemoryContext cxt = AllocSetContextCreate(scratch.get(), "one list", ALLOCSET_DEFAULT_SIZES);
    MemoryContextSwitchTo(cxt);
    List *l = lappend_int(NIL, 1);
    MemoryContextSwitchTo(scratch.get());
    EXPECT_EQ(freed_chunks(cxt), 0);
    // The last argument is the cell before the deleted one; the head has none, hence null.
    EXPECT_EQ(list_delete_cell(l, l->head, nullptr), NIL);
    EXPECT_EQ(freed_chunks(cxt), 2); // the cell and the header
    MemoryContextDelete(cxt);
}

TEST(List, Truncate)
{
    ScratchContext scratch;
    List *l = names({"x", "y", "z"});
    // Asking for zero elements returns NIL without touching l, so the checks that follow can go on
    // using it.
    EXPECT_EQ(list_truncate(l, 0), NIL);
    EXPECT_EQ(list_length(l), 3); // left as it was
    // A length equal to or above the current one changes nothing and returns the same list.
    EXPECT_EQ(list_truncate(l, 3), l);
    EXPECT_EQ(list_truncate(l, 7), l);
    // Shortens the list in place: the header is kept, its tail moves back to "y", and l itself now
    // has two elements.
    List *t = list_truncate(l, 2);
    EXPECT_EQ(t, l);
    EXPECT_EQ(joined(t), "xy");
    EXPECT_STREQ(strVal(lfirst(t->tail)), "y");
    expect_sound(t);
}

TEST(List, Copies)
{
    ScratchContext scratch;
    List *l = names({"x", "y", "z"});
    // A negative skip count skips nothing, so the whole list is copied.
    List *whole = list_copy_tail(l, -1);
    EXPECT_EQ(joined(whole), "xyz");
    EXPECT_NE(whole, l);
    EXPECT_EQ(linitial(whole), linitial(l)); // shallow
    // Skipping all three elements leaves nothing, which is NIL and not an empty header.
    EXPECT_EQ(list_copy_tail(l, 3), NIL);
    EXPECT_EQ(joined(list_copy_tail(l, 1)), "yz");
    expect_sound(list_copy_tail(l, 1));
    List *c = list_copy(ints({5, 6}));
    EXPECT_EQ(c->type, T_IntList);
    EXPECT_EQ(int_values(c), (std::vector<int32>{5, 6}));
    EXPECT_EQ(list_copy(NIL), NIL);
}

TEST(List, SetOperations)
{
    ScratchContext scratch;
    // The first list is kept as it is, with its duplicates; from the second, only elements not yet
    // in the result are added. Thus "y" is dropped, the first "z" is added and the second "z" is
    // already there: "xxyz".
    EXPECT_EQ(joined(list_union(names({"x", "x", "y"}), names({"y", "z", "z"}))), "xxyz");
    EXPECT_EQ(joined(list_difference(names({"x", "x", "y"}), names({"y"}))), "xx");
    // The order and duplicates come from the first list, and both of its "x" entries survive one
    // match in the second.
    EXPECT_EQ(joined(list_intersection(names({"x", "y", "x"}), names({"x"}))), "xx");
    EXPECT_EQ(list_intersection(names({"x"}), names({"y"})), NIL);
    EXPECT_EQ(list_intersection(NIL, names({"y"})), NIL);
    EXPECT_EQ(list_union(NIL, NIL), NIL);
    List *src = names({"a", "b"});
    // Taking nothing away still gives a new list, so the caller may change the result without
    // altering src.
    List *diff = list_difference(src, NIL);
    EXPECT_NE(diff, src);
    EXPECT_EQ(joined(diff), "ab");
    EXPECT_EQ(list_difference(NIL, src), NIL);

    EXPECT_EQ(int_values(list_union_int(ints({1, 1, 2}), ints({2, 3, 3}))), (std::vector<int32>{1, 1, 2, 3}));
    EXPECT_EQ(int_values(list_difference_int(ints({1, 1, 2}), ints({2}))), (std::vector<int32>{1, 1}));
    List *u = list_union_oid(lappend_oid(NIL, 1), lappend_oid(lappend_oid(NIL, 1), 2));
    EXPECT_EQ(u->type, T_OidList);
    EXPECT_EQ(list_length(u), 2);

    // The pointer forms go by identity: equal-looking names stay distinct.
    List *p1 = names({"x"});
    List *p2 = names({"x"});
    // The two nodes read the same but have different addresses, so both are kept; joining p1 with
    // itself adds nothing.
    EXPECT_EQ(list_length(list_union_ptr(p1, p2)), 2);
    EXPECT_EQ(list_length(list_union_ptr(p1, p1)), 1);
    EXPECT_EQ(list_length(list_difference_ptr(p1, p2)), 1);
    EXPECT_EQ(list_difference_ptr(p1, p1), NIL);

    List *unique = list_append_unique_int(ints({1, 2}), 2);
    EXPECT_EQ(int_values(unique), (std::vector<int32>{1, 2}));
    unique = list_append_unique_int(unique, 3);
    EXPECT_EQ(int_values(unique), (std::vector<int32>{1, 2, 3}));
    EXPECT_EQ(list_append_unique_oid(NIL, 4)->type, T_OidList);
    EXPECT_EQ(joined(list_append_unique(names({"x"}), makeString(pstrdup("x")))), "x");

    // 3 is already present, so only 4 is appended to {1, 3}. Unlike with list_concat, the second
    // list stays intact, which is checked below.
    List *cu_src = ints({3, 3, 4});
    List *cu = list_concat_unique_int(ints({1, 3}), cu_src);
    EXPECT_EQ(int_values(cu), (std::vector<int32>{1, 3, 4}));
    EXPECT_EQ(int_values(cu_src), (std::vector<int32>{3, 3, 4}));
    // Each element is tested against the result so far, so the second 5 finds the first and is
    // dropped even when starting from NIL.
    EXPECT_EQ(int_values(list_concat_unique_int(NIL, ints({5, 5}))), (std::vector<int32>{5}));
    EXPECT_EQ(joined(list_concat_unique(names({"a"}), names({"b", "a", "b"}))), "ab");
}

TEST(List, Membership)
{
    ScratchContext scratch;
    List *n = names({"x", "y"});
    EXPECT_TRUE(list_member(n, makeString(pstrdup("y"))));
    EXPECT_FALSE(list_member(n, makeString(pstrdup("z"))));
    // An equal but newly made node is not a member by pointer; only the element taken from the
    // list itself is.
    EXPECT_FALSE(list_member_ptr(n, makeString(pstrdup("y"))));
    EXPECT_TRUE(list_member_ptr(n, lsecond(n)));
    EXPECT_TRUE(list_member_int(ints({1, -2}), -2));
    EXPECT_FALSE(list_member_int(NIL, 0));
    EXPECT_TRUE(list_member_oid(lappend_oid(NIL, 9), 9));
}

// Extending a list allocates in the context current at the call, not in the
// one that holds the list.
TEST(List, ExtendsInCurrentContext)
{
    ScratchContext scratch;
    // Two sibling contexts: the list starts in home and is extended while other is current, so
    // each chunk shows which one it came from.
    MemoryContext home = AllocSetContextCreate(scratch.get(), "home", ALLOCSET_DEFAULT_SIZES);
    MemoryContext other = AllocSetContextCreate(scratch.get(), "other", ALLOCSET_DEFAULT_SIZES);
    MemoryContextSwitchTo(home);
    List *l = ints({1});
    MemoryContextSwitchTo(other);
    l = lappend_int(l, 2);
    // The chain is now 0, 1, 2 with its cells in other, home, other, while the header stays in
    // home.
    l = lcons_int(0, l);
    List *u = list_union_int(l, ints({7}));
    MemoryContextSwitchTo(scratch.get());
    EXPECT_EQ(GetMemoryChunkContext(l), home);
    EXPECT_EQ(GetMemoryChunkContext(l->head), other);
    EXPECT_EQ(GetMemoryChunkContext(l->tail), other);
    EXPECT_EQ(GetMemoryChunkContext(l->head->next), home);
    // A union builds a new list, so its header too comes from the context current at that call.
    EXPECT_EQ(GetMemoryChunkContext(u), other);
    // Once this context is gone, the header of l in home still points to freed cells, so l may not
    // be touched any more.
    MemoryContextDelete(other);
    MemoryContextDelete(home);
}

TEST(List, FreeDeepFreesElements)
{
    ScratchContext scratch;
    MemoryContext cxt = AllocSetContextCreate(scratch.get(), "deep", ALLOCSET_DEFAULT_SIZES);
    MemoryContextSwitchTo(cxt);
    List *l = NIL;
    // The elements are plain palloc chunks, since list_free_deep frees each element pointer
    // itself.
    for (int i = 0; i < 3; i++)
        l = lappend(l, palloc(40));
    // Leaves cxt before it is deleted, so that the current context is never one that no longer
    // exists.
    MemoryContextSwitchTo(scratch.get());
    list_free_deep(l);
    EXPECT_EQ(freed_chunks(cxt), 7); // three elements, three cells, the header
    MemoryContextDelete(cxt);
    // Freeing NIL must be accepted and do nothing.
    list_free(NIL);
}

} // namespace
