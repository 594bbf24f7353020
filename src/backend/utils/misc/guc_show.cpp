/*
 * The session commands on parameters: SET (with LOCAL and the transaction
 * forms), RESET, SHOW, the text of SET arguments, and the SQL-callable
 * functions behind current_setting, set_config and the settings view.
 */
#include "corvex.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "executor/tuptable.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "parser/parse_type.h"
#include "tcop/dest.h"
#include "utils/array.h"
#include "lib/stringinfo.h"
#include "nodes/execnodes.h"
#include "nodes/list.h"
#include "utils/fmgrprotos.h"
#include "utils/guc_tables.h"
#include "utils/ruleutils.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"

#include <initializer_list>

/* ---------------------------------------------------------------------
 * SET arguments
 * --------------------------------------------------------------------- */

char *flatten_set_variable_args(const char *name, List *args)
{
    // No arguments means SET TO DEFAULT. The null returned here is passed on as the value, which
    // set_config_option takes as a request for the default.
    if (args == NIL)
        return nullptr;

    /* An unknown name (a placeholder to come) gets no flags. */
    GucVariable *record = find_option(name, false, WARNING);
    int flags = record != nullptr ? record->flags : 0;

    // Only list parameters accept several arguments; for others the comma-joined text would be
    // taken as one value.
    if (!(flags & GUC_FLAG_LIST) && list_length(args) != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("SET %s takes only one argument", name)));

    StringInfoData buf;
    initStringInfo(&buf);
    ListItem *l;
    foreach (l, args) {
        Node *arg = (Node *) lfirst(l);
        // The separator goes before every item but the first, so the result has no trailing comma.
        if (l != list_head(args))
            appendStringInfoString(&buf, ", ");

        TypeName *typeName = nullptr;
        // A cast is unwrapped to its constant, and the type name is kept for the string case
        // below. What remains must be a plain constant, since expressions are not evaluated here.
        if (IsA(arg, TypeCast)) {
            auto *tc = (TypeCast *) arg;
            arg = tc->arg;
            typeName = tc->typeName;
        }
        if (!IsA(arg, A_Const))
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(arg));
        const Value *val = &((A_Const *) arg)->val;

        switch (nodeTag(val)) {
            case T_Integer:
                appendStringInfo(&buf, "%ld", (long) intVal(val));
                break;
            case T_Float:
                /* Copied as written: no rounding through a binary value. */
                appendStringInfoString(&buf, strVal(val));
                break;
            case T_String: {
                const char *str = strVal(val);
                if (typeName != nullptr) {
                    /* TIME ZONE INTERVAL '...' HOUR TO MINUTE: normalised through the interval type. */
                    Oid typoid;
                    int32 typmod;
                    typenameTypeIdAndMod(nullptr, typeName, &typoid, &typmod);
                    Assert(typoid == INTERVALOID);
                    // Reading the string through interval_in applies the field restriction carried
                    // in typmod, and interval_out then writes it in a regular form. The word
                    // INTERVAL and the quotes are put back so that the parameter's own parser can
                    // tell an interval from a zone name.
                    Datum interval = DirectFunctionCall3(interval_in, CStringGetDatum(str),
                                                         ObjectIdGetDatum(InvalidOid), Int32GetDatum(typmod));
                    char *intervalout = DatumGetCString(DirectFunctionCall1(interval_out, interval));
                    appendStringInfo(&buf, "INTERVAL '%s'", intervalout);
                } else if (flags & GUC_FLAG_QUOTE_ITEMS) {
                    // Items of such lists are later split as identifiers. Quoting protects names
                    // with capitals, spaces or commas: My Schema becomes "My Schema" in double
                    // quotes and stays one item.
                    appendStringInfoString(&buf, quote_identifier(str));
                } else {
                    appendStringInfoString(&buf, str);
                }
                break;
            }
            default:
                elog(ERROR, "unrecognized node type: %d", (int) nodeTag(val));
        }
    }
    return buf.data;
}

// Gives the value a SET clause stands for, as text. For the FROM CURRENT form it is the present
// setting, read with the permission check of GetConfigOptionByName. Null means there is no
// explicit value, as for the default and reset forms.
char *ExtractSetVariableArgs(VariableSetStmt *stmt)
{
    switch (stmt->kind) {
        case VAR_SET_VALUE:
            return flatten_set_variable_args(stmt->name, stmt->args);
        case VAR_SET_CURRENT:
            return GetConfigOptionByName(stmt->name, nullptr);
        default:
            return nullptr;
    }
}

/* The context of the current user's SET: a superuser may set superuser parameters. */
static GucContext session_set_context()
{
    return superuser() ? QXC_SUPERUSER : QXC_USER;
}

void SetQXVariable(const char *name, List *args, bool is_local)
{
    // A null argument list gives a null string here, which resets the parameter instead of setting
    // it.
    char *argstring = flatten_set_variable_args(name, args);
    (void) set_config_option(name, argstring, session_set_context(), GUC_SOURCE_SESSION,
                             is_local ? GUC_APPLY_LOCAL : GUC_APPLY_SET, true, 0);
}

/* SET TRANSACTION and SET SESSION CHARACTERISTICS: each mode item sets its parameter. */
static void set_transaction_modes(VariableSetStmt *stmt, const char *prefix, const char *what,
                                  const char *routine = __builtin_FUNCTION())
{
    // The prefix selects the target: with "" the item transaction_isolation sets the current
    // transaction's parameter, with "default_" it sets default_transaction_isolation, which later
    // transactions start from. The routine argument defaults to the caller's function name, so an
    // error is reported under that name and not this helper's.
    ListItem *l;
    foreach (l, stmt->args) {
        auto *item = (DefElem *) lfirst(l);
        const char *param;
        // The item names are matched against a fixed set, so an unexpected one raises an error
        // instead of being passed on as an arbitrary parameter name.
        if (strcmp(item->defname, "transaction_isolation") == 0)
            param = "transaction_isolation";
        else if (strcmp(item->defname, "transaction_read_only") == 0)
            param = "transaction_read_only";
        else if (strcmp(item->defname, "transaction_deferrable") == 0)
            param = "transaction_deferrable";
        else
            elog_as(routine, ERROR, "unexpected SET %s element: %s", what, item->defname);
        char *target = psprintf("%s%s", prefix, param);
        // Each mode is set separately, in list order. An error in a later item leaves it to the
        // transaction's abort to undo the earlier ones.
        SetQXVariable(target, list_make1(item->arg), stmt->is_local);
        pfree(target);
    }
}

void ExecSetVariableStmt(VariableSetStmt *stmt)
{
    // SET LOCAL lasts until the end of the transaction; a plain SET outlives it if the transaction
    // commits.
    GucAction action = stmt->is_local ? GUC_APPLY_LOCAL : GUC_APPLY_SET;

    switch (stmt->kind) {
        case VAR_SET_VALUE:
        case VAR_SET_CURRENT:
            (void) set_config_option(stmt->name, ExtractSetVariableArgs(stmt), session_set_context(),
                                     GUC_SOURCE_SESSION, action, true, 0);
            break;
        // These forms carry a fixed phrase in stmt->name rather than a parameter name, and the
        // phrase selects the handling.
        case VAR_SET_MULTI:
            if (strcmp(stmt->name, "TRANSACTION") == 0) {
                set_transaction_modes(stmt, "", "TRANSACTION");
            } else if (strcmp(stmt->name, "SESSION CHARACTERISTICS") == 0) {
                set_transaction_modes(stmt, "default_", "SESSION");
            } else if (strcmp(stmt->name, "TRANSACTION SNAPSHOT") == 0) {
                if (stmt->is_local)
                    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                    errmsg("SET LOCAL TRANSACTION SNAPSHOT is not implemented")));
                // The snapshot form has a single argument, the identifier as a string constant. It
                // imports a snapshot and sets no parameter.
                auto *con = (A_Const *) linitial(stmt->args);
                Assert(IsA(con, A_Const) && IsA(&con->val, String));
                ImportSnapshot(strVal(&con->val));
            } else {
                elog(ERROR, "unexpected SET MULTI element: %s", stmt->name);
            }
            break;
        case VAR_SET_DEFAULT:
        // RESET and SET TO DEFAULT are the same operation: a null value makes set_config_option
        // fall back to the default.
        case VAR_RESET:
            (void) set_config_option(stmt->name, nullptr, session_set_context(), GUC_SOURCE_SESSION,
                                     action, true, 0);
            break;
        case VAR_RESET_ALL:
            ResetAllOptions();
            break;
    }
}

/* ---------------------------------------------------------------------
 * Reading for SHOW and the SQL functions
 * --------------------------------------------------------------------- */

/* Parameters a user does not see in lists: hidden ones, and superuser-only ones for others. */
static bool option_not_shown(const GucVariable *record)
{
    return (record->flags & GUC_FLAG_HIDDEN) || ((record->flags & GUC_FLAG_SUPERUSER_ONLY) && !superuser());
}

// Looks up a parameter for display and returns its value as text. An unknown name and a
// superuser-only parameter asked for by anyone else both raise an error. If varname is given it
// receives the registry's spelling, which is what SHOW uses as column heading; that pointer
// belongs to the registry and must not be freed.
char *GetConfigOptionByName(const char *name, const char **varname)
{
    GucVariable *record = find_option(name, false, ERROR);
    if (record == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("unrecognized configuration parameter \"%s\"", name)));
    if ((record->flags & GUC_FLAG_SUPERUSER_ONLY) && !superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to examine \"%s\"", name)));
    if (varname != nullptr)
        *varname = record->name;
    return _ShowOption(record, true);
}

/* The unit column of the settings view for an integer parameter's flags. */
static const char *unit_name(int flags)
{
    // The memory and time units occupy separate bit fields of the flags, each masked before
    // comparing. Memory is tried first, and a parameter with neither unit gets an empty string,
    // not null.
    switch (flags & GUC_UNIT_MEMORY) {
        case GUC_UNIT_KILOBYTES:
            return "kB";
        case GUC_UNIT_BLOCKS:
        case GUC_UNIT_WAL_BLOCKS:
            return "8kB";
        default:
            break;
    }
    switch (flags & GUC_UNIT_TIME) {
        case GUC_UNIT_MILLISECONDS:
            return "ms";
        case GUC_UNIT_SECONDS:
            return "s";
        case GUC_UNIT_MINUTES:
            return "min";
        default:
            return "";
    }
}

// Fills one row of the settings view, in the column order that show_all_settings declares; the two
// must be changed together. varnum must lie between 0 and GetNumConfigOptions() - 1, as it is not
// checked here. The values are filled in even for a parameter that should not be shown, so the
// caller has to honour noshow.
void GetConfigOptionByNum(int varnum, char **values, bool *noshow)
{
    GucVariable *conf = get_guc_variables()[varnum];
    if (noshow != nullptr)
        *noshow = option_not_shown(conf);

    // Columns that do not apply to a parameter's type, such as the limits of a boolean, stay null
    // and come out as SQL nulls.
    for (int i = 0; i < NUM_QX_SETTINGS_ATTS; i++)
        values[i] = nullptr;
    values[0] = pstrdup(conf->name);
    // The false asks for the value without its unit, which this view reports in a column of its
    // own; SHOW passes true.
    values[1] = _ShowOption(conf, false);
    if (conf->vartype == QXC_INT)
        values[2] = pstrdup(unit_name(conf->flags));
    values[3] = pstrdup(config_group_names[conf->group]);
    values[4] = conf->short_desc ? pstrdup(conf->short_desc) : nullptr;
    values[5] = conf->long_desc ? pstrdup(conf->long_desc) : nullptr;
    values[6] = pstrdup(GucContext_Names[conf->context]);
    values[7] = pstrdup(config_type_names[conf->vartype]);
    values[8] = pstrdup(GucSource_Names[conf->source]);

    switch (conf->vartype) {
        case QXC_BOOL: {
            auto *lconf = reinterpret_cast<GucBoolVariable *>(conf);
            values[12] = pstrdup(lconf->boot_val ? "on" : "off");
            values[13] = pstrdup(lconf->reset_val ? "on" : "off");
            break;
        }
        case QXC_INT: {
            auto *lconf = reinterpret_cast<GucIntVariable *>(conf);
            values[9] = psprintf("%d", lconf->min);
            values[10] = psprintf("%d", lconf->max);
            values[12] = psprintf("%d", lconf->boot_val);
            values[13] = psprintf("%d", lconf->reset_val);
            break;
        }
        case QXC_REAL: {
            auto *lconf = reinterpret_cast<GucRealVariable *>(conf);
            values[9] = psprintf("%g", lconf->min);
            values[10] = psprintf("%g", lconf->max);
            values[12] = psprintf("%g", lconf->boot_val);
            values[13] = psprintf("%g", lconf->reset_val);
            break;
        }
        case QXC_STRING: {
            // Either default of a string parameter may be null, and pstrdup cannot copy a null
            // pointer, so both are tested.
            auto *lconf = reinterpret_cast<GucStringVariable *>(conf);
            values[12] = lconf->boot_val ? pstrdup(lconf->boot_val) : nullptr;
            values[13] = lconf->reset_val ? pstrdup(lconf->reset_val) : nullptr;
            break;
        }
        case QXC_ENUM: {
            auto *lconf = reinterpret_cast<GucEnumVariable *>(conf);
            // The prefix, suffix and separator make an array literal, for example {"a","b"} for
            // the options a and b, which the tuple builder can read as a text array.
            values[11] = config_enum_get_options(lconf, "{\"", "\"}", "\",\"");
            values[12] = pstrdup(config_enum_lookup_by_value(lconf, lconf->boot_val));
            values[13] = pstrdup(config_enum_lookup_by_value(lconf, lconf->reset_val));
            break;
        }
    }

    /* Where the file set it is for superusers only: paths of the server's files. */
    if (conf->source == GUC_SOURCE_FILE && superuser() && conf->sourcefile != nullptr) {
        values[14] = pstrdup(conf->sourcefile);
        values[15] = psprintf("%d", conf->sourceline);
    }
}

/* ---------------------------------------------------------------------
 * SHOW
 * --------------------------------------------------------------------- */

static TupleDesc text_columns_desc(std::initializer_list<const char *> names)
{
    TupleDesc tupdesc = CreateTemplateTupleDesc((int) names.size(), false);
    int16 attno = 1;
    for (const char *n : names)
        TupleDescInitEntry(tupdesc, attno++, n, TEXTOID, -1, 0);
    return tupdesc;
}

// Describes the result of SHOW before it runs. The columns must match what ShowAllGUCConfig and
// ShowGUCConfigOption send, so a change to either belongs here too. For a single parameter the
// lookup also raises the errors for an unknown name or a missing permission at this early point.
TupleDesc GetQXVariableResultDesc(const char *name)
{
    if (guc_name_compare(name, "all") == 0)
        return text_columns_desc({"name", "setting", "description"});
    const char *varname;
    (void) GetConfigOptionByName(name, &varname);
    return text_columns_desc({varname});
}

void GetQXVariable(const char *name, DestReceiver *dest)
{
    if (guc_name_compare(name, "all") == 0)
        ShowAllGUCConfig(dest);
    else
        ShowGUCConfigOption(name, dest);
}

// Sends a single row with a single text column, headed by the registry's spelling of the name even
// if the user typed it in another case.
void ShowGUCConfigOption(const char *name, DestReceiver *dest)
{
    const char *varname;
    char *value = GetConfigOptionByName(name, &varname);
    TupleDesc tupdesc = text_columns_desc({varname});
    RowOutputState *tstate = begin_tup_output_tupdesc(dest, tupdesc);
    Datum values[1] = {PointerGetDatum(cstring_to_text(value))};
    bool isnull[1] = {false};
    do_tup_output(tstate, values, isnull);
    end_tup_output(tstate);
}

void ShowAllGUCConfig(DestReceiver *dest)
{
    TupleDesc tupdesc = text_columns_desc({"name", "setting", "description"});
    RowOutputState *tstate = begin_tup_output_tupdesc(dest, tupdesc);
    GucVariable **vars = get_guc_variables();
    for (int i = 0; i < GetNumConfigOptions(); i++) {
        GucVariable *conf = vars[i];
        // Parameters the user may not see are left out silently, whereas asking for a
        // superuser-only one by name raises an error.
        if (option_not_shown(conf))
            continue;
        char *setting = _ShowOption(conf, true);
        Datum values[3] = {PointerGetDatum(cstring_to_text(conf->name)),
                           setting ? PointerGetDatum(cstring_to_text(setting)) : 0,
                           conf->short_desc ? PointerGetDatum(cstring_to_text(conf->short_desc)) : 0};
        // A missing setting or description is marked null here; the 0 stored in its Datum above is
        // only a filler.
        bool isnull[3] = {false, setting == nullptr, conf->short_desc == nullptr};
        do_tup_output(tstate, values, isnull);
    }
    end_tup_output(tstate);
}

/* ---------------------------------------------------------------------
 * SQL-callable functions
 * --------------------------------------------------------------------- */

Datum show_config_by_name(QX_FUNCTION_ARGS)
{
    char *varname = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(0)));
    return PointerGetDatum(cstring_to_text(GetConfigOptionByName(varname, nullptr)));
}

// The function form of SET. A null name is an error, a null value resets the parameter, and a null
// third argument counts as false, giving a session-wide change.
Datum set_config_by_name(QX_FUNCTION_ARGS)
{
    if (QX_ARGISNULL(0))
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("SET requires parameter name")));
    char *name = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(0)));
    char *value = QX_ARGISNULL(1) ? nullptr : text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(1)));
    bool is_local = QX_ARGISNULL(2) ? false : QX_GETARG_BOOL(2);

    (void) set_config_option(name, value, session_set_context(), GUC_SOURCE_SESSION,
                             is_local ? GUC_APPLY_LOCAL : GUC_APPLY_SET, true, 0);
    // The value is read back instead of echoing the argument, so the caller sees the setting as it
    // is displayed after any normalisation, or the default after a reset.
    return PointerGetDatum(cstring_to_text(GetConfigOptionByName(name, nullptr)));
}

// Returns the settings one row per call. The first call, recognised by the empty extra pointer,
// prepares the state; each later call resumes at the counter kept there.
Datum show_all_settings(QX_FUNCTION_ARGS)
{
    MultiCallState *funcctx;
    if (fcinfo->function->extra == nullptr) {
        funcctx = init_MultiFuncCall(fcinfo);
        // The row description must survive from call to call, so it is built in the multi-call
        // context. The previous context is restored before the per-row work, keeping row data out
        // of the long-lived memory.
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        TupleDesc tupdesc = CreateTemplateTupleDesc(NUM_QX_SETTINGS_ATTS, false);
        static const struct {
            const char *name;
            Oid type;
        } columns[NUM_QX_SETTINGS_ATTS] = {
            {"name", TEXTOID},     {"setting", TEXTOID},       {"unit", TEXTOID},       {"category", TEXTOID},
            {"short_desc", TEXTOID}, {"extra_desc", TEXTOID},  {"context", TEXTOID},    {"vartype", TEXTOID},
            {"source", TEXTOID},   {"min_val", TEXTOID},       {"max_val", TEXTOID},    {"enumvals", TEXTARRAYOID},
            {"boot_val", TEXTOID}, {"reset_val", TEXTOID},     {"sourcefile", TEXTOID}, {"sourceline", INT4OID},
        };
        for (int i = 0; i < NUM_QX_SETTINGS_ATTS; i++)
            TupleDescInitEntry(tupdesc, (int16) (i + 1), columns[i].name, columns[i].type, -1, 0);
        // Row values are produced as C strings, and this metadata lets BuildTupleFromCStrings
        // convert each one to its column type, such as "42" to the int4 of sourceline.
        funcctx->input_meta = TupleDescGetAttInMetadata(BlessTupleDesc(tupdesc));
        funcctx->tuple_desc = tupdesc;
        funcctx->max_calls = (uint32) GetNumConfigOptions();
        MemoryContextSwitchTo(old);
    }
    funcctx = per_MultiFuncCall(fcinfo);
    auto *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->result_info);

    while (funcctx->call_count < funcctx->max_calls) {
        char *values[NUM_QX_SETTINGS_ATTS];
        bool noshow;
        GetConfigOptionByNum((int) funcctx->call_count, values, &noshow);
        // The counter moves on before the visibility test. Otherwise a hidden parameter would be
        // fetched again forever. With parameters 5 and 6 hidden, the call that starts at 5 passes
        // over both and returns row 7.
        funcctx->call_count++;
        if (noshow)
            continue;
        HeapTuple tuple = BuildTupleFromCStrings(static_cast<ColumnInputMetadata *>(funcctx->input_meta), values);
        rsi->isDone = ExprMultipleResult;
        return PointerGetDatum(tuple->t_data);
    }
    end_MultiFuncCall(fcinfo, funcctx);
    // ExprEndResult tells the executor that the set is finished; the null returned with it is not
    // a row.
    rsi->isDone = ExprEndResult;
    QX_RETURN_NULL();
}
