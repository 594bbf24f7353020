// The archiver's overhead: 32 ready WAL segments of full size archived by
// the running archiver with archive_command 'cp %p archive/%f', against
// copying the same files with cp in one shell loop, the two alternating
// within each iteration. Reports both fastest times and
// archiver_loop_ratio = fastest archiver / fastest loop (the fastest run is
// the one least disturbed on a shared machine), and the median of the
// paired ratios; the goal is at most 1.3.
#include "corvex.h"

#include "access/xlog_internal.h"
#include "support/cluster_fixture.h"

#include <benchmark/benchmark.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr int NSEGMENTS = 32;
ClusterFixture *server = nullptr;
std::vector<std::string> names;

std::string data(const std::string &rel)
{
    return server->data_dir() + "/" + rel;
}

void give_to_server(const std::string &path)
{
    if (geteuid() != 0)
        return;
    const struct passwd *pw = getpwnam("corvex");
    if (pw == nullptr || chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0)
        throw std::runtime_error("cannot give " + path + " to the server account");
}

// Segments of a timeline and log the server never reaches, so that no checkpoint removes them.
void make_segments()
{
    std::vector<char> block(1 << 20);
    for (int i = 0; i < NSEGMENTS; i++) {
        char name[MAXFNAMELEN];
        snprintf(name, sizeof(name), "00000009000000FF%08X", i);
        names.push_back(name);
        std::ofstream out(data(std::string("qx_xlog/") + name), std::ios::binary);
        std::fill(block.begin(), block.end(), char(i));
        for (uint32 done = 0; done < XLogSegSize; done += uint32(block.size()))
            out.write(block.data(), std::streamsize(block.size()));
        out.close();
        give_to_server(data(std::string("qx_xlog/") + name));
    }
    fs::create_directories(data("archive"));
    give_to_server(data("archive"));
}

void clear_archive()
{
    for (const std::string &name : names)
        fs::remove(data("archive/" + name));
}

pid_t archiver_pid()
{
    for (pid_t pid : server->children()) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmdline.find("archiver process") != std::string::npos)
            return pid;
    }
    return 0;
}

// Marks every segment ready, wakes the archiver and waits until the last is done; ms or -1.
double timed_archiver()
{
    clear_archive();
    for (const std::string &name : names) {
        fs::remove(data("qx_xlog/archive_status/" + name + ".done"));
        std::ofstream(data("qx_xlog/archive_status/" + name + ".ready")).flush();
    }
    pid_t pid = archiver_pid();
    if (pid == 0)
        return -1;
    const std::string last_done = data("qx_xlog/archive_status/" + names.back() + ".done");
    auto t0 = clock_type::now();
    if (kill(pid, SIGUSR1) != 0)
        return -1;
    while (!fs::exists(last_done)) {
        if (clock_type::now() - t0 > std::chrono::seconds(60))
            return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

// The same copies by one shell loop; ms or -1.
double timed_loop()
{
    clear_archive();
    std::string cmd = "cd '" + server->data_dir() + "' && for f in";
    for (const std::string &name : names)
        cmd += " " + name;
    cmd += "; do cp qx_xlog/$f archive/$f || exit 1; done";
    auto t0 = clock_type::now();
    int rc = system(cmd.c_str());
    auto t1 = clock_type::now();
    return rc == 0 ? std::chrono::duration<double, std::milli>(t1 - t0).count() : -1;
}

void BM_ArchiverAgainstShellLoop(benchmark::State &state)
{
    std::vector<double> arch, loop, ratios;
    bool arch_first = true;
    for (auto _ : state) {
        double a = arch_first ? timed_archiver() : timed_loop();
        double b = arch_first ? timed_loop() : timed_archiver();
        if (a < 0 || b < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        arch.push_back(arch_first ? a : b);
        loop.push_back(arch_first ? b : a);
        ratios.push_back(arch.back() / loop.back());
        arch_first = !arch_first;
    }
    std::sort(ratios.begin(), ratios.end());
    double arch_min = *std::min_element(arch.begin(), arch.end());
    double loop_min = *std::min_element(loop.begin(), loop.end());
    state.counters["archiver_ms"] = arch_min;
    state.counters["loop_ms"] = loop_min;
    state.counters["archiver_loop_ratio"] = arch_min / loop_min;
    state.counters["median_pair_ratio"] = ratios[ratios.size() / 2];
}

BENCHMARK(BM_ArchiverAgainstShellLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12);

} // namespace

int main(int argc, char **argv)
{
    try {
        server = new ClusterFixture();
        make_segments();
        server->add_conf("wal_level = archive");
        server->add_conf("archive_mode = on");
        server->add_conf("archive_command = 'cp %p archive/%f'");
        if (!server->start_and_wait()) {
            fprintf(stderr, "could not start the server:\n%s\n", server->log_tail().c_str());
            return 1;
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        clear_archive();
        server->signal(SIGINT);
        server->wait_exit();
        delete server;
        return 0;
    } catch (const std::exception &e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
