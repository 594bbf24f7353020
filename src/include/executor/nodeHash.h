/*
 * The hash join's inner hash table: how it is sized for the memory limit.
 * The planner sizes the table the same way when it costs a hash join.
 */
#pragma once

#include "corvex.h"

/*
 * The bucket and batch counts of a hash table for ntuples rows of tupwidth
 * bytes within work_mem, and the number of most-common-value entries the
 * skew table holds when useskew. A row count <= 0 is taken as 1000.
 */
void ExecChooseHashTableSize(double ntuples, int tupwidth, bool useskew, int *numbuckets, int *numbatches,
                             int *num_skew_mcvs);
