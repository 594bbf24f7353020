/*
 * Operators in parse analysis: resolving an operator name and operand types
 * to a row of qx_operator (with a backend-local lookup cache in front of the
 * candidate selection), building OpExpr and ScalarArrayOpExpr, exact DDL
 * lookups, and a type's default sort and equality operators.
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"

struct ParseState;

/* A qx_operator row from the catalog cache; the caller releases it with ReleaseSysCache. */
using Operator = HeapTuple;

/* Exact signature lookups (0 for the absent side); 0 when missing and noError, else 42883. */
Oid LookupOperName(ParseState *pstate, List *opername, Oid oprleft, Oid oprright, bool noError, int location);
Oid LookupOperNameTypeNames(ParseState *pstate, List *opername, TypeName *oprleft, TypeName *oprright, bool noError,
                            int location);

/* The binary, prefix and postfix operator for the operand types; nullptr when missing and noError. */
Operator oper(ParseState *pstate, List *opname, Oid ltypeId, Oid rtypeId, bool noError, int location);
Operator left_oper(ParseState *pstate, List *op, Oid arg, bool noError, int location);
Operator right_oper(ParseState *pstate, List *op, Oid arg, bool noError, int location);

/* As oper, but only an operator whose operand types are binary-coercible from the given ones. */
Operator compatible_oper(ParseState *pstate, List *op, Oid arg1, Oid arg2, bool noError, int location);
Oid compatible_oper_opid(List *op, Oid arg1, Oid arg2, bool noError);

/* The default B-tree operators of argtype wanted (each output optional); 42883 when a needed one is missing. */
void get_sort_group_operators(Oid argtype, bool needLT, bool needEQ, bool needGT, Oid *ltOpr, Oid *eqOpr, Oid *gtOpr,
                              bool *isHashable);

Oid oprid(Operator op);
Oid oprfuncid(Operator op);

/* The operator call opname applied to ltree and/or rtree (either may be nullptr for a unary operator). */
Expr *make_op(ParseState *pstate, List *opname, Node *ltree, Node *rtree, int location);
/* scalar opname ANY (useOr) or ALL over the array expression rtree. */
Expr *make_scalar_array_op(ParseState *pstate, List *opname, bool useOr, Node *ltree, Node *rtree, int location);

/* The operator as written in a call ("int4 + int4", "- int4", "int4 !"), for messages. */
const char *op_signature_string(List *op, char oprkind, Oid arg1, Oid arg2);
/* Raises the resolution error: fdresult FUNCDETAIL_MULTIPLE gives 42725, anything else 42883. */
[[noreturn]] void op_error(ParseState *pstate, List *op, char oprkind, Oid arg1, Oid arg2, int fdresult, int location);

/* How many lookups the operator lookup cache answered in this backend (for tests and benchmarks). */
uint64 oper_cache_hits();
