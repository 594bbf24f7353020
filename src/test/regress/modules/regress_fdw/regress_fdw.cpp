// A foreign-data wrapper for the regression files: a scan of a foreign table
// returns as many rows as the table's option "rows" names (0 when unset),
// the first column numbering them from 1, the second one, when the table
// has the option "show_user", the "user" option of the current role's user
// mapping for the server, and every other column null.
#include "corvex.h"

#include "executor/tuptable.h"
#include "fmgr.h"
#include "foreign/fdwapi.h"
#include "foreign/foreign.h"
#include "access/reloptions.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "optimizer/pathnode.h"
#include "optimizer/planmain.h"
#include "optimizer/restrictinfo.h"
#include "utils/dfmgr.h"
#include "utils/rel.h"
#include "utils/varlena.h"
#include "miscadmin.h"

#include <cstdlib>

QX_MODULE_MAGIC;

namespace {

struct ScanState {
    long rows;
    long next;
    const char *user; /* null when not shown */
};

/* The value of the named option, or null. */
const char *option_value(List *options, const char *name)
{
    ListItem *cell;
    foreach (cell, options) {
        auto *def = (DefElem *) lfirst(cell);
        if (strcmp(def->defname, name) == 0 && def->arg != nullptr)
            return strVal(def->arg);
    }
    return nullptr;
}

/* The table's "rows" option; 0 when it is not set. */
long option_rows(Oid relid)
{
    const char *rows = option_value(GetForeignTable(relid)->options, "rows");
    return rows != nullptr ? strtol(rows, nullptr, 10) : 0;
}

void rel_size(PlannerInfo *, RelOptInfo *baserel, Oid foreigntableid)
{
    baserel->rows = double(option_rows(foreigntableid));
}

void rel_paths(PlannerInfo *root, RelOptInfo *baserel, Oid)
{
    add_path(baserel, (Path *) create_foreignscan_path(root, baserel, baserel->rows, 0, baserel->rows, NIL, nullptr,
                                                       NIL));
}

ForeignScan *rel_plan(PlannerInfo *, RelOptInfo *baserel, Oid, ForeignPath *, List *tlist, List *scan_clauses)
{
    return make_foreignscan(tlist, extract_actual_clauses(scan_clauses, false), baserel->relid, NIL, NIL);
}

void begin_scan(ForeignScanNodeState *node, int)
{
    auto *state = static_cast<ScanState *>(palloc(sizeof(ScanState)));
    Oid relid = RelationGetRelid(node->ss.scanRelation);
    state->rows = option_rows(relid);
    state->next = 1;
    state->user = nullptr;
    ForeignTable *table = GetForeignTable(relid);
    if (option_value(table->options, "show_user") != nullptr)
        state->user = option_value(GetUserMapping(GetUserId(), table->serverid)->options, "user");
    node->fdwState = state;
}

TupleTableSlot *iterate_scan(ForeignScanNodeState *node)
{
    auto *state = static_cast<ScanState *>(node->fdwState);
    TupleTableSlot *slot = node->ss.scanSlot;
    ExecClearTuple(slot);
    if (state->next > state->rows)
        return slot;
    int natts = slot->tts_tupleDescriptor->natts;
    for (int i = 0; i < natts; i++) {
        slot->tts_values[i] = Datum(0);
        slot->tts_isnull[i] = true;
    }
    if (natts > 0) {
        slot->tts_values[0] = Int32GetDatum(int32(state->next));
        slot->tts_isnull[0] = false;
    }
    if (natts > 1 && state->user != nullptr) {
        slot->tts_values[1] = PointerGetDatum(cstring_to_text(state->user));
        slot->tts_isnull[1] = false;
    }
    state->next++;
    return ExecStoreVirtualTuple(slot);
}

void rescan(ForeignScanNodeState *node)
{
    static_cast<ScanState *>(node->fdwState)->next = 1;
}

void end_scan(ForeignScanNodeState *) {}

} // namespace

QX_FUNCTION_INFO_V1(regress_fdw_handler);
extern "C" Datum regress_fdw_handler(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    FdwRoutine *routine = makeNode(FdwRoutine);
    routine->GetForeignRelSize = rel_size;
    routine->GetForeignPaths = rel_paths;
    routine->GetForeignPlan = rel_plan;
    routine->BeginForeignScan = begin_scan;
    routine->IterateForeignScan = iterate_scan;
    routine->ReScanForeignScan = rescan;
    routine->EndForeignScan = end_scan;
    return PointerGetDatum(routine);
}

/* A validator that accepts anything and reports how many options it was given. */
QX_FUNCTION_INFO_V1(regress_fdw_validator);
extern "C" Datum regress_fdw_validator(QX_FUNCTION_ARGS)
{
    List *options = untransformRelOptions(QX_GETARG_DATUM(0));
    ereport(NOTICE, (errmsg("validator saw %d options in catalog %u", list_length(options), QX_GETARG_OID(1))));
    QX_RETURN_BOOL(true);
}
