/*
 * The log collector: the process that reads every server process's log
 * output from one pipe and writes it to the log files, and what the other
 * processes see of it (whether their standard error goes into its pipe, the
 * chunk format on that pipe). SysLogger_Start is called by the supervisor.
 */
#pragma once

#include "c.h"

#include <climits>
#include <cstdint>

/*
 * A chunk on the collector's pipe: two zero bytes, the payload length
 * (uint16), the writer's pid (int32), a flag byte, then the payload; all in
 * native byte order. The flag is 'f'/'t' for plain text ('t' marks the last
 * chunk of a message) and 'F'/'T' for CSV. A chunk is at most PIPE_BUF
 * bytes, so that each write is atomic and chunks of concurrent writers never
 * interleave.
 */
#define PIPE_CHUNK_SIZE PIPE_BUF
#define PIPE_HEADER_SIZE 9
#define PIPE_MAX_PAYLOAD ((int) (PIPE_CHUNK_SIZE - PIPE_HEADER_SIZE))

struct PipeProtoHeader {
    char nuls[2];
    uint16 len;
    int32 pid;
    char is_last;
};
static_assert(offsetof(PipeProtoHeader, is_last) == PIPE_HEADER_SIZE - 1,
              "the pipe chunk header is 9 bytes without padding");

/* True once the supervisor has sent standard error into the collector's pipe. */
extern bool redirection_done;
/* True in the log collector process itself. */
extern bool am_syslogger;

/* Appends a message to the current log file of the given destination (1 or 8). */
void write_syslogger_file(const char *buffer, int count, int destination);

/* logging_collector and the log file parameters. */
#include "guc_vars/qxmaster/syslogger.h"

/* The collector's pipe: read end [0], write end [1]; -1 when closed. Made once, outlives collector restarts. */
extern int syslogPipe[2];
/* The time that names the first log file; set by SysLogger_Start before the fork. */
extern int64 first_syslogger_file_time;

/* In the supervisor: starts the collector when logging_collector is on; its pid, or 0. */
int SysLogger_Start();
/* The collector's body: reads the pipe until every writer has closed it, then exits 0. */
qx_attribute_noreturn void SysLoggerMain(int argc, char *argv[]);

/*
 * The log file name for a time: log_directory "/" log_filename expanded in
 * the log time zone; with suffix (".csv") a trailing ".log" is replaced by
 * it, any other name gets it appended. palloc'd.
 */
char *logfile_getname(int64 timestamp, const char *suffix);
