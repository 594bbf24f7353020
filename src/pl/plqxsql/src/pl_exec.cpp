// The PL/qxSQL executor: runs a compiled function's statement tree for one
// call, one function per kind of statement (with the cursors they open and
// the handlers of a block). Expressions are evaluated by pl_eval, values
// stored by pl_value; the calls that run a body are in pl_call.
#include "corvex.h"

#include "pl_block.h"

#include "access/tupconvert.h"
#include "access/xact.h"
#include "utils/resowner.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "utils/array.h"
#include "utils/datum.h"
#include "utils/lsyscache.h"
#include "utils/plancache.h"
#include "utils/scope_restore.h"
#include "utils/varlena.h"
#include "utils/tuplestore.h"

#include <cstring>

namespace plqx __attribute__((visibility("hidden"))) {

/* Whether an EXIT or CONTINUE is for this loop; consumes it when so. */
static bool loop_takes(PlExecState *estate, PlStmt *loop)
{
    if (estate->exitlabel == nullptr)
        return true;
    if (loop->label != nullptr && strcmp(loop->label, estate->exitlabel) == 0) {
        estate->exitlabel = nullptr;
        return true;
    }
    return false;
}

static bool loop_rc_other(PlExecState *estate, PlStmt *loop, Rc &rc);

/* The outcome of one loop iteration: true to stop the loop with *rc as the loop's result. */
static inline bool loop_rc(PlExecState *estate, PlStmt *loop, Rc &rc)
{
    /* the common case, in the loop's own frame */
    return rc != Rc::Ok && loop_rc_other(estate, loop, rc);
}

static bool loop_rc_other(PlExecState *estate, PlStmt *loop, Rc &rc)
{
    switch (rc) {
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
    default:
        /* RETURN, or an error on its way to a block's handlers, ends the loop with it */
        return rc != Rc::Ok;
    }
}

static Rc exec_assign(PlExecState *estate, PlStmtAssign *s)
{
    auto [v, isnull, type, typmod] = eval_expr(estate, s->expr);
    if (s->subscripts == NIL) {
        /* a scalar variable given a value of its own type needs no cast */
        PlDatum *d = datum(estate, s->varno);
        if (d->kind == PlDatumKind::Var && type == d->declared.type &&
            (d->declared.typmod == -1 || typmod == d->declared.typmod)) {
            store_var_quick(estate, d, v, isnull);
            return Rc::Ok;
        }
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
    PlTypeSpec array = plqx_datum_type(estate, s->varno);
    Oid arrtype = array.type;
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
    assign_value(estate, s->varno, PointerGetDatum(na), false, arrtype, array.typmod);
    return Rc::Ok;
}

/*
 * RETURN's work, inlined into exec_stmt: an error of the returned
 * expression's evaluation (of a function it calls, say) that a block further
 * out catches then crosses one frame less.
 */
[[gnu::always_inline]] static inline Rc exec_return_here(PlExecState *estate, PlStmtReturn *s)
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
            estate->rettype = plqx_datum_type(estate, d->dno).type;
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

Rc exec_return(PlExecState *estate, PlStmtReturn *s)
{
    return exec_return_here(estate, s);
}

/* A dynamic query's text and USING values (in the statement context); the text is never null. */
struct DynArgs {
    char *query;
    int nargs;
    Oid *types;
    Datum *values;
    char *nulls;
};

static DynArgs eval_dynamic(PlExecState *estate, PlSqlPart *s)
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
static char *cursor_name(PlExecState *estate, int curvar)
{
    PlDatum *d = datum(estate, curvar);
    if (d->isnull)
        return nullptr;
    return text_to_cstring(reinterpret_cast<text *>(qx_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(d->value)))));
}

/* The open portal a cursor variable names: 22004 for a null variable, 34000 for no such cursor. */
static Portal find_cursor(PlExecState *estate, int curvar)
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
static Portal open_cursor(PlExecState *estate, OpenOrFor *s)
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
static Portal open_query_portal(PlExecState *estate, PlSqlPart *s)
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

static void put_row(PlExecState *estate, HeapTuple tuple)
{
    MemoryContext old = MemoryContextSwitchTo(estate->tuple_store_cxt);
    tuplestore_puttuple(estate->tuple_store, tuple);
    MemoryContextSwitchTo(old);
}

static Rc exec_return_next(PlExecState *estate, PlStmtReturn *s)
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
            PlTypeSpec from = plqx_datum_type(estate, d->dno);
            v = cast_value(v, &isnull, from.type, from.typmod, tupdesc->attrs[0]->atttypid, tupdesc->attrs[0]->atttypmod);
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

static Rc exec_return_query(PlExecState *estate, PlStmtSql *s)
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
static bool plan_is_select(SpiPlanPtr plan)
{
    const char *tag = nullptr;
    ListItem *lc;
    foreach (lc, plan->plancache_list)
        tag = static_cast<CachedPlanSource *>(lfirst(lc))->commandTag;
    return tag != nullptr && strcmp(tag, "SELECT") == 0;
}

static Rc finish_sql(PlExecState *estate, PlSqlPart *s, int rc, bool is_perform, const char *query);

/*
 * Inlined into exec_stmt: an error of the statement (a duplicate key, say)
 * that a block further out catches then crosses one frame less.
 */
[[gnu::always_inline]] static inline Rc exec_sql(PlExecState *estate, PlStmtSql *s, bool is_perform)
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
static Rc exec_dynexecute(PlExecState *estate, PlStmtSql *s)
{
    DynArgs a = eval_dynamic(estate, s);
    int rc = SPI_execute_with_args(a.query, a.nargs, a.types, a.values, a.nulls, estate->readonly, 0);
    return finish_sql(estate, s, rc, false, a.query);
}

/* FOUND, ROW_COUNT and the INTO target after a statement ran. */
static Rc finish_sql(PlExecState *estate, PlSqlPart *s, int rc, bool is_perform, const char *query)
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

/* FETCH and MOVE: FOUND tells whether a row was there. */
static Rc exec_fetch(PlExecState *estate, PlStmtFetch *s)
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
static bool handler_matches(const PlHandler *h, int sqlerrstate)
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

static void set_text_var(PlExecState *estate, int dno, const char *text)
{
    if (text == nullptr) {
        store_var(estate, datum(estate, dno), 0, true);
        return;
    }
    /* made in the variables' memory at once, where store_var would copy it */
    PlDatum *var = datum(estate, dno);
    MemoryContext old = MemoryContextSwitchTo(estate->datum_cxt);
    Datum v = PointerGetDatum(cstring_to_text(text));
    MemoryContextSwitchTo(old);
    if (var->freeval)
        pfree(DatumGetPointer(var->value));
    var->value = v;
    var->isnull = false;
    var->freeval = true;
}

/*
 * The body of a block with handlers runs in a subtransaction: an error rolls
 * its database changes back (variables keep their values) and the first
 * handler whose condition matches runs; with none the error goes on. The
 * error arrives thrown (the catch block) or returned (Raised, from
 * raise_report), and is handled alike from there on.
 */
static Rc exec_block_with_handlers(PlExecState *estate, PlStmtBlock *s)
{
    MemoryContext oldcontext = CurrentMemoryContext;
    ResourceOwner oldowner = CurrentResourceOwner;
    PlStmt *save_err_stmt = estate->err_stmt;
    const char *save_err_text = estate->err_text;
    Rc rc = Rc::Ok;
    bool caught = false;
    BeginInternalSubTransaction(nullptr);
    MemoryContextSwitchTo(oldcontext);
    QX_TRY();
    {
        {
            /* a RAISE of the body sends its error here by returning (raise_report) */
            RestoreOnExit<QXRecoveryPoint *> catching(estate->catch_point, QX_exception_stack);
            rc = exec_stmts(estate, s->body);
        }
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
    RestoreAtRecovery<ErrorData *> handling(estate->cur_error, edata);
    rc = exec_stmts(estate, handler->stmts);
    handling.end();
    FreeErrorData(edata);
    return rc;
}

/* Defined where the block is entered: see pl_block.h. */
[[gnu::noinline]] Rc exec_handler_block_body(PlExecState *estate, PlStmtBlock *s)
{
    return block_outcome(estate, s, exec_block_with_handlers(estate, s));
}

static Rc exec_block(PlExecState *estate, PlStmtBlock *s)
{
    init_block_vars(estate, s);
    return exec_block_body(estate, s);
}

static Rc exec_fori(PlExecState *estate, PlStmtForI *s)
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
        store_var_quick(estate, var, Int32GetDatum(int32(i)), false);
        rc = exec_stmts(estate, s->body);
        if (error_on_its_way(rc))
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

static Rc exec_forquery(PlExecState *estate, PlStmtForQuery *s)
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
                if (error_on_its_way(rc))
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

/*
 * Not inlined into the statement dispatch: its cleanup would give that frame
 * a landing pad, which every error crossing a statement pays a look-up for.
 */
[[gnu::noinline]] static Rc exec_foreach(PlExecState *estate, PlStmtForEach *s)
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
    OnExit drop_loop_memory([loopcxt] { MemoryContextDelete(loopcxt); });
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
        if (error_on_its_way(rc))
            return rc;
        if (loop_rc(estate, s, rc))
            break;
    }
    set_found(estate, found);
    return rc;
}

/* The first of the WHEN (or ELSIF) branches whose condition holds, or null. */
static PlCaseWhen *first_true(PlExecState *estate, List *whens)
{
    ListItem *lc;
    foreach (lc, whens) {
        auto *w = static_cast<PlCaseWhen *>(lfirst(lc));
        if (eval_bool(estate, w->expr))
            return w;
    }
    return nullptr;
}

static Rc exec_case(PlExecState *estate, PlStmtCase *s)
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
        /*
         * The WHEN plans are the function's, made for the type they last saw:
         * a recursive call may have made them for another type than this
         * call's test variable still has.
         */
        Assert(s->case_no < estate->func->ncases);
        PlTypeSeen &seen = estate->func->case_seen[s->case_no];
        if (seen.typoid != type || seen.typmod != typmod) {
            seen = PlTypeSeen{type, typmod};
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
        /* the test variable takes the value's type, so that the WHEN lists compare with it */
        PlDatum *t = datum(estate, s->t_varno);
        if (t->declared.type != type || t->declared.typmod != typmod) {
            if (t->freeval)
                pfree(DatumGetPointer(t->value));
            t->declared = PlTypeSpec{type, typmod, get_typcollation(type)};
            get_typlenbyval(type, &t->typlen, &t->typbyval);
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

/* The code of a condition name or a five-character SQLSTATE; 42704 for neither. */
static int condition_code(const char *name)
{
    if (strlen(name) == 5 && strspn(name, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") == 5)
        return sqlstate_from_text(name);
    for (const ErrcodeEntry *e = errcode_table; e->condition_name != nullptr; e++)
        if (strcmp(e->condition_name, name) == 0)
            return e->sqlerrcode;
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("unrecognized exception condition \"%s\"", name)));
}

/* What a RAISE reports: its code (0: none), message, detail and hint (null: none). */
struct RaiseReport {
    int code;
    char *message;
    char *detail;
    char *hint;
};

/* The RAISE's format with each % replaced by its argument's text and %% by a percent sign. */
static char *raise_message(PlExecState *estate, PlStmtRaise *s)
{
    StringInfoData buf;
    initStringInfo(&buf);
    ListItem *param = list_head(s->params);
    const char *c = s->message;
    for (const char *pct; (pct = strchr(c, '%')) != nullptr; c = pct + (pct[1] == '%' ? 2 : 1)) {
        /* the text up to the next % in one piece */
        appendBinaryStringInfo(&buf, c, int(pct - c));
        if (pct[1] == '%') {
            appendStringInfoChar(&buf, '%');
            continue;
        }
        /* the counts were checked at compilation */
        appendStringInfoString(&buf, eval_text(estate, static_cast<PlExpr *>(lfirst(param)), false));
        param = lnext(param);
    }
    appendStringInfoString(&buf, c);
    return buf.data;
}

/* USING: ERRCODE, MESSAGE, DETAIL and HINT laid over the report; none may be null. */
static void apply_raise_options(PlExecState *estate, PlStmtRaise *s, RaiseReport *r)
{
    ListItem *lc;
    foreach (lc, s->options) {
        auto *o = static_cast<PlRaiseOption *>(lfirst(lc));
        char *v = eval_text(estate, o->expr, true);
        if (v == nullptr)
            ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("RAISE statement option cannot be null")));
        switch (o->kind) {
        case PLRAISE_ERRCODE:
            r->code = condition_code(v);
            if (r->message == nullptr)
                r->message = pstrdup(v);
            break;
        case PLRAISE_MESSAGE:
            r->message = v;
            break;
        case PLRAISE_DETAIL:
            r->detail = v;
            break;
        case PLRAISE_HINT:
            r->hint = v;
            break;
        default:
            break;
        }
    }
}

/*
 * Raises a report at its level; below ERROR it is emitted and the statement
 * goes on. An ERROR goes to the innermost recovery point: when that is the
 * one of a block with handlers of this call whose body is running
 * (catch_point), by returning Raised up to the block, which spares the
 * unwind; else by the unwind. Which of the two it takes is decided here only.
 */
static Rc raise_report(PlExecState *estate, int level, const RaiseReport &r)
{
    /* the message is the user's own text, never a format */
    if (level == ERROR && estate->catch_point != nullptr && QX_exception_stack == estate->catch_point) {
        ereport_returning((errcode(r.code), errmsg_internal("%s", r.message),
                           r.detail != nullptr ? errdetail_internal("%s", r.detail) : 0,
                           r.hint != nullptr ? errhint("%s", r.hint) : 0));
        return Rc::Raised;
    }
    ereport(level, (r.code != 0 ? errcode(r.code) : 0, errmsg_internal("%s", r.message),
                    r.detail != nullptr ? errdetail_internal("%s", r.detail) : 0,
                    r.hint != nullptr ? errhint("%s", r.hint) : 0));
    return Rc::Ok;
}

static Rc exec_raise(PlExecState *estate, PlStmtRaise *s)
{
    if (s->message == nullptr && s->condname == nullptr && s->options == NIL) {
        if (estate->cur_error == nullptr)
            ereport(ERROR, (errcode(ERRCODE_STACKED_DIAGNOSTICS_ACCESSED_WITHOUT_ACTIVE_HANDLER),
                            errmsg("RAISE without parameters cannot be used outside an exception handler")));
        ReThrowError(estate->cur_error);
    }
    /* everything is evaluated in the statement context, which the next statement resets */
    MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
    RaiseReport r{s->elog_level >= ERROR ? ERRCODE_RAISE_EXCEPTION : 0, nullptr, nullptr, nullptr};
    if (s->condname != nullptr) {
        r.code = condition_code(s->condname);
        r.message = pstrdup(s->condname);
    }
    if (s->message != nullptr)
        r.message = raise_message(estate, s);
    apply_raise_options(estate, s, &r);
    if (r.message == nullptr)
        r.message = pstrdup(unpack_sql_state(r.code));
    MemoryContextSwitchTo(old);
    /* a computed successful-completion code cannot be an error's: the error is raised as P0001 */
    if (s->elog_level >= ERROR && ERRCODE_TO_CATEGORY(r.code) == ERRCODE_SUCCESSFUL_COMPLETION)
        r.code = ERRCODE_RAISE_EXCEPTION;
    return raise_report(estate, s->elog_level, r);
}

/* IF ... THEN ... ELSIF ... ELSE: the first branch whose condition holds. */
static Rc exec_if(PlExecState *estate, PlStmtIf *s)
{
    if (eval_bool(estate, s->expr))
        return exec_stmts(estate, s->body);
    if (PlCaseWhen *w = first_true(estate, s->elsifs))
        return exec_stmts(estate, w->stmts);
    return s->has_else ? exec_stmts(estate, s->else_body) : Rc::Ok;
}

static Rc exec_loop(PlExecState *estate, PlStmtLoop *s)
{
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        Rc rc = exec_stmts(estate, s->body);
        if (loop_rc(estate, s, rc))
            return rc;
    }
}

static Rc exec_while(PlExecState *estate, PlStmtLoop *s)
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
static Rc exec_exit(PlExecState *estate, PlStmtExit *s)
{
    if (s->expr != nullptr && !eval_bool(estate, s->expr))
        return Rc::Ok;
    estate->exitlabel = s->label;
    return s->is_exit ? Rc::Exit : Rc::Continue;
}

/* GET [STACKED] DIAGNOSTICS: each item into its target; the stacked items read the handled error. */
static Rc exec_getdiag(PlExecState *estate, PlStmtGetDiag *s)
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
            text = ErrorDataContext(e);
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

static Rc exec_open(PlExecState *estate, PlStmtOpen *s)
{
    (void) open_cursor(estate, s);
    return Rc::Ok;
}

static Rc exec_close(PlExecState *estate, PlStmtClose *s)
{
    SPI_cursor_close(find_cursor(estate, s->curvar));
    return Rc::Ok;
}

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
        rc = exec_return_here(estate, static_cast<PlStmtReturn *>(s));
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
    if (error_on_its_way(rc))
        return rc;
    MemoryContextReset(estate->stmt_cxt);
    pl = plugin();
    if (pl != nullptr && pl->stmt_end != nullptr)
        pl->stmt_end(estate, s);
    estate->err_stmt = save;
    return rc;
}

} // namespace plqx
