// information_schema.columns for one table in a database of 1,000 tables,
// against the direct qx_attribute query that gives the same rows (name,
// position, type name, nullability, default), on one connection to a running
// server. BM_InfoSchemaColumnsAgainstCatalog reports both mean times and
// ratio = view / direct: the goal is <= 5.
//
// The cluster is the test fixture's bootstrapped one; the system views and
// the information schema are loaded from the build's share directory, as
// cluster set-up loads them.
#include "corvex.h"

#include "support/cluster_fixture.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int kTables = 1000;

ClusterFixture *server = nullptr;
int client = -1;

bool query(const std::string &sql)
{
    std::string reply = rawclient::simple_query(client, sql);
    return !reply.empty() && rawclient::first_error(reply).empty();
}

const char view_query[] =
    "SELECT column_name, ordinal_position, data_type, is_nullable, column_default "
    "FROM information_schema.columns WHERE table_schema = 'public' AND table_name = 't500' "
    "ORDER BY ordinal_position";
const char direct_query[] =
    "SELECT a.attname, a.attnum, format_type(a.atttypid, NULL), "
    "CASE WHEN a.attnotnull THEN 'NO' ELSE 'YES' END, qx_get_expr(d.adbin, d.adrelid) "
    "FROM qx_attribute a JOIN qx_class c ON c.oid = a.attrelid "
    "JOIN qx_namespace n ON n.oid = c.relnamespace "
    "LEFT JOIN qx_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
    "WHERE n.nspname = 'public' AND c.relname = 't500' AND a.attnum > 0 AND NOT a.attisdropped "
    "ORDER BY a.attnum";

void BM_InfoSchemaColumnsAgainstCatalog(benchmark::State &state)
{
    using clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::micro> view{0}, direct{0};
    for (auto _ : state) {
        auto t0 = clock::now();
        bool ok = query(direct_query);
        auto t1 = clock::now();
        ok = ok && query(view_query);
        auto t2 = clock::now();
        if (!ok) {
            state.SkipWithError("a query failed");
            break;
        }
        direct += t1 - t0;
        view += t2 - t1;
    }
    double n = double(state.iterations());
    state.counters["direct_us"] = direct.count() / n;
    state.counters["view_us"] = view.count() / n;
    state.counters["ratio"] = view.count() / direct.count();
}

BENCHMARK(BM_InfoSchemaColumnsAgainstCatalog)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

std::string read_script(const char *name)
{
    std::ifstream in(std::string(BUILD_SHARE_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool set_up()
{
    /* As cluster set-up runs the scripts: the catalogs' schema first on the path. */
    if (!query("SET search_path TO qx_catalog"))
        return false;
    for (const char *script : {"system_views.sql", "information_schema.sql"}) {
        std::string text = read_script(script);
        std::string reply = text.empty() ? "" : rawclient::simple_query(client, text);
        if (reply.empty() || !rawclient::first_error(reply).empty()) {
            fprintf(stderr, "could not load %s: %s\n", script, rawclient::first_error(reply).c_str());
            return false;
        }
    }
    if (!query("RESET search_path"))
        return false;
    /* One table a transaction: the lock table holds far fewer than 1,000 locks. */
    for (int i = 0; i < kTables; i++)
        if (!query("CREATE TABLE t" + std::to_string(i) +
                   " (a int NOT NULL, b varchar(10), c numeric(12,3) DEFAULT 1, d text, e timestamp)"))
            return false;
    return query("ANALYZE");
}

} // namespace

int main(int argc, char **argv)
{
    try {
        server = new ClusterFixture();
        /* The statistics view has columns of the catalogs' anyarray type. */
        server->add_conf("allow_system_table_mods = on");
        if (!server->start_and_wait()) {
            fprintf(stderr, "could not start the server:\n%s\n", server->log_tail().c_str());
            return 1;
        }
        client = rawclient::login(server->connect_unix());
        if (client < 0 || !set_up()) {
            fprintf(stderr, "could not set up the client or the tables\n");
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
