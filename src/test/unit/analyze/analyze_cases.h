// Table-driven statement analysis cases for the tests of this directory:
// each case is one statement over the shared schema and what to show of
// its first query (fields of the Query's text form, or the error line).
#pragma once

#include "support/statement_analysis.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

struct AnalysisCase {
    const char *sql;
    // Space-separated paths (node_path) into the query to show as
    // "path=value" (a path "inner.p" is p of the inner query of EXPLAIN /
    // CREATE TABLE AS); ignored when the statement fails, which shows the
    // error line.
    const char *fields;
    const char *expected;
};

// The line a case gives, in a backend with the schema made.
inline std::string analysis_case_line(const AnalysisCase &c, const StatementAnalysisOptions &options = {})
{
    std::vector<std::string> lines = analyse_statement(c.sql, options);
    if (lines.empty())
        return "no query";
    if (lines[0].rfind("ERROR", 0) == 0)
        return lines[0];
    std::istringstream fields(c.fields);
    std::string field, out;
    while (fields >> field) {
        std::string value;
        if (field.rfind("inner.", 0) == 0)
            value = lines.size() > 1 ? node_path(lines[1].substr(6), field.substr(6)) : "<no inner>";
        else
            value = node_path(lines[0], field);
        out += (out.empty() ? "" : " ") + field + "=" + value;
    }
    return out;
}

// Runs the cases in one backend after prepare (default: the shared schema)
// and checks each line.
inline void run_analysis_cases(const Template1 &db, const std::vector<AnalysisCase> &cases,
                               const std::function<void()> &prepare = make_analysis_schema,
                               const StatementAnalysisOptions &options = {})
{
    std::vector<std::string> lines = db.run([&] {
        prepare();
        std::vector<std::string> out;
        for (const AnalysisCase &c : cases)
            out.push_back(analysis_case_line(c, options));
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << cases[i].sql;
}
