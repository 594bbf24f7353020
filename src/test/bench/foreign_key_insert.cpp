// The cost of a foreign key on INSERT: 100000 rows in one transaction into a
// table whose column references a 10000-row parent, against the same INSERT
// into the same table without the key, in the same run. Each referencing row
// is checked against the parent's primary key (the index answers for the
// check query; types that differ would run the query through its cached plan).
//
// Run it as the server account from a directory on the disk to measure: the
// cluster is made under the current directory and removed at the end; the
// benchmarks run inside one stand-alone backend.
//
// CORVEX_BENCH_ITERATIONS=N runs each case N times exactly, so that a run
// under callgrind counts the same work every time.
#include "corvex.h"

#include "access/xact.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"

#include "template1_cluster.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace {

constexpr int kParentRows = 10000;
constexpr int kInsertRows = 100000;

int table_number = 0;

void run(const std::string &sql)
{
    exec_simple_query(sql.c_str());
}

void insert_rows(benchmark::State &state, bool with_key)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::string name = "child" + std::to_string(++table_number);
        run("CREATE TABLE " + name + " (a int4" + (with_key ? " REFERENCES parent" : "") + ")");
        state.ResumeTiming();
        run("INSERT INTO " + name + " SELECT g % " + std::to_string(kParentRows) + " + 1 FROM generate_series(1, " +
            std::to_string(kInsertRows) + ") g");
        state.PauseTiming();
        run("DROP TABLE " + name);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kInsertRows);
}

void BM_InsertWithForeignKey(benchmark::State &state)
{
    insert_rows(state, true);
}

void BM_InsertWithoutKey(benchmark::State &state)
{
    insert_rows(state, false);
}

void register_benchmarks()
{
    const char *fixed = getenv("CORVEX_BENCH_ITERATIONS");
    long iterations = fixed != nullptr ? strtol(fixed, nullptr, 10) : 0;
    const std::pair<const char *, void (*)(benchmark::State &)> cases[] = {
        {"BM_InsertWithoutKey", BM_InsertWithoutKey},
        {"BM_InsertWithForeignKey", BM_InsertWithForeignKey},
    };
    for (const auto &[name, fn] : cases) {
        benchmark::internal::Benchmark *b = benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond);
        if (iterations > 0)
            b->Iterations(iterations);
    }
}

} // namespace

int main(int argc, char **argv)
{
    MemoryContextInit();
    if (!bench_template1::make_cluster()) {
        fprintf(stderr, "could not make the cluster (see %s/boot.log)\n", bench_template1::cluster_dir.c_str());
        return 1;
    }
    bool ok = bench_template1::run_backend([&] {
        if (MessageContext == nullptr)
            MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
        whereToSendOutput = DestNone;
        run("CREATE TABLE parent (a int4 PRIMARY KEY)");
        run("INSERT INTO parent SELECT generate_series(1, " + std::to_string(kParentRows) + ")");
        register_benchmarks();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
    });
    if (!ok)
        fprintf(stderr, "the backend failed\n");
    std::string cmd = "rm -rf '" + bench_template1::cluster_dir + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", bench_template1::cluster_dir.c_str());
    return ok ? 0 : 1;
}
