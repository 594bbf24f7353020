// TOAST tables: the row-size estimate on both sides of the threshold, and
// the TOAST table and index made for a table that needs them.
#include "catalogrows/rows_fixture.h"

#include "access/tupdesc.h"
#include "catalog/heap.h"
#include "catalog/toasting.h"
#include "utils/format_type.h"
#include "miscadmin.h"
#include "utils/lsyscache.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr Oid TestNsp = 2200;

struct Column {
    Oid type;
    int32 typmod = -1;
    char storage = 0; // 0: the type's own
    bool dropped = false;
};

// Whether a table of these columns needs a TOAST table.
bool needs(const std::vector<Column> &cols)
{
    TupleDesc desc = CreateTemplateTupleDesc(int(cols.size()), false);
    for (size_t i = 0; i < cols.size(); i++) {
        TupleDescInitEntry(desc, int16(i + 1), ("c" + std::to_string(i)).c_str(), cols[i].type, cols[i].typmod, 0);
        if (cols[i].storage != 0)
            desc->attrs[i]->attstorage = cols[i].storage;
        desc->attrs[i]->attisdropped = cols[i].dropped;
    }
    RelationData rel{};
    rel.rd_att = desc;
    return needs_toast_table(&rel);
}

// The largest varchar modifier whose maximum size is at most bytes.
int32 varchar_typmod_up_to(int32 bytes)
{
    int32 typmod = 5;
    while (type_maximum_size(VARCHAROID, typmod + 1) <= bytes)
        typmod++;
    return typmod;
}

class ToastingTest : public CatalogRowsTest {};

TEST_F(ToastingTest, OnlyAVariableLengthColumnThatMayMoveOutOfLineCanMakeATableNeedOne)
{
    in_backend([] {
        std::vector<Column> wide_fixed(300, Column{INT8OID});
        EXPECT_FALSE(needs(wide_fixed)) << "2400 bytes of fixed-length columns";
        EXPECT_TRUE(needs({{INT4OID}, {TEXTOID}}));
        EXPECT_FALSE(needs({{INT4OID}, {TEXTOID, -1, 'p'}}));
        EXPECT_FALSE(needs({{TEXTOID, -1, 'x', true}})) << "a dropped text column";
        // A plain varchar of unlimited length is still never toasted.
        EXPECT_FALSE(needs({{VARCHAROID, 5000, 'p'}}));
    });
}

TEST_F(ToastingTest, AHugeBoundedSumStillCountsAsAboveTheThreshold)
{
    in_backend([] {
        // 300 columns of the longest varchar add up to more than 2^31 bytes: the sum must not wrap.
        std::vector<Column> huge(300, Column{VARCHAROID, 10485760 + 4});
        ASSERT_GT(int64(type_maximum_size(VARCHAROID, 10485760 + 4)) * 300, int64(INT32_MAX));
        EXPECT_TRUE(needs(huge));
    });
}

TEST_F(ToastingTest, BoundedColumnsNeedOneOnlyAboveTheThreshold)
{
    in_backend([] {
        // One column: header MAXALIGN(23 + 1) = 24, so data up to 2008 bytes gives exactly 2032.
        int32 at = varchar_typmod_up_to(2008);
        int32 size = type_maximum_size(VARCHAROID, at);
        ASSERT_GT(size, 2000);
        EXPECT_FALSE(needs({{VARCHAROID, at}})) << "estimate 2032";
        EXPECT_GT(type_maximum_size(VARCHAROID, at + 1), 2008);
        EXPECT_TRUE(needs({{VARCHAROID, at + 1}})) << "estimate above 2032";

        // Dropped columns add no data but count in the null bitmap: nine columns make a 32-byte header.
        std::vector<Column> nine(8, Column{INT4OID, -1, 0, true});
        nine.push_back({VARCHAROID, at});
        EXPECT_TRUE(needs(nine));
        // With the header at 32, 2000 bytes of data is exactly 2032 again.
        int32 smaller = varchar_typmod_up_to(2000);
        if (type_maximum_size(VARCHAROID, smaller) > 1992) {
            nine.back().typmod = smaller;
            EXPECT_FALSE(needs(nine));
        }
    });
}

TEST_F(ToastingTest, ATableThatNeedsNoneIsLeftAlone)
{
    in_backend([] {
        // qx_depend has only fixed-length columns.
        AlterTableCreateToastTable(DependRelationId, 0);
        CommandCounterIncrement();
        EXPECT_EQ(DatumGetObjectId(cached_column(RELATION_BY_OID, DependRelationId, 12 /* reltoastrelid */)),
                  InvalidOid);
    });
}

TEST_F(ToastingTest, ATableThatNeedsOneGetsItsToastTableAndIndexOnce)
{
    in_backend([] {
        MyDatabaseTableSpace = DEFAULTTABLESPACE_OID;
        auto make_table = [](const char *name, Oid type) {
            TupleDesc desc = CreateTemplateTupleDesc(2, false);
            TupleDescInitEntry(desc, 1, "id", INT4OID, -1, 0);
            TupleDescInitEntry(desc, 2, "body", type, -1, 0);
            Oid relid = heap_create_with_catalog(name, TestNsp, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
                                                 BOOTSTRAP_SUPERUSERID, desc, NIL, 'r', 'p', false, false, true, 0,
                                                 COMMIT_ACTION_NONE, 0, false, true);
            CommandCounterIncrement();
            return relid;
        };
        auto toast_of = [](Oid relid) {
            return DatumGetObjectId(cached_column(RELATION_BY_OID, relid, 12 /* reltoastrelid */));
        };

        Oid narrow = make_table("narrow", INT8OID);
        AlterTableCreateToastTable(narrow, 0);
        EXPECT_EQ(toast_of(narrow), InvalidOid);

        Oid doc = make_table("doc", TEXTOID);
        AlterTableCreateToastTable(doc, 0);
        Oid toast = toast_of(doc);
        ASSERT_TRUE(OidIsValid(toast));
        std::string name = "qx_toast_" + std::to_string(doc);
        EXPECT_EQ(get_relname_relid(name.c_str(), QX_TOAST_NAMESPACE), toast);
        EXPECT_EQ(get_rel_relkind(toast), 't');
        EXPECT_TRUE(OidIsValid(get_relname_relid((name + "_index").c_str(), QX_TOAST_NAMESPACE)));
        Relation t = relation_open(toast, AccessShareLock);
        ASSERT_EQ(RelationGetDescr(t)->natts, 3);
        const char *names[] = {"chunk_id", "chunk_seq", "chunk_data"};
        const Oid types[] = {OIDOID, INT4OID, BYTEAOID};
        for (int i = 0; i < 3; i++) {
            EXPECT_STREQ(NameStr(RelationGetDescr(t)->attrs[i]->attname), names[i]);
            EXPECT_EQ(RelationGetDescr(t)->attrs[i]->atttypid, types[i]);
            EXPECT_EQ(RelationGetDescr(t)->attrs[i]->attstorage, 'p');
        }
        relation_close(t, AccessShareLock);

        // A second request finds the TOAST table there and makes nothing.
        AlterTableCreateToastTable(doc, 0);
        EXPECT_EQ(toast_of(doc), toast);
    });
}

} // namespace
