// Every writable kind, from generated samples whose fields all hold
// non-default values: readable kinds read back equal, the others are refused
// by label. Then the reader on truncated, corrupted and random texts: it
// either reads a tree or raises an error, and never crashes.
#include "corvex.h"

#include "nodes/readfuncs.h"
#include "nodesamples_gen.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

std::string text(const void *node)
{
    char *s = nodeToString(node);
    std::string r = s;
    pfree(s);
    return r;
}

TEST(TextRoundTrip, EveryReadableKindReadsBackEqual)
{
    ASSERT_GT(node_sample_count, 0);
    const std::regex location(" :location -?[0-9]+");
    for (int i = 0; i < node_sample_count; i++) {
        const NodeSample &s = node_samples[i];
        SCOPED_TRACE(s.name);
        ScratchContext scratch;
        Node *sample = s.make();
        std::string written = text(sample);
        ASSERT_EQ(written.rfind("{", 0), 0u) << written;

        // The sample exercises its fields: it differs from a zeroed node.
        Node *zeroed = newNode(64 * 1024, s.tag);
        if (written.find(" :") != std::string::npos && s.readable) {
            EXPECT_FALSE(equal(sample, zeroed)) << "the sample leaves every field at its default";
        }

        Node *back = nullptr;
        auto err = catch_error([&] { back = (Node *) stringToNode(written.c_str()); });
        if (!s.readable) {
            ASSERT_TRUE(err) << written;
            EXPECT_EQ(err->message.rfind("badly formatted node string \"", 0), 0u) << err->message;
            continue;
        }
        ASSERT_FALSE(err) << err->message << "\n" << written;
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(nodeTag(back), s.tag);
        EXPECT_TRUE(equal(sample, back)) << written << "\n" << text(back);
        // Also what equality does not look at reads back, locations as -1.
        if (s.exact_text) {
            std::string expect = std::regex_replace(written, location, " :location -1");
            EXPECT_EQ(text(back), expect);
        }
    }
}

// Runs the reader over one text; errors are expected, crashes are the fault.
void read_anything(const std::string &input)
{
    ScratchContext scratch;
    (void) catch_error([&] { (void) stringToNode(input.c_str()); });
}

TEST(TextRobustness, TruncatedTextsRaiseErrors)
{
    for (int i = 0; i < node_sample_count; i++) {
        if (!node_samples[i].readable)
            continue;
        std::string written;
        {
            ScratchContext scratch;
            written = text(node_samples[i].make());
        }
        for (size_t len = 0; len < written.size(); len++) {
            std::string cut = written.substr(0, len);
            ScratchContext scratch;
            void *result = nullptr;
            auto err = catch_error([&] { result = stringToNode(cut.c_str()); });
            // A prefix that ends inside a node cannot be a whole tree.
            if (cut.find('{') != std::string::npos) {
                EXPECT_TRUE(err) << "read an incomplete text: " << cut;
            }
            (void) result;
        }
    }
}

TEST(TextRobustness, CorruptedAndRandomTextsNeverCrash)
{
    std::vector<std::string> seeds;
    for (int i = 0; i < node_sample_count; i++) {
        ScratchContext scratch;
        seeds.push_back(text(node_samples[i].make()));
    }
    seeds.push_back("(i 1 2 3)");
    seeds.push_back("(o 1 4294967295)");
    seeds.push_back("(\"a\\ b\" 1 .5 b1 <> (b 1))");
    const std::string alphabet = "(){}<>\\\" :.-+0123456789[]biotf\t\nx";
    std::mt19937 rng(20261221);
    auto pick = [&](size_t n) { return (size_t) (rng() % n); };
    const int iterations = 200000;
    for (int it = 0; it < iterations; it++) {
        std::string s;
        if (it % 10 == 9) {
            // Random text over the characters that mean something to the reader.
            size_t len = pick(80);
            for (size_t j = 0; j < len; j++)
                s += alphabet[pick(alphabet.size())];
        } else {
            s = seeds[pick(seeds.size())];
            int edits = 1 + (int) pick(4);
            for (int e = 0; e < edits && !s.empty(); e++) {
                size_t at = pick(s.size());
                switch (pick(4)) {
                case 0:
                    s[at] = alphabet[pick(alphabet.size())];
                    break;
                case 1:
                    s.erase(at, 1 + pick(8));
                    break;
                case 2:
                    s.insert(at, 1, alphabet[pick(alphabet.size())]);
                    break;
                default:
                    s.resize(at);
                    break;
                }
            }
        }
        read_anything(s);
    }
    SUCCEED();
}

TEST(TextRobustness, DeepNestingFailsCleanly)
{
    std::string deep(200000, '(');
    ScratchContext scratch;
    auto err = catch_error([&] { (void) stringToNode(deep.c_str()); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "stack depth limit exceeded");
}

} // namespace
