// PL/qxSQL workloads on one connection to a running server.
//
// BM_LoopAgainstPrepared: 10,000 iterations of a loop whose body runs an
// UPDATE of row i by primary key, against the same UPDATE sent 10,000 times
// by a client as a prepared statement (Bind with i, Execute, Sync of a
// statement parsed once); it reports the time per iteration of each and
// ratio = loop / prepared (each prepared UPDATE is a transaction and a round
// trip of its own; the loop's are statements of one call).
//
// The others time the median of three runs of the same SQL:
// - BM_RowTrigger: INSERT ... SELECT of 200,000 rows into a table with a
//   BEFORE INSERT row trigger that sets a column, against the same INSERT
//   into a table without one; trigger_us_per_row is the difference a row.
// - BM_ExceptionBlock: 1,000,000 entries of a block with a handler whose
//   body raises nothing, against the same loop of a plain block;
//   ratio = handler block / plain block an iteration, extra_us the cost of
//   the handler a block.
// - BM_Call/CaughtErrors: 10,000 RAISEs each caught by its block's handler.
// - BM_Call/CaughtDuplicates: 10,000 INSERTs of a duplicate key each caught.
// - BM_Call/CaughtOneUp, CaughtTwoUp: 10,000 RAISEs in a function called
//   from the block (directly, or through a second function), each caught.
// - BM_Call/BlockEntries: 10,000 entries of a block with a handler whose
//   body raises nothing.
// - BM_DeepError/d: errdeep(d), a recursion of depth d whose every level
//   catches a division by zero (the cost of each error's context grows
//   with d, so the call grows with d squared at best), and us_per_error,
//   the cost of one error caught at depth d (1,000 of them at the bottom
//   of the recursion, less the same recursion without them): linear in d.
// - BM_Call/LoopInserts: 100,000 single-row INSERTs from a loop in one call.
// - BM_AfterManyLocks: on a second session, 10,000 entries of a block with a
//   handler whose body reads a table, and 10,000 caught duplicate-key
//   INSERTs, first in a fresh session, then after one transaction of the
//   session locked 5,000 relations (after), then inside a transaction that
//   still holds them (holding); the ratios are to the fresh figures, 1 when
//   ending a subtransaction costs what its own locks do.
//
// BM_DoAgainstFunction runs a body of 40,000 assignments as a DO block and
// the same body created as a function and called once: both compile the
// body, plan each statement and run it, the DO block also frees what it
// compiled. It reports the milliseconds of each and ratio = DO / (CREATE
// FUNCTION + call), which stays near 1 whatever the number of statements.
//
// BM_CompileBody replaces a function of 4,000 statements of every kind of
// token (names, quoted names, numbers, strings, dollar quotes, operators,
// comments) by CREATE OR REPLACE, which checks the body by compiling it,
// against the same statement with check_function_bodies off, which does not:
// compile_ms is the difference, the cost of scanning and parsing the body.
//
// Run it from a directory on the disk to measure: the server's cluster lives
// in the scratch directory of the test fixture (CORVEX_TEST_SCRATCH, or /tmp).
#include "corvex.h"

#include "support/cluster_fixture.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

ClusterFixture *server = nullptr;
int client = -1;
int second_client = -1;
constexpr int kManyRelations = 5000;
constexpr int kIterations = 10000;

bool query(const std::string &sql)
{
    std::string reply = rawclient::simple_query(client, sql, std::chrono::seconds(600));
    return !reply.empty() && rawclient::first_error(reply).empty();
}

bool exchange(const std::string &bytes)
{
    if (!rawclient::send_all(client, bytes))
        return false;
    std::string reply = rawclient::read_until_ready(client);
    return !reply.empty() && rawclient::first_error(reply).empty();
}

bool prepare()
{
    return exchange(rawclient::parse_int4_statement("bump", "UPDATE plq_counter SET n = n + 1 WHERE id = $1"));
}

bool run_prepared(int key)
{
    return exchange(rawclient::execute_int4_statement("bump", key));
}

/* The median time in microseconds of three runs of sql, each after reset (untimed); negative on failure. */
double median_us(const std::string &sql, const std::string &reset = "")
{
    using clock = std::chrono::steady_clock;
    std::vector<double> runs;
    for (int i = 0; i < 3; i++) {
        if (!reset.empty() && !query(reset))
            return -1;
        auto t0 = clock::now();
        if (!query(sql))
            return -1;
        runs.push_back(std::chrono::duration<double, std::micro>(clock::now() - t0).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[1];
}

bool setup_workloads()
{
    return query("CREATE TABLE plw_plain (id int, qty int, price numeric, total numeric)") &&
           query("CREATE TABLE plw_trig (id int, qty int, price numeric, total numeric)") &&
           query("CREATE FUNCTION plw_total() RETURNS trigger AS $$ BEGIN NEW.total := NEW.qty * NEW.price; "
                 "RETURN NEW; END; $$ LANGUAGE plqxsql") &&
           query("CREATE TRIGGER plw_total BEFORE INSERT ON plw_trig FOR EACH ROW EXECUTE PROCEDURE plw_total()") &&
           query("CREATE FUNCTION plw_blocks(n int, handler bool) RETURNS int AS $$ DECLARE k int := 0; BEGIN "
                 "IF handler THEN FOR i IN 1..n LOOP BEGIN k := k + 1; EXCEPTION WHEN others THEN k := -1; END; "
                 "END LOOP; ELSE FOR i IN 1..n LOOP BEGIN k := k + 1; END; END LOOP; END IF; RETURN k; END; $$ "
                 "LANGUAGE plqxsql") &&
           query("CREATE FUNCTION plw_raises(n int) RETURNS int AS $$ DECLARE k int := 0; BEGIN FOR i IN 1..n LOOP "
                 "BEGIN RAISE EXCEPTION 'failed %', i; EXCEPTION WHEN raise_exception THEN k := k + 1; END; "
                 "END LOOP; RETURN k; END; $$ LANGUAGE plqxsql") &&
           query("CREATE TABLE plw_keys (id int PRIMARY KEY)") && query("INSERT INTO plw_keys VALUES (1)") &&
           query("CREATE FUNCTION plw_dups(n int) RETURNS int AS $$ DECLARE k int := 0; BEGIN FOR i IN 1..n LOOP "
                 "BEGIN INSERT INTO plw_keys VALUES (1); EXCEPTION WHEN unique_violation THEN k := k + 1; END; "
                 "END LOOP; RETURN k; END; $$ LANGUAGE plqxsql") &&
           query("CREATE FUNCTION plw_raiser(i int) RETURNS int AS $$ BEGIN RAISE EXCEPTION 'failed %', i; END; $$ "
                 "LANGUAGE plqxsql") &&
           query("CREATE FUNCTION plw_relay(i int) RETURNS int AS $$ BEGIN RETURN plw_raiser(i); END; $$ "
                 "LANGUAGE plqxsql") &&
           query("CREATE FUNCTION plw_caught_up(n int, two bool) RETURNS int AS $$ DECLARE k int := 0; BEGIN "
                 "FOR i IN 1..n LOOP BEGIN IF two THEN k := k + plw_relay(i); ELSE k := k + plw_raiser(i); END IF; "
                 "EXCEPTION WHEN raise_exception THEN k := k + 1; END; END LOOP; RETURN k; END; $$ "
                 "LANGUAGE plqxsql") &&
           query("CREATE FUNCTION errdeep(n int) RETURNS int AS $$ BEGIN IF n > 0 THEN PERFORM errdeep(n - 1); "
                 "END IF; BEGIN PERFORM 1/0; EXCEPTION WHEN others THEN NULL; END; RETURN 0; END; $$ "
                 "LANGUAGE plqxsql") &&
           query("CREATE FUNCTION plw_errat(n int, k int) RETURNS int AS $$ BEGIN IF n > 0 THEN "
                 "RETURN plw_errat(n - 1, k); END IF; FOR i IN 1..k LOOP BEGIN PERFORM 1/0; "
                 "EXCEPTION WHEN others THEN NULL; END; END LOOP; RETURN 0; END; $$ LANGUAGE plqxsql") &&
           /* a recursion of 1,600 levels needs more than the default stack allowance */
           query("SET max_stack_depth = '7000kB'") &&
           query("CREATE TABLE plw_rows (id int, v text)") &&
           query("CREATE FUNCTION plw_inserts(n int) RETURNS void AS $$ BEGIN FOR i IN 1..n LOOP "
                 "INSERT INTO plw_rows VALUES (i, 'row'); END LOOP; END; $$ LANGUAGE plqxsql") &&
           /* compiled and planned outside the timing */
           query("INSERT INTO plw_trig VALUES (0, 1, 1)") && query("SELECT plw_blocks(1, true), plw_blocks(1, false)") &&
           query("SELECT plw_raises(1), plw_dups(1)") && query("SELECT plw_inserts(1)") &&
           query("SELECT plw_caught_up(1, false), plw_caught_up(1, true), errdeep(1), plw_errat(1, 1)");
}

bool setup()
{
    return query("CREATE EXTENSION plqxsql") && query("CREATE TABLE plq_counter (id int PRIMARY KEY, n int)") &&
           query("INSERT INTO plq_counter SELECT g, 0 FROM generate_series(1, " + std::to_string(kIterations) +
                 ") g") && query("VACUUM ANALYZE plq_counter") &&
           query("CREATE FUNCTION plq_bump(k int) RETURNS void AS $$ BEGIN FOR i IN 1..k LOOP "
                 "UPDATE plq_counter SET n = n + 1 WHERE id = i; END LOOP; END; $$ LANGUAGE plqxsql") &&
           /* compiled and planned outside the timing */
           query("SELECT plq_bump(1)") && prepare() && run_prepared(1) && setup_workloads();
}

void BM_LoopAgainstPrepared(benchmark::State &state)
{
    using clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::micro> loop{0}, prepared{0};
    for (auto _ : state) {
        auto t0 = clock::now();
        bool ok = query("SELECT plq_bump(" + std::to_string(kIterations) + ")");
        auto t1 = clock::now();
        for (int i = 1; ok && i <= kIterations; i++)
            ok = run_prepared(i);
        auto t2 = clock::now();
        /* the table's dead rows would otherwise slow every later round */
        ok = ok && query("VACUUM plq_counter");
        if (!ok) {
            state.SkipWithError("a step failed");
            break;
        }
        loop += t1 - t0;
        prepared += t2 - t1;
    }
    double n = double(state.iterations()) * kIterations;
    state.counters["loop_us_per_iter"] = loop.count() / n;
    state.counters["prepared_us_per_iter"] = prepared.count() / n;
    state.counters["ratio"] = loop.count() / prepared.count();
}

BENCHMARK(BM_LoopAgainstPrepared)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kStatements = 40000;

void BM_DoAgainstFunction(benchmark::State &state)
{
    using clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::milli> inline_block{0}, function{0};
    std::string body = "DECLARE x int := 0; BEGIN ";
    for (int i = 0; i < kStatements; i++)
        body += "x := x + 1; ";
    body += "END";
    for (auto _ : state) {
        auto t0 = clock::now();
        bool ok = query("DO $body$" + body + "$body$");
        auto t1 = clock::now();
        ok = ok && query("CREATE FUNCTION plq_long() RETURNS void LANGUAGE plqxsql AS $body$" + body + "$body$") &&
             query("SELECT plq_long()");
        auto t2 = clock::now();
        /* the next round compiles it again */
        ok = ok && query("DROP FUNCTION plq_long()");
        if (!ok) {
            state.SkipWithError("a step failed");
            break;
        }
        inline_block += t1 - t0;
        function += t2 - t1;
    }
    double n = double(state.iterations());
    state.counters["do_ms"] = inline_block.count() / n;
    state.counters["function_ms"] = function.count() / n;
    state.counters["ratio"] = inline_block.count() / function.count();
}

BENCHMARK(BM_DoAgainstFunction)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void fail(benchmark::State &state)
{
    state.SkipWithError("a step failed");
}

constexpr int kCompiledStatements = 4000;

void BM_CompileBody(benchmark::State &state)
{
    std::string body = "DECLARE x numeric := 0; \"Label Text\" text := ''; BEGIN ";
    for (int i = 0; i < kCompiledStatements; i++)
        body += "/* step */ x := x + 1.5e2 * " + std::to_string(i) + " -- a line comment\n"
                "; \"Label Text\" := E'it''s \\n' || $q$quoted$q$ || 'plain'; IF x >= 10 AND x <> 3 THEN "
                "x := x - 1; END IF; ";
    body += "END";
    std::string create = "CREATE OR REPLACE FUNCTION plq_compiled() RETURNS void LANGUAGE plqxsql AS $body$" + body +
                         "$body$";
    for (auto _ : state) {
        if (!query("SET check_function_bodies = on"))
            return fail(state);
        double checked = median_us(create);
        if (!query("SET check_function_bodies = off"))
            return fail(state);
        double unchecked = median_us(create);
        if (checked < 0 || unchecked < 0 || !query("RESET check_function_bodies"))
            return fail(state);
        state.counters["compile_ms"] = (checked - unchecked) / 1000;
        state.counters["ratio"] = checked / unchecked;
    }
}

constexpr int kTriggerRows = 200000;
constexpr int kBlocks = 1000000;
constexpr int kCaught = 10000;
constexpr int kInserts = 100000;

void BM_RowTrigger(benchmark::State &state)
{
    for (auto _ : state) {
        std::string rows = " SELECT g, g % 10, 2.5 FROM generate_series(1, " + std::to_string(kTriggerRows) + ") g";
        double plain = median_us("INSERT INTO plw_plain" + rows, "TRUNCATE plw_plain");
        double trig = median_us("INSERT INTO plw_trig" + rows, "TRUNCATE plw_trig");
        if (plain < 0 || trig < 0)
            return fail(state);
        state.counters["plain_us_per_row"] = plain / kTriggerRows;
        state.counters["trigger_us_per_row"] = (trig - plain) / kTriggerRows;
    }
}

void BM_ExceptionBlock(benchmark::State &state)
{
    for (auto _ : state) {
        double with = median_us("SELECT plw_blocks(" + std::to_string(kBlocks) + ", true)");
        double plain = median_us("SELECT plw_blocks(" + std::to_string(kBlocks) + ", false)");
        if (with < 0 || plain < 0)
            return fail(state);
        state.counters["plain_us"] = plain / kBlocks;
        state.counters["handler_us"] = with / kBlocks;
        state.counters["extra_us"] = (with - plain) / kBlocks;
        state.counters["ratio"] = with / plain;
    }
}

/* One call's median time (after reset, untimed). */
void BM_Call(benchmark::State &state, const std::string &sql, const std::string &reset)
{
    for (auto _ : state) {
        double t = median_us(sql, reset);
        if (t < 0)
            return fail(state);
        state.counters["total_ms"] = t / 1000;
    }
}

constexpr int kDeepErrors = 1000;

void BM_DeepError(benchmark::State &state)
{
    std::string depth = std::to_string(state.range(0));
    for (auto _ : state) {
        double deep = median_us("SELECT errdeep(" + depth + ")");
        double with = median_us("SELECT plw_errat(" + depth + ", " + std::to_string(kDeepErrors) + ")");
        double without = median_us("SELECT plw_errat(" + depth + ", 0)");
        if (deep < 0 || with < 0 || without < 0)
            return fail(state);
        state.counters["errdeep_ms"] = deep / 1000;
        state.counters["us_per_error"] = (with - without) / kDeepErrors;
    }
}

BENCHMARK(BM_CompileBody)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RowTrigger)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExceptionBlock)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Call, CaughtErrors, "SELECT plw_raises(" + std::to_string(kCaught) + ")", "")
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Call, CaughtDuplicates, "SELECT plw_dups(" + std::to_string(kCaught) + ")", "")
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Call, CaughtOneUp, "SELECT plw_caught_up(" + std::to_string(kCaught) + ", false)", "")
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Call, CaughtTwoUp, "SELECT plw_caught_up(" + std::to_string(kCaught) + ", true)", "")
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Call, BlockEntries, "SELECT plw_blocks(" + std::to_string(kCaught) + ", true)", "")
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
/* The caught duplicates and the reading block entries of the second session: a call of each. */
bool time_subtransaction_ends(double *reads, double *dups)
{
    *reads = median_us("SELECT plw_reads(" + std::to_string(kCaught) + ")");
    *dups = median_us("SELECT plw_dups(" + std::to_string(kCaught) + ")");
    return *reads >= 0 && *dups >= 0;
}

void BM_AfterManyLocks(benchmark::State &state)
{
    const std::string lock_all = "SELECT plw_lock_many(" + std::to_string(kManyRelations) + ")";
    for (auto _ : state) {
        std::swap(client, second_client);
        double fresh_reads, fresh_dups, after_reads, after_dups, holding_reads, holding_dups;
        /* compiled and planned outside the timing */
        bool ok = query("SELECT plw_reads(1), plw_dups(1)") && time_subtransaction_ends(&fresh_reads, &fresh_dups) && query(lock_all) &&
                  time_subtransaction_ends(&after_reads, &after_dups) && query("BEGIN") && query(lock_all) &&
                  time_subtransaction_ends(&holding_reads, &holding_dups) && query("COMMIT");
        std::swap(client, second_client);
        if (!ok)
            return fail(state);
        state.counters["fresh_read_block_us"] = fresh_reads / kCaught;
        state.counters["fresh_caught_dup_us"] = fresh_dups / kCaught;
        state.counters["after_read_block_ratio"] = after_reads / fresh_reads;
        state.counters["after_caught_dup_ratio"] = after_dups / fresh_dups;
        state.counters["holding_read_block_ratio"] = holding_reads / fresh_reads;
        state.counters["holding_caught_dup_ratio"] = holding_dups / fresh_dups;
    }
}

/*
 * The relations and functions of BM_AfterManyLocks, and its own session. The
 * relations are made by a session of their own, so that no other session's
 * lock table grows.
 */
bool setup_many_locks()
{
    int creator = rawclient::login(server->connect_unix());
    if (creator < 0)
        return false;
    std::swap(client, creator);
    bool made = query("DO $$ BEGIN FOR i IN 1.." + std::to_string(kManyRelations) +
                      " LOOP EXECUTE 'CREATE TABLE plw_many_' || i || ' (a int)'; END LOOP; END $$");
    std::swap(client, creator);
    close(creator);
    second_client = rawclient::login(server->connect_unix());
    return made && second_client >= 0 &&
           query("CREATE FUNCTION plw_lock_many(n int) RETURNS void AS $$ BEGIN FOR i IN 1..n LOOP "
                 "EXECUTE 'LOCK TABLE plw_many_' || i || ' IN ACCESS SHARE MODE'; END LOOP; END; $$ "
                 "LANGUAGE plqxsql") &&
           query("CREATE FUNCTION plw_reads(n int) RETURNS int AS $$ DECLARE k int := 0; BEGIN FOR i IN 1..n "
                 "LOOP BEGIN k := k + (SELECT count(*) FROM plw_keys WHERE id = 1); EXCEPTION WHEN others THEN "
                 "k := -1; END; END LOOP; RETURN k; END; $$ LANGUAGE plqxsql");
}

BENCHMARK(BM_DeepError)->Arg(100)->Arg(400)->Arg(1600)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Call, LoopInserts, "SELECT plw_inserts(" + std::to_string(kInserts) + ")", "TRUNCATE plw_rows")
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AfterManyLocks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    try {
        server = new ClusterFixture();
        /* room in the shared lock table for one transaction over all of BM_AfterManyLocks's relations */
        server->add_conf("max_locks_per_transaction = 256");
        if (!server->start_and_wait()) {
            fprintf(stderr, "could not start the server:\n%s\n", server->log_tail().c_str());
            return 1;
        }
        client = rawclient::login(server->connect_unix());
        if (client < 0 || !setup() || !setup_many_locks()) {
            fprintf(stderr, "could not set up the client, the language, the tables, the functions or the statement\n");
            return 1;
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        close(client);
        close(second_client);
        server->signal(SIGINT);
        server->wait_exit();
        delete server;
        return 0;
    } catch (const std::exception &e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
