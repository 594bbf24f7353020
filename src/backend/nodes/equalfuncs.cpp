/*
 * The hand-written parts of equal: list and value comparisons. The per-kind
 * comparisons and the dispatcher are generated from the node descriptions.
 */
#include "corvex.h"

#include "nodes/nodefuncs_gen.h"

bool _equalList(const List *a, const List *b)
{
    if (a->type != b->type || a->length != b->length)
        return false;
    const ListItem *ca = a->head;
    const ListItem *cb = b->head;
    switch (a->type) {
    case T_List:
        for (; ca != nullptr; ca = ca->next, cb = cb->next) {
            if (!equal(lfirst(ca), lfirst(cb)))
                return false;
        }
        break;
    case T_IntList:
        for (; ca != nullptr; ca = ca->next, cb = cb->next) {
            if (lfirst_int(ca) != lfirst_int(cb))
                return false;
        }
        break;
    case T_OidList:
        for (; ca != nullptr; ca = ca->next, cb = cb->next) {
            if (lfirst_oid(ca) != lfirst_oid(cb))
                return false;
        }
        break;
    default:
        elog(ERROR, "unrecognized list node type: %d", (int) a->type);
    }
    return true;
}

bool _equalValue(const Value *a, const Value *b)
{
    if (a->type != b->type)
        return false;
    switch (a->type) {
    case T_Integer:
        return a->val.ival == b->val.ival;
    case T_Float:
    case T_String:
    case T_BitString:
        return equalstr(a->val.str, b->val.str);
    case T_Null:
        return true;
    default:
        elog(ERROR, "unrecognized node type: %d", (int) a->type);
    }
    return false;
}

/*
 * Two sort keys are equal when they sort by the same class: each side's
 * class is first followed to the class it was finally merged into, and the
 * two must be the very same object (classes are shared, never copied).
 */
bool _equalPathKey(const PathKey *a, const PathKey *b)
{
    const EquivalenceClass *ea = a->pk_eclass;
    const EquivalenceClass *eb = b->pk_eclass;
    while (ea != nullptr && ea->ec_merged_into != nullptr)
        ea = ea->ec_merged_into;
    while (eb != nullptr && eb->ec_merged_into != nullptr)
        eb = eb->ec_merged_into;
    if (ea != eb)
        return false;
    return a->pk_opfamily == b->pk_opfamily && a->pk_strategy == b->pk_strategy &&
           a->pk_nulls_first == b->pk_nulls_first;
}
