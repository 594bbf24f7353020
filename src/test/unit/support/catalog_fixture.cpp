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

/* Index support data and check constraints: the relation cache reads these too. */
const BootstrapColumn Schema_qx_am[] = {
    {"amname", 19, 64, 1, 0, false, 'p', 'c', true, 0},
    {"amstrategies", 21, 2, 2, 0, true, 'p', 's', true, 0},
    {"amsupport", 21, 2, 3, 0, true, 'p', 's', true, 0},
    {"amcanorder", 16, 1, 4, 0, true, 'p', 'c', true, 0},
    {"amcanorderbyop", 16, 1, 5, 0, true, 'p', 'c', true, 0},
    {"amcanbackward", 16, 1, 6, 0, true, 'p', 'c', true, 0},
    {"amcanunique", 16, 1, 7, 0, true, 'p', 'c', true, 0},
    {"amcanmulti", 16, 1, 8, 0, true, 'p', 'c', true, 0},
    {"amoptionalkey", 16, 1, 9, 0, true, 'p', 'c', true, 0},
    {"amsearcharray", 16, 1, 10, 0, true, 'p', 'c', true, 0},
    {"amsearchnulls", 16, 1, 11, 0, true, 'p', 'c', true, 0},
    {"amstorage", 16, 1, 12, 0, true, 'p', 'c', true, 0},
    {"amclusterable", 16, 1, 13, 0, true, 'p', 'c', true, 0},
    {"ampredlocks", 16, 1, 14, 0, true, 'p', 'c', true, 0},
    {"amkeytype", 26, 4, 15, 0, true, 'p', 'i', true, 0},
    {"aminsert", 24, 4, 16, 0, true, 'p', 'i', true, 0},
    {"ambeginscan", 24, 4, 17, 0, true, 'p', 'i', true, 0},
    {"amgettuple", 24, 4, 18, 0, true, 'p', 'i', true, 0},
    {"amgetbitmap", 24, 4, 19, 0, true, 'p', 'i', true, 0},
    {"amrescan", 24, 4, 20, 0, true, 'p', 'i', true, 0},
    {"amendscan", 24, 4, 21, 0, true, 'p', 'i', true, 0},
    {"ammarkpos", 24, 4, 22, 0, true, 'p', 'i', true, 0},
    {"amrestrpos", 24, 4, 23, 0, true, 'p', 'i', true, 0},
    {"ambuild", 24, 4, 24, 0, true, 'p', 'i', true, 0},
    {"ambuildempty", 24, 4, 25, 0, true, 'p', 'i', true, 0},
    {"ambulkdelete", 24, 4, 26, 0, true, 'p', 'i', true, 0},
    {"amvacuumcleanup", 24, 4, 27, 0, true, 'p', 'i', true, 0},
    {"amcanreturn", 24, 4, 28, 0, true, 'p', 'i', true, 0},
    {"amcostestimate", 24, 4, 29, 0, true, 'p', 'i', true, 0},
    {"amoptions", 24, 4, 30, 0, true, 'p', 'i', true, 0},
};
const BootstrapColumn Schema_qx_opclass[] = {
    {"opcmethod", 26, 4, 1, 0, true, 'p', 'i', true, 0},
    {"opcname", 19, 64, 2, 0, false, 'p', 'c', true, 0},
    {"opcnamespace", 26, 4, 3, 0, true, 'p', 'i', true, 0},
    {"opcowner", 26, 4, 4, 0, true, 'p', 'i', true, 0},
    {"opcfamily", 26, 4, 5, 0, true, 'p', 'i', true, 0},
    {"opcintype", 26, 4, 6, 0, true, 'p', 'i', true, 0},
    {"opcdefault", 16, 1, 7, 0, true, 'p', 'c', true, 0},
    {"opckeytype", 26, 4, 8, 0, true, 'p', 'i', true, 0},
};
const BootstrapColumn Schema_qx_amproc[] = {
    {"amprocfamily", 26, 4, 1, 0, true, 'p', 'i', true, 0},
    {"amproclefttype", 26, 4, 2, 0, true, 'p', 'i', true, 0},
    {"amprocrighttype", 26, 4, 3, 0, true, 'p', 'i', true, 0},
    {"amprocnum", 21, 2, 4, 0, true, 'p', 's', true, 0},
    {"amproc", 24, 4, 5, 0, true, 'p', 'i', true, 0},
};
const BootstrapColumn Schema_qx_constraint[] = {
    {"conname", 19, 64, 1, 0, false, 'p', 'c', true, 0},
    {"connamespace", 26, 4, 2, 0, true, 'p', 'i', true, 0},
    {"contype", 18, 1, 3, 0, true, 'p', 'c', true, 0},
    {"condeferrable", 16, 1, 4, 0, true, 'p', 'c', true, 0},
    {"condeferred", 16, 1, 5, 0, true, 'p', 'c', true, 0},
    {"convalidated", 16, 1, 6, 0, true, 'p', 'c', true, 0},
    {"conrelid", 26, 4, 7, 0, true, 'p', 'i', true, 0},
    {"contypid", 26, 4, 8, 0, true, 'p', 'i', true, 0},
    {"conindid", 26, 4, 9, 0, true, 'p', 'i', true, 0},
    {"confrelid", 26, 4, 10, 0, true, 'p', 'i', true, 0},
    {"confupdtype", 18, 1, 11, 0, true, 'p', 'c', true, 0},
    {"confdeltype", 18, 1, 12, 0, true, 'p', 'c', true, 0},
    {"confmatchtype", 18, 1, 13, 0, true, 'p', 'c', true, 0},
    {"conislocal", 16, 1, 14, 0, true, 'p', 'c', true, 0},
    {"coninheritedcount", 23, 4, 15, 0, true, 'p', 'i', true, 0},
    {"connotinherited", 16, 1, 16, 0, true, 'p', 'c', true, 0},
    {"conkey", 1005, -1, 17, 1, false, 'x', 'i', false, 0},
    {"confkey", 1005, -1, 18, 1, false, 'x', 'i', false, 0},
    {"conpfeqop", 1028, -1, 19, 1, false, 'x', 'i', false, 0},
    {"conppeqop", 1028, -1, 20, 1, false, 'x', 'i', false, 0},
    {"conffeqop", 1028, -1, 21, 1, false, 'x', 'i', false, 0},
    {"conexclop", 1028, -1, 22, 1, false, 'x', 'i', false, 0},
    {"conbin", 194, -1, 23, 0, false, 'x', 'i', false, 100},
    {"consrc", 25, -1, 24, 0, false, 'x', 'i', false, 100},
};
/* Tablespaces: the tablespace cache reads their options. */
const BootstrapColumn Schema_qx_tablespace[] = {
    {"spcname", 19, 64, 1, 0, false, 'p', 'c', true, 0},
    {"spcowner", 26, 4, 2, 0, true, 'p', 'i', true, 0},
    {"spcacl", 1034, -1, 3, 1, false, 'x', 'i', false, 0},
    {"spcoptions", 1009, -1, 4, 1, false, 'x', 'i', false, 100},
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
    {"qx_am", 2601, true, Schema_qx_am},
    {"qx_opclass", 2616, true, Schema_qx_opclass},
    {"qx_amproc", 2603, true, Schema_qx_amproc},
    {"qx_constraint", 2606, true, Schema_qx_constraint},
    {"qx_tablespace", 1213, true, Schema_qx_tablespace},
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
                         {"relowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                         {"reltablespace", ObjectIdGetDatum(IsSharedRelation(cat->oid) ? 1664 : 0)},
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
