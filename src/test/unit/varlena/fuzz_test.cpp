// A seeded mutation run over the text, bytea and array input and receive
// functions: random and mutated inputs end in values or errors only.
#include "fuzz/value_inputs.h"

#include "libzq/zqformat.h"
#include "support/template1_checks.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Runs fuzz_one in a backend of the suite's shared template1, first on each target's samples
// unchanged, which must yield a value, then on 20000 inputs per target. One round in ten sends
// random bytes, the others mutate a corpus that begins as the samples and takes in accepted inputs
// until it holds 64, so later mutations build on earlier ones. The second test asserts only that
// something was accepted: a value that fails to read back the same aborts inside fuzz_one instead
// of failing an expectation.
std::string be32(int32 v)
{
    // Shifting an unsigned copy keeps the sign out of it: -1 becomes four 0xFF bytes and 26
    // becomes 00 00 00 1A.
    uint32 u = (uint32) v;
    return std::string{(char) (u >> 24), (char) (u >> 16), (char) (u >> 8), (char) u};
}

// Valid samples of each target, which the mutations start from.
std::vector<std::string> seeds(int which)
{
    // The case numbers must stay in step with the switch in fuzz_one, and a new target needs
    // samples here, or it falls to the oidvector texts.
    switch (which) {
    case 0:
        return {"{}", "{1,2,3}", "{{a,\"b c\"},{NULL,\"\\\\\"}}", "[0:1][2:3]={{1,2},{3,4}}"};
    case 1:
        return {"{}", "{1,2,3}", "[0:1][2:3]={{1,2},{3,4}}", "{NULL,4294967295}"};
    case 2:
        return {"{}", "{\"\\\\x41\",abc}", "{NULL,\"a\\\\\\\\b\"}"};
    case 3:
    case 4:
    case 5: {
        Oid elem = which == 3 ? TEXTOID : which == 4 ? OIDOID : BYTEAOID;
        // One dimension, nulls flag, element type, two elements from lower bound 1, then a
        // four-byte element and a null given by length -1. The explicit length 4 keeps the leading
        // zero bytes, at which a plain C string would end.
        std::string one = be32(1) + be32(1) + be32((int32) elem) + be32(2) + be32(1) + be32(4) + std::string(which == 3 ? "abcd" : "\0\0\0\7", 4) +
                          be32(-1);
        return {be32(0) + be32(0) + be32((int32) elem), std::string(one.data(), one.size())};
    }
    case 6:
        return {"\\x0a0b", "abc\\\\\\001", "\\x", ""};
    case 7:
        return {"0a1B", " 0a 1b "};
    case 8:
        return {"QUJD", "QQ==\n", "QUI="};
    case 9:
        return {"a\\000b\\\\"};
    case 10:
        // fuzz_one swallows textrecv's refusal but finishes by reading the same bytes as an
        // oidvector, so the sample is an array message with lower bound 0.
        return {be32(1) + be32(0) + be32(26) + be32(1) + be32(0) + be32(4) + be32(9)};
    default:
        return {"1 2 3", " 4294967295 ", "-1"};
    }
}

std::string mutate(std::string s, std::mt19937 &rng)
{
    // The listed zero byte can be drawn; sizeof minus 1 leaves out only the literal's own
    // terminator.
    static const char interesting[] = "{}[]:=,\"\\ \t\nNULLnull01-+xX=\xff\x80\x00";
    int edits = 1 + (int) (rng() % 4);
    for (int e = 0; e < edits; e++) {
        // The position may equal the size, which lets an insertion append; the edits that need an
        // existing byte then do nothing.
        size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 5) {
        case 0:
            s.insert(pos, 1, interesting[rng() % (sizeof(interesting) - 1)]);
            break;
        case 1:
            if (!s.empty() && pos < s.size())
                s.erase(pos, 1 + rng() % 3);
            break;
        case 2:
            if (pos < s.size())
                s[pos] = (char) rng();
            break;
        case 3:
            if (!s.empty())
                s.insert(pos, s.substr(rng() % s.size(), 1 + rng() % 6));
            break;
        default:
            if (pos < s.size())
                s[pos] ^= (char) (1u << (rng() % 8));
            break;
        }
    }
    return s;
}

// Both runs happen in one backend each of a template1 shared by the suite.
class ValueInputFuzz : public Template1Suite<ValueInputFuzz> {
  protected:
    void in_backend(const std::function<void()> &checks) const { check_in_template1(*db_, checks); }
};

TEST_F(ValueInputFuzz, SeedsAreAccepted)
{
    in_backend([] {
        for (int which = 0; which < FUZZ_TARGETS; which++)
            for (const std::string &s : seeds(which)) {
                ScratchContext cxt("fuzz seed");
                std::string error;
                EXPECT_TRUE(fuzz_one(which, s, &error)) << "target " << which << ": " << error;
            }
    });
}

TEST_F(ValueInputFuzz, MutatedAndRandomInputsRaiseErrorsOnly)
{
    in_backend([] {
        // One generator serves the targets in turn, so changing the samples of one shifts the
        // inputs of those after it.
        std::mt19937 rng(20261227);
        for (int which = 0; which < FUZZ_TARGETS; which++) {
            int accepted = 0;
            std::vector<std::string> corpus = seeds(which);
            for (int round = 0; round < 20000; round++) {
                ScratchContext cxt("fuzz round");
                std::string input;
                if (round % 10 == 0) {
                    input.resize(rng() % 48);
                    for (char &c : input)
                        c = (char) rng();
                } else {
                    input = mutate(corpus[rng() % corpus.size()], rng);
                }
                if (fuzz_one(which, input)) {
                    accepted++;
                    if (corpus.size() < 64)
                        corpus.push_back(input);
                }
            }
            // The seeds themselves are valid, so some inputs must be accepted.
            EXPECT_GT(accepted, 0) << "target " << which;
        }
    });
}

} // namespace
