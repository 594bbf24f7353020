/*
 * The checkpointer and the background writer, and requests sent to them.
 */
#pragma once

#include "c.h"

/* Bytes of shared memory this subsystem needs. */
Size CheckpointerShmemSize();
/* Creates or attaches its shared structures. */
void CheckpointerShmemInit();

/* bgwriter_delay, milliseconds between rounds of the background writer. */
extern int BgWriterDelay;

/* Called after each buffer write of a checkpoint with its progress (0..1); paces the checkpoint. */
void CheckpointWriteDelay(int flags, double progress);

/* Asks for a checkpoint (CKPT_* flags); a stand-alone backend performs it itself. */
void RequestCheckpoint(int flags);
