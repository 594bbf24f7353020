// A read-write mix under SERIALIZABLE against the same mix under
// REPEATABLE READ, in one run on one running server: 8 clients, each
// transaction two point selects and one point update by primary key over a
// table of 2^17 rows, sent as one simple query (BEGIN ... COMMIT). A
// transaction failing with 40001 (or a deadlock) is rolled back and counted,
// not retried. Each iteration runs the clients for a second under each
// level, alternating, so that both see the same machine.
// BM_SerializableAgainstRepeatableRead reports committed transactions per
// second of both, the serialization failures, and
// ratio = repeatable-read rate / serializable rate (time per transaction
// under SERIALIZABLE over that under REPEATABLE READ): the goal is <= 1.3.
//
// Run it from a directory on the disk to measure: the server's cluster lives
// in the scratch directory of the test fixture (CORVEX_TEST_SCRATCH, or /tmp).
#include "corvex.h"

#include "support/cluster_fixture.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace {

ClusterFixture *server = nullptr;
constexpr int kLog2Rows = 17;
constexpr int kClients = 8;

std::vector<int> clients;

int next_key(uint32_t &x)
{
    x = x * 1103515245u + 12345u;
    return int((x >> 8) % (1u << kLog2Rows)) + 1;
}

struct RunCounts {
    long committed = 0;
    long failed = 0;
    bool broken = false;
};

// All clients run the mix under isolation for duration.
RunCounts run_mix(const std::string &isolation, std::chrono::milliseconds duration)
{
    std::atomic<long> committed{0}, failed{0};
    std::atomic<bool> broken{false};
    auto stop = std::chrono::steady_clock::now() + duration;
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; c++) {
        threads.emplace_back([&, c] {
            uint32_t x = 977u * uint32_t(c + 1) + uint32_t(committed.load());
            while (std::chrono::steady_clock::now() < stop) {
                std::string sql = "BEGIN ISOLATION LEVEL " + isolation + "; SELECT b FROM pk WHERE a = " +
                                  std::to_string(next_key(x)) + "; SELECT b FROM pk WHERE a = " +
                                  std::to_string(next_key(x)) + "; UPDATE pk SET b = b + 1 WHERE a = " +
                                  std::to_string(next_key(x)) + "; COMMIT";
                std::string reply = rawclient::simple_query(clients[c], sql);
                std::string error = rawclient::first_error(reply);
                if (error.empty()) {
                    committed++;
                    continue;
                }
                if (error.rfind("40001", 0) != 0 && error.rfind("40P01", 0) != 0) {
                    fprintf(stderr, "unexpected error: %s\n", error.c_str());
                    broken = true;
                    return;
                }
                failed++;
                rawclient::simple_query(clients[c], "ROLLBACK");
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    return {committed.load(), failed.load(), broken.load()};
}

void BM_SerializableAgainstRepeatableRead(benchmark::State &state)
{
    constexpr auto kPhase = std::chrono::milliseconds(1000);
    long rr = 0, ser = 0, serFailed = 0, rrFailed = 0;
    for (auto _ : state) {
        RunCounts a = run_mix("REPEATABLE READ", kPhase);
        RunCounts b = run_mix("SERIALIZABLE", kPhase);
        if (a.broken || b.broken) {
            state.SkipWithError("a transaction failed unexpectedly");
            break;
        }
        rr += a.committed;
        rrFailed += a.failed;
        ser += b.committed;
        serFailed += b.failed;
    }
    double seconds = double(state.iterations()) * std::chrono::duration<double>(kPhase).count();
    state.counters["rr_tps"] = double(rr) / seconds;
    state.counters["ser_tps"] = double(ser) / seconds;
    state.counters["rr_failures"] = double(rrFailed);
    state.counters["ser_failures"] = double(serFailed);
    state.counters["ratio"] = ser > 0 ? double(rr) / double(ser) : 0.0;
}

BENCHMARK(BM_SerializableAgainstRepeatableRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

bool query(int fd, const std::string &sql)
{
    std::string reply = rawclient::simple_query(fd, sql);
    return !reply.empty() && rawclient::first_error(reply).empty();
}

// The table: one row, then each statement doubles it with keys after the last.
bool load(int fd)
{
    if (!query(fd, "CREATE TABLE pk (a int PRIMARY KEY, b int)") || !query(fd, "INSERT INTO pk VALUES (1, 1)"))
        return false;
    for (int i = 0; i < kLog2Rows; i++) {
        std::string n = std::to_string(1 << i);
        if (!query(fd, "INSERT INTO pk SELECT a + " + n + ", b FROM pk"))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        server = new ClusterFixture();
        server->add_conf("max_connections = 20");
        if (!server->start_and_wait()) {
            fprintf(stderr, "could not start the server:\n%s\n", server->log_tail().c_str());
            return 1;
        }
        for (int c = 0; c < kClients; c++) {
            int fd = rawclient::login(server->connect_unix());
            if (fd < 0) {
                fprintf(stderr, "could not connect client %d\n", c);
                return 1;
            }
            clients.push_back(fd);
        }
        if (!load(clients[0])) {
            fprintf(stderr, "could not load the table\n");
            return 1;
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        for (int fd : clients)
            close(fd);
        server->signal(SIGINT);
        server->wait_exit();
        delete server;
        return 0;
    } catch (const std::exception &e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
