// The tokenizer shared by the access and map files: blanks, commas, quotes,
// comments, line numbers, the token length limit and file inclusion.
#include "hba_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace hbatest {
namespace {

// The file at path tokenized, with the reports made meanwhile.
std::vector<std::string> tokenize(const std::string &path, ReportRecorder *rec = nullptr)
{
    FILE *f = fopen(path.c_str(), "r");
    EXPECT_NE(f, nullptr) << path;
    if (f == nullptr)
        return {};
    if (rec)
        rec->clear();
    List *lines;
    List *nums;
    MemoryContext cxt = tokenize_file(path.c_str(), f, &lines, &nums);
    fclose(f);
    std::vector<std::string> out = lines_text(lines, nums);
    MemoryContextDelete(cxt);
    return out;
}

using Lines = std::vector<std::string>;

TEST(AccessFileTokenize, TextToFields)
{
    const std::string t254(254, 't');
    const std::string t255 = t254 + "u";
    struct Case {
        std::string text;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"local all all trust\n", {"1: local | all | all | trust"}},
        {"a\tb\r\n", {"1: a | b"}},
        {"\n# comment only\n   \nlocal  all\n", {"4: local | all"}},
        {"a b # trailing comment\nc\n", {"1: a | b", "2: c"}},
        {"a b# glued comment\nc\n", {"1: a | b", "2: c"}},
        {"no newline at end", {"1: no | newline | at | end"}},
        {"a\n# last line a comment without newline", {"1: a"}},
        {"a # comment without newline", {"1: a"}},
        // commas join tokens into a field; blanks after a comma do not break it
        {"db1,db2, db3 role\n", {"1: db1,db2,db3 | role"}},
        {"db1 ,db2\n", {"1: db1 | db2"}},
        {"a,\nb\n", {"1: a | b"}}, // a trailing comma carries the line on
        // quoting
        {"\"all\" all\n", {"1: \"all\" | all"}},
        {"\"a b,c#d\" x\n", {"1: \"a b,c#d\" | x"}},
        {"\"say \"\"hi\"\"\"\n", {"1: \"say \"hi\"\""}},
        {"\"\" x\n", {"1: \"\" | x"}},
        {"ab\"cd\" x\n", {"1: abcd | x"}},
        {"\"+role\" +role\n", {"1: \"+role\" | +role"}},
        {"\"open\nx\n", {"1: \"open\"", "2: x"}},
        // an empty quoted token before a comment keeps the next line apart
        {"a \"\"# c\nb\n", {"1: a | \"\"", "2: b"}},
        // the length limit: 254 characters are a token, 255 cut it and drop the rest of the line
        {t254 + " x\n", {"1: " + t254 + " | x"}},
        {t255 + " x y\nz\n", {"1: " + t254 + "!", "2: z"}},
        {"a " + t255 + "\nz\n", {"1: a | " + t254 + "!", "2: z"}},
    };
    HbaFiles files;
    for (const Case &c : cases) {
        write_file(files.hba(), c.text);
        ReportRecorder rec;
        EXPECT_EQ(tokenize(files.hba(), &rec), c.expected) << c.text;
        bool cut = c.text.find(t255) != std::string::npos;
        EXPECT_EQ(rec.has(LOG, "authentication file token too long, skipping: \"" + t254 + "\""), cut) << c.text;
    }
}

TEST(AccessFileTokenize, InclusionExpandsIntoTheField)
{
    HbaFiles files;
    const ScratchDir &dir = files.dir();
    std::filesystem::create_directory(dir / "sub");
    write_file(dir / "dbs", "db1 db2\n# note\ndb3,\"q x\"\n");
    write_file(dir / "empty", "# nothing\n");
    write_file(dir / "sub/inner", "@../dbs extra\n");
    write_file(dir / "self", "s @self\n");

    struct Case {
        std::string text;
        Lines expected;
        std::string log; // a LOG expected, or empty
    };
    const std::string missing_log = "could not open secondary authentication file \"@nope\" as \"" + dir / "nope" +
                                    "\": No such file or directory";
    const std::vector<Case> cases = {
        {"local @dbs all md5\n", {"1: local | db1,db2,db3,\"q x\" | all | md5"}, ""},
        {"local x,@dbs,y all\n", {"1: local | x,db1,db2,db3,\"q x\",y | all"}, ""},
        {"local @" + dir / "dbs" + " all\n", {"1: local | db1,db2,db3,\"q x\" | all"}, ""},
        {"local @sub/inner all\n", {"1: local | db1,db2,db3,\"q x\",extra | all"}, ""},
        // quoted, or a lone at sign: an ordinary token
        {"local \"@dbs\" @ all\n", {"1: local | \"@dbs\" | @ | all"}, ""},
        // an empty or missing file adds nothing; a field left empty ends the line there
        {"local x,@empty all\n", {"1: local | x | all"}, ""},
        {"local @empty all md5\n", {"1: local", "2: all | md5"}, ""},
        {"local x,@nope all\n", {"1: local | x | all"}, missing_log},
    };
    for (const Case &c : cases) {
        write_file(files.hba(), c.text);
        ReportRecorder rec;
        EXPECT_EQ(tokenize(files.hba(), &rec), c.expected) << c.text;
        if (!c.log.empty()) {
            EXPECT_TRUE(rec.has(LOG, c.log)) << c.text;
        } else {
            EXPECT_TRUE(rec.messages(LOG).empty()) << c.text << ": " << rec.all_text();
        }
    }

    // A file that includes itself stops at the nesting limit instead of recursing without end.
    write_file(files.hba(), "local @self\n");
    ReportRecorder rec;
    Lines got = tokenize(files.hba(), &rec);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "1: local | s,s,s,s,s,s,s,s,s,s");
    EXPECT_EQ(rec.messages(LOG).size(), 1u);
}

} // namespace
} // namespace hbatest
