// JSON validation at its limits (the stack chunk, deep nesting) and the
// string escaper.
#include "corvex.h"

#include "lib/stringinfo.h"
#include "test_support.h"
#include "support/builtin_call.h"
#include "utils/fmgrprotos.h"
#include "utils/json.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string nested(int levels, bool objects)
{
    std::string s;
    for (int i = 0; i < levels; i++)
        s += objects ? "{\"k\":" : "[";
    s += "0";
    for (int i = 0; i < levels; i++)
        s += objects ? "}" : "]";
    return s;
}

std::optional<CaughtError> validate(std::string s)
{
    return catch_error([&] { json_validate_cstring(s.data()); });
}

TEST(JsonValidate, NestingAroundTheStackChunkAndFarBeyondValidates)
{
    ScratchContext scratch;
    for (int levels : {1, 30, 31, 32, 33, 63, 64, 65, 10000}) {
        for (bool objects : {false, true}) {
            std::optional<CaughtError> err = validate(nested(levels, objects));
            EXPECT_FALSE(err.has_value()) << levels << (objects ? " objects: " : " arrays: ") << err->detail;
        }
    }
    // One bracket short at depth 33 is still reported at the end of input.
    std::string s = nested(33, false);
    s.pop_back();
    std::optional<CaughtError> err = validate(s);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->detail, "The input string ended unexpectedly.");
}

TEST(JsonValidate, ContextLineExcerptLimits)
{
    struct Case {
        std::string input;
        std::string context;
    };
    // The excerpt keeps the last 49 bytes before the token's end; a stop within
    // three bytes of the line start shows the whole line.
    const Case cases[] = {
        {std::string(48, ' ') + "x", "JSON data, line 1: " + std::string(48, ' ') + "x"},
        {std::string(49, ' ') + "x", "JSON data, line 1: " + std::string(49, ' ') + "x"},
        {std::string(51, ' ') + "x", "JSON data, line 1: " + std::string(51, ' ') + "x"},
        {std::string(52, ' ') + "x", "JSON data, line 1: ..." + std::string(48, ' ') + "x"},
        {"[1,\n" + std::string(53, ' ') + "x]", "JSON data, line 2: ..." + std::string(48, ' ') + "x..."},
        {"[1,\r\nx\r\n]", "JSON data, line 2: x"},
    };
    ScratchContext scratch;
    for (const Case &c : cases) {
        std::optional<CaughtError> err = validate(c.input);
        ASSERT_TRUE(err.has_value()) << c.input;
        EXPECT_EQ(err->context, c.context) << c.input;
    }
}

// The quick check must accept exactly what the reporting validator accepts:
// a table of edge inputs, then every single-byte change of a seed document
// (each byte replaced by each of a set of bytes that matter to the lexer).
bool reporter_accepts(const std::string &input)
{
    std::string copy = input;
    return !catch_error([&] { json_validate_reporting(copy.data()); }).has_value();
}

TEST(JsonValidate, QuickCheckAgreesWithTheReportingValidator)
{
    ScratchContext scratch;
    const char *cases[] = {
        "", " ", "0", "-0", "-", "00", "-01", "01", "1.", "1.5", ".5", "1e", "1e+", "1e-2", "1E5", "1.5e3x", "1x",
        "12_", "1\xc3\xa9", "true", "tru", "truex", "true1", "false", "fals", "null", "nul", "nullnull", "True",
        "\"\"", "\"", "\"a", "\"\\\"", "\"\\\\\"", "\"\\/\\b\\f\\n\\r\\t\"", "\"\\x\"", "\"\\u00e9\"", "\"\\u00e\"",
        "\"\\u00eg\"", "\"\\u\"", "\"\\u12\"", "\"a\tb\"", "\"a\x01\"", "\"\x1f\"", "\"\x7f\xc3\xa9\xff\"",
        "[]", "[ ]", "[", "]", "[1,]", "[,1]", "[1 2]", "[1,2]", "[[[]]]", "[[]", "[{}]", "{}", "{ }", "{",
        "}", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{\"a\":1 \"b\":2}", "{1:2}", "{\"a\":1,\"b\":[true,null]}",
        "{\"a\" : 1}", "{,}", "[1]]", "1 2", " \t\r\n[ 1 ,\n2 ] \n", "[1]x", "\"a\"\"b\"", "{\"a\":1}}", "[:]",
        "\xc3\xa9", "[1,\xc3\xa9]", "1\v", "\v1", "[1\f]",
    };
    for (const char *c : cases)
        EXPECT_EQ(json_quick_check(c), reporter_accepts(c)) << '"' << c << '"';

    const std::string seed = "{\"id\": -12.5e+3, \"s\": \"a\\\"\\u00e9\\n\", \"t\": [true, false, null, {}, []], "
                             "\"o\": {\"x\": [0, {\"y\": \"\"}]}}";
    const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', ' ', '\t', '\x01', '\xc3', '0', '9',
                                 '-', '+', '.', 'e', 'u', 'a', 'g', 't', 'n', 'x'};
    for (size_t i = 0; i <= seed.size(); i++) {
        for (char r : replacements) {
            for (bool insert : {false, true}) {
                if (!insert && i == seed.size())
                    continue;
                std::string m = seed;
                if (insert)
                    m.insert(i, 1, r);
                else
                    m[i] = r;
                ASSERT_EQ(json_quick_check(m.c_str()), reporter_accepts(m)) << m;
            }
        }
        std::string cut = seed.substr(0, i);
        ASSERT_EQ(json_quick_check(cut.c_str()), reporter_accepts(cut)) << cut;
    }
}

// Long strings and blank runs are scanned 16 bytes at a time once a run is
// long enough: every stop byte (quote, backslash, control byte, the end) at
// every place of a run, runs that end at or near the end of input, and each
// case shifted by leading blanks, must still match the reporting validator.
TEST(JsonValidate, QuickCheckAgreesOnLongRunsAtEveryOffset)
{
    ScratchContext scratch;
    // What may stand at one place of a string body.
    const std::string stops[] = {"\"", "\\\"", "\\\\", "\\/", "\\x", "\\u00e9", "\\uD83D\\uDE00", "\\u0000",
                                 "\\u12", "\\u12g4", "\t", "\n", "\x01", "\x1f", " ", "\x7f", "\xc3\xa9", "\xff",
                                 "\xc3", "\xed\xa0\x80", "\\"};
    std::vector<std::string> docs;
    for (int before = 0; before <= 40; before++) {
        for (const std::string &stop : stops) {
            std::string body = std::string((size_t) before, 'a') + stop + std::string(20, 'b');
            docs.push_back("\"" + body + "\"");
            docs.push_back("{\"" + body + "\": 1}");
            docs.push_back("[\"" + body); // unterminated, ends inside the run
            docs.push_back("\"" + std::string((size_t) before, 'a') + stop);
        }
    }
    // Blank runs of every kind and length, with a non-blank (\v, \f) inside some.
    for (int run = 0; run <= 40; run++) {
        for (char blank : {' ', '\t', '\n', '\r', '\v', '\f'}) {
            std::string b((size_t) run, blank);
            docs.push_back("[1," + b + "2" + b + "]" + b);
            docs.push_back("{" + b + "\"k\"" + b + ":" + b + "true" + b + "}");
            docs.push_back(b);
            docs.push_back(b + "x");
        }
        std::string mixed;
        for (int i = 0; i < run; i++)
            mixed += " \t\n\r"[i % 4];
        docs.push_back("[" + mixed + "\v" + mixed + "]");
        docs.push_back("[" + mixed + "null" + mixed + "]" + mixed);
    }
    // Numbers at the grammar's edges.
    for (const char *n : {"0", "-0", "-", "00", "-01", "1.", ".5", "1.5", "1e", "1E+", "1e-7", "1e+07", "+1",
                          "12345678901234567890123456789", "1.2345678901234567890e-12345678901234567890", "0x1",
                          "1_000", "1.5.3", "1e5e5", "--1", "-a"}) {
        docs.push_back(n);
        docs.push_back(std::string("[") + n + "]");
        docs.push_back(std::string("{\"n\":") + n + "}");
    }
    for (const std::string &doc : docs) {
        for (int shift = 0; shift < 16; shift++) {
            for (int tail : {0, 1, 15, 16, 17}) {
                std::string m = std::string((size_t) shift, ' ') + doc + std::string((size_t) tail, ' ');
                ASSERT_EQ(json_quick_check(m.c_str()), reporter_accepts(m)) << '"' << m << '"';
            }
        }
    }
}

// Random byte changes of valid documents (fixed seed, bounded count): the
// quick check and the reporting validator agree on every one.
TEST(JsonValidate, QuickCheckAgreesOnRandomMutations)
{
    ScratchContext scratch;
    const std::string seeds[] = {
        "{\"id\": 17, \"price\": 12.25e-1, \"name\": \"item \\\"17\\\" \\u00e9\\n\\t/tab and a longer tail\", "
        "\"tags\": [\"a\", \"b\\\\c\", [1, -2, 3.5, true, false, null]], \"nested\": {\"x\": {\"y\": [{}, [], "
        "{\"z\": 0}]}}}",
        "[\n        {\n            \"title\": \"A fairly long title that runs past two blocks of sixteen\",\n"
        "            \"n\": 1234567890123456789\n        },\n        \"\\ud83d\\ude00\"\n]",
    };
    const char alphabet[] = {'"', '\\', '{', '}', '[', ']', ',', ':', ' ', '\t', '\n', '\x01', '\x1f', '\xc3',
                             '\xff', '0', '1', '-', '+', '.', 'e', 'E', 'u', 'a', 'f', 't', 'n', 'l', 'x', '/'};
    std::mt19937 rng(137);
    for (int round = 0; round < 30000; round++) {
        std::string m = seeds[(size_t) round % 2];
        int edits = 1 + (int) (rng() % 3);
        for (int e = 0; e < edits && !m.empty(); e++) {
            size_t at = rng() % m.size();
            char c = alphabet[rng() % sizeof alphabet];
            switch (rng() % 3) {
            case 0: m[at] = c; break;
            case 1: m.insert(at, 1, c); break;
            default: m.erase(at, 1); break;
            }
        }
        ASSERT_EQ(json_quick_check(m.c_str()), reporter_accepts(m)) << '"' << m << '"';
    }
}

// Deeper than the quick check follows: still accepted, and still reported.
TEST(JsonValidate, PastTheQuickCheckDepthTheReporterDecides)
{
    ScratchContext scratch;
    for (int levels : {1023, 1024, 1025}) {
        for (bool objects : {false, true}) {
            std::string doc = nested(levels, objects);
            EXPECT_EQ(json_quick_check(doc.c_str()), levels <= 1024) << levels;
            EXPECT_FALSE(validate(doc).has_value()) << levels;
            doc.pop_back();
            std::optional<CaughtError> err = validate(doc);
            ASSERT_TRUE(err.has_value()) << levels;
            EXPECT_EQ(err->detail, "The input string ended unexpectedly.");
        }
    }
}

// Keywords are compared four bytes at once only when the word cannot reach
// the end of input, single blanks after a colon or a comma are passed with
// one look at the next byte, and the closer expected after a value is kept
// per level: each shape before every kind of byte, at every distance from the
// end (tails of 0 to 20 blanks reach both the fast and the bounded form) and
// behind 0 to 15 leading blanks.
TEST(JsonValidate, QuickCheckAgreesOnKeywordsBlanksAndClosersNearTheEnd)
{
    ScratchContext scratch;
    std::vector<std::string> docs;
    for (const char *kw : {"true", "false", "null", "tru", "fals", "nul", "t", "f", "n", "truex", "falsee",
                           "nulll", "true1", "false_", "null\xc3\xa9", "trUe", "fAlse", "nuLl", "falsx", "truE",
                           "t\x01ue", "true\"", "true:", "null,", "false]", "true}"}) {
        docs.push_back(kw);
        docs.push_back(std::string("[") + kw);
        docs.push_back(std::string("[") + kw + "]");
        docs.push_back(std::string("[1, ") + kw + "]");
        docs.push_back(std::string("{\"k\": ") + kw + "}");
        docs.push_back(std::string("{\"k\":") + kw);
    }
    // What may follow a colon or a comma and its one blank.
    for (const char *after : {"", " ", "  ", "\t", "\n", "\r", " \t", "\t ", " \n ", "\v", " \v", "\f", " \x01",
                              "\x01", " \x7f", " \xc3\xa9", " ]", " }", " ,", " :"}) {
        for (const char *value : {"1", "\"v\"", "[]", "{}", "true", ""}) {
            docs.push_back(std::string("{\"k\":") + after + value + "}");
            docs.push_back(std::string("{\"k\" :") + after + value + "}");
            docs.push_back(std::string("{\"a\": 1,") + after + "\"k\": " + value + "}");
            docs.push_back(std::string("[1,") + after + value + "]");
            docs.push_back(std::string("[1,") + after + value);
        }
    }
    // Closers of the wrong kind at every level, and what may follow a closed value.
    for (const char *c : {"[1}", "{\"a\":1]", "[{]}", "{\"a\":[}]", "[{}]", "{\"a\":[]}", "[[1],{\"b\":{}}]",
                          "[[1],{\"b\":{}]]", "[[1],{\"b\":{]}]", ",", "1,", "1 ,", "]", "}", "[1],[2]", "{}{}",
                          "[] ]", "[]\x01", "{\"a\":1}\t\n", "[1 ]", "[ 1 ,2 ]", "{ \"a\" : 1 , \"b\" : 2 }"})
        docs.push_back(c);
    for (const std::string &doc : docs) {
        for (int shift = 0; shift < 16; shift++) {
            for (int tail = 0; tail <= 20; tail++) {
                std::string m = std::string((size_t) shift, ' ') + doc + std::string((size_t) tail, ' ');
                ASSERT_EQ(json_quick_check(m.c_str()), reporter_accepts(m)) << '"' << m << '"';
            }
        }
    }
}

// Arrays and objects mixed level by level up to the quick check's depth and
// one past it, closed with the right and with the wrong closer at each level.
TEST(JsonValidate, QuickCheckFollowsMixedNestingToItsDepth)
{
    ScratchContext scratch;
    for (int levels : {2, 3, 1023, 1024, 1025}) {
        std::string open, close;
        for (int i = 0; i < levels; i++) {
            bool object = i % 2 == 1;
            open += object ? "{\"k\": " : "[";
            close.insert(0, 1, object ? '}' : ']');
        }
        std::string doc = open + "0" + close;
        EXPECT_EQ(json_quick_check(doc.c_str()), levels <= 1024) << levels;
        EXPECT_TRUE(reporter_accepts(doc)) << levels;
        for (size_t i = 0; i < close.size(); i += levels > 3 ? 97 : 1) {
            std::string wrong = close;
            wrong[i] = wrong[i] == '}' ? ']' : '}';
            std::string m = open + "0" + wrong;
            EXPECT_FALSE(json_quick_check(m.c_str())) << levels << " at " << i;
            EXPECT_FALSE(reporter_accepts(m)) << levels << " at " << i;
        }
    }
}

TEST(EscapeJson, EveryByteClass)
{
    ScratchContext scratch;
    StringInfoData buf;
    initStringInfo(&buf);
    escape_json(&buf, "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xc3\xa9");
    EXPECT_STREQ(buf.data, "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9\"");
    resetStringInfo(&buf);
    escape_json(&buf, "");
    EXPECT_STREQ(buf.data, "\"\"");
}

// The binary form: the rest of the message is the text, validated; send gives it back.
TEST(JsonBinary, ReceiveValidatesTheRestOfTheMessageAndSendReturnsIt)
{
    ScratchContext scratch;
    struct Case {
        const char *message;
        int cursor;
        bool valid;
    };
    const Case cases[] = {{"xx[1, {\"a\": null}]", 2, true}, {"[1,", 0, false}, {"1 2", 0, false}, {"  \"s\" ", 0, true}};
    for (const Case &c : cases) {
        StringInfoData msg;
        initStringInfo(&msg);
        appendStringInfoString(&msg, c.message);
        msg.cursor = c.cursor;
        std::optional<Datum> value;
        std::optional<CaughtError> err = catch_error([&] { value = call_builtin(json_recv, {PointerGetDatum(&msg)}); });
        EXPECT_EQ(!err.has_value(), c.valid) << c.message;
        if (err) {
            EXPECT_EQ(err->sqlstate_text(), "22P02");
            continue;
        }
        EXPECT_EQ(msg.cursor, msg.len) << "the whole rest is read";
        bytea *sent = (bytea *) DatumGetPointer(*call_builtin(json_send, {*value}));
        EXPECT_EQ(std::string(VARDATA(sent), VARSIZE(sent) - VARHDRSZ), std::string(c.message + c.cursor));
    }
}

} // namespace
