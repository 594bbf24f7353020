/*
 * Type coercion.
 *
 * TODO(standin:parser): the coercion routines below only raise until their
 * real bodies land; IsBinaryCoercible knows only identical types.
 */
#include "corvex.h"

#include "parser/parse_coerce.h"

#include "utils/elog.h"

[[noreturn]] static void coercion_not_built(const char *what)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", what)));
    qx_unreachable();
}

bool IsBinaryCoercible(Oid srctype, Oid targettype)
{
    return srctype == targettype;
}

bool IsPreferredType(char, Oid)
{
    coercion_not_built("IsPreferredType");
}

char TypeCategory(Oid)
{
    coercion_not_built("TypeCategory");
}

Node *coerce_to_target_type(ParseState *, Node *, Oid, Oid, int32, CastContext, CallDisplayForm, int)
{
    coercion_not_built("coerce_to_target_type");
}

bool can_coerce_type(int, const Oid *, const Oid *, CastContext)
{
    coercion_not_built("can_coerce_type");
}

Node *coerce_type(ParseState *, Node *, Oid, Oid, int32, CastContext, CallDisplayForm, int)
{
    coercion_not_built("coerce_type");
}

Node *coerce_to_domain(Node *, Oid, int32, Oid, CallDisplayForm, int, bool, bool)
{
    coercion_not_built("coerce_to_domain");
}

Node *coerce_type_typmod(Node *, Oid, int32, CallDisplayForm, int, bool, bool)
{
    coercion_not_built("coerce_type_typmod");
}

Node *coerce_to_boolean(ParseState *, Node *, const char *)
{
    coercion_not_built("coerce_to_boolean");
}

Node *coerce_to_specific_type(ParseState *, Node *, Oid, const char *)
{
    coercion_not_built("coerce_to_specific_type");
}

int parser_coercion_errposition(ParseState *, int, Node *)
{
    return 0;
}

Oid select_common_type(ParseState *, List *, const char *, Node **)
{
    coercion_not_built("select_common_type");
}

Node *coerce_to_common_type(ParseState *, Node *, Oid, const char *)
{
    coercion_not_built("coerce_to_common_type");
}

bool check_generic_type_consistency(const Oid *, const Oid *, int)
{
    coercion_not_built("check_generic_type_consistency");
}

Oid enforce_generic_type_consistency(const Oid *, Oid *, int, Oid, bool)
{
    coercion_not_built("enforce_generic_type_consistency");
}

Oid resolve_generic_type(Oid, Oid, Oid)
{
    coercion_not_built("resolve_generic_type");
}

CoercionPathType find_coercion_pathway(Oid, Oid, CastContext, Oid *)
{
    coercion_not_built("find_coercion_pathway");
}

CoercionPathType find_typmod_coercion_function(Oid, Oid *)
{
    coercion_not_built("find_typmod_coercion_function");
}
