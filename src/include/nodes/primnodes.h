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

#include "nodes/primnodes_structs.h"
