/*
 * Equivalence classes: sets of expressions known equal in every row that
 * survives the qualifications, built from merge-joinable equalities while
 * the join tree is taken apart, and the restriction and join clauses they
 * imply.
 */
#include "corvex.h"

#include "catalog/qx_proc_fn.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/planmain.h"
#include "optimizer/prep.h"
#include "optimizer/var.h"
#include "utils/lsyscache.h"

#include <initializer_list>

namespace {

/* B-tree equality strategy. */
constexpr int16 BT_EQUAL_STRATEGY = 3;

/* The first equality operator of the class's families for the two types, or 0. */
Oid select_equality_operator(EquivalenceClass *ec, Oid lefttype, Oid righttype)
{
    const ListItem *lc;
    foreach (lc, ec->ec_opfamilies) {
        // Operand order is part of the lookup: (int4, int8) and (int8, int4) are separate requests
        // and may give different operators. A class may hold types A, B and C whose families have
        // A = B and B = C but not A = C, so InvalidOid is an ordinary outcome that callers have to
        // test for.
        Oid opno = get_opfamily_member(lfirst_oid(lc), lefttype, righttype, BT_EQUAL_STRATEGY);
        if (OidIsValid(opno))
            return opno;
    }
    return InvalidOid;
}

/* The expression is a Var, perhaps under one relabelling: cheap to compare and to hash on. */
bool is_plain_var(const Expr *expr)
{
    // One level is looked through, so a Var under two relabellings does not count as plain. The
    // answer feeds the scoring in generate_join_implied_equalities_normal, where a miss costs a
    // point but cannot change which rows qualify.
    if (expr != nullptr && IsA(expr, RelabelType))
        expr = ((const RelabelType *) expr)->arg;
    return expr != nullptr && IsA(expr, Var);
}

/* A join clause between two members, made once per (members, operator, source class) and cached. */
RestrictInfo *create_join_clause(PlannerInfo *root, EquivalenceClass *ec, Oid opno, EquivalenceMember *leftem,
                                 EquivalenceMember *rightem, EquivalenceClass *parent_ec)
{
    // Sources are searched before derived clauses, so a clause the query already contains can be
    // reused. Members are matched by pointer and by side: a cached a = b is not found when b = a
    // is asked for. source_ec belongs to the key because is_redundant_derived_clause reads it, so
    // the same pair may exist once with the class as its source and once with null.
    for (List *clauses : {ec->ec_sources, ec->ec_derives}) {
        const ListItem *lc;
        foreach (lc, clauses) {
            auto *rinfo = (RestrictInfo *) lfirst(lc);
            if (rinfo->left_em == leftem && rinfo->right_em == rightem && rinfo->source_ec == parent_ec &&
                opno == ((OpExpr *) rinfo->clause)->opno)
                return rinfo;
        }
    }

    /* Derived clauses must outlive a genetic search attempt's temporary context. */
    MemoryContext oldcontext = MemoryContextSwitchTo(root->planner_context);
    // The clause needs the relations of both members: a pair over {1} and {2, 3} is built with {1,
    // 2, 3}.
    RestrictInfo *rinfo = build_implied_join_equality(opno, ec->ec_collation, leftem->em_expr, rightem->em_expr,
                                                      bms_union(leftem->em_relids, rightem->em_relids));
    rinfo->source_ec = parent_ec;
    rinfo->left_eclass = ec;
    rinfo->right_eclass = ec;
    // These two pointers are what the search above compares on the next request for the same pair.
    // Without them the clause would be built again at each join that asks for it.
    rinfo->left_em = leftem;
    rinfo->right_em = rightem;
    ec->ec_derives = lappend(ec->ec_derives, rinfo);
    MemoryContextSwitchTo(oldcontext);
    return rinfo;
}

// Ties each other member directly to one chosen constant. A class {a.x, b.y, 5} gives a.x = 5 and
// b.y = 5, after which a.x = b.y needs no clause of its own. That is why
// generate_join_implied_equalities can pass over classes with a constant.
void generate_base_implied_equalities_const(PlannerInfo *root, EquivalenceClass *ec)
{
    /*
     * One constant, one other member and one clause of one relation: the
     * clause as written is what a derived one would be.
     */
    if (list_length(ec->ec_members) == 2 && list_length(ec->ec_sources) == 1) {
        auto *restrictinfo = (RestrictInfo *) linitial(ec->ec_sources);
        // A source such as a.x + b.y = 5 also makes a class of two members and one source, but it
        // needs two relations, so it takes the general path below instead of this shortcut.
        if (bms_membership(restrictinfo->required_relids) != BMS_SEVERAL) {
            distribute_restrictinfo_to_rels(root, restrictinfo);
            return;
        }
    }

    EquivalenceMember *const_em = nullptr;
    const ListItem *lc;
    foreach (lc, ec->ec_members) {
        auto *cur_em = (EquivalenceMember *) lfirst(lc);
        if (cur_em->em_is_const) {
            const_em = cur_em;
            break;
        }
    }
    // add_eq_member sets the member flag and the class flag together, merging combines both, and
    // get_eclass_for_sort_expr clears them together. Code that changes one flag without the other
    // would break this assertion.
    Assert(const_em != nullptr);

    foreach (lc, ec->ec_members) {
        auto *cur_em = (EquivalenceMember *) lfirst(lc);
        Assert(!cur_em->em_is_child);
        if (cur_em == const_em)
            continue;
        // Further constants are compared as well. With members {a.x, 5, 7} and 5 chosen, the loop
        // produces a.x = 5 and 7 = 5; for the second, the last argument below is true, which says
        // that both sides are constant.
        Oid eq_op = select_equality_operator(ec, cur_em->em_datatype, const_em->em_datatype);
        if (!OidIsValid(eq_op)) {
            // Clauses already handed out for earlier members stay in force. The flag makes
            // generate_base_implied_equalities add the source clauses too, so some conditions may
            // be checked twice but none is lost.
            ec->ec_broken = true;
            break;
        }
        process_implied_equality(root, eq_op, ec->ec_collation, cur_em->em_expr, const_em->em_expr, ec->ec_relids,
                                 ec->ec_below_outer_join, cur_em->em_is_const);
    }
}

// Does two jobs for a class without a constant: it equates members of the same relation now, and
// it makes the columns available for clauses built later at joins. For {a.x, a.y, b.z, a.w} it
// emits a.x = a.y and a.y = a.w, and leaves b.z to join planning.
void generate_base_implied_equalities_no_const(PlannerInfo *root, EquivalenceClass *ec)
{
    /* The last member seen of each relation: members of one relation are chained pairwise. */
    auto **prev_ems = palloc0_array<EquivalenceMember *>(root->base_rel_array_size);

    const ListItem *lc;
    foreach (lc, ec->ec_members) {
        auto *cur_em = (EquivalenceMember *) lfirst(lc);
        Assert(!cur_em->em_is_child);
        // A member over no relation or over several has no single slot in prev_ems. Those over
        // several are compared at the join that first brings their relations together.
        if (bms_membership(cur_em->em_relids) != BMS_ONE)
            continue;
        int relid = bms_singleton_member(cur_em->em_relids);
        Assert(relid < root->base_rel_array_size);
        EquivalenceMember *prev_em = prev_ems[relid];
        if (prev_em != nullptr) {
            Oid eq_op = select_equality_operator(ec, prev_em->em_datatype, cur_em->em_datatype);
            if (!OidIsValid(eq_op)) {
                ec->ec_broken = true;
                // Leaving the loop rather than the function lets the array be freed and the target
                // list step below still run, which a broken class needs too because its source
                // clauses use the same columns.
                break;
            }
            process_implied_equality(root, eq_op, ec->ec_collation, prev_em->em_expr, cur_em->em_expr,
                                     ec->ec_relids, ec->ec_below_outer_join, false);
        }
        prev_ems[relid] = cur_em;
    }
    pfree(prev_ems);

    /* Every member must be computable at any join that may need to compare it. */
    foreach (lc, ec->ec_members) {
        auto *cur_em = (EquivalenceMember *) lfirst(lc);
        List *vars = pull_var_clause((Node *) cur_em->em_expr, PVC_RECURSE_AGGREGATES, PVC_INCLUDE_PLACEHOLDERS);
        // A derived clause may compare columns that no written clause compares. From a.x = b.y and
        // b.y = c.z the planner may build a.x = c.z, so a.x has to be carried up to a join with c.
        // Asking for the columns at the whole of ec_relids covers whichever pair is picked later.
        add_vars_to_targetlist(root, vars, ec->ec_relids, false);
        list_free(vars);
    }
}

/* A broken class enforces itself by its source clauses as written. */
void generate_base_implied_equalities_broken(PlannerInfo *root, EquivalenceClass *ec)
{
    const ListItem *lc;
    foreach (lc, ec->ec_sources) {
        // With a constant in the class, join-level sources are handed out here as well, because
        // generate_join_implied_equalities skips such classes and would not supply them. Without
        // one, sources over several relations are left to generate_join_implied_equalities_broken,
        // and distributing them here too would enforce them twice.
        auto *restrictinfo = (RestrictInfo *) lfirst(lc);
        /* Join-level sources are picked up when the joins are formed. */
        if (ec->ec_has_const || bms_membership(restrictinfo->required_relids) != BMS_SEVERAL)
            distribute_restrictinfo_to_rels(root, restrictinfo);
    }
}

// Returns the clauses that make the class hold across this join, on the understanding that each
// input already enforces it among its own members. When a needed operator is missing it sets
// ec_broken and returns NIL; the caller tests the flag straight after the call and falls back to
// the source clauses.
List *generate_join_implied_equalities_normal(PlannerInfo *root, EquivalenceClass *ec, Bitmapset *join_relids,
                                              Bitmapset *outer_relids, Bitmapset *inner_relids)
{
    List *result = NIL;
    List *outer_members = NIL;
    List *inner_members = NIL;
    List *new_members = NIL;

    const ListItem *lc1;
    foreach (lc1, ec->ec_members) {
        auto *cur_em = (EquivalenceMember *) lfirst(lc1);
        /* Not computable here (this also drops the members of other append children). */
        if (!bms_is_subset(cur_em->em_relids, join_relids))
            continue;
        // With outer {1, 2} and inner {3}, a member over {1} goes to the outer list, one over {3}
        // to the inner list, and one over {2, 3} to the new list, since neither input could have
        // computed it.
        if (bms_is_subset(cur_em->em_relids, outer_relids))
            outer_members = lappend(outer_members, cur_em);
        else if (bms_is_subset(cur_em->em_relids, inner_relids))
            inner_members = lappend(inner_members, cur_em);
        else
            new_members = lappend(new_members, cur_em);
    }

    /*
     * One clause between the two sides enforces the class there: pick the
     * pair that is cheapest to check, preferring plain Vars and hashable
     * operators.
     */
    if (outer_members != NIL && inner_members != NIL) {
        EquivalenceMember *best_outer_em = nullptr;
        EquivalenceMember *best_inner_em = nullptr;
        Oid best_eq_op = InvalidOid;
        // Starting below zero lets a pair that scores 0 but has an operator win over no pair at
        // all. A value still negative after the loops therefore means that no outer and inner
        // member can be compared.
        int best_score = -1;
        foreach (lc1, outer_members) {
            auto *outer_em = (EquivalenceMember *) lfirst(lc1);
            const ListItem *lc2;
            foreach (lc2, inner_members) {
                auto *inner_em = (EquivalenceMember *) lfirst(lc2);
                Oid eq_op = select_equality_operator(ec, outer_em->em_datatype, inner_em->em_datatype);
                if (!OidIsValid(eq_op))
                    continue;
                int score = 0;
                if (is_plain_var(outer_em->em_expr))
                    score++;
                if (is_plain_var(inner_em->em_expr))
                    score++;
                if (op_hashjoinable(eq_op, exprType((Node *) outer_em->em_expr)))
                    score++;
                // The strict comparison keeps the earliest of equally good pairs, so the choice
                // follows member order. Two plain Vars with a hashable operator score 1 + 1 + 1 =
                // 3, the maximum, and both loops then stop.
                if (score > best_score) {
                    best_outer_em = outer_em;
                    best_inner_em = inner_em;
                    best_eq_op = eq_op;
                    best_score = score;
                    if (best_score == 3)
                        break;
                }
            }
            if (best_score == 3)
                break;
        }
        if (best_score < 0) {
            ec->ec_broken = true;
            return NIL;
        }
        // Naming the class as source marks the clause as interchangeable with other clauses of the
        // same class, which is what is_redundant_derived_clause looks for. Given outer {a.x, a.y}
        // and inner {b.z}, a.x = b.z alone is enough, because a.x = a.y was enforced below.
        result = lappend(result, create_join_clause(root, ec, best_eq_op, best_outer_em, best_inner_em, ec));
    }

    /*
     * Members that need both sides are chained to each other and to one
     * member of a side; each such clause is needed in its own right.
     */
    if (new_members != NIL) {
        // One old member is enough as an anchor, since the clause chosen above already links the
        // two sides. With outer a.x, inner b.y and new member a.z + b.w, the list becomes {a.z +
        // b.w, a.x} and yields the single clause a.z + b.w = a.x.
        if (outer_members != NIL)
            new_members = lappend(new_members, linitial(outer_members));
        else if (inner_members != NIL)
            new_members = lappend(new_members, linitial(inner_members));

        EquivalenceMember *prev_em = nullptr;
        foreach (lc1, new_members) {
            auto *cur_em = (EquivalenceMember *) lfirst(lc1);
            if (prev_em != nullptr) {
                Oid eq_op = select_equality_operator(ec, prev_em->em_datatype, cur_em->em_datatype);
                if (!OidIsValid(eq_op)) {
                    ec->ec_broken = true;
                    // Clauses collected so far are dropped from the result, including the one
                    // between the two sides. The fallback returns the source clauses for this
                    // join, and those carry the condition on their own.
                    return NIL;
                }
                // The null source keeps is_redundant_derived_clause from discarding the clause: no
                // other clause of the class stands in for it.
                result = lappend(result, create_join_clause(root, ec, eq_op, prev_em, cur_em, nullptr));
            }
            prev_em = cur_em;
        }
    }
    return result;
}

/* The source clauses of a broken class that belong exactly at this join. */
List *generate_join_implied_equalities_broken(PlannerInfo *root, EquivalenceClass *ec, Bitmapset *nominal_join_relids,
                                              Bitmapset *outer_relids, Bitmapset *nominal_inner_relids,
                                              AppendRelInfo *inner_appinfo)
{
    // A source belongs here when it fits inside the join but inside neither input. With outer {1}
    // and inner {2}, a clause over {1, 2} is returned, one over {1} was enforced below, and one
    // over {1, 3} waits for a higher join. The nominal sets are used because sources mention the
    // parent relation, not the child.
    List *result = NIL;
    const ListItem *lc;
    foreach (lc, ec->ec_sources) {
        auto *restrictinfo = (RestrictInfo *) lfirst(lc);
        Bitmapset *clause_relids = restrictinfo->required_relids;
        if (bms_is_subset(clause_relids, nominal_join_relids) && !bms_is_subset(clause_relids, outer_relids) &&
            !bms_is_subset(clause_relids, nominal_inner_relids))
            result = lappend(result, restrictinfo);
    }
    /* Translated for the child; these copies are not registered in the class. */
    if (inner_appinfo != nullptr)
        result = (List *) adjust_appendrel_attrs(root, (Node *) result, inner_appinfo);
    return result;
}

/* A class whose constants an outer-join clause of this collation and these families can take. */
bool constant_class_for(const EquivalenceClass *ec, const RestrictInfo *rinfo, Oid collation)
{
    // The family lists have to be equal as a whole; sharing a single family would not show that
    // both clauses mean the same equality. A match here says nothing about the outer expression,
    // which callers look up among the members themselves.
    return ec->ec_has_const && !ec->ec_has_volatile && collation == ec->ec_collation &&
           equal(rinfo->mergeopfamilies, ec->ec_opfamilies);
}

/*
 * The outer side of an outer-join clause equals a constant: the inner side
 * equals it too, below the outer join.
 */
bool reconsider_outer_join_clause(PlannerInfo *root, RestrictInfo *rinfo, bool outer_on_left)
{
    // For a LEFT JOIN b ON a.x = b.y WHERE a.x = 5, the class {a.x, 5} lets b.y = 5 be applied to
    // b before the join. Rows of b with another value could not have matched a surviving row, so
    // the result is unchanged. Returning true tells reconsider_clause_list to take the clause off
    // its list; false leaves it there for a later round.
    Assert(is_opclause(rinfo->clause));
    auto *clause = (OpExpr *) rinfo->clause;
    Oid opno = clause->opno;
    Oid collation = clause->inputcollid;

    /* A delayed clause may see nulls from below, where a non-strict operator can be true. */
    if (rinfo->outerjoin_delayed && !op_strict(opno))
        return false;

    Oid left_type;
    Oid right_type;
    op_input_types(opno, &left_type, &right_type);
    Expr *outervar;
    Expr *innervar;
    Oid inner_datatype;
    Bitmapset *inner_relids;
    // True is passed for left_join_clauses and false for right_join_clauses. The inner type is the
    // operator's declared input type, not the type the expression itself reports, because class
    // members record their types from the operator in the same way.
    if (outer_on_left) {
        outervar = (Expr *) get_leftop((Expr *) clause);
        innervar = (Expr *) get_rightop((Expr *) clause);
        inner_datatype = right_type;
        inner_relids = rinfo->right_relids;
    } else {
        outervar = (Expr *) get_rightop((Expr *) clause);
        innervar = (Expr *) get_leftop((Expr *) clause);
        inner_datatype = left_type;
        inner_relids = rinfo->left_relids;
    }

    const ListItem *lc1;
    foreach (lc1, root->eq_classes) {
        auto *cur_ec = (EquivalenceClass *) lfirst(lc1);
        if (!constant_class_for(cur_ec, rinfo, collation))
            continue;
        bool match = false;
        const ListItem *lc2;
        foreach (lc2, cur_ec->ec_members) {
            auto *cur_em = (EquivalenceMember *) lfirst(lc2);
            Assert(!cur_em->em_is_child);
            if (equal(outervar, cur_em->em_expr)) {
                match = true;
                break;
            }
        }
        if (!match)
            continue;

        /* An outer side belongs to at most one such class: this one decides. */
        bool matched = false;
        foreach (lc2, cur_ec->ec_members) {
            auto *cur_em = (EquivalenceMember *) lfirst(lc2);
            if (!cur_em->em_is_const)
                continue;
            Oid eq_op = select_equality_operator(cur_ec, inner_datatype, cur_em->em_datatype);
            // A constant without an operator for the inner type is passed over and the class is
            // not marked broken. With several constants, one accepted equality is enough for
            // success.
            if (!OidIsValid(eq_op))
                continue;
            RestrictInfo *newrinfo =
                build_implied_join_equality(eq_op, cur_ec->ec_collation, innervar, cur_em->em_expr, inner_relids);
            // The equality can be refused, for example when the inner expression contains a
            // non-strict function, so success depends on the answer and not on having built the
            // clause. Passing true marks the resulting class as lying below an outer join, where
            // its constant must not be used as if it held above.
            if (process_equivalence(root, newrinfo, true))
                matched = true;
        }
        return matched;
    }
    return false;
}

/*
 * COALESCE(left, right) of a full join equals a constant: each side equals
 * it too, below the join.
 */
bool reconsider_full_join_clause(PlannerInfo *root, RestrictInfo *rinfo)
{
    if (rinfo->outerjoin_delayed)
        return false;

    // With a.x = b.y as the join clause and COALESCE(a.x, b.y) = 5 above it, a surviving row is
    // either a matched pair with 5 on both sides or an unmatched row with 5 on its own side.
    // Filtering both inputs by 5 therefore removes no row of the result.
    auto *clause = (OpExpr *) rinfo->clause;
    Oid opno = clause->opno;
    Oid collation = clause->inputcollid;
    Oid left_type;
    Oid right_type;
    op_input_types(opno, &left_type, &right_type);
    auto *leftvar = (Expr *) get_leftop((Expr *) clause);
    auto *rightvar = (Expr *) get_rightop((Expr *) clause);

    const ListItem *lc1;
    foreach (lc1, root->eq_classes) {
        auto *cur_ec = (EquivalenceClass *) lfirst(lc1);
        if (!constant_class_for(cur_ec, rinfo, collation))
            continue;

        EquivalenceMember *coal_em = nullptr;
        const ListItem *lc2;
        foreach (lc2, cur_ec->ec_members) {
            auto *em = (EquivalenceMember *) lfirst(lc2);
            Assert(!em->em_is_child);
            if (!IsA(em->em_expr, CoalesceExpr))
                continue;
            auto *cexpr = (CoalesceExpr *) em->em_expr;
            if (list_length(cexpr->args) != 2)
                continue;
            // Arguments are compared in the clause's own order: for a.x = b.y, COALESCE(a.x, b.y)
            // is found and COALESCE(b.y, a.x) is not.
            if (equal(leftvar, linitial(cexpr->args)) && equal(rightvar, lsecond(cexpr->args))) {
                coal_em = em;
                break;
            }
        }
        if (coal_em == nullptr)
            continue;

        bool matchleft = false;
        bool matchright = false;
        foreach (lc2, cur_ec->ec_members) {
            auto *cur_em = (EquivalenceMember *) lfirst(lc2);
            if (!cur_em->em_is_const)
                continue;
            // Each side is looked up with its own type, so a cross-type clause may find an
            // operator for one side and not for the other. An equality accepted for one side stays
            // in place, but the function then returns false and the join clause remains on the
            // list.
            Oid eq_op = select_equality_operator(cur_ec, left_type, cur_em->em_datatype);
            if (OidIsValid(eq_op)) {
                RestrictInfo *newrinfo = build_implied_join_equality(eq_op, cur_ec->ec_collation, leftvar,
                                                                     cur_em->em_expr, rinfo->left_relids);
                if (process_equivalence(root, newrinfo, true))
                    matchleft = true;
            }
            eq_op = select_equality_operator(cur_ec, right_type, cur_em->em_datatype);
            if (OidIsValid(eq_op)) {
                RestrictInfo *newrinfo = build_implied_join_equality(eq_op, cur_ec->ec_collation, rightvar,
                                                                     cur_em->em_expr, rinfo->right_relids);
                if (process_equivalence(root, newrinfo, true))
                    matchright = true;
            }
        }

        /* Both sides are now pinned to the constant: the COALESCE adds nothing. */
        if (matchleft && matchright) {
            // The list is changed after the loops over it have ended, and the function returns at
            // once. Deleting the member inside either loop would pull a cell out from under the
            // iteration.
            cur_ec->ec_members = list_delete_ptr(cur_ec->ec_members, coal_em);
            return true;
        }
        return false;
    }
    return false;
}

/* Applies reconsider_outer_join_clause or reconsider_full_join_clause to every clause of *list. */
template <typename Step>
bool reconsider_clause_list(PlannerInfo *root, List **list, Step step)
{
    bool found = false;
    const ListItem *cell = list_head(*list);
    ListItem *prev = nullptr;
    while (cell != nullptr) {
        auto *rinfo = (RestrictInfo *) lfirst(cell);
        // The successor is read first because the cell may be gone after the deletion below. prev
        // moves forward just when a cell is kept, since list_delete_cell needs the cell before the
        // one it removes, or null at the head.
        const ListItem *next = lnext(cell);
        if (step(rinfo)) {
            found = true;
            *list = list_delete_cell(*list, const_cast<ListItem *>(cell), prev);
            /* Still checked at the join, but it adds no selectivity of its own there. */
            rinfo->norm_selec = 2.0;
            rinfo->outer_selec = 1.0;
            distribute_restrictinfo_to_rels(root, rinfo);
        } else {
            prev = const_cast<ListItem *>(cell);
        }
        cell = next;
    }
    return found;
}

void distribute_clause_list(PlannerInfo *root, List *list)
{
    const ListItem *cell;
    foreach (cell, list)
        distribute_restrictinfo_to_rels(root, (RestrictInfo *) lfirst(cell));
}

}  // namespace

// Gives an expression one standard form, so that equal() recognises it whether it arrives from a
// clause or from a sort request. A varchar column wanted as text comes back under one relabelling
// to text; passing that result in again returns it unchanged by the early exit.
Expr *canonicalize_ec_expression(Expr *expr, Oid req_type, Oid req_collation)
{
    Oid expr_type = exprType((Node *) expr);
    /* A polymorphic opclass input type matches whatever the expression is. */
    if (IsPolymorphicType(req_type))
        req_type = expr_type;
    if (expr_type == req_type && exprCollation((Node *) expr) == req_collation)
        return expr;

    // The whole stack is removed before at most one relabelling is put back. Otherwise a column
    // relabelled twice would look different from the same column relabelled once, and one value
    // would end up in two classes.
    while (expr != nullptr && IsA(expr, RelabelType))
        expr = ((RelabelType *) expr)->arg;
    // A changed type gets typmod -1, because the old modifier has no meaning for the new type.
    // When the collation alone differs, the type is the same and its modifier is kept.
    if (exprType((Node *) expr) != req_type)
        expr = (Expr *) makeRelabelType(expr, req_type, -1, req_collation, COERCIONFORM_DONTCARE);
    else if (exprCollation((Node *) expr) != req_collation)
        expr = (Expr *) makeRelabelType(expr, req_type, exprTypmod((Node *) expr), req_collation,
                                        COERCIONFORM_DONTCARE);
    return expr;
}

// Appends a member and keeps the class summary in step with it. The expression and relids are
// stored by pointer, and the node is allocated in the current memory context, so callers must
// supply data that lives as long as the class. Empty relids are what define a constant here.
EquivalenceMember *add_eq_member(EquivalenceClass *ec, Expr *expr, Bitmapset *relids, bool is_child, Oid datatype)
{
    EquivalenceMember *em = makeNode(EquivalenceMember);
    em->em_expr = expr;
    em->em_relids = relids;
    em->em_is_const = false;
    em->em_is_child = is_child;
    em->em_datatype = datatype;
    if (bms_is_empty(relids)) {
        /* Volatility was ruled out by the caller where it matters. */
        em->em_is_const = true;
        ec->ec_has_const = true;
    } else if (!is_child) {
        // Child relids are left out of ec_relids, so tests on that set speak of parent relations.
        // The result has to be assigned back, since bms_add_members may reallocate its first
        // argument; the second is left as it was, so em_relids stays separate from the class's
        // set.
        ec->ec_relids = bms_add_members(ec->ec_relids, relids);
    }
    ec->ec_members = lappend(ec->ec_members, em);
    return em;
}

// Files one equality under the classes, or returns false when the caller has to keep it as an
// ordinary clause. After a = b and c = d there are two classes, {a, b} and {c, d}; b = c then
// merges them into {a, b, c, d}. Only classes with the same collation and operator families are
// considered.
bool process_equivalence(PlannerInfo *root, RestrictInfo *restrictinfo, bool below_outer_join)
{
    Expr *clause = restrictinfo->clause;
    Assert(is_opclause(clause) && list_length(((OpExpr *) clause)->args) == 2);
    Oid opno = ((OpExpr *) clause)->opno;
    Oid collation = ((OpExpr *) clause)->inputcollid;
    Oid item1_type;
    Oid item2_type;
    op_input_types(opno, &item1_type, &item2_type);
    List *opfamilies = restrictinfo->mergeopfamilies;
    Bitmapset *item1_relids = restrictinfo->left_relids;
    Bitmapset *item2_relids = restrictinfo->right_relids;

    /* Each side keeps its own type, so that a cross-type clause stays cross-type. */
    auto *item1 = (Expr *) get_leftop(clause);
    auto *item2 = (Expr *) get_rightop(clause);
    // Asking for the expression's own type means that just the collation label can change. Doing
    // this before the comparison below also catches X = X where the two sides differ merely in
    // their relabelling.
    item1 = canonicalize_ec_expression(item1, exprType((Node *) item1), collation);
    item2 = canonicalize_ec_expression(item2, exprType((Node *) item2), collation);

    /* X = X is not an equivalence: it is false for nulls, and stays an ordinary clause. */
    if (equal(item1, item2))
        return false;

    /* Below an outer join a non-strict side may be non-null where its relation's row is null-extended. */
    if (below_outer_join) {
        // Sides without relations are exempt from the test. This lets an equality between an inner
        // column and a constant be accepted below an outer join, as reconsider_outer_join_clause
        // and reconsider_full_join_clause need.
        if (!bms_is_empty(item1_relids) && contain_nonstrict_functions((Node *) item1))
            return false;
        if (!bms_is_empty(item2_relids) && contain_nonstrict_functions((Node *) item2))
            return false;
    }

    EquivalenceClass *ec1 = nullptr;
    EquivalenceClass *ec2 = nullptr;
    EquivalenceMember *em1 = nullptr;
    EquivalenceMember *em2 = nullptr;
    const ListItem *lc1;
    foreach (lc1, root->eq_classes) {
        auto *cur_ec = (EquivalenceClass *) lfirst(lc1);
        // Two evaluations of a volatile expression may differ, so a clause must not be matched to
        // such a class even if the text is identical.
        if (cur_ec->ec_has_volatile)
            continue;
        if (collation != cur_ec->ec_collation)
            continue;
        if (!equal(opfamilies, cur_ec->ec_opfamilies))
            continue;
        const ListItem *lc2;
        foreach (lc2, cur_ec->ec_members) {
            auto *cur_em = (EquivalenceMember *) lfirst(lc2);
            Assert(!cur_em->em_is_child);
            /* A constant below an outer join is not a real constant. */
            if (cur_em->em_is_const && (below_outer_join || cur_ec->ec_below_outer_join))
                continue;
            // The type is compared along with the expression because operators are later chosen by
            // em_datatype. The two sides are tested independently, as they may be found in
            // different classes, and each keeps its first match.
            if (ec1 == nullptr && item1_type == cur_em->em_datatype && equal(item1, cur_em->em_expr)) {
                ec1 = cur_ec;
                em1 = cur_em;
                if (ec2 != nullptr)
                    goto exit_foreach;
            }
            if (ec2 == nullptr && item2_type == cur_em->em_datatype && equal(item2, cur_em->em_expr)) {
                ec2 = cur_ec;
                em2 = cur_em;
                if (ec1 != nullptr)
                    goto exit_foreach;
            }
        }
    }
exit_foreach:

    EquivalenceClass *result_ec;
    if (ec1 != nullptr && ec2 != nullptr) {
        if (ec1 == ec2) {
            // The clause adds no member here, but it is still recorded: if the class later proves
            // broken, the sources are what enforce it.
            ec1->ec_sources = lappend(ec1->ec_sources, restrictinfo);
            ec1->ec_below_outer_join |= below_outer_join;
        } else {
            /* The clause links two classes: the second joins the first. */
            Assert(!ec1->ec_has_volatile && !ec2->ec_has_volatile);
            // list_concat and bms_join may take over the storage of their second argument, so the
            // fields of ec2 are cleared further down and must not be used again. Taking ec2 off
            // eq_classes keeps later searches from meeting it, and a non-null ec_merged_into
            // distinguishes it from a live class in the assertions elsewhere.
            ec1->ec_members = list_concat(ec1->ec_members, ec2->ec_members);
            ec1->ec_sources = list_concat(ec1->ec_sources, ec2->ec_sources);
            ec1->ec_derives = list_concat(ec1->ec_derives, ec2->ec_derives);
            ec1->ec_relids = bms_join(ec1->ec_relids, ec2->ec_relids);
            ec1->ec_has_const |= ec2->ec_has_const;
            ec1->ec_below_outer_join |= ec2->ec_below_outer_join;
            ec2->ec_merged_into = ec1;
            root->eq_classes = list_delete_ptr(root->eq_classes, ec2);
            ec2->ec_members = NIL;
            ec2->ec_sources = NIL;
            ec2->ec_derives = NIL;
            ec2->ec_relids = nullptr;
            ec1->ec_sources = lappend(ec1->ec_sources, restrictinfo);
            ec1->ec_below_outer_join |= below_outer_join;
        }
        result_ec = ec1;
    } else if (ec1 != nullptr) {
        // Adding one side can change the nature of the whole class: when {a.x, b.y} receives b.y =
        // 5, add_eq_member sets ec_has_const, and both columns will later be compared with 5 at
        // their base relations.
        em2 = add_eq_member(ec1, item2, item2_relids, false, item2_type);
        ec1->ec_sources = lappend(ec1->ec_sources, restrictinfo);
        ec1->ec_below_outer_join |= below_outer_join;
        result_ec = ec1;
    } else if (ec2 != nullptr) {
        em1 = add_eq_member(ec2, item1, item1_relids, false, item1_type);
        ec2->ec_sources = lappend(ec2->ec_sources, restrictinfo);
        ec2->ec_below_outer_join |= below_outer_join;
        result_ec = ec2;
    } else {
        // Neither side is known yet, so the class starts with both as members and the clause as
        // its first source. ec_sortref can be 0 because it is consulted for volatile classes
        // alone, and this path does not create those.
        EquivalenceClass *ec = makeNode(EquivalenceClass);
        ec->ec_opfamilies = opfamilies;
        ec->ec_collation = collation;
        ec->ec_members = NIL;
        ec->ec_sources = list_make1(restrictinfo);
        ec->ec_derives = NIL;
        ec->ec_relids = nullptr;
        ec->ec_has_const = false;
        ec->ec_has_volatile = false;
        ec->ec_below_outer_join = below_outer_join;
        ec->ec_broken = false;
        ec->ec_sortref = 0;
        ec->ec_merged_into = nullptr;
        em1 = add_eq_member(ec, item1, item1_relids, false, item1_type);
        em2 = add_eq_member(ec, item2, item2_relids, false, item2_type);
        root->eq_classes = lappend(root->eq_classes, ec);
        result_ec = ec;
    }

    // Whichever branch ran, the clause ends up pointing to the class that holds both members and
    // to the members themselves. create_join_clause compares these member pointers when it looks
    // for a reusable source.
    restrictinfo->left_eclass = result_ec;
    restrictinfo->right_eclass = result_ec;
    restrictinfo->left_em = em1;
    restrictinfo->right_em = em2;
    return true;
}

// Finds the class that stands for ordering by this expression, so that with a.x = b.y known,
// sorting by either column is one ordering. If none fits, it makes a class of one member, or
// returns null when create_it is false. A child member is matched when its relids equal rel
// exactly; a null rel therefore matches none of them.
EquivalenceClass *get_eclass_for_sort_expr(PlannerInfo *root, Expr *expr, List *opfamilies, Oid opcintype,
                                           Oid collation, uint32 sortref, Bitmapset *rel, bool create_it)
{
    expr = canonicalize_ec_expression(expr, opcintype, collation);

    const ListItem *lc1;
    foreach (lc1, root->eq_classes) {
        auto *cur_ec = (EquivalenceClass *) lfirst(lc1);
        /* A volatile expression is the same ordering only for the same sort reference. */
        if (cur_ec->ec_has_volatile && (sortref == 0 || sortref != cur_ec->ec_sortref))
            continue;
        if (collation != cur_ec->ec_collation)
            continue;
        if (!equal(opfamilies, cur_ec->ec_opfamilies))
            continue;
        const ListItem *lc2;
        foreach (lc2, cur_ec->ec_members) {
            auto *cur_em = (EquivalenceMember *) lfirst(lc2);
            if (cur_em->em_is_child && !bms_equal(cur_em->em_relids, rel))
                continue;
            if (cur_ec->ec_below_outer_join && cur_em->em_is_const)
                continue;
            if (opcintype == cur_em->em_datatype && equal(expr, cur_em->em_expr))
                return cur_ec;
        }
    }

    if (!create_it)
        return nullptr;

    // A volatile class can be found again just through its sort reference, and the search above
    // rejects 0. Creating one without a reference would leave a class that no later call could
    // match.
    bool has_volatile = contain_volatile_functions((Node *) expr);
    if (has_volatile && sortref == 0)
        elog(ERROR, "volatile EquivalenceClass has no sortref");

    /* Sort classes are made during path generation and must outlive its temporary contexts. */
    MemoryContext oldcontext = MemoryContextSwitchTo(root->planner_context);
    EquivalenceClass *newec = makeNode(EquivalenceClass);
    // The family list and the expression are copied after the context switch, since the caller's
    // versions may live in a shorter-lived context. The set from pull_varnos is allocated in the
    // same place for the same reason.
    newec->ec_opfamilies = list_copy(opfamilies);
    newec->ec_collation = collation;
    newec->ec_members = NIL;
    newec->ec_sources = NIL;
    newec->ec_derives = NIL;
    newec->ec_relids = nullptr;
    newec->ec_has_const = false;
    newec->ec_has_volatile = has_volatile;
    newec->ec_below_outer_join = false;
    newec->ec_broken = false;
    newec->ec_sortref = sortref;
    newec->ec_merged_into = nullptr;

    EquivalenceMember *newem = add_eq_member(newec, copyObject(expr), pull_varnos((Node *) expr), false, opcintype);
    /* Such an expression is not the same value in every row, although it mentions no relation. */
    if (newec->ec_has_const) {
        // A call such as random() or count(*) has no relids, so add_eq_member has just flagged it
        // as a constant. Both flags are cleared together; leaving them set would let later code
        // treat the ordering as one over a fixed value.
        if (newec->ec_has_volatile || expression_returns_set((Node *) expr) || contain_agg_clause((Node *) expr) ||
            contain_window_function((Node *) expr)) {
            newec->ec_has_const = false;
            newem->em_is_const = false;
        }
    }
    root->eq_classes = lappend(root->eq_classes, newec);
    MemoryContextSwitchTo(oldcontext);
    return newec;
}

// Enforces the classes as far as single relations allow, then records which relations still have
// class-based joins ahead of them. It has to run after merging is finished and runs once: a second
// pass would trip the assertion on a class that the first one found broken.
void generate_base_implied_equalities(PlannerInfo *root)
{
    const ListItem *lc;
    foreach (lc, root->eq_classes) {
        auto *ec = (EquivalenceClass *) lfirst(lc);
        Assert(ec->ec_merged_into == nullptr);
        Assert(!ec->ec_broken);
        /* A single member implies nothing. */
        if (list_length(ec->ec_members) <= 1)
            continue;
        if (ec->ec_has_const)
            generate_base_implied_equalities_const(root, ec);
        else
            generate_base_implied_equalities_no_const(root, ec);
        // Tested after the calls because either of them may set the flag partway through its work.
        // Source clauses may then repeat conditions already derived, which costs time but does not
        // change the result.
        if (ec->ec_broken)
            generate_base_implied_equalities_broken(root, ec);
    }

    for (int rti = 1; rti < root->base_rel_array_size; rti++) {
        RelOptInfo *brel = root->base_rel_array[rti];
        if (brel == nullptr)
            continue;
        brel->has_eclass_joins = has_relevant_eclass_joinclause(root, brel);
    }
}

// Collects, from the classes without a constant, the clauses needed where outer_relids meets
// inner_rel. The list is new, but its clauses may be shared with other joins through the cache in
// create_join_clause, so callers must not treat them as private copies.
List *generate_join_implied_equalities(PlannerInfo *root, Bitmapset *join_relids, Bitmapset *outer_relids,
                                       RelOptInfo *inner_rel)
{
    Bitmapset *inner_relids = inner_rel->relids;
    Bitmapset *nominal_inner_relids;
    Bitmapset *nominal_join_relids;
    AppendRelInfo *inner_appinfo;
    /* A child stands for its parent in the classes' relation sets. */
    if (inner_rel->reloptkind == RelOptInfoKind::OtherMemberRel) {
        // For outer {1} and a child 7 of parent 2, join_relids is {1, 7} while the nominal set is
        // {1, 2}. Class-level tests use the nominal set because ec_relids does not mention
        // children; members are sorted by the actual sets, where the child's own members fit.
        inner_appinfo = find_childrel_appendrelinfo(root, inner_rel);
        nominal_inner_relids = bms_make_singleton(inner_appinfo->parent_relid);
        nominal_join_relids = bms_union(outer_relids, nominal_inner_relids);
    } else {
        inner_appinfo = nullptr;
        nominal_inner_relids = inner_relids;
        nominal_join_relids = join_relids;
    }

    List *result = NIL;
    const ListItem *lc;
    foreach (lc, root->eq_classes) {
        auto *ec = (EquivalenceClass *) lfirst(lc);
        /* Constants were enforced at the base relations. */
        if (ec->ec_has_const)
            continue;
        if (list_length(ec->ec_members) <= 1)
            continue;
        if (!bms_overlap(ec->ec_relids, nominal_join_relids))
            continue;
        List *sublist = NIL;
        // The two tests are separate, not an if and else, because the first call may discover that
        // the class is broken and the fallback must then run for this same join. The flag stays
        // set, so later joins go straight to the source clauses.
        if (!ec->ec_broken)
            sublist = generate_join_implied_equalities_normal(root, ec, join_relids, outer_relids, inner_relids);
        if (ec->ec_broken)
            sublist = generate_join_implied_equalities_broken(root, ec, nominal_join_relids, outer_relids,
                                                              nominal_inner_relids, inner_appinfo);
        result = list_concat(result, sublist);
    }
    return result;
}

void reconsider_outer_join_clauses(PlannerInfo *root)
{
    /* A success can add constants to classes that let another clause succeed: repeat to a fixed point. */
    bool found;
    // The loop ends because each success removes a clause from one of three finite lists. A chain
    // shows why one round may not do: a.x = 5 gives b.y = 5 through one outer join, and that can
    // then give c.z = 5 through an outer join whose outer side is b.y.
    do {
        found = false;
        if (reconsider_clause_list(root, &root->left_join_clauses, [root](RestrictInfo *rinfo) {
                return reconsider_outer_join_clause(root, rinfo, true);
            }))
            found = true;
        if (reconsider_clause_list(root, &root->right_join_clauses, [root](RestrictInfo *rinfo) {
                return reconsider_outer_join_clause(root, rinfo, false);
            }))
            found = true;
        if (reconsider_clause_list(root, &root->full_join_clauses,
                                   [root](RestrictInfo *rinfo) { return reconsider_full_join_clause(root, rinfo); }))
            found = true;
    } while (found);

    // What is left on the lists gained nothing and goes out as ordinary outer-join clauses.
    // Successful ones were distributed and removed at the time, so no clause is handed out twice.
    distribute_clause_list(root, root->left_join_clauses);
    distribute_clause_list(root, root->right_join_clauses);
    distribute_clause_list(root, root->full_join_clauses);
}

// Compares the expressions as given, without canonicalizing them and without asking about type,
// collation or family, so true means equal in the sense of some class. A member is credited to one
// item at a time; passing the same expression as both items therefore gives false.
bool exprs_known_equal(PlannerInfo *root, Node *item1, Node *item2)
{
    const ListItem *lc1;
    foreach (lc1, root->eq_classes) {
        auto *ec = (EquivalenceClass *) lfirst(lc1);
        if (ec->ec_has_volatile)
            continue;
        bool item1member = false;
        bool item2member = false;
        const ListItem *lc2;
        foreach (lc2, ec->ec_members) {
            auto *em = (EquivalenceMember *) lfirst(lc2);
            if (em->em_is_child)
                continue;
            if (equal(item1, em->em_expr))
                item1member = true;
            else if (equal(item2, em->em_expr))
                item2member = true;
            if (item1member && item2member)
                return true;
        }
    }
    return false;
}

// Adds a translated copy of each member that uses the parent, so that joins and index matching
// work for the child. With parent 2 and child 5, a member over {2} gets a copy over {5}, and one
// over {2, 3} a copy over {3, 5}. The class's own relids stay as they were.
void add_child_rel_equivalences(PlannerInfo *root, AppendRelInfo *appinfo, RelOptInfo *parent_rel,
                                RelOptInfo *child_rel)
{
    const ListItem *lc1;
    foreach (lc1, root->eq_classes) {
        auto *cur_ec = (EquivalenceClass *) lfirst(lc1);
        if (cur_ec->ec_has_volatile)
            continue;
        if (!bms_is_subset(parent_rel->relids, cur_ec->ec_relids))
            continue;
        /* Members appended here are child members and are skipped when reached. */
        const ListItem *lc2;
        foreach (lc2, cur_ec->ec_members) {
            auto *cur_em = (EquivalenceMember *) lfirst(lc2);
            if (cur_em->em_is_const || cur_em->em_is_child)
                continue;
            if (!bms_overlap(cur_em->em_relids, parent_rel->relids))
                continue;
            auto *child_expr = (Expr *) adjust_appendrel_attrs(root, (Node *) cur_em->em_expr, appinfo);
            /* Not recomputed from the translation: a translated constant must not become a constant member. */
            Bitmapset *new_relids = bms_difference(cur_em->em_relids, parent_rel->relids);
            new_relids = bms_add_members(new_relids, child_rel->relids);
            (void) add_eq_member(cur_ec, child_expr, new_relids, true, cur_em->em_datatype);
        }
    }
}

// Replaces member expressions in place, for parents, children and constants alike. Relids, data
// types and flags are not recomputed, so the mutator has to return expressions for which these
// still hold. Source and derived clauses are not visited.
void mutate_eclass_expressions(PlannerInfo *root, Node *(*mutator)(Node *node, void *context), void *context)
{
    const ListItem *lc1;
    foreach (lc1, root->eq_classes) {
        auto *cur_ec = (EquivalenceClass *) lfirst(lc1);
        const ListItem *lc2;
        foreach (lc2, cur_ec->ec_members) {
            auto *cur_em = (EquivalenceMember *) lfirst(lc2);
            cur_em->em_expr = (Expr *) mutator((Node *) cur_em->em_expr, context);
        }
    }
}

List *generate_implied_equalities_for_indexcol(PlannerInfo *root, IndexOptInfo *index, int indexcol)
{
    List *result = NIL;
    RelOptInfo *rel = index->parent_rel;
    bool is_child_rel = rel->reloptkind == RelOptInfoKind::OtherMemberRel;
    Bitmapset *parent_relids = nullptr;
    if (is_child_rel) {
        AppendRelInfo *appinfo = find_childrel_appendrelinfo(root, rel);
        parent_relids = bms_make_singleton(appinfo->parent_relid);
    }

    const ListItem *lc1;
    foreach (lc1, root->eq_classes) {
        auto *cur_ec = (EquivalenceClass *) lfirst(lc1);
        /* Constants were enforced at the relation already; single members imply nothing. */
        if (cur_ec->ec_has_const || list_length(cur_ec->ec_members) <= 1)
            continue;
        // This quick rejection works for parents alone. ec_relids leaves out children, so for a
        // child the members themselves have to be searched.
        if (!is_child_rel && !bms_is_subset(rel->relids, cur_ec->ec_relids))
            continue;

        EquivalenceMember *cur_em = nullptr;
        const ListItem *lc2;
        foreach (lc2, cur_ec->ec_members) {
            auto *em = (EquivalenceMember *) lfirst(lc2);
            // The relids must be equal, not merely overlap: an expression that also needs another
            // relation cannot be what the index stores.
            if (bms_equal(em->em_relids, rel->relids) && eclass_member_matches_indexcol(cur_ec, em, index, indexcol)) {
                cur_em = em;
                break;
            }
        }
        if (cur_em == nullptr)
            continue;

        foreach (lc2, cur_ec->ec_members) {
            auto *other_em = (EquivalenceMember *) lfirst(lc2);
            if (other_em == cur_em || other_em->em_is_child || bms_overlap(other_em->em_relids, rel->relids))
                continue;
            /* A sibling's parent cannot supply the child's parameter. */
            if (is_child_rel && bms_overlap(other_em->em_relids, parent_relids))
                continue;
            Oid eq_op = select_equality_operator(cur_ec, cur_em->em_datatype, other_em->em_datatype);
            // Just this pair is dropped, and the class is not marked broken. The clauses here
            // offer access paths; enforcing the class is the work of the base and join functions
            // above.
            if (!OidIsValid(eq_op))
                continue;
            // The indexed member is passed as the left one throughout, so the index column is the
            // left operand in the clauses returned, and repeated requests find the same cached
            // clause.
            result = lappend(result, create_join_clause(root, cur_ec, eq_op, cur_em, other_em, cur_ec));
        }

        /* Clauses of two classes are never mixed. */
        if (result != NIL)
            break;
    }
    return result;
}

// A true answer is a hint and does not promise a clause. For {a.x + b.y, c.z} the class covers a,
// b and c, so joining a with b reports true although that join has nothing to compare yet.
bool have_relevant_eclass_joinclause(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2)
{
    const ListItem *lc;
    foreach (lc, root->eq_classes) {
        auto *ec = (EquivalenceClass *) lfirst(lc);
        /* A single member gives no clause; constants and broken classes still make the join worth trying. */
        if (list_length(ec->ec_members) <= 1)
            continue;
        if (bms_overlap(rel1->relids, ec->ec_relids) && bms_overlap(rel2->relids, ec->ec_relids))
            return true;
    }
    return false;
}

// Like the test for two relations, but with the partner left open: the class must touch rel1 and
// also reach outside it. For relation a, {a.x, b.y} qualifies and {a.x, a.y} does not.
bool has_relevant_eclass_joinclause(PlannerInfo *root, RelOptInfo *rel1)
{
    const ListItem *lc;
    foreach (lc, root->eq_classes) {
        auto *ec = (EquivalenceClass *) lfirst(lc);
        if (list_length(ec->ec_members) <= 1)
            continue;
        if (bms_overlap(rel1->relids, ec->ec_relids) && !bms_is_subset(ec->ec_relids, rel1->relids))
            return true;
    }
    return false;
}

bool eclass_useful_for_merging(EquivalenceClass *eclass, RelOptInfo *rel)
{
    Assert(eclass->ec_merged_into == nullptr);
    /* A constant class needs no join; one wholly inside rel has no partner. */
    if (eclass->ec_has_const || list_length(eclass->ec_members) <= 1)
        return false;
    if (bms_is_subset(eclass->ec_relids, rel->relids))
        return false;
    const ListItem *lc;
    foreach (lc, eclass->ec_members) {
        auto *cur_em = (EquivalenceMember *) lfirst(lc);
        if (cur_em->em_is_child)
            continue;
        // Some member must avoid rel entirely, or there is nothing to merge with. For {a.x, a.y +
        // b.z} and relation a, the class does reach outside a, yet both members use it, so the
        // answer is false.
        if (!bms_overlap(cur_em->em_relids, rel->relids))
            return true;
    }
    return false;
}

// Two clauses with the same source class stand for the same condition at a join, so one in the
// list makes the other superfluous. A null source marks a clause needed in its own right. The test
// compares class pointers and nothing else, so it is also true when rinfo itself is in the list;
// callers have to pass a list without it.
bool is_redundant_derived_clause(RestrictInfo *rinfo, List *clauselist)
{
    EquivalenceClass *parent_ec = rinfo->source_ec;
    if (parent_ec == nullptr)
        return false;
    const ListItem *lc;
    foreach (lc, clauselist) {
        auto *otherrinfo = (RestrictInfo *) lfirst(lc);
        if (otherrinfo->source_ec == parent_ec)
            return true;
    }
    return false;
}
