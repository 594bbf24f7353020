// The lock-taking child of lock_support.h.
#include "lock/lock_support.h"

#include "access/xlog_internal.h"
#include "miscadmin.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "test_support.h"
#include "utils/resowner.h"
#include "utils/timeout.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

/* The server-log-only detail of the last error answered. */
std::string last_detail_log;

// Only raises the two flags, since it may interrupt the process in the middle of other work. The
// "cancelled" command reads the first one and clears both.
void cancel_handler(int)
{
    QueryCancelPending = true;
    InterruptPending = true;
}

// Runs one command of a lock server and returns its answer. The caller guarantees at least one
// word, and the test must supply the arguments a verb needs. Errors raised by the lock manager are
// not handled here but in the loop of fork_lock_server.
std::string run_command(const std::vector<std::string> &words)
{
    const std::string &verb = words[0];
    if (verb == "pid")
        return std::to_string(getpid());
    if (verb == "probe") {
        LockProbe probe = probe_lock(relation_tag((Oid) std::stoul(words[1])));
        if (!probe.exists)
            return "none";
        // The longest possible text is 57 characters, so 64 suffice. The list of waiters has no
        // such bound and is therefore appended as a string. A mask of zero prints as plain 0,
        // without the 0x.
        char masks[64];
        snprintf(masks, sizeof(masks), "granted=%#x awaited=%#x holders=%d", (unsigned) probe.grantedModes,
                 (unsigned) probe.awaitedModes, probe.holders);
        return std::string(masks) + " waiters=" + probe.waiters;
    }
    if (verb == "abort") {
        ProcReleaseLocks(false);
        return "aborted";
    }
    if (verb == "database") {
        // The database is kept both in the process's own variable and in its process entry, and
        // the two must agree.
        MyDatabaseId = (Oid) std::stoul(words[1]);
        MyProc->databaseOid = MyDatabaseId;
        return "ok";
    }
    if (verb == "status") {
        /* The entries on relations, sorted, as "pid:rel:held:wait:fast". */
        LockStatusSet *set = GetLockStatusData();
        std::vector<std::string> lines;
        for (int i = 0; i < set->entryCount; i++) {
            const LockStatusEntry &e = set->entries[i];
            if (e.entryTag.kind != LOCKTAG_RELATION)
                continue;
            lines.push_back(std::to_string(e.holderPid) + ":" + std::to_string(e.entryTag.id2) + ":" +
                            std::to_string(e.heldMask) + ":" + std::to_string(e.waitMode) + ":" +
                            (e.viaFastPath ? "f" : "s"));
        }
        // Sorting makes the answer independent of the order in which the entries were collected.
        // It compares text, so pid 1000 comes before pid 999.
        std::sort(lines.begin(), lines.end());
        std::string answer;
        for (const auto &l : lines)
            answer += (answer.empty() ? "" : " ") + l;
        return answer;
    }
    if (verb == "autovacuum") {
        // Flags are added to those already set, and no command takes them away again.
        MyQxXact->vacuumFlagBits |= PROC_IS_AUTOVACUUM;
        if (words.size() > 1 && words[1] == "wraparound")
            MyQxXact->vacuumFlagBits |= PROC_VACUUM_FOR_WRAPAROUND;
        return "ok";
    }
    if (verb == "cancelled") {
        // Reading also resets, so a second "cancelled" answers "no" unless another signal came in
        // between.
        bool pending = QueryCancelPending;
        QueryCancelPending = false;
        InterruptPending = false;
        return pending ? "yes" : "no";
    }
    if (verb == "fastpath")
        return std::to_string(FastPathLocalUseCount);
    if (verb == "slots") {
        lock_fast_path_slots = words[1] == "on";
        return "ok";
    }
    if (verb == "vxid-begin") {
        // The local id has to be set first because the virtual id locked on the next line is built
        // from it. The answer has the form "3/7", backend number before local id.
        MyProc->localXid = (LocalTransactionId) std::stoul(words[1]);
        VirtualXactLockTableInsert(VirtualXactId{MyProc->backendNumber, MyProc->localXid});
        return std::to_string(MyProc->backendNumber) + "/" + words[1];
    }
    if (verb == "vxid-wait") {
        VirtualXactId vxid{std::stoi(words[1]), (LocalTransactionId) std::stoul(words[2])};
        // A fourth word, whatever it says, means do not wait: "vxid-wait 3 7" waits for the end,
        // "vxid-wait 3 7 nowait" only looks.
        return VirtualXactLock(vxid, words.size() < 4) ? "ended" : "running";
    }
    if (verb == "conflicts") {
        LockTag tag = relation_tag((Oid) std::stoul(words[1]));
        std::string list;
        // The array has no count; an invalid id marks its end. The brackets around the answer keep
        // an empty list visible as "[]".
        for (VirtualXactId *v = GetLockConflicts(&tag, std::stoi(words[2])); VirtualTransactionIdIsValid(*v); v++)
            list += (list.empty() ? "" : " ") + std::to_string(v->backendId) + "/" + std::to_string(v->localTransactionId);
        return "[" + list + "]";
    }
    if (verb == "own-entry") {
        /* What PREPARE does with an own hold: its shared holder, moved there first when in a slot. */
        LOCALLOCK entry;
        // The local entry is built by hand, so everything not filled in below must be zero. The
        // hash has to come from the same tag as the key.
        memset(&entry, 0, sizeof(entry));
        entry.key.localTag = relation_tag((Oid) std::stoul(words[1]));
        entry.key.localMode = std::stoi(words[2]);
        entry.hashCode = LockTagHashCode(&entry.key.localTag);
        PROCLOCK *proclock = FastPathGetRelationLockEntry(&entry);
        return (proclock->heldModes & LOCKBIT_ON(entry.key.localMode)) ? "held" : "not held";
    }
    if (verb == "buckets")
        return std::to_string(LocalLockTableBuckets());
    if (verb == "grow-local") {
        /* The holds go again at once: the table keeps its size, the shared table its room. */
        Oid next = (Oid) std::stoul(words[2]);
        std::vector<Oid> granted;
        bool grown = grow_local_table((uint32) std::stoul(words[1]), &next, &granted);
        for (Oid rel : granted) {
            LockTag tag = relation_tag(rel, 0);
            // The tag must be built with the same arguments as in grow_local_table, or the release
            // would miss the hold. A failed release also turns the answer into "short".
            grown &= LockRelease(&tag, AccessShareLock, false);
        }
        return grown ? "grown" : "short";
    }
    if (verb == "set") {
        if (words[1] == "deadlock_timeout")
            DeadlockTimeout = std::stoi(words[2]);
        else if (words[1] == "statement_timeout")
            StatementTimeout = std::stoi(words[2]);
        else if (words[1] == "log_lock_waits")
            log_lock_waits = words[2] == "on";
        return "ok";
    }
    // What is left takes the form "verb relation mode" with optional words after it; anything
    // other than "release" is treated as an acquire.
    LockTag tag = relation_tag((Oid) std::stoul(words[1]));
    LockMode mode = std::stoi(words[2]);
    bool nowait = false, session = false;
    for (size_t i = 3; i < words.size(); i++) {
        // The optional words may come in either order, as each one is looked for at every
        // position.
        nowait |= words[i] == "nowait";
        session |= words[i] == "session";
    }
    if (verb == "release")
        return LockRelease(&tag, mode, session) ? "released" : "not released";

    // The timer runs only when a statement timeout was set before. It has to be armed ahead of the
    // acquire, which may sleep.
    if (StatementTimeout > 0 && !enable_sig_alarm(StatementTimeout, true))
        return "no timer";
    LockAcquireResult result = LockAcquire(&tag, mode, session, nowait);
    // Stops the timer so that it cannot fire during a later command. An error in LockAcquire skips
    // this line, which is why the catch block of the server loop does the same.
    disable_sig_alarm(true);
    switch (result) {
    case AcquireGranted:
        return "granted";
    case AcquireAlreadyHeld:
        return "held";
    case AcquireNotAvailable:
        return "unavailable";
    }
    return "?";
}

} // namespace

// Takes locks on consecutive relations until the local table has the wanted number of buckets.
// `next` is left at the first unused relation, so a later call can go on from there. The holds
// stay with the caller, who finds them in `granted` if that is not null.
bool grow_local_table(uint32 buckets, Oid *next, std::vector<Oid> *granted)
{
    while (LocalLockTableBuckets() < buckets) {
        Oid rel = (*next)++;
        LockTag tag = relation_tag(rel, 0);
        // Only new holds are listed. A relation the process had locked before is left out, so
        // releasing the list does not touch older holds.
        if (LockAcquireExtended(&tag, AccessShareLock, false, false, false) == AcquireGranted && granted != nullptr)
            granted->push_back(rel);
    }
    // False when the table is larger than asked for, for instance because it had already outgrown
    // that size before the call.
    return LocalLockTableBuckets() == buckets;
}

// Must run before a child takes relation locks stronger than RowExclusiveLock, which are refused
// as long as recovery counts as in progress.
void act_as_backend_after_recovery()
{
    LocalRecoveryInProgress = false;
}

// The child answers every command line with exactly one line, so a test can pair them up. Holds
// last from one command to the next, until they are released, aborted or the loop ends.
HarnessChild &fork_lock_server(ProcHarness &harness)
{
    return harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        act_as_backend_after_recovery();
        /* A backend of the server: LOG lines reach its log. */
        IsQxmasterEnvironment = true;
        // Both handlers must be in place before the first command, because the default action of
        // SIGALRM and SIGINT ends the process.
        signal(SIGALRM, handle_sig_alarm);
        signal(SIGINT, cancel_handler);
        // Acquires without the session flag are booked on the current owner, so one has to exist
        // before any lock is taken.
        CurrentResourceOwner = ResourceOwnerCreate(nullptr, "TopTransaction");
        TopTransactionResourceOwner = CurrentResourceOwner;
        for (;;) {
            std::string line = self.await();
            std::istringstream in(line);
            std::vector<std::string> words;
            for (std::string w; in >> w;)
                words.push_back(w);
            if (words.empty() || words[0] == "exit")
                break;
            std::string answer;
            // Answered outside the error handling and without touching the stored detail, which
            // stays until the next error replaces it.
            if (words[0] == "lastlog") {
                answer = last_detail_log;
            } else {
                // An error can leave another memory context current. The catch block returns to
                // this one before it copies the error, and later commands continue in it.
                MemoryContext saved = CurrentMemoryContext;
                QX_TRY();
                {
                    answer = run_command(words);
                }
                QX_CATCH();
                {
                    MemoryContextSwitchTo(saved);
                    ErrorData *edata = CopyErrorData();
                    auto text = [](const char *s) { return std::string(s ? s : ""); };
                    // The fields are copied into strings before the error data is freed, and null
                    // fields become empty. A full lock table reads "error 53200 out of shared
                    // memory||" followed by the hint, with the empty detail between the bars.
                    answer = "error " + std::string(unpack_sql_state(edata->sqlstate)) + " " + text(edata->message) +
                             "|" + text(edata->detail) + "|" + text(edata->hint);
                    last_detail_log = text(edata->detail_log);
                    FreeErrorData(edata);
                    FlushErrorState();
                    // Covers a timer that was armed when the error broke off the command. The
                    // abort itself is left to a separate "abort" command.
                    disable_sig_alarm(true);
                    /* What error recovery does before the transaction's abort. */
                    LockErrorCleanup();
                }
                QX_END_TRY();
            }
            /* One line per answer. */
            for (size_t at; (at = answer.find('\n')) != std::string::npos;)
                answer.replace(at, 1, " // ");
            // Reports are read line by line, so a second line would be taken for the answer to the
            // next command. A detail of two lines arrives as "first // second".
            self.report(answer);
        }
        ProcReleaseLocks(false);
    });
}

// Runs the body in a forked backend and returns what it reported, without the "ready" and "done"
// around it. Forking keeps locks and changed globals out of the test process. The body must not
// report "done" itself.
std::vector<std::string> in_backend(const std::function<void(HarnessChild &)> &body)
{
    ProcHarness harness;
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [&](HarnessChild &self) {
        act_as_backend_after_recovery();
        CurrentResourceOwner = ResourceOwnerCreate(nullptr, "TopTransaction");
        TopTransactionResourceOwner = CurrentResourceOwner;
        body(self);
        self.report("done");
    });
    std::vector<std::string> lines;
    EXPECT_EQ(child.next_report(), "ready");
    for (std::string line; (line = child.next_report()) != "done";) {
        lines.push_back(line);
        // A child that died or hangs never sends "done". Its marker stays in the list, so the
        // comparison in the test fails and shows the cause.
        if (line == "<eof>" || line == "<timeout>")
            break;
    }
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
    // function has to return one.
    EXPECT_EQ(harness.wait_child(child), 0) << child.stderr_text();
    return lines;
}

// Meant for commands that answer at once. After a timeout the late answer would be read by the
// next call, so a command expected to block is sent with send and read later with next_report.
std::string ask(HarnessChild &child, const std::string &cmd, int timeout_ms)
{
    child.send(cmd);
    return child.next_report(timeout_ms);
}

// Polls through a server that must not be waiting itself. More waiters than `n` also count as
// success.
bool wait_for_waiters(HarnessChild &observer, Oid relation, int n)
{
    std::string answer;
    auto enough = [&] {
        answer = ask(observer, "probe " + std::to_string(relation));
        size_t at = answer.find("waiters=");
        if (at == std::string::npos)
            return false;
        std::string waiters = answer.substr(at + 8);
        // The pids are separated by blanks and form the last field, so the count is blanks plus
        // one: "4711 4712" gives 2. An empty list is checked first because it would otherwise
        // count as one.
        int count = waiters.empty() ? 0 : 1;
        for (char c : waiters)
            count += c == ' ';
        return count >= n;
    };
    // The text is built by a function so that a failure message can quote the latest probe, not
    // the one known at the call.
    return wait_until(std::to_string(n) + " waiters on relation " + std::to_string(relation), enough, kWaitBound,
                      [&] { return "the last probe answered \"" + answer + "\""; });
}

void LockServers::start(int n, Oid database)
{
    for (int i = 0; i < n; i++) {
        // The child is stored before anything is checked. If an assertion ends this method early,
        // TearDown still gets to end it.
        children_.push_back(&fork_lock_server(harness_));
        ASSERT_EQ(children_.back()->next_report(), "ready");
        // Both lists grow in step, so a pid has the same index as its child, also when start is
        // called more than once.
        pids_.push_back(ask(*children_.back(), "pid"));
        if (database != 0) {
            ASSERT_EQ(ask(*children_.back(), "database " + std::to_string(database)), "ok");
        }
    }
}

// Ends all children together and expects a clean exit from each, adding its stderr output when
// that fails.
void LockServers::TearDown()
{
    std::vector<int> statuses = harness_.end_children(children_);
    for (size_t i = 0; i < children_.size(); i++)
        EXPECT_EQ(statuses[i], 0) << children_[i]->stderr_text();
}

size_t LockServers::count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}
