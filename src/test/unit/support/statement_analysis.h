// Statement analysis from SQL text on real catalogs: SQL text goes through
// the raw parser and parse_analyze (and the rewriter when asked), and each
// resulting query comes back as its node text, or an error as one line.
// Runs inside a Template1 body (a backend with a transaction open).
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"

#include <string>
#include <utility>
#include <vector>

struct StatementAnalysisOptions {
    // Run QueryRewrite on each analysed query (once the rewriter exists).
    bool rewrite = false;
    // Fixed types of $1..$n (empty: no parameters).
    std::vector<Oid> param_types;
};

// One or more lines per statement of sql, in order: nodeToString of each
// query the statement gives; for a utility query that carries an analysed
// query inside (EXPLAIN, CREATE TABLE AS) a second line "inner <node text>"
// of that query. A statement that fails gives one line
// "ERROR <sqlstate> <message> @<position>" (position 0 when there is none);
// a raw-parse failure gives that one line for the whole text.
std::vector<std::string> analyse_statements(const std::string &sql, const StatementAnalysisOptions &options = {});

// The lines of the first statement only.
std::vector<std::string> analyse_statement(const std::string &sql, const StatementAnalysisOptions &options = {});

// The first line of the first statement: its query text or its error line.
std::string analyse_one(const std::string &sql, const StatementAnalysisOptions &options = {});

// The analysed (and, with options.rewrite, rewritten) queries of the first
// statement of sql, in the current memory context; errors propagate (use
// attempt() of child_report.h to turn one into a line).
List *analyse_queries(const char *sql, const StatementAnalysisOptions &options = {});

// The value written after ":field " in the text of one node (a token, or a
// whole parenthesised, braced or bracketed group), taking only the node's
// own fields, not those of nodes inside it; "<none>" when it has none.
// Chain calls to reach inner nodes.
std::string node_field(const std::string &text, const std::string &field);

// A table (relkind 'r', or 'f' for a foreign table) in the system schema
// with the given columns, visible to the next command; its OID.
Oid analysis_table(const char *name, const std::vector<std::pair<const char *, Oid>> &columns, char relkind = 'r');

// The schema the analysis tests share: t(a int4, b int4, c text),
// u(a int4, d text), w(id int8, e text).
void make_analysis_schema();
