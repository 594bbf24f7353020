// The regular-expression match operator against LIKE and std::regex on the
// same data: `~ 'b[a-z]+7'` over kTexts texts of 40 characters (the SQL
// function, through the compiled-pattern cache), `LIKE '%b%7%'` on the same
// texts, and std::regex_search (ECMAScript) on the same strings. The goal:
// not slower than std::regex. And the cost of compiling a pattern that ends
// with "nfa has too many states" against compiling "abc", to show the
// compile bounded. And compiling a literal of 20000 x case-sensitively
// against case-insensitively (x and X share a colour there): the goal, the
// case-insensitive form within a few times the case-sensitive one. The ratios
// are read off the times of one run: the operator against std::regex, the
// refused compile against "abc", and the two literal compiles.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "regex/regex.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/varlena.h"

#include <benchmark/benchmark.h>

#include <regex>
#include <string>
#include <vector>

namespace {

constexpr int kTexts = 100000;
constexpr int kWidth = 40;

struct Data {
    std::vector<std::string> strings;
    std::vector<Datum> texts;
    Data()
    {
        unsigned seed = 12345;
        for (int i = 0; i < kTexts; i++) {
            std::string s(kWidth, ' ');
            for (char &c : s) {
                seed = seed * 1103515245 + 12345;
                unsigned r = (seed >> 16) % 40;
                c = r < 26 ? (char) ('a' + r) : r < 36 ? (char) ('0' + r - 26) : ' ';
            }
            strings.push_back(s);
            texts.push_back(PointerGetDatum(cstring_to_text(s.c_str())));
        }
    }
};

Data &data()
{
    static Data d;
    return d;
}


void BM_StdRegexSearch(benchmark::State &state)
{
    Data &d = data();
    std::regex re("b[a-z]+7", std::regex::ECMAScript);
    long hits = 0;
    for (auto _ : state)
        for (const std::string &s : d.strings)
            hits += std::regex_search(s, re) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
    state.counters["hits_per_pass"] = (double) hits / (double) state.iterations();
}

void BM_RegexOperator(benchmark::State &state)
{
    Data &d = data();
    Datum pattern = PointerGetDatum(cstring_to_text("b[a-z]+7"));
    long hits = 0;
    for (auto _ : state)
        for (Datum t : d.texts)
            hits += DatumGetBool(DirectFunctionCall2Coll(textregexeq, C_COLLATION_OID, t, pattern)) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
    state.counters["hits_per_pass"] = (double) hits / (double) state.iterations();
}

void BM_LikeOperator(benchmark::State &state)
{
    Data &d = data();
    Datum pattern = PointerGetDatum(cstring_to_text("%b%7%"));
    long hits = 0;
    for (auto _ : state)
        for (Datum t : d.texts)
            hits += DatumGetBool(DirectFunctionCall2Coll(textlike, C_COLLATION_OID, t, pattern)) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
    state.counters["hits_per_pass"] = (double) hits / (double) state.iterations();
}

int compile(const char *pattern, int flags = QX_REG_ADVANCED)
{
    std::vector<qx_wchar> w(pattern, pattern + strlen(pattern));
    CompiledRegex re;
    int rc = qx_regcomp(&re, w.data(), w.size(), flags, C_COLLATION_OID);
    qx_regfree(&re);
    return rc;
}

void BM_CompileAbc(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(compile("abc"));
}

void BM_CompileTooManyStates(benchmark::State &state)
{
    int rc = 0;
    for (auto _ : state)
        rc = compile("((a{200}){200}){200}");
    if (rc != QX_REG_ETOOBIG)
        state.SkipWithError("the compile did not end with too many states");
}

// Argument 0: the length; argument 1: 1 for case-insensitive.
void BM_CompileLongLiteral(benchmark::State &state)
{
    std::string pattern((size_t) state.range(0), 'x');
    int flags = QX_REG_ADVANCED | (state.range(1) != 0 ? QX_REG_ICASE : 0);
    int rc = 0;
    for (auto _ : state)
        rc = compile(pattern.c_str(), flags);
    if (rc != QX_REG_OKAY)
        state.SkipWithError("the literal did not compile");
}

BENCHMARK(BM_StdRegexSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexOperator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LikeOperator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileAbc)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompileTooManyStates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileLongLiteral)->Args({20000, 0})->Args({20000, 1})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    MemoryContextInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
