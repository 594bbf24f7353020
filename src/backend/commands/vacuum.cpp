/*
 * VACUUM and ANALYZE: the command driver, which picks the relations and
 * runs each in a transaction of its own, and the helpers every maintenance
 * pass shares (freeze limits, row-count estimate, in-place statistics, the
 * cost-based delay).
 */
#include "corvex.h"

#include "commands/vacuum.h"
#include "commands/cluster.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/clog.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/qx_columns.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "commands/dbcommands.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "port/sysutil.h"
#include "qxmaster/autovacuum.h"
#include "qxmaster/qxstat.h"
#include "storage/lmgr.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/acl.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/scope_restore.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <cmath>

namespace {

// Set by vacuum() for the length of one command. vac_context holds what has to outlive the commit
// after each relation: the OID list, the statement copy and, if made here, the buffer strategy.
// Memory tied to a transaction would be gone after the first relation.
MemoryContext vac_context = nullptr;
AccessStrategy vac_strategy = nullptr;

constexpr Oid CatalogNamespaceOid = 11;

/* The in-place update writes datfrozenxid at its place in the stored row. */
static_assert(offsetof(FormData_qx_database, datfrozenxid) == 212, "database row layout");

// The bits are ORed in, so flags already set stay. Holding ProcTableLock exclusively keeps the
// read-modify-write from interleaving with another holder of that lock.
void set_vacuum_flags(uint8 bits)
{
    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    MyQxXact->vacuumFlagBits |= bits;
    LWLockRelease(ProcTableLock);
}

// A valid relid wins over vacrel; with neither, qx_class is scanned for ordinary tables (relkind
// 'r'). Toast tables are left out of that scan, as vacuum_rel reaches them through their owner. No
// lock is kept on the listed tables, so one may be dropped before its turn comes.
List *get_rel_oids(Oid relid, const RangeVar *vacrel)
{
    List *oid_list = NIL;
    if (OidIsValid(relid) || vacrel != nullptr) {
        if (!OidIsValid(relid))
            relid = RangeVarGetRelid(vacrel, NoLock, false);
        MemoryContext old = MemoryContextSwitchTo(vac_context);
        oid_list = lappend_oid(oid_list, relid);
        MemoryContextSwitchTo(old);
        return oid_list;
    }
    Relation pgclass = heap_open(RelationRelationId, AccessShareLock);
    HeapScanDesc scan = heap_beginscan(pgclass, SnapshotNow, 0, nullptr);
    while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
        auto *classForm = catalog_form<FormData_qx_class>(tuple);
        if (classForm->relkind != 'r')
            continue;
        // Switched for the append alone, so that what the catalog scan allocates stays out of the
        // longer-lived context.
        MemoryContext old = MemoryContextSwitchTo(vac_context);
        oid_list = lappend_oid(oid_list, HeapTupleGetOid(tuple));
        MemoryContextSwitchTo(old);
    }
    heap_endscan(scan);
    heap_close(pgclass, AccessShareLock);
    return oid_list;
}

/* Ends a skipped relation's transaction. */
void finish_skipped(Relation onerel, LockMode lmode)
{
    // A null onerel means the relation was not opened; a lock already taken on its OID then goes
    // with the commit.
    if (onerel != nullptr)
        relation_close(onerel, lmode);
    PopActiveSnapshot();
    CommitTransactionCommand();
}

// Returns false for a skipped relation, which makes vacuum() leave out its ANALYZE too. Each early
// return goes through finish_skipped, so the caller gets control back with no transaction open,
// whatever the result.
bool vacuum_rel(Oid relid, VacuumStmt *vacstmt, bool do_toast, bool for_wraparound)
{
    StartTransactionCommand();
    PushActiveSnapshot(GetTransactionSnapshot());
    bool full = (vacstmt->options & VACOPT_FULL) != 0;
    if (!full)
        set_vacuum_flags(PROC_IN_VACUUM | (for_wraparound ? PROC_VACUUM_FOR_WRAPAROUND : 0));
    CHECK_FOR_INTERRUPTS();

    LockMode lmode = full ? AccessExclusiveLock : ShareUpdateExclusiveLock;
    Relation onerel;
    // With NOWAIT the lock is tried by OID first, so the open that follows passes NoLock. On both
    // paths a relation dropped since the list was built comes back as null and counts as skipped,
    // not as an error.
    if (vacstmt->options & VACOPT_NOWAIT) {
        if (!ConditionalLockRelationOid(relid, lmode)) {
            if (IsAutoVacuumWorkerProcess() && Log_autovacuum_min_duration >= 0)
                ereport(LOG, (errcode(ERRCODE_LOCK_NOT_AVAILABLE),
                              errmsg("skipping vacuum of \"%s\" --- lock not available",
                                     vacstmt->relation != nullptr ? vacstmt->relation->relname : "")));
            finish_skipped(nullptr, NoLock);
            return false;
        }
        onerel = try_relation_open(relid, NoLock);
    } else {
        onerel = try_relation_open(relid, lmode);
    }
    if (onerel == nullptr) {
        finish_skipped(nullptr, NoLock);
        return false;
    }

    // The table's owner may vacuum it, and so may the owner of the current database unless the
    // relation is shared between databases. A refusal is a warning, so a run over many tables goes
    // on with the next one.
    if (!(qx_class_ownercheck(RelationGetRelid(onerel), GetUserId()) ||
          (qx_database_ownercheck(MyDatabaseId, GetUserId()) && !onerel->rd_rel->relisshared))) {
        if (onerel->rd_rel->relisshared)
            ereport(WARNING, (errmsg("skipping \"%s\" --- only superuser can vacuum it", RelationGetRelationName(onerel))));
        else if (onerel->rd_rel->relnamespace == CatalogNamespaceOid)
            ereport(WARNING, (errmsg("skipping \"%s\" --- only superuser or database owner can vacuum it",
                                     RelationGetRelationName(onerel))));
        else
            ereport(WARNING, (errmsg("skipping \"%s\" --- only table or database owner can vacuum it",
                                     RelationGetRelationName(onerel))));
        finish_skipped(onerel, lmode);
        return false;
    }
    if (onerel->rd_rel->relkind != 'r' && onerel->rd_rel->relkind != 't') {
        ereport(WARNING, (errmsg("skipping \"%s\" --- cannot vacuum non-tables or special system tables",
                                 RelationGetRelationName(onerel))));
        finish_skipped(onerel, lmode);
        return false;
    }
    // Another session's temporary table is passed over without a message: get_rel_oids does not
    // look at relpersistence, so a run without a table name lists such tables as well.
    if (onerel->rd_rel->relpersistence == 't' && onerel->rd_backend != MyBackendId) {
        finish_skipped(onerel, lmode);
        return false;
    }

    // The ids are copied because onerel is closed before the session lock is released. That lock
    // outlasts the commit below and so keeps the table from being dropped while its toast table is
    // vacuumed in a second transaction.
    RelationLockId onerelid{onerel->rd_lockInfo.lockRelId.relId, onerel->rd_lockInfo.lockRelId.dbId};
    LockRelationIdForSession(&onerelid, lmode);

    Oid toast_relid = (do_toast && !full) ? onerel->rd_rel->reltoastrelid : InvalidOid;

    Oid save_userid;
    int save_sec_context;
    // From here on the work runs as the table's owner, so functions reached through the table,
    // such as those in index expressions, do not get the rights of the user who gave the command.
    // The new GUC level lets settings they change be undone.
    GetUserIdAndSecContext(&save_userid, &save_sec_context);
    SetUserIdAndSecContext(onerel->rd_rel->relowner, save_sec_context | SECURITY_RESTRICTED_OPERATION);
    int save_nestlevel = NewGUCNestLevel();

    if (full) {
        /* The rebuild opens the table again; the session lock keeps it ours in between. */
        relation_close(onerel, NoLock);
        onerel = nullptr;
        cluster_rel(relid, InvalidOid, false, (vacstmt->options & VACOPT_VERBOSE) != 0, vacstmt->freeze_min_age,
                    vacstmt->freeze_table_age);
    } else {
        lazy_vacuum_rel(onerel, vacstmt, vac_strategy);
    }

    // Undone before the toast pass, whose own call saves the user id and opens a GUC level afresh.
    AtEOXact_GUC(false, save_nestlevel);
    SetUserIdAndSecContext(save_userid, save_sec_context);
    if (onerel != nullptr)
        relation_close(onerel, NoLock);

    PopActiveSnapshot();
    CommitTransactionCommand();

    // Passing false for do_toast ends the recursion after one level. The result is ignored, so a
    // skipped toast table does not make the main table count as skipped.
    if (OidIsValid(toast_relid))
        vacuum_rel(toast_relid, vacstmt, false, for_wraparound);

    UnlockRelationIdForSession(&onerelid, lmode);
    return true;
}

// Lowers frozenXID to the oldest datfrozenxid of the databases, then cuts the commit log and sets
// the transaction id limit by it. Called with 900 while the rows hold 1000 and 700, at a current
// id of 5000, it ends with 700 and that row's database as oldest_datoid.
void vac_truncate_clog(TransactionId frozenXID)
{
    TransactionId myXID = GetCurrentTransactionId();
    Oid oldest_datoid = MyDatabaseId;
    bool frozenAlreadyWrapped = false;

    Relation relation = heap_open(DatabaseRelationId, AccessShareLock);
    HeapScanDesc scan = heap_beginscan(relation, SnapshotNow, 0, nullptr);
    while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
        auto *dbform = catalog_form<FormData_qx_database>(tuple);
        // A datfrozenxid ahead of the current transaction id means that the circular comparison
        // has wrapped. The row is kept out of the minimum, and the flag stops the truncation,
        // which could remove commit status that database still needs.
        if (TransactionIdPrecedes(myXID, dbform->datfrozenxid))
            frozenAlreadyWrapped = true;
        else if (TransactionIdPrecedes(dbform->datfrozenxid, frozenXID)) {
            frozenXID = dbform->datfrozenxid;
            oldest_datoid = HeapTupleGetOid(tuple);
        }
    }
    heap_endscan(scan);
    heap_close(relation, AccessShareLock);

    if (frozenAlreadyWrapped) {
        ereport(WARNING, (errmsg("some databases have not been vacuumed in over 2 billion transactions"),
                          errdetail("You might have already suffered transaction-wraparound data loss.")));
        return;
    }
    TruncateCLOG(frozenXID);
    SetTransactionIdLimit(frozenXID, oldest_datoid);
}

} // namespace

// The caller must have a transaction open. When relations get their own, that one is committed
// before the loop and a new one started after it, so the caller again finds a transaction open on
// return.
void vacuum(VacuumStmt *vacstmt, Oid relid, bool do_toast, AccessStrategy bstrategy, bool for_wraparound,
            bool isTopLevel)
{
    bool do_vacuum = (vacstmt->options & VACOPT_VACUUM) != 0;
    bool do_analyze = (vacstmt->options & VACOPT_ANALYZE) != 0;
    Assert(do_vacuum || do_analyze);
    const char *stmttype = do_vacuum ? "VACUUM" : "ANALYZE";
    bool in_outer_xact;
    // VACUUM commits between relations, which is impossible inside a transaction block, so it is
    // refused there. ANALYZE may run inside one, and in_outer_xact records that case.
    if (do_vacuum) {
        PreventTransactionChain(isTopLevel, stmttype);
        in_outer_xact = false;
    } else {
        in_outer_xact = IsInTransactionChain(isTopLevel);
    }
    if (do_vacuum && !IsAutoVacuumWorkerProcess())
        qxstat_vacuum_stat();

    vac_context = AllocSetContextCreate(PortalContext != nullptr ? PortalContext : TopMemoryContext, "Vacuum",
                                        ALLOCSET_DEFAULT_MINSIZE, ALLOCSET_DEFAULT_INITSIZE,
                                        ALLOCSET_DEFAULT_MAXSIZE);
    if (bstrategy == nullptr) {
        MemoryContext old = MemoryContextSwitchTo(vac_context);
        bstrategy = GetAccessStrategy(ACCESS_VACUUM);
        MemoryContextSwitchTo(old);
    }
    vac_strategy = bstrategy;

    /* The statement outlives the caller's transaction, whose memory may hold it. */
    {
        MemoryContext old = MemoryContextSwitchTo(vac_context);
        vacstmt = static_cast<VacuumStmt *>(copyObject(vacstmt));
        MemoryContextSwitchTo(old);
    }
    List *relations = get_rel_oids(relid, vacstmt->relation);

    // ANALYZE inside a block has to stay in the caller's transaction. Outside one it splits up
    // when there is more than one relation, so that locks are not held over the whole list; a
    // single relation runs in the caller's transaction.
    bool use_own_xacts;
    if (do_vacuum)
        use_own_xacts = true;
    else if (IsAutoVacuumWorkerProcess())
        use_own_xacts = true;
    else if (in_outer_xact)
        use_own_xacts = false;
    else
        use_own_xacts = list_length(relations) > 1;

    if (use_own_xacts) {
        if (ActiveSnapshotSet())
            PopActiveSnapshot();
        CommitTransactionCommand();
    }

    /* However the command ends, no cost limit stays active and the globals name nothing gone. */
    OnExit reset_globals([] {
        VacuumCostActive = false;
        vac_context = nullptr;
        vac_strategy = nullptr;
    });
    // The balance and the page counters are zeroed once for the command, before the loop, and not
    // again for each relation.
    VacuumCostActive = (VacuumCostDelay > 0);
    VacuumCostBalance = 0;
    VacuumPageHit = 0;
    VacuumPageMiss = 0;
    VacuumPageDirty = 0;
    ListItem *cur;
    foreach(cur, relations)
    {
        Oid relid_i = lfirst_oid(cur);
        if (do_vacuum && !vacuum_rel(relid_i, vacstmt, do_toast, for_wraparound))
            continue;
        if (do_analyze) {
            // vacuum_rel has committed its transaction by now, so ANALYZE needs a fresh one with a
            // snapshot of its own.
            if (use_own_xacts) {
                StartTransactionCommand();
                PushActiveSnapshot(GetTransactionSnapshot());
            }
            analyze_rel(relid_i, vacstmt, vac_strategy);
            if (use_own_xacts) {
                PopActiveSnapshot();
                CommitTransactionCommand();
            }
        }
    }

    VacuumCostActive = false;
    // This transaction serves the catalog work in vac_update_datfrozenxid as well as the caller.
    // That step comes after the loop because it reads the relfrozenxid values the loop has stored.
    if (use_own_xacts)
        StartTransactionCommand();
    if (do_vacuum && !IsAutoVacuumWorkerProcess())
        vac_update_datfrozenxid();

    MemoryContextDelete(vac_context);
}

// Gives the id before which rows are to be frozen. A negative age means the configured one, and
// half of autovacuum_freeze_max_age is the cap. With oldestXmin 1,000,000, nextXid 1,000,100, age
// 50,000 and maximum 200,000, the limit is 950,000; it lies after safeLimit, 800,100, and stands.
TransactionId vacuum_freeze_limit_for(TransactionId oldestXmin, TransactionId nextXid, int freeze_min_age)
{
    int freezemin = freeze_min_age < 0 ? vacuum_freeze_min_age : freeze_min_age;
    freezemin = std::min(freezemin, autovacuum_freeze_max_age / 2);
    // The subtraction wraps modulo 2^32 and may land on a reserved id: 50 - 50 gives 0, which is
    // then raised to FirstNormalTransactionId.
    TransactionId limit = oldestXmin - TransactionId(freezemin);
    if (!TransactionIdIsNormal(limit))
        limit = FirstNormalTransactionId;
    TransactionId safeLimit = nextXid - TransactionId(autovacuum_freeze_max_age);
    if (!TransactionIdIsNormal(safeLimit))
        safeLimit = FirstNormalTransactionId;
    // An old open transaction can hold oldestXmin so far back that the minimum age has to be given
    // up. With nextXid 1,000,000, oldestXmin 820,000, age 50,000 and maximum 200,000, the limit
    // 770,000 precedes 800,000 and becomes 820,000.
    if (TransactionIdPrecedes(limit, safeLimit)) {
        ereport(WARNING, (errmsg("oldest xmin is far in the past"),
                          errhint("Close open transactions soon to avoid wraparound problems.")));
        limit = oldestXmin;
    }
    return limit;
}

// lazy_vacuum_rel reads a table in full when its relfrozenxid is at or before this id. The age is
// capped at 95 percent of autovacuum_freeze_max_age: with a maximum of 200,000, an age of 500,000
// becomes 190,000, and nextXid 1,000,000 gives 810,000.
TransactionId vacuum_table_freeze_limit_for(TransactionId nextXid, int freeze_table_age)
{
    int freezetable = freeze_table_age < 0 ? vacuum_freeze_table_age : freeze_table_age;
    freezetable = int(std::min(double(freezetable), autovacuum_freeze_max_age * 0.95));
    TransactionId limit = nextXid - TransactionId(freezetable);
    if (!TransactionIdIsNormal(limit))
        limit = FirstNormalTransactionId;
    return limit;
}

void vacuum_set_xid_limits(int freeze_min_age, int freeze_table_age, bool sharedRel, TransactionId *oldestXmin,
                           TransactionId *freezeLimit, TransactionId *freezeTableLimit)
{
    *oldestXmin = GetOldestXmin(sharedRel, true);
    Assert(TransactionIdIsNormal(*oldestXmin));
    // One reading serves both limits. freezeTableLimit may be null; the other two outputs may not.
    TransactionId nextXid = ReadNewTransactionId();
    *freezeLimit = vacuum_freeze_limit_for(*oldestXmin, nextXid, freeze_min_age);
    if (freezeTableLimit != nullptr)
        *freezeTableLimit = vacuum_table_freeze_limit_for(nextXid, freeze_table_age);
}

// Moves the old row density towards the one just seen, by the share of pages read. Old figures of
// 1000 rows in 100 pages and a scan of 50 out of 200 pages with 600 rows give 10 + (12 - 10) *
// 0.25 = 10.5 per page, so 2100 rows.
double vac_estimate_reltuples_from(BlockNumber old_rel_pages, double old_rel_tuples, BlockNumber total_pages,
                                   BlockNumber scanned_pages, double scanned_tuples)
{
    if (scanned_pages >= total_pages)
        return scanned_tuples;
    // The two early cases avoid dividing by zero. With no page read the old count stands; with no
    // old pages the sample alone is scaled up, so 30 rows in 4 of 10 pages give 75.
    if (scanned_pages == 0)
        return old_rel_tuples;
    if (old_rel_pages == 0)
        return std::floor(scanned_tuples / scanned_pages * total_pages + 0.5);
    double old_density = old_rel_tuples / old_rel_pages;
    double new_density = scanned_tuples / scanned_pages;
    double multiplier = double(scanned_pages) / double(total_pages);
    double updated_density = old_density + (new_density - old_density) * multiplier;
    return std::floor(updated_density * total_pages + 0.5);
}

double vac_estimate_reltuples(Relation relation, bool, BlockNumber total_pages, BlockNumber scanned_pages,
                              double scanned_tuples)
{
    return vac_estimate_reltuples_from(BlockNumber(relation->rd_rel->relpages), relation->rd_rel->reltuples,
                                       total_pages, scanned_pages, scanned_tuples);
}

// Changes a copy of the catalog row and writes it back if a field differed. The in-place write
// makes no new row version, so it leaves no dead row in qx_class, and an abort does not undo it.
void vac_update_relstats(Relation relation, BlockNumber num_pages, double num_tuples,
                         BlockNumber num_all_visible_pages, bool hasindex, TransactionId frozenxid)
{
    Oid relid = RelationGetRelid(relation);
    Relation rd = heap_open(RelationRelationId, RowExclusiveLock);
    HeapTuple ctup = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    if (ctup == nullptr)
        elog(ERROR, "qx_class entry for relid %u vanished during vacuuming", relid);
    auto *pgcform = catalog_form<FormData_qx_class>(ctup);

    bool dirty = false;
    if (pgcform->relpages != int32(num_pages)) {
        pgcform->relpages = int32(num_pages);
        dirty = true;
    }
    // Narrowed to the stored type before comparing; otherwise a count such as 16,777,217, which
    // float4 rounds, would look changed on each run.
    if (pgcform->reltuples != float4(num_tuples)) {
        pgcform->reltuples = float4(num_tuples);
        dirty = true;
    }
    if (pgcform->relallvisible != int32(num_all_visible_pages)) {
        pgcform->relallvisible = int32(num_all_visible_pages);
        dirty = true;
    }
    if (pgcform->relhasindex != hasindex) {
        pgcform->relhasindex = hasindex;
        dirty = true;
    }
    // This flag and the two after it are cleared here but not set. Without an index there can be
    // no primary key; rules and triggers go by what the relation cache entry holds.
    if (pgcform->relhaspkey && !hasindex) {
        pgcform->relhaspkey = false;
        dirty = true;
    }
    if (pgcform->relhasrules && relation->rd_rules == nullptr) {
        pgcform->relhasrules = false;
        dirty = true;
    }
    if (pgcform->relhastriggers && relation->trigdesc == nullptr) {
        pgcform->relhastriggers = false;
        dirty = true;
    }
    /* relfrozenxid never moves backwards. */
    if (TransactionIdIsNormal(frozenxid) && TransactionIdPrecedes(pgcform->relfrozenxid, frozenxid)) {
        pgcform->relfrozenxid = frozenxid;
        dirty = true;
    }
    if (dirty)
        heap_inplace_update(rd, ctup);
    heap_freetuple(ctup);
    heap_close(rd, RowExclusiveLock);
}

// Takes the oldest relfrozenxid of this database's tables and toast tables, with GetOldestXmin as
// the upper bound, and stores it as the database's datfrozenxid.
void vac_update_datfrozenxid()
{
    TransactionId newFrozenXid = GetOldestXmin(true, true);

    Relation relation = heap_open(RelationRelationId, AccessShareLock);
    HeapScanDesc scan = heap_beginscan(relation, SnapshotNow, 0, nullptr);
    while (HeapTuple classTup = heap_getnext(scan, ScanDirectionKind::Forward)) {
        auto *classForm = catalog_form<FormData_qx_class>(classTup);
        if (classForm->relkind != 'r' && classForm->relkind != 't')
            continue;
        if (TransactionIdIsNormal(classForm->relfrozenxid) &&
            TransactionIdPrecedes(classForm->relfrozenxid, newFrozenXid))
            newFrozenXid = classForm->relfrozenxid;
    }
    heap_endscan(scan);
    heap_close(relation, AccessShareLock);

    Relation dbrel = heap_open(DatabaseRelationId, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy1(DATABASE_BY_OID, ObjectIdGetDatum(MyDatabaseId));
    if (tuple == nullptr)
        elog(ERROR, "could not find tuple for database %u", MyDatabaseId);
    auto *dbform = catalog_form<FormData_qx_database>(tuple);
    bool dirty = false;
    /* datfrozenxid never moves backwards. */
    if (TransactionIdPrecedes(dbform->datfrozenxid, newFrozenXid)) {
        dbform->datfrozenxid = newFrozenXid;
        dirty = true;
    }
    if (dirty)
        heap_inplace_update(dbrel, tuple);
    heap_freetuple(tuple);
    heap_close(dbrel, RowExclusiveLock);

    // If this database's value did not advance, the minimum over the databases is not worked out
    // again unless ForceTransactionIdLimitUpdate asks for it.
    if (dirty || ForceTransactionIdLimitUpdate())
        vac_truncate_clog(newFrozenXid);
}

// With no indexes *Irel is null, which vac_close_indexes accepts. Otherwise the array belongs to
// the caller until vac_close_indexes frees it.
void vac_open_indexes(Relation relation, LockMode lockmode, int *nindexes, Relation **Irel)
{
    List *indexoidlist = RelationGetIndexList(relation);
    int n = list_length(indexoidlist);
    *nindexes = n;
    *Irel = n > 0 ? static_cast<Relation *>(palloc(n * sizeof(Relation))) : nullptr;
    int i = 0;
    ListItem *cell;
    foreach(cell, indexoidlist)
    {
        (*Irel)[i++] = index_open(lfirst_oid(cell), lockmode);
    }
    list_free(indexoidlist);
}

void vac_close_indexes(int nindexes, Relation *Irel, LockMode lockmode)
{
    if (Irel == nullptr)
        return;
    while (nindexes--)
        index_close(Irel[nindexes], lockmode);
    pfree(Irel);
}

// The sleep grows with the balance up to four times cost_delay. With delay 20 and limit 200, a
// balance of 199 gives 0, 300 gives 30, and 1000 gives 100, cut to 80. A cost_limit of zero would
// divide by zero.
int vacuum_delay_msec(int cost_delay, int cost_limit, int balance)
{
    if (balance < cost_limit)
        return 0;
    int msec = cost_delay * balance / cost_limit;
    return std::min(msec, cost_delay * 4);
}

// The heap loops call this before they lock a page, so no page lock is held through the sleep. A
// pending interrupt skips the sleep, and the balance starts again from zero after one.
void vacuum_delay_point()
{
    CHECK_FOR_INTERRUPTS();
    if (VacuumCostActive && !InterruptPending && VacuumCostBalance >= VacuumCostLimit) {
        int msec = vacuum_delay_msec(VacuumCostDelay, VacuumCostLimit, VacuumCostBalance);
        qx_usleep(long(msec) * 1000L);
        VacuumCostBalance = 0;
        AutoVacuumUpdateDelay();
        CHECK_FOR_INTERRUPTS();
    }
}
