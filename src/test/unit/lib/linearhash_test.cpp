// Linear-hashing table: a walk gives the entries in the order the generic
// hash table gives them when both grow from the same size with the same
// hashes, and each entry is found again under its hash, with its key space.
#include "corvex.h"

#include "lib/linearhash.h"
#include "test_support.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

// A key of the generic table below: the hash to file it under and the order it was made in.
struct SeqKey {
    uint32 hash;
    uint32 seq;
};
uint32 seq_key_hash(const void *key, Size) { return static_cast<const SeqKey *>(key)->hash; }

// The order in which the generic table, grown as it grows, walks entries made with these hashes.
std::vector<uint32> generic_walk(long nelem, const std::vector<uint32> &hashes)
{
    DynaHashControl ctl;
    memset(&ctl, 0, sizeof(ctl));
    ctl.key_size = sizeof(SeqKey);
    ctl.entry_size = sizeof(SeqKey);
    ctl.hash = seq_key_hash;
    ctl.context = CurrentMemoryContext;
    DynaHashTable *table = hash_create("order", nelem, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT);
    for (uint32 i = 0; i < hashes.size(); i++) {
        SeqKey key = {hashes[i], i};
        bool found = true;
        hash_search(table, &key, HT_INSERT, &found);
        EXPECT_FALSE(found);
    }
    std::vector<uint32> order;
    DynaHashScan scan;
    hash_seq_init(&scan, table);
    while (auto *key = static_cast<SeqKey *>(hash_seq_search(&scan)))
        order.push_back(key->seq);
    hash_destroy(table);
    return order;
}

TEST(LinearHash, WalksInTheGenericTablesOrderAndFindsEveryEntry)
{
    struct Case {
        const char *name;
        long nelem;
        uint32 count;
        std::function<uint32(uint32)> hash;
    };
    std::mt19937 rng(137);
    std::vector<uint32> random(70000);
    for (uint32 &h : random)
        h = rng();
    const std::vector<Case> cases = {
        {"random, grows", 1, 3000, [&](uint32 i) { return random[i]; }},
        {"random, sized above the count", 4096, 3000, [&](uint32 i) { return random[i]; }},
        {"random, sized exactly", 1024, 1024, [&](uint32 i) { return random[i]; }},
        {"one hash for all", 8, 500, [](uint32) { return 0x9e3779b9u; }},
        {"seven hashes", 3, 2000, [](uint32 i) { return (i % 7) * 0x01000193u; }},
        {"sequential", 16, 5000, [](uint32 i) { return i; }},
        {"past the first segment", 16, 70000, [&](uint32 i) { return random[i]; }},
        {"several segments at the start", 200000, 70000, [&](uint32 i) { return random[i]; }},
    };
    for (const Case &c : cases) {
        std::vector<uint32> hashes(c.count);
        for (uint32 i = 0; i < c.count; i++)
            hashes[i] = c.hash(i);

        MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "linear", ALLOCSET_DEFAULT_SIZES);
        LinearHashTable table;
        linear_hash_init(&table, cxt, c.nelem, sizeof(uint32), sizeof(uint64));
        for (uint32 i = 0; i < c.count; i++) {
            bool found = true;
            auto *entry = static_cast<uint32 *>(
                linear_hash_search(&table, hashes[i], [](LinearHashElement *) { return false; }, &found));
            ASSERT_FALSE(found) << c.name;
            *entry = i;
            *static_cast<uint64 *>(linear_hash_keys(&table, linear_hash_element(entry))) = i;
        }
        EXPECT_EQ(table.entryCount, (int64) c.count) << c.name;

        std::vector<uint32> order;
        LinearHashScan scan;
        linear_hash_scan_init(&scan, &table);
        while (auto *entry = static_cast<uint32 *>(linear_hash_scan_next(&scan)))
            order.push_back(*entry);
        EXPECT_EQ(order, generic_walk(c.nelem, hashes)) << c.name;

        // Every entry is found again under its hash, with its key space intact.
        uint32 misses = 0;
        for (uint32 i = 0; i < c.count; i++) {
            auto *entry = static_cast<uint32 *>(linear_hash_search(
                &table, hashes[i],
                [&](LinearHashElement *e) {
                    return *static_cast<uint64 *>(linear_hash_keys(&table, e)) == i;
                },
                nullptr));
            misses += entry == nullptr || *entry != i;
        }
        EXPECT_EQ(misses, 0u) << c.name;
        MemoryContextDelete(cxt);
    }
}

} // namespace
