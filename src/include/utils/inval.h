/*
 * Invalidation of the catalog caches: messages queued by a transaction,
 * sent at commit, and applied when other backends accept invalidations.
 */
#pragma once

#include "c.h"

/* Applies every message other backends have sent since the last call. */
void AcceptInvalidationMessages();
