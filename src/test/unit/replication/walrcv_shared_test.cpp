// The WAL receiver's shared record as the start-up process drives it:
// requests, the ten-second give-up, shutdown of a receiver that never ran,
// and the refusal of a connection string that would not fit whole.
#include "corvex.h"

#include "access/xlog_internal.h"
#include "replication/walreceiver.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Exercises the functions that request, poll and stop a WAL receiver, with no receiver process
// running. The fixture points the global WalRcv at a record of its own, so those functions change
// the same memory that the tests inspect. The tests play the missing receiver by writing its
// state, start time and received position by hand, and set the state back to stopped before asking
// again. The last test hands message bodies straight to the receiver's dispatcher to check lengths
// and types.
class WalRcvSharedTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved_ = WalRcv;
        // Zeroing comes first, since it would wipe the state and the initialised spinlock. The
        // global is switched to this record only once it is ready for use.
        memset(&rcv_, 0, sizeof(rcv_));
        rcv_.walRcvState = WALRCV_STOPPED;
        SpinInit(&rcv_.mutex);
        WalRcv = &rcv_;
    }
    // Puts the global back, so it does not keep pointing into a fixture object that is about to be
    // destroyed.
    void TearDown() override { WalRcv = saved_; }
    WalRcvData rcv_;
    WalRcvData *saved_ = nullptr;
};

TEST_F(WalRcvSharedTest, ARequestStartsAtItsSegmentBoundary)
{
    // 64 bytes into segment 3 of log 1; the request is expected to round down to the start of that
    // segment.
    XLogRecPtr at = {1, 3 * XLogSegSize + 64};
    RequestXLogStreaming(at, "host=primary");
    EXPECT_EQ(rcv_.walRcvState, WALRCV_STARTING);
    EXPECT_STREQ(rcv_.conninfo, "host=primary");
    EXPECT_EQ(rcv_.receiveStart.xlogid, 1u);
    EXPECT_EQ(rcv_.receiveStart.xrecoff, 3 * XLogSegSize);
    // Never run before: the received position starts there too.
    EXPECT_EQ(rcv_.receivedUpto.xrecoff, 3 * XLogSegSize);
    EXPECT_EQ(rcv_.latestChunkStart.xrecoff, 3 * XLogSegSize);
    XLogRecPtr chunk;
    XLogRecPtr got = GetWalRcvWriteRecPtr(&chunk);
    EXPECT_EQ(got.xrecoff, 3 * XLogSegSize);
    EXPECT_TRUE(WalRcvInProgress());

    // Once it has run, a new request leaves the received position as it was.
    rcv_.walRcvState = WALRCV_STOPPED;
    // Placed in segment 5, ahead of the segment 4 requested next, so an overwritten position would
    // show up as 4 * XLogSegSize.
    rcv_.receivedUpto = {1, 5 * XLogSegSize + 100};
    // A null connection string is stored as an empty one, replacing the "host=primary" left by the
    // first request.
    RequestXLogStreaming({1, 4 * XLogSegSize + 1}, nullptr);
    EXPECT_STREQ(rcv_.conninfo, "");
    EXPECT_EQ(rcv_.receiveStart.xrecoff, 4 * XLogSegSize);
    EXPECT_EQ(rcv_.receivedUpto.xrecoff, 5 * XLogSegSize + 100);
}

TEST_F(WalRcvSharedTest, ARequestNobodyServesIsDroppedAfterTenSeconds)
{
    RequestXLogStreaming({0, XLogSegSize}, "host=primary");
    // The start time is moved back instead of waiting; 9 and 11 seconds fall on either side of the
    // limit.
    rcv_.startTime = int64(time(nullptr)) - 9;
    EXPECT_TRUE(WalRcvInProgress());
    EXPECT_EQ(rcv_.walRcvState, WALRCV_STARTING);
    rcv_.startTime = int64(time(nullptr)) - 11;
    // This query has a side effect: finding the request too old, it also sets the state to
    // stopped.
    EXPECT_FALSE(WalRcvInProgress());
    EXPECT_EQ(rcv_.walRcvState, WALRCV_STOPPED);
    // A running receiver is not given up however long it runs.
    rcv_.walRcvState = WALRCV_RUNNING;
    // The start time is still 11 seconds old, so only the running state keeps the receiver from
    // being given up.
    EXPECT_TRUE(WalRcvInProgress());
}

TEST_F(WalRcvSharedTest, ShutdownOfAStartingReceiverStopsItAtOnce)
{
    // The first call finds the receiver already stopped, the second finds it starting. Neither may
    // wait for a receiver to respond, as none exists here.
    ShutdownWalRcv();
    EXPECT_EQ(rcv_.walRcvState, WALRCV_STOPPED);
    RequestXLogStreaming({0, XLogSegSize}, "host=primary");
    ShutdownWalRcv();
    EXPECT_EQ(rcv_.walRcvState, WALRCV_STOPPED);
    EXPECT_FALSE(WalRcvInProgress());
}

TEST_F(WalRcvSharedTest, AConnectionStringIsTakenWholeOrRefused)
{
    // One byte of the array is kept for the terminating null, which is why the message below gives
    // 1023 as the maximum.
    std::string longest(MAXCONNINFO - 1, 'a');
    RequestXLogStreaming({0, 0}, longest.c_str());
    EXPECT_EQ(std::string(rcv_.conninfo), longest);
    rcv_.walRcvState = WALRCV_STOPPED;
    auto err = catch_error([&] { RequestXLogStreaming({0, 0}, (longest + "a").c_str()); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "primary_conninfo is too long (maximum 1023 characters)");
    // The refusal comes before the state changes, so no half-made request is left as starting.
    EXPECT_EQ(rcv_.walRcvState, WALRCV_STOPPED);
}

TEST_F(WalRcvSharedTest, ShortWalAndKeepaliveMessagesAreRefused)
{
    // Larger than each length passed below, so the refusals depend on the stated length and not on
    // the buffer.
    char body[40] = {};
    auto err = catch_error([&] { XLogWalRcvProcessMsg('w', body, 23); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "invalid WAL message received from primary");
    EXPECT_EQ(err->sqlstate_text(), "08P01");
    // One byte either side of the accepted 16: a keepalive must match its length exactly, so a
    // longer one is refused as well.
    for (Size len : {15, 17}) {
        err = catch_error([&] { XLogWalRcvProcessMsg('k', body, len); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "invalid keepalive message received from primary");
    }
    err = catch_error([&] { XLogWalRcvProcessMsg('k', body, 16); });
    EXPECT_FALSE(err);
    err = catch_error([&] { XLogWalRcvProcessMsg('q', body, 16); });
    ASSERT_TRUE(err);
    // The type is reported as a number; 113 is the ASCII code of 'q'.
    EXPECT_EQ(err->message, "invalid replication message type 113");
}

} // namespace
