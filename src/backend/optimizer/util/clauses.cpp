/*
 * Clause utilities of the planner.
 */
#include "corvex.h"

#include "optimizer/clauses.h"

#include "catalog/qx_columns.h"
#include "catalog/qx_proc_fn.h"
#include "executor/executor.h"
#include "executor/functions.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/params.h"
#include "optimizer/cost.h"
#include "optimizer/planmain.h"
#include "optimizer/prep.h"
#include "optimizer/var.h"
#include "parser/analyze.h"
#include "parser/parse_coerce.h"
#include "parser/parse_func.h"
#include "parser/parse_node.h"
#include "tcop/tcopprot.h"
#include "utils/acl.h"
#include "utils/datum.h"
#include "utils/memutils.h"
#include "utils/typcache.h"
#include "utils/varlena.h"
#include "rewrite/rewriteManip.h"
#include "utils/array.h"
#include "utils/catcache.h"
#include "utils/fmgrtab.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

/* Function volatility letters of qx_proc.provolatile. */
constexpr char PROVOLATILE_IMMUTABLE = 'i';
constexpr char PROVOLATILE_STABLE = 's';
constexpr char PROVOLATILE_VOLATILE = 'v';

// The operands are read from args through an unchecked cast to OpExpr, so callers must pass a node
// with that layout. An empty argument list gives null instead of reading a cell that is not there.
Node *get_leftop(const Expr *clause)
{
    const OpExpr *expr = (const OpExpr *) clause;
    if (expr->args != NIL)
        return (Node *) linitial(expr->args);
    return nullptr;
}

// A prefix operator has a single argument, so for -x get_leftop returns x and this function
// returns null. Callers can use the null to tell a unary clause from a binary one.
Node *get_rightop(const Expr *clause)
{
    const OpExpr *expr = (const OpExpr *) clause;
    if (list_length(expr->args) >= 2)
        return (Node *) lsecond(expr->args);
    return nullptr;
}

// Joins a list whose members are implicitly ANDed into one expression. An empty list means "no
// condition" and so becomes constant true. A single member is returned as it is, without a
// one-armed AND around it, and no copy is made of it.
Expr *make_ands_explicit(List *andclauses)
{
    if (andclauses == NIL)
        return (Expr *) makeBoolConst(true, false);
    if (list_length(andclauses) == 1)
        return (Expr *) linitial(andclauses);
    return makeBoolExpr(BOOL_AND, andclauses, -1);
}

// The reverse of make_ands_explicit: null and constant true both become NIL. A constant false or
// null stays as a one-element list, because it still rejects rows and must not be lost. For an AND
// clause the node's own args list is handed out, so a caller that changes that list in place also
// changes the clause.
List *make_ands_implicit(Expr *clause)
{
    if (clause == nullptr)
        return NIL;
    if (IsA(clause, BoolExpr) && ((const BoolExpr *) clause)->boolop == BOOL_AND)
        return ((const BoolExpr *) clause)->args;
    if (IsA(clause, Const)) {
        const Const *c = (const Const *) clause;
        /* A constant true (not null) is no condition at all. */
        if (!c->constisnull && DatumGetBool(c->constvalue))
            return NIL;
    }
    return list_make1(clause);
}

// Peels coercions from the outside in until it meets a node that is not an implicit cast. For
// implicit(implicit(x)) the loop runs three times and returns x; an explicit cast stops it even if
// implicit ones lie underneath. The result points into the original tree, nothing is copied.
Node *strip_implicit_coercions(Node *node)
{
    while (node != nullptr) {
        Node *arg = nullptr;
        switch (nodeTag(node)) {
        case T_FuncExpr: {
            const FuncExpr *f = (const FuncExpr *) node;
            // A cast function may take further arguments such as a length, but the value being
            // cast is the first one, so only that is followed.
            if (f->funcformat == COERCIONFORM_IMPLICIT_CAST)
                arg = (Node *) linitial(f->args);
            break;
        }
        case T_RelabelType:
            if (((const RelabelType *) node)->relabelformat == COERCIONFORM_IMPLICIT_CAST)
                arg = (Node *) ((const RelabelType *) node)->arg;
            break;
        case T_CoerceViaIO:
            if (((const CoerceViaIO *) node)->coerceformat == COERCIONFORM_IMPLICIT_CAST)
                arg = (Node *) ((const CoerceViaIO *) node)->arg;
            break;
        case T_ArrayCoerceExpr:
            if (((const ArrayCoerceExpr *) node)->coerceformat == COERCIONFORM_IMPLICIT_CAST)
                arg = (Node *) ((const ArrayCoerceExpr *) node)->arg;
            break;
        case T_ConvertRowtypeExpr:
            if (((const ConvertRowtypeExpr *) node)->convertformat == COERCIONFORM_IMPLICIT_CAST)
                arg = (Node *) ((const ConvertRowtypeExpr *) node)->arg;
            break;
        case T_CoerceToDomain:
            if (((const CoerceToDomain *) node)->coercionformat == COERCIONFORM_IMPLICIT_CAST)
                arg = (Node *) ((const CoerceToDomain *) node)->arg;
            break;
        default:
            break;
        }
        // No branch set arg, so this node is either not a coercion or one the user can see; it is
        // the answer.
        if (arg == nullptr)
            return node;
        node = arg;
    }
    return nullptr;
}

// Builds a unary or binary operator node. A null rightop selects the one-argument form, so a
// prefix operator passes its operand as leftop.
Expr *make_opclause(Oid opno, Oid opresulttype, bool opretset, Expr *leftop, Expr *rightop, Oid opcollid,
                    Oid inputcollid)
{
    OpExpr *expr = makeNode(OpExpr);
    expr->opno = opno;
    // The function behind the operator is left unresolved. Code that needs opfuncid has to call
    // set_opfuncid first, as the walkers and the folding below do; reading the field directly
    // would find InvalidOid.
    expr->opfuncid = InvalidOid;
    expr->opresulttype = opresulttype;
    expr->opretset = opretset;
    expr->opcollid = opcollid;
    expr->inputcollid = inputcollid;
    expr->args = rightop != nullptr ? list_make2(leftop, rightop) : list_make1(leftop);
    expr->location = -1;
    return (Expr *) expr;
}

// Accepts null and nodes of other kinds and answers false for them, so the three predicates below
// need no checks by their callers.
static bool is_boolop(const Node *clause, BoolOperator kind)
{
    return clause != nullptr && IsA(clause, BoolExpr) && ((const BoolExpr *) clause)->boolop == kind;
}

bool not_clause(Node *clause) { return is_boolop(clause, BOOL_NOT); }
bool or_clause(Node *clause) { return is_boolop(clause, BOOL_OR); }
bool and_clause(Node *clause) { return is_boolop(clause, BOOL_AND); }

Expr *make_notclause(Expr *notclause) { return makeBoolExpr(BOOL_NOT, list_make1(notclause), -1); }

// Reads the argument without checking the node, so call it only where not_clause has answered
// true.
Expr *get_notclausearg(Expr *notclause) { return (Expr *) linitial(((BoolExpr *) notclause)->args); }

Expr *make_orclause(List *orclauses) { return makeBoolExpr(BOOL_OR, orclauses, -1); }

Expr *make_andclause(List *andclauses) { return makeBoolExpr(BOOL_AND, andclauses, -1); }

// A null qual stands for "no condition". Two nulls give null, one null gives the other qual
// unchanged, and only two real quals build an AND. An existing AND is not flattened, so joining (a
// AND b) with c nests one AND inside the other.
Node *make_and_qual(Node *qual1, Node *qual2)
{
    if (qual1 == nullptr)
        return qual2;
    if (qual2 == nullptr)
        return qual1;
    return (Node *) make_andclause(list_make2(qual1, qual2));
}

/* ---- Aggregates and window functions ---- */

static bool contain_agg_clause_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    // The first Aggref settles the answer, and returning true ends the whole walk. Its arguments
    // need no visit for a yes-or-no question.
    if (IsA(node, Aggref))
        return true;
    return expression_tree_walker(node, contain_agg_clause_walker, context);
}

bool contain_agg_clause(Node *clause) { return contain_agg_clause_walker(clause, nullptr); }

namespace {

constexpr Oid INTERNALOID_ = 2281;

// Carries the caller's arguments through the walker's single void pointer. The totals belong to
// the caller; root is passed on when the aggregate's arguments are costed.
struct AggCostContext {
    PlannerInfo *root;
    AggCostTotals *costs;
};

} // namespace

static bool count_agg_clauses_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    auto *ctx = static_cast<AggCostContext *>(context);
    if (IsA(node, Aggref)) {
        Aggref *aggref = (Aggref *) node;
        AggCostTotals *costs = ctx->costs;

        // The cached tuple is held only while the three OIDs are read. They are plain values, so
        // they stay usable after the release that follows.
        HeapTuple tup = SearchSysCache1(AGGREGATE_BY_FUNCTION, ObjectIdGetDatum(aggref->aggfnoid));
        if (tup == nullptr)
            elog_as("count_agg_clauses", ERROR, "cache lookup failed for aggregate %u", aggref->aggfnoid);
        bool isnull;
        Oid transfn =
            DatumGetObjectId(SysCacheGetAttr(AGGREGATE_BY_FUNCTION, tup, Anum_qx_aggregate_aggtransfn, &isnull));
        Oid finalfn =
            DatumGetObjectId(SysCacheGetAttr(AGGREGATE_BY_FUNCTION, tup, Anum_qx_aggregate_aggfinalfn, &isnull));
        Oid transtype =
            DatumGetObjectId(SysCacheGetAttr(AGGREGATE_BY_FUNCTION, tup, Anum_qx_aggregate_aggtranstype, &isnull));
        ReleaseSysCache(tup);

        costs->numAggs++;
        // ORDER BY or DISTINCT inside the call means its input has to be sorted, so such
        // aggregates are also counted apart. An ordered aggregate therefore raises both counters.
        if (aggref->aggorder != NIL || aggref->aggdistinct != NIL)
            costs->numOrderedAggs++;

        // The transition function runs once per input row and goes into the per-tuple cost; the
        // final function, when there is one, goes into the separate finalCost.
        costs->transCost.per_tuple += get_func_cost(transfn) * cpu_operator_cost;
        if (OidIsValid(finalfn))
            costs->finalCost += get_func_cost(finalfn) * cpu_operator_cost;

        // Computing the arguments is charged to the transition as well, since they are evaluated
        // for each row fed to the aggregate.
        EvalCost argcosts;
        cost_qual_eval_node(&argcosts, (Node *) aggref->args, ctx->root);
        costs->transCost.startup += argcosts.startup;
        costs->transCost.per_tuple += argcosts.per_tuple;

        Oid inputTypes[FUNC_MAX_ARGS];
        int numArguments = 0;
        ListItem *l;
        Node *firstArg = nullptr;
        foreach (l, aggref->args) {
            /* the arguments are target entries (ORDER BY items junk), or plain expressions */
            Node *arg = (Node *) lfirst(l);
            if (IsA(arg, TargetEntry)) {
                if (((TargetEntry *) arg)->resjunk)
                    continue;
                arg = (Node *) ((TargetEntry *) arg)->expr;
            }
            if (numArguments == 0)
                firstArg = arg;
            // Types are collected for non-junk arguments only, because ORDER BY items are not
            // passed to the transition function. The bound keeps the write inside the fixed array
            // whatever the length of the list.
            if (numArguments < FUNC_MAX_ARGS)
                inputTypes[numArguments++] = exprType(arg);
        }

        // A polymorphic state type has no size of its own. It is resolved from the actual argument
        // types against the declared ones; for an anyarray state over int4[] input it becomes
        // int4[], and the width lookup below works on that.
        if (IsPolymorphicType(transtype)) {
            Oid *declaredArgTypes;
            int agg_nargs;
            (void) get_func_signature(aggref->aggfnoid, &declaredArgTypes, &agg_nargs);
            Assert(agg_nargs == numArguments);
            transtype = enforce_generic_type_consistency(inputTypes, declaredArgTypes, agg_nargs, transtype, false);
            pfree(declaredArgTypes);
        }

        int16 transtypeLen;
        bool transtypeByVal;
        get_typlenbyval(transtype, &transtypeLen, &transtypeByVal);
        // Only states passed by reference take extra memory per group. A by-value state adds
        // nothing here unless it has the internal type, which is handled in the second branch.
        if (!transtypeByVal) {
            int32 avgwidth;
            /* A state of the first argument's type is sized by that argument's modifier. */
            if (numArguments > 0 && transtype == inputTypes[0]) {
                avgwidth = get_typavgwidth(transtype, exprTypmod(firstArg));
            } else {
                avgwidth = get_typavgwidth(transtype, -1);
            }
            // The estimate is the aligned width plus two pointers of overhead. With 8-byte
            // alignment and 64-bit pointers, a width of 20 gives 24 + 16 = 40 bytes per group.
            costs->transitionSpace += MAXALIGN(avgwidth) + 2 * sizeof(void *);
        } else if (transtype == INTERNALOID_) {
            /* An internal state is some palloc'd structure: assume the default block size. */
            costs->transitionSpace += 8192;
        }

        /* The walk is count_agg_clauses', and so is the error. */
        if (contain_agg_clause((Node *) aggref->args))
            ereport_as("count_agg_clauses", ERROR,
                       (errcode(ERRCODE_GROUPING_ERROR), errmsg("aggregate function calls cannot be nested")));
        // The arguments are not walked for more aggregates: the check just above has already
        // raised an error if there were any.
        return false;
    }
    return expression_tree_walker(node, count_agg_clauses_walker, context);
}

// Adds the figures of every aggregate in the clause to *costs. Nothing is reset here, so the
// caller must initialise the totals once and may then call this for several clauses, such as a
// target list and a HAVING condition, to get their sum.
void count_agg_clauses(PlannerInfo *root, Node *clause, AggCostTotals *costs)
{
    AggCostContext ctx{root, costs};
    (void) count_agg_clauses_walker(clause, &ctx);
}

bool contain_window_function(Node *clause) { return checkExprHasWindowFuncs(clause); }

static bool find_window_functions_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    auto *lists = static_cast<WindowFunctionSets *>(context);
    if (IsA(node, WindowFunc)) {
        WindowFunc *wfunc = (WindowFunc *) node;
        /* The walk is find_window_functions', and so are the errors. */
        if (wfunc->winref > lists->maxWinRef)
            elog_as("find_window_functions", ERROR, "WindowFunc contains out-of-range winref %u", wfunc->winref);
        // The winref is used directly as the array index, which is why the range check has to come
        // before this line.
        lists->windowFuncs[wfunc->winref] = lappend(lists->windowFuncs[wfunc->winref], wfunc);
        lists->numWindowFuncs++;
        if (contain_window_function((Node *) wfunc->args))
            ereport_as("find_window_functions", ERROR,
                       (errcode(ERRCODE_WINDOWING_ERROR), errmsg("window function calls cannot be nested")));
        // Returning without descending is correct because a nested window function has just been
        // rejected, so the arguments hold nothing more to collect.
        return false;
    }
    return expression_tree_walker(node, find_window_functions_walker, context);
}

// Groups the window functions of a clause by the window they refer to. The result is allocated in
// the current memory context, and its lists point at the nodes inside the clause, so the clause
// must outlive it.
WindowFunctionSets *find_window_functions(Node *clause, Index maxWinRef)
{
    WindowFunctionSets *lists = palloc_object<WindowFunctionSets>();
    lists->numWindowFuncs = 0;
    lists->maxWinRef = maxWinRef;
    // One slot more than maxWinRef, as indexes run from 0 to maxWinRef inclusive; with maxWinRef 2
    // the array has three slots. Zeroed memory makes each list start as NIL, which the appends
    // rely on.
    lists->windowFuncs = palloc0_array<List *>(maxWinRef + 1);
    (void) find_window_functions_walker(clause, lists);
    return lists;
}

/* ---- Set-returning estimates ---- */

static bool expression_returns_set_rows_walker(Node *node, void *context)
{
    double *count = static_cast<double *>(context);
    if (node == nullptr)
        return false;
    // Estimates multiply along the nesting: a set-returning function expected to give 10 rows
    // whose argument is one expected to give 5 leaves 50 in the counter. Functions that return no
    // set leave the counter alone, but their arguments are still walked.
    if (IsA(node, FuncExpr)) {
        FuncExpr *expr = (FuncExpr *) node;
        if (expr->funcretset)
            *count *= get_func_rows(expr->funcid);
    }
    if (IsA(node, OpExpr)) {
        OpExpr *expr = (OpExpr *) node;
        // The row estimate belongs to the function, not the operator, so opfuncid has to be filled
        // in before it is looked up.
        if (expr->opretset) {
            set_opfuncid(expr);
            *count *= get_func_rows(expr->opfuncid);
        }
    }
    /* These kinds' inputs cannot return a set to the enclosing expression. */
    switch (nodeTag(node)) {
    case T_Aggref:
    case T_WindowFunc:
    case T_DistinctExpr:
    case T_NullIfExpr:
    case T_ScalarArrayOpExpr:
    case T_BoolExpr:
    case T_SubLink:
    case T_SubPlan:
    case T_AlternativeSubPlan:
    case T_ArrayExpr:
    case T_RowExpr:
    case T_RowCompareExpr:
    case T_CoalesceExpr:
    case T_MinMaxExpr:
    case T_XmlExpr:
        return false;
    default:
        break;
    }
    return expression_tree_walker(node, expression_returns_set_rows_walker, context);
}

// The product starts at 1, so an expression without set-returning calls counts as one row.
// clamp_row_est brings the raw product to a sensible row count before callers use it.
double expression_returns_set_rows(Node *clause)
{
    double result = 1;
    (void) expression_returns_set_rows_walker(clause, &result);
    return clamp_row_est(result);
}

// Takes the largest estimate among the columns, not their product: columns estimated at 10, 3 and
// 1 rows give 10. An empty list gives 1.
double tlist_returns_set_rows(List *tlist)
{
    double result = 1;
    ListItem *l;
    foreach (l, tlist) {
        TargetEntry *tle = (TargetEntry *) lfirst(l);
        double colresult = expression_returns_set_rows((Node *) tle->expr);
        if (result < colresult)
            result = colresult;
    }
    return result;
}

/* ---- Sub-plans ---- */

static bool contain_subplans_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    // Both forms are recognised, the SubLink of a query not yet planned and the SubPlan nodes that
    // replace it, so the test can be used before and after sub-plans are made.
    if (IsA(node, SubPlan) || IsA(node, AlternativeSubPlan) || IsA(node, SubLink))
        return true;
    return expression_tree_walker(node, contain_subplans_walker, context);
}

bool contain_subplans(Node *clause) { return contain_subplans_walker(clause, nullptr); }

// An empty list counts as all constants. Folding depends on that: a call without arguments goes
// straight to the attempt to evaluate it.
bool list_all_consts(const List *list)
{
    for (const ListItem *l = list_head(list); l != nullptr; l = lnext(l))
        if (!IsA(lfirst(l), Const))
            return false;
    return true;
}

/* ---- Function properties ---- */

namespace {

/*
 * The functions a node calls by itself (not through its children), for the
 * volatility walkers: up to two function OIDs, or the operators of a row
 * comparison. Returns false for kinds that call nothing themselves.
 */
struct CalledFunctions {
    // Slots not used stay InvalidOid and must be skipped by readers. Only CoerceViaIO fills both;
    // an ArrayCoerceExpr may leave even the first invalid when its elements need no conversion
    // function.
    Oid funcs[2] = {InvalidOid, InvalidOid};
    List *opnos = NIL; /* a RowCompareExpr's operators */
};

// For operator nodes the function OID is resolved on demand and stored in the node, so a seemingly
// read-only walk does write to the tree. The arguments are not looked at here; the walkers reach
// them by their own recursion.
bool node_called_functions(Node *node, CalledFunctions *out)
{
    switch (nodeTag(node)) {
    case T_FuncExpr:
        out->funcs[0] = ((FuncExpr *) node)->funcid;
        return true;
    case T_OpExpr:
        set_opfuncid((OpExpr *) node);
        out->funcs[0] = ((OpExpr *) node)->opfuncid;
        return true;
    case T_DistinctExpr:
        set_opfuncid((DistinctExpr *) node);
        out->funcs[0] = ((DistinctExpr *) node)->opfuncid;
        return true;
    case T_NullIfExpr:
        set_opfuncid((NullIfExpr *) node);
        out->funcs[0] = ((NullIfExpr *) node)->opfuncid;
        return true;
    case T_ScalarArrayOpExpr:
        set_sa_opfuncid((ScalarArrayOpExpr *) node);
        out->funcs[0] = ((ScalarArrayOpExpr *) node)->opfuncid;
        return true;
    case T_CoerceViaIO: {
        CoerceViaIO *expr = (CoerceViaIO *) node;
        Oid iofunc, typioparam;
        bool typisvarlena;
        // A coercion through text calls two functions, the input function of the target type and
        // the output function of the source type. Both must be reported, since either can be the
        // less stable one; a date's output, for instance, depends on a session setting.
        getTypeInputInfo(expr->resulttype, &iofunc, &typioparam);
        out->funcs[0] = iofunc;
        getTypeOutputInfo(exprType((Node *) expr->arg), &iofunc, &typisvarlena);
        out->funcs[1] = iofunc;
        return true;
    }
    case T_ArrayCoerceExpr:
        out->funcs[0] = ((ArrayCoerceExpr *) node)->elemfuncid;
        return true;
    case T_RowCompareExpr:
        out->opnos = ((RowCompareExpr *) node)->opnos;
        return true;
    default:
        return false;
    }
}

/* Whether any function the node itself calls has a volatility the test accepts. */
template <typename Test> bool node_calls_function_that(Node *node, Test test)
{
    CalledFunctions called;
    if (!node_called_functions(node, &called))
        return false;
    for (Oid f : called.funcs)
        if (OidIsValid(f) && test(func_volatile(f)))
            return true;
    ListItem *l;
    // A row comparison names operators, not functions, so its volatility is asked per operator.
    // For other node kinds the list is NIL and the loop does nothing.
    foreach (l, called.opnos)
        if (test(op_volatile(lfirst_oid(l))))
            return true;
    return false;
}

} // namespace

static bool contain_mutable_functions_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (node_calls_function_that(node, [](char v) { return v != PROVOLATILE_IMMUTABLE; }))
        return true;
    return expression_tree_walker(node, contain_mutable_functions_walker, context);
}

// True when anything in the clause is stable or volatile. Use this test where a result is to be
// kept beyond one statement, and contain_volatile_functions where it only has to hold within a
// single scan.
bool contain_mutable_functions(Node *clause) { return contain_mutable_functions_walker(clause, nullptr); }

// Same walk as the mutable test with a narrower condition: a stable function such as now() passes
// here but is reported by contain_mutable_functions.
static bool contain_volatile_functions_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (node_calls_function_that(node, [](char v) { return v == PROVOLATILE_VOLATILE; }))
        return true;
    return expression_tree_walker(node, contain_volatile_functions_walker, context);
}

bool contain_volatile_functions(Node *clause) { return contain_volatile_functions_walker(clause, nullptr); }

static bool contain_nonstrict_functions_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    switch (nodeTag(node)) {
    case T_Aggref:
    case T_WindowFunc:
        /* an aggregate or window function may yield non-null from null input */
        return true;
    case T_ArrayRef:
        // Fetching an element is strict, so the walk goes on into its inputs. Assigning to an
        // element is not: storing into a null array can give a non-null array.
        if (((ArrayRef *) node)->refassgnexpr != nullptr)
            return true;
        break;
    case T_FuncExpr:
        if (!func_strict(((FuncExpr *) node)->funcid))
            return true;
        break;
    case T_OpExpr:
        set_opfuncid((OpExpr *) node);
        if (!func_strict(((OpExpr *) node)->opfuncid))
            return true;
        break;
    case T_DistinctExpr:
    case T_NullIfExpr:
        return true;
    case T_ScalarArrayOpExpr:
        if (!is_strict_saop((ScalarArrayOpExpr *) node, false))
            return true;
        break;
    case T_BoolExpr:
        // AND and OR can turn a null input into a real result, as in null AND false = false or
        // null OR true = true. NOT of null is null, so only NOT lets the walk continue.
        if (((BoolExpr *) node)->boolop != BOOL_NOT)
            return true;
        break;
    case T_SubLink:
    case T_SubPlan:
    case T_AlternativeSubPlan:
    case T_FieldStore:
    case T_CaseExpr:
    case T_ArrayExpr:
    case T_RowExpr:
    case T_RowCompareExpr:
    case T_CoalesceExpr:
    case T_MinMaxExpr:
    case T_XmlExpr:
    case T_NullTest:
    case T_BooleanTest:
        return true;
    default:
        break;
    }
    return expression_tree_walker(node, contain_nonstrict_functions_walker, context);
}

// A false answer means that a null in the inputs makes the result null, as far as the walker can
// tell. Unresolved doubt is answered with true, which costs an optimisation but not correctness.
// inline_function relies on this before it replaces a strict call with its body.
bool contain_nonstrict_functions(Node *clause) { return contain_nonstrict_functions_walker(clause, nullptr); }

static bool contain_leaky_functions_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    switch (nodeTag(node)) {
    case T_Var:
    case T_Const:
    case T_Param:
    case T_NamedArgExpr:
    case T_BoolExpr:
    case T_RelabelType:
    case T_CaseExpr:
    case T_CaseTestExpr:
    case T_ArrayExpr:
    case T_RowExpr:
    case T_MinMaxExpr:
    case T_NullTest:
    case T_BooleanTest:
    case T_List:
        break;
    // Each function the node calls itself must be marked leakproof; one that is not makes the
    // whole clause leaky. For CoerceViaIO that covers both its output and its input function.
    case T_FuncExpr:
    case T_OpExpr:
    case T_DistinctExpr:
    case T_NullIfExpr:
    case T_ScalarArrayOpExpr:
    case T_CoerceViaIO:
    case T_RowCompareExpr: {
        CalledFunctions called;
        (void) node_called_functions(node, &called);
        for (Oid f : called.funcs)
            if (OidIsValid(f) && !get_func_leakproof(f))
                return true;
        ListItem *l;
        foreach (l, called.opnos)
            if (!get_func_leakproof(get_opcode(lfirst_oid(l))))
                return true;
        break;
    }
    default:
        /* anything else may show its input in an error message: leaky */
        return true;
    }
    return expression_tree_walker(node, contain_leaky_functions_walker, context);
}

// Answers true for any node kind the walker does not list, so a newly added expression kind is
// treated as leaky until someone adds it to the walker deliberately.
bool contain_leaky_functions(Node *clause) { return contain_leaky_functions_walker(clause, nullptr); }

// Tells whether a null left operand makes the array comparison null, or, with falseOK, null or
// false. Over an empty array the operator function is never called: null = ANY('{}') is false and
// null = ALL('{}') is true, so strictness of the operator alone is not enough.
bool is_strict_saop(ScalarArrayOpExpr *expr, bool falseOK)
{
    set_sa_opfuncid(expr);
    if (!func_strict(expr->opfuncid))
        return false;
    // For ANY, the empty array gives false, which the caller has said it accepts, so the array
    // need not be looked at. ALL cannot take this shortcut because its empty-array result is true.
    if (expr->useOr && falseOK)
        return true;
    /* ALL (or ANY without false allowed) is null for null input only over a non-empty array. */
    Assert(list_length(expr->args) == 2);
    Node *rightop = (Node *) lsecond(expr->args);
    // A constant array can be counted: '{1,2}' has two items and qualifies, '{}' has none and does
    // not. A null array constant is refused.
    if (rightop != nullptr && IsA(rightop, Const)) {
        const Const *c = (const Const *) rightop;
        if (c->constisnull)
            return false;
        ArrayValue *arr = DatumGetArrayTypeP(c->constvalue);
        return ArrayGetNItems(ARR_NDIM(arr), ARR_DIMS(arr)) > 0;
    }
    if (rightop != nullptr && IsA(rightop, ArrayExpr)) {
        const ArrayExpr *arrayexpr = (const ArrayExpr *) rightop;
        // ARRAY[...] with at least one element is non-empty whatever the elements turn out to be.
        // A multidimensional one is refused because its elements are arrays that may themselves be
        // empty.
        return arrayexpr->elements != NIL && !arrayexpr->multidims;
    }
    // Any other array expression, a parameter for instance, could be empty at run time, so the
    // cautious answer is no.
    return false;
}

/* ---- Non-nullable relations and columns ---- */

namespace {

/* The two collections find_nonnullable_rels and find_nonnullable_vars build by the same rules. */
struct RelSet {
    using T = Bitmapset *;
    // A null Bitmapset pointer is the empty set, so empty() allocates nothing.
    static T empty() { return nullptr; }
    static T of_var(Var *var) { return bms_make_singleton((int) var->varno); }
    // Both bms_join and bms_int_members may reuse or free their inputs. find_nonnullable gives
    // each partial result away exactly once, which is what makes these destructive forms usable
    // here.
    static T unite(T a, T b) { return bms_join(a, b); }
    static T intersect(T a, T b) { return bms_int_members(a, b); }
    static bool is_empty(T a) { return bms_is_empty(a); }
    static constexpr bool coerceviaio_keeps_flag = true;
};

// The same operations over a list of Var nodes. Intersection compares the nodes by value, so two
// separate references to the same column match; union may leave duplicates in the list, which does
// no harm for membership tests.
struct VarSet {
    using T = List *;
    static T empty() { return NIL; }
    static T of_var(Var *var) { return list_make1(var); }
    static T unite(T a, T b) { return list_concat(a, b); }
    static T intersect(T a, T b) { return list_intersection(a, b); }
    static bool is_empty(T a) { return a == NIL; }
    static constexpr bool coerceviaio_keeps_flag = false;
};

// Collects what must be non-null for the clause to succeed. With top_level true the question is
// "can the clause be true", so null and false results both count as failing; with false only a
// null result counts. The flag starts true in the two wrappers below and drops to false beneath
// nodes such as strict functions and NOT. The default argument takes the name of the calling
// wrapper, and the recursion hands it down so that errors name that wrapper.
template <typename S>
typename S::T find_nonnullable(Node *node, bool top_level, const char *routine = __builtin_FUNCTION())
{
    using T = typename S::T;
    if (node == nullptr)
        return S::empty();
    switch (nodeTag(node)) {
    case T_Var: {
        Var *var = (Var *) node;
        // A Var of an outer query level is a fixed value for this query, so it says nothing about
        // the relations here.
        return var->varlevelsup == 0 ? S::of_var(var) : S::empty();
    }
    case T_List: {
        T result = S::empty();
        ListItem *l;
        // A list is either an implicit AND or the arguments of a strict function. In both cases
        // one null member is enough to make the whole fail, so the members' results are united.
        foreach (l, (List *) node)
            result = S::unite(result, find_nonnullable<S>((Node *) lfirst(l), top_level, routine));
        return result;
    }
    case T_FuncExpr:
        if (func_strict(((FuncExpr *) node)->funcid))
            return find_nonnullable<S>((Node *) ((FuncExpr *) node)->args, false, routine);
        return S::empty();
    case T_OpExpr:
        set_opfuncid((OpExpr *) node);
        if (func_strict(((OpExpr *) node)->opfuncid))
            return find_nonnullable<S>((Node *) ((OpExpr *) node)->args, false, routine);
        return S::empty();
    case T_ScalarArrayOpExpr:
        if (is_strict_saop((ScalarArrayOpExpr *) node, true))
            return find_nonnullable<S>((Node *) ((ScalarArrayOpExpr *) node)->args, false, routine);
        return S::empty();
    case T_BoolExpr: {
        BoolExpr *expr = (BoolExpr *) node;
        switch (expr->boolop) {
        case BOOL_AND:
            // At top level every arm must be true, so the arms' results add up. Below top level a
            // single false arm can hide a null: NOT (a.x = 1 AND b.y = 2) with a.x null and b.y =
            // 3 is NOT false, which is true. Then AND follows the same intersection rule as OR.
            if (top_level)
                return find_nonnullable<S>((Node *) expr->args, top_level, routine);
            [[fallthrough]];
        case BOOL_OR: {
            /* Only what every arm forces is forced. */
            T result = S::empty();
            // The first arm seeds the result; intersecting it with the initial empty set would
            // always give nothing. For a.x = 1 OR a.y = 2 the relation version yields {a}, while
            // the column version yields nothing, since the arms force different columns.
            bool first = true;
            ListItem *l;
            foreach (l, expr->args) {
                T sub = find_nonnullable<S>((Node *) lfirst(l), top_level, routine);
                result = first ? sub : S::intersect(result, sub);
                first = false;
                // Once the intersection is empty no further arm can add to it, so the rest are
                // skipped.
                if (S::is_empty(result))
                    break;
            }
            return result;
        }
        case BOOL_NOT:
            // NOT turns false into true, so a false argument no longer means failure. Only a null
            // argument still does, hence the flag goes down as false.
            return find_nonnullable<S>((Node *) expr->args, false, routine);
        default:
            elog_as(routine, ERROR, "unrecognized boolop: %d", (int) expr->boolop);
        }
        return S::empty();
    }
    case T_RelabelType:
        return find_nonnullable<S>((Node *) ((RelabelType *) node)->arg, top_level, routine);
    case T_CoerceViaIO:
        return find_nonnullable<S>((Node *) ((CoerceViaIO *) node)->arg, S::coerceviaio_keeps_flag ? top_level : false,
                                   routine);
    case T_ArrayCoerceExpr:
        return find_nonnullable<S>((Node *) ((ArrayCoerceExpr *) node)->arg, top_level, routine);
    case T_ConvertRowtypeExpr:
        return find_nonnullable<S>((Node *) ((ConvertRowtypeExpr *) node)->arg, top_level, routine);
    case T_CollateExpr:
        return find_nonnullable<S>((Node *) ((CollateExpr *) node)->arg, top_level, routine);
    case T_PlaceHolderVar:
        return find_nonnullable<S>((Node *) ((PlaceHolderVar *) node)->phexpr, top_level, routine);
    case T_NullTest: {
        NullTest *expr = (NullTest *) node;
        // At top level x IS NOT NULL fails exactly when x is null, so whatever makes x null is
        // forced to be non-null. Row arguments are left out because their test looks at the
        // fields, not just at the value as a whole.
        if (top_level && expr->nulltesttype == NULLTEST_IS_NOT_NULL && !expr->argisrow)
            return find_nonnullable<S>((Node *) expr->arg, false, routine);
        return S::empty();
    }
    case T_BooleanTest: {
        BooleanTest *expr = (BooleanTest *) node;
        // These three tests give false for a null argument, so at top level they reject it. The
        // remaining ones, such as IS NOT TRUE, accept null and force nothing.
        if (top_level && (expr->booltesttype == BOOLTEST_IS_TRUE || expr->booltesttype == BOOLTEST_IS_FALSE ||
                          expr->booltesttype == BOOLTEST_IS_NOT_UNKNOWN))
            return find_nonnullable<S>((Node *) expr->arg, false, routine);
        return S::empty();
    }
    default:
        return S::empty();
    }
}

} // namespace

// Relations, by range table index, that cannot supply an all-null row if the clause is to be true.
// An empty result means that nothing could be proved, not that the relations may be null.
Bitmapset *find_nonnullable_rels(Node *clause) { return find_nonnullable<RelSet>(clause, true); }

List *find_nonnullable_vars(Node *clause) { return find_nonnullable<VarSet>(clause, true); }

// Finds columns that must be null for the clause to be true. Lists and ANDs add up their members'
// findings, so x IS NULL AND y IS NULL yields both. OR is not searched, as neither arm needs to
// hold; NIL is returned for it.
List *find_forced_null_vars(Node *clause)
{
    if (clause == nullptr)
        return NIL;
    Var *var = find_forced_null_var(clause);
    if (var != nullptr)
        return list_make1(var);
    if (IsA(clause, List)) {
        List *result = NIL;
        ListItem *l;
        foreach (l, (List *) clause)
            result = list_concat(result, find_forced_null_vars((Node *) lfirst(l)));
        return result;
    }
    if (and_clause(clause))
        return find_forced_null_vars((Node *) ((BoolExpr *) clause)->args);
    return NIL;
}

// Recognises a single test only and leaves lists and ANDs to find_forced_null_vars. IS UNKNOWN
// qualifies because on a boolean it holds exactly for null. The Var returned is the node inside
// the clause, not a copy.
Var *find_forced_null_var(Node *clause)
{
    if (clause == nullptr)
        return nullptr;
    Node *arg = nullptr;
    if (IsA(clause, NullTest)) {
        NullTest *expr = (NullTest *) clause;
        // A row IS NULL is also true for a non-null row whose fields are all null, so it does not
        // prove that the column itself is null.
        if (expr->nulltesttype == NULLTEST_IS_NULL && !expr->argisrow)
            arg = (Node *) expr->arg;
    } else if (IsA(clause, BooleanTest)) {
        BooleanTest *expr = (BooleanTest *) clause;
        if (expr->booltesttype == BOOLTEST_IS_UNKNOWN)
            arg = (Node *) expr->arg;
    }
    if (arg != nullptr && IsA(arg, Var) && ((Var *) arg)->varlevelsup == 0)
        return (Var *) arg;
    return nullptr;
}

/* ---- Pseudo-constants and relation counts ---- */

bool is_pseudo_constant_clause(Node *clause)
{
    // The clause may still hold parameters, outer references and stable functions; it is constant
    // only for the length of one scan. The Var search comes first and spares the second walk when
    // it finds one.
    return !contain_vars_of_level(clause, 0) && !contain_volatile_functions(clause);
}

// For callers that already know which relations the clause uses: the given set replaces the search
// for Vars. It must describe this very clause, as it is not checked against it.
bool is_pseudo_constant_clause_relids(Node *clause, Bitmapset *relids)
{
    return bms_is_empty(relids) && !contain_volatile_functions(clause);
}

// Counts distinct relations, not references: a.x = a.y + b.z counts 2. The temporary set is freed
// because this may run many times during one planning.
int NumRelids(Node *clause)
{
    Bitmapset *varnos = pull_varnos(clause);
    int result = bms_num_members(varnos);
    bms_free(varnos);
    return result;
}

/* ---- Commuting ---- */

void CommuteOpExpr(OpExpr *clause)
{
    // Both checks raise their errors before the clause is touched, so a failed call leaves it as
    // it was.
    if (!is_opclause(clause) || list_length(clause->args) != 2)
        elog(ERROR, "cannot commute non-binary-operator clause");
    Oid opoid = get_commutator(clause->opno);
    if (!OidIsValid(opoid))
        elog(ERROR, "could not find commutator for operator %u", clause->opno);
    // Swapping the operands is valid only together with the commutator: a < 5 becomes 5 > a. The
    // old function OID belongs to the former operator and is cleared so that set_opfuncid looks up
    // the right one.
    clause->opno = opoid;
    clause->opfuncid = InvalidOid;
    // The values are exchanged inside the existing list cells, so anyone else who holds this args
    // list sees the new order too.
    ListItem *first = list_head(clause->args);
    ListItem *second = lnext(first);
    void *tmp = lfirst(first);
    lfirst(first) = lfirst(second);
    lfirst(second) = tmp;
}

// Turns (a, b) < (c, d) into (c, d) > (a, b). All commutators are collected and the comparison
// type is checked before the first field is changed, so an error leaves the node intact.
void CommuteRowCompareExpr(RowCompareExpr *clause)
{
    if (clause == nullptr || !IsA(clause, RowCompareExpr))
        elog(ERROR, "expected a RowCompareExpr");
    List *newops = NIL;
    ListItem *l;
    foreach (l, clause->opnos) {
        Oid opoid = get_commutator(lfirst_oid(l));
        if (!OidIsValid(opoid))
            elog(ERROR, "could not find commutator for operator %u", lfirst_oid(l));
        newops = lappend_oid(newops, opoid);
    }
    // The comparison type must turn round together with the operators; the two describe the same
    // ordering and would contradict each other otherwise. Types outside these four are refused.
    switch (clause->rctype) {
    case RCT_LESS:
        clause->rctype = RCT_GREATER;
        break;
    case RCT_LESS_EQUAL:
        clause->rctype = RCT_GREATER_EQUAL;
        break;
    case RCT_GREATER_EQUAL:
        clause->rctype = RCT_LESS_EQUAL;
        break;
    case RCT_GREATER:
        clause->rctype = RCT_LESS;
        break;
    default:
        elog(ERROR, "unexpected RowCompare type: %d", (int) clause->rctype);
    }
    clause->opnos = newops;
    List *tmp = clause->largs;
    clause->largs = clause->rargs;
    clause->rargs = tmp;
}

/* ---- Coercion display forms ---- */

static bool set_coercionform_dontcare_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    switch (nodeTag(node)) {
    case T_FuncExpr:
        ((FuncExpr *) node)->funcformat = COERCIONFORM_DONTCARE;
        break;
    case T_RelabelType:
        ((RelabelType *) node)->relabelformat = COERCIONFORM_DONTCARE;
        break;
    case T_CoerceViaIO:
        ((CoerceViaIO *) node)->coerceformat = COERCIONFORM_DONTCARE;
        break;
    case T_ArrayCoerceExpr:
        ((ArrayCoerceExpr *) node)->coerceformat = COERCIONFORM_DONTCARE;
        break;
    case T_ConvertRowtypeExpr:
        ((ConvertRowtypeExpr *) node)->convertformat = COERCIONFORM_DONTCARE;
        break;
    case T_RowExpr:
        ((RowExpr *) node)->row_format = COERCIONFORM_DONTCARE;
        break;
    case T_CoerceToDomain:
        ((CoerceToDomain *) node)->coercionformat = COERCIONFORM_DONTCARE;
        break;
    default:
        break;
    }
    return expression_tree_walker(node, set_coercionform_dontcare_walker, context);
}

// Changes the tree in place, so pass a copy if the display form is still needed, for example to
// print the expression. Afterwards two expressions that differ only in how a cast was written
// compare as equal in these fields.
void set_coercionform_dontcare(Node *node) { (void) set_coercionform_dontcare_walker(node, nullptr); }

/* ==== Constant folding ==== */

namespace {

constexpr Oid INT4OID_ = 23;
constexpr Oid OIDOID_ = 26;
constexpr Oid RECORDOID_ = 2249;
constexpr Oid CSTRINGOID_ = 2275;
constexpr Oid SQLlanguageId_ = 14;

/*
 * What folding and inlining read of a function: from its catalog row, or, in
 * processes whose catalogs are stand-ins, from the stand-in row (whose
 * missing facts count as volatile, without defaults or transform, and whose
 * body is never inlined).
 */
struct FuncRow {
    // When set, this is a counted reference to the cache entry that has to be released exactly
    // once. simplify_function does so through a guard, inline_set_returning_function by hand on
    // each way out.
    HeapTuple tuple; /* the cached row; null for a stand-in row */
    char *proname;
    Oid prolang;
    bool prosecdef;
    bool proisstrict;
    bool proretset;
    bool has_config;
    char provolatile;
    int16 pronargs;
    int16 pronargdefaults;
    Oid prorettype;
    // Allocated in the current memory context with pronargs entries in use. It is null in the
    // facts kept by folded_function, so only code that holds a freshly read row may look at it.
    Oid *proargtypes;
    Oid protransform;
    char *prosrc; /* null when the column is null */
    // Guards against using proname and prosrc too early: while it is false both are null.
    // read_func_texts sets it, and the lazy reading saves two string copies for each call that
    // merely gets folded.
    bool texts_read; /* proname and prosrc are filled: only inlining reads them */
};

/* Fills row; false when the function does not exist. The caller releases row->tuple when set. */
bool fetch_func_row(Oid funcid, FuncRow *row)
{
    /*
     * Read the cached row in place: folding asks this of every function call
     * of a statement (a length coercion per row of a VALUES list), and a
     * copied-out row costs a memory context of its own.
     */
    if (CacheHdr != nullptr) {
        // On success the reference taken here is handed to the caller in row->tuple. The values
        // read below are copies, except those fetched later by read_func_texts and
        // fetch_function_defaults, which need the tuple to be still held.
        HeapTuple tup = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
        if (tup != nullptr) {
            auto get = [&](int attnum, bool *isnull) { return SysCacheGetAttr(FUNCTION_BY_OID, tup, attnum, isnull); };
            bool isnull;
            row->tuple = tup;
            row->proname = nullptr;
            row->prosrc = nullptr;
            row->texts_read = false;
            row->prolang = DatumGetObjectId(get(Anum_qx_proc_prolang, &isnull));
            row->prosecdef = DatumGetBool(get(Anum_qx_proc_prosecdef, &isnull));
            row->proisstrict = DatumGetBool(get(Anum_qx_proc_proisstrict, &isnull));
            row->proretset = DatumGetBool(get(Anum_qx_proc_proretset, &isnull));
            (void) get(Anum_qx_proc_proconfig, &isnull);
            // Only the presence of per-function settings matters, not their content: a function
            // that has them is not inlined, because its body must run under those settings.
            row->has_config = !isnull;
            row->pronargs = DatumGetInt16(get(Anum_qx_proc_pronargs, &isnull));
            row->prorettype = DatumGetObjectId(get(Anum_qx_proc_prorettype, &isnull));
            const auto *argtypes =
                reinterpret_cast<const oidvector *>(DatumGetPointer(get(Anum_qx_proc_proargtypes, &isnull)));
            // The extra element keeps the allocation from being zero-sized for a function without
            // arguments.
            row->proargtypes = palloc_array<Oid>(size_t(row->pronargs) + 1);
            for (int i = 0; i < row->pronargs; i++)
                row->proargtypes[i] = argtypes->values[i];
            row->provolatile = DatumGetChar(get(Anum_qx_proc_provolatile, &isnull));
            row->pronargdefaults = DatumGetInt16(get(Anum_qx_proc_pronargdefaults, &isnull));
            row->protransform = DatumGetObjectId(get(Anum_qx_proc_protransform, &isnull));
            return true;
        }
    }
    const QxProcRow *proc = SearchProcRow(funcid);
    if (proc == nullptr)
        return false;
    row->tuple = nullptr;
    row->proname = pstrdup(NameStr(proc->proname));
    row->prolang = proc->prolang;
    row->prosecdef = proc->prosecdef;
    row->proisstrict = proc->proisstrict;
    row->proretset = proc->proretset;
    row->has_config = proc->proconfig != nullptr;
    row->pronargs = proc->pronargs;
    row->prorettype = proc->prorettype;
    row->proargtypes = palloc_array<Oid>(size_t(proc->pronargs) + 1);
    for (int i = 0; i < proc->pronargs; i++)
        row->proargtypes[i] = proc->proargtypes[i];
    row->prosrc = proc->prosrc != nullptr ? pstrdup(proc->prosrc) : nullptr;
    row->texts_read = true;
    ReleaseProcRow(proc);
    // The cautious defaults: a function whose volatility is not known is treated as volatile and
    // so is not evaluated early. They are replaced below when the cache does have a row.
    row->provolatile = PROVOLATILE_VOLATILE;
    row->pronargdefaults = 0;
    row->protransform = InvalidOid;
    row->tuple = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
    if (row->tuple != nullptr) {
        bool isnull;
        row->provolatile =
            DatumGetChar(SysCacheGetAttr(FUNCTION_BY_OID, row->tuple, Anum_qx_proc_provolatile, &isnull));
        row->pronargdefaults =
            DatumGetInt16(SysCacheGetAttr(FUNCTION_BY_OID, row->tuple, Anum_qx_proc_pronargdefaults, &isnull));
        row->protransform =
            DatumGetObjectId(SysCacheGetAttr(FUNCTION_BY_OID, row->tuple, Anum_qx_proc_protransform, &isnull));
    }
    return true;
}

/* Reads the name and body of a function found in the cache, when not read yet. */
void read_func_texts(FuncRow *row)
{
    if (row->texts_read)
        return;
    // Reached only for rows that came from the cache, where row->tuple is set; the other path of
    // fetch_func_row fills the texts at once. The strings are copies in the current memory
    // context, so call this before switching to a context that will be deleted too early.
    bool isnull;
    row->proname =
        pstrdup(NameStr(*DatumGetName(SysCacheGetAttr(FUNCTION_BY_OID, row->tuple, Anum_qx_proc_proname, &isnull))));
    Datum src = SysCacheGetAttr(FUNCTION_BY_OID, row->tuple, Anum_qx_proc_prosrc, &isnull);
    row->prosrc = isnull ? nullptr : text_to_cstring(DatumGetTextPP(src));
    row->texts_read = true;
}

/*
 * A built-in function resolved once per folding walk: its EXECUTE right
 * checked, its entry found, and the facts of its row that folding reads
 * (without the row itself: a call needing its defaults reads the row again).
 */
struct FoldedFunction {
    Oid funcid;
    ResolvedFunction resolved;
    FuncRow facts;
};

// A small fixed table searched linearly. A statement's constants tend to pass through the same few
// functions, and a miss only costs another lookup.
constexpr int kFoldedFunctions = 4;

} // namespace

/* The state of one top-level folding walk. */
struct const_fold_context {
    // Without these values, external parameters stay in the tree as they are.
    ParamListData *boundParams; /* bound values of the statement, or null */
    PlannerInfo *root;          /* for plan dependencies of inlined functions, or null */
    // Guards against endless recursion: a function whose OID is in this list is not inlined again.
    // The OID is put in front before the inlined body is folded and taken off afterwards.
    List *active_fns;           /* OIDs of the SQL functions being inlined, innermost first */
    // Read by the CaseTestExpr placeholders in the WHEN conditions. Each CASE saves it, sets its
    // own and restores it, so nested CASE expressions do not see each other's value.
    Node *case_val;             /* the constant the innermost CASE compares, or null */
    // Widens what may be folded: stable functions are evaluated, parameters are replaced even when
    // not flagged constant, and placeholders are looked through. The result fits an estimate but
    // must not be put into a plan.
    bool estimate;              /* folding for estimates only */
    /*
     * Built-in calls over constants are made directly, without an executor
     * state each: a VALUES list folds the same length coercion once per row.
     * The functions resolved so far live in walkMemory, the calls run in
     * callMemory, reset after each; both are made on first use under
     * outerMemory, the memory current when the walk began.
     */
    MemoryContext outerMemory;
    MemoryContext walkMemory;
    MemoryContext callMemory;
    // The first nfolded entries are valid. An entry can be overwritten later in the walk, so take
    // a copy of what is needed instead of keeping a pointer across the folding of other
    // expressions.
    FoldedFunction folded[kFoldedFunctions];
    int nfolded;
    int nextFolded; /* the slot to reuse once all are taken */
};

static Node *eval_const_expressions_mutator(Node *node, const_fold_context *context);
static Expr *simplify_function(Oid funcid, Oid result_type, int32 result_typmod, Oid result_collid,
                               Oid input_collid, List **args_p, bool process_args, bool allow_non_const,
                               const_fold_context *context);
static Expr *inline_function(Oid funcid, Oid result_type, Oid result_collid, Oid input_collid, List *args,
                             FuncRow *func_row, const_fold_context *context);

// Adapts the typed mutator to the void pointer signature that expression_tree_mutator expects.
static Node *fold_mutator_callback(Node *node, void *context)
{
    return eval_const_expressions_mutator(node, static_cast<const_fold_context *>(context));
}

namespace {

/* Gives back the direct calls' memory at the end of a walk; an error leaves it to the outer memory. */
struct FoldWalkMemory {
    const_fold_context *context;
    // Notes the caller's memory context at the start. It must therefore be constructed before the
    // mutator runs, and in the context in which the folded tree is to live.
    explicit FoldWalkMemory(const_fold_context *c) : context(c) { c->outerMemory = CurrentMemoryContext; }
    ~FoldWalkMemory()
    {
        // callMemory is a child of walkMemory and goes with it. Folded constants are not affected,
        // since make_folded_const has copied them into the caller's context.
        if (context->walkMemory != nullptr)
            MemoryContextDelete(context->walkMemory);
    }
    FoldWalkMemory(const FoldWalkMemory &) = delete;
    FoldWalkMemory &operator=(const FoldWalkMemory &) = delete;
};

} // namespace

// Returns a simplified tree for use in a plan. The input is generally copied, not changed, but
// sub-plan nodes are shared with the result and operator nodes may get their function OID filled
// in. With a null root there are no parameter values and no dependencies are recorded.
Node *eval_const_expressions(PlannerInfo *root, Node *node)
{
    const_fold_context context{};
    if (root != nullptr && root->glob != nullptr)
        context.boundParams = root->glob->bound_params;
    context.root = root;
    FoldWalkMemory memory(&context);
    return eval_const_expressions_mutator(node, &context);
}

// Folds a list of expression lists under one walk state, so functions resolved for the first row
// are reused for all later ones. Unlike eval_const_expressions it replaces the items within the
// given lists. Items that are constants already are skipped and not even copied.
void eval_const_expressions_rows(PlannerInfo *root, List *rows)
{
    const_fold_context context{};
    if (root != nullptr && root->glob != nullptr)
        context.boundParams = root->glob->bound_params;
    context.root = root;
    FoldWalkMemory memory(&context);
    for (ListItem *row = list_head(rows); row != nullptr; row = lnext(row))
        for (ListItem *item = list_head((List *) lfirst(row)); item != nullptr; item = lnext(item))
            if (!IsA(lfirst(item), Const))
                lfirst(item) = eval_const_expressions_mutator((Node *) lfirst(item), &context);
}

// Root is used only for its parameter values and is not stored in the context, so inlining a
// function here records no plan dependency; the result is for estimates and does not become part
// of the plan.
Node *estimate_expression_value(PlannerInfo *root, Node *node)
{
    const_fold_context context{};
    Assert(root != nullptr);
    if (root->glob != nullptr)
        context.boundParams = root->glob->bound_params;
    context.estimate = true;
    FoldWalkMemory memory(&context);
    return eval_const_expressions_mutator(node, &context);
}

/* Shared by OR and AND: flatten nested clauses of the same kind, drop neutral constants, stop at the dominant one. */
static List *simplify_bool_arguments(List *args, BoolOperator kind, const_fold_context *context, bool *haveNull,
                                     bool *forceResult)
{
    // NULL arguments are only noted in *haveNull, since a later dominant constant may still decide
    // the result: null OR true is true. The caller adds a single null back if nothing decided it,
    // so x OR null OR null becomes x OR null.
    const bool dominant = kind == BOOL_OR; /* true decides an OR, false an AND */
    List *newargs = NIL;
    // A private copy of the list serves as the work queue, because list_delete_first and
    // list_concat below change it in place and the original clause must stay as it is.
    List *unprocessed = list_copy(args);
    while (unprocessed != NIL) {
        Node *arg = (Node *) linitial(unprocessed);
        unprocessed = list_delete_first(unprocessed);
        // Nested clauses of the same kind put their arms at the front of the queue, which keeps
        // the written order: a OR (b OR c) OR d is handled as a, b, c, d. Using a queue instead of
        // recursion also copes with very deep nesting.
        if (is_boolop(arg, kind)) {
            unprocessed = list_concat(list_copy(((BoolExpr *) arg)->args), unprocessed);
            continue;
        }
        arg = eval_const_expressions_mutator(arg, context);
        // Folding can bring up a new clause of the same kind, for example from an inlined function
        // or NOT (a AND b), so the test is repeated on the folded argument.
        if (is_boolop(arg, kind)) {
            unprocessed = list_concat(list_copy(((BoolExpr *) arg)->args), unprocessed);
            continue;
        }
        if (IsA(arg, Const)) {
            const Const *c = (const Const *) arg;
            if (c->constisnull) {
                *haveNull = true;
                continue;
            }
            // The dominant constant ends the work at once and the arms gathered so far are
            // dropped. The neutral one, false for OR and true for AND, is simply left out.
            if (DatumGetBool(c->constvalue) == dominant) {
                *forceResult = true;
                return NIL;
            }
            continue;
        }
        newargs = lappend(newargs, arg);
    }
    return newargs;
}

/* x = true is x, x = false is NOT x; <> the other way round (the operator is strict: no null constants here). */
static Node *simplify_boolean_equality(Oid opno, List *args)
{
    // Looks at both sides for the constant, so true = x works like x = true. The value is inverted
    // for <>, which makes x <> false come out as x and x <> true as NOT x. Null is returned when
    // neither side is a constant, and the caller then keeps the operator.
    Assert(list_length(args) == 2);
    Node *leftop = (Node *) linitial(args);
    Node *rightop = (Node *) lsecond(args);
    for (int side = 0; side < 2; side++) {
        Node *constop = side == 0 ? leftop : rightop;
        Node *other = side == 0 ? rightop : leftop;
        if (constop != nullptr && IsA(constop, Const)) {
            Assert(!((Const *) constop)->constisnull);
            bool value = DatumGetBool(((Const *) constop)->constvalue);
            if (opno == BooleanNotEqualOperator)
                value = !value;
            return value ? other : negate_clause(other);
        }
    }
    return nullptr;
}

static bool rowtype_field_matches(Oid rowtypeid, int fieldnum, Oid expectedtype, int32 expectedtypmod,
                                  Oid expectedcollation)
{
    /* No check is possible on an anonymous row type. */
    if (rowtypeid == RECORDOID_)
        return true;
    // The stored expression may be older than the table's present definition: a column can have
    // been dropped or given another type since. Only an exact match of type, modifier and
    // collation allows the field reference to be replaced.
    TupleDesc tupdesc = lookup_rowtype_tupdesc(rowtypeid, -1);
    bool matches = true;
    if (fieldnum <= 0 || fieldnum > tupdesc->natts) {
        matches = false;
    } else {
        Form_qx_attribute attr = tupdesc->attrs[fieldnum - 1];
        if (attr->attisdropped || attr->atttypid != expectedtype || attr->atttypmod != expectedtypmod ||
            attr->attcollation != expectedcollation)
            matches = false;
    }
    // The looked-up descriptor is reference counted, so both outcomes have to come through here
    // and not return early.
    DecrTupleDescRefCount(tupdesc);
    return matches;
}

static List *fetch_function_defaults(const FuncRow *func_row)
{
    bool isnull = true;
    Datum proargdefaults = 0;
    // The defaults are stored in the catalog row only, so a row without a tuple ends in the same
    // error as a function without defaults.
    if (func_row->tuple != nullptr)
        proargdefaults = SysCacheGetAttr(FUNCTION_BY_OID, func_row->tuple, Anum_qx_proc_proargdefaults, &isnull);
    if (isnull)
        elog(ERROR, "not enough default arguments");
    char *str = text_to_cstring(DatumGetTextPP(proargdefaults));
    List *defaults = (List *) stringToNode(str);
    Assert(IsA(defaults, List));
    pfree(str);
    return defaults;
}

static List *reorder_function_arguments(List *args, const FuncRow *func_row)
{
    // Puts a call with named arguments into declared order. Take f(a, b, c default, d default)
    // called as f(1, 2, d => 9): the positional values fill slots 0 and 1, the named one fills
    // slot 3, and slot 2 is left for the default.
    int pronargs = func_row->pronargs;
    int nargsprovided = list_length(args);
    if (pronargs > FUNC_MAX_ARGS)
        elog(ERROR, "too many function arguments");
    Node *argarray[FUNC_MAX_ARGS] = {};
    int i = 0;
    ListItem *l;
    foreach (l, args) {
        Node *arg = (Node *) lfirst(l);
        if (!IsA(arg, NamedArgExpr)) {
            Assert(argarray[i] == nullptr);
            // Positional arguments come before the named ones, so a running index is enough for
            // them.
            argarray[i++] = arg;
        } else {
            NamedArgExpr *na = (NamedArgExpr *) arg;
            Assert(na->argnumber >= 0 && na->argnumber < pronargs);
            Assert(argarray[na->argnumber] == nullptr);
            argarray[na->argnumber] = (Node *) na->arg;
        }
    }
    if (nargsprovided < pronargs) {
        List *defaults = fetch_function_defaults(func_row);
        // Defaults belong to the last parameters. With four parameters and two defaults the first
        // default is for slot 2; the next one, for slot 3, is passed over when a named argument
        // already sits there.
        i = pronargs - func_row->pronargdefaults;
        foreach (l, defaults) {
            if (i >= 0 && i < pronargs && argarray[i] == nullptr)
                argarray[i] = (Node *) lfirst(l);
            i++;
        }
    }
    List *result = NIL;
    for (i = 0; i < pronargs; i++) {
        Assert(argarray[i] != nullptr);
        result = lappend(result, argarray[i]);
    }
    return result;
}

// Completes a purely positional call from the end of the defaults list. With 5 parameters, 3
// defaults and 3 arguments given, ndelete = 3 + 3 - 5 = 1, so the first default is dropped and the
// other two are appended.
static List *add_function_defaults(List *args, const FuncRow *func_row)
{
    int pronargs = func_row->pronargs;
    int nargsprovided = list_length(args);
    List *defaults = fetch_function_defaults(func_row);
    int ndelete = nargsprovided + list_length(defaults) - pronargs;
    if (ndelete < 0)
        elog(ERROR, "not enough default arguments");
    while (ndelete-- > 0)
        defaults = list_delete_first(defaults);
    // The argument list is copied first because list_concat would otherwise extend the list of the
    // original call node.
    return list_concat(list_copy(args), defaults);
}

// Added defaults have not been matched with a polymorphic signature yet. The types are resolved
// again with all arguments present, and the casts that turn out to be needed are put into args in
// place; callers pass a list built for this call, so the original node is not touched.
static void recheck_cast_function_args(List *args, Oid result_type, const FuncRow *func_row)
{
    if (list_length(args) > FUNC_MAX_ARGS)
        elog(ERROR, "too many function arguments");
    Oid actual_arg_types[FUNC_MAX_ARGS];
    Oid declared_arg_types[FUNC_MAX_ARGS];
    int nargs = 0;
    ListItem *l;
    foreach (l, args)
        actual_arg_types[nargs++] = exprType((Node *) lfirst(l));
    Assert(func_row->pronargs == nargs);
    for (int i = 0; i < nargs; i++)
        declared_arg_types[i] = func_row->proargtypes[i];
    Oid rettype = enforce_generic_type_consistency(actual_arg_types, declared_arg_types, nargs,
                                                   func_row->prorettype, false);
    // The call node's result type was fixed at parse time and other nodes depend on it, so a
    // different answer now is an error and cannot be adopted.
    if (rettype != result_type)
        elog(ERROR, "function's resolved result type changed during planning");
    make_fn_arguments(nullptr, args, actual_arg_types, declared_arg_types);
}

static bool has_named_arguments(List *args)
{
    ListItem *l;
    foreach (l, args)
        if (IsA((Node *) lfirst(l), NamedArgExpr))
            return true;
    return false;
}

// Brings a call to exactly one argument per parameter, in declared order. A call that is complete
// and positional already gets its own list back, without the catalog reads and type checks of the
// other two paths.
static List *expand_function_arguments(List *args, Oid result_type, const FuncRow *func_row)
{
    if (has_named_arguments(args)) {
        args = reorder_function_arguments(args, func_row);
        recheck_cast_function_args(args, result_type, func_row);
    } else if (list_length(args) < func_row->pronargs) {
        args = add_function_defaults(args, func_row);
        recheck_cast_function_args(args, result_type, func_row);
    }
    return args;
}

/* A folded value as a constant in the current memory, copied out of the memory it was computed in. */
static Expr *make_folded_const(Datum value, bool isnull, Oid result_type, int32 result_typmod,
                               Oid result_collation)
{
    int16 resultTypLen;
    bool resultTypByVal;
    get_typlenbyval(result_type, &resultTypLen, &resultTypByVal);
    if (!isnull) {
        // Variable-length values are also expanded, so that the constant holds the data itself and
        // not a reference to out-of-line storage that could vanish while the plan is kept. Other
        // types need a plain copy, and by-value types not even that.
        if (resultTypLen == -1)
            value = PointerGetDatum(qx_detoast_datum_copy((varlena *) DatumGetPointer(value)));
        else
            value = datumCopy(value, resultTypByVal, resultTypLen);
    }
    return (Expr *) makeConst(result_type, result_typmod, result_collation, resultTypLen, value, isnull,
                              resultTypByVal);
}

/* Runs the expression once through the executor and returns its value as a constant. */
static Expr *evaluate_expr(Expr *expr, Oid result_type, int32 result_typmod, Oid result_collation)
{
    // The executor state owns everything the evaluation allocates. The order at the end matters:
    // switch back, copy the value into the caller's context, and only then free the state the
    // value lives in.
    ExecutorState *estate = CreateExecutorState();
    MemoryContext oldcontext = MemoryContextSwitchTo(estate->queryContext);
    // Operator nodes within the expression may still lack their function OID, which the executor
    // needs.
    fix_opfuncids((Node *) expr);
    ExprEvalState *exprstate = ExecInitExpr(expr, nullptr);
    bool const_is_null;
    Datum const_val = ExecEvalExprSwitchContext(exprstate, GetPerTupleExprContext(estate), &const_is_null, nullptr);
    MemoryContextSwitchTo(oldcontext);
    Expr *result = make_folded_const(const_val, const_is_null, result_type, result_typmod, result_collation);
    FreeExecutorState(estate);
    return result;
}

static FoldedFunction *find_folded(Oid funcid, const_fold_context *context)
{
    for (int i = 0; i < context->nfolded; i++)
        if (context->folded[i].funcid == funcid)
            return &context->folded[i];
    return nullptr;
}

/* The walk's resolution of a built-in function, made on its first direct call in the walk. */
static ResolvedFunction *folded_function(Oid funcid, const FuncRow *func_row, const_fold_context *context)
{
    if (FoldedFunction *known = find_folded(funcid, context))
        return &known->resolved;
    if (context->walkMemory == nullptr) {
        context->walkMemory = AllocSetContextCreate(context->outerMemory, "constant folding calls",
                                                    ALLOCSET_SMALL_SIZES);
        context->callMemory = AllocSetContextCreate(context->walkMemory, "constant folding call",
                                                    ALLOCSET_DEFAULT_SIZES);
    }
    // The right to execute is checked once, when the function enters the table; later calls in the
    // same walk find the entry and skip the check.
    ExecCheckFunctionExecute(funcid);
    // Slots fill up first, then they are reused in turn: the fifth distinct function goes to slot
    // 0, the sixth to slot 1. Memory of the replaced entry stays in walkMemory until the walk
    // ends.
    int slot = context->nfolded < kFoldedFunctions ? context->nfolded++ : context->nextFolded++ % kFoldedFunctions;
    FoldedFunction *f = &context->folded[slot];
    // The slot is marked as unused while it is being filled and gets its OID last, so find_folded
    // cannot match a half-filled entry.
    f->funcid = InvalidOid;
    fmgr_info_cxt(funcid, &f->resolved, context->walkMemory);
    f->facts = *func_row;
    // The tuple reference belongs to the caller, who releases it at the end of its call. Keeping
    // the pointer here would leave it dangling, and the same goes for the texts, which may live in
    // a shorter-lived context.
    f->facts.tuple = nullptr;
    f->facts.proname = nullptr;
    f->facts.prosrc = nullptr;
    f->facts.texts_read = false;
    /* Only calls with defaults or argument names read the declared types, and those read the row. */
    f->facts.proargtypes = nullptr;
    f->funcid = funcid;
    return &f->resolved;
}

/*
 * A built-in call over non-null constants, made as the executor makes it (the
 * same EXECUTE check, the same counted call) but without an executor state.
 */
static Expr *evaluate_builtin_call(FuncExpr *call, List *args, const FuncRow *func_row, Oid result_type,
                                   int32 result_typmod, Oid result_collid, const_fold_context *context)
{
    // Works on a copy of the resolved entry, because the fields set below belong to this one call.
    // Whatever the function caches lands in callMemory and is lost at the reset, so it must not
    // find its way back into the shared slot.
    ResolvedFunction function = *folded_function(call->funcid, func_row, context);
    /* Each call site starts with no cached state of its own, as a fresh expression state does. */
    function.extra = nullptr;
    function.context = context->callMemory;
    function.call_expr = (Node *) call;
    FunctionCallFrame frame;
    // The argument list must consist of constants only, and non-null ones, as the casts and flags
    // in the loop below take for granted; evaluate_function checks both before it calls.
    InitFunctionCallFrame(frame, &function, (int16) list_length(args), call->inputcollid, nullptr, nullptr);
    int i = 0;
    ListItem *l;
    foreach (l, args) {
        frame.args[i] = ((Const *) lfirst(l))->constvalue;
        frame.arg_nulls[i] = false;
        i++;
    }
    MemoryContext oldcontext = MemoryContextSwitchTo(context->callMemory);
    bool isnull;
    Datum value = ExecCallFunctionOnce(&frame, &isnull);
    MemoryContextSwitchTo(oldcontext);
    // Must run between the switch back and the reset: the copy has to land in the caller's memory,
    // and the value itself is gone once callMemory is reset.
    Expr *result = make_folded_const(value, isnull, result_type, result_typmod, result_collid);
    MemoryContextReset(context->callMemory);
    return result;
}

static Expr *evaluate_function(Oid funcid, Oid result_type, int32 result_typmod, Oid result_collid,
                               Oid input_collid, List *args, const FuncRow *func_row, const_fold_context *context)
{
    // Evaluates a call at plan time if that is allowed and returns null if not. Sets are refused
    // since a constant holds one value, and anonymous records because their column layout would be
    // lost.
    if (func_row->proretset ||
        func_row->prorettype == RECORDOID_)
        return nullptr;
    bool has_nonconst_input = false;
    bool has_null_input = false;
    ListItem *l;
    foreach (l, args) {
        Node *arg = (Node *) lfirst(l);
        if (IsA(arg, Const))
            has_null_input |= ((Const *) arg)->constisnull;
        else
            has_nonconst_input = true;
    }
    /* A strict function yields null for a null input whatever its volatility. */
    if (func_row->proisstrict && has_null_input)
        return (Expr *) makeNullConst(result_type, result_typmod, result_collid);
    // The order of the checks matters: a strict call with one null and one variable input has been
    // answered above, and only now does a variable input rule out evaluation.
    if (has_nonconst_input)
        return nullptr;
    char provolatile = func_row->provolatile;
    // Immutable functions are always eligible, stable ones only for estimates; volatile ones never
    // are, since each execution may have to give another result.
    if (provolatile != PROVOLATILE_IMMUTABLE && !(provolatile == PROVOLATILE_STABLE && context->estimate))
        return nullptr;
    // The direct path takes functions of the internal language with no null input. Everything
    // else, such as a non-strict function that gets a null, goes through the executor further
    // down.
    if (func_row->prolang == INTERNALlanguageId && !has_null_input && list_length(args) <= FUNC_MAX_ARGS) {
        /* The call sees its expression only while it runs: one on the stack serves. */
        FuncExpr call{};
        call.xpr.type = T_FuncExpr;
        call.funcid = funcid;
        call.funcresulttype = result_type;
        call.funcretset = false;
        call.funcformat = COERCIONFORM_DONTCARE;
        call.funccollid = result_collid;
        call.inputcollid = input_collid;
        call.args = args;
        call.location = -1;
        return evaluate_builtin_call(&call, args, func_row, result_type, result_typmod, result_collid, context);
    }
    FuncExpr *newexpr = makeFuncExpr(funcid, result_type, args, result_collid, input_collid, COERCIONFORM_DONTCARE);
    return evaluate_expr((Expr *) newexpr, result_type, result_typmod, result_collid);
}

static Expr *simplify_function(Oid funcid, Oid result_type, int32 result_typmod, Oid result_collid,
                               Oid input_collid, List **args_p, bool process_args, bool allow_non_const,
                               const_fold_context *context)
{
    // Tries three ways in turn: evaluating the call, asking the function's own transform, and
    // inlining its SQL body. Null means that none applied; with process_args set, *args_p then
    // holds the completed and folded arguments from which the caller rebuilds its node. Without
    // allow_non_const only evaluation is tried, so a non-null result is a constant.
    FuncRow func_row_data;
    /*
     * A built-in already called in this walk is known without its row, unless
     * the call needs what only the row holds: its defaults or argument names.
     */
    const FoldedFunction *known = find_folded(funcid, context);
    // The facts are copied out of the table because folding the arguments below can reuse the
    // slot. Only internal-language functions get into the table, so inline_function turns such a
    // row away on its language before it would need the tuple.
    if (known != nullptr && list_length(*args_p) >= known->facts.pronargs && !has_named_arguments(*args_p))
        func_row_data = known->facts;
    else if (!fetch_func_row(funcid, &func_row_data))
        elog(ERROR, "cache lookup failed for function %u", funcid);
    FuncRow *func_row = &func_row_data;
    /* The cached row stays referenced until the end of this call, also through an error. */
    struct RowGuard {
        HeapTuple tup;
        ~RowGuard()
        {
            if (tup != nullptr)
                ReleaseSysCache(tup);
        }
    } guard{func_row->tuple};

    List *args = *args_p;
    if (process_args) {
        args = expand_function_arguments(args, result_type, func_row);
        /*
         * Folding a constant only copies it: a call over constants alone (a
         * length coercion of a literal) is tried on them as they are, and
         * they are copied only when it does not fold.
         */
        if (list_all_consts(args)) {
            // When this succeeds, *args_p keeps the original list, which is fine because the
            // caller then uses the result and not the arguments.
            if (Expr *folded = evaluate_function(funcid, result_type, result_typmod, result_collid, input_collid,
                                                 args, func_row, context))
                return folded;
        }
        args = (List *) expression_tree_mutator((Node *) args, fold_mutator_callback, context);
        *args_p = args;
    }
    Expr *newexpr = evaluate_function(funcid, result_type, result_typmod, result_collid, input_collid, args,
                                      func_row, context);
    if (newexpr == nullptr && allow_non_const) {
        Oid transform = func_row->protransform;
        // The transform gets the call as a node and may return a simpler equivalent or null. The
        // node is on the stack and disappears with this block, so a result may use its arguments
        // but not the node itself.
        if (OidIsValid(transform)) {
            FuncExpr fexpr{};
            fexpr.xpr.type = T_FuncExpr;
            fexpr.funcid = funcid;
            fexpr.funcresulttype = result_type;
            fexpr.funcretset = func_row->proretset;
            fexpr.funcformat = COERCIONFORM_DONTCARE;
            fexpr.funccollid = result_collid;
            fexpr.inputcollid = input_collid;
            fexpr.args = args;
            fexpr.location = -1;
            newexpr = (Expr *) DatumGetPointer(OidFunctionCall1Coll(transform, InvalidOid, PointerGetDatum(&fexpr)));
        }
    }
    // Inlining comes last, as it parses the function body and is by far the most expensive
    // attempt.
    if (newexpr == nullptr && allow_non_const)
        newexpr = inline_function(funcid, result_type, result_collid, input_collid, args, func_row, context);
    return newexpr;
}

static Node *eval_const_expressions_mutator(Node *node, const_fold_context *context)
{
    if (node == nullptr)
        return nullptr;
    switch (nodeTag(node)) {
    case T_Param: {
        Param *param = (Param *) node;
        ParamListData *params = context->boundParams;
        // Parameter numbers start at 1, so $1 is found in entries[0]. Numbers outside the bound
        // range, and other kinds of parameters, are copied unchanged.
        if (param->paramkind == PARAM_EXTERNAL && params != nullptr && param->paramid > 0 &&
            param->paramid <= params->count) {
            ParamEntry *prm = &params->entries[param->paramid - 1];
            if (OidIsValid(prm->type) && (context->estimate || (prm->flags & PARAM_FLAG_CONST) != 0)) {
                int16 typLen;
                bool typByVal;
                Assert(prm->type == param->paramtype);
                get_typlenbyval(param->paramtype, &typLen, &typByVal);
                // A by-reference value is copied so that the constant does not depend on the
                // caller's parameter storage, which may be gone before the plan is.
                Datum pval = prm->isnull || typByVal ? prm->value : datumCopy(prm->value, typByVal, typLen);
                return (Node *) makeConst(param->paramtype, param->paramtypmod, param->paramcollid, typLen, pval,
                                          prm->isnull, typByVal);
            }
        }
        return (Node *) copyObject(param);
    }
    case T_FuncExpr: {
        FuncExpr *expr = (FuncExpr *) node;
        List *args = expr->args;
        // The modifier is taken from the node because a length coercion carries it: a fold of a
        // cast to varchar(10) should produce a constant of that type and length.
        Expr *simple = simplify_function(expr->funcid, expr->funcresulttype, exprTypmod(node), expr->funccollid,
                                         expr->inputcollid, &args, true, true, context);
        if (simple != nullptr)
            return (Node *) simple;
        // No simplification was possible, but the arguments may have changed: defaults were added,
        // names resolved, constants folded. The new node takes them up and the original stays
        // untouched.
        FuncExpr *newexpr = makeNode(FuncExpr);
        *newexpr = *expr;
        newexpr->args = args;
        return (Node *) newexpr;
    }
    case T_OpExpr: {
        OpExpr *expr = (OpExpr *) node;
        List *args = expr->args;
        set_opfuncid(expr);
        Expr *simple = simplify_function(expr->opfuncid, expr->opresulttype, -1, expr->opcollid, expr->inputcollid,
                                         &args, true, true, context);
        if (simple != nullptr)
            return (Node *) simple;
        // Runs after the attempt to evaluate, so a null constant has already made the whole
        // comparison null and cannot arrive here.
        if (expr->opno == BooleanEqualOperator || expr->opno == BooleanNotEqualOperator) {
            Node *b = simplify_boolean_equality(expr->opno, args);
            if (b != nullptr)
                return b;
        }
        OpExpr *newexpr = makeNode(OpExpr);
        *newexpr = *expr;
        newexpr->args = args;
        return (Node *) newexpr;
    }
    case T_DistinctExpr: {
        DistinctExpr *expr = (DistinctExpr *) node;
        // IS DISTINCT FROM treats null as an ordinary value, so it cannot use the strict rule of
        // evaluate_function. With constants only: two nulls are not distinct (false), one null is
        // distinct (true), and two real values are compared with the equality function.
        List *args = (List *) expression_tree_mutator((Node *) expr->args, fold_mutator_callback, context);
        bool has_nonconst_input = false, all_null_input = true, has_null_input = false;
        ListItem *l;
        foreach (l, args) {
            Node *arg = (Node *) lfirst(l);
            if (IsA(arg, Const)) {
                has_null_input |= ((Const *) arg)->constisnull;
                all_null_input &= ((Const *) arg)->constisnull;
            } else {
                has_nonconst_input = true;
            }
        }
        if (!has_nonconst_input) {
            if (all_null_input)
                return makeBoolConst(false, false);
            if (has_null_input)
                return makeBoolConst(true, false);
            set_opfuncid(expr);
            Expr *simple = simplify_function(expr->opfuncid, expr->opresulttype, -1, expr->opcollid,
                                             expr->inputcollid, &args, false, false, context);
            if (simple != nullptr) {
                Const *csimple = (Const *) simple;
                Assert(IsA(csimple, Const));
                // The function computes equality, and the node asks for its opposite. Changing the
                // constant in place is allowed because evaluation has just created it.
                csimple->constvalue = BoolGetDatum(!DatumGetBool(csimple->constvalue));
                return (Node *) csimple;
            }
        }
        DistinctExpr *newexpr = makeNode(DistinctExpr);
        *newexpr = *expr;
        newexpr->args = args;
        return (Node *) newexpr;
    }
    case T_BoolExpr: {
        BoolExpr *expr = (BoolExpr *) node;
        switch (expr->boolop) {
        case BOOL_OR:
        case BOOL_AND: {
            bool haveNull = false, forced = false;
            List *newargs = simplify_bool_arguments(expr->args, expr->boolop, context, &haveNull, &forced);
            if (forced)
                return makeBoolConst(expr->boolop == BOOL_OR, false);
            if (haveNull)
                newargs = lappend(newargs, makeBoolConst(false, true));
            // All arms were neutral and fell away, which leaves the neutral value: false for OR,
            // true for AND.
            if (newargs == NIL)
                return makeBoolConst(expr->boolop == BOOL_AND, false);
            if (list_length(newargs) == 1)
                return (Node *) linitial(newargs);
            return (Node *) (expr->boolop == BOOL_OR ? make_orclause(newargs) : make_andclause(newargs));
        }
        case BOOL_NOT: {
            Assert(list_length(expr->args) == 1);
            Node *arg = eval_const_expressions_mutator((Node *) linitial(expr->args), context);
            // negate_clause can push the NOT inward or remove it, for example by choosing an
            // operator's negator, so the result need not be a NOT node.
            return negate_clause(arg);
        }
        default:
            elog(ERROR, "unrecognized boolop: %d", (int) expr->boolop);
        }
        return nullptr;
    }
    case T_SubPlan:
    case T_AlternativeSubPlan:
        /* already planned: leave them alone */
        return node;
    case T_FieldSelect: {
        FieldSelect *fselect = (FieldSelect *) node;
        Node *arg = eval_const_expressions_mutator((Node *) fselect->arg, context);
        // Attribute number 0 stands for the whole row. Selecting a field of it becomes a plain
        // column reference, which can match an index where the field selection could not.
        if (arg != nullptr && IsA(arg, Var) && ((Var *) arg)->varattno == 0) {
            Var *whole = (Var *) arg;
            if (rowtype_field_matches(whole->vartype, fselect->fieldnum, fselect->resulttype, fselect->resulttypmod,
                                      fselect->resultcollid))
                return (Node *) makeVar(whole->varno, fselect->fieldnum, fselect->resulttype, fselect->resulttypmod,
                                        fselect->resultcollid, whole->varlevelsup);
        }
        if (arg != nullptr && IsA(arg, RowExpr)) {
            RowExpr *rowexpr = (RowExpr *) arg;
            // Picking a field from a row constructor yields that field: (ROW(a, b)).f2 becomes b.
            // The field must agree both with the row type's definition and with what the node
            // promised, or the surrounding expression would see another type.
            if (fselect->fieldnum > 0 && fselect->fieldnum <= list_length(rowexpr->args)) {
                Node *fld = (Node *) list_nth(rowexpr->args, fselect->fieldnum - 1);
                if (rowtype_field_matches(rowexpr->row_typeid, fselect->fieldnum, fselect->resulttype,
                                          fselect->resulttypmod, fselect->resultcollid) &&
                    fselect->resulttype == exprType(fld) && fselect->resulttypmod == exprTypmod(fld) &&
                    fselect->resultcollid == exprCollation(fld))
                    return fld;
            }
        }
        FieldSelect *newfselect = makeNode(FieldSelect);
        *newfselect = *fselect;
        newfselect->arg = (Expr *) arg;
        return (Node *) newfselect;
    }
    case T_RelabelType: {
        RelabelType *relabel = (RelabelType *) node;
        Node *arg = eval_const_expressions_mutator((Node *) relabel->arg, context);
        // Only the outermost relabeling determines the visible type, so a chain of them is cut
        // down to one.
        while (arg != nullptr && IsA(arg, RelabelType))
            arg = (Node *) ((RelabelType *) arg)->arg;
        if (arg != nullptr && IsA(arg, Const)) {
            Const *con = (Const *) arg;
            // Relabeling keeps the bits and changes only the type, so the constant can take over
            // the new label directly. It is a copy made by the recursive call, not the node of the
            // original tree.
            con->consttype = relabel->resulttype;
            con->consttypmod = relabel->resulttypmod;
            con->constcollid = relabel->resultcollid;
            return (Node *) con;
        }
        RelabelType *newrelabel = makeNode(RelabelType);
        *newrelabel = *relabel;
        newrelabel->arg = (Expr *) arg;
        return (Node *) newrelabel;
    }
    case T_CoerceViaIO: {
        CoerceViaIO *expr = (CoerceViaIO *) node;
        List *args = list_make1(expr->arg);
        Oid outfunc, infunc, intypioparam;
        bool outtypisvarlena;
        // Treats the coercion as two calls, the source type's output function and the target
        // type's input function, and passes each to simplify_function. Text conversions that
        // depend on session settings are marked stable and thus stay unfolded outside estimates.
        getTypeOutputInfo(exprType((Node *) expr->arg), &outfunc, &outtypisvarlena);
        getTypeInputInfo(expr->resulttype, &infunc, &intypioparam);
        Expr *simple = simplify_function(outfunc, CSTRINGOID_, -1, InvalidOid, InvalidOid, &args, true, true,
                                         context);
        if (simple != nullptr) {
            args = list_make3(simple,
                              makeConst(OIDOID_, -1, InvalidOid, sizeof(Oid), ObjectIdGetDatum(intypioparam), false,
                                        true),
                              makeConst(INT4OID_, -1, InvalidOid, sizeof(int32), Int32GetDatum(-1), false, true));
            simple = simplify_function(infunc, expr->resulttype, -1, expr->resultcollid, InvalidOid, &args, false,
                                       true, context);
            if (simple != nullptr)
                return (Node *) simple;
        }
        CoerceViaIO *newexpr = makeNode(CoerceViaIO);
        *newexpr = *expr;
        newexpr->arg = (Expr *) linitial(args);
        return (Node *) newexpr;
    }
    case T_ArrayCoerceExpr: {
        ArrayCoerceExpr *expr = (ArrayCoerceExpr *) node;
        ArrayCoerceExpr *newexpr = makeNode(ArrayCoerceExpr);
        *newexpr = *expr;
        newexpr->arg = (Expr *) eval_const_expressions_mutator((Node *) expr->arg, context);
        // An element conversion that is not immutable must wait until run time. Without a
        // conversion function the array's elements are only relabeled, which can be done now.
        if (newexpr->arg != nullptr && IsA(newexpr->arg, Const) &&
            (!OidIsValid(newexpr->elemfuncid) || func_volatile(newexpr->elemfuncid) == PROVOLATILE_IMMUTABLE))
            return (Node *) evaluate_expr((Expr *) newexpr, newexpr->resulttype, newexpr->resulttypmod,
                                          newexpr->resultcollid);
        return (Node *) newexpr;
    }
    case T_CollateExpr: {
        CollateExpr *collate = (CollateExpr *) node;
        Node *arg = eval_const_expressions_mutator((Node *) collate->arg, context);
        if (arg != nullptr && IsA(arg, Const)) {
            ((Const *) arg)->constcollid = collate->collOid;
            return arg;
        }
        // The argument already has the wanted collation, so the clause adds nothing and is
        // dropped.
        if (exprCollation(arg) == collate->collOid)
            return arg;
        // Type and modifier are read before inner relabelings are removed, because those are what
        // gives the argument its visible type. The collation is then expressed by one RelabelType,
        // so equal expressions look the same whichever way the collation was written.
        Oid argtype = exprType(arg);
        int32 argtypmod = exprTypmod(arg);
        while (arg != nullptr && IsA(arg, RelabelType))
            arg = (Node *) ((RelabelType *) arg)->arg;
        RelabelType *relabel = makeRelabelType((Expr *) arg, argtype, argtypmod, collate->collOid,
                                               COERCIONFORM_DONTCARE);
        relabel->location = collate->location;
        return (Node *) relabel;
    }
    case T_CaseExpr: {
        CaseExpr *caseexpr = (CaseExpr *) node;
        // The outer value is put back only after all arms and the default have been folded.
        Node *save_case_val = context->case_val;
        Node *newarg = eval_const_expressions_mutator((Node *) caseexpr->arg, context);
        // In CASE 2 WHEN 1 THEN a WHEN 2 THEN b END the tested value is constant: each condition
        // becomes 2 = 1 or 2 = 2, the first arm falls away and b is the result. The node's arg is
        // dropped, as the placeholders now receive the value directly.
        if (newarg != nullptr && IsA(newarg, Const)) {
            context->case_val = newarg;
            newarg = nullptr;
        } else {
            // A variable test value must hide the constant of an outer CASE; otherwise the
            // placeholders in this one would be replaced with the wrong value.
            context->case_val = nullptr;
        }
        List *newargs = NIL;
        bool const_true_cond = false;
        Node *defresult = nullptr;
        ListItem *l;
        foreach (l, caseexpr->args) {
            CaseWhen *oldcasewhen = (CaseWhen *) lfirst(l);
            Assert(IsA(oldcasewhen, CaseWhen));
            Node *casecond = eval_const_expressions_mutator((Node *) oldcasewhen->expr, context);
            if (casecond != nullptr && IsA(casecond, Const)) {
                const Const *c = (const Const *) casecond;
                if (c->constisnull || !DatumGetBool(c->constvalue))
                    continue; /* never taken */
                const_true_cond = true;
            }
            Node *caseresult = eval_const_expressions_mutator((Node *) oldcasewhen->result, context);
            if (const_true_cond) {
                /* this arm is always taken: it is the default, later arms are dead */
                defresult = caseresult;
                break;
            }
            CaseWhen *newcasewhen = makeNode(CaseWhen);
            newcasewhen->expr = (Expr *) casecond;
            newcasewhen->result = (Expr *) caseresult;
            newcasewhen->location = oldcasewhen->location;
            newargs = lappend(newargs, newcasewhen);
        }
        // With an arm that is always taken, the written default can never be reached and is not
        // folded, which also avoids errors such as a division by zero in dead code.
        if (!const_true_cond)
            defresult = eval_const_expressions_mutator((Node *) caseexpr->defresult, context);
        context->case_val = save_case_val;
        // No conditional arm is left, so the default is the value of the whole CASE.
        if (newargs == NIL)
            return defresult;
        CaseExpr *newcase = makeNode(CaseExpr);
        newcase->casetype = caseexpr->casetype;
        newcase->casecollid = caseexpr->casecollid;
        newcase->arg = (Expr *) newarg;
        newcase->args = newargs;
        newcase->defresult = (Expr *) defresult;
        newcase->location = caseexpr->location;
        return (Node *) newcase;
    }
    case T_CaseTestExpr:
        // A copy each time, as the same constant can be placed into several conditions and folding
        // may change constants in place.
        if (context->case_val != nullptr)
            return (Node *) copyObject(context->case_val);
        return (Node *) copyObject(node);
    case T_ArrayExpr: {
        ArrayExpr *arrayexpr = (ArrayExpr *) node;
        ArrayExpr *newarray = makeNode(ArrayExpr);
        *newarray = *arrayexpr;
        newarray->elements = NIL;
        bool all_const = true;
        ListItem *l;
        foreach (l, arrayexpr->elements) {
            Node *e = eval_const_expressions_mutator((Node *) lfirst(l), context);
            if (!IsA(e, Const))
                all_const = false;
            newarray->elements = lappend(newarray->elements, e);
        }
        // An array of constants is built once here and becomes a single constant. An empty element
        // list counts as constant too.
        if (all_const)
            return (Node *) evaluate_expr((Expr *) newarray, newarray->array_typeid, exprTypmod(node),
                                          newarray->array_collid);
        return (Node *) newarray;
    }
    case T_CoalesceExpr: {
        CoalesceExpr *coalesceexpr = (CoalesceExpr *) node;
        List *newargs = NIL;
        ListItem *l;
        foreach (l, coalesceexpr->args) {
            Node *e = eval_const_expressions_mutator((Node *) lfirst(l), context);
            if (IsA(e, Const)) {
                if (((Const *) e)->constisnull)
                    continue; /* a null never wins */
                if (newargs == NIL)
                    return e; /* the first non-null is the result */
                // The first constant that is not null always ends the search at run time, so the
                // arguments after it are dropped: COALESCE(x, null, 3, y) becomes COALESCE(x, 3).
                newargs = lappend(newargs, e);
                break;
            }
            newargs = lappend(newargs, e);
        }
        if (newargs == NIL)
            return (Node *) makeNullConst(coalesceexpr->coalescetype, -1, coalesceexpr->coalescecollid);
        CoalesceExpr *newcoalesce = makeNode(CoalesceExpr);
        *newcoalesce = *coalesceexpr;
        newcoalesce->args = newargs;
        return (Node *) newcoalesce;
    }
    case T_NullTest: {
        NullTest *ntest = (NullTest *) node;
        Node *arg = eval_const_expressions_mutator((Node *) ntest->arg, context);
        if (arg != nullptr && IsA(arg, RowExpr)) {
            /* A row is null (not null) when each field is: test them one by one. */
            List *newargs = NIL;
            ListItem *l;
            foreach (l, ((RowExpr *) arg)->args) {
                Node *relem = (Node *) lfirst(l);
                if (IsA(relem, Const)) {
                    bool isnull = ((Const *) relem)->constisnull;
                    // True when the constant field contradicts the test: a null under IS NOT NULL
                    // or a non-null under IS NULL. One such field decides the whole row, so ROW(1,
                    // x) IS NULL is false whatever x is. A field that agrees is left out.
                    if (isnull == (ntest->nulltesttype == NULLTEST_IS_NOT_NULL))
                        return makeBoolConst(false, false);
                    continue;
                }
                NullTest *newntest = makeNode(NullTest);
                newntest->arg = (Expr *) relem;
                newntest->nulltesttype = ntest->nulltesttype;
                newntest->argisrow = type_is_rowtype(exprType(relem));
                newargs = lappend(newargs, newntest);
            }
            // Each field was a constant that agreed with the test, or there were no fields, so the
            // test holds.
            if (newargs == NIL)
                return makeBoolConst(true, false);
            if (list_length(newargs) == 1)
                return (Node *) linitial(newargs);
            return (Node *) make_andclause(newargs);
        }
        if (!ntest->argisrow && arg != nullptr && IsA(arg, Const)) {
            bool isnull = ((Const *) arg)->constisnull;
            switch (ntest->nulltesttype) {
            case NULLTEST_IS_NULL:
                return makeBoolConst(isnull, false);
            case NULLTEST_IS_NOT_NULL:
                return makeBoolConst(!isnull, false);
            default:
                elog(ERROR, "unrecognized nulltesttype: %d", (int) ntest->nulltesttype);
            }
        }
        NullTest *newntest = makeNode(NullTest);
        *newntest = *ntest;
        newntest->arg = (Expr *) arg;
        return (Node *) newntest;
    }
    case T_BooleanTest: {
        BooleanTest *btest = (BooleanTest *) node;
        Node *arg = eval_const_expressions_mutator((Node *) btest->arg, context);
        if (arg != nullptr && IsA(arg, Const)) {
            bool isnull = ((Const *) arg)->constisnull;
            // The stored value is read only if the constant is not null, since a null constant's
            // value means nothing. IS NOT TRUE of a null is therefore true, and IS TRUE is false.
            bool value = !isnull && DatumGetBool(((Const *) arg)->constvalue);
            switch (btest->booltesttype) {
            case BOOLTEST_IS_TRUE:
                return makeBoolConst(!isnull && value, false);
            case BOOLTEST_IS_NOT_TRUE:
                return makeBoolConst(isnull || !value, false);
            case BOOLTEST_IS_FALSE:
                return makeBoolConst(!isnull && !value, false);
            case BOOLTEST_IS_NOT_FALSE:
                return makeBoolConst(isnull || value, false);
            case BOOLTEST_IS_UNKNOWN:
                return makeBoolConst(isnull, false);
            case BOOLTEST_IS_NOT_UNKNOWN:
                return makeBoolConst(!isnull, false);
            default:
                elog(ERROR, "unrecognized booltesttype: %d", (int) btest->booltesttype);
            }
        }
        BooleanTest *newbtest = makeNode(BooleanTest);
        *newbtest = *btest;
        newbtest->arg = (Expr *) arg;
        return (Node *) newbtest;
    }
    case T_PlaceHolderVar:
        // The placeholder marks where a value is computed relative to an outer join, so a plan has
        // to keep it. For an estimate only the contained expression matters.
        if (context->estimate)
            return eval_const_expressions_mutator((Node *) ((PlaceHolderVar *) node)->phexpr, context);
        break;
    default:
        break;
    }
    // Node kinds without a rule of their own, and those whose case ended in break, are copied with
    // their children folded by this same mutator.
    return expression_tree_mutator(node, fold_mutator_callback, context);
}

/* ==== Inlining of SQL functions ==== */

namespace {

// nargs bounds the valid parameter numbers, and usecounts has a counter per parameter, indexed by
// number minus one. For a body $1 * $1 of a two-argument function the counts end up as 2 and 0.
struct inline_params_context {
    int nargs;
    List *args;
    int *usecounts;
};

// The error callback receives these through a void pointer. The strings must stay alive for as
// long as the callback is installed.
struct inline_error_callback_arg {
    char *proname;
    char *prosrc;
};

/* Sizes of the inlining work contexts: no minimum, 8 kB first block, 8 MB largest. */
constexpr Size INLINE_CONTEXT_SIZES[3] = {0, 8 * 1024, 8 * 1024 * 1024};

} // namespace

static Node *substitute_actual_parameters_mutator(Node *node, void *ctx)
{
    auto *context = static_cast<inline_params_context *>(ctx);
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Param)) {
        Param *param = (Param *) node;
        if (param->paramkind != PARAM_EXTERNAL)
            elog(ERROR, "unexpected paramkind: %d", (int) param->paramkind);
        if (param->paramid <= 0 || param->paramid > context->nargs)
            elog(ERROR, "invalid paramid: %d", param->paramid);
        // The counts are judged by inline_function after the substitution: zero uses and several
        // uses each have their own restrictions.
        context->usecounts[param->paramid - 1]++;
        /* the whole result is copied afterwards: no copy needed here */
        return (Node *) list_nth(context->args, param->paramid - 1);
    }
    return expression_tree_mutator(node, substitute_actual_parameters_mutator, ctx);
}

static Node *substitute_actual_parameters(Node *expr, int nargs, List *args, int *usecounts)
{
    inline_params_context context{nargs, args, usecounts};
    return substitute_actual_parameters_mutator(expr, &context);
}

static void sql_inline_error_callback(void *arg)
{
    auto *callback_arg = static_cast<inline_error_callback_arg *>(arg);
    int syntaxerrposition = geterrposition();
    // A position counts characters in the function body, not in the user's statement. It is moved
    // to the internal position with the body as internal query, so the marker points into the
    // right text.
    if (syntaxerrposition > 0) {
        errposition(0);
        internalerrposition(syntaxerrposition);
        internalerrquery(callback_arg->prosrc);
    }
    errcontext("SQL function \"%s\" during inlining", callback_arg->proname);
}

// Replaces a call with the body's single expression, or returns null to leave the call as it is.
// The cheap tests on the catalog row come first; the body is parsed only when they all pass. The
// parse happens in a scratch context, from which only the final expression is copied.
static Expr *inline_function(Oid funcid, Oid result_type, Oid result_collid, Oid input_collid, List *args,
                             FuncRow *func_row, const_fold_context *context)
{
    // A security definer function must run as its owner, and a set or anonymous record cannot be a
    // plain scalar expression, so these keep their call.
    if (func_row->prolang != SQLlanguageId_ ||
        func_row->prosecdef || func_row->proretset ||
        func_row->prorettype == RECORDOID_)
        return nullptr;
    if (func_row->has_config)
        return nullptr;
    /* a stand-in row has no body to parse */
    if (func_row->tuple == nullptr)
        return nullptr;
    int pronargs = func_row->pronargs;
    if (pronargs != list_length(args))
        return nullptr;
    // A recursive function would be expanded without end. Its inner call stays a normal call and
    // is carried out at run time.
    if (list_member_oid(context->active_fns, funcid))
        return nullptr;
    // After inlining there is no call left at which the right to execute could be checked, so it
    // is checked here. On refusal the call stays and the usual error appears at execution.
    if (qx_proc_aclcheck(funcid, GetUserId(), ACL_EXECUTE) != ACLCHECK_OK)
        return nullptr;
    // A hook that wants to observe this function would never see it if the call disappeared.
    if (needs_fmgr_hook != nullptr && needs_fmgr_hook(funcid))
        return nullptr;

    const bool funcstrict = func_row->proisstrict;
    const char funcvolatile = func_row->provolatile;

    // Done before the switch to the scratch context, so that the name and body used by the error
    // callback do not live in memory that is deleted first.
    read_func_texts(func_row);
    MemoryContext mycxt = AllocSetContextCreate(CurrentMemoryContext, "inline_function", INLINE_CONTEXT_SIZES[0],
                                                INLINE_CONTEXT_SIZES[1], INLINE_CONTEXT_SIZES[2]);
    MemoryContext oldcxt = MemoryContextSwitchTo(mycxt);

    if (func_row->prosrc == nullptr)
        elog(ERROR, "null prosrc for function %u", funcid);
    inline_error_callback_arg callback_arg{func_row->proname, func_row->prosrc};
    ErrorContextScope sqlerrcontext(sql_inline_error_callback, &callback_arg);

    /* Every refusal from here on gives back the context and the error context. */
    auto fail = [&]() -> Expr * {
        MemoryContextSwitchTo(oldcxt);
        MemoryContextDelete(mycxt);
        sqlerrcontext.pop();
        return nullptr;
    };

    FuncExpr *fexpr = makeFuncExpr(funcid, result_type, args, result_collid, input_collid, COERCIONFORM_DONTCARE);
    fexpr->funcretset = false;
    // Gives the parser the actual argument types and the input collation, so that polymorphic
    // parameters in the body resolve as in this call.
    SQLFunctionParseInfoPtr pinfo = prepare_sql_fn_parse_info(func_row->tuple, (Node *) fexpr, input_collid);

    List *raw_parsetree_list = qx_parse_query(callback_arg.prosrc);
    if (list_length(raw_parsetree_list) != 1)
        return fail();
    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = callback_arg.prosrc;
    sql_fn_parser_setup(pstate, pinfo);
    Query *querytree = transformTopLevelStmt(pstate, (Node *) linitial(raw_parsetree_list));
    free_parsestate(pstate);

    // Only SELECT expression, without FROM, WHERE, grouping, sorting, limits, sub-selects or the
    // like, can stand in place of the call. The single target entry matters as well, because the
    // call yields one value.
    if (!IsA(querytree, Query) || querytree->commandType != CommandType::Select || querytree->utilityStmt != nullptr ||
        querytree->hasAggs || querytree->hasWindowFuncs || querytree->hasSubLinks || querytree->cteList != NIL ||
        querytree->rtable != NIL || querytree->jointree == nullptr || querytree->jointree->fromlist != NIL ||
        querytree->jointree->quals != nullptr || querytree->groupClause != NIL || querytree->havingQual != nullptr ||
        querytree->windowClause != NIL || querytree->distinctClause != NIL || querytree->sortClause != NIL ||
        querytree->limitOffset != nullptr || querytree->limitCount != nullptr ||
        querytree->setOperations != nullptr || list_length(querytree->targetList) != 1)
        return fail();

    if (check_sql_fn_retval(funcid, result_type, list_make1(querytree), nullptr, nullptr))
        return fail(); /* a whole row: not an expression */

    Node *newexpr = (Node *) ((TargetEntry *) linitial(querytree->targetList))->expr;
    if (expression_returns_set(newexpr))
        return fail();
    // The body must not be less stable than the function claims to be. Otherwise a call folded or
    // moved on the strength of its label would behave differently once it is replaced.
    if (funcvolatile == PROVOLATILE_IMMUTABLE && contain_mutable_functions(newexpr))
        return fail();
    if (funcvolatile == PROVOLATILE_STABLE && contain_volatile_functions(newexpr))
        return fail();
    // A strict function returns null for a null argument without running. The body may take its
    // place only if it does the same by itself; coalesce($1, 0), for example, is refused.
    if (funcstrict && contain_nonstrict_functions(newexpr))
        return fail();

    // One element more than needed avoids an empty allocation for a function without parameters;
    // zeroed memory starts the counts.
    int *usecounts = palloc0_array<int>(pronargs + 1);
    newexpr = substitute_actual_parameters(newexpr, pronargs, args, usecounts);

    int i = 0;
    ListItem *arg;
    foreach (arg, args) {
        Node *param = (Node *) lfirst(arg);
        if (usecounts[i] == 0) {
            /* an unused parameter: a strict function would have given null for a null argument */
            if (funcstrict)
                return fail();
        } else if (usecounts[i] != 1) {
            /* evaluated more than once: only cheap, stable, sub-plan free arguments */
            if (contain_subplans(param))
                return fail();
            // The limit is ten operator costs in total, so a simple x + 1 may be repeated while an
            // expensive function call may not. Repeating it would cost more than the saved call.
            EvalCost eval_cost;
            cost_qual_eval(&eval_cost, list_make1(param), nullptr);
            if (eval_cost.startup + eval_cost.per_tuple > 10 * cpu_operator_cost)
                return fail();
            if (contain_volatile_functions(param))
                return fail();
        }
        i++;
    }

    MemoryContextSwitchTo(oldcxt);
    // The copy must be made in the caller's context before the scratch one is deleted. It also
    // separates arguments used several times, which until now were shared nodes in the tree.
    newexpr = (Node *) copyObject(newexpr);
    MemoryContextDelete(mycxt);

    // The call promised a collation to the nodes above it. If the body's expression would show
    // another, a COLLATE node restores the promised one, and the folding below reduces it where
    // possible.
    if (OidIsValid(result_collid)) {
        Oid exprcoll = exprCollation(newexpr);
        if (OidIsValid(exprcoll) && exprcoll != result_collid) {
            CollateExpr *newnode = makeNode(CollateExpr);
            newnode->arg = (Expr *) newexpr;
            newnode->collOid = result_collid;
            newnode->location = -1;
            newexpr = (Node *) newnode;
        }
    }

    // The finished plan no longer mentions the function, so the dependency is recorded explicitly;
    // without it a redefined function would leave an outdated plan in use.
    if (context->root != nullptr)
        record_plan_function_dependency(context->root, funcid);

    // The new expression is folded again, since the arguments may now meet constants or further
    // inlinable calls of the body. The OID stays on the list just for this step, so a later
    // separate call of the same function can still be inlined.
    context->active_fns = lcons_oid(funcid, context->active_fns);
    newexpr = eval_const_expressions_mutator(newexpr, context);
    context->active_fns = list_delete_first(context->active_fns);

    sqlerrcontext.pop();
    return (Expr *) newexpr;
}

namespace {

struct inline_srf_params_context {
    int nargs;
    List *args;
    // Starts at 1 because the body itself will be a subquery of the caller, and goes up by one
    // within each nested query.
    int sublevels_up; /* how deep below the function's body the walk is */
};

Node *substitute_actual_srf_parameters_mutator(Node *node, void *ctx)
{
    auto *context = static_cast<inline_srf_params_context *>(ctx);
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Query)) {
        // Raised before and lowered after the nested query, so siblings are visited with the right
        // depth. An argument that refers to a caller's column at level 0 becomes level 1 in the
        // body's own expressions and level 2 in a sub-select of the body.
        context->sublevels_up++;
        Node *result = (Node *) query_tree_mutator((Query *) node, substitute_actual_srf_parameters_mutator, ctx, 0);
        context->sublevels_up--;
        return result;
    }
    if (IsA(node, Param)) {
        Param *param = (Param *) node;
        if (param->paramkind == PARAM_EXTERNAL) {
            if (param->paramid <= 0 || param->paramid > context->nargs)
                elog(ERROR, "invalid paramid: %d", param->paramid);
            /* The body becomes a subquery one level below the caller: outer references go one further. */
            Node *arg = (Node *) copyObject(list_nth(context->args, param->paramid - 1));
            // Changes the Vars in place, hence the copy above: the same argument may be used at
            // several depths, each needing its own adjustment.
            IncrementVarSublevelsUp(arg, context->sublevels_up, 0);
            return arg;
        }
    }
    return expression_tree_mutator(node, substitute_actual_srf_parameters_mutator, ctx);
}

Query *substitute_actual_srf_parameters(Query *expr, int nargs, List *args)
{
    inline_srf_params_context context{nargs, args, 1};
    return query_tree_mutator(expr, substitute_actual_srf_parameters_mutator, &context, 0);
}

/* The non-junk target entries' types equal the column types, pairwise and to the end of both. */
bool tlist_matches_coltypelist(List *tlist, List *coltypelist)
{
    // Walks both lists in step. Target types (int4, text) against columns (int4) fail at the
    // second entry; (int4) against (int4, text) passes the loop but leaves a column over, which
    // the final test catches.
    const ListItem *clistitem = list_head(coltypelist);
    const ListItem *tl;
    foreach (tl, tlist) {
        auto *tle = (TargetEntry *) lfirst(tl);
        if (tle->resjunk)
            continue;
        if (clistitem == nullptr)
            return false;
        Oid coltype = lfirst_oid(clistitem);
        clistitem = lnext(clistitem);
        if (exprType((Node *) tle->expr) != coltype)
            return false;
    }
    return clistitem == nullptr;
}

} // namespace

// Returns the function body as a query that can replace the function scan, or null to keep the
// scan; the range table entry is not changed here. Since the body becomes part of the outer query,
// its conditions and joins can be planned together with the rest.
Query *inline_set_returning_function(PlannerInfo *root, RangeTblEntry *rte)
{
    Assert(rte->rtekind == RE_FUNCTION);
    // Unlike inline_function this routine keeps no list of active functions, so the stack check is
    // its own guard against running too deep.
    check_stack_depth();

    if (rte->funcexpr == nullptr || !IsA(rte->funcexpr, FuncExpr))
        return nullptr;
    FuncExpr *fexpr = (FuncExpr *) rte->funcexpr;
    Oid func_oid = fexpr->funcid;
    if (!fexpr->funcretset)
        return nullptr;
    /* Inlining could evaluate a volatile argument more or fewer times than the scan would. */
    if (contain_volatile_functions((Node *) fexpr->args) || contain_subplans((Node *) fexpr->args))
        return nullptr;
    if (qx_proc_aclcheck(func_oid, GetUserId(), ACL_EXECUTE) != ACLCHECK_OK)
        return nullptr;
    if (needs_fmgr_hook != nullptr && needs_fmgr_hook(func_oid))
        return nullptr;

    FuncRow func_row;
    if (!fetch_func_row(func_oid, &func_row))
        elog(ERROR, "cache lookup failed for function %u", func_oid);
    // Each way out after this point must release the row: the early refusal calls this directly,
    // the later ones through fail, and success calls it at the end.
    auto release_row = [&func_row]() {
        if (func_row.tuple != nullptr)
            ReleaseSysCache(func_row.tuple);
    };
    // A strict function returns no rows for a null argument without running its body, which the
    // inlined query would not reproduce. Volatile functions, those running as their owner and
    // those with settings of their own also keep their separate execution.
    if (func_row.tuple == nullptr || func_row.prolang != SQLlanguageId_ || func_row.proisstrict ||
        func_row.provolatile == PROVOLATILE_VOLATILE || func_row.prosecdef || !func_row.proretset ||
        func_row.has_config) {
        release_row();
        return nullptr;
    }

    read_func_texts(&func_row);
    MemoryContext mycxt = AllocSetContextCreate(CurrentMemoryContext, "inline_set_returning_function",
                                                INLINE_CONTEXT_SIZES[0], INLINE_CONTEXT_SIZES[1],
                                                INLINE_CONTEXT_SIZES[2]);
    MemoryContext oldcxt = MemoryContextSwitchTo(mycxt);

    /* Dependencies recorded while the arguments are folded are caught here and kept only on success. */
    List *saveInvalItems = root->glob->invalItems;
    // The list is emptied before the arguments are folded, so new entries can be told from old
    // ones. New entries are allocated in the scratch context and would dangle after its deletion;
    // fail therefore puts the old list back.
    root->glob->invalItems = NIL;

    if (func_row.prosrc == nullptr)
        elog(ERROR, "null prosrc for function %u", func_oid);
    inline_error_callback_arg callback_arg{func_row.proname, func_row.prosrc};
    ErrorContextScope sqlerrcontext(sql_inline_error_callback, &callback_arg);

    auto fail = [&]() -> Query * {
        MemoryContextSwitchTo(oldcxt);
        root->glob->invalItems = saveInvalItems;
        MemoryContextDelete(mycxt);
        sqlerrcontext.pop();
        release_row();
        return nullptr;
    };

    /* Named and default arguments into position. */
    fexpr = (FuncExpr *) eval_const_expressions(root, (Node *) fexpr);
    // Folding may have returned something other than this call, and a count that differs from
    // pronargs would break the substitution of parameters by position.
    if (!IsA(fexpr, FuncExpr) || fexpr->funcid != func_oid || list_length(fexpr->args) != func_row.pronargs)
        return fail();

    // Uses the call as folded above, so the parser sees the types of all arguments, defaults
    // included. It needs the cached tuple, which is therefore released only at the very end.
    SQLFunctionParseInfoPtr pinfo = prepare_sql_fn_parse_info(func_row.tuple, (Node *) fexpr, fexpr->inputcollid);

    List *raw_parsetree_list = qx_parse_query(callback_arg.prosrc);
    if (list_length(raw_parsetree_list) != 1)
        return fail();
    List *querytree_list = qx_analyze_and_rewrite_params(
        (Node *) linitial(raw_parsetree_list), callback_arg.prosrc,
        [](ParseState *pstate, void *arg) { sql_fn_parser_setup(pstate, static_cast<SQLFunctionParseInfoPtr>(arg)); },
        pinfo);
    // Rewrite rules can turn one statement into several or none; only a single resulting query can
    // stand in a FROM clause.
    if (list_length(querytree_list) != 1)
        return fail();
    Query *querytree = (Query *) linitial(querytree_list);
    if (!IsA(querytree, Query) || querytree->commandType != CommandType::Select || querytree->utilityStmt != nullptr)
        return fail();

    // Asks the result check to report whether the body's columns would need casts or fillers to
    // fit the declared type. Such a body is not taken, because its target list would have to be
    // altered.
    bool modifyTargetList = false;
    bool returns_row = check_sql_fn_retval(func_oid, fexpr->funcresulttype, querytree_list, &modifyTargetList, nullptr);
    if (modifyTargetList)
        return fail();
    if (!returns_row) {
        /* A scalar body under a row result type would need the scan's own wrapping. */
        if (get_typtype(fexpr->funcresulttype) == TYPTYPE_COMPOSITE || fexpr->funcresulttype == RECORDOID_)
            return fail();
    } else if (fexpr->funcresulttype == RECORDOID_ &&
               get_func_result_type(func_oid, nullptr, nullptr) == RESULT_RECORD &&
               !tlist_matches_coltypelist(querytree->targetList, rte->funccoltypes)) {
        return fail();
    }

    // Runs after all checks, as from here on the query contains the caller's expressions in place
    // of parameters.
    querytree = substitute_actual_srf_parameters(querytree, func_row.pronargs, fexpr->args);

    MemoryContextSwitchTo(oldcxt);
    querytree = (Query *) copyObject(querytree);
    // The old entries are followed by copies of the new ones. The copies are made in the caller's
    // context, which is why this comes after the switch back and before the scratch context is
    // deleted.
    root->glob->invalItems = list_concat(saveInvalItems, (List *) copyObject(root->glob->invalItems));
    MemoryContextDelete(mycxt);
    sqlerrcontext.pop();
    release_row();

    // The function itself is recorded last, only on success, so that a change to it invalidates
    // the plan that now contains its body.
    record_plan_function_dependency(root, func_oid);
    return querytree;
}
