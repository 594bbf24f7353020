// The pattern prefixes and next greater strings that prefix ranges rest
// on, and the B-tree cost estimate of index paths.
#include "corvex.h"

#include "index_fixture.h"
#include "optimizer/cost.h"
#include "optimizer/restrictinfo.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "utils/selfuncs.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace idxfix;

namespace {

class PrefixAndCost : public Template1Suite<PrefixAndCost> {};

constexpr Oid kTextLtFunc = F_TEXT_LT;

std::string const_text(Const *c)
{
    if (c == nullptr)
        return "none";
    if (c->consttype == BYTEAOID) {
        bytea *b = DatumGetByteaPP(c->constvalue);
        std::string out = "\\x";
        char buf[4];
        for (uint32 i = 0; i < VARSIZE_ANY_EXHDR(b); i++) {
            snprintf(buf, sizeof(buf), "%02x", (unsigned char) VARDATA_ANY(b)[i]);
            out += buf;
        }
        return out;
    }
    return text_to_cstring(DatumGetTextPP(c->constvalue));
}

TEST_F(PrefixAndCost, PatternPrefixes)
{
    struct PrefixCase {
        const char *pattern;
        PatternKind kind;
        const char *expected; /* status and prefix */
        Oid collation = DEFAULT_COLLATION_OID;
        const char *rest = nullptr; /* the weight of the rest of the pattern, when checked */
    };
    const std::vector<PrefixCase> cases = {
        {"abc%", PatternKind::Like, "partial abc"},
        {"abc", PatternKind::Like, "exact abc"},
        {"", PatternKind::Like, "exact "},
        {"%abc", PatternKind::Like, "none "},
        {"_bc", PatternKind::Like, "none "},
        {"a\\_c%", PatternKind::Like, "partial a_c"},
        /* Case-insensitive matching stops at the first letter. */
        {"12ab%", PatternKind::LikeCaseInsensitive, "partial 12"},
        {"ab", PatternKind::LikeCaseInsensitive, "none "},
        /* Under a C classification only ASCII letters vary in case. */
        {"@A", PatternKind::LikeCaseInsensitive, "partial @", C_COLLATION_OID},
        {"[Z", PatternKind::LikeCaseInsensitive, "partial [", C_COLLATION_OID},
        {"`a", PatternKind::LikeCaseInsensitive, "partial `", C_COLLATION_OID},
        {"{z", PatternKind::LikeCaseInsensitive, "partial {", C_COLLATION_OID},
        {"A", PatternKind::LikeCaseInsensitive, "none ", C_COLLATION_OID},
        {"z", PatternKind::LikeCaseInsensitive, "none ", C_COLLATION_OID},
        /* The rest of the pattern: 0.2 per literal, 0.9 per _, 5 per %, leading wildcards free. */
        {"a%b", PatternKind::Like, "partial a", DEFAULT_COLLATION_OID, "0.2000"},
        {"a%b_", PatternKind::Like, "partial a", DEFAULT_COLLATION_OID, "0.1800"},
        /* An escape with nothing after it weighs nothing. */
        {"a%\\", PatternKind::Like, "partial a", DEFAULT_COLLATION_OID, "1.0000"},
    };
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        for (const PrefixCase &c : cases) {
            std::string line;
            std::string outcome = attempt([&] {
                Const *prefix = nullptr;
                double rest = -1;
                PrefixMatch m =
                    pattern_fixed_prefix(string_to_const(c.pattern, TEXTOID), c.kind, c.collation, &prefix, &rest);
                static const char *const names[] = {"none", "partial", "exact"};
                line = std::string(names[(int) m]) + " " + (prefix != nullptr ? const_text(prefix) : "");
                if (c.rest != nullptr) {
                    char buf[32];
                    snprintf(buf, sizeof(buf), " rest %.4f", rest);
                    line += buf;
                }
            });
            out.push_back(outcome == "ok" ? line : outcome);
        }
        /* Case-insensitive matching of byte strings is refused. */
        out.push_back(attempt([] {
            Const *prefix = nullptr;
            pattern_fixed_prefix(string_to_const("ab%", BYTEAOID), PatternKind::LikeCaseInsensitive, InvalidOid,
                                 &prefix, nullptr);
        }));
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size() + 1) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], std::string(cases[i].expected) + (cases[i].rest ? std::string(" rest ") + cases[i].rest : ""))
            << cases[i].pattern;
    EXPECT_EQ(lines.back(), "0A000 case insensitive matching not supported on type bytea / ");
}

TEST_F(PrefixAndCost, NextGreaterStrings)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        ResolvedFunction textlt;
        fmgr_info(kTextLtFunc, &textlt);
        /* In a single-byte encoding every byte value up to 255 is a character. */
        for (const char *s : {"abc", "az", "a", "a\x7f", "\xff", "\xff\xff"})
            out.push_back(const_text(make_greater_string(string_to_const(s, TEXTOID), &textlt, C_COLLATION_OID)));
        return out;
    });
    /* A last byte that cannot grow is dropped and the one before it grows; none at all: no greater string. */
    const std::vector<std::string> expected = {"abd", "a{", "b", "a\x80", "none", "none"};
    EXPECT_EQ(lines, expected);
}

/*
 * The index part of B-tree scan costs: a unique index bound by equality on
 * every column reads one tuple; otherwise the boundary quals' selectivity
 * decides (IS NULL counts as equality but not for the one-tuple shortcut).
 */
TEST_F(PrefixAndCost, BtreeIndexCosts)
{
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"SELECT * FROM cu WHERE a = 1", "tuples 1"},
        {"SELECT * FROM cn WHERE a = 1", "tuples 12"},
        {"SELECT * FROM cu WHERE a IS NULL", "tuples 12"},
        {"SELECT * FROM cu WHERE a > 1", "tuples 800"},
    };
    std::vector<std::string> lines = db_->run([&] {
        Oid cu = analysis_table("cu", {{"a", INT4OID}});
        btree_index(cu, "cu_a", {1}, {kInt4Ops}, true);
        Oid cn = analysis_table("cn", {{"a", INT4OID}});
        btree_index(cn, "cn_a", {1}, {kInt4Ops});
        std::vector<std::string> out;
        for (const auto &c : cases) {
            std::string line;
            std::string outcome = attempt([&] {
                enable_seqscan = false;
                PlannerInfo *root = planned_level(c.first);
                IndexPath *ipath = first_index_path(find_base_rel(root, 1));
                IndexOptInfo *index = ipath->indexinfo;
                /*
                 * With one index page per scan and no loop, the index part
                 * is one random page, the size term, the per-tuple costs of
                 * the tuples read, and 100 operator costs.
                 */
                int nquals = list_length(ipath->indexquals);
                double per_tuple = cpu_index_tuple_cost + nquals * cpu_operator_cost;
                double fixed = random_page_cost + index->pages * random_page_cost / 10000.0 + 100 * cpu_operator_cost;
                double tuples = (ipath->indextotalcost - fixed) / per_tuple;
                char buf[64];
                snprintf(buf, sizeof(buf), "tuples %.0f", tuples);
                line = buf;
            });
            enable_seqscan = true;
            out.push_back(outcome == "ok" ? line : outcome);
        }
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].second) << cases[i].first;
}

} // namespace
