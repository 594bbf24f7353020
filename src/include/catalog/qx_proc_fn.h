/*
 * Function rows of qx_proc: the one routine that makes or replaces them, and
 * the mapping of a syntax error inside a function body back into the text of
 * the statement that defines it. The validators of the built-in languages
 * (fmgr_internal_validator, fmgr_c_validator, fmgr_sql_validator) live in
 * qx_proc.cpp and are declared with the other built-ins in fmgrprotos.h.
 */
#pragma once

#include "corvex.h"

#include "catalog/qx_oids.h"

struct List;

/* The polymorphic pseudo-types: resolved from the actual arguments at each call. */
inline bool IsPolymorphicType(Oid typid)
{
    return typid == ANYELEMENTOID || typid == ANYARRAYOID || typid == ANYNONARRAYOID || typid == ANYENUMOID ||
           typid == ANYRANGEOID;
}

/*
 * Makes the function, or replaces the one of the same name, input types and
 * schema when replace is set (owner and privileges kept); records its
 * dependencies and runs the language's validator (languageValidator 0: none).
 * allParameterTypes, parameterModes, parameterNames and proconfig are array
 * Datums or 0 for none; parameterDefaults is a list of analysed expressions.
 * Checks no privilege but the ownership of a function being replaced.
 * Needs an open transaction; returns the function's OID.
 */
Oid ProcedureCreate(const char *procedureName, Oid procNamespace, bool replace, bool returnsSet, Oid returnType,
                    Oid proowner, Oid languageObjectId, Oid languageValidator, const char *prosrc,
                    const char *probin, bool isAgg, bool isWindowFunc, bool security_definer, bool isLeakProof,
                    bool isStrict, char volatility, oidvector *parameterTypes, Datum allParameterTypes,
                    Datum parameterModes, Datum parameterNames, List *parameterDefaults, Datum proconfig,
                    float4 procost, float4 prorows);

/*
 * From an error-context callback while an error of parsing the body prosrc
 * is being reported: moves the report's position into the text of the
 * statement being executed when the body is found there once, else makes it
 * relative to the body (internal query). False when the report has no position.
 */
bool function_parse_error_transpose(const char *prosrc);
