/*
 * Result type and input collation of the expression kinds that the
 * function manager looks at.
 *
 * TODO(standin): the node subsystem's expression properties (every kind)
 * replace this file.
 */
#include "corvex.h"

#include "nodes/nodeFuncs.h"

#define STANDIN __attribute__((weak))

STANDIN Oid exprType(const Node *expr)
{
    if (!expr)
        return InvalidOid;
    switch (nodeTag(expr)) {
    case T_Const:
        return ((const Const *) expr)->consttype;
    case T_Param:
        return ((const Param *) expr)->paramtype;
    case T_Aggref:
        return ((const Aggref *) expr)->aggtype;
    case T_WindowFunc:
        return ((const WindowFunc *) expr)->wintype;
    case T_FuncExpr:
        return ((const FuncExpr *) expr)->funcresulttype;
    case T_OpExpr:
        return ((const OpExpr *) expr)->opresulttype;
    case T_DistinctExpr:
        return ((const DistinctExpr *) expr)->opresulttype;
    case T_NullIfExpr:
        return ((const NullIfExpr *) expr)->opresulttype;
    case T_ScalarArrayOpExpr:
        return 16; /* boolean */
    case T_ArrayCoerceExpr:
        return ((const ArrayCoerceExpr *) expr)->resulttype;
    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(expr));
    }
}

STANDIN Oid exprInputCollation(const Node *expr)
{
    if (!expr)
        return InvalidOid;
    switch (nodeTag(expr)) {
    case T_Aggref:
        return ((const Aggref *) expr)->inputcollid;
    case T_WindowFunc:
        return ((const WindowFunc *) expr)->inputcollid;
    case T_FuncExpr:
        return ((const FuncExpr *) expr)->inputcollid;
    case T_OpExpr:
        return ((const OpExpr *) expr)->inputcollid;
    case T_DistinctExpr:
        return ((const DistinctExpr *) expr)->inputcollid;
    case T_NullIfExpr:
        return ((const NullIfExpr *) expr)->inputcollid;
    case T_ScalarArrayOpExpr:
        return ((const ScalarArrayOpExpr *) expr)->inputcollid;
    default:
        return InvalidOid;
    }
}
