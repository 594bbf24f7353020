// Target-list utilities: membership, flattening, type and collation
// comparison, and the columns and operators of sort/group clauses.
#include "corvex.h"

#include "optimizer/tlist.h"
#include "rel_fixture.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace relfix;

namespace {

// makeTargetEntry is not given the sort/group reference, so it is set afterwards; 0 marks an entry
// that no sort or group clause refers to.
TargetEntry *entry(Expr *expr, int16 resno, bool junk = false, uint32 sortref = 0)
{
    TargetEntry *tle = makeTargetEntry(expr, resno, nullptr, junk);
    tle->ressortgroupref = sortref;
    return tle;
}

Expr *relabel(Expr *arg)
{
    return (Expr *) makeRelabelType(arg, INT4OID, -1, InvalidOid, COERCIONFORM_IMPLICIT_CAST);
}

TEST(TargetLists, MembershipAndFlattening)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        List *tlist = list_make2(entry((Expr *) col(1, 1), 1), entry(relabel((Expr *) col(1, 2)), 2));
        auto resno = [](TargetEntry *t) { return t == nullptr ? std::string("none") : std::to_string(t->resno); };
        // Matching is by structure, not by pointer: a fresh col(1, 1) finds entry 1. Column 1.2 is
        // stored under a relabel, so the strict search misses it; the other search strips relabels
        // on both sides, two from the argument and one from the entry, and finds entry 2.
        out.push_back("member " + resno(tlist_member((Node *) col(1, 1), tlist)) + " " +
                      resno(tlist_member((Node *) col(1, 2), tlist)) + " ignoring relabels " +
                      resno(tlist_member_ignore_relabel((Node *) relabel(relabel((Expr *) col(1, 2))), tlist)) + " " +
                      resno(tlist_member_ignore_relabel((Node *) col(2, 2), tlist)));

        /* New entries number on from the list's length; expressions already present are not added again. */
        Var *newvar = col(2, 1);
        // The copy keeps tlist itself at two entries. Of the three expressions, 1.1 is already
        // there and the second 2.1 equals the entry just added, so the check must run against the
        // growing list: 2 + 1 = 3 entries.
        List *flat = add_to_flat_tlist(list_copy(tlist), list_make3(col(1, 1), newvar, col(2, 1)));
        auto *added = (TargetEntry *) llast(flat);
        out.push_back("flat " + std::to_string(list_length(flat)) + " last resno " + std::to_string(added->resno) +
                      (added->resname == nullptr && !added->resjunk ? " unnamed" : " named") +
                      (added->expr != (Expr *) newvar && equal(added->expr, newvar) ? " copy" : " shared"));

        /* flatten_tlist: the Vars of the expressions, each once, numbered from 1. */
        List *exprs = list_make2(entry(op("+", col(1, 1), col(1, 2)), 1), entry(op("+", col(1, 2), col(3, 1)), 2));
        // The walk meets 1.1, 1.2, 1.2 and 3.1. The second 1.2 is dropped, so three entries
        // remain, in order of first appearance.
        List *vars = flatten_tlist(exprs, PVC_REJECT_AGGREGATES, PVC_REJECT_PLACEHOLDERS);
        std::string s = "vars";
        const ListItem *lc;
        foreach (lc, vars) {
            auto *tle = (TargetEntry *) lfirst(lc);
            auto *v = (Var *) tle->expr;
            s += " " + std::to_string(tle->resno) + ":" + std::to_string(v->varno) + "." + std::to_string(v->varattno);
        }
        out.push_back(s);

        List *mixed = list_make3(entry((Expr *) col(1, 1), 1), entry((Expr *) col(1, 2), 2, true),
                                 entry((Expr *) col(1, 3), 3));
        out.push_back("exprs " + std::to_string(list_length(get_tlist_exprs(mixed, false))) + " with junk " +
                      std::to_string(list_length(get_tlist_exprs(mixed, true))));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"member 1 none ignoring relabels 2 none", "flat 3 last resno 3 unnamed copy",
                                               "vars 1:1.1 2:1.2 3:3.1", "exprs 2 with junk 3"}));
}

TEST(TargetLists, SameDatatypesAndCollations)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        Var *text_col = makeVar(1, 3, TEXTOID, -1, DEFAULT_COLLATION_OID, 0);
        List *plain = list_make2(entry((Expr *) col(1, 1), 1), entry((Expr *) text_col, 2));
        // lappend extends the list it is given, so it gets a copy: plain must stay at two entries
        // for the cases and the collation checks below.
        List *with_junk = lappend(list_copy(plain), entry((Expr *) col(1, 2), 3, true));
        // The names speak of the target list: "list shorter" is two entries against three types,
        // "list longer" two against one. With junk allowed, the third entry is skipped and not
        // matched, so two types are enough for three entries.
        struct Case {
            const char *what;
            List *tlist;
            List *types;
            bool junk_ok;
        } cases[] = {
            {"exact", plain, list_make2_oid(INT4OID, TEXTOID), false},
            {"other type", plain, list_make2_oid(INT4OID, INT4OID), false},
            {"list shorter", plain, lappend_oid(list_make2_oid(INT4OID, TEXTOID), INT4OID), false},
            {"list longer", plain, list_make1_oid(INT4OID), false},
            {"junk refused", with_junk, list_make2_oid(INT4OID, TEXTOID), false},
            {"junk allowed", with_junk, list_make2_oid(INT4OID, TEXTOID), true},
        };
        for (const Case &c : cases)
            out.push_back(std::string(c.what) + " " + (tlist_same_datatypes(c.tlist, c.types, c.junk_ok) ? "t" : "f"));
        // The int4 column has no collation and pairs with InvalidOid; the text column carries the
        // default one, so InvalidOid in second place is a mismatch.
        out.push_back(std::string("collations ") +
                      (tlist_same_collations(plain, list_make2_oid(InvalidOid, DEFAULT_COLLATION_OID), false) ? "t" : "f") +
                      (tlist_same_collations(plain, list_make2_oid(InvalidOid, InvalidOid), false) ? "t" : "f"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"exact t", "other type f", "list shorter f", "list longer f",
                                               "junk refused f", "junk allowed t", "collations tf"}));
}

// ref is matched against ressortgroupref, not against a position in the list. A sortop of 0 means
// the clause has no ordering operator.
SortGroupClause *sgc(uint32 ref, Oid eqop, Oid sortop, bool hashable)
{
    SortGroupClause *c = makeNode(SortGroupClause);
    c->tleSortGroupRef = ref;
    c->eqop = eqop;
    c->sortop = sortop;
    c->hashable = hashable;
    return c;
}

TEST(TargetLists, SortGroupClauses)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        // The references 0, 7 and 4 differ from the positions 1, 2 and 3, so a lookup by position
        // could not give the expected columns.
        List *tlist = list_make3(entry((Expr *) col(1, 1), 1, false, 0), entry((Expr *) col(1, 2), 2, false, 7),
                                 entry((Expr *) col(1, 3), 3, true, 4));
        // Clause order, not list order, decides the output: reference 4 leads to entry 3 and 7 to
        // entry 2, hence 32 and 3,2. The junk mark on entry 3 does not hide it.
        List *clauses = list_make2(sgc(4, 96, 97, true), sgc(7, 98, 0, false));
        out.push_back("exprs " + std::to_string(((Var *) linitial(get_sortgrouplist_exprs(clauses, tlist)))->varattno) +
                      std::to_string(((Var *) lsecond(get_sortgrouplist_exprs(clauses, tlist)))->varattno));
        // Both arrays have one element per clause and carry no length, so the caller must count
        // the clauses. The operators are the eqop values, 96 and 98, not the sortop ones.
        Oid *ops = extract_grouping_ops(clauses);
        int16 *cols = extract_grouping_cols(clauses, tlist);
        out.push_back("ops " + std::to_string(ops[0]) + "," + std::to_string(ops[1]) + " cols " +
                      std::to_string(cols[0]) + "," + std::to_string(cols[1]));
        // All clauses must qualify. The second has neither a sortop nor the hashable mark, so the
        // pair fails both questions; the first alone passes, and an empty list passes because
        // nothing in it fails.
        out.push_back(std::string("sortable ") + (grouping_is_sortable(clauses) ? "t" : "f") +
                      (grouping_is_sortable(list_make1(linitial(clauses))) ? "t" : "f") +
                      (grouping_is_sortable(NIL) ? "t" : "f") + " hashable " +
                      (grouping_is_hashable(clauses) ? "t" : "f") +
                      (grouping_is_hashable(list_make1(linitial(clauses))) ? "t" : "f") +
                      (grouping_is_hashable(NIL) ? "t" : "f"));
        out.push_back(attempt([&] { get_sortgroupref_tle(5, tlist); }));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"exprs 32", "ops 96,98 cols 3,2", "sortable ftt hashable ftt",
                                               "XX000 ORDER/GROUP BY expression not found in targetlist / "}));
}

} // namespace
