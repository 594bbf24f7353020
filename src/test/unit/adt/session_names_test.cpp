// The search-path and database functions the grammar calls (CURRENT_SCHEMA,
// CURRENT_CATALOG) and current_schemas, and a void result, through SQL in a template1 backend.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "support/sql_rows.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs SQL in a template1 backend and compares each result, as text, with an expected string.
// Mismatches are gathered as lines and the list must be empty, so one run reports every wrong
// answer. Columns are joined by '|', and a null prints as NULL, which keeps it apart from an empty
// string.
class SessionNames : public Template1Suite<SessionNames> {};

TEST_F(SessionNames, SchemasOfTheSearchPath)
{
    std::vector<std::string> lines = db_->run([] {
        InsertCatalogRow(NamespaceRelationId, {{"nspname", CatalogNameValue("names_first")},
                                               {"nspowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)}});
        // Makes the inserted schema row visible to later commands; the SET statements that name
        // names_first rely on it.
        CommandCounterIncrement();
        std::vector<std::string> out;
        // Order matters: each SET changes the path for the queries after it. The first three
        // queries expect the path the session starts with. Passing true to current_schemas adds
        // the implicit qx_catalog in front, as in {qx_catalog,public}, unless the path names it
        // already.
        for (const SqlCase &c : std::vector<SqlCase>{
                 {"SELECT current_schema(), CURRENT_SCHEMA", "public|public"},
                 {"SELECT CURRENT_CATALOG, current_database()", "template1|template1"},
                 {"SELECT current_schemas(false), current_schemas(true)", "{public}|{qx_catalog,public}"},
                 {"SET search_path = names_first, public", ""},
                 {"SELECT CURRENT_SCHEMA, current_schemas(false)", "names_first|{names_first,public}"},
                 // Names that are no schema are left out.
                 {"SET search_path = nosuch, public, names_first", ""},
                 {"SELECT CURRENT_SCHEMA, current_schemas(false)", "public|{public,names_first}"},
                 // An explicit qx_catalog keeps its place; an empty path has no current schema.
                 {"SET search_path = public, qx_catalog", ""},
                 {"SELECT current_schemas(true), current_schemas(false)", "{public,qx_catalog}|{public,qx_catalog}"},
                 {"SET search_path = ''", ""},
                 {"SELECT CURRENT_SCHEMA, current_schemas(false), current_schemas(true)", "NULL|{}|{qx_catalog}"},
                 {"SELECT current_schemas(NULL)", "NULL"},
             }) {
            std::string got = sql_value(c.sql);
            // A mismatch is recorded and the loop goes on, so later statements still run.
            if (got != c.answer)
                out.push_back(std::string(c.sql) + " => " + got + " (want " + c.answer + ")");
        }
        return out;
    });
    EXPECT_EQ(lines, std::vector<std::string>{});
}

// A void result is an empty string and not a null, which the first two queries alone would not
// prove: IS NULL must answer f.
TEST_F(SessionNames, AVoidResultPrintsEmpty)
{
    EXPECT_EQ(sql_mismatches(*db_, {},
                             {
                                 {"SELECT setseed(0.5)", ""},
                                 {"SELECT 'any text'::void", ""},
                                 {"SELECT setseed(0.5) IS NULL", "f"},
                             }),
              std::vector<std::string>{});
}

// 4294967295 is the largest 32-bit OID and must print unsigned; read as a signed number it would
// show as -1. An unknown OID yields a text, while a null argument yields null.
TEST_F(SessionNames, RoleNamesByOid)
{
    // The session's own role, and numbers that name no role (an owner dropped since).
    EXPECT_EQ(sql_mismatches(*db_, {},
                             {
                                 {"SELECT qx_get_userbyid(10) = current_user", "t"},
                                 {"SELECT qx_get_userbyid(4294967295)", "unknown (OID=4294967295)"},
                                 {"SELECT qx_get_userbyid(0)", "unknown (OID=0)"},
                                 {"SELECT qx_get_userbyid(NULL)", "NULL"},
                             }),
              std::vector<std::string>{});
}

} // namespace
