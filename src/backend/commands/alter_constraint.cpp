/*
 * ALTER TABLE's index and constraint subcommands: ADD INDEX, ADD CONSTRAINT
 * (CHECK, and FOREIGN KEY with its triggers and the check of existing rows),
 * VALIDATE CONSTRAINT and DROP CONSTRAINT.
 */
#include "corvex.h"

#include "commands/tablecmds.h"
#include "commands/tablecmds_internal.h"

#include "access/nbtree.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/storage.h"
#include "executor/executor.h"
#include "optimizer/planner.h"
#include "parser/parse_coerce.h"
#include "catalog/qx_columns.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/indexing.h"
#include "catalog/qx_constraint.h"
#include "catalog/qx_inherits_fn.h"
#include "commands/trigger.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "utils/acl.h"
#include "commands/defrem.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/ri_triggers.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

using namespace tablecmds_internal;

/* ---- ADD INDEX and ADD CONSTRAINT ---- */

namespace tablecmds_internal {

// Creates the index through DefineIndex, which also learns from is_rebuild whether ALTER TABLE is
// putting back an index it had before or the user asked for a new one. With stmt->oldNode set, the
// new index takes over the file of an earlier one, and the rest of the method keeps that file from
// being deleted.
void ATExecAddIndex(AlterTableWorkEntry *tab, IndexStmt *stmt, bool is_rebuild)
{
    Assert(IsA(stmt, IndexStmt));
    /* A rewrite rebuilds every index anyway; a reused old file needs no build either. */
    bool skip_build = tab->rewrite || OidIsValid(stmt->oldNode);
    Oid newIndexOid = DefineIndex(stmt, InvalidOid, true, !is_rebuild, skip_build, is_rebuild);
    if (OidIsValid(stmt->oldNode)) {
        // No lock is requested because this transaction has just created the index.
        Relation irel = index_open(newIndexOid, NoLock);
        // Dropping the earlier index scheduled its file for removal at commit. The new index now
        // lives in that file, so the pending removal is cancelled; without this the commit would
        // delete the new index's data.
        RelationPreserveStorage(irel->rd_node, true);
        index_close(irel, NoLock);
    }
}

// Turns an existing unique index into a PRIMARY KEY or UNIQUE constraint. Nothing is built here:
// the index named by stmt->indexOid already enforces uniqueness, and the work is a possible rename
// plus the catalog entries for the constraint.
void ATExecAddIndexConstraint(Relation rel, IndexStmt *stmt)
{
    Oid index_oid = stmt->indexOid;
    Assert(IsA(stmt, IndexStmt) && OidIsValid(index_oid) && stmt->isconstraint);
    Relation indexRel = index_open(index_oid, AccessShareLock);
    const char *indexName = RelationGetRelationName(indexRel);
    IndexInfo *indexInfo = BuildIndexInfo(indexRel);
    if (!indexInfo->ii_Unique)
        elog(ERROR, "index \"%s\" is not unique", indexName);

    /* The constraint takes the index's name; a different name renames the index. */
    const char *constraintName = stmt->idxname;
    // Three cases: no name given takes the index's name, an equal name changes nothing and prints
    // no notice, and a different name leads to the rename.
    if (constraintName == nullptr)
        constraintName = indexName;
    else if (strcmp(constraintName, indexName) != 0) {
        ereport(NOTICE, (errmsg("ALTER TABLE / ADD CONSTRAINT USING INDEX will rename index \"%s\" to \"%s\"",
                                indexName, constraintName)));
        // Renaming comes before the constraint is created, so index and constraint carry the same
        // name from the moment the constraint row exists.
        RenameRelationInternal(index_oid, constraintName);
    }
    // Done before the constraint is created, so a table that cannot take this primary key fails
    // here first.
    if (stmt->primary)
        index_check_primary_key(rel, indexInfo, true);
    char constraintType = stmt->primary ? 'p' : 'u';
    index_constraint_create(rel, index_oid, indexInfo, constraintName, constraintType, stmt->deferrable,
                            stmt->initdeferred, stmt->primary, true, true, allowSystemTableMods);
    // NoLock on close keeps the lock taken at index_open until the transaction ends.
    index_close(indexRel, NoLock);
}

} // namespace tablecmds_internal

namespace {

// Stores the CHECK constraint on rel, queues the test of existing rows on tab, then calls itself
// for each direct child with recursing set. No table rows are read here; the queued
// ConstraintToVerify entries carry that work to a later phase of ALTER TABLE.
void ATAddCheckConstraint(List **wqueue, AlterTableWorkEntry *tab, Relation rel, Constraint *constr, bool recurse,
                          bool recursing, LockMode lockmode)
{
    // Children are reached through this recursion, so their permission check has to happen here.
    if (recursing)
        ATSimplePermissions(rel, ATT_TABLE);

    // A copy is passed because the same constr node goes on to the children and must not be
    // altered by the processing for this table. A child may merge the constraint with an equal one
    // it already has, and the constraint counts as locally defined only in the table where the
    // recursion started.
    List *newcons = AddRelationNewConstraints(rel, NIL, list_make1(copyObject(constr)), recursing, !recursing);
    ListItem *lcon;
    foreach(lcon, newcons)
    {
        auto *ccon = static_cast<TransformedConstraint *>(lfirst(lcon));
        // With skip_validation the constraint is stored, but no test of the existing rows is
        // queued.
        if (!ccon->skip_validation) {
            auto *newcon = palloc0_object<ConstraintToVerify>();
            newcon->name = ccon->name;
            newcon->contype = CONSTR_KIND_CHECK;
            // The qual is kept as a list of conditions joined by an implied AND: a > 0 AND b > 0
            // becomes a list of two items.
            newcon->qual = (Node *) make_ands_implicit((Expr *) ccon->expr);
            tab->constraints = lappend(tab->constraints, newcon);
        }
        /* Every child takes the name generated here. */
        if (constr->conname == nullptr && ccon->name != nullptr)
            constr->conname = pstrdup(ccon->name);
    }

    // Makes the new constraint row visible to the steps that follow. A table that inherits along
    // two paths is visited twice, and the second visit must find the first one's row in order to
    // merge with it.
    CommandCounterIncrement();

    /* Merged into an equal one, the children have it already; NO INHERIT stays here. */
    if (newcons == NIL || constr->is_no_inherit)
        return;

    // Locks the direct children with lockmode, which is why they can be opened with NoLock below.
    List *children = find_inheritance_children(RelationGetRelid(rel), lockmode);
    if (children != NIL && !recurse)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("constraint must be added to child tables too")));
    ListItem *child;
    foreach(child, children)
    {
        // The child's lock is already held from the search above, and the matching close leaves it
        // in place until the transaction ends.
        Relation childrel = heap_open(lfirst_oid(child), NoLock);
        CheckTableNotInUse(childrel, "ALTER TABLE");
        // Each child gets its own entry in the work queue, so its rows are tested against its own
        // row layout.
        AlterTableWorkEntry *childtab = ATGetQueueEntry(wqueue, childrel);
        // constr has its final name by now, so parent and child constraints can be matched by name
        // later, as ATExecDropConstraint does.
        ATAddCheckConstraint(wqueue, childtab, childrel, constr, recurse, true, lockmode);
        heap_close(childrel, NoLock);
    }
}

/* ---- foreign keys ---- */

constexpr Oid BTREE_AM_OID_FK = 403;

// Looks up each named column of relId and fills attnums and atttypids in the order of the list,
// returning how many there are. Both arrays must have room for INDEX_MAX_KEYS entries.
int transformColumnNameList(Oid relId, List *colList, int16 *attnums, Oid *atttypids)
{
    int attnum = 0;
    ListItem *l;
    foreach(l, colList)
    {
        char *attname = strVal(lfirst(l));
        HeapTuple atttuple = SearchSysCacheAttName(relId, attname);
        if (atttuple == nullptr)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("column \"%s\" referenced in foreign key constraint does not exist", attname)));
        // Tested before the write, so the last slot that can be filled is INDEX_MAX_KEYS - 1; one
        // more column raises the error instead of running past the arrays.
        if (attnum >= INDEX_MAX_KEYS)
            ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
                            errmsg("cannot have more than %d keys in a foreign key", INDEX_MAX_KEYS)));
        attnums[attnum] = catalog_form<FormData_qx_attribute>(atttuple)->attnum;
        atttypids[attnum] = catalog_form<FormData_qx_attribute>(atttuple)->atttypid;
        // Number and type have been copied out, since the tuple must not be used once its cache
        // entry is released.
        ReleaseSysCache(atttuple);
        attnum++;
    }
    return attnum;
}

/* The index's operator classes, one per key column. */
oidvector *index_opclasses(HeapTuple indexTuple)
{
    // The column follows one of variable length in the row, so it is fetched by number and not as
    // a struct field. The result points into the cached tuple and is valid only until the caller
    // releases it.
    bool isnull;
    Datum d = SysCacheGetAttr(INDEX_BY_INDEX_OID, indexTuple, Anum_qx_index_indclass, &isnull);
    Assert(!isnull);
    return reinterpret_cast<oidvector *>(DatumGetPointer(d));
}

// Used when REFERENCES gives no column list. Finds the primary key index of pkrel and returns its
// key columns in index order, with their types and operator classes, and also builds the list of
// names the statement left out.
int transformFkeyGetPrimaryKey(Relation pkrel, Oid *indexOid, List **attnamelist, int16 *attnums, Oid *atttypids,
                               Oid *opclasses)
{
    List *indexoidlist = RelationGetIndexList(pkrel);
    HeapTuple indexTuple = nullptr;
    ListItem *l;
    foreach(l, indexoidlist)
    {
        Oid indexoid = lfirst_oid(l);
        indexTuple = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(indexoid));
        if (indexTuple == nullptr)
            elog(ERROR, "cache lookup failed for index %u", indexoid);
        if (catalog_form<FormData_qx_index>(indexTuple)->indisprimary &&
            catalog_form<FormData_qx_index>(indexTuple)->indimmediate) {
            *indexOid = indexoid;
            // Leaves the loop with the cache entry still held. A non-null indexTuple is what tells
            // the code below that a key was found, so the other path sets it back to null after
            // releasing.
            break;
        }
        // A primary key that gets this far failed the indimmediate test above, so it is
        // deferrable. A table has at most one primary key, so there is no point in looking
        // further.
        if (catalog_form<FormData_qx_index>(indexTuple)->indisprimary)
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("cannot use a deferrable primary key for referenced table \"%s\"",
                                   RelationGetRelationName(pkrel))));
        ReleaseSysCache(indexTuple);
        indexTuple = nullptr;
    }
    list_free(indexoidlist);
    if (indexTuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("there is no primary key for referenced table \"%s\"", RelationGetRelationName(pkrel))));

    Form_qx_index indexStruct = catalog_form<FormData_qx_index>(indexTuple);
    oidvector *indclass = index_opclasses(indexTuple);
    *attnamelist = NIL;
    // Attribute numbers start at 1 and the descriptor array at 0, so column 3 is read from
    // attrs[2].
    for (int i = 0; i < indexStruct->indnatts; i++) {
        int16 pkattno = indexStruct->indkey.values[i];
        attnums[i] = pkattno;
        atttypids[i] = RelationGetDescr(pkrel)->attrs[pkattno - 1]->atttypid;
        opclasses[i] = indclass->values[i];
        *attnamelist = lappend(*attnamelist,
                               makeString(pstrdup(NameStr(RelationGetDescr(pkrel)->attrs[pkattno - 1]->attname))));
    }
    // Read before the release, because indexStruct points into the cached tuple.
    int natts = indexStruct->indnatts;
    ReleaseSysCache(indexTuple);
    return natts;
}

// Used when REFERENCES lists its columns. Searches for a unique, non-deferrable index on exactly
// those columns and returns its OID, having filled opclasses in the order of the given columns,
// not that of the index. If none fits, it raises an error.
Oid transformFkeyCheckAttrs(Relation pkrel, int numattrs, const int16 *attnums, Oid *opclasses)
{
    Oid indexoid = InvalidOid;
    bool found_deferrable = false;
    List *indexoidlist = RelationGetIndexList(pkrel);
    ListItem *l;
    foreach(l, indexoidlist)
    {
        Oid candidate = lfirst_oid(l);
        HeapTuple indexTuple = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(candidate));
        if (indexTuple == nullptr)
            elog(ERROR, "cache lookup failed for index %u", candidate);
        Form_qx_index indexStruct = catalog_form<FormData_qx_index>(indexTuple);
        bool isnull_exprs, isnull_pred;
        (void) SysCacheGetAttr(INDEX_BY_INDEX_OID, indexTuple, Anum_qx_index_indexprs, &isnull_exprs);
        (void) SysCacheGetAttr(INDEX_BY_INDEX_OID, indexTuple, Anum_qx_index_indpred, &isnull_pred);
        bool found = false;
        // The counts must be equal: a unique index on (a, b) does not make a alone unique. Indexes
        // with expressions or a predicate are passed over, because the first have keys that are
        // not plain columns and the second cover only part of the rows.
        if (indexStruct->indnatts == numattrs && indexStruct->indisunique && isnull_exprs && isnull_pred) {
            oidvector *indclass = index_opclasses(indexTuple);
            /* Every key column among the given ones and every given one among the keys, in any order. */
            found = true;
            // This pass alone is not enough when a column is repeated: given (1, 1) and an index
            // on (1, 2), both given columns are found here, and only the next pass notices that
            // key 2 is missing.
            for (int i = 0; i < numattrs && found; i++) {
                found = false;
                for (int j = 0; j < numattrs; j++) {
                    if (attnums[i] == indexStruct->indkey.values[j]) {
                        found = true;
                        break;
                    }
                }
            }
            // Also puts the operator classes into the caller's order. For given columns (1, 3) and
            // an index on (3, 1), key 3 is found at j = 1 and key 1 at j = 0, so opclasses[1]
            // comes from the index's first column and opclasses[0] from its second.
            for (int i = 0; i < numattrs && found; i++) {
                found = false;
                for (int j = 0; j < numattrs; j++) {
                    if (attnums[j] == indexStruct->indkey.values[i]) {
                        opclasses[j] = indclass->values[i];
                        found = true;
                        break;
                    }
                }
            }
            if (found && !indexStruct->indimmediate) {
                /* A deferrable match is remembered; an immediate one may still follow. */
                found_deferrable = true;
                // Cleared so that the loop moves on to the next index instead of accepting this
                // one.
                found = false;
            }
        }
        ReleaseSysCache(indexTuple);
        // The first fitting index wins, so with several equal ones the order of the index list
        // decides which one the foreign key depends on.
        if (found) {
            indexoid = candidate;
            break;
        }
    }
    list_free(indexoidlist);
    if (!OidIsValid(indexoid)) {
        // Reached only if no immediate index fitted. A deferrable match gets its own message,
        // since telling the user that no unique constraint exists would be misleading.
        if (found_deferrable)
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("cannot use a deferrable unique constraint for referenced table \"%s\"",
                                   RelationGetRelationName(pkrel))));
        ereport(ERROR, (errcode(ERRCODE_INVALID_FOREIGN_KEY),
                        errmsg("there is no unique constraint matching given keys for referenced table \"%s\"",
                               RelationGetRelationName(pkrel))));
    }
    return indexoid;
}

// Tells how a value of the source type reaches the target type: the kind of coercion, and the
// function if one is used. Equal types count as a relabeling without a function, so two results
// can be compared directly to see whether a type change altered the cast.
CoercionPathType findFkeyCast(Oid targetTypeId, Oid sourceTypeId, Oid *funcid)
{
    if (targetTypeId == sourceTypeId) {
        *funcid = InvalidOid;
        return COERCION_PATH_RELABELTYPE;
    }
    CoercionPathType ret = find_coercion_pathway(targetTypeId, sourceTypeId, CAST_IMPLICIT, funcid);
    if (ret == COERCION_PATH_NONE)
        elog(ERROR, "could not find cast from %u to %u", sourceTypeId, targetTypeId);
    return ret;
}

// REFERENCES on the whole table is enough. Without it, the right is needed on each listed column,
// and the first one lacking it raises the error.
void checkFkeyPermissions(Relation rel, const int16 *attnums, int natts)
{
    Oid roleid = GetUserId();
    if (qx_class_aclcheck(RelationGetRelid(rel), roleid, ACL_REFERENCES) == ACLCHECK_OK)
        return;
    for (int i = 0; i < natts; i++) {
        AclResult aclresult = qx_attribute_aclcheck(RelationGetRelid(rel), attnums[i], roleid, ACL_REFERENCES);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_CLASS, RelationGetRelationName(rel));
    }
}

// Creates one of the internal row triggers behind a foreign key, by filling in a CREATE TRIGGER
// statement and running it. onrel is the table the trigger sits on and otherrel the table at the
// other end of the key; constraintOid ties the trigger to its constraint row.
void CreateFKTrigger(RangeVar *onrel, RangeVar *otherrel, Constraint *fkconstraint, Oid constraintOid, Oid indexOid,
                     const char *basename, const char *funcname, int16 event, bool deferrable, bool initdeferred)
{
    CreateTrigStmt *fk_trigger = makeNode(CreateTrigStmt);
    fk_trigger->trigname = pstrdup(basename);
    fk_trigger->relation = onrel;
    fk_trigger->row = true;
    // Running after the change lets the function see the row as it was stored, including what
    // BEFORE triggers did to it.
    fk_trigger->timing = 0; /* AFTER */
    fk_trigger->events = event;
    fk_trigger->columns = NIL;
    fk_trigger->when_clause = nullptr;
    fk_trigger->isconstraint = true;
    fk_trigger->constrrel = otherrel;
    fk_trigger->deferrable = deferrable;
    fk_trigger->initdeferred = initdeferred;
    // The schema is spelled out so that the search path cannot lead to another function of the
    // same name.
    fk_trigger->funcname = list_make2(makeString(pstrdup("qx_catalog")), makeString(pstrdup(funcname)));
    fk_trigger->args = NIL;
    (void) fkconstraint;
    (void) CreateTrigger(fk_trigger, nullptr, constraintOid, indexOid, true);
    // Lets the next trigger creation see this one's catalog changes. When a table references
    // itself, all these triggers go on the same table.
    CommandCounterIncrement();
}

// Creates the trigger on the referencing table that looks for the matching key when a row is
// inserted or updated. Here the constraint's deferrable settings are used unchanged, unlike for
// the action triggers on the referenced table.
void CreateFKCheckTrigger(RangeVar *myRel, Constraint *fkconstraint, Oid constraintOid, Oid indexOid, bool on_insert)
{
    CreateFKTrigger(myRel, fkconstraint->pktable, fkconstraint, constraintOid, indexOid, "RI_ConstraintTrigger_c",
                    on_insert ? "RI_FKey_check_ins" : "RI_FKey_check_upd",
                    on_insert ? TRIGGER_TYPE_INSERT : TRIGGER_TYPE_UPDATE, fkconstraint->deferrable,
                    fkconstraint->initdeferred);
}

// Maps an action code and event to the name of the trigger function: 'c' gives RI_FKey_cascade_del
// for a delete and RI_FKey_cascade_upd for an update. An unknown code raises an error, so the
// return after it is there only to complete the function.
const char *fk_action_function(char action, bool on_delete)
{
    switch (action) {
    case 'a':
        return on_delete ? "RI_FKey_noaction_del" : "RI_FKey_noaction_upd";
    case 'r':
        return on_delete ? "RI_FKey_restrict_del" : "RI_FKey_restrict_upd";
    case 'c':
        return on_delete ? "RI_FKey_cascade_del" : "RI_FKey_cascade_upd";
    case 'n':
        return on_delete ? "RI_FKey_setnull_del" : "RI_FKey_setnull_upd";
    case 'd':
        return on_delete ? "RI_FKey_setdefault_del" : "RI_FKey_setdefault_upd";
    default:
        elog(ERROR, "unrecognized FK action type: %d", (int) action);
        return nullptr;
    }
}

// Creates the four triggers that enforce the key: delete and update on the referenced table, where
// the chosen action runs, and insert and update on the referencing table, where the new key is
// looked up.
void createForeignKeyTriggers(Relation rel, Constraint *fkconstraint, Oid constraintOid, Oid indexOid)
{
    RangeVar *myRel = makeRangeVar(get_namespace_name(rel->rd_rel->relnamespace),
                                   pstrdup(RelationGetRelationName(rel)), -1);
    // The constraint row was written just before this call and has to be visible while the
    // triggers that refer to it are created.
    CommandCounterIncrement();

    /* Only NO ACTION may wait for the end of the transaction; the other actions act at once. */
    for (bool on_delete : {true, false}) {
        char action = on_delete ? fkconstraint->fk_del_action : fkconstraint->fk_upd_action;
        // Decided separately for each event. With ON DELETE CASCADE, ON UPDATE NO ACTION and
        // DEFERRABLE, the delete trigger is created as not deferrable and the update trigger as
        // deferrable.
        bool deferrable = action == 'a' && fkconstraint->deferrable;
        bool initdeferred = action == 'a' && fkconstraint->initdeferred;
        CreateFKTrigger(fkconstraint->pktable, myRel, fkconstraint, constraintOid, indexOid, "RI_ConstraintTrigger_a",
                        fk_action_function(action, on_delete), on_delete ? TRIGGER_TYPE_DELETE : TRIGGER_TYPE_UPDATE,
                        deferrable, initdeferred);
    }
    CreateFKCheckTrigger(myRel, fkconstraint, constraintOid, indexOid, true);
    CreateFKCheckTrigger(myRel, fkconstraint, constraintOid, indexOid, false);
}

// For an operator input of such a type, knowing the operator and the cast does not settle how
// values are compared, because that also depends on the actual type. ATAddForeignKeyConstraint
// therefore asks for an unchanged column type in this case.
bool is_polymorphic_fk_type(Oid typid)
{
    return typid == ANYELEMENTOID || typid == ANYNONARRAYOID || typid == ANYARRAYOID || typid == ANYRANGEOID ||
           typid == ANYENUMOID;
}

// Resolves both column lists, picks the equality operators for each column pair, writes the
// constraint row, creates the triggers and, if needed, queues the check of existing rows. The
// constraint must have its name already; ATExecAddConstraint sees to that.
void ATAddForeignKeyConstraint(AlterTableWorkEntry *tab, Relation rel, Constraint *fkconstraint)
{
    // The referenced table gets triggers too, so it is locked against concurrent use, and the lock
    // is held until the transaction ends.
    Relation pkrel = heap_openrv(fkconstraint->pktable, AccessExclusiveLock);
    if (pkrel->rd_rel->relkind != 'r')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("referenced relation \"%s\" is not a table", RelationGetRelationName(pkrel))));
    if (!allowSystemTableMods && IsSystemRelation(pkrel))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied: \"%s\" is a system catalog", RelationGetRelationName(pkrel))));
    // The referenced rows must last at least as long as the rows that point to them. An unlogged
    // table is emptied after a crash and a temporary one goes away with its session, which would
    // leave rows of a permanent table without their keys.
    switch (rel->rd_rel->relpersistence) {
    case 'p':
        if (pkrel->rd_rel->relpersistence != 'p')
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("constraints on permanent tables may reference only permanent tables")));
        break;
    case 'u':
        if (pkrel->rd_rel->relpersistence != 'p' && pkrel->rd_rel->relpersistence != 'u')
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("constraints on unlogged tables may reference only permanent or unlogged tables")));
        break;
    case 't':
        if (pkrel->rd_rel->relpersistence != 't')
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("constraints on temporary tables may reference only temporary tables")));
        break;
    default:
        break;
    }

    // Sized to the limit that transformColumnNameList enforces. Entry i of each array belongs to
    // the i-th column pair of the key.
    int16 pkattnum[INDEX_MAX_KEYS] = {};
    int16 fkattnum[INDEX_MAX_KEYS] = {};
    Oid pktypoid[INDEX_MAX_KEYS] = {};
    Oid fktypoid[INDEX_MAX_KEYS] = {};
    Oid opclasses[INDEX_MAX_KEYS] = {};
    Oid pfeqoperators[INDEX_MAX_KEYS] = {};
    Oid ppeqoperators[INDEX_MAX_KEYS] = {};
    Oid ffeqoperators[INDEX_MAX_KEYS] = {};

    int numfks = transformColumnNameList(RelationGetRelid(rel), fkconstraint->fk_attrs, fkattnum, fktypoid);
    int numpks;
    Oid indexOid;
    // Without a column list the primary key is taken, and pk_attrs is filled in as well, because
    // the type mismatch message below reads the column names from it.
    if (fkconstraint->pk_attrs == NIL) {
        numpks = transformFkeyGetPrimaryKey(pkrel, &indexOid, &fkconstraint->pk_attrs, pkattnum, pktypoid, opclasses);
    } else {
        numpks = transformColumnNameList(RelationGetRelid(pkrel), fkconstraint->pk_attrs, pkattnum, pktypoid);
        indexOid = transformFkeyCheckAttrs(pkrel, numpks, pkattnum, opclasses);
    }
    // Needs the column numbers found above, since the right may be granted on single columns. It
    // is required on both tables.
    checkFkeyPermissions(pkrel, pkattnum, numpks);
    checkFkeyPermissions(rel, fkattnum, numfks);
    // Must come before the loop, which runs to numpks but reads both sides: FOREIGN KEY (a, b)
    // REFERENCES t (x) gives 2 against 1 and stops here.
    if (numfks != numpks)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FOREIGN_KEY),
                        errmsg("number of referencing and referenced columns for foreign key disagree")));

    /* A rebuilt key whose operators and casts stay the same need not be checked again. */
    bool old_check_ok = fkconstraint->old_conpfeqop != NIL;
    // Walks the earlier operators in step with the columns, one item per pass of the loop.
    ListItem *old_pfeqop_item = list_head(fkconstraint->old_conpfeqop);

    for (int i = 0; i < numpks; i++) {
        Oid pktype = pktypoid[i];
        Oid fktype = fktypoid[i];
        HeapTuple cla_ht = SearchSysCache1(OPCLASS_BY_OID, ObjectIdGetDatum(opclasses[i]));
        if (cla_ht == nullptr)
            elog(ERROR, "cache lookup failed for opclass %u", opclasses[i]);
        bool isnull;
        Oid amid = DatumGetObjectId(SysCacheGetAttr(OPCLASS_BY_OID, cla_ht, Anum_qx_opclass_opcmethod, &isnull));
        Oid opfamily = DatumGetObjectId(SysCacheGetAttr(OPCLASS_BY_OID, cla_ht, Anum_qx_opclass_opcfamily, &isnull));
        Oid opcintype = DatumGetObjectId(SysCacheGetAttr(OPCLASS_BY_OID, cla_ht, Anum_qx_opclass_opcintype, &isnull));
        ReleaseSysCache(cla_ht);
        if (amid != BTREE_AM_OID_FK)
            elog(ERROR, "only b-tree indexes are supported for foreign keys");
        constexpr int16 eqstrategy = BTEqualStrategyNumber;
        // Compares two referenced keys with each other. The index's own input type is used, which
        // can differ from the column's declared type.
        Oid ppeqop = get_opfamily_member(opfamily, opcintype, opcintype, eqstrategy);
        if (!OidIsValid(ppeqop))
            elog(ERROR, "missing operator %d(%u,%u) in opfamily %u", eqstrategy, opcintype, opcintype, opfamily);

        // Operator families list operators for base types, so a domain is reduced to the type
        // beneath it before the lookup.
        Oid fktyped = getBaseType(fktype);
        // Looks first for an operator that takes the two types as they are. If the index column is
        // int8 and the referencing one int4, a family with an int8 = int4 member is used directly
        // and no cast is involved.
        Oid pfeqop = get_opfamily_member(opfamily, opcintype, fktyped, eqstrategy);
        Oid ffeqop = InvalidOid;
        Oid pfeqop_right = InvalidOid;
        if (OidIsValid(pfeqop)) {
            pfeqop_right = fktyped;
            // Compares two referencing values with each other. If the family lacks this operator,
            // the pair found above is not enough and the coercion below is tried.
            ffeqop = get_opfamily_member(opfamily, fktyped, fktyped, eqstrategy);
        }
        if (!(OidIsValid(pfeqop) && OidIsValid(ffeqop))) {
            /* Both columns coerced to the key's type together, so that e.g. two unknowns do not pass. */
            Oid input_typeids[2] = {pktype, fktype};
            Oid target_typeids[2] = {opcintype, opcintype};
            if (can_coerce_type(2, input_typeids, target_typeids, CAST_IMPLICIT)) {
                // Once both sides are coerced to the index's input type, one operator serves all
                // three comparisons. pfeqop_right records that type, as the cast comparison
                // further down needs it.
                pfeqop = ffeqop = ppeqop;
                pfeqop_right = opcintype;
            }
        }
        if (!(OidIsValid(pfeqop) && OidIsValid(ffeqop)))
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("foreign key constraint \"%s\" cannot be implemented", fkconstraint->conname),
                            errdetail("Key columns \"%s\" and \"%s\" are of incompatible types: %s and %s.",
                                      strVal(list_nth(fkconstraint->fk_attrs, i)),
                                      strVal(list_nth(fkconstraint->pk_attrs, i)), format_type_be(fktype),
                                      format_type_be(pktype))));
        if (old_check_ok) {
            // Once false, this stays false for the remaining columns. An old list that runs out
            // early also makes it false, so a key with more columns than before is checked again.
            old_check_ok = old_pfeqop_item != nullptr && pfeqop == lfirst_oid(old_pfeqop_item);
            if (old_pfeqop_item != nullptr)
                old_pfeqop_item = lnext(old_pfeqop_item);
        }
        if (old_check_ok) {
            // The column's type may have been changed by this same ALTER TABLE, so its earlier
            // type is read from the old row descriptor.
            Oid old_fktype = tab->oldDesc->attrs[fkattnum[i] - 1]->atttypid;
            Oid old_castfunc, new_castfunc;
            CoercionPathType old_pathtype = findFkeyCast(pfeqop_right, old_fktype, &old_castfunc);
            CoercionPathType new_pathtype = findFkeyCast(pfeqop_right, fktype, &new_castfunc);
            // The same cast into the same operator means that old rows compare as they did before.
            // For a polymorphic input the column type itself must be unchanged too.
            old_check_ok = new_pathtype == old_pathtype && new_castfunc == old_castfunc &&
                           (!is_polymorphic_fk_type(pfeqop_right) || old_fktype == fktype);
        }
        pfeqoperators[i] = pfeqop;
        ppeqoperators[i] = ppeqop;
        ffeqoperators[i] = ffeqop;
    }

    // Written before the triggers, which need the new row's OID.
    Oid constrOid = CreateConstraintEntry(
        fkconstraint->conname, rel->rd_rel->relnamespace, 'f', fkconstraint->deferrable, fkconstraint->initdeferred,
        fkconstraint->initially_valid, RelationGetRelid(rel), fkattnum, numfks, InvalidOid, indexOid,
        RelationGetRelid(pkrel), pkattnum, pfeqoperators, ppeqoperators, ffeqoperators, numpks,
        fkconstraint->fk_upd_action, fkconstraint->fk_del_action, fkconstraint->fk_matchtype, nullptr, nullptr,
        nullptr, nullptr, true, 0, true);

    createForeignKeyTriggers(rel, fkconstraint, constrOid, indexOid);

    // The check is skipped if the statement asks for that, or if every column passed the
    // comparison with the earlier key. Otherwise it is queued on tab and not run here.
    if (!old_check_ok && !fkconstraint->skip_validation) {
        auto *newcon = palloc0_object<ConstraintToVerify>();
        newcon->name = fkconstraint->conname;
        newcon->contype = CONSTR_KIND_FOREIGN;
        newcon->refrelid = RelationGetRelid(pkrel);
        newcon->refindid = indexOid;
        newcon->conid = constrOid;
        newcon->qual = (Node *) fkconstraint;
        tab->constraints = lappend(tab->constraints, newcon);
    }
    heap_close(pkrel, NoLock);
}

} // namespace

namespace tablecmds_internal {

// Checks the rows already in rel against pkrel. It first tries RI_Initial_Check, which does the
// whole table in one go, and falls back to running the insert trigger's function on one row after
// another. A row without a match raises an error, so a normal return means the check passed.
void validateForeignKeyConstraint(const char *conname, Relation rel, Relation pkrel, Oid pkindOid, Oid constraintOid)
{
    ereport(DEBUG1, (errmsg("validating foreign key constraint \"%s\"", conname)));

    // A trigger description made up for this check, with no catalog row behind it, hence the
    // invalid tgoid. The checking functions learn from it which constraint, referenced table and
    // index are meant.
    TriggerEntry trig{};
    trig.tgoid = InvalidOid;
    trig.tgname = const_cast<char *>(conname);
    trig.tgenabled = TRIGGER_FIRES_ON_ORIGIN;
    trig.tgisinternal = true;
    trig.tgconstrrelid = RelationGetRelid(pkrel);
    trig.tgconstrindid = pkindOid;
    trig.tgconstraint = constraintOid;

    // True means the check was carried out; false means it could not be done this way and the scan
    // below has to do it.
    if (RI_Initial_Check(&trig, rel, pkrel))
        return;

    /* The user may not read the key columns: check each row through the trigger function. */
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
        TriggerCallData trigdata{};
        trigdata.type = T_TriggerCallData;
        // Each stored row is presented as if it had just been inserted, so the function looks up
        // its key as it would for a new row.
        trigdata.tg_event = TRIGGER_EVENT_INSERT | TRIGGER_EVENT_ROW;
        trigdata.tg_relation = rel;
        trigdata.tg_trigtuple = tuple;
        trigdata.tg_newtuple = nullptr;
        trigdata.tg_trigger = &trig;
        trigdata.tg_trigtuplebuf = scan->rs_cbuf;
        trigdata.tg_newtuplebuf = InvalidBuffer;

        FunctionCallFrame fcinfo;
        // Trigger functions take no arguments; they find the row and the trigger through the call
        // context, which is why trigdata is passed there.
        InitFunctionCallFrame(fcinfo, nullptr, 0, InvalidOid, reinterpret_cast<Node *>(&trigdata), nullptr);
        RI_FKey_check_ins(&fcinfo);
    }
    heap_endscan(scan);
}

/* ---- VALIDATE CONSTRAINT and DROP CONSTRAINT ---- */

SysScanDesc begin_constraint_scan(Relation conrel, Oid relid, ScanKeyData *key)
{
    // The scan returns the constraints of one table, whatever their names or kinds, so callers
    // still pick theirs by name. The caller provides the storage for key, which is set up afresh
    // on each call and can be used again after a scan has ended.
    ScanKeyInit(key, Anum_qx_constraint_conrelid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(relid));
    return systable_beginscan(conrel, ConstraintRelidIndexId, true, SnapshotNow, 1, key);
}

Datum constraint_column(HeapTuple tuple, Relation conrel, int attnum, bool *isnull)
{
    // A caller that passes no isnull gets no sign of a null value, so the pointer is needed for
    // columns that can be null, such as conbin in validateCheckConstraint. Values passed by
    // reference may point into the tuple and must not outlive it.
    bool null;
    Datum d = heap_getattr(tuple, attnum, RelationGetDescr(conrel), &null);
    if (isnull != nullptr)
        *isnull = null;
    return d;
}

bool constraint_named(HeapTuple tuple, Relation conrel, const char *conname)
{
    return strcmp(NameStr(*DatumGetName(constraint_column(tuple, conrel, Anum_qx_constraint_conname))), conname) == 0;
}

/* Writes the constraint row back with the given columns replaced. */
void update_constraint_row(Relation conrel, HeapTuple tuple, std::initializer_list<std::pair<int, Datum>> changes)
{
    // nulls stays all false, so this method can set a column to a value but not to null.
    Datum values[Natts_qx_constraint] = {};
    bool nulls[Natts_qx_constraint] = {};
    bool replace[Natts_qx_constraint] = {};
    // Catalog column numbers start at 1: a change to column 3 goes into values[2] and replace[2].
    // Columns whose replace flag stays false keep their old contents.
    for (const auto &[attnum, value] : changes) {
        values[attnum - 1] = value;
        replace[attnum - 1] = true;
    }
    // The modified copy keeps the original row's t_self, which is how the update knows which row
    // to replace.
    HeapTuple copy = heap_modify_tuple(tuple, RelationGetDescr(conrel), values, nulls, replace);
    simple_heap_update(conrel, &copy->t_self, copy);
    // Updating the row does not maintain the catalog's indexes, so later index lookups would miss
    // the new version without this call.
    CatalogUpdateIndexes(conrel, copy);
    heap_freetuple(copy);
}

} // namespace tablecmds_internal

namespace {

// Reads the stored expression of a CHECK constraint and evaluates it for each row of rel, raising
// an error at the first row that fails. Child tables are not covered; the caller goes through them
// itself.
void validateCheckConstraint(Relation rel, HeapTuple constrtup, Relation conrel)
{
    ExecutorState *estate = CreateExecutorState();
    bool isnull;
    Datum val = constraint_column(constrtup, conrel, Anum_qx_constraint_conbin, &isnull);
    if (isnull)
        elog(ERROR, "null conbin for constraint %u", HeapTupleGetOid(constrtup));
    auto *expr = static_cast<Expr *>(stringToNode(text_to_cstring(DatumGetTextPP(val))));
    List *exprstate = (List *) ExecPrepareExpr((Expr *) make_ands_implicit(expr), estate);
    ExprContext *econtext = GetPerTupleExprContext(estate);
    TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(rel));
    // The expression reads its columns through this slot, so storing the next tuple there is all
    // it takes to move on to the next row.
    econtext->scanTuple = slot;
    // Points into constrtup, so the caller has to keep that tuple valid until this method returns.
    const char *conname = NameStr(*DatumGetName(constraint_column(constrtup, conrel, Anum_qx_constraint_conname)));

    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    // Whatever the evaluation allocates goes into memory that is cleared after each row, so a
    // large table does not use ever more of it. The slot, the scan and the prepared expression
    // were made before the switch and are not wiped by the reset.
    MemoryContext oldcxt = MemoryContextSwitchTo(econtext->perTupleMemory);
    while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
        // The last argument leaves ownership with the scan, so the slot does not try to free the
        // tuple.
        ExecStoreTuple(tuple, slot, InvalidBuffer, false);
        /* A null result passes, as on insert. */
        if (!ExecQual(exprstate, econtext, true))
            ereport(ERROR, (errcode(ERRCODE_CHECK_VIOLATION),
                            errmsg("check constraint \"%s\" is violated by some row", conname)));
        ResetExprContext(econtext);
    }
    // The per-tuple memory belongs to estate, so the code has to leave it before FreeExecutorState
    // destroys it.
    MemoryContextSwitchTo(oldcxt);
    heap_endscan(scan);
    ExecDropSingleTupleTableSlot(slot);
    FreeExecutorState(estate);
}

} // namespace

namespace tablecmds_internal {

// Tests the existing rows against a constraint that was added without validation, then marks it as
// validated. A constraint that is marked already is left alone, so repeating the command does no
// work. If a row fails, the error comes before the mark is written.
void ATExecValidateConstraint(Relation rel, const char *constrName, bool recurse, bool recursing, LockMode lockmode)
{
    Relation conrel = heap_open(ConstraintRelationId, RowExclusiveLock);
    ScanKeyData key;
    SysScanDesc scan = begin_constraint_scan(conrel, RelationGetRelid(rel), &key);
    HeapTuple tuple = nullptr;
    // The loop ends with the scan still open, because tuple belongs to it and is used until the
    // row has been updated.
    while ((tuple = systable_getnext(scan)) != nullptr)
        if (constraint_named(tuple, conrel, constrName))
            break;
    if (tuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("constraint \"%s\" of relation \"%s\" does not exist", constrName,
                               RelationGetRelationName(rel))));
    char contype = DatumGetChar(constraint_column(tuple, conrel, Anum_qx_constraint_contype));
    if (contype != 'f' && contype != 'c')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("constraint \"%s\" of relation \"%s\" is not a foreign key or check constraint",
                               constrName, RelationGetRelationName(rel))));

    if (!DatumGetBool(constraint_column(tuple, conrel, Anum_qx_constraint_convalidated))) {
        if (contype == 'f') {
            Oid confrelid = DatumGetObjectId(constraint_column(tuple, conrel, Anum_qx_constraint_confrelid));
            Oid conindid = DatumGetObjectId(constraint_column(tuple, conrel, Anum_qx_constraint_conindid));
            // This mode still lets other sessions change rows in the referenced table while the
            // check runs. The lock is kept until the transaction ends.
            Relation refrel = heap_open(confrelid, RowShareLock);
            validateForeignKeyConstraint(constrName, rel, refrel, conindid, HeapTupleGetOid(tuple));
            heap_close(refrel, NoLock);
        } else {
            /* Children first, so that the parent is marked only when all of them pass. */
            if (!recursing) {
                // Collects the whole inheritance tree in one call, locking the tables as it goes.
                // The calls for children pass recursing as true and so do not search again, which
                // also makes the false they pass for recurse irrelevant.
                List *children = find_all_inheritors(RelationGetRelid(rel), lockmode, nullptr);
                ListItem *child;
                foreach(child, children)
                {
                    Oid childoid = lfirst_oid(child);
                    // The list includes the starting table itself, which is handled after the
                    // loop.
                    if (childoid == RelationGetRelid(rel))
                        continue;
                    if (!recurse)
                        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                                        errmsg("constraint must be validated on child tables too")));
                    Relation childrel = heap_open(childoid, NoLock);
                    ATExecValidateConstraint(childrel, constrName, false, true, lockmode);
                    heap_close(childrel, NoLock);
                }
            }
            validateCheckConstraint(rel, tuple, conrel);
            // Sessions keep table information cached, CHECK constraints included, and must reload
            // it to learn that this one is now validated.
            CacheInvalidateRelcache(rel);
        }
        update_constraint_row(conrel, tuple, {{Anum_qx_constraint_convalidated, BoolGetDatum(true)}});
    }
    systable_endscan(scan);
    heap_close(conrel, RowExclusiveLock);
}

// Drops the named constraint from rel and then settles its copies in the direct children: a copy
// is dropped, has its inheritance count lowered, or becomes the child's own. The count tells how
// many parents pass the constraint on, and conislocal whether the child also defines it itself.
void ATExecDropConstraint(Relation rel, const char *constrName, DropMode behavior, bool recurse, bool recursing,
                          bool missing_ok, LockMode lockmode)
{
    if (recursing)
        ATSimplePermissions(rel, ATT_TABLE);

    Relation conrel = heap_open(ConstraintRelationId, RowExclusiveLock);
    ScanKeyData key;
    SysScanDesc scan = begin_constraint_scan(conrel, RelationGetRelid(rel), &key);
    bool found = false;
    bool is_no_inherit_constraint = false;
    while (HeapTuple tuple = systable_getnext(scan)) {
        if (!constraint_named(tuple, conrel, constrName))
            continue;
        // An inherited copy has to go through its parent; a call that comes from the parent's drop
        // has recursing set and passes.
        if (DatumGetInt32(constraint_column(tuple, conrel, Anum_qx_constraint_coninheritedcount)) > 0 && !recursing)
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("cannot drop inherited constraint \"%s\" of relation \"%s\"", constrName,
                                   RelationGetRelationName(rel))));
        /* Only CHECK constraints are passed to children. */
        if (DatumGetChar(constraint_column(tuple, conrel, Anum_qx_constraint_contype)) == 'c')
            is_no_inherit_constraint = DatumGetBool(constraint_column(tuple, conrel, Anum_qx_constraint_connotinherited));
        else
            is_no_inherit_constraint = true;
        ObjectAddress conobj{ConstraintRelationId, HeapTupleGetOid(tuple), 0};
        // Goes through the dependency system, so objects that depend on the constraint are dropped
        // too or block the command, as behavior says.
        performDeletion(&conobj, behavior, 0);
        found = true;
        break;
    }
    systable_endscan(scan);

    if (!found) {
        // With missing_ok the absence is only reported and the method ends without touching any
        // children. Calls for children pass false, since the copy was found just before.
        if (!missing_ok)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("constraint \"%s\" of relation \"%s\" does not exist", constrName,
                                   RelationGetRelationName(rel))));
        ereport(NOTICE, (errmsg("constraint \"%s\" of relation \"%s\" does not exist, skipping", constrName,
                                RelationGetRelationName(rel))));
        heap_close(conrel, RowExclusiveLock);
        return;
    }

    /* One inheritance level at a time: each child's own drop handles its children. */
    List *children = is_no_inherit_constraint ? NIL : find_inheritance_children(RelationGetRelid(rel), lockmode);
    ListItem *child;
    foreach(child, children)
    {
        Oid childrelid = lfirst_oid(child);
        Relation childrel = heap_open(childrelid, NoLock);
        // A child still in use within this session, by an open scan for example, must not be
        // altered.
        CheckTableNotInUse(childrel, "ALTER TABLE");

        SysScanDesc childscan = begin_constraint_scan(conrel, childrelid, &key);
        HeapTuple copy = nullptr;
        while (HeapTuple tuple = systable_getnext(childscan)) {
            // The type is tested too, because a child can have a constraint of another kind under
            // the same name, and that one was not inherited.
            if (DatumGetChar(constraint_column(tuple, conrel, Anum_qx_constraint_contype)) != 'c' ||
                !constraint_named(tuple, conrel, constrName))
                continue;
            // Copied because the row is used after the scan has ended.
            copy = heap_copytuple(tuple);
            break;
        }
        systable_endscan(childscan);
        if (copy == nullptr)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("constraint \"%s\" of relation \"%s\" does not exist", constrName,
                                   RelationGetRelationName(childrel))));
        int32 inhcount = DatumGetInt32(constraint_column(copy, conrel, Anum_qx_constraint_coninheritedcount));
        bool islocal = DatumGetBool(constraint_column(copy, conrel, Anum_qx_constraint_conislocal));
        // A child of a parent with this inheritable constraint must have a count of at least 1;
        // anything else means the catalog is inconsistent.
        if (inhcount <= 0)
            elog(ERROR, "relation %u has non-inherited constraint \"%s\"", childrelid, constrName);
        if (recurse) {
            // A count of 1 without a local definition means this parent was the only source, so
            // the copy goes as well. With a count of 2 it stays at 1, and with a count of 1 plus a
            // local definition it stays at 0 as the child's own constraint.
            if (inhcount == 1 && !islocal) {
                ATExecDropConstraint(childrel, constrName, behavior, true, true, false, lockmode);
            } else {
                update_constraint_row(conrel, copy, {{Anum_qx_constraint_coninheritedcount, Int32GetDatum(inhcount - 1)}});
                // If the same child is reached again through another parent, the lowered count
                // must be visible, or the next decrement would start from the old value.
                CommandCounterIncrement();
            }
        } else {
            // Without recursion the children keep the constraint. Marking it local gives it a
            // source of its own: a copy with a count of 1 goes to 0 and can later be dropped
            // directly on the child.
            update_constraint_row(conrel, copy,
                                  {{Anum_qx_constraint_coninheritedcount, Int32GetDatum(inhcount - 1)},
                                   {Anum_qx_constraint_conislocal, BoolGetDatum(true)}});
            CommandCounterIncrement();
        }
        heap_freetuple(copy);
        heap_close(childrel, NoLock);
    }
    heap_close(conrel, RowExclusiveLock);
}

// Entry point for CHECK and FOREIGN KEY constraints; any other type is an error here. A CHECK may
// be left without a name, which ATAddCheckConstraint fills in, while a foreign key gets its name
// settled before it is created.
void ATExecAddConstraint(List **wqueue, AlterTableWorkEntry *tab, Relation rel, Constraint *newConstraint,
                         bool recurse, LockMode lockmode)
{
    Assert(IsA(newConstraint, Constraint));
    switch (newConstraint->contype) {
    case CK_CHECK:
        ATAddCheckConstraint(wqueue, tab, rel, newConstraint, recurse, false, lockmode);
        break;
    case CK_FOREIGN_KEY:
        /* Foreign keys never recurse to children. */
        if (newConstraint->conname != nullptr) {
            // Tested up front, so that a duplicate name is reported before the referenced table is
            // locked and the columns are looked up.
            if (ConstraintNameIsUsed(CONSTRAINT_RELATION, RelationGetRelid(rel), rel->rd_rel->relnamespace,
                                     newConstraint->conname))
                ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                                errmsg("constraint \"%s\" for relation \"%s\" already exists",
                                       newConstraint->conname, RelationGetRelationName(rel))));
        } else {
            // Only the first referencing column goes into the name: for a key on (a, b) of table t
            // it is built from t, a and fkey.
            newConstraint->conname =
                ChooseConstraintName(RelationGetRelationName(rel), strVal(linitial(newConstraint->fk_attrs)), "fkey",
                                     rel->rd_rel->relnamespace, NIL);
        }
        ATAddForeignKeyConstraint(tab, rel, newConstraint);
        break;
    default:
        elog(ERROR, "unrecognized constraint type: %d", (int) newConstraint->contype);
    }
}

} // namespace tablecmds_internal
