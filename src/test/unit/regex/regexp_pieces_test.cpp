// regexp_matches and the split functions cut their pieces by byte offsets
// found in one forward walk over the subject; the plain way cuts each piece
// by character positions from the start. Both over the same seeded random
// patterns (groups nested, optional, empty, after a back-reference or a
// lookahead) and subjects of one- to four-byte characters, empty ones
// included, in a UTF8 database and in a single-byte one, with and without
// the global and case-insensitive options, must give the same pieces.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "executor/spi.h"
#include "mb/qx_wchar.h"
#include "support/template1_backend.h"
#include "utils/regexp.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

struct Input {
    std::string subject, pattern, flags;
};

/* Random patterns that always compile, over the characters subjects are made of. */
std::vector<Input> random_inputs(unsigned seed, const std::vector<std::string> &chars, int count)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return (int) (random() % (unsigned) n); };
    auto any_char = [&] { return chars[(size_t) pick((int) chars.size())]; };
    std::function<std::string(int)> regex = [&](int depth) -> std::string {
        std::string out;
        int atoms = 1 + pick(3);
        for (int i = 0; i < atoms; i++) {
            std::string atom;
            switch (depth > 2 ? pick(4) : pick(10)) {
            case 0:
            case 1:
                atom = any_char();
                break;
            case 2:
                atom = ".";
                break;
            case 3:
                atom = "[" + any_char() + any_char() + "]";
                break;
            case 4:
            case 5:
                atom = "(" + regex(depth + 1) + ")";
                break;
            case 6:
                atom = "(" + regex(depth + 1) + "|" + regex(depth + 1) + ")";
                break;
            case 7:
                atom = "(?:" + regex(depth + 1) + ")";
                break;
            case 8:
                atom = "()";
                break;
            default:
                /* a lookahead or (outside every group, so that group 1 is closed) a back-reference, neither quantified */
                out += pick(2) == 0 || depth > 0 ? "(" + any_char() + ")(?=" + any_char() + ")"
                                                 : "(" + any_char() + ")\\1";
                continue;
            }
            static const char *const quantifiers[] = {"", "", "", "*", "+", "?", "{0,2}", "*?"};
            out += atom + quantifiers[pick(8)];
        }
        return out;
    };
    std::vector<Input> inputs;
    for (int n = 0; n < count; n++) {
        Input in;
        int len = pick(4) == 0 ? pick(3) : pick(24);
        for (int i = 0; i < len; i++)
            in.subject += any_char();
        in.pattern = (pick(8) == 0 ? "^" : "") + regex(0) + (pick(8) == 0 ? "$" : "");
        static const char *const flag_sets[] = {"", "i", "n", "in"};
        in.flags = flag_sets[pick(4)];
        inputs.push_back(in);
    }
    /* the edges by hand: empty subject and pattern, an empty match at the end, a group that takes no part */
    for (const char *subject : {"", "é", "a€b", "😀😀"})
        for (const char *pattern : {"", "$", "(x)?", "(.)(x)?", "(é|(€))", "((.)(.))"})
            inputs.push_back({subject, pattern, ""});
    return inputs;
}

/* The pieces of every function for each input, one line each. */
std::vector<std::string> pieces(const std::vector<Input> &inputs)
{
    std::vector<std::string> out;
    PushActiveSnapshot(GetTransactionSnapshot());
    SPI_connect();
    Oid types[4] = {TEXTOID, TEXTOID, TEXTOID, TEXTOID};
    for (const Input &in : inputs) {
        Datum values[4] = {PointerGetDatum(cstring_to_text(in.subject.c_str())),
                           PointerGetDatum(cstring_to_text(in.pattern.c_str())),
                           PointerGetDatum(cstring_to_text((in.flags + "g").c_str())),
                           PointerGetDatum(cstring_to_text(in.flags.c_str()))};
        int rc = SPI_execute_with_args(
            "SELECT (SELECT array_agg(m::text) FROM regexp_matches($1, $2, $3) m)::text, "
            "(SELECT array_agg(m::text) FROM regexp_matches($1, $2, $4) m)::text, "
            "regexp_split_to_array($1, $2, $4)::text, "
            "(SELECT array_agg(x) FROM regexp_split_to_table($1, $2, $4) x)::text",
            4, types, values, nullptr, true, 0);
        std::string line = in.subject + " ~ " + in.pattern + " (" + in.flags + "):";
        if (rc != SPI_OK_SELECT || SPI_processed != 1) {
            line += " rc " + std::to_string(rc);
        } else {
            for (int col = 1; col <= 4; col++) {
                char *v = SPI_getvalue(SPI_tuptable->vals[0], SPI_tuptable->tupdesc, col);
                line += std::string(" ") + (v != nullptr ? v : "NULL");
            }
        }
        out.push_back(line);
    }
    SPI_finish();
    PopActiveSnapshot();
    return out;
}

/* The same inputs with the pieces cut by bytes and by characters, the two results side by side. */
std::vector<std::string> both_ways(int encoding, const std::vector<Input> &inputs)
{
    Template1 db(encoding);
    return db.run([&inputs] {
        std::vector<std::string> by_bytes = pieces(inputs);
        regexp_pieces_by_bytes = false;
        std::vector<std::string> by_chars = pieces(inputs);
        regexp_pieces_by_bytes = true;
        std::vector<std::string> out = by_bytes;
        out.push_back("----");
        out.insert(out.end(), by_chars.begin(), by_chars.end());
        return out;
    });
}

void expect_same_pieces(int encoding, const std::vector<std::string> &chars)
{
    std::vector<Input> inputs;
    for (unsigned seed : {1u, 2u, 3u}) {
        std::vector<Input> some = random_inputs(seed, chars, 120);
        inputs.insert(inputs.end(), some.begin(), some.end());
    }
    std::vector<std::string> lines = both_ways(encoding, inputs);
    ASSERT_EQ(lines.size(), 2 * inputs.size() + 1) << (lines.empty() ? "" : lines.back());
    int with_pieces = 0;
    for (size_t i = 0; i < inputs.size(); i++) {
        EXPECT_EQ(lines[i], lines[inputs.size() + 1 + i]);
        with_pieces += lines[i].find('{') != std::string::npos;
    }
    EXPECT_GT(with_pieces, (int) inputs.size() / 2);
}

TEST(RegexpPieces, BytesAndCharactersCutTheSamePiecesInUtf8)
{
    expect_same_pieces(QX_UTF8, {"a", "b", "A", "é", "ß", "€", "😀", ",", " "});
}

TEST(RegexpPieces, BytesAndCharactersCutTheSamePiecesInASingleByteEncoding)
{
    expect_same_pieces(QX_LATIN1, {"a", "b", "A", "\xe9", "\xdf", ",", " "});
}

} // namespace
