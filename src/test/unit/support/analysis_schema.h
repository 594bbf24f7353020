// Tables and views for tests and benchmarks on template1's catalogs, made
// in a backend with a transaction open: the tables in schema public (made
// when missing, since rules refuse tables of the system schema), a view as
// a stored one is, its query analysed from SQL text. Header-only, so that
// benchmark drivers can use it too.
#pragma once

#include "corvex.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/namespace.h"
#include "catalog/qx_namespace.h"
#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/analyze.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "parser/parser.h"
#include "rewrite/rewriteDefine.h"
#include "rewrite/rewriteManip.h"
#include "utils/rel.h"

#include <utility>
#include <vector>

// A table (relkind 'r', or 'f' for a foreign table) in schema public with
// the given columns, visible to the next command; its OID.
inline Oid analysis_table(const char *name, const std::vector<std::pair<const char *, Oid>> &columns,
                          char relkind = 'r')
{
    TupleDesc desc = CreateTemplateTupleDesc((int) columns.size(), false);
    for (size_t i = 0; i < columns.size(); i++)
        TupleDescInitEntry(desc, (int16) (i + 1), columns[i].first, columns[i].second, -1, 0);
    /* A bootstrapped template1 has no "public" yet; rules refuse tables of the system schema. */
    Oid nsp = get_namespace_oid("public", true);
    if (nsp == InvalidOid) {
        nsp = NamespaceCreate("public", BOOTSTRAP_SUPERUSERID, false);
        CommandCounterIncrement();
    }
    Oid relid = heap_create_with_catalog(name, nsp, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
                                         BOOTSTRAP_SUPERUSERID, desc, NIL, relkind, 'p', false, false, true, 0,
                                         COMMIT_ACTION_NONE, 0, false, true);
    CommandCounterIncrement();
    return relid;
}

// A view: a table with the columns of the SELECT's result turned into a
// view by its ON SELECT rule "_RETURN" (the query analysed from the text,
// with the placeholders old and new as entries 1 and 2); its OID.
inline Oid analysis_view(const char *name, const char *select_sql)
{
    Query *q = parse_analyze((Node *) linitial(raw_parser(select_sql)), select_sql, nullptr, 0);
    std::vector<std::pair<const char *, Oid>> columns;
    ListItem *lc;
    foreach (lc, q->targetList) {
        TargetEntry *tle = (TargetEntry *) lfirst(lc);
        if (!tle->resjunk)
            columns.emplace_back(tle->resname, exprType((Node *) tle->expr));
    }
    Oid relid = analysis_table(name, columns);

    /* The rule's placeholders old and new come first in a view's query, as in a stored view. */
    Relation rel = heap_open(relid, AccessShareLock);
    ParseState *pstate = make_parsestate(nullptr);
    RangeTblEntry *old_rte = addRangeTableEntryForRelation(pstate, rel, makeAlias("old", NIL), false, false);
    RangeTblEntry *new_rte = addRangeTableEntryForRelation(pstate, rel, makeAlias("new", NIL), false, false);
    old_rte->requiredPerms = 0;
    new_rte->requiredPerms = 0;
    heap_close(rel, NoLock);
    free_parsestate(pstate);
    OffsetVarNodes((Node *) q, 2, 0);
    q->rtable = list_concat(list_make2(old_rte, new_rte), q->rtable);

    DefineQueryRewrite("_RETURN", relid, nullptr, CommandType::Select, true, false, list_make1(q));
    CommandCounterIncrement();
    return relid;
}
