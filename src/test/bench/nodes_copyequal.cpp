// copyObject and equal on an expression tree of 10,000 nodes: a balanced
// tree of operator calls over column references and constants.
#include "corvex.h"

#include "miscadmin.h"
#include "nodes/list.h"
#include "nodes/primnodes.h"
#include "utils/memutils.h"

#include <benchmark/benchmark.h>

namespace {

// Recursive and driven only by nodes and serial. A budget of 0 or 1 still yields one leaf, so
// build(4) spends one on the operator, gives 1 to the left and 2 to the right, and the right side
// becomes an operator with two leaves.
Node *build(int nodes, int &serial)
{
    if (nodes <= 1) {
        // Leaves alternate by serial: the first is a Var with varattno 1, the second a Const
        // holding 2, as serial has already moved on when it is used.
        if (serial++ % 2 == 0) {
            Var *v = makeNode(Var);
            v->varno = 1;
            v->varattno = (int16) (serial % 100);
            v->vartype = 23;
            v->vartypmod = -1;
            v->location = -1;
            return (Node *) v;
        }
        Const *c = makeNode(Const);
        c->consttype = 23;
        c->consttypmod = -1;
        c->constlen = 4;
        c->constbyval = true;
        c->constvalue = Int32GetDatum(serial);
        c->location = -1;
        return (Node *) c;
    }
    OpExpr *op = makeNode(OpExpr);
    op->opno = 96;
    op->opfuncid = 65;
    op->opresulttype = 16;
    op->inputcollid = 0;
    op->location = -1;
    int rest = nodes - 1;
    // Left must be built before right: both advance the same serial, and separate statements fix
    // that order.
    Node *left = build(rest / 2, serial);
    Node *right = build(rest - rest / 2, serial);
    op->args = list_make2(left, right);
    return (Node *) op;
}

// cxt owns every node under tree, so deleting it frees the whole tree.
struct Tree {
    MemoryContext cxt;
    Node *tree;
};

Tree make_tree()
{
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench tree", ALLOCSET_DEFAULT_SIZES);
    MemoryContext old = MemoryContextSwitchTo(cxt);
    // Starting from 0 on each call makes any two trees equal in content.
    int serial = 0;
    Node *tree = build(10000, serial);
    MemoryContextSwitchTo(old);
    return {cxt, tree};
}

void BM_CopyObject(benchmark::State &state)
{
    Tree t = make_tree();
    MemoryContext work = AllocSetContextCreate(TopMemoryContext, "bench copies", ALLOCSET_DEFAULT_SIZES);
    MemoryContext old = MemoryContextSwitchTo(work);
    for (auto _ : state) {
        benchmark::DoNotOptimize(copyObject(t.tree));
        // Drops this round's copy; the source tree lives in its own context and survives.
        MemoryContextReset(work);
    }
    MemoryContextSwitchTo(old);
    MemoryContextDelete(work);
    MemoryContextDelete(t.cxt);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_CopyObject);

void BM_Equal(benchmark::State &state)
{
    // Two separate trees with the same content, so equal cannot stop early at a difference.
    Tree a = make_tree();
    Tree b = make_tree();
    for (auto _ : state)
        benchmark::DoNotOptimize(equal(a.tree, b.tree));
    if (!equal(a.tree, b.tree))
        state.SkipWithError("trees differ");
    MemoryContextDelete(a.cxt);
    MemoryContextDelete(b.cxt);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Equal);

} // namespace

int main(int argc, char **argv)
{
    // Must come first, since the benchmarks create their contexts under TopMemoryContext.
    MemoryContextInit();
    set_stack_base();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
