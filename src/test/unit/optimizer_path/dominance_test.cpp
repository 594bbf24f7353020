// Which candidate paths a relation keeps: add_path's dominance rules over
// start-up and total cost (fuzzily), sort order, parameterisation and rows;
// the order of pathlist; set_cheapest and the precheck of join paths.
// Hand-built paths: nothing here reads a catalog.
#include "corvex.h"

#include "nodes/relation.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Paths by name, so that a pathlist reads as "A B".
class PathBook {
  public:
    // One relation with the set {1} owns all the paths. makeNode allocates in the current memory
    // context, so the tests create their ScratchContext before the book.
    PathBook()
    {
        rel = makeNode(RelOptInfo);
        rel->relids = bms_make_singleton(1);
        // The two keys have the same blank contents and differ only by address. Orderings built
        // from them are told apart because path keys are compared as pointers.
        k1 = makeNode(PathKey);
        k2 = makeNode(PathKey);
    }

    // keys: "" unordered, "1" ordered on k1, "12" on k1 then k2, "2" on k2. outer: 0 for none, else its
    // relids as digits (23: relations 2 and 3).
    Path *make(const std::string &name, double startup, double total, double rows, const std::string &keys = "",
               int outer = 0)
    {
        // makeNode zeroes the node, so a path made without keys or outer relations has an empty
        // key list and a null path_param_info.
        Path *p = makeNode(Path);
        p->pathtype = T_SeqScan;
        p->parent_rel = rel;
        p->startup_cost = startup;
        p->total_cost = total;
        p->rows = rows;
        // Every character other than '1' becomes k2, so the string sets both the length and the
        // order of the sort keys.
        for (char c : keys)
            p->pathkeys = lappend(p->pathkeys, c == '1' ? k1 : k2);
        // Each decimal digit is one relation number, which limits outer relations to 1 to 9. For
        // example, 23 adds 2 and then 3, giving {2,3}.
        if (outer != 0) {
            ParamPathInfo *ppi = makeNode(ParamPathInfo);
            for (char c : std::to_string(outer))
                ppi->ppi_req_outer = bms_add_member(ppi->ppi_req_outer, c - '0');
            // The parameter info carries the same row count as the path, so the two cannot
            // disagree during a comparison.
            ppi->ppi_rows = rows;
            p->path_param_info = ppi;
        }
        // Names are found by address. Should the allocator hand out the address of a freed path
        // again, this assignment replaces the old name.
        names[p] = name;
        return p;
    }

    // Names are joined from the head of the list, so the text also checks the order. The lookup
    // uses at(), which throws for a path that was not created by make().
    std::string list(const List *paths) const
    {
        std::string out;
        const ListItem *lc;
        foreach (lc, paths) {
            if (!out.empty())
                out += " ";
            out += names.at((const Path *) lfirst(lc));
        }
        return out;
    }

    RelOptInfo *rel;
    PathKey *k1;
    PathKey *k2;
    std::map<const Path *, std::string> names;
};

// The fields stand in the same order as the arguments of make(), so a table row reads like a call.
struct PathSpec {
    const char *name;
    double startup;
    double total;
    double rows;
    const char *keys;
    int outer;
};

// The order of offered matters: the same two paths can give another result when swapped, because a
// full tie keeps the one that came first.
struct DominanceCase {
    const char *what;
    std::vector<PathSpec> offered; // in order
    const char *pathlist;          // what remains, in pathlist order
};

TEST(AddPath, DominanceTable)
{
    // Two thresholds show in these rows. Totals of 100 and 101 count as equal but 100 and 102 do
    // not. When all else ties, an exact comparison decides: 1e-9 off 100 is too little, 1e-7 is
    // enough.
    const std::vector<DominanceCase> cases = {
        {"an empty pathlist takes the path at its head", {{"A", 0, 100, 10, "", 0}}, "A"},
        {"a complete tie keeps the old path", {{"A", 0, 100, 10, "", 0}, {"B", 0, 100, 10, "", 0}}, "A"},
        {"0.5 % cheaper is fuzzily equal and wins only through the tie-break",
         {{"A", 0, 100, 10, "", 0}, {"B", 0, 99.5, 10, "", 0}},
         "B"},
        {"cheaper by less than the tie factor: the old path stays",
         {{"A", 0, 100, 10, "", 0}, {"B", 0, 100 - 1e-9, 10, "", 0}},
         "A"},
        {"cheaper by more than the tie factor: the new path wins",
         {{"A", 0, 100, 10, "", 0}, {"B", 0, 100 - 1e-7, 10, "", 0}},
         "B"},
        {"a faster start within the tie factor does not count",
         {{"A", 10, 100, 10, "", 0}, {"B", 10 - 1e-10, 100, 10, "", 0}},
         "A"},
        {"a faster start beyond the tie factor wins", {{"A", 10, 100, 10, "", 0}, {"B", 9.9, 100, 10, "", 0}}, "B"},
        {"a dearer path is rejected", {{"A", 0, 100, 10, "", 0}, {"B", 0, 102, 10, "", 0}}, "A"},
        {"a cheaper path removes a dearer one", {{"A", 0, 102, 10, "", 0}, {"B", 0, 100, 10, "", 0}}, "B"},
        {"fuzzily equal costs and fewer rows win", {{"A", 0, 100, 10, "", 0}, {"B", 0, 101, 9, "", 0}}, "B"},
        {"fuzzily equal costs and more rows lose", {{"A", 0, 101, 10, "", 0}, {"B", 0, 100, 11, "", 0}}, "A"},
        {"a cheaper path with more rows stays beside the dearer one",
         {{"A", 0, 102, 10, "", 0}, {"B", 0, 100, 11, "", 0}},
         "B A"},
        {"a dearer path with fewer rows stays beside the cheaper one",
         {{"A", 0, 100, 10, "", 0}, {"B", 0, 102, 9, "", 0}},
         "A B"},
        {"a better-ordered path 2 % dearer stays", {{"A", 0, 100, 10, "", 0}, {"B", 0, 102, 10, "1", 0}}, "A B"},
        {"a better-ordered path of fuzzily equal cost removes the unordered one",
         {{"A", 0, 100, 10, "", 0}, {"B", 0, 100.5, 10, "1", 0}},
         "B"},
        {"a cheaper unordered path stays beside an ordered one",
         {{"A", 0, 102, 10, "1", 0}, {"B", 0, 100, 10, "", 0}},
         "B A"},
        {"a longer ordering of fuzzily equal cost removes its prefix",
         {{"A", 0, 100, 10, "1", 0}, {"B", 0, 100.5, 10, "12", 0}},
         "B"},
        {"a worse-ordered path of equal cost is rejected", {{"A", 0, 100, 10, "1", 0}, {"B", 0, 100, 10, "", 0}}, "A"},
        {"different orderings are both kept", {{"A", 0, 100, 10, "1", 0}, {"B", 0, 100, 10, "2", 0}}, "A B"},
        {"paths better at one cost each are both kept", {{"A", 0, 100, 10, "", 0}, {"B", 50, 60, 10, "", 0}}, "B A"},
        {"a parameterised path never wins on order",
         {{"A", 0, 100, 10, "", 2}, {"B", 0, 100.5, 10, "1", 2}},
         "A"},
        {"an unparameterised path wins on order where the parameterised one cannot",
         {{"A", 0, 100, 10, "", 0}, {"B", 0, 100.5, 10, "1", 0}},
         "B"},
        {"a parameterised path equal in cost and rows loses to the unparameterised one",
         {{"A", 0, 100, 10, "", 0}, {"B", 0, 100, 10, "", 2}},
         "A"},
        {"an unparameterised path equal in cost and rows removes the parameterised one",
         {{"A", 0, 100, 10, "", 2}, {"B", 0, 100, 10, "", 0}},
         "B"},
        {"a cheaper parameterised path stays beside the unparameterised one",
         {{"A", 0, 100, 10, "", 0}, {"B", 0, 50, 10, "", 2}},
         "B A"},
        {"parameterised by different relations: both kept", {{"A", 0, 100, 10, "", 2}, {"B", 0, 100, 10, "", 3}}, "A B"},
        {"pathlist stays sorted by total cost",
         {{"A", 10, 100, 10, "", 0}, {"B", 40, 70, 10, "", 0}, {"C", 20, 90, 10, "", 0}, {"D", 60, 65, 10, "", 0}},
         "D B C A"},
        {"a new path of equal total cost goes after the kept ones",
         {{"A", 0, 100, 10, "1", 0}, {"B", 0, 100, 10, "2", 0}, {"C", 50, 100, 5, "", 0}},
         "A B C"},
        {"one new path may remove several old ones",
         {{"A", 10, 100, 10, "", 0}, {"B", 40, 70, 10, "", 0}, {"C", 5, 60, 10, "", 0}},
         "C"},
    };

    for (const DominanceCase &c : cases) {
        // Every case starts with a new context and an empty relation. The context is declared
        // first and so outlives the book that points into it.
        ScratchContext scratch;
        PathBook book;
        // Paths are offered one at a time, so each add_path call sees the list the earlier ones
        // left. With A 10/100, B 40/70 and C 5/60, C beats both on start-up and total and ends up
        // alone.
        for (const PathSpec &s : c.offered)
            add_path(book.rel, book.make(s.name, s.startup, s.total, s.rows, s.keys, s.outer));
        EXPECT_EQ(book.list(book.rel->pathlist), c.pathlist) << c.what;
    }
}

TEST(AddPath, RejectedIndexPathsAreNotFreed)
{
    // Bitmap path generation may still hold an index path that add_path turned down.
    ScratchContext scratch;
    PathBook book;
    add_path(book.rel, book.make("A", 0, 100, 10));
    // make() only builds plain Path nodes, so this one is filled in by hand. It has no entry in
    // names, and list() would throw if it were kept.
    IndexPath *ipath = makeNode(IndexPath);
    ipath->path.pathtype = T_IndexScan;
    ipath->path.parent_rel = book.rel;
    // A total of 200 against 100, with equal rows and no ordering, leaves no ground on which the
    // path could be kept.
    ipath->path.total_cost = 200;
    ipath->path.rows = 10;
    ipath->indexselectivity = 0.25;
    add_path(book.rel, &ipath->path);
    EXPECT_EQ(book.list(book.rel->pathlist), "A");
    // Reading the selectivity and the node tag after the rejection shows that the memory still
    // holds the same index path.
    EXPECT_EQ(ipath->indexselectivity, 0.25);
    EXPECT_TRUE(IsA(ipath, IndexPath));
}

TEST(SetCheapest, CheapestPathsAndParameterisedList)
{
    ScratchContext scratch;
    PathBook book;
    // S starts soonest and T is cheapest in total among the paths without parameters. Neither
    // beats the other on both costs, so add_path keeps both.
    Path *fast_start = book.make("S", 1, 100, 10);
    Path *cheap = book.make("T", 50, 60, 10);
    Path *param_cheap = book.make("P2", 0, 20, 5, "", 2);
    Path *param_dear = book.make("P3", 0, 40, 5, "", 3);
    // Both parameterised paths start at 0 and cost less in total than T, yet they must not be
    // chosen as S and T are, since they depend on rows from another relation.
    for (Path *p : {fast_start, cheap, param_cheap, param_dear})
        add_path(book.rel, p);
    set_cheapest(book.rel);
    EXPECT_EQ(book.names[book.rel->cheapest_startup_path], "S");
    EXPECT_EQ(book.names[book.rel->cheapest_total_path], "T");
    // The cheapest distinct path is not worked out by set_cheapest, so the field has to be null at
    // this point.
    EXPECT_EQ(book.rel->cheapest_unique_path, nullptr);
    // Seeded with the cheapest-total path; the parameterised ones follow in total cost.
    EXPECT_EQ(book.list(book.rel->cheapest_parameterized_paths), "P2 P3 T");
}

TEST(SetCheapest, EqualCostsPreferTheBetterOrder)
{
    ScratchContext scratch;
    PathBook book;
    // The unordered path goes first in the list, so its position would favour it if equal costs
    // were settled by order of appearance alone.
    Path *plain = book.make("U", 0, 100, 10);
    Path *ordered = book.make("O", 0, 100, 10, "1");
    // Both sit in pathlist by hand: add_path would keep only the ordered one.
    book.rel->pathlist = list_make2(plain, ordered);
    set_cheapest(book.rel);
    EXPECT_EQ(book.names[book.rel->cheapest_startup_path], "O");
    EXPECT_EQ(book.names[book.rel->cheapest_total_path], "O");
}

TEST(SetCheapest, ParameterisedListDominance)
{
    struct Case {
        const char *what;
        std::vector<PathSpec> paths; // the first is the unparameterised seed
        const char *expected;
    };
    // In the P23 case the costs are equal and {2} is a subset of {2,3}, so P2 can be used wherever
    // P23 can and replaces it. Neither {2} nor {3} contains the other, so P2 and P3 both stay.
    const std::vector<Case> cases = {
        {"a dearer path needing more outer relations is dropped",
         {{"T", 0, 50, 10, "", 0}, {"P", 0, 60, 10, "", 2}},
         "T"},
        {"a cheaper one is kept before the seed", {{"T", 0, 50, 10, "", 0}, {"P", 0, 40, 10, "", 2}}, "P T"},
        {"equal cost, fewer rows displaces the seed", {{"T", 0, 50, 10, "", 0}, {"P", 0, 50, 9, "", 2}}, "P"},
        {"equal cost and rows: the seed stays", {{"T", 0, 50, 10, "", 0}, {"P", 0, 50, 10, "", 2}}, "T"},
        {"equal cost needing fewer outer relations displaces the other",
         {{"T", 0, 50, 10, "", 0}, {"P23", 0, 40, 10, "", 23}, {"P2", 0, 40, 10, "", 2}},
         "P2 T"},
        {"equal cost, unrelated outer relations: kept after the earlier one",
         {{"T", 0, 50, 10, "", 0}, {"P2", 0, 40, 10, "", 2}, {"P3", 0, 40, 10, "", 3}},
         "P2 P3 T"},
    };
    for (const Case &c : cases) {
        ScratchContext scratch;
        PathBook book;
        // The list is filled without add_path, which might drop candidates that set_cheapest is
        // meant to judge. It is also unsorted: T at 50 stands before P at 40, yet the result must
        // read "P T".
        for (const PathSpec &s : c.paths)
            book.rel->pathlist =
                lappend(book.rel->pathlist, book.make(s.name, s.startup, s.total, s.rows, s.keys, s.outer));
        set_cheapest(book.rel);
        EXPECT_EQ(book.list(book.rel->cheapest_parameterized_paths), c.expected) << c.what;
    }
}

TEST(SetCheapest, OnlyParameterisedPathsCannotBePlanned)
{
    ScratchContext scratch;
    PathBook book;
    // The single path needs rows from relation 2, so it cannot produce this relation on its own
    // and leaves nothing to choose as cheapest.
    add_path(book.rel, book.make("P", 0, 10, 1, "", 2));
    std::optional<CaughtError> err = catch_error([&] { set_cheapest(book.rel); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "could not devise a query plan for the given query");

    // A relation with an empty path list must fail in the same way, not leave null cheapest paths
    // for later code to follow.
    PathBook empty;
    err = catch_error([&] { set_cheapest(empty.rel); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "could not devise a query plan for the given query");
}

TEST(AddPathPrecheck, ExactCostsAgainstTheSortedList)
{
    ScratchContext scratch;
    PathBook book;
    // One ordered path, 10 to start and 100 in total, is the only thing the candidates are
    // measured against.
    add_path(book.rel, book.make("A", 10, 100, 10, "1"));
    struct Case {
        const char *what;
        double startup, total;
        const char *keys;
        int outer;
        bool expected;
    };
    // Costs are compared without the tolerance of add_path: 99.99 against 100 already passes.
    // Passing only means that building the path may be worthwhile, since add_path still makes the
    // final decision.
    const std::vector<Case> cases = {
        {"cheaper in total", 50, 99.99, "", 0, true},
        {"equal costs, no better order", 10, 100, "", 0, false},
        {"equal costs, equal order", 10, 100, "1", 0, false},
        {"equal costs, better order", 10, 100, "12", 0, true},
        {"dearer but faster to start", 9.99, 200, "", 0, true},
        {"a parameterised one differs in outer relations", 10, 100, "", 2, true},
    };
    for (const Case &c : cases) {
        // The key list is made from the book's own k1 and k2, because keys with equal contents but
        // other addresses would count as a different ordering.
        List *keys = NIL;
        for (const char *k = c.keys; *k; k++)
            keys = lappend(keys, *k == '1' ? book.k1 : book.k2);
        Bitmapset *outer = c.outer != 0 ? bms_make_singleton(c.outer) : nullptr;
        // The precheck only answers a question and adds nothing to the list, so all cases can
        // share one book.
        EXPECT_EQ(add_path_precheck(book.rel, c.startup, c.total, keys, outer), c.expected) << c.what;
    }
}

TEST(ComparePathCosts, CriteriaAndFractions)
{
    ScratchContext scratch;
    PathBook book;
    Path *a = book.make("A", 10, 100, 10);
    Path *b = book.make("B", 0, 110, 10);
    Path *a2 = book.make("A2", 10, 100, 10);
    // The result is negative when the first path is cheaper. A wins on total, 100 against 110, and
    // loses on start-up, 10 against 0, so the criterion flips the sign.
    EXPECT_EQ(compare_path_costs(a, b, TOTAL_COST), -1);
    EXPECT_EQ(compare_path_costs(a, b, STARTUP_COST), +1);
    EXPECT_EQ(compare_path_costs(a, a2, TOTAL_COST), 0);
    // A tie on the named cost is broken by the other one.
    Path *c = book.make("C", 5, 100, 10);
    // Totals tie at 100, and the start-up costs of 10 and 5 then decide for C.
    EXPECT_EQ(compare_path_costs(a, c, TOTAL_COST), +1);
    Path *d = book.make("D", 10, 90, 10);
    // Start-up costs tie at 10, and the totals of 100 and 90 then decide for D.
    EXPECT_EQ(compare_path_costs(a, d, STARTUP_COST), +1);
    // Fraction 0 or 1 compares total costs; in between the fraction's cost: A 10 + 0.05 * 90 = 14.5, B 5.5.
    EXPECT_EQ(compare_fractional_path_costs(a, b, 0.0), -1);
    // A fraction of 1 means all rows are fetched, so it must agree with the total cost comparison,
    // as 0 does.
    EXPECT_EQ(compare_fractional_path_costs(a, b, 1.0), -1);
    EXPECT_EQ(compare_fractional_path_costs(a, b, 0.05), +1);
    // A at 0.5: 55, B: 55.
    EXPECT_EQ(compare_fractional_path_costs(a, b, 0.5), 0);
}

} // namespace
