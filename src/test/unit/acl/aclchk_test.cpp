// Privilege and ownership checks per object kind over catalog rows: system
// catalog protection, defaults for null ACLs, columns, array types, the
// reports of failed checks.
#include "acl_fixture.h"

#include "miscadmin.h"
#include "utils/oid.h"

namespace acltest {
namespace {

// Checks the privilege and ownership functions against hand-made catalog rows, comparing exact
// masks, results, messages and SQLSTATEs. make_objects adds relations, columns, types, a database
// and a function owned by joe to the fixture's roles, and with_objects runs a test body once both
// sets are in place, in one transaction. Many expectations follow one membership chain: dave
// inherits from bob and bob from joe, while noinh belongs to joe without inheriting, which cuts
// off carol behind it too. Expected errors are caught with catch_error and then inspected. The
// privilege word test at the end uses no catalog rows.
constexpr Oid USER_SCHEMA = 2200;  // a schema outside the system ones
constexpr Oid TABLE = 60500;    // joe's table "t", relacl null, columns 1..3 (3 dropped)
constexpr Oid SEQ = 60501;      // joe's sequence, relacl null
constexpr Oid CATVIEW = 60502;  // a view in qx_catalog
constexpr Oid DROPPED = 60503;  // a table whose one column is dropped
constexpr Oid DB = 60600;       // joe's database, datacl null
constexpr Oid ELEM = 60700;     // joe's type, usage granted to bob only
constexpr Oid ARRAY = 60701;    // its array type, typacl null
constexpr Oid FIXED = 60702;    // fixed-length with typelem ELEM, typacl null
constexpr Oid FUNC = 60800;     // joe's function, execute for joe only

// Every relation belongs to joe and gets no relacl, so a check on it has to work from the default
// for its relkind: full table rights for 'r', but only rwU for the sequence 'S'.
void insert_class(Oid oid, const char *name, Oid nsp, char relkind, int16 natts)
{
    InsertCatalogRow(RelationRelationId,
                     {{"relname", CatalogNameValue(name)},
                      {"relnamespace", ObjectIdGetDatum(nsp)},
                      {"relowner", ObjectIdGetDatum(JOE)},
                      {"relkind", CharGetDatum(relkind)},
                      {"relnatts", Int16GetDatum(natts)}},
                     oid);
}

// Column attnum of rel, named c<attnum>; acl null when not given.
void insert_column(Oid rel, int16 attnum, bool dropped, Acl *acl)
{
    std::string name = "c" + std::to_string(attnum);
    HeapTuple row = FormCatalogTuple(AttributeRelationId, {{"attrelid", ObjectIdGetDatum(rel)},
                                                           {"attname", CatalogNameValue(name.c_str())},
                                                           {"attnum", Int16GetDatum(attnum)},
                                                           {"attisdropped", BoolGetDatum(dropped)}});
    // A null ACL is made by leaving attacl out of the value list, not by passing a null pointer as
    // its datum, so a row with an ACL is formed anew with the extra column.
    if (acl != nullptr)
        row = FormCatalogTuple(AttributeRelationId, {{"attrelid", ObjectIdGetDatum(rel)},
                                                     {"attname", CatalogNameValue(name.c_str())},
                                                     {"attnum", Int16GetDatum(attnum)},
                                                     {"attisdropped", BoolGetDatum(dropped)},
                                                     {"attacl", PointerGetDatum(acl)}});
    InsertCatalogTuple(AttributeRelationId, row);
}

// Adds a type owned by joe. typlen and elem together decide how privileges are checked: length -1
// with an element makes a true array, while a positive length with an element does not. A null acl
// leaves typacl out, as insert_column does for attacl.
void insert_type(Oid oid, const char *name, int16 typlen, Oid elem, Acl *acl)
{
    HeapTuple row = FormCatalogTuple(TypeRelationId, {{"typname", CatalogNameValue(name)},
                                                      {"typowner", ObjectIdGetDatum(JOE)},
                                                      {"typlen", Int16GetDatum(typlen)},
                                                      {"typelem", ObjectIdGetDatum(elem)}},
                                     oid);
    if (acl != nullptr)
        row = FormCatalogTuple(TypeRelationId, {{"typname", CatalogNameValue(name)},
                                                {"typowner", ObjectIdGetDatum(JOE)},
                                                {"typlen", Int16GetDatum(typlen)},
                                                {"typelem", ObjectIdGetDatum(elem)},
                                                {"typacl", PointerGetDatum(acl)}},
                               oid);
    InsertCatalogTuple(TypeRelationId, row);
}

void make_objects()
{
    insert_class(TABLE, "t", USER_SCHEMA, 'r', 3);
    insert_class(SEQ, "s", USER_SCHEMA, 'S', 0);
    insert_class(CATVIEW, "v", QX_CATALOG_NAMESPACE, 'v', 0);
    insert_class(DROPPED, "d", USER_SCHEMA, 'r', 1);
    // Only carol is named here, and no other role is a member of carol, so a SELECT that anyone
    // else gets on this column must come from the table.
    insert_column(TABLE, 1, false, make_acl({AclItem{CAROL, JOE, ACL_SELECT}}));
    insert_column(TABLE, 2, false, nullptr);
    // The dropped column keeps an ACL that would let carol in. A refusal therefore proves that
    // attisdropped was looked at, not merely that a grant was lacking. The column of DROPPED is
    // set up the same way.
    insert_column(TABLE, 3, true, make_acl({AclItem{CAROL, JOE, ACL_SELECT}}));
    insert_column(DROPPED, 1, true, make_acl({AclItem{CAROL, JOE, ACL_SELECT}}));
    InsertCatalogRow(DatabaseRelationId, {{"datname", CatalogNameValue("joedb")}, {"datdba", ObjectIdGetDatum(JOE)}},
                     DB);
    // The grant leaves out PUBLIC, so it differs from the default of a null typacl, under which
    // carol may use a type. That difference shows which ACL the checks on ARRAY and FIXED
    // consulted.
    insert_type(ELEM, "elem", 4, InvalidOid, make_acl({AclItem{BOB, JOE, ACL_USAGE}}));
    insert_type(ARRAY, "_elem", -1, ELEM, nullptr);
    // Length 16 is what sets this type apart from the array type above; both name ELEM as their
    // element and have a null typacl.
    insert_type(FIXED, "fixed", 16, ELEM, nullptr);
    // The ACL names joe alone, so bob can pass the execute check only by inheriting from joe, and
    // noinh fails it. An empty oidvector stands for a function without arguments.
    InsertCatalogRow(ProcedureRelationId,
                     {{"proname", CatalogNameValue("f")},
                      {"proowner", ObjectIdGetDatum(JOE)},
                      {"proargtypes", PointerGetDatum(buildoidvector(nullptr, 0))},
                      {"proacl", PointerGetDatum(make_acl({AclItem{JOE, JOE, ACL_EXECUTE}}))}},
                     FUNC);
    // Rows added by the current command stay invisible to its own lookups; without this step the
    // checks would not find the new objects.
    CommandCounterIncrement();
}

class AclCheckTest : public AclSuite<AclCheckTest> {
  protected:
    // The roles come first, through in_backend, then the objects, then body. Tests that need only
    // the roles call in_backend directly.
    static void with_objects(const std::function<void()> &body)
    {
        in_backend([&] {
            make_objects();
            body();
        });
    }
};

TEST_F(AclCheckTest, SystemCatalogsRefuseChangesEvenToSuperusers)
{
    with_objects([] {
        // The bits the protection takes away from a system catalog. Asking for them together with
        // SELECT must leave SELECT alone, which shows that reading stays allowed.
        constexpr AclMode CHANGES = ACL_INSERT | ACL_UPDATE | ACL_DELETE | ACL_TRUNCATE | ACL_USAGE;
        EXPECT_EQ(qx_class_aclmask(TypeRelationId, ADMIN, CHANGES | ACL_SELECT, ACLMASK_ALL), ACL_SELECT);
        EXPECT_EQ(qx_class_aclcheck(TypeRelationId, ADMIN, ACL_INSERT), ACLCHECK_NO_PRIV);
        EXPECT_EQ(qx_class_aclcheck(TypeRelationId, ADMIN, ACL_SELECT), ACLCHECK_OK);
        // rolcatupdate lifts the rule; so does allow_system_table_mods.
        EXPECT_EQ(qx_class_aclmask(TypeRelationId, CATUP, CHANGES, ACLMASK_ALL), CHANGES);
        // This is a plain global, which aborting the transaction does not restore. It has to be
        // false again before the checks below, since the last one expects bob to lose INSERT on
        // the catalog.
        allowSystemTableMods = true;
        EXPECT_EQ(qx_class_aclmask(TypeRelationId, ADMIN, CHANGES, ACLMASK_ALL), CHANGES);
        allowSystemTableMods = false;
        // A view in the system schema is not protected; an ordinary table is not either.
        EXPECT_EQ(qx_class_aclcheck(CATVIEW, ADMIN, ACL_INSERT), ACLCHECK_OK);
        EXPECT_EQ(qx_class_aclcheck(TABLE, ADMIN, ACL_INSERT), ACLCHECK_OK);
        // Non-superusers lose the same bits, whatever the catalog's ACL.
        EXPECT_EQ(qx_class_aclmask(TypeRelationId, BOB, ACL_INSERT | ACL_SELECT, ACLMASK_ALL) & ACL_INSERT, 0u);
    });
}

TEST_F(AclCheckTest, RelationDefaultsAndOwnershipThroughInheritance)
{
    with_objects([] {
        constexpr AclMode ALL = ACL_ALL_RIGHTS_RELATION;
        // USAGE is not a table right, so even the owner does not get it back: the mask returned is
        // the request cut down to what the default ACL holds.
        EXPECT_EQ(qx_class_aclmask(TABLE, JOE, ALL | ACL_USAGE, ACLMASK_ALL), ALL);
        EXPECT_EQ(qx_class_aclmask(TABLE, BOB, ALL, ACLMASK_ALL), ALL);
        // noinh is a member of joe but does not inherit, so joe's rights stay out of reach. carol
        // does inherit, but only from noinh, where the chain to joe ends.
        EXPECT_EQ(qx_class_aclcheck(TABLE, NOINH, ACL_SELECT), ACLCHECK_NO_PRIV);
        EXPECT_EQ(qx_class_aclcheck(TABLE, CAROL, ACL_SELECT), ACLCHECK_NO_PRIV);
        // A sequence's default is rwU.
        EXPECT_EQ(qx_class_aclmask(SEQ, JOE, ACL_USAGE | ACL_INSERT | ACL_SELECT, ACLMASK_ALL),
                  ACL_USAGE | ACL_SELECT);

        EXPECT_TRUE(qx_class_ownercheck(TABLE, JOE));
        // Ownership passes along two inherited memberships, dave to bob to joe, and bob's admin
        // option plays no part in it. admin passes next as a superuser without any membership.
        EXPECT_TRUE(qx_class_ownercheck(TABLE, DAVE));
        EXPECT_TRUE(qx_class_ownercheck(TABLE, ADMIN));
        EXPECT_FALSE(qx_class_ownercheck(TABLE, NOINH));

        // The role is a superuser on purpose: for relations the row is looked up even then, so a
        // missing OID is an error. Databases and types, tested further down, answer a superuser
        // without a lookup.
        auto err = catch_error([] { qx_class_aclmask(99999, ADMIN, ACL_SELECT, ACLMASK_ANY); });
        // ASSERT_TRUE returns from the enclosing lambda when no error was caught, so err is not
        // dereferenced while empty. This works only because the lambda returns void.
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "relation with OID 99999 does not exist");
        EXPECT_EQ(err->sqlstate_text(), "42P01");
        err = catch_error([] { qx_class_ownercheck(99999, JOE); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "42P01");
    });
}

TEST_F(AclCheckTest, ColumnsHoldOnlyTheirOwnAcl)
{
    with_objects([] {
        EXPECT_EQ(qx_attribute_aclmask(TABLE, 1, CAROL, ACL_SELECT | ACL_UPDATE, ACLMASK_ALL), ACL_SELECT);
        EXPECT_EQ(qx_attribute_aclcheck(TABLE, 1, CAROL, ACL_SELECT), ACLCHECK_OK);
        // A null column ACL holds nothing, even for the owner and superusers.
        EXPECT_EQ(qx_attribute_aclmask(TABLE, 2, JOE, ACL_SELECT, ACLMASK_ALL), 0u);
        EXPECT_EQ(qx_attribute_aclmask(TABLE, 2, ADMIN, ACL_SELECT, ACLMASK_ALL), 0u);
        // The column kind adds the table's privileges.
        EXPECT_EQ(qx_aclmask(ACL_KIND_COLUMN, TABLE, 2, BOB, ACL_SELECT, ACLMASK_ALL), ACL_SELECT);
        // carol has nothing on the table, so her SELECT comes from column 1's own ACL. On column 2
        // neither source grants it, and the result is 0.
        EXPECT_EQ(qx_aclmask(ACL_KIND_COLUMN, TABLE, 1, CAROL, ACL_SELECT, ACLMASK_ALL), ACL_SELECT);
        EXPECT_EQ(qx_aclmask(ACL_KIND_COLUMN, TABLE, 2, CAROL, ACL_SELECT, ACLMASK_ALL), 0u);

        // Column 3 is dropped and column 4 never existed, as relnatts is 3; both must give the
        // same error.
        for (int16 attnum : {int16(3), int16(4)}) {
            auto err = catch_error([&] { qx_attribute_aclmask(TABLE, attnum, CAROL, ACL_SELECT, ACLMASK_ALL); });
            ASSERT_TRUE(err) << attnum;
            EXPECT_EQ(err->message, "attribute " + std::to_string(attnum) + " of relation with OID 60500 does not exist");
            EXPECT_EQ(err->sqlstate_text(), "42703");
        }

        // For carol, column 1 grants SELECT and column 2 has a null ACL, so ANY succeeds and ALL
        // fails. The dropped column 3 does not count.
        EXPECT_EQ(qx_attribute_aclcheck_all(TABLE, CAROL, ACL_SELECT, ACLMASK_ANY), ACLCHECK_OK);
        EXPECT_EQ(qx_attribute_aclcheck_all(TABLE, CAROL, ACL_SELECT, ACLMASK_ALL), ACLCHECK_NO_PRIV);
        // bob could read the whole table through joe, yet this function looks at column ACLs
        // alone. Callers have to check the table separately.
        EXPECT_EQ(qx_attribute_aclcheck_all(TABLE, BOB, ACL_SELECT, ACLMASK_ANY), ACLCHECK_NO_PRIV);
        EXPECT_EQ(qx_attribute_aclcheck_all(DROPPED, CAROL, ACL_SELECT, ACLMASK_ANY), ACLCHECK_NO_PRIV);
        // With no live column left, ALL is refused and not taken as true for an empty set. An
        // unknown relation below also gives ACLCHECK_NO_PRIV, where the single-column check raises
        // an error.
        EXPECT_EQ(qx_attribute_aclcheck_all(DROPPED, CAROL, ACL_SELECT, ACLMASK_ALL), ACLCHECK_NO_PRIV);
        EXPECT_EQ(qx_attribute_aclcheck_all(99999, CAROL, ACL_SELECT, ACLMASK_ANY), ACLCHECK_NO_PRIV);
    });
}

TEST_F(AclCheckTest, DatabasesFunctionsAndTypes)
{
    with_objects([] {
        // The database default is =Tc/joe, joe=CTc/joe.
        constexpr AclMode DBALL = ACL_CREATE | ACL_CREATE_TEMP | ACL_CONNECT;
        // carol is unrelated to joe's rights, so she gets just the PUBLIC part, Tc, and CREATE is
        // missing from the result. joe gets all three.
        EXPECT_EQ(qx_database_aclmask(DB, CAROL, DBALL, ACLMASK_ALL), ACL_CREATE_TEMP | ACL_CONNECT);
        EXPECT_EQ(qx_database_aclmask(DB, JOE, DBALL, ACLMASK_ALL), DBALL);
        EXPECT_EQ(qx_database_aclcheck(DB, NOINH, ACL_CREATE), ACLCHECK_NO_PRIV);
        EXPECT_TRUE(qx_database_ownercheck(DB, BOB));
        EXPECT_FALSE(qx_database_ownercheck(DB, NOINH));

        EXPECT_EQ(qx_proc_aclcheck(FUNC, BOB, ACL_EXECUTE), ACLCHECK_OK);
        EXPECT_EQ(qx_proc_aclcheck(FUNC, NOINH, ACL_EXECUTE), ACLCHECK_NO_PRIV);
        EXPECT_EQ(qx_proc_aclcheck(FUNC, ADMIN, ACL_EXECUTE), ACLCHECK_OK);
        EXPECT_TRUE(qx_proc_ownercheck(FUNC, DAVE));

        // An array type has its element's privileges; a fixed-length type with an element its own.
        EXPECT_EQ(qx_type_aclcheck(ARRAY, BOB, ACL_USAGE), ACLCHECK_OK);
        EXPECT_EQ(qx_type_aclcheck(ARRAY, CAROL, ACL_USAGE), ACLCHECK_NO_PRIV);
        // carol passes by the default of FIXED's null typacl, although ELEM's ACL refuses her.
        EXPECT_EQ(qx_type_aclcheck(FIXED, CAROL, ACL_USAGE), ACLCHECK_OK);
        EXPECT_EQ(qx_type_aclcheck(ELEM, CAROL, ACL_USAGE), ACLCHECK_NO_PRIV);
        EXPECT_TRUE(qx_type_ownercheck(ARRAY, JOE));
        EXPECT_FALSE(qx_type_ownercheck(ARRAY, CAROL));

        // Each entry pairs a call on an unknown OID with its exact report. The SQLSTATE is listed
        // per call because it can differ under one message: the type's privilege check and its
        // ownership check share the text but not the code.
        struct Missing {
            std::function<void()> call;
            const char *message;
            const char *sqlstate;
        };
        const Missing missing[] = {
            {[] { qx_database_aclmask(99999, CAROL, ACL_CONNECT, ACLMASK_ANY); },
             "database with OID 99999 does not exist", "3D000"},
            {[] { qx_database_ownercheck(99999, CAROL); }, "database with OID 99999 does not exist", "3D000"},
            {[] { qx_proc_aclmask(99999, CAROL, ACL_EXECUTE, ACLMASK_ANY); },
             "function with OID 99999 does not exist", "42883"},
            {[] { qx_type_aclmask(99999, CAROL, ACL_USAGE, ACLMASK_ANY); }, "type with OID 99999 does not exist",
             "XX000"},
            {[] { qx_type_ownercheck(99999, CAROL); }, "type with OID 99999 does not exist", "42704"},
            {[] { has_rolcatupdate(99999); }, "role with OID 99999 does not exist", "42704"},
        };
        for (const Missing &m : missing) {
            auto err = catch_error(m.call);
            ASSERT_TRUE(err) << m.message;
            EXPECT_EQ(err->message, m.message);
            EXPECT_EQ(err->sqlstate_text(), m.sqlstate) << m.message;
        }
        // Superusers never reach the lookups.
        EXPECT_EQ(qx_database_aclmask(99999, ADMIN, ACL_CONNECT, ACLMASK_ANY), ACL_CONNECT);
        EXPECT_TRUE(qx_type_ownercheck(99999, ADMIN));

        // admin has this privilege by being a superuser, as insert_role sets no such attribute. An
        // unknown role gives false here, whereas has_rolcatupdate raises an error for one.
        EXPECT_TRUE(has_createrole_privilege(ADMIN));
        EXPECT_FALSE(has_createrole_privilege(JOE));
        EXPECT_FALSE(has_createrole_privilege(99999));
        EXPECT_TRUE(has_rolcatupdate(CATUP));
        // Being a superuser does not imply rolcatupdate; the catalog protection tested above
        // depends on this.
        EXPECT_FALSE(has_rolcatupdate(ADMIN));
    });
}

TEST_F(AclCheckTest, ReportsOfFailedChecks)
{
    // The names are handed in as text, so the relations, columns and other named objects need not
    // exist and make_objects is left out.
    in_backend([] {
        // ACLCHECK_OK must return without raising anything. The call is not wrapped in
        // catch_error, so an error would escape the body.
        aclcheck_error(ACLCHECK_OK, ACL_KIND_CLASS, "t");
        struct Case {
            std::function<void()> call;
            const char *message;
        };
        // Two pairings are easy to miss. A failed ownership check on a column names the relation,
        // with or without a column name at hand, and a failed check on an array type names its
        // element type, so int4 and its array read alike.
        const Case cases[] = {
            {[] { aclcheck_error(ACLCHECK_NO_PRIV, ACL_KIND_CLASS, "t"); }, "permission denied for relation t"},
            {[] { aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_COLUMN, "t"); }, "must be owner of relation t"},
            {[] { aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_EXTENSION, "e"); }, "must be owner of extension e"},
            {[] { aclcheck_error(ACLCHECK_NO_PRIV, ACL_KIND_FOREIGN_DATA_WRAPPER, "w"); },
             "permission denied for foreign-data wrapper w"},
            {[] { aclcheck_error_col(ACLCHECK_NO_PRIV, ACL_KIND_COLUMN, "t", "c"); },
             "permission denied for column \"c\" of relation \"t\""},
            {[] { aclcheck_error_col(ACLCHECK_NOT_OWNER, ACL_KIND_COLUMN, "t", "c"); }, "must be owner of relation t"},
            {[] { aclcheck_error_type(ACLCHECK_NO_PRIV, INT4ARRAYOID); }, "permission denied for type integer"},
            {[] { aclcheck_error_type(ACLCHECK_NO_PRIV, INT4OID); }, "permission denied for type integer"},
        };
        for (const Case &c : cases) {
            auto err = catch_error(c.call);
            ASSERT_TRUE(err) << c.message;
            EXPECT_EQ(err->message, c.message);
            EXPECT_EQ(err->sqlstate_text(), "42501");
        }
        auto err = catch_error([] { aclcheck_error((AclResult) 7, ACL_KIND_CLASS, "t"); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "unrecognized AclResult: 7");
        aclcheck_error_col(ACLCHECK_OK, ACL_KIND_COLUMN, "t", "c");
    });
}

TEST(AclPrivilegeWords, WordsAndTheirBits)
{
    struct Case {
        const char *word;
        AclMode bit;
        // Kept apart from word because the way back is not one to one: "temp" and "temporary"
        // share a bit, and both come back as TEMP.
        const char *message_word;
    };
    const Case cases[] = {
        {"insert", ACL_INSERT, "INSERT"},       {"select", ACL_SELECT, "SELECT"},
        {"update", ACL_UPDATE, "UPDATE"},       {"delete", ACL_DELETE, "DELETE"},
        {"truncate", ACL_TRUNCATE, "TRUNCATE"}, {"references", ACL_REFERENCES, "REFERENCES"},
        {"trigger", ACL_TRIGGER, "TRIGGER"},    {"execute", ACL_EXECUTE, "EXECUTE"},
        {"usage", ACL_USAGE, "USAGE"},          {"create", ACL_CREATE, "CREATE"},
        {"temporary", ACL_CREATE_TEMP, "TEMP"}, {"temp", ACL_CREATE_TEMP, "TEMP"},
        {"connect", ACL_CONNECT, "CONNECT"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(string_to_privilege(c.word), c.bit) << c.word;
        EXPECT_STREQ(privilege_to_string(c.bit), c.message_word);
    }
    // "rule" is still accepted as a word but carries no bit, so callers must be ready for 0
    // without an error.
    EXPECT_EQ(string_to_privilege("rule"), 0u);
    // Matching is case-sensitive: "select" is known, "SELECT" is not. Words have to arrive in
    // lower case.
    auto err = catch_error([] { string_to_privilege("SELECT"); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "unrecognized privilege type \"SELECT\"");
    EXPECT_EQ(err->sqlstate_text(), "42601");
    // Only a single bit has a word. INSERT and SELECT together make 1 + 2 = 3, and the message
    // prints that number. A lone bit without a word, as in the next call, is refused too.
    err = catch_error([] { privilege_to_string(ACL_SELECT | ACL_INSERT); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "unrecognized privilege: 3");
    err = catch_error([] { privilege_to_string(1u << 12); });
    ASSERT_TRUE(err);
}

} // namespace
} // namespace acltest
