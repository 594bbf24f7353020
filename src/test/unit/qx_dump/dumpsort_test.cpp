// The dump's dependency sort on entries and qx_depend rows made here: each
// entry after what it depends on within its section, a comment going with
// its object (or left out with it), a loop through a view's body broken by
// a stand-in, and a loop it cannot break reported with every member kept.
#include "dumpsort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dumpcat::DependLink;
using dumpcat::Entry;
using dumpcat::Section;

Entry entry(int id, Section section, const char *desc, const char *tag, std::vector<std::string> objects,
            std::vector<std::string> needs = {})
{
    Entry e;
    e.id = id;
    e.section = section;
    e.desc = desc;
    e.nspname = "s";
    e.tag = tag;
    e.objects = std::move(objects);
    e.needs = std::move(needs);
    e.defn = std::string(desc) + " " + tag + ";\n";
    return e;
}

// "id:tag:section:deps" for each entry, in order.
std::string shown(const std::vector<Entry> &entries)
{
    std::string text;
    for (const Entry &e : entries) {
        text += (text.empty() ? "" : " ") + std::to_string(e.id) + ":" + e.tag + ":" +
                std::to_string(static_cast<int>(e.section)) + ":";
        for (int d : e.deps)
            text += std::to_string(d) + ".";
    }
    return text;
}

TEST(DumpSort, EachEntryFollowsWhatItDependsOnWithinItsSection)
{
    std::vector<Entry> entries = {
        entry(1, Section::post_data, "INDEX", "t_i", {"qx_class:30"}),
        entry(2, Section::pre_data, "TABLE", "t", {"qx_class:20"}),
        entry(3, Section::pre_data, "FUNCTION", "f", {"qx_proc:10"}),
        entry(4, Section::data, "TABLE DATA", "t", {}),
        entry(5, Section::post_data, "COMMENT", "TABLE s.t", {}, {"qx_class:20"}),
        entry(6, Section::post_data, "COMMENT", "TABLE s.gone", {}, {"qx_class:99"}),
        entry(7, Section::post_data, "COMMENT", "SCHEMA s", {}, {"qx_namespace:5"}),
        entry(8, Section::pre_data, "SCHEMA", "s", {"qx_namespace:5"}),
    };
    entries[4].nspname.clear();
    entries[6].nspname.clear();
    std::vector<DependLink> links = {
        {"qx_class:20", "qx_proc:10", 'n'},     // the table's check calls the function
        {"qx_class:30", "qx_class:20", 'a'},    // the index is on the table
        {"qx_attrdef:40", "qx_class:20", 'a'},  // a default belongs to the table...
        {"qx_attrdef:40", "qx_proc:10", 'n'},   // ...and needs nothing more than it does
        {"qx_proc:10", "qx_namespace:5", 'n'},
        {"qx_class:20", "qx_namespace:5", 'n'},
        {"qx_class:30", "qx_proc:99", 'e'},     // an extension's member link orders nothing
    };
    dumpcat::sort_entries(entries, links);
    // Deps name earlier sections' entries too; the comment on an object left out is left out with it.
    EXPECT_EQ(shown(entries), "8:s:1: 3:f:1:8. 2:t:1:3.8. 4:t:2: 1:t_i:3:2. 7:SCHEMA s:3:8. 5:TABLE s.t:3:2.");
    // A comment takes the schema of its object; a schema's is its own.
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[5].nspname, "s");
    EXPECT_EQ(entries[6].nspname, "s");
}

TEST(DumpSort, ALoopThroughAViewsBodyIsBrokenByAStandIn)
{
    std::vector<Entry> entries = {
        entry(1, Section::pre_data, "VIEW", "v", {"qx_class:10"}),
        entry(2, Section::pre_data, "FUNCTION", "v_rows", {"qx_proc:11"}),
        entry(3, Section::pre_data, "TABLE", "after", {"qx_class:13"}),
    };
    entries[0].placeholder = "CREATE VIEW s.v AS SELECT NULL::integer AS x;\n";
    entries[0].replacement = "CREATE OR REPLACE VIEW s.v AS SELECT x FROM s.v_rows();\n";
    entries[0].replacement_drop = "CREATE OR REPLACE VIEW s.v AS SELECT NULL::integer AS x;\n";
    std::vector<DependLink> links = {
        {"qx_rewrite:12", "qx_class:10", 'i'}, // the view's rule is its body
        {"qx_rewrite:12", "qx_proc:11", 'n'},  // the body calls the function
        {"qx_proc:11", "qx_class:10", 'n'},    // which returns the view's rows
        {"qx_class:13", "qx_class:10", 'n'},
    };
    dumpcat::sort_entries(entries, links);
    EXPECT_EQ(shown(entries), "1:v:1: 2:v_rows:1:1. 3:after:1:1. 4:v:1:1.2.");
    EXPECT_EQ(entries[0].defn, "CREATE VIEW s.v AS SELECT NULL::integer AS x;\n");
    EXPECT_EQ(entries[3].defn, "CREATE OR REPLACE VIEW s.v AS SELECT x FROM s.v_rows();\n");
    EXPECT_EQ(entries[3].drop, "CREATE OR REPLACE VIEW s.v AS SELECT NULL::integer AS x;\n");
    EXPECT_TRUE(entries[0].placeholder.empty());
}

// Only a view's rule is its body: a loop through a view's column default is not broken by a stand-in.
TEST(DumpSort, ALoopThroughAViewsColumnDefaultIsNotBrokenByAStandIn)
{
    std::vector<Entry> entries = {
        entry(1, Section::pre_data, "VIEW", "v", {"qx_class:10"}),
        entry(2, Section::pre_data, "FUNCTION", "v_size", {"qx_proc:11"}),
    };
    entries[0].placeholder = "CREATE VIEW s.v AS SELECT NULL::integer AS x;\n";
    entries[0].replacement = "CREATE OR REPLACE VIEW s.v AS SELECT 1 AS x;\n";
    std::vector<DependLink> links = {
        {"qx_attrdef:12", "qx_class:10", 'a'}, // the view's column default
        {"qx_attrdef:12", "qx_proc:11", 'n'},  // calls the function
        {"qx_proc:11", "qx_class:10", 'n'},    // which takes the view's row type
    };
    testing::internal::CaptureStderr();
    dumpcat::sort_entries(entries, links);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not resolve a dependency loop"), std::string::npos) << err;
    EXPECT_EQ(shown(entries), "1:v:1: 2:v_size:1:1.");
    EXPECT_EQ(entries[0].defn, "VIEW v;\n");
}

TEST(DumpSort, ALoopItCannotBreakKeepsEveryMember)
{
    std::vector<Entry> entries = {
        entry(1, Section::pre_data, "TABLE", "a", {"qx_class:1"}),
        entry(2, Section::pre_data, "TABLE", "b", {"qx_class:2"}),
        entry(3, Section::pre_data, "TABLE", "c", {"qx_class:3"}),
        entry(4, Section::pre_data, "TABLE", "d", {"qx_class:4"}),
    };
    std::vector<DependLink> links = {
        {"qx_class:1", "qx_class:2", 'n'},
        {"qx_class:2", "qx_class:3", 'n'},
        {"qx_class:3", "qx_class:1", 'n'},
        {"qx_class:4", "qx_class:3", 'n'},
    };
    testing::internal::CaptureStderr();
    dumpcat::sort_entries(entries, links);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not resolve a dependency loop among these items:\n"), std::string::npos) << err;
    for (const char *name : {"TABLE s a\n", "TABLE s b\n", "TABLE s c\n"})
        EXPECT_NE(err.find(name), std::string::npos) << err;
    EXPECT_EQ(err.find("TABLE s d"), std::string::npos) << err;
    // The first member gives up its link to the next; the rest keep theirs.
    EXPECT_EQ(shown(entries), "1:a:1: 3:c:1:1. 2:b:1:3. 4:d:1:3.");
}

} // namespace
