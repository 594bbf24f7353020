// See eqpk_support.h.
#include "corvex.h"

#include "eqpk_support.h"

#include "catalog/qx_oids.h"
#include "optimizer/paths.h"
#include "optimizer/pathnode.h"
#include "optimizer/placeholder.h"
#include "optimizer/planmain.h"
#include "parser/parsetree.h"
#include "support/join_planning.h"
#include "utils/lsyscache.h"

#include <cstring>

namespace eqpk {

// Runs the opening steps of the planner by hand and turns what they leave in the PlannerInfo into
// short strings that tests can compare. classes_before_generation stops once the join tree has
// been taken apart; classes_of goes on from there, so a caller that needs to alter the classes in
// between takes the first one. The text functions build on expr_text, which recurses through an
// expression and needs the root to look up alias and column names. They follow the planner's lists
// in list order, so a change in that order shows in the text.
PlannerInfo *classes_before_generation(const char *sql)
{
    PlannerInfo *root = join_planner_root(sql);
    Query *parse = root->parse;
    // The last argument leaves these keys non-canonical: the join tree has not been read yet, and
    // the classes they point to may still be merged into others.
    root->query_pathkeys = make_pathkeys_for_sortclauses(root, parse->sortClause, parse->targetList, false);
    setup_simple_rel_arrays(root);
    add_base_rels_to_query(root, (Node *) parse->jointree);
    build_base_rel_tlists(root, parse->targetList);
    find_placeholders_in_jointree(root);
    (void) deconstruct_jointree(root);
    reconsider_outer_join_clauses(root);
    return root;
}

PlannerInfo *classes_of(const char *sql)
{
    PlannerInfo *root = classes_before_generation(sql);
    generate_base_implied_equalities(root);
    // Safe to do only now, when the conditions have been read and linked classes have been merged,
    // so the keys can settle on the surviving classes.
    root->query_pathkeys = canonicalize_pathkeys(root, root->query_pathkeys);
    return root;
}

std::string expr_text(PlannerInfo *root, const Node *node)
{
    if (node == nullptr)
        return "<null>";
    switch (nodeTag(node)) {
    case T_Var: {
        const auto *var = (const Var *) node;
        RangeTblEntry *rte = planner_rt_fetch(var->varno, root);
        return std::string(rte->eref->aliasname) + "." + get_rte_attribute_name(rte, var->varattno);
    }
    case T_Const: {
        const auto *c = (const Const *) node;
        if (c->constisnull)
            return "null";
        if (c->consttype == INT4OID)
            return std::to_string(DatumGetInt32(c->constvalue));
        // The suffix tells a bigint from an integer of the same value: 5 prints as 5 or as
        // 5::int8.
        if (c->consttype == INT8OID)
            return std::to_string(DatumGetInt64(c->constvalue)) + "::int8";
        if (c->consttype == BOOLOID)
            return DatumGetBool(c->constvalue) ? "true" : "false";
        return "const";
    }
    case T_Param:
        return "$" + std::to_string(((const Param *) node)->paramid);
    case T_RelabelType:
        // A relabelling leaves no trace in the text, so a relabelled column reads the same as the
        // bare one.
        return expr_text(root, (const Node *) ((const RelabelType *) node)->arg);
    case T_OpExpr: {
        const auto *op = (const OpExpr *) node;
        // Only two-argument operators are spelled out; the code below takes exactly a first and a
        // second argument.
        if (list_length(op->args) != 2)
            return "op";
        return "(" + expr_text(root, (const Node *) linitial(op->args)) + " " + get_opname(op->opno) + " " +
               expr_text(root, (const Node *) lsecond(op->args)) + ")";
    }
    case T_CoalesceExpr: {
        std::string out = "COALESCE(";
        const ListItem *l;
        foreach (l, ((const CoalesceExpr *) node)->args) {
            if (out.back() != '(')
                out += ", ";
            out += expr_text(root, (const Node *) lfirst(l));
        }
        return out + ")";
    }
    case T_FuncExpr:
        return std::string(get_func_name(((const FuncExpr *) node)->funcid)) + "()";
    case T_Aggref:
        return "agg";
    default:
        return "node" + std::to_string((int) nodeTag(node));
    }
}

std::string eclass_text(PlannerInfo *root, const EquivalenceClass *ec)
{
    std::string out = "[";
    const ListItem *l;
    foreach (l, ec->ec_members) {
        const auto *em = (const EquivalenceMember *) lfirst(l);
        // A length above 1 means a member already follows the bracket, so the first one gets no
        // leading space.
        if (out.size() > 1)
            out += " ";
        if (em->em_is_child)
            out += "child:";
        out += expr_text(root, (const Node *) em->em_expr);
    }
    return out + "]";
}

std::string eclasses_text(PlannerInfo *root)
{
    std::string out;
    const ListItem *l;
    foreach (l, root->eq_classes) {
        if (!out.empty())
            out += " ";
        out += eclass_text(root, (const EquivalenceClass *) lfirst(l));
    }
    return out;
}

std::string clauses_text(PlannerInfo *root, const List *rinfos)
{
    std::string out;
    const ListItem *l;
    foreach (l, rinfos) {
        if (!out.empty())
            out += " ";
        out += expr_text(root, (const Node *) ((const RestrictInfo *) lfirst(l))->clause);
    }
    // An empty list shows as a dash, which keeps "no clauses" visible in a longer expected line.
    return out.empty() ? "-" : out;
}

RelOptInfo *rel_named(PlannerInfo *root, const char *alias)
{
    for (int rti = 1; rti < root->base_rel_array_size; rti++) {
        // Slots without a base relation are null, as for the entry of a join, and must be skipped
        // before the alias is compared.
        if (root->base_rel_array[rti] != nullptr && strcmp(planner_rt_fetch(rti, root)->eref->aliasname, alias) == 0)
            return root->base_rel_array[rti];
    }
    elog(ERROR, "no relation %s", alias);
}

std::string pathkeys_text(PlannerInfo *root, const List *pathkeys)
{
    std::string out = "(";
    const ListItem *l;
    foreach (l, pathkeys) {
        const auto *pk = (const PathKey *) lfirst(l);
        if (out.size() > 1)
            out += ", ";
        // The first member stands for the whole class, so a key on b.c1 prints as a.c1 when a.c1
        // entered the class first.
        const auto *em = (const EquivalenceMember *) linitial(pk->pk_eclass->ec_members);
        out += expr_text(root, (const Node *) em->em_expr);
        out += pk->pk_strategy == PATHKEY_STRATEGY_DESC ? " desc" : " asc";
        if (pk->pk_nulls_first)
            out += " nulls first";
    }
    return out + ")";
}

} // namespace eqpk
