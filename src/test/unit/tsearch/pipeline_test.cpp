// The dictionary pipeline over test dictionaries: a filtering dictionary
// hands its text to the next one, a filtered token nobody knows yields
// nothing, and a multi-word dictionary holds tokens back until its phrase
// is decided.
#include "tsearch_test_util.h"

#include "support/scratch_dir.h"
#include "tsearch/ts_cache.h"
#include "tsearch/ts_public.h"
#include "tsearch/ts_utils.h"

#include <map>
#include <string>
#include <vector>

namespace {

const auto *environment = ::testing::AddGlobalTestEnvironment(new TsearchEnvironment);

TSLexeme *lexemes(const std::vector<std::string> &words, uint16 flags)
{
    auto *res = static_cast<TSLexeme *>(palloc0(sizeof(TSLexeme) * (words.size() + 1)));
    for (size_t i = 0; i < words.size(); i++) {
        res[i].lexeme = pstrdup(words[i].c_str());
        res[i].flags = flags;
    }
    return res;
}

std::string arg_text(FunctionCallFrame *fcinfo)
{
    return std::string(static_cast<char *>(QX_GETARG_POINTER(1)), (size_t) QX_GETARG_INT32(2));
}

// Strips a leading "x-" and hands the rest on.
Datum filter_lexize(QX_FUNCTION_ARGS)
{
    std::string in = arg_text(fcinfo);
    if (in.rfind("x-", 0) != 0)
        QX_RETURN_POINTER(nullptr);
    QX_RETURN_POINTER(lexemes({in.substr(2)}, LEX_FILTER));
}

// Knows only "good" (as "GOOD") and "fine".
Datum known_lexize(QX_FUNCTION_ARGS)
{
    std::string in = arg_text(fcinfo);
    if (in == "good")
        QX_RETURN_POINTER(lexemes({"GOOD"}, 0));
    if (in == "fine")
        QX_RETURN_POINTER(lexemes({"fine"}, 0));
    QX_RETURN_POINTER(nullptr);
}

// Replaces the phrase "a b" by "AB" and "a fine" by "AF"; anything else is unknown to it.
Datum phrase_lexize(QX_FUNCTION_ARGS)
{
    auto *st = reinterpret_cast<DictLexizeState *>(QX_GETARG_POINTER(3));
    std::string in = arg_text(fcinfo);
    if (st->at_end)
        QX_RETURN_POINTER(nullptr);
    if (st->held_state == nullptr && in == "a") {
        st->held_state = (void *) 1;
        st->want_next = true;
        QX_RETURN_POINTER(nullptr);
    }
    if (st->held_state != nullptr && in == "b")
        QX_RETURN_POINTER(lexemes({"AB"}, 0));
    if (st->held_state != nullptr && in == "fine")
        QX_RETURN_POINTER(lexemes({"AF"}, 0));
    QX_RETURN_POINTER(nullptr);
}

std::map<Oid, TSDictionaryCacheRecord> *dictionaries;

TSDictionaryCacheRecord *test_lookup(Oid id) { return &dictionaries->at(id); }

class Pipeline : public ::testing::Test {
  protected:
    void SetUp() override
    {
        add(1, filter_lexize);
        add(2, known_lexize);
        add(3, phrase_lexize);
        dictionaries = &dicts_;
        saved_ = ts_pipeline_dictionary_lookup;
        ts_pipeline_dictionary_lookup = test_lookup;
    }
    void TearDown() override { ts_pipeline_dictionary_lookup = saved_; }

    void add(Oid id, QxFunction fn)
    {
        TSDictionaryCacheRecord &d = dicts_[id];
        d = TSDictionaryCacheRecord{};
        d.dict_id = id;
        d.valid = true;
        d.lexize.entry_point = fn;
        d.lexize.function_oid = id;
        d.lexize.arg_count = 4;
        d.lexize.is_strict = true;
    }

    // Tokens of type 1 go through the dictionaries dicts, type 2 is unmapped.
    std::string run(const std::vector<Oid> &dicts, const std::vector<std::pair<int, std::string>> &tokens)
    {
        TokenDictList map[2] = {{0, nullptr}, {(int32) dicts.size(), const_cast<Oid *>(dicts.data())}};
        TSConfigCacheRecord cfg{};
        cfg.valid = true;
        cfg.map_len = 2;
        cfg.map = map;
        LexizeRun lr;
        LexizeInit(&lr, &cfg);
        std::vector<std::string> texts;
        texts.reserve(tokens.size());
        std::string out;
        auto drain = [&] {
            TSLexeme *res;
            while ((res = LexizeExec(&lr, nullptr)) != nullptr) {
                out += "[";
                for (TSLexeme *p = res; p->lexeme != nullptr; p++)
                    out += std::string(p != res ? " " : "") + p->lexeme;
                out += "]";
            }
        };
        for (const auto &[type, text] : tokens) {
            texts.push_back(text);
            LexizeAddLemm(&lr, type, texts.back().data(), (int) texts.back().size());
            drain();
        }
        LexizeAddLemm(&lr, 0, nullptr, 0);
        drain();
        return out;
    }

    std::map<Oid, TSDictionaryCacheRecord> dicts_;
    TSDictionaryCacheRecord *(*saved_)(Oid) = nullptr;
    ScratchContext cxt_;
};

TEST_F(Pipeline, FilteringDictionaryHandsItsTextToTheNext)
{
    struct Case {
        std::vector<std::pair<int, std::string>> tokens;
        const char *expected;
    };
    const Case cases[] = {
        {{{1, "x-good"}}, "[GOOD]"},             // filtered, then known
        {{{1, "good"}}, "[GOOD]"},               // the filter does not know it: the next one sees the token
        {{{1, "x-bad"}}, ""},                    // filtered text nobody knows yields nothing
        {{{1, "x-bad"}, {1, "x-fine"}}, "[fine]"},
        {{{2, "good"}, {1, "fine"}}, "[fine]"},  // an unmapped type is passed over
    };
    for (const Case &c : cases)
        EXPECT_EQ(run({1, 2}, c.tokens), c.expected);
}

TEST_F(Pipeline, MultiWordDictionaryDecidesThePhrase)
{
    struct Case {
        std::vector<std::pair<int, std::string>> tokens;
        const char *expected;
    };
    const Case cases[] = {
        {{{1, "a"}, {2, " "}, {1, "b"}}, "[AB]"},             // blanks between pass unseen
        {{{1, "a"}, {1, "good"}}, "[GOOD]"},                  // failed: "a" goes on, unknown, "good" afresh
        {{{1, "a"}, {1, "a"}, {1, "b"}}, "[AB]"},             // the second "a" starts the phrase again
        {{{1, "good"}, {1, "a"}}, "[GOOD]"},                  // pending at the end: no provisional result
        {{{1, "a"}, {1, "fine"}}, "[AF]"},                    // the phrase's words are not looked up again
    };
    for (const Case &c : cases)
        EXPECT_EQ(run({3, 2}, c.tokens), c.expected);
}

} // namespace
