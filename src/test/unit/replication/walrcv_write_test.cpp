// The WAL receiver's segment files under each sync method: streamed WAL is
// written without waiting for the disk (so that the write position it
// reports means written, not flushed, and a remote_write commit does not wait
// for the standby's disk), and the flush before the next segment syncs the
// file, with the open_ methods as their fsync counterparts.
#include "corvex.h"

#include "replication/stream_messages.h"
#include "replication/walreceiver.h"
#include "storage/fd.h"
#include "xlog/wal_cluster.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

// The open flags of this process's descriptor of the segment file name, or -1 when none is open.
long open_flags_of(const std::string &name)
{
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    long flags = -1;
    while (dirent *de = readdir(dir)) {
        std::string fd = de->d_name;
        char target[MAXQXPATH] = {};
        if (readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof(target) - 1) <= 0)
            continue;
        std::string path = target;
        if (path.size() < name.size() || path.compare(path.size() - name.size(), name.size(), name) != 0)
            continue;
        FILE *info = fopen(("/proc/self/fdinfo/" + fd).c_str(), "r");
        char line[128];
        while (info != nullptr && fgets(line, sizeof(line), info) != nullptr)
            if (sscanf(line, "flags: %lo", &flags) == 1)
                break;
        if (info != nullptr)
            fclose(info);
    }
    closedir(dir);
    return flags;
}

// Hands one "w" message of a page of WAL at start to the receiver.
void receive_page(XLogRecPtr start)
{
    std::vector<char> msg(WAL_DATA_HEADER_SIZE + XLOG_BLCKSZ, 'w');
    WalDataHeader hdr;
    hdr.dataStart = start;
    hdr.walEnd = XLogRecPtrAdvance(start, XLOG_BLCKSZ);
    hdr.sendTime = 0;
    WalDataHeaderPack(msg.data(), &hdr);
    XLogWalRcvProcessMsg('w', msg.data(), msg.size());
}

TEST(WalRcvWrite, StreamedWalIsWrittenWithoutWaitingAndSyncedBeforeTheNextSegment)
{
    struct Case {
        int method;
        const char *sync_failure;
    };
    const Case cases[] = {
        {SYNC_METHOD_FSYNC, "could not fsync log file 0, segment 2: Input/output error"},
        {SYNC_METHOD_FDATASYNC, "could not fdatasync log file 0, segment 2: Input/output error"},
        {SYNC_METHOD_OPEN, "could not fsync log file 0, segment 2: Input/output error"},
        {SYNC_METHOD_OPEN_DSYNC, "could not fdatasync log file 0, segment 2: Input/output error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        WalCluster cluster;
        int method = c.method;
        HarnessChild &child = cluster.harness().fork_child(ChildKind::Backend, [method](HarnessChild &self) {
            enableFsync = true;
            sync_method = method;
            ThisTimeLineID = 1;
            walrcv_send = [](const char *, int) {};
            receive_page(XLogRecPtr{0, 2 * XLogSegSize});
            long flags = open_flags_of(segment_name(0, 2));
            self.report(flags < 0 ? "not open" : (flags & (O_DSYNC | O_SYNC)) != 0 ? "synchronous" : "plain");
            /* The segment is synced when the stream moves on to the next one: that sync fails here. */
            FileInjectFault(FileFaultOp::Sync, segment_path(0, 2).c_str(), 1, EIO);
            receive_page(XLogRecPtr{0, 3 * XLogSegSize});
            self.report("not synced");
        });
        EXPECT_EQ(child.next_report(), "ready");
        EXPECT_EQ(child.next_report(), "plain");
        int status = cluster.harness().wait_child(child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
        EXPECT_NE(child.stderr_text().find(c.sync_failure), std::string::npos) << child.stderr_text();
    }
}

} // namespace
