/*
 * The SQL functions over the session's snapshot of the backend status array:
 * the activity rows, the per-entry look-ups by snapshot number and the count
 * of a database's backends. Another role's entry shows only its identity.
 */
#include "corvex.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "qxmaster/qxstat.h"
#include "utils/fmgrprotos.h"
#include "utils/inet.h"
#include "utils/varlena.h"

#include <netdb.h>
#include <sys/un.h>

#include <cstdlib>

namespace {

// This count sizes the tuple descriptor, the values and nulls arrays and the loop that presets
// nulls, so a new column means changing it together with activity_descriptor and
// fill_activity_row.
constexpr int ActivityColumns = 14;

/* The entry's values are shown only to superusers and to the entry's own role. */
bool visible(const BackendStatusEntry *entry)
{
    return superuser() || entry->st_userid == GetUserId();
}

const char *state_name(BackendState state)
{
    // There is no default label, so a compiler can warn when a new BackendState value is left out
    // here. Null stands for a state without a name and leaves the state column null.
    switch (state) {
    case STATE_IDLE: return "idle";
    case STATE_RUNNING: return "active";
    case STATE_IDLEINTRANSACTION: return "idle in transaction";
    case STATE_FASTPATH: return "fastpath function call";
    case STATE_IDLEINTRANSACTION_ABORTED: return "idle in transaction (aborted)";
    case STATE_DISABLED: return "disabled";
    case STATE_UNDEFINED: break;
    }
    return nullptr;
}

// The order of the tests matters: the null test must come before visible, which reads the entry,
// and the privilege test before the empty-string test, so that another role does not learn whether
// a command string exists.
const char *activity_text(const BackendStatusEntry *entry)
{
    if (entry == nullptr)
        return "<backend information not available>";
    if (!visible(entry))
        return "<insufficient privilege>";
    if (entry->st_activity[0] == '\0')
        return "<command string not enabled>";
    return entry->st_activity;
}

/* The client columns of an entry; each is set only where it is known. */
struct ClientColumns {
    Datum addr = 0;
    bool addr_null = true;
    bool hostname_known = false;
    int32 port = 0;
    bool port_null = true;
};

// There are three outcomes: a Unix-socket client gets port -1 and a null address, a failed address
// conversion leaves both null, and otherwise both are set. hostname_known is true only in the last
// case.
ClientColumns client_columns(const BackendStatusEntry *entry)
{
    ClientColumns out;
    int family = entry->st_clientaddr.addr.ss_family;
    if (family == AF_UNIX) {
        out.port = -1;
        out.port_null = false;
        return out;
    }
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (!socket_address_text(&entry->st_clientaddr, host, sizeof(host), service, sizeof(service)))
        return out;
    out.addr = PointerGetDatum(network_in(host, false));
    out.addr_null = false;
    out.hostname_known = true;
    // strtol yields 0 when the text does not start with a number, so this counts on a numeric
    // service such as 5432 and not on a service name.
    out.port = int32(strtol(service, nullptr, 10));
    out.port_null = false;
    return out;
}

/* The entry of a 1-based snapshot number, for the per-entry functions. */
BackendStatusEntry *entry_arg(FunctionCallFrame *fcinfo)
{
    // Argument 0 is read without a null test, so the functions built on this rely on a non-null
    // argument. A null return means that there is no such entry, and the callers test for it.
    return qxstat_fetch_stat_beentry(QX_GETARG_INT32(0));
}

/* Shown only to those who may see it; 0 means unknown. */
Datum visible_time(FunctionCallFrame *fcinfo, TimestampMicros BackendStatusEntry::*field)
{
    // A missing entry, a missing privilege and a time of 0 come back as the same null. The member
    // pointer picks the timestamp, which lets one body serve the three start-time functions.
    BackendStatusEntry *entry = entry_arg(fcinfo);
    if (entry == nullptr || !visible(entry) || entry->*field == 0)
        QX_RETURN_NULL();
    return TimestampGetDatum(entry->*field);
}

TupleDesc activity_descriptor()
{
    // Attribute numbers count from 1 here, while fill_activity_row indexes from 0: query is
    // attribute 6 and values[5].
    TupleDesc tupdesc = CreateTemplateTupleDesc(ActivityColumns, false);
    TupleDescInitEntry(tupdesc, 1, "datid", OIDOID, -1, 0);
    TupleDescInitEntry(tupdesc, 2, "pid", INT4OID, -1, 0);
    TupleDescInitEntry(tupdesc, 3, "usesysid", OIDOID, -1, 0);
    TupleDescInitEntry(tupdesc, 4, "application_name", TEXTOID, -1, 0);
    TupleDescInitEntry(tupdesc, 5, "state", TEXTOID, -1, 0);
    TupleDescInitEntry(tupdesc, 6, "query", TEXTOID, -1, 0);
    TupleDescInitEntry(tupdesc, 7, "waiting", BOOLOID, -1, 0);
    TupleDescInitEntry(tupdesc, 8, "act_start", TIMESTAMPTZOID, -1, 0);
    TupleDescInitEntry(tupdesc, 9, "query_start", TIMESTAMPTZOID, -1, 0);
    TupleDescInitEntry(tupdesc, 10, "backend_start", TIMESTAMPTZOID, -1, 0);
    TupleDescInitEntry(tupdesc, 11, "state_change", TIMESTAMPTZOID, -1, 0);
    TupleDescInitEntry(tupdesc, 12, "client_addr", INETOID, -1, 0);
    TupleDescInitEntry(tupdesc, 13, "client_hostname", TEXTOID, -1, 0);
    TupleDescInitEntry(tupdesc, 14, "client_port", INT4OID, -1, 0);
    return tupdesc;
}

void set_time(Datum *values, bool *nulls, int column, TimestampMicros t)
{
    // A time of 0 leaves the column as it was, so nulls[column] must already be true.
    if (t != 0) {
        values[column] = TimestampGetDatum(t);
        nulls[column] = false;
    }
}

/* The 14 activity columns of one entry (null: no such entry). */
void fill_activity_row(const BackendStatusEntry *entry, Datum *values, bool *nulls)
{
    // Every column starts null, and each later step clears the flag of a column it sets. The early
    // returns below depend on this, as values is not initialised.
    for (int i = 0; i < ActivityColumns; i++)
        nulls[i] = true;
    if (entry == nullptr) {
        values[5] = PointerGetDatum(cstring_to_text("<backend information not available>"));
        nulls[5] = false;
        return;
    }
    // Database, pid, role and application name are filled before the privilege test, so they are
    // shown to every role.
    values[0] = ObjectIdGetDatum(entry->st_databaseid), nulls[0] = false;
    values[1] = Int32GetDatum(entry->st_procpid), nulls[1] = false;
    values[2] = ObjectIdGetDatum(entry->st_userid), nulls[2] = false;
    if (entry->st_appname != nullptr) {
        values[3] = PointerGetDatum(cstring_to_text(entry->st_appname));
        nulls[3] = false;
    }
    // Returning here keeps the state, the times, the waiting flag and the client columns null;
    // only the query column carries a marker text.
    if (!visible(entry)) {
        values[5] = PointerGetDatum(cstring_to_text("<insufficient privilege>"));
        nulls[5] = false;
        return;
    }
    if (const char *state = state_name(entry->st_state)) {
        values[4] = PointerGetDatum(cstring_to_text(state));
        nulls[4] = false;
    }
    // For these two states the query is an empty string, not null, and whatever st_activity holds
    // is not shown.
    bool no_query = entry->st_state == STATE_UNDEFINED || entry->st_state == STATE_DISABLED;
    values[5] = PointerGetDatum(cstring_to_text(no_query ? "" : entry->st_activity));
    nulls[5] = false;
    values[6] = BoolGetDatum(entry->st_waiting), nulls[6] = false;
    set_time(values, nulls, 7, entry->st_xact_start_timestamp);
    set_time(values, nulls, 8, entry->st_activity_start_timestamp);
    set_time(values, nulls, 9, entry->st_proc_start_timestamp);
    set_time(values, nulls, 10, entry->st_state_start_timestamp);
    ClientColumns client = client_columns(entry);
    values[11] = client.addr, nulls[11] = client.addr_null;
    if (client.hostname_known) {
        values[12] = PointerGetDatum(cstring_to_text(entry->st_clienthostname));
        nulls[12] = false;
    }
    values[13] = Int32GetDatum(client.port), nulls[13] = client.port_null;
}

Datum next_row(FunctionCallFrame *fcinfo, MultiCallState *funcctx, Datum result)
{
    funcctx->call_count++;
    reinterpret_cast<SetResultInfo *>(fcinfo->result_info)->isDone = ExprMultipleResult;
    return result;
}

Datum end_of_set(FunctionCallFrame *fcinfo, MultiCallState *funcctx)
{
    end_MultiFuncCall(fcinfo, funcctx);
    reinterpret_cast<SetResultInfo *>(fcinfo->result_info)->isDone = ExprEndResult;
    QX_RETURN_NULL();
}

} // namespace

Datum qx_stat_get_backend_idset(QX_FUNCTION_ARGS)
{
    // A null extra marks the first call of a scan. The number of entries is fixed then, and
    // call_count is compared with it on each call.
    if (fcinfo->function->extra == nullptr) {
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        funcctx->max_calls = uint32(qxstat_fetch_stat_numbackends());
    }
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    if (funcctx->call_count >= funcctx->max_calls)
        return end_of_set(fcinfo, funcctx);
    // With three entries the calls return 1, 2 and 3, and the fourth, which finds call_count at 3,
    // ends the set.
    return next_row(fcinfo, funcctx, Int32GetDatum(int32(funcctx->call_count + 1)));
}

Datum qx_stat_get_activity(QX_FUNCTION_ARGS)
{
    if (fcinfo->function->extra == nullptr) {
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        // The descriptor and the chosen number are used again on later calls, so they must be
        // allocated in the multi-call context and not in the one current at entry.
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        funcctx->tuple_desc = BlessTupleDesc(activity_descriptor());
        // 0 means that no single entry is wanted, which works because snapshot numbers start at 1.
        auto *chosen = palloc_object<int>();
        *chosen = 0;
        funcctx->user_state = chosen;
        MemoryContextSwitchTo(old);
        int n = qxstat_fetch_stat_numbackends();
        if (QX_ARGISNULL(0)) {
            funcctx->max_calls = uint32(n);
        } else {
            int32 pid = QX_GETARG_INT32(0);
            funcctx->max_calls = 0;
            for (int i = 1; i <= n; i++) {
                // The search stops at the first match. If pid 42 is entry 3, chosen becomes 3 and
                // max_calls 1, so one row follows; without a match max_calls stays 0 and the set
                // is empty.
                if (qxstat_fetch_stat_beentry(i)->st_procpid == pid) {
                    *chosen = i;
                    funcctx->max_calls = 1;
                    break;
                }
            }
        }
    }
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    if (funcctx->call_count >= funcctx->max_calls)
        return end_of_set(fcinfo, funcctx);

    int chosen = *static_cast<int *>(funcctx->user_state);
    // With chosen at 0 the rows run through entries 1, 2, 3 as call_count grows from 0; otherwise
    // the single call fetches the chosen number.
    const BackendStatusEntry *entry = qxstat_fetch_stat_beentry(chosen != 0 ? chosen : int(funcctx->call_count) + 1);
    Datum values[ActivityColumns];
    bool nulls[ActivityColumns];
    fill_activity_row(entry, values, nulls);
    HeapTuple tuple = heap_form_tuple(funcctx->tuple_desc, values, nulls);
    return next_row(fcinfo, funcctx, PointerGetDatum(tuple->t_data));
}

Datum qx_stat_get_backend_pid(QX_FUNCTION_ARGS)
{
    BackendStatusEntry *entry = entry_arg(fcinfo);
    if (entry == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_INT32(entry->st_procpid);
}

Datum qx_stat_get_backend_dbid(QX_FUNCTION_ARGS)
{
    BackendStatusEntry *entry = entry_arg(fcinfo);
    if (entry == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_OID(entry->st_databaseid);
}

Datum qx_stat_get_backend_userid(QX_FUNCTION_ARGS)
{
    BackendStatusEntry *entry = entry_arg(fcinfo);
    if (entry == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_OID(entry->st_userid);
}

Datum qx_stat_get_backend_activity(QX_FUNCTION_ARGS)
{
    // The result is text in every case: a missing entry or a missing privilege gives a marker in
    // angle brackets and not null.
    return PointerGetDatum(cstring_to_text(activity_text(entry_arg(fcinfo))));
}

Datum qx_stat_get_backend_waiting(QX_FUNCTION_ARGS)
{
    BackendStatusEntry *entry = entry_arg(fcinfo);
    if (entry == nullptr || !visible(entry))
        QX_RETURN_NULL();
    QX_RETURN_BOOL(entry->st_waiting);
}

Datum qx_stat_get_backend_activity_start(QX_FUNCTION_ARGS)
{
    return visible_time(fcinfo, &BackendStatusEntry::st_activity_start_timestamp);
}

Datum qx_stat_get_backend_xact_start(QX_FUNCTION_ARGS)
{
    return visible_time(fcinfo, &BackendStatusEntry::st_xact_start_timestamp);
}

Datum qx_stat_get_backend_start(QX_FUNCTION_ARGS)
{
    return visible_time(fcinfo, &BackendStatusEntry::st_proc_start_timestamp);
}

Datum qx_stat_get_backend_client_addr(QX_FUNCTION_ARGS)
{
    BackendStatusEntry *entry = entry_arg(fcinfo);
    if (entry == nullptr || !visible(entry))
        QX_RETURN_NULL();
    ClientColumns client = client_columns(entry);
    // This is null for a Unix-socket client, though qx_stat_get_backend_client_port returns -1 for
    // the same entry.
    if (client.addr_null)
        QX_RETURN_NULL();
    return client.addr;
}

Datum qx_stat_get_backend_client_port(QX_FUNCTION_ARGS)
{
    BackendStatusEntry *entry = entry_arg(fcinfo);
    if (entry == nullptr || !visible(entry))
        QX_RETURN_NULL();
    ClientColumns client = client_columns(entry);
    if (client.port_null)
        QX_RETURN_NULL();
    QX_RETURN_INT32(client.port);
}

Datum qx_stat_get_db_numbackends(QX_FUNCTION_ARGS)
{
    // One pass over the snapshot counts the matches without a privilege test, since the database
    // id is part of an entry's identity. A database with no entry gives 0.
    Oid dbid = QX_GETARG_OID(0);
    int n = qxstat_fetch_stat_numbackends();
    int32 result = 0;
    for (int i = 1; i <= n; i++)
        if (qxstat_fetch_stat_beentry(i)->st_databaseid == dbid)
            result++;
    QX_RETURN_INT32(result);
}
