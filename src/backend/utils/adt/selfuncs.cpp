/*
 * Selectivity and size estimation helpers.
 */
#include "corvex.h"

#include "nodes/primnodes.h"
#include "utils/array.h"
#include "utils/selfuncs.h"

Node *strip_array_coercion(Node *node)
{
    for (;;) {
        if (node != nullptr && IsA(node, ArrayCoerceExpr) && ((ArrayCoerceExpr *) node)->elemfuncid == InvalidOid)
            node = (Node *) ((ArrayCoerceExpr *) node)->arg;
        else if (node != nullptr && IsA(node, RelabelType))
            node = (Node *) ((RelabelType *) node)->arg;
        else
            return node;
    }
}

int estimate_array_length(Node *arrayexpr)
{
    arrayexpr = strip_array_coercion(arrayexpr);
    if (arrayexpr != nullptr && IsA(arrayexpr, Const)) {
        auto *c = (Const *) arrayexpr;
        if (c->constisnull)
            return 0;
        ArrayValue *arr = DatumGetArrayTypeP(c->constvalue);
        return ArrayGetNItems(ARR_NDIM(arr), ARR_DIMS(arr));
    }
    if (arrayexpr != nullptr && IsA(arrayexpr, ArrayExpr) && !((ArrayExpr *) arrayexpr)->multidims)
        return list_length(((ArrayExpr *) arrayexpr)->elements);
    /* Unknown until run time: a guess of ten elements. */
    return 10;
}
