// Parse, analysis, rewriting and planning of a primary-key point SELECT,
// against the raw parse of the same statement in the same run; the ratio is
// what the whole road to a plan costs per unit of raw parsing.
//
// Run it as the server account from a directory on the disk to measure: the
// cluster is made under the current directory and removed at the end; the
// benchmarks run inside one stand-alone backend.
#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteHandler.h"
#include "utils/memutils.h"

#include "../unit/catalogindex/index_info.h"
#include "../unit/support/analysis_schema.h"
#include "template1_cluster.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char *const statement = "SELECT id, name, balance FROM accounts WHERE id = 42";

void make_schema()
{
    Oid table = analysis_table("accounts", {{"id", INT4OID}, {"name", TEXTOID}, {"balance", INT8OID}});
    Relation heap = heap_open(table, ShareLock);
    IndexInfo *info = key_info({1}, true);
    Oid collation = InvalidOid, opclass = 1978; /* int4 btree operators */
    int16 option = 0;
    index_create(heap, "accounts_pkey", InvalidOid, InvalidOid, info, list_make1(pstrdup("id")), 403, InvalidOid,
                 &collation, &opclass, &option, Datum(0), true, false, false, false, false, false, false);
    heap_close(heap, NoLock);
    CommandCounterIncrement();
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

void BM_ParseAnalyseRewritePlan(benchmark::State &state)
{
    MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench plan", ALLOCSET_DEFAULT_SIZES);
    for (auto _ : state) {
        MemoryContext old = MemoryContextSwitchTo(cxt);
        Node *raw = (Node *) linitial(raw_parser(statement));
        Query *q = parse_analyze(raw, statement, nullptr, 0);
        Query *rewritten = (Query *) linitial(QueryRewrite(q));
        benchmark::DoNotOptimize(planner(rewritten, 0, nullptr));
        MemoryContextSwitchTo(old);
        MemoryContextReset(cxt);
    }
}

BENCHMARK(BM_RawParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseAnalyseRewritePlan)->Unit(benchmark::kMicrosecond);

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
