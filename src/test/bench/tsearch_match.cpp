// Matching stored documents against a query against reading their lengths
// over the same rows in the same run: `SELECT count(*) FROM docs WHERE tsv
// @@ 'w1 & w2'` and `SELECT count(length(tsv)) FROM docs` over 1e5 stored
// documents of 100 lexemes each (both scan and expand every document). The
// goal is a ratio of at most 2.
//
// The benchmarks run in a stand-alone backend of a template1 booted for the
// run under the current directory (run it as the server account).
#include "corvex.h"

#include "template1_backend_main.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void load_table()
{
    /* 100 distinct lexemes of 1000 per document, with positions, so w1 and w2 meet in some rows. */
    load_table_once("docs", "tsv tsvector",
                    "SELECT (SELECT string_agg('w' || ((g * 37 + h * 11) % 1000)::text || ':' || h::text, ' ') "
                    "FROM generate_series(1, 100) h)::tsvector FROM generate_series(1, 100000) g");
}

void BM_MatchQuery(benchmark::State &state)
{
    load_table();
    for (auto _ : state)
        bench_sql("SELECT count(*) FROM docs WHERE tsv @@ 'w1 & w2'");
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_MatchQuery)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DocumentLength(benchmark::State &state)
{
    load_table();
    for (auto _ : state)
        bench_sql("SELECT count(length(tsv)) FROM docs");
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_DocumentLength)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {});
}
