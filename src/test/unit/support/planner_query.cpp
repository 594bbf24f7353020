// Planning from SQL text: see planner_query.h.
#include "corvex.h"

#include "support/planner_query.h"

#include "nodes/nodes.h"
#include "nodes/outfuncs.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteHandler.h"
#include "support/child_report.h"
#include "utils/elog.h"

// Turns SQL text into one rewritten Query, then plans it whole through planner or as a single
// level through subquery_planner. Both routes start at planner_query_of, which raises an error
// when parsing or rewriting leaves nothing. Only plan_text turns errors into a returned string.
Query *planner_query_of(const char *sql)
{
    List *raw = raw_parser(sql);
    if (raw == NIL)
        elog(ERROR, "no statement in \"%s\"", sql);
    Query *query = parse_analyze((Node *) linitial(raw), sql, nullptr, 0);
    List *rewritten = QueryRewrite(query);
    if (rewritten == NIL)
        elog(ERROR, "rewriting left no query of \"%s\"", sql);
    return (Query *) linitial(rewritten);
}

PlannedStmt *plan_statement(const char *sql, int cursorOptions)
{
    return planner(planner_query_of(sql), cursorOptions, nullptr);
}

std::string plan_text(const char *sql, int cursorOptions)
{
    std::string text;
    // text is assigned only once planning and nodeToString have both succeeded, so any outcome but
    // "ok" becomes the returned line.
    std::string outcome = attempt([&] { text = nodeToString(plan_statement(sql, cursorOptions)->planTree); });
    return outcome == "ok" ? text : "ERROR " + outcome;
}

PlannerInfo *plan_query_level(const char *sql, Plan **plan, double tuple_fraction)
{
    Query *query = planner_query_of(sql);
    PlannerGlobal *glob = makeNode(PlannerGlobal);
    PlannerInfo *root = nullptr;
    // subquery_planner hands back the level's PlannerInfo through root, which is the return value
    // even when the caller wants no plan.
    Plan *top = subquery_planner(glob, query, nullptr, false, tuple_fraction, &root);
    if (plan != nullptr)
        *plan = top;
    return root;
}
