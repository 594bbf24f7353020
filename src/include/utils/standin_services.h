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

struct ArrayType;
struct FunctionCallFrame;

/* ---- process identity (utils/init/miscinit) ---- */
#define SECURITY_LOCAL_USERID_CHANGE 0x0001
void GetUserIdAndSecContext(Oid *userid, int *sec_context);
void SetUserIdAndSecContext(Oid userid, int sec_context);
Oid GetUserId();
/* Superuser test of the current role (utils/misc/superuser). */
bool superuser();
bool superuser_arg(Oid roleid);
/* Test fixture: which role counts as superuser. */
void standin_set_superuser_role(Oid roleid);

/* ---- configuration nesting (utils/misc/guc) ---- */
#define STANDIN_QXC_SUPERUSER 4
#define STANDIN_QXC_USER 5
#define STANDIN_GUC_SOURCE_SESSION 12
#define STANDIN_GUC_APPLY_SAVE 2
int NewGUCNestLevel();
void AtEOXact_GUC(bool isCommit, int nestLevel);
/* Applies "name=value" elements of a text array. */
void ProcessGUCArray(ArrayType *array, int context, int source, int action);
const char *GetConfigOption(const char *name, bool missing_ok, bool restrict_superuser);
/* The context each setting was last applied with (test fixture). */
int standin_guc_last_context();

/* ---- function-call statistics (postmaster/qxstat) ---- */
struct QxStatFunctionCallUsage {
    bool tracked;
};
void qxstat_init_function_usage(FunctionCallFrame *fcinfo, QxStatFunctionCallUsage *fcu);
void qxstat_end_function_usage(QxStatFunctionCallUsage *fcu, bool finalize);

/* ---- out-of-line values (access/heap/tuptoaster) ---- */
varlena *heap_tuple_untoast_attr(varlena *attr);
varlena *heap_tuple_untoast_attr_slice(varlena *attr, int32 sliceoffset, int32 slicelength);
