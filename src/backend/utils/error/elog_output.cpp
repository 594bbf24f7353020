/*
 * Output of finished reports.
 *
 * TODO(standin): the server-log line formats (log_line_prefix, CSV, syslog,
 * the collector pipe) and the client message layouts replace these plain
 * lines on standard error.
 */
#include "corvex.h"

#include "lib/stringinfo.h"
#include "utils/elog_internal.h"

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

void send_message_to_server_log(ErrorData *edata)
{
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "%s:  %s\n", error_severity(edata->level),
                     edata->message != nullptr ? edata->message : "missing error text");
    const char *detail = edata->detail_log != nullptr ? edata->detail_log : edata->detail;
    if (detail != nullptr)
        appendStringInfo(&buf, "DETAIL:  %s\n", detail);
    if (edata->hint != nullptr)
        appendStringInfo(&buf, "HINT:  %s\n", edata->hint);
    if (edata->context != nullptr)
        appendStringInfo(&buf, "CONTEXT:  %s\n", edata->context);
    fwrite(buf.data, 1, buf.len, stderr);
    fflush(stderr);
    pfree(buf.data);
}

void send_message_to_frontend(ErrorData *)
{
    /* No client connections exist yet. */
}
