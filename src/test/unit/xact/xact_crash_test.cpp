// A committed transaction survives the end of every process and a running
// one does not: A commits, B is still running when it is killed, and after
// the commit log is written out A reads as committed and B as neither.
#include "corvex.h"

#include "access/clog.h"
#include "access/transam.h"
#include "access/xact.h"
#include "support/child_report.h"
#include "support/proc_harness.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The two status bits of xid in the commit-log segment file of the data directory.
int status_on_disk(const std::string &data_dir, TransactionId xid)
{
    char path[64];
    snprintf(path, sizeof(path), "/qx_clog/%04X", unsigned(xid / 32768 / 32));
    int fd = open((data_dir + path).c_str(), O_RDONLY);
    if (fd < 0)
        return -1;
    unsigned char byte = 0;
    off_t offset = off_t(xid / 32768 % 32) * 8192 + (xid % 32768) / 4;
    ssize_t n = pread(fd, &byte, 1, offset);
    close(fd);
    return n == 1 ? (byte >> (2 * (xid % 4))) & 3 : -1;
}

TEST(XactCrash, ACommittedTransactionIsCommittedAndAKilledOneIsNeither)
{
    WalCluster cluster;
    ProcHarness &harness = cluster.harness();
    mkdir((harness.data_dir() + "/qx_clog").c_str(), 0700);
    mkdir((harness.data_dir() + "/qx_subtrans").c_str(), 0700);

    std::string a = run_in_backend(harness, [] {
        ShmemVariableCache->xidCounter = 32768; /* the first of a page: the page is made */
        StartTransactionCommand();
        TransactionId xid = GetCurrentTransactionId();
        CommitTransactionCommand();
        return std::to_string(xid);
    });
    ASSERT_EQ(a, "32768");

    HarnessChild &b = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        StartTransactionCommand();
        self.report(std::to_string(GetCurrentTransactionId()));
        (void) self.await(); /* never answered: killed while running */
    });
    ASSERT_EQ(b.next_report(), "ready");
    ASSERT_EQ(b.next_report(), "32769");
    kill(b.pid(), SIGKILL);
    harness.wait_child(b);

    // The shutdown writes the commit log out.
    EXPECT_EQ(run_in_backend(harness,
                             [] {
                                 ShutdownCLOG();
                                 return std::string("stopped");
                             }),
              "stopped");
    EXPECT_EQ(status_on_disk(harness.data_dir(), 32768), int(StatusCommitted));
    EXPECT_EQ(status_on_disk(harness.data_dir(), 32769), int(StatusInProgress));

    // A later process finds the same.
    EXPECT_EQ(run_in_backend(harness,
                             [] {
                                 return std::to_string(TransactionIdDidCommit(32768)) +
                                        std::to_string(TransactionIdDidCommit(32769)) +
                                        std::to_string(TransactionIdDidAbort(32769));
                             }),
              "100");
}

} // namespace
