// The qxlz compressor: round trips, the strategies' refusals, the history
// window, the signed hash, and a decompressor that refuses every stream
// that does not decode exactly, without touching memory outside its buffers.
#include "corvex.h"

#include "test_support.h"
#include "utils/qxlz.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

class Qxlz : public ::testing::Test {
  protected:
    ScratchContext scratch_;
};

std::vector<char> compress_or_empty(const std::string &in, const LzStrategy *strategy)
{
    std::vector<char> out((size_t) QXLZ_MAX_OUTPUT((int32) in.size()));
    if (!qxlz_compress(in.data(), (int32) in.size(), (QxlzHeader *) out.data(), strategy))
        return {};
    // A success always writes a header; an untouched buffer would look like a refusal.
    if (VARSIZE(out.data()) < sizeof(QxlzHeader)) {
        ADD_FAILURE() << "compression reported success without a result";
        return std::vector<char>(1);
    }
    out.resize(VARSIZE(out.data()));
    return out;
}

std::string decompress(const std::vector<char> &c)
{
    std::string out((size_t) QXLZ_RAW_SIZE(c.data()), '\0');
    qxlz_decompress((const QxlzHeader *) c.data(), out.data());
    return out;
}

std::string text_sample(size_t n)
{
    static const char *words[] = {"relation", "tuple", "index ", "page ", "buffer", " the ", "of ", "scan\n"};
    std::mt19937 rng(3);
    std::string s;
    while (s.size() < n)
        s += words[rng() % 8];
    s.resize(n);
    return s;
}

TEST_F(Qxlz, RunOfOneByteIsALiteralThenBackReferencesAtOffsetOne)
{
    std::string run(2000, 'a');
    auto c = compress_or_empty(run, nullptr);
    ASSERT_FALSE(c.empty());
    EXPECT_TRUE(VARATT_IS_COMPRESSED(c.data()));
    EXPECT_EQ(QXLZ_RAW_SIZE(c.data()), 2000);
    EXPECT_EQ(decompress(c), run);

    // Walk the items: one literal 'a', then 3-byte tags of offset 1 and at most 273 bytes.
    const unsigned char *p = (const unsigned char *) c.data() + sizeof(QxlzHeader);
    const unsigned char *end = (const unsigned char *) c.data() + c.size();
    int produced = 0, items = 0;
    while (p < end) {
        unsigned char ctrl = *p++;
        for (int bit = 0; bit < 8 && p < end; bit++, items++) {
            if (items == 0) {
                EXPECT_FALSE(ctrl & 1);
                EXPECT_EQ(*p++, 'a');
                produced++;
            } else {
                ASSERT_TRUE(ctrl & (1 << bit)) << items;
                int len = (p[0] & 0x0F) + 3;
                int off = ((p[0] & 0xF0) << 4) | p[1];
                p += 2;
                if (len == 18)
                    len += *p++;
                EXPECT_EQ(off, 1);
                EXPECT_LE(len, 273);
                produced += len;
            }
        }
    }
    EXPECT_EQ(produced, 2000);
    EXPECT_EQ(items, 1 + (1999 + 272) / 273);
}

TEST_F(Qxlz, TextRoundTripsUnderBothStrategies)
{
    for (size_t n : {300u, 4096u, 70000u}) {
        std::string in = text_sample(n);
        for (const LzStrategy *s : {QXLZ_strategy_default, QXLZ_strategy_always}) {
            auto c = compress_or_empty(in, s);
            ASSERT_FALSE(c.empty()) << n;
            EXPECT_LT(c.size(), in.size() * 3 / 4 + sizeof(QxlzHeader));
            EXPECT_EQ(decompress(c), in) << n;
        }
    }
}

TEST_F(Qxlz, TheTwoStrategies)
{
    const LzStrategy &d = *QXLZ_strategy_default;
    const LzStrategy &a = *QXLZ_strategy_always;
    const int32 got[2][6] = {
        {d.min_input_size, d.max_input_size, d.min_comp_rate, d.first_success_by, d.match_size_good, d.match_size_drop},
        {a.min_input_size, a.max_input_size, a.min_comp_rate, a.first_success_by, a.match_size_good, a.match_size_drop},
    };
    const int32 expected[2][6] = {{32, INT32_MAX, 25, 1024, 128, 10}, {0, INT32_MAX, 0, INT32_MAX, 128, 6}};
    for (int s = 0; s < 2; s++)
        for (int f = 0; f < 6; f++)
            EXPECT_EQ(got[s][f], expected[s][f]) << s << " " << f;
}

TEST_F(Qxlz, DefaultStrategyRefusesShortInputsAlwaysAcceptsThem)
{
    std::string s31(31, 'x'), s32(32, 'x');
    EXPECT_TRUE(compress_or_empty(s31, nullptr).empty());
    EXPECT_FALSE(compress_or_empty(s32, nullptr).empty());
    auto c = compress_or_empty(s31, QXLZ_strategy_always);
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(decompress(c), s31);

    LzStrategy bad = *QXLZ_strategy_always;
    bad.match_size_good = 0;
    EXPECT_TRUE(compress_or_empty(s32, &bad).empty());
    LzStrategy capped = *QXLZ_strategy_always;
    capped.max_input_size = 31;
    EXPECT_FALSE(compress_or_empty(s31, &capped).empty());
    EXPECT_TRUE(compress_or_empty(s32, &capped).empty());
}

TEST_F(Qxlz, IncompressibleInputIsAbandoned)
{
    std::mt19937 rng(5);
    std::string noise(5000, '\0');
    for (char &ch : noise)
        ch = (char) rng();
    EXPECT_TRUE(compress_or_empty(noise, nullptr).empty());

    // No match in the first kilobyte of output: given up even though the rest repeats.
    std::string late = noise.substr(0, 1100) + std::string(20000, 'r');
    EXPECT_TRUE(compress_or_empty(late, nullptr).empty());
    LzStrategy patient = *QXLZ_strategy_default;
    patient.first_success_by = INT32_MAX;
    EXPECT_FALSE(compress_or_empty(late, &patient).empty());

    // 25% required: output of three quarters of the input fails, less succeeds.
    std::string half = noise.substr(0, 700) + std::string(300, 'z');  // about 70% of the input
    LzStrategy rate = *QXLZ_strategy_default;
    rate.first_success_by = INT32_MAX;
    EXPECT_TRUE(compress_or_empty(half, &rate).empty());
    rate.min_comp_rate = 20;
    EXPECT_FALSE(compress_or_empty(half, &rate).empty());
}

TEST_F(Qxlz, EarlierCompressionsLeaveNoHistoryBehind)
{
    // Text of the same words as the probe, so that any position left in the
    // history from an earlier input would offer the probe matches.
    auto words = [](int seed, size_t size) {
        static const char *const vocabulary[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ", "zeta "};
        std::mt19937 rng((unsigned) seed);
        std::string text;
        while (text.size() < size)
            text += vocabulary[rng() % 6];
        return text.substr(0, size);
    };
    const std::string probe = words(1, 2000);
    const auto first = compress_or_empty(probe, nullptr);
    ASSERT_FALSE(first.empty());

    std::mt19937 rng(9);
    std::string noise(3000, '\0');
    for (char &ch : noise)
        ch = (char) rng();
    // One that fills the history past its size, one given up early, one short.
    const std::string longer = words(2, 10000), shorter = words(3, 300);
    EXPECT_FALSE(compress_or_empty(longer, nullptr).empty());
    EXPECT_TRUE(compress_or_empty(noise, nullptr).empty());
    EXPECT_FALSE(compress_or_empty(shorter, QXLZ_strategy_always).empty());
    for (const std::string *earlier : std::initializer_list<const std::string *>{&longer, &noise, &shorter}) {
        (void) compress_or_empty(*earlier, QXLZ_strategy_always);
        const auto again = compress_or_empty(probe, nullptr);
        EXPECT_EQ(again, first) << "after an input of " << earlier->size() << " bytes";
        EXPECT_EQ(decompress(again), probe);
    }
}

TEST_F(Qxlz, FirstSuccessByIsTheOutputSizeWithoutAMatch)
{
    // Eight distinct literals make 9 bytes of output (control byte included); the ninth item matches.
    std::string in;
    for (int i = 0; i < 13; i++)
        in += "abcdefgh";
    LzStrategy s = *QXLZ_strategy_always;
    s.first_success_by = 9;
    EXPECT_TRUE(compress_or_empty(in, &s).empty());
    s.first_success_by = 10;
    auto c = compress_or_empty(in, &s);
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(decompress(c), in);
}

TEST_F(Qxlz, HistoryReachesBack4094BytesNot4095)
{
    std::mt19937 rng(9);
    for (int distance : {4094, 4095}) {
        std::string block(distance, '\0');
        for (char &ch : block)
            ch = (char) ('a' + rng() % 26);
        // Random letters cost a literal each (9/8 of the input): only the repeat, found, saves enough.
        std::string in = block + block.substr(0, 2000);
        auto c = compress_or_empty(in, QXLZ_strategy_always);
        EXPECT_EQ(!c.empty(), distance == 4094) << distance;
        if (!c.empty()) {
            EXPECT_EQ(decompress(c), in);
        }
    }
}

TEST_F(Qxlz, BytesHashAsSignedValues)
{
    // An earlier copy of the four bytes, entered on the list the signed hash picks.
    const char data[] = "\xff\xfe\x80\x90" "\xff\xfe\x80\x90";
    const char *end = data + 8;
    for (int list : {528, 1296}) {
        std::vector<QxlzHistEntry *> heads(QXLZ_HISTORY_LISTS, nullptr);
        QxlzHistEntry e{nullptr, nullptr, list, data};
        heads[list] = &e;
        int len = 0, off = 0;
        bool found = qxlz_find_match(heads.data(), data + 4, end, &len, &off, 128, 10);
        EXPECT_EQ(found, list == 528) << list;
        if (found) {
            EXPECT_EQ(len, 4);
            EXPECT_EQ(off, 4);
        }
    }
}

TEST_F(Qxlz, FindMatchPrefersTheMostRecentOfEqualLengths)
{
    const char data[] = "abcXabcYabc";
    std::vector<QxlzHistEntry *> heads(QXLZ_HISTORY_LISTS, nullptr);
    // "abc" at 4 (newer, head) and at 0 (older); the search from 8 sees both.
    QxlzHistEntry older{nullptr, nullptr, 0, data};
    QxlzHistEntry newer{&older, nullptr, 0, data + 4};
    older.prev = &newer;
    int list = -1;
    // Find the list by probing: enter the pair on every list is wasteful; compute through a one-entry probe.
    for (int i = 0; i < QXLZ_HISTORY_LISTS && list < 0; i++) {
        heads[i] = &newer;
        int len, off;
        if (qxlz_find_match(heads.data(), data + 8, data + 11, &len, &off, 128, 10))
            list = i;
        heads[i] = nullptr;
    }
    ASSERT_GE(list, 0);
    heads[list] = &newer;
    int len = 0, off = 0;
    ASSERT_TRUE(qxlz_find_match(heads.data(), data + 8, data + 11, &len, &off, 128, 10));
    EXPECT_EQ(len, 3);
    EXPECT_EQ(off, 4);
}

// A buffer whose last byte is followed by an inaccessible page, so reading
// or writing one byte past it faults.
class GuardedBuffer {
  public:
    explicit GuardedBuffer(size_t size) : size_(size)
    {
        page_ = (size_t) sysconf(_SC_PAGESIZE);
        span_ = (size + page_ - 1) / page_ * page_ + page_;
        base_ = (char *) mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(base_, MAP_FAILED);
        mprotect(base_ + span_ - page_, page_, PROT_NONE);
    }
    ~GuardedBuffer() { munmap(base_, span_); }
    char *data() const { return base_ + span_ - page_ - size_; }

  private:
    size_t size_, page_, span_;
    char *base_;
};

// Decompresses a stream placed flush against a guard page into a
// destination of exactly its raw size, also flush against one; true when
// it decoded, false when it was refused as corrupt.
bool guarded_decompress(const std::vector<char> &stream, std::string *out = nullptr)
{
    GuardedBuffer src(stream.size());
    memcpy(src.data(), stream.data(), stream.size());
    int32 raw;
    memcpy(&raw, stream.data() + offsetof(QxlzHeader, rawsize), sizeof(raw));
    GuardedBuffer dst(raw > 0 ? (size_t) raw : 1);
    char *dest = raw > 0 ? dst.data() : dst.data() + 1;
    auto err = catch_error([&] { qxlz_decompress((const QxlzHeader *) src.data(), dest); });
    if (err) {
        EXPECT_EQ(err->sqlstate_text(), "XX000");
        EXPECT_EQ(err->message, "compressed data is corrupt");
        return false;
    }
    if (out)
        out->assign(dest, (size_t) raw);
    return true;
}

std::vector<char> make_stream(int32 rawsize, std::initializer_list<int> items)
{
    std::vector<char> s(sizeof(QxlzHeader));
    for (int b : items)
        s.push_back((char) b);
    SET_VARSIZE_COMPRESSED(s.data(), (uint32) s.size());
    ((QxlzHeader *) s.data())->rawsize = rawsize;
    return s;
}

TEST_F(Qxlz, CorruptStreamsAreRefused)
{
    std::string out;
    // A literal 'a' then a tag of length 3 at offset 1: "aaaa".
    ASSERT_TRUE(guarded_decompress(make_stream(4, {0x02, 'a', 0x00, 0x01}), &out));
    EXPECT_EQ(out, "aaaa");

    EXPECT_FALSE(guarded_decompress(make_stream(3, {0x02, 'a', 0x00, 0x01})));  // tag writes past raw size
    EXPECT_FALSE(guarded_decompress(make_stream(5, {0x02, 'a', 0x00, 0x01})));  // ends short of raw size
    EXPECT_FALSE(guarded_decompress(make_stream(4, {0x02, 'a', 0x00, 0x01, 0x00})));  // trailing byte
    EXPECT_FALSE(guarded_decompress(make_stream(4, {0x02, 'a', 0x00})));        // tag cut after one byte
    EXPECT_FALSE(guarded_decompress(make_stream(30, {0x02, 'a', 0x0F, 0x01})));  // long tag without its third byte
    EXPECT_FALSE(guarded_decompress(make_stream(4, {0x02, 'a', 0x00, 0x02})));  // offset before the output's start
    EXPECT_FALSE(guarded_decompress(make_stream(4, {0x01, 0x00, 0x01})));       // back-reference with no output yet
    EXPECT_FALSE(guarded_decompress(make_stream(4, {0x02, 'a', 0x00, 0x00})));  // offset 0
    EXPECT_FALSE(guarded_decompress(make_stream(-1, {0x00})));                  // negative raw size
    std::vector<char> short_header(sizeof(QxlzHeader));
    SET_VARSIZE_COMPRESSED(short_header.data(), 6);
    EXPECT_FALSE(guarded_decompress(short_header));
    ASSERT_TRUE(guarded_decompress(make_stream(0, {}), &out));
    EXPECT_EQ(out, "");
}

TEST_F(Qxlz, MatchesStopAtTheInputEnd)
{
    // The bytes after the input continue the repetition: a match must not run into them.
    std::string buffer;
    for (int i = 0; i < 20; i++)
        buffer += "abcdefgh";
    for (size_t len : {40u, 43u, 64u}) {
        std::string in = buffer.substr(0, len);
        std::vector<char> out((size_t) QXLZ_MAX_OUTPUT((int32) len));
        ASSERT_TRUE(qxlz_compress(buffer.data(), (int32) len, (QxlzHeader *) out.data(), QXLZ_strategy_always));
        out.resize(VARSIZE(out.data()));
        EXPECT_EQ(QXLZ_RAW_SIZE(out.data()), (int32) len);
        std::string back;
        ASSERT_TRUE(guarded_decompress(out, &back)) << len;
        EXPECT_EQ(back, in);
    }
}

TEST_F(Qxlz, MutatedStreamsNeverEscapeTheirBuffers)
{
    std::mt19937 rng(17);
    std::string in = text_sample(3000) + std::string(500, ' ') + text_sample(700);
    auto valid = compress_or_empty(in, nullptr);
    ASSERT_FALSE(valid.empty());
    std::string out;
    ASSERT_TRUE(guarded_decompress(valid, &out));
    EXPECT_EQ(out, in);

    int refused = 0;
    for (int round = 0; round < 3000; round++) {
        std::vector<char> s = valid;
        switch (rng() % 4) {
        case 0: /* flip bytes of the stream */
            for (int k = 0; k < 1 + (int) (rng() % 4); k++)
                s[sizeof(QxlzHeader) + rng() % (s.size() - sizeof(QxlzHeader))] ^= (char) (1 + rng() % 255);
            break;
        case 1: /* truncate it */
            s.resize(sizeof(QxlzHeader) + rng() % (s.size() - sizeof(QxlzHeader)));
            SET_VARSIZE_COMPRESSED(s.data(), (uint32) s.size());
            break;
        case 2: /* claim another raw size */
            ((QxlzHeader *) s.data())->rawsize = (int32) (rng() % (in.size() * 2));
            break;
        default: /* random bytes after a valid header */
            for (size_t k = sizeof(QxlzHeader); k < s.size(); k++)
                s[k] = (char) rng();
            break;
        }
        if (!guarded_decompress(s))
            refused++;
    }
    EXPECT_GT(refused, 2000);
}

} // namespace
