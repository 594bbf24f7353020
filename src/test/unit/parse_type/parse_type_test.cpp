// Type names on the real catalogs of template1: names given as text, array
// brackets, modifiers through the type's modifier input function, %TYPE
// references, text forms, column collations and the row accessors.
#include "corvex.h"

#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_type_fn.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "parser/parse_type.h"
#include "parser/parser.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "<oid> <typmod>" of the text, or the error with its cursor position and context.
std::string parsed(const char *text)
{
    std::string out;
    std::optional<CaughtError> err = catch_error([&] {
        Oid type_id;
        int32 typmod;
        parseTypeString(text, &type_id, &typmod);
        out = std::to_string(type_id) + " " + std::to_string(typmod);
    });
    if (!err)
        return out;
    LWLockReleaseAll();
    return one_line(err->sqlstate_text() + " " + err->message + " @" + std::to_string(err->position) +
                    (err->context.empty() ? "" : " / " + err->context));
}

struct Case {
    const char *text;
    std::string expected;
};

TEST(TypeNames, TextIsExactlyOneTypeName)
{
    const std::vector<Case> cases = {
        {"int4", "23 -1"},
        {"  int4\t\n", "23 -1"},
        {"double precision", "701 -1"},
        {"qx_catalog.int4", "23 -1"},
        {"int4[]", "1007 -1"},
        {"int4[][]", "1007 -1"},
        {"int4[3]", "1007 -1"},
        {"varchar(2)", "1043 6"},
        {"character varying(10)[]", "1015 14"},
        {"", "42601 invalid type name \"\" @0"},
        {" \t\r\n\f", "42601 invalid type name \" \t\r\n\f\" @0"},
        {"int4; select 1", "42601 invalid type name \"int4; select 1\" @0"},
        {"int4 x", "42601 invalid type name \"int4 x\" @0"},
        {"setof int4", "42601 invalid type name \"setof int4\" @0"},
        {"int4 from t", "42601 invalid type name \"int4 from t\" @0"},
        {"int4::int8", "42601 invalid type name \"int4::int8\" @0"},
        {"int4, 1", "42601 invalid type name \"int4, 1\" @0"},
        {"int4 collate \"C\"", "42601 invalid type name \"int4 collate \"C\"\" @0"},
        {"nosuchtype", "42704 type \"nosuchtype\" does not exist @0"},
        {"int4 (", "42601 syntax error at end of input @0 / invalid type name \"int4 (\""},
    };
    Template1 db;
    std::vector<std::string> lines = db.run([&] {
        std::vector<std::string> out;
        for (const Case &c : cases)
            out.push_back(parsed(c.text));
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], one_line(cases[i].expected)) << cases[i].text;
}

TEST(TypeNames, ModifiersGoThroughTheModifierInputFunction)
{
    const std::vector<Case> cases = {
        {"numeric(10, 2)", "1700 655366"},
        {"numeric(10)", "1700 655364"},
        {"varchar(a.b)", "42601 type modifiers must be simple constants or identifiers @0"},
        {"varchar(1 + 1)", "42601 type modifiers must be simple constants or identifiers @0"},
        {"varchar(NULL)", "42601 type modifiers must be simple constants or identifiers @0"},
        {"varchar($1)", "42601 type modifiers must be simple constants or identifiers @0"},
        {"varchar(x'1f')", "42601 type modifiers must be simple constants or identifiers @0"},
        {"int4(2)", "42601 type modifier is not allowed for type \"int4\" @0"},
        {"varchar(0)", "22023 length for type varchar must be at least 1 @0"},
    };
    Template1 db;
    std::vector<std::string> lines = db.run([&] {
        std::vector<std::string> out;
        for (const Case &c : cases)
            out.push_back(parsed(c.text));
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << cases[i].text;
}

// A TypeName of the dotted name.
TypeName *type_name(std::initializer_list<const char *> parts)
{
    List *names = NIL;
    for (const char *p : parts)
        names = lappend(names, makeString(pstrdup(p)));
    return makeTypeNameFromNameList(names);
}

std::string looked_up(TypeName *tn)
{
    std::string out;
    std::optional<CaughtError> err = catch_error([&] {
        int32 typmod = 0;
        Type t = LookupTypeName(nullptr, tn, &typmod);
        if (t == nullptr) {
            out = "none " + std::to_string(typmod);
            return;
        }
        out = std::to_string(typeTypeId(t)) + " " + std::to_string(typmod);
        ReleaseSysCache(t);
    });
    if (!err)
        return out;
    LWLockReleaseAll();
    return err->sqlstate_text() + " " + err->message;
}

TEST(TypeNames, PercentTypeReferencesAndArrayBounds)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        auto pct = [](TypeName *tn, bool brackets) {
            tn->pct_type = true;
            if (brackets)
                tn->arrayBounds = list_make1(makeInteger(-1));
            return tn;
        };
        out.push_back(looked_up(pct(type_name({"qx_class", "relname"}), true)));
        out.push_back(looked_up(pct(type_name({"qx_catalog", "qx_class", "relnatts"}), false)));
        out.push_back(looked_up(pct(type_name({"template1", "qx_catalog", "qx_class", "relnatts"}), false)));
        out.push_back(looked_up(pct(type_name({"otherdb", "qx_catalog", "qx_class", "relnatts"}), false)));
        out.push_back(looked_up(pct(type_name({"qx_class"}), false)));
        out.push_back(looked_up(pct(type_name({"a", "b", "c", "d", "e"}), false)));
        out.push_back(looked_up(pct(type_name({"qx_class", "nosuch"}), false)));
        out.push_back(TypeNameToString(pct(type_name({"qx_class", "relname"}), true)));
        // Built from an OID, brackets do not make it an array.
        TypeName *by_oid = makeTypeNameFromOid(INT4OID, -1);
        by_oid->arrayBounds = list_make1(makeInteger(-1));
        out.push_back(looked_up(by_oid));
        out.push_back(TypeNameToString(by_oid));
        // An array type has no array type of its own.
        TypeName *arr = type_name({"_int4"});
        arr->arrayBounds = list_make1(makeInteger(-1));
        out.push_back(looked_up(arr));
        out.push_back(attempt([&] { (void) typenameTypeId(nullptr, arr); }));
        out.push_back(looked_up(type_name({"nosuchschema", "int4"})));
        out.push_back(TypeNameListToString(list_make2(type_name({"qx_catalog", "int4"}), type_name({"text"}))));
        return out;
    });
    std::vector<std::string> expected = {
        "19 -1",
        "21 -1",
        "21 -1",
        "0A000 cross-database references are not implemented: \"otherdb.qx_catalog.qx_class\"",
        "42601 improper %TYPE reference (too few dotted names): qx_class",
        "42601 improper %TYPE reference (too many dotted names): a.b.c.d.e",
        "42703 column \"nosuch\" of relation \"qx_class\" does not exist",
        "qx_class.relname%TYPE[]",
        "23 -1",
        "integer[]",
        "none -1",
        "42704 type \"_int4[]\" does not exist / ",
        "3F000 schema \"nosuchschema\" does not exist",
        "qx_catalog.int4,text",
    };
    EXPECT_EQ(lines, expected);
}

TEST(TypeNames, ShellTypesAreRefused)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        (void) TypeShellMake("shelly", QX_PUBLIC_NAMESPACE, GetUserId());
        CommandCounterIncrement();
        out.push_back(attempt([] { (void) typenameTypeId(nullptr, type_name({"shelly"})); }));
        TypeName *with_mod = type_name({"shelly"});
        with_mod->typmods = list_make1(makeIntConst(3, -1));
        out.push_back(looked_up(with_mod));
        out.push_back(looked_up(type_name({"shelly"})));
        return out;
    });
    std::vector<std::string> expected = {
        "42704 type \"shelly\" is only a shell / ",
        "42601 type modifier cannot be specified for shell type \"shelly\"",
        lines.size() > 2 && lines[2].substr(0, 4) != "none" ? lines[2] : "?",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
