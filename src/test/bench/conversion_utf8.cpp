// UTF8 to SJIS through the mapping tables over 10 MB of Japanese text,
// against UTF8 to LATIN1 (computed, no table) over as many bytes of
// LATIN1-range text, in one run so that the ratio holds on one machine.
// Both call the module procedures as the conversion machinery does, so the
// ratio is that of the conversions alone: convert_to adds the same
// verification and copying to both sides (its goal is a ratio of at most 4).
#include "corvex.h"

#include "fmgr.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "utils/dfmgr.h"
#include "utils/memutils.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr size_t text_size = 10 << 20;

std::string repeat_to_size(const std::string &line)
{
    std::string s;
    while (s.size() + line.size() <= text_size)
        s += line;
    return s;
}

void run(benchmark::State &state, const char *module, const char *symbol, EncodingId dest,
         const std::string &text)
{
    static bool initialized = false;
    if (!initialized) {
        MemoryContextInit();
        set_stack_base();
        initialized = true;
    }
    auto fn = (QxFunction) load_external_function(module, symbol, true, nullptr);
    std::vector<unsigned char> buf(text.size() * 4 + 1);
    for (auto _ : state) {
        DirectFunctionCall5Coll(fn, InvalidOid, Int32GetDatum(QX_UTF8), Int32GetDatum(dest),
                                CStringGetDatum(text.data()), PointerGetDatum(buf.data()),
                                Int32GetDatum((int32) text.size()));
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) text.size());
}

void BM_Utf8ToSjis(benchmark::State &state)
{
    // Kanji, hiragana, katakana and punctuation, a few ASCII bytes per line.
    static const std::string text = repeat_to_size(
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x96\x87\xe7\xab\xa0\xe3\x82\x92"
        "\xe5\xa4\x89\xe6\x8f\x9b\xe3\x81\x99\xe3\x82\x8b\xe3\x80\x82\xe3\x82\xab\xe3\x82\xbf"
        "\xe3\x82\xab\xe3\x83\x8a\xe3\x81\xa8\xe6\xbc\xa2\xe5\xad\x97 2024\xe5\xb9\xb4\n");
    run(state, UTF8_SJIS_CONV_MODULE, "utf8_to_sjis", QX_SJIS, text);
}
BENCHMARK(BM_Utf8ToSjis)->Unit(benchmark::kMillisecond);

void BM_Utf8ToLatin1(benchmark::State &state)
{
    static const std::string text = repeat_to_size(
        "caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9\x65 \xc3\xa0 la fran\xc3\xa7\x61ise, "
        "\xc3\xb1\xc3\xbc\xc3\xb6\xc3\x9f\xc3\xa5\xc3\xb8\n");
    run(state, UTF8_LATIN1_CONV_MODULE, "utf8_to_iso8859_1", QX_LATIN1, text);
}
BENCHMARK(BM_Utf8ToLatin1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
