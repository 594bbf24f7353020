// libFuzzer target of planning (built with clang only): each
// input is SQL text planned over the fixed schema in a stand-alone backend
// of a template1 booted once, the schema committed there first; the checks
// are those of plan_fuzz_driver.h, and a backend that dies is a finding.
#include "optimizer_top/fuzz/plan_fuzz_driver.h"

#include "support/template1_fuzz.h"

namespace {
Template1 *db;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    db = StartFuzzTemplate1([] { plan_fuzz::fuzz_schema(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RunFuzzStep(*db, [data, size] { return plan_fuzz::step(data, size); });
    return 0;
}
