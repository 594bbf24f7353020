// Bit strings, inet/cidr, macaddr, uuid, txid_snapshot and tid: the rules
// only reachable below SQL (input with a declared length, binary receipt,
// epoch widening), the error codes of each refusal, and the address parsers
// and printers at their limits.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "lib/stringinfo.h"
#include "test_support.h"
#include "utils/fmgrprotos.h"
#include "utils/inet.h"
#include "utils/varbit.h"
#include "utils/xid.h"
#include "utils/array.h"
#include "utils/varlena.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Calls the type functions directly, without SQL, and compares results and errors with exact
// expected values. Small helpers wrap the calling convention: in3 and recv_bytes make a Datum from
// text or message bytes, and out_of and send_bytes turn one back into a string. Refusals are
// listed as tables of closures that expect_refusals runs one by one, checking both code and
// message. The address parsers and printers further down report through errno instead, so those
// tests read it right after the call.
class NetBits : public ::testing::Test {
  protected:
    // gtest builds a new fixture for each test, so this is set up before the body and torn down
    // after it. Datums made in one test must not be kept for another.
    ScratchContext scratch_;
};

std::string out_of(QxFunction out, Datum d) { return DatumGetCString(DirectFunctionCall1(out, d)); }

// Passes the modifier straight to the input function, which is how the declared length gets
// checked during input. -1 stands for a type without a length.
Datum in3(QxFunction in, const char *text, int32 typmod)
{
    return DirectFunctionCall3(in, CStringGetDatum(text), ObjectIdGetDatum(InvalidOid), Int32GetDatum(typmod));
}

// A receive call on the given message bytes (and modifier, for the bit types).
Datum recv_bytes(QxFunction recv, const std::string &bytes, int32 typmod = -1)
{
    // The message is built afresh for each call because receiving moves its cursor; a second read
    // of the same buffer would start where the first one stopped.
    StringInfoData buf;
    initStringInfo(&buf);
    appendBinaryStringInfo(&buf, bytes.data(), (int) bytes.size());
    return DirectFunctionCall3(recv, PointerGetDatum(&buf), ObjectIdGetDatum(InvalidOid), Int32GetDatum(typmod));
}

// Returns the payload without the varlena header, as a string with explicit length, so zero bytes
// survive the comparison.
std::string send_bytes(QxFunction send, Datum d)
{
    bytea *b = DatumGetByteaPP(DirectFunctionCall1(send, d));
    return std::string(VARDATA_ANY(b), VARSIZE_ANY_EXHDR(b));
}

// Most significant byte first, as in the messages: 11 becomes 00 00 00 0B. The braces build a
// string of exactly four characters, zeros included.
std::string be32(uint32 v) { return {(char) (v >> 24), (char) (v >> 16), (char) (v >> 8), (char) v}; }
// The high half goes first, so the eight bytes are in the same order as a single big-endian
// number.
std::string be64(uint64 v) { return be32((uint32) (v >> 32)) + be32((uint32) v); }

struct Refusal {
    const char *label;
    // Run later, inside expect_refusals, so whatever it captures by reference must still be alive
    // at that point.
    std::function<void()> call;
    const char *sqlstate;
    const char *message;
};

void expect_refusals(const std::vector<Refusal> &cases)
{
    for (const Refusal &c : cases) {
        auto err = catch_error(c.call);
        // Without an error there is nothing to dereference below, so this leaves the helper at
        // once. The remaining cases of the table are then not run, but the calling test goes on.
        ASSERT_TRUE(err.has_value()) << c.label;
        EXPECT_EQ(err->sqlstate_text(), c.sqlstate) << c.label << ": " << err->message;
        EXPECT_EQ(err->message, c.message) << c.label;
    }
}

// "B12" carries both defects: as bit(3) its two digits are reported as a wrong length, and only
// without a modifier does the bad digit 2 come to light.
TEST_F(NetBits, BitInputChecksTheDeclaredLengthBeforeTheDigits)
{
    expect_refusals({
        {"B12 as bit(3)", [] { in3(bit_in, "B12", 3); }, "22026", "bit string length 2 does not match type bit(3)"},
        {"empty as bit(3)", [] { in3(bit_in, "", 3); }, "22026", "bit string length 0 does not match type bit(3)"},
        {"1111 as bit(3)", [] { in3(bit_in, "1111", 3); }, "22026", "bit string length 4 does not match type bit(3)"},
        {"B12 unmodified", [] { in3(bit_in, "B12", -1); }, "22P02", "\"2\" is not a valid binary digit"},
        {"1111 as varbit(3)", [] { in3(varbit_in, "1111", 3); }, "22001", "bit string too long for type bit varying(3)"},
        {"X1 as varbit(3)", [] { in3(varbit_in, "X1", 3); }, "22001", "bit string too long for type bit varying(3)"},
        {"X1G", [] { in3(varbit_in, "X1G", -1); }, "22P02", "\"G\" is not a valid hexadecimal digit"},
    });
    // Exactly the declared length, and for varbit anything up to it.
    EXPECT_EQ(out_of(bit_out, in3(bit_in, "101", 3)), "101");
    EXPECT_EQ(out_of(varbit_out, in3(varbit_in, "111", 3)), "111");
    EXPECT_EQ(out_of(varbit_out, in3(varbit_in, "1", 3)), "1");
    // One hexadecimal digit counts as four bits, so "X1" just fits varbit(4), whereas varbit(3)
    // refuses it above.
    EXPECT_EQ(out_of(varbit_out, in3(varbit_in, "X1", 4)), "0001");
    // A modifier of 0 sets no limit: the two digits give eight bits and all are kept.
    EXPECT_EQ(out_of(varbit_out, in3(varbit_in, "x1f", 0)), "00011111");
}

TEST_F(NetBits, BitReceiptChecksCountLengthAndClearsPadBits)
{
    // Eleven bits, the sender's pad bits set: stored cleared, so equal to the text input.
    Datum got = recv_bytes(varbit_recv, be32(11) + std::string("\xAB\xFF", 2));
    EXPECT_EQ(out_of(varbit_out, got), "10101011111");
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(biteq, got, in3(varbit_in, "10101011111", -1))));
    // 0xFF comes back as 0xE0: eleven bits take all of the first byte and the top three of the
    // second, and the low five are zero.
    EXPECT_EQ(send_bytes(varbit_send, got), be32(11) + std::string("\xAB\xE0", 2));
    EXPECT_EQ(out_of(bit_out, recv_bytes(bit_recv, be32(3) + "\xA0", 3)), "101");
    // A count of zero needs no data bytes after it and gives an empty string, not an error.
    EXPECT_EQ(out_of(varbit_out, recv_bytes(varbit_recv, be32(0))), "");
    // The size of the largest count does not wrap around.
    EXPECT_EQ(VARBITTOTALLEN(INT32_MAX), 8 + 268435456);
    // Eight bytes come before the bits, and the bits round up to whole bytes: nine need two,
    // giving 10, while eight need one, giving 9.
    EXPECT_EQ(VARBITTOTALLEN(9), 10);
    EXPECT_EQ(VARBITTOTALLEN(8), 9);
    // A count has to be matched against the bytes that follow. Nine bits need two bytes where one
    // is present, and 0x7FFFFFFF bits would need 268435456 where none is.
    expect_refusals({
        {"negative count", [] { recv_bytes(varbit_recv, be32(0xFFFFFFFF)); }, "22P03", "invalid length in external bit string"},
        {"bit(3) gets 4", [] { recv_bytes(bit_recv, be32(4) + "\xF0", 3); }, "22026", "bit string length 4 does not match type bit(3)"},
        {"varbit(3) gets 4", [] { recv_bytes(varbit_recv, be32(4) + "\xF0", 3); }, "22001", "bit string too long for type bit varying(3)"},
        {"short data", [] { recv_bytes(varbit_recv, be32(9) + "\xF0"); }, "08P01", "insufficient data left in message"},
        {"huge count", [] { recv_bytes(varbit_recv, be32(0x7FFFFFFF)); }, "08P01", "insufficient data left in message"},
    });
}

TEST_F(NetBits, BitModifiersAtTheirLimits)
{
    // Modifier input takes an array of C strings, so the single word is wrapped in a one-element
    // array first.
    auto typmodin = [](QxFunction fn, const char *word) {
        Datum elems[1] = {CStringGetDatum(word)};
        ArrayValue *arr = construct_array(elems, 1, CSTRINGOID, -2, false, 'c');
        return DatumGetInt32(DirectFunctionCall1(fn, PointerGetDatum(arr)));
    };
    EXPECT_EQ(typmodin(bittypmodin, "1"), 1);
    // The largest length accepted; the table below shows that one more is refused, as is 0 at the
    // lower end.
    EXPECT_EQ(typmodin(varbittypmodin, "83886080"), 83886080);
    expect_refusals({
        {"0", [&] { typmodin(bittypmodin, "0"); }, "22023", "length for type bit must be at least 1"},
        {"83886081", [&] { typmodin(varbittypmodin, "83886081"); }, "22023", "length for type varbit cannot exceed 83886080"},
    });
    // A modifier of -1 prints as nothing. 0 does print, as "(0)", although bittypmodin refuses
    // that value on input.
    EXPECT_EQ(out_of(bittypmodout, Int32GetDatum(-1)), "");
    EXPECT_EQ(out_of(varbittypmodout, Int32GetDatum(0)), "(0)");
    EXPECT_EQ(out_of(bittypmodout, Int32GetDatum(7)), "(7)");
}

TEST_F(NetBits, BitIntegerConversionsAtTheirWidths)
{
    auto to_bits = [](QxFunction fn, Datum v, int32 n) { return out_of(varbit_out, DirectFunctionCall2(fn, v, Int32GetDatum(n))); };
    EXPECT_EQ(to_bits(bitfromint4, Int32GetDatum(5), 4), "0101");
    // A width of 0 is treated as 1, so only the lowest bit of 5 (binary 101) is left.
    EXPECT_EQ(to_bits(bitfromint4, Int32GetDatum(5), 0), "1");
    // A width below that of the integer keeps the low bits: -2 ends in 110.
    EXPECT_EQ(to_bits(bitfromint4, Int32GetDatum(-2), 3), "110");
    EXPECT_EQ(to_bits(bitfromint4, Int32GetDatum(-1), 40), std::string(40, '1'));
    // Widths beyond the integer repeat the sign bit. INT32_MIN is a 1 and 31 zeros, and the 33rd
    // bit adds another 1 in front.
    EXPECT_EQ(to_bits(bitfromint4, Int32GetDatum(INT32_MIN), 33), "11" + std::string(31, '0'));
    EXPECT_EQ(to_bits(bitfromint8, Int64GetDatum(INT64_MIN), 64), "1" + std::string(63, '0'));
    EXPECT_EQ(to_bits(bitfromint8, Int64GetDatum(1), 65), std::string(64, '0') + "1");
    auto to_int4 = [](const char *bits) { return DatumGetInt32(DirectFunctionCall1(bittoint4, in3(varbit_in, bits, -1))); };
    auto to_int8 = [](const char *bits) { return DatumGetInt64(DirectFunctionCall1(bittoint8, in3(varbit_in, bits, -1))); };
    EXPECT_EQ(to_int4(std::string(32, '1').c_str()), -1);
    EXPECT_EQ(to_int4(("0" + std::string(31, '1')).c_str()), INT32_MAX);
    EXPECT_EQ(to_int8(std::string(64, '1').c_str()), -1);
    // A shorter string is not sign-extended: 63 ones are the largest positive value, whereas 64
    // ones, with the sign bit set, are -1.
    EXPECT_EQ(to_int8(std::string(63, '1').c_str()), INT64_MAX);
    // The strings are all zeros, so their value would fit; it is the number of bits that causes
    // the refusal.
    std::string b33(33, '0'), b65(65, '0');
    expect_refusals({
        {"33 bits", [&] { to_int4(b33.c_str()); }, "22003", "integer out of range"},
        {"65 bits", [&] { to_int8(b65.c_str()); }, "22003", "bigint out of range"},
    });
}

TEST_F(NetBits, BitConcatenationAndShiftsAcrossBytes)
{
    auto v = [](const char *s) { return in3(varbit_in, s, -1); };
    // Every split point of a 17-bit string rejoins to itself.
    std::string all = "10110011100011110";
    // Includes both ends, so an empty operand is tried on either side, and cuts at 8 and 16, where
    // the second part starts on a byte boundary.
    for (size_t cut = 0; cut <= all.size(); cut++) {
        std::string a = all.substr(0, cut), b = all.substr(cut);
        EXPECT_EQ(out_of(varbit_out, DirectFunctionCall2(bitcat, v(a.c_str()), v(b.c_str()))), all) << cut;
    }
    // Shifts by every count agree with moving characters.
    for (int n = -18; n <= 18; n++) {
        std::string expect(all.size(), '0');
        for (int i = 0; i < (int) all.size(); i++) {
            // Bit i of a left shift by n comes from bit i + n; a negative n therefore moves bits
            // to the right. Places whose source lies outside the string keep their 0, and from 17
            // up nothing is left.
            int from = i + n;
            if (from >= 0 && from < (int) all.size())
                expect[i] = all[from];
        }
        EXPECT_EQ(out_of(varbit_out, DirectFunctionCall2(bitshiftleft, v(all.c_str()), Int32GetDatum(n))), expect) << n;
        // Shifting right by -n has to agree with shifting left by n, which also covers negative
        // counts for both functions.
        EXPECT_EQ(out_of(varbit_out, DirectFunctionCall2(bitshiftright, v(all.c_str()), Int32GetDatum(-n))), expect) << n;
    }
    // Substring and search at every offset.
    for (int s = 1; s <= (int) all.size(); s++) {
        // From offset 10 on fewer than nine bits remain, and both substr and bitsubstr return just
        // those.
        std::string expect = all.substr(s - 1, 9);
        std::string got = out_of(varbit_out, DirectFunctionCall3(bitsubstr, v(all.c_str()), Int32GetDatum(s), Int32GetDatum(9)));
        EXPECT_EQ(got, expect) << s;
        int pos = DatumGetInt32(DirectFunctionCall2(bitposition, v(all.c_str()), v(expect.c_str())));
        // The expected position comes from find, not from s, because the piece may occur earlier:
        // at s = 17 it is "0", first found at position 2.
        EXPECT_EQ(pos, (int) all.find(expect) + 1) << s;
    }
}

// ---- addresses ----

std::string pton(int family, const char *text, int size, int *bits)
{
    // Zeroed beforehand, and all 16 bytes are returned whatever the family, so bytes the parser
    // does not write compare as 0.
    uint8 dst[16] = {};
    *bits = inet_net_pton(family, text, dst, size);
    return std::string((const char *) dst, 16);
}

TEST_F(NetBits, AddressParsersReportTheirErrorKinds)
{
    struct Case {
        int family;
        const char *text;
        // The room in dst, in bytes; -1 selects stricter rules for short IPv4 text. "10" passes
        // with size 4, while with -1 "1.2.3" needs a prefix, and "1.2/24" is refused because 24
        // bits reach past its two octets.
        int size;
        int bits;
        int err;
    };
    const Case cases[] = {
        {ADDR_FAMILY_V4, "10", 4, 8, 0},          {ADDR_FAMILY_V4, "10/33", 4, -1, EMSGSIZE},
        {ADDR_FAMILY_V4, "10/32", 4, 32, 0},      {ADDR_FAMILY_V4, "1.2.3.4.5", 4, -1, EMSGSIZE},
        {ADDR_FAMILY_V4, "0x0A0B0C0D", 4, 32, 0}, {ADDR_FAMILY_V4, "0x0A0B0C0D0E", 4, -1, EMSGSIZE},
        {ADDR_FAMILY_V4, "0x0A", 0, -1, EMSGSIZE}, {ADDR_FAMILY_V4, "1..2", 4, -1, ENOENT},
        {ADDR_FAMILY_V4, "x", 4, -1, ENOENT},     {ADDR_FAMILY_V4, "1.2.3.4", -1, 32, 0},
        {ADDR_FAMILY_V4, "1.2.3.4/33", -1, -1, EMSGSIZE}, {ADDR_FAMILY_V4, "1.2.3.4.5", -1, -1, EMSGSIZE},
        {ADDR_FAMILY_V4, "1.2.3", -1, -1, ENOENT}, {ADDR_FAMILY_V4, "1.2.3/24", -1, 24, 0},
        {ADDR_FAMILY_V4, "1.2.3/25", -1, 25, 0},  {ADDR_FAMILY_V4, "1.2/24", -1, -1, ENOENT},
        {ADDR_FAMILY_V6, "::", 16, 128, 0},       {ADDR_FAMILY_V6, "::", 15, -1, EMSGSIZE},
        {ADDR_FAMILY_V6, "1::/128", 16, 128, 0},  {ADDR_FAMILY_V6, "1::/129", 16, -1, ENOENT},
        {ADDR_FAMILY_V6, "1::/0", 16, 0, 0},      {ADDR_FAMILY_V6, "1:2:3:4:5:6:7::", 16, 128, 0},
        {ADDR_FAMILY_V6, "1:2:3:4:5:6:7:8::", 16, -1, ENOENT}, {ADDR_FAMILY_V6, "1234::", 16, 128, 0},
        {ADDR_FAMILY_V6, "12345::", 16, -1, ENOENT}, {7, "1", 4, -1, EAFNOSUPPORT},
    };
    for (const Case &c : cases) {
        // Reset for each case, so a code left by an earlier refusal cannot satisfy the check.
        errno = 0;
        int bits;
        pton(c.family, c.text, c.size, &bits);
        EXPECT_EQ(bits, c.bits) << c.text << " size " << c.size;
        // Looked at only after a refusal, since a successful call need not leave errno at 0.
        if (c.err != 0) {
            EXPECT_EQ(errno, c.err) << c.text;
        }
    }
    int bits;
    // The three dotted octets fill bytes 12 to 14 and the missing fourth stays 0. The literal
    // holds a zero byte, hence the explicit length.
    EXPECT_EQ(pton(ADDR_FAMILY_V6, "::1.2.3", 16, &bits).substr(12), std::string("\x01\x02\x03\x00", 4));
    EXPECT_EQ(pton(ADDR_FAMILY_V6, "1::2", 16, &bits).substr(0, 2), std::string("\x00\x01", 2));
    EXPECT_EQ(pton(ADDR_FAMILY_V6, "1::2", 16, &bits).substr(14), std::string("\x00\x02", 2));
}

TEST_F(NetBits, AbbreviatedPrinterNeedsRoomAndAValidLength)
{
    const uint8 v4[4] = {10, 1, 16, 0};
    char buf[64];
    // One reset is enough: each expected code below differs from the one checked before it, so a
    // stale value would be noticed.
    errno = 0;
    EXPECT_EQ(inet_cidr_ntop(ADDR_FAMILY_V4, v4, 33, buf, sizeof(buf)), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(inet_cidr_ntop(ADDR_FAMILY_V4, v4, -1, buf, sizeof(buf)), nullptr);
    // Twenty bits reach into the third octet, so three are printed and the fourth is dropped.
    ASSERT_NE(inet_cidr_ntop(ADDR_FAMILY_V4, v4, 20, buf, sizeof(buf)), nullptr);
    EXPECT_STREQ(buf, "10.1.16/20");
    // "10.1.16/20" needs 11 bytes and a margin the printer keeps before each part.
    EXPECT_EQ(inet_cidr_ntop(ADDR_FAMILY_V4, v4, 20, buf, 6), nullptr);
    EXPECT_EQ(errno, EMSGSIZE);
    // With no network bits a single "0" still stands for the address.
    ASSERT_NE(inet_cidr_ntop(ADDR_FAMILY_V4, v4, 0, buf, 8), nullptr);
    EXPECT_STREQ(buf, "0/0");
    const uint8 v6[16] = {0x20, 0x01, 0x0d, 0xb8};
    EXPECT_EQ(inet_cidr_ntop(ADDR_FAMILY_V6, v6, 129, buf, sizeof(buf)), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // At 128 bits the whole address counts, so its zero words show as "::"; at 32 bits the text
    // ends after two words and has no "::".
    ASSERT_NE(inet_cidr_ntop(ADDR_FAMILY_V6, v6, 128, buf, sizeof(buf)), nullptr);
    EXPECT_STREQ(buf, "2001:db8::/128");
    EXPECT_EQ(inet_cidr_ntop(ADDR_FAMILY_V6, v6, 32, buf, 11), nullptr); // "2001:db8/32" is 12 with its end
    EXPECT_EQ(errno, EMSGSIZE);
    // Twelve bytes hold the eleven characters and the terminator exactly, so the limit is tested
    // from both sides.
    ASSERT_NE(inet_cidr_ntop(ADDR_FAMILY_V6, v6, 32, buf, 12), nullptr);
    EXPECT_STREQ(buf, "2001:db8/32");
    EXPECT_EQ(inet_cidr_ntop(9, v6, 32, buf, sizeof(buf)), nullptr);
    EXPECT_EQ(errno, EAFNOSUPPORT);
}

// Abbreviations that keep a "::" or a whole IPv4 part read back, as a cidr, to
// the network they came from; the seven-zero-words form is written so that it does.
TEST_F(NetBits, AbbreviationsReadBackAsTheSameNetwork)
{
    const char *nets[] = {"::/0", "fe80::/64", "8000::/1", "::ffff:1.2.3.4/128", "::ffff:1.2.3.0/120",
                          "::1.2.3.4/128", "::506/128", "::504/126", "::1/128", "::2/127", "0:0:1:0:0:1:0:0/128",
                          "1:2:3:4:5:6:7:8/128", "::1.2.0.0/112", "10.0.0.0/8", "0.0.0.0/0",
                          "128.0.0.0/1", "1.2.3.4/32", "10.1.16.0/20"};
    for (const char *net : nets) {
        // cidr_in refuses bits to the right of the mask, so each entry in the list has to be
        // written with its host bits zero.
        Datum value = DirectFunctionCall1(cidr_in, CStringGetDatum(net));
        std::string abbrev = text_to_cstring(DatumGetTextPP(DirectFunctionCall1(cidr_abbrev, value)));
        // A refusal while reading back is caught, so it is reported with the network and its
        // abbreviation and the loop goes on to the next.
        auto err = catch_error([&] {
            Datum back = DirectFunctionCall1(cidr_in, CStringGetDatum(abbrev.c_str()));
            EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(network_eq, value, back))) << net << " -> " << abbrev;
        });
        EXPECT_FALSE(err.has_value()) << net << " -> " << abbrev << ": " << (err ? err->message : "");
    }
}

TEST_F(NetBits, NetworkReceiptChecksInOrder)
{
    // Four header bytes come before the address. The casts keep the low eight bits, so 129 travels
    // as 0x81. In these messages family 2 is IPv4 and 3 is IPv6.
    auto msg = [](int family, int bits, int flag, int len, const std::string &addr) {
        return std::string{(char) family, (char) bits, (char) flag, (char) len} + addr;
    };
    std::string a4("\x0a\x00\x00\x01", 4);
    expect_refusals({
        {"family 4", [&] { recv_bytes(inet_recv, msg(4, 8, 0, 4, a4)); }, "22P03", "invalid address family in external \"inet\" value"},
        {"bits 33", [&] { recv_bytes(inet_recv, msg(2, 33, 0, 4, a4)); }, "22P03", "invalid bits in external \"inet\" value"},
        {"bits 129", [&] { recv_bytes(cidr_recv, msg(3, 129, 0, 16, std::string(16, '\0'))); }, "22P03", "invalid bits in external \"cidr\" value"},
        {"length 16 for IPv4", [&] { recv_bytes(inet_recv, msg(2, 8, 0, 16, std::string(16, '\0'))); }, "22P03", "invalid length in external \"inet\" value"},
        {"host bits as cidr", [&] { recv_bytes(cidr_recv, msg(2, 8, 1, 4, a4)); }, "22P03", "invalid external \"cidr\" value"},
        {"short", [&] { recv_bytes(inet_recv, msg(2, 8, 0, 4, "\x0a")); }, "08P01", "no data left in message"},
    });
    // The same bytes as inet are accepted, any flag byte, and bits at the limit.
    Datum got = recv_bytes(inet_recv, msg(2, 8, 77, 4, a4));
    EXPECT_EQ(out_of(inet_out, got), "10.0.0.1/8");
    // A mask of full length is left out by inet_out, while cidr_out in the next check prints its
    // "/128".
    EXPECT_EQ(out_of(inet_out, recv_bytes(inet_recv, msg(2, 32, 0, 4, a4))), "10.0.0.1");
    EXPECT_EQ(out_of(cidr_out, recv_bytes(cidr_recv, msg(3, 128, 0, 16, std::string(15, '\0') + "\x01"))), "::1/128");
    // Send then receive gives an equal value, with the sender's flag.
    for (const char *text : {"10.1.2.3/8", "::ffff:1.2.3.4/100", "0.0.0.0/0"}) {
        Datum v = DirectFunctionCall1(inet_in, CStringGetDatum(text));
        std::string bytes = send_bytes(inet_send, v);
        // The third byte is the flag: 0 from inet_send, 1 from cidr_send further down. On receipt
        // by inet_recv its value does not matter, as the 77 above shows.
        EXPECT_EQ(bytes[2], 0);
        EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(network_eq, v, recv_bytes(inet_recv, bytes)))) << text;
    }
    Datum c = DirectFunctionCall1(cidr_in, CStringGetDatum("10.0.0.0/8"));
    std::string cb = send_bytes(cidr_send, c);
    EXPECT_EQ(cb[2], 1);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(network_eq, c, recv_bytes(cidr_recv, cb))));
}

TEST_F(NetBits, ScanBoundsBracketEveryContainedAddress)
{
    for (const char *net : {"10.0.0.0/8", "10.1.2.3/8", "0.0.0.0/0", "192.168.1.0/31", "1.2.3.4/32", "2001:db8::/32",
                            "::/0"}) {
        Datum x = DirectFunctionCall1(inet_in, CStringGetDatum(net));
        Datum first = network_scan_first(x), last = network_scan_last(x);
        for (int64 step : {(int64) 0, (int64) 1, (int64) 255, (int64) 65536}) {
            Datum inside = DirectFunctionCall2(inetpl, first, Int64GetDatum(step));
            // Small networks do not contain every step: a /32 holds only step 0 and a /31 steps 0
            // and 1. Addresses outside say nothing about the bounds and are skipped.
            if (!DatumGetBool(DirectFunctionCall2(network_subeq, inside, x)))
                continue;
            EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(network_ge, inside, first))) << net;
            EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(network_le, inside, last))) << net;
        }
        // The network itself and a subnet of it lie between the bounds too.
        EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(network_ge, x, first))) << net;
        EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(network_le, x, last))) << net;
    }
    // The lower bound clears the host bits and keeps the mask length.
    EXPECT_EQ(out_of(inet_out, network_scan_first(DirectFunctionCall1(inet_in, CStringGetDatum("10.1.2.3/8")))),
              "10.0.0.0/8");
    // The upper bound sets all host bits and has the full length of 32, which is why no mask is
    // printed.
    EXPECT_EQ(out_of(inet_out, network_scan_last(DirectFunctionCall1(inet_in, CStringGetDatum("10.1.2.3/8")))),
              "10.255.255.255");
}

TEST_F(NetBits, NumericImageOfAddresses)
{
    // IPv4 addresses start at 2 * 2^32 and end at 2 * 2^32 + 2^32 - 1 = 12884901887. Even the
    // lowest IPv6 address has to lie above that, so the numbers keep the families apart.
    EXPECT_EQ(convert_network_to_scalar(DirectFunctionCall1(inet_in, CStringGetDatum("0.0.0.0")), INETOID), 8589934592.0);
    EXPECT_EQ(convert_network_to_scalar(DirectFunctionCall1(inet_in, CStringGetDatum("255.255.255.255")), CIDROID),
              12884901887.0);
    EXPECT_GT(convert_network_to_scalar(DirectFunctionCall1(inet_in, CStringGetDatum("::")), INETOID), 12884901887.0);
    // The six octets are read as one number: 1 * 256 + 2 = 258.
    EXPECT_EQ(convert_network_to_scalar(DirectFunctionCall1(macaddr_in, CStringGetDatum("00:00:00:00:01:02")), MACADDROID),
              258.0);
    // A type that is neither a network nor a macaddr type raises an error instead of yielding a
    // number; the message gives the type's oid, 23 for INT4OID.
    auto err = catch_error([] { convert_network_to_scalar((Datum) 0, INT4OID); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "unsupported type: 23");
}

TEST_F(NetBits, MacAndUuidReceiptAndErrorCodes)
{
    EXPECT_EQ(out_of(macaddr_out, recv_bytes(macaddr_recv, std::string("\x08\x00\x2b\x01\x02\x03", 6))), "08:00:2b:01:02:03");
    // Fifteen zero bytes and a last 0xff show that neither receipt nor sending stops at a zero,
    // and that byte order is kept.
    std::string u(16, '\0');
    u[15] = (char) 0xff;
    EXPECT_EQ(out_of(uuid_out, recv_bytes(uuid_recv, u)), "00000000-0000-0000-0000-0000000000ff");
    EXPECT_EQ(send_bytes(uuid_send, recv_bytes(uuid_recv, u)), u);
    // Similar mistakes have separate codes: an octet of hexadecimal 100 is well formed but out of
    // range (22003), while a missing group is a syntax error (22P02). The two short messages share
    // 08P01 but differ in text.
    expect_refusals({
        {"mac octet", [] { DirectFunctionCall1(macaddr_in, CStringGetDatum("100:00:2b:01:02:03")); }, "22003",
         "invalid octet value in \"macaddr\" value: \"100:00:2b:01:02:03\""},
        {"mac five groups", [] { DirectFunctionCall1(macaddr_in, CStringGetDatum("08:00:2b:01:02")); }, "22P02",
         "invalid input syntax for type macaddr: \"08:00:2b:01:02\""},
        {"mac short message", [] { recv_bytes(macaddr_recv, std::string("\x08\x00", 2)); }, "08P01", "no data left in message"},
        {"uuid 31 digits", [] { DirectFunctionCall1(uuid_in, CStringGetDatum("5d3c1a2b7e4f4a619b08c2d4e6f80a1")); }, "22P02",
         "invalid input syntax for uuid: \"5d3c1a2b7e4f4a619b08c2d4e6f80a1\""},
        {"uuid short message", [] { recv_bytes(uuid_recv, std::string(15, 'a')); }, "08P01", "insufficient data left in message"},
        {"cidr host bits", [] { DirectFunctionCall1(cidr_in, CStringGetDatum("10.1.2.3/8")); }, "22P02", "invalid cidr value: \"10.1.2.3/8\""},
        {"inet space", [] { DirectFunctionCall1(inet_in, CStringGetDatum("1.2.3.4 ")); }, "22P02", "invalid input syntax for type inet: \"1.2.3.4 \""},
        {"inet plus", [] { DirectFunctionCall2(inetpl, DirectFunctionCall1(inet_in, CStringGetDatum("255.255.255.255")), Int64GetDatum(1)); },
         "22003", "result is out of range"},
        {"inet minus family", [] { DirectFunctionCall2(inetmi, DirectFunctionCall1(inet_in, CStringGetDatum("::1")), DirectFunctionCall1(inet_in, CStringGetDatum("1.2.3.4"))); },
         "22023", "cannot subtract inet values of different sizes"},
        {"masklen 33", [] { DirectFunctionCall2(inet_set_masklen, DirectFunctionCall1(inet_in, CStringGetDatum("1.2.3.4")), Int32GetDatum(33)); },
         "22023", "invalid mask length: 33"},
    });
}

// ---- transaction ids and tids ----

TEST_F(NetBits, EpochWideningBothWays)
{
    struct Case {
        // last is the next transaction id, and epoch belongs to it, not to xid; the epoch of xid
        // is what convert_xid works out.
        TransactionId xid, last;
        uint32 epoch;
        uint64 expected;
    };
    // Distance is taken modulo 2^32. For xid 4294967290 and next 5 it is -11, so the xid is older
    // although its number is larger: the wrap lies between them and epoch 1 drops to 0. With the
    // two swapped the distance is 11 and the epoch rises to 2.
    const Case cases[] = {
        {4294967290u, 5, 1, 4294967290u},                          // before the next xid across the wrap: previous epoch
        {5, 4294967290u, 1, (2ull << 32) | 5},                     // after it across the wrap: next epoch
        {100, 200, 1, (1ull << 32) | 100},                         // plainly before
        {200, 100, 1, (1ull << 32) | 200},                         // plainly after
        {2, 5, 7, 2}, {1, 5, 7, 1}, {0, 5, 7, 0},                  // special xids keep epoch 0
        {3, 3, 4, (4ull << 32) | 3},                               // the next xid itself
        {0x80000002u, 3, 1, (1ull << 32) | 0x80000002u},           // just under half the circle ahead: current
        {0x80000003u, 3, 1, 0x80000003u},                          // exactly half: behind, so the previous epoch
    };
    for (const Case &c : cases)
        EXPECT_EQ(convert_xid(c.xid, c.last, c.epoch), c.expected) << c.xid << " next " << c.last;
}

TEST_F(NetBits, SnapshotReceiptRefusesBadCountsBeforeAllocating)
{
    // nxip is written as given and not taken from the list, so a message can claim more ids than
    // it carries.
    auto snap = [](int32 nxip, uint64 xmin, uint64 xmax, std::vector<uint64> xip) {
        std::string s = be32((uint32) nxip) + be64(xmin) + be64(xmax);
        for (uint64 x : xip)
            s += be64(x);
        return s;
    };
    Datum ok = recv_bytes(txid_snapshot_recv, snap(2, 10, 20, {12, 15}));
    EXPECT_EQ(out_of(txid_snapshot_out, ok), "10:20:12,15");
    EXPECT_EQ(send_bytes(txid_snapshot_send, ok), snap(2, 10, 20, {12, 15}));
    // The largest txid, 2^63 - 1, is still valid as xmax; one more is refused below.
    EXPECT_EQ(out_of(txid_snapshot_out, recv_bytes(txid_snapshot_recv, snap(0, 1, 9223372036854775807ull, {}))),
              "1:9223372036854775807:");
    std::vector<Refusal> cases;
    auto refuse = [&](const char *label, std::string bytes) {
        // The bytes are captured by value because the closure runs only in expect_refusals, long
        // after refuse has returned and its argument is gone.
        cases.push_back({label, [bytes] { recv_bytes(txid_snapshot_recv, bytes); }, "XX000", "invalid snapshot data"});
    };
    refuse("nxip -1", snap(-1, 10, 20, {}));
    refuse("nxip larger than the message", snap(3, 10, 20, {12, 15}));
    // 2^30 ids of eight bytes would take 8 GB, so the count has to be compared with the message
    // size before any memory is sized by it.
    refuse("nxip of 2^30", snap(1 << 30, 10, 20, {12}));
    refuse("xmin 0", snap(0, 0, 20, {}));
    refuse("xmin above xmax", snap(0, 21, 20, {}));
    refuse("xmax above the largest txid", snap(0, 10, 9223372036854775808ull, {}));
    // A listed id must be at least xmin and below xmax, so 9 and 20 are refused for the range 10
    // to 20; the ids must also strictly ascend, so a repeated 12 is refused.
    refuse("id below xmin", snap(1, 10, 20, {9}));
    refuse("id at xmax", snap(1, 10, 20, {20}));
    refuse("ids not ascending", snap(2, 10, 20, {12, 12}));
    expect_refusals(cases);
    // Visibility with more than 30 listed ids searches the sorted list.
    std::string many = "100:200:";
    // Lists the 40 even ids from 100 to 178, with a comma after each but the last.
    for (int i = 0; i < 40; i++)
        many += std::to_string(100 + 2 * i) + (i < 39 ? "," : "");
    Datum big = DirectFunctionCall1(txid_snapshot_in, CStringGetDatum(many.c_str()));
    for (int64 id = 95; id < 205; id++) {
        bool listed = id >= 100 && id < 180 && id % 2 == 0;
        // Ids below xmin are visible, those from xmax on are not, and those between are visible
        // unless listed: 101 and 199 are, 102 and 200 are not. The loop starts below 100 and ends
        // above 200 to cross both edges.
        bool expect = id < 100 || (id < 200 && !listed);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(txid_visible_in_snapshot, Int64GetDatum(id), big)), expect) << id;
    }
}

TEST_F(NetBits, TidTextAndBinary)
{
    auto tid = [](const char *s) { return out_of(tidout, DirectFunctionCall1(tidin, CStringGetDatum(s))); };
    EXPECT_EQ(tid("(4294967295,65535)"), "(4294967295,65535)");
    // A negative block number wraps to its unsigned 32-bit value. The offset has no such leniency:
    // -1 is refused below.
    EXPECT_EQ(tid("(-1,0)"), "(4294967295,0)");
    // Without an opening parenthesis the text before the first comma is dropped, leaving 2 and 3.
    // For the same reason "1,2)" below has only one field and is refused.
    EXPECT_EQ(tid("1,2,3)"), "(2,3)");
    expect_refusals({
        {"offset 65536", [] { DirectFunctionCall1(tidin, CStringGetDatum("(1,65536)")); }, "22P02", "invalid input syntax for type tid: \"(1,65536)\""},
        {"offset -1", [] { DirectFunctionCall1(tidin, CStringGetDatum("(1,-1)")); }, "22P02", "invalid input syntax for type tid: \"(1,-1)\""},
        {"one field", [] { DirectFunctionCall1(tidin, CStringGetDatum("1,2)")); }, "22P02", "invalid input syntax for type tid: \"1,2)\""},
    });
    Datum t = DirectFunctionCall1(tidin, CStringGetDatum("(70000,513)"));
    // Six bytes in all: the block in four, then the offset in two, high byte first. 513 is 2 * 256
    // + 1, so swapped bytes would show.
    EXPECT_EQ(send_bytes(tidsend, t), be32(70000) + std::string("\x02\x01", 2));
    EXPECT_EQ(out_of(tidout, recv_bytes(tidrecv, be32(70000) + std::string("\x02\x01", 2))), "(70000,513)");
    // Two equal tids at different addresses: comparing pointers shows which argument came back,
    // and on a tie both functions return the first.
    Datum a = DirectFunctionCall1(tidin, CStringGetDatum("(3,3)"));
    Datum b = DirectFunctionCall1(tidin, CStringGetDatum("(3,3)"));
    EXPECT_EQ(DatumGetPointer(DirectFunctionCall2(tidlarger, a, b)), DatumGetPointer(a));
    EXPECT_EQ(DatumGetPointer(DirectFunctionCall2(tidsmaller, a, b)), DatumGetPointer(a));
}

} // namespace
