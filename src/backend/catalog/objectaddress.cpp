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
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_constraint.h"
#include "catalog/qx_largeobject.h"
#include "commands/dbcommands.h"
#include "commands/defrem.h"
#include "commands/proclang.h"
#include "commands/tablespace.h"
#include "commands/trigger.h"
#include "foreign/foreign.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "parser/parse_func.h"
#include "parser/parse_oper.h"
#include "parser/parse_type.h"
#include "rewrite/rewriteSupport.h"
#include "storage/lmgr.h"
#include "storage/sinval.h"
#include "utils/acl.h"
#include "utils/oid.h"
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

#include <iterator>

namespace {

/*
 * Runs read on the row of catalog with that OID (found through its OID
 * index, catalog snapshot); false when there is none. read must copy what it
 * keeps: the row is gone after the call.
 */
template <typename Read>
bool with_row_by_oid(Oid catalog, Oid indexId, Oid oid, Read read)
{
    // The catalog stays open under AccessShareLock until the scan has ended, so the row descriptor
    // taken from it below remains usable while read runs.
    Relation rel = heap_open(catalog, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(oid));
    // One equality key on the OID column through the given index; the `true` asks for the index
    // scan. Callers must pass the OID index that belongs to the same catalog.
    SysScanDesc scan = systable_beginscan(rel, indexId, true, SnapshotNow, 1, &key);
    // An OID names at most one row here, so only the first match is fetched and no loop is needed.
    HeapTuple tup = systable_getnext(scan);
    bool found = (tup) != nullptr;
    if (found) {
        TupleDesc desc = RelationGetDescr(rel);
        // read receives a getter rather than the tuple, so the same callback style works for
        // scanned and cached rows. The null flag is dropped, so a callback should ask only for
        // columns that hold a value in every row.
        read([&](int attnum) {
            bool isnull;
            return heap_getattr(tup, attnum, desc, &isnull);
        });
    }
    // The scan ends before the catalog is closed, and both happen after read. Any pointer a
    // callback took from a column would dangle from here on, so callbacks dereference or duplicate
    // names.
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    return found;
}

/* As with_row_by_oid, through the catalog cache cacheId keyed by OID. */
template <typename Read>
bool with_cached_row(int cacheId, Oid oid, Read read)
{
    // A hit holds a reference on the cache entry until ReleaseSysCache. On a miss there is nothing
    // to release, which is why the early return below skips it.
    HeapTuple tup = SearchSysCache1(cacheId, ObjectIdGetDatum(oid));
    if (tup == nullptr)
        return false;
    // The getter has the same shape as in with_row_by_oid, again without the null flag, but takes
    // attributes through the cache that found the row.
    read([&](int attnum) {
        bool isnull;
        return SysCacheGetAttr(cacheId, tup, attnum, &isnull);
    });
    // Released only after read has finished. A callback that throws an error leaves this line
    // unreached, so callbacks are kept to plain copying of columns.
    ReleaseSysCache(tup);
    return true;
}

/* The name column of a cached row as a new string; the internal error when there is no row. */
char *cached_name(int cacheId, Oid oid, int attnum, const char *what, const char *routine = __builtin_FUNCTION())
{
    // The name is duplicated inside the callback, because NameStr points into the cached tuple,
    // which is released before with_cached_row returns. The default argument for routine is
    // evaluated at the call site, so an error carries the caller's name unless another one is
    // passed down.
    char *name = nullptr;
    if (!with_cached_row(cacheId, oid, [&](auto col) { name = pstrdup(NameStr(*DatumGetName(col(attnum)))); }))
        elog_as(routine, ERROR, "cache lookup failed for %s %u", what, oid);
    return name;
}

// Turns a null from get_namespace_name into an error, so callers can print the result without a
// test. Describers pass their own routine along; otherwise the error would name the helper that
// called.
char *namespace_name(Oid nspid, const char *routine = __builtin_FUNCTION())
{
    char *name = get_namespace_name(nspid);
    if (name == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for namespace %u", nspid);
    return name;
}

// An OID without a role is reported with an error code for an undefined object, unlike the
// internal lookup errors of the other helpers. Callers must handle a zero OID themselves, as
// describe_user_mapping does for "public".
char *role_name(Oid roleid)
{
    char *name = nullptr;
    if (!with_cached_row(ROLE_BY_OID, roleid, [&](auto col) { name = pstrdup(NameStr(*DatumGetName(col(Anum_qx_authid_rolname)))); }))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("invalid role OID: %u", roleid)));
    return name;
}

} // namespace

/* "table t", "index s.i" ...: the kind word and the name, qualified when not visible. */
static void getRelationDescription(StringInfo buffer, Oid relid, const char *routine = __builtin_FUNCTION())
{
    // NameData is held by value: the callback copies the whole name out of the cached row, so it
    // can still be read after the row has been released.
    NameData relname;
    Oid relnamespace = InvalidOid;
    char relkind = 0;
    if (!with_cached_row(RELATION_BY_OID, relid, [&](auto col) {
            relname = *DatumGetName(col(Anum_qx_class_relname));
            relnamespace = DatumGetObjectId(col(Anum_qx_class_relnamespace));
            relkind = DatumGetChar(col(Anum_qx_class_relkind));
        }))
        elog_as(routine, ERROR, "cache lookup failed for relation %u", relid);

    // A null schema makes the quoting helper leave out the qualifier. Table t in schema s prints
    // as "table t" while the search path finds it, and as "table s.t" when it is hidden or off the
    // path.
    const char *nspname = RelationIsVisible(relid) ? nullptr : namespace_name(relnamespace, routine);
    char *qualified = quote_qualified_identifier(nspname, NameStr(relname));
    const char *fmt;
    // The letter stored in relkind picks the wording. A letter without its own case still gets a
    // description through the default, so a new relation kind does not turn reports into errors.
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
    // The format is chosen at run time, so each alternative above must contain exactly one %s for
    // the qualified name.
    appendStringInfo(buffer, fmt, qualified);
    pfree(qualified);
}

/* "operator family f for access method m", the family qualified when not visible. */
static void getOpFamilyDescription(StringInfo buffer, Oid opfid, const char *routine = __builtin_FUNCTION())
{
    // These are filled from the family's row before any further lookup. The access method's name
    // and the schema's name each need a lookup of their own, keyed by the OIDs copied here.
    Oid method = InvalidOid;
    Oid nspid = InvalidOid;
    NameData name;
    if (!with_cached_row(OPFAMILY_BY_OID, opfid, [&](auto col) {
            method = DatumGetObjectId(col(Anum_qx_opfamily_opfmethod));
            name = *DatumGetName(col(Anum_qx_opfamily_opfname));
            nspid = DatumGetObjectId(col(Anum_qx_opfamily_opfnamespace));
        }))
        elog_as(routine, ERROR, "cache lookup failed for opfamily %u", opfid);
    // Column 1 of the access method row is its name. Passing routine on keeps an error attributed
    // to the outer caller instead of to this helper.
    char *amname = cached_name(ACCESS_METHOD_BY_OID, method, 1, "access method", routine);
    // Only the family name can be qualified; the access method is printed by its bare name. A
    // family f in hidden schema s for method m gives "operator family s.f for access method m".
    const char *nspname = OpfamilyIsVisible(opfid) ? nullptr : namespace_name(nspid, routine);
    appendStringInfo(buffer, "operator family %s for access method %s", quote_qualified_identifier(nspname, NameStr(name)),
                     amname);
}

/* "operator 1 (int4, int4) of <family>: <operator>" and the same for support functions. */
static void getFamilyMemberDescription(StringInfo buffer, Oid catalog, Oid indexId, Oid oid, const char *kind,
                                       const char *missing, bool isOperator, const char *routine = __builtin_FUNCTION())
{
    // One routine serves both member catalogs. catalog and indexId say where to look, kind is the
    // word printed first, missing is used only in the error text, and isOperator picks the member
    // column and its formatter.
    Oid family = InvalidOid;
    Oid lefttype = InvalidOid;
    Oid righttype = InvalidOid;
    int number = 0;
    Oid member = InvalidOid;
    /* Both catalogs: family, left type, right type, number, then (amop after the purpose column) the member. */
    static_assert(Anum_qx_amproc_amprocfamily == Anum_qx_amop_amopfamily &&
                  Anum_qx_amproc_amproclefttype == Anum_qx_amop_amoplefttype &&
                  Anum_qx_amproc_amprocrighttype == Anum_qx_amop_amoprighttype &&
                  Anum_qx_amproc_amprocnum == Anum_qx_amop_amopstrategy);
    // The operator catalog's column numbers are used for both catalogs; the assertion above is
    // what permits that. Only the member column differs, so it is chosen by isOperator.
    if (!with_row_by_oid(catalog, indexId, oid, [&](auto col) {
            family = DatumGetObjectId(col(Anum_qx_amop_amopfamily));
            lefttype = DatumGetObjectId(col(Anum_qx_amop_amoplefttype));
            righttype = DatumGetObjectId(col(Anum_qx_amop_amoprighttype));
            number = DatumGetInt16(col(Anum_qx_amop_amopstrategy));
            // Using the wrong column here would yield an unrelated value that still passes as an
            // OID, so this choice must agree with the choice between format_operator and
            // format_procedure further down.
            member = DatumGetObjectId(col(isOperator ? Anum_qx_amop_amopopr : Anum_qx_amproc_amproc));
        }))
        elog_as(routine, ERROR, "could not find tuple for %s %u", missing, oid);
    // The family's text goes into its own buffer because it lands in the middle of the line,
    // before the member, while getOpFamilyDescription can only append.
    StringInfoData famdesc;
    initStringInfo(&famdesc);
    getOpFamilyDescription(&famdesc, family, routine);
    // For number 1 with types a and b, family f of method m and operator o, this gives "operator 1
    // (a, b) of operator family f for access method m: o", with types and operator as their
    // formatters spell them.
    appendStringInfo(buffer, "%s %d (%s, %s) of %s: %s", kind, number, format_type_be(lefttype),
                     format_type_be(righttype), famdesc.data,
                     isOperator ? format_operator(member) : format_procedure(member));
    pfree(famdesc.data);
}

namespace {

/*
 * The describers of the classes not named from one column of a cached row.
 * Each appends the description of the object at the address; errors are
 * routine's (getObjectDescription's).
 */

void describe_relation(StringInfo buffer, const ObjectAddress *object, const char *routine)
{
    // The relation's own text comes first, and a column is a suffix to it. Sub-id 0 stands for the
    // whole relation: {class, t, 0} gives "table t", while sub-id 2 gives "table t column b" if b
    // is its second column.
    getRelationDescription(buffer, object->objectId, routine);
    if (object->objectSubId != 0)
        appendStringInfo(buffer, " column %s",
                         get_relid_attribute_name(object->objectId, static_cast<int16>(object->objectSubId)));
}

// The unnamed last parameter is there because every describer must match the function pointer in
// ObjectClassDescription, whether or not it raises errors of its own.
void describe_function(StringInfo buffer, const ObjectAddress *object, const char *)
{
    appendStringInfo(buffer, "function %s", format_procedure(object->objectId));
}

// format_type_be supplies the complete type name, so neither a row lookup nor a visibility test is
// made here.
void describe_type(StringInfo buffer, const ObjectAddress *object, const char *)
{
    appendStringInfo(buffer, "type %s", format_type_be(object->objectId));
}

// Casts have no cache keyed by OID, so the row comes from an index scan. A cast has no name
// either, and is identified by its source and target types.
void describe_cast(StringInfo buffer, const ObjectAddress *object, const char *routine)
{
    Oid source = InvalidOid;
    Oid target = InvalidOid;
    if (!with_row_by_oid(CastRelationId, CastOidIndexId, object->objectId, [&](auto col) {
            source = DatumGetObjectId(col(Anum_qx_cast_castsource));
            target = DatumGetObjectId(col(Anum_qx_cast_casttarget));
        }))
        elog_as(routine, ERROR, "could not find tuple for cast %u", object->objectId);
    appendStringInfo(buffer, "cast from %s to %s", format_type_be(source), format_type_be(target));
}

// Reads the name and the owning relation in one lookup, then decides whether there is a relation
// to mention.
void describe_constraint(StringInfo buffer, const ObjectAddress *object, const char *routine)
{
    NameData conname;
    Oid conrelid = InvalidOid;
    if (!with_cached_row(CONSTRAINT_BY_OID, object->objectId, [&](auto col) {
            conname = *DatumGetName(col(Anum_qx_constraint_conname));
            conrelid = DatumGetObjectId(col(Anum_qx_constraint_conrelid));
        }))
        elog_as(routine, ERROR, "cache lookup failed for constraint %u", object->objectId);
    // A zero conrelid marks a constraint that belongs to no relation. Only its name is printed
    // then, since looking up relation 0 would raise an error. Otherwise constraint c on table t
    // reads "constraint c on table t".
    if (OidIsValid(conrelid)) {
        appendStringInfo(buffer, "constraint %s on ", NameStr(conname));
        getRelationDescription(buffer, conrelid, routine);
    } else {
        appendStringInfo(buffer, "constraint %s", NameStr(conname));
    }
}

// A column default has no name, so it is described through its column: the row gives the relation
// and column number, which become a new address that getObjectDescription can print.
void describe_default(StringInfo buffer, const ObjectAddress *object, const char *routine)
{
    // The class is fixed to relations in advance; the callback fills in only the relation OID and
    // the column number as sub-id.
    ObjectAddress colobject{RelationRelationId, InvalidOid, 0};
    if (!with_row_by_oid(AttrDefaultRelationId, AttrDefaultOidIndexId, object->objectId, [&](auto col) {
            colobject.objectId = DatumGetObjectId(col(Anum_qx_attrdef_adrelid));
            colobject.objectSubId = DatumGetInt16(col(Anum_qx_attrdef_adnum));
        }))
        elog_as(routine, ERROR, "could not find tuple for attrdef %u", object->objectId);
    // This re-enters getObjectDescription, but only one level deep, because the address is now a
    // relation column and describe_relation does not come back here. Column a of table t gives
    // "default for table t column a".
    char *coldesc = getObjectDescription(&colobject);
    appendStringInfo(buffer, "default for %s", coldesc);
    // The nested description is a separate allocation owned by this function, and its text has
    // already been copied into buffer.
    pfree(coldesc);
}

// A large object is known only by its number, so nothing is looked up, and an OID whose object is
// gone is printed all the same.
void describe_large_object(StringInfo buffer, const ObjectAddress *object, const char *)
{
    appendStringInfo(buffer, "large object %u", object->objectId);
}

// The operator formatter works from the OID alone, so this needs no row of its own.
void describe_operator(StringInfo buffer, const ObjectAddress *object, const char *)
{
    appendStringInfo(buffer, "operator %s", format_operator(object->objectId));
}

// Works like getOpFamilyDescription but reads the operator class's row and uses the class
// visibility test. An operator class with the same name can exist for several access methods,
// hence the method in the text.
void describe_opclass(StringInfo buffer, const ObjectAddress *object, const char *routine)
{
    Oid oid = object->objectId;
    Oid method = InvalidOid;
    Oid nspid = InvalidOid;
    NameData name;
    if (!with_cached_row(OPCLASS_BY_OID, oid, [&](auto col) {
            method = DatumGetObjectId(col(Anum_qx_opclass_opcmethod));
            name = *DatumGetName(col(Anum_qx_opclass_opcname));
            nspid = DatumGetObjectId(col(Anum_qx_opclass_opcnamespace));
        }))
        elog_as(routine, ERROR, "cache lookup failed for opclass %u", oid);
    // The name in column 1 is fetched by a second cache lookup, made after the class row has been
    // released; only the copied method OID is needed for it.
    char *amname = cached_name(ACCESS_METHOD_BY_OID, method, 1, "access method", routine);
    const char *nspname = OpclassIsVisible(oid) ? nullptr : namespace_name(nspid, routine);
    appendStringInfo(buffer, "operator class %s for access method %s",
                     quote_qualified_identifier(nspname, NameStr(name)), amname);
}

// Thin adapter: the body lives in getOpFamilyDescription because the descriptions of family
// members need the same text.
void describe_opfamily(StringInfo buffer, const ObjectAddress *object, const char *routine)
{
    getOpFamilyDescription(buffer, object->objectId, routine);
}

// Supplies the operator variant: the `true` selects the operator column and the operator
// formatter, and "amop entry" appears only if the row is missing.
void describe_amop(StringInfo buffer, const ObjectAddress *object, const char *routine)
{
    getFamilyMemberDescription(buffer, AccessMethodOperatorRelationId, AccessMethodOperatorOidIndexId,
                               object->objectId, "operator", "amop entry", true, routine);
}

// The support function variant. The `false` must go with the amproc catalog and index, as it
// selects that catalog's member column.
void describe_amproc(StringInfo buffer, const ObjectAddress *object, const char *routine)
{
    getFamilyMemberDescription(buffer, AccessMethodProcedureRelationId, AccessMethodProcedureOidIndexId,
                               object->objectId, "function", "amproc entry", false, routine);
}

/* A rule or a trigger: "<kind> <name> on <relation>". */
void describe_rule_or_trigger(StringInfo buffer, const ObjectAddress *object, const char *routine)
{
    // The class decides the index, the column order and the wording below. Every class other than
    // rewrite is taken for a trigger, so the description table must route only these two classes
    // here.
    bool rule = object->classId == RewriteRelationId;
    NameData name;
    Oid relid = InvalidOid;
    /* qx_rewrite: rulename, ev_class; qx_trigger: tgrelid, tgname. */
    if (!with_row_by_oid(object->classId, rule ? RewriteOidIndexId : TriggerOidIndexId, object->objectId,
                         [&](auto col) {
                             // The two catalogs hold the name and the relation in opposite order:
                             // name 1 and relation 2 for a rule, relation 1 and name 2 for a
                             // trigger. Both conditions must therefore flip together.
                             name = *DatumGetName(col(rule ? 1 : 2));
                             relid = DatumGetObjectId(col(rule ? 2 : 1));
                         }))
        elog_as(routine, ERROR, "could not find tuple for %s %u", rule ? "rule" : "trigger", object->objectId);
    // Rule r on view v becomes "rule r on view v": the prefix ends in "on " and
    // getRelationDescription appends the relation's kind and name.
    appendStringInfo(buffer, rule ? "rule %s on " : "trigger %s on ", NameStr(name));
    getRelationDescription(buffer, relid, routine);
}

// namespace_name raises the error for a missing schema, so the string printed here cannot be null.
void describe_schema(StringInfo buffer, const ObjectAddress *object, const char *routine)
{
    appendStringInfo(buffer, "schema %s", namespace_name(object->objectId, routine));
}

// The check for a missing role sits in role_name, which reports it as an invalid role OID.
void describe_role(StringInfo buffer, const ObjectAddress *object, const char *)
{
    appendStringInfo(buffer, "role %s", role_name(object->objectId));
}

// A user mapping has no name; the user it applies to identifies it in the text. The foreign server
// is not mentioned.
void describe_user_mapping(StringInfo buffer, const ObjectAddress *object, const char *routine)
{
    Oid useid = InvalidOid;
    if (!with_cached_row(USER_MAPPING_BY_OID, object->objectId,
                         [&](auto col) { useid = DatumGetObjectId(col(Anum_qx_user_mapping_umuser)); }))
        elog_as(routine, ERROR, "cache lookup failed for user mapping %u", object->objectId);
    // A zero user means the mapping serves everyone. It has to be tested before role_name, which
    // would reject OID 0 as an invalid role.
    appendStringInfo(buffer, "user mapping for %s", OidIsValid(useid) ? role_name(useid) : "public");
}

// Builds the text from three parts of the row: the object type chooses the sentence, the role
// completes it, and the schema is an optional ending.
void describe_default_acl(StringInfo buffer, const ObjectAddress *object, const char *routine)
{
    Oid role = InvalidOid;
    Oid nspid = InvalidOid;
    char objtype = 0;
    if (!with_row_by_oid(DefaultAclRelationId, DefaultAclOidIndexId, object->objectId, [&](auto col) {
            role = DatumGetObjectId(col(Anum_qx_default_acl_defaclrole));
            nspid = DatumGetObjectId(col(Anum_qx_default_acl_defaclnamespace));
            objtype = DatumGetChar(col(Anum_qx_default_acl_defaclobjtype));
        }))
        elog_as(routine, ERROR, "could not find tuple for default ACL %u", object->objectId);
    const char *fmt;
    // An object type without its own case gets the general wording, so the text is less specific
    // but the description still succeeds. Each format takes exactly one string, the role name.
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
    appendStringInfo(buffer, fmt, role_name(role));
    // A zero namespace means the defaults are not tied to a schema. With type 'r', role joe and
    // schema s the full text is "default privileges on new relations belonging to role joe in
    // schema s"; without a schema it stops after the role.
    if (OidIsValid(nspid))
        appendStringInfo(buffer, " in schema %s", namespace_name(nspid, routine));
}

// Extensions have no cache by OID, so the name comes from get_extension_name, and a null result is
// turned into the lookup error here.
void describe_extension(StringInfo buffer, const ObjectAddress *object, const char *routine)
{
    char *extname = get_extension_name(object->objectId);
    if (extname == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for extension %u", object->objectId);
    appendStringInfo(buffer, "extension %s", extname);
}

/*
 * How an object class is described: a class named from the first column of
 * its row in a catalog cache is "<word> <name>" (missing says what a row not
 * found was); any other has a describer.
 */
struct ObjectClassDescription {
    // Repeats the row's own position in the table, which lets the compile-time check prove that
    // indexing by object class reaches the right row.
    ObjectClass oclass;
    const char *word;
    // Meaningful only when word is set; rows with a describer hold -1, and getObjectDescription
    // never reads it for them.
    int cacheId;
    const char *missing;
    // Null for rows that are named from a cache. Exactly one of word and describe is set, and
    // getObjectDescription chooses its path by testing this pointer.
    void (*describe)(StringInfo buffer, const ObjectAddress *object, const char *routine);
};

// Builds a row for the simple case. It fits only catalogs whose name is column 1 and needs no
// schema in the text, since cached_name is called with that fixed column.
constexpr ObjectClassDescription named(ObjectClass oclass, const char *word, int cacheId, const char *missing)
{
    return {oclass, word, cacheId, missing, nullptr};
}

// Builds a row whose text comes from a function. The null word is what the completeness check
// relies on to tell the two forms apart.
constexpr ObjectClassDescription described(ObjectClass oclass,
                                           void (*describe)(StringInfo, const ObjectAddress *, const char *))
{
    return {oclass, nullptr, -1, nullptr, describe};
}

/* One row per object class, in the order of ObjectClass. */
constexpr ObjectClassDescription object_class_descriptions[] = {
    described(OCLASS_CLASS, describe_relation),
    described(OCLASS_PROC, describe_function),
    described(OCLASS_TYPE, describe_type),
    described(OCLASS_CAST, describe_cast),
    named(OCLASS_COLLATION, "collation", COLLATION_BY_OID, "collation"),
    described(OCLASS_CONSTRAINT, describe_constraint),
    named(OCLASS_CONVERSION, "conversion", CONVERSION_BY_OID, "conversion"),
    described(OCLASS_DEFAULT, describe_default),
    named(OCLASS_LANGUAGE, "language", LANGUAGE_BY_OID, "language"),
    described(OCLASS_LARGEOBJECT, describe_large_object),
    described(OCLASS_OPERATOR, describe_operator),
    described(OCLASS_OPCLASS, describe_opclass),
    described(OCLASS_OPFAMILY, describe_opfamily),
    described(OCLASS_AMOP, describe_amop),
    described(OCLASS_AMPROC, describe_amproc),
    described(OCLASS_REWRITE, describe_rule_or_trigger),
    described(OCLASS_TRIGGER, describe_rule_or_trigger),
    described(OCLASS_SCHEMA, describe_schema),
    named(OCLASS_TSPARSER, "text search parser", TSPARSER_BY_OID, "text search parser"),
    named(OCLASS_TSDICT, "text search dictionary", TSDICT_BY_OID, "text search dictionary"),
    named(OCLASS_TSTEMPLATE, "text search template", TSTEMPLATE_BY_OID, "text search template"),
    named(OCLASS_TSCONFIG, "text search configuration", TSCONFIG_BY_OID, "text search configuration"),
    described(OCLASS_ROLE, describe_role),
    named(OCLASS_DATABASE, "database", DATABASE_BY_OID, "database"),
    named(OCLASS_TBLSPACE, "tablespace", TABLESPACE_BY_OID, "tablespace"),
    named(OCLASS_FDW, "foreign-data wrapper", FDW_BY_OID, "foreign-data wrapper"),
    named(OCLASS_FOREIGN_SERVER, "server", FOREIGN_SERVER_BY_OID, "foreign server"),
    described(OCLASS_USER_MAPPING, describe_user_mapping),
    described(OCLASS_DEFACL, describe_default_acl),
    described(OCLASS_EXTENSION, describe_extension),
};

/* Every class has its row at its own index, either named or described. */
constexpr bool object_class_descriptions_complete()
{
    // The array takes its size from its initialisers, so a class added to the enumeration without
    // a row, or a surplus row, fails here.
    if (std::size(object_class_descriptions) != size_t(MAX_OCLASS))
        return false;
    for (int i = 0; i < MAX_OCLASS; i++) {
        const ObjectClassDescription &row = object_class_descriptions[i];
        // The first test catches rows out of order. The second compares two null tests, so it
        // rejects a row that has both word and describer as well as a row that has neither.
        if (row.oclass != i || (row.describe == nullptr) == (row.word == nullptr))
            return false;
    }
    return true;
}
// Makes the check a build failure. Without it a swapped pair of rows would compile and describe
// one class of object with another class's lookup.
static_assert(object_class_descriptions_complete(), "one description row per object class, in ObjectClass order");

} // namespace

// Returns a newly built string that belongs to the caller, as describe_default shows by freeing
// it. The class of the address selects a table row; that row either calls its describer or prints
// a word and a cached name.
char *getObjectDescription(const ObjectAddress *object)
{
    StringInfoData buffer;
    initStringInfo(&buffer);
    // getObjectClass turns the catalog OID into an ObjectClass, which is used directly as the
    // index; the static assertion on the table makes that valid for each class below MAX_OCLASS.
    const ObjectClassDescription &row = object_class_descriptions[getObjectClass(object)];
    // Describers receive this function's name so that their errors are reported as coming from
    // here. In the other branch cached_name picks up the same name by its default argument.
    if (row.describe != nullptr)
        row.describe(&buffer, object, QX_FUNCNAME_MACRO);
    else
        appendStringInfo(&buffer, "%s %s", row.word, cached_name(row.cacheId, object->objectId, 1, row.missing));
    return buffer.data;
}

// Shorthand for whole objects: the sub-id is set to 0, so a relation is described without a
// column.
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
    // Both values must be zero for the null result. If only one is zero, the address is passed on
    // and handled like any other.
    if (classid == InvalidOid && objid == InvalidOid)
        QX_RETURN_NULL();
    ObjectAddress address{classid, objid, subobjid};
    // The description is a C string, so it is converted to a text value before it is returned to
    // SQL.
    QX_RETURN_POINTER(cstring_to_text(getObjectDescription(&address)));
}

/* ---- object addresses from statement names ---- */

namespace {

/* Where each catalog that holds addressable objects keeps their schema. */
struct ObjectPropertyType {
    // The search key of get_object_property_data; each catalog appears once, so the first match is
    // the only one.
    Oid class_oid;
    Oid oid_index_oid;
    // Used by get_object_namespace to fetch the row, and only for rows with a schema column. A row
    // with a nonzero attnum_namespace therefore needs a real cache id here, never -1.
    int oid_catcache_id; /* -1: no cache by OID */
    int attnum_namespace; /* 0: no schema */
};

// The namespace column is 2 where the schema follows the name directly, and 3 for operator classes
// and families, whose rows put the access method ahead of the name.
constexpr ObjectPropertyType ObjectProperty[] = {
    {CastRelationId, CastOidIndexId, -1, 0},
    {CollationRelationId, CollationOidIndexId, COLLATION_BY_OID, 2},
    {ConstraintRelationId, ConstraintOidIndexId, CONSTRAINT_BY_OID, 2},
    {ConversionRelationId, ConversionOidIndexId, CONVERSION_BY_OID, 2},
    {DatabaseRelationId, DatabaseOidIndexId, DATABASE_BY_OID, 0},
    {ExtensionRelationId, ExtensionOidIndexId, -1, 0}, /* its schema column is not a schema of its own objects */
    {ForeignDataWrapperRelationId, ForeignDataWrapperOidIndexId, FDW_BY_OID, 0},
    {ForeignServerRelationId, ForeignServerOidIndexId, FOREIGN_SERVER_BY_OID, 0},
    {ProcedureRelationId, ProcedureOidIndexId, FUNCTION_BY_OID, 2},
    {LanguageRelationId, LanguageOidIndexId, LANGUAGE_BY_OID, 0},
    {LargeObjectMetadataRelationId, LargeObjectMetadataOidIndexId, -1, 0},
    {OperatorClassRelationId, OpclassOidIndexId, OPCLASS_BY_OID, 3},
    {OperatorRelationId, OperatorOidIndexId, OPERATOR_BY_OID, 2},
    {OperatorFamilyRelationId, OpfamilyOidIndexId, OPFAMILY_BY_OID, 3},
    {AuthIdRelationId, AuthIdOidIndexId, ROLE_BY_OID, 0},
    {RewriteRelationId, RewriteOidIndexId, -1, 0},
    {NamespaceRelationId, NamespaceOidIndexId, NAMESPACE_BY_OID, 0},
    {RelationRelationId, ClassOidIndexId, RELATION_BY_OID, 2},
    {TableSpaceRelationId, TablespaceOidIndexId, TABLESPACE_BY_OID, 0},
    {TriggerRelationId, TriggerOidIndexId, -1, 0},
    {TSConfigRelationId, TSConfigOidIndexId, TSCONFIG_BY_OID, 2},
    {TSDictionaryRelationId, TSDictionaryOidIndexId, TSDICT_BY_OID, 2},
    {TSParserRelationId, TSParserOidIndexId, TSPARSER_BY_OID, 2},
    {TSTemplateRelationId, TSTemplateOidIndexId, TSTEMPLATE_BY_OID, 2},
    {TypeRelationId, TypeOidIndexId, TYPE_BY_OID, 2},
};
// The count is written out, so adding or removing a row means changing this number too, which
// makes an accidental edit fail to compile.
static_assert(std::size(ObjectProperty) == 25);

const ObjectPropertyType &get_object_property_data(Oid class_id)
{
    // A linear search is enough for a table this short, and the rows need no particular order. The
    // reference returned points to constant data and stays valid for the whole run.
    for (const ObjectPropertyType &prop : ObjectProperty)
        if (prop.class_oid == class_id)
            return prop;
    // A class without a row is an error rather than an empty result, so callers can use the
    // reference without testing it.
    elog(ERROR, "unrecognized class id: %u", class_id);
}

/* The relation named by all but the last element, and that last element. */
RangeVar *relation_part(List *objname, const char **last)
{
    *last = strVal(llast(objname));
    // list_truncate changes the list it is given, so it works on a copy. The parser's list must
    // survive, because get_object_address may read it again on a retry. For (s, t, c) the relation
    // is s.t and last is "c". Callers make sure there are at least two elements, or no relation
    // name would remain.
    return makeRangeVarFromNameList(list_truncate(list_copy(objname), list_length(objname) - 1));
}

/* The kinds named by one unqualified name: their catalog, lookup and refusal of a qualified name. */
struct UnqualifiedKind {
    // The kind to match. Each of the eight kinds that get_object_address sends to
    // get_object_address_unqualified needs a row, or the lookup ends in the unrecognized-type
    // error.
    ObjectKind objtype;
    Oid classId;
    // All these lookups share one signature, so they can be called through the table; missing_ok
    // is passed straight through to them.
    Oid (*lookup)(const char *name, bool missing_ok);
    const char *qualified_msg;
};

constexpr UnqualifiedKind unqualified_kinds[] = {
    {OBJECT_DATABASE, DatabaseRelationId, get_database_oid, "database name cannot be qualified"},
    {OBJECT_EXTENSION, ExtensionRelationId, get_extension_oid, "extension name cannot be qualified"},
    {OBJECT_FDW, ForeignDataWrapperRelationId, get_foreign_data_wrapper_oid,
     "foreign-data wrapper name cannot be qualified"},
    {OBJECT_FOREIGN_SERVER, ForeignServerRelationId, get_foreign_server_oid, "server name cannot be qualified"},
    {OBJECT_LANGUAGE, LanguageRelationId, get_language_oid, "language name cannot be qualified"},
    {OBJECT_ROLE, AuthIdRelationId, get_role_oid, "role name cannot be qualified"},
    {OBJECT_SCHEMA, NamespaceRelationId, get_namespace_oid, "schema name cannot be qualified"},
    {OBJECT_TABLESPACE, TableSpaceRelationId, get_tablespace_oid, "tablespace name cannot be qualified"},
};

// Finds the kind's row, refuses a qualified name and lets the row's lookup supply the OID. The
// sub-id is 0, as none of these objects has parts that can be addressed.
ObjectAddress get_object_address_unqualified(ObjectKind objtype, List *qualname, bool missing_ok,
                                             const char *routine = __builtin_FUNCTION())
{
    for (const UnqualifiedKind &kind : unqualified_kinds) {
        if (kind.objtype != objtype)
            continue;
        // Tested before the lookup, which sees only the first element. For a schema written as a.b
        // the lookup would otherwise silently use "a".
        if (list_length(qualname) != 1)
            ereport_as(routine, ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s", kind.qualified_msg)));
        return {kind.classId, kind.lookup(strVal(linitial(qualname)), missing_ok), 0};
    }
    elog_as(routine, ERROR, "unrecognized objtype: %d", (int) objtype);
}

// Opens the named relation with the caller's lock and checks that it is of the kind the statement
// asked for. On success the open relation is handed over through relp, and the caller becomes
// responsible for closing it.
ObjectAddress get_relation_by_qualified_name(ObjectKind objtype, List *objname, Relation *relp, LockMode lockmode,
                                             bool missing_ok, const char *routine = __builtin_FUNCTION())
{
    ObjectAddress address{RelationRelationId, InvalidOid, 0};
    // A null relation is possible only with missing_ok. The address then goes back with a zero
    // object OID, which the caller takes as "not found", and *relp is not written.
    Relation relation = relation_openrv_extended(makeRangeVarFromNameList(objname), lockmode, missing_ok);
    if (relation == nullptr)
        return address;
    char relkind = relation->rd_rel->relkind;
    const char *name = RelationGetRelationName(relation);
    /* Each relation kind a statement can name, and the refusal of a relation of another kind. */
    struct RelationKind {
        ObjectKind objtype;
        char relkind;
        const char *wrong_kind_fmt;
    };
    static constexpr RelationKind kinds[] = {
        {OBJECT_INDEX, 'i', "\"%s\" is not an index"},
        {OBJECT_SEQUENCE, 'S', "\"%s\" is not a sequence"},
        {OBJECT_TABLE, 'r', "\"%s\" is not a table"},
        {OBJECT_VIEW, 'v', "\"%s\" is not a view"},
        {OBJECT_FOREIGN_TABLE, 'f', "\"%s\" is not a foreign table"},
    };
    const RelationKind *kind = nullptr;
    // The scan runs to the end without a break; since each object type occurs once in kinds, at
    // most one row is kept.
    for (const RelationKind &k : kinds)
        if (k.objtype == objtype)
            kind = &k;
    if (kind == nullptr)
        elog_as(routine, ERROR, "unrecognized objtype: %d", (int) objtype);
    // A relation that exists but is of another kind is an error even when missing_ok is set.
    // Asking for a view with the name of table t gives "t" is not a view, not "not found".
    if (relkind != kind->relkind)
        ereport_as(routine, ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg(kind->wrong_kind_fmt, name)));
    address.objectId = RelationGetRelid(relation);
    *relp = relation;
    return address;
}

// Resolves a column name to the address of its relation with the column number as sub-id. Here
// missing_ok covers the column only, since the relation is opened without it.
ObjectAddress get_object_address_attribute(List *objname, Relation *relp, LockMode lockmode, bool missing_ok,
                                           const char *routine = __builtin_FUNCTION())
{
    // The last element is the column, so at least one more is needed to name the relation. This
    // also meets the precondition of relation_part.
    if (list_length(objname) < 2)
        ereport_as(routine, ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("column name must be qualified")));
    const char *attname;
    RangeVar *relname = relation_part(objname, &attname);
    Relation relation = relation_openrv(relname, lockmode);
    int16 attnum = get_attnum(RelationGetRelid(relation), attname);
    // Attribute number 0 stands for "no such column". It cannot be returned as a sub-id, because
    // sub-id 0 means the whole relation.
    if (attnum == 0) {
        if (!missing_ok)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("column \"%s\" of relation \"%s\" does not exist", attname,
                               NameListToString(list_truncate(list_copy(objname), list_length(objname) - 1)))));
        // With missing_ok the relation is closed and its lock given up, so that a "not found"
        // result leaves nothing open behind it.
        relation_close(relation, lockmode);
        return {RelationRelationId, InvalidOid, 0};
    }
    *relp = relation;
    // The relation stays open and locked for the caller. For column b, second in table t, the
    // result is the relation class, the OID of t and sub-id 2.
    return {RelationRelationId, RelationGetRelid(relation), attnum};
}

// Handles objects that are named through their relation. There is no lock mode parameter: the
// relation is opened with AccessShareLock, and get_object_address locks the object itself
// afterwards in the requested mode.
ObjectAddress get_object_address_relobject(ObjectKind objtype, List *objname, Relation *relp, bool missing_ok,
                                           const char *routine = __builtin_FUNCTION())
{
    ObjectAddress address{InvalidOid, InvalidOid, 0};
    Relation relation = nullptr;
    if (list_length(objname) == 1) {
        /* Only a rule may be named alone: rule names are unique enough to find it. */
        if (objtype != OBJECT_RULE)
            elog_as(routine, ERROR, "must specify relation and object name");
        // Set by the rule lookup to the relation that has the rule. It is read only when a rule
        // was found.
        Oid reloid;
        address.classId = RewriteRelationId;
        address.objectId = get_rewrite_oid_without_relid(strVal(linitial(objname)), &reloid, missing_ok);
        if (OidIsValid(address.objectId))
            relation = heap_open(reloid, AccessShareLock);
    } else {
        const char *depname;
        RangeVar *relname = relation_part(objname, &depname);
        // The relation has to exist even with missing_ok, which applies only to the rule, trigger
        // or constraint looked up on it.
        relation = heap_openrv(relname, AccessShareLock);
        Oid reloid = RelationGetRelid(relation);
        switch (objtype) {
        case OBJECT_RULE:
            address = {RewriteRelationId, get_rewrite_oid(reloid, depname, missing_ok), 0};
            break;
        case OBJECT_TRIGGER:
            address = {TriggerRelationId, get_trigger_oid(reloid, depname, missing_ok), 0};
            break;
        case OBJECT_CONSTRAINT:
            address = {ConstraintRelationId, get_relation_constraint_oid(reloid, depname, missing_ok), 0};
            break;
        default:
            elog_as(routine, ERROR, "unrecognized objtype: %d", (int) objtype);
        }
        // Keeps the two results in step: a found object comes with its open relation, and a
        // missing one with a null relation and no lock left over from here.
        if (!OidIsValid(address.objectId)) {
            heap_close(relation, AccessShareLock);
            relation = nullptr;
        }
    }
    *relp = relation;
    return address;
}

// Serves both types and domains: a domain is looked up as a type first and then checked for being
// one.
ObjectAddress get_object_address_type(ObjectKind objtype, List *objname, bool missing_ok,
                                      const char *routine = __builtin_FUNCTION())
{
    TypeName *typname = makeTypeNameFromNameList(objname);
    // The result is a reference to a cached row, not a copy, so each path below that found a type
    // must release it exactly once.
    Type tup = LookupTypeName(nullptr, typname, nullptr);
    if (tup == nullptr) {
        if (!missing_ok)
            ereport_as(
                routine, ERROR,
                (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type \"%s\" does not exist", TypeNameToString(typname))));
        return {TypeRelationId, InvalidOid, 0};
    }
    // The OID is taken out while the row is still held, so the address remains usable after the
    // release.
    ObjectAddress address{TypeRelationId, typeTypeId(tup), 0};
    // A type that exists but is not a domain is an error even with missing_ok. The row is released
    // before the report, because control does not come back from the error.
    if (objtype == OBJECT_DOMAIN && get_typtype(address.objectId) != 'd') {
        ReleaseSysCache(tup);
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a domain", TypeNameToString(typname))));
    }
    ReleaseSysCache(tup);
    return address;
}

ObjectAddress get_object_address_opcf(ObjectKind objtype, List *objname, List *objargs, bool missing_ok)
{
    /* The method must exist even under IF EXISTS. */
    Oid amoid = get_am_oid(strVal(linitial(objargs)), false);
    // The access method name is the first element of objargs, while objname holds the possibly
    // qualified class or family name. Any type other than OBJECT_OPCLASS is treated as a family,
    // so only these two kinds may be sent here.
    if (objtype == OBJECT_OPCLASS)
        return {OperatorClassRelationId, get_opclass_oid(amoid, objname, missing_ok), 0};
    return {OperatorFamilyRelationId, get_opfamily_oid(amoid, objname, missing_ok), 0};
}

} // namespace

// Resolves a name to an address and locks the object, repeating the lookup until the name and the
// lock agree. Relations, and objects that hang off one, also come back with the relation open in
// *relp; other kinds get a null there. A result with a zero object OID means "not found" and comes
// back without *relp being written.
ObjectAddress get_object_address(ObjectKind objtype, List *objname, List *objargs, Relation *relp, LockMode lockmode,
                                 bool missing_ok)
{
    ObjectAddress address{InvalidOid, InvalidOid, 0};
    // The object locked on the previous pass. A zero class marks the first pass, when there is
    // nothing to compare or unlock.
    ObjectAddress old_address{InvalidOid, InvalidOid, 0};
    Relation relation = nullptr;
    for (;;) {
        /* Invalidations seen while looking up mean the name may now denote another object. */
        uint64 inval_count = SharedInvalidMessageCounter;
        // Cleared on each pass, because a non-null value below is the sign that this pass opened
        // and locked a relation.
        relation = nullptr;
        switch (objtype) {
        case OBJECT_INDEX:
        case OBJECT_SEQUENCE:
        case OBJECT_TABLE:
        case OBJECT_VIEW:
        case OBJECT_FOREIGN_TABLE:
            address = get_relation_by_qualified_name(objtype, objname, &relation, lockmode, missing_ok);
            break;
        case OBJECT_COLUMN:
            address = get_object_address_attribute(objname, &relation, lockmode, missing_ok);
            break;
        case OBJECT_RULE:
        case OBJECT_TRIGGER:
        case OBJECT_CONSTRAINT:
            address = get_object_address_relobject(objtype, objname, &relation, missing_ok);
            break;
        case OBJECT_DATABASE:
        case OBJECT_EXTENSION:
        case OBJECT_FDW:
        case OBJECT_FOREIGN_SERVER:
        case OBJECT_LANGUAGE:
        case OBJECT_ROLE:
        case OBJECT_SCHEMA:
        case OBJECT_TABLESPACE:
            address = get_object_address_unqualified(objtype, objname, missing_ok);
            break;
        case OBJECT_TYPE:
        case OBJECT_DOMAIN:
            address = get_object_address_type(objtype, objname, missing_ok);
            break;
        case OBJECT_AGGREGATE:
            // Aggregates and functions live in the same catalog, so their addresses share a class;
            // the separate lookup functions tell the two apart by name and argument types.
            address = {ProcedureRelationId, LookupAggNameTypeNames(objname, objargs, missing_ok), 0};
            break;
        case OBJECT_FUNCTION:
            address = {ProcedureRelationId, LookupFuncNameTypeNames(objname, objargs, missing_ok), 0};
            break;
        case OBJECT_OPERATOR:
            // objargs must have two elements here, the left and the right operand type, in that
            // order.
            address = {OperatorRelationId,
                       LookupOperNameTypeNames(nullptr, objname, (TypeName *) linitial(objargs),
                                               (TypeName *) lsecond(objargs), missing_ok, -1),
                       0};
            break;
        case OBJECT_COLLATION:
            address = {CollationRelationId, get_collation_oid(objname, missing_ok), 0};
            break;
        case OBJECT_CONVERSION:
            address = {ConversionRelationId, get_conversion_oid(objname, missing_ok), 0};
            break;
        case OBJECT_OPCLASS:
        case OBJECT_OPFAMILY:
            address = get_object_address_opcf(objtype, objname, objargs, missing_ok);
            break;
        // A large object is named by number, so the OID is parsed from the first name element
        // instead of being looked up by name.
        case OBJECT_LARGEOBJECT: {
            Oid loid = oidparse((Node *) linitial(objname));
            address = {LargeObjectRelationId, loid, 0};
            if (!LargeObjectExists(loid) && !missing_ok)
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("large object %u does not exist", loid)));
            break;
        }
        case OBJECT_CAST: {
            /* An unknown type is an error even under IF EXISTS. */
            Oid sourcetypeid = typenameTypeId(nullptr, (TypeName *) linitial(objname));
            // The two types arrive in different lists: the source in objname and the target in
            // objargs. check_object_ownership unpacks them the same way.
            Oid targettypeid = typenameTypeId(nullptr, (TypeName *) linitial(objargs));
            address = {CastRelationId, get_cast_oid(sourcetypeid, targettypeid, missing_ok), 0};
            break;
        }
        case OBJECT_TSPARSER:
            address = {TSParserRelationId, get_ts_parser_oid(objname, missing_ok), 0};
            break;
        case OBJECT_TSDICTIONARY:
            address = {TSDictionaryRelationId, get_ts_dict_oid(objname, missing_ok), 0};
            break;
        case OBJECT_TSTEMPLATE:
            address = {TSTemplateRelationId, get_ts_template_oid(objname, missing_ok), 0};
            break;
        case OBJECT_TSCONFIGURATION:
            address = {TSConfigRelationId, get_ts_config_oid(objname, missing_ok), 0};
            break;
        default:
            elog(ERROR, "unrecognized objtype: %d", (int) objtype);
        }

        // Tested before the locking step, since a zero OID does not identify an object that could
        // be locked.
        if (!OidIsValid(address.objectId))
            return address;
        if (OidIsValid(old_address.classId)) {
            // The name still leads to the object locked on the pass before, so that lock covers
            // the right thing and must not be taken a second time.
            if (old_address.classId == address.classId && old_address.objectId == address.objectId &&
                old_address.objectSubId == address.objectSubId)
                break;
            // The name now leads to a different object, so the earlier lock is dropped. Example:
            // pass one locks object 100, pass two finds 200; 100 is unlocked, 200 is locked, and
            // the name is checked again if more invalidations arrived.
            if (old_address.classId != RelationRelationId) {
                if (IsSharedRelation(old_address.classId))
                    UnlockSharedObject(old_address.classId, old_address.objectId, 0, lockmode);
                else
                    UnlockDatabaseObject(old_address.classId, old_address.objectId, 0, lockmode);
            }
        }
        /* Relations were locked by their openers, which retry on their own. */
        if (address.classId != RelationRelationId) {
            // Objects in shared catalogs, such as databases and roles, need a lock that is seen
            // across all databases. The unlock above makes the same distinction, and the two must
            // match or a lock would be released under the wrong tag.
            if (IsSharedRelation(address.classId))
                LockSharedObject(address.classId, address.objectId, 0, lockmode);
            else
                LockDatabaseObject(address.classId, address.objectId, 0, lockmode);
        }
        // An unchanged counter shows that no invalidation was processed between the lookup and the
        // lock, so the name still means this object. An open relation ends the loop as well,
        // because its lock holds off conflicting changes to it and what belongs to it.
        if (inval_count == SharedInvalidMessageCounter || relation != nullptr)
            break;
        // Remembered with its lock still held; the next pass either confirms this object or
        // unlocks it.
        old_address = address;
    }
    *relp = relation;
    // Reached only with an object that exists and is locked, or a relation held open by its
    // opener.
    return address;
}

namespace {

/* The kinds whose test is only "the role owns the object", with their check and message kind. */
struct OwnerCheck {
    ObjectKind kind;
    // Takes the object first and the role second, the reverse of the parameter order in
    // check_object_ownership.
    bool (*owns)(Oid objectId, Oid roleid);
    PrivilegeObjectKind aclkind;
};

// A kind listed here is settled entirely by its row and does not reach the switch in
// check_object_ownership. Kinds that need the relation, two types or a superuser test therefore
// stay out of this table.
constexpr OwnerCheck owner_checks[] = {
    {OBJECT_DATABASE, qx_database_ownercheck, ACL_KIND_DATABASE},
    {OBJECT_AGGREGATE, qx_proc_ownercheck, ACL_KIND_PROC},
    {OBJECT_FUNCTION, qx_proc_ownercheck, ACL_KIND_PROC},
    {OBJECT_OPERATOR, qx_oper_ownercheck, ACL_KIND_OPER},
    {OBJECT_SCHEMA, qx_namespace_ownercheck, ACL_KIND_NAMESPACE},
    {OBJECT_COLLATION, qx_collation_ownercheck, ACL_KIND_COLLATION},
    {OBJECT_CONVERSION, qx_conversion_ownercheck, ACL_KIND_CONVERSION},
    {OBJECT_EXTENSION, qx_extension_ownercheck, ACL_KIND_EXTENSION},
    {OBJECT_FDW, qx_foreign_data_wrapper_ownercheck, ACL_KIND_FOREIGN_DATA_WRAPPER},
    {OBJECT_FOREIGN_SERVER, qx_foreign_server_ownercheck, ACL_KIND_FOREIGN_SERVER},
    {OBJECT_LANGUAGE, qx_language_ownercheck, ACL_KIND_LANGUAGE},
    {OBJECT_OPCLASS, qx_opclass_ownercheck, ACL_KIND_OPCLASS},
    {OBJECT_OPFAMILY, qx_opfamily_ownercheck, ACL_KIND_OPFAMILY},
    {OBJECT_TABLESPACE, qx_tablespace_ownercheck, ACL_KIND_TABLESPACE},
    {OBJECT_TSDICTIONARY, qx_ts_dict_ownercheck, ACL_KIND_TSDICTIONARY},
    {OBJECT_TSCONFIGURATION, qx_ts_config_ownercheck, ACL_KIND_TSCONFIGURATION},
};

} // namespace

// Returns normally when the role may act on the object and raises an error otherwise, so callers
// have no result to test. The address, name lists and relation should be those used with, and
// returned by, get_object_address.
void check_object_ownership(Oid roleid, ObjectKind objtype, ObjectAddress address, List *objname, List *objargs,
                            Relation relation)
{
    for (const OwnerCheck &check : owner_checks) {
        if (check.kind != objtype)
            continue;
        if (!check.owns(address.objectId, roleid))
            aclcheck_error(ACLCHECK_NOT_OWNER, check.aclkind, NameListToString(objname));
        // The early return matters: the kinds in the table have no case in the switch below and
        // would end in its unrecognized-type error.
        return;
    }
    switch (objtype) {
    case OBJECT_INDEX:
    case OBJECT_SEQUENCE:
    case OBJECT_TABLE:
    case OBJECT_VIEW:
    case OBJECT_FOREIGN_TABLE:
    case OBJECT_COLUMN:
    case OBJECT_RULE:
    case OBJECT_TRIGGER:
    case OBJECT_CONSTRAINT:
        // Columns, rules, triggers and constraints have no owner of their own, so the owner of
        // their relation decides. For all these kinds relation must be open and not null.
        if (!qx_class_ownercheck(RelationGetRelid(relation), roleid))
            aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, RelationGetRelationName(relation));
        break;
    case OBJECT_TYPE:
    case OBJECT_DOMAIN:
    case OBJECT_ATTRIBUTE:
        // Types use their own error routine, which takes the type's OID instead of a name.
        if (!qx_type_ownercheck(address.objectId, roleid))
            aclcheck_error_type(ACLCHECK_NOT_OWNER, address.objectId);
        break;
    case OBJECT_LARGEOBJECT:
        /* The compatibility setting is superuser-only and off unless a superuser turns it on. */
        if (!lo_compat_privileges && !qx_largeobject_ownercheck(address.objectId, roleid))
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("must be owner of large object %u", address.objectId)));
        break;
    case OBJECT_CAST: {
        Oid sourcetypeid = typenameTypeId(nullptr, (TypeName *) linitial(objname));
        Oid targettypeid = typenameTypeId(nullptr, (TypeName *) linitial(objargs));
        // Owning either of the two types is enough; the error needs both checks to fail. A role
        // that owns the source type but not the target passes. The types are resolved again from
        // the names, because the cast's address does not contain them.
        if (!qx_type_ownercheck(sourcetypeid, roleid) && !qx_type_ownercheck(targettypeid, roleid))
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("must be owner of type %s or type %s", format_type_be(sourcetypeid),
                                   format_type_be(targettypeid))));
        break;
    }
    case OBJECT_ROLE:
        /* Only a superuser may act on a superuser; others need the create-role right. */
        if (superuser_arg(address.objectId)) {
            // Holding CREATEROLE does not help when the target role is a superuser: this branch
            // asks only whether the acting role is one too.
            if (!superuser_arg(roleid))
                ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser")));
        } else if (!has_createrole_privilege(roleid)) {
            // Reached when the target is an ordinary role, where the right to create roles is
            // sufficient.
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must have CREATEROLE privilege")));
        }
        break;
    case OBJECT_TSPARSER:
    case OBJECT_TSTEMPLATE:
        // These two kinds are not checked against an owner at all; being a superuser is the whole
        // test.
        if (!superuser_arg(roleid))
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser")));
        break;
    default:
        elog(ERROR, "unrecognized object type: %d", (int) objtype);
    }
}

// Returns the schema of the object at the address, or InvalidOid for classes that have none. A
// class missing from ObjectProperty and an object whose row cannot be found both raise errors, so
// InvalidOid always means "no schema".
Oid get_object_namespace(const ObjectAddress *address)
{
    const ObjectPropertyType &property = get_object_property_data(address->classId);
    // Leaving here also protects the cache lookup below, because each row of the table without a
    // cache by OID has 0 in this field.
    if (property.attnum_namespace == 0)
        return InvalidOid;
    HeapTuple tuple = SearchSysCache1(property.oid_catcache_id, ObjectIdGetDatum(address->objectId));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for cache %d oid %u", property.oid_catcache_id, address->objectId);
    bool isnull;
    // The OID is converted to a plain value before the row is released, so nothing returned refers
    // to the cache. For a table the class row gives column 2, its schema's OID.
    Oid oid = DatumGetObjectId(SysCacheGetAttr(property.oid_catcache_id, tuple, property.attnum_namespace, &isnull));
    ReleaseSysCache(tuple);
    return oid;
}
