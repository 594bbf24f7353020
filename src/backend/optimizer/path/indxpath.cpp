/*
 * Index paths of plain tables, and the matching of clauses to index
 * columns that they rest on.
 */
#include "corvex.h"

#include "optimizer/paths.h"

/* TODO(standin:index): the index, bitmap and parameterised paths. */
void create_index_paths(PlannerInfo *, RelOptInfo *) {}

/* TODO(standin:index): the predicate proof of partial indexes. */
void check_partial_indexes(PlannerInfo *, RelOptInfo *) {}

/* TODO(standin:index): bitmap OR paths. */
List *generate_bitmap_or_paths(PlannerInfo *, RelOptInfo *, List *, List *, bool)
{
    return NIL;
}

/* TODO(standin:index): the AND combination. */
Path *choose_bitmap_and(PlannerInfo *, RelOptInfo *, List *paths)
{
    return (Path *) linitial(paths);
}

/* TODO(standin:index): expression columns. */
bool match_index_to_operand(Node *, int, IndexOptInfo *)
{
    return false;
}

/* TODO(standin:index): distance orderings. */
void match_pathkeys_to_index(IndexOptInfo *, List *, List **orderby_clauses_p, List **clause_columns_p)
{
    *orderby_clauses_p = NIL;
    *clause_columns_p = NIL;
}

/* TODO(standin:index): the class member test. */
bool eclass_member_matches_indexcol(EquivalenceClass *, EquivalenceMember *, IndexOptInfo *, int)
{
    return false;
}

/* TODO(standin:index): the uniqueness proof; proving nothing is safe. */
bool relation_has_unique_index_for(PlannerInfo *, RelOptInfo *, List *, List *, List *)
{
    return false;
}

/* TODO(standin:index): the special operators; the clauses pass unchanged. */
void expand_indexqual_conditions(IndexOptInfo *, List *indexclauses, List *indexclausecols, List **indexquals_p,
                                 List **indexqualcols_p)
{
    *indexquals_p = list_copy(indexclauses);
    *indexqualcols_p = list_copy(indexclausecols);
}

/* TODO(standin:index): the cut of row comparisons. */
Expr *adjust_rowcompare_for_index(RowCompareExpr *clause, IndexOptInfo *, int indexcol, List **indexcolnos,
                                  bool *var_on_left_p)
{
    *indexcolnos = list_make1_int(indexcol);
    *var_on_left_p = true;
    return (Expr *) clause;
}
