// The GiST tree checker for the regression files: gist_tree_check(index)
// returns "valid" with the tree's depth and its leaf rows (all and
// distinct), or the problems found; gist_leaf_min_free(index) gives the
// least free space on a leaf page, which the fillfactor bounds.
#include "corvex.h"

#include "access/genam.h"
#include "gist/gist_checker.h"
#include "lib/stringinfo.h"
#include "catalog/qx_oids.h"
#include "utils/dfmgr.h"
#include "utils/varlena.h"
#include "utils/rel.h"
#include "storage/bufmgr.h"

#include <algorithm>

// Reduces a GiST index to one number or one line of text while holding AccessShareLock on it. Both
// entry points take the index's oid and go through open_gist, which refuses other access methods
// before any page is read here. One then reads the pages itself under share locks; the other
// leaves the walk to gist_check_tree and summarizes the GistCheck it returns.
QX_MODULE_MAGIC;

QX_FUNCTION_INFO_V1(gist_tree_check);
QX_FUNCTION_INFO_V1(gist_leaf_min_free);

namespace {

// The index comes back open and locked; the caller must close it with the same lock mode.
Relation open_gist(Oid indexoid)
{
    Relation rel = index_open(indexoid, AccessShareLock);
    if (rel->rd_rel->relam != GIST_AM_OID)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a GiST index", RelationGetRelationName(rel))));
    return rel;
}

} // namespace

Datum gist_leaf_min_free(QX_FUNCTION_ARGS)
{
    Relation rel = open_gist(QX_GETARG_OID(0));
    Size least = BLCKSZ;
    for (BlockNumber blk = 0, n = RelationGetNumberOfBlocks(rel); blk < n; blk++) {
        Buffer buf = ReadBuffer(rel, blk);
        LockBuffer(buf, CONTENT_SHARE);
        Page page = BufferGetPage(buf);
        // A new page has no special area yet, so PageIsNew must be tested before the GiST flags
        // are read. With no live leaf the result stays BLCKSZ.
        if (!PageIsNew(page) && GistPageIsLeaf(page) && !GistPageIsDeleted(page))
            least = std::min(least, PageGetFreeSpace(page));
        UnlockReleaseBuffer(buf);
    }
    index_close(rel, AccessShareLock);
    QX_RETURN_INT32(int32(least));
}

Datum gist_tree_check(QX_FUNCTION_ARGS)
{
    Relation rel = open_gist(QX_GETARG_OID(0));
    GistCheck check = gist_check_tree(rel);
    index_close(rel, AccessShareLock);

    std::vector<ItemPointerData> tids = check.tids;
    // std::unique drops only adjacent equals, hence the sort, done on a copy. Rows (0,2), (0,1),
    // (0,2) become (0,1), (0,2), (0,2): 3 rows, 2 distinct.
    std::sort(tids.begin(), tids.end(), [](const ItemPointerData &a, const ItemPointerData &b) {
        return ItemPointerCompare(&a, &b) < 0;
    });
    size_t distinct = std::unique(tids.begin(), tids.end(), [](const ItemPointerData &a, const ItemPointerData &b) {
                          return ItemPointerEquals(&a, &b);
                      }) - tids.begin();
    StringInfoData buf;
    initStringInfo(&buf);
    if (check.ok())
        appendStringInfo(&buf, "valid, depth %d, %zu rows, %zu distinct", check.depth, check.tids.size(), distinct);
    else
        appendStringInfo(&buf, "invalid: %s", check.summary().c_str());
    QX_RETURN_POINTER(cstring_to_text(buf.data));
}
