// Reading the backup label at start-up: what the label says decides whether
// recovery waits for the backup's end and whether the backup came from a
// standby, whatever the caller's flags held before the call.
#include "corvex.h"

#include "access/xlog.h"
#include "access/xlogbackup.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

namespace {

const char *const LABEL_START = "START WAL LOCATION: 0/2000020 (file 000000010000000000000002)\n"
                                "CHECKPOINT LOCATION: 0/2000058\n";

struct LabelCase {
    const char *name;
    std::string tail; // what follows the two location lines
    bool end_required;
    bool from_standby;
    friend void PrintTo(const LabelCase &c, std::ostream *os) { *os << c.name; }
};

class BackupLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(BackupLabelTest, FlagsComeFromTheLabelAlone)
{
    const LabelCase &c = GetParam();
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    ChangeDir in(dir.path());
    std::ofstream(BACKUP_LABEL_FILE) << LABEL_START << c.tail;

    // The flags start opposite to what the label says, then as it says:
    // neither start may show through.
    for (bool start : {false, true}) {
        XLogRecPtr checkpoint = {0, 0};
        bool end_required = start;
        bool from_standby = start;
        ASSERT_TRUE(read_backup_label(&checkpoint, &end_required, &from_standby));
        EXPECT_EQ(end_required, c.end_required) << "flags set to " << start << " before";
        EXPECT_EQ(from_standby, c.from_standby) << "flags set to " << start << " before";
        EXPECT_EQ(checkpoint.xlogid, 0u);
        EXPECT_EQ(checkpoint.xrecoff, 0x2000058u);
        EXPECT_EQ(RedoStartLSN.xrecoff, 0x2000020u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Labels, BackupLabelTest,
    ::testing::Values(LabelCase{"NoOptionalLines", "", false, false},
                      LabelCase{"CopiedFromPrimary",
                                "BACKUP METHOD: qx_start_backup\nBACKUP FROM: master\nLABEL: x\n", false, false},
                      LabelCase{"StreamedFromPrimary", "BACKUP METHOD: streamed\nBACKUP FROM: master\n", true, false},
                      LabelCase{"CopiedFromStandby", "BACKUP METHOD: qx_start_backup\nBACKUP FROM: standby\n", false,
                                true},
                      LabelCase{"StreamedFromStandby", "BACKUP METHOD: streamed\nBACKUP FROM: standby\n", true, true}),
    [](const ::testing::TestParamInfo<LabelCase> &info) { return std::string(info.param.name); });

// Without a label there is no backup to finish: both flags false.
TEST(BackupLabelAbsent, ClearsBothFlags)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    ChangeDir in(dir.path());
    XLogRecPtr checkpoint = {0, 0};
    bool end_required = true;
    bool from_standby = true;
    EXPECT_FALSE(read_backup_label(&checkpoint, &end_required, &from_standby));
    EXPECT_FALSE(end_required);
    EXPECT_FALSE(from_standby);
}

} // namespace
