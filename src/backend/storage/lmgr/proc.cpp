/*
 * The per-process slots.
 *
 * TODO(standin): slots are handed out from shared memory once it exists; no
 * process has one yet.
 */
#include "corvex.h"

#include "storage/proc.h"

QXPROC *MyProc = nullptr;
