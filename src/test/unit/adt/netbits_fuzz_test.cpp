// A seeded mutation run over the text and binary input of bit, varbit,
// inet, cidr, macaddr, uuid, xid, cid, txid_snapshot and tid: every input
// ends in an error of its own code or in a value that prints, reads back and
// sends back the same.
#include "corvex.h"

#include "lib/stringinfo.h"
#include "test_support.h"
#include "utils/fmgrprotos.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs each listed type through two loops of 20000 inputs drawn from one seeded generator. Seeds
// and mutated texts go through text_case, which reads, prints, sends and reads again, and saves
// the bytes of accepted values. Those bytes are the starting corpus of the second loop, which
// damages them and hands them to binary_case, so the text loop has to run first. Both loops add
// accepted inputs to their corpus up to a cap, so later mutations build on earlier ones.
struct Target {
    const char *name;
    QxFunction in, out, recv, send;
    // Passed to in and recv alike; -1 means no declared length, while 5 and 9 bring the length
    // errors of bit and varbit into play.
    int32 typmod;
    std::vector<std::string> text_seeds;
    // The SQLSTATEs a refused text may carry.
    std::vector<std::string> codes;
};

const std::vector<Target> &targets()
{
    // An empty code list, as for xid and cid, allows no error at all: text_case then fails on
    // whatever refusal it catches.
    static const std::vector<Target> all = {
        {"bit", bit_in, bit_out, bit_recv, bit_send, -1, {"101", "X1F", "b0", ""}, {"22P02"}},
        {"bit(5)", bit_in, bit_out, bit_recv, bit_send, 5, {"10101", "B00000"}, {"22P02", "22026"}},
        {"varbit(9)", varbit_in, varbit_out, varbit_recv, varbit_send, 9, {"101", "xAb", "B111111111"}, {"22P02", "22001"}},
        {"inet", inet_in, inet_out, inet_recv, inet_send, -1,
         {"10.1.2.3/8", "::ffff:1.2.3.4", "1:2:3:4:5:6:7:8/64", "10/8", "1.2.3./24", "::.1.2.3"}, {"22P02"}},
        {"cidr", cidr_in, cidr_out, cidr_recv, cidr_send, -1, {"10.1.2", "0xC0A801", "2001:db8::/32", "224", "::/0"}, {"22P02"}},
        {"macaddr", macaddr_in, macaddr_out, macaddr_recv, macaddr_send, -1,
         {"08:00:2b:01:02:03", "0800.2b01.0203", "08002b-010203", "8:0:2b:1:2:3"}, {"22P02", "22003"}},
        {"uuid", uuid_in, uuid_out, uuid_recv, uuid_send, -1,
         {"{5d3c1a2b-7e4f-4a61-9b08-c2d4e6f80a19}", "5d3c-1a2b-7e4f-4a61-9b08-c2d4-e6f8-0a19"}, {"22P02"}},
        {"xid", xidin, xidout, xidrecv, xidsend, -1, {"0x10", "010", "4294967295"}, {}},
        {"cid", cidin, cidout, cidrecv, cidsend, -1, {"7", "-1"}, {}},
        {"txid_snapshot", txid_snapshot_in, txid_snapshot_out, txid_snapshot_recv, txid_snapshot_send, -1,
         {"10:20:10,11,19", "10:20:", "1:9223372036854775807:5,7,"}, {"XX000"}},
        {"tid", tidin, tidout, tidrecv, tidsend, -1, {"(0,1)", "(12, 3)", "1,2,3)", "(-1,65535)"}, {"22P02"}},
    };
    return all;
}

// Applies one to four random edits, each working on the result of the one before. The string may
// become empty on the way, so each case has to cope with that.
std::string mutate(std::string s, std::mt19937 &rng)
{
    // The characters the seed syntaxes are built from, plus two bytes above 127. The array also
    // holds a terminating zero, which the "- 1" at its use keeps out of the draw.
    static const char interesting[] = "0123456789abcdefxXbB:.,/-(){}% \t\xff\x80";
    int edits = 1 + (int) (rng() % 4);
    for (int e = 0; e < edits; e++) {
        // The position may equal the size: an insertion then appends, while erasing and
        // overwriting skip the edit because no character is there.
        size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 4) {
        case 0:
            s.insert(pos, 1, interesting[rng() % (sizeof(interesting) - 1)]);
            break;
        case 1:
            if (pos < s.size())
                s.erase(pos, 1 + rng() % 3);
            break;
        case 2:
            if (pos < s.size())
                s[pos] = (char) rng();
            break;
        default:
            // Copies up to six characters of the string into itself, which yields repeated groups
            // and separators. The check keeps the modulo from dividing by zero.
            if (!s.empty())
                s.insert(pos, s.substr(rng() % s.size(), 1 + rng() % 6));
            break;
        }
    }
    return s;
}

Datum receive(const Target &t, const std::string &bytes)
{
    // The extra byte holds a zero after the message; len leaves it out, so a receive function sees
    // exactly the given bytes, with the cursor at 0.
    char *data = (char *) palloc(bytes.size() + 1);
    memcpy(data, bytes.data(), bytes.size());
    data[bytes.size()] = '\0';
    StringInfoData msg{data, (int) bytes.size(), (int) bytes.size() + 1, 0};
    return DirectFunctionCall3(t.recv, PointerGetDatum(&msg), ObjectIdGetDatum(InvalidOid), Int32GetDatum(t.typmod));
}

std::string sent(const Target &t, Datum v)
{
    bytea *b = (bytea *) DatumGetPointer(DirectFunctionCall1(t.send, v));
    // Built with an explicit length because sent bytes may contain zeros, and copied out so that
    // the result does not depend on the bytea.
    return std::string(VARDATA_ANY(b), VARSIZE_ANY_EXHDR(b));
}

std::string printed(const Target &t, Datum v) { return DatumGetCString(DirectFunctionCall1(t.out, v)); }

Datum read_text(const Target &t, const std::string &s)
{
    return DirectFunctionCall3(t.in, CStringGetDatum(s.c_str()), ObjectIdGetDatum(InvalidOid), Int32GetDatum(t.typmod));
}

// Text: a value prints and reads back to the same text and the same bytes sent.
// Returns whether the input was a value; an error must carry an allowed code.
bool text_case(const Target &t, const std::string &input, std::vector<std::string> *binary_corpus)
{
    // Opened per input, not per test, so the allocations of one case are not mixed with those of
    // the thousands that follow.
    ScratchContext cxt("fuzz text");
    bool accepted = false;
    std::string first_text, again_text, first_bytes, again_bytes;
    // All calls sit in one guarded block: an error in any of them skips the rest and leaves
    // accepted false.
    auto err = catch_error([&] {
        Datum v = read_text(t, input);
        first_text = printed(t, v);
        first_bytes = sent(t, v);
        Datum again = read_text(t, first_text);
        again_text = printed(t, again);
        again_bytes = sent(t, again);
        accepted = true;
    });
    if (err) {
        bool known = false;
        for (const std::string &c : t.codes)
            known |= c == err->sqlstate_text();
        EXPECT_TRUE(known) << t.name << " text \"" << input << "\": " << err->sqlstate_text() << " " << err->message;
        return false;
    }
    EXPECT_EQ(first_text, again_text) << t.name << " text \"" << input << "\"";
    EXPECT_EQ(first_bytes, again_bytes) << t.name << " text \"" << input << "\"";
    // Seeds are read before mutations, so their bytes take the first of the 64 places.
    if (binary_corpus->size() < 64)
        binary_corpus->push_back(first_bytes);
    return accepted;
}

// Binary: a received value sends back what reads again to the same value.
bool binary_case(const Target &t, const std::string &input)
{
    ScratchContext cxt("fuzz binary");
    std::string first, again, text1, text2;
    auto err = catch_error([&] {
        Datum v = receive(t, input);
        first = sent(t, v);
        text1 = printed(t, v);
        Datum w = receive(t, first);
        again = sent(t, w);
        text2 = printed(t, w);
    });
    // Any error counts as a refusal here, whatever its code; codes applies to text input alone.
    if (err)
        return false;
    // The comparison is between the two sent forms, not with the input, since a receive function
    // may normalise what it reads, such as set pad bits in a bit string.
    EXPECT_EQ(first, again) << t.name << " binary of " << input.size() << " bytes";
    EXPECT_EQ(text1, text2) << t.name;
    return true;
}

class NetBitsFuzz : public ::testing::Test {};

TEST_F(NetBitsFuzz, MutatedTextAndBinaryInputsGiveValuesOrErrors)
{
    // The fixed seed makes a failure repeatable. All targets share the generator, so changing the
    // seeds or rounds of one target changes the inputs of those after it.
    std::mt19937 rng(20261229);
    for (const Target &t : targets()) {
        std::vector<std::string> corpus = t.text_seeds;
        std::vector<std::string> binary;
        int accepted = 0;
        for (const std::string &seed : t.text_seeds)
            EXPECT_TRUE(text_case(t, seed, &binary)) << t.name << " seed " << seed;
        for (int round = 0; round < 20000; round++) {
            std::string input;
            // One round in ten ignores the corpus and tries 0 to 39 random bytes from 1 to 255,
            // never a zero.
            if (round % 10 == 0) {
                input.resize(rng() % 40);
                for (char &c : input)
                    c = (char) (1 + rng() % 255);
            } else {
                input = mutate(corpus[rng() % corpus.size()], rng);
            }
            // Text input is a C string, so an overwritten byte that became zero ends it. Cutting
            // here keeps the reported and stored input equal to what the type reads.
            input = input.substr(0, strlen(input.c_str()));
            if (text_case(t, input, &binary)) {
                accepted++;
                if (corpus.size() < 64)
                    corpus.push_back(input);
            }
        }
        // Seeds are not counted, so this shows that mutation still reaches the accepting paths and
        // not just the error checks.
        EXPECT_GT(accepted, 0) << t.name;
        int received = 0;
        std::vector<std::string> bcorpus = binary;
        for (int round = 0; round < 20000; round++) {
            // The modulo needs a non-empty corpus, which text_case has filled from each accepted
            // text.
            std::string input = bcorpus[rng() % bcorpus.size()];
            switch (rng() % 4) {
            case 0:
                if (!input.empty())
                    input[rng() % input.size()] = (char) rng();
                break;
            case 1:
                // Draws a length from 0 to the present size, so this case can shorten a message
                // but never lengthen it.
                input.resize(rng() % (input.size() + 1));
                break;
            case 2:
                input.push_back((char) rng());
                break;
            default:
                if (!input.empty())
                    input[rng() % input.size()] ^= (char) (1u << (rng() % 8));
                break;
            }
            if (binary_case(t, input)) {
                received++;
                // The cap of 96 is above the 64 that the text loop can supply, which leaves at
                // least 32 places for mutated messages.
                if (bcorpus.size() < 96)
                    bcorpus.push_back(input);
            }
        }
        EXPECT_GT(received, 0) << t.name;
    }
}

} // namespace
