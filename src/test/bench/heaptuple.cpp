// Forming and deforming a 10-column row (int4, int8, text and float8
// columns, one null) against copying the same bytes with memcpy: the ratio
// is the cost of the tuple layout over a plain copy of the row.
#include "corvex.h"

#include "access/htup.h"
#include "utils/memutils.h"
#include "varatt.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

struct Row {
    TupleDesc desc;
    Datum values[10];
    bool isnull[10];
    HeapTuple tuple;
};

Row &row()
{
    static Row r = [] {
        MemoryContextInit();
        Row x;
        const Oid types[10] = {23, 20, 25, 701, 23, 25, 20, 23, 701, 25};
        x.desc = CreateTemplateTupleDesc(10, false);
        for (int i = 0; i < 10; i++)
            TupleDescInitEntry(x.desc, (int16) (i + 1), nullptr, types[i], -1, 0);
        for (int i = 0; i < 10; i++) {
            x.isnull[i] = false;
            switch (types[i]) {
            case 23: x.values[i] = Int32GetDatum(i * 1000); break;
            case 20: x.values[i] = Int64GetDatum(i * 100000000000LL); break;
            case 701: x.values[i] = Float8GetDatum(i * 1.5); break;
            default: {
                varlena *t = (varlena *) MemoryContextAlloc(TopMemoryContext, VARHDRSZ + 24);
                SET_VARSIZE(t, VARHDRSZ + 24);
                memset(VARDATA(t), 'a' + i, 24);
                x.values[i] = PointerGetDatum(t);
            }
            }
        }
        x.isnull[4] = true;
        x.tuple = heap_form_tuple(x.desc, x.values, x.isnull);
        return x;
    }();
    return r;
}

void BM_FormTuple(benchmark::State &state)
{
    Row &r = row();
    for (auto _ : state) {
        HeapTuple t = heap_form_tuple(r.desc, r.values, r.isnull);
        benchmark::DoNotOptimize(t);
        heap_freetuple(t);
    }
}
BENCHMARK(BM_FormTuple);

void BM_DeformTuple(benchmark::State &state)
{
    Row &r = row();
    Datum values[10];
    bool isnull[10];
    for (auto _ : state) {
        heap_deform_tuple(r.tuple, r.desc, values, isnull);
        benchmark::DoNotOptimize(values);
        benchmark::DoNotOptimize(isnull);
    }
}
BENCHMARK(BM_DeformTuple);

// The reference: allocating and copying the formed row's bytes.
void BM_MemcpyRow(benchmark::State &state)
{
    Row &r = row();
    uint32 len = r.tuple->t_len;
    for (auto _ : state) {
        char *copy = (char *) palloc(HEAPTUPLESIZE + len);
        memcpy(copy + HEAPTUPLESIZE, r.tuple->t_data, len);
        benchmark::DoNotOptimize(copy);
        pfree(copy);
    }
}
BENCHMARK(BM_MemcpyRow);

} // namespace

BENCHMARK_MAIN();
