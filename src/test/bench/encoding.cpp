// UTF-8 verification throughput: plain ASCII text (the fast path) and mixed
// text with two-, three- and four-byte characters among ASCII words.
#include "corvex.h"

#include "mb/qx_wchar.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr size_t text_size = 1 << 20;

std::string make_ascii_text()
{
    const std::string line = "The quick brown fox jumps over the lazy dog; 0123456789.\n";
    std::string s;
    while (s.size() < text_size)
        s += line;
    s.resize(text_size);
    return s;
}

std::string make_mixed_text()
{
    // about half the bytes belong to multibyte characters
    const std::string line = "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E text "
                             "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
                             "\xF0\x9F\x98\x80 end.\n";
    std::string s;
    while (s.size() + line.size() <= text_size)
        s += line;
    return s;
}

void run(benchmark::State &state, const std::string &text)
{
    for (auto _ : state) {
        int32 n = qx_verify_mbstr_len(QX_UTF8, text.data(), (int32) text.size(), true);
        benchmark::DoNotOptimize(n);
        if (n < 0)
            state.SkipWithError("text did not verify");
    }
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) text.size());
}

void BM_VerifyUtf8Ascii(benchmark::State &state)
{
    static const std::string text = make_ascii_text();
    run(state, text);
}
BENCHMARK(BM_VerifyUtf8Ascii);

void BM_VerifyUtf8Mixed(benchmark::State &state)
{
    static const std::string text = make_mixed_text();
    run(state, text);
}
BENCHMARK(BM_VerifyUtf8Mixed);

} // namespace

BENCHMARK_MAIN();
