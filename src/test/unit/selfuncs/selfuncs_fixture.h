// A planner-state fixture for the estimators: a planned one-table query of a
// template1 backend whose relation's sizes a test sets, and synthetic
// qx_statistic rows handed to the estimators through the relation
// statistics hook, per column number.
#pragma once

#include "corvex.h"

#include "catalog/qx_oids.h"
#include "commands/vacuum.h"
#include "nodes/makefuncs.h"
#include "nodes/relation.h"
#include "optimizer/pathnode.h"
#include "support/planner_query.h"
#include "support/template1_checks.h"
#include "utils/array.h"
#include "utils/lsyscache.h"
#include "utils/selfuncs.h"
#include "utils/syscache.h"

#include <map>
#include <string>
#include <vector>

struct SlotSpec {
    int16 kind;
    Oid op;
    std::vector<float4> numbers; /* empty: no numbers */
    std::vector<Datum> values;   /* of valtype; empty: no values */
    Oid valtype;
};

struct StatsSpec {
    float4 nullfrac;
    float4 distinct;
    std::vector<SlotSpec> slots;
};

// A qx_statistic row of the given contents, in the current memory context.
HeapTuple MakeStatsRow(const StatsSpec &spec);

// The rows the hook hands out, by column number; a column without one gets
// "no statistics" (the hook still takes the lookup over).
extern std::map<int16, HeapTuple> fixture_stats;
void InstallStatsHook();

// A planned "SELECT * FROM <catalog>" whose base relation 1 has the given sizes.
PlannerInfo *FixtureRoot(const char *catalog, double tuples, double rows = -1);

// The operator of that name and argument types in qx_catalog.
Oid OperatorByName(const char *name, Oid left, Oid right);

// Var of relation 1.
inline Var *Column(int16 attno, Oid type, Oid collation = InvalidOid)
{
    return makeVar(1, attno, type, -1, collation, 0);
}
inline Const *Int4Const(int32 v)
{
    return makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(v), false, true);
}
// A one-dimensional constant array of int4 (nulls where null_at is set).
Const *Int4ArrayConst(const std::vector<int32> &v, const std::vector<bool> &null_at = {});
