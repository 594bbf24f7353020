// Expression analysis from SQL text: see analysis.h.
#include "corvex.h"

#include "support/analysis.h"

#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "nodes/outfuncs.h"
#include "parser/parse_expr.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "parser/parser.h"
#include "test_support.h"

#include <optional>

namespace {

constexpr Oid PublicNamespace = 2200;

struct Col {
    const char *name;
    Oid type;
};

void create_table(const char *name, const std::vector<Col> &cols)
{
    TupleDesc desc = CreateTemplateTupleDesc(int(cols.size()), false);
    for (size_t i = 0; i < cols.size(); i++)
        TupleDescInitEntry(desc, int16(i + 1), cols[i].name, cols[i].type, -1, 0);
    heap_create_with_catalog(name, PublicNamespace, 0, InvalidOid, InvalidOid, InvalidOid, 10, desc, NIL, 'r', 'p',
                             false, false, true, 0, COMMIT_ACTION_NONE, (Datum) 0, false, false);
    CommandCounterIncrement();
}

std::string error_line(const CaughtError &err)
{
    return "ERROR " + err.sqlstate_text() + " " + err.message + " @" + std::to_string(err.position);
}

} // namespace

void create_analysis_tables()
{
    create_table("t", {{"a", 23}, {"b", 23}, {"x", 23}, {"y", 23}, {"c", 25}});
    create_table("u", {{"a", 23}, {"d", 25}});
}

std::vector<std::string> analyse_select_list(const std::string &sql)
{
    std::vector<std::string> lines;
    SelectStmt *stmt = nullptr;
    ParseState *pstate = nullptr;
    std::optional<CaughtError> err = catch_error_in_subtransaction([&] {
        List *parsed = raw_parser(sql.c_str());
        stmt = (SelectStmt *) linitial(parsed);
        pstate = make_parsestate(nullptr);
        pstate->sourceText = pstrdup(sql.c_str());
        ListItem *lc;
        foreach (lc, stmt->fromClause) {
            RangeVar *rv = (RangeVar *) lfirst(lc);
            RangeTblEntry *rte = addRangeTableEntry(pstate, rv, rv->alias, true, true);
            /* The check a FROM list makes between its items. */
            checkNameSpaceConflicts(pstate, list_make1(rte), pstate->relationScope);
            addRTEtoQuery(pstate, rte, true, true, true);
        }
    });
    if (err)
        return {error_line(*err)};

    ListItem *lc;
    foreach (lc, stmt->targetList) {
        ResTarget *res = (ResTarget *) lfirst(lc);
        std::string line;
        std::optional<CaughtError> e = catch_error_in_subtransaction(
            [&] { line = nodeToString(transformExpr(pstate, (Node *) copyObject(res->val))); });
        lines.push_back(e ? error_line(*e) : line);
    }
    return lines;
}

std::string analyse_first(const std::string &sql)
{
    std::vector<std::string> lines = analyse_select_list(sql);
    return lines.empty() ? "no items" : lines.front();
}
