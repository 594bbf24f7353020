// Delivery of notifications against plain round trips, in one run on one
// running server: one session commits 1e4 NOTIFY statements (one
// transaction each) while another that LISTENs reads the asynchronous
// notification messages; the time until the last one arrived, against 1e4
// "SELECT 1" round trips on one connection. BM_NotifyDeliveryAgainstSelect
// reports both times and ratio = delivery time / round-trip time: the goal
// is <= 2.
#include "corvex.h"

#include "support/cluster_fixture.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

namespace {

ClusterFixture *server = nullptr;
int sender = -1, listener = -1, plain = -1;
constexpr int kCount = 10000;

// Reads from fd until count notification messages ('A') have arrived; false on a closed socket.
bool read_notifications(int fd, int count)
{
    std::string in;
    char buf[65536];
    int seen = 0;
    while (seen < count) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n <= 0)
            return false;
        in.append(buf, (size_t) n);
        size_t pos = 0;
        while (in.size() - pos >= 5) {
            uint32_t len;
            memcpy(&len, in.data() + pos + 1, 4);
            len = ntohl(len);
            if (in.size() - pos < len + 1)
                break;
            if (in[pos] == 'A')
                seen++;
            pos += len + 1;
        }
        in.erase(0, pos);
    }
    return true;
}

void BM_NotifyDeliveryAgainstSelect(benchmark::State &state)
{
    double notify_s = 0, select_s = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        bool ok = true;
        std::thread reader([&] { ok = read_notifications(listener, kCount); });
        for (int i = 0; i < kCount; i++)
            rawclient::simple_query(sender, "NOTIFY bench, '" + std::to_string(i) + "'");
        reader.join();
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kCount; i++)
            rawclient::simple_query(plain, "SELECT 1");
        auto t2 = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("the listener's connection closed");
            break;
        }
        notify_s += std::chrono::duration<double>(t1 - t0).count();
        select_s += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["notify_ms"] = notify_s * 1000 / double(state.iterations());
    state.counters["select_ms"] = select_s * 1000 / double(state.iterations());
    state.counters["ratio"] = select_s > 0 ? notify_s / select_s : 0.0;
}

BENCHMARK(BM_NotifyDeliveryAgainstSelect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    try {
        server = new ClusterFixture();
        if (!server->start_and_wait()) {
            fprintf(stderr, "could not start the server:\n%s\n", server->log_tail().c_str());
            return 1;
        }
        sender = rawclient::login(server->connect_unix());
        listener = rawclient::login(server->connect_unix());
        plain = rawclient::login(server->connect_unix());
        if (sender < 0 || listener < 0 || plain < 0 ||
            !rawclient::first_error(rawclient::simple_query(listener, "LISTEN bench")).empty()) {
            fprintf(stderr, "could not connect the clients\n");
            return 1;
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        for (int fd : {sender, listener, plain})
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
