// Privilege masks and ownership checks of the kinds beyond relations,
// databases, functions, schemas and types: languages, tablespaces,
// foreign-data wrappers and servers, large objects (read without a cache),
// and the ownership checks of the schema-resident kinds, with the default
// ACL each kind stands for and the error each gives for a missing row.
#include "acl/acl_fixture.h"

#include "utils/snapmgr.h"

using namespace acltest;

namespace {

// Puts rows owned by joe straight into the catalogs and asks the mask, aclcheck and ownercheck
// functions about them as different roles. Each test body runs through with_objects, which calls
// make_objects first, so these OIDs have rows by the time a check uses them. The expected answers
// turn on how a role stands to joe: bob and dave inherit from him, noinh is a member without
// inheriting, carol reaches him only through noinh, and admin is a superuser. OID 99999 plays the
// missing object throughout.
constexpr Oid LANG = 60600, FDW = 60601, SERVER = 60602, LOBJ = 60603, EXT = 60604, SPC = 60605, OPER = 60606,
              OPCLASS = 60607, OPFAMILY = 60608;

// Where a row names no ACL column, the mask functions fall back on the kind's default for owner
// joe. That is why the tablespace, wrapper and server cases below expect the full privilege for
// joe's side and 0 for carol.
void make_objects()
{
    // Joe's objects: a language granting USAGE to bob alone, a wrapper and a server with default ACLs, a large
    // object whose ACL gives carol SELECT, an extension, and a tablespace with a default ACL.
    InsertCatalogRow(LanguageRelationId,
                     {{"lanname", CatalogNameValue("pl")},
                      {"lanowner", ObjectIdGetDatum(JOE)},
                      {"lanacl", PointerGetDatum(make_acl({AclItem{BOB, JOE, ACL_USAGE}}))}},
                     LANG);
    InsertCatalogRow(ForeignDataWrapperRelationId,
                     {{"fdwname", CatalogNameValue("w")}, {"fdwowner", ObjectIdGetDatum(JOE)}}, FDW);
    InsertCatalogRow(ForeignServerRelationId,
                     {{"srvname", CatalogNameValue("s")},
                      {"srvowner", ObjectIdGetDatum(JOE)},
                      {"srvfdw", ObjectIdGetDatum(FDW)}},
                     SERVER);
    // The single item is carol's, granted by joe. Adding an item for joe here would change the
    // "own large object" case and bob's refused UPDATE.
    InsertCatalogRow(LargeObjectMetadataRelationId,
                     {{"lomowner", ObjectIdGetDatum(JOE)},
                      {"lomacl", PointerGetDatum(make_acl({AclItem{CAROL, JOE, ACL_SELECT}}))}},
                     LOBJ);
    InsertCatalogRow(ExtensionRelationId,
                     {{"extname", CatalogNameValue("e")}, {"extowner", ObjectIdGetDatum(JOE)}}, EXT);
    InsertCatalogRow(TableSpaceRelationId, {{"spcname", CatalogNameValue("t")}, {"spcowner", ObjectIdGetDatum(JOE)}},
                     SPC);
    InsertCatalogRow(OperatorRelationId,
                     {{"oprname", CatalogNameValue("===")},
                      {"oprowner", ObjectIdGetDatum(JOE)},
                      {"oprkind", CharGetDatum('b')}},
                     OPER);
    // This catalog and the next are given by number; the opc and opf column names show them to be
    // those of operator classes and operator families.
    InsertCatalogRow(2616, {{"opcname", CatalogNameValue("c")}, {"opcowner", ObjectIdGetDatum(JOE)}}, OPCLASS);
    InsertCatalogRow(2753, {{"opfname", CatalogNameValue("f")}, {"opfowner", ObjectIdGetDatum(JOE)}}, OPFAMILY);
    // Makes the rows above visible to later lookups in the same transaction. Without it the checks
    // would report the objects as missing. One increment at the end covers all the inserts.
    CommandCounterIncrement();
}

class ObjectKindsTest : public AclSuite<ObjectKindsTest> {
  protected:
    // The rows are made in the same callback as the body, so the body sees them. The lambda holds
    // body by reference, which requires in_backend to finish running it before returning.
    static void with_objects(const std::function<void()> &body)
    {
        in_backend([&] {
            make_objects();
            body();
        });
    }
};

// With ACLMASK_ALL a mask function returns exactly those requested bits that the role holds, so
// the expected value is a subset of the request and 0 means nothing is held.
TEST_F(ObjectKindsTest, MasksReadTheAclOrTheKindsDefault)
{
    with_objects([] {
        struct Case {
            const char *what;
            // Fixes everything but the role, so that functions with different parameters, such as
            // the large object one with its snapshot, fit in one table.
            std::function<AclMode(Oid)> mask;
            Oid role;
            AclMode expected;
        } cases[] = {
            // The built-in sql language has no ACL: its default gives USAGE to everybody.
            {"sql language", [](Oid r) { return qx_language_aclmask(14, r, ACL_USAGE, ACLMASK_ALL); }, CAROL, ACL_USAGE},
            {"granted language", [](Oid r) { return qx_language_aclmask(LANG, r, ACL_USAGE, ACLMASK_ALL); }, BOB,
             ACL_USAGE},
            {"language not granted", [](Oid r) { return qx_language_aclmask(LANG, r, ACL_USAGE, ACLMASK_ALL); },
             CAROL, 0},
            // A tablespace's default: the owner alone.
            {"default tablespace", [](Oid r) { return qx_tablespace_aclmask(1663, r, ACL_CREATE, ACLMASK_ALL); },
             CAROL, 0},
            {"own tablespace", [](Oid r) { return qx_tablespace_aclmask(SPC, r, ACL_CREATE, ACLMASK_ALL); }, JOE,
             ACL_CREATE},
            {"member of owner", [](Oid r) { return qx_tablespace_aclmask(SPC, r, ACL_CREATE, ACLMASK_ALL); }, BOB,
             ACL_CREATE},
            {"non-inheriting member", [](Oid r) { return qx_tablespace_aclmask(SPC, r, ACL_CREATE, ACLMASK_ALL); },
             NOINH, 0},
            {"wrapper", [](Oid r) { return qx_foreign_data_wrapper_aclmask(FDW, r, ACL_USAGE, ACLMASK_ALL); }, CAROL,
             0},
            {"own wrapper", [](Oid r) { return qx_foreign_data_wrapper_aclmask(FDW, r, ACL_USAGE, ACLMASK_ALL); },
             JOE, ACL_USAGE},
            {"server", [](Oid r) { return qx_foreign_server_aclmask(SERVER, r, ACL_USAGE, ACLMASK_ALL); }, CAROL, 0},
            {"own server", [](Oid r) { return qx_foreign_server_aclmask(SERVER, r, ACL_USAGE, ACLMASK_ALL); }, DAVE,
             ACL_USAGE},
            {"large object granted", [](Oid r) {
                 // Asks for two bits to show a partial answer: carol's item has SELECT only, so
                 // SELECT | UPDATE comes back as ACL_SELECT.
                 return qx_largeobject_aclmask_snapshot(LOBJ, r, ACL_SELECT | ACL_UPDATE, ACLMASK_ALL, SnapshotNow);
             },
             CAROL, ACL_SELECT},
            // An explicit ACL without the owner's item leaves the owner nothing.
            {"own large object", [](Oid r) {
                 return qx_largeobject_aclmask_snapshot(LOBJ, r, ACL_SELECT | ACL_UPDATE, ACLMASK_ALL, SnapshotNow);
             },
             JOE, 0},
            {"superuser on a missing tablespace", [](Oid r) { return qx_tablespace_aclmask(99999, r, ACL_CREATE, ACLMASK_ALL); },
             ADMIN, ACL_CREATE},
        };
        // The last case has no row at all: admin gets the whole requested mask because the
        // superuser test comes before the lookup. The same call as carol raises an error in
        // MissingRowsOfTheMaskFunctions.
        for (const Case &c : cases)
            EXPECT_EQ(c.mask(c.role), c.expected) << c.what;

        // The dispatcher reaches the same masks, and refuses kinds without one.
        EXPECT_EQ(qx_aclmask(ACL_KIND_LANGUAGE, LANG, 0, BOB, ACL_USAGE, ACLMASK_ANY), ACL_USAGE);
        // Carol holds SELECT on this object but not UPDATE, so even ACLMASK_ANY finds no bit to
        // return.
        EXPECT_EQ(qx_aclmask(ACL_KIND_LARGEOBJECT, LOBJ, 0, CAROL, ACL_UPDATE, ACLMASK_ANY), 0u);
        EXPECT_EQ(qx_aclmask(ACL_KIND_TABLESPACE, SPC, 0, JOE, ACL_CREATE, ACLMASK_ANY), ACL_CREATE);
        EXPECT_EQ(qx_aclmask(ACL_KIND_FOREIGN_DATA_WRAPPER, FDW, 0, JOE, ACL_USAGE, ACLMASK_ANY), ACL_USAGE);
        EXPECT_EQ(qx_aclmask(ACL_KIND_FOREIGN_SERVER, SERVER, 0, CAROL, ACL_USAGE, ACLMASK_ANY), 0u);
        // Operators have an owner but no ACL, so the dispatcher has no mask function for them. The
        // 5 in the message is the numeric value of ACL_KIND_OPER, and renumbering the kinds would
        // change the text.
        auto err = catch_error([] { qx_aclmask(ACL_KIND_OPER, 1, 0, CAROL, ACL_USAGE, ACLMASK_ANY); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "unrecognized objkind: 5");

        // The aclcheck functions report a refusal as a return value, not as an error.
        EXPECT_EQ(qx_language_aclcheck(LANG, CAROL, ACL_USAGE), ACLCHECK_NO_PRIV);
        EXPECT_EQ(qx_tablespace_aclcheck(SPC, BOB, ACL_CREATE), ACLCHECK_OK);
        EXPECT_EQ(qx_foreign_data_wrapper_aclcheck(FDW, CAROL, ACL_USAGE), ACLCHECK_NO_PRIV);
        EXPECT_EQ(qx_foreign_server_aclcheck(SERVER, JOE, ACL_USAGE), ACLCHECK_OK);
        EXPECT_EQ(qx_largeobject_aclcheck_snapshot(LOBJ, CAROL, ACL_SELECT, SnapshotNow), ACLCHECK_OK);
        // Bob inherits what joe holds, but the explicit ACL has no item for joe, so there is
        // nothing to inherit.
        EXPECT_EQ(qx_largeobject_aclcheck_snapshot(LOBJ, BOB, ACL_UPDATE, SnapshotNow), ACLCHECK_NO_PRIV);
        // Membership runs from carol to noinh and not back, so carol's SELECT does not reach
        // noinh.
        EXPECT_EQ(qx_largeobject_aclcheck_snapshot(LOBJ, NOINH, ACL_SELECT, SnapshotNow), ACLCHECK_NO_PRIV);
    });
}

TEST_F(ObjectKindsTest, OwnershipChecksAndTheirMissingRows)
{
    with_objects([] {
        struct Case {
            const char *what;
            // A plain function pointer is enough, as all ownership checks take the object and then
            // the role.
            bool (*check)(Oid, Oid);
            // InvalidOid marks a kind with no object to try; only its missing-row error and the
            // superuser answer are tested.
            Oid present; // owned by the bootstrap superuser unless joe's
            // The answer expected for both joe and bob.
            bool joes;
            const char *missing;
            // The code depends on the function as well as the kind: a missing language gives 42883
            // here but 42704 from qx_language_aclmask.
            const char *sqlstate;
        } cases[] = {
            {"operator", qx_oper_ownercheck, 8010, false, "operator with OID 99999 does not exist", "42883"},
            {"joe's operator", qx_oper_ownercheck, OPER, true, "operator with OID 99999 does not exist", "42883"},
            {"language", qx_language_ownercheck, LANG, true, "language with OID 99999 does not exist", "42883"},
            {"large object", qx_largeobject_ownercheck, LOBJ, true, "large object 99999 does not exist", "42704"},
            {"schema", qx_namespace_ownercheck, QX_CATALOG_NAMESPACE, false, "schema with OID 99999 does not exist",
             "3F000"},
            {"tablespace", qx_tablespace_ownercheck, SPC, true, "tablespace with OID 99999 does not exist", "42704"},
            {"opclass", qx_opclass_ownercheck, 1978, false, "operator class with OID 99999 does not exist", "42704"},
            {"joe's opclass", qx_opclass_ownercheck, OPCLASS, true, "operator class with OID 99999 does not exist",
             "42704"},
            {"joe's opfamily", qx_opfamily_ownercheck, OPFAMILY, true, "operator family with OID 99999 does not exist",
             "42704"},
            {"opfamily", qx_opfamily_ownercheck, 1976, false, "operator family with OID 99999 does not exist",
             "42704"},
            {"ts dict", qx_ts_dict_ownercheck, InvalidOid, false, "text search dictionary with OID 99999 does not exist",
             "42704"},
            {"ts config", qx_ts_config_ownercheck, InvalidOid, false,
             "text search configuration with OID 99999 does not exist", "42704"},
            {"wrapper", qx_foreign_data_wrapper_ownercheck, FDW, true,
             "foreign-data wrapper with OID 99999 does not exist", "42704"},
            {"server", qx_foreign_server_ownercheck, SERVER, true, "foreign server with OID 99999 does not exist",
             "42704"},
            {"collation", qx_collation_ownercheck, 950, false, "collation with OID 99999 does not exist", "42704"},
            {"conversion", qx_conversion_ownercheck, InvalidOid, false, "conversion with OID 99999 does not exist",
             "42704"},
            {"extension", qx_extension_ownercheck, EXT, true, "extension with OID 99999 does not exist", "42704"},
        };
        for (const Case &c : cases) {
            if (OidIsValid(c.present)) {
                EXPECT_EQ(c.check(c.present, JOE), c.joes) << c.what;
                // Through inheriting membership in joe, not without inheritance.
                EXPECT_EQ(c.check(c.present, BOB), c.joes) << c.what;
                // Noinh is a member of joe but does not inherit, so the answer is false for joe's
                // objects as well as for the superuser's.
                EXPECT_FALSE(c.check(c.present, NOINH)) << c.what;
            }
            // The role must not be a superuser, or the check would return true before noticing
            // that the row is missing.
            auto err = catch_error([&] { c.check(99999, CAROL); });
            // On failure this returns from the lambda, so the lines below never read an empty err.
            ASSERT_TRUE(err) << c.what;
            EXPECT_EQ(err->message, c.missing);
            EXPECT_EQ(err->sqlstate_text(), c.sqlstate) << c.what;
            // A superuser owns everything without a lookup.
            EXPECT_TRUE(c.check(99999, ADMIN)) << c.what;
        }
    });
}

// Wrappers and servers raise XX000, the internal error code, from their mask functions, while
// their ownership checks give 42704 for the same missing OID. The messages are alike, so only the
// SQLSTATE tells the two paths apart.
TEST_F(ObjectKindsTest, MissingRowsOfTheMaskFunctions)
{
    with_objects([] {
        struct Missing {
            std::function<void()> call;
            const char *message;
            const char *sqlstate;
        } missing[] = {
            {[] { qx_language_aclmask(99999, CAROL, ACL_USAGE, ACLMASK_ANY); },
             "language with OID 99999 does not exist", "42704"},
            {[] { qx_tablespace_aclmask(99999, CAROL, ACL_CREATE, ACLMASK_ANY); },
             "tablespace with OID 99999 does not exist", "42704"},
            {[] { qx_foreign_data_wrapper_aclmask(99999, CAROL, ACL_USAGE, ACLMASK_ANY); },
             "foreign-data wrapper with OID 99999 does not exist", "XX000"},
            {[] { qx_foreign_server_aclmask(99999, CAROL, ACL_USAGE, ACLMASK_ANY); },
             "foreign server with OID 99999 does not exist", "XX000"},
            {[] { qx_largeobject_aclmask_snapshot(99999, CAROL, ACL_SELECT, ACLMASK_ANY, SnapshotNow); },
             "large object 99999 does not exist", "42704"},
        };
        // Each entry calls as carol, since a superuser would get a mask back and no error.
        for (const Missing &m : missing) {
            auto err = catch_error(m.call);
            ASSERT_TRUE(err) << m.message;
            EXPECT_EQ(err->message, m.message);
            EXPECT_EQ(err->sqlstate_text(), m.sqlstate) << m.message;
        }
    });
}

} // namespace
