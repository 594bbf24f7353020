// Several backends of one booted cluster at once, sharing one shared memory
// as a running server's backends do: the process harness plays the
// supervisor over the cluster's data directory, a start-up process recovers
// from its control file and WAL (so XIDs and OIDs continue where the cluster
// left them), and each child starts as a connection does (InitCorvex in a
// database, as the trusted superuser "corvex") and then runs a test body,
// talking to the test over its command and report pipes. When the harness
// goes, a shutdown checkpoint leaves the cluster shut down cleanly, so that
// the next harness or stand-alone backend starts without recovery.
//
// Do not run stand-alone backends (Template1::run, check_in_template1) of the
// same cluster while a harness is alive over it: both would claim its data
// directory.
#pragma once

#include "support/boot_cluster.h"
#include "support/proc_harness.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Template1Harness {
  public:
    // Shared memory over the cluster's data directory and a start-up process
    // that recovers; the sizes come from options (its data_dir and
    // bootstrap_xlog are set here). Throws std::runtime_error when the
    // start-up process fails (its log in the message).
    explicit Template1Harness(const BootCluster &cluster, ProcHarnessOptions options = ProcHarnessOptions());
    // Ends the children still running (SIGKILL), then writes the shutdown checkpoint.
    ~Template1Harness();
    Template1Harness(const Template1Harness &) = delete;
    Template1Harness &operator=(const Template1Harness &) = delete;

    // Forks a backend that reports "ready" once attached, runs before_init
    // (when given), starts in database dbname (a FATAL there ends the child
    // with status 1, the message in its stderr_text()), reports "started",
    // then runs body with no transaction open and exits through proc_exit(0).
    HarnessChild &start_backend(const std::function<void(HarnessChild &)> &body, const std::string &dbname = "template1",
                                const std::function<void()> &before_init = {});
    // Forks a backend of the shared memory that runs body without starting
    // in any database (no catalog caches, no transaction): for what a fresh
    // backend process does before its start-up.
    HarnessChild &start_bare_backend(const std::function<void(HarnessChild &)> &body);
    // Waits for the child to end; its exit status as waitpid gives it.
    int wait_child(HarnessChild &child) { return harness_->wait_child(child); }

    ProcHarness &harness() { return *harness_; }

  private:
    // Runs body in an auxiliary process as the start-up process or the
    // checkpointer does; its exit status and log.
    std::pair<int, std::string> run_auxiliary(const std::function<void()> &body);

    ProcHarnessOptions options_;
    std::unique_ptr<ProcHarness> harness_;
    std::vector<HarnessChild *> children_;
};

// A test suite whose tests share one booted cluster (booted before the
// first test, removed after the last); h() makes a harness over it on first
// use in a test, ended at the test's end or by end_harness(), so that the
// test may use stand-alone backends (db_) before and after. Derived is the
// suite's own class.
template <typename Derived> class Template1HarnessSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { db_ = new Template1(); }
    static void TearDownTestSuite()
    {
        delete db_;
        db_ = nullptr;
    }
    void TearDown() override { end_harness(); }
    Template1Harness &h()
    {
        if (harness_ == nullptr)
            harness_ = std::make_unique<Template1Harness>(db_->cluster());
        return *harness_;
    }
    void end_harness() { harness_.reset(); }

    static inline Template1 *db_ = nullptr;
    std::unique_ptr<Template1Harness> harness_;
};
