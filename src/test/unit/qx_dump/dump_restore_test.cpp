// qx_dump, qx_restore and qx_dumpall against a real server: a database with
// many kinds of objects (mixed-case and reserved-word names, a check that
// calls a function on its own table's row type, a view replaced to read a
// later view, a large object, 100,000 rows, every character COPY escapes)
// is dumped in each format, restored into a new database and dumped again;
// the two plain dumps and each table's rows must be the same.
#include "dump_cluster.h"
#include "endtoend/cluster_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace endtoend;
namespace fs = std::filesystem;

// SetUpTestSuite runs this and kSourceData as one script in database src, so a statement may use
// only what stands above it. Later tests quote its results: app.counter starts at 5 and steps by
// 3, so its two nextval calls give 5 and 8, and a dump has to write setval('app.counter', 8,
// true). app.v1 is replaced after app.v3 exists, so in the end it reads a view made after it.
// "Reader" is a role, which belongs to the cluster and not to src, so databases restored on the
// same cluster find it for their grants.
const char *const kSourceSchema = R"SQL(
CREATE ROLE "Reader";
CREATE SCHEMA "Mixed Case";
CREATE SCHEMA app;
CREATE EXTENSION modstamp;
CREATE TYPE app.colour AS ENUM ('red', 'green', 'blue');
CREATE DOMAIN app.positive AS integer DEFAULT 1 NOT NULL CONSTRAINT over_zero CHECK (VALUE > 0);
CREATE TYPE app.pair AS (x integer, y text);
CREATE TYPE app.span AS RANGE (SUBTYPE = integer);
CREATE COLLATION app.mine (LC_COLLATE = 'C', LC_CTYPE = 'C');
CREATE TEXT SEARCH CONFIGURATION app.search (COPY = english);
CREATE SEQUENCE app.counter START 5 INCREMENT 3;
SELECT nextval('app.counter'), nextval('app.counter');
CREATE TABLE app.parent (id serial PRIMARY KEY, label text NOT NULL DEFAULT 'x', c app.colour,
    CHECK (length(label) < 50));
CREATE TABLE app.child (extra int) INHERITS (app.parent);
CREATE UNLOGGED TABLE app.scratch (k int);
CREATE TABLE "Mixed Case"."Order" ("select" int PRIMARY KEY, "From" text UNIQUE, p app.positive);
CREATE TABLE app.refs (id int REFERENCES "Mixed Case"."Order" ("select"), t text, changed timestamp);
CREATE INDEX refs_t ON app.refs (lower(t));
CREATE TABLE app."table" ("column" text COLLATE app.mine, "user" int);
CREATE FUNCTION app.add_one(integer) RETURNS integer LANGUAGE sql IMMUTABLE AS $$ SELECT $1 + 1 $$;
CREATE FUNCTION app.same(integer, integer) RETURNS boolean LANGUAGE sql IMMUTABLE AS $$ SELECT $1 = $2 $$;
CREATE OPERATOR app.=== (PROCEDURE = app.same, LEFTARG = integer, RIGHTARG = integer);
CREATE AGGREGATE app.total(integer) (SFUNC = int4pl, STYPE = integer, INITCOND = '0');
CREATE FUNCTION app.rev_cmp(integer, integer) RETURNS integer LANGUAGE sql IMMUTABLE AS $$ SELECT btint4cmp($2, $1) $$;
CREATE OPERATOR FAMILY app.fam USING btree;
CREATE OPERATOR CLASS app.int_rev FOR TYPE integer USING btree FAMILY app.fam AS
    OPERATOR 1 >, OPERATOR 2 >=, OPERATOR 3 =, OPERATOR 4 <=, OPERATOR 5 <, FUNCTION 1 app.rev_cmp(integer, integer);
CREATE TEXT SEARCH DICTIONARY app.dict (TEMPLATE = simple);
CREATE CAST (app.pair AS text) WITH INOUT;
CREATE TRIGGER refs_stamp BEFORE UPDATE ON app.refs FOR EACH ROW EXECUTE PROCEDURE modstamp(changed);
CREATE TABLE app.loop (id int, n int);
CREATE FUNCTION app.loop_ok(app.loop) RETURNS boolean LANGUAGE sql AS $$ SELECT $1.n >= 0 $$;
ALTER TABLE app.loop ADD CONSTRAINT loop_check CHECK (app.loop_ok(loop.*));
CREATE VIEW app.v1 AS SELECT id, label FROM app.parent;
CREATE VIEW app.v2 AS SELECT id FROM app.v1 WHERE app.add_one(id) > 1;
CREATE VIEW app.v3 AS SELECT 1 AS one;
CREATE OR REPLACE VIEW app.v1 AS SELECT id, label FROM app.parent, app.v3 WHERE v3.one = 1;
CREATE RULE scratch_keep AS ON DELETE TO app.scratch DO INSTEAD NOTHING;
CREATE FOREIGN DATA WRAPPER plain_wrapper;
CREATE SERVER elsewhere FOREIGN DATA WRAPPER plain_wrapper OPTIONS (host 'nowhere');
CREATE USER MAPPING FOR PUBLIC SERVER elsewhere;
CREATE FOREIGN TABLE app.remote (a int) SERVER elsewhere;
COMMENT ON TABLE app.parent IS 'the parent''s table';
COMMENT ON COLUMN app.parent.label IS 'a label';
GRANT SELECT ON app.parent TO "Reader";
GRANT USAGE ON SCHEMA app TO "Reader";
ALTER DEFAULT PRIVILEGES IN SCHEMA app GRANT SELECT ON TABLES TO "Reader";
SECURITY LABEL FOR dummy ON TABLE app.parent IS 'classified';
SECURITY LABEL FOR dummy ON COLUMN app.parent.label IS 'unclassified';
CREATE TABLE app.special (id int PRIMARY KEY, t text, b bytea, a int[]);
CREATE TABLE app.nothing ();
CREATE TABLE app.empty (a int);
ALTER DEFAULT PRIVILEGES FOR ROLE "Reader" GRANT USAGE ON SEQUENCES TO corvex;
ALTER DEFAULT PRIVILEGES IN SCHEMA "Mixed Case" GRANT USAGE ON SEQUENCES TO "Reader";
)SQL";

// The rows of app.special hold what a text format can confuse: row 4 has the text that ends COPY
// data, row 6 the text that stands for NULL beside row 3's real NULL, and row 7 an empty string,
// which is not NULL either. There are seven of them, the count SelectiveRestores expects.
// app.nothing has no columns but gets two rows, while app.empty stays without rows. app.big is
// made here and not in kSourceSchema, and gets its key after its 100,000 rows.
const char *const kSourceData = R"SQL(
INSERT INTO app.special VALUES (1, E'tab\there', E'\\x00ff', '{1,2}'),
    (2, E'new\nline\\back\rcr\b\f\v', NULL, NULL), (3, NULL, '', '{}'), (4, E'\\.', E'\\x5c2e', '{NULL}'),
    (5, 'ünïcödé ''quote"', E'\\x0a', '{3}'), (6, E'\\N', E'\\x5c4e', '{4}'), (7, '', NULL, NULL);
INSERT INTO app.parent (label, c) VALUES ('one', 'red'), ('two', NULL);
INSERT INTO app.child (label, c, extra) VALUES ('kid', 'blue', 7);
INSERT INTO "Mixed Case"."Order" VALUES (1, 'a', 3), (2, 'b', 4);
INSERT INTO app.refs VALUES (1, NULL), (2, 'two');
INSERT INTO app."table" VALUES ('x', 1);
INSERT INTO app.loop VALUES (1, 2);
INSERT INTO app.scratch VALUES (9);
INSERT INTO app.nothing DEFAULT VALUES; INSERT INTO app.nothing DEFAULT VALUES;
CREATE TABLE app.big AS SELECT g AS id, md5(g::text) AS h FROM generate_series(1, 100000) g;
ALTER TABLE app.big ADD PRIMARY KEY (id);
SELECT lo_create(4242);
SELECT lowrite(lo_open(4242, 131072), E'large\\000object'::bytea);
GRANT SELECT ON LARGE OBJECT 4242 TO "Reader";
)SQL";

const char *const kTables[] = {"app.special", "app.parent", "app.child", "\"Mixed Case\".\"Order\"", "app.refs",
                               "app.\"table\"", "app.loop", "app.big", "app.scratch", "app.nothing", "app.empty"};

// Keeps bytes below 0x80 as they are, control characters included, and writes the others as four
// characters: the LATIN1 byte 0xfc comes out as \xfc. It makes the failure text of
// DumpOptionsChooseWhatIsWritten readable, and no test compares its result.
std::string printable(const std::string &text)
{
    std::string shown;
    // The unsigned type matters: where char is signed, 0xfc would be negative, pass the test for c
    // < 0x80 and go out raw.
    for (unsigned char c : text) {
        char hex[8];
        snprintf(hex, sizeof(hex), "\\x%02x", c);
        shown += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return shown;
}

// One cluster and the database src serve the whole suite. The tests read src and do not change it,
// since reference_ was taken from it once and is compared with dumps made much later. Databases a
// test makes stay on the cluster unless it drops them, so a new test needs database and file names
// of its own: create_db fails on a name that is taken.
class DumpRestore : public dump_test::DumpCluster<DumpRestore> {
  protected:
    // Runs once before the suite's first test. The order is fixed: the cluster has to run before
    // create_db, and src has to be complete before the reference dump is taken from it.
    static void SetUpTestSuite()
    {
        // The "dummy" security-label provider is loaded in every session, restores' included.
        start_cluster("-c shared_preload_libraries=stub_seclabel");
        // An ASSERT inside start_cluster leaves that function and not this one. Without this check
        // the steps below would go on against a cluster that was not made or did not start.
        if (HasFatalFailure())
            return;
        create_db("src");
        Outcome o = sql("src", std::string(kSourceSchema) + kSourceData);
        ASSERT_EQ(o.status, 0) << o.out << o.err;
        // With no format option the dump is a plain script on standard output. This is the text
        // that dumps of restored copies are compared with, byte for byte.
        Outcome ref = dump({"src"});
        ASSERT_EQ(ref.status, 0) << ref.err;
        // Kept on the heap behind a static pointer, as cluster_ is, because the static set-up and
        // the test objects share no instance. TearDownTestSuite frees it.
        reference_ = new std::string(ref.out);
    }
    static void TearDownTestSuite()
    {
        // Both pointers start as null and deleting null does nothing, so this also works after a
        // set-up that stopped half way.
        delete reference_;
        reference_ = nullptr;
        delete cluster_;
        cluster_ = nullptr;
    }

    // md5 of each table's rows in order, one line a table.
    static std::string contents(const std::string &db)
    {
        // Gives a line such as "app.big <md5> 100000" for each table. Rows are sorted by their
        // text, so the order a restore stored them in does not matter. ONLY keeps app.child's row
        // out of app.parent's line. For a table without rows string_agg gives NULL, which would
        // turn the whole line into NULL; coalesce makes it the md5 of an empty string with the
        // count 0.
        Session s(cluster_->conninfo() + " dbname=" + db);
        std::string all;
        for (const char *t : kTables)
            all += std::string(t) + " " +
                   s.run(("SELECT md5(coalesce(string_agg(r::text, E'\\n' ORDER BY r::text), '')) || ' ' || count(*) "
                          "FROM ONLY " + std::string(t) + " r").c_str()) +
                   "\n";
        // The escape encoding shows the object's zero byte as \000, so the value passes as text
        // and reads large\000object. The object has to be opened and read in one statement, as a
        // descriptor lasts no longer than its transaction.
        all += "lo " + s.run("SELECT encode(loread(lo_open(4242, 262144), 100), 'escape')") + "\n";
        return all;
    }
    // Opens a session for this one query and lets it go on return. Tests rely on that:
    // AListKeepsOrLeavesOutTheDatabasesOwnEntries asks made_by_list a question and then drops it,
    // which the server refuses while another session is connected to it.
    static std::string value(const std::string &db, const char *query)
    {
        Session s(cluster_->conninfo() + " dbname=" + db);
        return s.run(query);
    }
    // Counts rows of qx_class, so indexes, sequences and views count as well as tables.
    // app.special restored with -t gives 1, where its key's index would make it 2. A database that
    // lacks both schemas gives "0", which is how the tests of refused archives see that nothing
    // was made.
    static std::string user_relations(const std::string &db)
    {
        return value(db, "SELECT count(*) FROM qx_class c JOIN qx_namespace n ON n.oid = c.relnamespace "
                         "WHERE n.nspname IN ('app', 'Mixed Case')");
    }

    static inline std::string *reference_ = nullptr;
};

// Takes src through each format and back, and judges the copy in two ways: by dumping it again,
// and by reading its rows through a session without the dump program. The second catches a loss
// that both dumps would share, such as rows left out each time.
TEST_F(DumpRestore, EveryFormatRestoresTheSameDatabase)
{
    // The three checks below show that this text holds real data. Without them a failed query
    // giving the same text in both databases would pass as equal.
    const std::string expected = contents("src");
    EXPECT_NE(expected.find("app.big "), std::string::npos);
    EXPECT_NE(expected.find(" 100000\n"), std::string::npos) << expected;
    EXPECT_NE(expected.find("lo large\\000object"), std::string::npos) << expected;
    // A plain case is loaded by qxsh as a script and the others by qx_restore, since a script is
    // not an archive.
    struct Case {
        const char *name;
        std::vector<std::string> dump_args;
        bool plain;
    };
    const Case cases[] = {
        {"plain", {}, true},
        {"inserts", {"--inserts"}, true},
        {"column_inserts", {"--column-inserts"}, true},
        {"custom", {"-Fc"}, false},
        {"custom_uncompressed", {"-Fc", "-Z0"}, false},
        {"custom_best", {"-Fc", "-Z9"}, false},
        {"directory", {"-Fd"}, false},
        {"directory_uncompressed", {"-Fd", "-Z", "0"}, false},
        {"tar", {"-Ft"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string db = std::string("fmt_") + c.name, file = path(db + ".dump");
        create_db(db);
        // For the directory format the name after -f becomes a directory, for the others a file;
        // qx_restore is given the path alone and finds out the format from what is there.
        std::vector<std::string> args = c.dump_args;
        args.insert(args.end(), {"-f", file, "src"});
        Outcome d = dump(args);
        ASSERT_EQ(d.status, 0) << d.err;
        // One transaction: the INSERT forms would otherwise commit each row.
        Outcome r = c.plain ? cluster_->qxsh({"-X", "-q", "-1", "-v", "ON_ERROR_STOP=1", "-d", db, "-f", file})
                            : restore({"-d", db, file});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // The copy is dumped with no options whatever format it came through, as the reference
        // was. A script made without -C does not name its database, so copies called fmt_plain or
        // fmt_tar can still equal the dump of src byte for byte.
        Outcome again = dump({db});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out, *reference_);
        EXPECT_EQ(contents(db), expected);
    }
}

// One job and four have to end in the same database: the work may be split over connections, but
// neither the result nor the exit status may show it.
TEST_F(DumpRestore, ParallelRestoreMatchesOneJob)
{
    std::string file = path("parallel.dump");
    ASSERT_EQ(dump({"-Fc", "-f", file, "src"}).status, 0);
    for (const char *jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        std::string db = std::string("jobs_") + jobs;
        create_db(db);
        Outcome r = restore({"-j", jobs, "-d", db, file});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(dump({db}).out, *reference_);
        EXPECT_EQ(contents(db), contents("src"));
    }
    // A parallel restore needs a database, and is one transaction only with one job.
    EXPECT_EQ(restore({"-j", "2", file}).status, 1);
    EXPECT_EQ(restore({"-j", "2", "-1", "-d", "jobs_1", file}).status, 1);
    // Zero jobs is refused as a bad option value, with the same status 1 as the combinations
    // above.
    EXPECT_EQ(restore({"-j", "0", "-d", "jobs_1", file}).status, 1);
}

// A list (-L) chooses and orders what is restored; what it names still runs over every job. Each table's
// rows wait in their check for a lock the test holds, so that the jobs restoring data at once can be
// counted: the archive's full listing given back runs as many as no list does.
TEST_F(DumpRestore, AListRestoresOverAsManyJobsAsNoList)
{
    // gate() takes advisory lock 1 in shared mode for the length of the transaction and then gives
    // true. While no one holds the lock exclusively it passes at once, as in the INSERTs of this
    // script. With the lock held, an insert into a gated table stops at its first row. The lock
    // call sits in FROM because it returns no value of its own to select.
    std::string setup = "CREATE FUNCTION gate(integer) RETURNS boolean LANGUAGE sql "
                        "AS $$ SELECT true FROM (SELECT qx_advisory_xact_lock_shared(1)) l $$;";
    // Eight tables are twice the four jobs, so there is work left over for a fifth job if one were
    // started. Table gN holds the single row N, which the sum at the end relies on.
    for (int t = 1; t <= 8; t++)
        setup += "CREATE TABLE g" + std::to_string(t) + " (a int CHECK (gate(a))); INSERT INTO g" + std::to_string(t) +
                 " VALUES (" + std::to_string(t) + ");";
    create_db("gated");
    Outcome made = sql("gated", setup);
    ASSERT_EQ(made.status, 0) << made.err;
    std::string archive = path("gated.dump"), listing = path("gated.list");
    ASSERT_EQ(dump({"-Fc", "-f", archive, "gated"}).status, 0);
    ASSERT_EQ(restore({"-l", "-f", listing, archive}).status, 0);
    // A restore job stopped in gate() shows as one advisory lock that is not granted, so this
    // count is the number of jobs loading data at the same moment.
    const char *const waiting = "SELECT count(*) FROM qx_locks WHERE locktype = 'advisory' AND NOT granted";
    for (bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "with the list" : "without a list");
        std::string db = listed ? "gated_listed" : "gated_all";
        create_db(db);
        // Two sessions in the target database: holder keeps the lock and watcher counts who waits.
        // Advisory locks belong to one database, so a lock taken while connected to another
        // database would hold up no one here.
        Session holder(cluster_->conninfo() + " dbname=" + db), watcher(cluster_->conninfo() + " dbname=" + db);
        // A session-level exclusive lock, taken before the restore starts. It conflicts with the
        // shared lock gate() asks for and lasts until holder itself unlocks it.
        ASSERT_EQ(holder.run("SELECT 1 FROM (SELECT qx_advisory_lock(1)) l"), "1");
        std::vector<std::string> argv{QX_RESTORE_PATH, "-j", "4", "-d", db};
        if (listed)
            argv.insert(argv.end(), {"-L", listing});
        argv.push_back(archive);
        // The restore has to run beside the test, not before it: it cannot end until the lock is
        // released further down. So it is started as a process and waited for by its pid.
        pid_t pid = start_program(argv, cluster_->root(), env());
        // Every job waits at its first table within seconds; none beyond the fourth ever comes.
        std::string jobs;
        // Polls up to 100 times at 100 ms, about ten seconds, and stops as soon as four jobs wait.
        // If four are not reached, the check after the pause fails with the number that was.
        for (int tries = 0; tries < 100 && (jobs = watcher.run(waiting)) != "4"; tries++)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A pause before counting again, in which a fifth job would have time to arrive. The loop
        // above stops at four and so could not tell four from a count still growing.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(watcher.run(waiting), "4");
        EXPECT_EQ(holder.run("SELECT qx_advisory_unlock(1)"), "t");
        // The value -1 marks a process not yet reaped: waitpid with WNOHANG returns 0 and leaves
        // status alone while the restore still runs. The loop gives it 600 tries at 100 ms, about
        // a minute.
        int status = -1;
        for (int tries = 0; tries < 600 && waitpid(pid, &status, WNOHANG) == 0; tries++)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Still running after that minute, so it is killed and reaped, and no process is left
        // behind on the cluster. The status then tells of a signal and not of an exit, which fails
        // the check below.
        if (status == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp_file(cluster_->root() + "/stderr.txt");
        // g1 holds 1 and g8 holds 8, so 9 shows that the first and the last table got their rows
        // once the lock was gone.
        EXPECT_EQ(value(db, "SELECT sum(a) FROM (SELECT a FROM g1 UNION ALL SELECT a FROM g8) r"), "9");
    }
}

// An edited list runs its entries in its order as far as their dependencies allow, over one job and over
// four alike: every view listed first (before the tables it reads), the listing reversed, and seeded shuffles
// of it each restore the whole database.
TEST_F(DumpRestore, AnEditedListRestoresInTheOrderItsDependenciesAllow)
{
    std::string file = path("edited.dump");
    ASSERT_EQ(dump({"-Fc", "-f", file, "src"}).status, 0);
    Outcome listing = restore({"-l", file});
    ASSERT_EQ(listing.status, 0) << listing.err;
    // The entries alone: a listing line that starts with a semicolon is a comment, and blank lines
    // carry nothing. Each order below is a permutation of these lines, so no entry is lost by
    // editing.
    std::vector<std::string> lines;
    std::istringstream in(listing.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != ';')
            lines.push_back(line);
    std::vector<std::pair<std::string, std::vector<std::string>>> orders;
    std::vector<std::string> views_first = lines;
    // stable_partition moves the views to the front and keeps the order within both groups, so the
    // views being early is the one thing that differs from the archive's order.
    std::stable_partition(views_first.begin(), views_first.end(),
                          [](const std::string &l) { return l.find(" VIEW ") != std::string::npos; });
    // Makes sure the partition found a view. If listing lines were worded differently, this case
    // would silently be the unchanged order.
    ASSERT_NE(views_first[0].find(" VIEW app "), std::string::npos) << listing.out;
    orders.emplace_back("views first", views_first);
    orders.emplace_back("reversed", std::vector<std::string>(lines.rbegin(), lines.rend()));
    // Fixed seeds give the same two orders on each run with the same standard library, so a
    // failure can be repeated. The library decides how std::shuffle uses the generator, so another
    // one may give other orders.
    for (unsigned seed : {1u, 2u}) {
        std::vector<std::string> shuffled = lines;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(seed));
        orders.emplace_back("shuffled with seed " + std::to_string(seed), shuffled);
    }
    const std::string expected = contents("src");
    int n = 0;
    for (const auto &[name, order] : orders) {
        SCOPED_TRACE(name);
        std::string list;
        for (const std::string &line : order)
            list += line + "\n";
        // The list file is numbered by order and shared by both job counts, while the databases
        // are named by order and job count: four orders over two counts make eight databases,
        // edited_1_1 to edited_4_4.
        std::string list_file = "edited_" + std::to_string(++n) + ".list";
        write(list_file, list);
        for (const char *jobs : {"1", "4"}) {
            SCOPED_TRACE(std::string("jobs ") + jobs);
            std::string db = "edited_" + std::to_string(n) + "_" + jobs;
            create_db(db);
            Outcome r = restore({"-j", jobs, "-L", path(list_file), "-d", db, file});
            ASSERT_EQ(r.status, 0) << r.err;
            // An order the archive would not have chosen is no cause for a warning either:
            // standard error has to stay empty, not just the status 0.
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(dump({db}).out, *reference_);
            EXPECT_EQ(contents(db), expected);
        }
    }
    // What a list leaves out may be there already: the rows and the post-data entries, listed over the pre-data
    // section restored first, wait for nothing of what is not listed.
    std::string rest;
    // Keeps the data and post-data entries. Each entry line names its section after its number,
    // and the semicolon in the search text ties the match to that place, not to an object's name.
    for (const std::string &line : lines)
        if (line.find("; PRE-DATA ") == std::string::npos)
            rest += line + "\n";
    ASSERT_NE(rest.find("; DATA "), std::string::npos) << listing.out;
    write("edited_rest.list", rest);
    for (const char *jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("over the pre-data section, jobs ") + jobs);
        std::string db = std::string("edited_rest_") + jobs;
        create_db(db);
        // Makes the tables the listed rows go into. The restore after it must not wait for these
        // entries, which its list does not name, or it would wait for something that is not going
        // to run.
        Outcome first = restore({"--section=pre-data", "-d", db, file});
        ASSERT_EQ(first.status, 0) << first.err;
        Outcome r = restore({"-j", jobs, "-L", path("edited_rest.list"), "-d", db, file});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(contents(db), expected);
    }
}

// -l lists the entries that make the database itself, for -C, and a list keeps or leaves out each of them:
// without its DATABASE entry the database is not made (the restore goes into the one there is), without its
// DATABASE PROPERTIES entry its comment is not set.
TEST_F(DumpRestore, AListKeepsOrLeavesOutTheDatabasesOwnEntries)
{
    // The database's comment is what gives the archive a DATABASE PROPERTIES entry beside its
    // DATABASE entry. The two rows of kept are the 2 in the expected results.
    create_db("made_by_list");
    ASSERT_EQ(sql("made_by_list", "CREATE TABLE kept (a int); INSERT INTO kept VALUES (1), (2);"
                                  "COMMENT ON DATABASE made_by_list IS 'the listed one';").status,
              0);
    std::string file = path("made_by_list.dump");
    ASSERT_EQ(dump({"-Fc", "-f", file, "made_by_list"}).status, 0);
    Outcome listing = restore({"-l", file});
    ASSERT_EQ(listing.status, 0) << listing.err;
    // The listing is cut into three parts, so that the cases can put it together again with one
    // entry commented out. Comment lines of the listing go into rest and stay comments there.
    std::string database, properties, rest;
    std::set<std::string> ids;
    std::istringstream in(listing.out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != ';') {
            // The text before the first semicolon is the entry's number. insert() reports false
            // for a number already in the set, so an entry that stands twice in the listing fails
            // here.
            EXPECT_TRUE(ids.insert(line.substr(0, line.find(';'))).second) << "listed twice: " << line;
        }
        // The dash right after DATABASE keeps this search from matching the DATABASE PROPERTIES
        // line, so the order of the two tests does not matter.
        if (line.find("; PRE-DATA DATABASE - made_by_list corvex") != std::string::npos)
            database = line + "\n";
        else if (line.find("; PRE-DATA DATABASE PROPERTIES - made_by_list corvex") != std::string::npos)
            properties = line + "\n";
        else
            rest += line + "\n";
    }
    ASSERT_NE(database, "") << listing.out;
    ASSERT_NE(properties, "") << listing.out;
    // They come first, as -C runs them.
    EXPECT_LT(listing.out.find(database), listing.out.find("TABLE public kept"));
    // Gives the database's comment, or a dash if it has none, and the number of rows in kept: "the
    // listed one 2" with the comment set and "- 2" without. It asks about current_database(), so
    // it has to run in the restored database.
    const std::string about = "SELECT coalesce(shobj_description(oid, 'qx_database'), '-') || ' ' || "
                              "(SELECT count(*) FROM kept) FROM qx_database WHERE datname = current_database()";
    // What one edited list has to lead to. create_in_script is tested for null alone: null says
    // that the script must not create the database. after is compared whole, and its first
    // character also tells whether the script may set the comment.
    struct Case {
        const char *name;
        std::string list;
        bool made_first; // the database is there before the restore
        const char *after, *create_in_script;
        bool clean = false;
    };
    // A semicolon put before an entry's line turns it into a comment, so that entry is left out
    // while the rest of the list stays as it was.
    const Case cases[] = {
        {"whole", database + properties + rest, false, "the listed one 2", "CREATE DATABASE made_by_list"},
        {"database left out", ";" + database + properties + rest, true, "the listed one 2", nullptr},
        {"properties left out", database + ";" + properties + rest, false, "- 2", "CREATE DATABASE made_by_list"},
        // --clean drops only a database it makes again.
        {"database left out, with --clean", ";" + database + properties + rest, true, "the listed one 2", nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write("own.list", c.list);
        std::vector<std::string> args{"-C", "-L", path("own.list")};
        if (c.clean)
            args.push_back("--clean");
        // The same options are used twice: first without a database, which writes the script so
        // that its statements can be looked at, then with -d, which runs them.
        std::vector<std::string> script_args = args;
        script_args.push_back(file);
        Outcome script = restore(script_args);
        ASSERT_EQ(script.status, 0) << script.err;
        EXPECT_EQ(script.out.find("CREATE DATABASE") != std::string::npos, c.create_in_script != nullptr) << script.out;
        // Both conditions have to hold for a DROP DATABASE. In these four cases the one with
        // --clean leaves the DATABASE entry out, so none of the scripts may contain it.
        EXPECT_EQ(script.out.find("DROP DATABASE") != std::string::npos, c.clean && c.create_in_script != nullptr)
            << script.out;
        EXPECT_EQ(script.out.find("COMMENT ON DATABASE") != std::string::npos, std::string(c.after)[0] != '-');
        EXPECT_NE(script.out.find("\\connect made_by_list"), std::string::npos);
        // Clears the way for the restore: on the first round this is the source database itself,
        // later the copy from the round before. The archive file already holds what is needed. The
        // statement runs from the database corvex because a session cannot drop the database it is
        // connected to.
        ASSERT_EQ(value("corvex", "DROP DATABASE made_by_list"), "DROP DATABASE");
        // Without its DATABASE entry the restore connects to a database that has to exist already,
        // so an empty one is made for it.
        if (c.made_first)
            create_db("made_by_list");
        // With -C the database after -d is just the place to connect first. The restore then moves
        // on to made_by_list, where its result is read below.
        for (const char *arg : {"-d", "corvex", file.c_str()})
            args.push_back(arg);
        Outcome r = restore(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(value("made_by_list", about.c_str()), c.after);
    }
    // Left out, it is not made: with no database of its name the restore cannot go on.
    ASSERT_EQ(value("corvex", "DROP DATABASE made_by_list"), "DROP DATABASE");
    write("own.list", ";" + database + properties + rest);
    EXPECT_EQ(restore({"-C", "-L", path("own.list"), "-d", "corvex", file}).status, 1);
    // The refused restore must not have made the database on its way either.
    EXPECT_EQ(value("corvex", "SELECT count(*) FROM qx_database WHERE datname = 'made_by_list'"), "0");
}

// One archive of src is restored in parts, mostly as a script on standard output so that the text
// shows what was chosen, and into a database where the rows have to be seen.
TEST_F(DumpRestore, SelectiveRestores)
{
    std::string file = path("selective.dump");
    ASSERT_EQ(dump({"-Fc", "-f", file, "src"}).status, 0);

    // -t: that table and its data only; -n: that schema's objects only.
    Outcome t = restore({"-t", "special", file});
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_NE(t.out.find("CREATE TABLE app.special"), std::string::npos);
    EXPECT_NE(t.out.find("COPY app.special"), std::string::npos);
    EXPECT_EQ(t.out.find("app.parent"), std::string::npos);
    // -f writes the script to a file, as it would go to standard output.
    Outcome to_file = restore({"-t", "special", "-f", path("special.sql"), file});
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(to_file.out, "");
    // Both ways of writing have to give the same bytes, with nothing added or lost by going to a
    // file.
    EXPECT_EQ(slurp_file(path("special.sql")), t.out);
    // Writing to a file and restoring into a database are two destinations, and giving both is
    // refused.
    EXPECT_EQ(restore({"-f", path("x.sql"), "-d", "src", file}).status, 1);

    // -t names tables, views and sequences only: not an index.
    Outcome seq = restore({"-t", "counter", "-t", "v3", "-t", "refs_t", file});
    ASSERT_EQ(seq.status, 0) << seq.err;
    EXPECT_NE(seq.out.find("CREATE SEQUENCE app.counter"), std::string::npos);
    // The sequence was started at 5 and advanced once by 3, so 8 is its last value. The true says
    // that 8 has been handed out, so the next value is 11.
    EXPECT_NE(seq.out.find("qx_catalog.setval('app.counter', 8, true)"), std::string::npos);
    EXPECT_NE(seq.out.find("CREATE VIEW app.v3"), std::string::npos);
    // refs_t is the name of an index, so the third -t matches nothing. That is no error as the
    // status above shows, and the index must not slip into the output.
    EXPECT_EQ(seq.out.find("refs_t"), std::string::npos);
    EXPECT_EQ(seq.out.find("CREATE TABLE"), std::string::npos);
    Outcome n = restore({"-n", "Mixed Case", file});
    ASSERT_EQ(n.status, 0) << n.err;
    EXPECT_NE(n.out.find("CREATE TABLE \"Mixed Case\".\"Order\""), std::string::npos);
    EXPECT_EQ(n.out.find("CREATE TABLE app."), std::string::npos);
    create_db("sel_t");
    ASSERT_EQ(restore({"-n", "app", "-t", "special", "-d", "sel_t", file}).status, 1); // no schema app there
    ASSERT_EQ(sql("sel_t", "CREATE SCHEMA app;").status, 0);
    Outcome into = restore({"-t", "special", "-d", "sel_t", file});
    ASSERT_EQ(into.status, 0) << into.err;
    // One relation, so app.special came without the index of its primary key.
    EXPECT_EQ(user_relations("sel_t"), "1");
    EXPECT_EQ(value("sel_t", "SELECT count(*) FROM app.special"), "7");

    // -I, -P and -T: an index, a function, a trigger alone.
    struct Pick {
        // One kind of object picked by name: the option, the name it is given, and the statement
        // that has to be in the output. A function is named with its argument types, since the
        // name alone may stand for several.
        const char *option, *name, *present;
    };
    for (const Pick &p : {Pick{"-I", "refs_t", "CREATE INDEX refs_t ON app.refs"},
                          Pick{"-P", "add_one(integer)", "CREATE OR REPLACE FUNCTION app.add_one(integer)"},
                          Pick{"-T", "refs_stamp", "CREATE TRIGGER refs_stamp BEFORE UPDATE ON app.refs"}}) {
        Outcome o = restore({p.option, p.name, file});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find(p.present), std::string::npos) << p.option;
        EXPECT_EQ(o.out.find("CREATE TABLE"), std::string::npos) << p.option;
    }

    // -s then -a: the schema without rows, then the rows.
    create_db("sel_sa");
    ASSERT_EQ(restore({"-s", "-d", "sel_sa", file}).status, 0);
    // The table is there but empty: a query on a missing table could not give 0.
    EXPECT_EQ(value("sel_sa", "SELECT count(*) FROM app.big"), "0");
    // The schema step has already made the foreign key from app.refs to "Mixed Case"."Order", so
    // it stands while the rows arrive table by table. --disable-triggers keeps its checks from
    // failing on a row that comes before the one it refers to.
    Outcome a = restore({"-a", "--disable-triggers", "-d", "sel_sa", file});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(contents("sel_sa"), contents("src"));

    // -L: the listing with app.big's entries taken out and v3 moved before everything that is not a schema.
    Outcome listing = restore({"-l", file});
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::vector<std::string> lines, kept;
    std::istringstream in(listing.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string v3;
    for (const std::string &line : lines) {
        // There is no blank after big, so entries whose names merely begin with it are taken out
        // too. The script made from this list must not contain app.big in any form.
        if (line.find(" app big") != std::string::npos)
            continue;
        if (line.find("VIEW app v3 ") != std::string::npos) {
            v3 = line;
            continue;
        }
        kept.push_back(line);
    }
    // Without this check a missing view would put an empty line into the list and prove nothing
    // about moving an entry.
    ASSERT_FALSE(v3.empty()) << listing.out;
    // -l writes its listing where -f says, as any other output: nothing on standard output; "-f -" is standard output.
    Outcome listed_to_file = restore({"-l", "-f", path("selective.list"), file});
    ASSERT_EQ(listed_to_file.status, 0) << listed_to_file.err;
    EXPECT_EQ(listed_to_file.out, "");
    EXPECT_EQ(slurp_file(path("selective.list")), listing.out);
    Outcome listed_to_dash = restore({"-l", "-f", "-", file});
    ASSERT_EQ(listed_to_dash.status, 0) << listed_to_dash.err;
    EXPECT_EQ(listed_to_dash.out, listing.out);
    // Finds the first line that is neither a comment nor a schema. app.v3 needs nothing but its
    // schema, so that is the earliest place where it can be created.
    auto after_schemas = std::find_if(kept.begin(), kept.end(), [](const std::string &l) {
        return l[0] != ';' && l.find(" SCHEMA ") == std::string::npos;
    });
    kept.insert(after_schemas, v3);
    std::string list;
    for (const std::string &line : kept)
        list += line + "\n";
    write("edited.list", list);
    Outcome script = restore({"-L", path("edited.list"), file});
    ASSERT_EQ(script.status, 0) << script.err;
    EXPECT_EQ(script.out.find("app.big"), std::string::npos);
    // The archive's own order has the type app.colour ahead of the view, so finding them the other
    // way round shows that the list's order was followed.
    EXPECT_LT(script.out.find("CREATE VIEW app.v3"), script.out.find("CREATE TYPE app.colour"));
    create_db("sel_list");
    Outcome listed = restore({"-L", path("edited.list"), "-d", "sel_list", file});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(value("sel_list", "SELECT count(*) FROM qx_class WHERE relname = 'big'"), "0");
    EXPECT_EQ(value("sel_list", "SELECT count(*) FROM app.special"), "7");

    // A list naming an entry the archive lacks, or a line that is no entry, is refused.
    write("bad.list", "99999; TABLE app nothing corvex\n");
    // Refused even without a database to restore into: the list is checked against the archive's
    // entries when a script is written as well.
    EXPECT_EQ(restore({"-L", path("bad.list"), file}).status, 1);
    write("bad.list", "not an entry\n");
    EXPECT_EQ(restore({"-L", path("bad.list"), file}).status, 1);
}

TEST_F(DumpRestore, ChosenObjectsTakeTheirCommentsAndSecurityLabels)
{
    std::string file = path("tied.dump");
    ASSERT_EQ(dump({"-Fc", "-f", file, "src"}).status, 0);
    // The comments and labels kSourceSchema puts on app.parent and its column label. The doubled
    // quote is SQL's way to write one quote inside a string, and the script has to write it in the
    // same way.
    const std::vector<std::string> on_parent = {
        "COMMENT ON TABLE app.parent IS 'the parent''s table';", "COMMENT ON COLUMN app.parent.label IS 'a label';",
        "SECURITY LABEL FOR dummy ON TABLE app.parent IS 'classified';",
        "SECURITY LABEL FOR dummy ON COLUMN app.parent.label IS 'unclassified';"};
    struct Case {
        std::vector<std::string> args;
        bool tied;
    };
    // The comments and labels go along when -t chooses the table, alone or with a -n that names
    // its schema. A section limit, a -n for another schema or the choice of an index brings none.
    // app.special has none of its own, so its case shows that those of app.parent do not leak in.
    const Case cases[] = {
        {{"-t", "parent"}, true},
        {{"-t", "parent", "-n", "app"}, true},
        {{"-t", "special"}, false},
        {{"-t", "parent", "--section=pre-data"}, false},
        {{"-t", "parent", "-n", "Mixed Case"}, false},
        {{"-I", "refs_t"}, false},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        SCOPED_TRACE(args[0] + " " + args[1] + (args.size() > 2 ? " " + args[2] : ""));
        args.push_back(file);
        Outcome o = restore(args);
        ASSERT_EQ(o.status, 0) << o.err;
        for (const std::string &statement : on_parent)
            EXPECT_EQ(o.out.find(statement) != std::string::npos, c.tied) << statement << o.out;
        // Wider than the four texts above: where nothing is tied, no comment on anything else may
        // appear either.
        EXPECT_EQ(o.out.find("COMMENT ON") != std::string::npos, c.tied) << o.out;
    }
    // An edited list is followed as it is: only the entries it names.
    Outcome listing = restore({"-l", file});
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::istringstream in(listing.out);
    std::string list;
    // Takes the one line of the table itself. Its comment and label entries are worded differently
    // and so stay out of the list, which is then followed to the letter.
    for (std::string line; std::getline(in, line);)
        if (line.find(" TABLE app parent ") != std::string::npos)
            list += line + "\n";
    write("parent_only.list", list);
    Outcome listed = restore({"-L", path("parent_only.list"), file});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("CREATE TABLE app.parent"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("COMMENT ON"), std::string::npos) << listed.out;
}

TEST_F(DumpRestore, CleanRestoreReplacesAnExistingCopy)
{
    std::string file = path("clean.dump");
    ASSERT_EQ(dump({"-Fc", "-f", file, "src"}).status, 0);
    create_db("clean_copy");
    ASSERT_EQ(restore({"-d", "clean_copy", file}).status, 0);
    // Makes the copy differ in both directions: a row too many, which has to go, and a view too
    // few, whose removal must not fail although it is not there.
    ASSERT_EQ(sql("clean_copy", "INSERT INTO app.special VALUES (100, 'extra'); DROP VIEW app.v2;").status, 0);
    Outcome c = restore({"-c", "-d", "clean_copy", file});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(dump({"clean_copy"}).out, *reference_);
    EXPECT_EQ(contents("clean_copy"), contents("src"));

    // -C: the archive's database is made again under its name, from another database.
    std::string copy_file = path("clean_copy.dump");
    // The archive is taken from clean_copy and not from src because -C makes a database under the
    // name stored in the archive. An archive of src would collide with the source.
    ASSERT_EQ(dump({"-Fd", "-f", copy_file, "clean_copy"}).status, 0);
    Outcome dropped = cluster_->qxsh({"-X", "-q", "-d", "corvex", "-c", "DROP DATABASE clean_copy"});
    ASSERT_EQ(dropped.status, 0) << dropped.err;
    // Here corvex is where the restore connects to run CREATE DATABASE. The objects go into
    // clean_copy.
    Outcome created = restore({"-C", "-d", "corvex", copy_file});
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(dump({"clean_copy"}).out, *reference_);
    // With -c it drops the database first.
    Outcome again = restore({"-C", "-c", "-d", "corvex", copy_file});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(contents("clean_copy"), contents("src"));

    // -C -c through a plain script: the database is dropped and made again.
    Outcome script = dump({"-C", "-c", "src"});
    ASSERT_EQ(script.status, 0);
    EXPECT_NE(script.out.find("DROP DATABASE IF EXISTS src;"), std::string::npos);
    EXPECT_NE(script.out.find("CREATE DATABASE src WITH TEMPLATE = template0"), std::string::npos);
    EXPECT_NE(script.out.find("\\connect src"), std::string::npos);
    EXPECT_EQ(script.out.find("DROP TABLE"), std::string::npos); // the new database holds nothing to drop
}

// Builds archives that are cut, altered or not archives at all, and checks that they are refused
// by name and reason, leaving the target database untouched.
TEST_F(DumpRestore, BadArchivesAreRefusedBeforeAnythingIsRestored)
{
    std::string good = path("good.dump");
    ASSERT_EQ(dump({"-Fc", "-f", good, "src"}).status, 0);
    std::string tar = path("good.tar");
    ASSERT_EQ(dump({"-Ft", "-f", tar, "src"}).status, 0);
    const std::string bytes = slurp_file(good), tar_bytes = slurp_file(tar);
    // Over 1000 bytes, the middle lies at 500 or later, and the 64 bytes changed below end well
    // inside the archive.
    ASSERT_GT(bytes.size(), 1000u);
    std::string version = bytes;
    // This byte is the one the program reports as the major version, so setting it to 9 has to
    // give the message "version 9.0".
    version[5] = 9;
    std::string damaged = bytes;
    // Inverting the bits makes each of the 64 bytes differ from what it was, and the length stays
    // the same. No check of the size can find this, so the contents themselves have to be
    // verified.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; i++)
        damaged[i] = static_cast<char>(~damaged[i]);
    struct Case {
        const char *name;
        std::string bytes;
        const char *says;
    };
    // The cut by a single byte shows that the archive is read to its very end before it is
    // accepted. The plain script is a perfectly good dump, but not an archive qx_restore can read.
    const Case cases[] = {
        {"half", bytes.substr(0, bytes.size() / 2), "truncated"},
        {"one_byte_short", bytes.substr(0, bytes.size() - 1), "truncated"},
        {"empty", "", "not an archive"},
        {"plain_script", *reference_, "not an archive"},
        {"unknown_version", version, "version 9.0"},
        {"damaged_data", damaged, "damaged"},
        {"tar_half", tar_bytes.substr(0, tar_bytes.size() / 2), "truncated"},
    };
    create_db("bad_target");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = std::string("bad_") + c.name;
        write(name, c.bytes);
        // Each file is tried as a restore and as a listing. Listing needs no table data, yet the
        // damaged data has to be reported there too, so the check cannot be left to the moment the
        // data is used.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"-d", "bad_target", path(name)}, std::vector<std::string>{"-l", path(name)}}) {
            Outcome r = restore(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(path(name)), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        }
        EXPECT_EQ(user_relations("bad_target"), "0");
        // user_relations counts relations, so a schema made before the refusal would escape it.
        // This looks for the schema itself.
        EXPECT_EQ(value("bad_target", "SELECT count(*) FROM qx_namespace WHERE nspname = 'app'"), "0");
    }
    // A directory archive whose data file is missing.
    std::string dir = path("bad_dir");
    ASSERT_EQ(dump({"-Fd", "-f", dir, "src"}).status, 0);
    // Removes one data file and leaves at once, as the iterator should not go on over a directory
    // that has just changed. Which file it takes depends on the directory's order; toc.dat is
    // spared so that the archive can still be recognised.
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        if (e.path().filename() != "toc.dat") {
            fs::remove(e.path());
            break;
        }
    Outcome r = restore({"-d", "bad_target", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir), std::string::npos) << r.err;
    EXPECT_EQ(user_relations("bad_target"), "0");
    // One whose largest data file is cut short: found when the archive is opened.
    std::string cut = path("cut_dir");
    ASSERT_EQ(dump({"-Fd", "-f", cut, "src"}).status, 0);
    fs::path largest;
    for (const fs::directory_entry &e : fs::directory_iterator(cut))
        if (largest.empty() || e.file_size() > fs::file_size(largest))
            largest = e.path();
    // Half of the file remains, so it is present and readable at first. A check that the file
    // exists would not notice.
    fs::resize_file(largest, fs::file_size(largest) / 2);
    Outcome c = restore({"-d", "bad_target", cut});
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.err.find("is damaged"), std::string::npos) << c.err;
    EXPECT_EQ(user_relations("bad_target"), "0");
}

TEST_F(DumpRestore, ErrorsAreCountedOrStopTheRestore)
{
    std::string file = path("errors.dump");
    ASSERT_EQ(dump({"-Fc", "-f", file, "src"}).status, 0);
    create_db("errors_target");
    // A table in the way: its CREATE fails, the rest goes on; the errors are counted.
    ASSERT_EQ(sql("errors_target", "CREATE SCHEMA app; CREATE TABLE app.special (other int);").status, 0);
    // Without -e a failed statement is counted and the restore goes on, but the status is 1 all
    // the same, so a caller can tell it from a full success.
    Outcome counted = restore({"-d", "errors_target", file});
    EXPECT_EQ(counted.status, 1);
    EXPECT_NE(counted.err.find("errors ignored on restore:"), std::string::npos) << counted.err;
    EXPECT_EQ(value("errors_target", "SELECT count(*) FROM app.big"), "100000");
    // -e stops at the first error; -1 also takes back what came before it.
    create_db("errors_single");
    ASSERT_EQ(sql("errors_single", "CREATE SCHEMA app;").status, 0);
    // The schema app is in the way, so creating it fails. The schema "Mixed Case" comes earlier in
    // the archive: with -1 it is rolled back and counts 0.
    EXPECT_EQ(restore({"-1", "-d", "errors_single", file}).status, 1);
    EXPECT_EQ(value("errors_single", "SELECT count(*) FROM qx_namespace WHERE nspname = 'Mixed Case'"), "0");
    create_db("errors_first");
    ASSERT_EQ(sql("errors_first", "CREATE SCHEMA app;").status, 0);
    Outcome first = restore({"-e", "-d", "errors_first", file});
    EXPECT_EQ(first.status, 1);
    // Here the same failure stops the restore with nothing rolled back, so "Mixed Case" stays and
    // counts 1, while app.big, which comes later, was not reached.
    EXPECT_EQ(value("errors_first", "SELECT count(*) FROM qx_namespace WHERE nspname = 'Mixed Case'"), "1");
    EXPECT_EQ(value("errors_first", "SELECT count(*) FROM qx_class WHERE relname = 'big'"), "0");
}

TEST_F(DumpRestore, DumpOptionsChooseWhatIsWritten)
{
    // The texts that have to be somewhere in the output for these options, and the ones that must
    // not be.
    struct Case {
        std::vector<std::string> args;
        std::vector<const char *> present, absent;
    };
    // In the pattern "Mixed"* the quotes keep the capital, which would otherwise be folded to
    // lower case, and the star matches the rest. OWNED BY is written when the sequence and its
    // table are both chosen, so -t app.big has none. The LATIN1 text is cut into pieces because a
    // \x escape takes in all hex digits that follow: \xef followed by c in one literal would be
    // read as a single, too large number.
    const Case cases[] = {
        {{"-s"}, {"CREATE TABLE app.big", "ALTER TABLE ONLY app.big ADD CONSTRAINT big_pkey"}, {"COPY app.big"}},
        {{"-a"}, {"COPY app.big", "qx_catalog.setval('app.counter', 8, true)"}, {"CREATE TABLE", "big_pkey"}},
        // A check that calls a function of the user's is a table's own definition, before the data.
        {{"--section=pre-data"}, {"CREATE TABLE app.big", "ADD CONSTRAINT loop_check CHECK"}, {"COPY app.big", "big_pkey"}},
        {{"--section=post-data"}, {"big_pkey"}, {"CREATE TABLE app.big", "COPY app.big", "loop_check"}},
        {{"-t", "app.big"}, {"CREATE TABLE app.big", "COPY app.big", "big_pkey"}, {"app.special", "CREATE SCHEMA", "OWNED BY"}},
        {{"-t", "app.parent", "-t", "app.parent_id_seq"}, {"ALTER SEQUENCE app.parent_id_seq OWNED BY app.parent.id;"}, {}},
        {{"-T", "app.big"}, {"CREATE TABLE app.special"}, {"app.big"}},
        {{"-n", "\"Mixed\"*"}, {"CREATE TABLE \"Mixed Case\".\"Order\""}, {"CREATE TABLE app.", "CREATE EXTENSION"}},
        {{"-N", "app"}, {"CREATE TABLE \"Mixed Case\".\"Order\""}, {"CREATE TABLE app."}},
        {{"-O"}, {"CREATE TABLE app.big"}, {"OWNER TO"}},
        {{"-x"}, {"CREATE TABLE app.parent"}, {"GRANT ", "REVOKE "}},
        {{"--no-unlogged-table-data"}, {"CREATE UNLOGGED TABLE app.scratch"}, {"COPY app.scratch"}},
        {{"--quote-all-identifiers", "-t", "app.loop"}, {"CREATE TABLE \"app\".\"loop\""}, {"CREATE TABLE app.loop"}},
        {{"--inserts", "-t", "app.special"}, {"INSERT INTO app.special VALUES ('1', "}, {"COPY "}},
        {{"--column-inserts", "-t", "app.special"}, {"INSERT INTO app.special (id, t, b, a) VALUES"}, {"COPY "}},
        {{}, {"SECURITY LABEL FOR dummy ON TABLE app.parent IS 'classified';"}, {}},
        {{"--no-security-labels"}, {"CREATE TABLE app.parent"}, {"SECURITY LABEL"}},
        {{"-c"}, {"DROP TABLE IF EXISTS app.big;", "DROP SCHEMA IF EXISTS app;"}, {"DROP DATABASE"}},
        {{"-E", "LATIN1", "-t", "app.special"}, {"SET client_encoding = 'LATIN1';", "\xfc" "n" "\xef" "c" "\xf6" "d" "\xe9"}, {"ü"}},
        {{"--serializable-deferrable", "-t", "app.loop"}, {"COPY app.loop (id, n) FROM stdin;\n1\t2\n"}, {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        // The database name comes last, behind the options, which also leaves args[0] to name the
        // case in the trace.
        args.push_back("src");
        SCOPED_TRACE(args.size() > 1 ? args[0] : "(no option)");
        Outcome o = dump(args);
        ASSERT_EQ(o.status, 0) << o.err;
        // The texts are shown with bytes outside ASCII escaped: one case's output is LATIN1.
        for (const char *p : c.present)
            EXPECT_NE(o.out.find(p), std::string::npos) << printable(p);
        for (const char *p : c.absent)
            EXPECT_EQ(o.out.find(p), std::string::npos) << printable(p);
    }
    // Contradictory or unknown choices are refused.
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"-a", "-s", "src"}, {"-a", "-c", "src"}, {"-Fx", "src"},
                                               {"-Z", "10", "-Fc", "src"}, {"--section=middle", "src"},
                                               {"-t", "no_such_table", "src"}, {"-n", "no_such_schema", "src"},
                                               {"-Fd", "src"}, {"no_such_database"}}) {
        SCOPED_TRACE(args[0]);
        Outcome o = dump(args);
        EXPECT_EQ(o.status, 1);
        // Refused before a byte is written, so a script piped onward does not start with half a
        // dump. The pattern cases belong here too: a -t or -n that matches nothing is an error,
        // not an empty dump.
        EXPECT_TRUE(o.out.empty());
    }
    // The two ends of the compression range, 0 and 9, are accepted, while the 10 above is not.
    EXPECT_EQ(dump({"-Z", "9", "-Fc", "-f", path("z9.dump"), "src"}).status, 0);
    EXPECT_EQ(dump({"-Z", "0", "-Fd", "-f", path("z0.dir"), "src"}).status, 0);
}

// Stops a dump half way at a table lock, changes another table meanwhile, and checks that the
// change neither waited for the dump nor got into it.
TEST_F(DumpRestore, TheDumpReadsOneSnapshotAndBlocksNoWriter)
{
    create_db("busy");
    ASSERT_EQ(sql("busy", "CREATE TABLE writes (n int); INSERT INTO writes VALUES (1); CREATE TABLE gate (n int);").status,
              0);
    // The gate holds the dump at its locks, after its snapshot is taken and "writes" is locked.
    Session holder(cluster_->conninfo() + " dbname=busy");
    // The lock below lasts as long as this transaction, so the dump stays where it is until the
    // COMMIT further down.
    ASSERT_EQ(holder.run("BEGIN"), "BEGIN");
    ASSERT_EQ(holder.run("LOCK TABLE gate IN ACCESS EXCLUSIVE MODE"), "LOCK TABLE");
    // With a lock wait timeout the dump gives up instead of waiting.
    Outcome gave_up = dump({"--lock-wait-timeout=200", "busy"});
    EXPECT_EQ(gave_up.status, 1);
    EXPECT_NE(gave_up.err.find("could not lock table public.gate"), std::string::npos) << gave_up.err;
    std::string out = path("busy.sql");
    // The child runs the dump in a directory of its own, apart from the programs this process runs
    // in the cluster's. The mode is set by chmod because the one create_directories gives is
    // reduced by the umask.
    fs::create_directories(path("busy_run"));
    chmod(path("busy_run").c_str(), 0777);
    // run_program waits for its program, so it is called in a child process while this one goes
    // on. The child leaves by _exit and so skips the test framework, exit handlers and destructors
    // of static objects, which belong to the parent.
    pid_t pid = fork();
    if (pid == 0) {
        Outcome o = run_program({QX_DUMP_PATH, "-f", out, "busy"}, path("busy_run"), env());
        _exit(o.status);
    }
    Session watcher(cluster_->conninfo() + " dbname=busy");
    bool waiting = false;
    // Up to 600 tries at 50 ms, about 30 seconds. One lock not granted is the dump standing at
    // gate; going on earlier could insert the row before the snapshot is taken.
    for (int i = 0; i < 600 && !waiting; i++) {
        waiting = watcher.run("SELECT count(*) FROM qx_locks WHERE NOT granted") == "1";
        if (!waiting)
            usleep(50000);
    }
    ASSERT_TRUE(waiting);
    Session writer(cluster_->conninfo() + " dbname=busy");
    // send starts the statement without waiting for its result, so a blocked INSERT would show as
    // a failed check and not as a test that hangs.
    writer.send("INSERT INTO writes VALUES (2)");
    EXPECT_FALSE(writer.still_waiting());
    EXPECT_EQ(writer.finish(), "INSERT 0 1");
    // Opens the gate. The second row is committed by now, so a dump reading the present state of
    // the table would see it.
    ASSERT_EQ(holder.run("COMMIT"), "COMMIT");
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string text = slurp_file(out);
    size_t copy = text.find("COPY public.writes (n) FROM stdin;\n");
    ASSERT_NE(copy, std::string::npos) << text;
    // The text from the COPY line up to the end marker holds the row 1 and not the row 2: the dump
    // reads as of its snapshot, taken before the INSERT.
    EXPECT_EQ(text.substr(copy, text.find("\\.", copy) - copy), "COPY public.writes (n) FROM stdin;\n1\n");
}

// Objects whose order of creation is not the order of their kinds, values that only read back exactly
// with every digit, and properties a restore must set again.
const char *const kEdgeCases = R"SQL(
CREATE SCHEMA d;
CREATE TABLE d.early (id int PRIMARY KEY);
CREATE TABLE d.later (a int, b text);
ALTER TABLE d.early ADD COLUMN l d.later;
CREATE TYPE d.span AS RANGE (SUBTYPE = integer);
CREATE DOMAIN d.some_span AS d.span CHECK (NOT isempty(VALUE));
CREATE TYPE d.holder AS (s d.span, n int);
CREATE TABLE d.uses (h d.holder, s d.some_span);
CREATE VIEW d.source AS SELECT 1 AS x;
CREATE FUNCTION d.source_rows() RETURNS SETOF d.source LANGUAGE sql AS $$ SELECT * FROM d.source $$;
CREATE VIEW d.caller AS SELECT x FROM d.source_rows();
CREATE VIEW d.looped AS SELECT 1 AS x;
CREATE FUNCTION d.looped_rows() RETURNS SETOF d.looped LANGUAGE sql AS $$ SELECT 2 $$;
CREATE OR REPLACE VIEW d.looped AS SELECT 1 AS x UNION ALL SELECT x FROM d.looped_rows();
CREATE TABLE d.a (id int PRIMARY KEY, b_id int);
CREATE TABLE d.b (id int PRIMARY KEY, a_id int REFERENCES d.a);
ALTER TABLE d.a ADD FOREIGN KEY (b_id) REFERENCES d.b;
CREATE TABLE d.floats (id int, r real, f double precision);
CREATE FUNCTION d.keep() RETURNS trigger LANGUAGE plqxsql AS $$ BEGIN RETURN NEW; END $$;
CREATE TABLE d.fired (n int);
CREATE TRIGGER t_origin BEFORE INSERT ON d.fired FOR EACH ROW EXECUTE PROCEDURE d.keep();
CREATE TRIGGER t_disabled BEFORE INSERT ON d.fired FOR EACH ROW EXECUTE PROCEDURE d.keep();
CREATE TRIGGER t_always BEFORE INSERT ON d.fired FOR EACH ROW EXECUTE PROCEDURE d.keep();
CREATE TRIGGER t_replica BEFORE INSERT ON d.fired FOR EACH ROW EXECUTE PROCEDURE d.keep();
ALTER TABLE d.fired DISABLE TRIGGER t_disabled;
ALTER TABLE d.fired ENABLE ALWAYS TRIGGER t_always;
ALTER TABLE d.fired ENABLE REPLICA TRIGGER t_replica;
INSERT INTO d.early VALUES (1, ROW(2, 'it''s'));
INSERT INTO d.uses VALUES (ROW('[1,3)', 4), '[2,5)');
INSERT INTO d.a VALUES (1, NULL);
INSERT INTO d.b VALUES (1, 1);
UPDATE d.a SET b_id = 1;
INSERT INTO d.floats VALUES (1, 1.23456789, pi()), (2, '3.4028235e38', '1.7976931348623157e308'),
    (3, '-3.4028235e38', '-1.7976931348623157e308'), (4, 'NaN', 'NaN'), (5, 'Infinity', '-Infinity'),
    (6, '-0', '-0'), (7, '1.4e-45', '4.9e-324'), (8, 0.1, 0.1);
CREATE TYPE d.mood AS ENUM ('ok');
REVOKE USAGE ON TYPE d.mood FROM PUBLIC;
GRANT USAGE ON TYPE d.mood TO "Reader";
CREATE COLLATION d.bytes (LC_COLLATE = 'C', LC_CTYPE = 'C');
CREATE DOMAIN d.word AS text COLLATE d.bytes;
GRANT USAGE ON DOMAIN d.word TO "Reader";
CREATE VIEW d.guarded WITH (security_barrier = true) AS SELECT id FROM d.a;
ALTER VIEW d.guarded ALTER COLUMN id SET DEFAULT 7;
CREATE FUNCTION d.tight(integer) RETURNS integer LANGUAGE sql IMMUTABLE LEAKPROOF AS $$ SELECT $1 $$;
SELECT lo_create(4343);
GRANT SELECT ON LARGE OBJECT 4343 TO "Reader";
COMMENT ON TABLE d.a IS 'table a';
COMMENT ON SCHEMA d IS 'the schema';
CREATE TABLE d.base_t (a int, b text);
CREATE TABLE d.derived (c int) INHERITS (d.base_t);
ALTER TABLE d.base_t ADD COLUMN late int;
ALTER TABLE d.base_t ADD CONSTRAINT a_positive CHECK (a > 0);
INSERT INTO d.derived VALUES (1, 'x', 2, 3);
CREATE TABLE d.loose (n int);
INSERT INTO d.loose VALUES (-1);
CREATE TABLE d.holes (a int, gone text, b int);
ALTER TABLE d.holes DROP COLUMN gone;
INSERT INTO d.holes VALUES (1, 2);
ALTER TABLE d.loose ADD CONSTRAINT n_positive CHECK (n > 0) NOT VALID;
CREATE EXTENSION test_ext_reloc WITH SCHEMA d VERSION '1.0';
ALTER EXTENSION test_ext_reloc UPDATE TO '1.1';
REVOKE EXECUTE ON FUNCTION d.reloc_version() FROM PUBLIC;
GRANT USAGE ON DOMAIN d.reloc_dom TO "Reader";
COMMENT ON FUNCTION d.reloc_version() IS 'changed after';
CREATE EXTENSION flatsrc_fdw;
CREATE TYPE d.num;
CREATE FUNCTION d.num_in(cstring) RETURNS d.num AS 'int4in' LANGUAGE internal IMMUTABLE STRICT;
CREATE FUNCTION d.num_out(d.num) RETURNS cstring AS 'int4out' LANGUAGE internal IMMUTABLE STRICT;
CREATE TYPE d.num (INPUT = d.num_in, OUTPUT = d.num_out, INTERNALLENGTH = 4, PASSEDBYVALUE, ALIGNMENT = int4);
CREATE FUNCTION d.num_text(d.num) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT 'n'::text $$;
CREATE TABLE d.nums (v d.num);
INSERT INTO d.nums VALUES ('7');
CREATE DOMAIN d.pos AS integer;
CREATE FUNCTION d.pos_ok(d.pos) RETURNS boolean LANGUAGE sql AS $$ SELECT true $$;
ALTER DOMAIN d.pos ADD CONSTRAINT pos_check CHECK (d.pos_ok(VALUE));
CREATE TABLE d.zt (z int);
CREATE FUNCTION d.zt_size(d.zt) RETURNS integer LANGUAGE sql IMMUTABLE AS $$ SELECT 3 $$;
CREATE TABLE d.defaulted (k int DEFAULT d.zt_size(NULL::d.zt));
INSERT INTO d.defaulted DEFAULT VALUES;
CREATE FUNCTION d.lt(integer, integer) RETURNS boolean LANGUAGE sql IMMUTABLE AS $$ SELECT $1 < $2 $$;
CREATE FUNCTION d.ge(integer, integer) RETURNS boolean LANGUAGE sql IMMUTABLE AS $$ SELECT $1 >= $2 $$;
CREATE OPERATOR d.#<# (PROCEDURE = d.lt, LEFTARG = integer, RIGHTARG = integer);
CREATE OPERATOR d.#>=# (PROCEDURE = d.ge, LEFTARG = integer, RIGHTARG = integer, NEGATOR = OPERATOR(d.#<#));
CREATE SERVER flat_files FOREIGN DATA WRAPPER flatsrc_fdw;
CREATE SCHEMA fixed;
CREATE EXTENSION test_ext_fixed SCHEMA fixed;
INSERT INTO fixed.fixed_config VALUES ('mine', 'kept'), ('built-in', 'left');
INSERT INTO fixed.fixed_data VALUES (5), (6);
)SQL";

// Builds the database of kEdgeCases, checks its dump and its own properties first, then brings it
// back by a plain script, an archive with one and four jobs, and INSERT statements, and compares
// each copy by the same queries.
TEST_F(DumpRestore, DependencyOrderValuesAndPropertiesRoundTrip)
{
    create_db("edges");
    Outcome made = sql("edges", kEdgeCases);
    ASSERT_EQ(made.status, 0) << made.err;
    Outcome source = dump({"edges"});
    ASSERT_EQ(source.status, 0) << source.err;
    // The view in a loop with a function is made as a stand-in and given its body later.
    EXPECT_NE(source.out.find("CREATE OR REPLACE VIEW d.looped AS"), std::string::npos) << source.out;
    // The domain whose check calls a function on it is made first, and its check added after the function.
    EXPECT_LT(source.out.find("CREATE DOMAIN d.pos AS integer;"), source.out.find("FUNCTION d.pos_ok(d.pos)"));
    EXPECT_LT(source.out.find("FUNCTION d.pos_ok(d.pos)"), source.out.find("ALTER DOMAIN d.pos ADD CONSTRAINT pos_check"));
    // Compares the numbers by their binary form. As values -0 equals 0, and a text form may round,
    // so a lost sign or last digit would not show otherwise.
    const char *const floats = "SELECT string_agg(id || ':' || encode(float4send(r), 'hex') || ':' || "
                               "encode(float8send(f), 'hex'), ',' ORDER BY id) FROM d.floats";
    // One letter for each state a trigger can be in. Internal triggers, which carry the foreign
    // keys between d.a and d.b, are left out because their names are made from OIDs, and those
    // differ between databases.
    const char *const modes = "SELECT string_agg(tgname || ' ' || tgenabled, ',' ORDER BY tgname) FROM qx_trigger "
                              "WHERE NOT tgisinternal";
    // Puts rows and function results into one text. After the rows of d.early and d.uses come 2
    // for the rows of d.looped, 7n for the value of d.nums and its d.num_text, and 3 for the
    // default of d.defaulted, which is why the last line of this test ends in 27n3.
    const char *const rows = "SELECT (SELECT string_agg(e::text, ',') FROM d.early e) || (SELECT string_agg(u::text, ',') "
                             "FROM d.uses u) || (SELECT count(*) FROM d.looped) || (SELECT string_agg(v::text || "
                             "d.num_text(v), ',') FROM d.nums) || (SELECT sum(k) FROM d.defaulted)";
    EXPECT_EQ(value("edges", modes), "t_always A,t_disabled D,t_origin O,t_replica R");
    const char *const properties =
        "SELECT (SELECT typacl::text FROM qx_type WHERE typname = 'mood') || ' ' || "
        "(SELECT typacl::text || ' ' || c.collname FROM qx_type t JOIN qx_collation c ON c.oid = t.typcollation "
        "WHERE t.typname = 'word') || ' ' || (SELECT array_to_string(reloptions, ',') FROM qx_class WHERE relname = 'guarded') "
        "|| ' ' || (SELECT qx_get_expr(adbin, adrelid) FROM qx_attrdef WHERE adrelid = 'd.guarded'::regclass) || ' ' || "
        "(SELECT proleakproof::text FROM qx_proc WHERE proname = 'tight') || ' ' || "
        "(SELECT lomacl::text FROM qx_largeobject_metadata WHERE oid = 4343) || ' ' || "
        "(SELECT string_agg(oprname || '!' || oprnegate::regoperator::text, ',' ORDER BY oprname) FROM qx_operator "
        "WHERE oprname IN ('#<#', '#>=#') AND oprcode <> 0)";
    // The source is held to a fixed text first, as a copy equal to a wrong source would prove
    // nothing. An entry with no name before the equals sign is PUBLIC's: d.word has it, while
    // d.mood lost it by the REVOKE. The script gives a negator to #>=# alone, yet both operators
    // end up naming each other.
    EXPECT_EQ(value("edges", properties), "{corvex=U/corvex,Reader=U/corvex} {=U/corvex,corvex=U/corvex,Reader=U/corvex} "
                                          "bytes security_barrier=true 7 true {corvex=rw/corvex,Reader=r/corvex} "
                                          "#<#!d.#>=#(integer,integer),#>=#!d.#<#(integer,integer)");
    // The child keeps its column order and its parent; a check not validated keeps the rows against it; a
    // dropped column is not made again.
    const char *const layout =
        "SELECT (SELECT string_agg(attname || ':' || attinhcount, ',' ORDER BY attnum) FROM qx_attribute "
        "WHERE attrelid = 'd.derived'::regclass AND attnum > 0 AND NOT attisdropped) || ' ' || "
        "(SELECT string_agg(r::text, ',') FROM d.derived r) || ' ' || (SELECT count(*) FROM d.base_t) || ' ' || "
        "(SELECT string_agg(conname || ':' || convalidated, ',' ORDER BY conname) FROM qx_constraint "
        "WHERE conname IN ('a_positive', 'n_positive')) || ' ' || (SELECT sum(n) FROM d.loose) || ' ' || "
        "(SELECT string_agg(attname, ',' ORDER BY attnum) FROM qx_attribute WHERE attrelid = 'd.holes'::regclass "
        "AND attnum > 0 AND NOT attisdropped) || ' ' || (SELECT string_agg(h::text, ',') FROM d.holes h)";
    // The column late was added to the parent after the child existed, so in the child it follows
    // c; a child simply made again from the final parent would have it before c. The number after
    // each name counts the parents it is inherited from. a_positive stands twice, on parent and
    // child, and the row -1 outlives the check it breaks because that check is NOT VALID.
    EXPECT_EQ(value("edges", layout),
              "a:1,b:1,c:0,late:1 (1,x,2,3) 1 a_positive:true,a_positive:true,n_positive:false -1 a,b (1,2)");
    // An extension reached through an update script is made at its install script's version and updated; its
    // members keep the privileges and comments given after it was made, and are not written as objects of their own.
    EXPECT_NE(source.out.find("CREATE EXTENSION IF NOT EXISTS test_ext_reloc WITH SCHEMA d VERSION '1.0';\n"
                              "ALTER EXTENSION test_ext_reloc UPDATE TO '1.1';\n"),
              std::string::npos);
    EXPECT_EQ(source.out.find("FUNCTION d.reloc_version()\n"), std::string::npos);
    EXPECT_EQ(source.out.find("CREATE FOREIGN DATA WRAPPER"), std::string::npos);
    EXPECT_NE(source.out.find("CREATE SERVER flat_files FOREIGN DATA WRAPPER flatsrc_fdw;"), std::string::npos);
    const char *const members =
        "SELECT (SELECT extversion FROM qx_extension WHERE extname = 'test_ext_reloc') || ' ' || d.reloc_version() || ' ' "
        "|| (SELECT proacl::text FROM qx_proc WHERE proname = 'reloc_version') || ' ' || "
        "(SELECT typacl::text FROM qx_type WHERE typname = 'reloc_dom') || ' ' || "
        "obj_description('d.reloc_version()'::regprocedure, 'qx_proc')";
    // The first two values are the extension's version in the catalog and the one its function
    // reports, so the update script really ran. The function's privileges lack PUBLIC and its
    // comment is the one given after the extension was made.
    EXPECT_EQ(value("edges", members),
              "1.1 1.1 {corvex=X/corvex} {=U/corvex,corvex=U/corvex,Reader=U/corvex} changed after");
    // An extension's configuration tables keep the rows their conditions choose.
    const char *const configured = "SELECT (SELECT string_agg(k || '=' || v, ',' ORDER BY k) FROM fixed.fixed_config) || ' ' || "
                                   "(SELECT string_agg(a::text, ',' ORDER BY a) FROM fixed.fixed_data)";
    // In the source the configuration table holds both rows. The copies are expected to have
    // mine=kept alone, since built-in does not meet the condition the dump applies to that table.
    EXPECT_EQ(value("edges", configured), "built-in=left,mine=kept 5,6");
    // A comment goes with its object: -n and -t keep those of what they choose.
    Outcome schema = dump({"-n", "d", "edges"});
    EXPECT_NE(schema.out.find("COMMENT ON SCHEMA d IS 'the schema';"), std::string::npos) << schema.out;
    EXPECT_NE(schema.out.find("COMMENT ON TABLE d.a IS 'table a';"), std::string::npos);
    Outcome table = dump({"-t", "d.a", "edges"});
    EXPECT_NE(table.out.find("COMMENT ON TABLE d.a IS 'table a';"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find("COMMENT ON SCHEMA"), std::string::npos);

    // A plain script stops at no error; an archive restores with one job or four; --clean over a copy has no errors.
    create_db("edges_plain");
    write("edges.sql", source.out);
    Outcome plain = cluster_->qxsh({"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", "edges_plain", "-f", path("edges.sql")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Beyond running without an error, the script has to load without a single notice or warning.
    EXPECT_EQ(plain.err, "");
    std::string archive = path("edges.dump");
    ASSERT_EQ(dump({"-Fc", "-f", archive, "edges"}).status, 0);
    for (const char *jobs : {"1", "4"}) {
        std::string db = std::string("edges_j") + jobs;
        create_db(db);
        Outcome r = restore({"-j", jobs, "-d", db, archive});
        EXPECT_EQ(r.status, 0) << jobs << r.err;
        // The first dump is the yardstick, so objects made by four jobs at once must come out in
        // the same order and text as those made by one.
        EXPECT_EQ(dump({db}).out, source.out) << jobs;
    }
    Outcome inserts = dump({"--inserts", "-f", path("edges_inserts.sql"), "edges"});
    ASSERT_EQ(inserts.status, 0) << inserts.err;
    create_db("edges_inserts");
    Outcome by_rows = cluster_->qxsh({"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", "edges_inserts", "-f", path("edges_inserts.sql")});
    ASSERT_EQ(by_rows.status, 0) << by_rows.err;
    // Runs over the copy the plain script made, so each drop meets objects that depend on one
    // another, and the order of the drops matters as much as that of the creates.
    Outcome clean = restore({"-c", "-d", "edges_plain", archive});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
    // Four copies from four routes: edges_plain, now replaced by the clean restore, the two job
    // counts, and the INSERT script. The same queries are asked of the source, so nothing here
    // depends on a value written down twice.
    for (const char *db : {"edges_plain", "edges_j1", "edges_j4", "edges_inserts"}) {
        SCOPED_TRACE(db);
        EXPECT_EQ(dump({db}).out, source.out);
        EXPECT_EQ(value(db, floats), value("edges", floats));
        EXPECT_EQ(value(db, modes), value("edges", modes));
        EXPECT_EQ(value(db, rows), value("edges", rows));
        EXPECT_EQ(value(db, properties), value("edges", properties));
        EXPECT_EQ(value(db, layout), value("edges", layout));
        EXPECT_EQ(value(db, members), value("edges", members));
        EXPECT_EQ(value(db, configured), "mine=kept 5,6");
    }
    EXPECT_EQ(value("edges", rows), "(1,\"(2,it's)\")(\"(\"\"[1,3)\"\",4)\",\"[2,5)\")27n3");
}

// A loop the dump cannot break (a column default calling a function on its own table's row type) is named
// in a warning; the dump still ends and holds both objects.
TEST_F(DumpRestore, ALoopItCannotBreakIsReported)
{
    create_db("loop_db");
    Outcome made = sql("loop_db", "CREATE TABLE t (a int);"
                                  "CREATE FUNCTION size_of(t) RETURNS integer LANGUAGE sql AS $$ SELECT 1 $$;"
                                  "ALTER TABLE t ALTER COLUMN a SET DEFAULT size_of(NULL::t);");
    ASSERT_EQ(made.status, 0) << made.err;
    Outcome o = dump({"loop_db"});
    // The status stays 0: the loop is reported as a warning and the dump is written in full, with
    // both objects, though their order may not load.
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("warning: could not resolve a dependency loop among these items:\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("  TABLE public t\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("  FUNCTION public size_of("), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("CREATE TABLE public.t ("), std::string::npos);
    EXPECT_NE(o.out.find("CREATE OR REPLACE FUNCTION public.size_of("), std::string::npos);
}

// A database with nothing of the user's dumps as the settings and the end marker alone.
TEST_F(DumpRestore, EmptyDatabaseDumpsAsAFixedScript)
{
    create_db("empty");
    Outcome o = dump({"empty"});
    ASSERT_EQ(o.status, 0) << o.err;
    // The whole script is compared, so a line added to the opening settings has to be added here.
    // It holds no date and no database name, which is what lets the other tests compare dumps of
    // different databases byte for byte.
    EXPECT_EQ(o.out, "--\n-- Corvex database dump\n--\n\n"
                     "SET statement_timeout = 0;\n"
                     "SET client_encoding = 'UTF8';\n"
                     "SET standard_conforming_strings = on;\n"
                     "SET check_function_bodies = false;\n"
                     "SET client_min_messages = warning;\n"
                     "SET search_path = qx_catalog;\n\n"
                     "--\n-- Corvex database dump complete\n--\n\n");
}

// No two blank lines follow each other anywhere in a script, whatever kind of entry wrote them and in
// every style of data: the database of every kind (a large object with a grant, default privileges of a
// role in all schemas and in one, a table with no rows among them), and the step that writes keys and indexes,
// whether it writes any or not.
TEST_F(DumpRestore, NoObjectEndsInTwoBlankLines)
{
    const char *const options[] = {"--no-owner", "--schema-only", "--data-only", "--inserts", "--column-inserts"};
    // Each of those kinds is in the database, so that the property covers it.
    std::string archive = path("blank_lines.dump"), listing = path("blank_lines.list");
    ASSERT_EQ(dump({"-Fc", "-f", archive, "src"}).status, 0);
    ASSERT_EQ(restore({"-l", "-f", listing, archive}).status, 0);
    const std::string listed = slurp_file(listing);
    // If src lost one of these kinds, the checks below would still pass but cover less, so their
    // presence is checked first.
    for (const char *kind : {" BLOB DATA - 4242 ", " DEFAULT ACL - DEFAULT PRIVILEGES FOR S ",
                             " DEFAULT ACL Mixed Case DEFAULT PRIVILEGES FOR S ", " TABLE DATA app empty "})
        EXPECT_NE(listed.find(kind), std::string::npos) << kind << "\n" << listed;
    // Where two blank lines are outside COPY data (where an empty line is a row of no columns), with what
    // comes before them.
    auto doubled = [](const std::string &script) {
        // Looks for the next COPY block and the next pair of blank lines, and reports the pair if
        // it comes first. Otherwise it jumps over the block and looks again; with neither left it
        // returns an empty string. The result has up to 300 characters of what comes before, to
        // show which entry wrote them.
        for (size_t from = 0;;) {
            size_t copy = script.find(" FROM stdin;\n", from);
            size_t at = script.find("\n\n\n", from);
            if (at != std::string::npos && (copy == std::string::npos || at < copy))
                return script.substr(at < 300 ? 0 : at - 300, 303);
            if (copy == std::string::npos)
                return std::string();
            // The search starts at the COPY line itself, so a block without rows is found too: the
            // line's own newline is the one before the end marker. It goes on from the marker, so
            // blank lines right after the data are still seen.
            from = script.find("\n\\.\n", copy);
            if (from == std::string::npos)
                return std::string("COPY data without its end");
        }
    };
    for (const char *option : options) {
        SCOPED_TRACE(option);
        Outcome o = dump({option, "src"});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(doubled(o.out), "");
        // A script written from the archive alike (it holds the rows as COPY data).
        if (std::string(option).find("inserts") == std::string::npos) {
            Outcome from_archive = restore({option, archive});
            ASSERT_EQ(from_archive.status, 0) << from_archive.err;
            EXPECT_EQ(doubled(from_archive.out), "");
        }
    }
    create_db("blank_lines");
    Outcome made = sql("blank_lines", "CREATE TABLE plain (a int); INSERT INTO plain VALUES (1);"
                                      "CREATE TABLE keyed (a int PRIMARY KEY); INSERT INTO keyed VALUES (2);");
    ASSERT_EQ(made.status, 0) << made.err;
    // The first round has a primary key to write and the second, after the constraint is dropped,
    // has no key or index left.
    for (const char *drop : {"", "ALTER TABLE keyed DROP CONSTRAINT keyed_pkey"}) {
        if (*drop != '\0') {
            Outcome dropped = sql("blank_lines", drop);
            ASSERT_EQ(dropped.status, 0) << dropped.err;
        }
        for (const char *option : options) {
            Outcome o = dump({option, "blank_lines"});
            ASSERT_EQ(o.status, 0) << o.err;
            // A plain search is enough here: both tables have a column, and their rows are
            // numbers, so their COPY data has no empty lines.
            EXPECT_EQ(o.out.find("\n\n\n"), std::string::npos) << drop << " " << option << "\n" << o.out;
        }
    }
}

// Each statement of an object stands once and in its place: a column's comment and label once, and
// in the upgrade's script the privileges where they were written, before the blank line that ends
// the table's statements.
TEST_F(DumpRestore, EachStatementStandsOnceInItsPlace)
{
    const std::string &script = *reference_;
    // Counts how often a text occurs in the reference dump. Finding it once would not reveal that
    // it was written twice, which a restore would accept without an error.
    auto count = [&script](const std::string &text) {
        size_t n = 0;
        for (size_t at = script.find(text); at != std::string::npos; at = script.find(text, at + 1))
            n++;
        return n;
    };
    EXPECT_EQ(count("COMMENT ON COLUMN app.parent.label IS 'a label';\n"), 1u);
    EXPECT_EQ(count("SECURITY LABEL FOR dummy ON COLUMN app.parent.label IS 'unclassified';\n"), 1u);
    EXPECT_EQ(count("COMMENT ON TABLE app.parent IS 'the parent''s table';\n"), 1u);
    Outcome upgrade = program(QX_DUMPALL_PATH, {"--schema-only", "--binary-upgrade"});
    ASSERT_EQ(upgrade.status, 0) << upgrade.err;
    // The grant is followed directly by the blank line, so nothing of the table's entry comes
    // after it. The upgrade script is made by qx_dumpall over the whole cluster, and src is one of
    // its databases.
    EXPECT_NE(upgrade.out.find("GRANT SELECT ON TABLE app.parent TO \"Reader\";\n\n"), std::string::npos);
}

// A name with a newline ends no comment line of the script and no line of a listing.
TEST_F(DumpRestore, NamesWithNewlinesStayInsideTheirLines)
{
    create_db("odd");
    // The second line of the table's name is a statement of its own. If the script wrote the name
    // with its newline into a comment line, loading it would run DROP TABLE victim; the row count
    // of victim in the copy shows whether that happened.
    ASSERT_EQ(sql("odd", "CREATE TABLE victim (a int); INSERT INTO victim VALUES (1);"
                         "CREATE TABLE \"evil\nDROP TABLE victim; --\" (a int, \"two\nlines\" text);"
                         "INSERT INTO \"evil\nDROP TABLE victim; --\" VALUES (5, 'kept');")
                  .status,
              0);
    Outcome script = dump({"odd"});
    ASSERT_EQ(script.status, 0) << script.err;
    write("odd.sql", script.out);
    create_db("odd_copy");
    Outcome load = cluster_->qxsh({"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", "odd_copy", "-f", path("odd.sql")});
    EXPECT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(value("odd_copy", "SELECT count(*) FROM victim"), "1");
    EXPECT_EQ(value("odd_copy", "SELECT count(*) FROM qx_class WHERE relname ~ '^evil'"), "1");
    ASSERT_EQ(dump({"-Fc", "-f", path("odd.dump"), "odd"}).status, 0);
    Outcome listing = restore({"-l", path("odd.dump")});
    ASSERT_EQ(listing.status, 0);
    // In the listing a newline within a name is shown as a blank, so the name stays on its entry's
    // line and cannot be read as another entry when the listing is given back.
    EXPECT_EQ(listing.out.find("\nDROP TABLE victim"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("evil DROP TABLE victim; --"), std::string::npos) << listing.out;
    // Their rows come back from every format.
    const char *const rows = "SELECT string_agg(a || \"two\nlines\", ',') FROM \"evil\nDROP TABLE victim; --\"";
    EXPECT_EQ(value("odd_copy", rows), "5kept");
    for (const char *format : {"-Fc", "-Fd", "-Ft"}) {
        SCOPED_TRACE(format);
        // The option becomes part of the names, as in odd_copy-Fc. The hyphen is fine because
        // create_db quotes the name it is given.
        std::string file = path(std::string("odd") + format), db = std::string("odd_copy") + format;
        ASSERT_EQ(dump({format, "-f", file, "odd"}).status, 0);
        create_db(db);
        Outcome r = restore({"-d", db, file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(value(db, rows), "5kept");
    }

    // A database of such a name cannot be reached by \connect in a script: refused, not written.
    Session s(cluster_->conninfo());
    ASSERT_EQ(s.run("CREATE DATABASE \"two\nlines\""), "CREATE DATABASE");
    // The refusal comes from -C, which has to write a \connect line. The same database dumps
    // without -C below, as the script then does not name it.
    Outcome create = dump({"-C", "two\nlines"});
    EXPECT_EQ(create.status, 1);
    EXPECT_NE(create.err.find("contains a newline or carriage return"), std::string::npos) << create.err;
    EXPECT_EQ(dump({"two\nlines"}).status, 0);
    // qx_dumpall has to connect to each database in turn from its script, so one such name makes
    // the whole dump fail.
    Outcome all = program(QX_DUMPALL_PATH, {"-s"});
    EXPECT_EQ(all.status, 1);
    EXPECT_NE(all.err.find("contains a newline or carriage return"), std::string::npos) << all.err;
    // The database has to go again: qx_dumpall fails for the whole cluster while it exists, and
    // another test of this suite runs it.
    EXPECT_EQ(s.run("DROP DATABASE \"two\nlines\""), "DROP DATABASE");
}

TEST_F(DumpRestore, EveryProgramAnswersHelpAndVersion)
{
    for (const char *prog : {QX_DUMP_PATH, QX_RESTORE_PATH, QX_DUMPALL_PATH}) {
        SCOPED_TRACE(prog);
        Outcome help = program(prog, {"--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("Usage:"), std::string::npos);
        Outcome version = program(prog, {"--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_NE(version.out.find("(Corvex) "), std::string::npos) << version.out;
        EXPECT_EQ(program(prog, {"--no-such-option"}).status, 1);
    }
    // -W asks for a password before connecting; without it a server that asks for none is not asked.
    std::vector<std::string> e = env();
    // The line given as input answers the prompt. Its text does not matter because the cluster
    // trusts local logins, so the prompt appears by the option alone and not at the server's
    // request.
    Outcome asked = run_with_input({QX_DUMP_PATH, "-W", "-s", "-t", "app.loop", "src"}, "anything\n", cluster_->root(), e);
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_NE(asked.err.find("Password: "), std::string::npos) << asked.err;
    Outcome not_asked = run_with_input({QX_DUMP_PATH, "-s", "-t", "app.loop", "src"}, "anything\n", cluster_->root(), e);
    EXPECT_EQ(not_asked.status, 0) << not_asked.err;
    EXPECT_EQ(not_asked.err.find("Password"), std::string::npos) << not_asked.err;
}

// qx_dumpall into a second cluster: its own dump of the copy is the same.
TEST(DumpAll, RecreatesTheClusterElsewhere)
{
    // Roles and tablespaces belong to a cluster and not to a database, so recreating them needs a
    // second one. These are plain locals outside the suite's fixture, and each test that uses them
    // sets up and starts its own.
    Cluster first, second;
    for (Cluster *c : {&first, &second}) {
        Outcome made = c->mkcluster();
        ASSERT_EQ(made.status, 0) << made.err;
        std::ofstream(c->root() + "/data/qx_hba.conf", std::ios::trunc) << "local all all trust\n";
        Outcome started = c->start();
        ASSERT_EQ(started.status, 0) << started.err << c->log();
    }
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before its mode is changed and qxsh reads it.
    std::ofstream(first.root() + "/setup.sql")
        << "CREATE ROLE \"Admin\" CREATEROLE NOINHERIT CONNECTION LIMIT 3 PASSWORD 'secret';\n"
           "CREATE ROLE reader; GRANT reader TO \"Admin\" WITH ADMIN OPTION;\n"
           "ALTER ROLE reader SET work_mem = '2MB';\n"
           "CREATE DATABASE \"Shop\" OWNER \"Admin\";\n"
           "\\connect \"Shop\"\n"
           "CREATE TABLE items (id int PRIMARY KEY, name text);\n"
           "INSERT INTO items VALUES (1, E'a\\tb'), (2, NULL);\n"
           "ALTER TABLE items OWNER TO \"Admin\";\n"
           "GRANT SELECT ON items TO reader;\n"
           // Objects made in an order their kinds do not follow.
           "CREATE TYPE span AS RANGE (SUBTYPE = integer);\n"
           "CREATE DOMAIN some_span AS span;\n"
           "CREATE TABLE early (id int, s some_span);\n"
           "CREATE TABLE later (a int, b text);\n"
           "ALTER TABLE early ADD COLUMN l later;\n"
           "INSERT INTO early VALUES (1, '[1,2)', ROW(2, 'it''s'));\n"
           "CREATE VIEW v AS SELECT 1 AS x;\n"
           "CREATE FUNCTION v_rows() RETURNS SETOF v LANGUAGE sql AS $$ SELECT * FROM v $$;\n"
           "CREATE VIEW w AS SELECT x FROM v_rows();\n";
    chmod((first.root() + "/setup.sql").c_str(), 0644);
    Outcome setup = first.qxsh({"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", "corvex", "-f", first.root() + "/setup.sql"});
    ASSERT_EQ(setup.status, 0) << setup.err;
    // The fixture's program() speaks to the suite's cluster, so the cluster to dump is given here
    // as an argument and its host and port are passed in the environment.
    auto dumpall = [](Cluster &c, const std::vector<std::string> &args) {
        std::vector<std::string> argv{QX_DUMPALL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, c.root(), {"QXHOST=" + c.root(), "QXPORT=" + std::to_string(c.port()), "QXUSER=corvex"});
    };
    Outcome all = dumpall(first, {"-f", first.root() + "/all.sql"});
    ASSERT_EQ(all.status, 0) << all.err;
    std::string script = slurp_file(first.root() + "/all.sql");
    // Drops only when asked for, and never in a dump of data alone.
    EXPECT_EQ(script.find("DROP "), std::string::npos);
    Outcome data_clean = dumpall(first, {"-a", "-c"});
    ASSERT_EQ(data_clean.status, 0) << data_clean.err;
    // With data alone nothing is made again, so a drop would destroy what the rows are meant to go
    // into. -c is accepted together with -a but writes no DROP.
    EXPECT_EQ(data_clean.out.find("DROP "), std::string::npos);
    EXPECT_NE(data_clean.out.find("COPY public.items"), std::string::npos);
    std::ofstream(second.root() + "/all.sql") << script;
    chmod((second.root() + "/all.sql").c_str(), 0644);
    // No ON_ERROR_STOP here, so qxsh would go on past an error and still end with 0. The empty
    // standard error below is what shows that each statement worked.
    Outcome load = second.qxsh({"-X", "-q", "-d", "corvex", "-f", second.root() + "/all.sql"});
    ASSERT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.err, "");
    Outcome again = dumpall(second, {});
    ASSERT_EQ(again.status, 0) << again.err;
    // The second cluster's own dump equals the first's, which covers roles, memberships, settings
    // and the databases in one comparison.
    EXPECT_EQ(again.out, script);
    Session shop(second.conninfo() + " dbname=Shop");
    EXPECT_EQ(shop.run("SELECT string_agg(coalesce(name, '-'), ',' ORDER BY id) FROM items"), "a\tb,-");
    // The row of early in text, followed by the 1 that view w reads through the function v_rows:
    // the objects came back in an order in which each found what it needs.
    EXPECT_EQ(shop.run("SELECT e::text || (SELECT x FROM w) FROM early e"), "(1,\"[1,2)\",\"(2,it's)\")1");

    // The global parts alone.
    Outcome globals = dumpall(first, {"-g"});
    ASSERT_EQ(globals.status, 0);
    EXPECT_NE(globals.out.find("CREATE ROLE \"Admin\";"), std::string::npos);
    EXPECT_NE(globals.out.find("GRANT reader TO \"Admin\" WITH ADMIN OPTION;"), std::string::npos);
    EXPECT_NE(globals.out.find("ALTER ROLE reader SET work_mem TO '2MB';"), std::string::npos);
    EXPECT_EQ(globals.out.find("CREATE DATABASE"), std::string::npos);
    EXPECT_EQ(globals.out.find("COPY "), std::string::npos);
    Outcome schema = dumpall(first, {"-s", "-c"});
    ASSERT_EQ(schema.status, 0);
    EXPECT_NE(schema.out.find("DROP DATABASE IF EXISTS \"Shop\";"), std::string::npos);
    EXPECT_NE(schema.out.find("CREATE TABLE public.items"), std::string::npos);
    EXPECT_EQ(schema.out.find("COPY public.items"), std::string::npos);
    // The global parts without databases, and the roles without the rest, are two different
    // choices, so both together are refused.
    EXPECT_EQ(dumpall(first, {"-g", "-r"}).status, 1);

    // A tablespace, with -t alone; -r leaves it out.
    std::string ts = first.root() + "/space";
    fs::create_directories(ts);
    // The server takes over the directory of a tablespace and needs to own it. When the test runs
    // as root, the directory just made is root's, so it is handed to the account corvex.
    if (geteuid() == 0) {
        const passwd *pw = getpwnam("corvex");
        ASSERT_NE(pw, nullptr);
        ASSERT_EQ(chown(ts.c_str(), pw->pw_uid, pw->pw_gid), 0);
    }
    Outcome made = first.qxsh({"-X", "-q", "-d", "corvex", "-c", "CREATE TABLESPACE \"Space\" LOCATION '" + ts + "'"});
    ASSERT_EQ(made.status, 0) << made.err;
    Outcome spaces = dumpall(first, {"-t"});
    ASSERT_EQ(spaces.status, 0) << spaces.err;
    EXPECT_NE(spaces.out.find("CREATE TABLESPACE \"Space\" OWNER corvex LOCATION '" + ts + "';"), std::string::npos)
        << spaces.out;
    EXPECT_EQ(spaces.out.find("CREATE ROLE"), std::string::npos);
    // Tables and indexes in it: a dump places them there again, but with --no-tablespaces.
    Outcome placed = first.qxsh({"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", "Shop", "-c",
                                 "CREATE TABLE placed (a int PRIMARY KEY USING INDEX TABLESPACE \"Space\", b int) "
                                 "TABLESPACE \"Space\"; CREATE INDEX placed_b ON placed (b) TABLESPACE \"Space\";"});
    ASSERT_EQ(placed.status, 0) << placed.err;
    auto dump_shop = [&](const std::vector<std::string> &args) {
        std::vector<std::string> argv{QX_DUMP_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, first.root(),
                           {"QXHOST=" + first.root(), "QXPORT=" + std::to_string(first.port()), "QXUSER=corvex"});
    };
    Outcome with_spaces = dump_shop({"-s", "Shop"});
    ASSERT_EQ(with_spaces.status, 0) << with_spaces.err;
    // Each is made in it, as the default tablespace while its entry runs.
    EXPECT_NE(with_spaces.out.find("SET default_tablespace = \"Space\";\n\n--\n-- Name: placed; Type: TABLE;"),
              std::string::npos) << with_spaces.out;
    Outcome without = dump_shop({"-s", "--no-tablespaces", "Shop"});
    ASSERT_EQ(without.status, 0) << without.err;
    // The search is sensitive to case, so the clause in capitals and the setting
    // default_tablespace need a check each.
    EXPECT_EQ(without.out.find("TABLESPACE"), std::string::npos) << without.out;
    EXPECT_EQ(without.out.find("default_tablespace"), std::string::npos) << without.out;
    // The copy is made in the same cluster because the script places tables in "Space" but does
    // not create it.
    ASSERT_EQ(first.qxsh({"-X", "-q", "-d", "corvex", "-c", "CREATE DATABASE shop_copy"}).status, 0);
    std::ofstream(first.root() + "/shop.sql") << with_spaces.out;
    chmod((first.root() + "/shop.sql").c_str(), 0644);
    Outcome copied = first.qxsh({"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", "shop_copy", "-f", first.root() + "/shop.sql"});
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(dump_shop({"-s", "shop_copy"}).out, with_spaces.out);
    // A relation in the database's default tablespace finds no partner in the join and shows a
    // dash, as items does. The table and both its indexes have to name Space, the primary key's
    // index included.
    EXPECT_EQ(Session(first.conninfo() + " dbname=shop_copy")
                  .run("SELECT string_agg(c.relname || ':' || coalesce(t.spcname, '-'), ',' ORDER BY c.relname) "
                       "FROM qx_class c LEFT JOIN qx_tablespace t ON t.oid = c.reltablespace "
                       "WHERE c.relname IN ('placed', 'placed_b', 'placed_pkey', 'items')"),
              "items:-,placed:Space,placed_b:Space,placed_pkey:Space");

    Outcome roles = dumpall(first, {"-r"});
    ASSERT_EQ(roles.status, 0) << roles.err;
    EXPECT_EQ(roles.out.find("TABLESPACE"), std::string::npos);
    EXPECT_NE(roles.out.find("CREATE ROLE reader;"), std::string::npos);
    // An upgrade script is made of the schema without rows, so --binary-upgrade is refused unless
    // --schema-only goes with it, as it does in the next test.
    EXPECT_EQ(dumpall(first, {"--binary-upgrade"}).status, 1);
}

/*
 * The binary-upgrade script takes an extension's owner dependency away in
 * its own database only: another database's row for an object with the
 * same OID stays.
 */
TEST(DumpAll, UpgradeScriptKeepsOtherDatabasesOwnerDependencies)
{
    Cluster old_cluster, new_cluster;
    for (Cluster *c : {&old_cluster, &new_cluster}) {
        Outcome made = c->mkcluster();
        ASSERT_EQ(made.status, 0) << made.err;
        std::ofstream(c->root() + "/data/qx_hba.conf", std::ios::trunc) << "local all all trust\n";
    }
    ASSERT_EQ(old_cluster.start().status, 0) << old_cluster.log();
    // The new cluster is started with -b and the old one without it; otherwise both are set up
    // alike.
    ASSERT_EQ(new_cluster.start("-b").status, 0) << new_cluster.log();
    {
        Session s(old_cluster.conninfo());
        ASSERT_EQ(s.run("CREATE ROLE \"Ext Owner\" SUPERUSER"), "CREATE ROLE");
        ASSERT_EQ(s.run("CREATE DATABASE one"), "CREATE DATABASE");
    }
    {
        Session one(old_cluster.conninfo() + " dbname=one");
        // The role set here lasts for the rest of the session, so the extension below belongs to
        // "Ext Owner" and not to the user who logged in. That owner is what the new cluster is
        // asked for at the end.
        ASSERT_EQ(one.run("SET ROLE \"Ext Owner\""), "SET");
        ASSERT_EQ(one.run("CREATE EXTENSION modstamp"), "CREATE EXTENSION");
    }
    Outcome d = run_program({QX_DUMPALL_PATH, "--schema-only", "--binary-upgrade", "-f", old_cluster.root() + "/up.sql"},
                            old_cluster.root(),
                            {"QXHOST=" + old_cluster.root(), "QXPORT=" + std::to_string(old_cluster.port()),
                             "QXUSER=corvex"});
    ASSERT_EQ(d.status, 0) << d.err;
    std::string script = slurp_file(old_cluster.root() + "/up.sql");
    // Without this call in the script the restore would not make the extension in the way this
    // test is about, and the checks at the end would say nothing.
    ASSERT_NE(script.find("create_empty_extension('modstamp'"), std::string::npos);

    // The new cluster: the databases with the support functions, as the upgrade tool makes them, and another
    // database holding owner dependencies of extensions for every OID the restore can hand out.
    const std::string support =
        "CREATE SCHEMA binary_upgrade;"
        "CREATE FUNCTION binary_upgrade.set_next_qx_authid_oid(oid) RETURNS void AS '$libdir/qx_upgrade_support' "
        "LANGUAGE C STRICT;"
        "CREATE FUNCTION binary_upgrade.create_empty_extension(text, text, bool, text, oid[], text[], text[]) "
        "RETURNS void AS '$libdir/qx_upgrade_support' LANGUAGE C;";
    {
        // The functions go into template1 first, since a new database starts as a copy of it: one
        // and other, made right after, have them already. The reply to several statements sent
        // together is that of the last, CREATE FUNCTION.
        Session s(new_cluster.conninfo() + " dbname=template1");
        ASSERT_EQ(s.run(support.c_str()), "CREATE FUNCTION");
        ASSERT_EQ(s.run("CREATE DATABASE one"), "CREATE DATABASE");
        ASSERT_EQ(s.run("CREATE DATABASE other"), "CREATE DATABASE");
    }
    {
        Session other(new_cluster.conninfo() + " dbname=other");
        // The table is made for its OID alone, which tells how far the cluster's counter has come.
        // Objects made by the restore get OIDs above it.
        ASSERT_EQ(other.run("CREATE TABLE probe (a int)"), "CREATE TABLE");
        // Writes an owner dependency of an extension for each OID from the probe's to 20000 above
        // it, both ends included, hence 20001 rows. They are marked as belonging to the database
        // other, so whichever of these OIDs the restored extension gets in one, a row with the
        // same number is waiting here.
        ASSERT_EQ(other.run("INSERT INTO qx_shdepend SELECT (SELECT oid FROM qx_database WHERE datname = 'other'), "
                            "'qx_extension'::regclass, g, 0, 'qx_authid'::regclass, 10, 'o' "
                            "FROM generate_series((SELECT 'probe'::regclass::oid)::int8, "
                            "(SELECT 'probe'::regclass::oid)::int8 + 20000) g"),
                  "INSERT 0 20001");
    }
    std::ofstream(new_cluster.root() + "/up.sql") << script;
    chmod((new_cluster.root() + "/up.sql").c_str(), 0644);
    Outcome r = new_cluster.qxsh({"-X", "-q", "-d", "template1", "-f", new_cluster.root() + "/up.sql"});
    ASSERT_EQ(r.status, 0) << r.err;
    Session one(new_cluster.conninfo() + " dbname=one");
    // In the extension's own database one owner row is left and it names the restored role.
    EXPECT_EQ(one.run("SELECT r.rolname FROM qx_shdepend s JOIN qx_extension e ON e.oid = s.objid "
                      "JOIN qx_authid r ON r.oid = s.refobjid WHERE s.classid = 'qx_extension'::regclass "
                      "AND s.deptype = 'o' AND s.dbid = (SELECT oid FROM qx_database WHERE datname = 'one')"),
              "Ext Owner");
    // Still the full 20001. A removal that matched the extension's OID without its database would
    // have taken one of these rows along and left 20000.
    EXPECT_EQ(one.run("SELECT count(*) FROM qx_shdepend WHERE dbid = (SELECT oid FROM qx_database "
                      "WHERE datname = 'other') AND classid = 'qx_extension'::regclass"),
              "20001");
}

} // namespace
