// The default parser through its four functions, as any caller sees it: the
// token-type list, the case list of texts and their tokens (hyphenated words
// and their parts, numbers, entities, tags, paths, hosts, addresses), script
// contents, combining marks, and the end of a text.
#include "tsearch_test_util.h"

#include "tsearch/ts_public.h"

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

const auto *environment = ::testing::AddGlobalTestEnvironment(new TsearchEnvironment);

class DefaultParser : public ::testing::Test {
  protected:
    ScratchContext cxt_;
};

const char *const aliases[] = {"",           "asciiword",     "word",       "numword",         "email",
                               "url",        "host",          "sfloat",     "version",         "hword_numpart",
                               "hword_part", "hword_asciipart", "blank",    "tag",             "protocol",
                               "numhword",   "asciihword",    "hword",      "url_path",        "file",
                               "float",      "int",           "uint",       "entity"};

// "alias 'token', ..." of every token of text.
std::string tokens_of(const std::string &text)
{
    Datum state = DirectFunctionCall2(prsd_start, PointerGetDatum(text.data()), Int32GetDatum((int32) text.size()));
    std::string out;
    char *token = nullptr;
    int len = 0;
    for (int type; (type = DatumGetInt32(DirectFunctionCall3(prsd_nexttoken, state, PointerGetDatum(&token),
                                                              PointerGetDatum(&len)))) != 0;) {
        EXPECT_GT(type, 0);
        EXPECT_LE(type, 23);
        EXPECT_GE(token, text.data());
        EXPECT_LE(token + len, text.data() + text.size());
        out += (out.empty() ? "" : ", ") + std::string(aliases[type]) + " '" + std::string(token, (size_t) len) + "'";
    }
    DirectFunctionCall1(prsd_end, state);
    return out;
}

TEST_F(DefaultParser, ListsItsTwentyThreeTokenTypesInOrder)
{
    auto *list = reinterpret_cast<TokenTypeDescr *>(DatumGetPointer(DirectFunctionCall1(prsd_lextype, (Datum) 0)));
    const char *descriptions[] = {"Word, all ASCII", "Word, all letters", "Word, letters and digits", "Email address",
                                  "URL", "Host", "Scientific notation", "Version number",
                                  "Hyphenated word part, letters and digits", "Hyphenated word part, all letters",
                                  "Hyphenated word part, all ASCII", "Space symbols", "XML tag", "Protocol head",
                                  "Hyphenated word, letters and digits", "Hyphenated word, all ASCII",
                                  "Hyphenated word, all letters", "URL path", "File or path name",
                                  "Decimal notation", "Signed integer", "Unsigned integer", "XML entity"};
    for (int i = 0; i < 23; i++) {
        EXPECT_EQ(list[i].id, i + 1);
        EXPECT_STREQ(list[i].alias, aliases[i + 1]);
        EXPECT_STREQ(list[i].description, descriptions[i]);
    }
    EXPECT_EQ(list[23].id, 0);
}

TEST_F(DefaultParser, CutsTheCaseListIntoItsTokens)
{
    struct Case {
        const char *text, *tokens;
    };
    const Case cases[] = {
        {"foo-bar", "asciihword 'foo-bar', hword_asciipart 'foo', blank '-', hword_asciipart 'bar'"},
        {"ab-12cd", "numhword 'ab-12cd', hword_asciipart 'ab', blank '-', hword_numpart '12cd'"},
        {"foo-12-bar", "asciiword 'foo', int '-12', blank '-', asciiword 'bar'"},
        {"42", "uint '42'"},
        {"1.5", "float '1.5'"},
        {"12.34.56", "version '12.34.56'"},
        {"-12", "int '-12'"},
        {"-1.5", "float '-1.5'"},
        {"-1.2.3", "blank '-', version '1.2.3'"},
        {"-1.x", "int '-1', blank '.', asciiword 'x'"},
        {"1.x", "uint '1', blank '.', asciiword 'x'"},
        {"1.5.x", "float '1.5', blank '.', asciiword 'x'"},
        {"1.5.2", "version '1.5.2'"},
        {"1e10", "sfloat '1e10'"},
        {"1.5e-3", "sfloat '1.5e-3'"},
        {"abc123", "numword 'abc123'"},
        {"x_y", "asciiword 'x', blank '_', asciiword 'y'"},
        {"&amp;", "entity '&amp;'"},
        {"&#x41;", "entity '&#x41;'"},
        {"&#65;", "entity '&#65;'"},
        {"&amp", "blank '&', asciiword 'amp'"},
        {"<b>", "tag '<b>'"},
        {"<a href=\"x\\\"y\">", "tag '<a href=\"x\\\"y\">'"},
        {"<a href='x\\'y'>z", "tag '<a href='x\\'y'>', asciiword 'z'"},
        {"<!-- x -->", "tag '<!-- x -->'"},
        {"</b>", "tag '</b>'"},
        {"<br/>", "tag '<br/>'"},
        {"< b", "blank '< ', asciiword 'b'"},
        {"/usr/local", "file '/usr/local'"},
        {"~/x", "file '~/x'"},
        {"./a", "file './a'"},
        {"../a/b", "file '../a/b'"},
        {"foo.c", "file 'foo.c'"},
        {"foo.io", "host 'foo.io'"},
        {"a-b.example.com", "host 'a-b.example.com'"},
        {"example.com:8080", "host 'example.com:8080'"},
        {"user@example.com", "email 'user@example.com'"},
        {"x@y", "asciiword 'x', blank '@', asciiword 'y'"},
        {"http://example.com/x/y.html",
         "protocol 'http://', url 'example.com/x/y.html', host 'example.com', url_path '/x/y.html'"},
        {"example.com/x", "url 'example.com/x', host 'example.com', url_path '/x'"},
        {"a b", "asciiword 'a', blank ' ', asciiword 'b'"},
        {"a  ,b", "asciiword 'a', blank '  ,', asciiword 'b'"},
        {"\xc3\x9cn\xc3\xaf" "code w\xc3\xb6rd", "word '\xc3\x9cn\xc3\xaf" "code', blank ' ', word 'w\xc3\xb6rd'"},
        {"caf\xc3\xa9-bar", "hword 'caf\xc3\xa9-bar', hword_part 'caf\xc3\xa9', blank '-', hword_asciipart 'bar'"},
        {"x1-y2", "numhword 'x1-y2', hword_numpart 'x1', blank '-', hword_numpart 'y2'"},
        // a combining acute accent (U+0301) stays inside its word
        {"cafe\xcc\x81 x", "word 'cafe\xcc\x81', blank ' ', asciiword 'x'"},
        {"<SCRIPT>var x = 1;</script> y",
         "tag '<SCRIPT>', blank 'var x = 1;', tag '</script>', blank ' ', asciiword 'y'"},
        {"<style>p { a: b }</STYLE>", "tag '<style>', blank 'p { a: b }', tag '</STYLE>'"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tokens_of(c.text), c.tokens) << c.text;
}

// What the parser decides for one ASCII character in a state is kept for
// later texts: the same byte must still be read by what surrounds it (inside
// a script or not, after a host test or not, at the text's end or not), in
// either order and again once everything is kept.
TEST_F(DefaultParser, KeptDecisionsDependOnlyOnStateAndCharacter)
{
    struct Case {
        const char *text, *tokens;
    };
    const Case cases[] = {
        {"<script>a-b+c&d/e x</script>a-b",
         "tag '<script>', blank 'a-b+c&d/e x', tag '</script>', asciihword 'a-b', hword_asciipart 'a', blank '-', "
         "hword_asciipart 'b'"},
        {"a-b+c&d/e x", "asciihword 'a-b', hword_asciipart 'a', blank '-', hword_asciipart 'b', blank '+', "
                        "asciiword 'c', blank '&', file 'd/e', blank ' ', asciiword 'x'"},
        {"<style>x.y:z</style> x.y", "tag '<style>', blank 'x.y:z', tag '</style>', blank ' ', file 'x.y'"},
        {"x.y:z", "file 'x.y', blank ':', asciiword 'z'"},
        {"a.b.com:80/p q", "url 'a.b.com:80/p', host 'a.b.com:80', url_path '/p', blank ' ', asciiword 'q'"},
        {"a.b.com q", "host 'a.b.com', blank ' ', asciiword 'q'"},
        {"abc", "asciiword 'abc'"},
        {"abc ", "asciiword 'abc', blank ' '"},
        {"a ,;:!?()[]{}\"'*=|\t\n\r\f\vb",
         "asciiword 'a', blank ' ,;:!?()[]{}\"'*=|\t\n\r\f\v', asciiword 'b'"},
        {" ,-1", "blank ' ,', int '-1'"},
        {"  <b>", "blank '  ', tag '<b>'"},
        {"ab1 abc_ abc@ abc: abcd\xc3\xa9",
         "numword 'ab1', blank ' ', asciiword 'abc', blank '_ ', asciiword 'abc', blank '@ ', asciiword 'abc', "
         "blank ': ', word 'abcd\xc3\xa9'"},
    };
    for (int round = 0; round < 2; round++) {
        for (const Case &c : cases)
            EXPECT_EQ(tokens_of(c.text), c.tokens) << c.text;
        for (auto c = std::rbegin(cases); c != std::rend(cases); ++c)
            EXPECT_EQ(tokens_of(c->text), c->tokens) << c->text;
    }
}

// Runs of digits are passed over at once: the numbers must end as the rows
// one character at a time end them, whatever follows the run.
TEST_F(DefaultParser, NumbersEndWhereTheirRowsEndThem)
{
    struct Case {
        const char *text, *tokens;
    };
    const Case cases[] = {
        {"12345", "uint '12345'"},
        {"12345 x", "uint '12345', blank ' ', asciiword 'x'"},
        {"123.456", "float '123.456'"},
        {"12345.6.7", "version '12345.6.7'"},
        {"1234e5", "sfloat '1234e5'"},
        {"1234E+5x", "sfloat '1234E+5', asciiword 'x'"},
        {"1234abc", "numword '1234abc'"},
        {"1234\xc3\xa9", "numword '1234\xc3\xa9'"},
        {"1234/x", "file '1234/x'"},
        {"1234-5", "uint '1234', int '-5'"},
        {"12345.", "uint '12345', blank '.'"},
        {"9876543210x.com", "host '9876543210x.com'"},
        {"-123456", "int '-123456'"},
        {"+98765.4321", "float '+98765.4321'"},
        {"5 6", "uint '5', blank ' ', uint '6'"},
        {"2024-01-01", "uint '2024', int '-01', int '-01'"},
        {"0123456789_", "uint '0123456789', blank '_'"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tokens_of(c.text), c.tokens) << c.text;
}

TEST_F(DefaultParser, ASingleByteEncodingClassifiesBytes)
{
    // In LATIN1 each byte is a character, classified by the one-byte functions of the locale.
    SetDatabaseEncoding(QX_LATIN1);
    std::string tokens = tokens_of("caf\xe9 x1");
    SetDatabaseEncoding(QX_UTF8);
    EXPECT_EQ(tokens, "asciiword 'caf', blank '\xe9 ', numword 'x1'");
}

TEST_F(DefaultParser, AnEmptyTextEndsAtOnceAndLeavesTheOutArgumentsAlone)
{
    Datum state = DirectFunctionCall2(prsd_start, PointerGetDatum(""), Int32GetDatum(0));
    char marker[] = "m";
    char *token = marker;
    int len = 7;
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall3(prsd_nexttoken, state, PointerGetDatum(&token), PointerGetDatum(&len))), 0);
    EXPECT_EQ(token, marker);
    EXPECT_EQ(len, 7);
    DirectFunctionCall1(prsd_end, state);
}

TEST_F(DefaultParser, ReadsOnlyTheBytesItIsGiven)
{
    // The text is not terminated: what follows the given length is never part of a token.
    std::string text = "ab cdXYZ";
    Datum state = DirectFunctionCall2(prsd_start, PointerGetDatum(text.data()), Int32GetDatum(5));
    char *token = nullptr;
    int len = 0;
    std::vector<std::string> seen;
    while (DatumGetInt32(DirectFunctionCall3(prsd_nexttoken, state, PointerGetDatum(&token), PointerGetDatum(&len))) != 0)
        seen.emplace_back(token, (size_t) len);
    DirectFunctionCall1(prsd_end, state);
    EXPECT_EQ(seen, (std::vector<std::string>{"ab", " ", "cd"}));
}

// "type@offset+length ..." of every token of text, with or without the one-step runs.
// The tokens of the first size bytes at data, as "type@offset+length " each.
std::string token_spans_of(const char *data, int32 size, bool fast_runs)
{
    default_parser_fast_runs = fast_runs;
    Datum state = DirectFunctionCall2(prsd_start, PointerGetDatum(data), Int32GetDatum(size));
    std::string out;
    char *token = nullptr;
    int len = 0;
    for (int type; (type = DatumGetInt32(DirectFunctionCall3(prsd_nexttoken, state, PointerGetDatum(&token),
                                                              PointerGetDatum(&len)))) != 0;)
        out += std::to_string(type) + "@" + std::to_string(token - data) + "+" + std::to_string(len) + " ";
    DirectFunctionCall1(prsd_end, state);
    default_parser_fast_runs = true;
    return out;
}

std::string token_spans(const std::string &text, bool fast_runs)
{
    return token_spans_of(text.data(), (int32) text.size(), fast_runs);
}

// Texts where a plain word, number or blank run meets every kind of neighbour.
std::vector<std::string> run_boundary_texts()
{
    std::vector<std::string> texts;
    for (int c = 1; c < 0x80; c++) {
        std::string ch(1, (char) c);
        for (const char *head : {"word", "w", "WoRd", "12345", "7", " ", " \t ", ".,"}) {
            texts.push_back(head + ch + "next");
            texts.push_back(head + ch);
            texts.push_back(ch + head + ch + "9 x");
        }
    }
    for (const char *t : {"caf\xc3\xa9", "abc\xc3\xa9" "def", "\xc3\xa9" "abc def", "abc\xcc\x81 x", "ab\xe0\xa4\xbe x",
                          "abc", "a", "a b", "well-known", "abc-def-ghi", "ab-12", "12-ab", "abc--def",
                          "http://example.com/path?q=1 next", "user@example.com more", "www.example.com x",
                          "example.com/index.html", "abc123", "abc_def", "abc.def", "123.45 6e7 1.2.3 x", "ABC Def",
                          "don't stop", "<b>bold</b> text", "<script>var x = 1; y</script> after words",
                          "<style>p { a: b }</style>z", "&amp; &#123; &x", "a<b", "a&b", "a/b", "~/dir/file x",
                          "-12 +3 -x +y", "  lead and trail  ", "x\ny\r\nz\tw", "\xc3\xa9\xc3\xa9 \xc3\xa9x"})
        texts.emplace_back(t);
    for (size_t n : {(size_t) 2046, (size_t) 2047, (size_t) 2048}) {
        texts.push_back(std::string(n, 'q'));
        texts.push_back(std::string(n, 'q') + " " + std::string(n, '5') + " " + std::string(n, ' ') + "x");
    }
    std::string all;
    for (const std::string &t : texts)
        all += t + " ";
    texts.push_back(all);
    return texts;
}

TEST_F(DefaultParser, OneStepRunsGiveWhatTheRowsGiveCharacterByCharacter)
{
    // The rows run first, so that the cache the one-step runs read has been filled.
    for (int encoding : {QX_UTF8, QX_LATIN1}) {
        SetDatabaseEncoding(encoding);
        for (const std::string &text : run_boundary_texts()) {
            std::string slow = token_spans(text, false);
            EXPECT_EQ(token_spans(text, true), slow) << "encoding " << encoding << ": " << text;
        }
    }
    SetDatabaseEncoding(QX_UTF8);
}

// Rows for characters outside ASCII are kept by what the class tests say of
// the character, and whole tokens are taken through kept rows: every state
// must still take the row the tests pick, and every token end where the rows
// end it, for letters, digits, blanks, combining and spacing marks and
// symbols outside ASCII, at the start, middle and end of a text and of its
// tokens, inside a script, in hyphenated words, hosts and paths, next to a
// character that is never kept (four bytes), in both orders so that kept
// rows meet other texts, and with the bytes read one by one in LATIN1. (The
// parser refuses UTF-8 cut short.)
TEST_F(DefaultParser, CharactersOutsideAsciiGiveWhatTheRowsGive)
{
    const std::vector<std::string> marks = {
        "\xc3\xa9", "\xc3\x89", "\xc3\x97", "\xc2\xa0", "\xc2\xb2", "\xcc\x81", "\xce\xb1", "\xd0\xb6",
        "\xd9\xa3", "\xe0\xa4\xbe", "\xe0\xa4\x95", "\xe2\x82\xac", "\xe2\x80\x83", "\xe3\x81\x82",
        "\xef\xbc\x91", "\xf0\x9f\x98\x80"};
    std::vector<std::string> texts;
    for (const std::string &m : marks) {
        for (const char *head : {"", "caf", "w", "12", "ab-", "ab-cd", "x.", " ", "<b>", "&"}) {
            texts.push_back(head + m);
            texts.push_back(head + m + m + " next");
            texts.push_back(head + m + "-" + m + "x-12 y");
            texts.push_back(m + head + m + "9" + m);
            /* Hosts, paths and addresses parse ahead and count the characters they take. */
            texts.push_back(head + m + "a.b.com/p" + m + " " + m + "x@y.org " + m + "w.example.com:8" + m);
        }
        texts.push_back("<script>" + m + "a" + m + "</script>" + m + "b");
        texts.push_back("well-" + m + "known " + m + "-" + m + " x" + m + "--" + m + " " + m + "-");
    }
    /* Words of letters outside ASCII at the longest indexed length (2046 bytes), at 2047 and 2048. */
    std::string long_word;
    for (int i = 0; i < 1023; i++)
        long_word += "\xc3\xa9";
    for (const std::string &w : {long_word, long_word + "a", long_word + "\xc3\xa9"}) {
        texts.push_back(w);
        texts.push_back("x " + w + " y-" + w + " " + w + "9");
    }
    for (int encoding : {QX_UTF8, QX_LATIN1}) {
        SetDatabaseEncoding(encoding);
        for (int round = 0; round < 2; round++) {
            for (size_t i = 0; i < texts.size(); i++) {
                const std::string &text = texts[round == 0 ? i : texts.size() - 1 - i];
                std::string slow = token_spans(text, false);
                EXPECT_EQ(token_spans(text, true), slow) << "encoding " << encoding << ": " << text;
            }
        }
    }
    SetDatabaseEncoding(QX_UTF8);
}

// Seeded random texts of letters, digits, the characters that start hosts,
// paths, addresses and hyphenated words, a few letters outside ASCII and
// blanks, one after another in one process so that the kept rows of each
// state come from earlier texts: with the one-step runs and the kept rows,
// every token's type, offset and length are what the rows give alone.
TEST_F(DefaultParser, RandomTextsGiveWhatTheRowsGiveAfterOtherTexts)
{
    const std::string ascii = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./-:#@_ ";
    struct Encoding {
        int encoding;
        std::vector<std::string> letters; /* outside ASCII */
    };
    const Encoding encodings[] = {
        {QX_UTF8, {"\xc3\xa9", "\xd1\x88", "\xc3\x9f", "\xce\xb1"}},
        {QX_LATIN1, {"\xe9", "\xc4", "\xdf", "\xf1"}},
    };
    for (const Encoding &e : encodings) {
        SetDatabaseEncoding(e.encoding);
        std::mt19937 rng(20270101);
        /* Two texts whose tokens once came out other than the rows give, after other texts. */
        std::vector<std::string> texts = {"#>\xc3\xa9" "com2.\xd1\x88" "E.::-", "foo-foo1-21./-"};
        for (int i = 0; i < 30000; i++) {
            std::string text;
            size_t len = 1 + rng() % 16;
            while (text.size() < len) {
                unsigned pick = rng() % 20;
                if (pick == 0)
                    text += e.letters[rng() % e.letters.size()];
                else if (pick < 3)
                    text += "./-:#@_"[rng() % 7];
                else
                    text += ascii[rng() % ascii.size()];
            }
            texts.push_back(text);
        }
        /* The examples again once the kept rows are warm. */
        texts.push_back(texts[0]);
        texts.push_back(texts[1]);
        int differ = 0;
        for (const std::string &text : texts) {
            std::string fast = token_spans(text, true);
            std::string slow = token_spans(text, false);
            if (fast != slow && differ++ < 10)
                ADD_FAILURE() << "encoding " << e.encoding << ": \"" << text << "\": " << fast << "instead of " << slow;
        }
        EXPECT_EQ(differ, 0) << "encoding " << e.encoding;
    }
    SetDatabaseEncoding(QX_UTF8);
}

TEST_F(DefaultParser, OneStepRunsEndAtTheTextsLengthWhateverFollowsInMemory)
{
    // A text value is not terminated: the bytes after its length may continue the run.
    for (int encoding : {QX_UTF8, QX_LATIN1}) {
        SetDatabaseEncoding(encoding);
        for (const char *buffer : {"wordmore", "12345678", "  \t  \t x", "word more", "1234 5", "a1"}) {
            std::string whole(buffer);
            // The rows first, which fill the cache the one-step runs read.
            (void) token_spans(whole, false);
            for (size_t cut = 1; cut < whole.size(); cut++) {
                std::string alone = token_spans(whole.substr(0, cut), false);
                EXPECT_EQ(token_spans_of(whole.data(), (int32) cut, true), alone)
                    << "encoding " << encoding << ": \"" << whole << "\" cut at " << cut;
            }
        }
    }
    SetDatabaseEncoding(QX_UTF8);
}

} // namespace
