// The constraint catalog: generated names, name tests and lookups by owner,
// removal with the table's check count, renames, schema moves and the
// functional-grouping test.
#include "catalogrows/rows_fixture.h"

#include "catalog/qx_constraint.h"
#include "commands/defrem.h"
#include "mb/qx_wchar.h"
#include "nodes/makefuncs.h"
#include "utils/array.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/varlena.h"

#include <string>
#include <vector>

namespace {

constexpr Oid TestNsp = 2200, OtherNsp = 2201;
constexpr Oid TableT = 50200, TableU = 50201, DomainD = 50300;

// Tables and the domain are written as bare catalog rows under fixed OIDs, while constraints go
// through CreateConstraintEntry. The rows become visible to lookups only after a command counter
// increment, so a test adds its constraints, increments, and then looks them up.
class ConstraintTest : public CatalogRowsTest {
  protected:
    // Table name with columns a, b, c and the given relchecks.
    static void put_table(Oid oid, const char *name, int16 relchecks)
    {
        InsertCatalogRow(RelationRelationId,
                                        {{"relname", CatalogNameValue(name)},
                                         {"relnamespace", ObjectIdGetDatum(TestNsp)},
                                         {"relowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                                         {"relfilenode", ObjectIdGetDatum(oid)},
                                         {"relpersistence", CharGetDatum('p')},
                                         {"relkind", CharGetDatum('r')},
                                         {"relnatts", Int16GetDatum(3)},
                                         {"relchecks", Int16GetDatum(relchecks)}},
                                        oid);
        const char *cols[] = {"a", "b", "c"};
        // Column numbers run from 1 to 3 and must agree with the relnatts of 3 stored above.
        // Constraint keys in the tests are these numbers, so {3, 1} means columns c and a.
        for (int16 i = 0; i < 3; i++)
            InsertCatalogRow(AttributeRelationId, {{"attrelid", ObjectIdGetDatum(oid)},
                                                                  {"attname", CatalogNameValue(cols[i])},
                                                                  {"atttypid", ObjectIdGetDatum(INT4OID)},
                                                                  {"attstattarget", Int32GetDatum(-1)},
                                                                  {"attlen", Int16GetDatum(4)},
                                                                  {"attnum", Int16GetDatum(int16(i + 1))},
                                                                  {"attcacheoff", Int32GetDatum(-1)},
                                                                  {"atttypmod", Int32GetDatum(-1)},
                                                                  {"attbyval", BoolGetDatum(true)},
                                                                  {"attstorage", CharGetDatum('p')},
                                                                  {"attalign", CharGetDatum('i')},
                                                                  {"attislocal", BoolGetDatum(true)}});
    }

    // Each test that needs an owner calls this first. Both tables start with relchecks 0, and add
    // leaves that count alone, so a test that removes a table check has to set the count itself.
    static void put_tables()
    {
        put_table(TableT, "t", 0);
        put_table(TableU, "u", 0);
        InsertCatalogRow(TypeRelationId,
                         {{"typname", CatalogNameValue("dom")},
                          {"typnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                          {"typlen", Int16GetDatum(4)},
                          {"typbyval", BoolGetDatum(true)},
                          {"typtype", CharGetDatum('d')},
                          {"typisdefined", BoolGetDatum(true)},
                          {"typbasetype", ObjectIdGetDatum(INT4OID)}},
                         DomainD);
        CommandCounterIncrement();
    }

    // The defaults describe a check constraint in TestNsp without key columns. Initialisation is
    // by position, so a table constraint that gives a type or keys must first pass InvalidOid for
    // the domain. Leaving both rel and domain at their defaults makes a constraint with no owner.
    struct Con {
        const char *name;
        Oid rel = InvalidOid;
        Oid domain = InvalidOid;
        char type = 'c';
        std::vector<int16> keys = {};
        Oid nsp = TestNsp;
        bool deferrable = false;
    };

    // An empty key list is passed as a null pointer with count 0. Only type 'c' gets an expression
    // and its source text; the other types pass null for both. The caller must advance the command
    // counter before looking the row up.
    static Oid add(const Con &c)
    {
        return CreateConstraintEntry(c.name, c.nsp, c.type, c.deferrable, false, true, c.rel,
                                     c.keys.empty() ? nullptr : c.keys.data(), int(c.keys.size()), c.domain,
                                     InvalidOid, InvalidOid, nullptr, nullptr, nullptr, nullptr, 0, ' ', ' ', ' ',
                                     nullptr, nullptr, c.type == 'c' ? "{CONST}" : nullptr,
                                     c.type == 'c' ? "(a > 0)" : nullptr, true, 0, false);
    }

    static int16 relchecks(Oid rel)
    {
        // Reads the column by position. The 19 here is the same one that set_relchecks overwrites
        // in the removal test, so both have to change together if the row layout does.
        return DatumGetInt16(cached_column(RELATION_BY_OID, rel, 19 /* relchecks */));
    }
};

TEST_F(ConstraintTest, ChosenNamesNumberTheLabelUntilFreeInTheSchema)
{
    in_backend([] {
        put_tables();
        // The result is copied to a std::string before pfree releases it. The others list holds
        // names to avoid in addition to those found in the catalog.
        auto choose = [](const char *n1, const char *n2, const char *label, List *others = NIL) {
            char *n = ChooseConstraintName(n1, n2, label, TestNsp, others);
            std::string s = n;
            pfree(n);
            return s;
        };
        EXPECT_EQ(choose("t", "a", "check"), "t_a_check");
        // With no second name its underscore goes too, giving "t_check" and not "t__check".
        EXPECT_EQ(choose("t", nullptr, "check"), "t_check");
        add({"t_a_check", TableT});
        add({"t_check", TableU, InvalidOid, 'c', {}, OtherNsp}); // another schema's name does not count
        CommandCounterIncrement();
        // The number is appended to the label, and the first attempt has none: "t_a_check" is
        // taken, so "t_a_check1" is tried next and is free.
        EXPECT_EQ(choose("t", "a", "check"), "t_a_check1");
        EXPECT_EQ(choose("t", nullptr, "check"), "t_check");
        // This name is in no catalog row, only in the list. The catalog rules out "t_a_check" and
        // the list rules out "t_a_check1", which leaves "t_a_check2".
        List *avoid = list_make1(pstrdup("t_a_check1"));
        EXPECT_EQ(choose("t", "a", "check", avoid), "t_a_check2");
        // A name taken by another owner in the schema is taken all the same.
        add({"u_a_check", InvalidOid, DomainD});
        CommandCounterIncrement();
        EXPECT_EQ(choose("u", "a", "check"), "u_a_check1");
    });
}

TEST_F(ConstraintTest, GeneratedNamesShortenTheLongerPartFirstToFit63Bytes)
{
    struct Case {
        std::string name1, name2;
        const char *label;
        std::string expected;
    };
    const std::string a40(40, 'a'), b40(40, 'b'), b10(10, 'b');
    // The label and its underscore take 6 bytes for "check" and the underscore between the names
    // one more, so 63 bytes leave 56 for both names. Two names of 40 are cut to 28 each, while 40
    // and 10 fit uncut. With 56 and 1 only the longer loses a byte. Without a second name "pkey"
    // leaves 63 - 5 = 58.
    const Case cases[] = {
        {a40, b40, "check", std::string(28, 'a') + "_" + std::string(28, 'b') + "_check"},
        {a40, b10, "check", a40 + "_" + b10 + "_check"},
        {a40 + a40, "", "pkey", std::string(58, 'a') + "_pkey"},
        {"t", "a", "check", "t_a_check"},
        // Exactly 63 bytes is kept as it is.
        {std::string(55, 'a'), "b", "check", std::string(55, 'a') + "_b_check"},
        {std::string(56, 'a'), "b", "check", std::string(55, 'a') + "_b_check"},
    };
    in_backend([&] {
        for (const Case &c : cases) {
            // An empty name2 in the table stands for a null pointer, which also removes the
            // separating underscore.
            char *n = makeObjectName(c.name1.c_str(), c.name2.empty() ? nullptr : c.name2.c_str(), c.label);
            EXPECT_EQ(std::string(n), c.expected) << c.name1.size() << "+" << c.name2.size();
            // NAMEDATALEN counts the terminating zero byte, so the longest usable name is one byte
            // shorter.
            EXPECT_LE(strlen(n), size_t(NAMEDATALEN - 1));
        }
    });
}

TEST_F(ConstraintTest, GeneratedNamesAreCutOnCharacterBoundaries)
{
    in_backend([] {
        // Where a name may be cut depends on the database encoding. UTF-8 is set just for the two
        // calls, and the earlier encoding is put back before the results are compared.
        EncodingId saved = GetDatabaseEncoding();
        SetDatabaseEncoding(QX_UTF8);
        std::string e30, e27;
        // Each character takes two bytes, so e30 is 60 bytes long and e27, the expected remainder,
        // is 54.
        for (int i = 0; i < 30; i++)
            e30 += "\xc3\xa9";
        for (int i = 0; i < 27; i++)
            e27 += "\xc3\xa9";
        // 56 bytes are left for the two parts: 1 + 55 would split a character, so the second part keeps 54.
        std::string second(makeObjectName("t", e30.c_str(), "check"));
        // The same cut with the long name first: again 55 bytes would be left, and the odd one is
        // given up.
        std::string first(makeObjectName(e30.c_str(), "t", "check"));
        SetDatabaseEncoding(saved);
        EXPECT_EQ(second, "t_" + e27 + "_check");
        EXPECT_EQ(first, e27 + "_t_check");
    });
}

TEST_F(ConstraintTest, TheRowHoldsTheKeyArraysAndTextsAndNullsForWhatIsAbsent)
{
    in_backend([] {
        put_tables();
        // The keys are deliberately not in ascending order, so a row that sorted them would fail
        // the element checks below.
        Oid con = add({"t_ca_check", TableT, InvalidOid, 'c', {3, 1}});
        CommandCounterIncrement();
        HeapTuple tup = SearchSysCache1(CONSTRAINT_BY_OID, ObjectIdGetDatum(con));
        ASSERT_NE(tup, nullptr);
        bool isnull;
        Datum keys = SysCacheGetAttr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_conkey, &isnull);
        ASSERT_FALSE(isnull);
        Datum *elems;
        bool *nulls;
        int n;
        // The element type, length 2, by-value flag and 's' alignment describe int2, the type in
        // which key columns are stored. They must match the stored array or the elements would be
        // read wrongly.
        deconstruct_array(DatumGetArrayTypeP(keys), INT2OID, 2, true, 's', &elems, &nulls, &n);
        ASSERT_EQ(n, 2);
        EXPECT_EQ(DatumGetInt16(elems[0]), 3);
        EXPECT_EQ(DatumGetInt16(elems[1]), 1);
        // A check constraint has no referenced columns and no operators, and these columns must
        // then be null, not empty arrays.
        for (int col : {Anum_qx_constraint_confkey, Anum_qx_constraint_conpfeqop, Anum_qx_constraint_conppeqop,
                        Anum_qx_constraint_conffeqop, Anum_qx_constraint_conexclop}) {
            SysCacheGetAttr(CONSTRAINT_BY_OID, tup, col, &isnull);
            EXPECT_TRUE(isnull) << "column " << col;
        }
        Datum src = SysCacheGetAttr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_consrc, &isnull);
        ASSERT_FALSE(isnull);
        EXPECT_STREQ(text_to_cstring(DatumGetTextP(src)), "(a > 0)");
        EXPECT_EQ(DatumGetChar(SysCacheGetAttr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_contype, &isnull)), 'c');
        EXPECT_EQ(DatumGetObjectId(SysCacheGetAttr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_conrelid, &isnull)),
                  TableT);
        // The array and text datums may point into the cached tuple, so it is released only after
        // the last of them has been read.
        ReleaseSysCache(tup);

        // A domain constraint: no table, no key columns.
        Oid dcon = add({"dom_check", InvalidOid, DomainD});
        CommandCounterIncrement();
        // Starts as false so that the expectation holds only if the read really reports a null.
        bool keynull = false;
        cached_column(CONSTRAINT_BY_OID, dcon, Anum_qx_constraint_conkey, &keynull);
        EXPECT_TRUE(keynull);
        // The owner that does not apply is stored as OID 0 and not as null, unlike the key array.
        EXPECT_EQ(DatumGetObjectId(cached_column(CONSTRAINT_BY_OID, dcon, Anum_qx_constraint_conrelid)), InvalidOid);
        EXPECT_EQ(DatumGetObjectId(cached_column(CONSTRAINT_BY_OID, dcon, Anum_qx_constraint_contypid)), DomainD);
    });
}

TEST_F(ConstraintTest, NameTestsAndLookupsMatchOnlyTheirOwner)
{
    in_backend([] {
        put_tables();
        // A table and a domain use the same name in the same schema, so a lookup has to go by the
        // owner as well as by the name.
        Oid tc = add({"c1", TableT});
        Oid dc = add({"c1", InvalidOid, DomainD});
        // Both ways to get a duplicate: the table's pair lies in two schemas, the domain's pair in
        // one.
        add({"dup", TableT});
        add({"dup", TableT, InvalidOid, 'c', {}, OtherNsp});
        add({"ddup", InvalidOid, DomainD});
        add({"ddup", InvalidOid, DomainD});
        CommandCounterIncrement();

        struct Case {
            ConstraintOwnerKind kind;
            Oid owner;
            Oid nsp;
            const char *name;
            bool used;
        };
        // The first two cases match; the rest each miss in the owner, its kind, the schema or the
        // name. The last one repeats the first case's owner, schema and name under a kind given by
        // number, and must answer false without an error.
        const Case cases[] = {
            {CONSTRAINT_RELATION, TableT, TestNsp, "c1", true},   {CONSTRAINT_DOMAIN, DomainD, TestNsp, "c1", true},
            {CONSTRAINT_DOMAIN, TableT, TestNsp, "c1", false},    {CONSTRAINT_RELATION, TableU, TestNsp, "c1", false},
            {CONSTRAINT_RELATION, TableT, OtherNsp, "c1", false}, {CONSTRAINT_RELATION, TableT, TestNsp, "c2", false},
            {ConstraintOwnerKind(2), TableT, TestNsp, "c1", false},
        };
        for (const Case &c : cases)
            EXPECT_EQ(ConstraintNameIsUsed(c.kind, c.owner, c.nsp, c.name), c.used)
                << c.kind << " " << c.owner << " " << c.name;

        EXPECT_EQ(get_relation_constraint_oid(TableT, "c1", false), tc);
        EXPECT_EQ(get_domain_constraint_oid(DomainD, "c1", false), dc);
        // The last argument decides what a miss does: true returns InvalidOid, false raises an
        // error that names the constraint and its owner.
        EXPECT_EQ(get_relation_constraint_oid(TableU, "c1", true), InvalidOid);
        EXPECT_EQ(error_of([] { get_relation_constraint_oid(TableU, "c1", false); }, "42704"),
                  "constraint \"c1\" for table \"u\" does not exist");
        EXPECT_EQ(error_of([] { get_domain_constraint_oid(DomainD, "nope", false); }, "42704"),
                  "constraint \"nope\" for domain \"dom\" does not exist");
        // Two of one name on one table (whatever their schemas) is an error even when a miss is not.
        EXPECT_EQ(error_of([] { get_relation_constraint_oid(TableT, "dup", true); }, "42710"),
                  "table \"t\" has multiple constraints named \"dup\"");
        EXPECT_EQ(error_of([] { get_domain_constraint_oid(DomainD, "ddup", true); }, "42710"),
                  "domain \"dom\" has multiple constraints named \"ddup\"");
    });
}

// Follows the count from 2 to 0 through two removals, then tries a check that the count does not
// cover, constraints that are not table checks, one without an owner and one that is already gone.
TEST_F(ConstraintTest, RemovingATableCheckCountsRelchecksDown)
{
    in_backend([] {
        put_tables();
        Oid first = add({"t_a_check", TableT, InvalidOid, 'c', {1}});
        Oid unique = add({"t_b_key", TableT, InvalidOid, 'u', {2}});
        Oid dom = add({"dom_check", InvalidOid, DomainD});
        // With neither a table nor a domain, this row can be created, but its removal fails at the
        // end of the test.
        Oid orphan = add({"orphan", InvalidOid, InvalidOid});
        CommandCounterIncrement();
        // The table was stored with no checks counted: bring it to two, as check creation does.
        auto set_relchecks = [&](int16 n) {
            HeapTuple reltup = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(TableT));
            ASSERT_NE(reltup, nullptr);
            // The relation row is copied, column 19 is replaced by the two bytes of n, and the
            // copy is stored over the old version found by t_self. Without the increment after the
            // update, later reads would still see the old count.
            HeapTuple counted = with_column_bytes(reltup, CatalogRelation(RelationRelationId)->rd_att, 19, &n, sizeof(n));
            simple_heap_update(CatalogRelation(RelationRelationId), &reltup->t_self, counted);
            CommandCounterIncrement();
        };
        Oid second = add({"t_c_check", TableT, InvalidOid, 'c', {3}});
        set_relchecks(2);
        ASSERT_EQ(relchecks(TableT), 2);

        // Each table check removed lowers the count by one. The increment between the removals
        // lets the second one start from the relation row the first one wrote.
        RemoveConstraintById(first);
        CommandCounterIncrement();
        EXPECT_EQ(relchecks(TableT), 1);
        EXPECT_FALSE(SearchSysCacheExists1(CONSTRAINT_BY_OID, ObjectIdGetDatum(first)));
        RemoveConstraintById(second);
        CommandCounterIncrement();
        EXPECT_EQ(relchecks(TableT), 0);
        // A check row the count does not know of (the table's descriptor then reads no checks).
        Oid stray = add({"t_d_check", TableT, InvalidOid, 'c', {3}});
        CommandCounterIncrement();
        // The count is already 0, so the removal raises an error and does not store -1.
        EXPECT_EQ(error_of([&] { RemoveConstraintById(stray); }, "XX000"), "relation \"t\" has relchecks = 0");

        // Not a check: relchecks is not touched.
        RemoveConstraintById(unique);
        RemoveConstraintById(dom);
        CommandCounterIncrement();
        EXPECT_FALSE(SearchSysCacheExists1(CONSTRAINT_BY_OID, ObjectIdGetDatum(unique)));
        EXPECT_FALSE(SearchSysCacheExists1(CONSTRAINT_BY_OID, ObjectIdGetDatum(dom)));
        // Had the unique or the domain constraint been treated as a table check, its removal would
        // have failed on the zero count as the stray one did.
        EXPECT_EQ(relchecks(TableT), 0);

        EXPECT_EQ(error_of([&] { RemoveConstraintById(orphan); }, "XX000"),
                  "constraint " + std::to_string(orphan) + " is not of a known type");
        // The row went with the first removal, so a second attempt on the same OID finds nothing
        // to remove.
        EXPECT_EQ(error_of([&] { RemoveConstraintById(first); }, "XX000"),
                  "cache lookup failed for constraint " + std::to_string(first));
    });
}

TEST_F(ConstraintTest, RenamesRefuseANameTheOwnerAlreadyUses)
{
    in_backend([] {
        put_tables();
        // Table t and the domain both own an "a" and a "b", so each rename to "b" collides with
        // its own owner's row, and the error text tells which of the two was found.
        Oid a = add({"a", TableT});
        add({"b", TableT});
        add({"c", TableU});
        Oid da = add({"a", InvalidOid, DomainD});
        add({"b", InvalidOid, DomainD});
        CommandCounterIncrement();
        EXPECT_EQ(error_of([&] { RenameConstraintById(a, "b"); }, "42710"),
                  "constraint \"b\" for relation \"t\" already exists");
        EXPECT_EQ(error_of([&] { RenameConstraintById(da, "b"); }, "42710"),
                  "constraint \"b\" for domain dom already exists");
        RenameConstraintById(a, "c"); // another table's name is free here
        CommandCounterIncrement();
        // The rename keeps the OID: the new name leads to the same constraint and the old one to
        // nothing.
        EXPECT_EQ(get_relation_constraint_oid(TableT, "c", false), a);
        EXPECT_EQ(get_relation_constraint_oid(TableT, "a", true), InvalidOid);
        // This OID is above 2147483647, the signed 32-bit maximum, so the message also shows that
        // OIDs are printed unsigned.
        EXPECT_EQ(error_of([] { RenameConstraintById(3000000000u, "x"); }, "XX000"),
                  "cache lookup failed for constraint 3000000000");
    });
}

TEST_F(ConstraintTest, SchemaMovesTakeOnlyTheOwnersRowsInTheOldSchema)
{
    in_backend([] {
        put_tables();
        // One row is to move with the table. The others differ from it in one respect each: the
        // schema, the table, or being owned by a domain.
        Oid moved = add({"m", TableT});
        Oid elsewhere = add({"e", TableT, InvalidOid, 'c', {}, OtherNsp});
        Oid other_table = add({"o", TableU});
        Oid domain = add({"d", InvalidOid, DomainD});
        CommandCounterIncrement();
        // The last argument says what the first OID is: false for a table, true for a domain. The
        // target schema differs from both schemas in use, so a moved row cannot be confused with
        // one that was there before.
        AlterConstraintNamespaces(TableT, TestNsp, 2202, false);
        CommandCounterIncrement();
        auto nsp = [](Oid con) {
            return DatumGetObjectId(cached_column(CONSTRAINT_BY_OID, con, Anum_qx_constraint_connamespace));
        };
        EXPECT_EQ(nsp(moved), 2202u);
        EXPECT_EQ(nsp(elsewhere), OtherNsp);
        EXPECT_EQ(nsp(other_table), TestNsp);
        EXPECT_EQ(nsp(domain), TestNsp);
        // The second move selects by domain, so the constraint of table u must again stay where it
        // is.
        AlterConstraintNamespaces(DomainD, TestNsp, 2203, true);
        CommandCounterIncrement();
        EXPECT_EQ(nsp(domain), 2203u);
        EXPECT_EQ(nsp(other_table), TestNsp);
    });
}

TEST_F(ConstraintTest, OnlyAnImmediatePrimaryKeyCoveredByGroupingVarsMakesGroupingFunctional)
{
    in_backend([] {
        put_tables();
        add({"u_b_key", TableU, InvalidOid, 'u', {2}});
        // The final true makes this key deferrable. It covers the same columns as the key of table
        // t, so only that flag can explain a different answer for the two tables.
        add({"u_pkey", TableU, InvalidOid, 'p', {1, 3}, TestNsp, true});
        Oid pk = add({"t_pkey", TableT, InvalidOid, 'p', {1, 3}});
        CommandCounterIncrement();
        // varno picks the range table entry, attno the column, and levelsup how many query levels
        // out the variable belongs.
        auto var = [](uint32 varno, int16 attno, uint32 levelsup) {
            return reinterpret_cast<Node *>(makeVar(varno, attno, INT4OID, -1, InvalidOid, levelsup));
        };
        struct Case {
            const char *what;
            Oid rel;
            List *grouping;
            bool functional;
        };
        Node *notvar = makeBoolConst(true, false);
        // Order does not matter and extra columns do no harm, but each key column must be a
        // variable directly in the list. In "among others" column 3 sits inside a nested list, so
        // only column 1 is found and the answer is false.
        const Case cases[] = {
            {"both key columns", TableT, list_make2(var(1, 3, 0), var(1, 1, 0)), true},
            {"among others", TableT, list_make3(notvar, var(1, 1, 0), list_make2(var(1, 2, 0), var(1, 3, 0))), false},
            {"key and extra", TableT, list_make3(var(1, 2, 0), var(1, 1, 0), var(1, 3, 0)), true},
            {"one column missing", TableT, list_make2(var(1, 1, 0), var(1, 2, 0)), false},
            {"other range entry", TableT, list_make2(var(2, 1, 0), var(2, 3, 0)), false},
            {"other query level", TableT, list_make2(var(1, 1, 1), var(1, 3, 1)), false},
            {"deferrable key", TableU, list_make2(var(1, 1, 0), var(1, 3, 0)), false},
            {"unique is not enough", TableU, list_make1(var(1, 2, 0)), false},
        };
        for (const Case &c : cases) {
            List *deps = NIL;
            // The call asks about range entry 1 at level 0. Variables with varno 2 or levelsup 1
            // therefore do not count, even though their column numbers match the key.
            EXPECT_EQ(check_functional_grouping(c.rel, 1, 0, c.grouping, &deps), c.functional) << c.what;
            // Only a positive answer adds to deps: it then holds the OID of the primary key the
            // grouping relies on. Otherwise the list stays empty.
            EXPECT_EQ(list_length(deps), c.functional ? 1 : 0) << c.what;
            if (c.functional) {
                EXPECT_EQ(linitial_oid(deps), pk);
            }
        }
    });
}

TEST_F(ConstraintTest, DependenciesGoToKeyColumnsInOrderAndToEachDistinctOperator)
{
    // The operators are told apart only by OID; what matters below is which of them are equal
    // within one column.
    constexpr Oid Index = 50500, EqA = 96, EqB = 15, EqC = 416;
    in_backend([] {
        put_tables();
        Oid check = add({"t_ca_check", TableT, InvalidOid, 'c', {3, 1}});
        Oid whole = add({"t_check", TableT});
        Oid dom = add({"dom_check", InvalidOid, DomainD});
        // The foreign key pairs column 1 with referenced column 3, and column 2 with column 2. The
        // unique constraint and the second foreign key pass the same keys array with count 1, so
        // they use only column 1.
        const int16 keys[] = {1, 2}, refkeys[] = {3, 2};
        // For the first key column the three arrays hold three different operators, which gives
        // three rows. For the second they all hold EqA, which gives one. EqA still appears twice
        // in the result, because repeats are dropped within a column and not across columns.
        const Oid same[] = {EqA, EqA}, other[] = {EqB, EqA}, third[] = {EqC, EqA};
        Oid fk = CreateConstraintEntry("t_fk", TestNsp, 'f', false, false, true, TableT, keys, 2, InvalidOid, Index,
                                       TableU, refkeys, same, other, third, 2, 'a', 'c', 's', nullptr, nullptr,
                                       nullptr, nullptr, true, 0, false);
        Oid unique = CreateConstraintEntry("t_key", TestNsp, 'u', false, false, true, TableT, keys, 1, InvalidOid,
                                           Index, InvalidOid, nullptr, nullptr, nullptr, nullptr, 0, ' ', ' ', ' ',
                                           nullptr, nullptr, nullptr, nullptr, true, 0, false);
        // A foreign key naming no referenced columns depends on the referenced table as a whole.
        Oid fk_whole = CreateConstraintEntry("t_fk_whole", TestNsp, 'f', false, false, true, TableT, keys, 1,
                                             InvalidOid, InvalidOid, TableU, nullptr, nullptr, nullptr, nullptr, 0, 'a',
                                             'a', 's', nullptr, nullptr, nullptr, nullptr, true, 0, false);
        CommandCounterIncrement();
        // Fills in the fields that are the same for all expected rows: the depending object is the
        // constraint itself, with sub-object 0.
        auto row = [](Oid con, Oid refclass, Oid refobj, int32 refsub, char kind) {
            return DependRow{ConstraintRelationId, con, 0, refclass, refobj, refsub, kind};
        };
        // The vectors are compared element by element, so the order counts: column 3 comes before
        // column 1, as the keys were given.
        EXPECT_EQ(depend_rows_of(ConstraintRelationId, check),
                  (std::vector<DependRow>{row(check, RelationRelationId, TableT, 3, 'a'),
                                          row(check, RelationRelationId, TableT, 1, 'a')}));
        // Without key columns the dependency is on the table as a whole, shown by sub-object 0.
        EXPECT_EQ(depend_rows_of(ConstraintRelationId, whole),
                  (std::vector<DependRow>{row(whole, RelationRelationId, TableT, 0, 'a')}));
        EXPECT_EQ(depend_rows_of(ConstraintRelationId, dom),
                  (std::vector<DependRow>{row(dom, TypeRelationId, DomainD, 0, 'a')}));
        // Operators: per column the referencing one, and the other two only where they differ from it.
        EXPECT_EQ(depend_rows_of(ConstraintRelationId, fk),
                  (std::vector<DependRow>{row(fk, RelationRelationId, TableT, 1, 'a'),
                                          row(fk, RelationRelationId, TableT, 2, 'a'),
                                          row(fk, RelationRelationId, TableU, 3, 'n'),
                                          row(fk, RelationRelationId, TableU, 2, 'n'),
                                          row(fk, RelationRelationId, Index, 0, 'n'),
                                          row(fk, 2617, EqA, 0, 'n'),
                                          row(fk, 2617, EqB, 0, 'n'),
                                          row(fk, 2617, EqC, 0, 'n'),
                                          row(fk, 2617, EqA, 0, 'n')}));
        EXPECT_EQ(depend_rows_of(ConstraintRelationId, fk_whole),
                  (std::vector<DependRow>{row(fk_whole, RelationRelationId, TableT, 1, 'a'),
                                          row(fk_whole, RelationRelationId, TableU, 0, 'n')}));
        // A unique constraint's index depends on it, not the other way round.
        EXPECT_EQ(depend_rows_of(ConstraintRelationId, unique),
                  (std::vector<DependRow>{row(unique, RelationRelationId, TableT, 1, 'a')}));
    });
}

} // namespace
