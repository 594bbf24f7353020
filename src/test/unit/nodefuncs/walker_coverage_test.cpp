// The walkers and the mutator against the node descriptions: for every
// kind they accept, a marker node planted in each node and list field (the
// field tables generated from the descriptions) must be shown to the
// callback, and the mutator must put its replacement into the copy. A
// field added to a description without a walker case fails here, unless
// it is one of the fields below that the walkers leave alone by design.
#include "corvex.h"

#include "nodes/fieldsamples_gen.h"
#include "nodes/nodeFuncs.h"
#include "nodes/value.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using nodesamples::FieldInfo;
using nodesamples::KindInfo;

using Walker = bool (*)(Node *node, tree_walker_callback walker, void *context);

// Fields that hold no subtree the walker descends into, by design. Pinned
// by hand: the descriptions cannot say it.
const std::set<std::string> expression_walker_skips = {
    // Names: lists of strings.
    "SubLink.operName",
    "RowExpr.colnames",
    "XmlExpr.arg_names",
    "JoinExpr.usingClause",
    "JoinExpr.alias",
    "CommonTableExpr.aliascolnames",
    "CommonTableExpr.ctecolnames",
    // Parameter numbers, column numbers, operator, family and type OIDs,
    // typmods, collations: integer and OID lists.
    "SubPlan.paramIds",
    "SubPlan.setParam",
    "SubPlan.parParam",
    "FieldStore.fieldnums",
    "RowCompareExpr.opnos",
    "RowCompareExpr.opfamilies",
    "RowCompareExpr.inputcollids",
    "CommonTableExpr.ctecoltypes",
    "CommonTableExpr.ctecoltypmods",
    "CommonTableExpr.ctecolcollations",
    // The result columns' types, typmods and collations: OID and integer lists.
    "SetOperationStmt.colTypes",
    "SetOperationStmt.colTypmods",
    "SetOperationStmt.colCollations",
    // Sort clauses of the grouping, not expressions.
    "SetOperationStmt.groupClauses",
};

// Kinds the expression walkers accept but do not descend into: a sub-query
// is walked only through query_tree_walker, when the caller asks for it.
// A CaseWhen is walked in place by its CaseExpr's case (the walker refuses
// it alone, the mutator does not); it is covered through CaseExpr.args.
const std::set<std::string> expression_walker_leaf_kinds = {"Query", "CaseWhen"};

// Kinds whose walker case reads a list's elements as a given kind: the
// marker goes into an element of that kind instead.
Node *element_holding(const KindInfo &kind, const FieldInfo &field, Node *marker)
{
    if (std::string(kind.name) == "CaseExpr" && std::string(field.name) == "args") {
        CaseWhen *when = makeNode(CaseWhen);
        when->expr = (Expr *) marker;
        when->location = -1;
        return (Node *) when;
    }
    return marker;
}

struct Hunt {
    Node *marker;
    bool found = false;
};

bool find_marker(Node *node, void *context)
{
    Hunt *hunt = (Hunt *) context;
    if (node == nullptr)
        return false;
    if (node == hunt->marker) {
        hunt->found = true;
        return true;
    }
    return expression_tree_walker(node, find_marker, context);
}

struct Replace {
    Node *marker;
    Node *replacement;
    bool seen = false;
};

Node *replace_marker(Node *node, void *context)
{
    Replace *r = (Replace *) context;
    if (node == nullptr)
        return nullptr;
    if (node == r->marker) {
        r->seen = true;
        return r->replacement;
    }
    return expression_tree_mutator(node, replace_marker, context);
}

// A zeroed node of the kind (every pointer null), for planting one field.
Node *blank(const KindInfo &kind)
{
    Node *node = (Node *) palloc0(kind.size);
    node->type = kind.tag;
    return node;
}

// Whether the walker, and the mutator, accept the kind at all (both refuse
// kinds they do not know). A kind either accepts is checked with both, so
// a case dropped from one of them is caught too.
bool accepted_by_walker(const KindInfo &kind)
{
    auto never = [](Node *, void *) { return false; };
    return !catch_error([&] { expression_tree_walker(blank(kind), never, nullptr); }).has_value();
}

bool accepted_by_mutator(const KindInfo &kind)
{
    auto keep = [](Node *node, void *) { return node; };
    return !catch_error([&] { expression_tree_mutator(blank(kind), keep, nullptr); }).has_value();
}

// Plants the marker in field i of a blank node: directly in a node field,
// as the one element of a list field.
Node *planted(const KindInfo &kind, int i, Node *marker)
{
    Node *node = blank(kind);
    const FieldInfo &f = kind.fields[i];
    // set() gives the field a sample of its kind (a string node, or a list
    // of one); the sample is then swapped for the marker.
    kind.set(node, i, 0);
    const void *sample = kind.get(node, i);
    if (sample == nullptr)
        return nullptr;
    if (IsA((const Node *) sample, List)) {
        List *list = (List *) sample;
        lfirst(list_head(list)) = element_holding(kind, f, marker);
    } else {
        // A node field: find the member that holds the sample and replace it.
        Node **slot = nullptr;
        for (Size off = sizeof(void *); off + sizeof(void *) <= kind.size; off += sizeof(void *)) {
            Node **p = (Node **) ((char *) node + off);
            if (*p == sample) {
                slot = p;
                break;
            }
        }
        if (slot == nullptr)
            return nullptr;
        *slot = marker;
    }
    return node;
}

TEST(WalkerCoverage, EveryChildFieldOfEveryAcceptedKindIsVisitedAndMutated)
{
    ScratchContext scratch;
    int kinds_checked = 0;
    std::set<std::string> skips_used;
    for (const KindInfo &kind : nodesamples::kinds) {
        if (kind.tag == T_List || kind.fields == nullptr || expression_walker_leaf_kinds.count(kind.name))
            continue;
        bool by_walker = accepted_by_walker(kind);
        bool by_mutator = accepted_by_mutator(kind);
        if (!by_walker && !by_mutator)
            continue;
        EXPECT_TRUE(by_walker) << kind.name << " is accepted by the mutator but refused by the walker";
        EXPECT_TRUE(by_mutator) << kind.name << " is accepted by the walker but refused by the mutator";
        kinds_checked++;
        for (int i = 0; i < kind.nfields; i++) {
            const FieldInfo &f = kind.fields[i];
            if (!f.child || !f.sampled)
                continue;
            std::string name = std::string(kind.name) + "." + f.name;
            // Markers are leaves to the walkers (a Var has no children).
            Node *marker = (Node *) makeNode(Var);
            Node *node = planted(kind, i, marker);
            ASSERT_NE(node, nullptr) << name << ": the field could not be planted";

            Hunt hunt{marker};
            auto walk_err = catch_error([&] { expression_tree_walker(node, find_marker, &hunt); });
            bool skipped = expression_walker_skips.count(name) > 0;
            if (skipped) {
                skips_used.insert(name);
                EXPECT_FALSE(hunt.found) << name << " is visited: take it off the list of skipped fields";
                continue;
            }
            EXPECT_FALSE(walk_err.has_value()) << name << ": " << (walk_err ? walk_err->message : "");
            EXPECT_TRUE(hunt.found) << name << " is never shown to the walker's callback";

            Replace r{marker, (Node *) makeNode(Var)};
            Node *copy = nullptr;
            auto mut_err = catch_error([&] { copy = expression_tree_mutator(node, replace_marker, &r); });
            ASSERT_FALSE(mut_err.has_value()) << name << ": " << (mut_err ? mut_err->message : "");
            EXPECT_TRUE(r.seen) << name << " is never shown to the mutator's callback";
            ASSERT_NE(copy, nullptr) << name;
            EXPECT_NE(copy, node) << name << ": the mutator must return a copy";
            // The copy holds the replacement where the marker was.
            Hunt in_copy{r.replacement};
            EXPECT_FALSE(catch_error([&] { expression_tree_walker(copy, find_marker, &in_copy); }).has_value());
            EXPECT_TRUE(in_copy.found) << name << ": the replacement is not in the mutated copy";
            Hunt old_in_copy{marker};
            EXPECT_FALSE(catch_error([&] { expression_tree_walker(copy, find_marker, &old_in_copy); }).has_value());
            EXPECT_FALSE(old_in_copy.found) << name << ": the mutated copy still holds the original";
        }
    }
    EXPECT_GT(kinds_checked, 20);
    for (const std::string &s : expression_walker_skips)
        EXPECT_TRUE(skips_used.count(s)) << s << " is listed as skipped but is no child field of an accepted kind";
}

// The raw-tree walker, over the kinds a raw parse tree holds: the same
// check without a mutator (there is none for raw trees).
const std::set<std::string> raw_walker_leaf_kinds = {
    "ColumnRef", // its fields are names and a star, nothing to walk
    "Alias",     // a name and column names
};

const std::set<std::string> raw_walker_skips = {
    // Names, not expressions.
    "A_Expr.name",
    "FuncCall.funcname",
    "TypeName.names",
    "CollateClause.collname",
    "SortBy.useOp",
    "SubLink.operName",
    "RowExpr.colnames",
    "XmlExpr.arg_names",
    "JoinExpr.usingClause",
    "IntoClause.colNames",
    "CommonTableExpr.aliascolnames",
    "CommonTableExpr.ctecolnames",
    // Options and column definitions, which raw-tree walks do not enter.
    "IntoClause.options",
    "RangeFunction.coldeflist",
    "ColumnDef.cooked_default",
    "ColumnDef.constraints",
    "ColumnDef.fdwoptions",
    // Filled in by analysis: OID and integer lists.
    "CommonTableExpr.ctecoltypes",
    "CommonTableExpr.ctecoltypmods",
    "CommonTableExpr.ctecolcollations",
};

struct RawHunt {
    Node *marker;
    bool found = false;
};

bool find_raw_marker(Node *node, void *context)
{
    RawHunt *hunt = (RawHunt *) context;
    if (node == nullptr)
        return false;
    if (node == hunt->marker) {
        hunt->found = true;
        return true;
    }
    return raw_expression_tree_walker(node, find_raw_marker, context);
}

bool accepted_by_raw_walker(const KindInfo &kind)
{
    auto never = [](Node *, void *) { return false; };
    return !catch_error([&] { raw_expression_tree_walker(blank(kind), never, nullptr); }).has_value();
}

TEST(WalkerCoverage, EveryChildFieldOfEveryRawKindIsVisited)
{
    ScratchContext scratch;
    int kinds_checked = 0;
    std::set<std::string> skips_used;
    for (const KindInfo &kind : nodesamples::kinds) {
        if (kind.tag == T_List || kind.fields == nullptr || raw_walker_leaf_kinds.count(kind.name) ||
            !accepted_by_raw_walker(kind))
            continue;
        kinds_checked++;
        for (int i = 0; i < kind.nfields; i++) {
            const FieldInfo &f = kind.fields[i];
            if (!f.child || !f.sampled)
                continue;
            std::string name = std::string(kind.name) + "." + f.name;
            // A parameter reference is a leaf to the raw walker.
            Node *marker = (Node *) makeNode(ParamRef);
            Node *node = planted(kind, i, marker);
            ASSERT_NE(node, nullptr) << name << ": the field could not be planted";
            RawHunt hunt{marker};
            auto err = catch_error([&] { raw_expression_tree_walker(node, find_raw_marker, &hunt); });
            if (raw_walker_skips.count(name)) {
                skips_used.insert(name);
                EXPECT_FALSE(hunt.found) << name << " is visited: take it off the list of skipped fields";
                continue;
            }
            EXPECT_FALSE(err.has_value()) << name << ": " << (err ? err->message : "");
            EXPECT_TRUE(hunt.found) << name << " is never shown to the raw walker's callback";
        }
    }
    EXPECT_GT(kinds_checked, 20);
    for (const std::string &s : raw_walker_skips)
        EXPECT_TRUE(skips_used.count(s)) << s << " is listed as skipped but is no child field of an accepted kind";
}

} // namespace
