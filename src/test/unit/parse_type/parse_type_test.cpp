// Type names on the real catalogs of template1: names given as text, array
// brackets, modifiers through the type's modifier input function, %TYPE
// references, text forms, column collations and the row accessors.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_type_fn.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "parser/parse_node.h"
#include "parser/parse_type.h"
#include "parser/parser.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "<oid> <typmod>" of the text, or the error with its cursor position and context.
std::string parsed(const char *text)
{
    std::string out;
    // Caught without a subtransaction: nothing is rolled back, so the cleanup after an error is
    // done by hand below.
    std::optional<CaughtError> err = catch_error([&] {
        Oid type_id;
        int32 typmod;
        parseTypeString(text, &type_id, &typmod);
        out = std::to_string(type_id) + " " + std::to_string(typmod);
    });
    if (!err)
        return out;
    // An error can leave lightweight locks held, and no transaction abort follows here to release
    // them. Keeping one could block the next lookup in the same body.
    LWLockReleaseAll();
    // The context is added only when there is one, as for "int4 (", where the syntax error itself
    // says nothing about a type name. one_line keeps a text with line breaks on a single result
    // line.
    return one_line(err->sqlstate_text() + " " + err->message + " @" + std::to_string(err->position) +
                    (err->context.empty() ? "" : " / " + err->context));
}

// One input of parseTypeString with the line that parsed should give. The expected text is written
// raw and goes through one_line when compared, so white space in a message takes the same form on
// both sides.
struct Case {
    const char *text;
    std::string expected;
};

TEST(TypeNames, TextIsExactlyOneTypeName)
{
    // Many of the refused texts, such as "int4 x" or "int4 limit 1", would be legal after "SELECT
    // NULL::", so passing the grammar is not enough to be accepted. Array brackets do not keep
    // their number or bounds: int4[], int4[][] and int4[3] all give 1007. A varchar modifier is
    // the length plus 4, so 2 gives 6, and an array carries the modifier of its element, 10 giving
    // 14.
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
        {"int4 where true", "42601 invalid type name \"int4 where true\" @0"},
        {"int4 group by 1", "42601 invalid type name \"int4 group by 1\" @0"},
        {"int4 order by 1", "42601 invalid type name \"int4 order by 1\" @0"},
        {"int4 limit 1", "42601 invalid type name \"int4 limit 1\" @0"},
        {"int4 offset 1", "42601 invalid type name \"int4 offset 1\" @0"},
        {"int4 for update", "42601 invalid type name \"int4 for update\" @0"},
        {"int4 union select 1", "42601 invalid type name \"int4 union select 1\" @0"},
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
    // Relies on the results being in the order of cases, one line for each.
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], one_line(cases[i].expected)) << cases[i].text;
}

// A TypeName of the dotted name.
TypeName *type_name(std::initializer_list<const char *> parts)
{
    // The parts go from the outermost qualifier to the type or column name, so {"qx_catalog",
    // "int4"} stands for qx_catalog.int4.
    List *names = NIL;
    for (const char *p : parts)
        names = lappend(names, makeString(pstrdup(p)));
    return makeTypeNameFromNameList(names);
}

// Tells three outcomes apart: a found type as OID and modifier, "none" when the lookup returns
// null, and an error line. No parse state is passed, so positions carry no information and are
// left out of the line.
std::string looked_up(TypeName *tn)
{
    std::string out;
    std::optional<CaughtError> err = catch_error([&] {
        // Starts at 0 and not at -1, so that a result of "none -1" shows the lookup set the
        // modifier even though it found no type.
        int32 typmod = 0;
        Type t = LookupTypeName(nullptr, tn, &typmod);
        if (t == nullptr) {
            out = "none " + std::to_string(typmod);
            // Leaves only the lambda; looked_up then returns the "none" text, as no error was
            // caught.
            return;
        }
        out = std::to_string(typeTypeId(t)) + " " + std::to_string(typmod);
        // The row found is held in the system cache until released, so this comes after the last
        // read of t.
        ReleaseSysCache(t);
    });
    if (!err)
        return out;
    // As in parsed, no abort follows the caught error, so any lightweight lock still held has to
    // be dropped here.
    LWLockReleaseAll();
    return err->sqlstate_text() + " " + err->message;
}

// numeric with the given modifier expressions.
TypeName *numeric_with(std::initializer_list<Node *> typmods)
{
    TypeName *tn = type_name({"numeric"});
    for (Node *tm : typmods)
        tn->typmods = lappend(tn->typmods, tm);
    return tn;
}

// Builds the constant by hand, so that kinds of value can be tried one by one without going
// through the grammar. ival counts only for T_Integer and str for the other kinds; even a float is
// kept as its text.
Node *constant(NodeTag kind, int64 ival, const char *str = nullptr)
{
    auto *c = makeNode(A_Const);
    c->val.type = kind;
    if (kind == T_Integer)
        c->val.val.ival = ival;
    else
        c->val.val.str = const_cast<char *>(str);
    return reinterpret_cast<Node *>(c);
}

// One part makes a bare name, which is accepted as a modifier; two parts make a qualified
// reference, which is refused.
Node *column(std::initializer_list<const char *> parts)
{
    ColumnRef *cr = makeNode(ColumnRef);
    for (const char *p : parts)
        cr->fields = lappend(cr->fields, makeString(pstrdup(p)));
    return reinterpret_cast<Node *>(cr);
}

// The reg* input functions read their type names through parseTypeString.
TEST(TypeNames, RegInputsReadTypeNamesAsText)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        // Calls the input function directly and prints the resulting OID; an error is left to the
        // caller, which wraps the call in attempt where one is expected.
        auto in = [](QxFunction f, const char *text) {
            return std::to_string(DatumGetObjectId(DirectFunctionCall1(f, CStringGetDatum(text))));
        };
        out.push_back(in(regtypein, "integer[]"));
        out.push_back(attempt([&] { (void) in(regtypein, "int4; select 1"); }));
        // The bad type name sits in the argument list of a function signature. The quotes keep its
        // capitals and its space, which the message must show unchanged.
        out.push_back(attempt([&] { (void) in(regprocedurein, "f(\"No Such\")"); }));
        return out;
    });
    // attempt writes " / " after the message even when nothing follows, hence the trailing
    // separator in these lines.
    std::vector<std::string> expected = {
        "1007",
        "42601 invalid type name \"int4; select 1\" / ",
        "42704 type \"No Such\" does not exist / ",
    };
    EXPECT_EQ(lines, expected);
}

TEST(TypeNames, ModifiersGoThroughTheModifierInputFunction)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        // The modifier packs the precision into the upper 16 bits and the scale into the lower
        // ones, then adds 4: 10 * 65536 + 2 + 4 = 655366. With the scale left out it counts as 0,
        // giving 655364.
        out.push_back(parsed("numeric(10, 2)"));
        out.push_back(parsed("numeric(10)"));
        // int4 takes no modifier at all, so this is refused whatever the number is.
        out.push_back(parsed("int4(2)"));
        out.push_back(parsed("varchar(0)"));
        // The largest length allowed, stored as 10485760 + 4; the next line goes one beyond it.
        out.push_back(parsed("varchar(10485760)"));
        out.push_back(parsed("varchar(10485761)"));
        // The same route as from text, but from nodes made by hand: 12 * 65536 + 3 + 4 = 786439.
        out.push_back(looked_up(numeric_with({constant(T_Integer, 12), constant(T_Integer, 3)})));
        // Floats, strings and bare names reach the function as written.
        out.push_back(looked_up(numeric_with({constant(T_String, 0, "7")})));
        out.push_back(looked_up(numeric_with({constant(T_Float, 0, "1.5")})));
        out.push_back(looked_up(numeric_with({column({"x"})})));
        // Anything else is refused before the function is called.
        out.push_back(looked_up(numeric_with({column({"a", "b"})})));
        // A fresh A_Const has no kind of value set, so it counts neither as a number nor as a
        // string.
        out.push_back(looked_up(numeric_with({reinterpret_cast<Node *>(makeNode(A_Const))})));
        out.push_back(looked_up(numeric_with({constant(T_BitString, 0, "b101")})));
        out.push_back(looked_up(numeric_with({reinterpret_cast<Node *>(makeNode(ParamRef))})));
        out.push_back(looked_up(numeric_with({reinterpret_cast<Node *>(makeNode(A_Expr))})));
        ColumnRef *star = makeNode(ColumnRef);
        // The reference has a single field like a bare name, but that field is a star and not a
        // string, so checking the number of fields alone would let it through.
        star->fields = list_make1(makeNode(A_Star));
        out.push_back(looked_up(numeric_with({reinterpret_cast<Node *>(star)})));
        return out;
    });
    const std::string refused = "42601 type modifiers must be simple constants or identifiers";
    // The two entries taken from lines itself compare equal by construction, because the wording
    // belongs to the modifier function; their SQLSTATE is checked below. The "?" stands in when
    // the result is too short, so the comparison fails instead of reading past the end.
    std::vector<std::string> expected = {
        "1700 655366",
        "1700 655364",
        "42601 type modifier is not allowed for type \"int4\" @0",
        "22023 length for type varchar must be at least 1 @0",
        "1043 10485764",
        "22023 length for type varchar cannot exceed 10485760 @0",
        "1700 786439",
        "1700 458756",
        lines.size() > 8 ? lines[8] : "?",
        lines.size() > 9 ? lines[9] : "?",
        refused, refused, refused, refused, refused, refused,
    };
    // Does not stop the test, so the size is asserted separately before entries 8 and 9 are read.
    EXPECT_EQ(lines, expected);
    // The texts "1.5" and "x" are the function's to refuse.
    ASSERT_GT(lines.size(), 9u);
    EXPECT_EQ(lines[8].substr(0, 5), "22P02") << lines[8];
    EXPECT_EQ(lines[9].substr(0, 5), "22P02") << lines[9];
}

TEST(TypeNames, PercentTypeReferencesAndArrayBounds)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        // Changes the given TypeName in place and returns it, so the calls can be nested. With
        // brackets it gets one array dimension of unspecified size, -1.
        auto pct = [](TypeName *tn, bool brackets) {
            tn->pct_type = true;
            if (brackets)
                tn->arrayBounds = list_make1(makeInteger(-1));
            return tn;
        };
        // Gives 19, the type of the column relname itself: brackets on a %TYPE reference do not
        // lead to the array type, although TypeNameToString still prints them.
        out.push_back(looked_up(pct(type_name({"qx_class", "relname"}), true)));
        out.push_back(looked_up(pct(type_name({"qx_catalog", "qx_class", "relnatts"}), false)));
        // The database name is accepted only because it is that of the current database; with
        // "otherdb" the same reference fails as a cross-database one.
        out.push_back(looked_up(pct(type_name({"template1", "qx_catalog", "qx_class", "relnatts"}), false)));
        out.push_back(looked_up(pct(type_name({"otherdb", "qx_catalog", "qx_class", "relnatts"}), false)));
        // At least a relation and a column are needed, so one name is too few, and five are more
        // than database, schema, relation and column can take up.
        out.push_back(looked_up(pct(type_name({"qx_class"}), false)));
        out.push_back(looked_up(pct(type_name({"a", "b", "c", "d", "e"}), false)));
        out.push_back(looked_up(pct(type_name({"qx_class", "nosuch"}), false)));
        out.push_back(TypeNameToString(pct(type_name({"qx_class", "relname"}), true)));
        // Built from an OID, brackets do not make it an array.
        TypeName *by_oid = makeTypeNameFromOid(INT4OID, -1);
        by_oid->arrayBounds = list_make1(makeInteger(-1));
        // The lookup returns the OID it was given, 23, while the printed form on the next line
        // shows "integer[]". The printed name therefore does not tell which type is found.
        out.push_back(looked_up(by_oid));
        out.push_back(TypeNameToString(by_oid));
        // An array type has no array type of its own.
        TypeName *arr = type_name({"_int4"});
        arr->arrayBounds = list_make1(makeInteger(-1));
        out.push_back(looked_up(arr));
        // The lookup just above reports the missing array type as null; typenameTypeId turns that
        // same outcome into an error.
        out.push_back(attempt([&] { (void) typenameTypeId(nullptr, arr); }));
        // An unknown schema raises an error of its own instead of giving "none" as an unknown type
        // does.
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
        (void) TypeShellMake("shelly", QX_CATALOG_NAMESPACE, BOOTSTRAP_SUPERUSERID);
        // Makes the new shell type visible to the lookups that follow in this transaction.
        CommandCounterIncrement();
        out.push_back(attempt([] { (void) typenameTypeId(nullptr, type_name({"shelly"})); }));
        TypeName *with_mod = type_name({"shelly"});
        auto *length = makeNode(A_Const);
        length->val.type = T_Integer;
        length->val.val.ival = 3;
        with_mod->typmods = list_make1(length);
        // A shell has no modifier function yet, so the lookup itself raises the error, before
        // typenameType gets to refuse the shell.
        out.push_back(looked_up(with_mod));
        // Looking it up without a modifier is no error: only typenameType refuses shells.
        out.push_back(looked_up(type_name({"shelly"})).substr(0, 4) == "none" ? "none" : "found");
        return out;
    });
    std::vector<std::string> expected = {
        "42704 type \"shelly\" is only a shell / ",
        "42601 type modifier cannot be specified for shell type \"shelly\"",
        "found",
    };
    EXPECT_EQ(lines, expected);
}

// The TypeName of the cast in "SELECT NULL::<type>".
TypeName *cast_type(const char *sql)
{
    // Expects the first select item to be a cast. The node kind is not checked, so any other
    // statement would be misread.
    auto *stmt = static_cast<SelectStmt *>(linitial(raw_parser(sql)));
    auto *target = static_cast<ResTarget *>(linitial(stmt->targetList));
    return reinterpret_cast<TypeCast *>(target->val)->typeName;
}

TEST(TypeNames, ErrorsPointAtTheTypeName)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        // Four statements that fail for different reasons and one that succeeds. All share the
        // prefix "SELECT NULL::" of 13 characters, so the type name begins at position 14 in each.
        for (const char *sql : {"SELECT NULL::nosuch", "SELECT NULL::qx_catalog.numeric(1 + 1)", "SELECT NULL::int4(2)",
                                "SELECT NULL::varchar(0)", "SELECT NULL::varchar(3)"}) {
            // Unlike the lookups with a null state, this one has a source text to count positions
            // in.
            ParseState *pstate = make_parsestate(nullptr);
            pstate->sourceText = sql;
            std::optional<CaughtError> err = catch_error([&] {
                Oid type_id;
                int32 typmod;
                typenameTypeIdAndMod(pstate, cast_type(sql), &type_id, &typmod);
                out.push_back(std::to_string(type_id) + " " + std::to_string(typmod));
            });
            // A success has already added its line inside the lambda, so each statement leaves one
            // line either way.
            if (err)
                out.push_back(err->sqlstate_text() + " @" + std::to_string(err->position));
        }
        return out;
    });
    // The position is that of the type name even when the modifier is at fault. The last entry is
    // the length 3 plus 4.
    std::vector<std::string> expected = {"42704 @14", "42601 @14", "42601 @14", "22023 @14", "1043 7"};
    // Written as the grammar gives it (qualified names take any expression).
    EXPECT_EQ(lines, expected);
}

TEST(TypeNames, RowAccessorsCollationsAndInput)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        Type t = typeidType(INT4OID);
        // For int4 this reads the name, a length of 4, passing by value, no relation, no
        // collation, and the text "-42" converted by the type's input function.
        out.push_back(std::string(typeTypeName(t)) + " " + std::to_string(typeLen(t)) + " " +
                      std::to_string(typeByVal(t)) + " " + std::to_string(typeTypeRelid(t)) + " " +
                      std::to_string(typeTypeCollation(t)) + " " +
                      std::to_string(DatumGetInt32(stringTypeDatum(t, const_cast<char *>("-42"), -1))));
        // Released before t is pointed at the next row, since the first one could no longer be
        // reached afterwards.
        ReleaseSysCache(t);
        t = typeidType(TEXTOID);
        // text has length -1, which marks a variable length, is not passed by value, and has the
        // default collation 100.
        out.push_back(std::to_string(typeLen(t)) + " " + std::to_string(typeByVal(t)) + " " +
                      std::to_string(typeTypeCollation(t)));
        ReleaseSysCache(t);
        // Goes from a relation to its row type and back, so the result must be the OID it started
        // from.
        out.push_back(std::to_string(typeidTypeRelid(get_rel_type_id(RelationRelationId))));
        // An invalid OID is an internal error, XX000, and not a null result, both here and in
        // typeidTypeRelid. A null row is caught by typeTypeId itself.
        out.push_back(attempt([] { (void) typeidType(InvalidOid); }));
        out.push_back(attempt([] { (void) typeidTypeRelid(InvalidOid); }));
        out.push_back(attempt([] { (void) typeTypeId(nullptr); }));

        // Sets up the sources a column's collation can come from: a COLLATE clause, given by name,
        // or an OID already stored in the definition. With neither, the collation of the type is
        // left to decide.
        auto coldef = [](const char *collation, Oid preset) {
            ColumnDef *def = makeNode(ColumnDef);
            if (collation != nullptr) {
                def->collClause = makeNode(CollateClause);
                def->collClause->collname = list_make1(makeString(pstrdup(collation)));
                def->collClause->location = -1;
            }
            def->collOid = preset;
            return def;
        };
        // Gives the OID as text, or the error line when the call raises one, so both kinds of
        // outcome fit one list.
        auto collation_of = [&](ColumnDef *def, Oid type) {
            std::string result;
            std::string err = attempt([&] { result = std::to_string(GetColumnDefCollation(nullptr, def, type)); });
            return err == "ok" ? result : err;
        };
        // With neither clause nor stored OID the type decides: 100 for text here and 0 for int4
        // further down. "C" resolves to 950, and the stored 951 is returned as it is.
        out.push_back(collation_of(coldef(nullptr, InvalidOid), TEXTOID));
        out.push_back(collation_of(coldef("C", InvalidOid), TEXTOID));
        out.push_back(collation_of(coldef(nullptr, 951), TEXTOID));
        out.push_back(collation_of(coldef(nullptr, InvalidOid), INT4OID));
        // An explicit collation on a type without collation support is an error, whereas leaving
        // it out for int4 simply gives 0.
        out.push_back(collation_of(coldef("C", InvalidOid), INT4OID));
        out.push_back(collation_of(coldef("nosuch", InvalidOid), TEXTOID));
        return out;
    });
    std::vector<std::string> expected = {
        "int4 4 1 0 0 -42",
        "-1 0 100",
        std::to_string(RelationRelationId),
        "XX000 cache lookup failed for type 0 / ",
        "XX000 cache lookup failed for type 0 / ",
        "XX000 typeTypeId() called with NULL type struct / ",
        "100",
        "950",
        "951",
        "0",
        "42804 collations are not supported by type integer / ",
        lines.size() > 11 ? lines[11] : "?",
    };
    EXPECT_EQ(lines, expected);
    ASSERT_GT(lines.size(), 11u);
    // The full message was compared with itself above, so this is the check that the unknown
    // collation is reported as an undefined object.
    EXPECT_EQ(lines[11].substr(0, 5), "42704");
}

} // namespace
