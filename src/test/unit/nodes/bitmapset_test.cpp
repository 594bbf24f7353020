// Bitmap sets: word growth and recycling, empty-but-non-null sets, the
// classifying operations and the member errors.
#include "corvex.h"

#include "nodes/bitmapset.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

// Keeps the pointer each bms_add_member call returns, since growing may hand back a different set.
// An empty list gives null. Words hold 32 bits, so the highest member decides the size here: {1,
// 70} takes three words because 70 / 32 = 2.
Bitmapset *set_of(std::initializer_list<int> members)
{
    Bitmapset *s = nullptr;
    for (int m : members)
        s = bms_add_member(s, m);
    return s;
}

// Drains a copy, because bms_first_member removes the member it returns; the caller's set stays
// intact. The lowest member comes out first, so expected vectors are written in ascending order,
// and -1 ends the loop.
std::vector<int> members_of(const Bitmapset *s)
{
    std::vector<int> out;
    Bitmapset *copy = bms_copy(s);
    int x;
    while ((x = bms_first_member(copy)) >= 0)
        out.push_back(x);
    bms_free(copy);
    return out;
}

// Turns the outcome into text so that one comparison covers both cases: a call that raises nothing
// yields "<no error>", which then shows up as a message mismatch. The SQLSTATE is checked here
// once for the tests that use it.
std::string error_of(const std::function<void()> &fn)
{
    auto err = catch_error(fn);
    if (!err)
        return "<no error>";
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    return err->message;
}

TEST(Bitmapset, AddMemberGrowsOrChangesInPlace)
{
    ScratchContext scratch;
    // 40 = 32 + 8, so the member sits at bit 8 of the second word and two words are needed.
    Bitmapset *s = bms_add_member(nullptr, 40);
    ASSERT_EQ(s->word_count, 2);
    EXPECT_EQ(s->words[0], 0u);
    EXPECT_EQ(s->words[1], 1u << 8);
    // 3 falls in word 0, which the set already has, so the same pointer must come back.
    Bitmapset *same = bms_add_member(s, 3);
    EXPECT_EQ(same, s);
    // 100 / 32 = 3, so word 3 is needed and s has only words 0 and 1. From here on s serves only
    // as a pointer to compare with.
    Bitmapset *grown = bms_add_member(s, 100);
    EXPECT_NE(grown, s);
    EXPECT_EQ(grown->word_count, 4);
    EXPECT_EQ(members_of(grown), (std::vector<int>{3, 40, 100}));
}

TEST(Bitmapset, TrailingZeroWordsDoNotMatter)
{
    ScratchContext scratch;
    Bitmapset *one_word = bms_make_singleton(1);
    // Deleting 70 clears its bit in word 2 but does not shrink the set, which leaves {1} stored in
    // three words, the last two zero.
    Bitmapset *three_words = bms_del_member(set_of({1, 70}), 70);
    ASSERT_EQ(one_word->word_count, 1);
    ASSERT_EQ(three_words->word_count, 3);
    EXPECT_TRUE(bms_equal(one_word, three_words));
    EXPECT_TRUE(bms_equal(three_words, one_word));
    // Equal sets have to hash alike, so trailing zero words must not feed into the hash.
    EXPECT_EQ(bms_hash_value(one_word), bms_hash_value(three_words));
    EXPECT_NE(bms_hash_value(one_word), 0u);
    EXPECT_NE(bms_hash_value(one_word), bms_hash_value(bms_make_singleton(2)));
    EXPECT_EQ(bms_subset_compare(one_word, three_words), BMS_SAME);
    EXPECT_FALSE(bms_equal(bms_make_singleton(1), set_of({1, 70})));
}

TEST(Bitmapset, EmptyNonNullSetActsAsNull)
{
    ScratchContext scratch;
    // Deleting the last member returns a set with no bits rather than null, so a null check alone
    // does not detect emptiness.
    Bitmapset *s = bms_del_member(bms_make_singleton(5), 5);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(bms_is_empty(s));
    EXPECT_TRUE(bms_equal(s, nullptr));
    EXPECT_TRUE(bms_equal(nullptr, s));
    EXPECT_EQ(bms_num_members(s), 0);
    EXPECT_EQ(bms_hash_value(s), 0u);
    EXPECT_EQ(bms_hash_value(nullptr), 0u);
    EXPECT_EQ(bms_membership(s), BMS_NONE);
    EXPECT_EQ(bms_subset_compare(nullptr, s), BMS_SAME);
    EXPECT_TRUE(bms_is_subset(s, nullptr));
    EXPECT_FALSE(bms_nonempty_difference(s, nullptr));
    EXPECT_EQ(bms_first_member(s), -1);
}

TEST(Bitmapset, BuildingOperations)
{
    ScratchContext scratch;
    Bitmapset *a = bms_make_singleton(1);
    Bitmapset *b = bms_make_singleton(40);
    // With two non-null inputs a disjoint intersection is an empty set, not null; a null input
    // gives null, as checked further down.
    Bitmapset *inter = bms_intersect(a, b);
    ASSERT_NE(inter, nullptr);
    EXPECT_TRUE(bms_is_empty(inter));
    Bitmapset *uni = bms_union(a, b);
    EXPECT_EQ(uni->word_count, 2);
    EXPECT_EQ(members_of(uni), (std::vector<int>{1, 40}));
    EXPECT_EQ(bms_union(nullptr, nullptr), nullptr);
    EXPECT_EQ(bms_intersect(a, nullptr), nullptr);

    Bitmapset *x = set_of({1, 2, 33, 64});
    Bitmapset *y = set_of({2, 64});
    EXPECT_EQ(members_of(bms_difference(x, y)), (std::vector<int>{1, 33}));
    // Both members of y are in x, so nothing is left over.
    EXPECT_EQ(members_of(bms_difference(y, x)), (std::vector<int>{}));
    EXPECT_EQ(bms_difference(nullptr, x), nullptr);
    EXPECT_EQ(members_of(x), (std::vector<int>{1, 2, 33, 64})); // inputs untouched
}

TEST(Bitmapset, Tests)
{
    ScratchContext scratch;
    // Each row gives the expected answers for a against b. The subset and nonempty_diff columns
    // are always opposites: a is a subset exactly when taking b away leaves nothing. For {1, 2}
    // against {1}, the 2 is left, hence false and true.
    struct Case {
        std::initializer_list<int> a, b;
        BitmapsetCompare cmp;
        bool subset, overlap, nonempty_diff;
    } cases[] = {
        {{1}, {1, 2}, BMS_FIRST_IN_SECOND, true, true, false},
        {{1, 2}, {1}, BMS_SECOND_IN_FIRST, false, true, true},
        {{1}, {2}, BMS_NEITHER, false, false, true},
        {{1, 100}, {1}, BMS_SECOND_IN_FIRST, false, true, true},
        {{1}, {1, 100}, BMS_FIRST_IN_SECOND, true, true, false},
        {{2, 100}, {1}, BMS_NEITHER, false, false, true},
        {{1}, {2, 100}, BMS_NEITHER, false, false, true},
        {{3, 35}, {3, 35}, BMS_SAME, true, true, false},
        // exactly one word longer, either way round
        {{1, 33}, {1}, BMS_SECOND_IN_FIRST, false, true, true},
        {{1}, {1, 33}, BMS_FIRST_IN_SECOND, true, true, false},
        {{33}, {1}, BMS_NEITHER, false, false, true},
        {{1}, {33}, BMS_NEITHER, false, false, true},
    };
    // Iterating by reference matters: the trace below gets the row number by subtracting the array
    // start from the address of c.
    for (const Case &c : cases) {
        Bitmapset *a = set_of(c.a);
        Bitmapset *b = set_of(c.b);
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(bms_subset_compare(a, b), c.cmp);
        EXPECT_EQ(bms_is_subset(a, b), c.subset);
        EXPECT_EQ(bms_overlap(a, b), c.overlap);
        EXPECT_EQ(bms_nonempty_difference(a, b), c.nonempty_diff);
    }
    Bitmapset *s = set_of({1, 2});
    // Null counts as the empty set, so it compares as a proper subset of {1, 2}, not as a special
    // case.
    EXPECT_EQ(bms_subset_compare(nullptr, s), BMS_FIRST_IN_SECOND);
    EXPECT_EQ(bms_subset_compare(s, nullptr), BMS_SECOND_IN_FIRST);
    EXPECT_TRUE(bms_is_subset(nullptr, s));
    EXPECT_FALSE(bms_is_subset(s, nullptr));
    EXPECT_TRUE(bms_nonempty_difference(s, nullptr));
    EXPECT_FALSE(bms_overlap(s, nullptr));

    // A set one word longer whose extra word is empty again is still a subset.
    Bitmapset *emptied = bms_del_member(set_of({1, 40}), 40);
    ASSERT_EQ(emptied->word_count, 2);
    Bitmapset *one = set_of({1});
    // The second word of emptied has no counterpart in one, so the answer has to come from that
    // word being zero, not from the two lengths.
    EXPECT_TRUE(bms_is_subset(emptied, one));
    EXPECT_EQ(bms_subset_compare(emptied, one), BMS_SAME);
    EXPECT_EQ(bms_subset_compare(one, emptied), BMS_SAME);
    EXPECT_TRUE(bms_equal(emptied, one));
    EXPECT_FALSE(bms_nonempty_difference(emptied, one));
}

TEST(Bitmapset, MembershipAndCounting)
{
    ScratchContext scratch;
    Bitmapset *one_word = bms_make_singleton(3);
    // Every member of the next word is outside a one-word set (nothing past
    // its word may be read: under the address checker that space is poisoned).
    for (int x = 32; x < 64; x++)
        EXPECT_FALSE(bms_is_member(x, one_word)) << x;
    // Bit 31 is the last one in word 0, just below the range the loop rejects.
    EXPECT_TRUE(bms_is_member(31, bms_make_singleton(31)));
    EXPECT_FALSE(bms_is_member(64, one_word));
    EXPECT_TRUE(bms_is_member(3, one_word));
    EXPECT_FALSE(bms_is_member(3, nullptr));
    EXPECT_EQ(bms_membership(one_word), BMS_ONE);
    EXPECT_EQ(bms_singleton_member(one_word), 3);
    // 95 = 2 * 32 + 31: the top bit of the third word, behind two empty words.
    EXPECT_EQ(bms_singleton_member(bms_make_singleton(95)), 95);
    // Two members may share a word (5 and 6) or lie in different words (5 and 40); both have to be
    // recognised as several.
    EXPECT_EQ(bms_membership(set_of({5, 6})), BMS_SEVERAL);
    EXPECT_EQ(bms_membership(set_of({5, 40})), BMS_SEVERAL);
    // The members sit on both sides of byte and word borders (7 and 8, 31 and 32), and 200 lies in
    // word 6 with empty words before it.
    Bitmapset *many = set_of({0, 7, 8, 31, 32, 63, 200});
    EXPECT_EQ(bms_num_members(many), 7);
    EXPECT_EQ(bms_num_members(nullptr), 0);

    // Each call takes out the member it returns: 3 from word 0, then 35 from word 1, then -1 once
    // nothing is left.
    Bitmapset *fm = set_of({3, 35});
    EXPECT_EQ(bms_first_member(fm), 3);
    EXPECT_EQ(bms_first_member(fm), 35);
    EXPECT_EQ(bms_first_member(fm), -1);
    EXPECT_NE(fm, nullptr);
}

TEST(Bitmapset, Errors)
{
    ScratchContext scratch;
    EXPECT_EQ(error_of([] { bms_singleton_member(set_of({5, 40})); }), "bitmapset has multiple members");
    EXPECT_EQ(error_of([] { bms_singleton_member(set_of({5, 6})); }), "bitmapset has multiple members");
    EXPECT_EQ(error_of([] { bms_singleton_member(nullptr); }), "bitmapset is empty");
    EXPECT_EQ(error_of([] { bms_singleton_member(bms_del_member(bms_make_singleton(4), 4)); }),
              "bitmapset is empty");
    const char *negative = "negative bitmapset member not allowed";
    EXPECT_EQ(error_of([] { bms_make_singleton(-1); }), negative);
    // The set is null, yet the call still fails, so the sign of the member has to be checked
    // before null is answered with false.
    EXPECT_EQ(error_of([] { bms_is_member(-1, nullptr); }), negative);
    EXPECT_EQ(error_of([] { bms_add_member(nullptr, -1); }), negative);
    EXPECT_EQ(error_of([] { bms_del_member(nullptr, -1); }), negative);
}

TEST(Bitmapset, RecyclingOperations)
{
    ScratchContext scratch;
    // add_members: a wide enough receives b in place; otherwise a copy of b.
    Bitmapset *wide = set_of({1, 70});
    // One word fits within the three of wide, so the result is wide itself, changed in place.
    Bitmapset *narrow = set_of({2});
    EXPECT_EQ(bms_add_members(wide, narrow), wide);
    EXPECT_EQ(members_of(wide), (std::vector<int>{1, 2, 70}));
    // n2 has one word and wide has three, so the result must be a new set; wide is checked
    // afterwards to show that it was only read.
    Bitmapset *n2 = set_of({3});
    Bitmapset *grown = bms_add_members(n2, wide);
    EXPECT_NE(grown, wide);
    EXPECT_EQ(members_of(grown), (std::vector<int>{1, 2, 3, 70}));
    EXPECT_EQ(members_of(wide), (std::vector<int>{1, 2, 70}));

    // int_members zeroes the words b lacks; a null b frees a.
    Bitmapset *im = bms_int_members(set_of({1, 2, 70}), set_of({2}));
    EXPECT_EQ(members_of(im), (std::vector<int>{2}));
    EXPECT_EQ(im->word_count, 3);
    EXPECT_EQ(bms_int_members(set_of({1}), nullptr), nullptr);

    Bitmapset *dm = bms_del_members(set_of({1, 2, 70}), set_of({2, 70}));
    EXPECT_EQ(members_of(dm), (std::vector<int>{1}));

    // join keeps the input with more words (a when equal).
    Bitmapset *ja = set_of({1});
    Bitmapset *jb = set_of({2});
    EXPECT_EQ(bms_join(ja, jb), ja);
    Bitmapset *jc = set_of({1});
    // 100 needs four words against one in jc, so jd is the one kept and changed. Only the returned
    // pointer should be used after a join.
    Bitmapset *jd = set_of({100});
    Bitmapset *joined = bms_join(jc, jd);
    EXPECT_EQ(joined, jd);
    EXPECT_EQ(members_of(joined), (std::vector<int>{1, 100}));
    Bitmapset *je = set_of({5});
    // With a null first input the other set itself is returned, not a copy.
    EXPECT_EQ(bms_join(nullptr, je), je);
}

} // namespace
