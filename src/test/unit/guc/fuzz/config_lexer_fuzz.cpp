// libFuzzer target of the configuration-file reader (built with clang only);
// the checks are those of config_lexer_driver.h.
#include "config_lexer_driver.h"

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
    log_min_messages = ERROR; // syntax reports on most inputs are noise
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ScratchContext scratch("fuzz input");
    std::string problem = config_lexer_fuzz::step(data, size);
    if (!problem.empty()) {
        fprintf(stderr, "%s\n", problem.c_str());
        abort();
    }
    return 0;
}
