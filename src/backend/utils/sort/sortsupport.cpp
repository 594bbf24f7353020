/*
 * Sort support: preparing a key's comparator from its ordering operator,
 * and the shim for types whose comparison is an ordinary SQL function.
 */
#include "corvex.h"

#include "fmgr.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/sortsupport.h"

namespace {

/* The shim's private data: the frame is built once, each comparison only sets the arguments. */
struct ComparisonShimData {
    FunctionCallFrame frame;
    ResolvedFunction function;
};

int comparison_shim(Datum x, Datum y, SortSupport ssup)
{
    ComparisonShimData *extra = static_cast<ComparisonShimData *>(ssup->extra);
    extra->frame.args[0] = x;
    extra->frame.args[1] = y;
    extra->frame.is_null = false;
    Datum result = FunctionCallInvoke(&extra->frame);
    if (extra->frame.is_null)
        elog(ERROR, "function %u returned NULL", extra->function.function_oid);
    return DatumGetInt32(result);
}

} // namespace

void PrepareSortSupportComparisonShim(Oid cmpFunc, SortSupport ssup)
{
    ComparisonShimData *extra =
        static_cast<ComparisonShimData *>(MemoryContextAllocZero(ssup->supportContext, sizeof(ComparisonShimData)));
    fmgr_info_cxt(cmpFunc, &extra->function, ssup->supportContext);
    InitFunctionCallFrame(extra->frame, &extra->function, 2, ssup->collation, nullptr, nullptr);
    extra->frame.arg_nulls[0] = false;
    extra->frame.arg_nulls[1] = false;
    ssup->extra = extra;
    ssup->comparator = comparison_shim;
}

void PrepareSortSupportFromOrderingOp(Oid orderingOp, SortSupport ssup)
{
    Oid sortFunction;
    bool issupport;
    if (!get_sort_function_for_ordering_op(orderingOp, &sortFunction, &issupport, &ssup->reverse))
        elog(ERROR, "operator %u is not a valid ordering operator", orderingOp);
    if (issupport)
        OidFunctionCall1Coll(sortFunction, InvalidOid, PointerGetDatum(ssup));
    else
        PrepareSortSupportComparisonShim(sortFunction, ssup);
}
