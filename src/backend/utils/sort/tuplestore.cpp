/*
 * Tuple stores.
 *
 * Rows are minimal tuples. They are kept in an array in memory until the
 * budget is spent (every stored tuple and the array are charged with their
 * real chunk size), then the whole array is written to a private temporary
 * file and every later row goes there. Each reader (read pointer) keeps its
 * own position: an array index in memory, a file position otherwise; the
 * file's own position belongs to the active reader while the store reads,
 * and the append position is saved aside meanwhile.
 *
 * File record: a length word L (body length + 4), the minimal tuple from
 * byte 10 on (its total length and padding are not written), and L again
 * when some reader may read backward. No end marker: the data ends where
 * no length word can be read.
 */
#include "corvex.h"

#include "commands/tablespace.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "storage/buffile.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/tuplestore.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// STORE_INMEM lasts until the first spill, and only tuplestore_clear brings it back. In
// STORE_WRITEFILE the file's position is the append position. In STORE_READFILE it is the active
// reader's, and the append position waits in writeFile and writeOffset. A fetch after a put, or a
// put after a fetch, switches between the two file states and must save one position before
// seeking to the other.
enum TupStoreStatus : int32 {
    STORE_INMEM = 0,
    STORE_WRITEFILE = 1,
    STORE_READFILE = 2,
};

// While atEnd is set, the recorded position means nothing: the reader stands at the end of the
// data wherever that is. The file fields of the active reader are stale in STORE_READFILE, so they
// must be refreshed with file_tell before the file is moved for another purpose.
struct ReadPointer {
    int32 eflags;
    bool atEnd;
    // Index of the tuple a forward fetch would return, so the one returned last sits at nextIndex
    // - 1. It ranges up to memtupleCount.
    int32 nextIndex;
    int32 fileNumber;
    int64 fileOffset;
};

/* The part of a minimal tuple that is not written: its length word and padding. */
constexpr Size kSkippedBytes = offsetof(MinimalTupleData, t_infomask2);
static_assert(kSkippedBytes == 10, "the file body starts after the length word and padding");

} // namespace

struct Tuplestorestate {
    TupStoreStatus status;
    // Union of the flags of the readers, recomputed or widened whenever a reader's flags change.
    // It decides whether trimming is allowed and whether a spill writes trailing lengths.
    int32 eflags;
    // Set from eflags at the moment of the spill and left alone afterwards, so that all records of
    // one file have the same layout.
    bool trailingLengths;
    bool interTransaction;
    // Signed on purpose: a put charges its tuple first, and a negative balance is what lack_mem
    // reports.
    int64 memAvailable;
    BufFile *file;
    MemoryContext storeContext;
    ResourceOwner resourceOwner;
    MinimalTuple *memtuples;
    // Live tuples are the entries from memtupleDeleted up to but not including memtupleCount.
    // Those below were freed by tuplestore_trim and must not be read or freed again.
    int32 memtupleDeleted;
    int32 memtupleCount;
    int32 memtupleSlots;
    ReadPointer *readPointers;
    int32 activePointer;
    int32 pointerCount;
    int32 pointerSlots;
    // The saved append position, meaningful only in STORE_READFILE.
    int32 writeFile;
    int64 writeOffset;
};

namespace {

void use_mem(Tuplestorestate *state, Size amount) { state->memAvailable -= (int64) amount; }
void free_mem(Tuplestorestate *state, Size amount) { state->memAvailable += (int64) amount; }
bool lack_mem(const Tuplestorestate *state) { return state->memAvailable < 0; }

void file_tell(Tuplestorestate *state, int32 *fileno, int64 *offset)
{
    int f;
    off_t o;
    BufFileTell(state->file, &f, &o);
    *fileno = f;
    *offset = (int64) o;
}

bool file_seek(Tuplestorestate *state, int32 fileno, int64 offset, int whence)
{
    return BufFileSeek(state->file, fileno, (off_t) offset, whence) == 0;
}

Tuplestorestate *tuplestore_begin_common(int eflags, bool interXact, int maxKBytes)
{
    auto *state = palloc0_object<Tuplestorestate>();
    state->status = STORE_INMEM;
    state->eflags = eflags;
    state->interTransaction = interXact;
    state->memAvailable = (int64) maxKBytes * 1024;
    // The put functions switch to this context, so rows live as long as the store does, whatever
    // short-lived context the caller is running in.
    state->storeContext = CurrentMemoryContext;
    // Remembered because the temporary file may be created much later, when some other owner is
    // current.
    state->resourceOwner = CurrentResourceOwner;
    state->memtupleSlots = 1024;
    state->memtuples = (MinimalTuple *) palloc(state->memtupleSlots * sizeof(MinimalTuple));
    use_mem(state, GetMemoryChunkSpace(state->memtuples));
    state->activePointer = 0;
    state->pointerCount = 1;
    state->pointerSlots = 8;
    // Zeroed, so reader 0 starts at index 0 and not at the end. This array is not charged to the
    // budget.
    state->readPointers = (ReadPointer *) palloc0(state->pointerSlots * sizeof(ReadPointer));
    state->readPointers[0].eflags = eflags;
    return state;
}

/* Writes one tuple to the file and frees it. */
void writetup(Tuplestorestate *state, MinimalTuple tuple)
{
    // With t_len 40 the body is 30 bytes and the length word 34. The record then takes 34 bytes in
    // the file, or 38 with the trailing word, which is the length word plus 4.
    uint32 bodylen = tuple->t_len - kSkippedBytes;
    uint32 tuplen = bodylen + sizeof(uint32);
    if (BufFileWrite(state->file, &tuplen, sizeof(tuplen)) != sizeof(tuplen) ||
        BufFileWrite(state->file, (char *) tuple + kSkippedBytes, bodylen) != bodylen)
        elog(ERROR, "write failed");
    if (state->trailingLengths && BufFileWrite(state->file, &tuplen, sizeof(tuplen)) != sizeof(tuplen))
        elog(ERROR, "write failed");
    // The put functions charge a tuple even when it goes straight to the file, so the charge must
    // be returned here. The chunk size has to be asked for before the tuple is freed.
    free_mem(state, GetMemoryChunkSpace(tuple));
    heap_free_minimal_tuple(tuple);
}

/* Reads the record of length word len; allocated in the caller's context. */
MinimalTuple readtup(Tuplestorestate *state, uint32 len)
{
    // Reverses the sum in writetup: a length word of 34 gives 34 - 4 + 10 = 40 bytes. The padding
    // after t_len is left unset.
    uint32 tuplen = len - sizeof(uint32) + kSkippedBytes;
    auto *tuple = (MinimalTuple) palloc(tuplen);
    tuple->t_len = tuplen;
    uint32 bodylen = len - sizeof(uint32);
    if (BufFileRead(state->file, (char *) tuple + kSkippedBytes, bodylen) != bodylen)
        elog(ERROR, "unexpected end of data");
    // The value is not needed here, but it must be consumed so that the file stands at the start
    // of the next record.
    if (state->trailingLengths) {
        uint32 trailing;
        if (BufFileRead(state->file, &trailing, sizeof(trailing)) != sizeof(trailing))
            elog(ERROR, "unexpected end of data");
    }
    return tuple;
}

/* A length word; 0 at the end of the data when eofOK. */
uint32 getlen(Tuplestorestate *state, bool eofOK)
{
    uint32 len;
    size_t nbytes = BufFileRead(state->file, &len, sizeof(len));
    // A stored length word is at least 4 because it counts itself, which leaves 0 free to mean the
    // end of the data. A partial word is an error even when eofOK is set.
    if (nbytes == sizeof(len))
        return len;
    if (nbytes != 0)
        elog(ERROR, "unexpected end of tape");
    if (!eofOK)
        elog(ERROR, "unexpected end of data");
    return 0;
}

// Writes the live tuples in order and turns the readers' array indexes into file positions on the
// way.
void dumptuples(Tuplestorestate *state)
{
    for (int32 i = state->memtupleDeleted;; i++) {
        // The position is taken before tuple i is written, so it is the start of that record. The
        // check also runs once with i equal to memtupleCount: with three tuples, a reader at
        // nextIndex 3 that has not yet hit the end gets the position after the last record.
        for (int32 j = 0; j < state->pointerCount; j++) {
            ReadPointer *readptr = &state->readPointers[j];
            if (!readptr->atEnd && readptr->nextIndex == i)
                file_tell(state, &readptr->fileNumber, &readptr->fileOffset);
        }
        if (i >= state->memtupleCount)
            break;
        writetup(state, state->memtuples[i]);
    }
    // The tuples were freed by writetup. Emptying the range keeps tuplestore_clear and
    // tuplestore_end from freeing them a second time.
    state->memtupleDeleted = 0;
    state->memtupleCount = 0;
}

void grow_memtuples(Tuplestorestate *state)
{
    Size oldbytes = (Size) state->memtupleSlots * sizeof(MinimalTuple);
    // Doubling adds as many bytes as the array holds now, so that much budget must be left. With
    // 8-byte pointers, 1024 slots need more than 8192 bytes available. If the test fails, the
    // array keeps its size and the caller spills once it is full.
    if (state->memAvailable > (int64) oldbytes &&
        (Size) state->memtupleSlots * 2 < MaxAllocSize / sizeof(MinimalTuple)) {
        // Credit the old chunk while it still exists, then charge the new one at its real size
        // after repalloc.
        free_mem(state, GetMemoryChunkSpace(state->memtuples));
        state->memtupleSlots *= 2;
        state->memtuples =
            (MinimalTuple *) repalloc(state->memtuples, (Size) state->memtupleSlots * sizeof(MinimalTuple));
        use_mem(state, GetMemoryChunkSpace(state->memtuples));
    }
}

/* Readers other than the active one that are at the end will read what comes next. */
void wake_readers_at_end(Tuplestorestate *state, bool inmem)
{
    for (int32 i = 0; i < state->pointerCount; i++) {
        ReadPointer *readptr = &state->readPointers[i];
        // The active reader stays at the end even though a row follows, so its forward fetches
        // keep returning nothing until it moves backward, is rescanned or is otherwise
        // repositioned.
        if (i == state->activePointer || !readptr->atEnd)
            continue;
        // The caller must not have stored the new tuple yet: memtupleCount or the file position
        // has to name the place where it will go.
        readptr->atEnd = false;
        if (inmem)
            readptr->nextIndex = state->memtupleCount;
        else
            file_tell(state, &readptr->fileNumber, &readptr->fileOffset);
    }
}

void tuplestore_puttuple_common(Tuplestorestate *state, MinimalTuple tuple)
{
    switch (state->status) {
    case STORE_INMEM: {
        wake_readers_at_end(state, true);
        // Growth is tried while one slot is still free. If it fails, the incoming tuple still
        // fits, and the full array then triggers the spill below.
        if (state->memtupleCount >= state->memtupleSlots - 1)
            grow_memtuples(state);
        state->memtuples[state->memtupleCount++] = tuple;
        if (state->memtupleCount < state->memtupleSlots && !lack_mem(state))
            return;

        /* Over budget, or the array is full: move everything to a temporary file. */
        PrepareTempTablespaces();
        // The file is created under the store's own owner, so it is not released with whichever
        // owner happens to be current during this put.
        ResourceOwner oldowner = CurrentResourceOwner;
        CurrentResourceOwner = state->resourceOwner;
        state->file = BufFileCreateTemp(state->interTransaction);
        CurrentResourceOwner = oldowner;
        // Must be settled before dumptuples, since writetup consults it for each record.
        state->trailingLengths = (state->eflags & ExecFlagBackward) != 0;
        state->status = STORE_WRITEFILE;
        dumptuples(state);
        break;
    }
    case STORE_WRITEFILE:
        // Has to come before writetup, while the file still stands where the new record will
        // begin.
        wake_readers_at_end(state, false);
        writetup(state, tuple);
        break;
    case STORE_READFILE: {
        // The active reader's place exists only as the file's position, so it is recorded before
        // the seek to the end overwrites it.
        ReadPointer *readptr = &state->readPointers[state->activePointer];
        if (!readptr->atEnd)
            file_tell(state, &readptr->fileNumber, &readptr->fileOffset);
        if (!file_seek(state, state->writeFile, state->writeOffset, SEEK_SET))
            elog(ERROR, "tuplestore seek to EOF failed");
        // From here on the file stands at the append position, which wake_readers_at_end relies
        // on.
        state->status = STORE_WRITEFILE;
        wake_readers_at_end(state, false);
        writetup(state, tuple);
        break;
    }
    default:
        elog(ERROR, "invalid tuplestore state");
    }
}

/* The active reader's next or previous tuple; *should_free when the caller owns it. */
MinimalTuple tuplestore_gettuple(Tuplestorestate *state, bool forward, bool *should_free)
{
    // Works on the active reader alone. Tuples from memory still belong to the store, while tuples
    // from the file are fresh copies for the caller to free.
    ReadPointer *readptr = &state->readPointers[state->activePointer];
    Assert(forward || (readptr->eflags & ExecFlagBackward));

    switch (state->status) {
    case STORE_INMEM:
        *should_free = false;
        if (forward) {
            if (readptr->atEnd)
                return nullptr;
            // Running out of tuples is what sets atEnd. Returning the last tuple does not.
            if (readptr->nextIndex < state->memtupleCount)
                return state->memtuples[readptr->nextIndex++];
            readptr->atEnd = true;
            return nullptr;
        }
        /* Backward: the tuple before the one returned last, never a trimmed one. */
        if (readptr->atEnd) {
            readptr->atEnd = false;
            // From the end, the last tuple itself is returned: with three tuples nextIndex becomes
            // 3 and entry 2 comes back.
            readptr->nextIndex = state->memtupleCount;
        } else {
            if (readptr->nextIndex <= state->memtupleDeleted)
                return nullptr;
            // Otherwise step back over the tuple returned last. If entry 1 was the last one
            // returned, nextIndex goes from 2 to 1 and entry 0 is returned. At the first tuple
            // nextIndex still drops, so a later forward fetch returns that tuple again.
            readptr->nextIndex--;
        }
        if (readptr->nextIndex <= state->memtupleDeleted)
            return nullptr;
        return state->memtuples[readptr->nextIndex - 1];

    case STORE_WRITEFILE:
        // Answered without touching the file, which saves a switch to reading and back.
        if (readptr->atEnd && forward)
            return nullptr;
        // Save the append position before the seek moves the file. A reader at the end that goes
        // backward needs no seek, because it already stands there.
        file_tell(state, &state->writeFile, &state->writeOffset);
        if (!readptr->atEnd && !file_seek(state, readptr->fileNumber, readptr->fileOffset, SEEK_SET))
            elog(ERROR, "tuplestore seek failed");
        state->status = STORE_READFILE;
        [[fallthrough]];

    case STORE_READFILE: {
        *should_free = true;
        if (forward) {
            uint32 len = getlen(state, true);
            if (len == 0) {
                readptr->atEnd = true;
                return nullptr;
            }
            return readtup(state, len);
        }
        /* Backward: step over the trailing length words. */
        if (!file_seek(state, 0, -(int64) sizeof(uint32), SEEK_CUR)) {
            /* At the start of the file: nothing before it. */
            readptr->atEnd = false;
            return nullptr;
        }
        // The file stood at the end of a record, so this is that record's trailing word, and
        // reading it returns to the same place.
        uint32 len = getlen(state, false);
        if (readptr->atEnd) {
            /* The last record is the one to return. */
            readptr->atEnd = false;
        } else {
            // Step back over the record returned last and the trailing word before it. Take two
            // records with length word 34, each 38 bytes long: from 76, going back 34 + 8 leads to
            // 34, the first record's trailing word. From 38 the target would be -4, so the seek
            // fails and the reader goes to 0 instead.
            if (!file_seek(state, 0, -(int64) (len + 2 * sizeof(uint32)), SEEK_CUR)) {
                /* The record returned last was the first: back to the start of the file. */
                if (!file_seek(state, 0, -(int64) (len + sizeof(uint32)), SEEK_CUR))
                    elog(ERROR, "bogus tuple length in backward scan");
                return nullptr;
            }
            // Now the file is at the end of the wanted record. In the example that is 38, and
            // going back 34 lands on 4, the start of the body.
            len = getlen(state, false);
        }
        /* Back over the body to read the record forward. */
        if (!file_seek(state, 0, -(int64) len, SEEK_CUR))
            elog(ERROR, "bogus tuple length in backward scan");
        // Leaves the file after this record, so a forward fetch next returns the record that
        // follows it.
        return readtup(state, len);
    }
    default:
        elog(ERROR, "invalid tuplestore state");
    }
}

} // namespace

Tuplestorestate *tuplestore_begin_heap(bool randomAccess, bool interXact, int maxKBytes)
{
    // The rewind flag is always set, so tuplestore_trim does nothing on a new store until
    // tuplestore_set_eflags drops that flag.
    int eflags = randomAccess ? (ExecFlagBackward | ExecFlagRewind) : ExecFlagRewind;
    return tuplestore_begin_common(eflags, interXact, maxKBytes);
}

void tuplestore_set_eflags(Tuplestorestate *state, int eflags)
{
    // Rows already stored may have been trimmed or written without trailing lengths under the old
    // flags, so a change is refused after the first row.
    if (state->status != STORE_INMEM || state->memtupleCount != 0)
        elog(ERROR, "too late to call tuplestore_set_eflags");
    // Replaces the flags of reader 0 only. The union is then rebuilt, so flags the other readers
    // asked for survive.
    state->readPointers[0].eflags = eflags;
    for (int i = 1; i < state->pointerCount; i++)
        eflags |= state->readPointers[i].eflags;
    state->eflags = eflags;
}

int tuplestore_alloc_read_pointer(Tuplestorestate *state, int eflags)
{
    /* Flags can be added only while nothing depends on their absence. */
    if (state->status != STORE_INMEM || state->memtupleCount != 0) {
        if ((state->eflags | eflags) != state->eflags)
            elog(ERROR, "too late to require new tuplestore eflags");
    }
    if (state->pointerCount >= state->pointerSlots) {
        // The array may move, so a ReadPointer address must not be kept across this call.
        state->pointerSlots *= 2;
        state->readPointers =
            (ReadPointer *) repalloc(state->readPointers, state->pointerSlots * sizeof(ReadPointer));
    }
    // The new reader starts from the position recorded for reader 0 but carries its own flags.
    state->readPointers[state->pointerCount] = state->readPointers[0];
    state->readPointers[state->pointerCount].eflags = eflags;
    state->eflags |= eflags;
    return state->pointerCount++;
}

void tuplestore_select_read_pointer(Tuplestorestate *state, int ptr)
{
    Assert(ptr >= 0 && ptr < state->pointerCount);
    if (ptr == state->activePointer)
        return;
    ReadPointer *readptr = &state->readPointers[ptr];
    ReadPointer *oldptr = &state->readPointers[state->activePointer];
    switch (state->status) {
    case STORE_INMEM:
    case STORE_WRITEFILE:
        break;
    case STORE_READFILE: {
        /* The file's position belongs to the active reader. */
        if (!oldptr->atEnd)
            file_tell(state, &oldptr->fileNumber, &oldptr->fileOffset);
        // A reader at the end has no usable position of its own, so the saved append position
        // stands in for it.
        bool ok = readptr->atEnd ? file_seek(state, state->writeFile, state->writeOffset, SEEK_SET)
                                 : file_seek(state, readptr->fileNumber, readptr->fileOffset, SEEK_SET);
        if (!ok)
            elog(ERROR, "tuplestore seek failed");
        break;
    }
    default:
        elog(ERROR, "invalid tuplestore state");
    }
    // In the memory and write states this switch is enough, since the next fetch uses the recorded
    // position.
    state->activePointer = ptr;
}

void tuplestore_copy_read_pointer(Tuplestorestate *state, int srcptr, int destptr)
{
    Assert(srcptr >= 0 && srcptr < state->pointerCount);
    Assert(destptr >= 0 && destptr < state->pointerCount);
    if (srcptr == destptr)
        return;
    ReadPointer *sptr = &state->readPointers[srcptr];
    ReadPointer *dptr = &state->readPointers[destptr];
    if (dptr->eflags != sptr->eflags) {
        *dptr = *sptr;
        // The destination's old flags may have been the last of their kind, so the union is
        // rebuilt from scratch and can shrink.
        int eflags = state->readPointers[0].eflags;
        for (int i = 1; i < state->pointerCount; i++)
            eflags |= state->readPointers[i].eflags;
        state->eflags = eflags;
    } else {
        *dptr = *sptr;
    }
    switch (state->status) {
    case STORE_INMEM:
    case STORE_WRITEFILE:
        break;
    case STORE_READFILE:
        // Copying onto the active reader must move the file as well, or its next fetch would
        // continue from the old place.
        if (destptr == state->activePointer) {
            bool ok = dptr->atEnd ? file_seek(state, state->writeFile, state->writeOffset, SEEK_SET)
                                  : file_seek(state, dptr->fileNumber, dptr->fileOffset, SEEK_SET);
            if (!ok)
                elog(ERROR, "tuplestore seek failed");
        } else if (srcptr == state->activePointer && !dptr->atEnd) {
            // Copying from the active reader copied stale file fields, so the real position is
            // taken from the file.
            file_tell(state, &dptr->fileNumber, &dptr->fileOffset);
        }
        break;
    default:
        elog(ERROR, "invalid tuplestore state");
    }
}

void tuplestore_puttupleslot(Tuplestorestate *state, TupleTableSlot *slot)
{
    // Both the tuple and anything allocated by a spill during this put must land in the store's
    // context.
    MemoryContext oldcxt = MemoryContextSwitchTo(state->storeContext);
    MinimalTuple tuple = ExecCopySlotMinimalTuple(slot);
    use_mem(state, GetMemoryChunkSpace(tuple));
    tuplestore_puttuple_common(state, tuple);
    MemoryContextSwitchTo(oldcxt);
}

void tuplestore_puttuple(Tuplestorestate *state, HeapTuple tuple)
{
    MemoryContext oldcxt = MemoryContextSwitchTo(state->storeContext);
    MinimalTuple mtup = minimal_tuple_from_heap_tuple(tuple);
    use_mem(state, GetMemoryChunkSpace(mtup));
    tuplestore_puttuple_common(state, mtup);
    MemoryContextSwitchTo(oldcxt);
}

void tuplestore_putvalues(Tuplestorestate *state, TupleDesc tdesc, const Datum *values, const bool *isnull)
{
    MemoryContext oldcxt = MemoryContextSwitchTo(state->storeContext);
    MinimalTuple tuple = heap_form_minimal_tuple(tdesc, values, isnull);
    use_mem(state, GetMemoryChunkSpace(tuple));
    tuplestore_puttuple_common(state, tuple);
    MemoryContextSwitchTo(oldcxt);
}

bool tuplestore_gettupleslot(Tuplestorestate *state, bool forward, bool copy, TupleTableSlot *slot)
{
    bool should_free = false;
    MinimalTuple tuple = tuplestore_gettuple(state, forward, &should_free);
    if (tuple == nullptr) {
        ExecClearTuple(slot);
        return false;
    }
    // Without a copy, the slot would point at the store's own tuple, which goes away when the
    // store is trimmed, spilled, cleared or ended. Tuples read from the file are private already
    // and need no second copy.
    if (copy && !should_free) {
        tuple = heap_copy_minimal_tuple(tuple);
        should_free = true;
    }
    ExecStoreMinimalTuple(tuple, slot, should_free);
    return true;
}

bool tuplestore_advance(Tuplestorestate *state, bool forward)
{
    // Moves the active reader by one tuple. For a spilled store the record is read in full and
    // freed at once.
    bool should_free = false;
    MinimalTuple tuple = tuplestore_gettuple(state, forward, &should_free);
    if (tuple == nullptr)
        return false;
    if (should_free)
        pfree(tuple);
    return true;
}

bool tuplestore_ateof(Tuplestorestate *state)
{
    // Becomes true only after a forward fetch has found nothing, so it is still false just after
    // the last tuple was returned.
    return state->readPointers[state->activePointer].atEnd;
}

bool tuplestore_in_memory(Tuplestorestate *state)
{
    return state->status == STORE_INMEM;
}

void tuplestore_rescan(Tuplestorestate *state)
{
    ReadPointer *readptr = &state->readPointers[state->activePointer];
    Assert(readptr->eflags & ExecFlagRewind);
    switch (state->status) {
    case STORE_INMEM:
        readptr->atEnd = false;
        readptr->nextIndex = 0;
        break;
    // The file must stay at the append position in this state, so only the recorded position is
    // reset and the next fetch seeks to it.
    case STORE_WRITEFILE:
        readptr->atEnd = false;
        readptr->fileNumber = 0;
        readptr->fileOffset = 0;
        break;
    // Here the file's position is the reader's position, so the file itself has to move.
    case STORE_READFILE:
        readptr->atEnd = false;
        if (!file_seek(state, 0, 0, SEEK_SET))
            elog(ERROR, "tuplestore seek to start failed");
        break;
    default:
        elog(ERROR, "invalid tuplestore state");
    }
}

void tuplestore_trim(Tuplestorestate *state)
{
    /* A reader that may rewind can reach everything. */
    if (state->eflags & ExecFlagRewind)
        return;
    if (state->status != STORE_INMEM)
        return;

    // Readers at the end need no tuple, so they do not hold anything back. If all are there,
    // everything but the last tuple can go.
    int32 oldest = state->memtupleCount;
    for (int32 i = 0; i < state->pointerCount; i++) {
        if (!state->readPointers[i].atEnd && state->readPointers[i].nextIndex < oldest)
            oldest = state->readPointers[i].nextIndex;
    }
    /* Keep the tuple before the oldest next one: a reader may still hold it in a slot. */
    int32 nremove = oldest - 1;
    if (nremove <= 0)
        return;

    // Entries below memtupleDeleted were freed by an earlier trim, so the loop starts after them.
    for (int32 i = state->memtupleDeleted; i < nremove; i++) {
        free_mem(state, GetMemoryChunkSpace(state->memtuples[i]));
        heap_free_minimal_tuple(state->memtuples[i]);
        state->memtuples[i] = nullptr;
    }
    state->memtupleDeleted = nremove;

    /* Compact only when an eighth or more of the entries can go. */
    if (nremove < state->memtupleCount / 8)
        return;
    // Common case of one tuple left. With 100 tuples and the slowest reader at index 100, nremove
    // is 99 and entry 99 moves to slot 0.
    if (nremove + 1 == state->memtupleCount) {
        state->memtuples[0] = state->memtuples[nremove];
    } else {
        memmove(state->memtuples, state->memtuples + nremove,
                (Size) (state->memtupleCount - nremove) * sizeof(MinimalTuple));
    }
    state->memtupleDeleted = 0;
    state->memtupleCount -= nremove;
    // The entries moved down by nremove, so the indexes must follow. In the example a reader at
    // 100 ends up at 1, again just past the remaining tuple.
    for (int32 i = 0; i < state->pointerCount; i++) {
        if (!state->readPointers[i].atEnd)
            state->readPointers[i].nextIndex -= nremove;
    }
}

// Empties the store for reuse. The readers, their flags, the active reader and the array at its
// grown size are kept, and the charges of the freed tuples return to the budget.
void tuplestore_clear(Tuplestorestate *state)
{
    if (state->file != nullptr)
        BufFileClose(state->file);
    state->file = nullptr;
    // After a spill this range is empty, because dumptuples reset both counters.
    for (int32 i = state->memtupleDeleted; i < state->memtupleCount; i++) {
        free_mem(state, GetMemoryChunkSpace(state->memtuples[i]));
        heap_free_minimal_tuple(state->memtuples[i]);
    }
    state->status = STORE_INMEM;
    state->memtupleDeleted = 0;
    state->memtupleCount = 0;
    for (int32 i = 0; i < state->pointerCount; i++) {
        state->readPointers[i].atEnd = false;
        state->readPointers[i].nextIndex = 0;
    }
}

// Frees everything the store owns, so neither the store nor a slot still pointing at one of its
// in-memory tuples may be used afterwards.
void tuplestore_end(Tuplestorestate *state)
{
    if (state->file != nullptr)
        BufFileClose(state->file);
    for (int32 i = state->memtupleDeleted; i < state->memtupleCount; i++)
        heap_free_minimal_tuple(state->memtuples[i]);
    pfree(state->memtuples);
    pfree(state->readPointers);
    pfree(state);
}
