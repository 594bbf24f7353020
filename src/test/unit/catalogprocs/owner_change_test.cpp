// Owner changes on real catalogs: REASSIGN OWNED over a role's objects of
// this database (text-search dictionaries and configurations, large
// objects, default privileges left alone), and the checks a non-superuser
// meets in ALTER TEXT SEARCH DICTIONARY / CONFIGURATION ... OWNER TO.
#include "catalogprocs/catalogprocs_support.h"

#include "access/genam.h"
#include "catalog/dependency.h"
#include "catalog/namespace.h"
#include "commands/tsearchcmds.h"
#include "nodes/value.h"
#include "support/template1_backend.h"
#include "support/shdepend_rows.h"
#include "support/template1_checks.h"
#include "utils/acl.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int Anum_objowner = Anum_qx_ts_dict_dictowner;
static_assert(Anum_qx_ts_config_cfgowner == Anum_objowner);

class OwnerChangeTest : public Template1Suite<OwnerChangeTest> {};

List *qualified(const char *schema, const char *name)
{
    return list_make2(makeString(pstrdup(schema)), makeString(pstrdup(name)));
}

// The columns of the two owned kinds, and of the template or parser each names.
struct OwnedCatalog {
    Oid catalog;
    const char *name, *nsp, *owner, *support;
    Oid supportCatalog;
    const char *supportName, *supportNsp;
};

constexpr OwnedCatalog Dictionary{TSDictionaryRelationId, "dictname", "dictnamespace", "dictowner",
                                  "dicttemplate",         TSTemplateRelationId, "tmplname", "tmplnamespace"};
constexpr OwnedCatalog Configuration{TSConfigRelationId, "cfgname", "cfgnamespace", "cfgowner",
                                     "cfgparser",        TSParserRelationId, "prsname", "prsnamespace"};

// The template or parser of the kind in nsp; owner changes never call its functions.
Oid make_support(const OwnedCatalog &k, Oid nsp)
{
    Oid oid = InsertCatalogRow(k.supportCatalog, {{k.supportName, CatalogNameValue("support")},
                                                  {k.supportNsp, ObjectIdGetDatum(nsp)}});
    CommandCounterIncrement();
    return oid;
}

// A dictionary or configuration row owned by owner, with its owner dependency, as CREATE makes it.
Oid make_owned(const OwnedCatalog &k, const char *name, Oid nsp, Oid owner, Oid support)
{
    Oid oid = InsertCatalogRow(k.catalog, {{k.name, CatalogNameValue(name)},
                                           {k.nsp, ObjectIdGetDatum(nsp)},
                                           {k.owner, ObjectIdGetDatum(owner)},
                                           {k.support, ObjectIdGetDatum(support)}});
    recordDependencyOnOwner(k.catalog, oid, owner);
    CommandCounterIncrement();
    return oid;
}

// A qx_shdepend row of the given database, kind and referenced role.
void shdep_row(Oid dbid, Oid classid, Oid objid, Oid role, char kind)
{
    InsertCatalogRow(SharedDependRelationId, {{"dbid", ObjectIdGetDatum(dbid)},
                                              {"classid", ObjectIdGetDatum(classid)},
                                              {"objid", ObjectIdGetDatum(objid)},
                                              {"refclassid", ObjectIdGetDatum(AuthIdRelationId)},
                                              {"refobjid", ObjectIdGetDatum(role)},
                                              {"deptype", CharGetDatum(kind)}});
    CommandCounterIncrement();
}

// The role name in the owner column of a dictionary or configuration.
std::string owner_of(int oidCache, Oid objid)
{
    HeapTuple tup = SearchSysCache1(oidCache, ObjectIdGetDatum(objid));
    if (tup == nullptr)
        return "no row";
    bool isnull;
    Oid owner = DatumGetObjectId(SysCacheGetAttr(oidCache, tup, Anum_objowner, &isnull));
    ReleaseSysCache(tup);
    return RoleNameOf(owner);
}

void make_member(Oid member, Oid role)
{
    InsertCatalogRow(AuthMemRelationId, {{"roleid", ObjectIdGetDatum(role)},
                                         {"member", ObjectIdGetDatum(member)},
                                         {"grantor", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)}});
    CommandCounterIncrement();
}

// Sets a schema's ACL to the items (grantee, grantor, privileges).
void set_schema_acl(Oid nsp, std::vector<AclItem> items)
{
    Acl *acl = allocacl((int) items.size());
    for (size_t i = 0; i < items.size(); i++)
        ACL_DAT(acl)[i] = items[i];
    Relation rel = heap_open(NamespaceRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy1(NAMESPACE_BY_OID, ObjectIdGetDatum(nsp));
    TupleDesc desc = RelationGetDescr(rel);
    std::vector<Datum> values(desc->natts);
    std::vector<char> nulls(desc->natts, 0), replace(desc->natts, 0);
    values[desc->natts - 1] = PointerGetDatum(acl); // nspacl, the last column
    replace[desc->natts - 1] = 1;
    HeapTuple newtup = heap_modify_tuple(tup, desc, values.data(), reinterpret_cast<bool *>(nulls.data()),
                                         reinterpret_cast<bool *>(replace.data()));
    simple_heap_update(rel, &newtup->t_self, newtup);
    CatalogUpdateIndexes(rel, newtup);
    heap_close(rel, RowExclusiveLock);
    CommandCounterIncrement();
}

// The call as role, then back to the superuser.
std::string as_role(Oid role, const std::function<void()> &fn)
{
    become_role(role);
    std::string line = attempt_sub(fn);
    become_role(BOOTSTRAP_SUPERUSERID);
    return line;
}

TEST_F(OwnerChangeTest, ReassignOwnedGivesDictionariesAndConfigurationsToTheNewRole)
{
    std::vector<std::string> lines = db_->run([] {
        Oid alice = make_role("alice");
        Oid bob = make_role("bob");
        Oid nsp = make_schema("s");
        Oid tmpl = make_support(Dictionary, nsp);
        Oid prs = make_support(Configuration, nsp);
        Oid dict = make_owned(Dictionary, "d", nsp, alice, tmpl);
        Oid cfg = make_owned(Configuration, "c", nsp, alice, prs);
        // bob's privilege row goes once ownership implies it; other owners' objects stay.
        shdep_row(MyDatabaseId, TSDictionaryRelationId, dict, bob, 'a');
        Oid carols = make_owned(Dictionary, "other", nsp, make_role("carol"), tmpl);
        // Default privileges are left for DROP OWNED; another database's and shared objects are not this one's.
        shdep_row(MyDatabaseId, DefaultAclRelationId, 40001, alice, 'o');
        Oid elsewhere = InsertCatalogRow(DatabaseRelationId, {{"datname", CatalogNameValue("elsewhere")}});
        shdep_row(elsewhere, TSDictionaryRelationId, 40002, alice, 'o');
        shdep_row(InvalidOid, DatabaseRelationId, elsewhere, alice, 'o');

        std::vector<std::string> out;
        out.push_back(attempt_sub([&] { shdepReassignOwned(list_make1_oid(alice), bob); }));
        CommandCounterIncrement();
        out.push_back(owner_of(TSDICT_BY_OID, dict) + " " + owner_of(TSCONFIG_BY_OID, cfg) + " " +
                      owner_of(TSDICT_BY_OID, carols));
        out.push_back("[" + SharedDependencyRowsOf(MyDatabaseId, TSDictionaryRelationId, dict) + "]");
        out.push_back("[" + SharedDependencyRowsOf(MyDatabaseId, TSConfigRelationId, cfg) + "]");
        out.push_back("[" + SharedDependencyRowsOf(MyDatabaseId, TSDictionaryRelationId, carols) + "]");
        out.push_back("[" + SharedDependencyRowsOf(MyDatabaseId, DefaultAclRelationId, 40001) + "]");
        out.push_back("[" + SharedDependencyRowsOf(elsewhere, TSDictionaryRelationId, 40002) + "]");
        out.push_back("[" + SharedDependencyRowsOf(InvalidOid, DatabaseRelationId, elsewhere) + "]");
        // Reassigning to the owner itself changes nothing.
        out.push_back(attempt_sub([&] { shdepReassignOwned(list_make1_oid(bob), bob); }));
        out.push_back(owner_of(TSDICT_BY_OID, dict) + " [" + SharedDependencyRowsOf(MyDatabaseId, TSDictionaryRelationId, dict) + "]");
        return out;
    });
    const std::vector<std::string> expected = {
        "ok", "bob bob carol", "[o:bob ]", "[o:bob ]", "[o:carol ]", "[o:alice ]", "[o:alice ]", "[o:alice ]",
        "ok", "bob [o:bob ]",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(OwnerChangeTest, ReassignOwnedRefusesPinnedRolesAndUnknownCatalogs)
{
    std::vector<std::string> lines = db_->run([] {
        Oid alice = make_role("alice");
        Oid bob = make_role("bob");
        Oid pinned = make_role("pinned");
        InsertCatalogRow(SharedDependRelationId, {{"refclassid", ObjectIdGetDatum(AuthIdRelationId)},
                                                  {"refobjid", ObjectIdGetDatum(pinned)},
                                                  {"deptype", CharGetDatum('p')}});
        CommandCounterIncrement();
        Oid nsp = make_schema("s");
        Oid dict = make_owned(Dictionary, "d", nsp, alice, make_support(Dictionary, nsp));
        // An owner row of a catalog without an owner change.
        shdep_row(MyDatabaseId, 1234567, 1, alice, 'o');
        std::vector<std::string> out;
        out.push_back(attempt_sub([&] { shdepReassignOwned(list_make1_oid(pinned), bob); }));
        out.push_back(attempt_sub([&] { shdepReassignOwned(list_make1_oid(alice), bob); }));
        // A server's owner moves as the other kinds' do.
        Oid carol = make_role("carol");
        Oid server = InsertCatalogRow(ForeignServerRelationId, {{"srvname", CatalogNameValue("srv")},
                                                                {"srvowner", ObjectIdGetDatum(carol)}});
        CommandCounterIncrement();
        shdep_row(MyDatabaseId, ForeignServerRelationId, server, carol, 'o');
        out.push_back(attempt_sub([&] { shdepReassignOwned(list_make1_oid(carol), bob); }));
        // The failed statement changed nothing.
        out.push_back(owner_of(TSDICT_BY_OID, dict) + " [" + SharedDependencyRowsOf(MyDatabaseId, TSDictionaryRelationId, dict) + "]");
        return out;
    });
    const std::vector<std::string> expected = {
        "2BP01 cannot reassign ownership of objects owned by role pinned because they are required by the database "
        "system / ",
        "XX000 unexpected classid 1234567 / ",
        "ok",
        "alice [o:alice ]",
    };
    EXPECT_EQ(lines, expected);
}

// One owner change of a dictionary or a configuration by name.
struct OwnerKind {
    const char *kind;
    int oidCache;
    void (*alter)(List *, Oid);
    const OwnedCatalog &owned;
};

TEST_F(OwnerChangeTest, ANonSuperuserMustOwnBeAMemberOfTheNewOwnerWhoMustCreateInTheSchema)
{
    const OwnerKind kinds[] = {
        {"dictionary", TSDICT_BY_OID, AlterTSDictionaryOwner, Dictionary},
        {"configuration", TSCONFIG_BY_OID, AlterTSConfigurationOwner, Configuration},
    };
    std::vector<std::string> lines = db_->run([&] {
        Oid alice = make_role("alice");
        Oid bob = make_role("bob");
        Oid carol = make_role("carol");
        Oid dave = make_role("dave");
        make_member(alice, bob);
        make_member(alice, dave);
        // Everyone may look into both schemas; alice may create in s (she owns it), bob and dave may not;
        // bob owns b.
        Oid s = NamespaceCreate("s", alice, false);
        Oid b = NamespaceCreate("b", bob, false);
        CommandCounterIncrement();
        set_schema_acl(s, {{ACL_ID_PUBLIC, alice, ACL_USAGE}, {alice, alice, ACL_USAGE | ACL_CREATE}});
        set_schema_acl(b, {{ACL_ID_PUBLIC, bob, ACL_USAGE}, {bob, bob, ACL_USAGE | ACL_CREATE}});
        std::vector<std::string> out;
        for (const OwnerKind &k : kinds) {
            Oid support = make_support(k.owned, s);
            Oid in_s = make_owned(k.owned, "x", s, alice, support);
            Oid in_b = make_owned(k.owned, "y", b, alice, support);
            out.push_back(k.kind);
            // Not the owner.
            out.push_back(as_role(carol, [&] { k.alter(qualified("s", "x"), carol); }));
            // The owner, not a member of carol.
            out.push_back(as_role(alice, [&] { k.alter(qualified("s", "x"), carol); }));
            // A member of dave, but dave cannot create in s (alice could).
            out.push_back(as_role(alice, [&] { k.alter(qualified("s", "x"), dave); }));
            out.push_back(owner_of(k.oidCache, in_s));
            // A member of bob, who owns schema b.
            out.push_back(as_role(alice, [&] { k.alter(qualified("b", "y"), bob); }));
            out.push_back(owner_of(k.oidCache, in_b) + " [" + SharedDependencyRowsOf(MyDatabaseId, k.owned.catalog, in_b) + "]");
            // Already bob's: nothing is checked, even for someone who could not change it.
            out.push_back(as_role(carol, [&] { k.alter(qualified("b", "y"), bob); }));
            // A superuser needs none of it.
            out.push_back(attempt_sub([&] { k.alter(qualified("s", "x"), carol); }));
            out.push_back(owner_of(k.oidCache, in_s) + " [" + SharedDependencyRowsOf(MyDatabaseId, k.owned.catalog, in_s) + "]");
            out.push_back(attempt_sub([&] { k.alter(qualified("s", "nope"), carol); }));
        }
        return out;
    });
    const std::vector<std::string> expected = {
        "dictionary",
        "42501 must be owner of text search dictionary s.x / ",
        "42501 must be member of role \"carol\" / ",
        "42501 permission denied for schema s / ",
        "alice",
        "ok",
        "bob [o:bob ]",
        "ok",
        "ok",
        "carol [o:carol ]",
        "42704 text search dictionary \"s.nope\" does not exist / ",
        "configuration",
        "42501 must be owner of text search configuration s.x / ",
        "42501 must be member of role \"carol\" / ",
        "42501 permission denied for schema s / ",
        "alice",
        "ok",
        "bob [o:bob ]",
        "ok",
        "ok",
        "carol [o:carol ]",
        "42704 text search configuration \"s.nope\" does not exist / ",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(OwnerChangeTest, TheByIdentifierFormsNameTheQualifiedObjectAndRefuseAMissingOne)
{
    std::vector<std::string> lines = db_->run([] {
        Oid alice = make_role("alice");
        Oid carol = make_role("carol");
        Oid nsp = make_schema("s");
        Oid dict = make_owned(Dictionary, "d", nsp, alice, make_support(Dictionary, nsp));
        Oid cfg = make_owned(Configuration, "c", nsp, alice, make_support(Configuration, nsp));
        std::vector<std::string> out;
        out.push_back(as_role(carol, [&] { AlterTSDictionaryOwner_oid(dict, carol); }));
        out.push_back(as_role(carol, [&] { AlterTSConfigurationOwner_oid(cfg, carol); }));
        out.push_back(attempt_sub([&] { AlterTSDictionaryOwner_oid(987654, carol); }));
        out.push_back(attempt_sub([&] { AlterTSConfigurationOwner_oid(987654, carol); }));
        return out;
    });
    const std::vector<std::string> expected = {
        "42501 must be owner of text search dictionary s.d / ",
        "42501 must be owner of text search configuration s.c / ",
        "XX000 cache lookup failed for text search dictionary 987654 / ",
        "XX000 cache lookup failed for text search configuration 987654 / ",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
