/*
 * Operator rows of qx_operator: definitions, shells standing for
 * commutators and negators not defined yet, and the links between them.
 */
#include "catalog/qx_operator_fn.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/list.h"
#include "parser/parse_oper.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/syscache.h"

#include <cstring>

namespace {

// Validates operator names, finds operators, and writes operator rows with their dependencies and
// mutual links. OperatorCreate checks a definition, resolves the commutator and negator, writes
// the row, and lets OperatorUpd set the links pointing back. A partner that does not exist yet
// gets a shell, a row whose oprcode is 0, which a later OperatorCreate for the same name,
// namespace and operand types fills in under the same OID. Each row written must be made visible
// by a command counter step before later lookups or updates rely on it.
constexpr const char *OperatorChars = "~!@#^&|`?+-*/%<>=";
/* A multi-character name may end in + or - only when it holds one of these. */
constexpr const char *PlusMinusEndingChars = "~!@#^&|`?%";

/* The values of one qx_operator row being formed. */
struct OperatorRow {
    Datum values[Natts_qx_operator] = {};
    bool nulls[Natts_qx_operator] = {};
    // The oprname value points into this buffer, so the struct must stay in place until the tuple
    // is formed; a copied OperatorRow would still point at the name in the first one.
    NameData name{};

    // Attribute numbers start at 1 and array slots at 0, so attribute 1 goes into values[0].
    void set(int attnum, Datum v) { values[attnum - 1] = v; }
    void set_oid(int attnum, Oid v) { set(attnum, ObjectIdGetDatum(v)); }
    void set_bool(int attnum, bool v) { set(attnum, BoolGetDatum(v)); }
};

char operator_kind(Oid leftTypeId, Oid rightTypeId);

/* The columns every operator row has: identity, owner (the current role), kind and operands; flags set. */
void fill_identity(OperatorRow &row, const char *operatorName, Oid operatorNamespace, Oid leftTypeId,
                   Oid rightTypeId, bool canMerge, bool canHash)
{
    namestrcpy(&row.name, operatorName);
    row.set(Anum_qx_operator_oprname, NameGetDatum(&row.name));
    row.set_oid(Anum_qx_operator_oprnamespace, operatorNamespace);
    row.set_oid(Anum_qx_operator_oprowner, GetUserId());
    row.set(Anum_qx_operator_oprkind, CharGetDatum(operator_kind(leftTypeId, rightTypeId)));
    row.set_bool(Anum_qx_operator_oprcanmerge, canMerge);
    row.set_bool(Anum_qx_operator_oprcanhash, canHash);
    row.set_oid(Anum_qx_operator_oprleft, leftTypeId);
    row.set_oid(Anum_qx_operator_oprright, rightTypeId);
}

// Gives 'b' for two operands, 'r' when only the left one is present and 'l' otherwise. For
// example, leftTypeId 0 with a valid rightTypeId is a prefix operator, 'l'.
char operator_kind(Oid leftTypeId, Oid rightTypeId)
{
    if (OidIsValid(leftTypeId) && OidIsValid(rightTypeId))
        return 'b';
    return OidIsValid(leftTypeId) ? 'r' : 'l';
}

void check_operator_name(const char *operatorName, const char *routine = __builtin_FUNCTION())
{
    if (!validOperatorName(operatorName))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_NAME), errmsg("\"%s\" is not a valid operator name", operatorName)));
}

// The null flag is dropped because both writers of these rows store InvalidOid, not null, for an
// absent function or link.
Oid operator_column_oid(HeapTuple tup, int attnum)
{
    bool isnull;
    return DatumGetObjectId(SysCacheGetAttr(OPERATOR_BY_OID, tup, attnum, &isnull));
}

// The message is passed as an argument to "%s", so a percent sign in it would not be read as a
// format.
void refuse(const char *message, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("%s", message)));
}

/* The commutator or negator, which the current role must own. */
Oid owned_other_operator(List *otherOp, Oid otherLeft, Oid otherRight, const char *operatorName, Oid operatorNamespace,
                         Oid leftTypeId, Oid rightTypeId, bool isCommutator)
{
    Oid other = get_other_operator(otherOp, otherLeft, otherRight, operatorName, operatorNamespace, leftTypeId,
                                   rightTypeId, isCommutator);
    // A shell that get_other_operator has just made passes this test, since fill_identity gives it
    // the current role as owner. InvalidOid means the operator named itself as its commutator, and
    // goes back to the caller unchecked.
    if (OidIsValid(other) && !qx_oper_ownercheck(other, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_OPER, NameListToString(otherOp));
    return other;
}

} // namespace

// Accepts a name only if it would be read back as a single operator token.
bool validOperatorName(const char *name)
{
    size_t len = strlen(name);
    // The name must leave room for the terminating zero in a NAMEDATALEN buffer, which also means
    // namestrcpy does not cut a name that passed here.
    if (len == 0 || len >= NAMEDATALEN)
        return false;
    if (strspn(name, OperatorChars) != len)
        return false;
    // Both sequences start a comment in SQL, so an operator containing one could not be written in
    // a query.
    if (strstr(name, "/*") != nullptr || strstr(name, "--") != nullptr)
        return false;
    // A final + or - could be the sign of the next operand, so one of the special characters must
    // come before it. "@-" passes because of the '@', "*-" is refused, and a lone "-" is exempt
    // because its length is 1.
    if (len > 1 && (name[len - 1] == '+' || name[len - 1] == '-')) {
        size_t ic = 0;
        while (ic < len - 1 && strchr(PlusMinusEndingChars, name[ic]) == nullptr)
            ic++;
        // The search stopped at the last character, so no special character was found before it.
        if (ic == len - 1)
            return false;
    }
    // The lexer turns "!=" into "<>", so an operator stored under this name could not be reached.
    return strcmp(name, "!=") != 0;
}

// Has three outcomes: InvalidOid with defined false when there is no row, an OID with defined
// false for a shell, and an OID with defined true for a complete operator. Callers need both
// results to tell a shell from nothing.
Oid OperatorGet(const char *operatorName, Oid operatorNamespace, Oid leftObjectId, Oid rightObjectId, bool *defined)
{
    HeapTuple tup = SearchSysCache4(OPERATOR_BY_NAME_TYPES_NAMESPACE, CStringGetDatum(operatorName),
                                    ObjectIdGetDatum(leftObjectId), ObjectIdGetDatum(rightObjectId),
                                    ObjectIdGetDatum(operatorNamespace));
    if (tup == nullptr) {
        *defined = false;
        return InvalidOid;
    }
    // The OID and oprcode are read while the cache reference is held, because tup may not be used
    // after ReleaseSysCache.
    Oid operatorObjectId = HeapTupleGetOid(tup);
    *defined = OidIsValid(operator_column_oid(tup, Anum_qx_operator_oprcode));
    ReleaseSysCache(tup);
    return operatorObjectId;
}

// Gives the same three outcomes as OperatorGet, but starts from a possibly qualified name list
// instead of an exact namespace. The true argument makes a failed lookup return InvalidOid instead
// of raising an error.
Oid OperatorLookup(List *operatorName, Oid leftObjectId, Oid rightObjectId, bool *defined)
{
    Oid operatorObjectId = LookupOperName(nullptr, operatorName, leftObjectId, rightObjectId, true, -1);
    if (!OidIsValid(operatorObjectId)) {
        *defined = false;
        return InvalidOid;
    }
    /* A shell has no implementation function yet. */
    *defined = OidIsValid(get_opcode(operatorObjectId));
    return operatorObjectId;
}

// Writes a row that holds only the operator's identity and returns its OID, so that another
// operator can link to it before it is defined.
Oid OperatorShellMake(const char *operatorName, Oid operatorNamespace, Oid leftTypeId, Oid rightTypeId)
{
    check_operator_name(operatorName);

    OperatorRow row;
    fill_identity(row, operatorName, operatorNamespace, leftTypeId, rightTypeId, false, false);
    // These columns are set to InvalidOid and not to null; the zero oprcode is what marks the row
    // as a shell.
    for (int attnum : {Anum_qx_operator_oprresult, Anum_qx_operator_oprcom, Anum_qx_operator_oprnegate,
                       Anum_qx_operator_oprcode, Anum_qx_operator_oprrest, Anum_qx_operator_oprjoin})
        row.set_oid(attnum, InvalidOid);

    Relation rel = heap_open(OperatorRelationId, RowExclusiveLock);
    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), row.values, row.nulls);
    Oid operatorObjectId = simple_heap_insert(rel, tup);
    CatalogUpdateIndexes(rel, tup);
    makeOperatorDependencies(tup);
    heap_freetuple(tup);
    InvokeObjectAccessHook(OAT_POST_CREATE, OperatorRelationId, operatorObjectId, 0, nullptr);
    /* The lookups and link updates that follow must see the shell. */
    CommandCounterIncrement();
    heap_close(rel, RowExclusiveLock);
    return operatorObjectId;
}

// Makes all checks on the definition itself before looking up partners, since resolving a partner
// may already insert a shell. The new row is then either inserted or written over an existing
// shell, and the partners are linked last, when the OID is known.
void OperatorCreate(const char *operatorName, Oid operatorNamespace, Oid leftTypeId, Oid rightTypeId,
                    Oid procedureId, List *commutatorName, List *negatorName, Oid restrictionId, Oid joinId,
                    bool canMerge, bool canHash)
{
    check_operator_name(operatorName);

    // A commutator swaps two operands, and joins and hashing compare two sides, so none of them
    // makes sense with a single operand. A negator and a restriction estimator remain allowed for
    // unary operators.
    if (!(OidIsValid(leftTypeId) && OidIsValid(rightTypeId))) {
        if (commutatorName != nullptr)
            refuse("only binary operators can have commutators");
        if (OidIsValid(joinId))
            refuse("only binary operators can have join selectivity");
        if (canMerge)
            refuse("only binary operators can merge join");
        if (canHash)
            refuse("only binary operators can hash");
    }

    // The result type comes from the implementing function. Selectivity, negation, merging and
    // hashing all depend on a true or false answer, so a join estimator, for instance, needs an
    // operator that is both binary and boolean.
    Oid operResultType = get_func_rettype(procedureId);
    if (operResultType != BOOLOID) {
        if (negatorName != nullptr)
            refuse("only boolean operators can have negators");
        if (OidIsValid(restrictionId))
            refuse("only boolean operators can have restriction selectivity");
        if (OidIsValid(joinId))
            refuse("only boolean operators can have join selectivity");
        if (canMerge)
            refuse("only boolean operators can merge join");
        if (canHash)
            refuse("only boolean operators can hash");
    }

    bool operatorAlreadyDefined;
    // A defined operator is an error, while a shell gives its OID here and is filled in below if
    // the current role owns it.
    Oid operatorObjectId = OperatorGet(operatorName, operatorNamespace, leftTypeId, rightTypeId, &operatorAlreadyDefined);
    if (operatorAlreadyDefined)
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_FUNCTION), errmsg("operator %s already exists", operatorName)));
    if (OidIsValid(operatorObjectId) && !qx_oper_ownercheck(operatorObjectId, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_OPER, operatorName);

    bool selfCommutator = false;
    Oid commutatorId = InvalidOid;
    if (commutatorName != nullptr) {
        // The operand types are passed swapped: for an operator on (A, B) the commutator is looked
        // up on (B, A).
        commutatorId = owned_other_operator(commutatorName, rightTypeId, leftTypeId, operatorName, operatorNamespace,
                                            leftTypeId, rightTypeId, true);
        // InvalidOid for a named commutator means the operator is its own commutator. Its OID may
        // not exist yet, so oprcom is written as 0 and set after the insert.
        selfCommutator = !OidIsValid(commutatorId);
    }
    Oid negatorId = InvalidOid;
    // A negator takes the same operands in the same order, so the types are not swapped here. If
    // it names the shell just made for the commutator, the lookup finds that shell, because
    // OperatorShellMake advances the command counter.
    if (negatorName != nullptr)
        negatorId = owned_other_operator(negatorName, leftTypeId, rightTypeId, operatorName, operatorNamespace,
                                         leftTypeId, rightTypeId, false);

    OperatorRow row;
    fill_identity(row, operatorName, operatorNamespace, leftTypeId, rightTypeId, canMerge, canHash);
    row.set_oid(Anum_qx_operator_oprresult, operResultType);
    row.set_oid(Anum_qx_operator_oprcom, commutatorId);
    row.set_oid(Anum_qx_operator_oprnegate, negatorId);
    row.set_oid(Anum_qx_operator_oprcode, procedureId);
    row.set_oid(Anum_qx_operator_oprrest, restrictionId);
    row.set_oid(Anum_qx_operator_oprjoin, joinId);

    Relation rel = heap_open(OperatorRelationId, RowExclusiveLock);
    HeapTuple tup;
    if (OidIsValid(operatorObjectId)) {
        /* Fill in the shell, keeping its OID. */
        HeapTuple shell = SearchSysCacheCopy1(OPERATOR_BY_OID, ObjectIdGetDatum(operatorObjectId));
        if (shell == nullptr)
            elog(ERROR, "cache lookup failed for operator %u", operatorObjectId);
        // All columns are replaced, since the shell's zeros and its owner give way to the full
        // definition.
        bool replaces[Natts_qx_operator];
        for (bool &r : replaces)
            r = true;
        tup = heap_modify_tuple(shell, RelationGetDescr(rel), row.values, row.nulls, replaces);
        // heap_modify_tuple keeps the shell's row position and OID in the new tuple, so t_self
        // still says which row to update and existing links to the shell stay valid.
        simple_heap_update(rel, &tup->t_self, tup);
        heap_freetuple(shell);
    } else {
        tup = heap_form_tuple(RelationGetDescr(rel), row.values, row.nulls);
        operatorObjectId = simple_heap_insert(rel, tup);
    }
    CatalogUpdateIndexes(rel, tup);
    // For a filled-in shell this also clears the records made when the shell was written, so the
    // dependencies match the new columns.
    makeOperatorDependencies(tup);
    heap_freetuple(tup);
    InvokeObjectAccessHook(OAT_POST_CREATE, OperatorRelationId, operatorObjectId, 0, nullptr);
    heap_close(rel, RowExclusiveLock);

    // The OID is known only now, so OperatorUpd is told to link the operator to itself.
    if (selfCommutator)
        commutatorId = operatorObjectId;
    if (OidIsValid(commutatorId) || OidIsValid(negatorId))
        OperatorUpd(operatorObjectId, commutatorId, negatorId);
}

// Returns an existing operator or shell, or InvalidOid when a commutator refers to the operator
// being created, or else the OID of a new shell. A negator that refers to the operator itself is
// an error.
Oid get_other_operator(List *otherOp, Oid otherLeftTypeId, Oid otherRightTypeId, const char *operatorName,
                       Oid operatorNamespace, Oid leftTypeId, Oid rightTypeId, bool isCommutator)
{
    bool otherDefined;
    Oid other = OperatorLookup(otherOp, otherLeftTypeId, otherRightTypeId, &otherDefined);
    if (OidIsValid(other))
        return other;

    char *otherName;
    Oid otherNamespace = QualifiedNameGetCreationNamespace(otherOp, &otherName);
    // The operand types must match as well as the name. An operator < on (A, B) whose commutator
    // is < on (B, A) has a different partner row unless A and B are the same type.
    if (strcmp(otherName, operatorName) == 0 && otherNamespace == operatorNamespace &&
        otherLeftTypeId == leftTypeId && otherRightTypeId == rightTypeId) {
        /* The operator names itself. */
        if (!isCommutator)
            refuse("operator cannot be its own negator or sort operator");
        return InvalidOid;
    }

    // Making a shell creates an object in that namespace, so the current role needs the right to
    // create there even though it only named a partner.
    AclResult aclresult = qx_namespace_aclcheck(otherNamespace, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(otherNamespace));
    return OperatorShellMake(otherName, otherNamespace, otherLeftTypeId, otherRightTypeId);
}

// Points the partners back at baseId. A link that is already set is left alone, so an operator
// keeps the partner it had first.
void OperatorUpd(Oid baseId, Oid commId, Oid negId)
{
    /* The row just written (the operator itself, when it is its own commutator) is updated again below. */
    CommandCounterIncrement();
    Relation rel = heap_open(OperatorRelationId, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(rel);
    // Shared by both calls of link. A value left over from the first call does no harm, because
    // replaces starts empty in each call and selects the columns written.
    Datum values[Natts_qx_operator] = {};
    bool nulls[Natts_qx_operator] = {};

    /* Sets the unset ones of the flagged links of operator opno to baseId in one update. */
    auto link = [&](Oid opno, bool setCom, bool setNegate) {
        // A partner whose row cannot be found is skipped without an error. The copy belongs to
        // this code and is freed at the end.
        HeapTuple tup = SearchSysCacheCopy1(OPERATOR_BY_OID, ObjectIdGetDatum(opno));
        if (tup == nullptr)
            return;
        bool replaces[Natts_qx_operator] = {};
        if (setCom && !OidIsValid(operator_column_oid(tup, Anum_qx_operator_oprcom))) {
            replaces[Anum_qx_operator_oprcom - 1] = true;
            values[Anum_qx_operator_oprcom - 1] = ObjectIdGetDatum(baseId);
        }
        if (setNegate && !OidIsValid(operator_column_oid(tup, Anum_qx_operator_oprnegate))) {
            replaces[Anum_qx_operator_oprnegate - 1] = true;
            values[Anum_qx_operator_oprnegate - 1] = ObjectIdGetDatum(baseId);
        }
        // With both links already set there is nothing to write, and the row is not touched.
        if (replaces[Anum_qx_operator_oprcom - 1] || replaces[Anum_qx_operator_oprnegate - 1]) {
            HeapTuple newtup = heap_modify_tuple(tup, desc, values, nulls, replaces);
            simple_heap_update(rel, &newtup->t_self, newtup);
            CatalogUpdateIndexes(rel, newtup);
            heap_freetuple(newtup);
        }
        heap_freetuple(tup);
    };

    // One operator in both roles gets both links in a single update, since a second update of the
    // same row within one command would fail.
    if (OidIsValid(commId) && commId == negId)
        link(commId, true, true);
    else {
        if (OidIsValid(commId))
            link(commId, true, false);
        if (OidIsValid(negId)) {
            /* The commutator's update must be visible when the negator is the same row under another path. */
            CommandCounterIncrement();
            link(negId, false, true);
        }
    }
    // The lambda uses rel and its descriptor, so the relation is closed after the last link.
    heap_close(rel, RowExclusiveLock);
}

// Rebuilds the dependency records of an operator from the columns of its tuple, for new shells,
// new operators and filled-in shells alike. Old records go first, so calling it again leaves no
// duplicates. The commutator and negator links are not recorded as dependencies.
void makeOperatorDependencies(HeapTuple tuple)
{
    Oid operatorOid = HeapTupleGetOid(tuple);
    ObjectAddress myself{OperatorRelationId, operatorOid, 0};
    // The last argument keeps membership in an extension, which recordDependencyOnCurrentExtension
    // checks further down.
    deleteDependencyRecordsFor(OperatorRelationId, operatorOid, true);
    deleteSharedDependencyRecordsFor(OperatorRelationId, operatorOid, 0);

    // Takes no lock of its own: both callers still hold RowExclusiveLock on this relation. The
    // relation is opened for its descriptor.
    Relation rel = heap_open(OperatorRelationId, NoLock);
    TupleDesc desc = RelationGetDescr(rel);
    auto column = [&](int attnum) {
        bool isnull;
        return DatumGetObjectId(heap_getattr(tuple, attnum, desc, &isnull));
    };
    auto depend_on = [&](Oid classId, Oid objectId) {
        // Absent operands, results and estimators are stored as 0 and give no record. For a shell
        // this leaves the namespace and the operand types it has.
        if (!OidIsValid(objectId))
            return;
        ObjectAddress referenced{classId, objectId, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    };
    depend_on(NamespaceRelationId, column(Anum_qx_operator_oprnamespace));
    depend_on(TypeRelationId, column(Anum_qx_operator_oprleft));
    depend_on(TypeRelationId, column(Anum_qx_operator_oprright));
    depend_on(TypeRelationId, column(Anum_qx_operator_oprresult));
    depend_on(ProcedureRelationId, column(Anum_qx_operator_oprcode));
    depend_on(ProcedureRelationId, column(Anum_qx_operator_oprrest));
    depend_on(ProcedureRelationId, column(Anum_qx_operator_oprjoin));
    // The owner is a role shared between databases, so it has its own kind of record, the kind
    // removed by deleteSharedDependencyRecordsFor above.
    recordDependencyOnOwner(OperatorRelationId, operatorOid, column(Anum_qx_operator_oprowner));
    recordDependencyOnCurrentExtension(&myself, true);
    heap_close(rel, NoLock);
}
