/*
 * SQL-language functions.
 *
 * TODO(standin:executor): running the function's queries needs the parser,
 * planner and executor; until then a call is refused.
 */
#include "corvex.h"

#include "executor/functions.h"

#include "catalog/bootstrap_tables.h"
#include "catalog/catalog_column.h"
#include "catalog/qx_proc_fn.h"
#include "executor/executor.h"
#include "funcapi.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/parse_coerce.h"
#include "parser/parse_func.h"
#include "parser/parse_node.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/array.h"
#include "utils/syscache.h"

#include <cstring>

Datum fmgr_sql(QX_FUNCTION_ARGS)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("function %u is not implemented", fcinfo->function->function_oid)));
    qx_unreachable();
}

namespace {

constexpr int Anum_proname_ = catalog_column(Schema_qx_proc, "proname");
constexpr int Anum_proargtypes_ = catalog_column(Schema_qx_proc, "proargtypes");
constexpr int Anum_proargmodes_ = catalog_column(Schema_qx_proc, "proargmodes");
constexpr int Anum_proargnames_ = catalog_column(Schema_qx_proc, "proargnames");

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
    pinfo->fname = pstrdup(NameStr(*DatumGetName(SysCacheGetAttr(FUNCTION_BY_OID, procedureTuple, Anum_proname_, &isnull))));
    pinfo->collation = inputCollation;
    const auto *argtypes =
        (const oidvector *) DatumGetPointer(SysCacheGetAttr(FUNCTION_BY_OID, procedureTuple, Anum_proargtypes_, &isnull));
    pinfo->nargs = argtypes->dim1;
    if (pinfo->nargs > 0) {
        pinfo->argtypes = palloc_array<Oid>(pinfo->nargs);
        List *callargs = call_expr != nullptr && IsA(call_expr, FuncExpr) ? ((FuncExpr *) call_expr)->args : NIL;
        for (int i = 0; i < pinfo->nargs; i++) {
            Oid argtype = argtypes->values[i];
            if (IsPolymorphicType(argtype)) {
                /* TODO(standin:executor): resolve through the other polymorphic arguments and the result type too. */
                argtype = i < list_length(callargs) ? exprType((Node *) list_nth(callargs, i)) : InvalidOid;
                if (!OidIsValid(argtype) || IsPolymorphicType(argtype))
                    ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                    errmsg("could not determine actual type of argument declared %s",
                                           format_type_be(argtypes->values[i]))));
            }
            pinfo->argtypes[i] = argtype;
        }

        Datum names = SysCacheGetAttr(FUNCTION_BY_OID, procedureTuple, Anum_proargnames_, &isnull);
        if (!isnull) {
            Datum modes = SysCacheGetAttr(FUNCTION_BY_OID, procedureTuple, Anum_proargmodes_, &isnull);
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
