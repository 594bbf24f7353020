// The cost of publishing each statement in the backend status array: 1e4
// `SELECT 1` round trips with track_activities on, against the same with it
// off, on one server and one connection, the two runs alternating within
// each iteration. Reports both fastest times and on_off_ratio = fastest on /
// fastest off, and the median of the paired ratios; the goal is at most 1.05.
#include "corvex.h"

#include "support/cluster_fixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

ClusterFixture *server = nullptr;
int client = -1;

bool query(const char *sql)
{
    std::string reply = rawclient::simple_query(client, sql);
    return !reply.empty() && rawclient::first_error(reply).empty();
}

// 1e4 timed round trips under the given setting; a negative time on failure.
double timed_round_trips(const char *setting)
{
    using clock = std::chrono::steady_clock;
    if (!query(setting))
        return -1;
    auto t0 = clock::now();
    for (int i = 0; i < 10000; i++)
        if (!query("SELECT 1"))
            return -1;
    auto t1 = clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void BM_SelectOneActivitiesOnAgainstOff(benchmark::State &state)
{
    std::vector<double> on, off, ratios;
    bool on_first = true;
    for (auto _ : state) {
        double a = timed_round_trips(on_first ? "SET track_activities = on" : "SET track_activities = off");
        double b = timed_round_trips(on_first ? "SET track_activities = off" : "SET track_activities = on");
        if (a < 0 || b < 0) {
            state.SkipWithError("a query failed");
            return;
        }
        on.push_back(on_first ? a : b);
        off.push_back(on_first ? b : a);
        ratios.push_back(on.back() / off.back());
        on_first = !on_first;
    }
    std::sort(ratios.begin(), ratios.end());
    double on_min = *std::min_element(on.begin(), on.end());
    double off_min = *std::min_element(off.begin(), off.end());
    state.counters["on_ms"] = on_min;
    state.counters["off_ms"] = off_min;
    state.counters["on_off_ratio"] = on_min / off_min;
    state.counters["median_pair_ratio"] = ratios[ratios.size() / 2];
}

BENCHMARK(BM_SelectOneActivitiesOnAgainstOff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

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
            fprintf(stderr, "could not set up the client\n");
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
