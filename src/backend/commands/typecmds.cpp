/*
 * Type definition commands, the removal of type rows, and the list of
 * constraints that every value of a domain must pass.
 */
#include "corvex.h"

#include "commands/typecmds.h"
#include "commands/alter_relation.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/xact.h"
#include "catalog/qx_columns.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/qx_constraint.h"
#include "catalog/qx_depend.h"
#include "catalog/qx_type_fn.h"
#include "commands/tablecmds.h"
#include "nodes/makefuncs.h"
#include "parser/parse_coerce.h"
#include "parser/parse_collate.h"
#include "parser/parse_expr.h"
#include "parser/parse_node.h"
#include "parser/parse_type.h"
#include "optimizer/var.h"
#include "utils/acl.h"
#include "utils/lsyscache.h"
#include "utils/ruleutils.h"
#include "catalog/qx_enum_fn.h"
#include "catalog/qx_range_fn.h"
#include "executor/executor.h"
#include "nodes/execnodes.h"
#include "optimizer/planner.h"
#include "utils/format_type.h"
#include "utils/name.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"
#include "utils/varlena.h"
#include "catalog/qx_proc_fn.h"
#include "commands/defrem.h"
#include "parser/parse_func.h"
#include "port/strcase.h"
#include "utils/oid.h"

#include <vector>
#include "catalog/catalog.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "access/htup.h"
#include "utils/elog.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace {


} // namespace

// Walks from the given type through its base types until it meets one that is not a domain,
// turning stored CHECK rows into entries ready to evaluate. The result runs from the base-most
// domain's checks to the given domain's own, with a single NOT NULL entry in front if some level
// is not null. A type that is not a domain gives NIL.
List *GetDomainConstraints(Oid typeOid)
{
    List *result = NIL;
    bool notNull = false;
    // Opened once for the whole walk, because each level scans the catalog again with its own type
    // as the key.
    Relation conRel = heap_open(ConstraintRelationId, AccessShareLock);
    for (;;) {
        HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typeOid));
        if (tup == nullptr)
            elog(ERROR, "cache lookup failed for type %u", typeOid);
        bool isnull;
        char typtype = DatumGetChar(SysCacheGetAttr(TYPE_BY_OID, tup, Anum_qx_type_typtype, &isnull));
        // The walk ends here, also on the first turn for a plain type. The cache reference is
        // given back before the break, since the release further down is skipped.
        if (typtype != 'd') {
            ReleaseSysCache(tup);
            break;
        }
        // The flag is set but not cleared again, so a nullable domain over a not-null one still
        // refuses nulls. However many levels are not null, one entry comes out.
        if (DatumGetBool(SysCacheGetAttr(TYPE_BY_OID, tup, Anum_qx_type_typnotnull, &isnull)))
            notNull = true;
        // Taken out before the row is released; it becomes typeOid for the next turn once this
        // level's checks have been read.
        Oid baseType = DatumGetObjectId(SysCacheGetAttr(TYPE_BY_OID, tup, Anum_qx_type_typbasetype, &isnull));
        ReleaseSysCache(tup);

        ScanKeyData key;
        // The key matches constraints that belong to this level's domain itself; those of the
        // domains beneath it are found when the walk reaches them.
        ScanKeyInit(&key, Anum_qx_constraint_contypid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(typeOid));
        SysScanDesc scan = systable_beginscan(conRel, ConstraintTypidIndexId, true, SnapshotNow, 1, &key);
        /* Each level's checks go in front, so the base-most domain's come first. */
        List *level = NIL;
        while (HeapTuple conTup = systable_getnext(scan)) {
            TupleDesc desc = RelationGetDescr(conRel);
            if (DatumGetChar(heap_getattr(conTup, Anum_qx_constraint_contype, desc, &isnull)) != 'c')
                continue;
            const char *conname =
                NameStr(*DatumGetName(heap_getattr(conTup, Anum_qx_constraint_conname, desc, &isnull)));
            Datum bin = heap_getattr(conTup, Anum_qx_constraint_conbin, desc, &isnull);
            // A check without an expression could not be enforced, so this raises an error instead
            // of skipping it and letting values through unchecked.
            if (isnull)
                elog(ERROR, "domain \"%s\" constraint \"%s\" has NULL conbin", format_type_be(typeOid), conname);
            // The column holds the expression tree as text. It is rebuilt into nodes, planned, and
            // then given execution state by ExecInitExpr below; the three steps must run in that
            // order.
            Expr *check = expression_planner((Expr *) stringToNode(text_to_cstring(DatumGetTextP(bin))));
            auto *item = (DomainCheckEntry *) newNode(sizeof(DomainCheckEntry), T_DomainConstraintEvalState);
            item->constraintType = DOM_CONSTRAINT_CHECK;
            // conname points into the row the scan is standing on, which does not outlive the
            // scan, so the entry takes its own copy.
            item->name = pstrdup(conname);
            item->check = ExecInitExpr(check, nullptr);
            level = lcons(item, level);
        }
        systable_endscan(scan);
        // For domain b over domain a, the first turn leaves b's checks and the second puts a's in
        // front, giving a then b. Within one level the order is the reverse of the scan: c1 then
        // c2 read gives c2, c1.
        result = list_concat(level, result);
        typeOid = baseType;
    }
    heap_close(conRel, AccessShareLock);
    // Added after the walk so that it lands ahead of the checks from every level. Its check field
    // is null, so whoever uses the list must look at constraintType before evaluating an entry.
    if (notNull) {
        auto *item = (DomainCheckEntry *) newNode(sizeof(DomainCheckEntry), T_DomainConstraintEvalState);
        item->constraintType = DOM_CONSTRAINT_NOTNULL;
        item->name = pstrdup("NOT NULL");
        item->check = nullptr;
        result = lcons(item, result);
    }
    return result;
}

// An array type OID set in advance for binary upgrade. It serves one call of AssignTypeArrayOid,
// which resets it.
Oid binary_upgrade_next_array_qx_type_oid = InvalidOid;

// Picks the OID of an array type before either row exists, because the element type's row is
// written first and already has to name its array type. DefineType, DefineEnum and DefineRange
// call it once per new type.
Oid AssignTypeArrayOid()
{
    if (IsBinaryUpgrade && OidIsValid(binary_upgrade_next_array_qx_type_oid)) {
        Oid preset = binary_upgrade_next_array_qx_type_oid;
        // Cleared before returning, so that a second type made without a new preset gets a
        // generated OID and not the same one again.
        binary_upgrade_next_array_qx_type_oid = InvalidOid;
        return preset;
    }
    Relation pg_type = heap_open(TypeRelationId, AccessShareLock);
    // GetNewOid needs the open type catalog, as the new OID has to be unused in that table. An
    // access share lock is enough, because nothing is written here.
    Oid type_array_oid = GetNewOid(pg_type);
    heap_close(pg_type, AccessShareLock);
    return type_array_oid;
}

// Deletes one type row together with what is stored for it elsewhere: the labels of an enum or the
// range entry of a range type. It tests neither ownership nor dependent objects; those are the
// caller's concern.
void RemoveTypeById(Oid typeOid)
{
    Relation relation = heap_open(TypeRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typeOid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typeOid);
    bool isnull;
    // Read while the row is still held, because the choice between enum and range clean-up is made
    // after the release.
    char typtype = DatumGetChar(SysCacheGetAttr(TYPE_BY_OID, tup, Anum_qx_type_typtype, &isnull));
    // The delete needs the row's position from the cached tuple, so the release has to come after
    // it.
    simple_heap_delete(relation, &tup->t_self);
    ReleaseSysCache(tup);
    if (typtype == 'e')
        EnumValuesDelete(typeOid);
    else if (typtype == 'r')
        RangeDelete(typeOid);
    heap_close(relation, RowExclusiveLock);
}

/* ---------------------------------------------------------------------
 * Domains
 * --------------------------------------------------------------------- */

namespace {

/* A column of a qx_type row by name. */
Datum type_attr(HeapTuple tup, int attnum, bool *isnull)
{
    return SysCacheGetAttr(TYPE_BY_OID, tup, attnum, isnull);
}

// Short form for OID columns. The null flag is dropped, so use it for columns that hold
// InvalidOid, not null, when there is no value.
Oid type_oid_at(HeapTuple tup, int attnum)
{
    bool isnull;
    return DatumGetObjectId(SysCacheGetAttr(TYPE_BY_OID, tup, attnum, &isnull));
}


/* The type row of the domain named by names, copied for update; checks kind and owner. */
HeapTuple domain_row_for_update(Relation typrel, List *names, Oid *domainoid,
                                const char *routine = __builtin_FUNCTION())
{
    // The caller receives a private copy, which it can pass to heap_modify_tuple and whose t_self
    // it can update through. Strings read from it, such as the domain's name, stay usable for the
    // rest of the command. The default argument routine is evaluated at the call, so an error is
    // reported under the calling function's name.
    TypeName *typname = makeTypeNameFromNameList(names);
    *domainoid = typenameTypeId(nullptr, typname);
    HeapTuple tup = SearchSysCacheCopy1(TYPE_BY_OID, ObjectIdGetDatum(*domainoid));
    if (tup == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for type %u", *domainoid);
    (void) typrel;
    // Done before the row is handed out, so each ALTER DOMAIN command here refuses a wrong type
    // kind or a wrong owner before it changes anything.
    checkDomainOwner(tup);
    return tup;
}

/* The stored text of a default or check expression, deparsed for the domain name. */
char *deparse_for_domain(Node *expr, const char *domainName)
{
    return deparse_expression(expr, deparse_context_for(domainName, InvalidOid), false, false);
}

/*
 * Inside a domain check only VALUE names something; any other column
 * reference is a table reference, domainAddConstraint's error.
 */
Node *refuse_column_reference(ParseState *, ColumnRef *cref)
{
    // A bare "value" gives null, which leaves the reference to the parser's own handling. "price >
    // 0" fails the name test and "t.value" fails the length test, since it has two fields; both go
    // on to the error.
    if (list_length(cref->fields) == 1 && IsA(linitial(cref->fields), String) &&
        strcmp(strVal(linitial(cref->fields)), "value") == 0)
        return nullptr;
    ereport_as(
        "domainAddConstraint", ERROR,
        (errcode(ERRCODE_INVALID_COLUMN_REFERENCE), errmsg("cannot use table references in domain check constraint")));
    return nullptr;
}

// Tells whether a default amounts to no default: either there is no expression or it is a bare
// NULL constant. A NULL wrapped in another node, such as a coercion, does not match and is stored
// as a real default.
bool is_null_const(Node *expr)
{
    return expr == nullptr || (IsA(expr, Const) && ((Const *) expr)->constisnull);
}

// Raises the error that fits a constraint kind domains cannot have, under the caller's routine
// name. Because it does not return, a caller's switch case may end with this call and no break.
[[noreturn]] void refuse_constraint_kind(const char *routine, ConstraintKind kind)
{
    const char *what = nullptr;
    switch (kind) {
    case CK_UNIQUE:
        what = "unique constraints not possible for domains";
        break;
    case CK_PRIMARY_KEY:
        what = "primary key constraints not possible for domains";
        break;
    case CK_EXCLUSION:
        what = "exclusion constraints not possible for domains";
        break;
    case CK_FOREIGN_KEY:
        what = "foreign key constraints not possible for domains";
        break;
    case CK_ATTR_DEFERRABLE:
    case CK_ATTR_NOT_DEFERRABLE:
    case CK_ATTR_DEFERRED:
    case CK_ATTR_IMMEDIATE:
        // Deferrability gets a different error code from the other kinds, so it is raised here
        // directly and does not go through the shared message below.
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("specifying constraint deferrability not supported for domains")));
        break;
    default:
        break;
    }
    if (what != nullptr)
        ereport_as(routine, ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s", what)));
    // Kinds without a message of their own end here. The abort after it is not expected to run; it
    // keeps the noreturn promise visible to the compiler.
    elog_as(routine, ERROR, "unrecognized constraint subtype: %d", (int) kind);
    abort();
}

/* Calls visit(relation, tuple, attnum) for each stored row's domain column of each table. */
template <typename Visit> void scan_domain_columns(Oid domainoid, Visit visit)
{
    // The relations come back already open and locked. ShareLock lets other sessions read but
    // holds off their writes, so the rows cannot change under the scan.
    List *rels = get_rels_with_domain(domainoid, ShareLock);
    for (ListItem *rt = list_head(rels); rt != nullptr; rt = lnext(rt)) {
        auto *rtc = (DomainRelColumns *) lfirst(rt);
        Relation testrel = rtc->rel;
        HeapScanDesc scan = heap_beginscan(testrel, SnapshotNow, 0, nullptr);
        // One row may hold several columns of the domain, and visit is called for each of them. A
        // visitor rejects a value by raising an error, which ends the command; there is no return
        // code to stop the loop early.
        while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward))
            for (int i = 0; i < rtc->natts; i++)
                visit(testrel, tuple, rtc->atts[i]);
        heap_endscan(scan);
        // NoLock closes the table but keeps its ShareLock until the transaction ends. Otherwise
        // another session could insert a value that breaks the new rule after the scan and before
        // the commit.
        heap_close(testrel, NoLock);
    }
}

} // namespace

// Tests the kind before the owner, so naming a type that is not a domain is reported as such even
// to someone who does not own it. Both failures raise an error, so a normal return means both
// tests passed.
void checkDomainOwner(HeapTuple tup)
{
    bool isnull;
    Oid typoid = HeapTupleGetOid(tup);
    if (DatumGetChar(type_attr(tup, Anum_qx_type_typtype, &isnull)) != 'd')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("%s is not a domain", format_type_be(typoid))));
    if (!qx_type_ownercheck(typoid, GetUserId()))
        aclcheck_error_type(ACLCHECK_NOT_OWNER, typoid);
}

// Parses one CHECK expression, refuses what a domain check may not contain, and stores it as a
// constraint row. Returns the expression's node text, which AlterDomainAddConstraint hands to
// validateDomainConstraint; DefineDomain ignores it, as no column can use a domain that is still
// being made. Values already stored are not looked at here.
char *domainAddConstraint(Oid domainOid, Oid domainNamespace, Oid baseTypeOid, int32 typMod, Constraint *constr,
                          const char *domainName)
{
    // A name given by the user must be unused on this domain. Without one, a name is built from
    // the domain's name and "check" and written back into constr, where the insert below picks it
    // up.
    if (constr->conname != nullptr) {
        if (ConstraintNameIsUsed(CONSTRAINT_DOMAIN, domainOid, domainNamespace, constr->conname))
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                            errmsg("constraint \"%s\" for domain \"%s\" already exists", constr->conname,
                                   domainName)));
    } else {
        constr->conname = ChooseConstraintName(domainName, nullptr, "check", domainNamespace, NIL);
    }

    ParseState *pstate = make_parsestate(nullptr);
    // Stands in for VALUE in the expression. It carries the type, modifier and collation of the
    // base type, not of the domain, because the check is what decides whether a base value may
    // belong to the domain at all.
    CoerceToDomainValue *domVal = makeNode(CoerceToDomainValue);
    domVal->typeId = baseTypeOid;
    domVal->typeMod = typMod;
    domVal->collation = get_typcollation(baseTypeOid);
    domVal->location = -1;
    pstate->valueSubstitute = (Node *) domVal;
    // Installed before transformExpr, so that a column name is refused while the expression is
    // being parsed.
    pstate->preColumnRefHook = refuse_column_reference;

    // transformExpr fills in the pstate flags that the tests below read. Collations are assigned
    // after the coercion to boolean, so that they cover the finished tree.
    Node *expr = transformExpr(pstate, constr->raw_expr);
    expr = coerce_to_boolean(pstate, expr, "CHECK");
    assign_expr_collations(pstate, expr);
    // Backs up the column hook: it refuses an expression that picked up a range table entry or a
    // variable in some other way.
    if (list_length(pstate->rangeTable) != 0 || contain_var_clause(expr))
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("cannot use table references in domain check constraint")));
    if (pstate->hasSubLinks)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot use subquery in check constraint")));
    if (pstate->hasAggregates)
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR), errmsg("cannot use aggregate function in check constraint")));
    if (pstate->hasWindowFunctions)
        ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR), errmsg("cannot use window function in check constraint")));

    // Two forms are stored. ccbin is the node tree as text, which GetDomainConstraints and
    // AlterDomainValidateConstraint read back; ccsrc is the readable form.
    char *ccbin = nodeToString(expr);
    char *ccsrc = deparse_for_domain(expr, domainName);
    // The validated flag is the opposite of skip_validation. A constraint added with validation
    // skipped is therefore stored as not validated, and AlterDomainValidateConstraint can set the
    // flag later.
    CreateConstraintEntry(constr->conname, domainNamespace, 'c', false, false, !constr->skip_validation,
                          InvalidOid, nullptr, 0, domainOid, InvalidOid, InvalidOid, nullptr, nullptr, nullptr,
                          nullptr, 0, ' ', ' ', ' ', nullptr, expr, ccbin, ccsrc, true, 0, false);
    return ccbin;
}

// Creates a domain in two passes over its constraints. The first settles default and nullness and
// refuses unsupported kinds, since these go into the type row; the second adds the CHECK
// constraints, which need the OID that TypeCreate returns in between.
void DefineDomain(CreateDomainStmt *stmt)
{
    char *domainName;
    Oid domainNamespace = QualifiedNameGetCreationNamespace(stmt->domain_name, &domainName);
    AclResult aclresult = qx_namespace_aclcheck(domainNamespace, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(domainNamespace));

    Oid old_type_oid = GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(domainName),
                                       ObjectIdGetDatum(domainNamespace));
    // The name may be held by an automatically made array type, which can give way by taking
    // another name. Only if moveArrayTypeName cannot free the name is it a duplicate.
    if (OidIsValid(old_type_oid) && !moveArrayTypeName(old_type_oid, domainName, domainNamespace))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("type \"%s\" already exists", domainName)));

    int32 basetypeMod;
    HeapTuple typeTup = typenameType(nullptr, stmt->base_type, &basetypeMod);
    Oid basetypeoid = HeapTupleGetOid(typeTup);
    bool isnull;
    char typtype = DatumGetChar(type_attr(typeTup, Anum_qx_type_typtype, &isnull));
    // Base types, domains, enums and ranges can lie under a domain. Other kinds, such as composite
    // types, are refused.
    if (typtype != 'b' && typtype != 'd' && typtype != 'e' && typtype != 'r')
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("\"%s\" is not a valid base type for a domain", TypeNameToString(stmt->base_type))));
    aclresult = qx_type_aclcheck(basetypeoid, GetUserId(), ACL_USAGE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error_type(aclresult, basetypeoid);

    Oid baseColl = typeTypeCollation(typeTup);
    // An explicit COLLATE wins over the base type's collation. The test below then refuses one on
    // a base type that has none, as with COLLATE on a domain over an integer type.
    Oid domaincoll = stmt->collate_clause != nullptr
                         ? get_collation_oid(stmt->collate_clause->collname, false)
                         : baseColl;
    if (OidIsValid(domaincoll) && !OidIsValid(baseColl))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("collations are not supported by type %s", format_type_be(basetypeoid))));

    // A domain's values are stored just as the base type's are, so length, by-value flag,
    // alignment and storage are copied unchanged. Output, send and analyze functions are the base
    // type's too; input and receive are replaced by the domain functions in the TypeCreate call.
    int16 internalLength = DatumGetInt16(type_attr(typeTup, Anum_qx_type_typlen, &isnull));
    bool byValue = DatumGetBool(type_attr(typeTup, Anum_qx_type_typbyval, &isnull));
    char alignment = DatumGetChar(type_attr(typeTup, Anum_qx_type_typalign, &isnull));
    char storage = DatumGetChar(type_attr(typeTup, Anum_qx_type_typstorage, &isnull));
    char category = DatumGetChar(type_attr(typeTup, Anum_qx_type_typcategory, &isnull));
    char delimiter = DatumGetChar(type_attr(typeTup, Anum_qx_type_typdelim, &isnull));
    Oid outputProcedure = type_oid_at(typeTup, Anum_qx_type_typoutput);
    Oid sendProcedure = type_oid_at(typeTup, Anum_qx_type_typsend);
    Oid analyzeProcedure = type_oid_at(typeTup, Anum_qx_type_typanalyze);

    // The domain starts out with the base type's default, in readable and node form. A DEFAULT
    // clause in the loop below replaces both, and one that comes to NULL clears both.
    char *defaultValue = nullptr;
    char *defaultValueBin = nullptr;
    Datum d = type_attr(typeTup, Anum_qx_type_typdefault, &isnull);
    if (!isnull)
        defaultValue = text_to_cstring(DatumGetTextP(d));
    d = type_attr(typeTup, Anum_qx_type_typdefaultbin, &isnull);
    if (!isnull)
        defaultValueBin = text_to_cstring(DatumGetTextP(d));
    // Everything needed has been copied out by now, the default strings included. typeTup must not
    // be read after this.
    ReleaseSysCache(typeTup);

    bool typNotNull = false, nullDefined = false, saw_default = false;
    for (ListItem *l = list_head(stmt->constraints); l != nullptr; l = lnext(l)) {
        Node *newConstraint = (Node *) lfirst(l);
        // The second pass casts list members without testing them again, so it relies on this
        // check.
        if (!IsA(newConstraint, Constraint))
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(newConstraint));
        auto *constr = (Constraint *) newConstraint;
        switch (constr->contype) {
        case CK_DEFAULT: {
            // The flag is separate from defaultValue, because a default may have come from the
            // base type or may have been cleared by DEFAULT NULL. Both cases must still count
            // correctly when a second clause turns up.
            if (saw_default)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("multiple default expressions")));
            saw_default = true;
            if (constr->raw_expr != nullptr) {
                ParseState *pstate = make_parsestate(nullptr);
                Node *defaultExpr = cookDefault(pstate, constr->raw_expr, basetypeoid, basetypeMod, domainName);
                // Text and node form are set or cleared together, so the type row cannot end up
                // with one of them describing a different default.
                if (is_null_const(defaultExpr)) {
                    defaultValue = nullptr;
                    defaultValueBin = nullptr;
                } else {
                    defaultValue = deparse_for_domain(defaultExpr, domainName);
                    defaultValueBin = nodeToString(defaultExpr);
                }
            } else {
                defaultValue = nullptr;
                defaultValueBin = nullptr;
            }
            break;
        }
        case CK_NOT_NULL:
            // Repeating the same choice is allowed; contradicting it is not. With NULL NOT NULL,
            // the first clause sets nullDefined and leaves typNotNull false, so this test fires on
            // the second. NOT NULL NOT NULL passes, because typNotNull is already true.
            if (nullDefined && !typNotNull)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting NULL/NOT NULL constraints")));
            typNotNull = true;
            nullDefined = true;
            break;
        case CK_NULL:
            if (nullDefined && typNotNull)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting NULL/NOT NULL constraints")));
            typNotNull = false;
            nullDefined = true;
            break;
        // Only the NO INHERIT marking is refused at this point; the expression waits for the
        // second pass.
        case CK_CHECK:
            if (constr->is_no_inherit)
                ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                errmsg("CHECK constraints for domains cannot be marked NO INHERIT")));
            break;
        default:
            refuse_constraint_kind(QX_FUNCNAME_MACRO, constr->contype);
        }
    }

    // The type modifier goes into the row and the domain takes no modifier functions of its own.
    // The number of array bounds written after the base type is stored as its dimension count.
    Oid domainoid = TypeCreate(InvalidOid, domainName, domainNamespace, InvalidOid, 0, GetUserId(), internalLength,
                               'd', category, false, delimiter, F_DOMAIN_IN, outputProcedure, F_DOMAIN_RECV,
                               sendProcedure, InvalidOid, InvalidOid, analyzeProcedure, InvalidOid, false,
                               InvalidOid, basetypeoid, defaultValue, defaultValueBin, byValue, alignment, storage,
                               basetypeMod, list_length(stmt->base_type->arrayBounds), typNotNull, domaincoll);

    for (ListItem *l = list_head(stmt->constraints); l != nullptr; l = lnext(l)) {
        auto *constr = (Constraint *) lfirst(l);
        if (constr->contype == CK_CHECK)
            domainAddConstraint(domainoid, domainNamespace, basetypeoid, basetypeMod, constr, domainName);
        // Makes the row just written visible to the next turn. Without it, the name test and the
        // name choice in domainAddConstraint would miss a constraint added by the same statement,
        // so two unnamed checks could be given one name.
        CommandCounterIncrement();
    }
}

// Replaces or removes a domain's default. The new expression is converted for the base type,
// written to the type row in both stored forms, and the type's dependencies are then recorded
// again. Rows already in tables are not touched.
void AlterDomainDefault(List *names, Node *defaultRaw)
{
    Oid domainoid;
    Relation rel = heap_open(TypeRelationId, RowExclusiveLock);
    HeapTuple tup = domain_row_for_update(rel, names, &domainoid);
    bool isnull;
    // The default is checked against the type and modifier under the domain, the same pair
    // DefineDomain uses.
    Oid baseType = type_oid_at(tup, Anum_qx_type_typbasetype);
    int32 typmod = DatumGetInt32(type_attr(tup, Anum_qx_type_typtypmod, &isnull));
    const char *domainName = NameStr(*DatumGetName(type_attr(tup, Anum_qx_type_typname, &isnull)));

    Datum new_record[Natts_qx_type] = {};
    bool new_record_nulls[Natts_qx_type] = {};
    bool new_record_repl[Natts_qx_type] = {};
    Node *defaultExpr = nullptr;
    // A null defaultRaw asks for the default to be dropped. SET DEFAULT NULL reaches the same
    // state, because a bare NULL constant is turned into a null pointer here.
    if (defaultRaw != nullptr) {
        ParseState *pstate = make_parsestate(nullptr);
        defaultExpr = cookDefault(pstate, defaultRaw, baseType, typmod, domainName);
        if (is_null_const(defaultExpr))
            defaultExpr = nullptr;
    }
    if (defaultExpr != nullptr) {
        // Column numbers start at 1 and the arrays at 0, hence the minus one. This holds wherever
        // the file fills such arrays.
        new_record[Anum_qx_type_typdefaultbin - 1] = PointerGetDatum(cstring_to_text(nodeToString(defaultExpr)));
        new_record[Anum_qx_type_typdefault - 1] =
            PointerGetDatum(cstring_to_text(deparse_for_domain(defaultExpr, domainName)));
    } else {
        new_record_nulls[Anum_qx_type_typdefaultbin - 1] = true;
        new_record_nulls[Anum_qx_type_typdefault - 1] = true;
    }
    // Both columns are marked as replaced in either case. Without the marks the null flags set
    // above would have no effect, and dropping a default would leave the old one in place.
    new_record_repl[Anum_qx_type_typdefaultbin - 1] = true;
    new_record_repl[Anum_qx_type_typdefault - 1] = true;
    HeapTuple newtuple = heap_modify_tuple(tup, RelationGetDescr(rel), new_record, new_record_nulls, new_record_repl);
    // The update goes through the old row's position, and the index entries follow at once so that
    // lookups find the new version.
    simple_heap_update(rel, &tup->t_self, newtuple);
    CatalogUpdateIndexes(rel, newtuple);

    // The old default may have used functions or other objects that the new one does not, so the
    // type's dependencies are built again from the new row and the new expression.
    GenerateTypeDependencies(
        DatumGetObjectId(type_attr(newtuple, Anum_qx_type_typnamespace, &isnull)), domainoid, InvalidOid, 0,
        DatumGetObjectId(type_attr(newtuple, Anum_qx_type_typowner, &isnull)),
        type_oid_at(newtuple, Anum_qx_type_typinput), type_oid_at(newtuple, Anum_qx_type_typoutput),
        type_oid_at(newtuple, Anum_qx_type_typreceive), type_oid_at(newtuple, Anum_qx_type_typsend),
        type_oid_at(newtuple, Anum_qx_type_typmodin), type_oid_at(newtuple, Anum_qx_type_typmodout),
        type_oid_at(newtuple, Anum_qx_type_typanalyze), InvalidOid, false, baseType,
        type_oid_at(newtuple, Anum_qx_type_typcollation), defaultExpr, true);
    // The lock on the type catalog is kept until the transaction ends.
    heap_close(rel, NoLock);
}

// Sets or clears a domain's not-null flag. Setting it first scans the stored columns of the domain
// and fails on the first null found; clearing it needs no scan, since nothing stored can break a
// looser rule.
void AlterDomainNotNull(List *names, bool notNull)
{
    Oid domainoid;
    Relation typrel = heap_open(TypeRelationId, RowExclusiveLock);
    HeapTuple tup = domain_row_for_update(typrel, names, &domainoid);
    bool isnull;
    // If the flag already has the wanted value there is nothing to write, and the scan of the
    // tables is saved as well.
    if (DatumGetBool(type_attr(tup, Anum_qx_type_typnotnull, &isnull)) == notNull) {
        heap_close(typrel, RowExclusiveLock);
        return;
    }
    if (notNull)
        scan_domain_columns(domainoid, [](Relation testrel, HeapTuple tuple, int attnum) {
            // The value itself is not used; heap_getattr is called for the null flag it reports.
            bool colnull;
            heap_getattr(tuple, attnum, RelationGetDescr(testrel), &colnull);
            if (colnull)
                ereport_as("AlterDomainNotNull", ERROR,
                           (errcode(ERRCODE_NOT_NULL_VIOLATION),
                            errmsg("column \"%s\" of table \"%s\" contains null values",
                                   NameStr(RelationGetDescr(testrel)->attrs[attnum - 1]->attname),
                                   RelationGetRelationName(testrel))));
        });
    Datum values[Natts_qx_type] = {};
    bool nulls[Natts_qx_type] = {};
    bool repl[Natts_qx_type] = {};
    // With the remaining repl entries false, heap_modify_tuple carries the other columns over
    // unchanged.
    values[Anum_qx_type_typnotnull - 1] = BoolGetDatum(notNull);
    repl[Anum_qx_type_typnotnull - 1] = true;
    HeapTuple newtuple = heap_modify_tuple(tup, RelationGetDescr(typrel), values, nulls, repl);
    simple_heap_update(typrel, &tup->t_self, newtuple);
    CatalogUpdateIndexes(typrel, newtuple);
    heap_close(typrel, RowExclusiveLock);
}

// Adds a CHECK constraint to an existing domain and, unless asked to skip it, tests the values
// already stored. The constraint row is written first; if the test fails, its error aborts the
// command and the row goes with it.
void AlterDomainAddConstraint(List *names, Node *newConstraint)
{
    Oid domainoid;
    Relation typrel = heap_open(TypeRelationId, RowExclusiveLock);
    HeapTuple tup = domain_row_for_update(typrel, names, &domainoid);
    if (!IsA(newConstraint, Constraint))
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(newConstraint));
    auto *constr = (Constraint *) newConstraint;
    // Kinds known to be impossible for domains get their specific message, anything else the
    // generic one. The call to refuse_constraint_kind does not return, so control does not run on
    // into the default case.
    switch (constr->contype) {
    case CK_CHECK:
        break;
    case CK_UNIQUE:
    case CK_PRIMARY_KEY:
    case CK_EXCLUSION:
    case CK_FOREIGN_KEY:
    case CK_ATTR_DEFERRABLE:
    case CK_ATTR_NOT_DEFERRABLE:
    case CK_ATTR_DEFERRED:
    case CK_ATTR_IMMEDIATE:
        refuse_constraint_kind(QX_FUNCNAME_MACRO, constr->contype);
    default:
        elog(ERROR, "unrecognized constraint subtype: %d", (int) constr->contype);
    }
    bool isnull;
    // Namespace, base type, modifier and name all come from the domain's own row, so the
    // expression is parsed in the same terms as one given when the domain was created.
    char *ccbin = domainAddConstraint(domainoid, DatumGetObjectId(type_attr(tup, Anum_qx_type_typnamespace, &isnull)),
                                      type_oid_at(tup, Anum_qx_type_typbasetype),
                                      DatumGetInt32(type_attr(tup, Anum_qx_type_typtypmod, &isnull)), constr,
                                      NameStr(*DatumGetName(type_attr(tup, Anum_qx_type_typname, &isnull))));
    // The node text just stored is what gets tested, so the check run over existing rows is the
    // one kept in the catalog.
    if (!constr->skip_validation)
        validateDomainConstraint(domainoid, ccbin);
    heap_close(typrel, RowExclusiveLock);
}

// Drops the constraints of a domain that bear the given name. Depending on missing_ok, finding
// none is a notice or an error.
void AlterDomainDropConstraint(List *names, const char *constrName, DropMode behavior, bool missing_ok)
{
    Oid domainoid;
    Relation rel = heap_open(TypeRelationId, RowExclusiveLock);
    // Called for the domain's OID and for its kind and owner checks; the returned row is not
    // needed.
    domain_row_for_update(rel, names, &domainoid);
    Relation conrel = heap_open(ConstraintRelationId, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qx_constraint_contypid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(domainoid));
    SysScanDesc scan = systable_beginscan(conrel, ConstraintTypidIndexId, true, SnapshotNow, 1, &key);
    bool found = false;
    while (HeapTuple contup = systable_getnext(scan)) {
        bool isnull;
        const char *conname =
            NameStr(*DatumGetName(heap_getattr(contup, Anum_qx_constraint_conname, RelationGetDescr(conrel), &isnull)));
        if (strcmp(conname, constrName) == 0) {
            // The deletion goes through the dependency code and not straight to the row, so that
            // behavior decides what happens to objects that depend on the constraint.
            ObjectAddress conobj{ConstraintRelationId, HeapTupleGetOid(contup), 0};
            performDeletion(&conobj, behavior, 0);
            found = true;
        }
    }
    systable_endscan(scan);
    heap_close(conrel, RowExclusiveLock);
    heap_close(rel, NoLock);
    // Tested after the scan and both catalogs are closed, so the notice path leaves nothing open.
    if (!found) {
        char *typname = TypeNameToString(makeTypeNameFromNameList(names));
        if (missing_ok)
            ereport(NOTICE, (errmsg("constraint \"%s\" of domain \"%s\" does not exist, skipping", constrName, typname)));
        else
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("constraint \"%s\" of domain \"%s\" does not exist", constrName, typname)));
    }
}

// Tests existing data against a constraint that was stored without validation, then marks it as
// validated. If a value fails, the error comes before the flag is written, so the constraint stays
// as it was.
void AlterDomainValidateConstraint(List *names, const char *constrName)
{
    Oid domainoid;
    // The type row is only read here, so a weaker lock does than in the other ALTER DOMAIN
    // commands. The row that changes is in the constraint catalog, opened below with
    // RowExclusiveLock.
    Relation typrel = heap_open(TypeRelationId, AccessShareLock);
    domain_row_for_update(typrel, names, &domainoid);
    Relation conrel = heap_open(ConstraintRelationId, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qx_constraint_contypid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(domainoid));
    SysScanDesc scan = systable_beginscan(conrel, ConstraintTypidIndexId, true, SnapshotNow, 1, &key);
    HeapTuple found = nullptr;
    TupleDesc condesc = RelationGetDescr(conrel);
    bool isnull;
    while (HeapTuple contup = systable_getnext(scan)) {
        if (strcmp(NameStr(*DatumGetName(heap_getattr(contup, Anum_qx_constraint_conname, condesc, &isnull))),
                   constrName) == 0) {
            // Copied because the scan's row is gone after systable_endscan, while the expression
            // is read and the row is updated after that point. The copy keeps t_self, which the
            // update needs.
            found = heap_copytuple(contup);
            break;
        }
    }
    systable_endscan(scan);
    char *typname = TypeNameToString(makeTypeNameFromNameList(names));
    if (found == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("constraint \"%s\" of domain \"%s\" does not exist", constrName, typname)));
    // The lookup goes by name alone, so the kind has to be confirmed before conbin is read as a
    // check expression.
    if (DatumGetChar(heap_getattr(found, Anum_qx_constraint_contype, condesc, &isnull)) != 'c')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("constraint \"%s\" of domain \"%s\" is not a check constraint", constrName, typname)));
    Datum bin = heap_getattr(found, Anum_qx_constraint_conbin, condesc, &isnull);
    if (isnull)
        elog(ERROR, "null conbin for constraint %u", HeapTupleGetOid(found));
    // Must come before the update below: the flag states that stored values were tested.
    validateDomainConstraint(domainoid, text_to_cstring(DatumGetTextP(bin)));

    Datum values[Natts_qx_constraint] = {};
    bool nulls[Natts_qx_constraint] = {};
    bool repl[Natts_qx_constraint] = {};
    values[Anum_qx_constraint_convalidated - 1] = BoolGetDatum(true);
    repl[Anum_qx_constraint_convalidated - 1] = true;
    HeapTuple copyTuple = heap_modify_tuple(found, condesc, values, nulls, repl);
    simple_heap_update(conrel, &found->t_self, copyTuple);
    CatalogUpdateIndexes(conrel, copyTuple);
    heap_close(conrel, RowExclusiveLock);
    heap_close(typrel, AccessShareLock);
}

// Evaluates a check over each stored value of the domain and raises an error at the first one that
// fails. ccbin is the node text as domainAddConstraint returns it or as the constraint catalog
// holds it.
void validateDomainConstraint(Oid domainoid, const char *ccbin)
{
    Expr *expr = (Expr *) stringToNode(ccbin);
    ExecutorState *estate = CreateExecutorState();
    ExprContext *econtext = GetPerTupleExprContext(estate);
    // The expression is prepared once and used again for each value; just the value in econtext
    // changes between evaluations.
    ExprEvalState *exprstate = ExecPrepareExpr(expr, estate);
    scan_domain_columns(domainoid, [&](Relation testrel, HeapTuple tuple, int attnum) {
        bool isNull;
        Datum d = heap_getattr(tuple, attnum, RelationGetDescr(testrel), &isNull);
        // Feeds the placeholder that stands for VALUE. The check reads the value from these two
        // fields, so both must be set before the evaluation.
        econtext->domainValue = d;
        econtext->domainIsNull = isNull;
        bool conIsNull;
        Datum conResult = ExecEvalExprSwitchContext(exprstate, econtext, &conIsNull, nullptr);
        // A null result counts as a pass, as SQL wants for CHECK. With "value > 0", a stored null
        // gives null and is accepted, 5 gives true, and -1 gives false and raises the error.
        if (!conIsNull && !DatumGetBool(conResult))
            ereport_as("validateDomainConstraint", ERROR,
                       (errcode(ERRCODE_CHECK_VIOLATION),
                        errmsg("column \"%s\" of table \"%s\" contains values that violate the new constraint",
                               NameStr(RelationGetDescr(testrel)->attrs[attnum - 1]->attname),
                               RelationGetRelationName(testrel))));
        // Frees what this evaluation allocated. Without it, memory use would grow with the number
        // of values in the tables.
        ResetExprContext(econtext);
    });
    FreeExecutorState(estate);
}

// Finds the tables with columns of the domain, or of domains built over it, by following
// dependency entries. Each entry in the result holds a relation opened with lockmode and the
// matching column numbers in ascending order. The caller has to close the relations.
List *get_rels_with_domain(Oid domainOid, LockMode lockmode)
{
    List *result = NIL;
    char *domainTypeName = format_type_be(domainOid);
    Relation depRel = heap_open(DependRelationId, AccessShareLock);
    ScanKeyData key[2];
    // The two keys pick the entries that refer to this domain: the first fixes the catalog
    // referred to, the second the object in it. An OID alone would not do, since OIDs may repeat
    // across catalogs.
    ScanKeyInit(&key[0], Anum_qx_depend_refclassid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(TypeRelationId));
    ScanKeyInit(&key[1], Anum_qx_depend_refobjid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(domainOid));
    SysScanDesc depScan = systable_beginscan(depRel, DependReferenceIndexId, true, SnapshotNow, 2, key);
    while (HeapTuple depTup = systable_getnext(depScan)) {
        bool isnull;
        TupleDesc ddesc = RelationGetDescr(depRel);
        Oid classid = DatumGetObjectId(heap_getattr(depTup, Anum_qx_depend_classid, ddesc, &isnull));
        Oid objid = DatumGetObjectId(heap_getattr(depTup, Anum_qx_depend_objid, ddesc, &isnull));
        int32 objsubid = DatumGetInt32(heap_getattr(depTup, Anum_qx_depend_objsubid, ddesc, &isnull));
        if (classid == TypeRelationId) {
            /* A domain over this one: its columns hold values of this domain too. */
            result = list_concat(result, get_rels_with_domain(objid, lockmode));
            continue;
        }
        // Entries for something other than a relation's column are passed over. A column number of
        // zero stands for the relation as a whole, and negative ones are system columns.
        if (classid != RelationRelationId || objsubid <= 0)
            continue;
        DomainRelColumns *rtc = nullptr;
        // Reuses the entry of a table already in the list, including one that came from the
        // recursion above. If this domain's own column was seen first, the recursion still adds an
        // entry of its own, so a table can appear twice, with different columns.
        for (ListItem *rellist = list_head(result); rellist != nullptr; rellist = lnext(rellist)) {
            auto *r = (DomainRelColumns *) lfirst(rellist);
            if (RelationGetRelid(r->rel) == objid) {
                rtc = r;
                break;
            }
        }
        if (rtc == nullptr) {
            Relation rel = relation_open(objid, lockmode);
            // A row type can itself be the type of a column in another table. Domain values nested
            // in such a column are out of reach of a scan over plain columns, so this call looks
            // for that use before the kind of relation is considered.
            if (OidIsValid(rel->rd_rel->reltype))
                find_composite_type_dependencies(rel->rd_rel->reltype, nullptr, domainTypeName);
            // Views, composite types and the like hold no rows to scan, so the lock is released
            // along with them. The test comes after the row type check, because a composite type
            // may be used in a table even though it stores nothing itself.
            if (rel->rd_rel->relkind != 'r') {
                relation_close(rel, lockmode);
                continue;
            }
            rtc = (DomainRelColumns *) palloc(sizeof(DomainRelColumns));
            rtc->rel = rel;
            rtc->natts = 0;
            // Sized for the relation's full column count, so the insertion below needs no growing.
            rtc->atts = (int *) palloc(sizeof(int) * RelationGetDescr(rel)->natts);
            result = lcons(rtc, result);
        }
        // The dependency entry was read before the table was locked, so the column may have
        // changed meanwhile. This and the next test confirm, under the lock, that it still exists
        // and still has this domain as its type.
        if (objsubid > RelationGetDescr(rtc->rel)->natts)
            continue;
        Form_qx_attribute att = RelationGetDescr(rtc->rel)->attrs[objsubid - 1];
        if (att->attisdropped || att->atttypid != domainOid)
            continue;
        int ptr;
        // Insertion that keeps atts ascending. With atts 2, 5 and a new column 3, the 5 moves one
        // place up, the loop stops at 2, and 3 goes between them, giving 2, 3, 5. Errors from a
        // scan thus come in column order, whatever order the entries were read in.
        for (ptr = rtc->natts; ptr > 0 && rtc->atts[ptr - 1] > objsubid; ptr--)
            rtc->atts[ptr] = rtc->atts[ptr - 1];
        rtc->atts[ptr] = objsubid;
        rtc->natts++;
    }
    systable_endscan(depScan);
    heap_close(depRel, AccessShareLock);
    return result;
}

/* ---------------------------------------------------------------------
 * Base, shell, enum, range and composite types
 * --------------------------------------------------------------------- */

namespace {


/* An attribute's text; a type name (int4, qx_catalog.float8) as written. */
char *def_text(DefElem *def)
{
    // The parser may deliver an unquoted word such as int4 as a type name node, not a string, so
    // that form is turned back into text first.
    if (def->arg != nullptr && IsA(def->arg, TypeName))
        return TypeNameToString((TypeName *) def->arg);
    return defGetString(def);
}

/* The first of the signatures tried that exists; none: 0 when missing_ok, else the error naming the first. */
Oid lookup_function(const char *routine, List *procname, std::initializer_list<std::initializer_list<Oid>> tries,
                    bool missing_ok = false)
{
    // The order of tries is the order of preference. LookupFuncName is told not to complain, so
    // that a signature without a function just moves on to the next.
    for (const auto &args : tries) {
        std::vector<Oid> v(args);
        Oid procOid = LookupFuncName(procname, (int) v.size(), v.data(), true);
        if (OidIsValid(procOid))
            return procOid;
    }
    if (missing_ok)
        return InvalidOid;
    // When nothing matched, the message shows the first signature, which is the preferred one.
    std::vector<Oid> first(*tries.begin());
    ereport_as(
        routine, ERROR,
        (errcode(ERRCODE_UNDEFINED_FUNCTION),
         errmsg("function %s does not exist", func_signature_string(procname, (int) first.size(), NIL, first.data()))));
    return InvalidOid;
}

/* The element's array type row (made as every base, enum and range type's is). */
void make_array_type(Oid arrayOid, const char *typeName, Oid typeNamespace, Oid elemOid, char delimiter,
                     Oid typmodin, Oid typmodout, char elemAlign, Oid collation)
{
    // The name is picked by makeArrayTypeName from the element's name and schema, and freed once
    // TypeCreate has used it.
    char *arrayName = makeArrayTypeName(typeName, typeNamespace);
    // arrayOid must be the one already stored in the element's row, so that the two rows point at
    // each other. An array has variable length and is aligned to 'd' if its elements are,
    // otherwise to 'i': an element with 'c' or 's' still gives 'i'.
    TypeCreate(arrayOid, arrayName, typeNamespace, InvalidOid, 0, GetUserId(), -1, 'b', 'A', false, delimiter,
               F_ARRAY_IN, F_ARRAY_OUT, F_ARRAY_RECV, F_ARRAY_SEND, typmodin, typmodout, F_ARRAY_TYPANALYZE,
               elemOid, true, InvalidOid, InvalidOid, nullptr, nullptr, false, elemAlign == 'd' ? 'd' : 'i', 'x',
               -1, 0, false, collation);
    pfree(arrayName);
}

// Raises an error unless the current user may create objects in the schema. DefineEnum and
// DefineRange call it before they write anything.
void require_create_on(Oid nspOid)
{
    AclResult aclresult = qx_namespace_aclcheck(nspOid, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(nspOid));
}

// Tells a completed type from a shell, a row that merely reserves the name and OID. An OID without
// a row is an error, reported under the caller's name.
bool type_is_defined(Oid typoid, const char *routine = __builtin_FUNCTION())
{
    HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typoid));
    if (tup == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for type %u", typoid);
    bool isnull;
    bool defined = DatumGetBool(type_attr(tup, Anum_qx_type_typisdefined, &isnull));
    ReleaseSysCache(tup);
    return defined;
}

// Maps an alignment word to its catalog letter, ignoring case. The qualified spellings are
// accepted because def_text may return a type name with its schema.
char parse_alignment(const char *routine, const char *a)
{
    if (qx_strcasecmp(a, "double") == 0 || qx_strcasecmp(a, "float8") == 0 ||
        qx_strcasecmp(a, "qx_catalog.float8") == 0)
        return 'd';
    if (qx_strcasecmp(a, "int4") == 0 || qx_strcasecmp(a, "qx_catalog.int4") == 0)
        return 'i';
    if (qx_strcasecmp(a, "int2") == 0 || qx_strcasecmp(a, "qx_catalog.int2") == 0)
        return 's';
    // The qualified form is bpchar and not char, since that is the catalog name a bare char stands
    // for when it is read as a type name.
    if (qx_strcasecmp(a, "char") == 0 || qx_strcasecmp(a, "qx_catalog.bpchar") == 0)
        return 'c';
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("alignment \"%s\" not recognized", a)));
    return 0;
}

// Maps a storage word to its catalog letter, ignoring case. An unknown word raises an error, so
// the final return is there for the compiler.
char parse_storage(const char *routine, const char *a)
{
    if (qx_strcasecmp(a, "plain") == 0)
        return 'p';
    if (qx_strcasecmp(a, "external") == 0)
        return 'e';
    if (qx_strcasecmp(a, "extended") == 0)
        return 'x';
    if (qx_strcasecmp(a, "main") == 0)
        return 'm';
    ereport_as(routine, ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("storage \"%s\" not recognized", a)));
    return 0;
}

} // namespace

// Creates a base type, or just a shell when no parameters are given. The path is: find or make the
// shell, sort the parameters into slots, work out each property, find the support functions and
// check their return types, then write the type and its array type. The shell comes first because
// the input and output functions must be declared with the type before the type is complete.
void DefineType(List *names, List *parameters)
{
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to create a base type")));
    char *typeName;
    Oid typeNamespace = QualifiedNameGetCreationNamespace(names, &typeName);

    Oid typoid = GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(typeName), ObjectIdGetDatum(typeNamespace));
    // A completed type holding the name may be an automatic array type. If it can be renamed out
    // of the way, the name is free and a new shell is made below; a shell that already exists is
    // kept and used.
    if (OidIsValid(typoid) && type_is_defined(typoid) && moveArrayTypeName(typoid, typeName, typeNamespace))
        typoid = InvalidOid;
    if (!OidIsValid(typoid)) {
        typoid = TypeShellMake(typeName, typeNamespace, GetUserId());
        // Makes the shell visible to the rest of this command, which looks up functions that take
        // or return it by OID.
        CommandCounterIncrement();
        if (parameters == NIL)
            return;
    } else if (parameters == NIL) {
        // CREATE TYPE without parameters just reserves a name, so any row already there makes it
        // an error.
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("type \"%s\" already exists", typeName)));
    }

    // The enumerators index both keywords and given, so the two lists must keep the same order. A
    // new attribute needs an entry at the same place in each.
    enum Attr { LIKE, INTERNALLENGTH, INPUT, OUTPUT, RECEIVE, SEND, TYPMOD_IN, TYPMOD_OUT, ANALYZE, CATEGORY,
                PREFERRED, DELIMITER, ELEMENT, DEFAULT, PASSEDBYVALUE, ALIGNMENT, STORAGE, COLLATABLE, NATTRS };
    static constexpr const char *keywords[NATTRS] = {
        "like", "internallength", "input", "output", "receive", "send", "typmod_in", "typmod_out", "analyze",
        "category", "preferred", "delimiter", "element", "default", "passedbyvalue", "alignment", "storage",
        "collatable"};
    DefElem *given[NATTRS] = {};
    for (ListItem *pl = list_head(parameters); pl != nullptr; pl = lnext(pl)) {
        auto *defel = (DefElem *) lfirst(pl);
        int which = -1;
        for (int i = 0; i < NATTRS; i++)
            if (qx_strcasecmp(defel->defname, keywords[i]) == 0)
                which = i;
        if (which < 0 && qx_strcasecmp(defel->defname, "analyse") == 0)
            which = ANALYZE;
        if (which < 0) {
            // An unknown attribute gives a warning and is skipped here; DefineRange treats the
            // same case as an error.
            ereport(WARNING, (errcode(ERRCODE_SYNTAX_ERROR),
                              errmsg("type attribute \"%s\" not recognized", defel->defname)));
            continue;
        }
        // An attribute given twice is refused, and the spellings analyse and analyze share one
        // slot.
        if (given[which] != nullptr)
            errorConflictingOptions();
        given[which] = defel;
    }

    int16 internalLength = -1;
    bool byValue = false;
    char alignment = 'i', storage = 'p';
    // LIKE is applied first and the explicit attributes after it, so an explicit one wins wherever
    // it stands in the command. If LIKE brings alignment 'd' and ALIGNMENT = int4 is also given,
    // the result is 'i'. Only these four properties are copied.
    if (given[LIKE] != nullptr) {
        HeapTuple likeType = typenameType(nullptr, defGetTypeName(given[LIKE]), nullptr);
        bool isnull;
        internalLength = DatumGetInt16(type_attr(likeType, Anum_qx_type_typlen, &isnull));
        byValue = DatumGetBool(type_attr(likeType, Anum_qx_type_typbyval, &isnull));
        alignment = DatumGetChar(type_attr(likeType, Anum_qx_type_typalign, &isnull));
        storage = DatumGetChar(type_attr(likeType, Anum_qx_type_typstorage, &isnull));
        ReleaseSysCache(likeType);
    }
    if (given[INTERNALLENGTH] != nullptr)
        internalLength = (int16) defGetTypeLength(given[INTERNALLENGTH]);
    List *fn[NATTRS] = {};
    for (int i : {INPUT, OUTPUT, RECEIVE, SEND, TYPMOD_IN, TYPMOD_OUT, ANALYZE})
        if (given[i] != nullptr)
            fn[i] = defGetQualifiedName(given[i]);
    char category = 'U';
    if (given[CATEGORY] != nullptr) {
        char *p = def_text(given[CATEGORY]);
        // Only the first character counts, and it must lie in 32 to 126. An empty string gives 0
        // here and is refused by the same test.
        category = p[0];
        if ((unsigned char) category < 32 || (unsigned char) category > 126)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("invalid type category \"%s\": must be simple ASCII", p)));
    }
    bool preferred = given[PREFERRED] != nullptr && defGetBoolean(given[PREFERRED]);
    char delimiter = given[DELIMITER] != nullptr ? def_text(given[DELIMITER])[0] : ',';
    Oid elemType = InvalidOid;
    if (given[ELEMENT] != nullptr) {
        elemType = typenameTypeId(nullptr, defGetTypeName(given[ELEMENT]));
        // Pseudo-types have no stored values, so they cannot be the elements of an array.
        if (get_typtype(elemType) == 'p')
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("array element type cannot be %s", format_type_be(elemType))));
    }
    char *defaultValue = given[DEFAULT] != nullptr ? def_text(given[DEFAULT]) : nullptr;
    if (given[PASSEDBYVALUE] != nullptr)
        byValue = defGetBoolean(given[PASSEDBYVALUE]);
    if (given[ALIGNMENT] != nullptr)
        alignment = parse_alignment(QX_FUNCNAME_MACRO, def_text(given[ALIGNMENT]));
    if (given[STORAGE] != nullptr)
        storage = parse_storage(QX_FUNCNAME_MACRO, def_text(given[STORAGE]));
    bool collatable = given[COLLATABLE] != nullptr && defGetBoolean(given[COLLATABLE]);

    if (fn[INPUT] == NIL)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("type input function must be specified")));
    if (fn[OUTPUT] == NIL)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("type output function must be specified")));
    // Stored modifiers can only come from the input function, so an output function alone would
    // have nothing to print.
    if (fn[TYPMOD_OUT] != NIL && fn[TYPMOD_IN] == NIL)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("type modifier output function is useless without a type modifier input function")));

    /*
     * Input and output functions written for the old placeholder type opaque
     * are found in that form too and given the real types, with a warning.
     */
    Oid inputOid = lookup_function(QX_FUNCNAME_MACRO, fn[INPUT], {{CSTRINGOID}, {CSTRINGOID, OIDOID, INT4OID}}, true);
    if (!OidIsValid(inputOid)) {
        inputOid = lookup_function(QX_FUNCNAME_MACRO, fn[INPUT], {{OPAQUEOID}, {OPAQUEOID, OIDOID, INT4OID}}, true);
        // If neither form exists, this last lookup is made for its error, which names the cstring
        // signature and not the opaque one.
        if (!OidIsValid(inputOid))
            (void) lookup_function(QX_FUNCNAME_MACRO, fn[INPUT], {{CSTRINGOID}}, false);
        ereport(WARNING, (errmsg("changing argument type of function %s from \"opaque\" to \"cstring\"",
                                 NameListToString(fn[INPUT]))));
        SetFunctionArgType(inputOid, 0, CSTRINGOID);
        // The function's row has just been changed, and its return type may be changed further
        // down. The increment makes this version visible, so that the later change starts from it.
        CommandCounterIncrement();
    }
    // Same pattern as for input, except that the argument wanted is the type itself. That works
    // because typoid is already known from the shell.
    Oid outputOid = lookup_function(QX_FUNCNAME_MACRO, fn[OUTPUT], {{typoid}}, true);
    if (!OidIsValid(outputOid)) {
        outputOid = lookup_function(QX_FUNCNAME_MACRO, fn[OUTPUT], {{OPAQUEOID}}, true);
        if (!OidIsValid(outputOid))
            (void) lookup_function(QX_FUNCNAME_MACRO, fn[OUTPUT], {{typoid}}, false);
        ereport(WARNING, (errmsg("changing argument type of function %s from \"opaque\" to %s",
                                 NameListToString(fn[OUTPUT]), format_type_be(typoid))));
        SetFunctionArgType(outputOid, 0, typoid);
        CommandCounterIncrement();
    }
    Oid receiveOid = fn[RECEIVE] != NIL ? lookup_function(QX_FUNCNAME_MACRO, fn[RECEIVE],
                                                          {{INTERNALOID}, {INTERNALOID, OIDOID, INT4OID}})
                                        : InvalidOid;
    Oid sendOid = fn[SEND] != NIL ? lookup_function(QX_FUNCNAME_MACRO, fn[SEND], {{typoid}}) : InvalidOid;
    // An input function written before the type existed may return opaque, and it is switched to
    // the real type. Any other type than the new one is an error, since the function would yield
    // values of a different type.
    if (get_func_rettype(inputOid) == OPAQUEOID) {
        ereport(WARNING, (errmsg("changing return type of function %s from \"opaque\" to %s",
                                 NameListToString(fn[INPUT]), typeName)));
        SetFunctionReturnType(inputOid, typoid);
        CommandCounterIncrement();
    } else if (get_func_rettype(inputOid) != typoid)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("type input function %s must return type %s", NameListToString(fn[INPUT]), typeName)));
    if (get_func_rettype(outputOid) == OPAQUEOID) {
        ereport(WARNING, (errmsg("changing return type of function %s from \"opaque\" to \"cstring\"",
                                 NameListToString(fn[OUTPUT]))));
        SetFunctionReturnType(outputOid, CSTRINGOID);
        CommandCounterIncrement();
    } else if (get_func_rettype(outputOid) != CSTRINGOID)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("type output function %s must return type \"cstring\"", NameListToString(fn[OUTPUT]))));
    // Receive and send get no opaque treatment: their return types must already be right, the type
    // itself for receive and bytea for send.
    if (OidIsValid(receiveOid) && get_func_rettype(receiveOid) != typoid)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("type receive function %s must return type %s", NameListToString(fn[RECEIVE]),
                               typeName)));
    if (OidIsValid(sendOid) && get_func_rettype(sendOid) != BYTEAOID)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("type send function %s must return type \"bytea\"", NameListToString(fn[SEND]))));
    Oid typmodinOid = InvalidOid, typmodoutOid = InvalidOid, analyzeOid = InvalidOid;
    if (fn[TYPMOD_IN] != NIL) {
        // The modifier arrives as an array of strings and must come out as one integer. The output
        // function below goes the other way, from integer to text.
        typmodinOid = lookup_function(QX_FUNCNAME_MACRO, fn[TYPMOD_IN], {{CSTRINGARRAYOID}});
        if (get_func_rettype(typmodinOid) != INT4OID)
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("typmod_in function %s must return type \"integer\"",
                                   NameListToString(fn[TYPMOD_IN]))));
    }
    if (fn[TYPMOD_OUT] != NIL) {
        typmodoutOid = lookup_function(QX_FUNCNAME_MACRO, fn[TYPMOD_OUT], {{INT4OID}});
        if (get_func_rettype(typmodoutOid) != CSTRINGOID)
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("typmod_out function %s must return type \"cstring\"",
                                   NameListToString(fn[TYPMOD_OUT]))));
    }
    if (fn[ANALYZE] != NIL) {
        analyzeOid = lookup_function(QX_FUNCNAME_MACRO, fn[ANALYZE], {{INTERNALOID}});
        if (get_func_rettype(analyzeOid) != BOOLOID)
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("type analyze function %s must return type \"boolean\"",
                                   NameListToString(fn[ANALYZE]))));
    }

    // Taken before TypeCreate, since the type's row records its array type although that row is
    // written afterwards.
    Oid arrayOid = AssignTypeArrayOid();
    Oid collation = collatable ? DEFAULT_COLLATION_OID : InvalidOid;
    // The result is not used: typoid goes on to name the element of the array type. This relies on
    // the type being completed under the OID its shell already had.
    TypeCreate(InvalidOid, typeName, typeNamespace, InvalidOid, 0, GetUserId(), internalLength, 'b', category,
               preferred, delimiter, inputOid, outputOid, receiveOid, sendOid, typmodinOid, typmodoutOid, analyzeOid,
               elemType, false, arrayOid, InvalidOid, defaultValue, nullptr, byValue, alignment, storage, -1, 0,
               false, collation);
    make_array_type(arrayOid, typeName, typeNamespace, typoid, delimiter, typmodinOid, typmodoutOid, alignment,
                    collation);
}

// Creates an enum type, its labels and its array type. The labels need the type's OID, so they
// follow TypeCreate.
void DefineEnum(CreateEnumStmt *stmt)
{
    char *enumName;
    Oid enumNamespace = QualifiedNameGetCreationNamespace(stmt->type_name, &enumName);
    require_create_on(enumNamespace);
    Oid old_type_oid = GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(enumName), ObjectIdGetDatum(enumNamespace));
    if (OidIsValid(old_type_oid) && !moveArrayTypeName(old_type_oid, enumName, enumNamespace))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("type \"%s\" already exists", enumName)));
    Oid arrayOid = AssignTypeArrayOid();
    // An enum value is stored as an OID: its length is sizeof(Oid), and it is passed by value with
    // integer alignment and plain storage. The input, output, receive and send functions are
    // shared by all enums made here.
    Oid enumTypeOid = TypeCreate(InvalidOid, enumName, enumNamespace, InvalidOid, 0, GetUserId(), sizeof(Oid), 'e',
                                 'E', false, ',', F_ENUM_IN, F_ENUM_OUT, F_ENUM_RECV, F_ENUM_SEND, InvalidOid,
                                 InvalidOid, InvalidOid, InvalidOid, false, arrayOid, InvalidOid, nullptr, nullptr,
                                 true, 'i', 'p', -1, 0, false, InvalidOid);
    EnumValuesCreate(enumTypeOid, stmt->labels);
    make_array_type(arrayOid, enumName, enumNamespace, enumTypeOid, ',', InvalidOid, InvalidOid, 'i', InvalidOid);
}

// The enum counterpart of checkDomainOwner, again testing the kind before the owner.
void checkEnumOwner(HeapTuple tup)
{
    bool isnull;
    Oid typoid = HeapTupleGetOid(tup);
    if (DatumGetChar(type_attr(tup, Anum_qx_type_typtype, &isnull)) != 'e')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("%s is not an enum", format_type_be(typoid))));
    if (!qx_type_ownercheck(typoid, GetUserId()))
        aclcheck_error_type(ACLCHECK_NOT_OWNER, typoid);
}

// Adds one label to an existing enum, before or after a neighbour if one is named. Kind and
// ownership are checked first; placing the label is left to AddEnumLabel.
void AlterEnum(AlterEnumStmt *stmt)
{
    Oid enum_type_oid = typenameTypeId(nullptr, makeTypeNameFromNameList(stmt->type_name));
    HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(enum_type_oid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for type %u", enum_type_oid);
    checkEnumOwner(tup);
    ReleaseSysCache(tup);
    AddEnumLabel(enum_type_oid, stmt->new_label, stmt->neighbor_label, stmt->after_neighbor);
}

namespace {

// Finds the btree operator class that orders the range's bounds. A named class must take the
// subtype as it is or through a binary-compatible type, because bounds are passed to its functions
// unconverted. Without a name, the subtype's default class is used, and having none is an error.
Oid findRangeSubOpclass(List *opcname, Oid subtype)
{
    if (opcname != NIL) {
        Oid opcid = get_opclass_oid(BTREE_AM_OID, opcname, false);
        Oid opInputType = get_opclass_input_type(opcid);
        if (!IsBinaryCoercible(subtype, opInputType))
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("operator class \"%s\" does not accept data type %s", NameListToString(opcname),
                                   format_type_be(subtype))));
        return opcid;
    }
    Oid opcid = GetDefaultOpClass(subtype, BTREE_AM_OID);
    if (!OidIsValid(opcid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("data type %s has no default operator class for access method \"%s\"",
                               format_type_be(subtype), "btree"),
                        errhint("You must specify an operator class for the range type or define a default operator "
                                "class for the subtype.")));
    return opcid;
}

void require_execute(Oid procOid)
{
    AclResult aclresult = qx_proc_aclcheck(procOid, GetUserId(), ACL_EXECUTE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_PROC, get_func_name(procOid));
}

// Finds the function that brings a range of this type into its standard form. It must take and
// return the range type, so it can only be declared once the shell exists, and it must be
// immutable, because equal ranges have to come out the same each time.
Oid findRangeCanonicalFunction(List *procname, Oid typeOid)
{
    Oid argList[1] = {typeOid};
    Oid procOid = LookupFuncName(procname, 1, argList, true);
    if (!OidIsValid(procOid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("function %s does not exist", func_signature_string(procname, 1, NIL, argList))));
    if (get_func_rettype(procOid) != typeOid)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("range canonical function %s must return range type",
                               func_signature_string(procname, 1, NIL, argList))));
    if (func_volatile(procOid) != 'i')
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("range canonical function %s must be immutable",
                               func_signature_string(procname, 1, NIL, argList))));
    // Checked against the user creating the type, since the function will be called as part of the
    // type's own work.
    require_execute(procOid);
    return procOid;
}

// Finds the function that gives the distance between two subtype values as a double. As with the
// canonical function, it must be immutable and the creating user must be allowed to run it.
Oid findRangeSubtypeDiffFunction(List *procname, Oid subtype)
{
    Oid argList[2] = {subtype, subtype};
    Oid procOid = LookupFuncName(procname, 2, argList, true);
    if (!OidIsValid(procOid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("function %s does not exist", func_signature_string(procname, 2, NIL, argList))));
    if (get_func_rettype(procOid) != FLOAT8OID)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("range subtype diff function %s must return type double precision",
                               func_signature_string(procname, 2, NIL, argList))));
    if (func_volatile(procOid) != 'i')
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("range subtype diff function %s must be immutable",
                               func_signature_string(procname, 2, NIL, argList))));
    require_execute(procOid);
    return procOid;
}

// Creates the two functions, named after the range type, that build a range from its bounds: one
// takes lower and upper, the other adds a text argument.
void makeRangeConstructors(const char *name, Oid nmspace, Oid rangeOid, Oid subtype)
{
    static const char *const prosrc[2] = {"range_constructor2", "range_constructor3"};
    static const int pronargs[2] = {2, 3};
    Oid constructorArgTypes[3] = {subtype, subtype, TEXTOID};
    ObjectAddress referenced{TypeRelationId, rangeOid, 0};
    for (int i = 0; i < 2; i++) {
        // pronargs cuts the shared argument list to length: the first turn uses subtype, subtype
        // and the second adds text. prosrc must keep the same order as pronargs.
        oidvector *constructorArgTypesVector = buildoidvector(constructorArgTypes, pronargs[i]);
        Oid procOid = ProcedureCreate(name, nmspace, false, false, rangeOid, BOOTSTRAP_SUPERUSERID,
                                      INTERNALlanguageId, F_FMGR_INTERNAL_VALIDATOR, prosrc[i], nullptr, false,
                                      false, false, false, false, 'i', constructorArgTypesVector, (Datum) 0,
                                      (Datum) 0, (Datum) 0, NIL, (Datum) 0, 1.0, 0.0);
        /* The constructors go with the type and cannot be dropped alone. */
        ObjectAddress myself{ProcedureRelationId, procOid, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_INTERNAL);
    }
}

} // namespace

// Creates a range type from its parameters, with its array type and constructor functions. A shell
// is made first if there is none, since a canonical function has to name the range type in its
// signature.
void DefineRange(CreateRangeStmt *stmt)
{
    char *typeName;
    Oid typeNamespace = QualifiedNameGetCreationNamespace(stmt->type_name, &typeName);
    require_create_on(typeNamespace);
    Oid typoid = GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(typeName), ObjectIdGetDatum(typeNamespace));
    if (OidIsValid(typoid) && type_is_defined(typoid)) {
        // A completed type in the way is an error unless it is an automatic array type that can be
        // renamed. A shell skips this block and is used as it stands.
        if (moveArrayTypeName(typoid, typeName, typeNamespace))
            typoid = InvalidOid;
        else
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("type \"%s\" already exists", typeName)));
    }
    if (!OidIsValid(typoid)) {
        typoid = TypeShellMake(typeName, typeNamespace, GetUserId());
        CommandCounterIncrement();
    }

    enum Opt { SUBTYPE, SUBTYPE_OPCLASS, COLLATION, CANONICAL, SUBTYPE_DIFF, NOPTS };
    static constexpr const char *keywords[NOPTS] = {"subtype", "subtype_opclass", "collation", "canonical",
                                                    "subtype_diff"};
    // Slots are filled as in DefineType, so the checks below do not depend on the order the
    // options were written in.
    DefElem *given[NOPTS] = {};
    for (ListItem *lc = list_head(stmt->params); lc != nullptr; lc = lnext(lc)) {
        auto *defel = (DefElem *) lfirst(lc);
        int which = -1;
        for (int i = 0; i < NOPTS; i++)
            if (qx_strcasecmp(defel->defname, keywords[i]) == 0)
                which = i;
        if (which < 0)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("type attribute \"%s\" not recognized", defel->defname)));
        if (given[which] != nullptr)
            errorConflictingOptions();
        given[which] = defel;
    }
    if (given[SUBTYPE] == nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("type attribute \"subtype\" is required")));
    Oid rangeSubtype = typenameTypeId(nullptr, defGetTypeName(given[SUBTYPE]));
    if (get_typtype(rangeSubtype) == 'p')
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("range subtype cannot be %s", format_type_be(rangeSubtype))));

    Oid rangeSubOpclass =
        findRangeSubOpclass(given[SUBTYPE_OPCLASS] != nullptr ? defGetQualifiedName(given[SUBTYPE_OPCLASS]) : NIL,
                            rangeSubtype);
    Oid rangeCollation = InvalidOid;
    // A collatable subtype gets the collation named or, failing that, its own. Naming one for any
    // other subtype is an error, so the option is not silently ignored.
    if (type_is_collatable(rangeSubtype)) {
        rangeCollation = given[COLLATION] != nullptr
                             ? get_collation_oid(defGetQualifiedName(given[COLLATION]), false)
                             : get_typcollation(rangeSubtype);
    } else if (given[COLLATION] != nullptr) {
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("range collation specified but subtype does not support collation")));
    }
    // typoid is still the shell's OID here, which is what the canonical function was declared
    // with.
    Oid rangeCanonical = given[CANONICAL] != nullptr
                             ? findRangeCanonicalFunction(defGetQualifiedName(given[CANONICAL]), typoid)
                             : InvalidOid;
    Oid rangeSubtypeDiff = given[SUBTYPE_DIFF] != nullptr
                               ? findRangeSubtypeDiffFunction(defGetQualifiedName(given[SUBTYPE_DIFF]), rangeSubtype)
                               : InvalidOid;
    int16 subtyplen;
    bool subtypbyval;
    char subtypalign;
    get_typlenbyvalalign(rangeSubtype, &subtyplen, &subtypbyval, &subtypalign);
    // The bounds sit inside the range value, so a subtype aligned to 'd' needs the whole value
    // aligned that way. Smaller alignments are raised to 'i'.
    char alignment = subtypalign == 'd' ? 'd' : 'i';

    Oid arrayOid = AssignTypeArrayOid();
    typoid = TypeCreate(InvalidOid, typeName, typeNamespace, InvalidOid, 0, GetUserId(), -1, 'r', 'R', false, ',',
                        F_RANGE_IN, F_RANGE_OUT, F_RANGE_RECV, F_RANGE_SEND, InvalidOid, InvalidOid,
                        F_RANGE_TYPANALYZE, InvalidOid, false, arrayOid, InvalidOid, nullptr, nullptr, false,
                        alignment, 'x', -1, 0, false, InvalidOid);
    // The range entry is keyed by the OID from TypeCreate. It has to exist for RemoveTypeById to
    // find when the type is dropped.
    RangeCreate(typoid, rangeSubtype, rangeCollation, rangeSubOpclass, rangeCanonical, rangeSubtypeDiff);
    make_array_type(arrayOid, typeName, typeNamespace, typoid, ',', InvalidOid, InvalidOid, alignment, InvalidOid);
    makeRangeConstructors(typeName, typeNamespace, typoid, rangeSubtype);
}

// Creates a standalone composite type by building a CREATE TABLE statement without constraints,
// parents or storage options and running it with relation kind 'c'. The row type is then made
// along with the relation.
Oid DefineCompositeType(RangeVar *typevar, List *coldeflist)
{
    CreateStmt *createStmt = makeNode(CreateStmt);
    createStmt->relation = typevar;
    createStmt->tableElts = coldeflist;
    createStmt->inhRelations = NIL;
    createStmt->constraints = NIL;
    createStmt->options = list_make1(defWithOids(false));
    createStmt->oncommit = COMMIT_ACTION_NONE;
    createStmt->tablespacename = nullptr;
    createStmt->if_not_exists = false;

    // The schema is settled here, ahead of DefineRelation, because the name test that follows
    // needs it.
    Oid typeNamespace = RangeVarGetAndCheckCreationNamespace(createStmt->relation, NoLock, nullptr);
    RangeVarAdjustRelationPersistence(createStmt->relation, typeNamespace);
    Oid old_type_oid = GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(createStmt->relation->relname),
                                       ObjectIdGetDatum(typeNamespace));
    // Tested in advance so that a clash is reported in terms of a type, and so that an automatic
    // array type can still give up the name.
    if (OidIsValid(old_type_oid) && !moveArrayTypeName(old_type_oid, createStmt->relation->relname, typeNamespace))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("type \"%s\" already exists", createStmt->relation->relname)));
    return DefineRelation(createStmt, 'c', InvalidOid);
}

/* ---------------------------------------------------------------------
 * Rename, owner and schema changes
 * --------------------------------------------------------------------- */

namespace {

/* A table's row type (or standalone composite type) and automatic array type refusals, and the domain check. */
void check_alterable_type(const char *routine, HeapTuple tup, Oid typeOid, bool isDomainCmd, bool quoteNotDomain)
{
    bool isnull;
    char typtype = DatumGetChar(type_attr(tup, Anum_qx_type_typtype, &isnull));
    // The two branches differ only in whether the name is quoted: RenameType passes true and
    // AlterTypeOwner false.
    if (isDomainCmd && typtype != 'd') {
        if (quoteNotDomain)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a domain", format_type_be(typeOid))));
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("%s is not a domain", format_type_be(typeOid))));
    }
    Oid typrelid = type_oid_at(tup, Anum_qx_type_typrelid);
    // A type of kind 'c' belongs either to a standalone composite type or to a table; the
    // relation's kind tells which. A table's row type has to follow its table, so it cannot be
    // altered by itself.
    if (typtype == 'c' && get_rel_relkind(typrelid) != 'c')
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("%s is a table's row type", format_type_be(typeOid)),
                    errhint("Use ALTER TABLE instead.")));
    Oid typelem = type_oid_at(tup, Anum_qx_type_typelem);
    // An element type alone does not make an array type, since a base type can also be declared
    // with ELEMENT. Only if the element's recorded array type is this very type was it made
    // automatically.
    if (OidIsValid(typelem) && get_array_type(typelem) == typeOid)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot alter array type %s", format_type_be(typeOid)),
             errhint("You can alter type %s, which will alter the array type as well.", format_type_be(typelem))));
}

// True for a composite type created as such, false for a table's row type. In both cases the type
// kind is 'c', so the relation has to be consulted.
bool is_standalone_composite(HeapTuple tup)
{
    bool isnull;
    return DatumGetChar(type_attr(tup, Anum_qx_type_typtype, &isnull)) == 'c' &&
           get_rel_relkind(type_oid_at(tup, Anum_qx_type_typrelid)) == 'c';
}

/* Sets the owner column and rewrites the access-control list for the new owner. */
void set_type_owner(Relation rel, HeapTuple tup, Oid newOwnerId)
{
    bool isnull;
    Oid oldOwnerId = DatumGetObjectId(type_attr(tup, Anum_qx_type_typowner, &isnull));
    Datum values[Natts_qx_type] = {};
    bool nulls[Natts_qx_type] = {};
    bool repl[Natts_qx_type] = {};
    values[Anum_qx_type_typowner - 1] = ObjectIdGetDatum(newOwnerId);
    repl[Anum_qx_type_typowner - 1] = true;
    // The list is null while no rights have been granted explicitly; it is then left null and just
    // the owner column changes.
    Datum aclDatum = heap_getattr(tup, Anum_qx_type_typacl, RelationGetDescr(rel), &isnull);
    if (!isnull) {
        /* Rights granted by or to the old owner pass to the new one, as relation and function owner changes do. */
        Acl *newAcl = aclnewowner(DatumGetAclP(aclDatum), oldOwnerId, newOwnerId);
        values[Anum_qx_type_typacl - 1] = PointerGetDatum(newAcl);
        repl[Anum_qx_type_typacl - 1] = true;
    }
    HeapTuple newtup = heap_modify_tuple(tup, RelationGetDescr(rel), values, nulls, repl);
    simple_heap_update(rel, &tup->t_self, newtup);
    CatalogUpdateIndexes(rel, newtup);
}

} // namespace

// Renames a type or domain after checking the owner and refusing table row types and automatic
// array types.
void RenameType(RenameStmt *stmt)
{
    TypeName *typname = makeTypeNameFromNameList(stmt->object_name);
    Oid typeOid = typenameTypeId(nullptr, typname);
    Relation rel = heap_open(TypeRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy1(TYPE_BY_OID, ObjectIdGetDatum(typeOid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typeOid);
    if (!qx_type_ownercheck(typeOid, GetUserId()))
        aclcheck_error_type(ACLCHECK_NOT_OWNER, typeOid);
    // The domain test applies only when the command was ALTER DOMAIN; ALTER TYPE may name a domain
    // as well.
    check_alterable_type(QX_FUNCNAME_MACRO, tup, typeOid, stmt->objkind == OBJECT_DOMAIN, true);
    bool isnull;
    /* A composite type's relation is renamed, and its row type with it. */
    if (is_standalone_composite(tup))
        RenameRelationInternal(type_oid_at(tup, Anum_qx_type_typrelid), stmt->new_name);
    else
        RenameTypeInternal(typeOid, stmt->new_name,
                           DatumGetObjectId(type_attr(tup, Anum_qx_type_typnamespace, &isnull)));
    heap_close(rel, RowExclusiveLock);
}

// Changes the owner of a type and of its array type without any permission check, so the caller
// must have made those. hasDependEntry tells whether the type has an owner dependency of its own
// to move.
void AlterTypeOwnerInternal(Oid typeOid, Oid newOwnerId, bool hasDependEntry)
{
    Relation rel = heap_open(TypeRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy1(TYPE_BY_OID, ObjectIdGetDatum(typeOid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typeOid);
    set_type_owner(rel, tup, newOwnerId);
    if (hasDependEntry)
        changeDependencyOnOwner(TypeRelationId, typeOid, newOwnerId);
    // tup is the row as it was before the update, which does no harm here: the array type column
    // is not changed by it.
    Oid arrayOid = type_oid_at(tup, Anum_qx_type_typarray);
    if (OidIsValid(arrayOid))
        AlterTypeOwnerInternal(arrayOid, newOwnerId, false);
    heap_close(rel, RowExclusiveLock);
}

// Changes the owner by command. The rights are checked here, and the work is then passed on by
// kind: a standalone composite type goes through its relation, while any other is updated directly
// and its array type with it.
void AlterTypeOwner(List *names, Oid newOwnerId, ObjectKind objecttype)
{
    TypeName *typname = makeTypeNameFromNameList(names);
    Relation rel = heap_open(TypeRelationId, RowExclusiveLock);
    HeapTuple found = LookupTypeName(nullptr, typname, nullptr);
    if (found == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("type \"%s\" does not exist", TypeNameToString(typname))));
    Oid typeOid = HeapTupleGetOid(found);
    ReleaseSysCache(found);
    HeapTuple tup = SearchSysCacheCopy1(TYPE_BY_OID, ObjectIdGetDatum(typeOid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typeOid);
    check_alterable_type(QX_FUNCNAME_MACRO, tup, typeOid, objecttype == OBJECT_DOMAIN, false);
    bool isnull;
    Oid oldOwner = DatumGetObjectId(type_attr(tup, Anum_qx_type_typowner, &isnull));
    // Giving a type to its present owner does nothing, and the permission checks are skipped with
    // it.
    if (oldOwner != newOwnerId) {
        // Anyone but a superuser must own the type and be a member of the new owner's role. The
        // new owner, not the current user, must have CREATE on the schema, as if that role had
        // made the type there itself.
        if (!superuser()) {
            if (!qx_type_ownercheck(typeOid, GetUserId()))
                aclcheck_error_type(ACLCHECK_NOT_OWNER, typeOid);
            check_is_member_of_role(GetUserId(), newOwnerId);
            Oid nsp = DatumGetObjectId(type_attr(tup, Anum_qx_type_typnamespace, &isnull));
            AclResult aclresult = qx_namespace_aclcheck(nsp, newOwnerId, ACL_CREATE);
            if (aclresult != ACLCHECK_OK)
                aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(nsp));
        }
        if (is_standalone_composite(tup)) {
            /* The relation's owner change moves the row type and its array with it; rights were checked here. */
            ATExecChangeOwner(type_oid_at(tup, Anum_qx_type_typrelid), newOwnerId, true, AccessExclusiveLock);
        } else {
            set_type_owner(rel, tup, newOwnerId);
            changeDependencyOnOwner(TypeRelationId, typeOid, newOwnerId);
            Oid arrayOid = type_oid_at(tup, Anum_qx_type_typarray);
            if (OidIsValid(arrayOid))
                AlterTypeOwnerInternal(arrayOid, newOwnerId, false);
        }
    }
    heap_close(rel, RowExclusiveLock);
}

// Moves a type, and with it its array type, to another schema and returns the old schema's OID. It
// checks no ownership, so callers must. isImplicitArray marks the inner call for an array type;
// errorOnTableType decides whether a table's row type is refused or moved along.
Oid AlterTypeNamespaceInternal(Oid typeOid, Oid nspOid, bool isImplicitArray, bool errorOnTableType)
{
    Relation rel = heap_open(TypeRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy1(TYPE_BY_OID, ObjectIdGetDatum(typeOid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typeOid);
    bool isnull;
    // The old schema is read before the update, since the constraint, relation and dependency
    // changes below and the return value need it.
    Oid oldNspOid = DatumGetObjectId(type_attr(tup, Anum_qx_type_typnamespace, &isnull));
    Oid arrayOid = type_oid_at(tup, Anum_qx_type_typarray);
    char typtype = DatumGetChar(type_attr(tup, Anum_qx_type_typtype, &isnull));
    const char *typname = NameStr(*DatumGetName(type_attr(tup, Anum_qx_type_typname, &isnull)));
    CheckSetNamespace(oldNspOid, nspOid, TypeRelationId, typeOid);
    // Tested before the write so that the user gets a message naming type and schema and not a
    // unique index failure.
    if (OidIsValid(GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(typname), ObjectIdGetDatum(nspOid))))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("type \"%s\" already exists in schema \"%s\"", typname, get_namespace_name(nspOid))));
    // Splits kind 'c' in two. A standalone composite type brings its relation row along; a table's
    // row type, allowed when errorOnTableType is false, has just its type row changed here.
    bool isCompositeType = typtype == 'c' && get_rel_relkind(type_oid_at(tup, Anum_qx_type_typrelid)) == 'c';
    if (typtype == 'c' && !isCompositeType && errorOnTableType)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("%s is a table's row type", format_type_be(typeOid)),
                        errhint("Use ALTER TABLE instead.")));

    Datum values[Natts_qx_type] = {};
    bool nulls[Natts_qx_type] = {};
    bool repl[Natts_qx_type] = {};
    values[Anum_qx_type_typnamespace - 1] = ObjectIdGetDatum(nspOid);
    repl[Anum_qx_type_typnamespace - 1] = true;
    HeapTuple newtup = heap_modify_tuple(tup, RelationGetDescr(rel), values, nulls, repl);
    simple_heap_update(rel, &tup->t_self, newtup);
    CatalogUpdateIndexes(rel, newtup);
    // Constraint rows carry a schema of their own, so a domain's constraints have to move with it.
    if (typtype == 'd')
        AlterConstraintNamespaces(typeOid, oldNspOid, nspOid, true);
    if (isCompositeType) {
        /* The composite type's relation row moves too; its schema dependency is the type's. */
        Relation classRel = heap_open(RelationRelationId, RowExclusiveLock);
        AlterRelationNamespaceInternal(classRel, type_oid_at(tup, Anum_qx_type_typrelid), oldNspOid, nspOid, false);
        heap_close(classRel, RowExclusiveLock);
    }
    // Exactly one schema dependency is expected to change. An array type has none of its own and
    // depends on its element, and a table's row type goes with its table, so both are left out.
    if ((isCompositeType || typtype != 'c') && !isImplicitArray &&
        changeDependencyFor(TypeRelationId, typeOid, NamespaceRelationId, oldNspOid, nspOid) != 1)
        elog(ERROR, "failed to change schema dependency for type %s", format_type_be(typeOid));
    heap_close(rel, RowExclusiveLock);
    // Makes the changes visible before the array type is moved by the next call, which reads and
    // updates the catalog again.
    CommandCounterIncrement();
    if (OidIsValid(arrayOid))
        AlterTypeNamespaceInternal(arrayOid, nspOid, true, true);
    return oldNspOid;
}

// Entry point by OID: adds the owner check and refuses automatic array types, then moves the type
// with table row types refused. Returns the old schema's OID.
Oid AlterTypeNamespace_oid(Oid typeOid, Oid nspOid)
{
    if (!qx_type_ownercheck(typeOid, GetUserId()))
        aclcheck_error_type(ACLCHECK_NOT_OWNER, typeOid);
    HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typeOid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typeOid);
    Oid typelem = type_oid_at(tup, Anum_qx_type_typelem);
    // typelem was copied out first, so the cached row is not needed for the test and message
    // below.
    ReleaseSysCache(tup);
    if (OidIsValid(typelem) && get_array_type(typelem) == typeOid)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot alter array type %s", format_type_be(typeOid)),
                        errhint("You can alter type %s, which will alter the array type as well.",
                                format_type_be(typelem))));
    return AlterTypeNamespaceInternal(typeOid, nspOid, false, true);
}

// Entry point by name. Turns the type and schema names into OIDs and, for ALTER DOMAIN, insists on
// a domain; ownership is checked in AlterTypeNamespace_oid.
Oid AlterTypeNamespace(List *names, const char *newschema, ObjectKind objecttype)
{
    Oid typeOid = typenameTypeId(nullptr, makeTypeNameFromNameList(names));
    if (objecttype == OBJECT_DOMAIN && get_typtype(typeOid) != 'd')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("%s is not a domain", format_type_be(typeOid))));
    Oid nspOid = LookupCreationNamespace(newschema);
    return AlterTypeNamespace_oid(typeOid, nspOid);
}
