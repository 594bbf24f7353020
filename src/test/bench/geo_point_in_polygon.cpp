// Point-in-polygon over kPoints points and a kVertices-vertex polygon:
// the polygon-contains-point function called through the function manager
// for every point of an array, against the same crossing-count test run as
// a plain loop over the same coordinates (goal: a ratio of at most 3); and
// `SELECT count(*) FROM t WHERE p <@ polygon` over a kPoints-row table
// against `SELECT count(*) FROM t`.
//
// The benchmarks run in a stand-alone backend of a template1 booted for the
// run under the current directory (run it as the server account from a
// directory on the disk to measure).
#include "corvex.h"

#include "template1_backend_main.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/fmgrprotos.h"
#include "utils/geo.h"
#include "utils/memutils.h"
#include "utils/rel.h"

#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr int kPoints = 100000;
constexpr int kVertices = 20;
constexpr Oid kPolyContainPtOid = F_POLY_CONTAIN_PT;
const char *const kTable = "geo_bench_pts";

std::vector<Point> g_points;
Polygon *g_poly = nullptr;
std::string g_poly_literal;

void sql(const std::string &text) { exec_simple_query(text.c_str()); }

/* A star of kVertices vertices at radii 2 and 1 by turns, and points spread over its box and beyond. */
void build_inputs()
{
    MemoryContext saved = MemoryContextSwitchTo(TopMemoryContext);
    g_poly = polygon_alloc(kVertices);
    Point *v = poly_points(g_poly);
    g_poly_literal = "'";
    for (int i = 0; i < kVertices; i++) {
        float8 angle = 2 * M_PI * i / kVertices;
        float8 r = (i % 2) ? 1.0 : 2.0;
        v[i] = {r * std::cos(angle), r * std::sin(angle)};
        char buf[80];
        snprintf(buf, sizeof buf, "%s(%.17g,%.17g)", i ? "," : "", v[i].x, v[i].y);
        g_poly_literal += buf;
    }
    g_poly_literal += "'::polygon";
    make_bound_box(g_poly);
    /* a fixed linear congruential sequence over [-2.5, 2.5]² */
    uint64 state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return ((float8) (state >> 11) / (float8) (1ULL << 53)) * 5.0 - 2.5;
    };
    g_points.resize(kPoints);
    for (Point &p : g_points) {
        p.x = next();
        p.y = next();
    }
    MemoryContextSwitchTo(saved);
}

void load_table()
{
    sql(std::string("CREATE TABLE ") + kTable + " (p point)");
    StartTransactionCommand();
    Relation rel = heap_openrv(makeRangeVar(nullptr, pstrdup(kTable), -1), RowExclusiveLock);
    CommandId cid = GetCurrentCommandId(true);
    MemoryContext row_cxt = AllocSetContextCreate(CurrentMemoryContext, "load row", ALLOCSET_DEFAULT_SIZES);
    for (const Point &p : g_points) {
        MemoryContext saved = MemoryContextSwitchTo(row_cxt);
        Datum values[1] = {PointerGetDatum(point_copy(&p))};
        bool nulls[1] = {false};
        heap_insert(rel, heap_form_tuple(RelationGetDescr(rel), values, nulls), cid, 0, nullptr);
        MemoryContextSwitchTo(saved);
        MemoryContextReset(row_cxt);
    }
    MemoryContextDelete(row_cxt);
    heap_close(rel, NoLock);
    CommitTransactionCommand();
}

void BM_PolyContainPtThroughFmgr(benchmark::State &state)
{
    ResolvedFunction finfo;
    fmgr_info(kPolyContainPtOid, &finfo);
    Datum poly = PointerGetDatum(g_poly);
    long inside = 0;
    for (auto _ : state) {
        inside = 0;
        for (Point &p : g_points)
            inside += DatumGetBool(FunctionCall2Coll(&finfo, InvalidOid, poly, PointerGetDatum(&p)));
        benchmark::DoNotOptimize(inside);
    }
    state.counters["inside"] = (double) inside;
}

// The baseline: the crossing count itself over the same coordinates.
void BM_CrossingCountLoop(benchmark::State &state)
{
    const Point *v = poly_points(g_poly);
    long inside = 0;
    for (auto _ : state) {
        inside = 0;
        for (const Point &p : g_points)
            inside += point_inside(&p, kVertices, v) != 0;
        benchmark::DoNotOptimize(inside);
    }
    state.counters["inside"] = (double) inside;
}

void BM_SqlCountContained(benchmark::State &state)
{
    for (auto _ : state)
        sql(std::string("SELECT count(*) FROM ") + kTable + " WHERE p <@ " + g_poly_literal);
}

void BM_SqlCountAll(benchmark::State &state)
{
    for (auto _ : state)
        sql(std::string("SELECT count(*) FROM ") + kTable);
}

BENCHMARK(BM_PolyContainPtThroughFmgr)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CrossingCountLoop)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SqlCountContained)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SqlCountAll)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {
        build_inputs();
        load_table();
    });
}
