/*
 * Bitmap sets. Operations work a word at a time over the words two sets
 * share, then over the longer set's remaining words. Sets never shrink:
 * removals leave zero words behind, which every test treats as absent.
 */
#include "corvex.h"

#include "access/hash.h"
#include "nodes/bitmapset.h"

#include <array>

namespace {

// With 32-bit words, member 37 lives in word 1 (37 / 32) at bit 5 (37 % 32). Both helpers expect x
// >= 0: a negative x would give a negative index and shift count, so callers run reject_negative
// first.
constexpr int WORDNUM(int x) { return x / BITS_PER_BITMAPWORD; }
constexpr int BITNUM(int x) { return x % BITS_PER_BITMAPWORD; }

// The header up to the words array plus nwords words. alloc_set and bms_copy must both size a set
// this way, since bms_copy moves the whole block with one memcpy.
Size BITMAPSET_SIZE(int nwords)
{
    return offsetof(Bitmapset, words) + (Size) nwords * sizeof(bitmapword);
}

/* Number of one bits of each byte value. */
constexpr auto number_of_ones = [] {
    std::array<uint8, 256> t{};
    // Ascending order matters: t[i >> 1] is already final when entry i needs it. For 13 (binary
    // 1101) the result is 1 + t[6] = 1 + 2 = 3.
    for (int i = 0; i < 256; i++)
        t[i] = (uint8) ((i & 1) + t[i >> 1]);
    return t;
}();

/* Position (0..7) of the lowest one bit of each non-zero byte value. */
constexpr auto rightmost_one_pos = [] {
    std::array<uint8, 256> t{};
    // Zero is left out because the search below would never find a one bit. Its entry stays 0 and
    // means nothing.
    for (int i = 1; i < 256; i++) {
        int pos = 0;
        while (!((i >> pos) & 1))
            pos++;
        t[i] = (uint8) pos;
    }
    return t;
}();

/* Lowest set bit of w (non-zero) isolated: w AND its two's-complement negation. */
inline bitmapword RIGHTMOST_ONE(bitmapword w)
{
    // For w = 12 (binary 1100) the result is 4. The unsigned subtraction wraps instead of
    // overflowing.
    return w & (0u - w);
}

// Once the lowest one bit is isolated, any other one bit makes the two values differ: 12 gives 4,
// so true; 8 gives 8, so false. Zero also gives false, so callers that care skip zero words first.
inline bool HAS_MULTIPLE_ONES(bitmapword w)
{
    return RIGHTMOST_ONE(w) != w;
}

/* Position of the only set bit of w, which must hold exactly one. */
int single_bit_position(bitmapword w)
{
    int result = 0;
    // Whole zero bytes are skipped before the table lookup. For bit 18, two shifts give 16 and the
    // remaining byte 4 adds 2. A zero word would loop here forever, which is why callers test for
    // it.
    while ((w & 255) == 0) {
        w >>= 8;
        result += 8;
    }
    return result + rightmost_one_pos[w & 255];
}

int word_count_ones(bitmapword w)
{
    int result = 0;
    // Adds up a byte at a time and stops once no one bits remain above, so small values finish
    // early.
    while (w != 0) {
        result += number_of_ones[w & 255];
        w >>= 8;
    }
    return result;
}

// The default argument is evaluated at the call site, so the error is reported under the name of
// the public routine that was called, not of this helper.
void reject_negative(int x, const char *routine = __builtin_FUNCTION())
{
    if (x < 0)
        elog_as(routine, ERROR, "negative bitmapset member not allowed");
}

// The zero fill is what makes the new set empty. Callers set bits in it without clearing anything
// first.
Bitmapset *alloc_set(int nwords)
{
    Bitmapset *result = (Bitmapset *) palloc0(BITMAPSET_SIZE(nwords));
    result->word_count = nwords;
    return result;
}

} // namespace

// The copy keeps the word count, trailing zero words included. A null set copies to null, so the
// result can be passed to any routine here that accepts null.
Bitmapset *bms_copy(const Bitmapset *a)
{
    if (a == nullptr)
        return nullptr;
    Size size = BITMAPSET_SIZE(a->word_count);
    Bitmapset *result = (Bitmapset *) palloc(size);
    memcpy(result, a, size);
    return result;
}

bool bms_equal(const Bitmapset *a, const Bitmapset *b)
{
    // Null and an allocated set with only zero words both stand for the empty set and must compare
    // equal.
    if (a == nullptr)
        return b == nullptr || bms_is_empty(b);
    if (b == nullptr)
        return bms_is_empty(a);
    const Bitmapset *shorter = a->word_count <= b->word_count ? a : b;
    const Bitmapset *longer = shorter == a ? b : a;
    int shortlen = shorter->word_count;
    for (int i = 0; i < shortlen; i++) {
        if (shorter->words[i] != longer->words[i])
            return false;
    }
    // Different lengths alone do not make sets unequal, because removals leave trailing zero
    // words. Only a one bit out here does.
    for (int i = shortlen; i < longer->word_count; i++) {
        if (longer->words[i] != 0)
            return false;
    }
    return true;
}

Bitmapset *bms_make_singleton(int x)
{
    reject_negative(x);
    // Just enough words to reach x: with 32-bit words, member 70 needs three, and bit 6 of word 2
    // is set. The cost therefore grows with the largest member, not with the number of members.
    Bitmapset *result = alloc_set(WORDNUM(x) + 1);
    result->words[WORDNUM(x)] = (bitmapword) 1 << BITNUM(x);
    return result;
}

void bms_free(Bitmapset *a)
{
    if (a != nullptr)
        pfree(a);
}

// Leaves both inputs unchanged and returns a fresh set, or null when both are null.
// bms_add_members and bms_join are the variants that reuse their inputs.
Bitmapset *bms_union(const Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr)
        return bms_copy(b);
    if (b == nullptr)
        return bms_copy(a);
    const Bitmapset *other;
    Bitmapset *result;
    // The longer set is the one copied, so the result has room for every word of the other.
    if (a->word_count <= b->word_count) {
        result = bms_copy(b);
        other = a;
    } else {
        result = bms_copy(a);
        other = b;
    }
    for (int i = 0; i < other->word_count; i++)
        result->words[i] |= other->words[i];
    return result;
}

Bitmapset *bms_intersect(const Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr || b == nullptr)
        return nullptr;
    const Bitmapset *other;
    Bitmapset *result;
    // Here the shorter set is copied: a member beyond its last word cannot be in both. The result
    // may have only zero words left, so test it with bms_is_empty and not by comparing with null.
    if (a->word_count <= b->word_count) {
        result = bms_copy(a);
        other = b;
    } else {
        result = bms_copy(b);
        other = a;
    }
    for (int i = 0; i < result->word_count; i++)
        result->words[i] &= other->words[i];
    return result;
}

Bitmapset *bms_difference(const Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr)
        return nullptr;
    if (b == nullptr)
        return bms_copy(a);
    Bitmapset *result = bms_copy(a);
    // Words of a beyond the end of b have nothing to lose and stay as copied.
    int shortlen = Min(a->word_count, b->word_count);
    for (int i = 0; i < shortlen; i++)
        result->words[i] &= ~b->words[i];
    return result;
}

bool bms_is_subset(const Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr)
        return true;
    if (b == nullptr)
        return bms_is_empty(a);
    int shortlen = Min(a->word_count, b->word_count);
    for (int i = 0; i < shortlen; i++) {
        if ((a->words[i] & ~b->words[i]) != 0)
            return false;
    }
    // Words of a past the end of b must be zero, since any member there is missing from b.
    for (int i = shortlen; i < a->word_count; i++) {
        if (a->words[i] != 0)
            return false;
    }
    return true;
}

// Answers in one pass what would otherwise take two bms_is_subset calls. The result starts as
// equal and is narrowed by each one-sided member found; evidence for both directions ends the
// search. For {1,2} and {2,3}, member 1 yields BMS_SECOND_IN_FIRST, then member 3 yields
// BMS_NEITHER.
BitmapsetCompare bms_subset_compare(const Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr) {
        if (b == nullptr || bms_is_empty(b))
            return BMS_SAME;
        return BMS_FIRST_IN_SECOND;
    }
    if (b == nullptr)
        return bms_is_empty(a) ? BMS_SAME : BMS_SECOND_IN_FIRST;

    BitmapsetCompare result = BMS_SAME;
    int shortlen = Min(a->word_count, b->word_count);
    for (int i = 0; i < shortlen; i++) {
        bitmapword aword = a->words[i];
        bitmapword bword = b->words[i];
        if ((aword & ~bword) != 0) {
            // A member found only in a contradicts an earlier word that had a member found only in
            // b. The test below is the mirror case, and it also catches both kinds within one
            // word.
            if (result == BMS_FIRST_IN_SECOND)
                return BMS_NEITHER;
            result = BMS_SECOND_IN_FIRST;
        }
        if ((bword & ~aword) != 0) {
            if (result == BMS_SECOND_IN_FIRST)
                return BMS_NEITHER;
            result = BMS_FIRST_IN_SECOND;
        }
    }
    /* Extra non-zero words of the longer set are members the other lacks. */
    if (a->word_count > shortlen) {
        for (int i = shortlen; i < a->word_count; i++) {
            if (a->words[i] != 0) {
                if (result == BMS_FIRST_IN_SECOND)
                    return BMS_NEITHER;
                return BMS_SECOND_IN_FIRST;
            }
        }
    } else if (b->word_count > shortlen) {
        for (int i = shortlen; i < b->word_count; i++) {
            if (b->words[i] != 0) {
                if (result == BMS_SECOND_IN_FIRST)
                    return BMS_NEITHER;
                return BMS_FIRST_IN_SECOND;
            }
        }
    }
    return result;
}

bool bms_is_member(int x, const Bitmapset *a)
{
    reject_negative(x);
    if (a == nullptr)
        return false;
    int wordnum = WORDNUM(x);
    // A member beyond the allocated words is simply absent, so any non-negative x may be asked
    // about.
    if (wordnum >= a->word_count)
        return false;
    return (a->words[wordnum] & ((bitmapword) 1 << BITNUM(x))) != 0;
}

bool bms_overlap(const Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr || b == nullptr)
        return false;
    // Words that only one set has cannot hold a shared member, so the tail needs no look.
    int shortlen = Min(a->word_count, b->word_count);
    for (int i = 0; i < shortlen; i++) {
        if ((a->words[i] & b->words[i]) != 0)
            return true;
    }
    return false;
}

// The exact negation of bms_is_subset, including the null and trailing-word cases; a change to one
// needs the same change in the other. It builds no temporary set, unlike bms_difference.
bool bms_nonempty_difference(const Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr)
        return false;
    if (b == nullptr)
        return !bms_is_empty(a);
    int shortlen = Min(a->word_count, b->word_count);
    for (int i = 0; i < shortlen; i++) {
        if ((a->words[i] & ~b->words[i]) != 0)
            return true;
    }
    for (int i = shortlen; i < a->word_count; i++) {
        if (a->words[i] != 0)
            return true;
    }
    return false;
}

int bms_singleton_member(const Bitmapset *a)
{
    int result = -1;
    if (a != nullptr) {
        for (int wordnum = 0; wordnum < a->word_count; wordnum++) {
            bitmapword w = a->words[wordnum];
            if (w == 0)
                continue;
            // A result already set means an earlier word held a member, so a second non-zero word
            // is as wrong as two bits in one word. Callers unsure of the count should ask
            // bms_membership, which reports it without raising an error.
            if (result >= 0 || HAS_MULTIPLE_ONES(w))
                elog(ERROR, "bitmapset has multiple members");
            result = wordnum * BITS_PER_BITMAPWORD + single_bit_position(w);
        }
    }
    if (result < 0)
        elog(ERROR, "bitmapset is empty");
    return result;
}

int bms_num_members(const Bitmapset *a)
{
    if (a == nullptr)
        return 0;
    int result = 0;
    for (int i = 0; i < a->word_count; i++)
        result += word_count_ones(a->words[i]);
    return result;
}

BitmapsetMembership bms_membership(const Bitmapset *a)
{
    BitmapsetMembership result = BMS_NONE;
    if (a == nullptr)
        return result;
    // Stops at the second member found, which makes this cheaper than bms_num_members when only
    // none, one or several matters.
    for (int i = 0; i < a->word_count; i++) {
        bitmapword w = a->words[i];
        if (w == 0)
            continue;
        if (result != BMS_NONE || HAS_MULTIPLE_ONES(w))
            return BMS_SEVERAL;
        result = BMS_ONE;
    }
    return result;
}

bool bms_is_empty(const Bitmapset *a)
{
    if (a == nullptr)
        return true;
    for (int i = 0; i < a->word_count; i++) {
        if (a->words[i] != 0)
            return false;
    }
    return true;
}

uint32 bms_hash_value(const Bitmapset *a)
{
    if (a == nullptr)
        return 0;
    int lastword = a->word_count;
    // Trailing zero words are left out of the hash so that sets equal under bms_equal hash alike
    // whatever their lengths. An all-zero set likewise gets the 0 that null gets.
    while (--lastword >= 0) {
        if (a->words[lastword] != 0)
            break;
    }
    if (lastword < 0)
        return 0;
    return hash_any((const unsigned char *) a->words, (lastword + 1) * (int) sizeof(bitmapword));
}

// May free a and return a larger set, so the caller must store the result over its old pointer.
// Any other pointer to the old set is then dangling.
Bitmapset *bms_add_member(Bitmapset *a, int x)
{
    reject_negative(x);
    if (a == nullptr)
        return bms_make_singleton(x);
    int wordnum = WORDNUM(x);
    if (wordnum >= a->word_count) {
        /* Allocate before freeing, so that a failure leaves a intact. */
        Bitmapset *result = alloc_set(wordnum + 1);
        for (int i = 0; i < a->word_count; i++)
            result->words[i] = a->words[i];
        pfree(a);
        a = result;
    }
    a->words[wordnum] |= (bitmapword) 1 << BITNUM(x);
    return a;
}

// Works in place and never frees: removing the last member leaves an allocated set of zero words.
// Removing an absent member, even one beyond the words, changes nothing.
Bitmapset *bms_del_member(Bitmapset *a, int x)
{
    reject_negative(x);
    if (a == nullptr)
        return nullptr;
    int wordnum = WORDNUM(x);
    if (wordnum < a->word_count)
        a->words[wordnum] &= ~((bitmapword) 1 << BITNUM(x));
    return a;
}

// Reuses or frees a, but only reads b. A null a yields a copy of b rather than b itself, so the
// caller can later change or free the result without touching b.
Bitmapset *bms_add_members(Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr)
        return bms_copy(b);
    if (b == nullptr)
        return a;
    if (a->word_count >= b->word_count) {
        for (int i = 0; i < b->word_count; i++)
            a->words[i] |= b->words[i];
        return a;
    }
    // a is too short to hold the members of b, so a copy of b becomes the result and a is released
    // after its words are merged in.
    Bitmapset *result = bms_copy(b);
    for (int i = 0; i < a->word_count; i++)
        result->words[i] |= a->words[i];
    pfree(a);
    return result;
}

Bitmapset *bms_int_members(Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr)
        return nullptr;
    // Nothing can be shared with an empty set. As a is consumed in this routine, it is freed
    // before null is returned.
    if (b == nullptr) {
        pfree(a);
        return nullptr;
    }
    int shortlen = Min(a->word_count, b->word_count);
    for (int i = 0; i < shortlen; i++)
        a->words[i] &= b->words[i];
    // b has no members out here, so those of a must be cleared; the loop above never reaches them.
    for (int i = shortlen; i < a->word_count; i++)
        a->words[i] = 0;
    return a;
}

Bitmapset *bms_del_members(Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr)
        return nullptr;
    if (b == nullptr)
        return a;
    int shortlen = Min(a->word_count, b->word_count);
    for (int i = 0; i < shortlen; i++)
        a->words[i] &= ~b->words[i];
    return a;
}

// Consumes both inputs: the longer one becomes the result and the other is freed, with no new
// allocation. Neither old pointer may be used afterwards, and the two must be separate sets.
Bitmapset *bms_join(Bitmapset *a, Bitmapset *b)
{
    if (a == nullptr)
        return b;
    if (b == nullptr)
        return a;
    Bitmapset *result = a;
    Bitmapset *other = b;
    if (a->word_count < b->word_count) {
        result = b;
        other = a;
    }
    for (int i = 0; i < other->word_count; i++)
        result->words[i] |= other->words[i];
    pfree(other);
    return result;
}

// Removes and returns the smallest member, or returns -1 once none is left. Calling it on {3,40}
// gives 3, 40, then -1. A loop over it empties the set, so work on a bms_copy if the members are
// still needed, and free the set afterwards.
int bms_first_member(Bitmapset *a)
{
    if (a == nullptr)
        return -1;
    for (int wordnum = 0; wordnum < a->word_count; wordnum++) {
        bitmapword w = a->words[wordnum];
        if (w == 0)
            continue;
        w = RIGHTMOST_ONE(w);
        // w now holds only the isolated bit, so its complement clears that one member and keeps
        // the rest.
        a->words[wordnum] &= ~w;
        return wordnum * BITS_PER_BITMAPWORD + single_bit_position(w);
    }
    return -1;
}
