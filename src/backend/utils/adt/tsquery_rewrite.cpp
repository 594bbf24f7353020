/*
 * Query rewriting: every occurrence of a pattern query inside a query is
 * replaced by a substitute, for one pattern given as arguments or for the
 * (pattern, substitute) rows of an SQL statement, applied in order. Trees
 * are flattened and sorted first so that operands of AND and OR match in
 * any order and any subset of a wider AND or OR can match.
 */
#include "corvex.h"

#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "executor/spi.h"
#include "miscadmin.h"
#include "tsearch/ts_utils.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

#include <algorithm>

namespace {

/* Next index tuple of k out of n in lexicographic order; false after the last. */
bool next_combination(int *c, int k, int n)
{
    int i = k - 1;
    while (i >= 0 && c[i] == n - k + i)
        i--;
    if (i < 0)
        return false;
    c[i]++;
    for (int j = i + 1; j < k; j++)
        c[j] = c[j - 1] + 1;
    return true;
}

// Returns a marked copy of the substitute, or null when matches are to be deleted. Each match
// needs its own copy because the tree frees its nodes separately.
QTNode *replacement(QTNode *subs)
{
    if (subs == nullptr)
        return nullptr;
    QTNode *node = QTNCopy(subs);
    // The mark keeps the search out of inserted text. Without it, replacing a by a & b would find
    // the new a and go on without end.
    node->flags |= QTN_NOCHANGE;
    return node;
}

/* One node against the pattern. */
QTNode *findeq(QTNode *node, QTNode *ex, QTNode *subs, bool *isfind)
{
    // The signature combines the bits of all operands below, so a pattern bit the node lacks rules
    // out a match without comparing trees.
    if ((node->sign & ex->sign) != ex->sign || node->valnode->type != ex->valnode->type)
        return node;
    if (node->flags & QTN_NOCHANGE)
        return node;
    if (node->valnode->type == ITEM_OPERATOR) {
        if (node->valnode->qoperator.oper != ex->valnode->qoperator.oper)
            return node;
        if (node->nchild == ex->nchild) {
            if (QTNEq(node, ex)) {
                QTNFree(node);
                *isfind = true;
                return replacement(subs);
            }
        } else if (node->nchild > ex->nchild) {
            int k = ex->nchild;
            int *counters = (int *) palloc(sizeof(int) * (Size) k);
            for (int i = 0; i < k; i++)
                counters[i] = i;
            // A temporary node presents the chosen children to QTNEq. It only borrows them, so
            // just its own arrays and item are freed afterwards.
            QTNode tnode{};
            tnode.valnode = (QueryItem *) palloc(sizeof(QueryItem));
            *tnode.valnode = *ex->valnode;
            tnode.nchild = k;
            tnode.child = (QTNode **) palloc(sizeof(QTNode *) * (Size) k);
            do {
                /* every choice of k of the node's operands: grows combinatorially */
                CHECK_FOR_INTERRUPTS();
                tnode.sign = 0;
                for (int i = 0; i < k; i++) {
                    // The indexes are ascending, so the chosen children keep their sorted order
                    // and line up with the pattern's.
                    tnode.child[i] = node->child[counters[i]];
                    tnode.sign |= tnode.child[i]->sign;
                }
                if (QTNEq(&tnode, ex)) {
                    for (int i = 0; i < k; i++)
                        QTNFree(node->child[counters[i]]);
                    /*
                     * The first chosen slot takes the substitute; the other
                     * chosen ones (all of them when there is none) close up.
                     */
                    int j = 0;
                    int ci = 0;
                    for (int i = 0; i < node->nchild; i++) {
                        if (ci < k && i == counters[ci]) {
                            if (ci == 0 && subs != nullptr) {
                                QTNode *copy = QTNCopy(subs);
                                copy->flags = QTN_NOCHANGE | QTN_NEEDFREE;
                                node->child[j++] = copy;
                            }
                            ci++;
                        } else {
                            node->child[j++] = node->child[i];
                        }
                    }
                    node->nchild = j;
                    *isfind = true;
                    // The substitute took the slot of the first match, which need not be its
                    // sorted place.
                    QTNSort(node);
                    // The search has to stop here: the child array has changed and the saved
                    // indexes no longer fit it.
                    break;
                }
            } while (next_combination(counters, k, node->nchild));
            pfree(tnode.child);
            pfree(tnode.valnode);
            pfree(counters);
        }
    } else {
        // Comparing CRCs first avoids the text comparison for most differing words; QTNEq then
        // settles words whose CRCs agree.
        if (node->valnode->qoperand.valcrc != ex->valnode->qoperand.valcrc)
            return node;
        if (QTNEq(node, ex)) {
            QTNFree(node);
            *isfind = true;
            return replacement(subs);
        }
    }
    return node;
}

// Works from the top down, so a node is compared while its children are still untouched and none
// of them is null. Deleted children are left as null slots for dropvoidsubtree.
QTNode *dofindsubquery(QTNode *root, QTNode *ex, QTNode *subs, bool *isfind)
{
    check_stack_depth();
    root = findeq(root, ex, subs, isfind);
    // The flag is tested again because findeq may have just returned a substitute, whose children
    // must not be searched.
    if (root != nullptr && (root->flags & QTN_NOCHANGE) == 0 && root->valnode->type == ITEM_OPERATOR) {
        for (int i = 0; i < root->nchild; i++) {
            if (root->child[i] != nullptr)
                root->child[i] = dofindsubquery(root->child[i], ex, subs, isfind);
        }
    }
    return root;
}

/* Without empty subtrees: an AND or OR of one child becomes that child. */
QTNode *dropvoidsubtree(QTNode *root)
{
    check_stack_depth();
    if (root == nullptr)
        return nullptr;
    if (root->valnode->type == ITEM_OPERATOR) {
        int j = 0;
        for (int i = 0; i < root->nchild; i++) {
            if (root->child[i] != nullptr) {
                // The cleaned child moves down to slot j. If it turned out empty, j stays and the
                // next child takes that slot.
                root->child[j] = dropvoidsubtree(root->child[i]);
                if (root->child[j] != nullptr)
                    j++;
            }
        }
        root->nchild = j;
        if (j == 0) {
            QTNFree(root);
            return nullptr;
        }
        // A NOT with one child is complete and has to stay, or the meaning would be inverted.
        if (j == 1 && root->valnode->qoperator.oper != OPER_NOT) {
            QTNode *nroot = root->child[0];
            // Only the operator's own memory is freed here, since its child lives on in its place.
            pfree(root->child);
            if (root->flags & QTN_NEEDFREE)
                pfree(root->valnode);
            pfree(root);
            return nroot;
        }
    }
    return root;
}

} // namespace

// A valid query that consists of the header alone, used when a rewrite has removed everything.
TSQuery tsquery_empty()
{
    auto query = (TSQuery) palloc(HDRSIZETQ);
    SET_VARSIZE(query, HDRSIZETQ);
    query->size = 0;
    return query;
}

// Flattening comes before sorting so that b & (c & a) is sorted as one list of three. The tree
// points into q, which must outlive it. An empty q is not allowed, as its first item is read.
QTNode *tsquery_canonical_tree(TSQuery q)
{
    QTNode *tree = QT2QTN(GETQUERY(q), GETOPERAND(q));
    QTNTernary(tree);
    QTNSort(tree);
    return tree;
}

// Consumes the tree; null stands for an empty query. Nodes must be split into pairs first because
// a stored operator can address at most two operands.
TSQuery tsquery_from_tree(QTNode *tree)
{
    if (tree == nullptr)
        return tsquery_empty();
    QTNBinary(tree);
    TSQuery out = QTN2QT(tree);
    QTNFree(tree);
    return out;
}

// Replaces within root, which the caller must exchange for the returned tree. The result can be
// null only when subs is null. isfind may be null if the caller does not need the answer.
QTNode *findsubquery(QTNode *root, QTNode *ex, QTNode *subs, bool *isfind)
{
    bool DidFind = false;
    root = dofindsubquery(root, ex, subs, &DidFind);
    // Null slots and operators reduced to one child arise only from deletion, so with a substitute
    // there is nothing to clean.
    if (subs == nullptr && DidFind)
        root = dropvoidsubtree(root);
    if (isfind != nullptr)
        *isfind = DidFind;
    return root;
}

Datum tsquery_rewrite(QX_FUNCTION_ARGS)
{
    TSQuery query = QX_GETARG_TSQUERY_COPY(0);
    TSQuery ex = QX_GETARG_TSQUERY(1);
    TSQuery subst = QX_GETARG_TSQUERY(2);
    if (query->size == 0 || ex->size == 0)
        QX_RETURN_POINTER(query);

    QTNode *tree = tsquery_canonical_tree(query);
    QTNode *qex = tsquery_canonical_tree(ex);
    // An empty substitute means deletion. Otherwise its tree is merely copied into place, never
    // matched against, so it needs no canonical form.
    QTNode *subs = subst->size > 0 ? QT2QTN(GETQUERY(subst), GETOPERAND(subst)) : nullptr;
    tree = findsubquery(tree, qex, subs, nullptr);
    QTNFree(qex);
    QTNFree(subs);
    // Nodes that were not replaced still point into query, so the result must be built before
    // query is freed.
    TSQuery rewrited = tsquery_from_tree(tree);
    pfree(query);
    QX_RETURN_POINTER(rewrited);
}

Datum tsquery_rewrite_query(QX_FUNCTION_ARGS)
{
    TSQuery query = QX_GETARG_TSQUERY_COPY(0);
    text *in = DatumGetTextPP(QX_GETARG_DATUM(1));
    if (query->size == 0)
        QX_RETURN_POINTER(query);
    // Remembered before SPI_connect, which switches to a memory context of its own that is
    // released by SPI_finish.
    MemoryContext outercontext = CurrentMemoryContext;
    QTNode *tree = tsquery_canonical_tree(query);
    char *buf = text_to_cstring(in);

    SPI_connect();
    SpiPlanPtr plan;
    Portal portal = open_statement_cursor(buf, &plan);

    // The columns are checked before any row is read, because the values below are taken as
    // queries without a further test. This relies on the first batch being loaded when the cursor
    // is opened.
    if (SPI_tuptable == nullptr || SPI_tuptable->tupdesc->natts != 2 ||
        SPI_gettypeid(SPI_tuptable->tupdesc, 1) != TSQUERYOID || SPI_gettypeid(SPI_tuptable->tupdesc, 2) != TSQUERYOID)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("ts_rewrite query must return two tsquery columns")));

    // Works through the rows in batches, each row acting on the result of those before it. Once
    // tree is null, nothing is left to rewrite and the loops end.
    while (SPI_processed > 0 && tree != nullptr) {
        for (uint32 i = 0; i < SPI_processed && tree != nullptr; i++) {
            bool isnull;
            Datum qdata = SPI_getbinval(SPI_tuptable->vals[i], SPI_tuptable->tupdesc, 1, &isnull);
            if (isnull)
                continue;
            Datum sdata = SPI_getbinval(SPI_tuptable->vals[i], SPI_tuptable->tupdesc, 2, &isnull);
            // A null substitute skips the row; deleting a match takes an empty query instead.
            if (isnull)
                continue;
            TSQuery qtex = DatumGetTSQuery(qdata);
            TSQuery qtsubs = DatumGetTSQuery(sdata);
            // An empty pattern has no first item from which a tree could be built.
            if (qtex->size == 0)
                continue;
            QTNode *qex = tsquery_canonical_tree(qtex);
            QTNode *qsubs = qtsubs->size > 0 ? QT2QTN(GETQUERY(qtsubs), GETOPERAND(qtsubs)) : nullptr;
            /* The rewritten tree must outlive the interface's memory. */
            MemoryContext oldcontext = MemoryContextSwitchTo(outercontext);
            tree = findsubquery(tree, qex, qsubs, nullptr);
            MemoryContextSwitchTo(oldcontext);
            QTNFree(qex);
            QTNFree(qsubs);
            if (tree != nullptr) {
                // The mark protects inserted text only within one row, so later rows may rewrite
                // it.
                QTNClearFlags(tree, QTN_NOCHANGE);
                // A replaced child may be out of order among its siblings, and the next pattern is
                // compared by position.
                QTNSort(tree);
            }
        }
        SPI_freetuptable(SPI_tuptable);
        SPI_cursor_fetch(portal, true, 100);
    }
    // Every pass above ends with a fetch, so one last batch is still held here.
    SPI_freetuptable(SPI_tuptable);
    SPI_cursor_close(portal);
    SPI_freeplan(plan);
    SPI_finish();

    // Built after SPI_finish, when the outer context is current again, so that the result
    // survives.
    TSQuery rewrited = tsquery_from_tree(tree);
    pfree(buf);
    pfree(query);
    QX_RETURN_POINTER(rewrited);
}
