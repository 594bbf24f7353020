// Binding a function's variables into the SQL of its statements: the
// parser's hooks resolve names and $n to parameters of the variables' types
// at the time, and a statement's plan is prepared with them.
#include "corvex.h"

#include "plqxsql.h"

#include "executor/spi.h"
#include "nodes/makefuncs.h"
#include "parser/parse_node.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/scope_restore.h"
#include "utils/typcache.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

/* Adds dno, of the type it has now, to the expression's parameters. */
void expr_add_param(PlExpr *expr, int dno, Oid typoid, int32 typmod)
{
    for (int i = 0; i < expr->nparams; i++)
        if (expr->paramnos[i] == dno)
            return;
    if (expr->nparams == expr->maxparams) {
        int newmax = expr->maxparams == 0 ? 4 : expr->maxparams * 2;
        MemoryContext cxt = expr->func->fn_cxt;
        int *arr = static_cast<int *>(MemoryContextAlloc(cxt, sizeof(int) * size_t(newmax)));
        Oid *types = static_cast<Oid *>(MemoryContextAlloc(cxt, sizeof(Oid) * size_t(newmax)));
        int32 *typmods = static_cast<int32 *>(MemoryContextAlloc(cxt, sizeof(int32) * size_t(newmax)));
        if (expr->nparams > 0) {
            memcpy(arr, expr->paramnos, sizeof(int) * size_t(expr->nparams));
            memcpy(types, expr->paramtypes, sizeof(Oid) * size_t(expr->nparams));
            memcpy(typmods, expr->paramtypmods, sizeof(int32) * size_t(expr->nparams));
        }
        expr->paramnos = arr;
        expr->paramtypes = types;
        expr->paramtypmods = typmods;
        expr->maxparams = newmax;
    }
    expr->paramnos[expr->nparams] = dno;
    expr->paramtypes[expr->nparams] = typoid;
    expr->paramtypmods[expr->nparams] = typmod;
    expr->nparams++;
}

/* Param for a datum referenced from SQL; the datum's type now. */
Node *make_param(PlExpr *expr, int dno, int location)
{
    PlFunction *func = expr->func;
    PlTypeSpec type = plqx_datum_type(func->cur_estate, dno);
    expr_add_param(expr, dno, type.type, type.typmod);
    Param *param = makeNode(Param);
    param->paramkind = PARAM_EXTERNAL;
    param->paramid = dno + 1;
    param->paramtype = type.type;
    param->paramtypmod = type.typmod;
    param->paramcollid = type.collation;
    param->location = location;
    return reinterpret_cast<Node *>(param);
}

/* rec.* (the fields end in a star): the whole record, which the parser expands into its fields. */
Node *resolve_record_star(PlExpr *expr, List *fields, int location)
{
    /*
     * rec.* or label.rec.*: the names before the star, copied by a loop over
     * the array, which cannot pass its end; a longer qualifier names no
     * variable of ours, as the count of names the lookup used shows.
     */
    std::array<const char *, 2> names{};
    int nnames = list_length(fields) - 1;
    ListItem *lc = list_head(fields);
    for (const char *&name : names) {
        Node *n = static_cast<Node *>(lfirst(lc));
        if (IsA(n, A_Star))
            break;
        if (!IsA(n, String))
            return nullptr;
        name = strVal(n);
        lc = lnext(lc);
    }
    int used = 0;
    PlNsItem *item = plqx_ns_lookup(expr->ns, names[0], names[1], &used);
    if (item == nullptr || item->kind != PlNsKind::Rec || used != nnames)
        return nullptr;
    return make_param(expr, item->itemno, location);
}

Node *resolve_names(PlExpr *expr, List *fields, int location)
{
    if (list_length(fields) > 1 && IsA(llast(fields), A_Star))
        return resolve_record_star(expr, fields, location);
    /* label.rec.field at most: a longer reference is refused below, whatever its other names */
    std::array<const char *, 3> names{};
    size_t nnames = 0;
    ListItem *lc = list_head(fields);
    for (const char *&name : names) {
        if (lc == nullptr || !IsA(static_cast<Node *>(lfirst(lc)), String))
            break;
        name = strVal(static_cast<Node *>(lfirst(lc)));
        nnames++;
        lc = lnext(lc);
    }
    if (nnames == 0)
        return nullptr;
    int used = 0;
    PlNsItem *item = plqx_ns_lookup(expr->ns, names[0], names[1], &used);
    if (item == nullptr || item->kind == PlNsKind::Label)
        return nullptr;
    int dno = item->itemno;
    if (item->kind == PlNsKind::Rec && size_t(used) < nnames) {
        if (used + 1 < list_length(fields))
            return nullptr;
        dno = plqx_recfield(expr->func, dno, names[size_t(used)]);
        used++;
    }
    /* names left over belong to something else */
    if (used < list_length(fields))
        return nullptr;
    if (expr->func->datums[dno]->kind == PlDatumKind::Row)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("a row of several variables cannot be used in an expression")));
    return make_param(expr, dno, location);
}

Node *post_column_ref(ParseState *pstate, ColumnRef *cref, Node *)
{
    auto *expr = static_cast<PlExpr *>(pstate->hookState);
    return resolve_names(expr, cref->fields, cref->location);
}

Node *param_ref(ParseState *pstate, ParamRef *pref)
{
    auto *expr = static_cast<PlExpr *>(pstate->hookState);
    char buf[16];
    snprintf(buf, sizeof(buf), "$%d", pref->number);
    int used = 0;
    PlNsItem *item = plqx_ns_lookup(expr->ns, buf, nullptr, &used);
    if (item == nullptr || item->kind == PlNsKind::Label)
        return nullptr;
    return make_param(expr, item->itemno, pref->location);
}

/* The hooks, with the expression as their state. */
void parser_setup(ParseState *pstate, PlExpr *expr)
{
    pstate->preColumnRefHook = nullptr;
    pstate->postColumnRefHook = post_column_ref;
    pstate->paramRefHook = param_ref;
    pstate->coerceParamHook = nullptr;
    pstate->hookState = expr;
}

} // namespace

void plqx_parser_setup(ParseState *pstate, void *arg)
{
    parser_setup(pstate, static_cast<PlExpr *>(arg));
}

void plqx_prepare_plan(PlExecState *estate, PlExpr *expr, int cursor_options)
{
    SpiPlanPtr plan;
    {
        /* the hooks type the variables by the call's values */
        RestoreOnExit<PlExecState *> calling(expr->func->cur_estate, estate);
        plan = SPI_prepare_params(expr->query, plqx_parser_setup, expr, cursor_options);
    }
    if (plan == nullptr)
        elog(ERROR, "SPI_prepare_params failed for \"%s\": %s", expr->query, SPI_result_code_string(SPI_result));
    SPI_keepplan(plan);
    expr->plan = plan;
    expr->simple_checked = false;
    expr->fits_gen = 0;
}
