// A child process that takes and releases heavyweight locks on command,
// so that tests can arrange waits and deadlocks between real processes.
#pragma once

#include "corvex.h"

#include "support/lock_probe.h"
#include "support/proc_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Commands, one per line; each is answered with one report line:
//   acquire REL MODE [nowait] [session]  -> "granted" / "held" / "unavailable" / "error SQLSTATE message|detail|hint"
//   release REL MODE [session]           -> "released" / "not released"
//   abort                                -> "aborted" (releases every lock, as transaction abort does)
//   set deadlock_timeout|statement_timeout N, set log_lock_waits on -> "ok"
//   lastlog                              -> the log-only detail of the last error answered
//   pid                                  -> the process id
//   database OID                         -> "ok" (the process's database: fast-path locks need one)
//   status                               -> relation entries of GetLockStatusData, sorted: "PID:REL:HELD:WAIT:f|s ..."
//   autovacuum [wraparound]              -> "ok" (marks the process as an autovacuum worker)
//   cancelled                            -> "yes" / "no": a cancel arrived since the last ask (clears it)
//   fastpath                             -> the number of own fast-path slots in use
//   slots on|off                         -> "ok" (whether new weak locks may take the own slots)
//   vxid-begin LXID                      -> "BACKEND/LXID" (takes the virtual-transaction lock)
//   vxid-wait BACKEND LXID [nowait]      -> "ended" / "running"
//   conflicts REL MODE                   -> "[B/L B/L ...]" (GetLockConflicts)
//   probe REL                            -> "none" or "granted=MASK awaited=MASK holders=N waiters=PID PID..."
//   own-entry REL MODE                   -> "held" / "not held" / error (FastPathGetRelationLockEntry)
//   buckets                              -> the local lock table's bucket count
//   grow-local BUCKETS FIRST             -> "grown" / "short" (grow_local_table from relation FIRST on,
//                                           then the holds it got released again)
// Newlines in an answer are sent as " // ". REL is a relation Oid of database 1; MODE a lock mode number.
HarnessChild &fork_lock_server(ProcHarness &harness);

// Grows the local lock table to exactly buckets, with entries for relations
// of no database from *next on (granted or, once the shared table is full,
// left with no hold), and says whether it got there. The relations granted
// are added to granted, when given.
bool grow_local_table(uint32 buckets, Oid *next, std::vector<Oid> *granted = nullptr);

// In a child: this process began after recovery ended, as every ordinary
// backend does (the harness's shared memory is that of a server still in
// recovery, since no start-up process runs).
void act_as_backend_after_recovery();

// Runs body in one backend (started after recovery, with a top transaction
// owner) and returns what it reported, line by line, until it ends.
std::vector<std::string> in_backend(const std::function<void(HarnessChild &)> &body);

// Sends cmd and returns the child's answer.
std::string ask(HarnessChild &child, const std::string &cmd, int timeout_ms = 10000);

// Waits until observer sees at least n waiters on relation (true), at most
// kWaitBound (then a failure saying so, with the last probe's answer).
bool wait_for_waiters(HarnessChild &observer, Oid relation, int n);

// A fixture of lock servers in one harness; the last one only observes.
class LockServers : public ::testing::Test {
  protected:
    // Starts n servers, each set to database (0: none).
    void start(int n, Oid database = 0);
    void TearDown() override;
    HarnessChild &p(int i) { return *children_[i]; }
    HarnessChild &observer() { return *children_.back(); }
    // Occurrences of what in text.
    static size_t count(const std::string &text, const std::string &what);

    // Room for up to 6 servers.
    ProcHarness harness_{ProcHarnessOptions{.max_connections = 6}};
    std::vector<HarnessChild *> children_;
    std::vector<std::string> pids_;
};
