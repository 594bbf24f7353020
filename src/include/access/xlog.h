/*
 * The write-ahead log: its shared state, insertion, flushing and recovery.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"

using Buffer = int32;

/*
 * One piece of a record's resource-manager data, handed to XLogInsert as a
 * singly linked chain. A piece naming a buffer is left out when that buffer's
 * page travels as a full-page image in the same record.
 */
struct XLogRecordChunk {
    char *data;
    uint32 len;
    Buffer buffer;
    bool buffer_std;
    XLogRecordChunk *next;
};

/* Inserts one record and returns the position just past it. */
XLogRecPtr XLogInsert(uint8 rmid, uint8 info, XLogRecordChunk *rdata);
/* Returns once WAL is durable at least up to record. */
void XLogFlush(XLogRecPtr record);
/* WAL is not yet durable up to record. */
bool XLogNeedsFlush(XLogRecPtr record);

/* Bytes of shared memory this subsystem needs. */
Size XLOGShmemSize();
/* Creates or attaches its shared structures. */
void XLOGShmemInit();
/* Recovery (crash, archive or standby replay) is still running. */
bool RecoveryInProgress();
/* The automatic wal_buffers: 1/32 of shared_buffers, between 8 and one segment's pages. */
int XLOGChooseNumBuffers();

struct ControlFileData;
/* The shared copy of the control file. */
extern ControlFileData *ControlFile;
/* Completes the copy with the compile-time fields and creates the control file (cluster creation). */
void WriteControlFile();
/* Reads the control file into the copy and checks it against this server; FATAL when unusable. */
void ReadControlFile();
/* Rewrites the control file from the copy; callers hold ControlDataLock exclusive. */
void UpdateControlFile();
uint64 GetSystemIdentifier();
/* This process is replaying WAL (the start-up process during recovery). */
extern bool InRecovery;
