// Building blocks of the index-path tests: tables of chosen column types in
// schema public, B-tree indexes with chosen operator classes, the planner
// state of a SELECT planned from SQL text, and text forms of the index
// conditions and paths found. Runs inside a template1 backend with a
// transaction open.
#pragma once

#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/index.h"
#include "catalog/qx_oids.h"
#include "catalogindex/index_info.h"
#include "nodes/relation.h"
#include "optimizer/pathnode.h"
#include "support/analysis_schema.h"
#include "support/planner_query.h"
#include "storage/itemptr.h"
#include "utils/array.h"
#include "utils/lsyscache.h"

#include <string>
#include <utility>
#include <vector>

namespace idxfix {

/* Operator classes of the B-tree access method. */
constexpr Oid kBoolOps = 1970;
constexpr Oid kInt4Ops = 1978;
constexpr Oid kTextOps = 1995;
constexpr Oid kTextPatternOps = 8320;

// A B-tree index on the table's columns (1-based) with one operator class per column.
inline Oid btree_index(Oid table, const char *name, const std::vector<int16> &columns, const std::vector<Oid> &opclasses,
                       bool unique = false, bool deferrable = false)
{
    Relation heap = heap_open(table, ShareLock);
    IndexInfo *info = key_info(columns, unique);
    size_t n = columns.size();
    Oid *collations = (Oid *) palloc(sizeof(Oid) * n);
    Oid *classes = (Oid *) palloc(sizeof(Oid) * n);
    int16 *options = (int16 *) palloc0(sizeof(int16) * n);
    List *names = NIL;
    for (size_t i = 0; i < n; i++) {
        Oid type = heap->rd_att->attrs[columns[i] - 1]->atttypid;
        collations[i] = type == TEXTOID ? DEFAULT_COLLATION_OID : InvalidOid;
        classes[i] = opclasses[i];
        names = lappend(names, pstrdup(NameStr(heap->rd_att->attrs[columns[i] - 1]->attname)));
    }
    Oid oid = index_create(heap, name, InvalidOid, InvalidOid, info, names, BTREE_AM_OID, InvalidOid, collations,
                           classes, options, Datum(0), false, false, deferrable, false, false, false, false);
    heap_close(heap, NoLock);
    CommandCounterIncrement();
    return oid;
}

// The planner state of the top level of sql, planned through the whole planner road.
inline PlannerInfo *planned_level(const char *sql)
{
    return plan_query_level(sql);
}

// The first index path of the relation: offered itself or inside a bitmap path.
inline IndexPath *find_index_path(Path *path)
{
    if (path == nullptr)
        return nullptr;
    if (IsA(path, IndexPath))
        return (IndexPath *) path;
    if (IsA(path, BitmapHeapPath))
        return find_index_path(((BitmapHeapPath *) path)->bitmapqual);
    if (IsA(path, BitmapAndPath) || IsA(path, BitmapOrPath)) {
        List *members = IsA(path, BitmapAndPath) ? ((BitmapAndPath *) path)->bitmapquals
                                                  : ((BitmapOrPath *) path)->bitmapquals;
        ListItem *lc;
        foreach (lc, members) {
            IndexPath *found = find_index_path((Path *) lfirst(lc));
            if (found != nullptr)
                return found;
        }
    }
    return nullptr;
}

inline IndexPath *first_index_path(RelOptInfo *rel)
{
    ListItem *lc;
    foreach (lc, rel->pathlist) {
        IndexPath *found = find_index_path((Path *) lfirst(lc));
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

// A condition as short SQL-like text: columns by name, constants by their
// output function, operators by name, ROW(...) for row comparisons.
inline std::string expr_text(Node *node, Oid relid)
{
    if (node == nullptr)
        return "<null>";
    if (IsA(node, RestrictInfo))
        return expr_text((Node *) ((RestrictInfo *) node)->clause, relid);
    if (IsA(node, RelabelType))
        return expr_text((Node *) ((RelabelType *) node)->arg, relid);
    if (IsA(node, Var)) {
        Var *var = (Var *) node;
        if (var->varattno == -1)
            return "ctid";
        char *name = get_attname(relid, var->varattno);
        return name != nullptr ? name : "?";
    }
    if (IsA(node, Const)) {
        Const *c = (Const *) node;
        if (c->constisnull)
            return "NULL";
        /* Written here: tid and its arrays have no output function yet. */
        if (c->consttype == TIDOID) {
            ItemPointerData *ip = (ItemPointerData *) DatumGetPointer(c->constvalue);
            return "'(" + std::to_string(ItemPointerGetBlockNumber(ip)) + "," +
                   std::to_string(ItemPointerGetOffsetNumber(ip)) + ")'";
        }
        if (c->consttype == 1010) {
            ArrayValue *arr = DatumGetArrayTypeP(c->constvalue);
            return "<array of " + std::to_string(ArrayGetNItems(ARR_NDIM(arr), ARR_DIMS(arr))) + ">";
        }
        Oid typoutput;
        bool varlena;
        getTypeOutputInfo(c->consttype, &typoutput, &varlena);
        return std::string("'") + OidOutputFunctionCall(typoutput, c->constvalue) + "'";
    }
    if (IsA(node, OpExpr)) {
        OpExpr *op = (OpExpr *) node;
        char *name = get_opname(op->opno);
        std::string opname = name != nullptr ? name : std::to_string(op->opno);
        if (list_length(op->args) == 1)
            return opname + " " + expr_text((Node *) linitial(op->args), relid);
        return expr_text((Node *) linitial(op->args), relid) + " " + opname + " " +
               expr_text((Node *) lsecond(op->args), relid);
    }
    if (IsA(node, ScalarArrayOpExpr)) {
        ScalarArrayOpExpr *op = (ScalarArrayOpExpr *) node;
        return expr_text((Node *) linitial(op->args), relid) + " " + get_opname(op->opno) +
               (op->useOr ? " ANY " : " ALL ") + expr_text((Node *) lsecond(op->args), relid);
    }
    if (IsA(node, RowCompareExpr)) {
        RowCompareExpr *rc = (RowCompareExpr *) node;
        auto row = [&](List *args) {
            std::string out = "ROW(";
            ListItem *lc;
            foreach (lc, args)
                out += (lc == list_head(args) ? "" : ", ") + expr_text((Node *) lfirst(lc), relid);
            return out + ")";
        };
        static const char *const kinds[] = {"?", "<", "<=", "=", ">=", ">", "<>"};
        return row(rc->largs) + " " + kinds[rc->rctype] + " " + row(rc->rargs);
    }
    if (IsA(node, NullTest)) {
        NullTest *nt = (NullTest *) node;
        return expr_text((Node *) nt->arg, relid) + (nt->nulltesttype == NULLTEST_IS_NULL ? " IS NULL" : " IS NOT NULL");
    }
    if (IsA(node, CurrentOfExpr))
        return std::string("CURRENT OF ") + ((CurrentOfExpr *) node)->cursor_name;
    if (IsA(node, BoolExpr)) {
        BoolExpr *b = (BoolExpr *) node;
        if (b->boolop == BOOL_NOT)
            return "NOT " + expr_text((Node *) linitial(b->args), relid);
        std::string out = "(";
        ListItem *lc;
        foreach (lc, b->args)
            out += (lc == list_head(b->args) ? "" : (b->boolop == BOOL_AND ? " AND " : " OR ")) +
                   expr_text((Node *) lfirst(lc), relid);
        return out + ")";
    }
    return "<node " + std::to_string((int) nodeTag(node)) + ">";
}

// The conditions of a list joined by " AND ".
inline std::string conditions_text(List *quals, Oid relid)
{
    std::string out;
    ListItem *lc;
    foreach (lc, quals)
        out += (out.empty() ? "" : " AND ") + expr_text((Node *) lfirst(lc), relid);
    return out;
}

} // namespace idxfix
