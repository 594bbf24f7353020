// Type names for display and the object-identifier alias types.
#include "test_support.h"

#include "mb/qx_wchar.h"
#include "nodes/value.h"
#include "utils/fmgrprotos.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/oid.h"
#include "utils/regproc.h"
#include "support/proc_rows.h"
#include "support/template1_checks.h"
#include "support/type_rows.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Type names come from template1's type rows (the character types, name,
// the integer and boolean types are real rows there) and from rows each
// test adds: a type whose name needs quotes, its array, and an array whose
// element type does not exist.
class CharacterTypes : public Template1Suite<CharacterTypes> {
  protected:
    void in_backend(const std::function<void()> &checks) const
    {
        check_in_template1(*db_, [&] {
            InsertTypeRow({.oid = 990201, .name = "MixedCase", .typarray = 990202});
            InsertTypeRow({.oid = 990202, .name = "_MixedCase", .typlen = -1, .typelem = 990201});
            InsertTypeRow({.oid = 990203, .name = "_orphan", .typlen = -1, .typelem = 990299});
            checks();
        });
    }
};

std::string format_sql(Oid type, std::optional<int32> typmod)
{
    FunctionCallFrame frame;
    InitFunctionCallFrame(frame, nullptr, 2, InvalidOid, nullptr, nullptr);
    frame.args[0] = ObjectIdGetDatum(type);
    frame.arg_nulls[0] = false;
    frame.args[1] = Int32GetDatum(typmod.value_or(0));
    frame.arg_nulls[1] = !typmod.has_value();
    Datum d = format_type(&frame);
    return text_to_cstring((text *) DatumGetPointer(d));
}

TEST_F(CharacterTypes, FormatTypeOfTheDocumentedCases)
{
    in_backend([] {
        EXPECT_EQ(format_sql(BPCHAROID, std::nullopt), "character");
        EXPECT_EQ(format_sql(BPCHAROID, -1), "bpchar");
        EXPECT_EQ(format_sql(BPCHAROID, 14), "character(10)");
        EXPECT_EQ(format_sql(VARCHAROID, 14), "character varying(10)");
        EXPECT_EQ(format_sql(VARCHAROID, std::nullopt), "character varying");
        EXPECT_EQ(format_sql(1015, std::nullopt), "character varying[]");
        EXPECT_EQ(format_sql(1015, 14), "character varying(10)[]");
        EXPECT_EQ(format_sql(INT4OID, 77), "integer");
        EXPECT_EQ(format_sql(BOOLOID, std::nullopt), "boolean");
        EXPECT_EQ(format_sql(INT4ARRAYOID, std::nullopt), "integer[]");
        EXPECT_EQ(format_sql(NAMEOID, std::nullopt), "name"); // fixed-length with an element type: no []
        EXPECT_EQ(format_sql(TEXTOID, std::nullopt), "text");
        EXPECT_EQ(format_sql(990201, std::nullopt), "\"MixedCase\"");
        EXPECT_EQ(format_sql(990202, std::nullopt), "\"MixedCase\"[]");
        EXPECT_EQ(format_sql(990201, 3), "\"MixedCase\"(3)"); // no modifier-output function
        EXPECT_EQ(format_sql(InvalidOid, std::nullopt), "-");
        EXPECT_EQ(format_sql(990298, std::nullopt), "???");
        EXPECT_EQ(format_sql(990203, std::nullopt), "???[]");
        EXPECT_EQ(format_type_with_typemod(VARCHAROID, 14), std::string("character varying(10)"));
        EXPECT_EQ(format_type_be(VARCHAROID), std::string("character varying"));
        for (Oid bad : {(Oid) 0, (Oid) 990298}) {
            auto err = catch_error([&] { format_type_be(bad); });
            ASSERT_TRUE(err);
            EXPECT_EQ(err->sqlstate_text(), "XX000");
            EXPECT_EQ(err->message, "cache lookup failed for type " + std::to_string(bad));
        }
        auto err = catch_error([] { format_type_be(990203); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "cache lookup failed for type 990203");
    });
}

TEST_F(CharacterTypes, OidvectortypesAndMaximumSizes)
{
    in_backend([] {
        Oid types[3] = {INT4OID, TEXTOID, 0};
        auto names = [](oidvector *v) {
            return text_to_cstring((text *) DatumGetPointer(DirectFunctionCall1(oidvectortypes, PointerGetDatum(v))));
        };
        EXPECT_STREQ(names(buildoidvector(types, 2)), "integer, text");
        EXPECT_STREQ(names(buildoidvector(types, 3)), "integer, text, -");
        EXPECT_STREQ(names(buildoidvector(nullptr, 0)), "");
        EXPECT_EQ(type_maximum_size(VARCHAROID, 14), 10 * qx_database_encoding_max_length() + 4);
        EXPECT_EQ(type_maximum_size(BITOID, 10), 10);
        // numeric(p, s): the header and the base-10000 digits of p decimal digits, whatever the scale.
        EXPECT_EQ(type_maximum_size(NUMERICOID, ((1 << 16) | 0) + 4), 10);
        EXPECT_EQ(type_maximum_size(NUMERICOID, ((10 << 16) | 2) + 4), 16);
        EXPECT_EQ(type_maximum_size(NUMERICOID, ((1000 << 16) | 1000) + 4), 510);
        EXPECT_EQ(type_maximum_size(NUMERICOID, -1), -1);
        EXPECT_EQ(type_maximum_size(TEXTOID, 10), -1);
        EXPECT_EQ(type_maximum_size(VARCHAROID, -1), -1);
    });
}

Oid reg_in(QxFunction f, const char *s) { return DatumGetObjectId(DirectFunctionCall1(f, CStringGetDatum(s))); }
std::string reg_out(QxFunction f, Oid o) { return DatumGetCString(DirectFunctionCall1(f, ObjectIdGetDatum(o))); }

TEST_F(CharacterTypes, AliasTypesReadNumbersAndTheInvalidText)
{
    in_backend([] {
        // Operator names come from the catalogs: template1's.
        const struct {
            QxFunction in, out;
            const char *invalid;
        } types[] = {
            {regprocin, regprocout, "-"},       {regprocedurein, regprocedureout, "-"},
            {regoperin, regoperout, "0"},       {regoperatorin, regoperatorout, "0"},
            {regclassin, regclassout, "-"},     {regtypein, regtypeout, "-"},
            {regconfigin, regconfigout, "-"},   {regdictionaryin, regdictionaryout, "-"},
        };
        for (const auto &t : types) {
            EXPECT_EQ(reg_in(t.in, t.invalid), 0u) << t.invalid;
            EXPECT_EQ(reg_out(t.out, 0), t.invalid);
            EXPECT_EQ(reg_in(t.in, "0"), 0u);
            EXPECT_EQ(reg_in(t.in, "990777"), 990777u); // need not exist
            EXPECT_EQ(reg_out(t.out, 990777), "990777");
        }
        EXPECT_EQ(reg_out(regtypeout, INT4OID), "integer");
        EXPECT_EQ(reg_out(regtypeout, 1015), "character varying[]");
        auto err = catch_error([] { reg_in(regclassin, "4294967296"); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "22003");
        // For the operator types "-" is an operator name, not the invalid text: there are several.
        err = catch_error([] { reg_in(regoperin, "-"); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "42725");
        EXPECT_EQ(err->message, "more than one operator named -");
    });
}

TEST_F(CharacterTypes, FunctionNamesAndSignatures)
{
    in_backend([] {
        ProcRowSpec row;
        row.oid = 990301;
        row.name = "my_func";
        row.argtypes = {INT4OID, VARCHAROID};
        InsertProcRow(row);
        EXPECT_EQ(reg_out(regprocout, 990301), "my_func");
        EXPECT_EQ(reg_out(regprocedureout, 990301), "my_func(integer,character varying)");
        EXPECT_EQ(std::string(format_procedure(990399)), "990399");

        auto err = catch_error([] { reg_in(regprocin, "no_such_func"); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "42883");
        EXPECT_EQ(err->message, "function \"no_such_func\" does not exist");
        // The schema is folded, the quoted name kept; a schema that does not exist is named first.
        err = catch_error([] { reg_in(regconfigin, "Qx_Catalog.\"Cfg\""); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "42704");
        EXPECT_EQ(err->message, "text search configuration \"qx_catalog.Cfg\" does not exist");
        err = catch_error([] { reg_in(regconfigin, "Pub.\"Cfg\""); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "3F000");
        EXPECT_EQ(err->message, "schema \"pub\" does not exist");
        err = catch_error([] { reg_in(regdictionaryin, "d"); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "text search dictionary \"d\" does not exist");
        err = catch_error([] { reg_in(regclassin, "Sch.Tab"); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "3F000");
        EXPECT_EQ(err->message, "schema \"sch\" does not exist");
        err = catch_error([] { reg_in(regclassin, "qx_catalog.Tab"); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "42P01");
        EXPECT_EQ(err->message, "relation \"qx_catalog.tab\" does not exist");
    });
}

TEST_F(CharacterTypes, ArgumentListSyntax)
{
    in_backend([] {
        const struct {
            QxFunction f;
            const char *input;
            const char *sqlstate;
            const char *message;
        } cases[] = {
            {regprocedurein, "f", "22P02", "expected a left parenthesis"},
            {regprocedurein, "\"f(\"", "22P02", "expected a left parenthesis"},
            {regoperatorin, "+(none", "22P02", "expected a right parenthesis"},
            {regoperatorin, "+(none,)", "22P02", "expected a type name"},
            {regoperatorin, "+(none, \"x)", "22P02", "improper type name"},
            {regoperatorin, "+(none, a[)", "22P02", "improper type name"},
            {regprocedurein, "f()", "42883", "function \"f()\" does not exist"},
            {regprocedurein, " f ( ) ", "42883", "function \" f ( ) \" does not exist"},
            {regprocedurein, ".f()", "42602", "invalid name syntax"},
            {regoperatorin, "+(none)", "42P02", "missing argument"},
            {regoperatorin, "+(NONE,none,none)", "54023", "too many arguments"},
            {regoperatorin, "+(none,none)", "42883", "operator does not exist: +(none,none)"},
        };
        for (const auto &c : cases) {
            auto err = catch_error([&] { reg_in(c.f, c.input); });
            ASSERT_TRUE(err) << c.input;
            EXPECT_EQ(err->sqlstate_text(), c.sqlstate) << c.input;
            EXPECT_EQ(err->message, c.message) << c.input;
        }
        auto err = catch_error([] { reg_in(regoperatorin, "+(none)"); });
        EXPECT_EQ(err->hint, "Use NONE to denote the missing argument of a unary operator.");
        // 100 argument types are accepted by the parser (the lookup then finds nothing); 101 are too many.
        std::string hundred = "f(" + std::string(99 * 5, ' ');
        for (int i = 0; i < 99; i++)
            hundred.replace(2 + i * 5, 5, "none,");
        hundred += "none)";
        err = catch_error([&] { reg_in(regoperatorin, hundred.c_str()); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "too many arguments");
        EXPECT_EQ(err->hint, "Provide two argument types for operator.");
        std::string more = hundred.substr(0, hundred.size() - 1) + ",none)";
        err = catch_error([&] { reg_in(regoperatorin, more.c_str()); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "too many arguments");
        EXPECT_EQ(err->hint, "");
    });
}

TEST(QualifiedNames, SplitAtDotsWithQuoting)
{
    ScratchContext cxt;
    List *l = stringToQualifiedNameList("A.\"B.c\"");
    ASSERT_EQ(list_length(l), 2);
    EXPECT_STREQ(strVal(linitial(l)), "a");
    EXPECT_STREQ(strVal(lfirst(lnext(list_head(l)))), "B.c");
    auto err = catch_error([] { stringToQualifiedNameList(""); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "42602");
}

} // namespace
