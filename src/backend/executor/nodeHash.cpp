/*
 * The hash join's inner hash table.
 *
 * TODO(standin:executor): only the table sizing the planner costs with; the
 * hash node completes it (building, probing, batching and the skew table).
 */
#include "corvex.h"

#include "executor/nodeHash.h"
#include "miscadmin.h"

#include <climits>
#include <cmath>

namespace {

/* Rows a bucket should hold on average. */
constexpr int NTUP_PER_BUCKET = 10;
/* Per-row overhead in the table: the bucket chain link and hash value, then the row's own header. */
constexpr double HASH_TUPLE_OVERHEAD = 16 + 16;
/* Share of the memory set aside for the skew table of the outer side's most common values. */
constexpr int SKEW_WORK_MEM_PERCENT = 2;
/* Bytes a skew table entry costs beyond its row: its bucket and pointer slots. */
constexpr double SKEW_BUCKET_OVERHEAD = 8 * 8 + 24 + 4;

} // namespace

void ExecChooseHashTableSize(double ntuples, int tupwidth, bool useskew, int *numbuckets, int *numbatches,
                             int *num_skew_mcvs)
{
    if (ntuples <= 0.0)
        ntuples = 1000.0;

    double tupsize = HASH_TUPLE_OVERHEAD + (double) (((unsigned) tupwidth + 7) & ~7u);
    double inner_rel_bytes = ntuples * tupsize;
    double hash_table_bytes = (double) work_mem * 1024.0;

    *num_skew_mcvs = 0;
    if (useskew) {
        double skew_table_bytes = hash_table_bytes * SKEW_WORK_MEM_PERCENT / 100;
        double mcvs = floor(skew_table_bytes / (tupsize + SKEW_BUCKET_OVERHEAD));
        if (mcvs > 0) {
            *num_skew_mcvs = mcvs > INT_MAX ? INT_MAX : (int) mcvs;
            hash_table_bytes -= skew_table_bytes;
        }
    }

    double dbuckets;
    int nbatch = 1;
    if (inner_rel_bytes > hash_table_bytes) {
        /* Batches of what fits; the batch count is a power of two so a row's batch is bits of its hash. */
        dbuckets = floor(hash_table_bytes / tupsize / NTUP_PER_BUCKET);
        double dbatch = ceil(inner_rel_bytes / hash_table_bytes);
        nbatch = 2;
        while ((double) nbatch < dbatch && nbatch < (INT_MAX / 2 + 1))
            nbatch <<= 1;
    } else {
        dbuckets = ceil(ntuples / NTUP_PER_BUCKET);
    }

    /* A power of two, at least 1024. */
    int nbuckets = 1024;
    while ((double) nbuckets < dbuckets && nbuckets < (INT_MAX / 2 + 1))
        nbuckets <<= 1;

    *numbuckets = nbuckets;
    *numbatches = nbatch;
}
