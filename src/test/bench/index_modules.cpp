// The index modules against the scans they replace, on one connection to a
// running server; each ratio is measured in the same run:
// - BM_TrigramGin / BM_TrigramGist: count(*) of `w % 'q'` and of
//   `w LIKE '%abc%'` over 1e5 words through a trigram index, against the
//   same queries with index and bitmap scans off; ratio = scan / index, the
//   goal is >= 10 for queries that match under 1 % of the rows.
// - BM_ScalarGistEquality: 1e4 equality lookups on an int4 column through a
//   gist_scalar index against a B-tree index of the same column; ratio =
//   GiST / B-tree, the goal is <= 3.
// - BM_PathGistAncestor: `p <@ 'l7.m3'` over 1e5 paths (0.01 % of them)
//   through the path GiST class against a sequential scan; ratio = scan /
//   index, the goal is >= 10.
#include "corvex.h"

#include "support/cluster_fixture.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

namespace {

ClusterFixture *server = nullptr;
int client = -1;

uint32_t get_int32(const std::string &s, size_t at)
{
    return (uint32_t((unsigned char) s[at]) << 24) | (uint32_t((unsigned char) s[at + 1]) << 16) |
           (uint32_t((unsigned char) s[at + 2]) << 8) | uint32_t((unsigned char) s[at + 3]);
}

// Runs sql; the first column of its first row as text ("" when none), or "ERROR" on failure.
std::string query(const std::string &sql)
{
    std::string reply = rawclient::simple_query(client, sql, std::chrono::seconds(600));
    if (reply.empty() || !rawclient::first_error(reply).empty()) {
        fprintf(stderr, "%s: %s\n", sql.c_str(), rawclient::first_error(reply).c_str());
        return "ERROR";
    }
    for (size_t at = 0; at + 5 <= reply.size();) {
        char kind = reply[at];
        uint32_t len = get_int32(reply, at + 1);
        if (kind == 'D' && len >= 10) {
            uint32_t collen = get_int32(reply, at + 7);
            if (collen != 0xFFFFFFFFu)
                return reply.substr(at + 11, collen);
        }
        at += 1 + len;
    }
    return "";
}

double timed(const std::string &sql, int repeat = 1)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; i++)
        query(sql);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool setup_done = false;

void setup()
{
    if (setup_done)
        return;
    setup_done = true;
    for (const char *sql : {
             "CREATE EXTENSION qx_trgm", "CREATE EXTENSION gist_scalar", "CREATE EXTENSION dotpath",
             "CREATE TABLE words AS SELECT i AS id, substr(md5(i::text), 1, 16) AS w FROM generate_series(1, 100000) i",
             "CREATE TABLE ints AS SELECT i AS v FROM generate_series(1, 100000) i",
             "CREATE TABLE paths AS SELECT ('l' || (i % 100)::text || '.m' || (i / 100 % 100)::text || '.n' || "
             "i::text)::dotpath AS p FROM generate_series(1, 100000) i",
             "ANALYZE words", "ANALYZE ints", "ANALYZE paths"})
        query(sql);
}

// The scan / index ratio of a count query under an index, and the matched share.
void trigram_ratio(benchmark::State &state, const char *using_clause)
{
    setup();
    query(std::string("CREATE INDEX words_trgm ON words USING ") + using_clause);
    const char *similar = "SELECT count(*) FROM words WHERE w % 'q'";
    const char *like = "SELECT count(*) FROM words WHERE w LIKE '%abc%'";
    double idx_sim = 0, idx_like = 0, scan_sim = 0, scan_like = 0;
    for (auto _ : state) {
        idx_sim += timed(similar, 5);
        idx_like += timed(like, 5);
        query("SET enable_indexscan = off");
        query("SET enable_bitmapscan = off");
        scan_sim += timed(similar, 5);
        scan_like += timed(like, 5);
        query("RESET enable_indexscan");
        query("RESET enable_bitmapscan");
    }
    state.counters["similar_rows"] = std::stod("0" + query(similar));
    state.counters["like_rows"] = std::stod("0" + query(like));
    state.counters["similar_ratio"] = scan_sim / idx_sim;
    state.counters["like_ratio"] = scan_like / idx_like;
    query("DROP INDEX words_trgm");
}

void BM_TrigramGin(benchmark::State &state) { trigram_ratio(state, "gin (w gin_trgm_ops)"); }
void BM_TrigramGist(benchmark::State &state) { trigram_ratio(state, "gist (w gist_trgm_ops)"); }

// 1e4 lookups, 100 statements a message.
double lookups()
{
    double t = 0;
    for (int batch = 0; batch < 100; batch++) {
        std::string sql;
        for (int i = 0; i < 100; i++)
            sql += "SELECT v FROM ints WHERE v = " + std::to_string((batch * 100 + i) * 7 % 100000 + 1) + ";";
        t += timed(sql);
    }
    return t;
}

void BM_ScalarGistEquality(benchmark::State &state)
{
    setup();
    double gist = 0, btree = 0;
    for (auto _ : state) {
        query("CREATE INDEX ints_btree ON ints (v)");
        btree += lookups();
        query("DROP INDEX ints_btree");
        query("CREATE INDEX ints_gist ON ints USING gist (v)");
        gist += lookups();
        query("DROP INDEX ints_gist");
    }
    state.counters["btree_s"] = btree / double(state.iterations());
    state.counters["gist_s"] = gist / double(state.iterations());
    state.counters["ratio"] = gist / btree;
}

void BM_PathGistAncestor(benchmark::State &state)
{
    setup();
    query("CREATE INDEX paths_gist ON paths USING gist (p)");
    const char *sql = "SELECT count(*) FROM paths WHERE p <@ 'l7.m3'";
    double idx = 0, scan = 0;
    for (auto _ : state) {
        idx += timed(sql, 10);
        query("SET enable_indexscan = off");
        query("SET enable_bitmapscan = off");
        scan += timed(sql, 10);
        query("RESET enable_indexscan");
        query("RESET enable_bitmapscan");
    }
    state.counters["rows"] = std::stod("0" + query(sql));
    state.counters["ratio"] = scan / idx;
    query("DROP INDEX paths_gist");
}

BENCHMARK(BM_TrigramGin)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TrigramGist)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScalarGistEquality)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PathGistAncestor)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    try {
        server = new ClusterFixture();
        if (!server->start_and_wait()) {
            fprintf(stderr, "could not start the server:\n%s\n", server->log_tail().c_str());
            return 1;
        }
        client = rawclient::login(server->connect_unix());
        if (client < 0) {
            fprintf(stderr, "could not log in\n");
            return 1;
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        close(client);
        server->signal(SIGINT);
        server->wait_exit();
        delete server;
        return 0;
    } catch (const std::exception &e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
