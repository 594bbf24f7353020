// What a whole upgrade costs against moving the same files by hand: a
// copy-mode `qx_upgrade` of a cluster with about 1 GB of table data against
// `cp -a` of that data directory, and a link-mode one against `cp -al` (a
// hard link, as ln makes, of every file), in alternating rounds so that
// machine load falls on all four. Prints the times and ratio = copy
// upgrade / cp -a (goal <= 1.5) and link upgrade / cp -al. The link-mode
// upgrade moves next to no data, so its time is what the tool costs beyond
// the files: the two server starts of each cluster, the schema dump and
// restore, and the catalog work; that part bounds both ratios.
//
// The clusters live in scratch directories of /tmp (CORVEX_TEST_SCRATCH to
// choose another disk, which needs some 4 GB free); run it as root or as the
// server account.
#include "endtoend/cluster_programs.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using namespace endtoend;
namespace fs = std::filesystem;

constexpr int kRounds = 2;
// Rows of about 1 kB: some 1 GB of heap.
constexpr int kRows = 1000000;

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
    o = old_cluster.qxsh({"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", "corvex", "-c",
                          "CREATE TABLE big (id int PRIMARY KEY, pad text); ALTER TABLE big ALTER pad SET STORAGE PLAIN; "
                          "INSERT INTO big SELECT i, repeat('x', 1000) FROM generate_series(1, " +
                              std::to_string(kRows) + ") i; CHECKPOINT;"});
    if (o.status != 0) {
        fprintf(stderr, "%s%s", o.out.c_str(), o.err.c_str());
        return 1;
    }
    old_cluster.ctl({"stop", "-w", "-m", "fast"});
    old_cluster.forget_started();

    const std::string bin = old_cluster.root() + "/bin";
    fs::create_directories(bin);
    const std::string build_bin = fs::path(QX_CTL_PATH).parent_path();
    for (const char *p : {"corvex", "qx_ctl", "qx_resetxlog", "qx_controldata", "qx_config", "qxsh", "dbvacuum",
                          "qx_dumpall"})
        fs::create_symlink(build_bin + "/" + p, bin + "/" + p);
    const std::string work = old_cluster.root() + "/work";
    fs::create_directories(work);
    chmod(work.c_str(), 0777);
    const std::string old_data = old_cluster.root() + "/data", new_data = new_cluster.root() + "/data";
    const std::string copy_target = old_cluster.root() + "/copy", link_target = old_cluster.root() + "/linked";

    auto in_work = [&](const std::vector<std::string> &argv) {
        // The tool writes its logs and scripts in the current directory.
        std::string cwd = fs::current_path();
        fs::current_path(work);
        Outcome r = run_program(argv, work);
        fs::current_path(cwd);
        if (r.status != 0)
            fprintf(stderr, "%s%s", r.out.c_str(), r.err.c_str());
        return r.status == 0;
    };
    auto upgrade = [&](bool link) {
        std::vector<std::string> argv{QX_UPGRADE_PATH, "-b", bin, "-B", bin, "-d", old_data, "-D", new_data,
                                      "-p", std::to_string(old_cluster.port()), "-P", std::to_string(new_cluster.port())};
        if (link)
            argv.push_back("-k");
        return in_work(argv);
    };
    auto remake_new = [&] {
        fs::remove_all(new_data);
        return new_cluster.mkcluster().status == 0;
    };

    double copy_total = 0, link_total = 0, cp_total = 0, ln_total = 0;
    for (int round = 0; round < kRounds; round++) {
        double cp = seconds_of([&] { return in_work({"/bin/cp", "-a", old_data, copy_target}); });
        fs::remove_all(copy_target);
        double ln = seconds_of([&] { return in_work({"/bin/cp", "-al", old_data, link_target}); });
        fs::remove_all(link_target);
        double copy = seconds_of([&] { return upgrade(false); });
        if (!remake_new())
            return 1;
        double link = seconds_of([&] { return upgrade(true); });
        fs::rename(old_data + "/global/qx_control.old", old_data + "/global/qx_control");
        if (cp < 0 || ln < 0 || copy < 0 || link < 0 || !remake_new()) {
            fprintf(stderr, "round %d failed\n", round);
            return 1;
        }
        printf("round %d: cp -a %.3f s, copy upgrade %.3f s, cp -al %.3f s, link upgrade %.3f s\n", round + 1, cp,
               copy, ln, link);
        cp_total += cp;
        ln_total += ln;
        copy_total += copy;
        link_total += link;
    }
    printf("cp -a of the data directory: %.3f s per run\n", cp_total / kRounds);
    printf("cp -al of the data directory: %.3f s per run\n", ln_total / kRounds);
    printf("qx_upgrade, copy mode: %.3f s per run\n", copy_total / kRounds);
    printf("qx_upgrade, link mode: %.3f s per run\n", link_total / kRounds);
    printf("copy ratio = %.2f (copy upgrade / cp -a, goal <= 1.5)\n", copy_total / cp_total);
    printf("link ratio = %.2f (link upgrade / cp -al)\n", link_total / ln_total);
    printf("the link upgrade against cp -a = %.2f\n", link_total / cp_total);
    return 0;
}
