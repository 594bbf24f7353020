// libFuzzer target of planning (built with clang only): each
// input is SQL text planned over the fixed schema in a stand-alone backend
// of a template1 booted once, the schema committed there first; the checks
// are those of plan_fuzz_driver.h, and a backend that dies is a finding.
#include "optimizer_top/fuzz/plan_fuzz_driver.h"

#include "miscadmin.h"
#include "support/template1_backend.h"
#include "utils/elog.h"
#include "utils/memutils.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
Template1 *db;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    log_min_messages = FATAL; // every refused input reports; they are noise here
    db = new Template1();
    std::vector<std::string> made = db->run(
        [] {
            plan_fuzz::fuzz_schema();
            return std::vector<std::string>{"ok"};
        },
        true);
    if (made.size() != 1 || made[0] != "ok") {
        fprintf(stderr, "schema: %s\n", made.empty() ? "no answer" : made.back().c_str());
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> lines = db->run([data, size] {
        std::string problem = plan_fuzz::step(data, size);
        return std::vector<std::string>{problem.empty() ? "ok" : problem};
    });
    if (lines.size() != 1 || lines[0] != "ok") {
        fprintf(stderr, "%s\n", lines.empty() ? "no answer" : lines.back().c_str());
        abort();
    }
    return 0;
}
