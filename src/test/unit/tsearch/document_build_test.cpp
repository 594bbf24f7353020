// Building documents from collected words: words in the parser's order
// (positions never going back) are grouped by their bytes as they come, any
// other order sorts every word; both must give the value a plain reference
// gives. And the simple dictionary called directly by the pipeline must
// answer as it does through the function manager.
#include "tsearch_test_util.h"

#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "support/scratch_dir.h"
#include "tsearch/ts_cache.h"
#include "tsearch/ts_public.h"
#include "tsearch/ts_utils.h"
#include "utils/sharedir.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

const auto *environment = ::testing::AddGlobalTestEnvironment(new TsearchEnvironment);

using Words = std::vector<std::pair<std::string, int>>; /* lexeme, position (1..16383) */

TSVector build(const Words &words)
{
    ParsedDoc prs;
    prs.capacity = (int32) std::max<size_t>(words.size(), 1);
    prs.count = 0;
    prs.pos = 0;
    prs.words = static_cast<DocWord *>(palloc(sizeof(DocWord) * (Size) prs.capacity));
    for (const auto &[w, pos] : words) {
        DocWord &d = prs.words[prs.count++];
        d.len = (uint16) w.size();
        d.word = pnstrdup(w.data(), w.size());
        d.variant = 0;
        d.flags = 0;
        d.pos = (uint16) pos;
    }
    return parsed_document(&prs);
}

/* The document's text form as the rules say: positions ascending, each once, at most 255, none after 16383. */
std::string reference(const Words &words)
{
    std::map<std::string, std::vector<int>> lexemes;
    for (const auto &[w, pos] : words)
        lexemes[w].push_back(pos);
    std::string out;
    for (auto &[w, all] : lexemes) {
        std::sort(all.begin(), all.end());
        std::vector<int> kept;
        for (int p : all)
            if (kept.empty() || (kept.size() < 255 && kept.back() != 16383 && kept.back() != p))
                kept.push_back(p);
        out += (out.empty() ? "'" : " '") + w + "':";
        for (size_t i = 0; i < kept.size(); i++)
            out += (i ? "," : "") + std::to_string(kept[i]);
    }
    return out;
}

/* Words drawn from vocab at positions that never go back (some repeated, as variants are). */
Words generated(const std::vector<std::string> &vocab, int count, int first_pos, unsigned seed)
{
    std::mt19937 rng(seed);
    Words out;
    int pos = first_pos;
    for (int i = 0; i < count; i++) {
        if (rng() % 4 != 0)
            pos = std::min(pos + 1, 16383);
        out.emplace_back(vocab[rng() % vocab.size()], pos);
    }
    return out;
}

class DocumentBuild : public ::testing::Test {
  protected:
    ScratchContext cxt_;
};

TEST_F(DocumentBuild, GroupedInOrderAndSortedOutOfOrderGiveTheReferenceValue)
{
    /* Long words share their first eight bytes, short ones are prefixes of others, some bytes are not ASCII. */
    const std::vector<std::string> vocab = {"consectetur", "consectetux", "consecte", "consectet", "con", "co",
                                            "caf\xc3\xa9", "cafe", "a", "zz", "well-known", "12345678901234567",
                                            "12345678901234568", "x"};
    struct Case {
        const char *what;
        Words words;
    };
    Words one_word_many_times;
    for (int i = 1; i <= 300; i++)
        one_word_many_times.emplace_back("again", i);
    Words near_the_last_position = {{"b", 16380}, {"a", 16381}, {"b", 16382}, {"a", 16383},
                                    {"b", 16383}, {"a", 16383}, {"c", 16383}};
    Words same_position_twice = {{"x", 1}, {"x", 1}, {"y", 1}, {"x", 2}, {"y", 2}, {"y", 2}};
    /* Every length to past eight bytes, words differing in any one byte, bytes on either side of 0x80. */
    std::vector<std::string> by_length;
    for (size_t len = 1; len <= 12; len++)
        for (size_t at = 0; at < len; at++)
            for (char c : {'\x01', 'a', '\x7f', '\x80', '\xff'}) {
                std::string w = std::string("mnopqrstuvwx").substr(0, len);
                w[at] = c;
                by_length.push_back(w);
            }
    std::vector<Case> cases = {
        {"one word", {{"only", 7}}},
        {"words of every length differing in one byte", generated(by_length, 3000, 1, 4)},
        {"one word 300 times", one_word_many_times},
        {"at and past the last position", near_the_last_position},
        {"repeated positions", same_position_twice},
        {"mixed words", generated(vocab, 400, 1, 1)},
        {"mixed words reaching the last position", generated(vocab, 500, 16200, 2)},
        {"many distinct words", generated({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",
                                           "o", "p", "q", "r", "s", "t", "ab", "ba", "abc", "cba", "abcdefghi",
                                           "abcdefghj", "abcdefgh"},
                                          2000, 1, 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Words reversed(c.words.rbegin(), c.words.rend());
        Datum in_order = PointerGetDatum(build(c.words));
        EXPECT_EQ(tsv_text(in_order), reference(c.words));
        if (c.words.size() > 1) {
            Datum out_of_order = PointerGetDatum(build(reversed));
            EXPECT_EQ(value_bytes(out_of_order), value_bytes(in_order));
        }
    }
}

TEST_F(DocumentBuild, NoWordsGiveTheEmptyDocument)
{
    Datum d = PointerGetDatum(build({}));
    EXPECT_EQ(VARSIZE(DatumGetPointer(d)), (uint32) CALCDATASIZE(0, 0));
    EXPECT_EQ(tsv_text(d), "");
}

// The simple template through the function manager, as a dictionary of a module would be called.
Datum simple_through_fmgr(QX_FUNCTION_ARGS)
{
    return DirectFunctionCall4Coll(dsimple_lexize, InvalidOid, QX_GETARG_DATUM(0), QX_GETARG_DATUM(1), QX_GETARG_DATUM(2),
                               QX_GETARG_DATUM(3));
}

std::map<Oid, TSDictionaryCacheRecord> *simple_dicts;
TSDictionaryCacheRecord *simple_lookup(Oid id) { return &simple_dicts->at(id); }

class SimpleDirect : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::filesystem::create_directories(share_ / "tsearch_data");
        std::ofstream(share_ / "tsearch_data/few.stop", std::ios::binary) << "the\nand\n\xc3\xa9t\xc3\xa9\n";
        qx_set_share_path(share_.path().c_str());
        simple_dicts = &dicts_;
        saved_ = ts_pipeline_dictionary_lookup;
        ts_pipeline_dictionary_lookup = simple_lookup;
    }
    void TearDown() override
    {
        ts_pipeline_dictionary_lookup = saved_;
        qx_set_share_path(nullptr);
    }

    void add(Oid id, QxFunction fn, bool accept)
    {
        List *options = list_make2(makeDefElem(pstrdup("StopWords"), (Node *) makeString(pstrdup("few"))),
                                   makeDefElem(pstrdup("Accept"), (Node *) makeString(pstrdup(accept ? "true" : "false"))));
        TSDictionaryCacheRecord &d = dicts_[id];
        d = TSDictionaryCacheRecord{};
        d.dict_id = id;
        d.valid = true;
        d.dict_data = DatumGetPointer(DirectFunctionCall1(dsimple_init, PointerGetDatum(options)));
        d.lexize.entry_point = fn;
        d.lexize.function_oid = id;
        d.lexize.arg_count = 4;
        d.lexize.is_strict = true;
    }

    /* Each token through dicts (all of type 1): every result as [lexemes], an unknown token as "-". */
    std::string run(const std::vector<Oid> &dicts, const std::vector<std::string> &tokens)
    {
        TokenDictList map[2] = {{0, nullptr}, {(int32) dicts.size(), const_cast<Oid *>(dicts.data())}};
        TSConfigCacheRecord cfg{};
        cfg.valid = true;
        cfg.map_len = 2;
        cfg.map = map;
        LexizeRun lr;
        LexizeInit(&lr, &cfg);
        std::string out;
        std::vector<std::string> texts(tokens);
        for (std::string &t : texts) {
            LexizeAddLemm(&lr, 1, t.data(), (int) t.size());
            TSLexeme *res = LexizeExec(&lr, nullptr);
            if (res == nullptr) {
                out += "-";
                continue;
            }
            out += "[";
            for (TSLexeme *p = res; p->lexeme != nullptr; p++)
                out += std::string(p != res ? " " : "") + p->lexeme;
            out += "]";
            EXPECT_EQ(LexizeExec(&lr, nullptr), nullptr);
        }
        LexizeAddLemm(&lr, 0, nullptr, 0);
        EXPECT_EQ(LexizeExec(&lr, nullptr), nullptr);
        LexizeFinish(&lr);
        return out;
    }

    ScratchDir share_;
    ScratchContext cxt_;
    std::map<Oid, TSDictionaryCacheRecord> dicts_;
    TSDictionaryCacheRecord *(*saved_)(Oid) = nullptr;
};

TEST_F(SimpleDirect, AnswersAsThroughTheFunctionManager)
{
    add(1, dsimple_lexize, true);
    add(2, simple_through_fmgr, true);
    add(3, dsimple_lexize, false);
    add(4, simple_through_fmgr, false);
    const std::vector<std::string> tokens = {"The", "Quick", "AND", "fox", "\xc3\x89T\xc3\x89", "Caf\xc3\x89",
                                             "123", "x"};
    const std::string accepted = "[][quick][][fox][][caf\xc3\xa9][123][x]";
    EXPECT_EQ(run({1}, tokens), accepted);
    EXPECT_EQ(run({2}, tokens), accepted);
    /* Without Accept a word goes on to the next dictionary; a stop word still ends there. */
    EXPECT_EQ(run({3}, tokens), "[]-[]-[]---");
    EXPECT_EQ(run({4}, tokens), run({3}, tokens));
    EXPECT_EQ(run({3, 2}, tokens), accepted);
    EXPECT_EQ(run({4, 1}, tokens), accepted);
}

} // namespace
