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
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/parse_coerce.h"
#include "parser/parse_node.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

Datum fmgr_sql(QX_FUNCTION_ARGS)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("function %u is not implemented", fcinfo->function->function_oid)));
    qx_unreachable();
}

namespace {

constexpr int Anum_proname_ = catalog_column(Schema_qx_proc, "proname");
constexpr int Anum_proargtypes_ = catalog_column(Schema_qx_proc, "proargtypes");

/* $n of a SQL function body: a Param of the n-th parameter's type. */
Node *sql_fn_param_ref(ParseState *pstate, ParamRef *pref)
{
    auto *pinfo = static_cast<SQLFunctionParseInfoPtr>(pstate->hookState);
    int paramno = pref->number;
    if (paramno <= 0 || paramno > pinfo->nargs)
        return nullptr;
    Param *param = makeNode(Param);
    param->paramkind = PARAM_EXTERNAL;
    param->paramid = paramno;
    param->paramtype = pinfo->argtypes[paramno - 1];
    param->paramtypmod = -1;
    param->paramcollid = get_typcollation(param->paramtype);
    if (OidIsValid(param->paramcollid) && OidIsValid(pinfo->collation))
        param->paramcollid = pinfo->collation;
    param->location = pref->location;
    return (Node *) param;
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
    }
    return pinfo;
}

void sql_fn_parser_setup(ParseState *pstate, SQLFunctionParseInfoPtr pinfo)
{
    pstate->preColumnRefHook = nullptr;
    pstate->postColumnRefHook = nullptr;
    pstate->paramRefHook = sql_fn_param_ref;
    pstate->coerceParamHook = nullptr;
    pstate->hookState = pinfo;
}

bool check_sql_fn_retval(Oid func_id, Oid rettype, List *queryTreeList, bool *modifyTargetList,
                         JunkFilter **junkFilter)
{
    /*
     * TODO(standin:executor): the whole check (DML with RETURNING, void,
     * composite results column by column with the junk filter); this form
     * checks a final SELECT of one column against a scalar result type.
     */
    (void) func_id;
    if (modifyTargetList != nullptr)
        *modifyTargetList = false;
    if (junkFilter != nullptr)
        *junkFilter = nullptr;
    if (queryTreeList == NIL)
        return false;
    Query *parse = (Query *) llast(queryTreeList);
    if (parse->commandType != CommandType::Select)
        return false;
    List *columns = NIL;
    ListItem *l;
    foreach (l, parse->targetList) {
        TargetEntry *tle = (TargetEntry *) lfirst(l);
        if (!tle->resjunk)
            columns = lappend(columns, tle);
    }
    char fn_typtype = get_typtype(rettype);
    if (fn_typtype == TYPTYPE_COMPOSITE || rettype == 2249 /* record */) {
        if (list_length(columns) == 1 && exprType((Node *) ((TargetEntry *) linitial(columns))->expr) == rettype)
            return false;
        return true;
    }
    Oid restype = list_length(columns) == 1 ? exprType((Node *) ((TargetEntry *) linitial(columns))->expr)
                                             : InvalidOid;
    if (list_length(columns) != 1 || !IsBinaryCoercible(restype, rettype))
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("return type mismatch in function declared to return %s", format_type_be(rettype)),
                        list_length(columns) != 1 ? errdetail("Final statement must return exactly one column.")
                                                  : errdetail("Actual return type is %s.", format_type_be(restype))));
    return false;
}
