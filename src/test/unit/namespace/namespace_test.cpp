// Name lookups along the search path over catalog heaps filled from the
// generated rows: the implicit qx_catalog, pushed override paths and their
// order, popping at the wrong level, and overrides left at transaction end.
#include "corvex.h"

#include "access/heapam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/elog.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

/* Two schemas off the default path (public is on it). */
constexpr Oid PublicNsp = 9301, OtherNsp = 9300, PublicShadow = 9311, OtherShadow = 9312;

std::vector<std::string> g_warnings;
void record_warning(ErrorData *edata)
{
    if (edata->level == WARNING)
        g_warnings.emplace_back(edata->message);
}

class NamespaceTest : public ::testing::Test {
  protected:
    void in_backend(const std::function<void()> &body) { check_in_template1(db_, body); }

    // Two relations named "shadow" in two schemas.
    static void put_shadows()
    {
        for (auto [nsp, oid] : {std::pair{PublicNsp, PublicShadow}, std::pair{OtherNsp, OtherShadow}})
            InsertCatalogRow(RelationRelationId,
                                            {{"relname", CatalogNameValue("shadow")},
                                             {"relnamespace", ObjectIdGetDatum(nsp)},
                                             {"relpersistence", CharGetDatum('p')},
                                             {"relkind", CharGetDatum('r')}},
                                            oid);
        CommandCounterIncrement();
    }

    static OverrideSearchPath *path(std::initializer_list<Oid> schemas, bool addCatalog)
    {
        OverrideSearchPath *p = palloc0_object<OverrideSearchPath>();
        for (Oid s : schemas)
            p->schemas = lappend_oid(p->schemas, s);
        p->addCatalog = addCatalog;
        return p;
    }

    static std::vector<Oid> oids(List *l)
    {
        std::vector<Oid> v;
        for (ListItem *c = list_head(l); c != nullptr; c = lnext(c))
            v.push_back(lfirst_oid(c));
        return v;
    }

    Template1 db_;
};

TEST_F(NamespaceTest, TheImplicitCatalogSchemaIsAlwaysSearched)
{
    in_backend([] {
        EXPECT_EQ(RelnameGetRelid("qx_type"), TypeRelationId);
        EXPECT_EQ(TypenameGetTypid("int4"), INT4OID);
        EXPECT_EQ(RelnameGetRelid("no_such_table"), InvalidOid);
        EXPECT_EQ(TypenameGetTypid("no_such_type"), InvalidOid);
        // Of the default path only public exists ("$user" names no schema): it is the creation schema.
        EXPECT_EQ(oids(fetch_search_path(true)), (std::vector<Oid>{QX_CATALOG_NAMESPACE, QX_PUBLIC_NAMESPACE}));
        EXPECT_EQ(oids(fetch_search_path(false)), std::vector<Oid>{QX_PUBLIC_NAMESPACE});
    });
}

TEST_F(NamespaceTest, AnOverrideSearchesItsSchemasInTheirOrder)
{
    in_backend([] {
        put_shadows();
        EXPECT_EQ(RelnameGetRelid("shadow"), InvalidOid);

        PushOverrideSearchPath(path({PublicNsp, OtherNsp}, true));
        EXPECT_EQ(RelnameGetRelid("shadow"), PublicShadow);
        EXPECT_EQ(RelnameGetRelid("qx_type"), TypeRelationId);
        EXPECT_EQ(oids(fetch_search_path(true)), (std::vector<Oid>{QX_CATALOG_NAMESPACE, PublicNsp, OtherNsp}));
        EXPECT_EQ(oids(fetch_search_path(false)), (std::vector<Oid>{PublicNsp, OtherNsp}));
        // What is saved of the active path pushes back to the same path.
        OverrideSearchPath *saved = CopyOverrideSearchPath(GetOverrideSearchPath(CurrentMemoryContext));
        EXPECT_TRUE(saved->addCatalog);
        EXPECT_FALSE(saved->addTemp);
        EXPECT_EQ(oids(saved->schemas), (std::vector<Oid>{PublicNsp, OtherNsp}));

        // A later push hides the earlier one; without the catalog flag qx_catalog is not searched.
        PushOverrideSearchPath(path({OtherNsp, PublicNsp}, false));
        EXPECT_EQ(RelnameGetRelid("shadow"), OtherShadow);
        EXPECT_EQ(RelnameGetRelid("qx_type"), InvalidOid);
        EXPECT_EQ(TypenameGetTypid("int4"), InvalidOid);
        PopOverrideSearchPath();
        EXPECT_EQ(RelnameGetRelid("shadow"), PublicShadow);

        PushOverrideSearchPath(saved);
        EXPECT_EQ(oids(fetch_search_path(true)), (std::vector<Oid>{QX_CATALOG_NAMESPACE, PublicNsp, OtherNsp}));
        PopOverrideSearchPath();
        PopOverrideSearchPath();
        EXPECT_EQ(RelnameGetRelid("shadow"), InvalidOid);
        EXPECT_EQ(RelnameGetRelid("qx_type"), TypeRelationId);
    });
}

TEST_F(NamespaceTest, PopMustMatchThePushLevel)
{
    in_backend([] {
        auto bogus = [] {
            auto err = catch_error([] { PopOverrideSearchPath(); });
            return err.has_value() && err->message == "bogus PopOverrideSearchPath call" &&
                   err->sqlstate_text() == "XX000";
        };
        EXPECT_TRUE(bogus()); // nothing pushed
        PushOverrideSearchPath(path({PublicNsp}, true));
        BeginInternalSubTransaction(nullptr);
        EXPECT_TRUE(bogus()); // pushed one level up
        RollbackAndReleaseCurrentSubTransaction();
        PopOverrideSearchPath();
    });
}

TEST_F(NamespaceTest, OverridesLeftAtTransactionEndArePoppedWithAWarningOnCommit)
{
    in_backend([] {
        put_shadows();
        emit_log_hook_type saved = emit_log_hook;
        g_warnings.clear();
        emit_log_hook = record_warning;

        // A subtransaction's leftover goes at its end; the outer push stays.
        PushOverrideSearchPath(path({OtherNsp}, true));
        BeginInternalSubTransaction(nullptr);
        PushOverrideSearchPath(path({PublicNsp}, true));
        ReleaseCurrentSubTransaction();
        EXPECT_EQ(g_warnings, std::vector<std::string>{"leaked override search path"});
        EXPECT_EQ(RelnameGetRelid("shadow"), OtherShadow);
        // Aborted: popped silently.
        BeginInternalSubTransaction(nullptr);
        PushOverrideSearchPath(path({PublicNsp}, true));
        RollbackAndReleaseCurrentSubTransaction();
        EXPECT_EQ(g_warnings.size(), 1u);
        EXPECT_EQ(RelnameGetRelid("shadow"), OtherShadow);

        // Commit with two entries left: one warning, and the next transaction has the base path.
        PushOverrideSearchPath(path({PublicNsp}, true));
        g_warnings.clear();
        CommitTransactionCommand();
        EXPECT_EQ(g_warnings, std::vector<std::string>{"leaked override search path"});
        StartTransactionCommand();
        EXPECT_EQ(RelnameGetRelid("shadow"), InvalidOid);
        auto err = catch_error([] { PopOverrideSearchPath(); });
        EXPECT_TRUE(err.has_value());

        // Abort: emptied without a warning.
        PushOverrideSearchPath(path({PublicNsp}, true));
        g_warnings.clear();
        AbortCurrentTransaction();
        EXPECT_TRUE(g_warnings.empty());
        StartTransactionCommand();
        EXPECT_EQ(RelnameGetRelid("shadow"), InvalidOid);
        emit_log_hook = saved;
    });
}

} // namespace
