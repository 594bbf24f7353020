// Rows of the catalogs whose columns are compiled in (bootstrap_tables.h),
// formed without the catalogs: a descriptor from the compiled-in columns and
// a row with chosen columns set. Shared by the catalog fixture and the
// catalog-cache benchmark.
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/qx_oids.h"
#include "utils/memutils.h"
#include "utils/name.h"
#include "utils/relcache.h"

#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// The descriptor of a catalog with these columns, in TopMemoryContext.
inline TupleDesc CatalogRowDesc(std::span<const BootstrapColumn> columns, bool hasoids)
{
    MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
    TupleDesc desc = BuildHardwiredTupleDesc(columns, hasoids, InvalidOid, RECORDOID);
    MemoryContextSwitchTo(old);
    return desc;
}

// A name value in the current memory context.
inline Datum CatalogNameDatum(const char *s)
{
    Name n = palloc0_object<NameData>();
    namestrcpy(n, s);
    return NameGetDatum(n);
}

// A row in the current memory context: every column zero (name columns empty,
// variable-length ones null) except those given by name; oid is the row's OID
// where the descriptor has one. ERROR for a column the catalog lacks.
inline HeapTuple FormCatalogRow(TupleDesc desc, std::span<const BootstrapColumn> columns,
                                std::initializer_list<std::pair<const char *, Datum>> values, Oid oid = InvalidOid)
{
    size_t natts = columns.size();
    std::vector<Datum> datums(natts, 0);
    bool *nulls = palloc0_array<bool>(natts);
    for (size_t i = 0; i < natts; i++) {
        if (columns[i].atttypid == NAMEOID)
            datums[i] = CatalogNameDatum("");
        else if (!columns[i].attbyval)
            nulls[i] = true;
    }
    for (const auto &[column, value] : values) {
        size_t i = 0;
        while (i < natts && std::string_view(columns[i].attname) != column)
            i++;
        if (i == natts)
            elog(ERROR, "catalog has no column \"%s\"", column);
        datums[i] = value;
        nulls[i] = false;
    }
    HeapTuple tup = heap_form_tuple(desc, datums.data(), nulls);
    pfree(nulls);
    if (desc->tdhasoid && oid != InvalidOid)
        HeapTupleSetOid(tup, oid);
    return tup;
}
