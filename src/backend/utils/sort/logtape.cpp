/*
 * Logical tapes over one temporary file of 8192-byte blocks. A tape's data
 * blocks lie anywhere in the file; their numbers are kept in a hierarchy of
 * indirect blocks of 1024 numbers each (level 0 lists data blocks, level 1
 * the blocks holding full level-0 arrays, and so on), with one array per
 * level in memory. Reading a tape that is not frozen releases each block as
 * soon as it has been read, and new blocks are taken lowest number first,
 * so the file stays near the size of the data being sorted.
 */
#include "corvex.h"

#include "storage/buffile.h"
#include "utils/logtape.h"
#include "utils/palloc.h"
#include "port/qsort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr int BLOCKS_PER_INDIR_BLOCK = int(BLCKSZ / sizeof(int64));
static_assert(BLOCKS_PER_INDIR_BLOCK == 1024, "an indirect block holds 1024 block numbers");

/*
 * A level's array starts short and doubles up to the full 1024 entries as
 * the tape grows, so that a tape of a few blocks costs little more than its
 * block buffer; it is made full before it is written to or read from a
 * block.
 */
constexpr int FIRST_LEVEL_ENTRIES = 32;

struct IndirectBlock {
    int nextSlot;          /* writing: entries filled; reading: the next entry to return */
    int capacity;          /* entries allocated in blockNumbers */
    IndirectBlock *parent; /* the level above, null at the top */
    int64 *blockNumbers;
};

struct LogicalTape {
    IndirectBlock *indirect; /* level 0; null until the tape is first written */
    bool writing;
    bool frozen;
    bool dirty;
    int64 fullBlocks;
    int lastBlockBytes;
    char *buffer;
    int64 blockNumber; /* the buffer's block, counted within the tape from 0 */
    int position;
    int bufferBytes;
};

} // namespace

struct LogicalTapeSet {
    BufFile *file;
    int64 fileBlocks;
    bool ignoreFreedBlocks;
    bool freeBlocksSorted; /* freeBlocks is in descending order */
    int64 *freeBlocks;
    int freeCount;
    int freeCapacity;
    int tapeCount;
    LogicalTape *tapes;
};

namespace {

void ltsWriteBlock(LogicalTapeSet *lts, int64 blocknum, const void *buffer)
{
    if (BufFileSeekBlock(lts->file, long(blocknum)) != 0 || BufFileWrite(lts->file, buffer, BLCKSZ) != BLCKSZ)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not write block %ld of temporary file: %m", long(blocknum)),
                        errhint("Perhaps out of disk space?")));
}

void ltsReadBlock(LogicalTapeSet *lts, int64 blocknum, void *buffer)
{
    if (BufFileSeekBlock(lts->file, long(blocknum)) != 0 || BufFileRead(lts->file, buffer, BLCKSZ) != BLCKSZ) {
        /* A short read of a block we wrote leaves errno unset: report it as an I/O fault. */
        if (errno == 0)
            errno = EIO;
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not read block %ld of temporary file: %m", long(blocknum))));
    }
}

int freeBlocks_cmp(const void *a, const void *b)
{
    int64 x = *static_cast<const int64 *>(a), y = *static_cast<const int64 *>(b);
    /* descending: a smaller number sorts after a larger one */
    return x == y ? 0 : (x > y ? -1 : 1);
}

int64 ltsGetFreeBlock(LogicalTapeSet *lts)
{
    if (lts->freeCount > 0) {
        if (!lts->freeBlocksSorted) {
            qx_qsort(lts->freeBlocks, size_t(lts->freeCount), sizeof(int64), freeBlocks_cmp);
            lts->freeBlocksSorted = true;
        }
        return lts->freeBlocks[--lts->freeCount];
    }
    return lts->fileBlocks++;
}

void ltsReleaseBlock(LogicalTapeSet *lts, int64 blocknum)
{
    if (lts->ignoreFreedBlocks)
        return;
    if (lts->freeCount >= lts->freeCapacity) {
        lts->freeCapacity *= 2;
        lts->freeBlocks = static_cast<int64 *>(repalloc(lts->freeBlocks, size_t(lts->freeCapacity) * sizeof(int64)));
    }
    int n = lts->freeCount;
    lts->freeBlocks[n] = blocknum;
    lts->freeCount = n + 1;
    if (n > 0 && lts->freeBlocks[n - 1] < blocknum)
        lts->freeBlocksSorted = false;
}

IndirectBlock *new_level()
{
    IndirectBlock *ib = static_cast<IndirectBlock *>(palloc(sizeof(IndirectBlock)));
    ib->nextSlot = 0;
    ib->capacity = FIRST_LEVEL_ENTRIES;
    ib->parent = nullptr;
    ib->blockNumbers = static_cast<int64 *>(palloc(size_t(FIRST_LEVEL_ENTRIES) * sizeof(int64)));
    return ib;
}

/* Makes room for at least n entries (at most a block's worth) in the level's array. */
void level_reserve(IndirectBlock *ib, int n)
{
    Assert(n <= BLOCKS_PER_INDIR_BLOCK);
    if (ib->capacity >= n)
        return;
    int capacity = std::min(BLOCKS_PER_INDIR_BLOCK, std::max(n, 2 * ib->capacity));
    ib->blockNumbers = static_cast<int64 *>(repalloc(ib->blockNumbers, size_t(capacity) * sizeof(int64)));
    ib->capacity = capacity;
}

void free_level(IndirectBlock *ib)
{
    pfree(ib->blockNumbers);
    pfree(ib);
}

/* Reads a block of block numbers into the level. */
void read_level(LogicalTapeSet *lts, IndirectBlock *ib, int64 blocknum)
{
    level_reserve(ib, BLOCKS_PER_INDIR_BLOCK);
    ltsReadBlock(lts, blocknum, ib->blockNumbers);
}

void ltsRecordBlockNum(LogicalTapeSet *lts, IndirectBlock *indirect, int64 blocknum)
{
    if (indirect->nextSlot >= BLOCKS_PER_INDIR_BLOCK) {
        int64 indirblock = ltsGetFreeBlock(lts);
        ltsWriteBlock(lts, indirblock, indirect->blockNumbers);
        if (indirect->parent == nullptr)
            indirect->parent = new_level();
        ltsRecordBlockNum(lts, indirect->parent, indirblock);
        indirect->nextSlot = 0;
    }
    level_reserve(indirect, indirect->nextSlot + 1);
    indirect->blockNumbers[indirect->nextSlot++] = blocknum;
}

/*
 * Ends a write pass of one level: writes what is left and returns the first
 * block number of the level's sequence (-1 for none), leaving the level's
 * array on the first of its blocks, ready for reading.
 */
int64 ltsRewindIndirectBlock(LogicalTapeSet *lts, IndirectBlock *indirect, bool freezing)
{
    if (indirect == nullptr)
        return -1;
    if (indirect->nextSlot < BLOCKS_PER_INDIR_BLOCK) {
        level_reserve(indirect, indirect->nextSlot + 1);
        indirect->blockNumbers[indirect->nextSlot] = -1;
    }
    if (indirect->parent != nullptr) {
        int64 indirblock = ltsGetFreeBlock(lts);
        level_reserve(indirect, BLOCKS_PER_INDIR_BLOCK);
        ltsWriteBlock(lts, indirblock, indirect->blockNumbers);
        ltsRecordBlockNum(lts, indirect->parent, indirblock);
        indirblock = ltsRewindIndirectBlock(lts, indirect->parent, freezing);
        Assert(indirblock != -1);
        read_level(lts, indirect, indirblock);
        if (!freezing)
            ltsReleaseBlock(lts, indirblock);
    }
    indirect->nextSlot = 0;
    if (indirect->blockNumbers[0] == -1)
        return -1;
    indirect->nextSlot = 1;
    return indirect->blockNumbers[0];
}

/* The same for a frozen tape read again: nothing is written or released. */
int64 ltsRewindFrozenIndirectBlock(LogicalTapeSet *lts, IndirectBlock *indirect)
{
    if (indirect == nullptr)
        return -1;
    if (indirect->parent != nullptr) {
        int64 indirblock = ltsRewindFrozenIndirectBlock(lts, indirect->parent);
        Assert(indirblock != -1);
        read_level(lts, indirect, indirblock);
    }
    indirect->nextSlot = 0;
    if (indirect->blockNumbers[0] == -1)
        return -1;
    indirect->nextSlot = 1;
    return indirect->blockNumbers[0];
}

/* The next block number of the level's sequence, or -1 at its end. */
int64 ltsRecallNextBlockNum(LogicalTapeSet *lts, IndirectBlock *indirect, bool frozen)
{
    if (indirect->nextSlot >= BLOCKS_PER_INDIR_BLOCK || indirect->blockNumbers[indirect->nextSlot] == -1) {
        if (indirect->parent == nullptr)
            return -1;
        int64 indirblock = ltsRecallNextBlockNum(lts, indirect->parent, frozen);
        if (indirblock == -1)
            return -1;
        read_level(lts, indirect, indirblock);
        if (!frozen)
            ltsReleaseBlock(lts, indirblock);
        indirect->nextSlot = 0;
    }
    if (indirect->blockNumbers[indirect->nextSlot] == -1)
        return -1;
    return indirect->blockNumbers[indirect->nextSlot++];
}

/* Frozen tapes: the block number before the one last returned, or -1 at the start. */
int64 ltsRecallPrevBlockNum(LogicalTapeSet *lts, IndirectBlock *indirect)
{
    if (indirect->nextSlot <= 1) {
        if (indirect->parent == nullptr)
            return -1;
        int64 indirblock = ltsRecallPrevBlockNum(lts, indirect->parent);
        if (indirblock == -1)
            return -1;
        read_level(lts, indirect, indirblock);
        /* the previous array was full, so it has no -1 */
        indirect->nextSlot = BLOCKS_PER_INDIR_BLOCK + 1;
    }
    indirect->nextSlot--;
    return indirect->blockNumbers[indirect->nextSlot - 1];
}

void ltsDumpBuffer(LogicalTapeSet *lts, LogicalTape *lt)
{
    int64 datablock = ltsGetFreeBlock(lts);
    ltsWriteBlock(lts, datablock, lt->buffer);
    ltsRecordBlockNum(lts, lt->indirect, datablock);
    lt->dirty = false;
}

/* The buffer's fill for the block now in it. */
int block_bytes(const LogicalTape *lt) { return lt->blockNumber < lt->fullBlocks ? BLCKSZ : lt->lastBlockBytes; }

/* Loads the tape's first data block (if any) after a rewind of its hierarchy. */
void load_first_block(LogicalTapeSet *lts, LogicalTape *lt, int64 datablock, bool release)
{
    lt->blockNumber = 0;
    lt->position = 0;
    lt->bufferBytes = 0;
    if (datablock != -1) {
        ltsReadBlock(lts, datablock, lt->buffer);
        if (release)
            ltsReleaseBlock(lts, datablock);
        lt->bufferBytes = block_bytes(lt);
    }
}

/* Ends the tape's write pass: everything on file, the hierarchy ready for reading. */
void end_write_pass(LogicalTapeSet *lts, LogicalTape *lt, bool freezing)
{
    if (lt->dirty)
        ltsDumpBuffer(lts, lt);
    lt->lastBlockBytes = lt->bufferBytes;
    lt->writing = false;
    lt->frozen = freezing;
    int64 datablock = ltsRewindIndirectBlock(lts, lt->indirect, freezing);
    load_first_block(lts, lt, datablock, !freezing);
}

/*
 * Copies the few bytes of a sort record's length word or small body with
 * fixed-size moves (two that may overlap) instead of a library call.
 */
inline void copy_bytes(char *dst, const char *src, size_t size)
{
    if (size >= 8 && size <= 16) {
        memcpy(dst, src, 8);
        memcpy(dst + size - 8, src + size - 8, 8);
    } else if (size >= 4 && size < 8) {
        memcpy(dst, src, 4);
        memcpy(dst + size - 4, src + size - 4, 4);
    } else
        memcpy(dst, src, size);
}

LogicalTape *tape_of(LogicalTapeSet *lts, int tapenum)
{
    Assert(tapenum >= 0 && tapenum < lts->tapeCount);
    return &lts->tapes[tapenum];
}

} // namespace

LogicalTapeSet *LogicalTapeSetCreate(int ntapes)
{
    LogicalTapeSet *lts = static_cast<LogicalTapeSet *>(palloc0(sizeof(LogicalTapeSet)));
    lts->file = BufFileCreateTemp(false);
    lts->freeBlocksSorted = true;
    lts->freeCapacity = 32;
    lts->freeBlocks = static_cast<int64 *>(palloc(size_t(lts->freeCapacity) * sizeof(int64)));
    lts->tapeCount = ntapes;
    lts->tapes = static_cast<LogicalTape *>(palloc0(size_t(ntapes) * sizeof(LogicalTape)));
    for (int i = 0; i < ntapes; i++)
        lts->tapes[i].writing = true;
    return lts;
}

void LogicalTapeSetClose(LogicalTapeSet *lts)
{
    BufFileClose(lts->file);
    for (int i = 0; i < lts->tapeCount; i++) {
        LogicalTape *lt = &lts->tapes[i];
        for (IndirectBlock *ib = lt->indirect; ib != nullptr;) {
            IndirectBlock *parent = ib->parent;
            free_level(ib);
            ib = parent;
        }
        if (lt->buffer != nullptr)
            pfree(lt->buffer);
    }
    pfree(lts->tapes);
    pfree(lts->freeBlocks);
    pfree(lts);
}

void LogicalTapeSetForgetFreeSpace(LogicalTapeSet *lts) { lts->ignoreFreedBlocks = true; }

void LogicalTapeWrite(LogicalTapeSet *lts, int tapenum, const void *ptr, size_t size)
{
    LogicalTape *lt = tape_of(lts, tapenum);
    Assert(lt->writing);
    /* The common case, a record that fits in the buffer's block: one copy. */
    if (likely(size > 0 && lt->buffer != nullptr && lt->indirect != nullptr && size <= size_t(BLCKSZ - lt->position))) {
        copy_bytes(lt->buffer + lt->position, static_cast<const char *>(ptr), size);
        lt->dirty = true;
        lt->position += int(size);
        if (lt->bufferBytes < lt->position)
            lt->bufferBytes = lt->position;
        return;
    }
    if (lt->buffer == nullptr) {
        lt->buffer = static_cast<char *>(palloc(BLCKSZ));
    }
    if (lt->indirect == nullptr)
        lt->indirect = new_level();
    const char *src = static_cast<const char *>(ptr);
    while (size > 0) {
        if (lt->position >= BLCKSZ) {
            if (!lt->dirty)
                elog(ERROR, "invalid logtape state: should be dirty");
            ltsDumpBuffer(lts, lt);
            lt->fullBlocks++;
            lt->blockNumber++;
            lt->position = 0;
            lt->bufferBytes = 0;
        }
        size_t nthistime = std::min(size, size_t(BLCKSZ - lt->position));
        memcpy(lt->buffer + lt->position, src, nthistime);
        lt->dirty = true;
        lt->position += int(nthistime);
        if (lt->bufferBytes < lt->position)
            lt->bufferBytes = lt->position;
        src += nthistime;
        size -= nthistime;
    }
}

void LogicalTapeRewind(LogicalTapeSet *lts, int tapenum, bool forWrite)
{
    LogicalTape *lt = tape_of(lts, tapenum);
    if (!forWrite) {
        if (lt->writing) {
            if (lt->buffer == nullptr)
                lt->buffer = static_cast<char *>(palloc(BLCKSZ));
            end_write_pass(lts, lt, false);
        } else {
            /* Only a frozen tape may be read twice: the blocks of any other are gone. */
            Assert(lt->frozen);
            int64 datablock = ltsRewindFrozenIndirectBlock(lts, lt->indirect);
            load_first_block(lts, lt, datablock, false);
        }
        return;
    }
    /* A tape read to its end has released all its blocks: it may start over empty. */
    Assert(!lt->writing && !lt->frozen);
    if (lt->indirect != nullptr) {
        for (IndirectBlock *ib = lt->indirect->parent; ib != nullptr;) {
            IndirectBlock *parent = ib->parent;
            free_level(ib);
            ib = parent;
        }
        lt->indirect->parent = nullptr;
        lt->indirect->nextSlot = 0;
    }
    lt->writing = true;
    lt->dirty = false;
    lt->fullBlocks = 0;
    lt->lastBlockBytes = 0;
    lt->blockNumber = 0;
    lt->position = 0;
    lt->bufferBytes = 0;
}

size_t LogicalTapeRead(LogicalTapeSet *lts, int tapenum, void *ptr, size_t size)
{
    LogicalTape *lt = tape_of(lts, tapenum);
    Assert(!lt->writing);
    /* The common case, bytes all in the buffered block. */
    if (likely(lt->position <= lt->bufferBytes && size <= size_t(lt->bufferBytes - lt->position))) {
        copy_bytes(static_cast<char *>(ptr), lt->buffer + lt->position, size);
        lt->position += int(size);
        return size;
    }
    char *dst = static_cast<char *>(ptr);
    size_t nread = 0;
    while (size > 0) {
        if (lt->position >= lt->bufferBytes) {
            if (lt->indirect == nullptr)
                break;
            int64 datablock = ltsRecallNextBlockNum(lts, lt->indirect, lt->frozen);
            if (datablock == -1)
                break;
            lt->blockNumber++;
            lt->position = 0;
            ltsReadBlock(lts, datablock, lt->buffer);
            if (!lt->frozen)
                ltsReleaseBlock(lts, datablock);
            lt->bufferBytes = block_bytes(lt);
            if (lt->bufferBytes <= 0)
                break;
        }
        size_t nthistime = std::min(size, size_t(lt->bufferBytes - lt->position));
        memcpy(dst, lt->buffer + lt->position, nthistime);
        lt->position += int(nthistime);
        dst += nthistime;
        size -= nthistime;
        nread += nthistime;
    }
    return nread;
}

void LogicalTapeFreeze(LogicalTapeSet *lts, int tapenum)
{
    LogicalTape *lt = tape_of(lts, tapenum);
    Assert(lt->writing);
    if (lt->buffer == nullptr)
        lt->buffer = static_cast<char *>(palloc(BLCKSZ));
    end_write_pass(lts, lt, true);
}

bool LogicalTapeBackspace(LogicalTapeSet *lts, int tapenum, size_t size)
{
    LogicalTape *lt = tape_of(lts, tapenum);
    Assert(lt->frozen);
    if (size <= size_t(lt->position)) {
        lt->position -= int(size);
        return true;
    }
    size_t d = size - size_t(lt->position);
    int64 nblocks = int64(d / BLCKSZ);
    int newpos = 0;
    if (d % BLCKSZ != 0) {
        nblocks++;
        newpos = int(BLCKSZ - d % BLCKSZ);
    }
    if (nblocks > lt->blockNumber)
        return false;
    int64 datablock = -1;
    for (int64 i = 0; i < nblocks; i++) {
        datablock = ltsRecallPrevBlockNum(lts, lt->indirect);
        if (datablock == -1)
            elog(ERROR, "unexpected end of tape");
        lt->blockNumber--;
    }
    /* The level's next entry is now the block after the one in the buffer. */
    ltsReadBlock(lts, datablock, lt->buffer);
    lt->bufferBytes = BLCKSZ;
    lt->position = newpos;
    return true;
}

bool LogicalTapeSeek(LogicalTapeSet *lts, int tapenum, long blocknum, int offset)
{
    LogicalTape *lt = tape_of(lts, tapenum);
    Assert(lt->frozen);
    Assert(offset >= 0 && offset <= BLCKSZ);
    if (blocknum == lt->blockNumber && offset <= lt->bufferBytes) {
        lt->position = offset;
        return true;
    }
    if (blocknum < 0 || blocknum > lt->fullBlocks || (blocknum == lt->fullBlocks && offset > lt->lastBlockBytes))
        return false;
    int64 datablock = -1;
    while (lt->blockNumber > blocknum) {
        datablock = ltsRecallPrevBlockNum(lts, lt->indirect);
        if (datablock == -1)
            elog(ERROR, "unexpected end of tape");
        lt->blockNumber--;
    }
    while (lt->blockNumber < blocknum) {
        datablock = ltsRecallNextBlockNum(lts, lt->indirect, true);
        if (datablock == -1)
            elog(ERROR, "unexpected end of tape");
        lt->blockNumber++;
    }
    if (datablock != -1)
        ltsReadBlock(lts, datablock, lt->buffer);
    lt->bufferBytes = block_bytes(lt);
    lt->position = offset;
    return true;
}

void LogicalTapeTell(LogicalTapeSet *lts, int tapenum, long *blocknum, int *offset)
{
    LogicalTape *lt = tape_of(lts, tapenum);
    *blocknum = long(lt->blockNumber);
    *offset = lt->position;
}

long LogicalTapeSetBlocks(LogicalTapeSet *lts) { return long(lts->fileBlocks); }
