// Catalog rows the relation cache reads for indexes, added to template1's
// catalogs: index rows with their qx_class and qx_attribute rows, and the
// critical catalog indexes that the start-up phases load. The B-tree method,
// its oid and int4 classes and their support procedures are template1's own.
#pragma once

#include "corvex.h"

#include "access/heapam.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/qx_oids.h"
#include "support/template1_checks.h"
#include "utils/int.h"
#include "utils/oid.h"
#include "utils/varlena.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace relcache_rows {

constexpr Oid AmCatalog = 2601;
constexpr Oid OpclassCatalog = 2616;
constexpr Oid AmprocCatalog = 2603;
constexpr Oid ConstraintCatalog = 2606;
constexpr Oid BtreeAm = 403;   // two support procedures
constexpr Oid OidOps = 1981;   // family 1989, input oid
constexpr Oid Int4Ops = 1978;  // family 1976, input int4
constexpr Oid OidCmp = F_BTOIDCMP;
constexpr Oid Int4Cmp = F_BTINT4CMP;
constexpr Oid NameCmp = F_BTNAMECMP;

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
    Oid nspace = InvalidOid;     // none: a namespace of its own, numbered as the index, so that names may repeat
    Oid relam = BtreeAm;
    bool ready = true;
};

// Whether the catalog, index or TOAST table is shared by all databases (the generated list).
inline bool shared_oid(Oid oid)
{
    return std::binary_search(std::begin(SharedRelationOids), std::end(SharedRelationOids), oid);
}

// A qx_attribute row of an int4 column.
inline void add_int4_column(Oid relid, const char *name, int16 attnum, bool notnull = false, bool hasdef = false)
{
    InsertCatalogRow(AttributeRelationId, {{"attrelid", ObjectIdGetDatum(relid)},
                                           {"attname", CatalogNameValue(name)},
                                           {"atttypid", ObjectIdGetDatum(INT4OID)},
                                           {"attlen", Int16GetDatum(4)},
                                           {"attnum", Int16GetDatum(attnum)},
                                           {"attcacheoff", Int32GetDatum(-1)},
                                           {"attbyval", BoolGetDatum(true)},
                                           {"attstorage", CharGetDatum('p')},
                                           {"attalign", CharGetDatum('i')},
                                           {"attnotnull", BoolGetDatum(notnull)},
                                           {"atthasdef", BoolGetDatum(hasdef)}});
}

// The index's qx_index row, not inserted.
inline HeapTuple index_row(const IndexDef &ix)
{
    int n = int(ix.keys.size());
    std::vector<Oid> collations(n, InvalidOid);
    std::vector<int16> options = ix.options.empty() ? std::vector<int16>(n, 0) : ix.options;
    HeapTuple row = FormCatalogTuple(IndexRelationId,
                                     {{"indexrelid", ObjectIdGetDatum(ix.oid)},
                                      {"indrelid", ObjectIdGetDatum(ix.heap)},
                                      {"indnatts", Int16GetDatum(int16(n))},
                                      {"indisunique", BoolGetDatum(ix.unique)},
                                      {"indimmediate", BoolGetDatum(true)},
                                      {"indisvalid", BoolGetDatum(ix.valid)},
                                      {"indisready", BoolGetDatum(ix.ready)},
                                      {"indkey", PointerGetDatum(buildint2vector(ix.keys.data(), n))},
                                      {"indcollation", PointerGetDatum(buildoidvector(collations.data(), n))},
                                      {"indclass", PointerGetDatum(buildoidvector(ix.opclasses.data(), n))},
                                      {"indoption", PointerGetDatum(buildint2vector(options.data(), n))}});
    if (ix.exprs != nullptr || ix.pred != nullptr) {
        TupleDesc desc = RelationGetDescr(CatalogRelation(IndexRelationId));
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

// The index's qx_class, qx_attribute and qx_index rows (int4 columns), visible after the next command.
inline void add_index(const IndexDef &ix)
{
    int n = int(ix.keys.size());
    InsertCatalogRow(RelationRelationId,
                     {{"relname", CatalogNameValue(ix.name)},
                      {"relnamespace", ObjectIdGetDatum(ix.nspace != InvalidOid ? ix.nspace : ix.oid)},
                      {"relowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                      {"relam", ObjectIdGetDatum(ix.relam)},
                      {"relfilenode", ObjectIdGetDatum(ix.oid)},
                      {"reltablespace", ObjectIdGetDatum(shared_oid(ix.oid) ? 1664 : 0)},
                      {"relisshared", BoolGetDatum(shared_oid(ix.oid))},
                      {"relpersistence", CharGetDatum('p')},
                      {"relkind", CharGetDatum('i')},
                      {"relnatts", Int16GetDatum(int16(n))}},
                     ix.oid);
    for (int i = 0; i < n; i++) {
        char name[16];
        snprintf(name, sizeof(name), "k%d", i + 1);
        add_int4_column(ix.oid, name, int16(i + 1));
    }
    InsertCatalogTuple(IndexRelationId, index_row(ix));
}

// The twelve critical catalog indexes (index, catalog), local ones first.
inline constexpr std::pair<Oid, Oid> critical_indexes[] = {
    {2662, 1259}, {2659, 1249}, {2679, 2610}, {2687, 2616}, {2655, 2603}, {2693, 2618},
    {2701, 2620}, {2671, 1262}, {2672, 1262}, {2676, 1260}, {2677, 1260}, {2695, 1261},
};

} // namespace relcache_rows
