// Facts about catalog relations that need no catalog lookup: fork names,
// the reserved prefix, shared relations, and the paths built for them.
#include "corvex.h"

#include "catalog/bootstrap_tables.h"
#include "catalog/catalog.h"
#include "catalog/qx_oids.h"
#include "storage/relfilenode.h"
#include "test_support.h"
#include "utils/rel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Calls the path, fork name, reserved name, schema and shared relation functions directly with
// literal OIDs and strings and compares what they return. Nothing is created on disk or looked up
// in a catalog; the one class row used is a zeroed struct filled in by hand. Expected errors are
// caught with catch_error and checked for SQLSTATE, message and hint.
TEST(CatalogPaths, EveryTablespaceKindWithAndWithoutBackend)
{
    ScratchContext scratch;
    struct Case {
        RelFileNode node;
        // -1 stands for no owning backend. Any other value adds a prefix to the file name: backend
        // 3 with node 16384 and the fsm fork gives t3_16384_fsm.
        int backend;
        ForkNumber fork;
        const char *path;
    };
    const Case cases[] = {
        {{DEFAULTTABLESPACE_OID, 5, 16384}, 3, FSM_FORKNUM, "base/5/t3_16384_fsm"},
        {{DEFAULTTABLESPACE_OID, 5, 16384}, -1, MAIN_FORKNUM, "base/5/16384"},
        {{DEFAULTTABLESPACE_OID, 5, 16384}, -1, INIT_FORKNUM, "base/5/16384_init"},
        /* Shared relations have no database and no owning backend in their names. */
        {{GLOBALTABLESPACE_OID, 0, 1262}, 7, MAIN_FORKNUM, "global/1262"},
        {{GLOBALTABLESPACE_OID, 0, 1262}, -1, VISIBILITYMAP_FORKNUM, "global/1262_vm"},
        {{16500, 5, 16384}, -1, MAIN_FORKNUM, "qx_tblspc/16500/QX_9.2_201204301/5/16384"},
        {{16500, 5, 16384}, 12, VISIBILITYMAP_FORKNUM, "qx_tblspc/16500/QX_9.2_201204301/5/t12_16384_vm"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(relpathbackend(c.node, c.backend, c.fork), c.path);

    // The database OID 5 is passed but does not appear in the result, because the global
    // tablespace has one directory for all databases.
    EXPECT_STREQ(GetDatabasePath(5, GLOBALTABLESPACE_OID), "global");
    EXPECT_STREQ(GetDatabasePath(5, DEFAULTTABLESPACE_OID), "base/5");
    EXPECT_STREQ(GetDatabasePath(5, 16500), "qx_tblspc/16500/QX_9.2_201204301/5");
}

TEST(CatalogForks, NamePrefixesAreMatchedOverTheForkNameOnly)
{
    struct Case {
        const char *text;
        // Characters matched, so a caller can go on behind them: "vm.1" gives 2 and leaves ".1".
        // "main" gives 0 because files of the main fork carry no suffix.
        int length;
        ForkNumber fork; /* unchanged (InvalidForkNumber) when none matches */
    };
    const Case cases[] = {
        {"fsm", 3, FSM_FORKNUM},     {"fsmfoo", 3, FSM_FORKNUM}, {"vm.1", 2, VISIBILITYMAP_FORKNUM},
        {"init", 4, INIT_FORKNUM},   {"main", 0, InvalidForkNumber}, {"fs", 0, InvalidForkNumber},
        {"", 0, InvalidForkNumber},
    };
    for (const Case &c : cases) {
        // Reset for each case, so that a value left by an earlier match cannot pass for an
        // untouched output.
        ForkNumber fork = InvalidForkNumber;
        EXPECT_EQ(forkname_chars(c.text, &fork), c.length) << c.text;
        EXPECT_EQ(fork, c.fork) << c.text;
        // The fork pointer is optional; with null the length comes back the same.
        EXPECT_EQ(forkname_chars(c.text, nullptr), c.length) << c.text;
    }
}

TEST(CatalogForks, ExactNamesAreForksAnythingElseIsAnError)
{
    EXPECT_EQ(forkname_to_number("main"), MAIN_FORKNUM);
    EXPECT_EQ(forkname_to_number("fsm"), FSM_FORKNUM);
    EXPECT_EQ(forkname_to_number("vm"), VISIBILITYMAP_FORKNUM);
    /* Accepted although the hint leaves it out. */
    EXPECT_EQ(forkname_to_number("init"), INIT_FORKNUM);

    // The whole string must match, case included: "fsmfoo", accepted as a prefix above, is refused
    // here, and so is "vm" with a trailing space.
    for (const char *bad : {"fsmfoo", "Main", "", "vm "}) {
        auto err = catch_error([&] { forkname_to_number(bad); });
        ASSERT_TRUE(err.has_value()) << bad;
        EXPECT_EQ(err->level, ERROR);
        EXPECT_EQ(err->sqlstate_text(), "22023");
        EXPECT_EQ(err->message, "invalid fork name");
        EXPECT_EQ(err->hint, "Valid fork names are \"main\", \"fsm\", and \"vm\".");
    }
}

TEST(CatalogNames, ReservedPrefixIsExactlyQxUnderscore)
{
    EXPECT_TRUE(IsReservedName("qx_"));
    EXPECT_TRUE(IsReservedName("qx_class"));
    EXPECT_FALSE(IsReservedName("qx"));
    EXPECT_FALSE(IsReservedName("Qx_class"));
    EXPECT_FALSE(IsReservedName("qxclass"));
    EXPECT_FALSE(IsReservedName(""));
}

TEST(CatalogNames, SystemAndToastSchemas)
{
    EXPECT_TRUE(IsSystemNamespace(QX_CATALOG_NAMESPACE));
    // The toast schema does not count as a system schema here, yet IsSystemClass below accepts
    // relations in either one.
    EXPECT_FALSE(IsSystemNamespace(QX_TOAST_NAMESPACE));
    EXPECT_FALSE(IsSystemNamespace(2200));
    EXPECT_TRUE(IsToastNamespace(QX_TOAST_NAMESPACE));
    EXPECT_FALSE(IsToastNamespace(QX_CATALOG_NAMESPACE));

    // Only relnamespace is filled in, as the answers checked below vary with the schema alone.
    FormData_qx_class row{};
    for (Oid nsp : {Oid(QX_CATALOG_NAMESPACE), Oid(QX_TOAST_NAMESPACE), Oid(2200)}) {
        row.relnamespace = nsp;
        EXPECT_EQ(IsSystemClass(1, &row), nsp != 2200) << nsp;
        EXPECT_EQ(IsToastClass(&row), nsp == QX_TOAST_NAMESPACE) << nsp;
    }
}

TEST(CatalogShared, ExactlyTheSharedCatalogsTheirIndexesAndToastTables)
{
    const Oid shared[] = {1136, 1213, 1214, 1260, 1261, 1262, 2396, 2964, 3592, 1137, 1232, 1233, 2397, 2671,
                          2672, 2676, 2677, 2694, 2695, 2697, 2965, 3593, 2698, 2846, 2847, 2966, 2967};
    for (Oid oid : shared)
        EXPECT_TRUE(IsSharedRelation(oid)) << oid;
    // The loop shows that every listed OID is accepted; equal lengths show that the table holds no
    // further ones.
    EXPECT_EQ(std::size(shared), std::size(SharedRelationOids));
    /* Neighbours of shared OIDs and ordinary catalogs are not shared. */
    for (Oid oid : {Oid(0), Oid(1135), Oid(1138), Oid(1259), Oid(1249), Oid(2699), Oid(2845), Oid(2968), Oid(3594),
                    Oid(16384)})
        EXPECT_FALSE(IsSharedRelation(oid)) << oid;
}

} // namespace
