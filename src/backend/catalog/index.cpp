/*
 * Creating, building and rebuilding indexes.
 */
#include "corvex.h"

#include "catalog/index.h"

bool ReindexIsProcessingIndex(Oid)
{
    /* TODO(standin:catalog): REINDEX records the indexes it rebuilds; until it exists none is being rebuilt. */
    return false;
}
