/*
 * Red-black tree of caller-defined nodes: each node record begins with a
 * RedBlackNode header, the caller supplies comparison, merging of duplicate
 * keys and node allocation; the tree never allocates nodes by itself.
 * Iteration keeps its progress in the nodes, so only one iteration per tree
 * can be in progress, and the tree must not change during it.
 */
#pragma once

#include "corvex.h"

#define RB_ITER_INITIAL 0
#define RB_ITER_FIRST_DONE 1
#define RB_ITER_SECOND_DONE 2
#define RB_ITER_THIRD_DONE 3

#define RB_BLACK 0
#define RB_RED 1

/* The header that begins every node; the caller's data follows it. */
struct RedBlackNode {
    uint8 iter_state;
    uint8 color;
    RedBlackNode *left;   /* or the sentinel */
    RedBlackNode *right;  /* or the sentinel */
    RedBlackNode *parent; /* null for the root */
};

/* Negative, 0 or positive as a (the caller's probe) sorts before, with or after b. */
using rb_comparator = int (*)(const RedBlackNode *a, const RedBlackNode *b, void *arg);
/* Merges a probe equal to an existing node into it. */
using rb_combiner = void (*)(RedBlackNode *existing, const RedBlackNode *newdata, void *arg);
/* Memory for one node of the tree's node size. */
using rb_allocfunc = RedBlackNode *(*)(void *arg);
/* Disposes of a node that left the tree. */
using rb_freefunc = void (*)(RedBlackNode *node, void *arg);

enum RbOrder : int {
    RB_ORDER_LEFT_RIGHT = 0, /* ascending */
    RB_ORDER_RIGHT_LEFT = 1, /* descending */
    RB_ORDER_DIRECT = 2,     /* a node before its subtrees, left first */
    RB_ORDER_INVERTED = 3,   /* both subtrees, left first, before the node */
};

struct RedBlackTree {
    RedBlackNode *root; /* or the sentinel */
    RedBlackNode *cursor;
    RedBlackNode *(*iterate)(RedBlackTree *rb);
    Size node_size; /* whole node, header included */
    rb_comparator compare;
    rb_combiner combine;
    rb_allocfunc alloc_node;
    rb_freefunc free_node; /* may be null */
    void *callback_arg;
};

/* An empty tree, allocated in CurrentMemoryContext. */
RedBlackTree *rb_create(Size node_size, rb_comparator compare, rb_combiner combine,
                        rb_allocfunc alloc_node, rb_freefunc free_node, void *arg);

/* The node equal to the probe, or null. */
RedBlackNode *rb_find(RedBlackTree *rb, const RedBlackNode *data);
/* The smallest node, or null for an empty tree. */
RedBlackNode *rb_leftmost(RedBlackTree *rb);

/*
 * Enters the probe's key: an equal node gets the probe combined into it
 * (*is_new false); otherwise a new node from alloc_node receives a copy of
 * the probe's data (*is_new true). Returns the node now holding the key.
 */
RedBlackNode *rb_insert(RedBlackTree *rb, const RedBlackNode *data, bool *is_new);

/*
 * Removes the key held by node. When node has two children its successor's
 * data moves into it and the successor's node is the one freed, so callers
 * holding node pointers must expect the two to differ.
 */
void rb_delete(RedBlackTree *rb, RedBlackNode *node);

/* Starts an iteration (abandoning any previous one); rb_iterate returns null at the end. */
void rb_begin_iterate(RedBlackTree *rb, RbOrder order);
RedBlackNode *rb_iterate(RedBlackTree *rb);
