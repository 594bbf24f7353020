// What the recheck tests read of row versions: positions as "block/offset"
// and the inserting transaction of the version at a position.
#pragma once

#include "corvex.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "storage/bufmgr.h"
#include "utils/snapmgr.h"

#include <string>

inline std::string tid_text(const ItemPointerData &tid)
{
    return std::to_string(ItemPointerGetBlockNumber(&tid)) + "/" + std::to_string(ItemPointerGetOffsetNumber(&tid));
}

// The inserting transaction of the version at tid, whatever its state; invalid when there is none.
inline TransactionId xmin_at(Relation rel, ItemPointerData tid)
{
    HeapTupleData tuple;
    tuple.t_self = tid;
    Buffer buffer;
    if (!heap_fetch(rel, SnapshotAny, &tuple, &buffer, false, nullptr))
        return InvalidTransactionId;
    TransactionId xmin = HeapTupleHeaderGetXmin(tuple.t_data);
    ReleaseBuffer(buffer);
    return xmin;
}
