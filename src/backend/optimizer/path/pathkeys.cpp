/*
 * Path keys: the canonical description of the order a path delivers its
 * rows in, one key per sort column naming an equivalence class, so that one
 * list describes the order under every expression known equal. Canonical
 * keys are single objects per query level, compared by pointer.
 */
#include "corvex.h"

#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/tlist.h"
#include "utils/lsyscache.h"

namespace {

/* B-tree equality strategy. */
constexpr int16 BT_EQUAL_STRATEGY = 3;

/* The live class at the end of ec's merge chain. */
EquivalenceClass *live_eclass(EquivalenceClass *ec)
{
    // Merging leaves pointers to the absorbed class in place and records only where it went, so a
    // stored class pointer can be several merges behind. The whole chain is followed because the
    // absorbing class may itself have been absorbed: with A merged into B and B into C, A yields
    // C. ec must not be null.
    while (ec->ec_merged_into != nullptr)
        ec = ec->ec_merged_into;
    return ec;
}

/* Every row has the same value in this class: a key on it orders nothing. */
bool must_be_redundant(const EquivalenceClass *ec)
{
    // Below an outer join the constant does not settle the matter: null-extended rows carry NULL
    // in place of the constant, so the class can still hold two values and a key on it still
    // orders.
    return ec->ec_has_const && !ec->ec_below_outer_join;
}

/* The class of the clause's side that the outer input delivers. */
EquivalenceClass *outer_eclass(const RestrictInfo *rinfo)
{
    // outer_is_left describes the clause for one particular pairing of inputs, so it must be set
    // for the join at hand before this is called; a stale flag silently swaps the two classes.
    return rinfo->outer_is_left ? rinfo->left_eclass : rinfo->right_eclass;
}

EquivalenceClass *inner_eclass(const RestrictInfo *rinfo)
{
    return rinfo->outer_is_left ? rinfo->right_eclass : rinfo->left_eclass;
}

}  // namespace

// Builds a bare key with no lookup and no chase of merged classes. Two calls with equal arguments
// give two different pointers, so the result must go through canonicalize_pathkeys before it is
// compared with other keys.
PathKey *makePathKey(EquivalenceClass *eclass, Oid opfamily, int32 strategy, bool nulls_first)
{
    PathKey *pk = makeNode(PathKey);
    pk->pk_eclass = eclass;
    pk->pk_opfamily = opfamily;
    pk->pk_strategy = strategy;
    pk->pk_nulls_first = nulls_first;
    return pk;
}

PathKey *make_canonical_pathkey(PlannerInfo *root, EquivalenceClass *eclass, Oid opfamily, int32 strategy,
                                bool nulls_first)
{
    // The lookup compares class pointers, so an absorbed class would miss the existing key and add
    // a second one for the same order. Keys already in the list are not updated when their class
    // is merged later, which is why canonical keys should be made only once merging is over.
    eclass = live_eclass(eclass);
    const ListItem *lc;
    foreach (lc, root->canon_pathkeys) {
        auto *pk = (PathKey *) lfirst(lc);
        if (pk->pk_eclass == eclass && pk->pk_opfamily == opfamily && pk->pk_strategy == strategy &&
            pk->pk_nulls_first == nulls_first)
            return pk;
    }
    /* Canonical keys outlive whatever context the caller is in (a genetic search attempt). */
    MemoryContext oldcontext = MemoryContextSwitchTo(root->planner_context);
    PathKey *pk = makePathKey(eclass, opfamily, strategy, nulls_first);
    // The list cell is allocated in the planner's context along with the key; a cell left in a
    // shorter-lived context would corrupt canon_pathkeys when that context is reset.
    root->canon_pathkeys = lappend(root->canon_pathkeys, pk);
    MemoryContextSwitchTo(oldcontext);
    return pk;
}

// Only the class is compared; direction, family and null placement are ignored. Once rows are
// sorted on a class, all rows that tie have one value in it, so a second key there cannot separate
// them: in ORDER BY x, y DESC with x = y in one class, the second key adds nothing. Both
// new_pathkey and the list must refer to live classes, as the test is by pointer.
bool pathkey_is_redundant(PathKey *new_pathkey, List *pathkeys)
{
    EquivalenceClass *new_ec = new_pathkey->pk_eclass;
    if (must_be_redundant(new_ec))
        return true;
    const ListItem *lc;
    foreach (lc, pathkeys) {
        if (((PathKey *) lfirst(lc))->pk_eclass == new_ec)
            return true;
    }
    return false;
}

// Turns keys built before the classes were final into canonical ones. Keys that were distinct may
// now coincide: if the classes of a and b have merged, [a, b, c] becomes [a, c]. The first key of
// a class wins, and the result can be empty when every class is held to a constant. The input list
// is left unchanged.
List *canonicalize_pathkeys(PlannerInfo *root, List *pathkeys)
{
    List *new_pathkeys = NIL;
    const ListItem *lc;
    foreach (lc, pathkeys) {
        auto *pk = (PathKey *) lfirst(lc);
        EquivalenceClass *eclass = live_eclass(pk->pk_eclass);
        // Tested before the canonical key is made, so that constant classes do not fill
        // canon_pathkeys with keys nothing will use.
        if (must_be_redundant(eclass))
            continue;
        PathKey *cpk = make_canonical_pathkey(root, eclass, pk->pk_opfamily, pk->pk_strategy, pk->pk_nulls_first);
        if (!pathkey_is_redundant(cpk, new_pathkeys))
            new_pathkeys = lappend(new_pathkeys, cpk);
    }
    return new_pathkeys;
}

// Returns null only when create_it is false and no class matches the expression, which callers
// read as "the query does not care about this order". canonicalize must be false while classes can
// still merge; the caller then owes a later pass through canonicalize_pathkeys.
PathKey *make_pathkey_from_sortinfo(PlannerInfo *root, Expr *expr, Oid opfamily, Oid opcintype, Oid collation,
                                    bool reverse_sort, bool nulls_first, uint32 sortref, Bitmapset *rel,
                                    bool create_it, bool canonicalize)
{
    int32 strategy = reverse_sort ? PATHKEY_STRATEGY_DESC : PATHKEY_STRATEGY_ASC;

    /* The class is keyed by the merge families of the ordering's equality operator. */
    Oid equality_op = get_opfamily_member(opfamily, opcintype, opcintype, BT_EQUAL_STRATEGY);
    if (!OidIsValid(equality_op))
        elog(ERROR, "could not find equality operator for opfamily %u", opfamily);
    // One equality operator can belong to several families. Passing the whole list lets sort
    // expressions and merge clauses meet in the same class, whichever of those families they came
    // from.
    List *opfamilies = get_mergejoin_opfamilies(equality_op);
    if (opfamilies == NIL)
        elog(ERROR, "could not find opfamilies for equality operator %u", equality_op);

    EquivalenceClass *eclass =
        get_eclass_for_sort_expr(root, expr, opfamilies, opcintype, collation, sortref, rel, create_it);
    if (eclass == nullptr)
        return nullptr;
    if (canonicalize)
        return make_canonical_pathkey(root, eclass, opfamily, strategy, nulls_first);
    return makePathKey(eclass, opfamily, strategy, nulls_first);
}

// Resolves the ordering operator to its family, input type and direction, then defers to
// make_pathkey_from_sortinfo. The collation comes from the expression itself, and the null relids
// argument ties the lookup to no particular relation.
PathKey *make_pathkey_from_sortop(PlannerInfo *root, Expr *expr, Oid ordering_op, bool nulls_first, uint32 sortref,
                                  bool create_it, bool canonicalize)
{
    Oid opfamily;
    Oid opcintype;
    int16 strategy;
    if (!get_ordering_op_properties(ordering_op, &opfamily, &opcintype, &strategy))
        elog(ERROR, "operator %u is not a valid ordering operator", ordering_op);
    return make_pathkey_from_sortinfo(root, expr, opfamily, opcintype, exprCollation((Node *) expr),
                                      strategy == PATHKEY_STRATEGY_DESC, nulls_first, sortref, nullptr, create_it,
                                      canonicalize);
}

// Walks both lists in step and compares key pointers, so it is meaningful only for canonical keys.
// The first mismatch makes the lists different; otherwise the longer one is better. [x, y] against
// [x] gives BETTER1, [x] against [x, y] gives BETTER2, [x, y] against [y, x] gives DIFFERENT. An
// empty list is worse than any non-empty one.
PathKeysComparison compare_pathkeys(List *keys1, List *keys2)
{
    if (keys1 == keys2)
        return PATHKEYS_EQUAL;
    const ListItem *key1 = list_head(keys1);
    const ListItem *key2 = list_head(keys2);
    for (; key1 != nullptr && key2 != nullptr; key1 = lnext(key1), key2 = lnext(key2)) {
        if (lfirst(key1) != lfirst(key2))
            return PATHKEYS_DIFFERENT;
    }
    if (key1 != nullptr)
        return PATHKEYS_BETTER1;
    if (key2 != nullptr)
        return PATHKEYS_BETTER2;
    return PATHKEYS_EQUAL;
}

// True when keys1 is a prefix of keys2, that is, when rows sorted by keys2 are also sorted by
// keys1. The argument order matters: the required order goes first, the delivered one second. An
// empty requirement is met by every path.
bool pathkeys_contained_in(List *keys1, List *keys2)
{
    PathKeysComparison cmp = compare_pathkeys(keys1, keys2);
    return cmp == PATHKEYS_EQUAL || cmp == PATHKEYS_BETTER2;
}

// Returns null when no path qualifies. A path qualifies if its order covers pathkeys and it needs
// no outer relations beyond required_outer; a null required_outer therefore admits only
// unparameterized paths. On equal cost the path earlier in the list is kept.
Path *get_cheapest_path_for_pathkeys(List *paths, List *pathkeys, Bitmapset *required_outer,
                                     CostSelector cost_criterion)
{
    Path *matched_path = nullptr;
    const ListItem *lc;
    foreach (lc, paths) {
        auto *path = (Path *) lfirst(lc);
        /* The cost test is the cheaper one: do it first. */
        if (matched_path != nullptr && compare_path_costs(matched_path, path, cost_criterion) <= 0)
            continue;
        if (pathkeys_contained_in(pathkeys, path->pathkeys) && bms_is_subset(PATH_REQ_OUTER(path), required_outer))
            matched_path = path;
    }
    return matched_path;
}

// Same selection as get_cheapest_path_for_pathkeys, but costs are compared for fetching only the
// given fraction of the rows, so a path with a low startup cost can beat one with a lower total.
Path *get_cheapest_fractional_path_for_pathkeys(List *paths, List *pathkeys, Bitmapset *required_outer,
                                                double fraction)
{
    Path *matched_path = nullptr;
    const ListItem *lc;
    foreach (lc, paths) {
        auto *path = (Path *) lfirst(lc);
        if (matched_path != nullptr && compare_fractional_path_costs(matched_path, path, fraction) <= 0)
            continue;
        if (pathkeys_contained_in(pathkeys, path->pathkeys) && bms_is_subset(PATH_REQ_OUTER(path), required_outer))
            matched_path = path;
    }
    return matched_path;
}

List *build_index_pathkeys(PlannerInfo *root, IndexOptInfo *index, ScanDirectionKind scandir)
{
    /* An index with no ordering delivers its rows in no useful order. */
    if (index->sort_opfamilies == nullptr)
        return NIL;
    // indextlist and the per-column arrays are walked in parallel, with i as the array index, so
    // it must advance once for every column, including those whose key turns out redundant.
    List *retval = NIL;
    int i = 0;
    const ListItem *lc;
    foreach (lc, index->indextlist) {
        auto *indextle = (TargetEntry *) lfirst(lc);
        bool reverse_sort = index->column_descending[i];
        bool nulls_first = index->column_nulls_first[i];
        // Reading an index backward reverses everything, including where the nulls come out: a
        // column stored ascending with nulls last is delivered descending with nulls first.
        if (scandir == ScanDirectionKind::Backward) {
            reverse_sort = !reverse_sort;
            nulls_first = !nulls_first;
        }
        PathKey *cpathkey = make_pathkey_from_sortinfo(
            root, indextle->expr, index->sort_opfamilies[i], index->column_input_types[i],
            index->column_collations[i], reverse_sort, nulls_first, 0, index->parent_rel->relids, false, true);
        /* No class: the query has no interest in this column, nor in any after it. */
        if (cpathkey == nullptr)
            break;
        // A redundant column is skipped but does not end the list. With a = 5 in a class that has
        // a constant, an index on (a, b) yields just [b], since within a single value of a the
        // rows do come out in b order.
        if (!pathkey_is_redundant(cpathkey, retval))
            retval = lappend(retval, cpathkey);
        i++;
    }
    return retval;
}

// Translates the order of a subquery's output into keys of the outer query. The classes of the two
// query levels are separate objects, so each subquery key is mapped through an output column to an
// outer Var and that Var's class. Lookups never create outer classes. rel->subplan must already be
// set, because its target list provides the columns.
List *convert_subquery_pathkeys(PlannerInfo *root, RelOptInfo *rel, List *subquery_pathkeys)
{
    List *retval = NIL;
    int retvallen = 0;
    int outer_query_keys = list_length(root->query_pathkeys);
    List *sub_tlist = rel->subplan->targetlist;

    const ListItem *i;
    foreach (i, subquery_pathkeys) {
        auto *sub_pathkey = (PathKey *) lfirst(i);
        EquivalenceClass *sub_eclass = sub_pathkey->pk_eclass;
        PathKey *best_pathkey = nullptr;

        if (sub_eclass->ec_has_volatile) {
            /* A volatile ordering is found only through its sort reference. */
            if (sub_eclass->ec_sortref == 0)
                elog(ERROR, "volatile EquivalenceClass has no sortref");
            TargetEntry *tle = get_sortgroupref_tle(sub_eclass->ec_sortref, sub_tlist);
            // A junk column is not visible to the outer query, so no outer Var can stand for it;
            // best_pathkey stays null and the conversion ends here.
            if (!tle->resjunk) {
                auto *sub_member = (EquivalenceMember *) linitial(sub_eclass->ec_members);
                Var *outer_var = makeVarFromTargetEntry(rel->relid, tle);
                EquivalenceClass *outer_ec =
                    get_eclass_for_sort_expr(root, (Expr *) outer_var, sub_eclass->ec_opfamilies,
                                             sub_member->em_datatype, sub_eclass->ec_collation, 0, rel->relids, false);
                if (outer_ec != nullptr)
                    best_pathkey = make_canonical_pathkey(root, outer_ec, sub_pathkey->pk_opfamily,
                                                          sub_pathkey->pk_strategy, sub_pathkey->pk_nulls_first);
            }
        } else {
            /*
             * Any visible output column equal to some member of the class
             * carries the ordering; prefer the outer class with the most
             * members (the most joins it can serve), and the query's own
             * next key on ties.
             */
            int best_score = -1;
            const ListItem *j;
            foreach (j, sub_eclass->ec_members) {
                auto *sub_member = (EquivalenceMember *) lfirst(j);
                if (sub_member->em_is_child)
                    continue;
                Expr *sub_expr = sub_member->em_expr;
                Oid sub_expr_type = sub_member->em_datatype;
                Oid sub_expr_coll = sub_eclass->ec_collation;
                const ListItem *k;
                foreach (k, sub_tlist) {
                    auto *tle = (TargetEntry *) lfirst(k);
                    if (tle->resjunk)
                        continue;
                    // The column is brought to the member's type and collation first, in the form
                    // class members are stored in; otherwise a mere relabeling would make equal()
                    // miss the match.
                    Expr *tle_expr = canonicalize_ec_expression(tle->expr, sub_expr_type, sub_expr_coll);
                    if (!equal(tle_expr, sub_expr))
                        continue;
                    Var *outer_var = makeVarFromTargetEntry(rel->relid, tle);
                    EquivalenceClass *outer_ec =
                        get_eclass_for_sort_expr(root, (Expr *) outer_var, sub_eclass->ec_opfamilies, sub_expr_type,
                                                 sub_expr_coll, 0, rel->relids, false);
                    if (outer_ec == nullptr)
                        continue;
                    PathKey *outer_pk = make_canonical_pathkey(root, outer_ec, sub_pathkey->pk_opfamily,
                                                               sub_pathkey->pk_strategy, sub_pathkey->pk_nulls_first);
                    // The bonus is worth one member. An outer class with 3 members scores 2, or 3
                    // if it is also the query's key at position retvallen. That ties with a
                    // 4-member class, and on a tie the candidate met first stays.
                    int score = list_length(outer_ec->ec_members) - 1;
                    if (retvallen < outer_query_keys && list_nth(root->query_pathkeys, retvallen) == outer_pk)
                        score++;
                    if (score > best_score) {
                        best_pathkey = outer_pk;
                        best_score = score;
                    }
                }
            }
        }

        /* An ordering column invisible from outside ends what the outer query can use. */
        if (best_pathkey == nullptr)
            break;
        // A redundant key is dropped without ending the loop, and retvallen stays put, so it keeps
        // naming the query key that the next addition would have to match.
        if (!pathkey_is_redundant(best_pathkey, retval)) {
            retval = lappend(retval, best_pathkey);
            retvallen++;
        }
    }
    return retval;
}

List *build_join_pathkeys(PlannerInfo *root, RelOptInfo *joinrel, JoinKind jointype, List *outer_pathkeys)
{
    /* The null-extended outer rows of these joins come out in no order. */
    if (jointype == JoinKind::Full || jointype == JoinKind::Right)
        return NIL;
    // The other join types keep the outer input's order. Usefulness is judged against joinrel, not
    // the outer input: a key that served only this join has no further use above it and is cut off
    // here.
    return truncate_useless_pathkeys(root, joinrel, outer_pathkeys);
}

// Turns a sort clause list into keys, creating classes as needed. With canonicalize false the
// result has one key per clause, duplicates included, and has to pass through
// canonicalize_pathkeys once the classes are final.
List *make_pathkeys_for_sortclauses(PlannerInfo *root, List *sortclauses, List *tlist, bool canonicalize)
{
    List *pathkeys = NIL;
    const ListItem *l;
    foreach (l, sortclauses) {
        auto *sortcl = (SortGroupClause *) lfirst(l);
        auto *sortkey = (Expr *) get_sortgroupclause_expr(sortcl, tlist);
        Assert(OidIsValid(sortcl->sortop));
        PathKey *pathkey = make_pathkey_from_sortop(root, sortkey, sortcl->sortop, sortcl->nulls_first,
                                                    sortcl->tleSortGroupRef, true, canonicalize);
        /* Redundancy can be judged only on canonical keys. */
        if (canonicalize) {
            if (!pathkey_is_redundant(pathkey, pathkeys))
                pathkeys = lappend(pathkeys, pathkey);
        } else {
            pathkeys = lappend(pathkeys, pathkey);
        }
    }
    return pathkeys;
}

// Must run once per merge-joinable clause, before any call to update_mergeclause_eclasses. The
// clause has to be a binary operator, and its input types come from the operator rather than from
// the operands. The two sides may end up in one class or in two, as with outer-join clauses.
void initialize_mergeclause_eclasses(PlannerInfo *root, RestrictInfo *restrictinfo)
{
    auto *clause = (Expr *) restrictinfo->clause;
    Assert(restrictinfo->mergeopfamilies != NIL);
    Assert(restrictinfo->left_eclass == nullptr && restrictinfo->right_eclass == nullptr);
    auto *opexpr = (OpExpr *) clause;
    Oid lefttype;
    Oid righttype;
    op_input_types(opexpr->opno, &lefttype, &righttype);
    restrictinfo->left_eclass =
        get_eclass_for_sort_expr(root, (Expr *) get_leftop(clause), restrictinfo->mergeopfamilies, lefttype,
                                 opexpr->inputcollid, 0, nullptr, true);
    restrictinfo->right_eclass =
        get_eclass_for_sort_expr(root, (Expr *) get_rightop(clause), restrictinfo->mergeopfamilies, righttype,
                                 opexpr->inputcollid, 0, nullptr, true);
}

// Refreshes the cached classes after merges. The callers below compare class pointers directly, so
// each does this first; repeating it is harmless.
void update_mergeclause_eclasses(PlannerInfo *root, RestrictInfo *restrictinfo)
{
    (void) root;
    Assert(restrictinfo->mergeopfamilies != NIL);
    Assert(restrictinfo->left_eclass != nullptr && restrictinfo->right_eclass != nullptr);
    restrictinfo->left_eclass = live_eclass(restrictinfo->left_eclass);
    restrictinfo->right_eclass = live_eclass(restrictinfo->right_eclass);
}

// Picks the clauses a merge join can use given an input already sorted by pathkeys, and returns
// them in key order, the order make_inner_pathkeys_for_merge relies on. For keys [A, B, C] and
// clauses on A and C only the clause on A is returned, because rows are sorted on C only within
// equal B. outer_keys says which input the keys describe, and outer_is_left must be set in each
// clause.
List *find_mergeclauses_for_pathkeys(PlannerInfo *root, List *pathkeys, bool outer_keys, List *restrictinfos)
{
    const ListItem *i;
    foreach (i, restrictinfos)
        update_mergeclause_eclasses(root, (RestrictInfo *) lfirst(i));

    List *mergeclauses = NIL;
    foreach (i, pathkeys) {
        EquivalenceClass *pathkey_ec = ((PathKey *) lfirst(i))->pk_eclass;
        /*
         * Every clause on this class is taken: outer-join clauses kept out
         * of the classes can put several on one key.
         */
        List *matched_restrictinfos = NIL;
        const ListItem *j;
        foreach (j, restrictinfos) {
            auto *rinfo = (RestrictInfo *) lfirst(j);
            EquivalenceClass *clause_ec = outer_keys ? outer_eclass(rinfo) : inner_eclass(rinfo);
            if (clause_ec == pathkey_ec)
                matched_restrictinfos = lappend(matched_restrictinfos, rinfo);
        }
        /* A key no clause uses ends the usable prefix. */
        if (matched_restrictinfos == NIL)
            break;
        mergeclauses = list_concat(mergeclauses, matched_restrictinfos);
    }
    return mergeclauses;
}

// Chooses the sort order for the outer input of a merge join: one key per distinct outer class, in
// the sequence most likely to be reused higher up. With scores a = 0, b = 2, c = 1 the result is
// [b, c, a]; if the query itself orders by a, it is [a, b, c].
List *select_outer_pathkeys_for_merge(PlannerInfo *root, List *mergeclauses, RelOptInfo *joinrel)
{
    if (mergeclauses == NIL)
        return NIL;

    /* The distinct outer classes, scored by how many later joins could still use them. */
    int nClauses = list_length(mergeclauses);
    auto **ecs = palloc_array<EquivalenceClass *>(nClauses);
    int *scores = palloc_array<int>(nClauses);
    int necs = 0;

    const ListItem *lc;
    foreach (lc, mergeclauses) {
        auto *rinfo = (RestrictInfo *) lfirst(lc);
        update_mergeclause_eclasses(root, rinfo);
        EquivalenceClass *oeclass = outer_eclass(rinfo);
        int j;
        for (j = 0; j < necs; j++) {
            if (ecs[j] == oeclass)
                break;
        }
        if (j < necs)
            continue;
        int score = 0;
        const ListItem *lc2;
        foreach (lc2, oeclass->ec_members) {
            auto *em = (EquivalenceMember *) lfirst(lc2);
            // A member outside joinrel is a possible partner for a later join on the same class.
            // Constants and child members are not counted, as they offer no such join.
            if (!em->em_is_const && !em->em_is_child && !bms_overlap(em->em_relids, joinrel->relids))
                score++;
        }
        ecs[necs] = oeclass;
        scores[necs] = score;
        necs++;
    }

    /* When the query's own ordering is all made of these classes, lead with it. */
    List *pathkeys = NIL;
    if (root->query_pathkeys != NIL) {
        // One query key outside the merge classes spoils the attempt, since sorting on the merge
        // classes alone could not deliver the query's full order. The keys are then ordered by
        // score only.
        bool all_found = true;
        foreach (lc, root->query_pathkeys) {
            auto *query_pathkey = (PathKey *) lfirst(lc);
            EquivalenceClass *query_ec = query_pathkey->pk_eclass;
            int j;
            for (j = 0; j < necs; j++) {
                if (ecs[j] == query_ec)
                    break;
            }
            if (j >= necs) {
                all_found = false;
                break;
            }
        }
        if (all_found) {
            pathkeys = list_copy(root->query_pathkeys);
            // The score -1 marks a class as already emitted, so the loop below does not add it
            // again. The query's keys keep their own direction and null placement, while keys
            // added later are ascending with nulls last.
            foreach (lc, root->query_pathkeys) {
                EquivalenceClass *query_ec = ((PathKey *) lfirst(lc))->pk_eclass;
                for (int j = 0; j < necs; j++) {
                    if (ecs[j] == query_ec)
                        scores[j] = -1;
                }
            }
        }
    }

    // Repeated selection of the highest score; ties go to the class seen first. Real scores are
    // never negative, so a best score below zero means that all classes are used up. scores[0]
    // exists because mergeclauses is not empty.
    for (;;) {
        int best_j = 0;
        int best_score = scores[0];
        for (int j = 1; j < necs; j++) {
            if (scores[j] > best_score) {
                best_j = j;
                best_score = scores[j];
            }
        }
        if (best_score < 0)
            break;
        EquivalenceClass *ec = ecs[best_j];
        scores[best_j] = -1;
        PathKey *pathkey =
            make_canonical_pathkey(root, ec, linitial_oid(ec->ec_opfamilies), PATHKEY_STRATEGY_ASC, false);
        Assert(!pathkey_is_redundant(pathkey, pathkeys));
        pathkeys = lappend(pathkeys, pathkey);
    }

    pfree(ecs);
    pfree(scores);
    return pathkeys;
}

// Derives the inner sort order that matches a given outer order. The clauses must follow the order
// of the outer keys; unused outer keys at the end are allowed, but one in the middle raises an
// error. Clauses a.x = b.y and a.x = b.z kept out of the classes share the outer key on x and give
// the inner keys [y, z].
List *make_inner_pathkeys_for_merge(PlannerInfo *root, List *mergeclauses, List *outer_pathkeys)
{
    List *pathkeys = NIL;
    EquivalenceClass *lastoeclass = nullptr;
    const ListItem *lop = list_head(outer_pathkeys);
    PathKey *opathkey = nullptr;

    const ListItem *lc;
    foreach (lc, mergeclauses) {
        auto *rinfo = (RestrictInfo *) lfirst(lc);
        update_mergeclause_eclasses(root, rinfo);
        EquivalenceClass *oeclass = outer_eclass(rinfo);
        EquivalenceClass *ieclass = inner_eclass(rinfo);

        /* Clauses on one outer class share one outer key. */
        if (oeclass != lastoeclass) {
            if (lop == nullptr)
                elog(ERROR, "too few pathkeys for mergeclauses");
            opathkey = (PathKey *) lfirst(lop);
            lop = lnext(lop);
            lastoeclass = opathkey->pk_eclass;
            if (oeclass != lastoeclass)
                elog(ERROR, "outer pathkeys do not match mergeclause");
        }

        PathKey *pathkey;
        // Within one class the outer key already is the canonical key. Otherwise the inner key
        // copies family, direction and null placement, because both inputs must be sorted the same
        // way for the merge to advance in step.
        if (ieclass == oeclass)
            pathkey = opathkey;
        else
            pathkey = make_canonical_pathkey(root, ieclass, opathkey->pk_opfamily, opathkey->pk_strategy,
                                             opathkey->pk_nulls_first);
        // Two outer keys may face the same inner class, so the inner list can be shorter than the
        // list of outer keys used.
        if (!pathkey_is_redundant(pathkey, pathkeys))
            pathkeys = lappend(pathkeys, pathkey);
    }
    return pathkeys;
}

// Keeps only one direction of each order worth preserving for merging. If the query sorts x
// descending, a path on x descending passes and one ascending does not; for a class the query does
// not sort, only ascending passes.
bool right_merge_direction(PlannerInfo *root, PathKey *pathkey)
{
    const ListItem *l;
    foreach (l, root->query_pathkeys) {
        auto *query_pathkey = (PathKey *) lfirst(l);
        if (pathkey->pk_eclass == query_pathkey->pk_eclass && pathkey->pk_opfamily == query_pathkey->pk_opfamily) {
            /* The query wants this class sorted: its direction is the right one (nulls aside). */
            return pathkey->pk_strategy == query_pathkey->pk_strategy;
        }
    }
    /* Otherwise ascending is the default a merge join asks for. */
    return pathkey->pk_strategy == PATHKEY_STRATEGY_ASC;
}

// Counts the leading keys that some join still to come could merge on. The first key that fails
// ends the count, since a merge join needs a prefix of the order.
int32 pathkeys_useful_for_merging(PlannerInfo *root, RelOptInfo *rel, List *pathkeys)
{
    int32 useful = 0;
    const ListItem *i;
    foreach (i, pathkeys) {
        auto *pathkey = (PathKey *) lfirst(i);
        if (!right_merge_direction(root, pathkey))
            break;

        bool matched = false;
        if (rel->has_eclass_joins && eclass_useful_for_merging(pathkey->pk_eclass, rel)) {
            matched = true;
        } else {
            /* Merge-joinable join clauses kept out of the classes can also use the order. */
            const ListItem *j;
            foreach (j, rel->joininfo) {
                auto *restrictinfo = (RestrictInfo *) lfirst(j);
                if (restrictinfo->mergeopfamilies == NIL)
                    continue;
                update_mergeclause_eclasses(root, restrictinfo);
                if (pathkey->pk_eclass == restrictinfo->left_eclass ||
                    pathkey->pk_eclass == restrictinfo->right_eclass) {
                    matched = true;
                    break;
                }
            }
        }
        if (!matched)
            break;
        useful++;
    }
    return useful;
}

int32 pathkeys_useful_for_ordering(PlannerInfo *root, List *pathkeys)
{
    if (root->query_pathkeys == NIL || pathkeys == NIL)
        return 0;
    /* A partial match is worth nothing: the rows would have to be sorted anyway. */
    if (pathkeys_contained_in(root->query_pathkeys, pathkeys))
        return list_length(root->query_pathkeys);
    return 0;
}

// The longer of the two useful prefixes is kept. With three keys, one useful for merging and two
// for the query's order, the first two remain.
List *truncate_useless_pathkeys(PlannerInfo *root, RelOptInfo *rel, List *pathkeys)
{
    int32 nuseful = pathkeys_useful_for_merging(root, rel, pathkeys);
    int32 nuseful2 = pathkeys_useful_for_ordering(root, pathkeys);
    if (nuseful2 > nuseful)
        nuseful = nuseful2;
    if (nuseful == 0)
        return NIL;
    if (nuseful == list_length(pathkeys))
        return pathkeys;
    // Truncation changes the list in place, and the caller's list may belong to an existing path,
    // so a copy is cut. When nothing is cut, the result is the caller's own list and must not be
    // modified.
    return list_truncate(list_copy(pathkeys), nuseful);
}

// A quick and generous test: true does not promise that a particular order is useful, since a join
// clause need not be merge-joinable. When it is false, truncate_useless_pathkeys would return NIL
// for any keys of rel.
bool has_useful_pathkeys(PlannerInfo *root, RelOptInfo *rel)
{
    if (rel->joininfo != NIL || rel->has_eclass_joins)
        return true;
    if (root->query_pathkeys != NIL)
        return true;
    return false;
}
