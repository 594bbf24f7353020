// Building blocks of the plan-creation tests: a planning state over real
// tables of int4 columns with their base relations built (every column in
// the relation's target list), hand-made paths of each kind, restriction
// clauses, equivalence classes and path keys of the int4 B-tree family, and
// the text form of what comes out. Everything runs inside a template1
// backend with a transaction open.
#pragma once

#include "corvex.h"

#include "../optimizer_rel/rel_fixture.h"
#include "nodes/outfuncs.h"
#include "optimizer/pathnode.h"
#include "optimizer/planmain.h"
#include "optimizer/restrictinfo.h"
#include "optimizer/var.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace planfix {

using namespace relfix;

// The int4 less-than operator and the B-tree family it sorts in.
inline Oid int4_lt()
{
    return int4_op("<");
}
inline Oid int4_btree_family()
{
    Oid opfamily = InvalidOid;
    Oid opcintype;
    int16 strategy;
    (void) get_ordering_op_properties(int4_lt(), &opfamily, &opcintype, &strategy);
    return opfamily;
}

// The planning state over the tables (range-table entries 1..n) with their
// base relations; each relation's target list holds all its columns (width
// 4 each) and its size is rows.
inline PlannerInfo *root_over(const std::vector<Oid> &tables, double rows = 1000)
{
    PlannerInfo *root = planner_over(tables);
    setup_simple_rel_arrays(root);
    for (int i = 1; i <= (int) tables.size(); i++) {
        RelOptInfo *rel = build_simple_rel(root, i, RelOptInfoKind::BaseRel);
        for (int16 a = 1; a <= rel->max_attr; a++)
            rel->reltargetlist = lappend(rel->reltargetlist, col((uint32) i, a));
        rel->width = 4 * rel->max_attr;
        rel->rows = rows;
        rel->tuples = rows;
    }
    return root;
}

inline RelOptInfo *rel_of(PlannerInfo *root, int relid)
{
    return find_base_rel(root, relid);
}

// A path node of kind T (tag) over rel for plans of pathtype, with the given size and costs.
template <typename T = Path>
T *path_of(NodeTag tag, RelOptInfo *rel, NodeTag pathtype, double rows, double startup, double total)
{
    T *p = (T *) newNode(sizeof(T), tag);
    Path *head = (Path *) p;
    head->pathtype = pathtype;
    head->parent_rel = rel;
    head->rows = rows;
    head->startup_cost = startup;
    head->total_cost = total;
    return p;
}

inline Path *seqscan(RelOptInfo *rel, double rows = 100, double startup = 0, double total = 100)
{
    return path_of<Path>(T_Path, rel, T_SeqScan, rows, startup, total);
}

// The parameterisation of a path by the outer relations, enforcing clauses.
inline ParamPathInfo *param_info(Bitmapset *req_outer, List *clauses)
{
    ParamPathInfo *ppi = makeNode(ParamPathInfo);
    ppi->ppi_req_outer = req_outer;
    ppi->ppi_clauses = clauses;
    ppi->ppi_rows = 1;
    return ppi;
}

inline RestrictInfo *rinfo(Expr *clause, bool pushed_down = true, bool pseudoconstant = false)
{
    return make_restrictinfo(clause, pushed_down, false, pseudoconstant, nullptr, nullptr, nullptr);
}

// A class of the int4 B-tree family holding the expressions (member relids from their Vars).
inline EquivalenceClass *eclass_of(const std::vector<Expr *> &members)
{
    EquivalenceClass *ec = makeNode(EquivalenceClass);
    ec->ec_opfamilies = list_make1_oid(int4_btree_family());
    for (Expr *e : members) {
        EquivalenceMember *em = makeNode(EquivalenceMember);
        em->em_expr = e;
        em->em_relids = pull_varnos((Node *) e);
        em->em_datatype = INT4OID;
        ec->ec_members = lappend(ec->ec_members, em);
        ec->ec_relids = bms_add_members(ec->ec_relids, em->em_relids);
    }
    return ec;
}

// Ascending, nulls last.
inline PathKey *asc_key(EquivalenceClass *ec)
{
    PathKey *pk = makeNode(PathKey);
    pk->pk_eclass = ec;
    pk->pk_opfamily = int4_btree_family();
    pk->pk_strategy = 1;
    pk->pk_nulls_first = false;
    return pk;
}

inline std::string node_text(const void *node)
{
    char *s = nodeToString(node);
    std::string out = s;
    pfree(s);
    return out;
}

// Plan kinds of the tree, children in parentheses: "NestLoop(SeqScan,SeqScan)".
inline std::string shape(const Plan *plan)
{
    if (plan == nullptr)
        return "-";
    std::string t = node_text(plan);
    /* The kind is the text form's label: "{SEQSCAN :..." */
    std::string kind = t.substr(1, t.find(' ') - 1);
    std::string out = kind;
    List *children = NIL;
    if (IsA(plan, Append))
        children = ((const Append *) plan)->appendplans;
    else if (IsA(plan, MergeAppend))
        children = ((const MergeAppend *) plan)->mergeplans;
    else if (IsA(plan, BitmapAnd))
        children = ((const BitmapAnd *) plan)->bitmapplans;
    else if (IsA(plan, BitmapOr))
        children = ((const BitmapOr *) plan)->bitmapplans;
    if (children != NIL) {
        out += "[";
        ListItem *lc;
        foreach (lc, children)
            out += (lc == list_head(children) ? "" : ",") + shape((Plan *) lfirst(lc));
        out += "]";
    }
    if (plan->lefttree != nullptr || plan->righttree != nullptr) {
        out += "(" + shape(plan->lefttree);
        if (plan->righttree != nullptr)
            out += "," + shape(plan->righttree);
        out += ")";
    }
    return out;
}

inline std::string costs(const Plan *plan)
{
    char buf[128];
    snprintf(buf, sizeof(buf), "rows=%.0f width=%d cost=%.4f..%.4f", plan->plan_rows, plan->plan_width,
             plan->startup_cost, plan->total_cost);
    return buf;
}

// Whether text holds part (with the text in the failure message).
inline ::testing::AssertionResult contains(const std::string &text, const std::string &part)
{
    if (text.find(part) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << part << "\" not in " << text;
}

} // namespace planfix
