// Reading the backup label at start-up: the method and origin lines set
// their flags, and a label without them leaves both false whatever the
// caller's variables held before.
#include "corvex.h"

#include "access/xlogbackup.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace {

TEST(BackupLabel, MethodAndOriginLinesSetTheirFlagsAndNothingElseDoes)
{
    ScratchDir scratch;
    ChangeDir cd(scratch.path());
    struct Case {
        const char *method;
        const char *from;
        bool end_required;
        bool from_standby;
    } cases[] = {
        {"qx_start_backup", "master", false, false},
        {"streamed", "master", true, false},
        {"qx_start_backup", "standby", false, true},
        {"streamed", "standby", true, true},
    };
    for (const Case &c : cases) {
        std::ofstream("backup_label", std::ios::trunc)
            << "START WAL LOCATION: 0/2000020 (file 000000010000000000000002)\n"
               "CHECKPOINT LOCATION: 0/2000058\nBACKUP METHOD: "
            << c.method << "\nBACKUP FROM: " << c.from << "\nSTART TIME: 2026-12-31 10:00:00 UTC\nLABEL: base\n";
        /* What the caller's variables held before must not show through. */
        XLogRecPtr checkpoint = {0, 0};
        bool end_required = !c.end_required;
        bool from_standby = !c.from_standby;
        ASSERT_TRUE(read_backup_label(&checkpoint, &end_required, &from_standby));
        EXPECT_EQ(end_required, c.end_required) << c.method << " " << c.from;
        EXPECT_EQ(from_standby, c.from_standby) << c.method << " " << c.from;
        EXPECT_EQ(checkpoint.xrecoff, 0x2000058u);
    }
    /* No label: false, and neither flag is left set. */
    ASSERT_EQ(unlink("backup_label"), 0);
    XLogRecPtr checkpoint = {0, 0};
    bool end_required = true, from_standby = true;
    EXPECT_FALSE(read_backup_label(&checkpoint, &end_required, &from_standby));
    EXPECT_FALSE(end_required);
    EXPECT_FALSE(from_standby);
}

} // namespace
