// Out-of-line values: fetching a 1 MB value stored uncompressed in its
// TOAST table (about 526 chunks found through the chunk index) against a
// memcpy of 1 MB, so that the ratio is the cost of the chunk scan and
// reassembly.
//
// Run it from a directory on the disk to measure (the cluster is made under
// the current directory and removed at the end).
#include "corvex.h"

#include "bench_cluster.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/tuptoaster.h"
#include "access/xact.h"
#include "catalog/qx_columns.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/qmsignal.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "varatt.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>


namespace {

// Payload bytes only, 1048576. The varlena header of VARHDRSZ bytes is added wherever a buffer is
// allocated.
constexpr Size kValueSize = 1 << 20;
// Each number serves both as the relation's OID and, in rd_node, as its file number, so the three
// must differ.
constexpr Oid kMain = 20000, kToast = 20001, kToastIndex = 20002;

// A relation descriptor filled in by hand, with a storage file of its own and no catalog rows
// behind it. rd_rel points into the same object, and the relation cache and the storage manager
// are handed addresses inside it, so it must be neither copied nor moved once constructed.
struct BenchRelation {
    RelationData rel{};
    FormData_qx_class cls{};
    BenchRelation(Oid relid, char relkind, const char *name, TupleDesc desc)
    {
        rel.rd_node = RelFileNode{1663, 1, relid};
        rel.rd_backend = -1;
        cls.relpersistence = 'p';
        rel.rd_id = relid;
        rel.rd_lockInfo.lockRelId = {relid, MyDatabaseId};
        snprintf(NameStr(cls.relname), NAMEDATALEN, "%s", name);
        cls.relkind = relkind;
        rel.rd_rel = &cls;
        rel.rd_att = desc;
        SMgrRelation smgr = smgropen(rel.rd_node, -1);
        smgrcreate(smgr, MAIN_FORKNUM, false);
        smgrsetowner(&rel.rd_smgr, smgr);
        // From here the relation can be found by its OID. Since rd_rel points at cls, fields that
        // main sets in cls later are seen through the cached entry too.
        RelationCacheInsertBuilt(&rel);
    }
};

// The B-tree on (chunk_id, chunk_seq), described as the relation cache would from its catalog rows.
struct BenchToastIndex : BenchRelation {
    FormData_qx_am am{};
    RelationAmInfo aminfo{};
    // Zeroed storage for the index row plus room for INDEX_MAX_KEYS column numbers behind it,
    // because indkey has variable length. Two of them are used.
    std::vector<char> index_row = std::vector<char>(sizeof(FormData_qx_index) + INDEX_MAX_KEYS * sizeof(int16));
    Oid opfamily[2] = {}, opcintype[2] = {26, 23}, collation[2] = {};
    // Two slots per index column, matching amsupport = 2: slots 0 and 1 belong to chunk_id, slots
    // 2 and 3 to chunk_seq. The first slot of each pair holds the comparison function and the
    // second is zero, for none.
    RegProcedure support[4] = {356, 0, 351, 0}; // btoidcmp, btint4cmp
    ResolvedFunction supportinfo[4] = {};
    int16 indoption[2] = {};

    // The base constructor runs first and registers the relation while the index fields are still
    // unset, so nothing may open the index until this body has filled them. The body ends by
    // building the B-tree over toast, which must already exist.
    BenchToastIndex(Relation toast) : BenchRelation(kToastIndex, 'i', "bench_toast_index", make_desc())
    {
        snprintf(NameStr(am.amname), NAMEDATALEN, "btree");
        am.amstrategies = 5;
        am.amsupport = 2;
        am.amcanorder = am.amcanbackward = am.amcanunique = am.amcanmulti = true;
        am.amoptionalkey = am.amsearcharray = am.amsearchnulls = true;
        am.aminsert = 331;
        am.ambeginscan = 333;
        am.amgettuple = 330;
        am.amrescan = 334;
        am.amendscan = 335;
        am.ammarkpos = 336;
        am.amrestrpos = 337;
        am.ambuild = 338;
        auto *index = reinterpret_cast<Form_qx_index>(index_row.data());
        index->indexrelid = kToastIndex;
        index->indrelid = RelationGetRelid(toast);
        index->indnatts = 2;
        index->indisunique = index->indisvalid = index->indisready = true;
        // Columns 1 and 2 of the TOAST table, chunk_id and chunk_seq. IndexInfo below repeats the
        // same numbers and uniqueness for the build, and the two descriptions must agree.
        index->indkey.values[0] = 1;
        index->indkey.values[1] = 2;
        index->indkey.dim1 = 2;
        rel.rd_index = index;
        rel.rd_am = &am;
        rel.rd_aminfo = &aminfo;
        // Placed under TopMemoryContext so that it does not go away with a transaction's memory.
        rel.rd_indexcxt = AllocSetContextCreate(TopMemoryContext, "bench index", ALLOCSET_SMALL_SIZES);
        rel.rd_opfamily = opfamily;
        rel.rd_opcintype = opcintype;
        rel.rd_support = support;
        rel.rd_supportinfo = supportinfo;
        rel.rd_indoption = indoption;
        rel.rd_indcollation = collation;

        IndexInfo *info = makeNode(IndexInfo);
        info->ii_NumIndexAttrs = 2;
        info->ii_KeyAttrNumbers = palloc_array<int16>(2);
        info->ii_KeyAttrNumbers[0] = 1;
        info->ii_KeyAttrNumbers[1] = 2;
        info->ii_Unique = true;
        ResolvedFunction ambuild;
        fmgr_info(am.ambuild, &ambuild);
        // The arguments are table, index and build description. In main no chunk has been stored
        // yet, so this makes an empty index, and toast_save_datum adds the entries later.
        FunctionCall3Coll(&ambuild, InvalidOid, PointerGetDatum(toast), PointerGetDatum(&rel), PointerGetDatum(info));
    }
    // Static because its result is an argument to the base constructor, evaluated before the
    // object's own members exist.
    static TupleDesc make_desc()
    {
        TupleDesc desc = CreateTemplateTupleDesc(2, false);
        TupleDescInitEntry(desc, 1, "chunk_id", 26, -1, 0);
        TupleDescInitEntry(desc, 2, "chunk_seq", INT4OID, -1, 0);
        return desc;
    }
};

// The out-of-line reference to the value, null until main has stored it. Benchmarks must not run
// before that.
varlena *stored = nullptr;

void BM_FetchOutOfLine1MB(benchmark::State &state)
{
    for (auto _ : state) {
        varlena *value = heap_tuple_untoast_attr(stored);
        benchmark::DoNotOptimize(value);
        // Freed in the loop, otherwise every iteration would keep another megabyte.
        pfree(value);
    }
    state.SetBytesProcessed(int64(state.iterations()) * int64(kValueSize));
}
BENCHMARK(BM_FetchOutOfLine1MB)->Unit(benchmark::kMicrosecond);

// The reference: 1 MB copied into a new allocation, as the fetch's result is.
void BM_Memcpy1MB(benchmark::State &state)
{
    // Filled outside the loop, so that only the allocation, the copy and the free are timed.
    std::vector<char> source(kValueSize, 'x');
    for (auto _ : state) {
        char *dest = static_cast<char *>(palloc(kValueSize + VARHDRSZ));
        memcpy(dest + VARHDRSZ, source.data(), kValueSize);
        benchmark::DoNotOptimize(dest);
        pfree(dest);
    }
    state.SetBytesProcessed(int64(state.iterations()) * int64(kValueSize));
}
BENCHMARK(BM_Memcpy1MB)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    BenchClusterSettings settings;
    settings.max_connections = 4;
    settings.nbuffers = 1024; /* the value's 132 chunk pages and the index stay resident */
    settings.xlog_buffers = 256;
    settings.checkpoint_segments = 64;
    const std::string dir = BenchStartCluster("toast", settings);
    if (dir.empty())
        return 1;

    BenchBecomeBackend();
    // No commit follows, so the chunks are read back by the transaction that wrote them.
    StartTransactionCommand();

    TupleDesc maindesc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(maindesc, 1, "v", TEXTOID, -1, 0);
    auto *mainrel = new BenchRelation(kMain, 'r', "bench", maindesc);
    TupleDesc toastdesc = CreateTemplateTupleDesc(3, false);
    TupleDescInitEntry(toastdesc, 1, "chunk_id", 26, -1, 0);
    TupleDescInitEntry(toastdesc, 2, "chunk_seq", INT4OID, -1, 0);
    TupleDescInitEntry(toastdesc, 3, "chunk_data", 17, -1, 0);
    auto *toastrel = new BenchRelation(kToast, 't', "bench_toast", toastdesc);
    // Needed for what its constructor does, and built before the value is stored so that the
    // chunks get indexed.
    auto *index = new BenchToastIndex(&toastrel->rel);
    // These two links lead from the main table to its TOAST table and from there to the chunk
    // index, so they must be set before toast_save_datum.
    toastrel->cls.reltoastidxid = kToastIndex;
    mainrel->cls.reltoastrelid = kToast;

    /* Random bytes: stored as they are, without compression. */
    auto *value = static_cast<varlena *>(palloc(kValueSize + VARHDRSZ));
    SET_VARSIZE(value, uint32(kValueSize + VARHDRSZ));
    // A fixed seed gives the same bytes in every run.
    std::mt19937 gen(1);
    for (Size i = 0; i < kValueSize; i++)
        VARDATA(value)[i] = char(gen());
    stored = reinterpret_cast<varlena *>(DatumGetPointer(toast_save_datum(&mainrel->rel, PointerGetDatum(value), nullptr, 0)));
    // Makes the rows just inserted visible to later reads in this same transaction.
    CommandCounterIncrement();
    // One full round trip before any timing. VARSIZE includes the header, so the comparison covers
    // length and contents, and a mismatch ends the program without results.
    varlena *check = heap_tuple_untoast_attr(stored);
    if (VARSIZE(check) != VARSIZE(value) || memcmp(check, value, VARSIZE(value)) != 0)
        return 1;
    pfree(check);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    (void) index;
    return BenchRemoveCluster(dir);
}
