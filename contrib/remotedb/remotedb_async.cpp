// Asynchronous use of a named connection: a query sent without waiting,
// polled and collected one result at a time, cancelled; the connection's
// last error; the notifications the remote server sent; and the local
// statement's own text.
#include "remotedb.h"

#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"

#include <cstring>

QX_FUNCTION_INFO_V1(remotedb_send_query);
QX_FUNCTION_INFO_V1(remotedb_get_result);
QX_FUNCTION_INFO_V1(remotedb_is_busy);
QX_FUNCTION_INFO_V1(remotedb_cancel_query);
QX_FUNCTION_INFO_V1(remotedb_error_message);
QX_FUNCTION_INFO_V1(remotedb_get_notify);
QX_FUNCTION_INFO_V1(remotedb_current_query);

namespace {

ZQconn *named_arg(FunctionCallFrame *fcinfo, RemoteTarget *target)
{
    remotedb_target_named(target, remotedb_text_arg(fcinfo, 0));
    return target->conn;
}

} // namespace

Datum remotedb_send_query(QX_FUNCTION_ARGS)
{
    if (QX_NARGS() != 2)
        elog(ERROR, "wrong number of arguments");
    RemoteTarget target;
    ZQconn *conn = named_arg(fcinfo, &target);
    int sent = ZQsendQuery(conn, remotedb_text_arg(fcinfo, 1));
    /* The library's text as it gives it, trailing newline included. */
    if (sent != 1)
        ereport(NOTICE, (errmsg("could not send query: %s", ZQerrorMessage(conn))));
    QX_RETURN_INT32(sent);
}

Datum remotedb_get_result(QX_FUNCTION_ARGS)
{
    prepTuplestoreResult(fcinfo);
    remotedb_unnamed();
    bool fail = true;
    if (QX_NARGS() == 2)
        fail = QX_GETARG_BOOL(1);
    else if (QX_NARGS() != 1)
        elog(ERROR, "wrong number of arguments");
    RemoteTarget target;
    ZQconn *conn = named_arg(fcinfo, &target);
    ZQresult *res = ZQgetResult(conn);
    if (res == nullptr)
        return Datum(0);
    ExecStatusType status = ZQresultStatus(res);
    if (status == ZQRES_COMMAND_OK || status == ZQRES_TUPLES_OK)
        materializeResult(fcinfo, res);
    else
        remotedb_res_error(target.conname, res, "could not execute query", fail);
    return Datum(0);
}

Datum remotedb_is_busy(QX_FUNCTION_ARGS)
{
    remotedb_unnamed();
    RemoteTarget target;
    ZQconn *conn = named_arg(fcinfo, &target);
    ZQconsumeInput(conn);
    QX_RETURN_INT32(ZQisBusy(conn));
}

Datum remotedb_cancel_query(QX_FUNCTION_ARGS)
{
    remotedb_unnamed();
    RemoteTarget target;
    ZQconn *conn = named_arg(fcinfo, &target);
    ZQcancelRequest *cancel = ZQgetCancel(conn);
    char errbuf[256];
    errbuf[0] = '\0';
    int sent = ZQcancel(cancel, errbuf, sizeof(errbuf));
    ZQfreeCancel(cancel);
    QX_RETURN_POINTER(cstring_to_text(sent == 1 ? "OK" : errbuf));
}

Datum remotedb_error_message(QX_FUNCTION_ARGS)
{
    remotedb_unnamed();
    RemoteTarget target;
    ZQconn *conn = named_arg(fcinfo, &target);
    const char *msg = ZQerrorMessage(conn);
    QX_RETURN_POINTER(cstring_to_text(msg == nullptr || msg[0] == '\0' ? "OK" : msg));
}

Datum remotedb_get_notify(QX_FUNCTION_ARGS)
{
    SetResultInfo *rsinfo = prepTuplestoreResult(fcinfo);
    RemoteConnection *unnamed = remotedb_unnamed();
    RemoteTarget target;
    /* Without an unnamed connection the library is given none and delivers nothing. */
    ZQconn *conn = QX_NARGS() == 1 ? named_arg(fcinfo, &target) : unnamed->conn;

    MemoryContext old = MemoryContextSwitchTo(rsinfo->econtext->perQueryMemory);
    TupleDesc desc = CreateTemplateTupleDesc(3, false);
    TupleDescInitEntry(desc, 1, "notify_name", TEXTOID, -1, 0);
    TupleDescInitEntry(desc, 2, "be_pid", INT4OID, -1, 0);
    TupleDescInitEntry(desc, 3, "extra", TEXTOID, -1, 0);
    Tuplestorestate *store = tuplestore_begin_heap(true, false, work_mem);
    rsinfo->setResult = store;
    rsinfo->setDesc = desc;
    MemoryContextSwitchTo(old);

    for (;;) {
        ZQconsumeInput(conn);
        ZQnotify *notify = ZQnotifies(conn);
        if (notify == nullptr)
            break;
        Datum values[3];
        bool nulls[3] = {notify->relname == nullptr, false, notify->extra == nullptr};
        values[0] = nulls[0] ? Datum(0) : PointerGetDatum(cstring_to_text(notify->relname));
        values[1] = Int32GetDatum(notify->be_pid);
        values[2] = nulls[2] ? Datum(0) : PointerGetDatum(cstring_to_text(notify->extra));
        ZQfreemem(notify);
        tuplestore_putvalues(store, desc, values, nulls);
    }
    return Datum(0);
}

Datum remotedb_current_query(QX_FUNCTION_ARGS)
{
    return current_query(fcinfo);
}
