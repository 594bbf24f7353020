// VACUUM and ANALYZE below SQL: the cost-based nap, the freeze limits, the
// row-count estimate, the scalar statistics of a sample made by hand, and on
// template1 the index rounds, partial-index fractions and index-expression
// statistics that SQL cannot reach before CREATE INDEX is a command.
#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/qx_oids.h"
#include "commands/defrem.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "parser/parse_utilcmd.h"
#include "parser/parser.h"
#include "support/exec_plan.h"
#include "support/sql_rows.h"
#include "support/template1_backend.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

TEST(VacuumDelay, NapIsDelayTimesBalanceOverLimitCappedAtFourDelays)
{
    struct Case {
        int delay, limit, balance, msec;
    };
    const Case cases[] = {
        {20, 200, 1000, 80}, // 100 by the formula, capped at 4 x 20
        {20, 200, 800, 80},  // exactly the cap
        {20, 200, 400, 40},
        {20, 200, 200, 20},  // the limit reached
        {20, 200, 199, 0},   // one short of it: no nap
        {10, 1, 3, 30},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vacuum_delay_msec(c.delay, c.limit, c.balance), c.msec)
            << c.delay << " " << c.limit << " " << c.balance;
}

TEST(VacuumDelay, DelayPointNapsOnlyWhileCostAccountingIsActive)
{
    VacuumCostDelay = 1;
    VacuumCostLimit = 200;
    VacuumCostActive = false;
    VacuumCostBalance = 500;
    vacuum_delay_point();
    EXPECT_EQ(VacuumCostBalance, 500);
    VacuumCostActive = true;
    VacuumCostBalance = 199;
    vacuum_delay_point();
    EXPECT_EQ(VacuumCostBalance, 199);
    VacuumCostBalance = 200;
    vacuum_delay_point();
    EXPECT_EQ(VacuumCostBalance, 0);
    VacuumCostActive = false;
    VacuumCostDelay = 0;
}

class FreezeLimits : public ::testing::Test {
  protected:
    void SetUp() override
    {
        vacuum_freeze_min_age = 50000000;
        vacuum_freeze_table_age = 150000000;
        autovacuum_freeze_max_age = 200000000;
    }
};

TEST_F(FreezeLimits, EdgeCases)
{
    // 10 - 8 = 2 is not a normal xid: 3.
    EXPECT_EQ(vacuum_freeze_limit_for(10, 20, 8), 3u);
    EXPECT_EQ(vacuum_freeze_limit_for(11, 20, 8), 3u);
    EXPECT_EQ(vacuum_freeze_limit_for(12, 20, 8), 4u);
    // A negative age takes the setting; one above autovacuum_freeze_max_age / 2 is cut to it.
    EXPECT_EQ(vacuum_freeze_limit_for(300000000, 300000000, -1), 250000000u);
    vacuum_freeze_min_age = 150000000;
    EXPECT_EQ(vacuum_freeze_limit_for(300000000, 300000000, -1), 200000000u);
    EXPECT_EQ(vacuum_freeze_limit_for(300000000, 300000000, 100000000), 200000000u);
    EXPECT_EQ(vacuum_freeze_limit_for(300000000, 300000000, 100000001), 200000000u);
    EXPECT_EQ(vacuum_freeze_limit_for(300000000, 300000000, 99999999), 200000001u);
    // Whole-table limit: the age is cut to 0.95 x autovacuum_freeze_max_age.
    EXPECT_EQ(vacuum_table_freeze_limit_for(300000000, -1), 150000000u);
    EXPECT_EQ(vacuum_table_freeze_limit_for(300000000, 190000000), 110000000u);
    EXPECT_EQ(vacuum_table_freeze_limit_for(300000000, 190000001), 110000000u);
    // Only a result below 3 (modulo 2^32) becomes 3; a wrapped one is a normal xid.
    EXPECT_EQ(vacuum_table_freeze_limit_for(190000001, 190000000), 3u);
    EXPECT_EQ(vacuum_table_freeze_limit_for(190000003, 190000000), 3u);
    EXPECT_EQ(vacuum_table_freeze_limit_for(190000004, 190000000), 4u);
    EXPECT_EQ(vacuum_table_freeze_limit_for(100, 190000000), 100u - 190000000u);
}

TEST(VacuumEstimate, FourBranches)
{
    // Everything scanned: the count seen.
    EXPECT_EQ(vac_estimate_reltuples_from(10, 500, 20, 20, 777), 777);
    EXPECT_EQ(vac_estimate_reltuples_from(10, 500, 20, 25, 777), 777);
    // Nothing scanned: the old count.
    EXPECT_EQ(vac_estimate_reltuples_from(10, 500, 20, 0, 0), 500);
    // No old pages: the scanned density over all pages, rounded.
    EXPECT_EQ(vac_estimate_reltuples_from(0, 0, 30, 4, 10), 75); // 74.99.. up to 75
    EXPECT_EQ(vac_estimate_reltuples_from(0, 0, 3, 2, 3), 5);    // 4.5 rounds up
    // Otherwise the old density moved towards the new by the scanned share.
    // old 10/page, new 40/page, a quarter scanned: 17.5/page over 100 pages.
    EXPECT_EQ(vac_estimate_reltuples_from(50, 500, 100, 25, 1000), 1750);
}

class VacuumBackend : public Template1Suite<VacuumBackend> {};

// Creates the index of a CREATE INDEX statement (not yet a command the server runs).
void create_index(const char *sql)
{
    IndexStmt *stmt = transformIndexStmt((IndexStmt *) linitial(raw_parser(sql)), sql);
    /* The test tables live in the catalog schema, where only this setting lets indexes be added. */
    bool saved = allowSystemTableMods;
    allowSystemTableMods = true;
    DefineIndex(stmt, InvalidOid, false, true, false, true);
    allowSystemTableMods = saved;
    CommandCounterIncrement();
}

std::string class_counts(const char *relname)
{
    return sql_value(std::string("SELECT relpages, reltuples, relallvisible FROM qx_class WHERE relname = '") +
                     relname + "'");
}

TEST_F(VacuumBackend, FreezeLimitFarBehindTheNextXidIsTheOldestXmin)
{
    std::string line = db_->run1([] {
        autovacuum_freeze_max_age = 200000000;
        vacuum_freeze_min_age = 50000000;
        return std::to_string(vacuum_freeze_limit_for(1000, 300001000, -1)) + " " +
               std::to_string(vacuum_freeze_limit_for(150000999, 300001000, -1)) + " " +
               std::to_string(vacuum_freeze_limit_for(150001000, 300001000, -1));
    });
    // A limit before next - 200000000 warns and becomes the oldest xmin itself; one at it stands.
    EXPECT_EQ(line, "1000 150000999 100001000");
}

TEST_F(VacuumBackend, IndexEntriesGoWithTheirRowsAndTheIndexCountIsStored)
{
    Lines lines = db_->run([] {
        make_int_table("vix", {"a", "b"}, 1000);
        create_index("CREATE INDEX vix_a ON vix (a)");
        Lines out;
        for (const char *sql : {"DELETE FROM vix WHERE a <= 100", "VACUUM vix"})
            for (const std::string &l : sql_rows(sql))
                out.push_back(l);
        out.push_back("heap " + class_counts("vix"));
        out.push_back("index tuples " + sql_value("SELECT reltuples FROM qx_class WHERE relname = 'vix_a'"));
        // Through the index: the survivors, none of the removed.
        out.push_back(sql_value("SET enable_seqscan = off; SELECT count(*), min(a) FROM vix WHERE a > 0"));
        out.push_back(sql_value("SELECT count(*) FROM vix WHERE a = 50"));
        return out;
    });
    // The page whose dead rows the second pass removed is not marked all-visible in this vacuum.
    EXPECT_EQ(lines, (Lines{"heap 5|900|4", "index tuples 900", "900|101", "0"}));
}

// Rows whose commit is not yet flushed leave their page not all-visible:
// their hint bits cannot be set yet, and a crash before the flush would lose
// the commit while the visibility map still called the page all-visible.
// Once the log is flushed, the next vacuum marks the page.
TEST_F(VacuumBackend, RowsWhoseCommitIsNotFlushedLeaveTheirPageNotAllVisible)
{
    Lines lines = db_->run([] {
        make_int_table("vnf", {"a"}, 0);
        Lines out;
        for (const char *sql : {"SET synchronous_commit = off", "INSERT INTO vnf SELECT generate_series(1, 100)"})
            for (const std::string &l : sql_rows(sql))
                out.push_back(l);
        bool unflushed = XLogNeedsFlush(GetXLogInsertRecPtr());
        out.push_back(std::string("unflushed ") + (unflushed ? "yes" : "no"));
        sql_rows("VACUUM vnf");
        out.push_back("before the flush " + class_counts("vnf"));
        XLogFlush(GetXLogInsertRecPtr());
        sql_rows("VACUUM vnf");
        out.push_back("after it " + class_counts("vnf"));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"unflushed yes", "before the flush 1|100|0", "after it 1|100|1"}));
}

// Runs ANALYZE of a new 100-row table with the index of index_sql; the lines of query after it.
Lines analyze_with_index(const Template1 &db, const char *table, const char *index_sql, const char *query)
{
    return db.run([=] {
        make_int_table(table, {"a"}, 100);
        create_index(index_sql);
        Lines out = sql_rows(std::string("ANALYZE ") + table);
        for (const std::string &l : sql_rows(query))
            out.push_back(l);
        return out;
    });
}

TEST_F(VacuumBackend, AnalyzeGivesAPartialIndexItsFraction)
{
    Lines lines = analyze_with_index(*db_, "anq", "CREATE INDEX anq_quarter ON anq (a) WHERE a % 4 = 0",
                                     "SELECT relname, reltuples FROM qx_class WHERE relname LIKE 'anq%' ORDER BY 1");
    // The predicate holds for a quarter of the sample: ceil(0.25 x 100) index rows.
    EXPECT_EQ(lines, (Lines{"anq|100", "anq_quarter|25"}));
}

TEST_F(VacuumBackend, AnalyzeStoresStatisticsOfAnIndexExpression)
{
    Lines lines = analyze_with_index(*db_, "anx", "CREATE INDEX anx_twice ON anx ((a * 2))",
                                     "SELECT s.staattnum, s.stadistinct, array_length(s.stavalues1, 1) "
                                     "FROM qx_statistic s JOIN qx_class c ON c.oid = s.starelid "
                                     "WHERE c.relname = 'anx_twice'");
    EXPECT_EQ(lines, (Lines{"1|-1|100"}));
}

// A sample made by hand for one int4 column.
std::vector<Datum> hand_sample;
Datum fetch_hand_sample(AnalyzeColumnStats *, int rownum, bool *isNull)
{
    *isNull = false;
    return hand_sample[size_t(rownum)];
}

// The statistics of an int4 column of target statistics target over the hand sample, by builder
// (the standard preparer's when null): minrows, distinct estimate, then kind:values per slot and
// the first slot's values and numbers.
std::string hand_statistics(int target, double totalrows, AnalyzeAttrComputeStatsFunc builder = nullptr)
{
    FormData_qx_attribute attr{};
    attr.atttypid = INT4OID;
    attr.attstattarget = target;
    attr.attnum = 1;
    AnalyzeColumnStats stats{};
    stats.attr = &attr;
    stats.attrtypid = INT4OID;
    stats.attrtype.typlen = 4;
    stats.attrtype.typbyval = true;
    stats.attrtype.typalign = 'i';
    stats.anl_context = CurrentMemoryContext;
    if (!std_typanalyze(&stats))
        return "not analysed";
    if (builder != nullptr)
        stats.compute_stats = builder;
    stats.compute_stats(&stats, fetch_hand_sample, int(hand_sample.size()), totalrows);
    char distinct[32];
    snprintf(distinct, sizeof distinct, "%g", double(stats.stadistinct));
    std::string out = std::to_string(stats.minrows) + " " + distinct;
    for (int k = 0; k < STATISTIC_NUM_SLOTS; k++)
        out += " " + std::to_string(stats.stakind[k]) + ":" + std::to_string(stats.numvalues[k]);
    if (stats.stakind[0] == STATISTIC_KIND_MCV) {
        out += " |";
        for (int i = 0; i < stats.numvalues[0]; i++) {
            char freq[32];
            snprintf(freq, sizeof freq, "%g", double(stats.stanumbers[0][i]));
            out += " " + std::to_string(DatumGetInt32(stats.stavalues[0][i])) + "@" + freq;
        }
    }
    return out;
}

void set_hand_sample(const std::vector<int> &values)
{
    hand_sample.clear();
    for (int v : values)
        hand_sample.push_back(Int32GetDatum(v));
}

TEST_F(VacuumBackend, EveryValueTwiceInTheSampleIsCountedWithoutEstimate)
{
    std::string line = db_->run1([] {
        std::vector<int> values;
        for (int i = 0; i < 30000; i++)
            values.push_back((i * 7919) % 15000);
        set_hand_sample(values);
        return hand_statistics(100, 1000000.0);
    });
    // 15000 <= 0.1 x 1e6 stays a count; no value is common enough for the list (2 < 2.5),
    // a histogram of 101 bounds and the correlation.
    EXPECT_EQ(line, "30000 15000 2:101 3:0 0:0 0:0 0:0");
}

TEST_F(VacuumBackend, TheEqualityOnlyBuilderTracksAtMostTwiceTheTargetValues)
{
    Lines lines = db_->run([] {
        Lines out;
        // 7 ten times, 8 five times, then 15 values once: at target 1 the list holds 10 and is full.
        std::vector<int> values;
        for (int i = 0; i < 10; i++)
            values.push_back(7);
        for (int i = 0; i < 5; i++)
            values.push_back(8);
        for (int i = 0; i < 15; i++)
            values.push_back(100 + i);
        set_hand_sample(values);
        out.push_back(hand_statistics(1, 1000.0, compute_minimal_stats));
        // Three values, each repeated: the whole list is known.
        set_hand_sample({1, 2, 3, 1, 2, 3, 1, 1});
        out.push_back(hand_statistics(100, 1000.0, compute_minimal_stats));
        // All distinct.
        set_hand_sample({5, 6, 7, 8});
        out.push_back(hand_statistics(100, 1000.0, compute_minimal_stats));
        return out;
    });
    // Duj1: 30 x 17 / (15 + 15 x 30 / 1000) = 33.0; one value at least twice the average.
    EXPECT_EQ(lines, (Lines{"300 33 1:1 0:0 0:0 0:0 0:0 | 7@0.333333",
                            "30000 3 1:3 0:0 0:0 0:0 0:0 | 1@0.5 2@0.25 3@0.25", "30000 -1 0:0 0:0 0:0 0:0 0:0"}));
}

} // namespace
