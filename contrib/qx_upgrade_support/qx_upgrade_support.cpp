// Functions with which the in-place upgrade tool recreates a cluster's schema
// under the object identifiers of the old cluster: each set-next function
// presets the identifier of the next object of one kind, and
// create_empty_extension records an extension without running its script.
// They change what the server creates, so only a superuser may call them and
// only while the server runs in binary-upgrade mode.
#include "corvex.h"

#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "catalog/qx_enum_fn.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_type_fn.h"
#include "catalog/toasting.h"
#include "commands/extension.h"
#include "commands/typecmds.h"
#include "commands/user.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/list.h"
#include "utils/array.h"
#include "utils/dfmgr.h"
#include "utils/varlena.h"

QX_MODULE_MAGIC;

namespace {

void check_binary_upgrade_call()
{
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("only superuser can call binary upgrade support functions")));
    if (!IsBinaryUpgrade)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("binary upgrade support functions can only be called in binary upgrade mode")));
}

Datum set_next(FunctionCallFrame *fcinfo, Oid *variable)
{
    check_binary_upgrade_call();
    *variable = QX_GETARG_OID(0);
    QX_RETURN_VOID();
}

} // namespace

#define SET_NEXT_FUNCTION(name, variable)    \
    QX_FUNCTION_INFO_V1(name);               \
    extern "C" Datum name(QX_FUNCTION_ARGS)  \
    {                                        \
        return set_next(fcinfo, &(variable)); \
    }

SET_NEXT_FUNCTION(set_next_qx_type_oid, binary_upgrade_next_qx_type_oid)
SET_NEXT_FUNCTION(set_next_array_qx_type_oid, binary_upgrade_next_array_qx_type_oid)
SET_NEXT_FUNCTION(set_next_toast_qx_type_oid, binary_upgrade_next_toast_qx_type_oid)
SET_NEXT_FUNCTION(set_next_heap_qx_class_oid, binary_upgrade_next_heap_qx_class_oid)
SET_NEXT_FUNCTION(set_next_index_qx_class_oid, binary_upgrade_next_index_qx_class_oid)
SET_NEXT_FUNCTION(set_next_toast_qx_class_oid, binary_upgrade_next_toast_qx_class_oid)
SET_NEXT_FUNCTION(set_next_qx_enum_oid, binary_upgrade_next_qx_enum_oid)
SET_NEXT_FUNCTION(set_next_qx_authid_oid, binary_upgrade_next_qx_authid_oid)

QX_FUNCTION_INFO_V1(create_empty_extension);
extern "C" Datum create_empty_extension(QX_FUNCTION_ARGS)
{
    check_binary_upgrade_call();
    /* Declared not strict: the three arrays may be null, the rest may not. */
    for (int i = 0; i < 4; i++)
        if (QX_ARGISNULL(i))
            ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                            errmsg("the extension's name, schema, relocatability and version must not be null")));
    char *extName = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(0)));
    char *schemaName = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(1)));
    bool relocatable = QX_GETARG_BOOL(2);
    char *extVersion = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(3)));
    Datum extConfig = QX_ARGISNULL(4) ? (Datum) 0 : QX_GETARG_DATUM(4);
    Datum extCondition = QX_ARGISNULL(5) ? (Datum) 0 : QX_GETARG_DATUM(5);

    List *requiredExtensions = NIL;
    if (!QX_ARGISNULL(6)) {
        Datum *textDatums;
        int ndatums;
        deconstruct_array(DatumGetArrayTypeP(QX_GETARG_DATUM(6)), TEXTOID, -1, false, 'i', &textDatums, nullptr,
                          &ndatums);
        for (int i = 0; i < ndatums; i++) {
            char *extName2 = text_to_cstring(DatumGetTextPP(textDatums[i]));
            requiredExtensions = lappend_oid(requiredExtensions, get_extension_oid(extName2, false));
        }
    }

    InsertExtensionTuple(extName, GetUserId(), get_namespace_oid(schemaName, false), relocatable, extVersion,
                         extConfig, extCondition, requiredExtensions);
    QX_RETURN_VOID();
}
