// The genetic join search of a chain of 12 tables (t1.c1 = t2.c1, ...)
// against the dynamic search of the same 12 tables and the planning of a
// 2-table join, in the same run on template1's catalogs. The genetic search
// builds 500 trial trees (pool 250, 250 generations) and keeps only the
// best; each run reports the join relations it kept.
//
// Run it as the server account from a directory on the disk to measure: the
// cluster is made under the current directory and removed at the end; the
// benchmarks run inside one stand-alone backend.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "optimizer/paths.h"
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

/* SELECT * FROM t1, ..., t<n> joined in a chain on c1. */
std::string chain_query(int n)
{
    std::string from;
    std::string where;
    for (int i = 1; i <= n; i++) {
        from += (i > 1 ? ", t" : "t") + std::to_string(i);
        if (i > 1)
            where += (i > 2 ? " AND t" : "t") + std::to_string(i - 1) + ".c1 = t" + std::to_string(i) + ".c1";
    }
    return "SELECT * FROM " + from + " WHERE " + where;
}

/* Arguments: the number of tables, and 1 for the genetic search (0: the dynamic one). */
void plan_chain(benchmark::State &state)
{
    int n = (int) state.range(0);
    bool saved_geqo = enable_geqo;
    enable_geqo = state.range(1) != 0;
    std::string sql = chain_query(n);
    Query *query = (Query *) linitial(
        QueryRewrite(parse_analyze((Node *) linitial(raw_parser(sql.c_str())), sql.c_str(), nullptr, 0)));
    /* The tables have no children: planned as plain tables, as inheritance expansion would leave them. */
    const ListItem *l;
    foreach (l, query->rtable)
        ((RangeTblEntry *) lfirst(l))->inh = false;
    MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench geqo", ALLOCSET_DEFAULT_SIZES);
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
        MemoryContextSwitchTo(old);
        MemoryContextReset(cxt);
    }
    enable_geqo = saved_geqo;
    state.counters["joinrels"] = joinrels;
}

BENCHMARK(plan_chain)->Args({2, 0})->Args({12, 0})->Args({12, 1})->Unit(benchmark::kMicrosecond);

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
        for (int i = 1; i <= 12; i++) {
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
