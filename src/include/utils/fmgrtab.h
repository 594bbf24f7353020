/*
 * The compiled-in table of built-in functions, consulted by the function
 * manager before any catalog access. The table itself is generated at build
 * time from the catalog data (src/include/catalog/data/qx_proc.dat).
 */
#pragma once

#include "fmgr.h"

/* One built-in function. */
struct BuiltinFunctionEntry {
    Oid oid;                 /* catalog identifier */
    const char *name;        /* link name, also the entry point's name */
    int16 arg_count;
    bool is_strict;
    bool returns_set;
    QxFunction entry_point;
};

/* Sorted by oid, strictly ascending, followed by one all-zero row. */
extern const BuiltinFunctionEntry fmgr_builtins[];
/* Rows in fmgr_builtins, the terminating row not counted. */
extern const int32 fmgr_nbuiltins;
/*
 * Per row, parallel to fmgr_builtins: the generated stub that raises "not
 * implemented" (then also the row's entry point), or null for a row marked
 * implemented in the catalog data.
 */
extern const QxFunction fmgr_builtin_stubs[];

/* The row of a built-in identifier, or null. Binary search. */
const BuiltinFunctionEntry *fmgr_isbuiltin(Oid id);
/* The first row (lowest identifier) whose link name equals name exactly, or null. */
const BuiltinFunctionEntry *fmgr_lookupByName(const char *name);
/* True when the row's entry point is real code rather than the stub. */
bool fmgr_builtin_is_implemented(const BuiltinFunctionEntry *entry);
/* Number of rows whose entry point is still the stub. */
int32 fmgr_count_unimplemented_builtins();

/* Body of every stub: raises 0A000 "function %s is not implemented". */
qx_attribute_noreturn Datum fmgr_builtin_not_implemented(FunctionCallFrame *fcinfo, const char *name);
