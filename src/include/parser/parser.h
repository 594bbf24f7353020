/*
 * The raw parser: SQL text to raw statement trees, before any catalog
 * lookup. The only way into the grammar.
 */
#pragma once

#include "nodes/list.h"

struct TypeName;

/*
 * Parses str (NUL-terminated, in the database encoding) into the list of its
 * raw statements in text order; empty statements leave no element. Syntax
 * errors are raised. The trees live in the current memory context.
 */
List *raw_parser(const char *str);

/* The qualified name (qx_catalog, name) of a built-in function, for trees the system writes itself. */
List *SystemFuncName(const char *name);
/* A TypeName of a built-in type, qualified with qx_catalog. */
TypeName *SystemTypeName(const char *name);
