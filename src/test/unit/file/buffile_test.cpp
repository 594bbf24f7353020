// Buffered temporary files: round trips across block boundaries, reading
// after writing, seeks inside and outside the buffer, segment arithmetic at
// 1 GiB, and read and write failures.
#include "corvex.h"

#include "fd_test_support.h"
#include "storage/buffile.h"
#include "support/scratch_dir.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// The size of one segment: 131072 blocks of 8192 bytes.
constexpr off_t GiB = 0x40000000;

// Gives each test a fresh temporary file in file_, made after the members are constructed and
// closed before they are destroyed.
class BufFileTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensure_file_access(); }
    void SetUp() override
    {
        ASSERT_EQ(system("mkdir -p base"), 0);
        temp_file_limit = -1;
        file_ = BufFileCreateTemp(true);
    }
    void TearDown() override
    {
        // TearDown runs even when the assertion in SetUp fails, and file_ is then still null.
        if (file_)
            BufFileClose(file_);
        // Drops faults a test injected, so that they cannot hit the file of the next one.
        FileClearFaults();
    }
    std::pair<int, off_t> tell()
    {
        int seg;
        off_t off;
        BufFileTell(file_, &seg, &off);
        return {seg, off};
    }
    ScratchDir dir_;
    // Must stay below dir_, whose path it takes: members are built in this order and destroyed in
    // reverse, so cd_ goes before the directory does.
    ChangeDir cd_{dir_.path()};
    BufFile *file_ = nullptr;
    ScratchContext scratch_;
};

TEST_F(BufFileTest, RoundTripAcrossBlocks)
{
    // 20000 bytes are two full blocks and 3616 bytes more. As 8192 is no multiple of 26, the
    // blocks start with different letters ('a', 'c', 'e'), and a swapped or repeated block would
    // show.
    std::string data;
    for (int i = 0; i < 20000; i++)
        data += (char) ('a' + i % 26);
    EXPECT_EQ(BufFileWrite(file_, data.data(), data.size()), data.size());
    EXPECT_EQ(tell(), std::make_pair(0, (off_t) 20000));
    ASSERT_EQ(BufFileSeek(file_, 0, 0, SEEK_SET), 0);
    // Asks for 10 bytes more than were written, to see the count stop at the end of the data.
    std::string back(data.size() + 10, '\0');
    EXPECT_EQ(BufFileRead(file_, back.data(), back.size()), data.size()) << "short only at the end";
    back.resize(data.size());
    EXPECT_EQ(back, data);
    EXPECT_EQ(BufFileRead(file_, back.data(), 0), 0u);
}

TEST_F(BufFileTest, ReadAfterWriteFlushesAndReadsOn)
{
    BufFileWrite(file_, "hello world", 11);
    ASSERT_EQ(BufFileSeek(file_, 0, 6, SEEK_SET), 0) << "inside the buffer";
    // Replaces the 'w' at offset 6 and leaves the position at 7, so the read that follows, with no
    // seek between, gets the four bytes 7 to 10.
    BufFileWrite(file_, "W", 1);
    char buf[8] = {};
    EXPECT_EQ(BufFileRead(file_, buf, 8), 4u);
    EXPECT_STREQ(buf, "orld");
    // The read ended at offset 11, so going back 11 lands exactly on the start.
    ASSERT_EQ(BufFileSeek(file_, 0, -11, SEEK_CUR), 0);
    char all[12] = {};
    EXPECT_EQ(BufFileRead(file_, all, 11), 11u);
    EXPECT_STREQ(all, "hello World");
}

TEST_F(BufFileTest, SeekSegmentArithmetic)
{
    EXPECT_EQ(BufFileSeek(file_, 1, 0, SEEK_SET), 0);
    EXPECT_EQ(tell(), std::make_pair(0, GiB)) << "start of a missing segment is the end of the last";
    EXPECT_EQ(BufFileSeek(file_, 1, 1, SEEK_SET), EOF);
    // One byte past the segment's end carries over to (1, 1), refused just as when it is given
    // directly.
    EXPECT_EQ(BufFileSeek(file_, 0, GiB + 1, SEEK_SET), EOF);
    EXPECT_EQ(BufFileSeek(file_, -1, 0, SEEK_SET), EOF);
    // Sets the position to 100, from which -101 would reach offset -1.
    EXPECT_EQ(BufFileSeek(file_, 0, 100, SEEK_SET), 0);
    EXPECT_EQ(BufFileSeek(file_, 0, -101, SEEK_CUR), EOF) << "no earlier segment";
    // 131071 * 8192 is 1 GiB less one block, the last block start inside segment 0.
    EXPECT_EQ(BufFileSeekBlock(file_, 131071), 0);
    EXPECT_EQ(tell(), std::make_pair(0, GiB - 8192));
    EXPECT_EQ(BufFileSeekBlock(file_, 131072), 0);
    EXPECT_EQ(tell(), std::make_pair(0, GiB)) << "block 131072 is (1, 0), which is the end of segment 0";
    auto err = catch_error([&] { BufFileSeek(file_, 0, 0, 9); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "invalid whence: 9");
    // seeking past the data inside the segment is allowed and reads nothing
    EXPECT_EQ(BufFileSeek(file_, 0, 5000, SEEK_SET), 0);
    char c;
    EXPECT_EQ(BufFileRead(file_, &c, 1), 0u);
}

TEST_F(BufFileTest, ReadErrorIsRaisedNotEndOfData)
{
    std::string block(3 * BLCKSZ, 'z');
    BufFileWrite(file_, block.data(), block.size());
    ASSERT_EQ(BufFileSeek(file_, 0, 0, SEEK_SET), 0);
    // The fault is set for the second read: the first block arrives, and the next must raise an
    // error, since a count of 0 would look like the end of the file.
    FileInjectFault(FileFaultOp::Read, "*qxsql_tmp*", 2, EIO);
    char buf[BLCKSZ];
    EXPECT_EQ(BufFileRead(file_, buf, BLCKSZ), (size_t) BLCKSZ);
    auto err = catch_error([&] { BufFileRead(file_, buf, BLCKSZ); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "could not read from temporary file: Input/output error");
    EXPECT_EQ(err->sqlstate_text(), "58030");
}

TEST_F(BufFileTest, WriteFailureShowsAsShortCountAndFailedSeek)
{
    FileInjectFault(FileFaultOp::Write, "*qxsql_tmp*", 1, ENOSPC);
    // The first 8192 bytes fill the buffer; the dump needed to make room for the other 10 fails,
    // so only the full block is counted.
    std::string block(BLCKSZ + 10, 'w');
    EXPECT_EQ(BufFileWrite(file_, block.data(), block.size()), (size_t) BLCKSZ) << "the first dump failed";
    EXPECT_EQ(BufFileSeek(file_, 0, 0, SEEK_SET), 0) << "inside the buffer: no flush";
    // This target lies outside the buffer, so the block still held has to be written first; the
    // fault was for one write and is used up.
    EXPECT_EQ(BufFileSeek(file_, 0, 3 * BLCKSZ, SEEK_SET), 0) << "the retry succeeds";
}

} // namespace
