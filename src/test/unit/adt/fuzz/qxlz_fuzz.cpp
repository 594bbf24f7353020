// libFuzzer target of the qxlz decompressor (built with clang only): any
// stream either decodes to exactly its raw size or is refused as corrupt,
// and address checks catch any access outside the two exact-size buffers.
// The input also goes through a compress/decompress round trip.
#include "corvex.h"

#include "miscadmin.h"
#include "test_support.h"
#include "utils/memutils.h"
#include "utils/qxlz.h"
#include "varatt.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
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
    if (size < 2 || size > 65536)
        return 0;
    ScratchContext scratch("fuzz input");

    // First two bytes: the raw size claimed; the rest: the item stream.
    int32 rawsize = (int32) (data[0] | (data[1] << 8));
    size_t total = sizeof(QxlzHeader) + size - 2;
    std::unique_ptr<char[]> stream(new char[total]);
    SET_VARSIZE_COMPRESSED(stream.get(), (uint32) total);
    ((QxlzHeader *) stream.get())->rawsize = rawsize;
    memcpy(stream.get() + sizeof(QxlzHeader), data + 2, size - 2);
    std::unique_ptr<char[]> dest(new char[rawsize > 0 ? rawsize : 1]);
    (void) catch_error([&] { qxlz_decompress((const QxlzHeader *) stream.get(), dest.get()); });

    std::unique_ptr<char[]> packed(new char[QXLZ_MAX_OUTPUT((int32) size)]);
    if (qxlz_compress((const char *) data, (int32) size, (QxlzHeader *) packed.get(), QXLZ_strategy_always)) {
        std::unique_ptr<char[]> back(new char[size]);
        qxlz_decompress((const QxlzHeader *) packed.get(), back.get());
        if (memcmp(back.get(), data, size) != 0)
            abort();
    }
    return 0;
}
