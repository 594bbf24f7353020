// Restriction-clause wrappers: their relation sets, the wrapped arms of OR
// clauses, the conditions of bitmap path trees, and the extraction and
// movability questions asked of them.
#include "corvex.h"

#include "optimizer/clauses.h"
#include "optimizer/restrictinfo.h"
#include "rel_fixture.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace relfix;

namespace {

// The tests compare this text literally, so a changed label, order or space breaks the expected
// strings. An empty set prints as {}, which is how a missing side shows up.
std::string describe(const RestrictInfo *r)
{
    return "left=" + members(r->left_relids) + " right=" + members(r->right_relids) + " clause=" +
           members(r->clause_relids) + " required=" + members(r->required_relids) +
           " can_join=" + (r->can_join ? "t" : "f");
}

// Wraps a clause as pushed down, not delayed and not pseudoconstant. With no required set given,
// the wrapper falls back on the clause's own relations, so required repeats clause in its output.
RestrictInfo *plain(Expr *clause)
{
    return make_restrictinfo(clause, true, false, false, nullptr, nullptr, nullptr);
}

TEST(MakeRestrictInfo, RelationSetsAndJoinability)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        // can_join needs an operator whose two sides each name a relation and share none: {1}
        // against {2} passes, {1} against {1,2} fails because both hold 1, and {1,2} against an
        // empty set fails because the constant names nothing. The array order is that of the first
        // five expected lines.
        Expr *clauses[] = {
            op("=", col(1, 1), col(2, 1)),                              // a.x = b.y
            op("=", col(1, 1), op("+", col(1, 2), col(2, 3))),          // a.x = a.y + b.z: sides overlap
            op("=", op("+", col(1, 1), col(2, 2)), (Expr *) i4(1)),     // a.x + b.y = 1: one side empty
            op("<", col(3, 1), (Expr *) i4(5)),                         // a restriction
            (Expr *) makeBoolConst(true, false),                        // no operator: no sides
        };
        for (Expr *c : clauses)
            out.push_back(describe(plain(c)));

        /* A given required set is kept; an empty one means the clause's own. */
        Bitmapset *req = bms_add_member(bms_make_singleton(1), 4);
        // The required set {1,4} is not the clause's {1,2}, so the result shows that clause_relids
        // still comes from the expression. The pointer comparison below tells sharing from
        // copying: the wrapper keeps req itself, so a later change to req would show in the
        // wrapper too.
        RestrictInfo *r = make_restrictinfo(clauses[0], false, true, false, req, bms_make_singleton(2), nullptr);
        out.push_back(describe(r) + (r->required_relids == req ? " same-set" : " copied-set") +
                      (r->outerjoin_delayed && !r->is_pushed_down ? " flags" : " no-flags"));
        /* Everything derived starts as not yet computed. */
        out.push_back(fmt("%.0f", r->clause_cost.startup) + " " + fmt("%.0f", r->norm_selec) + " " +
                      fmt("%.0f", r->outer_selec) + " " + fmt("%.0f", r->left_bucket_frac) + " " +
                      fmt("%.0f", r->right_bucket_frac));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "left={1} right={2} clause={1,2} required={1,2} can_join=t",
                         "left={1} right={1,2} clause={1,2} required={1,2} can_join=f",
                         "left={1,2} right={} clause={1,2} required={1,2} can_join=f",
                         "left={3} right={} clause={3} required={3} can_join=f",
                         "left={} right={} clause={} required={} can_join=f",
                         "left={1} right={2} clause={1,2} required={1,4} can_join=t same-set flags",
                         "-1 -1 -1 -1 -1",
                     }));
}

TEST(MakeRestrictInfo, OrClauseArmsGetTheirOwnWrappers)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        Expr *and_arm = make_andclause(list_make2(op("=", col(1, 1), (Expr *) i4(1)), op("=", col(1, 2), (Expr *) i4(2))));
        Expr *plain_arm = op("=", col(2, 1), (Expr *) i4(3));
        Expr *orexpr = make_orclause(list_make2(and_arm, plain_arm));
        // This set applies to the wrapper of the whole OR only. The arms' wrappers report
        // required={1} and required={2}, their own relations, although {1,2} was passed in.
        Bitmapset *req = bms_add_member(bms_make_singleton(1), 2);
        RestrictInfo *r = make_restrictinfo(orexpr, true, false, false, req, nullptr, nullptr);

        out.push_back(std::string(r->clause == orexpr ? "bare OR kept" : "clause replaced") + " " + describe(r));
        // The wrapper holds two trees: clause is still the bare expression it was given, while
        // orclause is a parallel OR with wrappers inside it.
        auto *orclause = (BoolExpr *) r->orclause;
        out.push_back(or_clause((Node *) orclause) ? "orclause is an OR" : "orclause is not an OR");
        // An AND arm gets no wrapper of its own, only its members do; hence the cast to BoolExpr
        // here and to RestrictInfo in the loop. The second arm is a single condition and is
        // wrapped directly.
        auto *arm1 = (BoolExpr *) linitial(orclause->args);
        out.push_back(and_clause((Node *) arm1) ? "arm 1 is a bare AND" : "arm 1 is not an AND");
        const ListItem *lc;
        foreach (lc, arm1->args)
            out.push_back("  " + describe((RestrictInfo *) lfirst(lc)));
        auto *arm2 = (RestrictInfo *) lsecond(orclause->args);
        out.push_back(std::string(IsA(arm2, RestrictInfo) ? "arm 2 wrapper " : "arm 2 bare ") + describe(arm2));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "bare OR kept left={} right={} clause={1,2} required={1,2} can_join=f",
                         "orclause is an OR",
                         "arm 1 is a bare AND",
                         "  left={1} right={} clause={1} required={1} can_join=f",
                         "  left={1} right={} clause={1} required={1} can_join=f",
                         "arm 2 wrapper left={2} right={} clause={2} required={2} can_join=f",
                     }));
}

// Builds a leaf for a bitmap path tree, with a blank index description. The clauses are
// RestrictInfo wrappers, not bare expressions, and NIL makes a scan without conditions.
IndexPath *index_path(List *clauses)
{
    IndexPath *p = makeNode(IndexPath);
    p->path.pathtype = T_IndexScan;
    p->indexinfo = makeNode(IndexOptInfo);
    p->indexclauses = clauses;
    return p;
}

TEST(MakeRestrictInfoFromBitmapqual, AndOrAndIndexTrees)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        // The trees below share these three wrappers. Later checks compare with c and c->clause by
        // pointer, so the same objects must go into the paths.
        RestrictInfo *a = plain(op("=", col(1, 1), (Expr *) i4(1)));
        RestrictInfo *b = plain(op("=", col(1, 2), (Expr *) i4(2)));
        RestrictInfo *c = plain(op("<", col(1, 3), (Expr *) i4(3)));

        /* AND: concatenated, equal clauses once. */
        BitmapAndPath *andp = makeNode(BitmapAndPath);
        // The arms hold a, b and b, c. The wrapper b is in both, so the four entries come down to
        // three.
        andp->bitmapquals = list_make2(index_path(list_make2(a, b)), index_path(list_make2(b, c)));
        out.push_back("and " + std::to_string(list_length(make_restrictinfo_from_bitmapqual((Path *) andp, true, false))));

        /* OR with an arm that has no conditions: always true. */
        BitmapOrPath *orp = makeNode(BitmapOrPath);
        orp->bitmapquals = list_make2(index_path(list_make1(a)), index_path(NIL));
        // An arm without conditions accepts every row, and so does the OR, whatever a says: the
        // result is an empty list, not a wrapper around a constant.
        out.push_back("or-empty-arm " + std::to_string(list_length(make_restrictinfo_from_bitmapqual((Path *) orp, true, false))));

        /* OR of a single one-clause arm: that clause's wrapper itself, no OR. */
        BitmapOrPath *single = makeNode(BitmapOrPath);
        single->bitmapquals = list_make1(index_path(list_make1(c)));
        List *l = make_restrictinfo_from_bitmapqual((Path *) single, true, false);
        out.push_back(std::string("or-single ") + (list_length(l) == 1 && linitial(l) == c ? "the wrapper" : "other"));

        /* OR of two arms, one of two clauses: one wrapper whose bare OR holds an AND. */
        BitmapOrPath *two = makeNode(BitmapOrPath);
        two->bitmapquals = list_make2(index_path(list_make2(a, b)), index_path(list_make1(c)));
        // False is passed here, unlike in the other calls, and comes back as not-pushed: the new
        // OR wrapper takes is_pushed_down from the argument, not from a, b and c, which are all
        // pushed down.
        l = make_restrictinfo_from_bitmapqual((Path *) two, false, false);
        auto *r = (RestrictInfo *) linitial(l);
        auto *bare = (BoolExpr *) r->clause;
        out.push_back("or-two " + std::to_string(list_length(l)) + " " +
                      (or_clause((Node *) bare) && and_clause((Node *) linitial(bare->args)) &&
                               lsecond(bare->args) == c->clause
                           ? "bare OR(AND, c)"
                           : "other") +
                      (r->is_pushed_down ? " pushed" : " not-pushed"));
        /* An OR arm that is itself an OR wrapper is flattened into this OR. */
        BitmapOrPath *nested = makeNode(BitmapOrPath);
        // The inner OR contributes AND(a, b) and c, and the outer one adds a, giving 3 arguments.
        // Without flattening there would be 2, an OR and a.
        nested->bitmapquals = list_make2(two, index_path(list_make1(a)));
        l = make_restrictinfo_from_bitmapqual((Path *) nested, true, false);
        out.push_back("or-nested " +
                      std::to_string(list_length(((BoolExpr *) ((RestrictInfo *) linitial(l))->clause)->args)));

        /* Some other path kind. */
        out.push_back(attempt([] { make_restrictinfo_from_bitmapqual(makeNode(Path), true, false); }));
        return out;
    });
    // The last line is the error raised for a plain Path node, turned into text by attempt(). The
    // 505 in it is the numeric node tag, so renumbering the tags changes this string.
    EXPECT_EQ(lines, (std::vector<std::string>{"and 3", "or-empty-arm 0", "or-single the wrapper",
                                               "or-two 1 bare OR(AND, c) not-pushed", "or-nested 3",
                                               "XX000 unrecognized node type: 505 / "}));
}

TEST(RestrictInfoLists, ExtractionAndMovability)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        Expr *join_own = op("=", col(1, 1), col(2, 1));
        Expr *join_own_const = (Expr *) makeBoolConst(false, false);
        Expr *pushed = op("<", col(1, 2), (Expr *) i4(5));
        Expr *pushed_const = (Expr *) makeBoolConst(true, false);
        // The four entries cover each combination of pushed down or not with pseudoconstant or
        // not. Both flags are passed in by hand, not worked out from the clause.
        List *list = list_make4_(make_restrictinfo(join_own, false, false, false, nullptr, nullptr, nullptr),
                                make_restrictinfo(join_own_const, false, false, true, nullptr, nullptr, nullptr),
                                make_restrictinfo(pushed, true, false, false, nullptr, nullptr, nullptr),
                                make_restrictinfo(pushed_const, true, false, true, nullptr, nullptr, nullptr));
        List *joinquals, *otherquals;
        // A clause that is not pushed down goes to joinquals even when it is pseudoconstant, hence
        // 2. A pushed-down one goes to otherquals only if it is not pseudoconstant, hence 1:
        // pushed_const ends up in neither list.
        extract_actual_join_clauses(list, &joinquals, &otherquals);
        out.push_back("join " + std::to_string(list_length(joinquals)) + " other " +
                      std::to_string(list_length(otherquals)) +
                      (linitial(joinquals) == join_own && lsecond(joinquals) == join_own_const &&
                               linitial(otherquals) == pushed
                           ? " (shared clauses)"
                           : " (wrong clauses)"));
        out.push_back("pseudo " + std::to_string(list_length(extract_actual_clauses(list, true))) + " real " +
                      std::to_string(list_length(extract_actual_clauses(list, false))) + " all " +
                      std::to_string(list_length(get_actual_clauses(list))));

        /* A clause of {1,2}, from an outer join whose outer side is 1, with 2 nullable below it. */
        RestrictInfo *r = make_restrictinfo(join_own, true, false, false, nullptr, bms_make_singleton(1),
                                            bms_make_singleton(3));
        // Relation 1 is refused because it is on the outer side, and 4 because the clause does not
        // mention it. Relation 2 is in the clause and in neither the outer set {1} nor the
        // nullable set {3}.
        out.push_back(std::string("to ") + (join_clause_is_movable_to(r, 1) ? "1" : "-") +
                      (join_clause_is_movable_to(r, 2) ? "2" : "-") + (join_clause_is_movable_to(r, 4) ? "4" : "-"));
        // The last argument is the current relations together with the outer ones, so cur is added
        // to both sets and outer to co alone.
        auto into = [&](std::initializer_list<int> cur, std::initializer_list<int> outer) {
            Bitmapset *c = nullptr, *co = nullptr;
            for (int x : cur)
                c = bms_add_member(c, x), co = bms_add_member(co, x);
            for (int x : outer)
                co = bms_add_member(co, x);
            return join_clause_is_movable_into(r, c, co) ? "t" : "f";
        };
        /* into {2} with 1 outer: yes; {2} alone: 1 missing; {1}: outer side; {2,3}: nullable; {4}: no overlap. */
        out.push_back(std::string("into ") + into({2}, {1}) + into({2}, {}) + into({1}, {2}) + into({2, 3}, {1}) +
                      into({4}, {1, 2}));
        return out;
    });
    // Each f in the last line breaks one rule and meets the others, so losing a check would turn
    // one of them into t. For {2,3} with {1}, the union {1,2,3} covers the clause, 2 overlaps it
    // and the outer side 1 is not among the current relations; only the nullable 3 stands in the
    // way.
    EXPECT_EQ(lines, (std::vector<std::string>{"join 2 other 1 (shared clauses)", "pseudo 2 real 2 all 4", "to -2-",
                                               "into tffff"}));
}

TEST(RestrictInfoLists, BareClausesBecomeWrappersAndNotePseudoConstants)
{
    Template1 db;
    std::string line = db.run1([] {
        PlannerInfo *root = makeNode(PlannerInfo);
        List *l = make_restrictinfos_from_actual_clauses(root, list_make1(op("=", col(1, 1), (Expr *) i4(1))));
        // The flag has to be read before the second call: it is kept in root, which both calls
        // share, and the clause 2 = 1, having no variables, sets it. The first clause has a column
        // and leaves it unset.
        std::string out = std::string(root->hasPseudoConstantQuals ? "noted" : "none");
        l = list_concat(l, make_restrictinfos_from_actual_clauses(root, list_make1(op("=", (Expr *) i4(2), (Expr *) i4(1)))));
        auto *r1 = (RestrictInfo *) linitial(l);
        auto *r2 = (RestrictInfo *) lsecond(l);
        return out + " " + (root->hasPseudoConstantQuals ? "noted" : "none") + " " + (r1->pseudoconstant ? "t" : "f") +
               (r2->pseudoconstant ? "t" : "f") + (r1->is_pushed_down && r2->is_pushed_down ? " pushed" : "");
    });
    EXPECT_EQ(line, "none noted ft pushed");
}

} // namespace
