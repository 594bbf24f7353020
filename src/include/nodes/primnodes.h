/*
 * Primitive and expression nodes: the vocabulary of analysed expressions,
 * built by parse analysis, rewritten and copied by the rewriter and the
 * planner, compiled by the executor and stored in the node text form. The
 * records are generated from src/include/nodes/defs/primnodes.def; the
 * enumerations they hold are here (their numbers are a stored format).
 */
#pragma once

#include "corvex.h"

#include "nodes/bitmapset.h"
#include "nodes/list.h"

/* How a call or a coercion is displayed. */
enum CallDisplayForm : int32 {
    COERCIONFORM_CALL = 0,          /* as a function call */
    COERCIONFORM_EXPLICIT_CAST = 1, /* as an explicit cast */
    COERCIONFORM_IMPLICIT_CAST = 2, /* implicit: only the argument is shown */
    COERCIONFORM_DONTCARE = 3,      /* not relevant; matches every form in equal() */
};

enum BoolOperator : int32 {
    BOOL_AND = 0,
    BOOL_OR = 1,
    BOOL_NOT = 2,
};

/* Kinds of Param (paramkind). */
enum ParameterKind : int32 {
    PARAM_EXTERNAL = 0, /* supplied with the query ($n), paramid n from 1 */
    PARAM_EXECUTOR = 1, /* passed between plan nodes, paramid the 0-based slot */
    PARAM_SUBLINK = 2,  /* output column paramid (from 1) of a SubLink's sub-select */
};

enum SubLinkKind : int32 {
    SUBLINK_EXISTS = 0,
    SUBLINK_ALL = 1,
    SUBLINK_ANY = 2,
    SUBLINK_ROWCOMPARE = 3,
    SUBLINK_EXPR = 4,
    SUBLINK_ARRAY = 5,
    SUBLINK_CTE = 6, /* the planner's WITH queries only */
};

/* Whether a RangeVar includes descendant tables. */
enum InhOption : int32 {
    INHERIT_NONE = 0,
    INHERIT_ALL = 1,
    INHERIT_BY_SETTING = 2, /* as sql_inheritance says */
};

/* ON COMMIT of a temporary table. */
enum CommitAction : int32 {
    COMMIT_ACTION_NONE = 0,
    COMMIT_ACTION_PRESERVE_ROWS = 1,
    COMMIT_ACTION_DELETE_ROWS = 2,
    COMMIT_ACTION_DROP = 3,
};

/* The context in which a coercion is asked for; the cast catalog stores it as a letter. */
enum CastContext : int32 {
    CAST_IMPLICIT = 0,   /* 'i' */
    CAST_ASSIGNMENT = 1, /* 'a' */
    CAST_EXPLICIT = 2,   /* 'e' */
};

/* The B-tree strategy numbers, with 6 for not-equal. */
enum RowCompareType : int32 {
    RCT_LESS = 1,
    RCT_LESS_EQUAL = 2,
    RCT_EQUAL = 3,
    RCT_GREATER_EQUAL = 4,
    RCT_GREATER = 5,
    RCT_NOT_EQUAL = 6,
};

enum MinMaxKind : int32 {
    MINMAX_GREATEST = 0,
    MINMAX_LEAST = 1,
};

enum XmlOperation : int32 {
    XMLOP_CONCAT = 0,
    XMLOP_ELEMENT = 1,
    XMLOP_FOREST = 2,
    XMLOP_PARSE = 3,
    XMLOP_PI = 4,
    XMLOP_ROOT = 5,
    XMLOP_SERIALIZE = 6,
    XMLOP_IS_DOCUMENT = 7,
};

enum XmlOption : int32 {
    XMLOPTION_DOCUMENT = 0,
    XMLOPTION_CONTENT = 1,
};

enum NullTestKind : int32 {
    NULLTEST_IS_NULL = 0,
    NULLTEST_IS_NOT_NULL = 1,
};

enum BooleanTestKind : int32 {
    BOOLTEST_IS_TRUE = 0,
    BOOLTEST_IS_NOT_TRUE = 1,
    BOOLTEST_IS_FALSE = 2,
    BOOLTEST_IS_NOT_FALSE = 3,
    BOOLTEST_IS_UNKNOWN = 4,
    BOOLTEST_IS_NOT_UNKNOWN = 5,
};

/* Special varno values of Vars in plan expressions. */
#define INNER_VAR 65000 /* the row of the inner input */
#define OUTER_VAR 65001 /* the row of the outer input */
#define INDEX_VAR 65002 /* the row of the index being scanned */

#include "nodes/primnodes_structs.h"
