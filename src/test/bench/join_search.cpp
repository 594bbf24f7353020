// The scan/join planning of a chain of 10 tables (t1.c2 = t2.c1, t2.c2 =
// t3.c1, ...) against that of a 2-table join in the same run, on template1's
// catalogs: the dynamic join search builds every connected sub-chain with its
// paths, so the ratio of the two is what the search's breadth costs. Each
// run reports the join relations and paths it kept, and paths per second.
//
// Run it as the server account from a directory on the disk to measure: the
// cluster is made under the current directory and removed at the end; the
// benchmarks run inside one stand-alone backend.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "optimizer/planmain.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteHandler.h"
#include "utils/memutils.h"

#include "../unit/support/analysis_schema.h"
#include "../unit/support/join_planning.h"
#include "template1_cluster.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

/* SELECT * FROM t1, ..., t<n> joined in a chain: each table's c2 to the next one's c1. */
std::string chain_query(int n)
{
    std::string from;
    std::string where;
    for (int i = 1; i <= n; i++) {
        from += (i > 1 ? ", t" : "t") + std::to_string(i);
        if (i > 1)
            where += (i > 2 ? " AND t" : "t") + std::to_string(i - 1) + ".c2 = t" + std::to_string(i) + ".c1";
    }
    return "SELECT * FROM " + from + " WHERE " + where;
}

void plan_chain(benchmark::State &state)
{
    int n = (int) state.range(0);
    std::string sql = chain_query(n);
    Query *query = (Query *) linitial(
        QueryRewrite(parse_analyze((Node *) linitial(raw_parser(sql.c_str())), sql.c_str(), nullptr, 0)));
    MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench join search", ALLOCSET_DEFAULT_SIZES);
    double paths = 0;
    double joinrels = 0;
    for (auto _ : state) {
        MemoryContext old = MemoryContextSwitchTo(cxt);
        PlannerInfo *root = join_planner_root_of(copyObject(query));
        Path *cheapest;
        Path *sorted;
        double groups;
        query_planner(root, root->parse->targetList, 0.0, -1.0, &cheapest, &sorted, &groups);
        benchmark::DoNotOptimize(cheapest);
        joinrels = list_length(root->join_rel_list);
        paths = 0;
        const ListItem *l;
        foreach (l, root->join_rel_list)
            paths += list_length(((RelOptInfo *) lfirst(l))->pathlist);
        MemoryContextSwitchTo(old);
        MemoryContextReset(cxt);
    }
    state.counters["joinrels"] = joinrels;
    state.counters["paths"] = paths;
    state.counters["paths_per_s"] = benchmark::Counter(paths * (double) state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(plan_chain)->Arg(2)->Arg(10)->Unit(benchmark::kMicrosecond);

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
        for (int i = 1; i <= 10; i++) {
            std::string name = "t" + std::to_string(i);
            analysis_table(name.c_str(), {{"c1", INT4OID}, {"c2", INT4OID}});
        }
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
