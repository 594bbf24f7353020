// The catalog getters over template1's catalogs:
// neutral values and lookup errors for missing rows, domains, arrays, width
// estimates, the I/O-info checks and the bootstrap type table.
#include "corvex.h"

#include "access/heapam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/qx_oids.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Checks the catalog getters against real rows of template1 and against a few type rows made up
// for the purpose. A test runs its body through in_backend, and where it needs the made-up types
// it calls put_test_types first, which writes them through put_type. Many expected values are the
// literals put_type stores, such as storage 'm' or delimiter ';', so a change there breaks
// assertions in several tests. Errors are captured with catch_error and compared by message, in
// places by SQLSTATE too.
constexpr Oid MissingOid = 3000000000u;
constexpr Oid ShellType = 9201, NoInputType = 9202, Domain1 = 9203, Domain2 = 9204, FixedWithElem = 9205,
              DomainOverArray = 9206, DomainOverMissing = 9207;

// googletest builds a new fixture object for each test, so each one works through its own
// Template1 and has to insert the test types again.
class LsyscacheTest : public ::testing::Test {
  protected:
    void in_backend(const std::function<void()> &body) { check_in_template1(db_, body); }

    // A complete qx_type row of a test type.
    static void put_type(Oid oid, const char *name, char typtype, int16 typlen, Oid typelem,
                         Oid typbasetype, int32 typtypmod, bool defined, Oid input)
    {
        // Some columns are derived from the arguments. Only a length of 4 is passed by value, so
        // fixed_elem_t (8) and dom_arr (-1) go by reference. Output and receive functions follow
        // the input function: with input 42 they are 43 and 2406, with input 0 they are 0 too. No
        // send function is given, and the I/O test relies on that for its missing binary output
        // case.
        InsertCatalogRow(TypeRelationId,
                                        {{"typname", CatalogNameValue(name)},
                                         {"typnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                                         {"typlen", Int16GetDatum(typlen)},
                                         {"typbyval", BoolGetDatum(typlen == 4)},
                                         {"typtype", CharGetDatum(typtype)},
                                         {"typisdefined", BoolGetDatum(defined)},
                                         {"typdelim", CharGetDatum(';')},
                                         {"typelem", ObjectIdGetDatum(typelem)},
                                         {"typinput", ObjectIdGetDatum(input)},
                                         {"typoutput", ObjectIdGetDatum(input == 0 ? 0 : 43)},
                                         {"typreceive", ObjectIdGetDatum(input == 0 ? 0 : 2406)},
                                         {"typalign", CharGetDatum('i')},
                                         {"typstorage", CharGetDatum('m')},
                                         {"typbasetype", ObjectIdGetDatum(typbasetype)},
                                         {"typtypmod", Int32GetDatum(typtypmod)}},
                                        oid);
    }

    // Has to run at the start of a body that uses these OIDs. Each row differs from a plain
    // int4-like type in the one respect a test needs.
    static void put_test_types()
    {
        // The shell type has its input, output and receive functions filled in, so a refusal can
        // only come from typisdefined being false.
        put_type(ShellType, "shell_t", 'b', 4, 0, 0, -1, false, 42);
        put_type(NoInputType, "noinput_t", 'b', 4, 0, 0, -1, true, 0);
        put_type(Domain1, "dom1", 'd', 4, 0, INT4OID, 11, true, 42);
        // Domain2 lies on Domain1, which lies on int4. The modifiers 22 and 11 differ so that a
        // test can tell which level supplied the result.
        put_type(Domain2, "dom2", 'd', 4, 0, Domain1, 22, true, 42);
        put_type(FixedWithElem, "fixed_elem_t", 'b', 8, INT4OID, 0, -1, true, 42);
        put_type(DomainOverArray, "dom_arr", 'd', -1, 0, INT4ARRAYOID, -1, true, 42);
        // The domain has a row but its base type has none, so a walk down to the base fails on the
        // second lookup, not on the first.
        put_type(DomainOverMissing, "dom_missing", 'd', 4, 0, MissingOid, -1, true, 42);
        // Rows inserted by the current command are not visible to its own lookups; the increment
        // makes them so for the getters called next.
        CommandCounterIncrement();
    }

    Template1 db_;
};

TEST_F(LsyscacheTest, TypeGettersReadTheRowOrGiveTheirNeutralValue)
{
    in_backend([] {
        put_test_types();
        // Found rows.
        EXPECT_EQ(get_typlen(INT8OID), 8);
        EXPECT_TRUE(get_typbyval(INT4OID));
        EXPECT_EQ(get_typtype(INT4OID), 'b');
        EXPECT_EQ(get_typstorage(TEXTOID), 'x');
        // put_type stored this 'm'. It differs from the 'p' given for a missing row, so the value
        // must have been read from the domain's own row.
        EXPECT_EQ(get_typstorage(Domain1), 'm');
        EXPECT_EQ(get_array_type(INT4OID), INT4ARRAYOID);
        EXPECT_EQ(get_element_type(INT4ARRAYOID), INT4OID);
        // An element type on a fixed-length type does not make it an array.
        EXPECT_EQ(get_element_type(FixedWithElem), InvalidOid);
        // Takes two steps, from the domain to int4's array type and from there to its element
        // type.
        EXPECT_EQ(get_base_element_type(DomainOverArray), INT4OID);
        // The same broken domain makes getBaseType raise an error further down; this getter
        // answers InvalidOid instead.
        EXPECT_EQ(get_base_element_type(DomainOverMissing), InvalidOid);
        EXPECT_TRUE(get_typisdefined(INT4OID));
        EXPECT_FALSE(get_typisdefined(ShellType));
        EXPECT_TRUE(type_is_rowtype(RECORDOID));
        EXPECT_FALSE(type_is_rowtype(INT4OID));

        // Missing rows: the neutral value of each getter, no error.
        EXPECT_EQ(get_typstorage(MissingOid), 'p');
        EXPECT_EQ(get_typtype(MissingOid), '\0');
        EXPECT_EQ(get_typlen(MissingOid), 0);
        EXPECT_FALSE(get_typbyval(MissingOid));
        EXPECT_FALSE(get_typisdefined(MissingOid));
        EXPECT_EQ(get_array_type(MissingOid), InvalidOid);
        EXPECT_EQ(get_element_type(MissingOid), InvalidOid);
        EXPECT_EQ(get_typcollation(MissingOid), InvalidOid);
        EXPECT_FALSE(type_is_collatable(MissingOid));
        EXPECT_EQ(get_typmodin(MissingOid), InvalidOid);

        // Getters without a neutral value raise the lookup error.
        for (const std::function<void()> &fn : std::initializer_list<std::function<void()>>{
                 [] {
                     int16 len;
                     bool byval;
                     get_typlenbyval(MissingOid, &len, &byval);
                 },
                 [] { getBaseType(MissingOid); },
                 [] { getBaseType(DomainOverMissing); },
                 [] {
                     Oid f, p;
                     getTypeInputInfo(MissingOid, &f, &p);
                 }}) {
            auto err = catch_error(fn);
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->sqlstate_text(), "XX000");
            // The message names MissingOid for DomainOverMissing as well, because the lookup that
            // fails is the one for the base type and not the one for the domain.
            EXPECT_EQ(err->message, "cache lookup failed for type " + std::to_string(MissingOid));
        }
    });
}

TEST_F(LsyscacheTest, DomainsResolveToTheirBaseWithTheInnermostModifier)
{
    in_backend([] {
        put_test_types();
        // An arbitrary starting value that is neither 11 nor 22, so the checks can tell an
        // untouched modifier from one that was replaced.
        int32 typmod = 7;
        EXPECT_EQ(getBaseTypeAndTypmod(INT4OID, &typmod), INT4OID);
        EXPECT_EQ(typmod, 7); // not a domain: untouched
        // The modifier goes in as 7 and comes back as Domain1's 11. The 22 on Domain2, the type
        // asked about, does not survive.
        EXPECT_EQ(getBaseTypeAndTypmod(Domain2, &typmod), INT4OID);
        EXPECT_EQ(typmod, 11); // the domain lying directly on the base
        EXPECT_EQ(getBaseType(Domain1), INT4OID);
    });
}

TEST_F(LsyscacheTest, WidthEstimatesFollowTheMaximumSize)
{
    in_backend([] {
        // varbit's maximum is ceil(bits / 8) + 8 bytes: bits give exact maxima.
        auto varbit = [](int32 max) { return (max - 8) * 8; };
        // A character count whose largest size is close to 200 bytes in any encoding. The division
        // truncates, so the next line works the maximum out again instead of assuming 200. With a
        // 4-byte header and 3 bytes per character, 196 / 3 gives 65 characters, and 65 * 3 + 4 is
        // 199.
        int32 bpchar200 = (200 - VARHDRSZ) / qx_database_encoding_max_length() + VARHDRSZ;
        int32 bpchar200max = (bpchar200 - VARHDRSZ) * qx_database_encoding_max_length() + VARHDRSZ;
        // Above a maximum of 32 the expected width is 32 + (max - 32) / 2 in integer arithmetic.
        // varbit(100) is (100 - 8) * 8 = 736 bits, which is 100 bytes at most, so 32 + 68 / 2 =
        // 66. For 999 it is 32 + 483 = 515. From 1000 the width stays at 32 + 484 = 516, so 2000
        // gives the same. A type without a row gets the default of 32 and no error.
        struct Case {
            Oid type;
            int32 typmod;
            int32 width;
        } cases[] = {
            {INT8OID, -1, 8},               // fixed length
            {TEXTOID, -1, 32},              // no maximum known
            {VARBITOID, varbit(32), 32},    // at most 32: the maximum
            {VARBITOID, varbit(33), 32},    // 32 + 1/2
            {VARBITOID, varbit(100), 66},   // 32 + 34
            {VARBITOID, varbit(999), 515},  // last value of the formula
            {VARBITOID, varbit(1000), 516}, // from here on the cap
            {VARBITOID, varbit(2000), 516},
            {BPCHAROID, bpchar200, bpchar200max}, // blank-padded: always the maximum
            {MissingOid, 100, 32},
        };
        for (const Case &c : cases)
            EXPECT_EQ(get_typavgwidth(c.type, c.typmod), c.width) << c.type << " " << c.typmod;
    });
}

TEST_F(LsyscacheTest, IoInfoChecksTheShellThenTheFunction)
{
    in_backend([] {
        put_test_types();
        Oid func = 0, param = 0;
        // Starts as true so that the false expected after getTypeOutputInfo proves the output was
        // written.
        bool varlena = true;
        getTypeInputInfo(Domain1, &func, &param);
        EXPECT_EQ(func, 42u);
        // Domain1 has no element type, so the I/O parameter is the type's own OID.
        EXPECT_EQ(param, Domain1);
        getTypeBinaryInputInfo(FixedWithElem, &func, &param);
        EXPECT_EQ(func, 2406u);
        EXPECT_EQ(param, INT4OID); // the element type is the I/O parameter
        getTypeOutputInfo(Domain1, &func, &varlena);
        EXPECT_EQ(func, 43u);
        EXPECT_FALSE(varlena);

        int16 len;
        bool byval;
        char align, delim;
        // Reads Domain2's own row and not that of its int4 base: the delimiter is the ';' from
        // put_type, where the bootstrap entry for int4 has ','. The selector decides which
        // function comes back, here the receive function.
        get_type_io_data(Domain2, IOFunc_receive, &len, &byval, &align, &delim, &param, &func);
        EXPECT_EQ(len, 4);
        EXPECT_EQ(align, 'i');
        EXPECT_EQ(delim, ';');
        EXPECT_EQ(func, 2406u);

        // One failing call with the SQLSTATE and message it must raise. The shell cases fix the
        // order of the checks: shell_t has no send function either, yet asking for its binary
        // output reports the shell and not the missing function.
        struct Case {
            std::function<void()> call;
            const char *sqlstate;
            std::string message;
        } cases[] = {
            {[&] { getTypeInputInfo(ShellType, &func, &param); }, "42704", "type shell_t is only a shell"},
            {[&] { getTypeBinaryOutputInfo(ShellType, &func, &varlena); }, "42704", "type shell_t is only a shell"},
            {[&] { getTypeInputInfo(NoInputType, &func, &param); }, "42883",
             "no input function available for type noinput_t"},
            {[&] { getTypeOutputInfo(NoInputType, &func, &varlena); }, "42883",
             "no output function available for type noinput_t"},
            {[&] { getTypeBinaryInputInfo(NoInputType, &func, &param); }, "42883",
             "no binary input function available for type noinput_t"},
            {[&] { getTypeBinaryOutputInfo(Domain1, &func, &varlena); }, "42883",
             "no binary output function available for type dom1"},
        };
        for (const Case &c : cases) {
            auto err = catch_error(c.call);
            ASSERT_TRUE(err.has_value()) << c.message;
            EXPECT_EQ(err->sqlstate_text(), c.sqlstate);
            EXPECT_EQ(err->message, c.message);
        }
    });
}

TEST_F(LsyscacheTest, BootstrapModeReadsTheBootstrapTableAndRefusesBinaryIo)
{
    in_backend([] {
        int16 len;
        bool byval;
        char align, delim;
        Oid param, func;
        // The mode in force is kept and put back at the end of the body, so that only the calls in
        // between run in bootstrap mode.
        ProcessingMode saved = GetProcessingMode();
        SetProcessingMode(BootstrapProcessing);
        get_type_io_data(INT4OID, IOFunc_output, &len, &byval, &align, &delim, &param, &func);
        EXPECT_EQ(func, 43u);
        EXPECT_EQ(len, 4);
        EXPECT_EQ(align, 'i');
        EXPECT_EQ(delim, ',');
        // The text output lookup for int4 has just succeeded in this mode, so the error here is
        // due to the binary selector and not to an unknown type.
        for (IOFuncSelector which : {IOFunc_receive, IOFunc_send}) {
            auto err = catch_error([&] { get_type_io_data(INT4OID, which, &len, &byval, &align, &delim, &param, &func); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->sqlstate_text(), "XX000");
            EXPECT_EQ(err->message, "binary I/O not supported during bootstrap");
        }
        SetProcessingMode(saved);
    });
}

TEST_F(LsyscacheTest, FunctionGettersReadTheProcRow)
{
    in_backend([] {
        // int4in, a built-in function of template1.
        EXPECT_STREQ(get_func_name(42), "int4in");
        EXPECT_EQ(func_volatile(42), 'i');
        EXPECT_EQ(get_func_rettype(42), INT4OID);
        EXPECT_EQ(get_func_nargs(42), 1);
        EXPECT_TRUE(func_strict(42));
        EXPECT_FALSE(get_func_retset(42));
        EXPECT_EQ(get_func_namespace(42), QX_CATALOG_NAMESPACE);
        // The name and namespace getters answer a missing function with null and InvalidOid. The
        // four in the loop below raise a lookup error instead.
        EXPECT_EQ(get_func_name(MissingOid), nullptr);
        EXPECT_EQ(get_func_namespace(MissingOid), InvalidOid);
        for (const std::function<void()> &fn : std::initializer_list<std::function<void()>>{
                 [] { get_func_rettype(MissingOid); }, [] { get_func_nargs(MissingOid); },
                 [] { func_strict(MissingOid); }, [] { func_volatile(MissingOid); }}) {
            auto err = catch_error(fn);
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->message, "cache lookup failed for function " + std::to_string(MissingOid));
        }
    });
}

TEST_F(LsyscacheTest, RelationAndColumnGettersLeaveDroppedColumnsToNumberLookups)
{
    in_backend([] {
        EXPECT_EQ(get_relname_relid("qx_type", QX_CATALOG_NAMESPACE), TypeRelationId);
        // The relation name exists, but not in this schema; both parts of the key have to match.
        EXPECT_EQ(get_relname_relid("qx_type", 99), InvalidOid);
        EXPECT_STREQ(get_rel_name(TypeRelationId), "qx_type");
        EXPECT_EQ(get_rel_namespace(TypeRelationId), QX_CATALOG_NAMESPACE);
        EXPECT_EQ(get_rel_relkind(TypeRelationId), 'r');
        EXPECT_EQ(get_rel_name(MissingOid), nullptr);
        EXPECT_EQ(get_rel_relkind(MissingOid), '\0');
        EXPECT_EQ(get_rel_namespace(MissingOid), InvalidOid);

        EXPECT_EQ(get_attnum(TypeRelationId, "typlen"), 4);
        EXPECT_STREQ(get_attname(TypeRelationId, 4), "typlen");
        EXPECT_EQ(get_atttype(TypeRelationId, 4), INT2OID);
        // For a column number that does not exist, the modifier is -1 and the type is InvalidOid;
        // neither getter raises an error.
        EXPECT_EQ(get_atttypmod(TypeRelationId, 999), -1);
        EXPECT_EQ(get_atttype(TypeRelationId, 999), InvalidOid);
        EXPECT_EQ(get_attnum(TypeRelationId, "nosuch"), 0);

        // Adds a column row already marked as dropped to qx_type, under number 99, to compare
        // lookups by name with lookups by number.
        InsertCatalogRow(AttributeRelationId, {{"attrelid", ObjectIdGetDatum(TypeRelationId)},
                                                              {"attname", CatalogNameValue("gone")},
                                                              {"attnum", Int16GetDatum(99)},
                                                              {"attisdropped", BoolGetDatum(true)}});
        CommandCounterIncrement();
        // By name a dropped column looks like one that never existed, with 0 in both cases. By
        // number its name can still be read, as the next check shows.
        EXPECT_EQ(get_attnum(TypeRelationId, "gone"), 0);
        EXPECT_STREQ(get_attname(TypeRelationId, 99), "gone");

        Oid typid;
        int32 typmod;
        Oid coll;
        // Unlike the separate type and modifier getters above, the combined one raises an error
        // for the same missing column 999.
        auto err = catch_error([&] { get_atttypetypmodcoll(TypeRelationId, 999, &typid, &typmod, &coll); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cache lookup failed for attribute 999 of relation 1247");
        err = catch_error([&] { get_relid_attribute_name(MissingOid, 1); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cache lookup failed for attribute 1 of relation " + std::to_string(MissingOid));
    });
}

TEST_F(LsyscacheTest, DisplayNamesFollowTheTypeRowAcrossARename)
{
    in_backend([] {
        put_test_types();
        // Asking for the name before the rename matters: if anything kept from this call were
        // reused, the last check would still see "dom1".
        EXPECT_STREQ(format_type_be(Domain1), "dom1");
        Relation rel = CatalogRelation(TypeRelationId);
        // The copied row serves twice: it supplies the columns that stay the same, and its t_self
        // tells the update which stored row to replace.
        HeapTuple old = SearchSysCacheCopy1(TYPE_BY_OID, ObjectIdGetDatum(Domain1));
        ASSERT_NE(old, nullptr);
        std::vector<Datum> values(size_t(RelationGetDescr(rel)->natts), 0);
        // The flags are held as char because std::vector<bool> packs its elements and has no bool
        // array to pass on; hence the casts below.
        std::vector<char> nulls(values.size(), 0), replace(values.size(), 0);
        values[0] = CatalogNameValue("renamed_dom");
        // Only the first column, the type's name, is marked for replacement. heap_modify_tuple
        // takes the others from the old row and ignores their zeros in values.
        replace[0] = 1;
        HeapTuple renamed = heap_modify_tuple(old, RelationGetDescr(rel), values.data(),
                                              reinterpret_cast<bool *>(nulls.data()),
                                              reinterpret_cast<bool *>(replace.data()));
        simple_heap_update(rel, &old->t_self, renamed);
        // Has to follow the heap update, which gives the new row version the location that the
        // index entries point to.
        CatalogUpdateIndexes(rel, renamed);
        CommandCounterIncrement();
        EXPECT_STREQ(format_type_be(Domain1), "renamed_dom");
    });
}

} // namespace
