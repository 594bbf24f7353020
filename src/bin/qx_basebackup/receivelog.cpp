/*
 * The streaming loop of the replication client programs and the segment
 * files it fills.
 */
#include "corvex_fe.h"

#include "receivelog.h"
#include "streamutil.h"

#include "access/xlog_internal.h"
#include "port/path.h"
#include "replication/stream_messages.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

// The descriptor of the segment being filled, or -1 when none is open. write_wal_data opens it,
// and close_walfile and abandon_walfile set it back to -1. Its file position counts the WAL
// written so far, which both the continuity check and the completeness check rely on, so nothing
// else may move it.
int walfile = -1;

/* The name of the open segment, used in every later message. */
static char current_walfile_name[MAXQXPATH];

int open_walfile(XLogRecPtr startpoint, uint32 timeline, const char *basedir, char *namebuf)
{
    char fn[MAXQXPATH];
    // Timeline 1, xlogid 2 and an xrecoff of 3 * XLogSegSize give 000000010000000200000003. The
    // division drops any offset within the segment.
    snprintf(namebuf, MAXFNAMELEN, "%08X%08X%08X", timeline, startpoint.xlogid, startpoint.xrecoff / XLogSegSize);
    snprintf(fn, sizeof(fn), "%s/%s.partial", basedir, namebuf);

    // Without O_TRUNC an earlier partial file keeps its size, which decides below whether it can
    // be reused or has to be padded.
    int f = open(fn, O_WRONLY | O_CREAT, S_IRUSR | S_IWUSR);
    if (f == -1) {
        fprintf(stderr, "%s: could not open transaction log file \"%s\": %s\n", progname, fn, strerror(errno));
        return -1;
    }

    struct stat statbuf;
    if (fstat(f, &statbuf) != 0) {
        fprintf(stderr, "%s: could not stat transaction log file \"%s\": %s\n", progname, fn, strerror(errno));
        close(f);
        return -1;
    }
    if (statbuf.st_size == XLogSegSize)
        return f; /* an earlier partial segment: overwritten from its start */
    // Only an empty or a full-sized file is accepted. Any other length is left untouched for the
    // user to look into.
    if (statbuf.st_size != 0) {
        fprintf(stderr, "%s: transaction log file \"%s\" has %d bytes, should be 0 or %d\n", progname, fn,
                int(statbuf.st_size), int(XLogSegSize));
        close(f);
        return -1;
    }

    /* Allocated at full size before any WAL goes in, so that a full disk shows now. */
    static const char zerobuf[XLOG_BLCKSZ] = {};
    for (uint32 bytes = 0; bytes < XLogSegSize; bytes += XLOG_BLCKSZ) {
        if (write(f, zerobuf, XLOG_BLCKSZ) != XLOG_BLCKSZ) {
            fprintf(stderr, "%s: could not pad transaction log file \"%s\": %s\n", progname, fn, strerror(errno));
            close(f);
            // A half-padded file must not stay behind, or the size check above would refuse it at
            // the next attempt.
            unlink(fn);
            return -1;
        }
    }
    // Padding leaves the position at the end of the file. WAL has to begin at 0, and the position
    // must again count the WAL bytes written.
    if (lseek(f, 0, SEEK_SET) != 0) {
        fprintf(stderr, "%s: could not seek to beginning of transaction log file \"%s\": %s\n", progname, fn,
                strerror(errno));
        close(f);
        return -1;
    }
    return f;
}

// Flushes and closes the open segment, and gives it its final name if it is full or if
// segment_complete says to treat it so. False means a failure already printed. After a failed seek
// or fsync walfile is still open, and abandon_walfile closes it on the caller's error path.
bool close_walfile(const char *basedir, const char *walname, bool segment_complete)
{
    // The file has its full size from the start, so its length tells nothing about progress; the
    // write position does.
    off_t currpos = lseek(walfile, 0, SEEK_CUR);
    if (currpos == -1) {
        fprintf(stderr, "%s: could not determine seek position in file \"%s\": %s\n", progname, walname,
                strerror(errno));
        return false;
    }
    // The flush comes before the rename, so the data is handed to disk before the file bears a
    // name that FindStreamingStart counts as complete.
    if (fsync(walfile) != 0) {
        fprintf(stderr, "%s: could not fsync file \"%s\": %s\n", progname, walname, strerror(errno));
        return false;
    }
    if (close(walfile) != 0) {
        fprintf(stderr, "%s: could not close file \"%s\": %s\n", progname, walname, strerror(errno));
        // Cleared even though close failed, so that abandon_walfile does not close the same
        // descriptor a second time.
        walfile = -1;
        return false;
    }
    walfile = -1;

    if (currpos == XLogSegSize || segment_complete) {
        char oldfn[MAXQXPATH];
        char newfn[MAXQXPATH];
        snprintf(oldfn, sizeof(oldfn), "%s/%s.partial", basedir, walname);
        snprintf(newfn, sizeof(newfn), "%s/%s", basedir, walname);
        if (rename(oldfn, newfn) != 0) {
            fprintf(stderr, "%s: could not rename file \"%s\": %s\n", progname, walname, strerror(errno));
            return false;
        }
    } else {
        // Leaving a segment partial is a normal outcome of stopping midway, so this path still
        // returns true.
        fprintf(stderr, "%s: not renaming \"%s\", segment is not complete\n", progname, walname);
    }
    return true;
}

/* Closes an open segment without renaming it (end of stream or error). */
static void abandon_walfile()
{
    if (walfile != -1 && close(walfile) != 0)
        fprintf(stderr, "%s: could not close file \"%s\": %s\n", progname, current_walfile_name, strerror(errno));
    walfile = -1;
}

/* The 'r' message: what we have received; nothing flushed or applied is claimed. */
static bool send_status(ZQconn *conn, XLogRecPtr blockpos, int64 now)
{
    // After the type byte come three 8-byte positions at offsets 1, 9 and 17 and the 8-byte send
    // time at 25, making 33 bytes in all.
    char replybuf[1 + STANDBY_REPLY_SIZE];
    replybuf[0] = 'r';
    stream_put_recptr(replybuf + 1, blockpos);
    stream_put_recptr(replybuf + 9, XLogRecPtr{0, 0});
    stream_put_recptr(replybuf + 17, XLogRecPtr{0, 0});
    stream_put_int64(replybuf + 25, now);
    // Flushing at once matters because the loop may go on to wait in select(), with the status
    // still sitting in the output buffer.
    if (ZQputCopyData(conn, replybuf, int(sizeof(replybuf))) <= 0 || ZQflush(conn) != 0) {
        fprintf(stderr, "%s: could not send feedback packet: %s", progname, ZQerrorMessage(conn));
        return false;
    }
    return true;
}

/* The stream must come from the server and timeline the caller started from. */
static bool check_system(ZQconn *conn, uint32 timeline, const char *sysidentifier)
{
    ZQresult *res = ZQexec(conn, "IDENTIFY_SYSTEM");
    if (ZQresultStatus(res) != ZQRES_TUPLES_OK) {
        fprintf(stderr, "%s: could not send replication command \"%s\": %s", progname, "IDENTIFY_SYSTEM",
                ZQerrorMessage(conn));
        ZQclear(res);
        return false;
    }
    if (ZQnfields(res) != 3 || ZQntuples(res) != 1) {
        fprintf(stderr, "%s: could not identify system: got %d rows and %d fields, expected %d rows and %d fields\n",
                progname, ZQntuples(res), ZQnfields(res), 1, 3);
        ZQclear(res);
        return false;
    }
    // Column 0 holds the system identifier and column 1 the timeline. The result is cleared after
    // each comparison, since ZQgetvalue points into it.
    if (strcmp(sysidentifier, ZQgetvalue(res, 0, 0)) != 0) {
        fprintf(stderr, "%s: system identifier does not match between base backup and streaming connection\n",
                progname);
        ZQclear(res);
        return false;
    }
    if (timeline != uint32(strtoul(ZQgetvalue(res, 0, 1), nullptr, 10))) {
        fprintf(stderr, "%s: timeline does not match between base backup and streaming connection\n", progname);
        ZQclear(res);
        return false;
    }
    ZQclear(res);
    return true;
}

// Turns the connection into a two-way copy stream. COPY_BOTH is the only acceptable answer,
// because status messages go out on the same connection that brings the WAL.
static bool start_replication(ZQconn *conn, XLogRecPtr startpos)
{
    char query[128];
    snprintf(query, sizeof(query), "START_REPLICATION %X/%X", startpos.xlogid, startpos.xrecoff);
    ZQresult *res = ZQexec(conn, query);
    if (ZQresultStatus(res) != ZQRES_COPY_BOTH) {
        fprintf(stderr, "%s: could not send replication command \"%s\": %s", progname, "START_REPLICATION",
                ZQresultErrorMessage(res));
        ZQclear(res);
        return false;
    }
    ZQclear(res);
    return true;
}

/*
 * Nothing has come yet: waits for the socket, at the latest until the next
 * status is due, and takes in what arrived. False on a failure (printed).
 */
static bool wait_for_stream(ZQconn *conn, int64 now, int64 last_status, int standby_message_timeout)
{
    fd_set input_mask;
    timeval timeout;
    timeval *timeoutptr = nullptr;
    FD_ZERO(&input_mask);
    FD_SET(ZQsocket(conn), &input_mask);
    if (standby_message_timeout != 0) {
        // The timeout is in milliseconds and the timestamps are in microseconds. With 10000 the
        // target lies 9,999,000 microseconds after the last status. A timeout of 0 skips this
        // block, and the null timeoutptr then waits without limit.
        int64 targettime = last_status + int64(standby_message_timeout - 1) * 1000;
        long secs;
        int usecs;
        localTimestampDifference(now, targettime, &secs, &usecs);
        // With 0 seconds and 400000 microseconds left the wait becomes 1.4 seconds. The minimum
        // keeps an overdue target from turning the loop into a busy one, at the price of a status
        // that may go out slightly late.
        timeout.tv_sec = secs <= 0 ? 1 : secs; /* always at least one second */
        timeout.tv_usec = usecs;
        timeoutptr = &timeout;
    }
    int r = select(ZQsocket(conn) + 1, &input_mask, nullptr, nullptr, timeoutptr);
    // True only tells the caller to go round again, not that data has arrived. The next pass asks
    // stream_stop and checks the status time before it reads.
    if (r == 0 || (r < 0 && errno == EINTR))
        return true; /* time for a status, or a signal to look at */
    if (r < 0) {
        fprintf(stderr, "%s: select() failed: %s\n", progname, strerror(errno));
        return false;
    }
    // This moves the bytes from the socket into the connection's buffer, where ZQgetCopyData looks
    // for them. Without it the socket would stay readable and the loop would spin.
    if (ZQconsumeInput(conn) == 0) {
        fprintf(stderr, "%s: could not receive data from WAL stream: %s", progname, ZQerrorMessage(conn));
        return false;
    }
    return true;
}

// Keepalive messages are skipped, WalData goes to write_wal_data, and Bad ends the stream as an
// error.
enum class StreamMessage { Keepalive, WalData, Bad };

/* What a copy message of r bytes is; a bad one is reported. */
static StreamMessage classify_message(const char *copybuf, int r)
{
    // The first byte is read without a look at r, so the caller has to deal with the results 0, -1
    // and -2 beforehand.
    if (copybuf[0] == 'k') {
        if (r != 1 + PRIMARY_KEEPALIVE_SIZE) {
            fprintf(stderr, "%s: keepalive message has incorrect size %d\n", progname, r);
            return StreamMessage::Bad;
        }
        return StreamMessage::Keepalive;
    }
    if (copybuf[0] != 'w') {
        fprintf(stderr, "%s: unrecognized streaming header: \"%c\"\n", progname, copybuf[0]);
        return StreamMessage::Bad;
    }
    // The type byte and the header must be followed by at least one byte of WAL, so write_wal_data
    // always has something to write.
    if (r < 1 + WAL_DATA_HEADER_SIZE + 1) {
        fprintf(stderr, "%s: streaming header too small: %d\n", progname, r);
        return StreamMessage::Bad;
    }
    return StreamMessage::WalData;
}

// Stopped means that stream_stop agreed right after a segment was closed, so no file is open then.
// After Failed one may still be, and the caller abandons it.
enum class DataOutcome { GoOn, Stopped, Failed };

/*
 * Writes the data of a WAL message of r bytes into the segment files from
 * the position it names, which *blockpos follows; each segment filled is
 * renamed and offered to stream_stop. Failures are reported.
 */
static DataOutcome write_wal_data(const char *copybuf, int r, XLogRecPtr *blockpos, uint32 timeline,
                                  const char *basedir, stream_stop_callback stream_stop)
{
    *blockpos = stream_get_recptr(copybuf + 1);
    // The position within the segment: an xrecoff of 3 * XLogSegSize + 512 gives 512.
    uint32 xlogoff = blockpos->xrecoff % XLogSegSize;
    if (walfile == -1) {
        /* A stream always starts a segment at its beginning. */
        if (xlogoff != 0) {
            fprintf(stderr, "%s: received transaction log record for offset %u with no file open\n", progname,
                    xlogoff);
            return DataOutcome::Failed;
        }
    } else {
        // The data must continue exactly where the last write ended. A higher offset would leave a
        // gap in the segment and a lower one would overwrite WAL already stored, so either is
        // refused.
        off_t filepos = lseek(walfile, 0, SEEK_CUR);
        if (filepos != off_t(xlogoff)) {
            fprintf(stderr, "%s: got WAL data offset %08x, expected %08x\n", progname, xlogoff, unsigned(filepos));
            return DataOutcome::Failed;
        }
    }

    int bytes_left = r - (1 + WAL_DATA_HEADER_SIZE);
    int bytes_written = 0;
    // One message may span segments. If 300 bytes arrive 100 bytes before the end of a segment,
    // the first pass writes 100 and renames the file, and the second writes the other 200 at
    // offset 0 of the next one.
    while (bytes_left > 0) {
        /* A piece never runs past the end of its segment. */
        int bytes_to_write = bytes_left;
        if (uint32(bytes_to_write) > XLogSegSize - xlogoff)
            bytes_to_write = int(XLogSegSize - xlogoff);

        // Opening waits until there is data, so no file is created for a segment that never
        // begins. The position is at a segment start here, both for the first message and after a
        // full segment.
        if (walfile == -1) {
            walfile = open_walfile(*blockpos, timeline, basedir, current_walfile_name);
            if (walfile == -1)
                return DataOutcome::Failed; /* the message is already printed */
        }

        // A short write counts as a failure and is not continued, so the file position and
        // blockpos never drift apart in a stream that goes on.
        if (write(walfile, copybuf + 1 + WAL_DATA_HEADER_SIZE + bytes_written, size_t(bytes_to_write)) !=
            bytes_to_write) {
            fprintf(stderr, "%s: could not write %u bytes to WAL file \"%s\": %s\n", progname,
                    unsigned(bytes_to_write), current_walfile_name, strerror(errno));
            return DataOutcome::Failed;
        }

        bytes_written += bytes_to_write;
        bytes_left -= bytes_to_write;
        *blockpos = XLogRecPtrAdvance(*blockpos, uint32(bytes_to_write));
        xlogoff += uint32(bytes_to_write);

        // The remainder is 0 after a write only when the segment has just been filled.
        // close_walfile is passed false because the file position alone proves completeness. It
        // also resets walfile, which makes the next pass open a new file.
        if (blockpos->xrecoff % XLogSegSize == 0) {
            /* The segment is full: it gets its final name before anything else happens. */
            if (!close_walfile(basedir, current_walfile_name, false))
                return DataOutcome::Failed;
            xlogoff = 0;
            // On a stop, any bytes of this message that belong to the next segment are dropped,
            // and no file is created for them.
            if (stream_stop != nullptr && stream_stop(*blockpos, timeline, true))
                return DataOutcome::Stopped;
        }
    }
    return DataOutcome::GoOn;
}

/* The server ended the copy: its command must have completed, at or after the stop point. */
static bool copy_ended_well(ZQconn *conn, XLogRecPtr blockpos, uint32 timeline, stream_stop_callback stream_stop)
{
    // After the copy data ends, the outcome of START_REPLICATION itself is still to be collected;
    // only COMMAND_OK counts as an orderly end.
    ZQresult *res = ZQgetResult(conn);
    if (ZQresultStatus(res) != ZQRES_COMMAND_OK) {
        fprintf(stderr, "%s: unexpected termination of replication stream: %s", progname, ZQresultErrorMessage(res));
        ZQclear(res);
        return false;
    }
    ZQclear(res);
    // The server may have finished cleanly and yet too early. Without a callback there is no stop
    // point to miss, and any orderly end is accepted.
    if (stream_stop != nullptr && !stream_stop(blockpos, timeline, false)) {
        fprintf(stderr, "%s: replication stream was terminated before stop point\n", progname);
        return false;
    }
    return true;
}

// Streams from startpos until stream_stop agrees, the server ends the copy, or something fails.
// True means an orderly end and false a failure already printed. The connection stays the caller's
// to close. startpos should be a segment boundary, because write_wal_data refuses to open a file
// in the middle of one. rename_partial matters only when the stop comes with a segment still open.
bool ReceiveXlogStream(ZQconn *conn, XLogRecPtr startpos, uint32 timeline, const char *sysidentifier,
                       const char *basedir, stream_stop_callback stream_stop, int standby_message_timeout,
                       bool rename_partial)
{
    char *copybuf = nullptr;

    if (sysidentifier != nullptr && !check_system(conn, timeline, sysidentifier))
        return false;
    if (!start_replication(conn, startpos))
        return false;

    // A time so far in the past that the timeout has run out on the first pass. That first status
    // reports 0/0, since blockpos is set only by WAL data.
    int64 last_status = -1;
    XLogRecPtr blockpos = {0, 0};
    for (;;) {
        // The message of the previous pass is released here in one place, which covers each path
        // that continues the loop.
        if (copybuf != nullptr) {
            ZQfreemem(copybuf);
            copybuf = nullptr;
        }

        // Asked before anything is read, so a stop is noticed even when no WAL arrives. Until the
        // first data comes the callback is given 0/0 and not startpos.
        if (stream_stop != nullptr && stream_stop(blockpos, timeline, false)) {
            if (walfile != -1 && !close_walfile(basedir, current_walfile_name, rename_partial))
                goto error; /* the message is already printed */
            return true;
        }

        /* Status goes out on time; the first pass always sends one. */
        int64 now = localGetCurrentTimestamp();
        if (standby_message_timeout > 0 &&
            localTimestampDifferenceExceeds(last_status, now, standby_message_timeout)) {
            if (!send_status(conn, blockpos, now))
                goto error;
            last_status = now;
        }

        // The last argument asks for an answer without waiting: 0 means no complete message yet. A
        // blocking read would hold back the status messages on an idle stream.
        int r = ZQgetCopyData(conn, &copybuf, 1);
        if (r == 0) {
            if (!wait_for_stream(conn, now, last_status, standby_message_timeout))
                goto error;
            continue;
        }
        if (r == -1)
            break; /* the end of the copy stream */
        if (r == -2) {
            fprintf(stderr, "%s: could not read COPY data: %s", progname, ZQerrorMessage(conn));
            goto error;
        }

        StreamMessage kind = classify_message(copybuf, r);
        if (kind == StreamMessage::Keepalive)
            continue;
        if (kind == StreamMessage::Bad)
            goto error;
        DataOutcome outcome = write_wal_data(copybuf, r, &blockpos, timeline, basedir, stream_stop);
        if (outcome == DataOutcome::Failed)
            goto error;
        // The full segment was closed and renamed before the callback was asked, so there is no
        // file to close here.
        if (outcome == DataOutcome::Stopped) {
            ZQfreemem(copybuf);
            return true;
        }
    }

    // Reached only when the server ended the copy. The segment still open is dealt with afterwards
    // on either outcome.
    if (!copy_ended_well(conn, blockpos, timeline, stream_stop))
        goto error;
    if (copybuf != nullptr)
        ZQfreemem(copybuf);
    // A segment the server left unfinished keeps its .partial name, even when rename_partial is
    // set.
    abandon_walfile();
    return true;

// Every failure after replication has started comes here, with its message already printed. Both
// the buffer and the segment may or may not be in use, so each is tested before it is released.
error:
    if (copybuf != nullptr)
        ZQfreemem(copybuf);
    abandon_walfile();
    return false;
}
