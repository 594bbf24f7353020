/*
 * The text and bytea string aggregates. Their state is one growing buffer
 * in the aggregate's memory, passed from row to row as an internal pointer
 * and null until the first non-null value.
 */
#include "corvex.h"

#include "executor/nodeAgg.h"
#include "lib/stringinfo.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

namespace {

StringInfo makeStringAggState(FunctionCallFrame *fcinfo)
{
    MemoryContext aggcontext;
    if (!AggCheckCallContext(fcinfo, &aggcontext))
        elog(ERROR, "string_agg_transfn called in non-aggregate context");
    MemoryContext old = MemoryContextSwitchTo(aggcontext);
    StringInfo state = makeStringInfo();
    MemoryContextSwitchTo(old);
    return state;
}

/* Appends the value (argument 1), after the delimiter (argument 2) unless it is the first. */
Datum string_agg_step(FunctionCallFrame *fcinfo)
{
    StringInfo state = QX_ARGISNULL(0) ? nullptr : (StringInfo) QX_GETARG_POINTER(0);
    /* A null value adds nothing, not even its delimiter. */
    if (!QX_ARGISNULL(1)) {
        if (state == nullptr)
            state = makeStringAggState(fcinfo);
        else if (!QX_ARGISNULL(2))
            appendStringInfoText(state, (text *) DatumGetTextPP(QX_GETARG_DATUM(2)));
        appendStringInfoText(state, (text *) DatumGetTextPP(QX_GETARG_DATUM(1)));
    }
    if (state == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_POINTER(state);
}

/* The buffer as a varlena value (text and bytea share the form), or null when no value was seen. */
Datum string_agg_result(FunctionCallFrame *fcinfo)
{
    if (QX_ARGISNULL(0))
        QX_RETURN_NULL();
    StringInfo state = (StringInfo) QX_GETARG_POINTER(0);
    QX_RETURN_POINTER(cstring_to_text_with_len(state->data, state->len));
}

} // namespace

Datum string_agg_transfn(QX_FUNCTION_ARGS) { return string_agg_step(fcinfo); }

Datum string_agg_finalfn(QX_FUNCTION_ARGS) { return string_agg_result(fcinfo); }

Datum bytea_string_agg_transfn(QX_FUNCTION_ARGS) { return string_agg_step(fcinfo); }

Datum bytea_string_agg_finalfn(QX_FUNCTION_ARGS) { return string_agg_result(fcinfo); }
