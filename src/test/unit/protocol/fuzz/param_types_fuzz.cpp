// libFuzzer target of parameter types and values in the extended query
// protocol (built with clang only): each input becomes a Parse/Bind/
// Describe/Execute/Sync stream (fuzz/param_types_driver.h) served by the
// main loop's message handling in a new stand-alone backend of a template1
// booted once; an internal error among the answers, or a backend that dies,
// is a finding.
#include "param_types_driver.h"

#include "support/template1_fuzz.h"

namespace {
Template1 *db;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    db = StartFuzzTemplate1([] {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> stream = param_types_fuzz::messages(data, size);
    RunFuzzStep(*db, [&stream] { return param_types_fuzz::step(stream).problem; });
    return 0;
}
