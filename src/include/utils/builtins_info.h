/*
 * Parts of the information, signalling and server-file functions that other
 * modules and tests call directly.
 */
#pragma once

#include "c.h"

struct QXPROC;
struct HeapTupleData;

/*
 * Sends sig to the process group of pid when the slot found for pid still
 * holds it (and, when required_role is valid, that role): checked and sent
 * under the process-array lock, so a slot freed or reused after the lookup
 * is never signalled. false with a WARNING otherwise or when kill fails.
 */
bool SignalBackendSlot(QXPROC *proc, int pid, Oid required_role, int sig);

/* Whether an update's new row is byte for byte the old one (header flags that carry data included). */
bool HeapTuplesRedundant(const HeapTupleData *oldtuple, const HeapTupleData *newtuple);

/*
 * The bytes of the file from offset (negative: from the end) for length
 * bytes (-1: to the end), in a new bytea in the current context. No
 * privilege or name check of its own.
 */
bytea *read_binary_file(const char *filename, int64 seek_offset, int64 bytes_to_read);
/*
 * The file name, tidied, when it lies lexically inside the data directory or
 * an absolute log directory; raises 42501 otherwise. Symbolic links are not
 * followed.
 */
char *convert_and_check_filename(const text *arg);
