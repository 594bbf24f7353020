// Remote SQL whose rows come back into the local query: a query's rows,
// streamed one at a time in single-row mode into a tuple store; a command's
// status; remote cursors inside a transaction the module begins and commits.
#include "remotedb.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "executor/tuptable.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/ruleutils.h"
#include "lib/stringinfo.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"

#include <cstring>

namespace {

/* The one-column "status" row of a command. */
TupleDesc command_status_desc()
{
    TupleDesc desc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(desc, 1, "status", TEXTOID, -1, 0);
    return desc;
}

/* The call's row type, which the calling query's column definition list gives. */
TupleDesc call_row_desc(FunctionCallFrame *fcinfo, const char *routine = __builtin_FUNCTION())
{
    TupleDesc desc = nullptr;
    switch (get_call_result_type(fcinfo, nullptr, &desc)) {
        case RESULT_COMPOSITE:
            return CreateTupleDescCopy(desc);
        case RESULT_RECORD:
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("function returning record called in context that cannot accept type record")));
            break;
        default:
            elog_as(routine, ERROR, "return type must be a row type");
    }
    return nullptr;
}

void check_column_count(TupleDesc desc, int nfields, const char *routine = __builtin_FUNCTION())
{
    if (desc->natts != nfields)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("remote query result rowtype does not match the specified FROM clause rowtype")));
}

/* A new store in the per-query context, made the call's result with its descriptor. */
Tuplestorestate *start_store(SetResultInfo *rsinfo, TupleDesc desc)
{
    MemoryContext old = MemoryContextSwitchTo(rsinfo->econtext->perQueryMemory);
    Tuplestorestate *store = tuplestore_begin_heap(true, false, work_mem);
    MemoryContextSwitchTo(old);
    rsinfo->setResult = store;
    rsinfo->setDesc = desc;
    return store;
}

/* Forgets whatever rows the call has stored: its result becomes the empty set. */
void drop_stored_rows(SetResultInfo *rsinfo)
{
    if (rsinfo->setResult != nullptr)
        tuplestore_end(rsinfo->setResult);
    rsinfo->setResult = nullptr;
    rsinfo->setDesc = nullptr;
}

/* Appends row i of res (the status text for a command), converted by the columns' input functions. */
void store_result_row(Tuplestorestate *store, ColumnInputMetadata *meta, char **values, ZQresult *res, int row,
                      bool command)
{
    int nfields = meta->tupdesc->natts;
    for (int col = 0; col < nfields; col++) {
        if (command)
            values[col] = ZQcmdStatus(res);
        else
            values[col] = ZQgetisnull(res, row, col) ? nullptr : ZQgetvalue(res, row, col);
    }
    HeapTuple tuple = BuildTupleFromCStrings(meta, values);
    tuplestore_puttuple(store, tuple);
}

bool is_copy_status(ExecStatusType status)
{
    return status == ZQRES_COPY_IN || status == ZQRES_COPY_OUT || status == ZQRES_COPY_BOTH;
}

/*
 * Reads and drops every result the connection still has for its command, so
 * that it takes the next one. A copy the server started is ended: its data
 * read and dropped, or the copy to the server failed.
 */
void discard_remaining_results(ZQconn *conn)
{
    while (ZQresult *res = ZQgetResult(conn)) {
        ExecStatusType status = ZQresultStatus(res);
        ZQclear(res);
        if (status == ZQRES_COPY_IN) {
            ZQputCopyEnd(conn, "remotedb does not send copy data");
        } else if (status == ZQRES_COPY_OUT || status == ZQRES_COPY_BOTH) {
            char *row;
            while (ZQgetCopyData(conn, &row, 0) >= 0)
                ZQfreemem(row);
            if (status == ZQRES_COPY_BOTH)
                ZQputCopyEnd(conn, nullptr);
        }
    }
}

/* Streamed materialisation of one query: lives for one call. */
struct RowStoreState {
    FunctionCallFrame *fcinfo;
    Tuplestorestate *tuplestore;
    ColumnInputMetadata *attinmeta;
    MemoryContext tmpcontext;
    char **cstrs;
    ZQresult *last_res; /* the last completed result */
    ZQresult *cur_res;  /* the result being read */
};

/* One row result (or, with first set, the start of a statement's rows) into the call's store. */
void storeRow(RowStoreState *sinfo, ZQresult *res, bool first)
{
    auto *rsinfo = (SetResultInfo *) sinfo->fcinfo->result_info;
    int nfields = ZQnfields(res);
    if (first) {
        /* Of several row-returning statements only the last one's rows reach the caller. */
        if (sinfo->tuplestore != nullptr) {
            tuplestore_end(sinfo->tuplestore);
            sinfo->tuplestore = nullptr;
            rsinfo->setResult = nullptr;
        }
        MemoryContext old = MemoryContextSwitchTo(rsinfo->econtext->perQueryMemory);
        TupleDesc desc = call_row_desc(sinfo->fcinfo);
        check_column_count(desc, nfields);
        sinfo->attinmeta = TupleDescGetAttInMetadata(desc);
        MemoryContextSwitchTo(old);
        sinfo->tuplestore = start_store(rsinfo, desc);
        if (ZQntuples(res) == 0)
            return;
        if (sinfo->cstrs != nullptr)
            pfree(sinfo->cstrs);
        sinfo->cstrs = static_cast<char **>(palloc(sizeof(char *) * size_t(nfields > 0 ? nfields : 1)));
        if (sinfo->tmpcontext == nullptr)
            sinfo->tmpcontext =
                AllocSetContextCreate(CurrentMemoryContext, "remotedb temporary context", ALLOCSET_DEFAULT_SIZES);
    }
    if (ZQntuples(res) != 1)
        elog(ERROR, "unexpected number of rows in a single-row result: %d", ZQntuples(res));
    MemoryContext old = MemoryContextSwitchTo(sinfo->tmpcontext);
    store_result_row(sinfo->tuplestore, sinfo->attinmeta, sinfo->cstrs, res, 0, false);
    MemoryContextSwitchTo(old);
    MemoryContextReset(sinfo->tmpcontext);
}

/* Sends the query and stores its rows as they arrive; returns its final result (the caller frees it). */
ZQresult *storeQueryResult(RowStoreState *sinfo, ZQconn *conn, const char *sql)
{
    if (!ZQsendQuery(conn, sql))
        elog(ERROR, "could not send query: %s", remotedb_library_message(conn));
    if (!ZQsetSingleRowMode(conn))
        elog(ERROR, "failed to set single-row mode for remotedb query");
    bool first = true;
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        sinfo->cur_res = ZQgetResult(conn);
        if (sinfo->cur_res == nullptr)
            break;
        ExecStatusType status = ZQresultStatus(sinfo->cur_res);
        if (status == ZQRES_SINGLE_TUPLE) {
            storeRow(sinfo, sinfo->cur_res, first);
            ZQclear(sinfo->cur_res);
            sinfo->cur_res = nullptr;
            first = false;
            continue;
        }
        /* A statement without rows still sets its (empty) store and descriptor. */
        if (first && status == ZQRES_TUPLES_OK)
            storeRow(sinfo, sinfo->cur_res, true);
        ZQclear(sinfo->last_res);
        sinfo->last_res = sinfo->cur_res;
        sinfo->cur_res = nullptr;
        first = true;
        /* A copy would be reported as this result for ever: end it here, and the command with it. */
        if (is_copy_status(status)) {
            discard_remaining_results(conn);
            break;
        }
    }
    ZQresult *res = sinfo->last_res;
    sinfo->last_res = nullptr;
    return res;
}

} // namespace

SetResultInfo *prepTuplestoreResult(FunctionCallFrame *fcinfo)
{
    auto *rsinfo = (SetResultInfo *) fcinfo->result_info;
    if (rsinfo == nullptr || !IsA(rsinfo, SetResultInfo))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("set-valued function called in context that cannot accept a set")));
    if ((rsinfo->allowedModes & SFRM_Materialize) == 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("materialize mode required, but it is not allowed in this context")));
    rsinfo->returnMode = SFRM_Materialize;
    rsinfo->setResult = nullptr;
    rsinfo->setDesc = nullptr;
    return rsinfo;
}

void materializeResult(FunctionCallFrame *fcinfo, ZQresult *res)
{
    auto *rsinfo = (SetResultInfo *) fcinfo->result_info;
    QX_TRY();
    {
        bool command = ZQresultStatus(res) == ZQRES_COMMAND_OK;
        MemoryContext old = MemoryContextSwitchTo(rsinfo->econtext->perQueryMemory);
        TupleDesc desc = command ? command_status_desc() : call_row_desc(fcinfo);
        int ntuples = command ? 1 : ZQntuples(res);
        int nfields = command ? 1 : ZQnfields(res);
        check_column_count(desc, nfields);
        ColumnInputMetadata *meta = ntuples > 0 ? TupleDescGetAttInMetadata(desc) : nullptr;
        MemoryContextSwitchTo(old);
        if (ntuples > 0) {
            Tuplestorestate *store = start_store(rsinfo, desc);
            char **values = static_cast<char **>(palloc(sizeof(char *) * size_t(nfields > 0 ? nfields : 1)));
            for (int row = 0; row < ntuples; row++)
                store_result_row(store, meta, values, res, row, command);
            pfree(values);
        }
    }
    QX_CATCH();
    {
        ZQclear(res);
        QX_RE_THROW();
    }
    QX_END_TRY();
    ZQclear(res);
}

namespace {

/* Runs sql on the connection and stores its rows (or its status) as the call's result set. */
void materializeQueryResult(FunctionCallFrame *fcinfo, ZQconn *conn, const char *conname, const char *sql,
                            bool fail)
{
    auto *rsinfo = (SetResultInfo *) fcinfo->result_info;
    RowStoreState sinfo{};
    sinfo.fcinfo = fcinfo;
    ZQresult *res = nullptr;
    QX_TRY();
    {
        res = storeQueryResult(&sinfo, conn, sql);
        ExecStatusType status = ZQresultStatus(res);
        if (res == nullptr || (status != ZQRES_COMMAND_OK && status != ZQRES_TUPLES_OK)) {
            /* Rows stored before the error are not the query's result: the caller gets none. */
            drop_stored_rows(rsinfo);
            sinfo.tuplestore = nullptr;
            ZQresult *failed = res;
            res = nullptr;
            remotedb_res_error(conname, failed, "could not execute query", fail);
        } else if (status == ZQRES_COMMAND_OK) {
            drop_stored_rows(rsinfo);
            sinfo.tuplestore = nullptr;
            MemoryContext old = MemoryContextSwitchTo(rsinfo->econtext->perQueryMemory);
            TupleDesc desc = command_status_desc();
            ColumnInputMetadata *meta = TupleDescGetAttInMetadata(desc);
            MemoryContextSwitchTo(old);
            check_column_count(call_row_desc(fcinfo), 1);
            Tuplestorestate *store = start_store(rsinfo, desc);
            char *values[1];
            store_result_row(store, meta, values, res, 0, true);
        }
        ZQclear(res);
        res = nullptr;
    }
    QX_CATCH();
    {
        ZQclear(res);
        ZQclear(sinfo.last_res);
        ZQclear(sinfo.cur_res);
        discard_remaining_results(conn);
        QX_RE_THROW();
    }
    QX_END_TRY();
    if (sinfo.tmpcontext != nullptr)
        MemoryContextDelete(sinfo.tmpcontext);
}

/* The SQL text of "<verb> <quoted cursor name>"-style statements: the name stays one identifier. */
char *cursor_statement(const char *fmt_before, const char *cursor, const char *after)
{
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "%s%s%s", fmt_before, quote_identifier(cursor), after);
    return buf.data;
}

/* Runs a transaction-control statement the module itself sends; failure is always an ERROR. */
void run_control(ZQconn *conn, const char *sql, const char *what, const char *routine = __builtin_FUNCTION())
{
    ZQresult *res = ZQexec(conn, sql);
    if (ZQresultStatus(res) != ZQRES_COMMAND_OK) {
        char *msg = remotedb_library_message(conn);
        ZQclear(res);
        elog_as(routine, ERROR, "%s: %s", what, msg);
    }
    ZQclear(res);
}

bool command_ok(const ZQresult *res)
{
    return res != nullptr && ZQresultStatus(res) == ZQRES_COMMAND_OK;
}

} // namespace

QX_FUNCTION_INFO_V1(remotedb_open);
QX_FUNCTION_INFO_V1(remotedb_close);
QX_FUNCTION_INFO_V1(remotedb_fetch);
QX_FUNCTION_INFO_V1(remotedb_record);
QX_FUNCTION_INFO_V1(remotedb_exec);

namespace {

/*
 * The argument forms of the cursor functions: base arguments, optionally a
 * connection name before them and a fail flag after them. With one more than
 * the base count, the type of argument `probe` tells which: boolean means the
 * fail flag.
 */
struct CursorArgs {
    const char *conname = nullptr;
    int first = 0; /* index of the first base argument */
    bool fail = true;
};

CursorArgs cursor_args(FunctionCallFrame *fcinfo, int base, int probe, const char *routine = __builtin_FUNCTION())
{
    CursorArgs a;
    int nargs = QX_NARGS();
    if (nargs == base + 2) {
        a.conname = remotedb_text_arg(fcinfo, 0);
        a.first = 1;
        a.fail = QX_GETARG_BOOL(base + 1);
    } else if (nargs == base + 1) {
        if (remotedb_arg_is_bool(fcinfo, probe)) {
            a.fail = QX_GETARG_BOOL(base);
        } else {
            a.conname = remotedb_text_arg(fcinfo, 0);
            a.first = 1;
        }
    } else if (nargs != base) {
        elog_as(routine, ERROR, "wrong number of arguments");
    }
    return a;
}

void cursor_connection(const CursorArgs &a, RemoteTarget *target, const char *routine = __builtin_FUNCTION())
{
    if (a.conname != nullptr)
        remotedb_target_named(target, a.conname, routine);
    else
        remotedb_target_unnamed(target, routine);
}

} // namespace

Datum remotedb_open(QX_FUNCTION_ARGS)
{
    remotedb_unnamed();
    CursorArgs a = cursor_args(fcinfo, 2, 2);
    char *cursor = remotedb_text_arg(fcinfo, a.first);
    char *sql = remotedb_text_arg(fcinfo, a.first + 1);
    RemoteTarget target;
    cursor_connection(a, &target);
    RemoteConnection *rconn = target.rconn;
    bool began = false;
    if (ZQtransactionStatus(target.conn) == ZQTRANS_IDLE) {
        run_control(target.conn, "BEGIN", "begin error");
        rconn->openCursorCount = 0;
        rconn->newXactForCursor = true;
        began = true;
    }
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "DECLARE %s CURSOR FOR %s", quote_identifier(cursor), sql);
    ZQresult *res = ZQexec(target.conn, buf.data);
    if (!command_ok(res)) {
        /*
         * The transaction begun for this cursor alone is aborted now: end it,
         * so that the next open begins afresh and its close can commit.
         */
        if (began) {
            ZQclear(ZQexec(target.conn, "ROLLBACK"));
            rconn->newXactForCursor = false;
        }
        remotedb_res_error(target.conname, res, "could not open cursor", a.fail);
        QX_RETURN_POINTER(cstring_to_text("ERROR"));
    }
    ZQclear(res);
    /* Counted only once declared: a cursor that failed is never closed, and would keep the commit away. */
    if (rconn->newXactForCursor)
        rconn->openCursorCount++;
    QX_RETURN_POINTER(cstring_to_text("OK"));
}

Datum remotedb_close(QX_FUNCTION_ARGS)
{
    remotedb_unnamed();
    CursorArgs a = cursor_args(fcinfo, 1, 1);
    char *cursor = remotedb_text_arg(fcinfo, a.first);
    RemoteTarget target;
    cursor_connection(a, &target);
    RemoteConnection *rconn = target.rconn;
    ZQresult *res = ZQexec(target.conn, cursor_statement("CLOSE ", cursor, ""));
    if (!command_ok(res)) {
        remotedb_res_error(target.conname, res, "could not close cursor", a.fail);
        QX_RETURN_POINTER(cstring_to_text("ERROR"));
    }
    ZQclear(res);
    if (rconn->newXactForCursor) {
        rconn->openCursorCount--;
        if (rconn->openCursorCount == 0) {
            rconn->newXactForCursor = false;
            run_control(target.conn, "COMMIT", "commit error");
        }
    }
    QX_RETURN_POINTER(cstring_to_text("OK"));
}

Datum remotedb_fetch(QX_FUNCTION_ARGS)
{
    prepTuplestoreResult(fcinfo);
    remotedb_unnamed();
    CursorArgs a = cursor_args(fcinfo, 2, 2);
    char *cursor = remotedb_text_arg(fcinfo, a.first);
    int32 count = QX_GETARG_INT32(a.first + 1);
    RemoteTarget target;
    cursor_connection(a, &target);
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "FETCH %d FROM %s", count, quote_identifier(cursor));
    ZQresult *res = ZQexec(target.conn, buf.data);
    ExecStatusType status = ZQresultStatus(res);
    if (res == nullptr || (status != ZQRES_COMMAND_OK && status != ZQRES_TUPLES_OK)) {
        remotedb_res_error(target.conname, res, "could not fetch from cursor", a.fail);
        return Datum(0);
    }
    if (status == ZQRES_COMMAND_OK) {
        ZQclear(res);
        ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_NAME), errmsg("cursor \"%s\" does not exist", cursor)));
    }
    materializeResult(fcinfo, res);
    return Datum(0);
}

namespace {

/* remotedb_record and remotedb_exec: (sql), (name-or-text, sql), (sql, fail), (name-or-text, sql, fail). */
struct QueryArgs {
    const char *conn_text = nullptr;
    const char *sql = nullptr;
    bool fail = true;
};

QueryArgs query_args(FunctionCallFrame *fcinfo, const char *routine = __builtin_FUNCTION())
{
    QueryArgs a;
    switch (QX_NARGS()) {
        case 3:
            a.conn_text = remotedb_text_arg(fcinfo, 0);
            a.sql = remotedb_text_arg(fcinfo, 1);
            a.fail = QX_GETARG_BOOL(2);
            break;
        case 2:
            if (remotedb_arg_is_bool(fcinfo, 1)) {
                a.sql = remotedb_text_arg(fcinfo, 0);
                a.fail = QX_GETARG_BOOL(1);
            } else {
                a.conn_text = remotedb_text_arg(fcinfo, 0);
                a.sql = remotedb_text_arg(fcinfo, 1);
            }
            break;
        case 1:
            a.sql = remotedb_text_arg(fcinfo, 0);
            break;
        default:
            elog_as(routine, ERROR, "wrong number of arguments");
    }
    return a;
}

void query_connection(const QueryArgs &a, RemoteTarget *target, const char *routine = __builtin_FUNCTION())
{
    if (a.conn_text != nullptr)
        remotedb_target_name_or_text(target, a.conn_text, routine);
    else
        remotedb_target_unnamed(target, routine);
}

} // namespace

Datum remotedb_record(QX_FUNCTION_ARGS)
{
    prepTuplestoreResult(fcinfo);
    remotedb_unnamed();
    QueryArgs a = query_args(fcinfo);
    RemoteTarget target;
    query_connection(a, &target);
    materializeQueryResult(fcinfo, target.conn, target.conname, a.sql, a.fail);
    return Datum(0);
}

Datum remotedb_exec(QX_FUNCTION_ARGS)
{
    remotedb_unnamed();
    QueryArgs a = query_args(fcinfo);
    RemoteTarget target;
    query_connection(a, &target);
    ZQresult *res = ZQexec(target.conn, a.sql);
    ExecStatusType status = ZQresultStatus(res);
    if (res == nullptr || (status != ZQRES_COMMAND_OK && status != ZQRES_TUPLES_OK)) {
        remotedb_res_error(target.conname, res, "could not execute command", a.fail);
        QX_RETURN_POINTER(cstring_to_text("ERROR"));
    }
    if (status == ZQRES_TUPLES_OK) {
        ZQclear(res);
        ereport(ERROR, (errcode(ERRCODE_S_R_E_PROHIBITED_SQL_STATEMENT_ATTEMPTED),
                        errmsg("statement returning results not allowed")));
    }
    text *tag = cstring_to_text(ZQcmdStatus(res));
    ZQclear(res);
    QX_RETURN_POINTER(tag);
}
