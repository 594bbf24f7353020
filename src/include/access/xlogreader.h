/*
 * Reading the write-ahead log during recovery: finding the segment that holds
 * a position, checking pages and records, reassembling records that span
 * pages, and putting full-page images back into the buffer pool. Only the
 * process that performs recovery reads WAL; all of this state is its own.
 */
#pragma once

#include "c.h"

#include "access/xlog_internal.h"

/* Where a segment came from (bits; failedSources is a set of them). */
inline constexpr int WAL_SOURCE_ARCHIVE = 1;
inline constexpr int WAL_SOURCE_DIRECTORY = 2;
inline constexpr int WAL_SOURCE_STREAM = 4;

struct XLogReaderState;

/*
 * Makes the page holding position available in state->readBuf, with readId,
 * readSegNo, readOff and readValidLen describing it and its header checked
 * (ValidXLOGHeader). Reports problems at the corrupt-record level derived from
 * emode and returns false; the reader then gives up on the record.
 */
using XLogPageReadCB = bool (*)(XLogReaderState *state, XLogRecPtr position, int emode, bool fetching_ckpt,
                                bool randAccess);

/* One reader: the page and record buffers, the open segment, the checks' memory. */
struct XLogReaderState {
    XLogPageReadCB read_page;
    void *private_data;         /* for the page-read callback */
    int readFd;                 /* segment open for reading, -1 when none */
    uint32 readId;              /* log id and segment of that file */
    uint32 readSegNo;
    uint32 readOff;             /* offset in the segment of the page in readBuf */
    uint32 readValidLen;        /* valid bytes of that page; 0 after a failure */
    int readSource;             /* WAL_SOURCE_* of the open file, 0 when none */
    int failedSources;          /* sources that failed at the current position */
    char *readBuf;              /* XLOG_BLCKSZ bytes */
    char *readRecordBuf;        /* where records are assembled; grows, never shrinks */
    uint32 recordBufSize;
    TimeLineID lastPageTLI;     /* timeline of the last page header accepted; 0 after a random jump */
    XLogRecPtr lastComplaintPos; /* last LOG complaint about WAL read from qx_xlog */
    XLogRecPtr streamedUpTo;    /* how far the WAL receiver had written when last asked */
    int64 lastSourceFailTime;   /* seconds: when every source last failed in standby mode */
    XLogRecPtr ReadRecPtr;      /* start of the record returned last */
    XLogRecPtr EndRecPtr;       /* just past its end */
};

/*
 * A reader whose pages come from read_page; allocated in TopMemoryContext,
 * with no segment open and empty buffers. Freed with XLogReaderFree, which
 * also closes its segment.
 */
XLogReaderState *XLogReaderAllocate(XLogPageReadCB read_page, void *private_data);
void XLogReaderFree(XLogReaderState *state);
/* Closes the segment the reader has open, if any; the next read opens it again. */
void XLogReaderCloseSegment(XLogReaderState *state);

/*
 * The record at *position, or with a null position the one after the record
 * returned last; null when it is missing or bad (reported at the corrupt-record
 * level of emode). In standby mode a missing or bad record is never final:
 * the reader waits for it until promotion is requested. The record stays valid until the next call on state; the
 * state's ReadRecPtr and EndRecPtr describe it.
 */
XLogRecordHeader *XLogReadRecord(XLogReaderState *state, XLogRecPtr *position, int emode, bool fetching_ckpt);

/*
 * Recovery's reader: XLogReadRecord on the process's reader (xlogreader, made
 * on the first call and reading segments from qx_xlog and the archive), in
 * step with the globals ReadRecPtr and EndRecPtr.
 */
XLogRecordHeader *ReadRecord(XLogRecPtr *position, int emode, bool fetching_ckpt);
extern XLogReaderState *xlogreader;

/* The file-reading page callback: the segment from qx_xlog (or restored from the archive). */
bool XLogPageRead(XLogReaderState *state, XLogRecPtr position, int emode, bool fetching_ckpt, bool randAccess);
/* Checks the header of the page in state->readBuf against where it was read from. */
bool ValidXLOGHeader(XLogReaderState *state, const WalPageHeader *hdr, int emode);
/* Checks a whole record: images within bounds, lengths adding up, the checksum. */
bool RecordIsValid(XLogReaderState *state, const XLogRecordHeader *record, XLogRecPtr position, int emode);
/* The level for a complaint about position: a LOG repeated about the same place in qx_xlog is DEBUG1. */
int emode_for_corrupt_record(XLogReaderState *state, int emode, XLogRecPtr position);
/* Opens a segment of timeline tli from source; -1 when absent and notfoundOk. */
int XLogFileRead(XLogReaderState *state, uint32 log, uint32 seg, TimeLineID tli, int source, bool notfoundOk);
/* Opens a segment from the newest expected timeline that has it, trying the given sources. */
int XLogFileReadAnyTLI(XLogReaderState *state, uint32 log, uint32 seg, int emode, int sources);

/* Timeline of the segment opened last; lookups never go to an older one. */
extern TimeLineID curFileTLI;
