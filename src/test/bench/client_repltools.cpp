// The replication tools against plain file copies, on one primary of the
// test fixture holding CORVEX_BENCH_DATA_MB (default 1024) MB of table data:
//   - qx_basebackup -F p into a fresh directory against
//     "tar -cf - DATA | tar -xf - -C OUT" of the same data directory without
//     its WAL, which the backup leaves out too
//     (proposed goal: ratio <= 1.5);
//   - qx_receivexlog catching up 64 segments the primary kept (it resumes
//     after a complete segment already in its directory) against cp of the
//     same 64 archived segment files (proposed goal: ratio <= 2).
// Prints the times and ratios. The clusters live in scratch directories of
// /tmp (CORVEX_TEST_SCRATCH to choose another disk); run it as root or as
// the server account.
#include "hotstandby/standby_pair.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using namespace hotstandby;

double seconds_of(const std::function<void()> &f)
{
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string program(const std::string &name)
{
    return std::string(REPLTOOLS_BINDIR) + "/" + name;
}

std::string segment_name(unsigned log, unsigned seg)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%08X%08X%08X", 1u, log, seg);
    return buf;
}

} // namespace

int main()
{
    const char *mb_env = getenv("CORVEX_BENCH_DATA_MB");
    long data_mb = mb_env != nullptr ? atol(mb_env) : 1024;
    /* About 140 bytes of heap a row: a 100-byte value with its headers. */
    long rows = data_mb * 1024 * 1024 / 140;

    StandbyPair pair(3);
    Cluster &primary = pair.primary();
    StandbyPair::append_conf(primary, "checkpoint_segments = 200\nwal_keep_segments = 400\n");
    primary.ctl({"restart", "-m", "fast", "-w"});
    pair.on_primary("CREATE TABLE t (a int4, b text)");
    pair.on_primary("INSERT INTO t SELECT g, repeat('x', 100) FROM generate_series(1, " + std::to_string(rows) + ") g");
    pair.on_primary("CHECKPOINT");
    std::string conn = " -h " + primary.root() + " -p " + std::to_string(primary.port()) + " -U corvex -w";

    Cluster scratch;
    const std::string root = scratch.root();
    std::string data = StandbyPair::data_dir(primary);

    /* Base backup against a tar pipe of the same directory. */
    double tar_s = seconds_of([&] {
        Outcome o = shell("mkdir '" + root + "/tarcopy' && tar -cf - -C '" + data + "' --exclude=./qx_xlog/* . | tar -xf - -C '" + root +
                              "/tarcopy'",
                          root);
        if (o.status != 0)
            fprintf(stderr, "tar pipe failed: %s\n", o.err.c_str());
    });
    shell("rm -rf '" + root + "/tarcopy'", root);
    double backup_s = seconds_of([&] {
        Outcome o = shell(program("qx_basebackup") + " -F p -c fast -D '" + root + "/backup'" + conn, root);
        if (o.status != 0)
            fprintf(stderr, "qx_basebackup failed: %s\n", o.err.c_str());
    });
    shell("rm -rf '" + root + "/backup'", root);

    /* The last 64 finished segments, which the primary still keeps and the archive has. */
    std::string last = pair.on_primary("SELECT file_name FROM qx_xlogfile_name_offset(qx_switch_xlog())");
    pair.archive_current_segment();
    unsigned tli, log, seg;
    sscanf(last.c_str(), "%08X%08X%08X", &tli, &log, &seg);
    std::vector<std::string> names;
    for (int i = 0; i < 64; i++) {
        names.insert(names.begin(), segment_name(log, seg));
        if (seg == 0) {
            log--;
            seg = 254;
        } else {
            seg--;
        }
    }
    std::string before = segment_name(log, seg);

    std::string files;
    for (const std::string &n : names)
        files += " '" + pair.archive() + "/" + n + "'";
    double cp_s = seconds_of([&] {
        Outcome o = shell("mkdir '" + root + "/cpcopy' && cp" + files + " '" + root + "/cpcopy/'", root);
        if (o.status != 0)
            fprintf(stderr, "cp failed: %s\n", o.err.c_str());
    });
    shell("rm -rf '" + root + "/cpcopy'", root);

    shell("mkdir '" + root + "/wal' && cp '" + pair.archive() + "/" + before + "' '" + root + "/wal/'", root);
    pid_t pid = fork();
    auto start = std::chrono::steady_clock::now();
    if (pid == 0) {
        endtoend::become_server_user();
        std::string cmd = program("qx_receivexlog") + " -D '" + root + "/wal'" + conn + " 2>/dev/null";
        execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), (char *) nullptr);
        _exit(127);
    }
    std::string lastfile = root + "/wal/" + names.back();
    bool done = eventually(
        [&] {
            struct stat st;
            return stat(lastfile.c_str(), &st) == 0;
        },
        std::chrono::seconds(3600));
    double receive_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
    shell("rm -rf '" + root + "/wal'", root);
    if (!done) {
        fprintf(stderr, "qx_receivexlog did not catch up\n");
        return 1;
    }

    printf("data %ld MB (%ld rows)\n", data_mb, rows);
    printf("qx_basebackup -F p %.3f s, tar pipe %.3f s, ratio %.3f\n", backup_s, tar_s, backup_s / tar_s);
    printf("qx_receivexlog 64 segments %.3f s, cp %.3f s, ratio %.3f\n", receive_s, cp_s, receive_s / cp_s);
    return 0;
}
