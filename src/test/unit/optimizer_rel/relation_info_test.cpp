// Relation catalog information on template1's real catalogs: the size of a
// table from its storage and catalog row, its data width, the base relation
// made of it with its size estimate and scan cost, constraint exclusion and
// the physical target list.
#include "corvex.h"

#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/plancat.h"
#include "optimizer/restrictinfo.h"
#include "rel_fixture.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace relfix;

namespace {

std::string size_of(Relation rel)
{
    BlockNumber pages;
    double tuples, allvisfrac;
    estimate_rel_size(rel, nullptr, &pages, &tuples, &allvisfrac);
    return std::to_string(pages) + " pages " + fmt("%.0f", tuples) + " tuples " + fmt("%.2f", allvisfrac) + " visible";
}

TEST(EstimateRelSize, FromStorageAndTheCatalogRow)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        Oid relid = int4_table("t", 4);
        Relation rel = heap_open(relid, AccessShareLock);
        /* Empty and never vacuumed: ten pages at 8168 / (16 + 30) = 177 rows each. */
        out.push_back(size_of(rel));

        /* One page of rows. */
        Datum values[4] = {Int32GetDatum(1), Int32GetDatum(2), Int32GetDatum(3), Int32GetDatum(4)};
        bool nulls[4] = {false, false, false, false};
        simple_heap_insert(rel, heap_form_tuple(RelationGetDescr(rel), values, nulls));
        CommandCounterIncrement();
        out.push_back(size_of(rel));

        /* With inheritance children the real size counts. */
        rel->rd_rel->relhassubclass = true;
        out.push_back(size_of(rel));
        rel->rd_rel->relhassubclass = false;

        /* After a VACUUM: the catalog's density, rounded half to even; the all-visible fraction. */
        struct Stats {
            int32 relpages;
            float4 reltuples;
            int32 relallvisible;
        } stats[] = {{1, 50, 1}, {4, 10, 0}, {4, 14, 0}, {2, 100, 3}};
        for (const Stats &s : stats) {
            rel->rd_rel->relpages = s.relpages;
            rel->rd_rel->reltuples = s.reltuples;
            rel->rd_rel->relallvisible = s.relallvisible;
            out.push_back(size_of(rel));
        }
        /* A sequence is one row; a view nothing; a foreign table what its catalog row says. */
        rel->rd_rel->relkind = 'S';
        out.push_back(size_of(rel));
        rel->rd_rel->relkind = 'v';
        out.push_back(size_of(rel));
        rel->rd_rel->relkind = 'f';
        out.push_back(size_of(rel));
        rel->rd_rel->relkind = 'r';

        out.push_back("width " + std::to_string(get_relation_data_width(relid, nullptr)));
        heap_close(rel, AccessShareLock);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "10 pages 1770 tuples 0.00 visible",
                         "10 pages 1770 tuples 0.00 visible",
                         "1 pages 177 tuples 0.00 visible",
                         "1 pages 50 tuples 1.00 visible",
                         "1 pages 2 tuples 0.00 visible",
                         "1 pages 4 tuples 0.00 visible",
                         "1 pages 50 tuples 1.00 visible",
                         "1 pages 1 tuples 0.00 visible",
                         "0 pages 0 tuples 0.00 visible",
                         "2 pages 100 tuples 0.00 visible",
                         "width 16",
                     }));
}

std::string costs(const Path *p)
{
    return fmt("%.2f", p->startup_cost) + ".." + fmt("%.2f", p->total_cost) + " rows=" + fmt("%.0f", p->rows);
}

TEST(BaseRelations, ANeverVacuumedTableSizedAndScanned)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        PlannerInfo *root = planner_over({int4_table("t", 4)});
        setup_simple_rel_arrays(root);
        RelOptInfo *rel = build_simple_rel(root, 1, RelOptInfoKind::BaseRel);
        out.push_back("attrs " + std::to_string(rel->min_attr) + ".." + std::to_string(rel->max_attr) + " pages " +
                      std::to_string(rel->pages) + " tuples " + fmt("%.0f", rel->tuples) + " indexes " +
                      std::to_string(list_length(rel->indexlist)));

        /* All four columns needed: width 16; no restrictions: every row. */
        for (int16 i = 1; i <= 4; i++)
            rel->reltargetlist = lappend(rel->reltargetlist, col(1, i));
        set_baserel_size_estimates(root, rel);
        out.push_back("rows " + fmt("%.0f", rel->rows) + " width " + std::to_string(rel->width));

        root->total_table_pages = rel->pages;
        Path *p = makeNode(Path);
        p->pathtype = T_SeqScan;
        cost_seqscan(p, root, rel, nullptr);
        out.push_back(costs(p));
        enable_seqscan = false;
        cost_seqscan(p, root, rel, nullptr);
        out.push_back(costs(p));
        enable_seqscan = true;

        /* The whole row: 24 for the row header and the table's data, on top of a single column. */
        rel->reltargetlist = list_make2(col(1, 1), makeVar(1, 0, RECORDOID, -1, InvalidOid, 0));
        set_baserel_size_estimates(root, rel);
        out.push_back("whole row width " + std::to_string(rel->width));

        /* A restriction: the default equality estimate of 0.005 of 1770 rows. */
        rel->baserestrictinfo = list_make1(
            make_restrictinfo(op("=", col(1, 1), i4(3)), true, false, false, nullptr, nullptr, nullptr));
        set_baserel_size_estimates(root, rel);
        out.push_back("restricted rows " + fmt("%.0f", rel->rows) + " cost " +
                      fmt("%.4f", rel->baserestrict_cost.per_tuple));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"attrs -7..4 pages 10 tuples 1770 indexes 0", "rows 1770 width 16",
                                               "0.00..27.70 rows=1770", "10000000000.00..10000000027.70 rows=1770",
                                               "whole row width 44", "restricted rows 9 cost 0.0025"}));
}

TEST(BaseRelations, ExclusionByContradictoryRestrictions)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        PlannerInfo *root = planner_over({int4_table("t", 4)});
        setup_simple_rel_arrays(root);
        RelOptInfo *rel = build_simple_rel(root, 1, RelOptInfoKind::BaseRel);
        rel->baserestrictinfo =
            list_make2(make_restrictinfo(op("=", col(1, 1), i4(1)), true, false, false, nullptr, nullptr, nullptr),
                       make_restrictinfo(op("=", col(1, 1), i4(2)), true, false, false, nullptr, nullptr, nullptr));
        int settings[] = {CONSTRAINT_EXCLUSION_OFF, CONSTRAINT_EXCLUSION_PARTITION, CONSTRAINT_EXCLUSION_ON};
        for (int setting : settings) {
            constraint_exclusion = setting;
            out.push_back(relation_excluded_by_constraints(root, rel, root->rte_array[1]) ? "excluded" : "kept");
        }
        constraint_exclusion = CONSTRAINT_EXCLUSION_PARTITION;
        return out;
    });
    /* Only "on" looks at a plain table; x = 1 AND x = 2 refute each other without any constraint. */
    EXPECT_EQ(lines, (std::vector<std::string>{"kept", "kept", "excluded"}));
}

TEST(BaseRelations, PhysicalTargetList)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        PlannerInfo *root = planner_over({int4_table("t", 3)});
        setup_simple_rel_arrays(root);
        RelOptInfo *rel = build_simple_rel(root, 1, RelOptInfoKind::BaseRel);
        List *tlist = build_physical_tlist(root, rel);
        std::string s = "tlist";
        const ListItem *lc;
        foreach (lc, tlist) {
            auto *tle = (TargetEntry *) lfirst(lc);
            auto *v = (Var *) tle->expr;
            s += " " + std::to_string(tle->resno) + "=" + std::to_string(v->varno) + "." + std::to_string(v->varattno);
        }
        out.push_back(s);
        /* With a dropped column a stored row is not the list of its columns. */
        Relation r = heap_open(root->rte_array[1]->relid, AccessShareLock);
        RelationGetDescr(r)->attrs[1]->attisdropped = true;
        out.push_back("dropped " + std::to_string(list_length(build_physical_tlist(root, rel))));
        RelationGetDescr(r)->attrs[1]->attisdropped = false;
        heap_close(r, AccessShareLock);
        root->rte_array[1]->rtekind = RE_JOIN;
        out.push_back(attempt([&] { build_physical_tlist(root, rel); }));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"tlist 1=1.1 2=1.2 3=1.3", "dropped 0",
                                               "XX000 unsupported RTE kind 2 in build_physical_tlist / "}));
}

} // namespace
