// EXPLAIN's two hooks for the regression files: indexes whose names begin
// with "hk_" are shown under a display name of the module's, other indexes
// fall back to their catalog names; every explained query gets a group with
// a "Planned By" property before its plan. Loading the module installs both.
#include "corvex.h"

#include "commands/explain.h"
#include "lib/stringinfo.h"
#include "tcop/tcopprot.h"
#include "utils/dfmgr.h"
#include "utils/lsyscache.h"

#include <cstring>

QX_MODULE_MAGIC;

namespace {

const char *display_index_name(Oid indexId)
{
    char *name = get_rel_name(indexId);
    if (name == nullptr || strncmp(name, "hk_", 3) != 0)
        return nullptr;
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "<hooked %s>", name);
    return buf.data;
}

void explain_one_query(Query *query, IntoClause *into, ExplainContext *es, const char *queryString, ParamList params)
{
    /* In a group of its own, so that the document stays well-formed in every format. */
    ExplainOpenGroup("Hook", nullptr, true, es);
    ExplainPropertyText("Planned By", "regress_explain", es);
    ExplainCloseGroup("Hook", nullptr, true, es);
    PlannedStmt *plan = qx_plan_query(query, 0, params);
    ExplainOnePlan(plan, into, es, queryString, params);
}

} // namespace

extern "C" void _QX_init()
{
    explain_get_index_name_hook = display_index_name;
    ExplainOneQuery_hook = explain_one_query;
}
