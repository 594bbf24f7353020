// Logging in as a script does, through a real server that asks for md5
// passwords: the password file supplies the password (to the library and to
// qxsh, which then never prompts), and a refused login keeps the SQLSTATE of
// the server's FATAL.
#include "cluster_programs.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>

namespace {

using namespace endtoend;

class PasswordFile : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        cluster_ = new Cluster();
        Outcome made = cluster_->mkcluster();
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        {
            std::ofstream hba(cluster_->root() + "/data/qx_hba.conf", std::ios::trunc);
            hba << "local all corvex trust\nlocal all all md5\n";
        }
        Outcome started = cluster_->start();
        ASSERT_EQ(started.status, 0) << started.out << started.err << cluster_->log();
        Session admin(cluster_->conninfo());
        ASSERT_EQ(admin.run("CREATE ROLE regress_pf LOGIN PASSWORD 'pf-secret-1'"), "CREATE ROLE");
        ASSERT_EQ(admin.run("CREATE ROLE regress_full LOGIN PASSWORD 'full-secret-1' CONNECTION LIMIT 0"),
                  "CREATE ROLE");
    }
    static void TearDownTestSuite()
    {
        delete cluster_;
        cluster_ = nullptr;
    }
    // A password file in the cluster's scratch directory, 0600 and owned by the server account
    // (the programs run as that account; the test process reads it as root or as itself).
    static std::string password_file(const std::string &text)
    {
        std::string path = cluster_->root() + "/qxpass";
        std::ofstream(path, std::ios::trunc) << text;
        chmod(path.c_str(), 0600);
        if (geteuid() == 0) {
            const passwd *pw = getpwnam("corvex");
            if (pw != nullptr && chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0)
                ADD_FAILURE() << "cannot hand the password file to corvex";
        }
        return path;
    }
    static inline Cluster *cluster_ = nullptr;
};

TEST_F(PasswordFile, Md5LoginTakesThePasswordFromTheFile)
{
    const std::string port = std::to_string(cluster_->port());
    std::string file = password_file("localhost:" + port + ":*:regress_other:wrong\n"
                                     "localhost:" + port + ":*:regress_pf:pf-secret-1\n");
    ZQconn *conn = ZQconnectdb((cluster_->conninfo() + " user=regress_pf passfile=" + file).c_str());
    ASSERT_EQ(ZQstatus(conn), CONNECTION_OK) << ZQerrorMessage(conn);
    EXPECT_EQ(ZQconnectionUsedPassword(conn), 1);
    ZQresult *res = ZQexec(conn, "SELECT current_user");
    ASSERT_EQ(ZQresultStatus(res), ZQRES_TUPLES_OK);
    EXPECT_STREQ(ZQgetvalue(res, 0, 0), "regress_pf");
    ZQclear(res);
    ZQfinish(conn);

    // A script: qxsh with QXPASSFILE, told never to prompt.
    Outcome o = cluster_->qxsh({"-X", "-w", "-A", "-t", "-U", "regress_pf", "-d", server_user_name(), "-c",
                                "SELECT current_user"},
                               {"QXPASSFILE=" + file});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "regress_pf\n") << o.err;

    // The wrong password from the file is refused as any wrong password is.
    file = password_file("*:*:*:regress_pf:not-it\n");
    conn = ZQconnectdb((cluster_->conninfo() + " user=regress_pf passfile=" + file).c_str());
    EXPECT_EQ(ZQstatus(conn), CONNECTION_BAD);
    EXPECT_STREQ(ZQerrorSQLState(conn), "28P01");
    EXPECT_EQ(ZQconnectionNeedsPassword(conn), 0);
    ZQfinish(conn);

    // No line for the role: the library says a password is needed and qxsh, told not to prompt, fails.
    file = password_file("*:*:*:someone_else:pf-secret-1\n");
    o = cluster_->qxsh({"-X", "-w", "-U", "regress_pf", "-d", server_user_name(), "-c", "SELECT 1"},
                       {"QXPASSFILE=" + file});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("no password supplied"), std::string::npos) << o.err;
}

// The FATAL a refusing server sends before it closes keeps its SQLSTATE next to its message.
TEST_F(PasswordFile, RefusedLoginsKeepTheirSqlstate)
{
    struct Case {
        std::string extra;
        const char *sqlstate;
        const char *message;
    } cases[] = {
        {" user=regress_pf password=wrong-1", "28P01", "FATAL:  password authentication failed for user \"regress_pf\"\n"},
        {" user=corvex dbname=regress_nosuch", "3D000", "FATAL:  database \"regress_nosuch\" does not exist\n"},
        {" user=regress_full password=full-secret-1", "53300", "FATAL:  too many connections for role \"regress_full\"\n"},
    };
    for (const Case &c : cases) {
        ZQconn *conn = ZQconnectdb((cluster_->conninfo() + c.extra).c_str());
        EXPECT_EQ(ZQstatus(conn), CONNECTION_BAD) << c.extra;
        EXPECT_STREQ(ZQerrorSQLState(conn), c.sqlstate) << c.extra;
        EXPECT_STREQ(ZQerrorMessage(conn), c.message) << c.extra;
        ZQfinish(conn);
    }
}

} // namespace
