// Large objects: lowrite of a 100 MB object in 8 kB pieces and loread of it
// back in 8 kB pieces, through the SQL functions in one transaction, against
// writing the same bytes to a file in 8 kB pieces and reading them back.
// The ratio is the cost of the page rows (2048-byte rows of qx_largeobject,
// their index and WAL, and the compression the row layer tries on rows of
// that width) over the file system's own; the argument picks bytes that
// compress well (0) or not at all (1).
//
// The benchmarks run in a stand-alone backend of a template1 booted for the
// run under the current directory (run it from a directory on the disk to
// measure); fsync is off in both, so that the CPU cost is compared.
//
// The file's bytes never leave the operating system's page cache, so the
// cluster by default gets a buffer pool that holds the object's rows and
// index too (--bench_shared_buffers=VALUE sets another size, 8MB being the
// server's default). With the second argument 1, what a running server's
// maintenance would do runs untimed before each iteration: VACUUM of the page
// rows' catalog, which removes the last object's dead rows, and CHECKPOINT,
// so that the WAL goes into recycled segments instead of new ones written as
// zeros first. Argument 0 leaves both out. One object is written, read and
// unlinked untimed before the benchmarks, so that the first of them does not
// pay alone for a new cluster's first use of its buffers and WAL.
#include "corvex.h"

#include "template1_backend_main.h"

#include "access/xact.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "storage/large_object.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"
#include "varatt.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr int kPiece = 8192;
constexpr int64 kTotal = 100LL * 1024 * 1024;

// Argument 0: bytes that repeat every 256 (the page rows compress well);
// 1: pseudo-random bytes (they do not, as most stored media do not).
std::vector<char> piece_bytes(int64 kind)
{
    std::vector<char> bytes(kPiece);
    uint32 x = 12345;
    for (int i = 0; i < kPiece; i++) {
        x = x * 1103515245u + 12345u;
        bytes[size_t(i)] = kind == 0 ? char(i * 7 + 3) : char(x >> 23);
    }
    return bytes;
}

/* One object written, read back and unlinked in one transaction; the bytes read. */
int64 write_read_unlink(const bytea *piece, MemoryContext call_cxt)
{
    StartTransactionCommand();
    PushActiveSnapshot(GetTransactionSnapshot());
    Oid loid = DatumGetObjectId(DirectFunctionCall1(lo_creat, Int32GetDatum(0)));
    int32 fd = DatumGetInt32(DirectFunctionCall2(lo_open, ObjectIdGetDatum(loid), Int32GetDatum(LO_MODE_WRITE)));
    for (int64 done = 0; done < kTotal; done += kPiece) {
        MemoryContext saved = MemoryContextSwitchTo(call_cxt);
        (void) DirectFunctionCall2(lowrite, Int32GetDatum(fd), PointerGetDatum(piece));
        MemoryContextSwitchTo(saved);
        MemoryContextReset(call_cxt);
    }
    (void) DirectFunctionCall3(lo_lseek, Int32GetDatum(fd), Int32GetDatum(0), Int32GetDatum(0));
    int64 read = 0;
    for (;;) {
        MemoryContext saved = MemoryContextSwitchTo(call_cxt);
        auto *got = reinterpret_cast<bytea *>(
            DatumGetPointer(DirectFunctionCall2(loread, Int32GetDatum(fd), Int32GetDatum(kPiece))));
        int64 n = VARSIZE(got) - VARHDRSZ;
        MemoryContextSwitchTo(saved);
        MemoryContextReset(call_cxt);
        if (n == 0)
            break;
        read += n;
    }
    (void) DirectFunctionCall1(lo_unlink, ObjectIdGetDatum(loid));
    PopActiveSnapshot();
    CommitTransactionCommand();
    return read;
}

bytea *piece_value(int64 kind)
{
    std::vector<char> bytes = piece_bytes(kind);
    auto *piece = static_cast<bytea *>(MemoryContextAlloc(TopMemoryContext, kPiece + VARHDRSZ));
    SET_VARSIZE(piece, kPiece + VARHDRSZ);
    memcpy(VARDATA(piece), bytes.data(), kPiece);
    return piece;
}

MemoryContext call_context()
{
    static MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "lo call", ALLOCSET_DEFAULT_SIZES);
    return cxt;
}

void BM_LargeObjectWriteRead(benchmark::State &state)
{
    bool maintained = state.range(1) != 0;
    bytea *piece = piece_value(state.range(0));
    for (auto _ : state) {
        if (maintained) {
            state.PauseTiming();
            bench_sql("VACUUM qx_largeobject");
            /* The second one lets all WAL before it be recycled. */
            bench_sql("CHECKPOINT");
            bench_sql("CHECKPOINT");
            state.ResumeTiming();
        }
        if (write_read_unlink(piece, call_context()) != kTotal)
            state.SkipWithError("the object read back has the wrong size");
    }
    state.SetBytesProcessed(int64(state.iterations()) * kTotal * 2);
}

void BM_FileWriteRead(benchmark::State &state)
{
    std::vector<char> bytes = piece_bytes(state.range(0));
    std::vector<char> back(kPiece);
    for (auto _ : state) {
        int fd = open("bench_large_object.data", O_CREAT | O_TRUNC | O_RDWR, 0600);
        if (fd < 0) {
            state.SkipWithError("cannot create the file");
            break;
        }
        for (int64 done = 0; done < kTotal; done += kPiece)
            if (write(fd, bytes.data(), kPiece) != kPiece)
                state.SkipWithError("short write");
        (void) lseek(fd, 0, SEEK_SET);
        int64 read_total = 0;
        for (ssize_t n; (n = read(fd, back.data(), kPiece)) > 0;)
            read_total += n;
        if (read_total != kTotal)
            state.SkipWithError("the file read back has the wrong size");
        close(fd);
        unlink("bench_large_object.data");
    }
    state.SetBytesProcessed(int64(state.iterations()) * kTotal * 2);
}

} // namespace

BENCHMARK(BM_LargeObjectWriteRead)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"random", "maintained"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_FileWriteRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    /* 100 MB of data are about 140 MB of page rows and index. */
    std::string buffers = "256MB";
    const std::string flag = "--bench_shared_buffers=";
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        if (std::string(argv[i]).rfind(flag, 0) == 0)
            buffers = argv[i] + flag.size();
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    /* Room among the recycled segments for an iteration's WAL (about 8 segments). */
    /*
     * One object first, untimed: the first benchmark would otherwise pay
     * alone for what a new cluster does once (touching the buffer pool's
     * memory for the first time, creating its first WAL segments).
     */
    return run_benchmarks_in_template1(
        argc, argv, [] { (void) write_read_unlink(piece_value(1), call_context()); },
        {{"shared_buffers", buffers}, {"checkpoint_segments", "8"}});
}
