/*
 * Backend start: the fork for an accepted connection and, in the child, the
 * start-up packet up to the hand-over to the backend main loop.
 */
#include "corvex.h"

#include "qxmaster/backend_startup.h"

#include "libzq/libzq-be.h"
#include "storage/ipc.h"

#include <sys/random.h>

bool qx_strong_random(void *buf, size_t len)
{
    char *p = (char *) buf;
    while (len > 0) {
        ssize_t got = getrandom(p, len, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += got;
        len -= (size_t) got;
    }
    return true;
}

long NewCancelKey()
{
    uint32 key = 0;
    while (key == 0)
        if (!qx_strong_random(&key, sizeof(key)))
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not generate random cancel key")));
    return (long) key;
}

/* TODO(standin:qxmaster): the fork of the backend and its entry in the child table. */
int BackendStartup(ClientPort *)
{
    ereport(LOG, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("backend start is not available yet")));
    return -1;
}

/* TODO(standin:qxmaster): the old-protocol error text to the client. */
void report_fork_failure_to_client(ClientPort *, int) {}

/* TODO(standin:qxmaster): the start-up packet and the settings of the child. */
void BackendInitialize(ClientPort *)
{
    ereport(FATAL, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("backend start is not available yet")));
}

/* TODO(standin:qxmaster): reading and checking the start-up packet. */
int ProcessStartupPacket(ClientPort *, bool)
{
    return -1;
}

/* TODO(standin:qxmaster): signalling the backend named by a cancel request. */
void processCancelRequest(ClientPort *, void *) {}

/* TODO(standin:qxmaster): the argument vector and the hand-over to the main loop. */
void BackendRun(ClientPort *)
{
    ereport(FATAL, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("backend start is not available yet")));
    proc_exit(1);
}

void startup_die(int)
{
    proc_exit(1);
}

void dummy_handler(int) {}
