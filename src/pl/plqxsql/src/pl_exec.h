/*
 * The PL/qxSQL executor's parts, as its files share them (nothing outside
 * the language's module uses these): the values of a call's variables and
 * their assignment (pl_value), expressions and their plans (pl_eval), the
 * statements (pl_exec) and the calls that run a body (pl_call). Work is
 * done in the current memory context unless a routine says otherwise; the
 * values the variables keep live in the call's datum_cxt.
 */
#pragma once

#include "plqxsql.h"

/*
 * Hidden from the module's exported symbols, which only the server's
 * loader reads: calls among the executor's files are then direct, and a
 * file's own calls may be inlined, as they were while it was one file.
 */
namespace plqx __attribute__((visibility("hidden"))) {

/*
 * How a statement ended. Raised is an error on its way to the block with
 * handlers that catches it, sent there by returning instead of by the unwind
 * (raise_report in pl_exec chooses which); the block handles it as a thrown
 * one. Statements pass it up untouched: see error_on_its_way.
 */
enum class Rc { Ok, Exit, Continue, Return, Raised };

/*
 * Whether a statement's outcome is an error on its way to a block's
 * handlers: the statement returns it at once and does nothing more, as a
 * thrown error would leave it, whichever way the error travels.
 */
inline bool error_on_its_way(Rc rc)
{
    return rc == Rc::Raised;
}

/* What an expression produced: the value, whether it is null, and its type. */
struct PlValue {
    Datum value;
    bool isnull;
    Oid type;
    int32 typmod;
};

/* ---- pl_value: variables and assignment ---- */

/* value converted from (valtype, valtypmod) to (reqtype, reqtypmod), in the current memory context. */
Datum cast_value(Datum value, bool *isnull, Oid valtype, int32 valtypmod, Oid reqtype, int32 reqtypmod);
/* The process's expression context for casts and simple expressions (see pl_value). */
ExprContext *session_econtext();
/* The count of relation invalidations seen (pl_value): a declared row type changes only when it moves. */
extern uint64 rowtype_gen;
inline uint64 rowtype_generation()
{
    return rowtype_gen;
}
/* Starts counting them (once per process). */
void watch_rowtypes();

/* The call's datum (its own copy for a Var or Rec, the function's otherwise). */
inline PlDatum *datum(PlExecState *estate, int dno)
{
    return dno < estate->ndatums ? estate->datums[dno] : estate->func->datums[dno];
}
/* The row descriptor of a composite value (reference-counted: release with DecrTupleDescRefCount). */
TupleDesc value_tupdesc(Datum value);
void value_as_tuple(Datum value, HeapTupleData *tuple);
/* A record field's value and type, read out of its record. */
void field_value(PlExecState *estate, const PlDatum *field, Datum *value, bool *isnull, Oid *type);
/* The current value of a datum (a record field read out of its record). */
void datum_value(PlExecState *estate, int dno, Datum *value, bool *isnull);

/* A Var set to the value, copied into the variables' memory. */
void store_var(PlExecState *estate, PlDatum *var, Datum value, bool isnull);
/* The same, done in place for a value by value into a variable that owns no memory (an integer, say). */
inline void store_var_quick(PlExecState *estate, PlDatum *var, Datum value, bool isnull)
{
    if (var->typbyval && !var->freeval && !isnull) {
        var->value = value;
        var->isnull = false;
        return;
    }
    store_var(estate, var, value, isnull);
}
void set_found(PlExecState *estate, bool found);
/* A record's value replaced by one in the variables' memory (or by null); the old one freed if the record owned it. */
void replace_rec_value(PlDatum *rec, Datum value, bool isnull);
/* Sets a record of the row's own type from the row: its data copied, no column converted. */
void store_rec_as_is(PlExecState *estate, PlDatum *rec, HeapTuple tuple, Oid typid);
/* Assigns a composite value (or null) to a record or a row of variables. */
void assign_composite(PlExecState *estate, PlDatum *target, Datum value, bool isnull, Oid valtype);
/* Any datum set to a value of the given type, converted to the datum's type. */
void assign_value(PlExecState *estate, int dno, Datum value, bool isnull, Oid valtype, int32 valtypmod);
/* The target of INTO or FOR set from a result row (null: no row, all nulls). */
void assign_from_row(PlExecState *estate, int target, HeapTuple tuple, TupleDesc tupdesc);
/* The columns of a row in another row type's shape, position by position, with assignment casts. */
HeapTuple convert_row(HeapTuple tuple, TupleDesc from, TupleDesc to);
/* A row of variables as a value of the row type. */
Datum row_to_record(PlExecState *estate, PlDatum *row, TupleDesc tupdesc);
/* Counts the visible columns of a row type. */
int visible_natts(TupleDesc d);

/* ---- pl_eval: expressions ---- */

/* Whether the expression casts to a domain (an expression tree walker: the second argument is unused). */
bool casts_to_domain(Node *node, void *);

/* The variables the plan uses, as a parameter list in the current context. */
ParamList build_params(PlExecState *estate, PlExpr *expr);
/* The expression's plan, made (again) where it has none or no longer fits the variables. */
void ensure_plan(PlExecState *estate, PlExpr *expr, int cursor_options);
/* Evaluates a one-column, at most one-row expression; the value lives in the statement context. */
PlValue eval_expr(PlExecState *estate, PlExpr *expr);
bool eval_bool(PlExecState *estate, PlExpr *expr);
int32 eval_int(PlExecState *estate, PlExpr *expr, const char *what);
/* An expression's value as text ("<NULL>" for null, or null when null_ok and the value is null). */
char *eval_text(PlExecState *estate, PlExpr *expr, bool null_ok);

/* ---- pl_exec: statements ---- */

/* The function's body block (exec_top_block) is in pl_block.h. */
/* RETURN; null s: the end of the body reached (the OUT parameters' values, or none). */
Rc exec_return(PlExecState *estate, PlStmtReturn *s);
/* The set-returning call's tuple store, begun on its first row. */
void init_tuple_store(PlExecState *estate);

/* The loaded plug-in's table, or null. */
inline PLqxSQL_plugin *plugin()
{
    return plqx_plugin_ptr != nullptr ? *plqx_plugin_ptr : nullptr;
}

} // namespace plqx
