/*
 * Statement analysis.
 *
 * TODO(standin:parser): the statement analysis itself; only the row-mark
 * helper the rewriter needs is here until it lands.
 */
#include "corvex.h"

#include "parser/analyze.h"

#include "parser/parse_relation.h"

void applyLockingClause(Query *qry, Index rtindex, bool forUpdate, bool noWait, bool pushedDown)
{
    if (!pushedDown)
        qry->hasForUpdate = true;
    RowMarkClause *rc = get_parse_rowmark(qry, rtindex);
    if (rc != nullptr) {
        /* FOR SHARE then FOR UPDATE of the same table locks for update */
        rc->forUpdate |= forUpdate;
        rc->noWait |= noWait;
        rc->pushedDown &= pushedDown;
        return;
    }
    rc = makeNode(RowMarkClause);
    rc->rti = rtindex;
    rc->forUpdate = forUpdate;
    rc->noWait = noWait;
    rc->pushedDown = pushedDown;
    qry->rowMarks = lappend(qry->rowMarks, rc);
}
