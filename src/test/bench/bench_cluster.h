// A new cluster for a benchmark driver, once its shared memory exists (in
// bootstrap processing mode): the directories, the first WAL segment and the
// control file, and WAL insertion continuing after the cluster's first
// checkpoint record, as start-up would leave it.
#pragma once

#include "corvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "miscadmin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>

inline bool BenchBootstrapCluster()
{
    for (const char *d : {"global", "qx_xlog", "qx_xlog/archive_status", "qx_clog", "qx_subtrans", "qx_multixact",
                          "qx_multixact/offsets", "qx_multixact/members", "base", "base/1"})
        if (mkdir(d, 0700) != 0)
            return false;
    BootStrapXLOG();
    SetProcessingMode(NormalProcessing);

    XLogCtlData *ctl = XLogCtl;
    int fd = open("qx_xlog/000000010000000000000001", O_RDONLY);
    if (fd < 0 || read(fd, ctl->pages, XLOG_BLCKSZ) != XLOG_BLCKSZ)
        return false;
    close(fd);
    XLogRecPtr end = {0, XLogSegSize + SizeOfXLogLongPHD + SizeOfXLogRecord + sizeof(CheckPointRecord)};
    ctl->xlblocks[0] = {0, XLogSegSize + XLOG_BLCKSZ};
    ctl->Insert.curridx = 0;
    ctl->Insert.currpage = reinterpret_cast<WalPageHeader *>(ctl->pages);
    ctl->Insert.currpos = ctl->pages + end.xrecoff % XLOG_BLCKSZ;
    ctl->Insert.PrevRecord = {0, XLogSegSize + SizeOfXLogLongPHD};
    ctl->Insert.RedoRecPtr = ctl->Insert.PrevRecord;
    ctl->Insert.fullPageWrites = true;
    ctl->LogwrtResult = {end, end};
    ctl->LogwrtRqst = {end, end};
    ctl->writeidx = 0;
    ctl->ThisTimeLineID = 1;
    ctl->recoveryActive = false;
    return true;
}
