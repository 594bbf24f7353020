/*
 * Buffered temporary files: byte streams of practically unlimited length,
 * read and written through one block-sized buffer and stored as a chain of
 * 1 GiB temporary segment files.
 */
#pragma once

#include "c.h"

struct BufFile;

BufFile *BufFileCreateTemp(bool interXact);
void BufFileClose(BufFile *file);
/* Bytes read; fewer only at the end of the data. A read error is an ERROR. */
size_t BufFileRead(BufFile *file, void *ptr, size_t size);
/* Bytes written; fewer only when writing failed. */
size_t BufFileWrite(BufFile *file, const void *ptr, size_t size);
/* 0, or EOF when the position does not exist or a flush failed. */
int BufFileSeek(BufFile *file, int fileno, off_t offset, int whence);
void BufFileTell(BufFile *file, int *fileno, off_t *offset);
int BufFileSeekBlock(BufFile *file, long blknum);
