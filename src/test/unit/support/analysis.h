// Expression analysis from SQL text on real catalogs: a fixed schema of two
// tables and a driver that raw-parses "SELECT <list> FROM <tables>", enters
// the FROM tables into a parse state and analyses each select-list item.
// Both run inside a Template1 body (a backend with a transaction open).
#pragma once

#include <string>
#include <vector>

// Creates, in schema public: t(a int4, b int4, x int4, y int4, c text) and
// u(a int4, d text). Run it in a committed Template1 body.
void create_analysis_tables();

// One line per select-list item of sql ("SELECT ... [FROM t [AS a], ...]"):
// nodeToString of the analysed expression, or
// "ERROR <sqlstate> <message> @<position>" (position 0 when there is none).
// A failure before the items (raw parse, FROM) gives that one error line.
std::vector<std::string> analyse_select_list(const std::string &sql);

// The line of the first item alone.
std::string analyse_first(const std::string &sql);
