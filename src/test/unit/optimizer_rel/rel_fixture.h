// Building blocks of the planner-relation tests: int4 columns and
// constants, comparison clauses by operator name from the real catalogs,
// tables of int4 columns, and a planning state over a range table of them.
// Everything here runs inside a template1 backend with a transaction open.
#pragma once

#include "corvex.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/relation.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

#include <cstdio>
#include <string>
#include <vector>

namespace relfix {

constexpr Oid kPublic = 2200;

inline Var *col(uint32 varno, int16 attno, uint32 levelsup = 0)
{
    Var *v = makeVar(varno, attno, INT4OID, -1, InvalidOid, levelsup);
    v->location = 10 * (int) varno + attno;
    return v;
}

inline Const *i4(int32 v)
{
    return makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(v), false, true);
}

// The int4 operator of that name (=, <, >, +, ...).
inline Oid int4_op(const char *name)
{
    return GetSysCacheOid(OPERATOR_BY_NAME_TYPES_NAMESPACE, CStringGetDatum(name), ObjectIdGetDatum(INT4OID),
                          ObjectIdGetDatum(INT4OID), ObjectIdGetDatum(QX_CATALOG_NAMESPACE));
}

inline Expr *op(const char *name, Node *left, Node *right)
{
    OpExpr *e = makeNode(OpExpr);
    e->opno = int4_op(name);
    e->opfuncid = get_opcode(e->opno);
    bool arithmetic = name[0] == '+' || name[0] == '-' || name[0] == '*' || name[0] == '/';
    e->opresulttype = arithmetic ? INT4OID : BOOLOID;
    e->args = list_make2(left, right);
    e->location = -1;
    return (Expr *) e;
}

template <typename L, typename R>
inline Expr *op(const char *name, L *left, R *right)
{
    return op(name, (Node *) left, (Node *) right);
}

// public.<name> of ncols int4 columns c1 .. cn, visible to the next command.
inline Oid int4_table(const char *name, int ncols)
{
    TupleDesc desc = CreateTemplateTupleDesc(ncols, false);
    for (int i = 1; i <= ncols; i++) {
        char colname[16];
        snprintf(colname, sizeof(colname), "c%d", i);
        TupleDescInitEntry(desc, (int16) i, colname, INT4OID, -1, 0);
    }
    Oid relid = heap_create_with_catalog(name, kPublic, 0, InvalidOid, InvalidOid, InvalidOid, 10, desc, NIL, 'r',
                                         'p', false, false, true, 0, COMMIT_ACTION_NONE, Datum(0), false, false);
    CommandCounterIncrement();
    return relid;
}

// A planning state of level 1 over a query whose range table holds the tables, in order.
inline PlannerInfo *planner_over(const std::vector<Oid> &tables)
{
    ParseState *pstate = make_parsestate(nullptr);
    for (Oid relid : tables) {
        Relation rel = heap_open(relid, AccessShareLock);
        addRangeTableEntryForRelation(pstate, rel, nullptr, false, true);
        heap_close(rel, NoLock);
    }
    Query *query = makeNode(Query);
    query->commandType = CommandType::Select;
    query->rtable = pstate->rangeTable;
    PlannerInfo *root = makeNode(PlannerInfo);
    root->parse = query;
    root->glob = makeNode(PlannerGlobal);
    root->query_level = 1;
    root->planner_context = CurrentMemoryContext;
    root->wt_param_id = -1;
    return root;
}

template <typename A, typename B, typename C, typename D>
inline List *list_make4_(A *a, B *b, C *c, D *d)
{
    return lappend(list_make3(a, b, c), d);
}

// A relation set as "{1,2}".
inline std::string members(const Bitmapset *s)
{
    std::string out = "{";
    Bitmapset *tmp = bms_copy(s);
    int x;
    bool first = true;
    while ((x = bms_first_member(tmp)) >= 0) {
        out += (first ? "" : ",") + std::to_string(x);
        first = false;
    }
    return out + "}";
}

inline std::string fmt(const char *format, double v)
{
    char buf[64];
    snprintf(buf, sizeof(buf), format, v);
    return buf;
}

} // namespace relfix
