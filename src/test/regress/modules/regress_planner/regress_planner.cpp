// C functions for the regression files that check the planner's estimates:
// a query is planned (not run) and what the plan says is handed back.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "nodes/nodes.h"
#include "nodes/plannodes.h"
#include "nodes/primnodes.h"
#include "tcop/tcopprot.h"
#include "utils/dfmgr.h"
#include "utils/lsyscache.h"
#include "utils/varlena.h"

#include <string>

QX_MODULE_MAGIC;

namespace {

/* The plan of the one statement of the text. */
PlannedStmt *plan_one(FunctionCallFrame *fcinfo)
{
    char *query = text_to_cstring((const text *) qx_detoast_datum((varlena *) DatumGetPointer(QX_GETARG_DATUM(0))));
    List *parsetrees = qx_parse_query(query);
    if (list_length(parsetrees) != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("expected exactly one statement")));
    List *querytrees = qx_analyze_and_rewrite((Node *) linitial(parsetrees), query, nullptr, 0);
    if (list_length(querytrees) != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("expected exactly one query")));
    return qx_plan_query((Query *) linitial(querytrees), 0, nullptr);
}

void describe_quals(List *quals, std::string &out)
{
    const ListItem *lc;
    foreach (lc, quals) {
        Node *qual = (Node *) lfirst(lc);
        if (!IsA(qual, OpExpr) || list_length(((OpExpr *) qual)->args) != 2) {
            out += " (other)";
            continue;
        }
        OpExpr *op = (OpExpr *) qual;
        out += " ";
        out += get_opname(op->opno);
        Node *arg = (Node *) lsecond(op->args);
        while (arg != nullptr && IsA(arg, RelabelType))
            arg = (Node *) ((RelabelType *) arg)->arg;
        if (arg != nullptr && IsA(arg, Const) && !((Const *) arg)->constisnull) {
            Oid typoutput;
            bool typIsVarlena;
            getTypeOutputInfo(((Const *) arg)->consttype, &typoutput, &typIsVarlena);
            out += " '";
            out += OidOutputFunctionCall(typoutput, ((Const *) arg)->constvalue);
            out += "'";
        } else
            out += " ?";
    }
}

/* The index conditions of the first index scan found, depth first (the constants are the same in either form). */
bool find_index_quals(Plan *plan, std::string &out)
{
    if (plan == nullptr)
        return false;
    if (IsA(plan, IndexScan)) {
        out += "index scan:";
        describe_quals(((IndexScan *) plan)->indexqual, out);
        return true;
    }
    if (IsA(plan, IndexOnlyScan)) {
        out += "index only scan:";
        describe_quals(((IndexOnlyScan *) plan)->indexqual, out);
        return true;
    }
    if (IsA(plan, BitmapIndexScan)) {
        out += "bitmap index scan:";
        describe_quals(((BitmapIndexScan *) plan)->indexqual, out);
        return true;
    }
    return find_index_quals(plan->lefttree, out) || find_index_quals(plan->righttree, out);
}

} // namespace

/* planned_rows(query): the row estimate of the top node of the query's plan. */
QX_FUNCTION_INFO_V1(planned_rows);
extern "C" Datum planned_rows(QX_FUNCTION_ARGS)
{
    PlannedStmt *stmt = plan_one(fcinfo);
    QX_RETURN_FLOAT8(stmt->planTree->plan_rows);
}

/* planned_index_quals(query): "index scan: >= 'abc' < 'abd'", or "no index scan". */
QX_FUNCTION_INFO_V1(planned_index_quals);
extern "C" Datum planned_index_quals(QX_FUNCTION_ARGS)
{
    PlannedStmt *stmt = plan_one(fcinfo);
    std::string out;
    if (!find_index_quals(stmt->planTree, out))
        out = "no index scan";
    return PointerGetDatum(cstring_to_text(out.c_str()));
}
