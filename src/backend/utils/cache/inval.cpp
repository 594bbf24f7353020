/*
 * Catalog-cache invalidation.
 *
 * TODO(standin:catalog): applying messages to the catalog and relation
 * caches; until then accepted messages are read from the shared queue and
 * dropped, and a reset discards nothing.
 */
#include "corvex.h"

#include "storage/sinval.h"
#include "utils/inval.h"

namespace {

void LocalExecuteInvalidationMessage(const InvalidationMessage *) {}

void InvalidateSystemCaches() {}

} // namespace

void AcceptInvalidationMessages()
{
    ReceiveSharedInvalidMessages(LocalExecuteInvalidationMessage, InvalidateSystemCaches);
}

/*
 * TODO(standin:inval): the transaction's message lists; until catalog
 * changes queue messages there is nothing to keep, send or log.
 */
void AtStart_Inval() {}
void AtSubStart_Inval() {}
void AtEOXact_Inval(bool) {}
void AtEOSubXact_Inval(bool) {}
void CommandEndInvalidationMessages() {}

int xactGetCommittedInvalidationMessages(InvalidationMessage **msgs, bool *RelcacheInitFileInval)
{
    *msgs = nullptr;
    *RelcacheInitFileInval = false;
    return 0;
}

void ProcessCommittedInvalidationMessages(const InvalidationMessage *, int, bool, Oid, Oid) {}
