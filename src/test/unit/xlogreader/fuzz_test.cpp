// The reader's fuzzing input run with seeded random damage under every
// build: each damaged segment ends reading with exactly one complaint.
#include "corvex.h"

#include "support/buffer_relation.h"
#include "support/scratch_dir.h"
#include "xlogreader/fuzz/wal_reader_input.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(XLogReaderFuzz, UndamagedBaseReadsToTheSwitchRecord)
{
    EnsureFileAccess();
    ScratchDir dir;
    ChangeDir cd(dir.path());
    walfuzz::Outcome out = walfuzz::read_damaged(nullptr, 0);
    EXPECT_EQ(out.records, 6);
    // After the switch the next segment is missing.
    EXPECT_EQ(out.complaints, 1);
}

TEST(XLogReaderFuzz, SeededDamageAlwaysEndsWithOneComplaint)
{
    EnsureFileAccess();
    ScratchDir dir;
    ChangeDir cd(dir.path());
    std::mt19937 rng(18);
    int shortened = 0;
    for (int run = 0; run < 400; run++) {
        std::vector<uint8_t> input(3 * (1 + rng() % 4));
        for (auto &b : input)
            b = uint8_t(rng());
        walfuzz::Outcome out = walfuzz::read_damaged(input.data(), input.size());
        ASSERT_EQ(out.complaints, 1) << "run " << run;
        ASSERT_LE(out.records, 6);
        shortened += out.records < 6;
    }
    EXPECT_GT(shortened, 0) << "no damage ever stopped the reader early";
}

} // namespace
