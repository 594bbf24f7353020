// The indexes of a base relation as get_relation_info reads them from
// template1's real catalogs: columns, order, uniqueness, partial-index
// sizes, the index target list, and the unique-column test.
#include "corvex.h"

#include "access/genam.h"
#include "catalog/index.h"
#include "storage/bufmgr.h"
#include "catalogindex/index_info.h"
#include "optimizer/pathnode.h"
#include "optimizer/plancat.h"
#include "rel_fixture.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace relfix;

namespace {

// The access method passed to index_create, and the value each index is expected to report as
// relam.
constexpr Oid kBtree = 403;
// This is an operator class, given when an index is created. The planner's index information
// reports the operator family instead, which is why the expected lines show 1976 and not 1978.
constexpr Oid kInt4Ops = 1978;

// Builds a one-column index. The collation, operator class and option are passed as addresses of
// single values, where index_create expects one array element per key column, so a second column
// would need real arrays.
Oid make_index(Oid table, const char *name, int16 column, bool unique, int16 option, List *pred = NIL)
{
    // ShareLock allows other readers but blocks writes to the table while the index is built.
    Relation heap = heap_open(table, ShareLock);
    IndexInfo *info = key_info({column}, unique, NIL, pred);
    Oid collation = InvalidOid, opclass = kInt4Ops;
    Oid oid = index_create(heap, name, InvalidOid, InvalidOid, info, list_make1(pstrdup("c")), kBtree, InvalidOid,
                           &collation, &opclass, &option, Datum(0), false, false, false, false, false, false, false);
    // Closing with NoLock drops the reference but keeps the ShareLock until the transaction ends.
    heap_close(heap, NoLock);
    // Makes the new catalog rows visible to later commands in the same transaction. Without it,
    // the planner lookup that follows would not see the index.
    CommandCounterIncrement();
    return oid;
}

TEST(IndexInfo, IndexesOfABaseRelation)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        // This table exists to occupy position 1. With t at position 2, a predicate stored over
        // relation 1 shows whether its Vars were renumbered.
        Oid other = int4_table("o", 1);
        Oid t = int4_table("t", 3);
        make_index(t, "t_c1", 1, true, 0);
        // The two flags are independent bits, so descending order and nulls first are reported
        // separately, as "desc" and "nulls-first".
        make_index(t, "t_c2", 2, false, INDOPTION_DESC | INDOPTION_NULLS_FIRST);
        /* Partial: WHERE c3 < 5, stored over relation 1. */
        make_index(t, "t_c3", 3, true, 0, list_make1(op("<", col(1, 3), i4(5))));

        /* The table is the query's second relation: the index trees are renumbered to it. */
        PlannerInfo *root = planner_over({other, t});
        setup_simple_rel_arrays(root);
        RelOptInfo *rel = build_simple_rel(root, 2, RelOptInfoKind::BaseRel);
        const ListItem *lc;
        foreach (lc, rel->indexlist) {
            auto *index = (IndexOptInfo *) lfirst(lc);
            // The first target entry is a Var for the indexed column. It should carry the query's
            // number for the table and the table's column number, for example 2.3 for the index on
            // c3.
            auto *tlvar = (Var *) ((TargetEntry *) linitial(index->indextlist))->expr;
            std::string s = "col " + std::to_string(index->column_attnos[0]) + (index->unique ? " unique" : "") +
                            " am " + std::to_string(index->relam) + " sort " +
                            (index->sort_opfamilies != nullptr ? std::to_string(index->sort_opfamilies[0]) : "none") +
                            (index->column_descending[0] ? " desc" : " asc") +
                            (index->column_nulls_first[0] ? " nulls-first" : " nulls-last") + " tlist " +
                            std::to_string(tlvar->varno) + "." + std::to_string(tlvar->varattno) + " pred " +
                            std::to_string(list_length(index->indpred));
            // The casts follow the shape of the one predicate made above, c3 < 5: an operator
            // clause whose first argument is the Var. A predicate of another shape would need a
            // different path.
            if (index->indpred != NIL)
                s += " on " + std::to_string(((Var *) linitial(((OpExpr *) linitial(index->indpred))->args))->varno);
            // The three letters are tuple fetch, bitmap fetch and array searches, in that order.
            // "within" means the index claims no more tuples than its table.
            s += std::string(" fetch ") + (index->am_has_tuple_fetch ? "t" : "f") +
                 (index->am_has_bitmap_fetch ? "t" : "f") + (index->am_searches_arrays ? "t" : "f") +
                 (index->parent_rel == rel ? " parent" : "") + (index->tuples <= rel->tuples ? " within" : " beyond");
            out.push_back(s);
        }
        /* A partial unique index counts only once its predicate is proven. */
        out.push_back(std::string("unique ") + (has_unique_index(rel, 1) ? "t" : "f") +
                      (has_unique_index(rel, 2) ? "t" : "f") + (has_unique_index(rel, 3) ? "t" : "f"));
        ((IndexOptInfo *) linitial(rel->indexlist))->predOK = true;
        // The first list element is t_c3, the last index created. With predOK set by hand, column
        // 3 counts as unique, which it did not in the line before.
        out.push_back(std::string("proven ") + (has_unique_index(rel, 3) ? "t" : "f"));
        return out;
    });
    /* The list is in reverse order of the catalog's (by OID). */
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "col 3 unique am 403 sort 1976 asc nulls-last tlist 2.3 pred 1 on 2 fetch ttt parent within",
                         "col 2 am 403 sort 1976 desc nulls-first tlist 2.2 pred 0 fetch ttt parent within",
                         "col 1 unique am 403 sort 1976 asc nulls-last tlist 2.1 pred 0 fetch ttt parent within",
                         "unique tff",
                         "proven t",
                     }));
}

TEST(IndexInfo, PartialIndexSizes)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        Oid t = int4_table("t", 1);
        Oid whole = make_index(t, "t_whole", 1, false, 0);
        // Same table, column and options as t_whole, so the predicate is the only cause of a
        // difference in size.
        Oid part = make_index(t, "t_part", 1, false, 0, list_make1(op("<", col(1, 1), i4(5))));
        PlannerInfo *root = planner_over({t});
        setup_simple_rel_arrays(root);
        RelOptInfo *rel = build_simple_rel(root, 1, RelOptInfoKind::BaseRel);
        // Looping over the OIDs fixes the output order as whole, then partial, independent of the
        // reverse order of rel->indexlist.
        for (Oid oid : {whole, part}) {
            Relation irel = index_open(oid, AccessShareLock);
            BlockNumber blocks = RelationGetNumberOfBlocks(irel);
            // relpages is copied out while the index is still open, because the relation's cached
            // data must not be used after index_close.
            int32 relpages = irel->rd_rel->relpages;
            index_close(irel, AccessShareLock);
            const ListItem *lc;
            foreach (lc, rel->indexlist) {
                auto *index = (IndexOptInfo *) lfirst(lc);
                if (index->indexoid == oid)
                    out.push_back(std::to_string(blocks) + " blocks, relpages " + std::to_string(relpages) + ": " +
                                  std::to_string(index->pages) + " pages " + fmt("%.0f", index->tuples) + " tuples");
            }
        }
        return out;
    });
    /*
     * The whole index: its blocks and the table's 1770 estimated rows. The
     * partial one is sized like a table but never raised to ten pages, and
     * its meta page holds no entries (one int4 column: 8168 / 34 = 240 rows a page).
     */
    ASSERT_EQ(lines.size(), 2u) << (lines.empty() ? "" : lines[0]);
    // Only the part from the colon on is compared; the block and relpages figures appear in the
    // failure message. The 2400 tuples are the table's own estimate, ten assumed pages of 240
    // rows, taken over because this index has no predicate.
    EXPECT_EQ(lines[0].substr(lines[0].find(':')), ": 1 pages 2400 tuples") << lines[0];
    // The single block is the meta page. Taking it off leaves 0 pages of entries and so 0 tuples,
    // while the page count itself stays at 1.
    EXPECT_EQ(lines[1], "1 blocks, relpages 1: 1 pages 0 tuples");
}

} // namespace
