/*
 * Renames of relations (RENAME TO), of their columns and of their
 * constraints, through the inheritance tree unless ONLY.
 */
#include "corvex.h"

#include "commands/tablecmds.h"
#include "commands/tablecmds_internal.h"

#include "catalog/catalog.h"
#include "executor/executor.h"
#include "catalog/qx_columns.h"
#include "catalog/catalog_rows.h"
#include "catalog/dependency.h"
#include "catalog/namespace.h"
#include "catalog/qx_constraint.h"
#include "catalog/qx_inherits_fn.h"
#include "commands/alter_relation.h"
#include "catalog/qx_type_fn.h"
#include "commands/trigger.h"
#include "commands/typecmds.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "parser/parse_relation.h"
#include "parser/parse_type.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/syscache.h"

using namespace tablecmds_internal;

/* ---- Renames of relations, columns and constraints ---- */

namespace {

void renameatt_check(Oid myrelid, Form_qx_class classform, bool recursing)
{
    if (!recursing && OidIsValid(classform->reloftype))
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot rename column of typed table")));
    char relkind = classform->relkind;
    if (relkind != 'r' && relkind != 'v' && relkind != 'c' && relkind != 'i' && relkind != 'f')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a table, view, composite type, index, or foreign table",
                               NameStr(classform->relname))));
    if (!qx_class_ownercheck(myrelid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, NameStr(classform->relname));
    if (!allowSystemTableMods && IsSystemClass(myrelid, classform))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied: \"%s\" is a system catalog", NameStr(classform->relname))));
}

void RangeVarCallbackForRenameAttribute(const RangeVar *, Oid relid, Oid, void *)
{
    HeapTuple tuple = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    if (tuple == nullptr)
        return; /* dropped meanwhile */
    renameatt_check(relid, catalog_form<FormData_qx_class>(tuple), false);
    ReleaseSysCache(tuple);
}

/* Calls fn for every descendant of the table (locked AccessExclusiveLock) with its parent count in the tree. */
template <typename Fn> void for_each_descendant(Oid myrelid, Fn fn)
{
    List *child_numparents;
    List *child_oids = find_all_inheritors(myrelid, AccessExclusiveLock, &child_numparents);
    ListItem *li = list_head(child_numparents);
    for (ListItem *lo = list_head(child_oids); lo != nullptr; lo = lnext(lo), li = lnext(li))
        if (lfirst_oid(lo) != myrelid)
            fn(lfirst_oid(lo), lfirst_int(li));
}

void renameatt_internal(Oid myrelid, const char *oldattname, const char *newattname, bool recurse, bool recursing,
                        int expected_parents, DropMode behavior)
{
    Relation targetrelation = relation_open(myrelid, AccessExclusiveLock);
    renameatt_check(myrelid, targetrelation->rd_rel, recursing);

    if (recurse) {
        for_each_descendant(myrelid, [&](Oid childrelid, int numparents) {
            renameatt_internal(childrelid, oldattname, newattname, false, true, numparents, behavior);
        });
    } else if (expected_parents == 0 && find_inheritance_children(myrelid, NoLock) != NIL) {
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("inherited column \"%s\" must be renamed in child tables too", oldattname)));
    }

    if (targetrelation->rd_rel->relkind == 'c') {
        /* The typed tables of the type have its attributes as their columns: they are renamed with it. */
        List *typed = find_typed_table_dependencies(targetrelation->rd_rel->reltype,
                                                    RelationGetRelationName(targetrelation), behavior);
        ListItem *lo;
        foreach(lo, typed)
            renameatt_internal(lfirst_oid(lo), oldattname, newattname, true, true, 0, behavior);
    }

    Relation attrelation = heap_open(AttributeRelationId, RowExclusiveLock);
    HeapTuple atttup = SearchSysCacheCopyAttName(myrelid, oldattname);
    if (atttup == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN), errmsg("column \"%s\" does not exist", oldattname)));
    auto *attform = catalog_form<FormData_qx_attribute>(atttup);
    if (attform->attnum <= 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot rename system column \"%s\"", oldattname)));
    /* A column some parent outside the renamed tree also gives keeps its name. */
    if (attform->attinhcount > expected_parents)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("cannot rename inherited column \"%s\"", oldattname)));

    check_for_column_name_collision(targetrelation, newattname);

    NameData newname;
    namestrcpy(&newname, newattname);
    CatalogUpdateColumns(attrelation, atttup, {{Anum_qx_attribute_attname, NameGetDatum(&newname), false}});
    heap_freetuple(atttup);
    heap_close(attrelation, RowExclusiveLock);
    relation_close(targetrelation, NoLock);
}

void rename_constraint_internal(Oid myrelid, Oid mytypid, const char *oldconname, const char *newconname,
                                bool recurse, bool /*recursing*/, int expected_parents)
{
    Relation targetrelation = nullptr;
    Oid constraintOid;
    if (OidIsValid(mytypid)) {
        constraintOid = get_domain_constraint_oid(mytypid, oldconname, false);
    } else {
        targetrelation = relation_open(myrelid, AccessExclusiveLock);
        /* Never as recursing: a typed table's constraints may be renamed. */
        renameatt_check(myrelid, targetrelation->rd_rel, false);
        constraintOid = get_relation_constraint_oid(myrelid, oldconname, false);
    }

    HeapTuple tuple = SearchSysCache1(CONSTRAINT_BY_OID, ObjectIdGetDatum(constraintOid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for constraint %u", constraintOid);
    bool isnull;
    char contype = DatumGetChar(SysCacheGetAttr(CONSTRAINT_BY_OID, tuple, Anum_qx_constraint_contype, &isnull));
    bool connoinherit =
        DatumGetBool(SysCacheGetAttr(CONSTRAINT_BY_OID, tuple, Anum_qx_constraint_connotinherited, &isnull));
    int coninhcount =
        DatumGetInt32(SysCacheGetAttr(CONSTRAINT_BY_OID, tuple, Anum_qx_constraint_coninheritedcount, &isnull));
    Oid conindid = DatumGetObjectId(SysCacheGetAttr(CONSTRAINT_BY_OID, tuple, Anum_qx_constraint_conindid, &isnull));
    ReleaseSysCache(tuple);

    if (OidIsValid(myrelid) && contype == 'c' && !connoinherit) {
        if (recurse) {
            for_each_descendant(myrelid, [&](Oid childrelid, int numparents) {
                rename_constraint_internal(childrelid, InvalidOid, oldconname, newconname, false, true, numparents);
            });
        } else if (expected_parents == 0 && find_inheritance_children(myrelid, NoLock) != NIL) {
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("inherited constraint \"%s\" must be renamed in child tables too", oldconname)));
        }
        if (coninhcount > expected_parents)
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("cannot rename inherited constraint \"%s\"", oldconname)));
    }

    /* A key constraint is named as its index: renaming the index renames both. */
    if ((contype == 'p' || contype == 'u' || contype == 'x') && OidIsValid(conindid))
        RenameRelationInternal(conindid, newconname);
    else
        RenameConstraintById(constraintOid, newconname);

    if (targetrelation != nullptr)
        relation_close(targetrelation, NoLock);
}

} // namespace

void renameatt(RenameStmt *stmt)
{
    Oid relid = RangeVarGetRelidExtended(stmt->relation, AccessExclusiveLock, stmt->if_exists, false,
                                         RangeVarCallbackForRenameAttribute, nullptr);
    if (!OidIsValid(relid)) {
        ereport(NOTICE, (errmsg("relation \"%s\" does not exist, skipping", stmt->relation->relname)));
        return;
    }
    renameatt_internal(relid, stmt->oldname, stmt->new_name, interpretInhOption(stmt->relation->inhOpt), false, 0,
                       stmt->drop_mode);
}

void RenameConstraint(RenameStmt *stmt)
{
    Oid relid = InvalidOid;
    Oid typid = InvalidOid;
    if (stmt->parentkind == OBJECT_DOMAIN) {
        typid = typenameTypeId(nullptr, makeTypeNameFromNameList(stmt->object_name));
        Relation rel = heap_open(TypeRelationId, RowExclusiveLock);
        HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typid));
        if (tup == nullptr)
            elog(ERROR, "cache lookup failed for type %u", typid);
        checkDomainOwner(tup);
        ReleaseSysCache(tup);
        heap_close(rel, NoLock);
    } else {
        relid = RangeVarGetRelidExtended(stmt->relation, AccessExclusiveLock, false, false,
                                         RangeVarCallbackForRenameAttribute, nullptr);
    }
    rename_constraint_internal(relid, typid, stmt->oldname, stmt->new_name,
                               stmt->relation != nullptr && interpretInhOption(stmt->relation->inhOpt), false, 0);
}

void RenameRelation(RenameStmt *stmt)
{
    Oid relid = RangeVarGetRelidExtended(stmt->relation, AccessExclusiveLock, stmt->if_exists, false,
                                         RangeVarCallbackForAlterRelation, stmt);
    if (!OidIsValid(relid)) {
        ereport(NOTICE, (errmsg("relation \"%s\" does not exist, skipping", stmt->relation->relname)));
        return;
    }
    RenameRelationInternal(relid, stmt->new_name);
}

void RenameRelationInternal(Oid myrelid, const char *newrelname)
{
    Relation targetrelation = relation_open(myrelid, AccessExclusiveLock);
    Oid namespaceId = targetrelation->rd_rel->relnamespace;

    Relation relrelation = heap_open(RelationRelationId, RowExclusiveLock);
    HeapTuple reltup = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(myrelid));
    if (reltup == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", myrelid);
    if (OidIsValid(get_relname_relid(newrelname, namespaceId)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE), errmsg("relation \"%s\" already exists", newrelname)));

    NameData newname;
    namestrcpy(&newname, newrelname);
    CatalogUpdateColumns(relrelation, reltup, {{Anum_qx_class_relname, NameGetDatum(&newname), false}});
    heap_freetuple(reltup);
    heap_close(relrelation, RowExclusiveLock);

    /* The row type keeps the relation's name. */
    if (OidIsValid(targetrelation->rd_rel->reltype))
        RenameTypeInternal(targetrelation->rd_rel->reltype, newrelname, namespaceId);

    /* So does the constraint an index implements. */
    if (targetrelation->rd_rel->relkind == 'i') {
        Oid constraintId = get_index_constraint(myrelid);
        if (OidIsValid(constraintId))
            RenameConstraintById(constraintId, newrelname);
    }
    relation_close(targetrelation, NoLock);
}
