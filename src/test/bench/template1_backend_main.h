// The entry of a benchmark driver that times work inside a stand-alone
// backend of a booted template1: the process set up as the server's entry
// routine does it, setup run in the backend, then the registered benchmarks.
#pragma once

#include "corvex.h"

#include "miscadmin.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "utils/memutils.h"

#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>

// main's body: returns the backend's exit status (1 when the cluster could not be made).
inline int run_benchmarks_in_template1(int argc, char **argv, const std::function<void()> &setup)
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
        });
        fputs(run.output.c_str(), stdout);
        return run.status;
    } catch (const std::exception &e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
