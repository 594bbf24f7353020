/*
 * ANALYZE of document columns: every document counts as distinct; the most
 * common lexemes and their frequencies are found in one pass over the
 * sample with Lossy Counting and stored as a most-common-elements slot of
 * text values, sorted by length and then bytes for the estimator's binary
 * search.
 */
#include "corvex.h"

#include "access/hash.h"
#include "catalog/qx_oids.h"
#include "commands/vacuum.h"
#include "port/qsort.h"
#include "tsearch/ts_type.h"
#include "utils/fmgrprotos.h"
#include "utils/hsearch.h"
#include "utils/varlena.h"

#include <algorithm>

namespace {

/* Text equality: the operator the element slot is read with. */
constexpr Oid TEXT_EQUAL_OPERATOR = 98;

// The table must hash and compare the bytes pointed to, not the struct itself, hence the functions
// of its own below.
struct LexemeHashKey {
    char *lexeme; /* into the expanded sample value, not terminated */
    int length;
};

// Counter of one lexeme. The key comes first, where the hash table looks for it.
struct TrackItem {
    LexemeHashKey key;
    // Occurrences since the lexeme was last entered in the table; as a document holds a lexeme
    // once, these are documents.
    int frequency;
    // The most occurrences that may have been dropped before that, so the true count lies between
    // frequency and frequency + delta.
    int delta;
};

uint32 lexeme_hash(const void *key, Size)
{
    const auto *l = static_cast<const LexemeHashKey *>(key);
    return hash_any(l->lexeme, l->length);
}

// Serves both the hash table, where just equality matters, and the final sort, whose order must
// agree with compare_lexeme_textfreq in the selectivity code.
int lexeme_compare(const void *key1, const void *key2)
{
    const auto *d1 = static_cast<const LexemeHashKey *>(key1);
    const auto *d2 = static_cast<const LexemeHashKey *>(key2);
    if (d1->length != d2->length)
        return d1->length > d2->length ? 1 : -1;
    return strncmp(d1->lexeme, d2->lexeme, (size_t) d1->length);
}

int lexeme_match(const void *key1, const void *key2, Size) { return lexeme_compare(key1, key2); }

int trackitem_compare_frequencies_desc(const void *e1, const void *e2)
{
    const auto *t1 = *static_cast<TrackItem *const *>(e1);
    const auto *t2 = *static_cast<TrackItem *const *>(e2);
    // Counts are not negative, so the subtraction cannot overflow.
    return t2->frequency - t1->frequency;
}

int trackitem_compare_lexemes(const void *e1, const void *e2)
{
    const auto *t1 = *static_cast<TrackItem *const *>(e1);
    const auto *t2 = *static_cast<TrackItem *const *>(e2);
    return lexeme_compare(&t1->key, &t2->key);
}

// Drops lexemes too rare to matter at the end of bucket b_current. One first seen in bucket 3 has
// delta 2: with frequency 1 it goes at the end of that bucket (1 + 2 <= 3), with frequency 2 it
// stays.
void prune_lexemes_hashtable(DynaHashTable *lexemes_tab, int b_current)
{
    DynaHashScan scan_status;
    hash_seq_init(&scan_status, lexemes_tab);
    while (auto *item = static_cast<TrackItem *>(hash_seq_search(&scan_status))) {
        if (item->frequency + item->delta <= b_current) {
            // Deleting the entry the scan has just returned is allowed during a scan.
            if (hash_search(lexemes_tab, &item->key, HT_DELETE, nullptr) == nullptr)
                elog(ERROR, "hash table corrupted");
        }
    }
}

// Fills the column's statistics from the sample: count the lexemes, drop the rare ones, cut to the
// target, sort and store.
void compute_tsvector_stats(AnalyzeColumnStats *stats, AnalyzeAttrFetchFunc fetchfunc, int samplerows, double)
{
    // Ten lexemes per point of the statistics target: target 100 gives 1000 lexemes and, below, a
    // bucket of 1010 * 1000 / 7 = 144285 lexemes.
    int num_mcelem = stats->attr->attstattarget * 10;
    int bucket_width = (num_mcelem + 10) * 1000 / 7;

    DynaHashControl hash_ctl{};
    hash_ctl.key_size = sizeof(LexemeHashKey);
    hash_ctl.entry_size = sizeof(TrackItem);
    hash_ctl.hash = lexeme_hash;
    hash_ctl.match = lexeme_match;
    hash_ctl.context = CurrentMemoryContext;
    DynaHashTable *lexemes_tab = hash_create("Analyzed lexemes table", num_mcelem, &hash_ctl,
                                             HT_SIZES | HT_HASHFUNC | HT_COMPARE | HT_CONTEXT);

    int b_current = 1;
    int lexeme_no = 0;
    int null_cnt = 0;
    double total_width = 0;
    for (int vector_no = 0; vector_no < samplerows; vector_no++) {
        vacuum_delay_point();
        bool isnull;
        Datum value = fetchfunc(stats, vector_no, &isnull);
        if (isnull) {
            null_cnt++;
            continue;
        }
        // Measured before expansion, so the average width is that of the value as stored.
        total_width += VARSIZE_ANY(DatumGetPointer(value));
        /* The counters point into this expanded copy, kept to the end. */
        TSVector vector = DatumGetTSVector(value);
        char *lexemesptr = STRPTR(vector);
        WordEntry *curentryptr = ARRPTR(vector);
        for (int j = 0; j < vector->size; j++, curentryptr++) {
            LexemeHashKey hash_key{lexemesptr + curentryptr->pos, (int) curentryptr->len};
            bool found;
            auto *item = static_cast<TrackItem *>(hash_search(lexemes_tab, &hash_key, HT_INSERT, &found));
            if (found) {
                item->frequency++;
            } else {
                item->frequency = 1;
                // The lexeme may have been counted and dropped in earlier buckets, at most
                // b_current - 1 times in all.
                item->delta = b_current - 1;
            }
            lexeme_no++;
            // Buckets are counted in lexemes across documents, so one can end in the middle of a
            // document.
            if (lexeme_no % bucket_width == 0) {
                prune_lexemes_hashtable(lexemes_tab, b_current);
                b_current++;
            }
        }
    }

    // Nothing but nulls: no lexemes to store, and the divisions by nonnull_cnt below must not be
    // reached.
    if (null_cnt == samplerows) {
        stats->stats_valid = true;
        stats->stanullfrac = 1.0f;
        stats->stawidth = 0;
        stats->stadistinct = 0.0f;
        return;
    }
    int nonnull_cnt = samplerows - null_cnt;
    stats->stats_valid = true;
    stats->stanullfrac = (float4) ((double) null_cnt / (double) samplerows);
    stats->stawidth = (int32) (total_width / (double) nonnull_cnt);
    // A negative value is a fraction of the rows: -1 says all are distinct.
    stats->stadistinct = -1.0f;

    // Lexemes at or below this count are too uncertain to store. With 1442850 lexemes and a bucket
    // of 144285 it is 90; for a small sample it rounds down to 0 and all are kept.
    int cutoff_freq = 9 * lexeme_no / bucket_width;
    int i = (int) hash_get_num_entries(lexemes_tab);
    // Holds pointers into the hash table, which therefore must not change from here on.
    auto **sort_table = (TrackItem **) palloc(sizeof(TrackItem *) * (Size) (i > 0 ? i : 1));
    DynaHashScan scan_status;
    hash_seq_init(&scan_status, lexemes_tab);
    int track_len = 0;
    // Starts at the total, which no single frequency can exceed.
    int minfreq = lexeme_no;
    int maxfreq = 0;
    while (auto *item = static_cast<TrackItem *>(hash_seq_search(&scan_status))) {
        if (item->frequency > cutoff_freq) {
            sort_table[track_len++] = item;
            minfreq = std::min(minfreq, item->frequency);
            maxfreq = std::max(maxfreq, item->frequency);
        }
    }
    elog(DEBUG3,
         "tsvector_stats: target # mces = %d, bucket width = %d, # lexemes = %d, hashtable size = %d, usable entries = %d",
         num_mcelem, bucket_width, lexeme_no, i, track_len);

    // More lexemes than wanted: the most frequent come to the front, the rest is ignored, and
    // minfreq rises to the lowest one kept. maxfreq is unaffected.
    if (num_mcelem < track_len) {
        qx_qsort(sort_table, (size_t) track_len, sizeof(TrackItem *), trackitem_compare_frequencies_desc);
        minfreq = sort_table[num_mcelem - 1]->frequency;
    } else {
        num_mcelem = track_len;
    }
    if (num_mcelem > 0) {
        // Back to lexeme order, for the kept part alone, as the estimator's binary search needs
        // it.
        qx_qsort(sort_table, (size_t) num_mcelem, sizeof(TrackItem *), trackitem_compare_lexemes);
        // The results must outlive this function's working memory, so the arrays and the text
        // copies go to anl_context.
        MemoryContext old_context = MemoryContextSwitchTo(stats->anl_context);
        auto *mcelem_values = (Datum *) palloc(sizeof(Datum) * (Size) num_mcelem);
        auto *mcelem_freqs = (float4 *) palloc(sizeof(float4) * (Size) (num_mcelem + 2));
        for (int k = 0; k < num_mcelem; k++) {
            TrackItem *item = sort_table[k];
            mcelem_values[k] = PointerGetDatum(cstring_to_text_with_len(item->key.lexeme, item->key.length));
            // The share of the non-null documents holding the lexeme; tsquerysel allows for the
            // nulls later.
            mcelem_freqs[k] = (float4) ((double) item->frequency / (double) nonnull_cnt);
        }
        // The lowest and then the highest frequency follow the others; mcelem_tsquery_selec relies
        // on this order and on the count of num_mcelem + 2.
        mcelem_freqs[num_mcelem] = (float4) ((double) minfreq / (double) nonnull_cnt);
        mcelem_freqs[num_mcelem + 1] = (float4) ((double) maxfreq / (double) nonnull_cnt);
        MemoryContextSwitchTo(old_context);

        stats->stakind[0] = STATISTIC_KIND_MCELEM;
        stats->staop[0] = TEXT_EQUAL_OPERATOR;
        stats->stanumbers[0] = mcelem_freqs;
        stats->numnumbers[0] = num_mcelem + 2;
        stats->stavalues[0] = mcelem_values;
        stats->numvalues[0] = num_mcelem;
        // The slot holds text, not the column's own type, so its type, variable length (-1),
        // passing by reference and int alignment are set explicitly.
        stats->statypid[0] = TEXTOID;
        stats->statyplen[0] = -1;
        stats->statypbyval[0] = false;
        stats->statypalign[0] = 'i';
    }
}

} // namespace

// Only registers the function and the sample size; the statistics are computed later through
// compute_stats.
Datum ts_typanalyze(QX_FUNCTION_ARGS)
{
    auto *stats = reinterpret_cast<AnalyzeColumnStats *>(QX_GETARG_POINTER(0));
    // A negative target stands for the default. It is written back because compute_tsvector_stats
    // reads it again.
    if (stats->attr->attstattarget < 0)
        stats->attr->attstattarget = default_statistics_target;
    stats->compute_stats = compute_tsvector_stats;
    // Target 100 asks for 30000 sample rows.
    stats->minrows = 300 * stats->attr->attstattarget;
    QX_RETURN_BOOL(true);
}
