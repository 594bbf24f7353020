// Enumeration of the zone directory.
#include "tz_fixture.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <unistd.h>

using namespace tztest;

namespace {

// Checks which names the zone enumerator yields, and how it fails, by building small zone trees
// and pointing the share directory at them. A test writes its files under root/timezone, opens a
// ShareDirScope on root and then walks the enumerator from start through next to end. The scope's
// destructor puts the shared scratch directory back. One test skips the scope and so lists the
// mirrored build-tree zones.
void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Names are copied into a sorted set, so the directory's reading order does not affect
// comparisons. If next raises an error, the end call is not reached.
std::set<std::string> enumerate_all()
{
    std::set<std::string> names;
    TimeZoneEnumerator *e = qx_tzenumerate_start();
    while (qx_tz *tz = qx_tzenumerate_next(e))
        names.insert(qx_get_timezone_name(tz));
    qx_tzenumerate_end(e);
    return names;
}

} // namespace

TEST(EnumerateTest, ListsLoadableAcceptableZonesOnly)
{
    ScratchContext scratch;
    std::string root = make_temp_dir();
    std::string zones = make_dir(root + "/timezone");
    TzFile good;
    write_file(make_dir(zones + "/Good") + "/Zone", good.to_bytes());
    write_file(zones + "/Other", good.to_bytes());
    write_file(zones + "/.Hidden", good.to_bytes());
    TzFile leap;
    // A leap second in 1972 makes the zone loadable but not acceptable, so it must be left out.
    // The zone.tab below fails earlier, as it is not a zone file at all.
    leap.leaps = {{78796800, 1}};
    write_file(zones + "/Leaping", leap.to_bytes());
    write_file(zones + "/zone.tab", "# a table\nUS\t+404251-0740023\tAmerica/New_York\n");
    make_dir(zones + "/Empty");
    ShareDirScope scope(root);
    EXPECT_EQ(enumerate_all(), (std::set<std::string>{"Good/Zone", "Other"}));
}

TEST(EnumerateTest, TheInstalledZonesAreListed)
{
    ScratchContext scratch;
    std::set<std::string> names = enumerate_all();
    EXPECT_EQ(names.count("America/New_York"), 1u);
    EXPECT_EQ(names.count("Europe/Paris"), 1u);
    EXPECT_EQ(names.count("UTC"), 1u);
    // Zones under "right/" count leap seconds and are therefore not acceptable.
    EXPECT_EQ(names.count("right/UTC"), 0u);
    EXPECT_EQ(names.count("zone.tab"), 0u);
    EXPECT_GT(names.size(), 300u);
}

TEST(EnumerateTest, DirectoriesNestAtMostTenDeep)
{
    ScratchContext scratch;
    std::string root = make_temp_dir();
    std::string dir = make_dir(root + "/timezone");
    TzFile good;
    // the zone directory and nine levels below it
    for (int i = 1; i <= 9; i++)
        dir = make_dir(dir + "/d" + std::to_string(i));
    // Ten directories are open at this point, "timezone" and d1 to d9, which is the deepest tree
    // allowed.
    write_file(dir + "/Deep", good.to_bytes());
    {
        ShareDirScope scope(root);
        EXPECT_EQ(enumerate_all(),
                  (std::set<std::string>{"d1/d2/d3/d4/d5/d6/d7/d8/d9/Deep"}));
    }

    // d10 would be the eleventh open directory. It is empty, so merely entering it is what fails.
    make_dir(dir + "/d10");
    ShareDirScope scope(root);
    // Walked by hand instead of through enumerate_all, because the enumerator must still be ended
    // after the error.
    TimeZoneEnumerator *e = qx_tzenumerate_start();
    auto err = catch_error([&] {
        while (qx_tzenumerate_next(e) != nullptr) {
        }
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "timezone directory stack overflow");
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    qx_tzenumerate_end(e);
}

TEST(EnumerateTest, MissingZoneDirectoryIsAnError)
{
    ScratchContext scratch;
    std::string root = make_temp_dir();
    ShareDirScope scope(root);
    // The directory is opened in the start call itself, so the error comes before there is an
    // enumerator to end.
    auto err = catch_error([] { (void) qx_tzenumerate_start(); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "could not open directory \"" + root +
                                "/timezone\": No such file or directory");
    EXPECT_EQ(err->sqlstate_text(), "58P01");
}
