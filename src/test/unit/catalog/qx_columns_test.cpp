// The generated column facts of the catalogs against the compiled-in column
// rows of the hard-wired catalogs: the numbers name the columns the schemas
// give, the counts match, and a fixed-part struct lays its members out where
// the stored row has them (each column at its type's alignment, in order).
#include "corvex.h"

#include "access/htup.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "utils/int.h"
#include "utils/relcache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace {

struct Member {
    const char *name;
    int attnum;
    size_t offset;
};

#define MEMBER(catalog, column) {#column, Anum_##catalog##_##column, offsetof(FormData_##catalog, column)}

struct Case {
    const char *catalog;
    const BootstrapColumn *schema;
    int natts;
    std::vector<Member> members; // the first, some inner ones and the last of the fixed part
};

size_t align_to(size_t off, char align)
{
    size_t a = align == 'd' ? 8 : align == 'i' ? 4 : align == 's' ? 2 : 1;
    return (off + a - 1) / a * a;
}

// The offset of every column of the fixed part in a stored row, from the
// compiled-in column rows; stops at the first column without a fixed place.
std::vector<size_t> stored_offsets(const BootstrapColumn *schema, int natts)
{
    std::vector<size_t> offsets;
    size_t off = 0;
    for (int i = 0; i < natts; i++) {
        const BootstrapColumn &col = schema[i];
        if (!col.attnotnull)
            break;
        off = align_to(off, col.attalign);
        offsets.push_back(off);
        if (col.attlen < 0)
            break; // a vector ends the fixed part
        off += size_t(col.attlen);
    }
    return offsets;
}

std::vector<Case> cases()
{
    return {
        {"qx_class", Schema_qx_class, Natts_qx_class,
         {MEMBER(qx_class, relname), MEMBER(qx_class, reltuples), MEMBER(qx_class, relkind),
          MEMBER(qx_class, relnatts), MEMBER(qx_class, relfrozenxid)}},
        {"qx_attribute", Schema_qx_attribute, Natts_qx_attribute,
         {MEMBER(qx_attribute, attrelid), MEMBER(qx_attribute, attname), MEMBER(qx_attribute, attlen),
          MEMBER(qx_attribute, attisdropped), MEMBER(qx_attribute, attcollation)}},
        {"qx_proc", Schema_qx_proc, Natts_qx_proc,
         {MEMBER(qx_proc, proname), MEMBER(qx_proc, procost), MEMBER(qx_proc, provolatile),
          MEMBER(qx_proc, pronargs), MEMBER(qx_proc, proargtypes)}},
        {"qx_type", Schema_qx_type, Natts_qx_type,
         {MEMBER(qx_type, typname), MEMBER(qx_type, typlen), MEMBER(qx_type, typdelim),
          MEMBER(qx_type, typinput), MEMBER(qx_type, typcollation)}},
        {"qx_database", Schema_qx_database, Natts_qx_database,
         {MEMBER(qx_database, datname), MEMBER(qx_database, encoding), MEMBER(qx_database, datistemplate),
          MEMBER(qx_database, datfrozenxid), MEMBER(qx_database, dattablespace)}},
        {"qx_authid", Schema_qx_authid, Natts_qx_authid,
         {MEMBER(qx_authid, rolname), MEMBER(qx_authid, rolsuper), MEMBER(qx_authid, rolconnlimit)}},
        {"qx_auth_members", Schema_qx_auth_members, Natts_qx_auth_members,
         {MEMBER(qx_auth_members, roleid), MEMBER(qx_auth_members, grantor),
          MEMBER(qx_auth_members, admin_option)}},
        {"qx_index", Schema_qx_index, Natts_qx_index,
         {MEMBER(qx_index, indexrelid), MEMBER(qx_index, indnatts), MEMBER(qx_index, indisready),
          MEMBER(qx_index, indkey)}},
    };
}

TEST(CatalogColumns, NumbersAndFixedPartsAgreeWithTheSchemas)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.catalog);
        std::vector<size_t> offsets = stored_offsets(c.schema, c.natts);
        for (const Member &m : c.members) {
            SCOPED_TRACE(m.name);
            ASSERT_GE(m.attnum, 1);
            ASSERT_LE(m.attnum, c.natts);
            EXPECT_STREQ(c.schema[m.attnum - 1].attname, m.name);
            ASSERT_LE(size_t(m.attnum), offsets.size()) << "not in the fixed part";
            EXPECT_EQ(m.offset, offsets[m.attnum - 1]);
        }
        // The last member listed is the last column with a fixed place.
        EXPECT_EQ(size_t(c.members.back().attnum), offsets.size());
    }
}

TEST(CatalogColumns, CountsAreTheLastColumnNumbers)
{
    EXPECT_EQ(Natts_qx_class, Anum_qx_class_reloptions);
    EXPECT_EQ(Natts_qx_attribute, Anum_qx_attribute_attfdwoptions);
    EXPECT_EQ(Natts_qx_trigger, Anum_qx_trigger_tgwhen);
    EXPECT_EQ(Natts_qx_depend, Anum_qx_depend_deptype);
    EXPECT_EQ(Natts_qx_constraint, Anum_qx_constraint_consrc);
    EXPECT_EQ(Natts_qx_rewrite, Anum_qx_rewrite_ev_action);
}

// A qx_index row formed from values reads back through the accessor: the
// booleans after a smallint and the vector that ends the fixed part.
TEST(CatalogColumns, AccessorReadsTheFixedPartOfAFormedRow)
{
    TupleDesc desc = BuildHardwiredTupleDesc(Schema_qx_index, false, IndexRelationId, InvalidOid);
    Datum values[Natts_qx_index] = {};
    bool isnull[Natts_qx_index];
    std::fill(std::begin(isnull), std::end(isnull), true);
    auto set = [&](int attnum, Datum v) {
        values[attnum - 1] = v;
        isnull[attnum - 1] = false;
    };
    const int16 keys[] = {3, 1};
    set(Anum_qx_index_indexrelid, ObjectIdGetDatum(70001));
    set(Anum_qx_index_indrelid, ObjectIdGetDatum(70000));
    set(Anum_qx_index_indnatts, Int16GetDatum(2));
    for (int attnum = Anum_qx_index_indisunique; attnum <= Anum_qx_index_indisready; attnum++)
        set(attnum, BoolGetDatum(attnum == Anum_qx_index_indisprimary || attnum == Anum_qx_index_indisready));
    set(Anum_qx_index_indkey, PointerGetDatum(buildint2vector(keys, 2)));
    HeapTuple tuple = heap_form_tuple(desc, values, isnull);

    const FormData_qx_index *form = catalog_form<FormData_qx_index>(tuple);
    EXPECT_EQ(form->indexrelid, 70001u);
    EXPECT_EQ(form->indrelid, 70000u);
    EXPECT_EQ(form->indnatts, 2);
    EXPECT_FALSE(form->indisunique);
    EXPECT_TRUE(form->indisprimary);
    EXPECT_FALSE(form->indcheckxmin);
    EXPECT_TRUE(form->indisready);
    EXPECT_EQ(form->indkey.dim1, 2);
    EXPECT_EQ(form->indkey.values[0], 3);
    EXPECT_EQ(form->indkey.values[1], 1);
    // Written through the accessor, read back as a column.
    catalog_form<FormData_qx_index>(tuple)->indisunique = true;
    bool null;
    EXPECT_TRUE(DatumGetBool(heap_getattr(tuple, Anum_qx_index_indisunique, desc, &null)));
    EXPECT_FALSE(null);
}

} // namespace
