// One UPDATE of every row of t(id int primary key, k int, pad varchar(100))
// through the executor (`UPDATE t SET k = k + 1` as a client's query,
// parse to commit) against the bare work in the same run: a heap scan that
// calls heap_update for each row with k + 1 and, when the new version is
// not heap-only, inserts its key into the primary-key index, in one
// transaction committed the same way. Each iteration updates a freshly
// loaded table right after a checkpoint, so that the WAL of the update
// carries the full-page images a first change after a checkpoint brings.
// BM_UpdateAgainstHeapLoop runs both in each iteration, in turns, and gives
// their ratio (executor / loop, the goal is <= 1.2); the other two run one
// each, for its time alone. BM_UpdateAgainstScan times the statement on a
// table vacuumed and analyzed after its load, against scans of the same
// table in the same iteration.
//
// Besides the times, each benchmark reports the bytes it wrote per row (all
// files: WAL, data pages, the zero fill of new WAL segments) and its WAL per
// row, read back from the segment files and split by record kind (heap
// update record, full-page images, B-tree insert and split records, commit,
// the rest), next to the sizes the record layouts give for one row
// (expect_*): record header 32 + update body 28 + new tuple header 5 + the
// new tuple from its null bitmap on, and record header 32 + insert target 18
// + the index tuple, each record rounded up to 8 bytes.
//
// The benchmarks run in a stand-alone backend of a template1 booted for
// the run under the current directory (run it as the server account from a
// directory on the disk to measure); CORVEX_BENCH_FSYNC=1 makes the WAL
// durable as a server's would be (default: fsync off, the CPU cost alone);
// CORVEX_BENCH_ROWS=N updates tables of N rows instead of a million.
#include "corvex.h"

#include "support/template1_backend.h"
#include "wal_records.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/itup.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/rmgr.h"
#include "access/xlogreader.h"
#include "catalog/dependency.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "storage/bufmgr.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

namespace {

/* CORVEX_BENCH_ROWS=N loads N rows instead (a short run under callgrind). */
int table_rows = 1000000;
constexpr int kPad = 100;

int table_number = 0;
Size row_length = 0;  // of the table's rows, header included
Size index_entry = 0; // of the primary key's entries

void sql(const std::string &text)
{
    exec_simple_query(text.c_str());
}

// A new table of table_rows rows (id i, k i, pad kPad characters), committed,
// followed by a checkpoint; its name. The rows go in as an INSERT would put
// them, heap row then index entry.
std::string load_table()
{
    std::string name = "upd" + std::to_string(++table_number);
    sql("CREATE TABLE " + name + " (id int primary key, k int, pad varchar(100))");
    StartTransactionCommand();
    Relation rel = heap_openrv(makeRangeVar(nullptr, pstrdup(name.c_str()), -1), RowExclusiveLock);
    Relation index = index_open(linitial_oid(RelationGetIndexList(rel)), RowExclusiveLock);
    CommandId cid = GetCurrentCommandId(true);
    MemoryContext row_cxt = AllocSetContextCreate(CurrentMemoryContext, "load row", ALLOCSET_DEFAULT_SIZES);
    std::string pad(kPad, 'x');
    for (int i = 1; i <= table_rows; i++) {
        MemoryContext saved = MemoryContextSwitchTo(row_cxt);
        Datum values[3] = {Int32GetDatum(i), Int32GetDatum(i), PointerGetDatum(cstring_to_text(pad.c_str()))};
        bool nulls[3] = {false, false, false};
        HeapTuple tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
        row_length = tuple->t_len;
        if (index_entry == 0)
            index_entry = IndexTupleSize(index_form_tuple(RelationGetDescr(index), &values[0], &nulls[0]));
        heap_insert(rel, tuple, cid, 0, nullptr);
        (void) index_insert(index, &values[0], &nulls[0], &tuple->t_self, rel, UNIQUE_CHECK_YES);
        MemoryContextSwitchTo(saved);
        MemoryContextReset(row_cxt);
    }
    MemoryContextDelete(row_cxt);
    index_close(index, NoLock);
    heap_close(rel, NoLock);
    CommitTransactionCommand();
    sql("CHECKPOINT");
    return name;
}

// Drops the table (and so its index) by its dependency, freeing its files at commit.
void drop_table(const std::string &name)
{
    StartTransactionCommand();
    Oid relid = RangeVarGetRelidExtended(makeRangeVar(nullptr, pstrdup(name.c_str()), -1), AccessExclusiveLock,
                                         false, false, nullptr, nullptr);
    ObjectAddress object{RelationRelationId, relid, 0};
    performDeletion(&object, DROP_CASCADE, 0);
    CommitTransactionCommand();
}

// Bytes this process has handed to write() so far (WAL, data files, new WAL segments' zero fill).
double bytes_written()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    double value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return 0;
}

double wal_distance(XLogRecPtr from, XLogRecPtr to)
{
    return (double(to.xlogid) - double(from.xlogid)) * double(XLogFileSize) + double(to.xrecoff) -
           double(from.xrecoff);
}

// ---- the WAL written between two positions, by record kind ----

struct WalBreakdown {
    double records = 0;
    double heap_update = 0;  // heap update and hot_update records without their images
    double fpi = 0;          // full-page images of every record (headers included)
    double btree_insert = 0; // B-tree insert records without images
    double btree_split = 0;  // B-tree split and new-root records without images
    double commit = 0;       // transaction records
    double other = 0;        // everything else, without images
    double heap_updates = 0, btree_inserts = 0, btree_splits = 0, images = 0;
};

WalBreakdown read_wal(XLogRecPtr from, XLogRecPtr to)
{
    XLogFlush(to);
    WalBreakdown b;
    BenchForEachWalRecord(from, to, [&](const XLogRecordHeader *rec) {
        double body = MAXALIGN(SizeOfXLogRecord + rec->xl_len);
        double images = double(rec->xl_tot_len) - SizeOfXLogRecord - rec->xl_len;
        for (int i = 0; i < int(XLR_MAX_BKP_BLOCKS); i++)
            if (rec->xl_info & XLR_SET_BKP_BLOCK(i))
                b.images++;
        b.records++;
        b.fpi += images;
        uint8 op = rec->xl_info & 0xF0;
        if (rec->xl_rmid == RM_HEAP_ID && ((op & 0x70) == 0x20 || (op & 0x70) == 0x40)) {
            b.heap_update += body;
            b.heap_updates++;
        } else if (rec->xl_rmid == RM_BTREE_ID && op <= 0x20) {
            b.btree_insert += body;
            b.btree_inserts++;
        } else if (rec->xl_rmid == RM_BTREE_ID && ((op >= 0x30 && op <= 0x60) || op == 0xA0)) {
            b.btree_split += body;
            b.btree_splits++;
        } else if (rec->xl_rmid == RM_XACT_ID) {
            b.commit += body;
        } else {
            b.other += body;
        }
    });
    return b;
}

void report(benchmark::State &state, const WalBreakdown &b, double wal, double written, double iterations)
{
    double rows = iterations * table_rows;
    state.SetItemsProcessed(int64(rows));
    state.counters["written_B/row"] = written / rows;
    state.counters["wal_B/row"] = wal / rows;
    state.counters["heap_upd_B/row"] = b.heap_update / rows;
    state.counters["expect_heap_upd_B"] = double(MAXALIGN(SizeOfXLogRecord + 28 + 5 + row_length - 23));
    state.counters["expect_bt_ins_B"] = double(MAXALIGN(SizeOfXLogRecord + 18 + MAXALIGN(index_entry)));
    state.counters["fpi_B/row"] = b.fpi / rows;
    state.counters["bt_ins_B/row"] = b.btree_insert / rows;
    state.counters["bt_split_B/row"] = b.btree_split / rows;
    state.counters["commit_B/row"] = b.commit / rows;
    state.counters["other_B/row"] = b.other / rows;
    state.counters["heap_upd/row"] = b.heap_updates / rows;
    state.counters["bt_ins/row"] = b.btree_inserts / rows;
    state.counters["images/row"] = b.images / rows;
    state.counters["bt_splits"] = b.btree_splits / iterations;
}

/* Two totals timed in each iteration: their means per iteration and the ratio of the first to the second. */
void report_pair(benchmark::State &state, const char *first, double a, const char *second, double b, const char *ratio)
{
    double iterations = double(state.iterations());
    state.counters[first] = a / iterations;
    state.counters[second] = b / iterations;
    state.counters[ratio] = a / b;
}

void add(WalBreakdown &sum, const WalBreakdown &b)
{
    sum.records += b.records;
    sum.heap_update += b.heap_update;
    sum.fpi += b.fpi;
    sum.btree_insert += b.btree_insert;
    sum.btree_split += b.btree_split;
    sum.commit += b.commit;
    sum.other += b.other;
    sum.heap_updates += b.heap_updates;
    sum.btree_inserts += b.btree_inserts;
    sum.btree_splits += b.btree_splits;
    sum.images += b.images;
}

// Runs one timed update per iteration on a table loaded while the timer stops.
template <typename Update> void run_updates(benchmark::State &state, Update update)
{
    WalBreakdown sum;
    double wal = 0, written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string name = load_table();
        XLogRecPtr before = GetXLogInsertRecPtr();
        double written_before = bytes_written();
        state.ResumeTiming();
        update(name);
        state.PauseTiming();
        written += bytes_written() - written_before;
        XLogRecPtr after = GetXLogInsertRecPtr();
        wal += wal_distance(before, after);
        add(sum, read_wal(before, after));
        drop_table(name);
        state.ResumeTiming();
    }
    report(state, sum, wal, written, double(state.iterations()));
}

void BM_UpdateThroughExecutor(benchmark::State &state)
{
    run_updates(state, [](const std::string &name) { sql("UPDATE " + name + " SET k = k + 1"); });
}

// The same change by hand: heap_update of each row, its key into the index when not heap-only.
void update_loop(const std::string &name)
{
    StartTransactionCommand();
    Relation rel = heap_openrv(makeRangeVar(nullptr, pstrdup(name.c_str()), -1), RowExclusiveLock);
    List *indexes = RelationGetIndexList(rel);
    Relation index = index_open(linitial_oid(indexes), RowExclusiveLock);
    CommandId cid = GetCurrentCommandId(true);
    Snapshot snapshot = RegisterSnapshot(GetTransactionSnapshot());
    HeapScanDesc scan = heap_beginscan(rel, snapshot, 0, nullptr);
    TupleDesc desc = RelationGetDescr(rel);
    MemoryContext row_cxt = AllocSetContextCreate(CurrentMemoryContext, "update row", ALLOCSET_DEFAULT_SIZES);
    long updated = 0;
    while (HeapTuple old = heap_getnext(scan, ScanDirectionKind::Forward)) {
        MemoryContext saved = MemoryContextSwitchTo(row_cxt);
        Datum values[3];
        bool nulls[3];
        heap_deform_tuple(old, desc, values, nulls);
        values[1] = Int32GetDatum(DatumGetInt32(values[1]) + 1);
        HeapTuple tuple = heap_form_tuple(desc, values, nulls);
        ItemPointerData update_ctid;
        TransactionId update_xmax;
        if (heap_update(rel, &old->t_self, tuple, &update_ctid, &update_xmax, cid, InvalidSnapshot, true) !=
            HeapTupleMayBeUpdated)
            elog(ERROR, "the loop's update failed");
        if (!HeapTupleHeaderIsHeapOnly(tuple->t_data))
            (void) index_insert(index, &values[0], &nulls[0], &tuple->t_self, rel, UNIQUE_CHECK_YES);
        MemoryContextSwitchTo(saved);
        MemoryContextReset(row_cxt);
        updated++;
    }
    heap_endscan(scan);
    UnregisterSnapshot(snapshot);
    MemoryContextDelete(row_cxt);
    index_close(index, NoLock);
    heap_close(rel, NoLock);
    CommitTransactionCommand();
    if (updated != table_rows)
        elog(ERROR, "the loop updated %ld rows", updated);
}

void BM_UpdateHeapLoop(benchmark::State &state)
{
    run_updates(state, update_loop);
}

/*
 * Both in each iteration, each on a table of its own loaded the same way, in
 * turns (the executor first in even iterations, the loop first in odd ones):
 * executor_s and loop_s the mean times, ratio = executor / loop, the goal is
 * <= 1.2; the WAL counters are the executor's.
 */
void BM_UpdateAgainstHeapLoop(benchmark::State &state)
{
    WalBreakdown sum;
    double wal = 0, written = 0, executor = 0, loop = 0;
    int iteration = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int turn = 0; turn < 2; turn++) {
            bool through_executor = (turn + iteration) % 2 == 0;
            std::string name = load_table();
            XLogRecPtr before = GetXLogInsertRecPtr();
            double written_before = bytes_written();
            auto t0 = std::chrono::steady_clock::now();
            if (through_executor)
                sql("UPDATE " + name + " SET k = k + 1");
            else
                update_loop(name);
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (through_executor) {
                executor += seconds;
                written += bytes_written() - written_before;
                XLogRecPtr after = GetXLogInsertRecPtr();
                wal += wal_distance(before, after);
                add(sum, read_wal(before, after));
            } else {
                loop += seconds;
            }
            drop_table(name);
        }
        iteration++;
        state.ResumeTiming();
    }
    report(state, sum, wal, written, double(state.iterations()));
    report_pair(state, "executor_s", executor, "loop_s", loop, "ratio");
}

/*
 * The statement alone against a baseline it does not share its writes with:
 * on each table, loaded by inserts, then VACUUM ANALYZE and CHECKPOINT,
 * kScans scans computing k + 1 for every row (`SELECT sum(k + 1)`), then
 * `UPDATE t SET k = k + 1`. update_s and scan_s are the mean times, ratio =
 * update / scan, so that the figure of one run compares with another's on
 * a machine whose speed changed in between, and the same for this process's
 * CPU time (cpu_ratio); the WAL counters are the update's.
 */
constexpr int kScans = 5;

/* This process's CPU time so far: on a loaded machine it varies less than the elapsed time. */
double cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void BM_UpdateAgainstScan(benchmark::State &state)
{
    WalBreakdown sum;
    double wal = 0, written = 0, update = 0, scan = 0, update_cpu = 0, scan_cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string name = load_table();
        sql("VACUUM ANALYZE " + name);
        sql("CHECKPOINT");
        auto t0 = std::chrono::steady_clock::now();
        double c0 = cpu_seconds();
        for (int i = 0; i < kScans; i++)
            sql("SELECT sum(k + 1) FROM " + name);
        auto t1 = std::chrono::steady_clock::now();
        double c1 = cpu_seconds();
        XLogRecPtr before = GetXLogInsertRecPtr();
        double written_before = bytes_written();
        sql("UPDATE " + name + " SET k = k + 1");
        auto t2 = std::chrono::steady_clock::now();
        double c2 = cpu_seconds();
        scan_cpu += c1 - c0;
        update_cpu += c2 - c1;
        written += bytes_written() - written_before;
        XLogRecPtr after = GetXLogInsertRecPtr();
        wal += wal_distance(before, after);
        add(sum, read_wal(before, after));
        scan += std::chrono::duration<double>(t1 - t0).count();
        update += std::chrono::duration<double>(t2 - t1).count();
        drop_table(name);
        state.ResumeTiming();
    }
    report(state, sum, wal, written, double(state.iterations()));
    report_pair(state, "update_s", update, "scan_s", scan, "ratio");
    report_pair(state, "update_cpu_s", update_cpu, "scan_cpu_s", scan_cpu, "cpu_ratio");
}

BENCHMARK(BM_UpdateAgainstScan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UpdateAgainstHeapLoop)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_UpdateThroughExecutor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UpdateHeapLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    /* The process set up as the server's entry routine does, before anything allocates. */
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    const char *fsync_env = getenv("CORVEX_BENCH_FSYNC");
    bool durable = fsync_env != nullptr && strcmp(fsync_env, "1") == 0;
    if (const char *rows_env = getenv("CORVEX_BENCH_ROWS"); rows_env != nullptr && atoi(rows_env) > 0)
        table_rows = atoi(rows_env);
    try {
        Template1 db;
        BootRun run = RunStandAloneBackend(
            db.cluster(), "template1",
            [&] {
                if (MessageContext == nullptr)
                    MessageContext =
                        AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
                whereToSendOutput = DestNone;
                /* The switch to the server account made the process unreadable in /proc. */
                (void) prctl(PR_SET_DUMPABLE, 1);
                benchmark::Initialize(&argc, argv);
                benchmark::RunSpecifiedBenchmarks();
                benchmark::Shutdown();
            },
            [&] {
                if (durable)
                    SetConfigOption("fsync", "true", QXC_QXMASTER, GUC_SOURCE_COMMAND_LINE);
            });
        fputs(run.output.c_str(), stdout);
        return run.status;
    } catch (const std::exception &e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
