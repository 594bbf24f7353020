// Page layout: formatting, header validation, adding items and its refusals,
// free-space measures, heap compaction, index deletions, tuple identifiers.
#include "corvex.h"

#include "support/report_recorder.h"
#include "storage/bufpage.h"
#include "storage/itemptr.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Gives each test an empty, formatted 8192-byte page without special space. The helpers work on
// buf_ directly, so a test may reformat the page, or set header fields and line pointers by hand,
// and the next helper call sees the result.
class PageTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        memset(buf_, 0, sizeof(buf_));
        // With a special size of 0, lower is 24 (the header) and upper and special are both 8192.
        // Most expected offsets in the tests below are counted from these values.
        PageInit(page(), BLCKSZ, 0);
    }
    Page page() { return buf_; }
    PageHeader hdr() { return PageGetHeader(buf_); }
    // Adds an item of len bytes filled with tag.
    OffsetNumber add(Size len, char tag, OffsetNumber n = InvalidOffsetNumber, bool overwrite = false,
                     bool heap = false)
    {
        // A len of 0 gives an empty item, which the line-limit tests use to spend line pointers
        // without spending data space.
        std::string item(len, tag);
        // With n left at InvalidOffsetNumber the page picks the number. The same value comes back
        // as the result when the item is refused.
        return PageAddItem(page(), item.data(), len, n, overwrite, heap);
    }
    std::string item(OffsetNumber n)
    {
        ItemId lp = PageGetItemId(page(), n);
        // The length comes from the line pointer, so alignment padding is left out: a 10-byte item
        // that occupies 16 bytes reads back as 10.
        return std::string(PageGetItem(page(), lp), ItemIdGetLength(lp));
    }
    // The header and the items are reached through pointers into this array, so it needs the
    // page's 8-byte alignment, which a plain char array does not promise.
    alignas(8) char buf_[BLCKSZ];
    ScratchContext scratch_;
};

TEST_F(PageTest, InitAlignsSpecialAndSetsVersion)
{
    // A special size of 5 is rounded up to 8, so special and upper both become 8192 - 8 = 8184.
    PageInit(page(), BLCKSZ, 5);
    EXPECT_EQ(hdr()->pd_lower, 24);
    EXPECT_EQ(hdr()->pd_upper, 8184);
    EXPECT_EQ(hdr()->pd_special, 8184);
    // Size and version share one field: 0x2000 is 8192 and the low byte holds layout version 4.
    EXPECT_EQ(hdr()->pd_pagesize_version, 0x2004);
    EXPECT_EQ(PageGetPageSize(page()), 8192u);
    EXPECT_EQ(PageGetPageLayoutVersion(page()), 4);
    EXPECT_EQ(PageGetSpecialSize(page()), 8u);
    EXPECT_EQ(PageGetMaxOffsetNumber(page()), 0);
    EXPECT_TRUE(PageHeaderIsValid(hdr()));
}

TEST_F(PageTest, InitOfAZeroedPageGivesPageInitsBytes)
{
    // The sizes fall on and beside the 8-byte boundaries: 1 and 5 round up to 8, 17 rounds up to
    // 24, while 0, 8, 16 and 4096 stay as they are.
    for (Size special : {Size(0), Size(1), Size(5), Size(8), Size(16), Size(17), Size(4096)}) {
        SCOPED_TRACE(special);
        alignas(8) char expected[BLCKSZ];
        // The nonzero fill makes the comparison strict: PageInit must clear the bytes it does not
        // set, or they would differ from the buffer that started as zeros.
        memset(expected, 0x7E, sizeof(expected));
        PageInit(expected, BLCKSZ, special);
        alignas(8) char zeroed[BLCKSZ] = {};
        PageInitZeroed(zeroed, special);
        EXPECT_EQ(memcmp(zeroed, expected, BLCKSZ), 0);
    }
}

TEST_F(PageTest, HeaderValidity)
{
    struct Case {
        const char *what;
        void (*damage)(PageHeader);
        bool valid;
    };
    // Each damaged header breaks one rule where possible. For "special unaligned", upper is
    // lowered to 8000 so that 8004 is still above it and only the multiple-of-8 rule fails. For
    // "special past page", 8200 is aligned and not below upper, so only the page end is exceeded.
    // "upper = lower" is a full page, which is valid.
    const Case cases[] = {
        {"formatted", [](PageHeader) {}, true},
        {"version 3", [](PageHeader p) { p->pd_pagesize_version = 0x2003; }, false},
        {"flags 0x7", [](PageHeader p) { p->pd_flags = 0x7; }, true},
        {"flags 0x8", [](PageHeader p) { p->pd_flags = 0x8; }, false},
        {"lower 23", [](PageHeader p) { p->pd_lower = 23; }, false},
        {"upper below lower", [](PageHeader p) { p->pd_upper = 20; }, false},
        {"upper = lower", [](PageHeader p) { p->pd_upper = 24; }, true},
        {"special below upper", [](PageHeader p) { p->pd_special = 8000; }, false},
        {"special unaligned", [](PageHeader p) { p->pd_upper = 8000; p->pd_special = 8004; }, false},
        {"special past page", [](PageHeader p) { p->pd_upper = 8192; p->pd_special = 8200; }, false},
    };
    for (const Case &c : cases) {
        // Formatting again for each case keeps the damage of one from reaching the next.
        PageInit(page(), BLCKSZ, 0);
        c.damage(hdr());
        EXPECT_EQ(PageHeaderIsValid(hdr()), c.valid) << c.what;
    }
    memset(buf_, 0, sizeof(buf_));
    EXPECT_TRUE(PageHeaderIsValid(hdr())) << "an all-zero page";
    // A zero header passes only when the rest of the page is zero too. The last byte is the one a
    // check that stops early would miss.
    buf_[BLCKSZ - 1] = 1;
    EXPECT_FALSE(PageHeaderIsValid(hdr())) << "zero header, one stray byte";
}

TEST_F(PageTest, AddItemAppendsDownwardsWithUnalignedLength)
{
    EXPECT_EQ(add(10, 'a'), 1);
    EXPECT_EQ(add(3, 'b'), 2);
    // Two 4-byte line pointers after the 24-byte header: 24 + 2 * 4 = 32.
    EXPECT_EQ(hdr()->pd_lower, 32);
    // Data space is taken in aligned steps, 16 bytes for the 10-byte item and 8 for the 3-byte
    // one, while the line pointers keep the lengths 10 and 3.
    EXPECT_EQ(hdr()->pd_upper, 8192 - 16 - 8);
    ItemId lp = PageGetItemId(page(), 1);
    EXPECT_TRUE(ItemIdIsNormal(lp));
    EXPECT_EQ(ItemIdGetLength(lp), 10u);
    EXPECT_EQ(ItemIdGetOffset(lp), 8176u);
    EXPECT_EQ(item(1), std::string(10, 'a'));
    EXPECT_EQ(item(2), "bbb");
}

TEST_F(PageTest, AddItemAtNumberShufflesOrOverwrites)
{
    add(8, 'a');
    add(8, 'b');
    // Number 1 is in use and overwrite is off, so the line pointers from 1 upwards move up by one:
    // a becomes item 2 and b item 3.
    EXPECT_EQ(add(8, 'c', 1), 1);
    EXPECT_EQ(PageGetMaxOffsetNumber(page()), 3);
    EXPECT_EQ(item(1), std::string(8, 'c'));
    EXPECT_EQ(item(2), std::string(8, 'a'));
    EXPECT_EQ(item(3), std::string(8, 'b'));

    // An unused pointer is reused in place, lower unchanged.
    ItemIdSetUnused(PageGetItemId(page(), 2));
    uint16 lower = hdr()->pd_lower;
    EXPECT_EQ(add(8, 'd', 2, true), 2);
    EXPECT_EQ(hdr()->pd_lower, lower);
    EXPECT_EQ(item(2), std::string(8, 'd'));
}

TEST_F(PageTest, AddItemRefusals)
{
    for (int i = 0; i < 10; i++)
        add(8, 'x');
    // Installed after the ten items are added, so the recorder holds reports from the refusals
    // alone.
    ReportRecorder rec;
    EXPECT_EQ(add(8, 'y', 3, true), InvalidOffsetNumber);
    EXPECT_TRUE(rec.has(WARNING, "will not overwrite a used ItemId"));

    // unused but with a length: still refused
    ItemIdSet(PageGetItemId(page(), 4), 100, LP_UNUSED, 8);
    EXPECT_EQ(add(8, 'y', 4, true), InvalidOffsetNumber);

    // Ten items exist, so 11 is the highest number that may be asked for; 12 would leave a gap in
    // the line pointer array.
    EXPECT_EQ(add(8, 'y', 12), InvalidOffsetNumber);
    EXPECT_TRUE(rec.has(WARNING, "specified item offset is too large"));
    EXPECT_EQ(add(8, 'y', 11), 11) << "exactly max + 1 is accepted";
    // past the heap limit, the position check comes first
    EXPECT_EQ(add(8, 'y', 292, false, true), InvalidOffsetNumber);
    // 292 breaks two rules, the heap limit of 291 and the max + 1 rule (12 by now). The missing
    // message shows that the position check returned before the limit was looked at.
    EXPECT_FALSE(rec.has(WARNING, "can't put more than MaxHeapTuplesPerPage items in a heap page"));
    for (const RecordedReport &r : rec.reports())
        EXPECT_EQ(r.sqlstate, MAKE_SQLSTATE('0', '1', '0', '0', '0')) << r.message;
}

TEST_F(PageTest, HeapPageLineLimit)
{
    // Empty items cost just their 4-byte line pointer, so 291 of them take 1164 bytes and the
    // count limit is reached long before the page is full.
    for (int i = 0; i < MaxHeapTuplesPerPage - 1; i++)
        ASSERT_NE(add(0, 'x', InvalidOffsetNumber, false, true), InvalidOffsetNumber);
    EXPECT_EQ(add(0, 'x', InvalidOffsetNumber, false, true), 291) << "the 291st is accepted";
    ReportRecorder rec;
    EXPECT_EQ(add(0, 'x', InvalidOffsetNumber, false, true), InvalidOffsetNumber);
    EXPECT_TRUE(rec.has(WARNING, "can't put more than MaxHeapTuplesPerPage items in a heap page"));
    // The same page takes one more item once the heap flag is off, so the refusal above came from
    // the limit and not from lack of room.
    EXPECT_EQ(add(0, 'x', InvalidOffsetNumber, false, false), 292) << "index pages have no such limit";
}

TEST_F(PageTest, FreeLineHintReusesOrClears)
{
    for (int i = 0; i < 4; i++)
        add(8, 'a');
    // The hint is only a hint: here it is set while all four items are in use. The search finds
    // nothing, the item is appended and the hint is cleared so that later adds skip the search.
    PageSetHasFreeLinePointers(page());
    EXPECT_EQ(add(8, 'b'), 5) << "hint set but none unused: append";
    EXPECT_FALSE(PageHasFreeLinePointers(page()));

    // Number 2 is now free, but the previous add cleared the hint, so the next item still goes to
    // the end.
    ItemIdSetUnused(PageGetItemId(page(), 2));
    EXPECT_EQ(add(8, 'c'), 6) << "without the hint no search";
    PageSetHasFreeLinePointers(page());
    EXPECT_EQ(add(8, 'd'), 2);
}

TEST_F(PageTest, AddItemThatDoesNotFitReturnsZeroSilently)
{
    ReportRecorder rec;
    // 8168 bytes free, less the new line pointer, aligned down
    EXPECT_EQ(add(8161, 'z'), InvalidOffsetNumber);
    // Lack of room is an ordinary outcome for callers, shown by the return value alone, unlike the
    // refusals that raise a warning.
    EXPECT_TRUE(rec.reports().empty());
    // 8168 free bytes less 4 for the line pointer leave 8164. 8161 rounds up to 8168 and is too
    // big; 8160 is already aligned, fits and leaves 4 bytes.
    EXPECT_EQ(add(8160, 'z'), 1);
    EXPECT_EQ(PageGetExactFreeSpace(page()), 4u);
    // an item that leaves no byte free at all still fits
    PageInit(page(), BLCKSZ, 0);
    EXPECT_EQ(add(8, 'a'), 1);
    // After the first item lower is 28 and upper 8184. This one moves lower to 32 and upper to
    // 8184 - 8152 = 32, so the two meet.
    EXPECT_EQ(add(8152, 'b'), 2);
    EXPECT_EQ(hdr()->pd_upper, hdr()->pd_lower);
}

TEST_F(PageTest, FreeSpaceMeasures)
{
    struct Case {
        uint16 lower, upper;
        Size free, exact;
    };
    // The exact measure is upper - lower; the plain one also takes off 4 bytes for the line
    // pointer a new item needs. So 24/36 gives 12 and 8, and 24/27 gives 3 and 0. With lower above
    // upper (100/90) both give 0 and do not wrap round to a huge unsigned value.
    const Case cases[] = {{24, 27, 0, 3}, {24, 28, 0, 4}, {24, 36, 8, 12}, {100, 90, 0, 0}, {24, 8192, 8164, 8168}};
    for (const Case &c : cases) {
        hdr()->pd_lower = c.lower;
        hdr()->pd_upper = c.upper;
        EXPECT_EQ(PageGetFreeSpace(page()), c.free) << c.lower << "/" << c.upper;
        EXPECT_EQ(PageGetExactFreeSpace(page()), c.exact) << c.lower << "/" << c.upper;
    }
}

TEST_F(PageTest, HeapFreeSpaceWithFullLineArray)
{
    for (int i = 0; i < MaxHeapTuplesPerPage - 1; i++)
        add(0, 'x', InvalidOffsetNumber, false, true);
    EXPECT_GT(PageGetHeapFreeSpace(page()), 0u) << "290 line pointers";
    add(0, 'x', InvalidOffsetNumber, false, true);
    // Plenty of bytes are left, but with 291 line pointers a heap page can take no new item, so
    // the measure is 0.
    EXPECT_EQ(PageGetHeapFreeSpace(page()), 0u);
    ItemIdSetUnused(PageGetItemId(page(), 7));
    EXPECT_EQ(PageGetHeapFreeSpace(page()), 0u) << "unused but no hint";
    // It takes both an unused pointer and the hint for a full array to count as having room; the
    // measure then equals the plain one.
    PageSetHasFreeLinePointers(page());
    EXPECT_EQ(PageGetHeapFreeSpace(page()), PageGetFreeSpace(page()));
}

TEST_F(PageTest, RepairFragmentationCompactsKeepingNumbers)
{
    add(10, 'a');
    add(20, 'b');
    add(30, 'c');
    add(5, 'd');
    // Items 2 and 3 lose their storage in two ways: an unused number may be given out again, a
    // dead one stays occupied.
    ItemIdSetUnused(PageGetItemId(page(), 2));
    ItemIdSetDead(PageGetItemId(page(), 3)); // dead without storage
    PageRepairFragmentation(page());
    // Only a and d still have data, which takes 16 + 8 bytes after alignment.
    EXPECT_EQ(hdr()->pd_upper, 8192 - 16 - 8);
    EXPECT_EQ(item(1), std::string(10, 'a'));
    EXPECT_EQ(item(4), std::string(5, 'd'));
    EXPECT_TRUE(ItemIdIsDead(PageGetItemId(page(), 3)));
    EXPECT_EQ(PageGetItemId(page(), 2)->lp_word, 0u);
    EXPECT_TRUE(PageHasFreeLinePointers(page()));
    // Compaction moves data but neither renumbers nor drops line pointers, so whatever refers to
    // item 4 by number still finds it.
    EXPECT_EQ(PageGetMaxOffsetNumber(page()), 4);

    // nothing unused any more: the hint is cleared
    ItemIdSetDead(PageGetItemId(page(), 2));
    PageRepairFragmentation(page());
    EXPECT_FALSE(PageHasFreeLinePointers(page()));
}

TEST_F(PageTest, RepairFragmentationWithoutStoredItems)
{
    add(16, 'a');
    add(16, 'b');
    ItemIdSetDead(PageGetItemId(page(), 1));
    ItemIdSetDead(PageGetItemId(page(), 2));
    PageRepairFragmentation(page());
    // With no stored item left, upper goes back to the start of the special space, although the
    // two dead line pointers remain.
    EXPECT_EQ(hdr()->pd_upper, hdr()->pd_special);
}

TEST_F(PageTest, CorruptionIsReported)
{
    add(16, 'a');
    // Offset 100 lies far below upper (8176), in free space where no item's data can start.
    ItemIdSetNormal(PageGetItemId(page(), 1), 100, 16);
    auto err = catch_error([&] { PageRepairFragmentation(page()); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "XX001");
    EXPECT_EQ(err->message, "corrupted item pointer: 100");

    PageInit(page(), BLCKSZ, 0);
    hdr()->pd_special = 8100;
    hdr()->pd_upper = 8100;
    // Lower 24, upper 8100 and special 8101 are in the right order, so what is wrong is that 8101
    // is not a multiple of 8.
    hdr()->pd_special = 8101;
    err = catch_error([&] { PageRepairFragmentation(page()); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "corrupted page pointers: lower = 24, upper = 8100, special = 8101");

    PageInit(page(), BLCKSZ, 0);
    add(16, 'a');
    add(16, 'b');
    // two items claiming more than the page has
    ItemIdSetNormal(PageGetItemId(page(), 1), 8176, 8150);
    err = catch_error([&] { PageRepairFragmentation(page()); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "corrupted item lengths: total 8168, available space 8160");
}

// Starts from six items, a to f, of 8, 16, 24, 32, 40 and 48 bytes, above 16 bytes of special
// space. Letter and length both differ from item to item, so a wrong number or a wrong data move
// shows in items().
class IndexPageTest : public PageTest {
  protected:
    void SetUp() override
    {
        PageTest::SetUp();
        PageInit(page(), BLCKSZ, 16);
        for (int i = 0; i < 6; i++)
            add(8 * (i + 1), (char) ('a' + i));
    }
    // Lists the page in line-pointer order as first letter and length, for example "a8 b16 ". Both
    // are read through the line pointer, so a pointer left aimed at old data gives the wrong
    // letter.
    std::string items()
    {
        std::string s;
        for (OffsetNumber n = 1; n <= PageGetMaxOffsetNumber(page()); n++)
            s += std::string(1, item(n)[0]) + std::to_string(item(n).size()) + " ";
        return s;
    }
    // Counts the data area with alignment padding, but without line pointers or special space.
    uint16 used_bytes()
    {
        return (uint16) (hdr()->pd_special - hdr()->pd_upper);
    }
};

TEST_F(IndexPageTest, TupleDeleteClosesUp)
{
    uint16 upper = hdr()->pd_upper;
    // Item 3 is c with 24 bytes. The numbers above it move down by one and the data gap is closed,
    // so upper rises by 24 and lower falls by 4.
    PageIndexTupleDelete(page(), 3);
    EXPECT_EQ(items(), "a8 b16 d32 e40 f48 ");
    EXPECT_EQ(hdr()->pd_upper, upper + 24);
    EXPECT_EQ(hdr()->pd_lower, 24 + 5 * 4);
    // Numbers refer to the page as it now stands: 5 is f. Taking the higher number first leaves
    // number 1 unaffected. What remains is 16 + 32 + 40 = 88 bytes.
    PageIndexTupleDelete(page(), 5);
    PageIndexTupleDelete(page(), 1);
    EXPECT_EQ(items(), "b16 d32 e40 ");
    EXPECT_EQ(used_bytes(), 88);
}

TEST_F(IndexPageTest, TupleDeleteErrors)
{
    // Valid numbers are 1 to 6, so these are the nearest ones outside on either side.
    for (OffsetNumber n : {OffsetNumber(0), OffsetNumber(7)}) {
        auto err = catch_error([&] { PageIndexTupleDelete(page(), n); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "XX000");
        EXPECT_EQ(err->message, "invalid index offnum: " + std::to_string(n));
    }
    // The offset is kept and the length drops from 16 to 15. That is no longer a multiple of 8,
    // which is enough for the delete to refuse.
    ItemIdSetNormal(PageGetItemId(page(), 2), ItemIdGetOffset(PageGetItemId(page(), 2)), 15);
    auto err = catch_error([&] { PageIndexTupleDelete(page(), 2); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "XX001");
    // Checks just the start of the message, since the offset and size after it depend on the
    // layout.
    EXPECT_EQ(err->message.rfind("corrupted item pointer: offset = ", 0), 0u);
}

TEST_F(IndexPageTest, MultiDeleteMatchesSingleDeletes)
{
    // The numbers are ascending and all refer to the page before the call; they are not adjusted
    // for entries deleted earlier in the list. So b (2) and e (5) stay, with 16 + 40 = 56 bytes.
    const OffsetNumber del[] = {1, 3, 4, 6};
    PageIndexMultiDelete(page(), del, 4);
    EXPECT_EQ(items(), "b16 e40 ");
    EXPECT_EQ(hdr()->pd_lower, 24 + 2 * 4);
    EXPECT_EQ(used_bytes(), 56);
    EXPECT_EQ(PageGetExactFreeSpace(page()), (Size) (8192 - 16 - 56 - 32));

    // Builds the six items again, since the first delete left just two.
    SetUp();
    const OffsetNumber two[] = {2, 5};
    PageIndexMultiDelete(page(), two, 2);
    EXPECT_EQ(items(), "a8 c24 d32 f48 ");
}

TEST_F(IndexPageTest, MultiDeleteWithOffsetPastMax)
{
    // 2 and 4 exist but 7 is past the last item. The call must raise an error and not quietly
    // delete the entries it could match.
    const OffsetNumber del[] = {2, 4, 7};
    auto err = catch_error([&] { PageIndexMultiDelete(page(), del, 3); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "incorrect index offsets supplied");
}

// The pages the overwrite is checked on: items of mixed sizes, some of them
// already replaced so that line-pointer order and data order differ, one
// page filled to the last byte, one with a single item.
enum class Layout { Mixed, Shuffled, WithUnused, Full, Single };

// Builds the same bytes for a given layout each time, which lets callers compare whole pages.
void fill_layout(Page page, Layout layout)
{
    memset(page, 0x5a, BLCKSZ);
    PageInit(page, BLCKSZ, 16);
    auto put = [&](Size len, char tag, OffsetNumber at = InvalidOffsetNumber) {
        std::string item(len, tag);
        return PageAddItem(page, item.data(), len, at, false, false);
    };
    switch (layout) {
    case Layout::Mixed:
    case Layout::Shuffled:
    case Layout::WithUnused:
        // The lengths run 8, 16, 24, 32, 8, 16, 24, in all 128 bytes for seven items.
        for (int i = 0; i < 7; i++)
            put(8 * (i % 4 + 1), char('a' + i));
        if (layout == Layout::Shuffled) {
            for (OffsetNumber n : {OffsetNumber(2), OffsetNumber(5), OffsetNumber(1)}) {
                // The delete moves higher numbers down and the insert at n moves them back up, so
                // seven items remain. The new 40 bytes go to the low end of the data area, below
                // items with higher numbers.
                PageIndexTupleDelete(page, n);
                put(40, char('p' + n), n);
            }
        }
        if (layout == Layout::WithUnused) {
            PageIndexTupleDelete(page, 4);
            put(8, 'u', 4);
            // The line pointer is given up directly, without closing the gap, so the 8 bytes of u
            // stay in the data area with nothing pointing at them.
            ItemIdSetUnused(PageGetItemId(page, 4));
        }
        break;
    case Layout::Full:
        // Each item takes 24 + 4 = 28 bytes. The 8152 bytes available hold 291 of them, with 4
        // bytes left over.
        while (put(24, 'f') != InvalidOffsetNumber) {
        }
        break;
    case Layout::Single:
        put(32, 's');
        break;
    }
}

// Uses delete followed by add as the reference: an overwrite in one step must leave the same page,
// byte for byte, including the order of the data. Where the new item does not fit, the page must
// stay as it was.
TEST(PageOverwriteTest, SameBytesAsDeleteThenAddAtTheSameNumber)
{
    ScratchContext scratch;
    struct Case {
        Layout layout;
        OffsetNumber offnum;
        Size size;
        bool fits;
    };
    // The last item number of the full page: 8152 / 28 rounds down to 291.
    const OffsetNumber fullLast = OffsetNumber((8192 - 16 - 24) / 28);
    // Whether a case fits depends on the growth after alignment. On the full page, 20 rounds up to
    // the old 24 and fits, while 25 rounds up to 32 and needs 8 bytes where 4 are free. On the
    // mixed page, item 4 has 32 bytes and 7996 are free: 8000 needs 7968 more and fits, 8100
    // becomes 8104, needs 8072 and does not.
    const Case cases[] = {
        {Layout::Mixed, 1, 8, true},       {Layout::Mixed, 4, 32, true},     {Layout::Mixed, 7, 24, true},
        {Layout::Mixed, 1, 13, true},      {Layout::Mixed, 4, 3, true},      {Layout::Mixed, 7, 200, true},
        {Layout::Mixed, 4, 8000, true},    {Layout::Mixed, 4, 8100, false},  {Layout::Shuffled, 1, 40, true},
        {Layout::Shuffled, 3, 17, true},   {Layout::Shuffled, 5, 64, true},  {Layout::Shuffled, 7, 8, true},
        {Layout::WithUnused, 2, 16, true}, {Layout::WithUnused, 6, 48, true}, {Layout::Full, 1, 24, true},
        {Layout::Full, 150, 20, true},     {Layout::Full, fullLast, 24, true}, {Layout::Full, 150, 8, true},
        {Layout::Full, 150, 25, false},    {Layout::Full, fullLast, 32, false}, {Layout::Single, 1, 32, true},
        {Layout::Single, 1, 1, true},
    };
    alignas(8) char expected[BLCKSZ];
    alignas(8) char actual[BLCKSZ];
    alignas(8) char before[BLCKSZ];
    for (const Case &c : cases) {
        SCOPED_TRACE("layout " + std::to_string(int(c.layout)) + " offnum " + std::to_string(c.offnum) + " size " +
                     std::to_string(c.size));
        fill_layout(expected, c.layout);
        ASSERT_GE(PageGetMaxOffsetNumber(expected), c.offnum);
        memcpy(actual, expected, BLCKSZ);
        memcpy(before, expected, BLCKSZ);
        std::string item(c.size, 'N');
        // Bytes that change with position reveal a copy that is shifted or cut short, which a
        // uniform fill would hide.
        for (Size i = 0; i < c.size; i++)
            item[i] = char('0' + i % 61);

        // The delete takes effect even when the add after it fails, so the reference page is of
        // use only for cases that fit. The others are compared with the untouched copy.
        PageIndexTupleDelete(expected, c.offnum);
        OffsetNumber added = PageAddItem(expected, item.data(), c.size, c.offnum, false, false);
        EXPECT_EQ(added, c.fits ? c.offnum : InvalidOffsetNumber);

        EXPECT_EQ(PageIndexTupleOverwrite(actual, c.offnum, item.data(), c.size), c.fits);
        if (c.fits) {
            EXPECT_EQ(memcmp(actual, expected, BLCKSZ), 0);
            ItemId lp = PageGetItemId(actual, c.offnum);
            EXPECT_EQ(std::string(PageGetItem(actual, lp), ItemIdGetLength(lp)), item);
        } else {
            EXPECT_EQ(memcmp(actual, before, BLCKSZ), 0);
        }
    }
}

// Growing into exactly the free space is accepted; one aligned step more is not.
TEST_F(IndexPageTest, OverwriteAtTheFreeSpaceLimit)
{
    // Lower is 48 and upper 8176 - 168 = 8008, so the item may grow by 7960 bytes, from 24 to
    // 7984.
    Size grow = PageGetExactFreeSpace(page());
    ASSERT_EQ(grow % 8, 0u);
    std::string big(24 + grow, 'G');
    alignas(8) char copy[BLCKSZ];
    memcpy(copy, page(), BLCKSZ);
    // One byte more rounds up to 7992, 8 bytes over the limit. Reading size() + 1 bytes is valid
    // because a std::string keeps a terminating zero there. This attempt comes first, as it must
    // leave the page unchanged for the one that succeeds.
    EXPECT_FALSE(PageIndexTupleOverwrite(page(), 3, big.data(), big.size() + 1));
    EXPECT_EQ(memcmp(copy, page(), BLCKSZ), 0);
    EXPECT_TRUE(PageIndexTupleOverwrite(page(), 3, big.data(), big.size()));
    EXPECT_EQ(PageGetExactFreeSpace(page()), 0u);
    EXPECT_EQ(items(), "a8 b16 G" + std::to_string(big.size()) + " d32 e40 f48 ");
}

TEST_F(IndexPageTest, OverwriteErrorsAsDelete)
{
    const char item[8] = {};
    for (OffsetNumber n : {OffsetNumber(0), OffsetNumber(7)}) {
        auto err = catch_error([&] { PageIndexTupleOverwrite(page(), n, item, sizeof(item)); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "XX000");
        EXPECT_EQ(err->message, "invalid index offnum: " + std::to_string(n));
    }
    // The same unaligned length of 15 as in the delete test: the old item is checked although it
    // is about to be replaced.
    ItemIdSetNormal(PageGetItemId(page(), 2), ItemIdGetOffset(PageGetItemId(page(), 2)), 15);
    auto err = catch_error([&] { PageIndexTupleOverwrite(page(), 2, item, sizeof(item)); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "XX001");
    EXPECT_EQ(err->message.rfind("corrupted item pointer: offset = ", 0), 0u);
}

TEST_F(PageTest, TempPages)
{
    PageInit(page(), BLCKSZ, 24);
    // A marker in the special space shows below whether it is carried over.
    memset(PageGetSpecialPointer(page()), 0x5A, 24);
    add(8, 'q');
    Page copy = PageGetTempPageCopy(page());
    EXPECT_EQ(memcmp(copy, page(), BLCKSZ), 0);
    // Keeps the special space and its position but not the items, giving an empty page of the same
    // shape to build on.
    Page special = PageGetTempPageCopySpecial(page());
    EXPECT_EQ(PageGetMaxOffsetNumber(special), 0);
    EXPECT_EQ(PageGetHeader(special)->pd_special, hdr()->pd_special);
    EXPECT_EQ(memcmp(PageGetSpecialPointer(special), PageGetSpecialPointer(page()), 24), 0);
    // After this the page has the contents of special: no items, and the marker still in place.
    PageRestoreTempPage(special, page());
    EXPECT_EQ(PageGetMaxOffsetNumber(page()), 0);
    EXPECT_EQ((unsigned char) PageGetSpecialPointer(page())[0], 0x5A);
    pfree(copy);
}

TEST(ItemIdTest, StatesAndFields)
{
    ItemIdData lp;
    ItemIdSetNormal(&lp, 8176, 13);
    // The word packs three fields: the offset from bit 17 up, the state in the two bits from 15,
    // where 1 is normal, and the length in the low 15 bits.
    EXPECT_EQ(lp.lp_word, (8176u << 17) | (1u << 15) | 13u);
    EXPECT_TRUE(ItemIdIsNormal(&lp) && ItemIdIsUsed(&lp) && ItemIdHasStorage(&lp));
    EXPECT_FALSE(ItemIdIsRedirected(&lp) || ItemIdIsDead(&lp));
    ItemIdSetRedirect(&lp, 7);
    EXPECT_TRUE(ItemIdIsRedirected(&lp));
    EXPECT_EQ(ItemIdGetRedirect(&lp), 7u);
    // A redirect holds an item number and no data, so it is used but has no storage.
    EXPECT_FALSE(ItemIdHasStorage(&lp) || ItemIdIsNormal(&lp));
    ItemIdSetDead(&lp);
    EXPECT_TRUE(ItemIdIsDead(&lp) && ItemIdIsUsed(&lp));
    EXPECT_FALSE(ItemIdIsRedirected(&lp));
    ItemIdSetUnused(&lp);
    EXPECT_FALSE(ItemIdIsUsed(&lp));
}

TEST(ItemPointerTest, CompareIsUnsignedByBlockThenOffset)
{
    ItemPointerData a, b;
    ItemPointerSet(&a, 1, 9);
    // 2147483648 is 2^31, which would be negative as a signed 32-bit number and sort before block
    // 1. The offsets, 9 against 1, point the other way, so the block must decide first.
    ItemPointerSet(&b, 2147483648u, 1);
    EXPECT_EQ(ItemPointerCompare(&a, &b), -1);
    EXPECT_EQ(ItemPointerCompare(&b, &a), 1);
    ItemPointerSet(&b, 1, 10);
    EXPECT_EQ(ItemPointerCompare(&a, &b), -1);
    ItemPointerSet(&b, 1, 9);
    EXPECT_EQ(ItemPointerCompare(&a, &b), 0);
    EXPECT_TRUE(ItemPointerEquals(&a, &b));
}

} // namespace
