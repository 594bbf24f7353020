// The bootstrap routines that work before qx_type can be read: column
// definitions from the built-in type table (the NOT NULL marking of the
// leading fixed-width columns), the type-I/O data and array names.
#include "corvex.h"

#include "bootstrap/bootstrap.h"
#include "catalog/qx_oids.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Defines the columns (name, type) in order; returns each one's attnotnull.
std::vector<bool> define(const std::vector<std::pair<const char *, const char *>> &columns)
{
    std::vector<bool> notnull;
    for (size_t i = 0; i < columns.size(); i++)
        DefineAttr(const_cast<char *>(columns[i].first), const_cast<char *>(columns[i].second), (int) i);
    for (size_t i = 0; i < columns.size(); i++)
        notnull.push_back(attrtypes[i]->attnotnull);
    return notnull;
}

TEST(BootRoutines, LeadingFixedWidthColumnsAreNotNull)
{
    struct Case {
        std::vector<std::pair<const char *, const char *>> columns;
        std::vector<bool> notnull;
    } cases[] = {
        {{{"a", "name"}, {"b", "int4"}}, {true, true}},
        {{{"a", "text"}, {"b", "int4"}}, {false, false}},
        {{{"a", "int4"}, {"b", "text"}, {"c", "int4"}, {"d", "oidvector"}}, {true, false, false, false}},
        // The vectors have a variable length but count as fixed.
        {{{"a", "oid"}, {"b", "oidvector"}, {"c", "int2vector"}, {"d", "bool"}}, {true, true, true, true}},
        {{{"a", "_int4"}}, {false}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(define(c.columns), c.notnull) << c.columns[0].second << " " << c.columns.back().second;
}

TEST(BootRoutines, ColumnTakesItsTypeFromTheBuiltInTable)
{
    define({{"n", "name"}, {"arr", "_text"}, {"t", "text"}});
    Form_qx_attribute n = attrtypes[0], arr = attrtypes[1], t = attrtypes[2];
    EXPECT_STREQ(NameStr(n->attname), "n");
    EXPECT_EQ(n->attnum, 1);
    EXPECT_EQ(n->atttypid, NAMEOID);
    EXPECT_EQ(n->attlen, 64);
    EXPECT_EQ(n->attalign, 'c');
    // name has an element type but a fixed length: no dimensions.
    EXPECT_EQ(n->attndims, 0);
    EXPECT_EQ(arr->atttypid, 1009u);
    EXPECT_EQ(arr->attndims, 1);
    EXPECT_EQ(arr->attstorage, 'x');
    EXPECT_EQ(arr->attnum, 2);
    EXPECT_EQ(t->attcollation, 100u);
    for (Form_qx_attribute a : {n, arr, t}) {
        EXPECT_EQ(a->attstattarget, -1);
        EXPECT_EQ(a->attcacheoff, -1);
        EXPECT_EQ(a->atttypmod, -1);
        EXPECT_TRUE(a->attislocal);
    }
}

TEST(BootRoutines, TypeIoDataFromTheBuiltInTable)
{
    int16 len;
    bool byval;
    char align, delim;
    Oid ioparam, input, output;
    boot_get_type_io_data(INT4OID, &len, &byval, &align, &delim, &ioparam, &input, &output);
    EXPECT_EQ(len, 4);
    EXPECT_TRUE(byval);
    EXPECT_EQ(align, 'i');
    EXPECT_EQ(delim, ',');
    EXPECT_EQ(ioparam, INT4OID);
    EXPECT_EQ(input, 42u);
    EXPECT_EQ(output, 43u);

    // An array's I/O parameter is its element type.
    boot_get_type_io_data(1007, &len, &byval, &align, &delim, &ioparam, &input, &output);
    EXPECT_EQ(ioparam, INT4OID);
    EXPECT_EQ(input, 750u);
    boot_get_type_io_data(OIDVECTOROID, &len, &byval, &align, &delim, &ioparam, &input, &output);
    EXPECT_EQ(ioparam, OIDOID);

    auto err = catch_error([&] { boot_get_type_io_data(20, &len, &byval, &align, &delim, &ioparam, &input, &output); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "type OID 20 not found in TypInfo");
}

TEST(BootRoutines, ArrayTypeNameIsCutTo63)
{
    ScratchContext scratch("array names");
    EXPECT_STREQ(MapArrayTypeName("int4"), "_int4");
    std::string at_limit(62, 'x');
    EXPECT_EQ(std::string(MapArrayTypeName(at_limit.c_str())), "_" + at_limit);
    std::string over(63, 'y');
    EXPECT_EQ(std::string(MapArrayTypeName(over.c_str())), "_" + std::string(62, 'y'));
}

} // namespace
