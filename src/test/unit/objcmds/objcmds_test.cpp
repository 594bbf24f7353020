// Operators, operator classes and families, aggregates, collations and
// conversions in a template1 backend: schema moves into a schema added to
// the catalog, owner changes and their rights, REASSIGN OWNED, an index of a
// new class, and collations of a locale generated for the test.
#include "support/raw_protocol.h"
#include "support/scratch_dir.h"
#include "support/shdepend_rows.h"
#include "support/sql_rows.h"
#include "support/template1_checks.h"
#include "test_support.h"

#include "catalog/dependency.h"
#include "catalog/qx_oids.h"
#include "commands/alter.h"
#include "commands/defrem.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "parser/parse_utilcmd.h"
#include "parser/parser.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The tests share one static db_, so what one of them commits can be met by another. That is why
// each caller of make_objects passes its own suffix and operator name, and why the shared roles
// and the conversion procedure are looked up before they are made.
class ObjectCommands : public Template1Suite<ObjectCommands> {
  protected:
    static void in_backend(const std::function<void()> &body) { check_in_template1(*db_, body); }
};

// The OIDs are fixed in advance so that the tests can write them into expected results. The schema
// tests also use OBJ_SCHEMA + 1 and OBJ_SCHEMA + 2, so 61101 and 61102 must stay free.
constexpr Oid OBJ_SCHEMA = 61100;
constexpr Oid OWNER1 = 61201;
constexpr Oid OWNER2 = 61202;
constexpr Oid OUTSIDER = 61203;

void run_ok(const std::string &sql)
{
    // A failed statement comes back from sql_rows as a line starting with ERROR. It is recorded as
    // a test failure together with the statement, and the test goes on.
    for (const std::string &line : sql_rows(sql))
        EXPECT_EQ(line.rfind("ERROR", 0), std::string::npos) << sql << " => " << line;
}

Oid oid_of(const std::string &sql)
{
    std::string v = sql_value(sql);
    // An error text, an empty result or several joined rows contain something other than digits or
    // nothing at all. Stopping here keeps std::stoul from throwing on them, and the caller goes on
    // with InvalidOid after the recorded failure.
    if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos) {
        ADD_FAILURE() << sql << " => " << v;
        return InvalidOid;
    }
    return (Oid) std::stoul(v);
}

void insert_schema(Oid oid, const char *name)
{
    // The row goes straight into the catalog with an OID of the test's choosing, which CREATE
    // SCHEMA would not allow. The callers follow with CommandCounterIncrement so that later
    // statements see it.
    InsertCatalogRow(NamespaceRelationId,
                     {{"nspname", CatalogNameValue(name)}, {"nspowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)}}, oid);
}

void insert_role(Oid oid, const char *name)
{
    // The roles must not be superusers, since a superuser passes the ownership and membership
    // checks that the rights tests are about. A connection limit of -1 means no limit.
    InsertCatalogRow(AuthIdRelationId,
                     {{"rolname", CatalogNameValue(name)},
                      {"rolinherit", BoolGetDatum(true)},
                      {"rolsuper", BoolGetDatum(false)},
                      {"rolcatupdate", BoolGetDatum(false)},
                      {"rolconnlimit", Int32GetDatum(-1)}},
                     oid);
}

// The first argument is the role that is joined and the second the one that joins it; swapping
// them turns the rights around.
void insert_membership(Oid role, Oid member)
{
    InsertCatalogRow(AuthMemRelationId, {{"roleid", ObjectIdGetDatum(role)},
                                         {"member", ObjectIdGetDatum(member)},
                                         {"grantor", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                                         {"admin_option", BoolGetDatum(false)}});
}

// The owner roles: owner1 is a member of owner2; outsider of nobody. Made once for the suite's cluster.
void make_roles()
{
    // The three roles are made together, so finding the first one is enough. A second insert with
    // the same names and OIDs would collide with the rows already there.
    if (sql_value("SELECT count(*) FROM qx_authid WHERE rolname = 'obj_owner1'") != "0")
        return;
    insert_role(OWNER1, "obj_owner1");
    insert_role(OWNER2, "obj_owner2");
    insert_role(OUTSIDER, "obj_outsider");
    // Membership runs one way: obj_owner1 may hand objects to obj_owner2, but has no such right
    // for obj_outsider.
    insert_membership(OWNER2, OWNER1);
    // The GRANT below and the statements of the tests see the new roles from the next command on.
    CommandCounterIncrement();
    // As a cluster made by mkcluster has it.
    run_ok("GRANT USAGE, CREATE ON SCHEMA public TO PUBLIC");
}

// One object of each kind, with the statement forms that name it and the query of its row's columns.
struct Kind {
    std::string name;    // the kind as ALTER writes it, with the object's name
    std::string catalog; // its catalog
    std::string where;   // its row
    // The schema and owner columns have a different name in each catalog, with a prefix such as
    // opr or coll, so they are carried as text and put into the queries.
    std::string nspcol;  // schema column
    std::string ownercol; // owner column
    // This is the OID of the catalog named above. Dependency rows identify an object by it
    // together with the object's own OID, so the two fields must name the same catalog.
    Oid classId;
};

// The condition has to match a single row. With two matches sql_value would join them with a
// comma, and oid_of would report the text as no number.
std::string object_oid_sql(const Kind &k) { return std::string("SELECT oid FROM ") + k.catalog + " WHERE " + k.where; }

std::string column_sql(const Kind &k, const std::string &col)
{
    return std::string("SELECT ") + col + " FROM " + k.catalog + " WHERE " + k.where;
}

/*
 * A conversion procedure for SQL_ASCII (number 0) that does nothing: setseed
 * reads only its first argument, 0, as the seed 0. The conversions of the
 * loadable modules are not in a bootstrapped cluster.
 */
void make_conversion_procedure()
{
    // The one procedure serves the conversions of several tests, so it is created by whichever
    // test comes first.
    if (sql_value("SELECT count(*) FROM qx_proc WHERE proname = 'obj_conv_proc'") == "0")
        run_ok("CREATE FUNCTION obj_conv_proc(int4, int4, cstring, internal, int4) RETURNS void AS 'setseed' "
               "LANGUAGE internal");
}

// Creates one object per kind, each name carrying the suffix s, the operator named op.
std::vector<Kind> make_objects(const std::string &s, const std::string &op)
{
    // The CREATE CONVERSION statement further down names this procedure, so it has to exist by
    // then.
    make_conversion_procedure();
    run_ok("CREATE FUNCTION objf_" + s + "(int4) RETURNS int4 AS 'SELECT $1' LANGUAGE sql");
    // The aggregate sums its input with int4pl and has no initial value, so the first input
    // becomes the state: over 2 and 3 it gives 5.
    run_ok("CREATE AGGREGATE obja_" + s + " (int4) (sfunc = int4pl, stype = int4)");
    // The operator is plain addition under a new name, which lets a test prove with 2 and 3 giving
    // 5 that the right operator was found.
    run_ok("CREATE OPERATOR " + op + " (leftarg = int4, rightarg = int4, procedure = int4pl)");
    run_ok("CREATE OPERATOR FAMILY objfam_" + s + " USING hash");
    // The class is not marked DEFAULT, so it does not compete with the default hash class that
    // int4 already has.
    run_ok("CREATE OPERATOR CLASS objcls_" + s + " FOR TYPE int4 USING hash AS OPERATOR 1 =");
    run_ok("CREATE COLLATION objcoll_" + s + " (locale = 'C')");
    run_ok("CREATE CONVERSION objconv_" + s + " FOR 'SQL_ASCII' TO 'UTF8' FROM obj_conv_proc");
    auto q = [](const std::string &v) { return v; };
    // The names are written without a schema, so an ALTER built from them works while the object
    // is in a schema of the search path. The row conditions go by name alone and keep matching
    // after a move; in return, a name must not occur twice in its catalog.
    return {
        {q("FUNCTION objf_" + s + "(int4)"), "qx_proc", q("proname = 'objf_" + s + "'"), "pronamespace", "proowner",
         ProcedureRelationId},
        {q("AGGREGATE obja_" + s + "(int4)"), "qx_proc", q("proname = 'obja_" + s + "'"), "pronamespace", "proowner",
         ProcedureRelationId},
        {q("OPERATOR " + op + " (int4, int4)"), "qx_operator", q("oprname = '" + op + "'"), "oprnamespace",
         "oprowner", OperatorRelationId},
        {q("OPERATOR FAMILY objfam_" + s + " USING hash"), "qx_opfamily", q("opfname = 'objfam_" + s + "'"),
         "opfnamespace", "opfowner", OperatorFamilyRelationId},
        {q("OPERATOR CLASS objcls_" + s + " USING hash"), "qx_opclass", q("opcname = 'objcls_" + s + "'"),
         "opcnamespace", "opcowner", OperatorClassRelationId},
        {q("COLLATION objcoll_" + s), "qx_collation", q("collname = 'objcoll_" + s + "'"), "collnamespace",
         "collowner", CollationRelationId},
        {q("CONVERSION objconv_" + s), "qx_conversion", q("conname = 'objconv_" + s + "'"), "connamespace",
         "conowner", ConversionRelationId},
    };
}

std::string schema_dependency_of(const Kind &k, Oid objid)
{
    // An object may also depend on types, functions or other objects. Limiting the referenced
    // class to the namespace catalog leaves the one row that says which schema it is in.
    return sql_value("SELECT refobjid FROM qx_depend WHERE classid = " + std::to_string(k.classId) +
                     " AND objid = " + std::to_string(objid) + " AND refclassid = " +
                     std::to_string(NamespaceRelationId));
}

TEST_F(ObjectCommands, SetSchemaMovesTheRowAndItsSchemaDependency)
{
    in_backend([] {
        insert_schema(OBJ_SCHEMA, "objsch");
        // Without this the SET SCHEMA statements would not find the schema row that was just
        // inserted.
        CommandCounterIncrement();
        for (const Kind &k : make_objects("mv", "~~#")) {
            // The OID is read before the move and used again after it, since the object keeps its
            // OID when its schema changes.
            Oid objid = oid_of(object_oid_sql(k));
            // 2200 is the OID of the public schema, where the unqualified CREATE statements put
            // their objects.
            EXPECT_EQ(schema_dependency_of(k, objid), "2200") << k.name;
            run_ok("ALTER " + k.name + " SET SCHEMA objsch");
            EXPECT_EQ(sql_value(column_sql(k, k.nspcol)), std::to_string(OBJ_SCHEMA)) << k.name;
            // The schema column and the dependency row are two separate records of the same fact.
            // If just the column moved, dropping the old schema would still take the object along.
            EXPECT_EQ(schema_dependency_of(k, objid), std::to_string(OBJ_SCHEMA)) << k.name;
        }
        // Found by their new schema's name.
        EXPECT_EQ(sql_value("SELECT objsch.obja_mv(a) FROM (VALUES (2), (3)) v(a)"), "5");
        // Inside an expression an operator can be given a schema just through the OPERATOR() form.
        EXPECT_EQ(sql_value("SELECT 2 OPERATOR(objsch.~~#) 3"), "5");
        // Moving again into the schema it is in.
        EXPECT_EQ(sql_value("ALTER OPERATOR objsch.~~# (int4, int4) SET SCHEMA objsch"),
                  "ERROR 42710 operator objsch.~~#(integer,integer) is already in schema \"objsch\"");
    });
}

TEST_F(ObjectCommands, SetSchemaRefusesANameTakenInTheNewSchema)
{
    in_backend([] {
        insert_schema(OBJ_SCHEMA + 1, "objsch2");
        CommandCounterIncrement();
        // This test does not go through make_objects, so it has to ask for the procedure itself.
        make_conversion_procedure();
        // The two collations have different locales and still clash, because the name and the
        // encoding decide, not the locale.
        run_ok("CREATE COLLATION objsch2.objdup (locale = 'C')");
        run_ok("CREATE COLLATION objdup (locale = 'POSIX')");
        EXPECT_EQ(sql_value("ALTER COLLATION public.objdup SET SCHEMA objsch2"),
                  "ERROR 42710 collation \"objdup\" for encoding \"SQL_ASCII\" already exists in schema \"objsch2\"");
        // The same clash for a conversion: one in the target schema, and one of the same name in
        // public that then tries to move there.
        run_ok("CREATE CONVERSION objsch2.objcdup FOR 'SQL_ASCII' TO 'UTF8' FROM obj_conv_proc");
        run_ok("CREATE CONVERSION objcdup FOR 'SQL_ASCII' TO 'UTF8' FROM obj_conv_proc");
        EXPECT_EQ(sql_value("ALTER CONVERSION public.objcdup SET SCHEMA objsch2"),
                  "ERROR 42710 conversion objcdup already exists in schema \"objsch2\"");
        // Nothing moved.
        EXPECT_EQ(sql_value("SELECT count(*) FROM qx_collation WHERE collname = 'objdup' AND collnamespace = 2200"), "1");
        EXPECT_EQ(sql_value("SELECT count(*) FROM qx_conversion WHERE conname = 'objcdup' AND connamespace = 2200"),
                  "1");
    });
}

TEST_F(ObjectCommands, SchemaMoveByIdentifier)
{
    in_backend([] {
        insert_schema(OBJ_SCHEMA + 2, "objsch3");
        CommandCounterIncrement();
        std::vector<Kind> kinds = make_objects("oid", "~~@");
        for (const Kind &k : kinds) {
            Oid objid = oid_of(object_oid_sql(k));
            // The routine is called directly here, without a statement around it. It returns the
            // OID of the schema that the object has left.
            EXPECT_EQ(AlterObjectNamespace_oid(k.classId, objid, OBJ_SCHEMA + 2), Oid(QX_PUBLIC_NAMESPACE)) << k.name;
            // A direct call does not advance the command counter the way a statement run through
            // SQL does, so without this step the query below would still read the old row.
            CommandCounterIncrement();
            EXPECT_EQ(sql_value(column_sql(k, k.nspcol)), std::to_string(OBJ_SCHEMA + 2)) << k.name;
        }
        // A kind without schemas is left alone.
        Oid castOid = oid_of("SELECT oid FROM qx_cast WHERE castsource = 'int4'::regtype AND casttarget = 'int8'::regtype");
        // A cast has no schema column. Its other columns are noted first, so that a value written
        // into one of them by mistake would show.
        std::string before = sql_value("SELECT castsource, casttarget, castfunc, castcontext FROM qx_cast WHERE oid = " +
                                       std::to_string(castOid));
        // InvalidOid as the former schema tells the caller that there was nothing to move.
        EXPECT_EQ(AlterObjectNamespace_oid(CastRelationId, castOid, OBJ_SCHEMA + 2), InvalidOid);
        EXPECT_EQ(AlterObjectNamespace_oid(LanguageRelationId, oid_of("SELECT oid FROM qx_language WHERE lanname = 'sql'"),
                                           OBJ_SCHEMA + 2),
                  InvalidOid);
        // This makes a wrong update visible. Without it the query would read the old version of
        // the row and agree with the noted text whatever the calls had done.
        CommandCounterIncrement();
        EXPECT_EQ(sql_value("SELECT castsource, casttarget, castfunc, castcontext FROM qx_cast WHERE oid = " +
                            std::to_string(castOid)),
                  before);
    });
}

TEST_F(ObjectCommands, OwnerChangeMovesTheOwnerDependency)
{
    in_backend([] {
        make_roles();
        for (const Kind &k : make_objects("own", "~~%")) {
            Oid objid = oid_of(object_oid_sql(k));
            run_ok("ALTER " + k.name + " OWNER TO obj_owner1");
            EXPECT_EQ(sql_value(column_sql(k, k.ownercol)), std::to_string(OWNER1)) << k.name;
            // The whole list of shared dependency entries is compared, so this checks two things
            // at once: the entry of the new owner is there, and the entry of the former owner is
            // gone.
            EXPECT_EQ(SharedDependencyRowsOf(MyDatabaseId, k.classId, objid), "o:obj_owner1 ") << k.name;
            // The same owner again changes nothing.
            run_ok("ALTER " + k.name + " OWNER TO obj_owner1");
            EXPECT_EQ(SharedDependencyRowsOf(MyDatabaseId, k.classId, objid), "o:obj_owner1 ") << k.name;
            // Handing the object back must replace the entry once more, leaving one for corvex and
            // none for obj_owner1.
            run_ok("ALTER " + k.name + " OWNER TO corvex");
            EXPECT_EQ(SharedDependencyRowsOf(MyDatabaseId, k.classId, objid), "o:corvex ") << k.name;
        }
    });
}

TEST_F(ObjectCommands, OwnerChangeRights)
{
    in_backend([] {
        make_roles();
        std::vector<Kind> kinds = make_objects("rights", "~~&");
        for (const Kind &k : kinds)
            run_ok("ALTER " + k.name + " OWNER TO obj_owner1");
        // From here on the statements run with the rights of a role that neither owns these
        // objects nor belongs to an owner. As a superuser the refusals below would not come up.
        run_ok("SET SESSION AUTHORIZATION obj_outsider");
        // The refusal goes on with the kind and the name of the object, which differ from row to
        // row, so just its first 29 characters are compared: the code and "must be owner of " with
        // its blank.
        for (const Kind &k : kinds) {
            // To the current owner, by a non-owner: no error, nothing to check.
            EXPECT_EQ(sql_value("ALTER " + k.name + " OWNER TO obj_owner1"), "") << k.name;
            // Any other owner: the non-owner is refused.
            EXPECT_EQ(sql_value("ALTER " + k.name + " OWNER TO obj_outsider").substr(0, 29),
                      "ERROR 42501 must be owner of ") << k.name;
        }
        run_ok("SET SESSION AUTHORIZATION obj_owner1");
        // Both changes are tried by the rightful owner, so the new owner makes the difference:
        // obj_owner1 is no member of obj_outsider and is refused, but is a member of obj_owner2
        // and succeeds.
        for (const Kind &k : kinds) {
            // The owner must be a member of the new owner.
            EXPECT_EQ(sql_value("ALTER " + k.name + " OWNER TO obj_outsider"),
                      "ERROR 42501 must be member of role \"obj_outsider\"") << k.name;
            run_ok("ALTER " + k.name + " OWNER TO obj_owner2");
        }
        // An unknown role is reported before the kind's routine is reached.
        EXPECT_EQ(sql_value("ALTER OPERATOR FAMILY no_family USING hash OWNER TO nosuch"),
                  "ERROR 42704 role \"nosuch\" does not exist");
        // The session goes back to the superuser before the final check. That check also shows
        // that the refused changes left no other owner behind.
        run_ok("SET SESSION AUTHORIZATION corvex");
        for (const Kind &k : kinds)
            EXPECT_EQ(sql_value(column_sql(k, k.ownercol)), std::to_string(OWNER2)) << k.name;
    });
}

TEST_F(ObjectCommands, TransitionTypeInternalIsForSuperusers)
{
    in_backend([] {
        make_roles();
        // A superuser gets past the check to the transition function's lookup.
        EXPECT_EQ(sql_value("CREATE AGGREGATE obj_int (int4) (sfunc = obj_no_such, stype = internal)"),
                  "ERROR 42883 function obj_no_such(internal, integer) does not exist");
        // The statement is the same as above, down to the missing function. The different error
        // shows that the check of the transition type comes before the function is looked up.
        run_ok("SET SESSION AUTHORIZATION obj_owner1");
        EXPECT_EQ(sql_value("CREATE AGGREGATE obj_int (int4) (sfunc = obj_no_such, stype = internal)"),
                  "ERROR 42P13 aggregate transition data type cannot be internal");
        // Classes and families are for superusers only.
        EXPECT_EQ(sql_value("CREATE OPERATOR FAMILY obj_fam USING hash"),
                  "ERROR 42501 must be superuser to create an operator family");
        EXPECT_EQ(sql_value("CREATE OPERATOR CLASS obj_cls FOR TYPE int4 USING hash AS OPERATOR 1 ="),
                  "ERROR 42501 must be superuser to create an operator class");
        // The family named here is a built-in one; the refusal comes from the missing superuser
        // right.
        EXPECT_EQ(sql_value("ALTER OPERATOR FAMILY integer_ops USING btree ADD OPERATOR 1 < (int4, int4)"),
                  "ERROR 42501 must be superuser to alter an operator family");
        // Statements that follow in this session need the superuser's rights again.
        run_ok("SET SESSION AUTHORIZATION corvex");
    });
}

TEST_F(ObjectCommands, ReassignOwnedMovesEveryKind)
{
    in_backend([] {
        make_roles();
        std::vector<Kind> kinds = make_objects("reassign", "~~|");
        for (const Kind &k : kinds)
            run_ok("ALTER " + k.name + " OWNER TO obj_owner1");
        // The routine finds the objects through their owner entries in the shared dependencies,
        // the same entries that the ALTER statements above wrote. It takes a list of former owners
        // and one new owner.
        shdepReassignOwned(list_make1_oid(OWNER1), OWNER2);
        // As with other direct calls, the changed rows become visible to the queries below through
        // this step.
        CommandCounterIncrement();
        // The owner column and the owner entry are checked separately, because an object with just
        // one of them changed would belong to different roles depending on who asks.
        for (const Kind &k : kinds) {
            EXPECT_EQ(sql_value(column_sql(k, k.ownercol)), std::to_string(OWNER2)) << k.name;
            EXPECT_EQ(SharedDependencyRowsOf(MyDatabaseId, k.classId, oid_of(object_oid_sql(k))), "o:obj_owner2 ")
                << k.name;
        }
    });
}

TEST_F(ObjectCommands, IndexOfANewClassUsesIt)
{
    in_backend([] {
        // The comparison function is a separate catalog entry over the built-in code of btint4cmp,
        // so the DROP at the end of the test meets the dependency of the new class and not that of
        // a built-in one.
        run_ok("CREATE FUNCTION obj_cmp(int4, int4) RETURNS int4 AS 'btint4cmp' LANGUAGE internal IMMUTABLE STRICT");
        // In qx_catalog: the index builder of this stage looks classes up there only.
        run_ok("CREATE OPERATOR CLASS qx_catalog.obj_idx_ops FOR TYPE int4 USING btree AS OPERATOR 1 <, OPERATOR 2 <=, "
               "OPERATOR 3 =, OPERATOR 4 >=, OPERATOR 5 >, FUNCTION 1 obj_cmp(int4, int4)");
        run_ok("CREATE TABLE obj_idx_t (a int4)");
        run_ok("INSERT INTO obj_idx_t SELECT g FROM generate_series(1, 50) g");
        // The class is written out in the column list, because without it the index would take the
        // default class of int4.
        const char *sql = "CREATE INDEX obj_idx ON obj_idx_t (a obj_idx_ops)";
        // raw_parser returns a list with one tree per statement. The transform step takes the
        // source text along with the tree and prepares it for DefineIndex.
        IndexStmt *stmt = transformIndexStmt((IndexStmt *) linitial(raw_parser(sql)), sql);
        // InvalidOid leaves the choice of the index's OID to the routine.
        DefineIndex(stmt, InvalidOid, false, true, false, true);
        CommandCounterIncrement();
        // The index row lists one operator class per column, counted from 0, so element 0 belongs
        // to the single column a.
        EXPECT_EQ(sql_value("SELECT c.opcname FROM qx_index i JOIN qx_opclass c ON c.oid = i.indclass[0] "
                            "WHERE i.indexrelid = 'obj_idx'::regclass"),
                  "obj_idx_ops");
        // For 50 rows the planner would favour reading the whole table. With this setting it
        // prefers the index, so the comparison and the ordering go through the new class.
        run_ok("SET enable_seqscan = off");
        EXPECT_EQ(sql_value("SELECT a FROM obj_idx_t WHERE a < 4 ORDER BY a"), "1, 2, 3");
        // The setting lasts for the session, so it is taken back before anything else is planned.
        run_ok("RESET enable_seqscan");
        // The class's comparison function is held by the class.
        EXPECT_EQ(sql_value("DROP FUNCTION obj_cmp(int4, int4)").substr(0, 60),
                  "ERROR 2BP01 cannot drop function obj_cmp(integer,integer) be");
    });
}

// Only C, C.utf8 and POSIX exist on the machine: the test generates one more locale into a private LOCPATH.
TEST_F(ObjectCommands, CollationOfAGeneratedLocale)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    // The directory is opened for reading and entering by everybody, so that a process running
    // under another user can reach the locale in it.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                 std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
    // The C library looks for generated locales under LOCPATH. The variable is set before the
    // first backend body and stays in place until the end of the test, so the refusal and the
    // later success differ just in whether the locale has been generated.
    EnvVar locpath("LOCPATH", dir.path().c_str());
    in_backend([] {
        // Not generated yet: refused, and no row is left.
        EXPECT_EQ(sql_value("CREATE COLLATION obj_fr (locale = 'fr_FR.UTF-8')"),
                  "ERROR 42809 invalid locale name: \"fr_FR.UTF-8\"");
        // The refused statement must not leave a row behind, which would also get in the way of
        // the CREATE COLLATION of the same name further down.
        EXPECT_EQ(sql_value("SELECT count(*) FROM qx_collation WHERE collname = 'obj_fr'"), "0");
    });
    // An output name with a slash makes localedef write a directory at that path instead of adding
    // to the system's locale archive.
    std::string cmd = "localedef -i fr_FR -f UTF-8 " + (dir / "fr_FR.UTF-8") + " >/dev/null 2>&1";
    // std::system returns a wait status and not the exit code itself. An exit code of 1 arrives as
    // 256 on Linux, so WEXITSTATUS is needed to read it.
    int rc = std::system(cmd.c_str());
    // localedef reports warnings with status 1 and still writes the locale.
    ASSERT_TRUE(rc == 0 || WEXITSTATUS(rc) == 1) << cmd;
    // Status 1 is accepted above, so the existence of the output is what shows that the locale was
    // really written.
    ASSERT_TRUE(std::filesystem::exists(dir / "fr_FR.UTF-8"));
    // The add option keeps the permission bits that are there and puts these on top; the default
    // would replace them and take the owner's access away.
    std::filesystem::permissions(dir / "fr_FR.UTF-8", std::filesystem::perms::others_read |
                                                          std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    // The umask may have withheld access for others from what localedef wrote. Files need the read
    // bit, directories the execute bit as well, or the files in them cannot be opened.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir.path()))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::others_read |
                                                       (entry.is_directory() ? std::filesystem::perms::others_exec
                                                                             : std::filesystem::perms::none),
                                     std::filesystem::perm_options::add);
    in_backend([] {
        run_ok("CREATE COLLATION obj_fr (locale = 'fr_FR.UTF-8')");
        EXPECT_EQ(sql_value("SELECT collcollate, collctype FROM qx_collation WHERE collname = 'obj_fr'"),
                  "fr_FR.UTF-8|fr_FR.UTF-8");
        // The two categories are stored in separate columns, so a mix of the generated locale and
        // C must come back as given.
        run_ok("CREATE COLLATION obj_fr_split (lc_collate = 'fr_FR.UTF-8', lc_ctype = 'C')");
        EXPECT_EQ(sql_value("SELECT collcollate, collctype FROM qx_collation WHERE collname = 'obj_fr_split'"),
                  "fr_FR.UTF-8|C");
        // Only the categories' locales are checked: an unknown one of them is refused.
        EXPECT_EQ(sql_value("CREATE COLLATION obj_fr_bad (lc_collate = 'fr_FR.UTF-8', lc_ctype = 'xx_XX')"),
                  "ERROR 42809 invalid locale name: \"xx_XX\"");
        // One valid category does not save the statement: the bad one makes it fail as a whole,
        // without a row.
        EXPECT_EQ(sql_value("SELECT count(*) FROM qx_collation WHERE collname = 'obj_fr_bad'"), "0");
    });
}

} // namespace

namespace {

// Kinds the statements never carry reach the dispatchers' internal errors, never a crash.
TEST_F(ObjectCommands, UnlistedKindsGiveTheInternalError)
{
    in_backend([] {
        // makeNode clears the other fields, so the dispatcher has to turn the kind down before it
        // uses the object's name or any other part of the statement.
        RenameStmt *rename = makeNode(RenameStmt);
        rename->objkind = OBJECT_CAST;
        // The call runs in a subtransaction, so its error is undone there and the backend can go
        // on with the next case.
        std::optional<CaughtError> err = catch_error_in_subtransaction([&] { ExecRenameStmt(rename); });
        ASSERT_TRUE(err);
        // The number at the end is the enum value of the object kind. A kind inserted ahead of it
        // in the enum shifts the number, and this text and the two like it below must follow.
        EXPECT_EQ(err->sqlstate_text() + " " + err->message, "XX000 unrecognized rename stmt type: 2");

        AlterObjectSchemaStmt *move = makeNode(AlterObjectSchemaStmt);
        move->objkind = OBJECT_RULE;
        err = catch_error_in_subtransaction([&] { ExecAlterObjectSchemaStmt(move); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text() + " " + err->message, "XX000 unrecognized AlterObjectSchemaStmt type: 21");

        AlterOwnerStmt *owner = makeNode(AlterOwnerStmt);
        owner->objkind = OBJECT_TABLE;
        // The role is looked up before the kind is examined, so an unknown role hides the
        // unsuitable kind. The second round names an existing role and gets as far as the kind.
        owner->new_owner = pstrdup("nosuch");
        err = catch_error_in_subtransaction([&] { ExecAlterOwnerStmt(owner); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text() + " " + err->message, "42704 role \"nosuch\" does not exist");
        owner->new_owner = pstrdup("corvex");
        err = catch_error_in_subtransaction([&] { ExecAlterOwnerStmt(owner); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text() + " " + err->message, "XX000 unrecognized AlterOwnerStmt type: 24");
    });
}

} // namespace

namespace {

// An option given twice (or beside one it excludes) is refused with one
// error, named by the routine of the statement's own code that found it:
// clients read that routine, so it must stay where it is at each site.
struct RepeatedOptionCase {
    // The statements run in table order within one backend, so a later entry may rely on what an
    // earlier one created.
    const char *sql;
    const char *routine; /* null: the statement succeeds (the cases' own setup and cleanup) */
};
// The order matters. The table opt_t is created before the COPY entries and dropped at the end,
// and the extension is created after its refused form and before the ALTER that needs it.
// Repeating the same value is refused just like giving two different ones, as LOGIN LOGIN and
// LOGIN NOLOGIN show.
constexpr RepeatedOptionCase kRepeatedOptionCases[] = {
    {"CREATE TABLE opt_t (a int4)", nullptr},
    {"ALTER DEFAULT PRIVILEGES FOR ROLE corvex FOR ROLE corvex GRANT SELECT ON TABLES TO PUBLIC",
     "ExecAlterDefaultPrivilegesStmt"},
    {"COPY opt_t TO STDOUT (DELIMITER ',', DELIMITER ',')", "ProcessCopyOptions"},
    {"COPY opt_t TO STDOUT (FORMAT csv, FORMAT text)", "ProcessCopyOptions"},
    {"CREATE TYPE opt_ty (INPUT = int4in, OUTPUT = int4out, INPUT = int4in)", "DefineType"},
    {"CREATE TYPE opt_rng AS RANGE (SUBTYPE = int4, SUBTYPE = int4)", "DefineRange"},
    {"CREATE COLLATION opt_c (LOCALE = 'C', LC_COLLATE = 'C')", "DefineCollation"},
    {"CREATE SEQUENCE opt_s INCREMENT 1 INCREMENT 2", "init_params"},
    {"CREATE SEQUENCE opt_s OWNED BY NONE OWNED BY NONE", "init_params"},
    {"CREATE ROLE opt_r LOGIN NOLOGIN", "CreateRole"},
    {"ALTER ROLE corvex LOGIN LOGIN", "AlterRole"},
    {"CREATE EXTENSION test_ext_reloc SCHEMA public SCHEMA public", "CreateExtension"},
    {"CREATE EXTENSION test_ext_reloc", nullptr},
    {"ALTER EXTENSION test_ext_reloc UPDATE TO '1.1' TO '1.1'", "ExecAlterExtensionStmt"},
    {"CREATE FUNCTION opt_f() RETURNS int4 LANGUAGE sql LANGUAGE sql AS 'SELECT 1'", "compute_attributes_sql_style"},
    {"CREATE FUNCTION opt_f() RETURNS int4 STRICT STRICT LANGUAGE sql AS 'SELECT 1'", "compute_common_attribute"},
    {"DO LANGUAGE plqxsql LANGUAGE plqxsql 'BEGIN END'", "ExecuteDoStmt"},
    {"CREATE DATABASE opt_d OWNER corvex OWNER corvex", "dbadd"},
    {"ALTER DATABASE template1 CONNECTION LIMIT 1 CONNECTION LIMIT 2", "AlterDatabase"},
    {"CREATE FOREIGN DATA WRAPPER opt_w NO HANDLER NO HANDLER", "parse_func_options"},
    {"CREATE FOREIGN DATA WRAPPER opt_w NO VALIDATOR NO VALIDATOR", "parse_func_options"},
    {"DROP EXTENSION test_ext_reloc", nullptr},
    {"DROP TABLE opt_t", nullptr},
};

TEST_F(ObjectCommands, RepeatedOptionsNameTheRoutineThatFoundThem)
{
    // The body hands its findings back as plain strings, and the comparison is made outside it.
    std::vector<std::string> lines = db_->run([] {
        std::vector<const char *> texts;
        for (const RepeatedOptionCase &c : kRepeatedOptionCases)
            texts.push_back(c.sql);
        std::vector<CaughtError> errors;
        // The exchange carries on after a failed statement and adds its error to the list, so the
        // errors arrive in the order of the table.
        simple_query_exchange(texts, &errors);
        std::vector<std::string> out;
        for (const CaughtError &e : errors)
            out.push_back(e.routine + ": " + e.sqlstate_text() + " " + e.message);
        return out;
    });
    // The expected lines come from the same table, so a new case needs no second entry. The first
    // one is "ExecAlterDefaultPrivilegesStmt: 42601 conflicting or redundant options".
    std::vector<std::string> expected;
    for (const RepeatedOptionCase &c : kRepeatedOptionCases)
        if (c.routine != nullptr)
            expected.push_back(std::string(c.routine) + ": 42601 conflicting or redundant options");
    // Comparing the whole lists also covers the setup entries: they add no expected line, so an
    // error in one of them shows up as a surplus line, and a repeated option that was accepted
    // shows up as a missing one.
    EXPECT_EQ(lines, expected);
}

} // namespace
