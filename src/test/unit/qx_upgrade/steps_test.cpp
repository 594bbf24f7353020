// The upgrade steps' routines called directly: the split of the schema dump,
// the names of a relation's files, the transfer's database pairing and its
// copy and link, and the scripts left for the administrator. Routines that
// end the tool run in a child process whose output is read back.
#include "qx_upgrade/upgrade_fixtures.h"

#include "qx_upgrade.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace upgrade_test;

struct SplitResult {
    std::string globals, db;
};

// The streams are closed before the results are read, because buffered output may not have reached
// the files until then. The returned strings are built before the scratch directory's object is
// destroyed, so they do not depend on the files afterwards.
SplitResult split(const std::string &dump, const std::string &user)
{
    StandIns s;
    write_file(s.root() + "/all", dump);
    FILE *all = fopen((s.root() + "/all").c_str(), "r");
    FILE *globals = fopen((s.root() + "/globals").c_str(), "w");
    FILE *db = fopen((s.root() + "/db").c_str(), "w");
    split_dump_stream(all, globals, db, user);
    fclose(all);
    fclose(globals);
    fclose(db);
    return {slurp(s.root() + "/globals"), slurp(s.root() + "/db")};
}

// Lines go to the globals until the role line of the given user appears; that line itself goes to
// neither output. The first connect line after it switches to the database part, and everything
// from there on, later connect lines included, goes to db. In the first case ALTER ROLE follows
// the role line but precedes the connect line, so it is still global.
TEST(QxUpgradeSteps, TheDumpSplitsAfterTheInstallRole)
{
    struct Case {
        const char *what;
        // The dump and the user are the input, the last two strings the expected outputs. The role
        // line must match as a whole and in the form in which the dump quotes the name: Admin is
        // found as "Admin" in quotes, while corvex does not match corvex2. A connect line needs
        // the blank after the word, so \connectx does not start the database part.
        std::string dump, user, globals, db;
    } const cases[] = {
        {"plain name", "SET x;\nCREATE ROLE bob;\nCREATE ROLE corvex;\nALTER ROLE corvex;\n\\connect a\n\nT;\n\\connect b\n",
         "corvex", "SET x;\nCREATE ROLE bob;\nALTER ROLE corvex;\n", "\\connect a\n\nT;\n\\connect b\n"},
        {"quoted name", "CREATE ROLE \"Admin\";\n\\connect a\n", "Admin", "", "\\connect a\n"},
        {"connect before the role stays global", "\\connect early\nCREATE ROLE corvex;\nX;\n\\connect late\nY;\n",
         "corvex", "\\connect early\nX;\n", "\\connect late\nY;\n"},
        {"a longer name is another role", "CREATE ROLE corvex2;\n\\connect a\n", "corvex",
         "CREATE ROLE corvex2;\n\\connect a\n", ""},
        {"no role line: all global", "A;\n\\connect a\n", "corvex", "A;\n\\connect a\n", ""},
        {"backslash-connect without a blank", "CREATE ROLE corvex;\n\\connectx\n\\connect a\n", "corvex",
         "\\connectx\n", "\\connect a\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SplitResult r = split(c.dump, c.user);
        EXPECT_EQ(r.globals, c.globals);
        EXPECT_EQ(r.db, c.db);
    }
}

TEST(QxUpgradeSteps, ALongLineIsCopiedWholeAndComparedOnlyAtItsStart)
{
    // A line of 10000 bytes read in pieces of 4095: its second piece begins
    // with the role's line, its third with a connect line; only a line's
    // first piece is compared.
    std::string long_line = "SELECT '" + std::string(4095 - 8, 'a') + "CREATE ROLE corvex;" + std::string(4095 - 19, 'b') +
                            "\\connect x" + std::string(10000 - 2 * 4095 - 10 - 3, 'c') + "';\n";
    // The first piece is 8 + 4087 = 4095 bytes, the second 19 + 4076 = 4095, and the third 10 +
    // 1797 + 3 = 1810, together 10000. If this sum were off, the role and connect texts would no
    // longer sit at the start of a piece and the test would prove nothing.
    ASSERT_EQ(long_line.size(), 10000u);
    // The long line stands in all three states: before the role line, between it and the connect
    // line, and after the switch. A false match in the first would drop part of the line, and one
    // in the second would start the database part too early.
    SplitResult r = split(long_line + "CREATE ROLE corvex;\n" + long_line + "\\connect a\n" + long_line, "corvex");
    EXPECT_EQ(r.globals, long_line + long_line);
    EXPECT_EQ(r.db, "\\connect a\n" + long_line);
}

// Gives only the fields that the file name tests need. Tests that touch real files replace both
// directories, and schema and relation names stay empty unless a test sets them.
RelFileMapping mapping(Oid old_node, Oid new_node)
{
    RelFileMapping m;
    m.old_directory = "/old/base/1";
    m.new_directory = "/new/base/5";
    m.old_file_node = old_node;
    m.new_file_node = new_node;
    return m;
}

std::string pairs(const std::vector<std::pair<std::string, std::string>> &files)
{
    std::string text;
    // The source is reduced to its last path component while the target keeps its full path. A
    // source without a slash is kept whole, since rfind then returns npos and adding 1 wraps to 0.
    for (const auto &[from, to] : files)
        text += from.substr(from.rfind('/') + 1) + ">" + to + " ";
    return text;
}

TEST(QxUpgradeSteps, ARelationTakesItsSegmentsAndForks)
{
    // The listing holds near misses on purpose. 164001 begins with 16400 but has neither a dot nor
    // an underscore after it, so it belongs to another relation. The entries are also out of
    // order: segment 1 comes before the forks and segment 2 after them.
    const std::vector<std::string> listing{".", "..", "16400", "16400.1", "16400_fsm", "16400_vm", "16400.2",
                                           "164001", "16401", "16400_vm.1", "12", "123", "123_fsm", "123.1"};
    // The third argument says whether the old cluster has forks, the fourth whether its visibility
    // map must stay behind. The result does not follow the listing: the main file comes first,
    // then the forks, then the numbered segments. Each suffix is carried over to the new file
    // number, so 16400_fsm becomes 16500_fsm.
    EXPECT_EQ(pairs(relation_file_names(mapping(16400, 16500), listing, true, false)),
              "16400>/new/base/5/16500 16400_fsm>/new/base/5/16500_fsm 16400_vm>/new/base/5/16500_vm "
              "16400_vm.1>/new/base/5/16500_vm.1 16400.1>/new/base/5/16500.1 16400.2>/new/base/5/16500.2 ");
    // From an old cluster without a crash-safe visibility map its fork stays behind.
    EXPECT_EQ(pairs(relation_file_names(mapping(16400, 16500), listing, true, true)),
              "16400>/new/base/5/16500 16400_fsm>/new/base/5/16500_fsm 16400_vm.1>/new/base/5/16500_vm.1 "
              "16400.1>/new/base/5/16500.1 16400.2>/new/base/5/16500.2 ");
    // Before forks existed only the main file and its segments are taken.
    EXPECT_EQ(pairs(relation_file_names(mapping(16400, 16500), listing, false, false)),
              "16400>/new/base/5/16500 16400.1>/new/base/5/16500.1 16400.2>/new/base/5/16500.2 ");
    // File number 12 never takes the files of 123, nor 123 those of 12.
    EXPECT_EQ(pairs(relation_file_names(mapping(12, 13), listing, true, false)), "12>/new/base/5/13 ");
    EXPECT_EQ(pairs(relation_file_names(mapping(123, 124), listing, true, false)),
              "123>/new/base/5/124 123_fsm>/new/base/5/124_fsm 123.1>/new/base/5/124.1 ");
}

// The entry has no relations, so pairing databases can be tested without any files on disk.
DatabaseEntry database(Oid oid, const std::string &name)
{
    DatabaseEntry db;
    db.oid = oid;
    db.name = name;
    return db;
}

TEST(QxUpgradeSteps, AnOldDatabaseMissingFromTheNewClusterIsFatal)
{
    StandIns s;
    Outcome o = in_child(s.root(), [] {
        // Alpha finds its partner and has nothing to transfer, which is why directories that do
        // not exist cause no error. For beta the remaining new list holds just gamma, so the tool
        // ends there and never gets to the third database.
        DatabaseList old_dbs{database(1, "alpha"), database(2, "beta"), database(3, "gamma")};
        DatabaseList new_dbs{database(11, "alpha"), database(13, "gamma")};
        transfer_all_new_dbs(old_dbs, new_dbs, "/nonexistent/old", "/nonexistent/new");
    }, true);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "Copying user relation files\n\nold database \"beta\" not found in the new cluster\n"
                     "Failure, exiting\n");
    // A database found earlier in the list is not found again for a later one.
    o = in_child(s.root(), [] {
        // Two old databases share a name that the new cluster has once. The first takes it, and
        // the search for the second goes on behind that match, so it ends in the same error
        // instead of sending two databases to one target.
        DatabaseList old_dbs{database(1, "alpha"), database(2, "alpha")};
        DatabaseList new_dbs{database(11, "alpha")};
        transfer_all_new_dbs(old_dbs, new_dbs, "/nonexistent/old", "/nonexistent/new");
    }, true);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("old database \"alpha\" not found in the new cluster\n"), std::string::npos) << o.out;
}

TEST(QxUpgradeSteps, CopiesAndLinksOfARelationsFiles)
{
    StandIns s;
    const std::string old_dir = s.root() + "/old", new_dir = s.root() + "/new";
    fs::create_directories(old_dir);
    fs::create_directories(new_dir);
    // 819217 bytes are 200 blocks of 4096 and 17 bytes more, so the copy has to deal with a last
    // read that does not fill a whole block.
    std::string big(409600 * 2 + 17, 'x');
    // Each 4096-byte step starts with a letter that differs from its neighbours': a at 0, o at
    // 4096 (4096 % 26 = 14), c at 8192. A block that was lost or swapped with the next would
    // change the content, which a file of x's alone would not reveal.
    for (size_t i = 0; i < big.size(); i += 4096)
        big[i] = char('a' + i % 26);
    write_file(old_dir + "/16400", big);
    write_file(old_dir + "/16400.1", "segment");
    write_file(old_dir + "/16400_fsm", "fsm");
    write_file(old_dir + "/164001", "another relation");
    // The target already exists in the first pass, which is the copy. It must be replaced
    // completely, not kept or refused.
    write_file(new_dir + "/16500", "stale contents of the new, empty relation");
    for (bool link_mode : {false, true}) {
        SCOPED_TRACE(link_mode ? "link" : "copy");
        // A hard link cannot be made over an existing name, so the files left by the copy pass are
        // removed first. The order of the passes matters too: after a link pass, the targets of a
        // copy would be the old files themselves.
        if (link_mode)
            for (const char *f : {"16500", "16500.1", "16500_fsm"})
                fs::remove(new_dir + "/" + f);
        Outcome o = in_child(s.root(), [&] {
            user_opts.transfer_mode = link_mode ? TRANSFER_MODE_LINK : TRANSFER_MODE_COPY;
            old_cluster.server_version = new_cluster.server_version = 90200;
            RelFileMapping m = mapping(16400, 16500);
            m.old_directory = old_dir;
            m.new_directory = new_dir;
            transfer_single_new_db({m});
        }, true);
        ASSERT_EQ(o.status, 0) << o.out;
        EXPECT_EQ(slurp(new_dir + "/16500"), big);
        EXPECT_EQ(slurp(new_dir + "/16500.1"), "segment");
        EXPECT_EQ(slurp(new_dir + "/16500_fsm"), "fsm");
        // 165001 is the name that 164001 would get if its last digit were taken for a suffix of
        // 16400.
        EXPECT_FALSE(fs::exists(new_dir + "/165001"));
        struct stat a, b;
        ASSERT_EQ(stat((old_dir + "/16400").c_str(), &a), 0);
        ASSERT_EQ(stat((new_dir + "/16500").c_str(), &b), 0);
        // Equal inode numbers mean that both names lead to the same file. This is expected in link
        // mode and must not happen for a copy. Both directories lie under one root, so the numbers
        // can be compared.
        EXPECT_EQ(a.st_ino == b.st_ino, link_mode);
        // The mode belongs to the inode, so a link shows the old file's mode. A copy is a file of
        // its own and gets 0600 whatever the source had.
        EXPECT_EQ(b.st_mode & 0777, link_mode ? a.st_mode & 0777 : 0600u);
    }
    // A missing main file is an error of its relation.
    Outcome o = in_child(s.root(), [&] {
        // No file in the old directory is numbered 777. The absence is not passed over as an empty
        // relation: the main file is still attempted, and the error names the relation and both
        // paths.
        RelFileMapping m = mapping(777, 778);
        m.old_directory = old_dir;
        m.new_directory = new_dir;
        m.schema_name = "public";
        m.rel_name = "gone";
        transfer_single_new_db({m});
    }, true);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("\nerror while copying relation \"public.gone\" (\"" + old_dir + "/777\" to \"" + new_dir +
                         "/778\"): No such file or directory\nFailure, exiting\n"),
              std::string::npos)
        << o.out;
    // copy_file refuses an existing target unless told to replace it.
    EXPECT_EQ(copy_file((old_dir + "/16400.1").c_str(), (new_dir + "/16500.1").c_str(), false), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(copy_file("", (new_dir + "/x").c_str(), true), -1);
}

TEST(QxUpgradeSteps, ForksAndTheVisibilityMapGoOverOnlyFromClustersThatHaveThem)
{
    // The catalog version from which a visibility map is crash-safe, and the first version with forks.
    const uint32 safe = 201107031;
    struct Case {
        int old_version;
        uint32 old_catalog, new_catalog;
        // The two flags are the expected presence of each fork in the new directory. The map stays
        // behind when the old catalog version is below the threshold and the new one has reached
        // it, as with safe - 1 and safe. With safe - 1 on both sides it goes over, so the rule
        // depends on the pair and not on the old version alone.
        bool fsm, vm;
    } cases[] = {
        {90200, safe, safe, true, true},         // both crash-safe: the map goes over
        {90200, safe - 1, safe, true, false},    // the old map is not crash-safe: it stays behind
        {90200, safe - 1, safe - 1, true, true}, // neither is: nothing to distrust
        {80400, safe - 1, safe, true, false},    // the first version with forks
        {80300, safe - 1, safe, false, false},   // before forks: the main file and its segments only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.old_version) + " " + std::to_string(c.old_catalog) + " " +
                     std::to_string(c.new_catalog));
        StandIns s;
        const std::string old_dir = s.root() + "/old", new_dir = s.root() + "/new";
        fs::create_directories(old_dir);
        fs::create_directories(new_dir);
        // All four files exist in every case, even for version 80300. A fork missing from the new
        // directory is therefore the result of the rule and not of a missing source.
        write_file(old_dir + "/16400", "main");
        write_file(old_dir + "/16400.1", "segment");
        write_file(old_dir + "/16400_fsm", "fsm");
        write_file(old_dir + "/16400_vm", "vm");
        Outcome o = in_child(s.root(), [&] {
            user_opts.transfer_mode = TRANSFER_MODE_COPY;
            old_cluster.server_version = c.old_version;
            new_cluster.server_version = 90200;
            old_cluster.control.catalog_version = c.old_catalog;
            new_cluster.control.catalog_version = c.new_catalog;
            RelFileMapping m = mapping(16400, 16500);
            m.old_directory = old_dir;
            m.new_directory = new_dir;
            transfer_single_new_db({m});
        }, true);
        ASSERT_EQ(o.status, 0) << o.out;
        EXPECT_EQ(slurp(new_dir + "/16500"), "main");
        EXPECT_EQ(slurp(new_dir + "/16500.1"), "segment");
        EXPECT_EQ(fs::exists(new_dir + "/16500_fsm"), c.fsm);
        EXPECT_EQ(fs::exists(new_dir + "/16500_vm"), c.vm);
    }
}

TEST(QxUpgradeSteps, ACopyThatDoesNotFitIsAFailure)
{
    StandIns s;
    write_file(s.root() + "/src", std::string(100000, 'x'));
    // Cleared so that the ENOSPC checked below must come from this copy.
    errno = 0;
    // On Linux, writing to /dev/full fails with ENOSPC, which gives a full disk without having to
    // fill one. The last argument must be true because the device already exists and would
    // otherwise be refused as a target.
    EXPECT_EQ(copy_file((s.root() + "/src").c_str(), "/dev/full", true), -1);
    EXPECT_EQ(errno, ENOSPC);
    // The outer routine reports the same failure as a message text instead of -1 and errno, so a
    // failed write must keep its error code until that text is made.
    EXPECT_EQ(copyAndUpdateFile((s.root() + "/src").c_str(), "/dev/full"), getErrorText(ENOSPC));
    // An empty source copies to an empty file.
    write_file(s.root() + "/empty", "");
    // Reaching the end of the file on the first read is not an error: the call reports success
    // with 1.
    EXPECT_EQ(copy_file((s.root() + "/empty").c_str(), (s.root() + "/empty.copy").c_str(), false), 1);
    EXPECT_EQ(slurp(s.root() + "/empty.copy"), "");
}

TEST(QxUpgradeSteps, TheDeletionScriptQuotesEveryPath)
{
    struct Case {
        const char *what;
        // The subdirectory decides the form of the script. With a suffix, one rm -rf of location
        // plus suffix is written for each tablespace. With an empty suffix the location itself is
        // not removed; the script names its QX_VERSION file and one directory for each old
        // database.
        std::string data_dir, subdir;
        std::vector<std::string> tablespaces;
        std::string expected;
    } const cases[] = {
        {"a quote and a blank", "/d/it's old", "/QX_9.2_201204301", {},
         "#!/bin/sh\n\nrm -rf '/d/it'\\''s old'\n"},
        {"two tablespaces with version directories", "/d/old", "/QX_9.2_201204301", {"/t/one", "/t/$(two)"},
         "#!/bin/sh\n\nrm -rf '/d/old'\nrm -rf '/t/one/QX_9.2_201204301'\nrm -rf '/t/$(two)/QX_9.2_201204301'\n"},
        {"an old tablespace layout with large database OIDs", "/d/old", "", {"/t/one"},
         "#!/bin/sh\n\nrm -rf '/d/old'\n\nrm -f '/t/one/QX_VERSION'\nrm -rf '/t/one/1'\nrm -rf '/t/one/3000000000'\n"
         "rm -rf '/t/one/4294967295'\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // This loop runs in the test process itself, not in a child, so it changes the globals
        // directly. They are reset after the loop so that later tests do not see these paths and
        // databases.
        old_cluster.data_dir = c.data_dir;
        old_cluster.tablespace_subdir = c.subdir;
        os_info.tablespaces = c.tablespaces;
        // Two of the OIDs are above 2147483647, the largest signed 32-bit value. Printed as signed
        // numbers they would appear as -1294967296 and -1, and the script would name the wrong
        // directories.
        old_cluster.databases = {database(1, "template1"), database(3000000000u, "big"), database(4294967295u, "max")};
        EXPECT_EQ(old_cluster_deletion_text(), c.expected);
    }
    old_cluster = UpgradeCluster();
    os_info.tablespaces.clear();
    // The shell reads each quoted path back as it was.
    StandIns s;
    // Holds the characters that mean something to a shell: both kinds of quotes, a dollar sign
    // with parentheses, backticks and a backslash. Inside single quotes only the single quote
    // needs care; it is written by closing the string, adding an escaped quote and opening the
    // string again.
    const std::string odd = "a'b \"c\" $(d) `e` \\f";
    // The %s format prints its argument without interpreting backslashes, so any difference in the
    // output comes from the quoting.
    write_file(s.root() + "/echo.sh", "printf '%s' " + shell_quote(odd) + "\n", 0755);
    Outcome o = run_in(s.root(), {"/bin/sh", s.root() + "/echo.sh"}, {}, true);
    EXPECT_EQ(o.out, odd);
}

TEST(QxUpgradeSteps, TheAnalyzeScriptAndTheBanner)
{
    StandIns s;
    // The versions lie on either side of 80400, where the text changes. 90200 gives --analyze-only
    // and the shorter banner; 80300 gives --analyze and a banner that also mentions free space
    // information.
    for (uint32 version : {90200u, 80300u}) {
        SCOPED_TRACE(version);
        Outcome o = in_child(s.root(), [&] {
            old_cluster.server_version = version;
            std::string name;
            create_script_for_cluster_analyze(&name);
            output_completion_banner(name, "delete_old_cluster.sh");
        }, true);
        ASSERT_EQ(o.status, 0) << o.out;
        const std::string script = slurp(s.root() + "/analyze_new_cluster.sh");
        const char *x = version >= 80400 ? "--analyze-only" : "--analyze";
        EXPECT_EQ(script.rfind("#!/bin/sh\n\necho 'This script will generate minimal optimizer statistics rapidly'\n", 0),
                  0u);
        EXPECT_NE(script.find(std::string("echo '    dbvacuum --all ") + x + "'\n"), std::string::npos);
        EXPECT_NE(script.find("QXOPTIONS='-c default_statistics_target=1 -c vacuum_cost_delay=0'\nexport QXOPTIONS\n"),
                  std::string::npos);
        // Compares the very end of the script: after the final vacuum command there is just the
        // closing echo lines. The check before it looks for the option anywhere in the text and
        // would not notice a wrong last command.
        const std::string end = std::string("-'\ndbvacuum --all ") + x + "\necho\n\necho 'Done'\n";
        EXPECT_EQ(script.substr(script.size() - end.size()), end);
        struct stat st;
        ASSERT_EQ(stat((s.root() + "/analyze_new_cluster.sh").c_str(), &st), 0);
        // The script has to be executable to be run by name, and no one but the owner gets any
        // access.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_NE(o.out.find(version >= 804 * 100 ? "Optimizer statistics are not transferred by qx_upgrade so,\n"
                                                  : "Optimizer statistics and free space information are not "
                                                    "transferred\nby qx_upgrade so,"),
                  std::string::npos)
            << o.out;
        EXPECT_NE(o.out.find("    analyze_new_cluster.sh\n\nRunning this script will delete the old cluster's data "
                             "files:\n    delete_old_cluster.sh\n"),
                  std::string::npos)
            << o.out;
    }
}

} // namespace

namespace {

using namespace upgrade_test;

// The adjustments for clusters of older versions, run on a cluster of this
// build whose catalogs hold what those versions would leave: tsvector
// columns, hash and bpchar_pattern_ops indexes, sequences, large objects.
TEST_F(ClusterPair, TheOldVersionAdjustmentsOnSynthesisedCatalogs)
{
    make();
    // Each object tests one rule. tv has two tsvector columns around an ordinary one, and a hash
    // index besides; h has a hash index, a pattern index and a plain one. The sequence it's needs
    // quoting in two ways, and fresh has never been used. The large object is opened and written
    // within one transaction, because its descriptor does not outlive it.
    sql(old_data_, {{"corvex", "CREATE TABLE tv (a tsvector, b int, c tsvector); CREATE TABLE tw (d tsvector);"
                               "CREATE INDEX tv_hash ON tv USING hash (b);"
                               "CREATE TABLE h (x int, y char(3)); CREATE INDEX h_hash ON h USING hash (x);"
                               "CREATE INDEX h_bp ON h (y bpchar_pattern_ops); CREATE INDEX h_plain ON h (x);"
                               "CREATE SEQUENCE \"it's\"; SELECT setval('\"it''s\"', 9);"
                               "CREATE SEQUENCE fresh;"
                               "SELECT lo_create(77); BEGIN; SELECT lowrite(lo_open(77, 131072), 'x'); COMMIT;"
                               "CREATE DATABASE second; CREATE DATABASE third;"},
                    {"second", "CREATE TABLE plain (a int); CREATE INDEX second_hash ON plain USING hash (a);"},
                    {"third", "CREATE TABLE plain (a int); CREATE INDEX third_hash ON plain USING hash (a);"}});
    // The third database now has no matching index. It must therefore not appear in the reindex
    // script, not even with a connect line.
    sql(old_data_, {{"third", "DROP INDEX third_hash;"}});
    const std::string root = root_, bin = bin_, data = old_data_;
    const int port = old_port_;
    // Runs a body against a live server inside a child process. The server must be started before
    // get_db_infos can query it, and the list it loads must be there before the body runs. The
    // server is stopped again at the end, so between calls the data directory is not in use.
    auto with_cluster = [&](const std::function<void()> &body) {
        return in_child(root_, [&] {
            os_info.user_name = "corvex";
            old_cluster.bin_dir = bin;
            old_cluster.data_dir = old_cluster.config_dir = data;
            old_cluster.port = (unsigned short)port;
            old_cluster.have_socket_dir = true;
            old_cluster.socket_dir = root;
            old_cluster.server_version = 90200;
            old_cluster.control.catalog_version = 201204301;
            start_qxmaster(&old_cluster);
            get_db_infos(&old_cluster);
            body();
            stop_qxmaster(false);
        });
    };

    // Check mode only warns and writes nothing.
    Outcome o = with_cluster([] {
        // The second argument selects check mode. The cluster is the same in both runs, so any
        // difference between their effects comes from this flag.
        old_8_3_rebuild_tsvector_tables(&old_cluster, true);
        old_8_3_invalidate_hash_gin_indexes(&old_cluster, true);
        old_8_3_invalidate_bpchar_pattern_ops_indexes(&old_cluster, true);
        new_9_0_populate_qx_largeobject_metadata(&old_cluster, true);
    });
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("Checking for tsvector user columns                          warning\n\nYour installation "
                         "contains tsvector columns.  The tsvector internal\nstorage format changed between your old "
                         "and new clusters so the tables\nmust be rebuilt.  After upgrading, you will be given "
                         "instructions.\n\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("Checking for hash and GIN indexes                           warning\n"), std::string::npos);
    EXPECT_NE(o.out.find("Checking for bpchar_pattern_ops indexes                     warning\n"), std::string::npos);
    EXPECT_NE(o.out.find("Checking for large objects                                  warning\n"), std::string::npos);
    for (const char *f : {"rebuild_tsvector_tables.sql", "reindex_hash_and_gin.sql", "reindex_bpchar_ops.sql",
                          "qx_largeobject.sql"})
        EXPECT_FALSE(fs::exists(root_ + "/" + f)) << f;

    o = with_cluster([] {
        old_8_3_rebuild_tsvector_tables(&old_cluster, false);
        old_8_3_invalidate_hash_gin_indexes(&old_cluster, false);
        old_8_3_invalidate_bpchar_pattern_ops_indexes(&old_cluster, false);
        new_9_0_populate_qx_largeobject_metadata(&old_cluster, false);
        // The routine returns the name of the script it wrote. The name has no directory; the file
        // is found in the root, where the child runs.
        std::string name = old_8_3_create_sequence_script(&old_cluster);
        printf("sequence script: %s\n", name.c_str());
    });
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("sequence script: adjust_sequences.sql\n"), std::string::npos) << o.out;
    // Both tsvector columns of tv are changed in one ALTER TABLE, so the table is rebuilt once,
    // and column b is not mentioned. Casting to text and back makes the server write the values
    // anew in its own storage format.
    EXPECT_EQ(slurp(root_ + "/rebuild_tsvector_tables.sql"),
              "\\connect \"corvex\"\n\n"
              "ALTER TABLE \"public\".\"tv\"\n"
              "ALTER COLUMN \"a\" TYPE qx_catalog.tsvector USING \"a\"::qx_catalog.text::qx_catalog.tsvector,\n"
              "ALTER COLUMN \"c\" TYPE qx_catalog.tsvector USING \"c\"::qx_catalog.text::qx_catalog.tsvector;\n\n"
              "ALTER TABLE \"public\".\"tw\"\n"
              "ALTER COLUMN \"d\" TYPE qx_catalog.tsvector USING \"d\"::qx_catalog.text::qx_catalog.tsvector;\n\n");
    // The hash index of the tsvector table is left to that table's rebuild.
    EXPECT_EQ(slurp(root_ + "/reindex_hash_and_gin.sql"),
              "\\connect \"corvex\"\nREINDEX INDEX \"public\".\"h_hash\";\n"
              "\\connect \"second\"\nREINDEX INDEX \"public\".\"second_hash\";\n");
    // Of the indexes on h, just the one with the pattern operator class is listed; the other
    // databases have none, so they get no connect line.
    EXPECT_EQ(slurp(root_ + "/reindex_bpchar_ops.sql"), "\\connect \"corvex\"\nREINDEX INDEX \"public\".\"h_bp\";\n");
    EXPECT_EQ(slurp(root_ + "/qx_largeobject.sql"),
              "\\connect \"corvex\"\nSELECT qx_catalog.lo_create(t.loid)\n"
              "FROM (SELECT DISTINCT loid FROM qx_catalog.qx_largeobject) AS t;\n");
    // The third argument of setval tells whether the value has been used. With 9 and 't' the next
    // value is 10; with 1 and 'f' it is 1. The name sits inside a string literal, so the
    // identifier is in double quotes and the quote in it's is doubled for the literal.
    EXPECT_EQ(slurp(root_ + "/adjust_sequences.sql"),
              "\\connect \"corvex\"\n\n"
              "SELECT setval('\"public\".\"it''s\"', 9, 't');\n"
              "SELECT setval('\"public\".\"fresh\"', 1, 'f');\n\n");
    // Every matching index is invalid now, the tsvector table's too; others stay valid.
    start(old_data_, old_port_);
    Outcome q = qxsh(old_port_, "corvex", "\\pset tuples_only on\n\\pset format unaligned\n"
                                          "SELECT c.relname || ':' || i.indisvalid::text FROM qx_index i JOIN qx_class c "
                                          "ON c.oid = i.indexrelid WHERE c.relname IN ('tv_hash', 'h_hash', 'h_bp', "
                                          "'h_plain') ORDER BY 1;\n");
    stop(old_data_);
    // h_plain is the control: it shares a table with two invalidated indexes and must still be
    // valid. tv_hash is invalid although the reindex script leaves it out.
    EXPECT_EQ(q.out, "h_bp:false\nh_hash:false\nh_plain:true\ntv_hash:false\n");
}

} // namespace
