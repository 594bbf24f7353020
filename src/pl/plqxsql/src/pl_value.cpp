// PL/qxSQL values: the variables of a call, what they hold and how a value
// is stored into one (a scalar, a record, a record's field, a row of
// variables), converted to the target's type by the assignment casts.
#include "corvex.h"

#include "pl_exec.h"

#include "access/transam.h"
#include "executor/executor.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/planner.h"
#include "parser/parse_coerce.h"
#include "utils/datum.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/scope_restore.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

#include <cstring>
#include <map>
#include <optional>
#include <tuple>

namespace plqx __attribute__((visibility("hidden"))) {

/* ---- assignment casts, kept for the session ---- */

namespace {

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
    MemoryContext cxt;    /* the entry's own memory, under cast_cxt */
    ExprEvalState *state; /* null: no work needed */
    bool via_io;          /* no cast: through the types' text forms */
    bool reads_domain;    /* holds a domain's constraints as they were when made */
    bool guarded;         /* may run code that uses SPI or casts again (a user's function, a domain's check) */
    ResolvedFunction outfunc;
    ResolvedFunction infunc;
    Oid typioparam;
};

/*
 * The casts this process has used: a cast depends on its two types alone,
 * and its expression state is made once and kept, in the process's own
 * memory (each process plans for itself), so it is per process rather than
 * a call's or a function's. A cast to a domain also holds the domain's
 * constraints as read when it was made: a change to a type or a constraint
 * drops those entries (the others stay), so the next use reads them afresh.
 */
std::map<CastKey, CastEntry *> *cast_cache = nullptr;
MemoryContext cast_cxt = nullptr; /* the entries' memory, under TopMemoryContext */
bool domain_casts_stale = false;  /* a type or constraint changed since the entries were made */
int casts_running = 0;            /* cast evaluations under way: a domain's check may cast again */
/* dropped entries still in use by a running cast, freed when none runs */
MemoryContext dropped_cxt = nullptr;

void types_changed(Datum, int, uint32)
{
    /* only noted: a callback may come inside a cast's evaluation or while one is made */
    domain_casts_stale = true;
}

/* Whether the cast may run more than the system's own functions (which neither use SPI nor cast again). */
bool runs_user_code(Node *node, void *)
{
    if (node == nullptr)
        return false;
    if (IsA(node, FuncExpr)) {
        if (reinterpret_cast<FuncExpr *>(node)->funcid >= FirstNormalObjectId)
            return true;
    } else if (!IsA(node, Param) && !IsA(node, Const) && !IsA(node, RelabelType)) {
        return true;
    }
    return expression_tree_walker(node, runs_user_code, nullptr);
}

void drop_domain_casts()
{
    domain_casts_stale = false;
    for (auto it = cast_cache->begin(); it != cast_cache->end();) {
        CastEntry *entry = it->second;
        if (!entry->reads_domain) {
            ++it;
            continue;
        }
        if (casts_running == 0)
            MemoryContextDelete(entry->cxt);
        else
            MemoryContextSetParent(entry->cxt, dropped_cxt);
        it = cast_cache->erase(it);
    }
}

} // namespace

ExprContext *session_econtext()
{
    /*
     * Per process, like the casts it evaluates: it keeps nothing between two
     * evaluations but the parameters, which each one sets and puts back (a
     * simple expression's function may cast inside it).
     */
    static ExprContext *econtext = nullptr;
    if (econtext == nullptr) {
        MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
        econtext = CreateStandaloneExprContext();
        MemoryContextSwitchTo(old);
    }
    return econtext;
}

namespace {

CastEntry *get_cast(Oid srctype, int32 srctypmod, Oid dsttype, int32 dsttypmod)
{
    if (cast_cache == nullptr) {
        cast_cxt = AllocSetContextCreate(TopMemoryContext, "PL/qxSQL casts", ALLOCSET_DEFAULT_MINSIZE,
                                         ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
        dropped_cxt = AllocSetContextCreate(TopMemoryContext, "PL/qxSQL dropped casts", ALLOCSET_SMALL_MINSIZE,
                                            ALLOCSET_SMALL_INITSIZE, ALLOCSET_SMALL_MAXSIZE);
        cast_cache = new std::map<CastKey, CastEntry *>();
        /* a domain's NOT NULL is in its type row, its checks are constraint rows */
        CacheRegisterSyscacheCallback(TYPE_BY_OID, types_changed, 0);
        CacheRegisterSyscacheCallback(CONSTRAINT_BY_OID, types_changed, 0);
    }
    if (domain_casts_stale)
        drop_domain_casts();
    CastKey key{srctype, srctypmod, dsttype, dsttypmod};
    auto found = cast_cache->find(key);
    if (found != cast_cache->end())
        return found->second;
    MemoryContext entry_cxt =
        AllocSetContextCreate(cast_cxt, "PL/qxSQL cast", ALLOCSET_SMALL_MINSIZE, ALLOCSET_SMALL_INITSIZE,
                              ALLOCSET_SMALL_MAXSIZE);
    bool made = false;
    OnExit forget_unmade([&] {
        if (!made)
            MemoryContextDelete(entry_cxt);
    });
    RestoreOnExit<MemoryContext> in_entry(CurrentMemoryContext, entry_cxt);
    auto *entry = static_cast<CastEntry *>(palloc0(sizeof(CastEntry)));
    entry->cxt = entry_cxt;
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
        /* an input function may check a domain's constraints, of the type or of its elements or fields */
        entry->reads_domain = true;
        entry->guarded = true;
        Oid outfn, infn;
        bool varlena;
        getTypeOutputInfo(srctype, &outfn, &varlena);
        getTypeInputInfo(dsttype, &infn, &entry->typioparam);
        fmgr_info_cxt(outfn, &entry->outfunc, entry_cxt);
        fmgr_info_cxt(infn, &entry->infunc, entry_cxt);
    } else if (!IsA(cast, Param)) {
        Expr *planned = expression_planner(reinterpret_cast<Expr *>(cast));
        entry->reads_domain = casts_to_domain(reinterpret_cast<Node *>(planned), nullptr);
        entry->guarded = entry->reads_domain || runs_user_code(reinterpret_cast<Node *>(planned), nullptr);
        entry->state = ExecInitExpr(planned, nullptr);
    }
    (*cast_cache)[key] = entry;
    made = true;
    return entry;
}

/*
 * Marks a cast's evaluation as running; the last one to end frees the
 * entries dropped meanwhile. A function the cast calls (a domain's check,
 * an input function) may connect to SPI for itself, so the caller's level
 * is suspended meanwhile.
 */
class CastRunning {
public:
    CastRunning() : spi_pushed_(SPI_push_conditional()) { casts_running++; }
    ~CastRunning()
    {
        SPI_pop_conditional(spi_pushed_);
        if (--casts_running == 0 && dropped_cxt->firstchild != nullptr)
            MemoryContextDeleteChildren(dropped_cxt);
    }
    CastRunning(const CastRunning &) = delete;
    CastRunning &operator=(const CastRunning &) = delete;

private:
    bool spi_pushed_;
};

/* The cast evaluated (the entry does some work). */
Datum run_cast(CastEntry *c, Datum value, bool *isnull, Oid valtype, int32 reqtypmod);

} // namespace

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
    if (c->state == nullptr && !c->via_io)
        return value;
    std::optional<CastRunning> running;
    if (c->guarded)
        running.emplace();
    return run_cast(c, value, isnull, valtype, reqtypmod);
}

namespace {

Datum run_cast(CastEntry *c, Datum value, bool *isnull, Oid valtype, int32 reqtypmod)
{
    if (c->via_io) {
        char *text = *isnull ? nullptr : OutputFunctionCall(&c->outfunc, value);
        return InputFunctionCall(&c->infunc, text, c->typioparam, reqtypmod);
    }
    ParamList params = static_cast<ParamList>(palloc0(ParamListSize(1)));
    params->count = 1;
    params->entries[0].value = value;
    params->entries[0].isnull = *isnull;
    params->entries[0].type = valtype;
    /* the context may be in use by a simple expression whose function called this */
    ExprContext *econtext = session_econtext();
    RestoreOnExit<ParamList> bound(econtext->externParams, params);
    return ExecEvalExpr(c->state, econtext, isnull, nullptr);
}

} // namespace

/* ---- values of variables ---- */

/* A row's data as a composite value of its own allocation (a formed tuple's data is not one). */
static Datum tuple_datum(PlExecState *estate, HeapTuple tuple)
{
    void *copy = MemoryContextAlloc(estate->datum_cxt, tuple->t_len);
    memcpy(copy, tuple->t_data, tuple->t_len);
    return PointerGetDatum(copy);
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

[[noreturn]] static void unassigned_record(const PlDatum *rec)
{
    ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("record \"%s\" is not assigned yet", rec->refname),
                    errdetail("The tuple structure of a not-yet-assigned record is indeterminate.")));
}

/*
 * Counts the invalidations of relations, composite types among them: a
 * declared row type changes only then. Per process, as the invalidations
 * are: each process hears of them for its own caches, and the plans and
 * field numbers checked against the count are that process's.
 */
uint64 rowtype_gen = 1;

namespace {

bool rowtype_callback_registered = false;

void rowtype_inval_callback(Datum, Oid)
{
    rowtype_gen++;
}

} // namespace

void watch_rowtypes()
{
    if (!rowtype_callback_registered) {
        CacheRegisterRelcacheCallback(rowtype_inval_callback, 0);
        rowtype_callback_registered = true;
    }
}

/* The field's number in the record's current row type (1-based). */
static int recfield_fno(PlExecState *estate, const PlDatum *field, TupleDesc *tupdesc_out)
{
    PlDatum *rec = datum(estate, field->recparent);
    TupleDesc tupdesc;
    if (!rec->isnull)
        tupdesc = value_tupdesc(rec->value);
    else if (rec->declared.type != RECORDOID)
        tupdesc = lookup_rowtype_tupdesc(rec->declared.type, rec->declared.typmod);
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

void replace_rec_value(PlDatum *rec, Datum value, bool isnull)
{
    Datum old = rec->value;
    bool freeold = rec->freeval;
    rec->value = isnull ? 0 : value;
    rec->isnull = isnull;
    rec->freeval = !isnull;
    if (freeold)
        pfree(DatumGetPointer(old));
}

/* Sets a record variable from a row of the given shape (a null tuple sets it to nulls of its type). */
static void store_rec_from_tuple(PlExecState *estate, PlDatum *rec, HeapTuple tuple, TupleDesc tupdesc)
{
    HeapTuple newtup;
    if (rec->declared.type == RECORDOID) {
        /* a RECORD takes the shape of what was read (all null for no tuple) */
        TupleDesc copy = CreateTupleDescCopy(tupdesc);
        BlessTupleDesc(copy);
        newtup = convert_row(tuple, tupdesc, copy);
    } else {
        TupleDesc target = lookup_rowtype_tupdesc(rec->declared.type, rec->declared.typmod);
        newtup = convert_row(tuple, tupdesc, target);
        DecrTupleDescRefCount(target);
    }
    replace_rec_value(rec, tuple_datum(estate, newtup), false);
    heap_freetuple(newtup);
}

/* Sets a record of the row's own type from the row: its data copied, no column converted. */
void store_rec_as_is(PlExecState *estate, PlDatum *rec, HeapTuple tuple, Oid typid)
{
    auto *td = static_cast<HeapTupleHeader>(MemoryContextAlloc(estate->datum_cxt, tuple->t_len));
    memcpy(td, tuple->t_data, tuple->t_len);
    HeapTupleHeaderSetDatumLength(td, tuple->t_len);
    HeapTupleHeaderSetTypeId(td, typid);
    HeapTupleHeaderSetTypMod(td, -1);
    replace_rec_value(rec, PointerGetDatum(td), false);
}

/* Sets a row of variables from a row's columns by position. */
static void store_row_from_tuple(PlExecState *estate, PlDatum *row, HeapTuple tuple, TupleDesc tupdesc);

/* Assigns a composite value (or null) to a record or a row of variables. */
void assign_composite(PlExecState *estate, PlDatum *target, Datum value, bool isnull, Oid valtype)
{
    if (isnull) {
        if (target->kind == PlDatumKind::Rec) {
            replace_rec_value(target, 0, true);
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

static void assign_value_in(PlExecState *estate, int dno, Datum value, bool isnull, Oid valtype, int32 valtypmod);

/* Temporary work in the statement context; the values kept go to the variables' context. */
void assign_value(PlExecState *estate, int dno, Datum value, bool isnull, Oid valtype, int32 valtypmod)
{
    MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
    assign_value_in(estate, dno, value, isnull, valtype, valtypmod);
    MemoryContextSwitchTo(old);
}

static void assign_value_in(PlExecState *estate, int dno, Datum value, bool isnull, Oid valtype, int32 valtypmod)
{
    PlDatum *d = datum(estate, dno);
    switch (d->kind) {
    case PlDatumKind::Var: {
        Datum v = cast_value(value, &isnull, valtype, valtypmod, d->declared.type, d->declared.typmod);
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
        replace_rec_value(rec, tuple_datum(estate, newtup), false);
        heap_freetuple(newtup);
        return;
    }
    }
}

static void store_row_from_tuple(PlExecState *estate, PlDatum *row, HeapTuple tuple, TupleDesc tupdesc)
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
        PlTypeSpec from = plqx_datum_type(estate, row->varnos[j]);
        vals[i] = cast_value(v, &isnull, from.type, from.typmod, att->atttypid, att->atttypmod);
        nulls[i] = isnull;
        j++;
    }
    HeapTuple tup = heap_form_tuple(tupdesc, vals, nulls);
    return PointerGetDatum(tup->t_data);
}

void set_found(PlExecState *estate, bool found)
{
    store_var(estate, datum(estate, estate->func->found_varno), BoolGetDatum(found), false);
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

} // namespace plqx

using namespace plqx;

PlTypeSpec plqx_datum_type(PlExecState *estate, int dno)
{
    if (estate == nullptr)
        elog(ERROR, "no " PLQX_NAME " call to resolve a variable's type");
    PlDatum *d = datum(estate, dno);
    switch (d->kind) {
    case PlDatumKind::Var:
        return d->declared;
    case PlDatumKind::Rec:
        if (d->declared.type == RECORDOID) {
            if (d->isnull)
                unassigned_record(d);
            auto *td =
                reinterpret_cast<HeapTupleHeader>(qx_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(d->value))));
            return PlTypeSpec{HeapTupleHeaderGetTypeId(td), HeapTupleHeaderGetTypMod(td), InvalidOid};
        }
        return PlTypeSpec{d->declared.type, d->declared.typmod, InvalidOid};
    case PlDatumKind::RecField: {
        TupleDesc tupdesc;
        int fno = recfield_fno(estate, d, &tupdesc);
        Form_qx_attribute att = tupdesc->attrs[fno - 1];
        PlTypeSpec spec{att->atttypid, att->atttypmod, att->attcollation};
        DecrTupleDescRefCount(tupdesc);
        return spec;
    }
    case PlDatumKind::Row:
        break;
    }
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("a row of several variables cannot be used in an expression")));
}
