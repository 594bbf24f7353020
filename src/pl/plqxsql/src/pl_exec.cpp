// The PL/qxSQL executor: runs a compiled function's statement tree for one
// call. Variables live in the call's SPI procedure memory; every
// expression and SQL statement runs as its kept plan with the variables it
// names bound as parameters; values are converted to their targets' types
// by the assignment casts.
#include "corvex.h"

#include "plqxsql.h"

#include "access/htup.h"
#include "access/tupconvert.h"
#include "commands/trigger.h"
#include "utils/rel.h"
#include "access/xact.h"
#include "utils/resowner.h"
#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/plannodes.h"
#include "optimizer/clauses.h"
#include "optimizer/planner.h"
#include "parser/parse_coerce.h"
#include "utils/array.h"
#include "utils/builtins_info.h"
#include "utils/datum.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/format_type.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/snapmgr.h"
#include "utils/typcache.h"
#include "utils/varlena.h"
#include "utils/tuplestore.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

namespace {

/*
 * Raised: a RAISE whose innermost recovery point is the one of its own
 * block's handlers (catch_point) finished its ERROR without the jump; the
 * statements return it straight up to that block, doing nothing on the way,
 * and the block handles the report as if it had been thrown. A caught RAISE
 * then costs no unwind.
 */
enum class Rc { Ok, Exit, Continue, Return, Raised };

/* ---- assignment casts, kept for the session ---- */

struct CastKey {
    Oid srctype;
    int32 srctypmod;
    Oid dsttype;
    int32 dsttypmod;
    bool operator<(const CastKey &o) const
    {
        return std::tie(srctype, srctypmod, dsttype, dsttypmod) <
               std::tie(o.srctype, o.srctypmod, o.dsttype, o.dsttypmod);
    }
};

struct CastEntry {
    ExprEvalState *state; /* null: no work needed */
    bool via_io;          /* no cast: through the types' text forms */
    ResolvedFunction outfunc;
    ResolvedFunction infunc;
    Oid typioparam;
};

std::map<CastKey, CastEntry *> *cast_cache = nullptr;
MemoryContext cast_cxt = nullptr;
ExprContext *cast_econtext = nullptr;

CastEntry *get_cast(Oid srctype, int32 srctypmod, Oid dsttype, int32 dsttypmod)
{
    if (cast_cache == nullptr) {
        cast_cxt = AllocSetContextCreate(TopMemoryContext, "PL/qxSQL casts", ALLOCSET_DEFAULT_MINSIZE,
                                         ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
        cast_cache = new std::map<CastKey, CastEntry *>();
    }
    CastKey key{srctype, srctypmod, dsttype, dsttypmod};
    auto found = cast_cache->find(key);
    if (found != cast_cache->end())
        return found->second;
    MemoryContext old = MemoryContextSwitchTo(cast_cxt);
    auto *entry = static_cast<CastEntry *>(palloc0(sizeof(CastEntry)));
    Param *param = makeNode(Param);
    param->paramkind = PARAM_EXTERNAL;
    param->paramid = 1;
    param->paramtype = srctype;
    param->paramtypmod = srctypmod;
    param->paramcollid = get_typcollation(srctype);
    param->location = -1;
    /* an untyped literal's value is its text: read as the target type */
    Node *cast = srctype == UNKNOWNOID ? nullptr
                                       : coerce_to_target_type(nullptr, reinterpret_cast<Node *>(param), srctype,
                                                               dsttype, dsttypmod, CAST_ASSIGNMENT,
                                                               COERCIONFORM_IMPLICIT_CAST, -1);
    if (cast == nullptr) {
        /* no assignment cast: the text form of the value read as the target type */
        entry->via_io = true;
        Oid outfn, infn;
        bool varlena;
        getTypeOutputInfo(srctype, &outfn, &varlena);
        getTypeInputInfo(dsttype, &infn, &entry->typioparam);
        fmgr_info_cxt(outfn, &entry->outfunc, cast_cxt);
        fmgr_info_cxt(infn, &entry->infunc, cast_cxt);
    } else if (!IsA(cast, Param)) {
        Expr *planned = expression_planner(reinterpret_cast<Expr *>(cast));
        entry->state = ExecInitExpr(planned, nullptr);
    }
    if (cast_econtext == nullptr)
        cast_econtext = CreateStandaloneExprContext();
    MemoryContextSwitchTo(old);
    (*cast_cache)[key] = entry;
    return entry;
}

/* value converted from (valtype, valtypmod) to (reqtype, reqtypmod), in the current memory context. */
Datum cast_value(Datum value, bool *isnull, Oid valtype, int32 valtypmod, Oid reqtype, int32 reqtypmod)
{
    if (valtype == reqtype && (reqtypmod == -1 || reqtypmod == valtypmod))
        return value;
    if (!OidIsValid(valtype) || valtype == UNKNOWNOID) {
        if (*isnull)
            return value;
    }
    CastEntry *c = get_cast(valtype, valtypmod, reqtype, reqtypmod);
    if (c->via_io) {
        char *text = *isnull ? nullptr : OutputFunctionCall(&c->outfunc, value);
        return InputFunctionCall(&c->infunc, text, c->typioparam, reqtypmod);
    }
    if (c->state == nullptr)
        return value;
    ParamList params = static_cast<ParamList>(palloc0(ParamListSize(1)));
    params->count = 1;
    params->entries[0].value = value;
    params->entries[0].isnull = *isnull;
    params->entries[0].type = valtype;
    /* the context may be in use by a simple expression whose function called this */
    ParamList save = cast_econtext->externParams;
    cast_econtext->externParams = params;
    Datum result;
    QX_TRY();
    {
        result = ExecEvalExpr(c->state, cast_econtext, isnull, nullptr);
    }
    QX_CATCH();
    {
        cast_econtext->externParams = save;
        QX_RE_THROW();
    }
    QX_END_TRY();
    cast_econtext->externParams = save;
    return result;
}

/* ---- the error context ---- */

void exec_error_callback(void *arg)
{
    auto *estate = static_cast<PlExecState *>(arg);
    if (estate->err_text != nullptr) {
        if (estate->err_stmt != nullptr)
            errcontext(PLQX_NAME " function %s line %d %s", estate->func->fn_signature,
                       estate->err_lineno > 0 ? estate->err_lineno : estate->err_stmt->lineno, estate->err_text);
        else
            errcontext(PLQX_NAME " function %s %s", estate->func->fn_signature, estate->err_text);
    } else if (estate->err_stmt != nullptr) {
        errcontext(PLQX_NAME " function %s line %d at %s", estate->func->fn_signature, estate->err_stmt->lineno,
                   plqx_stmt_typename(estate->err_stmt));
    } else {
        errcontext(PLQX_NAME " function %s", estate->func->fn_signature);
    }
}

/* ---- values of variables ---- */

/* A row's data as a composite value of its own allocation (a formed tuple's data is not one). */
Datum tuple_datum(PlExecState *estate, HeapTuple tuple)
{
    void *copy = MemoryContextAlloc(estate->datum_cxt, tuple->t_len);
    memcpy(copy, tuple->t_data, tuple->t_len);
    return PointerGetDatum(copy);
}

PlDatum *datum(PlExecState *estate, int dno)
{
    return dno < estate->ndatums ? estate->datums[dno] : estate->func->datums[dno];
}

/* The row descriptor of a composite value (reference-counted: release with DecrTupleDescRefCount). */
TupleDesc value_tupdesc(Datum value)
{
    auto *td = reinterpret_cast<HeapTupleHeader>(qx_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(value))));
    return lookup_rowtype_tupdesc(HeapTupleHeaderGetTypeId(td), HeapTupleHeaderGetTypMod(td));
}

void value_as_tuple(Datum value, HeapTupleData *tuple)
{
    auto *td = reinterpret_cast<HeapTupleHeader>(qx_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(value))));
    tuple->t_len = VARSIZE(td);
    ItemPointerSetInvalid(&tuple->t_self);
    tuple->t_tableOid = InvalidOid;
    tuple->t_data = td;
}

[[noreturn]] void unassigned_record(const PlDatum *rec)
{
    ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("record \"%s\" is not assigned yet", rec->refname),
                    errdetail("The tuple structure of a not-yet-assigned record is indeterminate.")));
}

/* Counts the invalidations of relations, composite types among them: a declared row type changes only then. */
uint64 rowtype_gen = 1;

void rowtype_inval_callback(Datum, Oid)
{
    rowtype_gen++;
}

/* The field's number in the record's current row type (1-based). */
int recfield_fno(PlExecState *estate, const PlDatum *field, TupleDesc *tupdesc_out)
{
    PlDatum *rec = datum(estate, field->recparent);
    TupleDesc tupdesc;
    if (!rec->isnull)
        tupdesc = value_tupdesc(rec->value);
    else if (rec->typoid != RECORDOID)
        tupdesc = lookup_rowtype_tupdesc(rec->typoid, rec->typmod);
    else
        unassigned_record(rec);
    int fno = 0;
    auto *known = const_cast<PlDatum *>(field);
    if (known->rf_gen == rowtype_gen && known->rf_typid == tupdesc->tdtypeid && known->rf_typmod == tupdesc->tdtypmod &&
        known->rf_fno <= tupdesc->natts) {
        fno = known->rf_fno;
    } else {
        for (int i = 0; i < tupdesc->natts; i++)
            if (!tupdesc->attrs[i]->attisdropped && strcmp(NameStr(tupdesc->attrs[i]->attname), field->fieldname) == 0)
                fno = i + 1;
        if (fno > 0) {
            known->rf_typid = tupdesc->tdtypeid;
            known->rf_typmod = tupdesc->tdtypmod;
            known->rf_fno = fno;
            known->rf_gen = rowtype_gen;
        }
    }
    if (fno == 0) {
        DecrTupleDescRefCount(tupdesc);
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("record \"%s\" has no field \"%s\"", rec->refname, field->fieldname)));
    }
    *tupdesc_out = tupdesc;
    return fno;
}

/* A record field's value and type, read out of its record. */
void field_value(PlExecState *estate, const PlDatum *field, Datum *value, bool *isnull, Oid *type)
{
    PlDatum *rec = datum(estate, field->recparent);
    TupleDesc tupdesc;
    int fno = recfield_fno(estate, field, &tupdesc);
    if (rec->isnull) {
        *value = 0;
        *isnull = true;
    } else {
        HeapTupleData tuple;
        value_as_tuple(rec->value, &tuple);
        *value = heap_getattr(&tuple, fno, tupdesc, isnull);
    }
    *type = tupdesc->attrs[fno - 1]->atttypid;
    DecrTupleDescRefCount(tupdesc);
}

/* The current value of a datum (a record field read out of its record). */
void datum_value(PlExecState *estate, int dno, Datum *value, bool *isnull)
{
    PlDatum *d = datum(estate, dno);
    switch (d->kind) {
    case PlDatumKind::Var:
    case PlDatumKind::Rec:
        *value = d->value;
        *isnull = d->isnull;
        return;
    case PlDatumKind::RecField: {
        Oid type;
        field_value(estate, d, value, isnull, &type);
        return;
    }
    case PlDatumKind::Row:
        break;
    }
    elog(ERROR, "a row of variables has no single value");
}

Datum row_to_record(PlExecState *estate, PlDatum *row, TupleDesc tupdesc);

void store_var(PlExecState *estate, PlDatum *var, Datum value, bool isnull);
void store_rec_from_tuple(PlExecState *estate, PlDatum *rec, HeapTuple tuple, TupleDesc tupdesc);

} // namespace

void plqx_datum_type(PlExecState *estate, int dno, Oid *typoid, int32 *typmod, Oid *collation)
{
    if (estate == nullptr)
        elog(ERROR, "no " PLQX_NAME " call to resolve a variable's type");
    PlDatum *d = datum(estate, dno);
    switch (d->kind) {
    case PlDatumKind::Var:
        *typoid = d->typoid;
        *typmod = d->typmod;
        *collation = d->collation;
        return;
    case PlDatumKind::Rec:
        if (d->typoid == RECORDOID) {
            if (d->isnull)
                unassigned_record(d);
            auto *td =
                reinterpret_cast<HeapTupleHeader>(qx_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(d->value))));
            *typoid = HeapTupleHeaderGetTypeId(td);
            *typmod = HeapTupleHeaderGetTypMod(td);
        } else {
            *typoid = d->typoid;
            *typmod = d->typmod;
        }
        *collation = InvalidOid;
        return;
    case PlDatumKind::RecField: {
        TupleDesc tupdesc;
        int fno = recfield_fno(estate, d, &tupdesc);
        *typoid = tupdesc->attrs[fno - 1]->atttypid;
        *typmod = tupdesc->attrs[fno - 1]->atttypmod;
        *collation = tupdesc->attrs[fno - 1]->attcollation;
        DecrTupleDescRefCount(tupdesc);
        return;
    }
    case PlDatumKind::Row:
        break;
    }
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("a row of several variables cannot be used in an expression")));
}


namespace {

/* ---- plans ---- */

/* The variables the plan uses, as a parameter list in the current context. */
ParamList build_params(PlExecState *estate, PlExpr *expr)
{
    /* numbered by datum, up to the highest the plan uses */
    int n = 1;
    for (int i = 0; i < expr->nparams; i++)
        if (expr->paramnos[i] >= n)
            n = expr->paramnos[i] + 1;
    ParamList params = static_cast<ParamList>(palloc0(ParamListSize(n)));
    params->count = n;
    params->setup_hook = plqx_parser_setup;
    params->setup_arg = expr;
    for (int i = 0; i < expr->nparams; i++) {
        int dno = expr->paramnos[i];
        ParamEntry *prm = &params->entries[dno];
        PlDatum *d = datum(estate, dno);
        if (d->kind == PlDatumKind::RecField) {
            field_value(estate, d, &prm->value, &prm->isnull, &prm->type);
        } else {
            datum_value(estate, dno, &prm->value, &prm->isnull);
            Oid typmod_unused_collation;
            int32 typmod;
            plqx_datum_type(estate, dno, &prm->type, &typmod, &typmod_unused_collation);
        }
        prm->flags = PARAM_FLAG_CONST;
    }
    return params;
}

/*
 * Whether the plan still fits the variables: a record's row type may have
 * changed since the plan was made (a FOR loop over another query, say).
 * The fields of records of declared types are looked at again only after
 * a relation's invalidation.
 */
bool plan_fits(PlExecState *estate, PlExpr *expr)
{
    if (!SPI_plan_is_valid(expr->plan))
        return true; /* the plan cache re-analyses it anyway */
    if (expr->fits_gen == rowtype_gen)
        return true;
    bool declared_only = true;
    for (int i = 0; i < expr->nparams; i++) {
        PlDatum *d = datum(estate, expr->paramnos[i]);
        if (d->kind != PlDatumKind::RecField && !(d->kind == PlDatumKind::Rec && d->typoid == RECORDOID))
            continue;
        if (d->kind == PlDatumKind::Rec || datum(estate, d->recparent)->typoid == RECORDOID)
            declared_only = false;
        /* an unassigned record raises its error when the plan is made again */
        if (d->kind == PlDatumKind::Rec ? d->isnull : datum(estate, d->recparent)->isnull &&
                                                          datum(estate, d->recparent)->typoid == RECORDOID)
            return false;
        Oid typoid, collation;
        int32 typmod;
        plqx_datum_type(estate, d->dno, &typoid, &typmod, &collation);
        if (typoid != expr->paramtypes[i] || typmod != expr->paramtypmods[i])
            return false;
    }
    expr->fits_gen = declared_only ? rowtype_gen : 0;
    return true;
}

void ensure_plan(PlExecState *estate, PlExpr *expr, int cursor_options)
{
    if (expr->plan != nullptr && !plan_fits(estate, expr)) {
        /* records involved: analysed again against their current row types */
        SPI_freeplan(expr->plan);
        expr->plan = nullptr;
        expr->nparams = 0;
    }
    if (expr->plan == nullptr)
        plqx_prepare_plan(estate, expr, cursor_options);
}

/* What an expression produced: the value, whether it is null, and its type. */
struct PlValue {
    Datum value;
    bool isnull;
    Oid type;
    int32 typmod;
};

/*
 * What a simple expression's evaluation set up, taken back however it ends
 * (the snapshot apart: the abort of an error pops it): a destructor rather
 * than a recovery point that catches and throws again, since an error on its
 * way to a handler further out pays for every throw.
 */
class SimpleEvalScope {
  public:
    SimpleEvalScope(PlExpr *expr, ExprContext *econtext, ParamList save) : expr_(expr), econtext_(econtext), save_(save)
    {
    }
    ~SimpleEvalScope()
    {
        expr_->simple_in_use = false;
        econtext_->externParams = save_;
        SPI_pop();
    }
    SimpleEvalScope(const SimpleEvalScope &) = delete;
    SimpleEvalScope &operator=(const SimpleEvalScope &) = delete;

  private:
    PlExpr *expr_;
    ExprContext *econtext_;
    ParamList save_;
};

/*
 * The fast path: an expression planned to a single Result without tables,
 * quals or sub-plans is evaluated directly instead of through the executor.
 */
bool simple_eval(PlExecState *estate, PlExpr *expr, ParamList params, PlValue *out)
{
    if (list_length(expr->plan->plancache_list) != 1)
        return false;
    auto *source = static_cast<CachedPlanSource *>(linitial(expr->plan->plancache_list));
    if (expr->simple_checked && (!source->is_valid || source != expr->simple_source ||
                                 source->generation != expr->simple_generation))
        expr->simple_checked = false;
    if (!expr->simple_checked) {
        expr->simple_checked = true;
        expr->is_simple = false;
        if (expr->simple_plan != nullptr) {
            ReleaseCachedPlan(expr->simple_plan, false);
            expr->simple_plan = nullptr;
        }
        if (!source->is_valid)
            return false;
        CachedPlan *cplan = GetCachedPlan(source, nullptr, false);
        expr->simple_source = source;
        expr->simple_generation = source->generation;
        bool ok = false;
        if (list_length(cplan->stmt_list) == 1) {
            Node *st = static_cast<Node *>(linitial(cplan->stmt_list));
            if (IsA(st, PlannedStmt)) {
                auto *ps = reinterpret_cast<PlannedStmt *>(st);
                Plan *plan = ps->planTree;
                if (ps->commandType == CommandType::Select && plan != nullptr && IsA(plan, Result) &&
                    plan->lefttree == nullptr && plan->righttree == nullptr && plan->qual == NIL &&
                    reinterpret_cast<Result *>(plan)->resconstantqual == nullptr && plan->initPlan == NIL &&
                    ps->subplans == NIL && list_length(plan->targetlist) == 1 && !ps->hasReturning &&
                    ps->rowMarks == NIL) {
                    auto *tle = static_cast<TargetEntry *>(linitial(plan->targetlist));
                    if (!tle->resjunk && !expression_returns_set(reinterpret_cast<Node *>(tle->expr))) {
                        expr->simple_expr = tle->expr;
                        expr->simple_type = exprType(reinterpret_cast<Node *>(tle->expr));
                        expr->simple_mutable = contain_mutable_functions(reinterpret_cast<Node *>(tle->expr));
                        get_typlenbyval(expr->simple_type, &expr->simple_typlen, &expr->simple_typbyval);
                        ok = true;
                    }
                }
            }
        }
        if (!ok) {
            ReleaseCachedPlan(cplan, false);
            return false;
        }
        /* held while the expression is in use, so the tree stays valid */
        expr->simple_plan = cplan;
        MemoryContext old = MemoryContextSwitchTo(expr->func->fn_cxt);
        expr->simple_state = ExecInitExpr(expr->simple_expr, nullptr);
        MemoryContextSwitchTo(old);
        expr->is_simple = true;
    }
    if (!expr->is_simple || expr->simple_in_use)
        return false;
    /* a variable alone: its value as it is */
    if (IsA(expr->simple_expr, Param) && reinterpret_cast<Param *>(expr->simple_expr)->paramkind == PARAM_EXTERNAL) {
        const ParamEntry &prm = params->entries[reinterpret_cast<Param *>(expr->simple_expr)->paramid - 1];
        out->value = prm.value;
        out->isnull = prm.isnull;
        out->type = expr->simple_type;
        out->typmod = exprTypmod(reinterpret_cast<Node *>(expr->simple_expr));
        return true;
    }
    if (cast_econtext == nullptr) {
        MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
        cast_econtext = CreateStandaloneExprContext();
        MemoryContextSwitchTo(old);
    }
    ExprContext *econtext = cast_econtext;
    ParamList save = econtext->externParams;
    econtext->externParams = params;
    Datum result;
    /*
     * What a function that is not immutable reads must include what this
     * call wrote before, as the same expression run as a query would: the
     * command counter advanced and a snapshot as SPI takes for a statement
     * of a read-write function (the abort of an error pops it).
     */
    bool snapshot_pushed = false;
    if (!estate->readonly && expr->simple_mutable) {
        CommandCounterIncrement();
        PushActiveSnapshot(GetTransactionSnapshot());
        UpdateActiveSnapshotCommandId();
        snapshot_pushed = true;
    }
    /* functions the expression calls may connect to SPI themselves */
    SPI_push();
    expr->simple_in_use = true;
    {
        SimpleEvalScope scope(expr, econtext, save);
        result = ExecEvalExpr(expr->simple_state, econtext, &out->isnull, nullptr);
    }
    if (snapshot_pushed)
        PopActiveSnapshot();
    out->value = result;
    out->type = expr->simple_type;
    out->typmod = exprTypmod(reinterpret_cast<Node *>(expr->simple_expr));
    return true;
}

/* Evaluates a one-column, at most one-row expression; the value lives in the statement context. */
PlValue eval_expr(PlExecState *estate, PlExpr *expr)
{
    ensure_plan(estate, expr, 0);
    MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
    ParamList params = build_params(estate, expr);
    PlValue r{};
    if (simple_eval(estate, expr, params, &r)) {
        if (!r.isnull)
            r.value = datumCopy(r.value, expr->simple_typbyval, expr->simple_typlen);
        MemoryContextSwitchTo(old);
        return r;
    }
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
    MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
    v = cast_value(v, &isnull, type, typmod, BOOLOID, -1);
    MemoryContextSwitchTo(old);
    bool result = !isnull && DatumGetBool(v);
    MemoryContextReset(estate->stmt_cxt);
    return result;
}

int32 eval_int(PlExecState *estate, PlExpr *expr, const char *what)
{
    auto [v, isnull, type, typmod] = eval_expr(estate, expr);
    MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
    v = cast_value(v, &isnull, type, typmod, INT4OID, -1);
    MemoryContextSwitchTo(old);
    if (isnull)
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("%s of FOR loop cannot be null", what)));
    return DatumGetInt32(v);
}

/* ---- assignment ---- */

void store_var(PlExecState *estate, PlDatum *var, Datum value, bool isnull)
{
    if (isnull && var->notnull)
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                        errmsg("null value cannot be assigned to variable \"%s\" declared NOT NULL", var->refname)));
    Datum old = var->value;
    bool freeold = var->freeval;
    if (!isnull && !var->typbyval) {
        MemoryContext oldcxt = MemoryContextSwitchTo(estate->datum_cxt);
        var->value = datumCopy(value, false, var->typlen);
        MemoryContextSwitchTo(oldcxt);
        var->freeval = true;
    } else {
        var->value = isnull ? 0 : value;
        var->freeval = false;
    }
    var->isnull = isnull;
    if (freeold)
        pfree(DatumGetPointer(old));
}

/* The columns of a row in another row type's shape, position by position, with assignment casts. */
HeapTuple convert_row(HeapTuple tuple, TupleDesc from, TupleDesc to)
{
    int nfrom = from->natts, nto = to->natts;
    Datum *vals = static_cast<Datum *>(palloc0(sizeof(Datum) * size_t(nfrom + 1)));
    bool *nulls = static_cast<bool *>(palloc0(sizeof(bool) * size_t(nfrom + 1)));
    if (tuple != nullptr)
        heap_deform_tuple(tuple, from, vals, nulls);
    Datum *outv = static_cast<Datum *>(palloc0(sizeof(Datum) * size_t(nto + 1)));
    bool *outn = static_cast<bool *>(palloc0(sizeof(bool) * size_t(nto + 1)));
    int j = 0;
    for (int i = 0; i < nto; i++) {
        Form_qx_attribute ta = to->attrs[i];
        if (ta->attisdropped) {
            outn[i] = true;
            continue;
        }
        while (j < nfrom && from->attrs[j]->attisdropped)
            j++;
        if (j < nfrom && tuple != nullptr) {
            bool isnull = nulls[j];
            outv[i] = cast_value(vals[j], &isnull, from->attrs[j]->atttypid, from->attrs[j]->atttypmod, ta->atttypid,
                                 ta->atttypmod);
            outn[i] = isnull;
        } else {
            outn[i] = true;
        }
        j++;
    }
    return heap_form_tuple(to, outv, outn);
}

/* Sets a record variable from a row of the given shape (a null tuple sets it to nulls of its type). */
void store_rec_from_tuple(PlExecState *estate, PlDatum *rec, HeapTuple tuple, TupleDesc tupdesc)
{
    HeapTuple newtup;
    if (rec->typoid == RECORDOID) {
        /* a RECORD takes the shape of what was read (all null for no tuple) */
        TupleDesc copy = CreateTupleDescCopy(tupdesc);
        BlessTupleDesc(copy);
        newtup = convert_row(tuple, tupdesc, copy);
    } else {
        TupleDesc target = lookup_rowtype_tupdesc(rec->typoid, rec->typmod);
        newtup = convert_row(tuple, tupdesc, target);
        DecrTupleDescRefCount(target);
    }
    Datum old = rec->value;
    bool freeold = rec->freeval;
    rec->value = tuple_datum(estate, newtup);
    heap_freetuple(newtup);
    rec->isnull = false;
    rec->freeval = true;
    if (freeold)
        pfree(DatumGetPointer(old));
}

/* Sets a record of the row's own type from the row: its data copied, no column converted. */
void store_rec_as_is(PlExecState *estate, PlDatum *rec, HeapTuple tuple, Oid typid)
{
    Datum old = rec->value;
    bool freeold = rec->freeval;
    auto *td = static_cast<HeapTupleHeader>(MemoryContextAlloc(estate->datum_cxt, tuple->t_len));
    memcpy(td, tuple->t_data, tuple->t_len);
    HeapTupleHeaderSetDatumLength(td, tuple->t_len);
    HeapTupleHeaderSetTypeId(td, typid);
    HeapTupleHeaderSetTypMod(td, -1);
    rec->value = PointerGetDatum(td);
    rec->isnull = false;
    rec->freeval = true;
    if (freeold)
        pfree(DatumGetPointer(old));
}

/* Sets a row of variables from a row's columns by position. */
void store_row_from_tuple(PlExecState *estate, PlDatum *row, HeapTuple tuple, TupleDesc tupdesc);

void assign_value(PlExecState *estate, int dno, Datum value, bool isnull, Oid valtype, int32 valtypmod);

/* Assigns a composite value (or null) to a record or a row of variables. */
void assign_composite(PlExecState *estate, PlDatum *target, Datum value, bool isnull, Oid valtype)
{
    if (isnull) {
        if (target->kind == PlDatumKind::Rec) {
            if (target->freeval)
                pfree(DatumGetPointer(target->value));
            target->value = 0;
            target->isnull = true;
            target->freeval = false;
        } else {
            for (int i = 0; i < target->nfields; i++)
                assign_value(estate, target->varnos[i], 0, true, UNKNOWNOID, -1);
        }
        return;
    }
    if (!type_is_rowtype(valtype))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("cannot assign non-composite value to a %s variable",
                               target->kind == PlDatumKind::Rec ? "record" : "row")));
    TupleDesc tupdesc = value_tupdesc(value);
    HeapTupleData tuple;
    value_as_tuple(value, &tuple);
    if (target->kind == PlDatumKind::Rec)
        store_rec_from_tuple(estate, target, &tuple, tupdesc);
    else
        store_row_from_tuple(estate, target, &tuple, tupdesc);
    DecrTupleDescRefCount(tupdesc);
}

void assign_value_in(PlExecState *estate, int dno, Datum value, bool isnull, Oid valtype, int32 valtypmod);

/* Temporary work in the statement context; the values kept go to the variables' context. */
void assign_value(PlExecState *estate, int dno, Datum value, bool isnull, Oid valtype, int32 valtypmod)
{
    MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
    assign_value_in(estate, dno, value, isnull, valtype, valtypmod);
    MemoryContextSwitchTo(old);
}

void assign_value_in(PlExecState *estate, int dno, Datum value, bool isnull, Oid valtype, int32 valtypmod)
{
    PlDatum *d = datum(estate, dno);
    switch (d->kind) {
    case PlDatumKind::Var: {
        Datum v = cast_value(value, &isnull, valtype, valtypmod, d->typoid, d->typmod);
        store_var(estate, d, v, isnull);
        return;
    }
    case PlDatumKind::Rec:
    case PlDatumKind::Row:
        assign_composite(estate, d, value, isnull, valtype);
        return;
    case PlDatumKind::RecField: {
        PlDatum *rec = datum(estate, d->recparent);
        TupleDesc tupdesc;
        int fno = recfield_fno(estate, d, &tupdesc);
        int natts = tupdesc->natts;
        Datum *vals = static_cast<Datum *>(palloc0(sizeof(Datum) * size_t(natts)));
        bool *nulls = static_cast<bool *>(palloc(sizeof(bool) * size_t(natts)));
        if (rec->isnull) {
            /* a row variable of a known type starts as a row of nulls */
            memset(nulls, true, sizeof(bool) * size_t(natts));
        } else {
            HeapTupleData tuple;
            value_as_tuple(rec->value, &tuple);
            heap_deform_tuple(&tuple, tupdesc, vals, nulls);
        }
        Form_qx_attribute att = tupdesc->attrs[fno - 1];
        vals[fno - 1] = cast_value(value, &isnull, valtype, valtypmod, att->atttypid, att->atttypmod);
        nulls[fno - 1] = isnull;
        HeapTuple newtup = heap_form_tuple(tupdesc, vals, nulls);
        DecrTupleDescRefCount(tupdesc);
        Datum oldval = rec->value;
        bool freeold = rec->freeval;
        rec->value = tuple_datum(estate, newtup);
        heap_freetuple(newtup);
        rec->freeval = true;
        rec->isnull = false;
        if (freeold)
            pfree(DatumGetPointer(oldval));
        return;
    }
    }
}

void store_row_from_tuple(PlExecState *estate, PlDatum *row, HeapTuple tuple, TupleDesc tupdesc)
{
    int j = 0;
    for (int i = 0; i < row->nfields; i++) {
        while (j < tupdesc->natts && tupdesc->attrs[j]->attisdropped)
            j++;
        if (tuple != nullptr && j < tupdesc->natts) {
            bool isnull;
            Datum v = heap_getattr(tuple, j + 1, tupdesc, &isnull);
            assign_value(estate, row->varnos[i], v, isnull, tupdesc->attrs[j]->atttypid, tupdesc->attrs[j]->atttypmod);
        } else {
            assign_value(estate, row->varnos[i], 0, true, UNKNOWNOID, -1);
        }
        j++;
    }
}

/* The target of INTO or FOR set from a result row (null: no row, all nulls). */
void assign_from_row(PlExecState *estate, int target, HeapTuple tuple, TupleDesc tupdesc)
{
    PlDatum *d = datum(estate, target);
    MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
    if (d->kind == PlDatumKind::Rec)
        store_rec_from_tuple(estate, d, tuple, tupdesc);
    else if (d->kind == PlDatumKind::Row)
        store_row_from_tuple(estate, d, tuple, tupdesc);
    else
        elog(ERROR, "INTO target is neither a row nor a record");
    MemoryContextSwitchTo(old);
}

Datum row_to_record(PlExecState *estate, PlDatum *row, TupleDesc tupdesc)
{
    int natts = tupdesc->natts;
    Datum *vals = static_cast<Datum *>(palloc0(sizeof(Datum) * size_t(natts + 1)));
    bool *nulls = static_cast<bool *>(palloc0(sizeof(bool) * size_t(natts + 1)));
    int j = 0;
    for (int i = 0; i < natts; i++) {
        Form_qx_attribute att = tupdesc->attrs[i];
        if (att->attisdropped || j >= row->nfields) {
            nulls[i] = true;
            continue;
        }
        Datum v;
        bool isnull;
        datum_value(estate, row->varnos[j], &v, &isnull);
        Oid t;
        int32 tm;
        Oid coll;
        plqx_datum_type(estate, row->varnos[j], &t, &tm, &coll);
        vals[i] = cast_value(v, &isnull, t, tm, att->atttypid, att->atttypmod);
        nulls[i] = isnull;
        j++;
    }
    HeapTuple tup = heap_form_tuple(tupdesc, vals, nulls);
    return PointerGetDatum(tup->t_data);
}

/* ---- statements ---- */

Rc exec_stmts(PlExecState *estate, List *stmts);

void init_block_vars_in(PlExecState *estate, PlStmtBlock *block);

/* The block's variables set to their defaults; an error names the declaration's line. */
void init_block_vars(PlExecState *estate, PlStmtBlock *block)
{
    if (block->n_initvars == 0)
        return;
    const char *save_text = estate->err_text;
    estate->err_text = "during statement block local variable initialization";
    init_block_vars_in(estate, block);
    estate->err_text = save_text;
    estate->err_lineno = 0;
}

void init_block_vars_in(PlExecState *estate, PlStmtBlock *block)
{
    for (int i = 0; i < block->n_initvars; i++) {
        PlDatum *d = datum(estate, block->initvarnos[i]);
        estate->err_lineno = d->lineno;
        if (d->kind == PlDatumKind::Var) {
            if (d->cursor_query != nullptr) {
                /* a bound cursor's portal is named after the variable */
                MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
                Datum v = PointerGetDatum(cstring_to_text(d->refname));
                MemoryContextSwitchTo(old);
                store_var(estate, d, v, false);
                continue;
            }
            if (d->default_val == nullptr) {
                if (d->notnull)
                    ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                                    errmsg("variable \"%s\" declared NOT NULL cannot default to NULL", d->refname)));
                store_var(estate, d, 0, true);
                continue;
            }
        } else if (d->kind == PlDatumKind::Rec) {
            if (d->freeval)
                pfree(DatumGetPointer(d->value));
            d->value = 0;
            d->isnull = true;
            d->freeval = false;
            if (d->default_val == nullptr)
                continue;
        } else {
            continue;
        }
        auto [v, isnull, type, typmod] = eval_expr(estate, d->default_val);
        assign_value(estate, d->dno, v, isnull, type, typmod);
        MemoryContextReset(estate->stmt_cxt);
    }
}

/* Whether an EXIT or CONTINUE is for this loop; consumes it when so. */
bool loop_takes(PlExecState *estate, PlStmt *loop)
{
    if (estate->exitlabel == nullptr)
        return true;
    if (loop->label != nullptr && strcmp(loop->label, estate->exitlabel) == 0) {
        estate->exitlabel = nullptr;
        return true;
    }
    return false;
}

/* The outcome of one loop iteration: true to stop the loop with *rc as the loop's result. */
bool loop_rc(PlExecState *estate, PlStmt *loop, Rc &rc)
{
    switch (rc) {
    case Rc::Ok:
        return false;
    case Rc::Return:
    case Rc::Raised:
        return true;
    case Rc::Exit:
        if (loop_takes(estate, loop)) {
            rc = Rc::Ok;
        }
        return true;
    case Rc::Continue:
        if (loop_takes(estate, loop)) {
            rc = Rc::Ok;
            return false;
        }
        /* a CONTINUE for an outer loop ends this one */
        return true;
    }
    return true;
}

void set_found(PlExecState *estate, bool found)
{
    store_var(estate, datum(estate, estate->func->found_varno), BoolGetDatum(found), false);
}

Rc exec_assign(PlExecState *estate, PlStmtAssign *s)
{
    auto [v, isnull, type, typmod] = eval_expr(estate, s->expr);
    if (s->subscripts == NIL) {
        assign_value(estate, s->varno, v, isnull, type, typmod);
        return Rc::Ok;
    }
    /* an array element: the subscripts first, then the element stored into a copy of the array */
    int nsubs = list_length(s->subscripts);
    if (nsubs > MAXDIM)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("number of array dimensions (%d) exceeds the maximum allowed (%d)", nsubs, MAXDIM)));
    int subs[MAXDIM];
    int k = 0;
    ListItem *lc;
    foreach (lc, s->subscripts) {
        auto [sv, snull, st, stm] = eval_expr(estate, static_cast<PlExpr *>(lfirst(lc)));
        sv = cast_value(sv, &snull, st, stm, INT4OID, -1);
        if (snull)
            ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("array subscript in assignment must not be null")));
        subs[k++] = DatumGetInt32(sv);
    }
    Oid arrtype, arrtypmod_coll;
    int32 arrtypmod;
    plqx_datum_type(estate, s->varno, &arrtype, &arrtypmod, &arrtypmod_coll);
    Oid elemtype = get_element_type(getBaseType(arrtype));
    if (!OidIsValid(elemtype))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("subscripted object is not an array")));
    int16 elmlen;
    bool elmbyval;
    char elmalign;
    get_typlenbyvalalign(elemtype, &elmlen, &elmbyval, &elmalign);
    int16 arrtyplen = get_typlen(arrtype);
    MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
    v = cast_value(v, &isnull, type, typmod, elemtype, -1);
    Datum arr;
    bool arrnull;
    datum_value(estate, s->varno, &arr, &arrnull);
    ArrayValue *a = arrnull ? construct_empty_array(elemtype)
                            : (arrtyplen == -1 ? DatumGetArrayTypeP(arr) : reinterpret_cast<ArrayValue *>(DatumGetPointer(arr)));
    ArrayValue *na = array_set(a, nsubs, subs, v, isnull, arrtyplen, elmlen, elmbyval, elmalign);
    MemoryContextSwitchTo(old);
    assign_value(estate, s->varno, PointerGetDatum(na), false, arrtype, arrtypmod);
    return Rc::Ok;
}

Rc exec_return(PlExecState *estate, PlStmtReturn *s)
{
    PlFunction *func = estate->func;
    estate->retisnull = true;
    estate->retval = 0;
    if (func->fn_retset)
        return Rc::Return;
    if (func->out_param_varno >= 0) {
        PlDatum *d = datum(estate, func->out_param_varno);
        if (d->kind == PlDatumKind::Row) {
            estate->retval = row_to_record(estate, d, estate->tuple_desc);
            estate->retisnull = false;
            estate->rettype = estate->tuple_desc->tdtypeid;
        } else {
            datum_value(estate, d->dno, &estate->retval, &estate->retisnull);
            Oid t;
            int32 tm;
            Oid c;
            plqx_datum_type(estate, d->dno, &t, &tm, &c);
            estate->rettype = t;
        }
        return Rc::Return;
    }
    if (s == nullptr || s->expr == nullptr) {
        estate->rettype = VOIDOID;
        return Rc::Return;
    }
    auto [v, isnull, type, typmod] = eval_expr(estate, s->expr);
    if (func->fn_retistuple && !isnull && !type_is_rowtype(type))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("cannot return non-composite value from function returning composite type")));
    /* kept past the statement: copied out of its context */
    if (!isnull) {
        int16 typlen;
        bool typbyval;
        get_typlenbyval(type, &typlen, &typbyval);
        v = datumCopy(v, typbyval, typlen);
    }
    estate->retval = v;
    estate->retisnull = isnull;
    estate->rettype = type;
    if (!func->fn_retistuple) {
        estate->retval = cast_value(v, &estate->retisnull, type, typmod, func->fn_rettype, -1);
        estate->rettype = func->fn_rettype;
    }
    return Rc::Return;
}

char *eval_text(PlExecState *estate, PlExpr *expr, bool null_ok);

/* A dynamic query's text and USING values (in the statement context); the text is never null. */
struct DynArgs {
    char *query;
    int nargs;
    Oid *types;
    Datum *values;
    char *nulls;
};

DynArgs eval_dynamic(PlExecState *estate, PlSqlPart *s)
{
    DynArgs a{};
    char *q = eval_text(estate, s->dynquery, true);
    if (q == nullptr)
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("query string argument of EXECUTE is null")));
    MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
    a.query = pstrdup(q);
    a.nargs = list_length(s->params);
    a.types = static_cast<Oid *>(palloc0(sizeof(Oid) * size_t(a.nargs + 1)));
    a.values = static_cast<Datum *>(palloc0(sizeof(Datum) * size_t(a.nargs + 1)));
    a.nulls = static_cast<char *>(palloc0(size_t(a.nargs + 1)));
    MemoryContextSwitchTo(old);
    int i = 0;
    ListItem *lc;
    foreach (lc, s->params) {
        auto [v, isnull, type, typmod] = eval_expr(estate, static_cast<PlExpr *>(lfirst(lc)));
        a.types[i] = type;
        /* an untyped literal is passed as text */
        if (a.types[i] == UNKNOWNOID) {
            old = MemoryContextSwitchTo(estate->stmt_cxt);
            if (!isnull)
                v = PointerGetDatum(cstring_to_text(DatumGetCString(v)));
            MemoryContextSwitchTo(old);
            a.types[i] = TEXTOID;
        }
        a.values[i] = v;
        a.nulls[i] = isnull ? 'n' : ' ';
        i++;
    }
    return a;
}

/* The portal name a cursor variable holds, or null. */
char *cursor_name(PlExecState *estate, int curvar)
{
    PlDatum *d = datum(estate, curvar);
    if (d->isnull)
        return nullptr;
    return text_to_cstring(reinterpret_cast<text *>(qx_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(d->value)))));
}

/* The open portal a cursor variable names: 22004 for a null variable, 34000 for no such cursor. */
Portal find_cursor(PlExecState *estate, int curvar)
{
    char *name = cursor_name(estate, curvar);
    if (name == nullptr)
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                        errmsg("cursor variable \"%s\" is null", datum(estate, curvar)->refname)));
    Portal portal = SPI_cursor_find(name);
    if (portal == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_CURSOR), errmsg("cursor \"%s\" does not exist", name)));
    return portal;
}

/*
 * Opens the cursor of a variable: its bound query with the arguments, or
 * the statement's query (static or EXECUTE). The portal takes the
 * variable's value as its name, or a new unique one that the variable
 * then holds; a name in use is 42P03.
 */
template <typename OpenOrFor>
Portal open_cursor(PlExecState *estate, OpenOrFor *s)
{
    PlDatum *var = datum(estate, s->curvar);
    char *name = cursor_name(estate, s->curvar);
    if (name != nullptr && SPI_cursor_find(name) != nullptr)
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_CURSOR), errmsg("cursor \"%s\" already in use", name)));
    Portal portal;
    if (s->dynquery != nullptr) {
        DynArgs a = eval_dynamic(estate, s);
        portal = SPI_cursor_open_with_args(name, a.query, a.nargs, a.types, a.values, a.nulls, estate->readonly,
                                           s->cursor_options);
    } else {
        PlExpr *q = var->cursor_query != nullptr ? var->cursor_query : s->query;
        int options = var->cursor_query != nullptr ? var->cursor_options : s->cursor_options;
        if (var->cursor_query != nullptr) {
            int i = 0;
            ListItem *lc;
            foreach (lc, s->curargs) {
                auto [v, isnull, type, typmod] = eval_expr(estate, static_cast<PlExpr *>(lfirst(lc)));
                assign_value(estate, var->cursor_argvarnos[i++], v, isnull, type, typmod);
            }
        }
        ensure_plan(estate, q, options);
        ParamList params = build_params(estate, q);
        portal = SPI_cursor_open_with_paramlist(name, q->plan, params, estate->readonly);
    }
    if (portal == nullptr)
        elog(ERROR, "could not open cursor: %s", SPI_result_code_string(SPI_result));
    if (name == nullptr) {
        MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
        Datum v = PointerGetDatum(cstring_to_text(portal->name));
        MemoryContextSwitchTo(old);
        store_var(estate, var, v, false);
    }
    return portal;
}

/* The portal of a query loop or RETURN QUERY, static or dynamic. */
Portal open_query_portal(PlExecState *estate, PlSqlPart *s)
{
    Portal portal;
    if (s->dynquery != nullptr) {
        DynArgs a = eval_dynamic(estate, s);
        portal = SPI_cursor_open_with_args(nullptr, a.query, a.nargs, a.types, a.values, a.nulls, estate->readonly, 0);
        if (portal == nullptr)
            elog(ERROR, "could not open cursor for query \"%s\": %s", a.query, SPI_result_code_string(SPI_result));
        return portal;
    }
    ensure_plan(estate, s->query, 0);
    ParamList params = build_params(estate, s->query);
    portal = SPI_cursor_open_with_paramlist(nullptr, s->query->plan, params, estate->readonly);
    if (portal == nullptr)
        elog(ERROR, "could not open cursor for query \"%s\": %s", s->query->query, SPI_result_code_string(SPI_result));
    return portal;
}

void init_tuple_store(PlExecState *estate)
{
    SetResultInfo *rsi = estate->rsi;
    if (rsi == nullptr || !IsA(rsi, SetResultInfo) || (rsi->allowedModes & SFRM_Materialize) == 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("set-valued function called in context that cannot accept a set")));
    MemoryContext old = MemoryContextSwitchTo(estate->tuple_store_cxt);
    estate->tuple_store = tuplestore_begin_heap((rsi->allowedModes & SFRM_Materialize_Random) != 0, false, work_mem);
    MemoryContextSwitchTo(old);
    if (estate->tuple_desc == nullptr)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("materialize mode required, but it is not allowed in this context")));
}

void put_row(PlExecState *estate, HeapTuple tuple)
{
    MemoryContext old = MemoryContextSwitchTo(estate->tuple_store_cxt);
    tuplestore_puttuple(estate->tuple_store, tuple);
    MemoryContextSwitchTo(old);
}

Rc exec_return_next(PlExecState *estate, PlStmtReturn *s)
{
    if (estate->tuple_store == nullptr)
        init_tuple_store(estate);
    TupleDesc tupdesc = estate->tuple_desc;
    PlFunction *func = estate->func;
    MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
    if (func->out_param_varno >= 0) {
        PlDatum *d = datum(estate, func->out_param_varno);
        if (d->kind == PlDatumKind::Row) {
            Datum rec = row_to_record(estate, d, tupdesc);
            HeapTupleData tuple;
            value_as_tuple(rec, &tuple);
            put_row(estate, &tuple);
        } else {
            Datum v;
            bool isnull;
            datum_value(estate, d->dno, &v, &isnull);
            Oid t;
            int32 tm;
            Oid c;
            plqx_datum_type(estate, d->dno, &t, &tm, &c);
            v = cast_value(v, &isnull, t, tm, tupdesc->attrs[0]->atttypid, tupdesc->attrs[0]->atttypmod);
            HeapTuple tup = heap_form_tuple(tupdesc, &v, &isnull);
            put_row(estate, tup);
        }
        MemoryContextSwitchTo(old);
        return Rc::Ok;
    }
    MemoryContextSwitchTo(old);
    auto [v, isnull, type, typmod] = eval_expr(estate, s->expr);
    old = MemoryContextSwitchTo(estate->stmt_cxt);
    if (func->fn_retistuple) {
        if (isnull) {
            HeapTuple tup = convert_row(nullptr, tupdesc, tupdesc);
            put_row(estate, tup);
        } else {
            if (!type_is_rowtype(type))
                ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                errmsg("wrong result type supplied in RETURN NEXT")));
            TupleDesc from = value_tupdesc(v);
            HeapTupleData tuple;
            value_as_tuple(v, &tuple);
            /* the record's columns must be the result's own types: no cast is tried */
            RowConversionMap *map = convert_tuples_by_position(from, tupdesc, "wrong record type supplied in RETURN NEXT");
            if (map != nullptr) {
                put_row(estate, do_convert_tuple(&tuple, map));
                free_conversion_map(map);
            } else {
                put_row(estate, &tuple);
            }
            DecrTupleDescRefCount(from);
        }
    } else {
        v = cast_value(v, &isnull, type, typmod, tupdesc->attrs[0]->atttypid, tupdesc->attrs[0]->atttypmod);
        HeapTuple tup = heap_form_tuple(tupdesc, &v, &isnull);
        put_row(estate, tup);
    }
    MemoryContextSwitchTo(old);
    return Rc::Ok;
}

/* Counts the visible columns of a row type. */
int visible_natts(TupleDesc d)
{
    int n = 0;
    for (int i = 0; i < d->natts; i++)
        if (!d->attrs[i]->attisdropped)
            n++;
    return n;
}

Rc exec_return_query(PlExecState *estate, PlStmtSql *s)
{
    if (estate->tuple_store == nullptr)
        init_tuple_store(estate);
    Portal portal = open_query_portal(estate, s);
    uint64 processed = 0;
    /*
     * The query's columns must be the result's own types, checked once before
     * any row is read (an empty result is checked too); no cast is tried.
     */
    RowConversionMap *map = nullptr;
    if (portal->resultDesc != nullptr)
        map = convert_tuples_by_position(portal->resultDesc, estate->tuple_desc,
                                         "structure of query does not match function result type");
    for (;;) {
        SPI_cursor_fetch(portal, true, 50);
        if (SPI_processed == 0) {
            SPI_freetuptable(SPI_tuptable);
            break;
        }
        MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
        for (uint64 i = 0; i < SPI_processed; i++) {
            HeapTuple tup = SPI_tuptable->vals[i];
            put_row(estate, map != nullptr ? do_convert_tuple(tup, map) : tup);
        }
        MemoryContextSwitchTo(old);
        MemoryContextReset(estate->stmt_cxt);
        processed += SPI_processed;
        SPI_freetuptable(SPI_tuptable);
        CHECK_FOR_INTERRUPTS();
    }
    if (map != nullptr)
        free_conversion_map(map);
    SPI_cursor_close(portal);
    estate->eval_processed = processed;
    set_found(estate, processed != 0);
    return Rc::Ok;
}

/* Whether the statement that sets the plan's result is a SELECT (a row limit stops nothing else from running). */
bool plan_is_select(SpiPlanPtr plan)
{
    const char *tag = nullptr;
    ListItem *lc;
    foreach (lc, plan->plancache_list)
        tag = static_cast<CachedPlanSource *>(lfirst(lc))->commandTag;
    return tag != nullptr && strcmp(tag, "SELECT") == 0;
}

Rc finish_sql(PlExecState *estate, PlSqlPart *s, int rc, bool is_perform, const char *query);

Rc exec_sql(PlExecState *estate, PlStmtSql *s, bool is_perform)
{
    PlExpr *q = s->query;
    ensure_plan(estate, q, 0);
    MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
    ParamList params = build_params(estate, q);
    MemoryContextSwitchTo(old);
    /*
     * SELECT INTO needs two rows to tell STRICT's "more than one", else the
     * first; INSERT/UPDATE/DELETE ... RETURNING INTO always run to the end.
     */
    long tcount = 0;
    if (s->into && plan_is_select(q->plan))
        tcount = s->strict ? 2 : 1;
    int rc = SPI_execute_plan_with_paramlist(q->plan, params, estate->readonly, tcount);
    return finish_sql(estate, s, rc, is_perform, q->query);
}

/* EXECUTE: the text planned at each execution, the USING values bound as $1, $2 ... (never spliced). */
Rc exec_dynexecute(PlExecState *estate, PlStmtSql *s)
{
    DynArgs a = eval_dynamic(estate, s);
    int rc = SPI_execute_with_args(a.query, a.nargs, a.types, a.values, a.nulls, estate->readonly, 0);
    return finish_sql(estate, s, rc, false, a.query);
}

/* FOUND, ROW_COUNT and the INTO target after a statement ran. */
Rc finish_sql(PlExecState *estate, PlSqlPart *s, int rc, bool is_perform, const char *query)
{
    switch (rc) {
    case SPI_OK_SELECT:
    case SPI_OK_INSERT:
    case SPI_OK_UPDATE:
    case SPI_OK_DELETE:
    case SPI_OK_INSERT_RETURNING:
    case SPI_OK_UPDATE_RETURNING:
    case SPI_OK_DELETE_RETURNING:
        set_found(estate, SPI_processed != 0);
        break;
    case SPI_OK_UTILITY:
    case SPI_OK_REWRITTEN:
    case SPI_OK_SELINTO:
        break;
    case SPI_ERROR_COPY:
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot COPY to/from client in " PLQX_NAME)));
        break;
    case SPI_ERROR_TRANSACTION:
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot begin/end transactions in " PLQX_NAME),
                        errhint("Use a BEGIN block with an EXCEPTION clause instead.")));
        break;
    default:
        elog(ERROR, "SPI execution failed executing query \"%s\": %s", query, SPI_result_code_string(rc));
    }
    estate->eval_processed = SPI_processed;
    estate->eval_lastoid = SPI_lastoid;
    if (s->into) {
        SpiRowSet *tt = SPI_tuptable;
        if (tt == nullptr)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("INTO used with a command that cannot return data")));
        uint64 n = SPI_processed;
        if (n == 0) {
            if (s->strict)
                ereport(ERROR, (errcode(ERRCODE_NO_DATA_FOUND), errmsg("query returned no rows")));
            assign_from_row(estate, s->target, nullptr, tt->tupdesc);
        } else {
            if (n > 1 && s->strict)
                ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ROWS), errmsg("query returned more than one row")));
            assign_from_row(estate, s->target, tt->vals[0], tt->tupdesc);
        }
        SPI_freetuptable(tt);
    } else if (SPI_tuptable != nullptr) {
        if (!is_perform && rc == SPI_OK_SELECT && s->dynquery == nullptr) {
            SPI_freetuptable(SPI_tuptable);
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("query has no destination for result data"),
                            errhint("If you want to discard the results of a SELECT, use PERFORM instead.")));
        }
        SPI_freetuptable(SPI_tuptable);
    }
    return Rc::Ok;
}

Rc exec_stmt(PlExecState *estate, PlStmt *s);

/* FETCH and MOVE: FOUND tells whether a row was there. */
Rc exec_fetch(PlExecState *estate, PlStmtFetch *s)
{
    Portal portal = find_cursor(estate, s->curvar);
    long how_many = s->how_many;
    if (s->fetch_count != nullptr) {
        auto [v, isnull, type, typmod] = eval_expr(estate, s->fetch_count);
        v = cast_value(v, &isnull, type, typmod, INT8OID, -1);
        if (isnull)
            ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("FETCH count must not be null")));
        how_many = long(DatumGetInt64(v));
    }
    auto direction = static_cast<FetchDirectionKind>(s->fetch_direction);
    if (s->is_move) {
        SPI_scroll_cursor_move(portal, direction, how_many);
    } else {
        SPI_scroll_cursor_fetch(portal, direction, how_many);
        SpiRowSet *tt = SPI_tuptable;
        assign_from_row(estate, s->target, SPI_processed > 0 ? tt->vals[0] : nullptr, tt->tupdesc);
        SPI_freetuptable(tt);
    }
    estate->eval_processed = SPI_processed;
    set_found(estate, SPI_processed != 0);
    return Rc::Ok;
}

/* Whether a handler's condition covers the error's code; OTHERS covers all but a cancel. */
bool handler_matches(const PlHandler *h, int sqlerrstate)
{
    ListItem *lc;
    foreach (lc, h->conds) {
        auto *c = static_cast<PlCondition *>(lfirst(lc));
        if (c->others) {
            if (sqlerrstate != ERRCODE_QUERY_CANCELED)
                return true;
        } else if (c->is_class) {
            if (ERRCODE_TO_CATEGORY(sqlerrstate) == c->sqlerrstate)
                return true;
        } else if (c->sqlerrstate == sqlerrstate) {
            return true;
        }
    }
    return false;
}

void set_text_var(PlExecState *estate, int dno, const char *text)
{
    if (text == nullptr) {
        store_var(estate, datum(estate, dno), 0, true);
        return;
    }
    MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
    Datum v = PointerGetDatum(cstring_to_text(text));
    MemoryContextSwitchTo(old);
    store_var(estate, datum(estate, dno), v, false);
}

/*
 * The body of a block with handlers runs in a subtransaction: an error rolls
 * its database changes back (variables keep their values) and the first
 * handler whose condition matches runs; with none the error goes on.
 */
Rc exec_block_with_handlers(PlExecState *estate, PlStmtBlock *s)
{
    MemoryContext oldcontext = CurrentMemoryContext;
    ResourceOwner oldowner = CurrentResourceOwner;
    PlStmt *save_err_stmt = estate->err_stmt;
    const char *save_err_text = estate->err_text;
    QXRecoveryPoint *save_catch_point = estate->catch_point;
    Rc rc = Rc::Ok;
    bool caught = false;
    BeginInternalSubTransaction(nullptr);
    MemoryContextSwitchTo(oldcontext);
    QX_TRY();
    {
        estate->catch_point = QX_exception_stack;
        rc = exec_stmts(estate, s->body);
        estate->catch_point = save_catch_point;
        if (rc == Rc::Raised) {
            caught = true;
        } else {
            ReleaseCurrentSubTransaction();
            MemoryContextSwitchTo(oldcontext);
            CurrentResourceOwner = oldowner;
            SPI_restore_connection();
        }
    }
    QX_CATCH();
    {
        estate->catch_point = save_catch_point;
        caught = true;
    }
    QX_END_TRY();
    if (!caught)
        return rc;
    /* the report outlives the subtransaction: copied into the variables' memory */
    MemoryContextSwitchTo(estate->datum_cxt);
    ErrorData *edata = CopyErrorData();
    FlushErrorState();
    RollbackAndReleaseCurrentSubTransaction();
    MemoryContextSwitchTo(oldcontext);
    CurrentResourceOwner = oldowner;
    SPI_restore_connection();
    estate->err_stmt = save_err_stmt;
    estate->err_text = save_err_text;
    estate->err_lineno = 0;
    estate->exitlabel = nullptr;
    MemoryContextReset(estate->stmt_cxt);
    PlHandler *handler = nullptr;
    ListItem *lc;
    foreach (lc, s->handlers) {
        auto *h = static_cast<PlHandler *>(lfirst(lc));
        if (handler_matches(h, edata->sqlstate)) {
            handler = h;
            break;
        }
    }
    if (handler == nullptr)
        ReThrowError(edata);
    set_text_var(estate, s->sqlstate_varno, unpack_sql_state(edata->sqlstate));
    set_text_var(estate, s->sqlerrm_varno, edata->message);
    ErrorData *save_error = estate->cur_error;
    estate->cur_error = edata;
    QX_TRY();
    {
        rc = exec_stmts(estate, handler->stmts);
    }
    QX_CATCH();
    {
        estate->cur_error = save_error;
        QX_RE_THROW();
    }
    QX_END_TRY();
    estate->cur_error = save_error;
    FreeErrorData(edata);
    return rc;
}

Rc exec_block(PlExecState *estate, PlStmtBlock *s)
{
    init_block_vars(estate, s);
    Rc rc = s->handlers != NIL ? exec_block_with_handlers(estate, s) : exec_stmts(estate, s->body);
    if (rc == Rc::Exit && estate->exitlabel != nullptr && s->label != nullptr &&
        strcmp(estate->exitlabel, s->label) == 0) {
        estate->exitlabel = nullptr;
        rc = Rc::Ok;
    }
    return rc;
}

Rc exec_fori(PlExecState *estate, PlStmtForI *s)
{
    int32 lower = eval_int(estate, s->lower, "lower bound");
    int32 upper = eval_int(estate, s->upper, "upper bound");
    int32 step = 1;
    if (s->step != nullptr) {
        step = eval_int(estate, s->step, "BY value");
        if (step <= 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("BY value of FOR loop must be greater than zero")));
    }
    MemoryContextReset(estate->stmt_cxt);
    PlDatum *var = datum(estate, s->varno);
    bool found = false;
    Rc rc = Rc::Ok;
    int64 i = lower;
    for (;;) {
        if (s->reverse ? i < upper : i > upper)
            break;
        CHECK_FOR_INTERRUPTS();
        found = true;
        store_var(estate, var, Int32GetDatum(int32(i)), false);
        rc = exec_stmts(estate, s->body);
        if (rc == Rc::Raised)
            return rc;
        if (loop_rc(estate, s, rc))
            break;
        /* stop before the loop variable would overflow */
        if (s->reverse) {
            if (i - step < INT32_MIN)
                break;
            i -= step;
        } else {
            if (i + step > INT32_MAX)
                break;
            i += step;
        }
    }
    set_found(estate, found);
    return rc;
}

Rc exec_forquery(PlExecState *estate, PlStmtForQuery *s)
{
    Portal portal = s->curvar >= 0 ? open_cursor(estate, s) : open_query_portal(estate, s);
    /* on an error the portal goes with the transaction */
    Rc rc = Rc::Ok;
    bool found = false;
    {
        long batch = 10;
        bool done = false;
        while (!done) {
            SPI_cursor_fetch(portal, true, batch);
            SpiRowSet *tt = SPI_tuptable;
            uint64 n = SPI_processed;
            if (n == 0) {
                /* an empty result still gives a RECORD its shape */
                if (!found)
                    assign_from_row(estate, s->target, nullptr, tt->tupdesc);
                SPI_freetuptable(tt);
                break;
            }
            found = true;
            for (uint64 i = 0; i < n; i++) {
                CHECK_FOR_INTERRUPTS();
                assign_from_row(estate, s->target, tt->vals[i], tt->tupdesc);
                MemoryContextReset(estate->stmt_cxt);
                rc = exec_stmts(estate, s->body);
                if (rc == Rc::Raised)
                    return rc;
                if (loop_rc(estate, s, rc)) {
                    done = true;
                    break;
                }
            }
            SPI_freetuptable(tt);
            batch = 50;
        }
    }
    SPI_cursor_close(portal);
    set_found(estate, found);
    return rc;
}

Rc exec_foreach(PlExecState *estate, PlStmtForEach *s)
{
    auto [v, isnull, type, typmod] = eval_expr(estate, s->expr);
    if (isnull)
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("FOREACH expression must not be null")));
    Oid elemtype = get_element_type(getBaseType(type));
    if (!OidIsValid(elemtype))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("FOREACH expression must yield an array, not type %s", format_type_be(type))));
    /* the array outlives the statement context while the body runs */
    MemoryContext loopcxt = AllocSetContextCreate(CurrentMemoryContext, "PL/qxSQL FOREACH", ALLOCSET_SMALL_MINSIZE,
                                                  ALLOCSET_SMALL_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    MemoryContext old = MemoryContextSwitchTo(loopcxt);
    ArrayValue *arr = DatumGetArrayTypeP(datumCopy(v, false, -1));
    MemoryContextSwitchTo(old);
    MemoryContextReset(estate->stmt_cxt);
    if (s->slice < 0 || s->slice > ARR_NDIM(arr))
        ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                        errmsg("slice dimension (%d) is out of the valid range 0..%d", s->slice, ARR_NDIM(arr))));
    PlDatum *target = datum(estate, s->target);
    if (s->slice > 0 && target->kind != PlDatumKind::Var)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("FOREACH ... SLICE loop variable must be of an array type")));
    Oid valtype = s->slice > 0 ? type : elemtype;
    Rc rc = Rc::Ok;
    bool found = false;
    QX_TRY();
    {
        old = MemoryContextSwitchTo(loopcxt);
        ArrayIteratorState *it = array_create_iterator(arr, s->slice);
        MemoryContextSwitchTo(old);
        Datum ev;
        bool enull;
        for (;;) {
            old = MemoryContextSwitchTo(estate->stmt_cxt);
            bool more = array_iterate(it, &ev, &enull);
            MemoryContextSwitchTo(old);
            if (!more)
                break;
            CHECK_FOR_INTERRUPTS();
            found = true;
            assign_value(estate, s->target, ev, enull, valtype, -1);
            MemoryContextReset(estate->stmt_cxt);
            rc = exec_stmts(estate, s->body);
            if (loop_rc(estate, s, rc))
                break;
        }
    }
    QX_CATCH();
    {
        MemoryContextDelete(loopcxt);
        QX_RE_THROW();
    }
    QX_END_TRY();
    MemoryContextDelete(loopcxt);
    set_found(estate, found);
    return rc;
}

/* The first of the WHEN (or ELSIF) branches whose condition holds, or null. */
PlCaseWhen *first_true(PlExecState *estate, List *whens)
{
    ListItem *lc;
    foreach (lc, whens) {
        auto *w = static_cast<PlCaseWhen *>(lfirst(lc));
        if (eval_bool(estate, w->expr))
            return w;
    }
    return nullptr;
}

Rc exec_case(PlExecState *estate, PlStmtCase *s)
{
    if (s->t_varno >= 0) {
        auto [v, isnull, type, typmod] = eval_expr(estate, s->expr);
        /* an untyped literal is text here, as it is anywhere a type must be chosen for it */
        if (type == UNKNOWNOID) {
            MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
            v = cast_value(v, &isnull, UNKNOWNOID, -1, TEXTOID, -1);
            MemoryContextSwitchTo(old);
            type = TEXTOID;
            typmod = -1;
        }
        /* the test variable takes the value's type, so that the WHEN lists compare with it */
        PlDatum *t = datum(estate, s->t_varno);
        if (t->typoid != type || t->typmod != typmod) {
            Assert(s->case_no < estate->func->ncases);
            PlTypeSeen &seen = estate->func->case_seen[s->case_no];
            if (seen.typoid != type || seen.typmod != typmod) {
                seen = PlTypeSeen{type, typmod};
                /* the WHEN plans were made for the old type */
                ListItem *lc;
                foreach (lc, s->whens) {
                    auto *w = static_cast<PlCaseWhen *>(lfirst(lc));
                    if (w->expr->plan != nullptr) {
                        SPI_freeplan(w->expr->plan);
                        w->expr->plan = nullptr;
                        w->expr->nparams = 0;
                    }
                }
            }
            if (t->freeval)
                pfree(DatumGetPointer(t->value));
            t->typoid = type;
            t->typmod = typmod;
            get_typlenbyval(type, &t->typlen, &t->typbyval);
            t->collation = get_typcollation(type);
            t->freeval = false;
        }
        store_var(estate, t, v, isnull);
        MemoryContextReset(estate->stmt_cxt);
    }
    if (PlCaseWhen *w = first_true(estate, s->whens))
        return exec_stmts(estate, w->stmts);
    if (s->has_else)
        return exec_stmts(estate, s->else_body);
    ereport(ERROR, (errcode(ERRCODE_CASE_NOT_FOUND), errmsg("case not found"),
                    errhint("CASE statement is missing ELSE part.")));
}

/* An expression's value as text ("<NULL>" for null, or null when null_ok and the value is null). */
char *eval_text(PlExecState *estate, PlExpr *expr, bool null_ok)
{
    auto [v, isnull, type, typmod] = eval_expr(estate, expr);
    if (isnull)
        return null_ok ? nullptr : pstrdup("<NULL>");
    Oid outfn;
    bool varlena;
    getTypeOutputInfo(type, &outfn, &varlena);
    return OidOutputFunctionCall(outfn, v);
}

/* The code of a condition name or a five-character SQLSTATE; 42704 for neither. */
int condition_code(const char *name)
{
    if (strlen(name) == 5 && strspn(name, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") == 5)
        return sqlstate_from_text(name);
    for (const ErrcodeEntry *e = errcode_table; e->condition_name != nullptr; e++)
        if (strcmp(e->condition_name, name) == 0)
            return e->sqlerrcode;
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("unrecognized exception condition \"%s\"", name)));
}

Rc exec_raise(PlExecState *estate, PlStmtRaise *s)
{
    if (s->message == nullptr && s->condname == nullptr && s->options == NIL) {
        if (estate->cur_error == nullptr)
            ereport(ERROR, (errcode(ERRCODE_STACKED_DIAGNOSTICS_ACCESSED_WITHOUT_ACTIVE_HANDLER),
                            errmsg("RAISE without parameters cannot be used outside an exception handler")));
        ReThrowError(estate->cur_error);
    }
    /* everything is evaluated in the statement context, which the next statement resets */
    MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
    int code = s->elog_level >= ERROR ? ERRCODE_RAISE_EXCEPTION : 0;
    char *message = nullptr;
    if (s->condname != nullptr) {
        code = condition_code(s->condname);
        message = pstrdup(s->condname);
    }
    if (s->message != nullptr) {
        StringInfoData buf;
        initStringInfo(&buf);
        ListItem *param = list_head(s->params);
        for (const char *c = s->message; *c != '\0'; c++) {
            if (*c != '%') {
                appendStringInfoChar(&buf, *c);
                continue;
            }
            if (c[1] == '%') {
                appendStringInfoChar(&buf, '%');
                c++;
                continue;
            }
            /* the counts were checked at compilation */
            appendStringInfoString(&buf, eval_text(estate, static_cast<PlExpr *>(lfirst(param)), false));
            param = lnext(param);
        }
        message = buf.data;
    }
    char *detail = nullptr, *hint = nullptr;
    ListItem *lc;
    foreach (lc, s->options) {
        auto *o = static_cast<PlRaiseOption *>(lfirst(lc));
        char *v = eval_text(estate, o->expr, true);
        if (v == nullptr)
            ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("RAISE statement option cannot be null")));
        switch (o->kind) {
        case PLRAISE_ERRCODE:
            code = condition_code(v);
            if (message == nullptr)
                message = pstrdup(v);
            break;
        case PLRAISE_MESSAGE:
            message = v;
            break;
        case PLRAISE_DETAIL:
            detail = v;
            break;
        case PLRAISE_HINT:
            hint = v;
            break;
        default:
            break;
        }
    }
    MemoryContextSwitchTo(old);
    if (message == nullptr)
        message = pstrdup(unpack_sql_state(code));
    /* a computed successful-completion code cannot be an error's: the error is raised as P0001 */
    if (s->elog_level >= ERROR && ERRCODE_TO_CATEGORY(code) == ERRCODE_SUCCESSFUL_COMPLETION)
        code = ERRCODE_RAISE_EXCEPTION;
    /* the message is the user's own text, never a format */
    if (s->elog_level == ERROR && estate->catch_point != nullptr && QX_exception_stack == estate->catch_point) {
        /* caught by this function's own block, reached by returning */
        ereport_returning((errcode(code), errmsg_internal("%s", message),
                           detail != nullptr ? errdetail_internal("%s", detail) : 0,
                           hint != nullptr ? errhint("%s", hint) : 0));
        return Rc::Raised;
    }
    ereport(s->elog_level, (code != 0 ? errcode(code) : 0, errmsg_internal("%s", message),
                            detail != nullptr ? errdetail_internal("%s", detail) : 0,
                            hint != nullptr ? errhint("%s", hint) : 0));
    return Rc::Ok;
}

/* The loaded plug-in's table, or null. */
PLqxSQL_plugin *plugin()
{
    return plqx_plugin_ptr != nullptr ? *plqx_plugin_ptr : nullptr;
}

/* IF ... THEN ... ELSIF ... ELSE: the first branch whose condition holds. */
Rc exec_if(PlExecState *estate, PlStmtIf *s)
{
    if (eval_bool(estate, s->expr))
        return exec_stmts(estate, s->body);
    if (PlCaseWhen *w = first_true(estate, s->elsifs))
        return exec_stmts(estate, w->stmts);
    return s->has_else ? exec_stmts(estate, s->else_body) : Rc::Ok;
}

Rc exec_loop(PlExecState *estate, PlStmtLoop *s)
{
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        Rc rc = exec_stmts(estate, s->body);
        if (loop_rc(estate, s, rc))
            return rc;
    }
}

Rc exec_while(PlExecState *estate, PlStmtLoop *s)
{
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        if (!eval_bool(estate, s->expr))
            return Rc::Ok;
        Rc rc = exec_stmts(estate, s->body);
        if (loop_rc(estate, s, rc))
            return rc;
    }
}

/* EXIT and CONTINUE [label] [WHEN condition]: the loop they name is looked for on the way out. */
Rc exec_exit(PlExecState *estate, PlStmtExit *s)
{
    if (s->expr != nullptr && !eval_bool(estate, s->expr))
        return Rc::Ok;
    estate->exitlabel = s->label;
    return s->is_exit ? Rc::Exit : Rc::Continue;
}

/* GET [STACKED] DIAGNOSTICS: each item into its target; the stacked items read the handled error. */
Rc exec_getdiag(PlExecState *estate, PlStmtGetDiag *s)
{
    for (int i = 0; i < s->ndiag; i++) {
        int target = s->diag_targets[i];
        ErrorData *e = estate->cur_error;
        if (s->stacked && e == nullptr)
            ereport(ERROR, (errcode(ERRCODE_STACKED_DIAGNOSTICS_ACCESSED_WITHOUT_ACTIVE_HANDLER),
                            errmsg("GET STACKED DIAGNOSTICS cannot be used outside an exception handler")));
        const char *text = nullptr;
        switch (s->diag_items[i]) {
        case PLDIAG_ROW_COUNT:
            assign_value(estate, target, Int64GetDatum(int64(estate->eval_processed)), false, INT8OID, -1);
            continue;
        case PLDIAG_RESULT_OID:
            assign_value(estate, target, ObjectIdGetDatum(estate->eval_lastoid), false, OIDOID, -1);
            continue;
        case PLDIAG_RETURNED_SQLSTATE:
            text = unpack_sql_state(e->sqlstate);
            break;
        case PLDIAG_MESSAGE_TEXT:
            text = e->message;
            break;
        case PLDIAG_DETAIL_TEXT:
            text = e->detail;
            break;
        case PLDIAG_HINT_TEXT:
            text = e->hint;
            break;
        case PLDIAG_CONTEXT_TEXT:
            text = e->context;
            break;
        default:
            break;
        }
        MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
        Datum v = text != nullptr ? PointerGetDatum(cstring_to_text(text)) : 0;
        MemoryContextSwitchTo(old);
        assign_value(estate, target, v, text == nullptr, TEXTOID, -1);
    }
    return Rc::Ok;
}

Rc exec_open(PlExecState *estate, PlStmtOpen *s)
{
    (void) open_cursor(estate, s);
    return Rc::Ok;
}

Rc exec_close(PlExecState *estate, PlStmtClose *s)
{
    SPI_cursor_close(find_cursor(estate, s->curvar));
    return Rc::Ok;
}

/* One statement: the plug-in's hooks around the call of its kind's function. */
Rc exec_stmt(PlExecState *estate, PlStmt *s)
{
    /* blocks, IF, CASE and loops nest through here */
    check_stack_depth();
    PlStmt *save = estate->err_stmt;
    estate->err_stmt = s;
    CHECK_FOR_INTERRUPTS();
    PLqxSQL_plugin *pl = plugin();
    if (pl != nullptr && pl->stmt_beg != nullptr)
        pl->stmt_beg(estate, s);
    Rc rc = Rc::Ok;
    switch (s->kind) {
    case PlStmtKind::Block:
        rc = exec_block(estate, static_cast<PlStmtBlock *>(s));
        break;
    case PlStmtKind::Assign:
        rc = exec_assign(estate, static_cast<PlStmtAssign *>(s));
        break;
    case PlStmtKind::If:
        rc = exec_if(estate, static_cast<PlStmtIf *>(s));
        break;
    case PlStmtKind::Case:
        rc = exec_case(estate, static_cast<PlStmtCase *>(s));
        break;
    case PlStmtKind::Loop:
        rc = exec_loop(estate, static_cast<PlStmtLoop *>(s));
        break;
    case PlStmtKind::While:
        rc = exec_while(estate, static_cast<PlStmtLoop *>(s));
        break;
    case PlStmtKind::ForI:
        rc = exec_fori(estate, static_cast<PlStmtForI *>(s));
        break;
    case PlStmtKind::ForQuery:
        rc = exec_forquery(estate, static_cast<PlStmtForQuery *>(s));
        break;
    case PlStmtKind::ForEach:
        rc = exec_foreach(estate, static_cast<PlStmtForEach *>(s));
        break;
    case PlStmtKind::Exit:
        rc = exec_exit(estate, static_cast<PlStmtExit *>(s));
        break;
    case PlStmtKind::Return:
        rc = exec_return(estate, static_cast<PlStmtReturn *>(s));
        break;
    case PlStmtKind::ReturnNext:
        rc = exec_return_next(estate, static_cast<PlStmtReturn *>(s));
        break;
    case PlStmtKind::ReturnQuery:
        rc = exec_return_query(estate, static_cast<PlStmtSql *>(s));
        break;
    case PlStmtKind::Perform:
        rc = exec_sql(estate, static_cast<PlStmtSql *>(s), true);
        break;
    case PlStmtKind::ExecSql:
        rc = exec_sql(estate, static_cast<PlStmtSql *>(s), false);
        break;
    case PlStmtKind::GetDiag:
        rc = exec_getdiag(estate, static_cast<PlStmtGetDiag *>(s));
        break;
    case PlStmtKind::Null:
        break;
    case PlStmtKind::Raise:
        rc = exec_raise(estate, static_cast<PlStmtRaise *>(s));
        break;
    case PlStmtKind::DynExecute:
        rc = exec_dynexecute(estate, static_cast<PlStmtSql *>(s));
        break;
    case PlStmtKind::Open:
        rc = exec_open(estate, static_cast<PlStmtOpen *>(s));
        break;
    case PlStmtKind::Fetch:
        rc = exec_fetch(estate, static_cast<PlStmtFetch *>(s));
        break;
    case PlStmtKind::Close:
        rc = exec_close(estate, static_cast<PlStmtClose *>(s));
        break;
    }
    /* as a thrown error would: nothing more of the statement runs */
    if (rc == Rc::Raised)
        return rc;
    MemoryContextReset(estate->stmt_cxt);
    pl = plugin();
    if (pl != nullptr && pl->stmt_end != nullptr)
        pl->stmt_end(estate, s);
    estate->err_stmt = save;
    return rc;
}

Rc exec_stmts(PlExecState *estate, List *stmts)
{
    ListItem *lc;
    foreach (lc, stmts) {
        Rc rc = exec_stmt(estate, static_cast<PlStmt *>(lfirst(lc)));
        if (rc != Rc::Ok)
            return rc;
    }
    return Rc::Ok;
}

/* The call's own copies of the variables. */
void setup_estate(PlExecState *estate, PlFunction *func, FunctionCallFrame *fcinfo)
{
    static bool callback_registered = false;
    if (!callback_registered) {
        CacheRegisterRelcacheCallback(rowtype_inval_callback, 0);
        callback_registered = true;
    }
    memset(estate, 0, sizeof(*estate));
    estate->func = func;
    estate->fcinfo = fcinfo;
    estate->retisnull = true;
    estate->rettype = InvalidOid;
    estate->readonly = func->fn_readonly;
    estate->ndatums = func->ndatums;
    estate->datums = static_cast<PlDatum **>(palloc(sizeof(PlDatum *) * size_t(func->ndatums + 1)));
    /* the copies in one piece: a call of a small function is mostly its set-up */
    auto *copies = static_cast<PlDatum *>(palloc(sizeof(PlDatum) * size_t(func->ndatums + 1)));
    for (int i = 0; i < func->ndatums; i++) {
        PlDatum *src = func->datums[i];
        if (src->kind == PlDatumKind::Var || src->kind == PlDatumKind::Rec) {
            PlDatum *copy = &copies[i];
            *copy = *src;
            copy->value = 0;
            copy->isnull = true;
            copy->freeval = false;
            estate->datums[i] = copy;
        } else {
            estate->datums[i] = src;
        }
    }
    estate->datum_cxt = CurrentMemoryContext;
    estate->stmt_cxt = AllocSetContextCreate(CurrentMemoryContext, "PL/qxSQL statement", ALLOCSET_DEFAULT_MINSIZE,
                                             ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
}

/*
 * The call's marks, taken back however the body ends: a destructor rather
 * than a recovery point that catches and throws again, since an error on its
 * way to a handler further out pays for every throw.
 */
class CallScope {
  public:
    CallScope(PlExecState *estate, ErrorContextCallback *cb)
        : func_(estate->func), save_(estate->func->cur_estate), previous_(cb->previous)
    {
        error_context_stack = cb;
        func_->cur_estate = estate;
    }
    ~CallScope()
    {
        func_->cur_estate = save_;
        error_context_stack = previous_;
    }
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

  private:
    PlFunction *func_;
    PlExecState *save_;
    ErrorContextCallback *previous_;
};

/* Runs the body under the error context; the body's outcome. */
Rc run_body(PlExecState *estate)
{
    ErrorContextCallback cb{error_context_stack, exec_error_callback, estate};
    CallScope scope(estate, &cb);
    PLqxSQL_plugin *pl = plugin();
    if (pl != nullptr && pl->func_setup != nullptr)
        pl->func_setup(estate, estate->func);
    if (pl != nullptr && pl->func_beg != nullptr)
        pl->func_beg(estate, estate->func);
    PlStmtBlock *top = estate->func->action;
    estate->err_stmt = top;
    init_block_vars(estate, top);
    estate->err_text = nullptr;
    estate->err_stmt = nullptr;
    set_found(estate, false);
    Rc rc = top->handlers != NIL ? exec_block_with_handlers(estate, top) : exec_stmts(estate, top->body);
    if (rc == Rc::Exit && estate->exitlabel != nullptr && top->label != nullptr &&
        strcmp(estate->exitlabel, top->label) == 0) {
        estate->exitlabel = nullptr;
        rc = Rc::Ok;
    }
    /* a returned error never gets past its block */
    Assert(rc != Rc::Raised);
    if (rc == Rc::Exit || rc == Rc::Continue) {
        estate->err_stmt = nullptr;
        estate->err_text = nullptr;
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        rc == Rc::Exit ? errmsg("EXIT cannot be used outside a loop, unless it has a label")
                                       : errmsg("CONTINUE cannot be used outside a loop")));
    }
    pl = plugin();
    if (pl != nullptr && pl->func_end != nullptr)
        pl->func_end(estate, estate->func);
    return rc;
}

} // namespace

Datum plqx_exec_function(PlFunction *func, FunctionCallFrame *fcinfo)
{
    check_stack_depth();
    PlExecState estate;
    setup_estate(&estate, func, fcinfo);
    estate.rsi = reinterpret_cast<SetResultInfo *>(fcinfo->result_info);

    ErrorContextCallback cb{error_context_stack, exec_error_callback, &estate};
    error_context_stack = &cb;
    estate.err_text = "while storing call arguments into local variables";
    for (int i = 0; i < func->fn_nargs; i++) {
        PlDatum *d = estate.datums[func->fn_argvarnos[i]];
        if (d->kind == PlDatumKind::Var) {
            store_var(&estate, d, fcinfo->args[i], fcinfo->arg_nulls[i]);
        } else {
            assign_composite(&estate, d, fcinfo->args[i], fcinfo->arg_nulls[i],
                             fcinfo->arg_nulls[i] ? d->typoid : RECORDOID);
        }
    }
    /* the row shape of a row result */
    if (func->fn_retset) {
        if (estate.rsi == nullptr || !IsA(estate.rsi, SetResultInfo))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("set-valued function called in context that cannot accept a set")));
        estate.tuple_store_cxt = estate.rsi->econtext->perQueryMemory;
    }
    if (func->fn_retistuple || (func->out_param_varno >= 0 &&
                                datum(&estate, func->out_param_varno)->kind == PlDatumKind::Row)) {
        TupleDesc td = nullptr;
        ResultTypeClass cls = get_call_result_type(fcinfo, nullptr, &td);
        if (cls != RESULT_COMPOSITE && func->fn_retset && estate.rsi->expectedDesc != nullptr) {
            td = estate.rsi->expectedDesc;
            cls = RESULT_COMPOSITE;
        }
        if (cls == RESULT_COMPOSITE) {
            MemoryContext old = MemoryContextSwitchTo(func->fn_retset ? estate.tuple_store_cxt : CurrentMemoryContext);
            estate.tuple_desc = CreateTupleDescCopy(td);
            BlessTupleDesc(estate.tuple_desc);
            MemoryContextSwitchTo(old);
        } else if (!func->fn_retset) {
            /* RECORD without a column list: whatever row the function returns */
            estate.tuple_desc = nullptr;
        }
    }
    if (func->fn_retset && !func->fn_retistuple) {
        /* a set of scalars: rows of one column */
        MemoryContext old = MemoryContextSwitchTo(estate.tuple_store_cxt);
        estate.tuple_desc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(estate.tuple_desc, 1, "column", func->fn_rettype, -1, 0);
        MemoryContextSwitchTo(old);
    }
    estate.err_text = nullptr;
    error_context_stack = cb.previous;

    Rc rc = run_body(&estate);

    error_context_stack = &cb;
    estate.err_text = "while casting return value to function's return type";
    if (rc != Rc::Return) {
        if (!func->fn_retset && !func->fn_retvoid && func->out_param_varno < 0) {
            estate.err_text = nullptr;
            ereport(ERROR, (errcode(ERRCODE_S_R_E_FUNCTION_EXECUTED_NO_RETURN_STATEMENT),
                            errmsg("control reached end of function without RETURN")));
        }
        if (!func->fn_retset) {
            PlExecState *save = func->cur_estate;
            func->cur_estate = &estate;
            (void) exec_return(&estate, nullptr);
            func->cur_estate = save;
        }
    }
    Datum result = 0;
    if (func->fn_retset) {
        SetResultInfo *rsi = estate.rsi;
        if (estate.tuple_store == nullptr)
            init_tuple_store(&estate);
        rsi->returnMode = SFRM_Materialize;
        rsi->setResult = estate.tuple_store;
        rsi->setDesc = estate.tuple_desc;
        fcinfo->is_null = true;
    } else if (estate.retisnull) {
        fcinfo->is_null = true;
    } else if (func->fn_retistuple) {
        if (!type_is_rowtype(estate.rettype))
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("cannot return non-composite value from function returning composite type")));
        if (estate.tuple_desc != nullptr) {
            TupleDesc from = value_tupdesc(estate.retval);
            HeapTupleData tuple;
            value_as_tuple(estate.retval, &tuple);
            if (visible_natts(from) != visible_natts(estate.tuple_desc))
                ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                errmsg("returned record type does not match expected record type")));
            HeapTuple tup = convert_row(&tuple, from, estate.tuple_desc);
            DecrTupleDescRefCount(from);
            result = PointerGetDatum(SPI_returntuple(tup, estate.tuple_desc));
        } else {
            TupleDesc from = value_tupdesc(estate.retval);
            HeapTupleData tuple;
            value_as_tuple(estate.retval, &tuple);
            result = PointerGetDatum(SPI_returntuple(&tuple, from));
            DecrTupleDescRefCount(from);
        }
    } else {
        if (func->out_param_varno >= 0 && estate.rettype != func->fn_rettype) {
            bool isnull = false;
            estate.retval = cast_value(estate.retval, &isnull, estate.rettype, -1, func->fn_rettype, -1);
        }
        /* out of the SPI memory, which ends with the call */
        if (!func->fn_retbyval) {
            Size len = datumGetSize(estate.retval, false, func->fn_rettyplen);
            void *copy = SPI_palloc(len);
            memcpy(copy, DatumGetPointer(estate.retval), len);
            result = PointerGetDatum(copy);
        } else {
            result = estate.retval;
        }
    }
    error_context_stack = cb.previous;
    MemoryContextDelete(estate.stmt_cxt);
    return result;
}

HeapTuple plqx_exec_trigger(PlFunction *func, FunctionCallFrame *fcinfo)
{
    check_stack_depth();
    auto *trigdata = reinterpret_cast<TriggerCallData *>(fcinfo->call_context);
    PlExecState estate;
    setup_estate(&estate, func, fcinfo);
    Relation rel = trigdata->tg_relation;
    TupleDesc reldesc = RelationGetDescr(rel);
    uint32 event = trigdata->tg_event;
    uint32 op = event & TRIGGER_EVENT_OPMASK;
    bool row_level = (event & TRIGGER_EVENT_ROW) != 0;

    ErrorContextCallback cb{error_context_stack, exec_error_callback, &estate};
    error_context_stack = &cb;
    estate.err_text = "while storing call arguments into local variables";
    const int *v = func->tg_varnos;
    HeapTuple newrow = nullptr, oldrow = nullptr;
    if (row_level) {
        if (op == TRIGGER_EVENT_INSERT) {
            newrow = trigdata->tg_trigtuple;
        } else if (op == TRIGGER_EVENT_UPDATE) {
            newrow = trigdata->tg_newtuple;
            oldrow = trigdata->tg_trigtuple;
        } else if (op == TRIGGER_EVENT_DELETE) {
            oldrow = trigdata->tg_trigtuple;
        }
    }
    if (newrow != nullptr)
        store_rec_as_is(&estate, estate.datums[v[PLTG_NEW]], newrow, reldesc->tdtypeid);
    if (oldrow != nullptr)
        store_rec_as_is(&estate, estate.datums[v[PLTG_OLD]], oldrow, reldesc->tdtypeid);
    static const char *const ops[] = {"INSERT", "DELETE", "UPDATE", "TRUNCATE"};
    const char *when = (event & TRIGGER_EVENT_TIMINGMASK) == TRIGGER_EVENT_BEFORE    ? "BEFORE"
                       : (event & TRIGGER_EVENT_TIMINGMASK) == TRIGGER_EVENT_INSTEAD ? "INSTEAD OF"
                                                                                      : "AFTER";
    MemoryContext old = MemoryContextSwitchTo(estate.stmt_cxt);
    auto text_datum = [](const char *s) { return PointerGetDatum(cstring_to_text(s)); };
    auto name_datum = [](const char *s) {
        auto *n = static_cast<NameData *>(palloc0(sizeof(NameData)));
        memcpy(NameStr(*n), s, strnlen(s, NAMEDATALEN - 1));
        return PointerGetDatum(n);
    };
    /* only the variables the body names (all for a plug-in, which may show them): the others stay null, unseen */
    uint32 named = plugin() != nullptr ? ~0u : func->tg_named;
    auto wanted = [named](int k) { return (named & (1u << k)) != 0; };
    Datum vals[PLTG_COUNT] = {};
    if (wanted(PLTG_NAME))
        vals[PLTG_NAME] = name_datum(trigdata->tg_trigger->tgname);
    if (wanted(PLTG_WHEN))
        vals[PLTG_WHEN] = text_datum(when);
    if (wanted(PLTG_LEVEL))
        vals[PLTG_LEVEL] = text_datum(row_level ? "ROW" : "STATEMENT");
    if (wanted(PLTG_OP))
        vals[PLTG_OP] = text_datum(ops[op]);
    vals[PLTG_RELID] = ObjectIdGetDatum(RelationGetRelid(rel));
    if (wanted(PLTG_RELNAME) || wanted(PLTG_TABLE_NAME))
        vals[PLTG_RELNAME] = vals[PLTG_TABLE_NAME] = name_datum(RelationGetRelationName(rel));
    if (wanted(PLTG_TABLE_SCHEMA)) {
        char *nspname = get_namespace_name(rel->rd_rel->relnamespace);
        vals[PLTG_TABLE_SCHEMA] = name_datum(nspname != nullptr ? nspname : "");
    }
    vals[PLTG_NARGS] = Int32GetDatum(trigdata->tg_trigger->tgnargs);
    if (wanted(PLTG_ARGV)) {
        int nargs = trigdata->tg_trigger->tgnargs;
        Datum *args = static_cast<Datum *>(palloc0(sizeof(Datum) * size_t(nargs + 1)));
        for (int i = 0; i < nargs; i++)
            args[i] = text_datum(trigdata->tg_trigger->tgargs[i]);
        /* TG_ARGV counts from 0, as the arguments do */
        int dims[1] = {nargs};
        int lbs[1] = {0};
        vals[PLTG_ARGV] = nargs > 0 ? PointerGetDatum(construct_md_array(args, nullptr, 1, dims, lbs, TEXTOID, -1, false, 'i'))
                             : PointerGetDatum(construct_empty_array(TEXTOID));
    }
    MemoryContextSwitchTo(old);
    for (int k = PLTG_NAME; k < PLTG_COUNT; k++)
        if (wanted(k))
            store_var(&estate, estate.datums[v[k]], vals[k], false);
    estate.err_text = nullptr;
    error_context_stack = cb.previous;

    Rc rc = run_body(&estate);

    error_context_stack = &cb;
    if (rc != Rc::Return) {
        estate.err_text = nullptr;
        ereport(ERROR, (errcode(ERRCODE_S_R_E_FUNCTION_EXECUTED_NO_RETURN_STATEMENT),
                        errmsg("control reached end of trigger procedure without RETURN")));
    }
    estate.err_text = "during function exit";
    HeapTuple result = nullptr;
    /* only a BEFORE or INSTEAD OF row trigger's row matters; null skips the row */
    if (row_level && (event & TRIGGER_EVENT_TIMINGMASK) != 0 && !estate.retisnull) {
        if (!type_is_rowtype(estate.rettype))
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("cannot return non-composite value from function returning composite type")));
        HeapTupleData tuple;
        value_as_tuple(estate.retval, &tuple);
        /* (not for a table with object identifiers: a row of it carries its own, which a new row must not take) */
        if (HeapTupleHeaderGetTypeId(tuple.t_data) == reldesc->tdtypeid && !reldesc->tdhasoid) {
            /* out of the SPI memory, which ends with the call */
            result = SPI_copytuple(&tuple);
            error_context_stack = cb.previous;
            MemoryContextDelete(estate.stmt_cxt);
            return result;
        }
        TupleDesc from = value_tupdesc(estate.retval);
        if (visible_natts(from) != visible_natts(reldesc)) {
            DecrTupleDescRefCount(from);
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("returned row structure does not match the structure of the triggering table")));
        }
        old = MemoryContextSwitchTo(estate.stmt_cxt);
        HeapTuple tup = convert_row(&tuple, from, reldesc);
        MemoryContextSwitchTo(old);
        DecrTupleDescRefCount(from);
        /* out of the SPI memory, which ends with the call */
        result = SPI_copytuple(tup);
    }
    error_context_stack = cb.previous;
    MemoryContextDelete(estate.stmt_cxt);
    return result;
}

void plqx_exec_inline(PlFunction *func)
{
    check_stack_depth();
    PlExecState estate;
    setup_estate(&estate, func, nullptr);
    (void) run_body(&estate);
    MemoryContextDelete(estate.stmt_cxt);
}
