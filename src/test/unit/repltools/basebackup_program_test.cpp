// qx_basebackup as a user runs it: its command line, and whole backups
// from a scripted sender that plays the server's side of IDENTIFY_SYSTEM,
// BASE_BACKUP (its four results and one tar stream per tablespace) and, for
// the stream method, START_REPLICATION on the child's own connection.
#include "repltools/tools.h"
#include "support/scripted_sender.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <regex>

namespace {

using repltools::err_matches;
using repltools::exists;
using repltools::file_size;
using repltools::Outcome;
using repltools::OwnedScratch;
using repltools::run;
using repltools::SegSize;
using repltools::slurp;
using scripted_sender::ConcurrentSender;
using scripted_sender::FakeConn;

const char *const TryLine = "Try \"qx_basebackup --help\" for more information.\n";

struct CliCase {
    std::vector<std::string> args;
    int status;
    std::string out, err; // err: the exact text; out: a part of it
};

// The cases share one scratch directory and one target path, and no server is started for them. A
// refusal therefore has to come from the options alone, and a target left behind by one case would
// also fail the check of the cases after it.
TEST(BaseBackupCliTest, OptionsAndTheirRefusals)
{
    OwnedScratch s;
    std::string target = s.path() + "/t";
    std::vector<CliCase> cases = {
        {{"-V"}, 0, "qx_basebackup (Corvex) 9.2.0\n", ""},
        {{"--version"}, 0, "qx_basebackup (Corvex) 9.2.0\n", ""},
        {{"--help"}, 0, "qx_basebackup takes a base backup of a running Corvex server.\n\n", ""},
        {{"-F", "t", "-X", "stream", "-D", target}, 1, "",
         std::string("qx_basebackup: wal streaming can only be used in plain mode\n") + TryLine},
        {{"-Z", "0", "-D", target}, 1, "", "qx_basebackup: invalid compression level \"0\"\n"},
        {{"-Z", "10", "-D", target}, 1, "", "qx_basebackup: invalid compression level \"10\"\n"},
        {{"-x", "-X", "fetch", "-D", target}, 1, "", "qx_basebackup: cannot specify both --xlog and --xlog-method\n"},
        {{"-X", "fetch", "-x", "-D", target}, 1, "", "qx_basebackup: cannot specify both --xlog and --xlog-method\n"},
        {{"-X", "s", "-X", "s", "-D", target}, 1, "", "qx_basebackup: cannot specify both --xlog and --xlog-method\n"},
        {{"-X", "push", "-D", target}, 1, "",
         "qx_basebackup: invalid xlog-method option \"push\", must be \"fetch\" or \"stream\"\n"},
        {{"-c", "slow", "-D", target}, 1, "",
         "qx_basebackup: invalid checkpoint argument \"slow\", must be \"fast\" or \"spread\"\n"},
        {{"-F", "x", "-D", target}, 1, "",
         "qx_basebackup: invalid output format \"x\", must be \"plain\" or \"tar\"\n"},
        {{"-s", "-1", "-D", target}, 1, "", "qx_basebackup: invalid status interval \"-1\"\n"},
        {{"-z", "-D", target}, 1, "", std::string("qx_basebackup: only tar mode backups can be compressed\n") + TryLine},
        {{}, 1, "", std::string("qx_basebackup: no target directory specified\n") + TryLine},
        {{"-D", target, "extra"}, 1, "",
         std::string("qx_basebackup: too many command-line arguments (first is \"extra\")\n") + TryLine},
        {{"-q"}, 1, "", std::string("invalid option -- \'q\'\n") + TryLine},
    };
    for (const CliCase &k : cases) {
        Outcome o = run("qx_basebackup", k.args, s.path());
        // The arguments joined by blanks, so that a failed check in this loop shows which command
        // line it belongs to.
        std::string shown;
        for (const std::string &a : k.args)
            shown += a + " ";
        EXPECT_EQ(o.status, k.status) << shown << o.err;
        EXPECT_TRUE(err_matches(o.err, k.err)) << shown << o.err;
        EXPECT_NE(o.out.find(k.out), std::string::npos) << shown << o.out;
        EXPECT_FALSE(exists(target)) << shown << ": refused before the target is made";
    }
    // The help names the groups and the two lines users look for.
    Outcome help = run("qx_basebackup", {"-?"}, s.path());
    for (const char *line : {"Options controlling the output:", "General options:", "Connection options:",
                             "  -Z, --compress=0-9     compress tar output with given compression level",
                             "  -s, --status-interval=INTERVAL"})
        EXPECT_NE(help.out.find(line), std::string::npos) << line;

    // A target holding files is refused, a missing one with its parents is made.
    std::string full = s.path() + "/full";
    // Mode 0700 shuts out other accounts, so the directory has to be handed over with give before
    // the program can look inside. The refusal must be about the file found there, not about
    // permissions.
    ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
    OwnedScratch::give(full);
    repltools::put_file(full + "/f", "x");
    // The host cannot be reached, yet the expected error is about the directory. This pins the
    // order: the target is checked before a connection is tried.
    Outcome o = run("qx_basebackup", {"-D", full, "-h", "/nonexistent", "-w"}, s.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "qx_basebackup: directory \"" + full + "\" exists but is not empty\n");
    // Neither a nor a/b exists. Both are made before the connection fails, and they stay
    // afterwards, which is why b is looked for although the run ends with status 1.
    o = run("qx_basebackup", {"-D", s.path() + "/a/b", "-h", "/nonexistent", "-p", "1", "-w"}, s.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(exists(s.path() + "/a/b"));
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // message gives the reason for the failed connection and is left open.
    EXPECT_EQ(o.err.rfind("qx_basebackup: could not connect to server: ", 0), 0u) << o.err;
}

// A tar stream as the server frames it: a header per message, data, padding alone.
struct Entry {
    std::string name;
    // The ustar type flag: '0' is a regular file, '5' a directory and '2' a symbolic link, whose
    // target stands in link.
    char type;
    std::string data;
    std::string link;
};

// Builds one 512-byte ustar header. Fields that are not set here, such as owner and modification
// time, stay NUL bytes. The name starts at offset 0 and has to fit in the 100 bytes before the
// mode field; a longer one would be partly overwritten by the mode.
std::string tar_header(const Entry &e)
{
    std::string h(512, '\0');
    memcpy(h.data(), e.name.data(), e.name.size());
    char buf[32];
    // Seven octal digits and a blank fill the 8-byte mode field exactly: a regular file gives
    // "0000600 ". The terminating NUL of snprintf stays in buf and is not copied.
    snprintf(buf, sizeof(buf), "%07o ", e.type == '5' ? 0700u : e.type == '2' ? 0777u : 0600u);
    memcpy(h.data() + 100, buf, 8);
    // Eleven octal digits and a blank fill the 12-byte size field. 700 bytes of data are written
    // as "00000001274 ".
    snprintf(buf, sizeof(buf), "%011o ", unsigned(e.data.size()));
    memcpy(h.data() + 124, buf, 12);
    h[156] = e.type;
    // The link target has 100 bytes, from offset 157 up to the magic at 257. The magic is copied
    // afterwards and would overwrite the tail of a longer target.
    memcpy(h.data() + 157, e.link.data(), e.link.size());
    // The literal is split because an octal escape takes up to three digits: "ustar\000" would
    // hold one NUL in place of a NUL and the version digits "00". Written in two parts it has the
    // 8 bytes that are copied.
    memcpy(h.data() + 257, "ustar\0" "00", 8);
    // The checksum: the header's bytes summed with its own field taken as blanks.
    memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    // The bytes are added as unsigned values. With a signed char, a byte above 127 in a name would
    // lower the sum.
    for (unsigned char ch : h)
        sum += ch;
    // Six digits and the NUL make the 7 bytes copied. The eighth byte of the field keeps the blank
    // from the memset, which gives the usual ending of NUL and blank.
    snprintf(buf, sizeof(buf), "%06o", sum);
    memcpy(h.data() + 148, buf, 7);
    return h;
}

// Turns entries into the messages of one tar stream, in order. The two zero blocks that end a tar
// file are not added, so a test that finds them in an output file knows that the client wrote
// them.
std::vector<std::string> tar_messages(const std::vector<Entry> &entries)
{
    std::vector<std::string> out;
    for (const Entry &e : entries) {
        out.push_back(tar_header(e));
        if (!e.data.empty()) {
            out.push_back(e.data);
            // Data is padded to the next multiple of 512: 700 bytes leave a remainder of 188 and
            // get 324 zero bytes as a message of their own. 8192 bytes divide evenly and get none,
            // and an empty file is a header alone.
            if (e.data.size() % 512 != 0)
                out.push_back(std::string(512 - e.data.size() % 512, '\0'));
        }
    }
    return out;
}

// One row of the tablespace list together with the tar stream that belongs to it. The main data
// directory is the row without oid and location; in tar format its file is named base, while
// another tablespace's file is named after its oid.
struct Tablespace {
    std::optional<std::string> oid, location;
    std::string size_kb;
    std::vector<std::string> messages;
};

// The server's side of one backup; what the client sent is recorded.
class BackupSender {
  public:
    explicit BackupSender(std::vector<Tablespace> rows) : rows_(std::move(rows))
    {
        // The sender is started in the body, when all members have been constructed, because serve
        // uses the rows, the mutex and the recorded queries as soon as a client connects. The
        // lambda keeps this, so the object must stay where it was built.
        sender_ = std::make_unique<ConcurrentSender>([this](FakeConn &c, int) { serve(c); });
    }
    int port() const { return sender_->port(); }
    // The start lies 0x20 bytes into segment 2 and the end 0x10 bytes into segment 3. The WAL for
    // the child covers both positions. These strings have no lock, so a test that changes them
    // must do so before it runs the client.
    std::string start = "0/2000020";
    std::string end = "0/3000010";
    std::string sysid = "5555";
    // How the server misbehaves: rows of its identification, a connection lost after the first message.
    std::atomic<int> identify_rows{1};
    // Atomic like identify_rows, since a test sets both after the sender has been started and
    // serve reads them from the sender's side.
    std::atomic<bool> cut_stream{false};
    // Returns a copy made under the lock, because serve may be storing the query at the same
    // moment. The result stays empty as long as no BASE_BACKUP has arrived, which a test can use
    // to show that the client gave up earlier.
    std::string base_backup_query()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return base_backup_;
    }
    std::string start_query()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return start_replication_;
    }
    // The WAL the child is sent: all of segment 2, then 0x100 bytes of segment 3.
    static std::string wal_seg2() { return std::string(SegSize, 'w'); }
    static std::string wal_seg3() { return std::string(0x100, 'v'); }

  private:
    // Plays one connection from start to end. The backup connection and the WAL child's connection
    // both open with IDENTIFY_SYSTEM and are told apart by their second query, so the same
    // function serves both, possibly at the same time. An unexpected query ends the script for
    // that connection.
    void serve(FakeConn &c)
    {
        if (c.next_query() != "IDENTIFY_SYSTEM")
            return;
        c.identify(sysid, "1", identify_rows, "0/3000000");
        std::string q = c.next_query();
        if (q.rfind("START_REPLICATION", 0) == 0) {
            {
                // The lock covers the assignment alone. Holding it while the WAL is sent would
                // block the other connection, and the test, for as long as the child is streaming.
                std::lock_guard<std::mutex> g(mutex_);
                start_replication_ = q;
            }
            c.copy_both();
            c.wal(0, 0x2000000, wal_seg2());
            c.wal(0, 0x3000000, wal_seg3());
            // Messages from the child are read and dropped until next reports type 0. Returning
            // right after the last WAL message would end the conversation while the child still
            // has work to do.
            while (c.next().first != 0) {
            }
            return;
        }
        if (q.rfind("BASE_BACKUP", 0) != 0)
            return;
        {
            std::lock_guard<std::mutex> g(mutex_);
            base_backup_ = q;
        }
        // First result: the start position and its timeline. The client reads the results in a
        // fixed order, so these calls cannot be rearranged.
        c.row_description({"recptr", "tli"});
        c.data_row({start, std::string("1")});
        c.command_complete("SELECT");
        c.row_description({"spcoid", "spclocation", "size"});
        for (const Tablespace &t : rows_)
            c.data_row({t.oid, t.location, t.size_kb});
        c.command_complete("SELECT");
        // The streams follow in the order of the rows sent before. Nothing in a stream names its
        // tablespace, so the position is what ties the two together.
        for (const Tablespace &t : rows_) {
            c.copy_out();
            for (const std::string &m : t.messages) {
                c.copy_data(m);
                // Checked after a message has gone out, so the client has received the header of
                // "global/" and is in the middle of a COPY when the connection ends without
                // copy_done.
                if (cut_stream)
                    return;
            }
            c.copy_done();
        }
        c.row_description({"recptr", "tli"});
        c.data_row({end, std::string("1")});
        c.command_complete("SELECT");
        // The fourth result has no rows: this second completion closes the BASE_BACKUP command
        // itself, after the one that closed the end position.
        c.command_complete("SELECT");
        c.ready();
        while (c.next().first != 0) {
        }
    }
    std::vector<Tablespace> rows_;
    std::unique_ptr<ConcurrentSender> sender_;
    std::mutex mutex_;
    std::string base_backup_, start_replication_;
};

// The sizes cover the padding cases: 700 and 4 bytes need padding, 8192 bytes need none, and
// "empty" has no data at all. Each directory comes before the files in it, as a client unpacking
// the stream in one pass needs.
std::vector<Entry> main_entries()
{
    return {{"global/", '5', "", ""},
            {"global/qx_control", '0', std::string(700, 'c'), ""},
            {"QX_VERSION", '0', "9.2\n", ""},
            {"qx_xlog/", '5', "", ""},
            {"empty", '0', "", ""},
            {"base/", '5', "", ""},
            {"base/1/", '5', "", ""},
            {"base/1/1259", '0', std::string(8192, 'r'), ""}};
}

std::vector<std::string> conn_args(const BackupSender &s)
{
    // With -w the program never asks for a password, so a run without a terminal cannot hang at a
    // prompt. The port is asked from the sender, which lets each test have its own.
    return {"-h", "127.0.0.1", "-p", std::to_string(s.port()), "-U", "corvex", "-w"};
}

TEST(BaseBackupProgramTest, PlainWithStreamedWalUnpacksAndFinishesTheSegments)
{
    BackupSender server({{std::nullopt, std::nullopt, "10", tar_messages(main_entries())}});
    OwnedScratch s;
    std::string target = s.path() + "/copy";
    std::vector<std::string> args = {"-D", target, "-X", "stream", "-P", "-v", "-s", "1"};
    for (const std::string &a : conn_args(server))
        args.push_back(a);
    Outcome o = run("qx_basebackup", args, s.path());
    ASSERT_EQ(o.status, 0) << o.err;

    // Options that were not asked for leave their separating blanks behind, hence the three blanks
    // before NOWAIT. WAL is absent because the stream method fetches it over the second
    // connection.
    EXPECT_EQ(server.base_backup_query(), "BASE_BACKUP LABEL 'qx_basebackup base backup' PROGRESS   NOWAIT");
    EXPECT_EQ(server.start_query(), "START_REPLICATION 0/2000000") << "the start's segment, from its beginning";

    EXPECT_NE(o.err.find("transaction log start point: 0/2000020\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("qx_basebackup: starting background WAL receiver\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("transaction log end point: 0/3000010\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("qx_basebackup: waiting for background process to finish streaming...\n"),
              std::string::npos);
    EXPECT_NE(o.err.find("qx_basebackup: base backup completed\n"), std::string::npos) << o.err;
    // 8 headers, 700 + 324 padding, 4 + 508, 8192 bytes: 13824 bytes, 13 kB; the total grows from 10.
    EXPECT_NE(o.err.find("13/13 kB (100%), 1/1 tablespace " + std::string(35, ' ') + "\r\n"), std::string::npos)
        << o.err;
    // A progress line in the middle of the backup ends with a bare carriage return, so the next
    // one overwrites it. The file name is cut to 30 characters; with its parentheses it takes 32
    // columns, which the 35 blanks of the final line cover.
    EXPECT_NE(o.err.find("(100%), 0/1 tablespace (" + (target + "/base/1/1259").substr(0, 30) + ")\r"),
              std::string::npos)
        << o.err;

    EXPECT_EQ(slurp(target + "/global/qx_control"), std::string(700, 'c'));
    EXPECT_EQ(slurp(target + "/QX_VERSION"), "9.2\n");
    EXPECT_EQ(file_size(target + "/empty"), 0);
    EXPECT_EQ(slurp(target + "/base/1/1259"), std::string(8192, 'r'));
    // Both segments from start to end with their final names; the last one stopped at the end position.
    EXPECT_TRUE(slurp(target + "/qx_xlog/000000010000000000000002") == BackupSender::wal_seg2());
    std::string last = slurp(target + "/qx_xlog/000000010000000000000003");
    // The last segment has its full length although the sender gave just 0x100 bytes of it. What
    // follows those bytes is not checked.
    ASSERT_EQ(last.size(), size_t(SegSize));
    EXPECT_TRUE(last.substr(0, 0x100) == BackupSender::wal_seg3());
    EXPECT_FALSE(exists(target + "/qx_xlog/000000010000000000000003.partial"));
}

TEST(BaseBackupProgramTest, TarOutputEndsWithTwoEmptyBlocksCompressedOrNot)
{
    // The concatenated messages are the reference: the client has to write the stream unchanged,
    // whatever the message boundaries were.
    std::vector<std::string> messages = tar_messages(main_entries());
    std::string stream;
    for (const std::string &m : messages)
        stream += m;
    std::vector<Entry> ts_entries = {{"QX_9.2_201204301/", '5', "", ""},
                                     {"QX_9.2_201204301/f", '0', "tablespace", ""}};
    std::string ts_stream;
    for (const std::string &m : tar_messages(ts_entries))
        ts_stream += m;

    for (bool compressed : {false, true}) {
        BackupSender server({{std::nullopt, std::nullopt, "10", messages},
                             {std::string("16384"), std::string("/elsewhere"), "1", tar_messages(ts_entries)}});
        OwnedScratch s;
        std::string target = s.path() + "/tar";
        // The quote in the label has to be doubled in the command, or it would end the string
        // early. Without -P and -v a successful run prints nothing to standard error.
        std::vector<std::string> args = {"-D", target, "-F", "t", "-x", "-l", "it's mine"};
        if (compressed)
            args.push_back("-z");
        for (const std::string &a : conn_args(server))
            args.push_back(a);
        Outcome o = run("qx_basebackup", args, s.path());
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(server.base_backup_query(), "BASE_BACKUP LABEL 'it''s mine'  WAL  NOWAIT");
        EXPECT_FALSE(exists("/elsewhere")) << "tar format does not touch tablespace locations";
        std::string base = target + (compressed ? "/base.tar.gz" : "/base.tar");
        std::string ts = target + (compressed ? "/16384.tar.gz" : "/16384.tar");
        std::string base_data, ts_data;
        if (compressed) {
            Outcome t = endtoend::run_program({"/bin/gzip", "-t", base, ts}, s.path());
            EXPECT_EQ(t.status, 0) << t.err;
            // The files are unpacked by gzip itself and not by the library the program may share
            // with the test, so the same byte comparison serves both rounds.
            endtoend::run_program({"/bin/sh", "-c", "gzip -dc '" + base + "' > '" + s.path() + "/b'"}, s.path());
            endtoend::run_program({"/bin/sh", "-c", "gzip -dc '" + ts + "' > '" + s.path() + "/t'"}, s.path());
            base_data = slurp(s.path() + "/b");
            ts_data = slurp(s.path() + "/t");
        } else {
            base_data = slurp(base);
            ts_data = slurp(ts);
        }
        // 1024 zero bytes are the two 512-byte blocks that end a tar file. The sender does not
        // supply them, so they must come from the client, once for each file.
        EXPECT_TRUE(base_data == stream + std::string(1024, '\0')) << base_data.size();
        EXPECT_TRUE(ts_data == ts_stream + std::string(1024, '\0')) << ts_data.size();
        // GNU tar reads what was written.
        Outcome x = endtoend::run_program(
            {"/bin/sh", "-c", "mkdir '" + s.path() + "/x' && tar -xf '" + base + "' -C '" + s.path() + "/x'"},
            s.path());
        EXPECT_EQ(x.status, 0) << x.err;
        EXPECT_TRUE(slurp(s.path() + "/x/base/1/1259") == std::string(8192, 'r'));
    }
}

TEST(BaseBackupProgramTest, ALabelWhoseCommandDoesNotFitIsRefused)
{
    // The command holds the escaped label and every option: none may be cut off.
    const size_t fixed = strlen("BASE_BACKUP LABEL ''  WAL  NOWAIT");
    for (size_t extra : {0, 1}) {
        BackupSender server({{std::nullopt, std::nullopt, "10", tar_messages(main_entries())}});
        OwnedScratch s;
        std::string label(1023 - fixed + extra, 'l');
        std::vector<std::string> args = {"-D", s.path() + "/copy", "-x", "-F", "t", "-l", label};
        for (const std::string &a : conn_args(server))
            args.push_back(a);
        Outcome o = run("qx_basebackup", args, s.path());
        if (extra == 0) {
            EXPECT_EQ(o.status, 0) << o.err;
            std::string q = server.base_backup_query();
            EXPECT_EQ(q.size(), 1023u);
            // The end of the command is what a cut would lose, so NOWAIT is checked as well as the
            // length.
            EXPECT_EQ(q.substr(q.size() - 7), " NOWAIT");
        } else {
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, "qx_basebackup: backup label too long\n");
            EXPECT_EQ(server.base_backup_query(), "") << "nothing was sent";
        }
    }
}

TEST(BaseBackupProgramTest, AMalformedIdentificationOrALostStreamEndsTheBackup)
{
    struct Case {
        int rows;
        bool cut;
        const char *format;
        std::string message;
    } cases[] = {
        {2, false, "t", "qx_basebackup: could not identify system: got 2 rows and 3 fields, expected 1 rows and 3 fields\n"},
        {0, false, "t", "qx_basebackup: could not identify system: got 0 rows and 3 fields, expected 1 rows and 3 fields\n"},
        {1, true, "t", "qx_basebackup: could not read COPY data: "},
        {1, true, "p", "qx_basebackup: could not read COPY data: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message + c.format);
        BackupSender server({{std::nullopt, std::nullopt, "10", tar_messages(main_entries())}});
        // Both switches are set while the sender already listens but before the client is run, so
        // the first connection sees them.
        server.identify_rows = c.rows;
        server.cut_stream = c.cut;
        OwnedScratch s;
        // The lost stream is tried in both formats, since a tar file and an unpacked directory are
        // written from the COPY data in different ways.
        std::vector<std::string> args = {"-D", s.path() + "/copy", "-F", c.format};
        for (const std::string &a : conn_args(server))
            args.push_back(a);
        Outcome o = run("qx_basebackup", args, s.path());
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err.rfind(c.message, 0), 0u) << o.err;
    }
}

TEST(BaseBackupProgramTest, StandardOutputTakesOneTablespaceOnly)
{
    std::vector<std::string> messages = tar_messages(main_entries());
    std::string stream;
    for (const std::string &m : messages)
        stream += m;
    {
        BackupSender server({{std::nullopt, std::nullopt, "10", messages}});
        OwnedScratch s;
        std::vector<std::string> args = {"-D", "-", "-F", "t"};
        for (const std::string &a : conn_args(server))
            args.push_back(a);
        Outcome o = run("qx_basebackup", args, s.path());
        ASSERT_EQ(o.status, 0) << o.err;
        // Standard output has to hold the archive and nothing else: one stray line of text would
        // break the equality.
        EXPECT_TRUE(o.out == stream + std::string(1024, '\0')) << o.out.size();
    }
    {
        BackupSender server({{std::nullopt, std::nullopt, "10", messages},
                             {std::string("16384"), std::string("/elsewhere"), "1", messages}});
        OwnedScratch s;
        std::vector<std::string> args = {"-D", "-", "-F", "t"};
        for (const std::string &a : conn_args(server))
            args.push_back(a);
        Outcome o = run("qx_basebackup", args, s.path());
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "qx_basebackup: can only write single tablespace to stdout, database has 2\n");
        EXPECT_EQ(o.out, "") << "nothing written before the refusal";
    }
}

TEST(BaseBackupProgramTest, PlainFormatUnpacksTablespacesIntoTheirEmptyLocations)
{
    // Both parts use this scratch directory and depend on their order: the first fills the
    // tablespace location, and that content is what makes the second one fail.
    OwnedScratch s;
    std::string location = s.path() + "/ts";
    std::vector<Entry> main = main_entries();
    main.push_back({"qx_tblspc/", '5', "", ""});
    // In the main stream a tablespace is a symbolic link named after its oid. The link target and
    // the location in the tablespace row must be the same path, or the data would not be found
    // through the link.
    main.push_back({"qx_tblspc/16384/", '2', "", location});
    std::vector<Entry> ts_entries = {{"QX_9.2_201204301/", '5', "", ""},
                                     {"QX_9.2_201204301/f", '0', "tablespace", ""}};
    {
        BackupSender server({{std::nullopt, std::nullopt, "10", tar_messages(main)},
                             {std::string("16384"), location, "1", tar_messages(ts_entries)}});
        std::vector<std::string> args = {"-D", s.path() + "/copy"};
        for (const std::string &a : conn_args(server))
            args.push_back(a);
        Outcome o = run("qx_basebackup", args, s.path());
        ASSERT_EQ(o.status, 0) << o.err;
        // Read through the link in the copy, which proves the link and the unpacked file at once.
        EXPECT_EQ(slurp(s.path() + "/copy/qx_tblspc/16384/QX_9.2_201204301/f"), "tablespace");
        // Without the stream method, an existing qx_xlog is not taken over.
    }
    {
        // A location that holds files stops the backup before any data.
        BackupSender server({{std::nullopt, std::nullopt, "10", tar_messages(main)},
                             {std::string("16384"), location, "1", tar_messages(ts_entries)}});
        // A new target is needed: the first copy is no longer empty and would be refused in place
        // of the tablespace location.
        std::vector<std::string> args = {"-D", s.path() + "/copy2"};
        for (const std::string &a : conn_args(server))
            args.push_back(a);
        Outcome o = run("qx_basebackup", args, s.path());
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "qx_basebackup: directory \"" + location + "\" exists but is not empty\n");
        EXPECT_FALSE(exists(s.path() + "/copy2/global"));
    }
}

} // namespace
