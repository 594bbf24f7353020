// A RAISE whose error a block of the same call catches goes back to that
// block by returning, where any other error is thrown to it; the two ways
// must be one to whoever reads the outcome. Each case runs the same body in
// two sessions with the language's test plug-in loaded: in one the RAISEs
// take the way they take in any call, in the other the plug-in makes every
// RAISE throw. The handlers' reading of the error (SQLSTATE, SQLERRM and
// every stacked diagnostics item), the variables, FOUND, the rows the
// subtransactions kept, the context of the next error and the plug-in's
// counts of the statements begun and ended must be the same both ways.
#include "cluster_programs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace endtoend;

/* What a handler read of its error, after a tag. */
std::string diag(const std::string &tag)
{
    // The text is pasted into a handler, where SQLSTATE and SQLERRM are defined. It reads the code
    // and message twice, from those variables and from the stacked items, so a result begins like
    // "[own P0001 own 7 | P0001 own 7 |". One null would turn the whole of s null through ||,
    // hence the coalesce: an absent detail or hint shows as "-". The tag lands inside a quoted
    // literal and must hold no single quote. The text is two source lines long, which the pinned
    // line numbers count on.
    return "GET STACKED DIAGNOSTICS st = returned_sqlstate, msg = message_text, det = detail_text, "
           "hnt = hint_text, ctx = context_text;\n"
           "s := s || '[" + tag + " ' || SQLSTATE || ' ' || SQLERRM || ' | ' || st || ' ' || msg || ' | ' || "
           "coalesce(det, '-') || ' | ' || coalesce(hnt, '-') || ' | ' || coalesce(ctx, '-') || '] ';\n";
}

// One body to run both ways. The entries of cases() fill these fields by position, so their order
// here matters, and an entry that stops after body leaves want null.
struct Case {
    const char *name;
    // Complete declarations, each with its semicolon. They take one line of the function text, an
    // empty one when there are none, so the lines below keep their numbers.
    std::string decls; /* besides s, st, msg, det, hnt, ctx and n */
    // It must leave n at 0, since the text placed after it divides by n to provoke the next error.
    // A body that borrows n for a sum sets it back at its end.
    std::string body;  /* appends what it sees to s */
    // Comparing the two ways with each other can't show a mistake they share; a pinned outcome
    // can. Left null, the case is only compared.
    const char *want = nullptr; /* the call's outcome, where the case pins it */
};

/* The body, then the state it left: FOUND, the rows kept, and the context of the next error. */
std::string function_text(const std::string &name, const Case &c)
{
    return "CREATE FUNCTION " + name + "() RETURNS text LANGUAGE plqxsql AS $rp$\n"
           "DECLARE\n"
           "    s text := '';\n"
           "    st text; msg text; det text; hnt text; ctx text;\n"
           "    n int := 0;\n" + c.decls + "\n"
           "BEGIN\n"
           "    DELETE FROM rp_rows;\n" + c.body + "\n"
           "    s := s || 'found=' || FOUND::text;\n"
           "    s := s || ' rows=' || (SELECT count(*) FROM rp_rows)::text || '/' ||\n"
           "        (SELECT coalesce(sum(i), 0) FROM rp_rows)::text;\n"
           "    BEGIN\n"
           "        PERFORM 1 / n;\n"
           "    EXCEPTION WHEN division_by_zero THEN\n"
           "        GET STACKED DIAGNOSTICS ctx = context_text;\n"
           "        s := s || ' next=' || ctx;\n"
           "    END;\n"
           "    RETURN s;\n"
           "END;\n"
           "$rp$";
}

const char *kSetup =
    "CREATE TABLE rp_rows (i int);"
    "CREATE FUNCTION rp_raiser(i int) RETURNS int LANGUAGE plqxsql AS $b$ BEGIN INSERT INTO rp_rows VALUES (100 + i); "
    "RAISE EXCEPTION 'raised %', i USING DETAIL = 'the detail', HINT = 'the hint'; END; $b$;"
    "CREATE FUNCTION rp_relay(i int) RETURNS int LANGUAGE plqxsql AS $b$ BEGIN RETURN rp_raiser(i); END; $b$;"
    "CREATE FUNCTION rp_own(i int) RETURNS text LANGUAGE plqxsql AS $b$ DECLARE ctx text; BEGIN "
    "BEGIN INSERT INTO rp_rows VALUES (200 + i); RAISE SQLSTATE '22003' USING MESSAGE = 'own ' || i; "
    "EXCEPTION WHEN numeric_value_out_of_range THEN GET STACKED DIAGNOSTICS ctx = context_text; "
    "RETURN SQLERRM || ' / ' || ctx; END; END; $b$";

// The position of an entry is part of its function's name: entry 5 becomes rp_case_5, and pinned
// contexts spell that name out. New cases belong at the end, or the pinned texts must be
// renumbered.
const std::vector<Case> &cases()
{
    // Rows and variables part ways when an error is caught. In the first case the INSERT is
    // undone, giving rows=0/0, yet FOUND stays true from it; in the fourth x keeps its 10. Loop
    // cases run PERFORM 1 WHERE false first, so FOUND is false and a loop that set it while being
    // left by an error would show. A body may also return by itself and skip the closing state:
    // the RETURN and EXIT case gives "step 1 step 2 returned 1 0".
    static const std::vector<Case> all = {
        {"caught by its own block", "",
         "BEGIN\n"
         "    INSERT INTO rp_rows VALUES (1);\n"
         "    RAISE EXCEPTION 'own %', 7 USING DETAIL = 'a detail', HINT = 'a hint';\n"
         "EXCEPTION WHEN raise_exception THEN\n" + diag("own") +
         "END;\n",
         "[own P0001 own 7 | P0001 own 7 | a detail | a hint | PL/qxSQL function rp_case_0() line 11 at RAISE] "
         "found=true rows=0/0 next=SQL statement \"SELECT 1 / n\"\n"
         "PL/qxSQL function rp_case_0() line 21 at PERFORM"},
        {"caught one block up, past a handler that does not match", "",
         "BEGIN\n"
         "    INSERT INTO rp_rows VALUES (1);\n"
         "    BEGIN\n"
         "        INSERT INTO rp_rows VALUES (2);\n"
         "        RAISE division_by_zero USING DETAIL = 'inner';\n"
         "    EXCEPTION WHEN unique_violation THEN\n"
         "        s := s || 'wrong handler ';\n"
         "    END;\n"
         "EXCEPTION WHEN division_by_zero THEN\n" + diag("up1") +
         "END;\n"
         "INSERT INTO rp_rows VALUES (4);\n"},
        {"caught two blocks up", "",
         "BEGIN\n"
         "    INSERT INTO rp_rows VALUES (1);\n"
         "    BEGIN\n"
         "        BEGIN\n"
         "            INSERT INTO rp_rows VALUES (2);\n"
         "            RAISE 'two up' USING ERRCODE = 'QX123';\n"
         "        EXCEPTION WHEN unique_violation THEN s := s || 'wrong ';\n"
         "        END;\n"
         "    EXCEPTION WHEN division_by_zero THEN s := s || 'wrong ';\n"
         "    END;\n"
         "EXCEPTION WHEN SQLSTATE 'QX123' THEN\n" + diag("up2") +
         "END;\n"},
        {"through a block without handlers", "x int := 1;",
         "BEGIN\n"
         "    DECLARE y int := 2;\n"
         "    BEGIN\n"
         "        x := 10; y := 20;\n"
         "        INSERT INTO rp_rows VALUES (y);\n"
         "        RAISE 'plain';\n"
         "    END;\n"
         "EXCEPTION WHEN OTHERS THEN\n" + diag("plain") + "s := s || 'x=' || x::text || ' ';\n"
         "END;\n"},
        {"in a loop with a block per step", "",
         "FOR i IN 1..5 LOOP\n"
         "    BEGIN\n"
         "        INSERT INTO rp_rows VALUES (i);\n"
         "        IF i % 2 = 0 THEN RAISE 'even %', i; END IF;\n"
         "        s := s || i::text || ' ';\n"
         "    EXCEPTION WHEN OTHERS THEN\n" + diag("step") +
         "    END;\n"
         "END LOOP;\n"},
        {"out of integer, WHILE and plain loops", "k int := 0;",
         "INSERT INTO rp_rows VALUES (1);\n"
         "PERFORM 1 WHERE false;\n"
         "BEGIN\n"
         "    FOR i IN 1..3 LOOP\n"
         "        k := k + i;\n"
         "        IF i = 2 THEN RAISE 'for %', i; END IF;\n"
         "    END LOOP;\n"
         "EXCEPTION WHEN OTHERS THEN " + diag("for") +
         "END;\n"
         "s := s || 'after for: ' || FOUND::text || ' k=' || k::text || ' ';\n"
         "k := 0;\n"
         "BEGIN\n"
         "    WHILE true LOOP\n"
         "        k := k + 1;\n"
         "        LOOP\n"
         "            IF k = 3 THEN RAISE 'loop %', k; END IF;\n"
         "            EXIT;\n"
         "        END LOOP;\n"
         "    END LOOP;\n"
         "EXCEPTION WHEN OTHERS THEN " + diag("while") +
         "END;\n"
         "s := s || 'k=' || k::text || ' ';\n",
         "[for P0001 for 2 | P0001 for 2 | - | - | PL/qxSQL function rp_case_5() line 14 at RAISE] after for: false "
         "k=3 [while P0001 loop 3 | P0001 loop 3 | - | - | PL/qxSQL function rp_case_5() line 25 at RAISE] k=3 "
         "found=false rows=1/1 next=SQL statement \"SELECT 1 / n\"\nPL/qxSQL function rp_case_5() line 38 at PERFORM"},
        {"out of a loop over rows and a loop over a cursor", "r record; c CURSOR FOR SELECT i FROM rp_rows ORDER BY i;",
         "INSERT INTO rp_rows VALUES (1), (2), (3);\n"
         "PERFORM 1 WHERE false;\n"
         "BEGIN\n"
         "    FOR r IN SELECT i FROM rp_rows ORDER BY i LOOP\n"
         "        n := n + r.i;\n"
         "        IF r.i = 2 THEN RAISE 'row %', r.i; END IF;\n"
         "    END LOOP;\n"
         "EXCEPTION WHEN OTHERS THEN " + diag("rows") +
         "END;\n"
         "s := s || 'after rows: ' || FOUND::text || ' n=' || n::text || ' ';\n"
         "PERFORM 1 WHERE false;\n"
         "BEGIN\n"
         "    FOR q IN c LOOP\n"
         "        IF q.i = 3 THEN RAISE 'cursor %', q.i; END IF;\n"
         "    END LOOP;\n"
         "EXCEPTION WHEN OTHERS THEN " + diag("cursor") +
         "END;\n"
         /* the loop's cursor is closed: it opens again */
         "s := s || 'after cursor: ' || FOUND::text || ' ';\n"
         "OPEN c; FETCH c INTO n; CLOSE c;\n"
         "s := s || 'fetched ' || n::text || ' ';\n"
         "n := 0;\n"},
        {"out of a FOREACH loop", "a int[] := ARRAY[1, 2, 3]; e int;",
         "PERFORM 1 WHERE false;\n"
         "BEGIN\n"
         "    FOREACH e IN ARRAY a LOOP\n"
         "        n := n + e;\n"
         "        IF e = 2 THEN RAISE 'element %', e USING HINT = 'the element'; END IF;\n"
         "    END LOOP;\n"
         "EXCEPTION WHEN OTHERS THEN " + diag("each") +
         "END;\n"
         "s := s || 'e=' || e::text || ' n=' || n::text || ' ';\n"
         "n := 0;\n"},
        {"out of IF, ELSIF and CASE branches", "",
         "FOR i IN 1..4 LOOP\n"
         "    BEGIN\n"
         "        IF i = 1 THEN RAISE 'then';\n"
         "        ELSIF i = 2 THEN RAISE 'elsif';\n"
         "        ELSE\n"
         "            CASE i WHEN 3 THEN RAISE 'when'; ELSE RAISE 'case else' USING DETAIL = 'd4'; END CASE;\n"
         "        END IF;\n"
         "    EXCEPTION WHEN OTHERS THEN " + diag("branch") +
         "    END;\n"
         "END LOOP;\n"},
        {"raised in a handler and caught further out", "",
         "BEGIN\n"
         "    INSERT INTO rp_rows VALUES (1);\n"
         "    BEGIN\n"
         "        RAISE 'first';\n"
         "    EXCEPTION WHEN OTHERS THEN\n"
         "        INSERT INTO rp_rows VALUES (2);\n"
         "        RAISE 'second, after %', SQLERRM USING ERRCODE = 'QX124';\n"
         "    END;\n"
         "EXCEPTION WHEN OTHERS THEN " + diag("handler") +
         "END;\n"
         "INSERT INTO rp_rows VALUES (3);\n"},
        {"raised again by a bare RAISE", "",
         "BEGIN\n"
         "    BEGIN\n"
         "        INSERT INTO rp_rows VALUES (1);\n"
         "        RAISE 'again' USING DETAIL = 'kept';\n"
         "    EXCEPTION WHEN OTHERS THEN\n"
         "        INSERT INTO rp_rows VALUES (2);\n"
         "        RAISE;\n"
         "    END;\n"
         "EXCEPTION WHEN OTHERS THEN " + diag("bare") +
         "END;\n"},
        {"handlers nested in a handler read their own errors", "",
         "BEGIN\n"
         "    RAISE 'outer' USING DETAIL = 'o';\n"
         "EXCEPTION WHEN OTHERS THEN\n"
         "    BEGIN\n"
         "        RAISE 'inner' USING DETAIL = 'i';\n"
         "    EXCEPTION WHEN OTHERS THEN " + diag("inner") +
         "    END;\n" + diag("outer again") +
         "END;\n"},
        {"left by RETURN and EXIT from handlers", "",
         "<<outer>> FOR i IN 1..3 LOOP\n"
         "    BEGIN\n"
         "        INSERT INTO rp_rows VALUES (i);\n"
         "        RAISE 'step %', i;\n"
         "    EXCEPTION WHEN OTHERS THEN\n"
         "        s := s || SQLERRM || ' ';\n"
         "        IF i = 2 THEN EXIT outer; END IF;\n"
         "    END;\n"
         "END LOOP;\n"
         "BEGIN\n"
         "    FOR i IN 1..3 LOOP\n"
         "        RAISE 'returned %', i;\n"
         "    END LOOP;\n"
         "EXCEPTION WHEN OTHERS THEN\n"
         "    RETURN s || SQLERRM || ' ' || (SELECT count(*) FROM rp_rows)::text;\n"
         "END;\n"},
        {"an error no handler takes leaves the call", "",
         "BEGIN\n"
         "    INSERT INTO rp_rows VALUES (1);\n"
         "    RAISE 'untaken' USING ERRCODE = 'QX125';\n"
         "EXCEPTION WHEN division_by_zero THEN s := s || 'wrong ';\n"
         "END;\n",
         "ERROR QX125"},
        {"raised by functions one and two calls down", "",
         "BEGIN\n"
         "    INSERT INTO rp_rows VALUES (1);\n"
         "    n := rp_raiser(1);\n"
         "EXCEPTION WHEN OTHERS THEN " + diag("call1") +
         "END;\n"
         "BEGIN\n"
         "    n := rp_relay(2);\n"
         "EXCEPTION WHEN OTHERS THEN " + diag("call2") +
         "END;\n"
         "s := s || rp_own(3) || ' ';\n"
         "n := 0;\n"},
        {"notices around the error", "",
         "BEGIN\n"
         "    RAISE NOTICE 'before';\n"
         "    INSERT INTO rp_rows VALUES (1);\n"
         "    RAISE 'between';\n"
         "EXCEPTION WHEN OTHERS THEN " + diag("notice") +
         "    RAISE NOTICE 'in the handler';\n"
         "END;\n"
         "BEGIN\n"
         "    RAISE NOTICE 'no error';\n"
         "    INSERT INTO rp_rows VALUES (2);\n"
         "EXCEPTION WHEN OTHERS THEN s := s || 'wrong ';\n"
         "END;\n"},
    };
    // The list is built once, at the first call, and lives until the program ends, so callers may
    // keep the reference.
    return all;
}

// Setup runs once through one session, since tables and functions are shared by the cluster, while
// the plug-in and its throw switch are set up session by session. Each case is then created once
// and called from both sessions in turn.
TEST(PlqxsqlRaisePaths, ACaughtRaiseReturnedOrThrownLeavesTheSameState)
{
    Cluster cluster;
    Outcome made = cluster.mkcluster();
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    // This comes after mkcluster, because a stream creates no directories, and before start, so
    // the server comes up with it. The temporary stream is closed, and so flushed, at the end of
    // the statement.
    std::ofstream(cluster.root() + "/data/qx_hba.conf", std::ios::trunc) << "local all all trust\n";
    Outcome started = cluster.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << cluster.log();

    // Both sessions stay open for all the cases: the switch set below is made once and has to last
    // through the loop.
    Session returned(cluster.conninfo());
    Session thrown(cluster.conninfo());
    // rfind with position 0 returns 0 only when the result begins with ERROR, so this accepts
    // whatever else the several statements report.
    ASSERT_NE(returned.run(kSetup).rfind("ERROR", 0), 0u);
    // The three plug-in functions are created in one session only; the other finds them in the
    // shared catalog.
    ASSERT_EQ(returned.run("CREATE FUNCTION rp_counts() RETURNS text AS '$libdir/plqxsql_test_plugin', "
                           "'plqxsql_test_plugin_counts' LANGUAGE C"),
              "CREATE FUNCTION");
    ASSERT_EQ(returned.run("CREATE FUNCTION rp_reset() RETURNS void AS '$libdir/plqxsql_test_plugin', "
                           "'plqxsql_test_plugin_reset' LANGUAGE C"),
              "CREATE FUNCTION");
    ASSERT_EQ(returned.run("CREATE FUNCTION rp_throw_raises(bool) RETURNS void AS '$libdir/plqxsql_test_plugin', "
                           "'plqxsql_test_plugin_throw_raises' LANGUAGE C"),
              "CREATE FUNCTION");
    // Creating the functions in one session does not load the library in the other, so each loads
    // it explicitly before the first case is called.
    for (Session *session : {&returned, &thrown}) {
        ASSERT_EQ(session->run("LOAD '$libdir/plqxsql_test_plugin'"), "LOAD");
    }
    // Only this session throws; the first is left at its default. A void result reads as an empty
    // string.
    ASSERT_EQ(thrown.run("SELECT rp_throw_raises(true)"), "");

    const std::vector<Case> &all = cases();
    for (size_t i = 0; i < all.size(); i++) {
        const Case &c = all[i];
        // Names the case in any failure below, since all of them share the same assertions.
        SCOPED_TRACE(c.name);
        std::string name = "rp_case_" + std::to_string(i);
        // A body that doesn't compile ends the whole test here and prints its text; a mismatch
        // further down is only recorded and the next case still runs.
        ASSERT_EQ(returned.run(function_text(name, c).c_str()), "CREATE FUNCTION") << function_text(name, c);
        std::string call = "SELECT " + name + "()";
        std::string outcome[2], counts[2];
        Session *sessions[2] = {&returned, &thrown};
        // The order is reset, call, read: the counts then cover this case alone and not what the
        // session ran before. The calls run one after the other, never at once, as both rewrite
        // the rows of rp_rows.
        for (int way = 0; way < 2; way++) {
            ASSERT_EQ(sessions[way]->run("SELECT rp_reset()"), "");
            outcome[way] = sessions[way]->run(call.c_str());
            counts[way] = sessions[way]->run("SELECT rp_counts()");
        }
        // An error that leaves the call is a string too, such as "ERROR QX125", so that case is
        // compared like the rest.
        EXPECT_EQ(outcome[0], outcome[1]);
        // No count is pinned: what matters is that leaving blocks and loops by returning reports
        // as many statements begun and ended as leaving them by a throw.
        EXPECT_EQ(counts[0], counts[1]);
        if (c.want != nullptr) {
            // Checking the first way is enough, as the second was compared with it above.
            EXPECT_EQ(outcome[0], c.want);
        }
    }
}

} // namespace
