// BASE_BACKUP's pieces inside one backend: the option list, the tar header
// (fields, checksum, long names and link targets, the limits), and the
// members sendFile, sendFileWithContent and sendDir send over a socketpair,
// read back with the test's own reader and with GNU tar.
#include "corvex.h"

#include "access/xlogbackup.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "replication/basebackup.h"
#include "support/raw_protocol.h"
#include "support/report_recorder.h"
#include "support/tar_reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using tartest::TarMember;

std::string parse_error(const std::vector<std::pair<const char *, Node *>> &opts, BaseBackupOptions *out)
{
    List *options = NIL;
    for (const auto &[name, arg] : opts)
        options = lappend(options, makeDefElem((char *) name, arg));
    auto err = catch_error([&] { parse_basebackup_options(options, out); });
    if (!err)
        return "";
    return err->sqlstate_text() + " " + err->message;
}

TEST(BaseBackupOptionsTest, DefaultsEveryOptionDuplicatesAndUnknownNames)
{
    BaseBackupOptions opt;
    EXPECT_EQ(parse_error({}, &opt), "");
    EXPECT_STREQ(opt.label, "base backup");
    EXPECT_FALSE(opt.progress || opt.fastcheckpoint || opt.nowait || opt.includewal);

    EXPECT_EQ(parse_error({{"wal", (Node *) makeInteger(1)},
                           {"label", (Node *) makeString((char *) "nightly")},
                           {"nowait", (Node *) makeInteger(1)},
                           {"fast", (Node *) makeInteger(1)},
                           {"progress", (Node *) makeInteger(1)}},
                          &opt),
              "");
    EXPECT_STREQ(opt.label, "nightly");
    EXPECT_TRUE(opt.progress && opt.fastcheckpoint && opt.nowait && opt.includewal);

    // Each option once: the second of any name is refused.
    for (const char *name : {"label", "progress", "fast", "nowait", "wal"}) {
        Node *arg = strcmp(name, "label") == 0 ? (Node *) makeString((char *) "x") : (Node *) makeInteger(1);
        EXPECT_EQ(parse_error({{name, arg}, {"fast", (Node *) makeInteger(1)}, {name, arg}}, &opt),
                  strcmp(name, "fast") == 0 ? "42601 duplicate option \"fast\""
                                            : "42601 duplicate option \"" + std::string(name) + "\"");
    }
    // The grammar makes no other names; a hand-built list may.
    EXPECT_EQ(parse_error({{"fast", (Node *) makeInteger(1)}, {"checkpoint", (Node *) makeInteger(1)}}, &opt),
              "XX000 option \"checkpoint\" not recognized");
}

struct stat file_stat(mode_t mode, int64 size)
{
    struct stat st {};
    st.st_mode = mode;
    st.st_uid = 1234;
    st.st_gid = 56;
    st.st_size = (off_t) size;
    st.st_mtime = 1700000000;
    return st;
}

std::string header_of(const char *name, const char *link, const struct stat &st)
{
    char buf[tar_header_space()];
    size_t n = tar_build_header(buf, name, link, &st);
    return std::string(buf, n);
}

TEST(TarHeaderTest, FieldsChecksumAndTheNameLimits)
{
    std::string h = header_of("base/1/1259", nullptr, file_stat(S_IFREG | 0600, 1000));
    ASSERT_EQ(h.size(), 512u);
    EXPECT_EQ(h.substr(0, 12), std::string("base/1/1259\0", 12));
    EXPECT_EQ(h.substr(100, 8), std::string("0100600 "));
    EXPECT_EQ(h.substr(108, 8), "0002322 ");
    EXPECT_EQ(h.substr(116, 8), "0000070 ");
    EXPECT_EQ(h.substr(124, 12), "00000001750 ");
    EXPECT_EQ(h.substr(136, 12), "14524770400 ");
    EXPECT_EQ(h[156], '0');
    EXPECT_EQ(h.substr(257, 8), std::string("ustar\0" "00", 8));
    EXPECT_EQ(h.substr(265, 7), std::string("corvex\0", 7));
    EXPECT_EQ(h.substr(297, 7), std::string("corvex\0", 7));
    EXPECT_EQ(h.substr(329, 8), std::string("000000 \0", 8));
    EXPECT_EQ(h.substr(337, 8), std::string("000000 \0", 8));
    EXPECT_EQ(h.substr(345), std::string(167, '\0'));
    // "%06o " and a NUL, equal to the sum with the field as spaces.
    unsigned written = 0;
    ASSERT_EQ(sscanf(h.c_str() + 148, "%6o", &written), 1);
    EXPECT_EQ(h[154], ' ');
    EXPECT_EQ(h[155], '\0');
    EXPECT_EQ(written, tartest::header_sum(h.data()));
    EXPECT_EQ(written, _tarChecksum(h.data()));

    std::string d = header_of("global/", nullptr, file_stat(S_IFDIR | 0700, 4096));
    EXPECT_EQ(d[156], '5');
    EXPECT_EQ(d.substr(124, 12), "00000000000 ");
    EXPECT_EQ(d.substr(100, 8), "0040700 ");

    // The largest size the field holds.
    EXPECT_EQ(header_of("big", nullptr, file_stat(S_IFREG | 0600, 0x1FFFFFFFFLL)).substr(124, 12), "77777777777 ");

    // Names: 100 bytes in the name field; longer ones split at a '/' into prefix and name; 255 at most.
    std::string n100(100, 'a');
    EXPECT_EQ(header_of(n100.c_str(), nullptr, file_stat(S_IFREG | 0600, 0)).substr(0, 100), n100);
    EXPECT_EQ(header_of((n100 + "b").c_str(), nullptr, file_stat(S_IFREG | 0600, 0)), "");
    std::string p155(155, 'p');
    std::string long255 = p155 + "/" + std::string(99, 'n');
    ASSERT_EQ(long255.size(), 255u);
    std::string lh = header_of(long255.c_str(), nullptr, file_stat(S_IFREG | 0600, 0));
    ASSERT_EQ(lh.size(), 512u);
    EXPECT_EQ(lh.substr(345, 155), p155);
    EXPECT_EQ(lh.substr(0, 100), std::string(99, 'n') + '\0');
    EXPECT_EQ(header_of((long255 + "x").c_str(), nullptr, file_stat(S_IFREG | 0600, 0)), "");
    // A prefix of 156 bytes or a rest of 101 does not fit.
    EXPECT_EQ(header_of((std::string(156, 'p') + "/n").c_str(), nullptr, file_stat(S_IFREG | 0600, 0)), "");
    EXPECT_EQ(header_of(("p/" + std::string(101, 'n')).c_str(), nullptr, file_stat(S_IFREG | 0600, 0)), "");
    std::string rest100 = header_of(("p/" + std::string(100, 'n')).c_str(), nullptr, file_stat(S_IFREG | 0600, 0));
    ASSERT_EQ(rest100.size(), 512u);
    EXPECT_EQ(rest100.substr(0, 100), std::string(100, 'n'));
    EXPECT_EQ(rest100.substr(345, 2), std::string("p\0", 2));

    // Link targets: 100 bytes in the header, a longer one in a pax record before it.
    std::string t100 = "/" + std::string(99, 't');
    std::string l = header_of("qx_tblspc/16385/", t100.c_str(), file_stat(S_IFLNK | 0777, 0));
    ASSERT_EQ(l.size(), 512u);
    EXPECT_EQ(l[156], '2');
    EXPECT_EQ(l.substr(157, 100), t100);
    // One byte more: the target only in the pax record, the header's field left empty rather than cut.
    std::string l101 = header_of("qx_tblspc/16385/", (t100 + "t").c_str(), file_stat(S_IFLNK | 0777, 0));
    ASSERT_EQ(l101.size(), 1536u); // the pax header, its record padded, the member's header
    EXPECT_EQ(l101.substr(1024 + 157, 100), std::string(100, '\0'));
    std::string t600 = "/" + std::string(599, 't');
    std::string pax = header_of("qx_tblspc/16385/", t600.c_str(), file_stat(S_IFLNK | 0777, 0));
    std::string error;
    std::vector<TarMember> m = tartest::read_tar(pax, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].link, t600);
    EXPECT_EQ(m[0].type, '2');
    EXPECT_EQ(m[0].name, "qx_tblspc/16385/");
    // The link field never carries a cut target.
    EXPECT_EQ(pax.substr(pax.size() - 512 + 157, 100), std::string(100, '\0'));
    std::string t1023 = "/" + std::string(1022, 't');
    EXPECT_NE(header_of("l/", t1023.c_str(), file_stat(S_IFLNK | 0777, 0)), "");
    EXPECT_EQ(header_of("l/", (t1023 + "t").c_str(), file_stat(S_IFLNK | 0777, 0)), "");
}

// A scratch directory, removed with everything in it.
class Scratch {
  public:
    Scratch()
    {
        char tmpl[] = "/tmp/basebackup_test.XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~Scratch() { (void) system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string &path() const { return path_; }
    void write(const std::string &rel, const std::string &content) const
    {
        FILE *f = fopen((path_ + "/" + rel).c_str(), "w");
        ASSERT_NE(f, nullptr) << rel;
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
    void mkdir(const std::string &rel) const { ASSERT_EQ(::mkdir((path_ + "/" + rel).c_str(), 0700), 0) << rel; }

  private:
    std::string path_;
};

// The copy-data bodies the server sent, each one message.
std::vector<std::string> copy_data(RawClient &client)
{
    std::vector<std::string> out;
    for (const RawMessage &m : split_messages(client.take_sent())) {
        EXPECT_EQ(m.type, 'd');
        out.push_back(m.body);
    }
    return out;
}

std::string joined(const std::vector<std::string> &parts)
{
    std::string s;
    for (const std::string &p : parts)
        s += p;
    return s;
}

TEST(TarMembersTest, FilesArePaddedToTheirStatedSize)
{
    Scratch dir;
    struct Case {
        size_t bytes;       // in the file
        int64 stated;       // in its status
        size_t messages;    // header, data pieces, padding
    } cases[] = {
        {512, 512, 2},
        {513, 513, 3},
        {0, 0, 1},
        {32768, 32768, 2},
        {32769, 32769, 4},
        // Shrunk since its status was taken: zeros up to the stated size, then the padding.
        {1000, 2000, 4},
        // Grown: only the stated bytes.
        {3000, 1000, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " stated " + std::to_string(c.stated));
        std::string content(c.bytes, '\0');
        for (size_t i = 0; i < c.bytes; i++)
            content[i] = char('a' + i % 26);
        dir.write("f", content);
        RawClient client;
        struct stat st = file_stat(S_IFREG | 0600, c.stated);
        auto err = catch_error([&] { sendFile((dir.path() + "/f").c_str(), "base/1/f", &st); });
        ASSERT_FALSE(err) << err->message;
        std::vector<std::string> sent = copy_data(client);
        EXPECT_EQ(sent.size(), c.messages);
        std::string error;
        std::vector<TarMember> m = tartest::read_tar(joined(sent), &error);
        EXPECT_EQ(error, "");
        ASSERT_EQ(m.size(), 1u);
        std::string want = content.substr(0, std::min<size_t>(c.bytes, size_t(c.stated)));
        want.resize(size_t(c.stated), '\0');
        EXPECT_EQ(m[0].data, want);
        EXPECT_EQ(joined(sent).size() % 512, 0u);
    }

    // One byte past the largest size the header holds is refused, naming the member.
    RawClient client;
    struct stat huge = file_stat(S_IFREG | 0600, 0x200000000LL);
    auto err = catch_error([&] { sendFile((dir.path() + "/f").c_str(), "base/1/huge", &huge); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "archive member \"base/1/huge\" too large for tar format");
    EXPECT_EQ(client.take_sent(), "");

    // A generated member: the text and its padding in two messages.
    RawClient gen;
    ASSERT_FALSE(catch_error([] { sendFileWithContent("backup_label", "LABEL: x\n"); }));
    std::vector<std::string> sent = copy_data(gen);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], "LABEL: x\n");
    EXPECT_EQ(sent[2], std::string(503, '\0'));
    std::string error;
    std::vector<TarMember> m = tartest::read_tar(joined(sent), &error);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].mode, unsigned(S_IFREG | 0600));
}

// Runs a shell command; its standard output.
std::string shell_output(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

TEST(TarMembersTest, ADataDirectoryWalkSkipsWhatACopyMustNotHold)
{
    Scratch data;
    Scratch location;
    std::string target = location.path();
    // A location of 600 bytes: its link target goes through a pax record.
    while (target.size() + 101 < 600) {
        target += "/" + std::string(100, 'd');
        ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    }
    target += "/" + std::string(600 - target.size() - 1, 'e');
    ASSERT_EQ(target.size(), 600u);
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);

    for (const char *d : {"base", "base/1", "global", "qx_xlog", "qx_xlog/archive_status", "qx_tblspc", "qxsql_tmp"})
        data.mkdir(d);
    data.write("base/1/1259", std::string(1000, 'x'));
    data.write("base/1/qxsql_tmp123.0", "temporary");
    data.write("global/qx_control", "control");
    data.write("global/1262", std::string(513, 'y'));
    data.write("qx_xlog/000000010000000000000001", std::string(100, 'w'));
    data.write("qxmaster.pid", "123");
    data.write("qxmaster.opts", "opts");
    data.write("backup_label", "stale");
    data.write("corvex.conf", "port = 5432\n");
    data.write("base/backup_label", "stale too");
    ASSERT_EQ(symlink(target.c_str(), (data.path() + "/qx_tblspc/16385").c_str()), 0);
    // A link elsewhere and a socket-like special file are skipped with a warning.
    ASSERT_EQ(symlink("/tmp", (data.path() + "/base/elsewhere").c_str()), 0);
    ASSERT_EQ(mkfifo((data.path() + "/fifo").c_str(), 0600), 0);

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(data.path().c_str()), 0);
    RawClient client;
    ReportRecorder recorder;
    int64 size = -1;
    int64 counted = -1;
    auto err = catch_error([&] {
        counted = sendDir(".", 1, true);
        size = sendDir(".", 1, false);
    });
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_FALSE(err) << err->message;
    std::string stream = joined(copy_data(client));
    EXPECT_EQ(size, int64(stream.size()));
    EXPECT_EQ(counted, size);
    std::vector<std::string> warnings = recorder.messages(WARNING);
    ASSERT_EQ(warnings.size(), 4u) << recorder.all_text(); // each walk warns of both
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "skipping special file \"./fifo\""), 2);
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "skipping special file \"./base/elsewhere\""), 2);

    std::string error;
    std::vector<TarMember> members = tartest::read_tar(stream, &error);
    EXPECT_EQ(error, "");
    std::map<std::string, TarMember> byname;
    for (const TarMember &m : members)
        byname[m.name] = m;
    std::set<std::string> names;
    for (const auto &[n, m] : byname)
        names.insert(n);
    EXPECT_EQ(names, (std::set<std::string>{"base/", "base/1/", "base/1/1259", "global/", "global/1262", "qx_xlog/",
                                            "qx_tblspc/", "qx_tblspc/16385/", "corvex.conf"}));
    for (const char *d : {"base/", "base/1/", "global/", "qx_xlog/", "qx_tblspc/"}) {
        EXPECT_EQ(byname[d].type, '5') << d;
        EXPECT_EQ(byname[d].size, 0u) << d;
    }
    EXPECT_EQ(byname["base/1/1259"].data, std::string(1000, 'x'));
    EXPECT_EQ(byname["qx_tblspc/16385/"].type, '2');
    EXPECT_EQ(byname["qx_tblspc/16385/"].link, target);

    // GNU tar lists the link with its whole target and extracts the stream.
    Scratch out;
    {
        FILE *f = fopen((out.path() + "/base.tar").c_str(), "w");
        fwrite(stream.data(), 1, stream.size(), f);
        fclose(f);
    }
    std::string listing = shell_output("tar -tvf '" + out.path() + "/base.tar' 2>&1");
    EXPECT_NE(listing.find("qx_tblspc/16385/ -> " + target + "\n"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("PaxHeader"), std::string::npos) << listing;
    out.mkdir("x");
    EXPECT_EQ(shell_output("cd '" + out.path() + "/x' && tar -xf ../base.tar 2>&1 && cat base/1/1259 | wc -c"),
              "1000\n");
    EXPECT_EQ(shell_output("readlink '" + out.path() + "/x/qx_tblspc/16385'"), target + "\n");

    // Link targets: 1023 bytes are sent whole, 1024 refused naming the link.
    Scratch limits;
    limits.mkdir("qx_tblspc");
    std::string t1023 = "/" + std::string(1022, 'l');
    ASSERT_EQ(symlink(t1023.c_str(), (limits.path() + "/qx_tblspc/1").c_str()), 0);
    ASSERT_EQ(chdir(limits.path().c_str()), 0);
    RawClient lc;
    err = catch_error([&] { sendDir(".", 1, false); });
    ASSERT_FALSE(err) << err->message;
    std::vector<TarMember> lm = tartest::read_tar(joined(copy_data(lc)), &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(lm.size(), 2u);
    EXPECT_EQ(lm[1].link, t1023);
    ASSERT_EQ(symlink((t1023 + "l").c_str(), (limits.path() + "/qx_tblspc/2").c_str()), 0);
    err = catch_error([&] { sendDir(".", 1, true); });
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "symbolic link \"./qx_tblspc/2\" target is too long");

    // The size a tablespace reports: one directory holding one 1000-byte file is (512 + 512 + 1024) bytes.
    Scratch ts;
    ts.mkdir("QX_dir");
    ts.write("QX_dir/f", std::string(1000, 'z'));
    int64 tssize = 0;
    ASSERT_FALSE(catch_error([&] { tssize = sendDir(ts.path().c_str(), int(ts.path().size()), true); }));
    EXPECT_EQ(tssize, 2048);
    EXPECT_EQ(tssize / 1024, 2);
}

// The label a backup leaves: its flags come back as written, and a label
// without them reads as a plain exclusive backup of a primary, whatever the
// caller's variables held before.
TEST(BackupLabelTest, FlagsAreReadAsWrittenAndOtherwiseFalse)
{
    struct Case {
        const char *tail;
        bool endRequired, fromStandby;
    } cases[] = {
        {"", false, false},
        {"BACKUP METHOD: qx_start_backup\nBACKUP FROM: master\n", false, false},
        {"BACKUP METHOD: streamed\nBACKUP FROM: master\n", true, false},
        {"BACKUP METHOD: qx_start_backup\nBACKUP FROM: standby\n", false, true},
    };
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    for (const Case &c : cases) {
        Scratch data;
        data.write("backup_label", std::string("START WAL LOCATION: 0/2000020 (file 000000010000000000000002)\n"
                                               "CHECKPOINT LOCATION: 0/2000058\n") +
                                       c.tail);
        ASSERT_EQ(chdir(data.path().c_str()), 0);
        XLogRecPtr loc{0, 0};
        bool endRequired = true, fromStandby = true;
        bool found = false;
        auto err = catch_error([&] { found = read_backup_label(&loc, &endRequired, &fromStandby); });
        ASSERT_EQ(chdir(cwd), 0);
        ASSERT_FALSE(err) << err->message;
        EXPECT_TRUE(found);
        EXPECT_EQ(loc.xlogid, 0u);
        EXPECT_EQ(loc.xrecoff, 0x2000058u);
        EXPECT_EQ(endRequired, c.endRequired) << c.tail;
        EXPECT_EQ(fromStandby, c.fromStandby) << c.tail;
    }
}

} // namespace
