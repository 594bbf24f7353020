/*
 * The statistics file: the collector writes its tables to a temporary file
 * and renames it into place; backends read it into a private snapshot that
 * lasts until the end of the transaction, asking for a newer one first when
 * the file on disk is too old.
 */
#include "corvex.h"

#include "qxmaster/qxstat.h"

#include "miscadmin.h"
#include "port/sysutil.h"
#include "qxmaster/autovacuum.h"
#include "storage/fd.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

#include <cerrno>
#include <initializer_list>
#include <cstdio>
#include <unistd.h>

char *qxstat_stat_tmpname = nullptr;
char *qxstat_stat_filename = nullptr;

DynaHashTable *qxStatDBHash = nullptr;
CollectorGlobalStats globalStats;
bool qxStatRunningInCollector = false;
TimestampMicros last_statrequest = 0;
TimestampMicros last_statwrite = 0;

MemoryContext qxStatLocalContext = nullptr;

void qxstat_setup_memcxt()
{
    if (qxStatLocalContext == nullptr)
        qxStatLocalContext = AllocSetContextCreate(TopMemoryContext, "Statistics snapshot", 0, 1024, 8192);
}

namespace {

/* The collector reports at LOG (it has no client); everyone else at WARNING. */
int report_level()
{
    return qxStatRunningInCollector ? LOG : WARNING;
}

} // namespace

/* A new table of table or function records (both keyed by their first field, an oid). */
DynaHashTable *qxstat_new_record_table(const char *name, Size entry_size)
{
    qxstat_setup_memcxt();
    DynaHashControl ctl = {};
    ctl.key_size = sizeof(Oid);
    ctl.entry_size = entry_size;
    ctl.hash = oid_hash;
    ctl.context = qxStatLocalContext;
    return hash_create(name, 512, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT);
}

/* ---------------- writing ---------------- */

void qxstat_write_statsfile(bool permanent)
{
    const char *tmpfile = permanent ? QXSTAT_STAT_PERMANENT_TMPFILE : qxstat_stat_tmpname;
    const char *statfile = permanent ? QXSTAT_STAT_PERMANENT_FILENAME : qxstat_stat_filename;

    FILE *fpout = AllocateFile(tmpfile, "wb");
    if (fpout == nullptr) {
        ereport(LOG, (errcode_for_file_access(), errmsg("could not open temporary statistics file \"%s\": %m", tmpfile)));
        if (permanent)
            unlink(qxstat_stat_filename);
        return;
    }

    globalStats.stats_timestamp = GetCurrentTimestamp();
    int32 format_id = QXSTAT_FILE_FORMAT_ID;
    (void) fwrite(&format_id, sizeof(format_id), 1, fpout);
    (void) fwrite(&globalStats, sizeof(globalStats), 1, fpout);

    DynaHashScan dbscan;
    hash_seq_init(&dbscan, qxStatDBHash);
    while (auto *dbentry = static_cast<CollectorDbEntry *>(hash_seq_search(&dbscan))) {
        fputc('D', fpout);
        (void) fwrite(dbentry, QXSTAT_DB_BODY_SIZE, 1, fpout);
        DynaHashScan scan;
        if (dbentry->tables != nullptr) {
            hash_seq_init(&scan, dbentry->tables);
            while (auto *tabentry = static_cast<CollectorTableEntry *>(hash_seq_search(&scan))) {
                fputc('T', fpout);
                (void) fwrite(tabentry, sizeof(CollectorTableEntry), 1, fpout);
            }
        }
        if (dbentry->functions != nullptr) {
            hash_seq_init(&scan, dbentry->functions);
            while (auto *funcentry = static_cast<CollectorFunctionEntry *>(hash_seq_search(&scan))) {
                fputc('F', fpout);
                (void) fwrite(funcentry, sizeof(CollectorFunctionEntry), 1, fpout);
            }
        }
        fputc('d', fpout);
    }
    fputc('E', fpout);

    if (ferror(fpout)) {
        ereport(LOG, (errcode_for_file_access(), errmsg("could not write temporary statistics file \"%s\": %m", tmpfile)));
        FreeFile(fpout);
        unlink(tmpfile);
    } else if (FreeFile(fpout) < 0) {
        ereport(LOG, (errcode_for_file_access(), errmsg("could not close temporary statistics file \"%s\": %m", tmpfile)));
        unlink(tmpfile);
    } else if (rename(tmpfile, statfile) < 0) {
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not rename temporary statistics file \"%s\" to \"%s\": %m", tmpfile, statfile)));
        unlink(tmpfile);
    } else {
        last_statwrite = globalStats.stats_timestamp;
        /* An inquiry from a process whose clock runs ahead: count it as served. */
        if (last_statwrite < last_statrequest) {
            char *reqtime = pstrdup(timestamptz_to_str(last_statrequest));
            char *mytime = pstrdup(timestamptz_to_str(last_statwrite));
            elog(LOG, "last_statrequest %s is later than collector's time %s", reqtime, mytime);
            pfree(reqtime);
            pfree(mytime);
            last_statrequest = last_statwrite;
        }
    }
    /* No one may read statistics older than the permanent file. */
    if (permanent)
        unlink(qxstat_stat_filename);
}

/* ---------------- reading ---------------- */

DynaHashTable *qxstat_read_statsfile(Oid onlydb, bool permanent)
{
    const char *statfile = permanent ? QXSTAT_STAT_PERMANENT_FILENAME : qxstat_stat_filename;
    qxstat_setup_memcxt();

    DynaHashControl ctl = {};
    ctl.key_size = sizeof(Oid);
    ctl.entry_size = sizeof(CollectorDbEntry);
    ctl.hash = oid_hash;
    ctl.context = qxStatLocalContext;
    DynaHashTable *dbhash = hash_create("Databases hash", 16, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT);

    globalStats = {};
    globalStats.stat_reset_timestamp = GetCurrentTimestamp();

    FILE *fpin = AllocateFile(statfile, "rb");
    if (fpin == nullptr) {
        if (errno != ENOENT)
            ereport(report_level(), (errcode_for_file_access(), errmsg("could not open statistics file \"%s\": %m", statfile)));
        return dbhash;
    }

    DynaHashTable *tabhash = nullptr;
    DynaHashTable *funchash = nullptr;
    bool corrupt = false;
    int32 format_id;
    if (fread(&format_id, 1, sizeof(format_id), fpin) != sizeof(format_id) || format_id != QXSTAT_FILE_FORMAT_ID ||
        fread(&globalStats, 1, sizeof(globalStats), fpin) != sizeof(globalStats)) {
        /* A wrong or cut head leaves the snapshot empty, its counters at zero. */
        globalStats = {};
        globalStats.stat_reset_timestamp = GetCurrentTimestamp();
        corrupt = true;
    }
    while (!corrupt) {
        int tag = fgetc(fpin);
        if (tag == 'E')
            break;
        switch (tag) {
        case 'D': {
            CollectorDbEntry dbbuf;
            if (fread(&dbbuf, 1, QXSTAT_DB_BODY_SIZE, fpin) != QXSTAT_DB_BODY_SIZE) {
                corrupt = true;
                break;
            }
            bool found;
            auto *dbentry = static_cast<CollectorDbEntry *>(hash_search(dbhash, &dbbuf.databaseid, HT_INSERT, &found));
            if (found) {
                corrupt = true;
                break;
            }
            memcpy(dbentry, &dbbuf, QXSTAT_DB_BODY_SIZE);
            dbentry->tables = nullptr;
            dbentry->functions = nullptr;
            /* Other databases' records are not loaded; the current tables stay what they were. */
            if (OidIsValid(onlydb) && dbbuf.databaseid != onlydb && OidIsValid(dbbuf.databaseid))
                break;
            dbentry->tables = qxstat_new_record_table("Per-database table", sizeof(CollectorTableEntry));
            dbentry->functions = qxstat_new_record_table("Per-database function", sizeof(CollectorFunctionEntry));
            tabhash = dbentry->tables;
            funchash = dbentry->functions;
            break;
        }
        case 'd':
            tabhash = nullptr;
            funchash = nullptr;
            break;
        case 'T': {
            CollectorTableEntry tabbuf;
            if (fread(&tabbuf, 1, sizeof(tabbuf), fpin) != sizeof(tabbuf)) {
                corrupt = true;
                break;
            }
            if (tabhash == nullptr)
                break;
            bool found;
            auto *tabentry = static_cast<CollectorTableEntry *>(hash_search(tabhash, &tabbuf.tableid, HT_INSERT, &found));
            if (found) {
                corrupt = true;
                break;
            }
            memcpy(tabentry, &tabbuf, sizeof(tabbuf));
            break;
        }
        case 'F': {
            CollectorFunctionEntry funcbuf;
            if (fread(&funcbuf, 1, sizeof(funcbuf), fpin) != sizeof(funcbuf)) {
                corrupt = true;
                break;
            }
            if (funchash == nullptr)
                break;
            bool found;
            auto *funcentry =
                static_cast<CollectorFunctionEntry *>(hash_search(funchash, &funcbuf.functionid, HT_INSERT, &found));
            if (found) {
                corrupt = true;
                break;
            }
            memcpy(funcentry, &funcbuf, sizeof(funcbuf));
            break;
        }
        default:
            corrupt = true;
            break;
        }
    }
    if (corrupt)
        ereport(report_level(), (errmsg("corrupted statistics file \"%s\"", statfile)));
    FreeFile(fpin);
    if (permanent)
        unlink(QXSTAT_STAT_PERMANENT_FILENAME);
    return dbhash;
}

bool qxstat_read_statsfile_timestamp(bool permanent, TimestampMicros *ts)
{
    const char *statfile = permanent ? QXSTAT_STAT_PERMANENT_FILENAME : qxstat_stat_filename;
    FILE *fpin = AllocateFile(statfile, "rb");
    if (fpin == nullptr) {
        if (errno != ENOENT)
            ereport(report_level(), (errcode_for_file_access(), errmsg("could not open statistics file \"%s\": %m", statfile)));
        return false;
    }
    int32 format_id;
    CollectorGlobalStats head;
    bool ok = fread(&format_id, 1, sizeof(format_id), fpin) == sizeof(format_id) &&
              format_id == QXSTAT_FILE_FORMAT_ID && fread(&head, 1, sizeof(head), fpin) == sizeof(head);
    FreeFile(fpin);
    if (!ok) {
        ereport(report_level(), (errmsg("corrupted statistics file \"%s\"", statfile)));
        return false;
    }
    *ts = head.stats_timestamp;
    return true;
}

void backend_read_statsfile()
{
    if (qxStatDBHash != nullptr)
        return;
    Assert(!qxStatRunningInCollector);

    TimestampMicros min_ts = GetCurrentTimestamp() - (IsAutoVacuumWorkerProcess() ? 10 : 500) * 1000;
    int count;
    for (count = 0; count < 1000; count++) {
        CHECK_FOR_INTERRUPTS();
        TimestampMicros file_ts;
        if (qxstat_read_statsfile_timestamp(false, &file_ts) && file_ts >= min_ts)
            break;
        if (count % 64 == 0)
            qxstat_send_inquiry(min_ts);
        qx_usleep(10000L);
    }
    if (count >= 1000)
        elog(WARNING, "qxstat wait timeout");

    qxStatDBHash = qxstat_read_statsfile(IsAutoVacuumLauncherProcess() ? InvalidOid : MyDatabaseId, false);
}

void qxstat_reset_all()
{
    if (qxstat_stat_filename != nullptr)
        unlink(qxstat_stat_filename);
    unlink(QXSTAT_STAT_PERMANENT_FILENAME);
}

void qxstat_clear_snapshot()
{
    if (qxStatLocalContext != nullptr)
        MemoryContextDelete(qxStatLocalContext);
    qxStatLocalContext = nullptr;
    qxStatDBHash = nullptr;
    qxstat_clear_backend_snapshot();
}

/* ---------------- lookups ---------------- */

CollectorDbEntry *qxstat_fetch_stat_dbentry(Oid dbid)
{
    backend_read_statsfile();
    return static_cast<CollectorDbEntry *>(hash_search(qxStatDBHash, &dbid, HT_LOOKUP, nullptr));
}

CollectorTableEntry *qxstat_fetch_stat_tabentry(Oid relid)
{
    backend_read_statsfile();
    for (Oid dbid : {MyDatabaseId, InvalidOid}) {
        auto *dbentry = static_cast<CollectorDbEntry *>(hash_search(qxStatDBHash, &dbid, HT_LOOKUP, nullptr));
        if (dbentry == nullptr || dbentry->tables == nullptr)
            continue;
        if (auto *tabentry =
                static_cast<CollectorTableEntry *>(hash_search(dbentry->tables, &relid, HT_LOOKUP, nullptr)))
            return tabentry;
    }
    return nullptr;
}

CollectorFunctionEntry *qxstat_fetch_stat_funcentry(Oid funcid)
{
    backend_read_statsfile();
    auto *dbentry = static_cast<CollectorDbEntry *>(hash_search(qxStatDBHash, &MyDatabaseId, HT_LOOKUP, nullptr));
    if (dbentry == nullptr || dbentry->functions == nullptr)
        return nullptr;
    return static_cast<CollectorFunctionEntry *>(hash_search(dbentry->functions, &funcid, HT_LOOKUP, nullptr));
}

CollectorGlobalStats *qxstat_fetch_global()
{
    backend_read_statsfile();
    return &globalStats;
}
