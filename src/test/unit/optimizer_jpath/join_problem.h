// A hand-built join problem for the join-search tests: n base relations
// (VALUES entries of two int4 columns, no catalog rows needed), each with
// one scan path, equality join clauses between them with chosen
// selectivities, and the special joins a test declares. Runs inside a
// template1 backend (operator and statistics look-ups use the catalogs).
#pragma once

#include "corvex.h"

#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/relation.h"
#include "nodes/value.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/restrictinfo.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace jpath {

// The int4 comparison operator of that name ("=", "<").
inline Oid int4_op(const char *name)
{
    return GetSysCacheOid(OPERATOR_BY_NAME_TYPES_NAMESPACE, CStringGetDatum(name), ObjectIdGetDatum(INT4OID),
                          ObjectIdGetDatum(INT4OID), ObjectIdGetDatum(QX_CATALOG_NAMESPACE));
}

inline Bitmapset *set_of(std::initializer_list<int> members)
{
    Bitmapset *s = nullptr;
    for (int m : members)
        s = bms_add_member(s, m);
    return s;
}

// "{1,2}".
inline std::string members(const Bitmapset *s)
{
    std::string out = "{";
    Bitmapset *tmp = bms_copy(s);
    bool first = true;
    for (int x; (x = bms_first_member(tmp)) >= 0; first = false)
        out += (first ? "" : ",") + std::to_string(x);
    return out + "}";
}

inline Expr *int4_compare(const char *opname, int rel1, int rel2)
{
    OpExpr *e = makeNode(OpExpr);
    e->opno = int4_op(opname);
    e->opfuncid = get_opcode(e->opno);
    e->opresulttype = BOOLOID;
    e->args = list_make2(makeVar((uint32) rel1, 1, INT4OID, -1, InvalidOid, 0),
                         makeVar((uint32) rel2, 1, INT4OID, -1, InvalidOid, 0));
    e->location = -1;
    return (Expr *) e;
}

struct JoinProblem {
    PlannerInfo *root = nullptr;

    // n relations of rows[i] rows each (1000 when not given).
    explicit JoinProblem(int n, std::vector<double> rows = {})
    {
        Query *query = makeNode(Query);
        query->commandType = CommandType::Select;
        for (int i = 1; i <= n; i++) {
            RangeTblEntry *rte = makeNode(RangeTblEntry);
            rte->rtekind = RE_VALUES;
            rte->eref = makeAlias(("v" + std::to_string(i)).c_str(), list_make2(makeString(pstrdup("x")),
                                                                                 makeString(pstrdup("y"))));
            query->rtable = lappend(query->rtable, rte);
        }
        root = makeNode(PlannerInfo);
        root->parse = query;
        root->glob = makeNode(PlannerGlobal);
        root->query_level = 1;
        root->planner_context = CurrentMemoryContext;
        root->wt_param_id = -1;
        setup_simple_rel_arrays(root);
        for (int i = 1; i <= n; i++) {
            RelOptInfo *rel = build_simple_rel(root, i, RelOptInfoKind::BaseRel);
            rel->rows = rel->tuples = (size_t) i <= rows.size() ? rows[i - 1] : 1000;
            rel->width = 8;
            root->all_baserels = bms_add_member(root->all_baserels, i);
        }
    }

    RelOptInfo *rel(int i) const { return find_base_rel(root, i); }

    // Offers every base relation its scan path; call after the clauses are in place.
    void scan_paths()
    {
        for (int i = 1; i < root->base_rel_array_size; i++) {
            RelOptInfo *r = rel(i);
            add_path(r, create_valuesscan_path(root, r));
            set_cheapest(r);
            root->initial_join_rels = lappend(root->initial_join_rels, r);
        }
    }

    // rel1.x = rel2.x (or <), a join clause of both relations; a WHERE clause
    // unless it belongs to an outer join's ON condition (pushed_down false).
    RestrictInfo *join_clause(int rel1, int rel2, double selectivity = 0.01, const char *opname = "=",
                              bool pushed_down = true)
    {
        Expr *clause = int4_compare(opname, rel1, rel2);
        Bitmapset *relids = set_of({rel1, rel2});
        RestrictInfo *rinfo = make_restrictinfo(clause, pushed_down, false, false, relids, nullptr, nullptr);
        rinfo->norm_selec = rinfo->outer_selec = selectivity;
        rinfo->clause_cost = {0, cpu_operator_cost};
        if (op_hashjoinable(((OpExpr *) clause)->opno, INT4OID))
            rinfo->hashjoinoperator = ((OpExpr *) clause)->opno;
        add_join_clause_to_rels(root, rinfo, relids);
        return rinfo;
    }

    // A special join; its ON condition's clauses go to join_quals.
    SpecialJoinInfo *special(JoinKind kind, Bitmapset *min_lefthand, Bitmapset *min_righthand,
                             std::initializer_list<RestrictInfo *> on = {})
    {
        SpecialJoinInfo *sj = makeNode(SpecialJoinInfo);
        sj->jointype = kind;
        sj->min_lefthand = min_lefthand;
        sj->min_righthand = min_righthand;
        sj->syn_lefthand = min_lefthand;
        sj->syn_righthand = min_righthand;
        for (RestrictInfo *r : on)
            sj->join_quals = lappend(sj->join_quals, r->clause);
        root->join_info_list = lappend(root->join_info_list, sj);
        return sj;
    }

    // The join relation of the set, or null.
    RelOptInfo *join(std::initializer_list<int> relids) const { return find_join_rel(root, set_of(relids)); }
};

inline const char *path_kind(const Path *path)
{
    switch (nodeTag(path)) {
    case T_NestPath:
        return "nestloop";
    case T_MergePath:
        return "merge";
    case T_HashPath:
        return "hash";
    case T_AppendPath:
        return "append";
    default:
        return "other";
    }
}

// "nestloop/1 hash/3": the kinds and join types of a join relation's paths.
inline std::string paths_of(const RelOptInfo *joinrel)
{
    std::string out;
    const ListItem *lc;
    foreach (lc, joinrel->pathlist) {
        auto *path = (Path *) lfirst(lc);
        if (!out.empty())
            out += " ";
        out += path_kind(path);
        if (IsA(path, NestPath) || IsA(path, MergePath) || IsA(path, HashPath))
            out += "/" + std::to_string((int) ((JoinPath *) path)->jointype);
    }
    return out;
}

// The whole dynamic search: levels 2 .. n of the base relations, each level's relations costed.
inline std::vector<std::string> search_levels(PlannerInfo *root, int n)
{
    std::vector<std::string> out;
    root->join_rel_levels = (List **) palloc0((n + 1) * sizeof(List *));
    root->join_rel_levels[1] = root->initial_join_rels;
    for (int level = 2; level <= n; level++) {
        join_search_one_level(root, level);
        std::string line = "level " + std::to_string(level) + ":";
        const ListItem *lc;
        foreach (lc, root->join_rel_levels[level]) {
            auto *rel = (RelOptInfo *) lfirst(lc);
            set_cheapest(rel);
            line += " " + members(rel->relids);
        }
        out.push_back(line);
    }
    root->join_rel_levels = nullptr;
    return out;
}

} // namespace jpath
