// Shared by the seeded mutation test and the libFuzzer target: seed inputs,
// a dictionary of words, and one call of an input function that must either
// succeed (and then print and read back its value) or raise an ERROR.
#pragma once

#include <string>
#include <vector>

namespace dtfuzz {

const std::vector<std::string> &seed_inputs();
const std::vector<std::string> &dictionary();
int function_count();
// Runs input function `which` on text; true when it gave a value.
bool run_one(const std::string &text, int which, std::string *context);

} // namespace dtfuzz
