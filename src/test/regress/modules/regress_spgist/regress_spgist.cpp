// SP-GiST helpers for the regression files: spgist_tree_check(index)
// returns "valid" with the index's live rows (all and distinct), or the
// problems found; spgist_page_summary(index) counts the kinds of tuples; and
// the procedures of a text operator class whose choose never shortens a
// value (to show that such a class cannot make an insertion loop), also
// without long values; and spgist_die_in_build_move(), with which a crash
// test stops an index build inside one of its steps.
#include "corvex.h"

#include "access/genam.h"
#include "catalog/qx_oids.h"
#include "lib/stringinfo.h"
#include "spgist/spgist_checker.h"
#include "utils/dfmgr.h"
#include "utils/rel.h"
#include "utils/varlena.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <unistd.h>

QX_MODULE_MAGIC;

QX_FUNCTION_INFO_V1(spgist_tree_check);
QX_FUNCTION_INFO_V1(spgist_page_summary);
QX_FUNCTION_INFO_V1(spg_stuck_config);
QX_FUNCTION_INFO_V1(spg_stuck_choose);
QX_FUNCTION_INFO_V1(spg_short_config);
QX_FUNCTION_INFO_V1(spg_stuck_picksplit);
QX_FUNCTION_INFO_V1(spg_stuck_inner_consistent);
QX_FUNCTION_INFO_V1(spg_stuck_leaf_consistent);
QX_FUNCTION_INFO_V1(spgist_die_in_build_move);

namespace {

SpGistCheck check_index(Oid indexoid)
{
    Relation rel = index_open(indexoid, AccessShareLock);
    if (rel->rd_rel->relam != SPGIST_AM_OID)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not an SP-GiST index", RelationGetRelationName(rel))));
    SpGistCheck check = spgist_check_tree(rel);
    index_close(rel, AccessShareLock);
    return check;
}

// Dies at the first leaf move of a build, its record flushed and its pages changed in memory only.
void die_in_build_move(uint8 info, const char *record)
{
    if (info != SPG_WAL_MOVE_LEAFS)
        return;
    SpGistMoveLeafsRecord xlrec;
    memcpy(&xlrec, record, sizeof(xlrec));
    if (!xlrec.state.inBuild)
        return;
    XLogFlush(GetXLogInsertRecPtr());
    kill(getpid(), SIGKILL);
}

} // namespace

// Arms this backend to be killed inside the next index build's first leaf move.
Datum spgist_die_in_build_move(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    spg_record_inserted_hook = die_in_build_move;
    QX_RETURN_VOID();
}

Datum spgist_tree_check(QX_FUNCTION_ARGS)
{
    SpGistCheck check = check_index(QX_GETARG_OID(0));
    std::vector<ItemPointerData> tids = check.tids;
    std::sort(tids.begin(), tids.end(),
              [](const ItemPointerData &a, const ItemPointerData &b) { return ItemPointerCompare(&a, &b) < 0; });
    size_t distinct = std::unique(tids.begin(), tids.end(), [](const ItemPointerData &a, const ItemPointerData &b) {
                          return ItemPointerEquals(&a, &b);
                      }) - tids.begin();
    StringInfoData buf;
    initStringInfo(&buf);
    if (check.ok())
        appendStringInfo(&buf, "valid, %zu rows, %zu distinct", check.tids.size(), distinct);
    else
        appendStringInfo(&buf, "invalid: %s", check.summary().c_str());
    QX_RETURN_POINTER(cstring_to_text(buf.data));
}

Datum spgist_page_summary(QX_FUNCTION_ARGS)
{
    SpGistCheck check = check_index(QX_GETARG_OID(0));
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "pages %d, inner %d, redirects %d, placeholders %d, dead %d", check.pages,
                     check.innerTuples, check.redirects, check.placeholders, check.deadTuples);
    QX_RETURN_POINTER(cstring_to_text(buf.data));
}

Datum spg_stuck_config(QX_FUNCTION_ARGS)
{
    auto *cfg = reinterpret_cast<SpGistConfigOutput *>(QX_GETARG_POINTER(1));
    cfg->prefixTypeOid = TEXTOID;
    cfg->labelTypeOid = VOIDOID;
    cfg->canReturnValues = true;
    cfg->longValuesAllowed = true;
    QX_RETURN_VOID();
}

// The same class without long values.
Datum spg_short_config(QX_FUNCTION_ARGS)
{
    spg_stuck_config(fcinfo);
    reinterpret_cast<SpGistConfigOutput *>(QX_GETARG_POINTER(1))->longValuesAllowed = false;
    QX_RETURN_VOID();
}

Datum spg_stuck_choose(QX_FUNCTION_ARGS)
{
    auto *in = reinterpret_cast<SpGistChooseInput *>(QX_GETARG_POINTER(0));
    auto *out = reinterpret_cast<SpGistChooseOutput *>(QX_GETARG_POINTER(1));
    out->result = SPG_CHOOSE_MATCH_NODE;
    out->match.matchNodeIndex = 0;
    out->match.levelAdd = 1;
    out->match.restValue = in->leafValue;
    QX_RETURN_VOID();
}

Datum spg_stuck_picksplit(QX_FUNCTION_ARGS)
{
    auto *in = reinterpret_cast<SpGistPickSplitInput *>(QX_GETARG_POINTER(0));
    auto *out = reinterpret_cast<SpGistPickSplitOutput *>(QX_GETARG_POINTER(1));
    out->hasPrefix = false;
    out->nodeCount = 1;
    out->nodeLabels = nullptr;
    out->tupleNodes = static_cast<int *>(palloc0(sizeof(int) * in->tupleCount));
    out->leafValues = static_cast<Datum *>(palloc(sizeof(Datum) * in->tupleCount));
    for (int i = 0; i < in->tupleCount; i++)
        out->leafValues[i] = in->values[i];
    QX_RETURN_VOID();
}

Datum spg_stuck_inner_consistent(QX_FUNCTION_ARGS)
{
    auto *in = reinterpret_cast<SpGistInnerConsistentInput *>(QX_GETARG_POINTER(0));
    auto *out = reinterpret_cast<SpGistInnerConsistentOutput *>(QX_GETARG_POINTER(1));
    out->nodeIndexes = static_cast<int *>(palloc(sizeof(int) * std::max(in->nodeCount, 1)));
    for (int i = 0; i < in->nodeCount; i++)
        out->nodeIndexes[i] = i;
    out->nodeCount = in->nodeCount;
    QX_RETURN_VOID();
}

Datum spg_stuck_leaf_consistent(QX_FUNCTION_ARGS)
{
    auto *in = reinterpret_cast<SpGistLeafConsistentInput *>(QX_GETARG_POINTER(0));
    auto *out = reinterpret_cast<SpGistLeafConsistentOutput *>(QX_GETARG_POINTER(1));
    out->fullValue = in->leafValue;
    out->recheck = true;
    QX_RETURN_BOOL(true);
}
