// libFuzzer target of the WAL reader (built with clang only): any damage to
// a segment ends reading with one complaint, never outside the reader's buffers.
#include "corvex.h"

#include "miscadmin.h"
#include "storage/fd.h"
#include "support/scratch_dir.h"
#include "xlogreader/fuzz/wal_reader_input.h"

#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    InitFileAccess();
    static ScratchDir dir;
    if (chdir(dir.path().c_str()) != 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    walfuzz::Outcome out = walfuzz::read_damaged(data, size);
    if (out.complaints != 1)
        abort();
    return 0;
}
