/*
 * Small information functions (version, current query and database, type and
 * collation of an expression, keywords, backend pid), the signalling
 * functions (cancel, terminate, reload, log rotation), qx_sleep and the
 * tablespace listing functions.
 */
#include "corvex.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "commands/trigger.h"
#include "fmgr.h"
#include "executor/tuptable.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "parser/keywords.h"
#include "port/sysutil.h"
#include "qxmaster/syslogger.h"
#include "storage/fd.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/qmsignal.h"
#include "storage/relfilenode.h"
#include "utils/builtins_info.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/ruleutils.h"
#include "utils/syscache.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <dirent.h>
#include <unistd.h>

namespace {

/* The build's target and compiler, from what the compiler itself predefines. */
#if defined(__x86_64__)
#define QX_HOST_CPU "x86_64"
#elif defined(__aarch64__)
#define QX_HOST_CPU "aarch64"
#else
#define QX_HOST_CPU "unknown"
#endif
#if defined(__linux__)
#define QX_HOST_OS "unknown-linux-gnu"
#else
#define QX_HOST_OS "unknown-unknown"
#endif
#if defined(__clang__)
// Clang defines __GNUC__ too, so its test has to come first; the other way round a clang build
// would report itself as g++.
#define QX_COMPILER "clang " __clang_version__
#elif defined(__GNUC__)
#define QX_COMPILER "g++ " __VERSION__
#else
#define QX_COMPILER "unknown compiler"
#endif

// Joined from string literals at compile time, so each of the macros used here must expand to a
// literal.
constexpr const char VersionText[] =
    QX_VERSION_STR " on " QX_HOST_CPU "-" QX_HOST_OS ", compiled by " QX_COMPILER ", " "64-bit";
// Ties the fixed "64-bit" in the text to the real pointer size: a build with other pointers stops
// here.
static_assert(sizeof(void *) == 8, "the version text says 64-bit");

// NoPermission is kept apart from Error because the SQL functions turn it into an error with their
// own wording, while Error means that a warning is already out and the function just returns
// false.
enum class SignalResult { Success, Error, NoPermission };

// Looks up the process, checks the caller's right to signal it and leaves the sending to
// SignalBackendSlot. A caller who is not a superuser may signal only processes that run under the
// caller's own role.
SignalResult signal_backend(int pid, int sig)
{
    bool super = superuser();
    QXPROC *proc = BackendPidGetProc(pid);
    // This comes before the test for a missing process, so a caller who is not a superuser gets
    // the same answer for an unknown PID as for another role's process. Only a superuser reaches
    // the warning below.
    if (!super && (proc == nullptr || proc->roleOid != GetUserId()))
        return SignalResult::NoPermission;
    if (proc == nullptr) {
        ereport(WARNING, (errmsg("PID %d is not a Corvex server process", pid)));
        return SignalResult::Error;
    }
    // The role goes along so that it can be tested again under the lock, since the slot may have
    // changed hands after the lookup. A superuser passes InvalidOid, which switches that test off.
    return SignalBackendSlot(proc, pid, super ? InvalidOid : GetUserId(), sig) ? SignalResult::Success
                                                                              : SignalResult::Error;
}

/* Keyword categories: code and description, by KeywordCategory. */
struct KeywordCategoryText {
    const char *code;
    const char *desc;
};
// qx_get_keywords uses a keyword's category as the index here, so the order of the rows must
// follow the category numbers.
constexpr KeywordCategoryText keyword_category_texts[] = {
    {"U", "unreserved"},
    {"C", "unreserved (cannot be function or type name)"},
    {"T", "reserved (can be function or type name)"},
    {"R", "reserved"},
};

// Scan state that qx_tablespace_databases keeps from call to call. A null dirdesc means there is
// nothing, or nothing more, to read, and location is used only while dirdesc is set.
struct TablespaceDirState {
    char *location;
    DIR *dirdesc;
};

/* Whether the directory holds any entry other than "." and "..". */
bool directory_has_entries(const char *path)
{
    DIR *dir = AllocateDir(path);
    // A directory that cannot be opened counts as empty, so the caller passes over it without an
    // error.
    if (dir == nullptr)
        return false;
    bool found = false;
    while (struct dirent *de = ReadDir(dir, path)) {
        if (strcmp(de->d_name, ".") != 0 && strcmp(de->d_name, "..") != 0) {
            found = true;
            // One real entry settles the answer; leaving by break rather than return still reaches
            // FreeDir.
            break;
        }
    }
    FreeDir(dir);
    return found;
}

} // namespace

// Sends sig if proc still belongs to pid and, when required_role is valid, to that role. On
// failure it gives a warning and returns false; it raises no error of its own.
bool SignalBackendSlot(QXPROC *proc, int pid, Oid required_role, int sig)
{
    /*
     * The slot may have been freed and taken by another process since it was
     * looked up: check it again, and signal while it cannot change.
     */
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    // The PID is compared as well as the role, because a reused slot could hold another process of
    // the same role.
    bool same = proc->processId == pid && (!OidIsValid(required_role) || proc->roleOid == required_role);
    int rc = 0;
    int saved_errno = 0;
    if (same) {
        // The negative PID addresses the whole process group with that number, so children that
        // the backend has started in its group get the signal too.
        rc = kill(-pid, sig);
        // Saved at once, because releasing the lock may change errno before the failure is
        // reported.
        saved_errno = errno;
    }
    LWLockRelease(ProcTableLock);
    // Both warnings wait until the lock is released, so that no reporting is done while other
    // processes may be waiting for it.
    if (!same) {
        ereport(WARNING, (errmsg("PID %d is not a Corvex server process", pid)));
        return false;
    }
    if (rc != 0) {
        // Put back for %m, which takes its message from errno.
        errno = saved_errno;
        ereport(WARNING, (errmsg("could not send signal to process %d: %m", pid)));
        return false;
    }
    return true;
}

Datum qxsql_version(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    return PointerGetDatum(cstring_to_text(VersionText));
}

// Returns SQL null when no query string is set.
Datum current_query(QX_FUNCTION_ARGS)
{
    if (debug_query_string == nullptr)
        QX_RETURN_NULL();
    return PointerGetDatum(cstring_to_text(debug_query_string));
}

Datum qx_backend_pid(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_INT32(MyProcPid);
}

// The type comes from the call expression, not from the value passed, so the argument itself is
// never looked at.
Datum qx_typeof(QX_FUNCTION_ARGS) { QX_RETURN_OID(get_fn_expr_argtype(fcinfo->function, 0)); }

// Has three outcomes: null when the argument's type or the collation cannot be determined, an
// error for a type without collations, and otherwise the collation's name.
Datum qx_collation_for(QX_FUNCTION_ARGS)
{
    Oid argtype = get_fn_expr_argtype(fcinfo->function, 0);
    if (!OidIsValid(argtype))
        QX_RETURN_NULL();
    // An untyped literal is let through although its type is not listed as collatable; it then
    // gets a name or null according to the collation of the call.
    if (!type_is_collatable(argtype) && argtype != UNKNOWNOID)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("collations are not supported by type %s", format_type_be(argtype))));
    Oid collid = QX_GET_COLLATION();
    if (!OidIsValid(collid))
        QX_RETURN_NULL();
    return PointerGetDatum(cstring_to_text(generate_collation_name(collid)));
}

// Returns one row per call. The first call builds the row description, and each call then uses
// call_count to pick the next keyword until the list runs out.
Datum qx_get_keywords(QX_FUNCTION_ARGS)
{
    if (fcinfo->function->extra == nullptr) {
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        // The row description is needed again on later calls, so it must be built in the context
        // that lasts for the whole series and not in the one for a single call.
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        TupleDesc tupdesc = CreateTemplateTupleDesc(3, false);
        TupleDescInitEntry(tupdesc, 1, "word", TEXTOID, -1, 0);
        TupleDescInitEntry(tupdesc, 2, "catcode", CHAROID, -1, 0);
        TupleDescInitEntry(tupdesc, 3, "catdesc", TEXTOID, -1, 0);
        funcctx->tuple_desc = BlessTupleDesc(tupdesc);
        MemoryContextSwitchTo(old);
    }
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    // Here call_count is the index of the next keyword. This function does not advance it and
    // relies on MultiFuncReturnRow to do so.
    if (funcctx->call_count < static_cast<uint32>(NumScanKeywords)) {
        const ScanKeyword &kw = ScanKeywords[funcctx->call_count];
        Datum values[3];
        bool nulls[3] = {};
        values[0] = PointerGetDatum(cstring_to_text(kw.name));
        // A category outside the table gives nulls in the last two columns instead of reading past
        // the end of the array.
        if (kw.category >= 0 && kw.category < static_cast<int>(std::size(keyword_category_texts))) {
            // The column is of the single-byte character type, so it takes the first letter of the
            // code and not a text value.
            values[1] = CharGetDatum(keyword_category_texts[kw.category].code[0]);
            values[2] = PointerGetDatum(cstring_to_text(keyword_category_texts[kw.category].desc));
        } else {
            nulls[1] = nulls[2] = true;
        }
        return MultiFuncReturnRow(fcinfo, funcctx, values, nulls);
    }
    return MultiFuncReturnDone(fcinfo, funcctx);
}

// SIGINT asks the backend to give up its current query, while qx_terminate_backend sends SIGTERM
// by the same route to end the process. True means that the signal was sent, not that the query
// has already stopped.
Datum qx_cancel_backend(QX_FUNCTION_ARGS)
{
    SignalResult r = signal_backend(QX_GETARG_INT32(0), SIGINT);
    if (r == SignalResult::NoPermission)
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser or have the same role to cancel queries running in other "
                               "server processes")));
    QX_RETURN_BOOL(r == SignalResult::Success);
}

Datum qx_terminate_backend(QX_FUNCTION_ARGS)
{
    SignalResult r = signal_backend(QX_GETARG_INT32(0), SIGTERM);
    if (r == SignalResult::NoPermission)
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser or have the same role to terminate other server processes")));
    QX_RETURN_BOOL(r == SignalResult::Success);
}

// Sends SIGHUP to the qxmaster. True says only that the signal went out; the function does not
// wait for the settings to be read again.
Datum qx_reload_conf(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    if (!superuser())
        ereport(ERROR,
                (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to signal the qxmaster")));
    if (kill(QxmasterPid, SIGHUP) != 0) {
        ereport(WARNING, (errmsg("failed to send signal to qxmaster: %m")));
        QX_RETURN_BOOL(false);
    }
    QX_RETURN_BOOL(true);
}

Datum qx_rotate_logfile(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    if (!superuser())
        ereport(ERROR,
                (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to rotate log files")));
    // Without the collector there is no log file to rotate, so this is a warning and false, not an
    // error.
    if (!Logging_collector) {
        ereport(WARNING, (errmsg("rotation not possible because log collection not active")));
        QX_RETURN_BOOL(false);
    }
    // Only files the request; the function returns without waiting for the rotation.
    SendQxmasterSignal(QMREQ_LOG_ROTATE);
    QX_RETURN_BOOL(true);
}

// Sleeps towards a fixed end time and measures what is left before each slice, so that delays
// between slices do not add up. A sleep of 2.5 seconds takes two slices of one second and one of
// about half a second. A zero or negative length ends at the first test.
Datum qx_sleep(QX_FUNCTION_ARGS)
{
    // Turns the microsecond clock into seconds, the unit of the argument.
    auto now = [] { return static_cast<double>(GetCurrentTimestamp()) / 1000000.0; };
    double endtime = now() + QX_GETARG_FLOAT8(0);
    /* Slices of at most a second, so that cancel and termination are acted on promptly. */
    for (;;) {
        // Stands at the top of the loop, so interrupts are looked at before the first slice,
        // between slices and once more after the last.
        CHECK_FOR_INTERRUPTS();
        // The last partial slice is rounded up to whole microseconds; rounding down could give a
        // sleep of zero and make the loop spin until the end time.
        double delay = endtime - now();
        if (delay >= 1.0)
            qx_usleep(1000000L);
        else if (delay > 0.0)
            qx_usleep(static_cast<long>(std::ceil(delay * 1000000.0)));
        else
            break;
    }
    QX_RETURN_VOID();
}

// Returns one database OID per call. The directory stays open between calls and its read position
// marks the progress, so each call goes on where the last one stopped.
Datum qx_tablespace_databases(QX_FUNCTION_ARGS)
{
    auto *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->result_info);
    if (fcinfo->function->extra == nullptr) {
        Oid tablespaceOid = QX_GETARG_OID(0);
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        // The state, the path and the open directory must all outlive this call, so they are set
        // up in the long-lived context.
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        auto *state = palloc_object<TablespaceDirState>();
        // Cleared before anything can go wrong: the global tablespace and a missing directory both
        // leave it null, which the code below takes as an empty set.
        state->dirdesc = nullptr;
        funcctx->user_state = state;
        if (tablespaceOid == GLOBALTABLESPACE_OID) {
            ereport(WARNING, (errmsg("global tablespace never has databases")));
        } else {
            // The default tablespace lies in "base"; for another one, say 16999, the path is
            // qx_tblspc/16999/ followed by the version directory.
            state->location = tablespaceOid == DEFAULTTABLESPACE_OID
                                  ? pstrdup("base")
                                  : psprintf("qx_tblspc/%u/%s", tablespaceOid, TABLESPACE_VERSION_DIRECTORY);
            state->dirdesc = AllocateDir(state->location);
            if (state->dirdesc == nullptr) {
                // A missing directory is taken to mean a wrong OID and gives a warning and no
                // rows. Other failures, such as a lack of access rights, are errors.
                if (errno != ENOENT)
                    ereport(ERROR, (errcode_for_file_access(),
                                    errmsg("could not open directory \"%s\": %m", state->location)));
                ereport(WARNING, (errmsg("%u is not a tablespace OID", tablespaceOid)));
            }
        }
        MemoryContextSwitchTo(old);
    }
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    auto *state = static_cast<TablespaceDirState *>(funcctx->user_state);
    if (state->dirdesc != nullptr) {
        while (struct dirent *de = ReadDir(state->dirdesc, state->location)) {
            // With no leading digits strtoul returns 0, which is InvalidOid, so such names drop
            // out in the next test.
            Oid datOid = static_cast<Oid>(strtoul(de->d_name, nullptr, 10));
            if (datOid == InvalidOid)
                continue; /* ".", ".." and names that are not numbers */
            char *subdir = psprintf("%s/%s", state->location, de->d_name);
            bool nonempty = directory_has_entries(subdir);
            pfree(subdir);
            // An empty subdirectory does not count as a database that uses this tablespace.
            if (!nonempty)
                continue;
            funcctx->call_count++;
            rsi->isDone = ExprMultipleResult;
            QX_RETURN_OID(datOid);
        }
        FreeDir(state->dirdesc);
        // Cleared along with the close so that the state no longer points to a closed directory.
        state->dirdesc = nullptr;
    }
    end_MultiFuncCall(fcinfo, funcctx);
    rsi->isDone = ExprEndResult;
    QX_RETURN_NULL();
}

// Reads the target of the tablespace's symbolic link. Zero stands for the current database's own
// tablespace and is replaced first, so the test for the two built-in tablespaces covers that case
// too.
Datum qx_tablespace_location(QX_FUNCTION_ARGS)
{
    Oid tablespaceOid = QX_GETARG_OID(0);
    if (tablespaceOid == InvalidOid)
        tablespaceOid = MyDatabaseTableSpace;
    if (tablespaceOid == DEFAULTTABLESPACE_OID || tablespaceOid == GLOBALTABLESPACE_OID)
        return PointerGetDatum(cstring_to_text(""));
    char sourcepath[MAXQXPATH];
    char targetpath[MAXQXPATH];
    int n = snprintf(sourcepath, sizeof(sourcepath), "qx_tblspc/%u", tablespaceOid);
    Assert(n > 0 && n < static_cast<int>(sizeof(sourcepath)));
    (void) n;
    // readlink adds no terminator and cuts a long target without an error. A length equal to the
    // buffer size may therefore be a cut target and is refused below, which also leaves room for
    // the terminator.
    ssize_t rllen = readlink(sourcepath, targetpath, sizeof(targetpath));
    if (rllen < 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not read symbolic link \"%s\": %m", sourcepath)));
    if (rllen >= static_cast<ssize_t>(sizeof(targetpath)))
        ereport(ERROR, (errmsg("symbolic link \"%s\" target is too long", sourcepath)));
    targetpath[rllen] = '\0';
    return PointerGetDatum(cstring_to_text(targetpath));
}

/*
 * A BEFORE UPDATE FOR EACH ROW trigger: a new row that is byte for byte the
 * old one is not written at all (the function returns no row).
 */
Datum suppress_redundant_updates_trigger(QX_FUNCTION_ARGS)
{
    // Must come first: call_context may be read as trigger data only once this test has passed.
    if (!CALLED_AS_TRIGGER(fcinfo))
        ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                        errmsg("suppress_redundant_updates_trigger: must be called as trigger")));
    auto *trigdata = reinterpret_cast<TriggerCallData *>(fcinfo->call_context);
    if ((trigdata->tg_event & TRIGGER_EVENT_OPMASK) != TRIGGER_EVENT_UPDATE)
        ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                        errmsg("suppress_redundant_updates_trigger: must be called on update")));
    if ((trigdata->tg_event & TRIGGER_EVENT_TIMINGMASK) != TRIGGER_EVENT_BEFORE)
        ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                        errmsg("suppress_redundant_updates_trigger: must be called before update")));
    if ((trigdata->tg_event & TRIGGER_EVENT_ROW) == 0)
        ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                        errmsg("suppress_redundant_updates_trigger: must be called for each row")));

    // The old row is in tg_trigtuple and the proposed one in tg_newtuple; the tests above make
    // sure that this is an update, where both exist.
    HeapTupleData *oldtuple = trigdata->tg_trigtuple;
    HeapTupleData *newtuple = trigdata->tg_newtuple;
    /* The new row of a table with OIDs gets its OID only when written: compare it with the old one's. */
    if (RelationGetRelhasoids(trigdata->tg_relation) && !OidIsValid(HeapTupleGetOid(newtuple)))
        HeapTupleSetOid(newtuple, HeapTupleGetOid(oldtuple));
    if (HeapTuplesRedundant(oldtuple, newtuple))
        return PointerGetDatum(nullptr);
    return PointerGetDatum(newtuple);
}

// Compares the stored form and not the values, so two rows that mean the same but are stored
// differently count as different and the update goes ahead. The comparison starts at t_bits,
// leaving out the transaction fields before it, which differ between row versions anyway.
bool HeapTuplesRedundant(const HeapTupleData *oldtuple, const HeapTupleData *newtuple)
{
    const HeapTupleHeaderData *o = oldtuple->t_data;
    const HeapTupleHeaderData *n = newtuple->t_data;
    /* Only the low five flag bits describe the data; the rest is transaction status. */
    constexpr uint16 DataBits = 0x1F;
    // The lengths must be compared before memcmp, which uses the new row's length for both rows.
    // The cheap header tests also go first, so most of the work is spent only on rows that already
    // look alike.
    return newtuple->t_len == oldtuple->t_len && n->t_hoff == o->t_hoff &&
           HeapTupleHeaderGetNatts(n) == HeapTupleHeaderGetNatts(o) &&
           (n->t_infomask & DataBits) == (o->t_infomask & DataBits) &&
           memcmp(reinterpret_cast<const char *>(n) + offsetof(HeapTupleHeaderData, t_bits),
                  reinterpret_cast<const char *>(o) + offsetof(HeapTupleHeaderData, t_bits),
                  newtuple->t_len - offsetof(HeapTupleHeaderData, t_bits)) == 0;
}
