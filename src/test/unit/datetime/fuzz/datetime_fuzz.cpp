// libFuzzer target of the date/time input functions (built with clang
// only): the first byte picks the function, the rest is its text; any input
// either gives a value or raises an ERROR report.
#include "corvex.h"

#include "../dt_fuzz.h"
#include "miscadmin.h"
#include "utils/datetime.h"
#include "utils/memutils.h"
#include "utils/sharedir.h"
#include "utils/tzparser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    qx_set_share_path(QX_BUILD_SHAREDIR);
    qx_timezone_initialize();
    session_timezone = qx_tzset("America/New_York");
    TimeZoneAbbrevTable *table = load_tzoffsets("Default");
    if (table != nullptr)
        InstallTimeZoneAbbrevs(table);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    int which = data[0] % dtfuzz::function_count();
    IntervalStyle = (data[0] / 16) % 4;
    DateOrder = (data[0] / 64) % 3;
    // The functions take NUL-terminated text: an embedded NUL ends it.
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    text.resize(strnlen(text.c_str(), text.size()));
    std::string printed;
    (void) dtfuzz::run_one(text, which, &printed);
    return 0;
}
