// The scratch share directory of the time-zone tests and the zone-file builder.
#include "support/scratch_dir.h"
#include "tz_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tztest {

namespace {

// Sets up a scratch share directory before the first test, serializes TzFile descriptions into
// zone-file bytes, and removes the scratch directories at the end. The global environment fills
// g_share, which share_dir and write_share_file then use, so neither is useful before its SetUp
// has run. Directories made by make_temp_dir are recorded in a list that TearDown walks.
std::string g_share;
std::vector<std::string> g_temp_dirs;

// Writes the low bytes of v, highest first. Negative values arrive converted to unsigned and keep
// their two's complement form: -18000 in 4 bytes is FF FF B9 B0.
void append_be(std::string &out, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

// Builds one header with its data; size is the width of transition and leap times, 4 or 8. The
// header takes 4 + 1 + 15 + 6 * 4 = 44 bytes, and the order of the counts must agree with the
// HeaderCount offsets.
std::string section(const TzFile &f, int size)
{
    std::string out = "TZif";
    out.push_back(f.version);
    out.append(15, '\0');
    append_be(out, f.isut.size(), 4);
    append_be(out, f.isstd.size(), 4);
    append_be(out, f.leaps.size(), 4);
    append_be(out, f.times.size(), 4);
    append_be(out, f.types.size(), 4);
    append_be(out, f.chars.size(), 4);
    // With size 4 the upper half of a time is lost: 1 << 33 is stored as 0. The number of type_of
    // entries has no count of its own, so it has to equal that of times.
    for (int64_t t : f.times)
        append_be(out, uint64_t(t), size);
    for (uint8_t t : f.type_of)
        out.push_back(char(t));
    for (const TzType &t : f.types) {
        append_be(out, uint32_t(t.utoff), 4);
        out.push_back(char(t.isdst));
        out.push_back(char(t.abbrind));
    }
    out += f.chars;
    for (const TzLeap &l : f.leaps) {
        append_be(out, uint64_t(l.when), size);
        append_be(out, uint32_t(l.correction), 4);
    }
    for (uint8_t v : f.isstd)
        out.push_back(char(v));
    for (uint8_t v : f.isut)
        out.push_back(char(v));
    return out;
}

// Mirrors the build tree's share directory into a scratch one, so that tests
// can add zone files and abbreviation sets next to the real ones.
class ShareEnvironment : public ::testing::Environment {
  public:
    void SetUp() override
    {
        g_share = make_temp_dir() + "/share";
        std::string zones = make_dir(g_share + "/timezone");
        std::string sets = make_dir(g_share + "/timezonesets");
        for (auto [from, to] : {std::pair{std::string(QX_BUILD_SHAREDIR) + "/timezone", zones},
                                std::pair{std::string(QX_BUILD_SHAREDIR) + "/timezonesets", sets}}) {
            DIR *d = opendir(from.c_str());
            ASSERT_NE(d, nullptr) << "build tree share directory missing: " << from;
            // Entries are linked one by one into real directories, so files that tests add beside
            // them stay out of the build tree.
            while (struct dirent *e = readdir(d)) {
                if (e->d_name[0] == '.')
                    continue;
                std::string target = from + "/" + e->d_name;
                std::string link = to + "/" + e->d_name;
                ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
            }
            closedir(d);
        }
        // A real directory, not a link; it must exist before tests write zones below it.
        make_dir(zones + "/Fixture");
        qx_set_share_path(g_share.c_str());
    }
    void TearDown() override
    {
        qx_set_share_path(nullptr);
        for (const std::string &dir : g_temp_dirs) {
            // rm removes the symbolic links themselves and does not follow them, so the build
            // tree's files stay.
            std::string cmd = "rm -rf '" + dir + "'";
            (void) !system(cmd.c_str());
        }
    }
};

// Registered during static initialization, hence before the tests run; gtest takes ownership of
// the object.
[[maybe_unused]] ::testing::Environment *const share_env =
    ::testing::AddGlobalTestEnvironment(new ShareEnvironment);

} // namespace

const std::string &share_dir() { return g_share; }

std::string make_temp_dir()
{
    // mkdtemp replaces the X characters in place, so it needs a writable buffer.
    std::string tmpl_buf = scratch_template("corvex_tz_XXXXXX");
    char *tmpl = tmpl_buf.data();
    char *d = mkdtemp(tmpl);
    EXPECT_NE(d, nullptr);
    if (!d)
        return std::string();
    g_temp_dirs.push_back(d);
    return std::string(d);
}

// The path is put between single quotes for the shell, so it must not contain one. Existing
// directories are accepted.
std::string make_dir(const std::string &path)
{
    std::string cmd = "mkdir -p '" + path + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    return path;
}

// Parent directories are not created; they have to exist already.
std::string write_share_file(const std::string &relpath, const std::string &bytes)
{
    std::string path = g_share + "/" + relpath;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
    return path;
}

std::string TzFile::to_bytes() const
{
    std::string out = section(*this, 4);
    // Later versions repeat the data with 8-byte times and may add a footer; version 1 ends after
    // the first section.
    if (version != '\0') {
        out += section(*this, 8);
        if (!footer.empty())
            out += "\n" + footer + "\n";
    }
    return out;
}

// The second section follows the first directly, so the first one's length is the offset.
// Meaningful for files whose version is not '\0'.
size_t second_header_offset(const TzFile &f)
{
    return section(f, 4).size();
}

void put_count(std::string &bytes, size_t offset, int32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[offset + i] = char((uint32_t(value) >> (8 * (3 - i))) & 0xFF);
}

} // namespace tztest
