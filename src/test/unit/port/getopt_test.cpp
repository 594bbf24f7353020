// The option scanner: option clusters, arguments in the same or the next
// word, the end of options, and the error returns with their messages.
#include "corvex.h"

#include "port/getopt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One expected call of the scanner. The optarg text is compared only when ret is an option letter,
// so the "" in steps that return -1, '?' or ':' is filler and checks nothing.
struct Step {
    int ret;
    std::string optarg; // "" for none
    // The index moves on only when a whole word is used up: for "-ab" it is still 1 after 'a',
    // because 'b' remains in the same word.
    int optind_after;
};

struct ScanCase {
    const char *name;
    std::vector<std::string> args; // without the program name
    const char *optstring;
    // The scanner is called exactly once per step, so a list that does not end in -1 stops before
    // the end of the scan.
    std::vector<Step> steps;
    std::string stderr_text;
};

void run_case(const ScanCase &c)
{
    std::vector<std::string> storage = {"prog"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    // The pointers refer into the strings of storage, so storage must be filled before this point.
    // A later insertion could move the strings and leave argv dangling.
    std::vector<char *> argv;
    for (auto &s : storage)
        argv.push_back(s.data());
    // The closing null is in the array but not in the count passed below, as with the argv of
    // main().
    argv.push_back(nullptr);

    // The scan position and the message switch are globals shared by all tests, so each case sets
    // both instead of relying on what the last one left.
    qx_optind = 1;
    qx_opterr = 1;
    testing::internal::CaptureStderr();
    for (size_t i = 0; i < c.steps.size(); i++) {
        int ret = qx_getopt((int) storage.size(), argv.data(), c.optstring);
        EXPECT_EQ(ret, c.steps[i].ret) << c.name << " step " << i;
        if (ret != -1 && ret != '?' && ret != ':') {
            // A null qx_optarg and an empty one both compare equal to "", so a step cannot tell
            // the two apart.
            EXPECT_EQ(qx_optarg ? std::string(qx_optarg) : std::string(), c.steps[i].optarg)
                << c.name << " step " << i;
        }
        EXPECT_EQ(qx_optind, c.steps[i].optind_after) << c.name << " step " << i;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << c.name;
}

} // namespace

TEST(Getopt, ScansWithoutPermuting)
{
    // In the first row 'a' uses up word 1 and leaves the index at 2, 'b' takes "x" from the next
    // word and leaves it at 4, and "c" at index 4 ends the scan without being consumed.
    const ScanCase cases[] = {
        {"separate words", {"-a", "-b", "x", "c"}, "ab:",
         {{'a', "", 2}, {'b', "x", 4}, {-1, "", 4}}, ""},
        {"cluster", {"-ab", "x"}, "ab:", {{'a', "", 1}, {'b', "x", 3}, {-1, "", 3}}, ""},
        {"argument attached", {"-bxyz", "-a"}, "ab:",
         {{'b', "xyz", 2}, {'a', "", 3}, {-1, "", 3}}, ""},
        {"double dash", {"--", "-a"}, "ab", {{-1, "", 2}}, ""},
        {"first non-option ends the scan", {"file", "-a"}, "a", {{-1, "", 1}}, ""},
        {"lone dash is not an option", {"-", "x"}, "a", {{-1, "", 1}}, ""},
        {"no arguments", {}, "a", {{-1, "", 1}}, ""},
        {"unknown option", {"-z", "-a"}, "a",
         {{'?', "", 2}, {'a', "", 3}, {-1, "", 3}}, "illegal option -- z\n"},
        {"unknown inside a cluster", {"-za"}, "a", {{'?', "", 1}, {'a', "", 2}},
         "illegal option -- z\n"},
        {"colon is never an option", {"-:"}, "a:", {{'?', "", 2}}, "illegal option -- :\n"},
        {"missing argument", {"-b"}, "b:", {{'?', "", 2}, {-1, "", 2}},
         "option requires an argument -- b\n"},
        {"missing argument, quiet form", {"-b"}, ":b:", {{':', "", 2}}, ""},
        {"unknown, quiet form", {"-z"}, ":b:", {{'?', "", 2}}, ""},
    };
    for (const ScanCase &c : cases)
        run_case(c);
}

TEST(Getopt, OpterrZeroSilencesMessages)
{
    std::string a0 = "prog", a1 = "-z";
    char *argv[] = {a0.data(), a1.data(), nullptr};
    qx_optind = 1;
    qx_opterr = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(qx_getopt(2, argv, "a"), '?');
    EXPECT_EQ(qx_optopt, 'z');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The rejected letter was the last in its word, so the scan has moved past it and finds the
    // end.
    EXPECT_EQ(qx_getopt(2, argv, "a"), -1);
    // Messages are switched back on because the setting would otherwise outlive this test.
    qx_opterr = 1;
}

namespace {

TEST(Getopt, RestartedScanForgetsThePreviousVector)
{
    // Stop in the middle of a cluster, then scan a different vector from the start.
    std::string a0 = "prog", a1 = "-ab";
    char *first[] = {a0.data(), a1.data(), nullptr};
    qx_optind = 1;
    EXPECT_EQ(qx_getopt(2, first, "abc"), 'a');
    std::string b0 = "prog", b1 = "-c";
    char *second[] = {b0.data(), b1.data(), nullptr};
    // The 'b' of the first vector is still pending here. Setting the index to 1 has to discard it,
    // or the next call would return 'b' instead of 'c'.
    qx_optind = 1;
    EXPECT_EQ(qx_getopt(2, second, "abc"), 'c');
    EXPECT_EQ(qx_getopt(2, second, "abc"), -1);

    // Back to the first vector: a fresh scan, not the rest of the old cluster.
    qx_optind = 1;
    EXPECT_EQ(qx_getopt(2, first, "abc"), 'a');
    EXPECT_EQ(qx_getopt(2, first, "abc"), 'b');
    EXPECT_EQ(qx_getopt(2, first, "abc"), -1);
}

} // namespace
