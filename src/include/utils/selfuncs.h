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

/* The kinds of pattern-matching operators. */
enum class PatternKind : int32 {
    Like = 0,
    LikeCaseInsensitive = 1,
    Regex = 2,
    RegexCaseInsensitive = 3,
};

/* What a pattern fixes of the strings it matches. */
enum class PrefixMatch : int32 {
    None = 0,    /* no fixed prefix */
    Partial = 1, /* a prefix, then more pattern */
    Exact = 2,   /* exactly one string, the prefix */
};

/*
 * The fixed prefix of the pattern constant patt (text or bytea): *prefix
 * receives it as a constant of the pattern's type (null when there is
 * none), *rest_selec, when given, the weight of the rest of the pattern.
 */
PrefixMatch pattern_fixed_prefix(Const *patt, PatternKind ptype, Oid collation, Const **prefix, double *rest_selec);

struct ResolvedFunction;
/*
 * The shortest string found by incrementing characters that ltproc (a
 * less-than function) under collation puts after every string beginning
 * with str_const; null when there is none.
 */
Const *make_greater_string(const Const *str_const, ResolvedFunction *ltproc, Oid collation);

/* A name (through namein), bytea (through byteain) or text value of str. */
Datum string_to_datum(const char *str, Oid datatype);
/* That value as a constant: text types get the default collation, names length 64, all typmod -1. */
Const *string_to_const(const char *str, Oid datatype);

struct IndexOptInfo;
struct IndexPath;
/* The predicate clauses of a partial index that indexQuals do not imply, then indexQuals (a new list). */
List *add_predicate_to_quals(IndexOptInfo *index, List *indexQuals);
/*
 * The cost estimate every index access method shares: numIndexTuples <= 0
 * estimates the tuples read from the quals' selectivity.
 */
void genericcostestimate(PlannerInfo *root, IndexPath *path, double loop_count, double numIndexTuples,
                         double *indexStartupCost, double *indexTotalCost, double *indexSelectivity,
                         double *indexCorrelation);

/* The number of distinct groups of groupExprs over input_rows rows: at least 1, at most input_rows. */
double estimate_num_groups(PlannerInfo *root, List *groupExprs, double input_rows);
/*
 * The fractions of each side's rows of a merge join on clause (ordered by
 * the operator family's strategy) that lie before the first and up to the
 * last possible match.
 */
void mergejoinscansel(PlannerInfo *root, Node *clause, Oid opfamily, int strategy, bool nulls_first,
                      double *leftstart, double *leftend, double *rightstart, double *rightend);
/* The fraction of the inner rows in the bucket an outer row probes, for hash key hashkey and nbuckets. */
double estimate_hash_bucketsize(PlannerInfo *root, Node *hashkey, double nbuckets);
