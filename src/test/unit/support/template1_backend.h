// Stand-alone backends of a bootstrapped cluster, for tests that need the
// real catalogs: analysis, catalog lookups and writers, and later SQL. Each
// backend is a forked child that initialises itself in a database of the
// cluster as single-user mode does (as "corvex"), runs a test body and exits.
#pragma once

#include "support/boot_cluster.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Makes the calling process a stand-alone backend of the cluster's database
// dbname, as single-user mode starts one (as "corvex", switching to that
// account when running as root): no transaction open. before_init, when
// given, runs just before the database is entered. The process cannot go
// back; it exits with status 125 when the account switch fails. settings
// are (name, value) pairs set as on the server's command line, before the
// shared memory is made (so shared_buffers among them takes effect).
void BecomeStandAloneBackend(const BootCluster &cluster, const char *dbname,
                             const std::function<void()> &before_init = {},
                             const std::vector<std::pair<std::string, std::string>> &settings = {});

// Forks a stand-alone backend of the cluster that runs body after InitCorvex
// (no transaction open), and before_init, when given, just before it (as
// settings a client sends at start-up); its exit status and output (standard
// output and error).
BootRun RunStandAloneBackend(const BootCluster &cluster, const char *dbname, const std::function<void()> &body,
                             const std::function<void()> &before_init = {},
                             const std::vector<std::pair<std::string, std::string>> &settings = {});

// A cluster booted from the generated script, one per test.
class Template1 {
  public:
    // Throws std::runtime_error with the bootstrap output when the bootstrap
    // fails; encoding is the database encoding's number (SQL_ASCII by default).
    explicit Template1(int encoding = 0);

    const BootCluster &cluster() const { return cluster_; }

    // Runs body in a new stand-alone backend of template1 inside a transaction,
    // aborted afterwards unless commit is true, so that each run starts from
    // what earlier committed runs left. The lines body returns come back in
    // order (line breaks shown as '|'). An error that escapes body adds a last
    // line "ERROR <sqlstate> <message>" and aborts the transaction; a backend
    // that does not start or dies gives one line "backend failed (status N): <output>".
    std::vector<std::string> run(const std::function<std::vector<std::string>()> &body, bool commit = false) const;
    // One line from body; the first line of run() when body fails.
    std::string run1(const std::function<std::string()> &body, bool commit = false) const;

  private:
    BootCluster cluster_;
};

// A test suite whose tests share one cluster, booted before its first test
// and removed after its last; Derived is the suite's own class, so that each
// suite gets a cluster of its own.
template <typename Derived> class Template1Suite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { db_ = new Template1(); }
    static void TearDownTestSuite()
    {
        delete db_;
        db_ = nullptr;
    }
    static inline Template1 *db_ = nullptr;
};
