/*
 * The parent of every subtransaction.
 *
 * TODO(standin:xact): the subtransaction page cache; until then it takes no shared memory.
 */
#include "corvex.h"

#include "access/subtrans.h"
#include "access/transam.h"
#include "utils/snapshot.h"

Size SUBTRANSShmemSize()
{
    return 0;
}

void SUBTRANSShmemInit() {}

/*
 * TODO(standin:subtrans): the parent log on its shared page cache; until
 * then a process-local table holds the parents this process recorded.
 */

#include <unordered_map>

namespace {

std::unordered_map<TransactionId, TransactionId> &standin_parents()
{
    static std::unordered_map<TransactionId, TransactionId> table;
    return table;
}

} // namespace

void SubTransSetParent(TransactionId xid, TransactionId parent, bool)
{
    standin_parents()[xid] = parent;
}

TransactionId SubTransGetParent(TransactionId xid)
{
    if (!TransactionIdIsNormal(xid))
        return 0;
    auto it = standin_parents().find(xid);
    return it == standin_parents().end() ? 0 : it->second;
}

TransactionId SubTransGetTopmostTransaction(TransactionId xid)
{
    TransactionId top = xid;
    for (TransactionId parent = SubTransGetParent(top); parent != 0; parent = SubTransGetParent(top)) {
        if (TransactionIdPrecedes(parent, TransactionXmin))
            break;
        top = parent;
    }
    return top;
}
