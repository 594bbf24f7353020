// SQL statements run through the whole path the traffic cop takes, inside a
// Template1 body: raw parser, analysis, rewriting, planning, then the four
// executor entry points under a fresh snapshot, followed by a new command so
// that the next statement sees the changes.
#pragma once

#include "corvex.h"

#include "nodes/plannodes.h"
#include "utils/snapshot.h"

#include <string>
#include <vector>

// The rows the statement returns ("v1,v2", "null" for nulls), then a last
// line "<n> rows" with the executor's processed count. The statement reads
// through snapshot when given, else through the transaction's snapshot.
std::vector<std::string> run_sql(const char *sql, Snapshot snapshot = nullptr);
// The same for a statement already planned.
std::vector<std::string> run_plan(PlannedStmt *stmt, const char *sql = "", Snapshot snapshot = nullptr);
// run_sql's lines joined by " " in a subtransaction, or the error
// "<SQLSTATE> <message> / <detail>" with the subtransaction rolled back.
std::string sql_line(const char *sql, Snapshot snapshot = nullptr);
// The rows of "SELECT <columns> FROM <table>" joined by " ".
std::string table_rows(const char *table, const char *columns = "*");
