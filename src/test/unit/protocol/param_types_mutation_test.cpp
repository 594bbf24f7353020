// Seeded random Parse/Bind streams (the step of fuzz/param_types_driver.h):
// random parameter type OIDs, counts, format codes, lengths and values, in
// and out of failed transaction blocks, all through one backend so that a
// named statement made by one stream is bound by later ones. Every answer
// is success or a user-facing error; none is an internal error.
#include "corvex.h"

#include "fuzz/param_types_driver.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

class ParamTypesMutation : public Template1Suite<ParamTypesMutation> {};

// Runs every input's stream in one backend: the problems, then "rows refused".
std::vector<std::string> run_inputs(const Template1 &db, const std::vector<std::string> &inputs)
{
    return db.run([&] {
        std::vector<std::string> out;
        int executed = 0, refused = 0;
        for (const std::string &input : inputs) {
            param_types_fuzz::StepResult r = param_types_fuzz::step(
                param_types_fuzz::messages(reinterpret_cast<const uint8_t *>(input.data()), input.size()));
            executed += r.executed;
            refused += r.refused;
            if (!r.problem.empty())
                out.push_back(r.problem);
        }
        out.push_back(std::to_string(executed) + " " + std::to_string(refused));
        return out;
    });
}

void expect_sound(std::vector<std::string> lines, int min_executed, int min_refused)
{
    ASSERT_FALSE(lines.empty());
    int executed = 0, refused = 0;
    ASSERT_EQ(sscanf(lines.back().c_str(), "%d %d", &executed, &refused), 2) << lines.back();
    // Both outcomes occur: streams return rows as well as being refused.
    EXPECT_GT(executed, min_executed);
    EXPECT_GT(refused, min_refused);
    lines.pop_back();
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

// count inputs of 48 random bytes from seed.
std::vector<std::string> random_inputs(unsigned seed, int count)
{
    std::mt19937 rng(seed);
    std::vector<std::string> inputs;
    for (int i = 0; i < count; i++) {
        std::string bytes(48, '\0');
        for (char &c : bytes)
            c = (char) rng();
        inputs.push_back(bytes);
    }
    return inputs;
}

TEST_F(ParamTypesMutation, RandomStreamsGetNoInternalError)
{
    expect_sound(run_inputs(*db_, random_inputs(20261228, 500)), 10, 200);
}

// Streams that keep to known types and matching counts, so that most reach
// the type's input or receive function with a random value.
TEST_F(ParamTypesMutation, RandomValuesOfKnownTypesGetNoInternalError)
{
    std::vector<std::string> inputs = random_inputs(7, 400);
    for (std::string &bytes : inputs) {
        // The layout of param_types_fuzz::messages: flags (no failed block
        // here), the type count (one or two), the statement, then per type a
        // "from the table" byte and its pick, then the parameter count byte.
        bytes[0] = (char) (bytes[0] & 0x0C);
        bytes[1] = (char) (1 + (uint8_t) bytes[1] % 2);
        for (int at : {3, 5, 7})
            bytes[(size_t) at] = (char) ((uint8_t) bytes[(size_t) at] | 1);
        for (int at : {4, 6})
            bytes[(size_t) at] = (char) ((uint8_t) bytes[(size_t) at] % param_types_fuzz::RealTypes);
    }
    expect_sound(run_inputs(*db_, inputs), 20, 50);
}

} // namespace
