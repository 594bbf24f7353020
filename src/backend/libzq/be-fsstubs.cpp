/*
 * Large-object SQL functions.
 *
 * TODO(standin:largeobject): the open descriptors; until the large-object
 * functions exist, none is ever open.
 */
#include "corvex.h"

#include "libzq/be-fsstubs.h"

void AtEOXact_LargeObject(bool) {}
void AtEOSubXact_LargeObject(bool, SubTransactionId, SubTransactionId) {}
