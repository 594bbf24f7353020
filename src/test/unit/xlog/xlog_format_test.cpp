// The WAL byte layout: the checksum, position arithmetic, segment numbering
// and the file names in qx_xlog.
#include "corvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "port/crc32_fold.h"
#include "utils/guc.h"
#include "utils/qx_crc.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

extern int NBuffers;
extern int XLOGbuffers;

namespace {

TEST(WalChecksum, KnownValues)
{
    EXPECT_EQ(qx_crc32("", 0), 0u);
    EXPECT_EQ(qx_crc32("abc", 3), 0x01DB4402u);
    // The common right-shifting CRC-32 of "abc"; ours must differ from it.
    EXPECT_NE(qx_crc32("abc", 3), 0x352441C2u);
    EXPECT_EQ(qx_crc32_table[1], 0x77073096u);
    EXPECT_EQ(qx_crc32_table[255], 0x2D02EF8Du);
}

TEST(WalChecksum, PiecewiseEqualsWhole)
{
    const char text[] = "the quick brown fox jumps over the lazy dog";
    Size n = strlen(text);
    uint32 whole = qx_crc32(text, n);
    for (Size cut = 0; cut <= n; cut++) {
        uint32 c = qx_crc32_update(QX_CRC32_INIT, text, cut);
        c = qx_crc32_update(c, text + cut, n - cut);
        EXPECT_EQ(qx_crc32_final(c), whole) << cut;
    }
    // One changed bit changes the checksum.
    std::string other(text);
    other[10] ^= 0x01;
    EXPECT_NE(qx_crc32(other.data(), n), whole);
}

// The checksum is defined byte by byte; the fast path takes eight at a time.
// Every length around the eight-byte rounds, at every start alignment, cut
// anywhere, over bytes of every value, gives the byte-by-byte register.
TEST(WalChecksum, EightByteRoundsMatchTheByteByByteDefinition)
{
    auto bytewise = [](uint32 crc, const unsigned char *p, Size len) {
        for (Size i = 0; i < len; i++)
            crc = qx_crc32_table[((crc >> 24) ^ p[i]) & 0xFF] ^ (crc << 8);
        return crc;
    };
    std::vector<unsigned char> bytes(8192 + 64);
    uint32 x = 12345;
    for (unsigned char &b : bytes) {
        x = x * 1103515245u + 12345u;
        b = (unsigned char) (x >> 16);
    }
    for (Size start = 0; start < 8; start++)
        for (Size len = 0; len <= 40; len++)
            ASSERT_EQ(qx_crc32_update(QX_CRC32_INIT, bytes.data() + start, len),
                      bytewise(QX_CRC32_INIT, bytes.data() + start, len))
                << "start " << start << " length " << len;
    // A page-sized range, fed whole and in two pieces cut at each place of an eight-byte round.
    uint32 page = bytewise(QX_CRC32_INIT, bytes.data() + 3, 8192);
    EXPECT_EQ(qx_crc32_update(QX_CRC32_INIT, bytes.data() + 3, 8192), page);
    for (Size cut = 4090; cut <= 4106; cut++) {
        uint32 c = qx_crc32_update(QX_CRC32_INIT, bytes.data() + 3, cut);
        EXPECT_EQ(qx_crc32_update(c, bytes.data() + 3 + cut, 8192 - cut), page) << cut;
    }
    // Every byte value in every position of a round, from a register with every bit in play.
    for (int pos = 0; pos < 8; pos++)
        for (int v = 0; v < 256; v++) {
            unsigned char round[8] = {0x5A, 0xA5, 0x3C, 0xC3, 0x0F, 0xF0, 0x99, 0x66};
            round[pos] = (unsigned char) v;
            ASSERT_EQ(qx_crc32_update(0x89ABCDEFu, round, 8), bytewise(0x89ABCDEFu, round, 8))
                << "position " << pos << " value " << v;
        }
}

// Long ranges run as parallel chains joined afterwards, short ones in rounds
// of sixteen bytes, ranges from 40 bytes on through the one-pass carry-less
// path and from 256 on through the lane folding where the processor has
// them. Every length from 0 to 400 (each side of every threshold, block and
// round size: 40, 96, 128, 192, 256, 384), each side of later 128-byte
// blocks, page-sized and long odd ranges, at every start alignment to 64,
// from several registers, fed whole, cut at random places and cut in two at
// every place, give exactly the byte-by-byte register.
using Update = uint32 (*)(uint32, const unsigned char *, Size);

uint32 bytewise_register(uint32 crc, const unsigned char *p, Size len)
{
    for (Size i = 0; i < len; i++)
        crc = qx_crc_detail::step(crc, p[i]);
    return crc;
}

void expect_bytewise_results(Update update)
{
    std::vector<unsigned char> bytes(65536 + 333 + 64);
    uint32 x = 987654321;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (unsigned char &b : bytes)
        b = (unsigned char) next();
    std::vector<Size> lengths;
    for (Size len = 0; len <= 400; len++)
        lengths.push_back(len);
    for (Size len : {511, 512, 513, 639, 640, 641, 1023, 1024, 1025})
        lengths.push_back(len);
    for (Size len = 8191; len <= 8216; len++)
        lengths.push_back(len);
    lengths.push_back(65536 + 333);
    const uint32 registers[] = {QX_CRC32_INIT, 0, 0x89ABCDEFu};
    for (Size len : lengths)
        for (Size start = 0; start < 64; start++) {
            const unsigned char *p = bytes.data() + start;
            for (uint32 reg : registers) {
                uint32 want = bytewise_register(reg, p, len);
                ASSERT_EQ(update(reg, p, len), want) << "start " << start << " length " << len;
                // The same range in up to four pieces cut at random places.
                Size cuts[3] = {len == 0 ? 0 : next() % (len + 1), len == 0 ? 0 : next() % (len + 1),
                                len == 0 ? 0 : next() % (len + 1)};
                std::sort(std::begin(cuts), std::end(cuts));
                uint32 c = reg;
                Size at = 0;
                for (Size cut : cuts) {
                    c = update(c, p + at, cut - at);
                    at = cut;
                }
                c = update(c, p + at, len - at);
                ASSERT_EQ(c, want) << "start " << start << " length " << len << " cuts " << cuts[0] << " "
                                   << cuts[1] << " " << cuts[2];
            }
        }
    // A range fed as two pieces cut at every place: each piece of every length, on each side of every threshold.
    {
        const unsigned char *p = bytes.data() + 5;
        const Size len = 700;
        uint32 want = bytewise_register(0x89ABCDEFu, p, len);
        for (Size cut = 0; cut <= len; cut++)
            ASSERT_EQ(update(update(0x89ABCDEFu, p, cut), p + cut, len - cut), want) << "cut " << cut;
    }
    // Ranges that end exactly where their allocation does: no path reads past the last byte.
    for (Size len : {39, 40, 100, 255, 256, 257, 300, 383, 384, 385, 8192, 8193}) {
        std::vector<unsigned char> exact(bytes.begin(), bytes.begin() + std::ptrdiff_t(len));
        ASSERT_EQ(update(QX_CRC32_INIT, exact.data(), len), bytewise_register(QX_CRC32_INIT, exact.data(), len))
            << len;
    }
    // Ranges that start right after an unreadable page: no path reads before the first byte either.
    {
        long page = sysconf(_SC_PAGESIZE);
        void *area = mmap(nullptr, Size(3 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(area, MAP_FAILED);
        unsigned char *guarded = static_cast<unsigned char *>(area) + page;
        ASSERT_EQ(mprotect(area, Size(page), PROT_NONE), 0);
        memcpy(guarded, bytes.data(), Size(page));
        for (Size len : {1, 15, 16, 17, 39, 40, 63, 64, 65, 100, 128, 129, 200, 255, 256, 300, 384})
            EXPECT_EQ(update(0x01234567u, guarded, len), bytewise_register(0x01234567u, guarded, len)) << len;
        munmap(area, Size(3 * page));
    }
    // A single flipped bit anywhere in a long range changes the checksum, in every bit lane.
    uint32 whole = update(QX_CRC32_INIT, bytes.data(), 8192);
    for (Size at : {0, 3, 4, 63, 64, 127, 128, 191, 192, 8064, 8191})
        for (int bit = 0; bit < 8; bit++) {
            bytes[at] ^= (unsigned char) (1 << bit);
            EXPECT_NE(update(QX_CRC32_INIT, bytes.data(), 8192), whole) << at << " bit " << bit;
            bytes[at] ^= (unsigned char) (1 << bit);
        }
}

uint32 through_update(uint32 crc, const unsigned char *p, Size len)
{
    return qx_crc32_update(crc, p, len);
}

/* Leaves the carry-less path on, as the rest of the program has it, whatever the test did. */
struct FoldingOff {
    FoldingOff() { qx_crc_detail::set_folding(false); }
    ~FoldingOff() { qx_crc_detail::set_folding(true); }
};

TEST(WalChecksum, ParallelChainsMatchTheByteByByteDefinition)
{
    expect_bytewise_results(through_update);
}

TEST(WalChecksum, TablesAloneMatchTheByteByByteDefinition)
{
    FoldingOff off;
    expect_bytewise_results(through_update);
}

TEST(WalChecksum, LaneFoldingMatchesTheByteByByteDefinition)
{
    if (!qx_crc_detail::folding_supported())
        GTEST_SKIP() << "no carry-less folding on this processor";
    expect_bytewise_results(qx_crc_detail::update_folded);
}

// The folding constants are Z^128 and Z^192 modulo the characteristic
// polynomial of Z, the step by one zero byte: applied to any register as
// polynomials in Z they give what 128 and 192 zero bytes give.
TEST(WalChecksum, FoldingConstantsAreZeroBytePowers)
{
    auto as_polynomial_in_z = [](qx_crc_detail::Poly poly, uint32 reg) {
        uint32 sum = 0;
        for (int i = 0; i < 64; i++) {
            if ((poly >> i) & 1)
                sum ^= reg;
            reg = qx_crc_detail::step(reg, 0);
        }
        return sum;
    };
    const unsigned char zeros[192] = {};
    for (uint32 reg : {1u, 0x80000000u, 0x89ABCDEFu, QX_CRC32_INIT}) {
        EXPECT_EQ(as_polynomial_in_z(qx_crc_detail::fold_lo, reg), bytewise_register(reg, zeros, 128)) << reg;
        EXPECT_EQ(as_polynomial_in_z(qx_crc_detail::fold_hi, reg), bytewise_register(reg, zeros, 192)) << reg;
        EXPECT_EQ(as_polynomial_in_z(qx_crc_detail::fold_64, reg), bytewise_register(reg, zeros, 64)) << reg;
        EXPECT_EQ(as_polynomial_in_z(qx_crc_detail::lane_poly, reg), 0u) << reg;
    }
    EXPECT_LT(qx_crc_detail::fold_lo, qx_crc_detail::Poly(1) << 32);
    EXPECT_LT(qx_crc_detail::fold_hi, qx_crc_detail::Poly(1) << 32);
    EXPECT_LT(qx_crc_detail::fold_64, qx_crc_detail::Poly(1) << 32);
}

// Every path a processor may take, the one a processor without AVX-512 takes
// (PCLMULQDQ folding for long ranges, the tables below) included, run through
// the ordinary entry point on each processor that has it.
class WalChecksumPath : public ::testing::TestWithParam<qx_crc_detail::FoldPath> {
protected:
    /* The rest of the program keeps the best path, whatever the test chose. */
    void TearDown() override { qx_crc_detail::set_folding(true); }
};

TEST_P(WalChecksumPath, MatchesTheByteByByteDefinition)
{
    if (!qx_crc_detail::fold_path_supported(GetParam()))
        GTEST_SKIP() << "this processor lacks the path";
    ASSERT_TRUE(qx_crc_detail::set_fold_path(GetParam()));
    expect_bytewise_results(through_update);
}

INSTANTIATE_TEST_SUITE_P(EveryPath, WalChecksumPath,
                         ::testing::Values(qx_crc_detail::FoldPath::Tables, qx_crc_detail::FoldPath::Pclmul,
                                           qx_crc_detail::FoldPath::Avx2, qx_crc_detail::FoldPath::Avx512),
                         [](const ::testing::TestParamInfo<qx_crc_detail::FoldPath> &info) {
                             switch (info.param) {
                             case qx_crc_detail::FoldPath::Tables:
                                 return std::string("Tables");
                             case qx_crc_detail::FoldPath::Pclmul:
                                 return std::string("Pclmul");
                             case qx_crc_detail::FoldPath::Avx2:
                                 return std::string("Avx2");
                             case qx_crc_detail::FoldPath::Avx512:
                                 return std::string("Avx512");
                             }
                             return std::string("Unknown");
                         });

// The PCLMULQDQ folding called directly, from 128 bytes on (below that, and
// where the processor lacks it, the tables), its lanes taken apart 128 and
// 256 bits at a time.
TEST(WalChecksum, PclmulFoldingMatchesTheByteByByteDefinition)
{
    if (!qx_crc_detail::fold_path_supported(qx_crc_detail::FoldPath::Pclmul))
        GTEST_SKIP() << "no PCLMULQDQ on this processor";
    expect_bytewise_results(qx_crc_detail::update_folded_pclmul);
}

TEST(WalChecksum, PclmulFoldingWithAvx2MatchesTheByteByByteDefinition)
{
    if (!qx_crc_detail::fold_path_supported(qx_crc_detail::FoldPath::Avx2))
        GTEST_SKIP() << "no PCLMULQDQ with AVX2 on this processor";
    expect_bytewise_results(qx_crc_detail::update_folded_avx2);
}

// Each path the processor has is the one the entry points take once it is
// set, the best of them is the default, and the tables are what is left
// with the carry-less paths off.
TEST(WalChecksum, TheChosenPathIsTheOneTaken)
{
    using qx_crc_detail::FoldPath;
    FoldPath best = FoldPath::Tables;
    for (FoldPath path : {FoldPath::Tables, FoldPath::Pclmul, FoldPath::Avx2, FoldPath::Avx512}) {
        if (!qx_crc_detail::fold_path_supported(path))
            continue;
        best = path;
        ASSERT_TRUE(qx_crc_detail::set_fold_path(path));
        EXPECT_EQ(int(qx_crc_detail::active_fold_path()), int(path));
    }
    qx_crc_detail::set_folding(false);
    EXPECT_EQ(int(qx_crc_detail::active_fold_path()), int(FoldPath::Tables));
    qx_crc_detail::set_folding(true);
    EXPECT_EQ(int(qx_crc_detail::active_fold_path()), int(best));
}

TEST(WalChecksum, APathTheProcessorLacksIsRefused)
{
    for (auto path : {qx_crc_detail::FoldPath::Pclmul, qx_crc_detail::FoldPath::Avx2, qx_crc_detail::FoldPath::Avx512})
        if (!qx_crc_detail::fold_path_supported(path)) {
            EXPECT_FALSE(qx_crc_detail::set_fold_path(path));
        }
    EXPECT_TRUE(qx_crc_detail::fold_path_supported(qx_crc_detail::FoldPath::Tables));
    // The best path is back, whatever was refused.
    qx_crc_detail::set_folding(true);
    unsigned char page[512];
    for (Size i = 0; i < sizeof(page); i++)
        page[i] = (unsigned char) (i * 7 + 3);
    EXPECT_EQ(qx_crc32_update(QX_CRC32_INIT, page, sizeof(page)), bytewise_register(QX_CRC32_INIT, page, sizeof(page)));
}

// The carry-less paths' constants, rebuilt here by plain polynomial
// arithmetic (a bitwise carry-less product and long division, with c the
// polynomial the code derives, checked above to annihilate Z) and compared
// with the tables the code uses, on every processor, whether or not it can
// run those paths.
using Poly = qx_crc_detail::Poly;
using Wide = unsigned __int128;

Wide carryless_product(Poly a, Poly b)
{
    Wide r = 0;
    for (int i = 0; i < 64; i++)
        if ((b >> i) & 1)
            r ^= Wide(a) << i;
    return r;
}

int degree(Wide v)
{
    int d = -1;
    for (int i = 0; i < 128; i++)
        if ((v >> i) & 1)
            d = i;
    return d;
}

Poly remainder(Wide v, Poly c)
{
    int dc = degree(c);
    for (int d = degree(v); d >= dc; d = degree(v))
        v ^= Wide(c) << (d - dc);
    return Poly(v);
}

/* x^n modulo c, by squaring. */
Poly power_mod(int n, Poly c)
{
    Poly result = 1;
    Poly square = 2;
    for (; n > 0; n >>= 1) {
        if (n & 1)
            result = remainder(carryless_product(result, square), c);
        square = remainder(carryless_product(square, square), c);
    }
    return result;
}

/* The register q(Z) 1: the polynomial's terms as zero-byte steps of the register 1. */
uint32 register_of(Poly q)
{
    uint32 reg = 1;
    uint32 sum = 0;
    for (int i = 0; i < 64; i++) {
        if ((q >> i) & 1)
            sum ^= reg;
        reg = qx_crc_detail::step(reg, 0);
    }
    return sum;
}

TEST(WalChecksum, CarrylessConstantsMatchPlainPolynomialArithmetic)
{
    const Poly c = qx_crc_detail::lane_poly;
    ASSERT_EQ(degree(c), 32);
    const qx_crc_detail::MidConstants &k = qx_crc_detail::kMid;
    EXPECT_EQ(qx_crc_detail::fold_64, power_mod(64, c));
    EXPECT_EQ(qx_crc_detail::fold_lo, power_mod(128, c));
    EXPECT_EQ(qx_crc_detail::fold_hi, power_mod(192, c));
    for (int n = 0; n <= int(qx_crc_detail::kFoldMin); n++)
        ASSERT_EQ(k.power[n], power_mod(n, c)) << "x^" << n;
    // phi[j][b] is the polynomial below x^32 that gives the register b << 8j; from_phi the way back.
    for (int j = 0; j < 4; j++)
        for (uint32 b = 0; b < 256; b++) {
            ASSERT_LT(Poly(k.phi[j][b]), Poly(1) << 32);
            ASSERT_EQ(register_of(k.phi[j][b]), b << (8 * j)) << "phi byte " << j << " value " << b;
            ASSERT_EQ(k.from_phi[j][b], register_of(Poly(b) << (8 * j))) << "from_phi byte " << j << " value " << b;
        }
    // weight[d][t] is x^(1 + 64 d) g_t, g_t giving the register with bit t of its top byte set.
    for (int d = 0; d < 4; d++)
        for (int t = 0; t < 8; t++) {
            uint32 top_bit = 1u << (24 + t);
            ASSERT_LT(k.weight[d][t], Poly(1) << 32);
            unsigned char zeros[1 + 64 * 3] = {};
            EXPECT_EQ(register_of(k.weight[d][t]), bytewise_register(top_bit, zeros, Size(1 + 64 * d)))
                << "weight " << d << " lane " << t;
        }
    // barrett is the quotient of x^64 by c: below x^33, and x^64 minus barrett c below x^32.
    EXPECT_LT(k.barrett, Poly(1) << 33);
    EXPECT_LT(degree((Wide(1) << 64) ^ carryless_product(k.barrett, c)), 32);
}

TEST(WalPosition, CompareAndCarry)
{
    XLogRecPtr a{1, 0xFEFFFFF0u};
    XLogRecPtr b{2, 0};
    EXPECT_TRUE(XLByteLT(a, b));
    EXPECT_FALSE(XLByteLT(b, a));
    EXPECT_FALSE(XLByteLT(a, a));
    EXPECT_TRUE(XLByteLE(a, a));
    EXPECT_TRUE(XLByteLT(XLogRecPtr{1, 5}, XLogRecPtr{1, 6}));
    EXPECT_FALSE(XLByteLT(XLogRecPtr{2, 5}, XLogRecPtr{1, 6}));

    // The page after the last page of log id N is (N+1)/0.
    XLogRecPtr last{3, XLogFileSize - XLOG_BLCKSZ};
    XLogRecPtr next = XLogRecPtrAdvance(last, XLOG_BLCKSZ);
    EXPECT_TRUE(XLByteEQ(next, (XLogRecPtr{4, 0})));
    XLogRecPtr before = XLogRecPtrAdvance(last, XLOG_BLCKSZ - 1);
    EXPECT_TRUE(XLByteEQ(before, (XLogRecPtr{3, XLogFileSize - 1})));
    EXPECT_TRUE(XLByteEQ(XLogRecPtrRetreat(next, XLOG_BLCKSZ), last));
    EXPECT_TRUE(XLByteEQ(XLogRecPtrRetreat(XLogRecPtr{4, 10}, 10), (XLogRecPtr{4, 0})));
    EXPECT_TRUE(XLByteEQ(XLogRecPtrRetreat(XLogRecPtr{4, 10}, 11), (XLogRecPtr{3, XLogFileSize - 1})));

    // Only the offset says whether a recovery position is set.
    EXPECT_TRUE(XLogRecPtrIsInvalid(XLogRecPtr{7, 0}));
    EXPECT_FALSE(XLogRecPtrIsInvalid(XLogRecPtr{0, 1}));
}

TEST(WalSegments, NumberingWrapsAt255)
{
    EXPECT_EQ(XLByteToSeg(XLogRecPtr{0, 0x1000020}), 1u);
    EXPECT_EQ(XLByteToSeg(XLogRecPtr{0, 0xFEFFFFFF}), 254u);
    EXPECT_EQ(XLByteToSeg(XLogRecPtr{0, 0xFFFFFF}), 0u);
    EXPECT_EQ(XLByteToPrevSeg(XLogRecPtr{0, 0x1000000}), 0u);
    EXPECT_EQ(XLByteToPrevSeg(XLogRecPtr{0, 0x1000001}), 1u);

    XLogSegNo n = NextLogSeg({5, 253});
    EXPECT_EQ(n.log, 5u);
    EXPECT_EQ(n.seg, 254u);
    n = NextLogSeg({5, 254});
    EXPECT_EQ(n.log, 6u);
    EXPECT_EQ(n.seg, 0u);
    XLogSegNo p = PrevLogSeg({6, 0});
    EXPECT_EQ(p.log, 5u);
    EXPECT_EQ(p.seg, 254u);
    p = PrevLogSeg({6, 1});
    EXPECT_EQ(p.log, 6u);
    EXPECT_EQ(p.seg, 0u);
}

TEST(WalSegments, FileNames)
{
    char buf[MAXQXPATH];
    XLogFileName(buf, 1, 0, 1);
    EXPECT_STREQ(buf, "000000010000000000000001");
    XLogFileName(buf, 0xABCDEF01u, 0x10, 0xFE);
    EXPECT_STREQ(buf, "ABCDEF0100000010000000FE");
    XLogFilePath(buf, 1, 2, 3);
    EXPECT_STREQ(buf, "qx_xlog/000000010000000200000003");
    TLHistoryFileName(buf, 0x2A);
    EXPECT_STREQ(buf, "0000002A.history");
    StatusFilePath(buf, "000000010000000000000001", ".ready");
    EXPECT_STREQ(buf, "qx_xlog/archive_status/000000010000000000000001.ready");
    BackupHistoryFileName(buf, 1, XLogRecPtr{0, 0x2000020});
    EXPECT_STREQ(buf, "000000010000000000000002.00000020.backup");

    TimeLineID tli = 0;
    uint32 log = 0, seg = 0;
    ASSERT_TRUE(XLogFromFileName("ABCDEF0100000010000000FE", &tli, &log, &seg));
    EXPECT_EQ(tli, 0xABCDEF01u);
    EXPECT_EQ(log, 0x10u);
    EXPECT_EQ(seg, 0xFEu);

    struct {
        const char *name;
        bool ok;
    } cases[] = {
        {"000000010000000000000001", true},
        {"0123456789ABCDEF01234567", true}, // every digit
        {"00000001000000000000000", false},   // 23 characters
        {"0000000100000000000000010", false}, // 25 characters
        {"00000001000000000000000a", false},  // lower case
        {"00000001000000000000000G", false},
        {"000000010000000000000001.partial", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsXLogFileName(c.name), c.ok) << c.name;
    EXPECT_FALSE(XLogFromFileName("00000001.history", &tli, &log, &seg));
}

// The archive's other names, as the standby's restore command and the archive
// clean-up read them; either side of each limit.
TEST(WalFileNames, HistoryAndBackupHistoryNames)
{
    struct {
        const char *name;
        bool history;
        bool backup;
    } cases[] = {
        {"0000002A.history", true, false},
        {"ABCDEF01.history", true, false},
        {"0000002a.history", false, false},  // lower case
        {"0000002.history", false, false},   // 7 digits
        {"000000002A.history", false, false}, // 10 digits
        {"0000002A.historyx", false, false},
        {"0000002A.histor", false, false},
        {"000000010000000000000010.00000020.backup", false, true},
        {"0123456789ABCDEF01234567.89ABCDEF.backup", false, true},
        {"00000001000000000000001.000000020.backup", false, false}, // 23 digits before the dot
        {"000000010000000000000010.0000020.backupx", false, false}, // 7 offset digits
        {"000000010000000000000010.00000020.backuq", false, false},
        {"000000010000000000000010x00000020.backup", false, false},
        {"00000001000000000000001a.00000020.backup", false, false}, // lower case
        {"000000010000000000000010.0000002a.backup", false, false},
        {"000000010000000000000010.00000020.backup0", false, false}, // 41 characters
        {"000000010000000000000010", false, false},
        {"", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsTLHistoryFileName(c.name), c.history) << c.name;
        EXPECT_EQ(IsBackupHistoryFileName(c.name), c.backup) << c.name;
    }
}

// A backup history name gives its segment: the numbers are read, so either
// case of hexadecimal digit is taken and the segment comes out in upper case.
TEST(WalFileNames, TheSegmentOfABackupHistoryName)
{
    struct {
        const char *name;
        const char *segment; // null: refused
    } cases[] = {
        {"000000010000000000000010.00000020.backup", "000000010000000000000010"},
        {"0000000100000000000000ab.00000020.backup", "0000000100000000000000AB"},
        {"FFFFFFFF00000002000000FE.FFFFFFFF.backup", "FFFFFFFF00000002000000FE"},
        {"000000010000000000000010.00000020.backuq", nullptr},
        {"000000010000000000000010.00000020.backups", nullptr},        // 41 characters
        {"00000001000000000000001.00000020.backup", nullptr},          // 39 characters
        {"000000010000000000000010.00000020.Backup", nullptr},
        {"000000010000000000000010-00000020.backup", nullptr},
        {"000000010000000000000010", nullptr},
    };
    for (const auto &c : cases) {
        char segment[25];
        strcpy(segment, "untouched");
        bool ok = BackupHistoryFileSegment(c.name, segment, sizeof(segment));
        EXPECT_EQ(ok, c.segment != nullptr) << c.name;
        EXPECT_STREQ(segment, c.segment != nullptr ? c.segment : "untouched") << c.name;
    }
}

// Older segments go whatever their timeline; the limit itself and later ones stay.
TEST(WalFileNames, SegmentOrderIgnoresTheTimeline)
{
    const char *limit = "000000020000000100000010";
    EXPECT_TRUE(XLogSegmentPrecedes("00000002000000010000000F", limit));
    EXPECT_TRUE(XLogSegmentPrecedes("00000009000000010000000F", limit));
    EXPECT_TRUE(XLogSegmentPrecedes("0000000100000000000000FE", limit));
    EXPECT_FALSE(XLogSegmentPrecedes("000000020000000100000010", limit));
    EXPECT_FALSE(XLogSegmentPrecedes("000000010000000100000010", limit));
    EXPECT_FALSE(XLogSegmentPrecedes("000000020000000100000011", limit));
    EXPECT_FALSE(XLogSegmentPrecedes("000000010000000200000000", limit));
}

TEST(WalRecord, SizesAndBits)
{
    EXPECT_EQ(BackupBlockSize(0), 24u + 8192u);
    EXPECT_EQ(BackupBlockSize(1000), 24u + 8192u - 1000u);
    EXPECT_EQ(XLR_SET_BKP_BLOCK(0), 0x08);
    EXPECT_EQ(XLR_SET_BKP_BLOCK(3), 0x01);
    WalPageHeader shortHdr{XLOG_PAGE_MAGIC, 0, 1, {0, 0x1002000}};
    WalPageHeader longHdr{XLOG_PAGE_MAGIC, WAL_PAGE_LONG_HEADER, 1, {0, 0x1000000}};
    EXPECT_EQ(XLogPageHeaderSize(&shortHdr), 16u);
    EXPECT_EQ(XLogPageHeaderSize(&longHdr), 32u);
}

struct BufCase {
    int nbuffers;
    int expect;
};

TEST(WalBuffers, AutomaticSize)
{
    int savedN = NBuffers, savedX = XLOGbuffers;
    const BufCase cases[] = {
        {16384, 512}, // 128 MB
        {128, 8},     // 1 MB
        {255, 8},
        {288, 9},
        {65536, 2048}, // 512 MB: exactly one segment
        {65568, 2048},
        {131072, 2048}, // 1 GB
    };
    for (const auto &c : cases) {
        NBuffers = c.nbuffers;
        EXPECT_EQ(XLOGChooseNumBuffers(), c.expect) << c.nbuffers;
    }
    NBuffers = 16384;
    XLOGbuffers = 0;
    int v = -1;
    EXPECT_TRUE(check_wal_buffers(&v, nullptr, GUC_SOURCE_DEFAULT));
    EXPECT_EQ(v, 512);
    v = 2;
    EXPECT_TRUE(check_wal_buffers(&v, nullptr, GUC_SOURCE_DEFAULT));
    EXPECT_EQ(v, 4);
    v = 5;
    EXPECT_TRUE(check_wal_buffers(&v, nullptr, GUC_SOURCE_DEFAULT));
    EXPECT_EQ(v, 5);
    NBuffers = savedN;
    XLOGbuffers = savedX;
}

} // namespace
