// File administration through SQL for superusers: write, rename and remove
// files below the data directory and list the server's log files. Names are
// checked lexically by the server's file functions and then resolved, so
// that a symbolic link cannot lead outside the allowed directories; files
// are opened without following a final link.
#include "corvex.h"

#include "access/commitwait.h"
#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "port/path.h"
#include "qxmaster/syslogger.h"
#include "storage/fd.h"
#include "utils/builtins_info.h"
#include "utils/datetime.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/varlena.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Three functions change a file by name, and a fourth returns the log files as a set of rows. Each
// one refuses callers who are not superusers before it reads an argument, and the first three pass
// their names through checked_name before the file system is changed. Failures come out in two
// ways: most raise an error and end the call, while some in rename and unlink only warn and return
// false. The listing keeps its open directory in a LogDirState between calls and uses
// log_name_time to pick the entries it returns.
QX_MODULE_MAGIC;

namespace {

// An ERROR report does not return, so code after this call runs for superusers only. Keep it as
// the first statement of a function.
void requireSuperuser()
{
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("only superuser may access generic file functions")));
}

/* realpath of dir, or null when it cannot be resolved. */
char *resolve_dir(const char *dir)
{
    char buf[PATH_MAX];
    if (dir == nullptr || realpath(dir, buf) == nullptr)
        return nullptr;
    return pstrdup(buf);
}

// Both paths must already be resolved, because this compares path prefixes and does not look at
// the disk. A null dir contains nothing, so a log directory that cannot be resolved merely stops
// being an allowed place.
bool below(const char *dir, const char *path)
{
    return dir != nullptr && path_is_prefix_of_path(dir, path);
}

/*
 * The checked name of arg. Beyond the lexical check, the name is resolved
 * with every symbolic link followed (the last component only when it
 * exists) and must still lie inside the data directory or the log
 * directory.
 */
char *convert_and_check_filename_resolved(const text *arg, const char *routine = __builtin_FUNCTION())
{
    char *filename = convert_and_check_filename(arg);

    char resolved_buf[PATH_MAX];
    const char *resolved = resolved_buf;
    if (realpath(filename, resolved_buf) == nullptr) {
        // ENOENT alone means there may be something to create. A loop of links or a directory that
        // may not be searched is an error at once.
        if (errno != ENOENT)
            ereport_as(routine, ERROR,
                       (errcode_for_file_access(), errmsg("could not resolve path \"%s\": %m", filename)));
        /* A file yet to be made: its directory must resolve inside. */
        char *dir = pstrdup(filename);
        get_parent_directory(dir);
        // A bare name such as "notes.txt" has no directory part and leaves an empty string, which
        // realpath would reject; "." stands for the working directory instead.
        if (dir[0] == '\0')
            strcpy(dir, ".");
        char resolved_dir[PATH_MAX];
        if (realpath(dir, resolved_dir) == nullptr)
            ereport_as(routine, ERROR, (errcode_for_file_access(), errmsg("could not resolve path \"%s\": %m", dir)));
        // With "log/new.txt" the base is "new.txt"; if "log" resolves to "/data/log", the path
        // tested below is "/data/log/new.txt".
        const char *base = last_dir_separator(filename) != nullptr ? last_dir_separator(filename) + 1 : filename;
        resolved = psprintf("%s/%s", resolved_dir, base);
    }

    char *data_dir = resolve_dir(DataDir);
    char *log_dir = resolve_dir(Log_directory);
    if (!below(data_dir, resolved) && !below(log_dir, resolved)) {
        // The name is refused in both cases; only the message depends on how it was written.
        if (is_absolute_path(filename))
            ereport_as(routine, ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("absolute path not allowed")));
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("path must be in or below the current directory")));
    }
    // The resolved path serves the test alone. Callers get the lexically checked name, which also
    // appears in their messages.
    return filename;
}

// The default for routine is evaluated where checked_name is called, so errors carry the name of
// the SQL function and not of this helper. The argument is not tested for null here;
// qx_file_rename does that before it calls.
char *checked_name(FunctionCallFrame *fcinfo, int arg, const char *routine = __builtin_FUNCTION())
{
    return convert_and_check_filename_resolved(DatumGetTextPP(QX_GETARG_DATUM(arg)), routine);
}

} // namespace

// Writes the text to a new file, or to the end of a file when append is true, and returns the
// number of bytes written. Append also creates a missing file, since O_CREAT is set in both modes.
QX_FUNCTION_INFO_V1(qx_file_write);
extern "C" Datum qx_file_write(QX_FUNCTION_ARGS)
{
    requireSuperuser();
    char *filename = checked_name(fcinfo, 0);
    text *data = DatumGetTextPP(QX_GETARG_DATUM(1));
    bool append = QX_GETARG_BOOL(2);

    /*
     * O_EXCL makes the existence test and the creation one step; O_NOFOLLOW
     * refuses a final symbolic link, which could point anywhere.
     */
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_EXCL);
    // The mode, read and write for the owner only, applies just when this call creates the file;
    // appending leaves existing permissions alone.
    int fd = open(filename, flags, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        // EEXIST can come only from O_EXCL, so only without append. A final link met while
        // appending fails with ELOOP and gets the general message.
        if (errno == EEXIST)
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_FILE), errmsg("file \"%s\" exists", filename)));
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not open file \"%s\" for writing: %m", filename)));
    }

    /* The file outlives a crash: only durable commits go into it. */
    WaitBeforeWritingOut();
    const char *p = VARDATA_ANY(data);
    size_t left = VARSIZE_ANY_EXHDR(data);
    int64 count = 0;
    // write may accept fewer bytes than asked: if it takes 4 of 10, p moves on by 4 and the next
    // round offers the other 6. An empty text skips the loop, leaving a file with nothing added
    // and a count of 0.
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // close can overwrite errno, so the cause is saved for %m. A write that returns 0 sets
            // no errno and is reported as a full disk.
            int save_errno = n < 0 ? errno : ENOSPC;
            close(fd);
            errno = save_errno;
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not write file \"%s\": %m", filename)));
        }
        p += n;
        left -= (size_t) n;
        count += n;
    }
    // Some file systems report a delayed write error only at close, so success is not claimed
    // before it.
    if (close(fd) != 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not write file \"%s\": %m", filename)));
    QX_RETURN_INT64(count);
}

// With two names, moves fn1 to fn2. With three, fn2 first moves to fn3 and fn1 then takes its
// place, so the former fn2 is kept. A null first or second name gives null; a null third selects
// the two-name form.
QX_FUNCTION_INFO_V1(qx_file_rename);
extern "C" Datum qx_file_rename(QX_FUNCTION_ARGS)
{
    requireSuperuser();
    if (QX_ARGISNULL(0) || QX_ARGISNULL(1))
        QX_RETURN_NULL();
    char *fn1 = checked_name(fcinfo, 0);
    char *fn2 = checked_name(fcinfo, 1);
    char *fn3 = QX_ARGISNULL(2) ? nullptr : checked_name(fcinfo, 2);

    if (access(fn1, W_OK) < 0) {
        ereport(WARNING, (errcode_for_file_access(), errmsg("file \"%s\" is not accessible: %m", fn1)));
        QX_RETURN_BOOL(false);
    }
    if (fn3 != nullptr && access(fn2, W_OK) < 0) {
        ereport(WARNING, (errcode_for_file_access(), errmsg("file \"%s\" is not accessible: %m", fn2)));
        QX_RETURN_BOOL(false);
    }

    // Only the last name in the chain must be free; in the three-name form fn2 is expected to
    // exist and is vacated first.
    const char *target = fn3 != nullptr ? fn3 : fn2;
    // rename silently replaces an existing file, hence this test. An error other than ENOENT
    // leaves it unknown whether the target exists and is refused too.
    if (access(target, F_OK) >= 0 || errno != ENOENT)
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_FILE), errmsg("cannot rename to target file \"%s\"", target)));

    if (fn3 != nullptr) {
        if (rename(fn2, fn3) != 0)
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not rename \"%s\" to \"%s\": %m", fn2, fn3)));
        // If fn1 cannot move in, fn3 goes back to fn2 so that the name is not left empty. The call
        // ends in an error even when that succeeds, because the requested change did not happen.
        if (rename(fn1, fn2) != 0) {
            ereport(WARNING, (errcode_for_file_access(), errmsg("could not rename \"%s\" to \"%s\": %m", fn1, fn2)));
            if (rename(fn3, fn2) != 0)
                ereport(ERROR, (errcode_for_file_access(),
                                errmsg("could not rename \"%s\" back to \"%s\": %m", fn3, fn2)));
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FILE), errmsg("renaming \"%s\" to \"%s\" was reverted", fn2, fn3)));
        }
    } else if (rename(fn1, fn2) != 0) {
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not rename \"%s\" to \"%s\": %m", fn1, fn2)));
    }
    QX_RETURN_BOOL(true);
}

// Returns true once the file is gone and false when there was none. A failing unlink warns and
// returns false, but a file that fails the access test raises an error.
QX_FUNCTION_INFO_V1(qx_file_unlink);
extern "C" Datum qx_file_unlink(QX_FUNCTION_ARGS)
{
    requireSuperuser();
    char *filename = checked_name(fcinfo, 0);
    // This tests the file's own write permission, while unlink depends on the directory's, so
    // unlink can still fail after it.
    if (access(filename, W_OK) < 0) {
        if (errno == ENOENT)
            QX_RETURN_BOOL(false);
        ereport(ERROR, (errcode_for_file_access(), errmsg("file \"%s\" is not accessible: %m", filename)));
    }
    if (unlink(filename) < 0) {
        ereport(WARNING, (errcode_for_file_access(), errmsg("could not unlink file \"%s\": %m", filename)));
        QX_RETURN_BOOL(false);
    }
    QX_RETURN_BOOL(true);
}

namespace {

// Kept in the multi-call context from the first call to the last; the position within dirdesc is
// what lets a call resume where the previous one stopped.
struct LogDirState {
    char *location;
    DIR *dirdesc;
};

constexpr const char LogPrefix[] = "corvex-";
constexpr size_t LogPrefixLen = sizeof(LogPrefix) - 1;

/* The time stamp of a log file's name, or false when the name is not one. */
bool log_name_time(const char *name, char *timestamp)
{
    // "corvex-2024-03-05_142530.log" has 7 + 17 + 4 characters. The length is tested first so that
    // the fixed offsets after it lie inside the name.
    if (strlen(name) != LogPrefixLen + 21 || strncmp(name, LogPrefix, LogPrefixLen) != 0 ||
        name[LogPrefixLen + 10] != '_' || strcmp(name + LogPrefixLen + 17, ".log") != 0)
        return false;
    memcpy(timestamp, name + LogPrefixLen, 17);
    timestamp[17] = '\0';

    char *field[MAXDATEFIELDS];
    int ftype[MAXDATEFIELDS];
    char lowstr[MAXDATELEN + 1];
    int nf;
    // The tests above check only the separators, so the date parser decides whether the rest is a
    // real time. The decoded values are dropped; only success counts.
    if (ParseDateTime(timestamp, lowstr, sizeof(lowstr), field, ftype, MAXDATEFIELDS, &nf) != 0)
        return false;
    int dtype;
    BrokenDownTime tm;
    int32 fsec;
    int tz;
    return DecodeDateTime(field, ftype, nf, &dtype, &tm, &fsec, &tz) == 0;
}

} // namespace

// Returns one row per call. An empty function->extra marks the first call, which does the setup;
// later calls go straight to reading.
QX_FUNCTION_INFO_V1(qx_logdir_ls);
extern "C" Datum qx_logdir_ls(QX_FUNCTION_ARGS)
{
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("only superuser can list the log directory")));
    // log_name_time relies on fixed positions, so no other file name pattern is accepted.
    if (Log_filename == nullptr || strcmp(Log_filename, "corvex-%Y-%m-%d_%H%M%S.log") != 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("the log_filename parameter must equal 'corvex-%%Y-%%m-%%d_%%H%%M%%S.log'")));

    auto *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->result_info);
    if (fcinfo->function->extra == nullptr) {
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        // The row description, the state and the location must outlive this call, so they are
        // allocated in the longer-lived context.
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        TupleDesc tupdesc = CreateTemplateTupleDesc(2, false);
        TupleDescInitEntry(tupdesc, 1, "starttime", TIMESTAMPOID, -1, 0);
        TupleDescInitEntry(tupdesc, 2, "filename", TEXTOID, -1, 0);
        funcctx->input_meta = TupleDescGetAttInMetadata(BlessTupleDesc(tupdesc));
        auto *state = palloc_object<LogDirState>();
        state->location = pstrdup(Log_directory);
        state->dirdesc = AllocateDir(state->location);
        if (state->dirdesc == nullptr)
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not read directory \"%s\": %m", state->location)));
        funcctx->user_state = state;
        MemoryContextSwitchTo(old);
    }
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    auto *state = static_cast<LogDirState *>(funcctx->user_state);
    while (struct dirent *de = ReadDir(state->dirdesc, state->location)) {
        char timestamp[18];
        // This also passes over "." and "..", and other files in the directory, without ending the
        // set.
        if (!log_name_time(de->d_name, timestamp))
            continue;
        char *values[2];
        values[0] = timestamp;
        values[1] = psprintf("%s/%s", state->location, de->d_name);
        HeapTuple tuple = BuildTupleFromCStrings(static_cast<ColumnInputMetadata *>(funcctx->input_meta), values);
        funcctx->call_count++;
        rsi->isDone = ExprMultipleResult;
        return PointerGetDatum(tuple->t_data);
    }
    // Reached only when the directory has no more entries.
    FreeDir(state->dirdesc);
    end_MultiFuncCall(fcinfo, funcctx);
    rsi->isDone = ExprEndResult;
    QX_RETURN_NULL();
}
