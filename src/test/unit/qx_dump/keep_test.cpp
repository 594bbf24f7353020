// What a copy must keep that its statements alone would change: a child's
// inherited columns and checks stay inherited, triggers keep their firing
// modes through a data-only restore with --disable-triggers, a large
// object's comment, an operator pair's one-way negator link, the comment
// and privileges of the language mkcluster makes, role and database
// labels, and a database made by -C its comment, label and privileges;
// tables are written with no statement more than they need; and
// qx_dumpall -g holds only what an empty cluster can take.
#include "dump_cluster.h"
#include "endtoend/cluster_programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace endtoend;

// The static cluster_ is started once for the suite, so databases, roles and tablespaces that one
// test leaves behind are still there when the next one runs. That is why the tests name theirs
// apart (inh, plainly, trg, about, kept, enc_, nts); a new test has to choose names not yet in
// use.
class DumpKeeps : public dump_test::DumpCluster<DumpKeeps> {
  protected:
    static void SetUpTestSuite()
    {
        // The SECURITY LABEL FOR dummy statements in these tests need a label provider of that
        // name in the server. A provider has to be loaded when the server starts, so the library
        // is given as a start option and not loaded later from SQL.
        start_cluster("-c shared_preload_libraries=stub_seclabel");
    }
    static void TearDownTestSuite()
    {
        // The suite owns the cluster through this pointer; it is cleared after the delete because
        // the pointer is static and outlives the object it named.
        delete cluster_;
        cluster_ = nullptr;
    }
    static std::string value(const std::string &db, const std::string &query)
    {
        // The session is a local, so its connection ends with the call. Tests depend on that: they
        // read a database with value() and then drop it, and a database still in use by a
        // connection cannot be dropped.
        Session s(cluster_->conninfo() + " dbname=" + db);
        return s.run(query.c_str());
    }
    // A plain script loaded by qxsh as user, stopping at the first error.
    static Outcome load(const std::string &db, const std::string &file, const std::string &user = "corvex")
    {
        // ON_ERROR_STOP gives a failed statement a nonzero exit status, so a status of 0 from
        // load() means that the whole script ran; without it the client would carry on past errors
        // and still report success. -X leaves out the user's startup file, which could change how
        // the script runs.
        return run_program({QXSH_PATH, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", db, "-f", file}, cluster_->root(),
                           env(user));
    }
};

// The order of statements makes the cases. derived exists before late is added to its parent, so
// its columns stand as a, b, c, late, while a fresh INHERITS would give a, b, late, c. both_t
// declares the same columns itself and joins the parent afterwards, so its columns are both its
// own and inherited. The check is added to the parent last and reaches both children by
// inheritance alone.
const char *const kInheritance = R"SQL(
CREATE TABLE base_t (a int, b text);
CREATE TABLE derived (c int) INHERITS (base_t);
ALTER TABLE base_t ADD COLUMN late int;
CREATE TABLE both_t (a int, b text, own int, late int);
ALTER TABLE both_t INHERIT base_t;
ALTER TABLE base_t ADD CONSTRAINT a_positive CHECK (a > 0);
INSERT INTO derived VALUES (1, 'x', 2, 3);
)SQL";

// The flags of the children's columns and checks, column by column.
const char *const kFlags =
    "SELECT (SELECT string_agg(attrelid::regclass || '.' || attname || ':' || attislocal || ':' || attinhcount, ',' "
    "ORDER BY attrelid::regclass::text, attnum) FROM qx_attribute WHERE attrelid IN ('derived'::regclass, "
    "'both_t'::regclass) AND attnum > 0 AND NOT attisdropped) || ' ' || coalesce((SELECT string_agg(conrelid::regclass || '.' "
    "|| conname || ':' || conislocal, ',' ORDER BY conrelid::regclass::text, conname) "
    "FROM qx_constraint WHERE conrelid IN ('derived'::regclass, 'both_t'::regclass)), '')";

// The flags in the catalog are read once from the source and compared with two copies, one from a
// plain script and one from an archive. The parent's columns are then dropped in all three
// databases, which shows that the flags also act as they should. The last part loads the dump as a
// role without the rights to set them.
TEST_F(DumpKeeps, InheritedColumnsAndChecksStayInherited)
{
    create_db("inh");
    Outcome made = sql("inh", kInheritance);
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string source = value("inh", kFlags);
    // Each column reads name:attislocal:attinhcount. derived.a:false:1 is there only through the
    // parent, both_t.a:true:1 is declared by the child and inherited as well, and
    // both_t.own:true:0 has no parent. Pinning the source here keeps the later comparison from
    // passing on two databases that are wrong alike.
    ASSERT_EQ(source, "both_t.a:true:1,both_t.b:true:1,both_t.own:true:0,both_t.late:true:1,"
                      "derived.a:false:1,derived.b:false:1,derived.c:true:0,derived.late:false:1 "
                      "both_t.a_positive:false,derived.a_positive:false");
    Outcome script = dump({"-f", path("inh.sql"), "inh"});
    ASSERT_EQ(script.status, 0) << script.err;
    ASSERT_EQ(dump({"-Fc", "-f", path("inh.dump"), "inh"}).status, 0);
    create_db("inh_plain");
    Outcome loaded = load("inh_plain", path("inh.sql"));
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    // A superuser can set the inherited flags, so the load must be silent; the same kind of script
    // prints a warning when the role loader runs it further down.
    EXPECT_EQ(loaded.err, "");
    create_db("inh_custom");
    Outcome restored = restore({"-d", "inh_custom", path("inh.dump")});
    ASSERT_EQ(restored.status, 0) << restored.err;
    const std::string rows = "SELECT string_agg(r::text, ',') FROM derived r";
    for (const char *db : {"inh_plain", "inh_custom"}) {
        SCOPED_TRACE(db);
        EXPECT_EQ(value(db, kFlags), source);
        // The row is shown in column order: 1 in a, x in b, 2 in c, 3 in late. A copy whose late
        // column came before c would show (1,x,3,2), so this checks the order of the columns along
        // with the data.
        EXPECT_EQ(value(db, rows), "(1,x,2,3)");
    }
    // Dropping the parent's columns and check takes them from the child that only inherits them, alike in each.
    const std::string drop = "ALTER TABLE base_t DROP COLUMN late; ALTER TABLE base_t DROP COLUMN b; "
                             "ALTER TABLE base_t DROP CONSTRAINT a_positive";
    for (const char *db : {"inh", "inh_plain", "inh_custom"})
        ASSERT_EQ(sql(db, drop + ";").status, 0) << db;
    // Dropping late from the parent removes derived.late, which was false:1, but leaves
    // both_t.late as true:0, since that child declared it too. The text ends in a blank because
    // the constraint half is now empty and only the separator is left.
    EXPECT_EQ(value("inh", kFlags), "both_t.a:true:1,both_t.b:true:0,both_t.own:true:0,both_t.late:true:0,"
                                    "derived.a:false:1,derived.c:true:0 ");
    for (const char *db : {"inh_plain", "inh_custom"})
        EXPECT_EQ(value(db, kFlags), value("inh", kFlags)) << db;

    // A role that may not change the catalog gets the child with the flags its statements give, and is told.
    Session s(cluster_->conninfo());
    ASSERT_EQ(s.run("CREATE ROLE loader LOGIN"), "CREATE ROLE");
    // loader owns the database, so it may create tables there, yet it is no superuser and cannot
    // write to the catalog.
    ASSERT_EQ(s.run("CREATE DATABASE inh_user OWNER loader"), "CREATE DATABASE");
    // A parent's column added after the child was made puts the child's columns in an order INHERITS does not give.
    ASSERT_EQ(sql("inh_custom", "ALTER TABLE base_t ADD COLUMN later int;").status, 0);
    // The dump is taken from inh_custom, itself a restored copy, after the drops and the new
    // column. Owner and privilege statements are left out with -O and -x, because loader could not
    // carry out those that concern other roles.
    ASSERT_EQ(dump({"-O", "-x", "-f", path("inh_o.sql"), "inh_custom"}).status, 0);
    Outcome as_user = load("inh_user", path("inh_o.sql"), "loader");
    // The script must report the lost flags as a warning and go on: load() stops at the first
    // error, so an error here would give a nonzero status.
    ASSERT_EQ(as_user.status, 0) << as_user.err;
    EXPECT_NE(as_user.err.find("WARNING:  the inherited columns and checks of table public.derived are restored as its "
                               "own: only a superuser can mark them inherited"),
              std::string::npos)
        << as_user.err;
    // Here a and later are true:1 where a superuser's copy would have false:1: the table is made
    // whole with its own columns and then joined to the parent, which adds the inheritance count
    // but leaves them local.
    EXPECT_EQ(value("inh_user", "SELECT string_agg(attname || ':' || attislocal || ':' || attinhcount, ',' ORDER BY "
                                "attnum) FROM qx_attribute WHERE attrelid = 'derived'::regclass AND attnum > 0 AND NOT "
                                "attisdropped"),
              "a:true:1,c:true:0,later:true:1");
}

// derived is made before late is added and ends as a, b, c, late, an order INHERITS cannot give.
// follows and two_parents come after it, so their inherited columns precede their own: a, b, late,
// d for the one, and a, b, late, e, f for the other, where the two parents share b. In stored,
// only EXTERNAL on t differs from the type's storage; PLAIN is what integer has and EXTENDED what
// text has.
const char *const kPlainly = R"SQL(
CREATE TABLE base_t (a int, b text);
CREATE TABLE derived (c int) INHERITS (base_t);
ALTER TABLE base_t ADD COLUMN late int;
CREATE TABLE follows (d int) INHERITS (base_t);
CREATE TABLE other_base (b text, e int);
CREATE TABLE two_parents (f int) INHERITS (base_t, other_base);
CREATE TABLE plain_t (n int, t text, v varchar(10), x numeric);
CREATE TABLE stored (n int, t text, u text);
ALTER TABLE stored ALTER COLUMN t SET STORAGE EXTERNAL;
ALTER TABLE stored ALTER COLUMN n SET STORAGE PLAIN;
ALTER TABLE stored ALTER COLUMN u SET STORAGE EXTENDED;
)SQL";

// A table is written with the statements that make it so, and no more: a child whose columns come in
// the order INHERITS gives (one parent or two sharing a column) names its parents there; one whose do
// not is made whole and joins them after. A column's storage is set only where it is not its type's.
TEST_F(DumpKeeps, TablesAreWrittenAsPlainlyAsTheyAllow)
{
    create_db("plainly");
    ASSERT_EQ(sql("plainly", kPlainly).status, 0);
    Outcome script = dump({"plainly"});
    ASSERT_EQ(script.status, 0) << script.err;
    const std::string &text = script.out;
    auto count = [&text](const std::string &what) {
        size_t n = 0;
        // The search resumes one character after each hit, so the exact counts below also rule out
        // a second copy of a statement elsewhere in the dump.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    };
    EXPECT_EQ(count("CREATE TABLE public.follows (\n    d integer\n) INHERITS (public.base_t);\n"), 1u) << text;
    EXPECT_EQ(count("CREATE TABLE public.two_parents (\n    f integer\n) INHERITS (public.base_t, public.other_base);\n"),
              1u);
    EXPECT_EQ(count("CREATE TABLE public.derived (\n    a integer,\n    b text,\n    c integer,\n    late integer\n);\n"
                    "ALTER TABLE ONLY public.derived INHERIT public.base_t;\n"),
              1u);
    // These totals cover the whole dump: derived is the one table that joins its parent
    // afterwards, while follows and two_parents name theirs in CREATE TABLE. The two patterns
    // cannot match each other's statements, since one needs a blank after INHERIT and the other an
    // S.
    EXPECT_EQ(count(" INHERIT public."), 1u);
    EXPECT_EQ(count(" INHERITS ("), 2u);
    // Three SET STORAGE statements ran on the source and one is written. Together with the next
    // line this shows that it is the one for t, and that the settings equal to the type's own
    // leave no trace.
    EXPECT_EQ(count("SET STORAGE"), 1u);
    EXPECT_EQ(count("ALTER TABLE ONLY public.stored ALTER COLUMN t SET STORAGE EXTERNAL;\n"), 1u);

    // What the statements make is what was dumped.
    const std::string layout =
        "SELECT string_agg(attrelid::regclass || '.' || attname || ':' || attstorage || ':' || attislocal || ':' || "
        "attinhcount, ',' ORDER BY attrelid::regclass::text, attnum) FROM qx_attribute WHERE attrelid IN "
        "('derived'::regclass, 'follows'::regclass, 'two_parents'::regclass, 'plain_t'::regclass, 'stored'::regclass) "
        "AND attnum > 0 AND NOT attisdropped";
    // The text checks above fix how the statements look; loading them and comparing the catalog
    // shows that the shorter forms still lose nothing, storage and inheritance flags included.
    create_db("plainly_copy");
    write("plainly.sql", text);
    Outcome loaded = load("plainly_copy", path("plainly.sql"));
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(value("plainly_copy", layout), value("plainly", layout));
}

// The numbers tell which triggers fired. On the plain INSERT, t_origin and t_always each add 1000
// while t_disabled and t_replica stay quiet, so 1 and 2 are stored as 2001 and 2002. If the same
// two fired again during a restore, the rows would become 4001 and 4002. keyed and refers are
// there for the internal triggers behind their foreign key.
const char *const kTriggers = R"SQL(
CREATE FUNCTION bump() RETURNS trigger LANGUAGE plqxsql AS $$ BEGIN NEW.n := NEW.n + 1000; RETURN NEW; END $$;
CREATE TABLE fired (n int);
CREATE TRIGGER t_origin BEFORE INSERT ON fired FOR EACH ROW EXECUTE PROCEDURE bump();
CREATE TRIGGER t_disabled BEFORE INSERT ON fired FOR EACH ROW EXECUTE PROCEDURE bump();
CREATE TRIGGER t_always BEFORE INSERT ON fired FOR EACH ROW EXECUTE PROCEDURE bump();
CREATE TRIGGER t_replica BEFORE INSERT ON fired FOR EACH ROW EXECUTE PROCEDURE bump();
ALTER TABLE fired DISABLE TRIGGER t_disabled;
ALTER TABLE fired ENABLE ALWAYS TRIGGER t_always;
ALTER TABLE fired ENABLE REPLICA TRIGGER t_replica;
INSERT INTO fired VALUES (1), (2);
CREATE TABLE keyed (id int PRIMARY KEY);
CREATE TABLE refers (k int REFERENCES keyed);
INSERT INTO keyed VALUES (1);
INSERT INTO refers VALUES (1);
)SQL";

// Each case loads the schema first and the rows afterwards with triggers switched off, so the
// modes are already set in the target and have to survive the load. The rows show that nothing
// fired, and the modes show that switching the triggers back on did not flatten them.
TEST_F(DumpKeeps, DataOnlyRestoreWithDisabledTriggersKeepsTheirModes)
{
    create_db("trg");
    ASSERT_EQ(sql("trg", kTriggers).status, 0);
    const std::string modes = "SELECT string_agg(tgname || ' ' || tgenabled, ',' ORDER BY tgname) FROM qx_trigger "
                              "WHERE tgrelid = 'fired'::regclass";
    // DISTINCT over the internal triggers reduces them to one letter if they agree. The expected O
    // means that the foreign key's triggers were switched back on; one left disabled would add a D
    // to the text.
    const std::string internal = "SELECT string_agg(DISTINCT tgenabled::text, ',') FROM qx_trigger WHERE tgisinternal";
    const std::string rows = "SELECT string_agg(n::text, ',' ORDER BY n) FROM fired";
    ASSERT_EQ(value("trg", modes), "t_always A,t_disabled D,t_origin O,t_replica R");
    ASSERT_EQ(value("trg", rows), "2001,2002");
    ASSERT_EQ(dump({"-s", "-f", path("trg_schema.sql"), "trg"}).status, 0);
    // These full archives are made once and shared by the full_ cases, which take only the rows
    // from them with -a.
    for (const char *format : {"c", "d", "t"})
        ASSERT_EQ(dump({std::string("-F") + format, "-f", path(std::string("trg_full.") + format), "trg"}).status, 0);
    struct Case {
        const char *name;
        std::vector<std::string> dump_args; // the data-only dump, or none: the full archive of the format
        const char *format;                 // nullptr: a plain script loaded with qxsh
    };
    const Case cases[] = {
        {"plain", {"-a", "--disable-triggers"}, nullptr},
        {"custom", {"-a", "-Fc"}, "c"},
        {"directory", {"-a", "-Fd"}, "d"},
        {"tar", {"-a", "-Ft"}, "t"},
        {"full_custom", {}, "c"},
        {"full_directory", {}, "d"},
        {"full_tar", {}, "t"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string db = std::string("trg_") + c.name;
        create_db(db);
        Outcome schema = load(db, path("trg_schema.sql"));
        ASSERT_EQ(schema.status, 0) << schema.err;
        // Checked before the rows are loaded, so that a wrong mode found afterwards can be laid to
        // the data restore and not to the schema script.
        ASSERT_EQ(value(db, modes), value("trg", modes));
        // An empty dump_args picks a shared archive, so full_tar reads trg_full.t, while tar
        // writes and reads its own trg_tar.data.
        std::string file = c.dump_args.empty() ? path(std::string("trg_full.") + c.format) : path(db + ".data");
        if (!c.dump_args.empty()) {
            std::vector<std::string> args = c.dump_args;
            args.insert(args.end(), {"-f", file, "trg"});
            Outcome d = dump(args);
            ASSERT_EQ(d.status, 0) << d.err;
        }
        // For a plain script the switch was given at the dump, because the statements have to be
        // in the text already. For an archive it is given here, since the restoring program puts
        // them around each table's rows.
        Outcome r = c.format == nullptr ? load(db, file) : restore({"-a", "--disable-triggers", "-d", db, file});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(value(db, modes), "t_always A,t_disabled D,t_origin O,t_replica R");
        EXPECT_EQ(value(db, internal), "O");
        // No trigger fired while the rows were loaded.
        EXPECT_EQ(value(db, rows), "2001,2002");
    }
    // A script written from the full archive without a database takes the modes its trigger entries give.
    create_db("trg_script");
    ASSERT_EQ(load("trg_script", path("trg_schema.sql")).status, 0);
    // With -f and no -d the restore has no server to ask for the current modes, so they can come
    // from nowhere but the archive. That is why the full archive is used here and not a data-only
    // one.
    Outcome written = restore({"-a", "--disable-triggers", "-f", path("trg_script.sql"), path("trg_full.c")});
    ASSERT_EQ(written.status, 0) << written.err;
    Outcome from_script = load("trg_script", path("trg_script.sql"));
    ASSERT_EQ(from_script.status, 0) << from_script.err;
    EXPECT_EQ(value("trg_script", modes), "t_always A,t_disabled D,t_origin O,t_replica R");
    EXPECT_EQ(value("trg_script", rows), "2001,2002");
    // The script names each mode after the rows.
    Outcome script = dump({"-a", "--disable-triggers", "trg"});
    // ENABLE TRIGGER ALL puts every trigger of the table into origin mode, so the other modes must
    // be set after it; the reverse order would undo them. t_origin needs no line of its own, and
    // the blank line closing the text shows that none follows.
    EXPECT_NE(script.out.find("ALTER TABLE public.fired ENABLE TRIGGER ALL;\n"
                              "ALTER TABLE public.fired ENABLE ALWAYS TRIGGER t_always;\n"
                              "ALTER TABLE public.fired DISABLE TRIGGER t_disabled;\n"
                              "ALTER TABLE public.fired ENABLE REPLICA TRIGGER t_replica;\n\n"),
              std::string::npos)
        << script.out;
    // The blank line right after the statement shows that a table whose triggers are all in origin
    // mode gets nothing more.
    EXPECT_NE(script.out.find("ALTER TABLE public.refers ENABLE TRIGGER ALL;\n\n"), std::string::npos);
}

// The operators cover links in one direction and in both. === names !== before that exists, and
// !== is then made without naming a negator, so only === holds the link; <<< and >>> do the same
// with a commutator. #>=# names an operator that is already there, and both of them end up linked.
// Large object 5152 has no comment, to show that 5151's does not spread to it.
const char *const kAbout = R"SQL(
CREATE ROLE "Reader";
CREATE SCHEMA app;
SELECT lo_create(5151);
COMMENT ON LARGE OBJECT 5151 IS 'the blob''s comment';
SECURITY LABEL FOR dummy ON LARGE OBJECT 5151 IS 'secret';
SELECT lo_create(5152);
CREATE FUNCTION app.same(integer, integer) RETURNS boolean LANGUAGE sql IMMUTABLE AS $$ SELECT $1 = $2 $$;
CREATE FUNCTION app.differ(integer, integer) RETURNS boolean LANGUAGE sql IMMUTABLE AS $$ SELECT $1 <> $2 $$;
CREATE OPERATOR app.=== (PROCEDURE = app.same, LEFTARG = integer, RIGHTARG = integer, NEGATOR = OPERATOR(app.!==),
    COMMUTATOR = OPERATOR(app.===));
CREATE OPERATOR app.!== (PROCEDURE = app.differ, LEFTARG = integer, RIGHTARG = integer);
CREATE OPERATOR app.<<< (PROCEDURE = app.same, LEFTARG = integer, RIGHTARG = integer, COMMUTATOR = OPERATOR(app.>>>));
CREATE OPERATOR app.>>> (PROCEDURE = app.same, LEFTARG = integer, RIGHTARG = integer);
CREATE OPERATOR app.#<# (PROCEDURE = app.same, LEFTARG = integer, RIGHTARG = integer);
CREATE OPERATOR app.#>=# (PROCEDURE = app.differ, LEFTARG = integer, RIGHTARG = integer, NEGATOR = OPERATOR(app.#<#));
COMMENT ON LANGUAGE plqxsql IS 'changed after mkcluster';
COMMENT ON EXTENSION plqxsql IS NULL;
REVOKE USAGE ON LANGUAGE plqxsql FROM PUBLIC;
GRANT USAGE ON LANGUAGE plqxsql TO "Reader";
)SQL";

// Three queries describe the source: large objects, operator links and the language. They are
// pinned to known text first, then compared in a copy from a plain script and one from an archive.
// Missing values are written as a dash, because a null would turn the whole concatenated text into
// null.
TEST_F(DumpKeeps, CommentsPrivilegesAndOperatorLinksComeBack)
{
    create_db("about");
    ASSERT_EQ(sql("about", kAbout).status, 0);
    const std::string blobs = "SELECT coalesce(obj_description(5151, 'qx_largeobject'), '-') || ' ' || "
                              "coalesce((SELECT label FROM qx_seclabel WHERE objoid = 5151), '-') || ' ' || "
                              "coalesce(obj_description(5152, 'qx_largeobject'), '-')";
    // The cut on oid must keep out the operators the system brings with it: the expected text
    // below holds just the six made by kAbout.
    const std::string links = "SELECT string_agg(oprname || ' ' || oprcom::regoperator::text || ' ' || "
                              "oprnegate::regoperator::text, ',' ORDER BY oprname) FROM qx_operator WHERE oid >= 16384";
    const std::string language =
        "SELECT coalesce(obj_description(l.oid, 'qx_language'), '-') || ' ' || coalesce(l.lanacl::text, '-') || ' ' || "
        "coalesce((SELECT obj_description(e.oid, 'qx_extension') FROM qx_extension e WHERE e.extname = 'plqxsql'), '-') "
        "FROM qx_language l WHERE l.lanname = 'plqxsql'";
    ASSERT_EQ(value("about", blobs), "the blob's comment secret -");
    // Each item is name, commutator, negator, with 0 for none. !== 0 0 next to === with app.!== as
    // its negator is the one-way link; a restore that completed the pair would change the first
    // item.
    ASSERT_EQ(value("about", links), "!== 0 0,#<# 0 app.#>=#(integer,integer),#>=# 0 app.#<#(integer,integer),"
                                     "<<< app.>>>(integer,integer) 0,=== app.===(integer,integer) app.!==(integer,integer),"
                                     ">>> 0 0");
    ASSERT_EQ(value("about", language), "changed after mkcluster {corvex=U/corvex,Reader=U/corvex} -");
    // What mkcluster gives them, in a new database: not written.
    create_db("about_new");
    // The state that the dump compares against: the language carries a comment and no explicit
    // privileges, and the extension carries the same comment. A dump of a database in this state
    // must not mention the language, or every dump would repeat what a new database already has.
    EXPECT_EQ(value("about_new", language), "PL/qxSQL procedural language - PL/qxSQL procedural language");
    Outcome fresh = dump({"about_new"});
    EXPECT_EQ(fresh.out.find("plqxsql"), std::string::npos) << fresh.out;

    Outcome source = dump({"about"});
    ASSERT_EQ(source.status, 0) << source.err;
    write("about.sql", source.out);
    ASSERT_EQ(dump({"-Fc", "-f", path("about.dump"), "about"}).status, 0);
    create_db("about_plain");
    Outcome loaded = load("about_plain", path("about.sql"));
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    create_db("about_custom");
    Outcome restored = restore({"-d", "about_custom", path("about.dump")});
    ASSERT_EQ(restored.status, 0) << restored.err;
    for (const char *db : {"about_plain", "about_custom"}) {
        SCOPED_TRACE(db);
        EXPECT_EQ(value(db, blobs), value("about", blobs));
        EXPECT_EQ(value(db, links), value("about", links));
        EXPECT_EQ(value(db, language), value("about", language));
        // Dumping the copy must give the same text as dumping the source. This catches differences
        // in anything a dump writes, beyond what the three queries look at.
        EXPECT_EQ(dump({db}).out, source.out);
    }
    // -n leaves out what lies outside the schemas, the language's changes with it.
    Outcome schema = dump({"-n", "app", "about"});
    EXPECT_EQ(schema.out.find("plqxsql"), std::string::npos) << schema.out;
}

// The quote and the line break in the comment test the quoting. The privileges mix the three kinds
// of change: one taken from PUBLIC, one granted plainly, and one with grant option. keeper has
// DBADD so that it can make the database again itself in the cases run by the owner.
const char *const kKept = R"SQL(
CREATE ROLE keeper LOGIN DBADD;
CREATE ROLE "Visitor";
CREATE DATABASE kept OWNER keeper;
COMMENT ON DATABASE kept IS E'the keeper''s\ndatabase';
SECURITY LABEL FOR dummy ON DATABASE kept IS 'classified';
REVOKE TEMPORARY ON DATABASE kept FROM PUBLIC;
GRANT CONNECT ON DATABASE kept TO "Visitor";
GRANT CREATE ON DATABASE kept TO "Visitor" WITH GRANT OPTION;
)SQL";

// A database made by -C is the one dumped: its comment (of two lines), its security label and its
// privileges come back from a plain script and from an archive, restored by a superuser and by its
// owner, who is none; -x and --no-security-labels leave theirs out.
TEST_F(DumpKeeps, CreateMakesTheDatabaseWithItsCommentLabelAndPrivileges)
{
    ASSERT_EQ(sql("corvex", kKept).status, 0);
    const std::string about =
        "SELECT r.rolname || ' ' || coalesce(shobj_description(d.oid, 'qx_database'), '-') || ' ' || "
        "coalesce((SELECT string_agg(l.provider || ':' || l.label, ',') FROM qx_shseclabel l WHERE l.objoid = d.oid "
        "AND l.classoid = 'qx_database'::regclass), '-') || ' ' || coalesce(d.datacl::text, '-') "
        "FROM qx_database d JOIN qx_roles r ON r.oid = d.datdba WHERE d.datname = 'kept'";
    const std::string source = value("corvex", about);
    // In the privileges, =c is PUBLIC, left with CONNECT after TEMPORARY was revoked; keeper=CTc
    // is the owner with the full set; in Visitor=C*c the star marks CREATE as held with grant
    // option.
    ASSERT_EQ(source, "keeper the keeper's\ndatabase dummy:classified "
                      "{=c/keeper,keeper=CTc/keeper,Visitor=C*c/keeper}");
    struct Case {
        const char *name;
        const char *format; // nullptr: a plain script loaded with qxsh
        const char *user;   // who dumps and restores
    };
    const Case cases[] = {
        {"plain", nullptr, "corvex"},
        {"custom", "-Fc", "corvex"},
        {"plain_by_owner", nullptr, "keeper"},
        {"custom_by_owner", "-Fc", "keeper"},
    };
    // This session is not connected to kept, because it drops that database in the loop and a
    // connection cannot drop the database it is in.
    Session s(cluster_->conninfo());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = path(std::string("kept_") + c.name);
        std::vector<std::string> args{"-C", "-f", file, "kept"};
        if (c.format != nullptr)
            args.insert(args.begin(), c.format);
        Outcome d = program(QX_DUMP_PATH, args, c.user);
        ASSERT_EQ(d.status, 0) << d.err;
        // The original is dropped before the restore, so whatever is found afterwards came from
        // the file. The next case then dumps this restored copy, so a property lost in one case
        // cannot be hidden by the original in a later one.
        ASSERT_EQ(s.run("DROP DATABASE kept"), "DROP DATABASE");
        // corvex is just the database to connect to first; -C makes kept from there and moves into
        // it. The plain script does the same through its own statements.
        Outcome r = c.format == nullptr ? load("corvex", file, c.user)
                                        : program(QX_RESTORE_PATH, {"-C", "-d", "corvex", file}, c.user);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(value("corvex", about), source);
    }
    // The owner and privileges after the database is made and before the script reaches it; the comment
    // and label once it is inside, after its settings; each on a line of its own.
    Outcome script = dump({"-C", "kept"});
    ASSERT_EQ(script.status, 0) << script.err;
    // The comment is written as an E string with the line break escaped, which keeps the statement
    // on one line. The doubled backslash here stands for the single one in the script.
    const std::string described = "SET default_transaction_read_only = off;\n\n"
                                  "COMMENT ON DATABASE kept IS E'the keeper''s\\ndatabase';\n"
                                  "SECURITY LABEL FOR dummy ON DATABASE kept IS 'classified';\n\n";
    // The privileges are taken away from PUBLIC and the owner first and then granted again, so the
    // result does not depend on the defaults a new database starts with. That is how PUBLIC loses
    // TEMPORARY.
    const std::string privileges = "ALTER DATABASE kept OWNER TO keeper;\n\n"
                                   "REVOKE ALL ON DATABASE kept FROM PUBLIC;\n"
                                   "REVOKE ALL ON DATABASE kept FROM keeper;\n"
                                   "GRANT CONNECT ON DATABASE kept TO PUBLIC;\n";
    size_t created = script.out.find("CREATE DATABASE kept "), at = script.out.find(described),
           granted = script.out.find(privileges);
    EXPECT_NE(at, std::string::npos) << script.out;
    EXPECT_NE(granted, std::string::npos) << script.out;
    // A text that is missing gives npos, the largest size_t, so this fails if CREATE DATABASE is
    // absent. A missing connect line would pass the next check but fail the one after it, where it
    // has to come before the description.
    EXPECT_LT(created, granted);
    EXPECT_LT(granted, script.out.find("\\connect kept\n"));
    EXPECT_LT(script.out.find("\\connect kept\n"), at);
    // Left out when asked, at the dump and at the restore.
    Outcome bare = dump({"-C", "-x", "--no-security-labels", "kept"});
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_NE(bare.out.find("COMMENT ON DATABASE kept IS"), std::string::npos) << bare.out;
    EXPECT_EQ(bare.out.find("SECURITY LABEL"), std::string::npos) << bare.out;
    EXPECT_EQ(bare.out.find("GRANT"), std::string::npos) << bare.out;
    ASSERT_EQ(s.run("DROP DATABASE kept"), "DROP DATABASE");
    // This uses the archive written by the case named custom, which does hold the privileges, so
    // it tests leaving them out at the restore. The label stays, as only -x is given.
    Outcome unprivileged = restore({"-C", "-x", "-d", "corvex", path("kept_custom")});
    ASSERT_EQ(unprivileged.status, 0) << unprivileged.err;
    EXPECT_EQ(value("corvex", about), "keeper the keeper's\ndatabase dummy:classified -");
}

// Everything that makes a database what it is comes back through -C, plain and custom, byte for byte in
// every database encoding: owner, encoding, locale, tablespace, connection limit, privileges, and its comment,
// label and settings (set from inside it by a UTF8 client, so held in its own encoding).
TEST_F(DumpKeeps, CreateBringsBackEveryPropertyOfTheDatabaseInEachEncoding)
{
    std::string space = path("enc_space");
    std::filesystem::create_directories(space);
    // When the tests run as root the directory belongs to root, and the server, which runs under
    // the corvex account, could not use it for a tablespace; it is handed over before CREATE
    // TABLESPACE.
    if (geteuid() == 0) {
        const passwd *pw = getpwnam("corvex");
        ASSERT_NE(pw, nullptr);
        ASSERT_EQ(chown(space.c_str(), pw->pw_uid, pw->pw_gid), 0);
    }
    ASSERT_EQ(sql("corvex", "CREATE ROLE enc_owner LOGIN; CREATE ROLE enc_guest; CREATE TABLESPACE enc_space "
                            "LOCATION '" + space + "';")
                  .status,
              0);
    struct Case {
        const char *db, *encoding;
        const char *comment, *schema; // UTF8 text, stored in the database's encoding
        const char *label;            // the test provider takes only its own few labels, all ASCII
    };
    const Case cases[] = {
        {"enc_utf8", "UTF8", "café ☕ naïve", "schéma", "classified"},
        {"enc_latin1", "LATIN1", "café", "señor", "unclassified"},
        {"enc_eucjp", "EUC_JP", "日本語のコメント", "スキーマ", "secret"},
    };
    // Read from inside the database, its text as the bytes it holds.
    const std::string about =
        "SELECT r.rolname || ' ' || qx_encoding_to_char(d.encoding) || ' ' || d.datcollate || ' ' || d.datctype "
        "|| ' ' || t.spcname || ' ' || d.datconnlimit || ' ' || d.datacl::text || ' ' || "
        "encode(convert_to(shobj_description(d.oid, 'qx_database'), getdatabaseencoding()), 'hex') || ' ' || "
        "(SELECT string_agg(l.provider || ':' || encode(convert_to(l.label, getdatabaseencoding()), 'hex'), ',') "
        "FROM qx_shseclabel l WHERE l.objoid = d.oid AND l.classoid = 'qx_database'::regclass) || ' ' || "
        "(SELECT string_agg(encode(convert_to(array_to_string(s.setconfig, ';'), getdatabaseencoding()), 'hex'), ',') "
        "FROM qx_db_role_setting s WHERE s.setdatabase = d.oid) "
        "FROM qx_database d JOIN qx_roles r ON r.oid = d.datdba JOIN qx_tablespace t ON t.oid = d.dattablespace "
        "WHERE d.datname = current_database()";
    const std::vector<std::string> utf8{"QXCLIENTENCODING=UTF8"};
    Session s(cluster_->conninfo());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.db);
        std::string db = c.db;
        // template0 is required here: a database copied from template1 has to keep that one's
        // encoding. The C locale goes with any encoding, so the same options serve the three
        // cases.
        Outcome made = cluster_->qxsh({"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", "corvex", "-c",
                                       "CREATE DATABASE " + db + " OWNER enc_owner ENCODING '" + c.encoding +
                                           "' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0 TABLESPACE enc_space "
                                           "CONNECTION LIMIT 9"});
        ASSERT_EQ(made.status, 0) << made.err;
        write("enc_inside.sql", "COMMENT ON DATABASE " + db + " IS '" + c.comment + "';\n"
                                "SECURITY LABEL FOR dummy ON DATABASE " + db + " IS '" + c.label + "';\n"
                                "ALTER DATABASE " + db + " SET search_path = \"" + c.schema + "\", public;\n"
                                "ALTER ROLE enc_guest IN DATABASE " + db + " SET search_path = \"" + c.schema + "\";\n"
                                "REVOKE TEMPORARY ON DATABASE " + db + " FROM PUBLIC;\n"
                                "GRANT CREATE ON DATABASE " + db + " TO enc_guest WITH GRANT OPTION;\n");
        // The file is UTF8 text sent by a UTF8 client to a database that may hold another
        // encoding, so the server converts it on the way in. For enc_latin1 the comment café is
        // stored as 636166e9, not as the UTF8 bytes 636166c3a9, and the hex in the query shows
        // which of them is there.
        Outcome inside = cluster_->qxsh({"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", db, "-f", path("enc_inside.sql")}, utf8);
        ASSERT_EQ(inside.status, 0) << inside.err;
        const std::string source = value(db, about);
        // Guards the starting point: the options given at creation took effect, and the label is
        // present, before any copy is compared with this text.
        ASSERT_NE(source.find(std::string("enc_owner ") + c.encoding + " C C enc_space 9 "), std::string::npos) << source;
        ASSERT_NE(source.find(" dummy:"), std::string::npos) << source;
        for (const char *format : {"plain", "custom"}) {
            SCOPED_TRACE(format);
            bool plain = std::string(format) == "plain";
            std::string file = path(db + "." + format);
            Outcome d = dump(plain ? std::vector<std::string>{"-C", "-f", file, db}
                                   : std::vector<std::string>{"-C", "-Fc", "-f", file, db});
            ASSERT_EQ(d.status, 0) << d.err;
            // Both formats go through the same name, so the custom round dumps the database that
            // the plain round restored.
            ASSERT_EQ(s.run(("DROP DATABASE " + db).c_str()), "DROP DATABASE");
            // The restoring session is a UTF8 one, whatever the database's encoding.
            Outcome r = plain ? run_program({QXSH_PATH, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", "corvex", "-f", file},
                                            cluster_->root(), {env()[0], env()[1], env()[2], utf8[0]})
                              : run_program({QX_RESTORE_PATH, "-C", "-d", "corvex", file}, cluster_->root(),
                                            {env()[0], env()[1], env()[2], utf8[0]});
            // The script begins in corvex and then enters the new database, so text held in LATIN1
            // or EUC_JP has to be announced in the right encoding at each point. A mix-up would
            // end in a conversion error here or in different hex below.
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(value(db, about), source);
        }
    }
    // The order matters: a tablespace can be dropped only when no database is left in it, and a
    // role only when it owns nothing and holds no privileges. The cluster is shared, so this test
    // clears up what it made.
    for (const Case &c : cases)
        EXPECT_EQ(s.run((std::string("DROP DATABASE ") + c.db).c_str()), "DROP DATABASE");
    EXPECT_EQ(s.run("DROP TABLESPACE enc_space"), "DROP TABLESPACE");
    EXPECT_EQ(s.run("DROP ROLE enc_guest"), "DROP ROLE");
    EXPECT_EQ(s.run("DROP ROLE enc_owner"), "DROP ROLE");
}

// Each relation and the database come back in their tablespaces, over one job or four; with --no-tablespaces
// every one is in the default tablespace, and a script says nothing of tablespaces.
TEST_F(DumpKeeps, RestoreWithoutTablespacesPutsEverythingInTheDefaultOne)
{
    std::string space = path("nts_space");
    std::filesystem::create_directories(space);
    if (geteuid() == 0) {
        const passwd *pw = getpwnam("corvex");
        ASSERT_NE(pw, nullptr);
        ASSERT_EQ(chown(space.c_str(), pw->pw_uid, pw->pw_gid), 0);
    }
    ASSERT_EQ(sql("corvex", "CREATE TABLESPACE nts_space LOCATION '" + space + "'; "
                            "CREATE DATABASE nts TABLESPACE nts_space;").status,
              0);
    // A relation in the database's own tablespace has none of its own; the others are placed in the default one.
    ASSERT_EQ(sql("nts", "CREATE TABLE own (a int PRIMARY KEY); INSERT INTO own VALUES (1);"
                         "CREATE TABLE out (a int PRIMARY KEY USING INDEX TABLESPACE qx_default, b int) TABLESPACE qx_default;"
                         "CREATE INDEX out_b ON out (b) TABLESPACE qx_default; INSERT INTO out VALUES (2, 3);"
                         "CREATE TABLE own_again (a int);")
                  .status,
              0);
    const std::string placement =
        "SELECT t.spcname || ' ' || (SELECT string_agg(c.relname || ':' || coalesce(s.spcname, '-'), ',' ORDER BY c.relname) "
        "FROM qx_class c LEFT JOIN qx_tablespace s ON s.oid = c.reltablespace WHERE c.relname IN "
        "('own', 'own_pkey', 'out', 'out_pkey', 'out_b', 'own_again')) || ' ' || (SELECT sum(a) FROM (SELECT a FROM own "
        "UNION ALL SELECT a FROM out) r) FROM qx_database d JOIN qx_tablespace t ON t.oid = d.dattablespace "
        "WHERE d.datname = current_database()";
    // The first word is the database's tablespace; a dash marks a relation that follows the
    // database. The closing 3 is the sum of the rows, 1 from own and 2 from out, which shows that
    // the data came back too.
    const std::string placed = "nts_space out:qx_default,out_b:qx_default,out_pkey:qx_default,own:-,own_again:-,own_pkey:- 3";
    // Once the database itself lies in qx_default, a relation placed there has no tablespace of
    // its own to record, so the three entries for out turn into dashes.
    const std::string unplaced = "qx_default out:-,out_b:-,out_pkey:-,own:-,own_again:-,own_pkey:- 3";
    ASSERT_EQ(value("nts", placement), placed);
    std::string file = path("nts.dump");
    ASSERT_EQ(dump({"-Fc", "-f", file, "nts"}).status, 0);
    // expected is a reference to one of the two strings above, so those have to outlive the table
    // of cases.
    struct Case {
        std::vector<std::string> args;
        const std::string &expected;
    };
    const Case cases[] = {
        {{}, placed},
        {{"-j", "4"}, placed},
        {{"--no-tablespaces"}, unplaced},
        {{"-j", "4", "--no-tablespaces"}, unplaced},
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const std::string &a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        // The statement goes through corvex, since nts cannot be dropped from inside. value()
        // returns the command's tag, which is compared to be sure that the drop succeeded.
        ASSERT_EQ(value("corvex", "DROP DATABASE nts"), "DROP DATABASE");
        std::vector<std::string> args{"-C", "-d", "corvex"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(file);
        Outcome r = restore(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(value("nts", placement), c.expected);
    }
    // Without -d the restore connects to nothing and writes its script to standard output, where
    // both variants can be compared as text.
    Outcome with = restore({"-C", file}), without = restore({"-C", "--no-tablespaces", file});
    ASSERT_EQ(with.status, 0) << with.err;
    ASSERT_EQ(without.status, 0) << without.err;
    // This archive's version keeps placements apart from the statements: leaving them out is no cause to warn.
    EXPECT_EQ(without.err, "");
    EXPECT_NE(with.out.find("TABLESPACE = nts_space"), std::string::npos) << with.out;
    EXPECT_NE(with.out.find("SET default_tablespace = qx_default;"), std::string::npos) << with.out;
    // An empty default_tablespace means the database's own. It has to be set again for what lies
    // there, or a table such as own_again could end up in qx_default with out.
    EXPECT_NE(with.out.find("SET default_tablespace = '';"), std::string::npos) << with.out;
    // The search heeds case, so the clause in capitals and the setting in small letters need a
    // check each.
    EXPECT_EQ(without.out.find("TABLESPACE"), std::string::npos) << without.out;
    EXPECT_EQ(without.out.find("default_tablespace"), std::string::npos) << without.out;
    EXPECT_EQ(value("corvex", "DROP DATABASE nts"), "DROP DATABASE");
    EXPECT_EQ(value("corvex", "DROP TABLESPACE nts_space"), "DROP TABLESPACE");
}

// qx_dumpall -g into an empty cluster: roles, their settings and labels; each database's settings come with it.
TEST(DumpAllKeeps, GlobalsLoadIntoAnEmptyClusterAndDatabasesBringTheirSettings)
{
    Cluster first, second;
    for (Cluster *c : {&first, &second}) {
        Outcome made = c->mkcluster();
        ASSERT_EQ(made.status, 0) << made.err;
        // The access file is replaced before the server starts, so it is in force from the first
        // connection: local connections are accepted without a password.
        std::ofstream(c->root() + "/data/qx_hba.conf", std::ios::trunc) << "local all all trust\n";
        Outcome started = c->start("-c shared_preload_libraries=stub_seclabel");
        ASSERT_EQ(started.status, 0) << started.err << c->log();
    }
    auto program = [](Cluster &c, const char *path, const std::vector<std::string> &args) {
        std::vector<std::string> argv{path};
        argv.insert(argv.end(), args.begin(), args.end());
        // The cluster's root directory is given as the host, which selects the local socket there,
        // and the port tells the clusters apart. The environment is built from the cluster passed
        // in, so the same helper can dump from one and load into the other.
        return run_program(argv, c.root(), {"QXHOST=" + c.root(), "QXPORT=" + std::to_string(c.port()), "QXUSER=corvex"});
    };
    auto script = [&](Cluster &c, const std::string &name, const std::string &text) {
        std::ofstream(c.root() + "/" + name) << text;
        // The file is made readable for others, as the program that reads it may run under another
        // account than the test.
        chmod((c.root() + "/" + name).c_str(), 0644);
        return program(c, QXSH_PATH, {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", "corvex", "-f", c.root() + "/" + name});
    };
    // The table in other is filled before the database is made read-only by default. The setting
    // reaches new connections only, so a later connect to other for the INSERT would be refused.
    // Shop has a setting for the database, one for a role in it and one with a line break, and
    // Admin has one that holds everywhere.
    Outcome setup = script(first, "setup.sql",
                           "CREATE ROLE \"Admin\" LOGIN;\n"
                           "ALTER ROLE \"Admin\" SET work_mem = '2MB';\n"
                           "SECURITY LABEL FOR dummy ON ROLE \"Admin\" IS 'classified';\n"
                           "COMMENT ON ROLE \"Admin\" IS 'the admin';\n"
                           "CREATE DATABASE \"Shop\" OWNER \"Admin\";\n"
                           "CREATE DATABASE other;\n"
                           "\\connect other\n"
                           "CREATE TABLE kept (a int);\n"
                           "INSERT INTO kept VALUES (1);\n"
                           "\\connect corvex\n"
                           "ALTER DATABASE other SET default_transaction_read_only = on;\n"
                           "ALTER DATABASE \"Shop\" SET work_mem = '3MB';\n"
                           "ALTER DATABASE \"Shop\" SET application_name = E'two\\nlines';\n"
                           "ALTER DATABASE other SET search_path = public, \"$user\";\n"
                           "ALTER ROLE \"Admin\" IN DATABASE \"Shop\" SET work_mem = '4MB';\n"
                           "COMMENT ON DATABASE \"Shop\" IS 'the shop';\n"
                           "SECURITY LABEL FOR dummy ON DATABASE \"Shop\" IS 'secret';\n");
    ASSERT_EQ(setup.status, 0) << setup.err;
    // A dash stands for no role or no database, so -@Shop is the database's own setting, Admin@-
    // the role's everywhere and Admin@Shop the role's in that one database. Settings within an
    // entry are sorted as well, since a restore may store them in another order.
    const std::string settings = "SELECT string_agg(coalesce(r.rolname, '-') || '@' || coalesce(d.datname, '-') || ' ' || "
                                 "array_to_string(ARRAY(SELECT unnest(s.setconfig) ORDER BY 1), ';'), ',' ORDER BY r.rolname NULLS FIRST, d.datname NULLS FIRST) "
                                 "FROM qx_db_role_setting s "
                                 "LEFT JOIN qx_roles r ON r.oid = s.setrole LEFT JOIN qx_database d ON d.oid = s.setdatabase";
    const std::string roles = "SELECT (SELECT label FROM qx_shseclabel l JOIN qx_roles r ON r.oid = l.objoid "
                              "WHERE r.rolname = 'Admin') || ' ' || shobj_description((SELECT oid FROM qx_roles "
                              "WHERE rolname = 'Admin'), 'qx_authid')";
    const std::string database = "SELECT coalesce(shobj_description(d.oid, 'qx_database'), '-') || ' ' || "
                                 "coalesce((SELECT label FROM qx_shseclabel l WHERE l.objoid = d.oid), '-') "
                                 "FROM qx_database d WHERE d.datname = 'Shop'";
    Session one(first.conninfo());
    const std::string all_settings = one.run(settings.c_str());
    ASSERT_EQ(all_settings, "-@Shop application_name=two\nlines;work_mem=3MB,"
                            "-@other default_transaction_read_only=on;search_path=public, \"$user\","
                            "Admin@- work_mem=2MB,Admin@Shop work_mem=4MB");

    Outcome globals = program(first, QX_DUMPALL_PATH, {"-g"});
    ASSERT_EQ(globals.status, 0) << globals.err;
    // The target has neither Shop nor other, so a statement about either would stop the script.
    // Their settings, comments and labels have to stay out, and the word is therefore looked for
    // anywhere in the text.
    EXPECT_EQ(globals.out.find("DATABASE"), std::string::npos) << globals.out;
    Outcome loaded = script(second, "globals.sql", globals.out);
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    Session two(second.conninfo());
    // Of the four entries in the first cluster just the one without a database has arrived. The
    // three others follow when Shop and other are restored below.
    EXPECT_EQ(two.run(settings.c_str()), "Admin@- work_mem=2MB");
    EXPECT_EQ(two.run(roles.c_str()), "classified the admin");
    // -r alike.
    Outcome only_roles = program(first, QX_DUMPALL_PATH, {"-r"});
    ASSERT_EQ(only_roles.status, 0) << only_roles.err;
    EXPECT_EQ(only_roles.out.find("DATABASE"), std::string::npos) << only_roles.out;
    EXPECT_NE(only_roles.out.find("SECURITY LABEL FOR dummy ON ROLE \"Admin\" IS 'classified';"), std::string::npos);

    // Each database made by qx_restore -C brings its settings and its roles' settings in it.
    for (const char *db : {"Shop", "other"}) {
        SCOPED_TRACE(db);
        std::string file = first.root() + "/" + db + ".dump";
        // The archives are made in the first cluster and restored in the second, where Admin
        // exists already from the globals; without the role neither Shop's owner nor the setting
        // for Admin in it could be restored.
        Outcome d = program(first, QX_DUMP_PATH, {"-C", "-Fc", "-f", file, db});
        ASSERT_EQ(d.status, 0) << d.err;
        Outcome r = program(second, QX_RESTORE_PATH, {"-C", "-d", "corvex", file});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(two.run(settings.c_str()), all_settings);
    // A database whose transactions are read-only by default is restored all the same, from a plain script too.
    const std::string kept = "SELECT count(*) FROM kept";
    // The session here is a temporary that ends with the statement, so it does not stand in the
    // way of dropping other a few lines on.
    EXPECT_EQ(Session(second.conninfo() + " dbname=other").run(kept.c_str()), "1");
    Outcome plain = program(first, QX_DUMP_PATH, {"-C", "other"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(two.run("DROP DATABASE other"), "DROP DATABASE");
    Outcome replayed = script(second, "other.sql", plain.out);
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(Session(second.conninfo() + " dbname=other").run(kept.c_str()), "1");
    // The settings went with the dropped database, so this shows that the plain script brings them
    // back, the read-only default among them, in spite of having to write rows into that same
    // database.
    EXPECT_EQ(two.run(settings.c_str()), all_settings);

    // A whole dumpall brings the database's comment and label too.
    Outcome whole = program(first, QX_DUMPALL_PATH, {"-s"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.out.find("SECURITY LABEL FOR dummy ON DATABASE \"Shop\" IS 'secret';"), std::string::npos);
    EXPECT_NE(whole.out.find("COMMENT ON DATABASE \"Shop\" IS 'the shop';"), std::string::npos);
    // A third cluster is needed because the second already has the role and the databases, and the
    // script's CREATE statements would fail there.
    Cluster third;
    ASSERT_EQ(third.mkcluster().status, 0);
    std::ofstream(third.root() + "/data/qx_hba.conf", std::ios::trunc) << "local all all trust\n";
    ASSERT_EQ(third.start("-c shared_preload_libraries=stub_seclabel").status, 0) << third.log();
    Outcome copied = script(third, "all.sql", whole.out);
    ASSERT_EQ(copied.status, 0) << copied.err;
    Session three(third.conninfo());
    EXPECT_EQ(three.run(database.c_str()), one.run(database.c_str()));
    EXPECT_EQ(three.run(roles.c_str()), "classified the admin");
    EXPECT_EQ(three.run(settings.c_str()), all_settings);
}

// qx_dumpall of databases in other encodings, loaded into a new cluster with ON_ERROR_STOP: each database's comment
// and settings (set from inside it by a UTF8 client, so held in its own encoding) come back byte for byte, and
// every database comes back in its tablespace (template1, which mkcluster makes, moved into it).
TEST(DumpAllKeeps, EachDatabaseComesBackInItsEncodingAndTablespace)
{
    Cluster first, second;
    for (Cluster *c : {&first, &second}) {
        Outcome made = c->mkcluster();
        ASSERT_EQ(made.status, 0) << made.err;
        std::ofstream(c->root() + "/data/qx_hba.conf", std::ios::trunc) << "local all all trust\n";
        // No label library is loaded, as this test sets no security labels.
        Outcome started = c->start();
        ASSERT_EQ(started.status, 0) << started.err << c->log();
    }
    // The same place for the tablespace in each cluster would be one directory: the copy's is its own.
    for (Cluster *c : {&first, &second}) {
        std::string space = c->root() + "/space";
        std::filesystem::create_directories(space);
        if (geteuid() == 0) {
            const passwd *pw = getpwnam("corvex");
            ASSERT_NE(pw, nullptr);
            ASSERT_EQ(chown(space.c_str(), pw->pw_uid, pw->pw_gid), 0);
        }
    }
    const std::vector<std::string> utf8{"QXCLIENTENCODING=UTF8"};
    // The text is written as it is, byte for byte, since a dumpall script can hold parts in
    // several encodings. The file is emptied and used again on each call, so the scripts have to
    // run one after another.
    auto script = [&](Cluster &c, const std::string &db, const std::string &text) {
        std::string file = c.root() + "/script.sql";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        chmod(file.c_str(), 0644);
        return c.qxsh({"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", db, "-f", file}, utf8);
    };
    struct Case {
        const char *db, *made; // the CREATE DATABASE options
        const char *comment, *value; // UTF8 text, stored in the database's encoding
    };
    const Case cases[] = {
        {"enc_latin1", "ENCODING 'LATIN1' LC_COLLATE 'de_DE.ISO-8859-1' LC_CTYPE 'de_DE.ISO-8859-1' TABLESPACE \"Space\"",
         "café crème", "señor"},
        {"enc_eucjp", "ENCODING 'EUC_JP' LC_COLLATE 'C' LC_CTYPE 'C'", "日本語のコメント", "スキーマ"},
    };
    // template1 is moved from a session in corvex, as a database cannot change its tablespace
    // while someone is connected to it. The databases below are copied from template0, which stays
    // where it was, so enc_eucjp, made without a TABLESPACE option, lies in qx_default.
    std::string setup = "CREATE ROLE enc_guest;\nCREATE TABLESPACE \"Space\" LOCATION '" + first.root() + "/space';\n"
                        "ALTER DATABASE template1 SET TABLESPACE \"Space\";\n";
    for (const Case &c : cases)
        setup += std::string("CREATE DATABASE ") + c.db + " TEMPLATE template0 " + c.made + ";\n";
    Outcome made = script(first, "corvex", setup);
    ASSERT_EQ(made.status, 0) << made.err;
    for (const Case &c : cases) {
        std::string db = c.db;
        // The schema bears the same non-ASCII name as the search_path set for the database. The
        // setting applies from the next connection, which is why t is created here with its schema
        // written out.
        Outcome inside = script(first, db,
                                "COMMENT ON DATABASE " + db + " IS '" + c.comment + "';\n"
                                "ALTER DATABASE " + db + " SET search_path = \"" + c.value + "\", public;\n"
                                "ALTER ROLE enc_guest IN DATABASE " + db + " SET application_name = '" + c.value + "';\n"
                                "CREATE SCHEMA \"" + c.value + "\";\n"
                                "CREATE TABLE \"" + c.value + "\".t (v text);\n"
                                "INSERT INTO \"" + c.value + "\".t VALUES ('" + c.comment + "');\n");
        ASSERT_EQ(inside.status, 0) << inside.err;
    }
    // Read from inside each database, its text as the bytes it holds.
    const std::string about =
        "SELECT qx_encoding_to_char(d.encoding) || ' ' || t.spcname || ' ' || "
        "coalesce(encode(convert_to(shobj_description(d.oid, 'qx_database'), getdatabaseencoding()), 'hex'), '-') || ' ' || "
        "coalesce((SELECT string_agg(coalesce(r.rolname, '-') || ':' || "
        "encode(convert_to(array_to_string(s.setconfig, ';'), getdatabaseencoding()), 'hex'), ',' ORDER BY r.rolname NULLS FIRST) "
        "FROM qx_db_role_setting s LEFT JOIN qx_roles r ON r.oid = s.setrole WHERE s.setdatabase = d.oid), '-') "
        "FROM qx_database d JOIN qx_tablespace t ON t.oid = d.dattablespace WHERE d.datname = current_database()";
    // t is named without its schema, so it is found only if the search_path of the database
    // matches the schema's name in the stored encoding. The query thus tests the setting in use as
    // well as the row.
    const char *const rows = "SELECT encode(convert_to(v, getdatabaseencoding()), 'hex') FROM t";
    std::vector<std::string> source;
    for (const char *db : {"enc_latin1", "enc_eucjp", "template1"}) {
        Session s(first.conninfo() + " dbname=" + db);
        // template1 has no table t, so its text ends after the description. The same rule is
        // applied to the copy below, which keeps the two texts comparable.
        source.push_back(s.run(about.c_str()) + " " + (std::string(db) == "template1" ? "" : s.run(rows)));
    }
    // rfind with position 0 can match at the start alone, so this asks whether the text begins
    // with the given words.
    EXPECT_EQ(source[0].rfind("LATIN1 Space ", 0), 0u) << source[0];
    EXPECT_EQ(source[1].rfind("EUC_JP qx_default ", 0), 0u) << source[1];
    EXPECT_EQ(source[2].rfind("UTF8 Space - -", 0), 0u) << source[2];

    Outcome all = run_program({QX_DUMPALL_PATH}, first.root(),
                              {"QXHOST=" + first.root(), "QXPORT=" + std::to_string(first.port()), "QXUSER=corvex"});
    ASSERT_EQ(all.status, 0) << all.err;
    std::string text = all.out;
    const std::string place = "LOCATION '" + first.root() + "/space'";
    size_t at = text.find(place);
    ASSERT_NE(at, std::string::npos) << text;
    // Both clusters run on one machine, so the path in the script is exchanged for the second
    // cluster's directory. The assertion before it makes sure that there is something to replace.
    text.replace(at, place.size(), "LOCATION '" + second.root() + "/space'");
    Outcome loaded = script(second, "corvex", text);
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.err, "");
    // k steps through source, which was filled in the order of the names in this loop; a change to
    // one list has to be made in the other.
    size_t k = 0;
    for (const char *db : {"enc_latin1", "enc_eucjp", "template1"}) {
        SCOPED_TRACE(db);
        Session s(second.conninfo() + " dbname=" + db);
        EXPECT_EQ(s.run(about.c_str()) + " " + (std::string(db) == "template1" ? "" : s.run(rows)), source[k++]);
    }
    // The upgrade's script makes no tablespace, so it places no database in one.
    Outcome upgrade = run_program({QX_DUMPALL_PATH, "--schema-only", "--binary-upgrade"}, first.root(),
                                  {"QXHOST=" + first.root(), "QXPORT=" + std::to_string(first.port()), "QXUSER=corvex"});
    ASSERT_EQ(upgrade.status, 0) << upgrade.err;
    EXPECT_NE(upgrade.out.find("CREATE DATABASE enc_latin1 "), std::string::npos) << upgrade.out;
    // Of the databases in the first cluster, enc_latin1 and template1 lie in the tablespace Space,
    // so a script that placed databases would have to mention it.
    EXPECT_EQ(upgrade.out.find("TABLESPACE"), std::string::npos) << upgrade.out;
    // Each database's part is in its own encoding, and says so.
    EXPECT_NE(upgrade.out.find("SET client_encoding = 'LATIN1';\n"), std::string::npos) << upgrade.out;
    EXPECT_NE(upgrade.out.find("SET client_encoding = 'EUC_JP';\n"), std::string::npos) << upgrade.out;
}

} // namespace
