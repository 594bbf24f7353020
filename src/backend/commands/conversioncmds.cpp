/*
 * CREATE [DEFAULT] CONVERSION.
 */
#include "commands/conversioncmds.h"

#include "catalog/namespace.h"
#include "catalog/qx_conversion_fn.h"
#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "parser/parse_func.h"
#include "utils/acl.h"
#include "utils/lsyscache.h"

void CreateConversionCommand(CreateConversionStmt *stmt)
{
    char *conversion_name;
    Oid namespaceId = QualifiedNameGetCreationNamespace(stmt->conversion_name, &conversion_name);
    AclResult aclresult = qx_namespace_aclcheck(namespaceId, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceId));

    EncodingId from_encoding = qx_char_to_encoding(stmt->source_encoding);
    if (from_encoding < 0)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("source encoding \"%s\" does not exist", stmt->source_encoding)));
    EncodingId to_encoding = qx_char_to_encoding(stmt->target_encoding);
    if (to_encoding < 0)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("destination encoding \"%s\" does not exist", stmt->target_encoding)));

    /* The frame of every conversion procedure. */
    static const Oid funcargs[] = {INT4OID, INT4OID, CSTRINGOID, INTERNALOID, INT4OID};
    Oid funcoid = LookupFuncName(stmt->func_name, lengthof(funcargs), funcargs, false);
    if (get_func_rettype(funcoid) != VOIDOID)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("encoding conversion function %s must return type \"void\"",
                               NameListToString(stmt->func_name))));
    aclresult = qx_proc_aclcheck(funcoid, GetUserId(), ACL_EXECUTE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_PROC, NameListToString(stmt->func_name));

    /* A procedure made for another pair of encodings refuses this one here. */
    char result[1];
    (void) OidFunctionCall5Coll(funcoid, InvalidOid, Int32GetDatum(from_encoding), Int32GetDatum(to_encoding),
                                CStringGetDatum(""), CStringGetDatum(result), Int32GetDatum(0));

    (void) ConversionCreate(conversion_name, namespaceId, GetUserId(), from_encoding, to_encoding, funcoid,
                            stmt->is_default);
}
