// The entry of a benchmark driver that times work inside a stand-alone
// backend of a booted template1: the process set up as the server's entry
// routine does it, setup run in the backend, then the registered benchmarks.
#pragma once

#include "corvex.h"

#include "miscadmin.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"

#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// One statement in the backend; its results go nowhere.
inline void bench_sql(const std::string &text)
{
    exec_simple_query(text.c_str());
}

// The table the benchmarks read: created as "CREATE TABLE name (columns)"
// and filled by "INSERT INTO name rows" when the first benchmark asks for it,
// then read once so that hint bits are set before any timed run.
inline void load_table_once(const std::string &name, const std::string &columns, const std::string &rows)
{
    static std::set<std::string> loaded;
    if (!loaded.insert(name).second)
        return;
    bench_sql("CREATE TABLE " + name + " (" + columns + ")");
    bench_sql("INSERT INTO " + name + " " + rows);
    bench_sql("SELECT count(*) FROM " + name);
}

// main's body: returns the backend's exit status (1 when the cluster could not be made).
// settings are server settings of the backend, such as the size of its buffer pool.
inline int run_benchmarks_in_template1(int argc, char **argv, const std::function<void()> &setup,
                                       const std::vector<std::pair<std::string, std::string>> &settings = {})
{
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    try {
        Template1 db;
        BootRun run = RunStandAloneBackend(db.cluster(), "template1", [&] {
            if (MessageContext == nullptr)
                MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
            whereToSendOutput = DestNone;
            /* The switch to the server account made the process unreadable in /proc. */
            (void) prctl(PR_SET_DUMPABLE, 1);
            setup();
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }, {}, settings);
        fputs(run.output.c_str(), stdout);
        return run.status;
    } catch (const std::exception &e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
