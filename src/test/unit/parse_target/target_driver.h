// A small driver for the target-list, collation and parameter tests: it
// raw-parses "SELECT <list> [FROM rel, ...] [WHERE cond]", enters the FROM
// relations of the catalogs, analyses the select list as a target list,
// assigns the collations of the resulting level and marks origins. Runs
// inside a Template1 body.
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "parser/parse_node.h"

#include <functional>
#include <string>
#include <vector>

struct TargetRun {
    // Called after the FROM entries are made, before the select list (hooks, target relation).
    std::function<void(ParseState *)> prepare;
    // Called with the analysed level before its collations are assigned.
    std::function<void(ParseState *, Query *)> before_collations;
    // Called with the finished level (after collations and origins).
    std::function<void(ParseState *, Query *)> inspect;
};

// One line per target entry: "<resno> <name> type <t> coll <c> origin <tbl>.<col>"
// followed by " = " and the node text of the expression; or one line
// "ERROR <sqlstate> <message>[ / <detail>] @<position>" for the first error (including
// the target-list limit checked when the level's state is freed).
std::vector<std::string> analyse_targets(const std::string &sql, const TargetRun &run = {});

// The error line of fn ("ok" when it raises nothing), as analyse_targets writes it.
std::string error_line_of(const std::function<void()> &fn);

// The text after the first ":field " in node text (a token or a balanced group); "<none>" when absent.
std::string field_of(const std::string &text, const std::string &field);

// A table in the system schema; columns as name, type, collation (0: the type's); visible to the next command.
struct TestColumn {
    const char *name;
    Oid type;
    Oid collation = 0;
};
Oid make_test_table(const char *name, const std::vector<TestColumn> &columns);
