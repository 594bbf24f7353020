// History keeping by a row trigger: each row carries a validity interval
// in two abstime columns; an UPDATE or DELETE of a current row inserts a
// copy of the old version closed at the current time, and the new version
// of an updated row starts at that time. Optionally three text columns
// record who inserted, updated and deleted. History keeping can be switched
// off per table for the current backend.
#include "corvex.h"

#include "access/htup.h"
#include "catalog/qx_oids.h"
#include "commands/trigger.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "spi_trigger.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/nabstime.h"
#include "utils/rel.h"
#include "utils/ruleutils.h"
#include "utils/varlena.h"

#include <cstring>
#include <strings.h>

// The trigger function runs before a row change and returns the row the executor should go on
// with: unchanged, a modified copy, or null to skip the change. It consults OffList first, which
// set_timelapse edits and get_timelapse reads, so a listed table bypasses even the argument
// checks. Inserts get missing times filled in, while updates and deletes of a current row write a
// history row through SPI, using an insert plan kept in Plans. OffList and Plans are ordinary
// process memory: they last as long as the backend, and a rollback does not undo changes to them.
QX_MODULE_MAGIC;

using namespace spi_trigger;

namespace {

constexpr AbsoluteTime END_OF_TIME = ABSTIME_POS_INFINITY;
// Doubles as the boundary in the argument list: indexes below it are time columns, those from it
// on are user columns. Three or four arguments are rejected.
constexpr int MinAttrNum = 2;
constexpr int MaxAttrNum = 5;
// The order is that of the trigger's arguments, since these values index both args and attnum.
enum { a_time_on = 0, a_time_off, a_ins_user, a_upd_user, a_del_user };

std::unordered_map<std::string, KeptPlanGroup> Plans;

/*
 * Tables whose history keeping is off in this backend, lower-cased. Names
 * are compared without regard to case by the trigger and by the switch
 * alike, so that a table switched off can always be read back and switched
 * on again by the name it was switched off with.
 */
std::vector<std::string> OffList;

// Matches on the bare table name, without a schema, so tables of the same name in different
// schemas share one entry. Returns end() when the name is not listed.
std::vector<std::string>::iterator find_off(const char *relname)
{
    for (auto it = OffList.begin(); it != OffList.end(); ++it)
        if (strcasecmp(it->c_str(), relname) == 0)
            return it;
    return OffList.end();
}

} // namespace

QX_FUNCTION_INFO_V1(timelapse);
extern "C" Datum timelapse(QX_FUNCTION_ARGS)
{
    TriggerCallData *trigdata = checked_trigger_call(fcinfo, "timelapse: ", NEED_ROW | NEED_BEFORE);
    uint32 op = trigdata->tg_event & TRIGGER_EVENT_OPMASK;
    bool is_insert = op == TRIGGER_EVENT_INSERT;
    bool is_update = op == TRIGGER_EVENT_UPDATE;
    HeapTuple trigtuple = trigdata->tg_trigtuple;
    // For an update tg_trigtuple is the old row and tg_newtuple the new one; for an insert or
    // delete the only row is tg_trigtuple.
    HeapTuple newtuple = is_update ? trigdata->tg_newtuple : nullptr;

    Relation rel = trigdata->tg_relation;
    char *relname = SPI_getrelname(rel);
    if (find_off(relname) != OffList.end())
        return PointerGetDatum(is_update ? newtuple : trigtuple);

    TriggerEntry *trigger = trigdata->tg_trigger;
    int nargs = trigger->tgnargs;
    if (nargs != MinAttrNum && nargs != MaxAttrNum)
        elog(ERROR, "timelapse (%s): invalid (!= %d or %d) number of arguments %d", relname, MinAttrNum, MaxAttrNum,
             nargs);
    char **args = trigger->tgargs;
    tupleDesc *tupdesc = rel->rd_att;
    int natts = tupdesc->natts;
    int attnum[MaxAttrNum];
    for (int i = 0; i < nargs; i++) {
        // Attribute numbers start at 1, so zero or less means an unknown name or a system column.
        // Arrays over the columns are therefore indexed with attnum - 1 further down.
        attnum[i] = SPI_fnumber(tupdesc, args[i]);
        if (attnum[i] <= 0)
            elog(ERROR, "timelapse (%s): there is no attribute %s", relname, args[i]);
        Oid type = SPI_gettypeid(tupdesc, attnum[i]);
        if (i < MinAttrNum && type != ABSTIMEOID)
            elog(ERROR, "timelapse (%s): attribute %s must be of abstime type", relname, args[i]);
        if (i >= MinAttrNum && type != TEXTOID)
            elog(ERROR, "timelapse (%s): attribute %s must be of text type", relname, args[i]);
    }
    Datum user = PointerGetDatum(cstring_to_text(GetUserNameFromId(GetUserId())));

    if (is_insert) {
        bool isnull;
        Datum on = SPI_getbinval(trigtuple, tupdesc, attnum[a_time_on], &isnull);
        int chattrs[MaxAttrNum];
        Datum newvals[MaxAttrNum];
        char newnulls[MaxAttrNum];
        int chnattrs = 0;
        // A missing start becomes the current time. It is also kept in on, because the checks on
        // the end time below must see the value that will be stored.
        if (isnull) {
            on = Int32GetDatum(GetCurrentAbsoluteTime());
            chattrs[chnattrs] = attnum[a_time_on];
            newvals[chnattrs] = on;
            newnulls[chnattrs++] = ' ';
        }
        Datum off = SPI_getbinval(trigtuple, tupdesc, attnum[a_time_off], &isnull);
        // A missing end means the row is current. With the clock at 500, a row without times
        // becomes 500 to infinity; a row giving only an end of 400 fails, since 500 is greater
        // than 400. Equal times are accepted.
        if (isnull) {
            if (DatumGetInt32(on) >= END_OF_TIME)
                elog(ERROR, "timelapse (%s): %s is infinity", relname, args[a_time_on]);
            chattrs[chnattrs] = attnum[a_time_off];
            newvals[chnattrs] = Int32GetDatum(END_OF_TIME);
            newnulls[chnattrs++] = ' ';
        } else if (DatumGetInt32(on) > DatumGetInt32(off))
            elog(ERROR, "timelapse (%s): %s gt %s", relname, args[a_time_on], args[a_time_off]);
        // A row that brings both times is stored as given, user columns included. This lets the
        // history copy inserted further down pass unchanged if this trigger also fires on inserts.
        if (chnattrs == 0)
            return PointerGetDatum(trigtuple);
        if (nargs == MaxAttrNum) {
            // Entries flagged 'n' need no value, so their newvals slots stay unset. Two times and
            // three users at most fill the arrays exactly.
            chattrs[chnattrs] = attnum[a_upd_user];
            newnulls[chnattrs++] = 'n';
            chattrs[chnattrs] = attnum[a_del_user];
            newnulls[chnattrs++] = 'n';
            chattrs[chnattrs] = attnum[a_ins_user];
            newvals[chnattrs] = user;
            newnulls[chnattrs++] = ' ';
        }
        HeapTuple rettuple = SPI_modifytuple(rel, trigtuple, chnattrs, chattrs, newvals, newnulls);
        if (rettuple == nullptr)
            elog(ERROR, "timelapse (%s): %d returned by SPI_modifytuple", relname, SPI_result);
        return PointerGetDatum(rettuple);
    }

    bool isnull;
    Datum oldon = SPI_getbinval(trigtuple, tupdesc, attnum[a_time_on], &isnull);
    if (isnull)
        elog(ERROR, "timelapse (%s): %s must be NOT NULL", relname, args[a_time_on]);
    Datum oldoff = SPI_getbinval(trigtuple, tupdesc, attnum[a_time_off], &isnull);
    if (isnull)
        elog(ERROR, "timelapse (%s): %s must be NOT NULL", relname, args[a_time_off]);
    if (is_update) {
        Datum newon = SPI_getbinval(newtuple, tupdesc, attnum[a_time_on], &isnull);
        if (isnull)
            elog(ERROR, "timelapse (%s): %s must be NOT NULL", relname, args[a_time_on]);
        Datum newoff = SPI_getbinval(newtuple, tupdesc, attnum[a_time_off], &isnull);
        if (isnull)
            elog(ERROR, "timelapse (%s): %s must be NOT NULL", relname, args[a_time_off]);
        // This comes before the test for a history version, so changing the times of a closed row
        // raises an error, while changing its other columns is silently skipped.
        if (DatumGetInt32(oldon) != DatumGetInt32(newon) || DatumGetInt32(oldoff) != DatumGetInt32(newoff))
            elog(ERROR, "timelapse (%s): you cannot change %s and/or %s columns (use set_timelapse)", relname,
                 args[a_time_on], args[a_time_off]);
    }
    /* A history version stays as it is: the statement skips it. */
    if (DatumGetInt32(oldoff) != END_OF_TIME)
        return PointerGetDatum(nullptr);

    // Read once and used for both rows, so the versions meet without gap or overlap. A row valid
    // from 100 and updated at 200 leaves a copy 100 to 200 and a current row 200 to infinity.
    AbsoluteTime now = GetCurrentAbsoluteTime();
    int ret = SPI_connect();
    if (ret < 0)
        elog(ERROR, "timelapse (%s): SPI_connect returned %d", relname, ret);

    /* The copy of the old version, closed now. */
    auto *cvals = static_cast<Datum *>(palloc(natts * sizeof(Datum)));
    auto *cnulls = static_cast<char *>(palloc(natts + 1));
    for (int i = 0; i < natts; i++) {
        cvals[i] = SPI_getbinval(trigtuple, tupdesc, i + 1, &isnull);
        cnulls[i] = isnull ? 'n' : ' ';
    }
    cnulls[natts] = '\0';
    cvals[attnum[a_time_off] - 1] = Int32GetDatum(now);
    // Only a delete stamps the copy. On an update the copy keeps its user columns, and the updater
    // is recorded in the new version instead.
    if (!is_update && nargs == MaxAttrNum) {
        cvals[attnum[a_del_user] - 1] = user;
        cnulls[attnum[a_del_user] - 1] = ' ';
    }

    /* The insert depends on the table's columns as well as on the trigger. */
    KeptPlanGroup &group = find_plan(Plans, trigger, std::to_string(natts).c_str());
    // Prepared on first use only. SPI_keepplan is needed because an ordinary SPI plan is gone
    // after SPI_finish, while this one is run again by later calls.
    if (group.plans.empty()) {
        auto *ctypes = static_cast<Oid *>(palloc(natts * sizeof(Oid)));
        StringInfoData sql;
        initStringInfo(&sql);
        appendStringInfo(&sql, "INSERT INTO %s VALUES (", quote_qualified_identifier(SPI_getnspname(rel), relname));
        bool first = true;
        for (int i = 1; i <= natts; i++) {
            ctypes[i - 1] = SPI_gettypeid(tupdesc, i);
            // Dropped columns take no value in the list, but parameters keep their column numbers
            // so that they line up with cvals. With the second of three columns dropped, the list
            // reads $1,$3.
            if (!tupdesc->attrs[i - 1]->attisdropped) {
                appendStringInfo(&sql, "%c$%d", first ? ' ' : ',', i);
                first = false;
            }
        }
        appendStringInfoChar(&sql, ')');
        elog(DEBUG4, "timelapse (%s) update: sql: %s", relname, sql.data);
        SpiPlanPtr plan = SPI_prepare(sql.data, natts, ctypes);
        if (plan == nullptr)
            elog(ERROR, "timelapse (%s): SPI_prepare returned %d", relname, SPI_result);
        if (SPI_keepplan(plan))
            elog(ERROR, "timelapse (%s): SPI_keepplan failed", relname);
        group.plans.push_back(plan);
    }
    ret = SPI_execp(group.plans[0], cvals, cnulls, 0);
    if (ret < 0)
        elog(ERROR, "timelapse (%s): SPI_execp returned %d", relname, ret);

    // For a delete the old row is returned as it is: any non-null result lets the delete proceed,
    // and null would cancel it.
    HeapTuple rettuple = trigtuple;
    if (is_update) {
        int chattrs[MaxAttrNum];
        Datum newvals[MaxAttrNum];
        char newnulls[MaxAttrNum];
        int chnattrs = 0;
        chattrs[chnattrs] = attnum[a_time_on];
        newvals[chnattrs] = Int32GetDatum(now);
        newnulls[chnattrs++] = ' ';
        chattrs[chnattrs] = attnum[a_time_off];
        newvals[chnattrs] = Int32GetDatum(END_OF_TIME);
        newnulls[chnattrs++] = ' ';
        // The new version names only its updater; inserter and deleter are cleared, and the
        // inserter remains readable in the history copy.
        if (nargs == MaxAttrNum) {
            chattrs[chnattrs] = attnum[a_upd_user];
            newvals[chnattrs] = user;
            newnulls[chnattrs++] = ' ';
            chattrs[chnattrs] = attnum[a_del_user];
            newnulls[chnattrs++] = 'n';
            chattrs[chnattrs] = attnum[a_ins_user];
            newnulls[chnattrs++] = 'n';
        }
        rettuple = SPI_modifytuple(rel, newtuple, chnattrs, chattrs, newvals, newnulls);
        if (rettuple == nullptr)
            elog(ERROR, "timelapse (%s): %d returned by SPI_modifytuple", relname, SPI_result);
    }
    SPI_finish();
    return PointerGetDatum(rettuple);
}

QX_FUNCTION_INFO_V1(set_timelapse);
// Returns the state before the call, 1 for on and 0 for off. Switching a table off twice gives 1,
// then 0; switching it on again gives 0 and removes the entry. Any nonzero argument means on.
extern "C" Datum set_timelapse(QX_FUNCTION_ARGS)
{
    char *relname = DatumGetCString(DirectFunctionCall1(nameout, QX_GETARG_DATUM(0)));
    int32 on = QX_GETARG_INT32(1);
    auto it = find_off(relname);
    if (it != OffList.end()) {
        if (on != 0)
            OffList.erase(it);
        QX_RETURN_INT32(0);
    }
    if (on == 0) {
        // The cast keeps bytes above 127 from reaching tolower as negative values, which it does
        // not accept.
        for (char *p = relname; *p; p++)
            *p = (char) tolower((unsigned char) *p);
        OffList.emplace_back(relname);
    }
    QX_RETURN_INT32(1);
}

QX_FUNCTION_INFO_V1(get_timelapse);
extern "C" Datum get_timelapse(QX_FUNCTION_ARGS)
{
    char *relname = DatumGetCString(DirectFunctionCall1(nameout, QX_GETARG_DATUM(0)));
    // Reports 1 for any name not in the list, without checking that such a table exists or has the
    // trigger.
    QX_RETURN_INT32(find_off(relname) != OffList.end() ? 0 : 1);
}
