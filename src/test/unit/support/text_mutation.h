// Seeded mutation of SQL text for the fuzz tests' CTest runs: a few random
// edits (deletions, inserted tokens, replaced characters) of a seed.
#pragma once

#include <random>
#include <span>
#include <string>

// s with one to four edits drawn from rng; tokens are what insertions insert.
inline std::string mutate_text(std::string s, std::mt19937 &rng, std::span<const char *const> tokens)
{
    int edits = 1 + (int) (rng() % 4);
    for (int i = 0; i < edits; i++) {
        size_t pos = s.empty() ? 0 : rng() % s.size();
        switch (rng() % 3) {
        case 0:
            if (!s.empty())
                s.erase(pos, 1 + rng() % 3);
            break;
        case 1:
            s.insert(pos, tokens[rng() % tokens.size()]);
            break;
        default:
            if (!s.empty())
                s[pos] = (char) (32 + rng() % 95);
            break;
        }
    }
    return s;
}
