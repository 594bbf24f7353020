// The WAL sender's cut rules for 'w' messages and its check of hot-standby
// feedback, without a connection.
#include "corvex.h"

#include "access/xlog_internal.h"
#include "replication/walsender_private.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint64 bytepos(XLogRecPtr p)
{
    return uint64(p.xlogid) * XLogFileSize + p.xrecoff;
}

// The payload sizes of the messages that carry sent..rqst, and whether only the last reports caught up.
std::vector<uint32> sends(XLogRecPtr sent, XLogRecPtr rqst, std::vector<XLogRecPtr> *starts = nullptr)
{
    std::vector<uint32> sizes;
    for (int guard = 0; guard < 100 && XLByteLT(sent, rqst); guard++) {
        XLogSendCut cut = XLogSendRange(sent, rqst);
        if (starts != nullptr)
            starts->push_back(cut.start);
        sizes.push_back(uint32(bytepos(cut.end) - bytepos(cut.start)));
        EXPECT_EQ(cut.caughtup, XLByteEQ(cut.end, rqst));
        if (!cut.caughtup) {
            EXPECT_EQ(cut.end.xrecoff % XLOG_BLCKSZ, 0u) << "a cut short of the end falls on a page boundary";
        }
        EXPECT_TRUE(cut.end.xlogid == cut.start.xlogid || cut.end.xrecoff == 0) << "never crosses a log file";
        sent = cut.end;
    }
    return sizes;
}

TEST(StreamRulesTest, ThreeHundredThousandBytesGoInThreeMessages)
{
    XLogRecPtr start = {0, 0x2000000};
    XLogRecPtr end = XLogRecPtrAdvance(start, 300000);
    EXPECT_EQ(sends(start, end), (std::vector<uint32>{131072, 131072, 37856}));
    // Exactly one message's worth is caught up at once; one byte more needs a second message.
    EXPECT_EQ(sends(start, XLogRecPtrAdvance(start, 131072)), (std::vector<uint32>{131072}));
    EXPECT_EQ(sends(start, XLogRecPtrAdvance(start, 131073)), (std::vector<uint32>{131072, 1}));
}

TEST(StreamRulesTest, ASendStopsAtTheEndOfALogFile)
{
    XLogRecPtr start = {0, 0xFEFF0000};
    XLogRecPtr end = {1, 0x100};
    std::vector<XLogRecPtr> starts;
    EXPECT_EQ(sends(start, end, &starts), (std::vector<uint32>{0x10000, 0x100}));
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].xlogid, 1u);
    EXPECT_EQ(starts[1].xrecoff, 0u);
    // A send from the very end of a log file begins at offset 0 of the next.
    XLogSendCut cut = XLogSendRange({2, XLogFileSize}, {3, 10});
    EXPECT_EQ(cut.start.xlogid, 3u);
    EXPECT_EQ(cut.start.xrecoff, 0u);
    EXPECT_TRUE(cut.caughtup);
}

TEST(StreamRulesTest, AnUnalignedStartIsCutAtTheNextPageBoundary)
{
    XLogRecPtr start = {0, 0x2000010};
    XLogSendCut cut = XLogSendRange(start, XLogRecPtrAdvance(start, 400000));
    EXPECT_FALSE(cut.caughtup);
    EXPECT_EQ(cut.end.xrecoff, 0x2020000u);
    EXPECT_EQ(cut.end.xrecoff % XLOG_BLCKSZ, 0u);
    EXPECT_LE(bytepos(cut.end) - bytepos(cut.start), uint64(MAX_SEND_SIZE));
}

TEST(StreamRulesTest, HotStandbyFeedbackChecks)
{
    struct Case {
        TransactionId xmin;
        uint32 epoch;
        TransactionId next;
        uint32 nextEpoch;
        bool accepted;
    } cases[] = {
        {2, 0, 1000, 0, false},             // frozen: not a normal identifier
        {3, 0, 1000, 0, true},              // the first normal one
        {900, 0, 1000, 0, true},
        {1000, 0, 1000, 0, true},           // equal to the next identifier
        {900, 1, 1000, 0, false},           // wrong epoch
        {0xFFFFFF00u, 4, 100, 5, true},     // from before the wraparound, one epoch back
        {0xFFFFFF00u, 5, 100, 5, false},    // above the next identifier in the same epoch
        {1001, 0, 1000, 0, false},          // ahead of the next identifier
    };
    for (const Case &c : cases)
        EXPECT_EQ(HotStandbyFeedbackAcceptable(c.xmin, c.epoch, c.next, c.nextEpoch), c.accepted)
            << c.xmin << " " << c.epoch << " " << c.next << " " << c.nextEpoch;
}

} // namespace
