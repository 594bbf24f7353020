/*
 * Query trees: conversion from and to the stored item array, the canonical
 * order (operators before operands, greater codes and CRCs first),
 * flattening of AND and OR chains, splitting back into binary nodes, deep
 * copies and freeing.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "port/qsort.h"
#include "tsearch/ts_utils.h"

#include <algorithm>

// The nodes borrow both items and words from the stored query, which must outlive the tree. The
// item after an operator becomes child 0 and the one at distance left becomes child 1.
QTNode *QT2QTN(QueryItem *in, char *operand)
{
    check_stack_depth();
    auto *node = (QTNode *) palloc0(sizeof(QTNode));
    node->valnode = in;
    if (in->type == ITEM_OPERATOR) {
        node->child = (QTNode **) palloc0(sizeof(QTNode *) * 2);
        node->child[0] = QT2QTN(in + 1, operand);
        node->sign = node->child[0]->sign;
        if (in->qoperator.oper == OPER_NOT) {
            node->nchild = 1;
        } else {
            node->nchild = 2;
            node->child[1] = QT2QTN(in + in->qoperator.left, operand);
            node->sign |= node->child[1]->sign;
        }
    } else if (operand != nullptr) {
        node->word = operand + in->qoperand.distance;
        // One of 32 bits chosen by the CRC, which operators combine with OR on the way up. A CRC
        // of 70 sets bit 6.
        node->sign = 1u << ((uint32) in->qoperand.valcrc % 32);
    }
    return node;
}

// Frees the nodes and child arrays, but an item or word only if its flag says the node owns it;
// others may lie inside a stored query. Null is accepted, for deleted children as well.
void QTNFree(QTNode *in)
{
    if (in == nullptr)
        return;
    check_stack_depth();
    if (in->valnode->type == ITEM_OPERAND && in->word != nullptr && (in->flags & QTN_WORDFREE))
        pfree(in->word);
    if (in->child != nullptr) {
        for (int i = 0; i < in->nchild; i++)
            QTNFree(in->child[i]);
        pfree(in->child);
    }
    if (in->flags & QTN_NEEDFREE)
        pfree(in->valnode);
    pfree(in);
}

// A total order, with -1 meaning that an comes first. Children are compared pairwise by position,
// so two operators compare equal regardless of operand order only if both were sorted.
int QTNodeCompare(QTNode *an, QTNode *bn)
{
    check_stack_depth();
    if (an->valnode->type != bn->valnode->type)
        return an->valnode->type > bn->valnode->type ? -1 : 1;
    if (an->valnode->type == ITEM_OPERATOR) {
        OperatorItem *ao = &an->valnode->qoperator;
        OperatorItem *bo = &bn->valnode->qoperator;
        if (ao->oper != bo->oper)
            return ao->oper > bo->oper ? -1 : 1;
        if (an->nchild != bn->nchild)
            return an->nchild > bn->nchild ? -1 : 1;
        for (int i = 0; i < an->nchild; i++) {
            int res = QTNodeCompare(an->child[i], bn->child[i]);
            if (res != 0)
                return res;
        }
        return 0;
    }
    if (an->valnode->type == ITEM_OPERAND) {
        QueryOperand *ao = &an->valnode->qoperand;
        QueryOperand *bo = &bn->valnode->qoperand;
        if (ao->valcrc != bo->valcrc)
            return ao->valcrc > bo->valcrc ? -1 : 1;
        // Different words can share a CRC, so the text decides in the end.
        return tsCompareString(an->word, (int) ao->length, bn->word, (int) bo->length, false);
    }
    elog(ERROR, "unrecognized QueryItem type: %d", an->valnode->type);
    return 0;
}

namespace {

// The array being sorted holds pointers to nodes, hence the extra dereference.
int cmpQTN(const void *a, const void *b) { return QTNodeCompare(*(QTNode *const *) a, *(QTNode *const *) b); }

} // namespace

void QTNSort(QTNode *in)
{
    check_stack_depth();
    if (in->valnode->type != ITEM_OPERATOR)
        return;
    // Children are sorted first because the order of two operators depends on the order of their
    // own children.
    for (int i = 0; i < in->nchild; i++)
        QTNSort(in->child[i]);
    if (in->nchild > 1)
        qx_qsort(in->child, (size_t) in->nchild, sizeof(QTNode *), cmpQTN);
}

// Differing signatures prove the trees unequal at little cost; equal ones still need the full
// comparison. The signatures of both nodes must therefore be up to date.
bool QTNEq(QTNode *a, QTNode *b)
{
    if (a->sign != b->sign)
        return false;
    return QTNodeCompare(a, b) == 0;
}

// Merges an AND directly under an AND, and an OR under an OR, into one node with many children.
// Children are handled first, so whatever is pulled up is already flat.
void QTNTernary(QTNode *in)
{
    check_stack_depth();
    if (in->valnode->type != ITEM_OPERATOR)
        return;
    for (int i = 0; i < in->nchild; i++)
        QTNTernary(in->child[i]);
    /* NOT is never merged: a double negation stays one. */
    if (in->valnode->qoperator.oper == OPER_NOT)
        return;
    for (int i = 0; i < in->nchild; i++) {
        QTNode *cc = in->child[i];
        if (cc->valnode->type == ITEM_OPERATOR && in->valnode->qoperator.oper == cc->valnode->qoperator.oper) {
            int oldnchild = in->nchild;
            // For (a & b) & c, nchild goes from 2 to 3, c moves from slot 1 to slot 2, and a and b
            // fill slots 0 and 1.
            in->nchild += cc->nchild - 1;
            in->child = (QTNode **) repalloc(in->child, (Size) in->nchild * sizeof(QTNode *));
            if (i + 1 != oldnchild)
                memmove(in->child + i + cc->nchild, in->child + i + 1,
                        (size_t) (oldnchild - i - 1) * sizeof(QTNode *));
            memcpy(in->child + i, cc->child, (size_t) cc->nchild * sizeof(QTNode *));
            // Skips the children just inserted; they are flat and cannot have the same operator as
            // this node.
            i += cc->nchild - 1;
            if (cc->flags & QTN_NEEDFREE)
                pfree(cc->valnode);
            // The grandchildren now hang from in, so only the merged node and its array are freed.
            pfree(cc->child);
            pfree(cc);
        }
    }
}

// Undoes the flattening so that the tree can be stored: pairs are moved into new nodes until two
// children remain. The operands may end up in another order, which AND and OR allow.
void QTNBinary(QTNode *in)
{
    check_stack_depth();
    if (in->valnode->type != ITEM_OPERATOR)
        return;
    for (int i = 0; i < in->nchild; i++)
        QTNBinary(in->child[i]);
    while (in->nchild > 2) {
        auto *nn = (QTNode *) palloc0(sizeof(QTNode));
        nn->valnode = (QueryItem *) palloc0(sizeof(QueryItem));
        nn->child = (QTNode **) palloc0(sizeof(QTNode *) * 2);
        nn->nchild = 2;
        // The new node has an item of its own, which QTNFree must release.
        nn->flags = QTN_NEEDFREE;
        nn->child[0] = in->child[0];
        nn->child[1] = in->child[1];
        nn->sign = nn->child[0]->sign | nn->child[1]->sign;
        nn->valnode->type = in->valnode->type;
        nn->valnode->qoperator.oper = in->valnode->qoperator.oper;
        in->child[0] = nn;
        // The last child fills the freed slot: a b c d becomes (a b) d c, and then ((a b) d) c.
        in->child[1] = in->child[in->nchild - 1];
        in->nchild--;
    }
}

namespace {

// Adds up what QTN2QT has to allocate, with one extra byte per word for its terminator. For cat &
// at that is 3 nodes and 4 + 3 = 7 bytes.
void cntsize(QTNode *in, int *sumlen, int *nnode)
{
    check_stack_depth();
    *nnode += 1;
    if (in->valnode->type == ITEM_OPERATOR) {
        for (int i = 0; i < in->nchild; i++)
            cntsize(in->child[i], sumlen, nnode);
    } else {
        *sumlen += (int) in->valnode->qoperand.length + 1;
    }
}

// Write positions in the new query: the next free item, the start of the word area, from which
// distances are counted, and the next free byte in it.
struct QTN2QTState {
    QueryItem *curitem;
    char *operand;
    char *curoperand;
};

// Writes items in prefix order and words one after another. It checks no bounds, so it depends on
// cntsize having counted the same tree.
void fillQT(QTN2QTState *state, QTNode *in)
{
    check_stack_depth();
    if (in->valnode->type == ITEM_OPERAND) {
        memcpy(state->curitem, in->valnode, sizeof(QueryOperand));
        memcpy(state->curoperand, in->word, in->valnode->qoperand.length);
        // The old distance referred to another query's word area and is replaced. For cat followed
        // by at the distances are 0 and 4.
        state->curitem->qoperand.distance = (uint32) (state->curoperand - state->operand);
        state->curoperand[in->valnode->qoperand.length] = '\0';
        state->curoperand += in->valnode->qoperand.length + 1;
        state->curitem++;
    } else {
        QueryItem *curitem = state->curitem;
        Assert(in->valnode->type == ITEM_OPERATOR);
        Assert(in->nchild <= 2);
        memcpy(state->curitem, in->valnode, sizeof(OperatorItem));
        state->curitem++;
        fillQT(state, in->child[0]);
        if (in->nchild == 2) {
            // The distance to the second child is known only once the whole first subtree is
            // written, so it is filled in through the saved pointer.
            curitem->qoperator.left = (uint32) (state->curitem - curitem);
            fillQT(state, in->child[1]);
        }
    }
}

} // namespace

// Every operator in the tree must have at most two children, so flattened trees go through
// QTNBinary first. The words and items are copied, and the tree remains the caller's to free.
TSQuery QTN2QT(QTNode *in)
{
    int sumlen = 0;
    int nnode = 0;
    cntsize(in, &sumlen, &nnode);
    Size len = COMPUTESIZE(nnode, sumlen);
    auto out = (TSQuery) palloc0(len);
    SET_VARSIZE(out, (uint32) len);
    out->size = nnode;
    QTN2QTState state;
    state.curitem = GETQUERY(out);
    state.operand = state.curoperand = GETOPERAND(out);
    fillQT(&state, in);
    return out;
}

// The copy owns its items and words even where the original only borrowed them, so it can outlive
// the query the original points into.
QTNode *QTNCopy(QTNode *in)
{
    check_stack_depth();
    auto *out = (QTNode *) palloc(sizeof(QTNode));
    *out = *in;
    out->valnode = (QueryItem *) palloc(sizeof(QueryItem));
    *out->valnode = *in->valnode;
    out->flags |= QTN_NEEDFREE;
    if (in->valnode->type == ITEM_OPERAND) {
        out->word = (char *) palloc((Size) in->valnode->qoperand.length + 1);
        memcpy(out->word, in->word, in->valnode->qoperand.length);
        out->word[in->valnode->qoperand.length] = '\0';
        out->flags |= QTN_WORDFREE;
    } else {
        // Room for at least one pointer is requested, so the size is not zero for an operator
        // without children.
        out->child = (QTNode **) palloc(sizeof(QTNode *) * (Size) std::max(in->nchild, 1));
        for (int i = 0; i < in->nchild; i++)
            out->child[i] = QTNCopy(in->child[i]);
    }
    return out;
}

// Clears the given flags in the whole tree. Clearing the ownership flags would make QTNFree leave
// that memory behind.
void QTNClearFlags(QTNode *in, uint32 flags)
{
    check_stack_depth();
    in->flags &= ~flags;
    if (in->valnode->type != ITEM_OPERAND) {
        for (int i = 0; i < in->nchild; i++)
            QTNClearFlags(in->child[i], flags);
    }
}
