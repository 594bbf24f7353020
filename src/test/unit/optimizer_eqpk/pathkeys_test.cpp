// Path keys on template1's catalogs: the orderings ORDER BY and indexes
// give, their comparison, the choice of sorted paths, and the orderings and
// clauses chosen for merge joins.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "eqpk_support.h"
#include "nodes/makefuncs.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "support/child_report.h"
#include "support/join_planning.h"
#include "support/template1_backend.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace eqpk;

namespace {

// The base supplies db_, which the tests run their planner work through. The lambdas handed to it
// return only strings, so no planner node leaves them and the gtest checks are made afterwards on
// text.
class PathKeys : public Template1Suite<PathKeys> {};

// Passed wherever an operator family is asked for, with INT4 columns and once with INT8. The
// expected text of the missing equality operator spells the number out, so both must change
// together.
constexpr Oid kIntegerOps = 1976;

// Has to run before classes_of parses a query naming these tables. Two columns are enough for the
// tests that use it; the child member test needs a c3 and creates its own tables.
void make_tables()
{
    for (const char *name : {"a", "b", "t", "u", "v"})
        join_table(name, 2);
}

/* The canonical ascending key of the class holding the member expression given by its text. */
PathKey *key_of(PlannerInfo *root, const std::string &member, int32 strategy = PATHKEY_STRATEGY_ASC)
{
    const ListItem *l;
    // The first class with a matching member wins, and the match is on printed text. For WHERE
    // a.c1 = b.c1 both "a.c1" and "b.c1" lead to the same class and so to the same key pointer.
    foreach (l, root->eq_classes) {
        auto *ec = (EquivalenceClass *) lfirst(l);
        const ListItem *m;
        foreach (m, ec->ec_members) {
            // Nulls first follows the direction: a descending request also sets it, so such keys
            // print as "desc nulls first", while ascending ones have nulls last. A test wanting
            // ascending with nulls first must call make_canonical_pathkey itself.
            if (expr_text(root, (Node *) ((EquivalenceMember *) lfirst(m))->em_expr) == member)
                return make_canonical_pathkey(root, ec, kIntegerOps, strategy, strategy == PATHKEY_STRATEGY_DESC);
        }
    }
    // There is no return after this, so the function relies on elog(ERROR) not coming back. A
    // mistyped member name therefore ends in an error that names it, not in a null key.
    elog(ERROR, "no class holds %s", member.c_str());
}

TEST_F(PathKeys, OrderByKeysFromSql)
{
    struct Case {
        const char *sql;
        std::string expected;
    };
    const std::vector<Case> cases = {
        /* Every row has x = 5: ordering by x orders nothing. */
        {"SELECT * FROM a WHERE a.c1 = 5 ORDER BY a.c1", "()"},
        /* a.c1 = b.c1: the second key has the first one's class. */
        {"SELECT * FROM a, b WHERE a.c1 = b.c1 ORDER BY a.c1, b.c1", "(a.c1 asc)"},
        {"SELECT * FROM a ORDER BY a.c1, a.c1 DESC", "(a.c1 asc)"},
        /* A constant below an outer join is no constant above it: the key stays. */
        {"SELECT * FROM a LEFT JOIN b ON a.c1 = b.c1 AND b.c2 = 7 ORDER BY b.c2", "(b.c2 asc)"},
        {"SELECT * FROM a ORDER BY a.c1 DESC, a.c2 NULLS FIRST", "(a.c1 desc nulls first, a.c2 asc nulls first)"},
        /* The sort class made first is merged away by later clauses: the key follows it to the survivor. */
        {"SELECT * FROM a, b, t, u WHERE a.c1 = b.c1 AND t.c1 = u.c1 AND b.c1 = t.c1 ORDER BY u.c1", "(a.c1 asc)"},
    };
    // The cases are captured by reference and one string is returned for each, in the same order,
    // because the checks below pair results with cases by index.
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        make_tables();
        for (const Case &c : cases) {
            std::string line;
            // attempt gives "ok" or the text of the error. On an error that text takes the place
            // of the case's line, so later cases still run and keep their positions.
            std::string err = attempt([&] {
                PlannerInfo *root = classes_of(c.sql);
                line = pathkeys_text(root, root->query_pathkeys);
                /* Canonical: the very key a later caller makes for the same class. */
                const ListItem *l;
                foreach (l, root->query_pathkeys) {
                    auto *pk = (PathKey *) lfirst(l);
                    // Two conditions hold for each key. Its class must still be listed in the
                    // root, which fails if a key keeps pointing at a class that was merged into
                    // another. Asking again with the same class, family, strategy and nulls order
                    // must also return this same pointer. Otherwise the appended text makes the
                    // comparison with the expected string fail.
                    if (!list_member_ptr(root->eq_classes, pk->pk_eclass) ||
                        make_canonical_pathkey(root, pk->pk_eclass, pk->pk_opfamily, pk->pk_strategy,
                                               pk->pk_nulls_first) != pk)
                        line += " not canonical";
                }
            });
            out.push_back(err == "ok" ? line : err);
        }
        return out;
    });
    // The size is checked first because the loop indexes lines by case number. The last line is
    // shown as the message, with a guard since back() must not be called on an empty vector.
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << cases[i].sql;
}

TEST_F(PathKeys, ComparisonAndMakingKeys)
{
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        make_tables();
        PlannerInfo *root = classes_of("SELECT * FROM a ORDER BY a.c1, a.c2");
        // Both columns are in the ORDER BY, so each has a class that key_of can find. The three
        // lists below share these two key pointers.
        PathKey *k1 = key_of(root, "a.c1");
        PathKey *k2 = key_of(root, "a.c2");
        List *l1 = list_make1(k1);
        List *l12 = list_make2(k1, k2);
        List *l2 = list_make1(k2);
        // The numbers read as 0 equal, 1 the first list is longer and starts with the second, 2
        // the reverse, 3 different. So (c1) against (c1, c2) gives 2, swapped it gives 1, and (c1)
        // against (c2) gives 3. The freshly built (c1, c2) still gives 0, because the keys are
        // compared and not the list pointers. An empty list is a prefix of (c1), hence the final
        // 2.
        out.push_back("compare " + std::to_string(compare_pathkeys(l1, l12)) + " " +
                      std::to_string(compare_pathkeys(l12, l1)) + " " + std::to_string(compare_pathkeys(l1, l2)) +
                      " " + std::to_string(compare_pathkeys(l12, list_make2(k1, k2))) + " " +
                      std::to_string(compare_pathkeys(NIL, NIL)) + " " + std::to_string(compare_pathkeys(NIL, l1)));
        // Containment means being a prefix: (c1) is contained in (c1, c2) but not the other way
        // round. A list contains itself, and the empty ordering is contained in any list, here in
        // (c2).
        out.push_back(std::string("contained ") + (pathkeys_contained_in(l1, l12) ? "yes" : "no") + " " +
                      (pathkeys_contained_in(l12, l1) ? "yes" : "no") + " " +
                      (pathkeys_contained_in(l1, l1) ? "yes" : "no") + " " +
                      (pathkeys_contained_in(NIL, l2) ? "yes" : "no") + " " +
                      (pathkeys_contained_in(l1, l2) ? "yes" : "no"));
        /* One canonical key per (class, family, strategy, nulls order). */
        PathKey *k1desc = make_canonical_pathkey(root, k1->pk_eclass, kIntegerOps, PATHKEY_STRATEGY_DESC, true);
        // Differs from k1 only in the nulls order and from k1desc only in the strategy, so a
        // lookup that ignored either one would hand back an existing key and print "same" where
        // "new" is expected.
        PathKey *k1nulls = make_canonical_pathkey(root, k1->pk_eclass, kIntegerOps, PATHKEY_STRATEGY_ASC, true);
        out.push_back(std::string("canonical ") + (k1 == key_of(root, "a.c1") ? "same" : "new") + " " +
                      (k1desc == k1 ? "same" : "new") + " " + (k1nulls == k1 ? "same" : "new") + " " +
                      (k1nulls == make_canonical_pathkey(root, k1->pk_eclass, kIntegerOps, PATHKEY_STRATEGY_ASC, true)
                           ? "same"
                           : "new"));
        /* Non-canonical keys are turned into canonical ones, redundant ones dropped. */
        PathKey *loose = makePathKey(k1->pk_eclass, kIntegerOps, PATHKEY_STRATEGY_ASC, false);
        // The first key equals k1 field by field but is a separate node, so it must be replaced by
        // k1 itself. The second has the same class with strategy 5, descending: once rows are
        // ordered by c1 it adds nothing and is dropped. With k2 kept, the result is (a.c1 asc,
        // a.c2 asc).
        List *canon = canonicalize_pathkeys(root, list_make3(loose, makePathKey(k1->pk_eclass, kIntegerOps, 5, true), k2));
        out.push_back("canonicalized " + pathkeys_text(root, canon) + (linitial(canon) == k1 ? " k1" : " other"));
        /* Built from an ordering operator: its family, direction, the expression's collation. */
        Var *ac2 = makeVar(1, 2, INT4OID, -1, InvalidOid, 0);
        // In a btree family strategy 1 is less-than, 3 equality and 5 greater-than. Looking the
        // operators up by strategy avoids writing their OIDs into the test.
        Oid lt = get_opfamily_member(kIntegerOps, INT4OID, INT4OID, 1);
        Oid gt = get_opfamily_member(kIntegerOps, INT4OID, INT4OID, 5);
        // The less-than operator with nulls last has to lead to the existing k2 pointer, not to a
        // lookalike. Greater-than with nulls first gives the descending key of the same class. The
        // second-last argument is false in both calls: the class is already there and none is to
        // be made.
        out.push_back(std::string("from sortop ") +
                      (make_pathkey_from_sortop(root, (Expr *) ac2, lt, false, 0, false, true) == k2 ? "k2" : "other") +
                      " " + pathkeys_text(root, list_make1(make_pathkey_from_sortop(root, (Expr *) ac2, gt, true, 0, false, true))));
        // The same column typed as INT8 matches no class member, and with the second-last argument
        // false no class is made for it. The result is then null, which callers have to expect.
        out.push_back(std::string("absent ") +
                      (make_pathkey_from_sortop(root, (Expr *) makeVar(1, 2, INT8OID, -1, 0, 0),
                                                get_opfamily_member(kIntegerOps, INT8OID, INT8OID, 1), false, 0, false,
                                                true) == nullptr
                           ? "none"
                           : "found"));
        // Equality belongs to the family but sorts nothing, so it serves as the operator that must
        // be turned down.
        Oid eq = get_opfamily_member(kIntegerOps, INT4OID, INT4OID, 3);
        std::string refused = attempt([&] { make_pathkey_from_sortop(root, (Expr *) ac2, eq, false, 0, true, true); });
        // The message contains an operator OID looked up at run time, so a match is reduced to a
        // fixed word for the list below. Any other outcome, "ok" included, is passed on unchanged
        // and shows up in the failed comparison.
        out.push_back("not ordering " + (refused == "XX000 operator " + std::to_string(eq) + " is not a valid ordering operator / "
                                             ? std::string("refused")
                                             : refused));
        // TEXTOID has no equality operator in the integer family, and without one no class can be
        // found or made. The message names the family only, so it can be expected word for word.
        out.push_back("no equality " + attempt([&] {
                          make_pathkey_from_sortinfo(root, (Expr *) ac2, kIntegerOps, TEXTOID, 0, false, false, 0,
                                                     nullptr, true, true);
                      }));
        /* Redundancy: a constant class, or a class already used. */
        Const *five = makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(5), false, true);
        // The constant is in no class yet, so the second-last argument is true here and a class is
        // made for it.
        PathKey *kconst = make_pathkey_from_sortop(root, (Expr *) five, lt, false, 0, true, true);
        // A constant is redundant even after an empty list, as all rows share its value. k1desc is
        // redundant after (c1) despite the opposite direction, because only the class counts: rows
        // tied on c1 are tied on c1 descending too. k2 has a class of its own and is needed.
        out.push_back(std::string("redundant const ") + (pathkey_is_redundant(kconst, NIL) ? "yes" : "no") +
                      " used " + (pathkey_is_redundant(k1desc, l1) ? "yes" : "no") + " fresh " +
                      (pathkey_is_redundant(k2, l1) ? "yes" : "no"));
        return out;
    });
    // The whole list is compared at once, so its order must follow the push_back calls above, and
    // a new check needs its line at the matching place.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "compare 2 1 3 0 0 2",
                         "contained yes no yes yes no",
                         "canonical same new new same",
                         "canonicalized (a.c1 asc, a.c2 asc) k1",
                         "from sortop k2 (a.c2 desc nulls first)",
                         "absent none",
                         "not ordering refused",
                         "no equality XX000 could not find equality operator for opfamily 1976 / ",
                         "redundant const yes used yes fresh no",
                     }));
}

/* An ordered index on columns of a (in order), with the given directions. */
IndexOptInfo *hand_index(PlannerInfo *root, RelOptInfo *rel, std::vector<int16> columns, std::vector<bool> desc,
                         std::vector<bool> nulls_first)
{
    // The columns are 1-based attribute numbers of the table. desc and nulls_first must be as long
    // as columns, since the loop reads all three at the same positions. Input types are fixed to
    // INT4 to fit the integer family.
    IndexOptInfo *index = makeNode(IndexOptInfo);
    index->parent_rel = rel;
    index->ncolumns = (int32) columns.size();
    index->sort_opfamilies = palloc_array<Oid>(columns.size());
    index->column_input_types = palloc_array<Oid>(columns.size());
    index->column_collations = palloc_array<Oid>(columns.size());
    index->column_descending = palloc_array<bool>(columns.size());
    index->column_nulls_first = palloc_array<bool>(columns.size());
    for (size_t i = 0; i < columns.size(); i++) {
        index->sort_opfamilies[i] = kIntegerOps;
        index->column_input_types[i] = INT4OID;
        index->column_collations[i] = InvalidOid;
        index->column_descending[i] = desc[i];
        index->column_nulls_first[i] = nulls_first[i];
        Var *v = makeVar(rel->relid, columns[i], INT4OID, -1, InvalidOid, 0);
        // The entry number is the position in the index, while the Var carries the table's column.
        // They coincide for the {1, 2} used here, but an index on {2, 1} would have c2 as entry 1.
        index->indextlist = lappend(index->indextlist, makeTargetEntry((Expr *) v, (int16) (i + 1), nullptr, false));
    }
    (void) root;
    return index;
}

TEST_F(PathKeys, IndexOrderings)
{
    // The index in these cases is on c1 and then c2, the p and q of the comments below. The flags
    // describe how the index stores its columns, and expected is the order that scanning it in
    // direction dir yields.
    struct Case {
        const char *sql;
        std::vector<bool> desc;
        std::vector<bool> nulls_first;
        // A backward scan returns the rows in exact reverse, so it flips both the direction and
        // the place of the nulls. An ascending, nulls-last column thus comes out as "desc nulls
        // first".
        ScanDirectionKind dir;
        std::string expected;
    };
    const std::vector<Case> cases = {
        /* Only p interests the query: one key. */
        {"SELECT * FROM a ORDER BY a.c1", {false, false}, {false, false}, ScanDirectionKind::Forward, "(a.c1 asc)"},
        {"SELECT * FROM a ORDER BY a.c1, a.c2", {false, false}, {false, false}, ScanDirectionKind::Forward,
         "(a.c1 asc, a.c2 asc)"},
        /* p interests nobody: nothing, even though q does. */
        {"SELECT * FROM a ORDER BY a.c2", {false, false}, {false, false}, ScanDirectionKind::Forward, "()"},
        /* Backward over a descending, nulls-first column: ascending, nulls last. */
        {"SELECT * FROM a ORDER BY a.c1", {true, false}, {true, false}, ScanDirectionKind::Backward, "(a.c1 asc)"},
        {"SELECT * FROM a ORDER BY a.c1", {true, false}, {true, false}, ScanDirectionKind::Forward,
         "(a.c1 desc nulls first)"},
        {"SELECT * FROM a ORDER BY a.c1", {false, false}, {false, false}, ScanDirectionKind::Backward,
         "(a.c1 desc nulls first)"},
        /* A column fixed to a constant orders nothing, the next one still counts. */
        {"SELECT * FROM a WHERE a.c1 = 3 ORDER BY a.c2", {false, false}, {false, false}, ScanDirectionKind::Forward,
         "(a.c2 asc)"},
    };
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        make_tables();
        for (const Case &c : cases) {
            // The classes come from the query, and an index column matters only if it has one.
            // That is why the same index layout gives one key, two or none depending on the ORDER
            // BY, and why each case needs its own root.
            PlannerInfo *root = classes_of(c.sql);
            IndexOptInfo *index = hand_index(root, rel_named(root, "a"), {1, 2}, c.desc, c.nulls_first);
            out.push_back(pathkeys_text(root, build_index_pathkeys(root, index, c.dir)));
        }
        /* An index without ordering gives none. */
        PlannerInfo *root = classes_of("SELECT * FROM a ORDER BY a.c1");
        IndexOptInfo *index = hand_index(root, rel_named(root, "a"), {1}, {false}, {false});
        // The other arrays stay filled, so the missing families alone mark the index as unordered.
        // With them, this query and index would give (a.c1 asc), as in the first case.
        index->sort_opfamilies = nullptr;
        out.push_back("unordered " + pathkeys_text(root, build_index_pathkeys(root, index, ScanDirectionKind::Forward)));
        return out;
    });
    // One line more than there are cases: the unordered index is reported after the loop and read
    // through back() below.
    ASSERT_EQ(lines.size(), cases.size() + 1) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << i;
    EXPECT_EQ(lines.back(), "unordered ()");
}

// Only the costs, the ordering and the parameterization are filled in, the properties by which
// these tests choose between paths. The key list is stored as given and shared with the caller.
Path *hand_path(double startup, double total, List *pathkeys, Bitmapset *req_outer = nullptr)
{
    Path *p = makeNode(Path);
    p->pathtype = T_SeqScan;
    p->startup_cost = startup;
    p->total_cost = total;
    p->pathkeys = pathkeys;
    // Without required outer relations path_param_info stays null, which marks an ordinary path
    // that needs no values from another relation.
    if (req_outer != nullptr) {
        p->path_param_info = makeNode(ParamPathInfo);
        p->path_param_info->ppi_req_outer = req_outer;
    }
    return p;
}

TEST_F(PathKeys, CheapestPathForAnOrdering)
{
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        make_tables();
        PlannerInfo *root = classes_of("SELECT * FROM a, b WHERE a.c1 = b.c1 ORDER BY a.c1, a.c2");
        List *k1 = list_make1(key_of(root, "a.c1"));
        List *k12 = list_make2(key_of(root, "a.c1"), key_of(root, "a.c2"));
        // The costs make each rule decide something. unsorted has the lowest total but no order,
        // sorted is the cheapest ordered path overall, and sorted_cheap_start loses on total, 120
        // against 100, but wins on startup, 1 against 50. param is cheaper than both ordered ones
        // but usable only when relation 2, b, supplies values.
        Path *unsorted = hand_path(0, 10, NIL);
        Path *sorted = hand_path(50, 100, k12);
        Path *sorted_cheap_start = hand_path(1, 120, k1);
        Path *param = hand_path(0, 20, k12, bms_make_singleton(2));
        List *paths = lappend(list_make3(unsorted, sorted, sorted_cheap_start), param);
        // Paths are told apart by address. Whatever is not one of the first three is taken for
        // param, so a path added to the list needs its own branch here.
        auto name = [&](Path *p) -> std::string {
            if (p == nullptr)
                return "none";
            if (p == unsorted)
                return "unsorted";
            if (p == sorted)
                return "sorted";
            if (p == sorted_cheap_start)
                return "cheap-start";
            return "param";
        };
        // For (c1) param is out while no outer relation is offered, leaving sorted at 100 against
        // 120. For (c1, c2) the cheap-start path is too weakly sorted. Offering b admits param at
        // 20. An empty ordering is met by any path, so the unsorted one wins at 10. The reversed
        // list (c2, c1) is no prefix of (c1, c2), so nothing qualifies.
        out.push_back("total k1 " + name(get_cheapest_path_for_pathkeys(paths, k1, nullptr, TOTAL_COST)) +
                      " startup k1 " + name(get_cheapest_path_for_pathkeys(paths, k1, nullptr, STARTUP_COST)) +
                      " total k12 " + name(get_cheapest_path_for_pathkeys(paths, k12, nullptr, TOTAL_COST)) +
                      " with b " + name(get_cheapest_path_for_pathkeys(paths, k12, bms_make_singleton(2), TOTAL_COST)) +
                      " none " + name(get_cheapest_path_for_pathkeys(paths, NIL, nullptr, TOTAL_COST)) +
                      " reversed " +
                      name(get_cheapest_path_for_pathkeys(list_make1(sorted), list_make2(key_of(root, "a.c2"),
                                                                                          key_of(root, "a.c1")),
                                                          nullptr, TOTAL_COST)));
        /* Of two equally cheap candidates the first one stays. */
        Path *twin = hand_path(50, 100, k12);
        // twin has the same costs and keys as sorted but another address, so the pointer
        // comparison shows which of the two was kept.
        List *twins = list_make2(sorted, twin);
        out.push_back(std::string("tie ") +
                      (get_cheapest_path_for_pathkeys(twins, k1, nullptr, TOTAL_COST) == sorted ? "first" : "second") +
                      " " +
                      (get_cheapest_fractional_path_for_pathkeys(twins, k1, nullptr, 0.5) == sorted ? "first" : "second"));
        /* Fetching 1 % favours the cheap start, all of it the cheap total. */
        out.push_back("fraction 0.01 " + name(get_cheapest_fractional_path_for_pathkeys(paths, k1, nullptr, 0.01)) +
                      " 1.0 " + name(get_cheapest_fractional_path_for_pathkeys(paths, k1, nullptr, 1.0)) +
                      " with b " + name(get_cheapest_fractional_path_for_pathkeys(paths, k1, bms_make_singleton(2), 0.5)));
        return out;
    });
    // A fractional cost is the startup plus that share of the remaining cost. At 0.01 the
    // cheap-start path costs 1 + 0.01 * 119 = 2.19 and sorted 50 + 0.01 * 50 = 50.5. At 1.0 the
    // totals 120 and 100 decide. At 0.5 with b offered, param costs 10 against 60.5 and 75, and
    // its longer ordering (c1, c2) also serves a request for (c1).
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "total k1 sorted startup k1 cheap-start total k12 sorted with b param none unsorted reversed none",
                         "tie first first",
                         "fraction 0.01 cheap-start 1.0 sorted with b param",
                     }));
}

TEST_F(PathKeys, UsefulOrderings)
{
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        make_tables();
        // Three situations in one query: a.c1 is good for a merge with b, a.c2 only for the ORDER
        // BY, and u has no join clause at all. Useful keys are counted from the front, so for
        // merging (c1, c2) scores 1 but (c2, c1) scores 0, as the count stops at the first key
        // that does not help.
        PlannerInfo *root = classes_of("SELECT * FROM a, b, u WHERE a.c1 = b.c1 ORDER BY a.c2");
        RelOptInfo *a = rel_named(root, "a");
        RelOptInfo *u = rel_named(root, "u");
        PathKey *kc1 = key_of(root, "a.c1");
        PathKey *kc2 = key_of(root, "a.c2");
        PathKey *kc1desc = key_of(root, "a.c1", PATHKEY_STRATEGY_DESC);
        PathKey *kc2desc = key_of(root, "a.c2", PATHKEY_STRATEGY_DESC);
        auto n = [](int32 v) { return std::to_string(v); };
        /* For merging: a.c1 joins b; a.c2 joins nothing; descending is the wrong way for a merge. */
        out.push_back("merging " + n(pathkeys_useful_for_merging(root, a, list_make2(kc1, kc2))) + " " +
                      n(pathkeys_useful_for_merging(root, a, list_make2(kc2, kc1))) + " " +
                      n(pathkeys_useful_for_merging(root, a, list_make1(kc1desc))) + " u " +
                      n(pathkeys_useful_for_merging(root, u, list_make1(kc1))));
        /* For the query's ORDER BY a.c2: the whole of it or nothing. */
        out.push_back("ordering " + n(pathkeys_useful_for_ordering(root, list_make1(kc2))) + " " +
                      n(pathkeys_useful_for_ordering(root, list_make2(kc2, kc1))) + " " +
                      n(pathkeys_useful_for_ordering(root, list_make1(kc1))) + " " +
                      n(pathkeys_useful_for_ordering(root, NIL)));
        // For a class in the query's ordering the requested direction is the right one, so c2
        // ascending passes and descending does not. c1 is not in the ORDER BY, and there ascending
        // is the default.
        out.push_back(std::string("direction ") + (right_merge_direction(root, kc1) ? "right" : "wrong") + " " +
                      (right_merge_direction(root, kc1desc) ? "right" : "wrong") + " " +
                      (right_merge_direction(root, kc2) ? "right" : "wrong") + " " +
                      (right_merge_direction(root, kc2desc) ? "right" : "wrong"));
        // For a one key helps merging and none the ORDER BY, so only c1 is kept. For u neither use
        // applies to a list starting with c1, and the result is empty. The list (c2) survives even
        // for u, because the query's ordering counts whichever relation is asked about.
        List *keys = list_make3(kc1, kc2, key_of(root, "a.c1", PATHKEY_STRATEGY_DESC));
        // Already cut down to its useful part. Truncating it again has nothing to remove and must
        // return the same list, not a copy, which the pointer comparison below checks.
        List *kept = truncate_useless_pathkeys(root, a, list_make2(kc1, kc2));
        out.push_back("truncate " + pathkeys_text(root, truncate_useless_pathkeys(root, a, keys)) + " u " +
                      pathkeys_text(root, truncate_useless_pathkeys(root, u, keys)) + " u by c2 " +
                      pathkeys_text(root, truncate_useless_pathkeys(root, u, list_make1(kc2))) + " whole " +
                      (truncate_useless_pathkeys(root, a, kept) == kept ? "same" : "copy"));
        // Inner and left joins deliver rows in the outer side's order. Full and right joins also
        // emit unmatched inner rows, with nulls in the outer columns, at places where those nulls
        // break the order, so no ordering may be claimed for them.
        out.push_back("join inner " + pathkeys_text(root, build_join_pathkeys(root, a, JoinKind::Inner, list_make1(kc1))) +
                      " left " + pathkeys_text(root, build_join_pathkeys(root, a, JoinKind::Left, list_make1(kc1))) +
                      " full " + pathkeys_text(root, build_join_pathkeys(root, a, JoinKind::Full, list_make1(kc1))) +
                      " right " + pathkeys_text(root, build_join_pathkeys(root, a, JoinKind::Right, list_make1(kc1))));
        // u counts as having useful orderings merely because the query has an ORDER BY. Clearing
        // query_pathkeys for one call shows that nothing else makes it so, and the saved list is
        // put back straight after.
        List *saved = root->query_pathkeys;
        std::string useful = std::string("useful a ") + (has_useful_pathkeys(root, a) ? "yes" : "no") + " u " +
                             (has_useful_pathkeys(root, u) ? "yes" : "no");
        root->query_pathkeys = NIL;
        useful += std::string(" u without ORDER BY ") + (has_useful_pathkeys(root, u) ? "yes" : "no");
        root->query_pathkeys = saved;
        out.push_back(useful);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "merging 1 0 0 u 0",
                         "ordering 1 1 0 0",
                         "direction right wrong right wrong",
                         "truncate (a.c1 asc) u () u by c2 (a.c2 asc) whole same",
                         "join inner (a.c1 asc) left (a.c1 asc) full () right ()",
                         "useful a yes u yes u without ORDER BY no",
                     }));
}

TEST_F(PathKeys, SubqueryOrderingsSeenFromOutside)
{
    struct Case {
        const char *subquery;
        std::string expected;
    };
    // Translation stops at the first key that cannot be expressed outside. With ORDER BY a.c2, c1
    // nothing survives, while c1, a.c2 keeps its first key. In those two cases c1 is output twice,
    // as c1 and as c2, and the key is expected to be reported on s.c1.
    const std::vector<Case> cases = {
        /* Both columns are visible: s.c1 through its class with b, s.c2 through the ORDER BY's class. */
        {"SELECT c1, c2 FROM a ORDER BY c2, c1", "(s.c2 asc, s.c1 asc)"},
        {"SELECT c1, c2 FROM a ORDER BY c2 DESC", "(s.c2 desc nulls first)"},
        /* c2 is not in the output: the order by it is of no use outside, nor what follows it. */
        {"SELECT c1, c1 AS c2 FROM a ORDER BY a.c2, c1", "()"},
        {"SELECT c1, c1 AS c2 FROM a ORDER BY c1, a.c2", "(s.c1 asc)"},
    };
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        make_tables();
        for (const Case &c : cases) {
            std::string line;
            std::string err = attempt([&] {
                // The subquery gets a root of its own and is also embedded in the outer query
                // below. Its keys refer to classes of sub, which mean nothing in the outer root
                // until they are converted.
                PlannerInfo *sub = classes_of(c.subquery);
                // The join gives s.c1 a class in the outer query and the ORDER BY gives one to
                // s.c2, so both output columns have something for a translated key to attach to.
                std::string outer_sql = std::string("SELECT * FROM (") + c.subquery +
                                        ") s, b WHERE s.c1 = b.c1 ORDER BY s.c2";
                PlannerInfo *root = classes_of(outer_sql.c_str());
                RelOptInfo *rel = rel_named(root, "s");
                // The Result node only carries the subquery's target list, which tells which inner
                // expression appears as which output column. It must hang on rel before the
                // conversion.
                Result *plan = makeNode(Result);
                plan->plan.targetlist = sub->parse->targetList;
                rel->subplan = (Plan *) plan;
                // The keys passed in belong to sub, but those returned belong to root, so they are
                // printed with root and name columns of s.
                line = pathkeys_text(root, convert_subquery_pathkeys(root, rel, sub->query_pathkeys));
            });
            out.push_back(err == "ok" ? line : err);
        }
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << cases[i].subquery;
}

/* The clauses of the classes joining outer to inner, with outer_is_left set. */
List *merge_clauses(PlannerInfo *root, std::initializer_list<const char *> outer, const char *inner)
{
    Bitmapset *outer_relids = nullptr;
    for (const char *alias : outer)
        outer_relids = bms_add_members(outer_relids, rel_named(root, alias)->relids);
    RelOptInfo *inner_rel = rel_named(root, inner);
    // The first argument covers both sides of the join. The outer aliases must not include the
    // inner one, since the two sets are meant as its separate halves.
    List *clauses =
        generate_join_implied_equalities(root, bms_union(outer_relids, inner_rel->relids), outer_relids, inner_rel);
    const ListItem *l;
    // The generated clauses have the outer side on the left, as in (a.c2 = b.c2) with a outside.
    // The merge functions need this flag to know which side's class to match with the outer keys,
    // so it is set, in place, before the clauses are passed on.
    foreach (l, clauses)
        ((RestrictInfo *) lfirst(l))->outer_is_left = true;
    return clauses;
}

TEST_F(PathKeys, MergeJoinOrderings)
{
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        make_tables();
        /* Class A (c1) has partners t, u, v beyond a and b; class B (c2) none. */
        const char *sql = "SELECT * FROM a, b, t, u, v WHERE a.c2 = b.c2 AND a.c1 = b.c1 AND a.c1 = t.c1 "
                          "AND a.c1 = u.c1 AND a.c1 = v.c1";
        PlannerInfo *root = classes_of(sql);
        RelOptInfo *joinrel = build_empty_join_rel(root);
        // The join's members decide what counts as a later partner: t, u and v lie outside {a, b},
        // so class A can still serve three more joins.
        joinrel->relids = bms_union(rel_named(root, "a")->relids, rel_named(root, "b")->relids);
        List *clauses = merge_clauses(root, {"a"}, "b");
        out.push_back("clauses " + clauses_text(root, clauses));
        // The clauses list c2 first, yet c1 leads in the result: its class has three members
        // beyond the join and that of c2 has none, so sorting by c1 first is more likely to be of
        // use again.
        out.push_back("no order " + pathkeys_text(root, select_outer_pathkeys_for_merge(root, clauses, joinrel)));
        PathKey *ka = key_of(root, "a.c1");
        PathKey *kb = key_of(root, "a.c2");
        /* D: an ordering of the query on no merge clause's class. */
        Var *tc2 = makeVar(rel_named(root, "t")->relid, 2, INT4OID, -1, InvalidOid, 0);
        // t.c2 occurs in no clause and so has no class. The second-last argument is true so that
        // one is made, which gives a valid key that no merge clause can supply.
        PathKey *kd = make_pathkey_from_sortop(root, (Expr *) tc2, get_opfamily_member(kIntegerOps, INT4OID, INT4OID, 1),
                                               false, 0, true, true);
        // Both keys of this ordering belong to merge clauses, so the merge can deliver the ORDER
        // BY itself, and its order B, A overrides the preference for A.
        root->query_pathkeys = list_make2(kb, ka);
        out.push_back("ORDER BY B, A " + pathkeys_text(root, select_outer_pathkeys_for_merge(root, clauses, joinrel)));
        // D cannot be supplied by the clauses, so the ordering cannot be met in full. B then earns
        // no precedence for being asked for, and the choice falls back to A, B.
        root->query_pathkeys = list_make2(kb, kd);
        out.push_back("ORDER BY B, D " + pathkeys_text(root, select_outer_pathkeys_for_merge(root, clauses, joinrel)));
        // Cleared so that the result for an empty clause list, which is no keys, cannot come from
        // the ORDER BY set above.
        root->query_pathkeys = NIL;
        out.push_back("none " + pathkeys_text(root, select_outer_pathkeys_for_merge(root, NIL, joinrel)));
        /* The clauses usable with an outer order, in key order; a key no clause uses ends the list. */
        out.push_back("for (A, B) " + clauses_text(root, find_mergeclauses_for_pathkeys(root, list_make2(ka, kb), true, clauses)) +
                      " for (B) " + clauses_text(root, find_mergeclauses_for_pathkeys(root, list_make1(kb), false, clauses)) +
                      " for (D, A) " +
                      clauses_text(root, find_mergeclauses_for_pathkeys(root, list_make2(kd, ka), true,
                                                                        clauses)));
        /* Inner keys follow the outer ones; the class is shared, so the keys are the very same. */
        List *ordered = find_mergeclauses_for_pathkeys(root, list_make2(ka, kb), true, clauses);
        List *inner = make_inner_pathkeys_for_merge(root, ordered, list_make2(ka, kb));
        out.push_back("inner " + pathkeys_text(root, inner) + (linitial(inner) == ka ? " shared" : " new"));
        // The first clause needs the key of c1 but the only outer key is c2's, so the walk fails
        // at once.
        out.push_back("skipped " + attempt([&] { make_inner_pathkeys_for_merge(root, ordered, list_make1(kb)); }));
        // Here the first clause finds its key, but the second one needs c2 and the outer keys have
        // run out. That is reported with a different message from a mismatch.
        out.push_back("too few " + attempt([&] { make_inner_pathkeys_for_merge(root, ordered, list_make1(ka)); }));
        return out;
    });
    // The last part of the "for" line shows the stop rule: with (D, A) no clause fits D, so the
    // search ends with nothing, "-", although a clause for A exists. A sort by D first would leave
    // the rows unordered by A alone.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "clauses (a.c2 = b.c2) (a.c1 = b.c1)",
                         "no order (a.c1 asc, a.c2 asc)",
                         "ORDER BY B, A (a.c2 asc, a.c1 asc)",
                         "ORDER BY B, D (a.c1 asc, a.c2 asc)",
                         "none ()",
                         "for (A, B) (a.c1 = b.c1) (a.c2 = b.c2) for (B) (a.c2 = b.c2) for (D, A) -",
                         "inner (a.c1 asc, a.c2 asc) shared",
                         "skipped XX000 outer pathkeys do not match mergeclause / ",
                         "too few XX000 too few pathkeys for mergeclauses / ",
                     }));
}

TEST_F(PathKeys, MergeOrderingsIgnoreChildMembers)
{
    std::string line = db_->run1([&] {
        for (const char *name : {"a", "b", "a2"})
            join_table(name, 3);
        /* The class of c1 has more members at the join itself than that of c2; neither has partners beyond it. */
        PlannerInfo *root = classes_of("SELECT * FROM a, b, a2 WHERE a.c2 = b.c2 AND a.c1 = b.c1 AND a.c1 = b.c3");
        // a2 joins nothing in the query. It is in the FROM list so that it has a relation and a
        // relid, and it is turned into a child of a by hand below.
        RelOptInfo *a = rel_named(root, "a");
        RelOptInfo *child = rel_named(root, "a2");
        AppendRelInfo *appinfo = makeNode(AppendRelInfo);
        appinfo->parent_relid = a->relid;
        appinfo->child_relid = child->relid;
        // Entry i stands for the parent's column i, so there must be one Var for each of the three
        // columns, in column order, with the child's relid.
        appinfo->translated_vars = list_make3(makeVar(child->relid, 1, INT4OID, -1, InvalidOid, 0),
                                              makeVar(child->relid, 2, INT4OID, -1, InvalidOid, 0),
                                              makeVar(child->relid, 3, INT4OID, -1, InvalidOid, 0));
        root->append_rel_list = lappend(root->append_rel_list, appinfo);
        // This puts a2's columns into the classes of a's columns as child members. It has to come
        // before the ordering is chosen, or there would be no child members to ignore.
        add_child_rel_equivalences(root, appinfo, a, child);
        RelOptInfo *joinrel = build_empty_join_rel(root);
        joinrel->relids = bms_union(a->relids, rel_named(root, "b")->relids);
        /* A child member is no partner of a later join: both classes score nothing, the first comes first. */
        List *clauses = merge_clauses(root, {"a"}, "b");
        // Class c1 also holds b.c3, but that member lies inside the join and gives it no lead.
        // With both scores at zero the order of the clauses decides, and c2 stays first.
        return clauses_text(root, clauses) + " | " +
               pathkeys_text(root, select_outer_pathkeys_for_merge(root, clauses, joinrel));
    });
    EXPECT_EQ(line, "(a.c2 = b.c2) (a.c1 = b.c1) | (a.c2 asc, a.c1 asc)");
}

TEST_F(PathKeys, OuterJoinClausesKeptOutOfTheClasses)
{
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        make_tables();
        // The left join must not make a.c1 and b.c1 equal above it, as b.c1 may be null there. The
        // clauses therefore do not merge the classes, and each keeps one class for its left side
        // and one for its right.
        PlannerInfo *root = classes_of("SELECT * FROM a LEFT JOIN b ON a.c1 = b.c1 AND a.c1 = b.c2");
        List *clauses = NIL;
        const ListItem *l;
        // Such clauses are kept in the relation's join list and not generated from classes, so
        // merge_clauses would not deliver them. They are gathered here and flagged the same way,
        // with a on the left as the outer side.
        foreach (l, rel_named(root, "b")->joininfo) {
            auto *r = (RestrictInfo *) lfirst(l);
            r->outer_is_left = true;
            clauses = lappend(clauses, r);
        }
        out.push_back("clauses " + clauses_text(root, clauses));
        auto *first = (RestrictInfo *) linitial(clauses);
        // Both clauses have a.c1 on the left, so the left class of the first one gives the only
        // outer key needed.
        PathKey *outer = make_canonical_pathkey(root, first->left_eclass, kIntegerOps, PATHKEY_STRATEGY_ASC, false);
        List *merge = find_mergeclauses_for_pathkeys(root, list_make1(outer), true, clauses);
        out.push_back("for (a.c1) " + clauses_text(root, merge));
        // One outer key serves two clauses, but their right sides are in different classes, so the
        // inner side has to be sorted by b.c1 and then b.c2. In an inner join the shared class
        // would have given the outer key again.
        out.push_back("inner " + pathkeys_text(root, make_inner_pathkeys_for_merge(root, merge, list_make1(outer))));
        /* Both clauses count for a's merges through its join clauses. */
        out.push_back("useful " + std::to_string(pathkeys_useful_for_merging(root, rel_named(root, "a"), list_make1(outer))));
        return out;
    });
    // The last line counts keys and not clauses: two clauses use a.c1, but the list passed in has
    // a single key, so the result is 1.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "clauses (a.c1 = b.c1) (a.c1 = b.c2)",
                         "for (a.c1) (a.c1 = b.c1) (a.c1 = b.c2)",
                         "inner (b.c1 asc, b.c2 asc)",
                         "useful 1",
                     }));
}

} // namespace
