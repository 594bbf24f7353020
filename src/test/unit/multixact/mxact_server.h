// A backend that runs a transaction and works with multixacts on command,
// so that tests can make sets of live lockers in real processes, end them,
// and read the sets back from processes that never cached them.
#pragma once

#include "corvex.h"

#include "support/proc_harness.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <string>

// Commands, one per line, each answered with one report line:
//   begin XID          -> "ok": XID is the top-level xid, its lock taken
//   publish XID        -> "ok": the same before the lock is taken
//   sub XID            -> "ok": XID a live subtransaction of it (parent link, cached in the slot)
//   sublock XID        -> "ok": the subtransaction's own lock (dropped at commit)
//   commit | abort     -> "ok": the outcome in the commit log, the slot cleared, the locks released
//   member             -> "ok" (MultiXactIdSetOldestMember)
//   create X Y         -> the new multixact id
//   expand M X         -> the resulting multixact id
//   members M          -> "-1" or "N: x y ..."
//   running M | current M -> "yes" / "no"
//   wait M             -> "waited"; condwait M -> "free" / "busy"
//   xwait X            -> "waited"; xcondwait X -> "free" / "busy"
//   eoxact             -> "ok": the transaction's end for multixacts, its memory gone
//   atprepare | prepare XID -> "ok": PREPARE's steps for multixacts
//   twophase recover|postcommit|postabort XID [VALUE] -> "ok": a state-file record's callback
//   setnext M O        -> "ok"; counters -> "M O"
//   startup | shutdown | checkpoint -> "ok"
//   flush              -> "ok": the WAL written so far is on disk
// An ERROR is answered as "error SQLSTATE message".
HarnessChild &fork_mxact_server(ProcHarness &harness);

// Sends cmd and returns the answer.
std::string ask(HarnessChild &child, const std::string &cmd, int timeout_ms = 10000);

// A cluster whose WAL is ready for insertion, with two dummy slots for
// prepared transactions, and whose xids below 1000 run only where a server
// has begun them.
class MultiXactCluster : public ::testing::Test {
  protected:
    MultiXactCluster();
    static ProcHarnessOptions options();
    void TearDown() override;
    HarnessChild &server();
    ProcHarness &harness() { return cluster_.harness(); }
    std::string data_path(const std::string &relative);

    WalCluster cluster_;

  private:
    std::vector<HarnessChild *> children_;
};
