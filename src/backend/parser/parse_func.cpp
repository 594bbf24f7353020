#include "corvex.h"

#include "parser/parse_func.h"

#include "utils/elog.h"

Node * ParseFuncOrColumn(ParseState *, List *, List *, List *, bool, bool, bool, WindowDef *, bool, int)
{
    /* TODO(standin:parser): the resolution is being written. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented yet", "ParseFuncOrColumn")));
}

FuncDetailCode func_get_detail(List *, List *, List *, int, const Oid *, bool, bool, Oid *, Oid *, bool *, int *, Oid **, List **)
{
    /* TODO(standin:parser): the resolution is being written. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented yet", "func_get_detail")));
}

int func_match_argtypes(int, const Oid *, FuncCandidateList, FuncCandidateList *)
{
    /* TODO(standin:parser): the resolution is being written. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented yet", "func_match_argtypes")));
}

FuncCandidateList func_select_candidate(int, const Oid *, FuncCandidateList)
{
    /* TODO(standin:parser): the resolution is being written. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented yet", "func_select_candidate")));
}

void make_fn_arguments(ParseState *, List *, const Oid *, const Oid *)
{
    /* TODO(standin:parser): the resolution is being written. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented yet", "make_fn_arguments")));
}

Oid FuncNameAsType(List *)
{
    /* TODO(standin:parser): the resolution is being written. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented yet", "FuncNameAsType")));
}

Node * ParseComplexProjection(ParseState *, const char *, Node *, int)
{
    /* TODO(standin:parser): the resolution is being written. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented yet", "ParseComplexProjection")));
}

const char * funcname_signature_string(const char *, int, List *, const Oid *)
{
    /* TODO(standin:parser): the resolution is being written. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented yet", "funcname_signature_string")));
}

const char * func_signature_string(List *, int, List *, const Oid *)
{
    /* TODO(standin:parser): the resolution is being written. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented yet", "func_signature_string")));
}

Oid LookupFuncName(List *, int, const Oid *, bool)
{
    /* TODO(standin:parser): the resolution is being written. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented yet", "LookupFuncName")));
}

Oid LookupFuncNameTypeNames(List *, List *, bool)
{
    /* TODO(standin:parser): the resolution is being written. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented yet", "LookupFuncNameTypeNames")));
}

Oid LookupAggNameTypeNames(List *, List *, bool)
{
    /* TODO(standin:parser): the resolution is being written. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented yet", "LookupAggNameTypeNames")));
}

Oid LookupTypeNameOid(const TypeName *)
{
    /* TODO(standin:parser): the resolution is being written. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented yet", "LookupTypeNameOid")));
}
