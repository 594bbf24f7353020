/*
 * The System V shared-memory segment of a server, as far as the lock file
 * of the data directory needs to know about it.
 */
#pragma once

/*
 * True when the segment (key id1, identifier id2) still exists and
 * processes are attached to it, or when that cannot be told; false when it
 * is gone or nobody uses it.
 */
bool QXSharedMemoryIsInUse(unsigned long id1, unsigned long id2);
