// Synchronous replication and streamed base backups, over a primary and one
// streaming standby on this machine:
//
// - commit latency of a one-row INSERT through the protocol with
//   synchronous_commit on and remote_write against local (rounds of
//   CORVEX_BENCH_COMMITS commits per mode, default 2000, modes interleaved);
//   proposed goals: on / local <= 2.5, remote_write / local <= 1.5;
// - BASE_BACKUP of a data directory of CORVEX_BENCH_DATA_MB (default 1024)
//   read by a client that drops the streams, against GNU tar archiving the
//   same directory (without the WAL, which the backup leaves out too) into a
//   pipe to /dev/null (tar skips reading files when it writes to /dev/null
//   itself); proposed goal <= 1.5.
//
// The clusters live in scratch directories of /tmp (CORVEX_TEST_SCRATCH to
// choose another disk); run it as root or as the server account.
#include "hotstandby/standby_pair.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace hotstandby;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Seconds per commit of n one-row inserts in a session with the given synchronous_commit.
double commit_seconds(Cluster &primary, const std::string &mode, long n)
{
    Client c(primary.conninfo());
    c.run("SET synchronous_commit = " + mode);
    auto start = Clock::now();
    for (long i = 0; i < n; i++)
        if (c.run("INSERT INTO c VALUES (1)") != "INSERT 0 1") {
            fprintf(stderr, "insert failed\n");
            exit(1);
        }
    return seconds_since(start) / double(n);
}

// Runs BASE_BACKUP and drops what it sends; the bytes of the streams.
long long backup_bytes(Cluster &primary)
{
    ZQconn *conn = ZQconnectdb(("host=" + primary.root() + " port=" + std::to_string(primary.port()) +
                                " dbname=replication replication=true user=corvex")
                                   .c_str());
    long long bytes = 0;
    if (ZQstatus(conn) != CONNECTION_OK || ZQsendQuery(conn, "BASE_BACKUP FAST NOWAIT") != 1) {
        fprintf(stderr, "%s", ZQerrorMessage(conn));
        exit(1);
    }
    while (ZQresult *res = ZQgetResult(conn)) {
        if (ZQresultStatus(res) == ZQRES_COPY_OUT) {
            char *buf;
            int n;
            while ((n = ZQgetCopyData(conn, &buf, 0)) > 0) {
                bytes += n;
                ZQfreemem(buf);
            }
        } else if (ZQresultStatus(res) != ZQRES_TUPLES_OK && ZQresultStatus(res) != ZQRES_COMMAND_OK) {
            fprintf(stderr, "%s", ZQresultErrorMessage(res));
            exit(1);
        }
        ZQclear(res);
    }
    ZQfinish(conn);
    return bytes;
}

} // namespace

int main()
{
    const char *commits_env = getenv("CORVEX_BENCH_COMMITS");
    long commits = commits_env != nullptr ? atol(commits_env) : 2000;
    const char *mb_env = getenv("CORVEX_BENCH_DATA_MB");
    long data_mb = mb_env != nullptr ? atol(mb_env) : 1024;

    StandbyPair pair(3);
    Cluster &primary = pair.primary();
    StandbyPair::append_conf(primary, "checkpoint_segments = 64\n");
    primary.ctl({"restart", "-m", "fast", "-w"});
    pair.on_primary("CREATE TABLE c (a int)");
    pair.start_standby("max_standby_streaming_delay = 1s\n",
                       "primary_conninfo = 'host=" + primary.root() + " port=" + std::to_string(primary.port()) +
                           " user=corvex application_name=s1'\n");
    if (!eventually([&] {
            return pair.standby().log().find("streaming replication successfully connected") != std::string::npos;
        })) {
        fprintf(stderr, "the standby does not stream\n");
        return 1;
    }
    StandbyPair::append_conf(primary, "synchronous_standby_names = 's1'\n");
    pair.on_primary("SELECT qx_reload_conf()");
    eventually([&] { return pair.on_primary("SELECT sync_state FROM qx_stat_get_wal_senders()") == "sync"; });

    double sums[3] = {0, 0, 0};
    const char *modes[3] = {"local", "on", "remote_write"};
    for (int round = 0; round < 3; round++)
        for (int m = 0; m < 3; m++)
            sums[m] += commit_seconds(primary, modes[m], commits);
    printf("commit latency: local %.1f us, on %.1f us, remote_write %.1f us\n", sums[0] / 3 * 1e6, sums[1] / 3 * 1e6,
           sums[2] / 3 * 1e6);
    printf("ratio on/local %.3f, remote_write/local %.3f\n", sums[1] / sums[0], sums[2] / sums[0]);

    // The data directory grown to the size asked for; the standby is not needed any more.
    pair.standby().ctl({"stop", "-m", "fast", "-w"});
    StandbyPair::append_conf(primary, "synchronous_standby_names = ''\n");
    pair.on_primary("SELECT qx_reload_conf()");
    pair.on_primary("CREATE TABLE big (a int4, b text)");
    long rows = data_mb * 1024 * 1024 / 140;
    pair.on_primary("INSERT INTO big SELECT g, repeat('x', 100) FROM generate_series(1, " + std::to_string(rows) +
                    ") g");
    pair.on_primary("CHECKPOINT");

    double backup = 1e9, tar = 1e9;
    long long bytes = 0;
    for (int round = 0; round < 3; round++) {
        auto t0 = Clock::now();
        bytes = backup_bytes(primary);
        backup = std::min(backup, seconds_since(t0));
        auto t1 = Clock::now();
        Outcome o = shell("cd '" + StandbyPair::data_dir(primary) + "' && tar -cf - --exclude='./qx_xlog/*' . | cat > /dev/null",
                          primary.root());
        tar = std::min(tar, seconds_since(t1));
        if (o.status != 0) {
            fprintf(stderr, "tar failed: %s\n", o.err.c_str());
            return 1;
        }
    }
    printf("BASE_BACKUP %.1f MB in %.3f s, tar %.3f s, ratio %.3f\n", double(bytes) / 1048576.0, backup, tar,
           backup / tar);
    return 0;
}
