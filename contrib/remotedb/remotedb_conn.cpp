// The session's remote connections: the unnamed one and the table of named
// ones, turning a connection argument (name, foreign server or connection
// string) into a connection under the password rules, the SQL functions that
// open, close and list connections, and the report of a remote error.
#include "remotedb.h"

#include "catalog/qx_oids.h"
#include "commands/defrem.h"
#include "foreign/foreign.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "parser/scansup.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/dfmgr.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "lib/stringinfo.h"
#include "utils/varlena.h"

#include <cstring>

QX_MODULE_MAGIC;

namespace {

constexpr int REMOTE_NAME_LEN = 64; /* 63 bytes of name and the terminator */

struct RemoteConnEntry {
    char name[REMOTE_NAME_LEN]; /* the key: zero-padded, so equal names are equal bytes */
    RemoteConnection *rconn;
};

RemoteConnection *pconn = nullptr;
DynaHashTable *remoteConnHash = nullptr;

DynaHashTable *connection_table()
{
    if (remoteConnHash == nullptr) {
        DynaHashControl ctl{};
        ctl.key_size = REMOTE_NAME_LEN;
        ctl.entry_size = sizeof(RemoteConnEntry);
        remoteConnHash = hash_create("Remote Con hash", 16, &ctl, HT_SIZES);
    }
    return remoteConnHash;
}

/* The table key of a name: cut as an identifier is, on a character boundary. */
void connection_key(const char *name, char key[REMOTE_NAME_LEN], bool warn)
{
    memset(key, 0, REMOTE_NAME_LEN);
    char *copy = pstrdup(name);
    truncate_identifier(copy, int(strlen(copy)), warn);
    memcpy(key, copy, strlen(copy)); /* at most 63 bytes after the truncation */
    pfree(copy);
}

void createNewConnection(const char *name, RemoteConnection *rconn)
{
    char key[REMOTE_NAME_LEN];
    connection_key(name, key, true);
    bool found;
    auto *entry = static_cast<RemoteConnEntry *>(hash_search(connection_table(), key, HT_INSERT, &found));
    if (found) {
        ZQfinish(rconn->conn);
        pfree(rconn);
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("duplicate connection name")));
    }
    entry->rconn = rconn;
}

void deleteConnection(const char *name)
{
    char key[REMOTE_NAME_LEN];
    connection_key(name, key, false);
    bool found;
    hash_search(connection_table(), key, HT_DELETE, &found);
    if (!found)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("undefined connection name")));
}

/* A backslash before every backslash and single quote, for a quoted connection-string value. */
void escape_param_str(StringInfo buf, const char *str)
{
    for (const char *cp = str; *cp != '\0'; cp++) {
        if (*cp == '\\' || *cp == '\'')
            appendStringInfoChar(buf, '\\');
        appendStringInfoChar(buf, *cp);
    }
}

void append_options(StringInfo buf, List *options)
{
    ListItem *cell;
    foreach (cell, options) {
        auto *def = static_cast<DefElem *>(lfirst(cell));
        appendStringInfo(buf, "%s='", def->defname);
        escape_param_str(buf, defGetString(def));
        appendStringInfoString(buf, "' ");
    }
}

/* The connection string of a connection text: a foreign server's options, or the text itself. */
char *get_connect_string(const char *text)
{
    char key[REMOTE_NAME_LEN];
    connection_key(text, key, false);
    ForeignServer *server = GetForeignServerByName(key, true);
    if (server == nullptr)
        return pstrdup(text);
    Oid userid = GetUserId();
    UserMapping *mapping = GetUserMapping(userid, server->serverid);
    ForeignDataWrapper *fdw = GetForeignDataWrapper(server->fdwid);
    AclResult aclresult = qx_foreign_server_aclcheck(server->serverid, userid, ACL_USAGE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_FOREIGN_SERVER, server->servername);
    StringInfoData buf;
    initStringInfo(&buf);
    append_options(&buf, fdw->options);
    append_options(&buf, server->options);
    append_options(&buf, mapping->options);
    return buf.data;
}

/*
 * Options that make this server process read its own files (certificates,
 * keys, revocation lists): a role that cannot read them itself must not
 * have them sent on its behalf.
 */
constexpr const char *server_file_options[] = {"sslcert", "sslkey", "sslrootcert", "sslcrl"};

/* Before connecting: a non-superuser must give a password and no server-side file. */
void remotedb_connstr_check(const char *connstr)
{
    if (superuser())
        return;
    ZQconninfoOption *options = ZQconninfoParse(connstr, nullptr);
    bool has_password = false;
    const char *file_option = nullptr;
    for (ZQconninfoOption *o = options; o != nullptr && o->keyword != nullptr; o++) {
        if (o->val == nullptr)
            continue;
        if (strcmp(o->keyword, "password") == 0 && o->val[0] != '\0')
            has_password = true;
        for (const char *name : server_file_options)
            if (strcmp(o->keyword, name) == 0)
                file_option = name;
    }
    ZQconninfoFree(options);
    if (!has_password)
        ereport(ERROR, (errcode(ERRCODE_S_R_E_PROHIBITED_SQL_STATEMENT_ATTEMPTED), errmsg("password is required"),
                        errdetail("Non-superusers must provide a password in the connection string.")));
    if (file_option != nullptr)
        ereport(ERROR, (errcode(ERRCODE_S_R_E_PROHIBITED_SQL_STATEMENT_ATTEMPTED),
                        errmsg("connection option \"%s\" is not allowed", file_option),
                        errdetail("Non-superusers cannot use the connection option \"%s\", which names a file of "
                                  "the server.",
                                  file_option)));
}

/* After connecting: a non-superuser's connection must have been authenticated by its password. */
void remotedb_security_check(ZQconn *conn)
{
    if (superuser() || ZQconnectionUsedPassword(conn))
        return;
    ZQfinish(conn);
    ereport(ERROR, (errcode(ERRCODE_S_R_E_PROHIBITED_SQL_STATEMENT_ATTEMPTED), errmsg("password is required"),
                    errdetail("Non-superuser cannot connect if the server does not request a password."),
                    errhint("Target server's authentication method must be changed.")));
}

/* Opens a connection from a connection text under the password rules; never null. */
ZQconn *open_remote(const char *text, const char *routine = __builtin_FUNCTION())
{
    char *connstr = get_connect_string(text);
    remotedb_connstr_check(connstr);
    ZQconn *conn = ZQconnectdb(connstr);
    /* The string may hold a password: keep no copy of it. */
    explicit_bzero(connstr, strlen(connstr));
    pfree(connstr);
    if (ZQstatus(conn) == CONNECTION_BAD) {
        char *msg = remotedb_library_message(conn);
        ZQfinish(conn);
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_SQLCLIENT_UNABLE_TO_ESTABLISH_SQLCONNECTION),
                    errmsg("could not establish connection"), errdetail_internal("%s", msg)));
    }
    remotedb_security_check(conn);
    ZQsetClientEncoding(conn, GetDatabaseEncodingName());
    return conn;
}

RemoteConnection *new_record(ZQconn *conn)
{
    auto *rconn = static_cast<RemoteConnection *>(MemoryContextAllocZero(TopMemoryContext, sizeof(RemoteConnection)));
    rconn->conn = conn;
    return rconn;
}

} // namespace

RemoteConnection *remotedb_unnamed()
{
    if (pconn == nullptr)
        pconn = new_record(nullptr);
    return pconn;
}

RemoteConnection *getConnectionByName(const char *name)
{
    char key[REMOTE_NAME_LEN];
    connection_key(name, key, false);
    auto *entry = static_cast<RemoteConnEntry *>(hash_search(connection_table(), key, HT_LOOKUP, nullptr));
    return entry != nullptr ? entry->rconn : nullptr;
}

void remotedb_target_named(RemoteTarget *target, const char *name, const char *routine)
{
    RemoteConnection *rconn = getConnectionByName(name);
    if (rconn == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_CONNECTION_DOES_NOT_EXIST), errmsg("connection \"%s\" not available", name)));
    target->rconn = rconn;
    target->conn = rconn->conn;
    target->conname = name;
}

void remotedb_target_unnamed(RemoteTarget *target, const char *routine)
{
    RemoteConnection *rconn = remotedb_unnamed();
    if (rconn->conn == nullptr)
        ereport_as(routine, ERROR, (errcode(ERRCODE_CONNECTION_DOES_NOT_EXIST), errmsg("connection not available")));
    target->rconn = rconn;
    target->conn = rconn->conn;
}

void remotedb_target_name_or_text(RemoteTarget *target, const char *name_or_text, const char *routine)
{
    if (RemoteConnection *rconn = getConnectionByName(name_or_text)) {
        target->rconn = rconn;
        target->conn = rconn->conn;
        target->conname = name_or_text;
        return;
    }
    target->conn = open_remote(name_or_text, routine);
    target->temporary = true;
}

void remotedb_res_error(const char *conname, ZQresult *res, const char *phrase, bool fail)
{
    auto copy_field = [res](int code) -> char * {
        const char *v = ZQresultErrorField(res, code);
        return v != nullptr ? pstrdup(v) : nullptr;
    };
    char *sqlstate = copy_field('C');
    char *primary = copy_field('M');
    char *detail = copy_field('D');
    char *hint = copy_field('H');
    char *context = copy_field('W');
    ZQclear(res);
    /* A code the server could not have sent is no code at all. */
    bool valid_code = sqlstate != nullptr && strlen(sqlstate) == 5 &&
                      strspn(sqlstate, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") == 5;
    int code = valid_code ? sqlstate_from_text(sqlstate) : ERRCODE_CONNECTION_FAILURE;
    ereport(fail ? ERROR : NOTICE,
            (errcode(code), primary != nullptr ? errmsg_internal("%s", primary) : errmsg("unknown error"),
             detail != nullptr ? errdetail_internal("%s", detail) : 0, hint != nullptr ? errhint("%s", hint) : 0,
             /*
              * Context lines show the innermost first: the remote's own, then
              * this connection's. One call writes both, since the order in
              * which a report's arguments are evaluated is the compiler's.
              */
             context != nullptr
                 ? errcontext("%s\nError occurred on remotedb connection named \"%s\": %s.", context,
                              conname != nullptr ? conname : "unnamed", phrase)
                 : errcontext("Error occurred on remotedb connection named \"%s\": %s.",
                              conname != nullptr ? conname : "unnamed", phrase)));
}

char *remotedb_library_message(const ZQconn *conn)
{
    char *msg = pstrdup(ZQerrorMessage(conn));
    size_t len = strlen(msg);
    if (len > 0 && msg[len - 1] == '\n')
        msg[len - 1] = '\0';
    return msg;
}

char *remotedb_text_arg(FunctionCallFrame *fcinfo, int i)
{
    return text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(i)));
}

bool remotedb_arg_is_bool(FunctionCallFrame *fcinfo, int i)
{
    return get_fn_expr_argtype(fcinfo->function, i) == BOOLOID;
}

QX_FUNCTION_INFO_V1(remotedb_connect);
QX_FUNCTION_INFO_V1(remotedb_disconnect);
QX_FUNCTION_INFO_V1(remotedb_get_connections);

Datum remotedb_connect(QX_FUNCTION_ARGS)
{
    RemoteConnection *unnamed = remotedb_unnamed();
    const char *name = QX_NARGS() == 2 ? remotedb_text_arg(fcinfo, 0) : nullptr;
    char *text = remotedb_text_arg(fcinfo, QX_NARGS() == 2 ? 1 : 0);
    ZQconn *conn = open_remote(text);
    if (name != nullptr) {
        createNewConnection(name, new_record(conn));
    } else {
        /*
         * A second unnamed connection replaces the first, which nothing could
         * reach any more; the cursor state was that connection's, not this one's.
         */
        ZQfinish(unnamed->conn);
        unnamed->conn = conn;
        unnamed->openCursorCount = 0;
        unnamed->newXactForCursor = false;
    }
    QX_RETURN_POINTER(cstring_to_text("OK"));
}

Datum remotedb_disconnect(QX_FUNCTION_ARGS)
{
    RemoteTarget target;
    const char *name = QX_NARGS() == 1 ? remotedb_text_arg(fcinfo, 0) : nullptr;
    if (name != nullptr)
        remotedb_target_named(&target, name);
    else
        remotedb_target_unnamed(&target);
    ZQfinish(target.conn);
    if (name != nullptr) {
        deleteConnection(name);
        pfree(target.rconn);
    } else {
        target.rconn->conn = nullptr;
    }
    QX_RETURN_POINTER(cstring_to_text("OK"));
}

Datum remotedb_get_connections(QX_FUNCTION_ARGS)
{
    ArrayBuilder *astate = nullptr;
    if (remoteConnHash != nullptr) {
        DynaHashScan scan;
        hash_seq_init(&scan, remoteConnHash);
        while (auto *entry = static_cast<RemoteConnEntry *>(hash_seq_search(&scan)))
            astate = accumArrayResult(astate, PointerGetDatum(cstring_to_text(entry->name)), false, TEXTOID,
                                      CurrentMemoryContext);
    }
    if (astate == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_DATUM(makeArrayResult(astate, CurrentMemoryContext));
}
