// Roles as clients meet them: a password set by ALTER USER is the one an md5
// login takes, passwords in statements never reach the server log in clear,
// and an inherit change reaches a session that is already connected.
#include "cluster_programs.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace endtoend;

class RoleLogin : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        cluster_ = new Cluster();
        Outcome made = cluster_->mkcluster();
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        {
            // The server account keeps its trusted login; every other role gives its password.
            std::ofstream hba(cluster_->root() + "/data/qx_hba.conf", std::ios::trunc);
            hba << "local all corvex trust\nlocal all regress_plain password\nlocal all all md5\n";
        }
        {
            std::ofstream conf(cluster_->root() + "/data/corvex.conf", std::ios::app);
            conf << "log_statement = 'all'\nlog_min_error_statement = error\n";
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

std::string first_value(ZQconn *conn, const char *sql)
{
    ZQresult *res = ZQexec(conn, sql);
    std::string out;
    if (ZQresultStatus(res) == ZQRES_TUPLES_OK)
        out = ZQntuples(res) > 0 ? ZQgetvalue(res, 0, 0) : "no rows";
    else {
        const char *state = ZQresultErrorField(res, 'C');
        out = std::string("ERROR ") + (state != nullptr ? state : "?");
    }
    ZQclear(res);
    return out;
}

TEST_F(RoleLogin, AlteredPasswordIsTheOneAnMd5LoginTakes)
{
    Session admin(cluster_->conninfo());
    ASSERT_EQ(admin.run("CREATE USER regress_login"), "CREATE ROLE");
    ASSERT_EQ(admin.run("ALTER USER regress_login PASSWORD 'right-pass-1'"), "ALTER ROLE");

    ZQconn *good = ZQconnectdb((cluster_->conninfo() + " user=regress_login password=right-pass-1").c_str());
    ASSERT_EQ(ZQstatus(good), CONNECTION_OK) << ZQerrorMessage(good);
    EXPECT_EQ(first_value(good, "SELECT current_user"), "regress_login");
    ZQfinish(good);

    ZQconn *bad = ZQconnectdb((cluster_->conninfo() + " user=regress_login password=wrong-pass-1").c_str());
    EXPECT_EQ(ZQstatus(bad), CONNECTION_BAD);
    EXPECT_NE(std::string(ZQerrorMessage(bad)).find("password authentication failed for user \"regress_login\""),
              std::string::npos)
        << ZQerrorMessage(bad);
    EXPECT_STREQ(ZQerrorSQLState(bad), "28P01");
    ZQfinish(bad);

    // After a rename the MD5 form no longer matches: the password is gone and no login works.
    ASSERT_EQ(admin.run("ALTER USER regress_login RENAME TO regress_login2"), "ALTER ROLE");
    ZQconn *renamed = ZQconnectdb((cluster_->conninfo() + " user=regress_login2 password=right-pass-1").c_str());
    EXPECT_EQ(ZQstatus(renamed), CONNECTION_BAD);
    ZQfinish(renamed);
}

// UNENCRYPTED PASSWORD stores the MD5 form too; the clear-text login method checks against it.
TEST_F(RoleLogin, UnencryptedPasswordIsStoredInMd5FormAndLogsInByThePasswordMethod)
{
    Session admin(cluster_->conninfo());
    ASSERT_EQ(admin.run("CREATE USER regress_plain UNENCRYPTED PASSWORD 'plain-pass-1'"), "CREATE ROLE");
    EXPECT_EQ(admin.run("SELECT rolpassword = 'md5' || md5('plain-pass-1' || 'regress_plain') FROM qx_authid "
                        "WHERE rolname = 'regress_plain'"),
              "t");

    ZQconn *good = ZQconnectdb((cluster_->conninfo() + " user=regress_plain password=plain-pass-1").c_str());
    ASSERT_EQ(ZQstatus(good), CONNECTION_OK) << ZQerrorMessage(good);
    ZQfinish(good);
    ZQconn *bad = ZQconnectdb((cluster_->conninfo() + " user=regress_plain password=plain-pass-2").c_str());
    EXPECT_EQ(ZQstatus(bad), CONNECTION_BAD);
    ZQfinish(bad);
}

TEST_F(RoleLogin, PasswordsInStatementsNeverReachTheLogInClear)
{
    Session admin(cluster_->conninfo());
    // Logged as a statement, and failing: the STATEMENT line of the error repeats the text.
    ASSERT_EQ(admin.run("CREATE ROLE regress_logged PASSWORD 'first-secret-1'"), "CREATE ROLE");
    EXPECT_EQ(admin.run("CREATE ROLE regress_logged ENCRYPTED PASSWORD 'second-secret-2'"), "ERROR 42710");
    EXPECT_EQ(admin.run("ALTER ROLE regress_logged CONNECTION LIMIT -2 PASSWORD 'third-secret-3'"), "ERROR 22023");
    // The password check of the test module refuses a short one without repeating it.
    ASSERT_EQ(admin.run("LOAD 'regress_security'"), "LOAD");
    EXPECT_EQ(admin.run("CREATE ROLE regress_hooked PASSWORD 'tiny-4'"), "ERROR 22023");
    ASSERT_EQ(admin.run("SELECT 1"), "1");

    std::string log = cluster_->log();
    for (const char *secret : {"first-secret-1", "second-secret-2", "third-secret-3", "tiny-4"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
    EXPECT_NE(log.find("CREATE ROLE regress_logged ENCRYPTED PASSWORD '********'"), std::string::npos) << log;
    EXPECT_NE(log.find("role \"regress_logged\" already exists"), std::string::npos) << log;
    EXPECT_NE(log.find("password is too short"), std::string::npos) << log;
}

// Settings of ALTER ROLE ... SET start the role's next session; IN DATABASE ones win in their database.
TEST_F(RoleLogin, RoleSettingsStartTheRolesNextSession)
{
    Session admin(cluster_->conninfo());
    ASSERT_EQ(admin.run("CREATE ROLE regress_set LOGIN PASSWORD 'set-password-1'"), "CREATE ROLE");
    ASSERT_EQ(admin.run("ALTER ROLE regress_set SET work_mem = '3MB'"), "ALTER ROLE");
    const std::string as_role = cluster_->conninfo() + " user=regress_set password=set-password-1";

    ZQconn *first = ZQconnectdb(as_role.c_str());
    ASSERT_EQ(ZQstatus(first), CONNECTION_OK) << ZQerrorMessage(first);
    EXPECT_EQ(first_value(first, "SHOW work_mem"), "3MB");

    // Not the session that is already running: only the next one.
    ASSERT_EQ(admin.run("ALTER ROLE regress_set IN DATABASE corvex SET work_mem = '5MB'"), "ALTER ROLE");
    EXPECT_EQ(first_value(first, "SHOW work_mem"), "3MB");
    ZQfinish(first);

    ZQconn *second = ZQconnectdb(as_role.c_str());
    ASSERT_EQ(ZQstatus(second), CONNECTION_OK) << ZQerrorMessage(second);
    EXPECT_EQ(first_value(second, "SHOW work_mem"), "5MB");
    ZQfinish(second);

    ASSERT_EQ(admin.run("ALTER ROLE regress_set IN DATABASE corvex RESET work_mem"), "ALTER ROLE");
    ASSERT_EQ(admin.run("ALTER ROLE regress_set RESET ALL"), "ALTER ROLE");
    ZQconn *third = ZQconnectdb(as_role.c_str());
    ASSERT_EQ(ZQstatus(third), CONNECTION_OK) << ZQerrorMessage(third);
    EXPECT_EQ(first_value(third, "SHOW work_mem"), "1MB");
    ZQfinish(third);
}

TEST_F(RoleLogin, NoinheritReachesAConnectedSessionAtItsNextStatement)
{
    Session admin(cluster_->conninfo());
    for (const char *sql : {"CREATE ROLE regress_inh_a", "CREATE ROLE regress_inh_b LOGIN PASSWORD 'b-password-1'",
                            "CREATE TABLE regress_inh_t (x int)", "GRANT SELECT ON regress_inh_t TO regress_inh_a",
                            "GRANT regress_inh_a TO regress_inh_b"})
        ASSERT_NE(admin.run(sql).rfind("ERROR", 0), 0u) << sql;

    ZQconn *b = ZQconnectdb((cluster_->conninfo() + " user=regress_inh_b password=b-password-1").c_str());
    ASSERT_EQ(ZQstatus(b), CONNECTION_OK) << ZQerrorMessage(b);
    EXPECT_EQ(first_value(b, "SELECT count(*) FROM regress_inh_t"), "0");

    ASSERT_EQ(admin.run("ALTER ROLE regress_inh_b NOINHERIT"), "ALTER ROLE");
    EXPECT_EQ(first_value(b, "SELECT count(*) FROM regress_inh_t"), "ERROR 42501");

    ASSERT_EQ(admin.run("ALTER ROLE regress_inh_b INHERIT"), "ALTER ROLE");
    EXPECT_EQ(first_value(b, "SELECT count(*) FROM regress_inh_t"), "0");

    // Membership changes reach it the same way.
    ASSERT_EQ(admin.run("REVOKE regress_inh_a FROM regress_inh_b"), "REVOKE ROLE");
    EXPECT_EQ(first_value(b, "SELECT count(*) FROM regress_inh_t"), "ERROR 42501");
    ZQfinish(b);
}

} // namespace
