// The connection module sets the receiver's four hooks once; a second
// initialisation in the same process is refused.
#include "corvex.h"

#include "replication/walreceiver.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(WalRcvModuleTest, ASecondInitialisationIsRefused)
{
    void *handle = dlopen(WALRCV_MODULE_PATH, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto init = reinterpret_cast<void (*)()>(dlsym(handle, "_QX_init"));
    ASSERT_NE(init, nullptr);
    walrcv_connect = nullptr;
    walrcv_receive = nullptr;
    walrcv_send = nullptr;
    walrcv_disconnect = nullptr;
    EXPECT_FALSE(catch_error(init));
    EXPECT_NE(walrcv_connect, nullptr);
    EXPECT_NE(walrcv_receive, nullptr);
    EXPECT_NE(walrcv_send, nullptr);
    EXPECT_NE(walrcv_disconnect, nullptr);
    auto err = catch_error(init);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "libzqwalreceiver already loaded");
    // One hook already set is enough to refuse.
    walrcv_connect = nullptr;
    walrcv_receive = nullptr;
    walrcv_send = nullptr;
    EXPECT_TRUE(catch_error(init));
    walrcv_disconnect = nullptr;
}

} // namespace
