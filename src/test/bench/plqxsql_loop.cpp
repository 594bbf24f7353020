// 10,000 iterations of a PL/qxSQL loop whose body runs an UPDATE of row i
// by primary key, against the same UPDATE sent 10,000 times by a client as a
// prepared statement (Bind with i, Execute, Sync of a statement parsed
// once), on one connection to a running server. BM_LoopAgainstPrepared reports the time per iteration of
// each and ratio = loop / prepared (each prepared UPDATE is a transaction
// and a round trip of its own; the loop's are statements of one call).
//
// BM_DoAgainstFunction runs a body of 40,000 assignments as a DO block and
// the same body created as a function and called once: both compile the
// body, plan each statement and run it, the DO block also frees what it
// compiled. It reports the milliseconds of each and ratio = DO / (CREATE
// FUNCTION + call), which stays near 1 whatever the number of statements.
//
// Run it from a directory on the disk to measure: the server's cluster lives
// in the scratch directory of the test fixture (CORVEX_TEST_SCRATCH, or /tmp).
#include "corvex.h"

#include "support/cluster_fixture.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

namespace {

ClusterFixture *server = nullptr;
int client = -1;
constexpr int kIterations = 10000;

bool query(const std::string &sql)
{
    std::string reply = rawclient::simple_query(client, sql, std::chrono::seconds(300));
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

bool setup()
{
    return query("CREATE EXTENSION plqxsql") && query("CREATE TABLE plq_counter (id int PRIMARY KEY, n int)") &&
           query("INSERT INTO plq_counter SELECT g, 0 FROM generate_series(1, " + std::to_string(kIterations) +
                 ") g") && query("VACUUM ANALYZE plq_counter") &&
           query("CREATE FUNCTION plq_bump(k int) RETURNS void AS $$ BEGIN FOR i IN 1..k LOOP "
                 "UPDATE plq_counter SET n = n + 1 WHERE id = i; END LOOP; END; $$ LANGUAGE plqxsql") &&
           /* compiled and planned outside the timing */
           query("SELECT plq_bump(1)") && prepare() && run_prepared(1);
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

} // namespace

int main(int argc, char **argv)
{
    try {
        server = new ClusterFixture();
        if (!server->start_and_wait()) {
            fprintf(stderr, "could not start the server:\n%s\n", server->log_tail().c_str());
            return 1;
        }
        client = rawclient::login(server->connect_unix());
        if (client < 0 || !setup()) {
            fprintf(stderr, "could not set up the client, the language, the table or the statement\n");
            return 1;
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        close(client);
        server->signal(SIGINT);
        server->wait_exit();
        delete server;
        return 0;
    } catch (const std::exception &e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
