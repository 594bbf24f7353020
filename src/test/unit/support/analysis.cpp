// Expression analysis from SQL text: see analysis.h.
#include "corvex.h"

#include "support/analysis.h"

#include "nodes/makefuncs.h"
#include "utils/memutils.h"
#include "nodes/outfuncs.h"
#include "parser/parse_expr.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "parser/parser.h"
#include "test_support.h"

#include <cstring>
#include <optional>

namespace {

struct Col {
    const char *name;
    Oid type;
};

/* A sub-query whose output columns have the names and types of cols (as constant nulls). */
Query *shaped_query(const std::vector<Col> &cols)
{
    // A column's place in cols becomes its result number, counted from 1: for u, a is entry 1 and
    // d is entry 2. The nulls only carry a type, so the sub-query is there to be analysed against.
    Query *q = makeNode(Query);
    q->commandType = CommandType::Select;
    for (size_t i = 0; i < cols.size(); i++)
        q->targetList = lappend(q->targetList, makeTargetEntry((Expr *) makeNullConst(cols[i].type, -1, InvalidOid),
                                                               int16(i + 1), pstrdup(cols[i].name), false));
    return q;
}

// The match is on the relation name, not the alias, and only without a schema: "t AS z" has the
// columns of t under the name z, while "public.t" is looked up in the catalogs.
RangeTblEntry *fixed_entry(ParseState *pstate, RangeVar *rv)
{
    const char *refname = rv->alias != nullptr ? rv->alias->aliasname : rv->relname;
    Alias *alias = makeAlias(refname, rv->alias != nullptr ? rv->alias->colnames : NIL);
    if (rv->schemaname == nullptr && strcmp(rv->relname, "t") == 0)
        return addRangeTableEntryForSubquery(
            pstate, shaped_query({{"a", 23}, {"b", 23}, {"x", 23}, {"y", 23}, {"c", 25}}), alias, true);
    if (rv->schemaname == nullptr && strcmp(rv->relname, "u") == 0)
        return addRangeTableEntryForSubquery(pstate, shaped_query({{"a", 23}, {"d", 25}}), alias, true);
    return addRangeTableEntry(pstate, rv, rv->alias, true, true);
}

std::string error_line(const CaughtError &err)
{
    // The position is printed even when it is 0, so that each error line ends in "@" and a number.
    return "ERROR " + err.sqlstate_text() + " " + err.message + " @" + std::to_string(err.position);
}

} // namespace

std::vector<std::string> analyse_select_list(const std::string &sql, const std::function<void(ParseState *)> &prepare)
{
    std::vector<std::string> lines;
    SelectStmt *stmt = nullptr;
    ParseState *pstate = nullptr;
    /* The statement and the level's state outlive the subtransaction that makes them. */
    MemoryContext outer = CurrentMemoryContext;
    std::optional<CaughtError> err = catch_error_in_subtransaction([&] {
        MemoryContext sub = MemoryContextSwitchTo(outer);
        List *parsed = raw_parser(sql.c_str());
        // Only the first statement of the text is used. It must be a SELECT whose FROM items are
        // plain relation names, since the casts here and in the loop below are not checked.
        stmt = (SelectStmt *) linitial(parsed);
        pstate = make_parsestate(nullptr);
        // Numbering starts at 1 and grows by one per item, also after a star or a failed item, so
        // item n is analysed with number n.
        pstate->nextResultNumber = 1;
        pstate->sourceText = pstrdup(sql.c_str());
        ListItem *lc;
        foreach (lc, stmt->fromClause) {
            RangeVar *rv = (RangeVar *) lfirst(lc);
            RangeTblEntry *rte = fixed_entry(pstate, rv);
            /* The check a FROM list makes between its items. */
            checkNameSpaceConflicts(pstate, list_make1(rte), pstate->relationScope);
            // Entered only after the check above, which therefore compares an item with the
            // earlier ones and not with itself.
            addRTEtoQuery(pstate, rte, true, true, true);
        }
        // Still inside the caught block, so an error raised by the hook is returned as the single
        // error line.
        if (prepare)
            prepare(pstate);
        MemoryContextSwitchTo(sub);
    });
    // After a failure stmt or pstate may be null or half filled, so no item is looked at.
    if (err)
        return {error_line(*err)};

    ListItem *lc;
    foreach (lc, stmt->targetList) {
        ResTarget *res = (ResTarget *) lfirst(lc);
        std::string line;
        if (IsA(res->val, ColumnRef) && IsA(llast(((ColumnRef *) res->val)->fields), A_Star)) {
            /* Stars of a select list are expanded by the target-list code, not analysed. */
            lines.push_back("*");
            pstate->nextResultNumber++;
            continue;
        }
        // Each item has a subtransaction of its own: in "SELECT a, nosuch, b FROM t" the second
        // line is an error and b is still analysed. The text is made inside it, while the analysed
        // tree exists.
        std::optional<CaughtError> e = catch_error_in_subtransaction(
            [&] { line = nodeToString(transformExpr(pstate, (Node *) copyObject(res->val))); });
        lines.push_back(e ? error_line(*e) : line);
        /* Each item is a target entry of this level. */
        pstate->nextResultNumber++;
    }
    // Has to come last, as the items above use pstate. By now nextResultNumber is one more than
    // the number of items.
    std::optional<CaughtError> e = catch_error_in_subtransaction([&] { free_parsestate(pstate); });
    if (e)
        lines.push_back(error_line(*e));
    return lines;
}

std::string analyse_first(const std::string &sql)
{
    std::vector<std::string> lines = analyse_select_list(sql);
    return lines.empty() ? "no items" : lines.front();
}
