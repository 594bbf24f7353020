// Scan/join planning of one query level from SQL text on real catalogs,
// without the level's preprocessing road: the analysed, rewritten query gets
// a PlannerInfo, its conditions folded into implicit-AND lists, and then
// the planner's join-tree steps run on it. Runs inside a Template1 body;
// everything is made in the current memory context and errors propagate.
#pragma once

#include "corvex.h"

#include "nodes/relation.h"
#include "optimizer/clauses.h"
#include "optimizer/prep.h"
#include "optimizer/var.h"

#include <string>

// public.<name> with int4 columns c1 .. cn, visible to the next command.
Oid join_table(const char *name, int ncols);
// A B-tree index (int4 operator class) on one column of table.
Oid join_index(Oid table, const char *name, int16 column, bool unique);
// Sets the table's stored size (pages and rows) that the planner reads.
void join_table_size(Oid table, int32 pages, double tuples);

// A condition of the join tree as an implicit-AND list, folded and normalised.
inline Node *join_planning_qual(PlannerInfo *root, Node *qual)
{
    if (root->hasJoinRTEs)
        qual = flatten_join_alias_vars(root, qual);
    qual = eval_const_expressions(root, qual);
    qual = (Node *) canonicalize_qual((Expr *) qual);
    return (Node *) make_ands_implicit((Expr *) qual);
}

inline void join_planning_jointree(PlannerInfo *root, Node *jtnode)
{
    if (jtnode == nullptr || IsA(jtnode, RangeTblRef))
        return;
    if (IsA(jtnode, FromExpr)) {
        auto *f = (FromExpr *) jtnode;
        const ListItem *l;
        foreach (l, f->fromlist)
            join_planning_jointree(root, (Node *) lfirst(l));
        f->quals = join_planning_qual(root, f->quals);
    } else if (IsA(jtnode, JoinExpr)) {
        auto *j = (JoinExpr *) jtnode;
        join_planning_jointree(root, j->larg);
        join_planning_jointree(root, j->rarg);
        j->quals = join_planning_qual(root, j->quals);
    }
}

// parse (analysed and rewritten) ready for query_planner: a new planner
// state with the level's conditions preprocessed. Header-only, so that
// benchmark drivers can use it too.
inline PlannerInfo *join_planner_root_of(Query *parse)
{
    PlannerInfo *root = makeNode(PlannerInfo);
    root->parse = parse;
    root->glob = makeNode(PlannerGlobal);
    root->query_level = 1;
    root->planner_context = CurrentMemoryContext;
    root->tuple_fraction = 0;
    root->limit_tuples = -1;
    const ListItem *l;
    foreach (l, parse->rtable) {
        auto *rte = (RangeTblEntry *) lfirst(l);
        if (rte->rtekind == RE_JOIN)
            root->hasJoinRTEs = true;
        /* The tables here have no inheritance children: what inheritance expansion would find. */
        rte->inh = false;
    }
    if (root->hasJoinRTEs)
        parse->targetList = (List *) flatten_join_alias_vars(root, (Node *) parse->targetList);
    join_planning_jointree(root, (Node *) parse->jointree);
    return root;
}

// The first query of sql ready for query_planner (join_planner_root_of).
PlannerInfo *join_planner_root(const char *sql);

// The join list as text: the relations' names, nested lists in
// parentheses, e.g. "(t1 t2 (t3 t4))".
std::string joinlist_text(const PlannerInfo *root, const List *joinlist);

// The relations of a set as text, e.g. "{1 3}".
std::string relids_text(const Bitmapset *relids);

// A path tree as a compact text: its kind, relations and inputs, e.g.
// "HashJoin{1 2}(SeqScan{1} SeqScan{2})".
std::string path_shape(const Path *path);
