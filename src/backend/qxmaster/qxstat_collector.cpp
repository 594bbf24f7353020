/*
 * The statistics collector: the supervisor's socket set-up and the start of
 * the collector with its restart throttle, the collector's receive loop, and
 * the actions that add each accepted datagram into its tables.
 */
#include "corvex.h"

#include "qxmaster/qxstat.h"

#include "libzq/libzq.h"
#include "miscadmin.h"
#include "qxmaster/qxmaster.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/qx_shmem.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/ps_status.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

const char *qxstat_collector_host = "localhost";

namespace {

// Filled by getsockname with the address the socket really got, then used to connect the socket to
// itself.
struct sockaddr_storage qxStatAddr;
// Handed by address to the throttled start, and set back to zero when the next start should not be
// held up.
time_t last_qxstat_start_time = 0;

// The handlers only set these flags and the latch; the work is done by the main loop, outside
// signal context.
volatile sig_atomic_t need_exit = false;
volatile sig_atomic_t got_SIGHUP = false;
Latch qxStatLatch;

/* Closes the socket of a failed address; the next one starts afresh. */
void close_stat_socket()
{
    if (qxStatSock >= 0)
        close(qxStatSock);
    // A negative descriptor is the mark for having no collector socket, and qxstat_start relies on
    // it.
    qxStatSock = -1;
}

/* One address: create, bind, read back, connect to itself, and pass the test byte through. */
bool try_stat_address(const struct addrinfo *addr)
{
    // On success the open socket stays in qxStatSock for the caller. Each failure after this step
    // logs first and closes second, so that closing cannot overwrite the errno that the message
    // prints.
    if ((qxStatSock = socket(addr->ai_family, SOCK_DGRAM, 0)) < 0) {
        ereport(LOG, (errcode_for_socket_access(), errmsg("could not create socket for statistics collector: %m")));
        return false;
    }
    if (bind(qxStatSock, addr->ai_addr, addr->ai_addrlen) < 0) {
        ereport(LOG, (errcode_for_socket_access(), errmsg("could not bind socket for statistics collector: %m")));
        close_stat_socket();
        return false;
    }
    // The lookup in qxstat_init names no service, so the port is picked at bind time and has to be
    // read back before the socket can be connected to it.
    socklen_t alen = sizeof(qxStatAddr);
    if (getsockname(qxStatSock, reinterpret_cast<struct sockaddr *>(&qxStatAddr), &alen) < 0) {
        ereport(LOG, (errcode_for_socket_access(),
                      errmsg("could not get address of socket for statistics collector: %m")));
        close_stat_socket();
        return false;
    }
    /* Connected to its own address, the socket accepts datagrams only from itself. */
    if (connect(qxStatSock, reinterpret_cast<struct sockaddr *>(&qxStatAddr), alen) < 0) {
        ereport(LOG, (errcode_for_socket_access(), errmsg("could not connect socket for statistics collector: %m")));
        close_stat_socket();
        return false;
    }
    char test_byte = char(199);
    ssize_t rc;
    do {
        rc = send(qxStatSock, &test_byte, 1, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc != 1) {
        ereport(LOG, (errcode_for_socket_access(),
                      errmsg("could not send test message on socket for statistics collector: %m")));
        close_stat_socket();
        return false;
    }
    int sel_res;
    fd_set rset;
    for (;;) {
        FD_ZERO(&rset);
        FD_SET(qxStatSock, &rset);
        // Both the descriptor set and the timeout are rebuilt on each pass, since select may
        // modify them. An interrupted wait therefore starts again with the full half second.
        struct timeval tv = {0, 500000};
        sel_res = select(qxStatSock + 1, &rset, nullptr, nullptr, &tv);
        if (sel_res >= 0 || errno != EINTR)
            break;
    }
    if (sel_res < 0) {
        ereport(LOG, (errcode_for_socket_access(), errmsg("select() failed in statistics collector: %m")));
        close_stat_socket();
        return false;
    }
    // A zero result means that the time ran out. No system call failed in that case, so the
    // message carries no errno text.
    if (sel_res == 0 || !FD_ISSET(qxStatSock, &rset)) {
        ereport(LOG, (errcode(ERRCODE_CONNECTION_FAILURE),
                      errmsg("test message did not get through on socket for statistics collector")));
        close_stat_socket();
        return false;
    }
    // Overwritten with a different value before receiving, so the comparison below can succeed
    // only if the byte really came through the socket and was not just left over from sending.
    test_byte = char(200);
    do {
        rc = recv(qxStatSock, &test_byte, 1, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc != 1) {
        ereport(LOG, (errcode_for_socket_access(),
                      errmsg("could not receive test message on socket for statistics collector: %m")));
        close_stat_socket();
        return false;
    }
    if (test_byte != char(199)) {
        ereport(LOG, (errcode(ERRCODE_INTERNAL_ERROR),
                      errmsg("incorrect test message transmission on socket for statistics collector")));
        close_stat_socket();
        return false;
    }
    return true;
}

} // namespace

void qxstat_init()
{
    // Tries the resolved addresses in order and keeps the first one that passes the whole test.
    // Failure is not fatal: the server goes on without a collector and with counting switched off.
    struct addrinfo hint = {};
    hint.ai_flags = AI_PASSIVE;
    hint.ai_family = AF_UNSPEC;
    hint.ai_socktype = SOCK_DGRAM;
    struct addrinfo *addrs = nullptr;
    int ret = getaddrinfo(qxstat_collector_host, nullptr, &hint, &addrs);
    bool ok = false;
    if (ret != 0 || addrs == nullptr) {
        ereport(LOG, (errmsg("could not resolve \"%s\": %s", qxstat_collector_host, gai_strerror(ret))));
    } else {
        int tries = 0;
        for (struct addrinfo *addr = addrs; addr != nullptr && !ok; addr = addr->ai_next) {
            if (addr->ai_family == AF_UNIX)
                continue;
            // The counter is raised on every attempt, but the message appears only from the second
            // one on; skipped Unix-domain addresses do not count.
            if (tries++ > 0)
                ereport(LOG, (errmsg("trying another address for the statistics collector")));
            ok = try_stat_address(addr);
        }
        // Done only after the self-test. The collector's receive loop depends on it: it reads
        // until recv reports that nothing is waiting, and a blocking socket would hold it there,
        // away from its latch. A failure here counts as having no working socket.
        if (ok && fcntl(qxStatSock, F_SETFL, fcntl(qxStatSock, F_GETFL) | O_NONBLOCK) < 0) {
            ereport(LOG, (errcode_for_socket_access(),
                          errmsg("could not set statistics collector socket to nonblocking mode: %m")));
            ok = false;
        }
    }
    if (addrs != nullptr)
        freeaddrinfo(addrs);
    if (ok)
        return;
    ereport(LOG, (errmsg("disabling statistics collector for lack of working socket")));
    close_stat_socket();
    /* Nothing would be sent: nothing is counted either. */
    SetConfigOption("track_counts", "off", QXC_INTERNAL, GUC_SOURCE_OVERRIDE);
}

int qxstat_start()
{
    // Without a socket there is nothing to collect from, so 0 is returned and no child is started.
    if (qxStatSock < 0)
        return 0;
    return StartThrottledChild(&last_qxstat_start_time, 60, "statistics collector", QxstatCollectorMain);
}

void allow_immediate_qxstat_restart()
{
    // With the last start set to zero, the throttle no longer sees a recent one, and the next
    // qxstat_start can go ahead.
    last_qxstat_start_time = 0;
}

/* ---------------- the collector's tables ---------------- */

CollectorDbEntry *qxstat_get_db_entry(Oid databaseid, bool create)
{
    bool found;
    // The hash table fills in only the key of a new record. Without create, an unknown database
    // gives null, which the purge, drop and reset actions take as nothing to do.
    auto *result = static_cast<CollectorDbEntry *>(
        hash_search(qxStatDBHash, &databaseid, create ? HT_INSERT : HT_LOOKUP, &found));
    if (!create || found)
        return result;
    // Clearing starts behind the Oid at the front of the record, because that is the key the hash
    // table has just stored; wiping it would make the record impossible to find.
    memset(reinterpret_cast<char *>(result) + sizeof(Oid), 0, sizeof(CollectorDbEntry) - sizeof(Oid));
    result->stat_reset_timestamp = GetCurrentTimestamp();
    result->tables = qxstat_new_record_table("Per-database table", sizeof(CollectorTableEntry));
    result->functions = qxstat_new_record_table("Per-database function", sizeof(CollectorFunctionEntry));
    return result;
}

CollectorTableEntry *qxstat_get_tab_entry(CollectorDbEntry *dbentry, Oid tableoid, bool create)
{
    // A database record may be without a table hash; null is returned then, even when create is
    // set.
    if (dbentry->tables == nullptr)
        return nullptr;
    bool found;
    auto *result = static_cast<CollectorTableEntry *>(
        hash_search(dbentry->tables, &tableoid, create ? HT_INSERT : HT_LOOKUP, &found));
    if (create && !found)
        memset(reinterpret_cast<char *>(result) + sizeof(Oid), 0, sizeof(CollectorTableEntry) - sizeof(Oid));
    return result;
}

namespace {

/* ---------------- the receive actions ---------------- */

void qxstat_recv_inquiry(const StatsMsgInquiry *msg)
{
    // The request time only moves forward. If cutoffs 100 and then 80 arrive, it stays at 100, and
    // one file written for 100 serves both.
    if (msg->m_cutoff_time > last_statrequest)
        last_statrequest = msg->m_cutoff_time;
}

void qxstat_recv_tabstat(const StatsMsgTabstat *msg)
{
    CollectorDbEntry *dbentry = qxstat_get_db_entry(msg->m_databaseid, true);
    dbentry->n_xact_commit += msg->m_xact_commit;
    dbentry->n_xact_rollback += msg->m_xact_rollback;
    dbentry->n_block_read_time += msg->m_block_read_time;
    dbentry->n_block_write_time += msg->m_block_write_time;
    // The entry count is used unchecked here, because entry_count_fits has already tied it to the
    // length of the datagram.
    for (int i = 0; i < msg->m_nentries; i++) {
        const StatsMsgTabEntry *e = &msg->m_entry[i];
        const TableCountsEntry &c = e->t_counts;
        bool found;
        auto *tab = static_cast<CollectorTableEntry *>(hash_search(dbentry->tables, &e->t_id, HT_INSERT, &found));
        if (!found)
            memset(reinterpret_cast<char *>(tab) + sizeof(Oid), 0, sizeof(CollectorTableEntry) - sizeof(Oid));
        /* A new record starts from zero, so adding gives it the entry's values. */
        tab->numscans += c.t_numscans;
        tab->tuples_returned += c.t_tuples_returned;
        tab->tuples_fetched += c.t_tuples_fetched;
        tab->tuples_inserted += c.t_tuples_inserted;
        tab->tuples_updated += c.t_tuples_updated;
        tab->tuples_deleted += c.t_tuples_deleted;
        tab->tuples_hot_updated += c.t_tuples_hot_updated;
        tab->n_live_tuples += c.t_delta_live_tuples;
        tab->n_dead_tuples += c.t_delta_dead_tuples;
        tab->changes_since_analyze += c.t_changed_tuples;
        tab->blocks_fetched += c.t_blocks_fetched;
        tab->blocks_hit += c.t_blocks_hit;
        // Deltas may be negative, and datagrams or earlier records may have been lost, so a sum
        // can fall below zero: 3 live rows with a delta of -5 would give -2, which is stored as 0.
        tab->n_live_tuples = std::max<int64>(tab->n_live_tuples, 0);
        tab->n_dead_tuples = std::max<int64>(tab->n_dead_tuples, 0);

        // The same counts also go into the database's totals. These are sums of their own, so they
        // keep their value when a table's record is purged later.
        dbentry->n_tuples_returned += c.t_tuples_returned;
        dbentry->n_tuples_fetched += c.t_tuples_fetched;
        dbentry->n_tuples_inserted += c.t_tuples_inserted;
        dbentry->n_tuples_updated += c.t_tuples_updated;
        dbentry->n_tuples_deleted += c.t_tuples_deleted;
        dbentry->n_blocks_fetched += c.t_blocks_fetched;
        dbentry->n_blocks_hit += c.t_blocks_hit;
    }
}

void qxstat_recv_purge(const StatsMsgPurge *msg, bool functions)
{
    // Looked up without create, so a purge for an unknown database does not bring a record into
    // being. Objects without a record are passed over, as the result of the deletion is ignored.
    CollectorDbEntry *dbentry = qxstat_get_db_entry(msg->m_databaseid, false);
    DynaHashTable *records = dbentry == nullptr ? nullptr : functions ? dbentry->functions : dbentry->tables;
    if (records == nullptr)
        return;
    for (int i = 0; i < msg->m_nentries; i++)
        (void) hash_search(records, &msg->m_objectid[i], HT_DELETE, nullptr);
}

void qxstat_recv_dropdb(const StatsMsgDatabase *msg)
{
    CollectorDbEntry *dbentry = qxstat_get_db_entry(msg->m_databaseid, false);
    if (dbentry == nullptr)
        return;
    // The inner tables go first, because the only pointers to them are in the record that is
    // deleted next.
    hash_destroy(dbentry->tables);
    hash_destroy(dbentry->functions);
    // The record was found a moment ago and nothing else changes this hash in between, so a miss
    // can only mean that the table is damaged.
    if (hash_search(qxStatDBHash, &msg->m_databaseid, HT_DELETE, nullptr) == nullptr)
        ereport(ERROR, (errmsg("database hash table corrupted during cleanup --- abort")));
}

void qxstat_recv_resetcounter(const StatsMsgDatabase *msg)
{
    CollectorDbEntry *dbentry = qxstat_get_db_entry(msg->m_databaseid, false);
    if (dbentry == nullptr)
        return;
    // The database record itself stays; only its inner tables are thrown away. Fresh ones are made
    // at the end, so that later messages find somewhere to add to.
    hash_destroy(dbentry->tables);
    hash_destroy(dbentry->functions);
    /* The recovery-conflict counters are kept. */
    dbentry->n_xact_commit = dbentry->n_xact_rollback = 0;
    dbentry->n_blocks_fetched = dbentry->n_blocks_hit = 0;
    dbentry->n_tuples_returned = dbentry->n_tuples_fetched = 0;
    dbentry->n_tuples_inserted = dbentry->n_tuples_updated = dbentry->n_tuples_deleted = 0;
    dbentry->last_autovac_time = 0;
    dbentry->n_temp_files = dbentry->n_temp_bytes = 0;
    dbentry->n_deadlocks = 0;
    dbentry->n_block_read_time = dbentry->n_block_write_time = 0;
    dbentry->stat_reset_timestamp = GetCurrentTimestamp();
    dbentry->tables = qxstat_new_record_table("Per-database table", sizeof(CollectorTableEntry));
    dbentry->functions = qxstat_new_record_table("Per-database function", sizeof(CollectorFunctionEntry));
}

void qxstat_recv_resetsharedcounter(const StatsMsgResetShared *msg)
{
    // Target 0 is the only one acted on; a message with another value changes nothing.
    if (msg->m_resettarget != 0)
        return;
    globalStats = {};
    globalStats.stat_reset_timestamp = GetCurrentTimestamp();
}

void qxstat_recv_resetsinglecounter(const StatsMsgResetSingle *msg)
{
    CollectorDbEntry *dbentry = qxstat_get_db_entry(msg->m_databaseid, false);
    if (dbentry == nullptr)
        return;
    dbentry->stat_reset_timestamp = GetCurrentTimestamp();
    // Resetting one object means deleting its record: the next message about it creates a new one
    // that starts from zero. The database's reset time is moved even if the object had no record
    // or the type is neither of the two.
    DynaHashTable *records = msg->m_resettype == RESET_TABLE      ? dbentry->tables
                             : msg->m_resettype == RESET_FUNCTION ? dbentry->functions
                                                                  : nullptr;
    if (records != nullptr)
        (void) hash_search(records, &msg->m_objectid, HT_DELETE, nullptr);
}

void qxstat_recv_autovac(const StatsMsgAutovacStart *msg)
{
    // The record is created if needed, so the result is used directly.
    qxstat_get_db_entry(msg->m_databaseid, true)->last_autovac_time = msg->m_start_time;
}

void qxstat_recv_vacuum(const StatsMsgVacuum *msg)
{
    CollectorDbEntry *dbentry = qxstat_get_db_entry(msg->m_databaseid, true);
    CollectorTableEntry *tab = qxstat_get_tab_entry(dbentry, msg->m_tableoid, true);
    // Vacuum reports an absolute count, so it replaces the running estimate. With 120 live and 30
    // dead rows on record and 100 reported, the record becomes 100 and 0, and later table messages
    // add their deltas to that.
    tab->n_live_tuples = msg->m_tuples;
    tab->n_dead_tuples = 0;
    if (msg->m_autovacuum) {
        tab->autovac_vacuum_timestamp = msg->m_vacuumtime;
        tab->autovac_vacuum_count++;
    } else {
        tab->vacuum_timestamp = msg->m_vacuumtime;
        tab->vacuum_count++;
    }
}

void qxstat_recv_analyze(const StatsMsgAnalyze *msg)
{
    CollectorDbEntry *dbentry = qxstat_get_db_entry(msg->m_databaseid, true);
    CollectorTableEntry *tab = qxstat_get_tab_entry(dbentry, msg->m_tableoid, true);
    // Unlike vacuum, analyze reports dead rows too, and both figures replace the estimates.
    // Zeroing the change counter makes it count from this analyze onwards.
    tab->n_live_tuples = msg->m_live_tuples;
    tab->n_dead_tuples = msg->m_dead_tuples;
    tab->changes_since_analyze = 0;
    if (msg->m_autovacuum) {
        tab->autovac_analyze_timestamp = msg->m_analyzetime;
        tab->autovac_analyze_count++;
    } else {
        tab->analyze_timestamp = msg->m_analyzetime;
        tab->analyze_count++;
    }
}

void qxstat_recv_bgwriter(const QxStatMsgBgWriter *msg)
{
    // The message holds increments since the sender's previous one, so each field is added to the
    // running total and not stored over it.
    globalStats.timed_checkpoints += msg->timedCheckpoints;
    globalStats.requested_checkpoints += msg->requestedCheckpoints;
    globalStats.checkpoint_write_time += msg->checkpointWriteTime;
    globalStats.checkpoint_sync_time += msg->checkpointSyncTime;
    globalStats.buf_written_checkpoints += msg->bufWrittenCheckpoints;
    globalStats.buf_written_clean += msg->bufWrittenClean;
    globalStats.maxwritten_clean += msg->maxWrittenClean;
    globalStats.buf_written_backend += msg->bufWrittenBackend;
    globalStats.buf_fsync_backend += msg->bufFsyncBackend;
    globalStats.buf_alloc += msg->bufAlloc;
}

void qxstat_recv_funcstat(const StatsMsgFuncstat *msg)
{
    CollectorDbEntry *dbentry = qxstat_get_db_entry(msg->m_databaseid, true);
    for (int i = 0; i < msg->m_nentries; i++) {
        const StatsMsgFuncEntry *e = &msg->m_entry[i];
        bool found;
        auto *f = static_cast<CollectorFunctionEntry *>(hash_search(dbentry->functions, &e->f_id, HT_INSERT, &found));
        // The key is already in place, so the three counters are all that needs a starting value
        // before the additions.
        if (!found)
            f->f_numcalls = f->f_total_time = f->f_self_time = 0;
        f->f_numcalls += e->f_numcalls;
        f->f_total_time += e->f_total_time;
        f->f_self_time += e->f_self_time;
    }
}

void qxstat_recv_recoveryconflict(const StatsMsgRecoveryConflict *msg)
{
    CollectorDbEntry *dbentry = qxstat_get_db_entry(msg->m_databaseid, true);
    // The reasons are compared as plain numbers, so the senders' numbering and these cases must be
    // changed together.
    switch (msg->m_reason) {
    case 3:
        dbentry->n_conflict_tablespace++;
        break;
    case 4:
        dbentry->n_conflict_lock++;
        break;
    case 5:
        dbentry->n_conflict_snapshot++;
        break;
    case 6:
        dbentry->n_conflict_bufferpin++;
        break;
    case 7:
        dbentry->n_conflict_startup_deadlock++;
        break;
    default:
        /* A dropped database's conflicts are not counted anywhere. */
        break;
    }
}

void qxstat_recv_tempfile(const StatsMsgTempFile *msg)
{
    CollectorDbEntry *dbentry = qxstat_get_db_entry(msg->m_databaseid, true);
    // Each message stands for one file, so the file count rises by one while the byte total grows
    // by the size it carries.
    dbentry->n_temp_files++;
    dbentry->n_temp_bytes += int64(msg->m_filesize);
}

void qxstat_recv_deadlock(const StatsMsgDatabase *msg)
{
    qxstat_get_db_entry(msg->m_databaseid, true)->n_deadlocks++;
}

/*
 * For the kinds that carry entries: whether the count is within the kind's
 * maximum and the datagram is exactly as long as that count makes it. The
 * socket only passes this server's own datagrams, but a count is never
 * trusted to lie inside the buffer without this check.
 */
bool entry_count_fits(const char *buf, int kind, int len)
{
    auto counted = [&](size_t head, size_t entry, int max_entries) {
        // The fixed part must be present before the count inside it can be read. This also covers
        // an entry kind cut off in its header.
        if (size_t(len) < head)
            return false;
        int32 n;
        // All the kinds that carry entries keep their count at byte 12, so one read serves them
        // all; moving that field in any of these records breaks the check.
        memcpy(&n, buf + 12, sizeof(n));
        // With a count of 3 the length must be the head plus three entries, and one byte more or
        // less is refused. A negative count is ruled out first, since the conversion to size_t
        // would turn it into a huge number.
        return n >= 0 && n <= max_entries && size_t(len) == head + size_t(n) * entry;
    };
    switch (kind) {
    case QXSTAT_MTYPE_TABSTAT:
        return counted(offsetof(StatsMsgTabstat, m_entry), sizeof(StatsMsgTabEntry), QXSTAT_NUM_TABENTRIES);
    case QXSTAT_MTYPE_FUNCSTAT:
        return counted(offsetof(StatsMsgFuncstat, m_entry), sizeof(StatsMsgFuncEntry), QXSTAT_NUM_FUNCENTRIES);
    case QXSTAT_MTYPE_TABPURGE:
    case QXSTAT_MTYPE_FUNCPURGE:
        return counted(offsetof(StatsMsgPurge, m_objectid), sizeof(Oid), QXSTAT_NUM_PURGE_OIDS);
    // Kinds without entries have no count to check and pass.
    default:
        return true;
    }
}

} // namespace

void qxstat_accept_message(const void *data, int len)
{
    // The lower limit guarantees a complete header, the upper one that the copy fits into the
    // local buffer. Anything refused here or below is dropped without a message.
    if (len < int(sizeof(StatsMsgHeader)) || len > QXSTAT_MAX_MSG_SIZE)
        return;
    /* Aligned for the message records, whatever the caller's buffer. */
    union {
        char bytes[QXSTAT_MAX_MSG_SIZE];
        int64 align;
    } buf;
    memcpy(buf.bytes, data, size_t(len));
    /* A short fixed-size message reads zeros, never stale bytes, past its end. */
    memset(buf.bytes + len, 0, size_t(QXSTAT_MAX_MSG_SIZE - len));
    StatsMsgHeader hdr;
    memcpy(&hdr, buf.bytes, sizeof(hdr));
    // The sender's stated size must match what arrived: a datagram of 40 bytes that claims 48 is
    // dropped. The range test keeps the later conversion to the enumeration within its named
    // kinds.
    if (hdr.m_size != len || hdr.m_type <= QXSTAT_MTYPE_DUMMY || hdr.m_type > QXSTAT_MTYPE_DEADLOCK)
        return;
    // This must come before the dispatch, because the actions loop over the entry count without
    // testing it again.
    if (!entry_count_fits(buf.bytes, hdr.m_type, len))
        return;
    const void *m = buf.bytes;
    switch (StatsMsgKind(hdr.m_type)) {
    // Already refused by the range test above; the case only completes the switch.
    case QXSTAT_MTYPE_DUMMY:
        break;
    case QXSTAT_MTYPE_INQUIRY:
        qxstat_recv_inquiry(static_cast<const StatsMsgInquiry *>(m));
        break;
    case QXSTAT_MTYPE_TABSTAT:
        qxstat_recv_tabstat(static_cast<const StatsMsgTabstat *>(m));
        break;
    case QXSTAT_MTYPE_TABPURGE:
        qxstat_recv_purge(static_cast<const StatsMsgPurge *>(m), false);
        break;
    case QXSTAT_MTYPE_DROPDB:
        qxstat_recv_dropdb(static_cast<const StatsMsgDatabase *>(m));
        break;
    case QXSTAT_MTYPE_RESETCOUNTER:
        qxstat_recv_resetcounter(static_cast<const StatsMsgDatabase *>(m));
        break;
    case QXSTAT_MTYPE_RESETSHAREDCOUNTER:
        qxstat_recv_resetsharedcounter(static_cast<const StatsMsgResetShared *>(m));
        break;
    case QXSTAT_MTYPE_RESETSINGLECOUNTER:
        qxstat_recv_resetsinglecounter(static_cast<const StatsMsgResetSingle *>(m));
        break;
    case QXSTAT_MTYPE_AUTOVAC_START:
        qxstat_recv_autovac(static_cast<const StatsMsgAutovacStart *>(m));
        break;
    case QXSTAT_MTYPE_VACUUM:
        qxstat_recv_vacuum(static_cast<const StatsMsgVacuum *>(m));
        break;
    case QXSTAT_MTYPE_ANALYZE:
        qxstat_recv_analyze(static_cast<const StatsMsgAnalyze *>(m));
        break;
    case QXSTAT_MTYPE_BGWRITER:
        qxstat_recv_bgwriter(static_cast<const QxStatMsgBgWriter *>(m));
        break;
    case QXSTAT_MTYPE_FUNCSTAT:
        qxstat_recv_funcstat(static_cast<const StatsMsgFuncstat *>(m));
        break;
    case QXSTAT_MTYPE_FUNCPURGE:
        qxstat_recv_purge(static_cast<const StatsMsgPurge *>(m), true);
        break;
    case QXSTAT_MTYPE_RECOVERYCONFLICT:
        qxstat_recv_recoveryconflict(static_cast<const StatsMsgRecoveryConflict *>(m));
        break;
    case QXSTAT_MTYPE_TEMPFILE:
        qxstat_recv_tempfile(static_cast<const StatsMsgTempFile *>(m));
        break;
    case QXSTAT_MTYPE_DEADLOCK:
        qxstat_recv_deadlock(static_cast<const StatsMsgDatabase *>(m));
        break;
    }
}

/* ---------------- the collector process ---------------- */

namespace {

void qxstat_exit(int)
{
    RaiseFlagAndSetLatch(need_exit, &qxStatLatch);
}

void qxstat_sighup_handler(int)
{
    RaiseFlagAndSetLatch(got_SIGHUP, &qxStatLatch);
}

} // namespace

void QxstatCollectorMain(int, char *[])
{
    IsUnderQxmaster = true;
    MyProcPid = getpid();
    MyStartTime = int64(time(nullptr));

    // A new session also gives the collector a process group of its own, so signals sent to the
    // supervisor's group do not reach it.
    if (setsid() < 0)
        elog(FATAL, "setsid() failed: %m");

    // The latch must be ready before the handlers are installed, since both of them set it.
    InitLatch(&qxStatLatch);
    InstallChildSignals({.hup = qxstat_sighup_handler,
                         .intr = SIG_IGN,
                         .term = SIG_IGN,
                         .quit = qxstat_exit,
                         .alarm = SIG_IGN,
                         .usr1 = SIG_IGN,
                         .usr2 = SIG_IGN});
    // Unblocked only now, so a signal that was held back until this point meets the handlers above
    // and not those inherited from the supervisor.
    sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);

    init_ps_display("stats collector process", "", "", "");

    /* The first pass writes the file at once. */
    last_statrequest = GetCurrentTimestamp();
    // One less than the request time makes the comparison in the loop true on its first pass.
    last_statwrite = last_statrequest - 1;

    qxStatRunningInCollector = true;
    // Starts from the counters saved in the file, so a restarted collector adds to the earlier
    // totals.
    qxStatDBHash = qxstat_read_statsfile(InvalidOid, true);

    union {
        char bytes[QXSTAT_MAX_MSG_SIZE];
        int64 align;
    } msg;
    for (;;) {
        // Reset before the flags and the socket are looked at. A signal that arrives after this
        // line sets the latch again, and the wait below returns at once; resetting later could
        // wipe out a wake-up whose flag had not been seen.
        ResetLatch(&qxStatLatch);
        if (need_exit)
            break;
        // Drains the socket without going back to the wait after each message, and still notices a
        // shutdown or a reload between two datagrams.
        while (!need_exit) {
            if (got_SIGHUP) {
                // Cleared before the file is read, so a second signal during the reload sets it
                // again and causes another pass.
                got_SIGHUP = false;
                ProcessConfigFile(QXC_SIGHUP);
            }
            // Tested before each receive, so an inquiry accepted on one pass is answered by a
            // write on the next, before another message is taken.
            if (last_statwrite < last_statrequest)
                qxstat_write_statsfile(false);
            // A datagram longer than the buffer is cut to its size; the stated size then no longer
            // matches the length, and qxstat_accept_message drops it.
            ssize_t len = recv(qxStatSock, msg.bytes, QXSTAT_MAX_MSG_SIZE, 0);
            if (len < 0) {
                // Nothing waiting, or an interruption, ends the draining and leads to the wait
                // below; any other error is raised.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    break;
                ereport(ERROR, (errcode_for_socket_access(), errmsg("could not read statistics message: %m")));
            }
            qxstat_accept_message(msg.bytes, int(len));
        }
        // There is no timeout: the process sleeps until a signal handler sets the latch, a
        // datagram arrives or the supervisor dies. The last case has to be watched for, since no
        // signal would announce it.
        int wr = WaitLatchOrSocket(&qxStatLatch, WAKE_ON_LATCH | WAKE_ON_QXMASTER_DEATH | WAKE_ON_READABLE, qxStatSock, -1L);
        if (wr & WAKE_ON_QXMASTER_DEATH)
            break;
    }
    // Reached on the quit signal as well as on the supervisor's death, so the collected counters
    // are written out in both cases and can be read back at the next start.
    qxstat_write_statsfile(true);
    exit(0);
}
