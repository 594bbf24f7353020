/*
 * Server-file functions: a superuser reads files, a file's status and
 * directory listings, confined to the data directory (the working directory)
 * and an absolute log directory.
 */
#include "corvex.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "executor/tuptable.h"
#include "funcapi.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "port/path.h"
#include "qxmaster/syslogger.h"
#include "storage/fd.h"
#include "utils/builtins_info.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

void require_superuser(const char *message, const char *routine = __builtin_FUNCTION())
{
    if (!superuser())
        ereport_as(routine, ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("%s", message)));
}


constexpr const char ReadFilesMessage[] = "must be superuser to read files";

bytea *checked_read(FunctionCallFrame *fcinfo, bool ranged, const char *routine = __builtin_FUNCTION())
{
    require_superuser(ReadFilesMessage, routine);
    char *filename = convert_and_check_filename(DatumGetTextPP(QX_GETARG_DATUM(0)));
    int64 offset = 0;
    int64 length = -1;
    if (ranged) {
        offset = QX_GETARG_INT64(1);
        length = QX_GETARG_INT64(2);
        if (length < 0)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("requested length cannot be negative")));
    }
    return read_binary_file(filename, offset, length);
}

/* The bytes as text, when they are valid in the database encoding. */
Datum as_text(bytea *buf)
{
    qx_verifymbstr(VARDATA(buf), static_cast<int32>(VARSIZE(buf) - VARHDRSZ), false);
    return PointerGetDatum(buf);
}

struct DirListState {
    char *location;
    DIR *dirdesc;
};

constexpr int StatFileColumns = 6;

} // namespace

char *convert_and_check_filename(const text *arg)
{
    char *filename = text_to_cstring(arg);
    canonicalize_path(filename);
    if (is_absolute_path(filename)) {
        if (path_contains_parent_reference(filename))
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("reference to parent directory (\"..\") not allowed")));
        if (path_is_prefix_of_path(DataDir, filename))
            return filename;
        if (Log_directory != nullptr && is_absolute_path(Log_directory) &&
            path_is_prefix_of_path(Log_directory, filename))
            return filename;
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("absolute path not allowed")));
    } else if (!path_is_relative_and_below_cwd(filename)) {
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("path must be in or below the current directory")));
    }
    return filename;
}

bytea *read_binary_file(const char *filename, int64 seek_offset, int64 bytes_to_read)
{
    if (bytes_to_read < 0) {
        if (seek_offset < 0) {
            bytes_to_read = -seek_offset;
        } else {
            struct stat fst;
            if (stat(filename, &fst) < 0)
                ereport(ERROR, (errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", filename)));
            bytes_to_read = static_cast<int64>(fst.st_size) - seek_offset;
        }
    }
    /* Taken as unsigned, so that a length computed negative is refused too. */
    if (static_cast<uint64>(bytes_to_read) > static_cast<uint64>(MaxAllocSize - VARHDRSZ))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("requested length too large")));

    FILE *file = AllocateFile(filename, "rb");
    if (file == nullptr)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not open file \"%s\" for reading: %m", filename)));
    if (fseeko(file, static_cast<off_t>(seek_offset), seek_offset >= 0 ? SEEK_SET : SEEK_END) != 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not seek in file \"%s\": %m", filename)));

    auto *buf = static_cast<bytea *>(palloc(static_cast<Size>(bytes_to_read) + VARHDRSZ));
    size_t nbytes = fread(VARDATA(buf), 1, static_cast<size_t>(bytes_to_read), file);
    if (ferror(file))
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not read file \"%s\": %m", filename)));
    SET_VARSIZE(buf, nbytes + VARHDRSZ);
    FreeFile(file);
    return buf;
}

Datum qx_read_file(QX_FUNCTION_ARGS) { return as_text(checked_read(fcinfo, true)); }
Datum qx_read_file_all(QX_FUNCTION_ARGS) { return as_text(checked_read(fcinfo, false)); }
Datum qx_read_binary_file(QX_FUNCTION_ARGS) { QX_RETURN_POINTER(checked_read(fcinfo, true)); }
Datum qx_read_binary_file_all(QX_FUNCTION_ARGS) { QX_RETURN_POINTER(checked_read(fcinfo, false)); }

Datum qx_stat_file(QX_FUNCTION_ARGS)
{
    require_superuser("must be superuser to get file information");
    char *filename = convert_and_check_filename(DatumGetTextPP(QX_GETARG_DATUM(0)));
    struct stat fst;
    if (stat(filename, &fst) < 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", filename)));

    TupleDesc tupdesc = CreateTemplateTupleDesc(StatFileColumns, false);
    TupleDescInitEntry(tupdesc, 1, "size", INT8OID, -1, 0);
    TupleDescInitEntry(tupdesc, 2, "access", TIMESTAMPTZOID, -1, 0);
    TupleDescInitEntry(tupdesc, 3, "modification", TIMESTAMPTZOID, -1, 0);
    TupleDescInitEntry(tupdesc, 4, "change", TIMESTAMPTZOID, -1, 0);
    TupleDescInitEntry(tupdesc, 5, "creation", TIMESTAMPTZOID, -1, 0);
    TupleDescInitEntry(tupdesc, 6, "isdir", BOOLOID, -1, 0);
    tupdesc = BlessTupleDesc(tupdesc);

    Datum values[StatFileColumns];
    bool nulls[StatFileColumns] = {};
    values[0] = Int64GetDatum(static_cast<int64>(fst.st_size));
    values[1] = TimestampGetDatum(time_t_to_timestamptz(fst.st_atime));
    values[2] = TimestampGetDatum(time_t_to_timestamptz(fst.st_mtime));
    values[3] = TimestampGetDatum(time_t_to_timestamptz(fst.st_ctime));
    values[4] = 0;
    nulls[4] = true; /* the file system keeps no creation time */
    values[5] = BoolGetDatum(S_ISDIR(fst.st_mode));
    HeapTuple tuple = heap_form_tuple(tupdesc, values, nulls);
    pfree(filename);
    return PointerGetDatum(tuple->t_data);
}

Datum qx_ls_dir(QX_FUNCTION_ARGS)
{
    /* On every call: the check guards each row, not only the first. */
    require_superuser("must be superuser to get directory listings");
    auto *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->result_info);
    if (fcinfo->function->extra == nullptr) {
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        auto *state = palloc_object<DirListState>();
        state->location = convert_and_check_filename(DatumGetTextPP(QX_GETARG_DATUM(0)));
        state->dirdesc = AllocateDir(state->location);
        if (state->dirdesc == nullptr)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not open directory \"%s\": %m", state->location)));
        funcctx->user_state = state;
        MemoryContextSwitchTo(old);
    }
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    auto *state = static_cast<DirListState *>(funcctx->user_state);
    while (struct dirent *de = ReadDir(state->dirdesc, state->location)) {
        if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
            continue;
        funcctx->call_count++;
        rsi->isDone = ExprMultipleResult;
        return PointerGetDatum(cstring_to_text(de->d_name));
    }
    FreeDir(state->dirdesc);
    end_MultiFuncCall(fcinfo, funcctx);
    rsi->isDone = ExprEndResult;
    QX_RETURN_NULL();
}
