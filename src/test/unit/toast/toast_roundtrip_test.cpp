// Values from 0 bytes to 10 MB, random and compressible, stored through
// heap inserts and read back equal: in the writing backend, and in a
// cluster recovered after the writer was killed.
#include "recovery/recovery_cluster.h"
#include "toast/toast_table.h"

#include "miscadmin.h"

#include <csignal>
#include <random>

namespace {

struct Value {
    size_t size;
    bool random;
};
const Value kValues[] = {
    {0, false},      {1, true},        {24, true},      {25, true},           {1996, true},
    {1997, true},    {2009, false},    {100000, false}, {100000, true},       {1 << 20, true},
    {1 << 20, false}, {10 << 20, true}, {10 << 20, false},
};

// The value of row i, the same in every process.
std::string value_of(size_t i)
{
    const Value &v = kValues[i];
    std::string s(v.size, '\0');
    if (v.random) {
        std::mt19937 gen(uint32(i) + 1);
        for (char &c : s)
            c = char(gen());
    } else {
        for (size_t k = 0; k < s.size(); k++)
            s[k] = "compressible text "[k % 18];
    }
    return s;
}

void insert_all(ToastTable &t)
{
    for (size_t i = 0; i < std::size(kValues); i++)
        simple_heap_insert(t.rel(), t.row(int32(i), {value_of(i)}));
}

// "ok" when every row reads back equal under snap, else what differs.
std::string check_all(ToastTable &t, Snapshot snap)
{
    std::vector<bool> seen(std::size(kValues), false);
    std::string problems;
    HeapScanDesc scan = heap_beginscan(t.rel(), snap, 0, nullptr);
    while (HeapTuple tup = heap_getnext(scan, ScanDirectionKind::Forward)) {
        bool isnull;
        auto i = size_t(DatumGetInt32(heap_getattr(tup, 1, t.desc(), &isnull)));
        seen[i] = true;
        if (ToastTable::plain(ToastTable::stored(tup, t.desc(), 2)) != value_of(i))
            problems += " row " + std::to_string(i) + " differs";
    }
    heap_endscan(scan);
    for (size_t i = 0; i < seen.size(); i++)
        if (!seen[i])
            problems += " row " + std::to_string(i) + " missing";
    return problems.empty() ? "ok" : problems;
}

using ToastRoundTrip = HeapBackendTest;

TEST_F(ToastRoundTrip, ValuesOfEverySizeReadBackEqual)
{
    in_backend([] {
        ToastTable t("x");
        insert_all(t);
        advance_command_counter_to(GetCurrentCommandId(false) + 1);
        EXPECT_EQ(check_all(t, take_mvcc(GetCurrentCommandId(false))), "ok");
        // The wide values went out of line; the compressible ones compressed first.
        EXPECT_GT(t.chunks().size(), size_t((10 << 20) / 1996));
    });
}

TEST(ToastRecovery, ValuesReadBackEqualAfterACrashAndRecovery)
{
    RecoveryCluster cluster;
    ASSERT_EQ(cluster.start().status, 0);
    std::vector<std::string> reports = run_and_kill(cluster.harness(), [](HarnessChild &self) {
        synchronous_commit = 3;
        // The toast table's index build sorts within the server's default budgets; no settings are loaded here.
        work_mem = 1024;
        maintenance_work_mem = 16384;
        StartTransactionCommand();
        {
            ToastTable t("x");
            insert_all(t);
        }
        CommitTransactionCommand();
        self.report("committed");
    });
    ASSERT_EQ(reports, std::vector<std::string>({"committed"}));

    cluster.restart();
    auto r = cluster.start();
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(log_has(r.log, "redo starts at")) << r.log;
    HarnessChild &reader = cluster.harness().fork_child(ChildKind::Backend, [](HarnessChild &self) {
        as_backend([&self] {
            ToastTable t("x", true, kToastMainOid, false);
            self.report(check_all(t, take_mvcc()));
        });
    });
    EXPECT_EQ(reader.next_report(), "ready");
    EXPECT_EQ(reader.next_report(60000), "ok");
    EXPECT_EQ(cluster.harness().wait_child(reader), 0) << reader.stderr_text();
}

} // namespace
