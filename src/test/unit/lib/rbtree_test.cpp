// Red-black tree: balance and colour rules under insertion and deletion,
// merging of equal keys, deletion of two-child nodes, the four iteration
// orders and their errors.
#include "corvex.h"

#include "lib/rbtree.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <vector>

namespace {

// The header has to stay the first member: the callbacks and helpers cast between RedBlackNode and
// IntNode pointers, which works because both start at the same address.
struct IntNode {
    RedBlackNode header;
    int key;
    int merged; // how many equal probes were combined into this node
};

// Handed to rb_create as the callback argument; the callbacks get it back as a void pointer and
// count their calls here.
struct Callbacks {
    int combines = 0;
    int allocs = 0;
    std::vector<RedBlackNode *> freed;
};

int cmp_int(const RedBlackNode *a, const RedBlackNode *b, void *)
{
    int ka = reinterpret_cast<const IntNode *>(a)->key;
    int kb = reinterpret_cast<const IntNode *>(b)->key;
    // Comparing instead of subtracting avoids int overflow for keys far apart.
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

// Called when a probe's key is already in the tree. The existing node stays and absorbs the probe;
// here that is just a count.
void combine_int(RedBlackNode *existing, const RedBlackNode *, void *arg)
{
    reinterpret_cast<IntNode *>(existing)->merged++;
    static_cast<Callbacks *>(arg)->combines++;
}

RedBlackNode *alloc_int(void *arg)
{
    static_cast<Callbacks *>(arg)->allocs++;
    return reinterpret_cast<RedBlackNode *>(palloc(sizeof(IntNode)));
}

// Records the node without releasing its memory, so the address cannot be handed out again and
// tests can still compare it after the deletion.
void free_int(RedBlackNode *node, void *arg)
{
    static_cast<Callbacks *>(arg)->freed.push_back(node);
}

// Missing children and an empty tree's root are a sentinel node, not null, so code that follows
// left and right has to stop on this test.
bool is_sentinel(const RedBlackNode *n)
{
    return n->left == n; // only the sentinel is its own child
}

int key_of(const RedBlackNode *n)
{
    return reinterpret_cast<const IntNode *>(n)->key;
}

// Checks order, parent links and colour rules; returns the black height and
// records the shortest and longest root-to-leaf path.
int check_subtree(const RedBlackNode *n, const RedBlackNode *parent, int depth, int *min_depth,
                  int *max_depth, std::vector<int> *keys)
{
    // An empty subtree has black height 1. Depth counts the nodes above it, so a tree of one node
    // gives a shortest and longest path of 1.
    if (is_sentinel(n)) {
        *min_depth = std::min(*min_depth, depth);
        *max_depth = std::max(*max_depth, depth);
        return 1;
    }
    EXPECT_EQ(n->parent, parent);
    // The sentinel has to be black too, or a red node without children would fail here.
    if (n->color == RB_RED) {
        EXPECT_EQ(n->left->color, RB_BLACK) << "red node " << key_of(n) << " has a red child";
        EXPECT_EQ(n->right->color, RB_BLACK) << "red node " << key_of(n) << " has a red child";
    }
    int lh = check_subtree(n->left, n, depth + 1, min_depth, max_depth, keys);
    // Recording the key between the two recursive calls yields the keys in tree order, so
    // check_tree can test the search order with a plain sort check.
    keys->push_back(key_of(n));
    int rh = check_subtree(n->right, n, depth + 1, min_depth, max_depth, keys);
    EXPECT_EQ(lh, rh) << "black heights differ under " << key_of(n);
    // Red nodes add nothing. For a black root with two red leaves, each leaf returns 1 and the
    // root returns 2.
    return lh + (n->color == RB_BLACK ? 1 : 0);
}

std::vector<int> check_tree(RedBlackTree *rb)
{
    std::vector<int> keys;
    // The recursion reaches at least one sentinel, so 1 << 30 is replaced before it is doubled
    // below, where it would overflow. An empty tree leaves both depths at 0 and passes.
    int min_depth = 1 << 30, max_depth = 0;
    if (!is_sentinel(rb->root)) {
        EXPECT_EQ(rb->root->color, RB_BLACK);
        EXPECT_EQ(rb->root->parent, nullptr);
    }
    check_subtree(rb->root, nullptr, 0, &min_depth, &max_depth, &keys);
    // Equal black heights with no two reds in a row allow at most one red per black node, so the
    // longest path is at most twice the shortest.
    EXPECT_LE(max_depth, 2 * min_depth) << "unbalanced";
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    return keys;
}

class RbTree : public ::testing::Test {
  protected:
    RedBlackTree *make() { return rb_create(sizeof(IntNode), cmp_int, combine_int, alloc_int, free_int, &cb); }
    RedBlackNode *insert(RedBlackTree *rb, int key, bool *is_new = nullptr)
    {
        // The probe is gone when this returns, so the tree must keep its own copy of the key in
        // the node from alloc_int.
        IntNode probe{};
        probe.key = key;
        bool dummy;
        return rb_insert(rb, &probe.header, is_new ? is_new : &dummy);
    }
    RedBlackNode *find(RedBlackTree *rb, int key)
    {
        IntNode probe{};
        probe.key = key;
        return rb_find(rb, &probe.header);
    }
    std::vector<int> iterate(RedBlackTree *rb, RbOrder order)
    {
        std::vector<int> out;
        // The walk's position is kept in the tree, not in a separate scan object, so one tree
        // supports one walk at a time.
        rb_begin_iterate(rb, order);
        while (RedBlackNode *n = rb_iterate(rb))
            out.push_back(key_of(n));
        return out;
    }
    ScratchContext scratch;
    Callbacks cb;
};

TEST_F(RbTree, AscendingInsertsStayBalanced)
{
    RedBlackTree *rb = make();
    // Ascending keys are the worst case for a tree without rebalancing: it would become a chain
    // 1000 nodes deep. Each check visits the whole tree, so it runs on every 50th insert.
    for (int k = 1; k <= 1000; k++) {
        insert(rb, k);
        if (k % 50 == 0)
            check_tree(rb);
    }
    std::vector<int> expected(1000);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(check_tree(rb), expected);
    EXPECT_EQ(iterate(rb, RB_ORDER_LEFT_RIGHT), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(iterate(rb, RB_ORDER_RIGHT_LEFT), expected);
    EXPECT_EQ(key_of(rb_leftmost(rb)), 1);
    EXPECT_EQ(key_of(find(rb, 777)), 777);
    EXPECT_EQ(find(rb, 1001), nullptr);
}

TEST_F(RbTree, EqualKeysAreMergedThroughTheCombiner)
{
    RedBlackTree *rb = make();
    bool is_new;
    RedBlackNode *first = insert(rb, 5, &is_new);
    EXPECT_TRUE(is_new);
    reinterpret_cast<IntNode *>(first)->merged = 0;
    insert(rb, 3);
    insert(rb, 8);
    // Taken after the three distinct keys, so any node made for the second 5 would show as a
    // difference.
    int allocs = cb.allocs;

    RedBlackNode *again = insert(rb, 5, &is_new);
    EXPECT_FALSE(is_new);
    EXPECT_EQ(again, first);
    EXPECT_EQ(cb.combines, 1);
    EXPECT_EQ(reinterpret_cast<IntNode *>(first)->merged, 1);
    EXPECT_EQ(cb.allocs, allocs) << "no node for a duplicate";
    EXPECT_EQ(iterate(rb, RB_ORDER_LEFT_RIGHT), (std::vector<int>{3, 5, 8}));
}

TEST_F(RbTree, DeletingATwoChildNodeFreesItsSuccessor)
{
    RedBlackTree *rb = make();
    // Inserted in this order, 2 becomes the root with 1 and 3 as its children, and no rotation is
    // needed.
    for (int k : {2, 1, 3})
        insert(rb, k);
    RedBlackNode *root = rb->root;
    ASSERT_EQ(key_of(root), 2);
    // Looked up before the deletion, since afterwards key 3 is found in a different node.
    RedBlackNode *successor = find(rb, 3);

    // A node with two children is not unlinked itself: it takes over its successor's data and the
    // successor's node goes. A pointer held to the successor is therefore stale after this call,
    // while one to the deleted key's node now reads 3.
    rb_delete(rb, root);
    ASSERT_EQ(cb.freed.size(), 1u);
    EXPECT_EQ(cb.freed[0], successor) << "the successor's node leaves the tree";
    EXPECT_EQ(rb->root, root) << "the deleted key's node stays";
    EXPECT_EQ(key_of(root), 3) << "holding its successor's data";
    EXPECT_EQ(check_tree(rb), (std::vector<int>{1, 3}));

    // The random test below relies on this when it passes on the null result of a failed lookup.
    rb_delete(rb, nullptr); // nothing
    EXPECT_EQ(cb.freed.size(), 1u);
}

TEST_F(RbTree, RandomInsertsAndDeletesMatchASet)
{
    RedBlackTree *rb = make();
    std::set<int> model;
    std::mt19937 rng(5);
    for (int i = 0; i < 20000; i++) {
        int key = (int) (rng() % 2000);
        // About two thirds of the steps insert and one third delete. With 2000 possible keys,
        // duplicates and failed lookups both turn up often.
        if (rng() % 3 != 0) {
            bool is_new;
            insert(rb, key, &is_new);
            EXPECT_EQ(is_new, model.insert(key).second);
        } else {
            RedBlackNode *n = find(rb, key);
            // The erase inside the assertion is also what updates the model, so it has to run even
            // when the key is absent.
            ASSERT_EQ(n != nullptr, model.erase(key) == 1) << key;
            rb_delete(rb, n);
        }
        if (i % 1000 == 0)
            check_tree(rb);
    }
    EXPECT_EQ(check_tree(rb), std::vector<int>(model.begin(), model.end()));
    // Delete everything, smallest first.
    while (RedBlackNode *n = rb_leftmost(rb))
        rb_delete(rb, n);
    // Emptying the tree puts the sentinel back at the root, but rb_leftmost reports null to its
    // caller.
    EXPECT_TRUE(is_sentinel(rb->root));
    EXPECT_EQ(rb_leftmost(rb), nullptr);
}

TEST_F(RbTree, FourIterationOrdersOfThreeNodes)
{
    RedBlackTree *rb = make();
    for (int k : {2, 1, 3})
        insert(rb, k);
    ASSERT_EQ(key_of(rb->root), 2);
    const struct {
        RbOrder order;
        std::vector<int> expected;
    } cases[] = {
        {RB_ORDER_LEFT_RIGHT, {1, 2, 3}},
        {RB_ORDER_RIGHT_LEFT, {3, 2, 1}},
        {RB_ORDER_DIRECT, {2, 1, 3}},
        {RB_ORDER_INVERTED, {1, 3, 2}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(iterate(rb, c.order), c.expected) << c.order;
        // After the end every further step returns null.
        EXPECT_EQ(rb_iterate(rb), nullptr);
        EXPECT_EQ(rb_iterate(rb), nullptr);
    }
}

TEST_F(RbTree, OrdersOnALargerTree)
{
    // Direct order lists each node before its subtrees, inverted after them.
    RedBlackTree *rb = make();
    // 101 is prime, so the products 37k mod 101 for k = 1 to 100 hit each of 1 to 100 once, in
    // scattered order: 37, 74, 10 and so on. Zero never occurs, which leaves slot 0 of pos unused.
    for (int k = 1; k <= 100; k++)
        insert(rb, (k * 37) % 101);
    for (RbOrder order : {RB_ORDER_DIRECT, RB_ORDER_INVERTED}) {
        std::vector<int> seq = iterate(rb, order);
        ASSERT_EQ(seq.size(), 100u);
        std::vector<int> pos(101, -1);
        for (size_t i = 0; i < seq.size(); i++)
            pos[seq[i]] = (int) i;
        // The sequence under test was collected in full beforehand, because starting this second
        // walk replaces the tree's iteration state. The walk here just serves to visit every node
        // and look at its children.
        rb_begin_iterate(rb, RB_ORDER_LEFT_RIGHT);
        while (RedBlackNode *n = rb_iterate(rb)) {
            for (RedBlackNode *child : {n->left, n->right}) {
                if (is_sentinel(child))
                    continue;
                if (order == RB_ORDER_DIRECT) {
                    EXPECT_LT(pos[key_of(n)], pos[key_of(child)]);
                } else {
                    EXPECT_GT(pos[key_of(n)], pos[key_of(child)]);
                }
            }
            if (!is_sentinel(n->left) && !is_sentinel(n->right)) {
                EXPECT_LT(pos[key_of(n->left)], pos[key_of(n->right)]) << "left subtree first";
            }
        }
    }
}

TEST_F(RbTree, EmptyTreeAndBadArguments)
{
    RedBlackTree *rb = make();
    EXPECT_EQ(rb_iterate(rb), nullptr) << "before any iteration";
    for (RbOrder order : {RB_ORDER_LEFT_RIGHT, RB_ORDER_RIGHT_LEFT, RB_ORDER_DIRECT, RB_ORDER_INVERTED}) {
        rb_begin_iterate(rb, order);
        EXPECT_EQ(rb_iterate(rb), nullptr);
    }
    EXPECT_EQ(rb_leftmost(rb), nullptr);
    EXPECT_EQ(find(rb, 1), nullptr);

    // An unknown order is refused when the walk begins, not at the first step.
    auto err = catch_error([&] { rb_begin_iterate(rb, static_cast<RbOrder>(4)); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "unrecognized rbtree iteration order: 4");

    insert(rb, 1);
    rb_begin_iterate(rb, RB_ORDER_LEFT_RIGHT);
    // Nodes carry the walk's progress in iter_state. An impossible value in the root makes the
    // next step raise an error instead of returning a node.
    rb->root->iter_state = 9;
    err = catch_error([&] { rb_iterate(rb); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "unrecognized rbtree node state: 9");
}

} // namespace
