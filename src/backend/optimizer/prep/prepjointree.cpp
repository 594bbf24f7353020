/*
 * Join-tree questions of the planner's preprocessing.
 */
#include "corvex.h"

#include "optimizer/prep.h"

#include "nodes/relation.h"

namespace {

/* The node of the join tree that is the join of range-table index relid, or null. */
Node *find_jointree_node_for_rel(Node *jtnode, int relid)
{
    if (jtnode == nullptr)
        return nullptr;
    if (IsA(jtnode, RangeTblRef))
        return ((RangeTblRef *) jtnode)->rtindex == relid ? jtnode : nullptr;
    if (IsA(jtnode, FromExpr)) {
        const ListItem *l;
        foreach (l, ((FromExpr *) jtnode)->fromlist) {
            if (Node *found = find_jointree_node_for_rel((Node *) lfirst(l), relid))
                return found;
        }
        return nullptr;
    }
    if (IsA(jtnode, JoinExpr)) {
        auto *j = (JoinExpr *) jtnode;
        if (j->rtindex == relid)
            return jtnode;
        if (Node *found = find_jointree_node_for_rel(j->larg, relid))
            return found;
        return find_jointree_node_for_rel(j->rarg, relid);
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));
    return nullptr;
}

/* The base relations below a join-tree node (joins themselves not included). */
Bitmapset *get_relids_in_jointree(Node *jtnode)
{
    if (jtnode == nullptr)
        return nullptr;
    if (IsA(jtnode, RangeTblRef))
        return bms_make_singleton(((RangeTblRef *) jtnode)->rtindex);
    if (IsA(jtnode, FromExpr)) {
        Bitmapset *result = nullptr;
        const ListItem *l;
        foreach (l, ((FromExpr *) jtnode)->fromlist)
            result = bms_join(result, get_relids_in_jointree((Node *) lfirst(l)));
        return result;
    }
    if (IsA(jtnode, JoinExpr)) {
        auto *j = (JoinExpr *) jtnode;
        return bms_join(get_relids_in_jointree(j->larg), get_relids_in_jointree(j->rarg));
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));
    return nullptr;
}

} // namespace

Bitmapset *get_relids_for_join(PlannerInfo *root, int joinrelid)
{
    Node *jtnode = find_jointree_node_for_rel((Node *) root->parse->jointree, joinrelid);
    if (jtnode == nullptr)
        elog(ERROR, "could not find join node %d", joinrelid);
    return get_relids_in_jointree(jtnode);
}
