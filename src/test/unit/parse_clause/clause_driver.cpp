// The clause tests' SELECT analysis: see clause_driver.h.
#include "clause_driver.h"

#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/parse_clause.h"
#include "parser/parse_cte.h"
#include "parser/parse_node.h"
#include "parser/parse_target.h"
#include "parser/parser.h"
#include "test_support.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

#include <optional>

namespace {

// One column of a test table. A typmod of -1 means the type has no modifier.
struct Column {
    const char *name;
    Oid type;
    int32 typmod;
};

// Enters the table straight into the catalogs, without going through CREATE TABLE. The caller must
// advance the command counter before the table can be seen.
void make_table(const char *name, const std::vector<Column> &columns)
{
    TupleDesc desc = CreateTemplateTupleDesc((int) columns.size(), false);
    // Attribute numbers start at 1, the vector index at 0.
    for (size_t i = 0; i < columns.size(); i++)
        TupleDescInitEntry(desc, (int16) (i + 1), columns[i].name, columns[i].type, columns[i].typmod, 0);
    // 'r' and 'p' ask for an ordinary, permanent table.
    heap_create_with_catalog(name, QX_CATALOG_NAMESPACE, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
                             BOOTSTRAP_SUPERUSERID, desc, NIL, 'r', 'p', false, false, true, 0, COMMIT_ACTION_NONE, 0,
                             false, true);
}

} // namespace

void make_clause_schema()
{
    make_table("t", {{"a", INT4OID, -1}, {"b", INT4OID, -1}, {"c", TEXTOID, -1}});
    // The tables share column names on purpose of matching by name: a is int4 in both t and u,
    // while id is int4 in v and x but int8 in w, so joining on it mixes two types.
    make_table("u", {{"a", INT4OID, -1}, {"d", TEXTOID, -1}});
    make_table("v", {{"id", INT4OID, -1}, {"f", INT4OID, -1}});
    make_table("w", {{"id", INT8OID, -1}, {"e", TEXTOID, -1}});
    make_table("x", {{"id", INT4OID, -1}, {"g", INT4OID, -1}});
    /* varchar(n) keeps n plus the 4-byte header as its modifier */
    make_table("vc10", {{"s", VARCHAROID, 14}});
    make_table("vc20", {{"s", VARCHAROID, 24}});
    // Makes the new catalog rows visible to the lookups that follow in the same transaction.
    CommandCounterIncrement();
}

// Parses sql, takes the first statement and runs its clauses over one ParseState. The order
// matters, since later steps read what earlier ones left in the state or in the target list.
Query *analyse_clauses(const char *sql)
{
    SelectStmt *stmt = (SelectStmt *) linitial(raw_parser(sql));
    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = pstrdup(sql);
    pstate->nextResultNumber = 1;

    Query *q = makeNode(Query);
    q->commandType = CommandType::Select;
    // WITH comes before FROM, so that FROM can refer to the queries it names.
    if (stmt->withClause != nullptr) {
        q->hasRecursive = stmt->withClause->recursive;
        q->cteList = transformWithClause(pstate, stmt->withClause);
    }
    // Fills the range table, against which column names in the target list and in WHERE are
    // resolved.
    transformFromClause(pstate, stmt->fromClause);
    q->targetList = transformTargetList(pstate, stmt->targetList);
    Node *where = transformWhereClause(pstate, stmt->whereClause, "WHERE");
    // Sorting, and grouping after it, get the target list by address, as they may add entries the
    // query does not output. Those show up as "!junk" in describe_tlist. The finished sort clause
    // is then handed to GROUP BY and DISTINCT.
    q->sortClause = transformSortClause(pstate, stmt->sortClause, &q->targetList, true, false);
    q->groupClause = transformGroupClause(pstate, stmt->groupClause, &q->targetList, q->sortClause, false);
    // Plain DISTINCT arrives as a list whose first element is null, DISTINCT ON as a list of
    // expressions, and no DISTINCT at all as NIL.
    if (stmt->distinctClause != NIL && linitial(stmt->distinctClause) == nullptr) {
        q->distinctClause = transformDistinctClause(pstate, &q->targetList, q->sortClause, false);
    } else if (stmt->distinctClause != NIL) {
        q->distinctClause =
            transformDistinctOnClause(pstate, stmt->distinctClause, &q->targetList, q->sortClause);
        q->hasDistinctOn = true;
    }
    q->limitOffset = transformLimitClause(pstate, stmt->limitOffset, "OFFSET");
    q->limitCount = transformLimitClause(pstate, stmt->limitCount, "LIMIT");
    q->windowClause = transformWindowDefinitions(pstate, stmt->windowClause, &q->targetList);
    // What the clauses gathered in pstate is copied into the query last, when it is complete and
    // before pstate is freed.
    q->hasModifyingCTE = pstate->hasModifyingCte;
    q->rtable = pstate->rangeTable;
    q->jointree = makeFromExpr(pstate->joinTreeItems, where);
    free_parsestate(pstate);
    return q;
}

std::string describe_or_error(const char *sql, std::string (*describe)(const Query *))
{
    std::string out;
    // The subtransaction confines an error to this one statement, so a table of cases can go on in
    // the same backend. describe runs inside it too, and its errors are reported in the same way.
    std::optional<CaughtError> err = catch_error_in_subtransaction([&] { out = describe(analyse_clauses(sql)); });
    if (!err)
        return out;
    return "ERROR " + err->sqlstate_text() + " " + err->message + " @" + std::to_string(err->position);
}

std::string clause_error(const char *sql)
{
    return describe_or_error(sql, [](const Query *) { return std::string("ok"); });
}

std::string describe_tlist(const Query *q)
{
    std::string out;
    ListItem *lc;
    foreach (lc, q->targetList) {
        TargetEntry *tle = (TargetEntry *) lfirst(lc);
        if (!out.empty())
            out += ", ";
        // An entry without a name prints as "?". The type is printed without its modifier, so
        // varchar(10) and varchar(20) look alike here; describe_columns tells them apart.
        out += std::string(tle->resname != nullptr ? tle->resname : "?") + ":" +
               format_type_be(exprType((Node *) tle->expr));
        if (tle->resjunk)
            out += "!junk";
        if (tle->ressortgroupref != 0)
            out += "#" + std::to_string(tle->ressortgroupref);
    }
    return out;
}

std::string describe_sortgroup(const List *clauses)
{
    std::string out;
    ListItem *lc;
    foreach (lc, clauses) {
        SortGroupClause *scl = (SortGroupClause *) lfirst(lc);
        if (!out.empty())
            out += ", ";
        out += "#" + std::to_string(scl->tleSortGroupRef) + " " +
               (OidIsValid(scl->sortop) ? get_opname(scl->sortop) : "-");
        if (scl->nulls_first)
            out += " nf";
    }
    return out;
}

std::string describe_columns(const Query *q, int rtindex)
{
    // Range-table indexes start at 1 and list_nth counts from 0.
    RangeTblEntry *rte = (RangeTblEntry *) list_nth(q->rtable, rtindex - 1);
    std::string out;
    ListItem *name = list_head(rte->eref->colnames);
    // Walks the alias variables alongside the names. An entry with no such list gives a null var,
    // and its columns are then printed by name alone, without a type.
    ListItem *var = list_head(rte->joinaliasvars);
    for (; name != nullptr; name = lnext(name)) {
        if (!out.empty())
            out += " ";
        out += strVal(lfirst(name));
        if (var != nullptr) {
            // Includes the modifier, so a stored 14 is shown as length 10.
            out += ":" + std::string(format_type_with_typemod(exprType((Node *) lfirst(var)),
                                                              exprTypmod((Node *) lfirst(var))));
            var = lnext(var);
        }
    }
    return out;
}
