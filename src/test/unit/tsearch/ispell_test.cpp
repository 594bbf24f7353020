// The Ispell dictionary: word lists and affix files in both formats, regis
// patterns, the word and affix trees, and normalisation by affixes and
// compounds, over files the tests write and over the regression files.
#include "tsearch_test_util.h"

#include "nodes/makefuncs.h"
#include "nodes/list.h"
#include "support/scratch_dir.h"
#include "tsearch/dicts/regis.h"
#include "tsearch/dicts/spell.h"
#include "utils/memutils.h"
#include "utils/sharedir.h"

#include <fstream>
#include <malloc.h>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// Registering from a static initialiser makes the call run before main, so before RUN_ALL_TESTS,
// which is when gtest needs it. gtest owns the environment and deletes it; this pointer must not
// be deleted.
const auto *environment = ::testing::AddGlobalTestEnvironment(new TsearchEnvironment);

using Forms = std::vector<std::pair<int, std::string>>;

// Everything from the last "/test/unit/" on is cut from the test data path, so
// /x/src/test/unit/data gives /x/src, to which the dictionary directory is added. A file that
// cannot be opened gives an empty string, not an error.
std::string source_file(const std::string &name)
{
    std::string data_dir = UNIT_TEST_DATA_DIR;
    std::string src = data_dir.substr(0, data_dir.rfind("/test/unit/"));
    std::ifstream in(src + "/backend/tsearch/data/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The build is already started when a test body runs. A test can call read_words and read_affixes
// and look at the raw tables, or call build once and then look up words.
class Ispell : public ::testing::Test {
  protected:
    void SetUp() override { NIStartBuild(&conf_); }
    void TearDown() override
    {
        // A test that has finished its build, through build() or directly, arrives here with
        // buildCxt null and must not finish it a second time.
        if (conf_.buildCxt != nullptr)
            NIFinishBuild(&conf_);
    }
    std::string write(const std::string &name, const std::string &content)
    {
        std::string path = dir_ / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a reader gets the path. An existing file is truncated, so a second
        // read_affixes in one test sees just its new content.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    void read_words(const std::string &content) { NIImportDictionary(&conf_, write("w.dict", content).c_str()); }
    void read_affixes(const std::string &content) { NIImportAffixes(&conf_, write("w.affix", content).c_str()); }
    // Both inputs are read before either is sorted, and finishing comes last; reload in the heap
    // test follows the same order. Lookups with FindWord or NINormalizeWord come after this.
    void build(const std::string &words, const std::string &affixes)
    {
        read_words(words);
        read_affixes(affixes);
        NISortDictionary(&conf_);
        NISortAffixes(&conf_);
        NIFinishBuild(&conf_);
    }
    // Flattens the result into pairs of variant number and form, in the order returned. The array
    // ends at a null lexeme. A null result, meaning the word is unknown, becomes an empty list, so
    // tests compare both cases with ==.
    Forms forms(const std::string &word)
    {
        Forms out;
        TSLexeme *res = NINormalizeWord(&conf_, pstrdup(word.c_str()));
        if (res == nullptr)
            return out;
        for (TSLexeme *l = res; l->lexeme != nullptr; l++)
            out.emplace_back(l->variant, l->lexeme);
        return out;
    }
    // Empty when the content loads without an error. Rules are added to the same conf_ on each
    // call, so callers that count rules compare with a count taken before.
    std::optional<CaughtError> affix_error(const std::string &content)
    {
        return catch_error([&] { read_affixes(content); });
    }
    ScratchDir dir_;
    ScratchContext cxt_;
    // The braces zero the whole structure, so counts start at 0 and pointers at null before
    // NIStartBuild; the heap test gets the same state from palloc0.
    IspellDictionary conf_{};
};

TEST_F(Ispell, WordListLinesGiveWordsAndTheirFlags)
{
    // What each line shows: a space ends the flags, just the first slash separates word from
    // flags, words are lowercased, 20 flags are cut to 16, and the blank last line still counts as
    // an entry, which makes six.
    read_words("run/ab x\na/bx/yz\nRUNS\nlong/abcdefghijklmnopqrst\nflag/a\xC3\xA9z\n\n");
    ASSERT_EQ(conf_.nspell, 6);
    struct {
        const char *word;
        std::string flags;
    } cases[] = {
        {"run", "ab"},
        {"a", "bx/yz"},
        {"runs", ""},
        {"long", "abcdefghijklmnop"},
        {"flag", "a"}, /* the flags end at the first character that is not one printable byte */
        {"", ""},
    };
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(cases[i].word);
        EXPECT_STREQ(conf_.Spell[i]->word, cases[i].word);
        // The flag field may be filled to its last byte with no terminating null, so the length is
        // bounded by MAXFLAGLEN rather than taken with strlen.
        EXPECT_EQ(std::string(conf_.Spell[i]->p.flag, strnlen(conf_.Spell[i]->p.flag, MAXFLAGLEN)), cases[i].flags);
    }
}

// All loads here go into one conf_ with no reset between them. Rules pile up and flag values stay
// set, so the later steps index from a remembered count; usecompound, in contrast, is decided
// again by each load.
TEST_F(Ispell, AffixFileFormatsAndKeywords)
{
    /* A first COMPOUNDFLAG line: the whole file is of the newer format. */
    read_affixes("COMPOUNDFLAG Z\nSFX S Y 1\nSFX S 0 s .\n");
    // The table is indexed by byte value; the cast keeps a char that is signed from giving a
    // negative index.
    EXPECT_EQ(conf_.flagval[(unsigned char) 'Z'], FF_COMPOUNDFLAG);
    EXPECT_TRUE(conf_.usecompound);
    ASSERT_EQ(conf_.naffixes, 1);
    EXPECT_EQ(conf_.Affix[0].flag, (uint32) 'S');
    // The Y in the class header is what sets the cross-product bit; a header with N, as used
    // below, leaves it clear.
    EXPECT_EQ(conf_.Affix[0].flagflags, (uint32) FF_CROSSPRODUCT);
    EXPECT_STREQ(conf_.Affix[0].repl, "s");

    /* Prefix comparison: COMPOUNDFLAGS x gives the flag S. */
    read_affixes("COMPOUNDFLAGS x\nSFX A N 1\n");
    // Matching the keyword as a prefix leaves the rest of the line, "S x", as the flag text, and
    // its first character is taken. The x is therefore never reached.
    EXPECT_EQ(conf_.flagval[(unsigned char) 'S'], FF_COMPOUNDFLAG);
    EXPECT_EQ(conf_.flagval[(unsigned char) 'x'], 0);

    /* A rule after another class's header, or before any header, is ignored. */
    int before = conf_.naffixes;
    read_affixes("SFX B 0 s .\nSFX A Y 1\nSFX B 0 s .\nPFX C Y 1\nPFX A 0 re .\n");
    // A rule is kept when its flag equals that of the latest header. The final PFX A rule is
    // dropped although A had a header earlier, because the header for C has replaced it.
    EXPECT_EQ(conf_.naffixes, before);

    /* A find of 0 is empty; the flags after "/" lend their compound bits. */
    read_affixes("COMPOUNDPERMITFLAG X\nSFX A N 1\nSFX A 0 s/X .\n");
    AffixRule &r = conf_.Affix[conf_.naffixes - 1];
    EXPECT_STREQ(r.find, "");
    EXPECT_STREQ(r.repl, "s");
    // X itself stands for the permit bit alone. A rule that has this bit but names no position is
    // given all compound positions, which is where the second bit comes from. There is no
    // cross-product bit, since the header says N.
    EXPECT_EQ(r.flagflags, (uint32) (FF_COMPOUNDPERMITFLAG | FF_COMPOUNDFLAG));

    /* The older format: a cross-product flag line and its entries. */
    int n = conf_.naffixes;
    read_affixes("# comment\nsuffixes\nflag *G:\n    E > -E,ING # file > filing\n  # not an entry\n    [^E] > ING\n"
                 "flag ~C:\n  . > S\n");
    // Three entries count: the two under G and the one under C. The indented comment line adds
    // none, and the text after # on the first entry is dropped. The star marks cross-product, the
    // tilde marks compound-only.
    ASSERT_EQ(conf_.naffixes, n + 3);
    // Earlier loads in this test had set this to true; a file that names no compound flag turns it
    // off again.
    EXPECT_FALSE(conf_.usecompound);
    AffixRule &e = conf_.Affix[n];
    EXPECT_EQ(e.flag, (uint32) 'G');
    EXPECT_EQ(e.type, (uint32) FF_SUFFIX);
    EXPECT_EQ(e.flagflags, (uint32) FF_CROSSPRODUCT);
    // "-E,ING" reads as strip E, add ING, both lowercased: the rule turns file into filing.
    // Without a leading minus, as in the next entry, the whole text is what is added and find
    // stays empty.
    EXPECT_STREQ(e.find, "e");
    EXPECT_STREQ(e.repl, "ing");
    EXPECT_TRUE(e.isregis);
    EXPECT_STREQ(conf_.Affix[n + 1].find, "");
    /* ONLYINCOMPOUND rules gain every compound position. */
    EXPECT_EQ(conf_.Affix[n + 2].flagflags, (uint32) (FF_COMPOUNDONLY | FF_COMPOUNDFLAG));
    EXPECT_TRUE(conf_.Affix[n + 2].issimple);

    /* Its compound line: the flag is the word after "controlled", case kept. */
    read_affixes("compoundwords controlled Z\nsuffixes\nflag S:\n  . > S\n");
    EXPECT_EQ(conf_.flagval[(unsigned char) 'Z'], FF_COMPOUNDFLAG);
    EXPECT_TRUE(conf_.usecompound);
}

TEST_F(Ispell, AffixFileErrors)
{
    // The first two rows mix the formats: once a file has shown an older-format line, a
    // newer-format keyword is an error at that line. The last row has an unclosed bracket, so the
    // condition is no regis pattern and goes to the regular expression compiler, which rejects it.
    struct {
        const char *content;
        const char *sqlstate;
        const char *message;
        const char *context_line; /* null: no line is named */
    } cases[] = {
        {"suffixes\nCOMPOUNDFLAG Z\n", "F0000", "wrong affix file format for flag", "line 2 of configuration file"},
        {"FLAG default\nSFX S Y 1\n", "F0000", "wrong affix file format for flag", "line 2 of configuration file"},
        {"PFX A Y 1\nFLAG long\n", "F0000", "Ispell dictionary supports only default flag value", nullptr},
        {"COMPOUNDFLAG \xC3\xA9\n", "F0000", "multibyte flag character is not allowed", nullptr},
        {"COMPOUNDFLAG\n", "F0000", "syntax error", nullptr},
        {"suffixes\nflag \xC3\xA9:\n", "F0000", "multibyte flag character is not allowed", nullptr},
        {"suffixes\nflag S:\n  . > -1,S\n", "F0000", "syntax error", "line 3 of configuration file"},
        {"SFX A Y 1\nSFX A 0 s [a\n", "2201B", "invalid regular expression: ", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        auto err = affix_error(c.content);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), c.sqlstate);
        // Compared as a prefix, because the regular expression message goes on with the compiler's
        // own text.
        EXPECT_EQ(err->message.rfind(c.message, 0), 0u) << err->message;
        if (c.context_line != nullptr) {
            EXPECT_NE(err->context.find(c.context_line), std::string::npos) << err->context;
        }
    }
    // A FLAG default line is harmless alone; it fails when a newer-format keyword follows it.
    EXPECT_TRUE(affix_error("FLAG default\nCOMPOUNDFLAG Z\n") ? true : false);
    EXPECT_FALSE(affix_error("FLAG default\n"));
}

TEST_F(Ispell, OlderFormatFieldsHoldAtMost1023Bytes)
{
    for (const char *field : {"condition", "find", "replacement"}) {
        for (int len : {1023, 1024}) {
            SCOPED_TRACE(std::string(field) + " " + std::to_string(len));
            std::string x(len, 'x');
            // The long text goes into one field at a time while the others stay short, so a
            // failure can come from that field's limit alone. The entry is the third line of the
            // file, after "suffixes" and the flag line, hence the line number expected in the
            // context.
            std::string entry = std::string(field) == "condition" ? x + " > S"
                                : std::string(field) == "find" ? ". > -" + x + ",S"
                                                                : ". > " + x;
            int before = conf_.naffixes;
            auto err = affix_error("suffixes\nflag S:\n" + entry + "\n");
            if (len == 1023) {
                EXPECT_FALSE(err) << err->message;
                EXPECT_EQ(conf_.naffixes, before + 1);
            } else {
                ASSERT_TRUE(err);
                EXPECT_EQ(err->sqlstate_text(), "F0000");
                EXPECT_EQ(err->message, "syntax error");
                EXPECT_NE(err->context.find("line 3 of configuration file"), std::string::npos) << err->context;
            }
        }
    }
}

TEST_F(Ispell, NewerFormatFieldsHoldAtMost204Characters)
{
    std::string s204(204, 's'), x204(204, 'x');
    read_affixes("SFX A Y 1\nSFX A 0 " + s204 + " .\nSFX A 0 " + s204 + "s .\nSFX " + x204 + " 0 s .\n");
    /* The 205th character begins the next field: here the condition, and the 204-character flag is no flag. */
    ASSERT_EQ(conf_.naffixes, 2);
    // Both kept rules end up with the same replacement and differ in their condition. The first
    // has ".", which is simple; the second has the leftover "s", a plain letter and so a regis
    // pattern, and its "." is not used as the condition.
    EXPECT_EQ(std::string(conf_.Affix[0].repl), s204);
    EXPECT_TRUE(conf_.Affix[0].issimple);
    EXPECT_EQ(std::string(conf_.Affix[1].repl), s204);
    EXPECT_FALSE(conf_.Affix[1].issimple);
    EXPECT_TRUE(conf_.Affix[1].isregis);
}

TEST_F(Ispell, RegisPatterns)
{
    // Regis patterns are made of letters and bracket classes. A dot, an unclosed bracket, a stray
    // closing one or an empty class is refused, while "[^]" passes. The last literal is split in
    // two because b is a hex digit and would otherwise be read as part of the escape before it.
    struct {
        const char *pattern;
        bool regis;
    } kinds[] = {{"[^aeiou]y", true}, {"ab", true}, {"[^]", true}, {"[]", false}, {"ab.d", false},
                 {"[ab", false},      {"a]", false}, {"\xC3\xA9[\xC3\xA0" "b]", true}};
    for (const auto &k : kinds)
        EXPECT_EQ(RS_isRegis(k.pattern), k.regis) << k.pattern;

    RegisPattern r;
    RS_compile(&r, true, "[^aeiou]y");
    // A whole class counts as one position, so this pattern covers two characters.
    EXPECT_EQ(r.nchar, 2u);
    char cry[] = "cry", toy[] = "toy", y[] = "y", scry[] = "scry";
    // As a suffix pattern it is laid against the last two characters: "ry" passes for both cry and
    // scry, "oy" fails on the vowel, and "y" alone is shorter than the pattern.
    EXPECT_TRUE(RS_execute(&r, cry));
    EXPECT_TRUE(RS_execute(&r, scry));
    EXPECT_FALSE(RS_execute(&r, toy));
    EXPECT_FALSE(RS_execute(&r, y));
    RS_free(&r);
    // The node is cleared by RS_free, and the same variable is compiled again below.
    EXPECT_EQ(r.node, nullptr);

    /* A prefix pattern aligns with the first characters; multibyte characters compare whole. */
    RS_compile(&r, false, "\xC3\xA9[\xC3\xA0" "b]");
    // The second letters of the two words share their first byte, C3, and differ in the next, A0
    // against A1. A comparison byte by byte could take the wrong word for a member of the class.
    char yes[] = "\xC3\xA9\xC3\xA0z", no[] = "\xC3\xA9\xC3\xA1z";
    EXPECT_TRUE(RS_execute(&r, yes));
    EXPECT_FALSE(RS_execute(&r, no));

    /* Not regis: a regular expression anchored at the end for a suffix rule. */
    read_affixes("SFX A Y 1\nSFX A 0 s ab.d\n");
    ASSERT_EQ(conf_.naffixes, 1);
    AffixRule &a = conf_.Affix[0];
    EXPECT_FALSE(a.isregis);
    EXPECT_FALSE(a.issimple);
    // Runs the rule's compiled expression over a short string; the buffer holds 16 wide
    // characters. The search itself may match anywhere, so it is the end anchor stored in the
    // expression that accepts zabxd and refuses abxdz.
    auto matches = [&](const char *s) {
        qx_wchar w[16];
        int32 n = qx_mb2wchar_with_len(s, w, (int32) strlen(s));
        return qx_regexec(a.reg.regex, w, (size_t) n, 0, nullptr, 0, nullptr, 0) == QX_REG_OKAY;
    };
    EXPECT_TRUE(matches("zabxd"));
    EXPECT_FALSE(matches("abxdz"));
}

TEST_F(Ispell, WordTree)
{
    build("twice/A\ntwice/B\nonly/c\nboth/c\nboth\nplain\n", "ONLYINCOMPOUND c\nSFX A Y 1\nSFX A 0 s .\n");
    /* One word end whose set holds both flag strings. */
    EXPECT_TRUE(FindWord(&conf_, "twice", 'A', 0));
    EXPECT_TRUE(FindWord(&conf_, "twice", 'B', 0));
    EXPECT_FALSE(FindWord(&conf_, "twice", 'C', 0));
    // Merging two flag strings joins them with a space. Either order is accepted, since which
    // string comes first does not matter to a lookup.
    bool merged = false;
    for (int i = 0; i < conf_.nAffixData; i++)
        merged |= std::string(conf_.AffixData[i]) == "A B" || std::string(conf_.AffixData[i]) == "B A";
    EXPECT_TRUE(merged);
    /* ONLYINCOMPOUND alone: only inside compounds, at any position. */
    EXPECT_FALSE(FindWord(&conf_, "only", 0, 0));
    for (int position : {FF_COMPOUNDBEGIN, FF_COMPOUNDMIDDLE, FF_COMPOUNDLAST})
        EXPECT_TRUE(FindWord(&conf_, "only", 0, position));
    /* Also listed without it: found standing alone. */
    EXPECT_TRUE(FindWord(&conf_, "both", 0, 0));
    EXPECT_TRUE(FindWord(&conf_, "plain", 0, 0));
    // The word carries no compound flag, so asking for a compound position fails even though the
    // word stands alone.
    EXPECT_FALSE(FindWord(&conf_, "plain", 0, FF_COMPOUNDBEGIN));
    // Stopping inside the tree is not enough: plai is a path but no word end. plains runs past the
    // end, and the empty word matches nothing.
    EXPECT_FALSE(FindWord(&conf_, "plai", 0, 0));
    EXPECT_FALSE(FindWord(&conf_, "plains", 0, 0));
    EXPECT_FALSE(FindWord(&conf_, "", 0, 0));
}

TEST_F(Ispell, ManyMergedAffixSets)
{
    /* Three sets and three merges: the table grows past its first capacity and keeps a null after its end. */
    build("a1/A\na1/B\na2/A\na2/C\na3/B\na3/C\n", "SFX A Y 1\nSFX A 0 s .\n");
    // The distinct sets A, B and C, plus one merge for each of the three words.
    EXPECT_EQ(conf_.nAffixData, 6);
    EXPECT_GT(conf_.lenAffixData, conf_.nAffixData);
    EXPECT_EQ(conf_.AffixData[conf_.nAffixData], nullptr);
    struct {
        const char *word;
        char yes1, yes2, no;
    } cases[] = {{"a1", 'A', 'B', 'C'}, {"a2", 'A', 'C', 'B'}, {"a3", 'B', 'C', 'A'}};
    // Each merged set must accept both of its flags and refuse the third, which shows that every
    // word points at its own merge after the table has moved.
    for (const auto &c : cases) {
        EXPECT_TRUE(FindWord(&conf_, c.word, c.yes1, 0)) << c.word;
        EXPECT_TRUE(FindWord(&conf_, c.word, c.yes2, 0)) << c.word;
        EXPECT_FALSE(FindWord(&conf_, c.word, c.no, 0)) << c.word;
    }
}

TEST_F(Ispell, SuffixTreeIsSpelledBackwards)
{
    build("fly/S\n", "SFX S Y 3\nSFX S 0 s .\nSFX S y ies .\nSFX S 0 es .\n");
    std::vector<std::string> found;
    AffixTrieNode *node = conf_.Suffix;
    int level = 0;
    while (node != nullptr) {
        // level carries the depth reached from one call to the next, so each call goes on from
        // where the last stopped. It returns the edge at which some affix ends, and the walk
        // continues in that edge's subtree.
        AffixTrieEdge *edge = FindAffixes(node, "flies", 5, &level, FF_SUFFIX);
        if (edge == nullptr)
            break;
        for (uint32 i = 0; i < edge->naff; i++)
            found.emplace_back(edge->aff[i]->repl);
        node = edge->node;
    }
    // Reading flies from its end meets s, then es, then ies, so shorter suffixes come first
    // whatever their order in the file. Of the bases flie, fli and fly, just the last is listed.
    EXPECT_EQ(found, (std::vector<std::string>{"s", "es", "ies"}));
    EXPECT_EQ(forms("flies"), (Forms{{1, "fly"}}));
    // With rules of the other kind present, the prefix root is a void node with nothing below it.
    // The root is null when the file has no rules at all.
    EXPECT_EQ(conf_.Prefix->isvoid, 1u);
    EXPECT_EQ(conf_.Prefix->data->node, nullptr);
}

TEST_F(Ispell, AnAffixThatAddsNothingAppliesAtEveryEnding)
{
    /* Strips the final e and adds nothing: such rules sit at the tree's root, not under a letter. */
    build("file/S\nmake/P\n", "SFX S Y 1\nSFX S e 0 e\nPFX P Y 1\nPFX P 0 un .\n");
    // Nothing is removed from fil and e is put back, giving file. For fi the same rule gives fie,
    // which is not listed.
    EXPECT_EQ(forms("fil"), (Forms{{1, "file"}}));
    EXPECT_EQ(forms("unmake"), (Forms{{1, "make"}}));
    EXPECT_EQ(forms("fi"), (Forms{}));
}

TEST_F(Ispell, AffixFileWithoutRulesLeavesTheTreesEmpty)
{
    build("word\n", "# nothing here\nSET UTF-8\n");
    EXPECT_EQ(conf_.Prefix, nullptr);
    EXPECT_EQ(conf_.Suffix, nullptr);
    EXPECT_EQ(conf_.CompoundAffixes, nullptr);
    EXPECT_EQ(forms("word"), (Forms{{1, "word"}}));
}

TEST_F(Ispell, NormalisationWithTheRegressionFiles)
{
    build(source_file("regress.dict"), source_file("regress.affix"));
    // Variant numbers separate the readings of a token. The parts of one compound split share a
    // number, as foot and ball do, while booking as a listed word and book as its base are two
    // readings, numbered 1 and 2.
    struct {
        const char *token;
        Forms forms;
    } cases[] = {
        {"skies", {{1, "sky"}}},
        {"booking", {{1, "booking"}, {2, "book"}}},
        {"bookings", {{1, "booking"}}},
        {"unmowing", {{1, "mow"}}}, /* both rules cross-product: any base */
        {"remowing", {}},           /* the prefix rule is not: the base lacks its flag */
        {"relocking", {{1, "lock"}}},
        {"relock", {{1, "lock"}}}, /* a prefix alone: the base carries its flag */
        {"unlock", {}},
        {"football", {{1, "foot"}, {1, "ball"}}},
        {"footballs", {{1, "foot"}, {1, "ball"}}},
        {"footdog", {}},
        {"catz", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(forms(c.token), c.forms) << c.token;
    // The token is over the length that is looked up at all; the limit is reached in the working
    // buffer test below.
    EXPECT_EQ(forms(std::string(300, 'a')), Forms{});
}

TEST_F(Ispell, CompoundVariantsFollowTheWholeWordForms)
{
    build("foot/Z\nball/Z\nfootball\n", "COMPOUNDFLAG Z\n");
    EXPECT_EQ(forms("football"), (Forms{{1, "football"}, {2, "foot"}, {2, "ball"}}));
}

TEST_F(Ispell, WithoutCompoundFlagsNoSplitIsTried)
{
    build("foot/Z\nball/Z\n", "SFX Z Y 1\nSFX Z 0 s .\n");
    // Z is an ordinary suffix flag in this file. Both words carry it, but no keyword declares it
    // as a compound flag, so football is not split while the suffix rule still works.
    EXPECT_FALSE(conf_.usecompound);
    EXPECT_EQ(forms("football"), Forms{});
    EXPECT_EQ(forms("balls"), (Forms{{1, "ball"}}));
}

TEST_F(Ispell, TheFirstPartOfACompoundMustBeAllowedToBeginIt)
{
    /* foot ends at byte 3 of the token: what decides is that it begins the token. */
    build("foot/B\nball/L\ncat/B\nfish/L\n", "COMPOUNDBEGIN B\nCOMPOUNDLAST L\nSFX S Y 1\nSFX S 0 s .\n");
    EXPECT_EQ(forms("football"), (Forms{{1, "foot"}, {1, "ball"}}));
    EXPECT_EQ(forms("catfish"), (Forms{{1, "cat"}, {1, "fish"}}));
    // Here each part is in the other's place: ball may only end a compound and foot may only begin
    // one.
    EXPECT_EQ(forms("ballfoot"), Forms{});
    EXPECT_EQ(forms("fishcat"), Forms{});
}

TEST_F(Ispell, CompoundPartsJoinedThroughACompoundAffix)
{
    /* The suffix s may join compound parts: "foots" is the part foot with its joining s. */
    build("foot/SZ\nball/SZ\n", "COMPOUNDFLAG Z\nSFX S Y 2\nSFX S 0 s/Z .\nSFX S 0 es/Z .\n");
    ASSERT_NE(conf_.CompoundAffixes, nullptr);
    /* es ends with the s added before it: only s is listed. */
    EXPECT_STREQ(conf_.CompoundAffixes[0].affix, "s");
    EXPECT_TRUE(conf_.CompoundAffixes[0].issuffix);
    // The list of joining affixes ends with an entry whose affix is null.
    EXPECT_EQ(conf_.CompoundAffixes[1].affix, nullptr);
    EXPECT_EQ(forms("footsball"), (Forms{{1, "foot"}, {1, "ball"}}));
}

TEST_F(Ispell, CompoundAffixInPlaceWhileALongerWordIsPossible)
{
    /* footsie keeps the walk inside the tree after foot: the joining s is then looked for in place. */
    build("foot/SZ\nball/SZ\nfootsie/Z\n", "COMPOUNDFLAG Z\nSFX S Y 1\nSFX S 0 s/Z .\n");
    EXPECT_EQ(forms("footsball"), (Forms{{1, "foot"}, {1, "ball"}}));
    // footsie is a part in its own right, so its s is not taken as the joining suffix.
    EXPECT_EQ(forms("footsieball"), (Forms{{1, "footsie"}, {1, "ball"}}));
}

TEST_F(Ispell, ShorterPrefixCandidatesAfterLongerOnes)
{
    /* After the suffix, the prefix r gives elock and then re gives lock in the same buffer. */
    build("lock/RS\n", "PFX Q Y 1\nPFX Q 0 r .\nPFX R Y 1\nPFX R 0 re .\nSFX S Y 1\nSFX S 0 s .\n");
    // The rule for r exists to produce a wrong candidate first. lock must be built from the
    // suffix-stripped relock, not from the elock already written to the buffer.
    EXPECT_EQ(forms("relocks"), (Forms{{1, "lock"}}));
    EXPECT_EQ(forms("relock"), (Forms{{1, "lock"}}));
}

TEST_F(Ispell, OneWordHasAtMost1023Forms)
{
    /* 1100 prefix rules each turn xabc into another listed word. */
    std::string words, affixes = "PFX A Y 1100\n";
    for (int i = 0; i < 1100; i++) {
        // Writes i as three base-26 digits, 676 being 26 times 26: 0 gives aaa and 1099 gives bqh.
        // The words are all distinct, and each rule replaces the x of xabc by its own letters, so
        // there are 1100 valid bases.
        std::string find = {char('a' + i / 676), char('a' + i / 26 % 26), char('a' + i % 26)};
        words += find + "abc/A\n";
        affixes += "PFX A " + find + " x .\n";
    }
    build(words, affixes);
    Forms f = forms("xabc");
    // 77 of the 1100 bases are dropped. The first rule gives aaa + abc, and the variant numbers
    // run up to the limit.
    ASSERT_EQ(f.size(), 1023u);
    EXPECT_EQ(f.front(), (std::pair<int, std::string>{1, "aaaabc"}));
    EXPECT_EQ(f.back().first, 1023);
}

TEST_F(Ispell, TheSameFormTwiceInARowIsReportedOnce)
{
    build("cat/S\n", "SFX S Y 2\nSFX S 0 s [^y]\nSFX S 0 s .\n");
    // Both rules strip the s, and both conditions accept cat, since t is not y. The second, equal
    // result is not added.
    EXPECT_EQ(forms("cats"), (Forms{{1, "cat"}}));
}

TEST_F(Ispell, CandidatesBeyondTheWorkingBufferAreSkipped)
{
    /* The base form is the word without its s and with 300 x: 511 bytes fit the buffer, 512 do not. */
    std::string x(300, 'x');
    std::string fits(211, 'a'), too_long(212, 'a');
    build(fits + x + "/S\n" + too_long + x + "/S\n", "suffixes\nflag S:\n  . > -" + x + ",S\n");
    // The token is 212 bytes; taking off s and adding 300 x gives 211 + 300 = 511. With 212
    // letters the base is 512 bytes and is skipped without an error, although it is in the word
    // list.
    EXPECT_EQ(forms(fits + "s"), (Forms{{1, fits + x}}));
    EXPECT_EQ(forms(too_long + "s"), Forms{});
    /* The longest token that is looked up at all, with a find text of 300 bytes. */
    EXPECT_EQ(forms(std::string(255, 'b') + "s"), Forms{});
}

TEST_F(Ispell, TemplateDropsStopWordsAndChecksItsOptions)
{
    // This test loads its dictionary through dispell_init, so the build that SetUp started is
    // closed unused.
    NIFinishBuild(&conf_);
    std::filesystem::create_directories(dir_ / "tsearch_data");
    // Option values are base names looked up under this directory: "t" stands for
    // tsearch_data/t.dict, t.affix or t.stop, depending on the option.
    qx_set_share_path(dir_.path().c_str());
    std::ofstream(dir_ / "tsearch_data/t.dict") << "other/S\nbook/S\n";
    std::ofstream(dir_ / "tsearch_data/t.affix") << "SFX S Y 1\nSFX S 0 s .\n";
    std::ofstream(dir_ / "tsearch_data/t.stop") << "other\n";
    auto option = [](const char *name, const char *value) {
        return (Node *) makeDefElem(pstrdup(name), (Node *) makeString(pstrdup(value)));
    };
    List *options = list_make3(option("DictFile", "t"), option("AffFile", "t"), option("StopWords", "t"));
    Datum state = DirectFunctionCall1(dispell_init, PointerGetDatum(options));
    auto lexize = [&](const char *token) {
        return reinterpret_cast<TSLexeme *>(DatumGetPointer(DirectFunctionCall4Coll(
            dispell_lexize, InvalidOid, state, CStringGetDatum(token), Int32GetDatum((int32) strlen(token)), PointerGetDatum(nullptr))));
    };
    // The token is lowercased and reduced to other before the stop word check. A stop word gives
    // an array with no lexemes, which differs from the null returned for an unknown word such as
    // nothing.
    TSLexeme *stop = lexize("Others");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop[0].lexeme, nullptr);
    TSLexeme *book = lexize("BOOKS");
    ASSERT_NE(book, nullptr);
    EXPECT_STREQ(book[0].lexeme, "book");
    EXPECT_EQ(book[1].lexeme, nullptr);
    EXPECT_EQ(lexize("nothing"), nullptr);
    // The length argument decides, not the text: a length of 0 gives null.
    EXPECT_EQ(DatumGetPointer(DirectFunctionCall4Coll(dispell_lexize, InvalidOid, state, CStringGetDatum("x"), Int32GetDatum(0),
                                                  PointerGetDatum(nullptr))),
              nullptr);

    // Option names are compared without regard to case, so dictfile repeats DictFile. Repeats are
    // reported before missing files, as the two StopWords options show, and a missing AffFile is
    // reported before a missing DictFile.
    struct {
        List *options;
        const char *message;
    } errors[] = {
        {list_make1(option("DictFile", "t")), "missing AffFile parameter"},
        {list_make1(option("AffFile", "t")), "missing DictFile parameter"},
        {list_make1(option("StopWords", "t")), "missing AffFile parameter"},
        {list_make3(option("DictFile", "t"), option("dictfile", "t"), option("AffFile", "t")),
         "multiple DictFile parameters"},
        {list_make3(option("DictFile", "t"), option("AffFile", "t"), option("AFFFILE", "t")),
         "multiple AffFile parameters"},
        {list_make2(option("StopWords", "t"), option("StopWords", "t")), "multiple StopWords parameters"},
        {list_make1(option("x", "t")), "unrecognized Ispell parameter: \"x\""},
    };
    for (const auto &e : errors) {
        auto err = catch_error([&] { DirectFunctionCall1(dispell_init, PointerGetDatum(e.options)); });
        ASSERT_TRUE(err) << e.message;
        EXPECT_EQ(err->sqlstate_text(), "22023");
        EXPECT_EQ(err->message, e.message);
    }
    auto err = catch_error([&] {
        DirectFunctionCall1(dispell_init, PointerGetDatum(list_make2(option("DictFile", "none"), option("AffFile", "t"))));
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "F0000");
    // The message goes on after the colon with the reason for the failure, so just its beginning
    // is compared.
    EXPECT_EQ(err->message.rfind("could not open dictionary file \"" + dir_.path() + "/tsearch_data/none.dict\": ", 0), 0u);
    err = catch_error([&] {
        DirectFunctionCall1(dispell_init, PointerGetDatum(list_make2(option("AffFile", "none"), option("DictFile", "t"))));
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message.rfind("could not open affix file \"" + dir_.path() + "/tsearch_data/none.affix\": ", 0), 0u);
    qx_set_share_path(nullptr);
}

/*
 * Compiled conditions live in the process heap; they go with the context
 * that holds the dictionary, as the dictionary cache resets it for each
 * reload. A thousand reloads leave the heap where a few left it.
 */
TEST_F(Ispell, ReloadingADictionaryKeepsTheHeapFlat)
{
    std::string words = write("m.dict", "book/AB\nlock/AB\nmow/AB\n");
    std::string rules = "SFX A Y 8\n";
    // Each condition has a dot, a group or a plus, so none is simple or regis and each needs a
    // compiled expression. With the two prefix rules below that makes the ten counted later.
    for (const char *c : {"ab.d", "o.k", "c.k", "m.w", "(b|l)ook", "[^x].ck", "..w", "o+k"})
        rules += std::string("SFX A 0 s ") + c + "\n";
    rules += "PFX B Y 2\nPFX B 0 re b.\nPFX B 0 un (l|m).\n";
    std::string affixes = write("m.affix", rules);

    MemoryContext dict_cxt = AllocSetContextCreate(CurrentMemoryContext, "reloaded dictionary", ALLOCSET_SMALL_SIZES);
    // uordblks counts bytes in use from the ordinary heap and hblkhd those in separately mapped
    // blocks; the sum also sees large allocations.
    auto heap_in_use = [] {
        struct mallinfo2 mi = mallinfo2();
        return mi.uordblks + mi.hblkhd;
    };
    // The reset comes first and frees the previous load, so a pointer from an earlier call is dead
    // after the next one. The structure itself lives in dict_cxt with everything it refers to.
    auto reload = [&] {
        MemoryContextResetAndDeleteChildren(dict_cxt);
        MemoryContext old = MemoryContextSwitchTo(dict_cxt);
        auto *conf = static_cast<IspellDictionary *>(palloc0(sizeof(IspellDictionary)));
        NIStartBuild(conf);
        NIImportDictionary(conf, words.c_str());
        NIImportAffixes(conf, affixes.c_str());
        NISortDictionary(conf);
        NISortAffixes(conf);
        NIFinishBuild(conf);
        MemoryContextSwitchTo(old);
        return conf;
    };

    IspellDictionary *conf = reload();
    int regexes = 0;
    for (int i = 0; i < conf->naffixes; i++)
        regexes += conf->Affix[i].issimple == 0 && conf->Affix[i].isregis == 0;
    // Guards the point of the test: were these conditions handled without compiled expressions,
    // the heap would stay flat for no reason of interest.
    ASSERT_EQ(regexes, 10);
    // Some reloads before the first measurement let the allocator's reserves settle, so they do
    // not count as growth.
    for (int i = 0; i < 20; i++)
        reload();
    size_t before = heap_in_use();
    for (int i = 0; i < 1000; i++)
        conf = reload();
    size_t after = heap_in_use();
    // 64 kB over 1000 reloads is about 65 bytes each, so losing even one small allocation per
    // load, beyond that size, fails the test.
    EXPECT_LT(after, before + 64 * 1024) << "heap grew from " << before << " to " << after;

    /* The last load still works, and deleting the context frees its conditions too. */
    MemoryContext old = MemoryContextSwitchTo(dict_cxt);
    // The result is allocated in dict_cxt, so it is checked before the context is deleted.
    TSLexeme *res = NINormalizeWord(conf, pstrdup("books"));
    MemoryContextSwitchTo(old);
    ASSERT_NE(res, nullptr);
    EXPECT_STREQ(res[0].lexeme, "book");
    MemoryContextDelete(dict_cxt);
    EXPECT_LT(heap_in_use(), before + 64 * 1024);
}

} // namespace
