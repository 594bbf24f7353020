/*
 * ts_lexize: the lexemes one dictionary makes of one word, through the
 * template's lexize function as any caller sees it.
 */
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "tsearch/ts_cache.h"
#include "tsearch/ts_public.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"
#include "varatt.h"

// Runs one dictionary's lexize function on a single word and returns its lexemes as a text array,
// or SQL null when the dictionary does not know the word. Both calls share dstate, so a dictionary
// that asks for another word is called again with the end marked. The lexemes are then counted,
// copied into text datums and freed.
Datum ts_lexize(QX_FUNCTION_ARGS)
{
    Oid dictId = QX_GETARG_OID(0);
    text *in = DatumGetTextPP(QX_GETARG_DATUM(1));
    TSDictionaryCacheRecord *dict = lookup_ts_dictionary_cache(dictId);
    DictLexizeState dstate{false, false, nullptr};
    auto call_lexize = [&]() {
        return reinterpret_cast<TSLexeme *>(DatumGetPointer(
            FunctionCall4Coll(&dict->lexize, InvalidOid, PointerGetDatum(dict->dict_data), PointerGetDatum(VARDATA_ANY(in)),
                          Int32GetDatum((int32) VARSIZE_ANY_EXHDR(in)), PointerGetDatum(&dstate))));
    };
    TSLexeme *res = call_lexize();
    if (dstate.want_next) {
        /* A word alone ends the phrase the dictionary waits for. */
        dstate.at_end = true;
        TSLexeme *ptr = call_lexize();
        // A null from the closing call does not erase the first answer.
        if (ptr != nullptr)
            res = ptr;
    }
    if (res == nullptr)
        QX_RETURN_NULL();

    int n = 0;
    // For a stop word row 0 is already the terminator, so n stays 0 and the caller gets an empty
    // array rather than null.
    while (res[n].lexeme != nullptr)
        n++;
    auto *da = static_cast<Datum *>(palloc(sizeof(Datum) * (Size) (n + 1)));
    for (int i = 0; i < n; i++)
        da[i] = PointerGetDatum(cstring_to_text(res[i].lexeme));
    ArrayValue *a = construct_array(da, n, TEXTOID, -1, false, 'i');
    for (int i = 0; i < n; i++) {
        pfree(DatumGetPointer(da[i]));
        pfree(res[i].lexeme);
    }
    pfree(res);
    pfree(da);
    QX_RETURN_POINTER(a);
}
