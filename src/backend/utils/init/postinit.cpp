/*
 * Backend initialisation: the database-independent start (BaseInit) and the
 * step from a process slot to a session in a database (InitCorvex). Shared
 * by bootstrap mode, single-user mode and the backends under the supervisor.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/qx_columns.h"
#include "catalog/catalog.h"
#include "catalog/namespace.h"
#include "catalog/qx_db_role_setting.h"
#include "catalog/qx_oids.h"
#include "libzq/auth.h"
#include "libzq/libzq-be.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "qxmaster/autovacuum.h"
#include "nodes/list.h"
#include "qxmaster/qxstat.h"
#include "replication/walsender.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "tcop/tcopprot.h"
#include "utils/acl.h"
#include "utils/guc.h"
#include "utils/qx_locale.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/guc_tables.h"
#include "utils/plancache.h"
#include "utils/portal.h"
#include "utils/ps_status.h"
#include "utils/syscache.h"
#include "utils/timeout.h"

#include <cctype>
#include <clocale>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

// Takes a process from its first set-up to a session in a database. BaseInit prepares shared
// memory, files and buffers; InitCorvex then joins the shared structures, establishes the role,
// finds and locks the database and applies the settings. The order is strict: shared catalogs must
// be readable before a role can be looked up, and the database must be confirmed before its own
// catalogs are opened. Whether the role is a superuser is worked out once and then steers the
// connection checks and the context in which client settings are applied.
extern bool Log_connections;
extern int PostAuthpause;
extern int ReservedBackends;

namespace {


/* The parameters a client may set at start-up only as a superuser: they act before anything is checked. */
constexpr const char *superuser_only_startup_parameters[] = {"log_connections", "log_disconnections",
                                                            "post_authpause"};


/* One qx_database row by a key on column attnum, through index indexid once the shared caches exist. */
HeapTuple scan_database(int attnum, RegProcedure proc, Datum key, Oid indexid)
{
    // The flag criticalSharedRelcachesBuilt decides between index and plain table scan, so the
    // look-up also works before the index can be used.
    ScanKeyData entry[1];
    ScanKeyInit(&entry[0], (int16) attnum, BTEqualStrategyNumber, proc, key);
    Relation relation = heap_open(DatabaseRelationId, AccessShareLock);
    SysScanDesc scan = systable_beginscan(relation, indexid, criticalSharedRelcachesBuilt, SnapshotNow, 1, entry);
    HeapTuple tuple = systable_getnext(scan);
    // The scan's tuple does not outlive the scan, so the caller gets a copy; null means that no
    // row matched.
    if ((tuple != nullptr))
        tuple = heap_copytuple(tuple);
    systable_endscan(scan);
    heap_close(relation, AccessShareLock);
    return tuple;
}

// Reads a column from a cached tuple or from one fetched by scan_database. The null flag is
// dropped, so this suits only columns that always hold a value.
Datum database_column(HeapTuple tuple, int attnum)
{
    bool isnull;
    return SysCacheGetAttr(DATABASE_BY_OID, tuple, attnum, &isnull);
}

} // namespace

void BaseInit()
{
    /* Stand-alone there is no supervisor whose segment to inherit: make a private one. */
    if (!IsUnderQxmaster)
        CreateSharedMemoryAndSemaphores(true, 0);
    DebugFileOpen();
    InitFileAccess();
    smgrinit();
    InitBufferPoolAccess();
}

HeapTupleData *GetDatabaseTuple(const char *dbname)
{
    return scan_database(Anum_qx_database_datname, F_NAMEEQ, CStringGetDatum(dbname), DatabaseNameIndexId);
}

HeapTupleData *GetDatabaseTupleByOid(Oid dboid)
{
    return scan_database(ObjectIdAttributeNumber, F_OIDEQ, ObjectIdGetDatum(dboid), DatabaseOidIndexId);
}

// Runs the client's authentication under a time limit, with ClientAuthInProgress raised from
// before the timer starts until the process title has been changed.
void PerformAuthentication(ClientPort *port)
{
    ClientAuthInProgress = true;
    extern int AuthenticationTimeout;
    // The setting counts seconds and the timer milliseconds, so 60 becomes 60000.
    if (!enable_sig_alarm(AuthenticationTimeout * 1000, true))
        elog(FATAL, "could not set timer for authorization timeout");
    ClientAuthentication(port);
    // The timer must be off before start-up goes on, or it would strike during the later steps.
    if (!disable_sig_alarm(true))
        elog(FATAL, "could not disable timer for authorization timeout");
    if (Log_connections)
        ereport(LOG, (errmsg("connection authorized: user=%s database=%s", port->user, port->database)));
    set_ps_display("startup", false);
    ClientAuthInProgress = false;
}

// Checks that the database row still carries the expected name, applies the connection rules and
// then takes over encoding and locale. It reads through the catalog cache, so MyDatabaseId must be
// set and the last phase of the relation cache done.
void CheckMyDatabase(const char *name, bool am_superuser)
{
    HeapTuple tup = SearchSysCache1(DATABASE_BY_OID, ObjectIdGetDatum(MyDatabaseId));
    if (!(tup != nullptr))
        elog(ERROR, "cache lookup failed for database %u", MyDatabaseId);
    const char *datname = NameStr(*DatumGetName(database_column(tup, Anum_qx_database_datname)));
    if (strcmp(name, datname) != 0)
        ereport(FATAL, (errcode(ERRCODE_UNDEFINED_DATABASE),
                        errmsg("database \"%s\" has disappeared from qx_database", name),
                        errdetail("Database OID %u now seems to belong to \"%s\".", MyDatabaseId, datname)));

    /* Autovacuum also freezes the databases that take no connections. */
    if (IsUnderQxmaster && !IsAutoVacuumWorkerProcess()) {
        // This rule binds superusers too, while the CONNECT privilege and the connection limit
        // below do not.
        if (!DatumGetBool(database_column(tup, Anum_qx_database_datallowconn)))
            ereport(FATAL, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("database \"%s\" is not currently accepting connections", name)));
        if (!am_superuser) {
            if (qx_database_aclcheck(MyDatabaseId, GetUserId(), ACL_CONNECT) != ACLCHECK_OK)
                ereport(FATAL, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                                errmsg("permission denied for database \"%s\"", name),
                                errdetail("User does not have CONNECT privilege.")));
            int32 connlimit = DatumGetInt32(database_column(tup, Anum_qx_database_datconnlimit));
            // A negative limit means no limit. With a limit of 10, a count of 10 passes and 11 is
            // refused; InitCorvex has already entered the database in MyProc when this count is
            // taken.
            if (connlimit >= 0 && CountDBBackends(MyDatabaseId) > connlimit)
                ereport(FATAL, (errcode(ERRCODE_TOO_MANY_CONNECTIONS),
                                errmsg("too many connections for database \"%s\"", name)));
        }
    }

    int encoding = DatumGetInt32(database_column(tup, Anum_qx_database_encoding));
    SetDatabaseEncoding((EncodingId) encoding);
    SetConfigOption("server_encoding", GetDatabaseEncodingName(), QXC_INTERNAL, GUC_SOURCE_OVERRIDE);
    // Set merely as a default, so the client's own choice, applied later by
    // process_startup_options, can replace it.
    SetConfigOption("client_encoding", GetDatabaseEncodingName(), QXC_BACKEND, GUC_SOURCE_DYNAMIC_DEFAULT);

    char collate[NAMEDATALEN];
    char ctype[NAMEDATALEN];
    snprintf(collate, NAMEDATALEN, "%s", NameStr(*DatumGetName(database_column(tup, Anum_qx_database_datcollate))));
    snprintf(ctype, NAMEDATALEN, "%s", NameStr(*DatumGetName(database_column(tup, Anum_qx_database_datctype))));
    // Text indexes depend on the collation they were built with, so a locale that cannot be set
    // ends the process instead of falling back to another one.
    if (qx_perm_setlocale(LC_COLLATE, collate) == nullptr)
        ereport(FATAL, (errmsg("database locale is incompatible with operating system"),
                        errdetail("The database was initialized with LC_COLLATE \"%s\", "
                                  " which is not recognized by setlocale().",
                                  collate),
                        errhint("Recreate the database with another locale or install the missing locale.")));
    if (qx_perm_setlocale(LC_CTYPE, ctype) == nullptr)
        ereport(FATAL, (errmsg("database locale is incompatible with operating system"),
                        errdetail("The database was initialized with LC_CTYPE \"%s\", "
                                  " which is not recognized by setlocale().",
                                  ctype),
                        errhint("Recreate the database with another locale or install the missing locale.")));
    SetConfigOption("lc_collate", collate, QXC_INTERNAL, GUC_SOURCE_OVERRIDE);
    SetConfigOption("lc_ctype", ctype, QXC_INTERNAL, GUC_SOURCE_OVERRIDE);
    // Released last because datname points into this tuple.
    ReleaseSysCache(tup);
}

// Splits optstr in place: terminators are written into it and argv points into it, so it must be
// writable and live as long as argv. " -c a=b" adds "-c" and "a=b"; quotes have no effect. Entries
// are appended from *argcp on, and the caller must provide enough room.
void qx_split_opts(char **argv, int *argcp, char *optstr)
{
    while (*optstr != '\0') {
        while (isspace((unsigned char) *optstr))
            optstr++;
        if (*optstr == '\0')
            break;
        argv[(*argcp)++] = optstr;
        while (*optstr != '\0' && !isspace((unsigned char) *optstr))
            optstr++;
        // At the end of the string there is no separator to overwrite, and stepping on would leave
        // the string.
        if (*optstr != '\0')
            *optstr++ = '\0';
    }
}

// Applies the option string first and then the single settings, all in the context that fits the
// role. It therefore runs only after am_superuser is known.
void process_startup_options(ClientPort *port, bool am_superuser)
{
    GucContext gucctx = am_superuser ? QXC_SUPERUSER : QXC_BACKEND;

    if (port->startup_options != nullptr) {
        // An option takes at least one character plus a separator, which bounds their number. "a b
        // c" has length 5, giving 2 + 3 = 5 slots: the program name, three options and the closing
        // null.
        size_t maxac = 2 + (strlen(port->startup_options) + 1) / 2;
        char **av = (char **) palloc(maxac * sizeof(char *));
        int ac = 0;
        av[ac++] = (char *) "corvex";
        qx_split_opts(av, &ac, pstrdup(port->startup_options));
        av[ac] = nullptr;
        Assert((size_t) ac < maxac);
        (void) process_corvex_switches(ac, av, gucctx);
    }

    // Names and values alternate in the list, so each round takes two entries and relies on an
    // even count.
    for (ListItem *gucopts = list_head(port->startup_settings); gucopts != nullptr;) {
        char *name = (char *) lfirst(gucopts);
        gucopts = lnext(gucopts);
        char *value = (char *) lfirst(gucopts);
        gucopts = lnext(gucopts);
        SetStartupOption(name, value, gucctx, GUC_SOURCE_CLIENT);
    }
}

void SetStartupOption(const char *name, const char *value, GucContext ctx, GucSource source)
{
    /* These act before the role is checked, so a client may set them only as a superuser. */
    if (ctx == QXC_BACKEND && source == GUC_SOURCE_CLIENT) {
        // A superuser arrives here with QXC_SUPERUSER and skips this loop; for others a match ends
        // the process before the setting takes effect.
        for (const char *p : superuser_only_startup_parameters)
            if (guc_name_compare(name, p) == 0)
                ereport(FATAL, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                                errmsg("permission denied to set parameter \"%s\"", name)));
    }
    SetConfigOption(name, value, ctx, source);
}

void process_settings(Oid databaseid, Oid roleid)
{
    // A stand-alone process ignores the stored settings and so starts the same whatever they
    // contain.
    if (!IsUnderQxmaster)
        return;
    Relation relsetting = heap_open(DbRoleSettingRelationId, AccessShareLock);
    /* The most specific pair first; the source levels decide which value wins. */
    ApplySetting(databaseid, roleid, relsetting, GUC_SOURCE_DATABASE_USER);
    // InvalidOid takes the place of the part that does not matter: here the role's settings for
    // whichever database, next the database's settings for whichever role.
    ApplySetting(InvalidOid, roleid, relsetting, GUC_SOURCE_USER);
    ApplySetting(databaseid, InvalidOid, relsetting, GUC_SOURCE_DATABASE);
    heap_close(relsetting, AccessShareLock);
}

void ShutdownCorvex(int, Datum)
{
    AbortOutOfAnyTransaction();
    // User locks can outlast a transaction, so the abort above does not suffice to release them.
    LockReleaseAll(USER_LOCKMETHOD, true);
}

bool ThereIsAtLeastOneRole()
{
    Relation rel = heap_open(AuthIdRelationId, AccessShareLock);
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    // One row answers the question, so the scan stops at the first.
    bool result = heap_getnext(scan, ScanDirectionKind::Forward) != nullptr;
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return result;
}

// The database is given by in_dbname or, if that is null, by dboid; bootstrap mode uses neither.
// WAL senders, and callers that name no database, return early with the start-up transaction
// committed. out_dbname is filled only on a look-up by dboid and needs NAMEDATALEN bytes.
void InitCorvex(const char *in_dbname, Oid dboid, const char *username, char *out_dbname)
{
    bool bootstrap = IsBootstrapProcessingMode();
    bool am_superuser;
    char dbname[NAMEDATALEN];

    elog(DEBUG3, "InitCorvex");

    InitProcessPhase2();
    // An invalid number to begin with, so the range check below notices if the registration
    // assigns none.
    MyBackendId = -1;
    SharedInvalBackendInit(false);
    if (MyBackendId > MaxBackends || MyBackendId <= 0)
        elog(FATAL, "bad backend ID: %d", MyBackendId);
    ProcSignalInit(MyBackendId);
    InitBufferPoolBackend();

    if (IsUnderQxmaster) {
        (void) RecoveryInProgress();
    } else {
        // Stand-alone no other process has recovered the log, so this one does it now and shuts
        // the log down at exit.
        StartupXLOG();
        on_shmem_exit(ShutdownXLOG, 0);
    }

    RelationCacheInitialize();
    InitCatalogCache();
    InitPlanCache();
    EnablePortalManager();
    qxstat_initialize();

    // This phase covers the shared catalogs, enough to find roles and databases. Phase 3 has to
    // wait until the database's path is known.
    RelationCacheInitializePhase2();
    // Registered before the first transaction opens, so that an exit from any later step cleans up
    // after it.
    on_shmem_exit(ShutdownCorvex, 0);

    // The role and database look-ups below need a transaction and a snapshot; bootstrap mode goes
    // without.
    if (!bootstrap) {
        SetCurrentStatementStartTimestamp();
        StartTransactionCommand();
        XactIsoLevel = XACT_READ_COMMITTED;
        (void) GetTransactionSnapshot();
    }

    if (bootstrap) {
        InitializeSessionUserIdStandalone();
        am_superuser = true;
    } else if (!IsUnderQxmaster) {
        InitializeSessionUserIdStandalone();
        am_superuser = true;
        if (!ThereIsAtLeastOneRole())
            ereport(WARNING, (errcode(ERRCODE_UNDEFINED_OBJECT),
                              errmsg("no roles are defined in this database system"),
                              errhint("You should immediately run CREATE USER \"%s\" SUPERUSER;.",
                                      username != nullptr ? username : "corvex")));
    } else if (IsAutoVacuumLauncherProcess() || IsAutoVacuumWorkerProcess()) {
        /* Autovacuum has no client: it runs as the bootstrap superuser. */
        InitializeSessionUserIdStandalone();
        am_superuser = true;
    } else {
        // The name becomes the session's identity only after the client has been authenticated,
        // and superuser() can answer only once that identity is set.
        PerformAuthentication(MyProcPort);
        InitializeSessionUserId(username);
        am_superuser = superuser();
    }

    if (IsBinaryUpgrade && !am_superuser)
        ereport(FATAL, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to connect in binary upgrade mode")));
    // With ReservedBackends at 3, an ordinary role gets in only while at least 3 slots remain
    // free.
    if ((!am_superuser) && ReservedBackends > 0 && !HaveNFreeProcs(ReservedBackends))
        ereport(FATAL, (errcode(ERRCODE_TOO_MANY_CONNECTIONS),
                        errmsg("remaining connection slots are reserved for non-replication superuser connections")));

    /* A WAL sender attaches to no database; it needs the replication right before any command. */
    if (am_walsender) {
        if (!am_superuser && !has_rolreplication(GetUserId()))
            ereport(FATAL, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("must be superuser or replication role to start walsender")));
        if (MyProcPort != nullptr)
            process_startup_options(MyProcPort, am_superuser);
        CommitTransactionCommand();
        return;
    }

    /* The autovacuum launcher attaches to no database: it reads only shared catalogs. */
    if (!bootstrap && in_dbname == nullptr && !OidIsValid(dboid)) {
        CommitTransactionCommand();
        return;
    }

    if (bootstrap) {
        // Bootstrap works with a fixed database and tablespace, so it skips the look-up, the lock
        // and the checks of the other branch.
        MyDatabaseId = TemplateDbOid;
        MyDatabaseTableSpace = DEFAULTTABLESPACE_OID;
        MyProc->databaseOid = MyDatabaseId;
        char *fullpath = GetDatabasePath(MyDatabaseId, MyDatabaseTableSpace);
        SetDatabasePath(fullpath);
        RelationCacheInitializePhase3();
        initialize_acl();
    } else {
        if (in_dbname != nullptr) {
            HeapTuple tuple = GetDatabaseTuple(in_dbname);
            if (!(tuple != nullptr))
                ereport(FATAL, (errcode(ERRCODE_UNDEFINED_DATABASE),
                                errmsg("database \"%s\" does not exist", in_dbname)));
            MyDatabaseId = HeapTupleGetOid(tuple);
            MyDatabaseTableSpace = DatumGetObjectId(database_column(tuple, Anum_qx_database_dattablespace));
            snprintf(dbname, sizeof(dbname), "%s", in_dbname);
        } else {
            HeapTuple tuple = GetDatabaseTupleByOid(dboid);
            if (!(tuple != nullptr))
                ereport(FATAL, (errcode(ERRCODE_UNDEFINED_DATABASE), errmsg("database %u does not exist", dboid)));
            MyDatabaseId = HeapTupleGetOid(tuple);
            MyDatabaseTableSpace = DatumGetObjectId(database_column(tuple, Anum_qx_database_dattablespace));
            // The name is needed here as well, because the check after the lock searches by name.
            snprintf(dbname, sizeof(dbname), "%s", NameStr(*DatumGetName(database_column(tuple, Anum_qx_database_datname))));
            if (out_dbname != nullptr)
                strcpy(out_dbname, dbname);
        }

        MyProc->databaseOid = MyDatabaseId;
        // Held until the start-up transaction ends, so a conflicting command on this database has
        // to wait until then.
        LockSharedObject(DatabaseRelationId, MyDatabaseId, 0, RowExclusiveLock);

        /* A rename or drop between the look-up and the lock would leave us in the wrong database. */
        HeapTuple tuple = GetDatabaseTuple(dbname);
        // The search goes by name because a rename keeps the OID valid while the name vanishes or
        // passes to another database. The tablespace is compared too, since the path below is
        // built from it.
        if (!(tuple != nullptr) || MyDatabaseId != HeapTupleGetOid(tuple) ||
            MyDatabaseTableSpace != DatumGetObjectId(database_column(tuple, Anum_qx_database_dattablespace)))
            ereport(FATAL, (errcode(ERRCODE_UNDEFINED_DATABASE), errmsg("database \"%s\" does not exist", dbname),
                            errdetail("It seems to have just been dropped or renamed.")));

        char *fullpath = GetDatabasePath(MyDatabaseId, MyDatabaseTableSpace);
        if (access(fullpath, F_OK) == -1) {
            if (errno == ENOENT)
                ereport(FATAL, (errcode(ERRCODE_UNDEFINED_DATABASE), errmsg("database \"%s\" does not exist", dbname),
                                errdetail("The database subdirectory \"%s\" is missing.", fullpath)));
            ereport(FATAL, (errcode_for_file_access(), errmsg("could not access directory \"%s\": %m", fullpath)));
        }
        ValidateQxVersion(fullpath);
        // Phase 3 opens the database's own catalogs, so the path must be set first;
        // CheckMyDatabase in turn needs the caches that phase 3 completes.
        SetDatabasePath(fullpath);
        RelationCacheInitializePhase3();
        initialize_acl();
        CheckMyDatabase(dbname, am_superuser);
    }

    if (MyProcPort != nullptr) {
        process_startup_options(MyProcPort, am_superuser);
        /* The options may have asked for binary-upgrade mode: that is for superusers only. */
        if (IsBinaryUpgrade && !am_superuser)
            ereport(FATAL, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("must be superuser to connect in binary upgrade mode")));
    }
    process_settings(MyDatabaseId, GetSessionUserId());

    if (PostAuthpause > 0)
        sleep((unsigned) PostAuthpause);

    // Both steps act on settings, so they follow the client's options and the stored values.
    InitializeSearchPath();
    InitializeClientEncoding();

    if (!bootstrap) {
        qxstat_bestart();
        // Closes the start-up transaction and with it gives up the lock on the database.
        CommitTransactionCommand();
    }
}
