// Expression analysis of a 20-item select list on template1's catalogs
// (operators, casts, functions, CASE, IN lists, rows, arrays), against the
// raw parse of the same statement in the same run; the ratio is what
// analysis costs per unit of raw parsing.
//
// Run it as the server account from a directory on the disk to measure: the
// cluster is made under the current directory and removed at the end; the
// benchmarks run inside one stand-alone backend.
#include "corvex.h"

#include "access/xact.h"
#include "parser/parse_expr.h"
#include "parser/parse_node.h"
#include "parser/parser.h"
#include "utils/memutils.h"

#include "template1_cluster.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char *const statement =
    "SELECT 1 + 2, 3 * 4 - 5, 'abc'::varchar(2), CAST(1.5 AS int4), 7 IN (1, 2, 3, 4), "
    "ROW(1, 'a'), ARRAY[1, 2, 3], CASE WHEN 1 < 2 THEN 'x' ELSE 'y' END, COALESCE(NULL, 1, 2), "
    "GREATEST(1, 2.5), NULLIF(1, 2), 1 IS DISTINCT FROM 2, NOT (1 = 2), (1, 2) < (3, 4), "
    "2 = ANY (ARRAY[1, 2]), 1 BETWEEN 0 AND 2, 'a'::text < 'b', 10 / 3 + 1 % 2, TRUE AND FALSE OR TRUE, "
    "-(4)";

// The raw select list, parsed once outside the measured loop.
List *raw_targets()
{
    return ((SelectStmt *) linitial(raw_parser(statement)))->targetList;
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

void BM_AnalyseSelectList(benchmark::State &state)
{
    MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench analysis", ALLOCSET_DEFAULT_SIZES);
    List *targets = raw_targets();
    for (auto _ : state) {
        MemoryContext old = MemoryContextSwitchTo(cxt);
        ParseState *pstate = make_parsestate(nullptr);
        ListItem *lc;
        foreach (lc, targets)
            benchmark::DoNotOptimize(transformExpr(pstate, (Node *) copyObject(((ResTarget *) lfirst(lc))->val)));
        MemoryContextSwitchTo(old);
        MemoryContextReset(cxt);
    }
}

BENCHMARK(BM_RawParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalyseSelectList)->Unit(benchmark::kMicrosecond);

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
