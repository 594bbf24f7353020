// libFuzzer target of the node-text reader (built with clang only): any
// input either reads as a tree or raises one of the reader's errors.
#include "corvex.h"

#include "miscadmin.h"
#include "test_support.h"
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The reader takes a NUL-terminated text: an embedded NUL ends it.
    std::string text((const char *) data, size);
    ScratchContext scratch("fuzz input");
    (void) catch_error([&] { (void) stringToNode(text.c_str()); });
    return 0;
}
