// References between tables enforced by row triggers with ordinary queries
// through SPI, configured by trigger arguments: check_primary_key on the
// referencing table refuses a row whose key the referenced table lacks;
// check_foreign_key on the referenced table restricts, cascades or sets to
// null the referencing rows when a key is deleted or changed.
#include "corvex.h"

#include "access/htup.h"
#include "commands/trigger.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "spi_trigger.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/numutils.h"
#include "utils/rel.h"

#include <cctype>
#include <cstring>

// Two row triggers check or repair references by running SQL built from their own arguments. Each
// call validates the event and the argument list, connects to SPI, reads the key columns from the
// row, and finds its group of kept plans, preparing them if the group is empty. It then executes
// the plans with the key values as parameters. A key that contains a null, or an update that
// leaves the key as it was, returns before any statement runs. Every normal return after
// SPI_connect goes through SPI_finish first.
QX_MODULE_MAGIC;

using namespace spi_trigger;

namespace {

// The maps outlive a single call, and so do the plans in them. An unordered_map keeps references
// to its elements valid when it grows, so a group held by one call stays usable even if a
// statement it runs fires another trigger that adds a group.
std::unordered_map<std::string, KeptPlanGroup> PPlans;
std::unordered_map<std::string, KeptPlanGroup> FPlans;

// The default argument is evaluated at the call site, so the error is reported under the name of
// the calling trigger function, not of this helper.
int key_column(tupleDesc *tupdesc, Relation rel, const char *name, const char *routine = __builtin_FUNCTION())
{
    int fnumber = SPI_fnumber(tupdesc, name);
    if (fnumber <= 0)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_COLUMN),
                    errmsg("there is no attribute \"%s\" in relation \"%s\"", name, SPI_getrelname(rel))));
    return fnumber;
}

/* " col1 = $1 and col2 = $2 ": the key columns against the first parameters. */
void append_key_condition(StringInfo sql, char **columns, int nkeys)
{
    for (int i = 0; i < nkeys; i++)
        appendStringInfo(sql, "%s = $%d %s", quoted_column_name(columns[i]), i + 1, i < nkeys - 1 ? "and " : "");
}

// A plan is returned only after SPI_keepplan has succeeded. Without that step the plan would not
// survive SPI_finish, and the group would hold a dangling pointer on the next call.
SpiPlanPtr prepare_kept(const char *fn, const char *sql, int nargs, Oid *argtypes,
                        const char *routine = __builtin_FUNCTION())
{
    SpiPlanPtr plan = SPI_prepare(sql, nargs, argtypes);
    if (plan == nullptr)
        elog_as(routine, ERROR, "%s: SPI_prepare returned %d", fn, SPI_result);
    if (SPI_keepplan(plan))
        elog_as(routine, ERROR, "%s: SPI_keepplan failed", fn);
    return plan;
}

} // namespace

QX_FUNCTION_INFO_V1(check_primary_key);
extern "C" Datum check_primary_key(QX_FUNCTION_ARGS)
{
    TriggerCallData *trigdata = checked_trigger_call(fcinfo, "check_primary_key: ", NEED_ROW);
    // This must precede row_to_store, which for any event but UPDATE hands back tg_trigtuple; on a
    // DELETE that would be the row being removed.
    if ((trigdata->tg_event & TRIGGER_EVENT_OPMASK) == TRIGGER_EVENT_DELETE)
        elog(ERROR, "check_primary_key: cannot process DELETE events");
    HeapTuple tuple = row_to_store(trigdata);

    TriggerEntry *trigger = trigdata->tg_trigger;
    int nargs = trigger->tgnargs;
    char **args = trigger->tgargs;
    // The layout is n own columns, the referenced table, then n referenced columns. With 5
    // arguments nkeys is 2: args[0] and args[1] are the own columns, args[2] the table, args[3]
    // and args[4] its columns.
    if (nargs % 2 != 1)
        elog(ERROR, "check_primary_key: odd number of arguments should be specified");
    int nkeys = nargs / 2;
    const char *relname = args[nkeys];
    Relation rel = trigdata->tg_relation;
    tupleDesc *tupdesc = rel->rd_att;

    int ret = SPI_connect();
    if (ret < 0)
        elog(ERROR, "check_primary_key: SPI_connect returned %d", ret);
    KeptPlanGroup &group = find_plan(PPlans, trigger, "");

    auto *kvals = static_cast<Datum *>(palloc(nkeys * sizeof(Datum)));
    auto *argtypes = static_cast<Oid *>(palloc(nkeys * sizeof(Oid)));
    for (int i = 0; i < nkeys; i++) {
        int fnumber = key_column(tupdesc, rel, args[i]);
        bool isnull;
        kvals[i] = SPI_getbinval(tuple, tupdesc, fnumber, &isnull);
        /* A key with a null column references nothing. */
        if (isnull) {
            SPI_finish();
            return PointerGetDatum(tuple);
        }
        argtypes[i] = SPI_gettypeid(tupdesc, fnumber);
    }

    // Only the first call for this identity builds the text, for example "select 1 from t where a
    // = $1 and b = $2 ". Later calls supply new values only.
    if (group.plans.empty()) {
        StringInfoData sql;
        initStringInfo(&sql);
        appendStringInfo(&sql, "select 1 from %s where ", quoted_relation_name(relname));
        append_key_condition(&sql, args + nkeys + 1, nkeys);
        group.plans.push_back(prepare_kept("check_primary_key", sql.data, nkeys, argtypes));
    }

    // One matching row settles the question, hence the limit of 1. No null flags are passed
    // because the loop above has already returned for a null key column.
    ret = SPI_execp(group.plans[0], kvals, nullptr, 1);
    if (ret < 0)
        elog(ERROR, "check_primary_key: SPI_execp returned %d", ret);
    if (SPI_processed == 0)
        ereport(ERROR, (errcode(ERRCODE_TRIGGERED_ACTION_EXCEPTION), errmsg("tuple references non-existent key"),
                        errdetail("Trigger \"%s\" found tuple referencing non-existent key in \"%s\".",
                                  trigger->tgname, relname)));
    SPI_finish();
    return PointerGetDatum(tuple);
}

QX_FUNCTION_INFO_V1(check_foreign_key);
extern "C" Datum check_foreign_key(QX_FUNCTION_ARGS)
{
    TriggerCallData *trigdata = checked_trigger_call(fcinfo, "check_foreign_key: ", NEED_ROW);
    uint32 op = trigdata->tg_event & TRIGGER_EVENT_OPMASK;
    if (op == TRIGGER_EVENT_INSERT)
        elog(ERROR, "check_foreign_key: cannot process INSERT events");
    bool is_update = op == TRIGGER_EVENT_UPDATE;
    HeapTuple trigtuple = trigdata->tg_trigtuple;
    HeapTuple newtuple = is_update ? trigdata->tg_newtuple : nullptr;
    HeapTuple rettuple = is_update ? newtuple : trigtuple;

    TriggerEntry *trigger = trigdata->tg_trigger;
    int nargs = trigger->tgnargs;
    char **args = trigger->tgargs;
    if (nargs < 5)
        elog(ERROR, "check_foreign_key: too short %d (< 5) list of arguments", nargs);
    int nrefs = qx_atoi(args[0], sizeof(int), 0);
    if (nrefs < 1)
        elog(ERROR, "check_foreign_key: %d (< 1) number of references specified", nrefs);
    char action = (char) tolower((unsigned char) args[1][0]);
    if (action != 'r' && action != 'c' && action != 's')
        elog(ERROR, "check_foreign_key: invalid action %s", args[1]);
    // The arguments are the count, the action, n key columns, then for each reference a table and
    // n columns. For 7 arguments and 2 references, (7 - 2 - 2) / 3 gives 1 key, and 2 + 1 + 2 * 2
    // is 7 again. With 8 arguments the division still gives 1, but the total no longer matches, so
    // the list is refused.
    int nkeys = (nargs - nrefs - 2) / (nrefs + 1);
    if (nkeys <= 0 || nargs != 2 + nkeys + nrefs * (nkeys + 1))
        elog(ERROR, "check_foreign_key: invalid number of arguments %d for %d references", nargs, nrefs);
    char **keys = args + 2;
    Relation rel = trigdata->tg_relation;
    tupleDesc *tupdesc = rel->rd_att;

    int ret = SPI_connect();
    if (ret < 0)
        elog(ERROR, "check_foreign_key: SPI_connect returned %d", ret);
    /* A cascaded update sets the new key, so its statements differ from the delete's. */
    bool cascade_update = action == 'c' && is_update;
    // Restrict and set-null statements read the same for a delete and an update, so both events
    // share one group.
    KeptPlanGroup &group = find_plan(FPlans, trigger, cascade_update ? "update" : "");
    if (!group.plans.empty() && (int) group.plans.size() != nrefs)
        elog(ERROR, "%s: check_foreign_key: # of plans changed in meantime", trigger->tgname);

    /* Old key values are parameters $1..$n; a cascaded update's new ones $n+1..$2n. */
    int nparams = cascade_update ? 2 * nkeys : nkeys;
    auto *kvals = static_cast<Datum *>(palloc(nparams * sizeof(Datum)));
    auto *knulls = static_cast<char *>(palloc(nparams + 1));
    auto *argtypes = static_cast<Oid *>(palloc(nparams * sizeof(Oid)));
    memset(knulls, ' ', nparams);
    knulls[nparams] = '\0';
    bool key_changed = false;
    for (int i = 0; i < nkeys; i++) {
        int fnumber = key_column(tupdesc, rel, keys[i]);
        bool isnull;
        kvals[i] = SPI_getbinval(trigtuple, tupdesc, fnumber, &isnull);
        // An old key with a null column cannot be referenced, so there is nothing to restrict or
        // change, whatever the new key is.
        if (isnull) {
            SPI_finish();
            return PointerGetDatum(rettuple);
        }
        argtypes[i] = SPI_gettypeid(tupdesc, fnumber);
        // Old and new values are compared as text, and a new null counts as a change. The loop
        // goes on after finding a difference because the remaining parameters must still be
        // filled.
        if (is_update) {
            char *oldval = SPI_getvalue(trigtuple, tupdesc, fnumber);
            if (oldval == nullptr)
                elog(ERROR, "check_foreign_key: SPI_getvalue returned %d", SPI_result);
            char *newval = SPI_getvalue(newtuple, tupdesc, fnumber);
            if (newval == nullptr || strcmp(oldval, newval) != 0)
                key_changed = true;
            if (cascade_update) {
                bool newnull;
                // With two keys the array is old1, old2, new1, new2. A new null is flagged 'n', so
                // the cascade writes null into the referencing column.
                kvals[nkeys + i] = SPI_getbinval(newtuple, tupdesc, fnumber, &newnull);
                knulls[nkeys + i] = newnull ? 'n' : ' ';
                argtypes[nkeys + i] = argtypes[i];
            }
        }
    }
    if (is_update && !key_changed) {
        SPI_finish();
        return PointerGetDatum(newtuple);
    }

    if (group.plans.empty()) {
        char **ref = args + 2 + nkeys;
        for (int r = 0; r < nrefs; r++, ref += nkeys + 1) {
            const char *refrel = quoted_relation_name(ref[0]);
            char **refcols = ref + 1;
            StringInfoData sql;
            initStringInfo(&sql);
            if (action == 'r')
                appendStringInfo(&sql, "select 1 from %s where ", refrel);
            else if (action == 'c' && !is_update)
                appendStringInfo(&sql, "delete from %s where ", refrel);
            else {
                // For two keys a cascaded update gives "update t set a = $3, b = $4 where a = $1
                // and b = $2 ", while set-null gives "a = null, b = null" and uses only the old
                // values.
                appendStringInfo(&sql, "update %s set ", refrel);
                for (int i = 0; i < nkeys; i++) {
                    const char *col = quoted_column_name(refcols[i]);
                    const char *sep = i < nkeys - 1 ? ", " : "";
                    if (action == 's')
                        appendStringInfo(&sql, "%s = null%s", col, sep);
                    else
                        appendStringInfo(&sql, "%s = $%d%s", col, nkeys + i + 1, sep);
                }
                appendStringInfoString(&sql, " where ");
            }
            append_key_condition(&sql, refcols, nkeys);
            group.plans.push_back(prepare_kept("check_foreign_key", sql.data, nparams, argtypes));
        }
    }

    // The walk starts again over the same argument groups in the same order as the preparation, so
    // plans[r] belongs to the table at ref[0].
    char **ref = args + 2 + nkeys;
    for (int r = 0; r < nrefs; r++, ref += nkeys + 1) {
        const char *refrel = ref[0];
        // Restrict needs just one row as proof; a limit of 0 lets the other actions reach every
        // referencing row.
        ret = SPI_execp(group.plans[r], kvals, knulls, action == 'r' ? 1 : 0);
        if (ret < 0)
            ereport(ERROR, (errcode(ERRCODE_TRIGGERED_ACTION_EXCEPTION), errmsg("SPI_execp returned %d", ret)));
        if (action == 'r') {
            if (SPI_processed > 0)
                ereport(ERROR, (errcode(ERRCODE_TRIGGERED_ACTION_EXCEPTION),
                                errmsg("\"%s\": tuple is referenced in \"%s\"", trigger->tgname, refrel)));
        } else
            ereport(NOTICE, (errmsg("%s: " UINT64_FORMAT " tuple(s) of %s are %s", trigger->tgname, SPI_processed, refrel,
                                    action == 's' ? "set to null" : is_update ? "updated" : "deleted")));
    }
    SPI_finish();
    return PointerGetDatum(rettuple);
}
