// libFuzzer target of the raw parser (built with clang only): any text
// either parses into trees that can be written out, or raises an error.
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "parser/parser.h"
#include "parser/scanner.h"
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
    SetDatabaseEncoding(QX_UTF8);
    standard_conforming_strings = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The parser takes a NUL-terminated text: an embedded NUL ends it.
    std::string text((const char *) data, size);
    ScratchContext scratch("fuzz input");
    (void) catch_error([&] {
        List *trees = raw_parser(text.c_str());
        ListItem *cell;
        foreach (cell, trees)
            (void) nodeToString(lfirst(cell));
    });
    return 0;
}
