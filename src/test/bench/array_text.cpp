// Array text input and output of a 1000-element integer array, against the
// element conversions alone (the reference: 1000 element input or output
// calls), and text comparison under "C" against memcmp of the same bytes.
#include "corvex.h"

#include "miscadmin.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/fmgrtab.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/qx_locale.h"
#include "utils/varlena.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int nelems = 1000;

// int4 when its conversions exist in this build, else oid (the same 4-byte layout).
Oid element_type()
{
    // The int4 pair is used only if its entry is both listed and implemented. Both reference
    // benchmarks repeat this choice when they pick a function number, so array and element runs
    // convert the same type.
    const BuiltinFunctionEntry *in = fmgr_isbuiltin(42);
    return in != nullptr && fmgr_builtin_is_implemented(in) ? INT4OID : OIDOID;
}

struct Setup {
    Setup()
    {
        MemoryContextInit();
        set_stack_base();
        MyProcPid = getpid();
        Array_nulls = true;
    }
};

const Setup &setup()
{
    // Built on the first call and shared by later ones, so the process is initialised once however
    // many benchmarks run.
    static Setup s;
    return s;
}

std::string literal()
{
    std::string s = "{";
    for (int i = 0; i < nelems; i++) {
        if (i > 0)
            s += ',';
        // Spreads the values over one to five digits: i = 1 gives 7919, i = 13 gives 102947 %
        // 100000 = 2947. The largest product, 999 * 7919 = 7911081, fits an int.
        s += std::to_string(i * 7919 % 100000);
    }
    return s + "}";
}

// Runs body in a context reset after every iteration.
template <typename F> void in_scratch(benchmark::State &state, F body)
{
    // Must come first: TopMemoryContext does not exist until MemoryContextInit has run.
    setup();
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench", ALLOCSET_DEFAULT_SIZES);
    MemoryContext old = MemoryContextSwitchTo(cxt);
    for (auto _ : state) {
        body();
        // Frees what body allocated, so memory does not grow with the iteration count. The reset
        // is timed, once per iteration, for arrays and references alike.
        MemoryContextReset(cxt);
    }
    // Leave the context before deleting it, or the current context would dangle.
    MemoryContextSwitchTo(old);
    MemoryContextDelete(cxt);
}

void BM_ArrayIn(benchmark::State &state)
{
    const std::string lit = literal();
    Oid elem = element_type();
    state.SetLabel(elem == INT4OID ? "int4" : "oid elements");
    in_scratch(state, [&] {
        benchmark::DoNotOptimize(DirectFunctionCall3(array_in, CStringGetDatum(lit.c_str()), ObjectIdGetDatum(elem),
                                                     Int32GetDatum(-1)));
    });
}

void BM_ElementInputReference(benchmark::State &state)
{
    std::vector<std::string> texts;
    for (int i = 0; i < nelems; i++)
        texts.push_back(std::to_string(i * 7919 % 100000));
    Oid elem = element_type();
    ResolvedFunction flinfo;
    setup();
    // Resolved once outside the loop, so the iterations time only the 1000 conversion calls.
    fmgr_info(elem == INT4OID ? 42 : 1798, &flinfo);
    in_scratch(state, [&] {
        for (const std::string &t : texts)
            benchmark::DoNotOptimize(InputFunctionCall(&flinfo, (char *) t.c_str(), elem, -1));
    });
}

void BM_ArrayOut(benchmark::State &state)
{
    setup();
    const std::string lit = literal();
    Oid elem = element_type();
    // Built before in_scratch switches contexts, so the per-iteration reset does not free the
    // array being printed.
    Datum arr = DirectFunctionCall3(array_in, CStringGetDatum(lit.c_str()), ObjectIdGetDatum(elem), Int32GetDatum(-1));
    in_scratch(state, [&] { benchmark::DoNotOptimize(DirectFunctionCall1(array_out, arr)); });
}

void BM_ElementOutputReference(benchmark::State &state)
{
    setup();
    Oid elem = element_type();
    ResolvedFunction flinfo;
    fmgr_info(elem == INT4OID ? 43 : 1799, &flinfo);
    in_scratch(state, [&] {
        for (int i = 0; i < nelems; i++)
            benchmark::DoNotOptimize(OutputFunctionCall(&flinfo, Int32GetDatum(i * 7919 % 100000)));
    });
}

// Two strings equal but for their last byte, of the benchmark's length.
std::pair<std::string, std::string> pair_of(size_t n)
{
    // n must be at least 1, since back() needs a last byte. For n = 8 the pair is "qqqqqqqa" and
    // "qqqqqqqb", so a comparison has to reach the end.
    std::string a(n, 'q'), b(n, 'q');
    a.back() = 'a';
    b.back() = 'b';
    return {a, b};
}

void BM_VarstrCmpC(benchmark::State &state)
{
    setup();
    auto [a, b] = pair_of((size_t) state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(varstr_cmp(a.data(), (int) a.size(), b.data(), (int) b.size(), C_COLLATION_OID));
}

void BM_MemcmpReference(benchmark::State &state)
{
    auto [a, b] = pair_of((size_t) state.range(0));
    for (auto _ : state) {
        // Keeps the compiler from computing the comparison once and reusing it, as neither string
        // changes in the loop.
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        int r = memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
        if (r == 0 && a.size() != b.size())
            r = a.size() < b.size() ? -1 : 1;
        benchmark::DoNotOptimize(r);
    }
}

BENCHMARK(BM_ArrayIn);
BENCHMARK(BM_ElementInputReference);
BENCHMARK(BM_ArrayOut);
BENCHMARK(BM_ElementOutputReference);
// The same lengths as the memcmp reference, so results pair up by size.
BENCHMARK(BM_VarstrCmpC)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(BM_MemcmpReference)->Arg(8)->Arg(64)->Arg(1024);

} // namespace

BENCHMARK_MAIN();
