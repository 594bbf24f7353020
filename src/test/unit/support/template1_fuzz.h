// libFuzzer targets (clang builds) whose inputs each run in a new stand-alone
// backend of one template1 booted at start: the boot with the target's
// committed set-up, and one input's run, where any answer but success is a
// finding (the process aborts with the answer on standard error).
#pragma once

#include "corvex.h"

#include "miscadmin.h"
#include "support/template1_backend.h"
#include "utils/elog.h"
#include "utils/memutils.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// Boots the cluster and commits setup in one of its backends; aborts when that fails.
inline Template1 *StartFuzzTemplate1(const std::function<void()> &setup)
{
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    log_min_messages = FATAL; // every refused input reports; they are noise here
    auto *db = new Template1();
    std::vector<std::string> made = db->run(
        [&setup] {
            setup();
            return std::vector<std::string>{"ok"};
        },
        true);
    if (made.size() != 1 || made[0] != "ok") {
        fprintf(stderr, "set-up: %s\n", made.empty() ? "no answer" : made.back().c_str());
        abort();
    }
    return db;
}

// Runs step in a new backend of db; step returns what went wrong, "" when nothing did.
inline void RunFuzzStep(const Template1 &db, const std::function<std::string()> &step)
{
    std::vector<std::string> lines = db.run([&step] {
        std::string problem = step();
        return std::vector<std::string>{problem.empty() ? "ok" : problem};
    });
    if (lines.size() != 1 || lines[0] != "ok") {
        fprintf(stderr, "%s\n", lines.empty() ? "no answer" : lines.back().c_str());
        abort();
    }
}
