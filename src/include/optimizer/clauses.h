/*
 * Clause utilities of the planner: building and taking apart operator and
 * boolean clauses, questions about expressions, and constant folding with
 * inlining of SQL functions. Everything allocates in the current memory
 * context; inputs are never modified unless a routine says so.
 */
#pragma once

#include "corvex.h"

#include "nodes/bitmapset.h"
#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"
#include "nodes/relation.h"

#define is_opclause(clause) ((clause) != nullptr && IsA(clause, OpExpr))
#define is_funcclause(clause) ((clause) != nullptr && IsA(clause, FuncExpr))

/* Per-query totals of aggregate costs and space; the caller owns and zeroes them. */
struct AggCostTotals {
    int numAggs;          /* aggregates counted */
    int numOrderedAggs;   /* of those, with ORDER BY or DISTINCT arguments */
    EvalCost transCost;   /* transition evaluation, start-up and per input row */
    double finalCost;     /* final function, per group */
    Size transitionSpace; /* bytes of transition state per group */
};

/* The window functions of an expression, grouped by window reference. */
struct WindowFunctionSets {
    int numWindowFuncs;  /* found in total */
    Index maxWinRef;     /* windowFuncs has maxWinRef + 1 slots */
    List **windowFuncs;  /* slot w: the WindowFunc nodes with winref w */
};

/* A new binary (or, with rightop null, unary) operator clause; opfuncid is left 0. */
Expr *make_opclause(Oid opno, Oid opresulttype, bool opretset, Expr *leftop, Expr *rightop, Oid opcollid,
                    Oid inputcollid);
/* The first argument of an operator expression, or null when it has none. */
Node *get_leftop(const Expr *clause);
/* The second argument when it has at least two, else null. */
Node *get_rightop(const Expr *clause);

/* Whether clause is a BoolExpr of that kind (a null clause is none). */
bool not_clause(Node *clause);
bool or_clause(Node *clause);
bool and_clause(Node *clause);
/* A new NOT over the expression. */
Expr *make_notclause(Expr *notclause);
/* The argument of a NOT clause. */
Expr *get_notclausearg(Expr *notclause);
/* A new OR / AND over the list as given. */
Expr *make_orclause(List *orclauses);
Expr *make_andclause(List *andclauses);
/* The other one when either is null, else the AND of both. */
Node *make_and_qual(Node *qual1, Node *qual2);

/* One expression for a list of AND-ed conditions: the single one, an AND of all, or true for none. */
Expr *make_ands_explicit(List *andclauses);
/* The AND-ed conditions of an expression as a list: an AND's arguments, none for constant true, else the expression. */
List *make_ands_implicit(Expr *clause);

/* Whether an Aggref occurs anywhere (any query level). */
bool contain_agg_clause(Node *clause);
/* Adds the costs and transition space of every aggregate in clause to costs. */
void count_agg_clauses(PlannerInfo *root, Node *clause, AggCostTotals *costs);

/* Whether a window function occurs (not looking into sub-selects). */
bool contain_window_function(Node *clause);
/* The window functions of clause; winrefs above maxWinRef are an internal error. */
WindowFunctionSets *find_window_functions(Node *clause, Index maxWinRef);

/* Estimated rows a set-returning expression yields per evaluation (1 when none). */
double expression_returns_set_rows(Node *clause);
/* The largest such estimate over a target list's entries, at least 1. */
double tlist_returns_set_rows(List *tlist);

/* Whether a SubLink, SubPlan or AlternativeSubPlan occurs. */
bool contain_subplans(Node *clause);
/* Whether every item of the list is a Const (true for an empty list). */
bool list_all_consts(const List *list);
/* Whether anything that is not immutable is called. */
bool contain_mutable_functions(Node *clause);
/* Whether anything volatile is called. */
bool contain_volatile_functions(Node *clause);
/* Whether some part may yield a non-null result from a null input. */
bool contain_nonstrict_functions(Node *clause);
/* Whether some part is not known to be leak-proof. */
bool contain_leaky_functions(Node *clause);
/* Whether a ScalarArrayOpExpr yields null for a null input (ANY of an empty array counts only when falseOK). */
bool is_strict_saop(ScalarArrayOpExpr *expr, bool falseOK);

/* Range-table indexes whose columns must be non-null for clause to be true. */
Bitmapset *find_nonnullable_rels(Node *clause);
/* The level-0 Vars that must be non-null for clause to be true. */
List *find_nonnullable_vars(Node *clause);
/* The level-0 Vars that clause requires to be null. */
List *find_forced_null_vars(Node *clause);
/* The Var of a top-level IS NULL / IS UNKNOWN test of one Var, else null. */
Var *find_forced_null_var(Node *clause);

/* No Var and no volatile function: constant within one scan. */
bool is_pseudo_constant_clause(Node *clause);
/* The same, with the clause's relids already known. */
bool is_pseudo_constant_clause_relids(Node *clause, Bitmapset *relids);
/* The number of distinct relations the clause refers to. */
int NumRelids(Node *clause);

/* Commutes a binary operator clause in place (operator replaced, arguments swapped). */
void CommuteOpExpr(OpExpr *clause);
/* Commutes a row comparison in place. */
void CommuteRowCompareExpr(RowCompareExpr *clause);

/* The node under any implicit casts (a null node stays null). */
Node *strip_implicit_coercions(Node *node);
/* Writes the "don't care" display form into every coercion of the tree, in place. */
void set_coercionform_dontcare(Node *node);

/*
 * Constant folding. eval_const_expressions returns a simplified copy of node
 * (root may be null; only missing operator function OIDs of the input are
 * filled in place). estimate_expression_value also folds stable functions
 * and every bound parameter: its result is for estimates only, never run.
 */
Node *eval_const_expressions(PlannerInfo *root, Node *node);
/*
 * Folds the items of a VALUES list's rows in place, in one walk: a bare
 * constant stays the node it is (what folding would give is a copy of it),
 * so the constant rows of a multi-row INSERT cost no copies.
 */
void eval_const_expressions_rows(PlannerInfo *root, List *rows);
Node *estimate_expression_value(PlannerInfo *root, Node *node);

/* The query a set-returning SQL function in FROM expands to, or null when it cannot be inlined. */
Query *inline_set_returning_function(PlannerInfo *root, RangeTblEntry *rte);
