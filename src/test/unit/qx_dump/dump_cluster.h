// What the dump programs' test suites share: the scratch cluster a suite
// makes in its set-up, and the programs, scripts and statements run on it.
#pragma once

#include "endtoend/cluster_programs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace dump_test {

using endtoend::Cluster;
using endtoend::Outcome;

// SUITE is the fixture deriving from this, so that each suite has a cluster
// of its own; its SetUpTestSuite makes cluster_ and its TearDownTestSuite
// deletes it.
template <class Suite> class DumpCluster : public ::testing::Test {
  protected:
    static std::vector<std::string> env(const std::string &user = "corvex")
    {
        return {"QXHOST=" + cluster_->root(), "QXPORT=" + std::to_string(cluster_->port()), "QXUSER=" + user};
    }
    static Outcome program(const char *path, const std::vector<std::string> &args, const std::string &user = "corvex")
    {
        std::vector<std::string> argv{path};
        argv.insert(argv.end(), args.begin(), args.end());
        return endtoend::run_program(argv, cluster_->root(), env(user));
    }
    static Outcome dump(const std::vector<std::string> &args) { return program(QX_DUMP_PATH, args); }
    static Outcome restore(const std::vector<std::string> &args) { return program(QX_RESTORE_PATH, args); }
    static std::string path(const std::string &name) { return cluster_->root() + "/" + name; }
    static void write(const std::string &name, const std::string &text)
    {
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << text;
        chmod(path(name).c_str(), 0666);
    }
    // A script run by qxsh, stopping at the first error.
    static Outcome sql(const std::string &db, const std::string &script)
    {
        write("script.sql", script);
        return cluster_->qxsh({"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", db, "-f", path("script.sql")});
    }
    // A new cluster that trusts local logins, started with these server options.
    static void start_cluster(const std::string &options = "")
    {
        cluster_ = new Cluster();
        Outcome made = cluster_->mkcluster();
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        std::ofstream(cluster_->root() + "/data/qx_hba.conf", std::ios::trunc) << "local all all trust\n";
        Outcome started = cluster_->start(options);
        ASSERT_EQ(started.status, 0) << started.out << started.err << cluster_->log();
    }
    static void create_db(const std::string &name)
    {
        Outcome o = cluster_->qxsh({"-X", "-q", "-d", "corvex", "-c", "CREATE DATABASE \"" + name + "\""});
        ASSERT_EQ(o.status, 0) << o.err;
    }

    static inline Cluster *cluster_ = nullptr;
};

} // namespace dump_test
