// Statement analysis from SQL text: see statement_analysis.h.
#include "corvex.h"

#include "support/statement_analysis.h"

#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/namespace.h"
#include "catalog/qx_namespace.h"
#include "catalog/qx_oids.h"
#include "nodes/nodes.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteDefine.h"
#include "rewrite/rewriteHandler.h"
#include "rewrite/rewriteManip.h"
#include "access/heapam.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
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
    std::vector<Oid> types = options.param_types;
    Query *query = parse_analyze(raw, sql, types.empty() ? nullptr : types.data(), (int) types.size());
    if (options.rewrite)
        return QueryRewrite(query);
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
        if (inner != nullptr)
            out.push_back(std::string("inner ") + nodeToString(inner));
    }
}

/* Where the value that starts at start ends: one token, or a group up to its matching close. */
size_t value_end(const std::string &text, size_t start)
{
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
            if (d == 0)
                break;
            if (--d == 0)
                return j + 1;
        } else if (v == ' ' && d == 0)
            break;
    }
    return j;
}

} // namespace

std::vector<std::string> analyse_statements(const std::string &sql, const StatementAnalysisOptions &options)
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
    ListItem *lc;
    foreach (lc, parsed) {
        Node *raw = (Node *) lfirst(lc);
        std::vector<std::string> stmt_lines;
        std::optional<CaughtError> e = catch_error_in_subtransaction(
            [&] { query_lines(analyse_one_statement((Node *) copyObject(raw), sql.c_str(), options), stmt_lines); });
        if (e)
            lines.push_back(error_line(*e));
        else
            lines.insert(lines.end(), stmt_lines.begin(), stmt_lines.end());
    }
    return lines;
}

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
    const std::string key = ":" + field + " ";
    int depth = 0;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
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
        size_t start = i + key.size();
        return text.substr(start, value_end(text, start) - start);
    }
    return "<none>";
}

std::string node_list_item(const std::string &text, size_t n)
{
    if (text.empty() || text[0] != '(')
        return "<none>";
    /* Elements are the top-level tokens or groups inside the parentheses. */
    size_t i = 1;
    size_t index = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            i++;
        if (i >= text.size() || text[i] == ')')
            break;
        size_t start = i;
        i = value_end(text, start);
        if (index++ == n)
            return text.substr(start, i - start);
    }
    return "<none>";
}

std::string node_path(const std::string &text, const std::string &path)
{
    std::string current = text;
    size_t start = 0;
    while (start <= path.size()) {
        size_t dot = path.find('.', start);
        std::string seg = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        bool numeric = !seg.empty() && seg.find_first_not_of("0123456789") == std::string::npos;
        current = numeric ? node_list_item(current, std::stoul(seg)) : node_field(current, seg);
        if (current == "<none>" || dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return current;
}

void analysis_rule(const char *create_rule_sql)
{
    Node *stmt = (Node *) linitial(raw_parser(create_rule_sql));
    if (!IsA(stmt, RuleStmt))
        elog(ERROR, "not a CREATE RULE statement: %s", create_rule_sql);
    DefineRule((RuleStmt *) stmt, create_rule_sql);
    CommandCounterIncrement();
}

void make_analysis_schema()
{
    analysis_table("t", {{"a", INT4OID}, {"b", INT4OID}, {"c", TEXTOID}});
    analysis_table("u", {{"a", INT4OID}, {"d", TEXTOID}});
    analysis_table("w", {{"id", INT8OID}, {"e", TEXTOID}});
}
