// Backend signals and interrupt processing with real processes: cancel and
// terminate requests reach a busy backend at its next check, are dropped
// while it waits for a command, wait out hold-off regions; quickdie and the
// floating-point trap end the process without running anything unsafe; the
// stack guard and its parameter's limit.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "storage/ipc.h"
#include "storage/procsignal.h"
#include "support/proc_harness.h"
#include "tcop/tcopprot.h"
#include "test_support.h"
#include "utils/guc.h"
#include "utils/timeout.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <functional>
#include <memory>
#include <string>

namespace {

// Runs in the forked child, since signal dispositions belong to a process. The parent signals only
// after a report that the body makes later than this call; an earlier signal could meet the
// default action and kill the child. SIGALRM is left to the tests that use the timer.
void install_handlers()
{
    // Comes before the SIGQUIT handler is installed, because that handler writes the text prepared
    // here and does not format one inside a signal.
    PrepareQuickDieMessage();
    signal(SIGINT, StatementCancelHandler);
    signal(SIGTERM, die);
    signal(SIGQUIT, quickdie);
    signal(SIGFPE, FloatExceptionHandler);
    signal(SIGHUP, SigHupHandler);
}

// A statement's row loop: per row an interrupt check, as the executor's node
// loops make, and a qualification evaluated in per-row memory (a constant:
// these backends have no catalogs, so no function may be called); reports
// "busy" once, then runs until an error or the row count.
long long busy_rows(HarnessChild &self, long long limit)
{
    ExprContext *econtext = CreateStandaloneExprContext();
    List *qual = (List *) ExecInitExpr((Expr *) list_make1(makeBoolConst(true, false)), nullptr);
    long long rows = 0;
    self.report("busy");
    while (rows < limit) {
        CHECK_FOR_INTERRUPTS();
        // Per-row memory is emptied before each evaluation, so a run with a limit of 2^62 does not
        // keep growing.
        ResetExprContext(econtext);
        // The constant is true, so each turn counts one row and the loop ends after limit turns
        // unless a check raises an error first.
        if (ExecQual(qual, econtext, false))
            rows++;
    }
    FreeExprContext(econtext, true);
    return rows;
}

// Folds a caught error into one line to compare, such as "57014 canceling statement due to user
// request"; detail and hint are left out. No error gives "no report".
std::string describe(const std::optional<CaughtError> &err)
{
    if (!err)
        return "no report";
    return err->sqlstate_text() + " " + err->message;
}

class Interrupts : public ::testing::Test {
  protected:
    void SetUp() override { harness_ = std::make_unique<ProcHarness>(); }
    void TearDown() override { harness_.reset(); }
    std::unique_ptr<ProcHarness> harness_;
};

// The second run proves that the request was used up: with QueryCancelPending still set, its first
// check would raise 57014 again instead of letting it count 1000000 rows.
TEST_F(Interrupts, CancelEndsTheRunningStatementAndTheSessionGoesOn)
{
    HarnessChild &child = harness_->fork_child(ChildKind::Backend, [](HarnessChild &self) {
        install_handlers();
        auto err = catch_error([&] { busy_rows(self, 1LL << 62); });
        self.report(describe(err));
        // The next statement runs to its end.
        long long rows = 0;
        auto again = catch_error([&] { rows = busy_rows(self, 1000000); });
        self.report(describe(again) + " rows " + std::to_string(rows));
    });
    ASSERT_EQ(child.next_report(), "ready");
    ASSERT_EQ(child.next_report(), "busy");
    kill(child.pid(), SIGINT);
    EXPECT_EQ(child.next_report(), "57014 canceling statement due to user request");
    EXPECT_EQ(child.next_report(), "busy");
    EXPECT_EQ(child.next_report(), "no report rows 1000000");
    EXPECT_EQ(harness_->wait_child(child), 0) << child.stderr_text();
}

TEST_F(Interrupts, CancelWhileIdleReportsNothing)
{
    HarnessChild &child = harness_->fork_child(ChildKind::Backend, [](HarnessChild &self) {
        install_handlers();
        // Tells the signal handling that the session waits for a command, so a cancel has no
        // statement to end.
        DoingCommandRead = true;
        self.report("idle");
        self.await(); // the parent has signalled
        auto err = catch_error([&] {
            prepare_for_client_read();
            client_read_ended();
        });
        DoingCommandRead = false;
        self.report(describe(err) + (QueryCancelPending ? " still pending" : " dropped"));
    });
    ASSERT_EQ(child.next_report(), "ready");
    ASSERT_EQ(child.next_report(), "idle");
    kill(child.pid(), SIGINT);
    // Gives the signal time to be handled before "go" lets the child look at its flags.
    usleep(50 * 1000);
    child.send("go");
    EXPECT_EQ(child.next_report(), "no report dropped");
    EXPECT_EQ(harness_->wait_child(child), 0) << child.stderr_text();
}

TEST_F(Interrupts, SignalInsideHoldOffActsAtTheFirstCheckAfterIt)
{
    HarnessChild &child = harness_->fork_child(ChildKind::Backend, [](HarnessChild &self) {
        install_handlers();
        std::string out;
        auto err = catch_error([&] {
            // The handler still sets its flags, but the thousand checks below do nothing while the
            // hold-off count is above zero.
            HOLD_INTERRUPTS();
            self.report("holding");
            self.await();
            for (int i = 0; i < 1000; i++)
                CHECK_FOR_INTERRUPTS();
            out += InterruptPending && QueryCancelPending ? "deferred" : "lost";
            // Entered before RESUME_INTERRUPTS, so the two protections overlap and the next check
            // is still held off by one of them.
            START_CRIT_SECTION();
            RESUME_INTERRUPTS();
            CHECK_FOR_INTERRUPTS(); // a critical section defers it too
            END_CRIT_SECTION();
            out += " resumed";
            // The first check with neither protection in force raises the error, so " not acted
            // on" is not added. out lives outside the lambda and keeps what was gathered.
            CHECK_FOR_INTERRUPTS();
            out += " not acted on";
        });
        self.report(out + ": " + describe(err));
    });
    ASSERT_EQ(child.next_report(), "ready");
    ASSERT_EQ(child.next_report(), "holding");
    kill(child.pid(), SIGINT);
    usleep(50 * 1000);
    child.send("go");
    EXPECT_EQ(child.next_report(), "deferred resumed: 57014 canceling statement due to user request");
    EXPECT_EQ(harness_->wait_child(child), 0) << child.stderr_text();
}

// There is no catch_error: a FATAL report does not return to its caller but ends the process with
// exit code 1, which a wait status holds as 1 << 8. The parent then reads "<eof>" in place of a
// report.
TEST_F(Interrupts, TerminateEndsTheSessionWithFatal)
{
    HarnessChild &child = harness_->fork_child(ChildKind::Backend, [](HarnessChild &self) {
        install_handlers();
        busy_rows(self, 1LL << 62);
        self.report("survived");
    });
    ASSERT_EQ(child.next_report(), "ready");
    ASSERT_EQ(child.next_report(), "busy");
    kill(child.pid(), SIGTERM);
    EXPECT_EQ(child.next_report(), "<eof>");
    EXPECT_EQ(harness_->wait_child(child), 1 << 8);
    EXPECT_NE(child.stderr_text().find("terminating connection due to administrator command"), std::string::npos)
        << child.stderr_text();
}

// Unlike a cancel, a terminate request outlasts the wait for a command and is acted on when the
// read is prepared.
TEST_F(Interrupts, TerminateWhileIdleEndsTheSessionAtTheRead)
{
    HarnessChild &child = harness_->fork_child(ChildKind::Backend, [](HarnessChild &self) {
        install_handlers();
        DoingCommandRead = true;
        self.report("idle");
        self.await();
        prepare_for_client_read(); // the read about to block is abandoned
        self.report("read");
    });
    ASSERT_EQ(child.next_report(), "ready");
    ASSERT_EQ(child.next_report(), "idle");
    kill(child.pid(), SIGTERM);
    usleep(50 * 1000);
    child.send("go");
    EXPECT_EQ(child.next_report(), "<eof>");
    EXPECT_EQ(harness_->wait_child(child), 1 << 8);
    EXPECT_NE(child.stderr_text().find("FATAL:  57P01: terminating connection due to administrator command"),
              std::string::npos)
        << child.stderr_text();
}

// The parent sends no signal here: SIGALRM from the timer leads to the cancel. The SQLSTATE is
// that of a user's cancel, 57014, and only the message tells the two apart.
TEST_F(Interrupts, StatementTimeoutCancelsWithItsOwnReport)
{
    HarnessChild &child = harness_->fork_child(ChildKind::Backend, [](HarnessChild &self) {
        install_handlers();
        signal(SIGALRM, handle_sig_alarm);
        auto err = catch_error([&] {
            enable_sig_alarm(100, true);
            busy_rows(self, 1LL << 62);
        });
        disable_sig_alarm(true);
        self.report(describe(err));
    });
    ASSERT_EQ(child.next_report(), "ready");
    ASSERT_EQ(child.next_report(), "busy");
    EXPECT_EQ(child.next_report(), "57014 canceling statement due to statement timeout");
    EXPECT_EQ(harness_->wait_child(child), 0) << child.stderr_text();
}

// The timer fires after the statement's last interrupt check and before the
// statement's end disables it: the cancel it sent belongs to the finished
// statement, and the next one runs to its end. A user's cancel that arrives
// after the end still cancels the next statement.
TEST_F(Interrupts, StatementTimeoutFiringAsTheStatementEndsLeavesTheNextStatementAlone)
{
    HarnessChild &child = harness_->fork_child(ChildKind::Backend, [](HarnessChild &self) {
        install_handlers();
        signal(SIGALRM, handle_sig_alarm);
        enable_sig_alarm(20, true);
        // The statement's work is done; no check runs until the timer has fired.
        while (!cancel_from_timeout)
            usleep(1000);
        self.report(QueryCancelPending ? "timer fired, cancel pending" : "timer fired, no cancel");
        // With cancel_from_timeout set, this also clears the pending cancel; left in place, it
        // would end the next statement at its first check.
        disable_sig_alarm(true);
        long long rows = 0;
        auto err = catch_error([&] { rows = busy_rows(self, 1000000); });
        self.report(describe(err) + " rows " + std::to_string(rows));
        self.await(); // the parent has sent a cancel between the statements
        auto user = catch_error([&] { busy_rows(self, 1000000); });
        self.report(describe(user));
        // A recovery conflict's cancel shares the flag with the timer's: it stays.
        RecoveryConflictPending = true;
        // The conflict and the timer now ask through the same flag, and clearing it on the timer's
        // behalf would lose the conflict's request.
        QueryCancelPending = true;
        cancel_from_timeout = true;
        disable_sig_alarm(true);
        self.report(QueryCancelPending ? "conflict cancel kept" : "conflict cancel lost");
        RecoveryConflictPending = false;
        QueryCancelPending = false;
    });
    ASSERT_EQ(child.next_report(), "ready");
    EXPECT_EQ(child.next_report(), "timer fired, cancel pending");
    EXPECT_EQ(child.next_report(), "busy");
    EXPECT_EQ(child.next_report(), "no report rows 1000000");
    kill(child.pid(), SIGINT);
    usleep(50 * 1000);
    child.send("go");
    EXPECT_EQ(child.next_report(), "busy");
    EXPECT_EQ(child.next_report(), "57014 canceling statement due to user request");
    EXPECT_EQ(child.next_report(), "conflict cancel kept");
    EXPECT_EQ(harness_->wait_child(child), 0) << child.stderr_text();
}

// Uses write with the text's 18 bytes, unbuffered, so the mark reaches stderr even if the process
// ends right after it.
void exit_callback_marker(int, Datum)
{
    ssize_t rc = write(STDERR_FILENO, "exit callback ran\n", 18);
    (void) rc;
}

// Exit code 2 with no mark on stderr shows that quickdie leaves without the on_proc_exit
// callbacks. After a crash elsewhere shared memory may be damaged, and cleanup code must not touch
// it.
TEST_F(Interrupts, QuickdieWritesThePreparedMessageAndSkipsExitCallbacks)
{
    HarnessChild &child = harness_->fork_child(ChildKind::Backend, [](HarnessChild &self) {
        install_handlers();
        on_proc_exit(exit_callback_marker, 0);
        busy_rows(self, 1LL << 62);
    });
    ASSERT_EQ(child.next_report(), "ready");
    ASSERT_EQ(child.next_report(), "busy");
    kill(child.pid(), SIGQUIT);
    EXPECT_EQ(harness_->wait_child(child), 2 << 8);
    std::string err = child.stderr_text();
    EXPECT_NE(err.find("WARNING:  terminating connection because of crash of another server process\n"
                       "DETAIL:  The qxmaster has commanded this server process to roll back the current "
                       "transaction and exit"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("HINT:  In a moment you should be able to reconnect"), std::string::npos);
    EXPECT_EQ(err.find("exit callback ran"), std::string::npos);
}

// The status must show death by SIGABRT and not an exit code. raise runs the handler before it
// returns, so a handler that came back would let the child report "returned".
TEST_F(Interrupts, FloatingPointTrapWritesFixedTextAndAborts)
{
    HarnessChild &child = harness_->fork_child(ChildKind::Plain, [](HarnessChild &self) {
        install_handlers();
        self.report("trapping");
        raise(SIGFPE);
        self.report("returned");
    });
    ASSERT_EQ(child.next_report(), "ready");
    ASSERT_EQ(child.next_report(), "trapping");
    int status = harness_->wait_child(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    EXPECT_NE(child.stderr_text().find("floating-point exception"), std::string::npos);
}

TEST_F(Interrupts, SighupOnlySetsItsFlag)
{
    HarnessChild &child = harness_->fork_child(ChildKind::Backend, [](HarnessChild &self) {
        install_handlers();
        got_SIGHUP = false;
        self.report("waiting");
        self.await();
        // InterruptPending stays unset, so a reload request does not make CHECK_FOR_INTERRUPTS
        // act; the flag waits for code that looks at it.
        self.report(std::string(got_SIGHUP ? "reload asked" : "nothing") +
                    (InterruptPending ? " interrupt" : " no interrupt"));
    });
    ASSERT_EQ(child.next_report(), "ready");
    ASSERT_EQ(child.next_report(), "waiting");
    kill(child.pid(), SIGHUP);
    usleep(50 * 1000);
    child.send("go");
    EXPECT_EQ(child.next_report(), "reload asked no interrupt");
    EXPECT_EQ(harness_->wait_child(child), 0);
}

// Runs body in a backend of the harness and returns what it reports.
std::string in_backend(ProcHarness &harness, const std::function<std::string()> &body)
{
    // Capturing body by reference holds because the forked child works on its own copy of the
    // parent's memory.
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [&body](HarnessChild &self) {
        ScratchContext scratch;
        std::string out;
        auto err = catch_error([&] { out = body(); });
        self.report(out + (err ? " | " + describe(err) + " | " + err->detail : ""));
    });
    EXPECT_EQ(child.next_report(), "ready");
    std::string out = child.next_report();
    EXPECT_EQ(harness.wait_child(child), 0) << child.stderr_text();
    return out;
}

// Four fixed places, a letter for set and a dash for unset: interrupt, cancel, die, recovery
// conflict. "IC-R" is a conflict that cancels the statement, "I-DR" one that ends the session.
std::string flags()
{
    return std::string(InterruptPending ? "I" : "-") + (QueryCancelPending ? "C" : "-") +
           (ProcDiePending ? "D" : "-") + (RecoveryConflictPending ? "R" : "-");
}

// Outside a transaction the first five reasons have nothing to cancel and leave "----" each time.
// A dropped database ends the session anyway, hence die without cancel, and "final" because trying
// again cannot help.
TEST_F(Interrupts, RecoveryConflictOutsideATransactionIsIgnoredDatabaseDropEndsTheSession)
{
    std::string out = in_backend(*harness_, [] {
        std::string r;
        for (ProcSignalCause reason : {PSC_CONFLICT_TABLESPACE, PSC_CONFLICT_LOCK, PSC_CONFLICT_SNAPSHOT,
                                       PSC_CONFLICT_BUFFERPIN, PSC_CONFLICT_DEADLOCK}) {
            RecoveryConflictInterrupt(reason);
            r += flags() + " ";
        }
        RecoveryConflictInterrupt(PSC_CONFLICT_DATABASE);
        r += flags() + (RecoveryConflictRetryable ? " retryable" : " final");
        return r;
    });
    EXPECT_EQ(out, "---- ---- ---- ---- ---- I-DR final");
}

// The handler takes the unknown value 99 as a request to end the session and sets flags; the
// message with the number appears at the check, outside the signal handler, and the exit code is
// 1.
TEST_F(Interrupts, UnknownRecoveryConflictKindEndsTheSessionAtTheCheck)
{
    HarnessChild &child = harness_->fork_child(ChildKind::Backend, [](HarnessChild &self) {
        RecoveryConflictInterrupt((ProcSignalCause) 99); // the handler itself formats nothing
        self.report(flags());
        CHECK_FOR_INTERRUPTS();
        self.report("survived");
    });
    ASSERT_EQ(child.next_report(), "ready");
    EXPECT_EQ(child.next_report(), "I-DR");
    EXPECT_EQ(child.next_report(), "<eof>");
    EXPECT_EQ(harness_->wait_child(child), 1 << 8);
    EXPECT_NE(child.stderr_text().find("unrecognized conflict mode: 99"), std::string::npos) << child.stderr_text();
}

// An error inside a subtransaction would roll back that level alone, and the outer transaction
// could keep what recovery waits for, so there the request becomes a termination. At top level
// error 40001 is enough, and the check that raises it clears the flags, shown by "----".
TEST_F(Interrupts, RecoveryConflictInATransactionCancelsInASubtransactionTerminates)
{
    std::string out = in_backend(*harness_, [] {
        StartTransactionCommand();
        RecoveryConflictInterrupt(PSC_CONFLICT_LOCK);
        std::string r = flags();
        auto err = catch_error([] { CHECK_FOR_INTERRUPTS(); });
        r += " " + describe(err) + " | " + (err ? err->detail : "") + " " + flags();
        BeginInternalSubTransaction(nullptr);
        RecoveryConflictInterrupt(PSC_CONFLICT_SNAPSHOT);
        r += " sub " + flags();
        // Cleared by hand, since an interrupt check during the two rollbacks below could otherwise
        // end the process before r is reported.
        ProcDiePending = false;
        InterruptPending = false;
        RecoveryConflictPending = false;
        RollbackAndReleaseCurrentSubTransaction();
        AbortCurrentTransaction();
        return r;
    });
    EXPECT_EQ(out, "IC-R 40001 canceling statement due to conflict with recovery | User was holding a relation "
                   "lock for too long. ---- sub I-DR");
}

// Recursion that only the guard stops.
int recurse(int depth)
{
    // volatile keeps the array in each frame, and the addition after the recursive call keeps that
    // call from becoming a jump, so the stack has to grow.
    volatile char pad[256];
    pad[0] = (char) depth;
    check_stack_depth();
    if (depth > 100000000)
        return pad[0];
    return recurse(depth + 1) + pad[0];
}

TEST(StackDepth, RunawayRecursionMeetsTheGuard)
{
    ScratchContext scratch;
    // Depth is measured from this base, so it is set near the present frame first. The old one is
    // restored before the assertions, as a failed ASSERT_TRUE leaves the test at once.
    char *old = set_stack_base();
    auto err = catch_error([] { recurse(0); });
    restore_stack_base(old);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "54001");
    EXPECT_EQ(err->message, "stack depth limit exceeded");
    EXPECT_EQ(err->hint, "Increase the configuration parameter \"max_stack_depth\" (currently " +
                             std::to_string(max_stack_depth) +
                             "kB), after ensuring the platform's stack depth limit is adequate.");
}

TEST(StackDepth, PlatformLimitIsTheSoftStackLimit)
{
    struct rlimit rlim;
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &rlim), 0);
    // An unlimited stack is reported as LONG_MAX, which the next test takes as having no finite
    // limit.
    if (rlim.rlim_cur == RLIM_INFINITY)
        EXPECT_EQ(get_stack_depth_rlimit(), LONG_MAX);
    else
        EXPECT_EQ(get_stack_depth_rlimit(), (long) rlim.rlim_cur);
}

TEST(StackDepth, SettingAboveThePlatformLimitLessHalfAMegabyteIsRefused)
{
    ScratchContext scratch;
    // Parameters have to be registered before set_config_option can find max_stack_depth by name.
    InitializeGUCOptions();
    long rlimit = get_stack_depth_rlimit();
    if (rlimit <= 0 || rlimit == LONG_MAX)
        GTEST_SKIP() << "no finite stack limit";
    // In kB, with 512 kB of the platform's limit kept in reserve. A limit of 8388608 bytes gives
    // (8388608 - 524288) / 1024 = 7680, so 7680 is accepted and 7681 refused.
    long highest = (rlimit - 524288) / 1024;
    int saved = max_stack_depth;
    std::string ok = std::to_string(highest);
    EXPECT_EQ(set_config_option("max_stack_depth", ok.c_str(), QXC_SUPERUSER, GUC_SOURCE_SESSION, GUC_APPLY_SET,
                                true, 0),
              1);
    EXPECT_EQ(max_stack_depth, highest);
    std::string over = std::to_string(highest + 1);
    auto err = catch_error([&] {
        set_config_option("max_stack_depth", over.c_str(), QXC_SUPERUSER, GUC_SOURCE_SESSION, GUC_APPLY_SET, true, 0);
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->detail, "\"max_stack_depth\" must not exceed " + std::to_string(highest) + "kB.");
    EXPECT_EQ(err->hint, "Increase the platform's stack depth limit via \"ulimit -s\" or local equivalent.");
    EXPECT_EQ(max_stack_depth, highest);
    // The setting is global to the test process, where the recursion test uses it too, so it is
    // put back.
    std::string back = std::to_string(saved);
    set_config_option("max_stack_depth", back.c_str(), QXC_SUPERUSER, GUC_SOURCE_SESSION, GUC_APPLY_SET, true, 0);
}

} // namespace
