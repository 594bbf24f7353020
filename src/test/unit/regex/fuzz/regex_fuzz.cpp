// libFuzzer target of the regular-expression engine (built with clang only):
// the first byte picks the flags, the bytes up to the first NUL are the
// pattern and the rest the subject; every input compiles to a code or a
// record whose matches keep their promises.
#include "corvex.h"

#include "../regex_fuzz_check.h"
#include "miscadmin.h"
#include "utils/memutils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    if (size == 0)
        return 0;
    int flags = regex_fuzz::flag_choices[data[0] % (sizeof(regex_fuzz::flag_choices) / sizeof(int))];
    const uint8_t *rest = data + 1;
    size_t n = size - 1;
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(rest, 0, n));
    size_t plen = nul != nullptr ? (size_t) (nul - rest) : n;
    auto pattern = regex_fuzz::chars(rest, plen);
    auto subject = nul != nullptr ? regex_fuzz::chars(nul + 1, n - plen - 1) : std::vector<qx_wchar>{};
    std::string problem = regex_fuzz::check_one(pattern, subject, flags);
    if (!problem.empty()) {
        fprintf(stderr, "%s\n", problem.c_str());
        abort();
    }
    return 0;
}
