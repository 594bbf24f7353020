// The GIN class over text: every trigram is an int4 key, compared with the
// server's int4 comparison.
#include "trgm.h"

#include "access/gin_private.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/varlena.h"

namespace {

// Turns a trigram set into GIN keys, one integer per trigram. An empty set gives nullptr with
// *nentries at 0, which extract_query then tests.
Datum *trigram_keys(TRGM *trg, int32 *nentries)
{
    int32 n = ARRNELEM(trg);
    *nentries = n;
    if (n == 0)
        return nullptr;
    auto *entries = (Datum *) palloc(sizeof(Datum) * (size_t) n);
    trgm *ptr = GETARR(trg);
    for (int32 i = 0; i < n; i++)
        entries[i] = Int32GetDatum((int32) trgm2int(ptr + i));
    return entries;
}

Datum extract_value(FunctionCallFrame *fcinfo)
{
    text *val = DatumGetTextPP(QX_GETARG_DATUM(0));
    int32 *nentries = reinterpret_cast<int32 *>(QX_GETARG_POINTER(1));
    TRGM *trg = generate_trgm(VARDATA_ANY(val), (int) VARSIZE_ANY_EXHDR(val));
    Datum *entries = trigram_keys(trg, nentries);
    // The entries hold integers rather than pointers into the set, so the set can be freed here.
    pfree(trg);
    QX_RETURN_POINTER(entries);
}

Datum extract_query(FunctionCallFrame *fcinfo)
{
    text *val = DatumGetTextPP(QX_GETARG_DATUM(0));
    int32 *nentries = reinterpret_cast<int32 *>(QX_GETARG_POINTER(1));
    uint16 strategy = DatumGetUInt16(QX_GETARG_DATUM(2));
    // Written only when no key was extracted; otherwise the caller's value stands.
    int32 *searchMode = reinterpret_cast<int32 *>(QX_GETARG_POINTER(6));
    TRGM *trg;
    switch (strategy) {
    case SimilarityStrategyNumber:
        trg = generate_trgm(VARDATA_ANY(val), (int) VARSIZE_ANY_EXHDR(val));
        break;
    case LikeStrategyNumber:
    case ILikeStrategyNumber:
        /* ILIKE is LIKE here: the trigram sets are lower-cased. */
        trg = generate_wildcard_trgm(VARDATA_ANY(val), (int) VARSIZE_ANY_EXHDR(val));
        break;
    default:
        elog(ERROR, "unrecognized strategy number: %d", strategy);
    }
    Datum *entries = trigram_keys(trg, nentries);
    pfree(trg);
    /* No trigram to look up: every row is a candidate, the recheck decides. */
    if (*nentries == 0)
        *searchMode = MODE_ALL_NON_NULL;
    QX_RETURN_POINTER(entries);
}

} // namespace

QX_FUNCTION_INFO_V1(gin_extract_value_trgm) { return extract_value(fcinfo); }

QX_FUNCTION_INFO_V1(gin_extract_query_trgm) { return extract_query(fcinfo); }

/* The older combined entry: the argument count tells which extraction is meant. */
QX_FUNCTION_INFO_V1(gin_extract_trgm)
{
    // extract_query reads argument 6, so it can run only on the seven-argument form; extract_value
    // needs just the first two.
    if (QX_NARGS() == 3)
        return extract_value(fcinfo);
    if (QX_NARGS() == 7)
        return extract_query(fcinfo);
    elog(ERROR, "unexpected number of arguments to gin_extract_trgm");
    return (Datum) 0;
}

QX_FUNCTION_INFO_V1(gin_trgm_consistent)
{
    bool *check = reinterpret_cast<bool *>(QX_GETARG_POINTER(0));
    uint16 strategy = DatumGetUInt16(QX_GETARG_DATUM(1));
    int32 nkeys = QX_GETARG_INT32(3);
    // The keys tell only which query trigrams a row has, not their order or how many others it
    // holds, so a match must be checked against the row.
    bool *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(5));
    *recheck = true;
    int32 ntrue = 0;
    for (int32 i = 0; i < nkeys; i++)
        ntrue += check[i] ? 1 : 0;
    bool res;
    switch (strategy) {
    case SimilarityStrategyNumber:
        // With 8 keys and 2 present this gives 2 / 6 = 0.33, which passes a limit of 0.3. The
        // equality test comes first because all keys present would make the divisor 0; it also
        // accepts a query without keys.
        res = ntrue == nkeys || (float4) ntrue / (float4) (nkeys - ntrue) >= trgm_limit;
        break;
    case LikeStrategyNumber:
    case ILikeStrategyNumber:
        // One absent trigram rules the row out. With no keys 0 equals 0, so a full scan passes
        // every row on to the recheck.
        res = ntrue == nkeys;
        break;
    default:
        elog(ERROR, "unrecognized strategy number: %d", strategy);
    }
    QX_RETURN_BOOL(res);
}
