/*
 * Red-black tree with one process-wide sentinel standing for every missing
 * child, so that the balancing code needs no null checks. Deletion writes
 * the sentinel's parent link, which is why it is not a constant.
 */
#include "corvex.h"

#include "lib/rbtree.h"

namespace {

// Maintains a balanced search tree whose nodes begin with a RedBlackNode header followed by the
// caller's payload. Insertion and deletion descend with the caller's comparator, relink nodes and
// then repair the colours by recolouring and rotating, so that no red node has a red child and
// every path down holds equally many black nodes. A walk is prepared by rb_begin_iterate and
// advanced by rb_iterate; its position lives in the tree's cursor and in a state kept in each
// node, so a tree supports one walk at a time. The sentinel must stay black, because the repairs
// read its colour.
RedBlackNode sentinel = {RB_ITER_INITIAL, RB_BLACK, &sentinel, &sentinel, nullptr};

#define RBNIL (&sentinel)

// The payload starts right after the header, so links, colour and iteration state of dest are left
// as they are.
void rb_copy_data(RedBlackTree *rb, RedBlackNode *dest, const RedBlackNode *src)
{
    memcpy(dest + 1, src + 1, rb->node_size - sizeof(RedBlackNode));
}

/*
 * Puts x's child on the Away side in x's place, x becoming its child on the
 * Toward side: a left rotation moves the right child up, a right rotation
 * the left one.
 */
template <RedBlackNode *RedBlackNode::*Away, RedBlackNode *RedBlackNode::*Toward>
void rb_rotate(RedBlackTree *rb, RedBlackNode *x)
{
    RedBlackNode *y = x->*Away;

    // The subtree between x and y changes parent but keeps its place in the sort order. It may be
    // the sentinel, whose parent link is then left alone.
    x->*Away = y->*Toward;
    if (y->*Toward != RBNIL)
        (y->*Toward)->parent = x;
    if (y != RBNIL)
        y->parent = x->parent;
    // A null parent marks the root, so the tree's root pointer is updated instead of a child link.
    if (x->parent != nullptr) {
        if (x == x->parent->left)
            x->parent->left = y;
        else
            x->parent->right = y;
    } else {
        rb->root = y;
    }
    y->*Toward = x;
    if (x != RBNIL)
        x->parent = y;
}

void rb_rotate_left(RedBlackTree *rb, RedBlackNode *x)
{
    rb_rotate<&RedBlackNode::right, &RedBlackNode::left>(rb, x);
}

void rb_rotate_right(RedBlackTree *rb, RedBlackNode *x)
{
    rb_rotate<&RedBlackNode::left, &RedBlackNode::right>(rb, x);
}

/* Restores the colour rules after x was linked in red. */
void rb_insert_fixup(RedBlackTree *rb, RedBlackNode *x)
{
    // A red parent is never the root, which is black between operations, so the grandparent read
    // below exists.
    while (x != rb->root && x->parent->color == RB_RED) {
        if (x->parent == x->parent->parent->left) {
            RedBlackNode *uncle = x->parent->parent->right;

            // With a red uncle, both move to black and the grandparent to red. Black counts stay
            // equal, but the grandparent may now clash with its own parent, so the loop goes on
            // from there.
            if (uncle->color == RB_RED) {
                x->parent->color = RB_BLACK;
                uncle->color = RB_BLACK;
                x->parent->parent->color = RB_RED;
                x = x->parent->parent;
            } else {
                // An inner child is first rotated to the outside, because the single rotation
                // below only repairs a straight line.
                if (x == x->parent->right) {
                    x = x->parent;
                    rb_rotate_left(rb, x);
                }
                // Adding 1, 2, 3 in order reaches the mirrored form of this step: 2 turns black, 1
                // turns red, and a left rotation at 1 puts 2 on top with red children 1 and 3.
                x->parent->color = RB_BLACK;
                x->parent->parent->color = RB_RED;
                rb_rotate_right(rb, x->parent->parent);
            }
        } else {
            RedBlackNode *uncle = x->parent->parent->left;

            if (uncle->color == RB_RED) {
                x->parent->color = RB_BLACK;
                uncle->color = RB_BLACK;
                x->parent->parent->color = RB_RED;
                x = x->parent->parent;
            } else {
                if (x == x->parent->left) {
                    x = x->parent;
                    rb_rotate_right(rb, x);
                }
                x->parent->color = RB_BLACK;
                x->parent->parent->color = RB_RED;
                rb_rotate_left(rb, x->parent->parent);
            }
        }
    }
    // The recolouring may have left the root red. Blackening it adds one black node to every path
    // alike, so the counts remain equal.
    rb->root->color = RB_BLACK;
}

/* Restores the colour rules after a black node was unlinked above x. */
void rb_delete_fixup(RedBlackTree *rb, RedBlackNode *x)
{
    // Paths through x are one black node short. Each pass either ends the shortage or moves it up
    // to the parent, and it disappears at the root.
    while (x != rb->root && x->color == RB_BLACK) {
        if (x == x->parent->left) {
            // The sibling cannot be the sentinel: its side has at least one more black node than
            // the side of x.
            RedBlackNode *w = x->parent->right;

            // A red sibling has black children, so rotating it up gives x a black sibling and
            // leads to one of the cases below.
            if (w->color == RB_RED) {
                w->color = RB_BLACK;
                x->parent->color = RB_RED;
                rb_rotate_left(rb, x->parent);
                w = x->parent->right;
            }
            // Reddening the sibling makes both sides equally short, so the shortage moves to the
            // parent. If the parent is red, the loop stops and the last line blackens it.
            if (w->left->color == RB_BLACK && w->right->color == RB_BLACK) {
                w->color = RB_RED;
                x = x->parent;
            } else {
                // Here the red child of the sibling is the one nearer to x. Rotating at the
                // sibling puts a red node on the far side, which the final rotation needs.
                if (w->right->color == RB_BLACK) {
                    w->left->color = RB_BLACK;
                    w->color = RB_RED;
                    rb_rotate_right(rb, w);
                    w = x->parent->right;
                }
                // The sibling takes over the parent's colour and place, while the old parent turns
                // black on the side of x and supplies the missing node. Nothing changes for the
                // tree above.
                w->color = x->parent->color;
                x->parent->color = RB_BLACK;
                w->right->color = RB_BLACK;
                rb_rotate_left(rb, x->parent);
                // Ends the loop, as the shortage is gone.
                x = rb->root;
            }
        } else {
            RedBlackNode *w = x->parent->left;

            if (w->color == RB_RED) {
                w->color = RB_BLACK;
                x->parent->color = RB_RED;
                rb_rotate_right(rb, x->parent);
                w = x->parent->left;
            }
            if (w->right->color == RB_BLACK && w->left->color == RB_BLACK) {
                w->color = RB_RED;
                x = x->parent;
            } else {
                if (w->left->color == RB_BLACK) {
                    w->right->color = RB_BLACK;
                    w->color = RB_RED;
                    rb_rotate_left(rb, w);
                    w = x->parent->left;
                }
                w->color = x->parent->color;
                x->parent->color = RB_BLACK;
                w->left->color = RB_BLACK;
                rb_rotate_right(rb, x->parent);
                x = rb->root;
            }
        }
    }
    // A red x makes up for the missing black node simply by turning black.
    x->color = RB_BLACK;
}

/*
 * Iteration steps. Each works from the cursor: descending makes a child the
 * cursor in its initial state, climbing makes the parent the cursor; above
 * the root the iteration is over and the cursor stays on the root.
 */

qx_attribute_noreturn void bad_state(const RedBlackNode *node)
{
    elog(ERROR, "unrecognized rbtree node state: %d", node->iter_state);
    qx_unreachable();
}

// Resetting the state on entry discards whatever an earlier walk left in the node, so no pass over
// the whole tree is needed beforehand.
inline RedBlackNode *descend(RedBlackNode *child)
{
    child->iter_state = RB_ITER_INITIAL;
    return child;
}

/*
 * In-order walk, left subtree first (ascending) or right subtree first
 * (descending): the two orders are mirror images.
 */
template <bool LeftFirst>
RedBlackNode *rb_inorder_iterator(RedBlackTree *rb)
{
    RedBlackNode *node = rb->cursor;

    for (;;) {
        RedBlackNode *first = LeftFirst ? node->left : node->right;
        RedBlackNode *second = LeftFirst ? node->right : node->left;
        // In a tree with 2 above 1 and 3, the ascending walk enters 1 and returns it, climbs to 2
        // and returns it, enters 3 and returns it, then climbs to 2 in its third state and ends.
        switch (node->iter_state) {
        case RB_ITER_INITIAL:
            if (first == RBNIL) {
                // Without a first subtree the node itself is next, and the state skips ahead so
                // that the following call turns to the second subtree.
                node->iter_state = RB_ITER_SECOND_DONE;
                rb->cursor = node;
                return node;
            }
            node->iter_state = RB_ITER_FIRST_DONE;
            node = descend(first);
            continue;
        case RB_ITER_FIRST_DONE:
            node->iter_state = RB_ITER_SECOND_DONE;
            rb->cursor = node;
            return node;
        case RB_ITER_SECOND_DONE:
            if (second != RBNIL) {
                node->iter_state = RB_ITER_THIRD_DONE;
                node = descend(second);
                continue;
            }
            break;
        case RB_ITER_THIRD_DONE:
            break;
        default:
            bad_state(node);
        }
        /* climb */
        if (node->parent == nullptr) {
            rb->cursor = node;
            return nullptr;
        }
        node = node->parent;
    }
}

// Returns a node before its subtrees, left before right: for 2 above 1 and 3 the order is 2, 1, 3.
RedBlackNode *rb_direct_iterator(RedBlackTree *rb)
{
    RedBlackNode *node = rb->cursor;

    for (;;) {
        switch (node->iter_state) {
        case RB_ITER_INITIAL:
            node->iter_state = RB_ITER_FIRST_DONE;
            rb->cursor = node;
            return node;
        case RB_ITER_FIRST_DONE:
            if (node->left != RBNIL) {
                node->iter_state = RB_ITER_SECOND_DONE;
                node = descend(node->left);
                continue;
            }
            [[fallthrough]];
        case RB_ITER_SECOND_DONE:
            if (node->right != RBNIL) {
                node->iter_state = RB_ITER_THIRD_DONE;
                node = descend(node->right);
                continue;
            }
            break;
        case RB_ITER_THIRD_DONE:
            break;
        default:
            bad_state(node);
        }
        if (node->parent == nullptr) {
            rb->cursor = node;
            return nullptr;
        }
        node = node->parent;
    }
}

// Returns a node after both of its subtrees: for 2 above 1 and 3 the order is 1, 3, 2.
RedBlackNode *rb_inverted_iterator(RedBlackTree *rb)
{
    RedBlackNode *node = rb->cursor;

    for (;;) {
        switch (node->iter_state) {
        case RB_ITER_INITIAL:
            if (node->left != RBNIL) {
                node->iter_state = RB_ITER_FIRST_DONE;
                node = descend(node->left);
                continue;
            }
            [[fallthrough]];
        case RB_ITER_FIRST_DONE:
            if (node->right != RBNIL) {
                node->iter_state = RB_ITER_SECOND_DONE;
                node = descend(node->right);
                continue;
            }
            // Set before returning, so the next call climbs from this node instead of returning it
            // again.
            node->iter_state = RB_ITER_THIRD_DONE;
            rb->cursor = node;
            return node;
        case RB_ITER_SECOND_DONE:
            node->iter_state = RB_ITER_THIRD_DONE;
            rb->cursor = node;
            return node;
        case RB_ITER_THIRD_DONE:
            break;
        default:
            bad_state(node);
        }
        if (node->parent == nullptr) {
            rb->cursor = node;
            return nullptr;
        }
        node = node->parent;
    }
}

} // namespace

RedBlackTree *rb_create(Size node_size, rb_comparator compare, rb_combiner combine,
                        rb_allocfunc alloc_node, rb_freefunc free_node, void *arg)
{
    auto rb = palloc_object<RedBlackTree>();

    // node_size counts the header as well as the payload, so it has to be larger than the header
    // alone.
    Assert(node_size > sizeof(RedBlackNode));
    rb->root = RBNIL;
    rb->cursor = RBNIL;
    rb->iterate = nullptr;
    rb->node_size = node_size;
    rb->compare = compare;
    rb->combine = combine;
    rb->alloc_node = alloc_node;
    rb->free_node = free_node;
    rb->callback_arg = arg;
    return rb;
}

// data serves as a probe passed first to the comparator, where a negative result leads left. Null
// means no match; the sentinel is never handed out.
RedBlackNode *rb_find(RedBlackTree *rb, const RedBlackNode *data)
{
    RedBlackNode *node = rb->root;

    while (node != RBNIL) {
        int cmp = rb->compare(data, node, rb->callback_arg);

        if (cmp == 0)
            return node;
        node = cmp < 0 ? node->left : node->right;
    }
    return nullptr;
}

// The smallest entry in comparator order, or null for an empty tree.
RedBlackNode *rb_leftmost(RedBlackTree *rb)
{
    RedBlackNode *node = rb->root;
    RedBlackNode *leftmost = nullptr;

    while (node != RBNIL) {
        leftmost = node;
        node = node->left;
    }
    return leftmost;
}

RedBlackNode *rb_insert(RedBlackTree *rb, const RedBlackNode *data, bool *is_new)
{
    RedBlackNode *current = rb->root;
    RedBlackNode *parent = nullptr;
    // Keeps the last comparison, which later decides on which side of parent the new node is
    // linked.
    int cmp = 0;

    while (current != RBNIL) {
        /* Both children are fetched while the comparison runs: in a large tree each is a cache miss. */
        __builtin_prefetch(current->left);
        __builtin_prefetch(current->right);
        cmp = rb->compare(data, current, rb->callback_arg);
        if (cmp == 0) {
            /* Duplicates are merged, never stored twice. */
            rb->combine(current, data, rb->callback_arg);
            *is_new = false;
            return current;
        }
        parent = current;
        current = cmp < 0 ? current->left : current->right;
    }

    *is_new = true;
    // Memory comes from the caller's allocator, and only when no equal entry was found.
    RedBlackNode *x = rb->alloc_node(rb->callback_arg);
    x->iter_state = RB_ITER_INITIAL;
    x->color = RB_RED;
    x->left = RBNIL;
    x->right = RBNIL;
    x->parent = parent;
    // Copies the payload alone, so the header fields just set are not overwritten by those of
    // data.
    rb_copy_data(rb, x, data);

    if (parent != nullptr) {
        if (cmp < 0)
            parent->left = x;
        else
            parent->right = x;
    } else {
        rb->root = x;
    }

    rb_insert_fixup(rb, x);
    // The fix-up relinks nodes without moving payloads, so x still holds the new entry.
    return x;
}

void rb_delete(RedBlackTree *rb, RedBlackNode *z)
{
    if (z == nullptr || z == RBNIL)
        return;

    /* y is the node that leaves the tree: z itself or its successor. */
    RedBlackNode *y;
    // A node with two children is not unlinked itself. Its successor, the leftmost node of the
    // right subtree, has no left child and is easy to take out.
    if (z->left == RBNIL || z->right == RBNIL) {
        y = z;
    } else {
        y = z->right;
        while (y->left != RBNIL)
            y = y->left;
    }

    // y has at most one real child, which takes its place; with none, x is the sentinel.
    RedBlackNode *x = y->left != RBNIL ? y->left : y->right;

    /* Set even when x is the sentinel: the fix-up climbs from it. */
    x->parent = y->parent;
    if (y->parent != nullptr) {
        if (y == y->parent->left)
            y->parent->left = x;
        else
            y->parent->right = x;
    } else {
        rb->root = x;
    }

    // The successor's payload moves into z. Deleting 2 from 2 above 1 and 3 leaves the entry 3 at
    // the address of z, and pointers to the old node of 3 become invalid.
    if (y != z)
        rb_copy_data(rb, z, y);

    // Taking out a red node changes no black count, so the repair is needed just for a black one.
    if (y->color == RB_BLACK)
        rb_delete_fixup(rb, x);

    // Comes last, once the payload of y has been copied and its colour read. Without a callback
    // the node's memory is left to the caller.
    if (rb->free_node != nullptr)
        rb->free_node(y, rb->callback_arg);
}

void rb_begin_iterate(RedBlackTree *rb, RbOrder order)
{
    // Starting a walk abandons any unfinished one. Resetting the root is enough, as the other
    // nodes are reset when the walk enters them.
    rb->cursor = rb->root;
    if (rb->root != RBNIL)
        rb->root->iter_state = RB_ITER_INITIAL;

    switch (order) {
    case RB_ORDER_LEFT_RIGHT:
        rb->iterate = rb_inorder_iterator<true>;
        break;
    case RB_ORDER_RIGHT_LEFT:
        rb->iterate = rb_inorder_iterator<false>;
        break;
    case RB_ORDER_DIRECT:
        rb->iterate = rb_direct_iterator;
        break;
    case RB_ORDER_INVERTED:
        rb->iterate = rb_inverted_iterator;
        break;
    default:
        elog(ERROR, "unrecognized rbtree iteration order: %d", (int) order);
    }
}

RedBlackNode *rb_iterate(RedBlackTree *rb)
{
    // Covers a walk begun on an empty tree and a call made before any walk was begun.
    if (rb->cursor == RBNIL || rb->iterate == nullptr)
        return nullptr;
    return rb->iterate(rb);
}
