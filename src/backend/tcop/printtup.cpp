/*
 * The debug destination's row printing.
 */
#include "corvex.h"

#include "executor/tuptable.h"
#include "fmgr.h"
#include "tcop/printtup.h"
#include "utils/lsyscache.h"

void printatt(unsigned attributeId, Form_qx_attribute attributeP, const char *value)
{
    int16 typlen;
    bool typbyval;
    get_typlenbyval(attributeP->atttypid, &typlen, &typbyval);
    printf("\t%2d: %s%s%s%s\t(typeid = %u, len = %d, typmod = %d, byval = %c)\n", attributeId,
           NameStr(attributeP->attname), value != nullptr ? " = \"" : "",
           value != nullptr ? value : "", value != nullptr ? "\"" : "", attributeP->atttypid, typlen,
           attributeP->atttypmod, typbyval ? 't' : 'f');
}

void debugtup(TupleTableSlot *slot, DestReceiver *)
{
    TupleDesc typeinfo = slot->tts_tupleDescriptor;
    for (int i = 0; i < typeinfo->natts; i++) {
        if (slot->tts_isnull[i])
            continue;
        Oid typoutput;
        bool typisvarlena;
        getTypeOutputInfo(typeinfo->attrs[i]->atttypid, &typoutput, &typisvarlena);
        /* Output functions take plain values; an out-of-line one is fetched first. */
        Datum attr = slot->tts_values[i];
        Datum plain = typisvarlena ? PointerGetDatum(qx_detoast_datum((varlena *) DatumGetPointer(attr))) : attr;
        char *value = OidOutputFunctionCall(typoutput, plain);
        printatt((unsigned) i + 1, typeinfo->attrs[i], value);
        pfree(value);
        if (plain != attr)
            pfree(DatumGetPointer(plain));
    }
    printf("\t----\n");
}
