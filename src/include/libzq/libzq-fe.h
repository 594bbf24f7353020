/*
 * The client library: what client programs and modules call to talk to the
 * server. Result sets are read through accessors; a result owns every text it
 * hands out until ZQclear.
 *
 * Authentication requests the connection start-up answers: clear-text and
 * md5 passwords (requests 3 and 5) from the "password" keyword, and GSSAPI
 * (requests 7 and 8) with the tokens of a security context for the service
 * "krbsrvname@host" (keyword "krbsrvname", environment QXKRBSRVNAME, default
 * "corvex"; host is the "host" keyword), using the credentials the GSSAPI
 * library finds, such as a Kerberos ticket cache. Kerberos 5 on the raw
 * socket (request 2) is not answered: "authentication method 2 not
 * supported".
 */
#pragma once

#include <cstddef>

#include "libzq/zqexpbuffer.h"

using Oid = unsigned int;

/* Outcome of one command; the numbers are part of the interface. */
enum ExecStatusType {
    ZQRES_EMPTY_QUERY = 0,
    ZQRES_COMMAND_OK,    /* a command that returns no rows */
    ZQRES_TUPLES_OK,     /* rows (possibly none) */
    ZQRES_COPY_OUT,
    ZQRES_COPY_IN,
    ZQRES_BAD_RESPONSE,  /* the server's answer made no sense */
    ZQRES_NONFATAL_ERROR,
    ZQRES_FATAL_ERROR,
    ZQRES_COPY_BOTH,     /* replication's two-way copy */
    ZQRES_SINGLE_TUPLE   /* one row of a command in single-row mode */
};

struct zq_result;
using ZQresult = zq_result;
struct zq_conn;
using ZQconn = zq_conn;
struct zq_cancel;
using ZQcancelRequest = zq_cancel;

enum ConnStatusType {
    CONNECTION_OK = 0,
    CONNECTION_BAD = 1
};

enum ZQTransactionStatusType {
    ZQTRANS_IDLE = 0,    /* connected, no transaction */
    ZQTRANS_ACTIVE = 1,  /* a command is in progress */
    ZQTRANS_INTRANS = 2, /* idle, inside a transaction block */
    ZQTRANS_INERROR = 3, /* idle, inside a failed transaction block */
    ZQTRANS_UNKNOWN = 4  /* the connection is bad */
};

enum ZQPing {
    ZQPING_OK = 0,        /* the server accepts connections */
    ZQPING_REJECT = 1,    /* it answers but refuses them (starting up) */
    ZQPING_NO_RESPONSE = 2,
    ZQPING_NO_ATTEMPT = 3 /* the connection options were not usable */
};

enum ZQErrorVerbosity {
    ZQERRORS_TERSE = 0,
    ZQERRORS_DEFAULT = 1,
    ZQERRORS_VERBOSE = 2
};

/* One connection option and its defaults, as ZQconndefaults lists them. */
struct ZQconninfoOption {
    const char *keyword;
    const char *envvar;   /* environment variable that supplies a default, or null */
    const char *compiled; /* built-in default, or null */
    char *val;            /* the value in effect, or null */
    const char *label;
    const char *dispchar; /* "" shown, "*" a password, "D" for debugging only */
    int dispsize;
};

/* An asynchronous notification: channel, sending backend and payload (one allocation). */
struct ZQnotify {
    char *relname;
    int be_pid;
    char *extra;
    ZQnotify *next;
};

using ZQnoticeProcessor = void (*)(void *arg, const char *message);

/* Connecting. A null result only when memory runs out. */
ZQconn *ZQconnectdbParams(const char *const *keywords, const char *const *values, int expand_dbname);
ZQconn *ZQconnectdb(const char *conninfo);
ZQconn *ZQsetdbLogin(const char *host, const char *port, const char *options, const char *tty,
                     const char *dbname, const char *login, const char *pwd);
void ZQfinish(ZQconn *conn);
void ZQreset(ZQconn *conn);
ZQPing ZQping(const char *conninfo);
ZQPing ZQpingParams(const char *const *keywords, const char *const *values, int expand_dbname);
/* The option table with defaults filled in; free with ZQconninfoFree. */
ZQconninfoOption *ZQconndefaults();
/* The options a connection string gives (null and *errmsg set when it is malformed). */
ZQconninfoOption *ZQconninfoParse(const char *conninfo, char **errmsg);
/*
 * The options a connection string would connect with (given, from the service file, the environment or built in),
 * without connecting (null and *errmsg set when the string is malformed or its service is not found).
 */
ZQconninfoOption *ZQconninfoResolve(const char *conninfo, char **errmsg);
void ZQconninfoFree(ZQconninfoOption *options);
/* The options a connection uses (given, from the service file, the environment or built in); free with ZQconninfoFree. */
ZQconninfoOption *ZQconninfo(ZQconn *conn);

ConnStatusType ZQstatus(const ZQconn *conn);
/* The last error, ending in a newline ("" when there is none). */
char *ZQerrorMessage(const ZQconn *conn);
/* The SQLSTATE of the server's last error on the connection (a refused start-up too), or "". */
const char *ZQerrorSQLState(const ZQconn *conn);
int ZQconnectionNeedsPassword(const ZQconn *conn);
/* 1 only when the server asked for a password and the library sent one. */
int ZQconnectionUsedPassword(const ZQconn *conn);
char *ZQdb(const ZQconn *conn);
char *ZQuser(const ZQconn *conn);
char *ZQpass(const ZQconn *conn);
char *ZQhost(const ZQconn *conn);
char *ZQport(const ZQconn *conn);
char *ZQoptions(const ZQconn *conn);
int ZQsocket(const ZQconn *conn);
int ZQbackendPID(const ZQconn *conn);
int ZQserverVersion(const ZQconn *conn);
int ZQprotocolVersion(const ZQconn *conn);
const char *ZQparameterStatus(const ZQconn *conn, const char *paramName);
ZQTransactionStatusType ZQtransactionStatus(const ZQconn *conn);
int ZQclientEncoding(const ZQconn *conn);
/* Sets the client encoding by name; 0 on success, -1 on failure. */
int ZQsetClientEncoding(ZQconn *conn, const char *encoding);
/* The connection's SSL session (an OpenSSL SSL object), or null. */
void *ZQgetssl(ZQconn *conn);
ZQnoticeProcessor ZQsetNoticeProcessor(ZQconn *conn, ZQnoticeProcessor proc, void *arg);
ZQErrorVerbosity ZQsetErrorVerbosity(ZQconn *conn, ZQErrorVerbosity verbosity);

/* Running commands. ZQexec waits for the last result; null counts as failure. */
ZQresult *ZQexec(ZQconn *conn, const char *query);
ZQresult *ZQexecParams(ZQconn *conn, const char *command, int nParams, const Oid *paramTypes,
                       const char *const *paramValues, const int *paramLengths, const int *paramFormats,
                       int resultFormat);
ZQresult *ZQprepare(ZQconn *conn, const char *stmtName, const char *query, int nParams, const Oid *paramTypes);
ZQresult *ZQexecPrepared(ZQconn *conn, const char *stmtName, int nParams, const char *const *paramValues,
                         const int *paramLengths, const int *paramFormats, int resultFormat);
/* Asynchronous forms: 1 when sent, 0 when not (the reason in ZQerrorMessage). */
/* The result columns of a prepared statement without running it: rows none, or a command result for no columns. */
ZQresult *ZQdescribePrepared(ZQconn *conn, const char *stmtName);
int ZQsendDescribePrepared(ZQconn *conn, const char *stmtName);
int ZQsendQuery(ZQconn *conn, const char *query);
int ZQsendQueryParams(ZQconn *conn, const char *command, int nParams, const Oid *paramTypes,
                      const char *const *paramValues, const int *paramLengths, const int *paramFormats,
                      int resultFormat);
int ZQsendPrepare(ZQconn *conn, const char *stmtName, const char *query, int nParams, const Oid *paramTypes);
int ZQsendQueryPrepared(ZQconn *conn, const char *stmtName, int nParams, const char *const *paramValues,
                        const int *paramLengths, const int *paramFormats, int resultFormat);
/* Reads what has arrived without waiting; 0 on connection trouble. */
int ZQconsumeInput(ZQconn *conn);
/* 1 while ZQgetResult would have to wait. */
int ZQisBusy(ZQconn *conn);
/* The next result of the command in progress; null once all are consumed. */
ZQresult *ZQgetResult(ZQconn *conn);
/*
 * Asks for the rows of the command just sent one result each (status
 * ZQRES_SINGLE_TUPLE), each statement's rows followed by its final result
 * (ZQRES_TUPLES_OK without rows, or the error that ended it), so that no
 * more than a row is held. 1 when set; 0 when no command is in progress or
 * it has already delivered a result. It lasts until that command ends.
 */
int ZQsetSingleRowMode(ZQconn *conn);
/* The next notification received, or null; free with ZQfreemem. */
ZQnotify *ZQnotifies(ZQconn *conn);

/*
 * COPY. ZQgetCopyData gives the length of one row in a new buffer (free it
 * with ZQfreemem), 0 when async is set and nothing is ready, -1 at the end of
 * the copy (its result then comes from ZQgetResult) and -2 on error.
 * ZQputCopyData queues data (above 0 on success, -1 on error); ZQputCopyEnd
 * ends the copy, or fails it with errormsg when that is not null (above 0 on
 * success). ZQflush sends what is queued (0 when all is sent, -1 on error).
 * The older ZQputline and ZQendcopy give 0 on success.
 */
int ZQgetCopyData(ZQconn *conn, char **buffer, int async);
int ZQputCopyData(ZQconn *conn, const char *buffer, int nbytes);
int ZQputCopyEnd(ZQconn *conn, const char *errormsg);
int ZQflush(ZQconn *conn);
int ZQputline(ZQconn *conn, const char *string);
int ZQendcopy(ZQconn *conn);

/* Cancelling: the object is usable without the connection, and ZQcancel in a signal handler. */
ZQcancelRequest *ZQgetCancel(ZQconn *conn);
void ZQfreeCancel(ZQcancelRequest *cancel);
/* 1 when the request was sent; otherwise 0 and the reason in errbuf. */
int ZQcancel(ZQcancelRequest *cancel, char *errbuf, int errbufsize);

/* Quoting. */
size_t ZQescapeStringConn(ZQconn *conn, char *to, const char *from, size_t length, int *error);
size_t ZQescapeString(char *to, const char *from, size_t length);
/* A quoted literal or identifier to free with ZQfreemem, or null (reason in ZQerrorMessage). */
char *ZQescapeLiteral(ZQconn *conn, const char *str, size_t len);
char *ZQescapeIdentifier(ZQconn *conn, const char *str, size_t len);
/* The "md5" form of a password for a role, to free with ZQfreemem; null when memory runs out. */
char *ZQencryptPassword(const char *passwd, const char *user);

/*
 * Fast-path function calls: one SQL-callable function called by its
 * identifier without SQL text. An argument is an integer of len bytes (1, 2
 * or 4, sent in network order) when isint is set, else len bytes at ptr.
 */
struct ZQArgBlock {
    int len;
    int isint;
    union {
        int *ptr;
        int integer;
    } u;
};

/*
 * Calls function fnid with the arguments and waits for its value. An integer
 * result (result_is_int set) of up to 4 bytes is stored in *result_buf;
 * otherwise the bytes are copied to result_buf, whose room the caller gives
 * in *result_len on entry. On return *result_len is the value's length (-1
 * for null). A value larger than the room is refused, not copied. The result
 * is command OK or an error; free it with ZQclear.
 */
ZQresult *ZQfn(ZQconn *conn, int fnid, int *result_buf, int *result_len, int result_is_int, const ZQArgBlock *args,
               int nargs);

/*
 * Large objects, over the fast-path calls; they must run inside a
 * transaction block. Failures leave their reason in ZQerrorMessage.
 */
inline constexpr int INV_WRITE = 0x00020000;
inline constexpr int INV_READ = 0x00040000;
/* A descriptor (0 or more), or -1. */
int lo_open(ZQconn *conn, Oid lobjId, int mode);
/* 0, or -1. */
int lo_close(ZQconn *conn, int fd);
/* Bytes read into buf (at most len), or -1. */
int lo_read(ZQconn *conn, int fd, char *buf, size_t len);
/* Bytes written, or -1. */
int lo_write(ZQconn *conn, int fd, const char *buf, size_t len);
/* The new position, or -1. */
int lo_lseek(ZQconn *conn, int fd, int offset, int whence);
/* The position, or -1. */
int lo_tell(ZQconn *conn, int fd);
/* A new object's identifier, or 0. */
Oid lo_creat(ZQconn *conn, int mode);
/* 1, or -1. */
int lo_unlink(ZQconn *conn, Oid lobjId);
/* Copies a client file into a new object: its identifier, or 0. */
Oid lo_import(ZQconn *conn, const char *filename);
/* Copies an object into a client file (created or truncated): 1, or -1. */
int lo_export(ZQconn *conn, Oid lobjId, const char *filename);

/* Installs a signal handler (restarting interrupted calls); returns the previous one. */
using zqsigfunc = void (*)(int);
zqsigfunc zqsignal(int signo, zqsigfunc func);

ExecStatusType ZQresultStatus(const ZQresult *res);
/* The status's name, such as "ZQRES_TUPLES_OK". */
const char *ZQresStatus(ExecStatusType status);
int ZQntuples(const ZQresult *res);
int ZQnfields(const ZQresult *res);
/* Column name, or null for a column number out of range. */
char *ZQfname(const ZQresult *res, int field_num);
/* Column number of a name (case-folded unless double-quoted), or -1. */
int ZQfnumber(const ZQresult *res, const char *field_name);
Oid ZQftype(const ZQresult *res, int field_num);
int ZQfmod(const ZQresult *res, int field_num);
int ZQfformat(const ZQresult *res, int field_num);
int ZQbinaryTuples(const ZQresult *res);
/* Text of one value (empty for a null), owned by the result; null when out of range. */
char *ZQgetvalue(const ZQresult *res, int tup_num, int field_num);
int ZQgetlength(const ZQresult *res, int tup_num, int field_num);
/* 1 for a null value; also 1 when the position is out of range. */
int ZQgetisnull(const ZQresult *res, int tup_num, int field_num);
/* The command tag, such as "INSERT 0 1". */
char *ZQcmdStatus(ZQresult *res);
/* Rows affected, as text taken from the command tag ("" when it has none). */
char *ZQcmdTuples(ZQresult *res);
/* OID of the one row inserted, or 0. */
Oid ZQoidValue(const ZQresult *res);
/* The error message ending in a newline, or "" for a result without error. */
char *ZQresultErrorMessage(const ZQresult *res);
/* One field of the error or notice ('S' severity, 'C' SQLSTATE, 'M' message ...), or null. */
char *ZQresultErrorField(const ZQresult *res, int fieldcode);
/* Frees the result and everything it owns; null is accepted. */
void ZQclear(ZQresult *res);
/* Frees what the library handed out for the caller to free. */
void ZQfreemem(void *ptr);

/* Byte length of the character at s in the encoding (1 for an invalid encoding). */
int ZQmblen(const char *s, int encoding);
/* Display columns of the character at s (0 for NUL, -1 for a control character). */
int ZQdsplen(const char *s, int encoding);
/* The encoding that QXCLIENTENCODING names, or SQL_ASCII when it is unset or unknown. */
int ZQenv2encoding();
