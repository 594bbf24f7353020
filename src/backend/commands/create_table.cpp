/*
 * CREATE TABLE: the merge of inherited columns, the relation's catalog rows
 * and its inheritance links; and the ON COMMIT action list of temporary tables.
 */
#include "corvex.h"

#include "commands/tablecmds.h"

#include "access/reloptions.h"
#include "access/xact.h"
#include "executor/executor.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "commands/trigger.h"
#include "commands/tablespace.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "parser/parse_relation.h"
#include "parser/parse_type.h"
#include "parser/scansup.h"
#include "rewrite/rewriteManip.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

namespace {

/*
 * The cooked_default of a column whose parents give different defaults;
 * only its address is ever compared, so its contents do not matter.
 */
Node bogus_marker = {T_Invalid};

/* True when a constraint of that name and an equal expression is listed already (counted once more). */
bool MergeCheckConstraint(List *constraints, const char *name, Node *expr)
{
    ListItem *lc;
    foreach(lc, constraints)
    {
        auto *ccon = static_cast<TransformedConstraint *>(lfirst(lc));
        Assert(ccon->contype == CK_CHECK);
        if (strcmp(ccon->name, name) != 0)
            continue;
        if (equal(expr, ccon->expr)) {
            ccon->inhcount++;
            return true;
        }
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("check constraint name \"%s\" appears multiple times but with different expressions",
                               name)));
    }
    return false;
}

/* The two columns must agree in type, modifier, collation and storage; the messages name them as told. */
void check_merged_column(const char *routine, ColumnDef *def, Oid newTypeId, int32 newTypmod, Oid newCollid,
                         char newStorage, const char *attributeName, bool inherited_pair)
{
    Oid defTypeId;
    int32 deftypmod;
    typenameTypeIdAndMod(nullptr, def->typeName, &defTypeId, &deftypmod);
    if (defTypeId != newTypeId || deftypmod != newTypmod)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg(inherited_pair ? "inherited column \"%s\" has a type conflict"
                                          : "column \"%s\" has a type conflict",
                           attributeName),
                    errdetail("%s versus %s",
                              def->typeName->names != NIL ? TypeNameToString(def->typeName)
                                                          : format_type_with_typemod(defTypeId, deftypmod),
                              format_type_with_typemod(newTypeId, newTypmod))));
    Oid defcollid = GetColumnDefCollation(nullptr, def, defTypeId);
    if (defcollid != newCollid)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_COLLATION_MISMATCH),
                    errmsg(inherited_pair ? "inherited column \"%s\" has a collation conflict"
                                          : "column \"%s\" has a collation conflict",
                           attributeName),
                    errdetail("\"%s\" versus \"%s\"", get_collation_name(defcollid), get_collation_name(newCollid))));
    if (def->storage == 0)
        def->storage = newStorage;
    else if (newStorage != 0 && def->storage != newStorage)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg(inherited_pair ? "inherited column \"%s\" has a storage parameter conflict"
                                          : "column \"%s\" has a storage parameter conflict",
                           attributeName),
                    errdetail("%s versus %s", storage_name(def->storage), storage_name(newStorage))));
}

void check_column_count(const char *routine, int count)
{
    if (count > MaxHeapAttributeNumber)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_TOO_MANY_COLUMNS), errmsg("tables can have at most %d columns", MaxHeapAttributeNumber)));
}

/*
 * The merged column list of a new relation: the inherited columns first, in
 * parent order and column order, then the local ones not inherited.
 * *supOids gets the parents' OIDs, *supconstr their inherited CHECK
 * constraints (TransformedConstraint), *supOidCount how many have OIDs.
 */
List *MergeAttributes(List *schema, List *supers, char relpersistence, List **supOids, List **supconstr,
                      int *supOidCount)
{
    List *inhSchema = NIL;
    List *parentOids = NIL;
    List *constraints = NIL;
    int parentsWithOids = 0;
    bool have_bogus_defaults = false;

    check_column_count(QX_FUNCNAME_MACRO, list_length(schema));

    /* Duplicate local names; a column of the OF type may be restated once with options. */
    ListItem *entry;
    foreach(entry, schema)
    {
        auto *coldef = static_cast<ColumnDef *>(lfirst(entry));
        if (coldef->typeName == nullptr)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("column \"%s\" does not exist", coldef->colname)));
        ListItem *prev = entry;
        ListItem *rest = lnext(entry);
        while (rest != nullptr) {
            auto *restdef = static_cast<ColumnDef *>(lfirst(rest));
            ListItem *next = lnext(rest);
            if (strcmp(coldef->colname, restdef->colname) == 0) {
                if (!coldef->is_from_type)
                    ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
                                    errmsg("column \"%s\" specified more than once", coldef->colname)));
                coldef->is_not_null = restdef->is_not_null;
                coldef->raw_default = restdef->raw_default;
                coldef->cooked_default = restdef->cooked_default;
                coldef->constraints = restdef->constraints;
                coldef->is_from_type = false;
                schema = list_delete_cell(schema, rest, prev);
            } else {
                prev = rest;
            }
            rest = next;
        }
    }

    int child_attno = 0;
    ListItem *cell;
    foreach(cell, supers)
    {
        auto *parent = static_cast<RangeVar *>(lfirst(cell));
        Relation relation = heap_openrv(parent, ShareUpdateExclusiveLock);
        if (relation->rd_rel->relkind != 'r')
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("inherited relation \"%s\" is not a table", parent->relname)));
        if (relpersistence != 't' && relation->rd_rel->relpersistence == 't')
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("cannot inherit from temporary relation \"%s\"", parent->relname)));
        if (!qx_class_ownercheck(RelationGetRelid(relation), GetUserId()))
            aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, RelationGetRelationName(relation));
        if (list_member_oid(parentOids, RelationGetRelid(relation)))
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE),
                            errmsg("relation \"%s\" would be inherited from more than once", parent->relname)));

        parentOids = lappend_oid(parentOids, RelationGetRelid(relation));
        if (relation->rd_rel->relhasoids)
            parentsWithOids++;

        TupleDesc tupleDesc = RelationGetDescr(relation);
        TupleConstr *constr = tupleDesc->constr;
        /* Parent column k is child column newattno[k-1]. */
        int16 *newattno = palloc0_array<int16>(size_t(tupleDesc->natts > 0 ? tupleDesc->natts : 1));

        for (int parent_attno = 1; parent_attno <= tupleDesc->natts; parent_attno++) {
            Form_qx_attribute attribute = tupleDesc->attrs[parent_attno - 1];
            if (attribute->attisdropped)
                continue;
            char *attributeName = NameStr(attribute->attname);
            ColumnDef *def;
            int exist_attno = findAttrByName(attributeName, inhSchema);
            if (exist_attno > 0) {
                ereport(NOTICE, (errmsg("merging multiple inherited definitions of column \"%s\"", attributeName)));
                def = static_cast<ColumnDef *>(list_nth(inhSchema, exist_attno - 1));
                check_merged_column(QX_FUNCNAME_MACRO, def, attribute->atttypid, attribute->atttypmod,
                                    attribute->attcollation, attribute->attstorage, attributeName, true);
                def->inhcount++;
                def->is_not_null |= attribute->attnotnull;
                newattno[parent_attno - 1] = int16(exist_attno);
            } else {
                def = makeNode(ColumnDef);
                def->colname = pstrdup(attributeName);
                def->typeName = makeTypeNameFromOid(attribute->atttypid, attribute->atttypmod);
                def->inhcount = 1;
                def->is_local = false;
                def->is_not_null = attribute->attnotnull;
                def->is_from_type = false;
                def->storage = attribute->attstorage;
                def->raw_default = nullptr;
                def->cooked_default = nullptr;
                def->collClause = nullptr;
                def->collOid = attribute->attcollation;
                def->constraints = NIL;
                inhSchema = lappend(inhSchema, def);
                newattno[parent_attno - 1] = int16(++child_attno);
            }

            if (attribute->atthasdef) {
                Node *this_default = nullptr;
                for (int i = 0; constr != nullptr && i < constr->num_defval; i++)
                    if (constr->defval[i].adnum == parent_attno) {
                        this_default = static_cast<Node *>(stringToNode(constr->defval[i].adbin));
                        break;
                    }
                if (this_default == nullptr)
                    elog(ERROR, "default expression not found for attribute %d of relation \"%s\"", parent_attno,
                         RelationGetRelationName(relation));
                /* A later local default settles a conflict, so it is only remembered here. */
                if (def->cooked_default == nullptr) {
                    def->cooked_default = this_default;
                } else if (!equal(def->cooked_default, this_default)) {
                    def->cooked_default = &bogus_marker;
                    have_bogus_defaults = true;
                }
            }
        }

        for (int i = 0; constr != nullptr && i < constr->num_check; i++) {
            ConstrCheck *check = &constr->check[i];
            if (check->ccnoinherit)
                continue;
            bool found_whole_row = false;
            Node *expr = map_variable_attnos(static_cast<Node *>(stringToNode(check->ccbin)), 1, 0, newattno,
                                             tupleDesc->natts, &found_whole_row);
            if (found_whole_row)
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("cannot convert whole-row table reference"),
                                errdetail("Constraint \"%s\" contains a whole-row reference to table \"%s\".",
                                          check->ccname, RelationGetRelationName(relation))));
            if (!MergeCheckConstraint(constraints, check->ccname, expr)) {
                auto *cooked = palloc_object<TransformedConstraint>();
                cooked->contype = CK_CHECK;
                cooked->name = pstrdup(check->ccname);
                cooked->attnum = 0;
                cooked->expr = expr;
                cooked->skip_validation = false;
                cooked->is_local = false;
                cooked->inhcount = 1;
                cooked->is_no_inherit = false;
                constraints = lappend(constraints, cooked);
            }
        }

        pfree(newattno);
        heap_close(relation, NoLock);
    }

    if (inhSchema != NIL) {
        foreach(entry, schema)
        {
            auto *newdef = static_cast<ColumnDef *>(lfirst(entry));
            char *attributeName = newdef->colname;
            int exist_attno = findAttrByName(attributeName, inhSchema);
            if (exist_attno > 0) {
                ereport(NOTICE, (errmsg("merging column \"%s\" with inherited definition", attributeName)));
                auto *def = static_cast<ColumnDef *>(list_nth(inhSchema, exist_attno - 1));
                Oid newTypeId;
                int32 newtypmod;
                typenameTypeIdAndMod(nullptr, newdef->typeName, &newTypeId, &newtypmod);
                check_merged_column(QX_FUNCNAME_MACRO, def, newTypeId, newtypmod,
                                    GetColumnDefCollation(nullptr, newdef, newTypeId), newdef->storage, attributeName,
                                    false);
                def->is_local = true;
                def->is_not_null |= newdef->is_not_null;
                if (newdef->raw_default != nullptr) {
                    def->raw_default = newdef->raw_default;
                    def->cooked_default = newdef->cooked_default;
                }
            } else {
                inhSchema = lappend(inhSchema, newdef);
            }
        }
        schema = inhSchema;
        check_column_count(QX_FUNCNAME_MACRO, list_length(schema));
    }

    if (have_bogus_defaults) {
        foreach(entry, schema)
        {
            auto *def = static_cast<ColumnDef *>(lfirst(entry));
            if (def->cooked_default == &bogus_marker)
                ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_DEFINITION),
                                errmsg("column \"%s\" inherits conflicting default values", def->colname),
                                errhint("To resolve the conflict, specify a default explicitly.")));
        }
    }

    *supOids = parentOids;
    *supconstr = constraints;
    *supOidCount = parentsWithOids;
    return schema;
}

void StoreCatalogInheritance(Oid relationId, List *supers)
{
    if (supers == NIL)
        return;
    Relation relation = heap_open(InheritsRelationId, RowExclusiveLock);
    int32 seqNumber = 1;
    ListItem *entry;
    foreach(entry, supers)
    {
        StoreCatalogInheritance1(relationId, lfirst_oid(entry), seqNumber, relation);
        seqNumber++;
    }
    heap_close(relation, RowExclusiveLock);
}

} // namespace

Oid DefineRelation(CreateStmt *stmt, char relkind, Oid ownerId)
{
    char relname[NAMEDATALEN];
    snprintf(relname, sizeof(relname), "%s", stmt->relation->relname);
    truncate_identifier(relname, int(strlen(relname)), false);

    /* The persistence as written: a schema chosen later must not make ON COMMIT legal. */
    if (stmt->oncommit != COMMIT_ACTION_NONE && stmt->relation->relpersistence != 't')
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("ON COMMIT can only be used on temporary tables")));
    if (stmt->constraints != NIL && relkind == 'f')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("constraints on foreign tables are not supported")));

    Oid namespaceId = RangeVarGetAndCheckCreationNamespace(stmt->relation, NoLock, nullptr);
    if (stmt->relation->relpersistence == 't' && InSecurityRestrictedOperation())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("cannot create temporary table within security-restricted operation")));

    Oid tablespaceId = stmt->tablespacename != nullptr ? get_tablespace_oid(stmt->tablespacename, false)
                                                       : GetDefaultTablespace(stmt->relation->relpersistence);
    if (OidIsValid(tablespaceId) && tablespaceId != MyDatabaseTableSpace) {
        AclResult aclresult = qx_tablespace_aclcheck(tablespaceId, GetUserId(), ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_TABLESPACE, get_tablespace_name(tablespaceId));
    }
    if (tablespaceId == GLOBALTABLESPACE_OID)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("only shared relations can be placed in qx_global tablespace")));

    if (!OidIsValid(ownerId))
        ownerId = GetUserId();

    static const char *const validnsps[] = {"toast", nullptr};
    Datum reloptions = transformRelOptions(Datum(0), stmt->options, nullptr, validnsps, true, false);
    (void) heap_reloptions(relkind, reloptions, true);

    Oid ofTypeId = InvalidOid;
    if (stmt->ofTypename != nullptr) {
        ofTypeId = typenameTypeId(nullptr, stmt->ofTypename);
        AclResult aclresult = qx_type_aclcheck(ofTypeId, GetUserId(), ACL_USAGE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error_type(aclresult, ofTypeId);
    }

    List *inheritOids;
    List *old_constraints;
    int parentOidCount;
    List *schema = MergeAttributes(stmt->tableElts, stmt->inhRelations, stmt->relation->relpersistence, &inheritOids,
                                   &old_constraints, &parentOidCount);

    bool localHasOids = interpretOidsOption(stmt->options);
    TupleDesc descriptor = BuildDescForRelation(schema);
    descriptor->tdhasoid = localHasOids || parentOidCount > 0;

    /* Defaults still to transform go to AddRelationNewConstraints, inherited ones straight to the catalog. */
    List *rawDefaults = NIL;
    List *cookedDefaults = NIL;
    int attnum = 0;
    ListItem *listptr;
    foreach(listptr, schema)
    {
        auto *colDef = static_cast<ColumnDef *>(lfirst(listptr));
        attnum++;
        if (colDef->raw_default != nullptr) {
            if (relkind == 'f')
                ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                                errmsg("default values on foreign tables are not supported")));
            auto *rawEnt = palloc_object<NewColumnDefault>();
            rawEnt->attnum = int16(attnum);
            rawEnt->raw_default = colDef->raw_default;
            rawDefaults = lappend(rawDefaults, rawEnt);
            descriptor->attrs[attnum - 1]->atthasdef = true;
        } else if (colDef->cooked_default != nullptr) {
            auto *cooked = palloc_object<TransformedConstraint>();
            cooked->contype = CK_DEFAULT;
            cooked->name = nullptr;
            cooked->attnum = int16(attnum);
            cooked->expr = colDef->cooked_default;
            cooked->skip_validation = false;
            cooked->is_local = true;
            cooked->inhcount = 0;
            cooked->is_no_inherit = false;
            cookedDefaults = lappend(cookedDefaults, cooked);
            descriptor->attrs[attnum - 1]->atthasdef = true;
        }
    }

    Oid relationId = heap_create_with_catalog(
        relname, namespaceId, tablespaceId, InvalidOid, InvalidOid, ofTypeId, ownerId, descriptor,
        list_concat(cookedDefaults, old_constraints), relkind, stmt->relation->relpersistence, false, false,
        localHasOids, parentOidCount, stmt->oncommit, reloptions, true, allowSystemTableMods);

    StoreCatalogInheritance(relationId, inheritOids);
    CommandCounterIncrement();

    Relation rel = relation_open(relationId, AccessExclusiveLock);
    if (rawDefaults != NIL || stmt->constraints != NIL)
        AddRelationNewConstraints(rel, rawDefaults, stmt->constraints, true, true);
    relation_close(rel, NoLock);
    return relationId;
}

void check_of_type(Oid typeOid)
{
    HeapTuple typetuple = typeidType(typeOid);
    bool typeOk = false;
    if (get_typtype(typeOid) == 'c') {
        Oid typrelid = typeTypeRelid(typetuple);
        /* A table's row type is no stand-alone composite type. */
        typeOk = OidIsValid(typrelid) && get_rel_relkind(typrelid) == 'c';
    }
    if (!typeOk)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("type %s is not a composite type", format_type_be(typeOid))));
    ReleaseSysCache(typetuple);
}

void StoreCatalogInheritance1(Oid relationId, Oid parentOid, int32 seqNumber, Relation inhRelation)
{
    Datum values[Natts_qx_inherits];
    bool nulls[Natts_qx_inherits] = {false, false, false};
    values[Anum_qx_inherits_inhrelid - 1] = ObjectIdGetDatum(relationId);
    values[Anum_qx_inherits_inhparent - 1] = ObjectIdGetDatum(parentOid);
    values[Anum_qx_inherits_inhseqno - 1] = Int32GetDatum(seqNumber);
    HeapTuple tuple = heap_form_tuple(RelationGetDescr(inhRelation), values, nulls);
    simple_heap_insert(inhRelation, tuple);
    CatalogUpdateIndexes(inhRelation, tuple);
    heap_freetuple(tuple);

    ObjectAddress childobject{RelationRelationId, relationId, 0};
    ObjectAddress parentobject{RelationRelationId, parentOid, 0};
    recordDependencyOn(&childobject, &parentobject, DEPENDENCY_NORMAL);

    SetRelationHasSubclass(parentOid, true);
}

void SetRelationHasSubclass(Oid relationId, bool relhassubclass)
{
    Relation relationRelation = heap_open(RelationRelationId, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(relationId));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relationId);
    auto *classtuple = catalog_form<FormData_qx_class>(tuple);
    if (classtuple->relhassubclass != relhassubclass) {
        classtuple->relhassubclass = relhassubclass;
        simple_heap_update(relationRelation, &tuple->t_self, tuple);
        CatalogUpdateIndexes(relationRelation, tuple);
    } else {
        /* Others' descriptors must still learn that the children changed. */
        CacheInvalidateRelcacheByTuple(tuple);
    }
    heap_freetuple(tuple);
    heap_close(relationRelation, RowExclusiveLock);
}

int findAttrByName(const char *attributeName, List *schema)
{
    int i = 0;
    ListItem *cell;
    foreach(cell, schema)
    {
        i++;
        if (strcmp(attributeName, static_cast<ColumnDef *>(lfirst(cell))->colname) == 0)
            return i;
    }
    return 0;
}

const char *storage_name(char c)
{
    switch (c) {
    case 'p':
        return "PLAIN";
    case 'm':
        return "MAIN";
    case 'x':
        return "EXTENDED";
    case 'e':
        return "EXTERNAL";
    default:
        return "???";
    }
}

/* ---- ON COMMIT actions of temporary tables ---- */

namespace {

/* One temporary table with DELETE ROWS or DROP; lives in the cache context across transactions. */
struct OnCommitEntry {
    Oid relid;
    CommitAction oncommit;
    SubTransactionId creating_subid; /* 0 once the creating transaction committed */
    SubTransactionId deleting_subid; /* 0 while the table is not dropped */
};

/* This session's entries, newest first. */
List *on_commits = NIL;

} // namespace

void PreCommit_on_commit_actions()
{
    List *oids_to_truncate = NIL;
    ListItem *l;
    foreach(l, on_commits)
    {
        auto *oc = static_cast<OnCommitEntry *>(lfirst(l));
        if (oc->deleting_subid != InvalidSubTransactionId)
            continue; /* dropped in this transaction */
        switch (oc->oncommit) {
        case COMMIT_ACTION_DELETE_ROWS:
            oids_to_truncate = lappend_oid(oids_to_truncate, oc->relid);
            break;
        case COMMIT_ACTION_DROP: {
            ObjectAddress object;
            object.classId = RelationRelationId;
            object.objectId = oc->relid;
            object.objectSubId = 0;
            /* The drop marks this entry through remove_on_commit_action. */
            performDeletion(&object, DROP_CASCADE, PERFORM_DELETION_INTERNAL);
            Assert(oc->deleting_subid != InvalidSubTransactionId);
            break;
        }
        default:
            break;
        }
    }
    if (oids_to_truncate != NIL) {
        heap_truncate(oids_to_truncate);
        CommandCounterIncrement();
    }
}

void AtEOXact_on_commit_actions(bool isCommit)
{
    List *kept = NIL;
    ListItem *l;
    foreach(l, on_commits)
    {
        auto *oc = static_cast<OnCommitEntry *>(lfirst(l));
        bool gone = isCommit ? oc->deleting_subid != InvalidSubTransactionId
                             : oc->creating_subid != InvalidSubTransactionId;
        if (gone) {
            pfree(oc);
            continue;
        }
        oc->creating_subid = InvalidSubTransactionId;
        oc->deleting_subid = InvalidSubTransactionId;
        kept = lappend(kept, oc);
    }
    list_free(on_commits);
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    on_commits = list_copy(kept);
    MemoryContextSwitchTo(oldcxt);
    list_free(kept);
}

void AtEOSubXact_on_commit_actions(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid)
{
    if (on_commits == NIL)
        return;
    List *kept = NIL;
    bool removed = false;
    ListItem *l;
    foreach(l, on_commits)
    {
        auto *oc = static_cast<OnCommitEntry *>(lfirst(l));
        if (!isCommit && oc->creating_subid == mySubid) {
            /* The table never existed. */
            pfree(oc);
            removed = true;
            continue;
        }
        if (isCommit) {
            if (oc->creating_subid == mySubid)
                oc->creating_subid = parentSubid;
            if (oc->deleting_subid == mySubid)
                oc->deleting_subid = parentSubid;
        } else if (oc->deleting_subid == mySubid) {
            oc->deleting_subid = InvalidSubTransactionId;
        }
        kept = lappend(kept, oc);
    }
    if (!removed) {
        list_free(kept);
        return;
    }
    list_free(on_commits);
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    on_commits = list_copy(kept);
    MemoryContextSwitchTo(oldcxt);
    list_free(kept);
}

void register_on_commit_action(Oid relid, int action)
{
    /* Only DELETE ROWS and DROP need anything at commit. */
    if (action != COMMIT_ACTION_DELETE_ROWS && action != COMMIT_ACTION_DROP)
        return;
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    auto *oc = palloc_object<OnCommitEntry>();
    oc->relid = relid;
    oc->oncommit = CommitAction(action);
    oc->creating_subid = GetCurrentSubTransactionId();
    oc->deleting_subid = InvalidSubTransactionId;
    on_commits = lcons(oc, on_commits);
    MemoryContextSwitchTo(oldcxt);
}

void remove_on_commit_action(Oid relid)
{
    /* The entry stays until the end of the transaction: the drop may still be rolled back. */
    ListItem *l;
    foreach(l, on_commits)
    {
        auto *oc = static_cast<OnCommitEntry *>(lfirst(l));
        if (oc->relid == relid) {
            oc->deleting_subid = GetCurrentSubTransactionId();
            break;
        }
    }
}
