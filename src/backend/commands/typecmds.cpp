/*
 * Type definition commands, the removal of type rows, and the list of
 * constraints that every value of a domain must pass.
 */
#include "corvex.h"

#include "commands/typecmds.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/xact.h"
#include "catalog/catalog_column.h"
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
#include "catalog/catalog.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "access/htup.h"
#include "utils/elog.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace {

constexpr Oid ConstraintTypidIndexId = 2666;
constexpr RegProcedure F_OIDEQ = 184;
constexpr int Anum_type_typtype = catalog_column(Schema_qx_type, "typtype");
constexpr int Anum_type_typnotnull = catalog_column(Schema_qx_type, "typnotnull");
constexpr int Anum_type_typbasetype = catalog_column(Schema_qx_type, "typbasetype");

} // namespace

List *GetDomainConstraints(Oid typeOid)
{
    List *result = NIL;
    bool notNull = false;
    Relation conRel = heap_open(ConstraintRelationId, AccessShareLock);
    for (;;) {
        HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typeOid));
        if (tup == nullptr)
            elog(ERROR, "cache lookup failed for type %u", typeOid);
        bool isnull;
        char typtype = DatumGetChar(SysCacheGetAttr(TYPE_BY_OID, tup, Anum_type_typtype, &isnull));
        if (typtype != 'd') {
            ReleaseSysCache(tup);
            break;
        }
        if (DatumGetBool(SysCacheGetAttr(TYPE_BY_OID, tup, Anum_type_typnotnull, &isnull)))
            notNull = true;
        Oid baseType = DatumGetObjectId(SysCacheGetAttr(TYPE_BY_OID, tup, Anum_type_typbasetype, &isnull));
        ReleaseSysCache(tup);

        ScanKeyData key;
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
            if (isnull)
                elog(ERROR, "domain \"%s\" constraint \"%s\" has NULL conbin", format_type_be(typeOid), conname);
            Expr *check = expression_planner((Expr *) stringToNode(text_to_cstring(DatumGetTextP(bin))));
            auto *item = (DomainCheckEntry *) newNode(sizeof(DomainCheckEntry), T_DomainConstraintEvalState);
            item->constraintType = DOM_CONSTRAINT_CHECK;
            item->name = pstrdup(conname);
            item->check = ExecInitExpr(check, nullptr);
            level = lcons(item, level);
        }
        systable_endscan(scan);
        result = list_concat(level, result);
        typeOid = baseType;
    }
    heap_close(conRel, AccessShareLock);
    if (notNull) {
        auto *item = (DomainCheckEntry *) newNode(sizeof(DomainCheckEntry), T_DomainConstraintEvalState);
        item->constraintType = DOM_CONSTRAINT_NOTNULL;
        item->name = pstrdup("NOT NULL");
        item->check = nullptr;
        result = lcons(item, result);
    }
    return result;
}

Oid AssignTypeArrayOid()
{
    /* TODO(standin:binary_upgrade): the preset binary_upgrade_next_array_qx_type_oid of a binary upgrade. */
    if (IsBinaryUpgrade)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("binary upgrade is not supported yet")));
    Relation pg_type = heap_open(TypeRelationId, AccessShareLock);
    Oid type_array_oid = GetNewOid(pg_type);
    heap_close(pg_type, AccessShareLock);
    return type_array_oid;
}

void RemoveTypeById(Oid typeOid)
{
    Relation relation = heap_open(TypeRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typeOid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typeOid);
    bool isnull;
    char typtype = DatumGetChar(SysCacheGetAttr(TYPE_BY_OID, tup, Anum_type_typtype, &isnull));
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

Oid type_oid_at(HeapTuple tup, int attnum)
{
    bool isnull;
    return DatumGetObjectId(SysCacheGetAttr(TYPE_BY_OID, tup, attnum, &isnull));
}

constexpr int Anum_type_typname = catalog_column(Schema_qx_type, "typname");
constexpr int Anum_type_typnamespace = catalog_column(Schema_qx_type, "typnamespace");
constexpr int Anum_type_typowner = catalog_column(Schema_qx_type, "typowner");
constexpr int Anum_type_typlen = catalog_column(Schema_qx_type, "typlen");
constexpr int Anum_type_typbyval = catalog_column(Schema_qx_type, "typbyval");
constexpr int Anum_type_typcategory = catalog_column(Schema_qx_type, "typcategory");
constexpr int Anum_type_typdelim = catalog_column(Schema_qx_type, "typdelim");
constexpr int Anum_type_typalign = catalog_column(Schema_qx_type, "typalign");
constexpr int Anum_type_typstorage = catalog_column(Schema_qx_type, "typstorage");
constexpr int Anum_type_typtypmod = catalog_column(Schema_qx_type, "typtypmod");
constexpr int Anum_type_typdefault = catalog_column(Schema_qx_type, "typdefault");
constexpr int Anum_type_typdefaultbin = catalog_column(Schema_qx_type, "typdefaultbin");
constexpr Oid F_DOMAIN_IN = 2597;
constexpr Oid F_DOMAIN_RECV = 2598;

/* The type row of the domain named by names, copied for update; checks kind and owner. */
HeapTuple domain_row_for_update(Relation typrel, List *names, Oid *domainoid)
{
    TypeName *typname = makeTypeNameFromNameList(names);
    *domainoid = typenameTypeId(nullptr, typname);
    HeapTuple tup = SearchSysCacheCopy1(TYPE_BY_OID, ObjectIdGetDatum(*domainoid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for type %u", *domainoid);
    (void) typrel;
    checkDomainOwner(tup);
    return tup;
}

/* The stored text of a default or check expression, deparsed for the domain name. */
char *deparse_for_domain(Node *expr, const char *domainName)
{
    return deparse_expression(expr, deparse_context_for(domainName, InvalidOid), false, false);
}

/* Inside a domain check only VALUE names something; any other column reference is a table reference. */
Node *refuse_column_reference(ParseState *, ColumnRef *cref)
{
    if (list_length(cref->fields) == 1 && IsA(linitial(cref->fields), String) &&
        strcmp(strVal(linitial(cref->fields)), "value") == 0)
        return nullptr;
    ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                    errmsg("cannot use table references in domain check constraint")));
    return nullptr;
}

bool is_null_const(Node *expr)
{
    return expr == nullptr || (IsA(expr, Const) && ((Const *) expr)->constisnull);
}

[[noreturn]] void refuse_constraint_kind(ConstraintKind kind)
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
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("specifying constraint deferrability not supported for domains")));
        break;
    default:
        break;
    }
    if (what != nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s", what)));
    elog(ERROR, "unrecognized constraint subtype: %d", (int) kind);
    abort();
}

/* Calls visit(relation, tuple, attnum) for each stored row's domain column of each table. */
template <typename Visit> void scan_domain_columns(Oid domainoid, Visit visit)
{
    List *rels = get_rels_with_domain(domainoid, ShareLock);
    for (ListItem *rt = list_head(rels); rt != nullptr; rt = lnext(rt)) {
        auto *rtc = (DomainRelColumns *) lfirst(rt);
        Relation testrel = rtc->rel;
        HeapScanDesc scan = heap_beginscan(testrel, SnapshotNow, 0, nullptr);
        while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward))
            for (int i = 0; i < rtc->natts; i++)
                visit(testrel, tuple, rtc->atts[i]);
        heap_endscan(scan);
        heap_close(testrel, NoLock);
    }
}

} // namespace

void checkDomainOwner(HeapTuple tup)
{
    bool isnull;
    Oid typoid = HeapTupleGetOid(tup);
    if (DatumGetChar(type_attr(tup, Anum_type_typtype, &isnull)) != 'd')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("%s is not a domain", format_type_be(typoid))));
    if (!qx_type_ownercheck(typoid, GetUserId()))
        aclcheck_error_type(ACLCHECK_NOT_OWNER, typoid);
}

char *domainAddConstraint(Oid domainOid, Oid domainNamespace, Oid baseTypeOid, int32 typMod, Constraint *constr,
                          const char *domainName)
{
    if (constr->conname != nullptr) {
        if (ConstraintNameIsUsed(CONSTRAINT_DOMAIN, domainOid, domainNamespace, constr->conname))
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                            errmsg("constraint \"%s\" for domain \"%s\" already exists", constr->conname,
                                   domainName)));
    } else {
        constr->conname = ChooseConstraintName(domainName, nullptr, "check", domainNamespace, NIL);
    }

    ParseState *pstate = make_parsestate(nullptr);
    CoerceToDomainValue *domVal = makeNode(CoerceToDomainValue);
    domVal->typeId = baseTypeOid;
    domVal->typeMod = typMod;
    domVal->collation = get_typcollation(baseTypeOid);
    domVal->location = -1;
    pstate->valueSubstitute = (Node *) domVal;
    pstate->preColumnRefHook = refuse_column_reference;

    Node *expr = transformExpr(pstate, constr->raw_expr);
    expr = coerce_to_boolean(pstate, expr, "CHECK");
    assign_expr_collations(pstate, expr);
    if (list_length(pstate->rangeTable) != 0 || contain_var_clause(expr))
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("cannot use table references in domain check constraint")));
    if (pstate->hasSubLinks)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot use subquery in check constraint")));
    if (pstate->hasAggregates)
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR), errmsg("cannot use aggregate function in check constraint")));
    if (pstate->hasWindowFunctions)
        ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR), errmsg("cannot use window function in check constraint")));

    char *ccbin = nodeToString(expr);
    /* TODO(standin:deparse): the constraint text comes from the deparser stand-in until the deparse work. */
    char *ccsrc = deparse_for_domain(expr, domainName);
    CreateConstraintEntry(constr->conname, domainNamespace, 'c', false, false, !constr->skip_validation,
                          InvalidOid, nullptr, 0, domainOid, InvalidOid, InvalidOid, nullptr, nullptr, nullptr,
                          nullptr, 0, ' ', ' ', ' ', nullptr, expr, ccbin, ccsrc, true, 0, false);
    return ccbin;
}

void DefineDomain(CreateDomainStmt *stmt)
{
    char *domainName;
    Oid domainNamespace = QualifiedNameGetCreationNamespace(stmt->domain_name, &domainName);
    AclResult aclresult = qx_namespace_aclcheck(domainNamespace, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(domainNamespace));

    Oid old_type_oid = GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(domainName),
                                       ObjectIdGetDatum(domainNamespace));
    if (OidIsValid(old_type_oid) && !moveArrayTypeName(old_type_oid, domainName, domainNamespace))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("type \"%s\" already exists", domainName)));

    int32 basetypeMod;
    HeapTuple typeTup = typenameType(nullptr, stmt->base_type, &basetypeMod);
    Oid basetypeoid = HeapTupleGetOid(typeTup);
    bool isnull;
    char typtype = DatumGetChar(type_attr(typeTup, Anum_type_typtype, &isnull));
    if (typtype != 'b' && typtype != 'd' && typtype != 'e' && typtype != 'r')
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("\"%s\" is not a valid base type for a domain", TypeNameToString(stmt->base_type))));
    aclresult = qx_type_aclcheck(basetypeoid, GetUserId(), ACL_USAGE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error_type(aclresult, basetypeoid);

    Oid baseColl = typeTypeCollation(typeTup);
    Oid domaincoll = stmt->collate_clause != nullptr
                         ? get_collation_oid(stmt->collate_clause->collname, false)
                         : baseColl;
    if (OidIsValid(domaincoll) && !OidIsValid(baseColl))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("collations are not supported by type %s", format_type_be(basetypeoid))));

    int16 internalLength = DatumGetInt16(type_attr(typeTup, Anum_type_typlen, &isnull));
    bool byValue = DatumGetBool(type_attr(typeTup, Anum_type_typbyval, &isnull));
    char alignment = DatumGetChar(type_attr(typeTup, Anum_type_typalign, &isnull));
    char storage = DatumGetChar(type_attr(typeTup, Anum_type_typstorage, &isnull));
    char category = DatumGetChar(type_attr(typeTup, Anum_type_typcategory, &isnull));
    char delimiter = DatumGetChar(type_attr(typeTup, Anum_type_typdelim, &isnull));
    Oid outputProcedure = type_oid_at(typeTup, catalog_column(Schema_qx_type, "typoutput"));
    Oid sendProcedure = type_oid_at(typeTup, catalog_column(Schema_qx_type, "typsend"));
    Oid analyzeProcedure = type_oid_at(typeTup, catalog_column(Schema_qx_type, "typanalyze"));

    char *defaultValue = nullptr;
    char *defaultValueBin = nullptr;
    Datum d = type_attr(typeTup, Anum_type_typdefault, &isnull);
    if (!isnull)
        defaultValue = text_to_cstring(DatumGetTextP(d));
    d = type_attr(typeTup, Anum_type_typdefaultbin, &isnull);
    if (!isnull)
        defaultValueBin = text_to_cstring(DatumGetTextP(d));
    ReleaseSysCache(typeTup);

    bool typNotNull = false, nullDefined = false, saw_default = false;
    for (ListItem *l = list_head(stmt->constraints); l != nullptr; l = lnext(l)) {
        Node *newConstraint = (Node *) lfirst(l);
        if (!IsA(newConstraint, Constraint))
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(newConstraint));
        auto *constr = (Constraint *) newConstraint;
        switch (constr->contype) {
        case CK_DEFAULT: {
            if (saw_default)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("multiple default expressions")));
            saw_default = true;
            if (constr->raw_expr != nullptr) {
                ParseState *pstate = make_parsestate(nullptr);
                Node *defaultExpr = cookDefault(pstate, constr->raw_expr, basetypeoid, basetypeMod, domainName);
                if (is_null_const(defaultExpr)) {
                    defaultValue = nullptr;
                    defaultValueBin = nullptr;
                } else {
                    /* TODO(standin:deparse): the default text comes from the deparser stand-in until the deparse work. */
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
        case CK_CHECK:
            if (constr->is_no_inherit)
                ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                errmsg("CHECK constraints for domains cannot be marked NO INHERIT")));
            break;
        default:
            refuse_constraint_kind(constr->contype);
        }
    }

    Oid domainoid = TypeCreate(InvalidOid, domainName, domainNamespace, InvalidOid, 0, GetUserId(), internalLength,
                               'd', category, false, delimiter, F_DOMAIN_IN, outputProcedure, F_DOMAIN_RECV,
                               sendProcedure, InvalidOid, InvalidOid, analyzeProcedure, InvalidOid, false,
                               InvalidOid, basetypeoid, defaultValue, defaultValueBin, byValue, alignment, storage,
                               basetypeMod, list_length(stmt->base_type->arrayBounds), typNotNull, domaincoll);

    for (ListItem *l = list_head(stmt->constraints); l != nullptr; l = lnext(l)) {
        auto *constr = (Constraint *) lfirst(l);
        if (constr->contype == CK_CHECK)
            domainAddConstraint(domainoid, domainNamespace, basetypeoid, basetypeMod, constr, domainName);
        CommandCounterIncrement();
    }
}

void AlterDomainDefault(List *names, Node *defaultRaw)
{
    Oid domainoid;
    Relation rel = heap_open(TypeRelationId, RowExclusiveLock);
    HeapTuple tup = domain_row_for_update(rel, names, &domainoid);
    bool isnull;
    Oid baseType = type_oid_at(tup, catalog_column(Schema_qx_type, "typbasetype"));
    int32 typmod = DatumGetInt32(type_attr(tup, Anum_type_typtypmod, &isnull));
    const char *domainName = NameStr(*DatumGetName(type_attr(tup, Anum_type_typname, &isnull)));

    Datum new_record[Natts_qx_type] = {};
    bool new_record_nulls[Natts_qx_type] = {};
    bool new_record_repl[Natts_qx_type] = {};
    Node *defaultExpr = nullptr;
    if (defaultRaw != nullptr) {
        ParseState *pstate = make_parsestate(nullptr);
        defaultExpr = cookDefault(pstate, defaultRaw, baseType, typmod, domainName);
        if (is_null_const(defaultExpr))
            defaultExpr = nullptr;
    }
    if (defaultExpr != nullptr) {
        new_record[Anum_type_typdefaultbin - 1] = PointerGetDatum(cstring_to_text(nodeToString(defaultExpr)));
        new_record[Anum_type_typdefault - 1] =
            PointerGetDatum(cstring_to_text(deparse_for_domain(defaultExpr, domainName)));
    } else {
        new_record_nulls[Anum_type_typdefaultbin - 1] = true;
        new_record_nulls[Anum_type_typdefault - 1] = true;
    }
    new_record_repl[Anum_type_typdefaultbin - 1] = true;
    new_record_repl[Anum_type_typdefault - 1] = true;
    HeapTuple newtuple = heap_modify_tuple(tup, RelationGetDescr(rel), new_record, new_record_nulls, new_record_repl);
    simple_heap_update(rel, &tup->t_self, newtuple);
    CatalogUpdateIndexes(rel, newtuple);

    GenerateTypeDependencies(DatumGetObjectId(type_attr(newtuple, Anum_type_typnamespace, &isnull)), domainoid,
                             InvalidOid, 0, DatumGetObjectId(type_attr(newtuple, Anum_type_typowner, &isnull)),
                             type_oid_at(newtuple, catalog_column(Schema_qx_type, "typinput")), type_oid_at(newtuple, catalog_column(Schema_qx_type, "typoutput")),
                             type_oid_at(newtuple, catalog_column(Schema_qx_type, "typreceive")), type_oid_at(newtuple, catalog_column(Schema_qx_type, "typsend")),
                             type_oid_at(newtuple, catalog_column(Schema_qx_type, "typmodin")), type_oid_at(newtuple, catalog_column(Schema_qx_type, "typmodout")),
                             type_oid_at(newtuple, catalog_column(Schema_qx_type, "typanalyze")), InvalidOid, false, baseType,
                             type_oid_at(newtuple, catalog_column(Schema_qx_type, "typcollation")), defaultExpr, true);
    heap_close(rel, NoLock);
}

void AlterDomainNotNull(List *names, bool notNull)
{
    Oid domainoid;
    Relation typrel = heap_open(TypeRelationId, RowExclusiveLock);
    HeapTuple tup = domain_row_for_update(typrel, names, &domainoid);
    bool isnull;
    if (DatumGetBool(type_attr(tup, Anum_type_typnotnull, &isnull)) == notNull) {
        heap_close(typrel, RowExclusiveLock);
        return;
    }
    if (notNull)
        scan_domain_columns(domainoid, [](Relation testrel, HeapTuple tuple, int attnum) {
            bool colnull;
            heap_getattr(tuple, attnum, RelationGetDescr(testrel), &colnull);
            if (colnull)
                ereport(ERROR, (errcode(ERRCODE_NOT_NULL_VIOLATION),
                                errmsg("column \"%s\" of table \"%s\" contains null values",
                                       NameStr(RelationGetDescr(testrel)->attrs[attnum - 1]->attname),
                                       RelationGetRelationName(testrel))));
        });
    Datum values[Natts_qx_type] = {};
    bool nulls[Natts_qx_type] = {};
    bool repl[Natts_qx_type] = {};
    values[Anum_type_typnotnull - 1] = BoolGetDatum(notNull);
    repl[Anum_type_typnotnull - 1] = true;
    HeapTuple newtuple = heap_modify_tuple(tup, RelationGetDescr(typrel), values, nulls, repl);
    simple_heap_update(typrel, &tup->t_self, newtuple);
    CatalogUpdateIndexes(typrel, newtuple);
    heap_close(typrel, RowExclusiveLock);
}

void AlterDomainAddConstraint(List *names, Node *newConstraint)
{
    Oid domainoid;
    Relation typrel = heap_open(TypeRelationId, RowExclusiveLock);
    HeapTuple tup = domain_row_for_update(typrel, names, &domainoid);
    if (!IsA(newConstraint, Constraint))
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(newConstraint));
    auto *constr = (Constraint *) newConstraint;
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
        refuse_constraint_kind(constr->contype);
    default:
        elog(ERROR, "unrecognized constraint subtype: %d", (int) constr->contype);
    }
    bool isnull;
    char *ccbin = domainAddConstraint(
        domainoid, DatumGetObjectId(type_attr(tup, Anum_type_typnamespace, &isnull)), type_oid_at(tup, catalog_column(Schema_qx_type, "typbasetype")),
        DatumGetInt32(type_attr(tup, Anum_type_typtypmod, &isnull)), constr,
        NameStr(*DatumGetName(type_attr(tup, Anum_type_typname, &isnull))));
    if (!constr->skip_validation)
        validateDomainConstraint(domainoid, ccbin);
    heap_close(typrel, RowExclusiveLock);
}

void AlterDomainDropConstraint(List *names, const char *constrName, DropMode behavior, bool missing_ok)
{
    Oid domainoid;
    Relation rel = heap_open(TypeRelationId, RowExclusiveLock);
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
            ObjectAddress conobj{ConstraintRelationId, HeapTupleGetOid(contup), 0};
            performDeletion(&conobj, behavior, 0);
            found = true;
        }
    }
    systable_endscan(scan);
    heap_close(conrel, RowExclusiveLock);
    heap_close(rel, NoLock);
    if (!found) {
        char *typname = TypeNameToString(makeTypeNameFromNameList(names));
        if (missing_ok)
            ereport(NOTICE, (errmsg("constraint \"%s\" of domain \"%s\" does not exist, skipping", constrName, typname)));
        else
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("constraint \"%s\" of domain \"%s\" does not exist", constrName, typname)));
    }
}

void AlterDomainValidateConstraint(List *names, const char *constrName)
{
    Oid domainoid;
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
            found = heap_copytuple(contup);
            break;
        }
    }
    systable_endscan(scan);
    char *typname = TypeNameToString(makeTypeNameFromNameList(names));
    if (found == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("constraint \"%s\" of domain \"%s\" does not exist", constrName, typname)));
    if (DatumGetChar(heap_getattr(found, Anum_qx_constraint_contype, condesc, &isnull)) != 'c')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("constraint \"%s\" of domain \"%s\" is not a check constraint", constrName, typname)));
    Datum bin = heap_getattr(found, Anum_qx_constraint_conbin, condesc, &isnull);
    if (isnull)
        elog(ERROR, "null conbin for constraint %u", HeapTupleGetOid(found));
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

void validateDomainConstraint(Oid domainoid, const char *ccbin)
{
    Expr *expr = (Expr *) stringToNode(ccbin);
    ExecutorState *estate = CreateExecutorState();
    ExprContext *econtext = GetPerTupleExprContext(estate);
    ExprEvalState *exprstate = ExecPrepareExpr(expr, estate);
    scan_domain_columns(domainoid, [&](Relation testrel, HeapTuple tuple, int attnum) {
        bool isNull;
        Datum d = heap_getattr(tuple, attnum, RelationGetDescr(testrel), &isNull);
        econtext->domainValue = d;
        econtext->domainIsNull = isNull;
        bool conIsNull;
        Datum conResult = ExecEvalExprSwitchContext(exprstate, econtext, &conIsNull, nullptr);
        if (!conIsNull && !DatumGetBool(conResult))
            ereport(ERROR, (errcode(ERRCODE_CHECK_VIOLATION),
                            errmsg("column \"%s\" of table \"%s\" contains values that violate the new constraint",
                                   NameStr(RelationGetDescr(testrel)->attrs[attnum - 1]->attname),
                                   RelationGetRelationName(testrel))));
        ResetExprContext(econtext);
    });
    FreeExecutorState(estate);
}

List *get_rels_with_domain(Oid domainOid, LockMode lockmode)
{
    List *result = NIL;
    char *domainTypeName = format_type_be(domainOid);
    Relation depRel = heap_open(DependRelationId, AccessShareLock);
    ScanKeyData key[2];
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
        if (classid != RelationRelationId || objsubid <= 0)
            continue;
        DomainRelColumns *rtc = nullptr;
        for (ListItem *rellist = list_head(result); rellist != nullptr; rellist = lnext(rellist)) {
            auto *r = (DomainRelColumns *) lfirst(rellist);
            if (RelationGetRelid(r->rel) == objid) {
                rtc = r;
                break;
            }
        }
        if (rtc == nullptr) {
            Relation rel = relation_open(objid, lockmode);
            if (OidIsValid(rel->rd_rel->reltype))
                find_composite_type_dependencies(rel->rd_rel->reltype, nullptr, domainTypeName);
            if (rel->rd_rel->relkind != 'r') {
                relation_close(rel, lockmode);
                continue;
            }
            rtc = (DomainRelColumns *) palloc(sizeof(DomainRelColumns));
            rtc->rel = rel;
            rtc->natts = 0;
            rtc->atts = (int *) palloc(sizeof(int) * RelationGetDescr(rel)->natts);
            result = lcons(rtc, result);
        }
        if (objsubid > RelationGetDescr(rtc->rel)->natts)
            continue;
        Form_qx_attribute att = RelationGetDescr(rtc->rel)->attrs[objsubid - 1];
        if (att->attisdropped || att->atttypid != domainOid)
            continue;
        int ptr;
        for (ptr = rtc->natts; ptr > 0 && rtc->atts[ptr - 1] > objsubid; ptr--)
            rtc->atts[ptr] = rtc->atts[ptr - 1];
        rtc->atts[ptr] = objsubid;
        rtc->natts++;
    }
    systable_endscan(depScan);
    heap_close(depRel, AccessShareLock);
    return result;
}
