// Test module for the executor: set-returning functions of the materialize
// protocol, one keeping to the query's row shape and one breaking it.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "nodes/execnodes.h"
#include "utils/dfmgr.h"
#include "utils/tuplestore.h"

QX_MODULE_MAGIC;

namespace {

Datum materialize(FunctionCallFrame *fcinfo, Oid coltype, int n)
{
    auto *rsi = (SetResultInfo *) fcinfo->result_info;
    TupleDesc desc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(desc, 1, "v", coltype, -1, 0);
    Tuplestorestate *store = tuplestore_begin_heap(false, false, 1024);
    for (int i = 1; i <= n; i++) {
        Datum value = coltype == INT4OID ? Int32GetDatum(i * 10) : (Datum) 0;
        bool isnull = coltype != INT4OID;
        tuplestore_putvalues(store, desc, &value, &isnull);
    }
    rsi->returnMode = SFRM_Materialize;
    rsi->setResult = store;
    rsi->setDesc = desc;
    fcinfo->is_null = true;
    return (Datum) 0;
}

} // namespace

// Rows 10, 20, ... n * 10 of one int4 column.
QX_FUNCTION_INFO_V1(materialize_ints);
Datum materialize_ints(QX_FUNCTION_ARGS)
{
    return materialize(fcinfo, INT4OID, QX_GETARG_INT32(0));
}

// One row whose column is text where the query expects int4.
QX_FUNCTION_INFO_V1(materialize_wrong_type);
Datum materialize_wrong_type(QX_FUNCTION_ARGS)
{
    return materialize(fcinfo, TEXTOID, 1);
}

// Says it materializes but reports a value-per-call done state.
QX_FUNCTION_INFO_V1(materialize_broken);
Datum materialize_broken(QX_FUNCTION_ARGS)
{
    auto *rsi = (SetResultInfo *) fcinfo->result_info;
    rsi->returnMode = SFRM_Materialize;
    rsi->isDone = ExprMultipleResult;
    QX_RETURN_INT32(0);
}
