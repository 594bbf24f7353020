// SP-GiST against the B-tree, each pair interleaved in one run:
// - CREATE INDEX USING spgist over 1e6 random texts with shared prefixes
//   (C collation) against a B-tree build of the same column (goal: ratio
//   <= 3), and the quad-tree build over 1e6 random points beside it;
// - an equality lookup of a random key through the SP-GiST index against
//   the same lookup through the B-tree (goal: ratio <= 1.5).
//
// The benchmarks run in a stand-alone backend of a template1 booted for the
// run under the current directory (run it as the server account from a
// directory on the disk to measure).
#include "corvex.h"

#include "template1_backend_main.h"

#include "access/xlog.h"
#include "executor/instrument.h"
#include "tcop/tcopprot.h"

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

double walBytes(XLogRecPtr p)
{
    return double(p.xlogid) * double(XLogFileSize) + double(p.xrecoff);
}

/* Shared blocks read and written and WAL bytes, summed over the statements timed with them. */
struct IoCounts {
    double hit = 0, read = 0, written = 0, wal = 0;
};

ms timedWithIo(const std::string &text, IoCounts *io)
{
    BufferUsageCounters before = qxBufferUsage;
    XLogRecPtr walBefore = GetXLogInsertRecPtr();
    ms elapsed = timed(text);
    io->hit += double(qxBufferUsage.shared_blks_hit - before.shared_blks_hit);
    io->read += double(qxBufferUsage.shared_blks_read - before.shared_blks_read);
    io->written += double(qxBufferUsage.shared_blks_written - before.shared_blks_written);
    io->wal += walBytes(GetXLogInsertRecPtr()) - walBytes(walBefore);
    return elapsed;
}

void BM_SpgistTextBuildAgainstBtree(benchmark::State &state)
{
    ms spgist{0}, btree{0}, quad{0};
    IoCounts spgistIo, btreeIo;
    for (auto _ : state) {
        spgist += timedWithIo("CREATE INDEX words_spg ON words USING spgist (w)", &spgistIo);
        sql("DROP INDEX words_spg");
        btree += timedWithIo("CREATE INDEX words_bt ON words (w)", &btreeIo);
        sql("DROP INDEX words_bt");
        quad += timed("CREATE INDEX points_quad ON points USING spgist (p)");
        sql("DROP INDEX points_quad");
    }
    double n = double(state.iterations());
    state.counters["spgist_ms"] = spgist.count() / n;
    state.counters["btree_ms"] = btree.count() / n;
    state.counters["quad_points_ms"] = quad.count() / n;
    state.counters["ratio"] = spgist.count() / btree.count();
    /* Per build: shared blocks (the table's included) and WAL. */
    state.counters["spgist_blks_hit"] = spgistIo.hit / n;
    state.counters["spgist_blks_read"] = spgistIo.read / n;
    state.counters["spgist_blks_written"] = spgistIo.written / n;
    state.counters["spgist_wal_mb"] = spgistIo.wal / n / 1048576.0;
    state.counters["btree_blks_read"] = btreeIo.read / n;
    state.counters["btree_blks_written"] = btreeIo.written / n;
    state.counters["btree_wal_mb"] = btreeIo.wal / n / 1048576.0;
}

/* The same rows in two tables, one indexed each way, so that each query has one index to use. */
void BM_SpgistEqualityAgainstBtree(benchmark::State &state)
{
    sql("CREATE TABLE words_s AS SELECT w FROM words");
    sql("CREATE TABLE words_b AS SELECT w FROM words");
    sql("CREATE INDEX words_s_spg ON words_s USING spgist (w)");
    sql("CREATE INDEX words_b_bt ON words_b (w)");
    sql("SET enable_seqscan = off");
    sql("SET enable_bitmapscan = off");
    std::mt19937 gen(20261230u);
    ms spgist{0}, btree{0};
    for (auto _ : state) {
        std::string key = "'k" + std::to_string(gen() % 1000000) + "'";
        spgist += timed("SELECT count(*) FROM words_s WHERE w = " + key);
        btree += timed("SELECT count(*) FROM words_b WHERE w = " + key);
    }
    sql("RESET enable_seqscan");
    sql("RESET enable_bitmapscan");
    double n = double(state.iterations());
    state.counters["spgist_ms"] = spgist.count() / n;
    state.counters["btree_ms"] = btree.count() / n;
    state.counters["ratio"] = spgist.count() / btree.count();
}

BENCHMARK(BM_SpgistTextBuildAgainstBtree)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SpgistEqualityAgainstBtree)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {
        sql("SET maintenance_work_mem = '256MB'");
        sql("SELECT setseed(0.5)");
        /* Keys share prefixes: "k" and up to seven digits. */
        sql("CREATE TABLE words (w text COLLATE \"C\")");
        sql("INSERT INTO words SELECT 'k' || ((random() * 1000000)::int4)::text FROM generate_series(1, 1000000)");
        sql("CREATE TABLE points (p point)");
        sql("INSERT INTO points SELECT format('(%s,%s)', random() * 1000, random() * 1000)::point "
            "FROM generate_series(1, 1000000)");
        sql("SELECT count(*) FROM words");
        sql("SELECT count(*) FROM points");
    });
}
