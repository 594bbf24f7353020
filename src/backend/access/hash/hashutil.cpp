/*
 * Hash index utilities: hash codes of keys, bucket arithmetic, entries and
 * their ordered placement on a page.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/hash.h"
#include "access/reloptions.h"
#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "utils/lsyscache.h"

// Rounds up: 4 gives 2, 5 gives 3, and 0 or 1 gives 0. num must not exceed 0x80000000, or limit
// would shift out to 0 and the loop would not end.
uint32 _hash_log2(uint32 num)
{
    uint32 i = 0;
    uint32 limit = 1;
    while (limit < num) {
        limit <<= 1;
        i++;
    }
    return i;
}

uint32 _hash_datum2hashkey(Relation rel, Datum key)
{
    ResolvedFunction *procinfo = index_getprocinfo(rel, 1, HASHPROC);
    return DatumGetUInt32(FunctionCall1Coll(procinfo, rel->rd_indcollation[0], key));
}

// Looks up the function registered with keytype on both sides, for a scan key whose type differs
// from the indexed column. A family without one is an error, since no comparable code can be
// computed.
uint32 _hash_datum2hashkey_type(Relation rel, Datum key, Oid keytype)
{
    RegProcedure hash_proc = get_opfamily_proc(rel->rd_opfamily[0], keytype, keytype, HASHPROC);
    if (!OidIsValid(hash_proc))
        elog(ERROR, "missing support function %d(%u,%u) for index \"%s\"", HASHPROC, keytype, keytype,
             RelationGetRelationName(rel));
    return DatumGetUInt32(OidFunctionCall1Coll(hash_proc, rel->rd_indcollation[0], key));
}

// Masks with the wider mask first and falls back to the narrower one if that bucket doesn't exist
// yet. With maxbucket 4, highmask 7 and lowmask 3, code 12 goes to bucket 4, while code 13 gives 5
// and folds to 1.
uint32 _hash_hashkey2bucket(uint32 hashkey, uint32 maxbucket, uint32 highmask, uint32 lowmask)
{
    uint32 bucket = hashkey & highmask;
    if (bucket > maxbucket)
        bucket = bucket & lowmask;
    return bucket;
}

// For a null key no hash function is called and the entry is formed as null.
IndexTuple _hash_form_tuple(Relation index, const Datum *values, const bool *isnull)
{
    Datum hashkey = 0;
    bool hashnull = isnull[0];
    if (!hashnull)
        hashkey = UInt32GetDatum(_hash_datum2hashkey(index, values[0]));

    /* The entry holds the code as int4, whatever the key's type. */
    TupleDesc desc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(desc, 1, "hashkey", INT4OID, -1, 0);
    IndexTuple itup = index_form_tuple(desc, &hashkey, &hashnull);
    FreeTupleDesc(desc);
    return itup;
}

uint32 _hash_get_indextuple_hashkey(IndexTuple itup)
{
    uint32 code;
    // Copies the bytes instead of reading through a cast pointer, which avoids alignment and
    // aliasing trouble. The null flag isn't looked at, so the entry must hold a code.
    memcpy(&code, (const char *) itup + IndexInfoFindDataOffset(itup->t_info), sizeof(code));
    return code;
}

namespace {

uint32 code_at(Page page, OffsetNumber off)
{
    return _hash_get_indextuple_hashkey(reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off))));
}

} // namespace

// For codes 3, 7, 7, 9 a search for 7 returns 2, the first of the equal ones. A search for 10
// returns 5, one past the end, and an empty page gives 1, so the caller must check the bound
// before reading.
OffsetNumber _hash_binsearch(Page page, uint32 hash_value)
{
    /* The first entry whose code is >= hash_value: in [lower, upper). */
    OffsetNumber lower = FirstOffsetNumber;
    OffsetNumber upper = OffsetNumber(PageGetMaxOffsetNumber(page) + 1);
    while (upper > lower) {
        OffsetNumber off = OffsetNumber(lower + (upper - lower) / 2);
        if (code_at(page, off) < hash_value)
            lower = OffsetNumber(off + 1);
        else
            upper = off;
    }
    return lower;
}

OffsetNumber _hash_binsearch_last(Page page, uint32 hash_value)
{
    /* The last entry whose code is <= hash_value: in [lower, upper], 0 for none. */
    OffsetNumber lower = FirstOffsetNumber - 1;
    OffsetNumber upper = PageGetMaxOffsetNumber(page);
    while (upper > lower) {
        // The middle is rounded up, so that lower = off always makes progress and offset 0 is
        // never read. In 3, 7, 7, 9 a search for 7 probes 3, then 4, and returns 3.
        OffsetNumber off = OffsetNumber(upper - (upper - lower - 1) / 2);
        if (code_at(page, off) > hash_value)
            upper = OffsetNumber(off - 1);
        else
            lower = off;
    }
    return lower;
}

// Inserts at the place found by the binary search, ahead of entries with an equal code, which
// keeps the page ordered as both searches require. The caller holds the write lock, has made sure
// of the space and marks the page dirty.
OffsetNumber _hash_qxaddtup(Relation rel, Buffer buf, Size itemsize, IndexTuple itup)
{
    _hash_checkpage(rel, buf, LH_BUCKET_PAGE | LH_OVERFLOW_PAGE);
    Page page = BufferGetPage(buf);
    OffsetNumber itup_off = _hash_binsearch(page, _hash_get_indextuple_hashkey(itup));
    if (PageAddItem(page, itup, itemsize, itup_off, false, false) == InvalidOffsetNumber)
        elog(ERROR, "failed to add index item to \"%s\"", RelationGetRelationName(rel));
    return itup_off;
}

bool _hash_checkqual(IndexScanHandle *, IndexTuple)
{
    /* The key itself is not stored: the caller rechecks every row on the heap. */
    return true;
}

Datum hashoptions(QX_FUNCTION_ARGS)
{
    Datum reloptions = QX_GETARG_DATUM(0);
    bool validate = QX_GETARG_BOOL(1);
    bytea *result = default_reloptions(reloptions, validate, RELOPT_KIND_HASH);
    if (result != nullptr)
        QX_RETURN_POINTER(result);
    QX_RETURN_NULL();
}
