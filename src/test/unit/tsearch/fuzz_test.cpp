// Seeded mutation runs: random text into both input functions and random
// bytes into both receive functions end in a value or an error of the
// expected kinds, never a crash; an accepted text prints to a text that
// reads back to the same value.
#include "tsearch_test_util.h"

#include "support/report_recorder.h"
#include "support/text_mutation.h"

#include <random>
#include <set>
#include <vector>

namespace {

// Two phases run for each kind, text first and binary second, and the second depends on the first:
// accepted texts leave their sent bytes in a pool, and the binary rounds mutate entries of that
// pool. Accepted texts also go back into the text corpus, so later rounds can build on earlier
// successes. One random generator serves both phases and both kinds, so a draw added or removed
// anywhere shifts the inputs that come after it. Errors are caught round by round and checked by
// their SQLSTATE.
const auto *environment = ::testing::AddGlobalTestEnvironment(new TsearchEnvironment);

// The codes are the SQLSTATEs allowed in the text phase only; the binary phase checks against its
// own fixed pair.
struct Kind {
    const char *name;
    QxFunction in, out, recv, send;
    std::vector<std::string> seeds;
    std::set<std::string> codes;
};

const char *const tokens[] = {"'", "''", "\\", ":", ":1", ",2", "A", "b", "*", "&", "|", "!", "(", ")", " ",
                              "\xC3\xA9", "16384", "0", ":*AB", "\t"};

class TsearchFuzz : public ::testing::Test {};

TEST_F(TsearchFuzz, MutatedTextAndBinaryInputs)
{
    const std::vector<Kind> kinds = {
        {"tsvector", tsvectorin, tsvectorout, tsvectorrecv, tsvectorsend,
         {"a:1A,2 b", "'It''s':3C x\\ y", "b a ab B", "abc:1,2,3 d:16383A", ""},
         {"42601", "54000"}},
        {"tsquery", tsqueryin, tsqueryout, tsqueryrecv, tsquerysend,
         {"a & b", "!(a | b:*A) & 'c d'", "((x))", "a:BA* | !!c", "'It''s' & e\\&f"},
         {"42601", "54000", "54001", "XX000"}},
    };
    // A fixed seed makes a run repeatable, since the output sequence of mt19937 is set by the C++
    // standard.
    std::mt19937 rng(20261230);
    for (const Kind &k : kinds) {
        std::vector<std::string> corpus = k.seeds;
        std::vector<std::string> binary;
        int accepted = 0;
        for (int round = 0; round < 20000; round++) {
            std::string input = mutate_text(corpus[rng() % corpus.size()], rng, tokens);
            // The input functions get a C string, so the text is cut at its first zero byte to
            // keep the encoding check and the messages on the same bytes.
            input = input.substr(0, strlen(input.c_str()));
            /* The server hands input functions only text valid in its encoding. */
            if (!qx_verify_mbstr(QX_UTF8, input.data(), (int) input.size(), true))
                continue;
            // Declared inside the loop, the context ends with its round, also when the round
            // leaves through continue. What must outlive it is copied into std::string.
            ScratchContext cxt("fuzz text");
            std::string printed, again, first_sent;
            auto err = catch_error([&] {
                ReportRecorder quiet;
                Datum v = DirectFunctionCall1(k.in, CStringGetDatum(input.c_str()));
                printed = DatumGetCString(DirectFunctionCall1(k.out, v));
                first_sent = sent(k.send, v);
                Datum w = DirectFunctionCall1(k.in, CStringGetDatum(printed.c_str()));
                again = DatumGetCString(DirectFunctionCall1(k.out, w));
            });
            if (err) {
                EXPECT_TRUE(k.codes.count(err->sqlstate_text())) << k.name << " \"" << input << "\": "
                                                                 << err->sqlstate_text() << " " << err->message;
                continue;
            }
            // Two printings are compared, not the input and its printing: a seed such as "b a ab
            // B" need not print the way it was typed.
            EXPECT_EQ(printed, again) << k.name << " \"" << input << "\"";
            accepted++;
            // Five seeds start the corpus, so at most 59 accepted inputs join it.
            if (corpus.size() < 64)
                corpus.push_back(input);
            if (binary.size() < 64)
                binary.push_back(first_sent);
        }
        EXPECT_GT(accepted, 100) << k.name;

        int received_ok = 0;
        for (int round = 0; round < 20000; round++) {
            // The pool size is the divisor here, so at least one text must have been accepted
            // before this loop.
            std::string input = binary[rng() % binary.size()];
            int edits = 1 + (int) (rng() % 3);
            for (int e = 0; e < edits; e++) {
                switch (rng() % 4) {
                case 0:
                    // An earlier truncation in the same round can leave no bytes, and a remainder
                    // by zero is undefined.
                    if (!input.empty())
                        input[rng() % input.size()] = (char) rng();
                    break;
                case 1:
                    // The new length lies between 0 and the present size, so this edit never
                    // lengthens the message.
                    input.resize(rng() % (input.size() + 1));
                    break;
                case 2:
                    input.insert(rng() % (input.size() + 1), 1, (char) rng());
                    break;
                default:
                    // Flips exactly one of the eight bits of one byte.
                    if (!input.empty())
                        input[rng() % input.size()] ^= (char) (1u << (rng() % 8));
                    break;
                }
            }
            ScratchContext cxt("fuzz binary");
            auto err = catch_error([&] {
                Datum v = received(k.recv, input);
                std::string text = DatumGetCString(DirectFunctionCall1(k.out, v));
                Datum w = received(k.recv, sent(k.send, v));
                EXPECT_EQ(std::string(DatumGetCString(DirectFunctionCall1(k.out, w))), text) << k.name;
            });
            if (err) {
                /* Malformed messages are internal errors; bytes invalid in the encoding are 22021. */
                EXPECT_TRUE(err->sqlstate_text() == "XX000" || err->sqlstate_text() == "22021")
                    << k.name << ": " << err->sqlstate_text() << " " << err->message;
                continue;
            }
            received_ok++;
        }
        // Without one accepted message the round trip through send and receive above would never
        // have been compared.
        EXPECT_GT(received_ok, 0) << k.name;
    }
}

} // namespace
