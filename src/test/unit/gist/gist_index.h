// A GiST index over boxes the GiST tests work on (the box operator class's
// procedures, set directly so that the backends need no catalog), calls of
// the entry points as the index interface makes them, and the tree checker.
#pragma once

#include "heap/heap_table.h"

#include "access/genam.h"
#include "access/gist_private.h"
#include "access/relscan.h"
#include "nodes/tidbitmap.h"
#include "gist/gist_checker.h"
#include "support/builtin_call.h"
#include "support/index_relation.h"
#include "utils/fmgrprotos.h"
#include "utils/geo.h"

#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Calls an entry point with one frame, as the index interface does.
template <typename... Args> Datum gist_call(QxFunction fn, Args... args)
{
    return call_builtin(fn, {Datum(args)...}).value_or(Datum(0));
}

// The gist method's access-method row, as the catalog data gives it.
inline FormData_qx_am gist_am_row()
{
    FormData_qx_am am;
    memset(&am, 0, sizeof(am));
    snprintf(NameStr(am.amname), NAMEDATALEN, "gist");
    am.amsupport = 8;
    am.amcanorderbyop = true;
    am.amcanmulti = true;
    am.amoptionalkey = true;
    am.amsearchnulls = true;
    am.amstorage = true;
    am.aminsert = 775;
    am.ambeginscan = 777;
    am.amgettuple = 774;
    am.amgetbitmap = 638;
    am.amrescan = 778;
    am.amendscan = 779;
    am.ammarkpos = 780;
    am.amrestrpos = 781;
    am.ambuild = 782;
    am.ambuildempty = 326;
    am.ambulkdelete = 776;
    am.amvacuumcleanup = 2561;
    am.amoptions = 2787;
    return am;
}

inline Box make_box(double x1, double y1, double x2, double y2)
{
    Box b;
    b.high.x = std::max(x1, x2);
    b.low.x = std::min(x1, x2);
    b.high.y = std::max(y1, y2);
    b.low.y = std::min(y1, y2);
    return b;
}

// n boxes up to 20 wide spread over a 1000 x 1000 plane.
inline std::vector<Box> random_boxes(size_t n, uint32 seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> pos(0, 1000), ext(0, 20);
    std::vector<Box> out;
    for (size_t i = 0; i < n; i++) {
        double x = pos(gen), y = pos(gen);
        // Drawn one statement each: the order of a call's arguments is the
        // compiler's choice, and the boxes must not depend on it.
        double h = ext(gen), w = ext(gen);
        out.push_back(make_box(x, y, x + w, y + h));
    }
    return out;
}

inline ItemPointerData tid_of(uint32 n)
{
    ItemPointerData t;
    ItemPointerSet(&t, n / 100 + 1, OffsetNumber(n % 100 + 1));
    return t;
}

inline uint32 tid_number(const ItemPointerData &t)
{
    return (ItemPointerGetBlockNumber(&t) - 1) * 100 + (ItemPointerGetOffsetNumber(&t) - 1);
}

// A GiST index of ncols box columns (the box class in each), or of one point column (the point class, whose
// keys are boxes), over its own storage.
class GistTestIndex {
  public:
    explicit GistTestIndex(Oid relNode = 16900, const char *name = "i", int ncols = 1, bool points = false)
        : table_(Oid(relNode + 1000)), index_(relNode, table_.rel(),
                 ncols == 33   ? std::initializer_list<int16>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                            1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}
                 : ncols == 32 ? std::initializer_list<int16>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                            1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}
                 : ncols == 2  ? std::initializer_list<int16>{1, 1}
                               : std::initializer_list<int16>{1},
                 gist_am_row(), name)
    {
        Relation rel = index_.rel();
        MemoryContext old = MemoryContextSwitchTo(rel->rd_indexcxt);
        for (int col = 1; col <= ncols; col++) {
            // A box column, filled in by hand: these backends have no type cache.
            Form_qx_attribute att = rel->rd_att->attrs[col - 1];
            att->atttypid = BOXOID;
            att->attlen = sizeof(Box);
            att->attbyval = false;
            att->attalign = 'd';
            att->attstorage = 'p';
            index_.set_opcintype(col, BOXOID);
            const RegProcedure box_procs[] = {2578, 2583, 2579, 2580, 2581, 2582, 2584, 0};
            const RegProcedure point_procs[] = {2179, 2583, 1030, 2580, 2581, 2582, 2584, 3064};
            for (int p = 0; p < 8; p++)
                index_.set_support(col, p + 1, points ? point_procs[p] : box_procs[p]);
            if (points)
                index_.set_opcintype(col, POINTOID);
        }
        MemoryContextSwitchTo(old);
    }
    Relation rel() { return index_.rel(); }
    IndexTestRelation &index() { return index_; }
    // Block 0 as an empty leaf root.
    GistTestIndex &create()
    {
        gistInitRootPage(rel());
        return *this;
    }
    void insert(const Point &p, ItemPointerData tid) { insert_datum(PointerGetDatum(&p), tid, false); }
    void insert(const Box &b, ItemPointerData tid, bool isnull = false)
    {
        insert_datum(PointerGetDatum(&b), tid, isnull);
    }
    void insert_datum(Datum value, ItemPointerData tid, bool isnull)
    {
        Datum values[1] = {value};
        bool nulls[1] = {isnull};
        gist_call(gistinsert, PointerGetDatum(rel()), PointerGetDatum(values), PointerGetDatum(nulls),
                  PointerGetDatum(&tid), PointerGetDatum(nullptr), Int32GetDatum(0));
    }
    IndexScanHandle *begin_scan(int nkeys, int norderbys)
    {
        return reinterpret_cast<IndexScanHandle *>(DatumGetPointer(
            gist_call(gistbeginscan, PointerGetDatum(rel()), Int32GetDatum(nkeys), Int32GetDatum(norderbys))));
    }
    static void rescan(IndexScanHandle *scan, ScanKey keys, ScanKey orderbys = nullptr)
    {
        gist_call(gistrescan, PointerGetDatum(scan), PointerGetDatum(keys), Int32GetDatum(scan->key_count),
                  PointerGetDatum(orderbys), Int32GetDatum(scan->orderby_count));
    }
    static bool next(IndexScanHandle *scan, ScanDirectionKind dir = ScanDirectionKind::Forward)
    {
        return DatumGetBool(gist_call(gistgettuple, PointerGetDatum(scan), Int32GetDatum(int32(dir))));
    }
    static void end_scan(IndexScanHandle *scan) { gist_call(gistendscan, PointerGetDatum(scan)); }
    // The rows whose keys satisfy strategy against q, through gistgettuple (or gistgetbitmap).
    std::multiset<uint32> search(uint16 strategy, const Box &q, bool bitmap = false, bool nullarg = false)
    {
        return search_datum(strategy, PointerGetDatum(&q), bitmap, nullarg);
    }
    std::multiset<uint32> search_datum(uint16 strategy, Datum q, bool bitmap = false, bool nullarg = false)
    {
        IndexScanHandle *scan = begin_scan(1, 0);
        ScanKeyData key;
        ScanKeyEntryInitialize(&key, nullarg ? SK_ISNULL : 0, 1, strategy, InvalidOid, InvalidOid, 0, q);
        rescan(scan, &key);
        std::multiset<uint32> found;
        if (bitmap) {
            // Big enough to stay exact: a lossy page would hide which rows matched.
            TIDBitmap *tbm = tbm_create(64L * 1024 * 1024);
            int64 n = DatumGetInt64(gist_call(gistgetbitmap, PointerGetDatum(scan), PointerGetDatum(tbm)));
            TidBitmapIterator *it = tbm_begin_iterate(tbm);
            while (TidBitmapPage *res = tbm_iterate(it)) {
                for (int i = 0; i < res->tuple_count; i++) {
                    ItemPointerData t;
                    ItemPointerSet(&t, res->page, res->offsets[i]);
                    found.insert(tid_number(t));
                }
            }
            tbm_end_iterate(it);
            tbm_free(tbm);
            EXPECT_EQ(size_t(n), found.size());
        } else {
            while (next(scan))
                found.insert(tid_number(scan->heap_tuple.t_self));
        }
        end_scan(scan);
        return found;
    }

    // The rows in order of distance from q (point index).
    std::vector<uint32> nearest(const Point &q)
    {
        IndexScanHandle *scan = begin_scan(0, 1);
        ScanKeyData order;
        ScanKeyEntryInitialize(&order, SK_ORDER_BY, 1, 15, InvalidOid, InvalidOid, 0, PointerGetDatum(&q));
        rescan(scan, nullptr, &order);
        std::vector<uint32> out;
        while (next(scan))
            out.push_back(tid_number(scan->heap_tuple.t_self));
        end_scan(scan);
        return out;
    }

  private:
    HeapTestTable table_;
    IndexTestRelation index_;
};

// The tree checker with the heap rows as the tests number them.
inline GistCheck check_gist(Relation rel)
{
    GistCheck out = gist_check_tree(rel);
    for (const ItemPointerData &t : out.tids)
        out.rows.push_back(tid_number(t));
    return out;
}

// The flags, NSN and rightlink of a page.
inline GistPageOpaqueData gist_special(Relation rel, BlockNumber blk)
{
    Buffer b = ReadBuffer(rel, blk);
    GistPageOpaqueData o = *GistPageGetOpaque(BufferGetPage(b));
    ReleaseBuffer(b);
    return o;
}

inline int gist_page_tuples(Relation rel, BlockNumber blk)
{
    Buffer b = ReadBuffer(rel, blk);
    int n = PageGetMaxOffsetNumber(BufferGetPage(b));
    ReleaseBuffer(b);
    return n;
}
