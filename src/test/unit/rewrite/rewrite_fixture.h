// Hand-built analysed queries and rule actions over real template1 tables,
// for the rewriter and rule-definition tests, and a one-line description
// of a rewritten query list. Everything runs inside a Template1 body.
#pragma once

#include "corvex.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "parser/parse_relation.h"
#include "parser/parsetree.h"
#include "utils/acl.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"

#include <string>
#include <utility>
#include <vector>

namespace rewrite_test {

constexpr Oid PublicNamespace = 2200;

struct Col {
    const char *name;
    Oid type;
};

// A table of public owned by the bootstrap superuser, visible to the next command.
inline Oid create_table(const char *name, const std::vector<Col> &cols, Oid owner = BOOTSTRAP_SUPERUSERID)
{
    TupleDesc desc = CreateTemplateTupleDesc(int(cols.size()), false);
    for (size_t i = 0; i < cols.size(); i++)
        TupleDescInitEntry(desc, int16(i + 1), cols[i].name, cols[i].type, -1, 0);
    Oid relid = heap_create_with_catalog(name, PublicNamespace, 0, InvalidOid, InvalidOid, InvalidOid, owner, desc,
                                         NIL, 'r', 'p', false, false, true, 0, COMMIT_ACTION_NONE, (Datum) 0, false,
                                         false);
    CommandCounterIncrement();
    return relid;
}

// A relation entry named alias, with the permission bits.
inline RangeTblEntry *relation_rte(Oid relid, const char *alias, uint32 perms = 0)
{
    Relation rel = heap_open(relid, AccessShareLock);
    RangeTblEntry *rte = addRangeTableEntryForRelation(nullptr, rel, makeAlias(alias, NIL), false, true);
    heap_close(rel, NoLock);
    rte->requiredPerms = perms;
    return rte;
}

inline Var *col(uint32 varno, int16 attno, Oid type = INT4OID)
{
    return makeVar(varno, attno, type, -1, InvalidOid, 0);
}

inline Expr *int4(int32 v)
{
    return (Expr *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(v), false, true);
}

inline Expr *boolean(bool v)
{
    return (Expr *) makeBoolConst(v, false);
}

inline TargetEntry *te(Expr *expr, int16 resno, const char *name)
{
    return makeTargetEntry(expr, resno, pstrdup(name), false);
}

inline RangeTblRef *rtr(int rtindex)
{
    RangeTblRef *r = makeNode(RangeTblRef);
    r->rtindex = rtindex;
    return r;
}

// An analysed query as the statement's own (source 0, sets the tag).
inline Query *make_query(CommandType cmd, List *rtable, int resultRelation, List *fromlist, List *tlist,
                         Node *qual = nullptr)
{
    Query *q = makeNode(Query);
    q->commandType = cmd;
    q->querySource = QO_ORIGINAL;
    q->canSetTag = true;
    q->rtable = rtable;
    q->resultRelation = resultRelation;
    q->jointree = makeFromExpr(fromlist, qual);
    q->targetList = tlist;
    return q;
}

// The placeholders "old" and "new" of a rule on relid, entries 1 and 2 of an action.
inline List *placeholders(Oid relid)
{
    return list_make2(relation_rte(relid, "old"), relation_rte(relid, "new"));
}

// A rule action "INSERT INTO target VALUES (<value>)" for a rule on relid: target is entry 3.
inline Query *insert_action(Oid relid, Oid target, Expr *value)
{
    List *rtable = lappend(placeholders(relid), relation_rte(target, get_rel_name(target), ACL_INSERT));
    return make_query(CommandType::Insert, rtable, 3, NIL, list_make1(te(value, 1, "a")));
}

// The action of DO NOTHING.
inline Query *nothing_action(Oid relid)
{
    return make_query(CommandType::Nothing, placeholders(relid), 0, NIL, NIL);
}

// "SELECT <exprs>" over the placeholders (and entry 3, when given) for an ON SELECT rule.
inline Query *select_action(Oid relid, const std::vector<std::pair<const char *, Expr *>> &items,
                            RangeTblEntry *extra = nullptr)
{
    List *tlist = NIL;
    int16 resno = 1;
    for (const auto &[name, expr] : items)
        tlist = lappend(tlist, te(expr, resno++, name));
    List *rtable = placeholders(relid);
    List *from = NIL;
    if (extra != nullptr) {
        rtable = lappend(rtable, extra);
        from = list_make1(rtr(3));
    }
    return make_query(CommandType::Select, rtable, 0, from, tlist);
}

inline std::string describe_expr(const Query *q, const Node *node);

inline std::string describe_list(const Query *q, const List *args, const char *sep)
{
    std::string out;
    const ListItem *l;
    foreach (l, args) {
        if (!out.empty())
            out += sep;
        out += describe_expr(q, (const Node *) lfirst(l));
    }
    return out;
}

// A short form of a condition: AND as "&", IS NOT TRUE as "not-true(...)", columns as entry.column.
inline std::string describe_expr(const Query *q, const Node *node)
{
    if (node == nullptr)
        return "-";
    switch (nodeTag(node)) {
    case T_BoolExpr:
        return "(" + describe_list(q, ((const BoolExpr *) node)->args, " & ") + ")";
    case T_BooleanTest:
        return "not-true(" + describe_expr(q, (const Node *) ((const BooleanTest *) node)->arg) + ")";
    case T_Var: {
        const Var *v = (const Var *) node;
        RangeTblEntry *rte = rt_fetch(v->varno, q->rtable);
        return std::string(rte->eref->aliasname) + "." + get_rte_attribute_name(rte, v->varattno);
    }
    case T_Const: {
        const Const *c = (const Const *) node;
        if (c->constisnull)
            return "null";
        if (c->consttype == BOOLOID)
            return DatumGetBool(c->constvalue) ? "true" : "false";
        return std::to_string(DatumGetInt32(c->constvalue));
    }
    default:
        return "?";
    }
}

inline const char *command_name(CommandType cmd)
{
    switch (cmd) {
    case CommandType::Select:
        return "SELECT";
    case CommandType::Insert:
        return "INSERT";
    case CommandType::Update:
        return "UPDATE";
    case CommandType::Delete:
        return "DELETE";
    case CommandType::Utility:
        return "UTILITY";
    case CommandType::Nothing:
        return "NOTHING";
    default:
        return "?";
    }
}

// "<command> <target> src<N>[ tag][ where <condition>]", one per query, joined with ", ".
inline std::string describe_queries(const List *queries)
{
    std::string out;
    const ListItem *l;
    foreach (l, queries) {
        const Query *q = (const Query *) lfirst(l);
        if (!out.empty())
            out += ", ";
        out += command_name(q->commandType);
        if (q->resultRelation != 0)
            out += std::string(" ") + rt_fetch(q->resultRelation, q->rtable)->eref->aliasname;
        out += " src" + std::to_string(int(q->querySource));
        if (q->canSetTag)
            out += " tag";
        if (q->jointree != nullptr && q->jointree->quals != nullptr)
            out += " where " + describe_expr(q, q->jointree->quals);
    }
    return out.empty() ? "(none)" : out;
}

} // namespace rewrite_test
