// libFuzzer target of the float, numeric and money input functions (built
// with clang only); the checks are those of value_input_driver.h.
#include "value_input_driver.h"

#include "miscadmin.h"
#include "utils/memutils.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ScratchContext scratch("fuzz input");
    std::string problem = value_fuzz::step(data, size);
    if (!problem.empty()) {
        fprintf(stderr, "%s\n", problem.c_str());
        abort();
    }
    return 0;
}
