// Plans built by hand from SQL text for executor tests, inside a Template1
// body: "SELECT <items> [FROM <table>] [WHERE <condition>]" analysed on the
// real catalogs (stars expanded), its expressions planned, and a PlannedStmt
// made of a SeqScan over the table (range-table entry 1) or, without FROM,
// a Result. Also tables of int4 columns filled with rows, and a receiver
// that collects the rows it is sent as text.
#pragma once

#include "corvex.h"

#include "executor/execdesc.h"
#include "nodes/plannodes.h"

#include <string>
#include <vector>

struct AnalysedSelect {
    List *rtable;     // the FROM table's entry, marked for the columns read (NIL without FROM)
    List *targetList; // TargetEntry list, expressions planned
    List *qual;       // the WHERE condition as an implicit-AND list, planned (NIL without one)
};
// Unless planned is false, the expressions go through the expression planner
// (which may fold constants, raising their errors early); else their operator
// functions are only looked up.
AnalysedSelect analyse_select(const std::string &sql, bool planned = true);

// The SeqScan (or Result) PlannedStmt of a select, commandType Select.
PlannedStmt *plan_select(const std::string &sql, bool planned = true);

// A table of int4 columns in schema nsp (0: the system schema, which
// unqualified names search), rows i = 1 .. nrows holding i * 10^k in
// column k (from 0); visible to the next command.
Oid make_int_table(const char *name, const std::vector<const char *> &columns, int nrows, Oid nsp = 0,
                   char persistence = 'p');

// A receiver appending each row as "v1,v2,..." ("null" for nulls); it
// counts start-ups and shut-downs in the lines "startup" and "shutdown".
DestReceiver *CreateRowCollector(std::vector<std::string> *rows);

// Runs a planned select through the four entry points with count and
// direction; the rows it sends. Several runs: one line "--" between them.
std::vector<std::string> run_select(PlannedStmt *stmt, const std::vector<long> &counts,
                                    ScanDirectionKind direction = ScanDirectionKind::Forward, int eflags = 0);
