/*
 * Statement statistics: for every distinct statement shape run in the
 * cluster, how often it ran, how long it took, the rows it processed and
 * the blocks it touched. The table lives in shared memory requested while
 * the supervisor loads preloaded libraries, so the module must be named in
 * shared_preload_libraries; it is kept across clean restarts in a file.
 */
#include "corvex.h"

#include "qxss_fingerprint.h"

#include "access/hash.h"
#include "access/htup.h"
#include "executor/execdesc.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "fmgr.h"
#include "funcapi.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "parser/analyze.h"
#include "parser/parse_node.h"
#include "qxmaster/qxstat.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "tcop/utility.h"
#include "utils/dfmgr.h"
#include "utils/guc.h"
#include "utils/guc_tables.h"
#include "utils/memutils.h"
#include "utils/scope_restore.h"
#include "utils/tuplestore.h"
#include "port/qsort.h"
#include "utils/varlena.h"

#include <fcntl.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// Collects execution counts, times, rows and block usage in a shared hash table and shows them
// through SQL. Parse analysis gives a statement its query id and, if it contains constants, enters
// its normalised text with no calls yet; the executor hooks measure the run and qxss_store adds
// the result under the same id. Utility statements are measured as a whole by their own hook and
// identified by a hash of their text. The table lock protects the set of entries and each entry's
// spinlock its counters, so counting a known statement needs only the shared lock.
QX_MODULE_MAGIC;

namespace {

#define QXSS_DUMP_FILE "global/qx_stat_statements.stat"
// Written first and compared on loading, so a file that starts with another value is refused. It
// has to change whenever the layout of the records does.
constexpr uint32 QXSS_FILE_HEADER = 0x20120328;
// Both the starting usage and the amount added for each run: the first execution sets 1.0 and adds
// 1.0, leaving 2.0.
constexpr double USAGE_INIT = 1.0;
// Used for sticky entries until entry_dealloc has computed a real median. At 10.0 such an entry
// ranks with a statement that has run nine times without any decay.
constexpr double ASSUMED_MEDIAN_INIT = 10.0;
constexpr double USAGE_DECREASE_FACTOR = 0.99;
// Over three passes of entry_dealloc an entry that never ran falls from 10.0 to 5.0, 2.5 and 1.25,
// while one that ran falls only to about 9.7.
constexpr double STICKY_DECREASE_FACTOR = 0.50;
constexpr int USAGE_DEALLOC_PERCENT = 5;

// Four members of four bytes, hence no padding. The encoding belongs to the key because the stored
// text is in that encoding and must be clipped and converted accordingly.
struct StatementKey {
    Oid userid;
    Oid dbid;
    int32 encoding;
    uint32 queryid;
};

// Sixteen members of eight bytes, zeroed, copied and written to the file as one block. usage is
// not shown to users; it only ranks entries for removal.
struct StatementCounters {
    int64 calls;
    double total_time;
    int64 rows;
    int64 shared_blks_hit;
    int64 shared_blks_read;
    int64 shared_blks_dirtied;
    int64 shared_blks_written;
    int64 local_blks_hit;
    int64 local_blks_read;
    int64 local_blks_dirtied;
    int64 local_blks_written;
    int64 temp_blks_read;
    int64 temp_blks_written;
    double blk_read_time;
    double blk_write_time;
    double usage;
};

// The members up to query_len form the file record, so their order matters, and anything that is
// not saved belongs after them. The key, length and text do not change once the entry is made, so
// the table lock is enough to read them.
struct StatementEntry {
    StatementKey key;
    StatementCounters counters;
    int32 query_len;
    SpinLockWord mutex; /* guards the counters only */
    char query[1];      /* text_size bytes in the table */
};

/* The file's record is the key, the counters and the length, unpadded. */
constexpr Size RECORD_SIZE = offsetof(StatementEntry, query_len) + sizeof(int32);
// Records go to the file as raw bytes: 16 for the key, 128 for the counters and 4 for the length.
// The build stops if a change of type or a new member alters this.
static_assert(sizeof(StatementKey) == 16 && sizeof(StatementCounters) == 128 && RECORD_SIZE == 148);

// text_size is fixed when the state is created, and all processes size their entries by it.
// median_usage is read and written under the exclusive table lock once the server is running.
struct StatsSharedState {
    LWLockId table_lock;
    int32 text_size;
    double median_usage;
};

enum TrackLevel : int { QXSS_TRACK_NONE = 0, QXSS_TRACK_TOP = 1, QXSS_TRACK_ALL = 2 };

const GucEnumChoice track_options[] = {
    {"none", QXSS_TRACK_NONE, false},
    {"top", QXSS_TRACK_TOP, false},
    {"all", QXSS_TRACK_ALL, false},
    {nullptr, 0, false},
};

int qxss_max = 1000;
int qxss_track = QXSS_TRACK_TOP;
bool qxss_track_utility = true;
bool qxss_save = true;

// Null until the startup hook has run. The hooks then do no counting, and the SQL functions raise
// an error.
StatsSharedState *qxss = nullptr;
DynaHashTable *qxss_hash = nullptr;
// Counts the executor and utility calls this process is inside; 0 means the statement at hand is a
// top-level one.
int nested_level = 0;

shmem_startup_hook_type prev_shmem_startup_hook = nullptr;
post_parse_analyze_hook_type prev_post_parse_analyze_hook = nullptr;
ExecutorStart_hook_type prev_ExecutorStart = nullptr;
ExecutorRun_hook_type prev_ExecutorRun = nullptr;
ExecutorFinish_hook_type prev_ExecutorFinish = nullptr;
ExecutorEnd_hook_type prev_ExecutorEnd = nullptr;
ProcessUtility_hook_type prev_ProcessUtility = nullptr;

bool qxss_enabled()
{
    // With "top", a query run inside a function sees level 1 and is skipped, while the query that
    // called the function sees 0 and is counted.
    return qxss_track == QXSS_TRACK_ALL || (qxss_track == QXSS_TRACK_TOP && nested_level == 0);
}

Size entry_size_for(int text_size)
{
    // text_size includes the terminating zero, so the longest text that fits is text_size - 1
    // bytes.
    return add_size(offsetof(StatementEntry, query), (Size) text_size);
}

uint32 qxss_hash_fn(const void *key, Size)
{
    const auto *k = (const StatementKey *) key;
    // The encoding is left out, which is harmless: keys that differ only there get the same hash
    // value, and qxss_match_fn tells them apart.
    return hash_uint32(k->userid) ^ hash_uint32(k->dbid) ^ hash_uint32(k->queryid);
}

int qxss_match_fn(const void *key1, const void *key2, Size)
{
    const auto *k1 = (const StatementKey *) key1;
    const auto *k2 = (const StatementKey *) key2;
    // Zero means equal, as with memcmp.
    return (k1->userid == k2->userid && k1->dbid == k2->dbid && k1->encoding == k2->encoding &&
            k1->queryid == k2->queryid)
               ? 0
               : 1;
}

uint32 qxss_hash_string(const char *str)
{
    return hash_any(str, (int) strlen(str));
}

Size qxss_memsize()
{
    Size size = MAXALIGN(sizeof(StatsSharedState));
    // Uses the setting and not qxss->text_size, because the space is requested before the shared
    // state exists. qxss_shmem_startup copies the same setting into the state.
    return add_size(size, hash_estimate_size(qxss_max, entry_size_for(qxstat_track_activity_query_size)));
}

int entry_cmp(const void *lhs, const void *rhs)
{
    // The sorted array holds pointers, so each argument is a pointer to an entry pointer.
    // Ascending order puts the victims at the front.
    double l = (*(StatementEntry *const *) lhs)->counters.usage;
    double r = (*(StatementEntry *const *) rhs)->counters.usage;
    return l < r ? -1 : (l > r ? 1 : 0);
}

/* Removes the least used entries; the table lock is held exclusively. */
void entry_dealloc()
{
    long n = hash_get_num_entries(qxss_hash);
    // Max keeps the request above zero bytes when the table is empty.
    auto **entries = (StatementEntry **) palloc(Max(n, 1L) * sizeof(StatementEntry *));
    long i = 0;
    DynaHashScan scan;
    hash_seq_init(&scan, qxss_hash);
    StatementEntry *entry;
    while ((entry = (StatementEntry *) hash_seq_search(&scan)) != nullptr) {
        entries[i++] = entry;
        /* Entries that never ran fade faster, so that they make room first. */
        entry->counters.usage *= entry->counters.calls == 0 ? STICKY_DECREASE_FACTOR : USAGE_DECREASE_FACTOR;
    }
    // Sorted after the decay, so that the ranking and the median both use the reduced values.
    qx_qsort(entries, (size_t) i, sizeof(StatementEntry *), entry_cmp);
    if (i > 0)
        qxss->median_usage = entries[i / 2]->counters.usage;
    // With 1000 entries 50 are removed. With 100 entries five percent would be 5, so the minimum
    // of 10 applies, and the next line caps the number at the entries there are.
    long nvictims = Max(10L, i * USAGE_DEALLOC_PERCENT / 100);
    nvictims = Min(nvictims, i);
    for (long v = 0; v < nvictims; v++)
        hash_search(qxss_hash, &entries[v]->key, HT_DELETE, nullptr);
    pfree(entries);
}

/* The entry of key, created with the text when new; the table lock is held exclusively. */
StatementEntry *entry_alloc(const StatementKey *key, const char *query, int query_len, bool sticky)
{
    // Room is made before the insert, so the table never holds more than qxss_max entries. One
    // pass frees a batch, which spares the following inserts the sort.
    while (hash_get_num_entries(qxss_hash) >= qxss_max)
        entry_dealloc();
    bool found = false;
    // An entry that already exists is returned unchanged, text included. Callers rely on this when
    // another backend has entered the same key first.
    auto *entry = (StatementEntry *) hash_search(qxss_hash, key, HT_INSERT, &found);
    if (!found) {
        memset(&entry->counters, 0, sizeof(entry->counters));
        // A sticky entry starts at the median so that it is not removed between the parsing of a
        // statement and the end of its first run, when the normalised text is needed.
        entry->counters.usage = sticky ? qxss->median_usage : USAGE_INIT;
        SpinInit(&entry->mutex);
        entry->query_len = query_len;
        // The caller must pass at most text_size - 1 bytes, as the terminator is written right
        // behind them.
        memcpy(entry->query, query, (size_t) query_len);
        entry->query[query_len] = '\0';
    }
    return entry;
}

double time_ms(const InstrTime &t)
{
    // 2 seconds and 500000 microseconds give 2500.0.
    return (double) t.tv_sec * 1000.0 + (double) t.tv_usec / 1000.0;
}

/*
 * The text to store for a new entry: as given, or with its literals masked
 * when it may carry a password (a role or user-mapping statement, possibly
 * among others in one query string), so that no password reaches shared
 * memory or the statistics file.
 */
char *safe_text(char *text, EncodingId encoding, int *len)
{
    // Takes over text, which must be palloc'd: it comes back as it is, or is freed and replaced by
    // the masked copy. Either way the caller frees only the result, and len is set to the length
    // of that result.
    if (!mentions_password(text)) {
        *len = (int) strlen(text);
        return text;
    }
    char *masked = mask_literals(text, encoding, qxss->text_size);
    pfree(text);
    *len = (int) strlen(masked);
    return masked;
}

void qxss_store(const char *query, uint32 queryId, double total_time, uint64 rows,
                const BufferUsageCounters *bufusage, FingerprintState *jstate)
{
    // Works in two modes. With jstate, at parse analysis, it only makes sure that an entry with
    // normalised text exists. Without it, after execution, it adds the figures to the entry,
    // creating it if necessary.
    if (qxss == nullptr || qxss_hash == nullptr || query == nullptr)
        return;

    StatementKey key;
    key.userid = GetUserId();
    key.dbid = MyDatabaseId;
    key.encoding = GetDatabaseEncoding();
    key.queryid = queryId;

    int query_len = (int) strlen(query);
    LWLockAcquire(qxss->table_lock, LWM_SHARED);
    auto *entry = (StatementEntry *) hash_search(qxss_hash, &key, HT_LOOKUP, nullptr);
    if (entry == nullptr) {
        // The shared lock is given up before the exclusive one is requested, so the entry may
        // appear in between; entry_alloc then finds it and adds no second one.
        LWLockRelease(qxss->table_lock);
        if (jstate != nullptr) {
            /* Normalised with no lock held; another backend may enter the key meanwhile. */
            char *norm = generate_normalized_query(jstate, query, &query_len, key.encoding, qxss->text_size);
            char *text = safe_text(pnstrdup(norm, query_len), key.encoding, &query_len);
            LWLockAcquire(qxss->table_lock, LWM_EXCLUSIVE);
            // The result is not used: the statement has not run yet, so there is nothing to count.
            entry_alloc(&key, text, query_len, true);
            LWLockRelease(qxss->table_lock);
            pfree(text);
            pfree(norm);
            return;
        }
        // Reached after execution when no entry exists: for a statement without constants, for a
        // utility statement, or when the entry was removed in the meantime. The text is copied
        // because safe_text may free it.
        char *text = safe_text(pstrdup(query), key.encoding, &query_len);
        // Clipped at a character boundary. With a text_size of 1024, a text of 1500 bytes keeps at
        // most 1023.
        if (query_len >= qxss->text_size)
            query_len = qx_encoding_mbcliplen(key.encoding, text, query_len, qxss->text_size - 1);
        // Held until the counters are updated below; released earlier, the new entry could be
        // removed by another backend before its first call is counted.
        LWLockAcquire(qxss->table_lock, LWM_EXCLUSIVE);
        entry = entry_alloc(&key, text, query_len, false);
        pfree(text);
    } else if (jstate != nullptr) {
        // The text is already stored and the statement has yet to run.
        LWLockRelease(qxss->table_lock);
        return;
    }

    {
        StatementEntry *e = entry;
        // Several backends may hold the shared lock and finish the same statement at once; without
        // the spinlock one of their additions could be lost.
        SpinAcquire(&e->mutex);
        // The first run ends the sticky state: the borrowed median, say 10.0, drops to 1.0, and
        // from here on the entry must earn its rank by being run.
        if (e->counters.calls == 0)
            e->counters.usage = USAGE_INIT;
        e->counters.calls += 1;
        e->counters.total_time += total_time;
        e->counters.rows += (int64) rows;
        if (bufusage != nullptr) {
            e->counters.shared_blks_hit += bufusage->shared_blks_hit;
            e->counters.shared_blks_read += bufusage->shared_blks_read;
            e->counters.shared_blks_dirtied += bufusage->shared_blks_dirtied;
            e->counters.shared_blks_written += bufusage->shared_blks_written;
            e->counters.local_blks_hit += bufusage->local_blks_hit;
            e->counters.local_blks_read += bufusage->local_blks_read;
            e->counters.local_blks_dirtied += bufusage->local_blks_dirtied;
            e->counters.local_blks_written += bufusage->local_blks_written;
            e->counters.temp_blks_read += bufusage->temp_blks_read;
            e->counters.temp_blks_written += bufusage->temp_blks_written;
            e->counters.blk_read_time += time_ms(bufusage->blk_read_time);
            e->counters.blk_write_time += time_ms(bufusage->blk_write_time);
        }
        e->counters.usage += USAGE_INIT;
        SpinRelease(&e->mutex);
    }
    LWLockRelease(qxss->table_lock);
}

/* ---- the statistics file ---- */

/* Written only by the server's account: stored texts may be sensitive. */
constexpr mode_t QXSS_FILE_MODE = S_IRUSR | S_IWUSR;

void qxss_shmem_shutdown(int code, Datum)
{
    // Nothing is saved after a failed exit, so only a shutdown with code 0 leaves a file behind.
    if (code != 0 || qxss == nullptr || qxss_hash == nullptr || !qxss_save)
        return;

    // Written under a temporary name and renamed once complete, so that the real name never refers
    // to a half-written file.
    const char *tmpfile = QXSS_DUMP_FILE ".tmp";
    FILE *file = AllocateFileWithFlags(tmpfile, O_WRONLY | O_CREAT | O_TRUNC, QXSS_FILE_MODE, "w");
    bool ok = file != nullptr;
    if (ok) {
        /* An earlier file of wider permissions keeps its mode on truncation. */
        ok = fchmod(fileno(file), QXSS_FILE_MODE) == 0;
        uint32 header = QXSS_FILE_HEADER;
        int32 num_entries = (int32) hash_get_num_entries(qxss_hash);
        ok = ok && fwrite(&header, sizeof(header), 1, file) == 1 &&
             fwrite(&num_entries, sizeof(num_entries), 1, file) == 1;
        DynaHashScan scan;
        hash_seq_init(&scan, qxss_hash);
        StatementEntry *entry;
        while ((entry = (StatementEntry *) hash_seq_search(&scan)) != nullptr) {
            if (!ok)
                continue; /* the scan must run to its end */
            // Entries that never ran are written too, which keeps num_entries right; the loader
            // drops them.
            ok = fwrite(entry, RECORD_SIZE, 1, file) == 1 &&
                 (entry->query_len == 0 || fwrite(entry->query, (size_t) entry->query_len, 1, file) == 1);
        }
        // Closing flushes what is still buffered, so a full disk may show up only here. The file
        // is therefore good only if closing succeeds as well.
        int close_rc = FreeFile(file);
        file = nullptr;
        ok = ok && close_rc == 0;
    }
    if (!ok) {
        // The cleanup calls may change errno, which both the error code and %m in the message
        // depend on.
        int save_errno = errno;
        if (file != nullptr)
            FreeFile(file);
        unlink(tmpfile);
        errno = save_errno;
        ereport(LOG, (errcode_for_file_access(), errmsg("could not write qx_stat_statement file \"%s\": %m", tmpfile)));
        return;
    }
    if (rename(tmpfile, QXSS_DUMP_FILE) != 0)
        ereport(LOG,
                (errcode_for_file_access(), errmsg("could not rename qx_stat_statement file \"%s\": %m", tmpfile)));
}

void qxss_load_file()
{
    FILE *file = AllocateFile(QXSS_DUMP_FILE, "r");
    if (file == nullptr) {
        // No file is the normal case on a first start or after a crash, and is not reported.
        if (errno == ENOENT)
            return;
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not read qx_stat_statement file \"%s\": %m", QXSS_DUMP_FILE)));
        unlink(QXSS_DUMP_FILE);
        return;
    }

    int buffer_size = qxss->text_size;
    char *buffer = (char *) palloc(buffer_size);
    bool ok = true;
    uint32 header = 0;
    int32 num = 0;
    // Cleared so that a system error can be told from a file that is merely short or has wrong
    // contents.
    errno = 0;
    if (fread(&header, sizeof(header), 1, file) != 1 || header != QXSS_FILE_HEADER ||
        fread(&num, sizeof(num), 1, file) != 1)
        ok = false;
    for (int32 i = 0; ok && i < num; i++) {
        StatementEntry temp;
        // The encoding is checked before it is used, since clipping the text further down depends
        // on it.
        if (fread(&temp, RECORD_SIZE, 1, file) != 1 || !QX_VALID_BE_ENCODING(temp.key.encoding)) {
            ok = false;
            break;
        }
        /*
         * No length the module writes is negative or anywhere near the int32
         * limit: such a record is damage, and its length must not size a
         * buffer or a read.
         */
        if (temp.query_len < 0 || temp.query_len >= (int32) (MaxAllocSize - 1)) {
            ok = false;
            break;
        }
        // The text is read in full even if it is too long for an entry, because the next record
        // starts right behind it. With a buffer of 1024 bytes, a text of 3000 makes it grow to
        // 3001.
        if (temp.query_len >= buffer_size) {
            buffer = (char *) repalloc(buffer, temp.query_len + 1);
            buffer_size = temp.query_len + 1;
        }
        if (temp.query_len > 0 && fread(buffer, (size_t) temp.query_len, 1, file) != 1) {
            ok = false;
            break;
        }
        buffer[temp.query_len] = '\0';
        // Skipped only after its text has been read, so that the next read starts at a record.
        if (temp.counters.calls == 0)
            continue;
        int len = temp.query_len;
        // The text size may have been lowered since the file was written, so old texts are clipped
        // to the present one.
        if (len >= qxss->text_size)
            len = qx_encoding_mbcliplen(temp.key.encoding, buffer, len, qxss->text_size - 1);
        StatementEntry *entry = entry_alloc(&temp.key, buffer, len, false);
        // Replaces the whole block including usage, so entries keep their rank across a restart.
        entry->counters = temp.counters;
    }
    if (!ok) {
        if (errno == 0)
            errno = EINVAL; /* a short read or wrong contents: no system error to show */
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not read qx_stat_statement file \"%s\": %m", QXSS_DUMP_FILE)));
    }
    pfree(buffer);
    FreeFile(file);
    // Removed whether or not loading succeeded. Otherwise a later crash, which saves nothing,
    // would be followed by loading these old figures again.
    unlink(QXSS_DUMP_FILE);
}

void qxss_shmem_startup()
{
    if (prev_shmem_startup_hook != nullptr)
        prev_shmem_startup_hook();
    qxss = nullptr;
    qxss_hash = nullptr;

    // Held over both steps, so that a process finding the state and the table never meets them
    // half set up.
    LWLockAcquire(ModuleShmemInitLock, LWM_EXCLUSIVE);
    bool found = false;
    qxss = (StatsSharedState *) ShmemInitStruct("qx_stat_statements", sizeof(StatsSharedState), &found);
    // Only the creating process fills in the state; the others take over its lock and text_size as
    // they are.
    if (!found) {
        qxss->table_lock = LWLockAssign();
        qxss->text_size = qxstat_track_activity_query_size;
        qxss->median_usage = ASSUMED_MEDIAN_INIT;
    }
    DynaHashControl info = {};
    info.key_size = sizeof(StatementKey);
    info.entry_size = entry_size_for(qxss->text_size);
    info.hash = qxss_hash_fn;
    info.match = qxss_match_fn;
    qxss_hash = ShmemInitHash("qx_stat_statements hash", qxss_max, qxss_max, &info,
                              HT_SIZES | HT_HASHFUNC | HT_COMPARE);
    LWLockRelease(ModuleShmemInitLock);

    // Backends run under the supervisor and must not each write the file when they exit; the
    // process that is not under it does so once.
    if (!IsUnderQxmaster)
        on_shmem_exit(qxss_shmem_shutdown, (Datum) 0);
    // An existing state means that its creator has already loaded the file.
    if (found || !qxss_save)
        return;
    qxss_load_file();
}

/* ---- the hooks ---- */

void qxss_post_parse_analyze(ParseState *pstate, Query *query)
{
    if (prev_post_parse_analyze_hook != nullptr)
        prev_post_parse_analyze_hook(pstate, query);
    if (qxss == nullptr || qxss_hash == nullptr)
        return;
    // An id of 0 tells the executor hooks to leave the statement alone. It is counted by
    // qxss_ProcessUtility, and would be counted twice if a utility statement also ran a plan under
    // its own id.
    if (query->utilityStmt != nullptr) {
        query->queryId = 0;
        return;
    }
    FingerprintState jstate;
    InitFingerprintState(&jstate);
    JumbleQuery(&jstate, query);
    query->queryId = FingerprintQueryId(&jstate);
    // Only constants make the normalised text differ from the source, and their positions are
    // known only here. Statements without any are entered after their first run with the text as
    // written.
    if (jstate.clocations_count > 0 && pstate->sourceText != nullptr)
        qxss_store(pstate->sourceText, query->queryId, 0.0, 0, nullptr, &jstate);
}

void qxss_ExecutorStart(QueryDesc *queryDesc, int eflags)
{
    if (prev_ExecutorStart != nullptr)
        prev_ExecutorStart(queryDesc, eflags);
    else
        standard_ExecutorStart(queryDesc, eflags);
    // INT_MAX has every option bit set, so the one timer measures buffers as well as time. It is
    // allocated in the query's context to last until qxss_ExecutorEnd, and is shared if another
    // module attached one first.
    if (qxss_enabled() && queryDesc->plannedStmt != nullptr && queryDesc->plannedStmt->queryId != 0 &&
        queryDesc->totalTime == nullptr) {
        MemoryContext old = MemoryContextSwitchTo(queryDesc->executorState->queryContext);
        queryDesc->totalTime = InstrAlloc(1, INT_MAX);
        MemoryContextSwitchTo(old);
    }
}

void qxss_ExecutorRun(QueryDesc *queryDesc, ScanDirectionKind direction, long count)
{
    /* Statements whose errors handlers catch run through here: the form without a destructor. */
    RestoreAtRecovery<int> nested(nested_level, nested_level + 1);
    if (prev_ExecutorRun != nullptr)
        prev_ExecutorRun(queryDesc, direction, count);
    else
        standard_ExecutorRun(queryDesc, direction, count);
    // The normal path lowers the level here, and error recovery does it otherwise. If it stayed
    // raised, "top" would skip every later statement of the session.
    nested.end();
}

void qxss_ExecutorFinish(QueryDesc *queryDesc)
{
    /* Statements whose errors handlers catch run through here: the form without a destructor. */
    RestoreAtRecovery<int> nested(nested_level, nested_level + 1);
    if (prev_ExecutorFinish != nullptr)
        prev_ExecutorFinish(queryDesc);
    else
        standard_ExecutorFinish(queryDesc);
    nested.end();
}

void qxss_ExecutorEnd(QueryDesc *queryDesc)
{
    if (queryDesc->plannedStmt != nullptr && queryDesc->plannedStmt->queryId != 0 &&
        queryDesc->totalTime != nullptr && qxss_enabled()) {
        // Done before the call is passed on, because the row count and the timer live in executor
        // state that ending the query releases.
        InstrEndLoop(queryDesc->totalTime);
        qxss_store(queryDesc->sourceText, queryDesc->plannedStmt->queryId, queryDesc->totalTime->total * 1000.0,
                   queryDesc->executorState->processed, &queryDesc->totalTime->bufferUsage, nullptr);
    }
    if (prev_ExecutorEnd != nullptr)
        prev_ExecutorEnd(queryDesc);
    else
        standard_ExecutorEnd(queryDesc);
}

/* Whether a role or user-mapping statement sets a password. */
bool carries_password(Node *parsetree)
{
    // Stays null for a statement without options; the loop then does nothing and the answer is
    // false.
    List *options = nullptr;
    switch (nodeTag(parsetree)) {
    case T_CreateRoleStmt:
        options = ((CreateRoleStmt *) parsetree)->options;
        break;
    case T_AlterRoleStmt:
        options = ((AlterRoleStmt *) parsetree)->options;
        break;
    case T_RoleaddMappingStmt:
        options = ((RoleaddMappingStmt *) parsetree)->options;
        break;
    case T_AlterUserMappingStmt:
        options = ((AlterUserMappingStmt *) parsetree)->options;
        break;
    default:
        return false;
    }
    ListItem *lc;
    foreach (lc, options) {
        auto *def = (DefElem *) lfirst(lc);
        /* password, encryptedPassword, unencryptedPassword and the mapping option */
        if (def->defname != nullptr && strcasestr(def->defname, "password") != nullptr)
            return true;
    }
    return false;
}

void qxss_ProcessUtility(Node *parsetree, const char *queryString, ParamListData *params, bool isTopLevel,
                         DestReceiver *dest, char *completionTag)
{
    // PREPARE and EXECUTE go through without raising nested_level, so the plan that EXECUTE runs
    // is still a top-level statement to the executor hooks and is counted there.
    if (!qxss_track_utility || !qxss_enabled() || queryString == nullptr || IsA(parsetree, PrepareStmt) ||
        IsA(parsetree, ExecuteStmt)) {
        if (prev_ProcessUtility != nullptr)
            prev_ProcessUtility(parsetree, queryString, params, isTopLevel, dest, completionTag);
        else
            standard_ProcessUtility(parsetree, queryString, params, isTopLevel, dest, completionTag);
        return;
    }

    // qxBufferUsage is a running total for the process, so a copy from before the statement is
    // needed to work out its own share afterwards.
    BufferUsageCounters bufusage_start = qxBufferUsage;
    struct timeval start;
    gettimeofday(&start, nullptr);
    RestoreAtRecovery<int> nested(nested_level, nested_level + 1);
    if (prev_ProcessUtility != nullptr)
        prev_ProcessUtility(parsetree, queryString, params, isTopLevel, dest, completionTag);
    else
        standard_ProcessUtility(parsetree, queryString, params, isTopLevel, dest, completionTag);
    nested.end();

    struct timeval end;
    gettimeofday(&end, nullptr);
    InstrTime duration = {end.tv_sec - start.tv_sec, end.tv_usec - start.tv_usec};
    // Borrows a second: from 5 s 900000 us to 7 s 100000 us the difference is 2 s and -800000 us,
    // which becomes 1 s and 200000 us.
    if (duration.tv_usec < 0) {
        duration.tv_sec--;
        duration.tv_usec += 1000000;
    }

    uint64 rows = 0;
    // A tag of "COPY 42" gives 42 rows; other commands are stored with 0.
    if (completionTag != nullptr && sscanf(completionTag, "COPY %" SCNu64, &rows) != 1)
        rows = 0;

    BufferUsageCounters bufusage = {};
    BufferUsageAccumDiff(&bufusage, &qxBufferUsage, &bufusage_start);

    /* A password must reach neither shared memory nor the statistics file. */
    const char *text = queryString;
    char *masked = nullptr;
    if (carries_password(parsetree) && qxss != nullptr) {
        masked = mask_literals(queryString, GetDatabaseEncoding(), INT_MAX);
        text = masked;
    }
    // The id is hashed from the text that will be stored, so a masked statement is also identified
    // by its masked form.
    qxss_store(text, qxss_hash_string(text), time_ms(duration), rows, &bufusage, nullptr);
    if (masked != nullptr)
        pfree(masked);
}

/* ---- SQL functions ---- */

void require_loaded(const char *routine = __builtin_FUNCTION())
{
    // The default argument is evaluated at the call, so the error names the SQL function that was
    // called and not this helper.
    if (qxss == nullptr || qxss_hash == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("qx_stat_statements must be loaded via shared_preload_libraries")));
}

// The short row lacks four columns of the full one: the shared and local dirtied blocks and the
// two block times.
constexpr int QXSS_COLS_SHORT = 14;
constexpr int QXSS_COLS = 18;

} // namespace

extern "C" {
Datum qx_stat_statements(QX_FUNCTION_ARGS);
Datum qx_stat_statements_reset(QX_FUNCTION_ARGS);
void _QX_init();
void _QX_fini();
}

QX_FUNCTION_INFO_V1(qx_stat_statements);
QX_FUNCTION_INFO_V1(qx_stat_statements_reset);

Datum qx_stat_statements(QX_FUNCTION_ARGS)
{
    require_loaded();
    auto *rsinfo = (SetResultInfo *) fcinfo->result_info;
    if (rsinfo == nullptr || !IsA(rsinfo, SetResultInfo))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("set-valued function called in context that cannot accept a set")));
    if ((rsinfo->allowedModes & SFRM_Materialize) == 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("materialize mode required, but it is not allowed in this context")));
    /* The descriptor and the store outlive this call: the caller reads them afterwards. */
    MemoryContext old = MemoryContextSwitchTo(rsinfo->econtext->perQueryMemory);
    TupleDesc tupdesc = nullptr;
    if (get_call_result_type(fcinfo, nullptr, &tupdesc) != RESULT_COMPOSITE)
        elog(ERROR, "return type must be a row type");
    // The result type declared in SQL decides the layout, so one function serves both
    // declarations: 14 columns select the short form.
    bool full = tupdesc->natts != QXSS_COLS_SHORT;
    Tuplestorestate *tupstore = tuplestore_begin_heap(true, false, work_mem);
    rsinfo->returnMode = SFRM_Materialize;
    rsinfo->setResult = tupstore;
    rsinfo->setDesc = tupdesc;
    MemoryContextSwitchTo(old);

    Oid userid = GetUserId();
    bool is_superuser = superuser();
    EncodingId db_encoding = GetDatabaseEncoding();

    // Held for the whole scan, so entries can be neither added nor removed meanwhile, while runs
    // of known statements go on being counted.
    LWLockAcquire(qxss->table_lock, LWM_SHARED);
    DynaHashScan scan;
    hash_seq_init(&scan, qxss_hash);
    StatementEntry *entry;
    while ((entry = (StatementEntry *) hash_seq_search(&scan)) != nullptr) {
        Datum values[QXSS_COLS];
        bool nulls[QXSS_COLS] = {};
        int i = 0;
        values[i++] = ObjectIdGetDatum(entry->key.userid);
        values[i++] = ObjectIdGetDatum(entry->key.dbid);
        // Other users' statements still appear with their figures, but only a superuser or the
        // owner sees the text.
        if (is_superuser || entry->key.userid == userid) {
            auto *src = (unsigned char *) entry->query;
            char *qstr = (char *) qx_do_encoding_conversion(src, entry->query_len, entry->key.encoding, db_encoding);
            // Getting the same pointer back means that no conversion was needed; the text then
            // lies in shared memory and must not be freed.
            if (qstr == (char *) src)
                values[i++] = PointerGetDatum(cstring_to_text_with_len(entry->query, entry->query_len));
            else {
                values[i++] = PointerGetDatum(cstring_to_text(qstr));
                pfree(qstr);
            }
        } else
            values[i++] = PointerGetDatum(cstring_to_text("<insufficient privilege>"));

        StatementCounters tmp;
        {
            // Copied at once so that the spinlock is held only briefly; building the datums may
            // allocate memory, which must not happen under it.
            SpinAcquire(&entry->mutex);
            tmp = entry->counters;
            SpinRelease(&entry->mutex);
        }
        // Entered at parse analysis but not yet run to its end, so there is nothing to show.
        if (tmp.calls == 0)
            continue;
        values[i++] = Int64GetDatum(tmp.calls);
        values[i++] = Float8GetDatum(tmp.total_time);
        values[i++] = Int64GetDatum(tmp.rows);
        values[i++] = Int64GetDatum(tmp.shared_blks_hit);
        values[i++] = Int64GetDatum(tmp.shared_blks_read);
        if (full)
            values[i++] = Int64GetDatum(tmp.shared_blks_dirtied);
        values[i++] = Int64GetDatum(tmp.shared_blks_written);
        values[i++] = Int64GetDatum(tmp.local_blks_hit);
        values[i++] = Int64GetDatum(tmp.local_blks_read);
        if (full)
            values[i++] = Int64GetDatum(tmp.local_blks_dirtied);
        values[i++] = Int64GetDatum(tmp.local_blks_written);
        values[i++] = Int64GetDatum(tmp.temp_blks_read);
        values[i++] = Int64GetDatum(tmp.temp_blks_written);
        if (full) {
            values[i++] = Float8GetDatum(tmp.blk_read_time);
            values[i++] = Float8GetDatum(tmp.blk_write_time);
        }
        Assert(i == (full ? QXSS_COLS : QXSS_COLS_SHORT));
        old = MemoryContextSwitchTo(rsinfo->econtext->perQueryMemory);
        tuplestore_putvalues(tupstore, tupdesc, values, nulls);
        MemoryContextSwitchTo(old);
    }
    LWLockRelease(qxss->table_lock);
    return (Datum) 0;
}

Datum qx_stat_statements_reset(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    require_loaded();
    // Exclusive, since removing entries must not overlap with a backend that is adding to their
    // counters.
    LWLockAcquire(qxss->table_lock, LWM_EXCLUSIVE);
    DynaHashScan scan;
    hash_seq_init(&scan, qxss_hash);
    StatementEntry *entry;
    while ((entry = (StatementEntry *) hash_seq_search(&scan)) != nullptr)
        hash_search(qxss_hash, &entry->key, HT_DELETE, nullptr);
    LWLockRelease(qxss->table_lock);
    QX_RETURN_VOID();
}

void _QX_init()
{
    // When loaded later the module installs nothing, as its shared memory can be requested only
    // during preloading. The functions then report the error from require_loaded.
    if (!process_shared_preload_libraries_in_progress)
        return;

    DefineCustomIntVariable("qx_stat_statements.max",
                            "Sets the maximum number of statements tracked by qx_stat_statements.", nullptr,
                            &qxss_max, 1000, 100, INT_MAX, QXC_QXMASTER, 0, nullptr, nullptr, nullptr);
    DefineCustomEnumVariable("qx_stat_statements.track", "Selects which statements are tracked by qx_stat_statements.",
                             nullptr, &qxss_track, QXSS_TRACK_TOP, track_options, QXC_SUPERUSER, 0, nullptr,
                             nullptr, nullptr);
    DefineCustomBoolVariable("qx_stat_statements.track_utility",
                             "Selects whether utility commands are tracked by qx_stat_statements.", nullptr,
                             &qxss_track_utility, true, QXC_SUPERUSER, 0, nullptr, nullptr, nullptr);
    DefineCustomBoolVariable("qx_stat_statements.save", "Save qx_stat_statements statistics across server shutdowns.",
                             nullptr, &qxss_save, true, QXC_SIGHUP, 0, nullptr, nullptr, nullptr);
    EmitWarningsOnPlaceholders("qx_stat_statements");

    // Follows the settings, because the size depends on qxss_max. A table of that many full-length
    // texts is reserved from the start.
    RequestAddinShmemSpace(qxss_memsize());
    RequestAddinLWLocks(1);

    // Each previous hook is saved before it is replaced, and our functions call it, so modules
    // loaded earlier keep working.
    prev_shmem_startup_hook = shmem_startup_hook;
    shmem_startup_hook = qxss_shmem_startup;
    prev_post_parse_analyze_hook = post_parse_analyze_hook;
    post_parse_analyze_hook = qxss_post_parse_analyze;
    prev_ExecutorStart = ExecutorStart_hook;
    ExecutorStart_hook = qxss_ExecutorStart;
    prev_ExecutorRun = ExecutorRun_hook;
    ExecutorRun_hook = qxss_ExecutorRun;
    prev_ExecutorFinish = ExecutorFinish_hook;
    ExecutorFinish_hook = qxss_ExecutorFinish;
    prev_ExecutorEnd = ExecutorEnd_hook;
    ExecutorEnd_hook = qxss_ExecutorEnd;
    prev_ProcessUtility = ProcessUtility_hook;
    ProcessUtility_hook = qxss_ProcessUtility;
}

void _QX_fini()
{
    shmem_startup_hook = prev_shmem_startup_hook;
    post_parse_analyze_hook = prev_post_parse_analyze_hook;
    ExecutorStart_hook = prev_ExecutorStart;
    ExecutorRun_hook = prev_ExecutorRun;
    ExecutorFinish_hook = prev_ExecutorFinish;
    ExecutorEnd_hook = prev_ExecutorEnd;
    ProcessUtility_hook = prev_ProcessUtility;
}
