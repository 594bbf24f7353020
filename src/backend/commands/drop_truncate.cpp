/*
 * DROP TABLE, INDEX, SEQUENCE, VIEW and FOREIGN TABLE (all named relations in
 * one deletion), TRUNCATE, and the owner-only name lookup of CLUSTER and REINDEX.
 */
#include "corvex.h"

#include "commands/tablecmds.h"
#include "commands/tablecmds_internal.h"

#include "access/xact.h"
#include "catalog/catalog.h"
#include "executor/executor.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "catalog/qx_inherits_fn.h"
#include "commands/sequence.h"
#include "commands/trigger.h"
#include "miscadmin.h"
#include "parser/parse_relation.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/relcache.h"
#include "utils/syscache.h"

using namespace tablecmds_internal;

/* ---- DROP and TRUNCATE of relations ---- */

namespace {

/* The messages of the relation drop commands, by the kind letter asked for. */
struct DropMsgStrings {
    // The relkind letter the entry is looked up by; '\0' marks the end of the table.
    char kind;
    int nonexistent_code;
    const char *nonexistent_msg;
    const char *skipping_msg;
    const char *nota_msg;
    // Taken from the entry of the kind that was found, whereas the other messages come from the
    // entry of the kind asked for.
    const char *drophint_msg;
};

// The '\0' entry must stay last, since the search has no other bound. RemoveRelations never asks
// for 'c'; that entry serves the hint when a DROP of another kind names a composite type. Every
// message but the hint takes the relation name as its single %s.
constexpr DropMsgStrings dropMsgStringArray[] = {
    {'r', ERRCODE_UNDEFINED_TABLE, "table \"%s\" does not exist", "table \"%s\" does not exist, skipping",
     "\"%s\" is not a table", "Use DROP TABLE to remove a table."},
    {'S', ERRCODE_UNDEFINED_TABLE, "sequence \"%s\" does not exist", "sequence \"%s\" does not exist, skipping",
     "\"%s\" is not a sequence", "Use DROP SEQUENCE to remove a sequence."},
    {'v', ERRCODE_UNDEFINED_TABLE, "view \"%s\" does not exist", "view \"%s\" does not exist, skipping",
     "\"%s\" is not a view", "Use DROP VIEW to remove a view."},
    {'i', ERRCODE_UNDEFINED_OBJECT, "index \"%s\" does not exist", "index \"%s\" does not exist, skipping",
     "\"%s\" is not an index", "Use DROP INDEX to remove an index."},
    {'c', ERRCODE_UNDEFINED_OBJECT, "type \"%s\" does not exist", "type \"%s\" does not exist, skipping",
     "\"%s\" is not a type", "Use DROP TYPE to remove a type."},
    {'f', ERRCODE_UNDEFINED_OBJECT, "foreign table \"%s\" does not exist",
     "foreign table \"%s\" does not exist, skipping", "\"%s\" is not a foreign table",
     "Use DROP FOREIGN TABLE to remove a foreign table."},
    {'\0', 0, nullptr, nullptr, nullptr, nullptr},
};

} // namespace

namespace {

// Returns null for a kind without an entry, such as 't'. A caller looking up the kind asked for
// may rely on an entry, but one looking up the kind found must allow for null.
const DropMsgStrings *drop_messages(char kind)
{
    for (const DropMsgStrings *rentry = dropMsgStringArray; rentry->kind != '\0'; rentry++)
        if (rentry->kind == kind)
            return rentry;
    return nullptr;
}

// Comes back only when missing_ok is set, after a NOTICE; otherwise the ERROR ends the command.
void DropErrorMsgNonExistent(const char *relname, char rightkind, bool missing_ok)
{
    const DropMsgStrings *rentry = drop_messages(rightkind);
    Assert(rentry != nullptr);
    if (missing_ok) {
        ereport(NOTICE, (errmsg(rentry->skipping_msg, relname)));
        return;
    }
    ereport(ERROR, (errcode(rentry->nonexistent_code), errmsg(rentry->nonexistent_msg, relname)));
}

// Combines two entries: for DROP TABLE on a view v, the 'r' entry gives "v" is not a table and the
// 'v' entry gives the hint to use DROP VIEW. Never returns.
void DropErrorMsgWrongType(const char *relname, char wrongkind, char rightkind)
{
    const DropMsgStrings *rentry = drop_messages(rightkind);
    const DropMsgStrings *wentry = drop_messages(wrongkind);
    Assert(rentry != nullptr);
    ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg(rentry->nota_msg, relname),
                    (wentry != nullptr) ? errhint("%s", wentry->drophint_msg) : 0));
}

// Carries data between RemoveRelations and its lookup callback. The lookup may call the callback
// more than once for a name when the catalogs change meanwhile, so heapOid has to outlive a single
// call. Each name starts with a fresh state.
struct DropRelationCallbackState {
    char relkind;
    // The table locked on behalf of an index, or InvalidOid while none is locked.
    Oid heapOid;
    bool concurrent;
};

/* Kind and rights are checked before the relation is locked; an index's table is locked first. */
void RangeVarCallbackForDropRelation(const RangeVar *rel, Oid relOid, Oid oldRelOid, void *arg)
{
    auto *state = static_cast<DropRelationCallbackState *>(arg);
    // Chosen by the same rule as lockmode in RemoveRelations, so table and index are locked alike.
    // The unlock below must use the mode the lock was taken with.
    LockMode heap_lockmode = state->concurrent ? ShareUpdateExclusiveLock : AccessExclusiveLock;

    /* The name now means another relation: the table locked for the old one is not needed. */
    if (relOid != oldRelOid && OidIsValid(state->heapOid)) {
        UnlockRelationOid(state->heapOid, heap_lockmode);
        state->heapOid = InvalidOid;
    }
    // Nothing to check for a name that isn't found; RemoveRelations reports it once the lookup
    // returns InvalidOid.
    if (!OidIsValid(relOid))
        return;
    HeapTuple tuple = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(relOid));
    if (tuple == nullptr)
        return; /* dropped meanwhile */
    Form_qx_class classform = catalog_form<FormData_qx_class>(tuple);
    if (classform->relkind != state->relkind)
        DropErrorMsgWrongType(rel->relname, classform->relkind, state->relkind);

    /* The owner of the schema may drop what others own in it. */
    if (!qx_class_ownercheck(relOid, GetUserId()) && !qx_namespace_ownercheck(classform->relnamespace, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, rel->relname);
    // Even the owner is stopped here unless allowSystemTableMods is on.
    if (!allowSystemTableMods && IsSystemClass(relOid, classform))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied: \"%s\" is a system catalog", rel->relname)));
    // classform points into this tuple, so the release has to wait until the last check has read
    // it. The code below uses only state and relOid.
    ReleaseSysCache(tuple);

    /* Queries lock a table before its indexes; so does this. */
    if (relOid != oldRelOid && state->relkind == 'i') {
        // The index is not locked yet and may vanish at this point; passing true makes that yield
        // InvalidOid instead of an error. When a repeated call finds the same index, the condition
        // above skips this, as its table is still locked from the earlier call.
        state->heapOid = IndexGetRelation(relOid, true);
        if (OidIsValid(state->heapOid))
            LockRelationOid(state->heapOid, heap_lockmode);
    }
}

} // namespace

// Works in two steps: every name is looked up, checked by the callback and locked, and its address
// is collected; then a single call deletes them all. An error on any name therefore comes before
// anything is dropped.
void RemoveRelations(DropStmt *drop)
{
    LockMode lockmode = AccessExclusiveLock;
    int flags = 0;
    if (drop->concurrently) {
        flags |= PERFORM_DELETION_CONCURRENTLY;
        // This weaker lock lets others go on reading and writing the table while its index is
        // dropped. It must agree with the deletion flag set above.
        lockmode = ShareUpdateExclusiveLock;
        Assert(drop->objkind == OBJECT_INDEX);
        if (list_length(drop->objects) != 1)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("DROP INDEX CONCURRENTLY does not support dropping multiple objects")));
        if (drop->drop_mode == DROP_CASCADE)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("DROP INDEX CONCURRENTLY does not support CASCADE")));
    }

    char relkind;
    switch (drop->objkind) {
    case OBJECT_TABLE:
        relkind = 'r';
        break;
    case OBJECT_INDEX:
        relkind = 'i';
        break;
    case OBJECT_SEQUENCE:
        relkind = 'S';
        break;
    case OBJECT_VIEW:
        relkind = 'v';
        break;
    case OBJECT_FOREIGN_TABLE:
        relkind = 'f';
        break;
    default:
        // Raises an error, so relkind is set whenever the loop below runs.
        elog(ERROR, "unrecognized drop object type: %d", (int) drop->objkind);
    }

    /* One deletion of the whole list, so that relations depending on one another in it pass RESTRICT. */
    ObjectAddressArray *objects = new_object_addresses();
    ListItem *cell;
    foreach(cell, drop->objects)
    {
        RangeVar *rel = makeRangeVarFromNameList((List *) lfirst(cell));
        /* A relation dropped and made again since the transaction began is seen as it is now. */
        AcceptInvalidationMessages();
        DropRelationCallbackState state{relkind, InvalidOid, drop->concurrently};
        // Passing true for a missing name makes the lookup return InvalidOid instead of failing,
        // so that the message can suit the kind being dropped. The false means waiting for the
        // lock.
        Oid relOid = RangeVarGetRelidExtended(rel, lockmode, true, false, RangeVarCallbackForDropRelation, &state);
        if (!OidIsValid(relOid)) {
            DropErrorMsgNonExistent(rel->relname, relkind, drop->if_exists);
            // Comes back only under IF EXISTS. With a missing and b present, DROP TABLE IF EXISTS
            // a, b gives a NOTICE for a and still drops b.
            continue;
        }
        // The 0 stands for the relation as a whole; a column would have its number here.
        ObjectAddress obj{RelationRelationId, relOid, 0};
        add_exact_object_address(&obj, objects);
    }
    performMultipleDeletions(objects, drop->drop_mode, flags);
    free_object_addresses(objects);
}

// Applied to every table to be emptied, whether named, inherited or reached by CASCADE, and before
// any of them is changed. The relation must already be open and locked, so that what is checked
// here still holds when it is emptied.
void truncate_check_rel(Relation rel)
{
    if (rel->rd_rel->relkind != 'r')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a table", RelationGetRelationName(rel))));
    AclResult aclresult = qx_class_aclcheck(RelationGetRelid(rel), GetUserId(), ACL_TRUNCATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_CLASS, RelationGetRelationName(rel));
    if (!allowSystemTableMods && IsSystemRelation(rel))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied: \"%s\" is a system catalog", RelationGetRelationName(rel))));
    // The pages of another session's temporary table may sit in that session's private buffers,
    // which this one can't reach.
    if (RelationUsesLocalBuffers(rel) && isOtherTempNamespace(rel->rd_rel->relnamespace))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot truncate temporary tables of other sessions")));
    // Refuses a table that this same session is still using, for example through an open cursor;
    // the session's own lock would not stop it.
    CheckTableNotInUse(rel, "TRUNCATE");
}

// Goes in phases: gather and lock all tables, check foreign keys, check the sequences, fire BEFORE
// triggers, empty the tables, restart the sequences, fire AFTER triggers. Permission and foreign
// key errors thus come before any trigger runs or any storage changes.
void ExecuteTruncate(TruncateStmt *stmt)
{
    // rels and relids grow together and describe the same tables: rels holds them open for the
    // later phases, relids serves the duplicate checks and the foreign key search.
    List *rels = NIL;
    List *relids = NIL;
    ListItem *cell;

    foreach(cell, stmt->relations)
    {
        auto *rv = static_cast<RangeVar *>(lfirst(cell));
        bool recurse = interpretInhOption(rv->inhOpt);
        Relation rel = heap_openrv(rv, AccessExclusiveLock);
        Oid myrelid = RelationGetRelid(rel);
        /* A table named twice is emptied once. */
        if (list_member_oid(relids, myrelid)) {
            // Gives back only the lock count of this second open; the lock of the first open
            // stays.
            heap_close(rel, AccessExclusiveLock);
            continue;
        }
        truncate_check_rel(rel);
        rels = lappend(rels, rel);
        relids = lappend_oid(relids, myrelid);
        if (!recurse)
            continue;
        List *children = find_all_inheritors(myrelid, AccessExclusiveLock, nullptr);
        ListItem *child;
        foreach(child, children)
        {
            Oid childrelid = lfirst_oid(child);
            // Skips the parent, which find_all_inheritors lists too, and children already named or
            // reached through another parent.
            if (list_member_oid(relids, childrelid))
                continue;
            /* find_all_inheritors locked it already. */
            Relation childrel = heap_open(childrelid, NoLock);
            truncate_check_rel(childrel);
            rels = lappend(rels, childrel);
            relids = lappend_oid(relids, childrelid);
        }
    }

    if (stmt->drop_mode == DROP_CASCADE) {
        // Repeats until a round adds nothing, because a table just added may itself be referenced.
        // If b refers to a and c refers to b, truncating a brings in b, and with b in relids c is
        // found as well. Since listed tables are skipped, a cycle of references also ends.
        for (;;) {
            List *newrelids = heap_truncate_find_FKs(relids);
            bool added = false;
            foreach(cell, newrelids)
            {
                Oid relid = lfirst_oid(cell);
                if (list_member_oid(relids, relid))
                    continue;
                Relation rel = heap_open(relid, AccessExclusiveLock);
                ereport(NOTICE, (errmsg("truncate cascades to table \"%s\"", RelationGetRelationName(rel))));
                truncate_check_rel(rel);
                rels = lappend(rels, rel);
                relids = lappend_oid(relids, relid);
                added = true;
            }
            if (!added)
                break;
        }
    } else {
        // Without CASCADE, a foreign key from a table outside the list is an error, while
        // references among the listed tables are accepted. This is why the list must be complete
        // by now.
        heap_truncate_check_FKs(rels, false);
    }

    /* The sequences to restart, all checked before any table is changed. */
    List *seq_relids = NIL;
    if (stmt->restart_identity) {
        foreach(cell, rels)
        {
            Relation rel = static_cast<Relation>(lfirst(cell));
            ListItem *seqcell;
            foreach(seqcell, getOwnedSequences(RelationGetRelid(rel)))
            {
                Oid seq_relid = lfirst_oid(seqcell);
                // The lock is taken before the ownership check and, as the close below passes
                // NoLock, is held to the end of the transaction. The sequence thus can't change
                // between this check and its reset.
                Relation seq_rel = relation_open(seq_relid, AccessExclusiveLock);
                if (!qx_class_ownercheck(seq_relid, GetUserId()))
                    aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, RelationGetRelationName(seq_rel));
                seq_relids = lappend_oid(seq_relids, seq_relid);
                relation_close(seq_rel, NoLock);
            }
        }
    }

    /* One result-relation entry per table, for its TRUNCATE triggers; the BEFORE ones fire before any change. */
    AfterTriggerBeginQuery();
    ExecutorState *estate = CreateExecutorState();
    int ntables = list_length(rels);
    // Max keeps the allocation from being of size zero. Entry i belongs to the i-th table of rels,
    // an order the trigger loops depend on.
    auto *resultRelInfos = static_cast<ResultRelInfo *>(palloc0(sizeof(ResultRelInfo) * (size_t) Max(ntables, 1)));
    estate->resultRelations = resultRelInfos;
    estate->numResultRelations = ntables;
    {
        int i = 0;
        foreach(cell, rels)
            InitResultRelInfo(&resultRelInfos[i++], static_cast<Relation>(lfirst(cell)), 0, 0);
    }
    for (int i = 0; i < ntables; i++) {
        // The executor state is shared by all tables, so it must name the current one before that
        // table's triggers run.
        estate->currentResultRelation = &resultRelInfos[i];
        ExecBSTruncateTriggers(estate, &resultRelInfos[i]);
    }

    // The subtransaction counts, not the whole transaction: a table made before a savepoint and
    // truncated after it must get its rows back on rolling back to the savepoint, so it takes the
    // path with new storage.
    SubTransactionId mySubid = GetCurrentSubTransactionId();
    foreach(cell, rels)
    {
        Relation rel = static_cast<Relation>(lfirst(cell));
        /* Storage new in this subtransaction goes away with it anyway: empty it in place. */
        if (rel->rd_createSubid == mySubid || rel->rd_newRelfilenodeSubid == mySubid) {
            heap_truncate_one_rel(rel);
            continue;
        }
        /* New empty storage, so that a rollback brings the old rows back. */
        CheckTableForSerializableConflictIn(rel);
        RelationSetNewRelfilenode(rel, RecentXmin);
        // An unlogged table is reset from its init fork after a crash. The new storage has none
        // yet, so one is made here.
        if (rel->rd_rel->relpersistence == 'u')
            heap_create_init_fork(rel);
        // Oversized values live in a separate toast table, which needs new storage as well, or the
        // values of the removed rows would stay behind.
        Oid toast_relid = rel->rd_rel->reltoastrelid;
        if (OidIsValid(toast_relid)) {
            Relation toastrel = relation_open(toast_relid, AccessExclusiveLock);
            RelationSetNewRelfilenode(toastrel, RecentXmin);
            if (toastrel->rd_rel->relpersistence == 'u')
                heap_create_init_fork(toastrel);
            heap_close(toastrel, NoLock);
        }
        // The indexes still hold entries for the old rows. They are rebuilt over the now empty
        // table, and the flag includes those of the toast table.
        reindex_relation(RelationGetRelid(rel), REINDEX_REL_PROCESS_TOAST);
    }

    /* Only after every table is empty. */
    foreach(cell, seq_relids)
        ResetSequence(lfirst_oid(cell));

    for (int i = 0; i < ntables; i++) {
        estate->currentResultRelation = &resultRelInfos[i];
        ExecASTruncateTriggers(estate, &resultRelInfos[i]);
    }
    // Fires the AFTER triggers queued by the loop above. It still needs estate, so the executor
    // state may be freed only afterwards.
    AfterTriggerEndQuery(estate);
    FreeExecutorState(estate);

    // Closing with NoLock keeps the exclusive locks until the transaction ends, so other sessions
    // can't get at the tables before the outcome is settled.
    foreach(cell, rels)
        heap_close(static_cast<Relation>(lfirst(cell)), NoLock);
}

// A lookup callback like the one for DROP, run before the lock is taken, so a user without rights
// can't block others by waiting for it. It keeps no state between calls and ignores the earlier
// OID. Toast tables ('t') are accepted along with plain ones.
void RangeVarCallbackOwnsTable(const RangeVar *relation, Oid relId, Oid, void *)
{
    // A name that isn't found is left to the lookup itself to report.
    if (!OidIsValid(relId))
        return;
    char relkind = get_rel_relkind(relId);
    if (relkind == '\0')
        return; /* dropped meanwhile */
    if (relkind != 'r' && relkind != 't')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a table", relation->relname)));
    if (!qx_class_ownercheck(relId, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, relation->relname);
}
