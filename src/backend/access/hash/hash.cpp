/*
 * Hash-index scans registered with resource owners.
 *
 * TODO(standin:hash): the hash index access method keeps the list of its
 * open scans; none is registered yet.
 */
#include "corvex.h"

#include "access/hash.h"

void ReleaseResources_hash()
{
}
