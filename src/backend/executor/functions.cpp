/*
 * SQL-language functions: the call handler that runs a body's statements
 * (parsed and planned once per call site), the check of the final
 * statement against the declared result, the parser hooks that let a body
 * name its parameters, and the destination that stores the result rows.
 */
#include "corvex.h"

#include "executor/functions.h"

#include "access/xact.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_proc_fn.h"
#include "executor/executor.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/plannodes.h"
#include "parser/parse_coerce.h"
#include "parser/parse_func.h"
#include "parser/parse_node.h"
#include "tcop/dest.h"
#include "tcop/pquery.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/array.h"
#include "utils/datum.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"

#include <cstring>

namespace {

/* The external parameter of argument paramno (from 1) at location. */
Node *make_sql_fn_param(const SQLFunctionParseInfo *pinfo, int paramno, int location)
{
    Param *param = makeNode(Param);
    param->paramkind = PARAM_EXTERNAL;
    param->paramid = paramno;
    param->paramtype = pinfo->argtypes[paramno - 1];
    param->paramtypmod = -1;
    param->paramcollid = get_typcollation(param->paramtype);
    if (OidIsValid(param->paramcollid) && OidIsValid(pinfo->collation))
        param->paramcollid = pinfo->collation;
    param->location = location;
    return (Node *) param;
}

/* The parameter named name (exact match, first wins), or null. */
Node *sql_fn_resolve_param_name(const SQLFunctionParseInfo *pinfo, const char *name, int location)
{
    if (pinfo->argnames == nullptr)
        return nullptr;
    for (int i = 0; i < pinfo->nargs; i++)
        if (pinfo->argnames[i] != nullptr && strcmp(pinfo->argnames[i], name) == 0)
            return make_sql_fn_param(pinfo, i + 1, location);
    return nullptr;
}

/* $n of a SQL function body: a Param of the n-th parameter's type. */
Node *sql_fn_param_ref(ParseState *pstate, ParamRef *pref)
{
    auto *pinfo = static_cast<SQLFunctionParseInfoPtr>(pstate->hookState);
    int paramno = pref->number;
    if (paramno <= 0 || paramno > pinfo->nargs)
        return nullptr;
    return make_sql_fn_param(pinfo, paramno, pref->location);
}

/*
 * A name of the body that no table column took: a parameter (x), one
 * qualified by the function's name (f.x), or a field of a composite
 * parameter (x.field, f.x.field). A trailing "*" asks for the parameter's
 * whole row, which the caller expands.
 */
Node *sql_fn_post_column_ref(ParseState *pstate, ColumnRef *cref, Node *var)
{
    if (var != nullptr)
        return nullptr; /* a table column wins */
    auto *pinfo = static_cast<SQLFunctionParseInfoPtr>(pstate->hookState);

    int nnames = list_length(cref->fields);
    if (nnames > 3)
        return nullptr;
    bool star = IsA(llast(cref->fields), A_Star);
    if (star)
        nnames--;
    if (nnames == 0)
        return nullptr;

    const char *name1 = strVal(linitial(cref->fields));
    const char *name2 = nnames >= 2 ? strVal(lsecond(cref->fields)) : nullptr;
    const char *field = nullptr;
    Node *param = nullptr;
    if (nnames == 1) {
        param = sql_fn_resolve_param_name(pinfo, name1, cref->location);
    } else if (nnames == 2) {
        if (strcmp(name1, pinfo->fname) == 0)
            param = sql_fn_resolve_param_name(pinfo, name2, cref->location);
        if (param == nullptr) {
            param = sql_fn_resolve_param_name(pinfo, name1, cref->location);
            field = name2;
        }
    } else {
        if (strcmp(name1, pinfo->fname) != 0)
            return nullptr;
        param = sql_fn_resolve_param_name(pinfo, name2, cref->location);
        field = strVal(list_nth(cref->fields, 2));
    }
    if (param == nullptr || field == nullptr)
        return param;
    /* Null when the parameter has no such field: the caller reports the column. */
    return ParseFuncOrColumn(pstate, list_make1(makeString(const_cast<char *>(field))), list_make1(param), NIL, false,
                             false, false, nullptr, true, cref->location);
}

/* The code and message of a result mismatch, inside ereport's list before the detail. */
int return_mismatch(Oid rettype)
{
    errcode(ERRCODE_INVALID_FUNCTION_DEFINITION);
    return errmsg("return type mismatch in function declared to return %s", format_type_be(rettype));
}

/* Relabels tle to type (the result type's collation); whether that may change the query's meaning. */
bool relabel_entry(Query *parse, TargetEntry *tle, Oid type)
{
    tle->expr = (Expr *) makeRelabelType(tle->expr, type, -1, get_typcollation(type), COERCIONFORM_IMPLICIT_CAST);
    return tle->ressortgroupref != 0 || parse->setOperations != nullptr;
}

} // namespace

SQLFunctionParseInfoPtr prepare_sql_fn_parse_info(HeapTupleData *procedureTuple, Node *call_expr, Oid inputCollation)
{
    auto *pinfo = palloc0_object<SQLFunctionParseInfo>();
    bool isnull;
    pinfo->fname = pstrdup(
        NameStr(*DatumGetName(SysCacheGetAttr(FUNCTION_BY_OID, procedureTuple, Anum_qx_proc_proname, &isnull))));
    pinfo->collation = inputCollation;
    const auto *argtypes = (const oidvector *) DatumGetPointer(
        SysCacheGetAttr(FUNCTION_BY_OID, procedureTuple, Anum_qx_proc_proargtypes, &isnull));
    pinfo->nargs = argtypes->dim1;
    if (pinfo->nargs > 0) {
        pinfo->argtypes = palloc_array<Oid>(pinfo->nargs);
        List *callargs = call_expr != nullptr && IsA(call_expr, FuncExpr) ? ((FuncExpr *) call_expr)->args : NIL;
        for (int i = 0; i < pinfo->nargs; i++) {
            Oid argtype = argtypes->values[i];
            if (IsPolymorphicType(argtype)) {
                /* The call's argument gives the actual type. */
                argtype = i < list_length(callargs) ? exprType((Node *) list_nth(callargs, i)) : InvalidOid;
                if (!OidIsValid(argtype) || IsPolymorphicType(argtype))
                    ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                    errmsg("could not determine actual type of argument declared %s",
                                           format_type_be(argtypes->values[i]))));
            }
            pinfo->argtypes[i] = argtype;
        }

        Datum names = SysCacheGetAttr(FUNCTION_BY_OID, procedureTuple, Anum_qx_proc_proargnames, &isnull);
        if (!isnull) {
            Datum modes = SysCacheGetAttr(FUNCTION_BY_OID, procedureTuple, Anum_qx_proc_proargmodes, &isnull);
            char **argnames;
            int nnames = get_func_input_arg_names(DatumGetArrayTypeP(names),
                                                  isnull ? nullptr : DatumGetArrayTypeP(modes), &argnames);
            /* Fewer names than arguments: none of them is usable by position. */
            if (nnames >= pinfo->nargs)
                pinfo->argnames = argnames;
        }
    }
    return pinfo;
}

void sql_fn_parser_setup(ParseState *pstate, SQLFunctionParseInfoPtr pinfo)
{
    pstate->preColumnRefHook = nullptr;
    pstate->postColumnRefHook = sql_fn_post_column_ref;
    pstate->paramRefHook = sql_fn_param_ref;
    pstate->coerceParamHook = nullptr;
    pstate->hookState = pinfo;
}

bool check_sql_fn_retval(Oid func_id, Oid rettype, List *queryTreeList, bool *modifyTargetList,
                         JunkFilter **junkFilter)
{
    if (modifyTargetList != nullptr)
        *modifyTargetList = false;
    if (junkFilter != nullptr)
        *junkFilter = nullptr;

    /* The final statement is the last query that sets the command tag. */
    Query *parse = nullptr;
    ListItem *lc;
    foreach (lc, queryTreeList) {
        Query *q = (Query *) lfirst(lc);
        if (q->canSetTag)
            parse = q;
    }
    List **tlist_ptr = nullptr;
    if (parse != nullptr && parse->commandType == CommandType::Select && parse->utilityStmt == nullptr)
        tlist_ptr = &parse->targetList;
    else if (parse != nullptr &&
             (parse->commandType == CommandType::Insert || parse->commandType == CommandType::Update ||
              parse->commandType == CommandType::Delete) &&
             parse->returningList != NIL)
        tlist_ptr = &parse->returningList;
    if (tlist_ptr == nullptr) {
        if (rettype == VOIDOID)
            return false;
        ereport(ERROR, (return_mismatch(rettype),
                        errdetail("Function's final statement must be SELECT or INSERT/UPDATE/DELETE RETURNING.")));
    }
    List *tlist = *tlist_ptr;
    int tlistlen = ExecCleanTargetListLength(tlist);

    char fn_typtype = get_typtype(rettype);
    if (fn_typtype == TYPTYPE_BASE || fn_typtype == TYPTYPE_DOMAIN || fn_typtype == TYPTYPE_ENUM ||
        fn_typtype == TYPTYPE_RANGE || rettype == VOIDOID) {
        if (tlistlen != 1)
            ereport(ERROR, (return_mismatch(rettype), errdetail("Final statement must return exactly one column.")));
        /* The one column is the first entry: junk entries follow the visible ones. */
        TargetEntry *tle = (TargetEntry *) linitial(tlist);
        Oid restype = exprType((Node *) tle->expr);
        if (!IsBinaryCoercible(restype, rettype))
            ereport(ERROR, (return_mismatch(rettype), errdetail("Actual return type is %s.", format_type_be(restype))));
        if (modifyTargetList != nullptr && restype != rettype && relabel_entry(parse, tle, rettype))
            *modifyTargetList = true;
        if (junkFilter != nullptr)
            *junkFilter = ExecInitJunkFilter(tlist, false, nullptr);
        return false;
    }

    if (fn_typtype != TYPTYPE_COMPOSITE && rettype != RECORDOID)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("return type %s is not supported for SQL functions", format_type_be(rettype))));

    /* A row result given as one column of that row type (another row function's result, say). */
    if (tlistlen == 1) {
        TargetEntry *tle = (TargetEntry *) linitial(tlist);
        Oid restype = exprType((Node *) tle->expr);
        if (IsBinaryCoercible(restype, rettype)) {
            if (modifyTargetList != nullptr && restype != rettype && relabel_entry(parse, tle, rettype))
                *modifyTargetList = true;
            if (junkFilter != nullptr)
                *junkFilter = ExecInitJunkFilter(tlist, false, nullptr);
            return false;
        }
    }

    TupleDesc tupdesc;
    if (get_func_result_type(func_id, nullptr, &tupdesc) != RESULT_COMPOSITE) {
        /* Not a fixed row type: whatever the statement returns is the row. */
        if (junkFilter != nullptr)
            *junkFilter = ExecInitJunkFilter(tlist, false, nullptr);
        return true;
    }

    /* Column by column against the row type; dropped columns take no entry. */
    List *newtlist = NIL;
    List *junkattrs = NIL;
    int tupnatts = tupdesc->natts;
    int tuplogcols = 0; /* columns not dropped, so far */
    int colindex = 0;
    foreach (lc, tlist) {
        TargetEntry *tle = (TargetEntry *) lfirst(lc);
        if (tle->resjunk) {
            if (modifyTargetList != nullptr)
                junkattrs = lappend(junkattrs, tle);
            continue;
        }
        Form_qx_attribute attr;
        for (;;) {
            colindex++;
            if (colindex > tupnatts)
                ereport(ERROR, (return_mismatch(rettype), errdetail("Final statement returns too many columns.")));
            attr = tupdesc->attrs[colindex - 1];
            if (!attr->attisdropped)
                break;
            if (modifyTargetList != nullptr) {
                /* A placeholder for the dropped column keeps the positions. */
                Expr *null_expr = (Expr *) makeConst(INT4OID, -1, InvalidOid, sizeof(int32), (Datum) 0, true, true);
                newtlist = lappend(newtlist, makeTargetEntry(null_expr, (int16) colindex, nullptr, false));
                if (parse->setOperations != nullptr)
                    *modifyTargetList = true;
            }
        }
        tuplogcols++;
        Oid tletype = exprType((Node *) tle->expr);
        Oid atttype = attr->atttypid;
        if (!IsBinaryCoercible(tletype, atttype))
            ereport(ERROR, (return_mismatch(rettype),
                            errdetail("Final statement returns %s instead of %s at column %d.",
                                      format_type_be(tletype), format_type_be(atttype), tuplogcols)));
        if (modifyTargetList != nullptr) {
            if (tletype != atttype && relabel_entry(parse, tle, atttype))
                *modifyTargetList = true;
            tle->resno = (int16) colindex;
            newtlist = lappend(newtlist, tle);
        }
    }

    /* What is left of the row type must all be dropped columns. */
    for (colindex++; colindex <= tupnatts; colindex++) {
        if (!tupdesc->attrs[colindex - 1]->attisdropped)
            ereport(ERROR, (return_mismatch(rettype), errdetail("Final statement returns too few columns.")));
        if (modifyTargetList != nullptr) {
            Expr *null_expr = (Expr *) makeConst(INT4OID, -1, InvalidOid, sizeof(int32), (Datum) 0, true, true);
            newtlist = lappend(newtlist, makeTargetEntry(null_expr, (int16) colindex, nullptr, false));
            if (parse->setOperations != nullptr)
                *modifyTargetList = true;
        }
    }

    if (modifyTargetList != nullptr) {
        /* Junk entries go behind, numbered after the row's columns. */
        foreach (lc, junkattrs) {
            TargetEntry *tle = (TargetEntry *) lfirst(lc);
            tle->resno = (int16) colindex++;
        }
        *tlist_ptr = list_concat(newtlist, junkattrs);
    }

    if (junkFilter != nullptr)
        *junkFilter = ExecInitJunkFilterConversion(*tlist_ptr, CreateTupleDescCopy(tupdesc), nullptr);
    return true;
}

/* ---- running a SQL function's body ---- */

namespace {

enum class ExecStatus : int32 { Start = 0, Run = 1, Done = 2 };

/* One planned query (or utility statement) of the body. */
struct SqlExecutionState {
    SqlExecutionState *next; /* next query of the same statement */
    ExecStatus status;
    bool setsResult;         /* its rows are the function's result */
    bool lazyEval;           /* run one row per call */
    Node *stmt;              /* PlannedStmt, or the utility statement */
    QueryDesc *qd;           /* while running */
    Expr *simple_expr;       /* a one-row SELECT without tables: its result expression, evaluated directly */
    ExprEvalState *simple;   /* that expression made ready, on the first call */
    bool simple_running;     /* while that expression is made ready or evaluated */
};

/* What a call site keeps of its function between calls. */
struct SqlFunctionCache {
    char *fname;
    char *src;
    SQLFunctionParseInfoPtr pinfo;
    Oid rettype;
    int16 typlen;
    bool typbyval;
    bool returnsSet;
    bool returnsTuple;
    bool shutdown_reg;
    bool readonly_func;
    bool lazyEval;
    ParamList paramLI;
    Tuplestorestate *tstore;
    JunkFilter *junkFilter;
    bool states_built;
    List *func_state; /* per statement of the body, its chain of execution states (may be null) */
    ExprContext *simple_econtext; /* where a simple body's expression is evaluated */
};

struct SqlFunctionReceiver {
    DestReceiver pub;
    Tuplestorestate *tstore;
    MemoryContext cxt;
    JunkFilter *filter;
};

void sqlfunction_receive(TupleTableSlot *slot, DestReceiver *self)
{
    auto *myState = (SqlFunctionReceiver *) self;
    slot = ExecFilterJunk(myState->filter, slot);
    tuplestore_puttupleslot(myState->tstore, slot);
}

void sqlfunction_startup(DestReceiver *, CommandType, TupleDesc) {}
void sqlfunction_shutdown(DestReceiver *) {}
void sqlfunction_destroy(DestReceiver *self) { pfree(self); }

/* Errors while a SQL function runs name it, and the statement of its body. */
void sql_exec_error_callback(void *arg)
{
    auto *fcache = static_cast<SqlFunctionCache *>(static_cast<ResolvedFunction *>(arg)->extra);
    if (fcache == nullptr || fcache->fname == nullptr)
        return;
    int syntaxerrposition = geterrposition();
    if (syntaxerrposition > 0 && fcache->src != nullptr) {
        errposition(0);
        internalerrposition(syntaxerrposition);
        internalerrquery(fcache->src);
    }
    if (!fcache->states_built) {
        errcontext("SQL function \"%s\" during startup", fcache->fname);
        return;
    }
    int query_num = 1;
    ListItem *lc;
    foreach (lc, fcache->func_state) {
        for (auto *es = (SqlExecutionState *) lfirst(lc); es != nullptr; es = es->next) {
            if (es->qd != nullptr || es->simple_running) {
                errcontext("SQL function \"%s\" statement %d", fcache->fname, query_num);
                return;
            }
        }
        query_num++;
    }
    errcontext("SQL function \"%s\"", fcache->fname);
}

/* The execution states of the analysed statements, one chain per statement. */
List *init_execution_state(List *queryTree_list, SqlFunctionCache *fcache, bool lazyEvalOK)
{
    List *eslist = NIL;
    SqlExecutionState *lasttages = nullptr;
    ListItem *lc1;
    foreach (lc1, queryTree_list) {
        List *qtlist = (List *) lfirst(lc1);
        SqlExecutionState *firstes = nullptr;
        SqlExecutionState *preves = nullptr;
        ListItem *lc2;
        foreach (lc2, qtlist) {
            Query *queryTree = (Query *) lfirst(lc2);
            Node *stmt;
            if (queryTree->commandType == CommandType::Utility)
                stmt = queryTree->utilityStmt;
            else
                stmt = (Node *) qx_plan_query(queryTree, 0, nullptr);

            if (IsA(stmt, TransactionStmt))
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("%s is not allowed in a SQL function", CreateCommandTag(stmt))));
            if (fcache->readonly_func && !CommandIsReadOnly(stmt))
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("%s is not allowed in a non-volatile function", CreateCommandTag(stmt))));

            auto *newes = palloc0_object<SqlExecutionState>();
            if (preves != nullptr)
                preves->next = newes;
            else
                firstes = newes;
            newes->status = ExecStatus::Start;
            newes->stmt = stmt;
            if (queryTree->canSetTag)
                lasttages = newes;
            preves = newes;
        }
        eslist = lappend(eslist, firstes);
    }

    /* The last tag-setting query gives the result; a plain SELECT may give it row by row. */
    if (lasttages != nullptr && fcache->junkFilter != nullptr) {
        lasttages->setsResult = true;
        if (lazyEvalOK && IsA(lasttages->stmt, PlannedStmt)) {
            PlannedStmt *ps = (PlannedStmt *) lasttages->stmt;
            if (ps->commandType == CommandType::Select && ps->utilityStmt == nullptr && !ps->hasModifyingCTE)
                fcache->lazyEval = lasttages->lazyEval = true;
        }
    }
    return eslist;
}

/*
 * The result expression of a plan that can only give one row computed from
 * the parameters alone, or null: a Result without input, condition or
 * tables, possibly under a LIMIT of a positive constant, with nothing the
 * executor would set up besides (subplans, executor parameters, row locks).
 * Evaluating it directly gives what running the plan gives.
 */
Expr *simple_result_expr(PlannedStmt *ps)
{
    if (ps->commandType != CommandType::Select || ps->utilityStmt != nullptr || ps->hasModifyingCTE ||
        ps->rtable != NIL || ps->subplans != NIL || ps->rowMarks != NIL || ps->nParamExec != 0)
        return nullptr;
    Plan *plan = ps->planTree;
    if (plan != nullptr && IsA(plan, Limit)) {
        auto *limit = (Limit *) plan;
        auto *count = (Const *) limit->limitCount;
        if (limit->limitOffset != nullptr || count == nullptr || !IsA(count, Const) || count->constisnull ||
            count->consttype != INT8OID || DatumGetInt64(count->constvalue) <= 0 || plan->qual != NIL ||
            plan->initPlan != NIL)
            return nullptr;
        plan = plan->lefttree;
    }
    if (plan == nullptr || !IsA(plan, Result) || ((Result *) plan)->resconstantqual != nullptr ||
        plan->lefttree != nullptr || plan->qual != NIL || plan->initPlan != NIL || plan->targetlist == NIL)
        return nullptr;
    auto *tle = (TargetEntry *) linitial(plan->targetlist);
    if (tle->resjunk || expression_returns_set((Node *) tle->expr))
        return nullptr;
    return tle->expr;
}

/* A body of one such SELECT giving a single value is evaluated without starting an executor per call. */
void init_simple_body(SqlFunctionCache *fcache)
{
    if (fcache->returnsSet || fcache->returnsTuple || list_length(fcache->func_state) != 1)
        return;
    auto *es = (SqlExecutionState *) linitial(fcache->func_state);
    if (es == nullptr || es->next != nullptr || !es->setsResult || !es->lazyEval || !IsA(es->stmt, PlannedStmt))
        return;
    es->simple_expr = simple_result_expr((PlannedStmt *) es->stmt);
    if (es->simple_expr != nullptr)
        fcache->simple_econtext = CreateStandaloneExprContext();
}

/* The first call through a call site: parse, analyse and plan the body once. */
void init_sql_fcache(ResolvedFunction *finfo, Oid collation, bool lazyEvalOK)
{
    Oid foid = finfo->function_oid;
    MemoryContext oldcontext = MemoryContextSwitchTo(finfo->context);
    auto *fcache = palloc0_object<SqlFunctionCache>();
    finfo->extra = fcache;

    HeapTuple procedureTuple = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(foid));
    if (procedureTuple == nullptr)
        elog(ERROR, "cache lookup failed for function %u", foid);
    bool isnull;
    fcache->fname = pstrdup(
        NameStr(*DatumGetName(SysCacheGetAttr(FUNCTION_BY_OID, procedureTuple, Anum_qx_proc_proname, &isnull))));

    Oid rettype = DatumGetObjectId(SysCacheGetAttr(FUNCTION_BY_OID, procedureTuple, Anum_qx_proc_prorettype, &isnull));
    if (IsPolymorphicType(rettype)) {
        Oid declared = rettype;
        rettype = finfo->call_expr != nullptr ? exprType(finfo->call_expr) : InvalidOid;
        if (!OidIsValid(rettype))
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("could not determine actual result type for function declared to return type %s",
                                   format_type_be(declared))));
    }
    fcache->rettype = rettype;
    get_typlenbyval(rettype, &fcache->typlen, &fcache->typbyval);
    fcache->returnsSet =
        DatumGetBool(SysCacheGetAttr(FUNCTION_BY_OID, procedureTuple, Anum_qx_proc_proretset, &isnull));
    fcache->readonly_func =
        DatumGetChar(SysCacheGetAttr(FUNCTION_BY_OID, procedureTuple, Anum_qx_proc_provolatile, &isnull)) != 'v';

    fcache->pinfo = prepare_sql_fn_parse_info(procedureTuple, finfo->call_expr, collation);
    Datum src = SysCacheGetAttr(FUNCTION_BY_OID, procedureTuple, Anum_qx_proc_prosrc, &isnull);
    if (isnull)
        elog(ERROR, "null prosrc for function %u", foid);
    fcache->src = text_to_cstring((const text *) qx_detoast_datum((varlena *) DatumGetPointer(src)));

    List *queryTree_list = NIL;
    List *flat_query_list = NIL;
    ListItem *lc;
    foreach (lc, qx_parse_query(fcache->src)) {
        List *queryTree_sublist = qx_analyze_and_rewrite_params(
            (Node *) lfirst(lc), fcache->src,
            [](ParseState *pstate, void *arg) { sql_fn_parser_setup(pstate, static_cast<SQLFunctionParseInfoPtr>(arg)); },
            fcache->pinfo);
        queryTree_list = lappend(queryTree_list, queryTree_sublist);
        flat_query_list = list_concat(flat_query_list, list_copy(queryTree_sublist));
    }

    fcache->returnsTuple = check_sql_fn_retval(foid, rettype, flat_query_list, nullptr, &fcache->junkFilter);
    if (fcache->returnsTuple) {
        /* Anonymous record results need a registered row type. */
        BlessTupleDesc(fcache->junkFilter->resultSlot->tts_tupleDescriptor);
    } else if (fcache->returnsSet && type_is_rowtype(rettype)) {
        /* A row given as one column cannot be materialized into a row store: row by row it is. */
        lazyEvalOK = true;
    }

    fcache->func_state = init_execution_state(queryTree_list, fcache, lazyEvalOK);
    init_simple_body(fcache);
    fcache->states_built = true;
    ReleaseSysCache(procedureTuple);
    MemoryContextSwitchTo(oldcontext);
}

void postquel_start(SqlExecutionState *es, SqlFunctionCache *fcache)
{
    DestReceiver *dest;
    if (es->setsResult) {
        dest = CreateDestReceiver(DestSQLFunction);
        auto *myState = (SqlFunctionReceiver *) dest;
        myState->tstore = fcache->tstore;
        myState->cxt = CurrentMemoryContext;
        myState->filter = fcache->junkFilter;
    } else {
        dest = None_Receiver;
    }
    if (IsA(es->stmt, PlannedStmt))
        es->qd = CreateQueryDesc((PlannedStmt *) es->stmt, fcache->src, GetActiveSnapshot(), nullptr, dest,
                                 fcache->paramLI, 0);
    else
        es->qd = CreateUtilityQueryDesc(es->stmt, fcache->src, GetActiveSnapshot(), dest, fcache->paramLI);
    if (es->qd->utilityStmt == nullptr)
        ExecutorStart(es->qd, es->lazyEval ? ExecFlagSkipTriggers : 0);
    es->status = ExecStatus::Run;
}

/* Runs the query on; whether it has completed. */
bool postquel_getnext(SqlExecutionState *es, SqlFunctionCache *fcache)
{
    if (es->qd->utilityStmt != nullptr) {
        /* a planned DECLARE CURSOR is opened from its plan, as a portal opens it */
        Node *run = IsA(es->qd->utilityStmt, DeclareCursorStmt) ? es->stmt : es->qd->utilityStmt;
        ProcessUtility(run, fcache->src, es->qd->params, false, es->qd->dest, nullptr);
        return true;
    }
    long count = es->lazyEval ? 1L : 0L;
    ExecutorRun(es->qd, ScanDirectionKind::Forward, count);
    return count == 0 || es->qd->executorState->processed == 0;
}

void postquel_end(SqlExecutionState *es)
{
    es->status = ExecStatus::Done;
    if (es->qd->utilityStmt == nullptr) {
        ExecutorFinish(es->qd);
        ExecutorEnd(es->qd);
    }
    (*es->qd->dest->rDestroy)(es->qd->dest);
    FreeQueryDesc(es->qd);
    es->qd = nullptr;
}

/* The call's arguments as parameters 1..n. */
void postquel_sub_params(SqlFunctionCache *fcache, FunctionCallFrame *fcinfo)
{
    int nargs = fcinfo->arg_count;
    if (nargs <= 0) {
        fcache->paramLI = nullptr;
        return;
    }
    if (fcache->paramLI == nullptr) {
        auto *paramLI = (ParamList) MemoryContextAllocZero(fcinfo->function->context, ParamListSize(nargs));
        paramLI->count = nargs;
        fcache->paramLI = paramLI;
    }
    for (int i = 0; i < nargs; i++) {
        ParamEntry *prm = &fcache->paramLI->entries[i];
        prm->value = fcinfo->args[i];
        prm->isnull = fcinfo->arg_nulls[i];
        prm->flags = 0;
        prm->type = fcache->pinfo->argtypes[i];
    }
}

/* The result of one row, copied into resultcontext. */
Datum postquel_get_single_result(TupleTableSlot *slot, FunctionCallFrame *fcinfo, SqlFunctionCache *fcache,
                                 MemoryContext resultcontext)
{
    MemoryContext oldcontext = MemoryContextSwitchTo(resultcontext);
    Datum value;
    if (fcache->returnsTuple) {
        fcinfo->is_null = false;
        value = datumCopy(ExecFetchSlotTupleDatum(slot), false, -1);
    } else {
        value = slot_getattr(slot, 1, &fcinfo->is_null);
        if (!fcinfo->is_null)
            value = datumCopy(value, fcache->typbyval, fcache->typlen);
    }
    MemoryContextSwitchTo(oldcontext);
    return value;
}

/* An abandoned set-returning call: ends what still runs and forgets the rows. */
void ShutdownSQLFunction(Datum arg)
{
    auto *fcache = (SqlFunctionCache *) DatumGetPointer(arg);
    ListItem *lc;
    foreach (lc, fcache->func_state) {
        for (auto *es = (SqlExecutionState *) lfirst(lc); es != nullptr; es = es->next) {
            if (es->status == ExecStatus::Run) {
                if (!fcache->readonly_func)
                    PushActiveSnapshot(es->qd->snapshot);
                postquel_end(es);
                if (!fcache->readonly_func)
                    PopActiveSnapshot();
            }
            es->status = ExecStatus::Start;
        }
    }
    if (fcache->tstore != nullptr)
        tuplestore_end(fcache->tstore);
    fcache->tstore = nullptr;
    fcache->shutdown_reg = false;
}

} // namespace

DestReceiver *CreateSQLFunctionDestReceiver()
{
    auto *self = palloc0_object<SqlFunctionReceiver>();
    self->pub.receiveSlot = sqlfunction_receive;
    self->pub.rStartup = sqlfunction_startup;
    self->pub.rShutdown = sqlfunction_shutdown;
    self->pub.rDestroy = sqlfunction_destroy;
    self->pub.mydest = DestSQLFunction;
    return (DestReceiver *) self;
}

Datum fmgr_sql(QX_FUNCTION_ARGS)
{
    ResolvedFunction *finfo = fcinfo->function;
    MemoryContext resultcontext = CurrentMemoryContext;
    ErrorContextScope sqlerrcontext(sql_exec_error_callback, finfo);
    MemoryContext oldcontext = MemoryContextSwitchTo(finfo->context);

    auto *rsi = (SetResultInfo *) fcinfo->result_info;
    bool randomAccess = false;
    bool lazyEvalOK = true;
    if (finfo->returns_set) {
        if (rsi == nullptr || !IsA(rsi, SetResultInfo) || (rsi->allowedModes & SFRM_ValuePerCall) == 0 ||
            (rsi->allowedModes & SFRM_Materialize) == 0)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("set-valued function called in context that cannot accept a set")));
        randomAccess = (rsi->allowedModes & SFRM_Materialize_Random) != 0;
        lazyEvalOK = (rsi->allowedModes & SFRM_Materialize_Preferred) == 0;
    }

    /* A set-up that an error cut short is made again. */
    auto *fcache = (SqlFunctionCache *) finfo->extra;
    if (fcache == nullptr || !fcache->states_built) {
        init_sql_fcache(finfo, fcinfo->collation, lazyEvalOK);
        fcache = (SqlFunctionCache *) finfo->extra;
    }

    /* The first query not done yet; a round starts when none was done before it. */
    bool is_first = true;
    SqlExecutionState *es = nullptr;
    ListItem *eslc;
    foreach (eslc, fcache->func_state) {
        es = (SqlExecutionState *) lfirst(eslc);
        while (es != nullptr && es->status == ExecStatus::Done) {
            is_first = false;
            es = es->next;
        }
        if (es != nullptr)
            break;
    }
    if (is_first && es != nullptr && es->status == ExecStatus::Start)
        postquel_sub_params(fcache, fcinfo);

    if (es != nullptr && es->simple_expr != nullptr) {
        es->simple_running = false; /* an error may have left it set */
        /* The same snapshot and command counter steps as a query of the body takes. */
        bool pushed = false;
        if (!fcache->readonly_func) {
            CommandCounterIncrement();
            PushActiveSnapshot(GetTransactionSnapshot());
            pushed = true;
        } else if (!ActiveSnapshotSet()) {
            PushActiveSnapshot(GetTransactionSnapshot());
            pushed = true;
        }
        ExprContext *econtext = fcache->simple_econtext;
        ResetExprContext(econtext);
        econtext->externParams = fcache->paramLI;
        es->simple_running = true;
        /* Made ready where the executor would make it, so that its errors read the same. */
        if (es->simple == nullptr)
            es->simple = ExecInitExpr(es->simple_expr, nullptr);
        bool isnull = false;
        Datum value = ExecEvalExpr(es->simple, econtext, &isnull, nullptr);
        es->simple_running = false;
        Datum result = (Datum) 0;
        fcinfo->is_null = isnull;
        if (!isnull) {
            MemoryContextSwitchTo(resultcontext);
            result = datumCopy(value, fcache->typbyval, fcache->typlen);
        }
        if (pushed)
            PopActiveSnapshot();
        sqlerrcontext.pop();
        MemoryContextSwitchTo(oldcontext);
        return result;
    }

    if (fcache->tstore == nullptr)
        fcache->tstore = tuplestore_begin_heap(randomAccess, false, work_mem);

    /*
     * A volatile function's statements each see what the previous ones did:
     * a new snapshot per statement and the command counter advanced before
     * each query. Others run under the caller's snapshot.
     */
    bool pushed_snapshot = false;
    while (es != nullptr) {
        if (es->status == ExecStatus::Start) {
            if (!fcache->readonly_func) {
                CommandCounterIncrement();
                if (!pushed_snapshot) {
                    PushActiveSnapshot(GetTransactionSnapshot());
                    pushed_snapshot = true;
                } else {
                    UpdateActiveSnapshotCommandId();
                }
            } else if (!pushed_snapshot && !ActiveSnapshotSet()) {
                /* Called where the caller has no snapshot (a plan-time evaluation, say). */
                PushActiveSnapshot(GetTransactionSnapshot());
                pushed_snapshot = true;
            }
            postquel_start(es, fcache);
        } else if (!fcache->readonly_func && !pushed_snapshot) {
            /* A lazily evaluated query resumes under its own snapshot. */
            PushActiveSnapshot(es->qd->snapshot);
            pushed_snapshot = true;
        }

        bool completed = postquel_getnext(es, fcache);
        if (completed || !fcache->returnsSet)
            postquel_end(es);
        if (es->status != ExecStatus::Done)
            break; /* a lazy row is waiting */

        es = es->next;
        while (es == nullptr) {
            if (pushed_snapshot) {
                PopActiveSnapshot();
                pushed_snapshot = false;
            }
            eslc = lnext(eslc);
            if (eslc == nullptr)
                break;
            es = (SqlExecutionState *) lfirst(eslc);
        }
    }

    Datum result = (Datum) 0;
    if (fcache->returnsSet) {
        if (es != nullptr) {
            TupleTableSlot *slot = fcache->junkFilter->resultSlot;
            if (!tuplestore_gettupleslot(fcache->tstore, true, false, slot))
                elog(ERROR, "failed to fetch lazy-eval tuple");
            result = postquel_get_single_result(slot, fcinfo, fcache, resultcontext);
            tuplestore_clear(fcache->tstore);
            rsi->isDone = ExprMultipleResult;
            if (!fcache->shutdown_reg) {
                RegisterExprContextCallback(rsi->econtext, ShutdownSQLFunction, PointerGetDatum(fcache));
                fcache->shutdown_reg = true;
            }
        } else {
            if (fcache->lazyEval) {
                tuplestore_clear(fcache->tstore);
                rsi->isDone = ExprEndResult;
            } else {
                /* The whole set at once: the caller owns the store from here on. */
                rsi->returnMode = SFRM_Materialize;
                rsi->setResult = fcache->tstore;
                fcache->tstore = nullptr;
                if (fcache->junkFilter != nullptr) {
                    MemoryContextSwitchTo(resultcontext);
                    rsi->setDesc = CreateTupleDescCopy(fcache->junkFilter->cleanDesc);
                    MemoryContextSwitchTo(finfo->context);
                }
            }
            fcinfo->is_null = true;
            if (fcache->shutdown_reg) {
                UnregisterExprContextCallback(rsi->econtext, ShutdownSQLFunction, PointerGetDatum(fcache));
                fcache->shutdown_reg = false;
            }
        }
    } else {
        fcinfo->is_null = true;
        if (fcache->junkFilter != nullptr) {
            TupleTableSlot *slot = fcache->junkFilter->resultSlot;
            if (tuplestore_gettupleslot(fcache->tstore, true, false, slot))
                result = postquel_get_single_result(slot, fcinfo, fcache, resultcontext);
        }
        tuplestore_clear(fcache->tstore);
    }

    if (pushed_snapshot)
        PopActiveSnapshot();

    /* The whole body has run: the next call starts over. */
    if (es == nullptr) {
        foreach (eslc, fcache->func_state)
            for (es = (SqlExecutionState *) lfirst(eslc); es != nullptr; es = es->next)
                es->status = ExecStatus::Start;
    }

    sqlerrcontext.pop();
    MemoryContextSwitchTo(oldcontext);
    return result;
}
