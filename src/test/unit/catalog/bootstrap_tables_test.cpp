// The tables generated from the catalog data that the server compiles in:
// the bootstrap type table, the shared relations, the catalog caches, the
// OID constants and the stand-in catalog's type rows.
#include "corvex.h"

#include "support/template1_checks.h"

#include "catalog/bootstrap_tables.h"
#include "catalog/qx_oids.h"
#include "test_support.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

// Compares the compiled-in catalog tables and OID constants with values written out by hand, so
// that a changed row shows up as a named mismatch. All tests but the one on type rows read static
// arrays or constants directly and open no database; that one goes through the lookup functions
// inside a Template1. The usual shape is a list of expected cases walked in a loop, with
// SCOPED_TRACE naming the row at fault. Where a loop is bounded by a generated count, an ASSERT
// checks that count before anything is indexed by it.
TEST(BootstrapTables, TypInfoHasTheTwentyThreeTypesInOrder)
{
    // The fields stand in the order the EXPECT lines below read them: name, oid, elem, len, byval,
    // align, storage, collation, inproc, outproc. So the "name" row says OID 19, elements of type
    // 18 ("char"), 64 bytes, not passed by value, alignment 'c'.
    const BootstrapTypeInfo expected[] = {
        {"bool", 16, 0, 1, true, 'c', 'p', 0, 1242, 1243},
        {"bytea", 17, 0, -1, false, 'i', 'x', 0, 1244, 31},
        {"char", 18, 0, 1, true, 'c', 'p', 0, 1245, 33},
        {"int2", 21, 0, 2, true, 's', 'p', 0, 38, 39},
        {"int4", 23, 0, 4, true, 'i', 'p', 0, 42, 43},
        {"float4", 700, 0, 4, true, 'i', 'p', 0, 200, 201},
        {"name", 19, 18, 64, false, 'c', 'p', 0, 34, 35},
        {"regclass", 2205, 0, 4, true, 'i', 'p', 0, 2218, 2219},
        {"regproc", 24, 0, 4, true, 'i', 'p', 0, 44, 45},
        {"regtype", 2206, 0, 4, true, 'i', 'p', 0, 2220, 2221},
        {"text", 25, 0, -1, false, 'i', 'x', 100, 46, 47},
        {"oid", 26, 0, 4, true, 'i', 'p', 0, 1798, 1799},
        {"tid", 27, 0, 6, false, 's', 'p', 0, 48, 49},
        {"xid", 28, 0, 4, true, 'i', 'p', 0, 50, 51},
        {"cid", 29, 0, 4, true, 'i', 'p', 0, 52, 53},
        {"qx_node_tree", 194, 0, -1, false, 'i', 'x', 100, 195, 196},
        {"int2vector", 22, 21, -1, false, 'i', 'p', 0, 40, 41},
        {"oidvector", 30, 26, -1, false, 'i', 'p', 0, 54, 55},
        {"_int4", 1007, 23, -1, false, 'i', 'x', 0, 750, 751},
        {"_text", 1009, 25, -1, false, 'i', 'x', 100, 750, 751},
        {"_oid", 1028, 26, -1, false, 'i', 'x', 0, 750, 751},
        {"_char", 1002, 18, -1, false, 'i', 'x', 0, 750, 751},
        {"_aclitem", 1034, 1033, -1, false, 'i', 'x', 0, 750, 751},
    };
    // Has to stop the test on a mismatch: the loop runs to TypInfoCount, and a longer table would
    // read past the 23 rows of expected.
    ASSERT_EQ(TypInfoCount, 23);
    for (int i = 0; i < TypInfoCount; i++) {
        const BootstrapTypeInfo &got = TypInfo[i];
        const BootstrapTypeInfo &want = expected[i];
        SCOPED_TRACE(want.name);
        EXPECT_STREQ(got.name, want.name);
        EXPECT_EQ(got.oid, want.oid);
        EXPECT_EQ(got.elem, want.elem);
        EXPECT_EQ(got.len, want.len);
        EXPECT_EQ(got.byval, want.byval);
        EXPECT_EQ(got.align, want.align);
        EXPECT_EQ(got.storage, want.storage);
        EXPECT_EQ(got.collation, want.collation);
        EXPECT_EQ(got.inproc, want.inproc);
        EXPECT_EQ(got.outproc, want.outproc);
    }
}

TEST(BootstrapTables, SharedRelationsAreExactlyTheFixedOnes)
{
    const std::set<Oid> expected = {1136, 1213, 1214, 1260, 1261, 1262, 2396, 2964, 3592, 1137,
                                    1232, 1233, 2397, 2671, 2672, 2676, 2677, 2694, 2695, 2697,
                                    2965, 3593, 2698, 2846, 2847, 2966, 2967};
    // A set ignores order and swallows repeats, so this comparison proves membership only; the two
    // checks after it cover the rest.
    std::set<Oid> got(std::begin(SharedRelationOids), std::end(SharedRelationOids));
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(std::is_sorted(std::begin(SharedRelationOids), std::end(SharedRelationOids)));
    // is_sorted accepts equal neighbours and the set has dropped them, so only the raw array
    // length (27) reveals an OID listed twice.
    EXPECT_EQ(std::size(SharedRelationOids), expected.size());
}

TEST(BootstrapTables, CatalogCachesInTheirOrderWithKeys)
{
    // The ids below are plain positions up to 59. A cache added in the middle shifts the later
    // ones, so the ids here must then be renumbered along with this count.
    ASSERT_EQ(SysCacheSize, 60);
    struct Case {
        int id;
        const char *name;
        Oid reloid, indoid;
        int nkeys;
        // Column numbers of the key, with 0 in the slots past nkeys. A negative number is a system
        // column: -2 is oid, so TYPE_BY_OID has the single key -2.
        int key[4];
        int nbuckets;
    };
    const Case cases[] = {
        {0, "AGGREGATE_BY_FUNCTION", 2600, 2650, 1, {1, 0, 0, 0}, 32},
        {3, "AMOP_BY_OPERATOR", 2602, 2654, 3, {6, 5, 1, 0}, 64},
        {15, "COLLATION_BY_NAME_ENCODING_NAMESPACE", 3456, 3164, 3, {1, 4, 2, 0}, 64},
        {17, "CONVERSION_BY_NAMESPACE_ENCODINGS", 2607, 2668, 4, {2, 4, 5, -2}, 128},
        {39, "FUNCTION_BY_NAME_ARGS_NAMESPACE", 1255, 2691, 3, {1, 19, 2, 0}, 2048},
        {44, "RULE_BY_RELATION_NAME", 2618, 2693, 2, {2, 1, 0, 0}, 1024},
        {57, "TYPE_BY_OID", 1247, 2703, 1, {-2, 0, 0, 0}, 1024},
        {59, "USER_MAPPING_BY_USER_SERVER", 1418, 175, 2, {1, 2, 0, 0}, 128},
    };
    for (const Case &c : cases) {
        const CatalogCacheInfo &got = cacheinfo[c.id];
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(got.name, c.name);
        EXPECT_EQ(got.reloid, c.reloid);
        EXPECT_EQ(got.indoid, c.indoid);
        ASSERT_EQ(got.nkeys, c.nkeys);
        // All four slots are compared, not just the first nkeys, so an unused slot must really
        // hold 0.
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(got.key[k], c.key[k]) << k;
        EXPECT_EQ(got.nbuckets, c.nbuckets);
    }
    for (int i = 0; i < SysCacheSize; i++) {
        EXPECT_GE(cacheinfo[i].nkeys, 1) << i;
        EXPECT_LE(cacheinfo[i].nkeys, 4) << i;
        // A power of two has a single bit set, and subtracting one clears it and sets those below:
        // 32 & 31 is 0, whereas 48 & 47 is 32 and would fail.
        int n = cacheinfo[i].nbuckets;
        EXPECT_EQ(n & (n - 1), 0) << cacheinfo[i].name << " bucket count is not a power of two";
    }
}

TEST(BootstrapTables, ConventionalOidNames)
{
    // These are checked while compiling, so a wrong constant breaks the build of this test instead
    // of failing it at run time.
    static_assert(BOOLOID == 16 && INT4OID == 23 && TEXTOID == 25 && NUMERICOID == 1700);
    static_assert(INT4ARRAYOID == 1007 && TEXTARRAYOID == 1009 && CHARARRAYOID == 1002);
    static_assert(CASHOID == 790 && QX_NODE_TREEOID == 194 && RECORDOID == 2249);
    static_assert(DEFAULT_COLLATION_OID == 100 && C_COLLATION_OID == 950);
    static_assert(TypeRelationId == 1247 && RelationRelationId == 1259 && ProcedureRelationId == 1255);
    static_assert(TypeRelation_Rowtype_Id == 71 && DatabaseRelation_Rowtype_Id == 1248);
    static_assert(QX_CATALOG_NAMESPACE == 11 && QX_TOAST_NAMESPACE == 99 && BOOTSTRAP_SUPERUSERID == 10);
    static_assert(TemplateDbOid == 1 && DEFAULTTABLESPACE_OID == 1663 && GLOBALTABLESPACE_OID == 1664);
    static_assert(INTERNALlanguageId == 12 && ClanguageId == 13 && SQLlanguageId == 14);
    SUCCEED();
}

TEST(BuiltInTypeRows, ServeTheGettersAndTypeNames)
{
    Template1 db;
    check_in_template1(db, [&] {
        struct Case {
            Oid type;
            int16 len;
            bool byval;
            // elem and array point in opposite directions, with 0 for none: int4 has array 1007,
            // and 1007 has element 23 but no array type of its own.
            Oid elem, array, collation;
            const char *shown;
        };
        const Case cases[] = {
            {INT4OID, 4, true, 0, 1007, 0, "integer"},
            {TEXTOID, -1, false, 0, 1009, 100, "text"},
            {NUMERICOID, -1, false, 0, 1231, 0, "numeric"},
            {INT8OID, 8, true, 0, 1016, 0, "bigint"},
            {NAMEOID, 64, false, 0, 1003, 0, "name"},
            {INT4ARRAYOID, -1, false, 23, 0, 0, "integer[]"},
            {TEXTARRAYOID, -1, false, 25, 0, 100, "text[]"},
            {CHAROID, 1, true, 0, 1002, 0, "\"char\""},
            {VARCHAROID, -1, false, 0, 1015, 100, "character varying"},
            {CSTRINGOID, -2, false, 0, 1263, 0, "cstring"},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.shown);
            int16 len;
            bool byval;
            // The results come back through the two pointers, which are left uninitialised above
            // because an unknown type raises an error instead of returning.
            get_typlenbyval(c.type, &len, &byval);
            EXPECT_EQ(len, c.len);
            EXPECT_EQ(byval, c.byval);
            // The name type gives 0 here although its bootstrap row lists element type 18: a
            // fixed-length type is not reported as an array.
            EXPECT_EQ(get_element_type(c.type), c.elem);
            EXPECT_EQ(get_array_type(c.type), c.array);
            EXPECT_EQ(get_typcollation(c.type), c.collation);
            // The expected text is the SQL spelling, not the catalog name: int4 shows as integer,
            // and "char" keeps its quotes. Building a std::string makes this compare characters
            // rather than pointers.
            EXPECT_EQ(std::string(format_type_be(c.type)), c.shown);
        }
        EXPECT_EQ(get_range_subtype(INT4RANGEOID), INT4OID);
        // A type that is no range yields InvalidOid without an error, unlike the unknown type OID
        // further down.
        EXPECT_EQ(get_range_subtype(INT4OID), InvalidOid);
        EXPECT_EQ(get_typtype(ANYELEMENTOID), TYPTYPE_PSEUDO);
        Oid out;
        bool varlena;
        getTypeOutputInfo(NUMERICOID, &out, &varlena);
        EXPECT_EQ(out, 1702u); // numeric_out
        EXPECT_TRUE(varlena);
        auto err = catch_error([] {
            int16 len;
            bool byval;
            get_typlenbyval(9999, &len, &byval);
        });
        // Stops here when nothing was raised, since reading err->message from an empty optional is
        // undefined.
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cache lookup failed for type 9999");
    });
}

TEST(BootstrapTables, HardWiredCatalogColumns)
{
    struct Case {
        const char *catalog;
        const BootstrapColumn *columns;
        int count;
        // Written by hand, while count is the generated constant; comparing the two notices a
        // column added or lost.
        int expected;
    };
    const Case cases[] = {
        {"qx_class", Schema_qx_class, Natts_qx_class, 27},
        {"qx_attribute", Schema_qx_attribute, Natts_qx_attribute, 21},
        {"qx_proc", Schema_qx_proc, Natts_qx_proc, 27},
        {"qx_type", Schema_qx_type, Natts_qx_type, 30},
        {"qx_database", Schema_qx_database, Natts_qx_database, 12},
        {"qx_authid", Schema_qx_authid, Natts_qx_authid, 11},
        {"qx_auth_members", Schema_qx_auth_members, Natts_qx_auth_members, 4},
        {"qx_index", Schema_qx_index, Natts_qx_index, 17},
    };
    // The array types _aclitem, _text, _oid and _char and the vectors oidvector and int2vector. A
    // column of one of these has one dimension, any other column has none.
    const std::set<Oid> array_or_vector = {1034, 1009, 1028, 1002, 30, 22};
    // text, _text and qx_node_tree, the same types that carry collation 100 in the bootstrap type
    // table.
    const std::set<Oid> collatable = {25, 1009, 194};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.catalog);
        ASSERT_EQ(c.count, c.expected);
        for (int i = 0; i < c.count; i++) {
            const BootstrapColumn &col = c.columns[i];
            // Column numbers start at 1 and array positions at 0, which is why column 25 is read
            // as index 24 below.
            EXPECT_EQ(col.attnum, i + 1) << col.attname;
            EXPECT_EQ(col.attndims, array_or_vector.count(col.atttypid) ? 1 : 0) << col.attname;
            EXPECT_EQ(col.attcollation, collatable.count(col.atttypid) ? 100u : 0u) << col.attname;
        }
    }
    // The fixed part of a qx_class row ends with relfrozenxid (column 25).
    EXPECT_STREQ(Schema_qx_class[24].attname, "relfrozenxid");
    EXPECT_STREQ(Schema_qx_class[25].attname, "relacl");
    // A column that may be null can be absent from a stored row, so neither it nor anything after
    // it has a fixed offset.
    EXPECT_FALSE(Schema_qx_class[25].attnotnull);
    EXPECT_TRUE(Schema_qx_class[24].attnotnull);
    EXPECT_EQ(Schema_qx_attribute[1].attlen, 64); // attname
    EXPECT_EQ(Schema_qx_attribute[1].attalign, 'c');
    EXPECT_EQ(Schema_qx_authid[10].atttypid, 1184u); // rolvaliduntil
    EXPECT_EQ(Schema_qx_authid[10].attalign, 'd');
    EXPECT_EQ(Schema_qx_proc[18].atttypid, 30u); // proargtypes
    // Plain storage sets the vector apart from the ordinary array _oid, which has the same element
    // type but storage 'x' in the type table.
    EXPECT_EQ(Schema_qx_proc[18].attstorage, 'p');
    EXPECT_TRUE(Schema_qx_proc[18].attnotnull);
}
