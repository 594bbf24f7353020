// The launcher's schedule, the workers' thresholds and job options, and the
// cost balancing, computed in-process on records of the test's own.
#include "corvex.h"

#include "access/reloptions.h"
#include "access/transam.h"
#include "commands/vacuum.h"
#include "nodes/parsenodes.h"
#include "qxmaster/autovacuum.h"
#include "qxmaster/qxstat.h"
#include "storage/proc.h"
#include "utils/rel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Schedule times are in microseconds, while the naptime is given in seconds and the spacing comes
// back in milliseconds.
constexpr TimestampMicros SECOND = 1000000;

std::vector<AutovacScheduleEntry> databases(int n)
{
    std::vector<AutovacScheduleEntry> entries;
    // The fields are the database id, the next start time and the score. Scores rise with the
    // index, so for three databases id 102 has the highest score, 2.
    for (int i = 0; i < n; i++)
        entries.push_back({Oid(100 + i), 0, int32(i)});
    return entries;
}

TEST(AutovacSchedule, SpacingSpreadsTheNaptimeButNeverBelow110ms)
{
    // The spacing is the naptime in milliseconds divided by the number of databases, rounded down:
    // 60000 / 594 gives 101, 60000 / 600 gives 100. The switch to 110 happens at 100, so results
    // from 101 to 109 stay as they are.
    struct Case {
        int naptime, ndatabases, spacing_ms;
    } cases[] = {
        {60, 3, 20000}, {60, 1, 60000}, {60, 1000, 110},
        // 101 ms is kept; 100 ms or less becomes the least spacing.
        {1, 9, 111}, {1, 10, 110}, {60, 594, 101}, {60, 600, 110},
    };
    for (const Case &c : cases)
        EXPECT_EQ(autovac_schedule_spacing_ms(c.naptime, c.ndatabases), c.spacing_ms)
            << c.naptime << " s over " << c.ndatabases;
}

TEST(AutovacSchedule, ThreeDatabasesOverAMinuteGetAWorkerEvery20s)
{
    const TimestampMicros now = 1000 * SECOND;
    std::vector<AutovacScheduleEntry> schedule = autovac_assign_schedule(databases(3), 60, now);
    ASSERT_EQ(schedule.size(), 3u);
    // The highest score is the tail, due first; each next one 20 s later, the lowest last.
    EXPECT_EQ(schedule[2].datid, 102u);
    EXPECT_EQ(schedule[2].next_worker, now + 20 * SECOND);
    EXPECT_EQ(schedule[1].datid, 101u);
    EXPECT_EQ(schedule[1].next_worker, now + 40 * SECOND);
    EXPECT_EQ(schedule[0].datid, 100u);
    EXPECT_EQ(schedule[0].next_worker, now + 60 * SECOND);
}

TEST(AutovacSchedule, AThousandDatabasesAre110msApartAndACycleTakes110s)
{
    // Evenly spread, 60 s over 1000 databases would be 60 ms each, so the minimum applies and a
    // full round takes 1000 x 110 ms = 110 s, longer than the naptime.
    const TimestampMicros now = 0;
    std::vector<AutovacScheduleEntry> schedule = autovac_assign_schedule(databases(1000), 60, now);
    ASSERT_EQ(schedule.size(), 1000u);
    // Writing i + 1 on the left avoids size() - 1, which would wrap around for an empty schedule.
    for (size_t i = 0; i + 1 < schedule.size(); i++)
        ASSERT_EQ(schedule[i].next_worker - schedule[i + 1].next_worker, 110 * 1000) << i;
    EXPECT_EQ(schedule.back().next_worker, 110 * 1000);
    EXPECT_EQ(schedule.front().next_worker, 110 * SECOND);
    EXPECT_TRUE(autovac_assign_schedule({}, 60, now).empty());
}

// ---- thresholds ----

class AutovacThresholds : public ::testing::Test {
  protected:
    FormData_qx_class row{};
    CollectorTableEntry counts{};
    void SetUp() override
    {
        snprintf(NameStr(row.relname), NAMEDATALEN, "t");
        row.relkind = 'r';
        row.reltuples = 1000;
        row.relfrozenxid = 1000;
        // The frozen id is 5000 - 1000 = 4000 transactions old, far from the maximum age of
        // 200000000, so wraparound stays out of the way unless a test moves these two values.
        recentXid = 5000;
        // The settings' defaults.
        autovacuum_freeze_max_age = 200000000;
        autovacuum_vac_thresh = 50;
        autovacuum_anl_thresh = 50;
        autovacuum_vac_scale = 0.2;
        autovacuum_anl_scale = 0.1;
    }
    struct Flags {
        bool vacuum, analyze, wraparound;
    };
    // Null options stand for a table without any of its own, and null counts for a table the
    // collector knows nothing about.
    Flags decide(const AutovacRelOptions *options, bool with_counts = true, Oid relid = 16384)
    {
        Flags f{};
        relation_needs_vacanalyze(relid, options, &row, with_counts ? &counts : nullptr, &f.vacuum, &f.analyze,
                                  &f.wraparound);
        return f;
    }
    // Negative means not set. The zeroes left by the initializer would be real values and pull
    // every limit down to 0, so each number is set to -1; enabled has no unset state and starts as
    // true.
    static AutovacRelOptions unset_options()
    {
        AutovacRelOptions o{};
        o.enabled = true;
        o.vacuum_threshold = o.analyze_threshold = o.vacuum_cost_delay = o.vacuum_cost_limit = -1;
        o.freeze_min_age = o.freeze_max_age = o.freeze_table_age = -1;
        o.vacuum_scale_factor = o.analyze_scale_factor = -1;
        return o;
    }
};

TEST_F(AutovacThresholds, DeadAndChangedRowsAgainstTheLimitsAtReltuples1000)
{
    struct Case {
        int64 dead, changed;
        bool vacuum, analyze;
    } cases[] = {
        // vacuum limit 50 + 0.2 x 1000 = 250, analyze limit 50 + 0.1 x 1000 = 150: above, not at.
        {250, 150, false, false},
        {251, 150, true, false},
        {250, 151, false, true},
        {0, 0, false, false},
    };
    for (const Case &c : cases) {
        counts.n_dead_tuples = c.dead;
        counts.changes_since_analyze = c.changed;
        Flags f = decide(nullptr);
        EXPECT_EQ(f.vacuum, c.vacuum) << c.dead << " dead";
        EXPECT_EQ(f.analyze, c.analyze) << c.changed << " changed";
        EXPECT_FALSE(f.wraparound);
    }
}

TEST_F(AutovacThresholds, TableOptionsReplaceTheSettingsWhenSet)
{
    AutovacRelOptions o = unset_options();
    // Zero counts as set. Were it taken as unset, the limit would be 50 + 500 = 550, and the 501
    // dead rows below would not be enough.
    o.vacuum_threshold = 0;
    o.vacuum_scale_factor = 0.5;
    counts.n_dead_tuples = 500;
    EXPECT_FALSE(decide(&o).vacuum); // 0 + 0.5 x 1000
    counts.n_dead_tuples = 501;
    EXPECT_TRUE(decide(&o).vacuum);
    // Unset (negative) options fall back to the settings.
    AutovacRelOptions unset = unset_options();
    counts.n_dead_tuples = 251;
    EXPECT_TRUE(decide(&unset).vacuum);
}

TEST_F(AutovacThresholds, DisabledTablesAreLeftUnlessWraparoundThreatens)
{
    AutovacRelOptions o = unset_options();
    o.enabled = false;
    counts.n_dead_tuples = 100000;
    counts.changes_since_analyze = 100000;
    Flags f = decide(&o);
    EXPECT_FALSE(f.vacuum);
    EXPECT_FALSE(f.analyze);

    // relfrozenxid older than the freeze maximum age: vacuumed all the same.
    recentXid = 300000000;
    // The oldest id allowed is 300000000 - 200000000 = 100000000, and 100 lies well before it.
    row.relfrozenxid = 100;
    f = decide(&o);
    EXPECT_TRUE(f.vacuum);
    EXPECT_TRUE(f.wraparound);
    // The table's own smaller freeze maximum age counts too; exactly at the limit is not yet past it.
    recentXid = 10100;
    // Now the table's own age gives the limit: 10100 - 10000 = 100, and the frozen id 100 is not
    // before it. One transaction later the limit is 101 and the table is too old.
    o.freeze_max_age = 10000;
    EXPECT_FALSE(decide(&o).wraparound);
    recentXid = 10101;
    EXPECT_TRUE(decide(&o).wraparound);
    // Without counts only wraparound makes a vacuum, and never an analyze.
    f = decide(nullptr, false);
    // The counters still stand at 100000 but were not passed in. Without table options the maximum
    // age is 200000000 again, so wraparound gives no reason either.
    EXPECT_FALSE(f.vacuum);
    EXPECT_FALSE(f.analyze);
}

TEST_F(AutovacThresholds, OnlyANormalFrozenIdCanBeTooOld)
{
    // The limit is 100000000 here, so id 3 is far past it, and the smaller ids would be too if
    // they were compared like normal ones.
    recentXid = 300000000;
    // The special ids below 3 (invalid, bootstrap, frozen) are never "too old"; 3 is.
    for (TransactionId xid : {0u, 1u, 2u}) {
        row.relfrozenxid = xid;
        EXPECT_FALSE(decide(nullptr).wraparound) << xid;
    }
    row.relfrozenxid = FirstNormalTransactionId;
    EXPECT_TRUE(decide(nullptr).wraparound);
}

TEST_F(AutovacThresholds, TheStatisticsCatalogIsNeverAnalysed)
{
    counts.changes_since_analyze = 100000;
    EXPECT_TRUE(decide(nullptr, true, 16384).analyze);
    // The counts are the same as in the line above, well over the analyze limit of 150; only the
    // table id makes the difference.
    EXPECT_FALSE(decide(nullptr, true, 2619).analyze);
}

TEST(AutovacJob, OnlyAWraparoundVacuumWaitsForItsLock)
{
    // The arguments are vacuum, analyze and wraparound. NOWAIT makes a job give up a table whose
    // lock is taken; a wraparound job leaves the flag out and waits.
    EXPECT_EQ(autovac_vacuum_options(true, false, false), VACOPT_VACUUM | VACOPT_NOWAIT);
    EXPECT_EQ(autovac_vacuum_options(true, true, false), VACOPT_VACUUM | VACOPT_ANALYZE | VACOPT_NOWAIT);
    EXPECT_EQ(autovac_vacuum_options(false, true, false), VACOPT_ANALYZE | VACOPT_NOWAIT);
    EXPECT_EQ(autovac_vacuum_options(true, false, true), VACOPT_VACUUM);
}

// ---- balancing ----

class AutovacBalance : public ::testing::Test {
  protected:
    // Stands in for the shared memory, with room for three workers, so run accepts indexes 0 to 2.
    AutovacShared area{};
    AutovacWorkerSlot slots[3]{};
    QXPROC procs[3]{};
    AutovacShared *saved = nullptr;
    int saved_limit = 0, saved_delay = 0, saved_av_limit = 0, saved_av_delay = 0;

    void SetUp() override
    {
        // The pointer and the settings are globals that outlive the test. TearDown has to put them
        // back, above all the pointer, since area goes away with the fixture.
        saved = AutoVacuumShmem;
        saved_limit = VacuumCostLimit;
        saved_delay = VacuumCostDelay;
        saved_av_limit = autovacuum_vac_cost_limit;
        saved_av_delay = autovacuum_vac_cost_delay;
        AutoVacuumShmem = &area;
        SHMQueueInit(&area.running_workers);
    }
    void TearDown() override
    {
        AutoVacuumShmem = saved;
        VacuumCostLimit = saved_limit;
        VacuumCostDelay = saved_delay;
        autovacuum_vac_cost_limit = saved_av_limit;
        autovacuum_vac_cost_delay = saved_av_delay;
    }
    // A running, attached worker with its own settings for its table.
    AutovacWorkerSlot &run(int i, int limit_base, int delay)
    {
        AutovacWorkerSlot &w = slots[i];
        w.proc = &procs[i];
        procs[i].processId = 1000 + i;
        // The base is the worker's own limit and the other field its current share. Balancing
        // rewrites only the share, so each new balance can start again from the base. A slot may
        // be queued only once.
        w.cost_limit_base = w.cost_limit = limit_base;
        w.cost_delay = delay;
        SHMQueueInsertBefore(&area.running_workers, &w.links);
        return w;
    }
};

TEST_F(AutovacBalance, TwoEqualWorkersShareTheGlobalLimit)
{
    autovacuum_vac_cost_limit = 200;
    autovacuum_vac_cost_delay = 20;
    AutovacWorkerSlot &a = run(0, 200, 20);
    AutovacWorkerSlot &b = run(1, 200, 20);
    autovac_balance_cost();
    EXPECT_EQ(a.cost_limit, 100);
    EXPECT_EQ(b.cost_limit, 100);

    // When one leaves, the other grows back to its own limit at the next balance.
    SHMQueueDelete(&b.links);
    autovac_balance_cost();
    // The share had been cut to 100. Getting back to 200 shows that it is computed from the base
    // and not from the last result.
    EXPECT_EQ(a.cost_limit, 200);
}

TEST_F(AutovacBalance, AWorkerWithoutDelayOrNotAttachedKeepsItsOwnLimit)
{
    autovacuum_vac_cost_limit = 200;
    autovacuum_vac_cost_delay = 20;
    AutovacWorkerSlot &a = run(0, 200, 20);
    AutovacWorkerSlot &nodelay = run(1, 300, 0);
    AutovacWorkerSlot &starting = run(2, 400, 20);
    // Clearing proc after queueing leaves a slot that is on the list but has no process yet. Were
    // it or the worker without delay counted in, the first worker would get less than 200.
    starting.proc = nullptr;
    autovac_balance_cost();
    EXPECT_EQ(a.cost_limit, 200);
    EXPECT_EQ(nodelay.cost_limit, 300);
    EXPECT_EQ(starting.cost_limit, 400);
}

TEST_F(AutovacBalance, NoShareIsEverZeroNorAboveTheWorkersOwn)
{
    // Half of a limit of 1 would round down to 0, so each worker gets the minimum of 1, and
    // together they exceed the global limit.
    autovacuum_vac_cost_limit = 1;
    autovacuum_vac_cost_delay = 20;
    AutovacWorkerSlot &a = run(0, 10000, 20);
    AutovacWorkerSlot &b = run(1, 10000, 20);
    autovac_balance_cost();
    EXPECT_EQ(a.cost_limit, 1);
    EXPECT_EQ(b.cost_limit, 1);

    // Alone under a large global limit, a worker still gets no more than its own.
    SHMQueueDelete(&a.links);
    SHMQueueDelete(&b.links);
    autovacuum_vac_cost_limit = 10000;
    AutovacWorkerSlot &c = run(2, 50, 20);
    autovac_balance_cost();
    EXPECT_EQ(c.cost_limit, 50);
}

TEST_F(AutovacBalance, UnsetSettingsFallBackToTheVacuumOnesAndNoDelayMeansNoBalance)
{
    autovacuum_vac_cost_limit = -1;
    VacuumCostLimit = 200;
    autovacuum_vac_cost_delay = 20;
    AutovacWorkerSlot &a = run(0, 200, 20);
    AutovacWorkerSlot &b = run(1, 200, 20);
    autovac_balance_cost();
    EXPECT_EQ(a.cost_limit, 100);
    EXPECT_EQ(b.cost_limit, 100);

    // The first balance left both at 100. Set back to 200, a second sharing would show as 100
    // again; with the delay falling back to 0 nothing may change.
    a.cost_limit = b.cost_limit = 200;
    autovacuum_vac_cost_delay = -1;
    VacuumCostDelay = 0;
    autovac_balance_cost();
    EXPECT_EQ(a.cost_limit, 200);
    EXPECT_EQ(b.cost_limit, 200);
}

TEST(AutovacDelay, OutsideAWorkerTheVacuumSettingsStay)
{
    // This test has no fixture to restore the settings, so it saves them itself. The checks are
    // EXPECT and not ASSERT, so a failure still reaches the last two lines.
    int delay = VacuumCostDelay, limit = VacuumCostLimit;
    VacuumCostDelay = 7;
    VacuumCostLimit = 77;
    AutoVacuumUpdateDelay();
    EXPECT_EQ(VacuumCostDelay, 7);
    EXPECT_EQ(VacuumCostLimit, 77);
    VacuumCostDelay = delay;
    VacuumCostLimit = limit;
}

} // namespace
