// Documents of the english configuration (the Snowball english stemmer and
// its stop words) against the simple configuration, over the same 10 MB of
// English words: `SELECT sum(length(to_tsvector(cfg, body))) FROM docs` over
// 1e4 texts of about 1 KB. The goal is a ratio of at most 3.
//
// The benchmarks run in a stand-alone backend of a template1 booted for the
// run under the current directory (run it as the server account); the
// stemming template is declared as mkcluster's dictionary script does.
#include "corvex.h"

#include "template1_backend_main.h"

#include "miscadmin.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

void load_table()
{
    /* About 122 words a text (10 MB in all), from inflected English words and stop words, picked by a fixed sequence. */
    load_table_once("docs", "body text",
                    "SELECT (SELECT string_agg(w[1 + (g * 7919 + h * 104729) % array_length(w, 1)], ' ') "
                    "FROM generate_series(1, 122) h) FROM generate_series(1, 10000) g, "
                    "(SELECT ARRAY['the', 'running', 'runners', 'connection', 'connected', 'happily', "
                    "'studies', 'studying', 'was', 'generalizations', 'operational', 'of', 'and', 'databases', "
                    "'indexing', 'searched', 'queries', 'relational', 'transactions', 'in', 'a', 'committed', "
                    "'replicated', 'servers', 'is', 'documents', 'stemming', 'words', 'their', 'meaningful', "
                    "'hopefully', 'computations', 'to', 'quickly', 'reading'] AS w) AS words");
}

void BM_EnglishTexts(benchmark::State &state)
{
    load_table();
    for (auto _ : state)
        bench_sql("SELECT sum(length(to_tsvector('english', body))) FROM docs");
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_EnglishTexts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SimpleTexts(benchmark::State &state)
{
    load_table();
    for (auto _ : state)
        bench_sql("SELECT sum(length(to_tsvector('simple', body))) FROM docs");
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_SimpleTexts)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {
        /* The module is in the build tree's module directory, not beside this program. */
        strncpy(pkglib_path, BENCH_PKGLIBDIR, MAXQXPATH - 1);
        bench_sql("CREATE FUNCTION dsnowball_init(internal) RETURNS internal AS '$libdir/stemdict', 'dsnowball_init' "
            "LANGUAGE C STRICT");
        bench_sql("CREATE FUNCTION dsnowball_lexize(internal, internal, internal, internal) RETURNS internal "
            "AS '$libdir/stemdict', 'dsnowball_lexize' LANGUAGE C STRICT");
        bench_sql("CREATE TEXT SEARCH TEMPLATE snowball (INIT = dsnowball_init, LEXIZE = dsnowball_lexize)");
        bench_sql("CREATE TEXT SEARCH DICTIONARY english_stem (TEMPLATE = snowball, Language = english, StopWords = english)");
        bench_sql("CREATE TEXT SEARCH CONFIGURATION english (PARSER = default)");
        bench_sql("ALTER TEXT SEARCH CONFIGURATION english ADD MAPPING FOR asciiword, word, asciihword, hword, "
            "hword_asciipart, hword_part WITH english_stem");
        bench_sql("ALTER TEXT SEARCH CONFIGURATION english ADD MAPPING FOR numword, numhword, hword_numpart, email, url, "
            "host, sfloat, version, url_path, file, float, int, uint WITH simple");
    });
}
