/*
 * RestrictInfo wrappers of qualification clauses, and the bare clauses of
 * lists of them.
 */
#include "corvex.h"

#include "optimizer/restrictinfo.h"

#include "nodes/makefuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/predtest.h"
#include "optimizer/var.h"

namespace {

// Wraps bare boolean clauses in RestrictInfo nodes for the planner and later takes the bare
// clauses back out, whole or sorted by the wrapper's flags. One internal builder fills in the
// wrappers; a simple clause reaches it directly, an OR through a recursive step that gives its
// arms wrappers of their own. An OR is therefore held in two parallel forms, bare in clause and
// wrapped in orclause, and the code that turns a bitmap path into conditions depends on both. The
// movability tests read relation sets that were stored when the wrapper was built.
RestrictInfo *make_restrictinfo_internal(Expr *clause, Expr *orclause, bool is_pushed_down, bool outerjoin_delayed,
                                         bool pseudoconstant, Bitmapset *required_relids, Bitmapset *outer_relids,
                                         Bitmapset *nullable_relids)
{
    RestrictInfo *restrictinfo = makeNode(RestrictInfo);
    restrictinfo->clause = clause;
    restrictinfo->orclause = orclause;
    restrictinfo->is_pushed_down = is_pushed_down;
    restrictinfo->outerjoin_delayed = outerjoin_delayed;
    restrictinfo->pseudoconstant = pseudoconstant;
    restrictinfo->can_join = false;
    restrictinfo->outer_relids = outer_relids;
    restrictinfo->nullable_relids = nullable_relids;

    /* A binary operator clause keeps the relations of each side: join clauses are found by them. */
    if (is_opclause((Node *) clause) && list_length(((OpExpr *) clause)->args) == 2) {
        restrictinfo->left_relids = pull_varnos(get_leftop(clause));
        restrictinfo->right_relids = pull_varnos(get_rightop(clause));
        // bms_union builds a new set, so the sets of the two sides stay intact for the test below
        // and for later readers.
        restrictinfo->clause_relids = bms_union(restrictinfo->left_relids, restrictinfo->right_relids);
        // With a as relation 1 and b as relation 2, a.x = b.y gives {1} and {2} and can join. a.x
        // = a.y + b.z gives {1} and {1,2}, which overlap, and a.x = 5 has an empty right side, so
        // both leave can_join false.
        if (!bms_is_empty(restrictinfo->left_relids) && !bms_is_empty(restrictinfo->right_relids) &&
            !bms_overlap(restrictinfo->left_relids, restrictinfo->right_relids))
            restrictinfo->can_join = true;
    } else {
        // Clauses of other shapes, operators with one argument included, have no two sides to
        // match, so can_join stays false for them.
        restrictinfo->left_relids = nullptr;
        restrictinfo->right_relids = nullptr;
        restrictinfo->clause_relids = pull_varnos((Node *) clause);
    }

    // Without a set from the caller the clause is needed just where its own relations are
    // available. Both fields then point to the same set, so neither may be changed in place.
    restrictinfo->required_relids = required_relids != nullptr ? required_relids : restrictinfo->clause_relids;

    /* Everything derived is filled in by its first user. */
    restrictinfo->source_ec = nullptr;
    // A real cost, selectivity or bucket fraction is not negative, so -1 can mark a value as not
    // yet computed where 0 could be a genuine result.
    restrictinfo->clause_cost.startup = -1;
    restrictinfo->norm_selec = -1;
    restrictinfo->outer_selec = -1;
    restrictinfo->mergeopfamilies = NIL;
    restrictinfo->left_eclass = nullptr;
    restrictinfo->right_eclass = nullptr;
    restrictinfo->left_em = nullptr;
    restrictinfo->right_em = nullptr;
    restrictinfo->merge_scansel_cache = NIL;
    restrictinfo->outer_is_left = false;
    restrictinfo->hashjoinoperator = InvalidOid;
    restrictinfo->left_bucket_frac = -1;
    restrictinfo->right_bucket_frac = -1;
    return restrictinfo;
}

/*
 * An OR's arms get wrappers of their own (an AND arm an AND of wrappers), so
 * that OR-clause index paths can use them; only the top is a wrapper of the
 * whole bare OR.
 */
Expr *make_sub_restrictinfos(Expr *clause, bool is_pushed_down, bool outerjoin_delayed, bool pseudoconstant,
                             Bitmapset *required_relids, Bitmapset *outer_relids, Bitmapset *nullable_relids)
{
    // The arms are passed a null required_relids, so each falls back to its own relations, while
    // the top wrapper keeps the caller's set. For a.x = 1 OR b.y = 2 the arms require {1} and {2},
    // even if the whole requires {1,2}.
    if (or_clause((Node *) clause)) {
        List *orlist = NIL;
        const ListItem *temp;
        foreach (temp, ((BoolExpr *) clause)->args)
            orlist = lappend(orlist, make_sub_restrictinfos((Expr *) lfirst(temp), is_pushed_down, outerjoin_delayed,
                                                            pseudoconstant, nullptr, outer_relids, nullable_relids));
        // The args of orclause match those of the bare clause in number and order, because the
        // loop adds one entry for each arm.
        return (Expr *) make_restrictinfo_internal(clause, make_orclause(orlist), is_pushed_down, outerjoin_delayed,
                                                   pseudoconstant, required_relids, outer_relids, nullable_relids);
    }
    // The result here is a plain AND expression and not a RestrictInfo, so a caller may cast the
    // result of this function only when it knows that the clause is no AND.
    if (and_clause((Node *) clause)) {
        List *andlist = NIL;
        const ListItem *temp;
        foreach (temp, ((BoolExpr *) clause)->args)
            andlist = lappend(andlist,
                              make_sub_restrictinfos((Expr *) lfirst(temp), is_pushed_down, outerjoin_delayed,
                                                     pseudoconstant, required_relids, outer_relids, nullable_relids));
        return make_andclause(andlist);
    }
    return (Expr *) make_restrictinfo_internal(clause, nullptr, is_pushed_down, outerjoin_delayed, pseudoconstant,
                                               required_relids, outer_relids, nullable_relids);
}

} // namespace

RestrictInfo *make_restrictinfo(Expr *clause, bool is_pushed_down, bool outerjoin_delayed, bool pseudoconstant,
                                Bitmapset *required_relids, Bitmapset *outer_relids, Bitmapset *nullable_relids)
{
    // The cast holds because the OR branch of make_sub_restrictinfos returns a wrapper of the
    // whole OR.
    if (or_clause((Node *) clause))
        return (RestrictInfo *) make_sub_restrictinfos(clause, is_pushed_down, outerjoin_delayed, pseudoconstant,
                                                       required_relids, outer_relids, nullable_relids);

    /* Qualifications arrive as implicit-AND lists, never as an AND. */
    Assert(!and_clause((Node *) clause));
    return make_restrictinfo_internal(clause, nullptr, is_pushed_down, outerjoin_delayed, pseudoconstant,
                                      required_relids, outer_relids, nullable_relids);
}

// Recurses through the tree of bitmap paths and returns an implicit-AND list of conditions. NIL
// means that the path restricts nothing, which an enclosing OR must treat as true.
List *make_restrictinfo_from_bitmapqual(Path *bitmapqual, bool is_pushed_down, bool include_predicates)
{
    List *result;
    const ListItem *l;

    if (IsA(bitmapqual, BitmapAndPath)) {
        auto *apath = (BitmapAndPath *) bitmapqual;
        result = NIL;
        foreach (l, apath->bitmapquals) {
            List *sublist = make_restrictinfo_from_bitmapqual((Path *) lfirst(l), is_pushed_down, include_predicates);
            // The lists of an AND's inputs are merged without duplicates, so a condition used by
            // two of its indexes appears once.
            result = list_concat_unique(result, sublist);
        }
    } else if (IsA(bitmapqual, BitmapOrPath)) {
        auto *opath = (BitmapOrPath *) bitmapqual;
        List *withris = NIL;
        List *withoutris = NIL;
        foreach (l, opath->bitmapquals) {
            List *sublist = make_restrictinfo_from_bitmapqual((Path *) lfirst(l), is_pushed_down, include_predicates);
            /* An arm without conditions makes the whole OR always true. */
            if (sublist == NIL)
                return NIL;
            // An arm with several conditions must become one AND before it can stand in the OR. It
            // is added to both lists, wrapped and bare, since the two have to stay parallel.
            if (list_length(sublist) > 1) {
                withris = lappend(withris, make_andclause(sublist));
                withoutris = lappend(withoutris, make_andclause(get_actual_clauses(sublist)));
            } else {
                auto *subri = (RestrictInfo *) linitial(sublist);
                if (restriction_is_or_clause(subri)) {
                    /* An OR arm's own arms join this OR. */
                    withris = list_concat(withris, list_copy(((BoolExpr *) subri->orclause)->args));
                    // Arms A and (B OR C) thus give the three entries A, B, C and no nested OR.
                    // The args are copied first because list_concat may link the cells of its
                    // second list into the first, which would tie the existing clause to the new
                    // one.
                    withoutris = list_concat(withoutris, list_copy(((BoolExpr *) subri->clause)->args));
                } else {
                    withris = lappend(withris, subri);
                    withoutris = lappend(withoutris, subri->clause);
                }
            }
        }
        // A single entry needs no OR around it.
        if (list_length(withris) <= 1) {
            result = withris;
        } else {
            // The internal builder is called directly because the wrapped arms already exist;
            // make_restrictinfo would build a second set of them.
            result = list_make1(make_restrictinfo_internal(make_orclause(withoutris), make_orclause(withris),
                                                           is_pushed_down, false, false, nullptr, nullptr, nullptr));
        }
    } else if (IsA(bitmapqual, IndexPath)) {
        auto *ipath = (IndexPath *) bitmapqual;
        // The copy keeps the lappend below from changing the index path's own list.
        result = list_copy(ipath->indexclauses);
        if (include_predicates && ipath->indexinfo->indpred != NIL) {
            // Each predicate clause is tested against the result so far, so one that was just
            // added can make a later one redundant. With the condition x = 5, a predicate x > 0 is
            // left out.
            foreach (l, ipath->indexinfo->indpred) {
                Expr *pred = (Expr *) lfirst(l);
                /* A predicate clause the conditions already imply adds nothing. */
                if (!predicate_implied_by(list_make1(pred), result))
                    result = lappend(result,
                                     make_restrictinfo(pred, is_pushed_down, false, false, nullptr, nullptr, nullptr));
            }
        }
    } else {
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(bitmapqual));
        result = NIL;
    }
    return result;
}

List *make_restrictinfos_from_actual_clauses(PlannerInfo *root, List *clause_list)
{
    List *result = NIL;
    const ListItem *l;
    foreach (l, clause_list) {
        Expr *clause = (Expr *) lfirst(l);
        // A clause such as 2 > 1 has one value for the whole scan. random() > 0.5 has no Vars
        // either, but it is volatile and must be evaluated again for each row, so it does not
        // qualify.
        bool pseudoconstant =
            !contain_vars_of_level((Node *) clause, 0) && !contain_volatile_functions((Node *) clause);
        if (pseudoconstant)
            root->hasPseudoConstantQuals = true;
        // The clauses are marked as pushed down, so extract_actual_join_clauses would not count
        // them among a join's own conditions.
        result = lappend(result, make_restrictinfo(clause, true, false, pseudoconstant, nullptr, nullptr, nullptr));
    }
    return result;
}

// The test relies on the builder's callers passing an orclause for an OR and null for other
// clauses.
bool restriction_is_or_clause(const RestrictInfo *restrictinfo)
{
    return restrictinfo->orclause != nullptr;
}

// Keeps the order and number of the entries. The returned list is new, but its clauses are the
// ones the wrappers point to, and an OR comes back in its bare form.
List *get_actual_clauses(List *restrictinfo_list)
{
    List *result = NIL;
    const ListItem *l;
    foreach (l, restrictinfo_list) {
        auto *rinfo = (RestrictInfo *) lfirst(l);
        Assert(IsA(rinfo, RestrictInfo));
        result = lappend(result, rinfo->clause);
    }
    return result;
}

// Pseudoconstant clauses are included here as well; extract_actual_clauses is the one that
// separates them.
List *get_all_actual_clauses(List *restrictinfo_list)
{
    return get_actual_clauses(restrictinfo_list);
}

List *extract_actual_clauses(List *restrictinfo_list, bool pseudoconstant)
{
    List *result = NIL;
    const ListItem *l;
    foreach (l, restrictinfo_list) {
        auto *rinfo = (RestrictInfo *) lfirst(l);
        Assert(IsA(rinfo, RestrictInfo));
        // Two calls, one with true and one with false, split a list completely, since each entry
        // matches exactly one of them.
        if (rinfo->pseudoconstant == pseudoconstant)
            result = lappend(result, rinfo->clause);
    }
    return result;
}

// Replaces whatever both output pointers held. A clause that is both pushed down and
// pseudoconstant goes into neither list, so a caller that needs it must collect it separately.
void extract_actual_join_clauses(List *restrictinfo_list, List **joinquals, List **otherquals)
{
    *joinquals = NIL;
    *otherquals = NIL;
    const ListItem *l;
    foreach (l, restrictinfo_list) {
        auto *rinfo = (RestrictInfo *) lfirst(l);
        Assert(IsA(rinfo, RestrictInfo));
        if (!rinfo->is_pushed_down) {
            /* An outer join's own condition stays with the join, constant or not. */
            *joinquals = lappend(*joinquals, rinfo->clause);
        } else if (!rinfo->pseudoconstant) {
            *otherquals = lappend(*otherquals, rinfo->clause);
        }
    }
}

bool join_clause_is_movable_to(const RestrictInfo *rinfo, uint32 baserelid)
{
    if (!bms_is_member((int) baserelid, rinfo->clause_relids))
        return false;
    /* Not onto an outer join's outer side, nor below where the relation can go to null. */
    if (bms_is_member((int) baserelid, rinfo->outer_relids))
        return false;
    if (bms_is_member((int) baserelid, rinfo->nullable_relids))
        return false;
    return true;
}

// Like join_clause_is_movable_to, but for a set of relations that may also use values supplied by
// an outer relation.
bool join_clause_is_movable_into(const RestrictInfo *rinfo, const Bitmapset *currentrelids,
                                 const Bitmapset *current_and_outer)
{
    // With current relations {1} and outer {2}, a clause on {1,2} passes this test and the next.
    // One on {1,3} fails here because 3 is not available, and one on {2} fails next because it
    // says nothing about relation 1.
    if (!bms_is_subset(rinfo->clause_relids, current_and_outer))
        return false;
    if (!bms_overlap(currentrelids, rinfo->clause_relids))
        return false;
    // A null set overlaps nothing, so clauses built without outer and nullable relations pass the
    // last two tests.
    if (bms_overlap(currentrelids, rinfo->outer_relids))
        return false;
    if (bms_overlap(currentrelids, rinfo->nullable_relids))
        return false;
    return true;
}
