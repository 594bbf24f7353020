// Object addresses from the names statements carry (taken from COMMENT ON
// statements as the grammar makes them), ownership checks and object
// schemas, on template1's real catalogs.
#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/objectaddress.h"
#include "catalog/qx_largeobject.h"
#include "catalog/qx_namespace.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/value.h"
#include "parser/parser.h"
#include "support/child_report.h"
#include "support/template1_checks.h"
#include "utils/acl.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds parsed COMMENT ON statements to the address lookup, the ownership check and the schema
// lookup, and compares what comes back as text. The statements are never executed; they only
// supply the object kind, name and arguments in the form the grammar gives them. Roles, schemas
// and relations are first created in a `Template1` cluster, each followed by a command counter
// increment so that the lookups can see them. Results and errors are gathered as strings inside
// `db.run` and compared in order once it returns.
Oid make_role(const char *name, bool createrole)
{
    Oid oid = InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue(name)},
                                                  {"rolinherit", BoolGetDatum(true)},
                                                  {"rolcreaterole", BoolGetDatum(createrole)},
                                                  {"rolconnlimit", Int32GetDatum(-1)}});
    CommandCounterIncrement();
    return oid;
}

// Creates a relation with a single int4 column a, of the given kind, owner and schema. A view made
// this way has no query behind it, which is enough where only its kind, name and owner are looked
// at.
Oid make_relation(const char *name, char relkind, Oid owner, Oid nsp)
{
    TupleDesc desc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
    Oid relid = heap_create_with_catalog(name, nsp, InvalidOid, InvalidOid, InvalidOid, InvalidOid, owner, desc, NIL,
                                         relkind, 'p', false, false, true, 0, COMMIT_ACTION_NONE, 0, false, true);
    // Makes the relation visible to the name lookups that come next.
    CommandCounterIncrement();
    return relid;
}

// Takes the first statement and casts it unchecked, so the text must be one COMMENT statement.
CommentStmt *comment(const std::string &sql) { return (CommentStmt *) linitial(raw_parser(sql.c_str())); }

// "class/object/sub" of the address of the COMMENT statement's object, with
// "+rel" when a relation came back; or the error.
std::string address_of(const std::string &sql, bool missing_ok = false)
{
    // Filled only once the lookup has succeeded; after an error it stays empty and the error text
    // is returned in its place.
    std::string out;
    std::string result = attempt([&] {
        CommentStmt *stmt = comment(sql);
        Relation rel = nullptr;
        ObjectAddress addr =
            get_object_address(stmt->objkind, stmt->object_name, stmt->object_args, &rel, AccessShareLock, missing_ok);
        // A nonzero object number is printed as the word "oid", since numbers handed out at run
        // time differ, while 0 is kept because it means nothing was found. Column a of s.t thus
        // reads "1259/oid/1 +rel".
        out = std::to_string(addr.classId) + "/" + (addr.objectId == 0 ? "0" : "oid") + "/" +
              std::to_string(addr.objectSubId) + (rel != nullptr ? " +rel" : "");
        // Closing with `NoLock` drops the reference but keeps the lock taken by the lookup until
        // the transaction ends.
        if (rel != nullptr)
            relation_close(rel, NoLock);
    });
    // `attempt` returns "ok" when the body ran through, and the error text otherwise.
    return result == "ok" ? out : result;
}

// "ok" when the role may alter the object of the COMMENT statement, else the error.
std::string owner_check(Oid roleid, const std::string &sql)
{
    return attempt([&] {
        CommentStmt *stmt = comment(sql);
        Relation rel = nullptr;
        // Missing objects are not tolerated here, so a mistyped name gives the lookup's own error
        // and cannot pass for an ownership result.
        ObjectAddress addr =
            get_object_address(stmt->objkind, stmt->object_name, stmt->object_args, &rel, AccessShareLock, false);
        // Gets the relation opened by the lookup too; it is null for kinds that have none, and has
        // to stay open until the check is done.
        check_object_ownership(roleid, stmt->objkind, addr, stmt->object_name, stmt->object_args, rel);
        if (rel != nullptr)
            relation_close(rel, NoLock);
    });
}

// Goes through the object kinds with names that resolve, names that do not, and names that exist
// as another kind of object.
TEST(ObjectAddressTest, NamesResolveByKindWithTheirErrors)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        Oid joe = make_role("joe", false);
        // The schema is not on the search path set up here, so the statements write s.t and s.v in
        // full.
        Oid nsp = NamespaceCreate("s", joe, false);
        CommandCounterIncrement();
        make_relation("t", 'r', joe, nsp);
        make_relation("v", 'v', joe, nsp);
        std::vector<std::string> out;
        // Each statement has its expected line at the same position in the list further down, so
        // the two must be changed together.
        for (const char *sql : {
                 "COMMENT ON TABLE s.t IS 'x'",
                 "COMMENT ON COLUMN s.t.a IS 'x'",
                 "COMMENT ON COLUMN t IS 'x'",
                 "COMMENT ON COLUMN s.t.nosuch IS 'x'",
                 "COMMENT ON TABLE s.v IS 'x'",
                 "COMMENT ON INDEX s.t IS 'x'",
                 "COMMENT ON VIEW s.v IS 'x'",
                 "COMMENT ON SCHEMA s IS 'x'",
                 "COMMENT ON ROLE joe IS 'x'",
                 "COMMENT ON DATABASE nosuch IS 'x'",
                 "COMMENT ON DOMAIN int4 IS 'x'",
                 "COMMENT ON TYPE nosuch IS 'x'",
                 "COMMENT ON FUNCTION int4pl(int4, int4) IS 'x'",
                 "COMMENT ON OPERATOR + (int4, int4) IS 'x'",
                 "COMMENT ON CAST (int4 AS int8) IS 'x'",
                 "COMMENT ON CAST (int4 AS nosuchtype) IS 'x'",
                 "COMMENT ON OPERATOR CLASS int4_ops USING btree IS 'x'",
                 "COMMENT ON OPERATOR FAMILY integer_ops USING btree IS 'x'",
                 "COMMENT ON OPERATOR CLASS int4_ops USING nosuch IS 'x'",
                 "COMMENT ON LANGUAGE sql IS 'x'",
                 "COMMENT ON LARGE OBJECT 777 IS 'x'",
                 "COMMENT ON CONSTRAINT c ON s.t IS 'x'",
                 "COMMENT ON TRIGGER tr ON s.t IS 'x'",
                 "COMMENT ON RULE r IS 'x'",
                 "COMMENT ON TABLESPACE qx_default IS 'x'",
                 "COMMENT ON COLLATION nosuch IS 'x'",
             })
            out.push_back(address_of(sql));
        return out;
    });
    // Tables, views and columns share class 1259; a column differs only by its sub number. Only
    // relation kinds come back with an open relation, so schemas, roles, functions and the like
    // lack "+rel". An existing object of the wrong kind gives 42809, as for the view s.v named as
    // a table, and is thus told apart from a missing one, which has a code such as 42704 or 3D000.
    std::vector<std::string> expected = {
        "1259/oid/0 +rel",
        "1259/oid/1 +rel",
        "42601 column name must be qualified / ",
        "42703 column \"nosuch\" of relation \"s.t\" does not exist / ",
        "42809 \"v\" is not a table / ",
        "42809 \"t\" is not an index / ",
        "1259/oid/0 +rel",
        "2615/oid/0",
        "1260/oid/0",
        "3D000 database \"nosuch\" does not exist / ",
        "42809 \"int4\" is not a domain / ",
        "42704 type \"nosuch\" does not exist / ",
        "1255/oid/0",
        "2617/oid/0",
        "2605/oid/0",
        "42704 type \"nosuchtype\" does not exist / ",
        "2616/oid/0",
        "2753/oid/0",
        "42704 access method \"nosuch\" does not exist / ",
        "2612/oid/0",
        "42704 large object 777 does not exist / ",
        "42704 constraint \"c\" for table \"t\" does not exist / ",
        "42704 trigger \"tr\" for table \"t\" does not exist / ",
        "42704 rule \"r\" does not exist / ",
        "1213/oid/0",
        "42704 collation \"nosuch\" for encoding \"SQL_ASCII\" does not exist / ",
    };
    EXPECT_EQ(lines, expected);
}

// Shows how far `missing_ok` reaches: it covers the object itself, but not everything its name
// depends on.
TEST(ObjectAddressTest, MissingObjectsUnderMissingOkAndTheirLimits)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        for (const char *sql : {
                 "COMMENT ON TYPE nosuch IS 'x'",
                 "COMMENT ON TABLE nosuch IS 'x'",
                 "COMMENT ON SCHEMA nosuch IS 'x'",
                 "COMMENT ON LARGE OBJECT 777 IS 'x'",
                 "COMMENT ON OPERATOR CLASS int4_ops USING nosuch IS 'x'",
                 "COMMENT ON CAST (int4 AS nosuchtype) IS 'x'",
                 "COMMENT ON CAST (bytea AS int4) IS 'x'",
                 "COMMENT ON COLUMN qx_class.nosuch IS 'x'",
                 "COMMENT ON COLUMN nosuch.a IS 'x'",
             })
            out.push_back(address_of(sql, true));
        // The grammar never qualifies these names; the lookup refuses a qualified one all the same.
        for (ObjectKind kind : {OBJECT_SCHEMA, OBJECT_ROLE, OBJECT_TABLESPACE})
            out.push_back(attempt([&] {
                Relation rel = nullptr;
                // Two name parts, a and b, stand where one is allowed. Although `missing_ok` is
                // true, this is a syntax error and not an empty address, because the form of the
                // name is wrong whether or not such an object exists.
                get_object_address(kind, list_make2(makeString(pstrdup("a")), makeString(pstrdup("b"))), NIL, &rel,
                                   AccessShareLock, true);
            }));
        return out;
    });
    // A tolerated miss keeps the class and sets the object to 0. The cast from bytea to int4 is
    // tolerated since both types exist and only the cast is absent; with the unknown type
    // nosuchtype it still fails. In the same way a missing column of qx_class gives "1259/0/0",
    // without a relation left open, while a column of a missing relation is an error, and so is an
    // operator class of an unknown access method.
    std::vector<std::string> expected = {
        "1247/0/0",
        "1259/0/0",
        "2615/0/0",
        "2613/oid/0", // the number is kept as it is
        "42704 access method \"nosuch\" does not exist / ",
        "42704 type \"nosuchtype\" does not exist / ",
        "2605/0/0",
        "1259/0/0",
        "42P01 relation \"nosuch\" does not exist / ",
        "42601 schema name cannot be qualified / ",
        "42601 role name cannot be qualified / ",
        "42601 tablespace name cannot be qualified / ",
    };
    EXPECT_EQ(lines, expected);
}

// Sets two ordinary roles against objects owned by one of them or by the superuser: joe owns the
// schema and the table, and bob owns nothing but may create roles.
TEST(ObjectAddressTest, OwnershipByKind)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        Oid joe = make_role("joe", false);
        Oid bob = make_role("bob", true);
        Oid nsp = NamespaceCreate("s", joe, false);
        CommandCounterIncrement();
        make_relation("t", 'r', joe, nsp);
        Oid lo = LargeObjectCreate(4242);
        CommandCounterIncrement();
        (void) lo;
        std::vector<std::string> out;
        // The owner passes; the lines after it put bob, who is not the owner, before the same
        // table and its schema.
        out.push_back(owner_check(joe, "COMMENT ON TABLE s.t IS 'x'"));
        // A column has no owner of its own, so the check falls to its table and the message names
        // relation t.
        out.push_back(owner_check(bob, "COMMENT ON COLUMN s.t.a IS 'x'"));
        out.push_back(owner_check(bob, "COMMENT ON SCHEMA s IS 'x'"));
        // Roles: a superuser target needs a superuser; others the create-role right.
        out.push_back(owner_check(bob, "COMMENT ON ROLE joe IS 'x'"));
        // The reverse of the line before: joe lacks the create-role right, so owning a schema and
        // a table does not help him.
        out.push_back(owner_check(joe, "COMMENT ON ROLE bob IS 'x'"));
        // The create-role right that let bob through for joe stops at a superuser. The name is
        // looked up from the OID, so the test does not depend on what the cluster calls that role.
        out.push_back(owner_check(bob, "COMMENT ON ROLE " + RoleNameOf(BOOTSTRAP_SUPERUSERID) +
                                           " IS 'x'"));
        out.push_back(owner_check(bob, "COMMENT ON FUNCTION int4pl(int4, int4) IS 'x'"));
        // Casts have no owner; owning either of the two types would do. bob owns neither, and the
        // message names both, with int4 shown as integer and int8 as bigint.
        out.push_back(owner_check(bob, "COMMENT ON CAST (int4 AS int8) IS 'x'"));
        out.push_back(owner_check(bob, "COMMENT ON TYPE int4 IS 'x'"));
        // The large object belongs to the superuser that made it.
        out.push_back(owner_check(bob, "COMMENT ON LARGE OBJECT 4242 IS 'x'"));
        // The same object as in the line before, now with its owner, which shows that the refusal
        // came from the role and not from the lookup.
        out.push_back(owner_check(BOOTSTRAP_SUPERUSERID, "COMMENT ON LARGE OBJECT 4242 IS 'x'"));
        return out;
    });
    std::vector<std::string> expected = {
        "ok",
        "42501 must be owner of relation t / ",
        "42501 must be owner of schema s / ",
        "ok",
        "42501 must have CREATEROLE privilege / ",
        "42501 must be superuser / ",
        "42501 must be owner of function int4pl / ",
        "42501 must be owner of type integer or type bigint / ",
        "42501 must be owner of type integer / ",
        "42501 must be owner of large object 4242 / ",
        "ok",
    };
    EXPECT_EQ(lines, expected);
}

// Asks for the schema of an object from its address alone, including kinds that live in no schema
// and addresses that cannot be answered.
TEST(ObjectAddressTest, SchemasOfObjects)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        Oid nsp = NamespaceCreate("s", BOOTSTRAP_SUPERUSERID, false);
        CommandCounterIncrement();
        Oid t = make_relation("t", 'r', BOOTSTRAP_SUPERUSERID, nsp);
        // Wraps a class and object number in an address with sub number 0, meaning the whole
        // object, so each case below fits in one call.
        auto schema = [](Oid classId, Oid objectId) {
            ObjectAddress addr{classId, objectId, 0};
            return get_object_namespace(&addr);
        };
        std::vector<std::string> out;
        out.push_back(schema(RelationRelationId, t) == nsp ? "s" : "other");
        // A built-in type, expected in the system catalog schema; together with the table in s it
        // shows that the answer follows the object.
        out.push_back(std::to_string(schema(TypeRelationId, INT4OID)));
        // Casts, roles, databases and extensions are not contained in a schema, so each gives 0
        // and no error.
        out.push_back(std::to_string(schema(CastRelationId, 1)) + " " +
                      std::to_string(schema(AuthIdRelationId, BOOTSTRAP_SUPERUSERID)) + " " +
                      std::to_string(schema(DatabaseRelationId, MyDatabaseId)) + " " +
                      std::to_string(schema(ExtensionRelationId, 1)));
        // A class that does have schemas, but no such row: this is an error, so a 0 can be read as
        // "has no schema" and not as "not found".
        out.push_back(attempt([&] { schema(RelationRelationId, 99999); }));
        // Columns are addressed as sub numbers of their relation, so the attribute catalog's own
        // class, 1249, is not accepted as an object class.
        out.push_back(attempt([&] { schema(AttributeRelationId, 1); }));
        return out;
    });
    std::vector<std::string> expected = {"s", std::to_string(QX_CATALOG_NAMESPACE), "0 0 0 0",
                                         "XX000 cache lookup failed for cache 43 oid 99999 / ",
                                         "XX000 unrecognized class id: 1249 / "};
    EXPECT_EQ(lines, expected);
}

} // namespace
