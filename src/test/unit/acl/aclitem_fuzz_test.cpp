// A seeded mutation run over the aclitem text parser: random and mutated
// texts are read or refused with an ordinary text-form error, never worse.
#include "fuzz/aclitem_input_driver.h"

#include "test_support.h"
#include "utils/elog.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// The seeds mix well-formed texts with ones the parser refuses, so mutations start close to both
// sides of its decisions.
const char *const kSeeds[] = {
    "=r/joe", "joe=r*w/joe", "joe=rR/joe", "joe=*r/joe", "group g=U/o", "user u=arwdDxtXUCTc*/g",
    "\"a \"\"b\"=C*/\"joe\"", "joe=r", "joe=r/joe extra", "xno=r/joe", "joe=q/joe", "role r=a/b",
    "user =r/j", "j=r/", "  spaced  =  r / joe ", "\"unterminated=r/joe",
};

const char kAlphabet[] = "arwdDxtXUCTcRq*=/\" _groupuser\t9Zx";

// Works on its own copy of the seed, and each edit acts on the result of the one before it.
std::string mutate(std::mt19937_64 &rng, std::string s)
{
    int edits = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int e = 0; e < edits; e++) {
        // The empty case needs its own branch because size() - 1 would wrap to the largest size_t.
        size_t pos = s.empty() ? 0 : std::uniform_int_distribution<size_t>(0, s.size() - 1)(rng);
        // sizeof counts the closing zero byte, so the last usable index is sizeof - 2.
        char c = kAlphabet[std::uniform_int_distribution<size_t>(0, sizeof(kAlphabet) - 2)(rng)];
        switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        case 0:
            s.insert(s.begin() + (long) std::min(pos, s.size()), c);
            break;
        case 1:
            if (!s.empty())
                s.erase(pos, 1);
            break;
        case 2:
            if (!s.empty())
                s[pos] = c;
            break;
        default:
            // A run of up to 70 equal characters can push a name past the limit of 63.
            s += std::string(std::uniform_int_distribution<size_t>(1, 70)(rng), c);
            break;
        }
    }
    return s;
}

TEST(AclItemFuzz, MutatedTextsAreReadOrRefusedProperly)
{
    int saved = log_min_messages;
    log_min_messages = ERROR;
    // The fixed seed gives the same texts on every run, so a reported input can be reproduced.
    std::mt19937_64 rng(20261227);
    for (int round = 0; round < 20000; round++) {
        ScratchContext scratch;
        // The 16 seeds take turns, which gives each one 1250 of the 20000 rounds.
        std::string text = mutate(rng, kSeeds[round % std::size(kSeeds)]);
        std::string problem = aclitem_fuzz::step(reinterpret_cast<const uint8_t *>(text.data()), text.size());
        ASSERT_EQ(problem, "") << "input: " << text;
    }
    log_min_messages = saved;
}

} // namespace
