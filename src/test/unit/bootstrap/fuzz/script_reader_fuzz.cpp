// libFuzzer target of the bootstrap script's scanner (built with clang
// only): any text scans into tokens or raises the scanner's syntax error.
#include "corvex.h"

#include "bootstrap/bootparse.h"
#include "bootstrap/bootstrap.h"
#include "miscadmin.h"
#include "test_support.h"
#include "utils/memutils.h"

#include <cstddef>
#include <cstdint>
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
    boot_scanner_set_input((const char *) data, size);
    (void) catch_error([&] {
        for (int token; (token = boot_yylex()) != 0;)
            if (token == ID || token == CONST_P)
                (void) strlen(boot_yylval.str);
    });
    return 0;
}
