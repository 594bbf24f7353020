// PL/qxSQL's fast paths against the query: an assignment's expression may be
// evaluated without the executor (one Result of one value without tables)
// or, from its third evaluation on, by calling its one function directly;
// the same expression as a SELECT ... INTO statement always runs as a query.
// Each case evaluates one expression both ways four times in a loop, each
// evaluation caught on its own, and the two must give the same values and
// the same errors (SQLSTATE and message), in a first call and in a call
// after a change another session (or this one) made between the calls.
#include "cluster_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace endtoend;

struct Case {
    const char *name;
    const char *setup;  /* run by the other session before the function is made ("" for none) */
    const char *decls;  /* the function's declarations besides r and s */
    const char *before; /* statements each loop step runs first; k is the step, 1 to 4 */
    const char *expr;
    const char *rtype;  /* the type of r, the expression's target */
    const char *want;   /* what the first call returns */
    const char *other = "";     /* run by the other session between the two calls */
    const char *same = "";      /* run by this session between the two calls */
    const char *want_after = ""; /* what the second call returns */
    bool stable = false;         /* the function is STABLE: its statements read, with the snapshot of its caller */
};

/* The expression's values or errors, step by step, assigned (fast) or selected into r (plain). */
std::string function_text(const std::string &name, const Case &c)
{
    return "CREATE FUNCTION " + name + "(way text) RETURNS text LANGUAGE plqxsql " + (c.stable ? "STABLE " : "") +
           "AS $fp$\n"
           "DECLARE\n" + std::string(c.decls) + "\n"
           "    r " + c.rtype + ";\n"
           "    s text := '';\n"
           "BEGIN\n"
           "    FOR k IN 1..4 LOOP\n"
           "        " + c.before + "\n"
           "        BEGIN\n"
           "            IF way = 'fast' THEN\n"
           "                r := " + c.expr + ";\n"
           "            ELSE\n"
           "                SELECT " + c.expr + " INTO r;\n"
           "            END IF;\n"
           "            s := s || coalesce(r::text, 'NULL') || '; ';\n"
           "        EXCEPTION WHEN OTHERS THEN\n"
           "            s := s || SQLSTATE || ' ' || SQLERRM || '; ';\n"
           "        END;\n"
           "    END LOOP;\n"
           "    RETURN s;\n"
           "END;\n"
           "$fp$";
}

/* A call of f(a, a, ...) with n arguments. */
std::string repeated_call(const char *f, int n)
{
    std::string s = std::string(f) + "(";
    for (int i = 0; i < n; i++)
        s += i == 0 ? "a" : ", a";
    return s + ")";
}

const std::string kConcat100 = repeated_call("concat", 100), kConcat101 = repeated_call("concat", 101);

const std::vector<Case> &cases()
{
    static const std::vector<Case> all = {
        /* ---- what the fast path takes, and the first expression it does not ---- */
        {"a variable alone", "", "a int;", "a := CASE WHEN k = 2 THEN NULL ELSE k END;", "a", "int",
         "1; NULL; 3; 4; "},
        {"a constant", "", "", "", "42", "int", "42; 42; 42; 42; "},
        {"constants folded", "", "", "", "2 * 21 || 'x'", "text", "42x; 42x; 42x; 42x; "},
        {"an operator over a variable and a constant", "", "a int;", "a := CASE WHEN k = 2 THEN NULL ELSE k END;",
         "a + 10", "int", "11; NULL; 13; 14; "},
        {"an operator over two variables", "", "a int := 7; b int;", "b := k - 3;", "a / b", "int",
         "-3; -7; 22012 division by zero; 7; "},
        {"an operator that overflows", "", "a int;", "a := CASE WHEN k = 1 THEN 2147483646 ELSE 2147483647 END;", "a + 1", "int",
         "2147483647; 22003 integer out of range; 22003 integer out of range; 22003 integer out of range; "},
        {"a nested argument", "", "a int;", "a := k;", "abs(a - 3)", "int", "2; 1; 0; 1; "},
        {"a qualification", "", "a int;", "a := k;", "a WHERE a > 2", "int", "NULL; NULL; 3; 4; "},
        {"a sub-select", "", "a int;", "a := k;", "(SELECT a + 1)", "int", "2; 3; 4; 5; "},
        {"a set-returning function of at most one row", "", "a int := 5; b int;", "b := -(k % 2);",
         "generate_series(a, a + b)", "int", "NULL; 5; NULL; 5; "},
        {"a FROM list", "", "a int;", "a := k;", "a + x FROM (VALUES (10)) v(x)", "int", "11; 12; 13; 14; "},
        /* ---- casts ---- */
        {"a cast by function", "", "n numeric;", "n := 10::numeric ^ (3 * k) + 0.5;", "n::int", "int",
         "1001; 1000001; 1000000001; 22003 integer out of range; "},
        {"a cast with a modifier", "", "n numeric;", "n := 10::numeric ^ k + 0.005;", "n::numeric(5,2)", "numeric",
         "10.01; 100.01; 22003 numeric field overflow; 22003 numeric field overflow; "},
        {"a cast through text", "", "t text;", "t := CASE WHEN k = 3 THEN 'x' ELSE k::text END;", "t::int", "int",
         "1; 2; 22P02 invalid input syntax for integer: \"x\"; 4; "},
        {"a variable of another type than the parameter", "", "v varchar(10);", "v := repeat('ab', k);", "length(v)",
         "int", "2; 4; 6; 8; "},
        {"a cast to a domain", "CREATE DOMAIN fp_dom AS int CHECK (VALUE <> 3)", "a int;", "a := k;", "a::fp_dom",
         "int", "1; 2; 23514 value for domain fp_dom violates check constraint \"fp_dom_check\"; 4; ",
         "ALTER DOMAIN fp_dom ADD CONSTRAINT fp_dom_odd CHECK (VALUE % 2 = 1)", "",
         "1; 23514 value for domain fp_dom violates check constraint \"fp_dom_odd\"; 23514 value for domain fp_dom "
         "violates check constraint \"fp_dom_check\"; 23514 value for domain fp_dom violates check constraint "
         "\"fp_dom_odd\"; "},
        /* the assignment's own cast to a variable of a domain, kept by the session, and the domain changed */
        {"an assignment to a domain given a check", "CREATE DOMAIN fp_adom AS int", "a int;", "a := k;", "a",
         "fp_adom", "1; 2; 3; 4; ", "ALTER DOMAIN fp_adom ADD CONSTRAINT fp_adom_two CHECK (VALUE <> 2)", "",
         "1; 23514 value for domain fp_adom violates check constraint \"fp_adom_two\"; 3; 4; "},
        {"an assignment to a domain whose check is dropped",
         "CREATE DOMAIN fp_ddom AS int CONSTRAINT fp_ddom_two CHECK (VALUE <> 2)", "a int;", "a := k;", "a",
         "fp_ddom", "1; 23514 value for domain fp_ddom violates check constraint \"fp_ddom_two\"; 3; 4; ",
         "ALTER DOMAIN fp_ddom DROP CONSTRAINT fp_ddom_two", "", "1; 2; 3; 4; "},
        {"an assignment to a domain made NOT NULL", "CREATE DOMAIN fp_ndom AS int", "a int;",
         "a := CASE WHEN k = 2 THEN NULL ELSE k END;", "a", "fp_ndom", "1; NULL; 3; 4; ",
         "ALTER DOMAIN fp_ndom SET NOT NULL", "", "1; 23502 domain fp_ndom does not allow null values; 3; 4; "},
        {"an assignment to a domain through text", "CREATE DOMAIN fp_tdom AS int", "t text;", "t := k::text;", "t",
         "fp_tdom", "1; 2; 3; 4; ", "ALTER DOMAIN fp_tdom ADD CONSTRAINT fp_tdom_two CHECK (VALUE <> 2)", "",
         "1; 23514 value for domain fp_tdom violates check constraint \"fp_tdom_two\"; 3; 4; "},
        /* ---- functions: strictness, errors, the limit of arguments ---- */
        {"a strict function with a null argument",
         "CREATE FUNCTION fp_strict(a int, b int) RETURNS int STRICT LANGUAGE plqxsql AS "
         "$b$ BEGIN RAISE EXCEPTION 'called with %, %', a, b; END; $b$",
         "a int;", "a := CASE WHEN k % 2 = 0 THEN NULL ELSE k END;", "fp_strict(a, 1)", "int",
         "P0001 called with 1, 1; NULL; P0001 called with 3, 1; NULL; "},
        /* nulls reaching the direct call once it is armed, in either place: no call, a null value (the
           function would answer a value if called) */
        {"a strict function given a null by the direct call",
         "CREATE FUNCTION fp_strict_lax(a int, b int) RETURNS int STRICT LANGUAGE plqxsql AS "
         "$b$ BEGIN RETURN coalesce(a, -100) + coalesce(b, -1000); END; $b$",
         "a int; b int;", "a := CASE WHEN k = 3 THEN NULL ELSE k END; b := CASE WHEN k = 4 THEN NULL ELSE 10 END;",
         "fp_strict_lax(a, b)", "int", "11; 12; NULL; NULL; "},
        {"a strict operator given a null by the direct call", "", "a int; b int;",
         "a := CASE WHEN k = 3 THEN NULL ELSE k END; b := CASE WHEN k = 4 THEN NULL ELSE k END;", "a * b", "int",
         "1; 4; NULL; NULL; "},
        {"a function called on null input",
         "CREATE FUNCTION fp_lax(a int, b int) RETURNS int LANGUAGE plqxsql AS "
         "$b$ BEGIN RETURN coalesce(a, -100) + b; END; $b$",
         "a int;", "a := CASE WHEN k % 2 = 0 THEN NULL ELSE k END;", "fp_lax(a, 1)", "int", "2; -99; 4; -99; ",
         "ALTER FUNCTION fp_lax(int, int) STRICT", "", "2; NULL; 4; NULL; "},
        {"a function raising its own error",
         "CREATE FUNCTION fp_raise(a int) RETURNS int LANGUAGE plqxsql AS "
         "$b$ BEGIN IF a >= 3 THEN RAISE EXCEPTION USING ERRCODE = '22Z99', MESSAGE = 'no ' || a; END IF; "
         "RETURN a; END; $b$",
         "a int;", "a := k;", "fp_raise(a)", "int", "1; 2; 22Z99 no 3; 22Z99 no 4; "},
        {"a function of the most arguments", "", "a text := 'x';", "a := k::text;", kConcat100.c_str(), "text",
         nullptr},
        {"a function of one argument too many", "", "a text := 'x';", "a := k::text;", kConcat101.c_str(), "text",
         nullptr},
        /* ---- records ---- */
        {"a record's field", "CREATE TYPE fp_pair AS (a int, b text)", "p fp_pair;", "p := ROW(k, 'v' || k);",
         "p.a + 1", "int", "2; 3; 4; 5; "},
        {"a record's field alone", "CREATE TYPE fp_pair2 AS (a int, b text)", "p fp_pair2;",
         "p := ROW(k, CASE WHEN k = 2 THEN NULL ELSE 'v' || k END);", "p.b", "text", "v1; NULL; v3; v4; "},
        {"a record alone", "CREATE TYPE fp_pair3 AS (a int, b text)", "p fp_pair3;", "p := ROW(k, 'v' || k);", "p",
         "text", "(1,v1); (2,v2); (3,v3); (4,v4); ", "ALTER TYPE fp_pair3 ADD ATTRIBUTE c int", "",
         "(1,v1,); (2,v2,); (3,v3,); (4,v4,); "},
        {"a row made of variables", "CREATE TYPE fp_pair4 AS (a int, b text)", "a int;", "a := k;",
         "ROW(a, a::text)::fp_pair4", "text", "(1,1); (2,2); (3,3); (4,4); "},
        {"a record whose row type changes", "", "rec record;",
         "IF k % 2 = 1 THEN SELECT k AS x, 'a' AS y INTO rec; ELSE SELECT 'b' AS y, k + 0.5 AS x INTO rec; END IF;",
         "rec.x", "text", "1; 2.5; 3; 4.5; "},
        /* a CASE's test value changes type after its WHEN comparisons were called directly */
        {"a CASE whose test value changes type", "", "rec record; c text;",
         "IF k < 4 THEN SELECT k AS x INTO rec; ELSE SELECT k::text AS x INTO rec; END IF; "
         "CASE rec.x WHEN '2' THEN c := 'two'; WHEN '3' THEN c := 'three'; WHEN '4' THEN c := 'four'; "
         "ELSE c := 'other'; END CASE;",
         "c", "text", "other; two; three; four; "},
        {"a record not assigned", "", "rec record;", "IF k > 2 THEN SELECT k AS x INTO rec; END IF;", "rec.x", "int",
         "55000 record \"rec\" is not assigned yet; 55000 record \"rec\" is not assigned yet; 3; 4; "},
        /* ---- arrays ---- */
        {"an element", "", "arr int[] := ARRAY[10, NULL, 30];", "", "arr[k]", "int", "10; NULL; 30; NULL; "},
        {"a slice", "", "arr int[] := ARRAY[10, 20, 30];", "", "arr[2:k]", "int[]", "{}; {20}; {20,30}; {20,30}; "},
        {"an array function", "", "arr int[];", "arr := CASE WHEN k = 2 THEN '{}' ELSE array_fill(7, ARRAY[k]) END;",
         "array_length(arr, 1)", "int", "1; NULL; 3; 4; "},
        {"an array operator", "", "arr int[]; a int;",
         "arr := CASE WHEN k = 1 THEN NULL ELSE ARRAY[k] END; a := CASE WHEN k = 3 THEN NULL ELSE k END;",
         "arr || a", "int[]", "{1}; {2,2}; {3,NULL}; {4,4}; "},
        {"an array of variables", "", "a int;", "a := CASE WHEN k = 2 THEN NULL ELSE k END;", "ARRAY[a, a * 2]",
         "int[]", "{1,2}; {NULL,NULL}; {3,6}; {4,8}; "},
        {"membership", "", "arr int[] := ARRAY[1, NULL, 3]; a int;", "a := k;", "a = ANY(arr)", "bool",
         "true; NULL; true; NULL; "},
        {"an array cast through text", "", "t text[];", "t := ARRAY['1', CASE WHEN k = 2 THEN 'y' ELSE '2' END];",
         "t::int[]", "int[]", "{1,2}; 22P02 invalid input syntax for integer: \"y\"; {1,2}; {1,2}; "},
        {"an array element that overflows", "", "arr int[] := ARRAY[2147483646, 1];", "", "arr[1] + k", "int",
         "2147483647; 22003 integer out of range; 22003 integer out of range; 22003 integer out of range; "},
        /* ---- a plan made invalid between evaluations and between calls ---- */
        {"a function replaced by the call itself",
         "CREATE FUNCTION fp_step(i int) RETURNS int LANGUAGE plqxsql AS $b$ BEGIN RETURN i + 1; END; $b$", "a int;",
         "a := k; IF k IN (1, 3) THEN EXECUTE format('CREATE OR REPLACE FUNCTION fp_step(i int) RETURNS int "
         "LANGUAGE plqxsql AS %L', 'BEGIN RETURN i + ' || k * k || '; END;'); END IF;",
         "fp_step(a)", "int", "2; 3; 12; 13; "},
        {"a function another session replaces",
         "CREATE FUNCTION fp_other(i int) RETURNS int LANGUAGE plqxsql AS $b$ BEGIN RETURN i * 2; END; $b$", "a int;",
         "a := k;", "fp_other(a)", "int", "2; 4; 6; 8; ",
         "CREATE OR REPLACE FUNCTION fp_other(i int) RETURNS int LANGUAGE plqxsql AS "
         "$b$ BEGIN IF i = 2 THEN RAISE EXCEPTION 'two'; END IF; RETURN i * 3; END; $b$",
         "", "3; P0001 two; 9; 12; "},
        {"an inlined function another session replaces",
         "CREATE FUNCTION fp_inl(i int) RETURNS int LANGUAGE sql IMMUTABLE AS 'SELECT i + 1'", "a int;", "a := k;",
         "fp_inl(a)", "int", "2; 3; 4; 5; ",
         "CREATE OR REPLACE FUNCTION fp_inl(i int) RETURNS int LANGUAGE sql IMMUTABLE AS 'SELECT i / (i - 3)'", "",
         "0; -2; 22012 division by zero; 4; "},
        {"an operator whose function another session replaces",
         "CREATE FUNCTION fp_opf(a int, b int) RETURNS int LANGUAGE plqxsql AS $b$ BEGIN RETURN a * b; END; $b$; "
         "CREATE OPERATOR #*# (LEFTARG = int, RIGHTARG = int, PROCEDURE = fp_opf)",
         "a int;", "a := k;", "a #*# 3", "int", "3; 6; 9; 12; ",
         "CREATE OR REPLACE FUNCTION fp_opf(a int, b int) RETURNS int LANGUAGE plqxsql AS "
         "$b$ BEGIN RETURN a - b; END; $b$",
         "", "-2; -1; 0; 1; "},
        {"a function another session drops",
         "CREATE FUNCTION fp_gone(i int) RETURNS int LANGUAGE plqxsql AS $b$ BEGIN RETURN i; END; $b$", "a int;",
         "a := k;", "fp_gone(a)", "int", "1; 2; 3; 4; ", "DROP FUNCTION fp_gone(int)", "",
         "42883 function fp_gone(integer) does not exist; 42883 function fp_gone(integer) does not exist; 42883 "
         "function fp_gone(integer) does not exist; 42883 function fp_gone(integer) does not exist; "},
        /* ---- what a function called from the expression sees and may do ---- */
        {"a volatile function reading what the call wrote",
         "CREATE TABLE fp_rows (i int); CREATE FUNCTION fp_count() RETURNS bigint LANGUAGE plqxsql AS "
         "$b$ BEGIN RETURN (SELECT count(*) FROM fp_rows); END; $b$",
         "", "IF k = 1 THEN DELETE FROM fp_rows; END IF; INSERT INTO fp_rows VALUES (k);", "fp_count()", "bigint",
         "1; 2; 3; 4; "},
        {"a volatile function called from a stable one",
         "CREATE TABLE fp_rows2 (i int); INSERT INTO fp_rows2 VALUES (1), (2); CREATE FUNCTION fp_count2() RETURNS "
         "bigint LANGUAGE plqxsql AS $b$ BEGIN RETURN (SELECT count(*) FROM fp_rows2); END; $b$",
         "", "", "fp_count2()", "bigint", "2; 2; 2; 2; ", "INSERT INTO fp_rows2 VALUES (3)", "", "3; 3; 3; 3; ", true},
        {"a function the role may not call",
         "CREATE ROLE fp_role; CREATE FUNCTION fp_secret(i int) RETURNS int LANGUAGE plqxsql AS "
         "$b$ BEGIN RETURN i; END; $b$; REVOKE EXECUTE ON FUNCTION fp_secret(int) FROM PUBLIC",
         "a int;", "a := k;", "fp_secret(a)", "int", "1; 2; 3; 4; ", "", "SET ROLE fp_role",
         "42501 permission denied for function fp_secret; 42501 permission denied for function fp_secret; 42501 "
         "permission denied for function fp_secret; 42501 permission denied for function fp_secret; "},
    };
    return all;
}

TEST(PlqxsqlFastPath, EachExpressionEvaluatesAsTheSameQueryDoes)
{
    Cluster cluster;
    Outcome made = cluster.mkcluster();
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    std::ofstream(cluster.root() + "/data/qx_hba.conf", std::ios::trunc) << "local all all trust\n";
    Outcome started = cluster.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << cluster.log();

    Session user(cluster.conninfo());
    Session other(cluster.conninfo());
    const std::vector<Case> &all = cases();
    for (size_t i = 0; i < all.size(); i++) {
        const Case &c = all[i];
        SCOPED_TRACE(c.name);
        std::string name = "fp_case_" + std::to_string(i);
        if (*c.setup != '\0') {
            ASSERT_NE(other.run(c.setup).rfind("ERROR", 0), 0u) << c.setup;
        }
        ASSERT_EQ(user.run(function_text(name, c).c_str()), "CREATE FUNCTION") << function_text(name, c);
        std::string fast = "SELECT " + name + "('fast')", plain = "SELECT " + name + "('plain')";
        /* the first call arms the fast path for the second */
        std::string first = user.run(fast.c_str());
        EXPECT_EQ(first, user.run(plain.c_str()));
        if (c.want != nullptr) {
            EXPECT_EQ(first, c.want);
        }
        if (*c.other == '\0' && *c.same == '\0' && *c.want_after == '\0') {
            EXPECT_EQ(user.run(fast.c_str()), first);
            continue;
        }
        if (*c.other != '\0') {
            ASSERT_NE(other.run(c.other).rfind("ERROR", 0), 0u) << c.other;
        }
        if (*c.same != '\0') {
            ASSERT_NE(user.run(c.same).rfind("ERROR", 0), 0u) << c.same;
        }
        std::string second = user.run(fast.c_str());
        EXPECT_EQ(second, user.run(plain.c_str()));
        EXPECT_EQ(second, c.want_after);
        ASSERT_EQ(user.run("RESET ROLE"), "RESET");
    }
}

/*
 * The seeded part: random expressions of one call (an operator or a
 * function, strict and not, over int, text and numeric variables and
 * constants, a constant null among them), some nested, some cast to a
 * domain, each evaluated six times a call both ways, over random values with
 * nulls, in three calls: the first arms the direct call at the second
 * evaluation, the second starts with it armed, and before the third another
 * session replaces the functions and flips their strictness. Between the
 * evaluations of a call the call itself replaces a function (changing its
 * strictness and volatility), gives the domain a check, takes another role
 * (under which one function may not be called) or has calls counted, so
 * that the direct call meets each of these at its first, second and later
 * evaluation.
 */
struct RandomCase {
    std::string setup;           /* run by the other session first */
    std::string function;        /* the function, called as f(1), f(2), f(3) */
    std::string between;         /* run by the other session before the third call */
};

RandomCase random_case(unsigned seed)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return (int) (random() % (unsigned) n); };
    auto one = [&](const std::vector<std::string> &of) { return of[(size_t) pick((int) of.size())]; };
    const std::string sfx = "_" + std::to_string(seed);
    const std::string dom = "rnd_dom" + sfx, fs = "rnd_s" + sfx, fl = "rnd_l" + sfx, fq = "rnd_q" + sfx,
                      fsec = "rnd_sec" + sfx, role = "rnd_role" + sfx;
    const std::vector<std::string> bodies = {"coalesce(x, -100) + coalesce(y, -1000)",
                                             "coalesce(x, 5) * 2 - coalesce(y, 7)",
                                             "CASE WHEN x IS NULL THEN NULL ELSE x / coalesce(y, 1) END"};
    auto plfunc = [&](const std::string &name, bool strict, const std::string &body) {
        return "CREATE OR REPLACE FUNCTION " + name + "(x int, y int) RETURNS int " + (strict ? "STRICT " : "") +
               one({"", "IMMUTABLE ", "STABLE "}) + "LANGUAGE plqxsql AS $b$ BEGIN RETURN " + body + "; END; $b$";
    };
    auto sqlfunc = [&](int add) {
        return "CREATE OR REPLACE FUNCTION " + fq + "(x int) RETURNS int LANGUAGE sql IMMUTABLE AS 'SELECT x + " +
               std::to_string(add) + "'";
    };
    RandomCase rc;
    rc.setup = "CREATE DOMAIN " + dom + " AS int CHECK (VALUE > -50); CREATE ROLE " + role + "; " +
               plfunc(fs, true, one(bodies)) + "; " + plfunc(fl, false, one(bodies)) + "; " + sqlfunc(pick(9)) +
               "; CREATE FUNCTION " + fsec + "(x int) RETURNS int LANGUAGE plqxsql AS $b$ BEGIN RETURN x; END; $b$; " +
               "REVOKE EXECUTE ON FUNCTION " + fsec + "(int) FROM PUBLIC";
    rc.between = plfunc(fs, pick(2) == 0, one(bodies)) + "; " + plfunc(fl, pick(2) == 0, one(bodies)) + "; " +
                 sqlfunc(10 + pick(9));

    /* the values, 18 a variable: six steps in each of three calls */
    const std::vector<std::string> ints = {"NULL", "0", "1", "-1", "2", "7", "-3", "2147483647", "-2147483648",
                                           "46341", "-60", "100"};
    const std::vector<std::string> texts = {"NULL", "''", "'x'", "'abc'", "'Ab c'", "'12'"};
    const std::vector<std::string> numerics = {"NULL", "0", "1.5", "-2.25", "1e10", "2147483647.5"};
    auto values = [&](const std::vector<std::string> &of, const char *type) {
        std::string a = "ARRAY[";
        for (int i = 0; i < 18; i++)
            a += (i == 0 ? "" : ", ") + ("(" + (pick(3) == 0 ? std::to_string(pick(20) - 10) : one(of)) + ")::") + type;
        return a + "]";
    };

    /* expressions of one call, and a few that are not */
    auto intarg = [&]() { return one({"a", "b", "a", "b", std::to_string(pick(7) - 3), "NULL::int"}); };
    auto intop = [&]() { return one({"+", "-", "*", "/", "%", "=", "<", "<>", ">="}); };
    auto expression = [&]() -> std::string {
        switch (pick(14)) {
        case 0:
        case 1:
            return intarg() + " " + intop() + " " + intarg();
        case 2:
            return fs + "(" + intarg() + ", " + intarg() + ")";
        case 3:
            return fl + "(" + intarg() + ", " + intarg() + ")";
        case 4:
            return fq + "(" + intarg() + ")";
        case 5:
            return one({"abs", "-"}) + "(" + intarg() + ")";
        case 6:
            return one({"mod(", "int4larger(", "int4smaller("}) + intarg() + ", " + intarg() + ")";
        case 7:
            return one({"length(t)", "upper(t)", "t || a", "concat(t, a)", "substr(t, a)", "left(t, b)",
                        "t = 'x'", "t::int", "repeat(t, 3)"});
        case 8:
            return one({"n + 1", "n * a", "n::int", "a::numeric / n", "round(n, 2)", "n < b"});
        case 9:
            return "(" + intarg() + " " + one({"+", "-", "*"}) + " " + intarg() + ")::" + dom;
        case 10:
            return intarg() + "::" + dom;
        case 11:
            return fsec + "(" + intarg() + ")";
        case 12:
            return "abs(" + intarg() + " " + one({"+", "-", "*", "/", "%"}) + " " + intarg() + ")";
        default:
            return fl + "(" + intarg() + " + 1, " + intarg() + ")";
        }
    };
    std::vector<std::string> exprs;
    for (int i = 0; i < 10; i++)
        exprs.push_back(expression());

    /* what the call does before a step (steps 2 to 6), the role it holds tracked so that only its owner changes a function */
    std::string events;
    for (int k = 2; k <= 6; k++) {
        std::string step;
        switch (pick(7)) {
        case 0:
            step = "EXECUTE 'RESET ROLE'; EXECUTE $q$" + plfunc(pick(2) == 0 ? fs : fl, pick(2) == 0, one(bodies)) + "$q$;";
            break;
        case 1:
            step = "EXECUTE 'RESET ROLE'; EXECUTE format('ALTER DOMAIN " + dom + " ADD CONSTRAINT c%s_%s CHECK (VALUE <> " +
                   one({"0", "1", "2", "7", "-3"}) + ")', k, call);";
            break;
        case 2:
            step = "EXECUTE 'SET ROLE " + role + "';";
            break;
        case 3:
            step = "EXECUTE 'RESET ROLE';";
            break;
        case 4:
            step = "EXECUTE 'RESET ROLE'; EXECUTE $q$ALTER FUNCTION " + fs + "(int, int) " +
                   one({"STRICT", "CALLED ON NULL INPUT"}) + "$q$;";
            break;
        case 5:
            /* counted calls go through the executor */
            step = "EXECUTE 'RESET ROLE'; EXECUTE 'SET track_functions = ''" + one({"all", "pl", "none"}) + "''';";
            break;
        default:
            break;
        }
        if (!step.empty())
            events += "        IF k = " + std::to_string(k) + " THEN " + step + " END IF;\n";
    }

    std::string f = "CREATE FUNCTION rnd_case" + sfx + "(call int) RETURNS text LANGUAGE plqxsql AS $fp$\n"
                    "DECLARE\n"
                    "    av int[] := " + values(ints, "int") + ";\n"
                    "    bv int[] := " + values(ints, "int") + ";\n"
                    "    tv text[] := " + values(texts, "text") + ";\n"
                    "    nv numeric[] := " + values(numerics, "numeric") + ";\n"
                    "    a int; b int; t text; n numeric; r text; ri int;\n"
                    "    fast text := ''; plain text := '';\n"
                    "BEGIN\n"
                    "    FOR k IN 1..6 LOOP\n" + events +
                    "        a := av[k + 6 * (call - 1)]; b := bv[k + 6 * (call - 1)];\n"
                    "        t := tv[k + 6 * (call - 1)]; n := nv[k + 6 * (call - 1)];\n";
    for (size_t i = 0; i < exprs.size(); i++) {
        /* into a text target, and into an integer one (an integer stored in place, other types cast) */
        for (const char *target : {"r", "ri"}) {
            std::string tag = "' " + std::string(target) + std::to_string(i) + "k' || k || ': '";
            std::string shown = " || coalesce(" + std::string(target) + "::text, 'NULL');\n";
            std::string caught = " || '!' || SQLSTATE || ' ' || SQLERRM; END;\n";
            f += "        BEGIN " + std::string(target) + " := " + exprs[i] + "; fast := fast || " + tag + shown +
                 "        EXCEPTION WHEN OTHERS THEN fast := fast || " + tag + caught +
                 "        BEGIN SELECT " + exprs[i] + " INTO " + target + "; plain := plain || " + tag + shown +
                 "        EXCEPTION WHEN OTHERS THEN plain := plain || " + tag + caught;
        }
    }
    f += "    END LOOP;\n"
         "    EXECUTE 'RESET ROLE';\n"
         "    RETURN fast || E'\\n' || plain;\n"
         "END;\n"
         "$fp$";
    rc.function = f;
    return rc;
}

TEST(PlqxsqlFastPath, RandomExpressionsEvaluateAsTheSameQueryDoes)
{
    Cluster cluster;
    Outcome made = cluster.mkcluster();
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    std::ofstream(cluster.root() + "/data/qx_hba.conf", std::ios::trunc) << "local all all trust\n";
    Outcome started = cluster.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << cluster.log();

    Session user(cluster.conninfo());
    Session other(cluster.conninfo());
    int errors = 0, values = 0;
    for (unsigned seed = 1; seed <= 12 && !::testing::Test::HasFailure(); seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomCase rc = random_case(seed);
        ASSERT_NE(other.run(rc.setup.c_str()).rfind("ERROR", 0), 0u) << rc.setup;
        ASSERT_EQ(user.run(rc.function.c_str()), "CREATE FUNCTION") << rc.function;
        for (int round = 1; round <= 3; round++) {
            if (round == 3) {
                ASSERT_NE(other.run(rc.between.c_str()).rfind("ERROR", 0), 0u) << rc.between;
            }
            std::string call = "SELECT rnd_case_" + std::to_string(seed) + "(" + std::to_string(round) + ")";
            std::string both = user.run(call.c_str());
            ASSERT_EQ(user.run("RESET ROLE"), "RESET");
            ASSERT_EQ(user.run("RESET track_functions"), "RESET");
            size_t cut = both.find('\n');
            ASSERT_NE(cut, std::string::npos) << both << "\n" << rc.function;
            EXPECT_EQ(both.substr(0, cut), both.substr(cut + 1)) << "round " << round << "\n" << rc.function;
            for (size_t at = both.find(": "); at != std::string::npos && at < cut; at = both.find(": ", at + 1))
                (both[at + 2] == '!' ? errors : values)++;
        }
    }
    /* the table gives both values and errors, so that neither side is merely failing */
    EXPECT_GT(values, 500);
    EXPECT_GT(errors, 50);
}

/*
 * A condition already boolean and a FOR loop bound already integer are taken
 * as they are; with the test plug-in's switch off they go through the cast
 * look-up like any other type. The same seeded table of IF and WHILE
 * conditions and FOR bounds (lower, upper, REVERSE, BY) of several types,
 * nulls and the integer limits and one past them included, is evaluated
 * both ways, twice each, and must give the same outcomes and errors.
 */
struct TypedValue {
    const char *type;
    std::string literal; /* an SQL expression of the type */
};

std::string typed_shortcuts_function(unsigned seed)
{
    std::mt19937 rng(seed);
    auto any_int = [&] { return std::to_string(static_cast<int32_t>(rng())); };
    auto small = [&] { return std::to_string(static_cast<int>(rng() % 7) - 3); };
    std::vector<TypedValue> conds = {
        {"bool", "true"}, {"bool", "false"}, {"bool", "NULL"}, {"tc_bdom", "true"}, {"tc_bdom", "false"},
        {"tc_bdom", "NULL"}, {"text", "'yes'"}, {"text", "'f'"}, {"text", "'maybe'"}, {"text", "NULL"},
        {"int", "1"}, {"int", "0"}, {"int8", "1"}, {"numeric", "1"}, {"varchar(5)", "'true'"},
    };
    std::vector<TypedValue> bounds = {
        {"int", "2147483647"}, {"int", "-2147483648"}, {"int", "2147483646"}, {"int", "-2147483647"},
        {"int", "NULL"}, {"int", small()}, {"int", any_int()},
        {"int8", "2147483647"}, {"int8", "-2147483648"}, {"int8", "2147483648"}, {"int8", "-2147483649"},
        {"int8", "NULL"}, {"int8", small()},
        {"numeric", "2147483647"}, {"numeric", "-2147483648"}, {"numeric", "2147483648"}, {"numeric", "-2147483649"},
        {"numeric", "2.5"}, {"numeric", "-1.5"}, {"numeric", "NULL"},
        {"text", "'5'"}, {"text", "'2147483648'"}, {"text", "'x'"}, {"text", "NULL"},
        {"smallint", "32767"}, {"smallint", "-32768"}, {"smallint", small()},
        {"tc_idom", "2147483647"}, {"tc_idom", "-2147483648"}, {"tc_idom", small()}, {"tc_idom", "NULL"},
        {"bool", "true"},
    };
    std::shuffle(bounds.begin(), bounds.end(), rng);

    std::string f = "CREATE FUNCTION tc_case_" + std::to_string(seed) +
                    "() RETURNS text LANGUAGE plqxsql AS $tc$\n"
                    "DECLARE s text := ''; n int; l int;\n"
                    "BEGIN\n";
    auto caught = [](const std::string &tag, const std::string &body) {
        return "    BEGIN " + body + " EXCEPTION WHEN OTHERS THEN s := s || '" + tag +
               " !' || SQLSTATE || ' ' || SQLERRM || '; '; END;\n";
    };
    auto with = [](const TypedValue &v, const char *name, const std::string &body) {
        return "DECLARE " + std::string(name) + " " + v.type + " := " + v.literal + "; BEGIN " + body + " END;";
    };
    for (size_t i = 0; i < conds.size(); i++) {
        const TypedValue &c = conds[i];
        std::string tag = "c" + std::to_string(i);
        f += caught(tag, with(c, "v", "IF v THEN s := s || '" + tag + " then; '; ELSIF v IS NULL THEN s := s || '" + tag +
                                          " null; '; ELSE s := s || '" + tag + " else; '; END IF;"));
        f += caught(tag + "w", with(c, "v", "n := 0; WHILE v LOOP n := n + 1; EXIT WHEN n >= 2; END LOOP; s := s || '" +
                                               tag + "w ' || n || '; ';"));
    }
    /* each bound as a lower, an upper and a step, beside a neighbour in the table */
    for (size_t i = 0; i < bounds.size(); i++) {
        const TypedValue &a = bounds[i], &b = bounds[(i + 1) % bounds.size()];
        std::string tag = "b" + std::to_string(i);
        auto count = [&](const char *way) {
            return "n := n + 1; l := j; EXIT WHEN n >= 3; END LOOP; s := s || '" + tag + way +
                   " ' || n || ' ' || coalesce(l::text, '-') || '; ';";
        };
        std::string both = "DECLARE v " + std::string(a.type) + " := " + a.literal + "; w " + b.type + " := " +
                           b.literal + "; BEGIN n := 0; l := NULL; ";
        f += caught(tag + "lo", both + "FOR j IN v .. 2147483647 LOOP " + count("lo") + " END;");
        f += caught(tag + "hi", both + "FOR j IN -2147483648 .. v LOOP " + count("hi") + " END;");
        f += caught(tag + "eq", both + "FOR j IN v .. v LOOP " + count("eq") + " END;");
        f += caught(tag + "rv", both + "FOR j IN REVERSE v .. w LOOP " + count("rv") + " END;");
        f += caught(tag + "up", both + "FOR j IN w .. v LOOP " + count("up") + " END;");
        f += caught(tag + "by", both + "FOR j IN 2147483640 .. 2147483647 BY v LOOP " + count("by") + " END;");
        f += caught(tag + "rb", both + "FOR j IN REVERSE -2147483641 .. -2147483648 BY v LOOP " + count("rb") + " END;");
    }
    f += "    RETURN s;\nEND;\n$tc$";
    return f;
}

TEST(PlqxsqlFastPath, TypedConditionsAndBoundsAnswerAsTheCastDoes)
{
    Cluster cluster;
    Outcome made = cluster.mkcluster();
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    std::ofstream(cluster.root() + "/data/qx_hba.conf", std::ios::trunc) << "local all all trust\n";
    Outcome started = cluster.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << cluster.log();

    Session session(cluster.conninfo());
    ASSERT_EQ(session.run("CREATE DOMAIN tc_idom AS int"), "CREATE DOMAIN");
    ASSERT_EQ(session.run("CREATE DOMAIN tc_bdom AS bool"), "CREATE DOMAIN");
    ASSERT_EQ(session.run("CREATE FUNCTION tc_shortcuts(bool) RETURNS void AS '$libdir/plqxsql_test_plugin', "
                          "'plqxsql_test_plugin_typed_shortcuts' LANGUAGE C"),
              "CREATE FUNCTION");
    ASSERT_EQ(session.run("LOAD '$libdir/plqxsql_test_plugin'"), "LOAD");

    int errors = 0, values = 0;
    for (unsigned seed = 1; seed <= 4 && !::testing::Test::HasFailure(); seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::string f = typed_shortcuts_function(seed);
        ASSERT_EQ(session.run(f.c_str()), "CREATE FUNCTION") << f;
        std::string call = "SELECT tc_case_" + std::to_string(seed) + "()";
        std::string outcome[2][2];
        for (int way = 0; way < 2; way++) {
            ASSERT_EQ(session.run(way == 0 ? "SELECT tc_shortcuts(true)" : "SELECT tc_shortcuts(false)"), "");
            for (int round = 0; round < 2; round++)
                outcome[way][round] = session.run(call.c_str());
        }
        ASSERT_EQ(session.run("SELECT tc_shortcuts(true)"), "");
        for (int round = 0; round < 2; round++) {
            ASSERT_NE(outcome[0][round].rfind("ERROR", 0), 0u) << outcome[0][round];
            EXPECT_EQ(outcome[0][round], outcome[1][round]) << "round " << round << "\n" << f;
        }
        for (size_t at = outcome[0][0].find("; "); at != std::string::npos; at = outcome[0][0].find("; ", at + 1))
            values++;
        for (size_t at = outcome[0][0].find(" !"); at != std::string::npos; at = outcome[0][0].find(" !", at + 1))
            errors++;
    }
    /* the table gives both values and errors, the limits' own included */
    EXPECT_GT(values - errors, 100);
    EXPECT_GT(errors, 50);
}

} // namespace
