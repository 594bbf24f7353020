// Backends for tests of snapshots and visibility; see xact_peer.h.
#include "support/xact_peer.h"

#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace {

// Each process has its own copy of these counters after the fork, so the test cannot read the
// peer's directly and has to ask for them with the "signals" and "sigterms" commands. Volatile
// sig_atomic_t lets a handler write what the command loop reads.
volatile sig_atomic_t sigusr1_count = 0;
volatile sig_atomic_t sigterm_count = 0;

void counting_sigterm_handler(int)
{
    sigterm_count = sigterm_count + 1;
}

/* Counts the process signals, then handles them as every backend does. */
void counting_sigusr1_handler(int signum)
{
    // A plain read and write is enough here: SIGUSR1 stays blocked while its own handler runs, so
    // two increments cannot overlap.
    sigusr1_count = sigusr1_count + 1;
    procsignal_sigusr1_handler(signum);
}

} // namespace

// Forks the peer, whose lambda is a command loop: one line in, one report out. The constructor
// returns only once the slot number has arrived, and by then the counting SIGUSR1 handler is
// installed, so no signal sent to the peer afterwards goes uncounted.
XactPeer::XactPeer(ProcHarness &harness) : harness_(harness)
{
    child_ = &harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        struct sigaction act = {};
        act.sa_handler = counting_sigusr1_handler;
        sigemptyset(&act.sa_mask);
        sigaction(SIGUSR1, &act, nullptr);
        self.report(std::to_string(MyProc->slotIndex));
        for (;;) {
            std::istringstream cmd(self.await());
            std::string verb;
            unsigned long arg = 0;
            // For a verb without a number, such as "overflowed", the line is already used up and
            // arg keeps its 0.
            cmd >> verb >> arg;
            TransactionId xid = (TransactionId) arg;
            if (verb == "assign") {
                MyQxXact->topXid = xid;
            } else if (verb == "subxid") {
                // The entry is stored before the count that covers it. Once the cache is full the
                // xid itself is dropped: the count stays at the maximum and only the overflow flag
                // tells of it.
                if (MyQxXact->subxidCount < PGPROC_MAX_CACHED_SUBXIDS) {
                    MyProc->subxidCache[MyQxXact->subxidCount] = xid;
                    MyQxXact->subxidCount++;
                } else {
                    MyQxXact->subxidCacheOverflow = true;
                }
            } else if (verb == "overflowed") {
                MyQxXact->subxidCacheOverflow = true;
            } else if (verb == "vacuum") {
                MyQxXact->vacuumFlagBits = (uint8) arg;
            } else if (verb == "database") {
                MyProc->databaseOid = (Oid) arg;
            } else if (verb == "xmin") {
                MyQxXact->snapshotXmin = xid;
            } else if (verb == "local") {
                MyProc->localXid = (LocalTransactionId) arg;
            } else if (verb == "role") {
                MyProc->roleOid = (Oid) arg;
            } else if (verb == "committing") {
                MyQxXact->commitInProgress = arg != 0;
            } else if (verb == "waiting") {
                /* Only whether it is set is read by others. */
                static char some_lock;
                MyProc->waitingOnLock = arg != 0 ? reinterpret_cast<LOCK *>(&some_lock) : nullptr;
            } else if (verb == "count_sigterm") {
                struct sigaction term = {};
                term.sa_handler = counting_sigterm_handler;
                sigemptyset(&term.sa_mask);
                sigaction(SIGTERM, &term, nullptr);
            } else if (verb == "sigterms") {
                self.report(std::to_string(sigterm_count));
                // The count is this command's one report. Falling through to "ok" would leave an
                // extra line that the next command would take for its own answer.
                continue;
            } else if (verb == "signals") {
                self.report(std::to_string(sigusr1_count));
                continue;
            } else if (verb == "end") {
                ProcArrayEndTransaction(MyProc, xid);
            } else {
                // "quit" lands here, as does any unknown verb: the loop ends without a report, so
                // a misspelt verb sent through command() fails its check for "ok".
                return;
            }
            self.report("ok");
        }
    });
    EXPECT_EQ(child_->next_report(), "ready");
    slot_ = std::stoi(child_->next_report());
}

// Waits for the answer, so the peer has made the change by the time a setter returns. A wrong
// answer is a non-fatal failure and the test goes on.
void XactPeer::command(const std::string &line)
{
    child_->send(line);
    EXPECT_EQ(child_->next_report(), "ok") << line << ": " << child_->stderr_text();
}

void XactPeer::assign(TransactionId xid) { command("assign " + std::to_string(xid)); }
void XactPeer::add_subxid(TransactionId xid) { command("subxid " + std::to_string(xid)); }
void XactPeer::mark_overflowed() { command("overflowed"); }
void XactPeer::set_vacuum_flags(uint8 bits) { command("vacuum " + std::to_string(bits)); }
void XactPeer::set_database(Oid db) { command("database " + std::to_string(db)); }
void XactPeer::set_xmin(TransactionId xmin) { command("xmin " + std::to_string(xmin)); }
void XactPeer::set_local_xid(LocalTransactionId lxid) { command("local " + std::to_string(lxid)); }
void XactPeer::set_role(Oid role) { command("role " + std::to_string(role)); }
// Flags travel as digits: true sends "committing 1", which the peer parses to arg 1 and stores as
// arg != 0.
void XactPeer::set_commit_in_progress(bool on) { command(std::string("committing ") + (on ? "1" : "0")); }
void XactPeer::set_waiting(bool on) { command(std::string("waiting ") + (on ? "1" : "0")); }
void XactPeer::end(TransactionId newest) { command("end " + std::to_string(newest)); }

void XactPeer::quit()
{
    // Sent without command(), because the peer exits instead of answering "ok".
    child_->send("quit");
    EXPECT_EQ(harness_.wait_child(*child_), 0);
}

void XactPeer::count_sigterm() { command("count_sigterm"); }

// Asks once and does not wait for signals still on their way.
int XactPeer::sigterms_received()
{
    child_->send("sigterms");
    return std::stoi(child_->next_report());
}

// The count runs from the peer's start, not from the last call: after two signals, waiting for one
// more takes expected 3. The result may be below or above expected, so the caller has to compare
// it.
int XactPeer::signals_received(int expected)
{
    int received = 0;
    /* Up to 10 s: a loaded machine may deliver late; a passing run stops at the count. */
    for (int i = 0; i < 1000; i++) {
        child_->send("signals");
        received = std::stoi(child_->next_report());
        if (received >= expected)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return received;
}

// A live view of the peer's entry in shared memory: later commands show through the same
// reference.
ProcXactRecord &XactPeer::record() const
{
    return ProcGlobal->xactRecords[slot_];
}

// The body runs in a forked process, so what it changes in ordinary memory does not reach the
// caller; only the verdict and the exit status come back.
bool RunInBackend(ProcHarness &harness, const std::function<void()> &body, std::chrono::milliseconds bound)
{
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [&body](HarnessChild &self) {
        body();
        self.report(::testing::Test::HasFailure() ? "failed" : "passed");
    });
    EXPECT_EQ(child.next_report(), "ready");
    // The bound covers the body alone. Exiting gets kWaitBound on top, so with the default 30 s
    // the two waits together may last 35 s.
    std::string verdict = child.next_report(int(bound.count()));
    /* A body that hangs will not end by itself: no further wait for it. */
    if (verdict == "<timeout>") {
        ADD_FAILURE() << "waited " << seconds_text(bound) << " for the body in backend " << child.pid()
                      << " to end (then killed): " << child.stderr_text();
        kill(child.pid(), SIGKILL);
        (void) harness.wait_child(child, kWaitBound);
        return false;
    }
    int status = harness.wait_child(child, kWaitBound);
    EXPECT_EQ(verdict, "passed") << child.stderr_text();
    EXPECT_EQ(status, 0) << child.stderr_text();
    // Both must hold: a body that passed still counts as failed if its backend then exits with a
    // nonzero status.
    return verdict == "passed" && status == 0;
}
