// A buffer descriptor's state word read and set field by field, for tests
// that look at or arrange pins, usage counts and flags.
#pragma once

#include "corvex.h"

#include "storage/buf_internals.h"

inline uint16 flags_of(const BufferDescriptor *d)
{
    return BUF_STATE_GET_FLAGS(ReadBufState(d));
}

inline uint32 pins_of(const BufferDescriptor *d)
{
    return BUF_STATE_GET_REFCOUNT(ReadBufState(d));
}

inline uint16 usage_of(const BufferDescriptor *d)
{
    return BUF_STATE_GET_USAGECOUNT(ReadBufState(d));
}

// The word with flags, usage count and pin count replaced, under the header lock.
inline void set_state(BufferDescriptor *d, uint16 flags, uint16 usage, uint32 pins)
{
    LockBufHdr(d);
    UnlockBufHdr(d, (uint64) flags | ((uint64) usage << BUF_USAGECOUNT_SHIFT) | ((uint64) pins << BUF_REFCOUNT_SHIFT));
}

inline void set_usage(BufferDescriptor *d, uint16 usage)
{
    set_state(d, flags_of(d), usage, pins_of(d));
}

inline void set_pins(BufferDescriptor *d, uint32 pins)
{
    set_state(d, flags_of(d), usage_of(d), pins);
}
