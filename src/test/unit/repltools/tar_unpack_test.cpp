// Unpacking a base backup's tar stream message by message: the framing it
// relies on (a header per message, data, padding alone), what it makes of
// each entry type, and the names it refuses so that a stream cannot write
// outside the target directory.
#include "support/scratch_dir.h"
#include "support/scripted_sender.h"

#include "basebackup.h"
#include "streamutil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds one 512-byte tar header block. Only name, mode, size, type and link target are filled in;
// the rest, the checksum included, stays zero. A name or target of more than 100 bytes is cut to
// its field, and one of exactly 100 has no terminator.
std::string header(const std::string &name, size_t size, char type = '0', unsigned mode = 0640,
                   const std::string &link = "")
{
    std::string h(512, '\0');
    memcpy(h.data(), name.data(), std::min<size_t>(name.size(), 100));
    char buf[32];
    // Seven octal digits and a space fill the 8-byte field, and snprintf's terminator is not
    // copied: 0640 becomes "0000640 ". The size below works the same way with eleven digits, 700
    // becoming "00000001274 ".
    snprintf(buf, sizeof(buf), "%07o ", mode);
    memcpy(h.data() + 100, buf, 8);
    snprintf(buf, sizeof(buf), "%011o ", unsigned(size));
    memcpy(h.data() + 124, buf, 12);
    h[156] = type;
    memcpy(h.data() + 157, link.data(), std::min<size_t>(link.size(), 100));
    return h;
}

// A missing file reads as "", just like an empty one, so a test that expects an empty file must
// also check that it exists.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class TarUnpackTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // These globals outlive a test, so each test starts from known values; the totals checked
        // below rely on totaldone starting at 0.
        progname = "qx_basebackup";
        conn = nullptr;
        showprogress = false;
        streamwal = false;
        totaldone = 0;
        tar_unpack_begin(&state_, scratch_.path().c_str(), 0);
    }
    // Each call is one message of the stream. Where the chunks are cut matters, because a header,
    // a file's data and its padding are told apart by message.
    void feed(const std::string &chunk) { tar_unpack_chunk(&state_, chunk.data(), int(chunk.size())); }
    std::string path(const std::string &name) const { return scratch_.path() + "/" + name; }

    ScratchDir scratch_;
    TarUnpackState state_;
};

TEST_F(TarUnpackTest, FilesOfEveryPaddingAreWrittenWithoutTheirPadding)
{
    // 700 bytes: two data messages, then one padding message of 324 bytes that is not written.
    std::string data700(700, 'a');
    feed(header("seven", 700));
    feed(data700.substr(0, 500));
    EXPECT_NE(state_.file, nullptr);
    feed(data700.substr(500));
    EXPECT_NE(state_.file, nullptr) << "open until the padding arrives";
    feed(std::string(324, '\0'));
    EXPECT_EQ(state_.file, nullptr);
    EXPECT_EQ(slurp(path("seven")), data700);

    // 1536 bytes: no padding message; closed after the last data byte.
    std::string data1536(1536, 'b');
    feed(header("three", 1536));
    feed(data1536);
    EXPECT_EQ(state_.file, nullptr);
    EXPECT_EQ(slurp(path("three")), data1536);

    // An empty file is created and closed at once: the next message is a header.
    feed(header("empty", 0));
    EXPECT_EQ(state_.file, nullptr);
    struct stat st;
    ASSERT_EQ(stat(path("empty").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);

    // Directories get the header's mode.
    feed(header("base/", 0, '5', 0700));
    feed(header("base/1/", 0, '5', 0750));
    ASSERT_EQ(stat(path("base/1").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    ASSERT_EQ(stat(path("seven").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A tablespace link directly under qx_tblspc.
    feed(header("qx_tblspc/", 0, '5', 0700));
    // The header's name ends in a slash, but the link is made without it, as the readlink below
    // shows.
    feed(header("qx_tblspc/16384/", 0, '2', 0777, "/some/where"));
    char target[64] = {};
    // readlink adds no terminator; the zeroed buffer, offered one byte short, keeps the result a
    // string.
    ASSERT_GT(readlink(path("qx_tblspc/16384").c_str(), target, sizeof(target) - 1), 0);
    EXPECT_STREQ(target, "/some/where");

    // Headers and data all count as done, the padding too.
    EXPECT_EQ(totaldone, 512 * 7 + 700 + 324 + 1536);
    tar_unpack_end(&state_);
}

TEST_F(TarUnpackTest, LongNamesAndLinkTargetsAsTheServerSplitsThem)
{
    // A name in the ustar prefix and name fields.
    std::string dirs(90, 'd');
    feed(header(dirs + "/", 0, '5', 0700));
    std::string h = header("file", 3);
    // The literal is in two pieces because "\000" would be read as a single octal escape. Together
    // they give the magic "ustar", its zero byte and the version "00", 8 bytes in all.
    memcpy(h.data() + 257, "ustar\0" "00", 8);
    memcpy(h.data() + 345, dirs.data(), dirs.size());
    feed(h);
    feed("abc");
    feed(std::string(509, '\0'));
    EXPECT_EQ(slurp(path(dirs + "/file")), "abc");

    // A link target longer than its field, in a pax record sent with the link's header.
    std::string target = "/" + std::string(150, 't');
    std::string record = " linkpath=" + target + "\n";
    // A pax record starts with its own length in decimal, digits included. Here 10 bytes of
    // keyword, 151 of target and a newline make 162, and three digits bring it to 165. The
    // assertion below fails if the length ever stops having three digits.
    record = std::to_string(record.size() + 3) + record;
    ASSERT_EQ(std::to_string(record.size()), record.substr(0, 3));
    std::string pax = header("././@PaxHeader", record.size(), 'x', 0600);
    pax += record + std::string(512 - record.size(), '\0');
    feed(header("qx_tblspc/", 0, '5', 0700));
    // One message of three blocks: the pax header, its padded record and the link's own header,
    // whose link field is empty.
    feed(pax + header("qx_tblspc/16385/", 0, '2', 0777));
    char buf[256] = {};
    ASSERT_GT(readlink(path("qx_tblspc/16385").c_str(), buf, sizeof(buf) - 1), 0);
    EXPECT_EQ(std::string(buf), target);
    // Six blocks outside the file's data: two directories, the file's header and the three blocks
    // of the pax message.
    EXPECT_EQ(totaldone, 512 * 6 + 3 + 509);

    // A target of the longest path a name may have is taken; one byte more is refused.
    for (size_t len : {size_t(MAXQXPATH - 1), size_t(MAXQXPATH)}) {
        std::string longest = "/" + std::string(len - 1, 'u');
        std::string rec = " linkpath=" + longest + "\n";
        // Four digits are assumed for the length this time. The record comes to len + 15 bytes, so
        // the assertion below holds while MAXQXPATH lies between 986 and 9984.
        rec = std::to_string(rec.size() + 4) + rec;
        ASSERT_EQ(std::to_string(rec.size()), rec.substr(0, 4));
        std::string p = header("././@PaxHeader", rec.size(), 'x', 0600);
        // The outer remainder avoids a whole block of padding when the record already ends on a
        // block boundary.
        p += rec + std::string((512 - rec.size() % 512) % 512, '\0');
        std::string link = header("qx_tblspc/" + std::to_string(len) + "/", 0, '2', 0777);
        if (len < MAXQXPATH) {
            feed(p + link);
            // Larger than the longest target, so that readlink would show a target that came out
            // too long.
            std::vector<char> got(MAXQXPATH + 8, '\0');
            ASSERT_EQ(readlink(path("qx_tblspc/" + std::to_string(len)).c_str(), got.data(), got.size() - 1),
                      ssize_t(len));
            EXPECT_EQ(std::string(got.data()), longest);
        } else {
            EXPECT_EXIT(feed(p + link), testing::ExitedWithCode(1), "qx_basebackup: could not parse extended tar header");
        }
    }

    // A pax header without the record it is sent for.
    std::string bad = header("././@PaxHeader", 6, 'x', 0600) + "6 a=b\n" + std::string(506, '\0') +
                      header("qx_tblspc/16386/", 0, '2', 0777);
    // The record is well formed, its length of 6 counting itself, so what is refused is the lack
    // of a linkpath.
    EXPECT_EXIT(feed(bad), testing::ExitedWithCode(1), "qx_basebackup: could not parse extended tar header");
}

TEST_F(TarUnpackTest, TheStreamingChildsXlogDirectoryIsAcceptedOnlyWhenStreaming)
{
    ASSERT_EQ(mkdir(path("qx_xlog").c_str(), 0700), 0);
    streamwal = true;
    feed(header("qx_xlog/", 0, '5', 0700));
    streamwal = false;
    // The same header for the same existing directory: only streamwal differs from the accepted
    // call above.
    EXPECT_EXIT(feed(header("qx_xlog/", 0, '5', 0700)), testing::ExitedWithCode(1),
                "qx_basebackup: could not create directory \".*/qx_xlog\": File exists");
}

// The messages of a stream in order, and the error expected from it. The message is used as a
// regular expression, so its dots match any character.
struct BadStream {
    const char *name;
    std::vector<std::string> chunks;
    const char *message;
};

TEST_F(TarUnpackTest, MalformedOrHostileStreamsEndTheBackup)
{
    std::vector<BadStream> cases = {
        {"header of 511 bytes", {std::string(511, '\0')}, "invalid tar block header size: 511"},
        {"header of 1024 bytes", {header("a", 0) + std::string(512, '\0')}, "invalid tar block header size: 1024"},
        {"directory name with a file type", {header("dir/", 0, '0')}, "unrecognized link indicator \"0\""},
        {"parent component", {header("../escape", 3)}, "invalid file name \"../escape\" in tar stream"},
        {"parent component inside", {header("base/../../escape", 3)},
         "invalid file name \"base/../../escape\" in tar stream"},
        {"absolute name", {header("/tmp/escape", 3)}, "invalid file name \"/tmp/escape\" in tar stream"},
        {"link outside qx_tblspc", {header("base/", 0, '5', 0700), header("base/l/", 0, '2', 0777, "/")},
         "symbolic link \"base/l/\" in tar stream is not a tablespace link"},
        {"link deeper in qx_tblspc",
         {header("qx_tblspc/", 0, '5', 0700), header("qx_tblspc/1/2/", 0, '2', 0777, "/")},
         "invalid file name \"qx_tblspc/1/2/\" in tar stream"},
        {"file below a tablespace link",
         {header("qx_tblspc/", 0, '5', 0700), header("qx_tblspc/1/", 0, '2', 0777, "/tmp"),
          header("qx_tblspc/1/escape", 3)},
         "invalid file name \"qx_tblspc/1/escape\" in tar stream"},
        {"more data than announced", {header("f", 3), "abcd"}, "COPY stream sent more data than the tar header"},
        {"unparsable size", {[] {
             // Letters that are not octal digits overwrite the size's eleven digits.
             std::string h = header("f", 3);
             memcpy(h.data() + 124, "zzzzzzzzzzz", 11);
             return h;
         }()},
         "could not parse file size"},
    };
    for (const BadStream &k : cases) {
        // EXPECT_EXIT runs the stream in a child process, but the directories it makes stay on
        // disk. With a shared directory, the second case that creates qx_tblspc/ would fail
        // because it exists.
        ScratchDir d;
        TarUnpackState st;
        tar_unpack_begin(&st, d.path().c_str(), 0);
        auto run = [&] {
            for (const std::string &c : k.chunks)
                tar_unpack_chunk(&st, c.data(), int(c.size()));
            tar_unpack_end(&st);
            // A stream that is wrongly accepted ends with status 0, which fails the expectation of
            // 1.
            exit(0);
        };
        EXPECT_EXIT(run(), testing::ExitedWithCode(1), std::string("qx_basebackup: ") + k.message) << k.name;
    }
}

TEST_F(TarUnpackTest, AStreamEndingInsideAFileIsAnError)
{
    // All 700 data bytes arrive and only the 324 bytes of padding are missing, yet the file still
    // counts as unfinished.
    feed(header("f", 700));
    feed(std::string(700, 'x'));
    EXPECT_EXIT(tar_unpack_end(&state_), testing::ExitedWithCode(1),
                "qx_basebackup: COPY stream ended before last file was finished");
}

TEST_F(TarUnpackTest, AFileIsNeverWrittenThroughALink)
{
    std::string outside = scratch_.path() + "/outside";
    std::ofstream(outside) << "keep";
    ScratchDir base;
    ASSERT_EQ(symlink(outside.c_str(), (base.path() + "/victim").c_str()), 0);
    TarUnpackState st;
    tar_unpack_begin(&st, base.path().c_str(), 0);
    std::string h = header("victim", 5);
    // The refusal comes at the header, before any data is sent. The child shares the file system,
    // so a truncated or overwritten target would show in the check below.
    EXPECT_EXIT(tar_unpack_chunk(&st, h.data(), int(h.size())), testing::ExitedWithCode(1),
                "qx_basebackup: could not create file \".*/victim\"");
    EXPECT_EQ(slurp(outside), "keep");
}

TEST(BaseBackupCommandTest, TheLabelIsEscapedAndACommandThatDoesNotFitIsRefused)
{
    progname = "qx_basebackup";
    // The handler only reads and drops messages; the test needs an open connection to pass along,
    // and looks at the command in buf.
    scripted_sender::ConcurrentSender sender([](scripted_sender::FakeConn &c, int) {
        while (c.next().first != 0) {
        }
    });
    ZQconn *conn = ZQconnectdb(("host=127.0.0.1 user=corvex sslmode=disable port=" + std::to_string(sender.port())).c_str());
    ASSERT_EQ(ZQstatus(conn), CONNECTION_OK) << ZQerrorMessage(conn);
    showprogress = true;
    includewal = true;
    streamwal = false;
    fastcheckpoint = true;
    char buf[1024];
    ASSERT_TRUE(build_base_backup_command(conn, "it's", buf, sizeof(buf)));
    EXPECT_STREQ(buf, "BASE_BACKUP LABEL 'it''s' PROGRESS WAL FAST NOWAIT");

    showprogress = false;
    // includewal is still true, yet WAL is absent from the command when streaming. Each option
    // left out still leaves its space, hence the four before NOWAIT.
    streamwal = true;
    fastcheckpoint = false;
    ASSERT_TRUE(build_base_backup_command(conn, "x", buf, sizeof(buf)));
    EXPECT_STREQ(buf, "BASE_BACKUP LABEL 'x'    NOWAIT");

    // The longest label that fits, and one more byte.
    const size_t fixed = strlen("BASE_BACKUP LABEL ''    NOWAIT");
    // The fixed text takes 30 bytes and the terminator one, which leaves 993 for the label in a
    // buffer of 1024. This holds only with the options as set above.
    std::string label(sizeof(buf) - 1 - fixed, 'l');
    EXPECT_TRUE(build_base_backup_command(conn, label.c_str(), buf, sizeof(buf)));
    EXPECT_EQ(strlen(buf), sizeof(buf) - 1);
    label += "l";
    EXPECT_FALSE(build_base_backup_command(conn, label.c_str(), buf, sizeof(buf)));
    // Escaping counts: quotes double.
    std::string quoted((sizeof(buf) - 1 - fixed) / 2 + 1, '\'');
    EXPECT_FALSE(build_base_backup_command(conn, quoted.c_str(), buf, sizeof(buf)));
    // The fixture does not reset includewal, so it is put back here for the tests that follow in
    // this process.
    includewal = false;
    streamwal = false;
    ZQfinish(conn);
}

} // namespace
