// A table the toaster tests work on: (a int4, then text columns of the
// given storage modes), with or without its TOAST table (chunk_id oid,
// chunk_seq int4, chunk_data bytea) and the unique B-tree on (chunk_id,
// chunk_seq), all with their own storage and registered with the relation
// cache; and a look at the chunk rows a value has.
#pragma once

#include "heap/heap_table.h"
#include "nbtbuild/btree_build_index.h"
#include "support/index_relation.h"

#include "access/genam.h"
#include "access/xact.h"
#include "access/tuptoaster.h"
#include "nodes/execnodes.h"
#include "test_support.h"
#include "varatt.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

constexpr Oid kToastMainOid = 16600, kToastRelOid = 16601;
constexpr Oid kBtOidCmpOid = F_BTOIDCMP;
constexpr Oid kByteaOid = 17, kOidOid = 26;

// A relation with a descriptor of its own.
class ToastTestRelation {
  public:
    ToastTestRelation(Oid relid, char relkind, const char *name, TupleDesc desc) : storage_(relid)
    {
        class_ = *storage_.get()->rd_rel;
        class_.relkind = relkind;
        Relation rel = storage_.get();
        snprintf(NameStr(class_.relname), NAMEDATALEN, "%s", name);
        rel->rd_id = relid;
        rel->rd_lockInfo.lockRelId = {relid, MyDatabaseId}; // what relation_open locks
        rel->rd_rel = &class_;
        rel->rd_att = desc;
        RelationCacheInsertBuilt(rel);
    }
    ~ToastTestRelation() { RelationCacheRemoveBuilt(storage_.get()->rd_id); }
    ToastTestRelation(const ToastTestRelation &) = delete;
    ToastTestRelation &operator=(const ToastTestRelation &) = delete;
    Relation rel() { return storage_.get(); }
    FormData_qx_class &row() { return class_; }

  private:
    BufferTestRelation storage_;
    FormData_qx_class class_;
};

class ToastTable {
  public:
    // One text column per storage mode in modes ('x', 'e', 'm' or 'p'); the table is relation base, its TOAST
    // table base + 1 and the index base + 2, each with storage of its own. The index is built empty unless
    // build is false (its files hold it already).
    explicit ToastTable(const std::string &modes, bool with_toast = true, Oid base = kToastMainOid, bool build = true)
    {
        TupleDesc desc = CreateTemplateTupleDesc(int(modes.size()) + 1, false);
        TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
        for (size_t i = 0; i < modes.size(); i++) {
            std::string name = "c" + std::to_string(i + 1);
            TupleDescInitEntry(desc, int16(i + 2), name.c_str(), TEXTOID, -1, 0);
            desc->attrs[i + 1]->attstorage = modes[i];
        }
        main_ = std::make_unique<ToastTestRelation>(base, 'r', "t", desc);
        if (!with_toast)
            return;
        TupleDesc tdesc = CreateTemplateTupleDesc(3, false);
        TupleDescInitEntry(tdesc, 1, "chunk_id", kOidOid, -1, 0);
        TupleDescInitEntry(tdesc, 2, "chunk_seq", INT4OID, -1, 0);
        TupleDescInitEntry(tdesc, 3, "chunk_data", kByteaOid, -1, 0);
        std::string name = "qx_toast_" + std::to_string(base);
        toast_ = std::make_unique<ToastTestRelation>(base + 1, 't', name.c_str(), tdesc);
        index_ = std::make_unique<IndexTestRelation>(base + 2, toast_->rel(), std::initializer_list<int16>{1, 2},
                                                     btree_am_row(), (name + "_index").c_str());
        index_->set_support(1, 1, kBtOidCmpOid);
        index_->set_support(2, 1, kBtInt4CmpOid);
        index_->row()->indisunique = true;
        toast_->row().reltoastidxid = base + 2;
        main_->row().reltoastrelid = base + 1;
        if (!build)
            return;

        IndexInfo *info = makeNode(IndexInfo);
        info->ii_NumIndexAttrs = 2;
        info->ii_KeyAttrNumbers = palloc_array<int16>(2);
        info->ii_KeyAttrNumbers[0] = 1;
        info->ii_KeyAttrNumbers[1] = 2;
        info->ii_Unique = true;
        ResolvedFunction ambuild;
        fmgr_info(index()->rd_am->ambuild, &ambuild);
        FunctionCall3Coll(&ambuild, InvalidOid, PointerGetDatum(toast()), PointerGetDatum(index()),
                          PointerGetDatum(info));
    }
    Relation rel() { return main_->rel(); }
    Relation toast() { return toast_->rel(); }
    Relation index() { return index_->rel(); }
    TupleDesc desc() { return RelationGetDescr(rel()); }

    // A row (a, values...); a null optional is a null column.
    HeapTuple row(int32 a, const std::vector<std::optional<std::string>> &texts)
    {
        std::vector<Datum> values(size_t(desc()->natts), 0);
        std::vector<uint8> nulls(values.size(), 0);
        values[0] = Int32GetDatum(a);
        for (size_t i = 0; i < texts.size(); i++) {
            if (texts[i])
                values[i + 1] = PointerGetDatum(text_of(*texts[i]));
            else
                nulls[i + 1] = 1;
        }
        return heap_form_tuple(desc(), values.data(), reinterpret_cast<bool *>(nulls.data()));
    }
    static varlena *text_of(const std::string &s)
    {
        auto *v = (varlena *) palloc(s.size() + VARHDRSZ);
        SET_VARSIZE(v, uint32(s.size() + VARHDRSZ));
        memcpy(VARDATA(v), s.data(), s.size());
        return v;
    }
    // The stored value of column attnum (from 1) as the row holds it.
    static varlena *stored(HeapTuple tup, TupleDesc desc, int attnum)
    {
        bool isnull;
        Datum d = heap_getattr(tup, attnum, desc, &isnull);
        return isnull ? nullptr : (varlena *) DatumGetPointer(d);
    }
    // The plain text of a stored value.
    static std::string plain(varlena *v)
    {
        varlena *p = heap_tuple_untoast_attr(v);
        std::string s(VARDATA(p), VARSIZE(p) - VARHDRSZ);
        if (p != v)
            pfree(p);
        return s;
    }
    // Every chunk row the snapshot sees (the TOAST snapshot ignores deletions), as (chunk_id, chunk_seq, data
    // size), in heap order.
    struct Chunk {
        Oid id;
        int32 seq;
        int32 size;
    };
    std::vector<Chunk> chunks(Snapshot snapshot = SnapshotToast)
    {
        std::vector<Chunk> out;
        HeapScanDesc scan = heap_beginscan(toast(), snapshot, 0, nullptr);
        while (HeapTuple tup = heap_getnext(scan, ScanDirectionKind::Forward)) {
            bool isnull;
            TupleDesc d = RelationGetDescr(toast());
            Oid id = DatumGetObjectId(heap_getattr(tup, 1, d, &isnull));
            int32 seq = DatumGetInt32(heap_getattr(tup, 2, d, &isnull));
            auto *data = (varlena *) DatumGetPointer(heap_getattr(tup, 3, d, &isnull));
            out.push_back({id, seq, int32(VARSIZE_ANY_EXHDR(data))});
        }
        heap_endscan(scan);
        return out;
    }
    std::vector<Chunk> chunks_of(Oid valueid, Snapshot snapshot = SnapshotToast)
    {
        std::vector<Chunk> out;
        for (const Chunk &c : chunks(snapshot))
            if (c.id == valueid)
                out.push_back(c);
        std::sort(out.begin(), out.end(), [](const Chunk &x, const Chunk &y) { return x.seq < y.seq; });
        return out;
    }

  private:
    std::unique_ptr<ToastTestRelation> main_, toast_;
    std::unique_ptr<IndexTestRelation> index_;
};

inline ToastPointer pointer_of(const varlena *v)
{
    ToastPointer p;
    toast_pointer_read(v, &p);
    return p;
}
