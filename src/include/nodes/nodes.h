/*
 * The tagged node model: every parse-tree, plan, expression, planner and
 * memory-context record begins with its node kind, and generic code (copy,
 * equality, the text form, the tree walkers, the dispatchers) looks only at
 * that first field. The kind numbers are generated from
 * src/include/nodes/defs/tags.def and are part of the module interface.
 */
#pragma once

#include "c.h"
#include "nodes/nodetags.h"

#ifndef FRONTEND
#include "utils/palloc.h"
#endif

using NodeKind = NodeTag;

struct Node {
    NodeTag type;
};

#define nodeTag(nodeptr) (((const Node *) (nodeptr))->type)
#define IsA(nodeptr, _type_) (nodeTag(nodeptr) == T_##_type_)

/* Tests of kinds by range rely on these runs. */
static_assert(T_Integer == 651 && T_Float == 652 && T_String == 653 && T_BitString == 654,
              "value kinds form one run");
static_assert(T_Null == T_BitString + 1 && T_Value == T_Integer - 1, "Value and Null frame the run");
static_assert(T_List == 656 && T_IntList == 657 && T_OidList == 658, "list kinds form one run");

#ifndef FRONTEND

/*
 * Node creation passes the new node through this process-global pointer;
 * server modules create nodes the same way. Every server process is
 * single-threaded, so no lock is needed.
 */
/*
 * Enumerations shared by plan and planner nodes. They are stored as int32 and
 * written into stored node trees as their numbers: never renumber a value.
 */
enum class CommandType : int32 {
    Unset = 0,
    Select = 1,
    Update = 2,
    Insert = 3,
    Delete = 4,
    Utility = 5,
    Nothing = 6, /* a rule action that does nothing */
};

enum class JoinKind : int32 {
    Inner = 0,
    Left = 1,
    Full = 2,
    Right = 3,
    Semi = 4,
    Anti = 5,
    UniqueOuter = 6, /* make the outer input unique, then join as inner */
    UniqueInner = 7, /* make the inner input unique, then join as inner */
};

enum class AggregateStrategy : int32 {
    Plain = 0,  /* one group of all input; one row even for empty input */
    Sorted = 1, /* groups of adjacent equal rows of sorted input */
    Hashed = 2, /* groups in a hash table */
};

enum class SetOpCommand : int32 {
    Intersect = 0,
    IntersectAll = 1,
    Except = 2,
    ExceptAll = 3,
};

enum class SetOpMethod : int32 {
    Sorted = 0,
    Hashed = 1,
};

enum class ScanDirectionKind : int32 {
    Backward = -1,
    NoMovement = 0,
    Forward = 1,
};

enum class RowMarkKind : int32 {
    Exclusive = 0, /* FOR UPDATE */
    Share = 1,     /* FOR SHARE */
    Reference = 2, /* locks nothing; the row is fetched again by its identifier */
    Copy = 3,      /* the whole row is carried along */
};

enum class RelOptInfoKind : int32 {
    BaseRel = 0,
    JoinRel = 1,
    OtherMemberRel = 2, /* a child of an append relation */
    DeadRel = 3,        /* removed by join removal */
};

enum class UniquifyMethod : int32 {
    Noop = 0, /* input already unique */
    Hash = 1,
    Sort = 2,
};

extern Node *newNodeMacroHolder;

/*
 * Allocates a zero-filled record of size bytes in the current memory
 * context and sets its kind; every other field is 0, false, null or NIL.
 */
static inline Node *newNode(Size size, NodeTag tag)
{
    newNodeMacroHolder = (Node *) ((size % 8 == 0)
                                       ? MemoryContextAllocZeroAligned(CurrentMemoryContext, size)
                                       : MemoryContextAllocZero(CurrentMemoryContext, size));
    newNodeMacroHolder->type = tag;
    return newNodeMacroHolder;
}

#define makeNode(_type_) ((_type_ *) newNode(sizeof(_type_), T_##_type_))

/*
 * Deep copy of the tree rooted at from, in the current memory context; null
 * gives null. Raises "unrecognized node type: %d" for a kind without copy
 * support and "stack depth limit exceeded" for a tree too deep to recurse.
 */
void *copyObjectImpl(const void *from);
template <typename T>
static inline T *copyObject(const T *from)
{
    return (T *) copyObjectImpl(from);
}

/*
 * Field-by-field equality of two trees (locations ignored); raises
 * "unrecognized node type: %d" for two distinct nodes of a kind without
 * equality support.
 */
bool equal(const void *a, const void *b);

/*
 * The node text form, in which trees are stored in catalog columns: a new
 * string in the current memory context (the caller owns it); null gives
 * "<>". A node of a kind without a writer is written "{}" with a WARNING.
 */
char *nodeToString(const void *obj);
/*
 * The tree of a text written by nodeToString, allocated in the current
 * memory context; an empty or blank text gives null. Only the kinds that
 * stored trees hold can be read; malformed text raises an ERROR.
 */
void *stringToNode(const char *str);

#endif /* !FRONTEND */
