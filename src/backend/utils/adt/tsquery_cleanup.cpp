/*
 * Cleanup passes over query item arrays: removing the NOT parts (what an
 * index can check) and removing stop-word placeholders after query
 * building. Both go through a small binary tree and write a new array.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "tsearch/ts_utils.h"

namespace {

// Nodes borrow their items: valnode points into the caller's array, so that array has to stay in
// place until plaintree has copied the surviving items out.
struct CleanNode {
    CleanNode *left;
    CleanNode *right;
    QueryItem *valnode;
};

/* Right is the subtree at item + 1, left the one at item + distance. */
CleanNode *maketree(QueryItem *in)
{
    check_stack_depth();
    auto *node = (CleanNode *) palloc(sizeof(CleanNode));
    node->valnode = in;
    node->right = node->left = nullptr;
    if (in->type == ITEM_OPERATOR) {
        node->right = maketree(in + 1);
        // A NOT has its single operand on the right and a null left. Stop-word placeholders become
        // leaves, just like operands.
        if (in->qoperator.oper != OPER_NOT)
            node->left = maketree(in + in->qoperator.left);
    }
    return node;
}

struct PlainTree {
    QueryItem *ptr;
    int len;
    int cur;
};

// Writes the subtree in prefix order (operator, right side, left side) and frees each node once
// its item is copied, so the tree is gone afterwards.
void plainnode(PlainTree *state, CleanNode *node)
{
    check_stack_depth();
    if (state->cur == state->len) {
        state->len *= 2;
        state->ptr = (QueryItem *) repalloc(state->ptr, (Size) state->len * sizeof(QueryItem));
    }
    memcpy(&state->ptr[state->cur], node->valnode, sizeof(QueryItem));
    if (node->valnode->type == ITEM_OPERAND) {
        state->cur++;
    } else if (node->valnode->qoperator.oper == OPER_NOT) {
        state->ptr[state->cur].qoperator.left = 1;
        state->cur++;
        plainnode(state, node->right);
    } else {
        // The operator's place is kept as an index because the recursive calls may repalloc the
        // array and move it.
        int cur = state->cur;
        state->cur++;
        plainnode(state, node->right);
        // The left side starts where the right side ended. For a & b the operator is at 0 and the
        // right operand at 1, so cur is 2 and the stored distance is 2 - 0 = 2.
        state->ptr[cur].qoperator.left = (uint32) (state->cur - cur);
        plainnode(state, node->left);
    }
    pfree(node);
}

// Consumes the tree and returns a newly allocated array. A null root gives a null array and length
// 0.
QueryItem *plaintree(CleanNode *root, int32 *len)
{
    PlainTree pl;
    pl.cur = 0;
    pl.len = 16;
    if (root != nullptr && (root->valnode->type == ITEM_OPERAND || root->valnode->type == ITEM_OPERATOR)) {
        pl.ptr = (QueryItem *) palloc((Size) pl.len * sizeof(QueryItem));
        plainnode(&pl, root);
    } else {
        pl.ptr = nullptr;
    }
    *len = pl.cur;
    return pl.ptr;
}

// Accepts null, which lets it free NOT nodes and nodes whose sides were already removed.
void freetree(CleanNode *node)
{
    check_stack_depth();
    if (node == nullptr)
        return;
    freetree(node->left);
    freetree(node->right);
    pfree(node);
}

/* A binary node after its sides were cleaned: gone with both, the other side for one. */
CleanNode *keep_remaining_sides(CleanNode *node)
{
    if (node->left == nullptr && node->right == nullptr) {
        pfree(node);
        return nullptr;
    }
    if (node->left == nullptr || node->right == nullptr) {
        CleanNode *res = node->left != nullptr ? node->left : node->right;
        pfree(node);
        return res;
    }
    return node;
}

/* Without the NOT parts: a removed side of an OR removes the OR, of an AND leaves the other side. */
CleanNode *clean_NOT_intree(CleanNode *node)
{
    check_stack_depth();
    if (node->valnode->type == ITEM_OPERAND)
        return node;
    if (node->valnode->qoperator.oper == OPER_NOT) {
        freetree(node);
        return nullptr;
    }
    if (node->valnode->qoperator.oper == OPER_OR) {
        node->left = clean_NOT_intree(node->left);
        node->right = clean_NOT_intree(node->right);
        if (node->left == nullptr || node->right == nullptr) {
            // One side may have survived, so the whole subtree is freed here and not just the
            // node.
            freetree(node);
            return nullptr;
        }
        return node;
    }
    node->left = clean_NOT_intree(node->left);
    node->right = clean_NOT_intree(node->right);
    return keep_remaining_sides(node);
}

// Drops stop words from the leaves upward. Unlike in clean_NOT_intree, an OR that loses one side
// keeps the other, and a NOT goes only when its operand is gone.
CleanNode *clean_fakeval_intree(CleanNode *node)
{
    check_stack_depth();
    if (node->valnode->type == ITEM_OPERAND)
        return node;
    if (node->valnode->type == ITEM_STOPWORD) {
        pfree(node);
        return nullptr;
    }
    Assert(node->valnode->type == ITEM_OPERATOR);
    if (node->valnode->qoperator.oper == OPER_NOT) {
        node->right = clean_fakeval_intree(node->right);
        if (node->right == nullptr) {
            pfree(node);
            return nullptr;
        }
        return node;
    }
    node->left = clean_fakeval_intree(node->left);
    node->right = clean_fakeval_intree(node->right);
    return keep_remaining_sides(node);
}

} // namespace

// The input array is read but not freed. A query made up of NOT parts alone yields null with *len
// set to 0.
QueryItem *clean_NOT(QueryItem *ptr, int32 *len)
{
    CleanNode *root = maketree(ptr);
    return plaintree(clean_NOT_intree(root), len);
}

QueryItem *clean_fakeval(QueryItem *ptr, int32 *len)
{
    CleanNode *root = maketree(ptr);
    CleanNode *resroot = clean_fakeval_intree(root);
    // Nothing is left to search for, so the user gets a notice, not an error, and the caller sees
    // an empty result.
    if (resroot == nullptr) {
        ereport(NOTICE, (errmsg("text-search query contains only stop words or doesn't contain lexemes, ignored")));
        *len = 0;
        return nullptr;
    }
    return plaintree(resroot, len);
}
