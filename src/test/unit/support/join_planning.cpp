// Scan/join planning from SQL text: see join_planning.h.
#include "corvex.h"

#include "support/join_planning.h"

#include "catalog/index.h"
#include "catalogindex/index_info.h"
#include "nodes/relation.h"
#include "optimizer/plancat.h"
#include "support/analysis_schema.h"
#include "support/planner_query.h"

#include <map>
#include <utility>
#include <vector>

namespace {

constexpr Oid kBtree = 403;
constexpr Oid kInt4Ops = 1978;

/* Sizes the tests chose, by table; read through the relation-information hook. */
std::map<Oid, std::pair<int32, double>> &chosen_sizes()
{
    static std::map<Oid, std::pair<int32, double>> sizes;
    return sizes;
}

void chosen_size_hook(PlannerInfo *, Oid relid, bool, RelOptInfo *rel)
{
    auto it = chosen_sizes().find(relid);
    if (it == chosen_sizes().end())
        return;
    rel->pages = (uint32) it->second.first;
    rel->tuples = it->second.second;
}

const char *plan_kind_name(NodeTag tag)
{
    switch (tag) {
    case T_SeqScan: return "SeqScan";
    case T_IndexScan: return "IndexScan";
    case T_IndexOnlyScan: return "IndexOnlyScan";
    case T_BitmapHeapScan: return "BitmapHeapScan";
    case T_TidScan: return "TidScan";
    case T_SubqueryScan: return "SubqueryScan";
    case T_FunctionScan: return "FunctionScan";
    case T_ValuesScan: return "ValuesScan";
    case T_CteScan: return "CteScan";
    case T_WorkTableScan: return "WorkTableScan";
    case T_ForeignScan: return "ForeignScan";
    case T_NestLoop: return "NestLoop";
    case T_MergeJoin: return "MergeJoin";
    case T_HashJoin: return "HashJoin";
    case T_Append: return "Append";
    case T_MergeAppend: return "MergeAppend";
    case T_Result: return "Result";
    case T_Material: return "Material";
    case T_Unique: return "Unique";
    default: return "Other";
    }
}

} // namespace

Oid join_table(const char *name, int ncols)
{
    std::vector<std::string> names;
    for (int i = 1; i <= ncols; i++)
        names.push_back("c" + std::to_string(i));
    std::vector<std::pair<const char *, Oid>> columns;
    for (const std::string &n : names)
        columns.emplace_back(n.c_str(), INT4OID);
    return analysis_table(name, columns);
}

Oid join_index(Oid table, const char *name, int16 column, bool unique)
{
    Relation heap = heap_open(table, ShareLock);
    IndexInfo *info = key_info({column}, unique);
    Oid collation = InvalidOid;
    Oid opclass = kInt4Ops;
    int16 option = 0;
    Oid oid = index_create(heap, name, InvalidOid, InvalidOid, info, list_make1(pstrdup("c")), kBtree, InvalidOid,
                           &collation, &opclass, &option, Datum(0), false, false, false, false, false, false, false);
    heap_close(heap, NoLock);
    CommandCounterIncrement();
    return oid;
}

void join_table_size(Oid table, int32 pages, double tuples)
{
    chosen_sizes()[table] = {pages, tuples};
    get_relation_info_hook = chosen_size_hook;
}

PlannerInfo *join_planner_root(const char *sql) { return join_planner_root_of(planner_query_of(sql)); }

std::string joinlist_text(const PlannerInfo *root, const List *joinlist)
{
    std::string out = "(";
    const ListItem *l;
    foreach (l, joinlist) {
        Node *item = (Node *) lfirst(l);
        if (out.size() > 1)
            out += " ";
        if (IsA(item, RangeTblRef))
            out += planner_rt_fetch((uint32) ((RangeTblRef *) item)->rtindex, root)->eref->aliasname;
        else
            out += joinlist_text(root, (List *) item);
    }
    return out + ")";
}

std::string relids_text(const Bitmapset *relids)
{
    std::string out = "{";
    Bitmapset *tmp = bms_copy(relids);
    int x;
    while ((x = bms_first_member(tmp)) >= 0) {
        if (out.size() > 1)
            out += " ";
        out += std::to_string(x);
    }
    return out + "}";
}

std::string path_shape(const Path *path)
{
    if (path == nullptr)
        return "none";
    std::string out = plan_kind_name(path->pathtype);
    if (path->parent_rel != nullptr)
        out += relids_text(path->parent_rel->relids);
    std::vector<const Path *> inputs;
    switch (nodeTag(path)) {
    case T_NestPath:
    case T_MergePath:
    case T_HashPath:
        inputs = {((const JoinPath *) path)->outerjoinpath, ((const JoinPath *) path)->innerjoinpath};
        break;
    case T_AppendPath: {
        const ListItem *l;
        foreach (l, ((const AppendPath *) path)->subpaths)
            inputs.push_back((const Path *) lfirst(l));
        break;
    }
    case T_MergeAppendPath: {
        const ListItem *l;
        foreach (l, ((const MergeAppendPath *) path)->subpaths)
            inputs.push_back((const Path *) lfirst(l));
        break;
    }
    case T_MaterialPath: inputs = {((const MaterialPath *) path)->subpath}; break;
    case T_UniquePath: inputs = {((const UniquePath *) path)->subpath}; break;
    default: break;
    }
    if (!inputs.empty() || nodeTag(path) == T_AppendPath) {
        out += "(";
        for (size_t i = 0; i < inputs.size(); i++)
            out += (i > 0 ? " " : "") + path_shape(inputs[i]);
        out += ")";
    }
    return out;
}
