// GIN against its baselines, each pair interleaved in one run:
// - CREATE INDEX USING gin over 1e6 rows of int4[] (5 elements drawn from
//   1e5 values) against a B-tree build of the same 5e6 element keys as rows
//   of one int4 column (goal: ratio <= 1.5);
// - `a @> ARRAY[x, y]` matching about 100 rows, through the GIN bitmap scan
//   against a sequential scan of the same query (goal: ratio <= 0.02), and
//   the same with 10,000 rows waiting in the pending list;
// - the size of an index whose table lost half its rows (every row of half
//   the keys) to DELETE and VACUUM and was then filled again with as many
//   rows of new keys, against the size of the fresh index (goal: ratio <=
//   1.2): the posting pages vacuum emptied and deleted are handed out again;
// - a prefix search on 1e6 distinct words against the search for one word;
// - 20,000 rows inserted with fast update off, one key at a time into the
//   trees, against the same rows inserted into the table without the index;
// - the VACUUM that moves 100,000 pending rows into the trees against the
//   VACUUM of the same rows in a table without the index.
//
// The benchmarks run in a stand-alone backend of a template1 booted for the
// run under the current directory (run it as the server account from a
// directory on the disk to measure).
#include "corvex.h"

#include "template1_backend_main.h"

#include "access/genam.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "storage/bufmgr.h"
#include "tcop/tcopprot.h"
#include "utils/rel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>

namespace {

using clock_type = std::chrono::steady_clock;
using ms = std::chrono::duration<double, std::milli>;

void sql(const std::string &text)
{
    exec_simple_query(text.c_str());
}

ms timed(const std::string &text)
{
    auto t0 = clock_type::now();
    sql(text);
    return clock_type::now() - t0;
}

void BM_GinBuildAgainstBtreeOfTheElements(benchmark::State &state)
{
    ms gin{0}, btree{0};
    for (auto _ : state) {
        gin += timed("CREATE INDEX arr_gin_b ON arr USING gin (a)");
        sql("DROP INDEX arr_gin_b");
        btree += timed("CREATE INDEX elems_b ON elems (e)");
        sql("DROP INDEX elems_b");
    }
    double n = double(state.iterations());
    state.counters["gin_ms"] = gin.count() / n;
    state.counters["btree_ms"] = btree.count() / n;
    state.counters["ratio"] = gin.count() / btree.count();
}

/* Pairs (x, x + 1 mod 1e5) share about 100 rows: row i holds i mod 1e5 and i + 1 mod 1e5. */
void contains_against_seqscan(benchmark::State &state)
{
    std::mt19937 gen(20261230u);
    ms index{0}, seq{0};
    for (auto _ : state) {
        unsigned x = gen() % 100000;
        std::string q = "SELECT count(*) FROM arr WHERE a @> ARRAY[" + std::to_string(x) + ", " +
                        std::to_string((x + 1) % 100000) + "]";
        sql("SET enable_seqscan = off");
        index += timed(q);
        sql("RESET enable_seqscan");
        sql("SET enable_bitmapscan = off");
        seq += timed(q);
        sql("RESET enable_bitmapscan");
    }
    double n = double(state.iterations());
    state.counters["index_ms"] = index.count() / n;
    state.counters["seq_ms"] = seq.count() / n;
    state.counters["ratio"] = index.count() / seq.count();
}

void BM_GinContainsAgainstSeqScan(benchmark::State &state)
{
    contains_against_seqscan(state);
}

void BM_GinContainsWithPendingListAgainstSeqScan(benchmark::State &state)
{
    /* Before the timed loop: the ratio counters time only the queries. */
    sql("INSERT INTO arr SELECT ARRAY[(i % 100000)::int4, ((i + 1) % 100000)::int4, (i * 7 % 100000)::int4, "
        "(i * 13 % 100000)::int4, (i * 31 % 100000)::int4] FROM generate_series(1000001, 1010000) i");
    contains_against_seqscan(state);
}

BlockNumber index_blocks(const char *name)
{
    StartTransactionCommand();
    Relation index = index_open(RelnameGetRelid(name), AccessShareLock);
    BlockNumber n = RelationGetNumberOfBlocks(index);
    index_close(index, AccessShareLock);
    CommitTransactionCommand();
    return n;
}

/* 400,000 rows of 20 keys, built fresh; the rows of keys 0 to 9 deleted and vacuumed; as many rows of keys 20 to 29. */
void BM_GinRefillAfterVacuumAgainstTheFreshIndex(benchmark::State &state)
{
    double fresh = 0, refilled = 0;
    ms vacuum{0};
    for (auto _ : state) {
        sql("CREATE TABLE refill (id int4, a int4[])");
        sql("INSERT INTO refill SELECT i, ARRAY[i % 20] FROM generate_series(1, 400000) i");
        sql("CREATE INDEX refill_gin ON refill USING gin (a) WITH (fastupdate = off)");
        fresh += double(index_blocks("refill_gin"));
        sql("DELETE FROM refill WHERE a[1] < 10");
        vacuum += timed("VACUUM refill");
        sql("INSERT INTO refill SELECT i, ARRAY[20 + i % 10] FROM generate_series(400001, 600000) i");
        refilled += double(index_blocks("refill_gin"));
        sql("DROP TABLE refill");
    }
    double n = double(state.iterations());
    state.counters["fresh_pages"] = fresh / n;
    state.counters["refilled_pages"] = refilled / n;
    state.counters["vacuum_ms"] = vacuum.count() / n;
    state.counters["ratio"] = refilled / fresh;
}

/*
 * 1,000,000 distinct words, one a row: a prefix matching ten of them against
 * the search for one word, both through the bitmap scan (goal: ratio <= 3,
 * the prefix reading only the entry pages of its matches).
 */
void BM_GinPrefixAgainstOneWord(benchmark::State &state)
{
    sql("CREATE TABLE words (w tsvector)");
    sql("INSERT INTO words SELECT ('ab' || lpad(i::text, 7, '0'))::tsvector FROM generate_series(0, 999999) i");
    sql("CREATE INDEX words_gin ON words USING gin (w) WITH (fastupdate = off)");
    sql("VACUUM ANALYZE words");
    sql("SET enable_seqscan = off");
    sql("SET enable_indexscan = off");
    std::mt19937 gen(20270102u);
    ms prefix{0}, word{0};
    for (auto _ : state) {
        char p[16];
        snprintf(p, sizeof(p), "%06u", unsigned(gen() % 100000));
        prefix += timed(std::string("SELECT count(*) FROM words WHERE w @@ 'ab") + p + ":*'::tsquery");
        word += timed(std::string("SELECT count(*) FROM words WHERE w @@ 'ab") + p + "5'::tsquery");
    }
    sql("RESET enable_seqscan");
    sql("RESET enable_indexscan");
    sql("DROP TABLE words");
    double n = double(state.iterations());
    state.counters["prefix_ms"] = prefix.count() / n;
    state.counters["word_ms"] = word.count() / n;
    state.counters["ratio"] = prefix.count() / word.count();
}

/*
 * Scans whose keys have posting trees (200,000 rows of three keys taking
 * 20,000, 2,000 and 200 rows each): an AND of two keys, an OR of three, a
 * partial-match-like all-rows search (`@> '{}'`), and the OR under a
 * work_mem that makes the bitmaps lossy. Each query's time is a counter: the
 * runs of two builds compare them.
 */
void BM_GinScanPostingTrees(benchmark::State &state)
{
    sql("CREATE TABLE freq (a int4[])");
    sql("INSERT INTO freq SELECT ARRAY[i % 10, 10 + i % 100, 1000 + i % 1000] FROM generate_series(1, 200000) i");
    sql("CREATE INDEX freq_gin ON freq USING gin (a) WITH (fastupdate = off)");
    sql("VACUUM ANALYZE freq");
    sql("SET enable_seqscan = off");
    sql("SET enable_indexscan = off");
    const char *queries[] = {"SELECT count(*) FROM freq WHERE a @> '{3, 13}'",
                             "SELECT count(*) FROM freq WHERE a && '{4, 15, 1005}'",
                             "SELECT count(*) FROM freq WHERE a @> '{}'"};
    ms and_{0}, or_{0}, all{0}, lossy{0};
    for (auto _ : state) {
        and_ += timed(queries[0]);
        or_ += timed(queries[1]);
        all += timed(queries[2]);
        sql("SET work_mem = '64kB'");
        lossy += timed(queries[1]);
        sql("RESET work_mem");
    }
    sql("RESET enable_seqscan");
    sql("RESET enable_indexscan");
    sql("DROP TABLE freq");
    double n = double(state.iterations());
    state.counters["and_ms"] = and_.count() / n;
    state.counters["or_ms"] = or_.count() / n;
    state.counters["all_ms"] = all.count() / n;
    state.counters["lossy_or_ms"] = lossy.count() / n;
}

/* Rows of 5 keys drawn from 1e5 values, numbered from..to. */
std::string arr_rows(const char *table, int from, int to)
{
    return std::string("INSERT INTO ") + table +
           " SELECT ARRAY[(i % 100000)::int4, ((i + 1) % 100000)::int4, (i * 7 % 100000)::int4, "
           "(i * 13 % 100000)::int4, (i * 31 % 100000)::int4] FROM generate_series(" +
           std::to_string(from) + ", " + std::to_string(to) + ") i";
}

void BM_GinDirectInsertAgainstTheBareTable(benchmark::State &state)
{
    ms gin{0}, bare{0};
    for (auto _ : state) {
        sql("CREATE TABLE ins_gin (a int4[])");
        sql("CREATE TABLE ins_bare (a int4[])");
        sql(arr_rows("ins_gin", 1, 100000));
        sql(arr_rows("ins_bare", 1, 100000));
        sql("CREATE INDEX ins_gin_i ON ins_gin USING gin (a) WITH (fastupdate = off)");
        gin += timed(arr_rows("ins_gin", 100001, 120000));
        bare += timed(arr_rows("ins_bare", 100001, 120000));
        sql("DROP TABLE ins_gin");
        sql("DROP TABLE ins_bare");
    }
    double n = double(state.iterations());
    state.counters["gin_ms"] = gin.count() / n;
    state.counters["bare_ms"] = bare.count() / n;
    state.counters["ratio"] = gin.count() / bare.count();
}

void BM_GinPendingListCleanupAgainstTheBareTablesVacuum(benchmark::State &state)
{
    ms cleanup{0}, bare{0};
    for (auto _ : state) {
        sql("CREATE TABLE pend (a int4[])");
        sql("CREATE TABLE pend_bare (a int4[])");
        sql(arr_rows("pend", 1, 100000));
        sql(arr_rows("pend_bare", 1, 100000));
        sql("CREATE INDEX pend_gin ON pend USING gin (a) WITH (fastupdate = on)");
        sql("VACUUM pend");
        sql("VACUUM pend_bare");
        /* A work_mem the list never outgrows: the rows wait for the vacuum. */
        sql("SET work_mem = '1GB'");
        sql(arr_rows("pend", 100001, 200000));
        sql("RESET work_mem");
        sql(arr_rows("pend_bare", 100001, 200000));
        cleanup += timed("VACUUM pend");
        bare += timed("VACUUM pend_bare");
        sql("DROP TABLE pend");
        sql("DROP TABLE pend_bare");
    }
    double n = double(state.iterations());
    state.counters["cleanup_ms"] = cleanup.count() / n;
    state.counters["bare_ms"] = bare.count() / n;
    state.counters["ratio"] = cleanup.count() / bare.count();
}

BENCHMARK(BM_GinBuildAgainstBtreeOfTheElements)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GinContainsAgainstSeqScan)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_GinContainsWithPendingListAgainstSeqScan)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_GinRefillAfterVacuumAgainstTheFreshIndex)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GinPrefixAgainstOneWord)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_GinScanPostingTrees)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_GinDirectInsertAgainstTheBareTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GinPendingListCleanupAgainstTheBareTablesVacuum)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {
        sql("SET maintenance_work_mem = '256MB'");
        sql("CREATE TABLE arr (a int4[])");
        sql("INSERT INTO arr SELECT ARRAY[(i % 100000)::int4, ((i + 1) % 100000)::int4, (i * 7 % 100000)::int4, "
            "(i * 13 % 100000)::int4, (i * 31 % 100000)::int4] FROM generate_series(1, 1000000) i");
        sql("CREATE TABLE elems (e int4)");
        sql("INSERT INTO elems SELECT unnest(a) FROM arr");
        /* The index the scans use; fast update collects later inserts in the pending list. */
        sql("CREATE INDEX arr_gin ON arr USING gin (a) WITH (fastupdate = on)");
        sql("SELECT count(*) FROM arr");
        sql("SELECT count(*) FROM elems");
        sql("VACUUM ANALYZE arr");
    });
}
