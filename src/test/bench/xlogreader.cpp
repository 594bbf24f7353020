// Sequential WAL reading: one full segment of 100-byte records read back
// with every check (page headers, lengths, links, checksums), against read()
// of the same file in 8 kB pages (the floor: the reader reads each page once)
// and against the checksum alone over the same bytes.
//
// Run it from a directory on the disk to measure (the segment is written
// under the current directory and removed at the end).
#include "corvex.h"

#include "access/xlogreader.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "utils/memutils.h"

#include "../unit/xlogreader/wal_image.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

constexpr uint32 kRecordData = 100 - SizeOfXLogRecord;
walimage::Bytes segment;
XLogRecPtr first;

void BM_ReadRecords(benchmark::State &state)
{
    long records = 0;
    for (auto _ : state) {
        walimage::ReaderSetup setup;
        XLogRecPtr p = first;
        for (XLogRecordHeader *rec = ReadRecord(&p, LOG, false); rec != nullptr; rec = ReadRecord(nullptr, LOG, false))
            records++;
    }
    state.SetBytesProcessed(int64(state.iterations()) * int64(XLogSegSize));
    state.counters["records"] = double(records) / double(state.iterations());
}

void BM_ReadPages(benchmark::State &state)
{
    char page[XLOG_BLCKSZ];
    for (auto _ : state) {
        int fd = open("qx_xlog/000000010000000000000001", O_RDONLY);
        while (read(fd, page, sizeof(page)) == ssize_t(sizeof(page)))
            benchmark::DoNotOptimize(page[0]);
        close(fd);
    }
    state.SetBytesProcessed(int64(state.iterations()) * int64(XLogSegSize));
}

void BM_ChecksumOnly(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(qx_crc32_final(qx_crc32_update(QX_CRC32_INIT, segment.data(), segment.size())));
    state.SetBytesProcessed(int64(state.iterations()) * int64(XLogSegSize));
}

BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ReadPages)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ChecksumOnly)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    InitFileAccess();
    /* The end of the segment's records is a LOG line per pass: keep it quiet. */
    log_min_messages = FATAL;

    char tmpl[] = "corvex_bench_walread_XXXXXX";
    if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0)
        return 1;
    walimage::SegmentBuilder b;
    first = b.add_bytes(kRecordData);
    while (b.position().xrecoff < 2 * XLogSegSize - 2 * XLOG_BLCKSZ)
        b.add_bytes(kRecordData);
    segment = b.bytes();
    segment.resize(XLogSegSize);
    walimage::install_segment(segment, 0, 1);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (chdir("..") != 0)
        return 1;
    std::string cmd = std::string("rm -rf '") + tmpl + "'";
    return system(cmd.c_str()) == 0 ? 0 : 1;
}
