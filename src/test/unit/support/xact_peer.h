// Backends for tests of snapshots and visibility: a peer that holds
// transaction state in its process slot on command (the running
// transactions another backend must see), and a way to run a test body
// inside a backend, where the process has its own slot.
#pragma once

#include "corvex.h"

#include "support/proc_harness.h"

#include <chrono>
#include <functional>
#include <string>

struct ProcXactRecord;

class XactPeer {
  public:
    explicit XactPeer(ProcHarness &harness);
    // Publishes xid as the top-level xid, as xid assignment does.
    void assign(TransactionId xid);
    // Appends a cached subxid; past the cache's 64 entries the cache is marked overflowed.
    void add_subxid(TransactionId xid);
    // Marks the subxid cache overflowed, whatever it holds.
    void mark_overflowed();
    void set_vacuum_flags(uint8 bits);
    void set_database(Oid db);
    // Advertises xmin as if a snapshot had been taken.
    void set_xmin(TransactionId xmin);
    void set_local_xid(LocalTransactionId lxid);
    void set_role(Oid role);
    void set_commit_in_progress(bool on);
    // Shows the slot waiting on a heavyweight lock (or not).
    void set_waiting(bool on);
    // From now on SIGTERM only counts; how many have come so far.
    void count_sigterm();
    int sigterms_received();
    // How many SIGUSR1 the peer has received so far, waiting up to a second for at least expected.
    int signals_received(int expected);
    // ProcArrayEndTransaction for the peer's slot.
    void end(TransactionId newest);
    // Leaves the proc array and exits.
    void quit();
    int slot() const { return slot_; }
    pid_t pid() const { return child_->pid(); }
    ProcXactRecord &record() const;

  private:
    void command(const std::string &line);
    ProcHarness &harness_;
    HarnessChild *child_;
    int slot_;
};

// Runs body in a new backend and waits for it, at most bound (then a failure,
// and the backend is killed); gtest assertions inside count there, and the
// backend reports whether any failed. Returns whether it passed.
bool RunInBackend(ProcHarness &harness, const std::function<void()> &body,
                  std::chrono::milliseconds bound = std::chrono::seconds(30));
