// Ranked text search through the text-search index classes, each against a
// sequential scan of the same statement in the same run: over 1e5
// documents normalised by the Ispell en_us dictionary, the query
// `WHERE tsv @@ q ORDER BY ts_rank(tsv, q) DESC LIMIT 10` for a query that
// matches 0.5% of them, through the GIN index (goal: ratio <= 0.1) and
// through the GiST index (reported without a goal).
//
// The benchmarks run in a stand-alone backend of a template1 booted for the
// run under the current directory (run it as the server account from a
// directory on the disk to measure).
#include "corvex.h"

#include "template1_backend_main.h"

#include "tcop/tcopprot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>

namespace {

using clock_type = std::chrono::steady_clock;
using ms = std::chrono::duration<double, std::milli>;

void sql(const std::string &text) { exec_simple_query(text.c_str()); }

ms timed(const std::string &text)
{
    auto t0 = clock_type::now();
    sql(text);
    return clock_type::now() - t0;
}

/* Every document carries one of 200 tags: each tag matches 0.5% of them. */
void ranked_against_seqscan(benchmark::State &state, const char *index_ddl)
{
    sql(index_ddl);
    sql("ANALYZE docs");
    std::mt19937 gen(20261231u);
    ms index{0}, seq{0};
    for (auto _ : state) {
        std::string tag = "'tag" + std::to_string(gen() % 200) + "'::tsquery";
        std::string q = "SELECT id FROM docs WHERE tsv @@ " + tag + " ORDER BY ts_rank(tsv, " + tag + ") DESC LIMIT 10";
        index += timed(q);
        sql("SET enable_bitmapscan = off");
        sql("SET enable_indexscan = off");
        seq += timed(q);
        sql("RESET enable_bitmapscan");
        sql("RESET enable_indexscan");
    }
    sql("DROP INDEX docs_tsv");
    double n = double(state.iterations());
    state.counters["index_ms"] = index.count() / n;
    state.counters["seq_ms"] = seq.count() / n;
    state.counters["ratio"] = index.count() / seq.count();
}

void BM_RankedSearchGinAgainstSeqScan(benchmark::State &state)
{
    ranked_against_seqscan(state, "CREATE INDEX docs_tsv ON docs USING gin (tsv)");
}

void BM_RankedSearchGistAgainstSeqScan(benchmark::State &state)
{
    ranked_against_seqscan(state, "CREATE INDEX docs_tsv ON docs USING gist (tsv)");
}

BENCHMARK(BM_RankedSearchGinAgainstSeqScan)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RankedSearchGistAgainstSeqScan)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {
        sql("SET maintenance_work_mem = '256MB'");
        sql("CREATE TEXT SEARCH DICTIONARY en_ispell (TEMPLATE = ispell, DictFile = en_us, AffFile = en_us, "
            "StopWords = english)");
        sql("CREATE TEXT SEARCH CONFIGURATION en (COPY = simple)");
        sql("ALTER TEXT SEARCH CONFIGURATION en ALTER MAPPING FOR asciiword, word WITH en_ispell, simple");
        sql("CREATE TABLE docs (id int, title text, body text, tsv tsvector)");
        sql("INSERT INTO docs (id, title, body) SELECT i, 'Document ' || i::text || ' on ' || w[1 + i % 12], "
            "w[1 + i % 12] || ' ' || w[1 + (i / 12) % 12] || ' ' || w[1 + (i / 144) % 12] || ' and ' || "
            "w[1 + (i * 7) % 12] || ' with tag' || (i % 200)::text "
            "FROM generate_series(1, 100000) AS i, (SELECT ARRAY['cats', 'dogs', 'skies', 'support', 'supper', "
            "'birds', 'trees', 'fishing', 'houses', 'rivers', 'stones', 'clouds'] AS w) AS words");
        sql("UPDATE docs SET tsv = setweight(to_tsvector('en', title), 'A') || to_tsvector('en', body)");
        sql("VACUUM ANALYZE docs");
    });
}
