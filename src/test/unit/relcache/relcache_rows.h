// Catalog rows the relation cache reads for indexes, inserted into the
// catalog fixture's heaps: the B-tree access method with two operator
// classes and their support procedures, index rows, and the critical
// catalog indexes that the start-up phases load.
#pragma once

#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/catalog.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "support/catalog_fixture.h"
#include "support/catalog_rows.h"
#include "utils/int.h"
#include "utils/oid.h"
#include "utils/relcache.h"
#include "utils/varlena.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace relcache_rows {

constexpr Oid AmCatalog = 2601;
constexpr Oid OpclassCatalog = 2616;
constexpr Oid AmprocCatalog = 2603;
constexpr Oid ConstraintCatalog = 2606;
constexpr Oid BtreeAm = 403;
constexpr Oid OidOps = 1981;   // family 1989, input oid
constexpr Oid Int4Ops = 1978;  // family 1976, input int4
constexpr Oid OidCmp = 356;
constexpr Oid Int4Cmp = 351;

// The B-tree method (two support procedures) and its oid and int4 classes, each with procedure 1.
inline void add_btree(CatalogFixture &cat, int16 amsupport = 2)
{
    simple_heap_insert(cat.rel(AmCatalog), cat.form_row(AmCatalog,
                                                        {{"amname", CatalogNameDatum("btree")},
                                                         {"amstrategies", Int16GetDatum(5)},
                                                         {"amsupport", Int16GetDatum(amsupport)},
                                                         {"amcanorder", BoolGetDatum(true)},
                                                         {"aminsert", ObjectIdGetDatum(331)}},
                                                        BtreeAm));
    struct Class {
        Oid oid, family, intype, cmp;
    };
    for (const Class &c : {Class{OidOps, 1989, OIDOID, OidCmp}, Class{Int4Ops, 1976, INT4OID, Int4Cmp}}) {
        simple_heap_insert(cat.rel(OpclassCatalog), cat.form_row(OpclassCatalog,
                                                                 {{"opcmethod", ObjectIdGetDatum(BtreeAm)},
                                                                  {"opcfamily", ObjectIdGetDatum(c.family)},
                                                                  {"opcintype", ObjectIdGetDatum(c.intype)}},
                                                                 c.oid));
        simple_heap_insert(cat.rel(AmprocCatalog), cat.form_row(AmprocCatalog,
                                                                {{"amprocfamily", ObjectIdGetDatum(c.family)},
                                                                 {"amproclefttype", ObjectIdGetDatum(c.intype)},
                                                                 {"amprocrighttype", ObjectIdGetDatum(c.intype)},
                                                                 {"amprocnum", Int16GetDatum(1)},
                                                                 {"amproc", ObjectIdGetDatum(c.cmp)}},
                                                                c.oid + 8000));
    }
}

struct IndexDef {
    Oid oid;
    Oid heap;
    const char *name;
    std::vector<int16> keys;     // heap column per index column, 0 for an expression
    std::vector<Oid> opclasses;
    bool unique = false;
    const char *exprs = nullptr; // node text of the expressions, or none
    const char *pred = nullptr;  // node text of the predicate, or none
    std::vector<int16> options = {};
    bool valid = true;
    Oid nspace = QX_CATALOG_NAMESPACE;
};

inline HeapTuple index_row(CatalogFixture &cat, const IndexDef &ix);

// Whether the catalog, index or TOAST table is shared by all databases (the generated list).
inline bool shared_oid(Oid oid)
{
    return std::binary_search(std::begin(SharedRelationOids), std::end(SharedRelationOids), oid);
}

// The index's qx_class, qx_attribute and qx_index rows (B-tree, int4 columns), visible after the next command.
inline void add_index(CatalogFixture &cat, const IndexDef &ix)
{
    int n = int(ix.keys.size());
    simple_heap_insert(cat.rel(RelationRelationId),
                       cat.form_row(RelationRelationId,
                                    {{"relname", CatalogNameDatum(ix.name)},
                                     {"relnamespace", ObjectIdGetDatum(ix.nspace)},
                                     {"relowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                                     {"relam", ObjectIdGetDatum(BtreeAm)},
                                     {"relfilenode", ObjectIdGetDatum(ix.oid)},
                                     {"reltablespace", ObjectIdGetDatum(shared_oid(ix.oid) ? 1664 : 0)},
                                     {"relisshared", BoolGetDatum(shared_oid(ix.oid))},
                                     {"relpersistence", CharGetDatum('p')},
                                     {"relkind", CharGetDatum('i')},
                                     {"relnatts", Int16GetDatum(int16(n))}},
                                    ix.oid));
    for (int i = 0; i < n; i++) {
        char name[16];
        snprintf(name, sizeof(name), "k%d", i + 1);
        simple_heap_insert(cat.rel(AttributeRelationId),
                           cat.form_row(AttributeRelationId, {{"attrelid", ObjectIdGetDatum(ix.oid)},
                                                              {"attname", CatalogNameDatum(name)},
                                                              {"atttypid", ObjectIdGetDatum(INT4OID)},
                                                              {"attlen", Int16GetDatum(4)},
                                                              {"attnum", Int16GetDatum(int16(i + 1))},
                                                              {"attcacheoff", Int32GetDatum(-1)},
                                                              {"attbyval", BoolGetDatum(true)},
                                                              {"attstorage", CharGetDatum('p')},
                                                              {"attalign", CharGetDatum('i')}}));
    }
    simple_heap_insert(cat.rel(IndexRelationId), index_row(cat, ix));
}

// The index's qx_index row.
inline HeapTuple index_row(CatalogFixture &cat, const IndexDef &ix)
{
    int n = int(ix.keys.size());
    std::vector<Oid> collations(n, InvalidOid);
    std::vector<int16> options = ix.options.empty() ? std::vector<int16>(n, 0) : ix.options;
    HeapTuple row = cat.form_row(IndexRelationId,
                                 {{"indexrelid", ObjectIdGetDatum(ix.oid)},
                                  {"indrelid", ObjectIdGetDatum(ix.heap)},
                                  {"indnatts", Int16GetDatum(int16(n))},
                                  {"indisunique", BoolGetDatum(ix.unique)},
                                  {"indimmediate", BoolGetDatum(true)},
                                  {"indisvalid", BoolGetDatum(ix.valid)},
                                  {"indisready", BoolGetDatum(true)},
                                  {"indkey", PointerGetDatum(buildint2vector(ix.keys.data(), n))},
                                  {"indcollation", PointerGetDatum(buildoidvector(collations.data(), n))},
                                  {"indclass", PointerGetDatum(buildoidvector(ix.opclasses.data(), n))},
                                  {"indoption", PointerGetDatum(buildint2vector(options.data(), n))}});
    if (ix.exprs != nullptr || ix.pred != nullptr) {
        TupleDesc desc = cat.rel(IndexRelationId)->rd_att;
        std::vector<Datum> values(desc->natts, 0);
        std::unique_ptr<bool[]> repl(new bool[desc->natts]());
        if (ix.exprs != nullptr) {
            values[15] = PointerGetDatum(cstring_to_text(ix.exprs));
            repl[15] = true;
        }
        if (ix.pred != nullptr) {
            values[16] = PointerGetDatum(cstring_to_text(ix.pred));
            repl[16] = true;
        }
        std::unique_ptr<bool[]> isnull(new bool[desc->natts]());
        row = heap_modify_tuple(row, desc, values.data(), isnull.get(), repl.get());
    }
    return row;
}

// The twelve critical catalog indexes (index, catalog), local ones first.
inline constexpr std::pair<Oid, Oid> critical_indexes[] = {
    {2662, 1259}, {2659, 1249}, {2679, 2610}, {2687, 2616}, {2655, 2603}, {2693, 2618},
    {2701, 2620}, {2671, 1262}, {2672, 1262}, {2676, 1260}, {2677, 1260}, {2695, 1261},
};

// Rows for the critical indexes (each on the oid column) and the B-tree support they need; committed.
inline void add_critical_indexes(CatalogFixture &cat)
{
    add_btree(cat);
    for (const auto &[index, heap] : critical_indexes) {
        char name[32];
        snprintf(name, sizeof(name), "critical_%u", index);
        add_index(cat, {index, heap, name, {ObjectIdAttributeNumber}, {OidOps}, true});
    }
}

// Bare descriptors for the catalogs and indexes that every catalog cache
// opens in its second phase and the fixture does not hold: never scanned,
// only opened. Registered while the object lives.
class CacheCatalogStandins {
  public:
    explicit CacheCatalogStandins(CatalogFixture &)
    {
        for (const CatalogCacheInfo &info : cacheinfo) {
            // Enough columns for the keys of every cache on the catalog.
            int natts = 0;
            for (const CatalogCacheInfo &other : cacheinfo)
                for (int k = 0; other.reloid == info.reloid && k < other.nkeys; k++)
                    natts = std::max(natts, other.key[k]);
            if (!fixture_has(info.reloid))
                add(info.reloid, 'r', natts);
            add(info.indoid, 'i', 0);
        }
    }
    ~CacheCatalogStandins()
    {
        for (const auto &e : entries_)
            RelationCacheForgetStandin(e->rel.rd_id);
    }

  private:
    struct Entry {
        RelationData rel{};
        FormData_qx_class cls{};
    };
    static bool fixture_has(Oid oid)
    {
        for (Oid o : std::initializer_list<Oid>{TypeRelationId, AttributeRelationId, ProcedureRelationId, RelationRelationId, AuthIdRelationId,
                      AuthMemRelationId, DatabaseRelationId, IndexRelationId, Oid(2604), AmCatalog, OpclassCatalog,
                      AmprocCatalog, ConstraintCatalog, Oid(1213), Oid(2618)})
            if (o == oid)
                return true;
        return false;
    }
    void add(Oid oid, char relkind, int natts)
    {
        for (const auto &e : entries_)
            if (e->rel.rd_id == oid)
                return;
        auto e = std::make_unique<Entry>();
        e->cls.relkind = relkind;
        snprintf(e->cls.relname.data, NAMEDATALEN, "standin_%u", oid);
        e->rel.rd_rel = &e->cls;
        e->rel.rd_id = oid;
        e->rel.rd_lockInfo.lockRelId = {oid, IsSharedRelation(oid) ? InvalidOid : MyDatabaseId};
        namestrcpy(&e->rel.relname, NameStr(e->cls.relname));
        MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
        std::vector<BootstrapColumn> cols;
        for (int i = 0; i < natts; i++)
            cols.push_back({"c", OIDOID, 4, int16(i + 1), 0, true, 'p', 'i', true, InvalidOid});
        e->rel.rd_att = CatalogRowDesc(cols, true);
        MemoryContextSwitchTo(old);
        RelationCacheRegisterStandin(&e->rel);
        entries_.push_back(std::move(e));
    }
    std::vector<std::unique_ptr<Entry>> entries_;
};

} // namespace relcache_rows
