/*
 * Readable descriptions of catalog objects by address, as the dependency
 * reports and errors name them and qx_describe_object returns them.
 */
#include "corvex.h"

#include "catalog/objectaddress.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/dependency.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "commands/extension.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "nodes/list.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/regproc.h"
#include "utils/rel.h"
#include "utils/ruleutils.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

namespace {

constexpr RegProcedure F_OIDEQ = 184;

/* OID indexes of the catalogs that have no catalog cache by OID. */
constexpr Oid CastOidIndexId = 2660;
constexpr Oid AttrDefaultOidIndexId = 2657;
constexpr Oid AccessMethodOperatorOidIndexId = 2756;
constexpr Oid AccessMethodProcedureOidIndexId = 2757;
constexpr Oid RewriteOidIndexId = 2692;
constexpr Oid TriggerOidIndexId = 2702;
constexpr Oid DefaultAclOidIndexId = 828;

/*
 * Runs read on the row of catalog with that OID (found through its OID
 * index, catalog snapshot); false when there is none. read must copy what it
 * keeps: the row is gone after the call.
 */
template <typename Read>
bool with_row_by_oid(Oid catalog, Oid indexId, Oid oid, Read read)
{
    Relation rel = heap_open(catalog, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(oid));
    SysScanDesc scan = systable_beginscan(rel, indexId, true, SnapshotNow, 1, &key);
    HeapTuple tup = systable_getnext(scan);
    bool found = (tup) != nullptr;
    if (found) {
        TupleDesc desc = RelationGetDescr(rel);
        read([&](int attnum) {
            bool isnull;
            return heap_getattr(tup, attnum, desc, &isnull);
        });
    }
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    return found;
}

/* As with_row_by_oid, through the catalog cache cacheId keyed by OID. */
template <typename Read>
bool with_cached_row(int cacheId, Oid oid, Read read)
{
    HeapTuple tup = SearchSysCache1(cacheId, ObjectIdGetDatum(oid));
    if (tup == nullptr)
        return false;
    read([&](int attnum) {
        bool isnull;
        return SysCacheGetAttr(cacheId, tup, attnum, &isnull);
    });
    ReleaseSysCache(tup);
    return true;
}

/* The name column of a cached row as a new string; the internal error when there is no row. */
char *cached_name(int cacheId, Oid oid, int attnum, const char *what)
{
    char *name = nullptr;
    if (!with_cached_row(cacheId, oid, [&](auto col) { name = pstrdup(NameStr(*DatumGetName(col(attnum)))); }))
        elog(ERROR, "cache lookup failed for %s %u", what, oid);
    return name;
}

char *namespace_name(Oid nspid)
{
    char *name = get_namespace_name(nspid);
    if (name == nullptr)
        elog(ERROR, "cache lookup failed for namespace %u", nspid);
    return name;
}

char *role_name(Oid roleid)
{
    char *name = nullptr;
    if (!with_cached_row(ROLE_BY_OID, roleid, [&](auto col) { name = pstrdup(NameStr(*DatumGetName(col(1)))); }))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("invalid role OID: %u", roleid)));
    return name;
}

} // namespace

/* "table t", "index s.i" ...: the kind word and the name, qualified when not visible. */
static void getRelationDescription(StringInfo buffer, Oid relid)
{
    NameData relname;
    Oid relnamespace = InvalidOid;
    char relkind = 0;
    if (!with_cached_row(RELATION_BY_OID, relid, [&](auto col) {
            relname = *DatumGetName(col(1));
            relnamespace = DatumGetObjectId(col(2));
            relkind = DatumGetChar(col(17));
        }))
        elog(ERROR, "cache lookup failed for relation %u", relid);

    const char *nspname = RelationIsVisible(relid) ? nullptr : namespace_name(relnamespace);
    char *qualified = quote_qualified_identifier(nspname, NameStr(relname));
    const char *fmt;
    switch (relkind) {
    case 'r':
        fmt = "table %s";
        break;
    case 'i':
        fmt = "index %s";
        break;
    case 'S':
        fmt = "sequence %s";
        break;
    case 'u':
        fmt = "uncataloged table %s";
        break;
    case 't':
        fmt = "toast table %s";
        break;
    case 'v':
        fmt = "view %s";
        break;
    case 'c':
        fmt = "composite type %s";
        break;
    case 'f':
        fmt = "foreign table %s";
        break;
    default:
        fmt = "relation %s";
        break;
    }
    appendStringInfo(buffer, fmt, qualified);
    pfree(qualified);
}

/* "operator family f for access method m", the family qualified when not visible. */
static void getOpFamilyDescription(StringInfo buffer, Oid opfid)
{
    Oid method = InvalidOid;
    Oid nspid = InvalidOid;
    NameData name;
    if (!with_cached_row(OPFAMILY_BY_OID, opfid, [&](auto col) {
            method = DatumGetObjectId(col(1));
            name = *DatumGetName(col(2));
            nspid = DatumGetObjectId(col(3));
        }))
        elog(ERROR, "cache lookup failed for opfamily %u", opfid);
    char *amname = cached_name(ACCESS_METHOD_BY_OID, method, 1, "access method");
    const char *nspname = OpfamilyIsVisible(opfid) ? nullptr : namespace_name(nspid);
    appendStringInfo(buffer, "operator family %s for access method %s", quote_qualified_identifier(nspname, NameStr(name)),
                     amname);
}

/* "operator 1 (int4, int4) of <family>: <operator>" and the same for support functions. */
static void getFamilyMemberDescription(StringInfo buffer, Oid catalog, Oid indexId, Oid oid, const char *kind,
                                       const char *missing, bool isOperator)
{
    Oid family = InvalidOid;
    Oid lefttype = InvalidOid;
    Oid righttype = InvalidOid;
    int number = 0;
    Oid member = InvalidOid;
    /* Both catalogs: family, left type, right type, number, then (amop after the purpose column) the member. */
    if (!with_row_by_oid(catalog, indexId, oid, [&](auto col) {
            family = DatumGetObjectId(col(1));
            lefttype = DatumGetObjectId(col(2));
            righttype = DatumGetObjectId(col(3));
            number = DatumGetInt16(col(4));
            member = DatumGetObjectId(col(isOperator ? 6 : 5));
        }))
        elog(ERROR, "could not find tuple for %s %u", missing, oid);
    StringInfoData famdesc;
    initStringInfo(&famdesc);
    getOpFamilyDescription(&famdesc, family);
    appendStringInfo(buffer, "%s %d (%s, %s) of %s: %s", kind, number, format_type_be(lefttype),
                     format_type_be(righttype), famdesc.data,
                     isOperator ? format_operator(member) : format_procedure(member));
    pfree(famdesc.data);
}

char *getObjectDescription(const ObjectAddress *object)
{
    StringInfoData buffer;
    initStringInfo(&buffer);
    Oid oid = object->objectId;

    switch (getObjectClass(object)) {
    case OCLASS_CLASS:
        getRelationDescription(&buffer, oid);
        if (object->objectSubId != 0)
            appendStringInfo(&buffer, " column %s",
                             get_relid_attribute_name(oid, static_cast<int16>(object->objectSubId)));
        break;

    case OCLASS_PROC:
        appendStringInfo(&buffer, "function %s", format_procedure(oid));
        break;

    case OCLASS_TYPE:
        appendStringInfo(&buffer, "type %s", format_type_be(oid));
        break;

    case OCLASS_CAST: {
        Oid source = InvalidOid;
        Oid target = InvalidOid;
        if (!with_row_by_oid(CastRelationId, CastOidIndexId, oid, [&](auto col) {
                source = DatumGetObjectId(col(1));
                target = DatumGetObjectId(col(2));
            }))
            elog(ERROR, "could not find tuple for cast %u", oid);
        appendStringInfo(&buffer, "cast from %s to %s", format_type_be(source), format_type_be(target));
        break;
    }

    case OCLASS_COLLATION:
        appendStringInfo(&buffer, "collation %s", cached_name(COLLATION_BY_OID, oid, 1, "collation"));
        break;

    case OCLASS_CONSTRAINT: {
        NameData conname;
        Oid conrelid = InvalidOid;
        if (!with_cached_row(CONSTRAINT_BY_OID, oid, [&](auto col) {
                conname = *DatumGetName(col(1));
                conrelid = DatumGetObjectId(col(7));
            }))
            elog(ERROR, "cache lookup failed for constraint %u", oid);
        if (OidIsValid(conrelid)) {
            appendStringInfo(&buffer, "constraint %s on ", NameStr(conname));
            getRelationDescription(&buffer, conrelid);
        } else {
            appendStringInfo(&buffer, "constraint %s", NameStr(conname));
        }
        break;
    }

    case OCLASS_CONVERSION:
        appendStringInfo(&buffer, "conversion %s", cached_name(CONVERSION_BY_OID, oid, 1, "conversion"));
        break;

    case OCLASS_DEFAULT: {
        ObjectAddress colobject{RelationRelationId, InvalidOid, 0};
        if (!with_row_by_oid(AttrDefaultRelationId, AttrDefaultOidIndexId, oid, [&](auto col) {
                colobject.objectId = DatumGetObjectId(col(1));
                colobject.objectSubId = DatumGetInt16(col(2));
            }))
            elog(ERROR, "could not find tuple for attrdef %u", oid);
        char *coldesc = getObjectDescription(&colobject);
        appendStringInfo(&buffer, "default for %s", coldesc);
        pfree(coldesc);
        break;
    }

    case OCLASS_LANGUAGE:
        appendStringInfo(&buffer, "language %s", cached_name(LANGUAGE_BY_OID, oid, 1, "language"));
        break;

    case OCLASS_LARGEOBJECT:
        appendStringInfo(&buffer, "large object %u", oid);
        break;

    case OCLASS_OPERATOR:
        appendStringInfo(&buffer, "operator %s", format_operator(oid));
        break;

    case OCLASS_OPCLASS: {
        Oid method = InvalidOid;
        Oid nspid = InvalidOid;
        NameData name;
        if (!with_cached_row(OPCLASS_BY_OID, oid, [&](auto col) {
                method = DatumGetObjectId(col(1));
                name = *DatumGetName(col(2));
                nspid = DatumGetObjectId(col(3));
            }))
            elog(ERROR, "cache lookup failed for opclass %u", oid);
        char *amname = cached_name(ACCESS_METHOD_BY_OID, method, 1, "access method");
        const char *nspname = OpclassIsVisible(oid) ? nullptr : namespace_name(nspid);
        appendStringInfo(&buffer, "operator class %s for access method %s",
                         quote_qualified_identifier(nspname, NameStr(name)), amname);
        break;
    }

    case OCLASS_OPFAMILY:
        getOpFamilyDescription(&buffer, oid);
        break;

    case OCLASS_AMOP:
        getFamilyMemberDescription(&buffer, AccessMethodOperatorRelationId, AccessMethodOperatorOidIndexId, oid,
                                   "operator", "amop entry", true);
        break;

    case OCLASS_AMPROC:
        getFamilyMemberDescription(&buffer, AccessMethodProcedureRelationId, AccessMethodProcedureOidIndexId, oid,
                                   "function", "amproc entry", false);
        break;

    case OCLASS_REWRITE:
    case OCLASS_TRIGGER: {
        bool rule = object->classId == RewriteRelationId;
        NameData name;
        Oid relid = InvalidOid;
        /* qx_rewrite: rulename, ev_class; qx_trigger: tgrelid, tgname. */
        if (!with_row_by_oid(object->classId, rule ? RewriteOidIndexId : TriggerOidIndexId, oid, [&](auto col) {
                name = *DatumGetName(col(rule ? 1 : 2));
                relid = DatumGetObjectId(col(rule ? 2 : 1));
            }))
            elog(ERROR, "could not find tuple for %s %u", rule ? "rule" : "trigger", oid);
        appendStringInfo(&buffer, rule ? "rule %s on " : "trigger %s on ", NameStr(name));
        getRelationDescription(&buffer, relid);
        break;
    }

    case OCLASS_SCHEMA:
        appendStringInfo(&buffer, "schema %s", namespace_name(oid));
        break;

    case OCLASS_TSPARSER:
        appendStringInfo(&buffer, "text search parser %s", cached_name(TSPARSER_BY_OID, oid, 1, "text search parser"));
        break;

    case OCLASS_TSDICT:
        appendStringInfo(&buffer, "text search dictionary %s",
                         cached_name(TSDICT_BY_OID, oid, 1, "text search dictionary"));
        break;

    case OCLASS_TSTEMPLATE:
        appendStringInfo(&buffer, "text search template %s",
                         cached_name(TSTEMPLATE_BY_OID, oid, 1, "text search template"));
        break;

    case OCLASS_TSCONFIG:
        appendStringInfo(&buffer, "text search configuration %s",
                         cached_name(TSCONFIG_BY_OID, oid, 1, "text search configuration"));
        break;

    case OCLASS_ROLE:
        appendStringInfo(&buffer, "role %s", role_name(oid));
        break;

    case OCLASS_DATABASE:
        appendStringInfo(&buffer, "database %s", cached_name(DATABASE_BY_OID, oid, 1, "database"));
        break;

    case OCLASS_TBLSPACE:
        appendStringInfo(&buffer, "tablespace %s", cached_name(TABLESPACE_BY_OID, oid, 1, "tablespace"));
        break;

    case OCLASS_FDW:
        appendStringInfo(&buffer, "foreign-data wrapper %s",
                         cached_name(FDW_BY_OID, oid, 1, "foreign-data wrapper"));
        break;

    case OCLASS_FOREIGN_SERVER:
        appendStringInfo(&buffer, "server %s", cached_name(FOREIGN_SERVER_BY_OID, oid, 1, "foreign server"));
        break;

    case OCLASS_USER_MAPPING: {
        Oid useid = InvalidOid;
        if (!with_cached_row(USER_MAPPING_BY_OID, oid, [&](auto col) { useid = DatumGetObjectId(col(1)); }))
            elog(ERROR, "cache lookup failed for user mapping %u", oid);
        appendStringInfo(&buffer, "user mapping for %s", OidIsValid(useid) ? role_name(useid) : "public");
        break;
    }

    case OCLASS_DEFACL: {
        Oid role = InvalidOid;
        Oid nspid = InvalidOid;
        char objtype = 0;
        if (!with_row_by_oid(DefaultAclRelationId, DefaultAclOidIndexId, oid, [&](auto col) {
                role = DatumGetObjectId(col(1));
                nspid = DatumGetObjectId(col(2));
                objtype = DatumGetChar(col(3));
            }))
            elog(ERROR, "could not find tuple for default ACL %u", oid);
        const char *fmt;
        switch (objtype) {
        case 'r':
            fmt = "default privileges on new relations belonging to role %s";
            break;
        case 'S':
            fmt = "default privileges on new sequences belonging to role %s";
            break;
        case 'f':
            fmt = "default privileges on new functions belonging to role %s";
            break;
        default:
            fmt = "default privileges belonging to role %s";
            break;
        }
        appendStringInfo(&buffer, fmt, role_name(role));
        if (OidIsValid(nspid))
            appendStringInfo(&buffer, " in schema %s", namespace_name(nspid));
        break;
    }

    case OCLASS_EXTENSION: {
        char *extname = get_extension_name(oid);
        if (extname == nullptr)
            elog(ERROR, "cache lookup failed for extension %u", oid);
        appendStringInfo(&buffer, "extension %s", extname);
        break;
    }
    }
    return buffer.data;
}

char *getObjectDescriptionOids(Oid classid, Oid objid)
{
    ObjectAddress address{classid, objid, 0};
    return getObjectDescription(&address);
}

/* qx_describe_object(classid, objid, objsubid): the description, null for the depender side of a pin row. */
Datum qx_describe_object(QX_FUNCTION_ARGS)
{
    Oid classid = QX_GETARG_OID(0);
    Oid objid = QX_GETARG_OID(1);
    int32 subobjid = QX_GETARG_INT32(2);
    if (classid == InvalidOid && objid == InvalidOid)
        QX_RETURN_NULL();
    ObjectAddress address{classid, objid, subobjid};
    QX_RETURN_POINTER(cstring_to_text(getObjectDescription(&address)));
}
