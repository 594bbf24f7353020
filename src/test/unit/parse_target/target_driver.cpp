// The target-list test driver: see target_driver.h.
#include "corvex.h"

#include "target_driver.h"

#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/outfuncs.h"
#include "parser/parse_coerce.h"
#include "parser/parse_collate.h"
#include "parser/parse_expr.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "parser/parser.h"
#include "test_support.h"
#include "utils/memutils.h"

#include <optional>

namespace {

// Turns one SQL text into printable lines, so a test can compare target lists and errors as plain
// strings. analyse_targets parses, builds the range table, transforms the list, assigns collations
// and marks origins, with the hooks of TargetRun run between these steps. A raised error replaces
// the whole result by a single line, written the same way for error_line_of. make_test_table
// supplies the relations and field_of picks values out of the node text.
std::string error_line(const CaughtError &err)
{
    std::string detail = err.detail.empty() ? "" : " / " + err.detail;
    return "ERROR " + err.sqlstate_text() + " " + err.message + detail + " @" + std::to_string(err.position);
}

std::string describe(TargetEntry *tle)
{
    Node *expr = (Node *) tle->expr;
    return std::to_string(tle->resno) + " " + (tle->resname != nullptr ? tle->resname : "<none>") + " type " +
           std::to_string(exprType(expr)) + " coll " + std::to_string(exprCollation(expr)) + " origin " +
           std::to_string(tle->resorigtbl) + "." + std::to_string(tle->resorigcol) + " = " + nodeToString(expr);
}

} // namespace

std::vector<std::string> analyse_targets(const std::string &sql, const TargetRun &run)
{
    std::vector<std::string> lines;
    // The subtransaction confines an error to this call, so a test can go on to its next statement
    // in the same transaction.
    std::optional<CaughtError> err = catch_error_in_subtransaction([&] {
        List *parsed = raw_parser(sql.c_str());
        SelectStmt *stmt = (SelectStmt *) linitial(parsed);
        ParseState *pstate = make_parsestate(nullptr);
        pstate->sourceText = pstrdup(sql.c_str());
        ListItem *lc;
        foreach (lc, stmt->fromClause) {
            RangeVar *rv = (RangeVar *) lfirst(lc);
            RangeTblEntry *rte = addRangeTableEntry(pstate, rv, rv->alias, true, true);
            // Checked before the entry joins the scope, so it is compared with the earlier FROM
            // entries and not with itself.
            checkNameSpaceConflicts(pstate, list_make1(rte), pstate->relationScope);
            addRTEtoQuery(pstate, rte, true, true, true);
        }
        if (run.prepare)
            run.prepare(pstate);

        Query *qry = makeNode(Query);
        qry->commandType = CommandType::Select;
        qry->targetList = transformTargetList(pstate, stmt->targetList);
        Node *where = nullptr;
        if (stmt->whereClause != nullptr)
            where = coerce_to_boolean(pstate, transformExpr(pstate, stmt->whereClause), "WHERE");
        qry->jointree = makeFromExpr(pstate->joinTreeItems, where);
        qry->rtable = pstate->rangeTable;
        if (run.before_collations)
            run.before_collations(pstate, qry);
        // Must precede describe, which reads the collation from the expression itself.
        assign_query_collations(pstate, qry);
        markTargetListOrigins(pstate, qry->targetList);
        if (run.inspect)
            run.inspect(pstate, qry);
        foreach (lc, qry->targetList)
            lines.push_back(describe((TargetEntry *) lfirst(lc)));
        // Stays inside the caught function: with 1665 entries all the lines are already collected
        // when this call raises the error that replaces them.
        free_parsestate(pstate);
    });
    if (err)
        return {error_line(*err)};
    return lines;
}

std::string error_line_of(const std::function<void()> &fn)
{
    std::optional<CaughtError> err = catch_error_in_subtransaction(fn);
    return err ? error_line(*err) : "ok";
}

std::string field_of(const std::string &text, const std::string &field)
{
    // The colon and the space make this a whole-name match: "arg" does not stop at ":args ".
    size_t at = text.find(":" + field + " ");
    if (at == std::string::npos)
        return "<none>";
    size_t start = at + field.size() + 2;
    size_t end = start;
    int depth = 0;
    while (end < text.size()) {
        char c = text[end];
        if (c == '(' || c == '{')
            depth++;
        else if (c == ')' || c == '}') {
            // A closer at depth 0 belongs to the enclosing node: in ":constisnull true}" the
            // result is "true".
            if (depth == 0)
                break;
            depth--;
        } else if (c == ' ' && depth == 0)
            break;
        end++;
        // Ends a group just after its own closer. For ":fieldnums (i 2) " the inner space is
        // skipped at depth 1 and the result is "(i 2)".
        if (depth == 0 && (c == ')' || c == '}'))
            break;
    }
    return text.substr(start, end - start);
}

Oid make_test_table(const char *name, const std::vector<TestColumn> &columns)
{
    TupleDesc desc = CreateTemplateTupleDesc((int) columns.size(), false);
    for (size_t i = 0; i < columns.size(); i++) {
        TupleDescInitEntry(desc, (int16) (i + 1), columns[i].name, columns[i].type, -1, 0);
        if (columns[i].collation != InvalidOid)
            TupleDescInitEntryCollation(desc, (int16) (i + 1), columns[i].collation);
    }
    Oid relid = heap_create_with_catalog(name, QX_CATALOG_NAMESPACE, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
                                         BOOTSTRAP_SUPERUSERID, desc, NIL, 'r', 'p', false, false, true, 0,
                                         COMMIT_ACTION_NONE, 0, false, true);
    // Without this the new catalog rows would stay invisible to an analyse_targets call later in
    // the same transaction.
    CommandCounterIncrement();
    return relid;
}
