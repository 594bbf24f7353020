/*
 * The WAL streaming client: asks a server over a replication connection to
 * stream WAL from a position and writes it into 16 MB segment files of a
 * directory, named ".partial" until each is complete.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "libzq/libzq-fe.h"

/*
 * Asked at the top of every pass (segment_finished false, position = what
 * has been received) and right after a segment got its final name
 * (segment_finished true, position = the next segment's start); true stops.
 */
using stream_stop_callback = bool (*)(XLogRecPtr segendpos, uint32 timeline, bool segment_finished);

/* Descriptor of the open segment file, -1 when none. */
extern int walfile;

/*
 * Streams from startpos (a segment boundary) into basedir until the stop
 * callback or the server ends it: true then; false after an error, already
 * printed. sysidentifier, when given, must match the server's. The
 * connection stays open. rename_partial gives a short last segment its
 * final name when the callback stops the stream.
 */
bool ReceiveXlogStream(ZQconn *conn, XLogRecPtr startpos, uint32 timeline, const char *sysidentifier,
                       const char *basedir, stream_stop_callback stream_stop, int standby_message_timeout,
                       bool rename_partial);

/* Opens (creating and zero-filling to 16 MB) the ".partial" file of startpoint's segment; -1 on failure. */
int open_walfile(XLogRecPtr startpoint, uint32 timeline, const char *basedir, char *namebuf);
/* fsyncs and closes walfile; renames it to its final name when full or when segment_complete. */
bool close_walfile(const char *basedir, const char *walname, bool segment_complete);
