// qxlz compression and decompression throughput on text against zlib at
// level 1, the same input in the same run.
#include "corvex.h"

#include "utils/memutils.h"
#include "utils/qxlz.h"
#include "varatt.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Text-like input: words of a small vocabulary, as column values often are.
const std::string &input()
{
    static std::string s = [] {
        static const char *words[] = {"relation ", "tuple ", "the ", "index ", "of ", "page ", "buffer ",
                                      "scan ", "and ", "value ", "row ", "column ", "table ", "\n"};
        // The fixed seed yields the same text in each run, which keeps the compression ratios
        // comparable.
        std::mt19937 rng(42);
        std::string out;
        while (out.size() < 64 * 1024)
            out += words[rng() % 14];
        // The last word may run past 65,536 bytes; this cuts it to the exact size.
        out.resize(64 * 1024);
        return out;
    }();
    return s;
}

void BM_QxlzCompress(benchmark::State &state)
{
    const std::string &in = input();
    std::vector<char> out((size_t) QXLZ_MAX_OUTPUT((int32) in.size()));
    size_t compressed = 0;
    for (auto _ : state) {
        bool ok = qxlz_compress(in.data(), (int32) in.size(), (QxlzHeader *) out.data(), QXLZ_strategy_default);
        benchmark::DoNotOptimize(ok);
        // The compressor leaves the total size in the header of its output, and VARSIZE reads it
        // back.
        compressed = VARSIZE(out.data());
    }
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) in.size());
    // Compressed size over input size, so lower is better: 16,384 bytes from 65,536 give 0.25.
    state.counters["ratio"] = (double) compressed / (double) in.size();
}
BENCHMARK(BM_QxlzCompress);

void BM_ZlibCompressLevel1(benchmark::State &state)
{
    const std::string &in = input();
    std::vector<unsigned char> out(compressBound(in.size()));
    uLongf outlen = 0;
    for (auto _ : state) {
        // compress2 reads outlen as the buffer's capacity and overwrites it with the compressed
        // size. Without this reset the second iteration would offer only the space the first one
        // used.
        outlen = out.size();
        int rc = compress2(out.data(), &outlen, (const Bytef *) in.data(), in.size(), 1);
        benchmark::DoNotOptimize(rc);
    }
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) in.size());
    state.counters["ratio"] = (double) outlen / (double) in.size();
}
BENCHMARK(BM_ZlibCompressLevel1);

void BM_QxlzDecompress(benchmark::State &state)
{
    if (TopMemoryContext == nullptr)
        MemoryContextInit(); /* for the error report of a corrupt stream */
    const std::string &in = input();
    std::vector<char> packed((size_t) QXLZ_MAX_OUTPUT((int32) in.size()));
    // Compressed once before the loop, so only decompression is timed.
    qxlz_compress(in.data(), (int32) in.size(), (QxlzHeader *) packed.data(), QXLZ_strategy_default);
    std::string out(in.size(), '\0');
    for (auto _ : state) {
        // No output size is passed, so out must already have room for the whole original text.
        qxlz_decompress((const QxlzHeader *) packed.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // Counts uncompressed bytes, as the compression benchmarks do, so the rates of both directions
    // can be compared.
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) in.size());
}
BENCHMARK(BM_QxlzDecompress);

void BM_ZlibDecompress(benchmark::State &state)
{
    const std::string &in = input();
    std::vector<unsigned char> packed(compressBound(in.size()));
    uLongf packedlen = packed.size();
    compress2(packed.data(), &packedlen, (const Bytef *) in.data(), in.size(), 1);
    std::string out(in.size(), '\0');
    for (auto _ : state) {
        // Also both capacity and result: uncompress replaces it with the number of bytes written.
        uLongf outlen = out.size();
        int rc = uncompress((Bytef *) out.data(), &outlen, packed.data(), packedlen);
        benchmark::DoNotOptimize(rc);
    }
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) in.size());
}
BENCHMARK(BM_ZlibDecompress);

} // namespace

BENCHMARK_MAIN();
