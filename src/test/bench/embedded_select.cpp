// An embedded-SQL program's `SELECT v INTO :v FROM t WHERE k = :k` (written
// by ecqx from embedded_select.qxc, run through libecqx) against the same
// statement prepared once and run with libzq directly, on one server of the
// test fixture: 10,000 selects each way, interleaved in rounds of 100.
// BM_PreparedAgainstLibzq runs the program written with -r prepare,
// BM_PlainAgainstLibzq the one written by default (which the server parses
// each time); each reports ratio = embedded / libzq: the goal is <= 1.3.
//
// Run it from a directory on the disk to measure: the server's cluster lives
// in the scratch directory of the test fixture (CORVEX_TEST_SCRATCH, or /tmp).
#include "corvex.h"

#include "support/cluster_fixture.h"

#include "libzq/libzq-fe.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

extern "C" {
int plain_select(int key);
void plain_disconnect(void);
int prepared_connect(void);
int prepared_select(int key);
}

namespace {

ClusterFixture *server = nullptr;
ZQconn *direct = nullptr;
constexpr int kRows = 10000;
constexpr int kRound = 100;

int direct_select(int key)
{
    std::string value = std::to_string(key);
    const char *params[] = {value.c_str()};
    ZQresult *res = ZQexecPrepared(direct, "get", 1, params, nullptr, nullptr, 0);
    int v = ZQresultStatus(res) == ZQRES_TUPLES_OK && ZQntuples(res) == 1 ? atoi(ZQgetvalue(res, 0, 0)) : -1;
    ZQclear(res);
    return v;
}

void against_libzq(benchmark::State &state, int (*embedded_select)(int))
{
    using clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::micro> embedded{0}, zq{0};
    long selects = 0;
    for (auto _ : state) {
        for (int base = 0; base < kRows; base += kRound) {
            auto t0 = clock::now();
            for (int i = 1; i <= kRound; i++)
                if (embedded_select(base + i) != (base + i) * 2) {
                    state.SkipWithError("the embedded select failed");
                    return;
                }
            auto t1 = clock::now();
            for (int i = 1; i <= kRound; i++)
                if (direct_select(base + i) != (base + i) * 2) {
                    state.SkipWithError("the libzq select failed");
                    return;
                }
            auto t2 = clock::now();
            embedded += t1 - t0;
            zq += t2 - t1;
            selects += kRound;
        }
    }
    state.counters["embedded_us"] = embedded.count() / double(selects);
    state.counters["libzq_us"] = zq.count() / double(selects);
    state.counters["ratio"] = embedded.count() / zq.count();
}

void BM_PreparedAgainstLibzq(benchmark::State &state)
{
    against_libzq(state, prepared_select);
}

void BM_PlainAgainstLibzq(benchmark::State &state)
{
    against_libzq(state, plain_select);
}

BENCHMARK(BM_PreparedAgainstLibzq)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PlainAgainstLibzq)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    int status = 0;
    try {
        server = new ClusterFixture();
        if (!server->start_and_wait()) {
            fprintf(stderr, "could not start the server:\n%s\n", server->log_tail().c_str());
            return 1;
        }
        std::string port = std::to_string(server->port());
        setenv("QXHOST", server->socket_dir().c_str(), 1);
        setenv("QXPORT", port.c_str(), 1);
        setenv("QXUSER", "corvex", 1);
        direct = ZQconnectdb("dbname=template1");
        bool ok = ZQstatus(direct) == CONNECTION_OK;
        ZQresult *res = ok ? ZQexec(direct, "CREATE TABLE t (k int PRIMARY KEY, v int); "
                                            "INSERT INTO t SELECT g, g * 2 FROM generate_series(1, 10000) g")
                           : nullptr;
        ok = ok && ZQresultStatus(res) == ZQRES_COMMAND_OK;
        ZQclear(res);
        res = ok ? ZQprepare(direct, "get", "SELECT v FROM t WHERE k = $1", 0, nullptr) : nullptr;
        ok = ok && ZQresultStatus(res) == ZQRES_COMMAND_OK;
        ZQclear(res);
        /* One connection of the program serves both modes' calls. */
        if (!ok || !prepared_connect()) {
            fprintf(stderr, "could not set up the connections: %s\n", ZQerrorMessage(direct));
            status = 1;
        } else {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            plain_disconnect();
        }
        ZQfinish(direct);
        server->signal(SIGINT);
        server->wait_exit();
        delete server;
    } catch (const std::exception &e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return status;
}
