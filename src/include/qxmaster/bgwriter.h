/*
 * The checkpointer and the background writer, and requests sent to them.
 */
#pragma once

#include "c.h"

/* Bytes of shared memory this subsystem needs. */
Size CheckpointerShmemSize();
/* Creates or attaches its shared structures. */
void CheckpointerShmemInit();
