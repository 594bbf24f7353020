// Analysis and rewriting of a query over a view that joins three tables
// (the view expanded into a sub-query, its rule read from the relation
// cache), against the raw parse of the same statement in the same run; the
// ratio is what analysis and rewriting cost per unit of raw parsing.
//
// Run it as the server account from a directory on the disk to measure: the
// cluster is made under the current directory and removed at the end; the
// benchmarks run inside one stand-alone backend.
#include "corvex.h"

#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/namespace.h"
#include "catalog/qx_namespace.h"
#include "catalog/qx_oids.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteDefine.h"
#include "rewrite/rewriteHandler.h"
#include "utils/memutils.h"

#include "template1_cluster.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char *const statement = "SELECT a, b, c, d FROM v WHERE a = 1 AND c > 2";
const char *const view_rule = "CREATE RULE \"_RETURN\" AS ON SELECT TO v DO INSTEAD "
                              "SELECT t1.a, t1.b, t2.c, t3.d FROM t1 JOIN t2 ON t1.a = t2.a JOIN t3 ON t2.a = t3.a";

void make_table(Oid nsp, const char *name, const char *second)
{
    TupleDesc desc = CreateTemplateTupleDesc(2, false);
    TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
    TupleDescInitEntry(desc, 2, second, INT4OID, -1, 0);
    heap_create_with_catalog(name, nsp, 0, InvalidOid, InvalidOid, InvalidOid, BOOTSTRAP_SUPERUSERID, desc, NIL,
                             'r', 'p', false, false, true, 0, COMMIT_ACTION_NONE, (Datum) 0, false, false);
    CommandCounterIncrement();
}

// The three tables and the view over their join.
void make_schema()
{
    Oid nsp = NamespaceCreate("public", BOOTSTRAP_SUPERUSERID, false);
    CommandCounterIncrement();
    make_table(nsp, "t1", "b");
    make_table(nsp, "t2", "c");
    make_table(nsp, "t3", "d");
    TupleDesc desc = CreateTemplateTupleDesc(4, false);
    const char *names[] = {"a", "b", "c", "d"};
    for (int16 i = 0; i < 4; i++)
        TupleDescInitEntry(desc, int16(i + 1), names[i], INT4OID, -1, 0);
    heap_create_with_catalog("v", nsp, 0, InvalidOid, InvalidOid, InvalidOid, BOOTSTRAP_SUPERUSERID, desc, NIL, 'r',
                             'p', false, false, true, 0, COMMIT_ACTION_NONE, (Datum) 0, false, false);
    CommandCounterIncrement();
    DefineRule((RuleStmt *) linitial(raw_parser(view_rule)), view_rule);
    CommandCounterIncrement();
}

// Whether the statement's view is expanded: what the measured loop must do.
bool view_is_expanded()
{
    Query *query = parse_analyze((Node *) linitial(raw_parser(statement)), statement, nullptr, 0);
    Query *rewritten = (Query *) linitial(QueryRewrite(query));
    const RangeTblEntry *rte = (const RangeTblEntry *) linitial(rewritten->rtable);
    return rte->rtekind == RE_SUBQUERY && list_length(rte->subquery->rtable) >= 5;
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

void BM_AnalyseAndRewrite(benchmark::State &state)
{
    MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench rewrite", ALLOCSET_DEFAULT_SIZES);
    Node *raw = (Node *) linitial(raw_parser(statement));
    for (auto _ : state) {
        MemoryContext old = MemoryContextSwitchTo(cxt);
        Query *query = parse_analyze((Node *) copyObject(raw), statement, nullptr, 0);
        benchmark::DoNotOptimize(QueryRewrite(query));
        MemoryContextSwitchTo(old);
        MemoryContextReset(cxt);
    }
}

BENCHMARK(BM_RawParse)->Unit(benchmark::kMicrosecond);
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
        if (!view_is_expanded()) {
            fprintf(stderr, "the view was not expanded\n");
            AbortCurrentTransaction();
            return;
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
