// The executor's per-row paths against plain C++ doing the same work:
// `a + b * 2 > c` evaluated through expression states over 10 million
// virtual rows against the same arithmetic in a loop, and deforming column
// 20 of a 20-column tuple through a slot against a memcpy of the tuple.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "nodes/makefuncs.h"
#include "storage/bufmgr.h"
#include "utils/memutils.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kRows = 10000000;

// BENCHMARK_MAIN sets up no memory contexts, so code that allocates through them calls this first.
// The static initializer runs the lambda on the first call only.
void init_once()
{
    static bool done = [] {
        MemoryContextInit();
        return true;
    }();
    (void) done;
}

// The node lands in the current memory context. Operator, function and result type must agree, as
// nothing here checks them.
Expr *int_op(Oid opno, Oid fn, Oid rettype, Expr *l, Expr *r)
{
    OpExpr *e = makeNode(OpExpr);
    e->opno = opno;
    e->opfuncid = fn;
    e->opresulttype = rettype;
    e->args = list_make2(l, r);
    return (Expr *) e;
}

std::vector<int32> column(int seed)
{
    std::vector<int32> v(kRows);
    // A fixed seed gives the same column on each run, so both qual benchmarks filter identical
    // rows.
    uint32 x = (uint32) seed * 2654435761u;
    for (int i = 0; i < kRows; i++) {
        x = x * 1103515245u + 12345u;
        // The shift leaves 0 to 65535, so the cast stays non-negative and values lie in 0 to 999;
        // a + b * 2 peaks at 2997, far from overflow.
        v[i] = (int32) (x >> 16) % 1000;
    }
    return v;
}

void BM_QualExpression(benchmark::State &state)
{
    init_once();
    // Static because the library may call this function several times while it settles the
    // iteration count; the columns are filled once, outside the timed loop.
    static std::vector<int32> a = column(1), b = column(2), c = column(3);
    TupleDesc desc = CreateTemplateTupleDesc(3, false);
    for (int i = 1; i <= 3; i++)
        TupleDescInitEntry(desc, (int16) i, nullptr, INT4OID, -1, 0);
    TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
    ExprContext *econtext = CreateStandaloneExprContext();
    econtext->scanTuple = slot;
    Expr *va = (Expr *) makeVar(1, 1, INT4OID, -1, InvalidOid, 0);
    Expr *vb = (Expr *) makeVar(1, 2, INT4OID, -1, InvalidOid, 0);
    Expr *vc = (Expr *) makeVar(1, 3, INT4OID, -1, InvalidOid, 0);
    Expr *two = (Expr *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(2), false, true);
    // Built inside out: b * 2, then a plus that, then the comparison with c. For a = 5, b = 3, c =
    // 10 it tests 11 > 10 and the row counts.
    Expr *expr = int_op(521, 147, BOOLOID, int_op(551, 177, INT4OID, va, int_op(514, 141, INT4OID, vb, two)), vc);
    List *qual = (List *) ExecInitExpr((Expr *) list_make1(expr), nullptr);
    for (auto _ : state) {
        int64 passed = 0;
        for (int i = 0; i < kRows; i++) {
            // Clear, fill, then store: the slot counts as holding a row only after the last step.
            ExecClearTuple(slot);
            slot->tts_values[0] = Int32GetDatum(a[i]);
            slot->tts_values[1] = Int32GetDatum(b[i]);
            slot->tts_values[2] = Int32GetDatum(c[i]);
            slot->tts_isnull[0] = slot->tts_isnull[1] = slot->tts_isnull[2] = false;
            ExecStoreVirtualTuple(slot);
            // Frees whatever evaluating the previous row allocated, so memory does not pile up
            // over the pass.
            ResetExprContext(econtext);
            passed += ExecQual(qual, econtext, false);
        }
        benchmark::DoNotOptimize(passed);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_QualExpression)->Unit(benchmark::kMillisecond);

void BM_QualPlainLoop(benchmark::State &state)
{
    static std::vector<int32> a = column(1), b = column(2), c = column(3);
    for (auto _ : state) {
        int64 passed = 0;
        for (int i = 0; i < kRows; i++) {
            // The volatile access has to happen for each row, which keeps the compiler from
            // vectorizing the loop.
            volatile int32 ai = a[i];
            passed += ai + b[i] * 2 > c[i];
        }
        benchmark::DoNotOptimize(passed);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_QualPlainLoop)->Unit(benchmark::kMillisecond);

struct WideRow {
    TupleDesc desc;
    HeapTuple tuple;
    TupleTableSlot *slot;
};

WideRow &wide_row()
{
    // Built once and kept until exit, so both tuple benchmarks work on the same tuple.
    static WideRow r = [] {
        init_once();
        WideRow w;
        w.desc = CreateTemplateTupleDesc(20, false);
        Datum values[20];
        bool isnull[20];
        for (int i = 0; i < 20; i++) {
            // Columns alternate int4 and int8, starting with int4; column 20 (i = 19) is an int8
            // holding 19000000133.
            TupleDescInitEntry(w.desc, (int16) (i + 1), nullptr, i % 2 ? INT8OID : INT4OID, -1, 0);
            values[i] = i % 2 ? Int64GetDatum(i * 1000000007LL) : Int32GetDatum(i);
            isnull[i] = false;
        }
        w.tuple = heap_form_tuple(w.desc, values, isnull);
        w.slot = MakeSingleTupleTableSlot(w.desc);
        return w;
    }();
    return r;
}

void BM_DeformColumn20(benchmark::State &state)
{
    WideRow &w = wide_row();
    for (auto _ : state) {
        // Storing the tuple again discards the columns already extracted; otherwise later passes
        // would only read a cached value. The false leaves ownership with WideRow, so the slot
        // never frees the tuple.
        ExecStoreTuple(w.tuple, w.slot, InvalidBuffer, false);
        bool isnull;
        benchmark::DoNotOptimize(slot_getattr(w.slot, 20, &isnull));
    }
}
BENCHMARK(BM_DeformColumn20);

void BM_MemcpyTuple(benchmark::State &state)
{
    WideRow &w = wide_row();
    std::vector<char> buffer(w.tuple->t_len);
    for (auto _ : state) {
        memcpy(buffer.data(), w.tuple->t_data, w.tuple->t_len);
        benchmark::DoNotOptimize(buffer.data());
        // Makes the compiler assume the buffer is read, so the copy cannot be dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyTuple);

} // namespace

BENCHMARK_MAIN();
