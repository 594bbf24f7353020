#include "support/catalog_fixture.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/catalog.h"
#include "catalog/qx_oids.h"
#include "catalog/standin_type_rows.h"
#include "miscadmin.h"
#include "support/catalog_rows.h"
#include "support/xact_peer.h"
#include "test_support.h"
#include "utils/syscache.h"
#include "utils/memutils.h"
#include "utils/name.h"
#include "utils/relcache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string_view>

struct CatalogFixture::Catalog {
    const char *name;
    Oid oid;
    bool hasoids;
    std::span<const BootstrapColumn> columns;
    std::unique_ptr<BufferTestRelation> storage;
    FormData_qx_class class_row{};
    TupleDesc desc = nullptr;
    int nrows = 0;
};

namespace {

struct CatalogSpec {
    const char *name;
    Oid oid;
    bool hasoids;
    std::span<const BootstrapColumn> columns;
};

/* qx_attrdef has no compiled-in columns; the relation cache reads its defaults from it. */
const BootstrapColumn Schema_qx_attrdef[] = {
    {"adrelid", OIDOID, 4, 1, 0, true, 'p', 'i', true, InvalidOid},
    {"adnum", INT2OID, 2, 2, 0, true, 'p', 's', true, InvalidOid},
    {"adbin", 194 /* qx_node_tree */, -1, 3, 0, false, 'x', 'i', false, 100},
    {"adsrc", TEXTOID, -1, 4, 0, false, 'x', 'i', false, 100},
};

/* The dependency catalogs, and the catalogs whose rows the dependency code describes. */
const BootstrapColumn Schema_qx_depend[] = {
    {"classid", OIDOID, 4, 1, 0, true, 'p', 'i', true, InvalidOid},
    {"objid", OIDOID, 4, 2, 0, true, 'p', 'i', true, InvalidOid},
    {"objsubid", INT4OID, 4, 3, 0, true, 'p', 'i', true, InvalidOid},
    {"refclassid", OIDOID, 4, 4, 0, true, 'p', 'i', true, InvalidOid},
    {"refobjid", OIDOID, 4, 5, 0, true, 'p', 'i', true, InvalidOid},
    {"refobjsubid", INT4OID, 4, 6, 0, true, 'p', 'i', true, InvalidOid},
    {"deptype", CHAROID, 1, 7, 0, true, 'p', 'c', true, InvalidOid},
};
const BootstrapColumn Schema_qx_shdepend[] = {
    {"dbid", OIDOID, 4, 1, 0, true, 'p', 'i', true, InvalidOid},
    {"classid", OIDOID, 4, 2, 0, true, 'p', 'i', true, InvalidOid},
    {"objid", OIDOID, 4, 3, 0, true, 'p', 'i', true, InvalidOid},
    {"objsubid", INT4OID, 4, 4, 0, true, 'p', 'i', true, InvalidOid},
    {"refclassid", OIDOID, 4, 5, 0, true, 'p', 'i', true, InvalidOid},
    {"refobjid", OIDOID, 4, 6, 0, true, 'p', 'i', true, InvalidOid},
    {"deptype", CHAROID, 1, 7, 0, true, 'p', 'c', true, InvalidOid},
};
const BootstrapColumn Schema_qx_constraint[] = {
    {"conname", NAMEOID, NAMEDATALEN, 1, 0, false, 'p', 'c', true, InvalidOid},
    {"connamespace", OIDOID, 4, 2, 0, true, 'p', 'i', true, InvalidOid},
    {"contype", CHAROID, 1, 3, 0, true, 'p', 'c', true, InvalidOid},
    {"condeferrable", BOOLOID, 1, 4, 0, true, 'p', 'c', true, InvalidOid},
    {"condeferred", BOOLOID, 1, 5, 0, true, 'p', 'c', true, InvalidOid},
    {"convalidated", BOOLOID, 1, 6, 0, true, 'p', 'c', true, InvalidOid},
    {"conrelid", OIDOID, 4, 7, 0, true, 'p', 'i', true, InvalidOid},
    {"contypid", OIDOID, 4, 8, 0, true, 'p', 'i', true, InvalidOid},
    {"conindid", OIDOID, 4, 9, 0, true, 'p', 'i', true, InvalidOid},
    {"confrelid", OIDOID, 4, 10, 0, true, 'p', 'i', true, InvalidOid},
    {"confupdtype", CHAROID, 1, 11, 0, true, 'p', 'c', true, InvalidOid},
    {"confdeltype", CHAROID, 1, 12, 0, true, 'p', 'c', true, InvalidOid},
    {"confmatchtype", CHAROID, 1, 13, 0, true, 'p', 'c', true, InvalidOid},
    {"conislocal", BOOLOID, 1, 14, 0, true, 'p', 'c', true, InvalidOid},
    {"coninheritedcount", INT4OID, 4, 15, 0, true, 'p', 'i', true, InvalidOid},
    {"connotinherited", BOOLOID, 1, 16, 0, true, 'p', 'c', true, InvalidOid},
    {"conkey", INT2ARRAYOID, -1, 17, 1, false, 'x', 'i', false, InvalidOid},
    {"confkey", INT2ARRAYOID, -1, 18, 1, false, 'x', 'i', false, InvalidOid},
    {"conpfeqop", OIDARRAYOID, -1, 19, 1, false, 'x', 'i', false, InvalidOid},
    {"conppeqop", OIDARRAYOID, -1, 20, 1, false, 'x', 'i', false, InvalidOid},
    {"conffeqop", OIDARRAYOID, -1, 21, 1, false, 'x', 'i', false, InvalidOid},
    {"conexclop", OIDARRAYOID, -1, 22, 1, false, 'x', 'i', false, InvalidOid},
    {"conbin", 194 /* qx_node_tree */, -1, 23, 0, false, 'x', 'i', false, 100},
    {"consrc", TEXTOID, -1, 24, 0, false, 'x', 'i', false, 100},
};
const BootstrapColumn Schema_qx_namespace[] = {
    {"nspname", NAMEOID, NAMEDATALEN, 1, 0, false, 'p', 'c', true, InvalidOid},
    {"nspowner", OIDOID, 4, 2, 0, true, 'p', 'i', true, InvalidOid},
    {"nspacl", ACLITEMARRAYOID, -1, 3, 1, false, 'x', 'i', false, InvalidOid},
};

const CatalogSpec specs[] = {
    {"qx_type", TypeRelationId, true, Schema_qx_type},
    {"qx_attribute", AttributeRelationId, false, Schema_qx_attribute},
    {"qx_proc", ProcedureRelationId, true, Schema_qx_proc},
    {"qx_class", RelationRelationId, true, Schema_qx_class},
    {"qx_authid", AuthIdRelationId, true, Schema_qx_authid},
    {"qx_auth_members", AuthMemRelationId, false, Schema_qx_auth_members},
    {"qx_database", DatabaseRelationId, true, Schema_qx_database},
    {"qx_index", IndexRelationId, false, Schema_qx_index},
    {"qx_attrdef", 2604, true, Schema_qx_attrdef},
    {"qx_depend", DependRelationId, false, Schema_qx_depend},
    {"qx_shdepend", SharedDependRelationId, false, Schema_qx_shdepend},
    {"qx_constraint", ConstraintRelationId, true, Schema_qx_constraint},
    {"qx_namespace", NamespaceRelationId, true, Schema_qx_namespace},
};

} // namespace

CatalogFixture::CatalogFixture(bool fill)
{
    EnsureFileAccess();
    /* The catalogs have no indexes here: catalog scans read the heaps. */
    IgnoreSystemIndexes = true;
    for (const CatalogSpec &spec : specs) {
        auto cat = std::make_unique<Catalog>();
        cat->name = spec.name;
        cat->oid = spec.oid;
        cat->hasoids = spec.hasoids;
        cat->columns = spec.columns;
        cat->storage = std::make_unique<BufferTestRelation>(spec.oid);
        cat->class_row.relnamespace = QX_CATALOG_NAMESPACE;
        cat->class_row.relhasoids = spec.hasoids;
        cat->class_row.relkind = 'r';
        cat->desc = CatalogRowDesc(spec.columns, spec.hasoids);
        Relation r = cat->storage->get();
        namestrcpy(&r->relname, spec.name);
        r->rd_id = spec.oid;
        r->rd_lockInfo.lockRelId = {spec.oid, IsSharedRelation(spec.oid) ? InvalidOid : r->rd_node.dbNode};
        r->rd_rel = &cat->class_row;
        r->rd_att = cat->desc;
        RelationCacheRegisterStandin(r);
        catalogs_.push_back(std::move(cat));
    }
    if (!fill)
        return;

    StartTransactionCommand();
    MemoryContext fill_cxt = AllocSetContextCreate(TopMemoryContext, "catalog fixture", ALLOCSET_DEFAULT_SIZES);
    MemoryContext old = MemoryContextSwitchTo(fill_cxt);
    auto insert = [&](Oid catalog, HeapTuple row) {
        simple_heap_insert(rel(catalog), row);
        find(catalog).nrows++;
    };
    for (const QxTypeRow &t : standin_builtin_types) {
        insert(TypeRelationId,
               form_row(TypeRelationId,
                        {{"typname", CatalogNameDatum(t.typname)},
                         {"typnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                         {"typlen", Int16GetDatum(t.typlen)},
                         {"typbyval", BoolGetDatum(t.typbyval)},
                         {"typtype", CharGetDatum(t.typtype)},
                         {"typisdefined", BoolGetDatum(true)},
                         {"typelem", ObjectIdGetDatum(t.typelem)},
                         {"typarray", ObjectIdGetDatum(t.typarray)},
                         {"typoutput", ObjectIdGetDatum(t.typoutput)},
                         {"typstorage", CharGetDatum(t.typstorage)},
                         {"typbasetype", ObjectIdGetDatum(t.typbasetype)},
                         {"typcollation", ObjectIdGetDatum(t.typcollation)}},
                        t.oid));
    }
    for (const auto &cat : catalogs_) {
        insert(RelationRelationId,
               form_row(RelationRelationId,
                        {{"relname", CatalogNameDatum(cat->name)},
                         {"relnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                         {"relisshared", BoolGetDatum(IsSharedRelation(cat->oid))},
                         {"relpersistence", CharGetDatum('p')},
                         {"relkind", CharGetDatum('r')},
                         {"relnatts", Int16GetDatum((int16) cat->columns.size())},
                         {"relhasoids", BoolGetDatum(cat->hasoids)}},
                        cat->oid));
        for (const BootstrapColumn &c : cat->columns) {
            insert(AttributeRelationId,
                   form_row(AttributeRelationId,
                            {{"attrelid", ObjectIdGetDatum(cat->oid)},
                             {"attname", CatalogNameDatum(c.attname)},
                             {"atttypid", ObjectIdGetDatum(c.atttypid)},
                             {"attstattarget", Int32GetDatum(-1)},
                             {"attlen", Int16GetDatum(c.attlen)},
                             {"attnum", Int16GetDatum(c.attnum)},
                             {"attndims", Int32GetDatum(c.attndims)},
                             {"attcacheoff", Int32GetDatum(-1)},
                             {"atttypmod", Int32GetDatum(-1)},
                             {"attbyval", BoolGetDatum(c.attbyval)},
                             {"attstorage", CharGetDatum(c.attstorage)},
                             {"attalign", CharGetDatum(c.attalign)},
                             {"attnotnull", BoolGetDatum(c.attnotnull)},
                             {"attislocal", BoolGetDatum(true)},
                             {"attcollation", ObjectIdGetDatum(c.attcollation)}}));
        }
    }
    MemoryContextSwitchTo(old);
    CommitTransactionCommand();
    MemoryContextDelete(fill_cxt);
}

CatalogFixture::~CatalogFixture()
{
    for (const auto &cat : catalogs_)
        RelationCacheForgetStandin(cat->oid);
}

CatalogFixture::Catalog &CatalogFixture::find(Oid catalog)
{
    for (const auto &cat : catalogs_)
        if (cat->oid == catalog)
            return *cat;
    ADD_FAILURE() << "no fixture catalog " << catalog;
    return *catalogs_.front();
}

Relation CatalogFixture::rel(Oid catalog) { return find(catalog).storage->get(); }

int CatalogFixture::rows(Oid catalog) { return find(catalog).nrows; }

HeapTuple CatalogFixture::form_row(Oid catalog, std::initializer_list<std::pair<const char *, Datum>> values, Oid oid)
{
    Catalog &cat = find(catalog);
    return FormCatalogRow(cat.desc, cat.columns, values, oid);
}

HeapTuple CatalogFixture::type_row(Oid oid, const char *name)
{
    return form_row(TypeRelationId,
                    {{"typname", CatalogNameDatum(name)},
                     {"typnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                     {"typlen", Int16GetDatum(4)}},
                    oid);
}

bool RunInCatalogBackend(ProcHarness &harness, const std::function<void(CatalogFixture &)> &body)
{
    return RunInBackend(harness, [&] {
        MyDatabaseId = 1;
        InitCatalogCache();
        CatalogFixture cat;
        StartTransactionCommand();
        {
            ScratchContext scratch;
            body(cat);
        }
        AbortOutOfAnyTransaction();
    });
}

HeapTuple with_column_bytes(HeapTuple row, TupleDesc desc, int attnum, const void *value, size_t len)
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
