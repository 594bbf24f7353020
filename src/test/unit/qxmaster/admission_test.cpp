// The supervisor's admission decision, its child counting and its random
// salts, in-process: the states and counts are set up directly.
#include "corvex.h"

#include "lib/dllist.h"
#include "qxmaster/qxmaster.h"
#include "storage/proc.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

// Puts the supervisor's state back after each test.
class SupervisorState_ : public ::testing::Test {
  protected:
    // The globals are saved before any is changed, and the fresh list keeps entries from elsewhere
    // out of the counts. With MaxBackends at 3, the limit of live children is a small 6.
    void SetUp() override
    {
        saved_state_ = qmState;
        saved_shutdown_ = Shutdown;
        saved_fatal_ = FatalError;
        saved_list_ = BackendList;
        saved_max_ = MaxBackends;
        BackendList = DLNewList();
        MaxBackends = 3;
    }
    void TearDown() override
    {
        // Each entry is freed before its list element, because the pointer to it is read from that
        // element. The test's own list must be emptied and freed before BackendList points to the
        // saved one again, or the saved list would be destroyed instead.
        while (DLElem *e = DLRemHead(BackendList)) {
            free(e->value);
            DLFreeElem(e);
        }
        DLFreeList(BackendList);
        BackendList = saved_list_;
        qmState = saved_state_;
        Shutdown = saved_shutdown_;
        FatalError = saved_fatal_;
        MaxBackends = saved_max_;
    }
    // Adds n made-up entries that no real process stands behind. Numbering restarts at each call,
    // so entries from two calls share process ids and slots, which is enough for tests that only
    // count. TearDown frees the entries.
    void add_children(int n, bool dead_end, bool autovacuum = false)
    {
        for (int i = 0; i < n; i++) {
            auto *child = (ChildEntry *) calloc(1, sizeof(ChildEntry));
            child->pid = 100000 + i;
            child->dead_end = dead_end;
            child->is_autovacuum = autovacuum;
            // A dead-end child gets slot 0 and the others count from 1, so three live children get
            // slots 1, 2 and 3.
            child->child_slot = dead_end ? 0 : i + 1;
            AddChildEntry(child);
        }
    }

  private:
    SupervisorState saved_state_;
    ShutdownMode saved_shutdown_;
    bool saved_fatal_;
    DLList *saved_list_;
    int saved_max_;
};

using SupervisorAdmission = SupervisorState_;

TEST_F(SupervisorAdmission, StateDecidesTheAdmission)
{
    struct Case {
        SupervisorState state;
        ShutdownMode shutdown;
        bool fatal;
        AdmissionState expected;
    };
    // The state alone does not settle the answer: SUP_STARTUP gives AdmitStartup by itself,
    // AdmitShutdown once a smart shutdown is set and AdmitRecovery after a fatal error. The child
    // list stays empty here, so the count limit plays no part.
    const Case cases[] = {
        {SUP_RUN, SHUTDOWN_NONE, false, AdmitOk},
        {SUP_STARTUP, SHUTDOWN_NONE, false, AdmitStartup},
        {SUP_RECOVERY, SHUTDOWN_NONE, false, AdmitStartup},
        {SUP_HOT_STANDBY, SHUTDOWN_NONE, false, AdmitOk},
        {SUP_WAIT_BACKUP, SHUTDOWN_SMART, false, AdmitWaitBackup},
        {SUP_WAIT_READONLY, SHUTDOWN_SMART, false, AdmitShutdown},
        {SUP_WAIT_BACKENDS, SHUTDOWN_FAST, false, AdmitShutdown},
        {SUP_STARTUP, SHUTDOWN_SMART, false, AdmitShutdown},
        {SUP_STARTUP, SHUTDOWN_NONE, true, AdmitRecovery},
        {SUP_RECOVERY, SHUTDOWN_NONE, true, AdmitRecovery},
        {SUP_HOT_STANDBY, SHUTDOWN_NONE, true, AdmitRecovery},
        {SUP_WAIT_BACKENDS, SHUTDOWN_NONE, true, AdmitRecovery},
        {SUP_WAIT_DEAD_END, SHUTDOWN_NONE, true, AdmitRecovery},
    };
    for (const Case &c : cases) {
        qmState = c.state;
        Shutdown = c.shutdown;
        FatalError = c.fatal;
        EXPECT_EQ(canAcceptConnections(), c.expected)
            << "state " << c.state << " shutdown " << c.shutdown << " fatal " << c.fatal;
    }
}

// 2 x MaxBackends live children is the limit; dead-end children do not count.
TEST_F(SupervisorAdmission, TooManyChildrenAtTwiceMaxBackends)
{
    qmState = SUP_RUN;
    const int limit = 2 * MaxBackends;
    add_children(limit - 1, false);
    // With 5 live children and these 5, a count that included dead-end ones would reach 10 and
    // pass the limit of 6.
    add_children(5, true);
    EXPECT_EQ(CountChildren(CHILD_ALL), limit - 1);
    EXPECT_EQ(canAcceptConnections(), AdmitOk);
    // The sixth live child is an autovacuum one, which shows that this kind counts towards the
    // limit too.
    add_children(1, false, true);
    EXPECT_EQ(CountChildren(CHILD_ALL), limit);
    EXPECT_EQ(canAcceptConnections(), AdmitTooMany);
    // The count overrides the waiting-for-backup admission too, but not a refusal.
    qmState = SUP_WAIT_BACKUP;
    EXPECT_EQ(canAcceptConnections(), AdmitTooMany);
    // There are still 6 live children, so this answer shows that the state's refusal comes before
    // the count.
    qmState = SUP_STARTUP;
    EXPECT_EQ(canAcceptConnections(), AdmitStartup);
}

TEST_F(SupervisorAdmission, CountChildrenByKind)
{
    add_children(2, false, true);
    add_children(3, true);
    EXPECT_EQ(CountChildren(CHILD_AUTOVACUUM), 2);
    // The three dead-end children are left out, so the result is 2 and not 5.
    EXPECT_EQ(CountChildren(CHILD_ALL), 2);
}

TEST(SupervisorRandom, SaltBytesAreNeverZeroAndVary)
{
    std::set<std::string> seen;
    for (int i = 0; i < 2000; i++) {
        char salt[4];
        RandomSalt(salt);
        for (char b : salt)
            ASSERT_NE(b, 0);
        // The length is given because the salt has no terminating zero.
        seen.insert(std::string(salt, 4));
        long r = QxmasterRandom();
        ASSERT_GE(r, 0);
    }
    // Random salts may repeat by chance, so up to 9 duplicates among the 2000 are tolerated.
    EXPECT_GT(seen.size(), 1990u);
}

TEST(SupervisorOptsFile, ArgumentsQuotedUnchanged)
{
    ScratchDir dir;
    // The options file is written to the current directory, so the test moves into the scratch one
    // first.
    ChangeDir cd(dir.path());
    char a0[] = "corvex", a1[] = "-D", a2[] = "/data dir", a3[] = "-c", a4[] = "application_name=a\"b\\c";
    char *argv[] = {a0, a1, a2, a3, a4, nullptr};
    ASSERT_TRUE(CreateOptsFile(5, argv, "/opt/bin/corvex"));
    std::ifstream in(dir / "qxmaster.opts");
    std::stringstream ss;
    ss << in.rdbuf();
    // The given program path takes the place of argv[0] and stands unquoted; the inner quote and
    // backslash appear as passed.
    EXPECT_EQ(ss.str(), "/opt/bin/corvex \"-D\" \"/data dir\" \"-c\" \"application_name=a\"b\\c\"\n");
    // Rewritten, not appended, at the next start.
    ASSERT_TRUE(CreateOptsFile(1, argv, "/opt/bin/corvex"));
    std::ifstream again(dir / "qxmaster.opts");
    std::stringstream ss2;
    ss2 << again.rdbuf();
    // With a count of 1 only the path is left, and text from the first call would show up here.
    EXPECT_EQ(ss2.str(), "/opt/bin/corvex\n");
}

} // namespace
