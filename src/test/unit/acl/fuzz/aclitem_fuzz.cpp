// libFuzzer target of the aclitem text parser (built with clang only); the
// checks are those of aclitem_input_driver.h.
#include "aclitem_input_driver.h"

#include "miscadmin.h"
#include "utils/elog.h"
#include "utils/memutils.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    log_min_messages = ERROR; // the missing-grantor warning on every input is noise
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ScratchContext scratch("fuzz input");
    std::string problem = aclitem_fuzz::step(data, size);
    if (!problem.empty()) {
        fprintf(stderr, "%s\n", problem.c_str());
        abort();
    }
    return 0;
}
