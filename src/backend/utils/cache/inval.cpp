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
