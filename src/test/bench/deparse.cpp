// The deparser against the parser: qx_get_viewdef of a view joining 20
// tables with a WHERE condition per join, and raw parsing plus analysis of
// the same SELECT text, in the same run. The goal is a ratio of at most 2.
//
// The benchmarks run in a stand-alone backend of a template1 booted for the
// run under the current directory (run it as the server account).
#include "corvex.h"

#include "template1_backend_main.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "fmgr.h"
#include "nodes/makefuncs.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "storage/lock.h"
#include "tcop/tcopprot.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kTables = 20;

void sql(const std::string &text) { exec_simple_query(text.c_str()); }

std::string g_select;
Oid g_view = InvalidOid;

void make_view()
{
    if (g_view != InvalidOid)
        return;
    std::string cols;
    std::string select = "SELECT ";
    std::string from = " FROM ";
    std::string where = " WHERE ";
    for (int i = 1; i <= kTables; i++) {
        std::string t = "dpb" + std::to_string(i);
        sql("CREATE TABLE " + t + " (a int4, c text)");
        cols += (i > 1 ? ", " : "") + std::string("c") + std::to_string(i) + " text";
        select += (i > 1 ? ", " : "") + t + ".c AS c" + std::to_string(i);
        from += (i > 1 ? ", " : "") + t;
        if (i > 1)
            where += (i > 2 ? " AND " : "") + std::string("dpb") + std::to_string(i - 1) + ".a = " + t + ".a";
    }
    from += where;
    g_select = select + from;
    sql("CREATE TABLE dpbv (" + cols + ")");
    sql("CREATE RULE \"_RETURN\" AS ON SELECT TO dpbv DO INSTEAD " + g_select);
    StartTransactionCommand();
    g_view = RangeVarGetRelid(makeRangeVar(nullptr, pstrdup("dpbv"), -1), NoLock, false);
    CommitTransactionCommand();
}

void BM_ViewDefinition(benchmark::State &state)
{
    make_view();
    for (auto _ : state) {
        StartTransactionCommand();
        PushActiveSnapshot(GetTransactionSnapshot());
        MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench", ALLOCSET_DEFAULT_SIZES);
        MemoryContext saved = MemoryContextSwitchTo(cxt);
        Datum text = DirectFunctionCall1(qx_get_viewdef, ObjectIdGetDatum(g_view));
        benchmark::DoNotOptimize(text);
        MemoryContextSwitchTo(saved);
        MemoryContextDelete(cxt);
        PopActiveSnapshot();
        CommitTransactionCommand();
    }
}
BENCHMARK(BM_ViewDefinition)->Unit(benchmark::kMicrosecond);

void BM_ParseAndAnalyse(benchmark::State &state)
{
    make_view();
    for (auto _ : state) {
        StartTransactionCommand();
        PushActiveSnapshot(GetTransactionSnapshot());
        MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench", ALLOCSET_DEFAULT_SIZES);
        MemoryContext saved = MemoryContextSwitchTo(cxt);
        List *raw = raw_parser(g_select.c_str());
        Query *q = parse_analyze((Node *) linitial(raw), g_select.c_str(), nullptr, 0);
        benchmark::DoNotOptimize(q);
        MemoryContextSwitchTo(saved);
        MemoryContextDelete(cxt);
        PopActiveSnapshot();
        CommitTransactionCommand();
    }
}
BENCHMARK(BM_ParseAndAnalyse)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {});
}
