/*
 * Inside the client library: the layout of results and the calls that build
 * them, used by the protocol code and by tests that need a result without a
 * server.
 */
#pragma once

#include "libzq/libzq-fe.h"

/* Describes one result column. */
struct ZQresAttDesc {
    char *name;
    Oid tableid;   /* source table, or 0 */
    int columnid;  /* its column number, or 0 */
    int format;    /* 0 text, 1 binary */
    Oid typid;
    int typlen;
    int atttypmod;
};

/* One value: len is -1 for a null, whose value is the empty string. */
struct ZQresAttValue {
    int len;
    char *value;
};

struct ZQresultBlock;

/* One error or notice field, kept as a list in arrival order. */
struct ZQMessageField {
    ZQMessageField *next;
    char code;
    char contents[1]; /* allocated as long as the text needs */
};

struct zq_result {
    int ntups;
    int numAttributes;
    ZQresAttDesc *attDescs;
    ZQresAttValue **tuples;
    int tupArrSize;
    ExecStatusType resultStatus;
    char cmdStatus[64];
    int binary;
    char *errMsg;
    ZQMessageField *errFields;
    /* Everything above is allocated from these blocks and freed with them. */
    ZQresultBlock *blocks;
    size_t spaceLeft;
    char *nextFree;
};

/* An empty result of the given status; null when memory is exhausted. */
ZQresult *zq_make_empty_result(ExecStatusType status);
/* Memory owned by the result (aligned for any type); null when exhausted. */
void *zq_result_alloc(ZQresult *res, size_t nbytes);
/* A copy of str owned by the result; null when exhausted. */
char *zq_result_strdup(ZQresult *res, const char *str);
/* Sets the columns (names copied); false when memory is exhausted. */
bool zq_set_attributes(ZQresult *res, int count, const ZQresAttDesc *descs);
/* Appends one row of numAttributes values (len -1 = null; bytes copied); false on exhaustion. */
bool zq_add_tuple(ZQresult *res, const ZQresAttValue *values);
/* Appends one error or notice field; false on exhaustion. */
bool zq_save_message_field(ZQresult *res, char code, const char *value);
/* Sets the command tag, cut to fit. */
void zq_set_cmd_status(ZQresult *res, const char *tag);

#include <cstdint>
#include <sys/socket.h>

struct ssl_st;

/* What sslmode asks for, weakest first. */
enum class ZQSslMode {
    Disable,    /* plain only */
    Allow,      /* plain first; SSL when the server refuses that */
    Prefer,     /* SSL first; plain when the server offers no SSL or refuses the SSL session */
    Require,    /* SSL only, the server's certificate unchecked */
    VerifyCa,   /* SSL only, the certificate signed by a trusted root */
    VerifyFull, /* as verify-ca, and the certificate names the host */
};

/* Where the command in progress stands. */
enum ZQAsyncStatus {
    ZQASYNC_IDLE,     /* nothing in progress */
    ZQASYNC_BUSY,     /* waiting for results up to ReadyForQuery */
    ZQASYNC_COPY_IN,  /* the server waits for CopyData from us */
    ZQASYNC_COPY_OUT, /* CopyData messages are waiting for ZQgetCopyData */
    ZQASYNC_COPY_BOTH,
};

/* The result status that stands for a copy state. */
inline ExecStatusType zq_copy_status(ZQAsyncStatus state)
{
    return state == ZQASYNC_COPY_IN ? ZQRES_COPY_IN : state == ZQASYNC_COPY_OUT ? ZQRES_COPY_OUT : ZQRES_COPY_BOTH;
}

inline bool zq_in_copy(const ZQconn *conn);

/* One server parameter reported by ParameterStatus. */
struct ZQParam {
    ZQParam *next;
    char *name;
    char *value;
};

/* A finished result waiting for ZQgetResult. */
struct ZQResultQueueEntry {
    ZQResultQueueEntry *next;
    ZQresult *result;
};

struct zq_conn {
    /* The options in effect (malloc'd strings or null), named as their keywords. */
    char *dbname;
    char *user;
    char *password;
    char *host;
    char *hostaddr;
    char *port;
    char *options;
    char *application_name;
    char *fallback_application_name;
    char *client_encoding_initial;
    char *connect_timeout;
    char *sslmode;
    char *replication;
    char *sslcert;
    char *sslkey;
    char *sslrootcert;
    char *sslcrl;
    char *krbsrvname;
    char *passfile;
    char *service;

    ConnStatusType status;
    ZQAsyncStatus asyncStatus;
    ZQTransactionStatusType xactStatus;
    bool password_needed;
    bool password_used;

    int sock;
    ssl_st *ssl; /* the SSL session over sock, or null for a plain connection */
    sockaddr_storage raddr;
    socklen_t raddr_len;
    int be_pid;
    int be_key;
    ZQParam *params;
    int sversion;
    bool std_strings;
    int client_encoding;

    /* Received bytes: [inStart, inEnd) unread; messages are parsed from inStart. */
    char *inBuffer;
    size_t inBufSize;
    size_t inStart;
    size_t inEnd;
    /* Bytes to send. */
    char *outBuffer;
    size_t outBufSize;
    size_t outCount;
    size_t out_msg_begin; /* first byte of the message being queued */
    size_t out_msg_start; /* its length word */
    bool out_failed;      /* memory ran out while queueing it */

    /* What the start-up saw, for itself and for ZQping. */
    bool attempted;       /* the options were usable and a connection was tried */
    bool server_answered; /* some bytes came back */
    bool ready_seen;      /* ReadyForQuery arrived */
    char last_sqlstate[6];
    /* The last FATAL or PANIC the server sent before going away: its fields outlive the closed socket. */
    ZQresult *fatal_result;
    /* While connecting with connect_timeout: when the whole attempt gives up (monotonic ms), else 0. */
    int64_t connect_deadline;

    /* The last authentication request, for the connection start-up to answer. */
    bool auth_pending;
    int32_t auth_code;
    char auth_salt[4];
    /* The token of a GSSAPI continuation request (malloc'd; null when it had none). */
    char *auth_data;
    size_t auth_data_len;
    /* The GSSAPI exchange in progress: security context and target name (the library's handles). */
    void *gss_context;
    void *gss_target;

    ZQresult *result;          /* the result being built from row messages */
    bool singleRowMode;        /* rows of the command in progress go out one result each */
    ZQResultQueueEntry *queue; /* finished results, oldest first */
    ZQResultQueueEntry *queue_tail;
    ZQnotify *notify_head;
    ZQnotify *notify_tail;
    /* The value of the last FunctionCallResponse (malloc'd; null for a null value). */
    char *fn_result;
    int fn_result_len;
    bool fn_result_received;

    /* The text of the statement last sent (malloc'd; null when unknown), for showing an error's position. */
    char *last_query;

    ZQExpBufferData errorMessage;
    ZQnoticeProcessor noticeProc;
    void *noticeArg;
    ZQErrorVerbosity verbosity;
};

inline bool zq_in_copy(const ZQconn *conn)
{
    return conn->asyncStatus == ZQASYNC_COPY_IN || conn->asyncStatus == ZQASYNC_COPY_OUT ||
           conn->asyncStatus == ZQASYNC_COPY_BOTH;
}

struct zq_cancel {
    sockaddr_storage raddr;
    socklen_t raddr_len;
    int be_pid;
    int be_key;
};

/* Largest message accepted: rows and error texts may be long, nothing else is. */
inline constexpr size_t ZQ_MAX_MESSAGE = 0x3FFFFFFF;
inline constexpr size_t ZQ_MAX_SMALL_MESSAGE = 30000;

/*
 * A connection over an already connected socket, in the middle of a command
 * (for tests and the fuzz target, which feed it server messages directly).
 */
ZQconn *zq_conn_for_socket(int sock);

/* Protocol: queueing an outgoing message and sending the queue. */
void zq_out_begin(ZQconn *conn, char type);
void zq_out_int32(ZQconn *conn, int32_t value);
void zq_out_int16(ZQconn *conn, int value);
void zq_out_bytes(ZQconn *conn, const void *data, size_t len);
/* Answers GSSAPI requests 7 and 8 with the next token of the client's side; false with the reason in errorMessage. */
bool zq_gss_continue(ZQconn *conn);
/* Forgets the GSSAPI exchange and the last request's token. */
void zq_gss_release(ZQconn *conn);
void zq_out_string(ZQconn *conn, const char *str);
/* Fills in the length word of the message begun last; false when memory ran out. */
bool zq_out_end(ZQconn *conn);
/* Sends everything queued, waiting as needed; false (and the connection bad) on failure. */
bool zq_flush(ZQconn *conn);
/*
 * Waits until the socket can be read (or written): 1 ready, 0 when the
 * connect deadline passed, -1 when poll failed (errno tells why). Without a
 * deadline it waits as long as it takes.
 */
int zq_wait_socket(const ZQconn *conn, bool for_write);
/* As zq_wait_socket, but a timeout or failure marks the connection bad with its reason; false then. */
bool zq_wait_or_fail(ZQconn *conn, bool for_write);
/* A clock for deadlines, in milliseconds. */
int64_t zq_monotonic_ms();
/* Reads what the socket has; waits when wait is set. -1 on failure (connection bad), else bytes read. */
ssize_t zq_read_data(ZQconn *conn, bool wait);
/* Parses every complete message in the input (up to a copy's end when asked); false once the connection turned bad. */
bool zq_parse_input(ZQconn *conn, bool stop_at_copy_end = false);
/*
 * Reads the type and length word of the message at the head of the input: 1 when the whole message is there,
 * 0 when more must be read, -1 when the length word is impossible (the connection is then bad).
 */
int zq_peek_message(ZQconn *conn, char *id, uint32_t *len);
/* Marks the connection bad with a message (printf form, must end in a newline). */
void zq_conn_fail(ZQconn *conn, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* Frees the finished results nobody collected. */
void zq_clear_result_queue(ZQconn *conn);
/* Queues a finished result for ZQgetResult. */
void zq_queue_result(ZQconn *conn, ZQresult *res);
/*
 * Formats an error or notice result's fields as the one text that is shown.
 * query is the statement the result answers (null when unknown): a position
 * in it is shown under its line, its characters counted in encoding.
 */
void zq_build_error_message(const ZQresult *res, ZQErrorVerbosity verbosity, const char *query, int encoding,
                            ZQExpBuffer out);
/* Remembers query (null: none) as the statement whose error positions are shown; without memory, none. */
void zq_remember_query(ZQconn *conn, const char *query);
/* A fatal error result carrying the connection's current error message. */
ZQresult *zq_error_result(ZQconn *conn);
/* Makes the connection's encoding and string setting those of ZQescapeString. */
void zq_remember_static_settings(const ZQconn *conn);
/* Remembers one ParameterStatus value and applies what the library itself uses. */
void zq_save_parameter(ZQconn *conn, const char *name, const char *value);

/* ---------------- SSL (zqsecure.cpp) ---------------- */

/*
 * Makes the SSL session for conn->sock from the certificate options, before
 * anything is sent: a file that is missing or unsafe is reported here. false
 * with the reason in errorMessage.
 */
bool zq_ssl_prepare(ZQconn *conn, ZQSslMode mode);
/* The handshake after the server's 'S', then the checks the mode asks for; false with the reason. */
bool zq_ssl_handshake(ZQconn *conn, ZQSslMode mode);
/* Ends and frees the SSL session, if any; the socket stays open. */
void zq_ssl_close(ZQconn *conn);
/*
 * Reads into buf through the session: bytes read, 0 when nothing is there and wait is not set, -1 when
 * the connection failed (it is then bad, with the reason).
 */
ssize_t zq_ssl_read(ZQconn *conn, char *buf, size_t len, bool wait);
/* Sends all len bytes through the session; false when the connection failed. */
bool zq_ssl_write(ZQconn *conn, const char *buf, size_t len);
/*
 * Whether a name from a certificate (len bytes, not terminated) names host: equal ignoring ASCII case, or
 * a wildcard "*" as the whole left-most label standing for exactly one label of a host name.
 */
bool zq_host_name_matches(const char *name, size_t len, const char *host);
/* Closes the socket and its SSL session. */
void zq_close_socket(ZQconn *conn);
