/*
 * The protocol's message layer on the client side: an output queue of whole
 * messages, reading from the socket, and parsing the server's messages into
 * results, parameters, notices and notifications. Every length the server
 * sends is checked against what the message can hold before it is used, so
 * a garbled stream ends the connection with an error instead of a crash or
 * an allocation the size of the claim.
 */
#include "libzq-int.h"

#include "mb/qx_wchar.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <ctime>
#include <vector>
#include <unistd.h>

/* ---------------- output ---------------- */

static bool out_reserve(ZQconn *conn, size_t more)
{
    if (conn->outBuffer != nullptr && conn->outCount + more <= conn->outBufSize)
        return true;
    size_t newsize = conn->outBufSize > 0 ? conn->outBufSize : 8192;
    while (newsize < conn->outCount + more) {
        if (newsize > SIZE_MAX / 2)
            return false;
        newsize *= 2;
    }
    auto grown = static_cast<char *>(realloc(conn->outBuffer, newsize));
    if (grown == nullptr)
        return false;
    conn->outBuffer = grown;
    conn->outBufSize = newsize;
    return true;
}

void zq_out_bytes(ZQconn *conn, const void *data, size_t len)
{
    if (conn->out_failed || !out_reserve(conn, len)) {
        conn->out_failed = true;
        return;
    }
    memcpy(conn->outBuffer + conn->outCount, data, len);
    conn->outCount += len;
}

void zq_out_begin(ZQconn *conn, char type)
{
    conn->out_failed = false;
    conn->out_msg_begin = conn->outCount;
    if (type != '\0')
        zq_out_bytes(conn, &type, 1);
    conn->out_msg_start = conn->outCount;
    int32_t placeholder = 0;
    zq_out_bytes(conn, &placeholder, 4);
}

void zq_out_int32(ZQconn *conn, int32_t value)
{
    uint32_t n = htonl(uint32_t(value));
    zq_out_bytes(conn, &n, 4);
}

void zq_out_int16(ZQconn *conn, int value)
{
    uint16_t n = htons(uint16_t(value));
    zq_out_bytes(conn, &n, 2);
}

void zq_out_string(ZQconn *conn, const char *str)
{
    zq_out_bytes(conn, str, strlen(str) + 1);
}

bool zq_out_end(ZQconn *conn)
{
    if (conn->out_failed) {
        conn->outCount = conn->out_msg_begin;
        appendZQExpBufferStr(&conn->errorMessage, "out of memory\n");
        return false;
    }
    uint32_t len = htonl(uint32_t(conn->outCount - conn->out_msg_start));
    memcpy(conn->outBuffer + conn->out_msg_start, &len, 4);
    return true;
}

bool zq_flush(ZQconn *conn)
{
    if (conn->ssl != nullptr) {
        bool ok = zq_ssl_write(conn, conn->outBuffer, conn->outCount);
        conn->outCount = 0;
        return ok;
    }
    size_t sent = 0;
    while (sent < conn->outCount) {
        ssize_t n = send(conn->sock, conn->outBuffer + sent, conn->outCount - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!zq_wait_or_fail(conn, true)) {
                    conn->outCount = 0;
                    return false;
                }
                continue;
            }
            zq_conn_fail(conn, "could not send data to server: %s\n", strerror(errno));
            conn->outCount = 0;
            return false;
        }
        sent += size_t(n);
    }
    conn->outCount = 0;
    return true;
}

/* ---------------- input ---------------- */

static int64_t monotonic_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int zq_wait_socket(const ZQconn *conn, bool for_write)
{
    pollfd p = {conn->sock, short(for_write ? POLLOUT : POLLIN), 0};
    for (;;) {
        int timeout = -1;
        if (conn->connect_deadline != 0) {
            int64_t left = conn->connect_deadline - monotonic_ms();
            if (left <= 0)
                return 0;
            timeout = int(left > INT_MAX ? INT_MAX : left);
        }
        int r = poll(&p, 1, timeout);
        if (r > 0)
            return 1;
        if (r < 0 && errno != EINTR)
            return -1;
    }
}

bool zq_wait_or_fail(ZQconn *conn, bool for_write)
{
    int r = zq_wait_socket(conn, for_write);
    if (r > 0)
        return true;
    if (r == 0)
        zq_conn_fail(conn, "timeout expired\n");
    else
        zq_conn_fail(conn, "could not wait for the server: %s\n", strerror(errno));
    return false;
}

int64_t zq_monotonic_ms()
{
    return monotonic_ms();
}

ssize_t zq_read_data(ZQconn *conn, bool wait)
{
    if (conn->sock < 0) {
        return -1;
    }
    /* Keep unread bytes at the front, then make room for more. */
    if (conn->inStart > 0) {
        memmove(conn->inBuffer, conn->inBuffer + conn->inStart, conn->inEnd - conn->inStart);
        conn->inEnd -= conn->inStart;
        conn->inStart = 0;
    }
    if (conn->inBufSize - conn->inEnd < 8192) {
        size_t newsize = conn->inBufSize > 0 ? conn->inBufSize * 2 : 16384;
        auto grown = static_cast<char *>(realloc(conn->inBuffer, newsize));
        if (grown == nullptr) {
            zq_conn_fail(conn, "out of memory\n");
            return -1;
        }
        conn->inBuffer = grown;
        conn->inBufSize = newsize;
    }
    /* While connecting, a server that never answers must not hold the caller past connect_timeout. */
    if (wait && conn->connect_deadline != 0 && conn->ssl == nullptr && !zq_wait_or_fail(conn, false))
        return -1;
    if (conn->ssl != nullptr) {
        ssize_t n = zq_ssl_read(conn, conn->inBuffer + conn->inEnd, conn->inBufSize - conn->inEnd, wait);
        if (n > 0) {
            conn->inEnd += size_t(n);
            conn->server_answered = true;
        }
        return n;
    }
    for (;;) {
        ssize_t n = recv(conn->sock, conn->inBuffer + conn->inEnd, conn->inBufSize - conn->inEnd,
                         wait ? 0 : MSG_DONTWAIT);
        if (n > 0) {
            conn->inEnd += size_t(n);
            conn->server_answered = true;
            return n;
        }
        if (n == 0) {
            zq_conn_fail(conn, "server closed the connection unexpectedly\n"
                               "\tThis probably means the server terminated abnormally\n"
                               "\tbefore or while processing the request.\n");
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (!wait && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        zq_conn_fail(conn, "could not receive data from server: %s\n", strerror(errno));
        return -1;
    }
}

void zq_conn_fail(ZQconn *conn, const char *fmt, ...)
{
    va_list args;
    char buf[1024];
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    appendZQExpBufferStr(&conn->errorMessage, buf);
    conn->status = CONNECTION_BAD;
    zq_close_socket(conn);
    /* A command in progress ends with its error. */
    if (conn->asyncStatus != ZQASYNC_IDLE) {
        ZQclear(conn->result);
        conn->result = nullptr;
        zq_queue_result(conn, zq_error_result(conn));
        conn->asyncStatus = ZQASYNC_IDLE;
    }
}

void zq_clear_result_queue(ZQconn *conn)
{
    while (conn->queue != nullptr) {
        ZQResultQueueEntry *next = conn->queue->next;
        ZQclear(conn->queue->result);
        free(conn->queue);
        conn->queue = next;
    }
    conn->queue_tail = nullptr;
}

void zq_queue_result(ZQconn *conn, ZQresult *res)
{
    if (res == nullptr)
        return;
    auto entry = static_cast<ZQResultQueueEntry *>(malloc(sizeof(ZQResultQueueEntry)));
    if (entry == nullptr) {
        ZQclear(res);
        return;
    }
    entry->next = nullptr;
    entry->result = res;
    if (conn->queue_tail != nullptr)
        conn->queue_tail->next = entry;
    else
        conn->queue = entry;
    conn->queue_tail = entry;
}

/* Gives dst the error fields of src, in their order. */
static void copy_message_fields(ZQresult *dst, const ZQresult *src)
{
    std::vector<const ZQMessageField *> fields;
    for (const ZQMessageField *f = src->errFields; f != nullptr; f = f->next)
        fields.push_back(f);
    /* The list is newest first: saving in reverse keeps its order. */
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
        zq_save_message_field(dst, (*it)->code, (*it)->contents);
}

ZQresult *zq_error_result(ZQconn *conn)
{
    ZQresult *res = zq_make_empty_result(ZQRES_FATAL_ERROR);
    if (res == nullptr)
        return nullptr;
    res->errMsg = zq_result_strdup(res, conn->errorMessage.data);
    /* A session's failure after the server's own FATAL is that error: its SQLSTATE and fields stay readable. */
    if (conn->fatal_result != nullptr && conn->ready_seen)
        copy_message_fields(res, conn->fatal_result);
    return res;
}

void zq_save_parameter(ZQconn *conn, const char *name, const char *value)
{
    for (ZQParam **p = &conn->params; *p != nullptr; p = &(*p)->next) {
        if (strcmp((*p)->name, name) == 0) {
            ZQParam *old = *p;
            *p = old->next;
            free(old);
            break;
        }
    }
    size_t nlen = strlen(name) + 1, vlen = strlen(value) + 1;
    auto param = static_cast<ZQParam *>(malloc(sizeof(ZQParam) + nlen + vlen));
    if (param == nullptr)
        return;
    param->name = reinterpret_cast<char *>(param + 1);
    param->value = param->name + nlen;
    memcpy(param->name, name, nlen);
    memcpy(param->value, value, vlen);
    param->next = conn->params;
    conn->params = param;

    if (strcmp(name, "client_encoding") == 0) {
        int enc = qx_char_to_encoding(value);
        conn->client_encoding = enc >= 0 ? enc : 0;
    } else if (strcmp(name, "standard_conforming_strings") == 0) {
        conn->std_strings = strcmp(value, "on") == 0;
    } else if (strcmp(name, "server_version") == 0) {
        int major = 0, minor = 0, rev = 0;
        int n = sscanf(value, "%d.%d.%d", &major, &minor, &rev);
        if (n >= 2 && major >= 0 && major < 100 && minor >= 0 && minor < 100 && rev >= 0 && rev < 100)
            conn->sversion = major * 10000 + minor * 100 + (n == 3 ? rev : 0);
        else
            conn->sversion = 0;
    }
    zq_remember_static_settings(conn);
}

/* ---------------- message parsing ---------------- */

namespace {

/* A cursor over one message body; reading past its end marks it bad. */
struct MessageReader {
    const char *data;
    size_t len;
    size_t pos = 0;
    bool bad = false;

    int32_t int32()
    {
        if (len - pos < 4) {
            bad = true;
            return 0;
        }
        uint32_t n;
        memcpy(&n, data + pos, 4);
        pos += 4;
        return int32_t(ntohl(n));
    }
    int int16()
    {
        if (len - pos < 2) {
            bad = true;
            return 0;
        }
        uint16_t n;
        memcpy(&n, data + pos, 2);
        pos += 2;
        return int16_t(ntohs(n));
    }
    int byte()
    {
        if (len - pos < 1) {
            bad = true;
            return 0;
        }
        return static_cast<unsigned char>(data[pos++]);
    }
    /* A NUL-terminated string inside the body. */
    const char *string()
    {
        const void *nul = pos < len ? memchr(data + pos, '\0', len - pos) : nullptr;
        if (nul == nullptr) {
            bad = true;
            return "";
        }
        const char *s = data + pos;
        pos = size_t(static_cast<const char *>(nul) - data) + 1;
        return s;
    }
    const char *bytes(size_t n)
    {
        if (len - pos < n) {
            bad = true;
            return nullptr;
        }
        const char *s = data + pos;
        pos += n;
        return s;
    }
};

bool small_message_type(char id)
{
    /* Types whose body is a few fixed fields; a large one means a garbled stream. */
    switch (id) {
        case 'R': case 'S': case 'K': case 'Z': case 'C': case 'I': case '1': case '2': case '3':
        case 'n': case 's': case 'c':
            return true;
        default:
            return false;
    }
}

} // namespace

void zq_remember_query(ZQconn *conn, const char *query)
{
    free(conn->last_query);
    conn->last_query = query != nullptr ? strdup(query) : nullptr;
}

/* The shown text of a position's line stays within this many columns; a cut keeps this many after the position. */
static constexpr int POSITION_LINE_WIDTH = 60;
static constexpr int POSITION_RIGHT_CONTEXT = 10;

/* A character position of an error field: a positive number, or 0 when it is missing or malformed. */
static int error_position(const char *field)
{
    if (field == nullptr || *field < '1' || *field > '9')
        return 0;
    char *end = nullptr;
    errno = 0;
    long v = strtol(field, &end, 10);
    if (errno != 0 || *end != '\0' || v > INT_MAX)
        return 0;
    return int(v);
}

/*
 * Shows the line of text that holds character position (1 for the first
 * character; one past the last stands for the end of the text) after the
 * label ("LINE n: " when label is null), and a caret under that character.
 * A line too wide is cut around the position with "..." at the cut ends.
 * Controls such as tabs show as one space, so that the caret stays under its
 * character whatever the terminal does with them. false when the position is
 * not in the text (nothing shown).
 */
static bool append_position_display(ZQExpBuffer out, const char *label, const char *text, int position,
                                    int encoding)
{
    size_t len = strlen(text);
    auto char_len = [&](size_t off) {
        int n = ZQmblen(text + off, encoding);
        return n < 1 ? size_t(1) : std::min(size_t(n), len - off);
    };
    auto line_end_at = [&](size_t off) { return text[off] == '\n' || text[off] == '\r'; };
    /* Width and whether it shows as a space (so does a character cut short by the end of the text). */
    auto char_width = [&](size_t off, bool *blank) {
        unsigned char c = static_cast<unsigned char>(text[off]);
        bool whole = size_t(std::max(ZQmblen(text + off, encoding), 1)) <= len - off;
        int w = c < 0x20 || c == 0x7f || !whole ? -1 : ZQdsplen(text + off, encoding);
        *blank = w < 0;
        return w < 0 ? 1 : w;
    };

    /* The position's byte offset, its line's start and number. */
    int line_no = 1;
    size_t line_start = 0;
    size_t prev_line_start = 0;
    size_t target = SIZE_MAX;
    int chars = 0;
    for (size_t off = 0; off < len;) {
        if (++chars == position) {
            target = off;
            break;
        }
        bool eol = text[off] == '\n' || (text[off] == '\r' && text[off + 1] != '\n');
        off += char_len(off);
        if (eol) {
            line_no++;
            prev_line_start = line_start;
            line_start = off;
        }
    }
    if (target == SIZE_MAX) {
        if (chars + 1 != position)
            return false;
        target = len;
        /* The end just after a final line end: the caret goes after the last line's text. */
        if (len > 0 && line_start == len) {
            line_no--;
            line_start = prev_line_start;
        }
    }
    size_t line_end = line_start;
    while (line_end < len && !line_end_at(line_end))
        line_end += char_len(line_end);

    /* Columns: the line's width, where the caret's character starts and how wide it is. */
    int total = 0;
    int caret_col = -1;
    int caret_width = 1;
    for (size_t off = line_start; off < line_end; off += char_len(off)) {
        bool blank = false;
        int w = char_width(off, &blank);
        if (off == target) {
            caret_col = total;
            caret_width = std::max(w, 1);
        }
        total += w;
    }
    if (caret_col < 0)
        caret_col = total;

    /* The columns [from, to) shown. */
    int from = 0;
    int to = total;
    bool cut_left = false;
    bool cut_right = false;
    if (std::max(total, caret_col + caret_width) > POSITION_LINE_WIDTH) {
        const int dots = 3;
        if (caret_col + caret_width + POSITION_RIGHT_CONTEXT <= POSITION_LINE_WIDTH - dots) {
            cut_right = true;
            to = POSITION_LINE_WIDTH - dots;
        } else {
            cut_left = true;
            to = std::min(total, caret_col + caret_width + POSITION_RIGHT_CONTEXT);
            cut_right = to < total;
            from = to - (POSITION_LINE_WIDTH - dots - (cut_right ? dots : 0));
        }
    }

    char line_label[32];
    if (label == nullptr) {
        snprintf(line_label, sizeof(line_label), "LINE %d: ", line_no);
        label = line_label;
    }
    appendZQExpBufferStr(out, label);
    if (cut_left)
        appendZQExpBufferStr(out, "...");
    int shown_from = -1;
    int col = 0;
    for (size_t off = line_start; off < line_end;) {
        bool blank = false;
        int w = char_width(off, &blank);
        size_t n = char_len(off);
        if (col >= from && col + w <= to) {
            if (shown_from < 0)
                shown_from = col;
            if (blank)
                appendZQExpBufferChar(out, ' ');
            else
                appendBinaryZQExpBuffer(out, text + off, n);
        }
        col += w;
        off += n;
    }
    if (shown_from < 0)
        shown_from = std::min(from, caret_col);
    if (cut_right)
        appendZQExpBufferStr(out, "...");
    appendZQExpBufferChar(out, '\n');
    int indent = int(strlen(label)) + (cut_left ? 3 : 0) + caret_col - shown_from;
    appendZQExpBuffer(out, "%*s^\n", indent, "");
    return true;
}

void zq_build_error_message(const ZQresult *res, ZQErrorVerbosity verbosity, const char *query, int encoding,
                            ZQExpBuffer out)
{
    const char *severity = ZQresultErrorField(res, 'S');
    const char *message = ZQresultErrorField(res, 'M');
    const char *sqlstate = ZQresultErrorField(res, 'C');
    appendZQExpBuffer(out, "%s:  ", severity != nullptr ? severity : "ERROR");
    if (verbosity == ZQERRORS_VERBOSE && sqlstate != nullptr)
        appendZQExpBuffer(out, "%s: ", sqlstate);
    appendZQExpBuffer(out, "%s\n", message != nullptr ? message : "(no error message available)");
    if (verbosity != ZQERRORS_TERSE) {
        int position = error_position(ZQresultErrorField(res, 'P'));
        if (query != nullptr && position > 0)
            append_position_display(out, nullptr, query, position, encoding);
        static const struct {
            char code;
            const char *label;
        } extra[] = {{'D', "DETAIL"}, {'H', "HINT"}, {'q', "QUERY"}, {'W', "CONTEXT"}};
        for (const auto &e : extra) {
            const char *v = ZQresultErrorField(res, e.code);
            if (v == nullptr)
                continue;
            /* An internal query with a position shows the position's line instead of the whole text. */
            if (e.code == 'q' &&
                append_position_display(out, "QUERY:  ", v, error_position(ZQresultErrorField(res, 'p')), encoding))
                continue;
            appendZQExpBuffer(out, "%s:  %s\n", e.label, v);
        }
    }
    if (verbosity == ZQERRORS_VERBOSE) {
        const char *func = ZQresultErrorField(res, 'R');
        const char *file = ZQresultErrorField(res, 'F');
        const char *line = ZQresultErrorField(res, 'L');
        if (func != nullptr && file != nullptr)
            appendZQExpBuffer(out, "LOCATION:  %s, %s:%s\n", func, file, line != nullptr ? line : "");
    }
}

/* An ErrorResponse or NoticeResponse: its fields into a result. */
static ZQresult *parse_error_fields(ZQconn *conn, MessageReader &m, bool is_error)
{
    ZQresult *res = zq_make_empty_result(is_error ? ZQRES_FATAL_ERROR : ZQRES_NONFATAL_ERROR);
    if (res == nullptr)
        return nullptr;
    for (;;) {
        int code = m.byte();
        if (m.bad || code == 0)
            break;
        const char *value = m.string();
        if (m.bad)
            break;
        zq_save_message_field(res, char(code), value);
    }
    ZQExpBufferData msg;
    initZQExpBuffer(&msg);
    /* Outside a command a position would point into no statement of ours. */
    const char *query = conn->asyncStatus != ZQASYNC_IDLE ? conn->last_query : nullptr;
    zq_build_error_message(res, conn->verbosity, query, conn->client_encoding, &msg);
    res->errMsg = zq_result_strdup(res, msg.data);
    termZQExpBuffer(&msg);
    return res;
}

static void default_notice_processor(void *, const char *message)
{
    fprintf(stderr, "%s", message);
}

static bool parse_row_description(ZQconn *conn, MessageReader &m)
{
    int nfields = m.int16();
    if (m.bad || nfields < 0 || size_t(nfields) * 19 > m.len - m.pos) {
        zq_conn_fail(conn, "lost synchronization with server: invalid row description\n");
        return false;
    }
    ZQresult *res = zq_make_empty_result(ZQRES_TUPLES_OK);
    auto descs = static_cast<ZQresAttDesc *>(calloc(size_t(nfields > 0 ? nfields : 1), sizeof(ZQresAttDesc)));
    if (res == nullptr || descs == nullptr) {
        ZQclear(res);
        free(descs);
        zq_conn_fail(conn, "out of memory\n");
        return false;
    }
    for (int i = 0; i < nfields; i++) {
        descs[i].name = const_cast<char *>(m.string());
        descs[i].tableid = Oid(m.int32());
        descs[i].columnid = m.int16();
        descs[i].typid = Oid(m.int32());
        descs[i].typlen = m.int16();
        descs[i].atttypmod = m.int32();
        descs[i].format = m.int16();
    }
    if (m.bad) {
        ZQclear(res);
        free(descs);
        zq_conn_fail(conn, "lost synchronization with server: invalid row description\n");
        return false;
    }
    bool ok = zq_set_attributes(res, nfields, descs);
    free(descs);
    if (!ok) {
        ZQclear(res);
        zq_conn_fail(conn, "out of memory\n");
        return false;
    }
    ZQclear(conn->result);
    conn->result = res;
    return true;
}

static bool parse_data_row(ZQconn *conn, MessageReader &m)
{
    ZQresult *res = conn->result;
    int nfields = m.int16();
    if (res == nullptr || res->resultStatus != ZQRES_TUPLES_OK || m.bad || nfields != res->numAttributes) {
        zq_conn_fail(conn, "lost synchronization with server: unexpected data row\n");
        return false;
    }
    ZQresAttValue stackvals[16];
    ZQresAttValue *vals = nfields <= 16 ? stackvals
                                        : static_cast<ZQresAttValue *>(malloc(sizeof(ZQresAttValue) * size_t(nfields)));
    if (vals == nullptr) {
        zq_conn_fail(conn, "out of memory\n");
        return false;
    }
    for (int i = 0; i < nfields; i++) {
        int32_t len = m.int32();
        if (m.bad || len < -1) {
            m.bad = true;
            break;
        }
        vals[i].len = len;
        vals[i].value = const_cast<char *>(len > 0 ? m.bytes(size_t(len)) : "");
    }
    bool ok = !m.bad && m.pos == m.len;
    /* Single-row mode: the row becomes a result of its own, with the statement's columns. */
    if (ok && conn->singleRowMode) {
        ZQresult *row = zq_make_empty_result(ZQRES_SINGLE_TUPLE);
        res = row;
        if (row == nullptr || !zq_set_attributes(row, conn->result->numAttributes, conn->result->attDescs))
            res = nullptr;
        if (res == nullptr)
            ZQclear(row);
    }
    if (ok && (res == nullptr || !zq_add_tuple(res, vals))) {
        if (res != conn->result)
            ZQclear(res);
        if (vals != stackvals)
            free(vals);
        zq_conn_fail(conn, "out of memory for query result\n");
        return false;
    }
    if (vals != stackvals)
        free(vals);
    if (!ok) {
        zq_conn_fail(conn, "lost synchronization with server: invalid data row\n");
        return false;
    }
    if (res != conn->result)
        zq_queue_result(conn, res);
    return true;
}

/* CopyIn/CopyOut/CopyBothResponse: the copy's result with its column formats, and the copy state. */
static bool parse_copy_response(ZQconn *conn, char id, MessageReader &m)
{
    int overall = m.byte();
    int ncols = m.int16();
    if (m.bad || overall > 1 || ncols < 0 || size_t(ncols) * 2 != m.len - m.pos) {
        zq_conn_fail(conn, "lost synchronization with server: invalid copy response\n");
        return false;
    }
    ZQAsyncStatus state = id == 'G' ? ZQASYNC_COPY_IN : id == 'H' ? ZQASYNC_COPY_OUT : ZQASYNC_COPY_BOTH;
    ZQresult *res = zq_make_empty_result(zq_copy_status(state));
    auto descs = static_cast<ZQresAttDesc *>(calloc(size_t(ncols > 0 ? ncols : 1), sizeof(ZQresAttDesc)));
    bool ok = res != nullptr && descs != nullptr;
    for (int i = 0; ok && i < ncols; i++) {
        descs[i].format = m.int16();
        if (descs[i].format < 0 || descs[i].format > 1 || (overall == 0 && descs[i].format != 0)) {
            free(descs);
            ZQclear(res);
            zq_conn_fail(conn, "lost synchronization with server: invalid copy response\n");
            return false;
        }
    }
    ok = ok && zq_set_attributes(res, ncols, descs);
    free(descs);
    if (!ok) {
        ZQclear(res);
        zq_conn_fail(conn, "out of memory\n");
        return false;
    }
    res->binary = overall;
    ZQclear(conn->result);
    conn->result = nullptr;
    conn->asyncStatus = state;
    zq_queue_result(conn, res);
    return true;
}

/* Handles one complete message; false once the connection is bad. */
static bool process_message(ZQconn *conn, char id, MessageReader &m)
{
    switch (id) {
        case 'C': { /* CommandComplete */
            const char *tag = m.string();
            if (m.bad)
                break;
            ZQresult *res = conn->result;
            conn->result = nullptr;
            if (res == nullptr)
                res = zq_make_empty_result(ZQRES_COMMAND_OK);
            if (res == nullptr) {
                zq_conn_fail(conn, "out of memory\n");
                return false;
            }
            zq_set_cmd_status(res, tag);
            zq_queue_result(conn, res);
            /* A sender that ends the stream completes the command without a CopyDone: the copy is over. */
            if (conn->asyncStatus == ZQASYNC_COPY_OUT || conn->asyncStatus == ZQASYNC_COPY_BOTH)
                conn->asyncStatus = ZQASYNC_BUSY;
            return true;
        }
        case 'E': { /* ErrorResponse */
            ZQresult *res = parse_error_fields(conn, m, true);
            ZQclear(conn->result);
            conn->result = nullptr;
            if (res != nullptr) {
                resetZQExpBuffer(&conn->errorMessage);
                appendZQExpBufferStr(&conn->errorMessage, res->errMsg);
                const char *state = ZQresultErrorField(res, 'C');
                snprintf(conn->last_sqlstate, sizeof(conn->last_sqlstate), "%s", state != nullptr ? state : "");
                const char *severity = ZQresultErrorField(res, 'S');
                if (severity != nullptr && (strcmp(severity, "FATAL") == 0 || strcmp(severity, "PANIC") == 0)) {
                    /* The server goes away after this: the failure that follows reports it. */
                    ZQresult *copy = zq_make_empty_result(ZQRES_FATAL_ERROR);
                    if (copy != nullptr) {
                        copy->errMsg = zq_result_strdup(copy, res->errMsg);
                        copy_message_fields(copy, res);
                    }
                    ZQclear(conn->fatal_result);
                    conn->fatal_result = copy;
                }
            }
            /* An error ends a copy; what follows up to ReadyForQuery is an ordinary command's end. */
            if (zq_in_copy(conn))
                conn->asyncStatus = ZQASYNC_BUSY;
            if (conn->asyncStatus == ZQASYNC_IDLE) {
                /* Outside a command (the server is going away): keep the text only. */
                ZQclear(res);
            } else {
                zq_queue_result(conn, res);
            }
            return true;
        }
        case 'N': { /* NoticeResponse */
            ZQresult *res = parse_error_fields(conn, m, false);
            if (res != nullptr) {
                ZQnoticeProcessor proc = conn->noticeProc != nullptr ? conn->noticeProc : default_notice_processor;
                proc(conn->noticeArg, res->errMsg);
                ZQclear(res);
            }
            return true;
        }
        case 'Z': { /* ReadyForQuery */
            int status = m.byte();
            if (m.bad)
                break;
            switch (status) {
                case 'I':
                    conn->xactStatus = ZQTRANS_IDLE;
                    break;
                case 'T':
                    conn->xactStatus = ZQTRANS_INTRANS;
                    break;
                case 'E':
                    conn->xactStatus = ZQTRANS_INERROR;
                    break;
                default:
                    conn->xactStatus = ZQTRANS_UNKNOWN;
                    break;
            }
            /* A row description no command completed (a statement's Describe) is the result. */
            if (conn->result != nullptr) {
                zq_queue_result(conn, conn->result);
                conn->result = nullptr;
            }
            conn->asyncStatus = ZQASYNC_IDLE;
            conn->ready_seen = true;
            return true;
        }
        case 'I': /* EmptyQueryResponse */
            zq_queue_result(conn, zq_make_empty_result(ZQRES_EMPTY_QUERY));
            return true;
        case 'T': /* RowDescription */
            return parse_row_description(conn, m);
        case 'D': /* DataRow */
            return parse_data_row(conn, m);
        case 'S': { /* ParameterStatus */
            const char *name = m.string();
            const char *value = m.string();
            if (m.bad)
                break;
            zq_save_parameter(conn, name, value);
            return true;
        }
        case 'K': /* BackendKeyData */
            conn->be_pid = m.int32();
            conn->be_key = m.int32();
            if (m.bad)
                break;
            return true;
        case 'A': { /* NotificationResponse */
            int pid = m.int32();
            const char *channel = m.string();
            const char *payload = m.string();
            if (m.bad)
                break;
            size_t clen = strlen(channel) + 1, plen = strlen(payload) + 1;
            auto n = static_cast<ZQnotify *>(malloc(sizeof(ZQnotify) + clen + plen));
            if (n == nullptr)
                return true;
            n->relname = reinterpret_cast<char *>(n + 1);
            n->extra = n->relname + clen;
            memcpy(n->relname, channel, clen);
            memcpy(n->extra, payload, plen);
            n->be_pid = pid;
            n->next = nullptr;
            if (conn->notify_tail != nullptr)
                conn->notify_tail->next = n;
            else
                conn->notify_head = n;
            conn->notify_tail = n;
            return true;
        }
        case 'R': { /* Authentication request: answered by the connection start-up */
            conn->auth_code = m.int32();
            if (m.bad)
                break;
            if (conn->auth_code == 5) {
                const char *salt = m.bytes(4);
                if (salt == nullptr)
                    break;
                memcpy(conn->auth_salt, salt, 4);
            }
            /* A GSSAPI continuation: the rest of the body is the server's token. */
            free(conn->auth_data);
            conn->auth_data = nullptr;
            conn->auth_data_len = 0;
            if (conn->auth_code == 8 && m.len > m.pos) {
                size_t n = m.len - m.pos;
                conn->auth_data = static_cast<char *>(malloc(n));
                if (conn->auth_data == nullptr) {
                    zq_conn_fail(conn, "out of memory\n");
                    return false;
                }
                memcpy(conn->auth_data, m.bytes(n), n);
                conn->auth_data_len = n;
            }
            conn->auth_pending = true;
            return true;
        }
        case 'V': { /* FunctionCallResponse: the value of a fast-path call */
            int32_t len = m.int32();
            if (m.bad || len < -1)
                break;
            const char *value = len > 0 ? m.bytes(size_t(len)) : nullptr;
            if (m.bad)
                break;
            free(conn->fn_result);
            conn->fn_result = nullptr;
            conn->fn_result_len = len;
            conn->fn_result_received = true;
            if (len >= 0) {
                conn->fn_result = static_cast<char *>(malloc(size_t(len) + 1));
                if (conn->fn_result == nullptr) {
                    zq_conn_fail(conn, "out of memory\n");
                    return false;
                }
                if (len > 0)
                    memcpy(conn->fn_result, value, size_t(len));
                conn->fn_result[len] = '\0';
            }
            return true;
        }
        case '1': { /* ParseComplete: the result of a prepare */
            ZQresult *res = zq_make_empty_result(ZQRES_COMMAND_OK);
            zq_queue_result(conn, res);
            return true;
        }
        case '2': /* BindComplete */
        case '3': /* CloseComplete */
        case 'n': /* NoData */
        case 's': /* PortalSuspended */
        case 't': /* ParameterDescription */
            return true;
        case 'G':   /* CopyInResponse */
        case 'H':   /* CopyOutResponse */
        case 'W':   /* CopyBothResponse */
            return parse_copy_response(conn, id, m);
        case 'c': /* CopyDone: the server has no more data */
            if (conn->asyncStatus == ZQASYNC_COPY_OUT) {
                conn->asyncStatus = ZQASYNC_BUSY;
                return true;
            }
            if (conn->asyncStatus == ZQASYNC_COPY_BOTH) {
                conn->asyncStatus = ZQASYNC_COPY_IN;
                return true;
            }
            zq_conn_fail(conn, "lost synchronization with server: unexpected copy end\n");
            return false;
        case 'd': /* CopyData outside a copy to us (inside one ZQgetCopyData takes it) */
            zq_conn_fail(conn, "lost synchronization with server: unexpected copy data\n");
            return false;
        default:
            zq_conn_fail(conn, "unexpected message type 0x%02X from the server\n", static_cast<unsigned char>(id));
            return false;
    }
    zq_conn_fail(conn, "lost synchronization with server: malformed message of type \"%c\"\n", id);
    return false;
}

int zq_peek_message(ZQconn *conn, char *id, uint32_t *len)
{
    size_t avail = conn->inEnd - conn->inStart;
    if (avail < 5)
        return 0;
    const char *p = conn->inBuffer + conn->inStart;
    *id = p[0];
    memcpy(len, p + 1, 4);
    *len = ntohl(*len);
    if (*len < 4 || *len > ZQ_MAX_MESSAGE || (small_message_type(*id) && *len > ZQ_MAX_SMALL_MESSAGE)) {
        zq_conn_fail(conn, "lost synchronization with server: got message type \"%c\", length %u\n", *id, *len);
        return -1;
    }
    /*
     * The rest is waited for. The buffer grows only as bytes arrive (zq_read_data doubles it), never to the
     * length the message claims, so a lying server cannot make the client allocate.
     */
    return avail < size_t(*len) + 1 ? 0 : 1;
}

bool zq_parse_input(ZQconn *conn, bool stop_at_copy_end)
{
    while (conn->sock >= 0) {
        char id;
        uint32_t len;
        int whole = zq_peek_message(conn, &id, &len);
        if (whole < 0)
            return false;
        if (whole == 0)
            return true;
        const char *p = conn->inBuffer + conn->inStart;
        /* Copy data to us waits for ZQgetCopyData. */
        if (id == 'd' && (conn->asyncStatus == ZQASYNC_COPY_OUT || conn->asyncStatus == ZQASYNC_COPY_BOTH))
            return true;
        MessageReader m{p + 5, size_t(len) - 4};
        conn->inStart += size_t(len) + 1;
        bool was_receiving = conn->asyncStatus == ZQASYNC_COPY_OUT || conn->asyncStatus == ZQASYNC_COPY_BOTH;
        if (!process_message(conn, id, m))
            return false;
        /*
         * A copy starts: its state is the caller's to see before anything after it is read, even when the
         * server's error ending the copy is already in the buffer (it becomes the copy's result).
         */
        if (id == 'G' || id == 'H' || id == 'W')
            return true;
        /*
         * A copy's reader sees its end before a copy that follows at once (a base backup's next stream), and
         * before the command's end takes the connection to idle (a sender that completes the stream and is
         * ready at once): whatever ended the copy to us, the reader is told first.
         */
        if (stop_at_copy_end && was_receiving && conn->asyncStatus != ZQASYNC_COPY_OUT &&
            conn->asyncStatus != ZQASYNC_COPY_BOTH)
            return true;
    }
    return false;
}
