/*
 * Sending and receiving catalog invalidation messages through the shared
 * queue, and the catch-up interrupt that makes an idle backend read it.
 */
#pragma once

#include "c.h"

/*
 * 16 bytes; the first byte is a signed kind (0 or more a catalog-cache id,
 * -1 a whole catalog, -2 a relation-cache entry, -3 a storage-manager
 * handle, -4 the relation map). The queue copies messages whole.
 */
struct InvalidationMessage {
    int8 id;
    char body[15];
};
static_assert(sizeof(InvalidationMessage) == 16);

/* Counts every message applied and every reset (cache loaders compare it). */
extern uint64 SharedInvalidMessageCounter;

/* Appends n messages to the queue. */
void SendSharedInvalidMessages(const InvalidationMessage *msgs, int n);
/*
 * Applies every pending message with invalFunction, or calls resetFunction
 * once when this backend fell too far behind. Messages fetched but not yet
 * applied when an apply function raises an error are applied by the next call.
 */
void ReceiveSharedInvalidMessages(void (*invalFunction)(const InvalidationMessage *msg),
                                  void (*resetFunction)());

/* From the SIGUSR1 handler (PSC_CATCHUP): notes the event and wakes an idle backend's latch. */
void HandleCatchupInterrupt();
/*
 * The main loop enables the interrupt while idle; enabling first serves
 * every event already noted (so call it again after an idle wait returns).
 * Disabling returns whether it was on.
 */
void EnableCatchupInterrupt();
bool DisableCatchupInterrupt();
