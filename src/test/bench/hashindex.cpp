// The hash index against the B-tree: equality lookups of the same 1e6 int4
// keys (one heap position each) through each method's scan entry points,
// reported as lookups per second (the ratio of the two is the figure); and
// the load of those keys by insertion.
//
// Run it from a directory on the disk to measure (the cluster is made under
// the current directory and removed at the end).
#include "corvex.h"

#include "bench_cluster.h"

#include "access/genam.h"
#include "access/hash.h"
#include "access/nbtree.h"
#include "access/relscan.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/qx_columns.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/qmsignal.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>


namespace {

constexpr int32 kKeys = 1000000;

// A one-column int4 index descriptor: hash (hashint4 in the integer family)
// or B-tree (btint4cmp in the integer family).
struct BenchIndex {
    RelationData rel{};
    FormData_qx_class cls{};
    FormData_qx_am am{};
    std::vector<char> index_row = std::vector<char>(sizeof(FormData_qx_index) + sizeof(int16));
    Oid opfamily;
    Oid opcintype = INT4OID;
    RegProcedure support[2];
    ResolvedFunction supportinfo[2]{};
    int16 indoption = 0;
    Oid collation = InvalidOid;

    BenchIndex(Oid relNode, bool btree)
        : opfamily(btree ? 1976 : 8200), support{RegProcedure(btree ? 351 : 450), InvalidOid}
    {
        rel.rd_node = RelFileNode{1663, 1, relNode};
        rel.rd_backend = -1;
        cls.relpersistence = 'p';
        rel.rd_id = relNode;
        rel.rd_lockInfo.lockRelId = {relNode, 1};
        snprintf(NameStr(cls.relname), NAMEDATALEN, "bench_index%u", relNode);
        cls.relkind = 'i';
        rel.rd_rel = &cls;
        am.amsupport = btree ? 2 : 1;
        am.amstrategies = btree ? 5 : 1;
        rel.rd_am = &am;
        auto *row = reinterpret_cast<FormData_qx_index *>(index_row.data());
        row->indnatts = 1;
        row->indkey.values[0] = 1;
        rel.rd_index = row;
        rel.rd_indexcxt = AllocSetContextCreate(TopMemoryContext, "bench index", ALLOCSET_SMALL_SIZES);
        TupleDesc desc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
        rel.rd_att = desc;
        rel.rd_opfamily = &opfamily;
        rel.rd_opcintype = &opcintype;
        rel.rd_support = support;
        rel.rd_supportinfo = supportinfo;
        rel.rd_indoption = &indoption;
        rel.rd_indcollation = &collation;
        SMgrRelation smgr = smgropen(rel.rd_node, -1);
        smgrcreate(smgr, MAIN_FORKNUM, false);
        smgrsetowner(&rel.rd_smgr, smgr);
    }
};

// An access method's entry points, looked up by their function identifiers.
struct EntryPoints {
    QxFunction insert, beginscan, rescan, gettuple, endscan;
};
QxFunction entry(Oid fn)
{
    ResolvedFunction f;
    fmgr_info(fn, &f);
    return f.entry_point;
}
const EntryPoints &hash_entries()
{
    static EntryPoints e{hashinsert, hashbeginscan, hashrescan, hashgettuple, hashendscan};
    return e;
}
const EntryPoints &btree_entries()
{
    static EntryPoints e{entry(331), entry(333), entry(334), entry(330), entry(335)};
    return e;
}

Datum call(QxFunction fn, std::initializer_list<Datum> args)
{
    FunctionCallFrame frame;
    InitFunctionCallFrame(frame, nullptr, int16(args.size()), InvalidOid, nullptr, nullptr);
    int i = 0;
    for (Datum d : args) {
        frame.args[i] = d;
        frame.arg_nulls[i++] = false;
    }
    return fn(&frame);
}

BenchIndex *loaded[2] = {nullptr, nullptr}; // hash, B-tree

ItemPointerData tid_of_key(int32 key)
{
    ItemPointerData tid;
    ItemPointerSet(&tid, BlockNumber(key / 200), OffsetNumber(1 + key % 200));
    return tid;
}

void load(BenchIndex &index, const EntryPoints &am, bool btree)
{
    if (btree) {
        Buffer meta = ReadBuffer(&index.rel, P_NEW);
        LockBuffer(meta, BT_WRITE);
        _bt_initmetapage(BufferGetPage(meta), P_NONE, 0);
        MarkBufferDirty(meta);
        UnlockReleaseBuffer(meta);
    } else {
        _hash_metapinit(&index.rel, 0, MAIN_FORKNUM);
    }
    for (int32 i = 0; i < kKeys; i++) {
        Datum value = Int32GetDatum(i);
        bool isnull = false;
        ItemPointerData tid = tid_of_key(i);
        call(am.insert, {PointerGetDatum(&index.rel), PointerGetDatum(&value), PointerGetDatum(&isnull),
                         PointerGetDatum(&tid), PointerGetDatum(nullptr), Int32GetDatum(0)});
    }
}

void BM_Load1M(benchmark::State &state)
{
    bool btree = state.range(0) != 0;
    static Oid next_relnode[2] = {21000, 22000};
    for (auto _ : state) {
        state.PauseTiming();
        auto *index = new BenchIndex(next_relnode[btree]++, btree);
        state.ResumeTiming();
        load(*index, btree ? btree_entries() : hash_entries(), btree);
        state.PauseTiming();
        delete loaded[btree];
        loaded[btree] = index;
        state.ResumeTiming();
    }
    state.SetLabel(btree ? "btree" : "hash");
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_Load1M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// One equality lookup per iteration of a random key: rescan with the key, fetch the matches to the end.
void BM_Lookup(benchmark::State &state)
{
    bool btree = state.range(0) != 0;
    const EntryPoints &am = btree ? btree_entries() : hash_entries();
    std::mt19937 rng(42);
    std::uniform_int_distribution<int32> dist(0, kKeys - 1);
    Relation rel = &loaded[btree]->rel;
    auto scan = reinterpret_cast<IndexScanHandle *>(
        DatumGetPointer(call(am.beginscan, {PointerGetDatum(rel), Int32GetDatum(1), Int32GetDatum(0)})));
    ScanKeyData skey;
    long missed = 0;
    long returned = 0;
    for (auto _ : state) {
        int32 key = dist(rng);
        /* int4eq: the equality operator's function, as the planner gives it. */
        ScanKeyEntryInitialize(&skey, 0, 1, 3, InvalidOid, InvalidOid, 65, Int32GetDatum(key));
        call(am.rescan, {PointerGetDatum(scan), PointerGetDatum(&skey), Int32GetDatum(1), PointerGetDatum(nullptr),
                         Int32GetDatum(0)});
        bool own = false;
        ItemPointerData want = tid_of_key(key);
        while (DatumGetBool(call(am.gettuple, {PointerGetDatum(scan), Int32GetDatum(int32(ScanDirectionKind::Forward))}))) {
            /* Hash keys whose codes collide come back too: the caller's recheck drops them. */
            returned++;
            own |= ItemPointerEquals(&scan->heap_tuple.t_self, &want);
        }
        missed += own ? 0 : 1;
    }
    call(am.endscan, {PointerGetDatum(scan)});
    if (missed != 0)
        state.SkipWithError("a lookup did not find its row");
    state.SetLabel(btree ? "btree" : "hash");
    state.counters["entries_per_lookup"] = double(returned) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Lookup)->Arg(0)->Arg(1);

} // namespace

int main(int argc, char **argv)
{
    BenchClusterSettings settings;
    settings.max_connections = 4;
    settings.nbuffers = 32768; /* both indexes of 1e6 keys (about 5000 and 2800 pages) stay resident */
    settings.xlog_buffers = 256;
    settings.checkpoint_segments = 64;
    const std::string dir = BenchStartCluster("hash", settings);
    if (dir.empty())
        return 1;

    BenchBecomeBackend();
    StartTransactionCommand();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    return BenchRemoveCluster(dir);
}
