// The connection module sets the receiver's four hooks once; a second
// initialisation in the same process is refused. It binds its references
// inside itself (-Bsymbolic), so it must carry no copy of the server's
// allocation routines: its own calls would reach that copy, not the
// server's memory contexts.
#include "corvex.h"

#include "replication/walreceiver.h"
#include "utils/palloc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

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

TEST(WalRcvModuleTest, CarriesNoCopyOfTheServersAllocators)
{
    void *handle = dlopen(WALRCV_MODULE_PATH, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    /* palloc, palloc0 and pstrdup are inline over the MemoryContext routines. */
    const void *routines[] = {reinterpret_cast<const void *>(&MemoryContextAlloc),
                              reinterpret_cast<const void *>(&MemoryContextAllocZero),
                              reinterpret_cast<const void *>(&MemoryContextStrdup),
                              reinterpret_cast<const void *>(&repalloc),
                              reinterpret_cast<const void *>(&pfree),
                              reinterpret_cast<const void *>(&pnstrdup),
                              reinterpret_cast<const void *>(&psprintf)};
    for (const void *routine : routines) {
        Dl_info info;
        ASSERT_NE(dladdr(routine, &info), 0);
        ASSERT_NE(info.dli_sname, nullptr);
        // Searched in the module and what it depends on, not in this program.
        EXPECT_EQ(dlsym(handle, info.dli_sname), nullptr) << info.dli_sname;
    }
}

} // namespace
