/*
 * remotedb: SQL in this session that runs SQL in another database through
 * the client library. What the module's files share: the session's
 * connections, how a function's connection argument is resolved, the report
 * of a remote error, and the set results that hold remote rows.
 */
#pragma once

#include "corvex.h"

#include "fmgr.h"
#include "libzq/libzq-fe.h"
#include "nodes/execnodes.h"

/* One open connection; lives in TopMemoryContext for the session. */
struct RemoteConnection {
    ZQconn *conn;          /* null while the unnamed connection is closed */
    int32 openCursorCount; /* cursors opened in the transaction the module began */
    bool newXactForCursor; /* the module began the remote transaction and commits it */
};

/* The unnamed connection's record (created on first use, never freed). */
RemoteConnection *remotedb_unnamed();
/* The record of a named connection, or null; name truncated as an identifier for the lookup. */
RemoteConnection *getConnectionByName(const char *name);

/*
 * The connection a query function works on, with the name its errors report
 * (null: "unnamed"). A temporary connection opened from a connection string
 * is closed when the object goes out of scope, also on an error unwind.
 */
struct RemoteTarget {
    ZQconn *conn = nullptr;
    RemoteConnection *rconn = nullptr; /* null for a temporary connection */
    const char *conname = nullptr;
    bool temporary = false;

    RemoteTarget() = default;
    RemoteTarget(const RemoteTarget &) = delete;
    RemoteTarget &operator=(const RemoteTarget &) = delete;
    ~RemoteTarget()
    {
        if (temporary)
            ZQfinish(conn);
    }
};

/* A named connection; 08003 "connection \"%s\" not available" when missing. */
void remotedb_target_named(RemoteTarget *target, const char *name, const char *routine = __builtin_FUNCTION());
/* The unnamed connection; 08003 "connection not available" when closed. */
void remotedb_target_unnamed(RemoteTarget *target, const char *routine = __builtin_FUNCTION());
/* A named connection when the text names one, otherwise a temporary connection opened from it. */
void remotedb_target_name_or_text(RemoteTarget *target, const char *name_or_text,
                                  const char *routine = __builtin_FUNCTION());

/*
 * Reports a remote error from res (may be null; it is freed): at ERROR when
 * fail is set, else at NOTICE and the caller goes on.
 */
void remotedb_res_error(const char *conname, ZQresult *res, const char *phrase, bool fail);

/* Checks that the caller takes a materialized set; marks the call materialized with no rows yet. */
SetResultInfo *prepTuplestoreResult(FunctionCallFrame *fcinfo);
/* Stores one complete result (command OK or rows) as the call's set; frees res. */
void materializeResult(FunctionCallFrame *fcinfo, ZQresult *res);

/* A copy of the connection's last library message without its closing newline. */
char *remotedb_library_message(const ZQconn *conn);

/* Argument i of the call as a C string in the current memory context. */
char *remotedb_text_arg(FunctionCallFrame *fcinfo, int i);
/* Whether argument i is declared boolean (tells two forms of one argument count apart). */
bool remotedb_arg_is_bool(FunctionCallFrame *fcinfo, int i);
