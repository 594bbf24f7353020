/*
 * CREATE AGGREGATE in its old and new forms, and the rename and owner
 * change of an aggregate.
 */
#include "corvex.h"

#include "commands/defrem.h"

#include "access/heapam.h"
#include "catalog/catalog_rows.h"
#include "catalog/namespace.h"
#include "catalog/qx_aggregate_fn.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_proc_fn.h"
#include "miscadmin.h"
#include "parser/parse_func.h"
#include "parser/parse_type.h"
#include "port/strcase.h"
#include "utils/acl.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/syscache.h"

#include <vector>

namespace {

// Turns the parsed forms of CREATE AGGREGATE, and of an aggregate's rename and owner change, into
// catalog work. DefineAggregate gathers the options, settles the argument types from either syntax
// and hands the checked result to AggregateCreate; its complaints about missing or clashing
// options go through one helper that never returns, so the code after each test may rely on the
// value. The other two entry points first resolve name and argument types to a function OID, since
// an aggregate has its row in the function catalog.
[[noreturn]] void invalid_aggregate(const char *routine, const char *msg)
{
    // The calling routine's name is passed in, so the report names the caller and not this helper.
    ereport_as(routine, ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("%s", msg)));
    abort();
}

} // namespace

void DefineAggregate(List *name, List *args, bool oldstyle, List *parameters)
{
    char *aggName;
    // Splits a possibly qualified name: the schema comes back as an OID and aggName is set to the
    // bare name.
    Oid aggNamespace = QualifiedNameGetCreationNamespace(name, &aggName);
    AclResult aclresult = qx_namespace_aclcheck(aggNamespace, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(aggNamespace));

    List *transfuncName = NIL, *finalfuncName = NIL, *sortoperatorName = NIL;
    TypeName *baseType = nullptr, *transType = nullptr;
    char *initval = nullptr;
    ListItem *pl;
    // Keys match in any letter case, and the spellings ending in 1 are synonyms. A repeated option
    // overwrites the earlier one, so the last wins. An unknown key only warns, and the aggregate
    // is still made.
    foreach (pl, parameters) {
        auto *defel = (DefElem *) lfirst(pl);
        const char *key = defel->defname;
        if (qx_strcasecmp(key, "sfunc") == 0 || qx_strcasecmp(key, "sfunc1") == 0)
            transfuncName = defGetQualifiedName(defel);
        else if (qx_strcasecmp(key, "finalfunc") == 0)
            finalfuncName = defGetQualifiedName(defel);
        else if (qx_strcasecmp(key, "sortop") == 0)
            sortoperatorName = defGetQualifiedName(defel);
        else if (qx_strcasecmp(key, "basetype") == 0)
            baseType = defGetTypeName(defel);
        else if (qx_strcasecmp(key, "stype") == 0 || qx_strcasecmp(key, "stype1") == 0)
            transType = defGetTypeName(defel);
        else if (qx_strcasecmp(key, "initcond") == 0 || qx_strcasecmp(key, "initcond1") == 0)
            initval = defGetString(defel);
        else
            ereport(WARNING, (errcode(ERRCODE_SYNTAX_ERROR),
                              errmsg("aggregate attribute \"%s\" not recognized", defel->defname)));
    }

    // Only the transition type and function are mandatory; finalfunc, sortop and initcond may stay
    // NIL or null and are passed on that way.
    if (transType == nullptr)
        invalid_aggregate(QX_FUNCNAME_MACRO, "aggregate stype must be specified");
    if (transfuncName == NIL)
        invalid_aggregate(QX_FUNCNAME_MACRO, "aggregate sfunc must be specified");

    // The old form yields at most one type: basetype int4 gives one entry, basetype ANY gives
    // none. The new form gives one entry for each element of args, so an empty list also means no
    // arguments.
    std::vector<Oid> aggArgTypes;
    if (oldstyle) {
        if (baseType == nullptr)
            invalid_aggregate(QX_FUNCNAME_MACRO, "aggregate input type must be specified");
        /* basetype ANY: an aggregate of no arguments, as count(*). */
        if (qx_strcasecmp(TypeNameToString(baseType), "ANY") != 0)
            aggArgTypes.push_back(typenameTypeId(nullptr, baseType));
    } else {
        if (baseType != nullptr)
            invalid_aggregate(QX_FUNCNAME_MACRO, "basetype is redundant with aggregate input type specification");
        ListItem *lc;
        foreach (lc, args)
            aggArgTypes.push_back(typenameTypeId(nullptr, (TypeName *) lfirst(lc)));
    }

    Oid transTypeId = typenameTypeId(nullptr, transType);
    // Ordinary types and polymorphic ones such as anyelement pass. Of the remaining pseudo-types
    // only internal is let through, and only for a superuser; cstring, for instance, is refused
    // for everyone.
    if (get_typtype(transTypeId) == TYPTYPE_PSEUDO && !IsPolymorphicType(transTypeId)) {
        /* internal state is only safe in functions a superuser vouches for. */
        if (!(transTypeId == INTERNALOID && superuser()))
            ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                            errmsg("aggregate transition data type cannot be %s", format_type_be(transTypeId))));
    }

    AggregateCreate(aggName, aggNamespace, aggArgTypes.data(), int(aggArgTypes.size()), transfuncName,
                    finalfuncName, sortoperatorName, transTypeId, initval);
}

void RenameAggregate(List *name, List *args, const char *newname)
{
    // The catalog is locked before the lookup, and the lock is kept past the close at the end.
    Relation rel = heap_open(ProcedureRelationId, RowExclusiveLock);
    Oid procOid = LookupAggNameTypeNames(name, args, false);
    // A private copy, because a row in the system cache is shared and must not be changed.
    // argtypes below points into this copy, so it may be used only until the tuple is freed.
    HeapTuple tup = SearchSysCacheCopy1(FUNCTION_BY_OID, ObjectIdGetDatum(procOid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for function %u", procOid);
    TupleDesc desc = RelationGetDescr(rel);
    bool isnull;
    Oid namespaceOid = DatumGetObjectId(heap_getattr(tup, Anum_qx_proc_pronamespace, desc, &isnull));
    auto *argtypes = (oidvector *) DatumGetPointer(heap_getattr(tup, Anum_qx_proc_proargtypes, desc, &isnull));
    int nargs = DatumGetInt16(heap_getattr(tup, Anum_qx_proc_pronargs, desc, &isnull));

    // The key is name, argument types and schema together: renaming a(int4) to b is refused if
    // b(int4) exists there but allowed beside b(text). A plain function counts as a clash too, as
    // does the aggregate's own present name.
    if (SearchSysCacheExists3(FUNCTION_BY_NAME_ARGS_NAMESPACE, CStringGetDatum(newname), PointerGetDatum(argtypes),
                              ObjectIdGetDatum(namespaceOid)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_FUNCTION),
                        errmsg("function %s already exists in schema \"%s\"",
                               funcname_signature_string(newname, nargs, NIL, argtypes->values),
                               get_namespace_name(namespaceOid))));

    if (!qx_proc_ownercheck(procOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_PROC, NameListToString(name));
    AclResult aclresult = qx_namespace_aclcheck(namespaceOid, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceOid));

    // The name column has a fixed width, so the C string is first copied into a NameData; its bare
    // pointer would not do as the column's value.
    NameData newName;
    namestrcpy(&newName, newname);
    CatalogUpdateColumns(rel, tup, {{Anum_qx_proc_proname, NameGetDatum(&newName), false}});
    heap_freetuple(tup);
    heap_close(rel, NoLock);
}

void AlterAggregateOwner(List *name, List *args, Oid newOwnerId)
{
    // The lookup by aggregate name is the only step particular to aggregates; from the OID on, the
    // owner change is the same as for a function.
    AlterFunctionOwner_oid(LookupAggNameTypeNames(name, args, false), newOwnerId);
}
