/*
 * The GIN class for documents: the keys are the documents' lexemes, a query
 * asks for its operands (prefix operands as partial keys) and is evaluated
 * over the keys found in one document. The index answers exactly except for
 * operands with a weight restriction, which the row must confirm.
 */
#include "corvex.h"

#include <algorithm>

#include "access/gin_private.h"
#include "tsearch/ts_type.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

namespace {

struct GinCheckState {
    QueryItem *first_item;
    bool *check;
    int *map_item_operand;
    bool *need_recheck;
};

bool checkcondition_gin(void *checkval, QueryOperand *val)
{
    auto *gcv = static_cast<GinCheckState *>(checkval);
    /* Which of the lexeme's positions carry the weight is known only to the row. */
    if (val->weight != 0)
        *gcv->need_recheck = true;
    int j = gcv->map_item_operand[reinterpret_cast<QueryItem *>(val) - gcv->first_item];
    return gcv->check[j];
}

} // namespace

Datum gin_cmp_tslexeme(QX_FUNCTION_ARGS)
{
    text *a = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *b = DatumGetTextPP(QX_GETARG_DATUM(1));
    int32 cmp = tsCompareString(VARDATA_ANY(a), (int) VARSIZE_ANY_EXHDR(a), VARDATA_ANY(b),
                                (int) VARSIZE_ANY_EXHDR(b), false);
    QX_RETURN_INT32(cmp);
}

Datum gin_cmp_prefix(QX_FUNCTION_ARGS)
{
    text *a = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *b = DatumGetTextPP(QX_GETARG_DATUM(1));
    int32 cmp = tsCompareString(VARDATA_ANY(a), (int) VARSIZE_ANY_EXHDR(a), VARDATA_ANY(b),
                                (int) VARSIZE_ANY_EXHDR(b), true);
    /* Anything but a match ends the partial scan. */
    if (cmp < 0)
        cmp = 1;
    QX_RETURN_INT32(cmp);
}

Datum gin_extract_tsvector(QX_FUNCTION_ARGS)
{
    TSVector vector = QX_GETARG_TSVECTOR(0);
    auto *nentries = reinterpret_cast<int32 *>(QX_GETARG_POINTER(1));
    Datum *entries = nullptr;
    *nentries = vector->size;
    if (vector->size > 0) {
        WordEntry *we = ARRPTR(vector);
        entries = static_cast<Datum *>(palloc(sizeof(Datum) * (Size) vector->size));
        for (int i = 0; i < vector->size; i++)
            entries[i] =
                PointerGetDatum(cstring_to_text_with_len(STRPTR(vector) + we[i].pos, (int) we[i].len));
    }
    QX_RETURN_POINTER(entries);
}

Datum gin_extract_tsquery(QX_FUNCTION_ARGS)
{
    TSQuery query = QX_GETARG_TSQUERY(0);
    auto *nentries = reinterpret_cast<int32 *>(QX_GETARG_POINTER(1));
    auto **ptr_partialmatch = reinterpret_cast<bool **>(QX_GETARG_POINTER(3));
    auto **extra_data = reinterpret_cast<Pointer **>(QX_GETARG_POINTER(4));
    auto *searchMode = reinterpret_cast<int32 *>(QX_GETARG_POINTER(6));
    Datum *entries = nullptr;
    *nentries = 0;
    if (query->size > 0) {
        QueryItem *item = GETQUERY(query);
        *searchMode = tsquery_requires_match(item) ? MODE_MATCH_KEYS : MODE_ALL_NON_NULL;
        int j = 0;
        for (int i = 0; i < query->size; i++)
            if (item[i].type == ITEM_OPERAND)
                j++;
        *nentries = j;
        entries = static_cast<Datum *>(palloc(sizeof(Datum) * (Size) j));
        bool *partialmatch = static_cast<bool *>(palloc(sizeof(bool) * (Size) j));
        *ptr_partialmatch = partialmatch;
        *extra_data = static_cast<Pointer *>(palloc(sizeof(Pointer) * (Size) j));
        /* One map for all keys: the key number of each operand item (0 for operators). */
        int *map_item_operand = static_cast<int *>(palloc0(sizeof(int) * (Size) query->size));
        char *operand = GETOPERAND(query);
        j = 0;
        for (int i = 0; i < query->size; i++) {
            if (item[i].type != ITEM_OPERAND)
                continue;
            QueryOperand *val = &item[i].qoperand;
            entries[j] = PointerGetDatum(cstring_to_text_with_len(operand + val->distance, (int) val->length));
            partialmatch[j] = val->prefix;
            (*extra_data)[j] = reinterpret_cast<Pointer>(map_item_operand);
            map_item_operand[i] = j;
            j++;
        }
    }
    QX_RETURN_POINTER(entries);
}

Datum gin_tsquery_consistent(QX_FUNCTION_ARGS)
{
    auto *check = reinterpret_cast<bool *>(QX_GETARG_POINTER(0));
    TSQuery query = QX_GETARG_TSQUERY(2);
    auto *extra_data = reinterpret_cast<Pointer *>(QX_GETARG_POINTER(4));
    auto *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(5));
    *recheck = false;
    if (query->size == 0)
        QX_RETURN_BOOL(false);
    GinCheckState gcv{GETQUERY(query), check, reinterpret_cast<int *>(extra_data[0]), recheck};
    bool res = TS_execute(GETQUERY(query), &gcv, true, checkcondition_gin);
    /*
     * A query that needs none of its operands is asked of every indexed row,
     * the empty document's placeholder included, and an empty document
     * matches no query: a row without any of the keys may be that one, so
     * the row decides.
     */
    if (res && !*recheck && !tsquery_requires_match(GETQUERY(query)) &&
        std::none_of(check, check + QX_GETARG_INT32(3), [](bool found) { return found; }))
        *recheck = true;
    QX_RETURN_BOOL(res);
}

Datum gin_extract_tsvector_2args(QX_FUNCTION_ARGS)
{
    if (QX_NARGS() < 3)
        elog(ERROR, "gin_extract_tsvector requires three arguments");
    return gin_extract_tsvector(fcinfo);
}

Datum gin_extract_tsquery_5args(QX_FUNCTION_ARGS)
{
    if (QX_NARGS() < 7)
        elog(ERROR, "gin_extract_tsquery requires seven arguments");
    return gin_extract_tsquery(fcinfo);
}

Datum gin_tsquery_consistent_6args(QX_FUNCTION_ARGS)
{
    if (QX_NARGS() < 8)
        elog(ERROR, "gin_tsquery_consistent requires eight arguments");
    return gin_tsquery_consistent(fcinfo);
}
