// DynaHashTable: element sizing and batches, search actions, linear-hashing
// growth, scans and their registry, frozen tables, shared tables (process
// memory standing in for the shared segment) and sizing.
#include "corvex.h"

#include "support/local_xact.h"
#include "support/report_recorder.h"
#include "test_support.h"
#include "utils/hsearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Entry shape used by most tests here. The table treats the first key_size bytes of an entry as
// its key, so the key must stay at offset 0, and hash_search returns a pointer to that offset.
struct IntEntry {
    uint32 key;
    // The table never writes this field: an insert fills in the key alone, and the caller sets the
    // value through the returned pointer.
    uint32 value;
};

// Allocator that serves from the test's scratch context and records requests.
std::vector<Size> alloc_requests;
// Points into the scratch context of whichever test set it last, so a test must set it again
// before creating a table that uses recording_alloc.
MemoryContext alloc_context = nullptr;
// Plugged in through DynaHashControl::alloc together with HT_ALLOC. Requests are logged in call
// order, which lets a test compare the whole sequence and not just the total.
void *recording_alloc(Size size)
{
    alloc_requests.push_back(size);
    return MemoryContextAlloc(alloc_context, size);
}

// Creates a table of uint32 keys hashed by tag_hash. Values from base, such as alloc or
// segment_size, count only if the matching flag is passed in extra_flags, since the flags tell
// hash_create which fields to read.
DynaHashTable *make_int_table(const char *name, long nelem, int extra_flags = 0,
                              DynaHashControl *base = nullptr, Size entry_size = sizeof(IntEntry))
{
    DynaHashControl ctl{};
    if (base != nullptr)
        ctl = *base;
    // From here on the key, entry size, hash function and context replace whatever base held. They
    // are written to the local copy, so the caller's control block can be used again.
    ctl.key_size = sizeof(uint32);
    ctl.entry_size = entry_size;
    ctl.hash = tag_hash;
    ctl.context = CurrentMemoryContext;
    return hash_create(name, nelem, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT | extra_flags);
}

// Inserts, or overwrites the value when the key is already there; found tells the two apart. The
// result needs no null check because HT_INSERT reports exhaustion as an error, while
// HT_INSERT_OR_NULL would return null.
IntEntry *insert(DynaHashTable *t, uint32 key, uint32 value, bool *found = nullptr)
{
    auto e = static_cast<IntEntry *>(hash_search(t, &key, HT_INSERT, found));
    e->value = value;
    return e;
}

// Returns the entry in place, not a copy, or null when the key is absent. Tests compare these
// pointers to show that entries keep their address.
IntEntry *lookup(DynaHashTable *t, uint32 key)
{
    return static_cast<IntEntry *>(hash_search(t, &key, HT_LOOKUP, nullptr));
}


class DynaHash : public ::testing::Test {
  protected:
    // Open scans are counted in a registry that outlives a single test, so a scan left open would
    // use up a slot in the next one. Passing false takes the abort path, which drops them without
    // warnings. This runs before scratch is destroyed.
    void TearDown() override { AtEOXact_HashTables(false); }
    ScratchContext scratch;
};

// Follows the allocator's log: what creation requests, what the first insert adds, and when the
// next batch is due. An element is the entry plus 16 bytes of bookkeeping, so a 16-byte entry
// takes 32.
TEST_F(DynaHash, ElementSizeAndBatches)
{
    alloc_context = scratch.get();
    DynaHashControl ctl{};
    ctl.alloc = recording_alloc;

    // Created for 1000 entries: buckets and segments now, elements on demand.
    alloc_requests.clear();
    DynaHashTable *big = make_int_table("big", 1000, HT_ALLOC, &ctl, 16);
    // The batch is the number of elements that fit in the smallest power-of-two block holding at
    // least 32 of them: 1024 / 32 = 32 here.
    EXPECT_EQ(big->header->alloc_batch, 32);
    // The order matters because the vectors are compared element by element: header first, then a
    // directory of 256 segment pointers, then the segments themselves.
    std::vector<Size> expected = {sizeof(DynaHashHeader), 256 * sizeof(HashSegment)};
    for (int i = 0; i < 4; i++) // 1024 buckets in segments of 256
        expected.push_back(256 * sizeof(HashBucket));
    EXPECT_EQ(alloc_requests, expected);

    alloc_requests.clear();
    // No element exists yet, so this first insert has to fetch a batch.
    IntEntry *first = insert(big, 1, 1);
    ASSERT_EQ(alloc_requests.size(), 1u);
    EXPECT_EQ(alloc_requests[0], 32u * 32u); // 32 elements of 32 bytes
    // The block is handed out from its last element down, 32 bytes apart.
    IntEntry *second = insert(big, 2, 2);
    EXPECT_EQ(reinterpret_cast<char *>(first) - reinterpret_cast<char *>(second), 32);
    alloc_requests.clear();
    // Keys 1 and 2 used two elements of the batch, and these thirty use the rest. With 33 entries
    // in 1024 buckets nothing splits, so the next request can only be for elements.
    for (uint32 k = 3; k <= 32; k++)
        insert(big, k, k);
    EXPECT_TRUE(alloc_requests.empty()) << "the first batch holds 32";
    insert(big, 33, 33);
    ASSERT_EQ(alloc_requests.size(), 1u);
    EXPECT_EQ(alloc_requests[0], 32u * 32u);

    // Created for 10 entries: exactly 10 elements at once.
    alloc_requests.clear();
    make_int_table("small", 10, HT_ALLOC, &ctl, 16);
    ASSERT_FALSE(alloc_requests.empty());
    // Elements are requested last, after header, directory and segments, so back() is their block.
    // Ten is below the batch size of 32, and these are allocated at creation instead of on the
    // first insert.
    EXPECT_EQ(alloc_requests.back(), 10u * 32u);
}

// In each case the entry is rounded up to 8 bytes and gains 16 bytes of bookkeeping. For 100: 104
// + 16 = 120; a 2048-byte block holds only 17 of those, so 4096 is used and holds 34.
TEST_F(DynaHash, BatchSizeFollowsEntrySize)
{
    const struct {
        Size entry_size;
        int batch;
    } cases[] = {
        {16, 32},   // 32-byte elements: 1024-byte blocks
        {8, 42},    // 24-byte elements: 1024 / 24
        {48, 32},   // 64-byte elements: 2048-byte blocks
        {100, 34},  // 120-byte elements: 4096 / 120
    };
    for (const auto &c : cases) {
        DynaHashControl ctl{};
        ctl.key_size = 4;
        ctl.entry_size = c.entry_size;
        ctl.context = scratch.get();
        // No entry is ever inserted, because the batch size is already settled in the header when
        // hash_create returns.
        DynaHashTable *t = hash_create("sizes", 100, &ctl, HT_SIZES | HT_CONTEXT);
        EXPECT_EQ(t->header->alloc_batch, c.batch) << c.entry_size;
    }
}

// Takes one key through absent, inserted, found and deleted, checking the returned pointer and the
// found flag at each step. The steps depend on each other: the reuse check needs the element freed
// just before it.
TEST_F(DynaHash, SearchActions)
{
    DynaHashTable *t = make_int_table("actions", 16);
    // Starts as true so that the EXPECT_FALSE below proves the call wrote the flag.
    bool found = true;
    uint32 key = 5;

    EXPECT_EQ(hash_search(t, &key, HT_LOOKUP, &found), nullptr);
    EXPECT_FALSE(found);
    // Deleting an absent key is not an error; it returns null and clears found, just as a lookup
    // does.
    EXPECT_EQ(hash_search(t, &key, HT_DELETE, &found), nullptr);
    EXPECT_FALSE(found);

    IntEntry *e = insert(t, 5, 50, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(e->key, 5u);
    // On an existing key both insert actions act as a lookup: same address, and the value 50 is
    // left alone.
    EXPECT_EQ(hash_search(t, &key, HT_INSERT, &found), e);
    EXPECT_TRUE(found);
    EXPECT_EQ(hash_search(t, &key, HT_INSERT_OR_NULL, &found), e);
    EXPECT_TRUE(found);
    EXPECT_EQ(lookup(t, 5)->value, 50u);
    EXPECT_EQ(hash_get_num_entries(t), 1);

    // The removed entry stays readable until an insert reuses it.
    auto removed = static_cast<IntEntry *>(hash_search(t, &key, HT_DELETE, &found));
    // The pointer returned by a delete refers to an element already on the free list, so it may be
    // read only until the next insert into the table.
    EXPECT_TRUE(found);
    EXPECT_EQ(removed, e);
    EXPECT_EQ(removed->value, 50u);
    EXPECT_EQ(lookup(t, 5), nullptr);
    EXPECT_EQ(hash_get_num_entries(t), 0);
    // Deleted elements are reused first.
    EXPECT_EQ(insert(t, 6, 60), e);

    EXPECT_EQ(get_hash_value(t, &key), tag_hash(&key, sizeof(key)));
    // The key is still 5, which was deleted above; the entry now stored is 6, in the same element.
    EXPECT_EQ(hash_search_with_hash_value(t, &key, get_hash_value(t, &key), HT_LOOKUP, nullptr),
              nullptr);

    // Key 5 is absent here, so the unknown action is rejected even when there is no entry to act
    // on.
    auto err = catch_error([&] { hash_search(t, &key, static_cast<HashAction>(7), nullptr); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "unrecognized hash action code: 7");
}

TEST_F(DynaHash, StoredHashValueIsComparedBeforeMatch)
{
    // The same key under another hash value is a different entry.
    DynaHashTable *t = make_int_table("by hash", 16);
    uint32 key = 9;
    bool found;
    // The hash value is taken as given and never recomputed from the key, which is what lets a
    // test place keys under any value it likes.
    void *a = hash_search_with_hash_value(t, &key, 1, HT_INSERT, &found);
    void *b = hash_search_with_hash_value(t, &key, 2, HT_INSERT, &found);
    EXPECT_FALSE(found);
    EXPECT_NE(a, b);
    EXPECT_EQ(hash_search_with_hash_value(t, &key, 1, HT_LOOKUP, nullptr), a);
}

// Removing an entry by its address: within one chain (same hash value) the
// head, a middle and the last element each go alone; a second removal of the
// same entry, or of one never inserted, changes nothing.
TEST_F(DynaHash, DeleteEntryRemovesExactlyThatEntryFromItsChain)
{
    struct Case {
        const char *name;
        std::vector<uint32> victims; // keys 1..5 all under one hash value, inserted in order
    };
    const std::vector<Case> cases = {
        {"first", {1}}, {"middle", {3}}, {"last", {5}}, {"all in order", {1, 2, 3, 4, 5}},
        {"all reversed", {5, 4, 3, 2, 1}}, {"alternate", {2, 4, 1, 5, 3}},
    };
    for (const Case &c : cases) {
        DynaHashTable *t = make_int_table(c.name, 16);
        // Six slots so that key k sits at index k; slot 0 stays null.
        std::vector<IntEntry *> entries(6, nullptr);
        for (uint32 k = 1; k <= 5; k++) {
            bool found = true;
            entries[k] = static_cast<IntEntry *>(hash_search_with_hash_value(t, &k, 7, HT_INSERT, &found));
            ASSERT_FALSE(found);
            entries[k]->value = k * 10;
        }
        // Model of what the table should still hold; both the entry count and the five lookups are
        // checked against it.
        std::set<uint32> present = {1, 2, 3, 4, 5};
        for (uint32 v : c.victims) {
            ASSERT_TRUE(hash_delete_entry(t, entries[v])) << c.name << " " << v;
            // Reading the removed entry is valid here because nothing has been inserted since; the
            // insert after the loop reuses that memory.
            EXPECT_EQ(entries[v]->value, v * 10) << "still readable";
            // The entry is matched by address in the chain, so one that is already unlinked is
            // simply not found and the count stays as it was.
            EXPECT_FALSE(hash_delete_entry(t, entries[v])) << c.name << " " << v << " twice";
            present.erase(v);
            EXPECT_EQ(hash_get_num_entries(t), (long) present.size()) << c.name;
            for (uint32 k = 1; k <= 5; k++) {
                void *e = hash_search_with_hash_value(t, &k, 7, HT_LOOKUP, nullptr);
                // Comparing addresses, not just presence, also shows that removing a neighbour
                // does not move an entry.
                EXPECT_EQ(e, present.count(k) ? entries[k] : nullptr) << c.name << " after " << v << ": " << k;
            }
        }
        // The last element removed is the first one an insert reuses.
        uint32 k = 99;
        // The free list is last in, first out. For the victims 2, 4, 1, 5, 3 the new key 99
        // therefore lands in the element that held 3.
        EXPECT_EQ(hash_search_with_hash_value(t, &k, 7, HT_INSERT, nullptr), entries[c.victims.back()]) << c.name;
    }

    // An entry whose element sits in another table is not in this one.
    DynaHashTable *a = make_int_table("a", 16);
    DynaHashTable *b = make_int_table("b", 16);
    // Table a is empty, so the entry's stored hash value leads to a chain that does not contain
    // it; b must come through untouched.
    IntEntry *in_b = insert(b, 4, 40);
    EXPECT_FALSE(hash_delete_entry(a, in_b));
    EXPECT_EQ(lookup(b, 4), in_b);
}

TEST_F(DynaHash, LookupsCompareEveryByteOfTheKeyAndNothingElse)
{
    // Byte keys of each size the lookup path specialises, and one it does
    // not: a key that differs in any single byte, under the same hash value,
    // is not found; what lies beyond the key, in the entry or after the
    // caller's key, does not count.
    for (Size key_size : {4, 8, 12, 16, 20, 24}) {
        DynaHashControl ctl{};
        ctl.key_size = key_size;
        // Eight bytes of payload follow the key, giving the entry a tail that can differ from the
        // caller's buffer.
        ctl.entry_size = key_size + 8;
        ctl.hash = tag_hash;
        ctl.context = scratch.get();
        DynaHashTable *t = hash_create("byte keys", 16, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT);
        // The buffer runs 8 bytes past the key and keeps 0xAA there, while the entry's tail is set
        // to 0x55 below. A comparison reading beyond key_size would then fail the lookups that
        // must succeed.
        std::vector<unsigned char> key(key_size + 8, 0xAA);
        // Gives every key byte a different value: 1, 8, 15 and so on up to 162 at size 24.
        for (Size i = 0; i < key_size; i++)
            key[i] = (unsigned char) (i * 7 + 1);
        // The altered keys below are looked up under this same hash value. A hash of their own
        // would let the hash comparison reject them before any key byte was looked at.
        uint32 h = get_hash_value(t, key.data());
        bool found = false;
        auto *entry = static_cast<unsigned char *>(hash_search_with_hash_value(t, key.data(), h, HT_INSERT, &found));
        ASSERT_FALSE(found);
        memset(entry + key_size, 0x55, 8);

        found = false;
        EXPECT_EQ(hash_search_with_hash_value(t, key.data(), h, HT_LOOKUP, &found), entry) << key_size;
        EXPECT_TRUE(found);
        // hash_search computes the hash value itself and must reach the same entry as the call
        // that was given it.
        EXPECT_EQ(hash_search(t, key.data(), HT_LOOKUP, nullptr), entry) << key_size;
        for (Size pos = 0; pos < key_size; pos++) {
            std::vector<unsigned char> other = key;
            // Changes one bit of one byte, so a comparison that skips just this position would
            // wrongly report a match.
            other[pos] ^= 0x80;
            found = true;
            EXPECT_EQ(hash_search_with_hash_value(t, other.data(), h, HT_LOOKUP, &found), nullptr)
                << "size " << key_size << " byte " << pos;
            EXPECT_FALSE(found);
        }
    }

    // Object-id keys, which hash_search looks up without the hash function.
    DynaHashControl ctl{};
    ctl.key_size = sizeof(Oid);
    ctl.entry_size = 16;
    ctl.hash = oid_hash;
    ctl.context = scratch.get();
    DynaHashTable *oids = hash_create("oids", 16, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT);
    // Only the first element is the key. The 7 after it differs from the 8 stored behind the key
    // in the entry, so a comparison wider than one Oid would miss.
    Oid probe[2] = {1259, 7};
    auto *entry = static_cast<Oid *>(hash_search(oids, probe, HT_INSERT, nullptr));
    entry[1] = 8;
    EXPECT_EQ(hash_search(oids, probe, HT_LOOKUP, nullptr), entry);
    probe[0] = 1260;
    EXPECT_EQ(hash_search(oids, probe, HT_LOOKUP, nullptr), nullptr);
}

TEST_F(DynaHash, KeysWithTheirOwnMatchFunctionAreComparedByIt)
{
    // String keys at a size the byte-key lookups specialise: bytes after the
    // terminator do not count.
    DynaHashControl ctl{};
    ctl.key_size = 16;
    ctl.entry_size = 24;
    ctl.context = scratch.get();
    // Without HT_HASHFUNC the keys are treated as null-terminated strings, not as 16 raw bytes.
    DynaHashTable *t = hash_create("short names", 16, &ctl, HT_SIZES | HT_CONTEXT);
    char stored[16] = "abc";
    auto *entry = hash_search(t, stored, HT_INSERT, nullptr);
    char probe[16];
    // The probe becomes "abc", a terminator and twelve 'z' bytes, while the stored key has zeros
    // after its terminator. The two are equal as strings but not as 16 bytes.
    memset(probe, 'z', sizeof(probe));
    memcpy(probe, "abc", 4);
    EXPECT_EQ(hash_search(t, probe, HT_LOOKUP, nullptr), entry);
    // Reusing the hash value of the stored key leaves the match function alone to decide; the
    // lookup before it also needs both strings to hash alike.
    EXPECT_EQ(hash_search_with_hash_value(t, probe, get_hash_value(t, stored), HT_LOOKUP, nullptr), entry);
    memcpy(probe, "abd", 4);
    EXPECT_EQ(hash_search(t, probe, HT_LOOKUP, nullptr), nullptr);
}

// Sized for one entry, the table starts with one bucket, and each insert adds one more: after n
// inserts there are n + 1 buckets and max_bucket is n.
TEST_F(DynaHash, SplitsAfterEveryInsertAtFillFactorOne)
{
    DynaHashTable *t = make_int_table("growing", 1);
    EXPECT_EQ(t->header->max_bucket, 0u);
    for (uint32 n = 1; n <= 2000; n++) {
        // The multiplier spreads the keys out. The largest, 2000 * 7919 = 15838000, does not wrap,
        // so all keys are distinct and every insert adds an entry.
        insert(t, n * 7919u, n);
        ASSERT_EQ(t->header->max_bucket, n) << "one split per insert";
        // Looking up all n keys after every insert would take about two million lookups, so this
        // is done for the first 19 steps and then at multiples of 97. A split that put an entry in
        // the wrong bucket shows up as a lost key.
        if (n % 97 == 0 || n < 20) {
            for (uint32 k = 1; k <= n; k++)
                ASSERT_NE(lookup(t, k * 7919u), nullptr) << "lost " << k << " after " << n;
        }
    }
}

TEST_F(DynaHash, GrowsItsDirectoryAndKeepsEntries)
{
    DynaHashControl ctl{};
    // Four buckets per segment and a single directory slot make the directory run out as soon as a
    // fifth bucket is needed, so it has to be enlarged again and again.
    ctl.segment_size = 4;
    ctl.directory_size = 1;
    // With -1 the directory has no ceiling; the next test sets one of 2.
    ctl.max_directory_size = -1;
    DynaHashTable *t = make_int_table("small segments", 1, HT_SEGMENT | HT_DIRSIZE, &ctl);
    for (uint32 k = 0; k < 1000; k++)
        insert(t, k, k + 1);
    // One bucket plus 1000 splits gives 1001 buckets, which takes 251 segments of 4. The directory
    // doubles from 1, so it reaches 256.
    EXPECT_GE(t->header->directory_size, 256);
    EXPECT_GE(t->header->segment_count, 250);
    for (uint32 k = 0; k < 1000; k++) {
        IntEntry *e = lookup(t, k);
        ASSERT_NE(e, nullptr) << k;
        ASSERT_EQ(e->value, k + 1);
    }
}

TEST_F(DynaHash, FixedDirectoryStopsSplittingButNotInserting)
{
    DynaHashControl ctl{};
    ctl.segment_size = 4;
    ctl.directory_size = 2;
    ctl.max_directory_size = 2;
    DynaHashTable *t = make_int_table("capped", 1, HT_SEGMENT | HT_DIRSIZE, &ctl);
    for (uint32 k = 0; k < 500; k++)
        insert(t, k, k);
    EXPECT_EQ(t->header->max_bucket, 7u); // two segments of four buckets
    EXPECT_EQ(t->header->directory_size, 2);
    // 500 entries now share 8 buckets, about 62 to a chain: lookups get slower but nothing is lost
    // or refused.
    for (uint32 k = 0; k < 500; k++)
        ASSERT_NE(lookup(t, k), nullptr) << k;
}

// 1e6 random inserts and removals against std::unordered_map, with a lookup
// of a random key after each: the table grows through many splits in the
// insert-heavy first half and shrinks in the second.
TEST_F(DynaHash, MatchesUnorderedMapUnderRandomChurn)
{
    DynaHashTable *t = make_int_table("churn", 64);
    std::unordered_map<uint32, uint32> model;
    // The fixed seed makes a failure repeatable, and the operation number printed with it leads
    // back to the same step.
    std::mt19937 rng(20261221);
    std::uniform_int_distribution<uint32> key_of(0, 1000000);
    const int ops = 1000000;
    size_t largest = 0;

    for (int i = 0; i < ops; i++) {
        uint32 key = key_of(rng);
        bool found;
        // Seven of ten operations insert in the first half, three of ten in the second.
        bool inserting = (rng() % 10) < (i < ops / 2 ? 7u : 3u);
        if (inserting) {
            auto e = static_cast<IntEntry *>(hash_search(t, &key, HT_INSERT, &found));
            // Must come before model[key] is touched, since operator[] would create the key and
            // hide a difference.
            ASSERT_EQ(found, model.count(key) == 1) << i;
            if (found) {
                ASSERT_EQ(e->value, model[key]);
            }
            e->value = (uint32) i;
            model[key] = (uint32) i;
        } else {
            auto e = static_cast<IntEntry *>(hash_search(t, &key, HT_DELETE, &found));
            // erase returns the number of keys removed, 0 or 1, so this line both updates the
            // model and states what the delete should have found.
            ASSERT_EQ(found, model.erase(key) == 1) << i;
            ASSERT_EQ(e != nullptr, found);
        }
        // The peak is kept because the final size says nothing about how far the table had to
        // grow.
        largest = std::max(largest, model.size());

        uint32 probe = key_of(rng);
        IntEntry *e = lookup(t, probe);
        auto it = model.find(probe);
        ASSERT_EQ(e != nullptr, it != model.end()) << i;
        if (e != nullptr) {
            ASSERT_EQ(e->value, it->second);
        }
    }
    EXPECT_GT(largest, 250000u);
    // Checked after the shrinking half, so it also shows that deletes do not give buckets back.
    EXPECT_GE(t->header->max_bucket + 1, largest) << "split once per entry at fill factor 1";
    ASSERT_EQ(hash_get_num_entries(t), (long) model.size());

    // A full scan returns every entry exactly once.
    DynaHashScan scan;
    hash_seq_init(&scan, t);
    size_t seen = 0;
    while (auto e = static_cast<IntEntry *>(hash_seq_search(&scan))) {
        auto it = model.find(e->key);
        ASSERT_NE(it, model.end());
        ASSERT_EQ(it->second, e->value);
        // Erasing each key as it is returned makes a second return of it fail the find above, and
        // leaves the model empty only if nothing was skipped.
        model.erase(it);
        seen++;
    }
    EXPECT_EQ(seen, (size_t) hash_get_num_entries(t));
    EXPECT_TRUE(model.empty());
}

TEST_F(DynaHash, ScanKeepsTableFromSplittingAndSurvivesDeletes)
{
    DynaHashTable *t = make_int_table("scanned", 1);
    for (uint32 k = 0; k < 100; k++)
        insert(t, k, k);
    // This is 100: one bucket at the start and one split for each of the 100 inserts.
    uint32 buckets = t->header->max_bucket;

    DynaHashScan scan;
    hash_seq_init(&scan, t);
    // These inserts succeed while the scan is open but only lengthen chains: 200 entries end up in
    // 101 buckets.
    for (uint32 k = 100; k < 200; k++)
        insert(t, k, k);
    EXPECT_EQ(t->header->max_bucket, buckets) << "no split under a scan";
    hash_seq_term(&scan);
    insert(t, 200, 200);
    // Splitting resumes at one per insert; the splits held back during the scan are not made up at
    // once.
    EXPECT_EQ(t->header->max_bucket, buckets + 1);

    // Deleting each entry just returned empties the table without skipping any.
    std::set<uint32> returned;
    hash_seq_init(&scan, t);
    while (auto e = static_cast<IntEntry *>(hash_seq_search(&scan))) {
        // The key is copied out because the entry it belongs to is about to be deleted.
        uint32 key = e->key;
        EXPECT_TRUE(returned.insert(key).second);
        ASSERT_NE(hash_search(t, &key, HT_DELETE, nullptr), nullptr);
    }
    // Keys 0 to 200, including the one inserted after the first scan was ended.
    EXPECT_EQ(returned.size(), 201u);
    EXPECT_EQ(hash_get_num_entries(t), 0);

    // Reaching the end ended the scan: ending it again is an error.
    auto err = catch_error([&] { hash_seq_term(&scan); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "no hash_seq_search scan for hash table \"scanned\"");
}

TEST_F(DynaHash, AtMostOneHundredOpenScans)
{
    DynaHashTable *t = make_int_table("many scans", 8);
    std::vector<DynaHashScan> scans(101);
    // One table may have many scans open at once, and each of them takes a slot.
    for (int i = 0; i < 100; i++)
        hash_seq_init(&scans[i], t);
    // The error is raised at the start of the scan, so scans[100] is not registered and can be
    // started again below.
    auto err = catch_error([&] { hash_seq_init(&scans[100], t); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "too many active hash_seq_search scans, cannot start one on \"many scans\"");

    // Ending one makes room again.
    hash_seq_term(&scans[0]);
    // A hundred scans are open again when the test ends; TearDown clears them.
    EXPECT_FALSE(catch_error([&] { hash_seq_init(&scans[100], t); }));
}

// Walks through abort, commit and subtransaction end in turn. Each step starts with the registry
// left empty by the one before, so the warning counts are exact.
TEST_F(DynaHash, TransactionEndEmptiesTheRegistry)
{
    LocalTransaction xact; /* scans are registered at its nesting level, 1 */
    DynaHashTable *t = make_int_table("leaky", 8);
    ReportRecorder rec;
    auto warnings = [&] { return rec.messages(WARNING); };

    DynaHashScan a, b;
    hash_seq_init(&a, t);
    hash_seq_init(&b, t);
    AtEOXact_HashTables(false); // abort: silently
    EXPECT_TRUE(warnings().empty());
    // Ending a scan that is not registered raises an error, which makes hash_seq_term a probe for
    // whether the scan was dropped.
    auto err = catch_error([&] { hash_seq_term(&a); });
    ASSERT_TRUE(err) << "the registry is empty after abort";

    hash_seq_init(&a, t);
    AtEOXact_HashTables(true); // commit: each leaked scan is reported
    // Exactly one warning: only a was started again, and the two scans dropped by the abort do not
    // come back.
    ASSERT_EQ(warnings().size(), 1u);
    char expected[64];
    // The warning names the table by address and not by name, so the expected text has to be built
    // at run time.
    snprintf(expected, sizeof(expected), "leaked hash_seq_search scan for hash table %p", (void *) t);
    EXPECT_EQ(warnings()[0], expected);

    // Subtransaction end removes scans begun at its level or deeper.
    rec.clear();
    hash_seq_init(&a, t);
    // The scan was begun at level 1, so the end of level 2 leaves it registered and reports
    // nothing.
    AtEOSubXact_HashTables(true, 2);
    EXPECT_TRUE(warnings().empty());
    EXPECT_FALSE(catch_error([&] { hash_seq_term(&a); })) << "level-1 scan outlives level 2";
    hash_seq_init(&a, t);
    hash_seq_init(&b, t);
    AtEOSubXact_HashTables(true, 1);
    // Both scans belong to level 1 and each gets its own warning, although they are on the same
    // table.
    EXPECT_EQ(warnings().size(), 2u);
    EXPECT_TRUE(catch_error([&] { hash_seq_term(&a); }));

}

TEST_F(DynaHash, FrozenTables)
{
    DynaHashTable *t = make_int_table("frozen", 8);
    insert(t, 1, 1);

    DynaHashScan scan;
    hash_seq_init(&scan, t);
    auto err = catch_error([&] { hash_freeze(t); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "cannot freeze hashtable \"frozen\" because it has active scans");
    // The scan must end first; otherwise the freeze below would be refused like the one above.
    hash_seq_term(&scan);

    hash_freeze(t);
    bool found;
    uint32 key = 1;
    // An insert of a key that exists adds nothing, so a frozen table allows it; only a new key is
    // refused.
    EXPECT_NE(hash_search(t, &key, HT_INSERT, &found), nullptr) << "existing keys are still found";
    EXPECT_TRUE(found);
    key = 2;
    err = catch_error([&] { hash_search(t, &key, HT_INSERT, &found); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "cannot insert into frozen hashtable \"frozen\"");

    // Scans of a frozen table are not registered: no limit, nothing to end.
    std::vector<DynaHashScan> scans(150);
    for (auto &s : scans)
        hash_seq_init(&s, t);
    EXPECT_EQ(hash_seq_search(&scans[0]), lookup(t, 1));
    EXPECT_EQ(hash_seq_search(&scans[0]), nullptr);
    // On a table that is not frozen, ending an unregistered scan is an error; here it is accepted
    // and does nothing.
    EXPECT_FALSE(catch_error([&] { hash_seq_term(&scans[1]); }));
}

TEST_F(DynaHash, StringKeysAreTruncatedToKeySizeLessOne)
{
    struct NameEntry {
        char name[64];
        int value;
    };
    DynaHashControl ctl{};
    // The key size includes the terminator, so 63 characters of a longer string are kept.
    ctl.key_size = 64;
    ctl.entry_size = sizeof(NameEntry);
    ctl.context = scratch.get();
    DynaHashTable *t = hash_create("names", 16, &ctl, HT_SIZES | HT_CONTEXT);

    std::string seventy(70, 'x');
    for (int i = 0; i < 70; i++)
        seventy[i] = (char) ('a' + i % 26);
    bool found;
    auto e = static_cast<NameEntry *>(hash_search(t, seventy.c_str(), HT_INSERT, &found));
    EXPECT_FALSE(found);
    EXPECT_EQ(std::string(e->name), seventy.substr(0, 63));

    // Shares the first 63 characters and differs after them. Finding the same entry requires both
    // the hash and the comparison to stop there.
    std::string other = seventy.substr(0, 63) + "different tail";
    EXPECT_EQ(hash_search(t, other.c_str(), HT_LOOKUP, nullptr), e);
    // One character short of the stored key: position 62 holds the terminator here and a letter in
    // the entry, so a prefix does not match.
    EXPECT_EQ(hash_search(t, seventy.substr(0, 62).c_str(), HT_LOOKUP, nullptr), nullptr);
}

TEST_F(DynaHash, DestroyDeletesTheTablesContext)
{
    // A context of its own, whose only child is the one made for the table, so an empty child list
    // after hash_destroy proves that context is gone.
    MemoryContext parent = AllocSetContextCreate(scratch.get(), "parent", ALLOCSET_DEFAULT_SIZES);
    DynaHashControl ctl{};
    ctl.key_size = 4;
    ctl.entry_size = 8;
    ctl.hash = tag_hash;
    ctl.context = parent;
    DynaHashTable *t = hash_create("doomed", 100, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT);
    EXPECT_EQ(MemoryContextGetParent(t->context), parent);
    EXPECT_STREQ(t->context->name, "doomed");
    EXPECT_TRUE(MemoryContextContains(t->context, t)) << "the handle lives in the table's context";
    hash_destroy(t);
    EXPECT_EQ(parent->firstchild, nullptr);
    // A null table is accepted and ignored.
    hash_destroy(nullptr);
    MemoryContextDelete(parent);
}

// ---- shared tables: a process-memory buffer stands in for the segment ----

struct SharedSpace {
    // Prepares the control block and a zeroed buffer for the header and directory. Segments and
    // elements come later from recording_alloc, so alloc_context is set here. All memory belongs
    // to cxt and the struct frees nothing.
    explicit SharedSpace(long max_entries, MemoryContext cxt)
    {
        // Must be set before hash_get_shared_size, which works out the buffer from it. Making both
        // sizes equal keeps the directory at the length the buffer was allocated for.
        ctl.directory_size = ctl.max_directory_size = hash_select_dirsize(max_entries);
        ctl.key_size = sizeof(uint32);
        ctl.entry_size = sizeof(IntEntry);
        ctl.hash = tag_hash;
        ctl.alloc = recording_alloc;
        alloc_context = cxt;
        Size size = hash_get_shared_size(&ctl, HT_DIRSIZE);
        ctl.shared_header = static_cast<DynaHashHeader *>(MemoryContextAllocZero(cxt, size));
    }
    DynaHashControl ctl{};
    // Base flags for creating a table in this space. Tests add HT_FIXED, HT_SEGMENT, HT_PARTITIONS
    // or HT_ATTACH; the last joins an existing header instead of setting up a new one.
    static constexpr int flags = HT_SHARED | HT_ALLOC | HT_DIRSIZE | HT_SIZES | HT_HASHFUNC;
};

TEST_F(DynaHash, FullFixedSharedTable)
{
    SharedSpace space(50, scratch.get());
    DynaHashTable *t = hash_create("shared fixed", 50, &space.ctl, SharedSpace::flags | HT_FIXED);
    EXPECT_TRUE(t->is_shared);
    // A shared table's memory belongs to no memory context of the process, unlike that of a local
    // table.
    EXPECT_EQ(t->context, nullptr);
    for (uint32 k = 0; k < 50; k++)
        insert(t, k, k);

    bool found = true;
    uint32 key = 50;
    // At capacity the two insert actions differ: this one returns null with found false, the next
    // raises an error.
    EXPECT_EQ(hash_search(t, &key, HT_INSERT_OR_NULL, &found), nullptr);
    EXPECT_FALSE(found);
    auto err = catch_error([&] { hash_search(t, &key, HT_INSERT, &found); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "53200");
    EXPECT_EQ(err->message, "out of shared memory");

    // A deletion makes room for exactly one more.
    uint32 victim = 17;
    ASSERT_NE(hash_search(t, &victim, HT_DELETE, nullptr), nullptr);
    // Key 50 takes the element freed by 17, which fills the table again; key 51 is then turned
    // away.
    EXPECT_NE(hash_search(t, &key, HT_INSERT_OR_NULL, &found), nullptr);
    key = 51;
    EXPECT_EQ(hash_search(t, &key, HT_INSERT_OR_NULL, &found), nullptr);

    // Another process attaches to the same header and sees the same entries;
    // it may not grow the fixed table either.
    DynaHashTable *other = hash_create("shared fixed", 50, &space.ctl,
                                       SharedSpace::flags | HT_ATTACH | HT_FIXED);
    // Two handles over one header: counts and entries are shared, and only the handle belongs to
    // the process.
    EXPECT_EQ(other->header, t->header);
    // Fifty inserted, 17 removed, 50 added. The lookups below check those two keys through the
    // second handle.
    EXPECT_EQ(hash_get_num_entries(other), 50);
    EXPECT_EQ(lookup(other, 50), lookup(t, 50));
    EXPECT_EQ(lookup(other, 17), nullptr);
    EXPECT_EQ(hash_search(other, &key, HT_INSERT_OR_NULL, &found), nullptr);

    err = catch_error([&] { hash_freeze(t); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "cannot freeze shared hashtable \"shared fixed\"");
}

TEST_F(DynaHash, SharedLocalOutOfMemoryMessageDiffers)
{
    // A local fixed table that has used its elements reports plain "out of memory".
    DynaHashTable *t = make_int_table("local fixed", 4, HT_FIXED);
    for (uint32 k = 0; k < 4; k++)
        insert(t, k, k);
    // The table was made for four entries, so the fifth is the first to fail. The SQLSTATE is the
    // same as for a shared table; only the message differs.
    uint32 key = 4;
    auto err = catch_error([&] { hash_search(t, &key, HT_INSERT, nullptr); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "53200");
    EXPECT_EQ(err->message, "out of memory");
}

TEST_F(DynaHash, SharedTableSplitsUntilItsDirectoryIsFull)
{
    SharedSpace space(300, scratch.get());
    space.ctl.segment_size = 4;
    // The constructor sized its buffer for the directory suited to 300 entries. After the change
    // to 4 slots the size is computed again and a new buffer takes the old one's place.
    space.ctl.directory_size = space.ctl.max_directory_size = 4;
    Size size = hash_get_shared_size(&space.ctl, HT_DIRSIZE);
    space.ctl.shared_header = static_cast<DynaHashHeader *>(MemoryContextAllocZero(scratch.get(), size));
    DynaHashTable *t = hash_create("shared growing", 4, &space.ctl, SharedSpace::flags | HT_SEGMENT);
    for (uint32 k = 0; k < 300; k++)
        insert(t, k, k);
    EXPECT_EQ(t->header->max_bucket, 15u); // 4 segments of 4 buckets
    for (uint32 k = 0; k < 300; k++)
        ASSERT_NE(lookup(t, k), nullptr) << k;

    // A directory too small for the initial size fails creation.
    space.ctl.shared_header = static_cast<DynaHashHeader *>(MemoryContextAllocZero(scratch.get(), size));
    // 100 entries need 128 buckets, or 32 segments of 4, but the directory has 4 slots and may not
    // grow.
    auto err = catch_error([&] { hash_create("too big", 100, &space.ctl, SharedSpace::flags | HT_SEGMENT); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "failed to initialize hash table \"too big\"");
}

// The entry is found through its stored hash value: still so after many
// splits moved it to another bucket, in a partitioned shared table, and
// while a scan is on the table (the scanned entry itself may go).
TEST_F(DynaHash, DeleteEntryFindsEntriesAfterSplitsInSharedTablesAndUnderAScan)
{
    DynaHashTable *t = make_int_table("grown", 4);
    std::vector<IntEntry *> entries;
    for (uint32 k = 0; k < 5000; k++)
        entries.push_back(insert(t, k, k));
    // Makes sure the splits really took place: the table began with 4 buckets, so most entries no
    // longer sit where they were first put.
    ASSERT_GE(t->header->max_bucket + 1, 4096u);
    for (uint32 k = 0; k < 5000; k += 2)
        ASSERT_TRUE(hash_delete_entry(t, entries[k])) << k;
    EXPECT_EQ(hash_get_num_entries(t), 2500);
    // Odd keys must keep their address and even ones must be gone.
    for (uint32 k = 0; k < 5000; k++)
        ASSERT_EQ(lookup(t, k), k % 2 ? entries[k] : nullptr) << k;

    DynaHashScan scan;
    hash_seq_init(&scan, t);
    long seen = 0;
    while (auto e = static_cast<IntEntry *>(hash_seq_search(&scan))) {
        // Only odd keys were left, so an even one here would be an entry that had already been
        // deleted.
        ASSERT_EQ(e->key % 2, 1u);
        ASSERT_TRUE(hash_delete_entry(t, e));
        seen++;
    }
    EXPECT_EQ(seen, 2500);
    EXPECT_EQ(hash_get_num_entries(t), 0);

    SharedSpace space(64, scratch.get());
    // Has an effect only because HT_PARTITIONS is passed to hash_create below.
    space.ctl.partition_count = 16;
    DynaHashTable *shared = hash_create("partitioned delete", 64, &space.ctl, SharedSpace::flags | HT_PARTITIONS);
    std::vector<IntEntry *> held;
    for (uint32 k = 0; k < 40; k++)
        held.push_back(static_cast<IntEntry *>(hash_search(shared, &k, HT_INSERT, nullptr)));
    for (uint32 k = 0; k < 40; k += 3)
        ASSERT_TRUE(hash_delete_entry(shared, held[k])) << k;
    for (uint32 k = 0; k < 40; k++)
        EXPECT_EQ(hash_search(shared, &k, HT_LOOKUP, nullptr), k % 3 ? held[k] : nullptr) << k;
    // Multiples of 3 from 0 to 39 are 14 keys, and 40 - 14 = 26.
    EXPECT_EQ(hash_get_num_entries(shared), 26);
}

TEST_F(DynaHash, PartitionedTableKeepsItsBuckets)
{
    SharedSpace space(1000, scratch.get());
    space.ctl.partition_count = 16;
    // Asks for 4 entries although the space is sized for 1000, so the 16 buckets found below come
    // from the partition count and not from the requested size.
    DynaHashTable *t = hash_create("partitioned", 4, &space.ctl, SharedSpace::flags | HT_PARTITIONS);
    EXPECT_EQ(t->header->max_bucket, 15u) << "at least one bucket per partition";
    for (uint32 k = 0; k < 1000; k++)
        insert(t, k, k);
    // 1000 entries in 16 buckets make chains of about 62, and deletes and lookups must still work
    // through them.
    EXPECT_EQ(t->header->max_bucket, 15u) << "partitioned tables never split";
    EXPECT_EQ(hash_get_num_entries(t), 1000);
    for (uint32 k = 0; k < 1000; k += 2)
        ASSERT_NE(hash_search(t, &k, HT_DELETE, nullptr), nullptr);
    EXPECT_EQ(hash_get_num_entries(t), 500);
    for (uint32 k = 1; k < 1000; k += 2)
        ASSERT_NE(lookup(t, k), nullptr) << k;
}

TEST_F(DynaHash, SharedSizing)
{
    // 1000 entries need only 4 segments of 256 buckets, so the result here is the smallest
    // directory, 256 slots.
    EXPECT_EQ(hash_select_dirsize(1000), 256);
    EXPECT_EQ(hash_select_dirsize(1L << 20), 4096); // 4096 segments of 256 buckets
    // 1024 buckets in 4 segments, 256 directory slots, 32 batches of 32 elements.
    EXPECT_EQ(hash_estimate_size(1000, 16),
              MAXALIGN(sizeof(DynaHashHeader)) + 256 * sizeof(void *) + 4 * 256 * sizeof(void *) +
                  32 * 32 * 32);
    DynaHashControl ctl{};
    ctl.directory_size = ctl.max_directory_size = 256;
    // Covers the header and directory only; segments and elements are requested separately through
    // the allocator.
    EXPECT_EQ(hash_get_shared_size(&ctl, HT_DIRSIZE), sizeof(DynaHashHeader) + 256 * sizeof(void *));

    // 2^40 entries of 2^30 bytes come to 2^70 bytes, more than a 64-bit Size can hold, so the
    // estimate raises an error instead of wrapping to a small number.
    auto err = catch_error([] { hash_estimate_size(1L << 40, (Size) 1 << 30); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "54000");
    EXPECT_EQ(err->message, "requested shared memory size overflows size_t");

    // An estimate really holds a table of that many entries.
    alloc_requests.clear();
    SharedSpace space(5000, scratch.get());
    DynaHashTable *t = hash_create("estimated", 5000, &space.ctl, SharedSpace::flags);
    for (uint32 k = 0; k < 5000; k++)
        insert(t, k, k);
    // The header and directory buffer was not allocated through recording_alloc, so it is not in
    // the log and its size is added by hand.
    Size used = hash_get_shared_size(&space.ctl, HT_DIRSIZE);
    for (Size s : alloc_requests)
        used += s;
    // An upper bound and not an exact match: the estimate may be too large, but a table filled to
    // the stated number must never need more.
    EXPECT_LE(used, hash_estimate_size(5000, sizeof(IntEntry)));
}

} // namespace

namespace {

// The 16 buckets all lie in segment 0, so with that directory slot cleared any key runs into the
// absent segment. The process is expected to exit with code 1 and a FATAL message.
TEST(DynaHashDeathTest, MissingSegmentIsFatalForALocalTable)
{
    // The block runs in a child process, so neither the damaged table nor the exit reaches the
    // other tests.
    EXPECT_EXIT(
        {
            DynaHashControl ctl{};
            ctl.key_size = sizeof(uint32);
            ctl.entry_size = sizeof(IntEntry);
            ctl.hash = tag_hash;
            DynaHashTable *t = hash_create("broken", 16, &ctl, HT_SIZES | HT_HASHFUNC);
            t->directory[0] = nullptr;
            uint32 key = 1;
            hash_search(t, &key, HT_LOOKUP, nullptr);
        },
        ::testing::ExitedWithCode(1), "FATAL:  hash table \"broken\" corrupted");
}

} // namespace
