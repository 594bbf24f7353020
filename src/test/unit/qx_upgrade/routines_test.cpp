// The tool's routines called directly: quoting, the program runner and its
// command-length limit, the control-data reader and comparison, the
// relation maps and the tablespace rule, and the commit-log and counter
// carry-over on scratch directories. Routines that end the tool run in a
// child process whose standard output is read back.
#include "qx_upgrade/upgrade_fixtures.h"

#include "qx_upgrade.h"

#include <gtest/gtest.h>

namespace {

using namespace upgrade_test;

// The result is wrapped in double quotes even when the name would not need them, so a plain name
// comes out quoted too. A quote inside is doubled, which turns the three characters a"b into
// "a""b". The empty name gives a pair of quotes rather than nothing, so it still occupies its
// place in a statement.
TEST(QxUpgradeRoutines, QuoteIdentifierAlwaysQuotes)
{
    EXPECT_EQ(quote_identifier("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(quote_identifier(""), "\"\"");
    EXPECT_EQ(quote_identifier("plain"), "\"plain\"");
}

// A value goes between single quotes, and each quote or backslash inside it gets a backslash in
// front. In the last case both inner quotes come out escaped, so the text after the first one
// stays part of the value and is not parsed as a separate host setting.
TEST(QxUpgradeRoutines, ConnectionStringValuesCannotAddKeys)
{
    EXPECT_EQ(conn_string_value("it's"), "'it\\'s'");
    EXPECT_EQ(conn_string_value("a\\b"), "'a\\\\b'");
    EXPECT_EQ(conn_string_value("x' host='evil"), "'x\\' host=\\'evil'");
}

TEST(QxUpgradeRoutines, StatusLinesArePaddedToColumnSixty)
{
    StandIns s;
    Outcome o = in_child(s.root(), [] {
        // The title is 25 characters, so 35 blanks follow it and the result word starts right
        // after column 60. The line stays open until check_ok() writes "ok" and the newline.
        prep_status("Checking cluster versions");
        check_ok();
        // A title that brings its own newline gets no padding: the next output starts directly on
        // the following line.
        prep_status("A title that ends its line\n");
        // Verbose messages are dropped while log_opts.verbose is off. The same kind of message is
        // printed once the flag is set, so "not shown" must be missing from the output and "shown"
        // present.
        qx_log(QX_VERBOSE, "not shown\n");
        log_opts.verbose = true;
        qx_log(QX_VERBOSE, "shown\n");
    }, true);
    EXPECT_EQ(o.out, "Checking cluster versions                                   ok\nA title that ends its line\nshown\n");
}

// A message ending in a carriage return lets the next one overwrite it on a terminal, but in a log
// the two would run together. The log therefore gets an extra newline after "progress 1\r", while
// standard output gets the bytes unchanged. The verbose message reaches neither place here,
// because the verbose flag is off.
TEST(QxUpgradeRoutines, TheInternalLogGetsANewlineAfterACarriageReturn)
{
    StandIns s;
    Outcome o = in_child(s.root(), [] {
        log_opts.internal_log = fopen_priv("internal", "a");
        qx_log(QX_REPORT, "progress 1\r");
        qx_log(QX_VERBOSE, "hidden\n");
        qx_log(QX_WARNING, "warned\n");
    }, true);
    EXPECT_EQ(o.out, "progress 1\rwarned\n");
    EXPECT_EQ(slurp(s.root() + "/internal"), "progress 1\r\nwarned\n");
}

TEST(QxUpgradeRoutines, AFailedProgramNamesItsLog)
{
    StandIns s;
    // The script writes its reason to standard output and then exits with 2, so the test can see
    // both where the output goes and how a nonzero exit is handled.
    write_file(s.root() + "/fails", "#!/bin/sh\necho 'the reason'\nexit 2\n", 0755);
    const std::string prog = s.root() + "/fails";
    Outcome o = in_child(s.root(), [&] {
        prep_status("Running a program");
        // The second argument decides what a failure does. With true the tool ends here:
        // "*failure*" completes the open status line, the hint follows, and the child exits with 1
        // rather than the program's own 2.
        exec_prog(UTILITY_LOG_FILE, true, {prog});
    }, true);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "Running a program                                           *failure*\n"
                     "\nConsult the last few lines of \"qx_upgrade_utility.log\" for\n"
                     "the probable cause of the failure.\nFailure, exiting\n");
    // The command line is written to the log ahead of the program's own output, and the
    // redirection appends, so neither replaces the other. The text also shows that the program
    // name is put in double quotes and that standard error goes to the same log.
    EXPECT_EQ(slurp(s.root() + "/qx_upgrade_utility.log"),
              "command: \"" + prog + "\" >> \"qx_upgrade_utility.log\" 2>&1\nthe reason\n");

    // Without exit on error the hint is a report and the caller goes on.
    o = in_child(s.root(), [&] {
        // With false the failure comes back as a return value, printed here as 0. The output then
        // lacks the "Failure, exiting" line and the child ends with status 0.
        bool ok = exec_prog(SERVER_LOG_FILE, false, {prog, "arg"});
        printf("returned %d\n", ok);
    }, true);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "*failure*\nConsult the last few lines of \"qx_upgrade_server.log\" for\n"
                     "the probable cause of the failure.\nreturned 0\n");
}

TEST(QxUpgradeRoutines, CommandsUpToTheLimitRun)
{
    StandIns s;
    write_file(s.root() + "/ok", "#!/bin/sh\necho ran\n", 0755);
    const std::string prog = s.root() + "/ok";
    // The text of the command with its redirection must stay below 2048 bytes.
    auto command_of_length = [&](size_t total) {
        // The fixed text is measured with a one-character argument, which the run of x's then
        // replaces; hence the + 1. If the fixed text took 100 bytes, a total of 2047 would need
        // 1948 x's: 1947 more than the one already counted. The total must not be smaller than the
        // fixed text, since the subtraction is unsigned and would wrap.
        std::string fixed = command_text({prog, "x"}) + " >> \"" UTILITY_LOG_FILE "\" 2>&1";
        return std::vector<std::string>{prog, std::string(total - fixed.size() + 1, 'x')};
    };
    std::vector<std::string> at_limit = command_of_length(2047), past = command_of_length(2048);
    // Checks the helper itself before its result is used. If the quoting of arguments or the form
    // of the redirection changed, the cases below could miss the boundary by a few bytes and still
    // pass.
    ASSERT_EQ(command_text(at_limit).size() + strlen(" >> \"" UTILITY_LOG_FILE "\" 2>&1"), 2047u);
    // At 2047 bytes the command is accepted. The returned 1 reports success, and the text "ran" in
    // the log shows that the script was really started.
    Outcome o = in_child(s.root(), [&] { printf("%d\n", exec_prog(UTILITY_LOG_FILE, true, at_limit)); }, true);
    EXPECT_EQ(o.out, "1\n");
    EXPECT_NE(slurp(s.root() + "/qx_upgrade_utility.log").find("ran\n"), std::string::npos);
    // One byte more is refused. The message comes from the tool itself, and it ends with status 1
    // instead of running a shortened command.
    o = in_child(s.root(), [&] { exec_prog(UTILITY_LOG_FILE, true, past); }, true);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "\ncommand too long\nFailure, exiting\n");
    // Too long already without the redirection.
    o = in_child(s.root(), [&] { exec_prog(UTILITY_LOG_FILE, true, {prog, std::string(2100, 'y')}); }, true);
    EXPECT_EQ(o.out, "\ncommand too long\nFailure, exiting\n");
}

TEST(QxUpgradeRoutines, ReportFilesAreOwnerOnlyAndNeverFollowALink)
{
    StandIns s;
    const std::string path = s.root() + "/report.txt";
    // The file exists beforehand with mode 0644 and some content. This covers the case where
    // creation permissions alone would not help, since they have no effect on a file that is
    // already there.
    write_file(path, "old", 0644);
    FILE *f = fopen_priv(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode. What remains must be read and write for the
    // owner, and size 0 shows that mode "w" emptied the old content.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    const std::string link = s.root() + "/link.txt";
    // The link's target does not exist, so an ordinary open for appending would create it.
    // fopen_priv must return null with ELOOP in errno, and the last check confirms that nothing
    // appeared at the target.
    fs::create_symlink(s.root() + "/target", link);
    EXPECT_EQ(fopen_priv(link.c_str(), "a"), nullptr);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(fs::exists(s.root() + "/target"));
}

// Reads a stand-in listing into the old cluster's values.
Outcome read_listing(StandIns &s, const std::string &listing, bool live_check, uint32 version,
                     const std::function<void()> &after)
{
    std::string bin = s.make_bin("bin");
    std::string data = s.make_data("data", "9.2", listing);
    // The directories are prepared in the parent, but old_cluster is filled in the child. Those
    // settings and the values read from the listing end with the child, so one call leaves nothing
    // behind for the next.
    return in_child(s.root(), [&] {
        old_cluster.bin_dir = bin;
        old_cluster.data_dir = data;
        old_cluster.server_version = version;
        get_control_data(&old_cluster, live_check);
        // Reached only when get_control_data returns. If required values are missing the child
        // ends first, and whatever this callback would print is absent from the output.
        after();
    }, true);
}

TEST(QxUpgradeRoutines, ControlDataValues)
{
    StandIns s;
    Outcome o = read_listing(s, good_listing(), false, 90200, [] {
        const ClusterControlValues &c = old_cluster.control;
        // One line holds all the values in a fixed order, so a single comparison covers the whole
        // structure. A value stored in the wrong field shows up at the wrong position; the two
        // flags at the end print as 0 or 1.
        printf("%u %u %u %u %u %u %u %u %u %u %u %u %u %u %u %d %d\n", c.control_version, c.catalog_version,
               c.first_log_id, c.first_log_segment, c.timeline, c.next_xid, c.next_oid, c.max_align, c.block_size,
               c.segment_blocks, c.wal_block_size, c.wal_segment_size, c.max_identifier_len, c.max_index_columns,
               c.toast_chunk_max, c.integer_datetimes, c.float8_by_value);
    });
    EXPECT_EQ(o.out, "922 201204301 0 2 1 355 11785 8 8192 131072 8192 16777216 64 32 1996 1 1\n");

    // The transaction ID may be printed with a prefix and a slash or on its own. Only the part
    // after the slash is kept: 0/1234 and 1234 both give 1234, and 7/99 gives 99.
    struct Case {
        std::string line;
        std::string expected;
    } cases[] = {
        {"Latest checkpoint's NextXID:          0/1234", "1234"},
        {"Latest checkpoint's NextXID:          1234", "1234"},
        {"Latest checkpoint's NextXID:          7/99", "99"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Each case gets its own root directory, so it cannot read the listing of the case before
        // it.
        StandIns t;
        o = read_listing(t, listing_with("Latest checkpoint's NextXID:", c.line), false, 90200,
                         [] { printf("%u\n", old_cluster.control.next_xid); });
        EXPECT_EQ(o.out, c.expected + "\n");
    }

    // Passing by reference and floating-point date/time storage.
    StandIns u;
    o = read_listing(u,
                     listing_with("Float8 argument passing:", "Float8 argument passing:              by reference"),
                     false, 90200, [] { printf("%d\n", old_cluster.control.float8_by_value); });
    EXPECT_EQ(o.out, "0\n");
}

TEST(QxUpgradeRoutines, ListingsOfOlderVersionsAndLiveChecks)
{
    // An 8.3 listing has no float8 line, and carries the locale.
    std::string listing83 = listing_with("Float8 argument passing:", "LC_COLLATE:                           en_US.UTF-8");
    // The collation line took the place of the float8 line, and the character type line is added
    // at the end. With version 80300 the reader accepts the missing float8 line and leaves the
    // flag at 0, where the full 9.2 listing gives 1.
    listing83 += "LC_CTYPE:                             C\n";
    StandIns s;
    Outcome o = read_listing(s, listing83, false, 80300, [] {
        printf("[%s] [%s] %d\n", old_cluster.control.lc_collate.c_str(), old_cluster.control.lc_ctype.c_str(),
               old_cluster.control.float8_by_value);
    });
    EXPECT_EQ(o.out, "[en_US.UTF-8] [C] 0\n");

    // A live check reads qx_controldata, which prints no "after reset" lines.
    std::string live = good_listing();
    // Cutting at the first "qx_control version" removes the lines in front of it, which include
    // the two "after reset" values. If the text were not found, substr would throw, so a changed
    // listing cannot pass unnoticed.
    live = live.substr(live.find("qx_control version"));
    StandIns t;
    o = read_listing(t, live, true, 90200, [] { printf("read\n"); });
    EXPECT_EQ(o.out, "read\n");
    // The programs in the fixture's bin directory record their arguments in the file calls.
    // Finding the data directory there shows that it was handed to the program that was run.
    EXPECT_NE(slurp(t.root() + "/bin/calls").find(t.root() + "/data"), std::string::npos);
    StandIns u;
    // The same shortened listing without a live check. Now the two "after reset" values are
    // required, and both missing items are named before the tool ends, not just the first one.
    o = read_listing(u, live, false, 90200, [] {});
    EXPECT_EQ(o.out, "Some required control information is missing;  cannot find:\n"
                     "  first log file ID after reset\n  first log file segment after reset\n"
                     "\nCannot continue without required control information, terminating\nFailure, exiting\n");
}

TEST(QxUpgradeRoutines, TheListingIsReadInTheCLocale)
{
    StandIns s;
    std::string bin = s.make_bin("bin");
    // This replacement prints its own locale variables ahead of the listing. It takes the data
    // directory from its second argument, so the order of arguments used by the caller matters
    // here.
    write_file(bin + "/qx_resetxlog", "#!/bin/sh\nenv | grep -E '^(LC_|LANG)' | sort\ncat \"$2/listing\"\n", 0755);
    std::string data = s.make_data("data");
    Outcome o = in_child(s.root(), [&] {
        // LC_ALL overrides LC_MESSAGES, so setting LC_MESSAGES to C is not enough while LC_ALL is
        // present; LC_ALL has to be absent when the program runs. LC_MESSAGES starts out unset to
        // test that this state is restored as well.
        setenv("LC_ALL", "de_DE.UTF-8", 1);
        setenv("LANG", "de_DE.UTF-8", 1);
        unsetenv("LC_MESSAGES");
        // Verbose mode echoes the lines read from the program, which brings its environment into
        // the output that the test can see.
        log_opts.verbose = true;
        old_cluster.bin_dir = bin;
        old_cluster.data_dir = data;
        old_cluster.server_version = 90200;
        get_control_data(&old_cluster, false);
        printf("after: %s %s %s\n", getenv("LC_ALL"), getenv("LANG"), getenv("LC_MESSAGES") ? "set" : "unset");
    }, true);
    // rfind with position 0 tests for a prefix. LC_MESSAGES=C must be the first line and the
    // listing must follow at once, so neither LC_ALL nor LANG was passed on to the program.
    EXPECT_EQ(o.out.rfind("LC_MESSAGES=C\nqx_control values:\n", 0), 0u) << o.out;
    // The caller's own values are back after the call, and LC_MESSAGES is unset again rather than
    // left empty or at C.
    EXPECT_NE(o.out.find("after: de_DE.UTF-8 de_DE.UTF-8 unset\n"), std::string::npos) << o.out;
}

TEST(QxUpgradeRoutines, GeometryMustMatch)
{
    ClusterControlValues base;
    base.max_align = 8;
    base.block_size = 8192;
    base.segment_blocks = 131072;
    base.wal_block_size = 8192;
    base.wal_segment_size = 16777216;
    base.max_identifier_len = 64;
    base.max_index_columns = 32;
    base.toast_chunk_max = 1996;
    base.integer_datetimes = true;
    base.float8_by_value = true;
    StandIns s;

    ClusterControlValues other = base;
    other.float8_by_value = false;
    Outcome o = in_child(s.root(), [&] { check_control_data(&base, &other); }, true);
    EXPECT_EQ(o.status, 0) << "float8 passing is checked elsewhere";

    struct Case {
        // A pointer to member lets one loop body change one field at a time, so each message is
        // tied to exactly one difference.
        uint32 ClusterControlValues::*field;
        const char *what;
    } cases[] = {
        {&ClusterControlValues::max_align, "alignments"},
        {&ClusterControlValues::block_size, "block sizes"},
        {&ClusterControlValues::segment_blocks, "maximum relation segement sizes"},
        {&ClusterControlValues::wal_block_size, "WAL block sizes"},
        {&ClusterControlValues::wal_segment_size, "WAL segment sizes"},
        {&ClusterControlValues::max_identifier_len, "maximum identifier lengths"},
        {&ClusterControlValues::max_index_columns, "maximum indexed columns"},
        {&ClusterControlValues::toast_chunk_max, "maximum TOAST chunk sizes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string expected =
            std::string("\nold and new qx_controldata ") + c.what + " are invalid or do not match\nFailure, exiting\n";
        ClusterControlValues differs = base;
        differs.*c.field += 1;
        o = in_child(s.root(), [&] { check_control_data(&base, &differs); }, true);
        EXPECT_EQ(o.out, expected);
        ClusterControlValues zero = base;
        // Here both sides hold the same zero. A test for equality alone would accept that, but
        // zero counts as invalid, so the same message is expected as for a real mismatch.
        zero.*c.field = 0;
        o = in_child(s.root(), [&] { check_control_data(&zero, &zero); }, true);
        EXPECT_EQ(o.out, expected);
    }
}

TEST(QxUpgradeRoutines, LocaleComparisonIgnoresCase)
{
    StandIns s;
    ClusterControlValues a, b;
    a.have_lc_collate = a.have_lc_ctype = b.have_lc_collate = b.have_lc_ctype = true;
    a.lc_collate = "en_US.UTF-8";
    b.lc_collate = "en_us.utf-8";
    a.lc_ctype = b.lc_ctype = "C";
    a.encoding = "UTF8";
    b.encoding = "utf8";
    Outcome o = in_child(s.root(), [&] { check_locale_and_encoding(&a, &b); }, true);
    EXPECT_EQ(o.status, 0) << o.out;
    // Only the case of letters is ignored. C and POSIX name the same locale by standard, yet they
    // are compared as names and do not match.
    b.lc_ctype = "POSIX";
    o = in_child(s.root(), [&] { check_locale_and_encoding(&a, &b); }, true);
    EXPECT_EQ(o.out, "\nold and new cluster lc_ctype values do not match\nFailure, exiting\n");
    b.lc_ctype = "C";
    b.encoding = "LATIN1";
    o = in_child(s.root(), [&] { check_locale_and_encoding(&a, &b); }, true);
    EXPECT_EQ(o.out, "\nold and new cluster encoding values do not match\nFailure, exiting\n");
    // An old listing without the line cannot be shown to match.
    b.encoding = "UTF8";
    // Both collation strings are now empty and therefore equal, so the refusal must come from the
    // flag that says whether a value was read.
    a.have_lc_collate = false;
    a.lc_collate.clear();
    b.lc_collate.clear();
    o = in_child(s.root(), [&] { check_locale_and_encoding(&a, &b); }, true);
    EXPECT_EQ(o.out, "\nold and new cluster lc_collate values do not match\nFailure, exiting\n");
}

DatabaseEntry database(Oid oid, const std::string &name, const std::vector<RelationEntry> &rels,
                       const std::string &location = "")
{
    DatabaseEntry db;
    db.oid = oid;
    db.name = name;
    db.tablespace_location = location;
    db.relations = rels;
    return db;
}

// An empty location puts the file in base/<database OID> under the data directory; otherwise the
// tablespace path is used. The file number is given apart from the OID because the two can differ,
// as with OID 16384 stored in file 17000 in the new cluster.
RelationEntry relation(Oid oid, const std::string &schema, const std::string &name, Oid node,
                       const std::string &location = "")
{
    RelationEntry r;
    r.oid = oid;
    r.schema_name = schema;
    r.name = name;
    r.file_node = node;
    r.tablespace_location = location;
    return r;
}

TEST(QxUpgradeRoutines, RelationMaps)
{
    StandIns s;
    Outcome o = in_child(s.root(), [] {
        old_cluster.server_version = new_cluster.server_version = 90200;
        old_cluster.tablespace_subdir = "/QX_9.2_1";
        new_cluster.tablespace_subdir = "/QX_9.2_2";
        // Each side of a mapping uses its own database OID, file number and tablespace suffix. For
        // u the old directory is "/ts" + "/QX_9.2_1" + "/16400" and the new one "/ts2" +
        // "/QX_9.2_2" + "/16500", so a mix-up of old and new values shows in the output.
        DatabaseEntry old_db = database(16400, "d", {relation(16384, "public", "t", 16384),
                                                     relation(16390, "public", "u", 16390, "/ts")});
        DatabaseEntry new_db = database(16500, "d", {relation(16384, "public", "t", 17000),
                                                     relation(16390, "public", "u", 17001, "/ts2")});
        for (const RelFileMapping &m : gen_db_file_maps(old_db, new_db, "/old", "/new"))
            printf("%s.%s %s %u -> %s %u\n", m.schema_name.c_str(), m.rel_name.c_str(), m.old_directory.c_str(),
                   m.old_file_node, m.new_directory.c_str(), m.new_file_node);
    }, true);
    EXPECT_EQ(o.out, "public.t /old/base/16400 16384 -> /new/base/16500 17000\n"
                     "public.u /ts/QX_9.2_1/16400 16390 -> /ts2/QX_9.2_2/16500 17001\n");

    struct Case {
        const char *name;
        int old_major;
        std::vector<RelationEntry> old_rels, new_rels;
        std::string expected;
    } cases[] = {
        {"one relation more in the new list", 902, {relation(16384, "public", "t", 1)},
         {relation(16384, "public", "t", 1), relation(16385, "public", "t2", 2)},
         "\nold and new databases \"d\" have a different number of relations\nFailure, exiting\n"},
        {"different OIDs", 902, {relation(16384, "public", "t", 1)}, {relation(16385, "public", "t", 1)},
         "\nMismatch of relation OID in database \"d\": old OID 16384, new OID 16385\nFailure, exiting\n"},
        {"different names", 902, {relation(16384, "public", "t", 1)}, {relation(16384, "public", "v", 1)},
         "\nMismatch of relation names in database \"d\": old name \"public.t\", new name \"public.v\"\n"
         "Failure, exiting\n"},
        {"renamed TOAST table from 9.2", 902, {relation(16384, "qx_toast", "qx_toast_1", 1)},
         {relation(16384, "qx_toast", "qx_toast_2", 1)},
         "\nMismatch of relation names in database \"d\": old name \"qx_toast.qx_toast_1\", new name "
         "\"qx_toast.qx_toast_2\"\nFailure, exiting\n"},
        {"renamed TOAST table from 8.3 pairs by OID", 803, {relation(16384, "qx_toast", "qx_toast_1", 1)},
         {relation(16384, "qx_toast", "qx_toast_2", 1)}, "paired 1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        o = in_child(s.root(), [&] {
            // 902 becomes 90200 and 803 becomes 80300. The version decides the last two cases: the
            // same renamed TOAST table is an error from 9.2 but is accepted from 8.3, where the
            // equal OID is enough.
            old_cluster.server_version = uint32(c.old_major * 100);
            std::vector<RelFileMapping> maps =
                gen_db_file_maps(database(1, "d", c.old_rels), database(2, "d", c.new_rels), "/o", "/n");
            // Printed only if the maps were built. In the other cases the tool has ended by then,
            // so their expected text has no "paired" line.
            printf("paired %zu\n", maps.size());
        }, true);
        EXPECT_EQ(o.out, c.expected);
    }
}

TEST(QxUpgradeRoutines, TablespaceSuffixes)
{
    StandIns s;
    Outcome o = in_child(s.root(), [] {
        old_cluster.server_version = 90200;
        old_cluster.version_text = "9.2";
        old_cluster.control.catalog_version = 201204301;
        // Copying the whole structure gives both clusters the same version text and catalog
        // version, and so the same suffix. In a shared tablespace their directories would then
        // coincide.
        new_cluster = old_cluster;
        set_tablespace_directory_suffix(&old_cluster);
        set_tablespace_directory_suffix(&new_cluster);
        printf("%s\n", old_cluster.tablespace_subdir.c_str());
        check_tablespace_suffixes();
        printf("passes without tablespaces\n");
        // The suffixes are unchanged since the first check; having a tablespace is what turns the
        // equal suffixes into an error.
        os_info.tablespaces = {"/srv/ts"};
        check_tablespace_suffixes();
    }, true);
    EXPECT_EQ(o.out, "/QX_9.2_201204301\npasses without tablespaces\n\nCannot upgrade to/from the same system "
                     "catalog version when\nusing tablespaces.\nFailure, exiting\n");
    o = in_child(s.root(), [] {
        // Version 80400 gets an empty suffix, so paths built from it lead straight to the
        // tablespace location.
        old_cluster.server_version = 80400;
        set_tablespace_directory_suffix(&old_cluster);
        printf("[%s]\n", old_cluster.tablespace_subdir.c_str());
    }, true);
    EXPECT_EQ(o.out, "[]\n");
}

TEST(QxUpgradeRoutines, CommitLogAndCountersCarryOver)
{
    StandIns s;
    std::string bin = s.make_bin("bin");
    std::string old_data = s.make_data("old"), new_data = s.make_data("new");
    write_file(old_data + "/qx_clog/0000", "old commit log");
    write_file(new_data + "/qx_clog/0000", "new commit log");
    // This file has no counterpart in the old cluster. It must be gone afterwards, which shows
    // that the new directory is emptied before the copy and not merged with it.
    write_file(new_data + "/qx_clog/0001", "only new");
    Outcome o = in_child(s.root(), [&] {
        old_cluster.data_dir = old_data;
        new_cluster.data_dir = new_data;
        new_cluster.bin_dir = bin;
        old_cluster.control.next_xid = 1234;
        old_cluster.control.timeline = 3;
        old_cluster.control.first_log_id = 0;
        old_cluster.control.first_log_segment = 7;
        old_cluster.control.next_oid = 40000;
        copy_clog_xlog_xid();
        set_next_oid();
    }, true);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out, "Deleting files from new qx_clog                             ok\n"
                     "Copying old qx_clog to new server                           ok\n"
                     "Setting next transaction ID for new cluster                 ok\n"
                     "Resetting WAL archives                                      ok\n"
                     "Setting next OID for new cluster                            ok\n");
    EXPECT_EQ(slurp(new_data + "/qx_clog/0000"), "old commit log");
    EXPECT_FALSE(fs::exists(new_data + "/qx_clog/0001"));
    // The recorded calls check both the arguments and their order. The -l value joins timeline 3,
    // log ID 0 and segment 7. All the calls name the new data directory, so the old cluster's
    // counters are applied to the new one.
    EXPECT_EQ(slurp(bin + "/calls"), "-f -x 1234 " + new_data + "\n-l 3,0,7 " + new_data + "\n-o 40000 " + new_data + "\n");
}

TEST(QxUpgradeRoutines, LinkModeRenamesTheOldControlFile)
{
    StandIns s;
    std::string old_data = s.make_data("old");
    write_file(old_data + "/global/qx_control", "control");
    Outcome o = in_child(s.root(), [&] {
        old_cluster.data_dir = old_data;
        disable_old_cluster();
        // The second call finds the control file already renamed, so it fails and ends the tool
        // with status 1. One run thus yields both the hint printed by the successful rename and
        // the error text of the failed one.
        disable_old_cluster();
    }, true);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("the \".old\" suffix from " + old_data + "/global/qx_control.old.\n"), std::string::npos);
    EXPECT_NE(o.out.find("Unable to rename " + old_data + "/global/qx_control to " + old_data +
                         "/global/qx_control.old.\n"),
              std::string::npos)
        << o.out;
    EXPECT_FALSE(fs::exists(old_data + "/global/qx_control"));
    EXPECT_EQ(slurp(old_data + "/global/qx_control.old"), "control");
}

} // namespace
