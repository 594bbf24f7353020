// The qx_upgrade_support functions on a server in binary-upgrade mode: each
// set-next function fixes the identifier of the next object of its kind
// (once), and create_empty_extension records an extension without running
// its script.
#include "cluster_programs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace endtoend;

class UpgradeSupport : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        cluster_ = new Cluster();
        Outcome made = cluster_->mkcluster();
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        {
            std::ofstream hba(cluster_->root() + "/data/qx_hba.conf", std::ios::trunc);
            hba << "local all all trust\n";
        }
        Outcome started = cluster_->start("-b");
        ASSERT_EQ(started.status, 0) << started.out << started.err << cluster_->log();
        Session admin(cluster_->conninfo());
        ASSERT_EQ(admin.run("CREATE EXTENSION qx_upgrade_support"), "CREATE EXTENSION");
    }
    static void TearDownTestSuite()
    {
        delete cluster_;
        cluster_ = nullptr;
    }
    static inline Cluster *cluster_ = nullptr;
};

TEST_F(UpgradeSupport, PresetOidsGoToTheNextObjectOnce)
{
    Session s(cluster_->conninfo());
    struct Case {
        const char *presets;
        const char *create;
        const char *check;
        const char *expected;
    };
    const Case cases[] = {
        {"SELECT set_next_heap_qx_class_oid(900001), set_next_qx_type_oid(900002), set_next_array_qx_type_oid(900003)",
         "CREATE TABLE up_t (a int)",
         "SELECT c.oid::text || ' ' || c.reltype::text || ' ' || a.oid::text FROM qx_class c JOIN qx_type a ON a.typelem = c.reltype "
         "WHERE c.relname = 'up_t'",
         "900001 900002 900003"},
        // A preset TOAST table is made even for a table that would not need one.
        {"SELECT set_next_heap_qx_class_oid(900010), set_next_toast_qx_class_oid(900011), "
         "set_next_toast_qx_type_oid(900012), set_next_index_qx_class_oid(900013)",
         "CREATE TABLE up_small (a int)",
         "SELECT c.oid::text || ' ' || t.oid::text || ' ' || t.reltype::text || ' ' || t.reltoastidxid::text FROM qx_class c "
         "JOIN qx_class t ON t.oid = c.reltoastrelid WHERE c.relname = 'up_small'",
         "900010 900011 900012 900013"},
        {"SELECT set_next_index_qx_class_oid(900020)", "CREATE INDEX up_i ON up_t (a)",
         "SELECT oid FROM qx_class WHERE relname = 'up_i'", "900020"},
        {"SELECT set_next_qx_enum_oid(900030)", "ALTER TYPE up_e ADD VALUE 'x'",
         "SELECT oid FROM qx_enum WHERE enumlabel = 'x'", "900030"},
        {"SELECT set_next_qx_authid_oid(900040)", "CREATE ROLE up_r",
         "SELECT oid FROM qx_authid WHERE rolname = 'up_r'", "900040"},
    };
    ASSERT_EQ(s.run("CREATE TYPE up_e AS ENUM ()"), "CREATE TYPE");
    for (const Case &c : cases) {
        ASSERT_NE(s.run(c.presets).rfind("ERROR", 0), 0u) << c.presets;
        ASSERT_EQ(s.run(c.create).rfind("ERROR", 0), std::string::npos) << c.create;
        EXPECT_EQ(s.run(c.check), c.expected) << c.create;
    }
    // Each preset was used once: the next table takes a new identifier, with no TOAST table forced.
    ASSERT_EQ(s.run("CREATE TABLE up_next (a int)"), "CREATE TABLE");
    EXPECT_EQ(s.run("SELECT oid < 900000 AND reltype < 900000 AND reltoastrelid = 0 FROM qx_class "
                    "WHERE relname = 'up_next'"),
              "t");
}

TEST_F(UpgradeSupport, EmptyExtensionIsRecordedWithoutItsScript)
{
    Session s(cluster_->conninfo());
    EXPECT_EQ(s.run("SELECT create_empty_extension('strfuzzy', 'public', true, '1.0', NULL, NULL, "
                    "ARRAY['qx_upgrade_support'])"),
              "");
    EXPECT_EQ(s.run("SELECT extversion || ' ' || extrelocatable::text || ' ' || (extconfig IS NULL)::text || ' ' || "
                    "(extcondition IS NULL)::text FROM qx_extension WHERE extname = 'strfuzzy'"),
              "1.0 true true true");
    // The script did not run: none of its functions exists.
    EXPECT_EQ(s.run("SELECT count(*) FROM qx_proc WHERE proname = 'levenshtein'"), "0");
    // The required extension is a dependency.
    EXPECT_EQ(s.run("SELECT count(*) FROM qx_depend d JOIN qx_extension e ON d.objid = e.oid "
                    "JOIN qx_extension r ON d.refobjid = r.oid WHERE e.extname = 'strfuzzy' "
                    "AND r.extname = 'qx_upgrade_support' AND d.deptype = 'n'"),
              "1");
    // Unknown required extensions and schemas are the server's lookup errors.
    EXPECT_EQ(s.run("SELECT create_empty_extension('cryptpass', 'public', true, '1.0', NULL, NULL, ARRAY['nosuch'])"),
              "ERROR 42704");
    EXPECT_EQ(s.run("SELECT create_empty_extension('cryptpass', 'nosuch', true, '1.0', NULL, NULL, NULL)"),
              "ERROR 3F000");
    EXPECT_EQ(s.run("SELECT create_empty_extension(NULL, 'public', true, '1.0', NULL, NULL, NULL)"), "ERROR 22004");
    EXPECT_EQ(s.run("SELECT count(*) FROM qx_extension WHERE extname = 'cryptpass'"), "0");
}

} // namespace
