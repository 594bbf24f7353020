/*
 * Operators on queries: AND, OR and NOT of queries, the item count, the
 * total order of the B-tree class, the 64-bit operand signature and the
 * containment tests built on it.
 */
#include "corvex.h"

#include "miscadmin.h"

#include "tsearch/ts_utils.h"
#include "utils/fmgrprotos.h"

namespace {

// Puts a new operator node over the trees of both queries and flattens the result into a new
// query. An empty side drops out and the other is returned as it is, so no operator is left with a
// missing operand.
TSQuery join_tsquery(FunctionCallFrame *fcinfo, int8 oper)
{
    TSQuery a = QX_GETARG_TSQUERY_COPY(0);
    TSQuery b = QX_GETARG_TSQUERY_COPY(1);
    if (b->size == 0)
        return a;
    if (a->size == 0)
        return b;
    auto *res = (QTNode *) palloc0(sizeof(QTNode));
    // The root's item is allocated here, so QTNFree has to release it. The items below belong to a
    // and b and carry no such flag.
    res->flags |= QTN_NEEDFREE;
    res->valnode = (QueryItem *) palloc0(sizeof(QueryItem));
    res->valnode->type = ITEM_OPERATOR;
    res->valnode->qoperator.oper = oper;
    res->child = (QTNode **) palloc0(sizeof(QTNode *) * 2);
    // The second argument becomes the first child and so is stored directly after the operator,
    // with the first argument following it.
    res->child[0] = QT2QTN(GETQUERY(b), GETOPERAND(b));
    res->child[1] = QT2QTN(GETQUERY(a), GETOPERAND(a));
    res->nchild = 2;
    TSQuery query = QTN2QT(res);
    // The children point into a and b, so the new query is built first, then the tree is freed,
    // and the two copies go last.
    QTNFree(res);
    pfree(a);
    pfree(b);
    return query;
}

// Orders by item count, then by size in bytes, and walks the trees only when both agree. The trees
// are not sorted first, so a & b and b & a can compare as different.
int compare_queries(FunctionCallFrame *fcinfo)
{
    TSQuery a = QX_GETARG_TSQUERY_COPY(0);
    TSQuery b = QX_GETARG_TSQUERY_COPY(1);
    int res;
    if (a->size != b->size) {
        res = a->size < b->size ? -1 : 1;
    } else if (VARSIZE(a) != VARSIZE(b)) {
        res = VARSIZE(a) < VARSIZE(b) ? -1 : 1;
    } else if (a->size > 0) {
        QTNode *an = QT2QTN(GETQUERY(a), GETOPERAND(a));
        QTNode *bn = QT2QTN(GETQUERY(b), GETOPERAND(b));
        res = QTNodeCompare(an, bn);
        QTNFree(an);
        QTNFree(bn);
    } else {
        res = 0;
    }
    pfree(a);
    pfree(b);
    return res;
}

// Tests whether every operand of ex also occurs in query. Operators are ignored, and operands are
// matched by CRC alone, not by their text.
bool mcontains(TSQuery query, TSQuery ex)
{
    if (query->size < ex->size)
        return false;
    TSQuerySign sq = makeTSQuerySign(query);
    TSQuerySign se = makeTSQuerySign(ex);
    // A bit of ex that query lacks proves that an operand is missing, which saves the nested
    // loops. The reverse proves nothing, since operands can share a bit.
    if ((sq & se) != se)
        return false;
    QueryItem *iq = GETQUERY(query);
    QueryItem *ie = GETQUERY(ex);
    /* each operand of ex against all of query */
    for (int i = 0; i < ex->size; i++) {
        // The work grows with the product of both sizes, so a cancel request is honoured once per
        // item of ex.
        CHECK_FOR_INTERRUPTS();
        if (ie[i].type != ITEM_OPERAND)
            continue;
        bool found = false;
        for (int j = 0; j < query->size && !found; j++)
            found = iq[j].type == ITEM_OPERAND && ie[i].qoperand.valcrc == iq[j].qoperand.valcrc;
        if (!found)
            return false;
    }
    return true;
}

} // namespace

// Operators set no bit, so a & b and a | b have the same signature, and an empty query has
// signature 0.
TSQuerySign makeTSQuerySign(TSQuery a)
{
    QueryItem *ptr = GETQUERY(a);
    TSQuerySign sign = 0;
    for (int i = 0; i < a->size; i++) {
        // The cast to unsigned keeps the shift between 0 and 63 even for a negative CRC: 70 gives
        // bit 6, and -1 becomes 4294967295 and gives bit 63.
        if (ptr->type == ITEM_OPERAND)
            sign |= ((TSQuerySign) 1) << ((uint32) ptr->qoperand.valcrc % 64);
        ptr++;
    }
    return sign;
}

Datum tsquery_and(QX_FUNCTION_ARGS) { QX_RETURN_POINTER(join_tsquery(fcinfo, OPER_AND)); }
Datum tsquery_or(QX_FUNCTION_ARGS) { QX_RETURN_POINTER(join_tsquery(fcinfo, OPER_OR)); }

// Negates by placing a one-child node above the query's tree; an empty query is returned
// unchanged. Ownership and the order of freeing are as in join_tsquery.
Datum tsquery_not(QX_FUNCTION_ARGS)
{
    TSQuery a = QX_GETARG_TSQUERY_COPY(0);
    if (a->size == 0)
        QX_RETURN_POINTER(a);
    auto *res = (QTNode *) palloc0(sizeof(QTNode));
    res->flags |= QTN_NEEDFREE;
    res->valnode = (QueryItem *) palloc0(sizeof(QueryItem));
    res->valnode->type = ITEM_OPERATOR;
    res->valnode->qoperator.oper = OPER_NOT;
    res->child = (QTNode **) palloc0(sizeof(QTNode *));
    res->child[0] = QT2QTN(GETQUERY(a), GETOPERAND(a));
    res->nchild = 1;
    TSQuery query = QTN2QT(res);
    QTNFree(res);
    pfree(a);
    QX_RETURN_POINTER(query);
}

// Operators count as well as operands, so a & b gives 3.
Datum tsquery_numnode(QX_FUNCTION_ARGS)
{
    TSQuery query = QX_GETARG_TSQUERY(0);
    int nnode = query->size;
    TS_FREE_IF_COPY(query, 0);
    QX_RETURN_INT32(nnode);
}

// All six comparison operators and tsquery_cmp take their answer from compare_queries, which keeps
// them consistent with one another as a B-tree class requires.
Datum tsquery_lt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_queries(fcinfo) < 0); }
Datum tsquery_le(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_queries(fcinfo) <= 0); }
Datum tsquery_eq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_queries(fcinfo) == 0); }
Datum tsquery_ne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_queries(fcinfo) != 0); }
Datum tsquery_ge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_queries(fcinfo) >= 0); }
Datum tsquery_gt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_queries(fcinfo) > 0); }
Datum tsquery_cmp(QX_FUNCTION_ARGS) { QX_RETURN_INT32(compare_queries(fcinfo)); }

Datum tsq_mcontains(QX_FUNCTION_ARGS)
{
    TSQuery query = QX_GETARG_TSQUERY(0);
    TSQuery ex = QX_GETARG_TSQUERY(1);
    bool res = mcontains(query, ex);
    TS_FREE_IF_COPY(query, 0);
    TS_FREE_IF_COPY(ex, 1);
    QX_RETURN_BOOL(res);
}

// The same test with the arguments swapped. The argument numbers given to TS_FREE_IF_COPY are
// swapped too, since each must name the argument its value came from.
Datum tsq_mcontained(QX_FUNCTION_ARGS)
{
    TSQuery ex = QX_GETARG_TSQUERY(0);
    TSQuery query = QX_GETARG_TSQUERY(1);
    bool res = mcontains(query, ex);
    TS_FREE_IF_COPY(ex, 0);
    TS_FREE_IF_COPY(query, 1);
    QX_RETURN_BOOL(res);
}
