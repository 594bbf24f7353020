/*
 * The session's side of the activity statistics: sending datagrams, the
 * per-relation and per-function counters, their reports at most every
 * 500 ms, the one-shot reports, resets and the purge of dropped objects.
 */
#include "corvex.h"

#include "qxmaster/qxstat.h"

#include "access/heapam.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "qxmaster/autovacuum.h"
#include "storage/ipc.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// A negative value means there is no socket. qxstat_send and the report functions test for it and
// return without sending anything.
int qxStatSock = -1;

// Has static storage, so it starts as all zero bytes, which is the state qxstat_send_bgwriter
// takes to mean that nothing is left to send.
QxStatMsgBgWriter BgWriterStats;

// Both times pile up until qxstat_send_tabstat moves them into a message for this session's
// database and sets them back to zero.
int64 qxStatBlockReadTime = 0;
int64 qxStatBlockWriteTime = 0;

/* ---------------- sending ---------------- */

void qxstat_setheader(StatsMsgHeader *hdr, StatsMsgKind kind)
{
    hdr->m_type = kind;
}

// Sends one datagram, whose first member must be a StatsMsgHeader with its kind already set,
// because the size is written through that type here. The length may be less than the size of the
// message struct, so callers with entry arrays pass just the part they filled.
void qxstat_send(void *msg, int len)
{
    if (qxStatSock < 0)
        return;
    static_cast<StatsMsgHeader *>(msg)->m_size = len;
    ssize_t rc;
    do {
        // A signal can interrupt the call before anything is sent, so EINTR alone is retried.
        rc = send(qxStatSock, msg, size_t(len), 0);
    } while (rc < 0 && errno == EINTR);
    /* Anything else (a full queue among them) loses the datagram, by design. */
}

void qxstat_ping()
{
    if (qxStatSock < 0)
        return;
    StatsMsgHeader msg;
    qxstat_setheader(&msg, QXSTAT_MTYPE_DUMMY);
    qxstat_send(&msg, sizeof(msg));
}

// The socket is not tested here, since qxstat_send does it; without one the message is built and
// dropped.
void qxstat_send_inquiry(TimestampMicros cutoff)
{
    StatsMsgInquiry msg;
    qxstat_setheader(&msg.m_hdr, QXSTAT_MTYPE_INQUIRY);
    msg.m_cutoff_time = cutoff;
    qxstat_send(&msg, sizeof(msg));
}

void qxstat_send_bgwriter()
{
    static const QxStatMsgBgWriter all_zeroes = {};
    // The comparison covers the whole struct, header included, so it works only while the header
    // stays zero between calls.
    if (memcmp(&BgWriterStats, &all_zeroes, sizeof(QxStatMsgBgWriter)) == 0)
        return;
    qxstat_setheader(&BgWriterStats.m_hdr, QXSTAT_MTYPE_BGWRITER);
    qxstat_send(&BgWriterStats, sizeof(BgWriterStats));
    /* The header too: a later call with no new counts sends nothing. */
    memset(&BgWriterStats, 0, sizeof(BgWriterStats));
}

// Splits the identifiers over as many datagrams as needed. If one message holds N of them, 2N+1
// identifiers go out as N, N and 1. With n equal to 0 the loop never runs and nothing is sent.
void qxstat_send_purges(StatsMsgKind kind, Oid databaseid, const Oid *oids, int n)
{
    StatsMsgPurge msg;
    msg.m_databaseid = databaseid;
    msg.m_nentries = 0;
    for (int i = 0; i < n; i++) {
        msg.m_objectid[msg.m_nentries++] = oids[i];
        // The second condition flushes a partly filled last message. When the last identifier also
        // fills the message, both conditions hold at once and it is still sent a single time, with
        // no empty message after it.
        if (msg.m_nentries == QXSTAT_NUM_PURGE_OIDS || i == n - 1) {
            qxstat_setheader(&msg.m_hdr, kind);
            qxstat_send(&msg, int(offsetof(StatsMsgPurge, m_objectid) + msg.m_nentries * sizeof(Oid)));
            msg.m_nentries = 0;
        }
    }
}

/* ---------------- per-relation counters ---------------- */

namespace {

constexpr int TABSTAT_QUANTUM = 100;

// Blocks are chained and never moved or freed, because each relation's pgstat_info and each
// TableXactCounts parent points straight into tsa_entries. Entries are handed out in order, so a
// block is in use only when the ones before it are full.
struct PendingTableBlock {
    PendingTableBlock *next;
    int tsa_used;
    PendingTableStatus tsa_entries[TABSTAT_QUANTUM];
};

/* One (sub)transaction nesting level that has per-relation counts. */
struct XactStatsLevel {
    // Levels without changes have no element, so neighbours on the stack may differ by more than
    // one: changes made at levels 1 and 3 alone give the stack 3, 1.
    int nest_level;
    XactStatsLevel *prev;
    TableXactCounts *first;
};

PendingTableBlock *qxStatTabList = nullptr;
XactStatsLevel *qxStatXactStack = nullptr;
int qxStatXactCommit = 0;
int qxStatXactRollback = 0;
/* The outcome of a prepared transaction that the current one finished, counted at its end. */
enum class FinishedPrepared { none, committed, rolled_back };
// Set by qxstat_count_finished_prepared and used up by the next AtEOXact_QxStat, which puts it
// back to none so that it affects one transaction end.
FinishedPrepared finished_prepared = FinishedPrepared::none;
TimestampMicros last_report = 0;

// Finds the relation's entry or makes one, by a linear search over the blocks. The counts of a new
// entry are not cleared here: they are zero because blocks are allocated zeroed and
// qxstat_report_stat wipes the entries it has sent.
PendingTableStatus *get_tabstat_entry(Oid rel_id, bool isshared)
{
    PendingTableBlock *prev = nullptr;
    for (PendingTableBlock *b = qxStatTabList; b != nullptr; prev = b, b = b->next) {
        for (int i = 0; i < b->tsa_used; i++)
            if (b->tsa_entries[i].t_id == rel_id)
                return &b->tsa_entries[i];
        // A block with room is the last one in use, so the search can stop here: the relation
        // cannot be in a later block. After a report this also refills the existing chain from its
        // first block before any new memory is taken.
        if (b->tsa_used < TABSTAT_QUANTUM) {
            PendingTableStatus *entry = &b->tsa_entries[b->tsa_used++];
            entry->t_id = rel_id;
            entry->t_shared = isshared;
            return entry;
        }
    }
    // The entries outlive transactions, so the block goes into TopMemoryContext.
    auto *block = static_cast<PendingTableBlock *>(MemoryContextAllocZero(TopMemoryContext, sizeof(PendingTableBlock)));
    if (prev != nullptr)
        prev->next = block;
    else
        qxStatTabList = block;
    block->tsa_used = 1;
    block->tsa_entries[0].t_id = rel_id;
    block->tsa_entries[0].t_shared = isshared;
    return &block->tsa_entries[0];
}

// Looks at the top of the stack alone. A caller must therefore ask for the current level, or, as
// AtEOSubXact_QxStat does, pop the ending level before asking for its parent.
XactStatsLevel *get_tabstat_stack_level(int nest_level)
{
    if (qxStatXactStack != nullptr && qxStatXactStack->nest_level == nest_level)
        return qxStatXactStack;
    // Allocated in the top transaction's memory rather than a subtransaction's, as the record must
    // still be there when AtEOSubXact_QxStat handles an abort.
    auto *level = static_cast<XactStatsLevel *>(MemoryContextAllocZero(TopTransactionContext, sizeof(XactStatsLevel)));
    level->nest_level = nest_level;
    level->prev = qxStatXactStack;
    qxStatXactStack = level;
    return level;
}

// Links a new record into two lists: next joins the records of different relations at one level,
// and upper joins the records of one relation through its outer levels. End-of-transaction code
// walks the first, qxstat_report_analyze the second.
void add_tabstat_xact_level(PendingTableStatus *entry, int nest_level)
{
    XactStatsLevel *level = get_tabstat_stack_level(nest_level);
    auto *trans = static_cast<TableXactCounts *>(MemoryContextAllocZero(TopTransactionContext, sizeof(TableXactCounts)));
    trans->nest_level = nest_level;
    trans->upper = entry->trans;
    trans->parent = entry;
    trans->next = level->first;
    level->first = trans;
    entry->trans = trans;
}

/* The pending entry's record for the current level, made on the first change there. */
TableXactCounts *current_level_counts(Relation rel)
{
    // Null when qxstat_initstats chose not to count this relation, in which case the counting
    // functions do nothing. The pointer is not checked against the relation here; qxstat_initstats
    // does that.
    auto *entry = static_cast<PendingTableStatus *>(rel->pgstat_info);
    if (entry == nullptr)
        return nullptr;
    int nest_level = GetCurrentTransactionNestLevel();
    if (entry->trans == nullptr || entry->trans->nest_level != nest_level)
        add_tabstat_xact_level(entry, nest_level);
    return entry->trans;
}

/* Folds a finished top level's counts into the entry: the rule of a commit or an abort. */
void apply_xact_counts(TableCountsEntry *c, int64 inserted, int64 updated, int64 deleted, bool isCommit)
{
    c->t_tuples_inserted += inserted;
    c->t_tuples_updated += updated;
    c->t_tuples_deleted += deleted;
    if (isCommit) {
        // With 10 rows inserted, 4 updated and 3 deleted, a commit gives 10 - 3 = 7 more live
        // rows, 4 + 3 = 7 more dead ones and 17 changed. An abort of the same work gives 10 + 4 =
        // 14 dead rows and leaves the live and changed counts alone.
        c->t_delta_live_tuples += inserted - deleted;
        c->t_delta_dead_tuples += updated + deleted;
        c->t_changed_tuples += inserted + updated + deleted;
    } else {
        /* Whatever the transaction inserted or replaced is dead now. */
        c->t_delta_dead_tuples += inserted + updated;
    }
}

} // namespace

// Decides whether the relation is counted and ties it to its pending entry. The entry is created
// even if no change follows; qxstat_report_stat skips entries whose counts are still zero.
void qxstat_initstats(RelationData *rel)
{
    char relkind = RelationGetRelkind(rel);
    if (!(relkind == 'r' || relkind == 'i' || relkind == 'S' || relkind == 't') || qxStatSock < 0 ||
        !qxstat_track_counts) {
        rel->pgstat_info = nullptr;
        return;
    }
    /* Entries are reused after each report: the identifier tells whether this one is still ours. */
    auto *entry = static_cast<PendingTableStatus *>(rel->pgstat_info);
    // A report zeroes t_id, and the slot may since have gone to another relation. In both cases
    // the test fails and a current entry is looked up.
    if (entry != nullptr && entry->t_id == rel->rd_id)
        return;
    rel->pgstat_info = get_tabstat_entry(rel->rd_id, rel->rd_rel != nullptr && rel->rd_rel->relisshared);
}

// Unlike get_tabstat_entry, this never creates an entry and returns null for a relation that has
// none.
PendingTableStatus *find_tabstat_entry(Oid rel_id)
{
    for (PendingTableBlock *b = qxStatTabList; b != nullptr; b = b->next)
        for (int i = 0; i < b->tsa_used; i++)
            if (b->tsa_entries[i].t_id == rel_id)
                return &b->tsa_entries[i];
    return nullptr;
}

void qxstat_count_heap_insert(RelationData *rel, int n)
{
    if (TableXactCounts *trans = current_level_counts(rel))
        trans->tuples_inserted += n;
}

void qxstat_count_heap_update(RelationData *rel, bool hot)
{
    if (TableXactCounts *trans = current_level_counts(rel)) {
        trans->tuples_updated++;
        // Goes directly to the entry, not to the level's record, so it stays counted even if the
        // transaction aborts and is not part of a two-phase record.
        if (hot)
            trans->parent->t_counts.t_tuples_hot_updated++;
    }
}

void qxstat_count_heap_delete(RelationData *rel)
{
    if (TableXactCounts *trans = current_level_counts(rel))
        trans->tuples_deleted++;
}

void qxstat_update_heap_dead_tuples(Relation rel, int delta)
{
    // Subtracted from the entry at once, outside the transaction levels, so a later abort does not
    // undo it. The pending delta can become negative.
    if (auto *entry = static_cast<PendingTableStatus *>(rel->pgstat_info))
        entry->t_counts.t_delta_dead_tuples -= delta;
}

// Settles the counts when a top-level transaction ends. The transaction counter follows the
// outcome of a finished prepared transaction if there is one, while the row counts of the levels
// follow isCommit, as they belong to the current transaction. A ROLLBACK PREPARED whose own
// transaction commits thus adds one rollback.
void AtEOXact_QxStat(bool isCommit)
{
    /* COMMIT or ROLLBACK PREPARED counts as the prepared transaction's end, not as one more. */
    bool countCommit = isCommit;
    if (finished_prepared != FinishedPrepared::none)
        countCommit = finished_prepared == FinishedPrepared::committed;
    finished_prepared = FinishedPrepared::none;
    if (countCommit)
        qxStatXactCommit++;
    else
        qxStatXactRollback++;
    /* Subtransactions have ended, so only level 1 is left; any level's counts end with the transaction. */
    for (XactStatsLevel *level = qxStatXactStack; level != nullptr; level = level->prev) {
        Assert(level->nest_level == 1);
        for (TableXactCounts *trans = level->first; trans != nullptr; trans = trans->next) {
            apply_xact_counts(&trans->parent->t_counts, trans->tuples_inserted, trans->tuples_updated,
                              trans->tuples_deleted, isCommit);
            // The entry survives the transaction but the record does not, so the pointer must be
            // cleared before that memory is released.
            trans->parent->trans = nullptr;
        }
    }
    /* The records go with the top transaction's memory. */
    qxStatXactStack = nullptr;
    qxstat_clear_snapshot();
}

// Settles the counts of the subtransaction at nestDepth. On commit they pass to the parent level,
// whose own end decides their fate. On abort they go straight into the entry by the abort rule,
// since nothing done further out can bring those rows back.
void AtEOSubXact_QxStat(bool isCommit, int nestDepth)
{
    XactStatsLevel *level = qxStatXactStack;
    // The top of the stack lies further out than the ending level, so no relation was changed at
    // that level and there is nothing to settle.
    if (level == nullptr || level->nest_level < nestDepth)
        return;
    // Popped before the loop, so that get_tabstat_stack_level finds the parent level on top or
    // pushes it in the right place.
    qxStatXactStack = level->prev;
    TableXactCounts *next;
    for (TableXactCounts *trans = level->first; trans != nullptr; trans = next) {
        // Read first, because the body either frees the record or links it into another level's
        // list, overwriting next.
        next = trans->next;
        PendingTableStatus *entry = trans->parent;
        Assert(entry->trans == trans);
        if (isCommit) {
            // Suppose level 3 commits with 5 inserts. If the relation has a record at level 2, the
            // 5 are added there; if its next record is at level 1 or missing, the level 3 record
            // is itself renumbered to 2. Adding to level 1 would be wrong, as level 2 may still
            // abort.
            if (trans->upper != nullptr && trans->upper->nest_level == nestDepth - 1) {
                trans->upper->tuples_inserted += trans->tuples_inserted;
                trans->upper->tuples_updated += trans->tuples_updated;
                trans->upper->tuples_deleted += trans->tuples_deleted;
                entry->trans = trans->upper;
                pfree(trans);
            } else {
                /* The parent level has no record for the relation yet: this one moves up. */
                XactStatsLevel *upper_level = get_tabstat_stack_level(nestDepth - 1);
                // entry->trans already points at this record and its upper link is still right, so
                // only the level number and the level list change.
                trans->nest_level = nestDepth - 1;
                trans->next = upper_level->first;
                upper_level->first = trans;
            }
        } else {
            TableCountsEntry *c = &entry->t_counts;
            c->t_tuples_inserted += trans->tuples_inserted;
            c->t_tuples_updated += trans->tuples_updated;
            c->t_tuples_deleted += trans->tuples_deleted;
            c->t_delta_dead_tuples += trans->tuples_inserted + trans->tuples_updated;
            entry->trans = trans->upper;
            pfree(trans);
        }
    }
    // All its records have been freed or moved by now, so just the level element remains.
    pfree(level);
}

namespace {

/* The two-phase record of one relation's counts. */
struct TwoPhaseTableCounts {
    int64 tuples_inserted;
    int64 tuples_updated;
    int64 tuples_deleted;
    Oid t_id;
    bool t_shared;
};
// Three 8-byte counts, the identifier, the flag and padding make 32 bytes. The size is fixed
// because apply_twophase_record recognises a record by its length.
static_assert(sizeof(TwoPhaseTableCounts) == 32);

void apply_twophase_record(void *recdata, uint32 len, bool isCommit)
{
    // A record of another length cannot be read as this struct and is ignored.
    if (len != sizeof(TwoPhaseTableCounts))
        return;
    TwoPhaseTableCounts rec;
    // Copied out rather than cast, so recdata needs no particular alignment.
    memcpy(&rec, recdata, sizeof(rec));
    // The session that finishes the transaction need not have used the relation, so the entry is
    // created if needed.
    PendingTableStatus *entry = get_tabstat_entry(rec.t_id, rec.t_shared);
    apply_xact_counts(&entry->t_counts, rec.tuples_inserted, rec.tuples_updated, rec.tuples_deleted, isCommit);
}

} // namespace

// Writes one two-phase record for each relation changed by the transaction. It leaves the levels
// in place; PostPrepare_QxStat drops them afterwards, so the records must be registered before
// that call.
void AtPrepare_QxStat()
{
    for (XactStatsLevel *level = qxStatXactStack; level != nullptr; level = level->prev) {
        for (TableXactCounts *trans = level->first; trans != nullptr; trans = trans->next) {
            TwoPhaseTableCounts rec = {};
            rec.tuples_inserted = trans->tuples_inserted;
            rec.tuples_updated = trans->tuples_updated;
            rec.tuples_deleted = trans->tuples_deleted;
            rec.t_id = trans->parent->t_id;
            rec.t_shared = trans->parent->t_shared;
            RegisterTwoPhaseRecord(TWOPHASE_RM_QXSTAT_ID, 0, &rec, sizeof(rec));
        }
    }
}

// Detaches the counts without adding them to the entries: they now live in the two-phase records
// and are applied when the transaction is finished. Adding them here as well would count them
// twice. No commit or rollback is counted yet either.
void PostPrepare_QxStat()
{
    for (XactStatsLevel *level = qxStatXactStack; level != nullptr; level = level->prev)
        for (TableXactCounts *trans = level->first; trans != nullptr; trans = trans->next)
            trans->parent->trans = nullptr;
    qxStatXactStack = nullptr;
    qxstat_clear_snapshot();
}

void qxstat_count_finished_prepared(bool isCommit)
{
    finished_prepared = isCommit ? FinishedPrepared::committed : FinishedPrepared::rolled_back;
}

void qxstat_twophase_postcommit(TransactionId, uint16, void *recdata, uint32 len)
{
    apply_twophase_record(recdata, len, true);
}

void qxstat_twophase_postabort(TransactionId, uint16, void *recdata, uint32 len)
{
    apply_twophase_record(recdata, len, false);
}

/* ---------------- per-function counters ---------------- */

namespace {

// Entries are zeroed after a report and not removed, so a pointer held in a
// QxStatFunctionCallUsage stays valid.
DynaHashTable *qxStatFunctions = nullptr;
bool have_function_stats = false;
// The sum of the self times of all measured calls. Its growth during a call is the time spent in
// measured calls nested within it.
struct timeval total_func_time = {0, 0};

struct timeval timeval_now()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return tv;
}

void timeval_add(struct timeval &a, const struct timeval &b)
{
    a.tv_sec += b.tv_sec;
    a.tv_usec += b.tv_usec;
    // One carry is enough, because two normalised microsecond parts add up to at most 1999998.
    if (a.tv_usec >= 1000000) {
        a.tv_usec -= 1000000;
        a.tv_sec++;
    }
}

struct timeval timeval_sub(const struct timeval &a, const struct timeval &b)
{
    struct timeval r = {a.tv_sec - b.tv_sec, a.tv_usec - b.tv_usec};
    // Borrows a second: 5.2 s minus 3.9 s first gives 2 s and -700000 us, which becomes 1 s and
    // 300000 us.
    if (r.tv_usec < 0) {
        r.tv_usec += 1000000;
        r.tv_sec--;
    }
    return r;
}

int64 timeval_micros(const struct timeval &t)
{
    return int64(t.tv_sec) * 1000000 + t.tv_usec;
}

} // namespace

void qxstat_init_function_usage(FunctionCallFrame *fcinfo, QxStatFunctionCallUsage *fcu)
{
    // Null marks the call as not measured, and qxstat_end_function_usage then returns at once.
    fcu->fs = nullptr;
    if (fcinfo->function == nullptr || qxstat_track_functions <= int(fcinfo->function->stats_level))
        return;
    if (qxStatFunctions == nullptr) {
        DynaHashControl ctl = {};
        ctl.key_size = sizeof(Oid);
        ctl.entry_size = sizeof(PendingFunctionCounts);
        ctl.hash = oid_hash;
        qxStatFunctions = hash_create("Function stat entries", 512, &ctl, HT_SIZES | HT_HASHFUNC);
    }
    bool found;
    Oid funcid = fcinfo->function->function_oid;
    auto *fs = static_cast<PendingFunctionCounts *>(hash_search(qxStatFunctions, &funcid, HT_INSERT, &found));
    if (!found) {
        fs->f_numcalls = 0;
        fs->f_time = {0, 0};
        fs->f_time_self = {0, 0};
    }
    fcu->fs = fs;
    fcu->save_f_time = fs->f_time;
    fcu->save_total = total_func_time;
    // The clock is read last, so the table lookup above is not charged to the function.
    fcu->f_start = timeval_now();
}

void qxstat_end_function_usage(QxStatFunctionCallUsage *fcu, bool finalize)
{
    PendingFunctionCounts *fs = fcu->fs;
    if (fs == nullptr)
        return;
    struct timeval elapsed = timeval_sub(timeval_now(), fcu->f_start);
    // Say A runs for 10 ms and calls B for 4 ms. B ends first with 4 ms of self time and raises
    // the total by 4. A then finds 10 elapsed and 4 nested, so its self time is 6, and the total
    // has grown by 10 altogether.
    struct timeval nested = timeval_sub(total_func_time, fcu->save_total);
    struct timeval self = timeval_sub(elapsed, nested);
    timeval_add(total_func_time, self);
    /* From the total before the call: a recursive call's time is not counted twice. */
    fs->f_time = fcu->save_f_time;
    // If a function takes 10 ms including a 4 ms call of itself, the inner call sets the total to
    // 4, and the outer one resets it to its saved 0 and adds 10, giving 10 rather than 14.
    timeval_add(fs->f_time, elapsed);
    // Time is added at every call of this routine, but the call itself is counted just when
    // finalize is set, so a function measured in several stretches can count as one call.
    if (finalize)
        fs->f_numcalls++;
    timeval_add(fs->f_time_self, self);
    have_function_stats = true;
}

PendingFunctionCounts *find_funcstat_entry(Oid func_id)
{
    if (qxStatFunctions == nullptr)
        return nullptr;
    return static_cast<PendingFunctionCounts *>(hash_search(qxStatFunctions, &func_id, HT_LOOKUP, nullptr));
}

/* ---------------- reports ---------------- */

namespace {

void qxstat_send_tabstat(StatsMsgTabstat *msg)
{
    if (qxStatSock < 0)
        return;
    // Transaction counts and block times belong to a database, so the message for shared
    // relations, which has no valid database identifier, carries zeroes. Clearing the counters
    // once copied keeps a second message of the same report from sending them again.
    if (OidIsValid(msg->m_databaseid)) {
        msg->m_xact_commit = qxStatXactCommit;
        msg->m_xact_rollback = qxStatXactRollback;
        msg->m_block_read_time = qxStatBlockReadTime;
        msg->m_block_write_time = qxStatBlockWriteTime;
        qxStatXactCommit = qxStatXactRollback = 0;
        qxStatBlockReadTime = qxStatBlockWriteTime = 0;
    } else {
        msg->m_xact_commit = msg->m_xact_rollback = 0;
        msg->m_block_read_time = msg->m_block_write_time = 0;
    }
    qxstat_setheader(&msg->m_hdr, QXSTAT_MTYPE_TABSTAT);
    qxstat_send(msg, int(offsetof(StatsMsgTabstat, m_entry) + msg->m_nentries * sizeof(StatsMsgTabEntry)));
}

void qxstat_send_funcstats()
{
    if (qxStatFunctions == nullptr)
        return;
    StatsMsgFuncstat msg;
    qxstat_setheader(&msg.m_hdr, QXSTAT_MTYPE_FUNCSTAT);
    msg.m_databaseid = MyDatabaseId;
    msg.m_nentries = 0;
    DynaHashScan scan;
    hash_seq_init(&scan, qxStatFunctions);
    while (auto *fs = static_cast<PendingFunctionCounts *>(hash_seq_search(&scan))) {
        // Functions not used since the last report stay in the table with zeroes and are skipped.
        if (fs->f_numcalls == 0 && timeval_micros(fs->f_time) == 0 && timeval_micros(fs->f_time_self) == 0)
            continue;
        StatsMsgFuncEntry *e = &msg.m_entry[msg.m_nentries++];
        e->f_id = fs->f_id;
        e->f_numcalls = fs->f_numcalls;
        e->f_total_time = timeval_micros(fs->f_time);
        e->f_self_time = timeval_micros(fs->f_time_self);
        // Cleared once copied, so the next report carries just what was added since this one.
        fs->f_numcalls = 0;
        fs->f_time = {0, 0};
        fs->f_time_self = {0, 0};
        if (msg.m_nentries == QXSTAT_NUM_FUNCENTRIES) {
            qxstat_send(&msg, int(offsetof(StatsMsgFuncstat, m_entry) + msg.m_nentries * sizeof(StatsMsgFuncEntry)));
            msg.m_nentries = 0;
        }
    }
    if (msg.m_nentries > 0)
        qxstat_send(&msg, int(offsetof(StatsMsgFuncstat, m_entry) + msg.m_nentries * sizeof(StatsMsgFuncEntry)));
    have_function_stats = false;
}

} // namespace

// Sends everything pending, at most once in 500 ms unless forced. It must run outside any
// transaction, when no entry has level records left. Counts held back by the interval stay in
// place and go out with a later report.
void qxstat_report_stat(bool force)
{
    // Blocks fill in order, so an empty first block means that there are no entries at all.
    if ((qxStatTabList == nullptr || qxStatTabList->tsa_used == 0) && !have_function_stats)
        return;
    TimestampMicros now = GetCurrentTransactionStopTimestamp();
    if (!force && !TimestampDifferenceExceeds(last_report, now, 500))
        return;
    last_report = now;

    StatsMsgTabstat regular_msg, shared_msg;
    regular_msg.m_databaseid = MyDatabaseId;
    shared_msg.m_databaseid = InvalidOid;
    regular_msg.m_nentries = shared_msg.m_nentries = 0;
    static const TableCountsEntry all_zeroes = {};
    for (PendingTableBlock *b = qxStatTabList; b != nullptr; b = b->next) {
        for (int i = 0; i < b->tsa_used; i++) {
            PendingTableStatus *entry = &b->tsa_entries[i];
            /* Only between transactions: no level's counts can be pending. */
            Assert(entry->trans == nullptr);
            if (memcmp(&entry->t_counts, &all_zeroes, sizeof(TableCountsEntry)) == 0)
                continue;
            // Relations are sorted into two messages, since a message names one database and
            // shared relations are reported under InvalidOid.
            StatsMsgTabstat *msg = entry->t_shared ? &shared_msg : &regular_msg;
            StatsMsgTabEntry *e = &msg->m_entry[msg->m_nentries++];
            e->t_id = entry->t_id;
            e->t_counts = entry->t_counts;
            // Sent as soon as it is full, which leaves room for the next entry.
            if (msg->m_nentries >= QXSTAT_NUM_TABENTRIES) {
                qxstat_send_tabstat(msg);
                msg->m_nentries = 0;
            }
        }
        // Wiping the entries gives get_tabstat_entry the zero counts it relies on, and clearing
        // t_id lets qxstat_initstats notice that a relation's pointer is out of date.
        memset(b->tsa_entries, 0, sizeof(PendingTableStatus) * size_t(b->tsa_used));
        b->tsa_used = 0;
    }
    // A forced report sends a message without table entries if transactions are waiting to be
    // counted. If a full message has already gone out above, it took those counts along and they
    // are zero here.
    if (regular_msg.m_nentries > 0 || (force && (qxStatXactCommit > 0 || qxStatXactRollback > 0)))
        qxstat_send_tabstat(&regular_msg);
    if (shared_msg.m_nentries > 0)
        qxstat_send_tabstat(&shared_msg);
    qxstat_send_funcstats();
}

/* ---------------- one-shot reports ---------------- */

void qxstat_report_autovac(Oid dboid)
{
    if (qxStatSock < 0)
        return;
    StatsMsgAutovacStart msg;
    qxstat_setheader(&msg.m_hdr, QXSTAT_MTYPE_AUTOVAC_START);
    msg.m_databaseid = dboid;
    msg.m_start_time = GetCurrentTimestamp();
    qxstat_send(&msg, sizeof(msg));
}

void qxstat_report_vacuum(Oid tableoid, bool shared, int64 tuples)
{
    if (qxStatSock < 0 || !qxstat_track_counts)
        return;
    StatsMsgVacuum msg = {};
    qxstat_setheader(&msg.m_hdr, QXSTAT_MTYPE_VACUUM);
    // Shared relations are filed under InvalidOid, as in the table counts.
    msg.m_databaseid = shared ? InvalidOid : MyDatabaseId;
    msg.m_tableoid = tableoid;
    msg.m_autovacuum = IsAutoVacuumWorkerProcess();
    msg.m_vacuumtime = GetCurrentTimestamp();
    msg.m_tuples = tuples;
    qxstat_send(&msg, sizeof(msg));
}

// Lowers the measured row counts by what will still arrive through the ordinary table counts, so
// that those changes are not counted twice.
void qxstat_report_analyze(Relation rel, int64 livetuples, int64 deadtuples)
{
    if (qxStatSock < 0 || !qxstat_track_counts)
        return;
    /* What this transaction changed, and what waits to be sent, reaches the collector by table counts. */
    if (auto *entry = static_cast<PendingTableStatus *>(rel->pgstat_info)) {
        // With 1000 live rows measured and 50 inserted and 10 deleted by this transaction, 960 is
        // sent; the commit later adds the missing 40. The walk through upper covers all open
        // levels of the relation.
        for (TableXactCounts *trans = entry->trans; trans != nullptr; trans = trans->upper) {
            livetuples -= trans->tuples_inserted - trans->tuples_deleted;
            deadtuples -= trans->tuples_updated + trans->tuples_deleted;
        }
        deadtuples -= entry->t_counts.t_delta_dead_tuples;
        // The measured numbers can be smaller than the pending changes, so negative results are
        // cut to zero.
        livetuples = std::max<int64>(livetuples, 0);
        deadtuples = std::max<int64>(deadtuples, 0);
    }
    StatsMsgAnalyze msg = {};
    qxstat_setheader(&msg.m_hdr, QXSTAT_MTYPE_ANALYZE);
    msg.m_databaseid = rel->rd_rel != nullptr && rel->rd_rel->relisshared ? InvalidOid : MyDatabaseId;
    msg.m_tableoid = RelationGetRelid(rel);
    msg.m_autovacuum = IsAutoVacuumWorkerProcess();
    msg.m_analyzetime = GetCurrentTimestamp();
    msg.m_live_tuples = livetuples;
    msg.m_dead_tuples = deadtuples;
    qxstat_send(&msg, sizeof(msg));
}

void qxstat_report_recovery_conflict(int reason)
{
    if (qxStatSock < 0 || !qxstat_track_counts)
        return;
    StatsMsgRecoveryConflict msg;
    qxstat_setheader(&msg.m_hdr, QXSTAT_MTYPE_RECOVERYCONFLICT);
    msg.m_databaseid = MyDatabaseId;
    msg.m_reason = reason;
    qxstat_send(&msg, sizeof(msg));
}

namespace {

// Serves the messages that need nothing beyond a kind and a database.
void send_database_message(StatsMsgKind kind, Oid databaseid)
{
    StatsMsgDatabase msg;
    qxstat_setheader(&msg.m_hdr, kind);
    msg.m_databaseid = databaseid;
    qxstat_send(&msg, sizeof(msg));
}

} // namespace

void qxstat_report_deadlock()
{
    if (qxStatSock < 0 || !qxstat_track_counts)
        return;
    send_database_message(QXSTAT_MTYPE_DEADLOCK, MyDatabaseId);
}

void qxstat_report_tempfile(size_t filesize)
{
    if (qxStatSock < 0 || !qxstat_track_counts)
        return;
    StatsMsgTempFile msg = {};
    qxstat_setheader(&msg.m_hdr, QXSTAT_MTYPE_TEMPFILE);
    msg.m_databaseid = MyDatabaseId;
    msg.m_filesize = filesize;
    qxstat_send(&msg, sizeof(msg));
}

// Does not depend on qxstat_track_counts, unlike the deadlock and temporary file reports: it
// removes a database's records and counts nothing.
void qxstat_drop_database(Oid databaseid)
{
    if (qxStatSock < 0)
        return;
    send_database_message(QXSTAT_MTYPE_DROPDB, databaseid);
}

/* ---------------- resets ---------------- */

namespace {

// The default argument is evaluated at the call, so the error names the reset function that was
// called and not this helper. An error does not return, so nothing after a failed check is sent.
void require_reset_privilege(const char *routine = __builtin_FUNCTION())
{
    if (!superuser())
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to reset statistics counters")));
}

} // namespace

void qxstat_reset_counters()
{
    if (qxStatSock < 0)
        return;
    require_reset_privilege();
    send_database_message(QXSTAT_MTYPE_RESETCOUNTER, MyDatabaseId);
}

void qxstat_reset_shared_counters(const char *target)
{
    if (qxStatSock < 0)
        return;
    require_reset_privilege();
    // The match is exact, including case.
    if (strcmp(target, "bgwriter") != 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("unrecognized reset target: \"%s\"", target),
                        errhint("Target must be \"bgwriter\".")));
    StatsMsgResetShared msg;
    qxstat_setheader(&msg.m_hdr, QXSTAT_MTYPE_RESETSHAREDCOUNTER);
    msg.m_resettarget = 0;
    qxstat_send(&msg, sizeof(msg));
}

void qxstat_reset_single_counter(Oid objectid, QxStatSingleKind type)
{
    if (qxStatSock < 0)
        return;
    require_reset_privilege();
    StatsMsgResetSingle msg;
    qxstat_setheader(&msg.m_hdr, QXSTAT_MTYPE_RESETSINGLECOUNTER);
    msg.m_databaseid = MyDatabaseId;
    msg.m_resettype = type;
    msg.m_objectid = objectid;
    qxstat_send(&msg, sizeof(msg));
}

/* ---------------- purge ---------------- */

namespace {

/* The identifiers of every row of a catalog, in a set in the current context. */
DynaHashTable *qxstat_collect_oids(Oid catalogid)
{
    DynaHashControl ctl = {};
    ctl.key_size = sizeof(Oid);
    ctl.entry_size = sizeof(Oid);
    ctl.hash = oid_hash;
    // The set lives in the caller's memory context, but callers still release it with hash_destroy
    // as soon as they are done.
    ctl.context = CurrentMemoryContext;
    DynaHashTable *htab = hash_create("Temporary table of OIDs", 512, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT);
    Relation rel = heap_open(catalogid, AccessShareLock);
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    while (HeapTuple tup = heap_getnext(scan, ScanDirectionKind::Forward)) {
        CHECK_FOR_INTERRUPTS();
        Oid oid = HeapTupleGetOid(tup);
        (void) hash_search(htab, &oid, HT_INSERT, nullptr);
    }
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return htab;
}

/* Purges the records of a table (tables or functions) whose identifiers the catalog no longer has. */
void purge_missing(DynaHashTable *records, Oid catalogid, StatsMsgKind kind)
{
    DynaHashTable *present = qxstat_collect_oids(catalogid);
    long n = hash_get_num_entries(records);
    // At least one element is allocated, so an empty table does not lead to a request for zero
    // bytes.
    Oid *gone = palloc_array<Oid>(size_t(std::max(n, 1L)));
    int ngone = 0;
    DynaHashScan scan;
    hash_seq_init(&scan, records);
    /* Both record kinds begin with their identifier. */
    while (auto *key = static_cast<Oid *>(hash_seq_search(&scan))) {
        CHECK_FOR_INTERRUPTS();
        // The array has room for the n entries counted above, and the second condition keeps the
        // writes within it.
        if (hash_search(present, key, HT_LOOKUP, nullptr) == nullptr && ngone < n)
            gone[ngone++] = *key;
    }
    hash_destroy(present);
    qxstat_send_purges(kind, MyDatabaseId, gone, ngone);
    pfree(gone);
}

} // namespace

// Finds records of databases, tables and functions that no longer exist and asks for their
// removal. Tables and functions are checked for the current database alone, because the catalogs
// read here list just that database's objects.
void qxstat_vacuum_stat()
{
    if (qxStatSock < 0)
        return;
    // Loaded before the catalogs are scanned. An object created in between is then missing from
    // the records and not from the catalog set, so it is not taken for a dropped one.
    backend_read_statsfile();

    DynaHashTable *databases = qxstat_collect_oids(DatabaseRelationId);
    DynaHashScan scan;
    hash_seq_init(&scan, qxStatDBHash);
    while (auto *dbentry = static_cast<CollectorDbEntry *>(hash_seq_search(&scan))) {
        CHECK_FOR_INTERRUPTS();
        /* Database 0 holds the shared relations: never dropped. */
        if (OidIsValid(dbentry->databaseid) &&
            hash_search(databases, &dbentry->databaseid, HT_LOOKUP, nullptr) == nullptr)
            qxstat_drop_database(dbentry->databaseid);
    }
    hash_destroy(databases);

    CollectorDbEntry *dbentry = static_cast<CollectorDbEntry *>(hash_search(qxStatDBHash, &MyDatabaseId, HT_LOOKUP, nullptr));
    if (dbentry == nullptr || dbentry->tables == nullptr)
        return;
    purge_missing(dbentry->tables, RelationRelationId, QXSTAT_MTYPE_TABPURGE);
    // An empty function table is skipped, which saves a scan of the function catalog.
    if (dbentry->functions != nullptr && hash_get_num_entries(dbentry->functions) > 0)
        purge_missing(dbentry->functions, ProcedureRelationId, QXSTAT_MTYPE_FUNCPURGE);
}
