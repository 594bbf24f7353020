// A committed transaction survives the end of every process and a running
// one does not: A commits, B is still running when it is killed, and after
// the commit log is written out A reads as committed and B as neither.
#include "corvex.h"

#include "access/clog.h"
#include "access/transam.h"
#include "access/xact.h"
#include "support/child_report.h"
#include "support/clog_file.h"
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

    // The shutdown writes the commit log out (the test runs in the data directory).
    EXPECT_EQ(run_in_backend(harness,
                             [] {
                                 ShutdownCLOG();
                                 return std::string("stopped");
                             }),
              "stopped");
    EXPECT_EQ(status_on_disk(32768), int(StatusCommitted));
    EXPECT_EQ(status_on_disk(32769), int(StatusInProgress));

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
