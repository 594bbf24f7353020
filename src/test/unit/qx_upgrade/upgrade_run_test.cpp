// Whole upgrades between two clusters of this build: copy mode, link mode,
// the tool killed at named steps, and a cluster refused because it holds an
// object the schema dump cannot write. Every cluster runs as the
// unprivileged account on its own port, with its socket in the scratch
// directory.
#include "qx_upgrade/upgrade_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

namespace {

using namespace upgrade_test;

// What the old cluster holds: two databases, a table of many rows with a
// primary key and a second index, a column dropped after loading, a value
// stored in the TOAST table, a sequence at 57, a view, an enum column, a
// large object and a table owned by a second role (whose file number no
// longer equals its OID).
std::string old_cluster_script(int rows)
{
    // The row count is a parameter because the tests need different sizes: 100000 rows for the
    // index comparison in copy mode, 2000 in link mode, 500 for the killed runs and 100 where the
    // catalogs matter more than the data.
    const std::string n = std::to_string(rows);
    // Statement order carries meaning here. Dropping gone after the INSERT leaves rows on disk
    // that still hold the dropped column's value, so the new cluster must know the old layout to
    // read them. The row with id -1 is added later and lies outside the generated ids. Its value
    // is 9 characters repeated 20000 times, 180000 in all. TRUNCATE gives bobs a fresh file
    // number, which the copy test relies on. CREATE DATABASE comes last and stands outside the
    // BEGIN/COMMIT block, since it cannot run inside one.
    return "CREATE ROLE bob LOGIN;\n"
           "CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy');\n"
           "CREATE TABLE big (id int PRIMARY KEY, v text, gone int, m mood, extra text);\n"
           "INSERT INTO big SELECT i, 'row ' || i::text, i, (CASE i % 3 WHEN 0 THEN 'sad' WHEN 1 THEN 'ok' "
           "ELSE 'happy' END)::mood, 'x' FROM generate_series(1, " + n + ") i;\n"
           "CREATE INDEX big_v ON big (v);\n"
           "ALTER TABLE big DROP COLUMN gone;\n"
           "INSERT INTO big VALUES (-1, repeat('toast me ', 20000), 'ok', 'y');\n"
           "CREATE SEQUENCE s;\n"
           "SELECT setval('s', 57);\n"
           "CREATE VIEW bigview AS SELECT id, v FROM big WHERE id < 10;\n"
           "SELECT lo_create(4242);\n"
           "BEGIN; SELECT lowrite(lo_open(4242, 131072), 'large object bytes'); COMMIT;\n"
           "CREATE TABLE bobs (a int, b text);\n"
           "TRUNCATE bobs;\n"
           "INSERT INTO bobs VALUES (1, 'one'), (2, 'two');\n"
           "ALTER TABLE bobs OWNER TO bob;\n"
           "CREATE DATABASE second;\n";
}

// The serial column adds a sequence and a primary key index to the second database, so that it too
// has more than a bare table to carry over. The two rows get a = 1 and a = 2.
const char *const second_db_script = "CREATE TABLE t2 (a serial PRIMARY KEY, b text);\n"
                                     "INSERT INTO t2 (b) VALUES ('x'), ('y');\n";

// Whole rows are cast to text and sorted as text, so the answer does not depend on the physical
// order of rows, and the dropped column does not show. The counts per mood prove that the enum
// values still resolve: with 100000 rows they are happy 33333, ok 33335 (33334 generated and the
// row with id -1) and sad 33333. loread asks for up to 100 bytes and gets the 18 stored ones.
const char *const contents_query = "\\pset tuples_only on\n\\pset format unaligned\n"
                                   "SELECT t::text FROM big t ORDER BY 1;\n"
                                   "SELECT t::text FROM bobs t ORDER BY 1;\n"
                                   "SELECT t::text FROM bigview t ORDER BY 1;\n"
                                   "SELECT m::text, count(*) FROM big GROUP BY 1 ORDER BY 1;\n"
                                   "BEGIN;\nSELECT loread(lo_open(4242, 262144), 100);\nCOMMIT;\n";

// Adds to the cluster pair the loading of the old cluster, the run of the tool and queries against
// either side. A query starts and stops a server by itself unless open_server has left one running
// for that directory, and open_ is the state that tells the two cases apart. Helpers take a data
// directory, and one that is not old_data_ is treated as the new cluster when the port is chosen.
class UpgradeRun : public ClusterPair {
  protected:
    // Call it after make, on an old cluster whose server is stopped. The rows argument sets the
    // size of table big alone; the other objects are the same for each caller.
    void load(int rows)
    {
        // The pair for corvex must stand first, because its script creates the database second
        // that the next pair connects to.
        sql(old_data_, {{"corvex", old_cluster_script(rows)}, {"second", second_db_script}});
        // Hint bits and visibility maps are set now, so that later reads
        // by the server change no page of the old cluster.
        sql(old_data_, {{"corvex", "VACUUM;"}, {"second", "VACUUM;"}, {"template1", "VACUUM; CHECKPOINT;"}});
    }

    // Runs the tool to its end and returns its exit status and output, without judging them, since
    // some tests want a refusal or a kill. The program can be replaced by the killable build, and
    // env passes that build its kill point.
    Outcome upgrade(const std::vector<std::string> &extra, const std::string &program = QX_UPGRADE_PATH,
                    const std::vector<std::string> &env = {})
    {
        // Both clusters belong to this build, so -b and -B name the same program directory. The
        // data directories and ports differ, which lets the tool tell the two clusters apart.
        std::vector<std::string> argv{program, "-b", bin_, "-B", bin_, "-d", old_data_, "-D", new_data_, "-p",
                                      std::to_string(old_port_), "-P", std::to_string(new_port_)};
        // Options of the single test, such as -k, -v or -r, go after the fixed ones.
        argv.insert(argv.end(), extra.begin(), extra.end());
        // The scratch directory is the working directory, so the logs, dumps and scripts that the
        // tool names without a path end up in root_, where the tests look for them.
        return run_in(root_, argv, env);
    }

    // Keeps one cluster's server running across the queries that follow, until close_server.
    void open_server(const std::string &data)
    {
        // A directory other than old_data_ gets the new cluster's port. The comparison is by
        // string, so callers should pass the members old_data_ and new_data_ themselves and not
        // another spelling of the path.
        start(data, data == old_data_ ? old_port_ : new_port_);
        // From here on rows_of and query leave this server alone. One directory is remembered at a
        // time, so a second open_server before close_server would lose track of the first server.
        open_ = data;
    }
    void close_server()
    {
        // Expects an earlier open_server, because the directory to stop is taken from open_. It
        // must be stopped before open_ is cleared, or the name would be gone.
        stop(open_);
        open_.clear();
    }
    // Pairs with stop_after_query, called with the same directory and with open_ unchanged in
    // between. If open_ changed, the second call would stop a server meant to stay, or leave one
    // running that was started for a single query.
    void start_for_query(const std::string &data)
    {
        // A server that open_server holds for this directory is reused. If the other cluster is
        // the open one, this one is started beside it on its own port.
        if (open_ != data)
            start(data, data == old_data_ ? old_port_ : new_port_);
    }
    void stop_after_query(const std::string &data)
    {
        // Stops just what start_for_query started; the server held by open_server stays up for the
        // next query.
        if (open_ != data)
            stop(data);
    }

    // The rows of both databases as sorted text, with the sequence's next value.
    std::string rows_of(const std::string &data)
    {
        // The port has to match the one start_for_query picks for the same directory, hence the
        // same comparison.
        int port = data == old_data_ ? old_port_ : new_port_;
        start_for_query(data);
        Outcome a = qxsh(port, "corvex", contents_query);
        Outcome b = qxsh(port, "second", "\\pset tuples_only on\n\\pset format unaligned\n"
                                         "SELECT t::text FROM t2 t ORDER BY 1;\n");
        // The server is stopped before the results are judged, and the files on disk are then
        // settled for callers that read them next, as the killed-upgrade test does.
        stop_after_query(data);
        EXPECT_EQ(a.status, 0) << a.out;
        EXPECT_EQ(b.status, 0) << b.out;
        // The separator line keeps the two databases apart in the text, so a row that moved from
        // one to the other would show as a difference.
        return a.out + "--\n" + b.out;
    }

    // The relation files of the old cluster (the base directory), byte for byte.
    std::map<std::string, std::string> relation_files()
    {
        std::map<std::string, std::string> files;
        // Searching backwards from position 0 can match at the very start alone, so this is a
        // prefix test: base/1/1259 is kept, while global/qx_control is passed over. Call it with
        // the old server stopped, since a running server may hold changed pages it has not yet
        // written to the files.
        for (const auto &[name, bytes] : contents(old_data_))
            if (name.rfind("base/", 0) == 0)
                files[name] = bytes;
        return files;
    }

    // Used after a killed run, when it is unknown which of the two servers, if either, was up at
    // that moment.
    void stop_any_left()
    {
        // The pid file in the data directory is the sign that a server was left. A cluster without
        // one is skipped, because asking to stop a server that is not there would not return
        // status 0.
        for (const std::string &d : {old_data_, new_data_})
            if (fs::exists(d + "/qxmaster.pid")) {
                EXPECT_EQ(ctl(d, {"stop", "-w", "-m", "fast"}).status, 0) << d;
            }
    }

    // Gives the next run an empty cluster to fill, since a killed run may have left the new one
    // half restored. No server may be running on the directory when it is removed.
    void remake_new()
    {
        fs::remove_all(new_data_);
        Outcome o = run_in(root_, {MKCLUSTER_PATH, "-D", new_data_});
        // A fatal assertion in a helper returns from the helper and not from the test, so after a
        // failure here the calling test still goes on, with its failure recorded.
        ASSERT_EQ(o.status, 0) << o.out;
    }

    // Returns the bare rows: no headings, columns separated by a bar, a newline after each row.
    // Tests therefore compare with strings such as "58\n". Statements that are meant to fail do
    // not belong here, because exit status 0 is expected.
    std::string query(const std::string &data, const std::string &db, const std::string &sql_text)
    {
        int port = data == old_data_ ? old_port_ : new_port_;
        start_for_query(data);
        Outcome o = qxsh(port, db, "\\pset tuples_only on\n\\pset format unaligned\n" + sql_text);
        stop_after_query(data);
        EXPECT_EQ(o.status, 0) << o.out;
        return o.out;
    }

    // Data directory whose server open_server keeps running, or empty when there is none. An empty
    // string equals neither data directory, so each query then starts and stops its own server.
    std::string open_;
};

// Lists the entries directly inside the directory, without descending. The names come without
// their path, so they can be compared with plain file names.
std::set<std::string> names_in(const std::string &dir)
{
    std::set<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        names.insert(e.path().filename());
    return names;
}

// Takes rows, catalog entries and file bytes from the old cluster first, upgrades, and then looks
// for the same in the new one. The deletion script is run last because it destroys the old
// cluster, after which nothing may read old_data_.
TEST_F(UpgradeRun, CopyModeCarriesEverythingOver)
{
    // The prefix puts a quote and a space into the data directory's name, giving "it's old". The
    // tool, its servers and the script it writes thus have to cope with a name the shell would
    // otherwise split or misread.
    make("it's ", true);
    load(100000);
    // One server serves both the reading of the rows and the catalog query below, instead of a
    // start and stop for each.
    open_server(old_data_);
    const std::string before = rows_of(old_data_);
    // loread's bytes, "large object bytes" in hexadecimal.
    ASSERT_NE(before.find("\\x6c61726765206f626a656374206279746573"), std::string::npos) << before.substr(0, 300);
    // One line per relation: name, OID, file number. The bound of 16384 leaves out the relations
    // that mkcluster made. TOAST tables are named after their table's OID, so their names match
    // between the clusters just when those OIDs were kept.
    const std::string old_classes =
        query(old_data_, "corvex", "SELECT relname || ' ' || oid::text || ' ' || relfilenode::text FROM qx_class "
                                   "WHERE oid >= 16384 ORDER BY oid;\n");
    // The server goes down before the files are read on the next line and before the tool works on
    // the cluster.
    close_server();
    const std::map<std::string, std::string> old_files = relation_files();

    // The -v option makes the tool log its file mappings, which are parsed further down.
    Outcome o = upgrade({"-v"});
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("\nPerforming Upgrade\n------------------\n"), std::string::npos);
    EXPECT_NE(o.out.find("\nUpgrade Complete\n----------------\n"), std::string::npos);
    EXPECT_NE(o.out.find("Running this script will delete the old cluster's data files:\n    delete_old_cluster.sh\n"),
              std::string::npos);
    expect_no_server_left();

    // Copy mode left every old relation file as it was.
    EXPECT_EQ(changed(old_files, relation_files()), "");

    // The same rows, the sequence goes on from 57, the large object reads back.
    open_server(new_data_);
    EXPECT_EQ(rows_of(new_data_), before);
    // nextval changes the sequence, so it is asked once. The old cluster stood at setval 57, hence
    // 58 is the first value the new one may give out.
    EXPECT_EQ(query(new_data_, "corvex", "SELECT nextval('s');\n"), "58\n");

    // Every mapping the tool logged pairs a relation under the same OID in
    // both clusters with its old and new file numbers.
    const std::string new_classes =
        query(new_data_, "corvex", "SELECT relname || ' ' || oid::text || ' ' || relfilenode::text FROM qx_class "
                                   "WHERE oid >= 16384 ORDER BY oid;\n");
    // Relation name to its pair of OID and file number, as strings, one map for each cluster. The
    // bare name can serve as the key because the script uses no relation name twice.
    std::map<std::string, std::pair<std::string, std::string>> old_rel, new_rel;
    // Pairs each query answer with the map it fills, so that both are parsed by the same loop.
    for (auto [text, into] : {std::make_pair(old_classes, &old_rel), std::make_pair(new_classes, &new_rel)}) {
        std::istringstream in(text);
        std::string name, oid, node;
        // Reads by white space, three words to a relation, which works as long as no relation name
        // holds a space.
        while (in >> name >> oid >> node)
            (*into)[name] = {oid, node};
    }
    // Catches a relation that is missing or surplus in the new cluster, such as the view, which
    // has no file and so does not turn up in the mappings checked below.
    EXPECT_EQ(old_rel.size(), new_rel.size());
    size_t at = o.out.find("mappings for database \"corvex\":\n");
    ASSERT_NE(at, std::string::npos) << o.out;
    // Cuts out the section of one database, from its heading up to the first blank line. Without a
    // blank line the length would be huge, and substr would then simply stop at the end of the
    // output.
    std::istringstream maps(o.out.substr(at, o.out.find("\n\n", at) - at));
    std::string line;
    // Drops the heading, so that the loop sees mapping lines alone.
    std::getline(maps, line);
    int user_maps = 0;
    std::smatch m;
    while (std::getline(maps, line)) {
        // The parts are schema, relation, old file number and new file number, as in "public.big:
        // 16390 to 16391". The match results point into line, so they must be used before the next
        // getline overwrites it.
        ASSERT_TRUE(std::regex_match(line, m, std::regex("([^.]+)\\.(\\S+): (\\d+) to (\\d+)"))) << line;
        // System relations appear in the list as well, but old_classes holds none of them, so
        // looking one up would fail.
        if (m[1] == "qx_catalog")
            continue;
        user_maps++;
        const std::string name = m[2];
        // Checked before the lookups that follow, because operator[] would otherwise insert an
        // empty entry and hide the fact that the name is unknown.
        ASSERT_EQ(old_rel.count(name), 1u) << name;
        // Table OIDs have to survive the upgrade, while file numbers may change; the next two
        // lines therefore compare each number with its own cluster's catalog.
        EXPECT_EQ(old_rel[name].first, new_rel[name].first) << name;
        EXPECT_EQ(old_rel[name].second, m[3].str()) << name;
        EXPECT_EQ(new_rel[name].second, m[4].str()) << name;
    }
    // big and bobs with their TOAST tables and TOAST indexes, two indexes, the sequence.
    EXPECT_EQ(user_maps, 9) << o.out;
    // Guards the strength of the checks above: if OID and file number were equal for each
    // relation, a tool that mixed up the two would still pass. The TRUNCATE in the script makes
    // bobs differ.
    EXPECT_NE(old_rel["bobs"].first, old_rel["bobs"].second) << "the truncated table keeps a file number of its own";

    // Index scans return what sequential scans return.
    const std::string by_scan = "SET enable_indexscan = off; SET enable_bitmapscan = off;\n"
                                "SELECT count(*), sum(id) FROM big WHERE id BETWEEN 100 AND 90000;\n"
                                "SELECT id FROM big WHERE v = 'row 4242';\n";
    // The same two queries with sequential scans discouraged, followed by their plans. The plans
    // prove that the indexes were really used, without which equal answers would say nothing about
    // the copied index files.
    const std::string by_index = "SET enable_seqscan = off;\n"
                                 "SELECT count(*), sum(id) FROM big WHERE id BETWEEN 100 AND 90000;\n"
                                 "SELECT id FROM big WHERE v = 'row 4242';\n"
                                 "EXPLAIN SELECT id FROM big WHERE id BETWEEN 100 AND 90000;\n"
                                 "EXPLAIN SELECT id FROM big WHERE v = 'row 4242';\n";
    const std::string seq = query(new_data_, "corvex", by_scan), idx = query(new_data_, "corvex", by_index);
    // The ids 100 to 90000 are 89901 values, and their sum is (100 + 90000) * 89901 / 2 =
    // 4050040050. The row with id -1 lies outside the range.
    EXPECT_EQ(seq, "89901|4050040050\n4242\n");
    // Only the front part is compared, because the output of the index run goes on with the two
    // plans.
    EXPECT_EQ(idx.substr(0, seq.size()), seq);
    // The names of both indexes must appear in the plans: big_pkey for the range over id, big_v
    // for the search by text.
    EXPECT_NE(idx.find("big_pkey"), std::string::npos) << idx;
    EXPECT_NE(idx.find("big_v"), std::string::npos) << idx;

    // No database keeps the support functions' schema, template1 included.
    for (const char *db : {"corvex", "second", "template1"})
        EXPECT_EQ(query(new_data_, db, "SELECT count(*) FROM qx_namespace WHERE nspname = 'binary_upgrade';\n"), "0\n")
            << db;

    // Without -r the logs and dumps are gone; the scripts stay, owner-only.
    std::set<std::string> here = names_in(root_);
    for (const char *gone : {"qx_upgrade_dump_all.sql", "qx_upgrade_dump_globals.sql", "qx_upgrade_dump_db.sql",
                             "qx_upgrade_internal.log", "qx_upgrade_restore.log", "qx_upgrade_server.log",
                             "qx_upgrade_utility.log"})
        EXPECT_EQ(here.count(gone), 0u) << gone;
    struct stat st;
    for (const char *script : {"analyze_new_cluster.sh", "delete_old_cluster.sh"}) {
        // Fatal, since st would hold stale or unset data for the mode check on the next line.
        ASSERT_EQ(stat((root_ + "/" + script).c_str(), &st), 0) << script;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << script;
    }
    const std::string analyze = slurp(root_ + "/analyze_new_cluster.sh");
    EXPECT_EQ(analyze.rfind("#!/bin/sh\n\n", 0), 0u);
    // The script connects to the new cluster's server, so it runs before close_server. Its
    // environment supplies what it needs to find the programs, the socket in the scratch directory
    // and the port.
    Outcome a = run_in(root_, {"/bin/sh", root_ + "/analyze_new_cluster.sh"},
                       {"PATH=" + bin_ + ":/usr/bin:/bin", "QXHOST=" + root_, "QXPORT=" + std::to_string(new_port_)});
    close_server();
    EXPECT_EQ(a.status, 0) << a.out;
    EXPECT_NE(a.out.find("Done"), std::string::npos) << a.out;

    // The deletion script names the directory with its quote as one word, and removes just that.
    const std::string deletion = slurp(root_ + "/delete_old_cluster.sh");
    // Within single quotes the shell knows no escape, so the quote in the name is written as '\'':
    // close the quoted part, add an escaped quote, open a new part. The name it's old thus becomes
    // 'it'\''s old', one word for rm.
    EXPECT_EQ(deletion, "#!/bin/sh\n\nrm -rf '" + root_ + "/it'\\''s old'\n");
    Outcome d = run_in(root_, {"/bin/sh", root_ + "/delete_old_cluster.sh"});
    EXPECT_EQ(d.status, 0) << d.out;
    EXPECT_FALSE(fs::exists(old_data_));
    // The new cluster and the programs must outlive the deletion; a name split at its space, or a
    // wrong directory, would show up here or on the line before.
    EXPECT_TRUE(fs::exists(new_data_ + "/QX_VERSION"));
    EXPECT_TRUE(fs::exists(bin_));
}

// The catalogs describe every object the dump writes the same way before and
// after the upgrade: names and OIDs of relations and types, columns with
// their layout, defaults, constraints, indexes, owners, privileges, options,
// roles and memberships, schemas and databases.
const char *const describe_query =
    "\\pset tuples_only on\n\\pset format unaligned\n"
    "SELECT c.oid::text, c.relname, c.relkind::text, c.relpersistence::text, c.relhasoids::text, "
    "coalesce(c.relacl::text, '-'), coalesce(c.reloptions::text, '-'), o.rolname, n.nspname, c.reltype::text, "
    "c.reltoastrelid::text FROM qx_class c JOIN qx_authid o ON o.oid = c.relowner "
    "JOIN qx_namespace n ON n.oid = c.relnamespace WHERE c.oid >= 16384 ORDER BY c.oid;\n"
    "SELECT a.attrelid::text, a.attnum::text, a.attname, a.atttypid::text, a.attlen::text, a.attalign::text, "
    "a.attnotnull::text, a.attstorage::text, a.attstattarget::text, a.attisdropped::text, "
    "coalesce(qx_get_expr(d.adbin, d.adrelid), '-') FROM qx_attribute a LEFT JOIN qx_attrdef d "
    "ON d.adrelid = a.attrelid AND d.adnum = a.attnum WHERE a.attrelid >= 16384 AND a.attnum > 0 ORDER BY 1, 2;\n"
    "SELECT co.conname, co.contype::text, qx_get_constraintdef(co.oid), co.conindid::text FROM qx_constraint co "
    "WHERE co.conrelid >= 16384 OR co.contypid >= 16384 ORDER BY 1;\n"
    "SELECT t.typname, t.typnotnull::text, coalesce(t.typdefault, '-'), t.typrelid::text FROM qx_type t "
    "WHERE t.oid >= 16384 AND t.typtype IN ('d', 'c') ORDER BY 1;\n"
    "SELECT i.indexrelid::text, qx_get_indexdef(i.indexrelid), i.indisclustered::text FROM qx_index i "
    "WHERE i.indrelid >= 16384 ORDER BY 1;\n"
    "SELECT t.oid::text, t.typname, t.typarray::text, coalesce(t.typacl::text, '-') FROM qx_type t "
    "WHERE t.oid >= 16384 ORDER BY 1;\n"
    "SELECT e.oid::text, e.enumlabel FROM qx_enum e ORDER BY e.oid;\n"
    "SELECT g.rngtypid::text, g.rngsubtype::regtype::text, g.rngcollation::text, g.rngsubopc::text, "
    "g.rngcanonical::text, g.rngsubdiff::text, o.rolname FROM qx_range g JOIN qx_type t ON t.oid = g.rngtypid "
    "JOIN qx_authid o ON o.oid = t.typowner WHERE g.rngtypid >= 16384 ORDER BY 1;\n"
    "SELECT r.rulename, qx_get_ruledef(r.oid), r.ev_enabled::text FROM qx_rewrite r "
    "WHERE r.oid >= 16384 AND r.rulename <> '_RETURN' ORDER BY 1;\n"
    "SELECT e.extname, n.nspname, e.extrelocatable::text, e.extversion, coalesce(e.extconfig::text, '-'), o.rolname "
    "FROM qx_extension e JOIN qx_namespace n ON n.oid = e.extnamespace JOIN qx_authid o ON o.oid = e.extowner "
    "WHERE e.oid >= 16384 ORDER BY 1;\n"
    "SELECT e.extname, d.classid::regclass::text, CASE WHEN d.classid = 'qx_proc'::regclass "
    "THEN d.objid::regprocedure::text WHEN d.classid IN ('qx_type'::regclass, 'qx_class'::regclass) THEN d.objid::text "
    "ELSE qx_describe_object(d.classid, d.objid, d.objsubid) END FROM qx_depend d JOIN qx_extension e "
    "ON e.oid = d.refobjid WHERE d.deptype = 'e' AND e.oid >= 16384 ORDER BY 1, 2, 3;\n"
    "SELECT n.nspname, o.rolname, coalesce(n.nspacl::text, '-') FROM qx_namespace n JOIN qx_authid o "
    "ON o.oid = n.nspowner WHERE n.oid >= 16384 ORDER BY 1;\n"
    "SELECT r.oid::text, r.rolname, r.rolsuper::text, r.rolinherit::text, r.rolcreaterole::text, r.roldbadd::text, "
    "r.rolcanlogin::text, r.rolconnlimit::text, coalesce(r.rolpassword, '-') FROM qx_authid r ORDER BY 1;\n"
    "SELECT m.roleid::text, m.member::text, m.admin_option::text FROM qx_auth_members m ORDER BY 1, 2;\n"
    "SELECT d.datname, o.rolname, d.datconnlimit::text, coalesce(d.datacl::text, '-') FROM qx_database d "
    "JOIN qx_authid o ON o.oid = d.datdba ORDER BY 1;\n"
    "SELECT qx_get_functiondef(p.oid), o.rolname, coalesce(p.proacl::text, '-') FROM qx_proc p "
    "JOIN qx_authid o ON o.oid = p.proowner WHERE p.oid >= 16384 AND NOT p.proisagg ORDER BY 1;\n"
    "SELECT p.oid::regprocedure::text, a.aggtransfn::oid::regprocedure::text, a.aggfinalfn::text, "
    "a.aggsortop::regoperator::text, a.aggtranstype::regtype::text, coalesce(a.agginitval, '-'), o.rolname, "
    "coalesce(p.proacl::text, '-') FROM qx_aggregate a JOIN qx_proc p ON p.oid = a.aggfnoid "
    "JOIN qx_authid o ON o.oid = p.proowner WHERE a.aggfnoid >= 16384 ORDER BY 1;\n"
    "SELECT t.oid::text, t.typname, t.typlen::text, t.typbyval::text, t.typalign::text, t.typstorage::text, "
    "t.typcategory::text, t.typispreferred::text, t.typdelim::text, t.typinput::oid::regprocedure::text, "
    "t.typoutput::oid::regprocedure::text, t.typreceive::text, t.typsend::text, t.typelem::text, "
    "coalesce(t.typdefault, '-'), t.typcollation::text, t.typisdefined::text, o.rolname FROM qx_type t "
    "JOIN qx_authid o ON o.oid = t.typowner WHERE t.oid >= 16384 AND t.typtype IN ('b', 'r', 'p') ORDER BY 1;\n"
    "SELECT o.oprname, o.oprleft::regtype::text, o.oprright::regtype::text, r.rolname, n.nspname, "
    "coalesce(c.oprname, '-'), coalesce(g.oprname, '-') FROM qx_operator o JOIN qx_authid r ON r.oid = o.oprowner "
    "JOIN qx_namespace n ON n.oid = o.oprnamespace LEFT JOIN qx_operator c ON c.oid = o.oprcom "
    "LEFT JOIN qx_operator g ON g.oid = o.oprnegate WHERE o.oid >= 16384 ORDER BY 1, 2, 3;\n"
    "SELECT qx_get_triggerdef(t.oid) FROM qx_trigger t WHERE NOT t.tgisinternal ORDER BY 1;\n"
    "SELECT d.classoid::regclass::text, d.objsubid::text, d.description FROM qx_description d "
    "WHERE d.description LIKE 'about %' OR d.description LIKE 'it%' ORDER BY 3;\n"
    "SELECT o.oprname, o.oprkind::text, o.oprleft::regtype::text, o.oprright::regtype::text, o.oprcode::text, "
    "(o.oprcom <> 0)::text, (o.oprnegate <> 0)::text, o.oprrest::text, o.oprjoin::text, o.oprresult::regtype::text "
    "FROM qx_operator o WHERE o.oid >= 16384 ORDER BY 1;\n"
    "SELECT c.castsource::regtype::text, c.casttarget::regtype::text, c.castcontext::text, c.castmethod::text, "
    "coalesce(c.castfunc::regprocedure::text, '-') FROM qx_cast c WHERE c.oid >= 16384 ORDER BY 1;\n"
    "SELECT c.collname, c.collcollate, c.collctype, o.rolname FROM qx_collation c JOIN qx_authid o "
    "ON o.oid = c.collowner WHERE c.oid >= 16384 ORDER BY 1;\n"
    "SELECT c.conname, c.conforencoding::text, c.contoencoding::text, c.conproc::text, c.condefault::text, o.rolname "
    "FROM qx_conversion c JOIN qx_authid o ON o.oid = c.conowner WHERE c.oid >= 16384 ORDER BY 1;\n"
    "SELECT a.attrelid::regclass::text, a.attname, coalesce(a.attacl::text, '-'), coalesce(a.attoptions::text, '-'), "
    "coalesce((SELECT c.collname::text FROM qx_collation c WHERE c.oid = a.attcollation), '-') FROM qx_attribute a WHERE a.attrelid >= 16384 AND a.attnum > 0 AND (a.attacl IS NOT NULL "
    "OR a.attoptions IS NOT NULL OR a.attcollation >= 16384) ORDER BY 1, 2;\n"
    "SELECT r.rolname, coalesce(n.nspname, '-'), d.defaclobjtype::text, d.defaclacl::text FROM qx_default_acl d "
    "JOIN qx_authid r ON r.oid = d.defaclrole LEFT JOIN qx_namespace n ON n.oid = d.defaclnamespace ORDER BY 1, 2, 3;\n"
    "SELECT coalesce(r.rolname, '-'), coalesce(b.datname, '-'), s.setconfig::text FROM qx_db_role_setting s "
    "LEFT JOIN qx_authid r ON r.oid = s.setrole LEFT JOIN qx_database b ON b.oid = s.setdatabase ORDER BY 1, 2;\n"
    "SELECT d.classoid::regclass::text, d.description FROM qx_shdescription d WHERE d.description LIKE 'about %' "
    "ORDER BY 2;\n"
    "SELECT co.conname, t.typname, d.description FROM qx_description d JOIN qx_constraint co ON co.oid = d.objoid "
    "JOIN qx_type t ON t.oid = co.contypid WHERE d.classoid = 'qx_constraint'::regclass ORDER BY 1;\n"
    "SELECT e.extname, r.rolname FROM qx_shdepend s JOIN qx_extension e ON e.oid = s.objid JOIN qx_authid r "
    "ON r.oid = s.refobjid WHERE s.classid = 'qx_extension'::regclass AND s.deptype = 'o' "
    "AND s.dbid = (SELECT b.oid FROM qx_database b WHERE b.datname = current_database()) ORDER BY 1;\n"
    "SELECT f.opfname, a.amname, o.rolname FROM qx_opfamily f JOIN qx_am a ON a.oid = f.opfmethod "
    "JOIN qx_authid o ON o.oid = f.opfowner WHERE f.oid >= 16384 ORDER BY 1;\n"
    "SELECT c.opcname, f.opfname, c.opcintype::regtype::text, c.opcdefault::text, c.opckeytype::text, o.rolname "
    "FROM qx_opclass c JOIN qx_opfamily f ON f.oid = c.opcfamily JOIN qx_authid o ON o.oid = c.opcowner "
    "WHERE c.oid >= 16384 ORDER BY 1;\n"
    "SELECT f.opfname, m.amopstrategy::text, m.amopopr::regoperator::text, m.amoppurpose::text, "
    "(SELECT d.deptype::text FROM qx_depend d WHERE d.classid = 'qx_amop'::regclass AND d.objid = m.oid "
    "AND d.refclassid IN ('qx_opclass'::regclass, 'qx_opfamily'::regclass)) FROM qx_amop m "
    "JOIN qx_opfamily f ON f.oid = m.amopfamily WHERE f.oid >= 16384 ORDER BY 1, 2, 3;\n"
    "SELECT f.opfname, p.amprocnum::text, p.amproc::oid::regprocedure::text, p.amproclefttype::regtype::text, "
    "(SELECT d.deptype::text FROM qx_depend d WHERE d.classid = 'qx_amproc'::regclass AND d.objid = p.oid "
    "AND d.refclassid IN ('qx_opclass'::regclass, 'qx_opfamily'::regclass)) FROM qx_amproc p "
    "JOIN qx_opfamily f ON f.oid = p.amprocfamily WHERE f.oid >= 16384 ORDER BY 1, 2, 3;\n"
    "SELECT i.inhrelid::regclass::text, i.inhparent::regclass::text, i.inhseqno::text FROM qx_inherits i ORDER BY 1, 3;\n"
    "SELECT a.attrelid::regclass::text, a.attnum::text, a.attname, a.attislocal::text, a.attinhcount::text "
    "FROM qx_attribute a JOIN qx_class c ON c.oid = a.attrelid WHERE c.oid >= 16384 AND c.relkind = 'r' "
    "AND a.attnum > 0 ORDER BY 1, 2;\n"
    "SELECT co.conrelid::regclass::text, co.conname, co.conislocal::text, co.coninheritedcount::text "
    "FROM qx_constraint co WHERE co.conrelid >= 16384 ORDER BY 1, 2;\n"
    "SELECT c.relname, c.reloftype::regtype::text, c.relhassubclass::text FROM qx_class c "
    "WHERE c.oid >= 16384 AND c.relkind = 'r' ORDER BY 1;\n"
    "SELECT p.prsname, p.prsstart::text, p.prstoken::text, p.prsend::text, p.prsheadline::text, p.prslextype::text "
    "FROM qx_ts_parser p WHERE p.oid >= 16384 ORDER BY 1;\n"
    "SELECT t.tmplname, t.tmplinit::text, t.tmpllexize::text FROM qx_ts_template t WHERE t.oid >= 16384 ORDER BY 1;\n"
    "SELECT d.dictname, t.tmplname, coalesce(d.dictinitoption, '-'), o.rolname FROM qx_ts_dict d "
    "JOIN qx_ts_template t ON t.oid = d.dicttemplate JOIN qx_authid o ON o.oid = d.dictowner "
    "WHERE d.oid >= 16384 ORDER BY 1;\n"
    "SELECT c.cfgname, p.prsname, o.rolname FROM qx_ts_config c JOIN qx_ts_parser p ON p.oid = c.cfgparser "
    "JOIN qx_authid o ON o.oid = c.cfgowner WHERE c.oid >= 16384 ORDER BY 1;\n"
    "SELECT c.cfgname, m.maptokentype::text, m.mapseqno::text, d.dictname FROM qx_ts_config_map m "
    "JOIN qx_ts_config c ON c.oid = m.mapcfg JOIN qx_ts_dict d ON d.oid = m.mapdict WHERE c.oid >= 16384 "
    "ORDER BY 1, 2, 3;\n"
    "SELECT to_tsvector('app.search', 'Quick 42 fox')::text;\n"
    "SELECT w.fdwname, w.fdwhandler::text, w.fdwvalidator::text, coalesce(w.fdwacl::text, '-'), "
    "coalesce(w.fdwoptions::text, '-'), o.rolname FROM qx_foreign_data_wrapper w JOIN qx_authid o "
    "ON o.oid = w.fdwowner ORDER BY 1;\n"
    "SELECT s.srvname, w.fdwname, coalesce(s.srvtype, '-'), coalesce(s.srvversion, '-'), coalesce(s.srvacl::text, '-'), "
    "coalesce(s.srvoptions::text, '-'), o.rolname FROM qx_foreign_server s JOIN qx_foreign_data_wrapper w "
    "ON w.oid = s.srvfdw JOIN qx_authid o ON o.oid = s.srvowner ORDER BY 1;\n"
    "SELECT coalesce(r.rolname, 'PUBLIC'), s.srvname, coalesce(u.umoptions::text, '-') FROM qx_user_mapping u "
    "JOIN qx_foreign_server s ON s.oid = u.umserver LEFT JOIN qx_authid r ON r.oid = u.umuser ORDER BY 1;\n"
    "SELECT f.ftrelid::text, s.srvname, coalesce(f.ftoptions::text, '-') FROM qx_foreign_table f "
    "JOIN qx_foreign_server s ON s.oid = f.ftserver ORDER BY 1;\n"
    "SELECT a.attrelid::text, a.attname, coalesce(a.attfdwoptions::text, '-') FROM qx_attribute a "
    "WHERE a.attfdwoptions IS NOT NULL ORDER BY 1, 2;\n"
    "SELECT l.lanname, l.lanispl::text, l.lanpltrusted::text, l.lanplcallfoid::regproc::text, l.laninline::text, "
    "l.lanvalidator::regproc::text, coalesce(l.lanacl::text, '-'), o.rolname FROM qx_language l "
    "JOIN qx_authid o ON o.oid = l.lanowner ORDER BY 1;\n"
    "SELECT 3 OPERATOR(app.===) 3, 3 OPERATOR(app.!==) 3, OPERATOR(app.@@) -4;\n"
    "SELECT t FROM app.texts ORDER BY t;\n"
    "SELECT app.total(k), app.biggest(k), app.counted(*), app.halved(k), app.labels(p ORDER BY k) FROM app.parent p;\n"
    "SELECT app.parent_label(p), p OPERATOR(app.##) 1, p::int FROM app.parent p ORDER BY 1;\n"
    "SELECT t::text FROM app.parents() t ORDER BY 1;\n"
    "SELECT app.disc(1, 5, '(]')::text, app.gapped(1.5, 4)::text, '42'::app.num4::text;\n"
    "SELECT s.last_value::text, s.is_called::text FROM app.counter s;\n";

// Fills the old cluster with the kinds of object the dump can write, takes their description from
// the catalogs as text, and demands the same text after the upgrade. Since OIDs are part of that
// text, an object recreated under another OID is a failure too. Statements that change the new
// cluster come after both comparisons.
TEST_F(UpgradeRun, EveryKindTheDumpWritesIsDescribedAlike)
{
    make("", true);
    // Few rows suffice, but the load is needed: the script below comments on large object 4242 and
    // alters the database second, and both come from it.
    load(100);
    // The order matters: some statements name things that exist only as shells until a later one
    // fills them in, such as operator app.!== or type app.disc. app.counter starts at 10 in steps
    // of 5 and is called twice, so its last value is 15. In app.multi the inherited id and label
    // come first, then o, then z, and later is appended at the end, so the row (3, 'x', 7, 9, 11)
    // gives id 3, o 7, z 9 and later 11.
    sql(old_data_,
        {{"corvex",
          "CREATE ROLE \"Admin\" CREATEROLE NOINHERIT CONNECTION LIMIT 3 PASSWORD 'secret';"
          "CREATE ROLE reader; GRANT reader TO \"Admin\" WITH ADMIN OPTION;"
          "CREATE SCHEMA app AUTHORIZATION \"Admin\"; GRANT USAGE ON SCHEMA app TO reader;"
          "CREATE TYPE app.colour AS ENUM ('red', 'green');"
          // Privileges of each kind of type: an enum's too.
          "REVOKE USAGE ON TYPE app.colour FROM PUBLIC; GRANT USAGE ON TYPE app.colour TO reader;"
          "CREATE DOMAIN app.positive AS numeric(6,1) DEFAULT 1.5 NOT NULL CONSTRAINT over_zero CHECK (VALUE > 0);"
          "CREATE TYPE app.pair AS (x int, dropped text, y app.positive, z bigint);"
          "ALTER TYPE app.pair DROP ATTRIBUTE dropped;"
          // An extension made by a role of its own keeps that owner, and its owner dependency.
          "CREATE ROLE \"Ext Owner\" SUPERUSER; SET ROLE \"Ext Owner\"; CREATE EXTENSION refcheck SCHEMA app; "
          "RESET ROLE; ALTER ROLE \"Ext Owner\" NOSUPERUSER; CREATE EXTENSION modstamp; "
          "COMMENT ON EXTENSION modstamp IS 'about an extension';"
          "CREATE TYPE app.span AS RANGE (SUBTYPE = int4); ALTER TYPE app.span OWNER TO \"Admin\";"
          "CREATE TYPE app.reach AS RANGE (SUBTYPE = float8, SUBTYPE_DIFF = float8mi);"
          "CREATE TABLE app.spans (s app.span, many app.reach[]);"
          "INSERT INTO app.spans VALUES (app.span(1, 5), ARRAY[app.reach(1.5, 2.5, '[]')]), ('empty', NULL);"
          "CREATE FUNCTION app.twice(int) RETURNS int AS 'SELECT $1 * 2' LANGUAGE sql IMMUTABLE STRICT;"
          "CREATE FUNCTION app.first_colour() RETURNS app.colour AS $$SELECT 'red'::app.colour$$ LANGUAGE sql;"
          "ALTER FUNCTION app.twice(int) OWNER TO \"Admin\"; REVOKE ALL ON FUNCTION app.twice(int) FROM PUBLIC;"
          "GRANT EXECUTE ON FUNCTION app.twice(int) TO reader;"
          "CREATE OPERATOR app.=== (LEFTARG = int, RIGHTARG = int, PROCEDURE = int4eq, COMMUTATOR = OPERATOR(app.===), "
          "NEGATOR = OPERATOR(app.!==), RESTRICT = eqsel, JOIN = eqjoinsel);"
          "CREATE OPERATOR app.!== (LEFTARG = int, RIGHTARG = int, PROCEDURE = int4ne, NEGATOR = OPERATOR(app.===));"
          "CREATE OPERATOR app.@@ (RIGHTARG = int, PROCEDURE = int4abs);"
          "CREATE FUNCTION app.colour_num(app.colour) RETURNS int AS 'SELECT 1' LANGUAGE sql;"
          "CREATE CAST (app.colour AS int) WITH FUNCTION app.colour_num(app.colour) AS ASSIGNMENT;"
          "CREATE CAST (app.pair AS text) WITH INOUT;"
          "CREATE SEQUENCE app.counter INCREMENT BY 5 MINVALUE 3 MAXVALUE 1000 START WITH 10 CACHE 2 CYCLE;"
          "SELECT nextval('app.counter'); SELECT nextval('app.counter');"
          "CREATE TABLE app.parent (k int, u text, UNIQUE (u));"
          "ALTER TABLE app.parent ADD CONSTRAINT parent_pk PRIMARY KEY (k);"
          "CREATE TABLE app.child (id serial, k int REFERENCES app.parent (k) ON DELETE CASCADE, "
          "c app.colour[] NOT NULL DEFAULT '{red}', n numeric(8,2) CHECK (n > 0), note varchar(20) DEFAULT 'none', "
          "gone1 text, gone2 bigint, p app.pair, amount app.positive, doubled int DEFAULT app.twice(21) CHECK (app.twice(doubled) < 1000)) "
          "WITH (fillfactor = 70);"
          "CREATE INDEX child_twice ON app.child (app.twice(k));"
          "CREATE TRIGGER child_same BEFORE UPDATE ON app.child FOR EACH ROW "
          "EXECUTE PROCEDURE suppress_redundant_updates_trigger();"
          "ALTER TABLE app.child DROP COLUMN gone1; ALTER TABLE app.child DROP COLUMN gone2;"
          "ALTER TABLE app.child ALTER note SET STORAGE MAIN; ALTER TABLE app.child ALTER n SET STATISTICS 50;"
          "CREATE INDEX child_partial ON app.child (k) WHERE n > 10; CREATE UNIQUE INDEX child_expr ON app.child "
          "((lower(note)), id); CREATE INDEX child_k ON app.child (k); ALTER TABLE app.child CLUSTER ON child_k;"
          "CREATE TABLE app.oids (a int) WITH OIDS; CREATE UNLOGGED TABLE app.scratch (a int);"
          "GRANT SELECT, INSERT ON app.child TO reader; GRANT SELECT ON app.parent TO reader WITH GRANT OPTION;"
          "REVOKE ALL ON app.oids FROM PUBLIC;"
          "INSERT INTO app.parent VALUES (1, 'one'), (2, 'two');"
          "INSERT INTO app.child (k, n, note, p) VALUES (1, 12.5, 'A', ROW(7, 2.5, 9000000000)), (2, 3, 'B', NULL);"
          "CREATE VIEW app.recent AS SELECT c.id, p.u FROM app.child c JOIN app.parent p USING (k);"
          "ALTER TABLE app.recent OWNER TO reader;"
          "CREATE TABLE app.log (what text);"
          "CREATE RULE parent_log AS ON INSERT TO app.parent DO ALSO INSERT INTO app.log VALUES (NEW.u);"
          "CREATE RULE recent_kept AS ON DELETE TO app.recent DO INSTEAD NOTHING;"
          "CREATE RULE quiet AS ON UPDATE TO app.log WHERE OLD.what = 'x' DO INSTEAD NOTHING;"
          "ALTER TABLE app.log DISABLE RULE quiet;"
          "ALTER DATABASE second CONNECTION LIMIT 7; GRANT CONNECT ON DATABASE second TO reader;"
          "COMMENT ON TABLE app.child IS 'about a table'; COMMENT ON COLUMN app.child.note IS 'about a column';"
          "COMMENT ON VIEW app.recent IS 'about a view'; COMMENT ON SEQUENCE app.counter IS 'about a sequence';"
          "COMMENT ON INDEX app.child_k IS 'about an index'; COMMENT ON TYPE app.pair IS 'about a type';"
          "COMMENT ON DOMAIN app.positive IS 'about a domain'; "
          // No statement comments on a domain's constraint: the row is made directly.
          "INSERT INTO qx_description SELECT co.oid, 'qx_constraint'::regclass, 0, 'about a domain''s constraint' "
          "FROM qx_constraint co WHERE co.conname = 'over_zero' AND co.contypid = 'app.positive'::regtype;"
          "COMMENT ON TABLESPACE qx_default IS 'about a tablespace'; COMMENT ON FUNCTION app.twice(int) IS "
          "'about a function'; COMMENT ON SCHEMA app IS 'about a schema'; COMMENT ON CONSTRAINT parent_pk ON "
          "app.parent IS 'about a constraint'; COMMENT ON TRIGGER child_same ON app.child IS 'about a trigger';"
          "COMMENT ON LARGE OBJECT 4242 IS 'about a large object'; COMMENT ON TYPE app.colour IS 'it''s an enum';"
          // Aggregates, over no argument, with a final function, a sort
          // operator, and over a table's row type; functions, an operator
          // and a cast on a row type, after the tables.
          "CREATE FUNCTION app.halve(int) RETURNS int AS 'SELECT $1 / 2' LANGUAGE sql;"
          "CREATE AGGREGATE app.total(int) (SFUNC = int4pl, STYPE = int, INITCOND = '0');"
          "ALTER AGGREGATE app.total(int) OWNER TO \"Admin\"; REVOKE ALL ON FUNCTION app.total(int) FROM PUBLIC;"
          "GRANT EXECUTE ON FUNCTION app.total(int) TO reader;"
          "CREATE AGGREGATE app.biggest(int) (SFUNC = int4larger, STYPE = int, SORTOP = >);"
          "CREATE AGGREGATE app.counted(*) (SFUNC = int8inc, STYPE = int8, INITCOND = '0');"
          "CREATE AGGREGATE app.halved(int) (SFUNC = int4pl, STYPE = int, FINALFUNC = app.halve, INITCOND = '1');"
          "CREATE FUNCTION app.parent_label(app.parent) RETURNS text AS 'SELECT $1.u' LANGUAGE sql;"
          "CREATE FUNCTION app.add_label(text, app.parent) RETURNS text AS $$SELECT $1 || $2.u$$ LANGUAGE sql;"
          "CREATE AGGREGATE app.labels(app.parent) (SFUNC = app.add_label, STYPE = text, INITCOND = '>');"
          "CREATE FUNCTION app.parents() RETURNS SETOF app.parent AS 'SELECT * FROM app.parent' LANGUAGE sql;"
          "CREATE FUNCTION app.parent_is(app.parent, int) RETURNS bool AS 'SELECT $1.k = $2' LANGUAGE sql;"
          "CREATE OPERATOR app.## (LEFTARG = app.parent, RIGHTARG = int, PROCEDURE = app.parent_is);"
          "CREATE FUNCTION app.parent_key(app.parent) RETURNS int AS 'SELECT $1.k' LANGUAGE sql;"
          "CREATE CAST (app.parent AS int) WITH FUNCTION app.parent_key(app.parent);"
          "CREATE VIEW app.sums AS SELECT app.total(k) AS t, app.labels(p ORDER BY k) AS l FROM app.parent p;"
          // Operators named only as a commutator or negator, owned by the role that named them.
          "SET ROLE \"Admin\";"
          "CREATE OPERATOR app.<<< (LEFTARG = int, RIGHTARG = bigint, PROCEDURE = int48lt, "
          "COMMUTATOR = OPERATOR(app.>>>), NEGATOR = OPERATOR(app.>>=));"
          "RESET ROLE;"
          // Ranges with a canonical and a difference function of the user's, a base type: shells first.
          "CREATE FUNCTION app.gap(float8, float8) RETURNS float8 AS 'SELECT $1 - $2' LANGUAGE sql IMMUTABLE;"
          "CREATE TYPE app.gapped AS RANGE (SUBTYPE = float8, SUBTYPE_DIFF = app.gap);"
          "CREATE TYPE app.disc;"
          "CREATE FUNCTION app.disc_canonical(app.disc) RETURNS app.disc AS 'int4range_canonical' "
          "LANGUAGE internal IMMUTABLE STRICT;"
          "CREATE TYPE app.disc AS RANGE (SUBTYPE = int4, CANONICAL = app.disc_canonical);"
          "ALTER TYPE app.disc OWNER TO reader;"
          "CREATE TYPE app.num4; CREATE TYPE app.undefined; ALTER TYPE app.undefined OWNER TO reader;"
          "CREATE FUNCTION app.num4_in(cstring) RETURNS app.num4 AS 'int4in' LANGUAGE internal IMMUTABLE STRICT;"
          "CREATE FUNCTION app.num4_out(app.num4) RETURNS cstring AS 'int4out' LANGUAGE internal IMMUTABLE STRICT;"
          "CREATE TYPE app.num4 (INPUT = app.num4_in, OUTPUT = app.num4_out, INTERNALLENGTH = 4, PASSEDBYVALUE, "
          "ALIGNMENT = int4, CATEGORY = 'N', DEFAULT = '7');"
          "CREATE TABLE app.kinds (d app.disc, g app.gapped[], n app.num4 DEFAULT '5', ns app.num4[]);"
          "INSERT INTO app.kinds VALUES (app.disc(2, 4, '[]'), ARRAY[app.gapped(1, 2)], '12', '{3,4}');"
          "INSERT INTO app.kinds (d) VALUES ('empty');"
          // Collations and conversions; column options and privileges; default privileges; settings of
          // roles and databases; comments on what else the dump writes.
          "CREATE COLLATION app.plain (LC_COLLATE = 'C', LC_CTYPE = 'POSIX'); ALTER COLLATION app.plain OWNER TO reader;"
          "CREATE TABLE app.texts (t text COLLATE app.plain, u text);"
          "INSERT INTO app.texts VALUES ('b', 'x'), ('a', 'y'), ('B', 'z');"
          "CREATE INDEX texts_t ON app.texts (t);"
          "CREATE CONVERSION app.ascii_up FOR 'SQL_ASCII' TO 'UTF8' FROM ascii_to_utf8;"
          "ALTER CONVERSION app.ascii_up OWNER TO \"Admin\";"
          "GRANT SELECT (t), UPDATE (t, u) ON app.texts TO reader; GRANT INSERT (u) ON app.texts TO PUBLIC;"
          "GRANT SELECT (id) ON app.recent TO PUBLIC;"
          "ALTER TABLE app.texts ALTER COLUMN t SET (n_distinct = 10);"
          "ALTER DEFAULT PRIVILEGES FOR ROLE \"Admin\" GRANT SELECT ON TABLES TO reader;"
          "ALTER DEFAULT PRIVILEGES FOR ROLE \"Admin\" IN SCHEMA app GRANT EXECUTE ON FUNCTIONS TO reader;"
          "ALTER DEFAULT PRIVILEGES FOR ROLE reader REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;"
          "ALTER ROLE reader SET work_mem = '2MB'; ALTER ROLE \"Admin\" IN DATABASE second SET search_path = app, public;"
          "ALTER DATABASE second SET enable_seqscan = off;"
          // The restore's tables keep their layout though the database's sessions make tables with OIDs.
          "ALTER DATABASE corvex SET default_with_oids = on;"
          "COMMENT ON RULE parent_log ON app.parent IS 'about a rule';"
          "COMMENT ON OPERATOR app.=== (int, int) IS 'about an operator';"
          "COMMENT ON AGGREGATE app.counted(*) IS 'about an aggregate'; COMMENT ON AGGREGATE app.total(int) IS 'it adds';"
          "COMMENT ON CAST (app.colour AS int) IS 'about a cast'; COMMENT ON COLLATION app.plain IS 'about a collation';"
          "COMMENT ON CONVERSION app.ascii_up IS 'about a conversion'; COMMENT ON ROLE reader IS 'about a role';"
          "COMMENT ON DATABASE second IS 'about a database';"
          // Operator families and classes: a class making its own family, used by an index; a class
          // in a family made first, and members added to that family loose.
          "CREATE OPERATOR CLASS app.int4_order FOR TYPE int USING btree AS OPERATOR 1 <, OPERATOR 2 <=, "
          "OPERATOR 3 =, OPERATOR 4 >=, OPERATOR 5 >, FUNCTION 1 btint4cmp(int, int);"
          "CREATE INDEX parent_ordered ON app.parent (k app.int4_order);"
          "CREATE OPERATOR FAMILY app.hashes USING hash; ALTER OPERATOR FAMILY app.hashes USING hash OWNER TO \"Admin\";"
          "CREATE OPERATOR CLASS app.int4_hash FOR TYPE int USING hash FAMILY app.hashes AS OPERATOR 1 =, "
          "FUNCTION 1 hashint4(int);"
          "ALTER OPERATOR FAMILY app.hashes USING hash ADD OPERATOR 1 = (bigint, bigint), FUNCTION 1 hashint8(bigint);"
          // Inheritance: a column both inherited and the child's own, two parents, a check inherited
          // and one of the child's own, a column added to the parent later; a typed table.
          "CREATE TABLE app.base (id int NOT NULL, label text DEFAULT 'b', CONSTRAINT id_positive CHECK (id > 0));"
          "CREATE TABLE app.more (extra int CHECK (extra < 100), label text) INHERITS (app.base);"
          "CREATE TABLE app.other (o int, CONSTRAINT o_small CHECK (o < 50));"
          "CREATE TABLE app.multi (z int) INHERITS (app.base, app.other);"
          "ALTER TABLE app.base ADD COLUMN later int;"
          "INSERT INTO app.base VALUES (1, 'a'); INSERT INTO app.more VALUES (2, 'm', 5); "
          "INSERT INTO app.multi VALUES (3, 'x', 7, 9, 11);"
          "CREATE TYPE app.person AS (name text, age int); CREATE TABLE app.people OF app.person;"
          "INSERT INTO app.people VALUES ('ann', 30);"
          // Text search: a parser, a template, a dictionary with options, a configuration whose
          // tokens map to dictionary lists in order.
          "CREATE TEXT SEARCH PARSER app.words (START = prsd_start, GETTOKEN = prsd_nexttoken, END = prsd_end, "
          "LEXTYPES = prsd_lextype);"
          "CREATE TEXT SEARCH TEMPLATE app.plain_words (INIT = dsimple_init, LEXIZE = dsimple_lexize);"
          "CREATE TEXT SEARCH DICTIONARY app.keep_all (TEMPLATE = app.plain_words, ACCEPT = false);"
          "ALTER TEXT SEARCH DICTIONARY app.keep_all OWNER TO reader;"
          "CREATE TEXT SEARCH CONFIGURATION app.search (PARSER = app.words);"
          "ALTER TEXT SEARCH CONFIGURATION app.search ADD MAPPING FOR asciiword WITH app.keep_all, simple;"
          "ALTER TEXT SEARCH CONFIGURATION app.search ADD MAPPING FOR int, word WITH simple;"
          "ALTER TEXT SEARCH CONFIGURATION app.search OWNER TO \"Admin\";"
          "COMMENT ON TEXT SEARCH CONFIGURATION app.search IS 'about a text search configuration';"
          "COMMENT ON TEXT SEARCH PARSER app.words IS 'about a parser';"
          "COMMENT ON OPERATOR CLASS app.int4_order USING btree IS 'about an operator class';"
          "COMMENT ON OPERATOR FAMILY app.hashes USING hash IS 'about an operator family';"
          // Extension members of these kinds.
          "ALTER EXTENSION modstamp ADD OPERATOR FAMILY app.hashes USING hash;"
          "ALTER EXTENSION modstamp ADD OPERATOR CLASS app.int4_hash USING hash;"
          "ALTER EXTENSION modstamp ADD COLLATION app.plain; ALTER EXTENSION modstamp ADD CONVERSION app.ascii_up;"
          "ALTER EXTENSION modstamp ADD TEXT SEARCH CONFIGURATION app.search;"
          "ALTER EXTENSION modstamp ADD TEXT SEARCH DICTIONARY app.keep_all;"
          "ALTER EXTENSION modstamp ADD TEXT SEARCH PARSER app.words;"
          "ALTER EXTENSION modstamp ADD TEXT SEARCH TEMPLATE app.plain_words;"
          // Foreign data: a wrapper, a server, user mappings, a foreign table with a dropped column and
          // column options.
          "CREATE FOREIGN DATA WRAPPER app_fdw OPTIONS (mode 'fast');"
          "GRANT USAGE ON FOREIGN DATA WRAPPER app_fdw TO reader, \"Admin\";"
          "CREATE SERVER app_srv TYPE 'disk' VERSION '2' FOREIGN DATA WRAPPER app_fdw OPTIONS (host 'it''s here');"
          "ALTER SERVER app_srv OWNER TO \"Admin\"; GRANT USAGE ON FOREIGN SERVER app_srv TO reader;"
          "CREATE USER MAPPING FOR reader SERVER app_srv OPTIONS (user 'r');"
          "CREATE USER MAPPING FOR PUBLIC SERVER app_srv;"
          "CREATE FOREIGN TABLE app.remote (a int NOT NULL, gone text, b text) SERVER app_srv "
          "OPTIONS (file 'r.csv');"
          "ALTER FOREIGN TABLE app.remote DROP COLUMN gone;"
          "ALTER FOREIGN TABLE app.remote ALTER COLUMN b OPTIONS (col 'x');"
          "GRANT SELECT ON app.remote TO reader;"
          "COMMENT ON FOREIGN TABLE app.remote IS 'about a foreign table'; COMMENT ON SERVER app_srv IS 'about a server';"
          "COMMENT ON FOREIGN DATA WRAPPER app_fdw IS 'about a wrapper';"
          // Languages: one from its template, one naming a handler of the user's.
          "CREATE LANGUAGE tclproc; COMMENT ON LANGUAGE tclproc IS 'about a language';"
          "CREATE FUNCTION app.own_handler() RETURNS language_handler AS '$libdir/tclproc', 'tclproc_call_handler' "
          "LANGUAGE c;"
          "CREATE LANGUAGE own_lang HANDLER app.own_handler; ALTER LANGUAGE own_lang OWNER TO reader;"
          "CREATE FUNCTION app.in_own() RETURNS int AS 'return 1' LANGUAGE own_lang;"}});
    // Kept open for the two reads before the upgrade, so that both see the same running server.
    open_server(old_data_);
    // The query ends by using the objects, so their behaviour is compared as well as their catalog
    // rows. With k = 1 and 2 in app.parent, app.total gives 3, app.halved (1 + 1 + 2) / 2 = 2 and
    // app.labels '>onetwo'. app.disc(1, 5, '(]') prints as [2,6) if the canonical function still
    // works.
    const std::string before = query(old_data_, "corvex", describe_query);
    // Reads stored values through the user's own types, views and inheritance, where a wrong type
    // OID or column layout in the new cluster would alter the text. tableoid shows which table of
    // the inheritance tree holds the row.
    const std::string rows_before =
        query(old_data_, "corvex", "SELECT t::text FROM app.child t ORDER BY 1; SELECT * FROM app.recent ORDER BY 1; "
                    "SELECT t::text FROM app.spans t ORDER BY 1; SELECT t::text FROM app.kinds t ORDER BY 1; "
                    "SELECT * FROM app.sums; SELECT tableoid::regclass::text, * FROM app.base ORDER BY id; "
                    "SELECT t::text FROM app.multi t; SELECT * FROM app.people;");
    close_server();
    Outcome o = upgrade({});
    // On failure the message includes the list of refused objects and the utility log, which tell
    // what statement or object stopped the run.
    ASSERT_EQ(o.status, 0) << o.out << slurp(root_ + "/objects_not_dumped.txt") << slurp(root_ + "/qx_upgrade_utility.log");
    open_server(new_data_);
    // Both comparisons must precede the DELETE and INSERT below, which change what these queries
    // return.
    EXPECT_EQ(query(new_data_, "corvex", describe_query), before);
    EXPECT_EQ(query(new_data_, "corvex",
                    "SELECT t::text FROM app.child t ORDER BY 1; SELECT * FROM app.recent ORDER BY 1; "
                    "SELECT t::text FROM app.spans t ORDER BY 1; SELECT t::text FROM app.kinds t ORDER BY 1; "
                    "SELECT * FROM app.sums; SELECT tableoid::regclass::text, * FROM app.base ORDER BY id; "
                    "SELECT t::text FROM app.multi t; SELECT * FROM app.people;"),
              rows_before);
    // The constraints still work: the foreign key cascades, the check refuses.
    EXPECT_EQ(query(new_data_, "corvex", "DELETE FROM app.parent WHERE k = 1; SELECT count(*) FROM app.child;"), "1\n");
    // The rules still fire: the insert is logged, the view's delete does nothing.
    EXPECT_EQ(query(new_data_, "corvex",
                    "INSERT INTO app.parent VALUES (3, 'three'); DELETE FROM app.recent; SELECT what FROM app.log; "
                    "SELECT count(*) FROM app.recent;"),
              "three\n1\n");
    // Goes through qxsh directly, as query would demand success. The row breaks one rule alone: k
    // = 2 exists in app.parent and the other columns have valid defaults, while n = -1 fails the
    // check n > 0.
    Outcome bad = qxsh(new_port_, "corvex", "INSERT INTO app.child (k, n) VALUES (2, -1);");
    close_server();
    EXPECT_NE(bad.out.find("violates check constraint"), std::string::npos) << bad.out;
}

// Reads the old rows before the upgrade and the new cluster's rows after it. The old server is not
// started again, because both clusters then share their relation files, and writes by one server
// would reach the other's data.
TEST_F(UpgradeRun, LinkModeSharesTheFiles)
{
    make("", true);
    load(2000);
    const std::string before = rows_of(old_data_);

    // -k asks for links in place of copies, -v logs each link so it can be checked below, and -r
    // keeps the logs and dumps.
    Outcome o = upgrade({"-k", "-v", "-r"});
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("Linking user relation files\n"), std::string::npos);
    EXPECT_NE(o.out.find("\nIf you want to start the old cluster, you will need to remove\n"
                         "the \".old\" suffix from " + old_data_ + "/global/qx_control.old.\n"),
              std::string::npos)
        << o.out;
    // With its control file renamed the old cluster cannot be started by mistake on files that the
    // new one now uses. The killed-upgrade test undoes this same rename to get the old cluster
    // back.
    EXPECT_TRUE(fs::exists(old_data_ + "/global/qx_control.old"));
    EXPECT_FALSE(fs::exists(old_data_ + "/global/qx_control"));

    // Each linked file is the old file itself.
    std::smatch m;
    int linked = 0;
    // The regex iterator keeps references to the text and to the expression, so both are named
    // variables that stay unchanged until the loop ends.
    std::string out = o.out;
    std::regex linking("linking \"([^\"]+)\" to \"([^\"]+)\"");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), linking); it != std::sregex_iterator(); ++it) {
        struct stat a, b;
        ASSERT_EQ(stat((*it)[1].str().c_str(), &a), 0) << (*it)[1];
        ASSERT_EQ(stat((*it)[2].str().c_str(), &b), 0) << (*it)[2];
        // Equal inode numbers mean a hard link, that is, one file under two names. A copy would
        // have an inode of its own even with the same bytes.
        EXPECT_EQ(a.st_ino, b.st_ino) << (*it)[2];
        linked++;
    }
    // Without this bound the loop could pass by finding no line at all. Table big and its
    // companions in corvex already make 9 relations with files, and t2 adds its table, TOAST
    // table, TOAST index, key and sequence, which makes 14.
    EXPECT_GT(linked, 10) << o.out;

    // With -r the logs and dumps stay.
    std::set<std::string> here = names_in(root_);
    for (const char *kept : {"qx_upgrade_dump_all.sql", "qx_upgrade_dump_globals.sql", "qx_upgrade_dump_db.sql",
                             "qx_upgrade_internal.log", "qx_upgrade_restore.log"})
        EXPECT_EQ(here.count(kept), 1u) << kept;
    // This starts the new server on the linked files, which shows that they are readable under the
    // new catalogs and not merely present.
    EXPECT_EQ(rows_of(new_data_), before);
}

// The tool killed at a step: any server it left is stopped, the old cluster
// starts with its own programs and holds all its rows in unchanged files
// (in link mode once its control file has its name back), and after a new
// mkcluster a second run succeeds.
struct KillPoint {
    // Passed on as the value of QX_UPGRADE_KILL_AT: the name of a step, with a count after a colon
    // where the step repeats, as in transfer-file:6 for the sixth file.
    const char *at;
    // Chooses link mode, which adds -k to both runs and makes the test give the old control file
    // its name back after the kill.
    bool link;
};

// Joins the fixture with a parameter, so that one test body runs once for each kill point listed
// below.
class KilledUpgrade : public UpgradeRun, public ::testing::WithParamInterface<KillPoint> {};

// Two runs of the tool: the first is killed and must leave the old cluster whole, the second
// starts from a fresh new cluster and must carry the rows over. The old cluster is judged between
// the two runs, so a loss in the first cannot be blamed on the second.
TEST_P(KilledUpgrade, LeavesTheOldClusterUsable)
{
    const KillPoint &p = GetParam();
    make("", true);
    load(500);
    const std::string before = rows_of(old_data_);
    // Taken after rows_of has stopped its server, so that the bytes are those of a cluster at
    // rest.
    const std::map<std::string, std::string> files = relation_files();
    std::vector<std::string> extra;
    if (p.link)
        extra.push_back("-k");
    // The environment variable goes to this run alone; the second run further down uses the
    // ordinary program and gets no kill point.
    Outcome o = upgrade(extra, QX_UPGRADE_KILLABLE_PATH, {std::string("QX_UPGRADE_KILL_AT=") + p.at});
    // A status of -1 stands for a run that did not end by its own exit, so a normal exit, even a
    // successful one, means the named step was not reached.
    EXPECT_EQ(o.status, -1) << "not killed: " << o.out;
    // Has to come first: the steps below rename, compare and delete files that a server left
    // behind may still be using.
    stop_any_left();
    if (p.link) {
        // At the sixth relation file the control file must already carry its new name. The
        // assertion is fatal because the rename after it would throw if the file were missing.
        ASSERT_TRUE(fs::exists(old_data_ + "/global/qx_control.old"));
        fs::rename(old_data_ + "/global/qx_control.old", old_data_ + "/global/qx_control");
    }
    // Compared before rows_of starts the old server, so a difference can be laid to the killed run
    // and not to that start.
    EXPECT_EQ(changed(files, relation_files()), "");
    EXPECT_EQ(rows_of(old_data_), before);

    // In link mode this removes the new cluster's names for the shared files. The old cluster's
    // names still hold the data, so the second run finds it complete.
    remake_new();
    // The same options as before the kill, so a link point is repeated in link mode and a copy
    // point in copy mode.
    o = upgrade(extra);
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(rows_of(new_data_), before);
}

// The start of the dump, half-way through the restore (globals restored,
// databases not), after the sixth relation file (the first five are the
// large-object tables and the first user table of the first database).
INSTANTIATE_TEST_SUITE_P(Points, KilledUpgrade,
                         ::testing::Values(KillPoint{"dump-start", false}, KillPoint{"restore-half", false},
                                           KillPoint{"transfer-file:6", false}, KillPoint{"transfer-file:6", true}),
                         [](const ::testing::TestParamInfo<KillPoint> &info) {
                             // The ending is needed to tell apart the two points that share the
                             // step transfer-file:6, since names within a suite must be unique.
                             std::string name = std::string(info.param.at) + (info.param.link ? "_link" : "_copy");
                             // GoogleTest accepts letters, digits and underscores in these names,
                             // so other characters are replaced: transfer-file:6 in link mode
                             // becomes transfer_file_6_link.
                             for (char &c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Mixes objects that the dump can write with three it cannot, and demands a list that names those
// three alone. A refusal must also come before the dump and leave the files of both clusters as
// they were.
TEST_F(UpgradeRun, AnObjectTheDumpCannotWriteIsRefused)
{
    make("", true);
    // Creating <^> makes shells of >^> and >=^, operators with a name but no function. After <^>
    // is dropped, >=^ is still the commutator of <=^, while nothing refers to >^> any more, so >^>
    // alone is reported. In the second database the collation and the aggregate placed in
    // qx_catalog are the reported ones; the domain, mysum and the wrapper are not.
    sql(old_data_, {{"corvex", "CREATE TABLE kept (a int); CREATE FUNCTION f(kept) RETURNS int AS 'SELECT 1' LANGUAGE sql;"
                               "CREATE FUNCTION written() RETURNS int AS 'SELECT 2' LANGUAGE sql;"
                               "CREATE FUNCTION gap(float8, float8) RETURNS float8 AS 'SELECT $1 - $2' LANGUAGE sql IMMUTABLE;"
                               "CREATE TYPE written_span AS RANGE (SUBTYPE = int4);"
                               "CREATE TYPE gapped AS RANGE (SUBTYPE = float8, SUBTYPE_DIFF = gap);"
                               "CREATE OPERATOR <^> (LEFTARG = int, RIGHTARG = int, PROCEDURE = int4lt, "
                               "COMMUTATOR = >^>, NEGATOR = >=^);"
                               "CREATE OPERATOR <=^ (LEFTARG = int, RIGHTARG = int, PROCEDURE = int4le, "
                               "COMMUTATOR = >=^);"
                               "DROP OPERATOR <^> (int, int);"
                               "CREATE DATABASE second;"},
                    {"second", "CREATE DOMAIN posint AS int CHECK (VALUE > 0);"
                               "CREATE AGGREGATE mysum (int) (SFUNC = int4pl, STYPE = int);"
                               "CREATE COLLATION qx_catalog.kept_in_catalog (LC_COLLATE = 'C', LC_CTYPE = 'C');"
                               "CREATE AGGREGATE qx_catalog.catalog_sum (int) (SFUNC = int4pl, STYPE = int);"
                               "CREATE FOREIGN DATA WRAPPER elsewhere;"}});
    // The result of this first run is not looked at. Starting the servers may change files in both
    // directories, and this run lets that happen before the snapshot is taken.
    Outcome o = upgrade({});
    // Whole data directories and not just base, so that a change to a control or configuration
    // file would count as well.
    std::map<std::string, std::string> old_files = contents(old_data_), new_files = contents(new_data_);
    // The run that is judged: it must be refused like the first and leave the snapshots as they
    // are.
    o = upgrade({});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("Checking for objects the dump cannot write                  fatal\n\n"
                         "Your installation contains objects that the schema dump of qx_upgrade\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("problem objects is in the file:\n    objects_not_dumped.txt\n\nFailure, exiting\n"),
              std::string::npos)
        << o.out;
    // Compared as a whole, so an object listed without need fails the test as surely as one left
    // out. Databases come in order of name, and the problem objects are indented below theirs.
    EXPECT_EQ(slurp(root_ + "/objects_not_dumped.txt"),
              "Database: corvex\n  operator without a function >^>(integer,integer)\nDatabase: second\n"
              "  aggregate catalog_sum(integer)\n  collation kept_in_catalog\n");
    EXPECT_EQ(changed(old_files, contents(old_data_)), "");
    EXPECT_EQ(changed(new_files, contents(new_data_)), "");
    // The dump file is missing because the check stops the run before the dump is written.
    EXPECT_FALSE(fs::exists(root_ + "/qx_upgrade_dump_all.sql"));
    expect_no_server_left();
}

// Clusters whose servers load the "dummy" security-label provider, the new
// one's restore sessions included.
class LabelledUpgrade : public UpgradeRun {
  protected:
    // Prepares both clusters for the tests of this class, which therefore do not call make
    // themselves.
    void SetUp() override
    {
        // The base class must be set up first, because make and the directory names depend on it.
        UpgradeRun::SetUp();
        make("", true);
        // The provider is loaded when a server starts, so the line has to be in place before the
        // first start. The file is read and written back with the line added at its end, which
        // keeps the settings make put there. The new cluster needs it too, or its server would
        // reject the SECURITY LABEL statements of the restore.
        for (const std::string &d : {old_data_, new_data_})
            write_file(d + "/corvex.conf", slurp(d + "/corvex.conf") + "shared_preload_libraries = 'stub_seclabel'\n",
                       0600);
    }
};

// Puts labels on many kinds of object, in two databases and on shared objects, and compares the
// label view of both databases before and after the upgrade.
TEST_F(LabelledUpgrade, SecurityLabelsOnTheUsersObjectsAreKept)
{
    // Ten labels sit on objects of corvex itself, from the schema to the large object, and three
    // on shared ones: two roles and a database. The first statement names the provider and the
    // others leave it out, which works while a single provider is loaded.
    sql(old_data_, {{"corvex", "CREATE SCHEMA lab; CREATE TABLE lab.t (a int, b text);"
                               "CREATE VIEW lab.v AS SELECT a FROM lab.t; CREATE SEQUENCE lab.s;"
                               "CREATE DOMAIN lab.d AS int; CREATE TYPE lab.e AS ENUM ('x');"
                               "CREATE FUNCTION lab.f(int) RETURNS int AS 'SELECT $1' LANGUAGE sql;"
                               "CREATE AGGREGATE lab.agg (int) (SFUNC = int4pl, STYPE = int);"
                               "SELECT lo_create(4343);"
                               "SECURITY LABEL FOR dummy ON SCHEMA lab IS 'classified';"
                               "SECURITY LABEL ON TABLE lab.t IS 'secret';"
                               "SECURITY LABEL ON COLUMN lab.t.b IS 'top secret';"
                               "SECURITY LABEL ON VIEW lab.v IS 'unclassified';"
                               "SECURITY LABEL ON SEQUENCE lab.s IS 'classified';"
                               "SECURITY LABEL ON DOMAIN lab.d IS 'secret';"
                               "SECURITY LABEL ON TYPE lab.e IS 'classified';"
                               "SECURITY LABEL ON FUNCTION lab.f(int) IS 'secret';"
                               "SECURITY LABEL ON AGGREGATE lab.agg(int) IS 'classified';"
                               "SECURITY LABEL ON LARGE OBJECT 4343 IS 'top secret';"
                               "CREATE DATABASE second;"
                               "CREATE ROLE labelled; SECURITY LABEL ON ROLE labelled IS 'classified';"
                               "SECURITY LABEL ON ROLE corvex IS 'unclassified';"
                               "SECURITY LABEL ON DATABASE second IS 'secret';"},
                    {"second", "CREATE TABLE kept (a int); SECURITY LABEL ON TABLE kept IS 'unclassified';"}});
    // Each label becomes one line of text, such as "role labelled dummy classified", so labels can
    // be counted by their newlines and searched for as plain strings.
    const std::string labels = "SELECT objtype || ' ' || objname || ' ' || provider || ' ' || label FROM qx_seclabels "
                               "ORDER BY 1;";
    open_server(old_data_);
    // Both databases are read because a table's label is visible just in its own database.
    const std::string before = query(old_data_, "corvex", labels) + query(old_data_, "second", labels);
    close_server();
    // Every label of the script is there to be compared (the shared ones in
    // both databases).
    EXPECT_EQ(std::count(before.begin(), before.end(), '\n'), 17) << before;
    // One sample from each group with its own way of being stored or named: a role, a database, a
    // column and a large object.
    EXPECT_NE(before.find("role labelled dummy classified\n"), std::string::npos) << before;
    EXPECT_NE(before.find("database second dummy secret\n"), std::string::npos) << before;
    EXPECT_NE(before.find("column lab.t.b dummy top secret\n"), std::string::npos) << before;
    EXPECT_NE(before.find("large object 4343 dummy top secret\n"), std::string::npos) << before;
    Outcome o = upgrade({});
    ASSERT_EQ(o.status, 0) << o.out << slurp(root_ + "/objects_not_dumped.txt") << slurp(root_ + "/qx_upgrade_utility.log");
    open_server(new_data_);
    // The operands are put together in the same order as in before, corvex first, so the texts can
    // be equal.
    EXPECT_EQ(query(new_data_, "corvex", labels) + query(new_data_, "second", labels), before);
    close_server();
}

// The dump writes no label on a built-in object, nor (in its cluster-wide
// part) on a tablespace: either refuses the cluster before anything changes.
TEST_F(LabelledUpgrade, LabelsTheDumpDoesNotWriteAreRefused)
{
    // The labels on the role and on table mine are of the kind the dump writes and must not be
    // reported. Those on the tablespace and on the built-in schema public are the two that cause
    // the refusal.
    sql(old_data_, {{"corvex", "CREATE ROLE labelled; SECURITY LABEL ON ROLE labelled IS 'classified';"
                               "SECURITY LABEL ON TABLESPACE qx_default IS 'classified';"
                               "CREATE TABLE mine (a int); SECURITY LABEL ON TABLE mine IS 'classified';"
                               "SECURITY LABEL ON SCHEMA public IS 'secret';"}});
    // The report names these objects by number, so their OIDs are asked from the cluster instead
    // of being written into the test. The answer ends in a newline, which matters below.
    const std::string tablespace =
        query(old_data_, "corvex", "SELECT oid FROM qx_tablespace WHERE spcname = 'qx_default';");
    const std::string schema = query(old_data_, "corvex", "SELECT oid FROM qx_namespace WHERE nspname = 'public';");
    // A first refused run settles what the servers' starts write; a second changes nothing.
    Outcome o = upgrade({});
    // Taken between the two runs, after the queries above have also had their server starts on the
    // old cluster.
    std::map<std::string, std::string> old_files = contents(old_data_), new_files = contents(new_data_);
    o = upgrade({});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("Checking for objects the dump cannot write                  fatal\n"), std::string::npos)
        << o.out;
    // The schema's number is followed by more text, so its final newline is cut off: "99\n"
    // becomes "99". The tablespace's number ends the report, and its newline serves as the end of
    // the last line. A label on a shared object is listed once, under template1, although it
    // belongs to no single database.
    EXPECT_EQ(slurp(root_ + "/objects_not_dumped.txt"),
              "Database: corvex\n  security label on object " + schema.substr(0, schema.size() - 1) +
                  " of catalog qx_namespace\nDatabase: template1\n  security label on shared object " + tablespace);
    // Both directories must match the snapshot in full, which shows that a refused run can be
    // repeated without wearing either cluster.
    EXPECT_EQ(changed(old_files, contents(old_data_)), "");
    EXPECT_EQ(changed(new_files, contents(new_data_)), "");
    // The check needs running servers to read the catalogs, so a refusal has to take them down
    // again as a completed upgrade does.
    expect_no_server_left();
}

} // namespace
