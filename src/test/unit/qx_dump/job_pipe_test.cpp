// The item numbers over a parallel restore's pipes: written and read whole,
// across a signal that interrupts the blocked write or read (a handler
// installed without restarting calls), and false once the other end is gone.
#include "job_pipe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using dumpcat::receive_number;
using dumpcat::send_number;

std::atomic<int> signals_caught{0};

void count_signal(int)
{
    signals_caught++;
}

// A pipe, and a signal handler that does not restart interrupted calls while it lives.
class JobPipe : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(fds_), 0);
        struct sigaction act = {};
        act.sa_handler = count_signal;
        sigemptyset(&act.sa_mask);
        act.sa_flags = 0;
        ASSERT_EQ(sigaction(SIGUSR2, &act, &old_), 0);
        signals_caught = 0;
    }
    void TearDown() override
    {
        sigaction(SIGUSR2, &old_, nullptr);
        for (int fd : fds_)
            if (fd >= 0)
                close(fd);
    }

    // Runs call in this thread while another signals it every few
    // milliseconds for a while, blocked as it is in the write or read that
    // call makes, and then runs unblock (which lets call finish).
    bool interrupted(const std::function<bool()> &call, const std::function<void()> &unblock)
    {
        pthread_t self = pthread_self();
        std::thread other([&] {
            for (int i = 0; i < 10; i++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                pthread_kill(self, SIGUSR2);
            }
            unblock();
        });
        bool result = call();
        other.join();
        return result;
    }

    int fds_[2] = {-1, -1};
    struct sigaction old_ = {};
};

TEST_F(JobPipe, AReadInterruptedBySignalsGoesOnUntilTheNumberIsWhole)
{
    const int number = 0x12345678;
    const char *bytes = reinterpret_cast<const char *>(&number);
    // half the number now, the rest once the reader has been interrupted
    ASSERT_EQ(write(fds_[1], bytes, 2), 2);
    int got = 0;
    bool received = interrupted([&] { return receive_number(fds_[0], got); },
                                [&] { ASSERT_EQ(write(fds_[1], bytes + 2, 2), 2); });
    EXPECT_GT(signals_caught.load(), 0);
    EXPECT_TRUE(received);
    EXPECT_EQ(got, number);
    // the end of the pipe: no number, also after a part of one
    ASSERT_EQ(write(fds_[1], bytes, 3), 3);
    close(fds_[1]);
    fds_[1] = -1;
    EXPECT_FALSE(receive_number(fds_[0], got));
}

TEST_F(JobPipe, AWriteInterruptedBySignalsIsMadeAgain)
{
    // a full pipe blocks the write until the reader empties it
    int room = fcntl(fds_[1], F_GETPIPE_SZ);
    ASSERT_GT(room, 0);
    std::vector<char> filler(size_t(room), 'x');
    int flags = fcntl(fds_[1], F_GETFL);
    ASSERT_EQ(fcntl(fds_[1], F_SETFL, flags | O_NONBLOCK), 0);
    ASSERT_EQ(write(fds_[1], filler.data(), filler.size()), room);
    ASSERT_EQ(fcntl(fds_[1], F_SETFL, flags), 0);
    bool sent = interrupted([&] { return send_number(fds_[1], 4242); }, [&] {
        for (size_t left = filler.size(); left > 0;) {
            ssize_t n = read(fds_[0], filler.data(), left);
            ASSERT_GT(n, 0);
            left -= size_t(n);
        }
    });
    EXPECT_GT(signals_caught.load(), 0);
    // (a number not sent is not waited for)
    ASSERT_TRUE(sent);
    int got = 0;
    EXPECT_TRUE(receive_number(fds_[0], got));
    EXPECT_EQ(got, 4242);
    // the reader gone (as qx_restore does, the signal of a write to it ignored)
    struct sigaction ignore = {}, pipe_old = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &pipe_old), 0);
    close(fds_[0]);
    fds_[0] = -1;
    EXPECT_FALSE(send_number(fds_[1], 1));
    sigaction(SIGPIPE, &pipe_old, nullptr);
}

} // namespace
