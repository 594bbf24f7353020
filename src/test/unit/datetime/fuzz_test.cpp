// A seeded mutation run over every date/time input function: each input
// either gives a value or raises an ERROR report, never anything else.
#include "dt_fixture.h"

#include "dt_fuzz.h"

#include <random>

using namespace dttest;

class FuzzTest : public DateTimeTest {};

TEST_F(FuzzTest, MutatedInputsRaiseErrorsOnly)
{
    set_zone("America/New_York");
    std::mt19937 rng(22);
    const auto &seeds = dtfuzz::seed_inputs();
    const auto &tokens = dtfuzz::dictionary();
    int accepted = 0;
    for (int i = 0; i < 60000; i++) {
        std::string s = seeds[rng() % seeds.size()];
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; e++) {
            size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
            switch (rng() % 5) {
            case 0: // flip a byte
                if (!s.empty())
                    s[pos % s.size()] = static_cast<char>(rng() % 256);
                break;
            case 1: // delete a run
                if (!s.empty())
                    s.erase(pos % s.size(), 1 + rng() % 4);
                break;
            case 2: // insert a token
                s.insert(pos, tokens[rng() % tokens.size()]);
                break;
            case 3: // insert digits
                s.insert(pos, std::to_string(rng() % 100000000));
                break;
            default: // duplicate a slice
                if (!s.empty()) {
                    size_t from = rng() % s.size();
                    s.insert(pos, s.substr(from, 1 + rng() % 8));
                }
                break;
            }
        }
        s.erase(std::find(s.begin(), s.end(), '\0'), s.end());
        std::string ctx;
        if (dtfuzz::run_one(s, static_cast<int>(rng() % dtfuzz::function_count()), &ctx))
            accepted++;
        IntervalStyle = static_cast<int>(rng() % 4);
        DateOrder = static_cast<int>(rng() % 3);
    }
    // the mutations keep a fair share of inputs valid, so decoding paths run to the end
    EXPECT_GT(accepted, 1000);
}
