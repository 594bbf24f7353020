// User-name maps: plain and regular-expression lines, the \1 substitution,
// malformed lines, letter case, the unanchored-expression warning, and what
// an unreadable file leaves.
#include "hba_fixture.h"

#include <gtest/gtest.h>

namespace hbatest {
namespace {

// Each row holds the arguments of one check_usermap call and its outcome as text. run_cases loads
// the map once and passes the rows to check, which turns return code and LOG reports into a string
// of the same form as expected, so a whole table is compared as two lists of strings.
struct MapCase {
    const char *map;
    const char *role;
    const char *system_user;
    bool case_insensitive;
    std::string expected; // "allowed", or "refused: <LOG message>"
};

std::string check(const MapCase &c)
{
    // A recorder for each case, so that a message from one row cannot be taken for the outcome of
    // the next.
    ReportRecorder rec;
    int r = check_usermap(c.map, c.role, c.system_user, c.case_insensitive);
    if (r == 0)
        return rec.messages(LOG).empty() ? "allowed" : "allowed, but logged " + rec.all_text();
    // Only the last LOG message enters the text. The empty list is handled first because back()
    // needs an element, and its placeholder differs from every expected text.
    std::vector<std::string> logs = rec.messages(LOG);
    return "refused: " + (logs.empty() ? std::string("(nothing logged)") : logs.back());
}

std::vector<std::string> run_cases(HbaFiles &files, const std::string &map_text, const std::vector<MapCase> &cases)
{
    // The file must be written before load_ident, and one load serves all the cases, so the rows
    // cannot change the map between them.
    write_file(files.ident(), map_text);
    {
        // Takes the reports made while loading, and its scope ends before check sets up a recorder
        // of its own.
        ReportRecorder rec;
        load_ident();
    }
    std::vector<std::string> out;
    for (const MapCase &c : cases)
        out.push_back(check(c));
    return out;
}

// Carries the "refused: " prefix that check puts before a message. For ("ext", "bob", "bob") the
// text ends in: no match in usermap "ext" for user "bob" authenticated as "bob". A caller that
// wants the bare LOG message has to cut the prefix off.
std::string no_match(const char *map, const char *role, const char *user)
{
    return std::string("refused: no match in usermap \"") + map + "\" for user \"" + role + "\" authenticated as \"" +
           user + "\"";
}

TEST(UserMap, PlainAndExpressionLines)
{
    HbaFiles files;
    // The doubled backslash is C++ escaping, so the file holds \1. For alice_ext the first ext
    // line captures alice and \1 becomes alice. For adm_carol that line does not match, and the
    // second one captures carol and gives carol_admin, so a map may hold several lines and a
    // failed match moves on to the next.
    const std::string map = "# map   system user      role\n"
                            "ext     /^(.*)_ext$      \\1\n"
                            "ext     /^adm_(.*)$      \\1_admin\n"
                            "plain   root             dba\n"
                            "plain   \"/^x$\"           quotedre\n"
                            "fixed   /^ops-[0-9]+$    operators\n"
                            "multi   /^(a)(b)$        \\1-\\1\n";
    // The flag covers the role as well as the system user: CAROL_admin against the built
    // carol_admin passes only when it is true. In the multi map, ab captures a, and \1-\1 turns
    // into a-\1, which is why that odd role is the one allowed.
    const std::vector<MapCase> cases = {
        {"ext", "alice", "alice_ext", false, "allowed"},
        {"ext", "alice", "alice_ext2", false, no_match("ext", "alice", "alice_ext2")},
        {"ext", "bob", "bob", false, no_match("ext", "bob", "bob")},
        {"ext", "alice", "bob_ext", false, no_match("ext", "alice", "bob_ext")},
        {"ext", "carol_admin", "adm_carol", false, "allowed"},
        {"ext", "CAROL_admin", "adm_carol", false, no_match("ext", "CAROL_admin", "adm_carol")},
        {"ext", "CAROL_admin", "adm_carol", true, "allowed"},
        {"plain", "dba", "root", false, "allowed"},
        {"plain", "DBA", "ROOT", true, "allowed"},
        {"plain", "DBA", "root", false, no_match("plain", "DBA", "root")},
        {"plain", "dba", "rooter", false, no_match("plain", "dba", "rooter")},
        // a quoted token that begins with a slash is still an expression
        {"plain", "quotedre", "x", false, "allowed"},
        {"plain", "quotedre", "/^x$", false, no_match("plain", "quotedre", "/^x$")},
        // without \1 the role token is the role itself
        {"fixed", "operators", "ops-12", false, "allowed"},
        {"fixed", "operators", "ops-", false, no_match("fixed", "operators", "ops-")},
        // only the first \1 is replaced
        {"multi", "a-\\1", "ab", false, "allowed"},
        {"multi", "a-a", "ab", false, no_match("multi", "a-a", "ab")},
        // map names are compared exactly
        {"EXT", "alice", "alice_ext", false, no_match("EXT", "alice", "alice_ext")},
        // no map: the names must be equal
        {nullptr, "alice", "alice", false, "allowed"},
        {"", "alice", "ALICE", false,
         "refused: provided user name (alice) and authenticated user name (ALICE) do not match"},
        {nullptr, "alice", "ALICE", true, "allowed"},
    };
    // Filled in the order of the cases, as run_cases fills its result, so equal positions belong
    // to the same row and one comparison shows every deviation at once.
    std::vector<std::string> expected;
    for (const MapCase &c : cases)
        expected.push_back(c.expected);
    EXPECT_EQ(run_cases(files, map, cases), expected);
}

// A bad line stops every check of any map at that line, even where a later line would allow.
TEST(UserMap, BadLinesStopTheCheck)
{
    HbaFiles files;
    // The messages about missing entries quote the path of the file, which is known only once the
    // fixture exists.
    const std::string ctx_file = files.ident();
    struct Case {
        std::string map_text;
        std::string expected_log; // empty: the check allows alice_ext as alice, silently
    };
    // Grants exactly the access asked for below. Put after a bad line, it would turn the result
    // into 0 if the check went on past that line.
    const std::string good = "m alice_ext alice\n";
    const std::vector<Case> cases = {
        {"other /^x$ \\1\n" + good, ""}, // no parentheses, but another map: not looked at
        {"m /^x_ext$ \\1\nm /^(.*)_ext$ \\1\n",
         ""}, // no match for this user, so the missing part is never needed
        {"m /^(.*)x|alice_ext$ \\1\n" + good,
         "regular expression \"^(.*)x|alice_ext$\" has no subexpressions as requested by backreference in \"\\1\""},
        {"m /^alice_ext$ \\1\n" + good,
         "regular expression \"^alice_ext$\" has no subexpressions as requested by backreference in \"\\1\""},
        {"x only-two\n" + good, "missing entry in file \"" + ctx_file + "\" at end of line 1"},
        {"#\nx\n" + good, "missing entry in file \"" + ctx_file + "\" at end of line 2"},
        {"m,n alice_ext alice\n", "multiple values in ident field"},
        {"x a,b c\n" + good, "multiple values in ident field"},
        {"x a b,c\n" + good, "multiple values in ident field"},
        {"m /(unclosed x\n" + good, "invalid regular expression \"(unclosed\": parentheses () not balanced"},
        {"x " + std::string(300, 'u') + " y\n" + good, "line holds a token longer than 254 characters"},
    };
    for (const Case &c : cases) {
        write_file(files.ident(), c.map_text);
        {
            // Keeps the reports of the load apart, so that rec below sees only what check_usermap
            // logs.
            ReportRecorder quiet;
            load_ident();
        }
        ReportRecorder rec;
        int r = check_usermap("m", "alice", "alice_ext", false);
        if (c.expected_log.empty()) {
            EXPECT_EQ(r, 0) << c.map_text;
            EXPECT_TRUE(rec.messages(LOG).empty()) << c.map_text << rec.all_text();
            continue;
        }
        EXPECT_EQ(r, -1) << c.map_text;
        std::vector<std::string> logs = rec.messages(LOG);
        // The whole list is compared, so the error must be the only LOG message: a "no match" line
        // after it would fail the test.
        EXPECT_EQ(logs, std::vector<std::string>{c.expected_log}) << c.map_text;
    }
}

TEST(UserMap, UnanchoredExpressionsWarnAtLoad)
{
    HbaFiles files;
    // Lines a, e and f must stay silent: a has both anchors, e is no expression because it lacks
    // the slash, and f has both anchors with nothing between them. Line g is a slash alone, an
    // empty expression, and does warn.
    write_file(files.ident(), "a /^(.*)_ext$ \\1\n"
                              "b /_ext$ x\n"
                              "c /^adm x\n"
                              "d /ops x\n"
                              "e plain x\n"
                              "f /^$ x\n"
                              "g / x\n");
    ReportRecorder rec;
    load_ident();
    // Message and context are joined, so the comparison covers the line number and the order of
    // the warnings as well as their text.
    std::vector<std::string> warned;
    for (const RecordedReport &r : rec.reports())
        if (r.level == WARNING)
            warned.push_back(r.message + " @ " + r.context);
    const std::string file = "configuration file \"" + files.ident() + "\"";
    EXPECT_EQ(warned, (std::vector<std::string>{
                          "regular expression \"_ext$\" is not anchored at both ends @ line 2 of " + file,
                          "regular expression \"^adm\" is not anchored at both ends @ line 3 of " + file,
                          "regular expression \"ops\" is not anchored at both ends @ line 4 of " + file,
                          "regular expression \"\" is not anchored at both ends @ line 7 of " + file,
                      }));
    // The warning does not change what the line allows.
    EXPECT_EQ(check_usermap("d", "x", "devops1", false), 0);
}

TEST(UserMap, UnreadableFileLeavesNoMap)
{
    HbaFiles files;
    write_file(files.ident(), "m alice_ext alice\n");
    load_ident();
    // Shows that the map works while the file exists, so the refusal further down can only come
    // from the failed reload.
    EXPECT_EQ(check_usermap("m", "alice", "alice_ext", false), 0);

    unlink(files.ident().c_str());
    ReportRecorder rec;
    load_ident();
    EXPECT_TRUE(rec.has(LOG, "could not open usermap file \"" + files.ident() + "\": No such file or directory"));
    // The failed load drops the map loaded before instead of keeping it in force.
    EXPECT_EQ(ident_context, nullptr);
    // Removes the report of the failed open, leaving only what the next check logs.
    rec.clear();
    EXPECT_EQ(check_usermap("m", "alice", "alice_ext", false), -1);
    // has compares with the bare message, so the prefix meant for check's text is cut off first.
    EXPECT_TRUE(rec.has(LOG, no_match("m", "alice", "alice_ext").substr(strlen("refused: "))));
    // Without a map, equal names still pass.
    EXPECT_EQ(check_usermap(nullptr, "alice", "alice", false), 0);
}

} // namespace
} // namespace hbatest
