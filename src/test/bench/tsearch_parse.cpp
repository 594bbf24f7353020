// Cutting texts into tokens with the default parser against lower-casing the
// same texts in the same run: the tokens of every text counted (the set
// function in the select list, as a function in FROM cannot read the row
// beside it) and `SELECT sum(length(lower(body))) FROM docs` over 1e4 texts of
// about 1 KB of generated words, some with letters outside ASCII (both read
// every character of every text). The goal is a ratio of at most 5.
// Beside them: to_tsvector of the same texts against lower (goal 10x), and
// ts_headline of 1e3 of them for a two-word query each matches against
// to_tsvector of those texts (goal 3x).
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
    /* 150 words of 3 to 9 letters per text, every fifth with an accented letter, some numbers and hyphens. */
    load_table_once("docs", "body text",
                    "SELECT (SELECT string_agg(CASE WHEN h % 5 = 0 THEN 'caf\u00e9' || (g % 7)::text "
                    "WHEN h % 11 = 0 THEN (g * h)::text WHEN h % 13 = 0 THEN 'well-known' "
                    "ELSE substr('lorem ipsum dolor sitamet consectetur adipiscing elitsed', "
                    "1 + (g * h) % 40, 3 + (g + h) % 7) "
                    "END, ' ') FROM generate_series(1, 150) h) FROM generate_series(1, 10000) g");
}

void BM_ParseTexts(benchmark::State &state)
{
    load_table();
    for (auto _ : state)
        bench_sql("SELECT count(*) FROM (SELECT ts_parse('default', body) FROM docs) AS tokens");
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ParseTexts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LowerTexts(benchmark::State &state)
{
    load_table();
    for (auto _ : state)
        bench_sql("SELECT sum(length(lower(body))) FROM docs");
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_LowerTexts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ToTsvectorTexts(benchmark::State &state)
{
    load_table();
    for (auto _ : state)
        bench_sql("SELECT sum(length(to_tsvector('simple', body))) FROM docs");
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ToTsvectorTexts)->Unit(benchmark::kMillisecond)->Iterations(3);

/* Headlines of 1e3 texts for a two-word query each matches, against their documents. */
void BM_HeadlineThousand(benchmark::State &state)
{
    load_table();
    for (auto _ : state)
        bench_sql("SELECT sum(length(ts_headline('simple', body, to_tsquery('simple', 'well & known')))) "
            "FROM (SELECT body FROM docs LIMIT 1000) d");
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_HeadlineThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ToTsvectorThousand(benchmark::State &state)
{
    load_table();
    for (auto _ : state)
        bench_sql("SELECT sum(length(to_tsvector('simple', body))) FROM (SELECT body FROM docs LIMIT 1000) d");
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ToTsvectorThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {});
}
