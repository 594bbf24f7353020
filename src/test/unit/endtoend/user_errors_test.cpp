// What a client of a real server is told for valid queries the executor
// cannot run yet and for bad input: a feature-not-supported error naming the
// feature, a type OID that names no type, a malformed aggregate state passed
// to a support function; never an internal error. Beside each refusal the
// nearest input that works.
#include "trusting_cluster.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace endtoend;

class UserErrors : public TrustingClusterSuite<UserErrors> {};

struct Case {
    const char *sql;
    const char *expected;
};

void expect_answers(Session &s, const std::vector<Case> &cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(answer(ZQexec(s.conn(), c.sql)), c.expected) << c.sql;
}

TEST_F(UserErrors, EveryPlanKindOfCommonQueriesRuns)
{
    Session s(cluster_->conninfo());
    ASSERT_EQ(s.run("CREATE TABLE t (a int, b text)"), "CREATE TABLE");
    ASSERT_EQ(s.run("INSERT INTO t VALUES (1, 'x')"), "INSERT 0 1");
    expect_answers(s, {
                          {"SELECT a FROM t WHERE b = 'x'", "1"},
                          {"INSERT INTO t VALUES (2, 'y'), (3, 'z')", "INSERT 0 2"},
                          {"SELECT count(*) FROM t", "3"},
                          {"SELECT a FROM t GROUP BY a ORDER BY a DESC", "3"},
                          {"SELECT 2 UNION SELECT 1 ORDER BY 1", "1"},
                          {"SELECT 2 INTERSECT SELECT 2", "2"},
                          {"SELECT 2 UNION ALL SELECT 1", "2"},
                          {"SELECT a FROM t ORDER BY a LIMIT 1 OFFSET 1", "2"},
                          {"SELECT t1.b FROM t t1, t t2 WHERE t1.a = t2.a + 1 ORDER BY 1", "y"},
                          {"SELECT a FROM t WHERE a = 3 FOR UPDATE", "3"},
                          {"SELECT (SELECT 1)", "1"},
                          {"SELECT (SELECT b FROM t t2 WHERE t2.a = t.a) FROM t", "x"},
                          {"SELECT * FROM generate_series(5, 6)", "5"},
                      });
}

// Aggregate support functions called directly: a well-formed state works,
// one of the wrong length, dimensions or with nulls is a data error.
TEST_F(UserErrors, MalformedAggregateStatesAreDataErrors)
{
    Session s(cluster_->conninfo());
    expect_answers(s, {
                          {"SELECT float8_avg('{2,6,20}')", "3"},
                          {"SELECT float8_accum('{1,2}', 1)", "22000 float8_accum: expected 3-element float8 array"},
                          {"SELECT float8_accum('{{1,2,3}}', 1)", "22000 float8_accum: expected 3-element float8 array"},
                          {"SELECT float8_avg('{1,NULL,3}')", "22004 float8_avg: expected 3-element float8 array"},
                          {"SELECT float8_regr_accum('{0,0,0}', 1, 2)",
                           "22000 float8_regr_accum: expected 6-element float8 array"},
                          {"SELECT numeric_avg('{2,6}')", "3.0000000000000000"},
                          {"SELECT numeric_avg('{1}')", "22000 expected 2-element numeric array"},
                          {"SELECT numeric_accum('{1,2}', 1)", "22000 expected 3-element numeric array"},
                          {"SELECT int8_avg('{2,6}')", "3.0000000000000000"},
                          {"SELECT int8_avg('{1,2,3}')", "22000 expected 2-element int8 array"},
                          {"SELECT int4_avg_accum('{1,NULL}', 1)", "22004 expected 2-element int8 array"},
                          {"SELECT interval_avg('{2 days, 00:00:00.000002}')", "1 day"},
                          {"SELECT interval_avg('{1 day}')", "22000 expected 2-element interval array"},
                      });
}

// Parameter type OIDs of the extended protocol, from a client library.
TEST_F(UserErrors, ParameterTypeOidsThatNameNoTypeAreRefused)
{
    Session s(cluster_->conninfo());
    ZQconn *conn = s.conn();
    const Oid int4[] = {23}, missing[] = {4294967295u}, hole[] = {32};
    const char *five[] = {"5"};
    EXPECT_EQ(answer(ZQexecParams(conn, "SELECT $1", 1, int4, five, nullptr, nullptr, 0)), "5");
    EXPECT_EQ(answer(ZQexecParams(conn, "SELECT $1", 1, missing, five, nullptr, nullptr, 0)),
              "42704 type with OID 4294967295 does not exist");
    EXPECT_EQ(answer(ZQprepare(conn, "unused", "SELECT 1", 1, hole)), "42704 type with OID 32 does not exist");
    EXPECT_EQ(answer(ZQprepare(conn, "used", "SELECT $1", 1, int4)), "");
    EXPECT_EQ(answer(ZQexecPrepared(conn, "used", 1, five, nullptr, nullptr, 0)), "5");
}

} // namespace
