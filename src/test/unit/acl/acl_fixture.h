// Roles and memberships for the privilege tests, added to template1's
// qx_authid and qx_auth_members inside each test's transaction (aborted
// afterwards), and small ACL builders.
#pragma once

#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/acl.h"
#include "utils/fmgrprotos.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace acltest {

// Fixed identifiers far above those the backend hands out, so that rows a test adds never meet them.
constexpr Oid JOE = 60390;      // inherits
constexpr Oid BOB = 60391;      // inherits, member of joe with admin option
constexpr Oid NOINH = 60392;    // does not inherit, member of joe
constexpr Oid ADMIN = 60393;    // superuser without rolcatupdate
constexpr Oid CAROL = 60394;    // inherits, member of noinh
constexpr Oid DAVE = 60395;     // inherits, member of bob without admin option
constexpr Oid CATUP = 60396;    // superuser with rolcatupdate
constexpr Oid ERIN = 60397;     // inherits, member of noinh with admin option
constexpr Oid QUOTED = 60398;   // the name a "b
constexpr Oid LONGNAME = 60399; // a 63-character name

inline const std::string long_name(63, 'n');

inline void insert_role(Oid oid, const char *name, bool inherit, bool super = false, bool catupdate = false)
{
    InsertCatalogRow(AuthIdRelationId,
                     {{"rolname", CatalogNameValue(name)},
                      {"rolinherit", BoolGetDatum(inherit)},
                      {"rolsuper", BoolGetDatum(super)},
                      {"rolcatupdate", BoolGetDatum(catupdate)},
                      {"rolconnlimit", Int32GetDatum(-1)}},
                     oid);
}

inline void insert_membership(Oid role, Oid member, bool admin)
{
    InsertCatalogRow(AuthMemRelationId, {{"roleid", ObjectIdGetDatum(role)},
                                         {"member", ObjectIdGetDatum(member)},
                                         {"grantor", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                                         {"admin_option", BoolGetDatum(admin)}});
}

// The roles above, visible to the next command.
inline void make_roles()
{
    insert_role(JOE, "joe", true);
    insert_role(BOB, "bob", true);
    insert_role(NOINH, "noinh", false);
    insert_role(ADMIN, "admin", true, true);
    insert_role(CAROL, "carol", true);
    insert_role(DAVE, "dave", true);
    insert_role(CATUP, "catup", true, true, true);
    insert_role(ERIN, "erin", true);
    insert_role(QUOTED, "a \"b", true);
    insert_role(LONGNAME, long_name.c_str(), true);
    insert_membership(JOE, BOB, true);
    insert_membership(JOE, NOINH, false);
    insert_membership(NOINH, CAROL, false);
    insert_membership(BOB, DAVE, false);
    insert_membership(NOINH, ERIN, true);
    CommandCounterIncrement();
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

// A suite of privilege tests sharing one booted template1.
template <typename Derived> class AclSuite : public Template1Suite<Derived> {
  protected:
    // The checks of body run in a template1 backend's transaction whose catalogs hold the roles above.
    static void in_backend(const std::function<void()> &body)
    {
        check_in_template1(*Template1Suite<Derived>::db_, [&] {
            make_roles();
            body();
        });
    }
};

} // namespace acltest
