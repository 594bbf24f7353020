/*
 * Creation of the shared buffer pool: descriptors, pages and the lookup
 * table at start-up, and each process's private pin counts.
 */
#include "corvex.h"

#include <cstdlib>

#include "storage/buf_internals.h"
#include "storage/ipc.h"
#include "storage/shmem.h"

BufferDescPadded *BufferDescriptors = nullptr;
char *BufferBlocks = nullptr;
int32 *PrivateRefCount = nullptr;

namespace {

/* Shared memory is going away (or being rebuilt after a crash): forget its addresses. */
void ForgetBufferPool(int, Datum)
{
    BufferDescriptors = nullptr;
    BufferBlocks = nullptr;
    StrategyControl = nullptr;
}

/* The descriptors, with room to start them on a cache-line boundary. */
Size DescriptorsSize()
{
    return add_size(mul_size(NBuffers, sizeof(BufferDescPadded)), BUFFERDESC_PAD_TO_SIZE);
}

} // namespace

Size BufferShmemSize()
{
    Size size = DescriptorsSize();
    size = add_size(size, mul_size(NBuffers, BLCKSZ));
    return add_size(size, StrategyShmemSize());
}

void InitBufferPool()
{
    bool foundDescs, foundBufs;

    char *descs = static_cast<char *>(ShmemInitStruct("Buffer Descriptors", DescriptorsSize(), &foundDescs));
    BufferDescriptors = reinterpret_cast<BufferDescPadded *>(TYPEALIGN(BUFFERDESC_PAD_TO_SIZE, descs));
    BufferBlocks = static_cast<char *>(ShmemInitStruct("Buffer Blocks", mul_size(NBuffers, BLCKSZ), &foundBufs));

    if (foundDescs || foundBufs) {
        /* Both must have been there already. */
        Assert(foundDescs && foundBufs);
    } else {
        for (int i = 0; i < NBuffers; i++) {
            BufferDescriptor *buf = GetBufferDescriptor(i);
            CLEAR_PAGETAG(buf->pageTag);
            buf->waiterPid = 0;
            /* No flags, usage or pins; the header lock free. */
            qx_atomic_release_u64(&buf->state, 0);
            buf->bufIndex = i;
            buf->freeLink = i + 1;
            buf->ioLock = LWLockAssign();
            buf->contentLock = LWLockAssign();
        }
        GetBufferDescriptor(NBuffers - 1)->freeLink = FREENEXT_END_OF_LIST;
    }

    StrategyInitialize(!foundDescs);
    on_shmem_exit(ForgetBufferPool, 0);
}

void InitBufferPoolAccess()
{
    /* Plain calloc: the counts live as long as the process, outside any context. */
    free(PrivateRefCount);
    PrivateRefCount = static_cast<int32 *>(calloc((size_t) NBuffers, sizeof(int32)));
    if (PrivateRefCount == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    /* A pool made anew may be of another size. */
    ForgetRecentBuffers();
}
