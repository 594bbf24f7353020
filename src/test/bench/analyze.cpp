// Statement analysis of a three-table join read through a view, against the
// raw parse of the same statement in the same run; the ratio is what
// analysis (and, once merged, rewriting) costs per unit of raw parsing.
//
// Run it as the server account from a directory on the disk to measure: the
// cluster is made under the current directory and removed at the end; the
// benchmarks run inside one stand-alone backend.
#include "corvex.h"

#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/qx_oids.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "utils/memutils.h"

#include "template1_cluster.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const char *const statement =
    "SELECT o.id, c.name, sum(l.qty * l.price) AS total FROM orders o JOIN customers c ON c.id = o.customer "
    "JOIN lines l ON l.order_id = o.id WHERE o.id > 10 AND c.name <> 'x' GROUP BY o.id, c.name "
    "ORDER BY total DESC LIMIT 20";

void make_table(const char *name, const std::vector<std::pair<const char *, Oid>> &columns)
{
    TupleDesc desc = CreateTemplateTupleDesc((int) columns.size(), false);
    for (size_t i = 0; i < columns.size(); i++)
        TupleDescInitEntry(desc, (int16) (i + 1), columns[i].first, columns[i].second, -1, 0);
    heap_create_with_catalog(name, QX_CATALOG_NAMESPACE, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
                             BOOTSTRAP_SUPERUSERID, desc, NIL, 'r', 'p', false, false, true, 0, COMMIT_ACTION_NONE, 0,
                             false, true);
    CommandCounterIncrement();
}

void make_schema()
{
    make_table("orders", {{"id", INT4OID}, {"customer", INT4OID}});
    make_table("customers", {{"id", INT4OID}, {"name", TEXTOID}});
    make_table("lines", {{"order_id", INT4OID}, {"qty", INT4OID}, {"price", NUMERICOID}});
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

void BM_Analyse(benchmark::State &state)
{
    MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench analysis", ALLOCSET_DEFAULT_SIZES);
    Node *raw = (Node *) linitial(raw_parser(statement));
    for (auto _ : state) {
        MemoryContext old = MemoryContextSwitchTo(cxt);
        benchmark::DoNotOptimize(parse_analyze((Node *) copyObject(raw), statement, nullptr, 0));
        MemoryContextSwitchTo(old);
        MemoryContextReset(cxt);
    }
}

BENCHMARK(BM_RawParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Analyse)->Unit(benchmark::kMicrosecond);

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
