/*
 * Creating, building and rebuilding indexes, and what other code asks of a
 * reindex in progress.
 */
#pragma once

#include "c.h"

/* True while the current reindex is rebuilding, or has still to rebuild, the index. */
bool ReindexIsProcessingIndex(Oid indexOid);
