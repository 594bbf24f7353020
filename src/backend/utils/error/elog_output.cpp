/*
 * Output of finished reports: the server-log text (line prefix, CSV
 * records, syslog, the collector pipe, the console) and the error or notice
 * message sent to the client in its protocol's layout.
 *
 * Nothing here raises a report: log writes ignore their results, because a
 * failure to log must never turn into another report to log.
 */
#include "corvex.h"

#include "access/xact.h"
#include "lib/stringinfo.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "libzq/zqformat.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "qxmaster/syslogger.h"
#include "qxtime.h"
#include "storage/proc.h"
#include "tcop/dest.h"
#include "utils/elog_internal.h"
#include "utils/log_params.h"
#include "utils/ps_status.h"

#include <cctype>
#include <ctime>
#include <fcntl.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#define FORMATTED_TS_LEN 128
static char formatted_start_time[FORMATTED_TS_LEN];
static char formatted_log_time[FORMATTED_TS_LEN];

/* Longest syslog line we send; longer texts go in numbered pieces. */
#define QX_SYSLOG_LIMIT 900

static bool openlog_done = false;
static char *syslog_state_ident = nullptr;
static int syslog_state_facility = LOG_LOCAL0;

/*
 * Formats the time t for the log, in the log's time zone. Reports raised
 * before the zones are set up use UTC.
 */
static void format_log_timestamp(char *buf, size_t buflen, const char *fmt, time_t t)
{
    EpochSeconds stamp = (EpochSeconds) t;
    const BrokenDownTime *tm =
        log_timezone != nullptr ? qx_localtime(&stamp, log_timezone) : qx_gmtime(&stamp);
    if (tm == nullptr || qx_strftime(buf, buflen, fmt, tm) == 0)
        buf[0] = '\0';
}

/* The current time with milliseconds, into formatted_log_time. */
static void setup_formatted_log_time()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    /* Five blanks after the seconds: the milliseconds go over four of them. */
    format_log_timestamp(formatted_log_time, FORMATTED_TS_LEN, "%Y-%m-%d %H:%M:%S     %Z",
                         tv.tv_sec);
    char msbuf[8];
    snprintf(msbuf, sizeof(msbuf), ".%03d", (int) (tv.tv_usec / 1000));
    if (strlen(formatted_log_time) >= 19 + 4)
        memcpy(formatted_log_time + 19, msbuf, 4);
}

static void setup_formatted_start_time()
{
    format_log_timestamp(formatted_start_time, FORMATTED_TS_LEN, "%Y-%m-%d %H:%M:%S %Z",
                         (time_t) MyStartTime);
}

/* Copies str, following every newline by a tab so continuation lines stand out. */
static void append_with_tabs(StringInfo buf, const char *str)
{
    char ch;
    while ((ch = *str++) != '\0') {
        appendStringInfoCharMacro(buf, ch);
        if (ch == '\n')
            appendStringInfoCharMacro(buf, '\t');
    }
}

/* A CSV text column: the text in double quotes, inner quotes doubled; nothing for null. */
static void appendCSVLiteral(StringInfo buf, const char *data)
{
    if (data == nullptr)
        return;
    appendStringInfoCharMacro(buf, '"');
    for (const char *p = data; *p; p++) {
        if (*p == '"')
            appendStringInfoCharMacro(buf, '"');
        appendStringInfoCharMacro(buf, *p);
    }
    appendStringInfoCharMacro(buf, '"');
}

/* The counter rule shared by the prefix and the CSV writer. */
struct LineCounter {
    long number = 0;
    int pid = 0;

    long next()
    {
        if (pid != MyProcPid) {
            /* A new process (a forked child): its own count and start time. */
            number = 0;
            pid = MyProcPid;
            formatted_start_time[0] = '\0';
        }
        return ++number;
    }
};

static LineCounter prefix_lines;
static LineCounter csv_lines;

/*
 * Names that come from the client (user, database, host, application) go
 * through append_with_tabs like the message: a newline in one must not be
 * able to start what looks like a log line of its own.
 */
void log_line_prefix(StringInfo buf, ErrorData *edata)
{
    long line_number = prefix_lines.next();

    if (Log_line_prefix == nullptr)
        return;

    const char *format = Log_line_prefix;
    int format_len = (int) strlen(format);
    for (int i = 0; i < format_len; i++) {
        if (format[i] != '%') {
            appendStringInfoChar(buf, format[i]);
            continue;
        }
        /* A "%" at the very end is dropped. */
        if (++i >= format_len)
            break;

        switch (format[i]) {
            case 'a':
                if (MyProcPort != nullptr) {
                    const char *appname = application_name;
                    if (appname == nullptr || *appname == '\0')
                        appname = "[unknown]";
                    append_with_tabs(buf, appname);
                }
                break;
            case 'u':
                if (MyProcPort != nullptr) {
                    const char *username = MyProcPort->user;
                    if (username == nullptr || *username == '\0')
                        username = "[unknown]";
                    append_with_tabs(buf, username);
                }
                break;
            case 'd':
                if (MyProcPort != nullptr) {
                    const char *dbname = MyProcPort->database;
                    if (dbname == nullptr || *dbname == '\0')
                        dbname = "[unknown]";
                    append_with_tabs(buf, dbname);
                }
                break;
            case 'c':
                appendStringInfo(buf, "%lx.%x", (long) MyStartTime, (unsigned) MyProcPid);
                break;
            case 'p':
                appendStringInfo(buf, "%d", MyProcPid);
                break;
            case 'l':
                appendStringInfo(buf, "%ld", line_number);
                break;
            case 'm':
                setup_formatted_log_time();
                appendStringInfoString(buf, formatted_log_time);
                break;
            case 't': {
                char strfbuf[FORMATTED_TS_LEN];
                format_log_timestamp(strfbuf, sizeof(strfbuf), "%Y-%m-%d %H:%M:%S %Z",
                                     time(nullptr));
                appendStringInfoString(buf, strfbuf);
                break;
            }
            case 's':
                if (formatted_start_time[0] == '\0')
                    setup_formatted_start_time();
                appendStringInfoString(buf, formatted_start_time);
                break;
            case 'i':
                if (MyProcPort != nullptr) {
                    int displen;
                    const char *psdisp = get_ps_display(&displen);
                    appendBinaryStringInfo(buf, psdisp, displen);
                }
                break;
            case 'r':
                if (MyProcPort != nullptr && MyProcPort->remote_host_text != nullptr) {
                    append_with_tabs(buf, MyProcPort->remote_host_text);
                    if (MyProcPort->remote_port_text != nullptr && MyProcPort->remote_port_text[0] != '\0') {
                        appendStringInfoChar(buf, '(');
                        append_with_tabs(buf, MyProcPort->remote_port_text);
                        appendStringInfoChar(buf, ')');
                    }
                }
                break;
            case 'h':
                if (MyProcPort != nullptr && MyProcPort->remote_host_text != nullptr)
                    append_with_tabs(buf, MyProcPort->remote_host_text);
                break;
            case 'q':
                /* Whatever follows is for sessions only. */
                if (MyProcPort == nullptr)
                    return;
                break;
            case 'v':
                if (MyProc != nullptr && MyProc->backendNumber != InvalidBackendId)
                    appendStringInfo(buf, "%d/%u", MyProc->backendNumber, MyProc->localXid);
                break;
            case 'x':
                appendStringInfo(buf, "%u", GetTopTransactionIdIfAny());
                break;
            case 'e':
                appendStringInfoString(buf, unpack_sql_state(edata->sqlstate));
                break;
            case '%':
                appendStringInfoChar(buf, '%');
                break;
            default:
                /* An unknown escape produces nothing. */
                break;
        }
    }
}

/* Whether the current statement's text goes along with this report. */
static bool statement_is_logged(const ErrorData *edata)
{
    return is_log_level_output(edata->level, log_min_error_statement) &&
           debug_query_string != nullptr && !edata->hide_statement;
}

void write_csvlog(ErrorData *edata)
{
    StringInfoData buf;
    long line_number = csv_lines.next();

    initStringInfo(&buf);

    /* 1: log time, shared with the plain text of the same report when it has one. */
    if (formatted_log_time[0] == '\0')
        setup_formatted_log_time();
    appendStringInfoString(&buf, formatted_log_time);
    appendStringInfoChar(&buf, ',');

    /* 2, 3: user and database */
    if (MyProcPort != nullptr)
        appendCSVLiteral(&buf, MyProcPort->user);
    appendStringInfoChar(&buf, ',');
    if (MyProcPort != nullptr)
        appendCSVLiteral(&buf, MyProcPort->database);
    appendStringInfoChar(&buf, ',');

    /* 4: process */
    if (MyProcPid != 0)
        appendStringInfo(&buf, "%d", MyProcPid);
    appendStringInfoChar(&buf, ',');

    /*
     * 5: client host and port. Escaped like every other text column: a host
     * name is outside data and must not be able to end the column.
     */
    if (MyProcPort != nullptr && MyProcPort->remote_host_text != nullptr) {
        StringInfoData hostbuf;
        initStringInfo(&hostbuf);
        appendStringInfoString(&hostbuf, MyProcPort->remote_host_text);
        if (MyProcPort->remote_port_text != nullptr && MyProcPort->remote_port_text[0] != '\0') {
            appendStringInfoChar(&hostbuf, ':');
            appendStringInfoString(&hostbuf, MyProcPort->remote_port_text);
        }
        appendCSVLiteral(&buf, hostbuf.data);
        pfree(hostbuf.data);
    }
    appendStringInfoChar(&buf, ',');

    /* 6, 7: session identifier and line number */
    appendStringInfo(&buf, "%lx.%x", (long) MyStartTime, (unsigned) MyProcPid);
    appendStringInfoChar(&buf, ',');
    appendStringInfo(&buf, "%ld", line_number);
    appendStringInfoChar(&buf, ',');

    /* 8: command tag of the process title */
    if (MyProcPort != nullptr) {
        int displen;
        const char *psdisp = get_ps_display(&displen);
        StringInfoData msgbuf;
        initStringInfo(&msgbuf);
        appendBinaryStringInfo(&msgbuf, psdisp, displen);
        appendCSVLiteral(&buf, msgbuf.data);
        pfree(msgbuf.data);
    }
    appendStringInfoChar(&buf, ',');

    /* 9: process start time */
    if (formatted_start_time[0] == '\0')
        setup_formatted_start_time();
    appendStringInfoString(&buf, formatted_start_time);
    appendStringInfoChar(&buf, ',');

    /* 10, 11: virtual and top-level transaction identifiers */
    if (MyProc != nullptr && MyProc->backendNumber != InvalidBackendId)
        appendStringInfo(&buf, "%d/%u", MyProc->backendNumber, MyProc->localXid);
    appendStringInfoChar(&buf, ',');
    appendStringInfo(&buf, "%u", GetTopTransactionIdIfAny());
    appendStringInfoChar(&buf, ',');

    /* 12, 13: level and SQLSTATE */
    appendStringInfoString(&buf, error_severity(edata->level));
    appendStringInfoChar(&buf, ',');
    appendStringInfoString(&buf, unpack_sql_state(edata->sqlstate));
    appendStringInfoChar(&buf, ',');

    /* 14 to 17: message, detail, hint, internal query */
    appendCSVLiteral(&buf, edata->message);
    appendStringInfoChar(&buf, ',');
    appendCSVLiteral(&buf, edata->detail_log != nullptr ? edata->detail_log : edata->detail);
    appendStringInfoChar(&buf, ',');
    appendCSVLiteral(&buf, edata->hint);
    appendStringInfoChar(&buf, ',');
    appendCSVLiteral(&buf, edata->internal_query);
    appendStringInfoChar(&buf, ',');

    /* 18: internal position */
    if (edata->internal_pos > 0 && edata->internal_query != nullptr)
        appendStringInfo(&buf, "%d", edata->internal_pos);
    appendStringInfoChar(&buf, ',');

    /* 19: context */
    appendCSVLiteral(&buf, edata->context);
    appendStringInfoChar(&buf, ',');

    /* 20, 21: statement and cursor position */
    bool print_stmt = statement_is_logged(edata);
    if (print_stmt)
        appendCSVLiteral(&buf, debug_query_string);
    appendStringInfoChar(&buf, ',');
    if (print_stmt && edata->cursor_pos > 0)
        appendStringInfo(&buf, "%d", edata->cursor_pos);
    appendStringInfoChar(&buf, ',');

    /* 22: location */
    if (Log_error_verbosity >= QXERROR_VERBOSE) {
        StringInfoData msgbuf;
        initStringInfo(&msgbuf);
        if (edata->function != nullptr && edata->file != nullptr)
            appendStringInfo(&msgbuf, "%s, %s:%d", edata->function, edata->file, edata->line);
        else if (edata->file != nullptr)
            appendStringInfo(&msgbuf, "%s:%d", edata->file, edata->line);
        appendCSVLiteral(&buf, msgbuf.data);
        pfree(msgbuf.data);
    }
    appendStringInfoChar(&buf, ',');

    /* 23: application name */
    if (application_name != nullptr)
        appendCSVLiteral(&buf, application_name);

    appendStringInfoChar(&buf, '\n');

    if (am_syslogger)
        write_syslogger_file(buf.data, buf.len, LOG_DESTINATION_CSVLOG);
    else
        write_pipe_chunks(buf.data, buf.len, LOG_DESTINATION_CSVLOG);

    pfree(buf.data);
}

void set_syslog_parameters(const char *ident, int facility)
{
    if (syslog_state_ident != nullptr && strcmp(syslog_state_ident, ident) == 0 &&
        syslog_state_facility == facility)
        return;

    if (openlog_done) {
        closelog();
        openlog_done = false;
    }
    free(syslog_state_ident);
    /* When the copy fails the default ident is used. */
    syslog_state_ident = strdup(ident);
    syslog_state_facility = facility;
}

void write_syslog(int level, const char *line)
{
    static unsigned long seq = 0;

    if (!openlog_done) {
        openlog(syslog_state_ident != nullptr ? syslog_state_ident : "corvex",
                LOG_PID | LOG_NDELAY | LOG_NOWAIT, syslog_state_facility);
        openlog_done = true;
    }

    /* The sequence number lets a reader spot lines that syslog dropped. */
    seq++;

    int len = (int) strlen(line);
    if (len <= QX_SYSLOG_LIMIT && strchr(line, '\n') == nullptr) {
        syslog(level, "[%lu] %s", seq, line);
        return;
    }

    int chunk_nr = 0;
    while (len > 0) {
        char buf[QX_SYSLOG_LIMIT + 1];

        /* A newline between pieces is not sent. */
        if (line[0] == '\n') {
            line++;
            len--;
            continue;
        }

        const char *nlpos = strchr(line, '\n');
        int buflen = nlpos != nullptr ? (int) (nlpos - line) : len;
        buflen = Min(buflen, QX_SYSLOG_LIMIT);
        memcpy(buf, line, buflen);
        buf[buflen] = '\0';

        /* Never split a character. */
        buflen = qx_mbcliplen(buf, buflen, buflen);
        if (buflen <= 0)
            return;
        buf[buflen] = '\0';

        /* Prefer to split at a word boundary. */
        if (line[buflen] != '\0' && !isspace((unsigned char) line[buflen])) {
            int i = buflen - 1;
            while (i >= 0 && !isspace((unsigned char) buf[i]))
                i--;
            if (i > 0) {
                buflen = i;
                buf[i] = '\0';
            }
        }

        chunk_nr++;
        syslog(level, "[%lu-%d] %s", seq, chunk_nr, buf);
        line += buflen;
        len -= buflen;
    }
}

void write_pipe_chunks(const char *data, int len, int dest)
{
    char chunk[PIPE_CHUNK_SIZE];
    const int fd = STDERR_FILENO;
    const char more = dest == LOG_DESTINATION_CSVLOG ? 'F' : 'f';
    const char last = dest == LOG_DESTINATION_CSVLOG ? 'T' : 't';
    int32 pid = MyProcPid;
    ssize_t rc;

    chunk[0] = '\0';
    chunk[1] = '\0';
    memcpy(chunk + 4, &pid, sizeof(pid));

    /* Each chunk goes in one write of at most PIPE_BUF bytes, which is atomic. */
    while (len > PIPE_MAX_PAYLOAD) {
        uint16 n = (uint16) PIPE_MAX_PAYLOAD;
        memcpy(chunk + 2, &n, sizeof(n));
        chunk[8] = more;
        memcpy(chunk + PIPE_HEADER_SIZE, data, PIPE_MAX_PAYLOAD);
        rc = write(fd, chunk, PIPE_CHUNK_SIZE);
        (void) rc;
        data += PIPE_MAX_PAYLOAD;
        len -= PIPE_MAX_PAYLOAD;
    }

    uint16 n = (uint16) len;
    memcpy(chunk + 2, &n, sizeof(n));
    chunk[8] = last;
    memcpy(chunk + PIPE_HEADER_SIZE, data, len);
    rc = write(fd, chunk, PIPE_HEADER_SIZE + len);
    (void) rc;
}

void write_console(const char *line, int len)
{
    ssize_t rc = write(STDERR_FILENO, line, len);
    (void) rc;
}

static int syslog_priority(int elevel)
{
    switch (elevel) {
        case DEBUG5:
        case DEBUG4:
        case DEBUG3:
        case DEBUG2:
        case DEBUG1:
            return LOG_DEBUG;
        case LOG:
        case COMMERROR:
        case INFO:
            return LOG_INFO;
        case NOTICE:
        case WARNING:
            return LOG_NOTICE;
        case ERROR:
            return LOG_WARNING;
        case FATAL:
            return LOG_ERR;
        case PANIC:
        default:
            return LOG_CRIT;
    }
}

/* One more line of the report: the prefix, the label, the text (tabbed), a newline. */
static void append_report_line(StringInfo buf, ErrorData *edata, const char *label,
                               const char *text)
{
    log_line_prefix(buf, edata);
    appendStringInfoString(buf, label);
    append_with_tabs(buf, text);
    appendStringInfoChar(buf, '\n');
}

void send_message_to_server_log(ErrorData *edata)
{
    StringInfoData buf;

    initStringInfo(&buf);
    formatted_log_time[0] = '\0';

    log_line_prefix(&buf, edata);
    appendStringInfo(&buf, "%s:  ", error_severity(edata->level));
    if (Log_error_verbosity >= QXERROR_VERBOSE)
        appendStringInfo(&buf, "%s: ", unpack_sql_state(edata->sqlstate));
    append_with_tabs(&buf, edata->message != nullptr ? edata->message : "missing error text");
    if (edata->cursor_pos > 0)
        appendStringInfo(&buf, " at character %d", edata->cursor_pos);
    else if (edata->internal_pos > 0)
        appendStringInfo(&buf, " at character %d", edata->internal_pos);
    appendStringInfoChar(&buf, '\n');

    if (Log_error_verbosity >= QXERROR_DEFAULT) {
        if (edata->detail_log != nullptr)
            append_report_line(&buf, edata, "DETAIL:  ", edata->detail_log);
        else if (edata->detail != nullptr)
            append_report_line(&buf, edata, "DETAIL:  ", edata->detail);
        if (edata->hint != nullptr)
            append_report_line(&buf, edata, "HINT:  ", edata->hint);
        if (edata->internal_query != nullptr)
            append_report_line(&buf, edata, "QUERY:  ", edata->internal_query);
        if (edata->context != nullptr)
            append_report_line(&buf, edata, "CONTEXT:  ", edata->context);
        if (Log_error_verbosity >= QXERROR_VERBOSE) {
            if (edata->function != nullptr && edata->file != nullptr) {
                log_line_prefix(&buf, edata);
                appendStringInfo(&buf, "LOCATION:  %s, %s:%d\n", edata->function, edata->file,
                                 edata->line);
            } else if (edata->file != nullptr) {
                log_line_prefix(&buf, edata);
                appendStringInfo(&buf, "LOCATION:  %s:%d\n", edata->file, edata->line);
            }
        }
    }

    if (statement_is_logged(edata))
        append_report_line(&buf, edata, "STATEMENT:  ", debug_query_string);

    if (Log_destination & LOG_DESTINATION_SYSLOG)
        write_syslog(syslog_priority(edata->level), buf.data);

    bool wrote_stderr = false;
    if ((Log_destination & LOG_DESTINATION_STDERR) || whereToSendOutput == DestDebug) {
        if (redirection_done && !am_syslogger)
            write_pipe_chunks(buf.data, buf.len, LOG_DESTINATION_STDERR);
        else
            write_console(buf.data, buf.len);
        wrote_stderr = true;
    }

    if (am_syslogger)
        write_syslogger_file(buf.data, buf.len, LOG_DESTINATION_STDERR);

    if (Log_destination & LOG_DESTINATION_CSVLOG) {
        if (redirection_done || am_syslogger)
            write_csvlog(edata);
        else if (!wrote_stderr)
            /* No collector to take CSV yet: the plain text goes to stderr once. */
            write_console(buf.data, buf.len);
    }

    pfree(buf.data);
}

/* A string of a client message: converted, unless conversion is what keeps failing. */
static void err_sendstring(StringInfo buf, const char *str)
{
    if (in_error_recursion_trouble())
        zq_send_ascii_string(buf, str);
    else
        zq_sendstring(buf, str);
}

void send_message_to_frontend(ErrorData *edata)
{
    StringInfoData msgbuf;

    zq_beginmessage(&msgbuf, edata->level >= ERROR ? 'E' : 'N');

    if (QX_PROTOCOL_MAJOR(FrontendProtocol) >= 3) {
        char tbuf[12];

        zq_sendbyte(&msgbuf, 'S');
        err_sendstring(&msgbuf, error_severity(edata->level));

        zq_sendbyte(&msgbuf, 'C');
        err_sendstring(&msgbuf, unpack_sql_state(edata->sqlstate));

        zq_sendbyte(&msgbuf, 'M');
        err_sendstring(&msgbuf, edata->message != nullptr ? edata->message : "missing error text");

        /* The log-only detail never goes to the client. */
        if (edata->detail != nullptr) {
            zq_sendbyte(&msgbuf, 'D');
            err_sendstring(&msgbuf, edata->detail);
        }
        if (edata->hint != nullptr) {
            zq_sendbyte(&msgbuf, 'H');
            err_sendstring(&msgbuf, edata->hint);
        }
        if (edata->context != nullptr) {
            zq_sendbyte(&msgbuf, 'W');
            err_sendstring(&msgbuf, edata->context);
        }
        if (edata->cursor_pos > 0) {
            snprintf(tbuf, sizeof(tbuf), "%d", edata->cursor_pos);
            zq_sendbyte(&msgbuf, 'P');
            err_sendstring(&msgbuf, tbuf);
        }
        if (edata->internal_pos > 0) {
            snprintf(tbuf, sizeof(tbuf), "%d", edata->internal_pos);
            zq_sendbyte(&msgbuf, 'p');
            err_sendstring(&msgbuf, tbuf);
        }
        if (edata->internal_query != nullptr) {
            zq_sendbyte(&msgbuf, 'q');
            err_sendstring(&msgbuf, edata->internal_query);
        }
        if (edata->file != nullptr) {
            zq_sendbyte(&msgbuf, 'F');
            err_sendstring(&msgbuf, edata->file);
        }
        if (edata->line > 0) {
            snprintf(tbuf, sizeof(tbuf), "%d", edata->line);
            zq_sendbyte(&msgbuf, 'L');
            err_sendstring(&msgbuf, tbuf);
        }
        if (edata->function != nullptr) {
            zq_sendbyte(&msgbuf, 'R');
            err_sendstring(&msgbuf, edata->function);
        }

        zq_sendbyte(&msgbuf, '\0');
    } else {
        /* The old protocols take one line of text. */
        StringInfoData buf;
        initStringInfo(&buf);
        appendStringInfo(&buf, "%s:  ", error_severity(edata->level));
        if (edata->show_function && edata->function != nullptr)
            appendStringInfo(&buf, "%s: ", edata->function);
        appendStringInfoString(&buf,
                               edata->message != nullptr ? edata->message : "missing error text");
        if (edata->cursor_pos > 0)
            appendStringInfo(&buf, " at character %d", edata->cursor_pos);
        else if (edata->internal_pos > 0)
            appendStringInfo(&buf, " at character %d", edata->internal_pos);
        appendStringInfoChar(&buf, '\n');
        err_sendstring(&msgbuf, buf.data);
        pfree(buf.data);
    }

    zq_endmessage(&msgbuf);
    /* The client should see the report at once, not with the next result. */
    zq_flush();
}

void DebugFileOpen()
{
    if (OutputFileName[0] == '\0')
        return;

    /*
     * The file takes every report and statement text of the process, so it
     * is created readable by the server's own account only.
     */
    int fd = open(OutputFileName, O_CREAT | O_APPEND | O_WRONLY, 0600);
    if (fd < 0)
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not open file \"%s\": %m", OutputFileName)));
    bool istty = isatty(fd);
    close(fd);

    if (!freopen(OutputFileName, "a", stderr))
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not reopen file \"%s\" as stderr: %m", OutputFileName)));

    /* A terminal under the supervisor gets standard output as well. */
    if (istty && IsUnderQxmaster) {
        if (!freopen(OutputFileName, "a", stdout))
            ereport(FATAL, (errcode_for_file_access(),
                            errmsg("could not reopen file \"%s\" as stdout: %m", OutputFileName)));
    }
}

void write_stderr(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    fflush(stderr);
    va_end(ap);
}

const char *error_severity(int elevel)
{
    switch (elevel) {
        case DEBUG1:
        case DEBUG2:
        case DEBUG3:
        case DEBUG4:
        case DEBUG5:
            return "DEBUG";
        case LOG:
        case COMMERROR:
            return "LOG";
        case INFO:
            return "INFO";
        case NOTICE:
            return "NOTICE";
        case WARNING:
            return "WARNING";
        case ERROR:
            return "ERROR";
        case FATAL:
            return "FATAL";
        case PANIC:
            return "PANIC";
        default:
            return "???";
    }
}
