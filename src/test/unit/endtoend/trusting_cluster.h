// A suite's own running cluster, made once before the suite's first test and
// removed after its last, whose local connections are trusted so that
// sessions log in without a password. A fixture derives from
// TrustingClusterSuite<itself>, which gives every suite a cluster of its own.
// Also what such a suite reads of a result.
#pragma once

#include "cluster_programs.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace endtoend {

template <typename Suite> class TrustingClusterSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        cluster_ = new Cluster();
        Outcome made = cluster_->mkcluster();
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        {
            std::ofstream hba(cluster_->root() + "/data/qx_hba.conf", std::ios::trunc);
            hba << "local all all trust\n";
        }
        Outcome started = cluster_->start();
        ASSERT_EQ(started.status, 0) << started.out << started.err << cluster_->log();
    }
    static void TearDownTestSuite()
    {
        delete cluster_;
        cluster_ = nullptr;
    }
    static inline Cluster *cluster_ = nullptr;
};

// The first value, the command tag, or "<SQLSTATE> <message>"; frees res.
inline std::string answer(ZQresult *res)
{
    std::string out;
    if (ZQresultStatus(res) == ZQRES_TUPLES_OK) {
        out = ZQntuples(res) > 0 ? ZQgetvalue(res, 0, 0) : "no rows";
    } else if (ZQresultStatus(res) == ZQRES_COMMAND_OK) {
        out = ZQcmdStatus(res);
    } else {
        const char *state = ZQresultErrorField(res, 'C');
        const char *message = ZQresultErrorField(res, 'M');
        out = std::string(state ? state : "?") + " " + (message ? message : "?");
    }
    ZQclear(res);
    return out;
}

} // namespace endtoend
