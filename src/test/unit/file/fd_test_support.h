// Sets up the descriptor cache once for the whole test binary.
#pragma once

#include "storage/fd.h"

inline void ensure_file_access()
{
    static bool initialised = false;
    if (!initialised)
        InitFileAccess();
    initialised = true;
}
