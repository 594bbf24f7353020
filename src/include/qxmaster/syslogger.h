/*
 * The log collector as the other server processes see it: whether their
 * standard error goes into its pipe, and the chunk format on that pipe.
 */
#pragma once

#include "c.h"

#include <climits>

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
