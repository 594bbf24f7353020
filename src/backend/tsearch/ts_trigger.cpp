/*
 * The trigger that keeps a document column current: before a row is
 * inserted or updated, the document of its text columns is built through
 * a configuration named in the trigger or held in a column of the row.
 */
#include "corvex.h"

#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "commands/trigger.h"
#include "executor/spi.h"
#include "nodes/list.h"
#include "tsearch/ts_type.h"
#include "tsearch/ts_utils.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/regproc.h"
#include "varatt.h"

namespace {

// Accepting a domain over the wanted type lets a column declared with such a domain pass as if it
// had the type itself.
bool is_type_or_domain(Oid typid, Oid wanted)
{
    return typid == wanted || getBaseType(typid) == wanted;
}

// Domains are followed down to their base type first, so a column of a domain over varchar is
// accepted like a plain varchar column.
bool is_char_type(Oid typid)
{
    Oid base = getBaseType(typid);
    return base == TEXTOID || base == BPCHAROID || base == VARCHAROID;
}

// Checks how the trigger was fired, finds the target column, settles the configuration, then
// parses the text columns into one document and returns the row with that document put in.
// config_column tells whether the second trigger argument names a column or a configuration. The
// default of routine is evaluated where the call is written, so it holds the name of the calling
// function and errors are raised under that name.
Datum tsvector_update_trigger(FunctionCallFrame *fcinfo, bool config_column, const char *routine = __builtin_FUNCTION())
{
    if (!CALLED_AS_TRIGGER(fcinfo))
        elog_as(routine, ERROR, "tsvector_update_trigger: not fired by trigger manager");
    auto *trigdata = reinterpret_cast<TriggerCallData *>(fcinfo->call_context);
    if ((trigdata->tg_event & TRIGGER_EVENT_ROW) == 0)
        elog_as(routine, ERROR, "tsvector_update_trigger: must be fired for row");
    // The document is delivered by changing the row that is about to be stored, so the trigger has
    // to run before the event.
    if ((trigdata->tg_event & TRIGGER_EVENT_TIMINGMASK) != TRIGGER_EVENT_BEFORE)
        elog_as(routine, ERROR, "tsvector_update_trigger: must be fired BEFORE event");
    HeapTupleData *rettuple;
    switch (trigdata->tg_event & TRIGGER_EVENT_OPMASK) {
    case TRIGGER_EVENT_INSERT:
        rettuple = trigdata->tg_trigtuple;
        break;
    // An update reads the new version of the row, so the document follows the values being written
    // and not the old ones.
    case TRIGGER_EVENT_UPDATE:
        rettuple = trigdata->tg_newtuple;
        break;
    default:
        elog_as(routine, ERROR, "tsvector_update_trigger: must be fired for INSERT or UPDATE");
    }

    TriggerEntry *trigger = trigdata->tg_trigger;
    // The target column, the configuration and at least one text column must be there, since
    // tgargs[0] to tgargs[2] are used below.
    if (trigger->tgnargs < 3)
        elog_as(routine, ERROR,
                "tsvector_update_trigger: arguments must be tsvector_field, ts_config, text_field1, ...)");

    tupleDesc *desc = RelationGetDescr(trigdata->tg_relation);
    int tsvector_attr_num = SPI_fnumber(desc, trigger->tgargs[0]);
    if (tsvector_attr_num == SPI_ERROR_NOATTRIBUTE)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_UNDEFINED_COLUMN), errmsg("tsvector column \"%s\" does not exist", trigger->tgargs[0])));
    if (!is_type_or_domain(SPI_gettypeid(desc, tsvector_attr_num), TSVECTOROID))
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("column \"%s\" is not of tsvector type", trigger->tgargs[0])));

    Oid cfgId;
    if (config_column) {
        int config_attr_num = SPI_fnumber(desc, trigger->tgargs[1]);
        if (config_attr_num == SPI_ERROR_NOATTRIBUTE)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("configuration column \"%s\" does not exist", trigger->tgargs[1])));
        if (!is_type_or_domain(SPI_gettypeid(desc, config_attr_num), REGCONFIGOID))
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("column \"%s\" is not of regconfig type", trigger->tgargs[1])));
        bool isnull;
        Datum datum = SPI_getbinval(rettuple, desc, config_attr_num, &isnull);
        // Without a configuration there is nothing to parse with, so the statement fails instead
        // of storing a row whose document is out of date.
        if (isnull)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                        errmsg("configuration column \"%s\" must not be null", trigger->tgargs[1])));
        cfgId = DatumGetObjectId(datum);
    } else {
        /* A qualified name, so that the result does not follow the search path. */
        List *names = stringToQualifiedNameList(trigger->tgargs[1]);
        if (list_length(names) < 2)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("text search configuration name \"%s\" must be schema-qualified", trigger->tgargs[1])));
        cfgId = get_ts_config_oid(names, false);
    }

    // The same ParsedDoc goes to parsetext for one text column after another, in argument order,
    // so the words of several columns end up in a single document.
    ParsedDoc prs;
    prs.capacity = 32;
    prs.count = 0;
    prs.pos = 0;
    prs.words = static_cast<DocWord *>(palloc(sizeof(DocWord) * (Size) prs.capacity));
    for (int i = 2; i < trigger->tgnargs; i++) {
        int numattr = SPI_fnumber(desc, trigger->tgargs[i]);
        if (numattr == SPI_ERROR_NOATTRIBUTE)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_UNDEFINED_COLUMN), errmsg("column \"%s\" does not exist", trigger->tgargs[i])));
        if (!is_char_type(SPI_gettypeid(desc, numattr)))
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("column \"%s\" is not of a character type", trigger->tgargs[i])));
        bool isnull;
        Datum datum = SPI_getbinval(rettuple, desc, numattr, &isnull);
        // A null column adds no words, and the columns after it are still parsed.
        if (isnull)
            continue;
        // A packed value may keep a short header, so its data and length are read through the
        // macros that accept either header form.
        auto *txt = reinterpret_cast<text *>(qx_detoast_datum_packed(reinterpret_cast<varlena *>(DatumGetPointer(datum))));
        parsetext(cfgId, &prs, VARDATA_ANY(txt), (int) VARSIZE_ANY_EXHDR(txt));
    }

    TSVector doc = parsed_document(&prs);
    Datum value = PointerGetDatum(doc);
    // One column is replaced. Passing no null flags says that the new value is not null.
    rettuple = SPI_modifytuple(trigdata->tg_relation, rettuple, 1, &tsvector_attr_num, &value, nullptr);
    if (rettuple == nullptr)
        elog_as(routine, ERROR, "tsvector_update_trigger: %d returned by SPI_modifytuple", SPI_result);
    return PointerGetDatum(rettuple);
}

} // namespace

// The second trigger argument is a configuration name with its schema, so the configuration is the
// same for the whole table.
Datum tsvector_update_trigger_byid(QX_FUNCTION_ARGS)
{
    return tsvector_update_trigger(fcinfo, false);
}

// The second trigger argument is a column of type regconfig, so rows of one table can use
// different configurations.
Datum tsvector_update_trigger_bycolumn(QX_FUNCTION_ARGS)
{
    return tsvector_update_trigger(fcinfo, true);
}
