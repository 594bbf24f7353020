/*
 * The older text-search interface kept over the server's own: functions by
 * name, or with a remembered current dictionary, parser or configuration,
 * which call the server's functions with the same call frame; the old
 * trigger and rewrite aggregate; and the retired entry points, which fail.
 */
#include "corvex.h"

#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "commands/trigger.h"
#include "executor/nodeAgg.h"
#include "fmgr.h"
#include "tsearch/ts_cache.h"
#include "tsearch/ts_type.h"
#include "tsearch/ts_utils.h"
#include "utils/array.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/regproc.h"
#include "utils/syscache.h"
#include "utils/varlena.h"
#include "varatt.h"

// Runs the older text-search calls on the server's own functions. Most entry points only alter the
// call frame, putting a remembered id before the arguments or turning a name into an OID, and then
// run the server's function on that frame. The dictionary and parser chosen by one call stay in
// two variables for later calls, while the configuration lives in the default_text_search_config
// setting, which the trigger reads back. The rewrite aggregate folds its rows into one query held
// in the aggregate's memory context.
QX_MODULE_MAGIC;

namespace {

/* The backend's current dictionary and parser; 0 until set. */
Oid current_dictionary_id = InvalidOid;
// Both ids last until they are set again or the backend ends. The parser falls back to a default
// on first use; the dictionary has no fallback, so using it unset is an error.
Oid current_parser_id = InvalidOid;

Oid current_parser()
{
    // The result is stored, so later calls reuse it. When the lookup raises an error nothing is
    // stored, and the next call tries again.
    if (!OidIsValid(current_parser_id))
        current_parser_id = get_ts_parser_oid(stringToQualifiedNameList("qx_catalog.default"), false);
    return current_parser_id;
}

/*
 * Calls fn with id as the first argument, the frame's own arguments one
 * place up, then puts the frame back as it came: the executor fills the
 * frame's arguments itself (a set function's only once for all its calls)
 * and counts on their number.
 */
Datum call_with_first_argument(FunctionCallFrame *fcinfo, Oid id, QxFunction fn)
{
    // The values come back from the places they were moved to, not from a saved copy. With
    // arguments (a, b) the call sees (id, a, b) and a count of 3; afterwards the count is 2 and a
    // and b are back in places 0 and 1.
    struct FrameRestore {
        FunctionCallFrame *frame;
        ~FrameRestore()
        {
            frame->arg_count--;
            for (int i = 0; i < frame->arg_count; i++) {
                frame->args[i] = frame->args[i + 1];
                frame->arg_nulls[i] = frame->arg_nulls[i + 1];
            }
        }
    };
    // Runs from the top down so that each value is moved before its place is overwritten. The
    // frame needs room for one argument more than it came with.
    for (int i = fcinfo->arg_count; i > 0; i--) {
        fcinfo->args[i] = fcinfo->args[i - 1];
        fcinfo->arg_nulls[i] = fcinfo->arg_nulls[i - 1];
    }
    fcinfo->args[0] = ObjectIdGetDatum(id);
    fcinfo->arg_nulls[0] = false;
    fcinfo->arg_count++;
    // Made only after the count was raised, because its destructor begins by lowering it.
    FrameRestore restore{fcinfo};
    return fn(fcinfo);
}

/*
 * Calls fn with the frame's first argument, a name, replaced by the OID
 * that the input function (regconfigin, regdictionaryin) gives it; the
 * name is put back afterwards.
 */
Datum call_with_name_resolved(FunctionCallFrame *fcinfo, QxFunction input, QxFunction fn)
{
    struct ArgumentRestore {
        FunctionCallFrame *frame;
        Datum name;
        ~ArgumentRestore() { frame->args[0] = name; }
    };
    char *name = text_to_cstring(DatumGetTextPP(fcinfo->args[0]));
    Oid id = DatumGetObjectId(DirectFunctionCall1(input, CStringGetDatum(name)));
    pfree(name);
    // Saves the name before the next line overwrites it. A name that fails to resolve raises its
    // error above, while the frame is still unchanged.
    ArgumentRestore restore{fcinfo, fcinfo->args[0]};
    fcinfo->args[0] = ObjectIdGetDatum(id);
    return fn(fcinfo);
}

void set_current_config(const char *name)
{
    SetConfigOption("default_text_search_config", name, QXC_USER, GUC_SOURCE_SESSION);
}

/* The trigger record's arguments, swapped for the call and put back however it ends. */
struct TriggerArgumentsSwap {
    TriggerEntry *trigger;
    int16 saved_nargs;
    char **saved_args;
    ~TriggerArgumentsSwap()
    {
        trigger->tgnargs = saved_nargs;
        trigger->tgargs = saved_args;
    }
};

void retired(FunctionCallFrame *fcinfo)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("function %s is no longer supported", format_procedure(fcinfo->function->function_oid)),
                    errhint("Switch to new tsearch functionality.")));
}

} // namespace

/* ---- dictionaries ---- */

QX_FUNCTION_INFO_V1(tsa_lexize_byname)
{
    return call_with_name_resolved(fcinfo, regdictionaryin, ts_lexize);
}

QX_FUNCTION_INFO_V1(tsa_lexize_bycurrent)
{
    if (!OidIsValid(current_dictionary_id))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("no current dictionary"),
                        errhint("Execute SELECT set_curdict(...).")));
    return call_with_first_argument(fcinfo, current_dictionary_id, ts_lexize);
}

QX_FUNCTION_INFO_V1(tsa_set_curdict)
{
    Oid dict_oid = QX_GETARG_OID(0);
    // Checked before the assignment, so an unknown OID raises an error and leaves the earlier
    // dictionary current.
    if (!SearchSysCacheExists1(TSDICT_BY_OID, ObjectIdGetDatum(dict_oid)))
        elog(ERROR, "cache lookup failed for text search dictionary %u", dict_oid);
    current_dictionary_id = dict_oid;
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(tsa_set_curdict_byname)
{
    char *name = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(0)));
    current_dictionary_id = get_ts_dict_oid(stringToQualifiedNameList(name), false);
    pfree(name);
    QX_RETURN_VOID();
}

/* ---- parsers ---- */

QX_FUNCTION_INFO_V1(tsa_token_type_current)
{
    return call_with_first_argument(fcinfo, current_parser(), ts_token_type_byid);
}

QX_FUNCTION_INFO_V1(tsa_set_curprs)
{
    Oid parser_oid = QX_GETARG_OID(0);
    if (!SearchSysCacheExists1(TSPARSER_BY_OID, ObjectIdGetDatum(parser_oid)))
        elog(ERROR, "cache lookup failed for text search parser %u", parser_oid);
    current_parser_id = parser_oid;
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(tsa_set_curprs_byname)
{
    char *name = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(0)));
    current_parser_id = get_ts_parser_oid(stringToQualifiedNameList(name), false);
    pfree(name);
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(tsa_parse_current)
{
    // A set function comes through here again for its further rows. Because the frame was put
    // back, the next call shifts the original arguments and does not add a second id.
    return call_with_first_argument(fcinfo, current_parser(), ts_parse_byid);
}

/* ---- configurations ---- */

QX_FUNCTION_INFO_V1(tsa_set_curcfg)
{
    // The setting holds a name, so the OID is first turned into one.
    char *name = DatumGetCString(DirectFunctionCall1(regconfigout, QX_GETARG_DATUM(0)));
    set_current_config(name);
    pfree(name);
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(tsa_set_curcfg_byname)
{
    char *name = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(0)));
    set_current_config(name);
    pfree(name);
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(tsa_to_tsvector_name)
{
    return call_with_name_resolved(fcinfo, regconfigin, to_tsvector_byid);
}

QX_FUNCTION_INFO_V1(tsa_to_tsquery_name)
{
    return call_with_name_resolved(fcinfo, regconfigin, to_tsquery_byid);
}

QX_FUNCTION_INFO_V1(tsa_plainto_tsquery_name)
{
    return call_with_name_resolved(fcinfo, regconfigin, plainto_tsquery_byid);
}

QX_FUNCTION_INFO_V1(tsa_headline_byname)
{
    // The count is the caller's, since swapping the name for an OID does not change it: three
    // arguments go to ts_headline_byid, and a fourth, the options, selects ts_headline_byid_opt.
    return call_with_name_resolved(fcinfo, regconfigin, QX_NARGS() > 3 ? ts_headline_byid_opt : ts_headline_byid);
}

/* ---- the trigger: the server's, with the current configuration ---- */

QX_FUNCTION_INFO_V1(tsa_tscompat)
{
    if (!CALLED_AS_TRIGGER(fcinfo))
        elog(ERROR, "tsvector_update_trigger: not fired by trigger manager");
    auto *trigdata = reinterpret_cast<TriggerCallData *>(fcinfo->call_context);
    TriggerEntry *trigger = trigdata->tg_trigger;
    if (trigger->tgnargs < 2)
        elog(ERROR, "TSearch: format tscompat(tsvector_field, text_field1,...)");

    /* The tsvector column, the configuration in force now, then the text columns. */
    int n = trigger->tgnargs;
    // One place more than the trigger has, for the configuration: (vec, title, body) with n = 3
    // becomes (vec, config, title, body). Only the array is new; the column names are still the
    // trigger's own strings.
    auto **args = static_cast<char **>(palloc(sizeof(char *) * (Size) (n + 1)));
    char *config = GetConfigOptionByName("default_text_search_config", nullptr);
    args[0] = trigger->tgargs[0];
    args[1] = config;
    for (int i = 1; i < n; i++)
        args[i + 1] = trigger->tgargs[i];
    Datum result;
    {
        // The inner block ends the swap before args is freed below, so the trigger record is not
        // left pointing at released memory.
        TriggerArgumentsSwap swap{trigger, trigger->tgnargs, trigger->tgargs};
        trigger->tgnargs = (int16) (n + 1);
        trigger->tgargs = args;
        result = tsvector_update_trigger_byid(fcinfo);
    }
    pfree(config);
    pfree(args);
    return result;
}

/* ---- the rewrite aggregate over rows of {query, target, substitute} ---- */

QX_FUNCTION_INFO_V1(tsa_rewrite_accum)
{
    // Each row rewrites the query built so far; the row's own first element serves only as the
    // start while there is none. Rows {a, a, b} and {a, b, c} start from a, turn it into b, then
    // turn b into c.
    MemoryContext aggcontext;
    if (AggCheckCallContext(fcinfo, &aggcontext) == 0)
        elog(ERROR, "tsa_rewrite_accum called in non-aggregate context");

    TSQuery acc;
    if (QX_ARGISNULL(0)) {
        // The state must outlive this call, so it is created in the aggregate's context and not in
        // the current one.
        MemoryContext oldcontext = MemoryContextSwitchTo(aggcontext);
        acc = tsquery_empty();
        MemoryContextSwitchTo(oldcontext);
    } else {
        acc = reinterpret_cast<TSQuery>(DatumGetPointer(QX_GETARG_DATUM(0)));
    }
    if (QX_ARGISNULL(1))
        QX_RETURN_POINTER(acc);

    auto *qa = reinterpret_cast<ArrayValue *>(qx_detoast_datum_copy(reinterpret_cast<varlena *>(DatumGetPointer(QX_GETARG_DATUM(1)))));
    if (ARR_NDIM(qa) != 1)
        elog(ERROR, "array must be one-dimensional, not %d dimensions", ARR_NDIM(qa));
    if (ArrayGetNItems(ARR_NDIM(qa), ARR_DIMS(qa)) != 3)
        elog(ERROR, "array must have three elements");
    if (ARR_ELEMTYPE(qa) != TSQUERYOID)
        elog(ERROR, "array must contain tsquery elements");
    Datum *elems;
    bool *nulls;
    int nelems;
    // The elements are variable-length and passed by reference, so elems points into the copy qa;
    // freeing elems later releases only the array of pointers.
    deconstruct_array(qa, TSQUERYOID, -1, false, 'i', &elems, &nulls, &nelems);
    for (int i = 0; i < nelems; i++)
        if (nulls[i])
            elog(ERROR, "array must not contain nulls");

    TSQuery q = DatumGetTSQuery(elems[0]);
    if (q->size == 0) {
        pfree(elems);
        QX_RETURN_POINTER(acc);
    }
    QTNode *acctree;
    if (acc->size == 0) {
        // A state of size 0 that is longer than the bare header is returned as it stands;
        // otherwise the starting query comes from this row.
        if (VARSIZE(acc) > HDRSIZETQ) {
            pfree(elems);
            QX_RETURN_POINTER(acc);
        }
        acctree = tsquery_canonical_tree(q);
    } else {
        acctree = tsquery_canonical_tree(acc);
    }

    TSQuery target = DatumGetTSQuery(elems[1]);
    // Without a target nothing can be replaced. A state that is still empty stays so, and this
    // row's query is not kept.
    if (target->size == 0) {
        QTNFree(acctree);
        pfree(elems);
        QX_RETURN_POINTER(acc);
    }
    QTNode *qex = tsquery_canonical_tree(target);
    TSQuery substitute = DatumGetTSQuery(elems[2]);
    QTNode *subs = substitute->size > 0 ? QT2QTN(GETQUERY(substitute), GETOPERAND(substitute)) : nullptr;

    bool isfind = false;
    acctree = findsubquery(acctree, qex, subs, &isfind);
    // The second test keeps the starting query even when the target is not in it: a first row {a,
    // b, c} leaves a as the state. Later rows without a match keep the old state, and their tree
    // is freed below.
    if (isfind || acc->size == 0) {
        MemoryContext oldcontext = MemoryContextSwitchTo(aggcontext);
        acc = tsquery_from_tree(acctree);
        acctree = nullptr;
        MemoryContextSwitchTo(oldcontext);
    }
    pfree(elems);
    QTNFree(qex);
    QTNFree(subs);
    QTNFree(acctree);
    QX_RETURN_POINTER(acc);
}

QX_FUNCTION_INFO_V1(tsa_rewrite_finish)
{
    // With no state the result is an empty query, not null.
    if (QX_ARGISNULL(0))
        QX_RETURN_POINTER(tsquery_empty());
    auto *acc = reinterpret_cast<TSQuery>(DatumGetPointer(QX_GETARG_DATUM(0)));
    if (acc->size == 0)
        QX_RETURN_POINTER(tsquery_empty());
    // The result is copied into the current context, because the state belongs to the aggregate's.
    // VARSIZE counts the header, so the whole value is copied.
    auto *rewrited = static_cast<TSQuery>(palloc(VARSIZE(acc)));
    memcpy(rewrited, acc, VARSIZE(acc));
    QX_RETURN_POINTER(rewrited);
}

/* ---- retired entry points ---- */

#define RETIRED_ENTRY(name)    \
    QX_FUNCTION_INFO_V1(name)  \
    {                          \
        retired(fcinfo);       \
        QX_RETURN_VOID();      \
    }

// Each line defines a callable function, so an old SQL definition still finds its symbol and gets
// the error with its hint.
RETIRED_ENTRY(tsa_dex_init)
RETIRED_ENTRY(tsa_dex_lexize)
RETIRED_ENTRY(tsa_snb_en_init)
RETIRED_ENTRY(tsa_snb_lexize)
RETIRED_ENTRY(tsa_snb_ru_init_koi8)
RETIRED_ENTRY(tsa_snb_ru_init_utf8)
RETIRED_ENTRY(tsa_snb_ru_init)
RETIRED_ENTRY(tsa_spell_init)
RETIRED_ENTRY(tsa_spell_lexize)
RETIRED_ENTRY(tsa_syn_init)
RETIRED_ENTRY(tsa_syn_lexize)
RETIRED_ENTRY(tsa_thesaurus_init)
RETIRED_ENTRY(tsa_thesaurus_lexize)
RETIRED_ENTRY(tsa_prsd_start)
RETIRED_ENTRY(tsa_prsd_getlexeme)
RETIRED_ENTRY(tsa_prsd_end)
RETIRED_ENTRY(tsa_prsd_lextype)
RETIRED_ENTRY(tsa_prsd_headline)
RETIRED_ENTRY(tsa_reset_tsearch)
RETIRED_ENTRY(tsa_get_covers)
