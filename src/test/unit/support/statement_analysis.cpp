// Statement analysis from SQL text: see statement_analysis.h.
#include "corvex.h"

#include "support/statement_analysis.h"

#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "nodes/nodes.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "test_support.h"
#include "utils/memutils.h"

#include <optional>

namespace {

std::string error_line(const CaughtError &err)
{
    return "ERROR " + err.sqlstate_text() + " " + err.message + " @" + std::to_string(err.position);
}

List *analyse_one_statement(Node *raw, const char *sql, const StatementAnalysisOptions &options)
{
    // A local copy, because options is const and parse_analyze is handed a plain pointer; with no
    // types it gets null and a count of 0.
    std::vector<Oid> types = options.param_types;
    Query *query = parse_analyze(raw, sql, types.empty() ? nullptr : types.data(), (int) types.size());
    /* TODO(standin:rewrite): QueryRewrite runs here with options.rewrite once the rewriter is merged. */
    return list_make1(query);
}

void query_lines(List *queries, std::vector<std::string> &out)
{
    ListItem *lc;
    foreach (lc, queries) {
        Query *q = (Query *) lfirst(lc);
        out.push_back(nodeToString(q));
        Node *u = q->utilityStmt;
        Node *inner = nullptr;
        if (u != nullptr && IsA(u, ExplainStmt))
            inner = ((ExplainStmt *) u)->query;
        else if (u != nullptr && IsA(u, CreateTableAsStmt))
            inner = ((CreateTableAsStmt *) u)->query;
        // The inner query is printed on a line of its own after the utility query, so callers can
        // count on the order outer, then inner.
        if (inner != nullptr)
            out.push_back(std::string("inner ") + nodeToString(inner));
    }
}

} // namespace

// Parses the whole text once, then analyses each statement in its own subtransaction, so an error
// in one is undone and the next still runs. With three statements of which the second fails, the
// result is the first's lines, one error line, then the third's lines.
std::vector<std::string> analyse_statements(const std::string &sql, const StatementAnalysisOptions &options)
{
    std::vector<std::string> lines;
    List *parsed = NIL;
    MemoryContext outer = CurrentMemoryContext;
    std::optional<CaughtError> err = catch_error_in_subtransaction([&] {
        // The parse tree is built in the caller's context, not the subtransaction's, because it is
        // read after the subtransaction has ended.
        MemoryContext sub = MemoryContextSwitchTo(outer);
        parsed = raw_parser(sql.c_str());
        MemoryContextSwitchTo(sub);
    });
    if (err)
        return {error_line(*err)};
    ListItem *lc;
    foreach (lc, parsed) {
        Node *raw = (Node *) lfirst(lc);
        // Collected apart and merged only on success, so a statement that fails midway leaves its
        // error line and nothing else.
        std::vector<std::string> stmt_lines;
        // Analysis gets a copy of the raw tree, so the list being walked stays as the parser built
        // it.
        std::optional<CaughtError> e = catch_error_in_subtransaction(
            [&] { query_lines(analyse_one_statement((Node *) copyObject(raw), sql.c_str(), options), stmt_lines); });
        if (e)
            lines.push_back(error_line(*e));
        else
            lines.insert(lines.end(), stmt_lines.begin(), stmt_lines.end());
    }
    return lines;
}

// The whole text is parsed although only its first statement is analysed, so a syntax error in a
// later statement still gives just the error line.
std::vector<std::string> analyse_statement(const std::string &sql, const StatementAnalysisOptions &options)
{
    std::vector<std::string> lines;
    List *parsed = NIL;
    MemoryContext outer = CurrentMemoryContext;
    std::optional<CaughtError> err = catch_error_in_subtransaction([&] {
        MemoryContext sub = MemoryContextSwitchTo(outer);
        parsed = raw_parser(sql.c_str());
        MemoryContextSwitchTo(sub);
    });
    if (err)
        return {error_line(*err)};
    // Text that is empty or holds only comments parses to an empty list.
    if (parsed == NIL)
        return {"no statement"};
    std::optional<CaughtError> e = catch_error_in_subtransaction(
        [&] { query_lines(analyse_one_statement((Node *) linitial(parsed), sql.c_str(), options), lines); });
    if (e)
        return {error_line(*e)};
    return lines;
}

std::string analyse_one(const std::string &sql, const StatementAnalysisOptions &options)
{
    std::vector<std::string> lines = analyse_statement(sql, options);
    return lines.empty() ? "no query" : lines.front();
}

List *analyse_queries(const char *sql, const StatementAnalysisOptions &options)
{
    List *parsed = raw_parser(sql);
    if (parsed == NIL)
        return NIL;
    return analyse_one_statement((Node *) linitial(parsed), sql, options);
}

std::string node_field(const std::string &text, const std::string &field)
{
    // The colon and the trailing space make the match exact: ":a " does not match in ":ab 1".
    const std::string key = ":" + field + " ";
    int depth = 0;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        // A backslash escapes the next character, so a bracket inside a name or string does not
        // change the depth.
        if (c == '\\') {
            i++;
            continue;
        }
        if (c == '(' || c == '{' || c == '[') {
            depth++;
            continue;
        }
        if (c == ')' || c == '}' || c == ']') {
            depth--;
            continue;
        }
        if (depth != 1 || text.compare(i, key.size(), key) != 0)
            continue;
        /* The value: one token, or a group up to its matching close. */
        size_t start = i + key.size();
        // A plain token ends at the first space outside brackets, so for ":v 4 [ 1 0 ]" the value
        // is "4" and the bracketed part is left out.
        size_t j = start;
        int d = 0;
        for (; j < text.size(); j++) {
            char v = text[j];
            if (v == '\\') {
                j++;
                continue;
            }
            if (v == '(' || v == '{' || v == '[')
                d++;
            else if (v == ')' || v == '}' || v == ']') {
                // This close belongs to the node itself: the value is its last field and ends
                // before the bracket.
                if (d == 0)
                    break;
                // The close that matches the group's opening is part of the value, hence the step
                // past it.
                if (--d == 0) {
                    j++;
                    break;
                }
            } else if (v == ' ' && d == 0)
                break;
        }
        return text.substr(start, j - start);
    }
    return "<none>";
}

Oid analysis_table(const char *name, const std::vector<std::pair<const char *, Oid>> &columns, char relkind)
{
    TupleDesc desc = CreateTemplateTupleDesc((int) columns.size(), false);
    for (size_t i = 0; i < columns.size(); i++)
        TupleDescInitEntry(desc, (int16) (i + 1), columns[i].first, columns[i].second, -1, 0);
    /* A bootstrapped template1 has no schema of its own: the system schema is always searched. */
    Oid relid = heap_create_with_catalog(name, QX_CATALOG_NAMESPACE, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
                                         BOOTSTRAP_SUPERUSERID, desc, NIL, relkind, 'p', false, false, true, 0,
                                         COMMIT_ACTION_NONE, 0, false, true);
    // Without this step, later commands of the same transaction would not see the new catalog rows
    // and could not find the table by name.
    CommandCounterIncrement();
    return relid;
}

void make_analysis_schema()
{
    analysis_table("t", {{"a", INT4OID}, {"b", INT4OID}, {"c", TEXTOID}});
    analysis_table("u", {{"a", INT4OID}, {"d", TEXTOID}});
    analysis_table("w", {{"id", INT8OID}, {"e", TEXTOID}});
}
