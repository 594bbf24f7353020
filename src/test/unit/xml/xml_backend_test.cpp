// XML routines that need the catalogs, in a backend of template1: the
// error context restored around value mapping and XPath, a warning under
// full strictness, and cursor_to_xml on an SPI cursor.
#include "corvex.h"

#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "executor/spi.h"
#include "support/builtin_call.h"
#include "support/template1_backend.h"
#include "test_support.h"
#include "utils/fmgrprotos.h"
#include "utils/name.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"
#include "miscadmin.h"
#include "support/report_recorder.h"
#include "support/template1_checks.h"
#include "utils/array.h"
#include "utils/xml.h"
#include "xml/xml_sentinels.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Drives the XML output routines inside a template1 backend and compares what they produced as
// lists of strings. The lambda passed to db_->run does the catalog and SPI work and gathers lines,
// and the test body compares the returned vector with EXPECT_EQ. Expected lines show | where the
// XML has a line break, while text searched inside the lambda still has \n. Work through SPI needs
// an active snapshot and a connection first, and SPI_push and SPI_pop around a routine that
// connects for itself. Errors are caught inside the lambda and become lines too, so the clean-up
// after them still runs.
class XmlCursor : public Template1Suite<XmlCursor> {};

Datum txt(const char *s) { return PointerGetDatum(cstring_to_text(s)); }

// The returned std::string is a copy, so it does not depend on the memory holding the datum.
std::string xml_text(Datum d) { return text_to_cstring((text *) DatumGetPointer(d)); }

TEST_F(XmlCursor, CountTwoOfFiveWritesTheFirstTwoRowsAndLeavesTheCursorAfterThem)
{
    // The cursor's position carries through the whole sequence: two rows go to XML, a plain fetch
    // takes the remaining three, and the next XML call finds none. Reordering the steps changes
    // the expected lines.
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        PushActiveSnapshot(GetTransactionSnapshot());
        SPI_connect();
        SpiPlanPtr plan = SPI_prepare("SELECT g, g * 10 AS tenfold FROM (VALUES (1), (2), (3), (4), (5)) v(g)", 0, nullptr);
        // The portal's name is the link to the routine under test: cursor_to_xml gets the text
        // xmlcur and looks the cursor up by it.
        Portal portal = SPI_cursor_open("xmlcur", plan, nullptr, nullptr, true);
        // The routine connects on its own: the test's connection steps aside.
        SPI_push();
        // The arguments are the cursor, a count of 2, nulls shown, no table forest and an empty
        // target namespace. Without the forest form the rows come out as row elements.
        Datum xml = *call_builtin(cursor_to_xml,
                                  {txt("xmlcur"), Int32GetDatum(2), BoolGetDatum(true), BoolGetDatum(false), txt("")});
        out.push_back(xml_text(xml));
        SPI_pop();
        // Asks for more rows than can be left, so SPI_processed tells how many there were: 5 - 2 =
        // 3, starting with g = 3. It also moves the cursor past its last row, which the next call
        // relies on.
        SPI_cursor_fetch(portal, true, 10);
        out.push_back("remaining " + std::to_string(SPI_processed));
        // vals[0] exists only if a row was fetched, so a cursor left at the wrong place gives a
        // missing line rather than a bad read.
        if (SPI_processed > 0)
            out.push_back(std::string("next ") + SPI_getvalue(SPI_tuptable->vals[0], SPI_tuptable->tupdesc, 1));
        SPI_push();
        // The cursor is exhausted by now, so the result is an empty string and not an error. The
        // brackets in the line make the emptiness visible.
        Datum forest = *call_builtin(cursor_to_xml,
                                     {txt("xmlcur"), Int32GetDatum(2), BoolGetDatum(true), BoolGetDatum(true), txt("")});
        out.push_back("after the end: [" + xml_text(forest) + "]");
        // Catching here lets the SPI_pop, cursor close and SPI_finish below run after the expected
        // failure on an unknown cursor name.
        std::optional<CaughtError> err = catch_error([] {
            call_builtin(cursor_to_xml, {txt("nocursor"), Int32GetDatum(1), BoolGetDatum(true), BoolGetDatum(false),
                                         txt("")});
        });
        out.push_back(err ? err->sqlstate_text() + " " + err->message : "no error");
        SPI_pop();
        SPI_cursor_close(portal);
        SPI_finish();
        PopActiveSnapshot();
        return out;
    });
    const std::vector<std::string> expected = {
        "<row>|  <g>1</g>|  <tenfold>10</tenfold>|</row>||<row>|  <g>2</g>|  <tenfold>20</tenfold>|</row>||",
        "remaining 3",
        "next 3",
        "after the end: []",
        "34000 cursor \"nocursor\" does not exist",
    };
    EXPECT_EQ(lines, expected);
}

// The third argument of xpath is an array of prefix and URI pairs; an empty one maps no prefix, so
// a path using x: must fail.
Datum no_namespaces() { return PointerGetDatum(construct_empty_array(TEXTOID)); }

// "<name> <ok|error> <restored|not restored>" after running fn with the sentinels in force.
std::string run_restoring(const char *name, const std::function<void()> &fn)
{
    // The sentinels have to be in place before fn runs, since they are the state that fn is
    // expected to put back.
    XmlSentinels::install();
    bool failed = catch_error(fn).has_value();
    // Two conditions make a line read restored: the sentinels are the current handlers again, and
    // their call count is still zero. The verdict is taken before the handlers are reset below,
    // which would otherwise make in_force fail.
    std::string line = std::string(name) + (failed ? " error" : " ok") +
                       (XmlSentinels::in_force() && XmlSentinels::calls == 0 ? " restored" : " not restored");
    // Takes the sentinels out again so that later XML work in this backend does not run with them.
    // The loader set here refuses to fetch entities over the network.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
    return line;
}

TEST_F(XmlCursor, ValueMappingAndXPathRestoreTheErrorContext)
{
    // Two cases return normally and two raise an error, so restoring is checked on both ways out
    // of the routines.
    std::vector<std::string> lines = db_->run([] {
        ReportRecorder recorder;
        std::vector<std::string> out;
        // A text datum serves as the bytea because both are length-prefixed byte strings. Its six
        // characters, from the backslash to the last f, are the value; they are not read as hex.
        out.push_back(run_restoring("bytea", [] {
            map_sql_value_to_xml_value(txt("\\x01ff"), BYTEAOID, true);
        }));
        out.push_back(run_restoring("xpath", [] {
            call_builtin(xpath, {txt("//b"), txt("<a><b/></a>"), no_namespaces()});
        }));
        out.push_back(run_restoring("xpath unmapped prefix", [] {
            call_builtin(xpath, {txt("//x:b"), txt("<a/>"), no_namespaces()});
        }));
        // INT32_MAX is the internal date value for infinity, which XML Schema dates cannot
        // express, so the mapping raises an error.
        out.push_back(run_restoring("infinite date", [] {
            map_sql_value_to_xml_value(Int32GetDatum(INT32_MAX), DATEOID, true);
        }));
        return out;
    });
    const std::vector<std::string> expected = {
        "bytea ok restored",
        "xpath ok restored",
        "xpath unmapped prefix error restored",
        "infinite date error restored",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(XmlCursor, AWarningUnderFullStrictnessIsAWarningAndTheOperationSucceeds)
{
    std::vector<std::string> lines = db_->run([] {
        ReportRecorder recorder;
        std::vector<std::string> out;
        std::optional<CaughtError> err = catch_error([&] {
            Datum r = *call_builtin(xpath, {txt("/*"), txt("<a xmlns=\"rel\"/>"), no_namespaces()});
            ArrayValue *a = DatumGetArrayTypeP(r);
            out.push_back("items " + std::to_string(ArrayGetNItems(ARR_NDIM(a), ARR_DIMS(a))));
        });
        out.push_back(err ? "error " + err->message : "no error");
        // A recorded message may run over several lines; only the part before the first line break
        // is compared.
        for (const std::string &w : recorder.messages(WARNING))
            out.push_back("WARNING " + w.substr(0, w.find('\n')));
        // Well-formedness strictness drops reports outside the parser's domains.
        recorder.clear();
        // xml_parse hands back a libxml2 document that the caller owns, so it is freed at once.
        // Only the reports made while parsing matter here.
        catch_error([] { xmlFreeDoc(xml_parse(cstring_to_text("<a xmlns=\"rel\"/>"), 1, true, GetDatabaseEncoding())); });
        // The recorder was cleared after the xpath call, so this count covers the second parse
        // alone; otherwise the earlier warning would be in it.
        out.push_back("warnings under well-formedness " + std::to_string(recorder.messages(WARNING).size()));
        return out;
    });
    const std::vector<std::string> expected = {
        "items 1",
        "no error",
        "WARNING line 1: xmlns: URI rel is not absolute",
        "warnings under well-formedness 0",
    };
    EXPECT_EQ(lines, expected);
}

// The role's row is inserted under this Oid and the current user is later set to it, so both uses
// must share the constant.
constexpr Oid kReader = 16950;

// Runs the set-up statements as the superuser, then call's XML text as the
// role xml_reader (made here), in the template1 backend's transaction.
std::vector<std::string> xml_as_reader(const Template1 &db, std::vector<const char *> setup,
                                       const std::function<Datum()> &call)
{
    return db.run([&] {
        std::vector<std::string> out;
        PushActiveSnapshot(GetTransactionSnapshot());
        SPI_connect();
        // The false argument asks for a read-write run, which the CREATE, INSERT and GRANT
        // statements need.
        for (const char *sql : setup)
            SPI_execute(sql, false, 0);
        // The grants in the set-up go to PUBLIC, so the role can be added after them and still be
        // covered.
        InsertCatalogRow(AuthIdRelationId,
                         {{"rolname", CatalogNameValue("xml_reader")}, {"rolinherit", BoolGetDatum(true)},
                          {"rolconnlimit", Int32GetDatum(-1)}},
                         kReader);
        // Makes the role's row visible to later commands of the same transaction, before the user
        // is switched to it.
        CommandCounterIncrement();
        // A statement of its own sees what the set-up wrote.
        PopActiveSnapshot();
        PushActiveSnapshot(GetTransactionSnapshot());
        SPI_push();
        Oid saved_user;
        int saved_context;
        GetUserIdAndSecContext(&saved_user, &saved_context);
        SetUserIdAndSecContext(kReader, saved_context);
        // An error in call is caught here, so the switch back to the saved user below happens on
        // failure as well and SPI is closed under the original identity.
        std::optional<CaughtError> err = catch_error([&] { out.push_back(xml_text(call())); });
        SetUserIdAndSecContext(saved_user, saved_context);
        if (err)
            out.push_back("ERROR " + err->message);
        SPI_pop();
        SPI_finish();
        PopActiveSnapshot();
        return out;
    });
}

// Names beginning with "xml" are escaped, being reserved in XML.
TEST_F(XmlCursor, SchemaToXmlListsOnlyTheTablesTheRoleMaySelectByName)
{
    // The tables are created in the order c, a, b, so a before c in the result shows sorting by
    // name. xml_b gets no grant and must be absent. The grants on qx_catalog are there because the
    // routine's own catalog queries run as the role.
    std::vector<std::string> lines = xml_as_reader(
        *db_,
        {"CREATE TABLE xml_c (x int4)", "CREATE TABLE xml_a (x int4)", "CREATE TABLE xml_b (x int4)",
         "INSERT INTO xml_a VALUES (1)", "INSERT INTO xml_c VALUES (3)", "GRANT SELECT ON xml_c TO PUBLIC",
         "GRANT SELECT ON xml_a TO PUBLIC", "GRANT USAGE ON SCHEMA public TO PUBLIC",
         "GRANT USAGE ON SCHEMA qx_catalog TO PUBLIC", "GRANT SELECT ON qx_catalog.qx_class TO PUBLIC"},
        [] {
            NameData schema;
            namestrcpy(&schema, "public");
            // With the forest argument true, each row is an element named after its table, without
            // row elements or a wrapper around the table.
            return *call_builtin(schema_to_xml,
                                 {PointerGetDatum(&schema), BoolGetDatum(false), BoolGetDatum(true), txt("")});
        });
    const std::vector<std::string> expected = {
        "<public xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">||"
        "<_x0078_ml_a>||  <x>1</x>|</_x0078_ml_a>|||<_x0078_ml_c>||  <x>3</x>|</_x0078_ml_c>|||</public>|",
    };
    EXPECT_EQ(lines, expected);
}

// The database form: a schema without USAGE is left out with its tables
// (even one the role may select), so is a table without SELECT.
TEST_F(XmlCursor, DatabaseToXmlListsOnlyUsableSchemasAndSelectableTables)
{
    // Compared with the schema form, the role also needs SELECT on qx_namespace, from which the
    // schemas are listed. USAGE on qx_catalog is granted too, yet the expected result contains
    // public alone.
    std::vector<std::string> lines = xml_as_reader(
        *db_,
        {"CREATE TABLE xml_a (x int4)", "CREATE TABLE xml_b (x int4)", "CREATE SCHEMA hidden",
         "CREATE TABLE hidden.h (x int4)", "INSERT INTO xml_a VALUES (1)", "INSERT INTO hidden.h VALUES (2)",
         "GRANT SELECT ON xml_a TO PUBLIC", "GRANT SELECT ON hidden.h TO PUBLIC",
         "GRANT USAGE ON SCHEMA public TO PUBLIC", "GRANT USAGE ON SCHEMA qx_catalog TO PUBLIC",
         "GRANT SELECT ON qx_catalog.qx_class TO PUBLIC", "GRANT SELECT ON qx_catalog.qx_namespace TO PUBLIC"},
        [] { return *call_builtin(database_to_xml, {BoolGetDatum(false), BoolGetDatum(true), txt("")}); });
    const std::vector<std::string> expected = {
        "<template1 xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">||"
        "<public>||<_x0078_ml_a>||  <x>1</x>|</_x0078_ml_a>|||</public>||</template1>|",
    };
    EXPECT_EQ(lines, expected);
}

constexpr Oid kDomain = 16960;

// A column of a domain over varchar(10): the domain's simple type restricts
// on VARCHAR_10, and the base type VARCHAR is defined too.
TEST_F(XmlCursor, ADomainOverVarcharRestrictsOnItsBaseTypeWithTheModifier)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // The domain is written straight into the type catalog. A varchar modifier includes the
        // length header, so a limit of 10 is stored as 10 + VARHDRSZ, and the schema must turn it
        // back into VARCHAR_10.
        InsertCatalogRow(TypeRelationId,
                         {{"typname", CatalogNameValue("dom10")},
                          {"typnamespace", ObjectIdGetDatum(QX_PUBLIC_NAMESPACE)},
                          {"typowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                          {"typlen", Int16GetDatum(-1)},
                          {"typbyval", BoolGetDatum(false)},
                          {"typtype", CharGetDatum('d')},
                          {"typcategory", CharGetDatum('S')},
                          {"typisdefined", BoolGetDatum(true)},
                          {"typdelim", CharGetDatum(',')},
                          {"typinput", ObjectIdGetDatum(1046)},
                          {"typoutput", ObjectIdGetDatum(1047)},
                          {"typalign", CharGetDatum('i')},
                          {"typstorage", CharGetDatum('x')},
                          {"typbasetype", ObjectIdGetDatum(VARCHAROID)},
                          {"typtypmod", Int32GetDatum(10 + VARHDRSZ)},
                          {"typcollation", ObjectIdGetDatum(DEFAULT_COLLATION_OID)}},
                         kDomain);
        // CREATE TABLE below looks up dom10 by name, so the new type row must be visible first.
        CommandCounterIncrement();
        PushActiveSnapshot(GetTransactionSnapshot());
        SPI_connect();
        SPI_execute("CREATE TABLE dt (d dom10)", false, 0);
        SPI_finish();
        PopActiveSnapshot();
        // Lets the lookup of dt by name, outside SPI, see the table just created.
        CommandCounterIncrement();
        std::optional<CaughtError> err = catch_error([&] {
            Oid relid = RelnameGetRelid("dt");
            Datum x = *call_builtin(table_to_xmlschema,
                                    {ObjectIdGetDatum(relid), BoolGetDatum(true), BoolGetDatum(false), txt("")});
            std::string schema = xml_text(x);
            // Searches for fragments instead of comparing the whole schema, so other definitions
            // and their order do not matter. A fragment that is not found is quoted in its line,
            // which shows what differs. The nillable attribute comes from asking for nulls above.
            for (const char *want : {"<xsd:simpleType name=\"Domain.template1.public.dom10\">\n"
                                     "  <xsd:restriction base=\"VARCHAR_10\"/>\n</xsd:simpleType>\n",
                                     "<xsd:simpleType name=\"VARCHAR\">\n  <xsd:restriction base=\"xsd:string\">\n",
                                     "<xsd:element name=\"d\" type=\"Domain.template1.public.dom10\" nillable=\"true\">"})
                out.push_back(schema.find(want) != std::string::npos ? "found" : "missing: " + std::string(want));
        });
        if (err)
            out.push_back("ERROR " + err->message);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"found", "found", "found"}));
}

} // namespace
