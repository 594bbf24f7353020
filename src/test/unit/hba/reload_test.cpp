// Loading the access file again: a file that fails to load, for any reason,
// leaves the rules in force; a good one replaces them.
#include "hba_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace hbatest {
namespace {

TEST(AccessFileReload, FailedLoadsKeepTheRules)
{
    HbaFiles files;
    ReportRecorder rec;
    // The leading comment line counts too, so the rules are numbered 2 and 3.
    ASSERT_TRUE(files.load("# first\nlocal all all peer\nhost all all 10.0.0.0/8 md5\n", rec));
    const std::vector<std::string> first = {"2: local all all peer", "3: host all all 10.0.0.0/255.0.0.0 md5"};
    ASSERT_EQ(current_rules(), first);

    const std::string no_entries = "configuration file \"" + files.hba() + "\" contains no entries";
    struct Case {
        const char *label;
        std::string text; // null-like "<missing>" removes the file
        std::string log;
    };
    // The good md5 line ahead of md6 must not get in on its own, and a token of 255 characters is
    // one past the limit.
    const std::vector<Case> cases = {
        {"comments only", "# nothing here\n\n   # still nothing\n", no_entries},
        {"empty", "", no_entries},
        {"one bad line among good ones", "local all all md5\nlocal all all md6\n",
         "invalid authentication method \"md6\""},
        {"a line cut at the token limit", "local " + std::string(255, 'd') + " all md5\n",
         "line holds a token longer than 254 characters"},
        {"missing", "<missing>",
         "could not open configuration file \"" + files.hba() + "\": No such file or directory"},
    };
    for (const Case &c : cases) {
        bool ok;
        if (c.text == "<missing>") {
            // load() would write the file again, so this case calls load_hba directly and clears
            // the recorder itself; otherwise reports of the case before would still be there when
            // the log is checked.
            unlink(files.hba().c_str());
            rec.clear();
            ok = load_hba();
        } else {
            ok = files.load(c.text, rec);
        }
        EXPECT_FALSE(ok) << c.label;
        EXPECT_TRUE(rec.has(LOG, c.log)) << c.label << ": " << rec.all_text();
        // Each case is held against the first rules, so they must outlast all five failures in a
        // row.
        EXPECT_EQ(current_rules(), first) << c.label;
    }

    ASSERT_TRUE(files.load("local all all md5\n", rec));
    EXPECT_EQ(current_rules(), (std::vector<std::string>{"1: local all all md5"}));
}

} // namespace
} // namespace hbatest
