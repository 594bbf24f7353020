/*
 * Services of other subsystems that the function manager and the resource
 * owners call, declared here until their own subsystems are built.
 *
 * TODO(standin): each declaration moves to its subsystem's header and its
 * weak definition in utils/fmgr/standin_services.cpp is deleted when that
 * subsystem lands (a real definition already overrides the weak one).
 */
#pragma once

#include "corvex.h"

#include "utils/guc.h"

struct ArrayType;
struct FunctionCallFrame;

/* ---- configuration nesting (utils/misc/guc) ---- */
int NewGUCNestLevel();
/* Closes the levels down to nestLevel, restoring what GUC_APPLY_SAVE changed. */
void AtEOXact_GUC(bool isCommit, int nestLevel);
/* Applies the "name=value" elements of a text array. */
void ProcessGUCArray(ArrayType *array, GucContext context, GucSource source, GucAction action);
/* The context ProcessGUCArray was last called with (test fixture). */
int standin_guc_last_context();

/* ---- function-call statistics (qxmaster/qxstat) ---- */
struct QxStatFunctionCallUsage {
    bool tracked;
};
void qxstat_init_function_usage(FunctionCallFrame *fcinfo, QxStatFunctionCallUsage *fcu);
void qxstat_end_function_usage(QxStatFunctionCallUsage *fcu, bool finalize);

/* ---- out-of-line values (access/heap/tuptoaster) ---- */
varlena *heap_tuple_untoast_attr(varlena *attr);
varlena *heap_tuple_untoast_attr_slice(varlena *attr, int32 sliceoffset, int32 slicelength);
