/*
 * The write-ahead-log settings: the number of WAL buffers and the sync method.
 */
#include "corvex.h"

#include "access/xlog.h"
#include "utils/guc.h"

extern int XLOGbuffers;
extern int NBuffers;
extern int sync_method;

/* WAL buffers per segment (16 MB of 8 kB pages). */
static constexpr int WAL_BUFFERS_PER_SEGMENT = 2048;

/* The automatic choice: 1/32 of shared buffers, between 8 and one segment. */
static int XLOGChooseNumBuffers()
{
    int xbuffers = NBuffers / 32;
    if (xbuffers > WAL_BUFFERS_PER_SEGMENT)
        xbuffers = WAL_BUFFERS_PER_SEGMENT;
    if (xbuffers < 8)
        xbuffers = 8;
    return xbuffers;
}

bool check_wal_buffers(int *newval, void **, GucSource)
{
    if (*newval == -1) {
        /* At start-up shared_buffers may not be final yet: decide later. */
        if (XLOGbuffers == -1)
            return true;
        *newval = XLOGChooseNumBuffers();
    }
    if (*newval < 4)
        *newval = 4;
    return true;
}

void assign_xlog_sync_method(int new_sync_method, void *)
{
    if (sync_method != new_sync_method) {
        /*
         * TODO(standin:xlog): flush the open WAL file (PANIC on failure) and close
         * it when the new method needs different open flags.
         */
    }
}

/* TODO(standin:xact): the WAL control data and buffers; until then they take no shared memory. */
Size XLOGShmemSize()
{
    return 0;
}

void XLOGShmemInit() {}

/* TODO(standin:xact): the shared recovery state; until then no process ever recovers. */
bool RecoveryInProgress()
{
    return false;
}
