// What a statement sets for the span of a call and must put back however the
// call ends: after a statement fails inside that span, the same backend's
// next statements see the state as it was before, as they do after a
// statement that succeeds. Abort processing does not reset any of it, so a
// failure that skipped the put-back would show in the next statement.
#include "corvex.h"

#include "miscadmin.h"
#include "support/sql_rows.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class FailedStatementState : public Template1Suite<FailedStatementState> {};

struct StateCase {
    const char *what;
    std::vector<const char *> setup;  // each must answer without an error
    const char *failing;              // fails inside the span
    const char *failure;              // the start of its answer
    std::vector<SqlCase> after;       // the next statements and their answers
    std::function<std::string()> left = {}; // the process's state after the failure: "" when as before
};

TEST_F(FailedStatementState, NextStatementSeesStateAsBefore)
{
    const std::vector<StateCase> cases = {
        {"trigger depth after a failed foreign key check",
         {"CREATE TABLE fs_pk (a int PRIMARY KEY)", "CREATE TABLE fs_fk (a int REFERENCES fs_pk)"},
         "INSERT INTO fs_fk VALUES (1)",
         "ERROR 23503",
         {{"SELECT qx_trigger_depth()", "0"}}},
        {"an index rebuild that fails",
         {"CREATE TABLE fs_div (v int)", "INSERT INTO fs_div VALUES (1)",
          "CREATE FUNCTION fs_quot(int) RETURNS int AS 'SELECT $1 / v FROM fs_div' LANGUAGE sql IMMUTABLE",
          "CREATE TABLE fs_ix (a int)", "INSERT INTO fs_ix VALUES (1), (2)",
          "CREATE INDEX fs_ix_quot ON fs_ix (fs_quot(a))", "UPDATE fs_div SET v = 0"},
         "REINDEX INDEX fs_ix_quot",
         "ERROR 22012",
         {{"UPDATE fs_div SET v = 1", ""}, {"REINDEX INDEX fs_ix_quot", ""}, {"SELECT count(*) FROM fs_ix", "2"}}},
        {"the rebuild of all a table's indexes that fails",
         {"CREATE TABLE fs_div2 (v int)", "INSERT INTO fs_div2 VALUES (1)",
          "CREATE FUNCTION fs_quot2(int) RETURNS int AS 'SELECT $1 / v FROM fs_div2' LANGUAGE sql IMMUTABLE",
          "CREATE TABLE fs_cl (a int)", "INSERT INTO fs_cl VALUES (1), (2)",
          /* the failing index is rebuilt first, so that another is still pending when it fails */
          "CREATE INDEX fs_cl_quot ON fs_cl (fs_quot2(a))", "CREATE INDEX fs_cl_a ON fs_cl (a)",
          "UPDATE fs_div2 SET v = 0"},
         "CLUSTER fs_cl USING fs_cl_a",
         "ERROR 22012",
         {{"UPDATE fs_div2 SET v = 1", ""}, {"CLUSTER fs_cl USING fs_cl_a", ""},
          {"SELECT count(*) FROM fs_cl", "2"}}},
        {"the cost limit of an ANALYZE that fails",
         {"SET vacuum_cost_delay = 10", "CREATE TABLE fs_div3 (v int)", "INSERT INTO fs_div3 VALUES (1)",
          "CREATE FUNCTION fs_quot3(int) RETURNS int AS 'SELECT $1 / v FROM fs_div3' LANGUAGE sql IMMUTABLE",
          "CREATE TABLE fs_an (a int)", "INSERT INTO fs_an VALUES (1), (2)",
          "CREATE INDEX fs_an_quot ON fs_an (fs_quot3(a))", "UPDATE fs_div3 SET v = 0"},
         "ANALYZE fs_an",
         "ERROR 22012",
         {{"UPDATE fs_div3 SET v = 1", ""}, {"ANALYZE fs_an", ""}},
         [] { return VacuumCostActive ? std::string("the cost limit is still active") : std::string(); }},
    };
    for (const StateCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines = db_->run([&c] {
            std::vector<std::string> out;
            for (const char *sql : c.setup) {
                std::string answer = sql_value(sql);
                if (answer.rfind("ERROR", 0) == 0)
                    out.push_back(std::string("set-up ") + sql + ": " + answer);
            }
            std::string failed = sql_value(c.failing);
            if (failed.rfind(c.failure, 0) != 0)
                out.push_back(std::string("failing statement answered: ") + failed);
            if (c.left) {
                std::string left = c.left();
                if (!left.empty())
                    out.push_back(left);
            }
            for (const SqlCase &next : c.after) {
                std::string answer = sql_value(next.sql);
                if (answer != next.answer)
                    out.push_back(std::string(next.sql) + ": " + answer);
            }
            return out;
        });
        EXPECT_EQ(lines, std::vector<std::string>{});
    }
}

} // namespace
