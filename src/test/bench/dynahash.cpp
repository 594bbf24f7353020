// DynaHashTable against std::unordered_map: inserting and looking up 1e6
// integer keys (32-bit keys hashed by oid_hash, 8-byte entries). The map is
// measured with its default (identity) hash and with the table's hash, since
// the identity hash of these keys favours the map's memory access pattern.
#include "corvex.h"

#include "access/hash.h"
#include "miscadmin.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Times building and probing a hash table of one million entries, once with the backend's table
// and once with the standard map under two hash functions. All benchmarks share one key vector,
// built on first use. The insert benchmarks build a new container in each iteration, while the
// lookup ones fill it once before timing starts and probe it in a second order.
constexpr uint32 key_count = 1000000;

// make_table passes the sizes but no key offset, so key has to stay the first member.
struct IntEntry {
    uint32 key;
    uint32 value;
};

const std::vector<uint32> &keys()
{
    // Multiplying by an odd constant modulo 2^32 maps distinct inputs to distinct outputs, so no
    // key repeats: 1 gives 2654435761 and 2 wraps round to 1013904226. The fixed seed gives every
    // run the same order.
    static std::vector<uint32> k = [] {
        std::vector<uint32> v(key_count);
        std::iota(v.begin(), v.end(), 0u);
        // Spread the keys over the 32-bit range, in random order.
        for (auto &x : v)
            x = x * 2654435761u;
        std::shuffle(v.begin(), v.end(), std::mt19937(42));
        return v;
    }();
    return k;
}

struct TableHash {
    size_t operator()(uint32 v) const { return hash_uint32(v); }
};

DynaHashTable *make_table()
{
    // The flags tell hash_create which control fields are filled in. The table starts with a size
    // hint of 256, far below the key count, so the insert benchmark includes the cost of growth,
    // as it does for the map, which starts with no reservation.
    DynaHashControl ctl{};
    ctl.key_size = sizeof(uint32);
    ctl.entry_size = sizeof(IntEntry);
    ctl.hash = oid_hash;
    return hash_create("bench", 256, &ctl, HT_SIZES | HT_HASHFUNC);
}

void BM_DynaHashInsert(benchmark::State &state)
{
    const auto &k = keys();
    for (auto _ : state) {
        DynaHashTable *t = make_table();
        for (uint32 key : k) {
            auto e = static_cast<IntEntry *>(hash_search(t, &key, HT_INSERT, nullptr));
            e->value = key;
        }
        benchmark::DoNotOptimize(hash_get_num_entries(t));
        // Freeing a million entries is kept out of the insert time.
        state.PauseTiming();
        hash_destroy(t);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * key_count);
}

template <typename Hash>
void BM_UnorderedMapInsert(benchmark::State &state)
{
    const auto &k = keys();
    for (auto _ : state) {
        // Allocated with new so that the delete can sit between PauseTiming and ResumeTiming; a
        // local map would be destroyed at the end of the loop body, with the clock running again.
        auto *m = new std::unordered_map<uint32, uint32, Hash>();
        for (uint32 key : k)
            (*m)[key] = key;
        benchmark::DoNotOptimize(m->size());
        state.PauseTiming();
        delete m;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * key_count);
}

void BM_DynaHashLookup(benchmark::State &state)
{
    const auto &k = keys();
    DynaHashTable *t = make_table();
    for (uint32 key : k)
        static_cast<IntEntry *>(hash_search(t, &key, HT_INSERT, nullptr))->value = key;
    // A different seed makes the probe order differ from the insertion order, so lookups do not
    // simply walk entries in the order they were created.
    std::vector<uint32> probe(k);
    std::shuffle(probe.begin(), probe.end(), std::mt19937(7));
    for (auto _ : state) {
        uint64 sum = 0;
        // Each probed key was inserted above, so the result is used without a null check. Summing
        // the values forces each entry to be read, and a million 32-bit values fit easily in 64
        // bits.
        for (uint32 key : probe)
            sum += static_cast<IntEntry *>(hash_search(t, &key, HT_LOOKUP, nullptr))->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * key_count);
    hash_destroy(t);
}

template <typename Hash>
void BM_UnorderedMapLookup(benchmark::State &state)
{
    const auto &k = keys();
    std::unordered_map<uint32, uint32, Hash> m;
    for (uint32 key : k)
        m[key] = key;
    std::vector<uint32> probe(k);
    std::shuffle(probe.begin(), probe.end(), std::mt19937(7));
    for (auto _ : state) {
        uint64 sum = 0;
        for (uint32 key : probe)
            sum += m.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * key_count);
}

BENCHMARK(BM_DynaHashInsert)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_UnorderedMapInsert, std::hash<uint32>)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_UnorderedMapInsert, TableHash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynaHashLookup)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_UnorderedMapLookup, std::hash<uint32>)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_UnorderedMapLookup, TableHash)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The tables need the memory contexts to exist before any benchmark runs, hence a handwritten
    // main instead of BENCHMARK_MAIN.
    MemoryContextInit();
    set_stack_base();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
