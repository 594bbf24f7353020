/*
 * Operator classes and families: CREATE OPERATOR CLASS / FAMILY, ALTER
 * OPERATOR FAMILY ADD / DROP, the lookups by name, the removal of their
 * rows, and their rename, owner and schema changes.
 */
#include "corvex.h"

#include "commands/defrem.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/catalog_rows.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_oids.h"
#include "commands/alter.h"
#include "miscadmin.h"
#include "parser/parse_func.h"
#include "parser/parse_oper.h"
#include "parser/parse_type.h"
#include "utils/acl.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <vector>

namespace {

/* Column numbers of the catalogs written here. */
namespace am_col {
// Attribute numbers count from 1 and must agree with the catalog's definition. The rows are read
// by these numbers alone, so a shifted column would be read as the wrong value rather than
// reported.
constexpr int name = 1, strategies = 2, support = 3, canorderbyop = 5, storage = 12;
}
namespace opf_col {
// natts sizes the value and null arrays in CreateOpFamily, which fills them by position, so a new
// column must be added both here and there.
constexpr int method = 1, name = 2, nspace = 3, owner = 4, natts = 4;
}
namespace opc_col {
/* The row is formed in column order; these are the columns read back. */
constexpr int method = 1, name = 2, nspace = 3, owner = 4, intype = 6, isdefault = 7, natts = 8;
} // namespace opc_col
/* Strategy numbers are 16-bit; a method without fixed strategies takes them all. */
constexpr int MaxStrategyNumber = 32767;

/* What the commands need of an access method's row. */
struct AccessMethod {
    Oid oid;
    // Borrowed, not copied: it is the pointer given to find_access_method and must outlive this
    // struct. It serves error messages.
    const char *name;
    // Upper bound for strategy numbers, already widened to MaxStrategyNumber when the method
    // declares none, so range checks need no special case.
    int maxOpNumber;
    int maxProcNumber;
    // Whether a class may store a type other than the one it indexes. DefineOpClass refuses a
    // differing STORAGE type when this is false.
    bool storage;
    // Whether FOR ORDER BY operators are accepted. assignOperTypes tests it as soon as a member
    // carries a sort family.
    bool canOrderByOp;
};

// Reads everything later checks need in one cache lookup and returns it by value, so no caller
// holds a cache reference. The routine argument is the function name the error reports, since the
// check is shared by several commands.
AccessMethod find_access_method(const char *routine, const char *amname)
{
    HeapTuple tup = SearchSysCache1(ACCESS_METHOD_BY_NAME, CStringGetDatum(amname));
    if (tup == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("access method \"%s\" does not exist", amname)));
    bool isnull;
    AccessMethod am;
    am.oid = HeapTupleGetOid(tup);
    am.name = amname;
    am.maxOpNumber = DatumGetInt16(SysCacheGetAttr(ACCESS_METHOD_BY_NAME, tup, am_col::strategies, &isnull));
    // A row with 5 strategies allows numbers 1 to 5; a row with 0 allows 1 to 32767. That ceiling
    // also ensures that the later casts to int16 lose nothing.
    if (am.maxOpNumber <= 0)
        am.maxOpNumber = MaxStrategyNumber;
    // Unlike strategies, a support count of 0 is not widened: check_procedure_number then refuses
    // whatever number is given.
    am.maxProcNumber = DatumGetInt16(SysCacheGetAttr(ACCESS_METHOD_BY_NAME, tup, am_col::support, &isnull));
    am.storage = DatumGetBool(SysCacheGetAttr(ACCESS_METHOD_BY_NAME, tup, am_col::storage, &isnull));
    am.canOrderByOp = DatumGetBool(SysCacheGetAttr(ACCESS_METHOD_BY_NAME, tup, am_col::canorderbyop, &isnull));
    ReleaseSysCache(tup);
    return am;
}

// The default argument is evaluated at the call site, so a failed lookup is reported under the
// caller's name and not under this helper's.
const char *am_name(Oid amID, const char *routine = __builtin_FUNCTION())
{
    HeapTuple tup = SearchSysCache1(ACCESS_METHOD_BY_OID, ObjectIdGetDatum(amID));
    if (tup == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for access method %u", amID);
    bool isnull;
    // NameStr points into the cached row, so the name has to be copied before the reference to
    // that row is released.
    const char *name =
        pstrdup(NameStr(*DatumGetName(SysCacheGetAttr(ACCESS_METHOD_BY_OID, tup, am_col::name, &isnull))));
    ReleaseSysCache(tup);
    return name;
}

/* A qualified name is looked up in its schema, an unqualified one along the search path. */
Oid lookup_by_method(int cacheId, Oid amID, List *names, Oid (*by_path)(Oid, const char *))
{
    // schemaname stays null for an unqualified name, and that alone selects between the two
    // lookups below.
    char *schemaname, *name;
    DeconstructQualifiedName(names, &schemaname, &name);
    if (schemaname != nullptr) {
        Oid namespaceId = LookupExplicitNamespace(schemaname);
        // The key order is method, name, schema, as in the other lookups on these two caches. A
        // missing object yields 0 here, not an error; get_opclass_oid and get_opfamily_oid decide
        // whether that is acceptable.
        return GetSysCacheOid(cacheId, ObjectIdGetDatum(amID), CStringGetDatum(name), ObjectIdGetDatum(namespaceId),
                              0);
    }
    return by_path(amID, name);
}

// Raises an error naming the schema if roleId lacks CREATE there; returning at all means the right
// is held.
void require_create_on(Oid namespaceId, Oid roleId)
{
    AclResult aclresult = qx_namespace_aclcheck(namespaceId, roleId, ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceId));
}

// The what argument completes the sentence: "create an operator class" gives "must be superuser to
// create an operator class".
void require_superuser(const char *routine, const char *what)
{
    if (!superuser())
        ereport_as(routine, ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to %s", what)));
}

[[noreturn]] void invalid_definition(const char *routine, const char *msg)
{
    // The text goes through "%s" so that a percent sign in it would not be taken for a format
    // directive. ERROR does not come back; the abort after it is there to keep the [[noreturn]]
    // promise for the compiler.
    ereport_as(routine, ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("%s", msg)));
    abort();
}

/* One operator or support function being added to or dropped from a family. */
struct FamilyMember {
    Oid object;     /* the operator or function; 0 for a drop */
    int number;     /* strategy or support number */
    Oid lefttype;
    Oid righttype;  /* 0 while not decided */
    Oid sortfamily; /* ordering operators only */
};

// Strategy numbers start at 1. With a maximum of 5, both 0 and 6 are refused. Callers run this
// before looking up the operator, so a bad number is reported ahead of a bad name.
void check_operator_number(const char *routine, int number, const AccessMethod &am)
{
    if (number < 1 || number > am.maxOpNumber)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                    errmsg("invalid operator number %d, must be between 1 and %d", number, am.maxOpNumber)));
}

// The same range test against the support count. Passing it is also what makes the later narrowing
// of the number to 16 bits harmless.
void check_procedure_number(const char *routine, int number, const AccessMethod &am)
{
    if (number < 1 || number > am.maxProcNumber)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                    errmsg("invalid procedure number %d, must be between 1 and %d", number, am.maxProcNumber)));
}

/* One or two type names: left, and right (the left one again when only one is given). */
void processTypesSpec(List *args, Oid *lefttype, Oid *righttype)
{
    // An empty list is a caller's error, not a user's. function_item therefore tests class_args
    // for NIL before calling, while the DROP path passes the item's argument list directly.
    Assert(args != NIL);
    if (list_length(args) > 2)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("one or two argument types must be specified")));
    *lefttype = typenameTypeId(nullptr, (TypeName *) linitial(args));
    *righttype = list_length(args) > 1 ? typenameTypeId(nullptr, (TypeName *) lsecond(args)) : *lefttype;
}

// Validates an operator against its row and fills in whichever input types are still unset.
// operator_item passes both unset, so the pair stored in the family is the one the operator itself
// declares.
void assignOperTypes(FamilyMember &member, const AccessMethod &am)
{
    HeapTuple tup = SearchSysCache1(OPERATOR_BY_OID, ObjectIdGetDatum(member.object));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for operator %u", member.object);
    bool isnull;
    char kind = DatumGetChar(SysCacheGetAttr(OPERATOR_BY_OID, tup, 4, &isnull));
    Oid left = DatumGetObjectId(SysCacheGetAttr(OPERATOR_BY_OID, tup, 7, &isnull));
    Oid right = DatumGetObjectId(SysCacheGetAttr(OPERATOR_BY_OID, tup, 8, &isnull));
    Oid result = DatumGetObjectId(SysCacheGetAttr(OPERATOR_BY_OID, tup, 9, &isnull));
    // The four values were copied out as plain scalars, so the row can be released before the
    // checks that may raise an error.
    ReleaseSysCache(tup);

    if (kind != 'b')
        invalid_definition(QX_FUNCNAME_MACRO, "index operators must be binary");
    // A sort family marks an ordering operator. Its result is sorted on and need not be boolean,
    // so the return type is tested only in the other branch; in exchange the method must support
    // such operators.
    if (OidIsValid(member.sortfamily)) {
        if (!am.canOrderByOp)
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("access method \"%s\" does not support ordering operators", am.name)));
    } else if (result != BOOLOID) {
        invalid_definition(QX_FUNCNAME_MACRO, "index search operators must return boolean");
    }
    if (!OidIsValid(member.lefttype))
        member.lefttype = left;
    if (!OidIsValid(member.righttype))
        member.righttype = right;
}

// Works out the type pair a support function is filed under. Types given explicitly win, then
// those the function's signature reveals, then typeoid, the class's type. In ALTER typeoid is 0,
// so a function whose signature reveals nothing needs explicit types.
void assignProcTypes(FamilyMember &member, const AccessMethod &am, Oid typeoid)
{
    Oid *argtypes;
    int nargs;
    Oid rettype = get_func_signature(member.object, &argtypes, &nargs);

    if (am.oid == BTREE_AM_OID) {
        // A comparison function shows both types in its arguments. Added to a family without
        // explicit types, one taking (int4, int8) is filed with left type int4 and right type
        // int8.
        if (member.number == 1) {
            if (nargs != 2)
                invalid_definition(QX_FUNCNAME_MACRO, "btree comparison procedures must have two arguments");
            if (rettype != INT4OID)
                invalid_definition(QX_FUNCNAME_MACRO, "btree comparison procedures must return integer");
            if (!OidIsValid(member.lefttype))
                member.lefttype = argtypes[0];
            if (!OidIsValid(member.righttype))
                member.righttype = argtypes[1];
        } else if (member.number == 2) {
            // The argument count is tested first, so argtypes[0] is not read for a function
            // without arguments. Since "internal" says nothing about the data type, this branch
            // sets no types and leaves them to the fallback below.
            if (nargs != 1 || argtypes[0] != INTERNALOID)
                invalid_definition(QX_FUNCNAME_MACRO, "btree sort support procedures must accept type \"internal\"");
            if (rettype != VOIDOID)
                invalid_definition(QX_FUNCNAME_MACRO, "btree sort support procedures must return void");
        }
    } else if (am.oid == HASH_AM_OID) {
        // For the hash method these rules hold whatever the support number is. The single argument
        // supplies both sides: a function on int8 is filed under (int8, int8).
        if (nargs != 1)
            invalid_definition(QX_FUNCNAME_MACRO, "hash procedures must have one argument");
        if (rettype != INT4OID)
            invalid_definition(QX_FUNCNAME_MACRO, "hash procedures must return integer");
        if (!OidIsValid(member.lefttype))
            member.lefttype = argtypes[0];
        if (!OidIsValid(member.righttype))
            member.righttype = argtypes[0];
    }

    // Reached with types unset for B-tree numbers without a rule above and for methods other than
    // B-tree and hash. The class's type then fills either gap.
    if (!OidIsValid(member.lefttype))
        member.lefttype = typeoid;
    if (!OidIsValid(member.righttype))
        member.righttype = typeoid;
    // Both types are part of the key the entry is found by, so an entry without them must not be
    // stored. An example is a B-tree sort support function added by ALTER without a type list.
    if (!OidIsValid(member.lefttype) || !OidIsValid(member.righttype))
        invalid_definition(QX_FUNCNAME_MACRO, "associated data types must be specified for index support procedure");
}

// Refuses a repeat of number and type pair within one statement. Both types must be final before
// the call: in a class on int4, one item that relied on the default type and one that spelled out
// (int4, int4) clash only once resolved. The object is not compared, so two different operators in
// one slot clash too.
void addFamilyMember(std::vector<FamilyMember> &list, const FamilyMember &member, bool isProc)
{
    for (const FamilyMember &old : list) {
        if (old.number == member.number && old.lefttype == member.lefttype && old.righttype == member.righttype)
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg(isProc ? "procedure number %d for (%s,%s) appears more than once"
                                          : "operator number %d for (%s,%s) appears more than once",
                                   member.number, format_type_be(member.lefttype),
                                   format_type_be(member.righttype))));
    }
    list.push_back(member);
}

/* FOR ORDER BY names a B-tree family. */
Oid sort_family_of(List *order_family)
{
    // InvalidOid is what marks a search operator from here on: assignOperTypes and storeOperators
    // both branch on it.
    if (order_family == NIL)
        return InvalidOid;
    // A named family must exist, because missing_ok is false. Without that, a misspelt name would
    // turn an ordering operator into a search operator.
    return get_opfamily_oid(BTREE_AM_OID, order_family, false);
}

// Turns one parsed OPERATOR item into a complete member: number checked, operator found, types
// filled in and validated. The result is ready for addFamilyMember. inAlter tells whether there is
// a class type to fall back on.
FamilyMember operator_item(const char *routine, CreateOpClassItem *item, const AccessMethod &am, Oid typeoid,
                           bool inAlter)
{
    check_operator_number(routine, item->number, am);
    Oid operOid;
    // When types are given, both the first and the second list element are read, so the list must
    // hold two.
    if (item->args != NIL) {
        operOid = LookupOperNameTypeNames(nullptr, item->name, (TypeName *) linitial(item->args),
                                          (TypeName *) lsecond(item->args), false, -1);
    } else {
        // A family has no single data type, so ALTER cannot guess the operands the way CREATE
        // OPERATOR CLASS does.
        if (inAlter)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("operator argument types must be specified in ALTER OPERATOR FAMILY")));
        // In a class the bare operator name means the one taking the class's type on both sides;
        // for a class on int4, "<" is looked up as int4 < int4.
        operOid = LookupOperName(nullptr, item->name, typeoid, typeoid, false, -1);
    }
    // The initialiser is positional: object, number, left type, right type, sort family. The sort
    // family has to be in place before assignOperTypes, which picks its rules by it.
    FamilyMember member{operOid, item->number, InvalidOid, InvalidOid, sort_family_of(item->order_family)};
    assignOperTypes(member, am);
    return member;
}

// The counterpart for FUNCTION items. It has no inAlter flag, because the function is named with
// its arguments in either command; whether enough is known about the types is settled in
// assignProcTypes.
FamilyMember function_item(const char *routine, CreateOpClassItem *item, const AccessMethod &am, Oid typeoid)
{
    check_procedure_number(routine, item->number, am);
    Oid funcOid = LookupFuncNameTypeNames(item->name, item->args, false);
    FamilyMember member{funcOid, item->number, InvalidOid, InvalidOid, InvalidOid};
    // These are the types the entry is filed under and may differ from the function's own
    // arguments. One name stands for both sides, so neither is left for assignProcTypes to infer.
    if (item->class_args != NIL)
        processTypesSpec(item->class_args, &member.lefttype, &member.righttype);
    assignProcTypes(member, am, typeoid);
    return member;
}

/*
 * A member of a class (opclassoid set) is internal to it and holds its
 * operator or function; a loose family member goes silently with either.
 */
void record_member_dependencies(const ObjectAddress &myself, ObjectAddress member, Oid opfamilyoid, Oid opclassoid)
{
    // Dropping the class removes its entries, while dropping an operator that a class uses is
    // refused unless CASCADE is given. The internal link also keeps an entry from being dropped
    // apart from its class.
    if (OidIsValid(opclassoid)) {
        recordDependencyOn(&myself, &member, DEPENDENCY_NORMAL);
        ObjectAddress owner{OperatorClassRelationId, opclassoid, 0};
        recordDependencyOn(&myself, &owner, DEPENDENCY_INTERNAL);
    } else {
        // Two automatic links: dropping the operator or function, or the whole family, removes the
        // loose entry without needing CASCADE.
        recordDependencyOn(&myself, &member, DEPENDENCY_AUTO);
        ObjectAddress owner{OperatorFamilyRelationId, opfamilyoid, 0};
        recordDependencyOn(&myself, &owner, DEPENDENCY_AUTO);
    }
}

/* Stores the entries of a class (opclassoid set) or, for ADD, loose ones of the family. */
void storeOperators(List *opfamilyname, const AccessMethod &am, Oid opfamilyoid, Oid opclassoid,
                    const std::vector<FamilyMember> &operators, bool isAdd)
{
    Relation rel = heap_open(AccessMethodOperatorRelationId, RowExclusiveLock);
    for (const FamilyMember &op : operators) {
        // Catches slots already taken in the catalog; repeats within the statement were refused by
        // addFamilyMember. The key holds no purpose, so a search and an ordering operator cannot
        // share a number for the same type pair.
        if (isAdd && SearchSysCacheExists(AMOP_BY_STRATEGY, ObjectIdGetDatum(opfamilyoid),
                                          ObjectIdGetDatum(op.lefttype), ObjectIdGetDatum(op.righttype),
                                          Int16GetDatum(int16(op.number))))
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                            errmsg("operator %d(%s,%s) already exists in operator family \"%s\"", op.number,
                                   format_type_be(op.lefttype), format_type_be(op.righttype),
                                   NameListToString(opfamilyname))));
        // 'o' for an ordering operator and 's' for a search operator, derived from the sort family
        // so that the two columns cannot disagree.
        char purpose = OidIsValid(op.sortfamily) ? 'o' : 's';
        // The values are in the catalog's column order. The method is stored again although the
        // family implies it, which is why this function takes am and storeProcedures does not.
        Datum values[Natts_qx_amop] = {ObjectIdGetDatum(opfamilyoid),  ObjectIdGetDatum(op.lefttype),
                                       ObjectIdGetDatum(op.righttype), Int16GetDatum(int16(op.number)),
                                       CharGetDatum(purpose),          ObjectIdGetDatum(op.object),
                                       ObjectIdGetDatum(am.oid),       ObjectIdGetDatum(op.sortfamily)};
        bool nulls[Natts_qx_amop] = {};
        HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
        // The insert gives the row its OID and its place in the table. The index update needs that
        // place, so the two calls cannot be swapped.
        Oid entryoid = simple_heap_insert(rel, tup);
        CatalogUpdateIndexes(rel, tup);
        heap_freetuple(tup);

        ObjectAddress myself{AccessMethodOperatorRelationId, entryoid, 0};
        record_member_dependencies(myself, {OperatorRelationId, op.object, 0}, opfamilyoid, opclassoid);
        // An ordering operator also leans on the B-tree family that sorts its result. The normal
        // dependency stops that family from being dropped while the entry exists.
        if (OidIsValid(op.sortfamily)) {
            ObjectAddress referenced{OperatorFamilyRelationId, op.sortfamily, 0};
            recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
        }
    }
    heap_close(rel, RowExclusiveLock);
}

// Follows storeOperators, with a row of five columns: there is no purpose, method or sort family
// to record. opfamilyname is used only in the duplicate error, which requires isAdd, so CREATE
// OPERATOR CLASS may pass NIL.
void storeProcedures(List *opfamilyname, Oid opfamilyoid, Oid opclassoid, const std::vector<FamilyMember> &procs,
                     bool isAdd)
{
    Relation rel = heap_open(AccessMethodProcedureRelationId, RowExclusiveLock);
    for (const FamilyMember &proc : procs) {
        if (isAdd && SearchSysCacheExists(AMPROC_BY_NUMBER, ObjectIdGetDatum(opfamilyoid),
                                          ObjectIdGetDatum(proc.lefttype), ObjectIdGetDatum(proc.righttype),
                                          Int16GetDatum(int16(proc.number))))
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                            errmsg("function %d(%s,%s) already exists in operator family \"%s\"", proc.number,
                                   format_type_be(proc.lefttype), format_type_be(proc.righttype),
                                   NameListToString(opfamilyname))));
        Datum values[Natts_qx_amproc] = {ObjectIdGetDatum(opfamilyoid), ObjectIdGetDatum(proc.lefttype),
                                         ObjectIdGetDatum(proc.righttype), Int16GetDatum(int16(proc.number)),
                                         ObjectIdGetDatum(proc.object)};
        bool nulls[Natts_qx_amproc] = {};
        HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
        Oid entryoid = simple_heap_insert(rel, tup);
        CatalogUpdateIndexes(rel, tup);
        heap_freetuple(tup);

        ObjectAddress myself{AccessMethodProcedureRelationId, entryoid, 0};
        record_member_dependencies(myself, {ProcedureRelationId, proc.object, 0}, opfamilyoid, opclassoid);
    }
    heap_close(rel, RowExclusiveLock);
}

/* Drops the entries through the dependency machinery, so that what depends on them is checked. */
void dropMembers(const char *routine, List *opfamilyname, Oid opfamilyoid, const std::vector<FamilyMember> &members,
                 bool isProc)
{
    // Entries go one at a time. If a later one is missing, the error rolls back the transaction
    // and with it the deletions already made.
    for (const FamilyMember &m : members) {
        Oid entryoid = GetSysCacheOid(isProc ? AMPROC_BY_NUMBER : AMOP_BY_STRATEGY, ObjectIdGetDatum(opfamilyoid),
                                      ObjectIdGetDatum(m.lefttype), ObjectIdGetDatum(m.righttype),
                                      Int16GetDatum(int16(m.number)));
        // The type pair must be the one the entry was filed under: dropping number 1 for (int4)
        // looks for (int4, int4) and does not find an entry stored as (int4, int8).
        if (!OidIsValid(entryoid))
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg(isProc ? "function %d(%s,%s) does not exist in operator family \"%s\""
                                      : "operator %d(%s,%s) does not exist in operator family \"%s\"",
                               m.number, format_type_be(m.lefttype), format_type_be(m.righttype),
                               NameListToString(opfamilyname))));
        ObjectAddress object{Oid(isProc ? AccessMethodProcedureRelationId : AccessMethodOperatorRelationId), entryoid, 0};
        // With RESTRICT, an entry that something else depends on is not dropped. An entry created
        // by a class is tied to it internally, so it is refused here as well.
        performDeletion(&object, DROP_RESTRICT, 0);
    }
}

// Resolves and checks the whole item list before storing anything. Passing InvalidOid as the data
// type means that nothing is defaulted from a class; passing it as the class makes the new entries
// loose ones.
void AlterOpFamilyAdd(const char *routine, List *opfamilyname, const AccessMethod &am, Oid opfamilyoid, List *items)
{
    std::vector<FamilyMember> operators, procedures;
    ListItem *l;
    foreach (l, items) {
        auto *item = (CreateOpClassItem *) lfirst(l);
        switch (item->itemtype) {
        case OPCLASS_ITEM_OPERATOR:
            addFamilyMember(operators, operator_item(routine, item, am, InvalidOid, true), false);
            break;
        case OPCLASS_ITEM_FUNCTION:
            addFamilyMember(procedures, function_item(routine, item, am, InvalidOid), true);
            break;
        case OPCLASS_ITEM_STORAGETYPE:
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_SYNTAX_ERROR), errmsg("STORAGE cannot be specified in ALTER OPERATOR FAMILY")));
            break;
        default:
            elog_as(routine, ERROR, "unrecognized item type: %d", item->itemtype);
        }
    }
    storeOperators(opfamilyname, am, opfamilyoid, InvalidOid, operators, true);
    storeProcedures(opfamilyname, opfamilyoid, InvalidOid, procedures, true);
}

// DROP names no operator or function: number and type pair alone identify an entry. Nothing is
// inferred either, so the types come straight from the item's argument list.
void AlterOpFamilyDrop(const char *routine, List *opfamilyname, const AccessMethod &am, Oid opfamilyoid, List *items)
{
    std::vector<FamilyMember> operators, procedures;
    ListItem *l;
    foreach (l, items) {
        auto *item = (CreateOpClassItem *) lfirst(l);
        // The object stays 0, since dropMembers finds the entry by its key. The same template
        // serves both kinds of item.
        FamilyMember member{InvalidOid, item->number, InvalidOid, InvalidOid, InvalidOid};
        switch (item->itemtype) {
        case OPCLASS_ITEM_OPERATOR:
            check_operator_number(routine, item->number, am);
            // One type name covers both sides, so dropping strategy 1 for (int4) looks for (int4,
            // int4).
            processTypesSpec(item->args, &member.lefttype, &member.righttype);
            addFamilyMember(operators, member, false);
            break;
        case OPCLASS_ITEM_FUNCTION:
            check_procedure_number(routine, item->number, am);
            processTypesSpec(item->args, &member.lefttype, &member.righttype);
            addFamilyMember(procedures, member, true);
            break;
        default:
            elog_as(routine, ERROR, "unrecognized item type: %d", item->itemtype);
        }
    }
    dropMembers(routine, opfamilyname, opfamilyoid, operators, false);
    dropMembers(routine, opfamilyname, opfamilyoid, procedures, true);
}

/* The columns class and family rows share, by kind. */
struct OpcfKind {
    // The catalog to open. It must match the caches and column numbers below, as the shared
    // functions combine them without checking.
    Oid catalog;
    // Keyed by the object's OID; opcf_row_copy and alter_opcf_namespace use it.
    int oidCache;
    // Keyed by method, name and schema; rename_opcf uses it to find a clash.
    int nameCache;
    int methodCol, nameCol, namespaceCol, ownerCol;
    PrivilegeObjectKind aclKind;
    // The ownership test, called with the object's OID first and the role's second.
    bool (*owns)(Oid, Oid);
    Oid (*by_name)(Oid amID, List *name, bool missing_ok);
    const char *what; /* in the cache-lookup error */
    // A format with three strings in fixed order: new name, access method, schema. rename_opcf
    // supplies them in that order for both kinds.
    const char *existsInSchemaMsg;
};

// Initialised by position, so the entries must follow the member order of OpcfKind. Several
// neighbours are plain integers, and swapping two of them would still compile.
constexpr OpcfKind OpClassKind{OperatorClassRelationId,
                               OPCLASS_BY_OID,
                               OPCLASS_BY_METHOD_NAME_NAMESPACE,
                               opc_col::method,
                               opc_col::name,
                               opc_col::nspace,
                               opc_col::owner,
                               ACL_KIND_OPCLASS,
                               qx_opclass_ownercheck,
                               get_opclass_oid,
                               "opclass",
                               "operator class \"%s\" for access method \"%s\" already exists in schema \"%s\""};
constexpr OpcfKind OpFamilyKind{OperatorFamilyRelationId,
                                OPFAMILY_BY_OID,
                                OPFAMILY_BY_METHOD_NAME_NAMESPACE,
                                opf_col::method,
                                opf_col::name,
                                opf_col::nspace,
                                opf_col::owner,
                                ACL_KIND_OPFAMILY,
                                qx_opfamily_ownercheck,
                                get_opfamily_oid,
                                "opfamily",
                                "operator family \"%s\" for access method \"%s\" already exists in schema \"%s\""};

// Returns a private copy that the caller frees with heap_freetuple. A missing row is an internal
// error, because the OID was resolved before this point. The default argument makes that error
// carry the caller's name.
HeapTuple opcf_row_copy(const OpcfKind &kind, Oid objOid, const char *routine = __builtin_FUNCTION())
{
    HeapTuple tup = SearchSysCacheCopy1(kind.oidCache, ObjectIdGetDatum(objOid));
    if (tup == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for %s %u", kind.what, objOid);
    return tup;
}

// The null flag is not passed on. That suits the schema column it is used for, which
// CreateOpFamily and DefineOpClass both always fill.
Oid column_oid(Relation rel, HeapTuple tup, int attnum)
{
    bool isnull;
    return DatumGetObjectId(heap_getattr(tup, attnum, RelationGetDescr(rel), &isnull));
}

// The shared rename. The object is found by method and name, then a clash, ownership and the right
// to create in the schema are tested in that order before the name column is written.
void rename_opcf(const char *routine, const OpcfKind &kind, List *name, const char *access_method, const char *newname)
{
    Oid amOid = get_am_oid(access_method, false);
    Relation rel = heap_open(kind.catalog, RowExclusiveLock);
    Oid objOid = kind.by_name(amOid, name, false);
    HeapTuple tup = opcf_row_copy(kind, objOid, routine);
    Oid namespaceOid = column_oid(rel, tup, kind.namespaceCol);

    // The test is confined to the same method and schema, so the same name under another method is
    // no clash. Renaming an object to its present name finds the object itself and is reported as
    // a duplicate.
    if (SearchSysCacheExists3(kind.nameCache, ObjectIdGetDatum(amOid), CStringGetDatum(newname),
                              ObjectIdGetDatum(namespaceOid)))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DUPLICATE_OBJECT),
                    errmsg(kind.existsInSchemaMsg, newname, access_method, get_namespace_name(namespaceOid))));

    if (!kind.owns(objOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, kind.aclKind, NameListToString(name));
    require_create_on(namespaceOid, GetUserId());

    // NameGetDatum hands over a pointer to this buffer, so it must stay alive until the update has
    // been made. A name column is of fixed width, which is why newname is copied into a NameData
    // first.
    NameData newName;
    namestrcpy(&newName, newname);
    CatalogUpdateColumns(rel, tup, {{kind.nameCol, NameGetDatum(&newName), false}});
    heap_freetuple(tup);
    // Closing with NoLock keeps the table lock taken above until the transaction ends.
    heap_close(rel, NoLock);
}

// The ownership rules are left to AlterObjectOwner_internal, which receives the column numbers and
// the ownership test of this kind. The row copy belongs to this function and is freed here after
// the change.
void alter_opcf_owner(const OpcfKind &kind, Oid objOid, Oid newOwnerId, const char *routine = __builtin_FUNCTION())
{
    Relation rel = heap_open(kind.catalog, RowExclusiveLock);
    HeapTuple tup = opcf_row_copy(kind, objOid, routine);
    AlterObjectOwner_internal(rel, tup, kind.nameCol, kind.namespaceCol, kind.ownerCol, kind.aclKind, kind.owns,
                              newOwnerId);
    heap_freetuple(tup);
    heap_close(rel, NoLock);
}

// Moves the object to the schema newNspOid and returns the schema it was in, which the _oid
// variants pass on to their callers.
Oid alter_opcf_namespace(const OpcfKind &kind, Oid objOid, Oid newNspOid)
{
    Relation rel = heap_open(kind.catalog, RowExclusiveLock);
    Oid oldNspOid = AlterObjectNamespace(rel, kind.oidCache, -1, objOid, newNspOid, kind.nameCol, kind.namespaceCol,
                                         kind.ownerCol, kind.aclKind);
    heap_close(rel, RowExclusiveLock);
    return oldNspOid;
}

// Removes just the object's own row. No dependency is followed or checked here, so this is the
// last step of a drop and not a way to start one.
void delete_opcf(const OpcfKind &kind, Oid objOid, const char *routine = __builtin_FUNCTION())
{
    Relation rel = heap_open(kind.catalog, RowExclusiveLock);
    HeapTuple tup = opcf_row_copy(kind, objOid, routine);
    // The copy still carries the position of the stored row in t_self, and that is what the delete
    // goes by.
    simple_heap_delete(rel, &tup->t_self);
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
}

} // namespace

// Returns InvalidOid for an unknown method when missing_ok is set; otherwise it raises an error,
// so callers passing false can use the result unchecked.
Oid get_am_oid(const char *amname, bool missing_ok)
{
    Oid oid = GetSysCacheOid1(ACCESS_METHOD_BY_NAME, CStringGetDatum(amname));
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("access method \"%s\" does not exist", amname)));
    return oid;
}

// Shares its signature with get_opfamily_oid so that either can serve as by_name in OpcfKind.
// am_name is called only while the error is being built, so a successful lookup does not pay for
// it.
Oid get_opclass_oid(Oid amID, List *opclassname, bool missing_ok)
{
    Oid oid = lookup_by_method(OPCLASS_BY_METHOD_NAME_NAMESPACE, amID, opclassname, OpclassnameGetOpcid);
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("operator class \"%s\" does not exist for access method \"%s\"",
                               NameListToString(opclassname), am_name(amID))));
    return oid;
}

// With missing_ok false the result is a valid OID. The same error covers a name missing from its
// given schema and one not found along the search path.
Oid get_opfamily_oid(Oid amID, List *opfamilyname, bool missing_ok)
{
    Oid oid = lookup_by_method(OPFAMILY_BY_METHOD_NAME_NAMESPACE, amID, opfamilyname, OpfamilynameGetOpfid);
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("operator family \"%s\" does not exist for access method \"%s\"",
                               NameListToString(opfamilyname), am_name(amID))));
    return oid;
}

// Stores a family owned by the current user and returns its OID. It makes no privilege check: both
// DefineOpClass and DefineOpFamily have tested CREATE on the schema and superuser status before
// calling. amname is used for the error text, amoid for the row.
Oid CreateOpFamily(const char *amname, const char *opfname, Oid namespaceoid, Oid amoid)
{
    Relation rel = heap_open(OperatorFamilyRelationId, RowExclusiveLock);
    // Tested up front to give a readable message. From DefineOpClass it cannot normally fire, as
    // the same key was looked up there just before.
    if (SearchSysCacheExists3(OPFAMILY_BY_METHOD_NAME_NAMESPACE, ObjectIdGetDatum(amoid), CStringGetDatum(opfname),
                              ObjectIdGetDatum(namespaceoid)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("operator family \"%s\" for access method \"%s\" already exists", opfname, amname)));
    NameData name;
    namestrcpy(&name, opfname);
    Datum values[opf_col::natts] = {ObjectIdGetDatum(amoid), NameGetDatum(&name), ObjectIdGetDatum(namespaceoid),
                                    ObjectIdGetDatum(GetUserId())};
    bool nulls[opf_col::natts] = {};
    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    Oid opfamilyoid = simple_heap_insert(rel, tup);
    CatalogUpdateIndexes(rel, tup);
    heap_freetuple(tup);

    ObjectAddress myself{OperatorFamilyRelationId, opfamilyoid, 0};
    ObjectAddress referenced{NamespaceRelationId, namespaceoid, 0};
    // A normal dependency: the schema cannot be dropped without CASCADE while the family is in it.
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    recordDependencyOnOwner(OperatorFamilyRelationId, opfamilyoid, GetUserId());
    recordDependencyOnCurrentExtension(&myself, false);
    // The hook runs after the row and its dependencies have been recorded, so it is told of a
    // family whose entries are complete.
    InvokeObjectAccessHook(OAT_POST_CREATE, OperatorFamilyRelationId, opfamilyoid, 0, nullptr);
    heap_close(rel, RowExclusiveLock);
    return opfamilyoid;
}

// Works in three stages: resolve the schema, method, type and family; check the items and options;
// then write the class row, its members and its dependencies. A family may already have been
// created in the first stage, and a later error undoes it with the transaction.
void DefineOpClass(CreateOpClassStmt *stmt)
{
    char *opcname;
    // Yields the schema the class will be created in and sets opcname to the bare name. Both are
    // used again for the implicit family.
    Oid namespaceoid = QualifiedNameGetCreationNamespace(stmt->opclassname, &opcname);
    require_create_on(namespaceoid, GetUserId());

    AccessMethod am = find_access_method(QX_FUNCNAME_MACRO, stmt->amname);
    /* A wrong member can crash the server: only superusers define classes. */
    require_superuser(QX_FUNCNAME_MACRO, "create an operator class");

    Oid typeoid = typenameTypeId(nullptr, stmt->datatype);

    Oid opfamilyoid;
    // A family named in the statement must already exist; only the unnamed case below may create
    // one.
    if (stmt->opfamilyname != NIL) {
        opfamilyoid = get_opfamily_oid(am.oid, stmt->opfamilyname, false);
    } else {
        /* The family of the class's own name, made when missing. */
        opfamilyoid = GetSysCacheOid(OPFAMILY_BY_METHOD_NAME_NAMESPACE, ObjectIdGetDatum(am.oid),
                                     CStringGetDatum(opcname), ObjectIdGetDatum(namespaceoid), 0);
        // The lookup was limited to the class's own schema, so a family of the same name elsewhere
        // on the search path is not picked up. One found here is joined, not replaced.
        if (!OidIsValid(opfamilyoid)) {
            opfamilyoid = CreateOpFamily(stmt->amname, opcname, namespaceoid, am.oid);
            /* The class's lookups and rows below must see it. */
            CommandCounterIncrement();
        }
    }

    std::vector<FamilyMember> operators, procedures;
    Oid storageoid = InvalidOid;
    ListItem *l;
    foreach (l, stmt->items) {
        auto *item = (CreateOpClassItem *) lfirst(l);
        switch (item->itemtype) {
        case OPCLASS_ITEM_OPERATOR:
            addFamilyMember(operators, operator_item(QX_FUNCNAME_MACRO, item, am, typeoid, false), false);
            break;
        case OPCLASS_ITEM_FUNCTION:
            addFamilyMember(procedures, function_item(QX_FUNCNAME_MACRO, item, am, typeoid), true);
            break;
        case OPCLASS_ITEM_STORAGETYPE:
            // A second STORAGE item is refused even if it repeats the same type. The test must
            // come before the comparison with typeoid below, which may reset storageoid to 0.
            if (OidIsValid(storageoid))
                invalid_definition(QX_FUNCNAME_MACRO, "storage type specified more than once");
            storageoid = typenameTypeId(nullptr, item->storedtype);
            break;
        default:
            elog(ERROR, "unrecognized item type: %d", item->itemtype);
        }
    }

    // Storing the indexed type itself is recorded as 0. A class on int4 with STORAGE int4 is thus
    // the same as one without the item, and is accepted even by a method that cannot store another
    // type.
    if (storageoid == typeoid)
        storageoid = InvalidOid;
    if (OidIsValid(storageoid) && !am.storage)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("storage type cannot be different from data type for access method \"%s\"",
                               stmt->amname)));

    Relation rel = heap_open(OperatorClassRelationId, RowExclusiveLock);
    if (SearchSysCacheExists3(OPCLASS_BY_METHOD_NAME_NAMESPACE, ObjectIdGetDatum(am.oid), CStringGetDatum(opcname),
                              ObjectIdGetDatum(namespaceoid)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("operator class \"%s\" for access method \"%s\" already exists", opcname,
                               stmt->amname)));

    /* One default per type and method, whatever the schema. */
    if (stmt->is_default) {
        // The scan reads the whole catalog and compares method, input type and default flag. The
        // error quotes the existing default's name, which may be in a schema the user did not
        // think of.
        HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
        while (HeapTuple tup = heap_getnext(scan, ScanDirectionKind::Forward)) {
            bool isnull;
            TupleDesc desc = RelationGetDescr(rel);
            if (DatumGetObjectId(heap_getattr(tup, opc_col::method, desc, &isnull)) == am.oid &&
                DatumGetObjectId(heap_getattr(tup, opc_col::intype, desc, &isnull)) == typeoid &&
                DatumGetBool(heap_getattr(tup, opc_col::isdefault, desc, &isnull)))
                ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                                errmsg("could not make operator class \"%s\" be default for type %s", opcname,
                                       TypeNameToString(stmt->datatype)),
                                errdetail("Operator class \"%s\" already is the default.",
                                          NameStr(*DatumGetName(heap_getattr(tup, opc_col::name, desc, &isnull))))));
        }
        heap_endscan(scan);
    }

    NameData name;
    namestrcpy(&name, opcname);
    // Eight values in column order. The family and the storage type have no constant in opc_col,
    // as neither is read back here.
    Datum values[opc_col::natts] = {ObjectIdGetDatum(am.oid),       NameGetDatum(&name),
                                    ObjectIdGetDatum(namespaceoid), ObjectIdGetDatum(GetUserId()),
                                    ObjectIdGetDatum(opfamilyoid),  ObjectIdGetDatum(typeoid),
                                    BoolGetDatum(stmt->is_default), ObjectIdGetDatum(storageoid)};
    bool nulls[opc_col::natts] = {};
    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    // The class row goes in before its members, because each member records an internal dependency
    // on this OID.
    Oid opclassoid = simple_heap_insert(rel, tup);
    CatalogUpdateIndexes(rel, tup);
    heap_freetuple(tup);

    // isAdd is false, so there is no catalog lookup for taken slots, and the family name, which
    // may be NIL here, is not used.
    storeOperators(stmt->opfamilyname, am, opfamilyoid, opclassoid, operators, false);
    storeProcedures(stmt->opfamilyname, opfamilyoid, opclassoid, procedures, false);

    ObjectAddress myself{OperatorClassRelationId, opclassoid, 0};
    ObjectAddress referenced{NamespaceRelationId, namespaceoid, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    referenced = {OperatorFamilyRelationId, opfamilyoid, 0};
    // Automatic, so dropping the family takes the class with it. The links to the schema and the
    // data type are normal ones and block a drop without CASCADE.
    recordDependencyOn(&myself, &referenced, DEPENDENCY_AUTO);
    referenced = {TypeRelationId, typeoid, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    // Recorded only for a storage type that differs from the indexed one; otherwise the dependency
    // on typeoid already covers it.
    if (OidIsValid(storageoid)) {
        referenced = {TypeRelationId, storageoid, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    }
    recordDependencyOnOwner(OperatorClassRelationId, opclassoid, GetUserId());
    recordDependencyOnCurrentExtension(&myself, false);
    InvokeObjectAccessHook(OAT_POST_CREATE, OperatorClassRelationId, opclassoid, 0, nullptr);
    heap_close(rel, RowExclusiveLock);
}

// Creates an empty family; members come later through ALTER OPERATOR FAMILY or a class that joins
// it. The right on the schema is tested first, then the method's existence, then superuser status,
// and that order decides which error a user sees.
void DefineOpFamily(CreateOpFamilyStmt *stmt)
{
    char *opfname;
    Oid namespaceoid = QualifiedNameGetCreationNamespace(stmt->opfamilyname, &opfname);
    require_create_on(namespaceoid, GetUserId());
    Oid amoid = get_am_oid(stmt->amname, false);
    require_superuser(QX_FUNCNAME_MACRO, "create an operator family");
    (void) CreateOpFamily(stmt->amname, opfname, namespaceoid, amoid);
}

// Method and family are resolved first, so a missing family is reported even to a user who is not
// a superuser. Ownership of the family is not enough to alter it.
void AlterOpFamily(AlterOpFamilyStmt *stmt)
{
    AccessMethod am = find_access_method(QX_FUNCNAME_MACRO, stmt->amname);
    Oid opfamilyoid = get_opfamily_oid(am.oid, stmt->opfamilyname, false);
    require_superuser(QX_FUNCNAME_MACRO, "alter an operator family");
    if (stmt->is_drop)
        AlterOpFamilyDrop(QX_FUNCNAME_MACRO, stmt->opfamilyname, am, opfamilyoid, stmt->items);
    else
        AlterOpFamilyAdd(QX_FUNCNAME_MACRO, stmt->opfamilyname, am, opfamilyoid, stmt->items);
}

// Deletes the family's row alone; its members and classes are tied to it by automatic dependencies
// and are not touched here.
void RemoveOpFamilyById(Oid opfamilyOid)
{
    delete_opcf(OpFamilyKind, opfamilyOid);
}

// The class's entries are separate rows linked by internal dependencies, and this leaves them as
// they are.
void RemoveOpClassById(Oid opclassOid)
{
    delete_opcf(OpClassKind, opclassOid);
}

// Entries have no name or owner and need none of the OpcfKind handling, so the row is found
// through the catalog's OID index. The last argument describes it in messages.
void RemoveAmOpEntryById(Oid entryOid)
{
    CatalogDeleteRowByOid(AccessMethodOperatorRelationId, AccessMethodOperatorOidIndexId, entryOid, "amop entry");
}

void RemoveAmProcEntryById(Oid entryOid)
{
    CatalogDeleteRowByOid(AccessMethodProcedureRelationId, AccessMethodProcedureOidIndexId, entryOid,
                          "amproc entry");
}

// QX_FUNCNAME_MACRO passes this function's name down, so errors raised in the shared code are
// reported under the command's own function.
void RenameOpClass(List *name, const char *access_method, const char *newname)
{
    rename_opcf(QX_FUNCNAME_MACRO, OpClassKind, name, access_method, newname);
}

void RenameOpFamily(List *name, const char *access_method, const char *newname)
{
    rename_opcf(QX_FUNCNAME_MACRO, OpFamilyKind, name, access_method, newname);
}

// Both lookups pass false for missing_ok, so an unknown method or class raises an error before the
// catalog is opened for the change.
void AlterOpClassOwner(List *name, const char *access_method, Oid newOwnerId)
{
    alter_opcf_owner(OpClassKind, get_opclass_oid(get_am_oid(access_method, false), name, false), newOwnerId);
}

// For callers that already hold the OID. No name is resolved, and an OID without a row ends in the
// cache lookup error of opcf_row_copy.
void AlterOpClassOwner_oid(Oid opclassOid, Oid newOwnerId)
{
    alter_opcf_owner(OpClassKind, opclassOid, newOwnerId);
}

void AlterOpFamilyOwner(List *name, const char *access_method, Oid newOwnerId)
{
    alter_opcf_owner(OpFamilyKind, get_opfamily_oid(get_am_oid(access_method, false), name, false), newOwnerId);
}

void AlterOpFamilyOwner_oid(Oid opfamilyOid, Oid newOwnerId)
{
    alter_opcf_owner(OpFamilyKind, opfamilyOid, newOwnerId);
}

// The class is resolved before the new schema, so if both names are wrong the class is the one
// reported. The old schema's OID is of no use here and is discarded.
void AlterOpClassNamespace(List *name, const char *access_method, const char *newschema)
{
    Oid amOid = get_am_oid(access_method, false);
    Oid opcOid = get_opclass_oid(amOid, name, false);
    (void) alter_opcf_namespace(OpClassKind, opcOid, LookupCreationNamespace(newschema));
}

// Returns the schema the class was in before the move, for callers that track it.
Oid AlterOpClassNamespace_oid(Oid opclassOid, Oid newNspOid)
{
    return alter_opcf_namespace(OpClassKind, opclassOid, newNspOid);
}

void AlterOpFamilyNamespace(List *name, const char *access_method, const char *newschema)
{
    Oid amOid = get_am_oid(access_method, false);
    Oid opfOid = get_opfamily_oid(amOid, name, false);
    (void) alter_opcf_namespace(OpFamilyKind, opfOid, LookupCreationNamespace(newschema));
}

// The family's row alone is handed to the move; classes belonging to the family have their own
// schema column and are not visited here.
Oid AlterOpFamilyNamespace_oid(Oid opfamilyOid, Oid newNspOid)
{
    return alter_opcf_namespace(OpFamilyKind, opfamilyOid, newNspOid);
}
