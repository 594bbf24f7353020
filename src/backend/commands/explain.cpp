/*
 * EXPLAIN: the statement driver (options, rewriting, planning, ANALYZE runs,
 * trigger report, total runtime) and the plan-node renderer.
 */
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "commands/createas.h"
#include "commands/defrem.h"
#include "commands/explain.h"
#include "commands/prepare.h"
#include "commands/trigger.h"
#include "executor/execdesc.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "executor/nodeHash.h"
#include "executor/tuptable.h"
#include "foreign/fdwapi.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "optimizer/clauses.h"
#include "parser/parse_target.h"
#include "parser/parsetree.h"
#include "tcop/pquery.h"
#include "tcop/tcopprot.h"
#include "utils/lsyscache.h"
#include "utils/plancache.h"
#include "utils/rel.h"
#include "utils/ruleutils.h"
#include "utils/snapmgr.h"
#include "utils/tuplesort.h"
#include "utils/varlena.h"

#include <cstring>

// Turns an EXPLAIN statement into a description of the plans for its query, and with ANALYZE also
// runs them and reports what was measured. ExplainQuery reads the options, rewrites the query and
// sends each result through ExplainOneQuery, which leads to ExplainOnePlan or, for utility
// commands, ExplainOneUtility. ExplainPrintPlan then hands the root node to ExplainNode, which
// recurses over the plan tree. One ExplainContext carries options, output buffer, range table and
// indentation through all of this. The executor must stay open until the nodes and triggers have
// been printed, because their counters live in its state.
ExplainOneQuery_hook_type ExplainOneQuery_hook = nullptr;
// When set, this is asked first for the name of an index; a null answer falls back to the catalog.
// Its answer is printed as it comes, so any quoting has to be done by the hook.
explain_get_index_name_hook_type explain_get_index_name_hook = nullptr;

namespace {

void ExplainOneQuery(Query *query, IntoClause *into, ExplainContext *es, const char *queryString, ParamList params);
void ExplainSubPlans(List *plans, List *ancestors, const char *relationship, ExplainContext *es);

/* Seconds since start, to the microsecond. */
double elapsed_time(const InstrTime &start)
{
    InstrTime now;
    InstrTimeSetCurrent(&now);
    // InstrTimeAccumDiff adds the difference to what diff already holds, so diff has to start at
    // zero.
    InstrTime diff{};
    InstrTimeAccumDiff(&diff, now, start);
    return InstrTimeGetDouble(diff);
}

/* Reads the options into es; the errors of a bad option or combination. */
void explain_read_options(const char *routine, ExplainStmt *stmt, ExplainContext *es)
{
    // Remembers whether TIMING was written at all, which the value in es->timing cannot tell. An
    // option given twice simply overwrites the earlier setting, so the last one counts.
    bool timing_set = false;
    ListItem *lc;
    foreach (lc, stmt->options) {
        auto *opt = (DefElem *) lfirst(lc);
        if (strcmp(opt->defname, "analyze") == 0) {
            es->analyze = defGetBoolean(opt);
        } else if (strcmp(opt->defname, "verbose") == 0) {
            es->verbose = defGetBoolean(opt);
        } else if (strcmp(opt->defname, "costs") == 0) {
            es->costs = defGetBoolean(opt);
        } else if (strcmp(opt->defname, "buffers") == 0) {
            es->buffers = defGetBoolean(opt);
        } else if (strcmp(opt->defname, "timing") == 0) {
            timing_set = true;
            es->timing = defGetBoolean(opt);
        } else if (strcmp(opt->defname, "format") == 0) {
            const char *p = defGetString(opt);
            if (strcmp(p, "text") == 0)
                es->format = EXPLAIN_FORMAT_TEXT;
            else if (strcmp(p, "xml") == 0)
                es->format = EXPLAIN_FORMAT_XML;
            else if (strcmp(p, "json") == 0)
                es->format = EXPLAIN_FORMAT_JSON;
            else if (strcmp(p, "yaml") == 0)
                es->format = EXPLAIN_FORMAT_YAML;
            else
                ereport_as(routine, ERROR,
                           (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("unrecognized value for EXPLAIN option \"%s\": \"%s\"", opt->defname, p)));
        } else {
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_SYNTAX_ERROR), errmsg("unrecognized EXPLAIN option \"%s\"", opt->defname)));
        }
    }
    // The combinations are checked after the loop so that the order of the options does not
    // matter: (BUFFERS, ANALYZE) is accepted just like (ANALYZE, BUFFERS).
    if (es->buffers && !es->analyze)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("EXPLAIN option BUFFERS requires ANALYZE")));
    // Without an explicit TIMING, the value follows ANALYZE. ANALYZE alone gives true, and ANALYZE
    // with TIMING off gives false. TIMING on without ANALYZE stays true and fails the next check,
    // while TIMING off without ANALYZE passes it.
    es->timing = timing_set ? es->timing : es->analyze;
    if (es->timing && !es->analyze)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("EXPLAIN option TIMING requires ANALYZE")));
}

void ExplainOneQuery(Query *query, IntoClause *into, ExplainContext *es, const char *queryString, ParamList params)
{
    // Utility commands have no plan, so they must branch off before the planner is called.
    if (query->commandType == CommandType::Utility) {
        ExplainOneUtility(query->utilityStmt, into, es, queryString, params);
        return;
    }
    // A hook replaces both planning and printing: nothing is added to the output after it returns.
    // It has to produce the description itself, for instance by planning the query and calling
    // ExplainOnePlan.
    if (ExplainOneQuery_hook != nullptr) {
        ExplainOneQuery_hook(query, into, es, queryString, params);
        return;
    }
    PlannedStmt *plan = qx_plan_query(query, 0, params);
    ExplainOnePlan(plan, into, es, queryString, params);
}

/* ---- trigger report ---- */

void report_triggers(ResultRelInfo *rInfo, bool show_relname, ExplainContext *es)
{
    TriggerDesc *trigdesc = rInfo->triggerDesc;
    ExecInstrumentation *instr = rInfo->triggerInstrumentation;
    // Either pointer can be null: the relation may have no triggers, or the run may not have been
    // instrumented.
    if (trigdesc == nullptr || instr == nullptr)
        return;
    for (int nt = 0; nt < trigdesc->numtriggers; nt++) {
        TriggerEntry *trig = &trigdesc->triggers[nt];
        // The instrumentation array runs parallel to the trigger array, so the same index serves
        // both.
        ExecInstrumentation *tinstr = &instr[nt];
        // Folds the figures of the cycle still open into the totals. It has to come before ntuples
        // and total are read, or the last cycle would be missing from them.
        InstrEndLoop(tinstr);
        // For a trigger, ntuples holds the number of calls. A trigger that never fired is left out
        // in every format.
        if (tinstr->ntuples == 0)
            continue;
        ExplainOpenGroup("Trigger", nullptr, true, es);
        const char *relname = RelationGetRelationName(rInfo->relation);
        char *conname = OidIsValid(trig->tgconstraint) ? get_constraint_name(trig->tgconstraint) : nullptr;
        if (es->format == EXPLAIN_FORMAT_TEXT) {
            // A constraint trigger is identified by its constraint, and its own name is added only
            // with VERBOSE. A constraint orders_fk gives "Trigger for constraint orders_fk:
            // time=1.250 calls=3", while an ordinary trigger audit gives "Trigger audit:
            // time=...".
            if (es->verbose || conname == nullptr)
                appendStringInfo(es->output, "Trigger %s", trig->tgname);
            else
                appendStringInfoString(es->output, "Trigger");
            if (conname != nullptr)
                appendStringInfo(es->output, " for constraint %s", conname);
            if (show_relname)
                appendStringInfo(es->output, " on %s", relname);
            // Times are kept in seconds and printed in milliseconds, so a total of 0.00125 appears
            // as 1.250. The time is the sum over the calls, not an average.
            appendStringInfo(es->output, ": time=%.3f calls=%.0f\n", 1000.0 * tinstr->total, tinstr->ntuples);
        } else {
            ExplainPropertyText("Trigger Name", trig->tgname, es);
            if (conname != nullptr)
                ExplainPropertyText("Constraint Name", conname, es);
            ExplainPropertyText("Relation", relname, es);
            ExplainPropertyFloat("Time", 1000.0 * tinstr->total, 3, es);
            ExplainPropertyFloat("Calls", tinstr->ntuples, 0, es);
        }
        if (conname != nullptr)
            pfree(conname);
        ExplainCloseGroup("Trigger", nullptr, true, es);
    }
}

/* ---- node rendering helpers ---- */

void show_plan_tlist(PlanNodeState *planstate, List *ancestors, ExplainContext *es)
{
    Plan *plan = planstate->plan;
    // Nodes without a target list have nothing to print, and for the three append-like kinds the
    // list is left out because the output columns are better seen on their children.
    if (plan->targetlist == NIL || IsA(plan, Append) || IsA(plan, MergeAppend) || IsA(plan, RecursiveUnion))
        return;
    List *context = deparse_context_for_planstate(planstate, ancestors, es->rangeTable);
    // Column names get a relation prefix only when the query has more than one range table entry
    // and a bare name could be ambiguous.
    bool useprefix = list_length(es->rangeTable) > 1;
    List *result = NIL;
    ListItem *lc;
    foreach (lc, plan->targetlist) {
        auto *tle = (TargetEntry *) lfirst(lc);
        result = lappend(result, deparse_expression((Node *) tle->expr, context, useprefix, false));
    }
    ExplainPropertyList("Output", result, es);
}

void show_expression(Node *node, const char *qlabel, PlanNodeState *planstate, List *ancestors, bool useprefix,
                     ExplainContext *es)
{
    // The ancestors are needed because an expression may hold parameters supplied by a node
    // further up; the deparser uses the list to find where such a value comes from.
    List *context = deparse_context_for_planstate(planstate, ancestors, es->rangeTable);
    char *exprstr = deparse_expression(node, context, useprefix, false);
    ExplainPropertyText(qlabel, exprstr, es);
}

void show_qual(List *qual, const char *qlabel, PlanNodeState *planstate, List *ancestors, bool useprefix,
               ExplainContext *es)
{
    if (qual == NIL)
        return;
    // A qualification is a list whose members are implicitly joined by AND. It is turned into one
    // expression first, so that a = 1 and b = 2 come out as a single condition under one label.
    Node *node = (Node *) make_ands_explicit(qual);
    show_expression(node, qlabel, planstate, ancestors, useprefix, es);
}

void show_scan_qual(List *qual, const char *qlabel, PlanNodeState *planstate, List *ancestors, ExplainContext *es)
{
    // A scan reads one relation, so bare column names are clear enough. VERBOSE asks for the
    // prefix anyway, and a SubqueryScan gets it in either case.
    bool useprefix = IsA(planstate->plan, SubqueryScan) || es->verbose;
    show_qual(qual, qlabel, planstate, ancestors, useprefix, es);
}

void show_upper_qual(List *qual, const char *qlabel, PlanNodeState *planstate, List *ancestors, ExplainContext *es)
{
    // Nodes above the scans can see columns of several relations, so here the prefix depends on
    // the size of the range table as well as on VERBOSE.
    bool useprefix = list_length(es->rangeTable) > 1 || es->verbose;
    show_qual(qual, qlabel, planstate, ancestors, useprefix, es);
}

void show_sort_keys_common(PlanNodeState *planstate, int nkeys, const int16 *keycols, List *ancestors,
                           ExplainContext *es)
{
    if (nkeys <= 0)
        return;
    Plan *plan = planstate->plan;
    List *context = deparse_context_for_planstate(planstate, ancestors, es->rangeTable);
    bool useprefix = list_length(es->rangeTable) > 1 || es->verbose;
    List *result = NIL;
    for (int keyno = 0; keyno < nkeys; keyno++) {
        // The key columns are result numbers in the node's own target list, in order of sort
        // priority. With keys 3 and 1, the expression of entry 3 is listed first and that of entry
        // 1 second. A number without an entry means a broken plan and raises an error.
        int keyresno = keycols[keyno];
        TargetEntry *target = get_tle_by_resno(plan->targetlist, keyresno);
        if (target == nullptr)
            elog(ERROR, "no tlist entry for key %d", keyresno);
        // The last argument asks for implicit casts to be shown, unlike in the other deparse calls
        // here, since a cast can decide which ordering the sort really uses.
        result = lappend(result, deparse_expression((Node *) target->expr, context, useprefix, true));
    }
    ExplainPropertyList("Sort Key", result, es);
}

void show_sort_info(SortNodeState *sortstate, ExplainContext *es)
{
    // The figures exist only after a sort has really finished. A Sort node that was never executed
    // under ANALYZE has no sort state and prints no method line.
    if (!es->analyze || !sortstate->sortDone || sortstate->sortState == nullptr)
        return;
    const char *sortMethod;
    const char *spaceType;
    long spaceUsed;
    tuplesort_get_stats(sortstate->sortState, &sortMethod, &spaceType, &spaceUsed);
    if (es->format == EXPLAIN_FORMAT_TEXT) {
        // Each indentation level is two spaces wide. A finished in-memory sort gives a line such
        // as "Sort Method: quicksort  Memory: 25kB", where the word before the figure is the space
        // type.
        appendStringInfoSpaces(es->output, es->indent * 2);
        appendStringInfo(es->output, "Sort Method: %s  %s: %ldkB\n", sortMethod, spaceType, spaceUsed);
    } else {
        ExplainPropertyText("Sort Method", sortMethod, es);
        ExplainPropertyLong("Sort Space Used", spaceUsed, es);
        ExplainPropertyText("Sort Space Type", spaceType, es);
    }
}

void show_hash_info(HashNodeState *hashstate, ExplainContext *es)
{
    JoinHashTable *hashtable = hashstate->hashTable;
    // Without a hash table, as when the node never built one, there are no figures to show.
    if (hashtable == nullptr)
        return;
    // Rounds up to whole kilobytes: 1024 bytes give 1, and 1025 bytes give 2048 / 1024 = 2. Any
    // use at all therefore shows as at least 1.
    long spacePeakKb = (long) ((hashtable->spacePeak + 1023) / 1024);
    if (es->format != EXPLAIN_FORMAT_TEXT) {
        ExplainPropertyLong("Hash Buckets", hashtable->bucketCount, es);
        ExplainPropertyLong("Hash Batches", hashtable->batchCount, es);
        ExplainPropertyLong("Original Hash Batches", hashtable->initialBatchCount, es);
        ExplainPropertyLong("Peak Memory Usage", spacePeakKb, es);
    } else if (hashtable->initialBatchCount != hashtable->batchCount) {
        // The number of batches changed while the table was in use, so the starting number is
        // shown as well, as in "Batches: 4 (originally 1)". When both are equal, the shorter line
        // below is used.
        appendStringInfoSpaces(es->output, es->indent * 2);
        appendStringInfo(es->output, "Buckets: %d  Batches: %d (originally %d)  Memory Usage: %ldkB\n",
                         hashtable->bucketCount, hashtable->batchCount, hashtable->initialBatchCount, spacePeakKb);
    } else {
        appendStringInfoSpaces(es->output, es->indent * 2);
        appendStringInfo(es->output, "Buckets: %d  Batches: %d  Memory Usage: %ldkB\n", hashtable->bucketCount,
                         hashtable->batchCount, spacePeakKb);
    }
}

void show_instrumentation_count(const char *qlabel, int which, PlanNodeState *planstate, ExplainContext *es)
{
    if (!es->analyze || planstate->instrumentation == nullptr)
        return;
    ExecInstrumentation *instr = planstate->instrumentation;
    // A node keeps two separate filter counters. Scans use the first for their filter and the
    // second for index rechecks; joins use the first for the join filter and the second for the
    // filter applied afterwards.
    double nfiltered = which == 2 ? instr->nfiltered2 : instr->nfiltered1;
    double nloops = instr->nloops;
    // The count is an average per loop, like the row counts of the node: 30 rows removed in 3
    // loops print as 10. It is rounded to a whole number, so 1 row in 3 loops prints as 0. Text
    // output leaves out the line when nothing was removed, while the other formats keep the field;
    // the test on nloops avoids a division by zero there.
    if (nfiltered > 0 || es->format != EXPLAIN_FORMAT_TEXT)
        ExplainPropertyFloat(qlabel, nloops > 0 ? nfiltered / nloops : 0, 0, es);
}

/* The filter and its count, where the count belongs to a qualification that is not empty. */
void show_filter(List *qual, const char *qlabel, bool upper, int which, PlanNodeState *planstate,
                 List *ancestors, ExplainContext *es, const char *countlabel = "Rows Removed by Filter")
{
    // upper decides only how columns are prefixed. Which counter is read is chosen separately by
    // which, and the caller must match it to the way the node counts.
    if (upper)
        show_upper_qual(qual, qlabel, planstate, ancestors, es);
    else
        show_scan_qual(qual, qlabel, planstate, ancestors, es);
    if (qual != NIL)
        show_instrumentation_count(countlabel, which, planstate, es);
}

const char *direction_name(ScanDirectionKind dir)
{
    switch (dir) {
    case ScanDirectionKind::Backward:
        return "Backward";
    case ScanDirectionKind::NoMovement:
        return "NoMovement";
    case ScanDirectionKind::Forward:
        return "Forward";
    }
    return "???";
}

void ExplainIndexScanDetails(Oid indexid, ScanDirectionKind indexorderdir, ExplainContext *es)
{
    const char *indexname = explain_get_index_name(indexid);
    if (es->format == EXPLAIN_FORMAT_TEXT) {
        // In text, only a backward scan is worth a word, as in "Index Scan Backward using
        // orders_pkey"; a forward one is taken for granted. The structured formats name the
        // direction in either case.
        if (indexorderdir == ScanDirectionKind::Backward)
            appendStringInfoString(es->output, " Backward");
        appendStringInfo(es->output, " using %s", indexname);
    } else {
        ExplainPropertyText("Scan Direction", direction_name(indexorderdir), es);
        ExplainPropertyText("Index Name", indexname, es);
    }
}

void ExplainTargetRel(Plan *plan, uint32 rti, ExplainContext *es)
{
    // rti counts from 1 and indexes the range table of the plan being printed, so es->rangeTable
    // must have been set by ExplainPrintPlan before.
    RangeTblEntry *rte = rt_fetch(rti, es->rangeTable);
    const char *objectname = nullptr;
    char *namespace_name = nullptr;
    const char *objecttag = nullptr;
    switch (nodeTag(plan)) {
    case T_SeqScan:
    case T_IndexScan:
    case T_IndexOnlyScan:
    case T_BitmapHeapScan:
    case T_TidScan:
    case T_ForeignScan:
    case T_ModifyTable:
        Assert(rte->rtekind == RE_RELATION);
        objectname = get_rel_name(rte->relid);
        // The schema is looked up only for VERBOSE; a null namespace_name later means that no
        // schema is printed.
        if (es->verbose)
            namespace_name = get_namespace_name(get_rel_namespace(rte->relid));
        objecttag = "Relation Name";
        break;
    case T_FunctionScan: {
        Node *funcexpr = ((FunctionScan *) plan)->funcexpr;
        // The planner may have simplified the function call into some other expression. In that
        // case no function name can be given, objectname stays null and only the alias is shown.
        if (funcexpr != nullptr && IsA(funcexpr, FuncExpr)) {
            Oid funcid = ((FuncExpr *) funcexpr)->funcid;
            objectname = get_func_name(funcid);
            if (es->verbose)
                namespace_name = get_namespace_name(get_func_namespace(funcid));
        }
        objecttag = "Function Name";
        break;
    }
    case T_CteScan:
    case T_WorkTableScan:
        objectname = rte->ctename;
        objecttag = "CTE Name";
        break;
    // Other kinds, such as subquery and VALUES scans, have no object name of their own and are
    // identified by the alias alone.
    default:
        break;
    }
    const char *refname = rte->eref->aliasname;
    if (es->format == EXPLAIN_FORMAT_TEXT) {
        appendStringInfoString(es->output, " on");
        if (namespace_name != nullptr)
            appendStringInfo(es->output, " %s.%s", quote_identifier(namespace_name), quote_identifier(objectname));
        else if (objectname != nullptr)
            appendStringInfo(es->output, " %s", quote_identifier(objectname));
        // The alias is added only where it tells something new. A table orders without an alias
        // prints "on orders", with alias o it prints "on orders o", and with VERBOSE "on
        // public.orders o". A missing object name leaves the alias as the only name.
        if (objectname == nullptr || strcmp(refname, objectname) != 0)
            appendStringInfo(es->output, " %s", quote_identifier(refname));
    } else {
        if (objecttag != nullptr && objectname != nullptr)
            ExplainPropertyText(objecttag, objectname, es);
        if (namespace_name != nullptr)
            ExplainPropertyText("Schema", namespace_name, es);
        ExplainPropertyText("Alias", refname, es);
    }
}

void ExplainScanTarget(Scan *plan, ExplainContext *es) { ExplainTargetRel((Plan *) plan, plan->scanrelid, es); }

void ExplainModifyTarget(ModifyTable *plan, ExplainContext *es)
{
    Assert(plan->resultRelations != NIL);
    // Several target relations are possible, but the node line names only the first of them.
    ExplainTargetRel((Plan *) plan, (uint32) linitial_int(plan->resultRelations), es);
}

void show_buffer_usage(const BufferUsageCounters *usage, ExplainContext *es)
{
    // Text output shows only counters above zero and drops the line when there are none. The other
    // formats write every field, zeros included, so that their set of keys does not depend on the
    // run.
    if (es->format == EXPLAIN_FORMAT_TEXT) {
        bool has_shared = usage->shared_blks_hit > 0 || usage->shared_blks_read > 0 ||
                          usage->shared_blks_dirtied > 0 || usage->shared_blks_written > 0;
        bool has_local = usage->local_blks_hit > 0 || usage->local_blks_read > 0 || usage->local_blks_dirtied > 0 ||
                         usage->local_blks_written > 0;
        bool has_temp = usage->temp_blks_read > 0 || usage->temp_blks_written > 0;
        bool has_timing = !InstrTimeIsZero(usage->blk_read_time) || !InstrTimeIsZero(usage->blk_write_time);
        if (has_shared || has_local || has_temp) {
            appendStringInfoSpaces(es->output, es->indent * 2);
            appendStringInfoString(es->output, "Buffers:");
            // Prints one group of counters with a leading space and no trailing one, which lets
            // the caller put a comma directly behind it. It serves shared and local blocks; temp
            // blocks have only two counters and are written out below.
            auto four = [es](const char *kind, int64 hit, int64 read, int64 dirtied, int64 written) {
                appendStringInfo(es->output, " %s", kind);
                if (hit > 0)
                    appendStringInfo(es->output, " hit=%ld", (long) hit);
                if (read > 0)
                    appendStringInfo(es->output, " read=%ld", (long) read);
                if (dirtied > 0)
                    appendStringInfo(es->output, " dirtied=%ld", (long) dirtied);
                if (written > 0)
                    appendStringInfo(es->output, " written=%ld", (long) written);
            };
            if (has_shared) {
                four("shared", usage->shared_blks_hit, usage->shared_blks_read, usage->shared_blks_dirtied,
                     usage->shared_blks_written);
                // A comma follows a group only if another one comes after it. Five shared hits and
                // seven temp reads, for example, give "Buffers: shared hit=5, temp read=7".
                if (has_local || has_temp)
                    appendStringInfoChar(es->output, ',');
            }
            if (has_local) {
                four("local", usage->local_blks_hit, usage->local_blks_read, usage->local_blks_dirtied,
                     usage->local_blks_written);
                if (has_temp)
                    appendStringInfoChar(es->output, ',');
            }
            if (has_temp) {
                appendStringInfoString(es->output, " temp");
                if (usage->temp_blks_read > 0)
                    appendStringInfo(es->output, " read=%ld", (long) usage->temp_blks_read);
                if (usage->temp_blks_written > 0)
                    appendStringInfo(es->output, " written=%ld", (long) usage->temp_blks_written);
            }
            appendStringInfoChar(es->output, '\n');
        }
        // I/O times have a line of their own, printed only when at least one of the two is not
        // zero, and given in milliseconds.
        if (has_timing) {
            appendStringInfoSpaces(es->output, es->indent * 2);
            appendStringInfoString(es->output, "I/O Timings:");
            if (!InstrTimeIsZero(usage->blk_read_time))
                appendStringInfo(es->output, " read=%0.3f", 1000.0 * InstrTimeGetDouble(usage->blk_read_time));
            if (!InstrTimeIsZero(usage->blk_write_time))
                appendStringInfo(es->output, " write=%0.3f", 1000.0 * InstrTimeGetDouble(usage->blk_write_time));
            appendStringInfoChar(es->output, '\n');
        }
    } else {
        ExplainPropertyLong("Shared Hit Blocks", (long) usage->shared_blks_hit, es);
        ExplainPropertyLong("Shared Read Blocks", (long) usage->shared_blks_read, es);
        ExplainPropertyLong("Shared Dirtied Blocks", (long) usage->shared_blks_dirtied, es);
        ExplainPropertyLong("Shared Written Blocks", (long) usage->shared_blks_written, es);
        ExplainPropertyLong("Local Hit Blocks", (long) usage->local_blks_hit, es);
        ExplainPropertyLong("Local Read Blocks", (long) usage->local_blks_read, es);
        ExplainPropertyLong("Local Dirtied Blocks", (long) usage->local_blks_dirtied, es);
        ExplainPropertyLong("Local Written Blocks", (long) usage->local_blks_written, es);
        ExplainPropertyLong("Temp Read Blocks", (long) usage->temp_blks_read, es);
        ExplainPropertyLong("Temp Written Blocks", (long) usage->temp_blks_written, es);
        ExplainPropertyFloat("I/O Read Time", 1000.0 * InstrTimeGetDouble(usage->blk_read_time), 3, es);
        ExplainPropertyFloat("I/O Write Time", 1000.0 * InstrTimeGetDouble(usage->blk_write_time), 3, es);
    }
}

void ExplainMemberNodes(PlanNodeState **planstates, int nplans, List *ancestors, ExplainContext *es)
{
    for (int j = 0; j < nplans; j++)
        ExplainNode(planstates[j], ancestors, "Member", nullptr, es);
}

void ExplainSubPlans(List *plans, List *ancestors, const char *relationship, ExplainContext *es)
{
    ListItem *lst;
    foreach (lst, plans) {
        auto *sps = (SubPlanEvalState *) lfirst(lst);
        // The name of a subplan is kept in the SubPlan expression and not in the child's plan
        // node, so it is passed along for ExplainNode to print as a heading.
        auto *sp = (SubPlan *) sps->xprstate.exprNode;
        ExplainNode(sps->childPlan, ancestors, relationship, sp->plan_name, es);
    }
}

// Two names are needed because the text line folds variants into the name while the structured
// formats keep a fixed node type and put the variant in a field. A hashed aggregate is
// "HashAggregate" in text, but "Aggregate" with strategy "Hashed" elsewhere. A null strategy or
// operation means that the field is left out.
struct NodeNames {
    const char *pname;     /* text name */
    const char *sname;     /* "Node Type" */
    const char *strategy;
    const char *operation;
};

NodeNames node_names(Plan *plan)
{
    // A node kind that the switch does not know keeps the question marks, so it still gets a line
    // instead of raising an error.
    NodeNames n{"???", "???", nullptr, nullptr};
    auto same = [&n](const char *name) { n.pname = n.sname = name; };
    switch (nodeTag(plan)) {
    case T_Result: same("Result"); break;
    case T_ModifyTable:
        n.sname = "ModifyTable";
        switch (((ModifyTable *) plan)->operation) {
        // In text the operation stands in for the node name, giving "Insert on orders" rather than
        // "ModifyTable on orders".
        case CommandType::Insert: n.pname = n.operation = "Insert"; break;
        case CommandType::Update: n.pname = n.operation = "Update"; break;
        case CommandType::Delete: n.pname = n.operation = "Delete"; break;
        default: n.pname = "???"; break;
        }
        break;
    case T_Append: same("Append"); break;
    case T_MergeAppend: same("Merge Append"); break;
    case T_RecursiveUnion: same("Recursive Union"); break;
    case T_BitmapAnd: same("BitmapAnd"); break;
    case T_BitmapOr: same("BitmapOr"); break;
    case T_SeqScan: same("Seq Scan"); break;
    case T_IndexScan: same("Index Scan"); break;
    case T_IndexOnlyScan: same("Index Only Scan"); break;
    case T_BitmapIndexScan: same("Bitmap Index Scan"); break;
    case T_BitmapHeapScan: same("Bitmap Heap Scan"); break;
    case T_TidScan: same("Tid Scan"); break;
    case T_SubqueryScan: same("Subquery Scan"); break;
    case T_FunctionScan: same("Function Scan"); break;
    case T_ValuesScan: same("Values Scan"); break;
    case T_CteScan: same("CTE Scan"); break;
    case T_WorkTableScan: same("WorkTable Scan"); break;
    case T_ForeignScan: same("Foreign Scan"); break;
    case T_NestLoop: same("Nested Loop"); break;
    // The text names of merge and hash joins stop short of the word "Join", because ExplainNode
    // adds it together with the join type: "Merge" becomes "Merge Join" or "Merge Left Join".
    case T_MergeJoin: n.pname = "Merge"; n.sname = "Merge Join"; break;
    case T_HashJoin: n.pname = "Hash"; n.sname = "Hash Join"; break;
    case T_Material: same("Materialize"); break;
    case T_Sort: same("Sort"); break;
    case T_Group: same("Group"); break;
    case T_Agg:
        n.sname = "Aggregate";
        switch (((Agg *) plan)->aggstrategy) {
        case AggregateStrategy::Plain: n.pname = "Aggregate"; n.strategy = "Plain"; break;
        case AggregateStrategy::Sorted: n.pname = "GroupAggregate"; n.strategy = "Sorted"; break;
        case AggregateStrategy::Hashed: n.pname = "HashAggregate"; n.strategy = "Hashed"; break;
        default: n.pname = "Aggregate ???"; n.strategy = "???"; break;
        }
        break;
    case T_WindowAgg: same("WindowAgg"); break;
    case T_Unique: same("Unique"); break;
    case T_Hash: same("Hash"); break;
    case T_SetOp:
        n.sname = "SetOp";
        switch (((SetOp *) plan)->strategy) {
        case SetOpMethod::Sorted: n.pname = "SetOp"; n.strategy = "Sorted"; break;
        case SetOpMethod::Hashed: n.pname = "HashSetOp"; n.strategy = "Hashed"; break;
        default: n.pname = "SetOp ???"; n.strategy = "???"; break;
        }
        break;
    case T_LockRows: same("LockRows"); break;
    case T_Limit: same("Limit"); break;
    default: break;
    }
    return n;
}

const char *join_type_name(JoinKind kind)
{
    switch (kind) {
    case JoinKind::Inner: return "Inner";
    case JoinKind::Left: return "Left";
    case JoinKind::Full: return "Full";
    case JoinKind::Right: return "Right";
    case JoinKind::Semi: return "Semi";
    case JoinKind::Anti: return "Anti";
    default: return "???";
    }
}

const char *setop_command_name(SetOpCommand cmd)
{
    switch (cmd) {
    case SetOpCommand::Intersect: return "Intersect";
    case SetOpCommand::IntersectAll: return "Intersect All";
    case SetOpCommand::Except: return "Except";
    case SetOpCommand::ExceptAll: return "Except All";
    default: return "???";
    }
}

void show_instrumentation(PlanNodeState *planstate, ExplainContext *es)
{
    ExecInstrumentation *instr = planstate->instrumentation;
    // The last loop of a node may still be open when the plan is printed. Closing it adds its time
    // and rows to the totals, so this has to come before the figures below and before the filter
    // counts that ExplainNode prints later.
    if (instr != nullptr)
        InstrEndLoop(instr);
    if (instr != nullptr && instr->nloops > 0) {
        double nloops = instr->nloops;
        // The figures are averages per loop, with times in milliseconds. A node that took 0.030
        // seconds and returned 100 rows in 4 loops shows time 7.500, rows=25 and loops=4, so the
        // real total is the printed value times the loops.
        double startup_sec = 1000.0 * instr->startup / nloops;
        double total_sec = 1000.0 * instr->total / nloops;
        double rows = instr->ntuples / nloops;
        if (es->format == EXPLAIN_FORMAT_TEXT) {
            // With TIMING off, only rows and loops were collected and printing zero times would
            // mislead.
            if (instr->needTimer)
                appendStringInfo(es->output, " (actual time=%.3f..%.3f rows=%.0f loops=%.0f)", startup_sec,
                                 total_sec, rows, nloops);
            else
                appendStringInfo(es->output, " (actual rows=%.0f loops=%.0f)", rows, nloops);
        } else {
            if (instr->needTimer) {
                ExplainPropertyFloat("Actual Startup Time", startup_sec, 3, es);
                ExplainPropertyFloat("Actual Total Time", total_sec, 3, es);
            }
            ExplainPropertyFloat("Actual Rows", rows, 0, es);
            ExplainPropertyFloat("Actual Loops", nloops, 0, es);
        }
    } else if (es->analyze) {
        // Under ANALYZE a node may never be started, for example the inner side of a nested loop
        // whose outer side returned no rows. This case also keeps the averages above from dividing
        // by zero.
        if (es->format == EXPLAIN_FORMAT_TEXT) {
            appendStringInfoString(es->output, " (never executed)");
        } else {
            // The structured formats give zeros instead of a remark, with the time fields present
            // under the same condition as for executed nodes.
            if (es->timing) {
                ExplainPropertyFloat("Actual Startup Time", 0.0, 3, es);
                ExplainPropertyFloat("Actual Total Time", 0.0, 3, es);
            }
            ExplainPropertyFloat("Actual Rows", 0.0, 0, es);
            ExplainPropertyFloat("Actual Loops", 0.0, 0, es);
        }
    }
}

/* Step 9 of a node: what its kind shows below its line. */
void show_node_details(PlanNodeState *planstate, List *ancestors, ExplainContext *es)
{
    Plan *plan = planstate->plan;
    switch (nodeTag(plan)) {
    case T_IndexScan: {
        auto *is = (IndexScan *) plan;
        show_scan_qual(is->indexqualorig, "Index Cond", planstate, ancestors, es);
        // Rows found through the index but rejected when the condition was tested again are in the
        // second counter. The count makes sense only next to an index condition, so it depends on
        // one being there.
        if (is->indexqualorig != NIL)
            show_instrumentation_count("Rows Removed by Index Recheck", 2, planstate, es);
        show_scan_qual(is->indexorderbyorig, "Order By", planstate, ancestors, es);
        show_filter(plan->qual, "Filter", false, 1, planstate, ancestors, es);
        break;
    }
    case T_IndexOnlyScan: {
        auto *ios = (IndexOnlyScan *) plan;
        show_scan_qual(ios->indexqual, "Index Cond", planstate, ancestors, es);
        if (ios->indexqual != NIL)
            show_instrumentation_count("Rows Removed by Index Recheck", 2, planstate, es);
        show_scan_qual(ios->indexorderby, "Order By", planstate, ancestors, es);
        show_filter(plan->qual, "Filter", false, 1, planstate, ancestors, es);
        // Unlike the row counts, this figure is the total over all loops and not an average.
        if (es->analyze)
            ExplainPropertyLong("Heap Fetches", (long) ((IndexOnlyScanNodeState *) planstate)->heapFetches, es);
        break;
    }
    case T_BitmapIndexScan:
        show_scan_qual(((BitmapIndexScan *) plan)->indexqualorig, "Index Cond", planstate, ancestors, es);
        break;
    case T_BitmapHeapScan: {
        List *recheck = ((BitmapHeapScan *) plan)->bitmapqualorig;
        show_scan_qual(recheck, "Recheck Cond", planstate, ancestors, es);
        if (recheck != NIL)
            show_instrumentation_count("Rows Removed by Index Recheck", 2, planstate, es);
        show_filter(plan->qual, "Filter", false, 1, planstate, ancestors, es);
        break;
    }
    case T_SeqScan:
    case T_ValuesScan:
    case T_CteScan:
    case T_WorkTableScan:
    case T_SubqueryScan:
        show_filter(plan->qual, "Filter", false, 1, planstate, ancestors, es);
        break;
    case T_FunctionScan:
        if (es->verbose)
            show_expression(((FunctionScan *) plan)->funcexpr, "Function Call", planstate, ancestors, es->verbose,
                            es);
        show_filter(plan->qual, "Filter", false, 1, planstate, ancestors, es);
        break;
    case T_TidScan: {
        List *tidquals = ((TidScan *) plan)->tidquals;
        // The members of this list are alternatives, any of which may match, whereas show_qual
        // joins a list with AND. Two or more are therefore wrapped in one OR expression first; a
        // single one needs no wrapping.
        if (list_length(tidquals) > 1)
            tidquals = list_make1(make_orclause(tidquals));
        show_scan_qual(tidquals, "TID Cond", planstate, ancestors, es);
        show_filter(plan->qual, "Filter", false, 1, planstate, ancestors, es);
        break;
    }
    case T_ForeignScan:
        show_filter(plan->qual, "Filter", false, 1, planstate, ancestors, es);
        // The callback is optional for a foreign-data wrapper. It writes its own lines through es,
        // after the filter that the core prints.
        if (auto *fss = (ForeignScanNodeState *) planstate; fss->fdwRoutine->ExplainForeignScan != nullptr)
            fss->fdwRoutine->ExplainForeignScan(fss, es);
        break;
    case T_NestLoop:
        // The join filter decides whether two rows match, and the plain filter is applied to the
        // joined result. In an outer join the two differ, so they are printed and counted
        // separately, with the first and second counter.
        show_filter(((Join *) plan)->joinqual, "Join Filter", true, 1, planstate, ancestors, es,
                    "Rows Removed by Join Filter");
        show_filter(plan->qual, "Filter", true, 2, planstate, ancestors, es);
        break;
    case T_MergeJoin:
        show_upper_qual(((MergeJoin *) plan)->mergeclauses, "Merge Cond", planstate, ancestors, es);
        show_filter(((Join *) plan)->joinqual, "Join Filter", true, 1, planstate, ancestors, es,
                    "Rows Removed by Join Filter");
        show_filter(plan->qual, "Filter", true, 2, planstate, ancestors, es);
        break;
    case T_HashJoin:
        // The hash condition gets no count of removed rows; the counters cover only the join
        // filter and the filter after it.
        show_upper_qual(((HashJoin *) plan)->hashclauses, "Hash Cond", planstate, ancestors, es);
        show_filter(((Join *) plan)->joinqual, "Join Filter", true, 1, planstate, ancestors, es,
                    "Rows Removed by Join Filter");
        show_filter(plan->qual, "Filter", true, 2, planstate, ancestors, es);
        break;
    case T_Agg:
    case T_Group:
        show_filter(plan->qual, "Filter", true, 1, planstate, ancestors, es);
        break;
    case T_Sort: {
        auto *sort = (Sort *) plan;
        show_sort_keys_common(planstate, sort->numCols, sort->sortColIdx, ancestors, es);
        show_sort_info((SortNodeState *) planstate, es);
        break;
    }
    case T_MergeAppend: {
        auto *ma = (MergeAppend *) plan;
        show_sort_keys_common(planstate, ma->numCols, ma->sortColIdx, ancestors, es);
        break;
    }
    case T_Result: {
        auto *constqual = (Node *) ((Result *) plan)->resconstantqual;
        // The constant condition may be absent, already a list, or a single expression. All three
        // are brought into list form, as show_upper_qual expects one and prints nothing for an
        // empty list.
        List *cq = constqual == nullptr ? NIL : IsA(constqual, List) ? (List *) constqual : list_make1(constqual);
        show_upper_qual(cq, "One-Time Filter", planstate, ancestors, es);
        show_filter(plan->qual, "Filter", true, 1, planstate, ancestors, es);
        break;
    }
    case T_Hash:
        show_hash_info((HashNodeState *) planstate, es);
        break;
    default:
        break;
    }
}

} // namespace

/* ---- the renderer ---- */

const char *explain_get_index_name(Oid indexId)
{
    const char *result = nullptr;
    if (explain_get_index_name_hook != nullptr)
        result = explain_get_index_name_hook(indexId);
    // Used when there is no hook or it did not know the index. The catalog name is quoted here
    // where its spelling needs it, and an index that cannot be found is an error rather than an
    // empty name.
    if (result == nullptr) {
        result = get_rel_name(indexId);
        if (result == nullptr)
            elog(ERROR, "cache lookup failed for index %u", indexId);
        result = quote_identifier(result);
    }
    return result;
}

// Prints one node and then its children by calling itself. In text, everything from the name to
// the actual figures shares one line, so those steps must stay ahead of the newline and the
// details must follow it. relationship is null only for the root, and plan_name is set only for
// init plans and subplans.
void ExplainNode(PlanNodeState *planstate, List *ancestors, const char *relationship, const char *plan_name,
                 ExplainContext *es)
{
    Plan *plan = planstate->plan;
    NodeNames names = node_names(plan);
    int save_indent = es->indent;

    // The root is labelled "Plan" within its query. Children pass no label, since they are members
    // of the unlabelled list opened as "Plans".
    ExplainOpenGroup("Plan", relationship != nullptr ? nullptr : "Plan", true, es);

    if (es->format == EXPLAIN_FORMAT_TEXT) {
        // A named subplan gets its name on a line of its own, and the node itself then moves one
        // level deeper.
        if (plan_name != nullptr) {
            appendStringInfoSpaces(es->output, es->indent * 2);
            appendStringInfo(es->output, "%s\n", plan_name);
            es->indent++;
        }
        // The root starts at indent 0, gets no arrow and leaves the indent at 1. Its child prints
        // two spaces and the arrow, then goes from 1 to 3 and, after its name, to 4, so the
        // child's detail lines start at column 8, under its name.
        if (es->indent > 0) {
            appendStringInfoSpaces(es->output, es->indent * 2);
            appendStringInfoString(es->output, "->  ");
            es->indent += 2;
        }
        appendStringInfoString(es->output, names.pname);
        es->indent++;
    } else {
        ExplainPropertyText("Node Type", names.sname, es);
        if (names.strategy != nullptr)
            ExplainPropertyText("Strategy", names.strategy, es);
        if (names.operation != nullptr)
            ExplainPropertyText("Operation", names.operation, es);
        if (relationship != nullptr)
            ExplainPropertyText("Parent Relationship", relationship, es);
        if (plan_name != nullptr)
            ExplainPropertyText("Subplan Name", plan_name, es);
    }

    switch (nodeTag(plan)) {
    case T_SeqScan:
    case T_BitmapHeapScan:
    case T_TidScan:
    case T_SubqueryScan:
    case T_FunctionScan:
    case T_ValuesScan:
    case T_CteScan:
    case T_WorkTableScan:
    case T_ForeignScan:
        ExplainScanTarget((Scan *) plan, es);
        break;
    case T_IndexScan: {
        auto *is = (IndexScan *) plan;
        ExplainIndexScanDetails(is->indexid, is->indexorderdir, es);
        ExplainScanTarget((Scan *) plan, es);
        break;
    }
    case T_IndexOnlyScan: {
        auto *ios = (IndexOnlyScan *) plan;
        ExplainIndexScanDetails(ios->indexid, ios->indexorderdir, es);
        ExplainScanTarget((Scan *) plan, es);
        break;
    }
    case T_BitmapIndexScan: {
        // A bitmap index scan reads only the index and not the table, so "on" is followed by the
        // index name and no relation is given.
        const char *indexname = explain_get_index_name(((BitmapIndexScan *) plan)->indexid);
        if (es->format == EXPLAIN_FORMAT_TEXT)
            appendStringInfo(es->output, " on %s", indexname);
        else
            ExplainPropertyText("Index Name", indexname, es);
        break;
    }
    case T_ModifyTable:
        ExplainModifyTarget((ModifyTable *) plan, es);
        break;
    case T_NestLoop:
    case T_MergeJoin:
    case T_HashJoin: {
        JoinKind kind = ((Join *) plan)->jointype;
        const char *jointype = join_type_name(kind);
        if (es->format == EXPLAIN_FORMAT_TEXT) {
            // Completes the name begun by node_names. A hash join becomes "Hash Join" or "Hash
            // Left Join". An inner nested loop stays "Nested Loop", as it needs no further word,
            // while a left one becomes "Nested Loop Left Join".
            if (kind != JoinKind::Inner)
                appendStringInfo(es->output, " %s Join", jointype);
            else if (!IsA(plan, NestLoop))
                appendStringInfoString(es->output, " Join");
        } else {
            ExplainPropertyText("Join Type", jointype, es);
        }
        break;
    }
    case T_SetOp: {
        const char *setopcmd = setop_command_name(((SetOp *) plan)->cmd);
        if (es->format == EXPLAIN_FORMAT_TEXT)
            appendStringInfo(es->output, " %s", setopcmd);
        else
            ExplainPropertyText("Command", setopcmd, es);
        break;
    }
    default:
        break;
    }

    if (es->costs) {
        if (es->format == EXPLAIN_FORMAT_TEXT) {
            appendStringInfo(es->output, "  (cost=%.2f..%.2f rows=%.0f width=%d)", plan->startup_cost,
                             plan->total_cost, plan->plan_rows, plan->plan_width);
        } else {
            ExplainPropertyFloat("Startup Cost", plan->startup_cost, 2, es);
            ExplainPropertyFloat("Total Cost", plan->total_cost, 2, es);
            ExplainPropertyFloat("Plan Rows", plan->plan_rows, 0, es);
            ExplainPropertyInteger("Plan Width", plan->plan_width, es);
        }
    }

    show_instrumentation(planstate, es);

    // Ends the line of the node; what follows is printed on lines of its own at the indent set
    // above.
    if (es->format == EXPLAIN_FORMAT_TEXT)
        appendStringInfoChar(es->output, '\n');

    if (es->verbose)
        show_plan_tlist(planstate, ancestors, es);

    show_node_details(planstate, ancestors, es);

    // Buffer figures come from the same instrumentation as the timings, which show_instrumentation
    // has already brought up to date.
    if (es->buffers && planstate->instrumentation != nullptr)
        show_buffer_usage(&planstate->instrumentation->bufferUsage, es);

    bool haschildren = planstate->initPlans != NIL || planstate->outerChild != nullptr ||
                       planstate->innerChild != nullptr || planstate->subPlans != NIL;
    // These kinds keep their inputs in fields of their own, not in the outer and inner child
    // pointers, so the test above would miss them. A kind added to the switch of children below
    // needs an entry here as well.
    switch (nodeTag(plan)) {
    case T_ModifyTable:
    case T_Append:
    case T_MergeAppend:
    case T_BitmapAnd:
    case T_BitmapOr:
    case T_SubqueryScan:
        haschildren = true;
        break;
    default:
        break;
    }
    if (haschildren) {
        ExplainOpenGroup("Plans", "Plans", false, es);
        // The node is put at the front, so the list runs from the nearest ancestor to the root,
        // the order in which the deparser searches it. It is taken off again after the last child;
        // otherwise later siblings would see a node that is not above them.
        ancestors = lcons(planstate, ancestors);
        // Init plans come before the regular inputs and other subplans after them, which fixes the
        // order of the output.
        if (planstate->initPlans != NIL)
            ExplainSubPlans(planstate->initPlans, ancestors, "InitPlan", es);
        if (planstate->outerChild != nullptr)
            ExplainNode(planstate->outerChild, ancestors, "Outer", nullptr, es);
        if (planstate->innerChild != nullptr)
            ExplainNode(planstate->innerChild, ancestors, "Inner", nullptr, es);
        switch (nodeTag(plan)) {
        case T_ModifyTable: {
            auto *mt = (ModifyTableNodeState *) planstate;
            ExplainMemberNodes(mt->plans, mt->numPlans, ancestors, es);
            break;
        }
        case T_Append: {
            auto *as = (AppendNodeState *) planstate;
            ExplainMemberNodes(as->childStates, as->childCount, ancestors, es);
            break;
        }
        case T_MergeAppend: {
            auto *ms = (MergeAppendNodeState *) planstate;
            ExplainMemberNodes(ms->childStates, ms->childCount, ancestors, es);
            break;
        }
        case T_BitmapAnd: {
            auto *bs = (BitmapAndNodeState *) planstate;
            ExplainMemberNodes(bs->childStates, bs->childCount, ancestors, es);
            break;
        }
        case T_BitmapOr: {
            auto *bs = (BitmapOrNodeState *) planstate;
            ExplainMemberNodes(bs->childStates, bs->childCount, ancestors, es);
            break;
        }
        case T_SubqueryScan:
            ExplainNode(((SubqueryScanNodeState *) planstate)->subplanState, ancestors, "Subquery", nullptr, es);
            break;
        default:
            break;
        }
        if (planstate->subPlans != NIL)
            ExplainSubPlans(planstate->subPlans, ancestors, "SubPlan", es);
        ancestors = list_delete_first(ancestors);
        ExplainCloseGroup("Plans", "Plans", false, es);
    }

    // Undoes the one to four levels added above, so that the next sibling starts at the same
    // depth. ExplainQuery relies on this when it asserts that the indent is back at zero. The
    // other formats were not indented here and need no reset.
    if (es->format == EXPLAIN_FORMAT_TEXT)
        es->indent = save_indent;
    ExplainCloseGroup("Plan", relationship != nullptr ? nullptr : "Plan", true, es);
}

/* ---- the driver ---- */

void ExplainQuery(ExplainStmt *stmt, const char *queryString, ParamList params, DestReceiver *dest)
{
    ExplainContext es;
    ExplainInitState(&es);
    // The function name is passed along so that option errors are reported under this routine and
    // not under the helper.
    explain_read_options(QX_FUNCNAME_MACRO, stmt, &es);

    /* The rewriter may scribble on its input; the statement may be run again from a plan cache. */
    Assert(IsA(stmt->query, Query));
    List *rewritten = qx_rewrite_query(copyObject((Query *) stmt->query));

    ExplainBeginOutput(&es);
    if (rewritten == NIL) {
        if (es.format == EXPLAIN_FORMAT_TEXT)
            appendStringInfoString(es.output, "Query rewrites to nothing\n");
    } else {
        ListItem *l;
        // Rules can turn one statement into several queries. Each is planned and, under ANALYZE,
        // run in turn, with a separator between two plans but none after the last.
        foreach (l, rewritten) {
            ExplainOneQuery((Query *) lfirst(l), nullptr, &es, queryString, params);
            if (lnext(l) != nullptr)
                ExplainSeparatePlans(&es);
        }
    }
    ExplainEndOutput(&es);
    Assert(es.indent == 0);

    // Rows are sent only after the whole text has been built, so an error while explaining leaves
    // no partial result behind.
    RowOutputState *tstate = begin_tup_output_tupdesc(dest, ExplainResultDesc(stmt));
    // Text goes out as one row per line. The structured formats go out as a single row, since a
    // document cut into lines would not be a valid value of its type.
    if (es.format == EXPLAIN_FORMAT_TEXT) {
        do_text_output_multiline(tstate, es.output->data);
    } else {
        Datum value = PointerGetDatum(cstring_to_text(es.output->data));
        bool isnull = false;
        do_tup_output(tstate, &value, &isnull);
    }
    end_tup_output(tstate);
    pfree(es.output->data);
}

// Must agree with the output format that ExplainQuery uses, although it reads the options on its
// own. The loop does not stop at the first FORMAT, because the last one counts there too. YAML has
// no type of its own and is returned as text, as is an unknown format, which explain_read_options
// rejects.
tupleDesc *ExplainResultDesc(ExplainStmt *stmt)
{
    Oid result_type = TEXTOID;
    ListItem *lc;
    foreach (lc, stmt->options) {
        auto *opt = (DefElem *) lfirst(lc);
        if (strcmp(opt->defname, "format") == 0) {
            const char *p = defGetString(opt);
            result_type = strcmp(p, "xml") == 0 ? XMLOID : strcmp(p, "json") == 0 ? JSONOID : TEXTOID;
        }
    }
    TupleDesc tupdesc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(tupdesc, 1, "QUERY PLAN", result_type, -1, 0);
    return tupdesc;
}

void ExplainOneUtility(Node *utilityStmt, IntoClause *into, ExplainContext *es, const char *queryString,
                       ParamList params)
{
    if (utilityStmt == nullptr)
        return;
    if (IsA(utilityStmt, CreateTableAsStmt)) {
        auto *ctas = (CreateTableAsStmt *) utilityStmt;
        Assert(IsA(ctas->query, Query));
        // The contained query has not been rewritten yet, as the outer rewrite does not look into
        // utility commands. It is copied for the same reason as in ExplainQuery.
        List *rewritten = qx_rewrite_query(copyObject((Query *) ctas->query));
        // There is one target table, so there must be exactly one query to fill it.
        Assert(list_length(rewritten) == 1);
        ExplainOneQuery((Query *) linitial(rewritten), ctas->into, es, queryString, params);
    } else if (IsA(utilityStmt, ExecuteStmt)) {
        // EXECUTE has its plans in the plan cache, so it takes a path of its own that skips
        // rewriting and planning here.
        ExplainExecuteQuery((ExecuteStmt *) utilityStmt, into, es, queryString, params);
    } else if (IsA(utilityStmt, NotifyStmt)) {
        // NOTIFY can reach this point as an action of a rule, next to queries that do have plans,
        // so it gets a short entry of its own.
        if (es->format == EXPLAIN_FORMAT_TEXT)
            appendStringInfoString(es->output, "NOTIFY\n");
        else
            ExplainDummyGroup("Notify", nullptr, es);
    } else {
        if (es->format == EXPLAIN_FORMAT_TEXT)
            appendStringInfoString(es->output, "Utility statements have no plan structure\n");
        else
            ExplainDummyGroup("Utility Statement", nullptr, es);
    }
}

// Starts the executor even without ANALYZE, since the nodes are printed from the executor's state
// tree. Running, trigger report and total runtime are added only for ANALYZE. Shutdown must come
// after the printing, because it frees the state and counters being printed.
void ExplainOnePlan(PlannedStmt *plannedstmt, IntoClause *into, ExplainContext *es, const char *queryString,
                    ParamList params)
{
    int instrument_option = 0;
    // Timing covers rows as well, so the cheaper row counting is requested only when TIMING is
    // off. Buffer counting is independent of both and is added to either.
    if (es->analyze && es->timing)
        instrument_option |= INSTRUMENT_TIMER;
    else if (es->analyze)
        instrument_option |= INSTRUMENT_ROWS;
    if (es->buffers)
        instrument_option |= INSTRUMENT_BUFFERS;


    InstrTime starttime;
    // The clock for the whole statement runs regardless of TIMING, which governs only the per-node
    // clocks; reading it once or twice costs next to nothing.
    InstrTimeSetCurrent(&starttime);
    double totaltime = 0;

    // The snapshot is copied so that its command id can be moved forward without changing the
    // caller's. The query then sees the effects of earlier commands in the same transaction,
    // including those of a plan explained just before.
    PushCopiedSnapshot(GetActiveSnapshot());
    UpdateActiveSnapshotCommandId();

    /* CREATE TABLE AS runs into its new table. */
    DestReceiver *dest = into != nullptr && es->analyze ? CreateIntoRelDestReceiver(into) : None_Receiver;
    QueryDesc *queryDesc =
        CreateQueryDesc(plannedstmt, queryString, GetActiveSnapshot(), nullptr, dest, params, instrument_option);
    // Without ANALYZE the flag tells the executor to build the state tree only for display and not
    // to prepare for a run.
    int eflags = es->analyze ? 0 : ExecFlagExplainOnly;
    if (into != nullptr)
        eflags |= GetIntoRelEFlags(into);
    ExecutorStart(queryDesc, eflags);

    if (es->analyze) {
        /* WITH NO DATA makes the table and reads nothing. */
        ScanDirectionKind dir = into != nullptr && into->skipData ? ScanDirectionKind::NoMovement
                                                                  : ScanDirectionKind::Forward;
        ExecutorRun(queryDesc, dir, 0L);
        // Fires the AFTER triggers queued by the run. Without it they would be missing from both
        // the trigger report and the runtime.
        ExecutorFinish(queryDesc);
        // The time is taken before anything is printed, so building the output does not count. The
        // clock is restarted for the shutdown below and that part is added: 5 ms of running and 1
        // ms of shutdown give 6 ms.
        totaltime += elapsed_time(starttime);
    }

    ExplainOpenGroup("Query", nullptr, true, es);
    ExplainPrintPlan(es, queryDesc);

    if (es->analyze) {
        ExecutorState *estate = queryDesc->executorState;
        ExplainOpenGroup("Triggers", "Triggers", false, es);
        // With a single target relation its name would only repeat the node line. It is shown once
        // there are several or when triggers fired on further relations, and is decided once so
        // that all lines look alike.
        bool show_relname = estate->numResultRelations > 1 || estate->triggerTargetRelations != NIL;
        for (int nr = 0; nr < estate->numResultRelations; nr++)
            report_triggers(&estate->resultRelations[nr], show_relname, es);
        ListItem *l;
        foreach (l, estate->triggerTargetRelations)
            report_triggers((ResultRelInfo *) lfirst(l), show_relname, es);
        ExplainCloseGroup("Triggers", "Triggers", false, es);
    }

    InstrTimeSetCurrent(&starttime);
    ExecutorEnd(queryDesc);
    FreeQueryDesc(queryDesc);
    PopActiveSnapshot();
    // A run may have changed data. Advancing the command counter makes those changes visible to
    // the next plan when the statement consists of several.
    if (es->analyze)
        CommandCounterIncrement();
    totaltime += elapsed_time(starttime);

    if (es->analyze) {
        if (es->format == EXPLAIN_FORMAT_TEXT)
            appendStringInfo(es->output, "Total runtime: %.3f ms\n", 1000.0 * totaltime);
        else
            ExplainPropertyFloat("Total Runtime", 1000.0 * totaltime, 3, es);
    }
    ExplainCloseGroup("Query", nullptr, true, es);
}

void ExplainPrintPlan(ExplainContext *es, QueryDesc *queryDesc)
{
    Assert(queryDesc->plannedStmt != nullptr);
    // Nodes hold only indexes into the range table, so the context must point at the tables of
    // this plan before rendering begins. It is set again for each plan, since one context serves
    // them all.
    es->plannedStmt = queryDesc->plannedStmt;
    es->rangeTable = queryDesc->plannedStmt->rtable;
    ExplainNode(queryDesc->planState, NIL, nullptr, nullptr, es);
}

void ExplainQueryText(ExplainContext *es, QueryDesc *queryDesc)
{
    if (queryDesc->sourceText != nullptr)
        ExplainPropertyText("Query Text", queryDesc->sourceText, es);
}

// The query string of the caller is left unnamed because the plans belong to the prepared
// statement, whose own text is passed on instead.
void ExplainExecuteQuery(ExecuteStmt *execstmt, IntoClause *into, ExplainContext *es, const char *, ParamList params)
{
    PreparedStatement *entry = FetchPreparedStatement(execstmt->name, true);
    if (!entry->plansource->fixed_result)
        elog(ERROR, "EXPLAIN EXECUTE does not support variable-result cached plans");

    ExecutorState *estate = nullptr;
    ParamList paramLI = nullptr;
    // Parameter values may live in the memory of this executor state, so it is kept until the last
    // plan has been explained. The caller's parameters are made available in it, as the arguments
    // of EXECUTE may refer to them.
    if (entry->plansource->num_params > 0) {
        estate = CreateExecutorState();
        estate->externParams = params;
        paramLI = EvaluateParams(entry, execstmt->params, entry->plansource->query_string, estate);
    }

    // The cache may hand back a stored plan or make a new one for these values, so the output
    // shows what EXECUTE would use. The call takes a reference, which is given back at the end.
    CachedPlan *cplan = GetCachedPlan(entry->plansource, paramLI, true);
    const char *query_string = entry->plansource->query_string;
    ListItem *p;
    foreach (p, cplan->stmt_list) {
        Node *pstmt = (Node *) lfirst(p);
        if (IsA(pstmt, PlannedStmt))
            ExplainOnePlan((PlannedStmt *) pstmt, into, es, query_string, paramLI);
        else
            ExplainOneUtility(pstmt, into, es, query_string, paramLI);
        if (lnext(p) != nullptr)
            ExplainSeparatePlans(es);
    }
    if (estate != nullptr)
        FreeExecutorState(estate);
    // The plans in the list belong to the cached plan, so the reference may be dropped only after
    // the loop has finished with them.
    ReleaseCachedPlan(cplan, true);
}
