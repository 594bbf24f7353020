// Planning a three-table join with four restriction clauses on analyzed
// tables (statistics target 100) against planning the same join on copies of
// the tables that have no statistics, in the same run; the ratio is what
// reading the statistics costs the planner (goal: at most 2).
//
// Run it as the server account from a directory on the disk to measure: the
// cluster is made under the current directory and removed at the end; the
// benchmarks run inside one stand-alone backend.
#include "corvex.h"

#include "access/xact.h"
#include "executor/spi.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteHandler.h"
#include "utils/memutils.h"

#include "template1_cluster.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

const char *const setup[] = {
    "CREATE TABLE s1 (a int4, b int4, c text)",
    "CREATE TABLE s2 (a int4, d int4)",
    "CREATE TABLE s3 (d int4, e int4)",
    "INSERT INTO s1 SELECT i % 1000, i % 97, 'x' || (i % 500)::text FROM generate_series(1, 20000) i",
    "INSERT INTO s2 SELECT i, i % 50 FROM generate_series(1, 5000) i",
    "INSERT INTO s3 SELECT i % 50, i FROM generate_series(1, 2000) i",
    "CREATE TABLE n1 (a int4, b int4, c text)",
    "CREATE TABLE n2 (a int4, d int4)",
    "CREATE TABLE n3 (d int4, e int4)",
    "INSERT INTO n1 SELECT * FROM s1",
    "INSERT INTO n2 SELECT * FROM s2",
    "INSERT INTO n3 SELECT * FROM s3",
    "SET default_statistics_target = 100",
    "ANALYZE s1",
    "ANALYZE s2",
    "ANALYZE s3",
};

std::string join_query(const char *prefix)
{
    std::string q = "SELECT * FROM P1 t1 JOIN P2 t2 ON t1.a = t2.a JOIN P3 t3 ON t2.d = t3.d "
                    "WHERE t1.b < 40 AND t1.c LIKE 'x1%' AND t2.d = 7 AND t3.e > 100";
    for (std::string from : {"P1", "P2", "P3"})
        q.replace(q.find(from), 2, std::string(prefix) + from.substr(1));
    return q;
}

void plan_loop(benchmark::State &state, const std::string &statement)
{
    MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench estimates", ALLOCSET_DEFAULT_SIZES);
    for (auto _ : state) {
        MemoryContext old = MemoryContextSwitchTo(cxt);
        Node *raw = (Node *) linitial(raw_parser(statement.c_str()));
        Query *q = parse_analyze(raw, statement.c_str(), nullptr, 0);
        Query *rewritten = (Query *) linitial(QueryRewrite(q));
        benchmark::DoNotOptimize(planner(rewritten, 0, nullptr));
        MemoryContextSwitchTo(old);
        MemoryContextReset(cxt);
    }
}

void BM_PlanJoinWithoutStatistics(benchmark::State &state)
{
    plan_loop(state, join_query("n"));
}

void BM_PlanJoinWithStatistics(benchmark::State &state)
{
    plan_loop(state, join_query("s"));
}

BENCHMARK(BM_PlanJoinWithoutStatistics)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanJoinWithStatistics)->Unit(benchmark::kMicrosecond);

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
        if (SPI_connect() != SPI_OK_CONNECT)
            elog(ERROR, "SPI_connect failed");
        for (const char *sql : setup)
            if (SPI_execute(sql, false, 0) < 0)
                elog(ERROR, "set-up statement failed: %s", sql);
        SPI_finish();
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
