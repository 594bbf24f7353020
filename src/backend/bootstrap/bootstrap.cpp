/*
 * Bootstrap mode and the auxiliary-process entry: the one entry of "--boot"
 * and of every auxiliary process, and the routines the bootstrap script's
 * commands call.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "bootstrap/bootstrap.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/index.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "port.h"
#include "qxmaster/bgwriter.h"
#include "qxmaster/startup.h"
#include "qxmaster/walwriter.h"
#include "replication/walreceiver.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/rel.h"
#include "utils/relmapper.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"

#include <csignal>
#include <ctime>
#include <unistd.h>

// Stays NotAnAuxProcess until AuxiliaryProcessMain has parsed its switches; the -x number then
// decides both the process title and the main routine that runs.
AuxProcessKind MyAuxProcType = NotAnAuxProcess;
// The one relation the script may have open. boot_openrel closes the old one before it opens
// another, and InsertOneTuple and InsertOneValue read this pointer without a null check, so a
// relation must be open before a row is built.
RelationData *boot_reldesc = nullptr;
// Column descriptors shared by two paths: DefineAttr fills them for a relation about to be
// created, boot_openrel for one being opened. attribute_slot allocates an entry on first use, and
// it is then reused for later relations.
Form_qx_attribute attrtypes[MAXATTR];
int numattr = 0;

/* The row being built by the script's insert command. */
static Datum values[MAXATTR];
// True marks a column of the pending row as NULL. InsertOneNull sets a flag and InsertOneTuple
// clears them again for the next row.
static bool Nulls[MAXATTR];

/* The size of a column descriptor's fixed part, as the open-relation log reports it. */
static constexpr int ATTRIBUTE_FIXED_PART_SIZE = (int) sizeof(FormData_qx_attribute);

/*
 * One loaded qx_type row: its OID and the columns bootstrap reads of the
 * row's fixed part. Kept outside the memory contexts for the whole run.
 */
struct TypEntry {
    // Zero ends the list, so loops over Typ test this field and need no separate count.
    Oid oid;
    NameData typname;
    int16 typlen;
    bool typbyval;
    char typdelim;
    Oid typelem;
    Oid typinput;
    Oid typoutput;
    char typalign;
    char typstorage;
    Oid typcollation;
};
/* Null until qx_type has been read; then ends at an entry whose oid is 0. */
static TypEntry *Typ = nullptr;

/* One index whose build waits for the build indices command. */
struct IndexListEntry {
    Oid il_heap;
    // Kept as an OID, not an open relation, because the build happens in a later command;
    // build_indices opens both relations afresh.
    Oid il_ind;
    IndexInfo *il_info;
    IndexListEntry *il_next;
};
// Newest entry first: index_register pushes at the head, and build_indices moves the head along as
// it works.
static IndexListEntry *ILHead = nullptr;
static MemoryContext nogc = nullptr;

/* ---------------------------------------------------------------------
 * The auxiliary-process entry
 * --------------------------------------------------------------------- */

static void bootstrap_signals(const char *routine = __builtin_FUNCTION())
{
    // The routine parameter defaults to __builtin_FUNCTION(), evaluated at the call, so an error
    // raised here is reported under the caller's name.
    if (IsUnderQxmaster) {
        if (setsid() < 0)
            elog_as(routine, FATAL, "setsid() failed: %m");
        signal(SIGHUP, SIG_IGN);
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, die);
        signal(SIGQUIT, quickdie);
        signal(SIGALRM, SIG_IGN);
        signal(SIGPIPE, SIG_IGN);
        signal(SIGUSR1, SIG_IGN);
        signal(SIGUSR2, SIG_IGN);
        signal(SIGCHLD, SIG_DFL);
        signal(SIGTTIN, SIG_DFL);
        signal(SIGTTOU, SIG_DFL);
        signal(SIGCONT, SIG_DFL);
        signal(SIGWINCH, SIG_DFL);
        // Unblocking comes last, once the handlers above are installed; a signal held back until
        // now then meets its new handler and not whatever was set before.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
    } else {
        /* Alone there is nobody to tell: every way of stopping ends the run. */
        signal(SIGHUP, die);
        signal(SIGINT, die);
        signal(SIGTERM, die);
        signal(SIGQUIT, die);
    }
}

/* Sets one "name=value" switch at supervisor-start level from the command line. */
static void set_command_line_option(const char *name, const char *value, void *)
{
    SetConfigOption(name, value, QXC_QXMASTER, GUC_SOURCE_COMMAND_LINE);
}

/* The release of lightweight locks an auxiliary process still holds at exit. */
static void ShutdownAuxiliaryProcess(int, Datum)
{
    // Runs from the shared-memory exit callbacks, so a process that stops in the middle of its
    // work does not leave others waiting for a lock it held.
    LWLockReleaseAll();
}

// Common start for the bootstrap, checker and auxiliary processes: parse the switches, settle the
// configuration and data directory, do the basic initialisation, then hand over to the routine for
// the chosen kind. A standalone run must also create its memory contexts and setting defaults;
// both steps are skipped under the supervisor.
void AuxiliaryProcessMain(int argc, char *argv[])
{
    const char *userDoption = nullptr;

    MyProcPid = getpid();
    MyStartTime = (int64) time(nullptr);

    if (!IsUnderQxmaster)
        MemoryContextInit();

    if (my_exec_path[0] == '\0' && find_my_exec(argv[0], my_exec_path) < 0)
        elog(FATAL, "%s: could not locate my own executable path", argv[0]);

    if (!IsUnderQxmaster)
        InitializeGUCOptions();

    /* "--boot" only chose the mode. */
    if (argc > 1 && strcmp(argv[1], "--boot") == 0) {
        // Shifting by one lets the option scan, which starts at index 1, see the switch after
        // "--boot". With "qx --boot -x 1", argv becomes "--boot -x 1" and argc drops from 4 to 3.
        // The lost argv[0] does not matter any more, since the executable path was looked up
        // above.
        argv++;
        argc--;
    }

    // Without -x the process is a checker: it goes through the start-up steps and exits.
    int kind = CheckerProcess;
    int flag;
    qx_optind = 1;
    // The trailing "-:" makes '-' an option letter that takes an argument, so "--fsync=off"
    // arrives as flag '-' with "fsync=off" in qx_optarg and shares the code of -c. F is the one
    // letter without an argument.
    while ((flag = qx_getopt(argc, argv, "B:c:d:D:Fr:x:-:")) != -1) {
        switch (flag) {
        case 'B':
            SetConfigOption("shared_buffers", qx_optarg, QXC_QXMASTER, GUC_SOURCE_COMMAND_LINE);
            break;
        case 'c':
        case '-':
            ApplyLongOption(qx_optarg, flag == '-', set_command_line_option, nullptr);
            break;
        case 'd': {
            char debugstr[64];
            // The argument is appended to the word debug: "-d 3" gives "debug3", which is then set
            // as the threshold for both the log and the client.
            snprintf(debugstr, sizeof(debugstr), "debug%s", qx_optarg);
            SetConfigOption("log_min_messages", debugstr, QXC_QXMASTER, GUC_SOURCE_COMMAND_LINE);
            SetConfigOption("client_min_messages", debugstr, QXC_QXMASTER, GUC_SOURCE_COMMAND_LINE);
            break;
        }
        case 'D':
            userDoption = strdup(qx_optarg);
            break;
        case 'F':
            SetConfigOption("fsync", "false", QXC_QXMASTER, GUC_SOURCE_COMMAND_LINE);
            break;
        case 'r':
            snprintf(OutputFileName, MAXQXPATH, "%s", qx_optarg);
            break;
        case 'x':
            kind = atoi(qx_optarg);
            break;
        default:
            write_stderr("Try \"%s --help\" for more information.\n", progname);
            proc_exit(1);
        }
    }
    if (argc != qx_optind) {
        write_stderr("%s: invalid command-line arguments\n", progname);
        proc_exit(1);
    }
    MyAuxProcType = (AuxProcessKind) kind;

    if (IsUnderQxmaster) {
        const char *title;
        switch (MyAuxProcType) {
        case StartupProcess: title = "startup process"; break;
        case BgWriterProcess: title = "writer process"; break;
        case CheckpointerProcess: title = "checkpointer process"; break;
        case WalWriterProcess: title = "wal writer process"; break;
        case WalReceiverProcess: title = "wal receiver process"; break;
        default: title = "??? process"; break;
        }
        init_ps_display(title, "", "", "");
    } else {
        /* The configuration file of the -D directory (or QXDATA) gives the settings and the data directory. */
        if (!SelectConfigFiles(userDoption, progname))
            proc_exit(1);
    }

    // The version check comes before the working directory changes and the lock file is made, so a
    // data directory that fails it is left before either step.
    ValidateQxVersion(DataDir);
    if (!IsUnderQxmaster) {
        ChangeToDataDir();
        CreateDataDirLockFile(false);
    }

    SetProcessingMode(BootstrapProcessing);
    // Index entries may not exist yet, because index_register merely queues the builds; system
    // catalogs have to be read by scanning their heaps.
    IgnoreSystemIndexes = true;
    BaseInit();

    if (IsUnderQxmaster) {
        InitAuxiliaryProcess();
        // Slots for auxiliary processes come after those of the ordinary backends, one per kind.
        // With MaxBackends at 100, a kind numbered 2 gets slot 103.
        ProcSignalInit(MaxBackends + kind + 1);
        InitBufferPoolBackend();
        on_shmem_exit(ShutdownAuxiliaryProcess, 0);
    }

    SetProcessingMode(NormalProcessing);

    // The cases have no break because the main routines are not expected to come back:
    // CheckerModeMain and BootstrapModeMain end in proc_exit. Signal handlers are set here for the
    // bootstrap case alone, before BootStrapXLOG starts its work.
    switch (MyAuxProcType) {
    case CheckerProcess:
        CheckerModeMain();
    case BootstrapProcess:
        bootstrap_signals();
        BootStrapXLOG();
        BootstrapModeMain();
    case StartupProcess:
        StartupProcessMain();
    case BgWriterProcess:
        BackgroundWriterMain();
    case CheckpointerProcess:
        CheckpointerMain();
    case WalWriterProcess:
        InitXLOGAccess();
        WalWriterMain();
    case WalReceiverProcess:
        WalReceiverMain();
    default:
        elog(PANIC, "unrecognized process type: %d", kind);
    }
    proc_exit(1);
}

// Has no work of its own. Getting this far means that the switches, the configuration, the version
// check and BaseInit have gone through, and exit status 0 tells the caller so.
void CheckerModeMain()
{
    proc_exit(0);
}

// Runs the bootstrap script. The parser's commands call the routines below, which pass state to
// one another through boot_reldesc, attrtypes, numattr and the pending row, so their order in the
// script matters.
void BootstrapModeMain()
{
    // AuxiliaryProcessMain went back to normal processing just before the dispatch; the script
    // needs bootstrap mode again, and it must be set before the backend is initialised.
    SetProcessingMode(BootstrapProcessing);
    InitProcess();
    InitCorvex(nullptr, InvalidOid, nullptr, nullptr);

    for (int i = 0; i < MAXATTR; i++) {
        attrtypes[i] = nullptr;
        Nulls[i] = false;
    }

    boot_yyparse();

    RelationMapFinishBootstrap();

    // The script may end with a relation still open. A null name closes it without checking which
    // one it is.
    if (boot_reldesc != nullptr)
        closerel(nullptr);
    proc_exit(0);
}

/* ---------------------------------------------------------------------
 * Types before and after qx_type
 * --------------------------------------------------------------------- */

/* Reads every qx_type row into Typ (kept for the process's life). */
static void load_typ(const char *routine = __builtin_FUNCTION())
{
    // Two scans: the first counts the rows to size the array, the second copies them. The values
    // are copied out of each tuple before the scan moves on, so nothing in the list points into a
    // buffer.
    Relation rel = heap_open(TypeRelationId, NoLock);
    TupleDesc desc = RelationGetDescr(rel);

    int count = 0;
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    while (heap_getnext(scan, ScanDirectionKind::Forward) != nullptr)
        count++;
    heap_endscan(scan);

    // One entry more than there are rows: with 3 rows, 4 zeroed entries are allocated and the last
    // keeps oid 0 as the end mark. calloc, not palloc, so that no memory context reset can free
    // the list.
    auto *list = (TypEntry *) calloc((size_t) count + 1, sizeof(TypEntry));
    if (list == nullptr)
        ereport_as(routine, FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));

    /* The fixed part's columns, by name: the catalog's layout is the generated one. */
    auto column = [desc](const char *name) {
        // Array positions start at 0 but attribute numbers at 1, hence i + 1. An unknown name
        // raises an error, so the return of 0 is never reached.
        for (int i = 0; i < desc->natts; i++)
            if (strcmp(NameStr(desc->attrs[i]->attname), name) == 0)
                return i + 1;
        elog(ERROR, "qx_type has no column \"%s\"", name);
        return 0;
    };
    const int a_typname = column("typname"), a_typlen = column("typlen"), a_typbyval = column("typbyval"),
              a_typdelim = column("typdelim"), a_typelem = column("typelem"), a_typinput = column("typinput"),
              a_typoutput = column("typoutput"), a_typalign = column("typalign"),
              a_typstorage = column("typstorage"), a_typcollation = column("typcollation");

    int n = 0;
    scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    HeapTuple tup;
    // The bound on n protects the end mark should the second scan find more rows than the first.
    // Should it find fewer, the unused entries are still zero and end the list early.
    while (n < count && (tup = heap_getnext(scan, ScanDirectionKind::Forward)) != nullptr) {
        bool isnull;
        TypEntry &e = list[n++];
        e.oid = HeapTupleGetOid(tup);
        memcpy(&e.typname, DatumGetPointer(heap_getattr(tup, a_typname, desc, &isnull)), sizeof(NameData));
        e.typlen = DatumGetInt16(heap_getattr(tup, a_typlen, desc, &isnull));
        e.typbyval = DatumGetBool(heap_getattr(tup, a_typbyval, desc, &isnull));
        e.typdelim = DatumGetChar(heap_getattr(tup, a_typdelim, desc, &isnull));
        e.typelem = DatumGetObjectId(heap_getattr(tup, a_typelem, desc, &isnull));
        e.typinput = DatumGetObjectId(heap_getattr(tup, a_typinput, desc, &isnull));
        e.typoutput = DatumGetObjectId(heap_getattr(tup, a_typoutput, desc, &isnull));
        e.typalign = DatumGetChar(heap_getattr(tup, a_typalign, desc, &isnull));
        e.typstorage = DatumGetChar(heap_getattr(tup, a_typstorage, desc, &isnull));
        e.typcollation = DatumGetObjectId(heap_getattr(tup, a_typcollation, desc, &isnull));
    }
    heap_endscan(scan);
    heap_close(rel, NoLock);
    // Assigned last: an error during the scans leaves Typ null, and lookups keep using TypInfo
    // instead of a half-filled list.
    Typ = list;
}

/* The type named type: its OID, and its Typ entry or TypInfo row (the other null). */
static Oid gettype(const char *type, const TypEntry **entry, const BootstrapTypeInfo **info,
                   const char *routine = __builtin_FUNCTION())
{
    *entry = nullptr;
    *info = nullptr;
    // Once loaded, Typ is the sole source, and a name missing from it is an error. Before that the
    // built-in TypInfo is tried first, and a miss there triggers the load.
    if (Typ != nullptr) {
        for (const TypEntry *e = Typ; e->oid != InvalidOid; e++) {
            if (strncmp(NameStr(e->typname), type, NAMEDATALEN) == 0) {
                *entry = e;
                return e->oid;
            }
        }
        ereport_as(routine, ERROR, (errmsg("unrecognized type \"%s\"", type)));
    }
    for (const BootstrapTypeInfo &row : TypInfo) {
        if (strncmp(row.name, type, NAMEDATALEN) == 0) {
            *info = &row;
            return row.oid;
        }
    }
    elog(DEBUG4, "external type: %s", type);
    load_typ(routine);
    // Recurses at most once: load_typ has set Typ, so the second call either finds the name in the
    // list or raises the error above.
    return gettype(type, entry, info, routine);
}

// Looks a type up by OID, in Typ when it is loaded and otherwise in TypInfo. Unlike gettype it
// does not load qx_type on a miss but raises an error. The typioparam result is the element type
// if there is one, else the type itself: type 1007 with element 23 gives 23, and type 23 with no
// element also gives 23.
void boot_get_type_io_data(Oid typid, int16 *typlen, bool *typbyval, char *typalign, char *typdelim,
                           Oid *typioparam, Oid *typinput, Oid *typoutput)
{
    if (Typ != nullptr) {
        const TypEntry *e = Typ;
        while (e->oid != InvalidOid && e->oid != typid)
            e++;
        if (e->oid == InvalidOid)
            elog(ERROR, "type OID %u not found in Typ list", typid);
        *typlen = e->typlen;
        *typbyval = e->typbyval;
        *typalign = e->typalign;
        *typdelim = e->typdelim;
        *typioparam = OidIsValid(e->typelem) ? e->typelem : typid;
        *typinput = e->typinput;
        *typoutput = e->typoutput;
        return;
    }
    for (const BootstrapTypeInfo &row : TypInfo) {
        if (row.oid == typid) {
            *typlen = row.len;
            *typbyval = row.byval;
            *typalign = row.align;
            *typdelim = ',';
            *typioparam = OidIsValid(row.elem) ? row.elem : typid;
            *typinput = row.inproc;
            *typoutput = row.outproc;
            return;
        }
    }
    elog(ERROR, "type OID %u not found in TypInfo", typid);
}

// Builds the array type's name by putting an underscore in front: "int4" becomes "_int4". A null
// or empty name gives null. The result is palloc'd in the current memory context.
char *MapArrayTypeName(const char *s)
{
    if (s == nullptr || s[0] == '\0')
        return nullptr;
    char newStr[NAMEDATALEN];
    newStr[0] = '_';
    // The underscore and the terminator take two bytes, so a long name is cut to NAMEDATALEN - 2
    // characters: 62 if NAMEDATALEN is 64.
    snprintf(newStr + 1, NAMEDATALEN - 1, "%s", s);
    return pstrdup(newStr);
}

/* ---------------------------------------------------------------------
 * The relation the script fills
 * --------------------------------------------------------------------- */

static Form_qx_attribute attribute_slot(int i, const char *routine = __builtin_FUNCTION())
{
    if (attrtypes[i] == nullptr) {
        attrtypes[i] = (Form_qx_attribute) calloc(1, sizeof(FormData_qx_attribute));
        if (attrtypes[i] == nullptr)
            ereport_as(routine, FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    }
    return attrtypes[i];
}

// Makes the named relation the target of the insert commands. A name that is too long is cut in
// the caller's own buffer.
void boot_openrel(char *relname)
{
    if (strlen(relname) >= NAMEDATALEN)
        relname[NAMEDATALEN - 1] = '\0';

    // The list is read once and not refreshed, so lookups from here on know the qx_type rows that
    // were visible at this moment, not ones inserted later.
    if (Typ == nullptr)
        load_typ();

    if (boot_reldesc != nullptr)
        closerel(nullptr);

    elog(DEBUG4, "open relation %s, attrsize %d", relname, ATTRIBUTE_FIXED_PART_SIZE);

    boot_reldesc = heap_openrv(makeRangeVar(nullptr, relname, -1), NoLock);
    numattr = boot_reldesc->rd_rel->relnatts;
    for (int i = 0; i < numattr; i++) {
        Form_qx_attribute slot = attribute_slot(i);
        // InsertOneTuple builds its row descriptor from these slots and numattr, not from the open
        // relation, so the copies have to match the relation's columns one for one.
        memcpy(slot, boot_reldesc->rd_att->attrs[i], ATTRIBUTE_FIXED_PART_SIZE);
        elog(DEBUG4, "create attribute %d name %s len %d num %d type %u", i, NameStr(slot->attname),
             slot->attlen, slot->attnum, slot->atttypid);
    }
}

// With a name, it must match the open relation, which catches a script whose open and close
// commands do not pair up; with null, whatever is open is closed. The column slots and numattr
// keep their contents.
void closerel(char *name)
{
    if (name != nullptr) {
        if (boot_reldesc == nullptr)
            elog(ERROR, "close of %s before any relation was opened", name);
        if (strcmp(RelationGetRelationName(boot_reldesc), name) != 0)
            elog(ERROR, "close of %s when %s was expected", name, RelationGetRelationName(boot_reldesc));
    }
    if (boot_reldesc == nullptr)
        elog(ERROR, "no open relation to close");
    elog(DEBUG4, "close relation %s", RelationGetRelationName(boot_reldesc));
    heap_close(boot_reldesc, NoLock);
    boot_reldesc = nullptr;
}

/* Fixed-width for the purpose of NOT NULL marking: the vectors are compared as if they were. */
static bool counts_as_fixed(const FormData_qx_attribute *att)
{
    // A fixed-width type has a positive attlen; variable-length ones have a negative value and
    // would fail the first test, which is why the two vector types are named explicitly.
    return att->attlen > 0 || att->atttypid == OIDVECTOROID || att->atttypid == INT2VECTOROID;
}

// Describes one column of a relation to be created. Here attnum counts from 0, while the stored
// attribute number counts from 1. Columns must be defined in order, since the NOT NULL decision
// reads the slots of the earlier ones.
void DefineAttr(char *name, char *type, int attnum)
{
    if (boot_reldesc != nullptr) {
        elog(WARNING, "no open relations allowed with CREATE command");
        closerel(nullptr);
    }

    Form_qx_attribute att = attribute_slot(attnum);
    // The slot may still describe a column of an earlier relation; clearing it gives the fields
    // not set below a zero value.
    memset(att, 0, ATTRIBUTE_FIXED_PART_SIZE);
    snprintf(NameStr(att->attname), NAMEDATALEN, "%s", name);
    elog(DEBUG4, "column %s %s", NameStr(att->attname), type);
    att->attnum = (int16) (attnum + 1);

    const TypEntry *entry;
    const BootstrapTypeInfo *info;
    att->atttypid = gettype(type, &entry, &info);
    Oid elem;
    // gettype returns with exactly one of entry and info set, so a null entry means that info is
    // valid.
    if (entry != nullptr) {
        att->attlen = entry->typlen;
        att->attbyval = entry->typbyval;
        att->attstorage = entry->typstorage;
        att->attalign = entry->typalign;
        att->attcollation = entry->typcollation;
        elem = entry->typelem;
    } else {
        att->attlen = info->len;
        att->attbyval = info->byval;
        att->attstorage = info->storage;
        att->attalign = info->align;
        att->attcollation = info->collation;
        elem = info->elem;
    }
    /* Only true arrays have dimensions; name and the vectors have an element type but a fixed layout. */
    att->attndims = (OidIsValid(elem) && att->attlen < 0) ? 1 : 0;

    // Here -1 means no value of its own: the default statistics target, no cached offset, and no
    // type modifier.
    att->attstattarget = -1;
    att->attcacheoff = -1;
    att->atttypmod = -1;
    att->attislocal = true;

    /*
     * A column can be read through a C struct only while every column up to
     * it is fixed-width; those are the ones marked NOT NULL.
     */
    bool all_fixed = counts_as_fixed(att);
    for (int i = 0; all_fixed && i < attnum; i++)
        all_fixed = counts_as_fixed(attrtypes[i]);
    // For column lengths 4, 64, -1, 4 the results are true, true, false, false: the last column is
    // itself fixed-width, but the variable one before it makes its offset unpredictable.
    att->attnotnull = all_fixed;
}

// Forms and stores the pending row. By now InsertOneValue or InsertOneNull must have been called
// for columns 0 to numattr - 1, because a column left out would keep the datum of an earlier row.
// An objectid of 0 leaves the row without an assigned OID.
void InsertOneTuple(Oid objectid)
{
    elog(DEBUG4, "inserting row oid %u, %d columns", objectid, numattr);

    TupleDesc tupDesc = CreateTupleDesc(numattr, RelationGetRelhasoids(boot_reldesc), attrtypes);
    HeapTuple tuple = heap_form_tuple(tupDesc, values, Nulls);
    if (objectid != InvalidOid)
        HeapTupleSetOid(tuple, objectid);
    /* The descriptor borrows the column slots: free only its own array. */
    pfree(tupDesc);

    // This stores the heap row and makes no index entries; build_indices later builds the
    // registered indexes from the finished heap.
    simple_heap_insert(boot_reldesc, tuple);
    heap_freetuple(tuple);
    elog(DEBUG4, "row inserted");

    // InsertOneValue does not touch the flags, so a NULL left over from this row would hide a real
    // value in the next one.
    for (int i = 0; i < numattr; i++)
        Nulls[i] = false;
}

// Converts the script's text to a datum for column i, counted from 0, using the type recorded in
// the open relation. The datum waits in values until InsertOneTuple.
void InsertOneValue(char *value, int i)
{
    Assert(i >= 0 && i < MAXATTR);
    elog(DEBUG4, "inserting column %d value \"%s\"", i, value);

    Oid typoid = boot_reldesc->rd_att->attrs[i]->atttypid;
    int16 typlen;
    bool typbyval;
    char typalign, typdelim;
    Oid typioparam, typinput, typoutput;
    boot_get_type_io_data(typoid, &typlen, &typbyval, &typalign, &typdelim, &typioparam, &typinput, &typoutput);

    if (typoid == QX_NODE_TREEOID) {
        /*
         * Node trees have no input function, so that no query can forge one;
         * the script's (a built-in function's argument defaults) is stored as
         * written once it reads back as a tree.
         */
        (void) stringToNode(value);
        values[i] = PointerGetDatum(cstring_to_text(value));
        return;
    }
    values[i] = OidInputFunctionCall(typinput, value, typioparam, -1);
    // The value is turned back into text for the debug message. The conversion runs whatever the
    // log level, so the type's output function has to work during bootstrap too.
    char *prt = OidOutputFunctionCall(typoutput, values[i]);
    elog(DEBUG4, "inserted -> %s", prt);
    pfree(prt);
}

void InsertOneNull(int i)
{
    elog(DEBUG4, "inserting column %d NULL", i);
    Assert(i >= 0 && i < MAXATTR);
    values[i] = (Datum) 0;
    Nulls[i] = true;
}

/* ---------------------------------------------------------------------
 * Deferred index builds
 * --------------------------------------------------------------------- */

void index_register(Oid heap, Oid ind, IndexInfo *indexInfo)
{
    /* The list outlives every command's transaction. */
    if (nogc == nullptr)
        nogc = AllocSetContextCreate(nullptr, "BootstrapNoGC", 0, 8 * 1024, 8 * 1024 * 1024);
    MemoryContext oldcxt = MemoryContextSwitchTo(nogc);

    auto *newind = (IndexListEntry *) palloc(sizeof(IndexListEntry));
    newind->il_heap = heap;
    newind->il_ind = ind;
    newind->il_info = (IndexInfo *) palloc(sizeof(IndexInfo));
    // A shallow copy first: its pointers still lead into the caller's memory, so the pointer
    // fields handled below are replaced with copies or cleared.
    memcpy(newind->il_info, indexInfo, sizeof(IndexInfo));
    /* The column numbers live with the caller's transaction: the build needs its own copy. */
    size_t keybytes = sizeof(int16) * (size_t) indexInfo->ii_NumIndexAttrs;
    newind->il_info->ii_KeyAttrNumbers = (int16 *) palloc(keybytes);
    memcpy(newind->il_info->ii_KeyAttrNumbers, indexInfo->ii_KeyAttrNumbers, keybytes);
    /* Expressions and predicates are copied; their evaluation states belong to a build. */
    newind->il_info->ii_Expressions = (List *) copyObject(indexInfo->ii_Expressions);
    newind->il_info->ii_ExpressionsState = NIL;
    newind->il_info->ii_Predicate = (List *) copyObject(indexInfo->ii_Predicate);
    newind->il_info->ii_PredicateState = NIL;

    newind->il_next = ILHead;
    // Pushing at the head reverses the order: indexes registered as A, B, C are built as C, B, A.
    ILHead = newind;

    MemoryContextSwitchTo(oldcxt);
}

// Builds the queued indexes once the heaps are filled. The list head itself is the loop variable,
// so the queue is empty afterwards and a second call does nothing until more indexes are
// registered. The entries stay allocated in their own context.
void build_indices()
{
    for (; ILHead != nullptr; ILHead = ILHead->il_next) {
        Relation heap = heap_open(ILHead->il_heap, NoLock);
        Relation ind = index_open(ILHead->il_ind, NoLock);
        index_build(heap, ind, ILHead->il_info, false, false);
        index_close(ind, NoLock);
        heap_close(heap, NoLock);
    }
}

