// What a check run of the upgrade tool costs beyond its server starts:
// `qx_upgrade -c` on two clusters whose old one holds 1,000 tables, against
// starting and stopping both servers with qx_ctl alone, in alternating
// rounds so that machine load falls on both. Prints both times and
// ratio = check / starts: the goal is <= 3.
//
// The clusters live in scratch directories of /tmp (CORVEX_TEST_SCRATCH to
// choose another disk); run it as root or as the server account.
#include "endtoend/cluster_programs.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using namespace endtoend;

constexpr int kRounds = 3;
constexpr int kTables = 1000;

double seconds_of(const std::function<bool()> &run)
{
    auto start = std::chrono::steady_clock::now();
    if (!run())
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    Cluster old_cluster, new_cluster;
    if (old_cluster.mkcluster().status != 0 || new_cluster.mkcluster().status != 0) {
        fprintf(stderr, "mkcluster failed\n");
        return 1;
    }
    Outcome o = old_cluster.start();
    if (o.status != 0) {
        fprintf(stderr, "%s%s", o.err.c_str(), old_cluster.log().c_str());
        return 1;
    }
    std::string tables;
    for (int i = 0; i < kTables; i++)
        tables += "CREATE TABLE t" + std::to_string(i) + " (k int PRIMARY KEY, v text);\n";
    std::ofstream(old_cluster.root() + "/tables.sql") << tables;
    o = old_cluster.qxsh({"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", "corvex", "-f", old_cluster.root() + "/tables.sql"});
    if (o.status != 0) {
        fprintf(stderr, "%s%s", o.out.c_str(), o.err.c_str());
        return 1;
    }
    old_cluster.ctl({"stop", "-w", "-m", "fast"});
    old_cluster.forget_started();

    // An installation of the build's programs; a check run never calls the dump program.
    const std::string bin = old_cluster.root() + "/bin";
    std::filesystem::create_directories(bin);
    const std::string build_bin = std::filesystem::path(QX_CTL_PATH).parent_path();
    for (const char *p : {"corvex", "qx_ctl", "qx_resetxlog", "qx_controldata", "qx_config", "qxsh"})
        std::filesystem::create_symlink(build_bin + "/" + p, bin + "/" + p);
    std::ofstream(bin + "/qx_dumpall") << "#!/bin/sh\nexit 1\n";
    chmod((bin + "/qx_dumpall").c_str(), 0755);
    const std::string work = old_cluster.root() + "/work";
    std::filesystem::create_directories(work);
    chmod(work.c_str(), 0777);

    const std::vector<std::string> check{QX_UPGRADE_PATH, "-c", "-b", bin, "-B", bin,
                                         "-d", old_cluster.root() + "/data", "-D", new_cluster.root() + "/data",
                                         "-p", std::to_string(old_cluster.port()), "-P", std::to_string(new_cluster.port())};
    auto run_check = [&] {
        // The tool writes its logs in the current directory.
        std::string cwd = std::filesystem::current_path();
        std::filesystem::current_path(work);
        Outcome r = run_program(check, work);
        std::filesystem::current_path(cwd);
        if (r.status != 0)
            fprintf(stderr, "%s%s", r.out.c_str(), r.err.c_str());
        return r.status == 0;
    };
    auto run_starts = [&] {
        for (Cluster *c : {&old_cluster, &new_cluster}) {
            if (c->start().status != 0)
                return false;
            c->ctl({"stop", "-w"});
            c->forget_started();
        }
        return true;
    };

    double check_total = 0, starts_total = 0;
    for (int round = 0; round < kRounds; round++) {
        double c = seconds_of(run_check), s = seconds_of(run_starts);
        if (c < 0 || s < 0) {
            fprintf(stderr, "round %d failed\n", round);
            return 1;
        }
        printf("round %d: check %.3f s, starts %.3f s\n", round + 1, c, s);
        check_total += c;
        starts_total += s;
    }
    printf("qx_upgrade -c, %d tables: %.3f s per run\n", kTables, check_total / kRounds);
    printf("qx_ctl start and stop of both servers: %.3f s per run\n", starts_total / kRounds);
    printf("ratio = %.2f (goal <= 3)\n", check_total / starts_total);
    return 0;
}
