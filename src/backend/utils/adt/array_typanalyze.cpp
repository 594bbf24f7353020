/*
 * ANALYZE of array columns: on top of the standard statistics, the most
 * common elements (lossy counting) and the histogram of distinct elements
 * per array.
 */
#include "corvex.h"

#include "access/tuptoaster.h"
#include "catalog/qx_oids.h"
#include "commands/vacuum.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "port/qsort.h"
#include "utils/array.h"
#include "utils/datum.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/typcache.h"

#include <algorithm>

namespace {

/* Arrays larger than this (raw) are not examined. */
constexpr Size ARRAY_WIDTH_THRESHOLD = 0x10000;

// Carries what array_typanalyze learns about the element type over to compute_array_stats, which
// reads it back through stats->extra_data. The type fields describe the element, not the array.
struct ArrayAnalyzeExtra {
    Oid type_id;
    Oid eq_opr;
    bool typbyval;
    int16 typlen;
    char typalign;
    // Both function pointers refer into the type cache entry instead of holding copies, so they
    // are usable only as long as that entry is.
    ResolvedFunction *cmp;
    ResolvedFunction *hash;
    // What std_typanalyze installed is kept here, because array_typanalyze overwrites both of
    // these fields in stats.
    AnalyzeAttrComputeStatsFunc std_compute_stats;
    void *std_extra_data;
};

// One tracked element value. The key has to stay the first member, since the hash table takes the
// start of an entry as its key.
struct ElementTrackItem {
    Datum key;
    // Number of arrays that held the element since this entry was created, not its raw number of
    // occurrences.
    int frequency;
    // Upper limit on the arrays missed before the entry was created: the true count lies between
    // frequency and frequency + delta.
    int delta;
    // Index of the last sample row that counted this element, which lets repeats be recognised
    // without a separate set per array.
    int last_container;
};

struct DistinctCountItem {
    int count;
    int frequency;
};

/* The column being analysed, for the hash and sort callbacks. */
ArrayAnalyzeExtra *array_extra_data;

// The key is a Datum, which for by-reference types is a pointer. Hashing through the type's own
// function makes equal values at different addresses hash alike.
uint32 element_hash(const void *key, Size)
{
    Datum d = *static_cast<const Datum *>(key);
    return DatumGetUInt32(FunctionCall1Coll(array_extra_data->hash, DEFAULT_COLLATION_OID, d));
}

// The hash table's match callback and the final sort by element both come through here, so they
// agree on which values are equal. Needs array_extra_data to be set.
int element_compare(const void *key1, const void *key2)
{
    Datum d1 = *static_cast<const Datum *>(key1);
    Datum d2 = *static_cast<const Datum *>(key2);
    return DatumGetInt32(FunctionCall2Coll(array_extra_data->cmp, DEFAULT_COLLATION_OID, d1, d2));
}

int element_match(const void *key1, const void *key2, Size)
{
    return element_compare(key1, key2);
}

// The sorted array holds pointers, hence the double indirection. Frequencies are positive ints, so
// the subtraction cannot overflow.
int trackitem_compare_frequencies_desc(const void *e1, const void *e2)
{
    const auto *t1 = *static_cast<ElementTrackItem *const *>(e1);
    const auto *t2 = *static_cast<ElementTrackItem *const *>(e2);
    return t2->frequency - t1->frequency;
}

int trackitem_compare_element(const void *e1, const void *e2)
{
    const auto *t1 = *static_cast<ElementTrackItem *const *>(e1);
    const auto *t2 = *static_cast<ElementTrackItem *const *>(e2);
    return element_compare(&t1->key, &t2->key);
}

int countitem_compare_count(const void *e1, const void *e2)
{
    const auto *t1 = *static_cast<DistinctCountItem *const *>(e1);
    const auto *t2 = *static_cast<DistinctCountItem *const *>(e2);
    return t1->count < t2->count ? -1 : (t1->count > t2->count ? 1 : 0);
}

// Closes a lossy counting bucket by dropping the entries that are still rare, which keeps the
// table from growing with every different element in the sample. The routine default puts the
// caller's name in the error.
void prune_element_hashtable(DynaHashTable *elements_tab, int b_current, const char *routine = __builtin_FUNCTION())
{
    DynaHashScan scan_status;
    hash_seq_init(&scan_status, elements_tab);
    while (auto *item = static_cast<ElementTrackItem *>(hash_seq_search(&scan_status))) {
        // With b_current 3, an entry of frequency 1 and delta 2 is dropped (3 <= 3), while one of
        // frequency 2 and delta 2 stays (4 > 3).
        if (item->frequency + item->delta <= b_current) {
            // The value is saved first and freed last, because the delete still has to hash and
            // compare the key it points to.
            Datum value = item->key;
            if (hash_search(elements_tab, &item->key, HT_DELETE, nullptr) == nullptr)
                elog_as(routine, ERROR, "hash table corrupted");
            if (!array_extra_data->typbyval)
                pfree(DatumGetPointer(value));
        }
    }
}

// Computes the standard statistics, then makes one pass over the sample that feeds two hash
// tables, and finally turns those into up to two further statistics slots.
void compute_array_stats(AnalyzeColumnStats *stats, AnalyzeAttrFetchFunc fetchfunc, int samplerows,
                         double totalrows)
{
    auto *extra_data = static_cast<ArrayAnalyzeExtra *>(stats->extra_data);

    /* The standard statistics first, with their own private data. */
    stats->extra_data = extra_data->std_extra_data;
    extra_data->std_compute_stats(stats, fetchfunc, samplerows, totalrows);
    stats->extra_data = extra_data;
    array_extra_data = extra_data;

    int num_mcelem = stats->attr->attstattarget * 10;
    // A statistics target of 100 gives num_mcelem 1000 and a bucket of 1000000 / 7 = 142857
    // elements. Wider buckets mean rarer pruning and smaller counting errors, but a larger table.
    int bucket_width = num_mcelem * 1000 / 7;

    DynaHashControl elem_hash_ctl{};
    elem_hash_ctl.key_size = sizeof(Datum);
    elem_hash_ctl.entry_size = sizeof(ElementTrackItem);
    elem_hash_ctl.hash = element_hash;
    elem_hash_ctl.match = element_match;
    elem_hash_ctl.context = CurrentMemoryContext;
    DynaHashTable *elements_tab = hash_create("Analyzed elements table", num_mcelem, &elem_hash_ctl,
                                              HT_SIZES | HT_HASHFUNC | HT_COMPARE | HT_CONTEXT);
    DynaHashControl count_hash_ctl{};
    count_hash_ctl.key_size = sizeof(int);
    count_hash_ctl.entry_size = sizeof(DistinctCountItem);
    count_hash_ctl.hash = tag_hash;
    count_hash_ctl.context = CurrentMemoryContext;
    DynaHashTable *count_tab = hash_create("Array distinct element count table", 64, &count_hash_ctl,
                                           HT_SIZES | HT_HASHFUNC | HT_CONTEXT);

    // Number of the current bucket. An element first seen in it may have been pruned in each
    // earlier one, so its delta is b_current - 1; in the first bucket counts are exact.
    int b_current = 1;
    // Sum over all arrays of their distinct non-null elements: {a, a, b, NULL} adds 2.
    int64 element_no = 0;
    int analyzed_rows = 0;
    int null_elem_cnt = 0;

    for (int array_no = 0; array_no < samplerows; array_no++) {
        vacuum_delay_point();
        bool isnull;
        Datum value = fetchfunc(stats, array_no, &isnull);
        if (isnull)
            continue;
        // The size is tested before detoasting, so an oversized array is never expanded. Skipped
        // rows stay out of analyzed_rows, which makes the fractions below relative to the arrays
        // examined.
        if (toast_raw_datum_size(value) > ARRAY_WIDTH_THRESHOLD)
            continue;
        analyzed_rows++;
        ArrayValue *array = DatumGetArrayTypeP(value);
        Datum *elem_values;
        bool *elem_nulls;
        int num_elems;
        deconstruct_array(array, extra_data->type_id, extra_data->typlen, extra_data->typbyval,
                          extra_data->typalign, &elem_values, &elem_nulls, &num_elems);
        bool null_present = false;
        int64 prev_element_no = element_no;
        for (int j = 0; j < num_elems; j++) {
            if (elem_nulls[j]) {
                null_present = true;
                continue;
            }
            Datum elem_value = elem_values[j];
            bool found;
            auto *item = static_cast<ElementTrackItem *>(hash_search(elements_tab, &elem_value, HT_INSERT, &found));
            if (found) {
                /* Repeats within one array count once. */
                if (item->last_container == array_no)
                    continue;
                item->frequency++;
                item->last_container = array_no;
            } else {
                // The table stored the Datum as given, which for by-reference types points into an
                // array that may be freed below. The copy is equal in value, so it hashes the same
                // and the entry remains findable.
                item->key = datumCopy(elem_value, extra_data->typbyval, extra_data->typlen);
                item->frequency = 1;
                item->delta = b_current - 1;
                item->last_container = array_no;
            }
            element_no++;
            // Repeats have already left through continue, so element_no has just advanced and no
            // bucket boundary is handled twice.
            if (element_no % bucket_width == 0) {
                prune_element_hashtable(elements_tab, b_current);
                b_current++;
            }
        }
        if (null_present)
            null_elem_cnt++;
        // An empty array, or one holding only nulls, gives 0 and is tallied under that count.
        int distinct_count = int(element_no - prev_element_no);
        bool count_found;
        auto *count_item =
            static_cast<DistinctCountItem *>(hash_search(count_tab, &distinct_count, HT_INSERT, &count_found));
        if (count_found)
            count_item->frequency++;
        else
            count_item->frequency = 1;
        // Detoasting may hand back the stored value itself; only a separate copy is freed here.
        if (static_cast<void *>(array) != DatumGetPointer(value))
            pfree(array);
        pfree(elem_values);
        pfree(elem_nulls);
    }

    // The standard pass may have filled leading slots, so new ones go behind them. Two must be
    // free even if only one ends up being written.
    int slot_idx = 0;
    while (slot_idx < STATISTIC_NUM_SLOTS && stats->stakind[slot_idx] != 0)
        slot_idx++;
    if (slot_idx > STATISTIC_NUM_SLOTS - 2)
        elog(ERROR, "insufficient qx_statistic slots for array stats");

    if (analyzed_rows > 0) {
        // With 1000000 elements and a bucket width of 142857 the cutoff is 9000000 / 142857 = 63,
        // so an element must have been counted in at least 64 arrays.
        int64 cutoff_freq = 9 * element_no / bucket_width;
        int i = int(hash_get_num_entries(elements_tab));
        auto **sort_table = static_cast<ElementTrackItem **>(palloc(sizeof(ElementTrackItem *) * size_t(std::max(i, 1))));
        DynaHashScan scan_status;
        hash_seq_init(&scan_status, elements_tab);
        int track_len = 0;
        int64 minfreq = element_no;
        int64 maxfreq = 0;
        while (auto *item = static_cast<ElementTrackItem *>(hash_seq_search(&scan_status))) {
            if (item->frequency > cutoff_freq) {
                sort_table[track_len++] = item;
                minfreq = std::min(minfreq, int64(item->frequency));
                maxfreq = std::max(maxfreq, int64(item->frequency));
            }
        }
        elog(DEBUG3,
             "compute_array_stats: target # mces = %d, bucket width = %d, # elements = %ld, hashtable size = %d, "
             "usable entries = %d",
             num_mcelem, bucket_width, long(element_no), i, track_len);

        if (num_mcelem < track_len) {
            qx_qsort(sort_table, size_t(track_len), sizeof(ElementTrackItem *), trackitem_compare_frequencies_desc);
            // After the descending sort the last entry kept has the lowest frequency. The cut does
            // not touch the top, so maxfreq still holds.
            minfreq = sort_table[num_mcelem - 1]->frequency;
        } else {
            num_mcelem = track_len;
        }

        if (num_mcelem > 0) {
            // The kept entries are stored in element order, so their frequencies are unordered and
            // the extremes have to be recorded separately.
            qx_qsort(sort_table, size_t(num_mcelem), sizeof(ElementTrackItem *), trackitem_compare_element);
            // The results leave through stats, so they are allocated in anl_context, including
            // copies of by-reference keys owned by the working table.
            MemoryContext old_context = MemoryContextSwitchTo(stats->anl_context);
            auto *mcelem_values = static_cast<Datum *>(palloc(size_t(num_mcelem) * sizeof(Datum)));
            auto *mcelem_freqs = static_cast<float4 *>(palloc(size_t(num_mcelem + 3) * sizeof(float4)));
            for (int k = 0; k < num_mcelem; k++) {
                ElementTrackItem *item = sort_table[k];
                mcelem_values[k] = datumCopy(item->key, extra_data->typbyval, extra_data->typlen);
                mcelem_freqs[k] = float4(double(item->frequency) / double(analyzed_rows));
            }
            // Three numbers follow the per-element ones: lowest frequency, highest frequency and
            // the fraction of arrays containing a null. Hence numnumbers is three more than
            // numvalues.
            mcelem_freqs[num_mcelem] = float4(double(minfreq) / double(analyzed_rows));
            mcelem_freqs[num_mcelem + 1] = float4(double(maxfreq) / double(analyzed_rows));
            mcelem_freqs[num_mcelem + 2] = float4(double(null_elem_cnt) / double(analyzed_rows));
            MemoryContextSwitchTo(old_context);

            stats->stakind[slot_idx] = STATISTIC_KIND_MCELEM;
            stats->staop[slot_idx] = extra_data->eq_opr;
            stats->stanumbers[slot_idx] = mcelem_freqs;
            stats->numnumbers[slot_idx] = num_mcelem + 3;
            stats->stavalues[slot_idx] = mcelem_values;
            stats->numvalues[slot_idx] = num_mcelem;
            stats->statypid[slot_idx] = extra_data->type_id;
            stats->statyplen[slot_idx] = extra_data->typlen;
            stats->statypbyval[slot_idx] = extra_data->typbyval;
            stats->statypalign[slot_idx] = extra_data->typalign;
            slot_idx++;
        }

        int count_items_count = int(hash_get_num_entries(count_tab));
        if (count_items_count > 0) {
            int num_hist = std::max(stats->attr->attstattarget, 2);
            auto **sorted_count_items =
                static_cast<DistinctCountItem **>(palloc(sizeof(DistinctCountItem *) * size_t(count_items_count)));
            hash_seq_init(&scan_status, count_tab);
            int j = 0;
            while (auto *count_item = static_cast<DistinctCountItem *>(hash_seq_search(&scan_status)))
                sorted_count_items[j++] = count_item;
            qx_qsort(sorted_count_items, size_t(count_items_count), sizeof(DistinctCountItem *),
                     countitem_compare_count);

            MemoryContext old_context = MemoryContextSwitchTo(stats->anl_context);
            auto *hist = static_cast<float4 *>(palloc(sizeof(float4) * size_t(num_hist + 1)));
            hist[num_hist] = float4(double(element_no) / double(analyzed_rows));
            MemoryContextSwitchTo(old_context);

            int64 delta = analyzed_rows - 1;
            j = 0;
            // Picks evenly spaced entries of the sorted counts without expanding them. For counts
            // 1, 1, 4, 4, 4 and num_hist 3, delta is 4 and frac starts at 2 * 2 = 4; the bounds
            // become 1, 4, 4, the entries at positions 0, 2 and 4.
            int64 frac = int64(sorted_count_items[0]->frequency) * (num_hist - 1);
            for (int k = 0; k < num_hist; k++) {
                // The index j stays in range: the frequencies sum to analyzed_rows, so frac can
                // gain analyzed_rows * (num_hist - 1) in all, more than the (analyzed_rows - 1) *
                // (num_hist - 1) subtracted before the last bound.
                while (frac <= 0) {
                    j++;
                    frac += int64(sorted_count_items[j]->frequency) * (num_hist - 1);
                }
                hist[k] = float4(sorted_count_items[j]->count);
                frac -= delta;
            }
            stats->stakind[slot_idx] = STATISTIC_KIND_DECHIST;
            stats->staop[slot_idx] = extra_data->eq_opr;
            stats->stanumbers[slot_idx] = hist;
            stats->numnumbers[slot_idx] = num_hist + 1;
            slot_idx++;
        }
    }
    array_extra_data = nullptr;
}

} // namespace

// Lets std_typanalyze set up the column first, then wraps the compute function it chose. A false
// result from it is passed on and nothing is wrapped.
Datum array_typanalyze(FunctionCallFrame *fcinfo)
{
    auto *stats = reinterpret_cast<AnalyzeColumnStats *>(QX_GETARG_POINTER(0));
    if (!std_typanalyze(stats))
        QX_RETURN_BOOL(false);
    Oid element_typeid = stats->attrtype.typelem;
    if (!OidIsValid(element_typeid) || stats->attrtype.typlen != -1)
        elog(ERROR, "array_typanalyze was invoked for non-array type %u", stats->attrtypid);
    TypeCacheItem *typentry =
        lookup_type_cache(element_typeid, TYPECACHE_EQ_OPR | TYPECACHE_CMP_PROC_FINFO | TYPECACHE_HASH_PROC_FINFO);
    // Without equality, comparison and hash support for the element type the tables cannot work,
    // so the column keeps just the standard statistics.
    if (!OidIsValid(typentry->eq_opr) || !OidIsValid(typentry->cmp_proc_finfo.function_oid) ||
        !OidIsValid(typentry->hash_proc_finfo.function_oid))
        QX_RETURN_BOOL(true);

    auto *extra_data = static_cast<ArrayAnalyzeExtra *>(palloc(sizeof(ArrayAnalyzeExtra)));
    extra_data->type_id = typentry->type_id;
    extra_data->eq_opr = typentry->eq_opr;
    extra_data->typbyval = typentry->typbyval;
    extra_data->typlen = typentry->typlen;
    extra_data->typalign = typentry->typalign;
    extra_data->cmp = &typentry->cmp_proc_finfo;
    extra_data->hash = &typentry->hash_proc_finfo;
    // The standard function and its data must be saved before the two assignments to stats below
    // replace them.
    extra_data->std_compute_stats = stats->compute_stats;
    extra_data->std_extra_data = stats->extra_data;
    stats->compute_stats = compute_array_stats;
    stats->extra_data = extra_data;
    QX_RETURN_BOOL(true);
}
