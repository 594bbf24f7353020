// The dump's dependency sort on entries and qx_depend rows made here: each
// entry after what it depends on within its section, a comment going with
// its object (or left out with it), a loop through a view's body broken by
// a stand-in, and a loop it cannot break reported with every member kept.
#include "dumpsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using dumpcat::DependLink;
using dumpcat::Entry;
using dumpcat::ReadyQueue;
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

// The parallel restore's queue against the plain rule it keeps, scanned
// item by item at every step: the first item not started whose
// dependencies among the items are done, which shares no object (a
// dependency other than a shared one) with a running item, and which, if it
// runs alone, follows every item before it (every item follows the ones
// before it that run alone); when nothing runs and none may start, the
// first not started.
struct PlainScan {
    const std::vector<const Entry *> &items;
    const std::set<int> &shared;
    std::vector<bool> alone, started, finished;

    bool done(int id) const
    {
        for (size_t j = 0; j < items.size(); j++)
            if (items[j]->id == id)
                return finished[j];
        return true; // not an item: done before, or not restored
    }

    bool shares(size_t i, size_t j) const
    {
        for (int a : items[i]->deps)
            for (int b : items[j]->deps)
                if (a == b && shared.count(a) == 0)
                    return true;
        return false;
    }

    int next()
    {
        bool any_running = false;
        for (size_t j = 0; j < items.size(); j++)
            any_running = any_running || (started[j] && !finished[j]);
        int chosen = -1;
        for (size_t i = 0; i < items.size() && chosen < 0; i++) {
            if (started[i])
                continue;
            bool ok = true;
            for (int d : items[i]->deps)
                ok = ok && (d == items[i]->id || done(d));
            for (size_t j = 0; j < i; j++)
                ok = ok && (finished[j] || !(alone[i] || alone[j]));
            for (size_t j = 0; j < items.size(); j++)
                ok = ok && !(started[j] && !finished[j] && shares(i, j));
            if (ok)
                chosen = static_cast<int>(i);
        }
        if (chosen < 0 && !any_running)
            for (size_t i = 0; i < items.size() && chosen < 0; i++)
                if (!started[i])
                    chosen = static_cast<int>(i);
        if (chosen >= 0)
            started[static_cast<size_t>(chosen)] = true;
        return chosen;
    }
};

TEST(ReadyQueue, StartsWhatThePlainScanStartsOverRandomDependencies)
{
    std::mt19937 random(177);
    for (int round = 0; round < 400; round++) {
        int n = 1 + static_cast<int>(random() % 40);
        std::vector<Entry> entries(static_cast<size_t>(n));
        std::set<int> shared = {1000, 1001};
        std::vector<bool> alone;
        for (int i = 0; i < n; i++) {
            Entry &e = entries[static_cast<size_t>(i)];
            e.id = 10 + i;
            e.desc = random() % 4 == 0 ? "TYPE" : "TABLE";
            alone.push_back(e.desc != "TABLE");
            int deps = static_cast<int>(random() % 4);
            for (int d = 0; d < deps; d++) {
                switch (random() % 8) {
                case 0: e.deps.push_back(1000 + static_cast<int>(random() % 2)); break; // a schema
                case 1: e.deps.push_back(500 + static_cast<int>(random() % 3)); break;  // an earlier phase's table
                case 2: e.deps.push_back(10 + static_cast<int>(random() % static_cast<unsigned>(n))); break; // any: loops too
                default:
                    if (i > 0)
                        e.deps.push_back(10 + static_cast<int>(random() % static_cast<unsigned>(i)));
                }
            }
        }
        std::vector<const Entry *> items;
        for (const Entry &e : entries)
            items.push_back(&e);
        ReadyQueue queue(items, shared, [](const Entry &e) { return e.desc != "TABLE"; });
        PlainScan plain{items, shared, alone, std::vector<bool>(items.size()), std::vector<bool>(items.size())};
        size_t slots = 1 + random() % 5;
        std::vector<int> running;
        std::vector<int> starts(items.size(), 0);
        int steps = 0;
        while (!queue.finished()) {
            ASSERT_LT(steps++, 10 * n) << "round " << round;
            while (running.size() < slots) {
                int expected = plain.next();
                int got = queue.next();
                ASSERT_EQ(got, expected) << "round " << round << " step " << steps;
                if (got < 0)
                    break;
                starts[static_cast<size_t>(got)]++;
                running.push_back(got);
            }
            ASSERT_FALSE(running.empty()) << "round " << round;
            ASSERT_EQ(queue.running(), running.size());
            size_t k = random() % running.size();
            int i = running[k];
            running.erase(running.begin() + static_cast<long>(k));
            plain.finished[static_cast<size_t>(i)] = true;
            queue.done(i);
        }
        EXPECT_TRUE(running.empty());
        for (int count : starts)
            EXPECT_EQ(count, 1) << "round " << round;
    }
}

// Tables of one schema run at once; an index and a key of one table do not;
// an item that runs alone waits for what is before it and holds up what is after.
TEST(ReadyQueue, SharedObjectsAndItemsThatRunAloneHoldOthersBack)
{
    auto item = [](int id, const char *desc, std::vector<int> deps) {
        Entry e;
        e.id = id;
        e.desc = desc;
        e.deps = std::move(deps);
        return e;
    };
    std::vector<Entry> entries = {item(1, "TABLE", {100}), item(2, "TABLE", {100}), item(3, "INDEX", {50}),
                                  item(4, "CONSTRAINT", {50}), item(5, "FUNCTION", {100}), item(6, "TABLE", {100})};
    std::vector<const Entry *> items;
    for (const Entry &e : entries)
        items.push_back(&e);
    ReadyQueue queue(items, {100}, [](const Entry &e) { return e.desc == "FUNCTION"; });
    EXPECT_EQ(queue.next(), 0);
    EXPECT_EQ(queue.next(), 1); // the schema is shared
    EXPECT_EQ(queue.next(), 2);
    EXPECT_EQ(queue.next(), -1); // 3 works on table 50 as 2 does; 4 runs alone after it; 5 after 4
    queue.done(2);
    EXPECT_EQ(queue.next(), 3);
    queue.done(0);
    queue.done(1);
    EXPECT_EQ(queue.next(), -1); // the function waits for the key
    queue.done(3);
    EXPECT_EQ(queue.next(), 4);
    EXPECT_EQ(queue.next(), -1);
    queue.done(4);
    EXPECT_EQ(queue.next(), 5);
    queue.done(5);
    EXPECT_TRUE(queue.finished());
}

} // namespace
