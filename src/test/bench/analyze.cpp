// Statement analysis and rewriting of a three-table join read through a
// view, against the raw parse of the same statement in the same run; the
// ratio is what analysis and rewriting cost per unit of raw parsing.
//
// Run it as the server account from a directory on the disk to measure: the
// cluster is made under the current directory and removed at the end; the
// benchmarks run inside one stand-alone backend.
#include "corvex.h"

#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteHandler.h"
#include "utils/memutils.h"

#include "../unit/support/analysis_schema.h"
#include "template1_cluster.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The view joins the three tables; the statement reads it.
const char *const view_query =
    "SELECT o.id, c.name, l.qty, l.price FROM orders o JOIN customers c ON c.id = o.customer "
    "JOIN lines l ON l.order_id = o.id";
const char *const statement =
    "SELECT id, name, sum(qty * price) AS total FROM order_lines WHERE id > 10 AND name <> 'x' "
    "GROUP BY id, name ORDER BY total DESC LIMIT 20";

void make_schema()
{
    analysis_table("orders", {{"id", INT4OID}, {"customer", INT4OID}});
    analysis_table("customers", {{"id", INT4OID}, {"name", TEXTOID}});
    analysis_table("lines", {{"order_id", INT4OID}, {"qty", INT4OID}, {"price", NUMERICOID}});
    analysis_view("order_lines", view_query);
}

void BM_RawParse(benchmark::State &state)
{
    MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench raw", ALLOCSET_DEFAULT_SIZES);
    for (auto _ : state) {
        MemoryContext old = MemoryContextSwitchTo(cxt);
        benchmark::DoNotOptimize(raw_parser(statement));
        MemoryContextSwitchTo(old);
        MemoryContextReset(cxt);
    }
}

// The raw statement, parsed once outside the measured loops; each loop analyses a copy.
void analyse_loop(benchmark::State &state, bool rewrite)
{
    MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench analysis", ALLOCSET_DEFAULT_SIZES);
    Node *raw = (Node *) linitial(raw_parser(statement));
    for (auto _ : state) {
        MemoryContext old = MemoryContextSwitchTo(cxt);
        Query *q = parse_analyze((Node *) copyObject(raw), statement, nullptr, 0);
        benchmark::DoNotOptimize(rewrite ? QueryRewrite(q) : list_make1(q));
        MemoryContextSwitchTo(old);
        MemoryContextReset(cxt);
    }
}

void BM_Analyse(benchmark::State &state)
{
    analyse_loop(state, false);
}

void BM_AnalyseAndRewrite(benchmark::State &state)
{
    analyse_loop(state, true);
}

BENCHMARK(BM_RawParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Analyse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalyseAndRewrite)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    MemoryContextInit();
    if (!bench_template1::make_cluster()) {
        fprintf(stderr, "could not make the cluster (see %s/boot.log)\n", bench_template1::cluster_dir.c_str());
        return 1;
    }
    bool ok = bench_template1::run_backend([&] {
        StartTransactionCommand();
        make_schema();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        AbortCurrentTransaction();
    });
    if (!ok)
        fprintf(stderr, "the backend failed\n");
    std::string cmd = "rm -rf '" + bench_template1::cluster_dir + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", bench_template1::cluster_dir.c_str());
    return ok ? 0 : 1;
}
