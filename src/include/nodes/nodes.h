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
    T_AllocSetContext = 601,
};
using NodeKind = NodeTag;

struct Node {
    NodeTag type;
};

#define nodeTag(nodeptr) (((const Node *) (nodeptr))->type)
#define IsA(nodeptr, _type_) (nodeTag(nodeptr) == T_##_type_)
