/*
 * Query evaluation: the evaluator over prefix-order items with an operand
 * callback, the required-match test of index support, and the document
 * callback behind the match operators (binary search, prefix walk, weight
 * test).
 */
#include "corvex.h"

#include "miscadmin.h"
#include "tsearch/ts_type.h"
#include "utils/fmgrprotos.h"

namespace {

/* What the document callback looks at. */
struct DocumentCheck {
    // The entries arrb to arre, arre being one past the last, must be in ascending tsCompareString
    // order, or the binary search in checkcondition_str misses lexemes.
    WordEntry *arrb;
    WordEntry *arre;
    // Base address for the pos offset of each entry, as operand is for the distance offset of each
    // query operand.
    char *values;
    char *operand;
};

/* Whether some position of the entry carries a weight of the operand's mask; none without positions. */
bool checkclass_str(DocumentCheck *chkval, WordEntry *val, QueryOperand *item)
{
    int len = POSDATALEN_AT(chkval->values, val);
    WordEntryPos *ptr = POSDATAPTR_AT(chkval->values, val);
    for (int i = 0; i < len; i++) {
        // Weight w is bit 1 << w of the mask: a mask of 8 accepts positions of weight 3, a mask of
        // 12 those of weight 2 or 3.
        if (item->weight & (1 << WEP_GETWEIGHT(ptr[i])))
            return true;
    }
    return false;
}

/* The entry satisfies the operand: its weight restriction, unless the entry has no positions. */
bool entry_matches(DocumentCheck *chkval, WordEntry *entry, QueryOperand *val)
{
    // A mask of 0 means the operand has no restriction.
    if (val->weight != 0 && entry->haspos)
        return checkclass_str(chkval, entry, val);
    return true;
}

// Binary search for the exact lexeme, then, for a prefix operand that is still unsatisfied, a walk
// over the entries that begin with it.
bool checkcondition_str(void *checkval, QueryOperand *val)
{
    auto *chkval = static_cast<DocumentCheck *>(checkval);
    WordEntry *StopLow = chkval->arrb;
    WordEntry *StopHigh = chkval->arre;
    WordEntry *StopMiddle = StopHigh;
    bool res = false;
    const char *text = chkval->operand + val->distance;
    while (StopLow < StopHigh) {
        StopMiddle = StopLow + (StopHigh - StopLow) / 2;
        int difference =
            tsCompareString(text, (int) val->length, chkval->values + StopMiddle->pos, (int) StopMiddle->len, false);
        if (difference == 0) {
            // An exact hit may still fail the weight test. The search ends either way, and
            // StopMiddle stays on the hit so that the prefix walk can go on from there.
            res = entry_matches(chkval, StopMiddle, val);
            break;
        } else if (difference > 0) {
            StopLow = StopMiddle + 1;
        } else {
            StopHigh = StopMiddle;
        }
    }
    if (!res && val->prefix) {
        /* Every lexeme that begins with the operand follows the place where the search stopped. */
        if (StopLow >= StopHigh)
            StopMiddle = StopHigh;
        // Matching entries are adjacent, so the walk ends at the first one without the prefix. For
        // the prefix "ca" over "cat", "cats", "dog" the search narrows to index 0, and the walk
        // tries "cat", then "cats".
        while (!res && StopMiddle < chkval->arre &&
               tsCompareString(text, (int) val->length, chkval->values + StopMiddle->pos, (int) StopMiddle->len,
                               true) == 0) {
            res = entry_matches(chkval, StopMiddle, val);
            StopMiddle++;
        }
    }
    return res;
}

bool match_vq(TSVector val, TSQuery query)
{
    // Without this test a query such as !a would come out true for an empty document.
    if (val->size == 0 || query->size == 0)
        return false;
    DocumentCheck chkval;
    chkval.arrb = ARRPTR(val);
    chkval.arre = chkval.arrb + val->size;
    chkval.values = STRPTR(val);
    chkval.operand = GETOPERAND(query);
    return TS_execute(GETQUERY(query), &chkval, true, checkcondition_str);
}

} // namespace

// Items are in prefix order: one operand of an operator stands at curitem + 1, the other of AND
// and OR at curitem + left, and the latter is evaluated first.
bool TS_execute(QueryItem *curitem, void *checkval, bool calcnot, TSExecuteCallback chkcond)
{
    check_stack_depth();
    if (curitem->type == ITEM_OPERAND)
        return chkcond(checkval, &curitem->qoperand);
    switch (curitem->qoperator.oper) {
    case OPER_NOT:
        // Without calcnot a NOT counts as true and its operand is not visited, so a true result
        // then means only a possible match.
        return calcnot ? !TS_execute(curitem + 1, checkval, calcnot, chkcond) : true;
    case OPER_AND:
        // A false first side skips the other, so side effects of the callback, like the recheck
        // flag of checkcondition_gin, come only from operands visited.
        if (TS_execute(curitem + curitem->qoperator.left, checkval, calcnot, chkcond))
            return TS_execute(curitem + 1, checkval, calcnot, chkcond);
        return false;
    case OPER_OR:
        if (TS_execute(curitem + curitem->qoperator.left, checkval, calcnot, chkcond))
            return true;
        return TS_execute(curitem + 1, checkval, calcnot, chkcond);
    default:
        elog(ERROR, "unrecognized operator: %d", curitem->qoperator.oper);
    }
    return false;
}

// True if no document lacking all the operands can match; the GIN code then looks up keys instead
// of visiting every non-null row. NOT answers false even for !!a, which widens the scan but loses
// no row.
bool tsquery_requires_match(QueryItem *curitem)
{
    check_stack_depth();
    if (curitem->type == ITEM_OPERAND)
        return true;
    switch (curitem->qoperator.oper) {
    case OPER_NOT:
        return false;
    // One requiring side is enough for AND, while OR needs both: a & !b gives true, a | !b gives
    // false.
    case OPER_AND:
        if (tsquery_requires_match(curitem + curitem->qoperator.left))
            return true;
        return tsquery_requires_match(curitem + 1);
    case OPER_OR:
        if (tsquery_requires_match(curitem + curitem->qoperator.left))
            return tsquery_requires_match(curitem + 1);
        return false;
    default:
        elog(ERROR, "unrecognized operator: %d", curitem->qoperator.oper);
    }
    return false;
}

Datum ts_match_vq(QX_FUNCTION_ARGS)
{
    TSVector val = QX_GETARG_TSVECTOR(0);
    TSQuery query = QX_GETARG_TSQUERY(1);
    bool result = match_vq(val, query);
    // The arguments may be released only now, because the match reads both through pointers into
    // them.
    TS_FREE_IF_COPY(val, 0);
    TS_FREE_IF_COPY(query, 1);
    QX_RETURN_BOOL(result);
}

Datum ts_match_qv(QX_FUNCTION_ARGS)
{
    TSQuery query = QX_GETARG_TSQUERY(0);
    TSVector val = QX_GETARG_TSVECTOR(1);
    bool result = match_vq(val, query);
    TS_FREE_IF_COPY(query, 0);
    TS_FREE_IF_COPY(val, 1);
    QX_RETURN_BOOL(result);
}
