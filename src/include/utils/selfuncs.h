/*
 * Selectivity and size estimation helpers shared by the planner's cost model.
 */
#pragma once

#include "corvex.h"

#include "nodes/primnodes.h"

/*
 * The number of elements an array expression is expected to have: a
 * constant array's element count (0 for a null constant), the length of a
 * one-dimensional ARRAY[...] construct, else 10; array coercions are looked
 * through first.
 */
int estimate_array_length(Node *arrayexpr);
/* The expression under any RelabelType and element-function-free ArrayCoerceExpr. */
Node *strip_array_coercion(Node *node);

struct PlannerInfo;
struct SpecialJoinInfo;
enum class JoinKind : int32;

/* Default selectivities of the estimators when nothing better is known. */
constexpr double SEL_DEFAULT_EQUAL = 0.005;
constexpr double SEL_DEFAULT_INEQUALITY = 0.3333333333333333;
constexpr double SEL_DEFAULT_NULL_TEST = 0.005;
constexpr double SEL_DEFAULT_NOT_NULL_TEST = 1 + (-0.005);

/* IS [NOT] TRUE / FALSE / UNKNOWN of arg (testtype is the BooleanTest kind). */
double booltestsel(PlannerInfo *root, int testtype, Node *arg, int varRelid, JoinKind jointype,
                   SpecialJoinInfo *sjinfo);
/* IS [NOT] NULL of arg (nulltesttype is the NullTest kind). */
double nulltestsel(PlannerInfo *root, int nulltesttype, Node *arg, int varRelid, JoinKind jointype,
                   SpecialJoinInfo *sjinfo);
/* A comparison with ANY or ALL elements of an array. */
double scalararraysel(PlannerInfo *root, ScalarArrayOpExpr *clause, bool is_join_clause, int varRelid,
                      JoinKind jointype, SpecialJoinInfo *sjinfo);
/* A row comparison: judged by its first column pair. */
double rowcomparesel(PlannerInfo *root, RowCompareExpr *clause, int varRelid, JoinKind jointype,
                     SpecialJoinInfo *sjinfo);
