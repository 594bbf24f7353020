// COPY through the protocol against the row-by-row forms of the same work,
// on one connection to a running server, over rows of (int4, text, int8):
// - BM_CopyFromAgainstInsert: COPY FROM STDIN of the rows (copy-data messages
//   of about 64 KB) into a fresh table, against INSERTs of the same rows in
//   one transaction (1000 INSERT statements per Query message); ratio =
//   INSERT / COPY, the goal is >= 5.
// - BM_CopyToAgainstSelect: COPY TO STDOUT of the rows against SELECT of
//   them; ratio = COPY / SELECT, the proposed goal is <= 1.
// - BM_MultiRowInsertAgainstCopy: the rows as INSERT ... VALUES of 1000 rows
//   a statement (untyped literals, a varchar(100) column) against COPY of
//   the same rows into the same table definition; ratio = INSERT / COPY,
//   the goal is <= 2.
// The row count is the benchmark's argument (1e6 by default).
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
#include <vector>

namespace {

ClusterFixture *server = nullptr;
int client = -1;

using rawclient::message;
using rawclient::put_int32;

bool query(const std::string &sql)
{
    std::string reply = rawclient::simple_query(client, sql);
    return !reply.empty() && rawclient::first_error(reply).empty();
}

// Reads until ReadyForQuery, however long the reply; false on an error.
bool drain_until_ready()
{
    std::string reply = rawclient::read_until_ready(client, std::chrono::seconds(600));
    return !reply.empty() && rawclient::first_error(reply).empty();
}

std::string row_text(int i) { return std::to_string(i) + "\tname " + std::to_string(i) + "\t" + std::to_string(int64_t(i) * 1000003) + "\n"; }

double copy_from(int rows, const std::string &btype = "text")
{
    if (!query("DROP TABLE IF EXISTS bc") || !query("CREATE TABLE bc (a int4, b " + btype + ", c int8)"))
        return -1;
    auto t0 = std::chrono::steady_clock::now();
    if (!rawclient::send_all(client, message('Q', "COPY bc FROM STDIN" + std::string(1, '\0'))))
        return -1;
    std::string chunk;
    for (int i = 1; i <= rows; i++) {
        chunk += row_text(i);
        if (chunk.size() >= 65000 || i == rows) {
            if (!rawclient::send_all(client, message('d', chunk)))
                return -1;
            chunk.clear();
        }
    }
    if (!rawclient::send_all(client, message('c', "")) || !drain_until_ready())
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double insert_rows(int rows)
{
    if (!query("DROP TABLE IF EXISTS bi") || !query("CREATE TABLE bi (a int4, b text, c int8)"))
        return -1;
    auto t0 = std::chrono::steady_clock::now();
    if (!query("BEGIN"))
        return -1;
    std::string batch;
    for (int i = 1; i <= rows; i++) {
        batch += "INSERT INTO bi VALUES (" + std::to_string(i) + ", 'name " + std::to_string(i) + "', " +
                 std::to_string(int64_t(i) * 1000003) + ");";
        if (i % 1000 == 0 || i == rows) {
            if (!query(batch))
                return -1;
            batch.clear();
        }
    }
    if (!query("COMMIT"))
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double insert_values(int rows)
{
    if (!query("DROP TABLE IF EXISTS bv") || !query("CREATE TABLE bv (a int4, b varchar(100), c int8)"))
        return -1;
    auto t0 = std::chrono::steady_clock::now();
    if (!query("BEGIN"))
        return -1;
    std::string batch;
    for (int i = 1; i <= rows; i++) {
        batch += (batch.empty() ? "INSERT INTO bv VALUES (" : ", (") + std::to_string(i) + ", 'name " +
                 std::to_string(i) + "', " + std::to_string(int64_t(i) * 1000003) + ")";
        if (i % 1000 == 0 || i == rows) {
            if (!query(batch))
                return -1;
            batch.clear();
        }
    }
    if (!query("COMMIT"))
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double timed_query(const std::string &sql)
{
    auto t0 = std::chrono::steady_clock::now();
    if (!rawclient::send_all(client, message('Q', sql + std::string(1, '\0'))) || !drain_until_ready())
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_CopyFromAgainstInsert(benchmark::State &state)
{
    int rows = int(state.range(0));
    double copy = 0, insert = 0;
    for (auto _ : state) {
        double c = copy_from(rows);
        double i = insert_rows(rows);
        if (c < 0 || i < 0) {
            state.SkipWithError("COPY or INSERT failed");
            return;
        }
        copy += c;
        insert += i;
    }
    state.counters["copy_s"] = copy / double(state.iterations());
    state.counters["insert_s"] = insert / double(state.iterations());
    state.counters["ratio"] = insert / copy;
}

void BM_CopyToAgainstSelect(benchmark::State &state)
{
    int rows = int(state.range(0));
    if (copy_from(rows) < 0) {
        state.SkipWithError("loading failed");
        return;
    }
    double copy = 0, select = 0;
    for (auto _ : state) {
        double c = timed_query("COPY bc TO STDOUT");
        double s = timed_query("SELECT * FROM bc");
        if (c < 0 || s < 0) {
            state.SkipWithError("COPY or SELECT failed");
            return;
        }
        copy += c;
        select += s;
    }
    state.counters["copy_s"] = copy / double(state.iterations());
    state.counters["select_s"] = select / double(state.iterations());
    state.counters["ratio"] = copy / select;
}

void BM_MultiRowInsertAgainstCopy(benchmark::State &state)
{
    int rows = int(state.range(0));
    double copy = 0, insert = 0;
    for (auto _ : state) {
        double c = copy_from(rows, "varchar(100)");
        double i = insert_values(rows);
        if (c < 0 || i < 0) {
            state.SkipWithError("COPY or INSERT failed");
            return;
        }
        copy += c;
        insert += i;
    }
    state.counters["copy_s"] = copy / double(state.iterations());
    state.counters["insert_s"] = insert / double(state.iterations());
    state.counters["ratio"] = insert / copy;
}

BENCHMARK(BM_CopyFromAgainstInsert)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyToAgainstSelect)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MultiRowInsertAgainstCopy)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
        if (client < 0) {
            fprintf(stderr, "could not log in\n");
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
