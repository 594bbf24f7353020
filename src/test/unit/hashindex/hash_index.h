// A one-column int4 hash index the hash tests work on, and a call of an
// entry point through one frame as the index interface makes it.
#pragma once

#include "heap/heap_table.h"

#include "access/genam.h"
#include "access/hash.h"
#include "access/relscan.h"
#include "support/index_relation.h"

#include <functional>
#include <set>

// Calls an entry point with one frame, as the index interface does.
template <typename... Args> Datum call(QxFunction fn, Args... args)
{
    FunctionCallFrame frame;
    InitFunctionCallFrame(frame, nullptr, int16(sizeof...(Args)), InvalidOid, nullptr, nullptr);
    Datum values[] = {args...};
    for (size_t i = 0; i < sizeof...(Args); i++) {
        frame.args[i] = values[i];
        frame.arg_nulls[i] = false;
    }
    return fn(&frame);
}

// The hash method's access-method row, as the catalog data gives it.
inline FormData_qx_am hash_am_row()
{
    FormData_qx_am am;
    memset(&am, 0, sizeof(am));
    snprintf(NameStr(am.amname), NAMEDATALEN, "hash");
    am.amstrategies = 1;
    am.amsupport = 1;
    am.amkeytype = INT4OID;
    am.aminsert = 441;
    am.ambeginscan = 443;
    am.amgettuple = 440;
    am.amgetbitmap = 637;
    am.amrescan = 444;
    am.amendscan = 445;
    am.ammarkpos = 446;
    am.amrestrpos = 447;
    am.ambuild = 448;
    am.ambuildempty = 327;
    am.ambulkdelete = 442;
    am.amvacuumcleanup = 425;
    am.amoptions = 2786;
    return am;
}

// A hash index on column a (int4) of a test table, with int4's hash
// operator class (hashint4 in the integer family), over its own storage.
class HashTestIndex {
  public:
    explicit HashTestIndex(Oid relNode = 16700, const char *name = "h_idx")
        : table_(Oid(relNode + 1000)), index_(relNode, table_.rel(), {1}, hash_am_row(), name)
    {
        index_.set_support(1, HASHPROC, 450);   // hashint4
        index_.set_opfamily(1, 8200);           // integer_ops
    }
    Relation rel() { return index_.rel(); }
    Relation heap() { return table_.rel(); }
    // Creates the index's pages for no tuples (two buckets).
    HashTestIndex &create()
    {
        _hash_metapinit(rel(), 0, MAIN_FORKNUM);
        return *this;
    }
    // A scan of key, begun and given its key through the entry points.
    IndexScanHandle *begin_scan(int32 key, bool isnull = false)
    {
        auto scan = reinterpret_cast<IndexScanHandle *>(
            DatumGetPointer(call(hashbeginscan, PointerGetDatum(rel()), Int32GetDatum(1), Int32GetDatum(0))));
        ScanKeyEntryInitialize(&key_, isnull ? SK_ISNULL : 0, 1, 1, InvalidOid, InvalidOid, 0, Int32GetDatum(key));
        call(hashrescan, PointerGetDatum(scan), PointerGetDatum(&key_), Int32GetDatum(1), PointerGetDatum(nullptr),
             Int32GetDatum(0));
        return scan;
    }
    static bool next(IndexScanHandle *scan, ScanDirectionKind dir = ScanDirectionKind::Forward)
    {
        return DatumGetBool(call(hashgettuple, PointerGetDatum(scan), Int32GetDatum(int32(dir))));
    }
    static void end_scan(IndexScanHandle *scan) { call(hashendscan, PointerGetDatum(scan)); }

    // Runs f on the meta page under its write lock.
    void with_meta(const std::function<void(HashMetaPage)> &f)
    {
        Buffer b = ReadBuffer(rel(), HASH_METAPAGE);
        LockBuffer(b, CONTENT_EXCLUSIVE);
        f(HashPageGetMeta(BufferGetPage(b)));
        MarkBufferDirty(b);
        UnlockReleaseBuffer(b);
    }
    HashMetaPageData meta()
    {
        HashMetaPageData copy;
        with_meta([&](HashMetaPage m) { copy = *m; });
        return copy;
    }
    HashPageOpaqueData special(BlockNumber blk)
    {
        Buffer b = ReadBuffer(rel(), blk);
        HashPageOpaqueData o = *HashPageGetOpaque(BufferGetPage(b));
        ReleaseBuffer(b);
        return o;
    }
    void insert(int32 key, ItemPointerData tid, bool isnull = false)
    {
        Datum values[1] = {Int32GetDatum(key)};
        bool nulls[1] = {isnull};
        call(hashinsert, PointerGetDatum(rel()), PointerGetDatum(values), PointerGetDatum(nulls),
                            PointerGetDatum(&tid), PointerGetDatum(nullptr), Int32GetDatum(0));
    }
    // Every heap tid the index returns for key, checking that each is flagged for recheck.
    std::multiset<uint32> lookup(int32 key, bool isnull = false,
                                 ScanDirectionKind dir = ScanDirectionKind::Forward)
    {
        IndexScanHandle *scan = begin_scan(key, isnull);
        std::multiset<uint32> found;
        while (next(scan, dir)) {
            EXPECT_TRUE(scan->recheck);
            found.insert(ItemPointerGetBlockNumber(&scan->heap_tuple.t_self) * 1000u +
                         ItemPointerGetOffsetNumber(&scan->heap_tuple.t_self));
        }
        end_scan(scan);
        return found;
    }

  private:
    ScanKeyData key_;
    HeapTestTable table_;
    IndexTestRelation index_;
};

