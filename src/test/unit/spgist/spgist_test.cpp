// The SP-GiST access method: tuple builders and page additions, page
// allocation with the fill-factor reserve and parity, the metapage check,
// insertion and the tree checker on an index of points, scans (keys, nulls,
// direction, mark), the WAL descriptions and the text and point classes'
// procedures.
#include "heap/heap_table.h"
#include "spgist/spgist_checker.h"
#include "support/builtin_call.h"
#include "support/index_relation.h"
#include "support/wal_records.h"
#include "recovery/recovery_cluster.h"

#include "access/genam.h"
#include "access/relscan.h"
#include "access/xact.h"
#include "utils/resowner.h"
#include "access/spgist_private.h"
#include "catalog/qx_oids.h"
#include "nodes/tidbitmap.h"
#include "storage/indexfsm.h"
#include "utils/snapmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/geo.h"
#include "utils/varlena.h"

#include <sys/stat.h>

#include <random>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace {

using SpGist = HeapBackendTest;

// Turns each argument into a Datum and calls the built-in function directly, without catalog
// lookup. A call that yields no value comes back as Datum 0, so a caller reading the result as a
// pointer or a boolean sees null or false in that case.
template <typename... Args> Datum spg_call(QxFunction fn, Args... args)
{
    return call_builtin(fn, {Datum(args)...}).value_or(Datum(0));
}

// Builds the access method's catalog row by hand. The memset comes first, so each capability or
// procedure not named below stays false or zero. The support count of 5 must match the five
// procedures that SpgPointIndex registers for its column.
FormData_qx_am spgist_am_row()
{
    FormData_qx_am am;
    memset(&am, 0, sizeof(am));
    snprintf(NameStr(am.amname), NAMEDATALEN, "spgist");
    am.amsupport = 5;
    am.amoptionalkey = true;
    am.amsearchnulls = true;
    am.amstorage = true;
    am.aminsert = 4003;
    am.ambeginscan = 4004;
    am.amgettuple = 4001;
    am.amgetbitmap = 4002;
    am.amrescan = 4005;
    am.amendscan = 4006;
    am.ammarkpos = 4007;
    am.amrestrpos = 4008;
    am.ambuild = 4009;
    am.ambuildempty = 4010;
    am.ambulkdelete = 4011;
    am.amvacuumcleanup = 4012;
    am.amcanreturn = 4032;
    am.amoptions = 4014;
    return am;
}

// Maps a row number to a heap position, 100 rows to a block, counting blocks and offsets from 1
// because offset 0 is invalid. Row 250 gives block 3, offset 51. The tests use this in place of
// real heap rows, so two rows with the same number would share a position.
ItemPointerData tid_of(uint32 n)
{
    ItemPointerData t;
    ItemPointerSet(&t, n / 100 + 1, OffsetNumber(n % 100 + 1));
    return t;
}

// The inverse of tid_of: block 3, offset 51 gives (3 - 1) * 100 + (51 - 1) = 250. It holds just
// for positions made by tid_of, whose offsets run from 1 to 100.
uint32 tid_number(const ItemPointerData &t)
{
    return (ItemPointerGetBlockNumber(&t) - 1) * 100 + (ItemPointerGetOffsetNumber(&t) - 1);
}

enum class SpgKind { Quad, Kd, Text };

// An SP-GiST index over one point column with the quad-tree (or k-d tree) class, or over one text
// column with the radix tree, over its own storage.
class SpgPointIndex {
  public:
    // Picks one of the two point classes and hands over to the constructor below, leaving WAL off.
    // A text index has to use that constructor directly.
    explicit SpgPointIndex(bool kd = false, Oid relNode = 17100, const char *name = "i")
        : SpgPointIndex(kd ? SpgKind::Kd : SpgKind::Quad, relNode, name)
    {
    }
    // The table takes the file node relNode + 1000, so indexes that live in the same cluster need
    // numbers that collide neither with each other nor with another's table: 17100 uses 17100 and
    // 18100. Nothing is written to the index here; create() lays down the pages, or prime_cache()
    // alone opens an index that already has them.
    SpgPointIndex(SpgKind kind, Oid relNode, const char *name, bool wal = false)
        : kind_(kind), kd_(kind == SpgKind::Kd), wal_(wal), table_(Oid(relNode + 1000)),
          index_(relNode, table_.rel(), {1}, spgist_am_row(), name)
    {
        Relation rel = index_.rel();
        // Whatever is allocated while the relation is set up goes into the index's own context, so
        // that it lasts as long as the relation entry and not just as long as the caller's
        // context.
        MemoryContext old = MemoryContextSwitchTo(rel->rd_indexcxt);
        // The column description is overwritten to suit the class. Text is of variable length
        // (-1), int-aligned and may be compressed or stored out of line; a point is a fixed
        // 16-byte value passed by reference, double-aligned and stored plain.
        Form_qx_attribute att = rel->rd_att->attrs[0];
        bool text = kind == SpgKind::Text;
        att->atttypid = text ? TEXTOID : POINTOID;
        att->attlen = text ? -1 : int16(sizeof(Point));
        att->attbyval = false;
        att->attalign = text ? 'i' : 'd';
        att->attstorage = text ? 'x' : 'p';
        index_.set_opcintype(1, att->atttypid);
        // Procedure numbers in support order: config, choose, picksplit, inner consistent, leaf
        // consistent. Both point classes end in 4022, because testing a leaf point against the
        // keys does not depend on how the tree above it was divided.
        const RegProcedure quad[] = {4018, 4019, 4020, 4021, 4022};
        const RegProcedure kdp[] = {4023, 4024, 4025, 4026, 4022};
        const RegProcedure txt[] = {4027, 4028, 4029, 4030, 4031};
        for (int p = 0; p < 5; p++)
            index_.set_support(1, p + 1, text ? txt[p] : kd_ ? kdp[p] : quad[p]);
        MemoryContextSwitchTo(old);
    }
    // Inserts one string, or a null when s is a null pointer; in that case the value is a zero
    // Datum and the null flag is what counts. No heap relation is passed and the uniqueness
    // argument is 0. The row number becomes the heap position through tid_of, which lets a search
    // be checked by row number.
    void insert_text(const char *s, uint32 row)
    {
        Datum values[1] = {s != nullptr ? PointerGetDatum(cstring_to_text(s)) : Datum(0)};
        bool nulls[1] = {s == nullptr};
        ItemPointerData tid = tid_of(row);
        spg_call(spginsert, PointerGetDatum(rel()), PointerGetDatum(values), PointerGetDatum(nulls),
                 PointerGetDatum(&tid), PointerGetDatum(nullptr), Int32GetDatum(0));
    }
    Relation rel() { return index_.rel(); }
    // Blocks 0-2 as an empty build leaves them, and the cache filled in by hand: these backends have no
    // type cache for the descriptors.
    void create(bool prime = true)
    {
        create_pages();
        if (prime)
            prime_cache();
    }
    // Gives this relation entry its cached configuration and type descriptors. The cache belongs
    // to one process's entry, so a process that opens an existing index has to call this before it
    // inserts or searches, while create() does it by itself unless told not to.
    void prime_cache()
    {
        auto *cache = static_cast<SpGistCache *>(MemoryContextAllocZero(rel()->rd_indexcxt, sizeof(SpGistCache)));
        SpGistConfigInput in{Oid(kind_ == SpgKind::Text ? TEXTOID : POINTOID)};
        // The class's own config procedure is called, so the configuration is the real one and
        // just the type descriptors below are written by hand.
        DirectFunctionCall2(kind_ == SpgKind::Text ? spg_text_config : kd_ ? spg_kd_config : spg_quad_config,
                            PointerGetDatum(&in), PointerGetDatum(&cache->config));
        if (kind_ == SpgKind::Text) {
            // A descriptor holds type, by-value flag and length. In the radix tree the values and
            // prefixes are text and the node labels are two-byte integers.
            cache->valueType = SpGistTypeDesc{TEXTOID, false, -1};
            cache->prefixType = cache->valueType;
            cache->labelType = SpGistTypeDesc{INT2OID, true, 2};
        } else {
            cache->valueType = SpGistTypeDesc{POINTOID, false, int16(sizeof(Point))};
            // An inner tuple of the k-d tree is prefixed by a single coordinate, a by-value
            // double, whereas the quad tree stores a whole point as its centroid. Neither class
            // labels its nodes, hence the void label type.
            cache->prefixType = kd_ ? SpGistTypeDesc{FLOAT8OID, true, 8} : cache->valueType;
            cache->labelType = SpGistTypeDesc{VOIDOID, true, 4};
        }
        // The zeroed allocation would leave every slot naming block 0, which is the metapage. An
        // invalid block number marks the slot as empty, so that the first request looks for a page
        // elsewhere.
        for (SpGistLastUsedPage &slot : cache->lastUsedPages)
            slot = SpGistLastUsedPage{InvalidBlockNumber, 0};
        rel()->rd_amcache = cache;
    }
    // Extends the empty relation by three pages in a fixed order: metapage at block 0, the root
    // leaf for values at block 1 and the root leaf for nulls at block 2. The relation must have no
    // blocks yet, since the positions follow from the order of the calls. The buffers come back
    // locked and stay so until the loop at the end.
    void create_pages()
    {
        Buffer b[3];
        for (Buffer &x : b)
            x = SpGistNewBuffer(rel());
        SpGistInitMetapage(BufferGetPage(b[0]));
        SpGistInitBuffer(b[1], SPGIST_PAGE_LEAF);
        SpGistInitBuffer(b[2], SPGIST_PAGE_LEAF | SPGIST_PAGE_NULLS);
        if (wal_) {
            // The record carries nothing but the relation's file node, as the three pages have
            // fixed contents that replay can build again. All three are stamped with the record's
            // position, so that replay can tell they already hold it.
            SpGistRecordBuilder rec;
            rec.data(&rel()->rd_node, sizeof(RelFileNode));
            XLogRecPtr recptr = rec.insert(SPG_WAL_CREATE_INDEX);
            for (Buffer x : b)
                spgStampPage(BufferGetPage(x), recptr);
        }
        for (Buffer x : b) {
            MarkBufferDirty(x);
            UnlockReleaseBuffer(x);
        }
    }
    // Inserts one point, or a null when p is a null pointer. The Datum is the caller's pointer and
    // not a copy, so the point has to stay in place for the length of the call.
    void insert(const Point *p, uint32 row)
    {
        Datum values[1] = {PointerGetDatum(p)};
        bool nulls[1] = {p == nullptr};
        ItemPointerData tid = tid_of(row);
        spg_call(spginsert, PointerGetDatum(rel()), PointerGetDatum(values), PointerGetDatum(nulls),
                 PointerGetDatum(&tid), PointerGetDatum(nullptr), Int32GetDatum(0));
    }
    IndexScanHandle *begin(int nkeys)
    {
        return reinterpret_cast<IndexScanHandle *>(
            DatumGetPointer(spg_call(spgbeginscan, PointerGetDatum(rel()), Int32GetDatum(nkeys), Int32GetDatum(0))));
    }
    // The number of keys is taken from the scan, so the array must hold as many as begin() was
    // given. A scan begun with no keys may pass a null pointer.
    static void rescan(IndexScanHandle *scan, ScanKey keys)
    {
        spg_call(spgrescan, PointerGetDatum(scan), PointerGetDatum(keys), Int32GetDatum(scan->key_count),
                 PointerGetDatum(nullptr), Int32GetDatum(0));
    }
    // The rows found, in the order found; with want_index_tuple, the points returned beside them.
    std::vector<uint32> search(std::vector<ScanKeyData> keys, bool bitmap = false, std::vector<Point> *values = nullptr)
    {
        // The keys are taken by value, which gives the scan a modifiable array that outlives it.
        // Whether index tuples are wanted is set before the rescan and so before the first fetch,
        // because just the fetching branch can hand values back.
        IndexScanHandle *scan = begin(int(keys.size()));
        scan->want_index_tuple = values != nullptr;
        rescan(scan, keys.empty() ? nullptr : keys.data());
        std::vector<uint32> out;
        if (bitmap) {
            // In this branch rows come out in heap order rather than in tree order, and the values
            // argument is left untouched. The bitmap gets 64 MB, ample for the few thousand rows
            // of these tests to be held exactly.
            TIDBitmap *tbm = tbm_create(64L * 1024 * 1024);
            int64 n = DatumGetInt64(spg_call(spggetbitmap, PointerGetDatum(scan), PointerGetDatum(tbm)));
            TidBitmapIterator *it = tbm_begin_iterate(tbm);
            while (TidBitmapPage *res = tbm_iterate(it)) {
                for (int i = 0; i < res->tuple_count; i++) {
                    ItemPointerData t;
                    ItemPointerSet(&t, res->page, res->offsets[i]);
                    out.push_back(tid_number(t));
                }
            }
            tbm_end_iterate(it);
            tbm_free(tbm);
            // The access method counts each position it adds, while the bitmap holds a position
            // once. A row met twice in the tree therefore shows up here as a count larger than the
            // list, although the list itself can hold no duplicate.
            EXPECT_EQ(size_t(n), out.size());
        } else {
            while (DatumGetBool(spg_call(spggettuple, PointerGetDatum(scan), Int32GetDatum(1)))) {
                out.push_back(tid_number(scan->heap_tuple.t_self));
                if (values != nullptr) {
                    bool isnull;
                    Datum d = index_getattr(scan->index_tuple, 1, scan->index_tuple_desc, &isnull);
                    // The point is copied out at once, since the next fetch may replace the scan's
                    // index tuple. A null is reported as (-1, -1), which cannot be mistaken for a
                    // generated point because those have coordinates from 0 to 200.
                    values->push_back(isnull ? Point{-1, -1} : *DatumGetPointP(d));
                }
            }
        }
        spg_call(spgendscan, PointerGetDatum(scan));
        return out;
    }

  private:
    SpgKind kind_;
    bool kd_;
    bool wal_;
    // Declared before the index because members are built in this order and the index's
    // constructor takes this table's relation.
    HeapTestTable table_;
    IndexTestRelation index_;
};

// Builds a key on the first column. No comparison procedure is given, as the class procedures
// choose their test by strategy number. For IS NULL and IS NOT NULL the strategy is 0 and the
// meaning lies in the flags alone.
ScanKeyData key(uint16 strategy, Datum arg, int flags = 0)
{
    ScanKeyData k;
    ScanKeyEntryInitialize(&k, flags, 1, strategy, InvalidOid, InvalidOid, 0, arg);
    return k;
}

// The same count and seed give the same points, so a failure can be repeated from the seed it
// prints. Every fifth point is (100, 100), 1200 of 6000, which forces splits of equal values. The
// two draws are made even for those rows, so the others do not depend on how many are replaced.
// Whole coordinates keep equality exact.
std::vector<Point> random_points(size_t n, uint32 seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> pos(0, 200);
    std::vector<Point> out;
    for (size_t i = 0; i < n; i++) {
        // One statement each: the order of a call's arguments is the compiler's choice.
        double x = pos(gen);
        double y = pos(gen);
        // Many duplicates and points on one another's axes.
        out.push_back(i % 5 == 0 ? Point{100, 100} : Point{x, y});
    }
    return out;
}

// A working state without an index: enough to form tuples and add them to pages.
SpGistState bare_state()
{
    // The type descriptors stay zero, so a test sets those its tuples need. The scratch area is
    // the one piece that has to be allocated, as dead tuples are formed through it.
    SpGistState state;
    memset(&state, 0, sizeof(state));
    state.deadTupleScratch = static_cast<char *>(palloc0(SGDTSIZE));
    return state;
}

TEST(SpGistTuples, NullLeafAndEmptyInnerTuplesAre16BytesAndPlaceholdersAreReused)
{
    SpGistState state = bare_state();
    state.labelType = SpGistTypeDesc{VOIDOID, true, 4};
    // Both kinds come to 16 bytes, the size of a dead tuple. That minimum lets any tuple be
    // overwritten in place by a redirect, a dead tuple or a placeholder without moving its
    // neighbours.
    ItemPointerData tid = tid_of(1);
    EXPECT_EQ(spgFormLeafTuple(&state, &tid, Datum(0), true)->size(), 16u);
    EXPECT_EQ(spgFormInnerTuple(&state, false, Datum(0), 0, nullptr)->size, 16u);

    // A page whose placeholder count is out of step gets it reset and the tuple appended.
    char page[BLCKSZ];
    SpGistInitPage(page, SPGIST_PAGE_LEAF);
    SpGistLeafTuple lt = spgFormLeafTuple(&state, &tid, Datum(0), true);
    EXPECT_EQ(SpGistPageAddNewItem(&state, page, lt, lt->size(), nullptr, false), 1);
    // The count claims two placeholders where the page has none. The addition has to find that out
    // from the tuples, append at offset 2 and set the count back to 0.
    SpGistPageGetOpaque(page)->placeholderCount = 2;
    EXPECT_EQ(SpGistPageAddNewItem(&state, page, lt, lt->size(), nullptr, false), 2);
    EXPECT_EQ(SpGistPageGetOpaque(page)->placeholderCount, 0);
    // A real placeholder is taken before the page grows.
    OffsetNumber one = 1;
    spgPageIndexMultiDelete(&state, page, &one, 1, SPG_TUPLE_PLACEHOLDER, SPG_TUPLE_PLACEHOLDER, InvalidBlockNumber,
                            InvalidOffsetNumber);
    EXPECT_EQ(SpGistPageGetOpaque(page)->placeholderCount, 1);
    // The deleted tuple kept its line pointer, so the new one lands at offset 1, the count drops
    // from 1 to 0 and the page still ends at offset 2.
    EXPECT_EQ(SpGistPageAddNewItem(&state, page, lt, lt->size(), nullptr, false), 1);
    EXPECT_EQ(SpGistPageGetOpaque(page)->placeholderCount, 0);
    EXPECT_EQ(PageGetMaxOffsetNumber(page), 2);
}

// The first placeholder at or after the start offset, else from offset 1: read from every tuple's state.
OffsetNumber first_placeholder(Page page, OffsetNumber from)
{
    // A reference search that ignores the page's placeholder count and looks at the tuples
    // themselves. The second pass starts at offset 1, so a start beyond the last item still finds
    // an earlier placeholder: in the layout "pslr" a search from 3 finds nothing at 3 or 4 and
    // returns 1.
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    for (OffsetNumber start : {from, OffsetNumber(FirstOffsetNumber)})
        for (OffsetNumber i = start; i <= maxoff; i++)
            if (spgTupleState(PageGetItem(page, PageGetItemId(page, i))) == SPG_TUPLE_PLACEHOLDER)
                return i;
    return InvalidOffsetNumber;
}

// Pages of live leaf tuples of 16 bytes (as long as a placeholder) and 24, redirects and placeholders, in
// several orders: every addition, from every start offset, takes the slot the states name, and the page
// grows only when none is left.
TEST(SpGistTuples, AdditionsTakeTheFirstPlaceholderTheTupleStatesName)
{
    // Null leaves need no value type, but the long leaf does: an 8-byte integer behind the 16-byte
    // header gives 24 bytes. The two lengths matter because a slot can be taken over in place just
    // when its tuple is a placeholder, whatever the size of its neighbours.
    SpGistState state = bare_state();
    state.valueType = SpGistTypeDesc{INT8OID, true, 8};
    ItemPointerData tid = tid_of(1);
    SpGistLeafTuple shortLeaf = spgFormLeafTuple(&state, &tid, Datum(0), true);
    SpGistLeafTuple longLeaf = spgFormLeafTuple(&state, &tid, Int64GetDatum(7), false);
    ASSERT_EQ(shortLeaf->size(), SGDTSIZE);
    ASSERT_EQ(longLeaf->size(), 24u);
    // s: 16-byte leaf, l: 24-byte leaf, r: redirect, p: placeholder.
    for (const char *layout : {"sslrpls", "pslr", "lrsrsp", "rrssll", "lpspsprp", "sp", "ps"}) {
        // The largest start is one past the end, which makes the search wrap round. The page is
        // built afresh for each start because the rounds below use up its placeholders.
        for (OffsetNumber start = 0; start <= OffsetNumber(strlen(layout) + 1); start++) {
            SCOPED_TRACE(std::string(layout) + " from " + std::to_string(start));
            char page[BLCKSZ];
            SpGistInitPage(page, SPGIST_PAGE_LEAF);
            for (const char *c = layout; *c != '\0'; c++) {
                const void *item = *c == 's' ? static_cast<void *>(shortLeaf) : static_cast<void *>(longLeaf);
                Size size = *c == 'l' ? longLeaf->size() : SGDTSIZE;
                if (*c == 'r' || *c == 'p') {
                    item = spgFormDeadTuple(&state, *c == 'r' ? SPG_TUPLE_REDIRECT : SPG_TUPLE_PLACEHOLDER, 1,
                                            FirstOffsetNumber);
                    // The generic page routine knows nothing of this count, so it is kept in step
                    // by hand. If it were left at 0, the addition would have no sign that a
                    // placeholder is there to be reused.
                    if (*c == 'p')
                        SpGistPageGetOpaque(page)->placeholderCount++;
                }
                // Items are laid down with the generic routine, because SpGistPageAddNewItem would
                // put a later item into a placeholder laid earlier and so change the layout.
                ASSERT_NE(PageAddItem(page, item, size, InvalidOffsetNumber, false, false), InvalidOffsetNumber);
            }
            OffsetNumber next = start;
            // There is one round more than the layout has items, so the placeholders run out and
            // the last rounds must append. For "sp" the first round takes offset 2 and the next
            // two append at 3 and 4.
            for (size_t round = 0; round <= strlen(layout); round++) {
                OffsetNumber expected = first_placeholder(page, next);
                OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
                // The start offset is passed by address and moves to one past the slot taken, so
                // that a run of additions need not search the same tuples again. The expected slot
                // and the old page length are read before this call, because it changes both.
                OffsetNumber got = SpGistPageAddNewItem(&state, page, shortLeaf, shortLeaf->size(), &next, false);
                if (expected != InvalidOffsetNumber) {
                    EXPECT_EQ(got, expected);
                    EXPECT_EQ(next, expected + 1);
                } else {
                    EXPECT_EQ(got, maxoff + 1);
                }
            }
            EXPECT_EQ(SpGistPageGetOpaque(page)->placeholderCount, 0);
        }
    }
}

// Deleting offsets given out of order: the first one given gets the first state, the others the second.
TEST(SpGistTuples, AMultiDeleteInAnyOrderMarksTheFirstGivenOffset)
{
    SpGistState state = bare_state();
    ItemPointerData tid = tid_of(1);
    SpGistLeafTuple lt = spgFormLeafTuple(&state, &tid, Datum(0), true);
    char page[BLCKSZ];
    SpGistInitPage(page, SPGIST_PAGE_LEAF);
    for (int i = 0; i < 8; i++)
        ASSERT_NE(SpGistPageAddNewItem(&state, page, lt, lt->size(), nullptr, false), InvalidOffsetNumber);
    // The order of this list carries meaning: the first entry, 5, is the chain head that becomes
    // the redirect to block 9, offset 1, although 2 and 3 lie before it on the page. An
    // implementation that sorts the offsets to delete them has to remember which one came first.
    const OffsetNumber offsets[] = {5, 2, 8, 3};
    spgPageIndexMultiDelete(&state, page, offsets, 4, SPG_TUPLE_REDIRECT, SPG_TUPLE_PLACEHOLDER, 9,
                            FirstOffsetNumber);
    const uint32 states[] = {SPG_TUPLE_LIVE, SPG_TUPLE_PLACEHOLDER, SPG_TUPLE_PLACEHOLDER, SPG_TUPLE_LIVE,
                             SPG_TUPLE_REDIRECT, SPG_TUPLE_LIVE, SPG_TUPLE_LIVE, SPG_TUPLE_PLACEHOLDER};
    // The page keeps all eight line pointers, even the trailing placeholder at offset 8, because
    // other offsets may be linked from elsewhere. Offsets 2, 3 and 8 count as placeholders and 5
    // as the single redirect.
    ASSERT_EQ(PageGetMaxOffsetNumber(page), 8);
    for (OffsetNumber i = 1; i <= 8; i++)
        EXPECT_EQ(spgTupleState(PageGetItem(page, PageGetItemId(page, i))), states[i - 1]) << "offset " << i;
    EXPECT_EQ(SpGistPageGetOpaque(page)->placeholderCount, 3);
    EXPECT_EQ(SpGistPageGetOpaque(page)->redirectCount, 1);
}

// An 8192-byte page less its 24-byte header and 8-byte special area holds 8160 bytes, and one
// 4-byte line pointer leaves 8156 for a single tuple. An inner tuple cannot be spread over pages,
// so a larger one has to be refused when it is formed.
TEST(SpGistTuples, InnerTuplesLargerThan8156BytesAreRefused)
{
    SpGistState state;
    memset(&state, 0, sizeof(state));
    state.labelType = SpGistTypeDesc{VOIDOID, true, 4};
    state.prefixType = SpGistTypeDesc{TEXTOID, false, -1};
    // Forms an inner tuple with a zero-filled text prefix of the given length and a single node
    // without a label, and returns the error if there was one. The prefix length is the one thing
    // that varies between the two calls below.
    auto inner_of = [&](int prefixLen) {
        text *t = static_cast<text *>(palloc0(VARHDRSZ + prefixLen));
        SET_VARSIZE(t, uint32(VARHDRSZ + prefixLen));
        SpGistNodeTuple node = spgFormNodeTuple(&state, Datum(0), true);
        return catch_error([&] { spgFormInnerTuple(&state, true, PointerGetDatum(t), 1, &node); });
    };
    // 8 + MAXALIGN(4 + n) + 8: n = 8132 gives 8152, the largest aligned size within 8156; one more gives 8160.
    EXPECT_FALSE(inner_of(8132).has_value());
    auto err = inner_of(8133);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "54000");
    EXPECT_EQ(err->message, "SP-GiST inner tuple size 8160 exceeds maximum 8156");
    EXPECT_EQ(err->hint, "Values larger than a buffer page cannot be indexed.");
}

TEST_F(SpGist, GetBufferTakes8160RefusesOneMoreAndAddsTheFillFactorReserve)
{
    in_backend([] {
        SpgPointIndex idx;
        idx.create();
        bool isNew;
        // 8160 bytes is all that an empty page offers. Adding the fill-factor reserve would ask
        // for more than a page, so such a request has to be met by a new page instead of being
        // refused.
        Buffer b = SpGistGetBuffer(idx.rel(), SPG_REQ_LEAF, 8160, &isNew);
        EXPECT_TRUE(isNew);
        UnlockReleaseBuffer(b);
        auto err = catch_error([&] { SpGistGetBuffer(idx.rel(), SPG_REQ_LEAF, 8161, &isNew); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "desired SPGiST tuple size is too big");
        // The error was caught without a transaction abort, which would normally drop the locks
        // held at that moment, so they are dropped by hand before the next request.
        LWLockReleaseAll();

        // Default fillfactor 80: a request for n bytes looks for n + 1638 (100 for 1738). A page with 1740
        // bytes free serves 102 bytes and not 103.
        EXPECT_EQ(SpGistGetFreeSpaceReserve(idx.rel()), 1638);
        SpGistCache *cache = spgGetCache(idx.rel());
        Buffer page = SpGistGetBuffer(idx.rel(), SPG_REQ_LEAF, 100, &isNew);
        BlockNumber blk = BufferGetBlockNumber(page);
        Page p = BufferGetPage(page);
        // On the empty page of 8160 bytes the filler takes 6416 and its line pointer 4, leaving
        // 1740.
        std::vector<char> filler(6416, 0);
        PageAddItem(p, filler.data(), filler.size(), InvalidOffsetNumber, false, false);
        EXPECT_EQ(PageGetExactFreeSpace(p), 1740u);
        // Records the page and its 1740 free bytes in the cache slot for leaf pages. Without this
        // the next request would not know of the page.
        SpGistSetLastUsedPage(idx.rel(), page);
        UnlockReleaseBuffer(page);
        // 102 + 1638 = 1740 fits exactly, so the cached page comes back. The whole of that,
        // reserve included, is taken off the slot at once and leaves 0, until
        // SpGistSetLastUsedPage measures the page again. Nothing was added in between, so it finds
        // 1740.
        Buffer again = SpGistGetBuffer(idx.rel(), SPG_REQ_LEAF, 102, &isNew);
        EXPECT_EQ(BufferGetBlockNumber(again), blk);
        EXPECT_FALSE(isNew);
        EXPECT_EQ(cache->lastUsedPages[SPG_REQ_LEAF].freeSpace, 0);
        SpGistSetLastUsedPage(idx.rel(), again);
        UnlockReleaseBuffer(again);
        EXPECT_EQ(cache->lastUsedPages[SPG_REQ_LEAF].freeSpace, 1740);
        // 103 + 1638 = 1741 is one byte more than the page has free, so another page must be
        // supplied.
        Buffer other = SpGistGetBuffer(idx.rel(), SPG_REQ_LEAF, 103, &isNew);
        EXPECT_NE(BufferGetBlockNumber(other), blk);
        EXPECT_TRUE(isNew);
        UnlockReleaseBuffer(other);

        // An inner page of the wrong parity lands in its own slot.
        BlockNumber nblocks = RelationGetNumberOfBlocks(idx.rel());
        // Inner pages fall into three groups by block number modulo 3. The next page to be added
        // is block nblocks, and the group asked for is the one after it. With 6 blocks, group 1 is
        // wanted: block 6 belongs to group 0 and is kept in that slot for later, and block 7 is
        // returned.
        int want = int((nblocks + 1) % 3);
        Buffer inner = SpGistGetBuffer(idx.rel(), want, 50, &isNew);
        EXPECT_EQ(int(BufferGetBlockNumber(inner) % 3), want);
        EXPECT_EQ(cache->lastUsedPages[nblocks % 3].block, nblocks);
        UnlockReleaseBuffer(inner);
    });
}

TEST_F(SpGist, FillFactor100AddsNoReserve)
{
    in_backend([] {
        SpgPointIndex idx;
        idx.create();
        // With no options given, the parser returns a null pointer, which is the state in which
        // the default fill factor applies. The options are therefore built by hand below.
        Datum opts = spg_call(spgoptions, PointerGetDatum(nullptr), BoolGetDatum(true));
        EXPECT_EQ(DatumGetPointer(opts), nullptr);
        auto *ff = static_cast<StandardRelOptions *>(palloc0(sizeof(StandardRelOptions)));
        ff->fillfactor = 100;
        idx.rel()->rd_options = reinterpret_cast<bytea *>(ff);
        EXPECT_EQ(SpGistGetFreeSpaceReserve(idx.rel()), 0);
        // The hand-made options are taken off again before the index object is destroyed, so that
        // its teardown does not meet them.
        idx.rel()->rd_options = nullptr;
    });
}

TEST_F(SpGist, ABlockZeroWithoutTheMagicIsRefused)
{
    in_backend([] {
        SpgPointIndex idx;
        // The cache must not be primed here: spgGetCache would find it ready and would have no
        // reason to read block 0, where the missing magic number is noticed.
        idx.create(false);
        Buffer b = ReadBuffer(idx.rel(), 0);
        LockBuffer(b, CONTENT_EXCLUSIVE);
        SpGistPageGetMeta(BufferGetPage(b))->magic = 0;
        MarkBufferDirty(b);
        UnlockReleaseBuffer(b);
        auto err = catch_error([&] { spgGetCache(idx.rel()); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "index \"i\" is not an SP-GiST index");
    });
}

TEST_F(SpGist, InsertionKeepsTheTreeWholeAndScansMatchBruteForce)
{
    for (bool kd : {false, true}) {
        in_backend([kd] {
            // The two classes get different file nodes, so the second round does not run into the
            // first one's blocks.
            SpgPointIndex idx(kd, kd ? 17200 : 17100);
            idx.create();
            // The first value goes unchained to block 1, the first null to block 2.
            Point first{1, 2};
            idx.insert(&first, 0);
            idx.insert(nullptr, 1);
            {
                Buffer b = ReadBuffer(idx.rel(), 1);
                auto *lt = reinterpret_cast<SpGistLeafTuple>(PageGetItem(BufferGetPage(b), PageGetItemId(BufferGetPage(b), 1)));
                // A next offset of 0 ends a chain. A value in the root leaf needs no link, as no
                // node above points at a chain there.
                EXPECT_EQ(lt->nextOffset, 0);
                ReleaseBuffer(b);
                b = ReadBuffer(idx.rel(), 2);
                EXPECT_EQ(PageGetMaxOffsetNumber(BufferGetPage(b)), 1);
                ReleaseBuffer(b);
            }
            const uint32 seed = 4242;
            std::vector<Point> pts = random_points(6000, seed);
            // Rows 0 and 1 are already in. From here on each multiple of 97 goes in as a null, and
            // the row number stays the index into pts, which the brute-force comparison below
            // depends on.
            for (uint32 i = 2; i < pts.size(); i++)
                idx.insert(i % 97 == 0 ? nullptr : &pts[i], i);
            // Row 0 was inserted as (1, 2), not as the generated point, so the array is brought
            // into line. Entry 1 was never inserted as a point; the isnull test below leaves it
            // out.
            pts[0] = first;
            SpGistCheck check = spgist_check_tree(idx.rel());
            EXPECT_TRUE(check.ok()) << check.summary() << " seed " << seed;
            EXPECT_EQ(check.tids.size(), pts.size());
            // Row 0 needs the lower bound, since 0 is a multiple of 97 but was inserted as a
            // value. The nulls are row 1 and the 61 multiples from 97 to 5917, 62 in all.
            auto isnull = [](uint32 i) { return i == 1 || (i >= 2 && i % 97 == 0); };

            // No keys: every row, the nulls first.
            std::vector<uint32> all = idx.search({});
            ASSERT_EQ(all.size(), pts.size());
            size_t nulls = 0;
            // Counts the nulls at the front of the result. The loop after it then requires that
            // none follows, which together shows that the nulls tree is walked before the tree of
            // values.
            while (nulls < all.size() && isnull(all[nulls]))
                nulls++;
            for (size_t i = nulls; i < all.size(); i++)
                EXPECT_FALSE(isnull(all[i])) << i;
            // IS NULL alone: the nulls tree; with another key or a null argument: nothing.
            ScanKeyData isnullKey = key(0, Datum(0), SK_ISNULL | SK_SEARCHNULL);
            ScanKeyData notnullKey = key(0, Datum(0), SK_ISNULL | SK_SEARCHNOTNULL);
            Point q{100, 100};
            EXPECT_EQ(idx.search({isnullKey}).size(), nulls);
            EXPECT_TRUE(idx.search({isnullKey, key(6, PointerGetDatum(&q))}).empty());
            // An ordinary operator with a null argument can match no row, so the scan has to end
            // empty without calling the class procedures on a null.
            EXPECT_TRUE(idx.search({key(6, Datum(0), SK_ISNULL)}).empty());
            EXPECT_EQ(idx.search({notnullKey}).size(), pts.size() - nulls);
            // IS NOT NULL is no key to the class: beside another it changes nothing.
            EXPECT_EQ(idx.search({notnullKey, key(6, PointerGetDatum(&q))}), idx.search({key(6, PointerGetDatum(&q))}));

            // The corners are the high one, (120, 80), and the low one, (60, 20). The frequent
            // point (100, 100) lies outside, above the upper edge.
            Box box{{120, 80}, {60, 20}};
            struct Case {
                uint16 strategy;
                Datum arg;
                QxFunction op;
            } cases[] = {{1, PointerGetDatum(&q), point_left},   {5, PointerGetDatum(&q), point_right},
                         {6, PointerGetDatum(&q), point_eq},     {10, PointerGetDatum(&q), point_below},
                         {11, PointerGetDatum(&q), point_above}, {8, PointerGetDatum(&box), nullptr}};
            // Each strategy is checked against its plain SQL operator over all rows. The box case
            // has no entry in the operator column because box_contain_pt takes the box first and
            // the point second, the other way round from the rest.
            for (const Case &c : cases) {
                // Multisets ignore the order of the tree walk but keep repeats, so a row returned
                // twice fails just as a missing one does.
                std::multiset<uint32> expect;
                for (uint32 i = 0; i < pts.size(); i++) {
                    if (isnull(i))
                        continue;
                    bool m = c.op != nullptr ? DatumGetBool(DirectFunctionCall2(c.op, PointerGetDatum(&pts[i]), c.arg))
                                             : DatumGetBool(DirectFunctionCall2(box_contain_pt, c.arg, PointerGetDatum(&pts[i])));
                    if (m)
                        expect.insert(i);
                }
                std::vector<Point> values;
                std::vector<uint32> got = idx.search({key(c.strategy, c.arg)}, false, &values);
                EXPECT_EQ(std::multiset<uint32>(got.begin(), got.end()), expect)
                    << "strategy " << c.strategy << " kd " << kd << " seed " << seed;
                // Index-only values are the points themselves.
                for (size_t k = 0; k < got.size(); k++) {
                    EXPECT_EQ(values[k].x, pts[got[k]].x);
                    EXPECT_EQ(values[k].y, pts[got[k]].y);
                }
                std::vector<uint32> bm = idx.search({key(c.strategy, c.arg)}, true);
                EXPECT_EQ(std::multiset<uint32>(bm.begin(), bm.end()), expect) << "bitmap strategy " << c.strategy;
            }
            // Strategy 7 is known to neither point class. The error leaves the scan in the middle
            // of its work, so the locks are released by hand afterwards.
            auto err = catch_error([&] { idx.search({key(7, PointerGetDatum(&q))}); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->message, "unrecognized strategy number: 7");
            LWLockReleaseAll();
        });
    }
}

// Declared ahead because the build test below uses the same word generator as the crash tests,
// next to which it is defined.
std::vector<std::string> crash_words(uint32 n, uint32 seed);

// Pages laid out by hand below a quad-tree index: an inner root with the centroid (0,0) and four
// unlabelled nodes, and leaf pages from block 3 on whose chains the nodes reach.
class CraftedTree {
  public:
    explicit CraftedTree(SpgPointIndex &idx) : idx_(idx)
    {
        // The index must be created first, since the working state is filled from the relation and
        // its primed cache. The index is held by reference and has to outlive this object.
        idx.create();
        initSpGistState(&state_, idx.rel());
    }
    // A new leaf page; returns its block.
    BlockNumber leaf_page()
    {
        // On a fresh index the first call returns block 3, after the metapage and the two roots,
        // and the next call 4. The tests rely on this numbering. The block number is read before
        // the buffer is given up.
        Buffer b = SpGistNewBuffer(idx_.rel());
        SpGistInitBuffer(b, SPGIST_PAGE_LEAF);
        BlockNumber blk = BufferGetBlockNumber(b);
        MarkBufferDirty(b);
        UnlockReleaseBuffer(b);
        return blk;
    }
    // A chain of the given rows on blk, each tuple linked to the one added before it; returns its head.
    OffsetNumber chain(BlockNumber blk, const std::vector<uint32> &rows, Point p)
    {
        return edit(blk, [&](Page page) {
            // Offsets rise in the order of the rows, while links point backwards, so the row given
            // last is the head. Rows 0 to 4 on an empty page take offsets 1 to 5 and the chain
            // runs 5, 4, 3, 2, 1. An empty list returns the invalid offset. The rows must fit,
            // because a failed addition would cut the chain.
            OffsetNumber prev = InvalidOffsetNumber;
            for (uint32 row : rows) {
                ItemPointerData tid = tid_of(row);
                SpGistLeafTuple lt = spgFormLeafTuple(&state_, &tid, PointerGetDatum(&p), false);
                lt->nextOffset = prev;
                prev = PageAddItem(page, lt, lt->size(), InvalidOffsetNumber, false, false);
            }
            return prev;
        });
    }
    // Adds a tuple of the given state (dead or placeholder); with fill, as many as the page holds.
    OffsetNumber add_dead(BlockNumber blk, uint32 st, bool fill = false)
    {
        return edit(blk, [&](Page page) {
            SpGistDeadTuple dt = spgFormDeadTuple(&state_, st, InvalidBlockNumber, InvalidOffsetNumber);
            OffsetNumber off = InvalidOffsetNumber;
            // One tuple is added in any case, and with fill the loop goes on while 16 bytes and a
            // 4-byte line pointer still fit. Placeholders are counted in the page's special area,
            // as the tree checker and later additions expect. The offset returned is that of the
            // last tuple added.
            do {
                off = PageAddItem(page, dt, SGDTSIZE, InvalidOffsetNumber, false, false);
                if (st == SPG_TUPLE_PLACEHOLDER)
                    SpGistPageGetOpaque(page)->placeholderCount++;
            } while (fill && PageGetExactFreeSpace(page) >= SGDTSIZE + sizeof(ItemIdData));
            return off;
        });
    }
    // A redirect to (blk, off) left by transaction xid.
    OffsetNumber add_redirect(BlockNumber on, BlockNumber blk, OffsetNumber off, TransactionId xid)
    {
        return edit(on, [&](Page page) {
            SpGistDeadTuple dt = spgFormDeadTuple(&state_, SPG_TUPLE_REDIRECT, blk, off);
            // The transaction is set by hand after the tuple is formed, so that a test can place
            // it exactly on either side of vacuum's horizon.
            dt->xid = xid;
            SpGistPageGetOpaque(page)->redirectCount++;
            return PageAddItem(page, dt, SGDTSIZE, InvalidOffsetNumber, false, false);
        });
    }
    // Makes block 1 the inner root, node n reaching links[n] (an invalid block for none).
    void root(const std::vector<std::pair<BlockNumber, OffsetNumber>> &links)
    {
        // Rebuilds block 1 as an inner page, which discards whatever the root leaf held, so rows
        // have to be placed on other pages. The links are written into the tuple before it is
        // copied to the page. Nodes beyond the end of links stay without a target. The points of
        // each chain must lie in the quadrant of their node, node 0 being the one with x and y at
        // or above the centroid.
        Point centroid{0, 0};
        SpGistNodeTuple nodes[4];
        for (SpGistNodeTuple &n : nodes)
            n = spgFormNodeTuple(&state_, Datum(0), true);
        SpGistInnerTuple inner = spgFormInnerTuple(&state_, true, PointerGetDatum(&centroid), 4, nodes);
        for (size_t n = 0; n < links.size(); n++)
            if (links[n].first != InvalidBlockNumber)
                spgUpdateNodeLink(inner, int(n), links[n].first, links[n].second);
        Buffer b = ReadBuffer(idx_.rel(), SPGIST_ROOT_BLKNO);
        LockBuffer(b, CONTENT_EXCLUSIVE);
        SpGistInitBuffer(b, 0);
        PageAddItem(BufferGetPage(b), inner, inner->size, InvalidOffsetNumber, false, false);
        MarkBufferDirty(b);
        UnlockReleaseBuffer(b);
    }
    // Where node n of the root leads now.
    std::pair<BlockNumber, OffsetNumber> root_link(int n)
    {
        // The root built by root() holds one tuple, at offset 1. A node number that does not occur
        // gives the pair (0, 0).
        std::pair<BlockNumber, OffsetNumber> out;
        read(SPGIST_ROOT_BLKNO, [&](Page page) {
            auto *inner = reinterpret_cast<SpGistInnerTuple>(PageGetItem(page, PageGetItemId(page, 1)));
            spgForEachNode(inner, [&](int k, SpGistNodeTuple node) {
                if (k == n)
                    out = {ItemPointerGetBlockNumber(&node->t_tid), ItemPointerGetOffsetNumber(&node->t_tid)};
            });
        });
        return out;
    }
    template <typename F> void read(BlockNumber blk, F f)
    {
        Buffer b = ReadBuffer(idx_.rel(), blk);
        LockBuffer(b, CONTENT_SHARE);
        f(BufferGetPage(b));
        UnlockReleaseBuffer(b);
    }
    // The rows of the chain at (blk, head), in chain order.
    std::vector<uint32> chain_rows(BlockNumber blk, OffsetNumber head)
    {
        std::vector<uint32> rows;
        read(blk, [&](Page page) {
            // Walks the links from the head until the chain ends or a tuple is not live. The limit
            // on the number of rows stops the walk if the links should form a circle. The rows are
            // the numbers given to chain(), recovered through tid_number.
            for (OffsetNumber i = head; i != InvalidOffsetNumber && rows.size() <= MaxOffsetNumber;) {
                auto *lt = reinterpret_cast<SpGistLeafTuple>(PageGetItem(page, PageGetItemId(page, i)));
                if (lt->state() != SPG_TUPLE_LIVE)
                    break;
                rows.push_back(tid_number(lt->heapPtr));
                i = lt->nextOffset;
            }
        });
        return rows;
    }
    uint32 state_at(BlockNumber blk, OffsetNumber off)
    {
        uint32 st = 0;
        read(blk, [&](Page page) { st = spgTupleState(PageGetItem(page, PageGetItemId(page, off))); });
        return st;
    }

  private:
    // Runs a change under the exclusive lock and marks the page dirty. No WAL record is written,
    // so pages made this way exist just for the test that makes them.
    template <typename F> OffsetNumber edit(BlockNumber blk, F f)
    {
        Buffer b = ReadBuffer(idx_.rel(), blk);
        LockBuffer(b, CONTENT_EXCLUSIVE);
        OffsetNumber out = f(BufferGetPage(b));
        MarkBufferDirty(b);
        UnlockReleaseBuffer(b);
        return out;
    }
    SpgPointIndex &idx_;
    SpGistState state_;
};

std::vector<uint32> rows_from(uint32 first, uint32 n)
{
    std::vector<uint32> out;
    for (uint32 i = 0; i < n; i++)
        out.push_back(first + i);
    return out;
}

TEST_F(SpGist, OnAFullPageAChainOf63TuplesMovesAndOneOf64Splits)
{
    in_backend([] {
        // A point leaf takes 32 bytes and 4 for its line pointer, so even 64 of them make 2304
        // bytes, well below a page. The two rounds thus differ by the limit on the number of
        // tuples moved and not by size.
        for (uint32 n : {63u, 64u}) {
            SpgPointIndex idx(false, Oid(17300 + n));
            CraftedTree t(idx);
            BlockNumber leaf = t.leaf_page();
            OffsetNumber head = t.chain(leaf, rows_from(0, n), Point{1, 1});
            // The rest of the page dead tuples nothing reaches: no room for one more leaf tuple.
            t.add_dead(leaf, SPG_TUPLE_DEAD, true);
            t.root({{leaf, head}});
            // (2, 2) falls in the same quadrant of the centroid (0, 0) as (1, 1), so the insertion
            // goes down node 0 into the crafted chain.
            Point p{2, 2};
            idx.insert(&p, 500);

            std::pair<BlockNumber, OffsetNumber> link = t.root_link(0);
            EXPECT_NE(link.first, leaf) << n;
            // The old head is a redirect to where the chain (or the split's inner tuple) went.
            EXPECT_EQ(t.state_at(leaf, head), SPG_TUPLE_REDIRECT) << n;
            bool isLeaf = false;
            // The kind of page that node 0 now reaches tells the two outcomes apart: a leaf page
            // after a move, an inner page after a split. After the move the chain holds the 63 old
            // rows and the new one.
            t.read(link.first, [&](Page page) { isLeaf = SpGistPageIsLeaf(page); });
            EXPECT_EQ(isLeaf, n == 63) << n;
            if (n == 63) {
                EXPECT_EQ(t.chain_rows(link.first, link.second).size(), 64u);
            }
            SpGistCheck check = spgist_check_tree(idx.rel());
            EXPECT_TRUE(check.ok()) << check.summary();
            EXPECT_EQ(check.tids.size(), size_t(n + 1));
            EXPECT_EQ(idx.search({}).size(), size_t(n + 1));
        }
    });
}

TEST_F(SpGist, AChainWhoseOnlyTupleIsDeadIsReplacedInPlace)
{
    in_backend([] {
        SpgPointIndex idx;
        CraftedTree t(idx);
        BlockNumber leaf = t.leaf_page();
        // The node points at a dead tuple, which vacuum leaves when a whole chain has died but a
        // link to its head remains. The new row takes over that offset, so neither the link nor
        // the page's length changes.
        OffsetNumber dead = t.add_dead(leaf, SPG_TUPLE_DEAD);
        t.root({{leaf, dead}});
        Point p{3, 3};
        idx.insert(&p, 7);
        EXPECT_EQ(t.root_link(0), std::make_pair(leaf, dead));
        EXPECT_EQ(t.chain_rows(leaf, dead), std::vector<uint32>{7});
        t.read(leaf, [](Page page) { EXPECT_EQ(PageGetMaxOffsetNumber(page), 1); });
        SpGistCheck check = spgist_check_tree(idx.rel());
        EXPECT_TRUE(check.ok()) << check.summary();
        EXPECT_EQ(check.deadTuples, 0);
    });
}

// The root inner tuple of block blk: whether all-the-same, its node count and its unlabelled nodes.
std::tuple<bool, int, int> root_inner(Relation rel, BlockNumber blk)
{
    // Reads the tuple without a lock, as one process has the index to itself here. A page that is
    // still a leaf gives (false, 0, 0), which says that no split has happened there. An unlabelled
    // node is recognised by its null label.
    Buffer b = ReadBuffer(rel, blk);
    Page page = BufferGetPage(b);
    std::tuple<bool, int, int> out{false, 0, 0};
    if (!SpGistPageIsLeaf(page)) {
        auto *inner = reinterpret_cast<SpGistInnerTuple>(PageGetItem(page, PageGetItemId(page, 1)));
        int unlabelled = 0;
        spgForEachNode(inner, [&](int, SpGistNodeTuple node) { unlabelled += IndexTupleHasNulls(node) ? 1 : 0; });
        out = {inner->allTheSame(), int(inner->nNodes()), unlabelled};
    }
    ReleaseBuffer(b);
    return out;
}

TEST_F(SpGist, APicksplitOfEqualValuesAndTheFirstNullsSplitGiveAllTheSameTuplesOfEightNodes)
{
    in_backend([] {
        // Equal points all fall in one quadrant of their centroid.
        SpgPointIndex quad;
        quad.create();
        Point same{3, 3};
        // A leaf page holds 226 such points at 36 bytes each, so 300 rows are sure to split the
        // root. All values go to one node, which would make no progress, so the tuple is marked
        // all-the-same and spread over eight equivalent nodes.
        for (uint32 i = 0; i < 300; i++)
            quad.insert(&same, i);
        EXPECT_EQ(root_inner(quad.rel(), SPGIST_ROOT_BLKNO), std::make_tuple(true, 8, 8));
        SpGistCheck qcheck = spgist_check_tree(quad.rel());
        EXPECT_TRUE(qcheck.ok()) << qcheck.summary();
        EXPECT_EQ(qcheck.tids.size(), 300u);
        EXPECT_EQ(quad.search({key(6, PointerGetDatum(&same))}).size(), 300u);

        // The nulls tree of a class with labels: its nodes carry none.
        SpgPointIndex txt(SpgKind::Text, 17400, "n");
        txt.create();
        // A null leaf takes 16 bytes and a 4-byte line pointer, so a page holds 408 and 500 rows
        // split the nulls root. The root for values is still an empty leaf after that, as the two
        // trees grow apart.
        for (uint32 i = 0; i < 500; i++)
            txt.insert_text(nullptr, i);
        EXPECT_EQ(root_inner(txt.rel(), SPGIST_NULL_BLKNO), std::make_tuple(true, 8, 8));
        EXPECT_EQ(root_inner(txt.rel(), SPGIST_ROOT_BLKNO), std::make_tuple(false, 0, 0));
        SpGistCheck tcheck = spgist_check_tree(txt.rel());
        EXPECT_TRUE(tcheck.ok()) << tcheck.summary();
        EXPECT_EQ(txt.search({key(0, Datum(0), SK_ISNULL | SK_SEARCHNULL)}).size(), 500u);
    });
}

TEST_F(SpGist, ASecondBuildIsRefusedAndInsertionDuringBuildWritesNoRedirect)
{
    in_backend([] {
        SpgPointIndex idx(SpgKind::Text, 17450, "i");
        idx.create();
        auto err = catch_error([&] {
            // The index is passed in the heap's place as well, since the refusal comes from the
            // blocks it already has and before any row would be read. The block count afterwards
            // shows that nothing was added.
            spg_call(spgbuild, PointerGetDatum(idx.rel()), PointerGetDatum(idx.rel()), PointerGetDatum(nullptr));
        });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "index \"i\" already contains data");
        EXPECT_EQ(RelationGetNumberOfBlocks(idx.rel()), 3u);

        // The same words with the build's working state and with an ordinary one: moves and splits
        // leave redirects only in the second.
        for (bool inBuild : {true, false}) {
            SpgPointIndex t(SpgKind::Text, inBuild ? 17460 : 17470, "b");
            t.create();
            SpGistState state;
            initSpGistState(&state, t.rel());
            // A build has no concurrent scans that would need to follow a moved tuple, so this
            // flag makes moves and splits leave placeholders where they would otherwise leave
            // redirects.
            state.inBuild = inBuild;
            std::vector<std::string> words = crash_words(4000, 99);
            for (uint32 i = 0; i < words.size(); i++) {
                ItemPointerData tid = tid_of(i);
                // The insertion routine is called directly so that the state prepared above, with
                // its flag, is used for every word.
                spgdoinsert(t.rel(), &state, &tid, PointerGetDatum(cstring_to_text(words[i].c_str())), false);
            }
            SpGistCheck check = spgist_check_tree(t.rel());
            EXPECT_TRUE(check.ok()) << check.summary();
            EXPECT_EQ(check.tids.size(), words.size());
            // Shows that the tree has really been split several times. Without that, finding no
            // redirects in the build round would prove nothing.
            EXPECT_GE(check.innerTuples, 5);
            if (inBuild)
                EXPECT_EQ(check.redirects, 0);
            else
                EXPECT_GT(check.redirects, 0);
        }
    });
}

TEST_F(SpGist, ARedirectBecomesAPlaceholderOnlyOnceItsXidPrecedesTheGlobalXmin)
{
    in_backend([] {
        SpgPointIndex idx;
        CraftedTree t(idx);
        BlockNumber from = t.leaf_page();
        BlockNumber to = t.leaf_page();
        OffsetNumber head = t.chain(to, rows_from(0, 3), Point{1, 1});
        // Node 0 reaches its chain through this redirect, as after a move by transaction 500 whose
        // parent link was not yet brought up to date.
        OffsetNumber redirect = t.add_redirect(from, to, head, 500);
        // A live tuple after it: the redirect is not trailing, so its conversion is seen in place.
        OffsetNumber other = t.chain(from, rows_from(10, 1), Point{1, -1});
        t.root({{from, redirect}, {from, other}});
        ASSERT_TRUE(spgist_check_tree(idx.rel()).ok()) << spgist_check_tree(idx.rel()).summary();
        IndexVacuumParams params;
        memset(&params, 0, sizeof(params));
        params.index = idx.rel();
        params.estimated_count = true;
        TransactionId saved = RecentGlobalXmin;
        // Transaction 500 does not precede a horizon of 500, so the first pass must keep the
        // redirect; it does precede 501, so the second converts it. The order of the two matters
        // because the conversion cannot be undone. Vacuum reads the horizon from this global,
        // which is put back afterwards. The four tuples counted are the chain of three and the one
        // beside the redirect.
        for (TransactionId xmin : {TransactionId(500), TransactionId(501)}) {
            RecentGlobalXmin = xmin;
            auto *stats = reinterpret_cast<IndexVacuumResult *>(
                DatumGetPointer(spg_call(spgvacuumcleanup, PointerGetDatum(&params), PointerGetDatum(nullptr))));
            EXPECT_EQ(stats->num_index_tuples, 4.0);
            bool converted = xmin == 501;
            EXPECT_EQ(t.state_at(from, redirect), converted ? SPG_TUPLE_PLACEHOLDER : SPG_TUPLE_REDIRECT) << xmin;
            t.read(from, [&](Page page) {
                EXPECT_EQ(SpGistPageGetOpaque(page)->redirectCount, converted ? 0 : 1);
                EXPECT_EQ(SpGistPageGetOpaque(page)->placeholderCount, converted ? 1 : 0);
            });
        }
        RecentGlobalXmin = saved;
    });
}

// The callback vacuum asks for each leaf tuple: true means the row is dead. The state pointer is
// the set of dead row numbers, which has to outlive the call.
bool dead_rows(ItemPointer tid, void *state)
{
    return static_cast<std::set<uint32> *>(state)->count(tid_number(*tid)) > 0;
}

TEST_F(SpGist, VacuumRepairsChainsDropsTrailingPlaceholdersAndFreesEmptiedPages)
{
    in_backend([] {
        SpgPointIndex idx;
        CraftedTree t(idx);
        BlockNumber leaf = t.leaf_page();
        // Chain a: rows 4, 3, 2, 1, 0 at offsets 5..1; its head (row 4) dies.
        OffsetNumber a = t.chain(leaf, rows_from(0, 5), Point{1, 1});
        // Chain b: rows 11, 10 at offsets 7, 6; both die.
        OffsetNumber b = t.chain(leaf, rows_from(10, 2), Point{1, -1});
        // Two trailing placeholders.
        t.add_dead(leaf, SPG_TUPLE_PLACEHOLDER);
        t.add_dead(leaf, SPG_TUPLE_PLACEHOLDER);
        // A page holding nothing but placeholders.
        BlockNumber empty = t.leaf_page();
        for (int i = 0; i < 3; i++)
            t.add_dead(empty, SPG_TUPLE_PLACEHOLDER);
        ASSERT_EQ(empty, 4u);
        // Both chains hang from the root, at nodes 0 and 1, so vacuum may not simply drop a head:
        // a node still points at its offset. The second page is reached by no node.
        t.root({{leaf, a}, {leaf, b}});
        ASSERT_TRUE(spgist_check_tree(idx.rel()).ok()) << spgist_check_tree(idx.rel()).summary();

        std::set<uint32> dead = {4, 10, 11};
        IndexVacuumParams params;
        memset(&params, 0, sizeof(params));
        params.index = idx.rel();
        params.estimated_count = true;
        auto *stats = reinterpret_cast<IndexVacuumResult *>(DatumGetPointer(
            spg_call(spgbulkdelete, PointerGetDatum(&params), PointerGetDatum(nullptr),
                     PointerGetDatum(reinterpret_cast<void *>(dead_rows)), PointerGetDatum(&dead))));
        EXPECT_EQ(stats->tuples_removed, 3.0);
        EXPECT_EQ(stats->num_index_tuples, 4.0);

        // The first survivor (row 3, offset 4) took the head's offset; its own became a placeholder.
        EXPECT_EQ(t.root_link(0), std::make_pair(leaf, a));
        EXPECT_EQ(t.chain_rows(leaf, a), (std::vector<uint32>{3, 2, 1, 0}));
        EXPECT_EQ(t.state_at(leaf, 4), SPG_TUPLE_PLACEHOLDER);
        // The all-dead chain leaves a dead head; its other member became a placeholder.
        EXPECT_EQ(t.state_at(leaf, b), SPG_TUPLE_DEAD);
        EXPECT_EQ(t.state_at(leaf, 6), SPG_TUPLE_PLACEHOLDER);
        t.read(leaf, [](Page page) {
            // The page had nine tuples. The two trailing placeholders are cut off, while the dead
            // head at offset 7 stays because node 1 points at it. The placeholders at 4 and 6 lie
            // before it and cannot be cut, which is why two are counted.
            EXPECT_EQ(PageGetMaxOffsetNumber(page), 7);
            EXPECT_EQ(SpGistPageGetOpaque(page)->placeholderCount, 2);
            EXPECT_FALSE(SpGistPageIsDeleted(page));
        });
        t.read(empty, [](Page page) {
            EXPECT_EQ(PageGetMaxOffsetNumber(page), 0);
            EXPECT_TRUE(SpGistPageIsDeleted(page));
        });
        EXPECT_EQ(stats->pages_deleted, 1u);
        EXPECT_EQ(stats->pages_free, 1u);
        SpGistCheck check = spgist_check_tree(idx.rel());
        EXPECT_TRUE(check.ok()) << check.summary();
        EXPECT_EQ(check.tids.size(), 4u);

        // The count reported never exceeds an exact heap count; an estimated one does not bound it.
        for (bool estimated : {false, true}) {
            params.estimated_count = estimated;
            params.num_heap_tuples = 3;
            // Each round starts from a copy of the result with its four tuples. If the rounds
            // shared one, the count lowered to 3 in the exact round could carry over into the
            // estimated one.
            IndexVacuumResult copy = *stats;
            auto *res = reinterpret_cast<IndexVacuumResult *>(
                DatumGetPointer(spg_call(spgvacuumcleanup, PointerGetDatum(&params), PointerGetDatum(&copy))));
            EXPECT_EQ(res->num_index_tuples, estimated ? 4.0 : 3.0);
        }
        // The freed page is the one offered for reuse.
        EXPECT_EQ(GetFreeIndexPage(idx.rel()), empty);
    });
}

TEST_F(SpGist, BackwardScansAndMarkAreRefused)
{
    in_backend([] {
        SpgPointIndex idx;
        idx.create();
        // The scan is started properly, so that each refusal below comes from the direction or
        // from the mark itself and not from a scan that was never positioned.
        IndexScanHandle *scan = idx.begin(0);
        SpgPointIndex::rescan(scan, nullptr);
        auto err = catch_error([&] { spg_call(spggettuple, PointerGetDatum(scan), Int32GetDatum(-1)); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "SP-GiST only supports forward scan direction");
        err = catch_error([&] { spg_call(spgmarkpos, PointerGetDatum(scan)); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "SPGiST does not support mark/restore");
        err = catch_error([&] { spg_call(spgrestrpos, PointerGetDatum(scan)); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "SPGiST does not support mark/restore");
    });
}

TEST(SpGistQuad, AxisPointsGoToTheLowerNumberedQuadrant)
{
    // The quad-tree choose names node quadrant - 1.
    Point centroid{10, 10};
    // With the centroid (10, 10), the point (5, 10) lies between quadrants 3 and 4 and goes to 3,
    // which is node 2. (10, 5) lies between 2 and 3 and goes to node 1, (20, 10) between 1 and 2
    // and goes to node 0. Insertion and search must agree on this, or points on an axis would be
    // looked for in the wrong node.
    struct Case {
        Point p;
        int node;
    } cases[] = {{{10, 10}, 0}, {{10, 20}, 0}, {{5, 10}, 2}, {{20, 10}, 0}, {{10, 5}, 1}, {{5, 20}, 3}, {{5, 5}, 2}};
    for (const Case &c : cases) {
        SpGistChooseInput in;
        memset(&in, 0, sizeof(in));
        in.value = PointerGetDatum(&c.p);
        in.prefix = PointerGetDatum(&centroid);
        in.hasPrefix = true;
        in.nodeCount = 4;
        SpGistChooseOutput out;
        memset(&out, 0, sizeof(out));
        DirectFunctionCall2(spg_quad_choose, PointerGetDatum(&in), PointerGetDatum(&out));
        EXPECT_EQ(out.result, SPG_CHOOSE_MATCH_NODE);
        EXPECT_EQ(out.match.matchNodeIndex, c.node) << c.p.x << "," << c.p.y;
    }
}

TEST(SpGistKd, ManyEqualPointsSplitEvenly)
{
    // Comparing coordinates could not separate ten equal points, all of which would fall on one
    // side. The even result shows that the split goes by position in the sorted order: the first
    // five go to one node and the rest to the other. A search must therefore expect values equal
    // to the split coordinate on both sides.
    std::vector<Point> pts(10, Point{3, 3});
    std::vector<Datum> values;
    for (Point &p : pts)
        values.push_back(PointerGetDatum(&p));
    SpGistPickSplitInput in{int(values.size()), values.data(), 0};
    SpGistPickSplitOutput out;
    memset(&out, 0, sizeof(out));
    DirectFunctionCall2(spg_kd_picksplit, PointerGetDatum(&in), PointerGetDatum(&out));
    int counts[2] = {0, 0};
    for (int i = 0; i < in.tupleCount; i++)
        counts[out.tupleNodes[i]]++;
    EXPECT_EQ(counts[0], 5);
    EXPECT_EQ(counts[1], 5);
}

text *cstr(const char *s)
{
    return cstring_to_text(s);
}

TEST(SpGistText, AStringLeavingThePrefixSplitsThenAddsANodeThenMatches)
{
    // Inserting "xy" under an inner tuple with the prefix "xz".
    SpGistChooseInput in;
    memset(&in, 0, sizeof(in));
    in.value = PointerGetDatum(cstr("xy"));
    in.hasPrefix = true;
    in.prefix = PointerGetDatum(cstr("xz"));
    in.nodeCount = 1;
    Datum label0 = Datum(0);
    in.nodeLabels = &label0;
    SpGistChooseOutput out;
    memset(&out, 0, sizeof(out));
    DirectFunctionCall2(spg_text_choose, PointerGetDatum(&in), PointerGetDatum(&out));
    // "xy" and "xz" share "x", which becomes the upper tuple's prefix. The next byte of the old
    // prefix, z, becomes the label of the upper tuple's one node, and nothing of the old prefix is
    // left for the lower tuple.
    ASSERT_EQ(out.result, SPG_CHOOSE_SPLIT_TUPLE);
    EXPECT_TRUE(out.split.upperHasPrefix);
    EXPECT_EQ(text_to_cstring(DatumGetTextPP(out.split.upperPrefix)), std::string("x"));
    EXPECT_EQ(out.split.upperNodeLabel & 0xFF, Datum('z'));
    EXPECT_FALSE(out.split.lowerHasPrefix);

    // On the upper tuple: a node y is added before z.
    in.prefix = out.split.upperPrefix;
    // The input is altered to look like the upper tuple that the split just described, as the
    // insertion would meet it on its next attempt: prefix "x" and the single label z. Labels are
    // kept in ascending order, so y gets index 0.
    Datum zLabel = Datum('z');
    in.nodeLabels = &zLabel;
    memset(&out, 0, sizeof(out));
    DirectFunctionCall2(spg_text_choose, PointerGetDatum(&in), PointerGetDatum(&out));
    ASSERT_EQ(out.result, SPG_CHOOSE_ADD_NODE);
    EXPECT_EQ(out.addNode.addLabel, Datum('y'));
    EXPECT_EQ(out.addNode.addNodeIndex, 0);

    // Then the string goes down y with an empty rest.
    Datum labels[2] = {Datum('y'), Datum('z')};
    in.nodeLabels = labels;
    in.nodeCount = 2;
    memset(&out, 0, sizeof(out));
    DirectFunctionCall2(spg_text_choose, PointerGetDatum(&in), PointerGetDatum(&out));
    ASSERT_EQ(out.result, SPG_CHOOSE_MATCH_NODE);
    EXPECT_EQ(out.match.matchNodeIndex, 0);
    // Two bytes of the string are used up at this level, the prefix x and the label y, so the
    // level rises by 2 and the rest is an empty string, not a null.
    EXPECT_EQ(out.match.levelAdd, 2);
    EXPECT_EQ(VARSIZE_ANY_EXHDR(DatumGetTextPP(out.match.restValue)), 0u);
}

TEST(SpGistText, PrefixesStopAt3996Bytes)
{
    std::string big(5000, 'q');
    // The two strings share 5000 bytes, more than a prefix may hold. The prefix is cut at 3996,
    // the next byte, a q in both, becomes the label, and so one node suffices. The first string
    // keeps 5000 - 3997 = 1003 bytes as its leaf value, and the remaining common bytes are left to
    // later splits.
    std::vector<Datum> values = {PointerGetDatum(cstr(big.c_str())), PointerGetDatum(cstr((big + "r").c_str()))};
    SpGistPickSplitInput in{2, values.data(), 0};
    SpGistPickSplitOutput out;
    memset(&out, 0, sizeof(out));
    DirectFunctionCall2(spg_text_picksplit, PointerGetDatum(&in), PointerGetDatum(&out));
    ASSERT_TRUE(out.hasPrefix);
    EXPECT_EQ(VARSIZE_ANY_EXHDR(DatumGetTextPP(out.prefix)), 3996u);
    EXPECT_EQ(out.nodeCount, 1);
    EXPECT_EQ(VARSIZE_ANY_EXHDR(DatumGetTextPP(out.leafValues[0])), 5000u - 3997u);
}

TEST(SpGistText, TheEmptyStringIsFoundByEqualityAndStrategy7IsRefused)
{
    // Strategy 3 is equality. Value and argument both have length zero here, so the comparison has
    // no byte to look at and must decide on the lengths.
    ScanKeyData k = key(3, PointerGetDatum(cstr("")));
    SpGistLeafConsistentInput in;
    memset(&in, 0, sizeof(in));
    in.keys = &k;
    in.keyCount = 1;
    in.leafValue = PointerGetDatum(cstr(""));
    SpGistLeafConsistentOutput out{Datum(0), false};
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(spg_text_leaf_consistent, PointerGetDatum(&in), PointerGetDatum(&out))));
    k.sk_strategy = 7;
    auto err = catch_error([&] { DirectFunctionCall2(spg_text_leaf_consistent, PointerGetDatum(&in), PointerGetDatum(&out)); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "unrecognized strategy number: 7");
}

TEST(SpGistWal, DescriptionsNameTheRecord)
{
    StringInfoData buf;
    initStringInfo(&buf);
    SpGistAddLeafRecord leaf;
    memset(&leaf, 0, sizeof(leaf));
    leaf.node = RelFileNode{1663, 1, 16384};
    leaf.leafBlock = 7;
    spg_desc(&buf, SPG_WAL_ADD_LEAF, reinterpret_cast<char *>(&leaf));
    EXPECT_STREQ(buf.data, "rel 1663/1/16384 add leaf to page: 7");
    resetStringInfo(&buf);
    // The same bytes serve for another kind of record. This works because the add-leaf record
    // begins with the relation's file node, which is all that the index creation's description
    // reads.
    spg_desc(&buf, SPG_WAL_CREATE_INDEX, reinterpret_cast<char *>(&leaf));
    EXPECT_STREQ(buf.data, "create_index: rel 1663/1/16384");
    resetStringInfo(&buf);
    // 0x90 is no known kind, and is printed in decimal as 144. The description of an unknown
    // record reports it and goes on, whereas replay has to stop, as the death test below shows.
    spg_desc(&buf, 0x90, reinterpret_cast<char *>(&leaf));
    EXPECT_STREQ(buf.data, "unknown spgist op code 144");
}

TEST(SpGistWalDeathTest, AnUnknownKindStopsReplay)
{
    // The buffer holds a zeroed header with room for a body behind it, as replay expects the two
    // next to each other. The kind is the one field that makes the record unacceptable.
    std::vector<char> bytes(SizeOfXLogRecord + sizeof(SpGistAddLeafRecord), 0);
    auto *hdr = reinterpret_cast<XLogRecordHeader *>(bytes.data());
    hdr->xl_info = 0x90;
    hdr->xl_rmid = RM_SPGIST_ID;
    hdr->xl_len = sizeof(SpGistAddLeafRecord);
    EXPECT_DEATH(spg_redo(XLogRecPtr{0, 100}, hdr), "spg_redo: unknown op code 144");
}

TEST_F(SpGist, InnerTuplesThatOutgrowTheirPageMoveAndScansFollowTheirRedirects)
{
    in_backend([] {
        SpgPointIndex idx(SpgKind::Text, 17600, "t", true);
        idx.create();
        // Four first bytes, then bytes over the whole range: the four inner tuples below the root gain
        // hundreds of nodes each and outgrow the pages they share.
        const uint32 seed = 9001;
        std::mt19937 gen(seed);
        // Byte 0 is left out because the words are passed on as C strings, which would end there.
        std::uniform_int_distribution<int> byte(1, 255), len(1, 4), first(0, 3);
        std::vector<std::string> words;
        for (uint32 i = 0; i < 12000; i++) {
            std::string w(1, char('a' + first(gen)));
            int n = len(gen);
            for (int k = 0; k < n; k++)
                w += char(byte(gen));
            words.push_back(w);
            idx.insert_text(w.c_str(), i);
        }
        bool moved = false;
        // WAL is switched on for this index so that the log can be read afterwards. An add-node
        // record that names a new block stands for an inner tuple that had to move to another
        // page. Without such a record the test would not have reached the case it is for.
        for (ReadBackRecord &r : read_back_records(RM_SPGIST_ID)) {
            if ((r.header()->xl_info & XLR_RMGR_INFO_MASK) != SPG_WAL_ADD_NODE)
                continue;
            SpGistAddNodeRecord x;
            // Copied out rather than read through a cast, because the body need not be aligned for
            // the structure.
            memcpy(&x, r.body(), sizeof(x));
            if (x.newBlock != InvalidBlockNumber)
                moved = true;
        }
        EXPECT_TRUE(moved) << "seed " << seed;
        SpGistCheck check = spgist_check_tree(idx.rel());
        ASSERT_TRUE(check.ok()) << check.summary() << " seed " << seed;
        EXPECT_EQ(check.tids.size(), words.size());
        EXPECT_GT(check.redirects, 0);

        // Short words repeat: there are just 1020 of two bytes, among some 3000 rows of that
        // length. Each word is therefore mapped to all its rows, and a search has to return
        // exactly those. Every 37th row is looked up, 325 searches in all.
        std::multimap<std::string, uint32> byWord;
        for (uint32 i = 0; i < words.size(); i++)
            byWord.emplace(words[i], i);
        for (uint32 i = 0; i < words.size(); i += 37) {
            auto range = byWord.equal_range(words[i]);
            std::multiset<uint32> expect;
            for (auto it = range.first; it != range.second; ++it)
                expect.insert(it->second);
            std::vector<uint32> got = idx.search({key(3, PointerGetDatum(cstring_to_text(words[i].c_str())))});
            EXPECT_EQ(std::multiset<uint32>(got.begin(), got.end()), expect) << "word " << i << " seed " << seed;
        }
        // A range through every redirect-crossing path: all strings at or above byte 1.
        std::vector<uint32> all = idx.search({key(4, PointerGetDatum(cstring_to_text("\x01")))}, true);
        EXPECT_EQ(all.size(), words.size());
    });
}

// A page as replay must reproduce it: special area, log position and the items in order.
struct LogicalPage {
    SpGistPageOpaqueData special;
    XLogRecPtr lsn;
    std::vector<std::vector<char>> items;
    bool operator==(const LogicalPage &o) const
    {
        // The special area is compared byte by byte, so both sides have to be copied from their
        // page as a whole, as logical_pages does. Items are compared in offset order by their
        // bytes and lengths.
        return memcmp(&special, &o.special, sizeof(special)) == 0 && XLByteEQ(lsn, o.lsn) && items == o.items;
    }
};

// Where each item lies on the page, beyond what the items are: line pointers and the bytes from the
// start of the tuple area to the end of the page. Replay must put every tuple at the primary's place.
std::vector<std::string> physical_pages(Relation rel)
{
    std::vector<std::string> out;
    for (BlockNumber b = 0; b < RelationGetNumberOfBlocks(rel); b++) {
        Buffer buf = ReadBuffer(rel, b);
        Page page = BufferGetPage(buf);
        PageHeader h = PageGetHeader(page);
        std::string bytes = "new";
        // A page that was never initialised is represented by the word "new". Otherwise the line
        // pointers, the two boundaries and the tuple area are compared. The gap between pd_lower
        // and pd_upper is left out, as its leftover bytes carry no meaning, and so is the page
        // header, whose log position LogicalPage covers.
        if (h->pd_lower >= SizeOfPageHeaderData && h->pd_upper >= h->pd_lower) {
            bytes.assign(page + SizeOfPageHeaderData, page + h->pd_lower);
            bytes += std::to_string(h->pd_upper) + "/" + std::to_string(h->pd_special) + ":";
            bytes.append(page + h->pd_upper, page + BLCKSZ);
        }
        ReleaseBuffer(buf);
        out.push_back(std::move(bytes));
    }
    return out;
}

std::vector<LogicalPage> logical_pages(Relation rel)
{
    std::vector<LogicalPage> out;
    for (BlockNumber b = 0; b < RelationGetNumberOfBlocks(rel); b++) {
        Buffer buf = ReadBuffer(rel, b);
        Page page = BufferGetPage(buf);
        LogicalPage lp;
        memcpy(&lp.special, SpGistPageGetOpaque(page), sizeof(lp.special));
        lp.lsn = PageGetLSN(page);
        for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++) {
            ItemId id = PageGetItemId(page, off);
            // The length comes from the line pointer, not from the tuple's own header, so live
            // tuples and dead ones are copied in the same way.
            lp.items.emplace_back(PageGetItem(page, id), PageGetItem(page, id) + ItemIdGetLength(id));
        }
        ReleaseBuffer(buf);
        out.push_back(std::move(lp));
    }
    return out;
}

constexpr Oid kReplicaNode = 17950;

void replay(std::vector<ReadBackRecord> &records)
{
    // The directories may be there already, as on a second replay, so the results are ignored.
    // Replay writes the relation's file below them.
    mkdir("base", 0700);
    mkdir("base/1", 0700);
    InRecovery = true;
    // Startup and cleanup frame the whole run, because replay keeps working state between records.
    // Each record is passed with the position of its end, which becomes the log position of the
    // pages it changes and by which a repeated replay recognises that a page already has it.
    spg_xlog_startup();
    for (ReadBackRecord &r : records)
        spg_redo(r.end, r.header());
    spg_xlog_cleanup();
    InRecovery = false;
}

// Declares dead each row whose number is divisible by 3, row 0 included. It needs no state, so the
// callers pass a null pointer for it.
bool dead_every_third(ItemPointer tid, void *)
{
    return tid_number(*tid) % 3 == 0;
}

// Words over a wide byte range below four first bytes: moves, splits and inner tuples outgrowing their pages.
std::vector<std::string> crash_words(uint32 n, uint32 seed)
{
    // The words depend on count and seed alone, and a longer list begins with the same words as a
    // shorter one of that seed. A process that checks after a crash can thus know the rows without
    // being told. Bytes start at 1 because the words travel as C strings.
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> byte(1, 255), len(1, 4), first(0, 3);
    std::vector<std::string> out;
    for (uint32 i = 0; i < n; i++) {
        std::string w(1, char('a' + first(gen)));
        int k = len(gen);
        for (int j = 0; j < k; j++)
            w += char(byte(gen));
        out.push_back(w);
    }
    return out;
}

// The process that is killed and the one that looks after recovery open the same file node, which
// is how the second finds the first one's pages.
constexpr Oid kCrashNode = 17700;

// Two committed batches with a vacuum between, a third batch left uncommitted with its log flushed, then
// killed: the pages on disk are whatever the buffer pool happened to write.
void insert_vacuum_and_die(HarnessChild &self)
{
    std::vector<std::string> words = crash_words(9000, 515);
    StartTransactionCommand();
    SpgPointIndex idx(SpgKind::Text, kCrashNode, "c", true);
    idx.create();
    for (uint32 i = 0; i < 3000; i++)
        idx.insert_text(words[i].c_str(), i);
    CommitTransactionCommand();
    StartTransactionCommand();
    for (uint32 i = 3000; i < 6000; i++)
        idx.insert_text(words[i].c_str(), i);
    IndexVacuumParams params;
    memset(&params, 0, sizeof(params));
    params.index = idx.rel();
    params.estimated_count = true;
    // Rows 0 to 5999 are in the index at this point, so the callback removes 2000 of them. Rows
    // inserted later with a number divisible by 3 stay.
    spg_call(spgbulkdelete, PointerGetDatum(&params), PointerGetDatum(nullptr),
             PointerGetDatum(reinterpret_cast<void *>(dead_every_third)), PointerGetDatum(nullptr));
    CommitTransactionCommand();
    StartTransactionCommand();
    for (uint32 i = 6000; i < words.size(); i++)
        idx.insert_text(words[i].c_str(), i);
    // The third batch is never committed, so no commit forces its log to disk. The flush makes its
    // records part of what recovery replays. An index keeps entries whatever becomes of their
    // transaction, so all 3000 are expected afterwards.
    XLogFlush(GetXLogInsertRecPtr());
    // Checked and reported before the kill, so that a tree already broken by the inserts or the
    // vacuum is not blamed on recovery.
    SpGistCheck check = spgist_check_tree(idx.rel());
    self.report(check.ok() ? "valid" : check.summary());
    self.report(std::to_string(check.tids.size()));
}

TEST(SpGistCrash, AKilledBackendsMovesSplitsAndVacuumAreRecoveredWhole)
{
    RecoveryCluster cluster;
    ASSERT_EQ(cluster.start().status, 0);
    std::vector<std::string> reports = run_and_kill(cluster.harness(), insert_vacuum_and_die);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "valid");
    // Every third of the first 6000 went with the vacuum.
    EXPECT_EQ(reports[1], std::to_string(9000 - 2000));

    cluster.restart();
    auto r = cluster.start([] {
        SpgPointIndex idx(SpgKind::Text, kCrashNode, "c");
        // The pages are those recovery left on disk, so just the cache is filled in; create()
        // would add three more pages.
        idx.prime_cache();
        SpGistCheck check = spgist_check_tree(idx.rel());
        std::string out = (check.ok() ? std::string("valid") : check.summary()) + "|";
        std::vector<uint32> rows = idx.search({key(4, PointerGetDatum(cstring_to_text("\x01")))}, true);
        std::set<uint32> found(rows.begin(), rows.end());
        uint32 missing = 0, extra = 0;
        // Rows from 6000 on survive whatever their number, while among the first 6000 those
        // divisible by 3 must be gone. Counting missing and extra rows apart tells a lost
        // insertion from a vacuum that was not replayed. The expected text is "valid|7000|0|0".
        for (uint32 i = 0; i < 9000; i++) {
            bool want = i >= 6000 || i % 3 != 0;
            if (want && !found.count(i))
                missing++;
            if (!want && found.count(i))
                extra++;
        }
        out += std::to_string(rows.size()) + "|" + std::to_string(missing) + "|" + std::to_string(extra);
        return out;
    });
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.after, "valid|7000|0|0") << r.log;
}

// Where a backend is stopped: inside the critical section of the first step of the kind, with its record
// flushed and none of its pages written.
enum class KillPoint { MoveLeafs, SplitChain, SplitRoot, AddNodeMovingInner, Vacuum };

struct KillCase {
    KillPoint point;
    const char *name;
};

// The hook is a plain function without an argument of its own, so the case to stop at and the
// process to report through are handed over in these globals. They are set in the child, before
// the hook is installed.
KillPoint g_killPoint;
HarnessChild *g_killed;

void stop_inside_step(uint8 info, const char *record)
{
    bool hit = false;
    switch (g_killPoint) {
    case KillPoint::MoveLeafs:
        hit = info == SPG_WAL_MOVE_LEAFS;
        break;
    case KillPoint::SplitChain:
    case KillPoint::SplitRoot:
        if (info == SPG_WAL_PICKSPLIT) {
            SpGistPickSplitRecord x;
            memcpy(&x, record, sizeof(x));
            // Both split cases wait for the same kind of record and differ in the page that was
            // split. The two comparisons have to agree: a split of the root block stops SplitRoot,
            // and a split of any other block stops SplitChain.
            hit = (x.srcBlock == SPGIST_ROOT_BLKNO) == (g_killPoint == KillPoint::SplitRoot);
        }
        break;
    case KillPoint::AddNodeMovingInner:
        if (info == SPG_WAL_ADD_NODE) {
            SpGistAddNodeRecord x;
            memcpy(&x, record, sizeof(x));
            hit = x.newBlock != InvalidBlockNumber;
        }
        break;
    case KillPoint::Vacuum:
        hit = info == SPG_WAL_VACUUM_LEAF;
        break;
    }
    if (!hit)
        return;
    // The hook is removed first, so that nothing done from here on can enter it again. The flush
    // then puts the record on disk while the pages it describes are still unwritten, which leaves
    // recovery to redo the step from the log.
    spg_record_inserted_hook = nullptr;
    XLogFlush(GetXLogInsertRecPtr());
    g_killed->report("stopped");
    g_killed->report("done");
    // Killed here by the test.
    for (;;)
        (void) g_killed->await();
}

// The test framework accepts just letters, digits and underscores in a name, so the descriptive
// text of the case, with its spaces, cannot be used. The list is indexed by the enumeration's
// value and has to follow its order.
std::string kill_case_name(const ::testing::TestParamInfo<KillCase> &info)
{
    const char *names[] = {"MoveLeafs", "SplitChain", "SplitRoot", "AddNodeMovingInner", "Vacuum"};
    return names[int(info.param.point)];
}

class SpGistKillInStep : public ::testing::TestWithParam<KillCase> {};

TEST_P(SpGistKillInStep, AfterRecoveryEveryCommittedRowIsFoundAndTheTreeIsValid)
{
    KillCase c = GetParam();
    // A root split comes with the first page's worth: commit fewer rows than that before it.
    const uint32 committed = c.point == KillPoint::SplitRoot ? 100 : 3000;
    RecoveryCluster cluster;
    ASSERT_EQ(cluster.start().status, 0);
    std::vector<std::string> reports = run_and_kill(cluster.harness(), [c, committed](HarnessChild &self) {
        std::vector<std::string> words = crash_words(30000, 616);
        // Chains of equal words grow past what a move takes.
        if (c.point == KillPoint::SplitChain)
            for (uint32 i = 0; i < words.size(); i++)
                words[i] = "q" + std::to_string(i % 3);
        StartTransactionCommand();
        SpgPointIndex idx(SpgKind::Text, kCrashNode, "c", true);
        idx.create();
        for (uint32 i = 0; i < committed; i++)
            idx.insert_text(words[i].c_str(), i);
        CommitTransactionCommand();
        XLogFlush(GetXLogInsertRecPtr());
        // The hook goes in after the committed batch, so steps taken while loading that batch do
        // not stop the process, and after both globals, because it reads them on its first call.
        g_killPoint = c.point;
        g_killed = &self;
        spg_record_inserted_hook = stop_inside_step;
        StartTransactionCommand();
        if (c.point == KillPoint::Vacuum) {
            IndexVacuumParams params;
            memset(&params, 0, sizeof(params));
            params.index = idx.rel();
            params.estimated_count = true;
            spg_call(spgbulkdelete, PointerGetDatum(&params), PointerGetDatum(nullptr),
                     PointerGetDatum(reinterpret_cast<void *>(dead_every_third)), PointerGetDatum(nullptr));
        } else {
            for (uint32 i = committed; i < words.size(); i++)
                idx.insert_text(words[i].c_str(), i);
        }
        // Reached when the step that the case waits for never came up. The first report is then
        // this word and not "stopped", and the assertion on it fails.
        self.report("never");
    });
    ASSERT_FALSE(reports.empty());
    ASSERT_EQ(reports[0], "stopped") << c.name;

    cluster.restart();
    auto r = cluster.start([c, committed] {
        SpgPointIndex idx(SpgKind::Text, kCrashNode, "c", true);
        idx.prime_cache();
        SpGistCheck check = spgist_check_tree(idx.rel());
        std::string out = (check.ok() ? std::string("valid") : check.summary()) + "|";
        std::vector<uint32> rows = idx.search({key(4, PointerGetDatum(cstring_to_text("\x01")))}, true);
        std::set<uint32> found(rows.begin(), rows.end());
        uint32 missing = 0;
        // Just the committed rows are required. Rows of the stopped transaction may or may not be
        // present, since some of their records were flushed. For the vacuum case a row divisible
        // by 3 may be there or gone, depending on how far the vacuum had come.
        for (uint32 i = 0; i < committed; i++)
            if (!found.count(i) && !(c.point == KillPoint::Vacuum && i % 3 == 0))
                missing++;
        out += std::to_string(missing) + "|" + std::to_string(rows.size() - found.size());
        return out;
    });
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.after, "valid|0|0") << c.name << "\n" << r.log;

    // The recovered index takes more rows.
    std::vector<std::string> after = run_and_kill(cluster.harness(), [](HarnessChild &self) {
        StartTransactionCommand();
        SpgPointIndex idx(SpgKind::Text, kCrashNode, "c", true);
        idx.prime_cache();
        // Row numbers start at 40000, beyond the 30000 of the stopped run, so no heap position is
        // used twice. The inserts go into the same recovered pages, which tests that a step cut
        // short leaves nothing behind that blocks later ones.
        std::vector<std::string> more = crash_words(2000, 717);
        for (uint32 i = 0; i < more.size(); i++)
            idx.insert_text(more[i].c_str(), 40000 + i);
        CommitTransactionCommand();
        SpGistCheck check = spgist_check_tree(idx.rel());
        self.report(check.ok() ? "valid" : check.summary());
    });
    EXPECT_EQ(after, std::vector<std::string>{"valid"}) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Steps, SpGistKillInStep,
                         ::testing::Values(KillCase{KillPoint::MoveLeafs, "move of a leaf chain"},
                                           KillCase{KillPoint::SplitChain, "picksplit of a leaf chain"},
                                           KillCase{KillPoint::SplitRoot, "picksplit of the root leaf"},
                                           KillCase{KillPoint::AddNodeMovingInner, "add-node moving its inner tuple"},
                                           KillCase{KillPoint::Vacuum, "vacuum of a leaf page"}),
                         kill_case_name);

// The concurrent test keeps 13 children running at once, eight inserters, four scanners and a
// vacuum, so the harness is given 16 connections.
ProcHarnessOptions many_backends()
{
    ProcHarnessOptions options;
    options.max_connections = 16;
    return options;
}

class SpGistConcurrent : public ::testing::Test {
  protected:
    // New xids come after every snapshot's horizon, as in a server: an xid below a running
    // snapshot's xmax would let vacuum take that xid's redirects while the snapshot's scans still
    // follow them.
    SpGistConcurrent()
    {
        // Set in the body, when the cluster and its shared memory have already been built as a
        // member. The two values go together: the next transaction to be handed out is the one
        // right after the last completed.
        ShmemVariableCache->latestCompletedXid = 199;
        ShmemVariableCache->xidCounter = 200;
    }
    void in_backend(const std::function<void()> &body)
    {
        RunInBackend(cluster_.harness(), [&] { as_backend(body); });
    }
    WalCluster cluster_{many_backends()};
    HarnessChild &backend(const std::function<void(HarnessChild &)> &body)
    {
        // Forks a child that runs beside the test, unlike in_backend, which runs one body. The
        // body is copied into the child's function because the caller's object may be gone by the
        // time it runs. The child gets the transaction context and resource owner it needs before
        // the body starts.
        return cluster_.harness().fork_child(ChildKind::Backend, [body](HarnessChild &self) {
            EnsureFileAccess();
            TopTransactionContext = AllocSetContextCreate(TopMemoryContext, "TopTransaction", ALLOCSET_DEFAULT_SIZES);
            CurrentResourceOwner = ResourceOwnerCreate(nullptr, "TopTransaction");
            ScratchContext scratch;
            body(self);
        });
    }
};

// Every row number below kPreloaded is in place before any scan begins. The inserters share out
// the numbers above it, which brings the total to 3000 + 8 * 1500 = 15000.
constexpr uint32 kPreloaded = 3000;
constexpr int kInserters = 8;
constexpr uint32 kPerInserter = 1500;
constexpr Oid kConcNode = 17800;

// The word of row n, the same in every process: four first bytes, then bytes over a wide range, so
// that inserters move chains, split them and move inner tuples that outgrow their pages.
std::string word_of(uint32 n)
{
    // Each row seeds its own generator, so any process can form the word of any row without the
    // rows before it. The product wraps round in 32 bits, and as the multiplier is odd, different
    // rows get different seeds.
    std::mt19937 gen(n * 2654435761u + 11);
    std::uniform_int_distribution<int> byte(1, 255), len(1, 4), first(0, 3);
    std::string w(1, char('a' + first(gen)));
    int k = len(gen);
    for (int j = 0; j < k; j++)
        w += char(byte(gen));
    return w;
}

TEST_F(SpGistConcurrent, ScansSeeEveryEarlierRowOnceWhileEightProcessesMoveAndSplit)
{
    in_backend([] {
        SpgPointIndex idx(SpgKind::Text, kConcNode, "i");
        idx.create();
        for (uint32 n = 0; n < kPreloaded; n++)
            idx.insert_text(word_of(n).c_str(), n);
    });
    std::vector<HarnessChild *> inserters;
    for (int w = 0; w < kInserters; w++) {
        inserters.push_back(&backend([w](HarnessChild &self) {
            SpgPointIndex idx(SpgKind::Text, kConcNode, "i");
            idx.prime_cache();
            // The child says that it is prepared and then waits, so that all of them begin
            // together and not as they happen to be forked.
            self.report("go");
            EXPECT_EQ(self.await(), "start");
            // Batches in transactions with an xid, as a table's inserts have: the redirects they leave carry it.
            for (uint32 i = 0; i < kPerInserter; i++) {
                if (i % 100 == 0) {
                    StartTransactionCommand();
                    (void) GetCurrentTransactionId();
                }
                // The ranges of the inserters do not overlap: inserter 2 has rows 6000 to 7499,
                // and its row at i = 5 is 6005.
                uint32 n = kPreloaded + uint32(w) * kPerInserter + i;
                idx.insert_text(word_of(n).c_str(), n);
                // The second condition closes the last batch should the number of rows not be a
                // multiple of 100.
                if (i % 100 == 99 || i + 1 == kPerInserter)
                    CommitTransactionCommand();
            }
            self.report("inserted");
        }));
        ASSERT_EQ(inserters.back()->next_report(), "ready") << inserters.back()->stderr_text();
    }
    std::vector<HarnessChild *> scanners;
    for (int s = 0; s < 4; s++) {
        scanners.push_back(&backend([s](HarnessChild &self) {
            SpgPointIndex idx(SpgKind::Text, kConcNode, "i");
            idx.prime_cache();
            self.report("go");
            EXPECT_EQ(self.await(), "start");
            std::string verdict = "ok";
            for (int round = 0; verdict == "ok" && round < 30; round++) {
                // A snapshot holds the global xmin back: redirects this scan may still meet must stay.
                StartTransactionCommand();
                PushActiveSnapshot(GetTransactionSnapshot());
                // Odd-numbered scanners use the bitmap and even ones fetch row by row, so both
                // ways through the tree meet the concurrent moves and splits.
                std::vector<uint32> rows = idx.search({key(4, PointerGetDatum(cstring_to_text("\x01")))}, s % 2 == 1);
                PopActiveSnapshot();
                CommitTransactionCommand();
                std::set<uint32> seen;
                for (uint32 r : rows)
                    if (!seen.insert(r).second && verdict == "ok")
                        verdict = "scan " + std::to_string(round) + ": row " + std::to_string(r) + " twice";
                // Just the preloaded rows can be demanded, because whether an inserter's row is
                // seen depends on timing. The first fault found is kept and ends the rounds.
                for (uint32 r = 0; r < kPreloaded && verdict == "ok"; r++)
                    if (!seen.count(r))
                        verdict = "scan " + std::to_string(round) + ": missing row " + std::to_string(r);
            }
            self.report(verdict);
        }));
        ASSERT_EQ(scanners.back()->next_report(), "ready");
    }
    // Vacuum passes, each under its own snapshot as VACUUM takes one, until every inserted row is counted.
    HarnessChild &vacuum = backend([](HarnessChild &self) {
        SpgPointIndex idx(SpgKind::Text, kConcNode, "i");
        idx.prime_cache();
        self.report("go");
        EXPECT_EQ(self.await(), "start");
        int passes = 0;
        // Goes on until a pass counts all 15000 rows, with a limit on the passes so that a lost
        // row ends in a failure instead of an endless loop.
        for (double counted = 0; counted < double(kPreloaded + kInserters * kPerInserter) && passes < 100000; passes++) {
            StartTransactionCommand();
            PushActiveSnapshot(GetTransactionSnapshot());
            IndexVacuumParams params;
            memset(&params, 0, sizeof(params));
            params.index = idx.rel();
            params.estimated_count = true;
            auto *stats = reinterpret_cast<IndexVacuumResult *>(DatumGetPointer(
                spg_call(spgvacuumcleanup, PointerGetDatum(&params), PointerGetDatum(nullptr))));
            counted = stats->num_index_tuples;
            PopActiveSnapshot();
            CommitTransactionCommand();
        }
        // A single pass would mean that the inserts were over before vacuum got going, so it would
        // have run beside nothing. This is reported as a different word and fails the test.
        self.report(passes > 1 ? "vacuumed" : "one pass");
    });
    ASSERT_EQ(vacuum.next_report(), "ready");
    // All the children must have primed their caches before the first is told to start. Sending
    // the word as each one reports would let the early ones finish alone.
    for (HarnessChild *c : inserters)
        ASSERT_EQ(c->next_report(), "go");
    for (HarnessChild *c : scanners)
        ASSERT_EQ(c->next_report(), "go");
    ASSERT_EQ(vacuum.next_report(), "go");
    for (HarnessChild *c : inserters)
        c->send("start");
    for (HarnessChild *c : scanners)
        c->send("start");
    vacuum.send("start");
    for (HarnessChild *c : scanners)
        EXPECT_EQ(c->next_report(180000), "ok") << c->stderr_text();
    for (HarnessChild *c : inserters)
        EXPECT_EQ(c->next_report(180000), "inserted") << c->stderr_text();
    for (HarnessChild *c : inserters)
        EXPECT_EQ(cluster_.harness().wait_child(*c), 0) << c->stderr_text();
    for (HarnessChild *c : scanners)
        EXPECT_EQ(cluster_.harness().wait_child(*c), 0) << c->stderr_text();
    // Vacuum is waited for last, since it cannot finish before the inserters' rows are all in the
    // tree.
    EXPECT_EQ(vacuum.next_report(180000), "vacuumed") << vacuum.stderr_text();
    EXPECT_EQ(cluster_.harness().wait_child(vacuum), 0) << vacuum.stderr_text();

    in_backend([] {
        SpgPointIndex idx(SpgKind::Text, kConcNode, "i");
        idx.prime_cache();
        // With nobody left to follow them, one more pass makes every redirect a placeholder.
        PushActiveSnapshot(GetTransactionSnapshot());
        IndexVacuumParams params;
        memset(&params, 0, sizeof(params));
        params.index = idx.rel();
        params.estimated_count = true;
        spg_call(spgvacuumcleanup, PointerGetDatum(&params), PointerGetDatum(nullptr));
        PopActiveSnapshot();
        SpGistCheck check = spgist_check_tree(idx.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        EXPECT_EQ(check.redirects, 0);
        EXPECT_GT(check.placeholders, 0);
        // A set ordered by heap position, with a comparison supplied because the type has none of
        // its own. If it is as large as the list of positions, no row appears in the tree twice.
        std::set<ItemPointerData, bool (*)(const ItemPointerData &, const ItemPointerData &)> rows(
            [](const ItemPointerData &a, const ItemPointerData &b) { return ItemPointerCompare(&a, &b) < 0; });
        rows.insert(check.tids.begin(), check.tids.end());
        EXPECT_EQ(check.tids.size(), size_t(kPreloaded + kInserters * kPerInserter));
        EXPECT_EQ(rows.size(), check.tids.size());
    });
}

struct RedoCase {
    SpgKind kind;
    // Whether the primary logs full page images. With them replay restores whole pages, and
    // without them it has to repeat each change, so both paths are tried.
    bool images;
    // The first half inserted with the build's working state (placeholders instead of redirects).
    bool build = false;
};

class SpGistRedoStream : public HeapBackendTest, public ::testing::WithParamInterface<RedoCase> {};

TEST_P(SpGistRedoStream, ReplayOfTheStreamRebuildsThePrimarysPagesAndASecondReplayChangesNothing)
{
    RedoCase c = GetParam();
    in_backend([c] {
        XLogCtl->Insert.fullPageWrites = c.images;
        SpgPointIndex primary(c.kind, 17900, "primary", true);
        primary.create();
        // Text with shared prefixes that later strings leave part-way (split tuple, add node), long
        // values and nulls; points with duplicates.
        std::vector<std::string> words;
        std::vector<Point> pts = random_points(5000, 77);
        const uint32 n = 5000;
        // Prepared once and used for the first half of the rows in the build cases. In the other
        // cases it is set up and left unused.
        SpGistState buildState;
        initSpGistState(&buildState, primary.rel());
        buildState.inBuild = true;
        for (uint32 i = 0; i < n; i++) {
            if (c.kind == SpgKind::Text) {
                // Most words are short and share beginnings: row 3 gives (3 * 7919) % 2000 = 1757
                // and so "k1757x3". Every 61st is a run of one letter between 3000 and 3006 bytes
                // long, so that a few of them fill a page.
                std::string w = i % 61 == 0 ? std::string(3000 + i % 7, 'a' + char(i % 5))
                                            : "k" + std::to_string((i * 7919) % 2000) + (i % 2 ? "x" : "") + std::to_string(i % 13);
                // These share 3990 bytes and differ in the last, which gives inner tuples with
                // prefixes close to the limit. The empty strings below take precedence where a row
                // meets both conditions.
                if (c.build && i % 97 == 0)
                    w = std::string(3990, 'p') + std::to_string(i % 5);
                if (c.build && i % 43 == 0)
                    w.clear();
                if (c.build && i < n / 2) {
                    ItemPointerData tid = tid_of(i);
                    spgdoinsert(primary.rel(), &buildState, &tid,
                                i % 89 == 0 ? Datum(0) : PointerGetDatum(cstring_to_text(w.c_str())), i % 89 == 0);
                } else {
                    primary.insert_text(i % 89 == 0 ? nullptr : w.c_str(), i);
                }
            } else {
                primary.insert(i % 89 == 0 ? nullptr : &pts[i], i);
            }
            if (c.images && i % 1000 == 999)
                XLogCtl->Insert.RedoRecPtr = GetXLogInsertRecPtr();
        }
        // Vacuum: leaf and root passes, chain repair, redirects made into placeholders.
        IndexVacuumParams params;
        memset(&params, 0, sizeof(params));
        params.index = primary.rel();
        params.num_heap_tuples = n;
        params.estimated_count = true;
        auto *stats = reinterpret_cast<IndexVacuumResult *>(DatumGetPointer(
            spg_call(spgbulkdelete, PointerGetDatum(&params), PointerGetDatum(nullptr),
                     PointerGetDatum(reinterpret_cast<void *>(dead_every_third)), PointerGetDatum(nullptr))));
        EXPECT_EQ(stats->tuples_removed + stats->num_index_tuples, double(n));
        SpGistCheck check = spgist_check_tree(primary.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        // The rows from 0 to 4999 divisible by 3 are (5000 + 2) / 3 = 1667, nulls among them,
        // which leaves 3333.
        EXPECT_EQ(check.tids.size(), n - (n + 2) / 3);

        // Taken after the vacuum and before the replay, so the copies show the state that the
        // complete log must lead to.
        std::vector<LogicalPage> expected = logical_pages(primary.rel());
        std::vector<std::string> expectedBytes = physical_pages(primary.rel());
        std::vector<ReadBackRecord> records = read_back_records(RM_SPGIST_ID);
        std::set<uint8> kinds;
        for (ReadBackRecord &r : records) {
            kinds.insert(r.header()->xl_info & XLR_RMGR_INFO_MASK);
            // The records are changed to name the replica's file node, so replay builds a second
            // relation and leaves the primary as it is.
            retarget_record(r, kReplicaNode);
        }
        // The comparison of pages proves something for a kind of record just if the stream holds
        // one. Adding a node and splitting a prefix are expected from text alone, because a
        // quad-tree tuple has its four nodes from the start.
        EXPECT_TRUE(kinds.count(SPG_WAL_ADD_LEAF) && kinds.count(SPG_WAL_MOVE_LEAFS) && kinds.count(SPG_WAL_PICKSPLIT) &&
                    kinds.count(SPG_WAL_VACUUM_LEAF));
        if (c.kind == SpgKind::Text) {
            EXPECT_TRUE(kinds.count(SPG_WAL_ADD_NODE) && kinds.count(SPG_WAL_SPLIT_TUPLE));
        }
        replay(records);
        // Opened after the replay and not created, as its pages come from the log.
        SpgPointIndex replica(c.kind, kReplicaNode, "replica");
        std::vector<LogicalPage> got = logical_pages(replica.rel());
        std::vector<std::string> gotBytes = physical_pages(replica.rel());
        ASSERT_EQ(got.size(), expected.size());
        // The metapage's cache of pages is written without WAL, and so are the deleted marks of empty pages.
        for (size_t b = 1; b < got.size(); b++) {
            if (expected[b].special.flags & SPGIST_PAGE_DELETED)
                continue;
            EXPECT_TRUE(got[b] == expected[b]) << "block " << b;
            EXPECT_TRUE(gotBytes[b] == expectedBytes[b]) << "tuples placed otherwise on block " << b;
        }
        SpGistCheck rcheck = spgist_check_tree(replica.rel());
        EXPECT_TRUE(rcheck.ok()) << rcheck.summary();
        EXPECT_EQ(rcheck.tids.size(), check.tids.size());

        // Every page already holds each record's change.
        replay(records);
        std::vector<LogicalPage> again = logical_pages(replica.rel());
        // The first replay left each page at the position of the last record that touched it, so
        // the second has to pass over records already applied. If one were applied again, a tuple
        // would be added twice and the page would differ.
        for (size_t b = 1; b < got.size(); b++)
            EXPECT_TRUE(again[b] == got[b]) << "block " << b;
    });
}

INSTANTIATE_TEST_SUITE_P(Streams, SpGistRedoStream,
                         ::testing::Values(RedoCase{SpgKind::Quad, false}, RedoCase{SpgKind::Quad, true},
                                           RedoCase{SpgKind::Text, false}, RedoCase{SpgKind::Text, true},
                                           RedoCase{SpgKind::Text, false, true}, RedoCase{SpgKind::Text, true, true}));

} // namespace
