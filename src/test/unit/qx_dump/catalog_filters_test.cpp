// The catalog reader's conditions that are read once, into a hash, or
// through an index, against the per-row probes they stand for: over one
// catalog holding both sides of each (extension members and the user's
// own objects; key, foreign-key and plain indexes; array types and base
// types with and without an element), each picks the same rows.
#include "dump_cluster.h"
#include "dumpcatalog_reading.h"
#include "endtoend/cluster_programs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace endtoend;

class CatalogFilters : public dump_test::DumpCluster<CatalogFilters> {
  protected:
    static void SetUpTestSuite()
    {
        start_cluster();
        create_db("filters");
        Outcome made = sql("filters", kObjects);
        ASSERT_EQ(made.status, 0) << made.out << made.err;
    }
    static void TearDownTestSuite()
    {
        delete cluster_;
        cluster_ = nullptr;
    }
    // The OIDs of the rows of a catalog (alias x) that a condition picks, in order.
    static std::string picked(const std::string &from, const std::string &where)
    {
        Session s(cluster_->conninfo() + " dbname=filters");
        return s.run(("SELECT coalesce(string_agg(x.oid::text, ',' ORDER BY x.oid), 'none') FROM " + from +
                      " WHERE " + where)
                         .c_str());
    }
    // Both conditions pick the same rows, which are some of the rows but not all.
    static void same_rows(const std::string &from, const std::string &fast, const std::string &plain,
                          const std::string &scope)
    {
        std::string want = picked(from, scope + " AND " + plain);
        EXPECT_EQ(picked(from, scope + " AND " + fast), want) << fast;
        EXPECT_NE(want, "none") << plain;
        EXPECT_NE(want, picked(from, scope)) << plain;
    }

    static inline const char *const kObjects = R"SQL(
CREATE EXTENSION test_ext_reloc VERSION '1.0';
CREATE SCHEMA fixed;
CREATE EXTENSION test_ext_fixed SCHEMA fixed;
CREATE TABLE keyed (id int PRIMARY KEY, code text UNIQUE, n int, EXCLUDE USING btree (n WITH =));
CREATE TABLE referring (id int REFERENCES keyed, m int CHECK (m > 0), w int);
CREATE UNIQUE INDEX referring_m ON referring (m);
CREATE INDEX referring_w ON referring (w);
CREATE TYPE num;
CREATE FUNCTION num_in(cstring) RETURNS num AS 'int4in' LANGUAGE internal IMMUTABLE STRICT;
CREATE FUNCTION num_out(num) RETURNS cstring AS 'int4out' LANGUAGE internal IMMUTABLE STRICT;
CREATE TYPE num (INPUT = num_in, OUTPUT = num_out, INTERNALLENGTH = 4, PASSEDBYVALUE, ALIGNMENT = int4);
CREATE TYPE pair;
CREATE FUNCTION pair_in(cstring) RETURNS pair AS 'int8in' LANGUAGE internal IMMUTABLE STRICT;
CREATE FUNCTION pair_out(pair) RETURNS cstring AS 'int8out' LANGUAGE internal IMMUTABLE STRICT;
CREATE TYPE pair (INPUT = pair_in, OUTPUT = pair_out, INTERNALLENGTH = 8, ELEMENT = int4);
CREATE TYPE mood AS ENUM ('up', 'down');
CREATE DOMAIN positive AS int CHECK (VALUE > 0);
)SQL";
};

TEST_F(CatalogFilters, ExtensionMembersAreLeftOutInEveryCatalog)
{
    dumpcat::Settings settings;
    dumpcat::CatalogReader::Reading reading(nullptr, settings);
    const std::string plain = "x.oid >= 16384 AND NOT EXISTS (SELECT 1 FROM qx_catalog.qx_depend xd "
                              "WHERE xd.objid = x.oid AND xd.deptype = 'e')";
    for (const char *catalog : {"qx_class", "qx_type", "qx_proc"})
        same_rows(std::string("qx_catalog.") + catalog + " x", reading.user_object("x"), plain, "x.oid >= 16384");
}

TEST_F(CatalogFilters, IndexesOfKeysAreLeftOutAndOthersKept)
{
    dumpcat::Settings settings;
    dumpcat::CatalogReader::Reading reading(nullptr, settings);
    const std::string plain = "NOT EXISTS (SELECT 1 FROM qx_catalog.qx_constraint co WHERE co.conindid = i.indexrelid "
                              "AND co.contype IN ('p', 'u', 'x'))";
    same_rows("qx_catalog.qx_index i JOIN qx_catalog.qx_class x ON x.oid = i.indexrelid", reading.index_of_no_key(),
              plain, "i.indrelid >= 16384");
}

TEST_F(CatalogFilters, ArrayTypesAreLeftOutOfBaseTypes)
{
    dumpcat::Settings settings;
    dumpcat::CatalogReader::Reading reading(nullptr, settings);
    /* The reader's condition names its type t. */
    const std::string plain = "t.typtype = 'b' AND " + reading.user_object("t") +
                              " AND NOT EXISTS (SELECT 1 FROM qx_catalog.qx_type e WHERE e.typarray = t.oid)";
    same_rows("qx_catalog.qx_type x JOIN qx_catalog.qx_type t ON t.oid = x.oid", reading.user_base_type(), plain,
              "t.oid >= 16384");
    /* Some kept type has an element: the lookup by element does not leave out every type that has one. */
    EXPECT_NE(picked("qx_catalog.qx_type x JOIN qx_catalog.qx_type t ON t.oid = x.oid",
                     reading.user_base_type() + " AND t.typelem <> 0"),
              "none");
}

} // namespace
