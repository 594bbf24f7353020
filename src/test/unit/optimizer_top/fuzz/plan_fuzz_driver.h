// One fuzz step over planning: SQL text goes through the raw parser, parse
// analysis, the rewriter and the planner over the fixed schema of the
// analysis fuzz target; every outcome is a plan or a clean error report,
// never an internal error, and a copy of each plan (copyObject) writes the
// same text form as the plan. Runs in a backend with a transaction open and
// the schema made. Shared by the seeded mutation test and the libFuzzer
// target.
#pragma once

#include "corvex.h"

#include "analyze/fuzz/analyze_fuzz_driver.h"
#include "nodes/outfuncs.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteHandler.h"
#include "test_support.h"

#include <cstdint>
#include <string>

namespace plan_fuzz {

using analyze_fuzz::fuzz_schema;

// Empty when the step is sound, else what went wrong.
inline std::string step(const uint8_t *data, size_t size)
{
    std::string sql = analyze_fuzz::statement(data, size);
    std::string problem;
    List *raw = nullptr;
    std::optional<CaughtError> parse_error = catch_error([&] { raw = raw_parser(sql.c_str()); });
    if (parse_error)
        return parse_error->sqlstate_text() == "XX000" ? "internal error parsing " + sql : "";
    ListItem *lc;
    foreach (lc, raw) {
        Node *stmt = (Node *) lfirst(lc);
        std::optional<CaughtError> err = catch_error([&] {
            Query *query = parse_analyze(stmt, sql.c_str(), nullptr, 0);
            ListItem *lq;
            foreach (lq, QueryRewrite(query)) {
                Query *q = (Query *) lfirst(lq);
                if (q->commandType == CommandType::Utility)
                    continue;
                PlannedStmt *plan = planner(q, 0, nullptr);
                std::string text = nodeToString(plan);
                if (text != nodeToString(copyObject(plan)))
                    problem = "copied plan writes another text for " + sql;
            }
        });
        if (err && err->sqlstate_text() == "XX000")
            return "internal error for " + sql + ": " + err->message;
        if (!problem.empty())
            return problem;
    }
    return "";
}

} // namespace plan_fuzz
