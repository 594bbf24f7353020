// Expression analysis from SQL text on real catalogs: a driver that
// raw-parses "SELECT <list> FROM <items>", enters the FROM items into a
// parse state and analyses each select-list item. It runs inside a
// Template1 body (a backend with a transaction open).
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ParseState;

// One line per select-list item of sql ("SELECT ... [FROM item, ...]"):
// nodeToString of the analysed expression, or
// "ERROR <sqlstate> <message> @<position>" (position 0 when there is none).
// A failure before the items (raw parse, FROM) gives that one error line;
// a failure when the level is finished (the target-list limit) adds one.
//
// The FROM names t and u are a fixed schema, t(a int4, b int4, x int4,
// y int4, c text) and u(a int4, d text), entered as sub-query entries of
// that shape (their own alias, or the name); every other name is a relation
// of the catalogs.
// prepare, when given, sees the state after the FROM items are entered
// (to install hooks and the like).
std::vector<std::string> analyse_select_list(const std::string &sql,
                                             const std::function<void(ParseState *)> &prepare = nullptr);

// A select-list star (x.*, *) gives the line "*": expanding it is the
// target-list code's.

// The line of the first item alone.
std::string analyse_first(const std::string &sql);
