// inet text input then output over a batch of mixed IPv4 and IPv6 values,
// against int8 text input then output of as many values in the same run.
// The figure is the ratio of the two batch times (goal: at most 3).
#include "corvex.h"

#include "fmgr.h"
#include "miscadmin.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kBatch = 100000;

void setup_once()
{
    static bool done = false;
    if (done)
        return;
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    done = true;
}

const std::vector<std::string> &inet_texts()
{
    static std::vector<std::string> texts = [] {
        std::mt19937 gen(7);
        auto rng = [&gen] { return (unsigned) gen(); };
        std::vector<std::string> v;
        char buf[64];
        for (int i = 0; i < kBatch; i++) {
            if (i % 2 == 0)
                snprintf(buf, sizeof(buf), "%u.%u.%u.%u/%u", rng() % 256, rng() % 256, rng() % 256, rng() % 256,
                         8 + rng() % 25);
            else
                snprintf(buf, sizeof(buf), "2001:db8:%x:%x::%x:%x/%u", rng() % 65536, rng() % 65536, rng() % 65536,
                         rng() % 65536, 32 + rng() % 97);
            v.emplace_back(buf);
        }
        return v;
    }();
    return texts;
}

const std::vector<std::string> &int8_texts()
{
    static std::vector<std::string> texts = [] {
        std::mt19937_64 rng(7);
        std::vector<std::string> v;
        for (int i = 0; i < kBatch; i++)
            v.push_back(std::to_string((int64) rng()));
        return v;
    }();
    return texts;
}

// One batch: read every text and print it again, in a context reset per batch.
void run_batch(benchmark::State &state, QxFunction in, QxFunction out, const std::vector<std::string> &texts)
{
    setup_once();
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench", ALLOCSET_DEFAULT_SIZES);
    MemoryContext old = MemoryContextSwitchTo(cxt);
    for (auto _ : state) {
        for (const std::string &t : texts) {
            Datum d = DirectFunctionCall1(in, CStringGetDatum(t.c_str()));
            benchmark::DoNotOptimize(DirectFunctionCall1(out, d));
        }
        MemoryContextReset(cxt);
    }
    state.SetItemsProcessed(state.iterations() * (int64) texts.size());
    MemoryContextSwitchTo(old);
    MemoryContextDelete(cxt);
}

void BM_Int8InOut(benchmark::State &state) { run_batch(state, int8in, int8out, int8_texts()); }
void BM_InetInOut(benchmark::State &state) { run_batch(state, inet_in, inet_out, inet_texts()); }

BENCHMARK(BM_Int8InOut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InetInOut)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
