/*
 * LISTEN and NOTIFY: the notification queue and its interrupt.
 */
#pragma once

#include "c.h"

/* The longest channel name is NAMEDATALEN - 1 bytes, the longest payload this. */
inline constexpr int NOTIFY_PAYLOAD_MAX_LENGTH = 8000;

/*
 * The highest queue page number; the page after it is 0. Only a test lowers
 * it, before shared memory is created, to fill a small queue.
 */
extern int asyncQueueMaxPage;

/* Bytes of shared memory this subsystem needs. */
Size AsyncShmemSize();
/* Creates or attaches its shared structures. */
void AsyncShmemInit();
/* From the SIGUSR1 handler: note or deliver incoming notifications. */
void HandleNotifyInterrupt();
/* Switch the notification interrupt off (returns whether it was on) and on. */
bool DisableNotifyInterrupt();
void EnableNotifyInterrupt();

/* NOTIFY, LISTEN, UNLISTEN channel and UNLISTEN *. payload may be null. */
void Async_Notify(const char *channel, const char *payload);
void Async_Listen(const char *channel);
void Async_Unlisten(const char *channel);
void Async_UnlistenAll();

/* After a transaction that notified, when the backend goes idle. */
void ProcessCompletedNotifies();

/* Transaction hooks of LISTEN/NOTIFY: queued notifications and listen actions. */
void AtPrepare_Notify();
void PreCommit_Notify();
void AtCommit_Notify();
void AtAbort_Notify();
void AtSubStart_Notify();
void AtSubCommit_Notify();
void AtSubAbort_Notify();
