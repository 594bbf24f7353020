// A client's start-up options: how the options text is split, what an
// ordinary role may set through it, and the settings that act before any
// check (binary-upgrade mode, connection logging, the post-authentication
// pause), which only the command line or a superuser may give.
#include "corvex.h"

#include "libzq/libzq-be.h"
#include "miscadmin.h"
#include "nodes/list.h"
#include "tcop/tcopprot.h"
#include "test_support.h"
#include "utils/guc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a port by hand, with the other fields zeroed. The strings and the list are allocated in
// the current memory context, so a test that stays in this process opens a ScratchContext first.
ClientPort make_port(const char *options, std::vector<std::pair<const char *, const char *>> settings = {})
{
    ClientPort port{};
    port.user = (char *) "alice";
    port.database = (char *) "db";
    port.startup_options = options != nullptr ? pstrdup(options) : nullptr;
    // Names and values go into one flat list in turn, so one pair makes two cells:
    // "log_connections", then "on". Swapping the two calls would make the value read as a name.
    for (auto [name, value] : settings) {
        port.startup_settings = lappend(port.startup_settings, pstrdup(name));
        port.startup_settings = lappend(port.startup_settings, pstrdup(value));
    }
    return port;
}

// The value comes back as text without its unit: work_mem set to 77kB reads as "77".
std::string setting(const char *name)
{
    return GetConfigOption(name, false, false);
}

// Puts the settings back to their initial values before each test, so a test need not know what an
// earlier one set.
class StartupOptions : public ::testing::Test {
  protected:
    void SetUp() override { InitializeGUCOptions(); }
};

// Needs no settings, hence a plain TEST. It has a suite name of its own because googletest does
// not allow TEST and TEST_F in one suite.
TEST(StartupOptionsText, SplitAtWhiteSpaceWithoutQuoting)
{
    char text[] = "  -c\twork_mem=64kB   'a b' \n";
    char *argv[8];
    // Counting starts at 1, which leaves slot 0 for a program name. The four words fill slots 1 to
    // 4 and argc ends at 5; the quotes stay in the words, so 'a b' is split in two.
    int argc = 1;
    qx_split_opts(argv, &argc, text);
    ASSERT_EQ(argc, 5);
    EXPECT_STREQ(argv[1], "-c");
    EXPECT_STREQ(argv[2], "work_mem=64kB");
    EXPECT_STREQ(argv[3], "'a");
    EXPECT_STREQ(argv[4], "b'");
}

TEST_F(StartupOptions, OrdinaryRoleSetsUserParameters)
{
    ScratchContext scratch("options");
    // One parameter comes through the switch text and the other through the name and value list,
    // so both routes are covered by one call.
    ClientPort port = make_port("-c work_mem=77kB", {{"maintenance_work_mem", "2000"}});
    process_startup_options(&port, false);
    EXPECT_EQ(setting("work_mem"), "77");
    EXPECT_EQ(setting("maintenance_work_mem"), "2000");
}

// From a client the switch is accepted without an error but has no effect, even for a superuser;
// the same switch handled in the QXC_QXMASTER context sets the flag.
TEST_F(StartupOptions, BinaryUpgradeSwitchIsHonouredOnlyOnTheCommandLine)
{
    ScratchContext scratch("options");
    // The flag is a global of the test process, so it is cleared before the test and again after
    // it, or later tests would run in binary-upgrade mode.
    IsBinaryUpgrade = false;
    for (bool am_superuser : {false, true}) {
        ClientPort port = make_port("-b");
        process_startup_options(&port, am_superuser);
        EXPECT_FALSE(IsBinaryUpgrade) << am_superuser;
    }
    char *argv[] = {(char *) "corvex", (char *) "-b", nullptr};
    (void) process_corvex_switches(2, argv, QXC_QXMASTER);
    EXPECT_TRUE(IsBinaryUpgrade);
    IsBinaryUpgrade = false;
}

TEST_F(StartupOptions, EarlyActingParametersNeedASuperuser)
{
    for (const char *name : {"log_connections", "log_disconnections", "post_authpause"}) {
        const char *value = strcmp(name, "post_authpause") == 0 ? "1" : "on";
        // The refusal ends the process, so it runs in a death-test child. Reaching _exit(0) means
        // the setting was let through, and the expected status 1 then fails the test.
        EXPECT_EXIT(
            {
                ClientPort port = make_port(nullptr, {{name, value}});
                process_startup_options(&port, false);
                _exit(0);
            },
            ::testing::ExitedWithCode(1), "permission denied to set parameter")
            << name;
    }
    // The switch forms reach the same parameters.
    for (const char *options : {"-c log_connections=on", "--log-disconnections=on", "-W 1"}) {
        EXPECT_EXIT(
            {
                ClientPort port = make_port(options);
                process_startup_options(&port, false);
                _exit(0);
            },
            ::testing::ExitedWithCode(1), "permission denied to set parameter")
            << options;
    }
    // The superuser case is expected to succeed and so runs in the test process itself, which is
    // why the setting has to be turned off again below.
    ScratchContext scratch("options");
    ClientPort port = make_port(nullptr, {{"log_connections", "on"}});
    process_startup_options(&port, true);
    EXPECT_EQ(setting("log_connections"), "on");
    SetConfigOption("log_connections", "off", QXC_SUPERUSER, GUC_SOURCE_CLIENT);
}

TEST_F(StartupOptions, BadSwitchEndsTheSession)
{
    // The child has to end with status 1 and print the message on standard error; an accepted
    // switch would exit with 0.
    EXPECT_EXIT(
        {
            ClientPort port = make_port("-o x");
            process_startup_options(&port, false);
            _exit(0);
        },
        ::testing::ExitedWithCode(1), "invalid command-line argument");
}

} // namespace
