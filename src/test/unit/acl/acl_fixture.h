// Roles and memberships for the privilege tests, inserted into the catalog
// fixture's qx_authid and qx_auth_members, and small ACL builders.
#pragma once

#include "corvex.h"

#include "access/heapam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "support/catalog_fixture.h"
#include "support/catalog_rows.h"
#include "test_support.h"
#include "utils/acl.h"
#include "utils/fmgrprotos.h"
#include "utils/syscache.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace acltest {

constexpr Oid JOE = 16390;    // inherits
constexpr Oid BOB = 16391;    // inherits, member of joe with admin option
constexpr Oid NOINH = 16392;  // does not inherit, member of joe
constexpr Oid ADMIN = 16393;  // superuser without rolcatupdate
constexpr Oid CAROL = 16394;  // inherits, member of noinh
constexpr Oid DAVE = 16395;   // inherits, member of bob without admin option
constexpr Oid CATUP = 16396;  // superuser with rolcatupdate
constexpr Oid ERIN = 16397;   // inherits, member of noinh with admin option
constexpr Oid QUOTED = 16398; // the name a "b
constexpr Oid LONGNAME = 16399; // a 63-character name

inline const std::string long_name(63, 'n');

inline void insert_role(CatalogFixture &cat, Oid oid, const char *name, bool inherit, bool super = false,
                        bool catupdate = false)
{
    simple_heap_insert(cat.rel(AuthIdRelationId),
                       cat.form_row(AuthIdRelationId,
                                    {{"rolname", CatalogNameDatum(name)},
                                     {"rolinherit", BoolGetDatum(inherit)},
                                     {"rolsuper", BoolGetDatum(super)},
                                     {"rolcatupdate", BoolGetDatum(catupdate)}},
                                    oid));
}

inline void insert_membership(CatalogFixture &cat, Oid role, Oid member, bool admin)
{
    simple_heap_insert(cat.rel(AuthMemRelationId),
                       cat.form_row(AuthMemRelationId,
                                    {{"roleid", ObjectIdGetDatum(role)},
                                     {"member", ObjectIdGetDatum(member)},
                                     {"grantor", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                                     {"admin_option", BoolGetDatum(admin)}}));
}

// The roles above, visible to the next command.
inline void make_roles(CatalogFixture &cat)
{
    insert_role(cat, JOE, "joe", true);
    insert_role(cat, BOB, "bob", true);
    insert_role(cat, NOINH, "noinh", false);
    insert_role(cat, ADMIN, "admin", true, true);
    insert_role(cat, CAROL, "carol", true);
    insert_role(cat, DAVE, "dave", true);
    insert_role(cat, CATUP, "catup", true, true, true);
    insert_role(cat, ERIN, "erin", true);
    insert_role(cat, QUOTED, "a \"b", true);
    insert_role(cat, LONGNAME, long_name.c_str(), true);
    insert_membership(cat, JOE, BOB, true);
    insert_membership(cat, JOE, NOINH, false);
    insert_membership(cat, NOINH, CAROL, false);
    insert_membership(cat, BOB, DAVE, false);
    insert_membership(cat, NOINH, ERIN, true);
    CommandCounterIncrement();
    initialize_acl();
}

inline Acl *make_acl(std::initializer_list<AclItem> items)
{
    Acl *acl = allocacl((int) items.size());
    int i = 0;
    for (const AclItem &item : items)
        ACL_DAT(acl)[i++] = item;
    return acl;
}

inline AclItem parse_item(const char *text)
{
    return *DatumGetAclItemP(DirectFunctionCall1(aclitemin, CStringGetDatum(text)));
}

inline std::string print_item(const AclItem &item)
{
    return DatumGetCString(DirectFunctionCall1(aclitemout, PointerGetDatum(&item)));
}

inline std::string print_acl(const Acl *acl)
{
    std::string out = "{";
    for (int i = 0; i < ACL_NUM(acl); i++)
        out += (i ? "," : "") + print_item(ACL_DAT(acl)[i]);
    return out + "}";
}

class AclTest : public ::testing::Test {
  protected:
    AclTest() { ShmemVariableCache->latestCompletedXid = 199; }

    // body runs in a transaction of a backend whose catalogs hold the roles above.
    void in_backend(const std::function<void(CatalogFixture &)> &body)
    {
        RunInCatalogBackend(cluster_.harness(), [&](CatalogFixture &cat) {
            make_roles(cat);
            body(cat);
        });
    }

    WalCluster cluster_;
};

} // namespace acltest
