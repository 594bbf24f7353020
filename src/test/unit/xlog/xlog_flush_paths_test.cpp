// The flushing shortcuts against their plain forms, with real processes:
// - the flush check that answers a request another process's flush already
//   covered from the published flushed position, without the spinlock,
//   against the check under the spinlock (xlog_plain_flush_check);
// - the wake-up rule of committers waiting for the writing lock, which a
//   release wakes only once it flushed their records (but for one who
//   flushes for the rest), against the rule that every release wakes them
//   all to look again (xlog_plain_flush_wait).
// Each drives both forms over the same requests and compares the answers.
#include "corvex.h"

#include "miscadmin.h"
#include "storage/fd.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "support/wait_until.h"
#include "test_support.h"
#include "utils/guc.h"
#include "xlog/wal_cluster.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>

namespace {

std::string hex(XLogRecPtr p)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%X/%X", p.xlogid, p.xrecoff);
    return buf;
}

XLogRecPtr parse(const std::string &text)
{
    XLogRecPtr p{};
    if (sscanf(text.c_str(), "%X/%X", &p.xlogid, &p.xrecoff) != 2)
        ADD_FAILURE() << "not a position: " << text;
    return p;
}

XLogRecPtr from_word(uint64 w)
{
    return {uint32(w >> 32), uint32(w)};
}

unsigned seed_from(const char *name, unsigned fallback)
{
    const char *env = getenv(name);
    return env != nullptr ? unsigned(strtoul(env, nullptr, 10)) : fallback;
}

// Segment fsyncs of this process alone (a child sets it up for itself).
int own_fsyncs = 0;
void count_own_fsyncs()
{
    own_fsyncs = 0;
    xlog_fsync_hook = [](int, uint32, uint32) { own_fsyncs++; };
}

// Writes and flushes up to target under the writing lock, as a flush that
// could not take the insertion lock does: no further than asked.
void flush_exactly(XLogRecPtr target)
{
    START_CRIT_SECTION();
    LWLockAcquire(WalWritingLock, LWM_EXCLUSIVE);
    XLogWrite(WalWriteRequest{target, target}, false, false);
    LWLockRelease(WalWritingLock);
    END_CRIT_SECTION();
}

WalWriteResult shared_result()
{
    SpinAcquire(&XLogCtl->infoLock);
    WalWriteResult r = XLogCtl->LogwrtResult;
    SpinRelease(&XLogCtl->infoLock);
    return r;
}

bool queued(pid_t pid)
{
    QXPROC *proc = BackendPidGetProc(pid);
    return proc != nullptr && __atomic_load_n(&proc->lwQueued, __ATOMIC_ACQUIRE);
}

class WalFlushPaths : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved_ = {sync_method, enableFsync};
        sync_method = SYNC_METHOD_FSYNC;
        enableFsync = false; // a child's hook still sees each of its segment fsyncs
    }
    void TearDown() override
    {
        xlog_plain_flush_check = false;
        xlog_plain_flush_wait = false;
        xlog_fsync_hook = nullptr;
        sync_method = saved_.method;
        enableFsync = saved_.fsync;
    }
    struct {
        int method;
        bool fsync;
    } saved_;
};

// ---- the flush check ----

struct CheckCase {
    const char *name;
    int delta;          // the request, from the position another process flushed
    bool held;          // that process holds the writing lock while we ask
    bool then_covers;   // it then flushes past the request before letting go
    const char *answer; // "at once" or "waited", then our own fsyncs
};

const CheckCase kCheckCases[] = {
    {"one byte short, lock free", -1, false, false, "at once 0"},
    {"at it, lock free", 0, false, false, "at once 0"},
    {"one byte past, lock free", 1, false, false, "at once 1"},
    {"one byte short, lock held", -1, true, false, "at once 0"},
    {"at it, lock held", 0, true, false, "at once 0"},
    {"one byte past, lock held, then covered", 1, true, true, "waited 0"},
    {"one byte past, lock held, then not", 1, true, false, "waited 1"},
};

// Each case's answer, one line each, with the check as the switch says.
std::vector<std::string> check_answers(bool plain)
{
    xlog_plain_flush_check = plain;
    std::vector<std::string> lines;
    WalCluster cluster;
    ProcHarness &h = cluster.harness();
    HarnessChild &flusher = h.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        for (;;) {
            std::string cmd = self.await();
            if (cmd == "insert") {
                XLogRecPtr a = insert_bytes(10, 0, 100);
                XLogRecPtr b = insert_bytes(10, 0, 100);
                self.report(hex(a) + " " + hex(b));
            } else if (cmd.rfind("flush and release ", 0) == 0) {
                XLogRecPtr to = parse(cmd.substr(18));
                START_CRIT_SECTION();
                XLogWrite(WalWriteRequest{to, to}, false, false);
                END_CRIT_SECTION();
                LWLockRelease(WalWritingLock);
                self.report("released");
            } else if (cmd.rfind("flush ", 0) == 0) {
                flush_exactly(parse(cmd.substr(6)));
                self.report("flushed");
            } else if (cmd == "hold") {
                LWLockAcquire(WalWritingLock, LWM_EXCLUSIVE);
                self.report("holding");
            } else if (cmd == "release") {
                LWLockRelease(WalWritingLock);
                self.report("released");
            } else {
                return;
            }
        }
    });
    HarnessChild &asker = h.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        count_own_fsyncs();
        for (;;) {
            std::string cmd = self.await();
            if (cmd.rfind("flush ", 0) != 0)
                return;
            XLogRecPtr want = parse(cmd.substr(6));
            int before = own_fsyncs;
            XLogFlush(want);
            bool ok = XLByteLE(want, LogwrtResult.Flush) && XLByteLE(want, shared_result().Flush) &&
                      XLByteLE(LogwrtResult.Flush, shared_result().Flush);
            self.report(std::to_string(own_fsyncs - before) + (ok ? " covered" : " NOT covered"));
        }
    });
    EXPECT_EQ(flusher.next_report(), "ready");
    EXPECT_EQ(asker.next_report(), "ready");
    for (const CheckCase &c : kCheckCases) {
        flusher.send("insert");
        std::istringstream ends(flusher.next_report());
        std::string first, second;
        ends >> first >> second;
        XLogRecPtr flushed = parse(first);
        flusher.send("flush " + first);
        EXPECT_EQ(flusher.next_report(), "flushed") << c.name;
        if (c.held) {
            flusher.send("hold");
            EXPECT_EQ(flusher.next_report(), "holding") << c.name;
        }
        XLogRecPtr want = {flushed.xlogid, flushed.xrecoff + uint32(c.delta)};
        asker.send("flush " + hex(want));
        // Either it answers, or it queues for the writing lock.
        std::string answer = "<timeout>";
        wait_until(std::string(c.name) + ": an answer or a wait", [&] {
            answer = asker.next_report(1);
            return answer != "<timeout>" || queued(asker.pid());
        });
        std::string how = "at once";
        if (answer == "<timeout>") {
            how = "waited";
            flusher.send(c.then_covers ? "flush and release " + second : "release");
            EXPECT_EQ(flusher.next_report(), "released") << c.name;
            answer = asker.next_report();
        } else if (c.held) {
            flusher.send("release");
            EXPECT_EQ(flusher.next_report(), "released") << c.name;
        }
        lines.push_back(std::string(c.name) + ": " + how + " " + answer);
    }
    EXPECT_EQ(h.end_children({&flusher, &asker}), (std::vector<int>{0, 0})) << asker.stderr_text();
    xlog_plain_flush_check = false;
    return lines;
}

// Requests one byte short of, at and one byte past what another process
// flushed, with its writing lock free or held: the same answers with the
// check from the published position and with the check under the spinlock.
TEST_F(WalFlushPaths, FlushCheckAnswersAsThePlainCheck)
{
    std::vector<std::string> fast = check_answers(false);
    std::vector<std::string> plain = check_answers(true);
    std::vector<std::string> expected;
    for (const CheckCase &c : kCheckCases)
        expected.push_back(std::string(c.name) + ": " + c.answer + " covered");
    EXPECT_EQ(fast, plain);
    EXPECT_EQ(fast, expected);
}

// Askers choose requests around the published flushed position (one byte
// short, at, one byte past, or anywhere up to the insert position) while a
// flusher inserts and flushes to seeded points, now and then holding the
// writing lock a while: after every return the request is flushed, in the
// shared result and in the asker's copy, which is never ahead of it. Under
// a synchronous method every write counts as flushed, insertion's writes of
// a full ring too, so the published position moves with them.
std::vector<std::string> concurrent_answers(bool plain, unsigned seed, int method)
{
    xlog_plain_flush_check = plain;
    sync_method = method;
    ProcHarnessOptions options;
    options.max_connections = 6;
    WalCluster cluster(options);
    ProcHarness &h = cluster.harness();
    constexpr int kRounds = 300;
    HarnessChild &flusher = h.fork_child(ChildKind::Backend, [seed](HarnessChild &self) {
        std::mt19937 rng(seed);
        self.await();
        for (int i = 0; i < 2 * kRounds; i++) {
            XLogRecPtr end = insert_bytes(10, 0, std::uniform_int_distribution<uint32>(1, 3000)(rng));
            XLogRecPtr flushed = GetFlushRecPtr();
            switch (rng() % 4) {
                case 0:
                    XLogFlush(end);
                    break;
                case 1: {
                    uint32 span = XLByteLT(flushed, end) ? end.xrecoff - flushed.xrecoff : 0;
                    flush_exactly({end.xlogid, flushed.xrecoff + uint32(rng() % (span + 1))});
                    break;
                }
                case 2:
                    LWLockAcquire(WalWritingLock, LWM_EXCLUSIVE);
                    usleep(rng() % 300);
                    LWLockRelease(WalWritingLock);
                    break;
                default:
                    (void) XLogBackgroundFlush();
            }
        }
        self.report("done");
        (void) self.await();
    });
    std::vector<HarnessChild *> askers;
    for (unsigned k = 0; k < 3; k++) {
        askers.push_back(&h.fork_child(ChildKind::Backend, [seed, k](HarnessChild &self) {
            std::mt19937 rng(seed * 7 + k);
            self.await();
            int wrong = 0;
            std::string first;
            for (int i = 0; i < kRounds; i++) {
                if (rng() % 3 == 0)
                    (void) insert_bytes(10, 0, 200);
                uint64 flushed = qx_atomic_read_u64(&XLogCtl->flushedUpTo);
                // A flush that found the insert page too full for another record went to its end.
                uint64 inserted = std::max(wal_position_word(GetXLogInsertRecPtr()), flushed);
                uint64 want = flushed;
                switch (rng() % 4) {
                    case 0:
                        want = flushed > 0 ? flushed - 1 : 0;
                        break;
                    case 1:
                        break;
                    case 2:
                        want = std::min(flushed + 1, inserted);
                        break;
                    default:
                        want = flushed + rng() % (inserted - flushed + 1);
                }
                XLogRecPtr at = from_word(want);
                if (auto err = catch_error([at] { XLogFlush(at); })) {
                    self.report("asked " + hex(at) + ": " + err->message);
                    (void) self.await();
                    return;
                }
                WalWriteResult shared = shared_result();
                if (!XLByteLE(at, LogwrtResult.Flush) || !XLByteLE(at, shared.Flush) ||
                    !XLByteLE(LogwrtResult.Flush, shared.Flush) || !XLByteLE(LogwrtResult.Write, shared.Write)) {
                    if (wrong++ == 0)
                        first = "asked " + hex(at) + ", own " + hex(LogwrtResult.Write) + " " + hex(LogwrtResult.Flush) +
                                ", shared " + hex(shared.Write) + " " + hex(shared.Flush);
                }
            }
            self.report(wrong == 0 ? "all covered" : std::to_string(wrong) + " not covered, first: " + first);
            (void) self.await();
        }));
    }
    EXPECT_EQ(flusher.next_report(), "ready");
    for (HarnessChild *a : askers)
        EXPECT_EQ(a->next_report(), "ready");
    flusher.send("go");
    for (HarnessChild *a : askers)
        a->send("go");
    std::vector<std::string> lines;
    for (HarnessChild *a : askers)
        lines.push_back(a->next_report());
    EXPECT_EQ(flusher.next_report(), "done") << flusher.stderr_text();
    std::vector<HarnessChild *> all = askers;
    all.push_back(&flusher);
    EXPECT_EQ(h.end_children(all), std::vector<int>(all.size(), 0));
    xlog_plain_flush_check = false;
    return lines;
}

TEST_F(WalFlushPaths, FlushCheckUnderAConcurrentFlusherAsThePlainCheck)
{
    const unsigned seed = seed_from("CORVEX_WAL_FLUSH_SEED", 20270104u);
    SCOPED_TRACE("CORVEX_WAL_FLUSH_SEED=" + std::to_string(seed));
    for (int method : {SYNC_METHOD_FSYNC, SYNC_METHOD_OPEN_DSYNC}) {
        SCOPED_TRACE("sync method " + std::to_string(method));
        std::vector<std::string> fast = concurrent_answers(false, seed, method);
        std::vector<std::string> plain = concurrent_answers(true, seed, method);
        EXPECT_EQ(fast, plain);
        EXPECT_EQ(fast, std::vector<std::string>(3, "all covered"));
    }
}

// ---- the wake-up rule ----

// One round: the waiters' records (in insertion order, lengths from the
// seed), the order in which they queue, where among them an exclusive
// waiter queues (or none), and how far the holder of the writing lock
// flushes before it lets go.
struct WakeRound {
    std::vector<uint32> lengths;
    std::vector<int> queue_order; // waiter indexes
    int exclusive_at;             // queue position of the exclusive waiter, -1 for none
    int flush_to;                 // a waiter index whose end is the flush's, -1: none of theirs
    int flush_delta;              // bytes added to that end (-1, 0); with -1 for the index, the first end less one
};

std::vector<WakeRound> wake_rounds(unsigned seed, int nwaiters, int nrounds)
{
    std::mt19937 rng(seed);
    std::vector<WakeRound> rounds;
    for (int r = 0; r < nrounds; r++) {
        WakeRound w;
        for (int i = 0; i < nwaiters; i++)
            w.lengths.push_back(std::uniform_int_distribution<uint32>(1, 2000)(rng));
        for (int i = 0; i < nwaiters; i++)
            w.queue_order.push_back(i);
        std::shuffle(w.queue_order.begin(), w.queue_order.end(), rng);
        w.exclusive_at = rng() % 3 == 0 ? -1 : int(rng() % (nwaiters + 1));
        // Edges first: nobody's record flushed, then everybody's; then seeded ends, exact or a byte short.
        if (r == 0) {
            w.flush_to = -1;
            w.flush_delta = -1;
        } else if (r == 1) {
            w.flush_to = nwaiters - 1;
            w.flush_delta = 0;
        } else {
            w.flush_to = int(rng() % nwaiters);
            w.flush_delta = rng() % 2 == 0 ? 0 : -1;
        }
        rounds.push_back(w);
    }
    return rounds;
}

// What became of a waiter in a round.
struct WaiterOutcome {
    bool covered_by_holder = false; // its record was within the holder's flush
    bool returned = false;
    bool flushed_itself = false;    // it made the fsync
    bool flushed_at_return = false; // the shared flushed position covered its record when it returned
    int epoch = -1;                 // the test's releases (a held fsync, the exclusive hold) before its return
    bool before_holder = false;     // it returned while the holder still held the lock
};

// What both rules must agree on in a round: how many waiters the holder's
// flush covered and that none of them flushed, that exactly one of the
// others flushed for the rest, that none returned while the holder held
// the lock or before the flush that covered it, and that all returned.
std::string round_summary(const std::vector<WaiterOutcome> &out, const std::vector<int> &flush_epochs)
{
    int covered = 0, covered_flushing = 0, others = 0, flushers = 0, early = 0, unflushed = 0, missing = 0;
    for (const WaiterOutcome &o : out) {
        missing += !o.returned;
        unflushed += o.returned && !o.flushed_at_return;
        early += o.before_holder;
        if (o.covered_by_holder) {
            covered++;
            covered_flushing += o.flushed_itself;
            continue;
        }
        others++;
        flushers += o.flushed_itself;
        // Not the flusher: back only after a flush let go.
        if (!o.flushed_itself && (flush_epochs.empty() || o.epoch < flush_epochs.front()))
            early++;
    }
    std::ostringstream line;
    line << covered << " covered (" << covered_flushing << " flushing), " << flushers << " of " << others
         << " others flushing, " << early << " back early, " << unflushed << " unflushed, " << missing << " missing";
    return line.str();
}

// Waiters whose records the holder's flush covered, and the others.
struct WakeCount {
    int covered = 0;
    int uncovered = 0;
};

// The rounds with the rule the switch says: one summary line a round, and
// each waiter's outcome.
std::vector<std::string> wake_outcomes(bool plain, const std::vector<WakeRound> &rounds, int nwaiters,
                                       std::vector<std::vector<WaiterOutcome>> &outcomes,
                                       std::vector<std::pair<WakeCount, WakeCount>> &wakes)
{
    xlog_plain_flush_wait = plain;
    ProcHarnessOptions options;
    options.max_connections = nwaiters + 4;
    WalCluster cluster(options);
    ProcHarness &h = cluster.harness();

    HarnessChild &holder = h.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        for (;;) {
            std::string cmd = self.await();
            if (cmd == "hold") {
                LWLockAcquire(WalWritingLock, LWM_EXCLUSIVE);
                self.report("holding");
            } else if (cmd.rfind("flush ", 0) == 0) {
                XLogRecPtr to = parse(cmd.substr(6));
                START_CRIT_SECTION();
                if (XLByteLT(XLogCtl->LogwrtResult.Flush, to))
                    XLogWrite(WalWriteRequest{to, to}, false, false);
                END_CRIT_SECTION();
                self.report("flushed");
            } else if (cmd == "release") {
                LWLockRelease(WalWritingLock);
                self.report("released");
            } else {
                return;
            }
        }
    });
    // The WAL writer's kind of wait: a plain exclusive acquisition.
    HarnessChild &exclusive = h.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        for (;;) {
            if (self.await() != "take")
                return;
            LWLockAcquire(WalWritingLock, LWM_EXCLUSIVE);
            self.report("got");
            (void) self.await();
            LWLockRelease(WalWritingLock);
        }
    });
    // Holds the spinlock of the shared result: a waiter woken for a record
    // not flushed stops there on its way back to the queue.
    HarnessChild &spinner = h.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        for (;;) {
            if (self.await() != "spin")
                return;
            SpinAcquire(&XLogCtl->infoLock);
            self.report("spinning");
            (void) self.await();
            SpinRelease(&XLogCtl->infoLock);
            self.report("let go");
        }
    });
    std::vector<HarnessChild *> waiters;
    static HarnessChild *me = nullptr;
    for (int i = 0; i < nwaiters; i++) {
        waiters.push_back(&h.fork_child(ChildKind::Backend, [](HarnessChild &self) {
            me = &self;
            own_fsyncs = 0;
            // A waiter's flush is held in its fsync until the test lets it go on.
            xlog_fsync_hook = [](int, uint32, uint32) {
                own_fsyncs++;
                me->report("fsync");
                (void) me->await();
            };
            XLogRecPtr end{};
            for (;;) {
                std::string cmd = self.await();
                if (cmd.rfind("insert ", 0) == 0) {
                    end = insert_bytes(10, 0, uint32(atoi(cmd.c_str() + 7)));
                    self.report(hex(end));
                } else if (cmd == "flush") {
                    int before = own_fsyncs;
                    XLogFlush(end);
                    bool covered = XLByteLE(end, shared_result().Flush);
                    self.report(std::string(own_fsyncs > before ? "itself" : "by another") +
                                (covered ? " covered" : " NOT covered"));
                } else {
                    return;
                }
            }
        }));
    }
    EXPECT_EQ(holder.next_report(), "ready");
    EXPECT_EQ(exclusive.next_report(), "ready");
    EXPECT_EQ(spinner.next_report(), "ready");
    for (HarnessChild *w : waiters)
        EXPECT_EQ(w->next_report(), "ready");

    std::vector<std::string> lines;
    bool broken = false; // then the harness's end kills the children
    for (Size r = 0; r < rounds.size(); r++) {
        const WakeRound &round = rounds[r];
        SCOPED_TRACE("round " + std::to_string(r));
        std::vector<XLogRecPtr> ends;
        for (int i = 0; i < nwaiters; i++) {
            waiters[i]->send("insert " + std::to_string(round.lengths[i]));
            ends.push_back(parse(waiters[i]->next_report()));
        }
        XLogRecPtr to = round.flush_to < 0 ? XLogRecPtr{ends[0].xlogid, ends[0].xrecoff - 1}
                                           : XLogRecPtr{ends[round.flush_to].xlogid,
                                                        ends[round.flush_to].xrecoff + uint32(round.flush_delta)};
        holder.send("hold");
        EXPECT_EQ(holder.next_report(), "holding");
        bool exclusive_queued = false;
        auto queue_exclusive = [&] {
            exclusive.send("take");
            wait_until("the exclusive waiter to queue", [&] { return queued(exclusive.pid()); });
            exclusive_queued = true;
        };
        for (int pos = 0; pos < nwaiters; pos++) {
            if (pos == round.exclusive_at)
                queue_exclusive();
            HarnessChild *w = waiters[round.queue_order[pos]];
            w->send("flush");
            wait_until("waiter " + std::to_string(round.queue_order[pos]) + " to queue",
                       [&] { return queued(w->pid()); });
        }
        if (round.exclusive_at == nwaiters)
            queue_exclusive();

        std::vector<WaiterOutcome> out(nwaiters);
        auto take_report = [&](int i, const std::string &rep, int epoch) {
            out[i].returned = true;
            out[i].flushed_itself = rep.find("itself") != std::string::npos;
            out[i].flushed_at_return = rep.find("NOT") == std::string::npos;
            out[i].epoch = epoch;
        };
        for (int i = 0; i < nwaiters; i++) {
            out[i].covered_by_holder = XLByteLE(ends[i], to);
            std::string rep = waiters[i]->next_report(0);
            if (rep != "<timeout>") {
                out[i].before_holder = true;
                take_report(i, rep, 0);
            }
        }
        holder.send("flush " + hex(to));
        if (holder.next_report() != "flushed") {
            ADD_FAILURE() << "the holder's flush failed: " << holder.stderr_text();
            broken = true;
            break;
        }
        // Whom the release wakes: it marks them before it returns, and
        // those it woke for nothing wait for the spinlock, out of the queue.
        spinner.send("spin");
        EXPECT_EQ(spinner.next_report(), "spinning");
        holder.send("release");
        EXPECT_EQ(holder.next_report(), "released");
        WakeCount woken, before_exclusive;
        for (int pos = 0; pos < nwaiters; pos++) {
            int i = round.queue_order[pos];
            bool ahead = round.exclusive_at < 0 || pos < round.exclusive_at;
            (out[i].covered_by_holder ? before_exclusive.covered : before_exclusive.uncovered) += ahead;
            if (!queued(waiters[i]->pid()))
                (out[i].covered_by_holder ? woken.covered : woken.uncovered)++;
        }
        wakes.push_back({woken, before_exclusive});
        spinner.send("go");
        EXPECT_EQ(spinner.next_report(), "let go");

        // Event by event until every waiter is back. A held fsync and the
        // exclusive waiter's hold each end a little while after they began,
        // with the new rule only once every waiter the holder covered is
        // back (they need neither); each end is one more epoch.
        enum Holding { None, Fsync, Exclusive } holding = None;
        int flusher = -1;
        int epoch = 0;
        std::vector<int> flush_epochs;
        auto covered_back = [&] {
            for (const WaiterOutcome &o : out)
                if (o.covered_by_holder && !o.returned)
                    return false;
            return true;
        };
        auto now = [] { return std::chrono::steady_clock::now(); };
        const auto deadline = now() + std::chrono::seconds(10);
        auto hold_from = now();
        auto left = [&] { return std::count_if(out.begin(), out.end(), [](auto &o) { return !o.returned; }); };
        while ((left() > 0 || holding != None || exclusive_queued) && now() < deadline) {
            bool any = false;
            for (int i = 0; i < nwaiters; i++) {
                if (out[i].returned || (holding == Fsync && flusher == i))
                    continue;
                std::string rep = waiters[i]->next_report(0);
                if (rep == "<timeout>")
                    continue;
                any = true;
                if (rep == "fsync") {
                    EXPECT_EQ(holding, None) << "a flush while the lock is held";
                    flusher = i;
                    holding = Fsync;
                    hold_from = now();
                } else {
                    take_report(i, rep, epoch);
                }
            }
            if (exclusive_queued && holding == None && exclusive.next_report(0) == "got") {
                holding = Exclusive;
                hold_from = now();
                any = true;
            }
            auto held = now() - hold_from;
            if (holding != None && held >= std::chrono::milliseconds(20) &&
                (plain ? held >= std::chrono::milliseconds(50) : covered_back() || held >= kWaitBound)) {
                epoch++;
                if (holding == Fsync) {
                    flush_epochs.push_back(epoch);
                    waiters[flusher]->send("go");
                    // Its report comes with the others'.
                    flusher = -1;
                } else {
                    exclusive.send("release");
                    exclusive_queued = false;
                }
                holding = None;
                any = true;
            }
            if (!any)
                usleep(200);
        }
        EXPECT_EQ(left(), 0) << "waiters left waiting";
        EXPECT_FALSE(exclusive_queued) << "the exclusive waiter never got the lock";
        if (left() > 0 || exclusive_queued || holding != None) {
            broken = true; // the processes are in no state for another round
            break;
        }
        lines.push_back("round " + std::to_string(r) + ": " + round_summary(out, flush_epochs));
        outcomes.push_back(out);
    }
    std::vector<HarnessChild *> all = waiters;
    all.push_back(&holder);
    all.push_back(&exclusive);
    all.push_back(&spinner);
    if (!broken) {
        EXPECT_EQ(h.end_children(all), std::vector<int>(all.size(), 0));
    }
    xlog_plain_flush_wait = false;
    return lines;
}

// A seeded schedule of rounds: waiters with records of seeded lengths queue
// for the writing lock in a seeded order, an exclusive waiter among them at
// a seeded place (or none), and the lock's holder flushes to one of their
// ends exactly, one byte short of it, short of all or past all. Under both
// rules every waiter returns once, with its record flushed; those the
// holder's flush covered make no flush of their own; of the others exactly
// one flushes for the rest, and the rest return only after that flush. Who
// the holder's release wakes is seen with the spinlock of the shared result
// held, where a waiter woken for a record not flushed stops: the plain rule
// wakes every waiter ahead of the exclusive one; the new rule every waiter
// whose record it flushed, wherever queued (none of them waits for the
// exclusive waiter's hold or another waiter's flush), and of the others
// only the first, who flushes for the rest.
TEST_F(WalFlushPaths, WakeUpRuleAgreesWithWakingEveryWaiter)
{
    const unsigned seed = seed_from("CORVEX_WAL_WAKE_SEED", 20270104u);
    SCOPED_TRACE("CORVEX_WAL_WAKE_SEED=" + std::to_string(seed));
    constexpr int kWaiters = 5;
    std::vector<WakeRound> rounds = wake_rounds(seed, kWaiters, 12);
    std::vector<std::vector<WaiterOutcome>> fast_out, plain_out;
    std::vector<std::pair<WakeCount, WakeCount>> fast_wakes, plain_wakes;
    std::vector<std::string> fast = wake_outcomes(false, rounds, kWaiters, fast_out, fast_wakes);
    std::vector<std::string> plain = wake_outcomes(true, rounds, kWaiters, plain_out, plain_wakes);
    EXPECT_EQ(fast, plain);
    ASSERT_EQ(fast_out.size(), rounds.size());
    ASSERT_EQ(fast_wakes.size(), rounds.size());
    ASSERT_EQ(plain_wakes.size(), rounds.size());
    // The holder's release: the plain rule wakes every waiter queued ahead of
    // the exclusive one; the new rule every waiter it covered, wherever
    // queued, and of the others only the first, to flush for them.
    for (Size r = 0; r < rounds.size(); r++) {
        auto [woken, ahead] = fast_wakes[r];
        int covered = 0;
        for (const WaiterOutcome &o : fast_out[r])
            covered += o.covered_by_holder;
        EXPECT_EQ(woken.covered, covered) << "round " << r << ": covered waiters woken by the new rule";
        EXPECT_EQ(woken.uncovered, ahead.uncovered > 0 ? 1 : 0) << "round " << r << ": others woken by the new rule";
        auto [plain_woken, plain_ahead] = plain_wakes[r];
        EXPECT_EQ(plain_woken.covered, plain_ahead.covered) << "round " << r << ": covered waiters woken by the plain rule";
        EXPECT_EQ(plain_woken.uncovered, plain_ahead.uncovered) << "round " << r << ": others woken by the plain rule";
    }
    for (Size r = 0; r < rounds.size(); r++) {
        int covered = 0;
        for (int i = 0; i < kWaiters; i++) {
            const WaiterOutcome &o = fast_out[r][i];
            covered += o.covered_by_holder;
            if (o.covered_by_holder) {
                EXPECT_EQ(o.epoch, 0) << "round " << r << " waiter " << i << ": woken by the holder's release";
            }
        }
        int others = kWaiters - covered;
        EXPECT_EQ(fast[r], "round " + std::to_string(r) + ": " + std::to_string(covered) + " covered (0 flushing), " +
                               std::to_string(others > 0 ? 1 : 0) + " of " + std::to_string(others) +
                               " others flushing, 0 back early, 0 unflushed, 0 missing");
    }
    EXPECT_EQ(fast_out[0][0].covered_by_holder, false) << "the first round's flush covers nobody";
    for (const WaiterOutcome &o : fast_out[1])
        EXPECT_TRUE(o.covered_by_holder) << "the second round's flush covers everybody";
}

} // namespace
