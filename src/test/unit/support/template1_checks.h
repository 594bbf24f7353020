// For tests that moved onto template1's real catalogs: checks (GoogleTest
// assertions) run inside a template1 backend and fail the test outside it,
// and rows a test adds to a real catalog, formed from the catalog's own
// descriptor.
#pragma once

#include "corvex.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/qx_oids.h"
#include "utils/syscache.h"
#include "support/template1_backend.h"
#include "utils/name.h"
#include "utils/rel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Gathers the failed assertions of the backend child as report lines.
class ChildFailureCollector : public testing::EmptyTestEventListener {
  public:
    explicit ChildFailureCollector(std::vector<std::string> *out) : out_(out) {}
    void OnTestPartResult(const testing::TestPartResult &r) override
    {
        if (r.failed())
            out_->push_back(std::string(r.file_name() != nullptr ? r.file_name() : "?") + ":" +
                            std::to_string(r.line_number()) + ": " + r.summary());
    }

  private:
    std::vector<std::string> *out_;
};

// Runs checks in a template1 backend inside a transaction (committed when
// commit is true); each assertion that fails there, an escaping error or a
// backend that dies fails the calling test.
inline void check_in_template1(const Template1 &db, const std::function<void()> &checks, bool commit = false)
{
    std::vector<std::string> lines = db.run(
        [&] {
            std::vector<std::string> failures;
            testing::TestEventListeners &listeners = testing::UnitTest::GetInstance()->listeners();
            auto *collector = new ChildFailureCollector(&failures);
            listeners.Append(collector);
            checks();
            listeners.Release(collector);
            delete collector;
            return failures;
        },
        commit);
    for (const std::string &line : lines)
        ADD_FAILURE() << "in the template1 backend: " << line;
}

// A catalog of the backend, locked RowExclusiveLock for the rest of the transaction (no reference held).
inline Relation CatalogRelation(Oid catalog)
{
    Relation rel = heap_open(catalog, RowExclusiveLock);
    heap_close(rel, NoLock);
    return rel;
}

// A name value in the current memory context.
inline Datum CatalogNameValue(const char *s)
{
    Name n = palloc0_object<NameData>();
    namestrcpy(n, s);
    return NameGetDatum(n);
}

// A row of a catalog of the backend: every column zero (name columns empty,
// variable-length ones null) except those given by name; oid is the row's
// OID where the catalog has OIDs (0: one is given at insertion). ERROR for a
// column the catalog lacks.
inline HeapTuple FormCatalogTuple(Oid catalog, std::initializer_list<std::pair<const char *, Datum>> values,
                                  Oid oid = InvalidOid)
{
    TupleDesc desc = RelationGetDescr(CatalogRelation(catalog));
    int natts = desc->natts;
    std::vector<Datum> datums(size_t(natts), 0);
    bool *nulls = palloc0_array<bool>(size_t(natts));
    for (int i = 0; i < natts; i++) {
        if (desc->attrs[i]->atttypid == NAMEOID)
            datums[size_t(i)] = CatalogNameValue("");
        else if (!desc->attrs[i]->attbyval)
            nulls[i] = true;
    }
    for (const auto &[column, value] : values) {
        int i = 0;
        while (i < natts && std::string_view(NameStr(desc->attrs[i]->attname)) != column)
            i++;
        if (i == natts)
            elog(ERROR, "catalog has no column \"%s\"", column);
        datums[size_t(i)] = value;
        nulls[i] = false;
    }
    HeapTuple tup = heap_form_tuple(desc, datums.data(), nulls);
    if (desc->tdhasoid && oid != InvalidOid)
        HeapTupleSetOid(tup, oid);
    return tup;
}

// Inserts the row with its index entries; its OID.
inline Oid InsertCatalogTuple(Oid catalog, HeapTuple tup)
{
    Relation rel = CatalogRelation(catalog);
    Oid result = simple_heap_insert(rel, tup);
    CatalogUpdateIndexes(rel, tup);
    return result;
}

// FormCatalogTuple, inserted.
inline Oid InsertCatalogRow(Oid catalog, std::initializer_list<std::pair<const char *, Datum>> values,
                            Oid oid = InvalidOid)
{
    return InsertCatalogTuple(catalog, FormCatalogTuple(catalog, values, oid));
}

// A qx_type row of schema qx_catalog with typlen 4, not inserted.
inline HeapTuple TypeRowOf(Oid oid, const char *name)
{
    return FormCatalogTuple(TypeRelationId,
                            {{"typname", CatalogNameValue(name)},
                             {"typnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                             {"typlen", Int16GetDatum(4)}},
                            oid);
}

// A copy of the row with column attnum (from 1) of a fixed-width, not-null column overwritten by len bytes at value.
inline HeapTuple with_column_bytes(HeapTuple row, TupleDesc desc, int attnum, const void *value, size_t len)
{
    HeapTuple copy = heap_copytuple(row);
    /* The column and those before it are fixed-width and not null: their offsets follow from the alignments. */
    auto align = [](size_t off, char a) {
        size_t n = a == 'd' ? 8 : a == 'i' ? 4 : a == 's' ? 2 : 1;
        return (off + n - 1) / n * n;
    };
    size_t off = 0;
    for (int i = 0; i < attnum; i++) {
        Form_qx_attribute att = desc->attrs[i];
        EXPECT_GT(att->attlen, 0) << "column " << i + 1 << " is not fixed-width";
        EXPECT_FALSE(heap_attisnull(copy, i + 1));
        off = align(off, att->attalign);
        if (i + 1 < attnum)
            off += size_t(att->attlen);
    }
    EXPECT_EQ(len, size_t(desc->attrs[attnum - 1]->attlen));
    memcpy(reinterpret_cast<char *>(copy->t_data) + copy->t_data->t_hoff + off, value, len);
    return copy;
}

// Sets the relation's relhassubclass flag, as adding an inheritance child does; visible to the next command.
inline void SetCatalogHasSubclass(Oid relid, bool value)
{
    Relation rel = CatalogRelation(RelationRelationId);
    HeapTuple tup = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relid);
    TupleDesc desc = RelationGetDescr(rel);
    std::vector<Datum> values(size_t(desc->natts), 0);
    std::vector<char> nulls(size_t(desc->natts), 0), replace(size_t(desc->natts), 0);
    for (int i = 0; i < desc->natts; i++)
        if (std::string_view(NameStr(desc->attrs[i]->attname)) == "relhassubclass") {
            values[size_t(i)] = BoolGetDatum(value);
            replace[size_t(i)] = 1;
        }
    HeapTuple newtup = heap_modify_tuple(tup, desc, values.data(), reinterpret_cast<bool *>(nulls.data()),
                                         reinterpret_cast<bool *>(replace.data()));
    simple_heap_update(rel, &tup->t_self, newtup);
    CatalogUpdateIndexes(rel, newtup);
    CommandCounterIncrement();
}
