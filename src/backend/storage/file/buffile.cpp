/*
 * Buffered temporary files: one block of buffer over a chain of temporary
 * segment files of at most 1 GiB, created as the stream grows.
 */
#include "corvex.h"

#include "executor/instrument.h"
#include "storage/buffile.h"
#include "storage/fd.h"

#include <algorithm>
#include <cstring>

namespace {

/* Bytes per segment file, a whole number of blocks. */
constexpr off_t MAX_PHYSICAL_FILESIZE = 0x40000000;
// Blocks per segment, which BufFileSeekBlock uses to split a block number into segment and offset.
constexpr long BUFFILE_SEG_SIZE = MAX_PHYSICAL_FILESIZE / BLCKSZ;

} // namespace

// The logical position is curOffset + pos within segment curFile. The buffer is a window onto the
// file starting at curOffset; while dirty is set, its first nbytes bytes have yet to reach the
// file.
struct BufFile {
    int numFiles;
    File *files;
    off_t *offsets; /* kernel position of each segment as this stream left it */
    bool isTemp;
    bool isInterXact;
    bool dirty;
    int curFile;
    off_t curOffset; /* offset of the buffer's first byte in curFile */
    int pos;         /* next byte in the buffer */
    int nbytes;      /* valid bytes in the buffer */
    char buffer[BLCKSZ];
};

namespace {

// Wraps an already open file as segment 0, with an empty buffer at position 0. The temporary flags
// start off false and are set by BufFileCreateTemp.
BufFile *makeBufFile(File firstfile)
{
    BufFile *file = (BufFile *) palloc(sizeof(BufFile));
    file->numFiles = 1;
    file->files = (File *) palloc(sizeof(File));
    file->files[0] = firstfile;
    file->offsets = (off_t *) palloc(sizeof(off_t));
    file->offsets[0] = 0L;
    file->isTemp = false;
    file->isInterXact = false;
    file->dirty = false;
    file->curFile = 0;
    file->curOffset = 0L;
    file->pos = 0;
    file->nbytes = 0;
    return file;
}

// Adds an empty segment at the end. The file is opened before the arrays grow, and numFiles goes
// up last, so an error on the way leaves the stream with its old segments.
void extendBufFile(BufFile *file)
{
    Assert(file->isTemp);
    File pfile = OpenTemporaryFile(file->isInterXact);
    file->files = (File *) repalloc(file->files, (file->numFiles + 1) * sizeof(File));
    file->offsets = (off_t *) repalloc(file->offsets, (file->numFiles + 1) * sizeof(off_t));
    file->files[file->numFiles] = pfile;
    file->offsets[file->numFiles] = 0L;
    file->numFiles++;
}

// Fills the buffer from curOffset. The caller must have emptied it and flushed dirty data first;
// nbytes left at 0 tells the caller that nothing was read.
void BufFileLoadBuffer(BufFile *file, const char *routine = __builtin_FUNCTION())
{
    // A position exactly at the end of a full segment is the start of the next one, if there is
    // one; in the last segment it stays put and the read returns 0.
    if (file->curOffset >= MAX_PHYSICAL_FILESIZE && file->curFile + 1 < file->numFiles) {
        file->curFile++;
        file->curOffset = 0L;
    }
    File thisfile = file->files[file->curFile];
    // The seek is skipped when the segment was left at this very position, the usual case in a
    // sequential scan.
    if (file->curOffset != file->offsets[file->curFile]) {
        if (FileSeek(thisfile, file->curOffset, SEEK_SET) != file->curOffset)
            return;
        file->offsets[file->curFile] = file->curOffset;
    }
    int nread = FileRead(thisfile, file->buffer, sizeof(file->buffer));
    if (nread < 0) {
        /* a failed read must not pass for the end of the data */
        file->offsets[file->curFile] = -1;
        ereport_as(routine, ERROR, (errcode_for_file_access(), errmsg("could not read from temporary file: %m")));
    }
    file->nbytes = nread;
    file->offsets[file->curFile] += nread;
    if (nread > 0)
        qxBufferUsage.temp_blks_read++;
}

// Writes all nbytes bytes, across a segment boundary if need be, and leaves the buffer empty at
// the same logical position. Success shows only in dirty being cleared.
void BufFileDumpBuffer(BufFile *file)
{
    int wpos = 0;
    while (wpos < file->nbytes) {
        if (file->curOffset >= MAX_PHYSICAL_FILESIZE && file->isTemp) {
            while (file->curFile + 1 >= file->numFiles)
                extendBufFile(file);
            file->curFile++;
            file->curOffset = 0L;
        }
        off_t bytestowrite = file->nbytes - wpos;
        // Cuts the write at the segment's end; the next turn of the loop opens or enters the
        // following segment for the rest.
        if (file->isTemp && file->curOffset + bytestowrite > MAX_PHYSICAL_FILESIZE)
            bytestowrite = MAX_PHYSICAL_FILESIZE - file->curOffset;
        File thisfile = file->files[file->curFile];
        if (file->curOffset != file->offsets[file->curFile]) {
            if (FileSeek(thisfile, file->curOffset, SEEK_SET) != file->curOffset)
                return;
            file->offsets[file->curFile] = file->curOffset;
        }
        int written = FileWrite(thisfile, file->buffer + wpos, (int) bytestowrite);
        if (written <= 0)
            return; /* still dirty: the caller sees the failure */
        file->offsets[file->curFile] += written;
        file->curOffset += written;
        // A short write is not a failure here: the loop carries on from wpos with what is left.
        wpos += written;
        qxBufferUsage.temp_blks_written++;
    }
    file->dirty = false;
    /* back from the end of the written bytes to the logical position */
    file->curOffset -= (file->nbytes - file->pos);
    if (file->curOffset < 0) {
        // The step back can cross into the previous segment. With 300 bytes buffered, pos at 50
        // and 100 bytes written before the boundary, curOffset is 200 in the new segment; 200 -
        // 250 = -50 means 50 bytes before the end of the old one.
        file->curFile--;
        Assert(file->curFile >= 0);
        file->curOffset += MAX_PHYSICAL_FILESIZE;
    }
    file->pos = 0;
    file->nbytes = 0;
}

int BufFileFlush(BufFile *file)
{
    if (file->dirty) {
        BufFileDumpBuffer(file);
        if (file->dirty)
            return EOF;
    }
    return 0;
}

} // namespace

// With interXact false, the segments belong to the current transaction and resource owner; with
// true they outlive it until BufFileClose or process exit.
BufFile *BufFileCreateTemp(bool interXact)
{
    File pfile = OpenTemporaryFile(interXact);
    Assert(pfile >= 0);
    BufFile *file = makeBufFile(pfile);
    file->isTemp = true;
    file->isInterXact = interXact;
    return file;
}

void BufFileClose(BufFile *file)
{
    /* a failing flush does not matter: the data go with the files */
    BufFileFlush(file);
    for (int i = 0; i < file->numFiles; i++)
        FileClose(file->files[i]);
    pfree(file->files);
    pfree(file->offsets);
    pfree(file);
}

// Returns fewer bytes than asked at the end of the data, and 0 if pending writes could not be
// flushed first.
size_t BufFileRead(BufFile *file, void *ptr, size_t size)
{
    if (file->dirty) {
        if (BufFileFlush(file) != 0)
            return 0;
        Assert(!file->dirty);
    }
    size_t nread = 0;
    while (size > 0) {
        if (file->pos >= file->nbytes) {
            // The buffer is used up, so the window moves on by the bytes consumed before the next
            // block is loaded.
            file->curOffset += file->pos;
            file->pos = 0;
            file->nbytes = 0;
            BufFileLoadBuffer(file);
            if (file->nbytes <= 0)
                break;
        }
        size_t nthistime = std::min(size, (size_t) (file->nbytes - file->pos));
        memcpy(ptr, file->buffer + file->pos, nthistime);
        file->pos += (int) nthistime;
        ptr = (char *) ptr + nthistime;
        size -= nthistime;
        nread += nthistime;
    }
    return nread;
}

// Collects bytes in the buffer and writes it out when full. A result below size means a write
// failed.
size_t BufFileWrite(BufFile *file, const void *ptr, size_t size)
{
    size_t nwritten = 0;
    while (size > 0) {
        if (file->pos >= BLCKSZ) {
            if (file->dirty) {
                BufFileDumpBuffer(file);
                if (file->dirty)
                    break;
            } else {
                // A full buffer that holds only data read from the file needs no write; the window
                // just moves past it.
                file->curOffset += file->pos;
                file->pos = 0;
                file->nbytes = 0;
            }
        }
        size_t nthistime = std::min(size, (size_t) (BLCKSZ - file->pos));
        memcpy(file->buffer + file->pos, ptr, nthistime);
        file->dirty = true;
        file->pos += (int) nthistime;
        // Overwriting the middle of a loaded block must not shorten it: with nbytes 500 and 20
        // bytes written at 100, nbytes stays 500.
        if (file->nbytes < file->pos)
            file->nbytes = file->pos;
        ptr = (const char *) ptr + nthistime;
        size -= nthistime;
        nwritten += nthistime;
    }
    return nwritten;
}

// Returns 0, or EOF for a target that cannot be reached. The target is worked out in local
// variables, and the stream's fields take it only after the checks have passed.
int BufFileSeek(BufFile *file, int fileno, off_t offset, int whence)
{
    int newFile;
    off_t newOffset;
    switch (whence) {
    case SEEK_SET:
        if (fileno < 0)
            return EOF;
        newFile = fileno;
        newOffset = offset;
        break;
    case SEEK_CUR:
        newFile = file->curFile;
        newOffset = (file->curOffset + file->pos) + offset;
        break;
    default:
        elog(ERROR, "invalid whence: %d", whence);
    }
    while (newOffset < 0) {
        if (--newFile < 0)
            return EOF;
        // A negative offset borrows from earlier segments: segment 1 with offset -10 becomes
        // segment 0 with offset 1073741814.
        newOffset += MAX_PHYSICAL_FILESIZE;
    }
    if (newFile == file->curFile && newOffset >= file->curOffset && newOffset <= file->curOffset + file->nbytes) {
        /* inside the buffered block: no I/O, dirty data stay */
        file->pos = (int) (newOffset - file->curOffset);
        return 0;
    }
    // The flush comes before the range checks because it may add a segment, and numFiles has to
    // count that one.
    if (BufFileFlush(file) != 0)
        return EOF;
    /* the start of a segment that does not exist yet is the end of the last one */
    if (newFile == file->numFiles && newOffset == 0) {
        newFile--;
        newOffset = MAX_PHYSICAL_FILESIZE;
    }
    // An offset of exactly one full segment is left alone, being a legal end position; the next
    // load or dump moves on from there. One byte more in segment 0 becomes offset 1 in segment 1.
    while (newOffset > MAX_PHYSICAL_FILESIZE) {
        if (++newFile >= file->numFiles)
            return EOF;
        newOffset -= MAX_PHYSICAL_FILESIZE;
    }
    if (newFile >= file->numFiles)
        return EOF;
    file->curFile = newFile;
    file->curOffset = newOffset;
    file->pos = 0;
    file->nbytes = 0;
    return 0;
}

void BufFileTell(BufFile *file, int *fileno, off_t *offset)
{
    *fileno = file->curFile;
    *offset = file->curOffset + file->pos;
}

int BufFileSeekBlock(BufFile *file, long blknum)
{
    // If BLCKSZ is 8192, a segment has 131072 blocks, and block 131073 is segment 1, offset 8192.
    // The multiplication is done in off_t.
    return BufFileSeek(file, (int) (blknum / BUFFILE_SEG_SIZE), (off_t) (blknum % BUFFILE_SEG_SIZE) * BLCKSZ,
                       SEEK_SET);
}
