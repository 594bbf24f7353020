// The WAL checksum over ranges of the sizes that WAL records carry: a record
// header's 28 bytes, short record bodies, and whole pages (full-page images),
// against the byte-at-a-time definition of the same function over the same
// bytes (the ratio is the speed-up of the table rounds and parallel chains),
// against the tables alone, without the carry-less passes that longer
// ranges take where the processor has them (the short pass from a few dozen
// bytes, the lane folding from 256), and against the paths a processor with
// PCLMULQDQ but without AVX-512 takes (128-bit lane folding from 256 bytes,
// its lanes taken apart with SSE4.2 or with AVX2; the tables below).
// Every range starts one byte past an aligned address, as record data may.
#include "corvex.h"

#include "port/crc32_fold.h"
#include "utils/qx_crc.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<unsigned char> input()
{
    std::vector<unsigned char> bytes(65536 + 1);
    uint32 x = 12345;
    for (unsigned char &b : bytes) {
        x = x * 1103515245u + 12345u;
        b = (unsigned char) (x >> 16);
    }
    return bytes;
}

void BM_Checksum(benchmark::State &state)
{
    std::vector<unsigned char> bytes = input();
    Size len = Size(state.range(0));
    uint32 crc = QX_CRC32_INIT;
    for (auto _ : state) {
        crc = qx_crc32_update(crc, bytes.data() + 1, len);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64(state.iterations()) * int64(len));
}

void BM_ChecksumTables(benchmark::State &state)
{
    qx_crc_detail::set_folding(false);
    BM_Checksum(state);
    qx_crc_detail::set_folding(true);
}

/* One of the paths a processor without AVX-512 takes, where this one can run it. */
void checksum_on_path(benchmark::State &state, qx_crc_detail::FoldPath path)
{
    if (!qx_crc_detail::set_fold_path(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    BM_Checksum(state);
    qx_crc_detail::set_folding(true);
}

void BM_ChecksumPclmul(benchmark::State &state)
{
    checksum_on_path(state, qx_crc_detail::FoldPath::Pclmul);
}

void BM_ChecksumPclmulAvx2(benchmark::State &state)
{
    checksum_on_path(state, qx_crc_detail::FoldPath::Avx2);
}

void BM_ChecksumBytewise(benchmark::State &state)
{
    std::vector<unsigned char> bytes = input();
    Size len = Size(state.range(0));
    uint32 crc = QX_CRC32_INIT;
    for (auto _ : state) {
        for (Size i = 0; i < len; i++)
            crc = qx_crc_detail::step(crc, bytes[i + 1]);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64(state.iterations()) * int64(len));
}

} // namespace

/* The same sizes for each routine (run with random interleaving and repetitions for ratios). */
void sizes(benchmark::internal::Benchmark *b)
{
    for (int64 len : {16, 28, 32, 40, 48, 64, 100, 200, 255, 256, 384, 512, 640, 1024, 2048, 8192, 65536})
        b->Arg(len);
}
BENCHMARK(BM_Checksum)->Apply(sizes);
BENCHMARK(BM_ChecksumTables)->Apply(sizes);
BENCHMARK(BM_ChecksumPclmul)->Apply(sizes);
BENCHMARK(BM_ChecksumPclmulAvx2)->Apply(sizes);
BENCHMARK(BM_ChecksumBytewise)->Arg(28)->Arg(64)->Arg(100)->Arg(200)->Arg(8192)->Arg(65536);

BENCHMARK_MAIN();
