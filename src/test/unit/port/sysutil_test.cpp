// The small platform routines: highest set bit, peer credentials, blocking
// mode, the sleep, and the error-text and password-database wrappers of the
// server build.
#include "corvex.h"

#include "port/sysutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

TEST(SysUtil, Fls)
{
    // Bits are counted from 1, leaving 0 for an input with no bit set: 0x40 is bit 6 and gives 7.
    // Negative values have the sign bit set and give 32.
    const struct {
        int in, out;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {0x40, 7}, {0x7fffffff, 31}, {(int) 0x80000000, 32}, {-1, 32}};
    for (const auto &c : cases)
        EXPECT_EQ(fls(c.in), c.out) << c.in;
}

TEST(SysUtil, PeerCredentialsOfASocketPair)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Start values unlikely to be the real ids, so that a call reporting success without storing
    // anything is noticed.
    uid_t uid = 12345;
    gid_t gid = 12345;
    EXPECT_EQ(getpeereid(sv[0], &uid, &gid), 0);
    // This process created both ends of the pair, so the peer is the process itself.
    EXPECT_EQ(uid, geteuid());
    EXPECT_EQ(gid, getegid());
    close(sv[0]);
    close(sv[1]);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(getpeereid(fds[0], &uid, &gid), -1); // not a socket
    close(fds[0]);
    close(fds[1]);
}

TEST(SysUtil, BlockingMode)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(fcntl(sv[0], F_SETFL, O_APPEND), 0);
    ASSERT_TRUE(qx_set_noblock(sv[0]));
    // Only the non-blocking flag is set; other status flags are dropped.
    EXPECT_EQ(fcntl(sv[0], F_GETFL) & (O_NONBLOCK | O_APPEND), O_NONBLOCK);
    char c;
    // The other end never writes, so a descriptor still in blocking mode would hang here instead
    // of failing with EAGAIN.
    EXPECT_EQ(read(sv[0], &c, 1), -1);
    EXPECT_EQ(errno, EAGAIN);

    ASSERT_EQ(fcntl(sv[0], F_SETFL, O_NONBLOCK | O_APPEND), 0);
    ASSERT_TRUE(qx_set_block(sv[0]));
    // Unlike qx_set_noblock, the way back clears just the one flag and keeps O_APPEND.
    EXPECT_EQ(fcntl(sv[0], F_GETFL) & (O_NONBLOCK | O_APPEND), O_APPEND);
    close(sv[0]);
    close(sv[1]);
    EXPECT_FALSE(qx_set_noblock(sv[0]));
    EXPECT_FALSE(qx_set_block(sv[0]));
}

TEST(SysUtil, Sleep)
{
    auto start = std::chrono::steady_clock::now();
    qx_usleep(0);
    // Zero and negative times must return at once; a negative value taken as unsigned would be a
    // very long sleep.
    qx_usleep(-5);
    qx_usleep(20000);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // One millisecond less than the requested 20 allows for clock granularity.
    EXPECT_GE(elapsed, std::chrono::milliseconds(19));
}

TEST(SysUtil, ServerErrorTextAndPasswordEntry)
{
    char buf[64];
    EXPECT_EQ(zqStrerror(ENOENT, buf, sizeof buf), buf);
    EXPECT_STREQ(buf, strerror(ENOENT));
    char tiny[5];
    EXPECT_STREQ(zqStrerror(ENOENT, tiny, sizeof tiny), "No s"); // truncated to the buffer

    struct passwd entry;
    struct passwd *result = nullptr;
    // The strings of the entry live in this buffer, so result is usable only while the buffer
    // exists and is not reused.
    char pwbuf[1024];
    ASSERT_EQ(zqGetpwuid(0, &entry, pwbuf, sizeof pwbuf, &result), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result->pw_name, "root");
    // An id without an entry is reported as -1 with a null result.
    EXPECT_EQ(zqGetpwuid((uid_t) 0x7ffffff0, &entry, pwbuf, sizeof pwbuf, &result), -1);
    EXPECT_EQ(result, nullptr);
}
