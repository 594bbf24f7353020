// The resource-usage report and the process title.
#include "corvex.h"

#include "miscadmin.h"
#include "utils/log_params.h"
#include "utils/ps_status.h"
#include "utils/qx_rusage.h"

#include <gtest/gtest.h>

#include <cstring>

#include <regex>
#include <unistd.h>
#include <string>

namespace {

TEST(ResourceUsage, RightAfterTheStartNothingHasElapsed)
{
    RUsageMark start;
    qx_rusage_init(&start);
    EXPECT_TRUE(std::regex_match(std::string(qx_rusage_show(&start)),
                                 std::regex("CPU 0\\.0[0-9]s/0\\.0[0-9]u sec elapsed 0\\.0[0-9] sec")))
        << qx_rusage_show(&start);
}

TEST(ResourceUsage, MicrosecondRollOverBorrowsASecond)
{
    RUsageMark start;
    qx_rusage_init(&start);
    // Wait for the first half of a second, so that a start 1.5 seconds ago
    // has more microseconds than now.
    if (start.wall_time.tv_usec >= 400000) {
        usleep(1000000 - start.wall_time.tv_usec + 1000);
        qx_rusage_init(&start);
    }
    start.wall_time.tv_usec += 500000;
    start.wall_time.tv_sec -= 2;
    std::string text = qx_rusage_show(&start);
    EXPECT_NE(text.find(" sec elapsed 1.5"), std::string::npos) << text;
}

// The title area of a hand-made argument vector, as the kernel lays it out.
TEST(ProcessTitle, ShorterTitleLeavesNoTraceAndLongOnesAreCut)
{
    // 45 bytes of strings: "corvex", "-D" and a 35-byte directory.
    // The title module keeps pointing at the area after the test, so it lives as long as the
    // process; each run lays it out afresh, as a new process would find it.
    static const char laid_out[] = "corvex\0-D\0/some/data/directory/of/the/cluster";
    static char area[sizeof(laid_out)];
    memcpy(area, laid_out, sizeof(laid_out));
    const size_t area_size = sizeof(area) - 1;
    ASSERT_EQ(area_size, 45u);
    char *argv[] = {area, area + 7, area + 10, nullptr};
    char **copy = save_ps_display_args(3, argv);
    ASSERT_NE(copy, argv);
    EXPECT_STREQ(copy[0], "corvex");
    EXPECT_STREQ(copy[2], "/some/data/directory/of/the/cluster");

    // Titles are written in children of the supervisor only.
    int len;
    set_ps_display("idle", true);
    get_ps_display(&len);
    EXPECT_EQ(len, 0);

    bool saved = IsUnderQxmaster;
    IsUnderQxmaster = true;
    init_ps_display("u", "d", "h", "long activity");
    EXPECT_STREQ(area, "corvex: u d h long activity");
    const char *act = get_ps_display(&len);
    EXPECT_EQ(std::string(act, len), "long activity");

    set_ps_display("idle", true);
    act = get_ps_display(&len);
    EXPECT_EQ(std::string(act, len), "idle");
    // Nothing of the old title is left after the new one.
    std::string whole(area, area_size);
    EXPECT_EQ(whole.substr(0, 19), std::string("corvex: u d h idle\0", 19));
    EXPECT_EQ(whole.find_first_not_of(std::string(" \0", 2), 19), std::string::npos) << whole;

    // Without force the setting decides.
    bool saved_update = update_process_title;
    update_process_title = false;
    set_ps_display("ignored", false);
    act = get_ps_display(&len);
    EXPECT_EQ(std::string(act, len), "idle");
    update_process_title = saved_update;

    // Never past the area: the title is cut and still ends in a zero byte.
    set_ps_display("a very long activity text that does not fit in the area", true);
    act = get_ps_display(&len);
    EXPECT_EQ(len, 30);
    EXPECT_EQ(std::string(act, len), "a very long activity text that");
    EXPECT_EQ(area[area_size - 1], '\0');
    EXPECT_EQ(area[area_size], '\0');
    IsUnderQxmaster = saved;
}

}  // namespace
