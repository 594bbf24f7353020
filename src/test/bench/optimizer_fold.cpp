// Constant folding of a 1,000-term AND/OR condition (an AND of 100 ORs of
// ten "x = k" comparisons) on template1's catalogs, against copyObject of
// the same tree in the same run: folding walks and rebuilds the whole tree,
// so the ratio is what the per-node simplification costs above a plain copy.
//
// Run it as the server account from a directory on the disk to measure: the
// cluster is made under the current directory and removed at the end; the
// benchmarks run inside one stand-alone backend.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "optimizer/clauses.h"
#include "utils/memutils.h"

#include "template1_cluster.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr Oid Int4EqualOperator = 8010; /* int4 = int4 */

Node *condition()
{
    List *ands = NIL;
    for (int i = 0; i < 100; i++) {
        List *ors = NIL;
        for (int j = 0; j < 10; j++) {
            Var *x = makeVar(1, (int16) (1 + j % 3), INT4OID, -1, InvalidOid, 0);
            Const *k = makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(i * 10 + j), false, true);
            ors = lappend(ors, make_opclause(Int4EqualOperator, BOOLOID, false, (Expr *) x, (Expr *) k, InvalidOid,
                                             InvalidOid));
        }
        ands = lappend(ands, make_orclause(ors));
    }
    return (Node *) make_andclause(ands);
}

void BM_CopyObject(benchmark::State &state)
{
    MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench copy", ALLOCSET_DEFAULT_SIZES);
    Node *tree = condition();
    for (auto _ : state) {
        MemoryContext old = MemoryContextSwitchTo(cxt);
        benchmark::DoNotOptimize(copyObject(tree));
        MemoryContextSwitchTo(old);
        MemoryContextReset(cxt);
    }
}

void BM_EvalConstExpressions(benchmark::State &state)
{
    MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench fold", ALLOCSET_DEFAULT_SIZES);
    Node *tree = condition();
    for (auto _ : state) {
        MemoryContext old = MemoryContextSwitchTo(cxt);
        benchmark::DoNotOptimize(eval_const_expressions(nullptr, tree));
        MemoryContextSwitchTo(old);
        MemoryContextReset(cxt);
    }
}

BENCHMARK(BM_CopyObject)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvalConstExpressions)->Unit(benchmark::kMicrosecond);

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
