// WAL per TPC-B-like transaction, by record kind and relation: a server of
// the build's programs on a cluster of its own, "qxbench -i -s 10", then
// "qxbench -c 8 -j 4 -T SECONDS" in each configuration (synchronous_commit on
// and off, checkpoint_segments at its default and at 16), each on freshly
// loaded tables. After each run the server is shut down cleanly and the WAL
// the run wrote (between the insert positions read before and after it) is
// read back from the segment files with the server's WAL reader and split per
// transaction (per commit record): heap update, insert and other heap
// records, B-tree insert and split records, full-page images per relation
// (qxbench's four tables and their indexes), commit records and the rest,
// next to the checkpoints the run saw. wal_keep_segments keeps the run's
// segments for the reading (none is recycled, so new ones are zero-filled);
// it changes no record and no checkpoint.
//
//   bench_wal_per_txn [SECONDS]     (default 20)
//
// Run it as the server account from a scratch directory on the disk to
// measure; CORVEX_BENCH_BINDIR chooses other programs than the build's.
#include "corvex.h"

#include "access/heapam_xlog.h"
#include "access/nbtree.h"
#include "access/rmgr.h"
#include "access/xact.h"
#include "catalog/qx_control.h"
#include "nodes/list.h"
#include "utils/memutils.h"
#include "wal_records.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

std::string bindir;
std::string work;
int port = 0;

std::string run(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
        fprintf(stderr, "cannot run %s\n", command.c_str());
        exit(1);
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    if (pclose(p) != 0) {
        fprintf(stderr, "failed: %s\n%s", command.c_str(), out.c_str());
        exit(1);
    }
    return out;
}

std::string conn()
{
    return " -h " + work + " -p " + std::to_string(port) + " ";
}

std::string sql(const std::string &query)
{
    std::string out = run(bindir + "/qxsh -X -q -A -t" + conn() + "-d corvex -c \"" + query + "\" 2>&1");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

XLogRecPtr insert_position()
{
    std::string text = sql("SELECT qx_current_xlog_insert_location()");
    XLogRecPtr p = {0, 0};
    if (sscanf(text.c_str(), "%X/%X", &p.xlogid, &p.xrecoff) != 2) {
        fprintf(stderr, "unexpected position \"%s\"\n", text.c_str());
        exit(1);
    }
    return p;
}

void start_server(const std::string &settings)
{
    run(bindir + "/qx_ctl start -w -D " + work + "/data -l " + work + "/server.log -o \"-p " + std::to_string(port) +
        " -k " + work + " -c listen_addresses='' -c wal_keep_segments=100000 " + settings + "\" >/dev/null");
}

void stop_server()
{
    run(bindir + "/qx_ctl stop -m fast -w -D " + work + "/data >/dev/null");
}

struct Split {
    double txns = 0, checkpoints = 0, records = 0;
    std::map<std::string, double> bytes;                      // per record kind (bodies, header included)
    std::map<std::string, std::pair<double, double>> images;  // per relation: count, bytes
};

std::string kind(const XLogRecordHeader *rec)
{
    uint8 op = rec->xl_info & XLR_RMGR_INFO_MASK;
    switch (rec->xl_rmid) {
        case RM_HEAP_ID:
            switch (op & XLOG_HEAP_OPMASK) {
                case XLOG_HEAP_UPDATE:
                    return "heap update";
                case XLOG_HEAP_HOT_UPDATE:
                    return "heap hot update";
                case XLOG_HEAP_INSERT:
                    return "heap insert";
                case XLOG_HEAP_DELETE:
                    return "heap delete";
                case XLOG_HEAP_LOCK:
                    return "heap lock";
                case XLOG_HEAP_INPLACE:
                    return "heap inplace";
                default:
                    return "heap other";
            }
        case RM_HEAP2_ID:
            switch (op & XLOG_HEAP_OPMASK) {
                case XLOG_HEAP2_CLEAN:
                    return "heap2 clean";
                case XLOG_HEAP2_VISIBLE:
                    return "heap2 visible";
                case XLOG_HEAP2_FREEZE:
                    return "heap2 freeze";
                default:
                    return "heap2 other";
            }
        case RM_BTREE_ID:
            if (op <= XLOG_BTREE_INSERT_META)
                return "btree insert";
            if ((op >= XLOG_BTREE_SPLIT_L && op <= XLOG_BTREE_SPLIT_R_ROOT) || op == XLOG_BTREE_NEWROOT)
                return "btree split";
            return "btree other";
        case RM_XACT_ID:
            return "transaction";
        case RM_XLOG_ID:
            return "xlog";
        case RM_CLOG_ID:
            return "clog";
        default:
            return "other";
    }
}

Split read_split(XLogRecPtr from, XLogRecPtr to, const std::map<Oid, std::string> &names)
{
    Split s;
    s.records = double(BenchForEachWalRecord(from, to, [&](const XLogRecordHeader *rec) {
        s.bytes[kind(rec)] += double(MAXALIGN(SizeOfXLogRecord + rec->xl_len));
        uint8 op = rec->xl_info & XLR_RMGR_INFO_MASK;
        if (rec->xl_rmid == RM_XACT_ID && (op == XACT_REC_COMMIT || op == XACT_REC_COMMIT_COMPACT))
            s.txns++;
        if (rec->xl_rmid == RM_XLOG_ID && op == WAL_CHECKPOINT_ONLINE)
            s.checkpoints++;
        BenchForEachImage(rec, [&](const BackupBlockHeader &b, uint32 size) {
            auto it = names.find(b.relNode);
            auto &slot = s.images[it == names.end() ? std::string("(other)") : it->second];
            slot.first++;
            slot.second += size;
        });
    }));
    return s;
}

void print(const char *title, const Split &s, double wal, const std::string &tps)
{
    double t = s.txns > 0 ? s.txns : 1;
    printf("%s: %.0f transactions (%s tps), %.0f checkpoints, WAL %.0f B/txn, %.1f records/txn\n", title, s.txns,
           tps.c_str(), s.checkpoints, wal / t, s.records / t);
    double images = 0;
    for (const auto &[name, v] : s.images)
        images += v.second;
    printf("  %-24s %9.1f B/txn\n", "full-page images", images / t);
    for (const auto &[name, v] : s.images)
        printf("    %-22s %9.1f B/txn %7.3f images/txn (%.0f B each)\n", name.c_str(), v.second / t, v.first / t,
               v.second / v.first);
    for (const auto &[name, v] : s.bytes)
        printf("  %-24s %9.1f B/txn\n", name.c_str(), v / t);
    fflush(stdout);
}

std::string tps_of(const std::string &out)
{
    size_t at = out.find("tps = ");
    if (at == std::string::npos)
        return "?";
    return out.substr(at + 6, out.find(' ', at + 6) - at - 6);
}

} // namespace

int main(int argc, char **argv)
{
    MemoryContextInit();
    int seconds = argc > 1 ? atoi(argv[1]) : 20;
    const char *env_bindir = getenv("CORVEX_BENCH_BINDIR");
    bindir = env_bindir != nullptr ? env_bindir : BENCH_BINDIR;
    char cwd[MAXQXPATH];
    if (getcwd(cwd, sizeof(cwd)) == nullptr)
        return 1;
    work = std::string(cwd) + "/wal_per_txn." + std::to_string(getpid());
    port = 20000 + getpid() % 20000;
    run("mkdir -m 700 " + work + " && " + bindir + "/mkcluster -D " + work + "/data >/dev/null");

    struct Config {
        const char *title;
        const char *settings;
    };
    const std::vector<Config> configs = {
        {"synchronous_commit on, checkpoint_segments default", "-c synchronous_commit=on"},
        {"synchronous_commit off, checkpoint_segments default", "-c synchronous_commit=off"},
        {"synchronous_commit on, checkpoint_segments 16", "-c synchronous_commit=on -c checkpoint_segments=16"},
        {"synchronous_commit off, checkpoint_segments 16", "-c synchronous_commit=off -c checkpoint_segments=16"},
    };
    for (const Config &c : configs) {
        start_server(c.settings);
        run(bindir + "/qxbench -i -s 10" + conn() + "corvex >/dev/null 2>&1");
        std::map<Oid, std::string> names;
        std::string rows = sql("SELECT relfilenode || ' ' || relname FROM qx_class WHERE relname LIKE 'qxbench%'");
        for (size_t at = 0; at < rows.size();) {
            size_t end = rows.find('\n', at);
            std::string line = rows.substr(at, end == std::string::npos ? std::string::npos : end - at);
            size_t sp = line.find(' ');
            if (sp != std::string::npos)
                names[Oid(strtoul(line.c_str(), nullptr, 10))] = line.substr(sp + 1);
            at = end == std::string::npos ? rows.size() : end + 1;
        }
        XLogRecPtr from = insert_position();
        std::string out = run(bindir + "/qxbench -c 8 -j 4 -T " + std::to_string(seconds) + conn() + "corvex 2>&1");
        XLogRecPtr to = insert_position();
        stop_server();

        /* The cluster's identity and timeline, as the reader checks pages against them. */
        static ControlFileData control;
        FILE *f = fopen((work + "/data/global/qx_control").c_str(), "rb");
        if (f == nullptr || fread(&control, sizeof(control), 1, f) != 1)
            return 1;
        fclose(f);
        ControlFile = &control;
        ThisTimeLineID = control.checkPointCopy.ThisTimeLineID;
        expectedTLIs = list_make1_int(int(ThisTimeLineID));
        if (chdir((work + "/data").c_str()) != 0)
            return 1;
        Split s = read_split(from, to, names);
        if (chdir(cwd) != 0)
            return 1;
        double wal = (double(to.xlogid) - double(from.xlogid)) * double(XLogFileSize) + double(to.xrecoff) -
                     double(from.xrecoff);
        print(c.title, s, wal, tps_of(out));
    }
    run("rm -rf " + work);
    return 0;
}
