// The quicksort: results for many sizes, element widths and alignments, the
// pre-sorted shortcut, the pivot choice, the caller argument, and a
// comparison that raises an error.
#include "corvex.h"

#include "port/qsort.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Elements of a given width whose key is the first four bytes.
struct Layout {
    size_t elsize;
    size_t offset; // start of the array within an 8-aligned buffer
};

int count_calls = 0;

int cmp_key(const void *a, const void *b)
{
    count_calls++;
    int32 x, y;
    memcpy(&x, a, sizeof x);
    memcpy(&y, b, sizeof y);
    return x < y ? -1 : x > y ? 1 : 0;
}

std::vector<int32> make_keys(size_t n, int pattern, std::mt19937 &rng)
{
    std::vector<int32> keys(n);
    for (size_t i = 0; i < n; i++) {
        switch (pattern) {
        case 0: keys[i] = (int32) rng(); break;                 // random
        case 1: keys[i] = (int32) (n - i); break;               // descending
        case 2: keys[i] = (int32) (rng() % 3); break;           // many equal keys
        case 3: keys[i] = (int32) (i % 2 ? i : n - i); break;   // organ pipe
        default: keys[i] = 7; break;                            // all equal
        }
    }
    return keys;
}

} // namespace

TEST(Sort, SortsEveryLayoutAndPattern)
{
    const Layout layouts[] = {{4, 0}, {8, 0}, {16, 0}, {24, 0}, {12, 0}, {5, 0},
                              {8, 4}, {16, 1}, {4, 2}};
    std::mt19937 rng(42);
    for (const Layout &layout : layouts) {
        for (size_t n : {0, 1, 2, 6, 7, 8, 39, 40, 41, 100, 1000}) {
            for (int pattern = 0; pattern < 5; pattern++) {
                std::vector<int32> keys = make_keys(n, pattern, rng);
                std::vector<uint64> storage((n * layout.elsize + layout.offset) / 8 + 2);
                char *base = (char *) storage.data() + layout.offset;
                // Each element carries its original index after the key, so
                // that a broken swap (torn element) shows up.
                for (size_t i = 0; i < n; i++) {
                    char *el = base + i * layout.elsize;
                    memset(el, 0, layout.elsize);
                    memcpy(el, &keys[i], sizeof(int32));
                    if (layout.elsize > 4)
                        el[4] = (char) (keys[i] * 31 + 1);
                }
                qx_qsort(base, n, layout.elsize, cmp_key);

                std::vector<int32> expected = keys;
                std::sort(expected.begin(), expected.end());
                for (size_t i = 0; i < n; i++) {
                    char *el = base + i * layout.elsize;
                    int32 key;
                    memcpy(&key, el, sizeof key);
                    ASSERT_EQ(key, expected[i]) << "elsize " << layout.elsize << " offset "
                                                << layout.offset << " n " << n << " pattern "
                                                << pattern << " at " << i;
                    if (layout.elsize > 4) {
                        ASSERT_EQ(el[4], (char) (key * 31 + 1));
                    }
                }
            }
        }
    }
}

TEST(Sort, PresortedInputCostsOneScan)
{
    for (size_t n : {7, 8, 40, 41, 1000}) {
        std::vector<int32> a(n);
        for (size_t i = 0; i < n; i++)
            a[i] = (int32) (i / 3); // sorted, with equal neighbours
        count_calls = 0;
        qx_qsort(a.data(), n, sizeof(int32), cmp_key);
        EXPECT_EQ(count_calls, (int) n - 1) << n;
    }
}

namespace {
std::vector<std::pair<int, int>> compared;
int32 *log_base;
int cmp_logged(const void *a, const void *b)
{
    compared.emplace_back((int) ((const int32 *) a - log_base), (int) ((const int32 *) b - log_base));
    return cmp_key(a, b);
}
} // namespace

TEST(Sort, MedianOfThreeUpTo40ThenNinther)
{
    // The only inversion is at the front, so the pre-sorted scan stops after
    // one comparison and the next comparison is the first of the pivot choice.
    for (int n : {40, 41}) {
        std::vector<int32> a(n);
        for (int i = 0; i < n; i++)
            a[i] = i;
        std::swap(a[0], a[1]);
        log_base = a.data();
        compared.clear();
        qx_qsort(a.data(), n, sizeof(int32), cmp_logged);
        ASSERT_GE(compared.size(), 2u);
        EXPECT_EQ(compared[0], std::make_pair(0, 1));
        if (n == 40)
            EXPECT_EQ(compared[1], std::make_pair(0, 20)); // first, middle, last
        else
            EXPECT_EQ(compared[1], std::make_pair(0, 5)); // first of three spaced n/8 apart
        for (int i = 0; i < n; i++)
            ASSERT_EQ(a[i], i);
    }
}

namespace {
int cmp_with_arg(const void *a, const void *b, void *arg)
{
    int *seen = (int *) arg;
    (*seen)++;
    int32 x = *(const int32 *) a, y = *(const int32 *) b;
    // Descending order, chosen by the argument's owner.
    return x < y ? 1 : x > y ? -1 : 0;
}

int raising_calls = 0;
int cmp_raising(const void *a, const void *b)
{
    if (++raising_calls == 50)
        elog(ERROR, "comparison failed");
    return cmp_key(a, b);
}
} // namespace

TEST(Sort, ArgumentReachesEveryComparison)
{
    std::mt19937 rng(7);
    std::vector<int32> a(500);
    for (auto &x : a)
        x = (int32) (rng() % 1000);
    int seen = 0;
    qsort_arg(a.data(), a.size(), sizeof(int32), cmp_with_arg, &seen);
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end(), std::greater<int32>()));
    EXPECT_GT(seen, 0);
}

TEST(Sort, ComparisonMayRaiseAnError)
{
    std::vector<int32> a(300);
    for (size_t i = 0; i < a.size(); i++)
        a[i] = (int32) ((i * 7919) % 300);
    std::vector<int32> before = a;
    raising_calls = 0;
    auto err = catch_error([&] { qx_qsort(a.data(), a.size(), sizeof(int32), cmp_raising); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "comparison failed");
    // The array is left as some permutation of its elements.
    std::sort(a.begin(), a.end());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(a, before);
}
