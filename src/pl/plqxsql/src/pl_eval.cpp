// PL/qxSQL expressions: each is the kept plan of its query with the
// variables it names bound as parameters, made again when a record's row
// type changed under it; a plan of one target without tables is evaluated
// directly, without the executor.
#include "corvex.h"

#include "pl_exec.h"

#include "access/xact.h"
#include "executor/executor.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/planner.h"
#include "qxmaster/qxstat.h"
#include "utils/datum.h"
#include "utils/lsyscache.h"
#include "utils/plancache.h"
#include "utils/scope_restore.h"
#include "utils/snapmgr.h"

/*
 * A direct call: the function, its frame with the constants in place, and
 * per argument the variable's datum (-1: a constant) and the type the plan
 * took it with. One allocation, apart from the expression (which most
 * bodies evaluate once).
 */
struct PlDirectCall {
    ResolvedFunction fn;
    int *dnos;
    Oid *types;
    FunctionCallFrame frame;
};

bool plqx_typed_shortcuts = true;

namespace plqx __attribute__((visibility("hidden"))) {

/* ---- plans ---- */

/* Sets the entries of the variables the plan uses to their current values and types. */
static void fill_params(PlExecState *estate, const PlExpr *expr, ParamList params)
{
    for (int i = 0; i < expr->nparams; i++) {
        int dno = expr->paramnos[i];
        ParamEntry *prm = &params->entries[dno];
        PlDatum *d = datum(estate, dno);
        if (d->kind == PlDatumKind::RecField) {
            field_value(estate, d, &prm->value, &prm->isnull, &prm->type);
        } else {
            datum_value(estate, dno, &prm->value, &prm->isnull);
            prm->type = plqx_datum_type(estate, dno).type;
        }
        prm->flags = PARAM_FLAG_CONST;
    }
}

/* A list with room for the variables the plan uses (numbered by datum, up to the highest), in the current context. */
static ParamList new_params(const PlExpr *expr)
{
    int n = 1;
    for (int i = 0; i < expr->nparams; i++)
        if (expr->paramnos[i] >= n)
            n = expr->paramnos[i] + 1;
    ParamList params = static_cast<ParamList>(palloc0(ParamListSize(n)));
    params->count = n;
    params->setup_hook = plqx_parser_setup;
    params->setup_arg = const_cast<PlExpr *>(expr);
    return params;
}

/* The variables the plan uses, as a parameter list in the current context. */
ParamList build_params(PlExecState *estate, PlExpr *expr)
{
    ParamList params = new_params(expr);
    fill_params(estate, expr, params);
    return params;
}

/*
 * The fast path's kept list refilled: a scalar variable's type is its
 * declared one, which a plan made again for another type (a CASE's test
 * value) comes with a new list for; the value and its nullness are read
 * straight.
 */
static inline void refill_simple_params(PlExecState *estate, const PlExpr *expr, ParamList params)
{
    if (!expr->simple_vars_only) {
        fill_params(estate, expr, params);
        return;
    }
    for (int i = 0; i < expr->nparams; i++) {
        int dno = expr->paramnos[i];
        const PlDatum *d = datum(estate, dno);
        ParamEntry *prm = &params->entries[dno];
        prm->value = d->value;
        prm->isnull = d->isnull;
        prm->type = d->declared.type;
    }
}

/*
 * Whether the plan still fits the variables: a record's row type may have
 * changed since the plan was made (a FOR loop over another query, say).
 * The fields of records of declared types are looked at again only after
 * a relation's invalidation.
 */
static bool plan_fits(PlExecState *estate, PlExpr *expr)
{
    if (!SPI_plan_is_valid(expr->plan))
        return true; /* the plan cache re-analyses it anyway */
    if (expr->fits_gen == rowtype_generation())
        return true;
    bool declared_only = true;
    for (int i = 0; i < expr->nparams; i++) {
        PlDatum *d = datum(estate, expr->paramnos[i]);
        if (d->kind != PlDatumKind::RecField && !(d->kind == PlDatumKind::Rec && d->declared.type == RECORDOID))
            continue;
        if (d->kind == PlDatumKind::Rec || datum(estate, d->recparent)->declared.type == RECORDOID)
            declared_only = false;
        /* an unassigned record raises its error when the plan is made again */
        if (d->kind == PlDatumKind::Rec ? d->isnull : datum(estate, d->recparent)->isnull &&
                                                          datum(estate, d->recparent)->declared.type == RECORDOID)
            return false;
        PlTypeSpec now = plqx_datum_type(estate, d->dno);
        if (now.type != expr->paramtypes[i] || now.typmod != expr->paramtypmods[i])
            return false;
    }
    expr->fits_gen = declared_only ? rowtype_generation() : 0;
    return true;
}

void ensure_plan(PlExecState *estate, PlExpr *expr, int cursor_options)
{
    if (expr->plan != nullptr && !plan_fits(estate, expr)) {
        /* records involved: analysed again against their current row types */
        expr->simple_checked = false;
        SPI_freeplan(expr->plan);
        expr->plan = nullptr;
        expr->nparams = 0;
    }
    if (expr->plan == nullptr)
        plqx_prepare_plan(estate, expr, cursor_options);
}

/*
 * Whether the expression casts to a domain: its state reads the domain's
 * constraints when made, and a constraint added later makes no plan
 * invalid, so such an expression is evaluated as a query, which reads them
 * at each execution.
 */
bool casts_to_domain(Node *node, void *)
{
    if (node == nullptr)
        return false;
    if (IsA(node, CoerceToDomain))
        return true;
    return expression_tree_walker(node, casts_to_domain, nullptr);
}

/* The plan's one target, where the plan is a Result of one value without tables, quals or sub-plans; else null. */
static TargetEntry *simple_target(CachedPlan *cplan)
{
    if (list_length(cplan->stmt_list) != 1)
        return nullptr;
    Node *st = static_cast<Node *>(linitial(cplan->stmt_list));
    if (!IsA(st, PlannedStmt))
        return nullptr;
    auto *ps = reinterpret_cast<PlannedStmt *>(st);
    Plan *plan = ps->planTree;
    if (ps->commandType != CommandType::Select || plan == nullptr || !IsA(plan, Result))
        return nullptr;
    if (plan->lefttree != nullptr || plan->righttree != nullptr || plan->qual != NIL ||
        reinterpret_cast<Result *>(plan)->resconstantqual != nullptr || plan->initPlan != NIL || ps->subplans != NIL ||
        list_length(plan->targetlist) != 1 || ps->hasReturning || ps->rowMarks != NIL)
        return nullptr;
    auto *tle = static_cast<TargetEntry *>(linitial(plan->targetlist));
    if (tle->resjunk || expression_returns_set(reinterpret_cast<Node *>(tle->expr)) ||
        casts_to_domain(reinterpret_cast<Node *>(tle->expr), nullptr))
        return nullptr;
    return tle;
}

/* Forgets the direct call of an expression's former plan. */
static void drop_direct_call(PlExpr *expr)
{
    expr->simple_runs = 0;
    if (expr->direct != nullptr) {
        pfree(expr->direct);
        expr->direct = nullptr;
    }
}

/* Arms the direct call where the simple expression is one function or operator over scalar variables and constants. */
static void prepare_direct_call(PlExpr *expr)
{
    Node *node = reinterpret_cast<Node *>(expr->simple_expr);
    Oid funcid;
    Oid collation;
    List *args;
    if (IsA(node, OpExpr)) {
        auto *op = reinterpret_cast<OpExpr *>(node);
        funcid = op->opfuncid;
        collation = op->inputcollid;
        args = op->args;
    } else if (IsA(node, FuncExpr)) {
        auto *fe = reinterpret_cast<FuncExpr *>(node);
        funcid = fe->funcid;
        collation = fe->inputcollid;
        args = fe->args;
    } else {
        return;
    }
    int nargs = list_length(args);
    if (!expr->simple_vars_only || !OidIsValid(funcid) || nargs > FUNC_MAX_ARGS)
        return;
    ListItem *lc;
    foreach (lc, args) {
        Node *arg = static_cast<Node *>(lfirst(lc));
        if (!IsA(arg, Const) && !(IsA(arg, Param) && reinterpret_cast<Param *>(arg)->paramkind == PARAM_EXTERNAL))
            return;
    }
    auto *dc = static_cast<PlDirectCall *>(MemoryContextAlloc(
        expr->func->fn_cxt, sizeof(PlDirectCall) + (sizeof(int) + sizeof(Oid)) * size_t(nargs)));
    fmgr_info_cxt(funcid, &dc->fn, expr->func->fn_cxt);
    if (dc->fn.returns_set) {
        pfree(dc);
        return;
    }
    dc->fn.call_expr = node;
    /* only the first nargs arguments of the frame are read */
    InitFunctionCallFrame(dc->frame, &dc->fn, int16(nargs), collation, nullptr, nullptr);
    dc->dnos = reinterpret_cast<int *>(dc + 1);
    dc->types = reinterpret_cast<Oid *>(dc->dnos + nargs);
    int i = 0;
    foreach (lc, args) {
        Node *arg = static_cast<Node *>(lfirst(lc));
        if (IsA(arg, Const)) {
            dc->frame.args[i] = reinterpret_cast<Const *>(arg)->constvalue;
            dc->frame.arg_nulls[i] = reinterpret_cast<Const *>(arg)->constisnull;
            dc->dnos[i] = -1;
            dc->types[i] = InvalidOid;
        } else {
            dc->dnos[i] = reinterpret_cast<Param *>(arg)->paramid - 1;
            dc->types[i] = reinterpret_cast<Param *>(arg)->paramtype;
        }
        i++;
    }
    expr->direct = dc;
}

/*
 * Whether the expression takes the fast path; looked at again once its plan
 * was made again, or for another user (SET ROLE), whose right to call its
 * functions the executor's first calls check again.
 */
static bool check_simple(PlExpr *expr, CachedPlanSource *source)
{
    if (expr->simple_checked && (!source->is_valid || source != expr->simple_source ||
                                 source->generation != expr->simple_generation ||
                                 (expr->simple_plan != nullptr && !expr->simple_plan->is_valid) ||
                                 expr->simple_user != GetUserId()))
        expr->simple_checked = false;
    if (expr->simple_checked)
        return expr->is_simple;
    expr->simple_checked = true;
    expr->is_simple = false;
    if (expr->simple_plan != nullptr) {
        ReleaseCachedPlan(expr->simple_plan, false);
        expr->simple_plan = nullptr;
    }
    if (expr->simple_params != nullptr) {
        pfree(expr->simple_params);
        expr->simple_params = nullptr;
    }
    drop_direct_call(expr);
    if (!source->is_valid)
        return false;
    CachedPlan *cplan = GetCachedPlan(source, nullptr, false);
    expr->simple_source = source;
    expr->simple_user = GetUserId();
    expr->simple_generation = source->generation;
    TargetEntry *tle = simple_target(cplan);
    if (tle == nullptr) {
        ReleaseCachedPlan(cplan, false);
        return false;
    }
    expr->simple_expr = tle->expr;
    expr->simple_type = exprType(reinterpret_cast<Node *>(tle->expr));
    expr->simple_typmod = exprTypmod(reinterpret_cast<Node *>(tle->expr));
    expr->simple_mutable = contain_mutable_functions(reinterpret_cast<Node *>(tle->expr));
    get_typlenbyval(expr->simple_type, &expr->simple_typlen, &expr->simple_typbyval);
    expr->simple_vars_only = true;
    for (int i = 0; i < expr->nparams; i++)
        if (expr->func->datums[expr->paramnos[i]]->kind != PlDatumKind::Var)
            expr->simple_vars_only = false;
    /* held while the expression is in use, so the tree stays valid */
    expr->simple_plan = cplan;
    MemoryContext old = MemoryContextSwitchTo(expr->func->fn_cxt);
    expr->simple_state = ExecInitExpr(expr->simple_expr, nullptr);
    MemoryContextSwitchTo(old);
    expr->is_simple = true;
    return true;
}

static PlValue eval_by_query(PlExecState *estate, PlExpr *expr);

/*
 * What a function that is not immutable reads must include what this call
 * wrote before, as the same expression run as a query would: the command
 * counter advanced and a snapshot as SPI takes for a statement of a
 * read-write function (the abort of an error pops it). True when pushed.
 */
static inline bool push_statement_snapshot(PlExecState *estate, const PlExpr *expr)
{
    if (estate->readonly || !expr->simple_mutable)
        return false;
    CommandCounterIncrement();
    PushActiveSnapshot(GetTransactionSnapshot());
    UpdateActiveSnapshotCommandId();
    return true;
}

/* What simple_eval set for an evaluation, put back when an error leaves it (one step, not three). */
static void end_simple_eval(void *target, uintptr_t saved_params)
{
    static_cast<PlExpr *>(target)->simple_in_use = false;
    session_econtext()->externParams = reinterpret_cast<ParamList>(saved_params);
    SPI_pop();
}

/* The same for a direct call, which sets no parameters. */
static void end_direct_eval(void *target, uintptr_t)
{
    static_cast<PlExpr *>(target)->simple_in_use = false;
    SPI_pop();
}

/*
 * Whether the fast path's plan is known to be current without looking
 * further: nothing invalidated it or the source it was checked against, no
 * row type moved since the variables were last found to fit it, and the
 * user is the one it was checked for. Else
 * ensure_plan and check_simple look again.
 */
static inline bool simple_current(const PlExpr *expr)
{
    return expr->simple_checked && expr->is_simple && !expr->simple_in_use && expr->plan != nullptr &&
           expr->simple_source->is_valid && expr->simple_plan->is_valid &&
           expr->simple_source->generation == expr->simple_generation && expr->fits_gen == rowtype_generation() &&
           expr->simple_user == GetUserId();
}

/*
 * The armed direct call: the arguments read from the variables, a strict
 * function's null result for a null one without the call, and around the
 * call what the executor's evaluation has (the snapshot of a function that
 * is not immutable, the SPI level and its recovery step). False, nothing
 * done, where the executor must make it: the function's calls are counted,
 * or a variable's type is no longer the plan's (its error is the
 * executor's).
 */
static bool direct_eval(PlExecState *estate, PlExpr *expr, PlValue *out)
{
    PlDirectCall *dc = expr->direct;
    if (unlikely(qxstat_track_functions > int(dc->fn.stats_level)))
        return false;
    FunctionCallFrame *frame = &dc->frame;
    bool anynull = false;
    for (int i = 0; i < frame->arg_count; i++) {
        int dno = dc->dnos[i];
        if (dno < 0) {
            anynull |= frame->arg_nulls[i];
            continue;
        }
        const PlDatum *d = datum(estate, dno);
        if (unlikely(d->declared.type != dc->types[i]))
            return false;
        frame->args[i] = d->value;
        frame->arg_nulls[i] = d->isnull;
        anynull |= d->isnull;
    }
    if (anynull && dc->fn.is_strict) {
        out->value = 0;
        out->isnull = true;
        return true;
    }
    bool snapshot_pushed = push_statement_snapshot(estate, expr);
    qx_push_recovery_step(end_direct_eval, expr, 0);
    SPI_push();
    expr->simple_in_use = true;
    frame->is_null = false;
    out->value = FunctionCallInvoke(frame);
    out->isnull = frame->is_null;
    expr->simple_in_use = false;
    qx_pop_recovery_step();
    SPI_pop();
    if (snapshot_pushed)
        PopActiveSnapshot();
    return true;
}

/*
 * The fast path: an expression planned to a single Result without tables,
 * quals or sub-plans is evaluated directly instead of through the executor,
 * with the parameters of its kept list; the value is left where the
 * evaluation put it (the statement context, a variable, the plan).
 */
static void simple_eval(PlExecState *estate, PlExpr *expr, PlValue *out)
{
    out->type = expr->simple_type;
    out->typmod = expr->simple_typmod;
    if (expr->direct != nullptr && direct_eval(estate, expr, out))
        return;
    bool alone = IsA(expr->simple_expr, Param) && reinterpret_cast<Param *>(expr->simple_expr)->paramkind == PARAM_EXTERNAL;
    if (alone && expr->simple_vars_only) {
        /* a scalar variable alone: its value as it is */
        const PlDatum *d = datum(estate, reinterpret_cast<Param *>(expr->simple_expr)->paramid - 1);
        out->value = d->value;
        out->isnull = d->isnull;
        return;
    }
    /* the first evaluations' list in the statement context, like the query's */
    ParamList params = expr->simple_params;
    if (params != nullptr)
        refill_simple_params(estate, expr, params);
    else
        params = build_params(estate, expr);
    if (alone) {
        /* a record or a record's field alone */
        const ParamEntry &prm = params->entries[reinterpret_cast<Param *>(expr->simple_expr)->paramid - 1];
        out->value = prm.value;
        out->isnull = prm.isnull;
        return;
    }
    ExprContext *econtext = session_econtext();
    bool snapshot_pushed = push_statement_snapshot(estate, expr);
    /*
     * Functions the expression calls may connect to SPI themselves. What is
     * set here is taken back however the evaluation ends (the snapshot
     * apart: the abort of an error pops it); for an error, by the recovery
     * point that catches it, so that an error raised in a function the
     * expression calls and caught further out crosses this frame without
     * stopping.
     */
    ParamList saved_params = econtext->externParams;
    qx_push_recovery_step(end_simple_eval, expr, reinterpret_cast<uintptr_t>(saved_params));
    SPI_push();
    econtext->externParams = params;
    expr->simple_in_use = true;
    out->value = ExecEvalExpr(expr->simple_state, econtext, &out->isnull, nullptr);
    expr->simple_in_use = false;
    econtext->externParams = saved_params;
    qx_pop_recovery_step();
    SPI_pop();
    if (snapshot_pushed)
        PopActiveSnapshot();
    /* the executor made the first calls, checking the right to it: from the third on they are made directly */
    if (expr->simple_runs < 2 && ++expr->simple_runs == 2) {
        expr->simple_params = static_cast<ParamList>(MemoryContextAllocZero(expr->func->fn_cxt, ParamListSize(params->count)));
        memcpy(expr->simple_params, params, offsetof(ParamListData, entries));
        prepare_direct_call(expr);
    }
}

/* Evaluates a one-column, at most one-row expression; the value lives in the statement context. */
PlValue eval_expr(PlExecState *estate, PlExpr *expr)
{
    PlValue r{};
    if (!simple_current(expr)) {
        ensure_plan(estate, expr, 0);
        /* what planning and checking leave behind goes with the statement */
        MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
        bool simple = list_length(expr->plan->plancache_list) == 1 &&
                      check_simple(expr, static_cast<CachedPlanSource *>(linitial(expr->plan->plancache_list))) &&
                      !expr->simple_in_use;
        MemoryContextSwitchTo(old);
        if (!simple)
            return eval_by_query(estate, expr);
    }
    MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
    simple_eval(estate, expr, &r);
    /* a value by reference may be a variable's or the plan's: the caller's copy in the statement context */
    if (!r.isnull && !expr->simple_typbyval)
        r.value = datumCopy(r.value, false, expr->simple_typlen);
    MemoryContextSwitchTo(old);
    return r;
}

/* The expression run as a query through SPI, its variables in a list of its own. */
static PlValue eval_by_query(PlExecState *estate, PlExpr *expr)
{
    PlValue r{};
    MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
    ParamList params = build_params(estate, expr);
    MemoryContextSwitchTo(old);
    int rc = SPI_execute_plan_with_paramlist(expr->plan, params, estate->readonly, 2);
    if (rc != SPI_OK_SELECT)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("query \"%s\" did not return data", expr->query)));
    TupleDesc tupdesc = SPI_tuptable->tupdesc;
    if (tupdesc->natts != 1)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg_plural("query \"%s\" returned %d column", "query \"%s\" returned %d columns",
                                      uint64(tupdesc->natts), expr->query, tupdesc->natts)));
    if (SPI_processed > 1)
        ereport(ERROR, (errcode(ERRCODE_CARDINALITY_VIOLATION),
                        errmsg("query \"%s\" returned more than one row", expr->query)));
    r.type = tupdesc->attrs[0]->atttypid;
    r.typmod = tupdesc->attrs[0]->atttypmod;
    if (SPI_processed == 0) {
        r.isnull = true;
        r.value = 0;
    } else {
        r.value = SPI_getbinval(SPI_tuptable->vals[0], tupdesc, 1, &r.isnull);
        if (!r.isnull) {
            old = MemoryContextSwitchTo(estate->stmt_cxt);
            r.value = datumCopy(r.value, tupdesc->attrs[0]->attbyval, tupdesc->attrs[0]->attlen);
            MemoryContextSwitchTo(old);
        }
    }
    SPI_freetuptable(SPI_tuptable);
    return r;
}

bool eval_bool(PlExecState *estate, PlExpr *expr)
{
    auto [v, isnull, type, typmod] = eval_expr(estate, expr);
    if (!plqx_typed_shortcuts || type != BOOLOID) {
        MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
        v = cast_value(v, &isnull, type, typmod, BOOLOID, -1);
        MemoryContextSwitchTo(old);
    }
    bool result = !isnull && DatumGetBool(v);
    MemoryContextReset(estate->stmt_cxt);
    return result;
}

int32 eval_int(PlExecState *estate, PlExpr *expr, const char *what)
{
    auto [v, isnull, type, typmod] = eval_expr(estate, expr);
    if (!plqx_typed_shortcuts || type != INT4OID) {
        MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
        v = cast_value(v, &isnull, type, typmod, INT4OID, -1);
        MemoryContextSwitchTo(old);
    }
    if (isnull)
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("%s of FOR loop cannot be null", what)));
    return DatumGetInt32(v);
}

/* An expression's value as text ("<NULL>" for null, or null when null_ok and the value is null). */
char *eval_text(PlExecState *estate, PlExpr *expr, bool null_ok)
{
    auto [v, isnull, type, typmod] = eval_expr(estate, expr);
    if (isnull)
        return null_ok ? nullptr : pstrdup("<NULL>");
    if (expr->out_type != type) {
        Oid outfn;
        bool varlena;
        /* forgotten first: a failed look-up must not leave a half-filled function standing for the old type */
        expr->out_type = InvalidOid;
        getTypeOutputInfo(type, &outfn, &varlena);
        fmgr_info_cxt(outfn, &expr->out_fn, expr->func->fn_cxt);
        expr->out_type = type;
    }
    return OutputFunctionCall(&expr->out_fn, v);
}

} // namespace plqx
