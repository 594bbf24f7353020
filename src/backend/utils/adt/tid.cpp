/*
 * The session's last changed row, for the current-tid functions.
 */
#include "corvex.h"

#include "utils/tid.h"

namespace {

ItemPointerData Current_last_tid = {};

} // namespace

void setLastTid(const ItemPointerData *tid)
{
    Current_last_tid = *tid;
}

ItemPointerData GetLastTid()
{
    return Current_last_tid;
}
