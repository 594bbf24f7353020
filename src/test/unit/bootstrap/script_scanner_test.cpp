// The bootstrap script's scanner: which texts are keywords, identifiers and
// constants, how array names and quoted values read, where comments may
// stand, and a seeded mutation run over the generated script.
#include "corvex.h"

#include "bootstrap/bootparse.h"
#include "bootstrap/bootstrap.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Renders one token the way the expected strings are written. ID and CONST_P take their text from
// the global boot_yylval, so this has to run right after the boot_yylex() call that returned the
// token, before the next call can replace the value.
std::string token_text(int token)
{
    switch (token) {
    case ID: return "ID:" + std::string(boot_yylval.str);
    case CONST_P: return "CONST:" + std::string(boot_yylval.str);
    case OPEN: return "open";
    case XCLOSE: return "close";
    case XCREATE: return "create";
    case OBJ_ID: return "OID";
    case XBOOTSTRAP: return "bootstrap";
    case XSHARED_RELATION: return "shared_relation";
    case XWITHOUT_OIDS: return "without_oids";
    case XROWTYPE_OID: return "rowtype_oid";
    case NULLVAL: return "_null_";
    case INSERT_TUPLE: return "insert";
    case XDECLARE: return "declare";
    case XBUILD: return "build";
    case INDICES: return "indices";
    case UNIQUE: return "unique";
    case INDEX: return "index";
    case ON: return "on";
    case USING: return "using";
    case XTOAST: return "toast";
    case COMMA: return ",";
    case EQUALS: return "=";
    case LPAREN: return "(";
    case RPAREN: return ")";
    // A token without a case shows up as a question mark and its number, so it spoils the
    // comparison instead of dropping out of the output.
    default: return "?" + std::to_string(token);
    }
}

// The tokens of text, space-separated, or "ERROR: message" where scanning stopped.
std::string scan(const std::string &text)
{
    boot_scanner_set_input(text.data(), text.size());
    std::string out;
    // Tokens are appended as they are read, so those before an error are kept. The text "open #
    // not a comment" yields "open" and then the error message.
    auto err = catch_error([&] {
        for (int token; (token = boot_yylex()) != 0;)
            out += (out.empty() ? "" : " ") + token_text(token);
    });
    if (err)
        out += (out.empty() ? "" : " ") + ("ERROR: " + err->message);
    return out;
}

TEST(BootScanner, TokenTable)
{
    struct Case {
        const char *text;
        const char *tokens;
    } cases[] = {
        // A keyword only as the whole word, case-sensitive.
        {"open", "open"},
        {"openx", "ID:openx"},
        {"OPEN Open", "ID:OPEN ID:Open"},
        {"create t 1 bootstrap shared_relation without_oids rowtype_oid 2",
         "create ID:t ID:1 bootstrap shared_relation without_oids rowtype_oid ID:2"},
        {"declare unique index i 9 on t using btree ( a oid_ops )",
         "declare unique index ID:i ID:9 on ID:t using ID:btree ( ID:a ID:oid_ops )"},
        {"insert OID = 5 ( _null_ , x )", "insert OID = ID:5 ( _null_ , ID:x )"},
        {"_null_x", "ID:_null_x"},
        // Numbers: a point or a signed exponent makes a constant; otherwise the identifier wins the tie.
        {"1.5", "CONST:1.5"},
        {"15 -3", "ID:15 ID:-3"},
        {"1e+5", "CONST:1e+5"},
        {"1e-5", "ID:1e-5"},
        {"1E5", "ID:1E5"},
        {"-.5 2. -1.5e-3", "CONST:-.5 CONST:2. CONST:-1.5e-3"},
        // Array type names.
        {"int4[]", "ID:_int4"},
        {"a-b[]", "ID:a-b ERROR: syntax error at line 1: unexpected character \"[\""},
        // Quoted values: scanstr's rules, and a backslash does not hide the closing quote.
        {"\"\"", "ID:"},
        {"\"it''s\"", "ID:it's"},
        {"\"x\\042y\"", "ID:x\"y"},
        {"\"a\\tb\\q\"", "ID:a\tbq"},
        {"\"a\\\"", "ID:a\\"},
        {"\"two\nlines\" #", "ID:two\nlines ERROR: syntax error at line 2: unexpected character \"#\""},
        // Comments only from the start of a line.
        {"# a comment\nopen", "open"},
        {"open # not a comment", "open ERROR: syntax error at line 1: unexpected character \"#\""},
        {"\n\nopen ;", "open ERROR: syntax error at line 3: unexpected character \";\""},
    };
    // The text itself labels a mismatch, as the cases carry no names.
    for (const Case &c : cases)
        EXPECT_EQ(scan(c.text), c.tokens) << c.text;
}

// Checks the cut from both sides of the limit. The scanner turns elem[] into an underscore plus
// the element name, so 70 letters lose their last eight while 62 letters just fit.
TEST(BootScanner, ArrayNameIsCutToTheNameLength)
{
    std::string elem(70, 'e');
    std::string got = scan(elem + "[]");
    // "ID:" + "_" + 62 letters: 63 characters in all.
    EXPECT_EQ(got, "ID:_" + std::string(62, 'e'));
    std::string fits(62, 'f');
    EXPECT_EQ(scan(fits + "[]"), "ID:_" + fits);
}

// A file that cannot be opened gives an empty string here, not an error; the caller has to test
// for that.
std::string generated_script()
{
    std::ifstream in(QX_BUILD_SHAREDIR "/corvex.bki");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(BootScanner, GeneratedScriptScansAndMutantsScanOrRaise)
{
    std::string script = generated_script();
    // Stops the test at once, since an empty script would scan without error and the modulo by its
    // size below would divide by zero.
    ASSERT_FALSE(script.empty());
    std::string whole = scan(script);
    // The substr in the message runs only when the check fails. On success find returns npos, and
    // substr at that position would throw.
    EXPECT_EQ(whole.find("ERROR"), std::string::npos) << whole.substr(whole.find("ERROR"), 200);

    const char *pieces[] = {"\"", "#", "[]", "[", "\\", "\n", "-", ".", "e+", "e-", "(", ")", "=", ",", "'", "\t",
                            "\x01", "\xff", "open", "_null_"};
    // A fixed seed gives the same mutants on each run, so a failure can be repeated and the two
    // counts at the end stay stable.
    std::mt19937 rng(7);
    int clean = 0, refused = 0;
    for (int round = 0; round < 2000; round++) {
        size_t start = rng() % script.size();
        // Start lies inside the script and the length is 1 to 400, cut short by substr near the
        // end, so a mutant begins with at least one character.
        std::string text = script.substr(start, 1 + rng() % 400);
        for (int edits = 1 + rng() % 4; edits > 0; edits--) {
            // The position may equal the size, which puts the piece after the last character.
            size_t at = rng() % (text.size() + 1);
            text.insert(at, pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))]);
        }
        std::string got = scan(text);
        size_t pos = got.find("ERROR: ");
        if (pos == std::string::npos) {
            clean++;
            continue;
        }
        refused++;
        // Compares just the first 26 characters, which leaves the line number and the reason open:
        // a mutant may fail anywhere, but with a syntax error and no other kind.
        EXPECT_EQ(got.compare(pos, 26, "ERROR: syntax error at lin"), 0) << got.substr(pos);
    }
    // The two counts add up to 2000. Requiring over 100 of each keeps the run from passing when
    // nearly all mutants end the same way.
    EXPECT_GT(clean, 100);
    EXPECT_GT(refused, 100);
}

} // namespace
