// Reading a transaction's status straight from the commit-log segment files
// of the current directory (a harness's data directory), as they are on
// disk, without the shared page cache.
#pragma once

#include "corvex.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// The two status bits of xid in its segment file; -1 when the file or page is missing.
inline int status_on_disk(TransactionId xid)
{
    char path[64];
    snprintf(path, sizeof(path), "qx_clog/%04X", unsigned(xid / 32768 / 32));
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return -1;
    unsigned char byte = 0;
    off_t offset = off_t(xid / 32768 % 32) * 8192 + (xid % 32768) / 4;
    ssize_t n = pread(fd, &byte, 1, offset);
    close(fd);
    return n == 1 ? (byte >> (2 * (xid % 4))) & 3 : -1;
}
