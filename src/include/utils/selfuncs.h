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
struct RelOptInfo;
struct RangeTblEntry;
struct HeapTupleData;
struct ResolvedFunction;
enum class JoinKind : int32;

/*
 * What the estimators know of one operand of a clause. Filled by
 * examine_variable (or the splitters below), owned by the caller; every
 * record so filled is given back with ReleaseVariableStats.
 */
struct ExaminedVariable {
    Node *expr;             /* the expression examined (relabelling stripped for a variable) */
    RelOptInfo *rel;        /* its relation (base or join), or null for a pseudo-constant */
    HeapTupleData *stats_row; /* its qx_statistic row, or null */
    void (*release_stats)(HeapTupleData *); /* how stats_row is given back */
    Oid exposed_type;       /* the type of the expression as given */
    Oid stats_type;         /* the type under which the statistics slots are read */
    int32 stats_typmod;
    bool is_unique;         /* known to have no duplicates */
};

/*
 * Statistics hooks a loaded module may set: a hook returning true took the
 * lookup over (and, when it set stats_row, release_stats too).
 */
using get_relation_stats_hook_type = bool (*)(PlannerInfo *root, RangeTblEntry *rte, int16 attnum,
                                              ExaminedVariable *vardata);
using get_index_stats_hook_type = bool (*)(PlannerInfo *root, Oid indexOid, int16 indexattnum,
                                           ExaminedVariable *vardata);
extern get_relation_stats_hook_type get_relation_stats_hook;
extern get_index_stats_hook_type get_index_stats_hook;

/* Distinct values assumed when nothing better is known. */
constexpr double NDISTINCT_DEFAULT = 200;

/* Fills vardata for node; varRelid, when not 0, forces the relation considered. */
void examine_variable(PlannerInfo *root, Node *node, int varRelid, ExaminedVariable *vardata);
/* Gives back what examine_variable pinned; safe on a record without statistics. */
void ReleaseVariableStats(ExaminedVariable &vardata);
/*
 * For a two-argument clause with exactly one side of a relation: true, that
 * side examined into vardata, the other simplified into *other, and which
 * side the variable was; false (nothing held) otherwise.
 */
bool get_restriction_variable(PlannerInfo *root, List *args, int varRelid, ExaminedVariable *vardata, Node **other,
                              bool *varonleft);
/* Both sides of a join clause examined; whether it is written the other way round from the join. */
void get_join_variables(PlannerInfo *root, List *args, SpecialJoinInfo *sjinfo, ExaminedVariable *vardata1,
                        ExaminedVariable *vardata2, bool *join_is_reversed);
/* The variable's distinct values in its whole relation; *isdefault when it is only the default guess. */
double get_variable_numdistinct(ExaminedVariable *vardata, bool *isdefault);
/* The smallest and largest values known from statistics (under sortop), copied; false when unknown. */
bool get_variable_range(PlannerInfo *root, ExaminedVariable *vardata, Oid sortop, Datum *min, Datum *max);
/* The current ends, read through a B-tree index of the column; either output may be null. */
bool get_actual_variable_range(PlannerInfo *root, ExaminedVariable *vardata, Oid sortop, Datum *min, Datum *max);
/* The statistics row's null fraction, 0 without one. */
double stats_null_fraction(const ExaminedVariable *vardata);

/* Selectivity of variable = constant, and of variable = a value unknown while planning. */
double var_eq_const(ExaminedVariable *vardata, Oid operator_, Datum constval, bool constisnull, bool varonleft);
double var_eq_non_const(ExaminedVariable *vardata);
/* variable < constant (or > when isgt), the variable being the operator's left argument. */
double scalarineqsel(PlannerInfo *root, Oid operator_, bool isgt, ExaminedVariable *vardata, Datum constval,
                     Oid consttype);
/* Sum of the frequencies of the MCVs that opproc accepts; *sumcommon all of them. */
double mcv_selectivity(ExaminedVariable *vardata, ResolvedFunction *opproc, Datum constval, bool varonleft,
                       double *sumcommon);
/* The share of histogram entries opproc accepts (n_skip left out at each end), or -1. */
double histogram_selectivity(ExaminedVariable *vardata, ResolvedFunction *opproc, Datum constval, bool varonleft,
                             int min_hist_size, int n_skip, int *hist_size);
/* The histogram population below the constant (above when isgt), or -1 without a usable histogram. */
double ineq_histogram_selectivity(PlannerInfo *root, ExaminedVariable *vardata, ResolvedFunction *opproc, bool isgt,
                                  Datum constval, Oid consttype);

/* Order-preserving numeric images of a value and two bounds; false for a type it does not know. */
bool convert_to_scalar(Datum value, Oid valuetypid, double *scaledvalue, Datum lobound, Datum hibound,
                       Oid boundstypid, double *scaledlobound, double *scaledhibound);
double convert_numeric_to_scalar(Datum value, Oid typid);
double convert_timevalue_to_scalar(Datum value, Oid typid);
/* A new string of a character type's value, in the default collation's transformed form. */
char *convert_string_datum(Datum value, Oid typid);
void convert_string_to_scalar(const char *value, double *scaledvalue, const char *lobound, double *scaledlobound,
                              const char *hibound, double *scaledhibound);
double convert_one_string_to_scalar(const char *value, int rangelo, int rangehi);
double convert_one_bytea_to_scalar(const unsigned char *value, int valuelen, int rangelo, int rangehi);

/* Weights of the non-prefix part of a LIKE pattern and of a regular expression. */
double like_selectivity(const char *patt, int pattlen);
double regex_selectivity(const char *patt, int pattlen, bool case_insensitive, int fixed_prefix_len);
/* Selectivity of variable LIKE 'prefix%' as a range of the column's B-tree operator family. */
double prefix_selectivity(PlannerInfo *root, ExaminedVariable *vardata, Oid vartype, Oid opfamily, Const *prefixcon);

/* The equality join estimates: of the product (inner) and of the outer rows that have a partner (semi). */
double eqjoinsel_inner(Oid operator_, ExaminedVariable *vardata1, ExaminedVariable *vardata2);
double eqjoinsel_semi(Oid operator_, ExaminedVariable *vardata1, ExaminedVariable *vardata2, RelOptInfo *inner_rel);

/* constant = ANY / ALL (array column) from element statistics, or -1 when that does not apply. */
double scalararraysel_containment(PlannerInfo *root, Node *leftop, Node *rightop, Oid elemtype, bool isEquality,
                                  bool useOr, int varRelid);
/*
 * The array element estimators: contains / overlaps of sorted constant
 * elements against the most common elements, and is-contained-by with the
 * distinct-count histogram (numbers are the slot's, M + 3 of them).
 */
double mcelem_array_contain_overlap_selec(const Datum *mcelem, int nmcelem, const float4 *numbers, int nnumbers,
                                          const Datum *array_data, int nitems, Oid operator_,
                                          ResolvedFunction *cmpfunc);
double mcelem_array_contained_selec(const Datum *mcelem, int nmcelem, const float4 *numbers, int nnumbers,
                                    const Datum *array_data, int nitems, const float4 *hist, int nhist,
                                    ResolvedFunction *cmpfunc);
/* The probabilities that exactly 0..m of n independent events occur (with a Poisson rest); palloc'd. */
float4 *calc_distr(const float4 *p, int n, int m, float4 rest);
/* The probabilities of distinct counts 0..n from a histogram of nhist bounds; palloc'd. */
float4 *calc_hist(const float4 *hist, int nhist, int n);
/* How many of nitems distinct contained-by elements are weighed against nmcelem most common ones. */
int mcelem_contained_effort_limit(int nmcelem, int nitems);
/* The index of the highest set bit, -1 for 0. */
int floor_log2(uint32 n);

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
