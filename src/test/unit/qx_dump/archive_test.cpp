// The dump programs' files and front ends against a real server: archives
// whose bytes were changed (an empty table's data and the format letter
// among them) are refused before anything is restored, while
// a tar archive may end right after its last member and archives of the
// earlier formats still restore; a dump cut short leaves nothing under its
// name; table patterns follow the session's search path;
// -O names no owner; an ordinary role dumps what it may read; tar archives
// are written in bounded memory; a newer server is refused.
#include "dump_cluster.h"
#include "endtoend/cluster_programs.h"
#include "fake_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace endtoend;
namespace fs = std::filesystem;

const char *const kSchema = R"SQL(
CREATE SCHEMA sales;
CREATE TABLE sales.customers (id int PRIMARY KEY, name text);
INSERT INTO sales.customers VALUES (1, 'Ada'), (2, E'tab\there'), (3, NULL);
CREATE TABLE sales.orders (id int PRIMARY KEY, customer int REFERENCES sales.customers, total numeric);
INSERT INTO sales.orders VALUES (10, 1, 2.5), (11, 2, 100);
CREATE INDEX orders_total ON sales.orders (total);
COMMENT ON TABLE sales.customers IS 'who buys';
COMMENT ON COLUMN sales.customers.name IS 'what they are called';
COMMENT ON TABLE sales.orders IS 'what they buy';
COMMENT ON INDEX sales.orders_total IS 'by total';
CREATE TABLE fl (a int);
INSERT INTO fl VALUES (1);
CREATE SCHEMA other;
CREATE TABLE other.fl (b int);
CREATE TABLE other.fx (c int);
CREATE TABLE rows AS SELECT g AS id, md5(g::text) AS h FROM generate_series(1, 5000) g;
SELECT lo_create(77);
SELECT lowrite(lo_open(77, 131072), E'blob\\000bytes'::bytea);
CREATE ROLE plain LOGIN;
GRANT USAGE ON SCHEMA sales TO plain;
GRANT SELECT ON sales.customers TO plain;
)SQL";

// What the source holds, one line a table (and the large object).
const char *const kContents =
    "SELECT (SELECT string_agg(id || ':' || coalesce(name, '-'), ',' ORDER BY id) FROM sales.customers) || ' ' || "
    "(SELECT string_agg(id || ':' || total, ',' ORDER BY id) FROM sales.orders) || ' ' || "
    "(SELECT md5(string_agg(h, ',' ORDER BY id)) FROM rows) || ' ' || "
    "encode(loread(lo_open(77, 262144), 100), 'escape')";

class DumpFiles : public dump_test::DumpCluster<DumpFiles> {
  protected:
    static void SetUpTestSuite()
    {
        start_cluster();
        if (HasFatalFailure())
            return;
        create_db("shop");
        Outcome o = sql("shop", kSchema);
        ASSERT_EQ(o.status, 0) << o.out << o.err;
        expected_ = new std::string(value("shop", kContents));
    }
    static void TearDownTestSuite()
    {
        delete expected_;
        expected_ = nullptr;
        delete cluster_;
        cluster_ = nullptr;
    }

    static std::string value(const std::string &db, const char *query)
    {
        Session s(cluster_->conninfo() + " dbname=" + db);
        return s.run(query);
    }
    static std::string user_relations(const std::string &db)
    {
        return value(db, "SELECT count(*) FROM qx_class c JOIN qx_namespace n ON n.oid = c.relnamespace "
                         "WHERE n.nspname NOT IN ('qx_catalog', 'information_schema', 'qx_toast')");
    }
    // Starts a dump of these arguments held at a lock (the large objects' table, which holder takes) with its
    // output open; holder's transaction is still open when it returns.
    static pid_t held_dump(Session &holder, const std::vector<std::string> &args)
    {
        EXPECT_EQ(holder.run("BEGIN"), "BEGIN");
        EXPECT_EQ(holder.run("LOCK TABLE qx_largeobject IN ACCESS EXCLUSIVE MODE"), "LOCK TABLE");
        std::vector<std::string> argv{QX_DUMP_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_t pid = start_program(argv, cluster_->root(), env());
        bool waiting = false;
        for (int i = 0; i < 600 && !waiting; i++) {
            waiting = value("shop", "SELECT count(*) FROM qx_stat_activity WHERE application_name = 'qx_dump' "
                                    "AND waiting") == "1";
            if (!waiting)
                usleep(50000);
        }
        EXPECT_TRUE(waiting);
        return pid;
    }
    // Runs a program and gives its exit status and peak resident size in kB (with what it waited for).
    static std::pair<int, long> peak_rss(const std::vector<std::string> &argv)
    {
        pid_t pid = start_program(argv, cluster_->root(), env());
        int status = 0;
        struct rusage usage {};
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
    }
    // Files of the directory whose names start so.
    static std::vector<std::string> files_starting(const std::string &prefix)
    {
        std::vector<std::string> found;
        for (const fs::directory_entry &e : fs::directory_iterator(cluster_->root()))
            if (e.path().filename().string().rfind(prefix, 0) == 0)
                found.push_back(e.path().filename().string());
        return found;
    }

    static inline std::string *expected_ = nullptr;
};

size_t find_or_fail(const std::string &bytes, const std::string &text)
{
    size_t at = bytes.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    return at == std::string::npos ? 0 : at;
}

TEST_F(DumpFiles, ArchivesWithAChangedByteAreRefusedBeforeAnythingIsRestored)
{
    // Where a byte is changed: in a table's rows, in the contents' statements, in a tar member's header or its checksum.
    enum Where { rows, contents, tar_header, tar_checksum };
    struct Case {
        const char *name;
        std::vector<std::string> args;
        Where where;
    };
    const Case cases[] = {
        {"custom_uncompressed_rows", {"-Fc", "-Z0"}, rows},
        {"custom_uncompressed_contents", {"-Fc", "-Z0"}, contents},
        {"custom_rows", {"-Fc"}, rows},
        {"custom_contents", {"-Fc"}, contents},
        {"directory_uncompressed_rows", {"-Fd", "-Z0"}, rows},
        {"directory_rows", {"-Fd"}, rows},
        {"directory_contents", {"-Fd"}, contents},
        {"tar_rows", {"-Ft"}, rows},
        {"tar_contents", {"-Ft"}, contents},
        {"tar_header", {"-Ft"}, tar_header},
        {"tar_checksum", {"-Ft"}, tar_checksum},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string archive = path(std::string("flip_") + c.name), target = std::string("flip_into_") + c.name;
        std::string script = archive + ".sql";
        create_db(target);
        fs::remove_all(archive);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-f", archive, "shop"});
        Outcome d = dump(args);
        ASSERT_EQ(d.status, 0) << d.err;
        // The file changed: the archive itself, or a file of a directory archive.
        std::string file = archive;
        bool compressed = std::find(c.args.begin(), c.args.end(), "-Z0") == c.args.end() && c.args[0] != "-Ft";
        if (c.args[0] == "-Fd") {
            file = archive + "/toc.dat";
            if (c.where == rows)
                for (const fs::directory_entry &e : fs::directory_iterator(archive))
                    if (e.path().filename() != "toc.dat" && (file == archive + "/toc.dat" || e.file_size() > fs::file_size(file)))
                        file = e.path().string();
        }
        std::string bytes = slurp_file(file);
        size_t at = 0;
        if (c.where == rows)
            at = compressed ? (c.args[0] == "-Fd" ? bytes.size() / 2 : find_or_fail(bytes, "CREATE") / 2)
                            : find_or_fail(bytes, "c4ca4238a0b923820dcc509a6f75849b") + 3;
        else if (c.where == contents)
            at = find_or_fail(bytes, "CREATE TABLE sales.customers") + 20;
        else if (c.where == tar_header)
            at = 136 + 5; // a digit of the first member's time
        else
            at = 148; // the first digit of its checksum
        ASSERT_LT(at, bytes.size());
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        for (const std::vector<std::string> &r : {std::vector<std::string>{"-d", target, archive},
                                                   std::vector<std::string>{"-f", script, archive}}) {
            Outcome o = restore(r);
            EXPECT_EQ(o.status, 1) << o.err;
            EXPECT_NE(o.err.find("damaged"), std::string::npos) << o.err;
            EXPECT_NE(o.err.find(archive), std::string::npos) << o.err;
        }
        EXPECT_EQ(user_relations(target), "0");
        EXPECT_EQ(value(target, "SELECT count(*) FROM qx_namespace WHERE nspname = 'sales'"), "0");
        EXPECT_FALSE(fs::exists(script));
    }
    // Unchanged, each format restores the same rows.
    for (const char *format : {"-Fc", "-Fd", "-Ft"})
        for (const char *level : {"-Z0", "-Z6"}) {
            if (std::string(format) == "-Ft" && std::string(level) == "-Z6")
                continue;
            SCOPED_TRACE(std::string(format) + level);
            std::string archive = path(std::string("whole") + format + level), db = std::string("whole") + format + level;
            fs::remove_all(archive);
            ASSERT_EQ(dump({format, level, "-f", archive, "shop"}).status, 0);
            create_db(db);
            Outcome r = restore({"-d", db, archive});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(value(db, kContents), *expected_);
        }
}

TEST_F(DumpFiles, AnUnknownFormatAndAnEmptyTablesChangedDataAreRefused)
{
    // The header's format letter (after the magic and the version) names no format.
    std::string custom = path("unknown_format.custom");
    ASSERT_EQ(dump({"-Fc", "-f", custom, "shop"}).status, 0);
    std::string bytes = slurp_file(custom);
    ASSERT_EQ(bytes[7], 'c');
    bytes[7] = 'x';
    std::ofstream(custom, std::ios::binary | std::ios::trunc) << bytes;
    Outcome o = restore({"-l", custom});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("archive \"" + custom + "\" has an unknown format"), std::string::npos) << o.err;
    // An empty table's data, recorded as no bytes, is checked like any other.
    std::string dir = path("empty_data.dir");
    fs::remove_all(dir);
    ASSERT_EQ(dump({"-Fd", "-Z0", "-t", "other.fx", "-f", dir, "shop"}).status, 0);
    int emptied = 0;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        if (e.path().filename() != "toc.dat" && e.file_size() == 0) {
            std::ofstream(e.path(), std::ios::binary | std::ios::trunc) << "1\n";
            emptied++;
        }
    ASSERT_EQ(emptied, 1);
    o = restore({"-f", dir + ".sql", dir});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("does not match its checksum"), std::string::npos) << o.err;
}

TEST_F(DumpFiles, ATarArchiveMayEndRightAfterItsLastMember)
{
    std::string archive = path("tail.tar");
    ASSERT_EQ(dump({"-Ft", "-f", archive, "shop"}).status, 0);
    std::string bytes = slurp_file(archive);
    // The contents are the last member: its header, then its size in octal.
    size_t header = bytes.rfind(std::string("toc.dat\0", 8));
    ASSERT_NE(header, std::string::npos);
    size_t end = header + 512 + std::stoul(bytes.substr(header + 124, 12), nullptr, 8);
    ASSERT_LT(end, bytes.size());
    // Without the padding and the end blocks it still restores; a byte less and its last member ends early.
    for (size_t cut : {end, end - 1}) {
        SCOPED_TRACE(cut);
        std::string cut_archive = path("tail_" + std::to_string(cut) + ".tar");
        std::ofstream(cut_archive, std::ios::binary | std::ios::trunc) << bytes.substr(0, cut);
        Outcome o = restore({"-f", cut_archive + ".sql", cut_archive});
        if (cut == end) {
            EXPECT_EQ(o.status, 0) << o.err;
        } else {
            EXPECT_EQ(o.status, 1);
            EXPECT_NE(o.err.find("member \"toc.dat\" ends early"), std::string::npos) << o.err;
        }
    }
}

TEST_F(DumpFiles, ArchivesOfTheEarlierFormatsStillRestore)
{
    // Made by the programs of the earlier formats: a table of three rows, a view and a large object; version 1 has
    // no checksums, and versions 1 and 2 keep a table's COPY statement and end line with its rows. The version 2
    // ones add a table whose name holds a newline, and one archive whose data is INSERT statements; version 3
    // (the same) has no tablespace stored with each entry.
    const std::string data = std::string(UNIT_TEST_DATA_DIR) + "/";
    const std::string items_copy = "COPY public.items (id, name, price) FROM stdin;\n1\ttab\\there\t1.5\n2\t\\N\t2\n"
                                   "3\tthree's\t\\N\n\\.\n\n";
    struct Case {
        const char *name;
        bool odd_table, inserts;
    };
    const Case cases[] = {
        {"version1/old.custom", false, false},        {"version1/old_z0.custom", false, false},
        {"version1/old.dir", false, false},           {"version1/old.tar", false, false},
        {"version2/old.custom", true, false},         {"version2/old_z0.custom", true, false},
        {"version2/old.dir", true, false},            {"version2/old.tar", true, false},
        {"version2/old_inserts.custom", true, true},
        {"version3/old.custom", true, false},         {"version3/old.dir", true, false},
        {"version3/old.tar", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string db = std::string("old_") + c.name;
        std::replace(db.begin(), db.end(), '/', '_');
        create_db(db);
        Outcome r = restore({"-d", db, data + c.name});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(value(db, "SELECT string_agg(id || ':' || coalesce(name, '-') || ':' || coalesce(price::text, '-'), "
                            "',' ORDER BY id) FROM items"),
                  "1:tab\there:1.5,2:-:2,3:three's:-");
        EXPECT_EQ(value(db, "SELECT count(*) FROM cheap"), "1");
        EXPECT_EQ(value(db, "SELECT encode(loread(lo_open(4243, 262144), 100), 'escape')"), "old\\000blob");
        if (c.odd_table) {
            EXPECT_EQ(value(db, "SELECT string_agg(replace(v, E'\\n', '|'), ',' ORDER BY v) FROM \"odd\nname\""),
                      "\\.,x|y");
        }
        Outcome listing = restore({"-l", data + c.name});
        ASSERT_EQ(listing.status, 0) << listing.err;
        EXPECT_NE(listing.out.find("TABLE DATA public items"), std::string::npos) << listing.out;
        // As a script, each table's rows come once, inside one COPY statement and its end line.
        Outcome script = restore({data + c.name});
        ASSERT_EQ(script.status, 0) << script.err;
        EXPECT_EQ(script.err, ""); // the warning below is for --no-tablespaces alone
        size_t at = script.out.find(items_copy);
        EXPECT_EQ(at == std::string::npos, c.inserts) << script.out;
        EXPECT_EQ(script.out.find("COPY ") == std::string::npos, c.inserts) << script.out;
        if (c.inserts) {
            EXPECT_NE(script.out.find("INSERT INTO public.items VALUES ('3', 'three''s', NULL);\n"), std::string::npos)
                << script.out;
        } else {
            EXPECT_EQ(script.out.find("COPY public.items", at + 1), std::string::npos) << script.out;
        }
    }
    // Their statements hold their placements: --no-tablespaces says it cannot leave them out.
    Outcome unplaced = restore({"--no-tablespaces", data + "version3/old.custom"});
    ASSERT_EQ(unplaced.status, 0) << unplaced.err;
    EXPECT_EQ(unplaced.err, "qx_restore: warning: archive \"" + data + "version3/old.custom\" is of version 3, which "
                            "writes tablespaces into its statements: --no-tablespaces cannot leave them out\n");
    EXPECT_NE(unplaced.out.find("COPY public.items"), std::string::npos);
    // Version 1 guards uncompressed rows with no checksum: rows that lose their end line are refused as damaged.
    std::string bytes = slurp_file(data + "version1/old_z0.custom");
    // The end line is a chunk of its own: its length, then the line.
    size_t end = find_or_fail(bytes, std::string("\x04\0\0\0\\.\n\n", 8));
    ASSERT_GT(end, 0U);
    bytes[end + 5] = ',';
    std::string archive = path("v1_no_end_line.custom");
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    create_db("old_no_end_line");
    for (const std::vector<std::string> &args : {std::vector<std::string>{"-d", "old_no_end_line", archive},
                                                 std::vector<std::string>{"-f", archive + ".sql", archive}}) {
        Outcome o = restore(args);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find("archive \"" + archive + "\" is damaged"), std::string::npos) << o.err;
    }
    EXPECT_EQ(user_relations("old_no_end_line"), "0");
}

TEST_F(DumpFiles, ADumpCutShortLeavesNothingUnderItsName)
{
    struct Case {
        const char *name;
        bool terminate_backend; // else killed
    };
    for (const Case &c : {Case{"killed", false}, Case{"backend_ended", true}}) {
        SCOPED_TRACE(c.name);
        std::string name = std::string("cut_") + c.name + ".sql";
        // An earlier complete dump under the name stays as it was.
        write(name, "-- an earlier dump\n");
        Session holder(cluster_->conninfo() + " dbname=shop");
        pid_t pid = held_dump(holder, {"-f", path(name), "shop"});
        EXPECT_EQ(files_starting(name + ".partial-").size(), 1u);
        if (c.terminate_backend)
            EXPECT_EQ(value("shop", "SELECT bool_and(qx_terminate_backend(pid)) FROM qx_stat_activity "
                                    "WHERE application_name = 'qx_dump'"),
                      "t");
        else
            kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ASSERT_EQ(holder.run("ROLLBACK"), "ROLLBACK");
        if (c.terminate_backend) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 1);
            // A failing dump takes its unfinished file away.
            EXPECT_TRUE(files_starting(name + ".partial-").empty());
        } else {
            EXPECT_TRUE(WIFSIGNALED(status));
            for (const std::string &f : files_starting(name + ".partial-"))
                fs::remove(path(f));
        }
        EXPECT_EQ(slurp_file(path(name)), "-- an earlier dump\n");
    }
    // A directory archive made again over an earlier one is written beside it: the earlier one stays whole
    // under the name (and restores) until the new one is complete, killed or failing.
    std::string dir = path("cut_dir");
    fs::remove_all(dir);
    ASSERT_EQ(dump({"-Fd", "-t", "sales.customers", "-f", dir, "shop"}).status, 0);
    Outcome earlier = restore({"-l", dir});
    ASSERT_EQ(earlier.status, 0) << earlier.err;
    for (const Case &c : {Case{"killed", false}, Case{"backend_ended", true}}) {
        SCOPED_TRACE(std::string("directory ") + c.name);
        Session holder(cluster_->conninfo() + " dbname=shop");
        pid_t pid = held_dump(holder, {"-Fd", "-f", dir, "shop"});
        EXPECT_TRUE(fs::exists(dir + "/toc.dat"));
        EXPECT_EQ(files_starting("cut_dir.partial-").size(), 1u);
        if (c.terminate_backend)
            EXPECT_EQ(value("shop", "SELECT bool_and(qx_terminate_backend(pid)) FROM qx_stat_activity "
                                    "WHERE application_name = 'qx_dump'"),
                      "t");
        else
            kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ASSERT_EQ(holder.run("ROLLBACK"), "ROLLBACK");
        EXPECT_EQ(files_starting("cut_dir.partial-").size(), c.terminate_backend ? 0u : 1u);
        for (const std::string &f : files_starting("cut_dir.partial-"))
            fs::remove_all(path(f));
        Outcome listed = restore({"-l", dir});
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.out, earlier.out);
        std::string db = std::string("cut_dir_") + c.name;
        create_db(db);
        ASSERT_EQ(sql(db, "CREATE SCHEMA sales;").status, 0);
        ASSERT_EQ(restore({"-d", db, dir}).status, 0);
        EXPECT_EQ(value(db, "SELECT string_agg(id || ':' || coalesce(name, '-'), ',' ORDER BY id) FROM sales.customers"),
                  "1:Ada,2:tab\there,3:-");
    }
    ASSERT_EQ(dump({"-Fd", "-f", dir, "shop"}).status, 0);
    Outcome replaced = restore({"-l", dir});
    EXPECT_EQ(replaced.status, 0);
    EXPECT_NE(replaced.out.find("TABLE DATA public rows"), std::string::npos) << replaced.out;
    EXPECT_TRUE(files_starting("cut_dir.").empty());
    // A whole dump replaces it, ends with its end line, and leaves no other file; the file gets the usual mode.
    std::string name = "cut_whole.sql";
    write(name, "-- an earlier dump\n");
    Outcome whole = dump({"-t", "sales.customers", "-f", path(name), "shop"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string text = slurp_file(path(name));
    const std::string end = "--\n-- Corvex database dump complete\n--\n\n";
    ASSERT_GT(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    EXPECT_NE(text.find("COPY sales.customers"), std::string::npos);
    EXPECT_TRUE(files_starting(name + ".partial-").empty());
    EXPECT_EQ(fs::status(path(name)).permissions() & fs::perms::others_write, fs::perms::none);
    EXPECT_NE(fs::status(path(name)).permissions() & fs::perms::owner_read, fs::perms::none);
    // A name that is no regular file is written as it is; a write that fails there fails the dump.
    EXPECT_EQ(dump({"-t", "sales.customers", "-f", "/dev/null", "shop"}).status, 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    for (const char *format : {"-Fp", "-Fc", "-Ft"}) {
        Outcome full = dump({format, "-t", "fl", "-f", "/dev/full", "shop"});
        EXPECT_EQ(full.status, 1) << format;
        EXPECT_NE(full.err.find("could not write"), std::string::npos) << format << full.err;
    }
    // A dump that fails after opening its file leaves none either.
    Outcome failed = program(QX_DUMPALL_PATH, {"-f", path("cut_all.sql")}, "plain");
    EXPECT_EQ(failed.status, 1);
    EXPECT_FALSE(fs::exists(path("cut_all.sql")));
    EXPECT_TRUE(files_starting("cut_all.sql.partial-").empty());
}

TEST_F(DumpFiles, ArchivesAreReadFromStandardInputAndPipes)
{
    const std::string dump_program = QX_DUMP_PATH, restore_program = QX_RESTORE_PATH;
    auto shell = [&](const std::string &script) { return program("/bin/sh", {"-c", script}); };
    std::string custom = path("piped.dump"), tar = path("piped.tar");
    ASSERT_EQ(dump({"-Fc", "-f", custom, "shop"}).status, 0);
    ASSERT_EQ(dump({"-Ft", "-f", tar, "shop"}).status, 0);
    struct Case {
        const char *name;
        std::string script; // restores into the database named last
    };
    const Case cases[] = {
        {"custom_pipe", dump_program + " -Fc shop | " + restore_program + " -d piped_custom"},
        {"tar_pipe", dump_program + " -Ft shop | " + restore_program + " -d piped_tar"},
        {"dash", "cat " + custom + " | " + restore_program + " -d piped_dash -"},
        {"redirected", restore_program + " -d piped_redirected < " + tar},
        {"jobs", "cat " + custom + " | " + restore_program + " -j 4 -d piped_jobs"},
        {"single", "cat " + tar + " | " + restore_program + " -1 -d piped_single"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string db = c.script.substr(c.script.find(" -d ") + 4);
        db = db.substr(0, db.find(' '));
        create_db(db);
        Outcome r = shell(c.script);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(value(db, kContents), *expected_);
    }
    // A listing and a script from a pipe.
    Outcome listing = shell("cat " + custom + " | " + restore_program + " -l");
    ASSERT_EQ(listing.status, 0) << listing.err;
    EXPECT_NE(listing.out.find("TABLE DATA sales customers"), std::string::npos) << listing.out;
    Outcome script = shell("cat " + tar + " | " + restore_program + " -t customers");
    ASSERT_EQ(script.status, 0) << script.err;
    EXPECT_NE(script.out.find("COPY sales.customers (id, name) FROM stdin;\n1\tAda\n"), std::string::npos) << script.out;
    // "-" as the output file is standard output, to the restore and to the dump: the same text as with no
    // -f comes out there, and no file of that name is made where the program runs.
    const std::string in_scratch = "cd " + cluster_->root() + " && ";
    const std::string restore_script = restore_program + " -t customers " + tar;
    const std::string dump_script = dump_program + " -t sales.customers shop";
    const std::string dashed[][2] = {
        {restore_script, restore_program + " -f - -t customers " + tar},
        {restore_script, "cat " + tar + " | " + restore_program + " -t customers -f - -"},
        {dump_script, dump_program + " -f - -t sales.customers shop"},
    };
    for (const auto &[plain_run, dash_run] : dashed) {
        SCOPED_TRACE(dash_run);
        Outcome plain_out = shell(in_scratch + plain_run), dash_out = shell(in_scratch + dash_run);
        ASSERT_EQ(dash_out.status, 0) << dash_out.err;
        EXPECT_NE(dash_out.out.find("COPY sales.customers (id, name) FROM stdin;\n1\tAda\n"), std::string::npos)
            << dash_out.out;
        EXPECT_EQ(dash_out.out, plain_out.out);
        EXPECT_FALSE(fs::exists(path("-")));
    }

    // Damaged or cut on its way, with -1 or without: refused before anything is applied, naming standard input.
    std::string bytes = slurp_file(custom);
    std::string flipped = bytes;
    size_t at = find_or_fail(flipped, "CREATE TABLE sales.customers") + 20;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
    std::ofstream(path("piped_flipped.dump"), std::ios::binary | std::ios::trunc) << flipped;
    std::ofstream(path("piped_cut.dump"), std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
    for (const char *file : {"piped_flipped.dump", "piped_cut.dump"})
        for (const char *single : {"-1 ", ""}) {
            SCOPED_TRACE(std::string(file) + " " + single);
            std::string db = std::string("piped_bad_") + (single[0] != '\0' ? "single_" : "") + (file + 6);
            db = db.substr(0, db.find('.'));
            create_db(db);
            Outcome r = shell("cat " + path(file) + " | " + restore_program + " " + single + "-d " + db);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("archive \"(standard input)\" is "), std::string::npos) << r.err;
            EXPECT_EQ(user_relations(db), "0");
            EXPECT_EQ(value(db, "SELECT count(*) FROM qx_namespace WHERE nspname = 'sales'"), "0");
        }
    // A plain script is not an archive; an empty stream is none either.
    Outcome plain = shell(dump_program + " -t fl shop | " + restore_program + " -l");
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("is not an archive of qx_dump (a plain-text dump is restored with qxsh)"), std::string::npos)
        << plain.err;
    Outcome empty = shell(restore_program + " -l < /dev/null");
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("(standard input)"), std::string::npos) << empty.err;
    // Standard input that cannot be read, and a temporary directory ($TMPDIR) that is not there, are reported.
    Outcome unreadable = shell(restore_program + " -l 0>/dev/null");
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_NE(unreadable.err.find("could not read input file \"(standard input)\": Bad file descriptor"),
              std::string::npos)
        << unreadable.err;
    Outcome no_tmp = shell("cat " + custom + " | TMPDIR=" + path("no_such_dir") + " " + restore_program + " -l");
    EXPECT_EQ(no_tmp.status, 1);
    EXPECT_NE(no_tmp.err.find("could not create a temporary file for the archive read from (standard input): "
                              "No such file or directory"),
              std::string::npos)
        << no_tmp.err;
}

TEST_F(DumpFiles, RestoreFailsWheneverAStatementFailed)
{
    std::string file = path("status.dump");
    ASSERT_EQ(dump({"-Fc", "-f", file, "shop"}).status, 0);
    struct Case {
        const char *name, *in_the_way;
    };
    // The rows of a table, an index: each fails once; the rest is restored.
    const Case cases[] = {{"data", "CREATE SCHEMA sales; CREATE TABLE sales.customers (other text);"},
                          {"index", "CREATE SCHEMA sales; CREATE TABLE orders_total (x int);"}};
    for (const Case &c : cases)
        for (const char *jobs : {"1", "4"}) {
            SCOPED_TRACE(std::string(c.name) + " -j " + jobs);
            std::string db = std::string("status_") + c.name + jobs;
            create_db(db);
            ASSERT_EQ(sql(db, c.in_the_way).status, 0);
            Outcome r = restore({"-j", jobs, "-d", db, file});
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("errors ignored on restore:"), std::string::npos) << r.err;
            EXPECT_EQ(value(db, "SELECT count(*) FROM rows"), "5000");
        }
}

TEST_F(DumpFiles, SelectiveRestoresTakeWhatTheyNameIntoANewDatabase)
{
    std::string file = path("selective.dump");
    ASSERT_EQ(dump({"-Fc", "-f", file, "shop"}).status, 0);
    for (const char *jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        // -n: every object of the schema, with the data; the schema itself must be there.
        std::string db = std::string("sel_n") + jobs;
        create_db(db);
        ASSERT_EQ(sql(db, "CREATE SCHEMA sales;").status, 0);
        Outcome n = restore({"-j", jobs, "-n", "sales", "-d", db, file});
        ASSERT_EQ(n.status, 0) << n.err;
        EXPECT_EQ(value(db, "SELECT string_agg(relname, ',' ORDER BY relname) FROM qx_class c JOIN qx_namespace n "
                            "ON n.oid = c.relnamespace WHERE nspname = 'sales'"),
                  "customers,customers_pkey,orders,orders_pkey,orders_total");
        EXPECT_EQ(value(db, "SELECT count(*) FROM qx_constraint WHERE contype = 'f'"), "1");
        EXPECT_EQ(value(db, "SELECT count(*) FROM sales.orders"), "2");
        EXPECT_EQ(user_relations(db), "5");
        EXPECT_EQ(value(db, "SELECT count(*) FROM qx_description WHERE objoid >= 16384"), "4");
        // -t: the table and its rows, nothing else.
        db = std::string("sel_t") + jobs;
        create_db(db);
        ASSERT_EQ(sql(db, "CREATE SCHEMA sales;").status, 0);
        Outcome t = restore({"-j", jobs, "-t", "customers", "-d", db, file});
        ASSERT_EQ(t.status, 0) << t.err;
        EXPECT_EQ(user_relations(db), "1");
        EXPECT_EQ(value(db, "SELECT string_agg(id || ':' || coalesce(name, '-'), ',' ORDER BY id) FROM sales.customers"),
                  "1:Ada,2:tab\there,3:-");
        // With the comments on it and on its columns, and no other.
        EXPECT_EQ(value(db, "SELECT string_agg(d.objsubid || ':' || d.description, ',' ORDER BY d.objsubid) "
                            "FROM qx_description d WHERE d.objoid >= 16384"),
                  "0:who buys,2:what they are called");
        EXPECT_EQ(value(db, "SELECT count(*) FROM qx_description WHERE objoid = 'sales.customers'::regclass"), "2");
    }
}

TEST_F(DumpFiles, UnqualifiedTablePatternsFollowTheSessionsSearchPath)
{
    create_db("paths");
    ASSERT_EQ(sql("paths", "CREATE TABLE fl (a int); CREATE SCHEMA other; CREATE TABLE other.fl (b int);"
                           "CREATE TABLE other.fx (c int); CREATE TABLE other.gone (d int);")
                  .status,
              0);
    struct Case {
        const char *db;
        std::vector<std::string> args;
        std::vector<const char *> present, absent;
    };
    const Case cases[] = {
        // The default path: public.
        {"shop", {"-t", "fl"}, {"CREATE TABLE public.fl"}, {"other.fl", "sales."}},
        {"shop", {"-t", "f?"}, {"CREATE TABLE public.fl"}, {"other.f"}},
        {"shop", {"-t", "other.fl"}, {"CREATE TABLE other.fl"}, {"public.fl"}},
        {"shop", {"-T", "fl", "-T", "rows", "-n", "public"}, {}, {"public.fl", "public.rows"}},
        {"shop", {"-T", "fl", "-t", "*"}, {"CREATE TABLE public.rows"}, {"CREATE TABLE public.fl", "other."}},
        // A path that puts other first: its fl hides public's.
        {"paths", {"-t", "fl"}, {"CREATE TABLE other.fl"}, {"public.fl"}},
        {"paths", {"-t", "f*"}, {"CREATE TABLE other.fl", "CREATE TABLE other.fx"}, {"public.fl", "gone"}},
        {"paths", {"-T", "fl", "-n", "other"}, {"CREATE TABLE other.fx", "CREATE TABLE other.gone"}, {"other.fl"}},
        {"paths", {"-N", "other"}, {"CREATE TABLE public.fl"}, {"other."}},
    };
    ASSERT_EQ(sql("paths", "ALTER DATABASE paths SET search_path = other, public;").status, 0);
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-s", c.db});
        SCOPED_TRACE(std::string(c.db) + " " + c.args[0] + " " + c.args[1]);
        Outcome o = dump(args);
        ASSERT_EQ(o.status, 0) << o.err;
        for (const char *p : c.present)
            EXPECT_NE(o.out.find(p), std::string::npos) << p << o.out;
        for (const char *p : c.absent)
            EXPECT_EQ(o.out.find(p), std::string::npos) << p;
    }
    // A pattern that matches only a hidden table matches nothing.
    ASSERT_EQ(sql("paths", "CREATE TABLE public.fx (e int);").status, 0);
    Outcome hidden = dump({"-t", "fx", "-s", "paths"});
    ASSERT_EQ(hidden.status, 0) << hidden.err;
    EXPECT_NE(hidden.out.find("CREATE TABLE other.fx"), std::string::npos);
    EXPECT_EQ(hidden.out.find("public.fx"), std::string::npos);
    ASSERT_EQ(sql("paths", "ALTER DATABASE paths SET search_path = nowhere;").status, 0);
    Outcome none = dump({"-t", "fl", "paths"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no matching tables were found"), std::string::npos) << none.err;
    // So must a schema pattern; one that leaves out need not match anything.
    Outcome no_schema = dump({"-n", "nowhere", "paths"});
    EXPECT_EQ(no_schema.status, 1);
    EXPECT_NE(no_schema.err.find("no matching schemas were found"), std::string::npos) << no_schema.err;
    Outcome nothing_left_out = dump({"-N", "nowhere", "-T", "nothing", "-s", "paths"});
    ASSERT_EQ(nothing_left_out.status, 0) << nothing_left_out.err;
    EXPECT_NE(nothing_left_out.out.find("CREATE TABLE other.fl"), std::string::npos);
    EXPECT_NE(nothing_left_out.out.find("CREATE TABLE public.fl"), std::string::npos);
}

TEST_F(DumpFiles, NoOwnerLeavesEveryOwnerOut)
{
    std::string file = path("owners.dump");
    ASSERT_EQ(dump({"-Fc", "-C", "-f", file, "shop"}).status, 0);
    Outcome with = restore({"-C", file});
    ASSERT_EQ(with.status, 0) << with.err;
    EXPECT_NE(with.out.find("ALTER SCHEMA sales OWNER TO corvex;"), std::string::npos) << with.out;
    EXPECT_NE(with.out.find("ALTER DATABASE shop OWNER TO corvex;"), std::string::npos) << with.out;
    const std::vector<Outcome> without = {dump({"-O", "-C", "shop"}), restore({"-O", "-C", file}),
                                          program(QX_DUMPALL_PATH, {"-O"})};
    for (const Outcome &o : without) {
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find("CREATE SCHEMA sales;"), std::string::npos);
        for (const char *owner : {"AUTHORIZATION", "OWNER"})
            EXPECT_EQ(o.out.find(owner), std::string::npos) << owner << o.out;
    }
    // A restore with -O into a new database as one session: what it makes is that session's role's.
    create_db("owners_copy");
    ASSERT_EQ(restore({"-O", "-d", "owners_copy", file}).status, 0);
    EXPECT_EQ(value("owners_copy", "SELECT r.rolname FROM qx_namespace n JOIN qx_roles r ON r.oid = n.nspowner "
                                   "WHERE n.nspname = 'sales'"),
              "corvex");
}

TEST_F(DumpFiles, AnOrdinaryRoleDumpsWhatItMayRead)
{
    Outcome readable = program(QX_DUMP_PATH, {"-t", "sales.customers", "shop"}, "plain");
    ASSERT_EQ(readable.status, 0) << readable.err;
    EXPECT_NE(readable.out.find("CREATE TABLE sales.customers"), std::string::npos) << readable.out;
    EXPECT_NE(readable.out.find("COPY sales.customers (id, name) FROM stdin;\n1\tAda\n"), std::string::npos);
    // Its archive restores as the table was.
    std::string file = path("plain.dump");
    Outcome archived = program(QX_DUMP_PATH, {"-Fc", "-t", "sales.customers", "-f", file, "shop"}, "plain");
    ASSERT_EQ(archived.status, 0) << archived.err;
    create_db("plain_copy");
    ASSERT_EQ(sql("plain_copy", "CREATE SCHEMA sales;").status, 0);
    Outcome r = restore({"-d", "plain_copy", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(value("plain_copy", "SELECT string_agg(id || ':' || coalesce(name, '-'), ',' ORDER BY id) "
                                  "FROM sales.customers"),
              "1:Ada,2:tab\there,3:-");
    // A whole database it may read, user mappings included (another role's options stay hidden from it).
    create_db("theirs");
    ASSERT_EQ(sql("theirs", "CREATE ROLE stranger; CREATE TABLE mine (a int); INSERT INTO mine VALUES (5);"
                            "ALTER TABLE mine OWNER TO plain; CREATE FOREIGN DATA WRAPPER w; CREATE SERVER s "
                            "FOREIGN DATA WRAPPER w; CREATE USER MAPPING FOR plain SERVER s OPTIONS (user 'me');"
                            "CREATE USER MAPPING FOR stranger SERVER s OPTIONS (password 'hidden');")
                  .status,
              0);
    Outcome whole = program(QX_DUMP_PATH, {"theirs"}, "plain");
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.out.find("COPY public.mine (a) FROM stdin;\n5\n"), std::string::npos) << whole.out;
    EXPECT_NE(whole.out.find("CREATE USER MAPPING FOR plain SERVER s OPTIONS (\"user\" 'me');"), std::string::npos)
        << whole.out;
    EXPECT_NE(whole.out.find("CREATE USER MAPPING FOR stranger SERVER s;"), std::string::npos) << whole.out;
    EXPECT_EQ(whole.out.find("hidden"), std::string::npos);
    // A table it may not read is refused by the server, naming that table.
    Outcome refused = program(QX_DUMP_PATH, {"-t", "sales.orders", "shop"}, "plain");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("permission denied for relation orders"), std::string::npos) << refused.err;
}

// The address sanitizer's shadow memory and quarantine of freed blocks make a
// program's peak resident size grow with what it has allocated in all, so the
// bound holds for the plain build only; the archives' contents are checked in
// both.
#if defined(__SANITIZE_ADDRESS__)
#define DUMP_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DUMP_UNDER_ASAN 1
#endif
#endif
#ifdef DUMP_UNDER_ASAN
constexpr bool kMemoryBounded = false;
#else
constexpr bool kMemoryBounded = true;
#endif

TEST_F(DumpFiles, TarArchivesAreWrittenInBoundedMemory)
{
    // 48 MB of rows, several times what the dump may hold.
    ASSERT_EQ(sql("shop", "CREATE TABLE wide AS SELECT g AS id, repeat(md5(g::text), 24) AS t "
                          "FROM generate_series(1, 60000) g;").status,
              0);
    const long bound_kb = 24 * 1024;
    std::string file = path("wide.tar"), piped = path("wide_piped.tar");
    // Into a file, and through a pipe (which cannot seek back to a member's header).
    std::pair<int, long> to_file = peak_rss({QX_DUMP_PATH, "-Ft", "-t", "wide", "-f", file, "shop"});
    EXPECT_EQ(to_file.first, 0);
    if (kMemoryBounded) {
        EXPECT_LT(to_file.second, bound_kb);
    }
    std::pair<int, long> to_pipe =
        peak_rss({"/bin/sh", "-c", std::string(QX_DUMP_PATH) + " -Ft -t wide shop | cat > " + piped});
    EXPECT_EQ(to_pipe.first, 0);
    if (kMemoryBounded) {
        EXPECT_LT(to_pipe.second, bound_kb);
    }
    EXPECT_EQ(slurp_file(file).size(), slurp_file(piped).size());
    for (const std::string &archive : {file, piped}) {
        SCOPED_TRACE(archive);
        ASSERT_EQ(value("shop", "SELECT count(*) FROM qx_database WHERE datname = 'wide_copy'"), "0");
        create_db("wide_copy");
        Outcome r = restore({"-d", "wide_copy", archive});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(value("wide_copy", "SELECT md5(string_agg(t, ',' ORDER BY id)) FROM wide"),
                  value("shop", "SELECT md5(string_agg(t, ',' ORDER BY id)) FROM wide"));
        Outcome dropped = cluster_->qxsh({"-X", "-q", "-d", "corvex", "-c", "DROP DATABASE wide_copy"});
        ASSERT_EQ(dropped.status, 0) << dropped.err;
    }
    ASSERT_EQ(sql("shop", "DROP TABLE wide;").status, 0);
}

// A stand-in server that reports a version and fails every query: the programs either refuse its version or go on.
TEST(DumpServerVersion, ANewerMajorVersionIsRefused)
{
    struct Case {
        const char *version;
        bool refused;
        const char *shown; // the major version the refusal names
    };
    const Case cases[] = {{"9.1.9", false, ""}, {"9.2.0", false, ""},    {"9.2.4", false, ""}, {"9.2.99", false, ""},
                          {"9.3.0", true, "9.3"}, {"9.3.12", true, "9.3"}, {"10.0", true, "10.0"}};
    ScratchDir scratch;
    for (const char *prog : {QX_DUMP_PATH, QX_DUMPALL_PATH})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(prog) + " " + c.version);
            fake::Server::Options o;
            o.params["server_version"] = c.version;
            o.on_query = [](const std::string &, fake::Server &) {
                return fake::error_response("ERROR", "42501", "stand-in server") + fake::ready('I');
            };
            fake::Server server(o);
            chmod(server.dir().c_str(), 0755);
            chmod((server.dir() + "/.s.QXSQL." + std::to_string(server.port())).c_str(), 0777);
            std::vector<std::string> argv{prog, "-s"};
            if (prog == std::string(QX_DUMP_PATH))
                argv.push_back("db");
            Outcome r = run_program(argv, scratch.path(),
                                    {"QXHOST=" + server.dir(), "QXPORT=" + std::to_string(server.port()), "QXUSER=tester"});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err.find("aborting because of server version mismatch") != std::string::npos, c.refused) << r.err;
            EXPECT_EQ(r.err.find("stand-in server") != std::string::npos, !c.refused) << r.err;
            if (c.refused) {
                EXPECT_NE(r.err.find(std::string("server version: ") + c.shown + "; " +
                                     fs::path(prog).filename().string() + " version: 9.2"),
                          std::string::npos)
                    << r.err;
            }
        }
}

} // namespace
