// The fields that equal() leaves out, pinned by hand. The copy-and-equality
// tests take "compared" from the tables generated from the node
// descriptions, the same source the equality code is generated from, so a
// field wrongly marked as skipped would pass them; this list does not move
// with the descriptions.
#include "corvex.h"

#include "nodes/fieldsamples_gen.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Locations are never compared (a rule for the field kind, checked below);
// these are the other fields equality skips, each for a reason.
const std::set<std::string> skipped_by_equal = {
    // A hash of the query's text: equal queries may differ in it.
    "Query.queryId",
    // The planner's derived and cached facts about a restriction clause:
    // two clauses are the same when their clauses are.
    "RestrictInfo.can_join",
    "RestrictInfo.pseudoconstant",
    "RestrictInfo.clause_relids",
    "RestrictInfo.left_relids",
    "RestrictInfo.right_relids",
    "RestrictInfo.orclause",
    "RestrictInfo.source_ec",
    "RestrictInfo.clause_cost",
    "RestrictInfo.norm_selec",
    "RestrictInfo.outer_selec",
    "RestrictInfo.mergeopfamilies",
    "RestrictInfo.left_eclass",
    "RestrictInfo.right_eclass",
    "RestrictInfo.left_em",
    "RestrictInfo.right_em",
    "RestrictInfo.merge_scansel_cache",
    "RestrictInfo.outer_is_left",
    "RestrictInfo.hashjoinoperator",
    "RestrictInfo.left_bucket_frac",
    "RestrictInfo.right_bucket_frac",
    // Placeholders are the same when their identity (phid, level) is.
    "PlaceHolderVar.phexpr",
};

TEST(EqualSkips, FieldsLeftOutOfEqualityAreExactlyThePinnedOnes)
{
    std::set<std::string> skipped;
    for (const nodesamples::KindInfo &kind : nodesamples::kinds) {
        for (int i = 0; i < kind.nfields; i++) {
            const nodesamples::FieldInfo &f = kind.fields[i];
            std::string name = std::string(kind.name) + "." + f.name;
            if (std::string(f.name) == "location" && !f.pointer) { // a string may be named so too
                EXPECT_FALSE(f.compared) << name << ": locations are never compared";
                continue;
            }
            if (!f.compared)
                skipped.insert(name);
        }
    }
    for (const std::string &s : skipped)
        EXPECT_TRUE(skipped_by_equal.count(s)) << s << " is left out of equal() but not on the pinned list";
    for (const std::string &s : skipped_by_equal)
        EXPECT_TRUE(skipped.count(s)) << s << " is on the pinned list but equal() compares it";
}

} // namespace
