// libFuzzer target of the text, bytea and array input and receive
// functions (built with clang only): the first byte picks the function,
// every input ends in a value or an error.
#include "corvex.h"

#include "fuzz/value_inputs.h"
#include "miscadmin.h"
#include "utils/memutils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    fuzz_register_types();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::string payload((const char *) data + 1, size - 1);
    ScratchContext scratch("fuzz input");
    (void) fuzz_one(data[0] % FUZZ_TARGETS, payload);
    return 0;
}
