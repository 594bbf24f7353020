// A PL/qxSQL expression evaluated without the executor keeps its plan for
// the session: what another session changes under that plan must reach it
// at the next call, though the change reaches this session only as the
// invalidation of a function's definition (no relation of its own moves).
#include "cluster_programs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace endtoend;

TEST(PlqxsqlInvalidation, ExpressionFollowsAFunctionAnotherSessionReplaced)
{
    Cluster cluster;
    Outcome made = cluster.mkcluster();
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    std::ofstream(cluster.root() + "/data/qx_hba.conf", std::ios::trunc) << "local all all trust\n";
    Outcome started = cluster.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << cluster.log();

    Session user(cluster.conninfo());
    Session admin(cluster.conninfo());
    // sq is inlined into the plans of the expressions that call it; the other calls keep theirs.
    ASSERT_EQ(user.run("CREATE FUNCTION plq_inv_sq(i int) RETURNS int LANGUAGE sql IMMUTABLE AS 'SELECT i + 1'"),
              "CREATE FUNCTION");
    ASSERT_EQ(user.run("CREATE FUNCTION plq_inv_pl(i int) RETURNS int LANGUAGE plqxsql AS "
                       "$$ BEGIN RETURN i * 2; END; $$"),
              "CREATE FUNCTION");
    ASSERT_EQ(user.run("CREATE FUNCTION plq_inv_use(n int) RETURNS text AS $$\n"
                       "DECLARE a int; b int;\n"
                       "BEGIN\n"
                       "    FOR i IN 1..3 LOOP\n"
                       "        a := plq_inv_sq(n);\n"
                       "        b := plq_inv_pl(n);\n"
                       "    END LOOP;\n"
                       "    RETURN a || ' ' || b;\n"
                       "END;\n"
                       "$$ LANGUAGE plqxsql"),
              "CREATE FUNCTION");
    EXPECT_EQ(user.run("SELECT plq_inv_use(5)"), "6 10");
    EXPECT_EQ(user.run("SELECT plq_inv_use(5)"), "6 10");

    ASSERT_EQ(admin.run("CREATE OR REPLACE FUNCTION plq_inv_sq(i int) RETURNS int LANGUAGE sql IMMUTABLE AS "
                        "'SELECT i + 100'"),
              "CREATE FUNCTION");
    EXPECT_EQ(user.run("SELECT plq_inv_use(5)"), "105 10");

    ASSERT_EQ(admin.run("CREATE OR REPLACE FUNCTION plq_inv_pl(i int) RETURNS int LANGUAGE plqxsql AS "
                        "$$ BEGIN RETURN i * 3; END; $$"),
              "CREATE FUNCTION");
    EXPECT_EQ(user.run("SELECT plq_inv_use(5)"), "105 15");

    // The first evaluation of a call made directly checks the right to call it; once revoked, the
    // next session's first evaluation is refused.
    ASSERT_EQ(admin.run("CREATE ROLE plq_inv_role LOGIN"), "CREATE ROLE");
    ASSERT_EQ(admin.run("REVOKE EXECUTE ON FUNCTION plq_inv_pl(int) FROM PUBLIC"), "REVOKE");
    Session other(cluster.conninfo());
    ASSERT_EQ(other.run("SET ROLE plq_inv_role"), "SET");
    EXPECT_EQ(other.run("SELECT plq_inv_use(5)"), "ERROR 42501");
}

} // namespace
