// Logical tapes: empty tapes, chunks of every small size, data ending on a
// block boundary, a tape whose block list grows, tapes of two and three
// levels of block numbers read forward and (frozen) backward, the reuse of
// freed blocks while one tape is read and another written, and the limits
// of backspacing and seeking.
#include "tuplesort/sort_fixture.h"

#include "utils/logtape.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <filesystem>

namespace {

using namespace sort_test;

class LogicalTapes : public SortSuite<LogicalTapes> {};

constexpr size_t BLOCK = BLCKSZ;

// Block n of a test tape: every 8-byte word holds n * 1024 + its index.
void fill_block(int64 n, int64 *words)
{
    for (int i = 0; i < int(BLOCK / 8); i++)
        words[i] = n * 1024 + i;
}

void write_blocks(LogicalTapeSet *lts, int tape, int64 from, int64 count)
{
    int64 words[BLOCK / 8];
    for (int64 n = from; n < from + count; n++) {
        fill_block(n, words);
        LogicalTapeWrite(lts, tape, words, BLOCK);
    }
}

// Reads one block and says whether it is block n.
bool read_block_is(LogicalTapeSet *lts, int tape, int64 n)
{
    int64 words[BLOCK / 8], expect[BLOCK / 8];
    if (LogicalTapeRead(lts, tape, words, BLOCK) != BLOCK)
        return false;
    fill_block(n, expect);
    return memcmp(words, expect, BLOCK) == 0;
}

// Reads blocks first .. last in order; the first block not as written, or -1.
int64 first_bad_forward(LogicalTapeSet *lts, int tape, int64 first, int64 last)
{
    for (int64 n = first; n <= last; n++)
        if (!read_block_is(lts, tape, n))
            return n;
    return -1;
}

// From just after block last, reads blocks last down to first; the first one not as written, or -1.
int64 first_bad_backward(LogicalTapeSet *lts, int tape, int64 last, int64 first)
{
    for (int64 n = last; n >= first; n--) {
        if (!LogicalTapeBackspace(lts, tape, BLOCK) || !read_block_is(lts, tape, n) ||
            !LogicalTapeBackspace(lts, tape, BLOCK))
            return n;
    }
    return -1;
}

std::pair<long, int> tell(LogicalTapeSet *lts, int tape)
{
    long block;
    int offset;
    LogicalTapeTell(lts, tape, &block, &offset);
    return {block, offset};
}

TEST_F(LogicalTapes, ATapeNeverWrittenReadsEmptyAfterRewindAndAfterFreeze)
{
    in_backend([] {
        LogicalTapeSet *lts = LogicalTapeSetCreate(3);
        char buf[16];
        LogicalTapeRewind(lts, 0, false);
        EXPECT_EQ(LogicalTapeRead(lts, 0, buf, sizeof(buf)), 0u);
        LogicalTapeFreeze(lts, 1);
        EXPECT_EQ(LogicalTapeRead(lts, 1, buf, sizeof(buf)), 0u);
        EXPECT_TRUE(LogicalTapeBackspace(lts, 1, 0));
        EXPECT_FALSE(LogicalTapeBackspace(lts, 1, 1));
        EXPECT_TRUE(LogicalTapeSeek(lts, 1, 0, 0));
        EXPECT_FALSE(LogicalTapeSeek(lts, 1, 0, 1));
        LogicalTapeRewind(lts, 1, false);
        EXPECT_EQ(LogicalTapeRead(lts, 1, buf, sizeof(buf)), 0u);
        EXPECT_EQ(LogicalTapeSetBlocks(lts), 0);
        LogicalTapeSetClose(lts);
    });
}

// Byte i of a test stream.
char stream_byte(size_t i) { return char((i * 131 + i / 251) & 0xFF); }

TEST_F(LogicalTapes, ChunksOfEverySizeReadBackAsWrittenWithinAndAcrossBlocks)
{
    in_backend([] {
        // Chunks of 0 to 40 bytes and some larger, written and read in
        // different sizes, so that every small size is copied within a
        // block and across its end.
        std::vector<size_t> writeSizes, readSizes;
        for (size_t n = 0; n <= 40; n++)
            writeSizes.push_back(n);
        writeSizes.push_back(100);
        writeSizes.push_back(BLOCK + 3);
        for (size_t n = 40; n >= 1; n--)
            readSizes.push_back(n);
        readSizes.push_back(777);
        for (bool freeze : {false, true}) {
            LogicalTapeSet *lts = LogicalTapeSetCreate(1);
            std::vector<char> chunk(2 * BLOCK);
            size_t total = 0;
            for (int round = 0; total < 5 * BLOCK; round++) {
                for (size_t n : writeSizes) {
                    for (size_t k = 0; k < n; k++)
                        chunk[k] = stream_byte(total + k);
                    LogicalTapeWrite(lts, 0, chunk.data(), n);
                    total += n;
                }
            }
            if (freeze)
                LogicalTapeFreeze(lts, 0);
            else
                LogicalTapeRewind(lts, 0, false);
            size_t pos = 0, bad = SIZE_MAX;
            for (size_t i = 0; pos < total; i++) {
                size_t n = readSizes[i % readSizes.size()];
                size_t want = std::min(n, total - pos);
                ASSERT_EQ(LogicalTapeRead(lts, 0, chunk.data(), n), want) << pos << " freeze " << freeze;
                for (size_t k = 0; k < want && bad == SIZE_MAX; k++)
                    if (chunk[k] != stream_byte(pos + k))
                        bad = pos + k;
                pos += want;
            }
            EXPECT_EQ(bad, SIZE_MAX) << "freeze " << freeze;
            EXPECT_EQ(LogicalTapeRead(lts, 0, chunk.data(), 4), 0u) << "freeze " << freeze;
            LogicalTapeSetClose(lts);
        }
    });
}

TEST_F(LogicalTapes, ATapeWhoseBlockListGrowsReadsBackForwardAndFrozenBackward)
{
    in_backend([] {
        // 300 blocks: the list of block numbers grows several times over.
        LogicalTapeSet *lts = LogicalTapeSetCreate(2);
        write_blocks(lts, 1, 0, 300);
        LogicalTapeFreeze(lts, 1);
        EXPECT_EQ(first_bad_forward(lts, 1, 0, 299), -1);
        EXPECT_EQ(first_bad_backward(lts, 1, 299, 0), -1);
        LogicalTapeRewind(lts, 1, false);
        EXPECT_EQ(first_bad_forward(lts, 1, 0, 299), -1);
        LogicalTapeSetClose(lts);
    });
}

TEST_F(LogicalTapes, DataEndingOnABlockBoundaryReadsBackWholeThenTheEnd)
{
    in_backend([] {
        for (bool freeze : {false, true}) {
            LogicalTapeSet *lts = LogicalTapeSetCreate(2);
            write_blocks(lts, 1, 0, 2);
            if (freeze)
                LogicalTapeFreeze(lts, 1);
            else
                LogicalTapeRewind(lts, 1, false);
            EXPECT_EQ(first_bad_forward(lts, 1, 0, 1), -1) << freeze;
            char c;
            EXPECT_EQ(LogicalTapeRead(lts, 1, &c, 1), 0u) << freeze;
            EXPECT_EQ(LogicalTapeSetBlocks(lts), 2) << freeze;
            LogicalTapeSetClose(lts);
        }
        // One byte more starts a third block.
        LogicalTapeSet *lts = LogicalTapeSetCreate(1);
        write_blocks(lts, 0, 0, 2);
        LogicalTapeWrite(lts, 0, "x", 1);
        LogicalTapeRewind(lts, 0, false);
        EXPECT_EQ(first_bad_forward(lts, 0, 0, 1), -1);
        char c[2];
        EXPECT_EQ(LogicalTapeRead(lts, 0, c, 2), 1u);
        EXPECT_EQ(c[0], 'x');
        LogicalTapeSetClose(lts);
    });
}

TEST_F(LogicalTapes, TwoLevelTapesReadBackForwardAndFrozenBackward)
{
    in_backend([] {
        // 1024 data blocks fit one level; the 1025th needs a second.
        for (int64 nblocks : {1024, 1025, 2 * 1024 + 3}) {
            LogicalTapeSet *lts = LogicalTapeSetCreate(2);
            write_blocks(lts, 0, 0, nblocks);
            LogicalTapeRewind(lts, 0, false);
            EXPECT_EQ(first_bad_forward(lts, 0, 0, nblocks - 1), -1) << nblocks;
            char c;
            EXPECT_EQ(LogicalTapeRead(lts, 0, &c, 1), 0u) << nblocks;

            write_blocks(lts, 1, 0, nblocks);
            LogicalTapeFreeze(lts, 1);
            EXPECT_EQ(first_bad_forward(lts, 1, 0, nblocks - 1), -1) << nblocks;
            EXPECT_EQ(first_bad_backward(lts, 1, nblocks - 1, 0), -1) << nblocks;
            // Read again from the start after a rewind of the frozen tape.
            LogicalTapeRewind(lts, 1, false);
            EXPECT_EQ(first_bad_forward(lts, 1, 0, nblocks - 1), -1) << nblocks;
            LogicalTapeSetClose(lts);
        }
    });
}

TEST_F(LogicalTapes, AThreeLevelTapeReadsBackAcrossEveryLevelBoundary)
{
    // The tape is 8 GiB of temporary file: a machine without room for it skips the case, not fails it.
    std::error_code ec;
    std::filesystem::space_info room = std::filesystem::space(std::filesystem::temp_directory_path(), ec);
    if (ec || room.available < (uintmax_t) 12 << 30)
        GTEST_SKIP() << "fewer than 12 GiB free for the temporary file";
    in_backend([] {
        constexpr int64 levelTwo = 1024 * 1024; // the first data block named from a second level-1 array
        constexpr int64 nblocks = levelTwo + 5;
        LogicalTapeSet *lts = LogicalTapeSetCreate(1);
        write_blocks(lts, 0, 0, nblocks);
        LogicalTapeFreeze(lts, 0);
        EXPECT_EQ(first_bad_forward(lts, 0, 0, nblocks - 1), -1);
        char c;
        EXPECT_EQ(LogicalTapeRead(lts, 0, &c, 1), 0u);
        // Backward from the end over the level-2 boundary, then seek across it and read on.
        EXPECT_EQ(first_bad_backward(lts, 0, nblocks - 1, levelTwo - 3), -1);
        EXPECT_TRUE(LogicalTapeSeek(lts, 0, levelTwo - 1025, 0));
        EXPECT_EQ(first_bad_forward(lts, 0, levelTwo - 1025, levelTwo + 1), -1);
        EXPECT_TRUE(LogicalTapeSeek(lts, 0, 1030, 0));
        EXPECT_EQ(first_bad_backward(lts, 0, 1029, 1020), -1);
        LogicalTapeSetClose(lts);
    });
}

TEST_F(LogicalTapes, ReadingOneTapeWhileWritingAnotherReusesTheFreedBlocks)
{
    in_backend([] {
        constexpr int64 nblocks = 3000;
        LogicalTapeSet *lts = LogicalTapeSetCreate(2);
        write_blocks(lts, 0, 0, nblocks);
        LogicalTapeRewind(lts, 0, false);
        int64 words[BLOCK / 8];
        for (int64 n = 0; n < nblocks; n++) {
            ASSERT_EQ(LogicalTapeRead(lts, 0, words, BLOCK), BLOCK);
            LogicalTapeWrite(lts, 1, words, BLOCK);
        }
        // The data and the indirect blocks of both, and the buffers' slack: a few blocks at most.
        EXPECT_LE(LogicalTapeSetBlocks(lts), nblocks + 8);
        LogicalTapeRewind(lts, 1, false);
        EXPECT_EQ(first_bad_forward(lts, 1, 0, nblocks - 1), -1);
        // Tape 0, read to its end, starts over empty.
        LogicalTapeRewind(lts, 0, true);
        write_blocks(lts, 0, 7, 2);
        LogicalTapeRewind(lts, 0, false);
        EXPECT_EQ(first_bad_forward(lts, 0, 7, 8), -1);
        LogicalTapeSetClose(lts);
    });
}

TEST_F(LogicalTapes, BackspaceAndSeekStopAtTheTapesLimitsWithoutMoving)
{
    in_backend([] {
        LogicalTapeSet *lts = LogicalTapeSetCreate(1);
        write_blocks(lts, 0, 0, 3);
        LogicalTapeWrite(lts, 0, "0123456789", 10);
        LogicalTapeFreeze(lts, 0);
        const size_t total = 3 * BLOCK + 10;
        std::string all(total, '\0');
        ASSERT_EQ(LogicalTapeRead(lts, 0, all.data(), total), total);
        EXPECT_EQ(tell(lts, 0), std::make_pair(3L, 10));

        // One byte before the start is refused and leaves the position alone.
        EXPECT_FALSE(LogicalTapeBackspace(lts, 0, total + 1));
        EXPECT_EQ(tell(lts, 0), std::make_pair(3L, 10));
        EXPECT_TRUE(LogicalTapeBackspace(lts, 0, total));
        EXPECT_EQ(tell(lts, 0), std::make_pair(0L, 0));
        EXPECT_FALSE(LogicalTapeBackspace(lts, 0, 1));
        EXPECT_EQ(tell(lts, 0), std::make_pair(0L, 0));
        EXPECT_TRUE(read_block_is(lts, 0, 0));

        // Backspacing within a block and onto an earlier block's middle.
        EXPECT_TRUE(LogicalTapeSeek(lts, 0, 3, 4));
        EXPECT_TRUE(LogicalTapeBackspace(lts, 0, BLOCK + 4 + 8));
        EXPECT_EQ(tell(lts, 0), std::make_pair(1L, int(BLOCK - 8)));
        int64 word;
        ASSERT_EQ(LogicalTapeRead(lts, 0, &word, 8), 8u);
        EXPECT_EQ(word, 1 * 1024 + 1023);

        // The end itself is a valid position with nothing to read; one further is not.
        struct Case {
            long block;
            int offset;
            bool ok;
        } cases[] = {{3, 10, true}, {3, 11, false}, {4, 0, false}, {-1, 0, false},
                     {0, 0, true},  {2, int(BLOCK), true}, {1, 5, true}};
        for (const Case &c : cases) {
            ASSERT_TRUE(LogicalTapeSeek(lts, 0, 0, 3));
            EXPECT_EQ(LogicalTapeSeek(lts, 0, c.block, c.offset), c.ok) << c.block << "," << c.offset;
            EXPECT_EQ(tell(lts, 0), c.ok ? std::make_pair(c.block, c.offset) : std::make_pair(0L, 3))
                << c.block << "," << c.offset;
        }
        ASSERT_TRUE(LogicalTapeSeek(lts, 0, 3, 10));
        char c;
        EXPECT_EQ(LogicalTapeRead(lts, 0, &c, 1), 0u);
        ASSERT_TRUE(LogicalTapeSeek(lts, 0, 3, 2));
        EXPECT_EQ(LogicalTapeRead(lts, 0, &c, 1), 1u);
        EXPECT_EQ(c, '2');
        LogicalTapeSetClose(lts);
    });
}

} // namespace
