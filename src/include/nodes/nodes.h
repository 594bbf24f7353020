/*
 * The tagged node model: every parse-tree, plan, expression and memory
 * context record begins with its node kind.
 *
 * TODO(standin): the full tag list, node creation and the generic node
 * operations come with the node generator.
 */
#pragma once

#include "c.h"

enum NodeTag : int32 {
    T_Invalid = 0,
    T_Const = 304,
    T_Param = 305,
    T_Aggref = 306,
    T_WindowFunc = 307,
    T_FuncExpr = 309,
    T_OpExpr = 311,
    T_DistinctExpr = 312,
    T_NullIfExpr = 313,
    T_ScalarArrayOpExpr = 314,
    T_ArrayCoerceExpr = 323,
    T_AllocSetContext = 601,
    T_String = 653,
    T_List = 656,
    T_SetResultInfo = 951,
};
using NodeKind = NodeTag;

struct Node {
    NodeTag type;
};

#define nodeTag(nodeptr) (((const Node *) (nodeptr))->type)
#define IsA(nodeptr, _type_) (nodeTag(nodeptr) == T_##_type_)
