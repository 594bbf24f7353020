/*
 * Preprocessing of a query level before paths are built: normalisation of
 * qualifications (factoring out what all arms of an OR share, pushing NOT
 * down) and completion of INSERT/UPDATE target lists with their junk columns.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "nodes/primnodes.h"
#include "nodes/relation.h"

/* prepqual.cpp */

/* The normalised qualification (a null one stays null); expects AND/OR already flat. */
Expr *canonicalize_qual(Expr *qual);
/* An expression equivalent to NOT node, with the negation pushed down where possible. */
Node *negate_clause(Node *node);
/* The list with nested AND (OR) arguments spliced in, recursively. */
List *pull_ands(List *andlist);
List *pull_ors(List *orlist);

/* preptlist.cpp */

/* The level's target list completed for its command, with the row-mark and RETURNING junk columns. */
List *preprocess_targetlist(PlannerInfo *root, List *tlist);
/* One entry per column of the result relation (missing ones filled), junk entries after. */
List *expand_targetlist(List *tlist, int command_type, Index result_relation, List *range_table);
/* The row mark whose rti is rtindex, or null. */
PlanRowMark *get_plan_rowmark(List *rowmarks, Index rtindex);

/* prepjointree.cpp: reshaping the join tree before join planning */

/* Turns IN/EXISTS/NOT EXISTS sub-links of WHERE and ON into semi- and anti-joins; the jointree stays a FromExpr. */
void pull_up_sublinks(PlannerInfo *root);
/* Range-table functions that are inlinable SQL functions become sub-queries. */
void inline_set_returning_functions(PlannerInfo *root);
/*
 * The join-tree node that replaces jtnode once simple sub-queries below it are
 * merged into root's query (the caller stores it in jtnode's place).
 * lowest_outer_join is the nearest outer join above; containing_appendrel is
 * set when jtnode is a member of an append relation.
 */
Node *pull_up_subqueries(PlannerInfo *root, Node *jtnode, JoinExpr *lowest_outer_join,
                         AppendRelInfo *containing_appendrel);
/* A top-level UNION ALL of compatible leaves becomes an append relation. */
void flatten_simple_union_all(PlannerInfo *root);
/* Outer joins made pointless by strict conditions above become inner or anti joins; right joins become left. */
void reduce_outer_joins(PlannerInfo *root);
/* In PlaceHolderVars of node (in place), varno is replaced by the members of subrelids. */
void substitute_multiple_relids(Node *node, int varno, Bitmapset *subrelids);
/* In append_rel_list (in place), a child relid varno becomes subrelids' single member. */
void fix_append_rel_relids(List *append_rel_list, int varno, Bitmapset *subrelids);
/* The base relations below a join-tree node, plus the joins' own indexes with include_joins. */
Bitmapset *get_relids_in_jointree(Node *jtnode, bool include_joins);
/* The base relations (range-table indexes) below the join whose range-table index is joinrelid. */
Bitmapset *get_relids_for_join(PlannerInfo *root, int joinrelid);
/* The RangeTblRef or JoinExpr of range-table index relid in the join tree, or null. */
Node *find_jointree_node_for_rel(Node *jtnode, int relid);

/* prepunion.cpp: set operations and append relations */

/*
 * The plan of root's set-operation query; *sortClauses receives the order of
 * its output (empty when unordered).
 */
Plan *plan_set_operations(PlannerInfo *root, double tuple_fraction, List **sortClauses);
/* Every inheritance parent of root's range table becomes an append relation of its members. */
void expand_inherited_tables(PlannerInfo *root);
void expand_inherited_rtentry(PlannerInfo *root, RangeTblEntry *rte, Index rti);
/* A copy of node (or of a whole Query) with the parent's columns translated to appinfo's child. */
Node *adjust_appendrel_attrs(PlannerInfo *root, Node *node, AppendRelInfo *appinfo);
/* relids with oldrelid replaced by newrelid (a fresh set when it changes). */
Bitmapset *adjust_relid_set(Bitmapset *relids, Index oldrelid, Index newrelid);
