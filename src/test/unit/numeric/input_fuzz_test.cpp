// A seeded mutation run over the float, numeric and money input functions:
// random and mutated texts and byte buffers must be read (and read back) or
// raise an ordinary data error; never crash or raise anything else.
#include "numeric_helpers.h"

#include "fuzz/value_input_driver.h"

#include <arpa/inet.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Generates inputs of three sorts (edited number texts, numeric wire images and raw bytes) and
// passes each to value_fuzz::step behind a selector byte. An empty string from step means the
// input was handled as required; other text describes the problem and stops the run. One generator
// with a constant seed feeds every choice, so adding or reordering a draw changes all inputs after
// it.
const char *const kSeeds[] = {
    "0", "-0", "1.5", ".5", "5.", "+.5", "1e1000", "1e-1000", "1.50e1", "  NaN  ", "nan", "Infinity", "-inf",
    "1.7976931348623157e308", "4.9e-324", "0x1p-1074", "3.4e38", "1e39", "123456789012345678901234567890",
    "9999.9999", "0.00000001", "$1,000.00", "(5.00)", "5.00-", "-$12.345", "+12.344 $", "1,2,3", "1e 5",
    "99999999999999999999.99", "-92233720368547758.08", "1.2.3", "e5", "--1", "1e+", "0.", "00012.3400",
};

const char kAlphabet[] = "0123456789.eE+-$,() \tnNaAiIfFtTyYx";

std::string mutate(std::mt19937_64 &rng, std::string s)
{
    std::uniform_int_distribution<int> op(0, 6);
    int edits = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int e = 0; e < edits; e++) {
        // An empty string gets position 0, because size() - 1 would wrap around; the edits that
        // need an existing character check for emptiness themselves.
        size_t pos = s.empty() ? 0 : std::uniform_int_distribution<size_t>(0, s.size() - 1)(rng);
        // sizeof counts the terminating NUL, so the last usable index is sizeof - 2.
        char c = kAlphabet[std::uniform_int_distribution<size_t>(0, sizeof(kAlphabet) - 2)(rng)];
        switch (op(rng)) {
            case 0:
                s.insert(s.begin() + (long) std::min(pos, s.size()), c);
                break;
            case 1:
                if (!s.empty())
                    s.erase(pos, 1);
                break;
            case 2:
                if (!s.empty())
                    s[pos] = c;
                break;
            case 3: // repeat a piece: long digit runs and exponents
                // substr stops at the end of the string, so a length past it does no harm.
                // Repeating two characters at position 1 turns 12e5 into 12e2e5.
                if (!s.empty())
                    s.insert(pos, s.substr(pos, std::uniform_int_distribution<size_t>(1, 8)(rng)));
                break;
            case 4:
                s += kSeeds[std::uniform_int_distribution<size_t>(0, std::size(kSeeds) - 1)(rng)];
                break;
            case 5:
                // Up to 400 copies of one character: a run of 310 nines is already beyond the
                // range of float8.
                s.insert(pos, std::string(std::uniform_int_distribution<size_t>(1, 400)(rng), c));
                break;
            default:
                // Starts at 1 because step reads the text as a C string, and a NUL would cut off
                // the rest.
                if (!s.empty())
                    s[pos] = (char) std::uniform_int_distribution<int>(1, 255)(rng);
                break;
        }
    }
    return s;
}

// A numeric binary value: plausible fields, sometimes bent out of range.
std::string numeric_wire(std::mt19937_64 &rng)
{
    std::uniform_int_distribution<int> pct(0, 99);
    uint16 ndigits = pct(rng) < 90 ? (uint16) std::uniform_int_distribution<int>(0, 12)(rng) : (uint16) rng();
    const uint16 signs[] = {0, 0x4000, 0xC000, (uint16) rng()};
    // Braced initializers are evaluated left to right, so the draws happen in a fixed order. About
    // 5 in 100 values take the random sign.
    std::vector<uint16> fields = {ndigits,
                                  (uint16) std::uniform_int_distribution<int>(-40, 40)(rng),
                                  signs[pct(rng) < 95 ? pct(rng) % 3 : 3],
                                  pct(rng) < 90 ? (uint16) std::uniform_int_distribution<int>(0, 40)(rng) : (uint16) rng()};
    // Usually as many digits follow as the count announces, up to 3100; otherwise the number is
    // drawn separately, so the count can promise too many or too few.
    int present = pct(rng) < 90 ? std::min<int>(ndigits, 3100) : std::uniform_int_distribution<int>(0, 20)(rng);
    for (int i = 0; i < present; i++)
        fields.push_back(pct(rng) < 97 ? (uint16) std::uniform_int_distribution<int>(0, 9999)(rng) : (uint16) rng());
    std::string bytes;
    for (uint16 f : fields) {
        // The receive function expects network byte order.
        uint16 n = htons(f);
        bytes.append((const char *) &n, 2);
    }
    // Cuts the message short at a random byte, possibly inside a field or down to nothing.
    if (pct(rng) < 10 && !bytes.empty())
        bytes.resize(std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng));
    return bytes;
}

std::string random_bytes(std::mt19937_64 &rng)
{
    std::string s(std::uniform_int_distribution<size_t>(0, 16)(rng), '\0');
    for (char &c : s)
        c = (char) rng();
    return s;
}

TEST(ValueInputFuzz, MutatedInputsRaiseOnlyDataErrors)
{
    std::mt19937_64 rng(42);
    // Some generated texts join the pool until it holds 2000, so edits build on earlier edits.
    // Every seventh iteration is eligible, and as 7 and 8 share no factor, each text selector
    // contributes.
    std::vector<std::string> pool(std::begin(kSeeds), std::end(kSeeds));
    // step leaves its palloc'd results behind, so they go to a context of their own that is
    // emptied every 256 iterations. The pool and the inputs are std::strings and survive the
    // reset.
    MemoryContext fuzz_context = AllocSetContextCreate(TopMemoryContext, "value fuzz", ALLOCSET_DEFAULT_SIZES);
    MemoryContext old = MemoryContextSwitchTo(fuzz_context);
    for (int iter = 0; iter < 200000; iter++) {
        uint8_t selector = (uint8_t) (iter % 8);
        std::string input;
        if (selector <= 4)
            input = mutate(rng, pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng)]);
        else if (selector == 6)
            input = numeric_wire(rng);
        else
            input = random_bytes(rng);
        // Texts that were read feed later mutations.
        if (selector <= 4 && pool.size() < 2000 && iter % 7 == 0)
            pool.push_back(input);

        std::string data(1, (char) selector);
        data += input;
        std::string problem = value_fuzz::step((const uint8_t *) data.data(), data.size());
        ASSERT_EQ(problem, "") << "selector " << (int) selector << " input \"" << input << "\"";
        if (iter % 256 == 0)
            MemoryContextReset(fuzz_context);
    }
    // The context must not be current when it is deleted, or later allocations would go to freed
    // memory.
    MemoryContextSwitchTo(old);
    MemoryContextDelete(fuzz_context);
}

} // namespace
