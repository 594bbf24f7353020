/*
 * Type coercion during parse analysis: which conversions exist between two
 * types, how an expression is converted (relabelling, cast functions, array
 * element conversion, text I/O, row conversion, domain checks, length
 * coercion), common types of expression lists, and the resolution of the
 * polymorphic pseudo-types against actual argument types.
 *
 * Every routine runs inside a transaction (it reads the catalogs) and
 * allocates its result in the current memory context.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"

struct ParseState;

/* How a coercion from one type to another is carried out. */
enum CoercionPathType : int32 {
    COERCION_PATH_NONE = 0,        /* not possible in the context */
    COERCION_PATH_FUNC = 1,        /* call a cast function */
    COERCION_PATH_RELABELTYPE = 2, /* binary-compatible: no run-time work */
    COERCION_PATH_ARRAYCOERCE = 3, /* convert each array element */
    COERCION_PATH_COERCEVIAIO = 4, /* the source's output, then the target's input function */
};

/* A value of srctype can be used as targettype without any conversion (targettype is never reduced to a base type). */
bool IsBinaryCoercible(Oid srctype, Oid targettype);
/* The type's preferred flag when category is its category or 0, else false. */
bool IsPreferredType(char category, Oid type);
/* The type's category letter; error when the type does not exist. */
char TypeCategory(Oid type);

/*
 * expr (of type exprtype) converted to targettype with targettypmod applied,
 * or nullptr when the coercion is not allowed in ccontext. A COLLATE on top
 * of expr stays on top of the result.
 */
Node *coerce_to_target_type(ParseState *pstate, Node *expr, Oid exprtype, Oid targettype, int32 targettypmod,
                            CastContext ccontext, CallDisplayForm cformat, int location);
/* Every input type can be coerced to its target in ccontext (polymorphic targets must be consistent). */
bool can_coerce_type(int nargs, const Oid *input_typeids, const Oid *target_typeids, CastContext ccontext);
/*
 * node converted to targetTypeId; the modifier is applied only to untyped
 * literals of interval and through domains. The caller has checked
 * can_coerce_type.
 */
Node *coerce_type(ParseState *pstate, Node *node, Oid inputTypeId, Oid targetTypeId, int32 targetTypeMod,
                  CastContext ccontext, CallDisplayForm cformat, int location);
/*
 * arg wrapped in a domain check for typeId (baseTypeId 0: looked up);
 * unchanged when typeId is no domain. Applies the base modifier unless
 * lengthCoercionDone.
 */
Node *coerce_to_domain(Node *arg, Oid baseTypeId, int32 baseTypeMod, Oid typeId, CallDisplayForm cformat, int location,
                       bool hideInputCoercion, bool lengthCoercionDone);
/* node under targetType's length/precision coercion for targetTypMod; unchanged when there is nothing to do. */
Node *coerce_type_typmod(Node *node, Oid targetTypeId, int32 targetTypMod, CallDisplayForm cformat, int location,
                         bool isExplicit, bool hideInputCoercion);

/* node as bool for the construct constructName, or ERROR 42804. */
Node *coerce_to_boolean(ParseState *pstate, Node *node, const char *constructName);
/* node as targetTypeId for the construct constructName, or ERROR 42804. */
Node *coerce_to_specific_type(ParseState *pstate, Node *node, Oid targetTypeId, const char *constructName);

/* Sets the error cursor to coerce_location, or to input_expr's location when that is -1. */
int parser_coercion_errposition(ParseState *pstate, int coerce_location, Node *input_expr);

/*
 * The common type of the expressions; text when all are untyped literals.
 * With context nullptr a failure returns InvalidOid instead of raising.
 * which_expr, when given, receives the expression that decided.
 */
Oid select_common_type(ParseState *pstate, List *exprs, const char *context, Node **which_expr);
/* node coerced implicitly to targetTypeId, or ERROR 42846 naming context. */
Node *coerce_to_common_type(ParseState *pstate, Node *node, Oid targetTypeId, const char *context);

/* Whether the actual types fit the polymorphic declared types consistently; never raises. */
bool check_generic_type_consistency(const Oid *actual_arg_types, const Oid *declared_arg_types, int nargs);
/*
 * The actual result type for declared rettype; declared polymorphic types of
 * untyped-literal arguments are replaced in place by the resolved types.
 * Raises on inconsistent or unresolvable arguments.
 */
Oid enforce_generic_type_consistency(const Oid *actual_arg_types, Oid *declared_arg_types, int nargs, Oid rettype,
                                     bool allow_poly);
/* declared_type resolved from one argument's actual and declared type. */
Oid resolve_generic_type(Oid declared_type, Oid context_actual_type, Oid context_declared_type);

/* How sourceTypeId becomes targetTypeId in ccontext; *funcid the cast function (or element function) or 0. */
CoercionPathType find_coercion_pathway(Oid targetTypeId, Oid sourceTypeId, CastContext ccontext, Oid *funcid);
/* The length-coercion function of typeId (FUNC, ARRAYCOERCE over the element type) or NONE. */
CoercionPathType find_typmod_coercion_function(Oid typeId, Oid *funcid);

/*
 * Literals stored into one target column, decided once for many rows: the
 * column's input function and how its modifier applies. nullptr when the
 * column's literals take the general way (domains, pseudo-types, modifiers
 * other than those of varchar, character, numeric and interval).
 */
struct ColumnLiteralCoercion;
ColumnLiteralCoercion *prepare_column_literal_coercion(ParseState *pstate, Oid typeId, int32 typmod);
/*
 * The untyped literal of text (nullptr: NULL) at location as the column's
 * constant, the same value, error and error position as the untyped
 * constant coerce_to_target_type would turn into it, with the planner's
 * folding of the length coercion; nullptr when that coercion might fail or
 * change the value (then the general way applies it).
 */
Const *coerce_literal_for_column(ParseState *pstate, const ColumnLiteralCoercion *col, const char *text, int location);
/*
 * A numeral with a point (a Float value) as the numeric(p,s) column's
 * constant in one input call, the value make_const and the folded length
 * coercion give; nullptr when the general way must read it.
 */
Const *numeral_for_column(ParseState *pstate, const ColumnLiteralCoercion *col, const Value *value, int location);
/*
 * An integer literal as the constant of a column of type int2, int8,
 * float4, float8 or numeric, the value its folded cast (and length
 * coercion) gives; nullptr when the cast might fail or the column's type is
 * another.
 */
Const *integer_for_column(const ColumnLiteralCoercion *col, const Value *value, int location);
