// The control file: its layout on disk, the checksum, and the checks that
// refuse a file this server cannot use.
#include "corvex.h"

#include "access/xlog.h"
#include "catalog/qx_control.h"
#include "support/scratch_dir.h"
#include "utils/qx_crc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Drives the routines that write, update and read the control file, checking the exact bytes on
// disk and the message and exit that each refusal gives. The fixture points the global ControlFile
// at its own shared_ struct, so writes take their values from there and reads fill it. A refusal
// test usually writes a good file, changes bytes in a copy, recomputes the checksum when that must
// not be what fails, and stores the copy for the next read. Calls expected to fail run inside
// EXPECT_EXIT, because they end the process.
class ControlFileTest : public ::testing::Test {
  protected:
    // Death tests re-run the test in a fresh process that dies without
    // tearing down; it works in a directory inside its parent's, which the
    // parent removes.
    void SetUp() override
    {
        // A re-run process inherits the environment, so finding the variable set is how it knows
        // that it has a parent.
        const char *inherited = getenv("QX_CONTROL_TEST_DIR");
        std::string dir;
        if (inherited != nullptr) {
            std::string tmpl = std::string(inherited) + "/childXXXXXX";
            // mkdtemp writes the final name over the X characters, so it needs the string's own
            // writable buffer.
            ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
            dir = tmpl;
        } else {
            scratch_.emplace();
            ASSERT_FALSE(scratch_->path().empty());
            setenv("QX_CONTROL_TEST_DIR", scratch_->path().c_str(), 1);
            dir = scratch_->path();
        }
        // The paths below and in the server code are relative, so the directory change has to come
        // before global is made.
        cd_.emplace(dir);
        ASSERT_EQ(mkdir("global", 0700), 0);
        saved_ = ControlFile;
        memset(&shared_, 0, sizeof(shared_));
        ControlFile = &shared_;
        shared_.system_identifier = 0x0123456789ABCDEFull;
        shared_.state = STATE_SHUT_DOWN;
        shared_.checkPoint = {0, 0x1000020};
    }
    void TearDown() override
    {
        // ControlFile must stop pointing at shared_ before the fixture that holds it is destroyed.
        ControlFile = saved_;
        cd_.reset();
        // Empty in a re-run process, which leaves its parent's variable alone. Clearing it here
        // lets the next test in this process make a scratch directory of its own.
        if (scratch_)
            unsetenv("QX_CONTROL_TEST_DIR");
        scratch_.reset();
    }

    // A missing file gives an empty vector, not a failure, so check the size before indexing into
    // the result.
    static std::vector<unsigned char> file_bytes()
    {
        std::ifstream in("global/qx_control", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void put_bytes(const std::vector<unsigned char> &bytes)
    {
        std::ofstream out("global/qx_control", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Copies the bytes out, so off need not be aligned for T. Nothing checks the range: off +
    // sizeof(T) must lie within b.
    template <typename T> static T at(const std::vector<unsigned char> &b, Size off)
    {
        T v;
        memcpy(&v, b.data() + off, sizeof(T));
        return v;
    }
    template <typename T> static void set(std::vector<unsigned char> &b, Size off, T v)
    {
        memcpy(b.data() + off, &v, sizeof(T));
    }
    // Rewrites the checksum so that only the field under test is wrong.
    static void reseal(std::vector<unsigned char> &b)
    {
        // The checksum sits at offset 200 and covers the 200 bytes before it, so call this after
        // the last change to them.
        set<uint32>(b, 200, qx_crc32(b.data(), 200));
    }

    std::optional<ScratchDir> scratch_;
    std::optional<ChangeDir> cd_;
    ControlFileData shared_;
    ControlFileData *saved_ = nullptr;
};

// Offsets and values are plain numbers here, so a field that moves fails the test even if writer
// and reader still agree with each other.
TEST_F(ControlFileTest, WrittenLayout)
{
    WriteControlFile();
    std::vector<unsigned char> b = file_bytes();
    ASSERT_EQ(b.size(), 8192u);
    EXPECT_EQ(at<uint64>(b, 0), 0x0123456789ABCDEFull);
    EXPECT_EQ(at<uint32>(b, 8), 922u);
    EXPECT_EQ(at<uint32>(b, 12), 201204301u);
    EXPECT_EQ(at<uint32>(b, 16), uint32(STATE_SHUT_DOWN));
    EXPECT_EQ(at<uint32>(b, 36), 0x1000020u);
    EXPECT_EQ(at<uint32>(b, 156), 8u);
    EXPECT_EQ(at<double>(b, 160), 1234567.0);
    const std::pair<Size, uint32> constants[] = {{168, 8192},     {172, 131072}, {176, 8192}, {180, 16777216},
                                                 {184, 64},       {188, 32},     {192, 1996}};
    for (auto [off, value] : constants)
        EXPECT_EQ(at<uint32>(b, off), value) << off;
    // Three one-byte flags; CompatibilityChecks clears each in turn and shows which build option
    // it records.
    EXPECT_EQ(b[196], 1);
    EXPECT_EQ(b[197], 1);
    EXPECT_EQ(b[198], 1);
    EXPECT_EQ(at<uint32>(b, 200), qx_crc32(b.data(), 200));
    // The checksum ends at 204 and the scan starts at 208, so the four bytes between are not
    // looked at. From there to 8192 the file must be zero.
    for (Size i = 208; i < b.size(); i++)
        ASSERT_EQ(b[i], 0) << i;

    struct stat st;
    ASSERT_EQ(stat("global/qx_control", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ControlFileTest, ReadBackAndUpdate)
{
    WriteControlFile();
    // Wiped so that the values checked below can only have come from the file.
    memset(&shared_, 0, sizeof(shared_));
    ReadControlFile();
    EXPECT_EQ(GetSystemIdentifier(), 0x0123456789ABCDEFull);
    EXPECT_EQ(shared_.state, STATE_SHUT_DOWN);

    shared_.state = STATE_IN_PRODUCTION;
    UpdateControlFile();
    std::vector<unsigned char> b = file_bytes();
    EXPECT_EQ(b.size(), 8192u);
    EXPECT_EQ(at<uint32>(b, 16), uint32(STATE_IN_PRODUCTION));
    EXPECT_EQ(at<uint32>(b, 200), qx_crc32(b.data(), 200));
    memset(&shared_, 0, sizeof(shared_));
    ReadControlFile();
    EXPECT_EQ(shared_.state, STATE_IN_PRODUCTION);
}

TEST_F(ControlFileTest, NeverOverwritesAnExistingFile)
{
    WriteControlFile();
    // The re-run process repeats the first write in its own empty directory, so it is this second
    // call that meets an existing file.
    EXPECT_EXIT(WriteControlFile(), ::testing::KilledBySignal(SIGABRT),
                "PANIC:  could not create control file \"global/qx_control\": File exists");
}

TEST_F(ControlFileTest, FlippedByteFailsTheChecksum)
{
    WriteControlFile();
    // Every byte the checksum covers, outside the version (checked first), is protected.
    for (Size off : {Size(0), Size(16), Size(50), Size(137), Size(199), Size(200), Size(203)}) {
        std::vector<unsigned char> b = file_bytes();
        b[off] ^= 0x10;
        put_bytes(b);
        // The newline and $ end the pattern, so a further line after the message, such as a HINT,
        // would fail the match.
        EXPECT_EXIT(ReadControlFile(), ::testing::ExitedWithCode(1),
                    "FATAL:  incorrect checksum in control file\n$")
            << off;
    }
    // Bytes past the checksummed part are not checked.
    unlink("global/qx_control");
    // The old file had to be unlinked first, since WriteControlFile panics when one exists.
    WriteControlFile();
    std::vector<unsigned char> b = file_bytes();
    // 204 is the first byte after the four-byte checksum, and 5000 lies in the zero padding.
    b[204] ^= 0x10;
    b[5000] ^= 0x10;
    put_bytes(b);
    ReadControlFile();
    EXPECT_EQ(shared_.qx_control_version, 922u);
}

TEST_F(ControlFileTest, VersionChecks)
{
    WriteControlFile();
    std::vector<unsigned char> b = file_bytes();
    // 922 is 0x0000039a; swapped it is 0x9a030000, which printed as a signed int is -1711079424.
    // The checksum is left stale, which does no harm because the version is checked first.
    set<uint32>(b, 8, __builtin_bswap32(922u));
    put_bytes(b);
    EXPECT_EXIT(ReadControlFile(), ::testing::ExitedWithCode(1),
                "FATAL:  database files are incompatible with server.*"
                "QX_CONTROL_VERSION -1711079424 \\(0x9a030000\\), but the server was compiled with "
                "QX_CONTROL_VERSION 922 \\(0x0000039a\\).*mismatched byte ordering");
    set<uint32>(b, 8, 921u);
    put_bytes(b);
    EXPECT_EXIT(ReadControlFile(), ::testing::ExitedWithCode(1),
                "initialized with QX_CONTROL_VERSION 921, but the server was compiled with "
                "QX_CONTROL_VERSION 922\\..*HINT:  It looks like you need to mkcluster\\.");
    // A multiple of 65536 other than the swapped value still reads as byte order; zero does not.
    set<uint32>(b, 8, 0u);
    put_bytes(b);
    EXPECT_EXIT(ReadControlFile(), ::testing::ExitedWithCode(1), "QX_CONTROL_VERSION 0, but");
}

// One field to spoil: bad is stored at offset, and pattern is the regular expression that must
// follow the common message.
struct FieldCase {
    Size offset;
    int width; // 4 for uint32, 1 for bool
    uint32 bad;
    const char *pattern;
};

TEST_F(ControlFileTest, CompatibilityChecks)
{
    WriteControlFile();
    const std::vector<unsigned char> good = file_bytes();
    const FieldCase cases[] = {
        {12, 4, 201204300, "CATALOG_VERSION_NO 201204300, but the server was compiled with CATALOG_VERSION_NO "
                           "201204301\\..*need to mkcluster"},
        {156, 4, 4, "MAXALIGN 4, but the server was compiled with MAXALIGN 8"},
        {168, 4, 4096, "BLCKSZ 4096, but the server was compiled with BLCKSZ 8192\\..*recompile or mkcluster"},
        {172, 4, 1, "RELSEG_SIZE 1, but the server was compiled with RELSEG_SIZE 131072"},
        {176, 4, 16384, "XLOG_BLCKSZ 16384, but the server was compiled with XLOG_BLCKSZ 8192"},
        {180, 4, 1, "XLOG_SEG_SIZE 1, but the server was compiled with XLOG_SEG_SIZE 16777216"},
        {184, 4, 32, "NAMEDATALEN 32, but the server was compiled with NAMEDATALEN 64"},
        {188, 4, 16, "INDEX_MAX_KEYS 16, but the server was compiled with INDEX_MAX_KEYS 32"},
        {192, 4, 2000, "TOAST_MAX_CHUNK_SIZE 2000, but the server was compiled with TOAST_MAX_CHUNK_SIZE 1996"},
        {196, 1, 0, "without HAVE_INT64_TIMESTAMP but the server was compiled with HAVE_INT64_TIMESTAMP"},
        {197, 1, 0, "without USE_FLOAT4_BYVAL"},
        {198, 1, 0, "without USE_FLOAT8_BYVAL"},
    };
    for (const FieldCase &c : cases) {
        // A fresh copy for each case keeps a single field wrong at a time, so an earlier mismatch
        // cannot hide the one under test.
        std::vector<unsigned char> b = good;
        if (c.width == 4)
            set<uint32>(b, c.offset, c.bad);
        else
            b[c.offset] = uint8(c.bad);
        // With a stale checksum the read would stop there and never reach the field comparison.
        reseal(b);
        put_bytes(b);
        EXPECT_EXIT(ReadControlFile(), ::testing::ExitedWithCode(1),
                    std::string("database files are incompatible with server.*") + c.pattern)
            << c.offset;
    }
    std::vector<unsigned char> b = good;
    set<double>(b, 160, 1234567.5);
    reseal(b);
    put_bytes(b);
    EXPECT_EXIT(ReadControlFile(), ::testing::ExitedWithCode(1), "different floating-point number format");
}

TEST_F(ControlFileTest, MissingOrShortFile)
{
    EXPECT_EXIT(ReadControlFile(), ::testing::KilledBySignal(SIGABRT),
                "PANIC:  could not open control file \"global/qx_control\": No such file");
    // One byte short of 208, where the padding begins. A zero version would exit with FATAL, so
    // the PANIC shows that the length is tested first.
    std::vector<unsigned char> b(207, 0);
    put_bytes(b);
    EXPECT_EXIT(ReadControlFile(), ::testing::KilledBySignal(SIGABRT), "PANIC:  could not read from control file");
}

} // namespace
