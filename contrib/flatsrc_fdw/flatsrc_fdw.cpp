// A foreign-data wrapper over files on the server machine in the COPY
// formats (text, CSV, binary). Parsing is the COPY reader's; this module
// supplies option checking, size and cost estimates, the scan, EXPLAIN lines
// and ANALYZE sampling. The file is never written.
#include "corvex.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/reloptions.h"
#include "catalog/qx_oids.h"
#include "commands/copy.h"
#include "commands/defrem.h"
#include "commands/explain.h"
#include "commands/vacuum.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "foreign/fdwapi.h"
#include "foreign/foreign.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/planmain.h"
#include "optimizer/restrictinfo.h"
#include "utils/dfmgr.h"
#include "utils/memutils.h"
#include "utils/rel.h"

#include <cmath>
#include <cstring>
#include <sys/stat.h>

// Answers the planner, executor and ANALYZE callbacks for a table whose rows come from one file.
// Size estimation, EXPLAIN, scan start and ANALYZE each rebuild the option list from the catalogs
// through fileGetOptions, which parts the file name from the options meant for the COPY reader.
// Planning hands a FlatsrcPlanInfo from the size step to the path step in baserel->fdw_state, and
// execution keeps a FlatsrcScanInfo in node->fdwState until the scan ends. The size callback must
// therefore run before the path callback, and begin before iterate or rescan. The validator checks
// options when they are declared.
QX_MODULE_MAGIC;

namespace {

struct FlatsrcFdwOption {
    const char *optname;
    Oid optcontext;
};

/* Only foreign tables and their columns take options: the file is a table's alone. */
const FlatsrcFdwOption valid_options[] = {
    {"filename", ForeignTableRelationId},
    {"format", ForeignTableRelationId},
    {"header", ForeignTableRelationId},
    {"delimiter", ForeignTableRelationId},
    {"quote", ForeignTableRelationId},
    {"escape", ForeignTableRelationId},
    {"null", ForeignTableRelationId},
    {"encoding", ForeignTableRelationId},
    {"force_not_null", AttributeRelationId},
};

// Allocated by fileGetForeignRelSize and read again by fileGetForeignPaths. Nothing of it goes
// into the plan, so the executor looks the options up again.
struct FlatsrcPlanInfo {
    char *filename;
    List *options;
    BlockNumber pages;
    // Rows in the whole file, before any clause; baserel->rows holds the number after them. The
    // CPU cost uses this one, as a row must be parsed before a clause can drop it.
    double ntuples;
};

// Name and options stay beside the reader because a rescan opens the file anew with them.
struct FlatsrcScanInfo {
    char *filename;
    List *options;
    CopyContext cstate;
};

bool is_valid_option(const char *option, Oid context)
{
    for (const FlatsrcFdwOption &opt : valid_options)
        if (context == opt.optcontext && strcmp(opt.optname, option) == 0)
            return true;
    return false;
}

/* The columns marked force_not_null, as the COPY option's list of names. */
List *get_flatsrc_fdw_attribute_options(Oid relid)
{
    Relation rel = heap_open(relid, AccessShareLock);
    TupleDesc tupleDesc = RelationGetDescr(rel);
    List *fnncolumns = NIL;
    for (int attnum = 1; attnum <= tupleDesc->natts; attnum++) {
        Form_qx_attribute attr = tupleDesc->attrs[attnum - 1];
        if (attr->attisdropped)
            continue;
        ListItem *lc;
        foreach (lc, GetForeignColumnOptions(relid, (int16) attnum)) {
            auto *def = (DefElem *) lfirst(lc);
            // The value decides, so a column with force_not_null 'false' is left out as if it had
            // no option. The name is copied because the descriptor must not be relied on after
            // heap_close.
            if (strcmp(def->defname, "force_not_null") == 0 && defGetBoolean(def))
                fnncolumns = lappend(fnncolumns, makeString(pstrdup(NameStr(attr->attname))));
        }
    }
    heap_close(rel, AccessShareLock);
    if (fnncolumns == NIL)
        return NIL;
    // With columns a and c marked, this is a single option whose argument is the list (a, c), the
    // shape COPY's own force_not_null takes.
    return list_make1(makeDefElem(pstrdup("force_not_null"), (Node *) fnncolumns));
}

/* All options of the table, wrapper to column; the file name taken out of them. */
void fileGetOptions(Oid foreigntableid, char **filename, List **other_options)
{
    ForeignTable *table = GetForeignTable(foreigntableid);
    ForeignServer *server = GetForeignServer(table->serverid);
    ForeignDataWrapper *wrapper = GetForeignDataWrapper(server->fdwid);
    List *options = NIL;
    // Copies are joined, so that deleting the filename cell below leaves the lists of the
    // looked-up records as they were.
    options = list_concat(options, list_copy(wrapper->options));
    options = list_concat(options, list_copy(server->options));
    options = list_concat(options, list_copy(table->options));
    options = list_concat(options, get_flatsrc_fdw_attribute_options(foreigntableid));

    *filename = nullptr;
    ListItem *prev = nullptr;
    ListItem *lc;
    foreach (lc, options) {
        auto *def = (DefElem *) lfirst(lc);
        if (strcmp(def->defname, "filename") == 0) {
            *filename = defGetString(def);
            // The COPY reader takes the name as an argument of its own, not as an option. prev is
            // the cell to unlink from, nullptr if filename comes first. The loop must stop after
            // this, as it cannot step on from a deleted cell.
            options = list_delete_cell(options, lc, prev);
            break;
        }
        prev = lc;
    }
    /* Without a name the COPY reader would read from the client: never let it. */
    if (*filename == nullptr)
        elog(ERROR, "filename is required for flatsrc_fdw foreign tables");
    *other_options = options;
}

void estimate_size(PlannerInfo *root, RelOptInfo *baserel, FlatsrcPlanInfo *fdw_private)
{
    struct stat stat_buf;
    /* The file may not exist yet when the query is planned. */
    if (stat(fdw_private->filename, &stat_buf) < 0)
        stat_buf.st_size = 10 * BLCKSZ;
    // Rounds up to whole blocks: with 8192-byte blocks, 8193 bytes make 2 pages. An empty file
    // gives 0 and is raised to 1 below.
    BlockNumber pages = (BlockNumber) ((stat_buf.st_size + (BLCKSZ - 1)) / BLCKSZ);
    if (pages < 1)
        pages = 1;
    fdw_private->pages = pages;

    double ntuples;
    // With earlier statistics, the old density is applied to the present size: 1000 rows in 10
    // pages and a file now of 15 pages give 1500 rows.
    if (baserel->pages > 0) {
        double density = baserel->tuples / (double) baserel->pages;
        ntuples = clamp_row_est(density * (double) pages);
    } else {
        // Without statistics a row is taken to be as wide as a heap tuple, header included. At 100
        // bytes a row, a 10000-byte file counts as 100 rows.
        int tuple_width = MAXALIGN(baserel->width) + MAXALIGN(SizeofHeapTupleHeader);
        ntuples = clamp_row_est((double) stat_buf.st_size / (double) tuple_width);
    }
    fdw_private->ntuples = ntuples;
    double nrows = ntuples * clauselist_selectivity(root, baserel->baserestrictinfo, 0, JoinKind::Inner, nullptr);
    baserel->rows = clamp_row_est(nrows);
}

void estimate_costs(RelOptInfo *baserel, FlatsrcPlanInfo *fdw_private, double *startup_cost, double *total_cost)
{
    *startup_cost = baserel->baserestrict_cost.startup;
    // Ten times the usual cpu_tuple_cost stands for turning file fields into values; the clauses'
    // cost per row comes on top.
    double cpu_per_tuple = cpu_tuple_cost * 10 + baserel->baserestrict_cost.per_tuple;
    *total_cost = *startup_cost + seq_page_cost * fdw_private->pages + cpu_per_tuple * fdw_private->ntuples;
}

void fileGetForeignRelSize(PlannerInfo *root, RelOptInfo *baserel, Oid foreigntableid)
{
    auto *fdw_private = (FlatsrcPlanInfo *) palloc(sizeof(FlatsrcPlanInfo));
    fileGetOptions(foreigntableid, &fdw_private->filename, &fdw_private->options);
    baserel->fdw_state = fdw_private;
    estimate_size(root, baserel, fdw_private);
}

void fileGetForeignPaths(PlannerInfo *root, RelOptInfo *baserel, Oid)
{
    auto *fdw_private = (FlatsrcPlanInfo *) baserel->fdw_state;
    double startup_cost, total_cost;
    estimate_costs(baserel, fdw_private, &startup_cost, &total_cost);
    // One path is enough, as the file is only read from front to back. The NIL sort keys promise
    // no order to the planner.
    add_path(baserel, (Path *) create_foreignscan_path(root, baserel, baserel->rows, startup_cost, total_cost, NIL,
                                                       nullptr, NIL));
}

ForeignScan *fileGetForeignPlan(PlannerInfo *, RelOptInfo *baserel, Oid, ForeignPath *, List *tlist,
                                List *scan_clauses)
{
    /* The executor checks every clause. */
    return make_foreignscan(tlist, extract_actual_clauses(scan_clauses, false), baserel->relid, NIL, NIL);
}

void fileExplainForeignScan(ForeignScanNodeState *node, ExplainContext *es)
{
    // Looked up afresh, since fdwState is not set when EXPLAIN runs without executing.
    char *filename;
    List *options;
    fileGetOptions(RelationGetRelid(node->ss.scanRelation), &filename, &options);
    ExplainPropertyText("Foreign File", filename, es);
    struct stat stat_buf;
    if (es->costs && stat(filename, &stat_buf) == 0)
        ExplainPropertyLong("Foreign File Size", (long) stat_buf.st_size, es);
}

void fileBeginForeignScan(ForeignScanNodeState *node, int eflags)
{
    // Plain EXPLAIN must not open the file, which may be missing. fdwState stays unset, and
    // fileEndForeignScan tests for that before closing the reader.
    if (eflags & ExecFlagExplainOnly)
        return;
    char *filename;
    List *options;
    fileGetOptions(RelationGetRelid(node->ss.scanRelation), &filename, &options);
    CopyContext cstate = BeginCopyFrom(node->ss.scanRelation, filename, NIL, options);
    auto *festate = (FlatsrcScanInfo *) palloc(sizeof(FlatsrcScanInfo));
    festate->filename = filename;
    festate->options = options;
    festate->cstate = cstate;
    node->fdwState = festate;
}

TupleTableSlot *fileIterateForeignScan(ForeignScanNodeState *node)
{
    auto *festate = (FlatsrcScanInfo *) node->fdwState;
    TupleTableSlot *slot = node->ss.scanSlot;
    ErrorContextScope errcallback(CopyFromErrorCallback, festate->cstate);

    // Clearing comes first because the reader writes straight into the slot's arrays. If no row
    // follows, the slot goes back empty, which is how the executor learns of the end; otherwise
    // ExecStoreVirtualTuple marks it as filled.
    ExecClearTuple(slot);
    if (NextCopyFrom(festate->cstate, nullptr, slot->tts_values, slot->tts_isnull, nullptr))
        ExecStoreVirtualTuple(slot);

    return slot;
}

// Starting over means closing the reader and opening a new one, so a file changed in between is
// read in its new state.
void fileReScanForeignScan(ForeignScanNodeState *node)
{
    auto *festate = (FlatsrcScanInfo *) node->fdwState;
    EndCopyFrom(festate->cstate);
    festate->cstate = BeginCopyFrom(node->ss.scanRelation, festate->filename, NIL, festate->options);
}

void fileEndForeignScan(ForeignScanNodeState *node)
{
    auto *festate = (FlatsrcScanInfo *) node->fdwState;
    if (festate != nullptr)
        EndCopyFrom(festate->cstate);
}

// Reads to the end of the file even when the sample is full, because totalrows counts each row.
// rows receives at most targrows tuples, allocated in the caller's memory context; a file has no
// dead rows to report.
int file_acquire_sample_rows(Relation onerel, int elevel, HeapTuple *rows, int targrows, double *totalrows,
                             double *totaldeadrows)
{
    TupleDesc tupDesc = RelationGetDescr(onerel);
    auto *values = (Datum *) palloc(tupDesc->natts * sizeof(Datum));
    auto *nulls = (bool *) palloc(tupDesc->natts * sizeof(bool));

    char *filename;
    List *options;
    fileGetOptions(RelationGetRelid(onerel), &filename, &options);
    CopyContext cstate = BeginCopyFrom(onerel, filename, NIL, options);

    MemoryContext tupcontext =
        AllocSetContextCreate(CurrentMemoryContext, "flatsrc_fdw temporary context", ALLOCSET_DEFAULT_SIZES);
    double rstate = anl_init_selection_state(targrows);

    ErrorContextScope errcallback(CopyFromErrorCallback, cstate);

    *totalrows = 0;
    *totaldeadrows = 0;
    // Negative means that a new skip count must be drawn. A drawn 2 passes over two rows, lets the
    // third replace a sample row and then falls to -1, which asks for the next draw.
    double rowstoskip = -1;
    int numrows = 0;
    for (;;) {
        vacuum_delay_point();
        // Frees what parsing the previous row allocated, so memory does not grow with the file. It
        // must wait until that row's tuple has been formed from values.
        MemoryContextReset(tupcontext);
        MemoryContext oldcontext = MemoryContextSwitchTo(tupcontext);
        bool found = NextCopyFrom(cstate, nullptr, values, nulls, nullptr);
        // Switched back before the tuple is formed: one built in tupcontext would be lost at the
        // next reset.
        MemoryContextSwitchTo(oldcontext);
        if (!found)
            break;
        if (numrows < targrows) {
            rows[numrows++] = heap_form_tuple(tupDesc, values, nulls);
        } else {
            /* Reservoir sampling: past the first targrows, each row replaces a random one, sometimes. */
            if (rowstoskip < 0)
                rowstoskip = anl_get_next_S(*totalrows, targrows, &rstate);
            if (rowstoskip <= 0) {
                // The fraction is below 1, so k stays within the sample: with 100 slots, 0.375
                // picks slot 37.
                int k = (int) (targrows * anl_random_fract());
                heap_freetuple(rows[k]);
                rows[k] = heap_form_tuple(tupDesc, values, nulls);
            }
            rowstoskip -= 1;
        }
        *totalrows += 1;
    }

    // Taken off before EndCopyFrom, since the callback works on cstate.
    errcallback.pop();
    MemoryContextDelete(tupcontext);
    EndCopyFrom(cstate);
    pfree(values);
    pfree(nulls);

    ereport(elevel, (errmsg("\"%s\": file contains %.0f rows; %d rows in sample", RelationGetRelationName(onerel),
                            *totalrows, numrows)));
    return numrows;
}

// Gives ANALYZE the file's size and the sampling function. A missing file is an error here, unlike
// in planning, as there would be nothing to sample.
bool fileAnalyzeForeignTable(Relation relation, AcquireSampleRowsFunc *func, BlockNumber *totalpages)
{
    char *filename;
    List *options;
    fileGetOptions(RelationGetRelid(relation), &filename, &options);
    struct stat stat_buf;
    if (stat(filename, &stat_buf) < 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", filename)));
    BlockNumber pages = (BlockNumber) ((stat_buf.st_size + (BLCKSZ - 1)) / BLCKSZ);
    *totalpages = pages < 1 ? 1 : pages;
    *func = file_acquire_sample_rows;
    return true;
}

} // namespace

QX_FUNCTION_INFO_V1(flatsrc_fdw_handler);
extern "C" Datum flatsrc_fdw_handler(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    FdwRoutine *fdwroutine = makeNode(FdwRoutine);
    fdwroutine->GetForeignRelSize = fileGetForeignRelSize;
    fdwroutine->GetForeignPaths = fileGetForeignPaths;
    fdwroutine->GetForeignPlan = fileGetForeignPlan;
    fdwroutine->ExplainForeignScan = fileExplainForeignScan;
    fdwroutine->BeginForeignScan = fileBeginForeignScan;
    fdwroutine->IterateForeignScan = fileIterateForeignScan;
    fdwroutine->ReScanForeignScan = fileReScanForeignScan;
    fdwroutine->EndForeignScan = fileEndForeignScan;
    fdwroutine->AnalyzeForeignTable = fileAnalyzeForeignTable;
    return PointerGetDatum(fdwroutine);
}

QX_FUNCTION_INFO_V1(flatsrc_fdw_validator);
extern "C" Datum flatsrc_fdw_validator(QX_FUNCTION_ARGS)
{
    List *options_list = untransformRelOptions(QX_GETARG_DATUM(0));
    Oid catalog = QX_GETARG_OID(1);

    /* The file is read with the server's rights: only a superuser may name it. */
    if (catalog == ForeignTableRelationId && !superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("only superuser can change options of a flatsrc_fdw foreign table")));

    char *filename = nullptr;
    bool force_not_null_seen = false;
    List *other_options = NIL;
    ListItem *cell;
    foreach (cell, options_list) {
        auto *def = (DefElem *) lfirst(cell);
        // For a kind of object absent from valid_options, such as a server, each option is refused
        // and the hint says that there are none.
        if (!is_valid_option(def->defname, catalog)) {
            StringInfoData buf;
            initStringInfo(&buf);
            for (const FlatsrcFdwOption &opt : valid_options)
                if (catalog == opt.optcontext)
                    appendStringInfo(&buf, "%s%s", (buf.len > 0) ? ", " : "", opt.optname);
            ereport(ERROR, (errcode(ERRCODE_FDW_INVALID_OPTION_NAME), errmsg("invalid option \"%s\"", def->defname),
                            buf.len > 0 ? errhint("Valid options in this context are: %s", buf.data)
                                        : errhint("There are no valid options in this context.")));
        }
        // These two are kept from the COPY code: the name is no COPY option, and force_not_null is
        // a boolean on a column but a list of columns in COPY.
        if (strcmp(def->defname, "filename") == 0) {
            if (filename != nullptr)
                errorConflictingOptions();
            filename = defGetString(def);
        } else if (strcmp(def->defname, "force_not_null") == 0) {
            if (force_not_null_seen)
                errorConflictingOptions();
            force_not_null_seen = true;
            (void) defGetBoolean(def);
        } else {
            other_options = lappend(other_options, def);
        }
    }
    // With a null state the options are checked and not kept, so a bad combination is reported at
    // declaration rather than at the first scan.
    ProcessCopyOptions(nullptr, true, other_options);

    if (catalog == ForeignTableRelationId && filename == nullptr)
        ereport(ERROR, (errcode(ERRCODE_FDW_DYNAMIC_PARAMETER_VALUE_NEEDED),
                        errmsg("filename is required for flatsrc_fdw foreign tables")));
    QX_RETURN_VOID();
}
